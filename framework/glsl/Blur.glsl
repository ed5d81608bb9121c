#version 410 core
// One separable pass of the small (g) and large (b) Gaussian blurs: pass 0
// (horizontal) blurs r, pass 1 (vertical) blurs g and b.
//
// Both kernels are normalised by their own weight sums, so a constant stays
// constant up to the clamped borders; every tap lies on a texel centre.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;
uniform vec2 dir;  // one texel along the blur axis
uniform float passIndex;

void main() {
    bool horizontal = passIndex < 0.5;
    vec4 c = texture(src, uv);

    // Small kernel, sigma 2 texels: blurs r (first pass) or g (second pass).
    float smallSum = 0.0;
    float smallWeight = 0.0;
    for (int i = -4; i <= 4; ++i) {
        float w = exp(-float(i * i) / 8.0);
        vec4 s = texture(src, uv + dir * float(i));
        smallSum += w * (horizontal ? s.r : s.g);
        smallWeight += w;
    }

    // Large kernel, sigma 12 texels, sampled at a stride of 3 texels.
    float largeSum = 0.0;
    float largeWeight = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 s = texture(src, uv + dir * float(i) * 3.0);
        largeSum += w * (horizontal ? s.r : s.b);
        largeWeight += w;
    }

    fragColor = vec4(c.r, smallSum / smallWeight, largeSum / largeWeight, c.a);
}
