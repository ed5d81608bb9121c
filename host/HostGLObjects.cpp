/*
 * Uploads input pictures, and makes, clears and reads back a framebuffer. The set-up, clear and
 * read steps save the bindings they change and put them back, while RenderTarget::Bind leaves its
 * own in place. InputTexture keeps its sizes in the record, where Upload finds them; RenderTarget
 * keeps its in width and height for Bind and ReadBack. Both Create methods start with Release, so
 * they can be called again for a new size, and both classes need their context current, also when
 * destroyed.
 */
#include "host/HostGLObjects.h"

#include <utility>

namespace host {

namespace {

// Binds a 2D texture on unit 0 for set-up and puts back what was there.
class TextureSetupScope {
public:
    // The unit is saved first and unit 0 selected before the texture binding is read, since GL
    // keeps one 2D binding per unit. Unpack buffer 0 makes GL take the pixel argument as a memory
    // address; with a buffer bound it would be an offset into that buffer. Alignment 1 and row
    // length 0 describe rows without gaps.
    explicit TextureSetupScope(GLuint texture) {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &previousUnit);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &previousUnpack);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &previousRowLength);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    // Unit 0 is still active here, so the texture goes back to the unit it came from; the active
    // unit is restored last.
    ~TextureSetupScope() {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
        glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, previousRowLength);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(previousUnpack));
        glActiveTexture(static_cast<GLenum>(previousUnit));
    }
    TextureSetupScope(const TextureSetupScope&) = delete;
    TextureSetupScope& operator=(const TextureSetupScope&) = delete;

private:
    GLint previousUnit = GL_TEXTURE0;
    GLint previousTexture = 0;
    GLint previousUnpack = 0;
    GLint previousAlignment = 4;
    GLint previousRowLength = 0;
};

// The textures here have one mip level, and GL's default minifying filter expects a full chain, so
// without GL_LINEAR they would be incomplete.
void SetSampling() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

// For an image of 100 x 50 in a texture of 128 x 64, 32768 zero bytes (128 * 64 * 4) go up first,
// then Upload overwrites columns 0 to 99 of rows 0 to 49. An empty image, or a texture smaller
// than the image, is refused after the old texture is gone.
bool InputTexture::Create(uint32_t width, uint32_t height, const uint8_t* rgba, uint32_t hardwareWidth,
                          uint32_t hardwareHeight) {
    Release();
    if (hardwareWidth == 0) hardwareWidth = width;
    if (hardwareHeight == 0) hardwareHeight = height;
    if (width == 0 || height == 0 || hardwareWidth < width || hardwareHeight < height) return false;
    glGenTextures(1, &texture);
    if (texture == 0) return false;
    {
        TextureSetupScope scope(texture);
        // Clear texels first: a plugin that samples past the image must see
        // transparent black, not driver garbage.
        const std::vector<uint8_t> zeros(static_cast<size_t>(hardwareWidth) * hardwareHeight * 4, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(hardwareWidth),
                     static_cast<GLsizei>(hardwareHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        SetSampling();
    }
    // Set before Upload, which takes the image size from the record.
    record = FFGLTextureStruct{width, height, hardwareWidth, hardwareHeight, texture};
    return rgba ? Upload(rgba) : true;
}

bool InputTexture::Upload(const uint8_t* rgba) {
    if (!texture || !rgba) return false;
    TextureSetupScope scope(texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(record.Width), static_cast<GLsizei>(record.Height),
                    GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return true;
}

void InputTexture::Release() {
    if (texture) glDeleteTextures(1, &texture);
    texture = 0;
    record = FFGLTextureStruct{0, 0, 0, 0, 0};
}

// Allocates without data, so the texels are undefined until the Clear at the end. A framebuffer
// that is not complete is released again.
bool RenderTarget::Create(uint32_t w, uint32_t h) {
    Release();
    if (w == 0 || h == 0) return false;
    glGenTextures(1, &texture);
    {
        TextureSetupScope scope(texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        SetSampling();
    }
    // GL_FRAMEBUFFER binds both the draw and the read target, which may have held different
    // framebuffers, so the two are saved and restored apart.
    GLint previousDraw = 0, previousRead = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    width = w;
    height = h;
    if (!complete) {
        Release();
        return false;
    }
    Clear(0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

void RenderTarget::Release() {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (texture) glDeleteTextures(1, &texture);
    framebuffer = 0;
    texture = 0;
    width = height = 0;
}

void RenderTarget::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

// glClear obeys the scissor box and the colour mask, so both are opened up for the call; otherwise
// some texels or channels could keep old values.
void RenderTarget::Clear(float r, float g, float b, float a) {
    if (!framebuffer) return;
    GLint previousDraw = 0;
    GLfloat previousClear[4] = {0, 0, 0, 0};
    GLboolean previousMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previousClear);
    glGetBooleanv(GL_COLOR_WRITEMASK, previousMask);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previousClear[0], previousClear[1], previousClear[2], previousClear[3]);
    glColorMask(previousMask[0], previousMask[1], previousMask[2], previousMask[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
}

// Without a framebuffer the size is 0 x 0 and the result an empty vector. A 3 x 2 target gives 24
// bytes, two rows of 12 without gaps. Pack buffer 0 makes glReadPixels write to memory and not
// into a bound buffer.
std::vector<uint8_t> RenderTarget::ReadBack() const {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0);
    if (!framebuffer) return pixels;
    GLint previousRead = 0, previousPack = 0, previousAlignment = 4, previousRowLength = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPack);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &previousRowLength);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Part of this framebuffer's own state, not the context's, so it is not put back.
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, previousRowLength);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPack));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    return pixels;
}

// Compile results are not asked for: a shader that fails to compile makes the link fail, and the
// caller gets 0.
GLuint LinkHostProgram(const char* vertexText, const char* fragmentText) {
    const GLuint program = glCreateProgram();
    for (auto [type, text] :
         {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertexText}, {GL_FRAGMENT_SHADER, fragmentText}}) {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // Just marks the shader for deletion; while attached, it lives on until the program is
        // deleted.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked) return program;
    glDeleteProgram(program);
    return 0;
}

}  // namespace host
