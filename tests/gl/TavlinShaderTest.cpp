// The Tavlin effect source: palette table, partition, tile colours and whole
// frames, run on the headless context against C++ references.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "framework/glsl/CellWrapper.glsl.h"
#include "framework/glsl/CommonLibrary.glsl.h"
#include "effect/Tavlin.glsl.h"
#include "tests/support/GlslProbe.h"
#include "tests/support/ReferenceGlsl.h"

namespace {

using glsltest::FloatTexture;
using glsltest::GlslProbe;
using glsltest::ProbeSource;
using Input = std::array<float, 4>;

// Runs the effect's GLSL on a headless context and compares the results with C++ references or
// with rules the picture must keep. Function tests append a small main to the effect, send one
// input vector per pixel and read one colour back for each; some call double copies of the
// functions to compare closely with a double reference. Frame tests set parameters and textures
// and draw through the effect's own entry. Derived fixtures must call this SetUp first, because
// the textures and programs they create need the context.
class TavlinShader : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(glsltest::UseProbeContext(&error)) << error;
    }

    // The library and the effect, with `tail` holding the probe's main.
    static bool BuildWithEffect(GlslProbe& probe, const std::string& tail) {
        ProbeSource source;
        source.effect = effect::kTavlin;
        source.tail = tail;
        return probe.Build(source);
    }

    // The text from which DoubleCopy takes the functions it is asked for. Its result goes into the
    // tail, after the effect, so the float originals stay available beside the copies, whose names
    // end in D.
    static std::string LibraryAndEffect() { return std::string(framework::glsl::kCommonLibrary) + effect::kTavlin; }
};

TEST_F(TavlinShader, PaletteLookupClampsBothIndices) {
    GlslProbe probe;
    ASSERT_TRUE(BuildWithEffect(probe, R"GLSL(
void main() {
    vec4 q = probeIn();
    fragColor = vec4(mpal(int(q.x), int(q.y)), 1.0);
}
)GLSL"));
    std::vector<Input> inputs;
    // The tests below use palettes 0 to 4 and slots 0 to 5, so both loops run past each end.
    // Palette -2 has to read as palette 0, and slot 7 as slot 5.
    for (int p = -2; p <= 6; ++p)
        for (int i = -1; i <= 7; ++i) inputs.push_back({float(p), float(i), 0.0f, 0.0f});
    const auto out = probe.Run(inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        const int p = int(inputs[k][0]), i = int(inputs[k][1]);
        const ref::V3 e = ref::MPal(p, i);
        EXPECT_NEAR(out[k][0], e.x, 1e-6) << "palette " << p << " slot " << i;
        EXPECT_NEAR(out[k][1], e.y, 1e-6) << "palette " << p << " slot " << i;
        EXPECT_NEAR(out[k][2], e.z, 1e-6) << "palette " << p << " slot " << i;
    }
}

// ---- Partition ------------------------------------------------------------

TEST_F(TavlinShader, PartitionAgreesWithTheDoubleReference) {
    GlslProbe probe;
    ASSERT_TRUE(BuildWithEffect(probe, glsltest::DoubleCopy(LibraryAndEffect(), {"hash32", "bsp"}) + R"GLSL(
void main() {
    vec4 q = probeIn();
    dvec2 org, sz, id;
    bspD(dvec2(q.xy), double(q.z), double(q.w), org, sz, id);
    fragColor = probePass == 0 ? vec4(org, sz) : vec4(id, 0.0, 0.0);
}
)GLSL"));
    // The samples lie 1/64 apart, so a cell of 0.125 gets 8 by 8 of them and one of 0.0625 gets 4
    // by 4. Half-step offsets keep every sample off the lines of the undivided grid.
    const int w = 48, h = 32;
    for (float subdiv : {0.0f, 0.35f, 1.0f}) {
        for (float size : {0.125f, 0.0625f}) {
            std::vector<Input> inputs;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    inputs.push_back({(x + 0.5f) / w * 0.75f, (y + 0.5f) / h * 0.5f, size, subdiv});
            // A pixel returns four floats but a partition result has six, so the same inputs run
            // twice: pass 0 returns origin and size, pass 1 the identifier.
            ASSERT_TRUE(probe.SetInt("probePass", 0));
            const auto rects = probe.Run(inputs, w);
            ASSERT_TRUE(probe.SetInt("probePass", 1));
            const auto ids = probe.Run(inputs, w);
            ASSERT_EQ(rects.size(), inputs.size());
            ASSERT_EQ(ids.size(), inputs.size());
            for (size_t k = 0; k < inputs.size(); ++k) {
                // The reference starts from the same float inputs the shader received, not from
                // positions recomputed in double, so a difference can only come from the partition
                // itself.
                const ref::Rect r = ref::Bsp({inputs[k][0], inputs[k][1]}, size, subdiv);
                const std::string where = "P " + std::to_string(inputs[k][0]) + ", " + std::to_string(inputs[k][1]) +
                                          " size " + std::to_string(size) + " subdiv " + std::to_string(subdiv);
                // The double result is rounded to float on output, by up to 3e-8 for values
                // between 0.5 and 1. The limit of 1e-7 therefore leaves little beyond that
                // rounding.
                EXPECT_NEAR(rects[k][0], r.org.x, 1e-7) << where;
                EXPECT_NEAR(rects[k][1], r.org.y, 1e-7) << where;
                EXPECT_NEAR(rects[k][2], r.sz.x, 1e-7) << where;
                EXPECT_NEAR(rects[k][3], r.sz.y, 1e-7) << where;
                // Identifiers are small whole numbers that float holds exactly. A single different
                // choice of cut leads to another identifier, so no tolerance is given.
                EXPECT_EQ(ids[k][0], r.id.x) << where;
                EXPECT_EQ(ids[k][1], r.id.y) << where;
            }
        }
    }
}

// One rectangle of the partition as the float shader reports it.
struct Leaf {
    // Origin, size and identifier, in the order the two probe passes return them.
    float ox, oy, sx, sy, ix, iy;
    // Orders by all six values, so a set merges two leaves only when every float is identical.
    // Equality is tested further down as neither leaf being less than the other.
    bool operator<(const Leaf& o) const {
        return std::tie(ox, oy, sx, sy, ix, iy) < std::tie(o.ox, o.oy, o.sx, o.sy, o.ix, o.iy);
    }
};

// Rebuilds one level of the split tree from sibling pairs: a cut across x
// leaves ids 2p + (0, 7) and 2p + (1, 7) side by side, a cut across y ids
// 2p + (3, 0) below 2p + (5, 1). Checks every cut's ratio and direction.
std::vector<Leaf> MergeSiblings(const std::vector<Leaf>& nodes) {
    std::vector<Leaf> parents;
    std::vector<bool> used(nodes.size(), false);
    // Neighbouring edges are sums of rounded floats, so they meet only approximately. Identifiers
    // are compared exactly instead.
    const auto near = [](double a, double b) { return std::fabs(a - b) < 1e-6; };
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Only node i is tried as the first child of a pair. If it is really the second, the pair
        // is found when the outer loop reaches its sibling. The test on used[i] ends the search as
        // soon as i has a partner.
        for (size_t j = 0; j < nodes.size() && !used[i]; ++j) {
            if (i == j || used[j]) continue;
            const Leaf& a = nodes[i];
            const Leaf& b = nodes[j];
            // Matching identifiers are not enough: the two rectangles must also share a full side.
            // Otherwise nodes from different parents could be joined.
            const bool acrossX = b.ix == a.ix + 1 && b.iy == a.iy && near(a.oy, b.oy) && near(a.sy, b.sy) &&
                                 near(a.ox + a.sx, b.ox);
            const bool acrossY = b.ix == a.ix + 2 && b.iy == a.iy + 1 && near(a.ox, b.ox) && near(a.sx, b.sx) &&
                                 near(a.oy + a.sy, b.oy);
            if (!acrossX && !acrossY) continue;
            // Undoes the child numbering. Parent (1, 0) cut across x has children (2, 7) and (3,
            // 7), and the first gives back 2 / 2 = 1 and (7 - 7) / 2 = 0. Cut across y its
            // children are (5, 0) and (7, 1), and the first gives (5 - 3) / 2 = 1 and 0 / 2 = 0.
            Leaf p = acrossX ? Leaf{a.ox, a.oy, a.sx + b.sx, a.sy, a.ix / 2, (a.iy - 7) / 2}
                             : Leaf{a.ox, a.oy, a.sx, a.sy + b.sy, (a.ix - 3) / 2, a.iy / 2};
            // A pair with the wrong parity shows up here as a half. For example, a first child
            // across x with iy 8 would give (8 - 7) / 2 = 0.5.
            EXPECT_EQ(p.ix, std::floor(p.ix)) << "parent id must be whole";
            EXPECT_EQ(p.iy, std::floor(p.iy)) << "parent id must be whole";
            // The first child's share of the side that was cut. The second child has the rest, so
            // bounds of 0.3 and 0.7 on one of them hold for both.
            const double ratio = acrossX ? a.sx / p.sx : a.sy / p.sy;
            EXPECT_GE(ratio, 0.3 - 1e-5);
            EXPECT_LE(ratio, 0.7 + 1e-5);
            // Elongated rectangles are always cut across their long side.
            if (p.sx > 1.25 * p.sy * (1 + 1e-5)) {
                EXPECT_TRUE(acrossX) << "a wide rectangle is cut across x";
            }
            if (p.sy > 1.25 * p.sx * (1 + 1e-5)) {
                EXPECT_TRUE(acrossY) << "a tall rectangle is cut across y";
            }
            // Each node may belong to one pair only, so a complete level shrinks to exactly half
            // its size.
            used[i] = used[j] = true;
            parents.push_back(p);
        }
    }
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << "every rectangle has its sibling";
    return parents;
}

TEST_F(TavlinShader, PartitionTilesEachCellIntoRectanglesOfThePixelsItHolds) {
    GlslProbe probe;
    ASSERT_TRUE(BuildWithEffect(probe, R"GLSL(
void main() {
    vec4 q = probeIn();
    vec2 org, sz, id;
    bsp(q.xy, q.z, q.w, org, sz, id);
    fragColor = probePass == 0 ? vec4(org, sz) : vec4(id, 0.0, 0.0);
}
)GLSL"));
    // Two by one cells of 0.25, 64 samples per cell side.
    const float size = 0.25f;
    // A leaf is only known if at least one sample falls into it. The grid is this dense, with
    // samples 1/256 apart, so that small leaves after four cuts are not missed and the area below
    // adds up.
    const int w = 128, h = 64;
    for (float subdiv : {0.0f, 0.35f, 1.0f}) {
        std::vector<Input> inputs;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) inputs.push_back({(x + 0.5f) / w * 0.5f, (y + 0.5f) / h * 0.25f, size, subdiv});
        ASSERT_TRUE(probe.SetInt("probePass", 0));
        const auto rects = probe.Run(inputs, w);
        ASSERT_TRUE(probe.SetInt("probePass", 1));
        const auto ids = probe.Run(inputs, w);
        ASSERT_EQ(rects.size(), inputs.size());
        ASSERT_EQ(ids.size(), inputs.size());

        // Keyed by the cell's column alone, because the samples stay below y 0.25 and so lie in
        // row 0. Equal leaves reported by many pixels collapse into one.
        std::map<int, std::set<Leaf>> leavesPerCell;
        std::map<std::pair<float, float>, Leaf> rectOfId;
        for (size_t k = 0; k < inputs.size(); ++k) {
            const float px = inputs[k][0], py = inputs[k][1];
            const Leaf leaf{rects[k][0], rects[k][1], rects[k][2], rects[k][3], ids[k][0], ids[k][1]};
            // The pixel lies in its rectangle, which lies in the pixel's cell.
            EXPECT_GE(px, leaf.ox);
            // Origin plus size is a rounded sum that may fall just short of the true edge, so the
            // upper bounds get a little slack. The lower bounds use the origin as reported and
            // need none.
            EXPECT_LT(px, leaf.ox + leaf.sx + 1e-6f);
            EXPECT_GE(py, leaf.oy);
            EXPECT_LT(py, leaf.oy + leaf.sy + 1e-6f);
            const float cx = std::floor(px / size), cy = std::floor(py / size);
            EXPECT_GE(leaf.ox, cx * size - 1e-6f);
            EXPECT_LE(leaf.ox + leaf.sx, (cx + 1) * size + 1e-6f);
            if (subdiv == 0.0f) {
                // No split: the grid cells themselves.
                EXPECT_EQ(leaf.ox, cx * size);
                // Exact comparison works because the size 0.25 is a power of two, so multiplying a
                // small cell index by it does not round.
                EXPECT_EQ(leaf.oy, cy * size);
                EXPECT_EQ(leaf.sx, size);
                EXPECT_EQ(leaf.sy, size);
                EXPECT_EQ(leaf.ix, cx);
                EXPECT_EQ(leaf.iy, cy);
            }
            // Every pixel with one identifier agrees on its rectangle.
            const auto key = std::make_pair(leaf.ix, leaf.iy);
            // Keeps the first rectangle seen for an identifier. Later pixels with that identifier
            // do not replace it and are compared with it.
            auto found = rectOfId.emplace(key, leaf);
            EXPECT_FALSE(leaf < found.first->second || found.first->second < leaf)
                << "id " << leaf.ix << ", " << leaf.iy << " names two rectangles";
            leavesPerCell[int(cx)].insert(leaf);
        }
        ASSERT_EQ(leavesPerCell.size(), 2u);
        for (const auto& cell : leavesPerCell) {
            double area = 0.0;
            // A gap between leaves would bring the sum below 0.25 * 0.25 = 0.0625 and an overlap
            // would bring it above. Each distinct leaf counts once, however many pixels reported
            // it.
            for (const Leaf& l : cell.second) area += double(l.sx) * l.sy;
            EXPECT_NEAR(area, double(size) * size, 1e-6) << "rectangles cover the cell once";
            if (subdiv == 1.0f) {
                // With Subdivide at 1 every level is cut, and four levels of halving give 2^4 = 16
                // leaves. This has to hold before the tree can be rebuilt.
                ASSERT_EQ(cell.second.size(), 16u) << "cell " << cell.first;
                std::vector<Leaf> level(cell.second.begin(), cell.second.end());
                // Goes back up the tree as 16, 8, 4, 2 and 1 nodes. It stops at the first failure,
                // since merging a broken level would only report the same fault again higher up.
                for (int depth = 4; depth > 0 && !::testing::Test::HasFailure(); --depth) level = MergeSiblings(level);
                ASSERT_EQ(level.size(), 1u);
                // The root must carry the identifier of the undivided cell, which is its grid
                // index, the same one checked above for Subdivide 0.
                EXPECT_EQ(level[0].ix, float(cell.first));
                EXPECT_EQ(level[0].iy, 0.0f);
                EXPECT_NEAR(level[0].sx, size, 1e-6);
                EXPECT_NEAR(level[0].sy, size, 1e-6);
            }
        }
    }
}

// ---- Tile colour ----------------------------------------------------------

// A 4x1 input: opaque black, opaque white, half-transparent orange, transparent.
class TileColour : public TavlinShader {
protected:
    void SetUp() override {
        TavlinShader::SetUp();
        // Colours are stored premultiplied: the third texel holds (0.3, 0.2, 0.1) at alpha 0.5 and
        // stands for the colour (0.6, 0.4, 0.2).
        ASSERT_TRUE(input.Create(4, 1, {0, 0, 0, 1, 1, 1, 1, 1, 0.3f, 0.2f, 0.1f, 0.5f, 0, 0, 0, 0}));
    }
    // The straight colour expected from each texel. The division is done in float before widening,
    // because the texture read in the probe is float too. Opaque black and the fully transparent
    // texel share the default, so transparent must read as black and not divide by zero.
    static ref::V3 Picture(int texel) {
        switch (texel) {
            case 1: return {1.0, 1.0, 1.0};
            case 2: return {double(0.3f / 0.5f), double(0.2f / 0.5f), double(0.1f / 0.5f)};
            default: return {0.0, 0.0, 0.0};
        }
    }
    // The centre of a texel, for example 2.5 / 4 = 0.625 for texel 2, where even a filtered read
    // returns that texel unmixed.
    static float TexelU(int texel) { return (texel + 0.5f) / 4.0f; }
    static std::vector<ref::V2> Ids() {
        std::vector<ref::V2> ids;
        // Sixteen columns by ten rows: x runs from -7 to 38 in steps of 3 and y from 2 to 101 in
        // steps of 11. That includes negative identifiers and spreads the hash inputs.
        for (int i = 0; i < 160; ++i) ids.push_back({double(i % 16 * 3 - 7), double(i / 16 * 11 + 2)});
        return ids;
    }
    FloatTexture input;
};

TEST_F(TileColour, AgreesWithTheDoubleReference) {
    GlslProbe probe;
    const std::string copy = glsltest::DoubleCopy(LibraryAndEffect(), {"hash21", "hash32", "luma", "hex", "mpal", "tileColour"},
                                                  {"srcRGB"});
    // Texture reads have no double form, so srcRGB is wrapped by hand: it reads in float and only
    // the result is widened. The wrapper stands before the copies because GLSL needs a function
    // declared before it is called.
    ASSERT_TRUE(BuildWithEffect(probe, "dvec3 srcRGBD(dvec2 p) { return dvec3(srcRGB(vec2(p))); }\n" + copy + R"GLSL(
void main() {
    vec4 q = probeIn();
    fragColor = vec4(vec3(tileColourD(dvec2(q.xy), probePass, dvec2(q.zw))), 1.0);
}
)GLSL"));
    probe.SetInputTexture(input);
    // time * Shuffle is exact in float, as the double reference assumes.
    const float time = 3.0f, shuffle = 0.5f, imageAmount = 0.3f;
    ASSERT_TRUE(probe.Set("time", time));
    ASSERT_TRUE(probe.Set("Shuffle", shuffle));
    ASSERT_TRUE(probe.Set("Image_Amount", imageAmount));

    std::vector<Input> inputs;
    // The texel changes fastest, so input k reads texel k % 4. The comparison below relies on this
    // order when it picks the expected picture colour.
    for (const ref::V2& id : Ids())
        for (int t = 0; t < 4; ++t) inputs.push_back({float(id.x), float(id.y), TexelU(t), 0.5f});
    std::map<int, int> slots;
    for (int pal = 0; pal < 5; ++pal) {
        // The probe's pass number serves as the palette index here, so one program covers all five
        // palettes.
        ASSERT_TRUE(probe.SetInt("probePass", pal));
        const auto out = probe.Run(inputs);
        ASSERT_EQ(out.size(), inputs.size());
        for (size_t k = 0; k < inputs.size(); ++k) {
            int slot = 0;
            // The reference also reports which branch it took: a palette slot from 0 to 4, or -1
            // for a window onto the picture.
            const ref::V3 e = ref::TileColour({inputs[k][0], inputs[k][1]}, pal, Picture(int(k % 4)), time, shuffle,
                                              imageAmount, &slot);
            ++slots[slot];
            EXPECT_NEAR(out[k][0], e.x, 2e-6) << "tid " << inputs[k][0] << ", " << inputs[k][1] << " palette " << pal;
            EXPECT_NEAR(out[k][1], e.y, 2e-6) << "tid " << inputs[k][0] << ", " << inputs[k][1] << " palette " << pal;
            EXPECT_NEAR(out[k][2], e.z, 2e-6) << "tid " << inputs[k][0] << ", " << inputs[k][1] << " palette " << pal;
        }
    }
    // The identifiers exercise the image window and all five slots.
    for (int s = -1; s <= 4; ++s) EXPECT_GT(slots[s], 0) << "slot " << s;
}

// In float: each answer is a palette colour times 0.6975 + 0.44 L or a picture
// window; one identifier gives one colour on every pixel; Shuffle 0 freezes.
TEST_F(TileColour, FloatResultsArePaletteColoursOrWindows) {
    GlslProbe probe;
    ASSERT_TRUE(BuildWithEffect(probe, R"GLSL(
void main() {
    vec4 q = probeIn();
    fragColor = vec4(tileColour(q.xy, probePass, q.zw), 1.0);
}
)GLSL"));
    ASSERT_TRUE(probe.Set("Shuffle", 0.0f));
    ASSERT_TRUE(probe.Set("Image_Amount", 0.5f));

    // Rows of 8 pixels share one identifier and read different spots of a
    // uniform picture.
    const int width = 8;
    // Each identifier fills one row, so neighbouring pixels differ only in where they read the
    // picture. Because the picture is uniform, that position must not show in the result.
    std::vector<Input> inputs;
    for (const ref::V2& id : Ids())
        for (int x = 0; x < width; ++x) inputs.push_back({float(id.x), float(id.y), (x + 0.5f) / width, 0.3f});

    // Black and white pictures are the two ends of the luma range. Black gives a shade of 0.6975
    // and white 0.6975 + 0.44 = 1.1375.
    for (int picture : {0, 1}) {
        FloatTexture uniform;
        const float v = float(picture);
        ASSERT_TRUE(uniform.CreateUniform(4, 4, {v, v, v, 1.0f}));
        probe.SetInputTexture(uniform);
        // For a grey picture the luma equals the grey value itself.
        const double L = v;
        for (int pal = 0; pal < 5; ++pal) {
            ASSERT_TRUE(probe.SetInt("probePass", pal));
            // With Shuffle 0 the time must have no influence, so two moments far apart have to
            // give the same bits.
            ASSERT_TRUE(probe.Set("time", 0.0f));
            const auto early = probe.Run(inputs, width);
            ASSERT_TRUE(probe.Set("time", 1000.0f));
            const auto late = probe.Run(inputs, width);
            ASSERT_EQ(early.size(), inputs.size());
            ASSERT_EQ(late.size(), inputs.size());

            // Candidates 0 to 4 are the shaded palette colours and candidate 5 is the picture
            // window, tinted a quarter of the way towards the palette's slot 3.
            std::vector<ref::V3> candidates;
            for (int s = 0; s < 5; ++s) {
                const ref::V3 c = ref::MPal(pal, s);
                const double shade = 0.6975 + 0.44 * L;
                candidates.push_back({c.x * shade, c.y * shade, c.z * shade});
            }
            const ref::V3 white = ref::MPal(pal, 3);
            const double g = L;  // smoothstep(0.04, 0.85, L) at L = 0 or 1
            candidates.push_back({g * (0.75 + 0.25 * white.x), g * (0.75 + 0.25 * white.y), g * (0.75 + 0.25 * white.z)});

            std::set<int> seen;
            for (size_t k = 0; k < inputs.size(); ++k) {
                const Input& o = early[k];
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(o[c], late[k][c]) << "Shuffle 0 keeps the colour";
                    // Subtracting k % width gives the first pixel of the row: pixel 13 is compared
                    // with pixel 8, which has the same identifier.
                    EXPECT_EQ(o[c], early[k - k % width][c]) << "one identifier, one colour";
                }
                // The slot is recognised from the colour, so this float test needs no copy of the
                // hash. If two candidates coincide, the later index is recorded.
                int match = -1;
                for (size_t c = 0; c < candidates.size(); ++c) {
                    if (std::fabs(o[0] - candidates[c].x) < 1e-5 && std::fabs(o[1] - candidates[c].y) < 1e-5 &&
                        std::fabs(o[2] - candidates[c].z) < 1e-5)
                        match = int(c);
                }
                EXPECT_GE(match, 0) << "palette " << pal << " picture " << picture << ": " << o[0] << ", " << o[1]
                                    << ", " << o[2];
                seen.insert(match);
            }
            // Five of the six candidates are enough, which leaves room for two that look the same.
            EXPECT_GE(seen.size(), 5u) << "palette " << pal;
        }
    }
}

// ---- Whole frames -----------------------------------------------------------

// The effect drawn as the plugin draws it, without the framework's relief and
// reveal (Studio_3D and Motion_Mode 0).
class TavlinFrame : public TavlinShader {
protected:
    static constexpr int kW = 96;
    static constexpr int kH = 54;

    void SetUp() override {
        TavlinShader::SetUp();
        // Hands the quad's coordinate to the effect and calls its entry, so the frame tests run
        // the whole effect and not a single function.
        ASSERT_TRUE(BuildWithEffect(probe, "void main() { fxUV = i_uv; fxMainVey(); }\n"));
        const std::map<std::string, float> defaults = {
            {"Palette", 1},      {"Tile_Size", 0.045f}, {"Subdivide", 0.35f},  {"Border", 0.3f},
            {"Gap", 0.5f},       {"Dropout", 0.2f},     {"Image_Amount", 0.55f}, {"Shuffle", 0.2f},
            {"Drift", 0.3f},     {"Drift_Speed", 0.6f}, {"Drift_Angle", 180},  {"Volume_3D", 0},
            {"Inertia", 1},      {"time", 7.25f}};
        // A default that cannot be set stops the fixture, so a test does not go on with some other
        // value.
        for (const auto& d : defaults) ASSERT_TRUE(probe.Set(d.first.c_str(), d.second)) << d.first;
    }

    // An ASSERT in a helper returns only from the helper. The failure is recorded, but the calling
    // test carries on.
    void Set(const char* name, float v) { ASSERT_TRUE(probe.Set(name, v)) << name; }

    // Drift 0 with Drift_Speed below 0.001: no fragments and no edge tile
    // missing, even for tile (0, 0), whose hash is exactly 0.
    void NoFragmentsAndNoMissingTiles() {
        Set("Drift", 0);
        Set("Drift_Speed", 0.0005f);
    }

    // Premultiplied RGBA, bottom row first.
    std::vector<float> Render() { return probe.Draw(kW, kH); }

    // Every value must be finite, alpha must lie in 0 to 1 and no colour may exceed its alpha. A
    // colour of 0.6 at alpha 0.5 would mean a straight colour of 1.2. ASSERT stops at the first
    // bad pixel instead of reporting thousands.
    static void ExpectValidPremultiplied(const std::vector<float>& frame) {
        ASSERT_EQ(frame.size(), size_t(kW) * kH * 4);
        for (size_t i = 0; i < frame.size(); i += 4) {
            const float a = frame[i + 3];
            ASSERT_TRUE(std::isfinite(a)) << "pixel " << i / 4;
            ASSERT_GE(a, 0.0f) << "pixel " << i / 4;
            ASSERT_LE(a, 1.0f) << "pixel " << i / 4;
            for (int c = 0; c < 3; ++c) {
                ASSERT_TRUE(std::isfinite(frame[i + c])) << "pixel " << i / 4;
                ASSERT_GE(frame[i + c], 0.0f) << "pixel " << i / 4;
                ASSERT_LE(frame[i + c], a) << "pixel " << i / 4;
            }
        }
    }

    // A colourful, opaque picture.
    void UseColourfulInput() {
        // Red rises with x, green with y, and blue steps through 0, 0.5 and 1 along the diagonals,
        // so neighbouring texels differ in hue as well as brightness.
        std::vector<float> data;
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 16; ++x)
                for (float v : {x / 15.0f, y / 8.0f, float((x + y) % 3) / 2.0f, 1.0f}) data.push_back(v);
        ASSERT_TRUE(input.Create(16, 9, data));
        probe.SetInputTexture(input);
    }

    GlslProbe probe;
    // Members rather than locals, so that a texture set by a helper is still alive when Render
    // draws with it.
    FloatTexture input, mask, phys;
};

TEST_F(TavlinFrame, MonoPaletteOverASubjectGivesNeutralGreys) {
    UseColourfulInput();
    // A uniform field makes the whole frame subject, so any hole comes from the tiles and not from
    // a subject edge.
    ASSERT_TRUE(mask.CreateUniform(8, 8, {1.0f, 1.0f, 1.0f, 0.5f}));
    probe.SetMaskField(mask);
    Set("Palette", 3);
    const auto frame = Render();
    ExpectValidPremultiplied(frame);
    int covered = 0, clear = 0;
    for (size_t i = 0; i < frame.size(); i += 4) {
        // Both channels are compared with red, which makes the pixel grey whatever its alpha. The
        // picture is strongly coloured, so a window that let its hue through would fail here.
        EXPECT_NEAR(frame[i + 1], frame[i], 1e-6) << "pixel " << i / 4;
        EXPECT_NEAR(frame[i + 2], frame[i], 1e-6) << "pixel " << i / 4;
        covered += frame[i + 3] > 0.0f;
        clear += frame[i + 3] == 0.0f;
    }
    EXPECT_GT(covered, kW * kH / 2) << "tiles cover the subject";
    EXPECT_GT(clear, 0) << "dropped tiles leave holes";
}

TEST_F(TavlinFrame, TilesHaveBordersAndGapsAlongTheirSides) {
    ASSERT_TRUE(input.CreateUniform(4, 4, {0.5f, 0.5f, 0.5f, 1.0f}));
    ASSERT_TRUE(mask.CreateUniform(8, 8, {1.0f, 1.0f, 1.0f, 0.5f}));
    probe.SetInputTexture(input);
    probe.SetMaskField(mask);
    // The frame is 1.78 wide and 1 high in these units, so this size gives 7 by 4 whole cells plus
    // cut ones at the right and top. One cell spans about 12.4 pixels.
    const float size = 0.23f;
    Set("Palette", 0);
    Set("Tile_Size", size);
    Set("Subdivide", 0);
    Set("Dropout", 0);
    NoFragmentsAndNoMissingTiles();
    // Without picture windows and colour changes, and with Subdivide and Dropout at 0 above, each
    // grid cell is one tile with one flat fill, which the expected values below assume.
    Set("Image_Amount", 0);
    Set("Shuffle", 0);
    Set("Border", 1);
    Set("Gap", 1);
    const auto frame = Render();
    ExpectValidPremultiplied(frame);

    // Lengths are measured in frame heights, so one pixel is 1/54 in both directions and x runs up
    // to the aspect ratio.
    const double px = 1.0 / kH, aspect = double(kW) / kH;
    // The widths expected at Border 1 and Gap 1. In pixels they are 0.0064 * 54 = 0.35 and 0.0041
    // * 54 = 0.22, both less than one pixel.
    const double bw = 0.006 + 0.0004, gw = 0.004 + 0.0001;
    const double shade = 0.6975 + 0.44 * 0.5;
    // Slot 5 is the border colour and lies outside the slots 0 to 4 that are tried as fills below.
    const ref::V3 border = ref::MPal(0, 5);
    // A pixel's position, the origin of its cell, its distance d to the nearest side, and the
    // offset of its four floats in the frame.
    struct Pixel {
        ref::V2 P, org;
        double d;
        size_t index;
    };
    std::map<std::pair<int, int>, std::vector<Pixel>> cells;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const ref::V2 P{(x + 0.5) / kW * aspect, (y + 0.5) / kH};
            const double cx = std::floor(P.x / size), cy = std::floor(P.y / size);
            const ref::V2 org{cx * size, cy * size};
            const double d = std::min(std::min(P.x - org.x, org.x + size - P.x), std::min(P.y - org.y, org.y + size - P.y));
            if (d < 1e-4) continue;  // on a cell boundary: float and double may disagree
            cells[{int(cx), int(cy)}].push_back({P, org, d, size_t(y * kW + x) * 4});
        }
    }
    int checkedCells = 0, borderPixels = 0;
    for (const auto& cell : cells) {
        // The pixel farthest from all sides is the one least touched by border and gap, so it
        // shows the fill on its own.
        const auto inner = std::max_element(cell.second.begin(), cell.second.end(),
                                            [](const Pixel& a, const Pixel& b) { return a.d < b.d; });
        if (inner->d < bw + px) continue;  // only a sliver of this cell is visible
        // The inside is one palette colour shaded by the picture's luma 0.5.
        const float* c = &frame[inner->index];
        ASSERT_EQ(c[3], 1.0f);
        // The fill is looked up from the drawn colour, so the test does not have to predict which
        // slot the tile's hash picks.
        int slot = -1;
        for (int s = 0; s < 5; ++s) {
            const ref::V3 p = ref::MPal(0, s);
            if (std::fabs(c[0] - p.x * shade) < 1e-5 && std::fabs(c[1] - p.y * shade) < 1e-5 &&
                std::fabs(c[2] - p.z * shade) < 1e-5)
                slot = s;
        }
        ASSERT_GE(slot, 0) << "cell " << cell.first.first << ", " << cell.first.second;
        const ref::V3 fill = ref::MPal(0, slot);
        ++checkedCells;
        for (const Pixel& p : cell.second) {
            // The border blends the fill towards the border colour by b, and the gap then lowers
            // alpha. Colour is multiplied by that alpha at the comparison because the frame is
            // premultiplied.
            const double b = ref::FrameLine(p.P, p.org, {size, size}, bw, px);
            const double alpha = 1.0 - ref::FrameLine(p.P, p.org, {size, size}, gw, 0.5 * px);
            const double e[3] = {fill.x * shade + (border.x - fill.x * shade) * b,
                                 fill.y * shade + (border.y - fill.y * shade) * b,
                                 fill.z * shade + (border.z - fill.z * shade) * b};
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(frame[p.index + k], e[k] * alpha, 1e-4) << "d " << p.d;
            EXPECT_NEAR(frame[p.index + 3], alpha, 1e-4) << "d " << p.d;
            borderPixels += b > 0.1;
        }
    }
    // Both totals keep the test from passing on an almost empty comparison; there are 28 whole
    // cells to draw from.
    EXPECT_GE(checkedCells, 12);
    EXPECT_GT(borderPixels, 100);
}

// The field is read at each tile's centre, so a subject edge running through
// a tile shows or hides the whole tile.
TEST_F(TavlinFrame, TilesAreShownOrHiddenWhole) {
    ASSERT_TRUE(input.CreateUniform(4, 4, {0.5f, 0.5f, 0.5f, 1.0f}));
    probe.SetInputTexture(input);
    // Subject left of uv.x 0.42: through the fourth tile column (uv 0.388 to
    // 0.517), whose centre lies outside.
    std::vector<float> data;
    // With 100 texels across, the first 42 being subject, the edge falls at u 0.42.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 100; ++x)
            for (float v : x < 42 ? std::array<float, 4>{1, 1, 1, 0.5f} : std::array<float, 4>{0, 0, 0, 0})
                data.push_back(v);
    ASSERT_TRUE(mask.Create(100, 2, data));
    probe.SetMaskField(mask);
    const float size = 0.23f;
    Set("Tile_Size", size);
    Set("Subdivide", 0);
    Set("Dropout", 0);
    NoFragmentsAndNoMissingTiles();
    Set("Border", 0);
    Set("Gap", 0);
    const auto frame = Render();
    ExpectValidPremultiplied(frame);

    const double aspect = double(kW) / kH, band = 2.0 / kH;  // beyond every border and gap
    int shown = 0, hidden = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const double Px = (x + 0.5) / kW * aspect, Py = (y + 0.5) / kH;
            const double cx = std::floor(Px / size), cy = std::floor(Py / size);
            const double d = std::min(std::min(Px - cx * size, (cx + 1) * size - Px),
                                      std::min(Py - cy * size, (cy + 1) * size - Py));
            if (d < band) continue;
            // The centre alone decides. Column 2 has its centre at 2.5 * 0.23 / 1.78 = 0.32 and is
            // shown; column 3 has it at 0.45 and is hidden, although the subject covers its left
            // part.
            const double centreU = (cx + 0.5) * size / aspect;
            const float a = frame[size_t(y * kW + x) * 4 + 3];
            if (centreU < 0.42) {
                // Alpha must be exactly 1 or 0. A value in between would mean the soft edge of the
                // field had cut into a tile.
                EXPECT_EQ(a, 1.0f) << "pixel " << x << ", " << y;
                ++shown;
            } else {
                EXPECT_EQ(a, 0.0f) << "pixel " << x << ", " << y;
                ++hidden;
            }
        }
    }
    EXPECT_GT(shown, 300);
    EXPECT_GT(hidden, 300);
}

TEST_F(TavlinFrame, NothingWithoutASubject) {
    UseColourfulInput();
    ASSERT_TRUE(mask.CreateUniform(8, 8, {0.0f, 0.0f, 0.0f, 0.0f}));
    probe.SetMaskField(mask);
    // Fragments are turned fully on, so the empty frame shows that they too need a subject to
    // break away from.
    Set("Drift", 1);
    const auto frame = Render();
    ASSERT_EQ(frame.size(), size_t(kW) * kH * 4);
    for (size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(frame[i], 0.0f) << "pixel " << i / 4;
}

// The subject fills the left 40 % of the frame; fragments drifting right are
// the only thing that can reach the right side.
TEST_F(TavlinFrame, FragmentsBreakAwayOnlyWhileDrifting) {
    UseColourfulInput();
    std::vector<float> data;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 32; ++x)
            for (float v : x < 13 ? std::array<float, 4>{1, 1, 1, 0.5f} : std::array<float, 4>{0, 0, 0, 0})
                data.push_back(v);
    ASSERT_TRUE(mask.Create(32, 4, data));
    probe.SetMaskField(mask);
    Set("Tile_Size", 0.1f);
    Set("Dropout", 0);
    Set("Drift", 1);
    Set("Drift_Speed", 3);
    Set("Drift_Angle", 0);
    Set("time", 2.5f);

    const auto coveredOnTheRight = [&](const std::vector<float>& frame) {
        std::vector<bool> covered;
        // Counting starts at column 57, about u 0.59. A tile of side 0.1 centred on the subject's
        // edge reaches only 0.406 + 0.05 / 1.78 = 0.43, so anything covered here is a fragment.
        for (int y = 0; y < kH; ++y)
            for (int x = int(0.6 * kW); x < kW; ++x) covered.push_back(frame[size_t(y * kW + x) * 4 + 3] > 0.0f);
        return covered;
    };
    const auto count = [](const std::vector<bool>& v) { return std::count(v.begin(), v.end(), true); };
    auto frame = Render();
    ExpectValidPremultiplied(frame);
    const std::vector<bool> drifting = coveredOnTheRight(frame);
    EXPECT_GT(count(drifting), 20);

    // A cell carries a fragment when its hash h.y < 0.85 * Drift, so Drift 0
    // leaves none, not even in a cell whose hash is exactly 0.
    Set("Drift", 0);
    frame = Render();
    ExpectValidPremultiplied(frame);
    EXPECT_EQ(count(coveredOnTheRight(frame)), 0);

    // The other way to switch fragments off: Drift is back at 1, but the speed lies below the
    // 0.001 limit.
    Set("Drift", 1);
    Set("Drift_Speed", 0.0005f);
    frame = Render();
    ExpectValidPremultiplied(frame);
    EXPECT_EQ(count(coveredOnTheRight(frame)), 0);
}

TEST_F(TavlinFrame, OutputIsValidPremultipliedColourEverywhere) {
    // A partly transparent picture, a soft elliptical subject moving right,
    // full relief and a bright palette whose colours exceed 1 when shaded.
    std::vector<float> picture;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 16; ++x) {
            // Every fourth diagonal is fully transparent; elsewhere alpha is 0.25, 0.625 or 1,
            // depending on x % 3. This mixes zero, partial and full alpha next to each other.
            const float a = (x + y) % 4 == 0 ? 0.0f : 0.25f + 0.75f * (x % 3) / 2.0f;
            // Each colour is scaled by alpha, so the input obeys the premultiplied rule that the
            // output is checked for.
            for (float v : {a, a * y / 8.0f, a * 0.5f, a}) picture.push_back(v);
        }
    ASSERT_TRUE(input.Create(16, 9, picture));
    probe.SetInputTexture(input);
    std::vector<float> field;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 32; ++x) {
            const double dx = (x + 0.5) / 32 - 0.5, dy = (y + 0.5) / 18 - 0.5;
            // An ellipse with half axes of 0.3 and 0.4 in uv, where r is 1 on its edge.
            const double r = std::sqrt(dx * dx / 0.09 + dy * dy / 0.16);
            const float m = r < 1.0 ? 1.0f : 0.0f;
            // Unlike the hard first channel, these fall off gradually: the second from 1 at r 0.6
            // to 0 at r 1.6, the third from 1 at r 0.9 to 0 at r 1.9. Both reach beyond the
            // subject.
            const float g = float(std::clamp(1.6 - r, 0.0, 1.0)), b = float(std::clamp(1.9 - r, 0.0, 1.0));
            for (float v : {m, g, b, 0.4f * m}) field.push_back(v);
        }
    ASSERT_TRUE(mask.Create(32, 18, field));
    probe.SetMaskField(mask);
    // One texel of the 32 by 18 field. It has to follow the size of the mask created just above.
    ASSERT_TRUE(probe.Set("fieldTexel", 1.0f / 32, 1.0f / 18));
    ASSERT_TRUE(phys.CreateUniform(4, 4, {0.4f, 0.1f, 0.0f, 0.0f}));
    probe.SetPhysField(phys);
    Set("Palette", 2);
    Set("Volume_3D", 1);
    Set("Inertia", 2);
    Set("Drift", 1);
    Set("Drift_Speed", 2);
    Set("Image_Amount", 0.3f);
    Set("Subdivide", 1);
    int lit = 0;
    for (float t : {0.0f, 3.7f, 123.4f}) {
        Set("time", t);
        const auto frame = Render();
        ExpectValidPremultiplied(frame);
        for (size_t i = 3; i < frame.size(); i += 4) lit += frame[i] > 0.0f;
    }
    // The count covers all three frames, so this asks for 1296 covered pixels out of 15552. It
    // only shows that the validity checks had something to look at.
    EXPECT_GT(lit, kW * kH / 4);
}


// ---- Cell table -------------------------------------------------------------

// The fragment cells read from the table the cells pass fills draw the frame
// the per-pixel cells draw: wherever the grids have drifted to (negative cell
// indices included), for the smallest and a large tile.
class CellTable : public TavlinShader {
protected:
    static constexpr int kW = 96;
    static constexpr int kH = 54;

    // The settings that decide where the drifting grid stands and how large its cells are.
    // Everything else stays the same from case to case.
    struct Case {
        float tileSize, angle, time;
    };

    void SetUp() override {
        TavlinShader::SetUp();
        // A soft disc of subject, a colourful picture and a body velocity that
        // varies over the frame, so the push on each fragment differs.
        std::vector<float> field, picture, velocity;
        for (int y = 0; y < 27; ++y)
            for (int x = 0; x < 48; ++x) {
                const float d = std::hypot((x - 24.0f) / 16.0f, (y - 13.0f) / 11.0f);
                const float m = d < 1.0f ? 1.0f : 0.0f;
                for (float v : {m, m * 0.9f, m * 0.8f, 0.4f * m}) field.push_back(v);
                for (float v : {x / 47.0f, y / 26.0f, float((x + y) % 3) / 2.0f, 1.0f}) picture.push_back(v);
                // The velocity grows from the middle outwards to about 0.08 across and 0.05 up and
                // down, with the vertical part pointing back towards the middle.
                for (float v : {0.08f * (x - 24) / 24.0f, -0.05f * (y - 13) / 13.0f, 0.0f, 0.0f}) velocity.push_back(v);
            }
        ASSERT_TRUE(mask.Create(48, 27, field));
        ASSERT_TRUE(input.Create(48, 27, picture));
        ASSERT_TRUE(phys.Create(48, 27, velocity));
    }

    // Used by the table pass and by both kinds of frame. The comparison is only meaningful if all
    // of them run with the same parameters and textures.
    void Configure(GlslProbe& probe, const Case& c) {
        const std::map<std::string, float> values = {
            {"Palette", 2},      {"Tile_Size", c.tileSize}, {"Subdivide", 0.35f},    {"Border", 0.3f},
            {"Gap", 0.5f},       {"Dropout", 0.2f},         {"Image_Amount", 0.55f}, {"Shuffle", 0.2f},
            {"Drift", 1.0f},     {"Drift_Speed", 2.0f},     {"Drift_Angle", c.angle}, {"Volume_3D", 0},
            {"Inertia", 2},      {"time", c.time}};
        // Not every program reads every one of them.
        for (const auto& v : values) probe.Set(v.first.c_str(), v.second);
        probe.SetInputTexture(input);
        probe.SetMaskField(mask);
        probe.SetPhysField(phys);
        probe.Set("fieldTexel", 1.0f / 48, 1.0f / 27);
    }

    // The frame through the effect's entry, its cells from the table or not.
    std::vector<float> Frame(const Case& c, const FloatTexture* table, float gridX, float gridY) {
        ProbeSource source;
        source.effect = effect::kTavlin;
        // Whether cells come from the table is decided when the program is built, so each call
        // builds its own probe.
        source.cellTable = table != nullptr;
        source.tail = "void main() { fxUV = i_uv; fxMainVey(); }\n";
        GlslProbe probe;
        EXPECT_TRUE(probe.Build(source));
        Configure(probe, c);
        if (table) {
            probe.BindTexture("cellTable", GlslProbe::kCellUnit, table->Id());
            // The grid must be the one the table was filled with, because it determines which
            // entry a cell index wraps to.
            EXPECT_TRUE(probe.Set("cellGrid", gridX, gridY));
        }
        return probe.Draw(kW, kH);
    }

    // The table as the plugin sizes it for the frame, filled by the cells pass.
    bool FillTable(const Case& c, FloatTexture& table, float& gridX, float& gridY) {
        // A fragment cell is 0.26 of a tile. Tile size 0.08 gives a side of 0.0208 and a grid of
        // 86 + 3 = 89 by 49 + 3 = 52 cells. Cells a whole grid apart share an entry, so the grid
        // must span more than the frame shows.
        const double side = double(c.tileSize) * 0.26f;
        gridX = float(std::ceil(double(kW) / kH / side) + 3.0);
        gridY = float(std::ceil(1.0 / side) + 3.0);
        ProbeSource source;
        source.effect = effect::kTavlin;
        // The pass writes cell values, not a picture, so the stages that would alter a finished
        // picture are left out.
        source.make3D = source.reveal = source.volumeRelief = false;
        source.code = framework::glsl::kCellWrapper;
        GlslProbe probe;
        if (!probe.Build(source)) return false;
        Configure(probe, c);
        // The draw target has the table's size, but the cells belong to a frame of 96 by 54, so
        // the shader must be told the frame's resolution.
        probe.OverrideResolution(kW, kH);
        probe.Set("cellGrid", gridX, gridY);
        // Each cell takes four texels side by side: a grid of 89 by 52 becomes a table of 356 by
        // 52.
        const int w = 4 * int(gridX), h = int(gridY);
        // Full float storage keeps the values as drawn, negative ones and those above 1 included;
        // a normalised format would clamp them.
        return table.Create(w, h, probe.Draw(w, h), GL_RGBA32F, false);
    }

    FloatTexture mask, input, phys;
};

TEST_F(CellTable, CellsFromTheTableDrawThePerPixelFrame) {
    const Case cases[] = {
        {0.08f, 0.0f, 7.25f},     // drifting right: cell indices below zero
        {0.08f, 180.0f, 7.25f},   // drifting left
        {0.02f, 90.0f, 123.4f},   // the smallest tile, drifting up
        {0.3f, 225.0f, 1000.5f},  // a large tile, late
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tile " + std::to_string(c.tileSize) + " angle " + std::to_string(c.angle) + " time " +
                     std::to_string(c.time));
        FloatTexture table;
        float gridX = 0, gridY = 0;
        ASSERT_TRUE(FillTable(c, table, gridX, gridY));
        const std::vector<float> perPixel = Frame(c, nullptr, 0, 0);
        const std::vector<float> fromTable = Frame(c, &table, gridX, gridY);
        ASSERT_EQ(perPixel.size(), size_t(kW) * kH * 4);
        ASSERT_EQ(fromTable.size(), perPixel.size());
        int differing = 0;
        // Differences are counted and checked once, so a mismatch reports one number and not one
        // message for every value.
        for (size_t i = 0; i < perPixel.size(); ++i) differing += std::fabs(perPixel[i] - fromTable[i]) > 1e-5f;
        EXPECT_EQ(differing, 0);

        // The fragments are there to be compared: without them the frame changes.
        ProbeSource source;
        source.effect = effect::kTavlin;
        source.tail = "void main() { fxUV = i_uv; fxMainVey(); }\n";
        GlslProbe probe;
        ASSERT_TRUE(probe.Build(source));
        Configure(probe, c);
        ASSERT_TRUE(probe.Set("Drift", 0.0f));
        const std::vector<float> without = probe.Draw(kW, kH);
        int fragmentPixels = 0;
        // Compares alpha against a frame with Drift 0. More than 20 changed pixels prove that the
        // equality above covered real fragments.
        for (size_t i = 0; i < perPixel.size(); i += 4) fragmentPixels += without[i + 3] != perPixel[i + 3];
        EXPECT_GT(fragmentPixels, 20);
    }
}

// Cell indices wrap into the table whatever their sign, on the grid's
// multiples too, up to indices a long run reaches.
TEST_F(CellTable, IndicesWrapIntoTheGrid) {
    GlslProbe probe;
    ASSERT_TRUE(BuildWithEffect(probe, R"GLSL(
void main() {
    fragColor = vec4(wrapCells(probeIn().xy), 0.0, 0.0);
}
)GLSL"));
    for (const std::array<float, 2> grid : {std::array<float, 2>{7, 89}, std::array<float, 2>{465, 42}}) {
        ASSERT_TRUE(probe.Set("cellGrid", grid[0], grid[1]));
        std::vector<Input> inputs;
        // The first index passes through the grid's multiples in steps of one. For a grid of 7 it
        // runs from -21 to 21, where -21 must give 0 and -1 must give 6. The second index gets the
        // opposite sign.
        for (float a = -3 * grid[0]; a <= 3 * grid[0]; ++a) inputs.push_back({a, -a, 0, 0});
        // 4194304 is 2^22, and 16777215 is 2^24 - 1, within the range where float still holds
        // every whole number exactly.
        for (float a : {1e6f, -1e6f, 4194304.0f, -4194304.0f, 16777215.0f}) inputs.push_back({a, a, 0, 0});
        const auto out = probe.Run(inputs);
        ASSERT_EQ(out.size(), inputs.size());
        for (size_t k = 0; k < inputs.size(); ++k)
            for (int c = 0; c < 2; ++c) {
                const double a = inputs[k][c], n = grid[c];
                // Floor rounds down, so the remainder is never negative: -1 - 7 * floor(-1 / 7) =
                // -1 + 7 = 6. All values are whole, hence the exact comparison.
                EXPECT_EQ(out[k][c], a - n * std::floor(a / n)) << a << " modulo " << n;
            }
    }
}

// A table filled for another moment no longer matches: the comparison above
// can tell cells from the wrong place.
TEST_F(CellTable, ATableOfAnotherMomentDrawsAnotherFrame) {
    // Only the time differs, by half a second. The tile size is the same, so both moments need a
    // grid of the same size and a difference cannot come from the table's dimensions.
    const Case now{0.08f, 0.0f, 7.25f}, later{0.08f, 0.0f, 7.75f};
    FloatTexture table;
    float gridX = 0, gridY = 0;
    ASSERT_TRUE(FillTable(later, table, gridX, gridY));
    const std::vector<float> perPixel = Frame(now, nullptr, 0, 0);
    const std::vector<float> fromTable = Frame(now, &table, gridX, gridY);
    ASSERT_EQ(fromTable.size(), perPixel.size());
    int differing = 0;
    // Only alpha is compared, so a pixel counts when a fragment covers it differently and not when
    // just its colour changed.
    for (size_t i = 0; i < perPixel.size(); i += 4) differing += std::fabs(perPixel[i + 3] - fromTable[i + 3]) > 1e-5f;
    EXPECT_GT(differing, 20);
}

}  // namespace
