/*
 * Times draws on the GPU between a begin and an end call. The exported glDrawArrays and the
 * swapped GLEW pointer both lead to Timed, which queues a timestamp on either side of the real
 * draw and appends a record. The end call turns the records into milliseconds in draw order and
 * returns their query ids to the pool. The state is unlocked file-level data, so draws and both
 * calls belong on one thread with the same context.
 */
#include "benchmarks/DrawTimes.h"

#include <GL/glew.h>
#include <dlfcn.h>

#include <map>
#include <utility>

namespace bench {
namespace {

using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);

// RTLD_NEXT skips this executable's own glDrawArrays; calling that by name here would come back to
// the wrapper and recurse.
DrawArraysFn RealDrawArrays() {
    static const auto real = reinterpret_cast<DrawArraysFn>(dlsym(RTLD_NEXT, "glDrawArrays"));
    return real;
}

struct Pending {
    std::string label;
    GLuint begin = 0, end = 0;
};

bool recording = false;
std::vector<Pending> pending;
std::vector<GLuint> pool;
std::map<GLuint, std::string> programNames;

// A program is named by its sampler uniforms: they tell the passes apart.
const std::string& ProgramName(GLuint program) {
    auto found = programNames.find(program);
    if (found != programNames.end()) return found->second;
    std::string name;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char buffer[64];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof buffer, &length, &size, &type, buffer);
        if (type != GL_SAMPLER_2D && type != GL_UNSIGNED_INT_SAMPLER_2D) continue;
        if (!name.empty()) name += ',';
        name.append(buffer, static_cast<size_t>(length));
    }
    if (name.empty()) name = "program " + std::to_string(program);
    return programNames.emplace(program, name).first->second;
}

// An empty pool is refilled with 64 ids, enough for 32 draws at two each.
GLuint Query() {
    if (pool.empty()) {
        GLuint more[64];
        glGenQueries(64, more);
        pool.assign(more, more + 64);
    }
    const GLuint q = pool.back();
    pool.pop_back();
    return q;
}

// Brackets one draw with timestamps, named by its program and viewport.
template <typename Draw>
void Timed(Draw&& draw) {
    GLint program = 0, viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VIEWPORT, viewport);
    Pending p;
    // Built before the first timestamp, so the naming work stays outside the bracket. The count of
    // records so far keeps labels unique within a frame: the first draw is #0.
    p.label = "#" + std::to_string(pending.size()) + " " + ProgramName(static_cast<GLuint>(program)) + " " +
              std::to_string(viewport[2]) + "x" + std::to_string(viewport[3]);
    p.begin = Query();
    p.end = Query();
    glQueryCounter(p.begin, GL_TIMESTAMP);
    draw();
    glQueryCounter(p.end, GL_TIMESTAMP);
    pending.push_back(std::move(p));
}

// Instanced draws go through GLEW's entry point, which the plugin shares with
// this process (one libGLEW): while recording, it points here.
PFNGLDRAWARRAYSINSTANCEDPROC realDrawArraysInstanced = nullptr;

void GLAPIENTRY TimedDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
    Timed([&] { realDrawArraysInstanced(mode, first, count, instances); });
}

}  // namespace

void DrawTimesBegin() {
    recording = true;
    pending.clear();
    // Null means GLEW has no such entry loaded, and both calls then leave the pointer alone. A
    // second begin without an end would save the wrapper as the real entry, which would then call
    // itself.
    realDrawArraysInstanced = __glewDrawArraysInstanced;
    if (realDrawArraysInstanced) __glewDrawArraysInstanced = TimedDrawArraysInstanced;
}

std::vector<DrawTime> DrawTimesEnd() {
    recording = false;
    if (realDrawArraysInstanced) __glewDrawArraysInstanced = realDrawArraysInstanced;
    std::vector<DrawTime> times;
    for (const Pending& p : pending) {
        GLuint64 t0 = 0, t1 = 0;
        // GL_QUERY_RESULT waits until the value is available.
        glGetQueryObjectui64v(p.begin, GL_QUERY_RESULT, &t0);
        glGetQueryObjectui64v(p.end, GL_QUERY_RESULT, &t1);
        // Timestamps are in nanoseconds: a difference of 2500000 becomes 2.5 ms.
        times.push_back({p.label, static_cast<double>(t1 - t0) * 1e-6});
        pool.push_back(p.begin);
        pool.push_back(p.end);
    }
    pending.clear();
    return times;
}

}  // namespace bench

// Every glDrawArrays of this process, the loaded plugin's included.
extern "C" __attribute__((visibility("default"))) void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    using namespace bench;
    if (!recording) return RealDrawArrays()(mode, first, count);
    Timed([&] { RealDrawArrays()(mode, first, count); });
}
