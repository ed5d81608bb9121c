// The GLSL source of the Tavlin effect: tiles with borders and gaps over the
// subject, palette colours and picture windows, drifting fragments.
#pragma once

namespace effect {

// Written against the common library; its main is renamed and called by the
// framework's entry wrapper when the program is assembled.
extern const char* const kTavlinSource;

}  // namespace effect
