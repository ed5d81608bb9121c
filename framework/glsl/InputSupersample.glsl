// The 2x2 supersample of the visible input inside one field texel (corner k of
// four), for the passes that build 480-wide fields from the full-size input.
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
vec4 inputCorner(int k) {
    vec2 corner = vec2((k & 1) == 0 ? -1.0 : 1.0, k < 2 ? -1.0 : 1.0);
    vec2 p = uv + corner * fieldTexel * 0.25;
    return texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
}
