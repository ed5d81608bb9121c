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

// A mistake on the command line found after parsing: an unknown parameter or
// label, a bad value, a missing input, preset or output folder, an output
// that exists without -y, a size the output kind cannot take. Exits 2 like a
// bad command line, so scripts can tell it from a failed render (1).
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
