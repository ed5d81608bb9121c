// The filter's C entry points as an editor calls them: what it says about
// itself and its parameters, how values map, what bad input does, and
// instances driven from several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "Frei0rTestSupport.h"
#include "host/HeadlessGL.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/support/TestPlugin.h"
#include "tools/guide/ParameterGuide.h"

namespace frei0rtest {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 36;

// unique_ptr skips its deleter for null, so a refused construction never reaches destruct through
// here.
struct InstanceDeleter {
    void operator()(void* instance) const { Filter().destruct(instance); }
};
using Instance = std::unique_ptr<void, InstanceDeleter>;

// The result is empty when the filter refuses the size, so tests check it before use.
Instance Construct(unsigned width = kWidth, unsigned height = kHeight) {
    return Instance(Filter().construct(width, height));
}

// Searches the filter's own table by display name, "Tile Size" rather than "Tile_Size". The struct
// is zeroed for each index, so an entry left unfilled has a null name and is skipped. No match
// gives -1.
int IndexOf(const std::string& name) {
    f0r_plugin_info_t info{};
    Filter().pluginInfo(&info);
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t p{};
        Filter().paramInfo(&p, i);
        if (p.name && name == p.name) return i;
    }
    return -1;
}

// The plugin's own table with display names, read through the host library
// from the plugin the build made (not the filter's copy of it).
std::vector<host::ParameterInfo> PluginTable() {
    // Declared before the library and the instance, so the context is destroyed after both of
    // them.
    host::HeadlessGL gl;
    EXPECT_TRUE(gl.Create(4, 1, false)) << gl.Error();
    host::PluginLibrary library;
    EXPECT_TRUE(library.Open(testsupport::PluginPath())) << library.Error();
    std::vector<host::ParameterInfo> rows;
    {
        // The inner block ends the instance before Deinitialise is called, while the library and
        // the context still exist. The rows are kept outside it because they are returned.
        host::PluginInstance instance(library, 16, 16);
        EXPECT_TRUE(instance.IsValid());
        rows = library.Parameters(instance.Handle());
    }
    // As a host does before unloading: the prototype goes with code 2.
    library.Deinitialise();
    return rows;
}

TEST(Frei0rEntry, PluginInfoDescribesAnRgbaFilterWithEveryParameter) {
    f0r_plugin_info_t info{};
    Filter().pluginInfo(&info);
    EXPECT_STREQ(info.name, "Vey Tavlin");
    ASSERT_NE(info.author, nullptr);
    EXPECT_GT(std::strlen(info.author), 0u);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_GT(std::strlen(info.explanation), 0u);
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    // Tavlin's constructor adds 12 parameters by name and the other 15 come through its base
    // class. A change in the count also affects the table test and the list of bad indices below,
    // where 27 is the first index past the end.
    EXPECT_EQ(info.num_params, 27);
}

// Every parameter named by its display name, a double, explained; its
// default the plugin's default mapped into 0..1.
TEST(Frei0rEntry, ParameterTableFollowsThePluginsTable) {
    const std::vector<host::ParameterInfo> rows = PluginTable();
    ASSERT_EQ(rows.size(), 27u);
    Instance instance = Construct();
    ASSERT_TRUE(instance);
    // One index serves both tables, so a filter that reordered the plugin's parameters would fail
    // here.
    for (size_t i = 0; i < rows.size(); ++i) {
        const host::ParameterInfo& row = rows[i];
        SCOPED_TRACE(row.name);
        f0r_param_info_t p{};
        Filter().paramInfo(&p, static_cast<int>(i));
        ASSERT_NE(p.name, nullptr);
        ASSERT_NE(p.explanation, nullptr);
        EXPECT_EQ(p.name, row.displayName);
        EXPECT_EQ(p.type, F0R_PARAM_DOUBLE);
        const std::string explanation = p.explanation;
        // Every parameter says what it does before how 0..1 maps onto it.
        const guide::ParameterNote* note = guide::Find(row.name);
        ASSERT_NE(note, nullptr) << "the parameter guide does not explain " << row.name;
        // Searching backwards from position 0 can match only at the start, which makes this a test
        // for the prefix. The added space separates the note from the mapping text after it.
        EXPECT_EQ(explanation.rfind(guide::Paragraph(*note) + " ", 0), 0u) << explanation;
        double expectedDefault = 0;
        if (row.type == FF_TYPE_OPTION) {
            ASSERT_GE(row.options.size(), 2u);
            // The search for each label starts after the end of the previous match, which is what
            // checks the order. After a miss the position stays put, so the remaining labels are
            // still looked for.
            size_t at = 0;
            for (const host::ParameterOption& o : row.options) {
                const size_t found = explanation.find(o.label, at);
                EXPECT_NE(found, std::string::npos) << o.label << " missing or out of order in: " << explanation;
                if (found != std::string::npos) at = found + o.label.size();
            }
            // Options are spread evenly over 0..1: of the five palettes, index 1 sits at 1 / 4 =
            // 0.25. The size check above keeps the divisor from being zero.
            expectedDefault = row.defaultValue / (row.options.size() - 1.0);
        } else {
            ASSERT_EQ(row.type, static_cast<uint32_t>(FF_TYPE_STANDARD));
            char low[32], high[32];
            std::snprintf(low, sizeof low, "%g", row.range.min);
            std::snprintf(high, sizeof high, "%g", row.range.max);
            EXPECT_NE(explanation.find(low), std::string::npos) << explanation;
            EXPECT_NE(explanation.find(high), std::string::npos) << explanation;
            // Tile_Size shows the mapping: (0.045 - 0.02) / (0.4 - 0.02) is about 0.0658.
            expectedDefault = (static_cast<double>(row.defaultValue) - row.range.min) /
                              (static_cast<double>(row.range.max) - row.range.min);
        }
        EXPECT_NEAR(Filter().Get(instance.get(), static_cast<int>(i)), expectedDefault, 1e-6);
    }
}

TEST(Frei0rEntry, ValuesAreClampedOptionsSnapAndNaNIsIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* parameter;
        double set;
        double expected;
    };
    // The rows run in order on one instance, and each NaN row expects the value left by the row
    // before it. Options snap to the nearest step: Palette has steps of 0.25, so 0.12 * 4 = 0.48
    // falls to 0 and 0.13 * 4 = 0.52 rises to 1, read back as 0.25. A half goes up: Material at
    // 0.5 * 11 = 5.5 becomes 6.
    const Case cases[] = {
        {"Tile Size", 0.5, 0.5},   {"Tile Size", -0.5, 0.0},  {"Tile Size", 7.0, 1.0},
        {"Tile Size", 0.3, 0.3},   {"Tile Size", nan, 0.3},   {"Palette", 0.74, 0.75},
        {"Palette", 0.12, 0.0},    {"Palette", 0.13, 0.25},   {"Palette", 2.0, 1.0},
        {"Palette", nan, 1.0},     {"Motion Mode", 0.49, 0.0}, {"Motion Mode", 0.5, 1.0},
        {"Material", 0.5, 6.0 / 11}, {"Material", -1.0, 0.0},
    };
    Instance instance = Construct();
    ASSERT_TRUE(instance);
    for (const Case& c : cases) {
        const int index = IndexOf(c.parameter);
        ASSERT_GE(index, 0) << c.parameter;
        Filter().Set(instance.get(), index, c.set);
        // The comparison is tight enough to notice a trip through float, which would bring 0.3
        // back as about 0.300000012.
        EXPECT_DOUBLE_EQ(Filter().Get(instance.get(), index), c.expected) << c.parameter << " set to " << c.set;
    }
}

TEST(Frei0rEntry, BadInputIsRefusedOrIgnored) {
    const Frei0rApi& f = Filter();
    for (const auto& size : {std::make_pair(0u, 36u), std::make_pair(64u, 0u), std::make_pair(0u, 0u),
                             std::make_pair(1u << 20, 36u), std::make_pair(64u, 1u << 20)}) {
        Instance refused = Construct(size.first, size.second);
        EXPECT_FALSE(refused) << size.first << "x" << size.second;
    }

    Instance instance = Construct();
    ASSERT_TRUE(instance);
    const Frame in = SubjectFrame(0, kWidth, kHeight);
    // The fill pattern makes a write visible. It is compared before any valid update, which would
    // overwrite it.
    Frame out(in.size(), 0x5A5A5A5Au);
    f.update(nullptr, 0.0, in.data(), out.data());
    f.update(instance.get(), 0.0, nullptr, out.data());
    EXPECT_EQ(out, Frame(in.size(), 0x5A5A5A5Au)) << "a null frame or instance wrote output";
    f.update(instance.get(), 0.0, in.data(), nullptr);

    const int tile = IndexOf("Tile Size");
    f.Set(instance.get(), tile, 0.5);
    for (int bad : {-1, 27, 1000, std::numeric_limits<int>::min()}) {
        f.Set(instance.get(), bad, 0.9);
        EXPECT_EQ(f.Get(instance.get(), bad), -12345.0) << "index " << bad << " answered";
        // Filled in beforehand so that the checks below can tell an untouched struct from one the
        // filter wrote to or cleared.
        f0r_param_info_t p{"untouched", -7, nullptr};
        f.paramInfo(&p, bad);
        EXPECT_STREQ(p.name, "untouched");
        EXPECT_EQ(p.type, -7);
    }
    // A bad index that was clamped or wrapped onto Tile Size would have left 0.9 here.
    EXPECT_EQ(f.Get(instance.get(), tile), 0.5);
    // These null calls have nothing to compare: they pass by returning, and the render at the end
    // shows that the instance still works.
    f.setParam(instance.get(), nullptr, tile);
    f.getParam(instance.get(), nullptr, tile);
    f.setParam(nullptr, nullptr, tile);
    f.pluginInfo(nullptr);
    f.paramInfo(nullptr, 0);
    f.destruct(nullptr);

    // The instance still renders after all of that.
    f.update(instance.get(), 0.0, in.data(), out.data());
    EXPECT_NE(out, in);
}

// Inside the subject the picture changes; alpha stays a real alpha (no
// colour where the output is fully transparent).
TEST(Frei0rEntry, TheSubjectIsTransformedAndTransparentPixelsAreClean) {
    Instance instance = Construct();
    ASSERT_TRUE(instance);
    // The last frame number is included, so this renders frames 0 to 3 and the back of the list is
    // compared with input frame 3.
    const std::vector<Frame> frames = RunFrames(Filter(), instance.get(), 0, 3, kWidth, kHeight);
    const Frame last = SubjectFrame(3, kWidth, kHeight);
    int inside = 0, changed = 0;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t o = frames.back()[static_cast<size_t>(y) * kWidth + x];
            if ((o >> 24) == 0) {
                EXPECT_EQ(o, 0u) << "colour under zero alpha at " << x << "," << y;
            }
            // Skipped only after the alpha check, so that check covers the whole picture while the
            // counts cover the subject alone.
            if (!InsideSubject(3, x, y, kWidth, kHeight)) continue;
            ++inside;
            if (o != last[static_cast<size_t>(y) * kWidth + x]) ++changed;
        }
    }
    // Guards the majority check below, which would mean little with only a handful of subject
    // pixels.
    ASSERT_GT(inside, 100);
    EXPECT_GT(changed, inside / 2) << changed << " of " << inside << " subject pixels changed";
}

// Frames 0..5 through one instance on this thread: what every other way of
// driving an instance must reproduce.
std::vector<Frame> Reference() {
    Instance instance = Construct();
    EXPECT_TRUE(instance);
    return instance ? RunFrames(Filter(), instance.get(), 0, 5, kWidth, kHeight) : std::vector<Frame>{};
}

TEST(Frei0rThreads, TwoInstancesOnTwoThreadsAtOnceMatchOneAlone) {
    // Rendered first, and its instance is gone on return, so the reference really comes from an
    // instance running alone.
    const std::vector<Frame> reference = Reference();
    Instance a = Construct(), b = Construct();
    ASSERT_TRUE(a && b);
    std::vector<Frame> outA, outB;
    std::thread ta([&] { outA = RunFrames(Filter(), a.get(), 0, 5, kWidth, kHeight); });
    std::thread tb([&] { outB = RunFrames(Filter(), b.get(), 0, 5, kWidth, kHeight); });
    ta.join();
    tb.join();
    EXPECT_TRUE(outA == reference) << "instance A differs from the single-threaded run";
    EXPECT_TRUE(outB == reference) << "instance B differs from the single-threaded run";
}

TEST(Frei0rThreads, OneInstanceMovingBetweenThreadsMatchesOneThread) {
    const std::vector<Frame> reference = Reference();
    Instance instance = Construct();
    ASSERT_TRUE(instance);
    std::vector<Frame> out;
    // The parts render frames 0-1, 2-3 and 4-5, together the six of the reference. Joining each
    // thread before the next starts keeps the calls from overlapping and lets the frames be
    // appended in order without a lock.
    for (int part = 0; part < 3; ++part) {
        std::thread t([&] {
            for (Frame& f : RunFrames(Filter(), instance.get(), part * 2, part * 2 + 1, kWidth, kHeight))
                out.push_back(std::move(f));
        });
        t.join();
    }
    EXPECT_TRUE(out == reference) << "frames differ when the instance changes threads";
}

// Two threads calling one instance at the same time are served one after
// the other: unguarded, the second would find the context current on the
// first thread and could only pass its frame through.
TEST(Frei0rThreads, OneInstanceCalledFromTwoThreadsAtOnceIsGuarded) {
    Instance instance = Construct();
    ASSERT_TRUE(instance);
    const Frame in = SubjectFrame(0, kWidth, kHeight);
    // All eight outputs exist at full size before the threads start, so no vector grows while they
    // run. One thread takes the even entries and the other the odd ones, so they share no output.
    std::vector<Frame> outs(8, Frame(in.size()));
    auto work = [&](int from) {
        for (int i = from; i < 8; i += 2) Filter().update(instance.get(), i / 25.0, in.data(), outs[i].data());
    };
    // Capture covers the whole process, so it starts before the threads and is read after both
    // have joined.
    testing::internal::CaptureStderr();
    std::thread t0(work, 0), t1(work, 1);
    t0.join();
    t1.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The order in which the threads get their turns is open, so frame times may run backwards.
    // The outputs are therefore compared with the input and not with the reference frames.
    for (const Frame& o : outs) EXPECT_NE(o, in) << "a frame was passed through";
}

}  // namespace
}  // namespace frei0rtest
