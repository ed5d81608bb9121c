// The frame table: whole frames through the built plugin, driven as a host
// drives it on a headless context, against a bare full-screen copy at the same
// size in the same run. For each size it prints the copy's time, then each
// variant's time and its multiple of the copy (frame = process call +
// glFinish, median of the timed frames, after a warm-up that puts debris in
// flight). A copy is timed after every timed frame and each variant is set
// against the median of its own copies, so load from other processes weighs
// on both sides of the ratio alike. With --breakdown every variant also prints its draws, each timed by
// GL timestamp queries (medians over the timed frames).
//
//   vey_frame_table [--sizes=640x360,1280x720,1920x1080] [--only=<text>,...]
//                   [--warmup=12] [--frames=5] [--breakdown] [--plugin=<path>]
//
// --only keeps the variants whose name contains one of the texts; --plugin
// measures another build of the plugin (an older one, for a before/after).
// After the table: what reading the host's GL state, setting the passes' own
// and handing it back costs a call (gl::HostState, the plugin's own code), for
// a host in the default state and for one that leaves its own everywhere, as a
// share of each size's default frame.
#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks/DrawTimes.h"
#include "gl/HostState.h"
#include "host/HeadlessGL.h"
#include "host/HostGLObjects.h"
#include "host/LeftoverState.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"

namespace {

struct Variant {
    const char* name;
    std::vector<std::pair<const char*, float>> params;  // option values are label indices
};

const std::vector<Variant> kVariants = {
    {"default", {}},
    {"studio relief", {{"Studio_3D", 1.0f}, {"Volume_3D", 1.0f}}},
    {"motion reveal", {{"Motion_Mode", 1.0f}}},
    {"50 % scale", {{"Render_Scale", 3.0f}}},
    {"Debris 1.0, Solid", {{"Material", 3.0f}, {"Debris", 1.0f}}},
    {"Debris 1.0, Sparks", {{"Material", 9.0f}, {"Debris", 1.0f}}},
    {"Debris 1.0, Gas Fire", {{"Material", 7.0f}, {"Debris", 1.0f}}},
    {"Debris 1.0, Water", {{"Material", 5.0f}, {"Debris", 1.0f}}},
};

struct Options {
    std::vector<std::pair<uint32_t, uint32_t>> sizes = {{640, 360}, {1280, 720}, {1920, 1080}};
    std::vector<std::string> only;
    std::string plugin = VEY_PLUGIN_PATH;
    int warmup = 12;
    int frames = 5;
    bool breakdown = false;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* key) { return a.rfind(key, 0) == 0 ? a.substr(std::string(key).size()) : ""; };
        if (a == "--breakdown") {
            o.breakdown = true;
        } else if (a.rfind("--sizes=", 0) == 0) {
            o.sizes.clear();
            std::string list = value("--sizes=") + ",";
            for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
                unsigned w = 0, h = 0;
                if (std::sscanf(list.substr(start, comma - start).c_str(), "%ux%u", &w, &h) != 2 || !w || !h)
                    return false;
                o.sizes.emplace_back(w, h);
            }
        } else if (a.rfind("--only=", 0) == 0) {
            std::string list = value("--only=") + ",";
            for (size_t start = 0, comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1)
                o.only.push_back(list.substr(start, comma - start));
        } else if (a.rfind("--plugin=", 0) == 0) {
            o.plugin = value("--plugin=");
        } else if (a.rfind("--warmup=", 0) == 0) {
            o.warmup = std::max(0, std::atoi(value("--warmup=").c_str()));
        } else if (a.rfind("--frames=", 0) == 0) {
            o.frames = std::max(1, std::atoi(value("--frames=").c_str()));
        } else {
            return false;
        }
    }
    return true;
}

bool Wanted(const Options& o, const std::string& name) {
    if (o.only.empty()) return true;
    return std::any_of(o.only.begin(), o.only.end(),
                       [&](const std::string& text) { return name.find(text) != std::string::npos; });
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

double Now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A soft, textured ellipse swinging across the frame, premultiplied.
std::vector<uint8_t> Subject(uint32_t width, uint32_t height, int frame) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    const double aspect = static_cast<double>(width) / height;
    const double cx = 0.5 + 0.25 * std::sin(frame * 0.45);
    const double cy = 0.5 + 0.05 * std::sin(frame * 0.7);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;
            const double dx = (u - cx) * aspect, dy = v - cy;
            const double d = std::sqrt(dx * dx / 0.05 + dy * dy / 0.16);
            const double a = std::min(1.0, std::max(0.0, (1.0 - d) * 10.0));
            const double lum = 0.55 + 0.35 * std::sin(u * 40.0) * std::cos(v * 30.0);
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(lum * 0.9 * a * 255);
            p[1] = static_cast<uint8_t>(lum * 0.7 * a * 255);
            p[2] = static_cast<uint8_t>(lum * 0.6 * a * 255);
            p[3] = static_cast<uint8_t>(a * 255);
        }
    }
    return rgba;
}

// The yardstick: one full-screen draw sampling the input into the target.
class CopyPass {
public:
    bool Create() {
        static const char* vs = "#version 410 core\n"
                                "out vec2 uv;\n"
                                "void main() {\n"
                                "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
                                "    uv = p;\n"
                                "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                                "}\n";
        static const char* fs = "#version 410 core\n"
                                "in vec2 uv;\n"
                                "out vec4 color;\n"
                                "uniform sampler2D src;\n"
                                "void main() { color = texture(src, uv); }\n";
        program = host::LinkHostProgram(vs, fs);
        glGenVertexArrays(1, &vao);
        return program != 0;
    }
    ~CopyPass() {
        if (program) glDeleteProgram(program);
        if (vao) glDeleteVertexArrays(1, &vao);
    }
    void Draw(GLuint texture, host::RenderTarget& target, uint32_t w, uint32_t h) const {
        target.Bind();
        glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
        glUseProgram(program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(glGetUniformLocation(program, "src"), 0);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

private:
    GLuint program = 0;
    GLuint vao = 0;
};

// One HostState round trip, median over batches of many.
double HostStateMicroseconds(const host::LeftoverState* leftover) {
    constexpr int kBatch = 200;
    std::vector<double> perCall;
    for (int batch = 0; batch < 15; ++batch) {
        glFinish();
        double total = 0.0;
        for (int i = 0; i < kBatch; ++i) {
            if (leftover) leftover->Apply();
            const double t0 = Now();
            { gl::HostState call; }
            total += Now() - t0;
            if (leftover) leftover->Reset();
        }
        perCall.push_back(1000.0 * total / kBatch);
    }
    return Median(perCall);
}

struct Breakdown {
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> times;
    void Add(const std::vector<bench::DrawTime>& draws) {
        for (const bench::DrawTime& d : draws) {
            if (!times.count(d.label)) order.push_back(d.label);
            times[d.label].push_back(d.ms);
        }
    }
    void Print() const {
        for (const std::string& label : order) std::printf("      %8.2f ms  %s\n", Median(times.at(label)), label.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s [--sizes=WxH,...] [--only=<text>,...] [--warmup=N] [--frames=N] [--breakdown] "
                     "[--plugin=<path>]\n",
                     argv[0]);
        return 2;
    }
    host::HeadlessGL gl;
    if (!gl.Create(4, 1, false)) return std::fprintf(stderr, "no GL context: %s\n", gl.Error().c_str()), 1;
    host::PluginLibrary library;
    if (!library.Open(o.plugin)) return std::fprintf(stderr, "%s\n", library.Error().c_str()), 1;
    CopyPass copy;
    if (!copy.Create()) return std::fprintf(stderr, "copy pass did not link\n"), 1;
    std::printf("GL: %s, %s\n", glGetString(GL_RENDERER), glGetString(GL_VERSION));
    std::printf("frame = process call + glFinish, median of %d after %d warm-up frames\n\n", o.frames, o.warmup);
    std::printf("| size | variant | ms | copy ms | x copy |\n|---|---|---|---|---|\n");

    std::vector<std::pair<std::string, double>> defaultFrames;
    for (const auto& [w, h] : o.sizes) {
        std::vector<std::vector<uint8_t>> frames;
        for (int i = 0; i < 16; ++i) frames.push_back(Subject(w, h, i));
        host::InputTexture input;
        host::RenderTarget target;
        if (!input.Create(w, h, frames[0].data()) || !target.Create(w, h)) return 1;

        auto timeCopy = [&] {
            glFinish();
            const double t0 = Now();
            copy.Draw(input.Handle(), target, w, h);
            glFinish();
            return Now() - t0;
        };
        std::vector<double> copyTimes;
        for (int i = 0; i < 3 + std::max(o.frames, 9); ++i) {
            const double ms = timeCopy();
            if (i >= 3) copyTimes.push_back(ms);
        }
        std::printf("| %ux%u | copy pass | %.2f | %.2f | 1.0 |\n", w, h, Median(copyTimes), Median(copyTimes));
        std::fflush(stdout);

        for (const Variant& v : kVariants) {
            if (!Wanted(o, v.name)) continue;
            host::PluginInstance instance(library, w, h);
            if (!instance.IsValid()) return std::fprintf(stderr, "instantiation failed\n"), 1;
            for (const auto& p : v.params) instance.SetParameter(p.first, p.second);
            std::vector<double> times, copies;
            Breakdown breakdown;
            for (int i = 0; i < o.warmup + o.frames; ++i) {
                input.Upload(frames[i % frames.size()].data());
                instance.SetTime(i / 30.0);
                glFinish();
                const bool timed = i >= o.warmup;
                if (timed && o.breakdown) bench::DrawTimesBegin();
                const double t0 = Now();
                instance.Process(&input, target);
                glFinish();
                const double ms = Now() - t0;
                if (timed && o.breakdown) breakdown.Add(bench::DrawTimesEnd());
                if (!timed) continue;
                times.push_back(ms);
                copies.push_back(timeCopy());
            }
            const double ms = Median(times), copyMs = Median(copies);
            std::printf("| %ux%u | %s | %.1f | %.2f | %.1f |\n", w, h, v.name, ms, copyMs, ms / copyMs);
            if (v.params.empty()) defaultFrames.emplace_back(std::to_string(w) + "x" + std::to_string(h), ms);
            if (o.breakdown) breakdown.Print();
            std::fflush(stdout);
        }
    }

    host::LeftoverState leftover;
    if (!leftover.Create()) return std::fprintf(stderr, "cannot make a leftover host state\n"), 1;
    const double clean = HostStateMicroseconds(nullptr), left = HostStateMicroseconds(&leftover);
    std::printf("\nhost state read, set and handed back, per call: %.1f us (host in the default state), %.1f us "
                "(host that leaves its own)\n",
                clean, left);
    for (const auto& [size, ms] : defaultFrames)
        std::printf("  %s default frame %.1f ms: %.3f %% / %.3f %%\n", size.c_str(), ms, clean / (10.0 * ms),
                    left / (10.0 * ms));
    return 0;
}
