// Run with the plugin missing or with no EGL driver (the environment is set
// by the test registration): every frame comes back unchanged and the
// reason is said once on standard error, however many instances and frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "Frei0rTestSupport.h"

namespace frei0rtest {
namespace {

TEST(Frei0rPassThrough, FramesComeBackUnchangedAndTheReasonIsSaidOnce) {
    testing::internal::CaptureStderr();
    const Frei0rApi& f = Filter();
    f0r_plugin_info_t info{};
    f.pluginInfo(&info);
    EXPECT_STREQ(info.name, "Vey Tavlin");
    for (int round = 0; round < 2; ++round) {
        f0r_instance_t instance = f.construct(64, 36);
        ASSERT_NE(instance, nullptr) << "no instance: the editor would lose the clip";
        for (int n = 0; n < 3; ++n) {
            const Frame in = SubjectFrame(n, 64, 36);
            Frame out(in.size(), 0x12345678u);
            f.update(instance, n / 25.0, in.data(), out.data());
            EXPECT_EQ(out, in) << "frame " << n << " of round " << round;
        }
        f.destruct(instance);
    }
    EXPECT_EQ(f.construct(0, 36), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    std::istringstream lines(err);
    std::string line, only;
    int count = 0;
    while (std::getline(lines, line))
        if (!line.empty()) ++count, only = line;
    ASSERT_EQ(count, 1) << err;
    EXPECT_EQ(only.rfind("vey_tavlin: ", 0), 0u) << only;
    const char* reason = std::getenv("VEY_EXPECTED_REASON");
    ASSERT_NE(reason, nullptr) << "the test registration names the expected reason";
    EXPECT_NE(only.find(reason), std::string::npos) << only;
    EXPECT_NE(only.find("frames pass through unchanged"), std::string::npos) << only;
}

}  // namespace
}  // namespace frei0rtest
