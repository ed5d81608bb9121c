#version 410 core
// The contact shadows' vertex stage: instance i is piece i's shadow.
#include "debris/PieceInputs.glsl"
#include "debris/PieceView.glsl"
flat out vec4 shadow;  // centre across, falloff, height above the floor line, life

// Instance i is piece i's contact shadow, drawn while the piece is alive and
// less than 0.2 above the floor line. Its quad spans the floor band and,
// across, the distance where the shadow (at most 0.5 exp(-d^2 / falloff))
// drops below 2^-26: the half-float layer stores anything smaller as zero,
// so beyond it the shadow leaves the layer exactly as it is.
void main() {
    int i = gl_InstanceID;
    vec4 S0, S2, S3;
    float persp, spd, sz0, ext;
    vec2 cp, vP;
    viewPiece(i, S0, S2, S3, persp, cp, vP, spd, sz0, ext);
    float life = texelFetch(s1Tex, ivec2(i, 0), 0).r;
    float hgt = S0.g - 0.03;
    float falloff = max(sz0 * sz0 * 2.0, 1e-6);
    float across = sqrt(18.0 * falloff);  // 0.5 exp(-18) < 2^-26
    shadow = vec4(cp.x, falloff, hgt, life);

    if (!(hgt < 0.2 && life >= 0.001)) gl_Position = NOWHERE;
    else if (!coverView && bounded(vec3(cp.x, across, 0.0)))
        gl_Position = quadCorner(vec2((cp.x - across) / aspect, 0.0), vec2((cp.x + across) / aspect, 0.08));
    else gl_Position = quadCorner(vec2(0.0), vec2(1.0, 0.08));
}
