/*
 * Checks the text pass that renames calls of certain GLSL built-ins to their fx-prefixed guarded
 * versions, and the library that defines those versions. SanitiseGlsl is run over small snippets,
 * then over its own output, and ReplaceCalls, which renames one function, is tried alone. The
 * library text must keep its raw calls, so it must not go through the same pass.
 */
#include <gtest/gtest.h>

#include "framework/glsl/SafeMath.glsl.h"
#include "framework/glsl/SafeMath.h"

namespace {

struct RewriteCase {
    const char* input;
    const char* expected;
};

class SanitiserRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(SanitiserRewrite, RewritesOnlyWholeIdentifierCalls) {
    const RewriteCase& c = GetParam();
    EXPECT_EQ(framework::glsl::SanitiseGlsl(c.input), c.expected);
}

// A name counts as a call only when a bracket follows it, with spaces or tabs allowed between but
// no line break, and when no letter, underscore or dot precedes it. The scan doesn't know about
// comments, so calls inside them are renamed too.
INSTANTIATE_TEST_SUITE_P(
    Cases, SanitiserRewrite,
    ::testing::Values(
        RewriteCase{"y = pow(x, 2.0);", "y = fxPow(x, 2.0);"},
        RewriteCase{"y = pow (x, 2.0);", "y = fxPow (x, 2.0);"},
        RewriteCase{"y = pow\t(x, 2.0);", "y = fxPow\t(x, 2.0);"},
        RewriteCase{"y = pow\n(x, 2.0);", "y = pow\n(x, 2.0);"},
        RewriteCase{"y = pow\r(x);", "y = pow\r(x);"},
        RewriteCase{"mypow(a) + _pow(b) + pow2(c) + s.pow(d)", "mypow(a) + _pow(b) + pow2(c) + s.pow(d)"},
        RewriteCase{"sqrt(x)", "fxSqrt(x)"},
        RewriteCase{"x = pow", "x = pow"},
        RewriteCase{"x = pow   ", "x = pow   "},
        RewriteCase{"log2(x) + log(x)", "fxLog2(x) + fxLog(x)"},
        RewriteCase{"inversesqrt(x) + exp(x) + length(v)", "inversesqrt(x) + exp(x) + length(v)"},
        RewriteCase{"pow(pow(a, b), c)", "fxPow(fxPow(a, b), c)"},
        RewriteCase{"fxPow(a, b)", "fxPow(a, b)"},
        RewriteCase{"// smoothstep(0, 1, x) in a comment", "// fxSmoothstep(0, 1, x) in a comment"},
        RewriteCase{"n = normalize(v); a = atan(y, x);", "n = fxNormalize(v); a = fxAtan(y, x);"},
        RewriteCase{"float smoothstepish(float a)", "float smoothstepish(float a)"},
        RewriteCase{"3.0*sqrt(x)+(log(y))", "3.0*fxSqrt(x)+(fxLog(y))"}));

TEST(Sanitiser, IsIdempotent) {
    const std::string text =
        "float f(vec3 n) { return pow(sqrt(dot(n, n)), 2.0) + log2(1.0) + smoothstep(0.0, 1.0, atan(1.0, 2.0)); }\n"
        "vec3 g(vec3 v) { return normalize(v) * log(v); }\n";
    const std::string once = framework::glsl::SanitiseGlsl(text);
    EXPECT_NE(once, text);
    // A second pass finds nothing, because in fxPow the name has a capital and follows a letter.
    EXPECT_EQ(framework::glsl::SanitiseGlsl(once), once);
}

TEST(Sanitiser, ReplaceCallsContinuesAfterInsertedText) {
    std::string text = "pow(pow(x, 1.0), pow(y, 2.0))";
    framework::glsl::ReplaceCalls(text, "pow", "fxPow");
    // The search resumes just past the new name, not past the whole call, so calls nested in the
    // arguments are still reached.
    EXPECT_EQ(text, "fxPow(fxPow(x, 1.0), fxPow(y, 2.0))");
}

TEST(SafeMathLibrary, IsNeverRewrittenAndStartsWithNewline) {
    const std::string lib = framework::glsl::kSafeMath;
    // Stops the test here if the text is empty, since front() needs at least one character.
    ASSERT_FALSE(lib.empty());
    EXPECT_EQ(lib.front(), '\n');
    // Its bodies must call the raw built-ins, or every guarded function would recurse.
    EXPECT_NE(lib.find("return pow(max(x, 1e-30), y);"), std::string::npos);
    EXPECT_NE(lib.find("return sqrt(max(x, 0.0));"), std::string::npos);
}

}  // namespace
