// Values derived once at the start of a frame and handed down the passes.
#pragma once

#include <GL/glew.h>

namespace framework {

struct FrameContext {
    // The host's input: image size, texture size and name.
    int imageWidth = 0;
    int imageHeight = 0;
    int textureWidth = 0;
    int textureHeight = 0;
    GLuint inputTexture = 0;
    // What the field, motion and main passes read: the input or its stabilised copy.
    GLuint frameInput = 0;

    GLint hostViewport[4] = {0, 0, 0, 0};
    float maxU = 1.0f;
    float maxV = 1.0f;
    float fieldTexelX = 1.0f / 480.0f;
    float fieldTexelY = 1.0f;

    float maskMode = 0.0f;
    float lumaKey = 0.0f;
    float edgeSmooth = 0.0f;
    float edgeFactor = 0.0f;
    // The motion parameters, for the motion field and the reveal trail.
    float motionSens = 0.0f;
    float motionDecay = 0.0f;

    float renderScale = 1.0f;
    int renderWidth = 0;
    int renderHeight = 0;

    bool revealWanted = false;

    // Whether the cells pass filled the cell table this frame, and its grid.
    bool cellTable = false;
    float cellGridX = 0.0f;
    float cellGridY = 0.0f;
};

}  // namespace framework
