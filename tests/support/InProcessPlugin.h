// The plugin linked into the test process, driven through the host library
// exactly as a loaded file would be, with access to the instance behind a
// handle for checks that need the pipeline's insides.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <vector>

#include "framework/FXBase.h"
#include "host/HeadlessGL.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"

namespace testing_support {

// The in-process plugin's entry points behind the host library's interface.
host::PluginLibrary& InProcessLibrary();

inline framework::FXBase* Effect(const host::PluginInstance& instance) {
    return static_cast<framework::FXBase*>(static_cast<CFFGLPlugin*>(instance.Handle()));
}

// Premultiplied RGBA8 image, bottom row first, filled by a per-pixel function
// of uv returning straight colour and alpha in 0..1.
template <typename Fn>
std::vector<uint8_t> MakeImage(int width, int height, Fn&& pixel) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            float c[4];
            pixel((x + 0.5f) / width, (y + 0.5f) / height, c);
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(c[k] * c[3] * 255.0f + 0.5f);
            p[3] = static_cast<uint8_t>(c[3] * 255.0f + 0.5f);
        }
    }
    return rgba;
}

// Reads a 2D texture of the current context as floats (RGBA per texel).
std::vector<float> ReadTexture(GLuint texture, int width, int height);

}  // namespace testing_support
