// The one effect of the plugin: bordered tiles over the keyed subject.
#pragma once

#include "framework/FXBase.h"

namespace plugin {

class Tavlin : public framework::FXBase {
public:
    Tavlin();
    ~Tavlin() override = default;
};

}  // namespace plugin
