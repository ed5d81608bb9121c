// Shared by the frei0r tests: the built filter loaded the way an editor
// loads it (dlopen and the f0r_* symbols), test frames, and commands run
// through the shell with their output captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern "C" {
#include <frei0r.h>
}

namespace frei0rtest {

// The filter's C entry points, resolved from the built vey_tavlin.so.
struct Frei0rApi {
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*pluginInfo)(f0r_plugin_info_t*) = nullptr;
    void (*paramInfo)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;

    // Loads the file once per process; empty on success, else why not.
    std::string Load(const std::string& path);

    void Set(f0r_instance_t instance, int index, double value) const { setParam(instance, &value, index); }
    double Get(f0r_instance_t instance, int index) const {
        double value = -12345.0;
        getParam(instance, &value, index);
        return value;
    }
};

// The process's filter: loaded and initialised (f0r_init) on first use.
const Frei0rApi& Filter();

// Straight-alpha RGBA, top row first, as frei0r passes it.
using Frame = std::vector<uint32_t>;

// A textured disc, opaque inside and transparent outside, moving a little
// with n: the keyed subject the effect works on.
Frame SubjectFrame(int n, int width, int height);
// Whether pixel (x, y) of SubjectFrame lies well inside the disc.
bool InsideSubject(int n, int x, int y, int width, int height);

// Frames 0 .. count-1 of SubjectFrame through one instance, frame n at time
// n / 25 s; first..last is the part of the run done by this call.
std::vector<Frame> RunFrames(const Frei0rApi& api, f0r_instance_t instance, int first, int last, int width,
                             int height);

struct CommandResult {
    int exitCode = -1;
    std::string err;
};
// Runs a shell command line; standard output is discarded, standard error kept.
CommandResult RunShell(const std::string& commandLine);

std::string ReadFile(const std::string& path);
// Scratch folders of the frei0r tests.
class TempDir : public testsupport::TempDir {
public:
    TempDir() : testsupport::TempDir("vey_frei0r") {}
};

// Single-quoted for the shell.
std::string Quote(const std::string& text);

}  // namespace frei0rtest
