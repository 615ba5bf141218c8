// The oscilloscope's screen as the measurement sees it. The window (or the command line's
// picture) implements it; the measurement owns the traces and lends them for as long as it
// lives.
#pragma once

#include "measure/scope/scope_traces.h"

namespace tonalyx {

class ScopeViewSink {
  public:
    virtual ~ScopeViewSink() = default;
    // The traces to show and how to change the input's rate for them (valid until detach).
    virtual void attachTraces(ScopeTraces* traces, ScopeRateSwitch rates) = 0;
    virtual void detachTraces() = 0;
    // A frame was processed (`replaced`: the traces are new); repaint.
    virtual void frameDone(bool replaced) = 0;
    // Settings of the screen ("oszi" also holds its colours).
    virtual void setColours(const ScopeColours& colours) = 0;
    virtual ScopeColours colours() const = 0;
    // A status text for the user (colour letter first), such as a refused rate.
    virtual void showStatus(const std::string& text) = 0;
};

} // namespace tonalyx
