// The plugin's identity, registered once per library by a static object, and
// the factory that makes instances.
#pragma once

#include "ffgl/FFGLTypes.h"

class CFFGLPlugin;

using FFGLFactoryFn = FFResult (*)(CFFGLPlugin** instance);

class CFFGLPluginInfo {
public:
    CFFGLPluginInfo(FFGLFactoryFn factory, const char* uniqueId, const char* name, uint32_t apiMajor,
                    uint32_t apiMinor, uint32_t versionMajor, uint32_t versionMinor, FFPluginType type,
                    const char* description, const char* about);

    const PluginInfoStruct* GetPluginInfo() const { return &info; }
    const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extendedInfo; }
    FFGLFactoryFn GetFactory() const { return factory; }

private:
    PluginInfoStruct info;
    PluginExtendedInfoStruct extendedInfo;
    FFGLFactoryFn factory;
};

// The one registered identity of this library, or null when none is.
const CFFGLPluginInfo* GetRegisteredPluginInfo();
