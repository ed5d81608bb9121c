#version 410 core
// The effect output and the layers into the host framebuffer, with the
// composite's formulas.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fxTex;         // the effect output, premultiplied
uniform sampler2D backTex;       // the layers, one texel per pixel of the host viewport
uniform sampler2D frontTex;
uniform sampler2D glowBackTex;
uniform sampler2D glowFrontTex;  // its alpha: the floor shadow
uniform vec2 layerOrigin;        // the host viewport's corner in window pixels

void main() {
    vec4 f = textureLod(fxTex, uv, 0.0);
    ivec2 p = ivec2(gl_FragCoord.xy - layerOrigin);
    vec4 back = texelFetch(backTex, p, 0);
    vec4 front = texelFetch(frontTex, p, 0);
    vec3 glowB = texelFetch(glowBackTex, p, 0).rgb;
    vec4 glowFrontAndShadow = texelFetch(glowFrontTex, p, 0);
    vec3 glowF = glowFrontAndShadow.rgb;
    float floorShadow = glowFrontAndShadow.a;

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));

    vec4 behind = back + gB * (1.0 - back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);  // under everything behind
    vec4 res = f + behind * (1.0 - f.a);                                     // the body covers what is behind
    vec4 infront = front + gF * (1.0 - front.a);
    vec4 o = infront + res * (1.0 - infront.a);

    float a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}
