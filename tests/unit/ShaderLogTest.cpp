#include <gtest/gtest.h>

#include "gl/Shader.h"

namespace {

// Two files' markers, as the embedding step writes them: Mask.glsl is file 3,
// Luma.glsl file 12.
const char* const kSource =
    "#version 410 core\n"
    "#line 300002 3 // framework/glsl/Mask.glsl\n"
    "in vec2 uv;\n"
    "#line 1200001 12 // framework/glsl/Luma.glsl\n"
    "float luma(vec3 c) { return c.x; }\n"
    "#line 300004 3 // framework/glsl/Mask.glsl\n";

TEST(ShaderLog, MessagesNameTheFileAndItsOwnLine) {
    struct Case {
        const char* what;
        const char* log;
        const char* expected;
    } cases[] = {
        {"source 0", "0:300012(5): error: `x' undeclared", "framework/glsl/Mask.glsl:12(5): error: `x' undeclared"},
        {"the file's source number", "12:1200001(3): error: a", "framework/glsl/Luma.glsl:1(3): error: a"},
        {"line in parentheses", "0(300012) : error C1008: undefined variable",
         "framework/glsl/Mask.glsl(12) : error C1008: undefined variable"},
        {"after a severity", "ERROR: 0:1200001: 'luma' : redefinition",
         "ERROR: framework/glsl/Luma.glsl:1: 'luma' : redefinition"},
        {"every line of the log", "0:1200001(3): error: a\n3:300009(1): warning: b",
         "framework/glsl/Luma.glsl:1(3): error: a\nframework/glsl/Mask.glsl:9(1): warning: b"},
        {"a line of the run-time text", "0:3(1): error: c", "0:3(1): error: c"},
        {"a file no marker names", "0:700001(1): error: d", "0:700001(1): error: d"},
        {"no place", "error: linking failed", "error: linking failed"},
    };
    // The case description is printed on failure, since every case shares this one expectation.
    for (const Case& c : cases) EXPECT_EQ(gl::NameSourceFiles(c.log, kSource), c.expected) << c.what;
}

// The #line here has a number but no trailing file name, so 300002 has nothing to be replaced
// with.
TEST(ShaderLog, TextWithoutMarkersLeavesTheLogAlone) {
    EXPECT_EQ(gl::NameSourceFiles("0:300002(1): error", "#version 410 core\n#line 300002 3\nvoid main() {}\n"),
              "0:300002(1): error");
}

}  // namespace
