/*
 * A modal dialog for the FFT settings that works on its own copy of them: load fills the d-fields
 * from a cFFTdat, activate puts those fields into the widgets with their signals blocked, and each
 * widget's signal writes its field back as the user edits. store copies the fields into a cFFTdat.
 * The Options bits decide which controls are shown. The reference, two-channel, phase and
 * group-delay boxes keep each other consistent through their toggled handlers. OK ends the dialog
 * with 1 and Cancel with 2.
 */
#include "display/dialogs/fft_dialog.h"

#include "dsp/fft.h"
#include "platform/numbers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace tonalyx {

namespace {
// The lengths the list offers run from 64 to 4194304; isFFTLength and the spin box range use the
// same bounds.
constexpr int32_t kMinLength = 64;
constexpr int32_t kMaxLength = 4194304;
constexpr int kWindowCount = 9;
} // namespace

// Accepts only powers of two within the bounds: 1024 & 1023 is 0, so it passes, while 1000 & 999
// is not 0. The lower bound also rules out 0, for which the bit test alone would pass.
bool TFFT2ddia::isFFTLength(int64_t n) {
    return n >= kMinLength && n <= kMaxLength && (n & (n - 1)) == 0;
}

TFFT2ddia::TFFT2ddia(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FFTDialog"));
    setModal(true);
    auto* grid = new QGridLayout(this);
    laPoints_ = new QLabel(this);
    CBfftpoints = new QComboBox(this);
    CBfftpoints->setEditable(true);
    // Doubles from 64 up to 4194304, which gives 17 entries. The box is editable, so any other
    // typed text goes through lengthTyped.
    for (int32_t n = kMinLength; n <= kMaxLength; n *= 2)
        CBfftpoints->addItem(QString::number(n));
    LaResolution = new QLabel(this);
    laWindow_ = new QLabel(this);
    CBfftwin = new QComboBox(this);
    for (int i = 0; i < kWindowCount; ++i)
        CBfftwin->addItem(QString::fromLatin1(FFTwindowName(i)));
    grid->addWidget(laPoints_, 0, 0);
    grid->addWidget(CBfftpoints, 0, 1);
    grid->addWidget(LaResolution, 0, 2);
    grid->addWidget(laWindow_, 1, 0);
    grid->addWidget(CBfftwin, 1, 1);

    laStepTitle_ = new QLabel(this);
    LaStepping = new QLabel(this);
    ButStepUp = new QPushButton(QStringLiteral("\u25B2"), this);
    ButStepDown = new QPushButton(QStringLiteral("\u25BC"), this);
    for (QPushButton* b : {ButStepUp, ButStepDown})
        b->setFixedWidth(28);
    auto* stepping = new QHBoxLayout;
    stepping->addWidget(LaStepping);
    stepping->addWidget(ButStepUp);
    stepping->addWidget(ButStepDown);
    grid->addWidget(laStepTitle_, 2, 0);
    grid->addLayout(stepping, 2, 1);

    CBnextcurve = new QCheckBox(this);
    CBconti = new QCheckBox(this);
    CBref = new QCheckBox(this);
    CBips2ch = new QCheckBox(this);
    CB2isPhase = new QCheckBox(this);
    CB2isGD = new QCheckBox(this);
    CBasync = new QCheckBox(this);
    CBmlsAuto = new QCheckBox(this);
    int r = 3;
    for (QCheckBox* b :
         {CBnextcurve, CBconti, CBref, CBips2ch, CB2isPhase, CB2isGD, CBasync, CBmlsAuto})
        grid->addWidget(b, r++, 0, 1, 3);
    laBefore_ = new QLabel(this);
    SEsbefore = new QSpinBox(this);
    SEsbefore->setRange(0, kMaxLength);
    grid->addWidget(laBefore_, r, 0);
    grid->addWidget(SEsbefore, r++, 1);

    ButOK = new QPushButton(QStringLiteral("OK"), this);
    ButCancel = new QPushButton(this);
    ButHelp = new QPushButton(this);
    ButOK->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {ButOK, ButCancel, ButHelp})
        buttons->addWidget(b);
    grid->addLayout(buttons, r, 0, 1, 3);

    connect(ButOK, &QPushButton::clicked, this, [this] { done(1); });
    connect(ButCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(ButHelp, &QPushButton::clicked, this, [this] { emit helpRequested(helpTopic()); });
    // Maps the shown name back to its index; a text that matches no window name leaves dFFTwin as
    // it was.
    connect(CBfftwin, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        for (int i = 0; i < kWindowCount; ++i)
            if (text == QString::fromLatin1(FFTwindowName(i))) dFFTwin = i;
    });
    connect(CBfftpoints, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { lengthTyped(t); });
    connect(ButStepUp, &QPushButton::clicked, this, [this] { step(1); });
    connect(ButStepDown, &QPushButton::clicked, this, [this] { step(-1); });
    connect(CBnextcurve, &QCheckBox::toggled, this, [this](bool on) { dnextcurve = on; });
    connect(CBconti, &QCheckBox::toggled, this, [this](bool on) { dnahConti = on; });
    connect(CBmlsAuto, &QCheckBox::toggled, this, [this](bool on) { dMLSAuto = on; });
    connect(SEsbefore, &QSpinBox::valueChanged, this, [this](int v) { dsbefore = v; });
    // The MLS auto recognition applies only to an external impulse, so its box is usable only
    // while that box is ticked.
    connect(CBasync, &QCheckBox::toggled, this, [this](bool on) {
        dasyncIps = on;
        CBmlsAuto->setEnabled(on);
    });
    // Toggled, not clicked: a tick set by another box's rule runs this box's rule too, so the
    // second-curve choices cascade.
    connect(CBref, &QCheckBox::toggled, this, [this](bool on) { referenceChanged(on); });
    connect(CBips2ch, &QCheckBox::toggled, this, [this](bool on) { twoChannelsChanged(on); });
    connect(CB2isPhase, &QCheckBox::toggled, this, [this](bool on) { phaseChanged(on); });
    connect(CB2isGD, &QCheckBox::toggled, this, [this](bool on) { groupDelayChanged(on); });
    setLang(69);
}

// Code 68 picks the German texts and any other code the English ones. lang_ also chooses the
// resolution label in refresh.
void TFFT2ddia::setLang(int code) {
    lang_ = code;
    const bool de = code == 68;
    setWindowTitle(QStringLiteral("FFT-Dialog"));
    laPoints_->setText(de ? QStringLiteral("FFT-Punkte") : QStringLiteral("FFT Points"));
    laWindow_->setText(de ? QStringLiteral("FFT-Fenster") : QStringLiteral("FFT Window"));
    laStepTitle_->setText(de ? QStringLiteral("3D-Schrittweite / ms")
                             : QStringLiteral("3D Stepping / ms"));
    CBnextcurve->setText(de ? QStringLiteral("Neue Kurve / Messung")
                            : QStringLiteral("New curve / meas."));
    CBconti->setText(de ? QStringLiteral("Kontinuierlich") : QStringLiteral("Continuous"));
    CBref->setText(de ? QStringLiteral("Referenz Kanal R") : QStringLiteral("Reference CH R"));
    CBips2ch->setText(de ? QStringLiteral("2 Impulskan\u00e4le")
                         : QStringLiteral("2 Ips Channels"));
    CB2isPhase->setText(de ? QStringLiteral("2. Kurve ist Phase")
                           : QStringLiteral("2. curve is phase"));
    CB2isGD->setText(de ? QStringLiteral("2. Kurve ist Gruppenlaufzeit")
                        : QStringLiteral("2. curve is group delay"));
    CBasync->setText(de ? QStringLiteral("externer Impuls") : QStringLiteral("external impulse"));
    CBasync->setToolTip(de ? QStringLiteral("Impuls von einer externen Quelle")
                           : QStringLiteral("impulse from an external source"));
    CBmlsAuto->setText(de ? QStringLiteral("Impuls automatisch erkennen (MLS)")
                          : QStringLiteral("Ips auto recognition (MLS)"));
    laBefore_->setText(de ? QStringLiteral("FFT beginnt x Abtastwerte vor dem Impulsmaximum")
                          : QStringLiteral("FFT begins x samples before impulse maximum"));
    ButCancel->setText(de ? QStringLiteral("Abbrechen") : QStringLiteral("Cancel"));
    ButHelp->setText(de ? QStringLiteral("&Hilfe") : QStringLiteral("&Help"));
}

void TFFT2ddia::load(const cFFTdat& f, int32_t sampleRate, uint16_t options) {
    dFFTwin = f.FFTwin;
    samplesFFT = f.SamplesFFT;
    dfft3Dstepping_ms = f.fft3Dstepping_ms;
    dnextcurve = f.nextcurve;
    dnahConti = f.NahConti;
    drefmess = f.refmess;
    dsbefore = f.Sbefore;
    d2isPhase = f.s2isphase;
    d2isGD = f.s2isGD;
    // The two-channel state is derived from the second-curve flags, not read from the stored
    // value: it is on only when neither phase nor group delay is chosen.
    dips2Ch = !d2isPhase && !d2isGD;
    dasyncIps = f.asyncIps;
    dMLSAuto = f.mlsAutoRecogn;
    // A sample rate of zero or below falls back to 48000, so step and refresh never divide by
    // zero.
    dsamplef = sampleRate > 0 ? sampleRate : 48000;
    Options = options;
}

void TFFT2ddia::store(cFFTdat& f) const {
    f.FFTwin = dFFTwin;
    // A length that is not a valid FFT length leaves the stored length unchanged.
    if (isFFTLength(samplesFFT)) f.SamplesFFT = samplesFFT;
    f.fft3Dstepping_ms = dfft3Dstepping_ms;
    f.nextcurve = dnextcurve;
    f.NahConti = dnahConti;
    f.refmess = drefmess;
    f.Sbefore = dsbefore;
    f.s2isphase = d2isPhase;
    f.s2isGD = d2isGD;
    // ips2ch is written from the phase and group-delay flags, so it matches load's derivation
    // rather than dips2Ch.
    f.ips2ch = !d2isPhase && !d2isGD;
    f.asyncIps = dasyncIps;
    f.mlsAutoRecogn = dMLSAuto;
}

void TFFT2ddia::activate() {
    // Lengths above the largest list entry are cut down to it. Smaller invalid lengths stay, and
    // store will not write them back.
    samplesFFT = std::min(samplesFFT, kMaxLength);
    {
        const QSignalBlocker block(CBfftpoints);
        CBfftpoints->setEditText(QString::number(samplesFFT));
    }
    {
        const QSignalBlocker block(CBfftwin);
        // An index outside the nine windows leaves the combo on its previous entry, while dFFTwin
        // keeps the out-of-range value.
        if (dFFTwin >= 0 && dFFTwin < kWindowCount) CBfftwin->setCurrentIndex(dFFTwin);
    }
    // The boxes take their fields without running their rules: the fields are the caller's.
    const bool ips2 = dips2Ch;
    for (auto [box, on] : {std::pair{CBnextcurve, dnextcurve},
                           {CBconti, dnahConti},
                           {CBref, drefmess},
                           {CBips2ch, ips2},
                           {CB2isPhase, d2isPhase},
                           {CB2isGD, d2isGD},
                           {CBasync, dasyncIps},
                           {CBmlsAuto, dMLSAuto}}) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    {
        const QSignalBlocker block(SEsbefore);
        SEsbefore->setValue(dsbefore);
    }
    // The two-channel box is never directly clickable; it only follows the reference and
    // second-curve rules.
    CBips2ch->setEnabled(false);
    CBref->setEnabled(true);
    // Controls whose Options bit is clear are hidden, not disabled. The window list is the
    // exception: it stays visible and is only greyed out.
    const auto offer = [this](QWidget* w, Option bit) { w->setVisible((Options & bit) != 0); };
    for (QWidget* w :
         std::initializer_list<QWidget*>{LaStepping, ButStepUp, ButStepDown, laStepTitle_})
        offer(w, Stepping3D);
    offer(CBnextcurve, NewCurve);
    offer(CBconti, Continuous);
    offer(CBref, Reference);
    offer(SEsbefore, SamplesBefore);
    offer(laBefore_, SamplesBefore);
    offer(CBips2ch, TwoChannels);
    offer(CB2isPhase, SecondCurve);
    offer(CB2isGD, SecondCurve);
    offer(CBasync, ExternalImpulse);
    offer(CBmlsAuto, MlsAuto);
    CBfftwin->setEnabled((Options & WindowList) != 0);
    laWindow_->setEnabled((Options & WindowList) != 0);
    CBmlsAuto->setEnabled(dasyncIps);
    refresh();
    adjustSize();
}

void TFFT2ddia::refresh() {
    LaStepping->setText(QString::fromStdString(formatReal("%1.3f", dfft3Dstepping_ms)));
    // The bin width is the sample rate divided by the length; for example, 48000 / 1024 = 46.875,
    // shown as "46.88 Hz".
    const double resolution = samplesFFT > 0 ? static_cast<double>(dsamplef) / samplesFFT : 0;
    LaResolution->setText(
        (lang_ == 68 ? QStringLiteral("Aufl\u00f6sung: ") : QStringLiteral("Resolution: ")) +
        QString::fromStdString(formatReal("%1.2f", resolution)) + QStringLiteral(" Hz"));
}

void TFFT2ddia::lengthTyped(const QString& text) {
    // Only the lengths of the list: a half-typed or odd number leaves the length as it was.
    const auto n = parseInteger(trimBlanks(text.toStdString()));
    // While the user types "1024", the partial texts "1", "10" and "102" fail the check, and only
    // the last one sets the length.
    if (n && isFFTLength(*n)) samplesFFT = static_cast<int32_t>(*n);
    refresh();
}

void TFFT2ddia::step(int direction) {
    const double one = 1000.0 / dsamplef;
    // Moves by one sample period and never goes below it. At 48000 Hz one step is 0.0208 ms, so
    // stepping down from 0.02 ms stays at 0.0208 ms.
    dfft3Dstepping_ms = std::max(one, dfft3Dstepping_ms + direction * one);
    refresh();
}

// Touches only a box whose state differs, so the other box's toggled rule runs only on a real
// change.
void TFFT2ddia::setChecked(QCheckBox* box, bool on) {
    if (box->isChecked() != on) box->setChecked(on);
}

void TFFT2ddia::referenceChanged(bool on) {
    drefmess = on;
    if (on) {
        dips2Ch = false;
        setChecked(CBips2ch, false);
    }
    // Called on every change, so the two-channel box stays disabled whether the reference was just
    // turned on or off.
    CBips2ch->setEnabled(false);
}

void TFFT2ddia::twoChannelsChanged(bool on) {
    // While the reference is set, a tick here leaves dips2Ch false. A real two-channel choice
    // clears both second-curve boxes.
    dips2Ch = on && !drefmess;
    if (dips2Ch) {
        setChecked(CB2isPhase, false);
        setChecked(CB2isGD, false);
    }
}

// For example, ticking phase while group delay is on clears the two-channel box, then clears group
// delay, whose rule leaves the two-channel box off. The result is phase only.
void TFFT2ddia::phaseChanged(bool on) {
    d2isPhase = on;
    if (on) {
        setChecked(CBips2ch, false);
        setChecked(CB2isGD, false);
    }
    // Once neither second curve is chosen and the reference is off, the two-channel box is ticked
    // again, and its rule sets dips2Ch.
    setChecked(CBips2ch, !d2isPhase && !d2isGD && !drefmess);
}

void TFFT2ddia::groupDelayChanged(bool on) {
    d2isGD = on;
    if (on) {
        setChecked(CBips2ch, false);
        setChecked(CB2isPhase, false);
    }
    // Unlike the phase rule, this tick does not test the reference; with drefmess set,
    // twoChannelsChanged still keeps dips2Ch false.
    setChecked(CBips2ch, !d2isPhase && !d2isGD);
}

} // namespace tonalyx
