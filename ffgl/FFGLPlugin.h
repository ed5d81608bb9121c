// One plugin instance as the dispatcher sees it: host-sent state (viewport,
// time, beat, connection) and the GL lifecycle hooks.
#pragma once

#include <string>

#include "ffgl/FFGLPluginManager.h"
#include "ffgl/FFGLTypes.h"

class CFFGLPlugin : public CFFGLPluginManager {
public:
    ~CFFGLPlugin() override = default;

    virtual FFResult InitGL(const FFGLViewportStruct* viewport) = 0;
    virtual FFResult DeInitGL() = 0;
    virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) = 0;

    // Parameter setters as the host calls them; false when the value is refused.
    virtual bool SetFloatParameter(unsigned index, float value);
    virtual float GetFloatParameter(unsigned index) const;

    void SetTime(double seconds) { hostTime = seconds; }
    double GetHostTime() const { return hostTime; }
    void SetBeatInfo(float newBpm, float newPhase) { bpm = newBpm; barPhase = newPhase; }
    float GetBpm() const { return bpm; }
    float GetBarPhase() const { return barPhase; }
    void Resize(const FFGLViewportStruct& vp) { viewport = vp; }
    const FFGLViewportStruct& GetViewport() const { return viewport; }
    void SetConnected(bool c) { connected = c; }
    bool IsConnected() const { return connected; }
    bool GetTopLeftOrientation() const { return topLeftOrientation; }

    // The text last returned for a parameter display request; the host may
    // read it until its next such request.
    std::string displayText;

protected:
    explicit CFFGLPlugin(bool supportTopLeft) : topLeftOrientation(supportTopLeft) {}

    FFGLViewportStruct viewport{0, 0, 0, 0};

private:
    double hostTime = 0.0;
    float bpm = 120.0f;
    float barPhase = 0.0f;
    bool connected = false;
    bool topLeftOrientation;
};
