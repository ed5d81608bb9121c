/*
 * Turns SIGINT and SIGTERM into a flag that loops poll, so a stop unwinds as an ordinary
 * RenderError from the polling code, not from inside the handler.
 */
#include "tools/render/RenderError.h"

#include <csignal>

namespace render {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int) { interrupted = 1; }

}  // namespace

bool InterruptRequested() { return interrupted != 0; }

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void ThrowIfInterrupted() {
    if (interrupted) throw RenderError("interrupted; no output was written");
}

}  // namespace render
