/*
 * Two dialogs for sound input settings. TEichDlg builds a CalibrationSession from start_ at each
 * showing and starts the input through input_. It shows each data block's level, keeps the block
 * for calibrator readings and passes edited microphone and pre-amplifier values to the session. On
 * OK it lets the session judge the voltage entry before closing. closing_ records that input_ has
 * been stopped, so hide, accept, reject and destruction skip stopping it when another path already
 * did. TDCOffset edits a private copy of a Twfs record with two sliders, and runDcOffsetDialog
 * reopens it after each Apply.
 */
#include "display/dialogs/calibration_dialogs.h"

#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "platform/numbers.h"
#include "soundservice/varnel_api.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace tonalyx {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}
QString fixed2(double v) {
    return q(formatFixed(v, 2));
}

void setRed(QLabel* l, bool red) {
    l->setStyleSheet(red ? QStringLiteral("color: red") : QStringLiteral("color: black"));
}

} // namespace

// ---- TEichDlg

TEichDlg::TEichDlg(CalibrationInput& input, std::shared_ptr<IniDocument> settings, QWidget* parent)
    : QDialog(parent), input_(input), settings_(std::move(settings)) {
    auto* top = new QVBoxLayout(this);

    GBvoltage = new QGroupBox(this);
    auto* vg = new QGridLayout(GBvoltage);
    Label1 = new QLabel(GBvoltage);
    Label1->setWordWrap(true);
    vg->addWidget(Label1, 0, 0, 1, 4);
    CBEichmV = new QComboBox(GBvoltage);
    CBEichmV->setEditable(true);
    CBEichmV->setInsertPolicy(QComboBox::NoInsert);
    CBEichmV->setToolTip(QStringLiteral("right click for options"));
    CBEichmV->setMinimumWidth(200);
    // The combo box's right click shows a menu whose single action deletes the selected voltage
    // entry.
    CBEichmV->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("delete entry"), this, [this] { deleteEntry(); });
    connect(CBEichmV, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->popup(CBEichmV->mapToGlobal(p)); });
    vg->addWidget(CBEichmV, 1, 0, 1, 2);
    Panel1 = new QLabel(GBvoltage);
    vg->addWidget(Panel1, 1, 2);
    LaOverLR = new QLabel(QStringLiteral("under"), GBvoltage);
    LaOverLR->setMinimumWidth(130);
    vg->addWidget(LaOverLR, 2, 0, 1, 2);
    Label3 = new QLabel(QStringLiteral("o"), GBvoltage);
    vg->addWidget(Label3, 2, 2);
    top->addWidget(GBvoltage);

    auto* sides = new QHBoxLayout;
    // Each microphone group pairs an mV/Pa field with a dB field; editing either one rewrites the
    // other through micEdited or micDbEdited. Side 0 is left and side 1 is right.
    auto micGroup = [&](const char* caption, QLineEdit*& mv, QLineEdit*& db, int side) {
        auto* g = new QGroupBox(QString::fromUtf8(caption), this);
        auto* l = new QGridLayout(g);
        mv = new QLineEdit(g);
        db = new QLineEdit(g);
        l->addWidget(mv, 0, 0);
        l->addWidget(new QLabel(QStringLiteral("mV/Pa"), g), 0, 1);
        l->addWidget(db, 1, 0);
        l->addWidget(new QLabel(QStringLiteral("dB re 1 V/Pa"), g), 1, 1);
        connect(mv, &QLineEdit::textEdited, this,
                [this, side](const QString& t) { micEdited(side, t); });
        connect(db, &QLineEdit::textEdited, this,
                [this, side](const QString& t) { micDbEdited(side, t); });
        return g;
    };
    auto preGroup = [&](const char* caption, QLineEdit*& ed, int side) {
        auto* g = new QGroupBox(QString::fromUtf8(caption), this);
        auto* l = new QHBoxLayout(g);
        ed = new QLineEdit(g);
        l->addWidget(ed);
        l->addWidget(new QLabel(QStringLiteral("dB"), g));
        connect(ed, &QLineEdit::textEdited, this, [this, side](const QString& t) {
            // Pre-amplifier gain goes to the session on every edit that parses as a number;
            // unparsable text is ignored and stays in the field.
            if (!session_) return;
            if (auto v = parseReal(t.toStdString())) session_->setPreAmp(side, *v);
        });
        return g;
    };
    auto* left = new QVBoxLayout;
    left->addWidget(micGroup("microphone sensitivity left", edMcsensmvppaL, edMcsensdbL, 0));
    left->addWidget(preGroup("pre amplifier gain left", EdpreampL, 0));
    auto* right = new QVBoxLayout;
    right->addWidget(micGroup("microphone sensitivity right", edMcsensmvppaR, edMcsensdbR, 1));
    right->addWidget(preGroup("pre amplifier gain right", EdpreampR, 1));
    sides->addLayout(left);
    sides->addLayout(right);
    top->addLayout(sides);

    auto* cal =
        new QGroupBox(QStringLiteral("acoustic calibrator (1 kHz) on the microphone"), this);
    auto* cl = new QHBoxLayout(cal);
    CBcalibrator = new QComboBox(cal);
    // Each item's data holds its level in dB SPL, which fromCalibrator reads back.
    CBcalibrator->addItem(QStringLiteral("94 dB SPL"), 94.0);
    CBcalibrator->addItem(QStringLiteral("114 dB SPL"), 114.0);
    BtCalibratorL = new QPushButton(QStringLiteral("set left sensitivity"), cal);
    BtCalibratorR = new QPushButton(QStringLiteral("set right sensitivity"), cal);
    connect(BtCalibratorL, &QPushButton::clicked, this, [this] { fromCalibrator(0); });
    connect(BtCalibratorR, &QPushButton::clicked, this, [this] { fromCalibrator(1); });
    cl->addWidget(CBcalibrator);
    cl->addWidget(BtCalibratorL);
    cl->addWidget(BtCalibratorR);
    top->addWidget(cal);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("&Help"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TEichDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TEichDlg::reject);
    top->addWidget(buttons);
    // English texts first; setLang only knows 'E' and 'D' and ignores other codes.
    setLang('E');
}

TEichDlg::~TEichDlg() {
    // Stops the input unless hide, accept or reject already did.
    if (!closing_) input_.stop();
}

void TEichDlg::setValues(const CalibrationValues& v) {
    start_ = v;
    // Dropping the session makes the next showing start a fresh one from these values; until then,
    // values() returns them unchanged.
    session_.reset();
}

CalibrationValues TEichDlg::values() const {
    return session_ ? session_->values() : start_;
}

CalibrationSession::State TEichDlg::state() const {
    return session_ ? session_->state() : CalibrationSession::State::Closed;
}

void TEichDlg::setLang(char la) {
    if (la == 'E') {
        setWindowTitle(QStringLiteral("Calibration"));
        GBvoltage->setTitle(QStringLiteral("sound card input voltage calibration"));
        Label1->setText(QStringLiteral(
            "Apply a sine wave to the line in (real) and increase it slowly till OVER is "
            "displayed, "
            "then enter voltage value in mV. You are able to add a text behind the voltage value"));
        Panel1->setText(QStringLiteral(" mV rms"));
    } else if (la == 'D') {
        setWindowTitle(QStringLiteral("Kalibrierung"));
        GBvoltage->setTitle(QStringLiteral("Eingangs-Kalibrierung"));
        Label1->setText(QString::fromUtf8(
            "Sinussignal >100mV an line in (real)und langsam erh\u00f6hen bis gerade OVER "
            "erscheint, dann gemessene Spannung [mV] eintragen. Hinter dem Spg.wert kann ein Text "
            "eingetragen werden"));
        Panel1->setText(QStringLiteral(" mV eff"));
    }
}

void TEichDlg::fillFields() {
    filling_ = true;
    CBEichmV->clear();
    // The combo box is refilled from the session's entries and its edit text is set separately, so
    // the typed voltage need not match any entry.
    for (const auto& e : session_->entries().items())
        CBEichmV->addItem(q(e));
    CBEichmV->setEditText(q(session_->voltageField()));
    const CalibrationValues& v = session_->values();
    edMcsensmvppaL->setText(fixed2(v.MicSens_mVpPaL));
    edMcsensmvppaR->setText(fixed2(v.MicSens_mVpPaR));
    // The dB fields are derived from the mV/Pa values rather than stored.
    edMcsensdbL->setText(q(micSensitivityDbText(v.MicSens_mVpPaL)));
    edMcsensdbR->setText(q(micSensitivityDbText(v.MicSens_mVpPaR)));
    EdpreampL->setText(fixed2(v.PreAmp_dBL));
    EdpreampR->setText(fixed2(v.PreAmp_dBR));
    filling_ = false;
}

void TEichDlg::startInput() {
    const int32_t r = input_.start();
    // Warns when (r & 1) is zero or (r & 8) is set. closing_ is cleared either way, so onData
    // still takes blocks after a warning.
    if (!(r & 1) || (r & 8)) notifier().warning(sampleFailedText(r), "Calibration");
    closing_ = false;
}

void TEichDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A new session is made for each showing and activated on the settings before fillFields reads
    // its entries and values.
    session_ = std::make_unique<CalibrationSession>(start_);
    session_->activate(*settings_);
    fillFields();
    LaOverLR->setText(QStringLiteral("under"));
    setRed(LaOverLR, false);
    startInput();
    CBEichmV->setFocus();
}

void TEichDlg::hideEvent(QHideEvent* e) {
    // accept and reject also end here through done(); they have already stopped the input and set
    // closing_.
    if (!closing_) input_.stop();
    closing_ = true;
    if (session_) session_->close();
    QDialog::hideEvent(e);
}

void TEichDlg::onInputError(uint32_t status) {
    if (closing_) return;
    // Only the input-error status bit turns the label red; any other status clears the red but
    // keeps the text.
    if (status & sdapi::kStatusInError) {
        LaOverLR->setText(QStringLiteral("sample error"));
        setRed(LaOverLR, true);
    } else {
        setRed(LaOverLR, false);
    }
}

void TEichDlg::onData(std::span<const double> interleaved, uint32_t status) {
    if (closing_ || !session_) return;
    const LevelDisplay d = levelDisplay(calibrationLevelPercent(interleaved), status);
    LaOverLR->setText(q(d.text));
    setRed(LaOverLR, d.red);
    // A span owns nothing, so the samples are copied for fromCalibrator to use after this call.
    lastBlock_.assign(interleaved.begin(), interleaved.end());
    // The label alternates between '+' and 'o' on each block, showing that data keeps arriving.
    mark_ = !mark_;
    Label3->setText(mark_ ? QStringLiteral("+") : QStringLiteral("o"));
    session_->dataShown();
}

void TEichDlg::accept() {
    if (!session_) return;
    closing_ = true;
    // The input stops before the session judges the entry; on a refusal, startInput below restarts
    // it and the dialog stays open.
    input_.stop();
    switch (session_->ok(CBEichmV->currentText().toStdString(), *settings_)) {
    case CalibrationSession::Outcome::Accepted:
        session_->close();
        done(QDialog::Accepted);
        return;
    case CalibrationSession::Outcome::NotStarted:
        notifier().warning("Calibration process not started", "Calibration");
        break;
    case CalibrationSession::Outcome::InvalidVoltage:
        notifier().warning("Not a valid voltage value", "Calibration");
        break;
    }
    startInput(); // the level display goes on
}

void TEichDlg::reject() {
    // Accepted on purpose: the owner takes the edited microphone and pre-amplifier values and
    // marks the current input level as calibrated; the voltage stays as it was.
    closing_ = true;
    input_.stop();
    if (session_) session_->cancel();
    done(QDialog::Accepted);
}

void TEichDlg::micEdited(int side, const QString& text) {
    if (filling_ || !session_) return;
    // Text that readSensitivity rejects changes nothing, neither the session nor the dB field.
    const auto v = readSensitivity(text.toStdString());
    if (!v) return;
    session_->setMicSensitivity(side, *v);
    (side == 1 ? edMcsensdbR : edMcsensdbL)->setText(q(micSensitivityDbText(*v)));
}

void TEichDlg::micDbEdited(int side, const QString& text) {
    if (filling_ || !session_) return;
    const auto d = parseReal(text.toStdString());
    if (!d) return;
    const double mv = micSensitivityOfDb(*d);
    QLineEdit* mvField = side == 1 ? edMcsensmvppaR : edMcsensmvppaL;
    // A dB value whose mV equivalent is not a positive finite number clears the mV field and
    // leaves the session as it was.
    if (!std::isfinite(mv) || !(mv > 0)) {
        mvField->clear();
        return;
    }
    mvField->setText(fixed2(mv));
    session_->setMicSensitivity(side, mv);
}

void TEichDlg::fromCalibrator(int side) {
    // Needs a session and at least one received block; only onData fills lastBlock_.
    if (!session_ || lastBlock_.empty()) {
        notifier().warning("Calibration process not started", "Calibration");
        return;
    }
    const CalibrationValues& v = session_->values();
    const double reading = channelLevelDbfs(lastBlock_, side);
    // A channel level at or below kNoValueDb counts as no tone. Otherwise the sensitivity comes
    // from that reading, the chosen calibrator level (94 or 114 dB SPL), the calibrated input
    // voltage and that side's pre-amplifier gain.
    const auto sens =
        reading <= kNoValueDb
            ? std::nullopt
            : sensitivityFromCalibrator(reading, CBcalibrator->currentData().toDouble(),
                                        v.InCalVal_mV, side == 1 ? v.PreAmp_dBR : v.PreAmp_dBL);
    if (!sens) {
        notifier().warning("No calibrator tone at the input", "Calibration");
        return;
    }
    session_->setMicSensitivity(side, *sens);
    // Full precision in the record; the fields show it rounded.
    (side == 1 ? edMcsensmvppaR : edMcsensmvppaL)->setText(fixed2(*sens));
    (side == 1 ? edMcsensdbR : edMcsensdbL)->setText(q(micSensitivityDbText(*sens)));
}

void TEichDlg::deleteEntry() {
    if (!session_) return;
    const int index = CBEichmV->currentIndex();
    if (index < 0) return;
    // The session returns the index to select next, if any. The combo item is removed too, so both
    // lists keep the same order.
    const auto next = session_->entries().remove(static_cast<size_t>(index));
    CBEichmV->removeItem(index);
    if (next) CBEichmV->setCurrentIndex(static_cast<int>(*next));
}

// ---- TDCOffset

TDCOffset::TDCOffset(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Input DC-Offset"));
    auto* top = new QVBoxLayout(this);
    auto* bars = new QHBoxLayout;
    auto column = [&](const char* name, QSlider*& bar, QLabel*& label, int channel) {
        auto* c = new QVBoxLayout;
        c->addWidget(new QLabel(QString::fromUtf8(name), this), 0, Qt::AlignHCenter);
        label = new QLabel(this);
        label->setMinimumWidth(100);
        label->setAlignment(Qt::AlignCenter);
        c->addWidget(label);
        bar = new QSlider(Qt::Vertical, this);
        // Slider positions run from -kDcOffsetRange to +kDcOffsetRange; dcOffsetOfPosition and
        // dcPositionOfOffset convert between positions and offsets.
        bar->setRange(-kDcOffsetRange, kDcOffsetRange);
        // Positions grow downwards, so a positive offset (a negative position) sits above the
        // middle.
        bar->setInvertedAppearance(true);
        bar->setTickInterval(2000);
        bar->setTickPosition(QSlider::TicksBothSides);
        bar->setMinimumHeight(200);
        c->addWidget(bar, 1, Qt::AlignHCenter);
        connect(bar, &QSlider::valueChanged, this, [this, channel](int p) { moved(channel, p); });
        bars->addLayout(c);
    };
    column("K1", Scrollbar1, Label1, 0);
    column("K2", Scrollbar2, Label2, 1);
    top->addLayout(bars);
    AutoDCOffset = new QCheckBox(QStringLiteral(" Auto DC-Offset"), this);
    // With Auto on, the bars are disabled and only the record's flag changes; the offsets stay as
    // they are.
    connect(AutoDCOffset, &QCheckBox::toggled, this, [this](bool on) {
        dwfs_.DCoffsetAuto = on;
        Scrollbar1->setEnabled(!on);
        Scrollbar2->setEnabled(!on);
    });
    top->addWidget(AutoDCOffset);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Ok);
    auto* apply = buttons->addButton(QStringLiteral("&Apply"), QDialogButtonBox::ApplyRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    buttons->addButton(QDialogButtonBox::Help)->setText(QStringLiteral("&Help"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Apply closes with kApply, which runDcOffsetDialog treats as apply and reopen.
    connect(apply, &QPushButton::clicked, this, [this] { done(kApply); });
    top->addWidget(buttons);
}

void TDCOffset::setRecord(const Twfs& w) {
    dwfs_ = w;
    showRecord();
}

void TDCOffset::showRecord() {
    const Twfs w = dwfs_; // the bars' signals write back into dwfs_
    QSlider* bars[2] = {Scrollbar1, Scrollbar2};
    QLabel* labels[2] = {Label1, Label2};
    for (int c = 0; c < 2; ++c) {
        // Signals are blocked so that setting a bar does not run moved(), which would recompute
        // the offset from the slider position.
        const QSignalBlocker block(bars[c]);
        bars[c]->setValue(dcPositionOfOffset(w.DCoffset[c]));
        labels[c]->setText(q(dcOffsetLabel(w.DCoffset[c])));
    }
    AutoDCOffset->setChecked(w.DCoffsetAuto);
    Scrollbar1->setEnabled(!w.DCoffsetAuto);
    Scrollbar2->setEnabled(!w.DCoffsetAuto);
}

void TDCOffset::moved(int channel, int position) {
    // Slider changes write the record at once; the caller reads it through record() after the
    // dialog returns.
    dwfs_.DCoffset[channel] = dcOffsetOfPosition(position);
    (channel == 0 ? Label1 : Label2)->setText(q(dcOffsetLabel(dwfs_.DCoffset[channel])));
}

void runDcOffsetDialog(const Twfs& record, const std::function<void(const Twfs&)>& apply,
                       QWidget* parent, const std::function<int(QDialog&)>& run) {
    TDCOffset dlg(parent);
    // The loop edits a local copy. Each Apply hands the current record to apply and reopens the
    // dialog with it. OK applies once more and returns, and Cancel or any other result returns
    // without applying. For example, Apply, Apply, OK calls apply three times.
    Twfs current = record;
    for (;;) {
        dlg.setRecord(current);
        // A given run replaces exec(), so the dialog can be driven without showing it.
        const int r = run ? run(dlg) : dlg.exec();
        if (r != QDialog::Accepted && r != TDCOffset::kApply) return;
        current = dlg.record();
        apply(current);
        if (r != TDCOffset::kApply) return;
    }
}

} // namespace tonalyx
