/*
 * Makes, clears and swaps a pair of equal targets, and counts down the frames before their history
 * may be read.
 */
#include "gl/PingPong.h"

namespace gl {

bool PingPong::Create(int width, int height, GLenum internalFormat) {
    Release();
    if (!targets[0].Create(width, height, internalFormat) || !targets[1].Create(width, height, internalFormat)) {
        Release();
        return false;
    }
    StartWarmUp();
    return true;
}

void PingPong::Release() {
    targets[0].Release();
    targets[1].Release();
}

void PingPong::ClearToZero() {
    targets[0].ClearToZero();
    targets[1].ClearToZero();
}

void PingPong::Flip() {
    current = 1 - current;
    // From 2, two flips reach 0, so HistoryReady first holds on the third frame.
    if (warm > 0) --warm;
}

}  // namespace gl
