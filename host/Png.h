// RGBA8 pictures to and from PNG files through libpng, so a host run can be
// looked at and compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Writes width x height RGBA8 pixels byte for byte (PNG readers take alpha as
// straight, so partly transparent premultiplied pixels look darker). With bottomUp (the GL order of the rest
// of this library) the first row in memory becomes the last row of the file,
// so the picture appears upright. False when the file cannot be written.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
              bool bottomUp = true);
inline bool WritePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba,
                     bool bottomUp = true) {
    return rgba.size() >= static_cast<size_t>(width) * height * 4 && WritePng(path, width, height, rgba.data(), bottomUp);
}

// Reads any PNG libpng understands, converted to RGBA8, in the same row order
// convention as WritePng. False (and error set when given) on failure.
bool ReadPng(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgba,
             bool bottomUp = true, std::string* error = nullptr);

}  // namespace host
