// Double-precision C++ references of the GLSL library and effect functions,
// written from their descriptions, for comparison with the shaders.
#pragma once

#include <array>

namespace ref {

struct V2 {
    double x, y;
};
struct V3 {
    double x, y, z;
};
struct V4 {
    double x, y, z, w;
};

double Fract(double x);
// The guarded smoothstep: equal edges give a hard step at a, reversed edges a
// falling curve.
double Smoothstep(double a, double b, double x);
double Luma(V3 c);

double Hash21(V2 p);
V3 Hash32(V2 p);
double VNoise(V2 p);

V3 Hex(int h);

// ---- Volume relief ---------------------------------------------------------

// The five field samples the relief reads: at uv and two texels either side.
struct FieldSamples {
    V4 F, x1, x0, y1, y0;
};
V3 Vol3D(V3 col, const FieldSamples& s, double amt);

// The studio relief with its rim tube off (edge 0): premultiplied fx lit over
// the field samples, with the body velocity at uv and the large-blur values b
// at the two shadow offsets.
V4 Make3DPMWithoutRim(V4 fx, const FieldSamples& s, V2 bodyVel, double relief, double shadowB1, double shadowB2,
                      double shadow);

// ---- Tavlin ----------------------------------------------------------------

// Palette table (packed 0xRRGGBB), palette by palette, slots blue, yellow,
// red, white, black, border.
extern const std::array<int, 30> kPalettes;
V3 MPal(int palette, int slot);

struct Rect {
    V2 org, sz, id;
};
Rect Bsp(V2 P, double size, double subdiv);

// The slot tileColour picks from h.y: 0 blue .. 4 black.
int SlotFor(double hy);
// The colour of a tile in a palette, given the straight picture colour at the
// pixel; -1 in *slot for an image window.
V3 TileColour(V2 tid, int palette, V3 picture, double time, double shuffle, double imageAmount,
              int* slot = nullptr);

double FrameLine(V2 P, V2 org, V2 sz, double bw, double px);

}  // namespace ref
