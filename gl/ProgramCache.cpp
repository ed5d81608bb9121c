#include "gl/ProgramCache.h"

#include <algorithm>

namespace gl {

// Programs may outlive static destruction order in a host, so the cache is
// never destroyed; once every program is gone, unloading leaves nothing.
ProgramCache& ProgramCache::Instance() { return platform::LibraryStatic<ProgramCache>(); }

void ProgramCache::ReleaseIdleStorage() {
    std::lock_guard<std::mutex> lock(mutex);
    if (entries.empty()) std::vector<ProgramCacheEntry*>().swap(entries);
}

namespace {

// Unloading the library with no program left.
const platform::AtUnload releaseIdleCache([] { ProgramCache::Instance().ReleaseIdleStorage(); });

}  // namespace

ProgramCacheEntry* ProgramCache::Acquire(void* context, const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex);
    for (ProgramCacheEntry* e : entries) {
        if (e->context != context || e->key != key) continue;
        // A context that was destroyed may hand its handle to a new one.
        if (!glIsProgram(e->program)) continue;
        ++e->refCount;
        return e;
    }
    return nullptr;
}

ProgramCacheEntry* ProgramCache::Insert(void* context, std::string key, GLuint program) {
    auto* e = new ProgramCacheEntry{context, std::move(key), program, 1};
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(e);
    return e;
}

void ProgramCache::Release(ProgramCacheEntry* entry) {
    if (!entry) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (entry->refCount-- > 1) return;
        auto it = std::find(entries.begin(), entries.end(), entry);
        if (it != entries.end()) entries.erase(it);
    }
    if (glIsProgram(entry->program)) glDeleteProgram(entry->program);
    delete entry;
}

size_t ProgramCache::EntryCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
}

std::string MakeProgramKey(const std::string& vertex, const std::string& geometry, const std::string& fragment,
                           const std::vector<std::string>& varyings) {
    std::string key;
    key.reserve(vertex.size() + geometry.size() + fragment.size() + 8);
    key += vertex;
    key += '\x01';
    key += geometry;
    key += '\x01';
    key += fragment;
    key += '\x01';
    for (const std::string& v : varyings) {
        key += v;
        key += '\x02';
    }
    return key;
}

}  // namespace gl
