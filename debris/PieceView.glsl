
// Piece i as the camera sees it: its state (stages 0, 2 and 3), its
// perspective scale (nearer is bigger), projected centre and velocity in
// aspect space, speed and size, and the radius ext beyond which nothing of it
// is drawn. Also the quad corners the vertex stages emit.
const float DCAM = 2.0;  // camera distance in image heights

void viewPiece(int i, out vec4 S0, out vec4 S2, out vec4 S3, out float persp, out vec2 cp, out vec2 vP,
               out float spd, out float sz0, out float ext) {
    ivec2 tc = ivec2(i, 0);
    S0 = texelFetch(s0Tex, tc, 0);
    S2 = texelFetch(s2Tex, tc, 0);
    S3 = texelFetch(s3Tex, tc, 0);
    vec2 C = vec2(aspect * 0.5, 0.5);
    persp = DCAM / max(DCAM + S3.r, 0.35);
    cp = C + (vec2(S0.r * aspect, S0.g) - C) * persp;
    vP = vec2(S0.b * aspect, S0.a) * persp;
    spd = length(vP);
    sz0 = S2.r * persp;
    ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 + spd * lastDt * 1.5;
}

// A corner of the triangle strip over the rectangle from lo to hi (in uv of
// the layers), widened by a pixel so that every pixel centre inside it is drawn.
vec4 quadCorner(vec2 lo, vec2 hi) {
    vec2 pad = 1.0 / viewSize;
    bvec2 upper = bvec2((gl_VertexID & 1) != 0, (gl_VertexID & 2) != 0);
    return vec4(mix(min(lo, hi) - pad, max(lo, hi) + pad, upper) * 2.0 - 1.0, 0.0, 1.0);
}

// All four corners at one point outside the layers: no pixel.
const vec4 NOWHERE = vec4(-2.0, -2.0, 0.0, 1.0);

// Whether every value is a finite number of sensible size; a piece that
// fails it could reach any pixel, as its bounding test rejects none.
bool bounded(vec3 v) { return all(lessThan(abs(v), vec3(1e6))); }
