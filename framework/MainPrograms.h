// Lean builds of the main program. The software rasteriser that hosts fall
// back on runs every branch of a program at full price, whatever its condition, so
// the studio relief, the motion reveal and the library's volume relief cost
// every pixel their whole work even while they are switched off. A frame with
// any of them off draws with a build of the same code that leaves the
// switched-off blocks out. The blocks kept still test their own conditions,
// so every build draws the same picture. A frame whose cell table could not
// be made draws with a build that works its cells out per pixel.
#pragma once

#include <string>
#include <vector>

#include "ffgl/FFGLParams.h"
#include "framework/Plugin.h"
#include "gl/Shader.h"

namespace framework {

class MainPrograms {
public:
    // What the full build holds, set once by the effect's setup. reliefAmounts
    // are the parameters the effect passes to the volume relief, one per call
    // (unregistered where an amount is not a plain parameter).
    void Setup(const std::string& effectSource, bool make3D, bool reveal, bool cellTable,
               std::vector<ffgl::ParamHandle> reliefAmounts);

    // Which blocks a frame keeps: the GLSL's own tests, on the values its
    // uniforms carry.
    struct Blocks {
        bool studio = false;
        bool reveal = false;
        bool cellTable = false;
    };
    // The build for the frame; the plugin's own (full) program when every
    // block is kept or a lean build cannot be made.
    gl::FFGLShader& For(const framework::Plugin& plugin, gl::FFGLShader& full, const Blocks& frame);
    // The cells pass's program, linked on first use; null when it cannot be.
    gl::FFGLShader* Cells(const framework::Plugin& plugin);
    void Release();

private:
    static constexpr int kBuilds = 16;
    std::string source;
    bool make3D = false;
    bool reveal = false;
    bool cellTable = false;
    // Whether the effect calls the volume relief, and the parameters it passes
    // as the amounts when every amount is one (then frames with all of them
    // off leave the relief out).
    bool reliefUsed = false;
    bool reliefSwitchable = false;
    std::vector<ffgl::ParamHandle> reliefAmounts;

    // Indexed by studio relief (1) + motion reveal (2) + volume relief (4)
    // kept + cells read from the table (8); compiled on first use.
    gl::FFGLShader lean[kBuilds];
    bool leanFailed[kBuilds] = {};
    gl::FFGLShader cells;
    bool cellsFailed = false;
};

}  // namespace framework
