
// What every piece program reads: the state just computed, the atlas just
// written, the frame's values. The material block and the shape and layer
// names come before it (generated from the C++ tables).
uniform sampler2D s0Tex;     // pos.xy, vel.xy
uniform sampler2D s1Tex;     // life, gravity, angle, spin
uniform sampler2D s2Tex;     // size, phase seed, spawned, life scale
uniform sampler2D s3Tex;     // depth, depth velocity, tilt, tilt speed
uniform sampler2D atlasTex;  // each piece's tile

uniform float lastDt;
uniform float aspect;
uniform float ptime;
uniform vec2 viewSize;  // the layers' size in pixels: the host viewport's
#ifdef COVER_VIEW
const bool coverView = true;  // see CoverViewBuild
#else
const bool coverView = false;
#endif
#ifdef MATERIAL_SHAPE
#define SHAPE MATERIAL_SHAPE
#define QUANTISED MATERIAL_QUANTISED
#else
#define SHAPE mShape
#define QUANTISED (mQuant > 0.5)
#endif
