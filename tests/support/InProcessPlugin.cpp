/*
 * Hands tests one shared library object wired to the entry points linked into the test process,
 * and reads textures back as float RGBA.
 */
#include "tests/support/InProcessPlugin.h"

extern "C" FFMixed plugMain(uint32_t, FFMixed, void*);
extern "C" void SetLogCallback(FFLogCallback);

namespace testing_support {

host::PluginLibrary& InProcessLibrary() {
    static host::PluginLibrary library;
    if (!library.IsOpen()) library.Attach(&plugMain, &SetLogCallback, "in-process VeyTavlin");
    return library;
}

std::vector<float> ReadTexture(GLuint texture, int width, int height) {
    std::vector<float> texels(static_cast<size_t>(width) * height * 4);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    // The caller's binding on the active unit is put back, while the pack alignment stays at 4.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return texels;
}

}  // namespace testing_support
