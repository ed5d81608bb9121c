/*
 * Builds fragment code purely as text and also reads arguments out of effect source. Both public
 * assemblers go through one helper and differ in the header flags and the wrapper they pass. The
 * header has to come first, since the code after it depends on its defines and declarations.
 */
#include "framework/EffectAssembly.h"

#include <cctype>

#include "framework/glsl/CellWrapper.glsl.h"
#include "framework/glsl/CommonLibrary.glsl.h"
#include "framework/glsl/EntryWrapper.glsl.h"
#include "framework/glsl/SafeMath.glsl.h"
#include "framework/glsl/SafeMath.h"

namespace framework {

std::string SubstituteEffectSource(std::string source) {
    const std::string entry = "void main()";
    const size_t at = source.find(entry);
    // The match needs this exact spelling and spacing; a source without it keeps its text here.
    if (at != std::string::npos) source.replace(at, entry.size(), "void fxMainVey()");

    const std::string coord = "i_uv";
    const std::string renamed = "fxUV";
    // The search resumes after the inserted name. This is a plain text match, so a longer
    // identifier such as i_uv2 also changes, to fxUV2.
    for (size_t p = source.find(coord); p != std::string::npos; p = source.find(coord, p + renamed.size()))
        source.replace(p, coord.size(), renamed);
    return source;
}

std::string DefineHeader(bool make3D, bool revealEnabled, bool volumeRelief, bool cellTable) {
    std::string code;
    code += std::string("#define FX_MAKE_3D ") + (make3D ? "1" : "0") + "\n";
    code += std::string("#define FX_MOTION_REVEAL ") + (revealEnabled ? "1" : "0") + "\n";
    // Its neighbours are defined as 0 or 1 either way, but this one is absent when relief is on,
    // so its presence is the signal.
    if (!volumeRelief) code += "#define FX_NO_VOLUME_RELIEF 1\n";
    code += std::string("#define FX_CELL_TABLE ") + (cellTable ? "1" : "0") + "\n";
    code += "vec2 fxUV;\n";
    code += "uniform sampler2D revealField;\n";
    code += "uniform sampler2D cellTable;\n";
    code += "uniform vec2 cellGrid;\n";
    return code;
}

namespace {

std::string Assemble(const std::string& header, const std::string& source, const char* wrapper) {
    return header + glsl::kSafeMath +
           glsl::SanitiseGlsl(std::string(glsl::kCommonLibrary) + SubstituteEffectSource(source) + wrapper);
}

}  // namespace

std::string AssembleEffectProgram(const std::string& source, bool make3D, bool revealEnabled, bool volumeRelief,
                                  bool cellTable) {
    return Assemble(DefineHeader(make3D, revealEnabled, volumeRelief, cellTable), source, glsl::kEntryWrapper);
}

std::string AssembleCellProgram(const std::string& source) {
    // The blocks of the main wrapper are not in this entry point: leave them out.
    return Assemble(DefineHeader(false, false, false), source, glsl::kCellWrapper);
}

std::vector<std::string> ReliefAmounts(const std::string& source) {
    auto isIdentifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::vector<std::string> amounts;
    // The opening parenthesis is part of each name, so the first search does not hit vol3DPM
    // calls. Amounts come out grouped by function, not in source order.
    for (const std::string name : {"vol3D(", "vol3DPM("}) {
        for (size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1)) {
            // Skips a name that is merely the tail of a longer one, such as myvol3D(.
            if (at > 0 && isIdentifier(source[at - 1])) continue;
            // The third argument, up to the call's closing parenthesis.
            int depth = 0, argument = 0;
            size_t start = std::string::npos;
            for (size_t i = at + name.size(); i < source.size(); ++i) {
                const char c = source[i];
                // depth counts parentheses opened inside the call, so only commas at depth 0
                // separate its arguments. In vol3D(p, f(a, b), 0.5 * k) the comma inside f is at
                // depth 1 and is passed over; the second one at depth 0 sets start, giving "0.5 *
                // k".
                if (c == '(') {
                    ++depth;
                } else if (c == ',' && depth == 0 && ++argument == 2) {
                    start = i + 1;
                } else if (c == ')' && depth-- == 0) {
                    // A call with fewer than three arguments still adds an entry, an empty one; a
                    // call that is never closed adds none.
                    std::string amount = start == std::string::npos ? "" : source.substr(start, i - start);
                    const size_t first = amount.find_first_not_of(" \t\n");
                    const size_t last = amount.find_last_not_of(" \t\n");
                    amounts.push_back(first == std::string::npos ? "" : amount.substr(first, last - first + 1));
                    break;
                }
            }
        }
    }
    return amounts;
}

}  // namespace framework
