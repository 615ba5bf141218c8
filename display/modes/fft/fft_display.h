// The display side of the FFT modes: their setup dialog is the FFT settings dialog ("fft"),
// which the impulse modes name as well.
#pragma once

#include <cstdint>
#include <functional>

class QDialog;
class QWidget;

namespace tonalyx {

class cFFTdat;
class ModeDisplays;

void registerFFTDisplays(ModeDisplays& displays);

// The FFT settings dialog on `fft`, offering what `options` says. True when OK took the
// settings over (`ips2ch` follows the second-curve choice).
// `run` shows the dialog (null: exec()).
bool runFFTDialog(cFFTdat& fft, int32_t sampleRate, uint16_t options, int lang, QWidget* parent,
                  const std::function<void(int)>& help,
                  const std::function<int(QDialog&)>& run = {});

} // namespace tonalyx
