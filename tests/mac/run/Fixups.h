// dyld's rebase and bind opcodes (LC_DYLD_INFO_ONLY) applied to a mapped
// slice: every stored pointer moved by the slide, every import (normal and
// lazy binds alike, all bound now) pointed at its stand-in.
#pragma once

#include <functional>
#include <string>

#include "tests/mac/run/MachOImage.h"

namespace macrun {

// The address bound for an import, or null when nothing stands in for it.
using ImportResolver = std::function<const void*(const std::string& name)>;

// False with the reason (an unknown import by its name) at the first failure.
bool ApplyFixups(MachOImage& image, const ImportResolver& resolve, std::string& error);

}  // namespace macrun
