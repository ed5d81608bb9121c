// What a host reads from the built plugin before and right after it makes an
// instance: identity, capabilities and the 27-row parameter table.
#include <cstring>
#include <string>
#include <vector>

#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/host/HostTestSupport.h"

namespace {

using hosttest::Plugin;

// One row of the table the plugin must report. A row's position in ExpectedTable is its parameter
// index, so the index is not stored here.
struct ExpectedParameter {
    const char* name;
    const char* displayName;
    uint32_t type;
    float min;  // option parameters report (0, 1)
    float max;
    float defaultValue;
    // Position is meaning: the label at position e belongs to the element with value e. Range
    // parameters leave the list empty, and ExpectRow then demands an element count of 0.
    std::vector<const char*> labels;  // option parameters only
};

// Range parameters have the standard type even where their limits are not 0 and 1, as with
// Drift_Angle at 0 to 360. The limits are reported separately from the type.
constexpr uint32_t kRange = FF_TYPE_STANDARD;
constexpr uint32_t kOption = FF_TYPE_OPTION;

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// order is part of the expectation: inserting a row shifts the indices after it, and with them the
// lookups of 12, 16 and 26 below. For an option the default is an element number, so Palette's 1
// selects "Gold Frame".
const std::vector<ExpectedParameter>& ExpectedTable() {
    static const std::vector<ExpectedParameter> table = {
        {"Palette", "Palette", kOption, 0, 1, 1, {"Classic", "Gold Frame", "Neon", "Mono", "Pastel"}},
        {"Tile_Size", "Tile Size", kRange, 0.02f, 0.4f, 0.045f, {}},
        {"Subdivide", "Subdivide", kRange, 0, 1, 0.35f, {}},
        {"Border", "Border", kRange, 0, 1, 0.3f, {}},
        {"Gap", "Gap", kRange, 0, 1, 0.5f, {}},
        {"Dropout", "Dropout", kRange, 0, 0.9f, 0.2f, {}},
        {"Image_Amount", "Image Amount", kRange, 0, 1, 0.55f, {}},
        {"Shuffle", "Shuffle", kRange, 0, 4, 0.2f, {}},
        {"Drift", "Drift", kRange, 0, 1, 0.3f, {}},
        {"Drift_Speed", "Drift Speed", kRange, 0, 3, 0.6f, {}},
        {"Drift_Angle", "Drift Angle", kRange, 0, 360, 180, {}},
        {"Volume_3D", "Volume 3D", kRange, 0, 1, 0, {}},
        {"Motion_Mode", "Motion Mode", kOption, 0, 1, 0, {"No Motion", "Motion"}},
        {"Motion", "Motion", kRange, 0, 1, 1, {}},
        {"Motion_Sens", "Motion Sens", kRange, 0, 1, 0.6f, {}},
        {"Motion_Decay", "Motion Decay", kRange, 0, 0.99f, 0.92f, {}},
        {"Studio_3D", "Studio 3D", kRange, 0, 1, 0, {}},
        {"Debris", "Debris", kRange, 0, 1, 0.35f, {}},
        {"Collide", "Collide", kRange, 0, 1, 1, {}},
        {"Ground", "Ground", kRange, 0, 1, 1, {}},
        {"Material",
         "Material",
         kOption,
         0,
         1,
         0,
         {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire", "Light", "Sparks",
          "Sand Dust", "Digital"}},
        {"Edge_Smooth", "Edge Smooth", kRange, 0, 1, 0.8f, {}},
        {"Inertia", "Inertia", kRange, 0, 2, 1, {}},
        {"Scope", "Scope", kOption, 0, 1, 1, {"Full Frame", "Person"}},
        {"Mask_Source", "Mask Source", kOption, 0, 1, 0, {"Alpha (VeyAlpha)", "Luma Key"}},
        {"Luma_Key", "Luma Key", kRange, 0, 1, 0.12f, {}},
        {"Render_Scale", "Render Scale", kOption, 0, 1, 0, {"Auto", "Full", "75%", "50%"}},
    };
    return table;
}

// Compares one row read through the host library with the expected row.
void ExpectRow(const host::ParameterInfo& got, const ExpectedParameter& want, bool withDisplayName) {
    // Adds the row to the messages of the checks below, which would otherwise not tell which of
    // the 27 rows failed.
    SCOPED_TRACE("parameter " + std::to_string(got.index) + " (" + want.name + ")");
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.type, want.type);
    // Values travel as float bits: exactly the registered numbers arrive.
    EXPECT_EQ(got.defaultValue, want.defaultValue);
    // An ASSERT here leaves only this function, not the test that called it. The rest of the row
    // is skipped and the caller's loop goes on with the next one.
    ASSERT_TRUE(got.hasRange) << "code 41 failed";
    EXPECT_EQ(got.range.min, want.min);
    EXPECT_EQ(got.range.max, want.max);
    // Has to come before the loop, which indexes the reported options by the number of expected
    // labels.
    ASSERT_EQ(got.elementCount, want.labels.size());
    for (size_t e = 0; e < want.labels.size(); ++e) {
        EXPECT_EQ(got.options[e].label, want.labels[e]) << "element " << e;
        EXPECT_EQ(got.options[e].value, static_cast<float>(e)) << "element " << e;
    }
    // Display names are compared only when the table was read through an instance. The prototype
    // test passes false and so says nothing about them.
    if (withDisplayName) {
        EXPECT_TRUE(got.hasDisplayName) << "code 51 gave no text";
        EXPECT_EQ(got.displayName, want.displayName);
    }
}

TEST(PluginIdentityTest, InformationRecordsMatchTheRegisteredIdentity) {
    HOSTTEST_REQUIRE_PLUGIN();
    std::optional<host::PluginIdentity> id = Plugin().Identity();
    ASSERT_TRUE(id) << Plugin().Error();
    // Compared as raw bytes because the four characters fill the identifier. A string comparison
    // would look for a terminator that is not there.
    EXPECT_EQ(std::memcmp(id->rawUniqueId, "KQZ2", 4), 0) << "identifier: four bytes, no terminator";
    EXPECT_EQ(std::memcmp(id->rawName, "Vey Tavlin", 10), 0);
    // The name has ten characters, at positions 0 to 9, so position 10 must hold the terminator.
    EXPECT_EQ(id->rawName[10], '\0') << "a shorter name is followed by a NUL byte";
    EXPECT_EQ(id->name, "Vey Tavlin");
    EXPECT_EQ(id->type, static_cast<uint32_t>(FF_EFFECT));
    EXPECT_EQ(id->apiMajor, 2u);
    EXPECT_EQ(id->apiMinor, 1u);

    ASSERT_TRUE(id->hasExtendedInfo) << "code 13 gave no record";
    EXPECT_EQ(id->versionMajor, 1u);
    EXPECT_EQ(id->versionMinor, 0u);
    // Checked apart from the text, because a null pointer and an empty text are different answers
    // to a host that reads the pointer directly.
    EXPECT_FALSE(id->descriptionIsNull) << "the description is an empty text, not a null pointer";
    EXPECT_EQ(id->description, "");
    EXPECT_FALSE(id->aboutIsNull) << "the about text is an empty text, not a null pointer";
    EXPECT_EQ(id->about, "");
    EXPECT_EQ(id->extendedDataSize, 0u);
    EXPECT_EQ(id->extendedDataBlock, nullptr);
}

TEST(PluginIdentityTest, CapabilitiesAnswerOneInputAndHostTime) {
    HOSTTEST_REQUIRE_PLUGIN();
    const host::PluginCapabilities caps = Plugin().Capabilities();
    EXPECT_EQ(caps.setTime, 1u);
    EXPECT_EQ(caps.minInputs, 1u);
    EXPECT_EQ(caps.maxInputs, 1u);
    EXPECT_EQ(caps.topLeftOrientation, 0u);
    // Every capability the plugin does not list is unsupported, including
    // the codes next to the listed ones and the extremes.
    for (uint32_t code : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 12u, 13u, 14u, 15u, 17u, 18u, 19u, 20u, 21u, 100u,
                          0x7FFFFFFFu, 0xFFFFFFFFu}) {
        // The whole result word must be 0, so the failure value does not pass for "unsupported".
        EXPECT_EQ(hosttest::Word(Plugin().CallUInt(FF_GET_PLUGIN_CAPS, code)), 0u) << "capability " << code;
    }
}

TEST(PluginParameterTableTest, PrototypeTableHasTheTwentySevenRows) {
    HOSTTEST_REQUIRE_PLUGIN();
    const auto& expected = ExpectedTable();
    // Asks for the count alone before reading the rows, so a wrong count is reported as such. The
    // size check that follows keeps the loop from indexing past either table.
    ASSERT_EQ(Plugin().NumParameters(), expected.size());
    const std::vector<host::ParameterInfo> table = Plugin().Parameters();
    ASSERT_EQ(table.size(), expected.size()) << Plugin().Error();
    for (size_t i = 0; i < table.size(); ++i) ExpectRow(table[i], expected[i], false);

    // Parameters a host looks up by name land where the framework puts them.
    EXPECT_EQ(Plugin().FindParameter("Motion_Mode"), std::optional<uint32_t>(12));
    EXPECT_EQ(Plugin().FindParameter("Studio_3D"), std::optional<uint32_t>(16));
    EXPECT_EQ(Plugin().FindParameter("Render_Scale"), std::optional<uint32_t>(26));
    EXPECT_EQ(Plugin().FindParameter("render_scale"), std::nullopt) << "names compare case-sensitively";
}

// These checks need an instance and therefore the GL fixture. The identity and prototype tests
// above are plain tests because they ask the library without making an instance.
class PluginInstanceTableTest : public hosttest::GLSuite {};

TEST_F(PluginInstanceTableTest, InstanceReportsDisplayNamesAndStartsAtTheDefaults) {
    HOSTTEST_REQUIRE_PLUGIN();
    host::PluginInstance instance(Plugin(), 64, 36);
    ASSERT_TRUE(instance.IsValid()) << "instantiation (code 18) failed";
    EXPECT_TRUE(instance.Violations().empty());

    const auto& expected = ExpectedTable();
    // With an instance named, the element codes read its registry: same answers.
    const std::vector<host::ParameterInfo> table = Plugin().Parameters(instance.Handle());
    ASSERT_EQ(table.size(), expected.size()) << Plugin().Error();
    for (size_t i = 0; i < table.size(); ++i) {
        // The same rows as in the prototype test, now with display names, so a difference between
        // the two readings fails in one of them.
        ExpectRow(table[i], expected[i], true);
        // Reads the current value of the new instance, which no call has set yet. The default in
        // the row is what the plugin declares, and this shows that the instance really starts
        // there.
        const std::optional<float> value = instance.GetParameter(static_cast<uint32_t>(i));
        ASSERT_TRUE(value) << "code 9 failed for " << expected[i].name;
        EXPECT_EQ(*value, expected[i].defaultValue) << expected[i].name << " starts at its default";
    }
    EXPECT_TRUE(instance.Violations().empty());
}

}  // namespace
