/*
 * Lays out the sweep settings dialog and moves values between its widgets and the working copies
 * wd and tsp. showValues writes wd and tsp into the fields and relabels them. readFields parses
 * every typed field back, clamping each to its limits and keeping the old value for text that is
 * not a number. The arrow handlers, the sync box and the steps and settle fields first call
 * readFields, then change wd, then call showValues, so typed but unconfirmed edits survive a
 * click. accept reads the fields and takes the check boxes and radio buttons into wd before
 * closing.
 */
#include "display/modes/sweep/sweep_dialog.h"

#include "display/modes/sweep/track_filter_dialog.h"
#include "platform/numbers.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

QString num(double v, int decimals) {
    return QString::fromStdString(formatFixed(v, decimals));
}

// A typed number: blanks trimmed, "," read as ".". Nothing when the text is not a number.
std::optional<double> typed(const QLineEdit* e) {
    std::string t = e->text().trimmed().toStdString();
    std::replace(t.begin(), t.end(), ',', '.');
    auto v = parseReal(t);
    // NaN and infinity count as not a number, so a field holding them keeps its old value.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

} // namespace

Twobbeldlg::Twobbeldlg(QWidget* parent) : QDialog(parent) {
    setModal(true);
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Adds one label-and-edit row at `row` and advances it. When `step` is given, the row gets
    // down and up arrows that call it on this dialog with -1 and +1.
    auto field = [&](QLabel*& label, QLineEdit*& edit, void (Twobbeldlg::*step)(int)) {
        label = new QLabel(this);
        edit = new QLineEdit(this);
        edit->setMaximumWidth(110);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        if (step) {
            auto* box = new QHBoxLayout;
            auto* down = new QToolButton(this);
            auto* up = new QToolButton(this);
            down->setArrowType(Qt::DownArrow);
            up->setArrowType(Qt::UpArrow);
            connect(down, &QToolButton::clicked, this, [this, step] { (this->*step)(-1); });
            connect(up, &QToolButton::clicked, this, [this, step] { (this->*step)(1); });
            box->addWidget(down);
            box->addWidget(up);
            grid->addLayout(box, row, 2);
        }
        ++row;
    };
    field(LbFrom, EdFrom, &Twobbeldlg::stepFrom);
    field(LbTo, EdTo, &Twobbeldlg::stepTo);
    RbLin = new QRadioButton(this);
    RbLog = new QRadioButton(this);
    grid->addWidget(RbLin, row, 0);
    // Linear and logarithmic share one row; only the second addWidget advances row.
    grid->addWidget(RbLog, row++, 1);
    field(LbSteps, EdSteps, &Twobbeldlg::stepSteps);
    field(LbLevel, EdLevel, &Twobbeldlg::stepLevel);
    field(LbSettle, EdSettle, &Twobbeldlg::stepSettle);
    LbTotal = new QLabel(this);
    grid->addWidget(LbTotal, row++, 1);

    RGMessung = new QGroupBox(this);
    auto* ml = new QVBoxLayout(RGMessung);
    // Parented to the group box, so the three are exclusive among themselves and not with the
    // linear/logarithmic pair, which are children of the dialog.
    for (QRadioButton** b : {&RbRight, &RbLeft, &RbStereo}) {
        *b = new QRadioButton(RGMessung);
        ml->addWidget(*b);
    }
    CBPhase = new QCheckBox(RGMessung);
    ml->addWidget(CBPhase);
    auto* right = new QGridLayout;
    int r2 = 0;
    right->addWidget(RGMessung, r2++, 0, 1, 3);
    LbPhase = new QLabel(this);
    EdPmin = new QLineEdit(this);
    EdPmax = new QLineEdit(this);
    right->addWidget(LbPhase, r2, 0);
    right->addWidget(EdPmin, r2, 1);
    right->addWidget(EdPmax, r2++, 2);
    for (QCheckBox** c : {&CBConti, &CBSync, &CBWait1k, &CBNewCurve}) {
        *c = new QCheckBox(this);
        right->addWidget(*c, r2++, 0, 1, 3);
    }
    LbThreshold = new QLabel(this);
    EdThreshold = new QLineEdit(this);
    right->addWidget(LbThreshold, r2, 0);
    right->addWidget(EdThreshold, r2++, 1);
    LbPause = new QLabel(this);
    EdPause = new QLineEdit(this);
    right->addWidget(LbPause, r2, 0);
    right->addWidget(EdPause, r2++, 1);
    CBTrack = new QCheckBox(this);
    BtTrack = new QPushButton(this);
    right->addWidget(CBTrack, r2, 0);
    right->addWidget(BtTrack, r2++, 1, 1, 2);
    GBImpedance = new QGroupBox(this);
    auto* gl = new QGridLayout(GBImpedance);
    LbRs = new QLabel(GBImpedance);
    EdRs = new QLineEdit(GBImpedance);
    CBZAuto = new QCheckBox(GBImpedance);
    CBZLog = new QCheckBox(GBImpedance);
    gl->addWidget(LbRs, 0, 0);
    gl->addWidget(EdRs, 0, 1);
    EdDiameter = new QLineEdit(GBImpedance);
    EdAddedMass = new QLineEdit(GBImpedance);
    EdTestVolume = new QLineEdit(GBImpedance);
    RbAddedMass = new QRadioButton("added mass (g)", GBImpedance);
    RbTestBox = new QRadioButton("test box (l)", GBImpedance);
    CBGivenRdc = new QCheckBox("given Rdc (Ohm)", GBImpedance);
    EdGivenRdc = new QLineEdit(GBImpedance);
    gl->addWidget(new QLabel("diameter (mm)", GBImpedance), 1, 0);
    gl->addWidget(EdDiameter, 1, 1);
    gl->addWidget(RbAddedMass, 2, 0);
    gl->addWidget(EdAddedMass, 2, 1);
    gl->addWidget(RbTestBox, 3, 0);
    gl->addWidget(EdTestVolume, 3, 1);
    gl->addWidget(CBGivenRdc, 4, 0);
    gl->addWidget(EdGivenRdc, 4, 1);
    gl->addWidget(CBZAuto, 5, 0, 1, 2);
    gl->addWidget(CBZLog, 6, 0, 1, 2);
    right->addWidget(GBImpedance, r2++, 0, 1, 3);
    // The right-hand column sits in grid column 3 beside every row of the left one, row + 1 rows
    // tall.
    grid->addLayout(right, 0, 3, row + 1, 1);

    BtDistortion = new QPushButton(this);
    BtFFT = new QPushButton(this);
    BtDefault = new QPushButton(this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->addButton(BtDefault, QDialogButtonBox::ResetRole);
    buttons->addButton(BtDistortion, QDialogButtonBox::ActionRole);
    buttons->addButton(BtFFT, QDialogButtonBox::ActionRole);
    // The button row goes below both columns, across all four grid columns.
    grid->addWidget(buttons, row + 1, 0, 1, 4);
    connect(buttons, &QDialogButtonBox::accepted, this, &Twobbeldlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &Twobbeldlg::reject);
    connect(BtDefault, &QPushButton::clicked, this, &Twobbeldlg::setDefaults);
    // When onTrackFilter is set, it replaces the built-in editor. Otherwise the block
    // wd.TrackFilterBlock points to is edited in a TrackFilterDialog and overwritten only on OK.
    connect(BtTrack, &QPushButton::clicked, this, [this] {
        if (onTrackFilter) {
            onTrackFilter();
            return;
        }
        TrackFilterDialog t(this);
        t.setLang(lang_);
        t.setFilter(*wd.TrackFilterBlock);
        if (t.exec() == QDialog::Accepted) *wd.TrackFilterBlock = *t.block;
    });
    connect(BtDistortion, &QPushButton::clicked, this, [this] {
        if (onDistortion) onDistortion();
    });
    connect(BtFFT, &QPushButton::clicked, this, [this] {
        if (onFFT) onFFT();
    });
    // A stereo measurement has no reference channel, hence no phase.
    connect(RbStereo, &QRadioButton::toggled, this, [this](bool on) {
        if (on) CBPhase->setChecked(false);
        updateEnabling();
    });
    // The settle field is read under the old mode before wobSync changes, because the same edit
    // holds milliseconds in sync mode and seconds otherwise. showValues then refills the field and
    // its label for the new mode.
    connect(CBSync, &QCheckBox::toggled, this, [this] {
        readFields();
        wd.wobSync = CBSync->isChecked();
        showValues();
    });
    for (QRadioButton* b : {RbRight, RbLeft})
        connect(b, &QRadioButton::toggled, this, [this] { updateEnabling(); });
    // Steps and settling time feed the total in LbTotal, so leaving either field recomputes it.
    for (QLineEdit* e : {EdSteps, EdSettle})
        connect(e, &QLineEdit::editingFinished, this, [this] {
            readFields();
            showValues();
        });
    // English until the caller sets a language.
    setLang(69);
}

void Twobbeldlg::setLang(int la) {
    // Any code but 68 is taken as English.
    lang_ = la == 68 ? 68 : 69;
    const bool de = lang_ == 68;
    setWindowTitle("Wobbel-Einstellung");
    LbFrom->setText(de ? "Startfrequenz (Hz)" : "Start frequency (Hz)");
    LbTo->setText(de ? "Endfrequenz (Hz)" : "End frequency (Hz)");
    RbLin->setText("linear");
    RbLog->setText("logarithmisch");
    LbSteps->setText(de ? "Schritte" : "Steps");
    LbLevel->setText(de ? "Digitaler Pegel (dBFS)" : "Digital level (dBFS)");
    // The settle label follows wd.wobSync, which is why showValues calls setLang again after wd
    // changes.
    LbSettle->setText(wd.wobSync ? (de ? "Einschwingzeit (ms)" : "Settling time (ms)")
                                 : (de ? "Messzeit gesamt (s)" : "Total measuring time (s)"));
    RGMessung->setTitle("Messung");
    RbRight->setText("Mono, right Ch. Ref.");
    RbLeft->setText("Mono, left Ch. Ref.");
    RbStereo->setText("Stereo, no Ch. Ref.");
    CBPhase->setText(de ? "Phase" : "phase");
    LbPhase->setText(de ? "Phase min/max (°)" : "Phase min/max (°)");
    CBConti->setText("continuous");
    CBSync->setText("sync");
    CBWait1k->setText("wait 1kHz");
    CBNewCurve->setText("new curve / meas.");
    LbThreshold->setText(de ? "Schwellpegel (dB)" : "Threshold level (dB)");
    LbPause->setText(de ? "Pause (s)" : "Pause (s)");
    CBTrack->setText("Tracking Filter");
    BtTrack->setText("config tracking filter");
    GBImpedance->setTitle("Impedance / TSP");
    LbRs->setText("Rs (Ohm)");
    CBZAuto->setText(de ? "|Z| automatisch" : "auto |Z| range");
    CBZLog->setText(de ? "|Z| logarithmisch" : "log |Z| axis");
    BtDistortion->setText("Distortion Parameters");
    BtFFT->setText("FFT Parameters");
    BtDefault->setText("default");
}

void Twobbeldlg::showEvent(QShowEvent* e) {
    // Until the program hands over its FFT dialog the button says why it does nothing.
    BtFFT->setEnabled(static_cast<bool>(onFFT));
    BtFFT->setToolTip(onFFT ? QString()
                      : lang_ == 68
                          ? QStringLiteral("Die FFT-Einstellungen des Programms gelten auch hier; "
                                           "ihr Dialog ist von hier aus noch nicht erreichbar.")
                          : QStringLiteral("The sweep uses the program's FFT settings; their "
                                           "dialog cannot be opened from here yet."));
    QDialog::showEvent(e);
}

void Twobbeldlg::setDlgData(const Twobdat& w) {
    // Only wd is replaced. tsp must already be set by then, because this showValues is what fills
    // the impedance group from it.
    wd = w;
    showValues();
}

void Twobbeldlg::showValues() {
    EdFrom->setText(num(wd.wobfrom, 1));
    EdTo->setText(num(wd.wobto, 1));
    (wd.woblin ? RbLin : RbLog)->setChecked(true);
    EdSteps->setText(QString::number(wd.wobSyncSteps));
    EdLevel->setText(num(wd.pegdigL, 1));
    EdSettle->setText(wd.wobSync ? QString::number(wd.startmess_ms) : num(wd.totalasyncmess_s, 0));
    // Example: sync mode with 100 steps of 200 ms shows "20.0s". Without sync, the typed total
    // time is shown as it is.
    const double total =
        wd.wobSync ? wd.wobSyncSteps * wd.startmess_ms / 1000.0 : wd.totalasyncmess_s;
    LbTotal->setText(QString::fromStdString(formatReal("%1.1f", total)) + "s");
    (wd.RefMess == mRefRight  ? RbRight
     : wd.RefMess == mRefLeft ? RbLeft
                              : RbStereo)
        ->setChecked(true);
    // With stereo selected, phase shows unchecked even when wd.wobphase is set.
    CBPhase->setChecked(wd.wobphase && wd.RefMess != mRefStereo);
    EdPmin->setText(num(wd.pmin, 0));
    EdPmax->setText(num(wd.pmax, 0));
    CBConti->setChecked(wd.wobconti);
    // Without the block, the toggled handler would run readFields while the fields below still
    // show the previous values, writing those stale values back into wd.
    CBSync->blockSignals(true);
    CBSync->setChecked(wd.wobSync);
    CBSync->blockSignals(false);
    CBWait1k->setChecked(wd.waitOn1kHz);
    CBNewCurve->setChecked(wd.nextCurve);
    EdThreshold->setText(num(wd.thresholdLevel_dB, 1));
    EdPause->setText(QString::number(wd.pause_s));
    CBTrack->setChecked(wd.TrackFilter);
    EdRs->setText(num(wd.Rs, 2));
    CBZAuto->setChecked(wd.ZAutoRange);
    CBZLog->setChecked(wd.ZLogAxis);
    EdDiameter->setText(num(tsp.durch_mm, 1));
    EdAddedMass->setText(num(tsp.Mms_g, 2));
    EdTestVolume->setText(num(tsp.Vb_dm, 2));
    (tsp.VasoverVb ? RbTestBox : RbAddedMass)->setChecked(true);
    CBGivenRdc->setChecked(tsp.bVorgabeRdc);
    EdGivenRdc->setText(num(tsp.fVorgabeRdc, 2));
    // Relabels the settle field for the mode just shown.
    setLang(lang_);
    updateEnabling();
}

void Twobbeldlg::updateEnabling() {
    // Phase needs a reference channel and the own generator.
    const bool phase = CBSync->isChecked() && !RbStereo->isChecked();
    // The state is read from the widgets rather than wd, so the enabling follows clicks that are
    // not yet taken over.
    CBPhase->setEnabled(phase);
    EdPmin->setEnabled(phase);
    EdPmax->setEnabled(phase);
}

void Twobbeldlg::readFields() {
    // Start and end are read in this order: start is bounded by the old end, and end by the new
    // start. Example: old end 1000, typed start 500 and end 200 give start 500 and end 500.
    if (auto v = typed(EdFrom)) wd.wobfrom = std::clamp(*v, 0.1, std::max(0.1, wd.wobto));
    if (auto v = typed(EdTo)) wd.wobto = std::clamp(*v, wd.wobfrom, 192000.0);
    if (auto v = typed(EdSteps))
        wd.wobSyncSteps = std::clamp(static_cast<int32_t>(std::clamp(*v, 5.0, 1000.0)), 5, 1000);
    // One level is written to both channels.
    if (auto v = typed(EdLevel)) wd.pegdigL = wd.pegdigR = std::clamp(*v, -100.0, 0.0);
    if (auto v = typed(EdSettle)) {
        // The same field holds integer milliseconds in sync mode and seconds otherwise.
        if (wd.wobSync)
            wd.startmess_ms = toInt32(std::clamp(*v, 0.0, 100000.0));
        else
            wd.totalasyncmess_s = std::clamp(*v, 0.0, 100000.0);
    }
    // A phase limit beyond ±360, or not below or above the other limit, is ignored and the old one
    // kept. pmin is checked against the old pmax, and pmax against the new pmin.
    if (auto v = typed(EdPmin); v && *v >= -360 && *v < wd.pmax) wd.pmin = *v;
    if (auto v = typed(EdPmax); v && *v <= 360 && *v > wd.pmin) wd.pmax = *v;
    if (auto v = typed(EdThreshold)) wd.thresholdLevel_dB = std::clamp(*v, -150.0, 20.0);
    if (auto v = typed(EdPause)) wd.pause_s = toInt32(std::clamp(*v, 0.0, 1000.0));
    // The series resistor must be positive; zero or negative text keeps the old value.
    if (auto v = typed(EdRs); v && *v > 0) wd.Rs = std::min(*v, 1e6);
    // The loudspeaker inputs must not be negative and are capped at large bounds.
    if (auto v = typed(EdDiameter); v && *v >= 0) tsp.durch_mm = std::min(*v, 1e5);
    if (auto v = typed(EdAddedMass); v && *v >= 0) tsp.Mms_g = std::min(*v, 1e6);
    if (auto v = typed(EdTestVolume); v && *v >= 0) tsp.Vb_dm = std::min(*v, 1e6);
    // The impedance group's radio button and check box are taken here, whereas the other check
    // boxes are taken only by accept.
    tsp.VasoverVb = RbTestBox->isChecked();
    tsp.bVorgabeRdc = CBGivenRdc->isChecked();
    if (auto v = typed(EdGivenRdc); v && *v >= 0) tsp.fVorgabeRdc = std::min(*v, 1e6);
    // Runs on tsp after all its inputs are taken, on every readFields call.
    SdFromDiameter(tsp);
}

void Twobbeldlg::stepFrom(int dir) {
    readFields();
    if (dir < 0)
        wd.wobfrom = std::max(0.1, wd.wobfrom - 10);
    else
        wd.wobfrom = std::min(wd.wobto, wd.wobfrom + 10);
    // Arrows keep the start on whole tens (a start below 10 Hz stays as it is).
    if (wd.wobfrom >= 10) wd.wobfrom = std::floor(wd.wobfrom / 10) * 10;
    showValues();
}

void Twobbeldlg::stepTo(int dir) {
    readFields();
    // Steps of 100 Hz. The end never drops below the start, and never rises past the 192000
    // ceiling that readFields keeps.
    if (dir < 0 && wd.wobto >= 100.1) wd.wobto = std::max(wd.wobfrom, wd.wobto - 100);
    if (dir > 0 && wd.wobto < 191900) wd.wobto += 100;
    showValues();
}

void Twobbeldlg::stepSteps(int dir) {
    readFields();
    // One step per click, within the same 5 to 1000 as typed input.
    wd.wobSyncSteps = std::clamp(wd.wobSyncSteps + dir, 5, 1000);
    showValues();
}

void Twobbeldlg::stepLevel(int dir) {
    readFields();
    // Rounds to 0.1 dB after the step. Example: -12.34 with arrow up gives -12.24, times 10 is
    // -122.4, rounded to -122, so the result is -12.2.
    wd.pegdigL = wd.pegdigR =
        std::clamp(std::nearbyint((wd.pegdigL + 0.1 * dir) * 10) / 10, -100.0, 0.0);
    showValues();
}

void Twobbeldlg::stepSettle(int dir) {
    readFields();
    // One unit per click: a millisecond in sync mode, a second of total time otherwise.
    if (wd.wobSync)
        wd.startmess_ms = std::clamp(wd.startmess_ms + dir, 0, 100000);
    else
        wd.totalasyncmess_s = std::clamp(wd.totalasyncmess_s + dir, 0.0, 100000.0);
    showValues();
}

void Twobbeldlg::stepPmin(int dir) {
    readFields();
    // pmin stays at or above -180, at or below 0, and at least 1° below pmax.
    wd.pmin = std::clamp(wd.pmin + dir, -180.0, std::min(0.0, wd.pmax - 1));
    showValues();
}

void Twobbeldlg::stepPmax(int dir) {
    readFields();
    // pmax stays at or below 180, at or above 0, and at least 1° above pmin.
    wd.pmax = std::clamp(wd.pmax + dir, std::max(0.0, wd.pmin + 1), 180.0);
    showValues();
}

void Twobbeldlg::setDefaults() {
    // Resets wd only; the loudspeaker inputs in tsp keep their values.
    wd.setDialogDefaults();
    showValues();
}

void Twobbeldlg::accept() {
    // The fields are read first, so the typed values are in wd before the buttons are taken.
    readFields();
    wd.woblin = RbLin->isChecked();
    wd.RefMess = RbRight->isChecked() ? mRefRight : RbLeft->isChecked() ? mRefLeft : mRefStereo;
    // Stereo has no reference channel, so phase is stored off whatever the box shows.
    wd.wobphase = CBPhase->isChecked() && wd.RefMess != mRefStereo;
    wd.wobconti = CBConti->isChecked();
    wd.wobSync = CBSync->isChecked();
    wd.waitOn1kHz = CBWait1k->isChecked();
    wd.nextCurve = CBNewCurve->isChecked();
    wd.TrackFilter = CBTrack->isChecked();
    wd.ZAutoRange = CBZAuto->isChecked();
    wd.ZLogAxis = CBZLog->isChecked();
    QDialog::accept();
}

bool editSweepSettings(Twobdat& w, QWidget* parent) {
    // Cancel returns false and leaves w as it was.
    Twobbeldlg dlg(parent);
    dlg.setDlgData(w);
    if (dlg.exec() != QDialog::Accepted) return false;
    w = dlg.wd;
    return true;
}

} // namespace tonalyx
