/*
 * Builds and runs the settings dialog of the power or voltage distortion series. The constructor
 * lays out the grid and wires every control either to a take* check or to a flag among the working
 * copies; setDlgData loads those copies and settings() hands them back. Typed fields, combo boxes
 * and three of the check boxes end in WMupdate. WMupdate rewrites every control from the copies
 * while refreshing_ is set, so the handlers it sets off ignore it, and then recomputes the derived
 * voltage range, sound-card level range and used-curve count. A typed value passes through
 * number() and a take* method, which either stores it or shows a box naming the limit.
 */
#include "display/modes/powdist/power_dialog.h"

#include "platform/notifier.h"
#include "platform/numbers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <optional>
#include <span>

namespace tonalyx {

namespace {

// Limits of the test frequency in Hz, checked by takeFreq; the unit label beside EdFreq repeats
// them.
constexpr double kFreqMin = 10, kFreqMax = 20000;
// Lowest test level in dBFS. takeTestLevel makes every entry negative, so the upper limit of 0
// needs no constant.
constexpr double kTestLevelMin = -120;

// Parses a typed field: surrounding blanks are dropped and a decimal comma is read as a point, so
// "1,5" gives 1.5. Text that does not parse, and infinite or NaN results, give nullopt. The take*
// methods treat nullopt as "no number" and leave the value untouched without a box.
std::optional<double> number(const QString& text) {
    const QString t = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Formats one number with the printf-style pattern f through formatReal and returns it as a
// QString for the controls.
QString fmt(const char* f, double v) {
    return QString::fromStdString(formatReal(f, v));
}

// Preset entries of the editable range boxes. fillLists uses the Pow lists in W for a power
// measurement and the Volt lists in mV otherwise. Typed values need not be among them.
const double kPowBegins[] = {0.001, 0.01, 0.1, 1, 10, 100};
const double kPowEnds[] = {0.01, 0.1, 1, 10, 20, 30, 50, 100, 200, 300, 500, 1000};
const double kVoltBegins[] = {0.01, 0.1, 1, 10, 50};
const double kVoltEnds[] = {10, 20, 30, 50, 100, 200, 300, 500, 1000, 2000, 5000};

} // namespace

// Builds the grid row by row, advancing row with the last widget of each row, then the button row,
// and then connects the handlers. The label and check helpers give object names only; the texts
// come later from setLang.
TdlgPowThd::TdlgPowThd(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgPowThd"));
    auto* grid = new QGridLayout;
    int row = 0;
    auto label = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    auto check = [this](const char* name) {
        auto* c = new QCheckBox(this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    LaSteps = label("LaSteps");
    SpEsteps = new QSpinBox(this);
    SpEsteps->setObjectName(QStringLiteral("SpEsteps"));
    // The spin box enforces the step range itself, so steps have no take method.
    SpEsteps->setRange(kPowMinSteps, kPowMaxSteps);
    SpEsteps->setValue(50);
    grid->addWidget(LaSteps, row, 0);
    grid->addWidget(SpEsteps, row++, 1);

    LaFreq = label("LaFreq");
    EdFreq = new QLineEdit(QStringLiteral("1000"), this);
    EdFreq->setObjectName(QStringLiteral("EdFreq"));
    grid->addWidget(LaFreq, row, 0);
    grid->addWidget(EdFreq, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hz (10 - 20000)"), this), row++, 2, 1, 2);

    LaPowerRange = label("LaPowerRange");
    CBpowBeg = new QComboBox(this);
    CBpowEnd = new QComboBox(this);
    CBpowBeg->setObjectName(QStringLiteral("CBpowBeg"));
    CBpowEnd->setObjectName(QStringLiteral("CBpowEnd"));
    // The range and load boxes must be editable before onCombo runs below, because onCombo
    // connects to their lineEdit(), which an uneditable box does not have.
    CBpowBeg->setEditable(true);
    CBpowEnd->setEditable(true);
    LaUnit1 = label("LaUnit1");
    LaUnit2 = label("LaUnit2");
    LaTo = label("LaTo");
    auto* range = new QHBoxLayout;
    range->addWidget(CBpowBeg);
    range->addWidget(LaUnit1);
    range->addWidget(LaTo);
    range->addWidget(CBpowEnd);
    range->addWidget(LaUnit2);
    grid->addWidget(LaPowerRange, row, 0);
    grid->addLayout(range, row++, 1, 1, 3);

    LaLoad = label("LaLoad");
    CBload = new QComboBox(this);
    CBload->setObjectName(QStringLiteral("CBload"));
    CBload->setEditable(true);
    CBload->addItems({"2", "4", "6", "8", "16"});
    LaLoadUnit = label("LaLoadUnit");
    CBbridgedAmp = check("CBbridgedAmp");
    grid->addWidget(LaLoad, row, 0);
    grid->addWidget(CBload, row, 1);
    grid->addWidget(LaLoadUnit, row, 2);
    grid->addWidget(CBbridgedAmp, row++, 3);

    CBpowerMeas = check("CBpowerMeas");
    grid->addWidget(CBpowerMeas, row++, 0, 1, 2);
    LaVolRange = label("LaVolRange");
    PaVolRange = label("PaVolRange");
    // Read-only derived panel; WMupdate writes into it the voltage range that the chosen range
    // gives.
    PaVolRange->setFrameShape(QFrame::Panel);
    PaVolRange->setFrameShadow(QFrame::Sunken);
    grid->addWidget(LaVolRange, row, 0);
    grid->addWidget(PaVolRange, row++, 1, 1, 3);

    CBgainCheck = check("CBgainCheck");
    grid->addWidget(CBgainCheck, row++, 0, 1, 2);
    LaTestLevel = label("LaTestLevel");
    EdTestLevel = new QLineEdit(QStringLiteral("-30"), this);
    EdTestLevel->setObjectName(QStringLiteral("EdTestLevel"));
    grid->addWidget(LaTestLevel, row, 0);
    grid->addWidget(EdTestLevel, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("dBFS (-120 - 0)"), this), row++, 2, 1, 2);
    LaInRange = label("LaInRange");
    PaOutFrom = label("PaOutFrom");
    PaOutTo = label("PaOutTo");
    // These show the level range at the sound card input, computed in WMupdate; PaOutTo turns red
    // when its value lies above 0 dBFS.
    for (QLabel* p : {PaOutFrom, PaOutTo}) {
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
        p->setMinimumWidth(70);
        p->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    auto* inRange = new QHBoxLayout;
    inRange->addWidget(PaOutFrom);
    inRange->addWidget(new QLabel(QStringLiteral("dBFS"), this));
    inRange->addWidget(PaOutTo);
    inRange->addWidget(new QLabel(QStringLiteral("dBFS"), this));
    grid->addWidget(LaInRange, row, 0);
    grid->addLayout(inRange, row++, 1, 1, 3);

    CBupdownMeas = check("CBupdownMeas");
    CBseparateHarmCurvs = check("CBseparateHarmCurvs");
    // Never enabled in this dialog; WMupdate also keeps it unchecked and disabled on every
    // refresh.
    CBseparateHarmCurvs->setEnabled(false);
    grid->addWidget(CBupdownMeas, row, 0, 1, 2);
    grid->addWidget(CBseparateHarmCurvs, row++, 2, 1, 2);
    CBleftCH = check("CBleftCH");
    CBrightCH = check("CBrightCH");
    LaUsedC = label("LaUsedC");
    PaUsedC = label("PaUsedC");
    PaUsedC->setFrameShape(QFrame::Panel);
    PaUsedC->setFrameShadow(QFrame::Sunken);
    grid->addWidget(CBleftCH, row, 0);
    grid->addWidget(CBrightCH, row, 1);
    grid->addWidget(LaUsedC, row, 2);
    grid->addWidget(PaUsedC, row++, 3);
    CBdebugWindow = check("CBdebugWindow");
    ButTHDparas = new QPushButton(this);
    ButTHDparas->setObjectName(QStringLiteral("ButTHDparas"));
    grid->addWidget(CBdebugWindow, row, 0, 1, 2);
    grid->addWidget(ButTHDparas, row++, 2, 1, 2);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setDefault(true);
    ButCancel = new QPushButton(this);
    ButHelp = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(ButCancel);
    buttons->addWidget(ButHelp);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addLayout(buttons);

    // A number that is refused keeps the dialog open, since the box has already said why. Text
    // that is no number is ignored and the old value stays. Steps are read from the spin box once
    // more before accepting.
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        // A field still being edited counts.
        if (!takeFreq(EdFreq->text()) && number(EdFreq->text())) return;
        if (!takeTestLevel(EdTestLevel->text()) && number(EdTestLevel->text())) return;
        dSteps = SpEsteps->value();
        accept();
    });
    connect(ButCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButHelp, &QPushButton::clicked, this, [] {});
    // Steps change only dSteps, because no derived panel depends on them. While WMupdate runs, its
    // own setValue is ignored here.
    connect(SpEsteps, &QSpinBox::valueChanged, this, [this](int v) {
        if (refreshing_) return;
        dSteps = v;
    });
    // Line edits need no refreshing_ guard, because setText in WMupdate does not emit
    // editingFinished. A refused or non-numeric entry still ends in WMupdate, which puts the last
    // taken value back into the field.
    connect(EdFreq, &QLineEdit::editingFinished, this, [this] {
        takeFreq(EdFreq->text());
        WMupdate();
    });
    connect(EdTestLevel, &QLineEdit::editingFinished, this, [this] {
        takeTestLevel(EdTestLevel->text());
        WMupdate();
    });
    // Connects one range or load box to its take method through a member pointer, both for typed
    // text (its line edit's editingFinished) and for a picked list entry (activated). Either path
    // refreshes everything. The guard matters here because WMupdate clears and refills the lists
    // and sets their edit text.
    auto onCombo = [this](QComboBox* box, bool (TdlgPowThd::*take)(const QString&)) {
        connect(box->lineEdit(), &QLineEdit::editingFinished, this, [this, box, take] {
            if (refreshing_) return;
            (this->*take)(box->currentText());
            WMupdate();
        });
        connect(box, &QComboBox::activated, this, [this, box, take](int) {
            if (refreshing_) return;
            (this->*take)(box->currentText());
            WMupdate();
        });
    };
    onCombo(CBpowBeg, &TdlgPowThd::takeBegin);
    onCombo(CBpowEnd, &TdlgPowThd::takeEnd);
    onCombo(CBload, &TdlgPowThd::takeLoad);
    // Binds a check box to a bool member by reference. Flags with full set change the units, lists
    // or derived ranges and need WMupdate; the others only change the used-curve count.
    auto onFlag = [this](QCheckBox* box, bool& flag, bool full) {
        connect(box, &QCheckBox::toggled, this, [this, &flag, full](bool on) {
            if (refreshing_) return;
            flag = on;
            if (full)
                WMupdate();
            else
                refreshUsed();
        });
    };
    onFlag(CBbridgedAmp, dBridgedAmp, true);
    onFlag(CBpowerMeas, dPowerMeas, true);
    onFlag(CBgainCheck, dGainCheck, true);
    onFlag(CBupdownMeas, dPoDupdown, false);
    onFlag(CBleftCH, dPoDleftCH, false);
    onFlag(CBrightCH, dPoDrightCH, false);
    // The debug window flag feeds no derived display, so it is stored directly.
    connect(CBdebugWindow, &QCheckBox::toggled, this, [this](bool on) { dDebugWindow = on; });
    // The analysis settings may change dAnaDat and with it the harmonics that refreshUsed counts.
    connect(ButTHDparas, &QPushButton::clicked, this, [this] {
        if (onDistortion) onDistortion();
        refreshUsed();
    });
    setMinimumWidth(620);
    // Gives the English texts; setLang ends in a refresh of its own.
    setLang(69);
    WMupdate();
}

// Copies the stored settings, the analysis parameters and the calibration into the working copies,
// then refreshes every control from them. The calibration is used only for the sound-card level
// range under gain check.
void TdlgPowThd::setDlgData(const PowThdSettings& s, const cAnaPara& ana,
                            const CalibrationValues& c) {
    dSteps = s.PoDSteps;
    dFreq_Hz = s.PoDFreq_Hz;
    dPowBeg_W = s.PoDPowBeg_W;
    dPowEnd_W = s.PoDPowEnd_W;
    dVoltBeg_mV = s.PoDVoltBeg_mV;
    dVoltEnd_mV = s.PoDVoltEnd_mV;
    dLoad_Ohm = s.PoDLoad_Ohm;
    dtestOutLevel_dBFS = s.PoDtestOutLevel_dBFS;
    dDebugWindow = s.PoDdebugWindow;
    dBridgedAmp = s.PoDBridgedAmp;
    dPowerMeas = s.PoDPowerMeas;
    dPoDsepHarmC = s.PoDsepHarmC;
    dPoDupdown = s.PoDupdown;
    dPoDleftCH = s.PoDleftCH;
    dPoDrightCH = s.PoDrightCH;
    dGainCheck = s.PoDGainCheck;
    dAnaDat.copyfrom(ana);
    cal = c;
    WMupdate();
}

// Returns the working copies as a settings structure; the caller reads the analysis copy dAnaDat
// directly.
PowThdSettings TdlgPowThd::settings() const {
    PowThdSettings s;
    s.PoDSteps = dSteps;
    s.PoDFreq_Hz = dFreq_Hz;
    s.PoDPowBeg_W = dPowBeg_W;
    s.PoDPowEnd_W = dPowEnd_W;
    s.PoDVoltBeg_mV = dVoltBeg_mV;
    s.PoDVoltEnd_mV = dVoltEnd_mV;
    s.PoDLoad_Ohm = dLoad_Ohm;
    s.PoDtestOutLevel_dBFS = dtestOutLevel_dBFS;
    s.PoDdebugWindow = dDebugWindow;
    s.PoDBridgedAmp = dBridgedAmp;
    s.PoDPowerMeas = dPowerMeas;
    s.PoDsepHarmC = dPoDsepHarmC;
    s.PoDupdown = dPoDupdown;
    s.PoDleftCH = dPoDleftCH;
    s.PoDrightCH = dPoDrightCH;
    s.PoDGainCheck = dGainCheck;
    return s;
}

void TdlgPowThd::setLang(int code) {
    // Any other code is ignored and the current language stays.
    if (code != 68 && code != 69) return;
    lang_ = code;
    const bool de = code == 68;
    // Chooses the German or the English text; fromUtf8 keeps the umlauts.
    auto t = [de](const char* en, const char* ge) { return QString::fromUtf8(de ? ge : en); };
    LaSteps->setText(t("Steps", "Schritte"));
    LaFreq->setText(t("Test frequency", "Testfrequenz"));
    LaTo->setText(t("to", "bis"));
    LaLoad->setText(t("Load", "Last"));
    LaLoadUnit->setText(QStringLiteral("Ohm"));
    CBbridgedAmp->setText(t("Bridged Amplifier", "Brückenverstärker"));
    LaVolRange->setText(t("Voltage range @ sound card input", "Spannungsbereich am Eingang"));
    CBgainCheck->setText(t("Gain check", "Verstärkungsprüfung"));
    LaTestLevel->setText(t("Test Level for gain check", "Testpegel der Prüfung"));
    LaInRange->setText(t("Level @ sound card", "Pegel an der Soundkarte"));
    CBupdownMeas->setText(t("Up/Down measurement", "Auf-/Ab-Messung"));
    CBseparateHarmCurvs->setText(t("Separate  harmonic curves", "Getrennte Oberwellenkurven"));
    CBleftCH->setText(t("Left Ch.", "Linker K."));
    CBrightCH->setText(t("Right Ch.", "Rechter K."));
    LaUsedC->setText(t("Used curves", "Benutzte Kurven"));
    CBdebugWindow->setText(t("Debug Window", "Debug-Fenster"));
    ButTHDparas->setText(t("Distortion Parameters", "Klirrparameter"));
    ButCancel->setText(t("Cancel", "Abbrechen"));
    ButHelp->setText(t("Help", "Hilfe"));
    WMupdate();
}

// Refills both range lists for the current mode. WMupdate sets the edit text after this, so the
// shown text is the working copy's value whatever the refill selected.
void TdlgPowThd::fillLists() {
    CBpowBeg->clear();
    CBpowEnd->clear();
    for (double v :
         dPowerMeas ? std::span<const double>(kPowBegins) : std::span<const double>(kVoltBegins))
        CBpowBeg->addItem(fmt("%5.3f", v).trimmed());
    for (double v :
         dPowerMeas ? std::span<const double>(kPowEnds) : std::span<const double>(kVoltEnds))
        CBpowEnd->addItem(fmt("%5.3f", v).trimmed());
}

// Rewrites every control from the working copies with refreshing_ set, so the guarded handlers
// ignore the signals these setters emit. The flag is cleared before refreshUsed.
void TdlgPowThd::WMupdate() {
    refreshing_ = true;
    const bool de = lang_ == 68;
    // Separate harmonic curves are chosen in the settings file only.
    CBseparateHarmCurvs->setChecked(false);
    CBseparateHarmCurvs->setEnabled(false);
    dPoDsepHarmC = false;
    double vmin, vmax;
    if (dPowerMeas) {
        setWindowTitle(de ? QStringLiteral("Leistungs-Klirrfaktor")
                          : QStringLiteral("Power Thd Dialog"));
        LaPowerRange->setText(de ? QStringLiteral("Leistungsbereich")
                                 : QStringLiteral("Power range"));
        LaUnit1->setText(QStringLiteral("W"));
        LaUnit2->setText(QStringLiteral("W"));
        // Voltage from power and load is V = sqrt(P·R/a), with a = 4 for a bridged amplifier. For
        // example, 100 W into 8 Ohm gives sqrt(800) = 28.28 V, and bridged gives sqrt(200) = 14.14
        // V.
        const double a = dBridgedAmp ? 4.0 : 1.0;
        vmin = std::sqrt(dPowBeg_W * dLoad_Ohm / a);
        vmax = std::sqrt(dPowEnd_W * dLoad_Ohm / a);
        PaVolRange->setText(fmt("%6.3f", vmin).trimmed() + "V - " + fmt("%6.3f", vmax).trimmed() +
                            "V");
        CBpowerMeas->setText(de ? QStringLiteral("Leistungsmessung")
                                : QStringLiteral("Power Measurement"));
        // From here on vmin and vmax are in mV in both branches.
        vmin *= 1000;
        vmax *= 1000;
    } else {
        setWindowTitle(de ? QStringLiteral("Spannungs-Klirrfaktor")
                          : QStringLiteral("Voltage Thd Dialog"));
        LaPowerRange->setText(de ? QStringLiteral("Spannungsbereich")
                                 : QStringLiteral("Voltage range"));
        LaUnit1->setText(QStringLiteral("mV"));
        LaUnit2->setText(QStringLiteral("mV"));
        vmin = dVoltBeg_mV;
        vmax = dVoltEnd_mV;
        PaVolRange->setText(fmt("%7.2f", vmin).trimmed() + "mV - " + fmt("%7.2f", vmax).trimmed() +
                            "mV");
        CBpowerMeas->setText(de ? QStringLiteral("Spannungsmessung")
                                : QStringLiteral("Voltage Measurement"));
    }
    // Load and bridging enter only the power-to-voltage conversion, so they are shown in power
    // mode only.
    for (QWidget* w : {static_cast<QWidget*>(LaLoad), static_cast<QWidget*>(LaLoadUnit),
                       static_cast<QWidget*>(CBload), static_cast<QWidget*>(CBbridgedAmp)})
        w->setVisible(dPowerMeas);
    fillLists();
    // The tooltips name the limits that takeBegin, takeEnd and takeLoad check.
    const QString limit = dPowerMeas ? QStringLiteral("0 < begin < end <= 10000000 W")
                                     : QStringLiteral("0 < begin < end <= 100000000 mV");
    CBpowBeg->setToolTip(limit);
    CBpowEnd->setToolTip(limit);
    CBload->setToolTip(QStringLiteral("0 < load <= 1000000 Ohm"));
    SpEsteps->setToolTip(QStringLiteral("4 - 1000"));
    CBpowBeg->setEditText(fmt("%5.3f", dPowerMeas ? dPowBeg_W : dVoltBeg_mV).trimmed());
    CBpowEnd->setEditText(fmt("%5.3f", dPowerMeas ? dPowEnd_W : dVoltEnd_mV).trimmed());
    SpEsteps->setValue(dSteps);
    EdFreq->setText(fmt("%1.0f", dFreq_Hz));
    EdTestLevel->setText(fmt("%1.1f", dtestOutLevel_dBFS));
    EdTestLevel->setEnabled(dGainCheck);
    double from, to;
    // With gain check, the range is turned into input levels through the calibration. Without it
    // only the ratio is known, so the top is put at 0 dBFS and the bottom 20·log10(vmin/vmax)
    // below it. For example, 0.01 W to 100 W at 8 Ohm gives 0.283 V to 28.28 V, a ratio of 0.01,
    // so -40 dB.
    if (dGainCheck) {
        from = inputLevel_dBFS(vmin, cal);
        to = inputLevel_dBFS(vmax, cal);
    } else {
        from = 20 * std::log10(vmin / vmax);
        to = 0;
    }
    PaOutFrom->setText(fmt("%1.2f", from));
    PaOutTo->setText(fmt("%1.2f", to));
    // The range would drive the input beyond full scale.
    PaOutTo->setStyleSheet(!(to <= 0) ? QStringLiteral("color: red;") : QString());
    CBload->setEditText(fmt("%1.1f", dLoad_Ohm));
    CBbridgedAmp->setChecked(dBridgedAmp);
    CBpowerMeas->setChecked(dPowerMeas);
    CBgainCheck->setChecked(dGainCheck);
    CBupdownMeas->setChecked(dPoDupdown);
    CBleftCH->setChecked(dPoDleftCH);
    CBrightCH->setChecked(dPoDrightCH);
    CBdebugWindow->setChecked(dDebugWindow);
    // Without a distortion callback the button stays disabled.
    ButTHDparas->setEnabled(static_cast<bool>(onDistortion));
    refreshing_ = false;
    refreshUsed();
}

// Counts the curves the series will draw. Harmonic bits 1 to 8 of dAnaDat.Hx are counted, with bit
// 0 left out. The result is channels, times 2 for up/down, times the harmonics only with separate
// curves. For example, both channels with up/down give 2·2·1 = 4. WMupdate clears dPoDsepHarmC, so
// after it the last factor is 1.
void TdlgPowThd::refreshUsed() {
    int harmonics = 0;
    for (int b = 1; b <= 8; ++b)
        harmonics += (dAnaDat.Hx >> b) & 1;
    const int n = (int(dPoDleftCH) + int(dPoDrightCH)) * (dPoDupdown ? 2 : 1) *
                  (dPoDsepHarmC ? harmonics : 1);
    PaUsedC->setText(QString::number(n));
}

// Shows a refusal box titled with the dialog's current title.
void TdlgPowThd::refuse(const QString& text) {
    notifier().information(text.toStdString(), windowTitle().toStdString());
}

// Takes the magnitude, so a typed -1000 is read as 1000 Hz. A value outside 10 to 20000 Hz is
// refused and dFreq_Hz stays as it was.
bool TdlgPowThd::takeFreq(const QString& text) {
    const auto v = number(text);
    if (!v) return false;
    const double f = std::abs(*v);
    if (f < kFreqMin || f > kFreqMax) {
        refuse(QStringLiteral("The test frequency must lie between 10 and 20000 Hz"));
        return false;
    }
    dFreq_Hz = f;
    return true;
}

// Every entry is made negative, so 30 and -30 both give -30 dBFS. Only levels below -120 are
// refused, and 0 is accepted.
bool TdlgPowThd::takeTestLevel(const QString& text) {
    const auto v = number(text);
    if (!v) return false;
    const double l = -std::abs(*v);
    if (l < kTestLevelMin) {
        refuse(QStringLiteral("The test level must lie between -120 and 0 dBFS"));
        return false;
    }
    dtestOutLevel_dBFS = l;
    return true;
}

// Checks in this order: the upper limit of the current mode, then a positive value, then that the
// value stays below the current end of the same mode. The begin of the other mode is never
// touched, so switching modes keeps both ranges.
bool TdlgPowThd::takeBegin(const QString& text) {
    const auto v = number(text);
    if (!v) return false;
    const double b = std::abs(*v);
    if (b > (dPowerMeas ? kMaxPower_W : kMaxVoltage_mV)) {
        refuse(dPowerMeas ? QStringLiteral("Power values must not exceed 10000000 W")
                          : QStringLiteral("Voltage values must not exceed 100000000 mV"));
        return false;
    }
    if (!(b > 0)) {
        refuse(dPowerMeas ? QStringLiteral("Power begin value must be greater than 0")
                          : QStringLiteral("Voltage begin value must be greater than 0"));
        return false;
    }
    if (dPowerMeas) {
        if (b < dPowEnd_W) {
            dPowBeg_W = b;
            return true;
        }
        refuse(QStringLiteral("Power begin value must be less than the end value"));
    } else {
        if (b < dVoltEnd_mV) {
            dVoltBeg_mV = b;
            return true;
        }
        refuse(QStringLiteral("Voltage begin value must be less than the end value"));
    }
    return false;
}

// The end is compared only with the current begin of the same mode, so a new range may have to be
// entered end first. For example, with 0.01 to 100 W, a begin of 200 is refused until the end is
// raised above 200.
bool TdlgPowThd::takeEnd(const QString& text) {
    const auto v = number(text);
    if (!v) return false;
    const double e = std::abs(*v);
    if (e > (dPowerMeas ? kMaxPower_W : kMaxVoltage_mV)) {
        refuse(dPowerMeas ? QStringLiteral("Power values must not exceed 10000000 W")
                          : QStringLiteral("Voltage values must not exceed 100000000 mV"));
        return false;
    }
    if (dPowerMeas) {
        if (e > dPowBeg_W) {
            dPowEnd_W = e;
            return true;
        }
        refuse(QStringLiteral("Power end value must be greater than the begin value"));
    } else {
        if (e > dVoltBeg_mV) {
            dVoltEnd_mV = e;
            return true;
        }
        refuse(QStringLiteral("Voltage end value must be greater than the begin value"));
    }
    return false;
}

// The load is taken as typed, without the magnitude, so a negative value is refused together with
// zero.
bool TdlgPowThd::takeLoad(const QString& text) {
    const auto v = number(text);
    if (!v) return false;
    if (!(*v > 0) || *v > kMaxLoad_Ohm) {
        refuse(QStringLiteral("The load must be greater than 0 Ohm and at most 1000000 Ohm"));
        return false;
    }
    dLoad_Ohm = *v;
    return true;
}

} // namespace tonalyx
