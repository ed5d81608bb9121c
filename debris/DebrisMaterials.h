// The ten debris materials: fixed numbers that turn the one simulation and the
// one drawing program into chips, leaves, drops, puffs, glints, sparks, grains
// or pixel blocks.
#pragma once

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

constexpr int kDebrisMaterialCount = 10;

// In material-index order: Fragment, Solid, Leaf Paper, Water, Viscous,
// Gas Fire, Light, Sparks, Sand Dust, Digital.
extern const DebrisMaterial kDebrisMaterials[kDebrisMaterialCount];

// The material used for a frame: option 2..11 pick materials 0..9, "Auto"
// (and anything at or below 1) takes the effect's default; clamped to 0..9.
int DebrisMaterialIndex(int materialOption, int autoMaterial);

}  // namespace debris
