// An effect's input texture and the coordinate it is sampled at.
in vec2 i_uv;
uniform sampler2D inputTexture;
