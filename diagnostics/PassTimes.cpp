#include "diagnostics/PassTimes.h"

#include <GL/glew.h>

#include <algorithm>
#include <vector>

#include "platform/LibraryStatic.h"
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

// One query set per context that has drawn with the timings on, with the
// instances holding it.
struct ContextQueries {
    void* context = nullptr;
    bool created = false;
    uint32_t queries[kPassSlots] = {};
    std::vector<const void*> owners;
};

using QuerySets = std::vector<ContextQueries>;

QuerySets& Sets() { return platform::LibraryStatic<QuerySets>(); }

// Unloading the library with no set left.
const platform::AtUnload releaseIdleSets([] {
    if (Sets().empty()) QuerySets().swap(Sets());
});

ContextQueries& SetFor(void* context) {
    auto& sets = Sets();
    for (ContextQueries& s : sets)
        if (s.context == context) return s;
    sets.emplace_back();
    sets.back().context = context;
    return sets.back();
}

// Makes the record use the current context's queries. A frame never spans two
// contexts (every frame ends with a collect), so nothing is running here.
void UseContext(void* context) {
    if (g_record.queriesCreated && g_record.queryContext == context) return;
    ContextQueries& set = SetFor(context);
    if (!set.created) {
        glGenQueries(kPassSlots, set.queries);
        set.created = true;
    }
    std::copy(std::begin(set.queries), std::end(set.queries), g_record.queries);
    std::fill(std::begin(g_record.pending), std::end(g_record.pending), false);
    g_record.openSlot = -1;
    g_record.queryContext = context;
    g_record.queriesCreated = true;
}

void EndOpenSlot() {
    if (g_record.openSlot < 0) return;
    glEndQuery(GL_TIME_ELAPSED);
    g_record.openSlot = -1;
}

}  // namespace

void PassTimerBegin(int slot) {
    if (!g_record.enabled || slot < 0 || slot >= kPassSlots) return;
    UseContext(platform::CurrentGLContext());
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

void PassTimesAttach(const void* owner) {
    if (!g_record.enabled || !owner) return;
    ContextQueries& set = SetFor(platform::CurrentGLContext());
    if (std::find(set.owners.begin(), set.owners.end(), owner) == set.owners.end()) set.owners.push_back(owner);
}

void PassTimesDetach(const void* owner) {
    auto& sets = Sets();
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        auto o = std::find(it->owners.begin(), it->owners.end(), owner);
        if (o == it->owners.end()) continue;
        it->owners.erase(o);
        if (!it->owners.empty()) return;
        // The last holder: the queries go with it, on their own context only
        // (names of another context are forgotten, never deleted here).
        if (it->created && it->context == platform::CurrentGLContext()) glDeleteQueries(kPassSlots, it->queries);
        if (g_record.queryContext == it->context) {
            // Between frames: no span is open. The sums carry on.
            std::fill(std::begin(g_record.queries), std::end(g_record.queries), 0u);
            std::fill(std::begin(g_record.pending), std::end(g_record.pending), false);
            g_record.openSlot = -1;
            g_record.queryContext = nullptr;
            g_record.queriesCreated = false;
        }
        sets.erase(it);
        return;
    }
}

void ResetPassTimesForTesting(bool enabled) {
    g_record = PassTimes();
    g_record.enabled = enabled;
    Sets().clear();
}

void SetPassTimesStreamForTesting(std::FILE* stream) { g_stream = stream; }

}  // namespace diagnostics
