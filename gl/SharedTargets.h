// Process-wide, reference-counted offscreen targets keyed by GL context,
// size, format and texture count, so instances drawing at one size on one
// context share one target. A frame writes such a target and reads it again
// within the same call, on the context's one render thread, so nothing of it
// outlives the call that drew it.
#pragma once

#include <GL/glew.h>

#include "gl/MultiTarget.h"

namespace gl {

struct SharedTargetEntry {
    void* context;
    int width;
    int height;
    GLenum internalFormat;
    int count;
    int refCount;
    MultiTarget target;
};

// One member's hold on a shared target.
struct SharedTargetSlot {
    SharedTargetEntry* entry = nullptr;

    bool Holds() const { return entry != nullptr; }
    GLuint Framebuffer() const { return entry ? entry->target.Framebuffer() : 0; }
    GLuint Texture(int i = 0) const { return entry ? entry->target.Texture(i) : 0; }
    int Width() const { return entry ? entry->width : 0; }
    int Height() const { return entry ? entry->height : 0; }
};

// Gives the slot a w x h target of `count` textures on the current context;
// false (slot empty) when none can be made.
bool AcquireSharedTarget(SharedTargetSlot& slot, int width, int height, GLenum internalFormat = GL_RGBA8,
                         int count = 1);
// Gives up the slot's hold; the last holder deletes the target.
void ReleaseSharedTarget(SharedTargetSlot& slot);
// Entries currently in the process-wide list.
size_t SharedTargetCount();

}  // namespace gl
