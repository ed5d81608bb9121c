// Shared rig for the framework pass tests: a headless GL context per suite,
// textures made from double-precision images, one-draw pass runs with
// read-back, and the double-precision helpers the C++ references are built on.
#pragma once

#include <EGL/egl.h>
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <vector>

#include "gl/Framebuffer.h"
#include "gl/ScopedBindings.h"
#include "gl/ScreenQuad.h"
#include "gl/Shader.h"
#include "gl/QuadVS.glsl.h"
#include "host/HeadlessGL.h"

namespace passtest {

using Vec4 = std::array<double, 4>;

inline double Clamp(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }
inline double Smoothstep(double e0, double e1, double x) {
    const double t = Clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}
inline double Luma(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }
inline double Luma(const Vec4& c) { return Luma(c[0], c[1], c[2]); }

// The nearest half-precision value (round to nearest even), as an RGBA16F texel stores it.
inline double ToHalf(double v) {
    if (v == 0.0 || !std::isfinite(v)) return v;
    int exponent = 0;
    std::frexp(v, &exponent);                        // |v| = m * 2^exponent, m in [0.5, 1)
    const int e = std::max(exponent - 1, -14);       // subnormals share the 2^-14 exponent
    const double ulp = std::ldexp(1.0, e - 10);      // 10 stored mantissa bits
    return std::nearbyint(v / ulp) * ulp;
}
// Halves away from zero, like the uploads below (std::lround).
inline double ToUnorm8(double v) { return std::round(Clamp(v, 0.0, 1.0) * 255.0) / 255.0; }

inline double Stored(double v, GLenum format) {
    switch (format) {
        case GL_RGBA8: return ToUnorm8(v);
        case GL_RGBA16F: return ToHalf(v);
        default: return static_cast<float>(v);
    }
}

// An RGBA image in double precision. Sampling follows GL_LINEAR with
// clamp-to-edge wrapping, like every framework target.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Vec4> texels;

    Image() = default;
    Image(int w, int h, Vec4 fill = {0.0, 0.0, 0.0, 0.0})
        : width(w), height(h), texels(static_cast<size_t>(w) * h, fill) {}

    Vec4& at(int x, int y) { return texels[static_cast<size_t>(y) * width + x]; }
    const Vec4& at(int x, int y) const { return texels[static_cast<size_t>(y) * width + x]; }
    const Vec4& clampedAt(int x, int y) const {
        return at(std::min(std::max(x, 0), width - 1), std::min(std::max(y, 0), height - 1));
    }

    Vec4 sample(double u, double v) const {
        const double x = u * width - 0.5;
        const double y = v * height - 0.5;
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0;
        const double fy = y - y0;
        Vec4 out{};
        for (int c = 0; c < 4; ++c) {
            const double bottom = Mix(clampedAt(x0, y0)[c], clampedAt(x0 + 1, y0)[c], fx);
            const double top = Mix(clampedAt(x0, y0 + 1)[c], clampedAt(x0 + 1, y0 + 1)[c], fx);
            out[c] = Mix(bottom, top, fy);
        }
        return out;
    }

    // Texel centre of (x, y) in uv.
    double u(int x) const { return (x + 0.5) / width; }
    double v(int y) const { return (y + 0.5) / height; }
};

// The image as a texture of that format holds it.
inline Image Quantised(Image image, GLenum format) {
    for (Vec4& t : image.texels)
        for (double& c : t) c = Stored(c, format);
    return image;
}

// Per-texel comparison on the channels in mask (bit c = channel c): passes
// when every |gpu - ref| <= absTol + relTol * |ref|; otherwise names the worst texel.
inline ::testing::AssertionResult ImagesNear(const Image& gpu, const Image& ref, double absTol, double relTol = 0.0,
                                             unsigned mask = 0xF) {
    if (gpu.width != ref.width || gpu.height != ref.height)
        return ::testing::AssertionFailure() << "size " << gpu.width << "x" << gpu.height << " vs " << ref.width
                                             << "x" << ref.height;
    double worst = 0.0;
    int wx = -1, wy = -1, wc = -1, failures = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x)
            for (int c = 0; c < 4; ++c) {
                if (!(mask & (1u << c))) continue;
                const double g = gpu.at(x, y)[c], r = ref.at(x, y)[c];
                const double excess = std::abs(g - r) - (absTol + relTol * std::abs(r));
                if (!(excess <= 0.0)) {
                    ++failures;
                    if (!(excess <= worst)) worst = excess, wx = x, wy = y, wc = c;
                }
            }
    if (failures == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << failures << " values out of tolerance; worst at (" << wx << ", " << wy
                                         << ") channel " << wc << ": gpu " << gpu.at(wx, wy)[wc] << ", reference "
                                         << ref.at(wx, wy)[wc];
}

struct TextureUnit {
    GLuint unit;
    GLuint texture;
};

// One headless 4.5 core context and screen quad per test suite.
class PassTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        context = std::make_unique<host::HeadlessGL>();
        if (!context->Create(4, 5)) return;
        quad = std::make_unique<gl::FFGLScreenQuad>();
        quad->Initialise();
    }
    static void TearDownTestSuite() {
        if (quad) quad->Release();
        quad.reset();
        context.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(context && context->Context() != EGL_NO_CONTEXT) << context->Error();
        ASSERT_TRUE(quad && quad->IsReady());
    }

    static bool Compile(gl::FFGLShader& shader, const char* fragment) {
        return shader.Compile(gl::kQuadVS, fragment);
    }

    static std::unique_ptr<gl::FFGLFBO> MakeTarget(int w, int h, GLenum format) {
        auto fbo = std::make_unique<gl::FFGLFBO>();
        EXPECT_TRUE(fbo->Create(w, h, format)) << w << "x" << h;
        return fbo;
    }

    // A target of the image's size holding the image (quantised to the format).
    static std::unique_ptr<gl::FFGLFBO> MakeTexture(const Image& image, GLenum format) {
        auto fbo = MakeTarget(image.width, image.height, format);
        Upload(*fbo, image);
        return fbo;
    }

    // Unsigned bytes for RGBA8, so the rounding is ours and Quantised() matches it.
    static void Upload(const gl::FFGLFBO& fbo, const Image& image) {
        glBindTexture(GL_TEXTURE_2D, fbo.GetTextureID());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (fbo.GetInternalFormat() == GL_RGBA8) {
            std::vector<uint8_t> bytes;
            for (const Vec4& t : image.texels)
                for (double c : t) bytes.push_back(static_cast<uint8_t>(std::lround(Clamp(c, 0.0, 1.0) * 255.0)));
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                            bytes.data());
        } else {
            std::vector<float> floats;
            for (const Vec4& t : image.texels)
                for (double c : t) floats.push_back(static_cast<float>(c));
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, floats.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    static Image ReadBack(const gl::FFGLFBO& fbo) {
        Image image(fbo.GetWidth(), fbo.GetHeight());
        std::vector<float> floats(image.texels.size() * 4);
        {
            gl::ScopedFBOBinding bind(fbo.GetGLID());
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_FLOAT, floats.data());
        }
        for (size_t i = 0; i < image.texels.size(); ++i)
            for (int c = 0; c < 4; ++c) image.texels[i][c] = floats[i * 4 + c];
        return image;
    }

    // One pass as the driver runs it: bind the target with a full viewport,
    // bind the textures, set the uniforms, draw the quad once, unbind.
    static void Draw(gl::FFGLShader& shader, const gl::FFGLFBO& target,
                     std::initializer_list<TextureUnit> textures,
                     const std::function<void(gl::FFGLShader&)>& setUniforms) {
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        {
            gl::ScopedFBOBinding bindTarget(target.GetGLID());
            glViewport(0, 0, target.GetWidth(), target.GetHeight());
            gl::ScopedShaderBinding bindProgram(shader.GetGLID());
            for (const TextureUnit& t : textures) {
                glActiveTexture(GL_TEXTURE0 + t.unit);
                glBindTexture(GL_TEXTURE_2D, t.texture);
            }
            setUniforms(shader);
            quad->Draw();
            for (const TextureUnit& t : textures) {
                glActiveTexture(GL_TEXTURE0 + t.unit);
                glBindTexture(GL_TEXTURE_2D, 0);
            }
            glActiveTexture(GL_TEXTURE0);
        }
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    static inline std::unique_ptr<host::HeadlessGL> context;
    static inline std::unique_ptr<gl::FFGLScreenQuad> quad;
};

}  // namespace passtest
