/*
 * Drives the sweep progress panel from a measurement's step-progress source and opens the sweep
 * settings dialog. attach hooks an observer onto the source, so each progress change calls
 * refresh. refresh paints the readout or the idle state and reports a new failure text once
 * through showFailure. letGo removes the observer before a new source is hooked and on
 * destruction. WobDialogButClick edits copies of the sweep data, the loudspeaker data and the
 * analysis settings, and takes them over only after OK and a successful applyWobdat.
 */
#include "display/modes/sweep/sweep_display.h"

#include "display/dialogs/analysis_dialog.h"
#include "display/modes/sweep/sweep_dialog.h"
#include "display/restyle.h"
#include "measure/core/step_progress.h"
#include "measure/sweep/sweep_measure.h"
#include "platform/numbers.h"

#include <QLabel>

namespace tonalyx {

namespace {

constexpr const char* kHeaderEnglish = "Step      Frequency     L  inp. level/FS  R";
constexpr const char* kHeaderGerman = "Schritt      Frequenz     L  Eingangspegel/FS  R";

// An overloaded channel shows three decimals in bold red; otherwise five decimals in white.
void showLevel(QLabel* l, double level, bool over) {
    l->setText(QString::fromStdString(formatReal(over ? "%1.3f" : "%1.5f", level)));
    restyle(l, over ? QStringLiteral("color: red; font-weight: bold;")
                    : QStringLiteral("color: white;"));
}

} // namespace

SweepDisplay::SweepDisplay(QWidget* parent)
    : StepProgressPanel(parent, "PaDisplay", kHeaderEnglish, kHeaderGerman) {
    // The four read-outs, left to right, under the header's Step, Frequency, L and R.
    LaStep = cells_[0];
    LaSweepFreq = cells_[1];
    LaSweepPegL = cells_[2];
    LaSweepPegR = cells_[3];
    LaStep->setMinimumWidth(60);
    LaSweepFreq->setMinimumWidth(95);
    LaSweepFreq->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    showIdle();
}

SweepDisplay::~SweepDisplay() {
    // The observer captures this panel, so it is removed before the panel goes.
    letGo();
}

void SweepDisplay::attach(tMeasureObj* measurement) {
    // Unhooks the previous source first, so only one source calls back into this panel.
    letGo();
    StepProgressSource* source = measurement ? measurement->stepProgress() : nullptr;
    // A power series would read wrong under the frequency header.
    if (source && source->readout().xQuantity == StepQuantity::Frequency_Hz) {
        source_ = source;
        source_->setProgressObserver([this] { refresh(); });
    }
    // Cleared, so the new measurement reports its failure even when the text matches an earlier
    // one.
    failureShown_.clear();
    refresh();
}

void SweepDisplay::letGo() {
    if (source_) source_->setProgressObserver({});
    source_ = nullptr;
}

void SweepDisplay::started() {
    // A new run may fail with the same text as the last one, and should report it again.
    failureShown_.clear();
    refresh();
}

void SweepDisplay::refresh() {
    if (!source_) {
        showIdle();
        return;
    }
    const StepReadout r = source_->readout();
    showReadout(r);
    // A sweep that ended early says why, once.
    if (!r.failure.empty() && r.failure != failureShown_) {
        failureShown_ = r.failure;
        if (showFailure) showFailure(failureShown_);
    }
}

void SweepDisplay::showIdle() {
    LaStep->setText(QStringLiteral("-"));
    LaSweepFreq->setText(QString());
    showLevel(LaSweepPegL, 0, false);
    showLevel(LaSweepPegR, 0, false);
}

void SweepDisplay::showReadout(const StepReadout& r) {
    QString step = QString::number(r.step);
    // Example: "3 / 50" for a series with a known end, just "3" for an open-ended one.
    if (!r.openEnded) step += QStringLiteral(" / ") + QString::number(r.steps);
    LaStep->setText(step);
    // While the source reports a pause before a restart, that pause replaces the frequency.
    if (r.pause_s != 0) {
        LaSweepFreq->setText(
            QString::fromStdString("pause " + formatReal("%1.1f", r.pause_s) + "s"));
        restyle(LaSweepFreq, QStringLiteral("color: red;"));
    } else {
        // A doubtful point says why beside its frequency, in yellow.
        std::string text = formatReal("%1.2f", r.x) + "Hz";
        for (const std::string& name : r.doubts)
            text += " " + name;
        LaSweepFreq->setText(QString::fromStdString(text));
        restyle(LaSweepFreq, !r.doubts.empty() ? QStringLiteral("color: yellow;")
                                               : QStringLiteral("color: white;"));
    }
    showLevel(LaSweepPegL, r.channel[0], r.overload[0]);
    showLevel(LaSweepPegR, r.channel[1], r.overload[1]);
}

bool WobDialogButClick(tSweepmeas& m, cAnaPara& ana, int lang, QWidget* parent) {
    // The engine reports a running sweep, so nothing opens and false is returned.
    if (m.engine().wobbelnAktiv()) return false;
    Twobbeldlg dlg(parent);
    // The dialog works on a copy of the loudspeaker data, taken back only below.
    dlg.tsp = TSPdata();
    dlg.setDlgData(m.engine().getWobDat());
    // Distortion settings are edited on this copy, so Cancel on the sweep dialog drops them.
    cAnaPara anaCopy;
    anaCopy.copyfrom(ana);
    bool anaChanged = false;
    dlg.onDistortion = [&] {
        TAnaly a(&dlg);
        a.SetDlgData(anaCopy, m.mode());
        a.setLang(lang);
        // Apply (4) takes the fields and shows the dialog again.
        for (;;) {
            const int r = a.exec();
            if (r != QDialog::Accepted && r != 4) return;
            anaCopy.copyfrom(a.dANAdata);
            anaChanged = true;
            if (r != 4) return;
        }
    };
    // Cancel returns false, and none of the copies is taken over.
    if (dlg.exec() != QDialog::Accepted) return false;
    // The sweep may have been started meanwhile by a remote caller: applyWobdat refuses then.
    if (!m.applyWobdat(dlg.wd)) return false;
    // The loudspeaker and analysis data are taken over only once the sweep settings have been
    // applied.
    TSPdata() = dlg.tsp;
    if (anaChanged) ana.copyfrom(anaCopy);
    return true;
}

void registerSweepDisplays(ModeDisplays& displays) {
    // The setup dialog and the panel are registered under the same name, "sweep".
    displays.addSetupFor<tSweepmeas>("sweep", [](tSweepmeas& sweep, const SetupRequest& r) {
        return WobDialogButClick(sweep, r.analysis, r.lang, r.parent);
    });
    displays.addPanel("sweep", [](QWidget* parent) { return new SweepDisplay(parent); });
}

} // namespace tonalyx
