// The built-in input: a procedurally drawn, keyed performer in premultiplied
// RGBA. It stands still, turns, walks across the frame, swings its arms in
// fast windmills and stands still again, then does the same mirrored; the
// cycle repeats every 8 seconds. Limbs are shaded round cones with fabric and
// skin texture fixed to the limb, so luma relief and optical flow have
// structure, and the silhouette has a soft keyed edge. A pure function of time
// and size: the same call always gives the same pixels.
#pragma once

#include <cstdint>

#include "tools/render/PixelOps.h"

namespace render {

constexpr double kPerformerCycle = 8.0;

// Where the performer is at a moment, in frame-height units with y up from
// the bottom edge and x from the left edge (the frame is aspect units wide).
struct PerformerPoint {
    double x = 0, y = 0;
};

struct PerformerPose {
    PerformerPoint handA, handB, head;
    double yaw = 0;  // radians; 0 faces the camera
    bool still = false;  // a held pose: nothing moves at this moment
};

PerformerPose PerformerPoseAt(double seconds, double aspect);

// Draws the performer at the given time into image (already sized), replacing
// its contents; the background is fully transparent.
void DrawPerformer(double seconds, Image& image);

}  // namespace render
