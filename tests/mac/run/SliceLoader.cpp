/*
 * Brings a slice to life in a fixed order: map, fix up, prepare thread-locals, register unwinding,
 * protect, then run the initialisers. The destructor runs the exit handlers and terminators first
 * and releases what they may still use afterwards. Two flags record how far Load came, so that a
 * failed load is undone only as far as it went.
 */
#include "tests/mac/run/SliceLoader.h"

#include "tests/mac/run/Architecture.h"
#include "tests/mac/run/Fixups.h"
#include "tests/mac/run/StandIns.h"

namespace macrun {

namespace {

constexpr uint32_t kInitFunctionOffsets = 0x16;

// The pointers of every section of `type`, already slid.
template <typename Call>
void ForEachFunction(const MachOImage& image, uint32_t type, Call&& call) {
    for (const Section& s : image.Sections()) {
        if (s.type != type) continue;
        auto* const functions = reinterpret_cast<void (**)()>(image.At(s.address));
        for (size_t i = 0; i < s.size / sizeof(void*); ++i) call(functions[i]);
    }
}

}  // namespace

bool SliceLoader::Load(const std::string& executable, std::string& error) {
    if (!image_.Load(executable, kCpuType, error)) return false;
    for (const Section& s : image_.Sections()) {
        // ForEachFunction reads whole pointers, so a table of offsets has to be refused before any
        // of the slice's code runs.
        if (s.type == kInitFunctionOffsets) {
            error = "initialisers given as offsets are not supported";
            return false;
        }
    }
    if (!ApplyFixups(image_, &FindStandIn, error)) return false;
    if (!PrepareThreadLocals(image_, threadLocals_, error)) return false;
    threadLocalsReady_ = true;
    // The mapping is not executable until Protect, so no slice function can be called earlier.
    if (!unwind_.Register(image_, error) || !image_.Protect(error)) return false;
    // C++ static constructors among them; macOS passes them argc, argv and
    // the environment, which they do not read.
    ForEachFunction(image_, kModInitFunctions, [](void (*f)()) { f(); });
    initialised_ = true;
    return true;
}

SliceLoader::~SliceLoader() {
    if (initialised_) {
        RunExitHandlers();
        ForEachFunction(image_, kModTermFunctions, [](void (*f)()) { f(); });
    }
    ReleaseStandIns();
    if (threadLocalsReady_) ReleaseThreadLocals(threadLocals_);
}

}  // namespace macrun
