#version 410 core
// The scaled main pass copied up to the host's size.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D src;

void main() {
    fragColor = texture(src, uv);
}
