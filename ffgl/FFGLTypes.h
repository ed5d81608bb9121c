// The binary contract between an FFGL 2.x host and a plugin: records, function
// codes and result values. Field order and types are what hosts rely on.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/EntryAbi.h"

// One argument or result, either a number or an address. On a 64-bit build the pointer is wider
// than the integer, so writing UIntValue alone leaves the other bytes unset.
union FFMixed {
    uint32_t UIntValue;
    void* PointerValue;
};

using FFResult = uint32_t;

constexpr FFResult FF_SUCCESS = 0;
constexpr FFResult FF_FAIL = 0xFFFFFFFFu;
constexpr uint32_t FF_TRUE = 1;
// Equal to FF_SUCCESS, so a yes/no answer cannot be tested as if it were a result code.
constexpr uint32_t FF_FALSE = 0;

// These numbers are what the host passes as functionCode, so they must not be renumbered; retired
// entries keep theirs reserved.
enum FFFunctionCode : uint32_t {
    FF_GET_INFO = 0,
    FF_INITIALISE_V1 = 1,  // retired
    FF_DEINITIALISE = 2,
    FF_PROCESS_FRAME_V1 = 3,  // retired
    FF_GET_NUM_PARAMETERS = 4,
    FF_GET_PARAMETER_NAME = 5,
    FF_GET_PARAMETER_DEFAULT = 6,
    FF_GET_PARAMETER_DISPLAY = 7,
    FF_SET_PARAMETER = 8,
    FF_GET_PARAMETER = 9,
    FF_GET_PLUGIN_CAPS = 10,
    FF_INSTANTIATE_V1 = 11,     // retired
    FF_DEINSTANTIATE_V1 = 12,   // retired
    FF_GET_EXTENDED_INFO = 13,
    FF_PROCESS_FRAME_COPY = 14, // retired
    FF_GET_PARAMETER_TYPE = 15,
    FF_GET_INPUT_STATUS = 16,
    FF_PROCESS_OPENGL = 17,
    FF_INSTANTIATE_GL = 18,
    FF_DEINSTANTIATE_GL = 19,
    FF_SET_TIME = 20,
    FF_CONNECT = 21,
    FF_DISCONNECT = 22,
    FF_RESIZE = 23,
    FF_GET_NUM_PARAMETER_ELEMENTS = 31,
    FF_INITIALISE_V2 = 34,
    FF_GET_PARAMETER_ELEMENT_NAME = 35,
    FF_GET_PARAMETER_ELEMENT_VALUE = 36,
    FF_SET_BEAT_INFO = 38,
    FF_GET_RANGE = 41,
    FF_GET_PARAMETER_DISPLAY_NAME = 51,
};

enum FFCapability : uint32_t {
    FF_CAP_SET_TIME = 5,
    FF_CAP_MINIMUM_INPUT_FRAMES = 10,
    FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
    FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

enum FFParamType : uint32_t {
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_FILE = 14,
    FF_TYPE_TEXT = 100,
};

enum FFPluginType : uint32_t {
    FF_EFFECT = 0,
    FF_SOURCE = 1,
    FF_MIXER = 2,
};

// Both character arrays have a fixed width, which gives 4 + 4 + 4 + 16 + 4 = 32 bytes without
// padding.
struct PluginInfoStruct {
    uint32_t APIMajorVersion;
    uint32_t APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[16];
    uint32_t PluginType;
};

struct PluginExtendedInfoStruct {
    uint32_t PluginMajorVersion;
    uint32_t PluginMinorVersion;
    const char* Description;
    const char* About;
    uint32_t FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
};

// With 8-byte pointers the union is aligned to 8, so 4 bytes of padding precede the value.
struct SetParameterStruct {
    uint32_t ParameterNumber;
    FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
    float bpm;
    float barPhase;
};

struct RangeStruct {
    float min;
    float max;
};

// The caller sets parameterNumber and the answer is written into range.
struct GetRangeStruct {
    uint32_t parameterNumber;
    RangeStruct range;
};

struct GetParameterElementNameStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};

struct GetParameterElementValueStruct {
    uint32_t ParameterNumber;
    uint32_t ElementNumber;
};

struct FFGLViewportStruct {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
};

// Width and Height are the used part of a texture allocated at the hardware size: an image 1920
// wide in a 2048 wide texture ends at u = 1920 / 2048 = 0.9375.
struct FFGLTextureStruct {
    uint32_t Width;
    uint32_t Height;
    uint32_t HardwareWidth;
    uint32_t HardwareHeight;
    uint32_t Handle;
};

// inputTextures points to numInputTextures pointers, not to the records themselves. HostFBO is the
// framebuffer to bind again after drawing into another one.
struct ProcessOpenGLStruct {
    uint32_t numInputTextures;
    FFGLTextureStruct** inputTextures;
    uint32_t HostFBO;
};

using FFLogCallback = void (*)(char* text);
using FFPlugMainFn = FFMixed(FF_CALL*)(uint32_t functionCode, FFMixed inputValue, void* instanceID);
using FFSetLogCallbackFn = void(FF_CALL*)(FFLogCallback);

// Floats travel as their IEEE bits in the low word; the rest of the union is zero.
inline FFMixed FFMixedFromUInt(uint32_t v) {
    FFMixed m;
    // The pointer is cleared first because it may cover more bytes than the integer; in the other
    // order it would wipe v.
    m.PointerValue = nullptr;
    m.UIntValue = v;
    return m;
}
inline FFMixed FFMixedFromPointer(const void* p) {
    FFMixed m;
    m.PointerValue = const_cast<void*>(p);
    return m;
}
inline FFMixed FFMixedFromFloat(float f) {
    uint32_t bits;
    // Copying bytes keeps the bit pattern where a cast would convert the number: 1.0f travels as
    // 0x3F800000, not as 1.
    std::memcpy(&bits, &f, sizeof bits);
    return FFMixedFromUInt(bits);
}
inline float FFMixedToFloat(FFMixed m) {
    float f;
    std::memcpy(&f, &m.UIntValue, sizeof f);
    return f;
}
