#include "framework/FXBase.h"

#include <algorithm>

#include "framework/EffectAssembly.h"

FXBase::FXBase() : ffglqs::Effect(false) {
    SetMinInputs(1);
    SetMaxInputs(1);
}

// GL objects are released by Clean on the host's context; nothing here may
// touch GL.
FXBase::~FXBase() = default;

void FXBase::AddRangeParam(const std::string& name, float defaultValue, float min, float max) {
    AddParam(ffglqs::ParamRange::Create(name, defaultValue, {min, max}));
}

void FXBase::AddOptionParam(const std::string& name, const std::vector<std::string>& labels, int defaultIndex) {
    AddParam(ffglqs::ParamOption::Create(name, labels, defaultIndex));
}

void FXBase::SetupEffect(const std::string& source, bool make3D, int autoMaterialIndex, int maskDefault) {
    autoMaterial = std::min(std::max(autoMaterialIndex, 0), 9);

    // An effect that brings its own motion sensitivity runs without the
    // framework's motion field and reveal.
    const bool ownMotion = FindParam("Motion_Sens") != nullptr;
    if (!ownMotion) {
        revealEnabled = true;
        AddOptionParam("Motion_Mode", {"No Motion", "Motion"}, 0);
        AddRangeParam("Motion", 1.0f, 0.0f, 1.0f);
        AddRangeParam("Motion_Sens", 0.6f, 0.0f, 1.0f);
        AddRangeParam("Motion_Decay", 0.92f, 0.0f, 0.99f);
        motionEnabled = true;
    }
    if (make3D) AddRangeParam("Studio_3D", 0.0f, 0.0f, 1.0f);

    AddRangeParam("Debris", 0.35f, 0.0f, 1.0f);
    AddRangeParam("Collide", 1.0f, 0.0f, 1.0f);
    AddRangeParam("Ground", 1.0f, 0.0f, 1.0f);
    AddOptionParam("Material",
                   {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light",
                    "Sparks", "Sand Dust", "Digital"},
                   0);
    AddRangeParam("Edge_Smooth", 0.8f, 0.0f, 1.0f);
    AddRangeParam("Inertia", 1.0f, 0.0f, 2.0f);
    AddOptionParam("Scope", {"Full Frame", "Person"}, maskDefault == 2 ? 0 : 1);
    AddOptionParam("Mask_Source", {"Alpha (VeyAlpha)", "Luma Key"}, maskDefault == 1 ? 1 : 0);
    AddRangeParam("Luma_Key", 0.12f, 0.0f, 1.0f);
    AddOptionParam("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);

    for (unsigned i = 0; i < GetNumParams(); ++i) {
        ffglqs::Param* p = GetParam(i);
        std::string display = p->GetName();
        std::replace(display.begin(), display.end(), '_', ' ');
        p->SetDisplayName(display);
    }

    make3DEnabled = make3D;
    effectSource = source;
    FindReliefSwitches(source);
    SetFragmentShader(framework::AssembleEffectProgram(source, make3D, revealEnabled));
}
