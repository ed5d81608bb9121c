/*
 * Hands out offscreen targets from one unlocked, process-wide list, so slots that ask for the same
 * thing end up pointing at one entry. Acquiring keeps a slot's entry while it still fits;
 * otherwise it drops that hold and searches the list before building a new entry. Releasing
 * empties the slot first and takes the entry out of the list before deleting it.
 */
#include "gl/SharedTargets.h"

#include <algorithm>
#include <vector>

#include "platform/LibraryStatic.h"
#include "platform/Platform.h"

namespace gl {

namespace {

using EntryList = std::vector<SharedTargetEntry*>;

// Only touched from render calls on the host's render thread.
EntryList& List() { return platform::LibraryStatic<EntryList>(); }

// Unloading the library with no target left: the list's buffer goes too.
const platform::AtUnload releaseIdleList([] {
    if (List().empty()) EntryList().swap(List());
});

bool Matches(const SharedTargetEntry* e, void* ctx, int w, int h, GLenum format, int count) {
    // An entry whose target no longer exists matches nothing, so a slot holding it lets go and
    // gets another.
    return e->context == ctx && e->width == w && e->height == h && e->internalFormat == format && e->count == count &&
           e->target.Exists();
}

}  // namespace

bool AcquireSharedTarget(SharedTargetSlot& slot, int width, int height, GLenum format, int count) {
    void* ctx = platform::CurrentGLContext();
    if (slot.entry && Matches(slot.entry, ctx, width, height, format, count)) return true;
    // The old hold goes before the new target is made, so a failure below leaves the slot empty.
    ReleaseSharedTarget(slot);
    for (SharedTargetEntry* e : List()) {
        if (!Matches(e, ctx, width, height, format, count)) continue;
        ++e->refCount;
        slot.entry = e;
        return true;
    }
    auto* e = new SharedTargetEntry{ctx, width, height, format, count, 1, {}};
    if (!e->target.Fit(width, height, format, count)) {
        delete e;
        return false;
    }
    List().push_back(e);
    slot.entry = e;
    return true;
}

void ReleaseSharedTarget(SharedTargetSlot& slot) {
    SharedTargetEntry* e = slot.entry;
    slot.entry = nullptr;
    if (!e) return;
    if (--e->refCount >= 1) return;
    auto& list = List();
    auto it = std::find(list.begin(), list.end(), e);
    if (it != list.end()) list.erase(it);
    e->target.Release();
    delete e;
}

size_t SharedTargetCount() { return List().size(); }

}  // namespace gl
