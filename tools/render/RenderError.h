// The one kind of failure the renderer reports: a message that names the
// problem, printed as a single line before a non-zero exit.
#pragma once

#include <stdexcept>
#include <string>

namespace render {

class RenderError : public std::runtime_error {
public:
    explicit RenderError(const std::string& message) : std::runtime_error(message) {}
};

// Set from a signal handler; long loops poll it and stop cleanly so that no
// partial output is left behind.
bool InterruptRequested();
void InstallInterruptHandler();
void ThrowIfInterrupted();

}  // namespace render
