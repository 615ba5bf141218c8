/*
 * Registers the FFT settings dialog as the "fft" setup: runFFTDialog builds the dialog on the
 * stack, loads it from the FFT data and shows it, storing back only when it ends with OK.
 */
#include "display/modes/fft/fft_display.h"

#include "display/dialogs/fft_dialog.h"
#include "display/modes/mode_displays.h"

namespace tonalyx {

bool runFFTDialog(cFFTdat& fft, int32_t sampleRate, uint16_t options, int lang, QWidget* parent,
                  const std::function<void(int)>& help, const std::function<int(QDialog&)>& run) {
    TFFT2ddia dialog(parent);
    dialog.setLang(lang);
    dialog.load(fft, sampleRate, options);
    dialog.activate();
    if (help) QObject::connect(&dialog, &TFFT2ddia::helpRequested, &dialog, help);
    // Any result but 1 (Accepted) leaves `fft` untouched.
    if ((run ? run(dialog) : dialog.exec()) != 1) return false;
    dialog.store(fft);
    return true;
}

void registerFFTDisplays(ModeDisplays& displays) {
    displays.addSetup("fft", [](const SetupRequest& r) {
        return r.fft &&
               runFFTDialog(*r.fft, r.sampleRate, r.fftOptions, r.lang, r.parent, r.help, r.run);
    });
}

} // namespace tonalyx
