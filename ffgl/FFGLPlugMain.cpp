// The host's only way in: decodes function codes, validates what the host
// passes and answers from the registered identity, the prototype instance's
// registry or the named instance.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "ffgl/FFGLPlugin.h"
#include "ffgl/FFGLPluginInfo.h"
#include "gl/EntryPoints.h"
#include "gl/HostState.h"
#include "platform/Platform.h"

namespace {

FFLogCallback g_logCallback = nullptr;

// Every live instance (the prototype included), so a stale or foreign handle
// is refused instead of dereferenced.
std::mutex g_instancesMutex;
// Holds addresses for lookup only; DestroyInstance does the deleting.
std::set<const CFFGLPlugin*> g_instances;
std::mutex g_prototypeMutex;
// Built on first need by Prototype() and guarded by g_prototypeMutex while it is created or
// destroyed. Where both mutexes are needed, this one is taken first and g_instancesMutex second;
// the reverse order could deadlock.
CFFGLPlugin* g_prototype = nullptr;

// Host memory lives well above the first page range; anything below it or
// misaligned cannot be a record we were given.
bool Plausible(const void* p, size_t alignment) {
    // With an alignment of 8, address 65536 passes, but 65540 is refused because it leaves a
    // remainder of 4.
    const auto v = reinterpret_cast<uintptr_t>(p);
    return v >= 65536 && v % alignment == 0;
}

// Checks the address only, not what the record contains. Callers must handle null.
template <typename T>
T* RecordFrom(FFMixed input) {
    void* p = input.PointerValue;
    return Plausible(p, alignof(T)) ? static_cast<T*>(p) : nullptr;
}

FFMixed Fail() { return FFMixedFromUInt(FF_FAIL); }
FFMixed Success() { return FFMixedFromUInt(FF_SUCCESS); }
FFMixed Text(const char* s) { return FFMixedFromPointer(s); }

// The factory runs outside the instance lock. The new object is registered before it is returned,
// so every failure path after this must go through DestroyInstance to take the entry out again.
CFFGLPlugin* CreateInstance() {
    const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
    if (!info || !info->GetFactory()) return nullptr;
    CFFGLPlugin* instance = nullptr;
    if (info->GetFactory()(&instance) != FF_SUCCESS || !instance) return nullptr;
    std::lock_guard<std::mutex> lock(g_instancesMutex);
    g_instances.insert(instance);
    return instance;
}

// The entry goes before the object does, so a lookup can no longer find an address whose
// destructor is running. The delete happens after the lock is released.
void DestroyInstance(CFFGLPlugin* instance) {
    {
        std::lock_guard<std::mutex> lock(g_instancesMutex);
        g_instances.erase(instance);
    }
    delete instance;
}

// Compares the address with the registered ones without reading through it, so an unknown handle
// gives null.
CFFGLPlugin* LiveInstance(void* id) {
    if (!id) return nullptr;
    std::lock_guard<std::mutex> lock(g_instancesMutex);
    auto it = g_instances.find(static_cast<const CFFGLPlugin*>(id));
    return it == g_instances.end() ? nullptr : const_cast<CFFGLPlugin*>(*it);
}

// A failed creation leaves the pointer null, so the next call tries again.
CFFGLPlugin* Prototype() {
    std::lock_guard<std::mutex> lock(g_prototypeMutex);
    if (!g_prototype) g_prototype = CreateInstance();
    return g_prototype;
}

// The named instance, or the prototype when the host names none.
CFFGLPlugin* InstanceOrPrototype(void* id) { return id ? LiveInstance(id) : Prototype(); }

// Builds an instance in a fixed order: parameter defaults, GL entry points, viewport size, then
// InitGL. The first step that fails skips the rest, and the host gets a failure instead of a
// handle.
FFMixed Instantiate(FFGLViewportStruct* vp) {
    // Without a context there is nothing to initialise against; do not spend
    // the one entry-point load on such a call.
    if (!vp || !platform::CurrentGLContext()) return Fail();
    CFFGLPlugin* proto = Prototype();
    if (!proto) return Fail();
    CFFGLPlugin* instance = CreateInstance();
    if (!instance) return Fail();
    bool ok = true;
    try {
        // The defaults are read from the prototype and set by index, which relies on both objects
        // registering the same parameters in the same order.
        for (unsigned i = 0; ok && i < proto->GetNumParams(); ++i)
            ok = instance->SetFloatParameter(i, proto->GetParam(i)->GetDefault());
        ok = ok && gl::LoadEntryPoints();
    } catch (...) {
        ok = false;
    }
    if (ok) {
        gl::HostState hostState;
        try {
            // Comes before InitGL so that the size is already set when the GL resources are made.
            instance->Resize(*vp);
            ok = instance->InitGL(vp) == FF_SUCCESS;
        } catch (...) {
            // Out of memory half-way: release what was made before failing.
            instance->DeInitGL();
            ok = false;
        }
    }
    if (!ok) {
        DestroyInstance(instance);
        return Fail();
    }
    // The address itself is the handle. It must be the CFFGLPlugin pointer, since LiveInstance
    // casts it back to exactly that type.
    return FFMixedFromPointer(instance);
}

// Still answers without a prototype: one input at least and at most, and no top-left orientation.
// An unknown capability is reported as unsupported, not as a failed call.
FFMixed Capability(uint32_t code) {
    const CFFGLPlugin* proto = Prototype();
    switch (code) {
        case FF_CAP_SET_TIME:
            return FFMixedFromUInt(FF_TRUE);
        case FF_CAP_MINIMUM_INPUT_FRAMES:
            return FFMixedFromUInt(proto ? static_cast<uint32_t>(proto->GetMinInputs()) : 1u);
        case FF_CAP_MAXIMUM_INPUT_FRAMES:
            return FFMixedFromUInt(proto ? static_cast<uint32_t>(proto->GetMaxInputs()) : 1u);
        case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
            return FFMixedFromUInt(proto && proto->GetTopLeftOrientation() ? FF_TRUE : FF_FALSE);
        default:
            return FFMixedFromUInt(FF_FALSE);
    }
}

// Gives null both for a parameter that does not exist and for one that is not an option, because
// dynamic_cast passes null through. Callers that must tell the two apart check GetParam first.
const ffgl::ParamOption* OptionParam(const CFFGLPlugin* owner, uint32_t index) {
    if (!owner) return nullptr;
    return dynamic_cast<const ffgl::ParamOption*>(owner->GetParam(index));
}

// Works in two stages. The first switch answers what needs no instance of the host's own; codes it
// does not know fall through to the second, which runs only with a live handle. A new code that
// touches instance state belongs in the second.
FFMixed Dispatch(uint32_t code, FFMixed input, void* id) {
    switch (code) {
        case FF_GET_INFO: {
            const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
            return info ? FFMixedFromPointer(info->GetPluginInfo()) : Fail();
        }
        case FF_GET_EXTENDED_INFO: {
            const CFFGLPluginInfo* info = GetRegisteredPluginInfo();
            return info ? FFMixedFromPointer(info->GetPluginExtendedInfo()) : Fail();
        }
        case FF_INITIALISE_V2:
            // Succeeds again if the prototype already exists.
            return Prototype() ? Success() : Fail();
        case FF_DEINITIALISE: {
            // Held across both the delete and the reset, so Prototype() cannot hand out the dying
            // object. A later query builds a new one.
            std::lock_guard<std::mutex> lock(g_prototypeMutex);
            if (g_prototype) {
                DestroyInstance(g_prototype);
                g_prototype = nullptr;
            }
            return Success();
        }
        case FF_GET_NUM_PARAMETERS: {
            const CFFGLPlugin* proto = Prototype();
            return proto ? FFMixedFromUInt(proto->GetNumParams()) : Fail();
        }
        case FF_GET_PARAMETER_NAME: {
            const CFFGLPlugin* proto = Prototype();
            const ffgl::Param* p = proto ? proto->GetParam(input.UIntValue) : nullptr;
            // The text is the parameter's own string, so the pointer lasts no longer than the
            // prototype.
            return Text(p ? p->GetName().c_str() : nullptr);
        }
        case FF_GET_PARAMETER_DEFAULT: {
            const CFFGLPlugin* proto = Prototype();
            const ffgl::Param* p = proto ? proto->GetParam(input.UIntValue) : nullptr;
            return p ? FFMixedFromFloat(p->GetDefault()) : Fail();
        }
        case FF_GET_PARAMETER_TYPE: {
            const CFFGLPlugin* proto = Prototype();
            const ffgl::Param* p = proto ? proto->GetParam(input.UIntValue) : nullptr;
            return p ? FFMixedFromUInt(p->GetType()) : Fail();
        }
        case FF_GET_RANGE: {
            // The record carries the question and the answer: parameterNumber is read, and range
            // is written only once the parameter is found.
            auto* r = RecordFrom<GetRangeStruct>(input);
            const CFFGLPlugin* proto = Prototype();
            const ffgl::Param* p = (r && proto) ? proto->GetParam(r->parameterNumber) : nullptr;
            if (!p) return Fail();
            r->range = p->GetRange();
            return Success();
        }
        case FF_GET_PLUGIN_CAPS:
            return Capability(input.UIntValue);
        case FF_GET_NUM_PARAMETER_ELEMENTS: {
            const CFFGLPlugin* owner = InstanceOrPrototype(id);
            // An unknown parameter is a failure, while a known one that is not an option has zero
            // elements.
            if (!owner || !owner->GetParam(input.UIntValue)) return Fail();
            const ffgl::ParamOption* opt = OptionParam(owner, input.UIntValue);
            return FFMixedFromUInt(opt ? static_cast<uint32_t>(opt->GetOptions().size()) : 0u);
        }
        case FF_GET_PARAMETER_ELEMENT_NAME: {
            auto* q = RecordFrom<GetParameterElementNameStruct>(input);
            const ffgl::ParamOption* opt = q ? OptionParam(InstanceOrPrototype(id), q->ParameterNumber) : nullptr;
            // A refused record leaves opt null, so q is not read in that case. Element numbers run
            // from 0 to size - 1.
            if (!opt || q->ElementNumber >= opt->GetOptions().size()) return Text(nullptr);
            return Text(opt->GetOptions()[q->ElementNumber].label.c_str());
        }
        case FF_GET_PARAMETER_ELEMENT_VALUE: {
            auto* q = RecordFrom<GetParameterElementValueStruct>(input);
            const ffgl::ParamOption* opt = q ? OptionParam(InstanceOrPrototype(id), q->ParameterNumber) : nullptr;
            if (!opt || q->ElementNumber >= opt->GetOptions().size()) return Fail();
            return FFMixedFromFloat(opt->GetOptions()[q->ElementNumber].value);
        }
        case FF_INSTANTIATE_GL:
            return Instantiate(RecordFrom<FFGLViewportStruct>(input));
        default:
            break;
    }

    // Everything below acts on a live instance created by the host.
    CFFGLPlugin* instance = LiveInstance(id);
    // The prototype is refused although it is registered: deinstantiating it through a handle
    // would leave g_prototype pointing at a deleted object.
    if (!instance || instance == g_prototype) return Fail();
    switch (code) {
        case FF_GET_PARAMETER_DISPLAY: {
            const ffgl::Param* p = instance->GetParam(input.UIntValue);
            if (!p) return Text(nullptr);
            // GetDisplayText returns a temporary, so the text is kept in the instance to outlive
            // this call. The next display request on the same instance replaces it.
            instance->displayText = p->GetDisplayText();
            return Text(instance->displayText.c_str());
        }
        case FF_GET_PARAMETER_DISPLAY_NAME: {
            const ffgl::Param* p = instance->GetParam(input.UIntValue);
            return Text(p ? p->GetDisplayName().c_str() : nullptr);
        }
        case FF_SET_PARAMETER: {
            auto* s = RecordFrom<SetParameterStruct>(input);
            if (!s) return Fail();
            return instance->SetFloatParameter(s->ParameterNumber, FFMixedToFloat(s->NewParameterValue)) ? Success()
                                                                                                          : Fail();
        }
        case FF_GET_PARAMETER: {
            const ffgl::Param* p = instance->GetParam(input.UIntValue);
            // Returns the value as stored, not clamped: after 1.5 is sent to a 0..1 range, the
            // host reads 1.5 back.
            return p ? FFMixedFromFloat(p->GetValue()) : Fail();
        }
        case FF_GET_INPUT_STATUS:
            // Input 0 is reported in use whether or not FF_CONNECT has been received.
            return input.UIntValue == 0 ? FFMixedFromUInt(1) : Fail();
        case FF_PROCESS_OPENGL: {
            auto* pGL = RecordFrom<ProcessOpenGLStruct>(input);
            if (!pGL) return Fail();
            // Declared before the draw, so it lives until the result has been formed.
            gl::HostState hostState;
            return FFMixedFromUInt(instance->ProcessOpenGL(pGL));
        }
        case FF_DEINSTANTIATE_GL: {
            // Declared first so that it outlives both the GL clean-up and the instance's
            // destructor. DeInitGL has to run while the object still exists.
            gl::HostState hostState;
            instance->DeInitGL();
            DestroyInstance(instance);
            return Success();
        }
        case FF_SET_TIME: {
            // The time arrives as the address of a double, not in the input value itself.
            auto* t = RecordFrom<double>(input);
            if (!t) return Fail();
            instance->SetTime(*t);
            return Success();
        }
        case FF_CONNECT:
            instance->SetConnected(true);
            return Success();
        case FF_DISCONNECT:
            instance->SetConnected(false);
            return Success();
        case FF_RESIZE: {
            auto* vp = RecordFrom<FFGLViewportStruct>(input);
            if (!vp) return Fail();
            instance->Resize(*vp);
            return Success();
        }
        case FF_SET_BEAT_INFO: {
            auto* b = RecordFrom<SetBeatinfoStruct>(input);
            if (!b) return Fail();
            instance->SetBeatInfo(b->bpm, b->barPhase);
            return Success();
        }
        default:
            return Fail();
    }
}

}  // namespace

// A caught exception gives the host the same answer as an unknown code or a refused handle.
FFGL_EXPORT FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed inputValue, void* instanceID) {
    try {
        return Dispatch(functionCode, inputValue, instanceID);
    } catch (...) {
        // Nothing may unwind into the host; out-of-memory is the only source.
        return Fail();
    }
}

FFGL_EXPORT void FF_CALL SetLogCallback(FFLogCallback log) { g_logCallback = log; }
