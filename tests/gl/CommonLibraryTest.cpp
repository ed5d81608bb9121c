// The common GLSL library, run on the headless context against C++ references.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "framework/glsl/CommonLibrary.glsl.h"
#include "tests/support/GlslProbe.h"
#include "tests/support/ReferenceGlsl.h"

namespace {

using glsltest::FloatTexture;
using glsltest::GlslProbe;
using glsltest::ProbeSource;
using Input = std::array<float, 4>;

// Runs GLSL snippets joined with the common library on a probe and compares the pixels they return
// with numbers worked out in C++. Most tests hand BuildCases a probeCase function whose w input
// picks a branch, then give ExpectCases a table that is rendered in one run and checked component
// by component; the others write their own main as the probe's tail. The two derived fixtures add
// textures with known contents, so that reads and relief have exact answers. Textures and uniforms
// are set on a probe after it is built and before it runs.
constexpr double kPi = 3.14159265358979323846;

class CommonLibrary : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies can rely on a current
    // context. Derived fixtures call this first because they create textures.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(glsltest::UseProbeContext(&error)) << error;
    }

    // A probe whose main hands probeIn() to probeCase(int(q.w), q), defined in
    // `code` (sanitised with the library, so ordinary built-in names reach the
    // guarded versions).
    static bool BuildCases(GlslProbe& probe, const std::string& code) {
        ProbeSource source;
        source.code = code;
        // The selector travels as a float; small whole numbers are exact in float, so int(q.w)
        // gives back the same case number.
        source.tail = "void main() { vec4 q = probeIn(); fragColor = probeCase(int(q.w), q); }\n";
        return probe.Build(source);
    }
};

// One row of a table. The tolerance holds for all four components, and 0.0 asks for equality. A
// NaN from the shader fails at any tolerance, because its difference from the expected value never
// compares as small enough.
struct Case {
    Input input;  // xyz free, w selects the case
    std::array<double, 4> expected;
    double tolerance;
    const char* what;
};

// Output i belongs to case i, so the inputs are gathered in table order and rendered together in a
// single run.
void ExpectCases(GlslProbe& probe, const std::vector<Case>& cases) {
    std::vector<Input> inputs;
    for (const Case& c : cases) inputs.push_back(c.input);
    const auto out = probe.Run(inputs);
    // Guards the indexing below. The assertion returns from this helper only, so a calling test
    // goes on with its next statement after a failure.
    ASSERT_EQ(out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(out[i][k], cases[i].expected[k], cases[i].tolerance)
                << cases[i].what << ", component " << k;
}

TEST_F(CommonLibrary, TextStartsWithItsFileAndBannerAndCompilesOnItsOwn) {
    // A line break first, so the marker starts a line wherever the text is joined.
    const std::string text = framework::glsl::kCommonLibrary;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text[0], '\n');
    // The search starts at 1 to step over the leading break, and the + 1 lands on the first
    // character of the banner. For "\nAB\nC" the break is found at 3, second is 4 and substr(1, 3)
    // is "AB\n"; the trailing break stays in, which the file name check below needs.
    const size_t second = text.find('\n', 1) + 1;
    // rfind with position 0 can match only at the start, which makes it a starts-with test.
    EXPECT_EQ(text.substr(1, second - 1).rfind("#line ", 0), 0u) << text.substr(0, second);
    EXPECT_NE(text.substr(1, second - 1).find("// framework/glsl/CommonLibrary.glsl\n"), std::string::npos);
    const std::string banner = text.substr(second, text.find('\n', second) - second);
    EXPECT_EQ(banner.rfind("// ---- VeyFX common", 0), 0u) << banner;

    // With neither define set and no parameters: the library needs none of them.
    GlslProbe probe;
    ProbeSource source;
    source.parameters.clear();
    source.make3D = false;
    source.reveal = false;
    // Calling make3DPM and srcPM from main makes the build resolve them together with what they
    // call. The build result is the whole check here; no pixel is read.
    source.tail = "void main() { fragColor = make3DPM(srcPM(i_uv), i_uv, 0.5, 0.5, 0.5); }\n";
    ASSERT_TRUE(probe.Build(source));
}

// Ordinary built-in names in sanitised code reach the guarded versions.
TEST_F(CommonLibrary, GuardedBuiltinsAreDefinedForEveryInput) {
    GlslProbe probe;
    // GLSL leaves results undefined for the square root of a negative, the logarithm of zero, atan
    // of (0, 0), the power of a negative base, and smoothstep when its edges are equal or
    // reversed. The cases feed just these inputs, in scalar and vector forms, so an overload that
    // misses its guard shows up.
    ASSERT_TRUE(BuildCases(probe, R"GLSL(
vec4 probeCase(int c, vec4 q) {
    if (c == 0) return vec4(sqrt(q.x), sqrt(vec2(q.x, 4.0)), 0.0);
    if (c == 1) return vec4(log(q.x), log2(q.x), log(vec3(q.x)).y, log2(vec3(q.x)).z);
    if (c == 2) return vec4(atan(q.x, q.y), atan(q.y, q.x), atan(q.x, q.x), atan(q.z, -q.z));
    if (c == 3) return vec4(normalize(vec2(q.x)), normalize(vec3(q.x)).z, length(normalize(vec4(q.x))));
    if (c == 4) return vec4(normalize(vec3(q.x, q.y, q.z)), 0.0);
    if (c == 5) return vec4(smoothstep(q.x, q.x, q.x), smoothstep(q.x, q.x, q.y),
                            smoothstep(1.0, 0.0, q.z), smoothstep(0.0, 1.0, q.z));
    if (c == 6) return vec4(smoothstep(0.0, 1.0, vec2(q.x, q.y)), smoothstep(vec2(q.x, 1.0), vec2(q.x, 0.0), vec2(q.x, q.z)));
    if (c == 7) return vec4(pow(q.x, 2.0), pow(q.y, 3.0), pow(vec2(q.x, q.y), vec2(2.0)));
    if (c == 8) return vec4(pow(q.x, -1.0), 0.0, 0.0, 0.0);
    return vec4(-1.0);
}
)GLSL"));
    // The logarithms bottom out at an argument of 1e-30, which gives about -69.08 for log and
    // -99.66 for log2.
    const double log1e30 = std::log(1e-30);
    const double log2e30 = std::log2(1e-30);
    // The reversed smoothstep(1, 0, 0.25) has t = (0.25 - 1) / (0 - 1) = 0.75, and 0.75 * 0.75 *
    // (3 - 1.5) = 0.84375; with ordinary edges t = 0.25 gives 0.15625. Equal edges act as a step:
    // 0.5 gives 1 and 0.49 gives 0. The pair (1e-21, -1e-21) would be 3/4 pi by its angle, but
    // counts as zero. The power row allows 1e27 on 1e30, one part in a thousand.
    ExpectCases(probe, {
        {{-1.0f, 0, 0, 0}, {0.0, 0.0, 2.0, 0.0}, 0.0, "sqrt of a negative is 0"},
        {{0.0f, 0, 0, 1}, {log1e30, log2e30, log1e30, log2e30}, 1e-3, "logs of 0 are the logs of 1e-30"},
        {{0.0f, -1.0f, 1e-21f, 2}, {kPi, -kPi / 2, 0.0, 0.0}, 1e-6, "atan(0,-1) = pi; (0,0) and tiny pairs give 0"},
        {{0.0f, 0, 0, 3}, {0.0, 0.0, 1.0, 0.0}, 0.0, "zero vectors normalise to their fallbacks"},
        {{3.0f, 0.0f, 4.0f, 4}, {0.6, 0.0, 0.8, 0.0}, 1e-6, "ordinary normalisation"},
        {{0.5f, 0.49f, 0.25f, 5}, {1.0, 0.0, 0.84375, 0.15625}, 1e-6, "equal and reversed edges"},
        {{0.5f, 2.0f, 0.25f, 6}, {0.5, 1.0, 1.0, 0.84375}, 1e-6, "vector smoothsteps"},
        {{-2.0f, 2.0f, 0, 7}, {0.0, 8.0, 0.0, 4.0}, 1e-6, "negative bases are not mirrored"},
        {{0.0f, 0, 0, 8}, {1e30, 0.0, 0.0, 0.0}, 1e27, "negative power of zero is about 1e30, not inf"},
    });
}

TEST_F(CommonLibrary, HashesAndNoiseAgreeWithTheDoubleReference) {
    GlslProbe probe;
    ProbeSource source;
    // The tail calls hash21D, hash32D and vnoiseD, the double versions of the three library
    // functions named in the list. A double leaves the shader as two floats through probeSplit, so
    // a pixel carries two results and the five values need three passes: hash21 with vnoise, then
    // hash32 x with z, then hash32 y alone.
    source.tail = glsltest::DoubleCopy(framework::glsl::kCommonLibrary, {"hash21", "hash32", "vnoise"}) + R"GLSL(
void main() {
    dvec2 p = dvec2(probeIn().xy);
    if (probePass == 0) fragColor = vec4(probeSplit(hash21D(p)), probeSplit(vnoiseD(p)));
    else fragColor = vec4(probeSplit(hash32D(p).x), probeSplit(hash32D(p).z));
    if (probePass == 2) fragColor = vec4(probeSplit(hash32D(p).y), 0.0, 0.0);
}
)GLSL";
    ASSERT_TRUE(probe.Build(source)) << probe.FragmentText();

    // Tile-like identifiers, negatives, fractions and large values.
    std::vector<Input> inputs;
    // Twelve values crossed with themselves make 144 inputs. Each is a sum of powers of two that
    // float holds exactly, so the shader and the reference start from the same point.
    const float xs[] = {0.0f, 1.0f, -1.0f, 3.0f, 17.0f, 100.0f, -250.0f, 0.375f, 12.5f, 1234.75f, 4099.0f, -0.625f};
    for (float x : xs)
        for (float y : xs) inputs.push_back({x, y, 0.0f, 0.0f});
    std::vector<std::vector<Input>> passes;
    // The same inputs run once per pass, in rows of 16 pixels, and the results are kept side by
    // side so that one loop can compare all five values.
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(probe.SetInt("probePass", pass));
        passes.push_back(probe.Run(inputs, 16));
        ASSERT_EQ(passes.back().size(), inputs.size());
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const ref::V2 p{inputs[i][0], inputs[i][1]};
        const ref::V3 h3 = ref::Hash32(p);
        // Joins the two floats of a split double. The cast makes the addition run in double; a
        // float sum would drop the low part, and 1e-9 is finer than the float spacing near 1,
        // about 6e-8.
        const auto joined = [&](int pass, int k) { return double(passes[pass][i][k]) + passes[pass][i][k + 1]; };
        EXPECT_NEAR(joined(0, 0), ref::Hash21(p), 1e-9) << "hash21 " << p.x << ", " << p.y;
        EXPECT_NEAR(joined(0, 2), ref::VNoise(p), 1e-9) << "vnoise " << p.x << ", " << p.y;
        EXPECT_NEAR(joined(1, 0), h3.x, 1e-9) << "hash32.x " << p.x << ", " << p.y;
        EXPECT_NEAR(joined(2, 0), h3.y, 1e-9) << "hash32.y " << p.x << ", " << p.y;
        EXPECT_NEAR(joined(1, 2), h3.z, 1e-9) << "hash32.z " << p.x << ", " << p.y;
    }
}

// In float the hashes are chaotic in their last bits, but one input must give
// one answer on every pixel, so every pixel of a tile takes the same decisions.
TEST_F(CommonLibrary, HashesGiveOneAnswerPerInputOnEveryPixel) {
    GlslProbe probe;
    ProbeSource source;
    // Pass 0 returns hash21 and the three channels of hash32. Pass 1 returns the noise at p, the
    // hash of its lattice corner, and the noise at a point inside the cell.
    source.tail = R"GLSL(
void main() {
    vec2 p = probeIn().xy;
    fragColor = vec4(hash21(p), hash32(p));
    if (probePass == 1) fragColor = vec4(vnoise(p), hash21(floor(p)), vnoise(p + vec2(0.5, 0.25)), 0.0);
}
)GLSL";
    ASSERT_TRUE(probe.Build(source));

    // Each row of 32 pixels holds one input.
    const int width = 32;
    // All coordinates are whole numbers, so floor(p) is p and the second pass can compare the
    // noise at p directly with hash21 of the corner.
    const float rows[][2] = {{0.0f, 0.0f}, {5.0f, 9.0f},    {-3.0f, 40.0f}, {2011.0f, 7.0f},
                             {61.0f, 77.0f}, {123.0f, -45.0f}, {8.0f, 8.0f},   {999.0f, 1000.0f}};
    std::vector<Input> inputs;
    for (const auto& r : rows)
        for (int x = 0; x < width; ++x) inputs.push_back({r[0], r[1], 0.0f, 0.0f});
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(probe.SetInt("probePass", pass));
        const auto out = probe.Run(inputs, width);
        ASSERT_EQ(out.size(), inputs.size());
        for (size_t row = 0; row < std::size(rows); ++row) {
            // The first pixel of a row is the standard for the other 31, compared with exact
            // equality since the input is the same. Row 2, for example, starts at output 64.
            const Input& first = out[row * width];
            for (int x = 1; x < width; ++x)
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(out[row * width + x][k], first[k]) << "row " << row << " pixel " << x;
            // Pass 0 holds four hashes, each in the half-open range from 0 to 1. In pass 1 only
            // the off-lattice noise needs the range check, because the lattice value is compared
            // with a hash.
            if (pass == 0) {
                for (int k = 0; k < 4; ++k) {
                    EXPECT_GE(first[k], 0.0f);
                    EXPECT_LT(first[k], 1.0f);
                }
            } else {
                // On the lattice the noise is the corner's hash.
                EXPECT_EQ(first[0], first[1]) << "vnoise at lattice point, row " << row;
                EXPECT_GE(first[2], 0.0f);
                EXPECT_LT(first[2], 1.0f);
            }
        }
    }
}

TEST_F(CommonLibrary, Fbm2StaysInsideZeroToOne) {
    GlslProbe probe;
    ProbeSource source;
    source.tail = "void main() { fragColor = vec4(fbm2(probeIn().xy), 0.0, 0.0, 1.0); }\n";
    ASSERT_TRUE(probe.Build(source));
    std::vector<Input> inputs;
    // 64 by 48 samples at steps of 0.37 and 0.53, which do not divide 1, so the points drift
    // through different places in the noise cells. The term with x % 5 spreads neighbouring
    // columns over distant rows.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) inputs.push_back({x * 0.37f - 6.0f, y * 0.53f + 3.0f * (x % 5), 0.0f, 0.0f});
    const auto out = probe.Run(inputs, 64);
    ASSERT_EQ(out.size(), inputs.size());
    // Both extremes start at the wrong end of the range, so the first sample replaces them.
    double lo = 1.0, hi = 0.0;
    for (const Input& o : out) {
        EXPECT_GE(o[0], 0.0f);
        EXPECT_LT(o[0], 1.0f);
        lo = std::min(lo, double(o[0]));
        hi = std::max(hi, double(o[0]));
    }
    // A real noise: it spreads over a good part of the range.
    EXPECT_LT(lo, 0.35);
    EXPECT_GT(hi, 0.65);
}

TEST_F(CommonLibrary, CoordinateColourAndVelocityHelpers) {
    GlslProbe probe;
    ASSERT_TRUE(BuildCases(probe, R"GLSL(
vec4 probeCase(int c, vec4 q) {
    if (c == 0) return vec4(rot2(q.x) * vec2(1.0, 0.0), rot2(q.x) * vec2(0.0, 1.0));
    if (c == 1) return vec4(rot2(q.x) * q.yz, 0.0, 0.0);
    if (c == 2) return vec4(hex(int(q.x)), 0.0);
    if (c == 3) return vec4(ASPECT(), PX(), toP(q.xy));
    if (c == 4) return vec4(toUV(q.xy), luma(q.xyz), 0.0);
    if (c == 5) return vec4(bodyVel(q.xy), bodyVelP(q.xy));
    return vec4(-1.0);
}
)GLSL"));
    FloatTexture phys;
    // A uniform velocity field gives the same answer wherever it is read, so the lookup at (1.7,
    // -3.0) still has a known value.
    ASSERT_TRUE(phys.CreateUniform(4, 4, {0.1f, -0.2f, 0.0f, 0.0f}));
    probe.SetPhysField(phys);
    // The 160 by 90 size fixes the aspect at 1.7778 and the pixel size at 1/90, whatever size the
    // probe renders at.
    probe.OverrideResolution(160.0f, 90.0f);
    const double aspect = 160.0 / 90.0;
    const double a = 0.7;
    // In aspect space x is multiplied by the aspect, so 0.5 becomes 0.8889, and 0.8 goes back to
    // 0.45. The colour 0x293a87 splits into 0x29 = 41, 0x3a = 58 and 0x87 = 135; values up to
    // 0xffffff fit a float exactly, so none is lost on the way in. bodyVelP is the velocity in
    // aspect space times 1.6: -0.2 becomes -0.32.
    ExpectCases(probe, {
        {{float(kPi / 2), 0, 0, 0}, {0.0, 1.0, -1.0, 0.0}, 1e-6, "rot2(pi/2) turns x to y, y to -x"},
        {{0.7f, 2.0f, -1.0f, 1},
         {2.0 * std::cos(a) + std::sin(a), 2.0 * std::sin(a) - std::cos(a), 0.0, 0.0}, 1e-5, "rot2(0.7)"},
        {{float(0x293a87), 0, 0, 2}, {41 / 255.0, 58 / 255.0, 135 / 255.0, 0.0}, 1e-6, "hex 0x293a87"},
        {{0.0f, 0, 0, 2}, {0.0, 0.0, 0.0, 0.0}, 0.0, "hex black"},
        {{float(0xffffff), 0, 0, 2}, {1.0, 1.0, 1.0, 0.0}, 1e-6, "hex white"},
        {{0.5f, 0.25f, 0, 3}, {aspect, 1.0 / 90.0, 0.5 * aspect, 0.25}, 1e-6, "aspect space"},
        {{0.8f, 0.25f, 0, 4}, {0.8 / aspect, 0.25, 0.299 * 0.8 + 0.587 * 0.25, 0.0}, 1e-6, "back to uv, luma"},
        {{1.7f, -3.0f, 0, 5}, {0.1, -0.2, 0.16 * aspect, -0.32}, 1e-6, "velocity, also outside the image"},
    });
}

TEST_F(CommonLibrary, SafePMAndOver) {
    GlslProbe probe;
    ASSERT_TRUE(BuildCases(probe, R"GLSL(
vec4 probeCase(int c, vec4 q) {
    if (c == 0) return safePM(vec4(0.8, 0.2, 0.1, q.x));
    if (c == 1) return safePM(vec4(1.2, -0.1, 0.3, q.x));
    if (c == 2) return safePM(vec4(0.1, q.x, 0.1, 0.5));
    if (c == 3) return safePM(vec4(0.1, 0.1, 0.1, q.x));
    if (c == 4) return over(vec4(0.3, 0.2, 0.1, q.x), vec4(0.9, 0.8, 0.7, 1.0));
    if (c == 5) return over(vec4(q.x), vec4(0.4, 0.5, 0.6, 0.7));
    if (c == 6) return over(vec4(0.2, 0.1, 0.0, q.x), vec4(0.4, 0.4, 0.4, 1.0));
    return vec4(-1.0);
}
)GLSL"));
    // The non-finite values go in as probe inputs and meet the shader in one channel of an
    // otherwise ordinary colour.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad channel clears all four, since a colour with a single NaN or infinity must not reach
    // a blend. Finite colours are clamped to 0..1 and then limited by alpha: 0.8 at alpha 0.5
    // becomes 0.5. The half-transparent top adds half of what lies below: 0.2 + 0.5 * 0.4 = 0.4 in
    // red and 0.5 + 0.5 * 1 = 1 in alpha.
    ExpectCases(probe, {
        {{0.5f, 0, 0, 0}, {0.5, 0.2, 0.1, 0.5}, 1e-6, "rgb limited to alpha"},
        {{1.4f, 0, 0, 1}, {1.0, 0.0, 0.3, 1.0}, 1e-6, "clamped to 0..1"},
        {{nan, 0, 0, 2}, {0.0, 0.0, 0.0, 0.0}, 0.0, "NaN gives transparent black"},
        {{inf, 0, 0, 2}, {0.0, 0.0, 0.0, 0.0}, 0.0, "infinity gives transparent black"},
        {{-inf, 0, 0, 3}, {0.0, 0.0, 0.0, 0.0}, 0.0, "negative infinite alpha"},
        {{1.0f, 0, 0, 4}, {0.3, 0.2, 0.1, 1.0}, 1e-6, "opaque top"},
        {{0.0f, 0, 0, 5}, {0.4, 0.5, 0.6, 0.7}, 1e-6, "transparent top"},
        {{0.5f, 0, 0, 6}, {0.4, 0.3, 0.2, 1.0}, 1e-6, "half top"},
    });
}

// An 8x4 input texture whose lower-left 6x2 texels hold the image.
class InputAccess : public CommonLibrary {
protected:
    // Each channel grows with position, so a read from a wrong texel changes the result. Colour
    // stays below alpha throughout, which keeps the texels valid premultiplied values.
    static Input Texel(int x, int y) {
        // Plain division would give (0.8, 0.4, 0.2) here, so a black result shows that the
        // small-alpha cut-off was taken.
        if (x == 2 && y == 1) return {0.00004f, 0.00002f, 0.00001f, 0.00005f};  // nearly transparent
        return {0.05f * x, 0.1f * y, 0.02f * (x + y), 0.5f + 0.05f * x};
    }
    void SetUp() override {
        CommonLibrary::SetUp();
        std::vector<float> data;
        // Row 0 is written first and is the bottom row of the texture, which puts the image in the
        // lower-left corner.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                for (float v : Texel(x, y)) data.push_back(v);
        ASSERT_TRUE(input.Create(8, 4, data));
    }
    FloatTexture input;
};

TEST_F(InputAccess, SourceReadsAreClampedToTheImage) {
    GlslProbe probe;
    ASSERT_TRUE(BuildCases(probe, R"GLSL(
vec4 probeCase(int c, vec4 q) {
    if (c == 0) return srcPM(q.xy);
    if (c == 1) return vec4(srcRGB(q.xy), 0.0);
    if (c == 2) return field(q.xy);
    return vec4(-1.0);
}
)GLSL"));
    probe.SetInputTexture(input);
    // The same texture also serves as the mask field, so the two ways of reading it can be told
    // apart with one set of texels.
    probe.BindTexture("maskField", GlslProbe::kMaskUnit, input.Id());
    // The image takes 6 of 8 columns and 2 of 4 rows, hence 0.75 and 0.5.
    ASSERT_TRUE(probe.Set("maxUV", 0.75f, 0.5f));

    // Centres in image coordinates, where 0..1 spans only the 6 by 2 image. Column 2 is 2.5 / 6 =
    // 0.4167, and times maxUV 0.75 that is 0.3125 = 2.5 / 8, the centre of the same texel in the
    // texture.
    const auto centre = [](int x, int y) { return std::array<float, 2>{(x + 0.5f) / 6.0f, (y + 0.5f) / 2.0f}; };
    std::vector<Case> cases;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 6; ++x) {
            // This texel breaks the division rule used for the straight colours, so it gets a row
            // of its own below.
            if (x == 2 && y == 1) continue;
            const Input t = Texel(x, y);
            const auto uv = centre(x, y);
            cases.push_back({{uv[0], uv[1], 0, 0}, {t[0], t[1], t[2], t[3]}, 1e-6, "texel centre"});
            cases.push_back({{uv[0], uv[1], 0, 1}, {t[0] / t[3], t[1] / t[3], t[2] / t[3], 0.0}, 1e-5, "straight"});
        }
    }
    // (1.5, -0.2) reads as the image corner (1, 0), i.e. texture coordinate
    // (0.75, 0): halfway between texels 5 and 6 of the bottom row; never the
    // texture's own corner texel 7.
    Input mid;
    // Linear filtering weighs texels 5 and 6 equally at their shared border, so red is (0.25 +
    // 0.30) / 2 = 0.275 and alpha is 0.775.
    for (int k = 0; k < 4; ++k) mid[k] = 0.5f * (Texel(5, 0)[k] + Texel(6, 0)[k]);
    cases.push_back({{1.5f, -0.2f, 0, 0}, {mid[0], mid[1], mid[2], mid[3]}, 1e-5, "outside, clamped"});
    cases.push_back({{1.0f, 0.0f, 0, 0}, {mid[0], mid[1], mid[2], mid[3]}, 1e-5, "image corner"});
    const auto uv21 = centre(2, 1);
    cases.push_back({{uv21[0], uv21[1], 0, 1}, {0.0, 0.0, 0.0, 0.0}, 0.0, "alpha 0.00005 is black"});
    // The field covers its whole texture over uv 0..1, without maxUV.
    const Input t73 = Texel(7, 3);
    cases.push_back({{1.3f, 1.2f, 0, 2}, {t73[0], t73[1], t73[2], t73[3]}, 1e-6, "field clamped to its corner"});
    const Input t10 = Texel(1, 0);
    // Field coordinates divide by the full 8 by 4 texture, not by the 6 by 2 image as centre()
    // does.
    cases.push_back({{1.5f / 8, 0.5f / 4, 0, 2}, {t10[0], t10[1], t10[2], t10[3]}, 1e-6, "field texel"});
    ExpectCases(probe, cases);
}

// A mask field whose channels are linear in x (constant in y): bilinear reads
// at and between texel centres are exact, so the relief has a closed form.
class SlopedField : public CommonLibrary {
protected:
    static constexpr int kW = 32;
    static constexpr int kH = 4;
    static constexpr double kBase[4] = {0.3, 0.2, 0.1, 0.5};
    // The slopes differ per channel and alpha falls instead of rising, so a swapped channel or a
    // lost sign shows. All values stay between 0.1 and 0.8 across the texture.
    static constexpr double kSlope[4] = {0.5, 0.6, 0.7, -0.3};

    // The exact field value at u. It holds between the first and last texel centres, 0.5 / 32 and
    // 31.5 / 32; beyond them a clamped read stays level while this line goes on.
    static ref::V4 At(double u) {
        return {kBase[0] + kSlope[0] * u, kBase[1] + kSlope[1] * u, kBase[2] + kSlope[2] * u,
                kBase[3] + kSlope[3] * u};
    }
    static double CentreU(int i) { return (i + 0.5) / kW; }

    void SetUp() override {
        CommonLibrary::SetUp();
        std::vector<float> data;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const ref::V4 v = At(CentreU(x));
                for (double c : {v.x, v.y, v.z, v.w}) data.push_back(static_cast<float>(c));
            }
        }
        ASSERT_TRUE(field.Create(kW, kH, data));
    }

    // Call after the probe is built. fieldTexel must match the texture's size, because the
    // library's steps to neighbouring samples are compared with steps counted in texels of this
    // field.
    void Prepare(GlslProbe& probe) {
        probe.SetMaskField(field);
        ASSERT_TRUE(probe.Set("fieldTexel", 1.0f / kW, 1.0f / kH));
    }

    FloatTexture field;
};

TEST_F(SlopedField, FieldGradientIsTheSlopeInUvUnits) {
    GlslProbe probe;
    // Both terms are computed and the selector multiplies one of them by zero, so a single
    // expression returns two gradients per case.
    ASSERT_TRUE(BuildCases(probe, R"GLSL(
vec4 probeCase(int c, vec4 q) {
    return vec4(fieldGrad(q.xy, 0), fieldGrad(q.xy, 1)) * (c == 0 ? 1.0 : 0.0)
         + vec4(fieldGrad(q.xy, 2), fieldGrad(q.xy, 3)) * (c == 1 ? 1.0 : 0.0);
}
)GLSL"));
    Prepare(probe);
    std::vector<Case> cases;
    // These columns lie well inside the texture, where no neighbouring read is clamped. The row
    // coordinate 0.5 falls between two equal rows, so the vertical part of each gradient is 0.
    for (int i : {6, 13, 20}) {
        const float u = static_cast<float>(CentreU(i));
        cases.push_back({{u, 0.5f, 0, 0}, {kSlope[0], 0.0, kSlope[1], 0.0}, 2e-4, "r, g"});
        cases.push_back({{u, 0.5f, 0, 1}, {kSlope[2], 0.0, kSlope[3], 0.0}, 2e-4, "b, a"});
    }
    ExpectCases(probe, cases);
}

TEST_F(SlopedField, Vol3DMatchesTheReference) {
    GlslProbe probe;
    ASSERT_TRUE(BuildCases(probe, R"GLSL(
vec4 probeCase(int c, vec4 q) {
    return vec4(vol3D(vec3(0.8, 0.4, 0.2), q.xy, q.z), 0.0);
}
)GLSL"));
    Prepare(probe);
    std::vector<Case> cases;
    const ref::V3 col{0.8, 0.4, 0.2};
    for (int i : {4, 10, 16, 24}) {
        for (double amt : {0.0, 0.3, 1.0}) {
            // The neighbours sit two texels away, 2 / 32 = 0.0625, and land on texel centres:
            // column 4 reads columns 2 and 6.
            const double u = CentreU(i), d = 2.0 / kW;
            // The samples are the centre, right, left and the two vertical neighbours; the last
            // two equal the centre because the field is constant in y.
            ref::FieldSamples s{At(u), At(u + d), At(u - d), At(u), At(u)};
            const ref::V3 e = ref::Vol3D(col, s, amt);
            cases.push_back({{static_cast<float>(u), 0.5f, static_cast<float>(amt), 0}, {e.x, e.y, e.z, 0.0}, 2e-5,
                             "vol3D on a slope"});
        }
    }
    ExpectCases(probe, cases);
    // The relief does something here, so the comparison is not vacuous.
    const ref::V4 f = At(CentreU(16));
    const ref::V3 lit = ref::Vol3D(col, {f, At(CentreU(18)), At(CentreU(14)), f, f}, 1.0);
    // 0.02 is a thousand times the tolerance used above, so a shader that returned the colour
    // unrelit could not pass.
    EXPECT_GT(std::fabs(lit.x - col.x) + std::fabs(lit.y - col.y), 0.02);
}

TEST_F(SlopedField, StudioReliefMatchesTheReferenceWithoutItsRim) {
    GlslProbe probe;
    // The fourth argument, the rim amount, is held at 0 because the reference leaves the rim out.
    // The relief comes from the table and the shadow strength is fixed at 0.6.
    ASSERT_TRUE(BuildCases(probe, R"GLSL(
vec4 probeCase(int c, vec4 q) {
    vec4 fx = c == 0 ? vec4(0.3, 0.2, 0.1, 0.5) : c == 1 ? vec4(0.05, 0.6, 0.9, 1.0) : vec4(0.0);
    return make3DPM(fx, q.xy, q.z, 0.0, 0.6);
}
)GLSL"));
    Prepare(probe);
    FloatTexture phys;
    ASSERT_TRUE(phys.CreateUniform(4, 4, {0.3f, -0.1f, 0.0f, 0.0f}));
    probe.SetPhysField(phys);
    // Repeats the three effects written in the shader, in the same order; a change to one list
    // must be made in the other, or the reference lights a different colour.
    const ref::V4 fx[3] = {{0.3, 0.2, 0.1, 0.5}, {0.05, 0.6, 0.9, 1.0}, {0.0, 0.0, 0.0, 0.0}};
    std::vector<Case> cases;
    for (int i : {4, 11, 17, 26}) {
        for (double relief : {0.4, 1.0}) {
            for (int c = 0; c < 3; ++c) {
                const double u = CentreU(i), d = 2.0 / kW;
                const ref::FieldSamples s{At(u), At(u + d), At(u - d), At(u), At(u)};
                // The two extra samples are the field's b channel slightly to the left, at 0.02
                // and 0.004, which feed the soft and the contact shadow.
                const ref::V4 e = ref::Make3DPMWithoutRim(fx[c], s, {0.3, -0.1}, relief, At(u - 0.02).z,
                                                          At(u - 0.004).z, 0.6);
                cases.push_back({{static_cast<float>(u), 0.5f, static_cast<float>(relief), static_cast<float>(c)},
                                 {e.x, e.y, e.z, e.w}, 5e-4, "make3DPM on a slope"});
            }
        }
    }
    ExpectCases(probe, cases);
}

TEST_F(SlopedField, Vol3DPMKeepsAlphaAndLeavesFlatFieldsAlone) {
    GlslProbe probe;
    ASSERT_TRUE(BuildCases(probe, R"GLSL(
vec4 probeCase(int c, vec4 q) {
    vec4 pm = c == 0 ? vec4(0.3, 0.2, 0.1, 0.5)
            : c == 1 ? vec4(0.0)
            : c == 2 ? vec4(0.00003, 0.00002, 0.00001, 0.00005)
            : vec4(0.6, 0.1, 0.35, 0.7);
    return vol3DPM(pm, q.xy, q.z);
}
)GLSL"));
    Prepare(probe);
    std::vector<Case> cases;
    const float u = static_cast<float>(CentreU(12));
    // Amount 0: unchanged (tiny alpha loses its colour, as any straight conversion does).
    cases.push_back({{u, 0.5f, 0.0f, 0}, {0.3, 0.2, 0.1, 0.5}, 1e-6, "amt 0"});
    cases.push_back({{u, 0.5f, 0.0f, 2}, {0.0, 0.0, 0.0, 0.00005}, 1e-9, "amt 0, tiny alpha"});
    cases.push_back({{u, 0.5f, 0.9f, 1}, {0.0, 0.0, 0.0, 0.0}, 0.0, "transparent stays transparent"});
    ExpectCases(probe, cases);

    // Alpha never changes, even where the relief relights.
    std::vector<Input> inputs;
    // Columns 3 to 28 at full amount, with the case that has alpha 0.7. The check after the run is
    // exact, so alpha has to come through without rounding.
    for (int i = 3; i < 29; ++i) inputs.push_back({static_cast<float>(CentreU(i)), 0.5f, 1.0f, 3.0f});
    const auto out = probe.Run(inputs);
    ASSERT_EQ(out.size(), inputs.size());
    for (const Input& o : out) EXPECT_EQ(o[3], 0.7f);

    // A constant full-frame field and an empty one leave the colour as it was.
    for (const std::array<float, 4> flat : {std::array<float, 4>{1.0f, 1.0f, 1.0f, 0.4f},
                                            std::array<float, 4>{0.0f, 0.0f, 0.9f, 0.3f}}) {
        FloatTexture constant;
        ASSERT_TRUE(constant.CreateUniform(8, 8, flat));
        // Replaces the sloped field for the runs below. fieldTexel keeps the old size, which does
        // not matter while all texels are equal.
        probe.SetMaskField(constant);
        std::vector<Case> same;
        for (float amt : {0.2f, 0.6f, 1.0f})
            same.push_back({{0.4f, 0.6f, amt, 3}, {0.6, 0.1, 0.35, 0.7}, 2e-6, "flat field"});
        ExpectCases(probe, same);
    }
}

TEST_F(SlopedField, StudioReliefWithZeroAmountsReturnsTheEffect) {
    GlslProbe probe;
    // Cases 0 to 2 use the third input for all three amounts at once. Case 3 sets the shadow alone
    // over a transparent effect, and case 4 calls the rim directly with that input as its width.
    ASSERT_TRUE(BuildCases(probe, R"GLSL(
vec4 probeCase(int c, vec4 q) {
    vec4 fx = c == 0 ? vec4(0.3, 0.2, 0.1, 0.5)
            : c == 1 ? vec4(0.9, 0.9, 0.2, 1.0)
            : vec4(0.0, 0.0, 0.0, 0.0);
    if (c == 3) return make3DPM(fx, q.xy, 0.0, 0.0, q.z);
    if (c == 4) return rimTube3(q.xy, q.z, vec3(0.2), vec3(0.8), vec3(1.0), 0.9, 0.35, 0.0);
    return make3DPM(fx, q.xy, q.z, q.z, q.z);
}
)GLSL"));
    Prepare(probe);
    FloatTexture phys, picture;
    ASSERT_TRUE(phys.CreateUniform(4, 4, {0.3f, -0.1f, 0.0f, 0.0f}));
    ASSERT_TRUE(picture.CreateUniform(4, 4, {0.2f, 0.3f, 0.4f, 1.0f}));
    probe.SetPhysField(phys);
    probe.SetInputTexture(picture);

    std::vector<Case> cases;
    for (int i : {5, 14, 22}) {
        const float u = static_cast<float>(CentreU(i));
        cases.push_back({{u, 0.5f, 0.0f, 0}, {0.3, 0.2, 0.1, 0.5}, 2e-6, "zero amounts, half alpha"});
        cases.push_back({{u, 0.5f, 0.0f, 1}, {0.9, 0.9, 0.2, 1.0}, 2e-6, "zero amounts, opaque"});
        cases.push_back({{u, 0.5f, 0.0f, 4}, {0.0, 0.0, 0.0, 0.0}, 0.0, "rim of width 0"});
    }
    ExpectCases(probe, cases);

    // A transparent pixel near the body shows only the black shadow: a soft
    // one from up and to the left plus a tight contact one, at most 0.9.
    std::vector<Input> inputs;
    for (float shadow : {0.5f, 1.0f})
        for (int i = 2; i < 30; ++i) inputs.push_back({static_cast<float>(CentreU(i)), 0.3f, shadow, 3.0f});
    auto out = probe.Run(inputs);
    ASSERT_EQ(out.size(), inputs.size());
    float darkest = 0.0f;
    for (size_t k = 0; k < out.size(); ++k) {
        const double u = inputs[k][0];
        // The weights add up to 0.9, reached once both smoothsteps saturate, which on this field
        // happens for u above about 0.72. The max models reads clamped at the first texel centre,
        // 0.0156; column 2 reads at 0.058, so the columns used here stay clear of it.
        const double sh = 0.55 * ref::Smoothstep(0.05, 0.55, At(std::max(u - 0.02, 0.5 / kW)).z) +
                          0.35 * ref::Smoothstep(0.3, 0.6, At(std::max(u - 0.004, 0.5 / kW)).z);
        const Input& o = out[k];
        EXPECT_EQ(o[0], 0.0f);
        EXPECT_EQ(o[1], 0.0f);
        EXPECT_EQ(o[2], 0.0f);
        EXPECT_NEAR(o[3], std::min(sh * inputs[k][2], 0.9), 5e-4) << "u " << u;
        EXPECT_LE(o[3], 0.9f);
        darkest = std::max(darkest, o[3]);
    }
    // Exact equality works because the right-hand columns at strength 1 reach the full value; at
    // strength 0.5 the darkest would be 0.45.
    EXPECT_EQ(darkest, 0.9f) << "the strongest shadow is capped";

    // Away from any subject a transparent pixel stays transparent at full strength.
    FloatTexture empty;
    ASSERT_TRUE(empty.CreateUniform(8, 8, {0.0f, 0.0f, 0.0f, 0.0f}));
    probe.SetMaskField(empty);
    ExpectCases(probe, {{{0.5f, 0.5f, 1.0f, 2}, {0.0, 0.0, 0.0, 0.0}, 0.0, "no subject"}});

    // On the tube's centre level (b = 0.5 + 0.2 * 0.35) without lumps the coverage is 1.
    FloatTexture level;
    ASSERT_TRUE(level.CreateUniform(8, 8, {1.0f, 1.0f, 0.57f, 0.5f}));
    probe.SetMaskField(level);
    // Width 0.7 with the last argument of rimTube3, the lumps, at 0. Only alpha is compared, as it
    // carries the coverage.
    out = probe.Run({{0.5f, 0.5f, 0.7f, 4.0f}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0][3], 1.0f, 1e-6);
}

}  // namespace
