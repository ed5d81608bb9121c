// The quad's vertex stage under the name the debris passes still use for it.
#pragma once

#include "gl/QuadVS.glsl.h"

namespace glsl {
using gl::kQuadVS;
}
