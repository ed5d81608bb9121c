// The debris composite: what reaches the host framebuffer, layering by depth,
// the glow layers, valid premultiplied output, the GL state handed back, and
// the lifetime of the system's GL objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

#include "debris/DebrisShaders.h"
#include "gl/HostState.h"
#include "gl/SharedTargets.h"
#include "host/GLContract.h"
#include "host/Png.h"
#include "tests/gl/DebrisRig.h"

namespace debristest {
namespace {

using Bytes = std::vector<uint8_t>;

// Renders the debris system into a small host framebuffer, reads the bytes back and compares them
// with the effect image or with plain rules about colour and alpha. A typical test sets the
// effect, writes pieces and an atlas, runs a frame and reads the host; a helper here places one
// piece at the centre for the layering and glow tests. Further tests follow the GL objects through
// set-up, sharing and release, or check the host state around a render. All of them work on the
// rig's shared frame settings and system, so changes to these carry over to later frames in the
// same test.
class DebrisDraw : public DebrisRig {
protected:
    // Points into the caller's buffer, so the result lasts only as long as that vector does. Row 0
    // is the bottom row. In a picture 10 pixels wide, (2, 1) starts at byte (10 + 2) * 4 = 48;
    // pass the width for a target that is not kW wide.
    static const uint8_t* Pixel(const Bytes& rgba, int x, int y, int width = kW) {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
    // One piece alone at the frame centre, at rest, large enough to cover a
    // few pixels, over an atlas of one opaque colour (green unless given).
    void CentrePiece(int material, float depth, Texel atlas = {0.0f, 1.0f, 0.0f, 1.0f}) {
        frame.materialOption = OptionFor(material);
        // With amount 0 no new pieces join in, so what appears over the effect comes from the one
        // written here.
        frame.amount = 0.0f;
        Piece p = RestingPiece(0.5f, 0.5f, 0.15f);
        // The depth must be set before the piece is written to the state. Negative values are
        // nearer than the body.
        p.s3[0] = depth;
        WriteSingle(p);
        SetAtlas([atlas](float, float) { return atlas; });
    }
    static constexpr int kCx = kW / 2;
    static constexpr int kCy = kH / 2;
};

TEST_F(DebrisDraw, WithEveryPieceDeadTheOutputIsTheEffectClampedToAlpha) {
    // Arbitrary bytes, including colour above alpha that the composite must clamp.
    Bytes fx(static_cast<size_t>(kW) * kH * 4);
    // A small generator with a fixed start gives the same bytes on each run; the unsigned
    // arithmetic wraps by definition. The top byte is taken because the low bits of such a
    // generator repeat after short periods.
    uint32_t h = 12345u;
    for (uint8_t& b : fx) {
        h = h * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(h >> 24);
    }
    SetEffectBytes(fx);
    frame.amount = 0.0f;
    // The second frame must give the same picture as the first, so nothing may build up between
    // frames.
    for (int f = 0; f < 2; ++f) {
        RunFrame();
        const Bytes out = ReadHost();
        int clamped = 0;
        for (size_t p = 0; p < out.size(); p += 4) {
            const uint8_t a = fx[p + 3];
            for (int c = 0; c < 3; ++c) {
                // A texel (200, 50, 90) with alpha 100 must come out as (100, 50, 90): the clamp
                // works per channel and leaves alpha alone.
                ASSERT_EQ(out[p + c], std::min(fx[p + c], a)) << "texel " << p / 4 << " channel " << c;
                clamped += fx[p + c] > a ? 1 : 0;
            }
            ASSERT_EQ(out[p + 3], a) << "texel " << p / 4;
        }
        // Makes sure the clamp had real work to do, since bytes that already kept to alpha would
        // pass without it.
        EXPECT_GT(clamped, 100);
    }
}

TEST_F(DebrisDraw, HandsBackTheHostStateAndDrawsOnlyInsideTheHostViewport) {
    // A larger host framebuffer with the picture in an offset viewport.
    gl::FFGLFBO big;
    // With the viewport at (12, 5), the extra 20 by 12 pixels leave a border on all four sides: 12
    // left, 8 right, 5 below and 7 above.
    ASSERT_TRUE(big.Create(kW + 20, kH + 12, GL_RGBA8));
    SetEffect([](float, float) { return Texel{0.2f, 0.4f, 0.6f, 1.0f}; });
    frame.amount = 0.0f;
    frame.hostViewport[0] = 12;
    frame.hostViewport[1] = 5;

    glBindFramebuffer(GL_FRAMEBUFFER, big.GetGLID());
    glViewport(0, 0, kW + 20, kH + 12);
    // Magenta differs from the effect in each colour channel, so a stray draw or clear in the
    // border shows.
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Must agree with the offset put in frame.hostViewport above, because the render is told the
    // viewport through the frame.
    glViewport(12, 5, kW, kH);
    // A host with its own uniform buffers, pixel packing and blending on
    // each draw buffer, which the material's block and the layers use; the
    // call hands them back.
    GLuint hostBuffers[2] = {0, 0};
    glGenBuffers(2, hostBuffers);
    for (GLuint b : hostBuffers) {
        glBindBuffer(GL_UNIFORM_BUFFER, b);
        glBufferData(GL_UNIFORM_BUFFER, 1024, nullptr, GL_STATIC_DRAW);
    }
    // Binding a range sets the general uniform buffer binding as well as index 0, so the second
    // buffer is bound afterwards to make the two differ. The offset of 256 meets the largest
    // alignment GL allows a driver to demand.
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, hostBuffers[0], 256, 512);
    glBindBuffer(GL_UNIFORM_BUFFER, hostBuffers[1]);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ROW_LENGTH, 7);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 2);
    glClampColor(GL_CLAMP_READ_COLOR, GL_TRUE);
    for (GLuint i = 0; i < 4; ++i) {
        glBlendFuncSeparatei(i, GL_SRC_ALPHA, GL_ONE, GL_DST_COLOR, GL_ZERO);
        glBlendEquationSeparatei(i, GL_FUNC_SUBTRACT, GL_MIN);
    }
    // Only draw buffer 3 gets a mask with a channel off. Buffer 0 keeps writing all channels, and
    // a restore that treated the masks as one would show in the comparison.
    glColorMaski(3, GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
    // Clears earlier errors, so that those found after the render belong to it.
    host::DrainGLErrors();
    const host::GLStateSnapshot before = host::GLStateSnapshot::Capture();
    {
        // The block ends the life of the state object before the second snapshot, so what its
        // destructor puts back is part of the comparison.
        gl::HostState call;
        system.Render(frame, quad);
    }
    const host::GLStateSnapshot after = host::GLStateSnapshot::Capture();
    EXPECT_TRUE(host::DrainGLErrors().empty());
    for (const std::string& d : host::DescribeDifferences(before, after)) ADD_FAILURE() << d;
    // From here the test restores GL's defaults itself. The pack settings have to be reset before
    // the read-back below, since a row length of 7 and two skipped pixels would scramble the
    // copied picture, and the buffers are unbound before they are deleted.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClampColor(GL_CLAMP_READ_COLOR, GL_FIXED_ONLY);
    glBlendFunc(GL_ONE, GL_ZERO);
    glBlendEquation(GL_FUNC_ADD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glDeleteBuffers(2, hostBuffers);

    Bytes out((kW + 20) * (kH + 12) * 4);
    glGetTextureImage(big.GetTextureID(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()), out.data());
    for (int y = 0; y < kH + 12; ++y)
        for (int x = 0; x < kW + 20; ++x) {
            // The bounds include the lower edge and exclude the upper one, so the first border
            // pixel on each side is checked as border.
            const bool inside = x >= 12 && x < 12 + kW && y >= 5 && y < 5 + kH;
            const uint8_t* p = Pixel(out, x, y, kW + 20);
            // 0.2, 0.4 and 0.6 times 255 are exactly 51, 102 and 153, so the bytes can be compared
            // without a tolerance.
            const uint8_t expect[4] = {inside ? uint8_t(51) : uint8_t(255), inside ? uint8_t(102) : uint8_t(0),
                                       inside ? uint8_t(153) : uint8_t(255), 255};
            ASSERT_TRUE(std::equal(p, p + 4, expect)) << x << ", " << y;
        }
    big.Release();
}

// One arrangement of a single piece and the body. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores and must be unique.
struct LayerCase {
    const char* name;
    float depth;
    bool opaqueEffect;
    bool visible;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct;
// failures then show the case name instead of raw bytes.
void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

class DebrisLayers : public DebrisDraw, public ::testing::WithParamInterface<LayerCase> {};

TEST_P(DebrisLayers, NearPiecesCoverTheBodyOthersHideBehindIt) {
    const LayerCase& c = GetParam();
    // Red and alpha share this value, so the case without a body is fully transparent, not red
    // with no alpha.
    const float a = c.opaqueEffect ? 1.0f : 0.0f;
    SetEffect([a](float, float) { return Texel{a, 0.0f, 0.0f, a}; });  // red body or nothing
    CentrePiece(kFragment, c.depth);
    RunFrame();
    const Bytes out = ReadHost();
    const Bytes fx = ReadEffect();
    // A piece that had died would also leave the effect unchanged, and the hidden cases would pass
    // for the wrong reason.
    ASSERT_GT(Current()[0].life(), 0.0f);
    if (c.visible) {
        const uint8_t* p = Pixel(out, kCx, kCy);
        EXPECT_GT(p[1], 120) << "the green piece shows";
        EXPECT_LT(p[0], 40) << "and covers the red body";
        EXPECT_GT(p[3], 200);
    } else {
        EXPECT_EQ(out, fx) << "the opaque body hides the piece completely";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebrisLayers,
    ::testing::Values(LayerCase{"near", -0.5f, true, true}, LayerCase{"just_in_front", -0.06f, true, true},
                      LayerCase{"at_threshold", -0.05f, true, false}, LayerCase{"in_plane", 0.0f, true, false},
                      LayerCase{"far", 0.5f, true, false}, LayerCase{"in_plane_over_nothing", 0.0f, false, true},
                      LayerCase{"far_over_nothing", 0.5f, false, true}),
    [](const ::testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.name); });

TEST_F(DebrisDraw, LightGoesIntoTheGlowLayersOnly) {
    // Over nothing: only glow, so every pixel's alpha is its largest channel.
    // A black tile makes the glint grey (0.62 per channel at full coverage):
    // any share of it in a piece layer would lift alpha above the channels.
    const Texel black{0.0f, 0.0f, 0.0f, 1.0f};
    SetEffect([](float, float) { return Texel{0, 0, 0, 0}; });
    CentrePiece(kLight, 0.0f, black);
    RunFrame();
    Bytes out = ReadHost();
    int lit = 0;
    // Glow over nothing carries just enough alpha to stay valid premultiplied colour, which is the
    // largest of its channels. The test is exact on each pixel.
    for (size_t p = 0; p < out.size(); p += 4) {
        const uint8_t m = std::max({out[p], out[p + 1], out[p + 2]});
        ASSERT_EQ(out[p + 3], m) << "pixel " << p / 4;
        lit += m > 0 ? 1 : 0;
    }
    EXPECT_GT(lit, 20);
    EXPECT_GT(Pixel(out, kCx, kCy)[3], 40) << "a bright core";

    // Behind an opaque body the glint vanishes without a trace (no piece layer).
    SetEffect([](float, float) { return Texel{0.5f, 0.25f, 0.0f, 1.0f}; });
    CentrePiece(kLight, 0.0f, black);
    // The piece was written afresh before this frame, because the earlier one had already moved
    // the simulation on. Equality with the effect has to hold for the whole picture.
    RunFrame();
    EXPECT_EQ(ReadHost(), ReadEffect());

    // In front of it, it adds light.
    CentrePiece(kLight, -0.5f, black);
    RunFrame();
    out = ReadHost();
    const uint8_t* p = Pixel(out, kCx, kCy);
    EXPECT_GT(p[2], 30) << "grey light over a body without blue";
    // The body's green of 0.25 is byte 64, so the light must add more than 20 to it.
    EXPECT_GT(p[1], 64 + 20);
    EXPECT_EQ(p[3], 255);
}

TEST_F(DebrisDraw, SolidPieceInPlaneCastsAContactShadowNearTheFloor) {
    SetEffect([](float, float) { return Texel{0, 0, 0, 0}; });
    frame.materialOption = OptionFor(kSolid);
    frame.amount = 0.0f;
    // Just above the floor line, well inside the bottom 8 %.
    WriteSingle(RestingPiece(0.5f, 0.04f, 0.05f));
    SetAtlas([](float, float) { return Texel{0.0f, 1.0f, 0.0f, 1.0f}; });
    RunFrame();
    const Bytes out = ReadHost();
    // Bottom row beside the piece: black with some alpha (the shadow); top row untouched.
    bool shadow = false;
    for (int x = 0; x < kW; ++x) {
        const uint8_t* p = Pixel(out, x, 0);
        // The piece is bright green, so a pixel that is pure black with some alpha can only be its
        // shadow.
        if (p[3] > 5 && p[0] == 0 && p[1] == 0 && p[2] == 0) shadow = true;
        const uint8_t* t = Pixel(out, x, kH - 1);
        EXPECT_EQ(t[3], 0);
    }
    EXPECT_TRUE(shadow);

    // A dead piece at the same place casts nothing.
    Piece dead = RestingPiece(0.5f, 0.04f, 0.05f);
    // The first value of s1 is the piece's life, and 0 means dead.
    dead.s1[0] = 0.0f;
    WriteSingle(dead);
    RunFrame();
    // With no body and no live piece all bytes stay zero, which rules out a shadow drawn for a
    // dead slot.
    for (uint8_t b : ReadHost()) ASSERT_EQ(b, 0);
}

TEST_F(DebrisDraw, OutputIsValidPremultipliedForEveryMaterial) {
    Body body;
    SetBody(body);
    SetPhys([](float, float) { return Texel{0.35f, 0.1f, 0, 0}; });
    frame.inertia = 1.5f;
    for (int mat = 0; mat < debris::kDebrisMaterialCount; ++mat) {
        SCOPED_TRACE("material " + std::to_string(mat));
        system.Clean();
        // Starting over for each material clears out the pieces of the one before. The effect is
        // written after this, because Clean lets go of the effect target.
        ASSERT_TRUE(system.Init(kW, kH));
        // A colourful body, some of it deliberately over-bright (rgb above alpha).
        SetEffect([body](float u, float v) {
            if (body.Distance(u, v) > body.radius + 0.08f) return Texel{0, 0, 0, 0};
            // Cuts the picture into 16 vertical bands. The even ones have red 1.0 and green 0.9
            // over alpha 0.8, so the clamp is at work beneath the pieces.
            const bool stripe = static_cast<int>(u * 16) % 2 == 0;
            return stripe ? Texel{1.0f, 0.9f, 0.1f, 0.8f} : Texel{0.1f, 0.3f, 0.9f, 1.0f};
        });
        frame.materialOption = OptionFor(mat);
        // Read before the frames run, so it serves as the picture without debris in the count
        // below.
        const Bytes fx = ReadEffect();
        int changed = 0;
        for (int f = 0; f < 4; ++f) {
            RunFrame();
            const Bytes out = ReadHost();
            for (size_t p = 0; p < out.size(); p += 4) {
                ASSERT_LE(std::max({out[p], out[p + 1], out[p + 2]}), out[p + 3]) << "pixel " << p / 4;
                const uint8_t a = fx[p + 3];
                // Compares with the clamped effect, not the raw one; otherwise the over-bright
                // bands would count as changes even with no piece drawn.
                if (out[p + 3] != a || out[p] != std::min(fx[p], a) || out[p + 1] != std::min(fx[p + 1], a) ||
                    out[p + 2] != std::min(fx[p + 2], a))
                    ++changed;
            }
        }
        EXPECT_GT(changed, 0) << "pieces must show up";
    }
}

TEST_F(DebrisDraw, AViewportWhoseLayersCannotBeMadeRunsNoDebris) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    debris::DebrisSystem other;
    // One texel more than the largest texture makes the layers impossible while the effect size
    // stays ordinary. The failed call must leave no layers held and no GL error behind.
    EXPECT_FALSE(other.Init(kW, kH, largest + 1, kH)) << "the frame then draws without debris";
    EXPECT_FALSE(other.Ready());
    EXPECT_FALSE(other.Layers().Holds());
    EXPECT_TRUE(host::DrainGLErrors().empty());
    // A size that cannot be had is no lasting failure: the same object sets up at the next
    // workable size without a Clean, unlike after a failed compile.
    EXPECT_TRUE(other.Init(kW, kH, kW, kH));
    EXPECT_TRUE(other.Ready());
    other.Clean();
}

TEST_F(DebrisDraw, InstancesAtOneSizeShareTheirLayers) {
    debris::DebrisSystem other;
    ASSERT_TRUE(other.Init(kW, kH));
    RunFrame();
    glBindFramebuffer(GL_FRAMEBUFFER, hostTarget.GetGLID());
    // Rendered with the same frame, so it asks for layers of the same viewport size and gets the
    // entry the first system already holds.
    other.Render(frame, quad);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ASSERT_TRUE(system.Layers().Holds());
    EXPECT_EQ(system.Layers().entry, other.Layers().entry);
    EXPECT_EQ(system.Layers().entry->refCount, 2);
    // Another viewport size takes layers of its own; the shared ones stay with their last user.
    frame.hostViewport[2] = kW / 2;
    glBindFramebuffer(GL_FRAMEBUFFER, hostTarget.GetGLID());
    // The narrower viewport makes this system give up its share and take another entry, which
    // drops the old count from 2 to 1.
    other.Render(frame, quad);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_NE(system.Layers().entry, other.Layers().entry);
    EXPECT_EQ(system.Layers().entry->refCount, 1);
    EXPECT_EQ(other.Layers().Width(), kW / 2);
    other.Clean();
}

TEST_F(DebrisDraw, CleanReleasesEverythingAndKeepsTheClock) {
    RunFrame();
    RunFrame();
    std::vector<GLuint> textures, framebuffers;
    // The names have to be collected before Clean, as the accessors no longer lead to these
    // objects afterwards.
    for (int set = 0; set < 2; ++set) {
        for (int s = 0; s < debris::kStateStages; ++s) {
            textures.push_back(system.StateTexture(set, s));
            framebuffers.push_back(system.StateTarget(set, s).GetGLID());
        }
        textures.push_back(system.AtlasTexture(set));
        framebuffers.push_back(system.AtlasTarget(set).GetGLID());
    }
    textures.push_back(system.EffectTarget().Texture());
    framebuffers.push_back(system.EffectTarget().Framebuffer());
    for (int l = 0; l < debris::kLayerCount; ++l) textures.push_back(system.Layers().Texture(l));
    framebuffers.push_back(system.Layers().Framebuffer());
    const GLuint programs[] = {system.SimulationProgram(), system.AtlasProgram(),  system.PieceProgram(),
                               system.ShadowProgram(),     system.CombineProgram(), system.LastPieceProgram()};
    const GLuint material = system.MaterialBuffer();
    ASSERT_TRUE(glIsBuffer(material));
    const size_t sharedBefore = gl::SharedTargetCount();
    // A name GL does not know also answers false, so the objects must be seen alive first for the
    // later checks to mean anything.
    for (GLuint t : textures) ASSERT_TRUE(glIsTexture(t));
    for (GLuint f : framebuffers) ASSERT_TRUE(glIsFramebuffer(f));
    for (GLuint p : programs) ASSERT_TRUE(glIsProgram(p));
    const float clock = system.Clock();
    const uint32_t counter = system.Counter();
    const int set = system.CurrentSet();

    system.Clean();
    for (GLuint t : textures) EXPECT_FALSE(glIsTexture(t)) << t;
    for (GLuint f : framebuffers) EXPECT_FALSE(glIsFramebuffer(f)) << f;
    // A program deleted while still in use counts as a program until it is replaced, so this also
    // shows that none of them was left current.
    for (GLuint p : programs) EXPECT_FALSE(glIsProgram(p)) << p;
    EXPECT_FALSE(glIsBuffer(material));
    EXPECT_FALSE(system.EffectTarget().Holds());
    EXPECT_FALSE(system.Layers().Holds());
    EXPECT_EQ(gl::SharedTargetCount(), sharedBefore - 2);  // the effect target and the layers
    EXPECT_EQ(system.EffectWidth(), 0);
    EXPECT_EQ(system.EffectHeight(), 0);
    EXPECT_FALSE(system.Ready());
    // Clock, counter and current set are compared exactly: a release on the way to a new set-up
    // must not restart them.
    EXPECT_EQ(system.Clock(), clock);
    EXPECT_EQ(system.Counter(), counter);
    EXPECT_EQ(system.CurrentSet(), set);
    system.Clean();  // a second Clean finds nothing to release

    // The next set-up starts over with every piece dead.
    ASSERT_TRUE(system.Init(kW, kH));
    for (int s = 0; s < 2; ++s)
        for (const Piece& p : ReadPieces(s)) ASSERT_EQ(p.life(), 0.0f);
}

TEST_F(DebrisDraw, InitRejectsEmptySizesAndFollowsTheRenderSize) {
    EXPECT_FALSE(system.Init(0, 36));
    EXPECT_FALSE(system.Init(64, -1));
    ASSERT_TRUE(system.Init(40, 30));
    EXPECT_EQ(system.EffectTarget().Width(), 40);
    EXPECT_EQ(system.EffectTarget().Height(), 30);
    EXPECT_EQ(system.EffectWidth(), 40);
    // The state and atlas keep their fixed sizes whatever the frame size.
    EXPECT_EQ(system.StateTarget(1, 3).GetWidth(), debris::kPieceCount);
    EXPECT_EQ(system.StateTarget(1, 3).GetHeight(), 1);
    EXPECT_EQ(system.StateTarget(1, 3).GetInternalFormat(), static_cast<GLenum>(GL_RGBA32F));
    EXPECT_EQ(system.AtlasTarget(0).GetWidth(), debris::kAtlasWidth);
    EXPECT_EQ(system.AtlasTarget(0).GetHeight(), debris::kAtlasHeight);
    EXPECT_EQ(system.AtlasTarget(0).GetInternalFormat(), static_cast<GLenum>(GL_RGBA8));
}

// A context whose GLSL stops below 4.10 cannot compile the debris programs:
// the failure is latched, and only Clean lets set-up try again.
TEST(DebrisProgramFailure, IsLatchedUntilClean) {
    const char* previous = std::getenv("MESA_GLSL_VERSION_OVERRIDE");
    // Copied at once, because setting the variable below may invalidate the pointer that getenv
    // returned.
    const std::string saved = previous ? previous : "";
    // Mesa reads the override when it makes the context, so it is set just around Create and put
    // back before the test can skip.
    setenv("MESA_GLSL_VERSION_OVERRIDE", "330", 1);
    host::HeadlessGL old;
    const bool made = old.Create(3, 3);
    if (previous)
        setenv("MESA_GLSL_VERSION_OVERRIDE", saved.c_str(), 1);
    else
        unsetenv("MESA_GLSL_VERSION_OVERRIDE");
    if (!made) GTEST_SKIP() << "no GLSL 3.30 context: " << old.Error();
    const char* glsl = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    // A driver that ignores the override would compile the programs and make the failure
    // impossible, so the test skips unless the version really starts with 3.30.
    if (!glsl || std::string(glsl).rfind("3.30", 0) != 0) GTEST_SKIP() << "GLSL version not lowered: " << (glsl ? glsl : "?");

    // Declared after the context, so it is destroyed first, while the context still exists.
    debris::DebrisSystem system;
    // The checks up to the end of the capture do not return on failure, so the captured output is
    // fetched on every path.
    testing::internal::CaptureStdout();  // compile errors are reported there
    EXPECT_FALSE(system.Init(64, 36));
    EXPECT_TRUE(system.Failed());
    EXPECT_FALSE(system.Init(64, 36)) << "not retried";
    const std::string log = testing::internal::GetCapturedStdout();
    size_t reports = 0;
    // Counts the reports in the log, moving one character past each match. Two failed set-ups with
    // a single report show that the second one stopped before compiling.
    for (size_t at = log.find("Shader error"); at != std::string::npos; at = log.find("Shader error", at + 1)) ++reports;
    EXPECT_EQ(reports, 1u) << "one failed compile, no retry:\n" << log;
    EXPECT_FALSE(system.EffectTarget().Holds());
    EXPECT_FALSE(system.Layers().Holds());
    EXPECT_EQ(system.SimulationProgram(), 0u);
    system.Clean();
    EXPECT_FALSE(system.Failed());
}

// Writes a short sequence per material to look at by eye; runs only when
// VEY_DEBRIS_PNG_DIR names a folder.
TEST_F(DebrisDraw, PictureSequencePerMaterial) {
    const char* dir = std::getenv("VEY_DEBRIS_PNG_DIR");
    if (!dir) GTEST_SKIP() << "set VEY_DEBRIS_PNG_DIR to write pictures";
    constexpr int W = 160, H = 90;
    ASSERT_TRUE(system.Init(W, H));
    gl::FFGLFBO target;
    ASSERT_TRUE(target.Create(W, H, GL_RGBA8));
    frame.hostViewport[2] = W;
    frame.hostViewport[3] = H;
    // Indexed by material number, so the order must follow the materials and the list needs one
    // name for each of them.
    const char* names[] = {"fragment", "solid", "leaf", "water", "viscous", "gasfire", "light", "sparks", "sand", "digital"};
    for (int mat = 0; mat < debris::kDebrisMaterialCount; ++mat) {
        system.Clean();
        ASSERT_TRUE(system.Init(W, H));
        frame.materialOption = OptionFor(mat);
        frame.amount = 0.5f;
        int drawn = 0;
        for (int f = 0; f < 48; ++f) {
            // A body swinging left and right, with a still phase for the drips.
            Body body;
            body.aspect = float(W) / H;
            body.radius = 0.22f;
            const float t = f / 60.0f;
            body.cx = 0.5f + 0.15f * std::sin(t * 5.0f);
            // This is the derivative of cx, 0.15 * 5 * cos(5t), so the velocity field fits the
            // motion of the body. From frame 36 on the field reads zero.
            const float vx = f < 36 ? 0.15f * 5.0f * std::cos(t * 5.0f) : 0.0f;
            SetBody(body);
            SetPhys([body, vx](float u, float v) {
                return Texel{body.Distance(u, v) < body.radius + 0.15f ? vx : 0.0f, 0, 0, 0};
            });
            // Uploaded with the size given, since the picture here is W by H and not the rig's kW
            // by kH.
            Upload8(system.EffectTarget().Texture(),
                    [body](float u, float v) {
                        if (body.Distance(u, v) > body.radius) return Texel{0, 0, 0, 0};
                        const int tx = static_cast<int>(u * 12), ty = static_cast<int>(v * 7);
                        const bool border = std::fmod(u * 12, 1.0f) < 0.12f || std::fmod(v * 7, 1.0f) < 0.12f;
                        if (border) return Texel{0.05f, 0.05f, 0.05f, 1.0f};
                        // Gives each tile one of five levels from 0 to 1. Tile (1, 1) has (37 +
                        // 11) % 5 = 3, so r is 0.75; neighbours differ, which makes it visible
                        // where a piece took its colour from.
                        const float r = (tx * 37 + ty * 11) % 5 / 4.0f;
                        return Texel{0.9f * r + 0.1f, 0.3f + 0.5f * (1 - r), 0.2f + 0.6f * ((tx + ty) % 2), 1.0f};
                    },
                    W, H);
            glBindFramebuffer(GL_FRAMEBUFFER, target.GetGLID());
            glViewport(0, 0, W, H);
            system.Render(frame, quad);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            // Keeps frames 12, 24, 36 and 48 of the 48; the simulation still runs through those in
            // between.
            if (f % 12 != 11) continue;
            Bytes out(W * H * 4);
            glGetTextureImage(target.GetTextureID(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()),
                              out.data());
            // Premultiplied over a mid-grey backdrop so shadows and glows both show.
            for (size_t p = 0; p < out.size(); p += 4) {
                // Puts the picture over grey level 100. An empty pixel becomes 100, an opaque one
                // keeps its colour, and black at alpha 128 gives 127 * 100 / 255 = 49. Colour
                // never above alpha keeps the sum within a byte.
                for (int c = 0; c < 3; ++c) out[p + c] = static_cast<uint8_t>(out[p + c] + (255 - out[p + 3]) * 100 / 255);
                out[p + 3] = 255;
            }
            const std::string path = std::string(dir) + "/debris_" + names[mat] + "_" + std::to_string(f + 1) + ".png";
            EXPECT_TRUE(host::WritePng(path, W, H, out));
            for (const Piece& p : Current()) drawn += p.life() > 0.0f ? 1 : 0;
        }
        EXPECT_GT(drawn, 0) << names[mat];
    }
    target.Release();
}

}  // namespace
}  // namespace debristest
