// The mapping between frei0r's 0..1 doubles and the plugin's values, on
// made-up tables and on the real plugin through a filter instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "tools/frei0r/Filter.h"
#include "tools/frei0r/ParameterMap.h"
#include "tests/support/TestPlugin.h"
#include "tools/guide/ParameterGuide.h"

namespace veyfrei0r {
namespace {

// A null display string leaves hasDisplayName false, which is how a test reaches the fallback to
// the plugin's own name. def is in plugin units, not a 0..1 double.
host::ParameterInfo Range(uint32_t index, const char* name, const char* display, float min, float max, float def) {
    host::ParameterInfo row;
    row.index = index;
    row.name = name;
    row.hasDisplayName = display != nullptr;
    row.displayName = display ? display : "";
    row.type = FF_TYPE_STANDARD;
    row.hasRange = true;
    row.range = {min, max};
    row.defaultValue = def;
    return row;
}

// Each option's value is its position in labels, so def is also a position: 2 of {Off, Soft, Hard}
// means Hard.
host::ParameterInfo Option(uint32_t index, const char* name, std::vector<std::string> labels, float def) {
    host::ParameterInfo row;
    row.index = index;
    row.name = name;
    row.hasDisplayName = true;
    row.displayName = name;
    row.type = FF_TYPE_OPTION;
    row.defaultValue = def;
    for (size_t i = 0; i < labels.size(); ++i) row.options.push_back({labels[i], static_cast<float>(i)});
    row.elementCount = static_cast<uint32_t>(labels.size());
    return row;
}

// Defaults arrive in plugin units and leave as frei0r doubles: 180 in 0..360 becomes 0.5, -1 in
// -1..1 becomes 0, and option 2 of three becomes 2 / (3 - 1) = 1. With a single option that
// divisor would be 0, and the default must still come out as 0.
TEST(Frei0rParameterMap, RowsBecomeNamedDoublesWithMappedDefaults) {
    host::ParameterInfo text;
    text.index = 3;
    text.name = "Caption";
    text.type = FF_TYPE_TEXT;
    const std::vector<Frei0rParameter> table = MapParameters({
        Range(0, "Drift_Angle", "Drift Angle", 0.0f, 360.0f, 180.0f),
        Option(1, "Mode", {"Off", "Soft", "Hard"}, 2.0f),
        Range(2, "Raw_Name", nullptr, -1.0f, 1.0f, -1.0f),
        text,
        Option(4, "Only", {"One"}, 0.0f),
    });
    ASSERT_EQ(table.size(), 4u) << "the text row has no frei0r double";
    EXPECT_EQ(table[0].name, "Drift Angle");
    // A parameter the guide knows is explained first, then mapped.
    ASSERT_NE(guide::Find("Drift_Angle"), nullptr);
    EXPECT_EQ(table[0].explanation,
              guide::Paragraph(*guide::Find("Drift_Angle")) + " Drift Angle from 0 (at 0) to 360 (at 1)");
    EXPECT_DOUBLE_EQ(table[0].defaultValue, 0.5);
    EXPECT_EQ(table[1].explanation, "One of: Off (0), Soft (0.5), Hard (1)");
    EXPECT_DOUBLE_EQ(table[1].defaultValue, 1.0);
    EXPECT_EQ(table[2].name, "Raw_Name") << "without a display name the plugin's name stands";
    EXPECT_DOUBLE_EQ(table[2].defaultValue, 0.0);
    // Table position 3 holds plugin index 4 because the text row at index 3 was dropped, so
    // position and index must not be mixed up.
    EXPECT_EQ(table[3].index, 4u) << "the plugin's index is kept past a skipped row";
    EXPECT_DOUBLE_EQ(table[3].defaultValue, 0.0);
}

TEST(Frei0rParameterMap, ValuesMapBothWays) {
    const std::vector<Frei0rParameter> table = MapParameters({
        Range(0, "Angle", "Angle", 0.0f, 360.0f, 0.0f),
        Option(1, "Mode", {"Off", "Soft", "Hard", "Max"}, 0.0f),
        Option(2, "Only", {"One"}, 0.0f),
        Range(3, "Flat", "Flat", 2.0f, 2.0f, 2.0f),
    });
    ASSERT_EQ(table.size(), 4u);
    struct Case {
        size_t parameter;
        double frei0r;
        float plugin;      // ToPlugin(frei0r)
        double normalised;  // Normalise(frei0r)
    };
    // Four options sit at 0, 1/3, 2/3 and 1 and the nearest wins: 0.16 * 3 = 0.48 goes to option
    // 0, 0.17 * 3 = 0.51 to option 1, and the tie at 0.5 (1.5) goes up to option 2. Input outside
    // 0..1 clamps to the ends. Normalise snaps an option's double to its option but keeps a
    // range's clamped value, even 0.7 on the flat range, where ToPlugin can only give 2.
    const Case cases[] = {
        {0, 0.0, 0.0f, 0.0},          {0, 0.25, 90.0f, 0.25},      {0, 1.0, 360.0f, 1.0},
        {0, -3.0, 0.0f, 0.0},         {0, 1e9, 360.0f, 1.0},       {1, 0.0, 0.0f, 0.0},
        {1, 0.16, 0.0f, 0.0},         {1, 0.17, 1.0f, 1.0 / 3},    {1, 0.5, 2.0f, 2.0 / 3},
        {1, 0.99, 3.0f, 1.0},         {1, -1.0, 0.0f, 0.0},        {1, 5.0, 3.0f, 1.0},
        {2, 0.7, 0.0f, 0.0},          {3, 0.7, 2.0f, 0.7},
    };
    for (const Case& c : cases) {
        const Frei0rParameter& p = table[c.parameter];
        SCOPED_TRACE(p.name + " at " + std::to_string(c.frei0r));
        EXPECT_FLOAT_EQ(p.ToPlugin(c.frei0r), c.plugin);
        EXPECT_DOUBLE_EQ(p.Normalise(c.frei0r), c.normalised);
    }
    EXPECT_DOUBLE_EQ(table[0].FromPlugin(270.0f), 0.75);
    EXPECT_DOUBLE_EQ(table[1].FromPlugin(2.0f), 2.0 / 3);
    EXPECT_DOUBLE_EQ(table[1].FromPlugin(7.0f), 0.0) << "a value that is no option reads as the first";
    // A range of no width has nothing to divide by, so the way back gives 0.
    EXPECT_DOUBLE_EQ(table[3].FromPlugin(2.0f), 0.0);
}

// What reaches the plugin through code 8, read back with code 9.
TEST(Frei0rParameterMap, TheRealPluginReceivesMappedValues) {
    // Read when the plugin is first needed, which is here.
    setenv("VEY_TAVLIN_PLUGIN", testsupport::PluginPath().c_str(), 1);
    std::unique_ptr<Filter> filter = Filter::Create(64, 36);
    ASSERT_TRUE(filter);
    ASSERT_TRUE(filter->Live()) << "the filter passes frames through; see standard error";
    const std::vector<Frei0rParameter>& table = SharedPlugin::Get().Parameters();
    // Gives the table position, or -1 for an unknown name; the assertion in the loop stops the
    // test before -1 is used as a subscript.
    auto find = [&](const std::string& name) {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].name == name) return static_cast<int>(i);
        return -1;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* parameter;
        double frei0r;
        float plugin;
    };
    // Tile Size starts at 0.02, so 0.5 giving 0.21 puts its top at 0.40; NaN has to land on the
    // low end. Palette has five options: 0.74 * 4 = 2.96 rounds to 3.
    const Case cases[] = {
        {"Tile Size", 0.5, 0.21f},   {"Tile Size", -2.0, 0.02f}, {"Tile Size", nan, 0.02f},
        {"Drift Angle", 0.25, 90.0f}, {"Palette", 0.74, 3.0f},   {"Palette", 1.0, 4.0f},
        {"Material", 1.0, 11.0f},    {"Motion Mode", 0.6, 1.0f}, {"Shuffle", 0.5, 2.0f},
    };
    for (const Case& c : cases) {
        const int index = find(c.parameter);
        ASSERT_GE(index, 0) << c.parameter;
        filter->SetParameter(index, c.frei0r);
        // SetParameter takes the table position, PluginParameter the plugin's own index.
        const std::optional<float> held = filter->PluginParameter(table[index].index);
        ASSERT_TRUE(held) << c.parameter;
        EXPECT_FLOAT_EQ(*held, c.plugin) << c.parameter << " set to " << c.frei0r;
    }
}

}  // namespace
}  // namespace veyfrei0r
