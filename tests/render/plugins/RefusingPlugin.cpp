// A well-formed FFGL 2.1 effect that refuses to instantiate: what a host sees
// when a plugin's GL set-up fails on its context.
#include <cstring>

#include "ffgl/FFGLTypes.h"

namespace {

PluginInfoStruct info = {2, 1, {'R', 'F', 'S', 'E'}, "Refuser", FF_EFFECT};
PluginExtendedInfoStruct extended = {1, 0, "", "", 0, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) FFMixed plugMain(uint32_t code, FFMixed input, void*) {
    switch (code) {
        case FF_GET_INFO:
            return FFMixedFromPointer(&info);
        case FF_GET_EXTENDED_INFO:
            return FFMixedFromPointer(&extended);
        case FF_INITIALISE_V2:
        case FF_DEINITIALISE:
            return FFMixedFromUInt(FF_SUCCESS);
        case FF_GET_NUM_PARAMETERS:
            return FFMixedFromUInt(0);
        case FF_GET_PLUGIN_CAPS:
            return FFMixedFromUInt(input.UIntValue == FF_CAP_MINIMUM_INPUT_FRAMES ||
                                           input.UIntValue == FF_CAP_MAXIMUM_INPUT_FRAMES
                                       ? 1u
                                       : 0u);
        default:
            return FFMixedFromUInt(FF_FAIL);  // instantiation (18) among them
    }
}
