#include "display/modes/sweep/sweep_display.h"

#include "display/dialogs/analysis_dialog.h"
#include "display/modes/sweep/sweep_dialog.h"
#include "display/restyle.h"
#include "measure/sweep/sweep_measure.h"
#include "platform/numbers.h"

#include <QLabel>

#include <algorithm>

namespace tonalyx {

namespace {

constexpr const char* kHeaderEnglish = "Step      Frequency     L  inp. level/FS  R";
constexpr const char* kHeaderGerman = "Schritt      Frequenz     L  Eingangspegel/FS  R";

void showLevel(QLabel* l, double level, bool over) {
    l->setText(QString::fromStdString(formatReal(over ? "%1.3f" : "%1.5f", level)));
    restyle(l, over ? QStringLiteral("color: red; font-weight: bold;")
                    : QStringLiteral("color: white;"));
}

} // namespace

SweepDisplay::SweepDisplay(QWidget* parent)
    : StepProgressPanel(parent, "PaDisplay", kHeaderEnglish, kHeaderGerman) {
    LaStep = cells_[0];
    LaSweepFreq = cells_[1];
    LaSweepPegL = cells_[2];
    LaSweepPegR = cells_[3];
    LaStep->setMinimumWidth(60);
    LaSweepFreq->setMinimumWidth(95);
    LaSweepFreq->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    showProgress(nullptr);
}

void SweepDisplay::attach(tMeasureObj* measurement) {
    sweep_ = dynamic_cast<tSweepmeas*>(measurement);
    failureShown_.clear();
    if (sweep_) sweep_->setProgressDisplay([this] { refresh(); });
    refresh();
}

void SweepDisplay::started() {
    failureShown_.clear();
    refresh();
}

void SweepDisplay::refresh() {
    showProgress(sweep_ ? &sweep_->engine() : nullptr);
    if (!sweep_) return;
    const Tsweepfrm2& e = sweep_->engine();
    // A sweep that ended early says why, once.
    if (!e.wobbelnAktiv() && !e.failure.empty() && e.failure != failureShown_) {
        failureShown_ = e.failure;
        if (showFailure) showFailure(failureShown_);
    }
}

void SweepDisplay::showProgress(const Tsweepfrm2* e) {
    if (e == nullptr) {
        LaStep->setText(QStringLiteral("-"));
        LaSweepFreq->setText(QString());
        showLevel(LaSweepPegL, 0, false);
        showLevel(LaSweepPegR, 0, false);
        return;
    }
    const Twobdat& w = e->getWobDat();
    // A synchronous sweep knows its number of steps; an external one grows with every tone.
    // (After the last step the engine's counter stands one past it.)
    const int32_t n = w.wobSync ? std::min(e->aktStepG + 1, w.wobAnzSteps) : e->aktStepG + 1;
    QString step = QString::number(n);
    if (w.wobSync) step += QStringLiteral(" / ") + QString::number(w.wobAnzSteps);
    LaStep->setText(step);
    if (e->pauseCountDown != 0) {
        LaSweepFreq->setText(
            QString::fromStdString("pause " + formatReal("%1.1f", e->pauseCountDown) + "s"));
        restyle(LaSweepFreq, QStringLiteral("color: red;"));
    } else {
        // A doubtful point says why beside its frequency, in yellow.
        std::string text = formatReal("%1.2f", e->aktFreq) + "Hz";
        for (const std::string& name : pointFlagNames(e->aktFlags))
            text += " " + name;
        LaSweepFreq->setText(QString::fromStdString(text));
        restyle(LaSweepFreq, e->aktFlags != 0 ? QStringLiteral("color: yellow;")
                                              : QStringLiteral("color: white;"));
    }
    showLevel(LaSweepPegL, e->aktLevL, (e->OverL & 0xFF) != 0);
    showLevel(LaSweepPegR, e->aktLevR, ((e->OverL >> 8) & 0xFF) != 0);
}

bool WobDialogButClick(tSweepmeas& m, cAnaPara& ana, int lang, QWidget* parent) {
    if (m.engine().wobbelnAktiv()) return false;
    Twobbeldlg dlg(parent);
    dlg.tsp = TSPdata();
    dlg.setDlgData(m.engine().getWobDat());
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
    if (dlg.exec() != QDialog::Accepted) return false;
    // The sweep may have been started meanwhile by a remote caller: applyWobdat refuses then.
    if (!m.applyWobdat(dlg.wd)) return false;
    TSPdata() = dlg.tsp;
    if (anaChanged) ana.copyfrom(anaCopy);
    return true;
}

void registerSweepDisplays(ModeDisplays& displays) {
    displays.addSetupFor<tSweepmeas>("sweep", [](tSweepmeas& sweep, const SetupRequest& r) {
        return WobDialogButClick(sweep, r.analysis, r.lang, r.parent);
    });
    displays.addPanel("sweep", [](QWidget* parent) { return new SweepDisplay(parent); });
}

} // namespace tonalyx
