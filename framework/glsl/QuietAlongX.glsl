#version 410 core
// The flow-window test on a map of 2x2 blocks of texels, in two steps. A
// block is quiet when no texel within the reach of any of its texels' flow
// windows (offsets -5 to 6 from a texel, so -6 to 7 from the block's first)
// holds signal: 14 texels along each axis, seven pairs.
//
// Along x: 1 where any of the seven texel pairs on the block's two rows holds
// signal. The source's r is a magnitude, never negative, so a sum of it is
// zero only where every term is; a gather reads a pair on both rows whole.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;  // r: the signal a texel holds, a magnitude

void main() {
    ivec2 block = ivec2(gl_FragCoord.xy);
    vec2 texel = 1.0 / vec2(textureSize(src, 0));
    float sum = 0.0;
    for (int k = 0; k < 7; ++k) {
        // The corner shared by texels (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
        vec2 corner = vec2(2 * block.x - 5 + 2 * k, 2 * block.y + 1);
        vec4 four = textureGather(src, corner * texel, 0);
        sum += four.x + four.y + four.z + four.w;
    }
    // Not a number counts as signal.
    fragColor = vec4(sum == 0.0 ? 0.0 : 1.0);
}
