// The debris simulation on the GPU: where pieces are born, how the four state
// stages stay one computation, bounds, floor, walls and body collisions, and
// stability at the largest time step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "debris/DebrisShaders.h"
#include "gl/QuadVS.glsl.h"
#include "gl/ScopedBindings.h"
#include "gl/Shader.h"
#include "tests/gl/DebrisRig.h"

namespace debristest {
namespace {

// Checks the GPU debris simulation by setting up a synthetic scene, running whole frames and
// reading the piece state back into CPU memory. A test paints the field, physics, motion and
// effect textures, sets options in `frame`, may overwrite the state with hand-made pieces, calls
// RunFrame and then inspects Current(). The state is double-buffered and the current set changes
// with a frame, so state is written before RunFrame and read after it. Expected values come from
// closed formulas, from bounds probed one float step apart, or from a second run of the same
// shader that must agree bit for bit.
constexpr float kPi = 3.14159f;

// Fixture for the simulation tests. It adds a default disc body, a moving-scene helper and a birth
// counter to the rig, and the parameterised fixtures below derive from it.
class DebrisSimulation : public DebrisRig {
protected:
    void SetUp() override {
        // The base set-up has to come first: it creates the context and the system and fills the
        // viewport with 64 x 36, which the next two assignments then override.
        DebrisRig::SetUp();
        // The composite is not looked at here; a small one keeps the frames cheap.
        frame.hostViewport[2] = 16;
        frame.hostViewport[3] = 9;
    }

    // The disc moving right (physX in uv per second as the physics field
    // stores it), drawn with effectAlpha a little beyond its outline.
    void MovingBody(float physX = 0.3f, float effectAlpha = 1.0f) {
        // Writes three inputs: the field gives the outline, physics the velocity, the effect the
        // alpha. The motion texture is left alone, so it keeps the rig's default of 1 unless a
        // test replaces it.
        SetBody(body);
        const Body b = body;
        SetPhys([physX](float, float) { return Texel{physX, 0, 0, 0}; });
        // The effect reaches 0.1 beyond the radius, to 0.35 image heights, so the soft outline
        // around 0.25 is fully covered and alpha there is exactly `effectAlpha`. Colour is
        // multiplied by alpha because the target holds premultiplied values.
        SetEffect([b, effectAlpha](float u, float v) {
            const float a = b.Distance(u, v) < b.radius + 0.1f ? effectAlpha : 0.0f;
            return Texel{0.8f * a, 0.5f * a, 0.2f * a, a};
        });
    }

    // Counts pieces whose spawned flag is set. Summing this over frames counts births only because
    // the flag marks the latest step alone; ExpectConsistentBirth relies on the same rule when it
    // demands full life of a flagged piece.
    int CountBirths(const Pieces& pieces) const {
        int n = 0;
        for (const Piece& p : pieces) n += p.spawned() ? 1 : 0;
        return n;
    }

    Body body;
};

// What a newborn piece must look like in all four stages at once. Gravity
// (stage 1) and phase seed (stage 2) come from one random number, so a stage
// that computed its own birth would break the relation between them.
void ExpectConsistentBirth(const Piece& p, const debris::DebrisMaterial& m, int index) {
    // Names the piece in any failure below. The ASSERTs further down leave only this helper, so
    // the calling test goes on to its next piece.
    SCOPED_TRACE("piece " + std::to_string(index));
    EXPECT_EQ(p.life(), 1.0f);
    EXPECT_EQ(p.z(), 0.0f);
    EXPECT_EQ(p.ang(), 0.0f);
    EXPECT_EQ(p.tilt(), 0.0f);
    // Sizes may run from 0.4 of the material's minimum to twice its maximum; the 0.9999 and 1.0001
    // factors absorb float rounding at the two ends.
    EXPECT_GE(p.size(), m.mSizeMin * 0.4f * 0.9999f);
    EXPECT_LE(p.size(), m.mSizeMax * 2.0f * 1.0001f);
    EXPECT_GE(p.lifeScale(), 0.6f);
    EXPECT_LE(p.lifeScale(), 1.4f);
    // Gravity (stage 1) and phase seed (stage 2) come from the same random number.
    const double hx = p.seed() / 97.0;
    // `hx` is the random number recovered from the phase seed, and it has to lie in [0, 1) before
    // it can predict gravity. A seed of 48.5 gives hx = 0.5.
    ASSERT_GE(hx, 0.0);
    ASSERT_LT(hx, 1.0);
    // Weak positive gravity (0 up to 0.5) is replaced by a range of 0.02 to 0.14, so hx = 0.5
    // expects 0.08. Other values, negative ones included, are scaled by 0.8 to 1.2, so an mG of
    // 4.9 with hx = 0.5 expects 4.9; there the tolerance grows with the size of mG.
    if (m.mG >= 0.0f && m.mG < 0.5f)
        EXPECT_NEAR(p.grav(), 0.02 + 0.12 * hx, 1e-5);
    else
        EXPECT_NEAR(p.grav(), m.mG * (0.8 + 0.4 * hx), 1e-5 * std::abs(m.mG) + 1e-6);
}

// Restricts velocity and effect to different halves, so that a birth outside the shared quarter
// shows which gate was not applied at the birth point.
TEST_F(DebrisSimulation, FirstBirthsLieOnTheMovingVisibleOutline) {
    // Velocity only on the left half, effect opaque only on the top half:
    // births must keep to the quarter of the outline where both hold.
    SetBody(body);
    // A stored 0.3 is a speed of 0.3 x 1.6 x 1.78 = 0.85, far above the 0.15 threshold, so on the
    // left half speed is not what limits births.
    SetPhys([](float u, float) { return Texel{u < 0.5f ? 0.3f : 0.0f, 0, 0, 0}; });
    SetEffect([](float, float v) { return v > 0.5f ? Texel{0.5f, 0.5f, 0.5f, 1.0f} : Texel{0, 0, 0, 0}; });
    frame.motionEnabled = true;
    const Body b = body;

    // Establishes the starting point: with no piece alive beforehand, anything alive after one
    // frame must have been born in it.
    for (const Piece& p : Current()) ASSERT_EQ(p.life(), 0.0f) << "all pieces start dead";
    RunFrame();
    const Pieces pieces = Current();
    const debris::DebrisMaterial& m = debris::kDebrisMaterials[kSolid];
    int births = 0;
    for (int i = 0; i < debris::kPieceCount; ++i) {
        const Piece& p = pieces[i];
        // A slot that was not filled must still be dead, since nothing was alive to carry over.
        if (!p.spawned()) {
            EXPECT_EQ(p.life(), 0.0f);
            continue;
        }
        ++births;
        ExpectConsistentBirth(p, m, i);
        // Half a field texel of slack for the linear filtering at the borders.
        EXPECT_LT(p.x(), 0.5f + 1.0f / 96) << i;
        EXPECT_GT(p.y(), 0.5f - 1.0f / 54) << i;
        // edge >= 0.35 keeps the wide blur within 0.175..0.825: d within R -+ 0.07.
        EXPECT_NEAR(b.Distance(p.x(), p.y()), b.radius, 0.075f) << i;
        // Thrown with the body (inherit 1.2 of 0.48 uv/s, then scaled by mass).
        EXPECT_GT(p.vx(), 0.0f) << i;
    }
    EXPECT_GE(births, 5) << "a moving outline must shed pieces in the first frame";
}

// One row of the birth-gate table. A row that expects no births pushes a single input below its
// gate and leaves the others passing, so the failure to spawn can be put down to that input.
struct GateCase {
    const char* name;
    float physX;        // body velocity as stored (x 1.6 x aspect = speed)
    float effectAlpha;  // effect alpha over the body
    float motion;       // motion trail
    bool motionEnabled;
    float amount;
    bool births;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class DebrisBirthGates : public DebrisSimulation, public ::testing::WithParamInterface<GateCase> {};

// Loads one row into the scene and the frame options, then compares the births of three frames
// with the row's expectation.
TEST_P(DebrisBirthGates, EachGateAloneDecides) {
    const GateCase& c = GetParam();
    MovingBody(c.physX, c.effectAlpha);
    const float motion = c.motion;
    SetMotion([motion](float, float) { return Texel{motion, 0, 0, 0}; });
    frame.motionEnabled = c.motionEnabled;
    frame.amount = c.amount;
    int births = 0;
    // Three frames give an open gate several chances to spawn, while a closed gate has to hold
    // through all of them.
    for (int f = 0; f < 3; ++f) {
        RunFrame();
        births += CountBirths(Current());
    }
    if (c.births)
        EXPECT_GT(births, 0);
    else
        EXPECT_EQ(births, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebrisBirthGates,
    ::testing::Values(
        // speed = stored x 1.6 x aspect: 0.06 gives 0.171, 0.05 gives 0.142 (threshold 0.15)
        GateCase{"fast_enough", 0.06f, 1.0f, 1.0f, true, 1.0f, true},
        GateCase{"too_slow", 0.05f, 1.0f, 1.0f, true, 1.0f, false},
        GateCase{"effect_alpha_0_65", 0.3f, 0.65f, 1.0f, true, 1.0f, true},
        GateCase{"effect_alpha_0_55", 0.3f, 0.55f, 1.0f, true, 1.0f, false},
        GateCase{"motion_0_35", 0.3f, 1.0f, 0.35f, true, 1.0f, true},
        GateCase{"motion_0_25", 0.3f, 1.0f, 0.25f, true, 1.0f, false},
        GateCase{"motion_ignored_when_disabled", 0.3f, 1.0f, 0.0f, false, 1.0f, true},
        GateCase{"amount_zero", 0.3f, 1.0f, 1.0f, true, 0.0f, false}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// With zero velocity the moving-outline births are shut off, which leaves dripping as the one
// source of pieces. Materials with a positive mDrip must produce some, the others none.
TEST_F(DebrisSimulation, StillBodyOnlyDripsFromItsUnderside) {
    const Body b = body;
    for (int mat = 0; mat < debris::kDebrisMaterialCount; ++mat) {
        SCOPED_TRACE("material " + std::to_string(mat));
        system.Clean();  // every material starts from dead pieces
        ASSERT_TRUE(system.Init(kW, kH));
        // Has to follow Init, because it paints into the system's own effect target. The field and
        // physics textures belong to the rig and do not depend on the restart.
        MovingBody(0.0f);
        frame.materialOption = OptionFor(mat);
        const bool drips = debris::kDebrisMaterials[mat].mDrip > 0.0f;
        int births = 0;
        for (int f = 0; f < 6; ++f) {
            RunFrame();
            for (const Piece& p : Current()) {
                if (!p.spawned()) continue;
                ++births;
                // Drips start with a fixed velocity instead of one inherited from the body, so
                // exact comparison is right here.
                EXPECT_EQ(p.vx(), 0.0f);
                EXPECT_EQ(p.vy(), -0.05f);
                EXPECT_EQ(p.vz(), 0.0f);
                // Outward normal more than 0.55 downwards: the lower part of the outline.
                EXPECT_LT(p.y(), b.cy - 0.1f);
            }
        }
        if (drips)
            EXPECT_GT(births, 0);
        else
            EXPECT_EQ(births, 0);
    }
}

// The four stages must be one computation. The test runs the simulation
// program with the quarter chosen by a separate uniform: whatever `stage` says,
// the quarter written must be bit for bit the same.
TEST_F(DebrisSimulation, StagesAreOneComputation) {
    // Prepares a mixed state with the real system first. The probe program then steps that state
    // without changing it, since it draws into a target of its own.
    MovingBody();
    frame.materialOption = OptionFor(kSolid);
    // A reduced amount keeps some slots dead after four frames, so the compared step contains
    // births as well as flight.
    frame.amount = 0.2f;
    for (int f = 0; f < 4; ++f) RunFrame();  // pieces in flight, and dead ones left to be born
    int alive = 0;
    for (const Piece& p : Current()) alive += p.life() > 0.0f ? 1 : 0;
    // Both sides are required: more than 5 of the 96 pieces in flight, and more than 16 slots not
    // alive and so open to a birth.
    ASSERT_GT(alive, 5);
    ASSERT_LT(alive, 80);

    // Patches a copy of the shader text so that the output quarter follows `stageOut`, while any
    // other use of `stage` keeps seeing the original uniform. If `stage` leaked into the
    // computation, changing it would then alter the result.
    std::string source = debris::kDebrisSimFS;
    const std::string call = "selectStage(stage,";
    const size_t at = source.find(call);
    // If the shader's wording changes, the test stops here instead of comparing an unpatched
    // program with itself.
    ASSERT_NE(at, std::string::npos);
    source.replace(at, call.size(), "selectStage(stageOut,");
    const std::string decl = "uniform float stage;";
    // Searched for only after the first replacement, which changed the length of the text and
    // could have shifted an earlier offset.
    const size_t declAt = source.find(decl);
    ASSERT_NE(declAt, std::string::npos);
    source.insert(declAt + decl.size(), "\nuniform float stageOut;");

    gl::FFGLShader probe;
    ASSERT_TRUE(probe.Compile(gl::kQuadVS, source));
    probe.SetUniformBlock(debris::kMaterial);
    gl::FFGLFBO out;
    // One texel per piece in 32-bit float, so that reading back loses no bits before the memcmp.
    ASSERT_TRUE(out.Create(debris::kPieceCount, 1, GL_RGBA32F));

    const debris::DebrisMaterial& m = debris::kDebrisMaterials[kSolid];
    GLuint material = 0;
    glGenBuffers(1, &material);
    glBindBuffer(GL_UNIFORM_BUFFER, material);
    // The struct is uploaded byte for byte, so its memory layout has to match the shader's uniform
    // block. The buffer is bound at the binding that SetUniformBlock gave the probe.
    glBufferData(GL_UNIFORM_BUFFER, sizeof m, &m, GL_STATIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, debris::kMaterial.binding, material);
    // Taken once: no system frame runs from here on, so all probe runs read the same input state.
    const int set = system.CurrentSet();
    // Draws one simulation step with the given pair of stage values and returns the 96 texels
    // written. The inner block ends the scoped framebuffer and shader bindings before the
    // read-back.
    auto run = [&](float stage, float stageOut) {
        std::vector<float> texels(debris::kPieceCount * 4);
        {
            gl::ScopedFBOBinding bind(out.GetGLID());
            glViewport(0, 0, debris::kPieceCount, 1);
            gl::ScopedShaderBinding use(probe.GetGLID());
            // The order must match `samplers` below entry for entry. The fourth state texture
            // comes last, at unit 7, not next to the other three.
            const GLuint units[8] = {system.EffectTarget().Texture(), system.StateTexture(set, 0),
                                     system.StateTexture(set, 1), system.StateTexture(set, 2),
                                     frame.physTex, frame.fieldTex, frame.motionTex, system.StateTexture(set, 3)};
            for (int u = 0; u < 8; ++u) glBindTextureUnit(u, units[u]);
            const char* samplers[8] = {"fxTex", "s0Tex", "s1Tex", "s2Tex", "physTex", "fieldTex", "motionTex", "s3Tex"};
            for (int u = 0; u < 8; ++u) probe.Set(samplers[u], u);
            probe.Set("useMotion", 1.0f);
            probe.Set("dt", 1.0f / 60.0f);
            // Full amount here, unlike the 0.2 used to build the state, so the dead slots have a
            // good chance of a birth in the compared step.
            probe.Set("amount", 1.0f);
            probe.Set("inertia", 1.0f);
            // Any fixed seed serves, but it must be the same in all runs; otherwise births would
            // differ for reasons unrelated to `stage`.
            probe.Set("seed", 7.25f);
            probe.Set("stage", stage);
            probe.Set("stageOut", stageOut);
            probe.Set("aspect", float(kW) / float(kH));
            probe.Set("bounce", m.mCollide);
            probe.Set("ground", 1.0f);
            quad.Draw();
            for (int u = 0; u < 8; ++u) glBindTextureUnit(u, 0);
        }
        glGetTextureImage(out.GetTextureID(), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(texels.size() * 4),
                          texels.data());
        return texels;
    };

    int spawnedNow = 0;
    // For each quarter, one reference run with matching values and three with a mismatched
    // `stage`, 16 draws in total.
    for (int quarter = 0; quarter < 4; ++quarter) {
        const std::vector<float> own = run(float(quarter), float(quarter));
        // Quarter 2 is the size texel, whose third channel is the spawned flag.
        if (quarter == 2)
            for (int i = 0; i < debris::kPieceCount; ++i) spawnedNow += own[i * 4 + 2] == 1.0f ? 1 : 0;
        for (int other = 0; other < 4; ++other) {
            if (other == quarter) continue;
            const std::vector<float> seen = run(float(other), float(quarter));
            // Compares bits, not values, so even a difference between 0.0 and -0.0 would count.
            EXPECT_EQ(0, std::memcmp(own.data(), seen.data(), own.size() * sizeof(float)))
                << "quarter " << quarter << " changes when stage says " << other;
        }
    }
    // Without a birth the comparison would cover only flight and leave out the random numbers the
    // quarters must share.
    EXPECT_GT(spawnedNow, 0) << "the compared step must include births";
    glBindBufferBase(GL_UNIFORM_BUFFER, debris::kMaterial.binding, 0);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glDeleteBuffers(1, &material);
    out.Release();
    probe.Release();
}

// Applies the four-stage birth check to the whole material table, so both gravity rules are tried
// wherever the table calls for them. Restarting the system for each material keeps pieces of the
// previous one out of the count.
TEST_F(DebrisSimulation, EveryBirthIsConsistentAcrossStagesForEveryMaterial) {
    for (int mat = 0; mat < debris::kDebrisMaterialCount; ++mat) {
        SCOPED_TRACE("material " + std::to_string(mat));
        system.Clean();  // all pieces dead again
        ASSERT_TRUE(system.Init(kW, kH));
        MovingBody();
        frame.materialOption = OptionFor(mat);
        int births = 0;
        for (int f = 0; f < 3; ++f) {
            RunFrame();
            const Pieces pieces = Current();
            for (int i = 0; i < debris::kPieceCount; ++i) {
                if (!pieces[i].spawned()) continue;
                ++births;
                ExpectConsistentBirth(pieces[i], debris::kDebrisMaterials[mat], i);
            }
        }
        EXPECT_GT(births, 0);
    }
}

// Free flight against a double-precision reference of one step: drag solved
// exactly, depth, rotation and ageing, for pieces of several sizes (the drag
// time grows with size within 0.35..2.8 of the material's) and time steps.
TEST_F(DebrisSimulation, FreeFlightFollowsTheExactDragSolution) {
    // No births, no floor, and a field left at zero by the rig, so there is no body: only drag,
    // gravity, rotation and ageing act on the pieces.
    frame.amount = 0.0f;
    frame.ground = 0.0f;
    const float sizes[] = {0.001f, 0.01f, 0.02f, 0.05f, 0.2f};
    for (int mat : {kSolid, kLeafPaper, kWater}) {
        const debris::DebrisMaterial& m = debris::kDebrisMaterials[mat];
        for (float dt : {1.0f / 240.0f, 1.0f / 60.0f, 1.0f / 15.0f}) {
            SCOPED_TRACE("material " + std::to_string(mat) + ", dt " + std::to_string(dt));
            frame.materialOption = OptionFor(mat);
            frame.frameDt = dt;
            Pieces pieces(debris::kPieceCount);
            for (int k = 0; k < 5; ++k) {
                // Uses slots 0, 3, 6, 9 and 12, so that a mix-up between neighbouring slots would
                // show as a wrong piece.
                Piece& p = pieces[k * 3];
                p.s0 = {0.3f + 0.1f * k, 0.6f, 0.2f - 0.1f * k, 0.4f};
                // Gravity alternates between 3.92 and 4.9, and spin falls from 3 to -1, so both
                // signs and a range of values are covered.
                p.s1 = {0.7f, 4.9f * (k % 2 ? 1.0f : 0.8f), 0.5f, 3.0f - k};
                p.s2 = {sizes[k], 12.0f, 0.0f, k == 4 ? 0.05f : 0.6f + 0.2f * k};  // 0.05 reads as 1
                p.s3 = {-0.4f + 0.2f * k, 0.5f - 0.25f * k, 0.3f, -2.0f + k};
            }
            WritePieces(pieces);
            RunFrame();
            const Pieces after = Current();
            for (int k = 0; k < 5; ++k) {
                SCOPED_TRACE("piece size " + std::to_string(sizes[k]));
                const Piece& p = pieces[k * 3];
                const Piece& q = after[k * 3];
                const double mid = 0.5 * (double(m.mSizeMin) + m.mSizeMax);
                // Drag time scales with size relative to the material's middle size. A piece of
                // half that size gets 0.5 of mTau, while one of a tenth is held at 0.35.
                const double tau = m.mTau * std::min(std::max(p.size() / mid, 0.35), 2.8);
                const double kk = std::exp(-dt / tau);
                // The terminal velocity, at which drag balances gravity: with gravity 4.9 and a
                // drag time of 0.5 s it is -2.45. Vertical speed decays towards this value,
                // horizontal speed towards zero.
                const double gvy = -double(p.grav()) * tau;
                const double lifeS = p.lifeScale() > 0.1f ? p.lifeScale() : 1.0;
                // Position uses the exact integral of the decaying velocity. Depth instead moves
                // by the already damped velocity times dt, and angle and tilt by their speeds
                // before damping, so the order of those updates is part of what is checked.
                const double expect[] = {
                    p.x() + p.vx() * tau * (1 - kk),
                    p.y() + gvy * dt + (p.vy() - gvy) * tau * (1 - kk),
                    p.vx() * kk,
                    gvy + (p.vy() - gvy) * kk,
                    p.life() - dt / (m.mLife * lifeS),
                    p.ang() + p.spin() * dt,
                    p.spin() * std::exp(-dt / 1.5),
                    p.z() + p.vz() * kk * dt,
                    p.vz() * kk,
                    p.tilt() + p.tiltSpeed() * dt,
                    p.tiltSpeed() * std::exp(-dt / 2.0),
                };
                const double got[] = {q.x(), q.y(), q.vx(), q.vy(), q.life(), q.ang(), q.spin(), q.z(), q.vz(), q.tilt(), q.tiltSpeed()};
                const char* names[] = {"x", "y", "vx", "vy", "life", "ang", "spin", "z", "vz", "tilt", "tilt speed"};
                // exp(-dt / tau) is close to 1 for long drag times, so 1 - k carries
                // float rounding of about 1e-7 into terms as large as (v0 - gv) tau.
                const double carried = 2e-7 * std::hypot(p.vx(), p.vy() - gvy) * std::max(tau, 1.0);
                // The first four entries are x, y, vx and vy, the ones the drag factor's rounding
                // feeds into, so only they get the extra allowance.
                for (int v = 0; v < 11; ++v)
                    EXPECT_NEAR(got[v], expect[v], 2e-6 + 2e-6 * std::abs(expect[v]) + (v < 4 ? carried : 0.0)) << names[v];
                // These are copied through a step, so they must come back exactly.
                EXPECT_EQ(q.grav(), p.grav());
                EXPECT_EQ(q.size(), p.size());
                EXPECT_EQ(q.seed(), p.seed());
                // The replacement is stored too: the piece given 0.05 comes back with a life scale
                // of 1.
                EXPECT_EQ(q.lifeScale(), float(lifeS));
            }
        }
    }
}

// The atlas keeps, for each piece, the square of the effect around its birth
// point with half-side equal to its size; tiles of other pieces are copied.
TEST_F(DebrisSimulation, AtlasCapturesTheEffectAroundEachBirth) {
    SetBody(body);
    SetPhys([](float, float) { return Texel{0.3f, 0, 0, 0}; });
    SetEffect([](float u, float v) { return Texel{u, v, 0.5f, 1.0f}; });  // colour encodes the position
    // A reduced amount leaves slots unfilled, so that copied tiles can be checked beside captured
    // ones.
    frame.amount = 0.3f;
    std::vector<uint8_t> before(debris::kAtlasWidth * debris::kAtlasHeight * 4), after(before.size());
    // Looks up the current set at the time of the call, so the read before a frame and the read
    // after it come from different atlas textures.
    auto readAtlas = [&](std::vector<uint8_t>& into) {
        glGetTextureImage(system.AtlasTexture(system.CurrentSet()), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          static_cast<GLsizei>(into.size()), into.data());
    };
    auto texel = [](const std::vector<uint8_t>& a, int x, int y) { return &a[(size_t(y) * debris::kAtlasWidth + x) * 4]; };
    const float aspect = float(kW) / kH;
    int captured = 0, kept = 0;
    for (int f = 0; f < 3; ++f) {
        readAtlas(before);
        RunFrame();
        readAtlas(after);
        const Pieces pieces = Current();
        for (int i = 0; i < debris::kPieceCount; ++i) {
            // Tiles are 32 texels square, twelve to a row: piece 13 sits in column 1 of row 1,
            // starting at texel (32, 32).
            const int x0 = (i % 12) * 32, y0 = (i / 12) * 32;
            if (!pieces[i].spawned()) {
                for (int y = y0; y < y0 + 32; ++y)
                    ASSERT_EQ(0, std::memcmp(texel(before, x0, y), texel(after, x0, y), 32 * 4)) << "tile " << i;
                ++kept;
                continue;
            }
            ++captured;
            const Piece& p = pieces[i];
            // Texel (tx, ty) of the tile samples the effect at c + loc * size * (1 / aspect, 1).
            for (int ty : {0, 15, 31})
                for (int tx : {0, 16, 31}) {
                    // Texel centres mapped to -1..1 across the tile: tx = 0 gives -0.969, 16 gives
                    // 0.031 and 31 gives 0.969.
                    const float lx = ((tx + 0.5f) / 32) * 2 - 1, ly = ((ty + 0.5f) / 32) * 2 - 1;
                    // Clamped to the centres of the outermost effect texels, for instance u = 0.5
                    // / 64 = 0.0078. The colour ramp does not continue past them, so a piece at
                    // the edge of the frame repeats the border colour.
                    const float u = std::min(std::max(p.x() + lx * p.size() / aspect, 0.5f / kW), 1 - 0.5f / kW);
                    const float v = std::min(std::max(p.y() + ly * p.size(), 0.5f / kH), 1 - 0.5f / kH);
                    const uint8_t* t = texel(after, x0 + tx, y0 + ty);
                    // The colour passes through 8-bit storage twice, in the effect target and in
                    // the atlas, hence a tolerance of 1.5 steps out of 255.
                    EXPECT_NEAR(t[0], u * 255, 1.5) << "tile " << i << " texel " << tx << "," << ty;
                    EXPECT_NEAR(t[1], v * 255, 1.5) << "tile " << i << " texel " << tx << "," << ty;
                    EXPECT_EQ(t[3], 255);
                }
        }
    }
    EXPECT_GT(captured, 3);
    EXPECT_GT(kept, 3);
}

TEST_F(DebrisSimulation, PiecesDieOnlyBeyondTheBounds) {
    // Light: no collisions, and a piece at rest with no gravity keeps its
    // position exactly for the step.
    frame.materialOption = OptionFor(kLight);
    frame.amount = 0.0f;
    struct Case {
        float x, y;
        bool alive;
    };
    // Directions for nextafter, which returns the neighbouring float. Each limit is tried at its
    // exact value and one float beyond, which shows that the limit itself still counts as inside.
    const float up = INFINITY, down = -INFINITY;
    const Case cases[] = {
        {1.2f, 0.5f, true},   {std::nextafter(1.2f, up), 0.5f, false},
        {-0.2f, 0.5f, true},  {std::nextafter(-0.2f, down), 0.5f, false},
        {0.5f, 1.35f, true},  {0.5f, std::nextafter(1.35f, up), false},
        {0.5f, -0.2f, true},  {0.5f, std::nextafter(-0.2f, down), false},
        {0.5f, 0.5f, true},
    };
    Pieces pieces(debris::kPieceCount);
    const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
    // Nine cases in slots 0 to 56, seven apart; the slots between stay dead.
    for (int k = 0; k < n; ++k) pieces[k * 7] = RestingPiece(cases[k].x, cases[k].y, 0.01f);
    WritePieces(pieces);
    RunFrame();
    const Pieces after = Current();
    for (int k = 0; k < n; ++k) {
        const Piece& p = after[k * 7];
        // The position must survive even in a piece that died, which proves that the bounds were
        // tested against the exact value intended.
        EXPECT_EQ(p.x(), cases[k].x) << k;
        EXPECT_EQ(p.y(), cases[k].y) << k;
        if (cases[k].alive)
            EXPECT_GT(p.life(), 0.9f) << "(" << cases[k].x << ", " << cases[k].y << ")";
        else
            EXPECT_EQ(p.life(), 0.0f) << "(" << cases[k].x << ", " << cases[k].y << ")";
    }
}

// One row of the floor table. The floor is expected with a collide of 1 or 0.5 but not 0, with a
// ground of 1 but not 0.5, and not for the light material.
struct FloorCase {
    const char* name;
    int material;
    float collide;
    float ground;
    bool floor;
};

void PrintTo(const FloorCase& c, std::ostream* os) { *os << c.name; }

class DebrisFloor : public DebrisSimulation, public ::testing::WithParamInterface<FloorCase> {};

// Drops one piece from y = 0.6 and follows it until it has rested for 30 frames, died, or 150
// frames have passed.
TEST_P(DebrisFloor, SolidPiecesFallBounceAndSettle) {
    const FloorCase& c = GetParam();
    frame.materialOption = OptionFor(c.material);
    frame.collide = c.collide;
    frame.ground = c.ground;
    frame.amount = 0.0f;
    // At 1/60 s a resting piece's rebound (g dt x restitution) stays below the
    // settling speed; at 1/30 s it would not.
    frame.frameDt = 1.0f / 60.0f;
    Piece p = RestingPiece(0.3f, 0.6f, 0.02f, 4.9f);
    p.s1[3] = 2.0f;   // spin
    p.s2[3] = 1.4f;   // lives 2.2 x 1.4 s
    p.s3[2] = 1.0f;   // tilted
    p.s3[3] = 1.5f;   // and turning
    WriteSingle(p);

    // Resting height of the piece's centre: the floor level plus half its size, 0.03 + 0.01 =
    // 0.04.
    const float fy = 0.03f + 0.02f * 0.5f;
    bool bounced = false, touched = false;
    int restingFrames = 0;
    Piece last = p;
    // 150 frames are 2.5 s, less than the piece's life of about 3.1 s, so with a floor it cannot
    // die of age before the checks.
    for (int f = 0; f < 150 && restingFrames < 30; ++f) {
        RunFrame();
        last = Current()[0];
        ASSERT_TRUE(AllFinite(last));
        if (last.life() <= 0.0f) break;
        if (c.floor) {
            ASSERT_GE(last.y(), fy) << "frame " << f;
        }
        // Exact equality works because the floor sets the height to this value instead of letting
        // the piece settle near it.
        if (last.y() == fy) touched = true;
        // Upward motion counts only once the floor has been touched, so it has to be a rebound.
        if (touched && last.vy() > 0.06f) bounced = true;
        // Counts consecutive frames at rest; any movement starts the count again, so the top of a
        // bounce cannot pass for settling.
        restingFrames = last.y() == fy && last.vy() == 0.0f ? restingFrames + 1 : 0;
    }
    if (!c.floor) {
        EXPECT_EQ(last.life(), 0.0f) << "the piece must leave through the bottom and die";
        EXPECT_LT(last.y(), -0.2f);
        return;
    }
    EXPECT_TRUE(touched);
    EXPECT_TRUE(bounced);
    EXPECT_GT(last.life(), 0.0f);
    EXPECT_EQ(last.y(), fy);
    EXPECT_EQ(last.vy(), 0.0f) << "settled";
    EXPECT_LT(std::abs(last.vx()), 1e-3f);
    // The nearest multiple of pi, since a piece lies flat on either face: a tilt of 3.1 rounds to
    // one half turn and is compared with 3.14159.
    const float flat = std::round(last.tilt() / kPi) * kPi;
    EXPECT_NEAR(last.tilt(), flat, 0.01f) << "lies down flat";
}

INSTANTIATE_TEST_SUITE_P(Cases, DebrisFloor,
                         ::testing::Values(FloorCase{"solid", kSolid, 1.0f, 1.0f, true},
                                           FloorCase{"solid_half_collide", kSolid, 0.5f, 1.0f, true},
                                           FloorCase{"no_ground", kSolid, 1.0f, 0.5f, false},
                                           FloorCase{"no_collide", kSolid, 0.0f, 1.0f, false},
                                           FloorCase{"light_ignores_both", kLight, 1.0f, 1.0f, false}),
                         [](const ::testing::TestParamInfo<FloorCase>& info) { return std::string(info.param.name); });

// One row of the body-collision table: the material and the collide setting decide whether the
// piece bounces or passes through.
struct BodyHitCase {
    const char* name;
    int material;
    float collide;
    bool bounces;
};

void PrintTo(const BodyHitCase& c, std::ostream* os) { *os << c.name; }

class DebrisBodyCollision : public DebrisSimulation, public ::testing::WithParamInterface<BodyHitCase> {};

// One step is enough, as the piece starts 0.03 image heights inside the disc, at x of about 0.376,
// and heads for the centre at 0.3 uv/s.
TEST_P(DebrisBodyCollision, PiecesMovingIntoTheBodyBounceOff) {
    const BodyHitCase& c = GetParam();
    SetBody(body);  // a still body
    frame.materialOption = OptionFor(c.material);
    frame.collide = c.collide;
    frame.amount = 0.0f;
    // Just inside the left edge, moving right into the body, old enough to collide.
    Piece p = RestingPiece(body.cx - (body.radius - 0.03f) / body.aspect, body.cy, 0.02f);
    p.s0[2] = 0.3f;
    p.s1[0] = 0.8f;
    WriteSingle(p);
    RunFrame();
    const Piece after = Current()[0];
    // A dead piece would make the direction checks below meaningless.
    ASSERT_GT(after.life(), 0.0f);
    if (c.bounces) {
        EXPECT_LT(after.vx(), 0.0f) << "reflected outwards";
        EXPECT_LT(after.x(), p.x()) << "pushed out of the body";
    } else {
        // Without a collision the piece has to keep its direction and go deeper into the body.
        EXPECT_GT(after.vx(), 0.0f);
        EXPECT_GT(after.x(), p.x());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebrisBodyCollision,
    ::testing::Values(BodyHitCase{"solid", kSolid, 1.0f, true}, BodyHitCase{"collide_off", kSolid, 0.0f, false},
                      BodyHitCase{"light", kLight, 1.0f, false}),
    [](const ::testing::TestParamInfo<BodyHitCase>& info) { return std::string(info.param.name); });

TEST_F(DebrisSimulation, SideWallsReflectWhileCollisionsAreOn) {
    frame.materialOption = OptionFor(kSolid);
    frame.amount = 0.0f;
    // Starts 0.005 short of the right wall. At 1 uv/s a step of 1/60 s would carry it about 0.017,
    // so it has to meet the wall within the frame.
    Piece p = RestingPiece(0.995f, 0.7f, 0.02f);
    p.s0[2] = 1.0f;  // 1 uv/s to the right
    WriteSingle(p);
    RunFrame();
    Piece after = Current()[0];
    // The wall puts the piece exactly on the border as well as reversing its velocity.
    EXPECT_EQ(after.x(), 1.0f);
    EXPECT_LT(after.vx(), 0.0f);

    frame.collide = 0.0f;
    // The first frame moved the piece, so the same start is written again into the set that is now
    // current.
    WriteSingle(p);
    RunFrame();
    after = Current()[0];
    EXPECT_GT(after.x(), 1.0f);
    EXPECT_GT(after.vx(), 0.0f);
}

// Runs the materials one after another without a restart, so pieces left from one material are
// also stepped under the next.
TEST_F(DebrisSimulation, LargestTimeStepStaysStable) {
    MovingBody(0.6f);
    frame.frameDt = 1.0f / 15.0f;
    frame.inertia = 2.0f;
    for (int mat = 0; mat < debris::kDebrisMaterialCount; ++mat) {
        SCOPED_TRACE("material " + std::to_string(mat));
        frame.materialOption = OptionFor(mat);
        int alive = 0;
        for (int f = 0; f < 20; ++f) {
            RunFrame();
            for (const Piece& p : Current()) {
                // Comes before the life check so that dead slots are covered too: a NaN there
                // could not be told from an ordinary dead piece by its life alone.
                ASSERT_TRUE(AllFinite(p));
                if (p.life() <= 0.0f) continue;
                // Adds up living pieces over all frames, so one piece alive for 20 frames counts
                // 20 times. It only shows that the limits below were really exercised.
                ++alive;
                EXPECT_LE(p.life(), 1.0f);
                // The same limits at which pieces die, so a living piece outside them would mean
                // the kill test had been missed.
                EXPECT_GE(p.x(), -0.2f);
                EXPECT_LE(p.x(), 1.2f);
                EXPECT_GE(p.y(), -0.2f);
                EXPECT_LE(p.y(), 1.35f);
                EXPECT_LT(std::hypot(p.vx(), p.vy()), 20.0f);
                EXPECT_GE(p.z(), -1.1f);
                EXPECT_LE(p.z(), 3.0f);
            }
        }
        EXPECT_GT(alive, 0);
    }
}

// Uses three different time steps, so a clock that assumed a fixed step would drift from the
// expected sum of 0.0875 s.
TEST_F(DebrisSimulation, ClockCounterAndIndexAdvancePerFrame) {
    frame.amount = 0.0f;
    float clock = 0.0f;
    const float steps[] = {1.0f / 60.0f, 1.0f / 15.0f, 1.0f / 240.0f};
    int set = system.CurrentSet();
    for (int k = 0; k < 3; ++k) {
        frame.frameDt = steps[k];
        RunFrame();
        // Repeats the system's arithmetic in float and in the same order, which is what allows the
        // exact comparison on the next line.
        clock = std::fmod(clock + steps[k], 4096.0f);
        EXPECT_EQ(system.Clock(), clock);
        // Relies on the fresh system from SetUp, whose counter reads 1 after the first frame.
        EXPECT_EQ(system.Counter(), static_cast<uint32_t>(k + 1));
        EXPECT_EQ(system.CurrentSet(), 1 - set);
        set = system.CurrentSet();
    }
}

}  // namespace
}  // namespace debristest
