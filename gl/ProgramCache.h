// Process-wide list of linked programs, one per GL context and distinct source
// set, shared by reference count so identical instances compile once.
#pragma once

#include <GL/glew.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/LibraryStatic.h"

namespace gl {

struct ProgramCacheEntry {
    void* context;
    std::string key;
    GLuint program;
    int refCount;
};

class ProgramCache {
public:
    static ProgramCache& Instance();

    // The entry for (context, key) whose program GL still knows, with its count
    // raised; null when there is none.
    ProgramCacheEntry* Acquire(void* context, const std::string& key);
    // Appends a freshly linked program with a count of 1.
    ProgramCacheEntry* Insert(void* context, std::string key, GLuint program);
    // Drops one hold; the last hold removes the entry and deletes its program.
    void Release(ProgramCacheEntry* entry);

    size_t EntryCount();
    // Gives the list's own buffer back when no program is left (the cache
    // stays usable); run when the library is unloaded.
    void ReleaseIdleStorage();

private:
    friend ProgramCache& platform::LibraryStatic<ProgramCache>();
    ProgramCache() = default;
    std::mutex mutex;
    std::vector<ProgramCacheEntry*> entries;
};

// The byte string that decides whether two compile requests may share.
std::string MakeProgramKey(const std::string& vertex, const std::string& geometry, const std::string& fragment,
                           const std::vector<std::string>& varyings);

}  // namespace gl
