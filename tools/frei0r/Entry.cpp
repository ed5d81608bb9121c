// The frei0r 1.2 entry points of vey_tavlin.so. Nothing may unwind into the
// editor: every entry catches everything and degrades to doing nothing, and
// a filter that cannot render passes its frames through.
#include <dlfcn.h>

// The header declares the entry points without C linkage of its own.
extern "C" {
#include <frei0r.h>
}

#include <cstring>
#include <memory>

#include "tools/frei0r/Filter.h"
#include "tools/frei0r/SharedPlugin.h"

#define F0R_EXPORT extern "C" __attribute__((visibility("default")))

using veyfrei0r::Filter;
using veyfrei0r::SharedPlugin;

namespace {

// FFmpeg's frei0r filter (in libavfilter) sends the frame time in
// milliseconds; MLT and the frei0r definition use seconds.
bool CalledFromLibavfilter(const void* returnAddress) {
    Dl_info info{};
    if (!dladdr(returnAddress, &info) || !info.dli_fname) return false;
    const char* slash = std::strrchr(info.dli_fname, '/');
    const char* file = slash ? slash + 1 : info.dli_fname;
    return std::strncmp(file, "libavfilter.so", 14) == 0;
}

}  // namespace

F0R_EXPORT int f0r_init() {
    try {
        SharedPlugin::Hold();
        return 1;
    } catch (...) {
        return 0;
    }
}

F0R_EXPORT void f0r_deinit() {
    try {
        SharedPlugin::Drop();
    } catch (...) {
    }
}

F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (!info) return;
    info->name = "Vey Tavlin";
    info->author = "Vey Tavlin maintainers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->explanation =
        "Turns a keyed subject (alpha) into an animated composition of bordered tiles that drop out, "
        "reshuffle and break away as fragments; the Vey Tavlin FFGL effect on a headless GL context";
    try {
        info->num_params = static_cast<int>(SharedPlugin::Get().Parameters().size());
    } catch (...) {
        info->num_params = 0;
    }
}

F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (!info) return;
    try {
        const auto& table = SharedPlugin::Get().Parameters();
        if (index < 0 || static_cast<size_t>(index) >= table.size()) return;
        info->name = table[index].name.c_str();
        info->type = F0R_PARAM_DOUBLE;
        info->explanation = table[index].explanation.c_str();
    } catch (...) {
    }
}

F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        return Filter::Create(width, height).release();
    } catch (...) {
        return nullptr;
    }
}

F0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
    try {
        delete static_cast<Filter*>(instance);
    } catch (...) {
    }
}

F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance || !param) return;
    try {
        static_cast<Filter*>(instance)->SetParameter(index, *static_cast<const double*>(param));
    } catch (...) {
    }
}

F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (!instance || !param) return;
    try {
        if (const auto value = static_cast<Filter*>(instance)->GetParameter(index))
            *static_cast<double*>(param) = *value;
    } catch (...) {
    }
}

F0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe, uint32_t* outframe) {
    if (!instance || !inframe || !outframe) return;
    const bool milliseconds = CalledFromLibavfilter(__builtin_return_address(0));
    auto* filter = static_cast<Filter*>(instance);
    try {
        filter->Update(milliseconds ? time / 1000.0 : time, inframe, outframe);
    } catch (...) {
        // Out of memory half-way: the editor still gets its picture.
        filter->PassThrough(inframe, outframe);
    }
}
