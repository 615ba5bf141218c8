/*
 * Edits the oscilloscope's settings record through scroll bars, sliders and check boxes, and sends
 * each change to the scope window. fill writes a record into the controls with filling_ set, so
 * their signals don't write back. readControls turns every user change into the dialog's copy,
 * refreshes the scale labels and calls Senddata, which calls onSend at once and posts a copy to
 * the window through its event queue. The dialog refills from the window whenever it is set or
 * shown, and reset fills and sends the default record.
 */
#include "display/modes/scope/scope_dialog.h"

#include "display/modes/scope/scope_window.h"
#include "platform/colour.h"
#include "platform/numbers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace tonalyx {

namespace {

QScrollBar* scrollBar(int lo, int hi) {
    auto* s = new QScrollBar(Qt::Horizontal);
    s->setRange(lo, hi);
    s->setMinimumWidth(160);
    return s;
}

QSlider* slider(int lo, int hi) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setRange(lo, hi);
    return s;
}

// Maps a fraction to a slider position: 0.5 with hi 1000 gives 500.
int toPos(double v, int hi) {
    return static_cast<int>(std::lround(v * hi));
}

} // namespace

TOsziDlg::TOsziDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Oscilloscope Settings");
    setObjectName("OsziDlg");
    SBvdivch1 = scrollBar(0, 13);
    SBvdivch2 = scrollBar(0, 13);
    SBtimebasediv1 = scrollBar(0, 13);
    SBtriggdelay = scrollBar(0, 1000);
    SBFocus = scrollBar(1, 20);
    TBposCh1 = slider(0, 1000);
    TBposCh2 = slider(0, 1000);
    TBtriggpos = slider(0, 1000);
    TBxpos = slider(1, 1000);
    CBoffCh1 = new QCheckBox("off");
    CBoffCh2 = new QCheckBox("off");
    CBinvCh1 = new QCheckBox("inv.");
    CBinvCh2 = new QCheckBox("inv.");
    CBgndCh1 = new QCheckBox("gnd");
    CBgndCh2 = new QCheckBox("gnd");
    CBadd12 = new QCheckBox("add 1+2");
    CBtriggslope = new QCheckBox("+ trigg. slope");
    CBtriggauto = new QCheckBox("auto");
    cbchannel1trigg = new QCheckBox("channel 1");
    cbchannel2trigg = new QCheckBox("channel 2");
    CB10x = new QCheckBox("x10Mag");
    CBscrset = new QCheckBox("Screen Settings");
    CBsingle = new QCheckBox("single shot");
    CBautorate = new QCheckBox("auto sample rate");
    PaVperDivCh1 = new QLabel;
    PaVperDivCh2 = new QLabel;
    PaTimebase = new QLabel;
    PaTriggDelay = new QLabel;
    for (QLabel* l : {PaVperDivCh1, PaVperDivCh2, PaTimebase, PaTriggDelay})
        l->setMinimumWidth(70);

    auto* channels = new QGroupBox("Channels");
    auto* cg = new QGridLayout(channels);
    cg->addWidget(new QLabel("ch1 V/div"), 0, 0);
    cg->addWidget(SBvdivch1, 0, 1);
    cg->addWidget(PaVperDivCh1, 0, 2);
    cg->addWidget(new QLabel("ch1 position"), 1, 0);
    cg->addWidget(TBposCh1, 1, 1);
    auto* c1 = new QHBoxLayout;
    for (QCheckBox* b : {CBoffCh1, CBinvCh1, CBgndCh1})
        c1->addWidget(b);
    cg->addLayout(c1, 2, 1);
    cg->addWidget(new QLabel("ch2 V/div"), 3, 0);
    cg->addWidget(SBvdivch2, 3, 1);
    cg->addWidget(PaVperDivCh2, 3, 2);
    cg->addWidget(new QLabel("ch2 position"), 4, 0);
    cg->addWidget(TBposCh2, 4, 1);
    auto* c2 = new QHBoxLayout;
    for (QCheckBox* b : {CBoffCh2, CBinvCh2, CBgndCh2})
        c2->addWidget(b);
    cg->addLayout(c2, 5, 1);
    cg->addWidget(CBadd12, 6, 1);

    auto* time = new QGroupBox("Time base and trigger");
    auto* tg = new QGridLayout(time);
    tg->addWidget(new QLabel("time/div"), 0, 0);
    tg->addWidget(SBtimebasediv1, 0, 1);
    tg->addWidget(PaTimebase, 0, 2);
    tg->addWidget(new QLabel("x position"), 1, 0);
    tg->addWidget(TBxpos, 1, 1);
    tg->addWidget(CB10x, 1, 2);
    tg->addWidget(new QLabel("trigger level"), 2, 0);
    tg->addWidget(TBtriggpos, 2, 1);
    tg->addWidget(new QLabel("trigger delay"), 3, 0);
    tg->addWidget(SBtriggdelay, 3, 1);
    tg->addWidget(PaTriggDelay, 3, 2);
    auto* t1 = new QHBoxLayout;
    for (QCheckBox* b : {cbchannel1trigg, cbchannel2trigg, CBtriggslope, CBtriggauto, CBsingle})
        t1->addWidget(b);
    tg->addLayout(t1, 4, 0, 1, 3);
    tg->addWidget(new QLabel("line width"), 5, 0);
    tg->addWidget(SBFocus, 5, 1);
    auto* t2 = new QHBoxLayout;
    t2->addWidget(CBscrset);
    t2->addWidget(CBautorate);
    tg->addLayout(t2, 6, 0, 1, 3);

    auto* arm = new QPushButton("Arm single shot");
    auto* resetBut = new QPushButton("Reset");
    auto* closeBut = new QPushButton("Close");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(arm);
    buttons->addStretch();
    buttons->addWidget(resetBut);
    buttons->addWidget(closeBut);
    auto* top = new QVBoxLayout(this);
    top->addWidget(channels);
    top->addWidget(time);
    top->addLayout(buttons);

    // Every control leads into readControls, which reads all controls at once rather than only the
    // one that moved.
    for (QScrollBar* s : {SBvdivch1, SBvdivch2, SBtimebasediv1, SBtriggdelay, SBFocus})
        connect(s, &QScrollBar::valueChanged, this, [this] { readControls(); });
    for (QSlider* s : {TBposCh1, TBposCh2, TBtriggpos, TBxpos})
        connect(s, &QSlider::valueChanged, this, [this] { readControls(); });
    for (QCheckBox* b : {CBoffCh1, CBoffCh2, CBinvCh1, CBinvCh2, CBgndCh1, CBgndCh2, CBadd12,
                         CBtriggslope, CBtriggauto, CB10x, CBscrset, CBsingle, CBautorate})
        connect(b, &QCheckBox::toggled, this, [this] { readControls(); });
    // The two trigger boxes are kept opposite.
    connect(cbchannel1trigg, &QCheckBox::toggled, this, [this](bool on) {
        // fill sets both boxes itself, so the pairing is skipped while filling.
        if (filling_) return;
        // Unchecking the partner fires its handler, which sets this box to the state it already
        // holds; that emits nothing, so the pair settles after one round.
        cbchannel2trigg->setChecked(!on);
        readControls();
    });
    connect(cbchannel2trigg, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_) return;
        cbchannel1trigg->setChecked(!on);
        readControls();
    });
    connect(arm, &QPushButton::clicked, this, [this] {
        if (window_) window_->armSingleShot();
    });
    connect(resetBut, &QPushButton::clicked, this, [this] { reset(); });
    connect(closeBut, &QPushButton::clicked, this, &QDialog::close);
    // This first fill sets filled_, which lets Senddata send from then on.
    fill(data_);
}

void TOsziDlg::setWindow(TOszidia* window) {
    window_ = window;
    if (window_) fill(window_->oszidata());
}

void TOsziDlg::showEvent(QShowEvent* e) {
    // Refilled on every show, so the controls show the window's record as it is when the dialog
    // opens.
    if (window_) fill(window_->oszidata());
    QDialog::showEvent(e);
}

void TOsziDlg::fill(const TOsziData& d) {
    // filling_ makes readControls and the trigger pairing ignore the signals the setters below
    // emit.
    filling_ = true;
    data_ = d;
    // The bars run opposite to the index: a stored index of 3 puts the bar at 10, and readControls
    // turns 10 back into 3.
    SBvdivch1->setValue(13 - d.PegCha1Idx);
    SBvdivch2->setValue(13 - d.PegCha2Idx);
    SBtimebasediv1->setValue(13 - d.timeBidx);
    // The delay's bar counts down from 1000 samples at the rate the window runs at.
    const double rate = window_ ? window_->sampleRate() : 48000;
    // Example at 48000 Hz: 0.01 s is 480 samples and puts the bar at 520. Without a window, 48000
    // is taken.
    SBtriggdelay->setValue(1000 - static_cast<int>(std::lround(d.Triggdelaytime_s * rate)));
    SBFocus->setValue(d.LineWidth);
    TBposCh1->setValue(toPos(d.Cha1pos, 1000));
    TBposCh2->setValue(toPos(d.Cha2pos, 1000));
    TBtriggpos->setValue(toPos(d.triggLev, 1000));
    TBxpos->setValue(toPos(d.XposBegRel, 1000));
    CBoffCh1->setChecked(!d.Cha1On);
    CBoffCh2->setChecked(!d.Cha2On);
    CBinvCh1->setChecked(d.Cha1inv);
    CBinvCh2->setChecked(d.Cha2inv);
    CBgndCh1->setChecked(d.Cha1gnd);
    CBgndCh2->setChecked(d.Cha2gnd);
    CBadd12->setChecked(d.Add12);
    CBtriggslope->setChecked(d.triggSlopeP);
    CBtriggauto->setChecked(d.triggAuto);
    cbchannel1trigg->setChecked(d.triggCha1);
    // The second box is set as the opposite of the first, from triggCha1 alone.
    cbchannel2trigg->setChecked(!d.triggCha1);
    CB10x->setChecked(d.x10Mag);
    CBscrset->setChecked(d.SinScr);
    CBsingle->setChecked(d.TriggSingle);
    CBautorate->setChecked(d.AutoSampleRate);
    data_ = d;
    filling_ = false;
    filled_ = true;
    updateLabels();
}

void TOsziDlg::readControls() {
    if (filling_) return;
    TOsziData& d = data_;
    d.PegCha1Idx = 13 - SBvdivch1->value();
    d.PegCha2Idx = 13 - SBvdivch2->value();
    d.timeBidx = 13 - SBtimebasediv1->value();
    const uint32_t rate = window_ ? window_->sampleRate() : 48000;
    // Inverse of fill: bar 520 at 48000 Hz gives 480 samples, which is 0.01 s.
    d.Triggdelaytime_s = (1000 - SBtriggdelay->value()) / static_cast<double>(rate);
    d.LineWidth = SBFocus->value();
    d.Cha1pos = TBposCh1->value() / 1000.0;
    d.Cha2pos = TBposCh2->value() / 1000.0;
    d.triggLev = TBtriggpos->value() / 1000.0;
    d.XposBegRel = TBxpos->value() / 1000.0;
    d.Cha1On = !CBoffCh1->isChecked();
    d.Cha2On = !CBoffCh2->isChecked();
    d.Cha1inv = CBinvCh1->isChecked();
    d.Cha2inv = CBinvCh2->isChecked();
    d.Cha1gnd = CBgndCh1->isChecked();
    d.Cha2gnd = CBgndCh2->isChecked();
    d.Add12 = CBadd12->isChecked();
    d.triggSlopeP = CBtriggslope->isChecked();
    d.triggAuto = CBtriggauto->isChecked();
    // Only the first trigger box is read; the second is kept as its opposite.
    d.triggCha1 = cbchannel1trigg->isChecked();
    d.x10Mag = CB10x->isChecked();
    d.SinScr = CBscrset->isChecked();
    d.TriggSingle = CBsingle->isChecked();
    d.AutoSampleRate = CBautorate->isChecked();
    updateLabels();
    // Every user change sends the whole record, not just the field that changed.
    Senddata();
}

void TOsziDlg::updateLabels() {
    // Label colours come from the window's colours, or from the default colours when there is no
    // window.
    const ScopeColours c = window_ ? window_->colours() : ScopeColours{};
    // Indices are clamped into the text tables, so a stored index out of range still shows the
    // text at the nearest end.
    PaVperDivCh1->setText(QString::fromUtf8(kScopeVoltsPerDivText[static_cast<size_t>(
        std::clamp(data_.PegCha1Idx, 0, kScopeScaleCount - 1))]));
    PaVperDivCh2->setText(QString::fromUtf8(kScopeVoltsPerDivText[static_cast<size_t>(
        std::clamp(data_.PegCha2Idx, 0, kScopeScaleCount - 1))]));
    PaVperDivCh1->setStyleSheet("color: " + toQColor(c.ColLine1).name());
    PaVperDivCh2->setStyleSheet("color: " + toQColor(c.ColLine2).name());
    PaTimebase->setText(QString::fromUtf8(kScopeTimeBaseText[static_cast<size_t>(
        std::clamp(data_.timeBidx, 0, kScopeScaleCount - 1))]));
    PaTriggDelay->setText(
        QString::fromStdString(formatReal("%0.3f", data_.Triggdelaytime_s * 1000) + "ms"));
}

void TOsziDlg::Senddata() {
    if (!filled_) return;
    // onSend runs at once with the copy. The window gets its own copy, applied from its event
    // queue after this call returns.
    const TOsziData copy = data_;
    if (onSend) onSend(copy);
    if (window_)
        QMetaObject::invokeMethod(
            window_, [w = window_, copy] { w->setAllOszidata(copy); }, Qt::QueuedConnection);
}

void TOsziDlg::reset() {
    // fill sends nothing, so reset sends the defaults itself.
    fill(TOsziData{});
    Senddata();
}

} // namespace tonalyx
