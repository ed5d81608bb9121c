/*
 * Forwards float access to the parameter at an index; an unknown index refuses writes and reads as
 * 0.
 */
#include "ffgl/FFGLPlugin.h"

bool CFFGLPlugin::SetFloatParameter(unsigned index, float value) {
    ffgl::Param* p = GetParam(index);
    return p && p->SetValue(value);
}

float CFFGLPlugin::GetFloatParameter(unsigned index) const {
    const ffgl::Param* p = GetParam(index);
    return p ? p->GetValue() : 0.0f;
}
