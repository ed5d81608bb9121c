/*
 * Puts the current context into the untidy state a host may leave behind, and returns it to GL's
 * defaults. Create makes the objects to be left bound and builds a list of items, each a name with
 * two closures; Apply runs the leave closures forwards and Reset the takeBack ones backwards.
 * Apply saves nothing, so Reset writes fixed defaults, not what was there before; the scissor box
 * is the exception, read during Create. The closures use the objects by name, so the order of
 * calls is Create, Apply, Reset, Release.
 */
#include "host/LeftoverState.h"

#include "host/HostGLObjects.h"

namespace host {

namespace {

// A capability the host leaves on.
LeftoverState::Item Enabled(const char* name, GLenum capability) {
    return {name, [capability] { glEnable(capability); }, [capability] { glDisable(capability); }};
}

// A pixel-store value the host leaves at `value` (the default is 4 for the
// alignments, 0 for everything else).
LeftoverState::Item PixelStore(const char* name, GLenum pname, GLint value) {
    // Worked out once and copied into the closure: GL_UNPACK_ALIGNMENT left at 8 goes back to 4,
    // GL_UNPACK_ROW_LENGTH left at 5 goes back to 0.
    const bool alignment = pname == GL_PACK_ALIGNMENT || pname == GL_UNPACK_ALIGNMENT;
    return {name, [pname, value] { glPixelStorei(pname, value); },
            [pname, alignment] { glPixelStorei(pname, alignment ? 4 : 0); }};
}

}  // namespace

bool LeftoverState::Create() {
    Release();
    // Both texts ask for GLSL 4.10, so on a context below OpenGL 4.1 the link fails and Create
    // returns false.
    program = LinkHostProgram("#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n",
                              "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(6, buffers);
    glGenTextures(kUnits, textures);
    glGenSamplers(kUnits, samplers);
    if (!program || !vertexArray) {
        Release();
        return false;
    }
    // The item closures copy these names by value, while the program and vertex array are read
    // through this when an item runs. The object must therefore stay at its address while the list
    // is in use.
    const GLuint arrayBuffer = buffers[0], elementBuffer = buffers[1], uniformA = buffers[2], uniformB = buffers[3],
                 packBuffer = buffers[4], unpackBuffer = buffers[5];
    // Buffers get storage so a stray read or write through them is an error
    // or garbage, not silently nothing; the unpack buffer is small, as a
    // streaming host's last frame slice may be.
    const GLenum targets[6] = {GL_ARRAY_BUFFER,   GL_ELEMENT_ARRAY_BUFFER, GL_UNIFORM_BUFFER,
                               GL_UNIFORM_BUFFER, GL_PIXEL_PACK_BUFFER,    GL_PIXEL_UNPACK_BUFFER};
    // In the order of targets. The first uniform buffer must hold the range bound further down,
    // 512 bytes from offset 256, which ends at 768 of its 1024.
    const GLsizeiptr sizes[6] = {1024, 256, 1024, 1024, 4096, 64};
    for (int i = 0; i < 6; ++i) {
        glBindBuffer(targets[i], buffers[i]);
        glBufferData(targets[i], sizes[i], nullptr, GL_STATIC_DRAW);
        // Back to zero, so that making the buffers does not already leave them bound, and so that
        // the texture upload below reads texel from memory and not from the unpack buffer.
        glBindBuffer(targets[i], 0);
    }
    for (GLuint u = 0; u < kUnits; ++u) {
        // An opaque red, so a shader that samples a leftover texture gets a visible colour. At 1 x
        // 1 the single level is the whole mip chain, which makes the texture complete under GL's
        // default filter.
        const unsigned char texel[4] = {200, 10, 10, 255};
        glBindTexture(GL_TEXTURE_2D, textures[u]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        glBindTexture(GL_TEXTURE_2D, 0);
        // While a sampler is bound to a unit, its parameters replace those of the texture there,
        // so a texture set to linear and clamped would be sampled as nearest and repeating.
        glSamplerParameteri(samplers[u], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(samplers[u], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(samplers[u], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(samplers[u], GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    // The scissor box has no fixed default, as it starts at the size of the first window made
    // current, so the value found now is the one Reset gives back.
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    // Read when Reset runs, not now. Order matters in the list that follows: glEnable(GL_BLEND),
    // glBlendFunc and glBlendEquationSeparate set the state of every draw buffer, so the blend
    // items for a single draw buffer come after them.
    const GLint* box = scissorBox;

    // In the order a host would leave them; Reset() takes them back in reverse.
    items = {
        {"GL_CURRENT_PROGRAM", [this] { glUseProgram(program); }, [] { glUseProgram(0); }},
        {"GL_VERTEX_ARRAY_BINDING", [this] { glBindVertexArray(vertexArray); }, [] { glBindVertexArray(0); }},
        // Held by the vertex array bound above.
        {"GL_ELEMENT_ARRAY_BUFFER_BINDING", [=] { glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer); },
         [] { glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0); }},
        {"GL_ARRAY_BUFFER_BINDING", [=] { glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer); },
         [] { glBindBuffer(GL_ARRAY_BUFFER, 0); }},
        {"uniform buffer binding 0",
         [=] { glBindBufferRange(GL_UNIFORM_BUFFER, 0, uniformA, 256, 512); },
         [] { glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0); }},
        {"uniform buffer binding 1", [=] { glBindBufferBase(GL_UNIFORM_BUFFER, 1, uniformB); },
         [] { glBindBufferBase(GL_UNIFORM_BUFFER, 1, 0); }},
        {"GL_UNIFORM_BUFFER_BINDING", [=] { glBindBuffer(GL_UNIFORM_BUFFER, uniformA); },
         [] { glBindBuffer(GL_UNIFORM_BUFFER, 0); }},
        {"GL_PIXEL_PACK_BUFFER_BINDING", [=] { glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer); },
         [] { glBindBuffer(GL_PIXEL_PACK_BUFFER, 0); }},
        {"GL_PIXEL_UNPACK_BUFFER_BINDING", [=] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpackBuffer); },
         [] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0); }},
        PixelStore("GL_PACK_ALIGNMENT", GL_PACK_ALIGNMENT, 1),
        PixelStore("GL_PACK_ROW_LENGTH", GL_PACK_ROW_LENGTH, 3),
        PixelStore("GL_PACK_SKIP_ROWS", GL_PACK_SKIP_ROWS, 2),
        PixelStore("GL_PACK_SKIP_PIXELS", GL_PACK_SKIP_PIXELS, 1),
        PixelStore("GL_PACK_IMAGE_HEIGHT", GL_PACK_IMAGE_HEIGHT, 5),
        PixelStore("GL_PACK_SKIP_IMAGES", GL_PACK_SKIP_IMAGES, 1),
        PixelStore("GL_PACK_SWAP_BYTES", GL_PACK_SWAP_BYTES, 1),
        PixelStore("GL_PACK_LSB_FIRST", GL_PACK_LSB_FIRST, 1),
        PixelStore("GL_UNPACK_ALIGNMENT", GL_UNPACK_ALIGNMENT, 8),
        PixelStore("GL_UNPACK_ROW_LENGTH", GL_UNPACK_ROW_LENGTH, 5),
        PixelStore("GL_UNPACK_SKIP_ROWS", GL_UNPACK_SKIP_ROWS, 1),
        PixelStore("GL_UNPACK_SKIP_PIXELS", GL_UNPACK_SKIP_PIXELS, 2),
        PixelStore("GL_UNPACK_IMAGE_HEIGHT", GL_UNPACK_IMAGE_HEIGHT, 3),
        PixelStore("GL_UNPACK_SKIP_IMAGES", GL_UNPACK_SKIP_IMAGES, 1),
        PixelStore("GL_UNPACK_SWAP_BYTES", GL_UNPACK_SWAP_BYTES, 1),
        PixelStore("GL_UNPACK_LSB_FIRST", GL_UNPACK_LSB_FIRST, 1),
        {"GL_CLAMP_READ_COLOR", [] { glClampColor(GL_CLAMP_READ_COLOR, GL_TRUE); },
         [] { glClampColor(GL_CLAMP_READ_COLOR, GL_FIXED_ONLY); }},
        Enabled("GL_BLEND", GL_BLEND),
        {"GL_BLEND_DST_RGB", [] { glBlendFunc(GL_ONE, GL_ONE); }, [] { glBlendFunc(GL_ONE, GL_ZERO); }},
        {"GL_BLEND_EQUATION_RGB", [] { glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_MAX); },
         [] { glBlendEquation(GL_FUNC_ADD); }},
        {"GL_BLEND_COLOR", [] { glBlendColor(0.2f, 0.4f, 0.6f, 0.8f); }, [] { glBlendColor(0, 0, 0, 0); }},
        // A host drawing into several draw buffers may blend each its own way.
        {"GL_BLEND[2]", [] { glEnablei(GL_BLEND, 2); }, [] { glDisablei(GL_BLEND, 2); }},
        {"GL_BLEND_SRC_RGB[3]", [] { glBlendFuncSeparatei(3, GL_DST_ALPHA, GL_ONE, GL_ONE, GL_SRC_COLOR); },
         [] { glBlendFuncSeparatei(3, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO); }},
        {"GL_BLEND_EQUATION_ALPHA[1]", [] { glBlendEquationSeparatei(1, GL_FUNC_ADD, GL_MIN); },
         [] { glBlendEquationi(1, GL_FUNC_ADD); }},
        {"GL_COLOR_WRITEMASK[3]", [] { glColorMaski(3, GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE); },
         [] { glColorMaski(3, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }},
        Enabled("GL_DEPTH_TEST", GL_DEPTH_TEST),
        {"GL_DEPTH_FUNC", [] { glDepthFunc(GL_NEVER); }, [] { glDepthFunc(GL_LESS); }},
        Enabled("GL_STENCIL_TEST", GL_STENCIL_TEST),
        Enabled("GL_SCISSOR_TEST", GL_SCISSOR_TEST),
        {"GL_SCISSOR_BOX", [] { glScissor(2, 3, 8, 8); }, [box] { glScissor(box[0], box[1], box[2], box[3]); }},
        Enabled("GL_CULL_FACE", GL_CULL_FACE),
        {"GL_CULL_FACE_MODE", [] { glCullFace(GL_FRONT); }, [] { glCullFace(GL_BACK); }},
        {"GL_FRONT_FACE", [] { glFrontFace(GL_CW); }, [] { glFrontFace(GL_CCW); }},
        {"GL_POLYGON_MODE", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
         [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }},
        {"GL_COLOR_WRITEMASK", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); },
         [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }},
        Enabled("GL_FRAMEBUFFER_SRGB", GL_FRAMEBUFFER_SRGB),
        Enabled("GL_COLOR_LOGIC_OP", GL_COLOR_LOGIC_OP),
        Enabled("GL_RASTERIZER_DISCARD", GL_RASTERIZER_DISCARD),
        {"GL_COLOR_CLEAR_VALUE", [] { glClearColor(0.3f, 0.6f, 0.9f, 1.0f); }, [] { glClearColor(0, 0, 0, 0); }},
    };
    for (GLuint u = 0; u < kUnits; ++u) {
        const std::string unit = "texture unit " + std::to_string(u) + " ";
        // New constants in each round, copied into the closures, so each item keeps its own unit's
        // names after the loop has moved on.
        const GLuint texture = textures[u], sampler = samplers[u];
        items.push_back({unit + "GL_TEXTURE_2D",
                         [u, texture] {
                             // glBindTexture works on the active unit, so that is selected first;
                             // the sampler item needs no such step because glBindSampler takes the
                             // unit number.
                             glActiveTexture(GL_TEXTURE0 + u);
                             glBindTexture(GL_TEXTURE_2D, texture);
                             glActiveTexture(GL_TEXTURE0);
                         },
                         [u] {
                             glActiveTexture(GL_TEXTURE0 + u);
                             glBindTexture(GL_TEXTURE_2D, 0);
                             glActiveTexture(GL_TEXTURE0);
                         }});
        items.push_back({unit + "GL_SAMPLER_BINDING", [u, sampler] { glBindSampler(u, sampler); },
                         [u] { glBindSampler(u, 0); }});
    }
    // Last: the unit walks above select unit 0 when they end.
    items.push_back({"GL_ACTIVE_TEXTURE", [] { glActiveTexture(GL_TEXTURE3); }, [] { glActiveTexture(GL_TEXTURE0); }});
    return true;
}

// The list goes first because its closures hold names that are about to be deleted. Each array is
// filled by one glGen call, so its first name tells whether the group exists, and zeroed names
// make a second call do nothing. Reset belongs before this: GL keeps a program that is still in
// use and merely marks it for deletion.
void LeftoverState::Release() {
    items.clear();
    if (program) glDeleteProgram(program);
    if (vertexArray) glDeleteVertexArrays(1, &vertexArray);
    if (buffers[0]) glDeleteBuffers(6, buffers);
    if (textures[0]) glDeleteTextures(kUnits, textures);
    if (samplers[0]) glDeleteSamplers(kUnits, samplers);
    program = vertexArray = 0;
    for (GLuint& b : buffers) b = 0;
    for (GLuint u = 0; u < kUnits; ++u) textures[u] = samplers[u] = 0;
}

void LeftoverState::Apply() const {
    for (const Item& item : items) item.leave();
}

// Backwards, because some items lean on earlier ones: the element buffer binding is held by the
// vertex array, so it is cleared while that array is still bound. GL_ACTIVE_TEXTURE, applied last,
// is taken back first.
void LeftoverState::Reset() const {
    for (auto it = items.rbegin(); it != items.rend(); ++it) it->takeBack();
}

}  // namespace host
