// The cell mask: the composite visits only the pieces named in its pixel's
// 16 x 16 cell, and must draw exactly what it draws visiting every piece at
// every pixel (the mask with every bit set), byte for byte, with many pieces
// alive, for every material, in a host viewport that is offset and cut by
// partial cells.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/gl/DebrisRig.h"

namespace debristest {
namespace {

using Bytes = std::vector<uint8_t>;

class DebrisCellMask : public DebrisRig {
protected:
    // The host framebuffer and a viewport inside it that no cell grid fits.
    static constexpr int kHostW = 200, kHostH = 120;
    static constexpr GLint kViewport[4] = {9, 7, 184, 106};

    void SetUp() override {
        DebrisRig::SetUp();
        ASSERT_TRUE(host.Create(kHostW, kHostH, GL_RGBA8));
        std::copy(kViewport, kViewport + 4, frame.hostViewport);
        every.SetEveryPieceInEveryCellForTesting(true);
    }
    void TearDown() override {
        every.Clean();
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

    // Set bits per cell of the system's last mask.
    std::vector<size_t> BitsPerCell() const {
        const ffglex::FFGLFBO& cells = system.CellTarget();
        std::vector<uint32_t> words(static_cast<size_t>(cells.GetWidth()) * cells.GetHeight() * 4);
        glGetTextureImage(cells.GetTextureID(), 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                          static_cast<GLsizei>(words.size() * 4), words.data());
        std::vector<size_t> counts;
        for (size_t t = 0; t < words.size(); t += 4)
            counts.push_back(std::bitset<32>(words[t]).count() + std::bitset<32>(words[t + 1]).count() +
                             std::bitset<32>(words[t + 2]).count() + std::bitset<32>(words[t + 3]).count());
        return counts;
    }

    ffglex::FFGLFBO host;
    debris::DebrisSystem every;
};

TEST_F(DebrisCellMask, CompositeIsTheSameAsVisitingEveryPieceEverywhere) {
    Body body;
    SetBody(body);
    SetPhys([](float, float) { return Texel{0.4f, 0.2f, 0, 0}; });
    const Pieces crowd = Crowd();
    for (int mat = 0; mat < debris::kDebrisMaterialCount; ++mat) {
        SCOPED_TRACE("material " + std::to_string(mat));
        // Both systems go through the same calls, so their clocks and seeds agree.
        for (debris::DebrisSystem* s : {&system, &every}) {
            s->Clean();
            ASSERT_TRUE(s->Init(kW, kH));
            WritePieces(*s, crowd);
            SetAtlas(*s, [](float u, float v) { return Texel{u, v, 1.0f - u, 1.0f}; });
        }
        SetEffect([body](float u, float v) {
            return body.Distance(u, v) < body.radius ? Texel{0.8f, 0.3f * u, 0.5f * v, 1.0f} : Texel{0, 0, 0, 0};
        });
        frame.materialOption = OptionFor(mat);
        for (int f = 0; f < 2; ++f) {
            const Bytes masked = Draw(system);
            const Bytes full = Draw(every);
            size_t differing = 0;
            for (size_t b = 0; b < masked.size(); ++b) differing += masked[b] != full[b] ? 1 : 0;
            EXPECT_EQ(differing, 0u) << "frame " << f;

            // The mask must actually leave pieces out somewhere, and name some.
            const std::vector<size_t> counts = BitsPerCell();
            ASSERT_EQ(counts.size(), 12u * 7u);  // 184 / 16 and 106 / 16, rounded up
            size_t fewest = debris::kPieceCount, most = 0;
            for (size_t c : counts) {
                fewest = std::min(fewest, c);
                most = std::max(most, c);
            }
            EXPECT_LT(fewest, 48u) << "frame " << f;
            EXPECT_GT(most, 0u) << "frame " << f;
        }
    }
}

}  // namespace
}  // namespace debristest
