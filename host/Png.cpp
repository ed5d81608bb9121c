/*
 * Moves RGBA8 pixels between memory and PNG files with libpng's png_image, which carries size,
 * format and error text from call to call. Both directions pick the row order through the sign of
 * the stride alone, so no rows are flipped by hand.
 */
#include "host/Png.h"

#include <png.h>

#include <cstring>

namespace host {

// libpng's simplified interface: a negative row stride walks the buffer from
// its last row, which is exactly the bottom-up order.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba, bool bottomUp) {
    if (!rgba || width == 0 || height == 0) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    // Bytes per row, four for each pixel: a width of 640 gives 2560, or -2560 for bottom-up order.
    const png_int_32 stride = static_cast<png_int_32>(width * 4);
    const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgba, bottomUp ? -stride : stride, nullptr);
    png_image_free(&image);
    return ok != 0;
}

bool ReadPng(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba, bool bottomUp,
             std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        if (error) *error = image.message;
        png_image_free(&image);
        return false;
    }
    // Must be set before the size and stride are computed, as both macros depend on it; a 10 x 5
    // picture then needs 200 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    const png_int_32 stride = static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), bottomUp ? -stride : stride, nullptr)) {
        if (error) *error = image.message;
        png_image_free(&image);
        return false;
    }
    // The outputs change only after a full decode, so a failed read leaves the caller's size and
    // pixels untouched.
    width = image.width;
    height = image.height;
    rgba.swap(pixels);
    png_image_free(&image);
    return true;
}

}  // namespace host
