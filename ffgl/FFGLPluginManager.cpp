/*
 * Looks parameters up by index or name; the returned pointers are borrowed from the registry's
 * shared pointers.
 */
#include "ffgl/FFGLPluginManager.h"

ffgl::Param* CFFGLPluginManager::GetParam(unsigned index) const {
    return index < params.size() ? params[index].get() : nullptr;
}

ffgl::Param* CFFGLPluginManager::FindParam(const std::string& name) const {
    for (const auto& p : params)
        if (p->GetName() == name) return p.get();
    return nullptr;
}
