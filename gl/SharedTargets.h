// Process-wide, reference-counted RGBA8 offscreen targets keyed by GL context
// and size, so instances drawing at one size on one context share one target.
#pragma once

#include <GL/glew.h>

#include "gl/Framebuffer.h"

namespace gl {

struct SharedTargetEntry {
    void* context;
    int width;
    int height;
    GLenum internalFormat;
    int refCount;
    ffglex::FFGLFBO target;
};

// One member's hold on a shared target.
struct SharedTargetSlot {
    SharedTargetEntry* entry = nullptr;

    bool Holds() const { return entry != nullptr; }
    GLuint Framebuffer() const { return entry ? entry->target.GetGLID() : 0; }
    GLuint Texture() const { return entry ? entry->target.GetTextureID() : 0; }
    int Width() const { return entry ? entry->width : 0; }
    int Height() const { return entry ? entry->height : 0; }
};

// Gives the slot a w x h RGBA8 target on the current context; false (slot
// empty) when none can be made.
bool AcquireSharedTarget(SharedTargetSlot& slot, int width, int height);
// Gives up the slot's hold; the last holder deletes the target.
void ReleaseSharedTarget(SharedTargetSlot& slot);
// Entries currently in the process-wide list.
size_t SharedTargetCount();

}  // namespace gl
