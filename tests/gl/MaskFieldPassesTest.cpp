// The mask field passes (mask, separable blur, temporal smoothing) run on the
// GPU and compared with hand values and double-precision references.
#include <string>
#include <vector>

#include "framework/glsl/Blur.glsl.h"
#include "framework/glsl/Mask.glsl.h"
#include "framework/glsl/Temporal.glsl.h"
#include "tests/gl/PassTestRig.h"

namespace {

using passtest::Clamp;
using passtest::Image;
using passtest::ImagesNear;
using passtest::Luma;
using passtest::Mix;
using passtest::PassTest;
using passtest::Quantised;
using passtest::Smoothstep;
using passtest::Vec4;

// Premultiplied colour from a straight grey or colour and an alpha.
Vec4 Px(double r, double g, double b, double a) { return Vec4{r * a, g * a, b * a, a}; }

// ---------------------------------------------------------------------------
// Mask pass

// Each field texel covers a 2x2 block of input pixels whose centres are
// exactly its four supersample points, so every block below is one case.
struct MaskCase {
    const char* name;
    // Premultiplied colours. The columns are equal except where a block straddles the subject's
    // edge.
    Vec4 left, right;  // the block's two pixel columns
    // Mode 0 expects the mean alpha, mode 1 the luma key and mode 2 always 1. The key is a
    // smoothstep from 0.04 below the key value to 0.04 above it, so luma 0.12 at key 0.12 gives
    // 0.5. Its result is not scaled by alpha: the half-transparent block of luma 0.16 expects 1,
    // not 0.5.
    double alphaMode, lumaKeyMode, fullFrame;  // expected r, luma key 0.12
    // With the key at 0.02 the ramp starts at -0.02, so opaque black lies a quarter of the way up
    // and gives about 0.156. A transparent block still has to give 0.
    double lowKey;                             // expected r, luma key 0.02: black passes unless transparent
    // The mean premultiplied luma, the same for every mode and key: straight luma 0.16 at half
    // alpha gives 0.08, and so does a block with one column at 0.16 and the other empty.
    double lumaAlpha;                          // expected a
};

const std::vector<MaskCase>& MaskCases() {
    static const std::vector<MaskCase> cases = {
        {"opaque luma 0.08", Px(0.08, 0.08, 0.08, 1), Px(0.08, 0.08, 0.08, 1), 1, 0, 1, 1, 0.08},
        {"opaque luma 0.12", Px(0.12, 0.12, 0.12, 1), Px(0.12, 0.12, 0.12, 1), 1, 0.5, 1, 1, 0.12},
        {"opaque luma 0.16", Px(0.16, 0.16, 0.16, 1), Px(0.16, 0.16, 0.16, 1), 1, 1, 1, 1, 0.16},
        // The key looks at the straight colour, not the premultiplied one.
        {"half alpha luma 0.16", Px(0.16, 0.16, 0.16, 0.5), Px(0.16, 0.16, 0.16, 0.5), 0.5, 1, 1, 1, 0.08},
        // Alpha below 1e-4 carries no colour, however bright its straight colour.
        {"alpha 5e-5", Px(0.8, 0.8, 0.8, 5e-5), Px(0.8, 0.8, 0.8, 5e-5), 5e-5, 0, 1, 0, 0},
        {"transparent", Px(0, 0, 0, 0), Px(0, 0, 0, 0), 0, 0, 1, 0, 0},
        {"opaque black", Px(0, 0, 0, 1), Px(0, 0, 0, 1), 1, 0, 1, Smoothstep(-0.02, 0.06, 0.0), 0},
        {"opaque red", Px(1, 0, 0, 1), Px(1, 0, 0, 1), 1, 1, 1, 1, 0.299},
        {"quarter alpha blue", Px(0, 0, 1, 0.25), Px(0, 0, 1, 0.25), 0.25, Smoothstep(0.08, 0.16, 0.114), 1,
         1, 0.114 * 0.25},
        // Two samples on the subject, two off it.
        {"straddling edge", Px(0.16, 0.16, 0.16, 1), Px(0, 0, 0, 0), 0.5, 0.5, 1, 0.5, 0.08},
    };
    return cases;
}

class MaskFieldPasses : public PassTest {};

// Input 60x36 inside a 64x48 texture (maxUV < 1) and a 30x18 field.
TEST_F(MaskFieldPasses, MaskModesGiveTheTableValues) {
    // The image is exactly twice the field in both directions, which is what puts the four samples
    // of a field texel on pixel centres.
    const int fieldW = 30, fieldH = 18, imageW = 60, imageH = 36;
    // The unused part of the texture is opaque white: reading it would show.
    Image input(64, 48, Px(1, 1, 1, 1));
    const std::vector<MaskCase>& cases = MaskCases();
    // Walks through the cases texel by texel and starts over at the end. With ten cases and a
    // field 30 wide, the column alone decides: column 13 shows case 3 in every row.
    auto caseAt = [&](int fx, int fy) -> const MaskCase& { return cases[(fy * fieldW + fx) % cases.size()]; };
    for (int fy = 0; fy < fieldH; ++fy)
        for (int fx = 0; fx < fieldW; ++fx)
            for (int dy = 0; dy < 2; ++dy) {
                input.at(2 * fx, 2 * fy + dy) = caseAt(fx, fy).left;
                input.at(2 * fx + 1, 2 * fy + dy) = caseAt(fx, fy).right;
            }

    gl::FFGLShader mask;
    ASSERT_TRUE(Compile(mask, framework::glsl::kMask));
    // Full floats keep the input close to the table values, even alpha 5e-5, so the rounding that
    // the tolerance has to absorb comes mainly from the half-float field.
    auto inputTex = MakeTexture(input, GL_RGBA32F);
    auto field = MakeTarget(fieldW, fieldH, GL_RGBA16F);

    struct Run {
        int mode;
        float key;
    };
    // The low key runs only with mode 1, since the expected values of the other two modes do not
    // depend on the key.
    for (const Run run : {Run{0, 0.12f}, Run{1, 0.12f}, Run{2, 0.12f}, Run{1, 0.02f}}) {
        const int mode = run.mode;
        const bool lowKey = run.key < 0.1f;
        SCOPED_TRACE(::testing::Message() << "mask mode " << mode << ", luma key " << run.key);
        Draw(mask, *field, {{0, inputTex->GetTextureID()}}, [&](gl::FFGLShader& s) {
            s.Set("inputTexture", 0);
            // The image ends at 60/64 = 0.9375 and 36/48 = 0.75 of the texture; sampling beyond
            // that would pick up the white filling.
            s.Set("maxUV", imageW / 64.0f, imageH / 48.0f);
            s.Set("fieldTexel", 1.0f / fieldW, 1.0f / fieldH);
            s.Set("maskMode", static_cast<float>(mode));
            s.Set("lumaKey", run.key);
        });
        const Image out = ReadBack(*field);
        Image expected(fieldW, fieldH);
        for (int fy = 0; fy < fieldH; ++fy)
            for (int fx = 0; fx < fieldW; ++fx) {
                const MaskCase& c = caseAt(fx, fy);
                // Modes 0 and 2 are settled first, so the key value only chooses between the two
                // columns for mode 1.
                const double r = mode == 0 ? c.alphaMode : mode == 2 ? c.fullFrame : lowKey ? c.lowKey : c.lumaKeyMode;
                expected.at(fx, fy) = Vec4{r, 0, 0, c.lumaAlpha};
            }
        EXPECT_TRUE(ImagesNear(out, expected, 1e-3));
        // The case index stays below the field width, so the first row holds one texel of each
        // case.
        for (size_t i = 0; i < cases.size(); ++i) {
            // Name the case when a whole kind is wrong.
            const int fx = static_cast<int>(i) % fieldW, fy = static_cast<int>(i) / fieldW;
            EXPECT_NEAR(out.at(fx, fy)[0], expected.at(fx, fy)[0], 1e-3) << cases[i].name;
        }
    }
}

// ---------------------------------------------------------------------------
// Blur passes

// One separable pass in double precision; every tap is a texel centre.
Image BlurReference(const Image& src, bool horizontal) {
    Image out(src.width, src.height);
    const int dx = horizontal ? 1 : 0, dy = horizontal ? 0 : 1;
    // The first pass derives both blurs from r. The second continues each in its own channel, so
    // swapping the order of the passes would read channels that are not filled yet.
    const int smallChannel = horizontal ? 0 : 1, largeChannel = horizontal ? 0 : 2;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            double gs = 0, ws = 0, gl = 0, wl = 0;
            for (int i = -4; i <= 4; ++i) {
                // A Gaussian with a sigma of 2 texels, cut off at 4.
                const double w = std::exp(-i * i / 8.0);
                // Taps past the border repeat the edge texel, so the image does not darken towards
                // its sides.
                gs += w * src.clampedAt(x + i * dx, y + i * dy)[smallChannel];
                ws += w;
            }
            for (int i = -7; i <= 7; ++i) {
                // Sigma is 4 taps, and taps are 3 texels apart, so this blur has a sigma of 12
                // texels and reaches 21.
                const double w = std::exp(-i * i / 32.0);
                gl += w * src.clampedAt(x + 3 * i * dx, y + 3 * i * dy)[largeChannel];
                wl += w;
            }
            const Vec4& c = src.at(x, y);
            // Dividing by the sum of the weights makes each kernel add up to 1 in spite of the
            // cut-off.
            out.at(x, y) = Vec4{c[0], gs / ws, gl / wl, c[3]};
        }
    return out;
}

class BlurPasses : public PassTest {
protected:
    static constexpr int kW = 64, kH = 36;

    void SetUp() override {
        // Comes first because compiling the shader and making the targets need a current context.
        PassTest::SetUp();
        ASSERT_TRUE(Compile(blur, framework::glsl::kBlur));
        fieldA = MakeTarget(kW, kH, GL_RGBA16F);
        fieldB = MakeTarget(kW, kH, GL_RGBA16F);
    }

    // Horizontal pass fieldA -> fieldB, vertical pass fieldB -> fieldA, as the driver runs them.
    Image Run(const Image& mask) {
        // The two targets take turns because a pass must not sample the texture it is drawing
        // into. The second pass overwrites the uploaded mask, so the result is read from fieldA.
        Upload(*fieldA, mask);
        Draw(blur, *fieldB, {{0, fieldA->GetTextureID()}}, [](gl::FFGLShader& s) {
            s.Set("src", 0);
            s.Set("dir", 1.0f / kW, 0.0f);
            s.Set("passIndex", 0.0f);
        });
        Draw(blur, *fieldA, {{0, fieldB->GetTextureID()}}, [](gl::FFGLShader& s) {
            s.Set("src", 0);
            s.Set("dir", 0.0f, 1.0f / kH);
            s.Set("passIndex", 1.0f);
        });
        return ReadBack(*fieldA);
    }

    static Image Reference(const Image& mask) {
        // The mask and the intermediate result are rounded to half floats, as the targets store
        // them. The last pass stays in double precision and the comparison's tolerance covers its
        // rounding.
        const Image horizontal = Quantised(BlurReference(Quantised(mask, GL_RGBA16F), true), GL_RGBA16F);
        return BlurReference(horizontal, false);
    }

    gl::FFGLShader blur;
    std::unique_ptr<gl::FFGLFBO> fieldA, fieldB;
};

struct BlurCase {
    const char* name;
    std::function<Vec4(int x, int y)> mask;
};

TEST_F(BlurPasses, MatchTheSeparableKernels) {
    const BlurCase cases[] = {
        {"constant", [](int, int) { return Vec4{0.7, 0, 0, 0.3}; }},
        {"vertical edge", [](int x, int) { return Vec4{x >= 30 ? 1.0 : 0.0, 0, 0, 0.5}; }},
        {"horizontal edge", [](int, int y) { return Vec4{y >= 18 ? 1.0 : 0.0, 0, 0, 0.5}; }},
        {"disc and noise",
         [](int x, int y) {
             // The centre lies between two columns, so the disc falls unevenly on the texel grid.
             // Outside it r is a quarter of the noise, while a carries the noise in full to show
             // that it passes through untouched: texel (1, 1) has noise 0.9, so r is 0.225.
             const double d = std::hypot(x - 20.5, y - 17.0);
             const double noise = ((x * 7 + y * 13) % 11) / 10.0;
             return Vec4{d < 9 ? 1.0 : 0.25 * noise, 0, 0, noise};
         }},
    };
    for (const BlurCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image mask(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) mask.at(x, y) = c.mask(x, y);
        EXPECT_TRUE(ImagesNear(Run(mask), Reference(mask), 1e-3));
    }
}

// Normalised kernels keep a constant, borders included, in both blurs.
TEST_F(BlurPasses, ConstantMaskStaysConstant) {
    // Green and blue start at 0 and must come out as 1, since both are made from r. The values 1
    // and 0.25 are exact in half floats, which allows the tight tolerance.
    const Image out = Run(Image(kW, kH, Vec4{1, 0, 0, 0.25}));
    EXPECT_TRUE(ImagesNear(out, Image(kW, kH, Vec4{1, 1, 1, 0.25}), 1e-6));
}

// A sharp edge between texels 29 and 30: the small blur reaches 4 texels,
// the large one 21 (7 taps at a stride of 3), on either side.
TEST_F(BlurPasses, SharpEdgeSpreadsOnlyAsFarAsTheKernels) {
    for (const bool vertical : {true, false}) {
        SCOPED_TRACE(vertical ? "vertical edge" : "horizontal edge");
        const int edge = vertical ? 30 : 18;
        const int length = vertical ? kW : kH;
        Image mask(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) mask.at(x, y)[0] = (vertical ? x : y) >= edge ? 1.0 : 0.0;
        const Image out = Run(mask);
        // Reads along the line that crosses the edge near the middle of the field; parallel lines
        // hold the same values.
        auto at = [&](int i, int c) { return vertical ? out.at(i, 17)[c] : out.at(31, i)[c]; };
        for (int i = 0; i < length; ++i) {
            SCOPED_TRACE(i);
            const double g = at(i, 1), b = at(i, 2);
            // For the edge at 30, texel 25 reaches no further than 29 and stays exactly 0, while
            // 26 touches 30. On the other side 34 reaches back only to 30 and is exactly 1.
            if (i < edge - 4) EXPECT_EQ(g, 0.0);
            else if (i >= edge + 4) EXPECT_EQ(g, 1.0);
            else EXPECT_TRUE(g > 0.0 && g < 1.0) << g;
            // The horizontal edge at 18 lies within 21 rows of both borders, so there every row
            // falls into the last branch.
            if (i < edge - 21) EXPECT_EQ(b, 0.0);
            else if (i >= edge + 21) EXPECT_EQ(b, 1.0);
            else EXPECT_TRUE(b > 0.0 && b < 1.0) << b;
        }
        // Halfway across the edge both blurs sit near one half.
        EXPECT_NEAR(0.5 * (at(edge - 1, 1) + at(edge, 1)), 0.5, 1e-3);
        EXPECT_NEAR(0.5 * (at(edge - 1, 2) + at(edge, 2)), 0.5, 1e-3);
    }
}

// ---------------------------------------------------------------------------
// Temporal pass

Vec4 TemporalReference(const Vec4& c, const Vec4& p, double amin, double warm) {
    // Without a warmed-up history the previous field means nothing, so the current one is returned
    // as it is.
    if (!(warm > 0.5)) return c;
    Vec4 out{};
    for (int k = 0; k < 4; ++k) {
        // Above 0.35 the sum would be 1 + amin; the clamp keeps the result from overshooting the
        // current value.
        const double a = Clamp(amin + Smoothstep(0.06, 0.35, std::abs(c[k] - p[k])), 0.0, 1.0);
        out[k] = Mix(p[k], c[k], a);
    }
    return out;
}

class TemporalPass : public PassTest {
protected:
    void SetUp() override {
        PassTest::SetUp();
        ASSERT_TRUE(Compile(temporal, framework::glsl::kTemporal));
    }

    // Both inputs and the target are made anew for each call, so no history carries over from one
    // run to the next.
    Image Run(const Image& cur, const Image& prev, float amin, float warm) {
        auto curTex = MakeTexture(cur, GL_RGBA16F);
        auto prevTex = MakeTexture(prev, GL_RGBA16F);
        auto target = MakeTarget(cur.width, cur.height, GL_RGBA16F);
        Draw(temporal, *target, {{0, curTex->GetTextureID()}, {1, prevTex->GetTextureID()}},
             [&](gl::FFGLShader& s) {
                 s.Set("curTex", 0);
                 s.Set("prevTex", 1);
                 s.Set("amin", amin);
                 s.Set("warm", warm);
             });
        return ReadBack(*target);
    }

    gl::FFGLShader temporal;
};

struct TemporalCase {
    const char* name;
    Vec4 cur, prev;
    // The smallest blend weight, and the switch that lets the previous field take part once it is
    // above 0.5.
    float amin, warm;
    Vec4 expected;
};

TEST_F(TemporalPass, FollowsSmallChangesSlowlyAndJumpsAtOnce) {
    // A change of 0.2 gives about 0.474. With amin 0.28 the weight is 0.754, so a step from 0.5 to
    // 0.7 lands near 0.651.
    const double s = Smoothstep(0.06, 0.35, 0.2);
    // The case of changes from 0.35 up uses amin 0, so the smoothstep alone has to reach 1. Its
    // smallest change is 0.35 itself, where the curve is flat and half-float rounding hardly
    // shows.
    const TemporalCase cases[] = {
        {"warm-up copies the current field", {0.2, 0.4, 0.6, 0.8}, {1, 0, 1, 0}, 0.28f, 0.0f, {0.2, 0.4, 0.6, 0.8}},
        {"small changes move by amin", {0.53, 0.47, 0.5, 0.55}, {0.5, 0.5, 0.5, 0.5}, 0.28f, 1.0f,
         {0.5 + 0.28 * 0.03, 0.5 - 0.28 * 0.03, 0.5, 0.5 + 0.28 * 0.05}},
        {"a jump from 0 to 1 is taken at once", {1, 1, 1, 1}, {0, 0, 0, 0}, 0.1f, 1.0f, {1, 1, 1, 1}},
        {"changes of 0.35 or more are taken at once", {0.5, 0.1, 0.85, 0.45}, {0.1, 0.5, 0.45, 0.1}, 0.0f, 1.0f,
         {0.5, 0.1, 0.85, 0.45}},
        {"mid-size changes blend by amin + smoothstep", {0.7, 0.3, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}, 0.28f, 1.0f,
         {0.5 + 0.2 * (0.28 + s), 0.5 - 0.2 * (0.28 + s), 0.5, 0.5}},
        {"amin 1 copies the current field", {0.21, 0.9, 0.52, 0.3}, {0.2, 0.1, 0.5, 0.7}, 1.0f, 1.0f,
         {0.21, 0.9, 0.52, 0.3}},
        {"channels blend independently", {1, 0.53, 0.5, 0.7}, {0, 0.5, 0.5, 0.5}, 0.28f, 1.0f,
         {1, 0.5 + 0.28 * 0.03, 0.5, 0.5 + 0.2 * (0.28 + s)}},
    };
    for (const TemporalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Image out = Run(Image(4, 2, c.cur), Image(4, 2, c.prev), c.amin, c.warm);
        // Half-float inputs and output: 0.53 is stored as 0.5302.
        EXPECT_TRUE(ImagesNear(out, Image(4, 2, c.expected), 1e-3));
    }
}

// Per-texel independence on varied content, against the reference.
TEST_F(TemporalPass, MatchesTheReferenceTexelByTexel) {
    Image cur(24, 12), prev(24, 12);
    // A fixed seed, so every run sees the same content and a failing texel can be found again.
    uint32_t state = 12345;
    // The unsigned product wraps by definition; dropping the low 8 bits leaves 24, so the result
    // lies in [0, 1).
    auto next = [&] { return ((state = state * 1664525u + 1013904223u) >> 8) / double(1 << 24); };
    for (size_t i = 0; i < cur.texels.size(); ++i)
        for (int k = 0; k < 4; ++k) {
            // The previous value is drawn first because the current one is a step away from it: up
            // to 0.5 in every fourth texel, past the end of the ramp, and up to 0.15 in the
            // others.
            prev.texels[i][k] = next();
            // A spread of step sizes from tiny to full jumps.
            cur.texels[i][k] = Clamp(prev.texels[i][k] + (next() - 0.5) * (i % 4 == 0 ? 1.0 : 0.3), 0.0, 1.0);
        }
    // The reference has to start from the values the textures will hold; otherwise input rounding
    // would exceed the fine tolerance below.
    cur = Quantised(cur, GL_RGBA16F);
    prev = Quantised(prev, GL_RGBA16F);
    // One value on each side of the 0.5 switch: at 0 the expected image is simply the current one.
    for (const float warm : {0.0f, 1.0f}) {
        Image expected(cur.width, cur.height);
        for (size_t i = 0; i < cur.texels.size(); ++i)
            expected.texels[i] = TemporalReference(cur.texels[i], prev.texels[i], 0.28, warm);
        EXPECT_TRUE(ImagesNear(Run(cur, prev, 0.28f, warm), expected, 2e-6, 1e-3)) << "warm " << warm;
    }
}

}  // namespace
