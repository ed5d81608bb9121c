
// The key light, colour from premultiplied, an atlas tile's texel.
const vec3 LK = vec3(-0.4472, 0.6202, 0.6202);  // key light, deliberately not unit length

vec3 unpm(vec4 c, vec3 d) { return c.a > 0.001 ? c.rgb / c.a : d; }

vec4 atlas(vec2 tile, vec2 x) { return textureLod(atlasTex, (tile + x) / vec2(12.0, 8.0), 0.0); }
