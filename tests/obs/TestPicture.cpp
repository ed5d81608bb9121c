/*
 * Paints test patterns on the CPU as RGBA with straight alpha and serves them to OBS as an input
 * source. Update paints the pixels from the settings, and the next Render turns them into a
 * texture and draws it, both under the source's mutex. The tests also call MakePicture directly,
 * so drawn and expected pictures come from the same code. RegisterTestPicture has to run before a
 * source of this type is created.
 */
#include "tests/obs/TestPicture.h"

#include <obs-module.h>

#include <cmath>
#include <mutex>

namespace obstest {

std::vector<uint8_t> MakePicture(Pattern pattern, uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            // Pixel centres keep u and v strictly between 0 and 1, so the stripe number below
            // stays within 0 to 5.
            const double u = (x + 0.5) / width, v = (y + 0.5) / height;  // v = 0 at the top
            switch (pattern) {
                case Pattern::KeyedShape: {
                    // Not mirror-symmetric top to bottom, so a flipped picture cannot pass.
                    const bool head = std::hypot((u - 0.5) * width, (v - 0.25) * height) < 0.11 * height;
                    // At 640x360 the body fills columns 218 to 421 and rows 144 to 323; the head
                    // ends at row 129, leaving a clear gap.
                    const bool body = std::fabs(u - 0.5) < 0.16 && v > 0.4 && v < 0.9;
                    const bool inside = head || body;
                    // Colour is written outside the figure too, under alpha 0, so a comparison
                    // with rendered output needs the premultiplied picture.
                    p[0] = static_cast<uint8_t>(60 + 180 * u), p[1] = static_cast<uint8_t>(200 - 120 * v), p[2] = 150;
                    p[3] = inside ? 255 : 0;
                    break;
                }
                case Pattern::BrightDisc: {
                    // Distances are taken in pixels, which keeps the disc round at any aspect
                    // ratio.
                    const bool disc = std::hypot((u - 0.35) * width, (v - 0.45) * height) < 0.25 * height;
                    const uint8_t level = disc ? 235 : 18;
                    p[0] = level, p[1] = level, p[2] = static_cast<uint8_t>(disc ? 220 : 25), p[3] = 255;
                    break;
                }
                case Pattern::Stripes: {
                    // The bits of the bar number switch red, green and blue: bar 5 (binary 101)
                    // gives 250, 30, 230.
                    const int bar = static_cast<int>(u * 6);
                    p[0] = static_cast<uint8_t>(bar & 1 ? 250 : 20), p[1] = static_cast<uint8_t>(bar & 2 ? 240 : 30),
                    p[2] = static_cast<uint8_t>(bar & 4 ? 230 : 40), p[3] = 255;
                    break;
                }
            }
        }
    return rgba;
}

namespace {

struct Picture {
    std::mutex mutex;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // waiting to be uploaded on the graphics thread
    gs_texture_t* texture = nullptr;
};

void Update(void* data, obs_data_t* settings) {
    auto* picture = static_cast<Picture*>(data);
    std::lock_guard<std::mutex> lock(picture->mutex);
    picture->width = static_cast<uint32_t>(obs_data_get_int(settings, "width"));
    picture->height = static_cast<uint32_t>(obs_data_get_int(settings, "height"));
    // The old texture stays until the next Render, because replacing it needs the graphics
    // context.
    picture->pixels =
        MakePicture(static_cast<Pattern>(obs_data_get_int(settings, "pattern")), picture->width, picture->height);
}

void* Create(obs_data_t* settings, obs_source_t*) {
    auto* picture = new Picture();
    Update(picture, settings);
    return picture;
}

void Destroy(void* data) {
    auto* picture = static_cast<Picture*>(data);
    obs_enter_graphics();
    gs_texture_destroy(picture->texture);
    obs_leave_graphics();
    delete picture;
}

uint32_t Width(void* data) { return static_cast<Picture*>(data)->width; }
uint32_t Height(void* data) { return static_cast<Picture*>(data)->height; }

void Render(void* data, gs_effect_t* effect) {
    auto* picture = static_cast<Picture*>(data);
    std::lock_guard<std::mutex> lock(picture->mutex);
    // Non-empty pixels mark a new picture. Clearing them after the upload lets later frames reuse
    // the texture.
    if (!picture->pixels.empty()) {
        gs_texture_destroy(picture->texture);
        const uint8_t* planes[] = {picture->pixels.data()};
        picture->texture = gs_texture_create(picture->width, picture->height, GS_RGBA_UNORM, 1, planes, 0);
        picture->pixels.clear();
    }
    if (!picture->texture) return;
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), picture->texture);
    gs_draw_sprite(picture->texture, 0, picture->width, picture->height);
}

}  // namespace

void RegisterTestPicture() {
    obs_source_info info{};
    info.id = "vey_test_picture";
    info.type = OBS_SOURCE_TYPE_INPUT;
    // Without OBS_SOURCE_CUSTOM_DRAW, OBS runs the effect's passes itself, so Render only sets the
    // image and draws.
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = [](void*) { return "Test picture"; };
    info.create = Create;
    info.destroy = Destroy;
    info.update = Update;
    info.get_width = Width;
    info.get_height = Height;
    info.video_render = Render;
    obs_register_source(&info);
}

}  // namespace obstest
