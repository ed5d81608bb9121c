/*
 * Holds the constants of each debris material and generates the text that depends on them: GLSL
 * defines for the shapes, a GLSL uniform block for the fields, and the labels of the material
 * option. Row order in the table ties these together, because an option value is turned into a row
 * by subtracting a fixed offset. Moving a row therefore changes what a stored option value
 * selects.
 */
#include "debris/DebrisMaterials.h"

namespace debris {

// clang-format off
const NamedDebrisMaterial kDebrisMaterials[kDebrisMaterialCount] = {
    //  mG     mTau  mInh  mPop  mSpin mFlutA mFlutW mStr  mExp mTwk mAdd mLife mSzMin mSzMax mSpawn mDrip mQuant mTurb shape           mSizeBy mRest mFric mCollide  label
    {{  0.03f, 0.3f,  2.0f, 0.13f, 3.5f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.8f, 0.012f, 0.034f, 1.0f, 0.0f, 0.0f, 0.0f, Shape::Chip,    0.3f,  0.25f, 0.4f,  1.0f}, "Fragment"},
    {{  4.9f,  2.5f,  1.2f, 0.35f, 6.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 2.2f, 0.012f, 0.03f,  1.0f, 0.0f, 0.0f, 0.0f, Shape::Polygon, 1.0f,  0.45f, 0.3f,  1.0f}, "Solid"},
    {{  4.9f,  0.09f, 1.4f, 0.2f,  1.5f, 0.28f, 5.0f, 0.0f,  0.0f, 0.0f, 0.0f, 3.0f, 0.016f, 0.032f, 1.0f, 0.0f, 0.0f, 0.0f, Shape::Leaf,    0.5f,  0.1f,  0.6f,  1.0f}, "Leaf Paper"},
    {{  4.9f,  1.5f,  1.3f, 0.45f, 0.0f, 0.0f,  0.0f, 0.12f, 0.0f, 0.0f, 0.0f, 1.4f, 0.004f, 0.012f, 2.2f, 1.0f, 0.0f, 0.0f, Shape::Drop,    -1.0f,  0.05f, 0.25f, 1.0f}, "Water"},
    {{  4.9f,  0.9f,  0.9f, 0.15f, 0.0f, 0.0f,  0.0f, 0.25f, 0.0f, 0.0f, 0.0f, 1.6f, 0.008f, 0.022f, 1.0f, 1.0f, 0.0f, 0.0f, Shape::Drop,    -0.5f,  0.0f,  0.9f,  1.0f}, "Viscous"},
    {{ -0.9f,  0.45f, 0.8f, 0.1f,  0.8f, 0.0f,  0.0f, 0.0f,  2.2f, 0.0f, 0.5f, 2.0f, 0.02f,  0.045f, 1.2f, 0.0f, 0.0f, 0.25f, Shape::Puff,    1.0f,  0.0f,  0.05f, 1.0f}, "Gas Fire"},
    {{  0.0f,  0.35f, 0.7f, 0.08f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 1.0f, 1.0f, 1.0f, 0.006f, 0.016f, 1.6f, 0.0f, 0.0f, 0.05f, Shape::Glint,   0.0f,  0.0f,  0.0f,  0.0f}, "Light"},
    {{  2.2f,  0.7f,  1.6f, 0.3f,  0.0f, 0.0f,  0.0f, 0.35f, 0.0f, 0.3f, 1.0f, 0.9f, 0.004f, 0.01f,  2.0f, 0.0f, 0.0f, 0.0f, Shape::Spark,   -0.3f,  0.5f,  0.2f,  1.0f}, "Sparks"},
    {{  4.9f,  0.22f, 1.1f, 0.15f, 0.0f, 0.0f,  0.0f, 0.05f, 0.0f, 0.0f, 0.0f, 1.6f, 0.003f, 0.007f, 3.0f, 0.0f, 0.0f, 0.02f, Shape::Grain,   0.0f,  0.2f,  0.5f,  1.0f}, "Sand Dust"},
    {{  3.0f,  0.6f,  1.0f, 0.12f, 0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0.0f, 1.2f, 0.008f, 0.02f,  1.2f, 0.0f, 1.0f, 0.0f, Shape::Block,   0.5f,  0.3f,  0.3f,  1.0f}, "Digital"},
};
// clang-format on

const char* const kShapeNames[kShapeCount] = {"SHAPE_CHIP",  "SHAPE_POLYGON", "SHAPE_LEAF",
                                               "SHAPE_DROP",  "SHAPE_PUFF",    "SHAPE_GLINT",
                                               "SHAPE_SPARK", "SHAPE_GRAIN",   "SHAPE_BLOCK"};

// Each define's value is the name's position in kShapeNames, so the first line is "#define
// SHAPE_CHIP 0". That array has to follow the numbering of the Shape constants, or shader code
// would take one shape for another.
std::string ShapeDefines() {
    std::string defines;
    for (int s = 0; s < kShapeCount; ++s) defines += "#define " + std::string(kShapeNames[s]) + " " + std::to_string(s) + "\n";
    return defines;
}

// The member's name is also turned into the GLSL name, so renaming a member renames the uniform
// that shaders read.
#define VEY_FIELD(name, integer) {#name, offsetof(DebrisMaterial, name), integer}
// Order here is the order of the std140 block, where each scalar takes 4 bytes: mG sits at 0, mTau
// at 4, and mShape, after 18 floats, at 72. The integer flag has to match the member's type, since
// it picks int or float in the block.
const MaterialField kMaterialFields[kMaterialFieldCount] = {
    VEY_FIELD(mG, false),       VEY_FIELD(mTau, false),      VEY_FIELD(mInherit, false), VEY_FIELD(mPop, false),
    VEY_FIELD(mSpin, false),    VEY_FIELD(mFlutA, false),    VEY_FIELD(mFlutW, false),   VEY_FIELD(mStretch, false),
    VEY_FIELD(mExpand, false),  VEY_FIELD(mTwinkle, false),  VEY_FIELD(mAdditive, false), VEY_FIELD(mLife, false),
    VEY_FIELD(mSizeMin, false), VEY_FIELD(mSizeMax, false),  VEY_FIELD(mSpawn, false),   VEY_FIELD(mDrip, false),
    VEY_FIELD(mQuant, false),   VEY_FIELD(mTurb, false),     VEY_FIELD(mShape, true),    VEY_FIELD(mSizeBy, false),
    VEY_FIELD(mRest, false),    VEY_FIELD(mFric, false),     VEY_FIELD(mCollide, false),
};
#undef VEY_FIELD

std::string MaterialBlockGlsl() {
    std::string block = "layout(std140) uniform Material {\n";
    for (const MaterialField& f : kMaterialFields) block += std::string(f.integer ? "    int " : "    float ") + f.name + ";\n";
    return block + "};\n";
}

// Two entries precede the materials, so "Fragment" is option 2 and "Sparks", row 7, is option 9.
// kFirstMaterialOption has to agree with that count.
std::vector<std::string> MaterialOptionLabels() {
    std::vector<std::string> labels = {"None", "Auto"};
    for (const NamedDebrisMaterial& m : kDebrisMaterials) labels.push_back(m.label);
    return labels;
}

// Options below the first material, None as well as Auto, resolve to autoMaterial.
int DebrisMaterialIndex(int materialOption, int autoMaterial) {
    const int index = materialOption >= kFirstMaterialOption ? materialOption - kFirstMaterialOption : autoMaterial;
    // Clamping applies to both sources, so the result can index the table: an autoMaterial of -1
    // gives row 0, and an option past the last label gives the last row.
    if (index < 0) return 0;
    if (index > kDebrisMaterialCount - 1) return kDebrisMaterialCount - 1;
    return index;
}

}  // namespace debris
