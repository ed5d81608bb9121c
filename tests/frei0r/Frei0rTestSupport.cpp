/*
 * Loads the built filter through dlopen, draws synthetic frames to feed it, and runs command lines
 * through the shell. Filter() loads and initialises once and hands every caller the same entry
 * points, which RunFrames takes as an argument. SubjectFrame and InsideSubject get the disc from
 * the same DiscCentre, so the area a test checks follows the picture drawn.
 */
#include "Frei0rTestSupport.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace frei0rtest {

namespace {

// dlsym knows no types and Fn is deduced from the member passed in, so the signatures in Frei0rApi
// must match frei0r's.
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    return fn != nullptr;
}

}  // namespace

std::string Frei0rApi::Load(const std::string& path) {
    // RTLD_NOW makes an unresolved function fail here instead of at its first call. The handle
    // stays open, which keeps the resolved pointers valid.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return dlerror();
    const bool all = Resolve(handle, "f0r_init", init) && Resolve(handle, "f0r_deinit", deinit) &&
                     Resolve(handle, "f0r_get_plugin_info", pluginInfo) &&
                     Resolve(handle, "f0r_get_param_info", paramInfo) &&
                     Resolve(handle, "f0r_construct", construct) && Resolve(handle, "f0r_destruct", destruct) &&
                     Resolve(handle, "f0r_set_param_value", setParam) &&
                     Resolve(handle, "f0r_get_param_value", getParam) && Resolve(handle, "f0r_update", update);
    return all ? "" : "an f0r_* entry point is missing";
}

const Frei0rApi& Filter() {
    static const Frei0rApi api = [] {
        Frei0rApi a;
        const std::string error = a.Load(VEY_FREI0R_FILTER);
        if (!error.empty()) {
            std::fprintf(stderr, "cannot load %s: %s\n", VEY_FREI0R_FILTER, error.c_str());
            std::abort();
        }
        a.init();
        return a;
    }();
    return api;
}

namespace {

// At 64x36, frame 0 has its centre at (28.8, 18) and radius 13.68; each frame moves it 1.28 pixels
// right.
void DiscCentre(int n, int width, int height, double& cx, double& cy, double& r) {
    cx = width * (0.45 + 0.02 * n);
    cy = height * 0.5;
    r = height * 0.38;
}

}  // namespace

Frame SubjectFrame(int n, int width, int height) {
    Frame frame(static_cast<size_t>(width) * height);
    double cx, cy, r;
    DiscCentre(n, width, height, cx, cy, r);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = std::hypot(x + 0.5 - cx, y + 0.5 - cy) < r;
            const uint32_t red = static_cast<uint32_t>(40 + 200 * x / width);
            const uint32_t green = static_cast<uint32_t>(60 + 180 * y / height);
            const uint32_t blue = static_cast<uint32_t>(((x / 4 + y / 4) % 2) ? 200 : 90);
            const uint32_t alpha = inside ? 255u : 0u;
            // Bytes R, G, B, A in memory on a little-endian machine.
            frame[static_cast<size_t>(y) * width + x] = red | (green << 8) | (blue << 16) | (alpha << 24);
        }
    }
    return frame;
}

bool InsideSubject(int n, int x, int y, int width, int height) {
    double cx, cy, r;
    DiscCentre(n, width, height, cx, cy, r);
    // The factor 0.8 leaves out a band along the disc's edge.
    return std::hypot(x + 0.5 - cx, y + 0.5 - cy) < r * 0.8;
}

std::vector<Frame> RunFrames(const Frei0rApi& api, f0r_instance_t instance, int first, int last, int width,
                             int height) {
    std::vector<Frame> out;
    for (int n = first; n <= last; ++n) {
        const Frame in = SubjectFrame(n, width, height);
        // The fill value makes pixels that update leaves unwritten stand out.
        Frame result(in.size(), 0xDEADBEEFu);
        api.update(instance, n / 25.0, in.data(), result.data());
        out.push_back(std::move(result));
    }
    return out;
}

CommandResult RunShell(const std::string& commandLine) {
    char errPath[] = "/tmp/vey_frei0r_errXXXXXX";
    const int fd = mkstemp(errPath);
    if (fd >= 0) close(fd);
    // The redirections bind to the last command of the line, so a list, or a command with its own
    // output file, needs parentheses around it.
    const int status = std::system((commandLine + " </dev/null >/dev/null 2>" + errPath).c_str());
    CommandResult r;
    // Death by a signal is reported as 128 plus its number: SIGKILL (9) gives 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    r.err = ReadFile(errPath);
    std::remove(errPath);
    return r;
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Quote(const std::string& text) {
    std::string out = "'";
    // A quote inside the text closes the string, adds an escaped quote and reopens it: it's
    // becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace frei0rtest
