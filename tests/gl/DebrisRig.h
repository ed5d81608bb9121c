// Shared rig for the debris tests: a headless GL context per suite, a
// synthetic scene (a disc-shaped body with its mask, velocity, motion and
// effect images), state upload and read-back, and one-call frames into a
// test-owned "host" framebuffer.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "debris/DebrisMaterials.h"
#include "debris/DebrisSystem.h"
#include "gl/Framebuffer.h"
#include "gl/ScreenQuad.h"
#include "host/HeadlessGL.h"

namespace debristest {

// Material indices, in table order.
enum Material { kFragment, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital };
// The "Material" option that selects a material index.
inline int OptionFor(int material) { return material + 2; }

using Texel = std::array<float, 4>;

// One piece's four state texels.
struct Piece {
    Texel s0{};  // pos.xy, vel.xy
    Texel s1{};  // life, gravity, angle, spin
    Texel s2{};  // size, phase seed, spawned, life scale
    Texel s3{};  // depth, depth velocity, tilt, tilt speed

    float x() const { return s0[0]; }
    float y() const { return s0[1]; }
    float vx() const { return s0[2]; }
    float vy() const { return s0[3]; }
    float life() const { return s1[0]; }
    float grav() const { return s1[1]; }
    float ang() const { return s1[2]; }
    float spin() const { return s1[3]; }
    float size() const { return s2[0]; }
    float seed() const { return s2[1]; }
    bool spawned() const { return s2[2] == 1.0f; }
    float lifeScale() const { return s2[3]; }
    float z() const { return s3[0]; }
    float vz() const { return s3[1]; }
    float tilt() const { return s3[2]; }
    float tiltSpeed() const { return s3[3]; }
};

// A live piece at rest: no velocity, spin or tilt, full life.
inline Piece RestingPiece(float x, float y, float size, float grav = 0.0f) {
    Piece p;
    p.s0 = {x, y, 0.0f, 0.0f};
    p.s1 = {1.0f, grav, 0.0f, 0.0f};
    p.s2 = {size, 10.0f, 0.0f, 1.0f};
    p.s3 = {0.0f, 0.0f, 0.0f, 0.0f};
    return p;
}

using Pieces = std::vector<Piece>;  // always kPieceCount entries

inline bool AllFinite(const Piece& p) {
    for (const Texel* t : {&p.s0, &p.s1, &p.s2, &p.s3})
        for (float v : *t)
            if (!std::isfinite(v)) return false;
    return true;
}

// 96 live pieces of every kind: spread over the frame and a band just above
// the floor, small and large, moving, spinning, tilted, in front and behind.
inline Pieces Crowd() {
    Pieces pieces(debris::kPieceCount);
    uint32_t h = 2463534242u;
    auto next = [&h] {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        return static_cast<float>(h % 100000u) / 100000.0f;
    };
    for (int i = 0; i < debris::kPieceCount; ++i) {
        Piece& p = pieces[i];
        const float y = i % 3 == 0 ? 0.02f + 0.15f * next() : next();
        p.s0 = {next() * 1.1f - 0.05f, y, (next() - 0.5f) * 1.5f, (next() - 0.5f) * 1.5f};
        p.s1 = {0.05f + 0.95f * next(), 0.0f, next() * 6.28f, (next() - 0.5f) * 4.0f};
        p.s2 = {0.01f + 0.08f * next() * next(), next() * 10.0f, 0.0f, 1.0f};
        p.s3 = {(next() - 0.5f) * 1.6f, 0.0f, (next() - 0.5f) * 2.0f, 0.0f};
    }
    return pieces;
}

// The synthetic body: a disc of radius R (image heights) centred at uv
// (cx, cy), with a soft outline in the wide-blur channel.
struct Body {
    float cx = 0.5f, cy = 0.5f;
    float radius = 0.25f;
    float aspect = 64.0f / 36.0f;

    // Distance from the centre in image heights.
    float Distance(float u, float v) const {
        const float dx = (u - cx) * aspect, dy = v - cy;
        return std::sqrt(dx * dx + dy * dy);
    }
};

inline float Smooth(float e0, float e1, float x) {
    const float t = std::min(std::max((x - e0) / (e1 - e0), 0.0f), 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Mask-field channels of the body at (u, v): hard-ish mask, small blur, wide blur.
inline Texel FieldOf(const Body& b, float u, float v) {
    const float d = b.Distance(u, v);
    return {1.0f - Smooth(b.radius - 0.01f, b.radius + 0.01f, d), 1.0f - Smooth(b.radius - 0.04f, b.radius + 0.04f, d),
            1.0f - Smooth(b.radius - 0.12f, b.radius + 0.12f, d), 0.0f};
}

class DebrisRig : public ::testing::Test {
protected:
    static constexpr int kW = 64;  // effect and host size
    static constexpr int kH = 36;

    static void SetUpTestSuite() {
        context = new host::HeadlessGL();
        if (!context->Create(4, 5)) {
            setupError = context->Error();
            delete context;
            context = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete context;
        context = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(context, nullptr) << setupError;
        ASSERT_TRUE(context->MakeCurrent());
        ASSERT_TRUE(quad.Initialise());
        ASSERT_TRUE(hostTarget.Create(kW, kH, GL_RGBA8));
        ASSERT_TRUE(system.Init(kW, kH)) << "debris set-up failed";
        frame.hostViewport[0] = 0;
        frame.hostViewport[1] = 0;
        frame.hostViewport[2] = kW;
        frame.hostViewport[3] = kH;
        frame.materialOption = OptionFor(kSolid);
        frame.autoMaterial = kSolid;
        frame.amount = 1.0f;
        SetField([](float, float) { return Texel{0, 0, 0, 0}; });
        SetPhys([](float, float) { return Texel{0, 0, 0, 0}; });
        SetMotion([](float, float) { return Texel{1, 0, 0, 0}; });
        SetEffect([](float, float) { return Texel{0, 0, 0, 0}; });
    }

    void TearDown() override {
        if (!context) return;
        system.Clean();
        hostTarget.Release();
        quad.Release();
        for (GLuint t : ownTextures) glDeleteTextures(1, &t);
        ownTextures.clear();
    }

    // A float texture of the field size from a function of uv (texel centres).
    GLuint MakeFieldTexture(const std::function<Texel(float, float)>& f, int w = 96, int h = 54) {
        std::vector<float> data(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Texel t = f((x + 0.5f) / w, (y + 0.5f) / h);
                std::copy(t.begin(), t.end(), data.begin() + (static_cast<size_t>(y) * w + x) * 4);
            }
        GLuint tex = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, data.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        ownTextures.push_back(tex);
        return tex;
    }
    // Replaces one of the frame's input textures, deleting the one it made before.
    void Replace(GLuint& slot, GLuint fresh) {
        auto it = std::find(ownTextures.begin(), ownTextures.end(), slot);
        if (slot != 0 && it != ownTextures.end()) {
            glDeleteTextures(1, &slot);
            ownTextures.erase(it);
        }
        slot = fresh;
    }
    void SetField(const std::function<Texel(float, float)>& f) { Replace(frame.fieldTex, MakeFieldTexture(f)); }
    void SetPhys(const std::function<Texel(float, float)>& f) { Replace(frame.physTex, MakeFieldTexture(f)); }
    void SetMotion(const std::function<Texel(float, float)>& f) { Replace(frame.motionTex, MakeFieldTexture(f)); }
    void SetBody(const Body& b) {
        SetField([b](float u, float v) { return FieldOf(b, u, v); });
    }

    // Fills an RGBA8 texture (kW x kH unless given) from premultiplied colour in 0..1.
    static void Upload8(GLuint tex, const std::function<Texel(float, float)>& f, int w = kW, int h = kH) {
        std::vector<uint8_t> data(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Texel t = f((x + 0.5f) / w, (y + 0.5f) / h);
                for (int c = 0; c < 4; ++c)
                    data[(static_cast<size_t>(y) * w + x) * 4 + c] =
                        static_cast<uint8_t>(std::lround(std::min(std::max(t[c], 0.0f), 1.0f) * 255.0f));
            }
        glTextureSubImage2D(tex, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    }
    // The effect target's contents: what the main pass would have drawn.
    void SetEffect(const std::function<Texel(float, float)>& f) { Upload8(system.EffectTarget().Texture(), f); }
    void SetEffectBytes(const std::vector<uint8_t>& rgba) {
        glTextureSubImage2D(system.EffectTarget().Texture(), 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    // The atlas the next frame copies from.
    void SetAtlas(const std::function<Texel(float, float)>& f) { SetAtlas(system, f); }
    static void SetAtlas(const debris::DebrisSystem& target, const std::function<Texel(float, float)>& f) {
        Upload8(target.AtlasTexture(target.CurrentSet()), f, debris::kAtlasWidth, debris::kAtlasHeight);
    }

    Pieces ReadPieces(int set) const {
        Pieces pieces(debris::kPieceCount);
        std::vector<float> data(debris::kPieceCount * 4);
        for (int s = 0; s < debris::kStateStages; ++s) {
            glGetTextureImage(system.StateTexture(set, s), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(data.size() * 4),
                              data.data());
            for (int i = 0; i < debris::kPieceCount; ++i) {
                Texel& t = s == 0 ? pieces[i].s0 : s == 1 ? pieces[i].s1 : s == 2 ? pieces[i].s2 : pieces[i].s3;
                std::copy(data.begin() + i * 4, data.begin() + i * 4 + 4, t.begin());
            }
        }
        return pieces;
    }
    Pieces Current() const { return ReadPieces(system.CurrentSet()); }

    // Replaces the state the next frame starts from (of `target`, the rig's system unless given).
    void WritePieces(const Pieces& pieces) { WritePieces(system, pieces); }
    static void WritePieces(const debris::DebrisSystem& target, const Pieces& pieces) {
        const int set = target.CurrentSet();
        std::vector<float> data(debris::kPieceCount * 4);
        for (int s = 0; s < debris::kStateStages; ++s) {
            for (int i = 0; i < debris::kPieceCount; ++i) {
                const Texel& t = s == 0 ? pieces[i].s0 : s == 1 ? pieces[i].s1 : s == 2 ? pieces[i].s2 : pieces[i].s3;
                std::copy(t.begin(), t.end(), data.begin() + i * 4);
            }
            glTextureSubImage2D(target.StateTexture(set, s), 0, 0, 0, debris::kPieceCount, 1, GL_RGBA, GL_FLOAT,
                                data.data());
        }
    }
    // Starts `target` afresh with `pieces` over an atlas of a colour gradient;
    // systems started alike and driven through the same calls agree in clock and seeds.
    static bool StartWith(debris::DebrisSystem& target, const Pieces& pieces) {
        target.Clean();
        if (!target.Init(kW, kH)) return false;
        WritePieces(target, pieces);
        SetAtlas(target, [](float u, float v) { return Texel{u, v, 1.0f - u, 1.0f}; });
        return true;
    }
    // Only piece `index` alive, the rest dead (all zero).
    void WriteSingle(const Piece& p, int index = 0) {
        Pieces pieces(debris::kPieceCount);
        pieces[index] = p;
        WritePieces(pieces);
    }

    // One debris frame drawn into the host target, as the render driver does it.
    void RunFrame() {
        glBindFramebuffer(GL_FRAMEBUFFER, hostTarget.GetGLID());
        glViewport(frame.hostViewport[0], frame.hostViewport[1], frame.hostViewport[2], frame.hostViewport[3]);
        system.Render(frame, quad);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    std::vector<uint8_t> ReadHost() const {
        std::vector<uint8_t> rgba(static_cast<size_t>(hostTarget.GetWidth()) * hostTarget.GetHeight() * 4);
        glGetTextureImage(hostTarget.GetTextureID(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rgba.size()),
                          rgba.data());
        return rgba;
    }
    std::vector<uint8_t> ReadEffect() const {
        std::vector<uint8_t> rgba(static_cast<size_t>(kW) * kH * 4);
        glGetTextureImage(system.EffectTarget().Texture(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          static_cast<GLsizei>(rgba.size()), rgba.data());
        return rgba;
    }

    static host::HeadlessGL* context;
    static std::string setupError;

    gl::FFGLScreenQuad quad;
    gl::FFGLFBO hostTarget;
    debris::DebrisSystem system;
    debris::DebrisFrame frame;
    std::vector<GLuint> ownTextures;
};

inline host::HeadlessGL* DebrisRig::context = nullptr;
inline std::string DebrisRig::setupError;

}  // namespace debristest
