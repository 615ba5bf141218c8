// The oscilloscope mode's display parts: its window as the diagram window's secondary panel
// (and the measurement's screen) and its settings dialog as the mode's setup.
#pragma once

#include "display/modes/mode_displays.h"

namespace tonalyx {

void registerScopeDisplays(ModeDisplays& displays);

} // namespace tonalyx
