// The parameter registry and input counts every instance carries. Hosts read
// it through the dispatcher; effects fill it while they are constructed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ffgl/FFGLParams.h"

class CFFGLPluginManager {
public:
    virtual ~CFFGLPluginManager() = default;

    unsigned GetNumParams() const { return static_cast<unsigned>(params.size()); }
    // Null when there is no parameter at that index.
    ffgl::Param* GetParam(unsigned index) const;
    // First parameter whose name equals the text byte for byte, or null.
    ffgl::Param* FindParam(const std::string& name) const;

    int GetMinInputs() const { return minInputs; }
    int GetMaxInputs() const { return maxInputs; }

protected:
    void AddParam(std::shared_ptr<ffgl::Param> param) { params.push_back(std::move(param)); }
    void SetMinInputs(int n) { minInputs = n; }
    void SetMaxInputs(int n) { maxInputs = n; }

private:
    std::vector<std::shared_ptr<ffgl::Param>> params;
    int minInputs = 0;
    int maxInputs = 0;
};
