// Two targets a pass reads and writes in turn: each frame it reads the entry
// written last and writes the other, then flips. For a few frames after the
// targets are made, or after its section is switched back on, the pass has no
// usable history and writes the current frame alone (the warm-up).
#pragma once

#include <GL/glew.h>

#include "gl/Framebuffer.h"

namespace gl {

class PingPong {
public:
    static constexpr int kWarmUpFrames = 2;

    // Both targets at the size and format, after releasing what was there;
    // on failure neither is left. Starts the warm-up.
    bool Create(int width, int height, GLenum internalFormat);
    void Release();
    bool Exists() const { return targets[0].Exists() && targets[1].Exists(); }
    void ClearToZero();

    // The entry written last, which this frame's pass reads.
    const gl::FFGLFBO& Current() const { return targets[current]; }
    // The entry this frame's pass writes; after Flip, the frame before.
    const gl::FFGLFBO& Other() const { return targets[1 - current]; }

    // After the draw: what was written becomes current and one warm-up frame is spent.
    void Flip();

    void StartWarmUp() { warm = kWarmUpFrames; }
    int WarmUp() const { return warm; }
    // Whether the history is usable this frame (the passes' `warm` uniform).
    bool HistoryReady() const { return warm < 1; }

private:
    gl::FFGLFBO targets[2];
    int current = 0;
    int warm = 0;
};

}  // namespace gl
