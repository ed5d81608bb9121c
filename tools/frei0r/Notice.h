// Messages for the editor's standard error: each distinct one once per
// process, so a failing filter explains itself without flooding the log
// with one line per frame.
#pragma once

#include <string>

namespace veyfrei0r {

// "vey_tavlin: <text>" on standard error unless the same text was said before.
void SayOnce(const std::string& text);

}  // namespace veyfrei0r
