// dump-shaders PLUGIN FOLDER: loads the plugin as a host does, drives frames
// through every program variant it builds (lean and full main pass, the
// motion reveal, the scaled blit, debris with every material) and writes
// every shader source it hands GL to FOLDER, one file per distinct source,
// named by stage (NNN.vert, NNN.geom, NNN.frag). The sources are taken at
// glShaderSource, so the list is whatever the plugin compiles, not a list
// kept here. Exits non-zero when a frame fails or nothing was captured.
#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/HeadlessGL.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"

namespace {

PFNGLCREATESHADERPROC realCreateShader = nullptr;
PFNGLSHADERSOURCEPROC realShaderSource = nullptr;
std::map<GLuint, GLenum> shaderStages;
std::set<std::pair<GLenum, std::string>> sources;

GLuint GLAPIENTRY RecordCreateShader(GLenum stage) {
    const GLuint shader = realCreateShader(stage);
    shaderStages[shader] = stage;
    return shader;
}

void GLAPIENTRY RecordShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    std::string text;
    for (GLsizei i = 0; i < count; ++i)
        text += lengths && lengths[i] >= 0 ? std::string(strings[i], static_cast<size_t>(lengths[i])) : strings[i];
    sources.emplace(shaderStages[shader], text);
    realShaderSource(shader, count, strings, lengths);
}

const char* Extension(GLenum stage) {
    switch (stage) {
        case GL_VERTEX_SHADER: return "vert";
        case GL_GEOMETRY_SHADER: return "geom";
        case GL_FRAGMENT_SHADER: return "frag";
        default: return "unknown";
    }
}

// A keyed disc that moves a little every frame, so motion and debris have work.
std::vector<uint8_t> Disc(int width, int height, int frame) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
    const float cx = 0.3f + 0.05f * frame, cy = 0.5f;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float dx = (x + 0.5f) / height - cx * width / height, dy = (y + 0.5f) / height - cy;
            if (dx * dx + dy * dy > 0.09f) continue;
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = 180, p[1] = 120, p[2] = 60, p[3] = 255;
        }
    return rgba;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dump-shaders PLUGIN FOLDER\n");
        return 2;
    }
    constexpr int kW = 64, kH = 36;
    host::PluginLibrary library;
    if (!library.Open(argv[1]) || library.Initialise() != FF_SUCCESS) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], library.Error().c_str());
        return 1;
    }
    // A first instance makes the plugin load its entry points (GLEW, shared
    // with this process); the recorders replace two of them afterwards, and a
    // second context starts with an empty program cache.
    {
        host::HeadlessGL first;
        if (!first.Create(4, 1)) {
            std::fprintf(stderr, "no GL 4.1 context: %s\n", first.Error().c_str());
            return 1;
        }
        host::PluginInstance warmUp(library, kW, kH);
        if (!warmUp.IsValid()) return 1;
    }
    realCreateShader = __glewCreateShader;
    realShaderSource = __glewShaderSource;
    __glewCreateShader = RecordCreateShader;
    __glewShaderSource = RecordShaderSource;

    host::HeadlessGL gl;
    if (!gl.Create(4, 1)) return 1;
    host::InputTexture input;
    host::RenderTarget target;
    input.Create(kW, kH, nullptr);
    target.Create(kW, kH);

    using Settings = std::vector<std::pair<const char*, float>>;
    std::vector<Settings> variants = {
        {},  // the defaults: the lean main pass
        {{"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}, {"Motion_Mode", 1.0f}, {"Motion", 1.0f}},
        {{"Render_Scale", 3.0f}},
    };
    // Every "Material" option after "None": "Auto" and each material.
    const uint32_t materials = library.OptionCount("Material");
    if (materials < 3) {
        std::fprintf(stderr, "%s offers no debris materials\n", argv[1]);
        return 1;
    }
    for (uint32_t material = 1; material < materials; ++material)
        variants.push_back({{"Debris", 1.0f}, {"Material", static_cast<float>(material)}});

    int failures = 0;
    double time = 1.0;
    for (const Settings& settings : variants) {
        host::PluginInstance instance(library, kW, kH);
        if (!instance.IsValid()) return 1;
        for (const auto& [name, value] : settings)
            if (instance.SetParameter(name, value) != FF_SUCCESS) {
                std::fprintf(stderr, "parameter %s refused\n", name);
                ++failures;
            }
        for (int frame = 0; frame < 3; ++frame) {
            const std::vector<uint8_t> image = Disc(kW, kH, frame);
            input.Upload(image.data());
            instance.SetTime(time += 1.0 / 30.0);
            if (instance.Process(&input, target) != FF_SUCCESS) ++failures;
        }
        for (const std::string& v : instance.Violations()) {
            std::fprintf(stderr, "%s\n", v.c_str());
            ++failures;
        }
    }

    // A host ends with the library's de-initialisation before it unloads it;
    // the plugin lets go of its prototype there.
    if (library.Deinitialise() != FF_SUCCESS) ++failures;

    int index = 0;
    for (const auto& [stage, text] : sources) {
        char name[32];
        std::snprintf(name, sizeof name, "/%03d.%s", index++, Extension(stage));
        std::ofstream(std::string(argv[2]) + name, std::ios::binary) << text;
    }
    std::printf("%zu distinct shader sources written to %s\n", sources.size(), argv[2]);
    return failures == 0 && !sources.empty() ? 0 : 1;
}
