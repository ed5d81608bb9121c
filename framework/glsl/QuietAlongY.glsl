#version 410 core
// The flow-window test, second step: the map of quiet 2x2 blocks.
//
// Along y: 1 where none of the seven blocks from three before to three after
// saw signal along x.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;  // r: 1 where a block's rows hold signal within reach along x

void main() {
    ivec2 block = ivec2(gl_FragCoord.xy);
    int lastRow = textureSize(src, 0).y - 1;
    float any = 0.0;
    for (int k = -3; k <= 3; ++k) any = max(any, texelFetch(src, ivec2(block.x, clamp(block.y + k, 0, lastRow)), 0).r);
    fragColor = vec4(any > 0.5 ? 0.0 : 1.0);
}
