#version 410 core
// The velocity pass's source: previous velocity (physTex r, g) in r, g and
// this frame's soft mask (fieldTex g) in b, texel for texel.
//
// The previous velocity and this frame's mask, texel for texel in one
// texture, so the velocity pass reads both with one filtered read where it
// read each: the same filter over the same texels gives the same values.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;  // this frame's mask field
uniform sampler2D physTex;   // previous body velocity in r, g

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    fragColor = vec4(texelFetch(physTex, texel, 0).rg, texelFetch(fieldTex, texel, 0).g, 0.0);
}
