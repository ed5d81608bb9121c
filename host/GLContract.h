// The host's side of the FFGL GL contract: a snapshot of the state a plugin
// must hand back unchanged, readable differences between two snapshots, and GL
// error collection (glGetError and, where the context has it, debug output).
#pragma once

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Bindings of one texture unit, one entry per target in kTextureTargets order.
struct TextureUnitBindings {
    std::vector<GLint> targets;
    GLint sampler = 0;
};

// One piece of the context's state read with a plain query: how it reads,
// how many values it has and the value a context starts with.
struct StateValue {
    enum class Read { Enabled, Integer, Enum, Boolean, Float };
    std::string name;
    GLenum query;
    Read read;
    int count;
    std::array<double, 4> initial;
    int index = -1;  // a draw buffer's own value (indexed query), or -1
};
// Everything a snapshot records with one query each, in snapshot order: the
// bindings, capabilities, blending, face and depth settings, colour mask and
// clear colour, and pixel packing and unpacking; blending and the colour mask
// also for draw buffers 1 to 7, named "GL_BLEND[3]" and so on.
const std::vector<StateValue>& StateValues();

struct GLStateSnapshot {
    GLint activeTexture = GL_TEXTURE0;
    std::vector<TextureUnitBindings> units;  // every combined texture image unit
    std::vector<std::array<double, 4>> values;  // StateValues() order
    // Every uniform-buffer binding point: buffer, start and size.
    std::vector<std::array<GLint64, 3>> uniformBindings;
    // The host's own choice around a call.
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint scissorBox[4] = {0, 0, 0, 0};

    // Reads the state of the current context. Restores the active texture unit
    // it walks through, so taking a snapshot changes nothing.
    static GLStateSnapshot Capture();
};

// The texture targets whose bindings a snapshot records, with their names.
struct TextureTarget {
    GLenum binding;
    const char* name;
};
const std::vector<TextureTarget>& TextureTargets();

// One line per difference, e.g. "GL_CURRENT_PROGRAM: 0 -> 7" or
// "texture unit 3 GL_TEXTURE_2D: 0 -> 12". Empty when equal.
std::vector<std::string> DescribeDifferences(const GLStateSnapshot& before, const GLStateSnapshot& after);

// Where a snapshot departs from the state a host hands to a plugin (program
// 0, unit 0, nothing bound, every value as a context starts). The framebuffer
// bindings, the viewport and the scissor box are the host's own choice and
// are not compared.
std::vector<std::string> DescribeNonDefault(const GLStateSnapshot& state);

// "GL_INVALID_OPERATION" and friends, or the hexadecimal value.
std::string GLErrorName(GLenum error);

// Every pending glGetError value, by name; clears them.
std::vector<std::string> DrainGLErrors();

// GL debug output of the current context, kept process-wide: messages of type
// GL_DEBUG_TYPE_ERROR are stored until drained. Installs nothing and answers
// false when the context offers neither GL 4.3 nor KHR_debug.
class GLDebugLog {
public:
    static bool Install();
    static std::vector<std::string> Drain();
};

// Checks one plugin call: a snapshot and error drain before it, the same
// after it. Differences and errors of the call are violations; errors or
// non-default state found before it are the host's own problems.
class GLContractChecker {
public:
    // withState false checks errors only, for calls that must not touch GL
    // state at all (parameter and time calls).
    void Begin(const std::string& label, bool withState = true);
    void End();
    // A host that leaves its own state around calls on purpose (LeftoverState):
    // what it left before a call is then not reported as its problem.
    void SetHostLeavesState(bool leaves) { hostLeavesState = leaves; }

    const std::vector<std::string>& Violations() const { return violations; }
    const std::vector<std::string>& HostProblems() const { return hostProblems; }
    void Clear();

private:
    std::string current;
    GLStateSnapshot before;
    bool active = false;
    bool stateChecked = false;
    bool hostLeavesState = false;
    std::vector<std::string> violations;
    std::vector<std::string> hostProblems;
};

}  // namespace host
