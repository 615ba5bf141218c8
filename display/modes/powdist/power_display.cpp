/*
 * Shows the progress of a power or voltage distortion series beside the start button, plus a
 * separate debug window holding the series log. PowerDisplay hooks a progress observer and a log
 * observer into the step-progress source of the attached measurement and refreshes its four cells
 * from the source's readout. letGo unhooks both observers before the source is dropped or the
 * panel is destroyed. The last constructed panel is kept in gCurrent, so the setup function can
 * show or hide the debug window after OK. registerPowerDisplays files the setup dialog and the
 * panel under the same mode name.
 */
#include "display/modes/powdist/power_display.h"

#include "display/dialogs/analysis_dialog.h"
#include "display/modes/powdist/power_dialog.h"
#include "display/restyle.h"
#include "measure/core/measure_object.h"
#include "measure/core/step_progress.h"
#include "measure/power/power_measure.h"
#include "platform/numbers.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tonalyx {

namespace {

// Set by each PowerDisplay constructor and cleared by the destructor of that same panel; null when
// no panel exists.
PowerDisplay* gCurrent = nullptr;

// Column headers, in the order of the cells the base panel makes; the constructor maps those cells
// to LaStep, LaX, LaThdL and LaThdR.
constexpr const char* kHeaderEnglish = "Step     Power/Voltage     THD L     THD R";
constexpr const char* kHeaderGerman = "Schritt  Leistung/Spannung  Klirr L   Klirr R";

} // namespace

// A top-level window despite its parent, so it is owned by the panel but shown on its own.
TPowThdForm::TPowThdForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("PowThdForm"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Button1 = new QPushButton(QStringLiteral("Clear"), this);
    auto* v = new QVBoxLayout(this);
    v->addWidget(Memo1);
    v->addWidget(Button1, 0, Qt::AlignLeft);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    setCaption(true);
    resize(720, 420);
}

void TPowThdForm::setCaption(bool power) {
    setWindowTitle(power ? QStringLiteral("Power Thd Debug Window")
                         : QStringLiteral("Voltage Thd Debug Window"));
}

void TPowThdForm::addLine(const std::string& line) {
    Memo1->appendPlainText(QString::fromStdString(line));
}

// Also asks the source to clear its log, through the onClear that PowerDisplay sets.
void TPowThdForm::Button1Click() {
    Memo1->clear();
    if (onClear) onClear();
}

PowerDisplay::PowerDisplay(QWidget* parent)
    : StepProgressPanel(parent, "PaPowDisplay", kHeaderEnglish, kHeaderGerman) {
    LaStep = cells_[0];
    LaX = cells_[1];
    LaThdL = cells_[2];
    LaThdR = cells_[3];
    LaStep->setMinimumWidth(60);
    LaX->setMinimumWidth(110);
    // The debug window starts hidden; showDebugWindow decides when it appears.
    form_ = new TPowThdForm(this);
    form_->hide();
    form_->onClear = [this] {
        if (source_) source_->clearLog();
    };
    gCurrent = this;
    refresh();
}

// Unhooks from the source so the source never calls into a destroyed panel.
PowerDisplay::~PowerDisplay() {
    letGo();
    if (gCurrent == this) gCurrent = nullptr;
}

PowerDisplay* PowerDisplay::current() {
    return gCurrent;
}

// Unhooks the previous source first. A source whose x quantity is frequency is not followed, and
// the panel stays idle.
void PowerDisplay::attach(tMeasureObj* measurement) {
    letGo();
    StepProgressSource* source = measurement ? measurement->stepProgress() : nullptr;
    // A series over frequency would read wrong under the power header.
    if (source && source->readout().xQuantity != StepQuantity::Frequency_Hz) {
        source_ = source;
        source_->setProgressObserver([this] { refresh(); });
        source_->setLogObserver([this](const std::string& line, bool first) {
            // A new run empties the log first.
            if (first) form_->Memo1->clear();
            form_->addLine(line);
        });
    }
    showDebugWindow();
    refresh();
}

// Clears both observers before dropping the pointer, so neither callback outlives the attachment.
void PowerDisplay::letGo() {
    if (!source_) return;
    source_->setProgressObserver({});
    source_->setLogObserver({});
    source_ = nullptr;
}

void PowerDisplay::started() {
    showDebugWindow();
    refresh();
}

// Visible only while a source is attached and wants its log; the caption follows whether the
// series runs over power or over voltage.
void PowerDisplay::showDebugWindow() {
    const bool on = source_ && source_->logWanted();
    if (source_) form_->setCaption(source_->readout().xQuantity == StepQuantity::Power_W);
    form_->setVisible(on);
}

// Without a source the step cell shows "-" and the other cells are empty. THD is shown in percent
// or in dB according to the readout's channel quantity, and an overloaded channel is drawn red and
// bold.
void PowerDisplay::refresh() {
    if (!source_) {
        LaStep->setText(QStringLiteral("-"));
        LaX->clear();
        LaThdL->clear();
        LaThdR->clear();
        return;
    }
    const StepReadout r = source_->readout();
    LaStep->setText(QString::number(r.step) + QStringLiteral(" / ") + QString::number(r.steps));
    LaX->setText(QString::fromStdString(r.xQuantity == StepQuantity::Power_W
                                            ? formatReal("%1.5f", r.x) + " W"
                                            : formatReal("%1.2f", r.x) + " mV"));
    const bool pct = r.channelQuantity == ChannelQuantity::DistortionPercent;
    auto thd = [pct](double v) {
        return QString::fromStdString(pct ? formatReal("%1.4f", v) + " %"
                                          : formatReal("%1.1f", v) + " dB");
    };
    LaThdL->setText(thd(r.channel[0]));
    LaThdR->setText(thd(r.channel[1]));
    restyle(LaThdL, r.overload[0] ? QStringLiteral("color: red; font-weight: bold;")
                                  : QStringLiteral("color: white;"));
    restyle(LaThdR, r.overload[1] ? QStringLiteral("color: red; font-weight: bold;")
                                  : QStringLiteral("color: white;"));
}

// Refuses while a sweep runs. A result of Accepted from the analysis dialog copies its settings
// and closes it; 4 copies them and opens the dialog again; any other result leaves dAnaDat
// unchanged. After OK the settings are applied, and on success the current panel rereads whether
// the debug window is wanted.
bool PowThdDlgButClick(tPowDistMeas& m, int lang, QWidget* parent) {
    if (m.run().sweepruns()) return false;
    TdlgPowThd dlg(parent);
    dlg.setLang(lang);
    dlg.setDlgData(m.run().s, m.run().PowAnaDat, m.environment().calibration);
    dlg.onDistortion = [&] {
        TAnaly a(&dlg);
        a.SetDlgData(dlg.dAnaDat, 10);
        a.setLang(69);
        for (;;) {
            const int r = a.exec();
            if (r != QDialog::Accepted && r != 4) return;
            dlg.dAnaDat.copyfrom(a.dANAdata);
            if (r != 4) return;
        }
    };
    dlg.WMupdate();
    if (dlg.exec() != QDialog::Accepted) return false;
    if (!m.applySettings(dlg.settings(), dlg.dAnaDat)) return false;
    if (PowerDisplay* p = PowerDisplay::current()) p->showDebugWindow();
    return true;
}

void registerPowerDisplays(ModeDisplays& displays) {
    displays.addSetupFor<tPowDistMeas>("powdist", [](tPowDistMeas& m, const SetupRequest& r) {
        return PowThdDlgButClick(m, r.lang, r.parent);
    });
    displays.addPanel("powdist", [](QWidget* parent) { return new PowerDisplay(parent); });
}

} // namespace tonalyx
