// The library's identity and instance factory, registered when it is loaded.
#include "ffgl/FFGLPluginInfo.h"
#include "plugin/Tavlin.h"

namespace {

FFResult CreateTavlin(CFFGLPlugin** instance) {
    *instance = new plugin::Tavlin();
    return FF_SUCCESS;
}

const CFFGLPluginInfo kPluginInfo(CreateTavlin, "KQZ2", "Vey Tavlin", 2, 1, 1, 0, FF_EFFECT, "", "");

}  // namespace
