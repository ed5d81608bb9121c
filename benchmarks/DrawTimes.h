// Where a frame's GPU time goes, draw by draw, for the frame table only: this
// executable defines glDrawArrays itself, so the plugin it loads draws through
// it, and points GLEW's instanced-draw entry (shared with the plugin) at its
// own while recording; every draw is bracketed by two timestamp queries and
// named by its program's samplers and its viewport. The plugin is unchanged.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct DrawTime {
    std::string label;  // "#<order> <samplers> <w>x<h>"
    double ms = 0.0;
};

// Starts recording the draws of one frame (on the current context).
void DrawTimesBegin();
// Stops recording and reads the frame's times; call after glFinish.
std::vector<DrawTime> DrawTimesEnd();

}  // namespace bench
