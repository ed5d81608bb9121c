#version 410 core
// The pieces' vertex stage: instance i is piece i.
#define PIECE_IO out
#include "debris/PieceInputs.glsl"
#include "debris/Hash.glsl"
#include "debris/PieceView.glsl"
#include "debris/PieceLight.glsl"
#include "debris/PieceTerms.glsl"
// A shape's own quantities: a solid's polygon, a drop's body colour, a puff's
// side lobes, a glint's, spark's or grain's colour and twinkle.
vec4 shapeTerms(int i, float ph, float age, float rot) {
    vec2 tile = vec2(float(i % 12), float(i / 12));
    if (SHAPE == SHAPE_POLYGON) {
        float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
        return vec4(cos(3.14159 / nn), 6.28318 / nn, 3.14159 / nn, 0.0);
    }
    if (SHAPE == SHAPE_DROP) return vec4(unpm(atlas(tile, vec2(0.5)), vec3(0.6)), 0.0);
    if (SHAPE == SHAPE_PUFF)
        return vec4(vec2(cos(ph + rot), sin(ph + rot)) * 0.45, vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4);
    if (SHAPE == SHAPE_GLINT) {
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
        return vec4(mix(unpm(atlas(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, mix(1.0, tw, mTwinkle));
    }
    if (SHAPE == SHAPE_SPARK) {
        float cool = smoothstep(0.0, 1.0, age / max(mLife, 0.001));
        vec3 hot = mix(unpm(atlas(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) * 1.8;
        return vec4(mix(hot, vec3(1.0, 0.35, 0.08), cool * 0.6),  // white-hot, cooling to red
                    mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle));
    }
    if (SHAPE == SHAPE_GRAIN) return vec4(unpm(atlas(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(float(i), 3.0)), 0.0);
    return vec4(0.0);
}

// Where a piece can leave a mark. The fragment stage drops every pixel whose
// cover is 0.001 or less; outside the mark the cover is below that, so the
// quad and the bounding test can stop there. The mark is the shape's own
// extent and the end-of-life blob's (each shown to stay under half the
// threshold beyond it; in sizes), moved and stretched the way the fragment
// stage moves the shape: by the flutter, the shutter or the grid snap. It is
// a rectangle along the travel, and the radius of a circle around the centre
// holding it. Glints keep their bounding circle (their halo reaches it).
struct Mark {
    float radius;
    vec2 origin;
    vec2 axis;     // unit, along the travel
    vec2 along;    // from -along.x to along.y on the axis
    float across;  // half-width
};

Mark markOf(vec2 cp, vec2 vP, float spd, float sz, float blurLen, float endB, float flutter, float fade, float growSq,
            float ext) {
    Mark k;
    k.origin = cp + vec2(flutter, 0.0);
    k.axis = spd > 0.0001 ? vP / spd : vec2(0.0, SHAPE == SHAPE_DROP ? -1.0 : 1.0);
    float unit = 1.001 * sz;  // sizes to aspect units, with room for rounding
    // The blob adds at most 0.2975 endB exp(-1.6 r^2) to the cover.
    float blob = sqrt(max(log(0.2975 * endB * fade / 0.0005), 0.0) / 1.6);
    if (SHAPE == SHAPE_GLINT) {
        k.origin = cp;
        k.axis = vec2(1.0, 0.0);
        k.along = vec2(ext);
        k.across = ext;
        k.radius = ext;
    } else if (SHAPE == SHAPE_SPARK) {
        // A streak from -len to 0.3 len along the travel, as wide as its falloff.
        float len = 1.0 + mStretch * spd * 14.0 + blurLen;
        float side = sqrt(max(log(fade / 0.0005), 0.0) / 6.0);
        k.along = vec2(max(len, blob), max(0.3 * len, blob)) * unit;
        k.across = max(side, blob) * unit;
        k.radius = length(vec2(max(k.along.x, k.along.y), k.across)) + abs(flutter);
    } else if (SHAPE == SHAPE_DROP) {
        // A sphere stretched along the travel.
        float stretch = 1.0 + mStretch * spd * 8.0 + blurLen;
        k.along = vec2(max(stretch, blob) * unit);
        k.across = max(1.0, blob) * unit;
        k.radius = length(vec2(k.along.x, k.across)) + abs(flutter);
    } else {
        float extent = 0.99;  // a block: a square of half-side 0.7
        if (SHAPE == SHAPE_CHIP) extent = 0.94;          // the wavy outline's largest radius
        if (SHAPE == SHAPE_POLYGON) extent = 0.82;       // the corners' radius
        if (SHAPE == SHAPE_LEAF) extent = 1.085;         // half-width 0.42, half-length 1
        if (SHAPE == SHAPE_GRAIN) extent = 1.0;
        // Three lobes within 0.45 of the centre, each under 0.736 / growth^2
        // times exp(-2.2 (r - 0.45)^2) once r passes 0.45.
        if (SHAPE == SHAPE_PUFF) extent = 0.45 + sqrt(max(log(0.736 * fade / (growSq * 0.0005)), 0.0) / 2.2);
        float r = max(extent, blob) * unit;
        if (QUANTISED) {
            // Snapped to the grid: the centre moves by up to half a cell each way.
            k.origin = cp;
            k.axis = vec2(1.0, 0.0);
            k.radius = r + max(sz, 0.004) * 0.7072;
            k.along = vec2(k.radius);
            k.across = k.radius;
        } else {
            // The shutter shortens offsets along the travel by 1 + blurLen.
            float stretch = spd > 0.0001 ? 1.0 + blurLen : 1.0;
            k.along = vec2(r * stretch);
            k.across = r;
            k.radius = r * stretch + abs(flutter);
        }
    }
    return k;
}

// A corner of the strip over a rectangle in aspect space, widened by a pixel
// and a half on every side so that every pixel centre inside it is drawn.
vec4 rectCorner(vec2 origin, vec2 axis, vec2 along, float across) {
    float pad = 1.5 * max(aspect / viewSize.x, 1.0 / viewSize.y);
    bool ahead = (gl_VertexID & 1) != 0;
    bool left = (gl_VertexID & 2) != 0;
    vec2 P = origin + axis * (ahead ? along.y + pad : -along.x - pad) +
             vec2(-axis.y, axis.x) * (left ? across + pad : -across - pad);
    return vec4(vec2(P.x / aspect, P.y) * 2.0 - 1.0, 0.0, 1.0);
}

// Instance i is piece i: its quad covers the circle of its reach, the
// bounding test of every pixel it draws.
void main() {
    int i = gl_InstanceID;
    vec4 S0, S2, S3;
    float persp, spd, sz0, ext;
    vec2 cp, vP;
    viewPiece(i, S0, S2, S3, persp, cp, vP, spd, sz0, ext);
    vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);

    float age = (1.0 - S1.r) * mLife;
    float ph = S2.g;
    float endB = 1.0 - smoothstep(0.0, 0.5, S1.r);
    float grow = 1.0 + mExpand * (1.0 - S1.r);
    float sz = sz0 * grow * (1.0 + 0.35 * endB);
    vec2 fl = vec2(mFlutA / max(mFlutW, 0.001) * sin(mFlutW * age + ph), 0.0) * persp;
    float blurLen = spd * lastDt * 0.5 / max(sz, 0.0001);

    bool flutters = mFlutW > 0.0;
    float ang = S1.b + (flutters ? 0.7 * sin(mFlutW * age + ph * 1.3) : 0.0);
    float tilt = S3.b + (flutters ? 0.9 * sin(mFlutW * 0.7 * age + ph) : 0.0);

    float dof = clamp(abs(S3.r) * 0.35, 0.0, 0.6);
    float rot = age * (0.6 + 0.4 * fract(ph));

    float fade = (1.0 - 0.85 * endB) * (1.0 - dof * 0.35) * (smoothstep(0.0, 0.3, S1.r) / (1.0 + blurLen * 0.3));
    Mark mark = markOf(cp, vP, spd, sz, blurLen, endB, fl.x, fade, grow * grow, ext);
    // ext where the mark's bound is not a number
    float reach = !coverView && mark.radius < ext ? mark.radius : ext;

    piece = i;
    V = vec4(cp, reach * reach, S3.r);
    A = vec4(S0.g, sz0, S1.r, ph);
    B = vec4(sz, blurLen, endB, fl.x);
    T = vec4(cos(ang), sin(ang), cos(tilt), sin(tilt));
    D = vec4(vP / spd, spd, grow * grow);
    K = vec4(1.0 - 1.0 / (1.0 + blurLen), 1.0 - dof * 0.35, smoothstep(0.0, 0.3, S1.r) / (1.0 + blurLen * 0.3),
             0.72 + 0.56 * fract(ph * 3.17));
    S = shapeTerms(i, ph, age, rot);
    float ct = cos(tilt);
    float st = sin(tilt);
    vec3 n = normalize(vec3(cos(ang) * st, sin(ang) * st, ct));
    L = vec4(abs(dot(n, LK)), ct < 0.0 ? 0.62 : 1.0, pow(max(dot(reflect(-LK, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8,
             exp(-max(S0.g - 0.03, 0.0) * 10.0));

    // The mark's rectangle, or the square around the bounding circle where
    // that is smaller.
    float rectArea = (mark.along.x + mark.along.y) * 2.0 * mark.across;
    if (S1.r <= 0.0) gl_Position = NOWHERE;  // dead: nothing to draw
    else if (coverView || !bounded(vec3(cp, reach)) || !bounded(vec3(mark.origin, rectArea)))
        gl_Position = quadCorner(vec2(0.0), vec2(1.0));
    else if (rectArea < 4.0 * reach * reach) gl_Position = rectCorner(mark.origin, mark.axis, mark.along, mark.across);
    else gl_Position = rectCorner(cp, vec2(1.0, 0.0), vec2(reach), reach);
}
