/*
 * Turns FFmpeg error codes into text and sets its log level, which is global to the process.
 */
#include "tools/render/LibAv.h"

#include <cstdlib>

namespace render {

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void QuietLibAv() {
    if (!std::getenv("TAVLIN_AV_LOG")) av_log_set_level(AV_LOG_QUIET);
}

}  // namespace render
