// Enumerations carried with the sweep settings.
#pragma once

#include <cstdint>

namespace tonalyx {

// Which channel is the reference of a two-channel measurement.
enum tmRefMess : int32_t { mRefRight = 0, mRefLeft = 1, mRefStereo = 2 };

// The two impedance measuring circuits.
enum tmImpMode : int32_t { mImpVar1 = 0, mImpVar2 = 1 };

} // namespace tonalyx
