// The host library's Linux-only parts, checked without the plugin: PNG files
// and the loader's errors.
#include <dlfcn.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"
#include "host/Png.h"
#include "tests/host/HostTestSupport.h"

namespace {

// The process id keeps test processes running at the same time from writing over each other's
// files.
std::string TempPath(const char* name) {
    return ::testing::TempDir() + "/vey_host_" + std::to_string(getpid()) + "_" + name;
}

TEST(PngTest, RoundTripKeepsEveryByteAndRowOrder) {
    const uint32_t w = 5, h = 3;
    std::vector<uint8_t> picture(w * h * 4);
    // 37 is odd, so these 60 bytes are all different until the two alpha values are set below; a
    // swapped row or channel would show.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
    // The colour under this alpha is 11, 48, 85. A writer that multiplied colour by alpha would
    // lose it and fail the comparison.
    picture[3] = 0;    // fully transparent pixel
    picture[7] = 255;  // opaque pixel
    const std::string path = TempPath("roundtrip.png");
    ASSERT_TRUE(host::WritePng(path, w, h, picture));

    uint32_t rw = 0, rh = 0;
    std::vector<uint8_t> back;
    std::string error;
    ASSERT_TRUE(host::ReadPng(path, rw, rh, back, true, &error)) << error;
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(back, picture);

    // Bottom-up memory is written upright: the file's first row is the last in memory.
    std::vector<uint8_t> topDown;
    ASSERT_TRUE(host::ReadPng(path, rw, rh, topDown, false, &error)) << error;
    // Guards the ranges in the next check, where a row is 20 bytes: the first row read is compared
    // with bytes 40 to 59 of picture, its third row.
    ASSERT_EQ(topDown.size(), picture.size());
    EXPECT_TRUE(std::equal(topDown.begin(), topDown.begin() + w * 4, picture.begin() + (h - 1) * w * 4));
    std::remove(path.c_str());
}

TEST(PngTest, ReportsFilesItCannotWriteOrRead) {
    const std::vector<uint8_t> pixel = {1, 2, 3, 4};
    EXPECT_FALSE(host::WritePng("/nonexistent-folder/x.png", 1, 1, pixel));
    // A 2 by 2 picture needs 16 bytes and pixel has 4, so the size has to be checked before any
    // row is read.
    EXPECT_FALSE(host::WritePng(TempPath("short.png"), 2, 2, pixel)) << "a buffer smaller than the picture";
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::string error;
    EXPECT_FALSE(host::ReadPng("/nonexistent-folder/x.png", w, h, rgba, true, &error));
    EXPECT_FALSE(error.empty());
}

TEST(PluginLibraryTest, ExplainsFilesThatAreNotPlugins) {
    host::PluginLibrary missing;
    EXPECT_FALSE(missing.Open("/nonexistent-folder/plugin.so"));
    EXPECT_NE(missing.Error().find("/nonexistent-folder/plugin.so"), std::string::npos) << missing.Error();
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.CallUInt(FF_GET_NUM_PARAMETERS, 0).UIntValue, FF_FAIL) << "a closed library answers failure";

    // A real shared library without the entry point: libpng itself.
    Dl_info info{};
    // dladdr finds the file from the address of a function inside it, so the test needs no fixed
    // path to libpng. It returns 0 on failure.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&png_get_libpng_ver), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    host::PluginLibrary notPlugin;
    EXPECT_FALSE(notPlugin.Open(info.dli_fname));
    EXPECT_EQ(notPlugin.Error(), std::string("not an FFGL plugin: ") + info.dli_fname + ": no plugMain export");
}

}  // namespace
