// A host outside the FFGL convention: around each plugin call it leaves its
// own objects bound and its own settings on, every binding and setting the
// contract check records moved away from its default (a pixel-unpack buffer
// bound as a streaming host leaves it, blending on with ONE/ONE, its own
// program, vertex array, textures and NEAREST/REPEAT sampler objects on units
// 0-7, unit 3 active, an 8x8 scissor, front faces culled, a depth test that
// never passes, odd pixel alignments and more). Apply() before a call, Reset()
// after it: the host's own uploads and read-backs want the default state.
#pragma once

#include <GL/glew.h>

#include <functional>
#include <string>
#include <vector>

namespace host {

class LeftoverState {
public:
    // One thing the host leaves: the name its difference line starts with in
    // DescribeDifferences, how to leave it and how to take it back.
    struct Item {
        std::string name;
        std::function<void()> leave;
        std::function<void()> takeBack;
    };

    LeftoverState() = default;
    ~LeftoverState() { Release(); }
    LeftoverState(const LeftoverState&) = delete;
    LeftoverState& operator=(const LeftoverState&) = delete;

    // Makes the host's objects on the current context.
    bool Create();
    void Release();

    void Apply() const;
    void Reset() const;
    const std::vector<Item>& Items() const { return items; }

private:
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint buffers[6] = {};  // array, element, two uniform, pack, unpack
    static constexpr GLuint kUnits = 8;
    GLuint textures[kUnits] = {};
    GLuint samplers[kUnits] = {};
    GLint scissorBox[4] = {};
    std::vector<Item> items;
};

}  // namespace host
