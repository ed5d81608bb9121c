#include "ffgl/FFGLPluginManager.h"

ffglqs::Param* CFFGLPluginManager::GetParam(unsigned index) const {
    return index < params.size() ? params[index].get() : nullptr;
}

ffglqs::Param* CFFGLPluginManager::FindParam(const std::string& name) const {
    for (const auto& p : params)
        if (p->GetName() == name) return p.get();
    return nullptr;
}

float CFFGLPluginManager::GetParamValue(const std::string& name, float fallback) const {
    const ffglqs::Param* p = FindParam(name);
    return p ? p->GetValue() : fallback;
}
