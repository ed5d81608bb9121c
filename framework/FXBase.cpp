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

ffglqs::ParamHandle FXBase::AddRangeParam(const std::string& name, float defaultValue, float min, float max) {
    return AddParam(ffglqs::ParamRange::Create(name, defaultValue, {min, max}));
}

ffglqs::ParamHandle FXBase::AddOptionParam(const std::string& name, const std::vector<std::string>& labels,
                                           int defaultIndex) {
    return AddParam(ffglqs::ParamOption::Create(name, labels, defaultIndex));
}

void FXBase::SetupEffect(const std::string& source, const EffectSetup& setup) {
    autoMaterial = std::min(std::max(static_cast<int>(setup.autoMaterial), 0), debris::kDebrisMaterialCount - 1);

    // An effect that brings its own motion sensitivity runs without the
    // framework's motion field and reveal.
    const bool ownMotion = FindParam("Motion_Sens") != nullptr;
    if (!ownMotion) {
        revealEnabled = true;
        params.motionMode = AddOptionParam("Motion_Mode", {"No Motion", "Motion"}, 0);
        params.motion = AddRangeParam("Motion", 1.0f, 0.0f, 1.0f);
        params.motionSens = AddRangeParam("Motion_Sens", 0.6f, 0.0f, 1.0f);
        params.motionDecay = AddRangeParam("Motion_Decay", 0.92f, 0.0f, 0.99f);
        motionEnabled = true;
    }
    if (setup.studioRelief) params.studio3D = AddRangeParam("Studio_3D", 0.0f, 0.0f, 1.0f);

    const bool fullFrame = setup.mask == EffectSetup::Mask::FullFrame;
    const bool lumaKey = setup.mask == EffectSetup::Mask::PersonByLuma;
    params.debris = AddRangeParam("Debris", 0.35f, 0.0f, 1.0f);
    params.collide = AddRangeParam("Collide", 1.0f, 0.0f, 1.0f);
    params.ground = AddRangeParam("Ground", 1.0f, 0.0f, 1.0f);
    params.material = AddOptionParam("Material", debris::MaterialOptionLabels(), 0);
    params.edgeSmooth = AddRangeParam("Edge_Smooth", 0.8f, 0.0f, 1.0f);
    params.inertia = AddRangeParam("Inertia", 1.0f, 0.0f, 2.0f);
    params.scope = AddOptionParam("Scope", {"Full Frame", "Person"}, fullFrame ? 0 : 1);
    params.maskSource = AddOptionParam("Mask_Source", {"Alpha (VeyAlpha)", "Luma Key"}, lumaKey ? 1 : 0);
    params.lumaKey = AddRangeParam("Luma_Key", 0.12f, 0.0f, 1.0f);
    params.renderScale = AddOptionParam("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0);

    for (unsigned i = 0; i < GetNumParams(); ++i) {
        ffglqs::Param* p = GetParam(i);
        std::string display = p->GetName();
        std::replace(display.begin(), display.end(), '_', ' ');
        p->SetDisplayName(display);
    }

    make3DEnabled = setup.studioRelief;
    effectSource = source;
    FindReliefSwitches(source);
    if (!setup.cellSideParam.empty()) {
        cellSide = ffglqs::ParamHandle(FindParam(setup.cellSideParam));
        cellSideShare = setup.cellSideShare;
        cellTexels = std::max(setup.cellTexels, 1);
    }
    SetFragmentShader(framework::AssembleEffectProgram(source, make3DEnabled, revealEnabled, true, CellTableUsed()));
}
