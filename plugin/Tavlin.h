// The one effect of the plugin: bordered tiles over the keyed subject.
#pragma once

#include "framework/FXBase.h"

class Tavlin : public FXBase {
public:
    Tavlin();
    ~Tavlin() override = default;
};
