// The scale strip of a level meter that stands beside a diagram. The diagram writes its y labels
// into it while it paints, so the meter shows the diagram's scale between its bars and, in
// automatic mode, runs its bars on the diagram's y range. The meter implements it; the diagram
// knows nothing else of the meter, so it still paints headless without one.
//
// Called from the diagram's paint, on the thread that owns both.
#pragma once

#include <cstdint>
#include <string_view>

namespace tonalyx {

class LevelScaleWriter {
  public:
    virtual ~LevelScaleWriter() = default;
    // Worth writing: switched on and visible.
    virtual bool wantsScale() const = 0;
    // Starts a scale on the diagram's margin colour (0x00BBGGRR).
    virtual void clearScale(uint32_t backgroundColour) = 0;
    // One y label, horizontally centred, for the label's row `row` of the diagram.
    virtual void drawScaleLabel(std::string_view text, int32_t row) = 0;
    // Ends a scale with the y range of the group just painted (666 keeps an end).
    virtual void WriteScale(double DiaFymax, double DiaFymin) = 0;
};

} // namespace tonalyx
