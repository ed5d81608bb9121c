#version 410 core
// Steadies the mask field over time.
//
// Small changes follow at the rate amin per frame, jumps of 0.35 or more at once.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;  // 1 once the history holds real frames

void main() {
    vec4 c = texture(curTex, uv);
    vec4 p = texture(prevTex, uv);
    vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
    fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
