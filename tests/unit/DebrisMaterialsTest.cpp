// The material table and the rule that picks a material for a frame.
#include <gtest/gtest.h>

#include <cstddef>

#include "debris/DebrisMaterials.h"

namespace {

using debris::DebrisMaterial;
using debris::DebrisMaterialIndex;
using debris::kDebrisMaterials;

struct IndexCase {
    int option;
    int autoMaterial;
    int expected;
};

class DebrisMaterialChoice : public ::testing::TestWithParam<IndexCase> {};

TEST_P(DebrisMaterialChoice, FollowsOptionOrAutoAndClamps) {
    const IndexCase& c = GetParam();
    EXPECT_EQ(DebrisMaterialIndex(c.option, c.autoMaterial), c.expected)
        << "option " << c.option << ", auto " << c.autoMaterial;
}

INSTANTIATE_TEST_SUITE_P(Cases, DebrisMaterialChoice,
                         ::testing::Values(IndexCase{1, 1, 1},     // "Auto" with the effect's Solid
                                           IndexCase{1, 7, 7},     // "Auto" follows the default
                                           IndexCase{1, -3, 0},    // default below the range
                                           IndexCase{1, 12, 9},    // default above the range
                                           IndexCase{0, 4, 4},     // "None" (debris off) also falls back to the default
                                           IndexCase{2, 5, 0},     // "Fragment"
                                           IndexCase{3, 5, 1},     // "Solid"
                                           IndexCase{7, 0, 5},     // "Gas Fire"
                                           IndexCase{11, 0, 9},    // "Digital"
                                           IndexCase{12, 0, 9},    // beyond the option list
                                           IndexCase{1000, 0, 9},
                                           IndexCase{-5, 3, 3}));  // below "Auto" counts as "Auto"

// The record is uploaded field by field, but its layout is also what the
// table's positional initialisers rely on: 23 four-byte values, shape 19th.
TEST(DebrisMaterialTable, RecordLayoutMatchesTheFieldOrder) {
    static_assert(sizeof(DebrisMaterial) == 23 * 4, "22 floats and one int");
    EXPECT_EQ(offsetof(DebrisMaterial, mG), 0u);
    EXPECT_EQ(offsetof(DebrisMaterial, mLife), 11u * 4);
    EXPECT_EQ(offsetof(DebrisMaterial, mTurb), 17u * 4);
    EXPECT_EQ(offsetof(DebrisMaterial, mShape), 18u * 4);
    EXPECT_EQ(offsetof(DebrisMaterial, mCollide), 22u * 4);
}

// Characters the materials are meant to have; a value in the wrong column or
// row breaks one of these.
TEST(DebrisMaterialTable, MaterialsHaveTheirCharacters) {
    using debris::Shape;
    const Shape shapes[debris::kDebrisMaterialCount] = {Shape::Chip,  Shape::Polygon, Shape::Leaf,  Shape::Drop,
                                                        Shape::Drop,  Shape::Puff,    Shape::Glint, Shape::Spark,
                                                        Shape::Grain, Shape::Block};  // drops share one
    for (int i = 0; i < debris::kDebrisMaterialCount; ++i) {
        SCOPED_TRACE(i);
        const DebrisMaterial& m = kDebrisMaterials[i];
        EXPECT_TRUE(m.mShape == shapes[i]);
        EXPECT_GT(m.mTau, 0.0f);
        EXPECT_GT(m.mLife, 0.0f);
        EXPECT_GT(m.mSizeMin, 0.0f);
        EXPECT_LT(m.mSizeMin, m.mSizeMax);
        EXPECT_EQ(m.mDrip > 0.0f, i == 3 || i == 4) << "only Water and Viscous drip";
        EXPECT_EQ(m.mQuant > 0.5f, i == 9) << "only Digital sits on a grid";
        EXPECT_EQ(m.mCollide == 0.0f, i == 6) << "only Light ignores collisions";
        EXPECT_EQ(m.mAdditive, i == 5 ? 0.5f : (i == 6 || i == 7) ? 1.0f : 0.0f);
        EXPECT_EQ(m.mFlutA > 0.0f, i == 2) << "only Leaf Paper flutters";
        EXPECT_EQ(m.mExpand > 0.0f, i == 5) << "only Gas Fire puffs grow";
        // Sand Dust is the most numerous and the finest.
        EXPECT_LE(m.mSpawn, kDebrisMaterials[8].mSpawn);
        EXPECT_GE(m.mSizeMin, kDebrisMaterials[8].mSizeMin);
    }
    // Small random gravity for Fragment, none for Light, rising Gas Fire.
    EXPECT_LT(kDebrisMaterials[0].mG, 0.5f);
    EXPECT_EQ(kDebrisMaterials[6].mG, 0.0f);
    EXPECT_LT(kDebrisMaterials[5].mG, 0.0f);
}

}  // namespace
