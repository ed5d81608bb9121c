// The pieces' fitted quads: each piece is drawn only over the rectangle its
// mark can reach, and must draw exactly what it draws when every piece is
// tested against its bounding circle alone over the whole view (and every
// shadow over the whole floor band): the same layers bit for bit and the same
// frame byte for byte, with many pieces alive, for every material, in a host
// viewport that is offset inside the host's framebuffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debris/DebrisShaders.h"
#include "tests/gl/DebrisRig.h"

namespace debristest {
namespace {

using Bytes = std::vector<uint8_t>;

class DebrisQuads : public DebrisRig {
protected:
    static constexpr int kHostW = 200, kHostH = 120;
    static constexpr GLint kViewport[4] = {9, 7, 184, 106};

    void SetUp() override {
        DebrisRig::SetUp();
        ASSERT_TRUE(host.Create(kHostW, kHostH, GL_RGBA8));
        std::copy(kViewport, kViewport + 4, frame.hostViewport);
        system.UsePieceBuildForTesting(debris::DebrisSystem::kFullPieceBuild);
        wide.CoverTheViewForTesting();
    }
    void TearDown() override {
        wide.Clean();
        host.Release();
        DebrisRig::TearDown();
    }

    Bytes Draw(debris::DebrisSystem& s) {
        glBindFramebuffer(GL_FRAMEBUFFER, host.GetGLID());
        glViewport(0, 0, kHostW, kHostH);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(kViewport[0], kViewport[1], kViewport[2], kViewport[3]);
        s.Render(frame, quad);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        Bytes rgba(static_cast<size_t>(kHostW) * kHostH * 4);
        glGetTextureImage(host.GetTextureID(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba.size()),
                          rgba.data());
        return rgba;
    }

    // Instances on one context share their layers: read them right after the draw.
    static std::vector<float> Layer(const debris::DebrisSystem& s, int layer) {
        std::vector<float> texels(static_cast<size_t>(kViewport[2]) * kViewport[3] * 4);
        glGetTextureImage(s.Layers().Texture(layer), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(texels.size() * 4),
                          texels.data());
        return texels;
    }

    gl::FFGLFBO host;
    debris::DebrisSystem wide;  // every quad over the whole view
};

TEST_F(DebrisQuads, FittedQuadsDrawWhatTheWholeViewDraws) {
    Body body;
    SetBody(body);
    SetPhys([](float, float) { return Texel{0.4f, 0.2f, 0, 0}; });
    const Pieces crowd = Crowd();
    for (int mat = 0; mat < debris::kDebrisMaterialCount; ++mat) {
        SCOPED_TRACE("material " + std::to_string(mat));
        // Both systems go through the same calls, so their clocks and seeds agree.
        for (debris::DebrisSystem* s : {&system, &wide}) ASSERT_TRUE(StartWith(*s, crowd));
        SetEffect([body](float u, float v) {
            return body.Distance(u, v) < body.radius ? Texel{0.8f, 0.3f * u, 0.5f * v, 1.0f} : Texel{0, 0, 0, 0};
        });
        frame.materialOption = OptionFor(mat);
        for (int f = 0; f < 2; ++f) {
            const Bytes fitted = Draw(system);
            std::vector<std::vector<float>> fittedLayers;
            for (int layer = 0; layer < debris::kLayerCount; ++layer) fittedLayers.push_back(Layer(system, layer));
            const Bytes whole = Draw(wide);
            EXPECT_TRUE(fitted == whole) << "frame " << f;
            bool marked = false;
            for (int layer = 0; layer < debris::kLayerCount; ++layer) {
                const std::vector<float>& a = fittedLayers[static_cast<size_t>(layer)];
                const std::vector<float> b = Layer(wide, layer);
                EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)))
                    << "frame " << f << ", layer " << layer;
                for (float v : a) marked = marked || v != 0.0f;
            }
            EXPECT_TRUE(marked) << "frame " << f << ": the pieces must draw something";
        }
    }
}

TEST_F(DebrisQuads, ShadowQuadsReachEveryValueTheLayerKeeps) {
    // One piece resting just above the floor line, alone: its shadow's
    // faint ends are the last values the half-float layer stores.
    SetEffect([](float, float) { return Texel{0, 0, 0, 0}; });
    frame.materialOption = OptionFor(kSolid);
    frame.amount = 0.0f;
    Pieces one(debris::kPieceCount);
    one[40] = RestingPiece(0.5f, 0.05f, 0.05f);
    for (debris::DebrisSystem* s : {&system, &wide}) {
        s->Clean();
        ASSERT_TRUE(s->Init(kW, kH));
        WritePieces(*s, one);
    }
    Draw(system);
    const std::vector<float> fitted = Layer(system, debris::kLayerGlowFront);
    Draw(wide);
    const std::vector<float> whole = Layer(wide, debris::kLayerGlowFront);
    int shaded = 0, widest = 0;
    for (size_t t = 3; t < fitted.size(); t += 4) {
        ASSERT_EQ(fitted[t], whole[t]) << "texel " << t / 4;
        if (fitted[t] > 0.0f) {
            ++shaded;
            widest = std::max(widest, std::abs(static_cast<int>(t / 4 % kViewport[2]) - kViewport[2] / 2));
        }
    }
    EXPECT_GT(shaded, 0);
    EXPECT_GT(widest, 25) << "the faint ends reach far beyond the piece";
}

}  // namespace
}  // namespace debristest
