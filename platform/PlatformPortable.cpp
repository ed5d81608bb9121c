// The services the C++ library gives every system alike.
#include "platform/Platform.h"

#include <chrono>
#include <cstdlib>

namespace platform {

double MonotonicSeconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() * 1e-9;
}

bool EnvironmentHas(const char* name) { return std::getenv(name) != nullptr; }

std::string EnvironmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

}  // namespace platform
