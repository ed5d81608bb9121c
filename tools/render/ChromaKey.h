// Keying a performer out of green- or blue-screen footage with FFmpeg's own
// chromakey filter (libavfilter), before the frames reach the plugin: the
// key colour's pixels become transparent, so the plugin's default mask (the
// input's alpha) finds the performer.
#pragma once

#include <cstdint>
#include <string>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace render {

struct KeySpec {
    bool active = false;
    std::string name;          // "green", "blue" or "#RRGGBB", as the summary shows it
    uint32_t rgb = 0;          // 0xRRGGBB
    double similarity = 0.2;   // chromakey's similarity: how far from the colour still keys
    double blend = 0.1;        // chromakey's blend: the soft edge beyond that

    // "green (#00FF00, similarity 0.2, blend 0.1)"
    std::string Describe() const;
};

// green | blue | #RRGGBB, optionally followed by :SIMILARITY[:BLEND]
// (numbers, similarity 0.01 to 1, blend 0 to 1). Throws RenderError
// naming the option otherwise; nothing but the parsed numbers ever reaches
// the filter graph.
KeySpec ParseKey(const std::string& option, const std::string& text);

class ChromaKey {
public:
    explicit ChromaKey(const KeySpec& key) : key(key) {}
    ~ChromaKey();
    ChromaKey(const ChromaKey&) = delete;
    ChromaKey& operator=(const ChromaKey&) = delete;

    // Keys a straight RGBA picture (rows top-down, width * 4 bytes each) in
    // place. The graph is set up for the first picture's size; throws
    // RenderError when libavfilter fails.
    void Apply(uint8_t* rgba, int width, int height);

private:
    void SetUp(int width, int height);

    KeySpec key;
    int width = 0, height = 0;
    int64_t frames = 0;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* frame = nullptr;
};

}  // namespace render
