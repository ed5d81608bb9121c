#version 410 core
// What every main program declares ahead of the plugin's own code: its
// output and the built-in uniforms the instance sets each frame.
out vec4 fragColor;
uniform vec2 resolution;
uniform float time;
uniform float deltaTime;
uniform int frame;
uniform float bpm;
uniform float phase;
