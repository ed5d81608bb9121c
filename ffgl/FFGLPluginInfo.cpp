/*
 * Fills the two records a host reads about the plugin and publishes the finished object through a
 * file-level pointer. A later construction replaces the earlier registration.
 */
#include "ffgl/FFGLPluginInfo.h"

#include <algorithm>
#include <cstring>

// Constant-initialised, so it is already null before any static object's constructor can register.
static const CFFGLPluginInfo* g_registered = nullptr;

const CFFGLPluginInfo* GetRegisteredPluginInfo() { return g_registered; }

CFFGLPluginInfo::CFFGLPluginInfo(FFGLFactoryFn factoryFn, const char* uniqueId, const char* name,
                                 uint32_t apiMajor, uint32_t apiMinor, uint32_t versionMajor,
                                 uint32_t versionMinor, FFPluginType type, const char* description,
                                 const char* about)
    : factory(factoryFn) {
    std::memset(&info, 0, sizeof info);
    info.APIMajorVersion = apiMajor;
    info.APIMinorVersion = apiMinor;
    // Four identifier bytes with no terminator; the name field is NUL-padded.
    std::memcpy(info.PluginUniqueID, uniqueId, std::min<size_t>(4, std::strlen(uniqueId)));
    // A name of 16 bytes or more fills the field and leaves no terminator, so readers must stop at
    // the field's size.
    std::memcpy(info.PluginName, name, std::min(sizeof info.PluginName, std::strlen(name)));
    info.PluginType = type;

    extendedInfo.PluginMajorVersion = versionMajor;
    extendedInfo.PluginMinorVersion = versionMinor;
    // Just the pointers are stored here, so both texts must outlive this object.
    extendedInfo.Description = description;
    extendedInfo.About = about;
    extendedInfo.FreeFrameExtendedDataSize = 0;
    extendedInfo.FreeFrameExtendedDataBlock = nullptr;
    g_registered = this;
}
