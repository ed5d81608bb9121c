#version 410 core
// Steadies the input's alpha, premultiplied in and out. A target of the
// input's size reads it texel for texel, unfiltered: for an 8-bit input the
// same values a filtered read at the texel centres gives.
in vec2 uv;
out vec4 fragColor;

uniform sampler2D inputTexture;
vec4 inputAt() { return texelFetch(inputTexture, ivec2(gl_FragCoord.xy), 0); }

#include "framework/glsl/StabBody.glsl"
