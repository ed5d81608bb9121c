#version 410 core
// Steadies the input's alpha, premultiplied in and out. A target smaller than
// the input samples it filtered.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
vec4 inputAt() { return texture(inputTexture, uv); }

#include "framework/glsl/StabBody.glsl"
