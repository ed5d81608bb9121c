#include "diagnostics/PassTimes.h"

#include <GL/glew.h>

#include "platform/Platform.h"

namespace diagnostics {

namespace {

PassTimes LoadTimeRecord() {
    PassTimes record;
    record.enabled = platform::EnvironmentHas("FX_PASS_TIMES");
    return record;
}

// Decided while the library loads; a later change of the environment has no
// effect until it is loaded again.
PassTimes g_record = LoadTimeRecord();
std::FILE* g_stream = nullptr;

void EndOpenSlot() {
    if (g_record.openSlot < 0) return;
    glEndQuery(GL_TIME_ELAPSED);
    g_record.openSlot = -1;
}

}  // namespace

void PassTimerBegin(int slot) {
    if (!g_record.enabled || slot < 0 || slot >= kPassSlots) return;
    if (!g_record.queriesCreated) {
        glGenQueries(kPassSlots, g_record.queries);
        g_record.queriesCreated = true;
    }
    // One elapsed-time query can run at a time, so each span lasts until the
    // next slot begins.
    EndOpenSlot();
    glBeginQuery(GL_TIME_ELAPSED, g_record.queries[slot]);
    g_record.pending[slot] = true;
    g_record.openSlot = slot;
}

void PassTimesCollect() {
    if (!g_record.enabled) return;
    EndOpenSlot();
    for (int i = 0; i < kPassSlots; ++i) {
        if (!g_record.pending[i]) continue;
        GLuint64 ns = 0;
        glGetQueryObjectui64v(g_record.queries[i], GL_QUERY_RESULT, &ns);
        g_record.sums[i] += static_cast<double>(ns) / 1000000.0;
        g_record.pending[i] = false;
    }
    g_record.frameCounter += 1;
    if (g_record.frameCounter % kPassPrintInterval != 0) return;
    const double* s = g_record.sums;
    const double n = kPassPrintInterval;
    std::fprintf(g_stream ? g_stream : stderr,
                 "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                 s[0] / n, s[1] / n, s[2] / n, s[3] / n, s[4] / n, s[5] / n, s[6] / n, s[7] / n);
    for (double& sum : g_record.sums) sum = 0.0;
}

const PassTimes& PassTimesRecord() { return g_record; }

void ResetPassTimesForTesting(bool enabled) {
    g_record = PassTimes();
    g_record.enabled = enabled;
}

void SetPassTimesStreamForTesting(std::FILE* stream) { g_stream = stream; }

}  // namespace diagnostics
