/*
 * Registers the scope window as the mode's secondary panel and as the environment's scope, plus a
 * setup entry that opens the settings dialog beside it.
 */
#include "display/modes/scope/scope_display.h"

#include "display/modes/scope/scope_dialog.h"
#include "display/modes/scope/scope_window.h"
#include "measure/core/measure_object.h"
#include "measure/core/registry.h"

namespace tonalyx {

void registerScopeDisplays(ModeDisplays& displays) {
    displays.addSecondaryPanel(kPanelScope, [](QWidget* parent, MeasureEnvironment& env) {
        auto* window = new TOszidia(parent);
        env.scope = window;
        return window;
    });
    // Not modal: every change shows at once on the running screen.
    displays.addSetup("scope", [](const SetupRequest& r) {
        auto* window = dynamic_cast<TOszidia*>(r.measurement.environment().scope);
        if (!window) return false;
        // One dialog per window: an earlier one, a child of the window, is reused.
        auto* dialog = window->findChild<TOsziDlg*>();
        if (!dialog) dialog = new TOsziDlg(window);
        // The flag makes it a separate top-level window although the scope owns it.
        dialog->setWindowFlag(Qt::Window);
        dialog->setWindow(window);
        dialog->show();
        dialog->raise();
        return false;
    });
}

} // namespace tonalyx
