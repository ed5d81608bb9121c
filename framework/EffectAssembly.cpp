#include "framework/EffectAssembly.h"

#include "framework/glsl/CommonLibrary.h"
#include "framework/glsl/EntryWrapper.h"
#include "framework/glsl/SafeMath.h"

namespace framework {

std::string SubstituteEffectSource(std::string source) {
    const std::string entry = "void main()";
    const size_t at = source.find(entry);
    if (at != std::string::npos) source.replace(at, entry.size(), "void fxMainVey()");

    const std::string coord = "i_uv";
    const std::string renamed = "fxUV";
    for (size_t p = source.find(coord); p != std::string::npos; p = source.find(coord, p + renamed.size()))
        source.replace(p, coord.size(), renamed);
    return source;
}

std::string DefineHeader(bool make3D, bool revealEnabled) {
    std::string code;
    code += std::string("#define FX_MAKE_3D ") + (make3D ? "1" : "0") + "\n";
    code += std::string("#define FX_MOTION_REVEAL ") + (revealEnabled ? "1" : "0") + "\n";
    code += "vec2 fxUV;\n";
    code += "uniform sampler2D revealField;\n";
    return code;
}

std::string AssembleEffectProgram(const std::string& source, bool make3D, bool revealEnabled) {
    std::string code = DefineHeader(make3D, revealEnabled);
    code += glsl::kSafeMath;
    code += glsl::SanitiseGlsl(std::string(glsl::kCommonLibrary) + SubstituteEffectSource(source) +
                               glsl::kEntryWrapper);
    return code;
}

}  // namespace framework
