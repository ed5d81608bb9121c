// A host that sends garbage must get the failure value (or the defined
// answer) back, never a crash, and the plugin must keep working afterwards.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/GLContract.h"
#include "host/HostGLObjects.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "tests/host/HostTestSupport.h"

namespace {

using hosttest::Plugin;
using hosttest::Word;

// A record placed at an aligned address and, as a copy, one byte past it:
// the misaligned copy holds plausible contents, so a plugin that does not
// check alignment would act on it and answer success.
template <typename T>
struct Placed {
    // The buffer is aligned to 16, and the second copy starts at offset 17, so it ends 15 bytes
    // before the buffer does whatever the size of T. Enlarging the offset beyond 32 would write
    // past the end.
    alignas(16) unsigned char bytes[sizeof(T) + 32];

    // T is copied bytewise, so it has to be a plain record without owned resources. Pointers
    // inside it are copied as they are, which means that what they point to must outlive the calls
    // made with either copy.
    explicit Placed(const T& value) {
        std::memset(bytes, 0, sizeof bytes);
        std::memcpy(bytes, &value, sizeof(T));
        std::memcpy(bytes + 17, &value, sizeof(T));
    }
    T* Aligned() { return reinterpret_cast<T*>(bytes); }
    // Offset 17 is one past a multiple of 16, so the address is odd and breaks any alignment
    // requirement above 1. It is returned as void* so that nothing here forms a T* to an address
    // that cannot hold a T.
    void* Misaligned() { return bytes + 17; }
};

// Selects the check the loop in the test applies to a call's result. Fail, Success and Bits
// compare the whole result word, while Null and Text look at the pointer. NoText is the loosest:
// it accepts either way of refusing a text request, so use Null or Fail where only one of them is
// right.
enum class Expect {
    Fail,         // the whole word is 0xFFFFFFFF
    Null,         // a text request with no text: null pointer
    NoText,       // a text request refused: null or the failure value
    Success,      // 0
    Bits,         // exactly the given word
    Text,         // a pointer to the given text
    NewInstance,  // a usable instance handle (de-instantiated by the test)
};

// One call to the plugin and the answer it must give. The input is either a plain number or a raw
// pointer to a record, and in the second case the record is not owned: it must stay at its address
// until the loop has run the case.
struct Case {
    std::string what;
    uint32_t code;
    FFMixed input;
    // Null asks the plugin without an instance. Otherwise this is the live handle or the address
    // of memory that was never an instance.
    void* instance;
    Expect expect;
    // Read only for Expect::Bits, as text below is read only for Expect::Text. The other
    // expectations leave both at their defaults.
    uint64_t bits = 0;
    std::string text;
};

// Shorthands for the two kinds of input a code takes: U for a number such as a parameter index, P
// for the address of a record.
FFMixed U(uint32_t v) { return FFMixedFromUInt(v); }
FFMixed P(const void* p) { return FFMixedFromPointer(p); }
// Neither null nor misaligned, since 0x10 is a multiple of 16. A plugin that checks only for those
// two would go on to read this address and crash, so the cases using it need a check of their own.
void* const kSmall = reinterpret_cast<void*>(uintptr_t{0x10});

// The result word expected for a float answer. Comparing words rather than floats demands the
// exact bits, with no tolerance, and also gives a definite answer if the plugin should return a
// NaN.
uint64_t FloatWord(float f) { return Word(FFMixedFromFloat(f)); }

std::string Describe(FFMixed r) {
    // The longest text is "0x" with 16 hex digits and the terminator, 19 characters, so 32 are
    // enough for any 64-bit word.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(Word(r)));
    return text;
}

class PluginBadInputTest : public hosttest::GLSuite {};

// Builds a table of calls first, then runs them one after another against the same live instance.
// After each call the loop checks the answer, the GL state and the stored parameters, so damage is
// reported under the case that caused it. The records are locals declared ahead of the loop
// because the table holds only their addresses.
TEST_F(PluginBadInputTest, RefusesBadInputAndKeepsWorking) {
    HOSTTEST_REQUIRE_PLUGIN();
    host::PluginLibrary& lib = Plugin();
    host::PluginInstance live(lib, 64, 36);
    ASSERT_TRUE(live.IsValid()) << "instantiation (code 18) failed";
    // The live handle, used for cases that must fail because of their input and not for lack of an
    // instance.
    void* const id = live.Handle();

    constexpr uint32_t kPalette = 0;      // option, 5 elements
    constexpr uint32_t kDriftAngle = 10;  // range 0 .. 360
    // The table has 27 rows, 0 to 26, so this is the first index that does not exist.
    constexpr uint32_t kPastEnd = 27;
    const float angle = 123.5f;
    // Both stored values differ from the defaults, which are 180 for the angle and 1 for the
    // palette. A refused call that resets the instance therefore shows up as clearly as one that
    // overwrites a value.
    ASSERT_EQ(live.SetParameter(kDriftAngle, angle), FF_SUCCESS);
    ASSERT_EQ(live.SetParameter(kPalette, 3.0f), FF_SUCCESS);

    // Valid records, their misaligned copies, and host objects for a frame.
    host::InputTexture input;
    host::RenderTarget target;
    ASSERT_TRUE(input.Create(64, 36, nullptr));
    ASSERT_TRUE(target.Create(64, 36));
    FFGLTextureStruct* inputs[1] = {input.Record()};
    Placed<ProcessOpenGLStruct> process(ProcessOpenGLStruct{1, inputs, target.Framebuffer()});
    // Carries 45 where the live instance holds 123.5. If a call that should be refused were
    // applied after all, the check at the end of its case would read 45 and fail.
    Placed<SetParameterStruct> setAngle([] {
        SetParameterStruct s{};
        s.ParameterNumber = 10;
        s.NewParameterValue = FFMixedFromFloat(45.0f);
        return s;
    }());
    Placed<FFGLViewportStruct> viewport(FFGLViewportStruct{0, 0, 64, 36});
    Placed<double> time(2.5);
    Placed<SetBeatinfoStruct> beat(SetBeatinfoStruct{128.0f, 0.5f});
    // Element 1 of Palette is "Gold Frame", and element 3 in the next record has the value 3. The
    // null-instance cases below expect exactly these answers.
    Placed<GetParameterElementNameStruct> elementName(GetParameterElementNameStruct{kPalette, 1});
    Placed<GetParameterElementValueStruct> elementValue(GetParameterElementValueStruct{kPalette, 3});
    // The range starts out zeroed, so an upper limit of 360 found in it after the loop can only
    // have been written by the plugin.
    Placed<GetRangeStruct> range([] {
        GetRangeStruct r{};
        r.parameterNumber = 10;
        return r;
    }());

    // A handle the plugin never gave out, with plausible contents.
    alignas(16) unsigned char stranger[512];
    // The memory is readable and aligned, so looking into it does not fault and the answer decides
    // the case. A plugin that trusts the handle finds non-null garbage there instead of an
    // instance.
    std::memset(stranger, 0xAB, sizeof stranger);
    void* const never = stranger;

    std::vector<Case> cases;
    // Stores the input as it is, so a record passed through P must not move or go out of scope
    // before the loop below. The last two arguments matter only for Expect::Bits and Expect::Text.
    auto add = [&](std::string what, uint32_t code, FFMixed in, void* inst, Expect e, uint64_t bits = 0,
                   std::string text = {}) { cases.push_back({std::move(what), code, in, inst, e, bits, std::move(text)}); };

    // Structure-carrying codes without an instance: those that need one fail,
    // the element and range codes answer from the prototype.
    add("set parameter, null instance", FF_SET_PARAMETER, P(setAngle.Aligned()), nullptr, Expect::Fail);
    add("process, null instance", FF_PROCESS_OPENGL, P(process.Aligned()), nullptr, Expect::Fail);
    // The one case in the table that should create something. The loop releases the new instance
    // before it goes on.
    add("instantiate, null instance argument", FF_INSTANTIATE_GL, P(viewport.Aligned()), nullptr, Expect::NewInstance);
    add("set time, null instance", FF_SET_TIME, P(time.Aligned()), nullptr, Expect::Fail);
    add("resize, null instance", FF_RESIZE, P(viewport.Aligned()), nullptr, Expect::Fail);
    add("element name, null instance", FF_GET_PARAMETER_ELEMENT_NAME, P(elementName.Aligned()), nullptr, Expect::Text,
        0, "Gold Frame");
    add("element value, null instance", FF_GET_PARAMETER_ELEMENT_VALUE, P(elementValue.Aligned()), nullptr,
        Expect::Bits, FloatWord(3.0f));
    add("beat info, null instance", FF_SET_BEAT_INFO, P(beat.Aligned()), nullptr, Expect::Fail);
    add("range, null instance", FF_GET_RANGE, P(range.Aligned()), nullptr, Expect::Success);

    // Null, dangling-looking and misaligned record pointers on a live instance.
    struct Record {
        uint32_t code;
        const char* name;
        void* misaligned;
        // The answer for a refused record. It is stored per code because a request for an element
        // name may be refused with null or with the failure value, while the other codes must give
        // the failure value.
        Expect failure;
    };
    const Record records[] = {
        {FF_SET_PARAMETER, "set parameter", setAngle.Misaligned(), Expect::Fail},
        {FF_PROCESS_OPENGL, "process", process.Misaligned(), Expect::Fail},
        {FF_INSTANTIATE_GL, "instantiate", viewport.Misaligned(), Expect::Fail},
        {FF_SET_TIME, "set time", time.Misaligned(), Expect::Fail},
        {FF_RESIZE, "resize", viewport.Misaligned(), Expect::Fail},
        {FF_GET_PARAMETER_ELEMENT_NAME, "element name", elementName.Misaligned(), Expect::NoText},
        {FF_GET_PARAMETER_ELEMENT_VALUE, "element value", elementValue.Misaligned(), Expect::Fail},
        {FF_SET_BEAT_INFO, "beat info", beat.Misaligned(), Expect::Fail},
        {FF_GET_RANGE, "range", range.Misaligned(), Expect::Fail},
    };
    // Nine codes with three bad pointers each make 27 cases. The live handle is passed throughout,
    // so the record pointer is the only thing wrong with the call.
    for (const Record& r : records) {
        add(std::string(r.name) + ", null record", r.code, P(nullptr), id, r.failure);
        add(std::string(r.name) + ", record at 0x10", r.code, P(kSmall), id, r.failure);
        add(std::string(r.name) + ", misaligned record", r.code, P(r.misaligned), id, r.failure);
    }

    // Parameter indices past the end, including the largest one.
    Placed<SetParameterStruct> setPastEnd([] {
        SetParameterStruct s{};
        s.ParameterNumber = 27;
        s.NewParameterValue = FFMixedFromFloat(0.5f);
        return s;
    }());
    Placed<SetParameterStruct> setMax([] {
        SetParameterStruct s{};
        s.ParameterNumber = 0xFFFFFFFFu;
        s.NewParameterValue = FFMixedFromFloat(0.5f);
        return s;
    }());
    Placed<GetParameterElementNameStruct> namePastEnd(GetParameterElementNameStruct{kPastEnd, 0});
    // Palette has five elements, 0 to 4, so 5 is the first that does not exist. The parameter
    // itself is valid, which tests the element check apart from the parameter check.
    Placed<GetParameterElementNameStruct> labelPastEnd(GetParameterElementNameStruct{kPalette, 5});
    // Drift_Angle is a range parameter without elements, so even element 0 has no name to give.
    Placed<GetParameterElementNameStruct> labelOfRange(GetParameterElementNameStruct{kDriftAngle, 0});
    Placed<GetParameterElementValueStruct> valuePastEnd(GetParameterElementValueStruct{kPastEnd, 0});
    Placed<GetParameterElementValueStruct> elementPastEnd(GetParameterElementValueStruct{kPalette, 5});
    Placed<GetRangeStruct> rangePastEnd([] {
        GetRangeStruct r{};
        r.parameterNumber = 27;
        return r;
    }());
    // The first index past the end, one well past it, and the largest one. With the last, a bounds
    // check written as index + 1 <= count would wrap to 0 and let it through.
    for (uint32_t index : {kPastEnd, 1000u, 0xFFFFFFFFu}) {
        const std::string at = " of parameter " + std::to_string(index);
        add("name" + at, FF_GET_PARAMETER_NAME, U(index), nullptr, Expect::Null);
        add("default" + at, FF_GET_PARAMETER_DEFAULT, U(index), nullptr, Expect::Fail);
        add("display" + at, FF_GET_PARAMETER_DISPLAY, U(index), id, Expect::NoText);
        add("get" + at, FF_GET_PARAMETER, U(index), id, Expect::Fail);
        add("type" + at, FF_GET_PARAMETER_TYPE, U(index), nullptr, Expect::Fail);
        add("element count" + at, FF_GET_NUM_PARAMETER_ELEMENTS, U(index), nullptr, Expect::Fail);
        add("element count on the instance" + at, FF_GET_NUM_PARAMETER_ELEMENTS, U(index), id, Expect::Fail);
        add("display name" + at, FF_GET_PARAMETER_DISPLAY_NAME, U(index), id, Expect::NoText);
    }
    add("set parameter 27", FF_SET_PARAMETER, P(setPastEnd.Aligned()), id, Expect::Fail);
    add("set parameter 0xFFFFFFFF", FF_SET_PARAMETER, P(setMax.Aligned()), id, Expect::Fail);
    add("element name of parameter 27", FF_GET_PARAMETER_ELEMENT_NAME, P(namePastEnd.Aligned()), id,
        Expect::NoText);
    add("element name 5 of Palette", FF_GET_PARAMETER_ELEMENT_NAME, P(labelPastEnd.Aligned()), nullptr,
        Expect::NoText);
    add("element name of a range parameter", FF_GET_PARAMETER_ELEMENT_NAME, P(labelOfRange.Aligned()), id,
        Expect::NoText);
    add("element value of parameter 27", FF_GET_PARAMETER_ELEMENT_VALUE, P(valuePastEnd.Aligned()), id, Expect::Fail);
    add("element value 5 of Palette", FF_GET_PARAMETER_ELEMENT_VALUE, P(elementPastEnd.Aligned()), nullptr,
        Expect::Fail);
    add("range of parameter 27", FF_GET_RANGE, P(rangePastEnd.Aligned()), nullptr, Expect::Fail);

    // Unknown and retired codes, with and without an instance.
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 60u, 0xFFFFFFFFu}) {
        // The same code runs without and with a live instance, so a code cannot pass as refused
        // merely because the instance was missing.
        add("code " + std::to_string(code) + ", no instance", code, U(0), nullptr, Expect::Fail);
        add("code " + std::to_string(code) + ", live instance", code, U(0), id, Expect::Fail);
    }

    // Non-finite values are refused; the stored value stays (checked below).
    const float nonFinite[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
    std::vector<Placed<SetParameterStruct>> nonFiniteSets;
    // The table keeps pointers into this vector, so it must not reallocate while it is filled. Two
    // parameters with three values each give exactly six entries; raise the number along with
    // either list.
    nonFiniteSets.reserve(6);
    for (uint32_t index : {kDriftAngle, kPalette})
        for (float v : nonFinite) {
            SetParameterStruct s{};
            s.ParameterNumber = index;
            s.NewParameterValue = FFMixedFromFloat(v);
            nonFiniteSets.emplace_back(s);
            add("set parameter " + std::to_string(index) + " to " + std::to_string(v), FF_SET_PARAMETER,
                P(nonFiniteSets.back().Aligned()), id, Expect::Fail);
        }

    // A handle that was never created, with valid records. Calls that need an
    // instance answer the failure value, text requests included.
    add("set parameter, unknown handle", FF_SET_PARAMETER, P(setAngle.Aligned()), never, Expect::Fail);
    add("get parameter, unknown handle", FF_GET_PARAMETER, U(kDriftAngle), never, Expect::Fail);
    add("display, unknown handle", FF_GET_PARAMETER_DISPLAY, U(kDriftAngle), never, Expect::Fail);
    add("display name, unknown handle", FF_GET_PARAMETER_DISPLAY_NAME, U(kDriftAngle), never, Expect::Fail);
    add("process, unknown handle", FF_PROCESS_OPENGL, P(process.Aligned()), never, Expect::Fail);
    add("set time, unknown handle", FF_SET_TIME, P(time.Aligned()), never, Expect::Fail);
    add("resize, unknown handle", FF_RESIZE, P(viewport.Aligned()), never, Expect::Fail);
    add("beat info, unknown handle", FF_SET_BEAT_INFO, P(beat.Aligned()), never, Expect::Fail);
    add("element name, unknown handle", FF_GET_PARAMETER_ELEMENT_NAME, P(elementName.Aligned()), never,
        Expect::NoText);
    add("input status, unknown handle", FF_GET_INPUT_STATUS, U(0), never, Expect::Fail);
    // Must be refused without releasing anything: the handle is the address of a local array, not
    // something the plugin allocated.
    add("de-instantiate, unknown handle", FF_DEINSTANTIATE_GL, U(0), never, Expect::Fail);
    // Process records that reach the frame with nothing to draw from.
    Placed<ProcessOpenGLStruct> noInputs(ProcessOpenGLStruct{0, nullptr, target.Framebuffer()});
    // The input count says one and the array is there, but its only entry is null. This differs
    // from the record above, which has neither count nor array.
    FFGLTextureStruct* nullInput[1] = {nullptr};
    Placed<ProcessOpenGLStruct> nullTexture(ProcessOpenGLStruct{1, nullInput, target.Framebuffer()});
    add("process without inputs", FF_PROCESS_OPENGL, P(noInputs.Aligned()), id, Expect::Fail);
    add("process with a null input texture", FF_PROCESS_OPENGL, P(nullTexture.Aligned()), id, Expect::Fail);

    // Refused calls draw nothing: the host's picture must survive them all.
    target.Clear(0.2f, 0.4f, 0.6f, 1.0f);
    // Taken after the clear and before the first case. It is compared once after the loop, so a
    // difference tells that some call drew but not which one.
    const std::vector<uint8_t> hostPicture = target.ReadBack();

    host::GLContractChecker checker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared once per case. The violations are read only after the possible clean-up call, so
        // they cover both calls.
        checker.Clear();
        checker.Begin(c.what);
        const FFMixed r = lib.Call(c.code, c.input, c.instance);
        checker.End();
        switch (c.expect) {
            case Expect::Fail:
                EXPECT_EQ(Word(r), uint64_t{FF_FAIL}) << Describe(r);
                break;
            case Expect::Null:
                EXPECT_EQ(r.PointerValue, nullptr) << Describe(r);
                break;
            case Expect::NoText:
                // The failure value must fill the whole word, upper half zero.
                EXPECT_TRUE(host::IsNullOrFail(r)) << Describe(r);
                break;
            case Expect::Success:
                EXPECT_EQ(Word(r), uint64_t{FF_SUCCESS}) << Describe(r);
                break;
            case Expect::Bits:
                EXPECT_EQ(Word(r), c.bits) << Describe(r);
                break;
            case Expect::Text:
                // Must stop the test here, because the next line reads the pointer as text and a
                // null or failure value cannot be read.
                ASSERT_FALSE(host::IsNullOrFail(r)) << Describe(r);
                EXPECT_EQ(std::string(static_cast<const char*>(r.PointerValue)), c.text);
                break;
            case Expect::NewInstance:
                ASSERT_FALSE(host::IsNullOrFail(r)) << Describe(r);
                // The live instance still exists, so a new one must have a handle of its own.
                EXPECT_NE(r.PointerValue, id);
                break;
        }
        // An instance made where none was expected must not outlive its case.
        if (c.code == FF_INSTANTIATE_GL && !host::IsNullOrFail(r)) {
            // Depends on the code and not on the expectation, so an instance created by a call
            // that should have failed is released too.
            checker.Begin(c.what + ", clean-up");
            EXPECT_EQ(Word(lib.CallUInt(FF_DEINSTANTIATE_GL, 0, r.PointerValue)), uint64_t{FF_SUCCESS});
            checker.End();
        }
        EXPECT_TRUE(checker.Violations().empty()) << ::testing::PrintToString(checker.Violations());

        // Still working: stored values intact, the table still readable. A
        // changed value is put back so one fault is reported once.
        if (Word(lib.CallUInt(FF_GET_PARAMETER, kDriftAngle, id)) != FloatWord(angle)) {
            ADD_FAILURE() << "Drift_Angle no longer reads " << angle;
            live.SetParameter(kDriftAngle, angle);
        }
        if (Word(lib.CallUInt(FF_GET_PARAMETER, kPalette, id)) != FloatWord(3.0f)) {
            ADD_FAILURE() << "Palette no longer reads 3";
            live.SetParameter(kPalette, 3.0f);
        }
        const FFMixed name = lib.CallUInt(FF_GET_PARAMETER_NAME, kDriftAngle);
        ASSERT_FALSE(host::IsNullOrFail(name));
        EXPECT_STREQ(static_cast<const char*>(name.PointerValue), "Drift_Angle");
    }
    EXPECT_TRUE(target.ReadBack() == hostPicture) << "a refused call drew into the host framebuffer";
    // The successful range case passed this very record, and the plugin answers by writing into
    // it. The lower limit was 0 from the start, so the upper one is the real evidence.
    EXPECT_EQ(range.Aligned()->range.min, 0.0f) << "the range request was filled in place";
    EXPECT_EQ(range.Aligned()->range.max, 360.0f);

    // De-instantiating twice: the second call finds no instance.
    FFGLViewportStruct vp{0, 0, 64, 36};
    checker.Clear();
    checker.Begin("instantiate a second instance");
    const FFMixed second = lib.CallPointer(FF_INSTANTIATE_GL, &vp);
    checker.End();
    ASSERT_FALSE(host::IsNullOrFail(second));
    checker.Begin("de-instantiate it");
    EXPECT_EQ(Word(lib.CallUInt(FF_DEINSTANTIATE_GL, 0, second.PointerValue)), uint64_t{FF_SUCCESS});
    checker.End();
    checker.Begin("de-instantiate it again");
    // No instance is created between the two releases, so the old handle cannot have come to name
    // a newer one.
    EXPECT_EQ(Word(lib.CallUInt(FF_DEINSTANTIATE_GL, 0, second.PointerValue)), uint64_t{FF_FAIL});
    checker.End();
    EXPECT_EQ(Word(lib.CallUInt(FF_GET_PARAMETER, kDriftAngle, second.PointerValue)), uint64_t{FF_FAIL})
        << "a released handle is unknown";
    EXPECT_TRUE(checker.Violations().empty()) << ::testing::PrintToString(checker.Violations());

    // And the live instance still draws a frame within the contract.
    live.ClearViolations();
    // The final proof that the refused calls left the instance usable: a complete frame from a
    // valid texture, followed by the angle stored at the beginning.
    EXPECT_EQ(live.Process(&input, target), FF_SUCCESS);
    EXPECT_EQ(live.GetParameter(kDriftAngle), std::optional<float>(angle));
    EXPECT_TRUE(live.Violations().empty()) << ::testing::PrintToString(live.Violations());
}

}  // namespace
