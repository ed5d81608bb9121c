// The pieces' per-material builds: with pieces of a material in flight, the
// material's build must draw exactly what the full build draws, byte for byte
// in the host's RGBA8 framebuffer, and every frame must draw with its
// material's build.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "debris/DebrisShaders.h"
#include "tests/gl/DebrisRig.h"

namespace debristest {
namespace {

using debris::DebrisSystem;

class DebrisMaterialBuilds : public DebrisRig {
protected:
    void SetUp() override {
        DebrisRig::SetUp();
        full.UsePieceBuildForTesting(DebrisSystem::kFullPieceBuild);
    }
    void TearDown() override {
        full.Clean();
        wrong.Clean();
        DebrisRig::TearDown();
    }

    std::vector<uint8_t> Draw(DebrisSystem& s) {
        glBindFramebuffer(GL_FRAMEBUFFER, hostTarget.GetGLID());
        glViewport(0, 0, kW, kH);
        s.Render(frame, quad);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return ReadHost();
    }

    DebrisSystem full;   // always the full build
    DebrisSystem wrong;  // the build of a material of another shape
};

// A material whose pieces have another shape than `material`'s.
int OtherShape(int material) {
    for (int m = 1; m < debris::kDebrisMaterialCount; ++m) {
        const int other = (material + m) % debris::kDebrisMaterialCount;
        if (debris::kDebrisMaterials[other].mShape != debris::kDebrisMaterials[material].mShape) return other;
    }
    return material;
}

TEST_F(DebrisMaterialBuilds, EveryMaterialsBuildDrawsTheFullBuildsPicture) {
    Body body;
    SetBody(body);
    SetPhys([](float, float) { return Texel{0.4f, 0.2f, 0, 0}; });
    const Pieces crowd = Crowd();
    for (int mat = 0; mat < debris::kDebrisMaterialCount; ++mat) {
        SCOPED_TRACE("material " + std::to_string(mat));
        wrong.UsePieceBuildForTesting(OtherShape(mat));
        // The systems go through the same calls, so their clocks and seeds agree.
        for (DebrisSystem* s : {&system, &full, &wrong}) ASSERT_TRUE(StartWith(*s, crowd));
        // Half the frame opaque body, the rest a translucent wash.
        SetEffect([body](float u, float v) {
            return body.Distance(u, v) < body.radius ? Texel{0.8f, 0.3f * u, 0.5f * v, 1.0f}
                                                     : Texel{0.1f * u, 0.1f, 0.0f, 0.25f};
        });
        frame.materialOption = OptionFor(mat);
        for (int f = 0; f < 2; ++f) {
            const std::vector<uint8_t> own = Draw(system);
            const std::vector<uint8_t> reference = Draw(full);
            const std::vector<uint8_t> other = Draw(wrong);
            EXPECT_TRUE(own == reference) << "frame " << f;
            // Another material's shape changes the picture, so the
            // comparison above can tell a build that draws the wrong shape.
            EXPECT_FALSE(other == reference) << "frame " << f;
            EXPECT_NE(system.LastPieceProgram(), system.PieceProgram());
            EXPECT_EQ(full.LastPieceProgram(), full.PieceProgram());
        }
    }
}

TEST_F(DebrisMaterialBuilds, EachMaterialDrawsWithItsOwnBuild) {
    std::map<int, GLuint> drewWith;
    for (int mat = 0; mat < debris::kDebrisMaterialCount; ++mat) {
        frame.materialOption = OptionFor(mat);
        RunFrame();
        drewWith[mat] = system.LastPieceProgram();
    }
    // Water and Viscous draw the same shape with the same switches, so they
    // share one build through the program cache; every other material has its own.
    std::set<GLuint> distinct;
    for (const auto& m : drewWith) distinct.insert(m.second);
    distinct.insert(system.PieceProgram());
    EXPECT_EQ(distinct.size(), 10u);
    EXPECT_EQ(drewWith[kWater], drewWith[kViscous]);
    // "Auto" draws with the effect's default material's build, and a material
    // seen before with the build made for it then.
    frame.materialOption = 1;
    frame.autoMaterial = kGasFire;
    RunFrame();
    EXPECT_EQ(system.LastPieceProgram(), drewWith[kGasFire]);
}

}  // namespace
}  // namespace debristest

namespace debristest {
namespace {

// Every debris program reads the material through one std140 block, filled
// from the C++ record byte for byte: each field must sit at its offset in
// the record, in every program, as the driver lays the block out.
TEST_F(DebrisMaterialBuilds, EveryProgramReadsTheRecordAsItIsLaidOut) {
    frame.materialOption = OptionFor(kSolid);
    RunFrame();
    const GLuint programs[] = {system.SimulationProgram(), system.PieceProgram(), system.ShadowProgram(),
                               system.LastPieceProgram()};
    for (GLuint program : programs) {
        SCOPED_TRACE("program " + std::to_string(program));
        const GLuint block = glGetUniformBlockIndex(program, debris::kMaterial.name);
        ASSERT_NE(block, GL_INVALID_INDEX);
        GLint size = 0, count = 0, binding = -1;
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_ACTIVE_UNIFORMS, &count);
        glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_BINDING, &binding);
        EXPECT_EQ(binding, static_cast<GLint>(debris::kMaterial.binding));
        EXPECT_GE(size, static_cast<GLint>(sizeof(debris::DebrisMaterial)));
        ASSERT_EQ(count, debris::kMaterialFieldCount) << "std140 keeps every field active";
        for (const debris::MaterialField& field : debris::kMaterialFields) {
            GLuint index = GL_INVALID_INDEX;
            glGetUniformIndices(program, 1, &field.name, &index);
            ASSERT_NE(index, GL_INVALID_INDEX) << field.name;
            GLint offset = -1, type = 0;
            glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
            glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_TYPE, &type);
            EXPECT_EQ(offset, static_cast<GLint>(field.offset)) << field.name;
            EXPECT_EQ(type, field.integer ? GL_INT : GL_FLOAT) << field.name;
        }
    }
}

}  // namespace
}  // namespace debristest
