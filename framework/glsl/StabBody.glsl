// Only alpha is steadied; colour comes from this frame unless its alpha has
// almost vanished, where the previous frame's colour keeps a fading edge lit.
// The previous frame has the target's size, so its texels are read whole; the
// input is read through inputAt(), which the including pass defines.
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;  // 1 once prevTex holds a real frame

void main() {
    vec4 c = inputAt();
    vec4 p = texelFetch(prevTex, ivec2(gl_FragCoord.xy), 0);
    bool history = warm > 0.5;

    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = history ? mix(p.a, c.a, k) : c.a;

    // The targets start uninitialised, so the previous colour counts only
    // once the warm-up is over.
    vec3 straight = vec3(0.0);
    if (c.a > 0.02) {
        straight = c.rgb / c.a;
    } else if (history && p.a > 1e-3) {
        straight = p.rgb / p.a;
    }
    fragColor = vec4(straight * alpha, alpha);
}
