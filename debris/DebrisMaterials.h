// The ten debris materials: fixed numbers that turn the one simulation and the
// one drawing program into chips, leaves, drops, puffs, glints, sparks, grains
// or pixel blocks.
#pragma once

#include <string>
#include <vector>

namespace debris {

// One material; field order is part of the contract with the tests and the
// uniform upload (22 floats and the shape selector).
struct DebrisMaterial {
    float mG;         // gravity at birth (height units / s^2); [0, 0.5) means small random gravity
    float mTau;       // drag time constant (s) for a middle-sized piece
    float mInherit;   // share of the body's velocity taken at birth
    float mPop;       // outward push at birth; scale of the depth velocity
    float mSpin;      // spin rate scale at birth
    float mFlutA;     // flutter amplitude (drawing)
    float mFlutW;     // flutter angular frequency (drawing)
    float mStretch;   // stretch with speed (drawing)
    float mExpand;    // growth of the drawn size over the life (drawing)
    float mTwinkle;   // flicker blend (drawing)
    float mAdditive;  // glowing share of a puff (drawing)
    float mLife;      // base lifetime (s)
    float mSizeMin;   // smallest typical half-extent (height units)
    float mSizeMax;   // largest typical half-extent
    float mSpawn;     // birth-rate factor
    float mDrip;      // above 0: still parts drip from their underside
    float mQuant;     // above 0.5: drawn on a pixel grid
    float mTurb;      // random turbulence strength
    int mShape;       // shape selector 0..8 (drawing)
    float mSizeBy;    // how violent moves bias the birth size
    float mRest;      // restitution of bounces
    float mFric;      // friction of bounces and sliding
    float mCollide;   // collision strength; 0 turns off body, floor and walls
};

// A row of the table: the material and the label its "Material" option shows.
struct NamedDebrisMaterial : DebrisMaterial {
    const char* label;
};

// The materials in index order, which is also their order in the "Material"
// option list after its leading "None" and "Auto".
enum class MaterialId : int { Fragment, Solid, LeafPaper, Water, Viscous, GasFire, Light, Sparks, SandDust, Digital };

constexpr int kDebrisMaterialCount = 10;
static_assert(static_cast<int>(MaterialId::Digital) + 1 == kDebrisMaterialCount, "one id per row");
extern const NamedDebrisMaterial kDebrisMaterials[kDebrisMaterialCount];

// The "Material" option list: "None" (no debris), "Auto" (the effect's own
// material), then every material's label in index order.
constexpr int kFirstMaterialOption = 2;
std::vector<std::string> MaterialOptionLabels();

// The material used for a frame: the options from kFirstMaterialOption on
// pick the materials in order; "Auto" (and anything before it) takes the
// effect's default; clamped to the table.
int DebrisMaterialIndex(int materialOption, int autoMaterial);

}  // namespace debris
