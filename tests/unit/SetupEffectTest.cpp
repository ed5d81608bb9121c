/*
 * Checks how an effect is put together: which parameters it registers and in what order, how host
 * values are stored and used, and how its GLSL source becomes a full shader program. ProbeEffect
 * stands for a real effect, adding its own parameters and then calling SetupEffect, which appends
 * the shared ones and builds the code. The later tests call the text functions directly. Shaders
 * are compared as strings throughout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/EffectAssembly.h"
#include "framework/FXBase.h"

namespace {

const char* const kTinySource = "void main() { fragColor = srcPM(i_uv / maxUV); }\n";

// A minimal effect of the family: its own range parameters, then the framework's.
class ProbeEffect : public framework::FXBase {
public:
    // The effect's own parameters must be added before SetupEffect runs, because an existing
    // Motion_Sens decides whether the shared motion group is added. The integers are cast
    // unchecked so that tests can pass values outside the enums, such as material 12.
    ProbeEffect(const std::vector<std::string>& own, bool make3D, int autoMaterial, int maskDefault) {
        for (const std::string& name : own) AddRangeParam(name, 0.5f, 0.0f, 1.0f);
        framework::EffectSetup setup;
        setup.studioRelief = make3D;
        setup.autoMaterial = static_cast<debris::MaterialId>(autoMaterial);
        setup.mask = static_cast<framework::EffectSetup::Mask>(maskDefault);
        SetupEffect(kTinySource, setup);
    }
};

// Lists names by parameter index, so comparing the lists checks the order as well as the set.
std::vector<std::string> Names(const framework::FXBase& fx) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < fx.GetNumParams(); ++i) names.push_back(fx.GetParam(i)->GetName());
    return names;
}

const std::vector<std::string> kTail = {"Debris", "Collide", "Ground", "Material", "Edge_Smooth", "Inertia",
                                        "Scope", "Mask_Source", "Luma_Key", "Render_Scale"};
// These four come and go as one group. Studio_3D, when present, sits between them and kTail.
const std::vector<std::string> kMotion = {"Motion_Mode", "Motion", "Motion_Sens", "Motion_Decay"};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// An effect that declares its own Motion_Sens gets none of the four shared motion parameters, and
// both motion and reveal are off. The match is case-sensitive: motion_sens leaves the whole group
// in place.
TEST(SetupEffect, RegistersFrameworkParametersAfterTheEffectsOwn) {
    struct Case {
        const char* what;
        std::vector<std::string> own;
        bool make3D;
        std::vector<std::string> expected;
        bool motion;
    } cases[] = {
        {"no own parameters", {}, true, Concat({kMotion, {"Studio_3D"}, kTail}), true},
        {"make3D false", {"Amount"}, false, Concat({{"Amount"}, kMotion, kTail}), true},
        {"own Motion_Sens", {"Motion_Sens"}, true, Concat({{"Motion_Sens"}, {"Studio_3D"}, kTail}), false},
        {"case differs", {"motion_sens"}, false, Concat({{"motion_sens"}, kMotion, kTail}), true},
    };
    for (const Case& c : cases) {
        ProbeEffect fx(c.own, c.make3D, 0, 0);
        EXPECT_EQ(Names(fx), c.expected) << c.what;
        EXPECT_EQ(fx.IsMotionEnabled(), c.motion) << c.what;
        EXPECT_EQ(fx.IsRevealEnabled(), c.motion) << c.what;
        const std::string code = fx.GetFragmentShaderCode();
        // rfind with position 0 can match only at the start, so this requires the define to be the
        // very first line of the shader.
        EXPECT_EQ(code.rfind(std::string("#define FX_MAKE_3D ") + (c.make3D ? "1" : "0") + "\n", 0), 0u) << c.what;
        EXPECT_NE(code.find(std::string("#define FX_MOTION_REVEAL ") + (c.motion ? "1" : "0") + "\n"),
                  std::string::npos)
            << c.what;
    }
}

// Materials clamp to 0..9, so -3 is stored as 0 and 12 as 9. Mask 1 sets Mask_Source to 1, mask 2
// sets Scope to 0, and an unknown mask such as 7 gets the same defaults as mask 0.
TEST(SetupEffect, ClampsAutoMaterialAndChoosesMaskDefaults) {
    struct Case {
        int autoMaterial, maskDefault;
        int storedMaterial;
        float scope, source;
    } cases[] = {{-3, 0, 0, 1, 0}, {12, 2, 9, 0, 0}, {5, 1, 5, 1, 1}, {0, 7, 0, 1, 0}};
    for (const Case& c : cases) {
        ProbeEffect fx({}, true, c.autoMaterial, c.maskDefault);
        EXPECT_EQ(fx.GetAutoMaterial(), c.storedMaterial);
        EXPECT_EQ(fx.FindParam("Scope")->GetDefault(), c.scope) << c.maskDefault;
        EXPECT_EQ(fx.FindParam("Mask_Source")->GetDefault(), c.source) << c.maskDefault;
    }
}

// Each underscore becomes one space, so doubled and trailing ones keep their width. Lookup still
// uses the underscored name.
TEST(SetupEffect, DisplayNamesReplaceUnderscoresWithSpaces) {
    ProbeEffect fx({"Drift_Angle", "Volume_3D", "A__B_"}, true, 1, 0);
    EXPECT_EQ(fx.FindParam("Drift_Angle")->GetDisplayName(), "Drift Angle");
    EXPECT_EQ(fx.FindParam("Volume_3D")->GetDisplayName(), "Volume 3D");
    EXPECT_EQ(fx.FindParam("A__B_")->GetDisplayName(), "A  B ");
    EXPECT_EQ(fx.FindParam("Debris")->GetDisplayName(), "Debris");
    EXPECT_EQ(fx.FindParam("Mask_Source")->GetDisplayName(), "Mask Source");
}

// An option keeps the raw float if its whole part is in the list: 11.6 and -0.4 stay as sent,
// while 14 and -1 are stored as 0. A range stores any finite number, even one outside its limits.
// NaN and infinity are refused and leave the old value.
TEST(ParameterValues, OptionsAndRangesStoreWhatTheHostSends) {
    ProbeEffect fx({}, true, 1, 0);
    ffgl::Param* material = fx.FindParam("Material");
    ffgl::Param* inertia = fx.FindParam("Inertia");
    struct Case {
        ffgl::Param* p;
        float sent;
        bool accepted;
        float stored;
    } cases[] = {
        {material, 14.0f, true, 0.0f},  {material, 3.0f, true, 3.0f},    {material, 11.6f, true, 11.6f},
        {material, -0.4f, true, -0.4f}, {material, -1.0f, true, 0.0f},   {inertia, 3.0f, true, 3.0f},
        {inertia, -7.5f, true, -7.5f},  {inertia, NAN, false, -7.5f},    {inertia, INFINITY, false, -7.5f},
        {material, NAN, false, -7.5f},
    };
    for (const Case& c : cases) {
        // The cases share two parameters and run in order, so the value a refused call must
        // preserve is whatever the previous case left. The stored column is not read for refused
        // cases.
        const float before = c.p->GetValue();
        EXPECT_EQ(c.p->SetValue(c.sent), c.accepted) << c.p->GetName() << " " << c.sent;
        EXPECT_EQ(c.p->GetValue(), c.accepted ? c.stored : before) << c.p->GetName() << " " << c.sent;
    }
}

// What the effect uses is the sent value clamped to the declared range (an
// option's range runs from its first to its last option); the value the host
// reads back stays what it sent.
TEST(ParameterValues, UsedValuesAreClampedToTheDeclaredRange) {
    ProbeEffect fx({}, true, 1, 0);
    struct Case {
        const char* name;
        float sent;
        float used;
    } cases[] = {
        {"Inertia", 3.0f, 2.0f},  {"Inertia", -7.5f, 0.0f},  {"Inertia", 1.25f, 1.25f},  {"Inertia", 2.0f, 2.0f},
        {"Debris", 1.5f, 1.0f},   {"Motion_Decay", 1.0f, 0.99f}, {"Material", 11.6f, 11.0f}, {"Material", -0.4f, 0.0f},
        {"Material", 7.0f, 7.0f}, {"Scope", 1.4f, 1.0f},
    };
    for (const Case& c : cases) {
        ffgl::Param* p = fx.FindParam(c.name);
        // Ends the test on an unknown name, since p is dereferenced next.
        ASSERT_NE(p, nullptr) << c.name;
        ASSERT_TRUE(p->SetValue(c.sent)) << c.name << " " << c.sent;
        // Inertia runs from 0 to 2, so 3 is used as 2 and -7.5 as 0. Material ends at 11, which is
        // why 11.6 is used as 11.
        EXPECT_EQ(p->GetClampedValue(), c.used) << c.name << " " << c.sent;
        EXPECT_EQ(p->GetValue(), c.sent) << c.name << " " << c.sent;
    }
}

// This is plain text replacement. Only the first exact "void main()" is renamed, so an effect must
// spell its entry point that way, without a space or void in the brackets. Every i_uv is replaced,
// even inside a longer name or a comment, so pi_uv turns into pfxUV.
TEST(EffectAssembly, SubstitutesEntryPointOnceAndEveryCoordinate) {
    struct Case {
        const char* source;
        const char* expected;
    } cases[] = {
        {"void main() { }", "void fxMainVey() { }"},
        {"void main() {} void main() {}", "void fxMainVey() {} void main() {}"},
        {"void main( ) {}", "void main( ) {}"},
        {"void main(void) {}", "void main(void) {}"},
        {"vec2 a = i_uv; float pi_uv; // i_uv", "vec2 a = fxUV; float pfxUV; // fxUV"},
        {"i_uvi_uv", "fxUVfxUV"},
    };
    for (const Case& c : cases) EXPECT_EQ(framework::SubstituteEffectSource(c.source), c.expected) << c.source;
}

// What the frame driver reads to know when a frame may leave the volume
// relief out: the third argument of every vol3D and vol3DPM call, as written.
TEST(EffectAssembly, ReliefAmountsAreTheCallsThirdArguments) {
    const std::string source = "vec4 a = vol3DPM(res, uv, Volume_3D);\n"
                               "vec3 b = vol3D(c, mix(u, v, 0.5), 0.5 * Amount );\n"
                               "vec3 c = myvol3D(x, y, Other);\n";
    // The result doesn't follow source order. Commas inside nested brackets don't split arguments,
    // so mix(u, v, 0.5) counts as one, and outer spaces are trimmed. The longer name myvol3D is
    // not taken for a call.
    EXPECT_EQ(framework::ReliefAmounts(source), (std::vector<std::string>{"0.5 * Amount", "Volume_3D"}));
    EXPECT_TRUE(framework::ReliefAmounts("fragColor = vec4(1.0);").empty());
    // A lean build's header says the relief is out; the full build's does not.
    EXPECT_NE(framework::DefineHeader(true, true, false).find("#define FX_NO_VOLUME_RELIEF"), std::string::npos);
    // Leaving out the third argument gives the full build.
    EXPECT_EQ(framework::DefineHeader(true, true).find("FX_NO_VOLUME_RELIEF"), std::string::npos);
}

TEST(EffectAssembly, LaysOutHeaderLibrariesAndSanitisedBody) {
    const std::string code = framework::AssembleEffectProgram("void main() { fragColor = vec4(pow(1.0, 2.0)); }",
                                                              true, false);
    const size_t safeMath = code.find("float fxPow(float x, float y)");
    const size_t common = code.find("VeyFX common");
    const size_t effect = code.find("void fxMainVey()");
    // The effect's own entry point has been renamed by now, so this finds the wrapper's main.
    const size_t wrapper = code.find("void main()");
    // A missing piece must stop the test here: npos is the largest size_t, so a lost later piece
    // would still pass the order checks below.
    ASSERT_NE(safeMath, std::string::npos);
    ASSERT_NE(common, std::string::npos);
    ASSERT_NE(effect, std::string::npos);
    ASSERT_NE(wrapper, std::string::npos);
    // GLSL needs a function declared before it is called, so the guarded functions come first and
    // the wrapper, which calls the effect, comes last.
    EXPECT_LT(safeMath, common);
    EXPECT_LT(common, effect);
    EXPECT_LT(effect, wrapper);
    EXPECT_EQ(code.rfind("#define FX_MAKE_3D 1\n#define FX_MOTION_REVEAL 0\n", 0), 0u);
    EXPECT_NE(code.find("vec2 fxUV;"), std::string::npos);
    // The uniform is declared even though this program is assembled with reveal set to 0.
    EXPECT_NE(code.find("uniform sampler2D revealField;"), std::string::npos);
    // The effect's and the wrapper's calls go through the guarded versions.
    EXPECT_NE(code.find("vec4(fxPow(1.0, 2.0))"), std::string::npos);
    // The wrapper keeps i_uv, as only the effect's source has its coordinate renamed, but its
    // calls are still guarded.
    EXPECT_NE(code.find("fxSmoothstep(0.02, 0.5, texture(revealField, i_uv).r)"), std::string::npos);
    // No raw call of a guarded built-in survives outside the safe-maths library.
    EXPECT_EQ(code.find("smoothstep("), std::string::npos);
    // The search starts at the common part because the safe-maths library before it holds raw pow
    // and sqrt calls. The smoothstep check above can cover the whole text.
    EXPECT_EQ(code.find(" pow(", common), std::string::npos);
    EXPECT_EQ(code.find("sqrt(", common), std::string::npos);
}

}  // namespace
