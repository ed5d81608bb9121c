#version 410 core
// Tiles of pieces born this frame capture the effect around the birth point;
// every other tile is copied so it keeps its birth image for the whole life.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;      // the state just computed
uniform sampler2D s2Tex;
uniform float aspect;

void main() {
    ivec2 t = clamp(ivec2(floor(uv * vec2(12.0, 8.0))), ivec2(0), ivec2(11, 7));
    int i = t.y * 12 + t.x;
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (S2.b < 0.5) {
        // An exact copy: repeated filtering would let kept tiles drift.
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).rg;
    fragColor = textureLod(fxTex, c + loc * S2.r * vec2(1.0 / aspect, 1.0), 0.0);
}
