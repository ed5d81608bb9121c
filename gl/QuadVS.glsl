#version 410 core
// The vertex stage every full-screen pass shares with the screen quad:
// position at attribute 0, texture coordinate at attribute 1, handed on as uv.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;

void main() {
    gl_Position = vPosition;
    uv = vUV;
}
