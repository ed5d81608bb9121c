// The OBS filter in libobs itself: a headless OBS (OpenGL renderer on the X
// display xvfb-run gives, 640x360 canvas) loads the built module from its
// plugin folder, and scenes of test pictures with the filter are rendered on
// OBS's graphics thread and read back. The filtered pictures are held to the
// plugin's own output through the project's host at the same settings, size
// and host time.
#include <gtest/gtest.h>
#include <obs.h>
#include <util/bmem.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/HeadlessGL.h"
#include "host/Png.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/obs/TestPicture.h"
#include "tests/support/TempDir.h"

namespace obstest {
namespace {

constexpr uint32_t kWidth = 640, kHeight = 360;

// Everything OBS logs at error level: a GL error in its renderer is one.
std::mutex g_logMutex;
std::vector<std::string> g_errors;

void LogHandler(int level, const char* format, va_list args, void*) {
    char line[4096];
    vsnprintf(line, sizeof line, format, args);
    if (level <= LOG_WARNING) std::fprintf(stderr, "obs: %s\n", line);
    if (level <= LOG_ERROR) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_errors.push_back(line);
    }
}

std::vector<std::string> TakeErrors() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return std::exchange(g_errors, {});
}

struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // premultiplied, top row first

    const uint8_t* At(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    Image Region(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) const {
        Image out{w, h, {}};
        for (uint32_t y = 0; y < h; ++y) out.rgba.insert(out.rgba.end(), At(x0, y0 + y), At(x0, y0 + y) + w * 4);
        return out;
    }
    Image Flipped() const {
        Image out{width, height, {}};
        for (uint32_t y = height; y-- > 0;) out.rgba.insert(out.rgba.end(), At(0, y), At(0, y) + width * 4);
        return out;
    }
};

Image Premultiplied(const std::vector<uint8_t>& straight, uint32_t w, uint32_t h) {
    Image out{w, h, straight};
    for (size_t i = 0; i < out.rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            out.rgba[i + c] = static_cast<uint8_t>((straight[i + c] * straight[i + 3] + 127) / 255);
    return out;
}

// Share of pixels whose four channels all lie within 2/255 of the other picture's.
double Agreement(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return 0.0;
    size_t close = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        bool near = true;
        for (int c = 0; c < 4; ++c) near &= std::abs(a.rgba[i + c] - b.rgba[i + c]) <= 2;
        close += near;
    }
    return static_cast<double>(close) / (a.rgba.size() / 4);
}

// The plugin driven through the project's host on its own headless context:
// the same calls the filter makes (instance at a size, resize when it
// changes, parameters by display name, host time, one input, one frame).
class HostReference {
public:
    HostReference() {
        EXPECT_TRUE(gl.Create(4, 1, false)) << gl.Error();
        EXPECT_TRUE(library.Open(VEY_PLUGIN_PATH)) << library.Error();
        EXPECT_EQ(library.Initialise(), FF_SUCCESS);
    }
    ~HostReference() {
        gl.MakeCurrent();
        instance.reset();
        library.Deinitialise();
    }
    void Set(const std::string& displayName, float value) { settings.emplace_back(displayName, value); }
    // The parameter table with display names, as a host reads it from an instance.
    std::vector<host::ParameterInfo> Table() {
        EXPECT_TRUE(gl.MakeCurrent());
        host::PluginInstance probe(library, 16, 16);
        return library.Parameters(probe.Handle());
    }

    Image Process(const Image& input, double seconds) {
        EXPECT_TRUE(gl.MakeCurrent());
        if (!instance) {
            instance = std::make_unique<host::PluginInstance>(library, input.width, input.height);
            for (const host::ParameterInfo& row : library.Parameters(instance->Handle()))
                for (const auto& [name, value] : settings)
                    if (row.displayName == name) instance->SetParameter(row.index, value);
        } else if (instance->Viewport().width != input.width || instance->Viewport().height != input.height) {
            instance->Resize(input.width, input.height);
        }
        const Image bottomUp = input.Flipped();
        host::InputTexture texture;
        host::RenderTarget target;
        texture.Create(input.width, input.height, bottomUp.rgba.data());
        target.Create(input.width, input.height);
        instance->SetTime(seconds);
        EXPECT_EQ(instance->Process(&texture, target), FF_SUCCESS);
        EXPECT_TRUE(instance->Violations().empty()) << instance->Violations().front();
        return Image{input.width, input.height, target.ReadBack()}.Flipped();
    }

private:
    host::HeadlessGL gl;
    host::PluginLibrary library;
    std::unique_ptr<host::PluginInstance> instance;
    std::vector<std::pair<std::string, float>> settings;
};

// Starts OBS once for the whole run and shuts it down with a filtered source
// still on its output channel: OBS unloads the module before it destroys that
// filter. After the shutdown not one of OBS's allocations may be left.
class ObsEnvironment : public testing::Environment {
public:
    void SetUp() override {
        base_set_log_handler(LogHandler, nullptr);
        ASSERT_TRUE(obs_startup("en-US", nullptr, nullptr));
        obs_video_info video{};
        video.graphics_module = "libobs-opengl";
        video.fps_num = 30, video.fps_den = 1;
        video.base_width = video.output_width = kWidth;
        video.base_height = video.output_height = kHeight;
        video.output_format = VIDEO_FORMAT_BGRA;  // its RGBA output comes out blank here
        video.gpu_conversion = true;
        video.colorspace = VIDEO_CS_709;
        video.range = VIDEO_RANGE_FULL;
        video.scale_type = OBS_SCALE_BICUBIC;
        ASSERT_EQ(obs_reset_video(&video), OBS_VIDEO_SUCCESS);
        obs_module_t* module = nullptr;
        ASSERT_EQ(obs_open_module(&module, VEY_OBS_MODULE, VEY_OBS_DATA), MODULE_SUCCESS);
        ASSERT_TRUE(obs_init_module(module));
        RegisterTestPicture();
#ifdef VEY_OBS_SYSTEM_PLUGINS
        // OBS's own image and media sources (Debian's obs-plugins): an sRGB
        // texture drawn with sRGB writes, and an asynchronous source.
        for (const std::string name : {"image-source", "obs-ffmpeg"}) {
            obs_module_t* module = nullptr;
            ASSERT_EQ(obs_open_module(&module, (VEY_OBS_SYSTEM_PLUGINS "/" + name + ".so").c_str(),
                                      (VEY_OBS_SYSTEM_DATA "/" + name).c_str()),
                      MODULE_SUCCESS);
            ASSERT_TRUE(obs_init_module(module));
        }
#endif
    }
    void TearDown() override {
        obs_shutdown();
        EXPECT_EQ(bnum_allocs(), 0) << "OBS's allocations left after shutdown";
        for (const std::string& e : TakeErrors()) ADD_FAILURE() << "OBS logged an error at shutdown: " << e;
    }
};

const testing::Environment* const g_obs = testing::AddGlobalTestEnvironment(new ObsEnvironment);

class ObsFilter : public testing::Test {
protected:
    void SetUp() override { TakeErrors(); }
    void TearDown() override {
        for (obs_source_t* s : owned) obs_source_release(s);
        for (obs_scene_t* s : scenes) obs_scene_release(s);
        for (const std::string& e : TakeErrors()) ADD_FAILURE() << "OBS logged an error: " << e;
    }

    obs_source_t* Picture(Pattern pattern, uint32_t w, uint32_t h) {
        obs_data_t* settings = obs_data_create();
        obs_data_set_int(settings, "pattern", static_cast<int>(pattern));
        obs_data_set_int(settings, "width", w);
        obs_data_set_int(settings, "height", h);
        obs_source_t* source = obs_source_create("vey_test_picture", "picture", settings, nullptr);
        obs_data_release(settings);
        owned.push_back(source);
        return source;
    }
    void ResizePicture(obs_source_t* source, uint32_t w, uint32_t h) {
        obs_data_t* settings = obs_source_get_settings(source);
        obs_data_set_int(settings, "width", w);
        obs_data_set_int(settings, "height", h);
        obs_source_update(source, settings);
        obs_data_release(settings);
    }
    // A Vey Tavlin filter on the source; options by position, ranges by value.
    obs_source_t* AddFilter(obs_source_t* source, std::initializer_list<std::pair<const char*, double>> values = {}) {
        obs_data_t* settings = obs_data_create();
        for (const auto& [name, value] : values) {
            if (value == static_cast<long long>(value))
                obs_data_set_int(settings, name, static_cast<long long>(value));
            else
                obs_data_set_double(settings, name, value);
        }
        obs_source_t* filter = obs_source_create("vey_tavlin_filter", "Vey Tavlin", settings, nullptr);
        obs_data_release(settings);
        EXPECT_NE(filter, nullptr);
        obs_source_filter_add(source, filter);
        owned.push_back(filter);
        return filter;
    }
    obs_scene_t* Scene(std::initializer_list<std::pair<obs_source_t*, vec2>> items) {
        obs_scene_t* scene = obs_scene_create_private("scene");
        for (const auto& [source, position] : items) obs_sceneitem_set_pos(obs_scene_add(scene, source), &position);
        scenes.push_back(scene);
        return scene;
    }

    // The scene rendered once on OBS's graphics thread (between its ticks)
    // into a transparent canvas-sized target, read back.
    Image Render(obs_scene_t* scene) {
        struct Job {
            obs_source_t* source;
            Image image{kWidth, kHeight, {}};
        } job{obs_scene_get_source(scene)};
        const auto start = std::chrono::steady_clock::now();
        obs_queue_task(
            OBS_TASK_GRAPHICS,
            [](void* data) {
                auto* job = static_cast<Job*>(data);
                obs_enter_graphics();
                gs_texrender_t* canvas = gs_texrender_create(GS_RGBA_UNORM, GS_ZS_NONE);
                gs_stagesurf_t* staging = gs_stagesurface_create(kWidth, kHeight, GS_RGBA_UNORM);
                if (gs_texrender_begin(canvas, kWidth, kHeight)) {
                    vec4 clear;
                    vec4_zero(&clear);
                    gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
                    gs_ortho(0.0f, kWidth, 0.0f, kHeight, -100.0f, 100.0f);
                    gs_blend_state_push();
                    gs_reset_blend_state();
                    obs_source_video_render(job->source);
                    gs_blend_state_pop();
                    gs_texrender_end(canvas);
                    gs_stage_texture(staging, gs_texrender_get_texture(canvas));
                    uint8_t* data = nullptr;
                    uint32_t stride = 0;
                    if (gs_stagesurface_map(staging, &data, &stride)) {
                        for (uint32_t y = 0; y < kHeight; ++y) {
                            const uint8_t* row = data + y * stride;
                            job->image.rgba.insert(job->image.rgba.end(), row, row + kWidth * 4);
                        }
                        gs_stagesurface_unmap(staging);
                    }
                }
                gs_stagesurface_destroy(staging);
                gs_texrender_destroy(canvas);
                obs_leave_graphics();
            },
            &job, true);
        renderSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        EXPECT_EQ(job.image.rgba.size(), static_cast<size_t>(kWidth) * kHeight * 4) << "the canvas was not read back";
        return job.image;
    }

    static double HostTime(obs_source_t* filter) {
        calldata_t call;
        calldata_init(&call);
        EXPECT_TRUE(proc_handler_call(obs_source_get_proc_handler(filter), "get_host_time", &call));
        const double seconds = calldata_float(&call, "seconds");
        calldata_free(&call);
        return seconds;
    }

    std::vector<obs_source_t*> owned;
    std::vector<obs_scene_t*> scenes;
    std::vector<double> renderSeconds;
};

// The filter's properties are the plugin's table as the host reads it: every
// range and option parameter under its display name, a slider over its own
// range or a list of its options, starting at the plugin's default.
TEST_F(ObsFilter, PropertiesAreThePluginsParameterTable) {
    const std::vector<host::ParameterInfo> rows = HostReference().Table();
    ASSERT_EQ(rows.size(), 27u);
    obs_properties_t* properties = obs_get_source_properties("vey_tavlin_filter");
    obs_data_t* defaults = obs_get_source_defaults("vey_tavlin_filter");
    size_t count = 0;
    for (obs_property_t* p = obs_properties_first(properties); p; obs_property_next(&p)) ++count;
    EXPECT_EQ(count, rows.size());
    for (const host::ParameterInfo& row : rows) {
        const char* name = row.displayName.c_str();
        SCOPED_TRACE(row.displayName);
        obs_property_t* p = obs_properties_get(properties, name);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(obs_property_description(p), name);
        if (row.type == FF_TYPE_OPTION) {
            ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_LIST);
            ASSERT_EQ(obs_property_list_item_count(p), row.options.size());
            for (size_t i = 0; i < row.options.size(); ++i)
                EXPECT_EQ(obs_property_list_item_name(p, i), row.options[i].label);
            const long long chosen = obs_data_get_int(defaults, name);
            ASSERT_LT(static_cast<size_t>(chosen), row.options.size());
            EXPECT_EQ(row.options[chosen].value, row.defaultValue);
        } else {
            ASSERT_EQ(obs_property_get_type(p), OBS_PROPERTY_FLOAT);
            EXPECT_FLOAT_EQ(obs_property_float_min(p), row.range.min);
            EXPECT_FLOAT_EQ(obs_property_float_max(p), row.range.max);
            EXPECT_FLOAT_EQ(obs_data_get_double(defaults, name), row.defaultValue);
        }
    }
    EXPECT_NE(obs_properties_get(properties, "Tile Size"), nullptr);
    EXPECT_NE(obs_properties_get(properties, "Mask Source"), nullptr);
    obs_data_release(defaults);
    obs_properties_destroy(properties);
}

// The keyed figure through the filter: tiles over the figure, nothing around
// it but a few specks of debris, and the plugin's own picture at the same
// settings, size and time. The comparison must also tell the picture from its
// mirror image, so a missing flip on the way in or out cannot pass.
TEST_F(ObsFilter, KeyedFigureShowsTheEffectAsThePluginDrawsIt) {
    obs_source_t* figure = Picture(Pattern::KeyedShape, kWidth, kHeight);
    obs_source_t* filter = AddFilter(figure);
    obs_scene_t* scene = Scene({{figure, {0, 0}}});
    const Image input = Premultiplied(MakePicture(Pattern::KeyedShape, kWidth, kHeight), kWidth, kHeight);

    HostReference reference;
    Image out;
    Image expected;
    for (int frame = 0; frame < 3; ++frame) {  // the same frame history on both sides
        out = Render(scene);
        expected = reference.Process(input, HostTime(filter));
    }
    EXPECT_GT(HostTime(filter), 0.0) << "the host time does not follow OBS's frame clock";

    size_t shape = 0, changed = 0, outsideCovered = 0, outside = 0;
    for (size_t i = 0; i < input.rgba.size(); i += 4) {
        if (input.rgba[i + 3]) {
            ++shape;
            int d = 0;
            for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(out.rgba[i + c] - input.rgba[i + c]));
            changed += d > 40;
        } else {
            // Well away from the figure: clear but for the debris it throws.
            const size_t x = (i / 4) % kWidth;
            if (x < kWidth * 0.25 || x > kWidth * 0.75) ++outside, outsideCovered += out.rgba[i + 3] != 0;
        }
    }
    EXPECT_GT(static_cast<double>(changed) / shape, 0.1) << "no tiles over the figure";
    EXPECT_LT(static_cast<double>(outsideCovered) / outside, 0.01)
        << outsideCovered << " of " << outside << " pixels well away from the figure are covered";
    const double same = Agreement(out, expected);
    EXPECT_GE(same, 0.99) << "OBS's picture and the plugin's own agree on " << same * 100 << " % of pixels";
    EXPECT_LT(Agreement(out, expected.Flipped()), 0.9) << "the comparison cannot see a flip";
    std::printf("[ obs ] keyed figure: %.3f %% of pixels within 2/255 of the host's frame\n", same * 100);
}

// A camera's picture is opaque: with Mask Source = Luma Key only its bright
// part is the subject.
TEST_F(ObsFilter, OpaquePictureWithLumaKeyKeysOnlyItsBrightPart) {
    const std::vector<uint8_t> straight = MakePicture(Pattern::BrightDisc, kWidth, kHeight);
    obs_source_t* camera = Picture(Pattern::BrightDisc, kWidth, kHeight);
    AddFilter(camera, {{"Mask Source", 1}});
    const Image out = Render(Scene({{camera, {0, 0}}}));
    size_t covered = 0, onBright = 0;
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        if (!out.rgba[i + 3]) continue;
        ++covered;
        onBright += straight[i] > 128;
    }
    const double ofFrame = static_cast<double>(covered) / (kWidth * kHeight);
    EXPECT_GT(ofFrame, 0.05) << "the luma key found no subject";
    EXPECT_LT(ofFrame, 0.5) << "the dark background was keyed in";
    EXPECT_GT(static_cast<double>(onBright) / std::max<size_t>(covered, 1), 0.9) << "tiles off the bright subject";
}

// A mid-grey PNG through OBS's own sources must reach the plugin as mid grey
// (half brightness), not as its linear value (a fifth), or a luma key between
// the two would see nothing. The image source draws an sRGB texture with sRGB
// writes on, which encode only into an sRGB target; the media source plays
// the file as an asynchronous source, as a camera is.
TEST_F(ObsFilter, PicturesFromOBSsOwnSourcesReachThePluginAtTheBrightnessTheyShow) {
#ifndef VEY_OBS_SYSTEM_PLUGINS
    GTEST_SKIP() << "OBS's image and media sources (obs-plugins) are not installed";
#else
    testsupport::TempDir dir;
    const std::string file = dir.Path() + "/grey.png";
    ASSERT_TRUE(host::WritePng(file, 64, 36, std::vector<uint8_t>(64 * 36 * 4, 128)));
    struct Case {
        const char* source;
        const char* fileSetting;
        double lumaKey;
        bool keyed;
    };
    for (const Case& c : {Case{"image_source", "file", 0.35, true}, Case{"image_source", "file", 0.65, false},
                          Case{"ffmpeg_source", "local_file", 0.35, true},
                          Case{"ffmpeg_source", "local_file", 0.65, false}}) {
        SCOPED_TRACE(c.source);
        obs_data_t* settings = obs_data_create();
        obs_data_set_string(settings, c.fileSetting, file.c_str());
        obs_data_set_bool(settings, "looping", true);
        obs_source_t* grey = obs_source_create(c.source, "grey", settings, nullptr);
        obs_data_release(settings);
        owned.push_back(grey);
        AddFilter(grey, {{"Mask Source", 1}, {"Luma Key", c.lumaKey}});
        obs_source_t* scene = obs_scene_get_source(Scene({{grey, {0, 0}}}));
        // The media source plays while it is shown on an output, and has a
        // size once it has decoded its first frame.
        obs_source_inc_showing(scene);
        obs_source_inc_active(scene);
        for (int wait = 0; wait < 100 && obs_source_get_width(grey) == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Render(obs_scene_from_source(scene));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Image out = Render(obs_scene_from_source(scene)).Region(0, 0, 64, 36);
        obs_source_dec_active(scene);
        obs_source_dec_showing(scene);
        size_t covered = 0;
        for (size_t i = 3; i < out.rgba.size(); i += 4) covered += out.rgba[i] != 0;
        if (c.keyed)
            EXPECT_GT(covered, out.rgba.size() / 4 / 4) << "mid grey was not keyed at Luma Key " << c.lumaKey;
        else
            EXPECT_EQ(covered, 0u) << "mid grey was keyed at Luma Key " << c.lumaKey;
    }
#endif
}

// A source drawn after the filtered one in the same scene comes out exactly
// as it is: the filter leaves OBS's GL state as OBS expects it.
TEST_F(ObsFilter, SourceDrawnAfterTheFilteredOneIsIntact) {
    obs_source_t* figure = Picture(Pattern::KeyedShape, kWidth, kHeight);
    AddFilter(figure);
    obs_source_t* bars = Picture(Pattern::Stripes, 160, 90);
    const Image out = Render(Scene({{figure, {0, 0}}, {bars, {420, 250}}}));
    const Image expected = Premultiplied(MakePicture(Pattern::Stripes, 160, 90), 160, 90);
    EXPECT_EQ(Agreement(out.Region(420, 250, 160, 90), expected), 1.0);
}

// A source that changes size mid-run: the filter resizes the plugin and the
// picture follows, as the host's instance resized the same way draws it.
TEST_F(ObsFilter, SourceResizedMidRunIsProcessedAtItsNewSize) {
    obs_source_t* figure = Picture(Pattern::KeyedShape, kWidth, kHeight);
    obs_source_t* filter = AddFilter(figure);
    obs_scene_t* scene = Scene({{figure, {0, 0}}});
    HostReference reference;
    Render(scene);
    const Image large = Premultiplied(MakePicture(Pattern::KeyedShape, kWidth, kHeight), kWidth, kHeight);
    reference.Process(large, HostTime(filter));

    ResizePicture(figure, 320, 180);
    const Image out = Render(scene);
    const Image small = Premultiplied(MakePicture(Pattern::KeyedShape, 320, 180), 320, 180);
    const Image expected = reference.Process(small, HostTime(filter));
    const double same = Agreement(out.Region(0, 0, 320, 180), expected);
    EXPECT_GE(same, 0.99) << same * 100 << " % of pixels agree after the resize";
    EXPECT_EQ(Agreement(out.Region(320, 0, 320, 180), Image{320, 180, std::vector<uint8_t>(320 * 180 * 4, 0)}), 1.0)
        << "the filter still draws at the old size";
}

// Two filtered sources side by side, each with its own settings, each as the
// plugin draws it alone; a filter disabled, enabled, removed and added again.
TEST_F(ObsFilter, TwoFilteredSourcesAndAFilterSwitchedOffAndOn) {
    obs_source_t* left = Picture(Pattern::KeyedShape, 320, 180);
    obs_source_t* right = Picture(Pattern::KeyedShape, 320, 180);
    obs_source_t* leftFilter = AddFilter(left);
    obs_source_t* rightFilter = AddFilter(right, {{"Palette", 2}, {"Tile Size", 0.15}});
    obs_scene_t* scene = Scene({{left, {0, 0}}, {right, {320, 180}}});
    const Image input = Premultiplied(MakePicture(Pattern::KeyedShape, 320, 180), 320, 180);

    HostReference leftReference, rightReference;
    rightReference.Set("Palette", 2);  // Neon, the option's own value is its position here
    rightReference.Set("Tile Size", 0.15f);
    const Image both = Render(scene);
    const Image leftOut = both.Region(0, 0, 320, 180), rightOut = both.Region(320, 180, 320, 180);
    EXPECT_GE(Agreement(leftOut, leftReference.Process(input, HostTime(leftFilter))), 0.99);
    EXPECT_GE(Agreement(rightOut, rightReference.Process(input, HostTime(rightFilter))), 0.99);
    EXPECT_LT(Agreement(leftOut, rightOut), 0.9) << "the two filters' settings made no difference";

    auto leftIsPlain = [&] { return Agreement(Render(scene).Region(0, 0, 320, 180), input) == 1.0; };
    obs_source_set_enabled(leftFilter, false);
    EXPECT_TRUE(leftIsPlain()) << "a disabled filter still draws";
    obs_source_set_enabled(leftFilter, true);
    EXPECT_FALSE(leftIsPlain()) << "the filter enabled again draws nothing";
    obs_source_filter_remove(left, leftFilter);
    EXPECT_TRUE(leftIsPlain()) << "a removed filter still draws";
    obs_source_filter_add(left, leftFilter);
    EXPECT_FALSE(leftIsPlain()) << "the filter added again draws nothing";
}

// How long OBS takes to render a canvas of one filtered source here
// (printed, not asserted).
TEST_F(ObsFilter, FrameTimeOfAFilteredCanvas) {
    obs_source_t* figure = Picture(Pattern::KeyedShape, kWidth, kHeight);
    AddFilter(figure);
    obs_scene_t* scene = Scene({{figure, {0, 0}}});
    for (int i = 0; i < 6; ++i) Render(scene);
    std::sort(renderSeconds.begin() + 1, renderSeconds.end());
    const double median = renderSeconds[1 + (renderSeconds.size() - 1) / 2];
    std::printf("[ obs ] %ux%u filtered canvas: median %.1f ms a frame (%.1f fps) of 5 after the first\n", kWidth,
                kHeight, median * 1000, 1.0 / median);
}

// OBS's own video thread draws the filtered figure on output channel 0 into
// its BGRA output: tiles in the figure's place, upright (the rows above its
// head clear, its body covered), the sides clear but for debris. The channel
// then keeps the source and its filter alive into the shutdown.
TEST_F(ObsFilter, OwnOutputShowsTheFigureUprightAndShutdownFindsItLive) {
    struct Output {
        std::mutex mutex;
        std::vector<uint8_t> frame;  // BGRA, top row first
        int frames = 0;
    } output;
    auto onFrame = [](void* data, video_data* frame) {
        auto* out = static_cast<Output*>(data);
        std::lock_guard<std::mutex> lock(out->mutex);
        out->frame.clear();
        for (uint32_t y = 0; y < kHeight; ++y)
            out->frame.insert(out->frame.end(), frame->data[0] + y * frame->linesize[0],
                              frame->data[0] + y * frame->linesize[0] + kWidth * 4);
        ++out->frames;
    };
    obs_source_t* figure = Picture(Pattern::KeyedShape, kWidth, kHeight);
    AddFilter(figure);
    obs_set_output_source(0, figure);
    obs_add_raw_video_callback(nullptr, onFrame, &output);
    for (int wait = 0; wait < 100; ++wait) {
        {
            std::lock_guard<std::mutex> lock(output.mutex);
            if (output.frames >= 12) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    obs_remove_raw_video_callback(onFrame, &output);
    std::lock_guard<std::mutex> lock(output.mutex);
    ASSERT_GE(output.frames, 12) << "OBS's output gave too few frames";

    // Share of non-black pixels in a band of rows and columns (fractions of the frame).
    auto covered = [&](double top, double bottom, double left, double right) {
        size_t lit = 0, all = 0;
        for (uint32_t y = top * kHeight; y < bottom * kHeight; ++y)
            for (uint32_t x = left * kWidth; x < right * kWidth; ++x, ++all) {
                const uint8_t* p = &output.frame[(static_cast<size_t>(y) * kWidth + x) * 4];
                lit += std::max({p[0], p[1], p[2]}) > 8;
            }
        return static_cast<double>(lit) / all;
    };
    EXPECT_LT(covered(0.0, 0.1, 0.0, 1.0), 0.01) << "rows above the head are covered: upside down?";
    EXPECT_GT(covered(0.5, 0.85, 0.36, 0.64), 0.3) << "no tiles on the body";
    EXPECT_LT(covered(0.0, 1.0, 0.0, 0.15), 0.01) << "the left side is covered";
    EXPECT_LT(covered(0.0, 1.0, 0.85, 1.0), 0.01) << "the right side is covered";
}

}  // namespace
}  // namespace obstest
