// The ten debris materials: fixed numbers that turn the one simulation and the
// one drawing program into chips, leaves, drops, puffs, glints, sparks, grains
// or pixel blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace debris {

// The shapes a material's pieces are drawn as. The drawing programs compare
// them by the GLSL names in kShapeNames (ShapeDefines), never by number.
enum class Shape : int32_t { Chip, Polygon, Leaf, Drop, Puff, Glint, Spark, Grain, Block };
constexpr int kShapeCount = 9;
static_assert(static_cast<int>(Shape::Block) + 1 == kShapeCount, "one name per shape");
extern const char* const kShapeNames[kShapeCount];
// "#define SHAPE_CHIP 0" and so on, one line per shape.
std::string ShapeDefines();

// One material: 22 floats and the shape, all four bytes wide, so the record
// is byte for byte the std140 block the debris programs read (kMaterialFields).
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
    Shape mShape;     // shape (drawing)
    float mSizeBy;    // how violent moves bias the birth size
    float mRest;      // restitution of bounces
    float mFric;      // friction of bounces and sliding
    float mCollide;   // collision strength; 0 turns off body, floor and walls
};

// The record's fields in order, as the GLSL block declares them
// (MaterialBlockGlsl); a field's std140 offset is four times its row.
struct MaterialField {
    const char* name;
    size_t offset;  // in DebrisMaterial
    bool integer;
};
constexpr int kMaterialFieldCount = 23;
static_assert(sizeof(DebrisMaterial) == kMaterialFieldCount * 4, "four-byte fields, no padding");
extern const MaterialField kMaterialFields[kMaterialFieldCount];
// The uniform block "Material" with every field of the record.
std::string MaterialBlockGlsl();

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
