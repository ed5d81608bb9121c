#version 410 core
// The tracked signal of this frame (mask g, a) in b, a; in r the magnitude of
// the signal the texel holds in this frame and the last.
//
// This frame's tracked signal, kept for the next frame's temporal derivative,
// and in r how much signal the texel holds now or held in the last frame. A
// program of its own: the velocity's flow window would cost this draw its
// full price even behind a branch, as a software rasteriser runs both sides.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;  // this frame's mask field
uniform sampler2D physVTex;  // previous frame's signal in b, a

void main() {
    vec4 F = texture(fieldTex, uv);
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 now = texelFetch(fieldTex, texel, 0);
    vec4 before = texelFetch(physVTex, texel, 0);
    // Magnitudes, so no sum of them cancels to zero; zero only where both frames are.
    float held = abs(now.g) + abs(now.a) + abs(before.b) + abs(before.a);
    fragColor = vec4(held, 0.0, F.g, F.a);
}
