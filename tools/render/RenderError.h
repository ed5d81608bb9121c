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

// A request the user made that the tool will not carry out as asked, found
// once the plugin is known (a value outside its range under --strict). Exits
// 2 like a bad command line, so scripts can tell it from a failed render.
class UsageError : public RenderError {
public:
    using RenderError::RenderError;
};

// Set from a signal handler; long loops poll it and stop cleanly so that no
// partial output is left behind.
bool InterruptRequested();
void InstallInterruptHandler();
void ThrowIfInterrupted();

}  // namespace render
