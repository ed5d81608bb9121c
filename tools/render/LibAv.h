// FFmpeg's C headers and the small helpers both media directions share.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace render {

// FFmpeg's text for an error code.
std::string AvErrorText(int code);

// Silences FFmpeg's own console messages unless TAVLIN_AV_LOG is set: the
// renderer reports problems itself, one line each.
void QuietLibAv();

}  // namespace render
