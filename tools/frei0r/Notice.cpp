/*
 * Keeps the texts already said in a process-wide set and prints one only if inserting it succeeds;
 * the lock covers both steps.
 */
#include "tools/frei0r/Notice.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace veyfrei0r {

void SayOnce(const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string>* said = new std::set<std::string>;  // outlives static destruction
    std::lock_guard<std::mutex> lock(mutex);
    if (!said->insert(text).second) return;
    std::fprintf(stderr, "vey_tavlin: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace veyfrei0r
