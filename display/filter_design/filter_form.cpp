/*
 * Editor for a left and a right IIR filter chain with a response diagram below them. buildSide
 * creates one set of controls per channel, and every user action on them is forwarded to the
 * FilterFormController ctl_. The controller answers through its callbacks: viewChanged redraws one
 * side through showSide, linkChanged switches the layout through applyLink, and FilterChange
 * recomputes the diagram and notifies the owner. prepare() or edit() must hand the controller its
 * sample rate and chains before the dialog is shown. editInputFilters wraps this for the input
 * filters: it works on copies and writes them back on every change and on OK.
 */
#include "display/filter_design/filter_form.h"

#include "display/diagram/diagram_widget.h"
#include "display/show_biquad.h"
#include "platform/colour.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tonalyx {

namespace {

using Side = FilterFormController::Side;

// Indexes kTexts. Count must remain last, because the static_assert compares it with the table
// size.
enum class T {
    GroupLeft,
    GroupRight,
    GroupLinked,
    GroupBoth,
    Type,
    Order,
    Char,
    Freq,
    Hz,
    Gain,
    dB,
    Quality,
    BypassAll,
    BypassThis,
    Clear,
    ClearHint,
    Biquad,
    Link,
    Close,
    Help,
    BiquadCaption,
    Count
};

struct TextPair {
    const char* english;
    const char* german;
};
// The entries must stay in the same order as enum T, since text() looks them up by the enum value.
constexpr TextPair kTexts[] = {
    {"Filter Left Channel", "Filter linker Kanal"},
    {"Filter Right Channel", "Filter rechter Kanal"},
    {"Filter linked", "Filter gekoppelt"},
    {"Filter Left + Right Channel", "Filter linker + rechter Kanal"},
    {"Type", "Typ"},
    {"Order", "Ordnung"},
    {"Char", "Charakt."},
    {"Freq.", "Freq."},
    {"Hz", "Hz"},
    {"Gain", "Verst\u00e4rkung"},
    {"dB", "dB"},
    {"Quality", "G\u00fcte"},
    {"Bypass all Filters", "Alle Filter \u00fcberbr\u00fccken"},
    {"ByPass this Filter", "Dieses Filter \u00fcberbr\u00fccken"},
    {"Clear Filter", "Filter l\u00f6schen"},
    {"Clear Filter and Flats", "Filter und leere Pl\u00e4tze l\u00f6schen"},
    {"Biquad", "Biquad"},
    {"Link Channels", "Kan\u00e4le koppeln"},
    {"&Close", "&Schlie\u00dfen"},
    {"&Help", "&Hilfe"},
    {"List Biquads IIR @ SF ", "Liste Biquads IIR @ SF "},
};
static_assert(std::size(kTexts) == static_cast<size_t>(T::Count));

// Code 68 picks the German text. Any other code gives English.
QString text(T id, int lang) {
    const TextPair& p = kTexts[static_cast<size_t>(id)];
    return QString::fromUtf8(lang == 68 ? p.german : p.english);
}

// The list takes a light tint of its channel's curve colour: the entries stay readable on a
// saturated curve colour.
QString listCss(uint32_t bgr) {
    const QColor c = toQColor(bgr);
    // Moves each channel three quarters of the way to white with integer division. For example, 0
    // becomes 255 - 255/4 = 192, and 200 becomes 255 - 55/4 = 242.
    auto tint = [](int v) { return 255 - (255 - v) / 4; };
    const QColor light(tint(c.red()), tint(c.green()), tint(c.blue()));
    return QStringLiteral("QListWidget { background-color: %1; }").arg(light.name());
}

// Response colours (0x00BBGGRR): left blue, right red; phase lighter; highlight green.
constexpr uint32_t kColMagL = 0xC00000;
constexpr uint32_t kColMagR = 0x0000C0;
constexpr uint32_t kColPhL = 0xFFB0A0;
constexpr uint32_t kColPhR = 0xA0B0FF;
constexpr uint32_t kColHighlight = 0x00A000;

} // namespace

QString inputFilterCaption(int lang) {
    return lang == 68 ? QString::fromUtf8("Zeitbereichs-Eingangsfilter w\u00e4hlen")
                      : QStringLiteral("Time Domain Input-Filter select");
}

QString outputFilterCaption(int lang) {
    return lang == 68 ? QString::fromUtf8("Ausgangsfilter w\u00e4hlen")
                      : QStringLiteral("Output Filter select");
}

// All widgets, including the diagram and the biquad window, are created before applyTexts().
// applyTexts ends in applyLink and redrawResponse, which use all of them.
TFilterForm::TFilterForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TFilterForm"));
    auto* column = new QVBoxLayout(this);
    auto* sides = new QHBoxLayout;
    for (int s = 0; s < 2; ++s) {
        buildSide(s);
        sides->addWidget(side[static_cast<size_t>(s)].group);
    }
    sides->addStretch(1);
    column->addLayout(sides);

    diagram_ = new DiagramWidget(this);
    diagram_->setMinimumSize(560, 300);
    column->addWidget(diagram_, 1);
    configureDiagram();

    auto* bottom = new QHBoxLayout;
    CBlink = new QCheckBox(this);
    BBclose = new QPushButton(this);
    ButHelp = new QPushButton(this);
    bottom->addWidget(CBlink);
    bottom->addStretch(1);
    bottom->addWidget(ButHelp);
    bottom->addWidget(BBclose);
    column->addLayout(bottom);

    biquads_ = new TshowBiQuadF(this);

    connect(CBlink, &QCheckBox::toggled, this, [this](bool on) { ctl_.setLinked(on); });
    connect(BBclose, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButHelp, &QPushButton::clicked, this, [this] { emit helpRequested(kHelpContext); });

    // These callbacks are the only way the controller's state reaches the widgets.
    ctl_.viewChanged = [this](Side s) { showSide(s); };
    ctl_.linkChanged = [this] { applyLink(); };
    ctl_.FilterChange = [this] {
        redrawResponse();
        if (ownerChange_) ownerChange_();
    };
    applyTexts();
}

TFilterForm::~TFilterForm() = default;

// The captions array holds Type, Order, Char, Freq, Hz, Gain, dB and Quality in that order.
// applyTexts and the enable groups in showSide rely on the same indices.
void TFilterForm::buildSide(int si) {
    SideControls& c = side[static_cast<size_t>(si)];
    const auto s = static_cast<Side>(si);
    const QString suffix = si == 0 ? QStringLiteral("L") : QStringLiteral("R");
    c.group = new QGroupBox(this);
    c.group->setObjectName(QStringLiteral("GBfilter") + suffix);
    auto* grid = new QGridLayout(c.group);
    c.list = new QListWidget(c.group);
    c.list->setObjectName(QStringLiteral("lBoxFilter") + suffix);
    c.list->setMouseTracking(true);
    c.list->setFixedWidth(170);
    grid->addWidget(c.list, 0, 0, 9, 1);
    for (QLabel*& l : c.captions)
        l = new QLabel(c.group);

    c.typ = new QComboBox(c.group);
    c.typ->setObjectName(QStringLiteral("cbTyp") + suffix);
    // The items are left empty here and named by applyTexts in the current language.
    for (int t = 0; t < kFilterFormTypes; ++t)
        c.typ->addItem(QString());
    c.order = new QComboBox(c.group);
    c.order->setObjectName(QStringLiteral("cbOrder") + suffix);
    c.chr = new QComboBox(c.group);
    c.chr->setObjectName(QStringLiteral("CBchar") + suffix);
    for (int k = 0; k < kFilterFormChars; ++k)
        c.chr->addItem(QString::fromLatin1(filterCharName(k)));
    grid->addWidget(c.captions[0], 0, 1);
    grid->addWidget(c.typ, 0, 2, 1, 2);
    grid->addWidget(c.captions[1], 1, 1);
    grid->addWidget(c.order, 1, 2);
    grid->addWidget(c.captions[2], 2, 1);
    grid->addWidget(c.chr, 2, 2, 1, 2);

    c.freq = new QSlider(Qt::Horizontal, c.group);
    c.freq->setObjectName(QStringLiteral("tbFreq") + suffix);
    // The slider holds only a position. The controller maps it to a frequency and fills the text
    // box.
    c.freq->setRange(1, kFilterSliderMax);
    c.freq->setTickInterval(1000);
    c.freq->setTickPosition(QSlider::TicksBelow);
    c.freqEdit = new QLineEdit(QStringLiteral("1000"), c.group);
    c.freqEdit->setObjectName(QStringLiteral("edFreq") + suffix);
    c.freqEdit->setFixedWidth(70);
    // Digits, "," and "." as the keys the box takes; Enter decides whether it is a number.
    c.freqEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.,]*")), c.freqEdit));
    grid->addWidget(c.captions[3], 3, 1);
    grid->addWidget(c.freq, 3, 2);
    grid->addWidget(c.freqEdit, 3, 3);
    grid->addWidget(c.captions[4], 3, 4);

    const IirLimits& lim = iirLimits(IirLimitSet::DesignWindow);
    c.gain = new QSlider(Qt::Horizontal, c.group);
    c.gain->setObjectName(QStringLiteral("tbGain") + suffix);
    // The gain slider steps in whole units between the design-window limits, which are truncated
    // to int.
    c.gain->setRange(static_cast<int>(lim.gainMin), static_cast<int>(lim.gainMax));
    c.gainLabel = new QLabel(QStringLiteral("0"), c.group);
    c.gainLabel->setObjectName(QStringLiteral("LaGain") + suffix);
    grid->addWidget(c.captions[5], 4, 1);
    grid->addWidget(c.gain, 4, 2);
    grid->addWidget(c.gainLabel, 4, 3);
    grid->addWidget(c.captions[6], 4, 4);

    c.q = new QSlider(Qt::Horizontal, c.group);
    c.q->setObjectName(QStringLiteral("tbGuete") + suffix);
    c.q->setRange(1, 128);
    c.qLabel = new QLabel(QStringLiteral("1.00"), c.group);
    c.qLabel->setObjectName(QStringLiteral("LaGuete") + suffix);
    grid->addWidget(c.captions[7], 5, 1);
    grid->addWidget(c.q, 5, 2);
    grid->addWidget(c.qLabel, 5, 3);

    c.bypassAll = new QCheckBox(c.group);
    c.bypassAll->setObjectName(QStringLiteral("CBbypass") + suffix);
    c.bypassThis = new QCheckBox(c.group);
    c.bypassThis->setObjectName(QStringLiteral("CBbypassThis") + suffix);
    grid->addWidget(c.bypassAll, 6, 1, 1, 2);
    grid->addWidget(c.bypassThis, 6, 3, 1, 2);
    c.clear = new QPushButton(c.group);
    c.clear->setObjectName(QStringLiteral("ButDelete") + suffix);
    c.biquad = new QPushButton(c.group);
    c.biquad->setObjectName(si == 0 ? QStringLiteral("ButBQLeft") : QStringLiteral("ButBQright"));
    grid->addWidget(c.clear, 7, 1, 1, 2);
    grid->addWidget(c.biquad, 7, 3, 1, 2);
    c.used = new QLabel(c.group);
    c.used->setObjectName(QStringLiteral("LaUsedBQs") + suffix);
    c.time = new QLabel(c.group);
    c.time->setObjectName(QStringLiteral("LaTime") + suffix);
    grid->addWidget(c.used, 8, 1, 1, 2);
    grid->addWidget(c.time, 8, 3, 1, 2);

    // The row becomes -1 when the list is cleared, and that case is ignored. A real selection also
    // makes this side the one the diagram highlights.
    connect(c.list, &QListWidget::currentRowChanged, this, [this, s](int row) {
        if (row < 0) return;
        ctl_.selectEntry(s, row);
        highlightSide_ = static_cast<int>(s);
        redrawResponse();
    });
    // c refers to an element of the member array side, so the captured reference stays valid for
    // the life of the form.
    connect(c.list, &QListWidget::itemEntered, this,
            [this, si, &c](QListWidgetItem* item) { highlight(si, c.list->row(item)); });
    // The viewport reports when the mouse leaves the list. eventFilter then drops the hover
    // highlight.
    c.list->viewport()->installEventFilter(this);
    connect(c.typ, &QComboBox::activated, this, [this, s](int i) { ctl_.chooseType(s, i); });
    connect(c.order, &QComboBox::activated, this, [this, s](int i) { ctl_.chooseOrder(s, i); });
    connect(c.chr, &QComboBox::activated, this,
            [this, s](int i) { ctl_.chooseCharacteristic(s, i); });
    connect(c.freq, &QSlider::valueChanged, this, [this, s](int p) { ctl_.moveFreqSlider(s, p); });
    // Only Enter hands the raw text to the controller, which decides whether it is a valid
    // frequency.
    connect(c.freqEdit, &QLineEdit::returnPressed, this,
            [this, s, &c] { ctl_.typeFrequency(s, c.freqEdit->text().toStdString()); });
    connect(c.gain, &QSlider::valueChanged, this, [this, s](int p) { ctl_.moveGainSlider(s, p); });
    connect(c.q, &QSlider::valueChanged, this, [this, s](int p) { ctl_.moveQSlider(s, p); });
    // clicked, unlike toggled, fires only on user clicks, so setChecked in showSide cannot trigger
    // it.
    connect(c.bypassAll, &QCheckBox::clicked, this,
            [this, s](bool on) { ctl_.setBypassAll(s, on); });
    connect(c.bypassThis, &QCheckBox::clicked, this,
            [this, s](bool on) { ctl_.setBypassThis(s, on); });
    connect(c.clear, &QPushButton::clicked, this, [this, s] { ctl_.clearFilter(s); });
    // The caption ends with the rounded sample rate, for example "List Biquads IIR @ SF 48000Hz"
    // at 48000 Hz.
    connect(c.biquad, &QPushButton::clicked, this, [this, s] {
        biquads_->showFor(&ctl_.chain(s), text(T::BiquadCaption, lang_) +
                                              QString::number(std::lround(ctl_.sampleRate())) +
                                              QStringLiteral("Hz"));
    });
}

void TFilterForm::showSide(int si) {
    SideControls& c = side[static_cast<size_t>(si)];
    const SideView& v = ctl_.view(static_cast<Side>(si));
    // Showing a filter must never write back into it: every control is set with its handler
    // blocked.
    const QSignalBlocker b1(c.list), b2(c.typ), b3(c.order), b4(c.chr), b5(c.freq), b6(c.gain),
        b7(c.q), b8(c.bypassAll), b9(c.bypassThis), b10(c.freqEdit);
    QStringList entries;
    for (const std::string& e : v.entries)
        entries << QString::fromStdString(e);
    // The list is rebuilt only when its texts differ, so an unchanged list keeps its scroll
    // position and hover state.
    bool same = c.list->count() == entries.size();
    for (int i = 0; same && i < entries.size(); ++i)
        same = c.list->item(i)->text() == entries[i];
    if (!same) {
        c.list->clear();
        c.list->addItems(entries);
    }
    c.list->setCurrentRow(v.selected);
    // A type index outside the combo's range shows no selection (-1).
    c.typ->setCurrentIndex(v.type < kFilterFormTypes ? v.type : -1);
    QStringList orders;
    for (const std::string& o : v.orders)
        orders << QString::fromStdString(o);
    // Only the count and the first entry are compared to decide whether the order list must be
    // refilled.
    if (c.order->count() != orders.size() || c.order->itemText(0) != orders.value(0)) {
        c.order->clear();
        c.order->addItems(orders);
    }
    c.order->setCurrentIndex(v.orderEntry);
    c.chr->setCurrentIndex(v.characteristic);
    c.freq->setValue(v.freqPosition);
    // The box is rewritten unless it has focus and already shows the same text, so a no-op update
    // does not reset the cursor of a box being typed in.
    if (!c.freqEdit->hasFocus() || c.freqEdit->text() != QString::fromStdString(v.freqText))
        c.freqEdit->setText(QString::fromStdString(v.freqText));
    c.gain->setValue(v.gainPosition);
    c.gainLabel->setText(QString::fromStdString(v.gainText));
    c.q->setValue(v.qPosition);
    c.qLabel->setText(QString::fromStdString(v.qText));
    c.bypassAll->setChecked(v.bypassAll);
    c.bypassThis->setChecked(v.bypassThis);
    c.used->setText(QString::fromStdString(v.usedText));
    c.time->setText(QString::fromUtf8(v.timeText.c_str()));
    // Each control is enabled or disabled together with its captions.
    for (QWidget* w : {static_cast<QWidget*>(c.order), static_cast<QWidget*>(c.captions[1])})
        w->setEnabled(v.orderOn);
    for (QWidget* w : {static_cast<QWidget*>(c.chr), static_cast<QWidget*>(c.captions[2])})
        w->setEnabled(v.charOn);
    for (QWidget* w : {static_cast<QWidget*>(c.freq), static_cast<QWidget*>(c.freqEdit),
                       static_cast<QWidget*>(c.captions[3]), static_cast<QWidget*>(c.captions[4])})
        w->setEnabled(v.freqOn);
    for (QWidget* w : {static_cast<QWidget*>(c.gain), static_cast<QWidget*>(c.gainLabel),
                       static_cast<QWidget*>(c.captions[5]), static_cast<QWidget*>(c.captions[6])})
        w->setEnabled(v.gainOn);
    for (QWidget* w : {static_cast<QWidget*>(c.q), static_cast<QWidget*>(c.qLabel),
                       static_cast<QWidget*>(c.captions[7])})
        w->setEnabled(v.qOn);
}

// Leaving either list's viewport clears the hovered slot, so the highlight falls back to the entry
// shown on the last-used side.
bool TFilterForm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Leave)
        for (int si = 0; si < 2; ++si)
            if (watched == side[static_cast<size_t>(si)].list->viewport()) highlight(si, -1);
    return QDialog::eventFilter(watched, e);
}

void TFilterForm::applyLink() {
    const bool on = ctl_.dLinkFromEQL;
    {
        // Blocking the signal keeps setChecked from calling ctl_.setLinked again from inside the
        // controller's own link callback.
        const QSignalBlocker block(CBlink);
        CBlink->setChecked(on);
    }
    // When linked, only the left group is shown and edits both channels. The tinted list
    // backgrounds are dropped while linked.
    side[1].group->setVisible(!on);
    side[0].group->setTitle(text(on ? T::GroupBoth : T::GroupLeft, lang_));
    side[1].group->setTitle(text(on ? T::GroupLinked : T::GroupRight, lang_));
    side[0].list->setStyleSheet(on ? QString() : listCss(colorL_));
    side[1].list->setStyleSheet(on ? QString() : listCss(colorR_));
    adjustSize();
    redrawResponse();
}

// Ends in applyLink, because the group titles depend on the link state as well as on the language.
void TFilterForm::applyTexts() {
    for (int si = 0; si < 2; ++si) {
        SideControls& c = side[static_cast<size_t>(si)];
        const T caps[] = {T::Type, T::Order, T::Char, T::Freq, T::Hz, T::Gain, T::dB, T::Quality};
        for (size_t k = 0; k < c.captions.size(); ++k)
            c.captions[k]->setText(text(caps[k], lang_));
        for (int t = 0; t < kFilterFormTypes; ++t)
            c.typ->setItemText(t, QString::fromUtf8(filterTypeLongName(t, lang_ == 68)));
        c.bypassAll->setText(text(T::BypassAll, lang_));
        c.bypassThis->setText(text(T::BypassThis, lang_));
        c.clear->setText(text(T::Clear, lang_));
        c.clear->setToolTip(text(T::ClearHint, lang_));
        c.biquad->setText(text(T::Biquad, lang_));
    }
    CBlink->setText(text(T::Link, lang_));
    BBclose->setText(text(T::Close, lang_));
    ButHelp->setText(text(T::Help, lang_));
    applyLink();
}

void TFilterForm::setLang(int code) {
    // Other codes are ignored, and the previous language stays in effect.
    if (code != 68 && code != 69) return;
    lang_ = code;
    ctl_.setLang(code);
    applyTexts();
}

// The order of these steps matters. The sample rate is set before the chains and activate(), and
// configureDiagram follows the rate because the x-axis end depends on it. The link state changes
// only when setLink is set. The hover and highlight slots are reset so that no slot from an
// earlier session is drawn.
void TFilterForm::prepare(const Request& r) {
    ctl_.setSampleRate(r.sampleRate);
    if (!r.caption.isEmpty()) setWindowTitle(r.caption);
    ctl_.useChains(r.left, r.right);
    ownerChange_ = r.onChange;
    if (r.setLink) ctl_.dLinkFromEQL = r.link;
    colorL_ = r.colorL;
    colorR_ = r.colorR;
    hoverSlot_ = -1;
    highlightSlot_ = -1;
    ctl_.activate();
    configureDiagram();
    redrawResponse();
}

// Runs the dialog modally and returns its exec() result.
int TFilterForm::edit(const Request& r) {
    prepare(r);
    return exec();
}

void TFilterForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    redrawResponse();
}

void TFilterForm::closeEvent(QCloseEvent* e) {
    biquads_->hide();
    QDialog::closeEvent(e);
}

// A pending slider change is delivered through delayedChangeDue before closing, whether the dialog
// was accepted or rejected.
void TFilterForm::done(int r) {
    biquads_->hide();
    // A slider move still waiting for its event reaches the owner before the window closes.
    if (ctl_.changePending()) ctl_.delayedChangeDue();
    QDialog::done(r);
}

void TFilterForm::configureDiagram() {
    TDiagramm& d = diagram_->diagram();
    d.FColDia = 0xFFFFFF;
    d.FColGrid = 0xD0D0D0;
    d.Flogo = "Tonalyx ";
    d.Fxlog = true;
    d.Fxmin = 10;
    // The x axis ends at half the sample rate, with a minimum of 20 Hz. For example, 48000 gives
    // 24000, and a rate of 0 gives 20.
    d.Fxmax = std::max(20.0, 0.5 * ctl_.sampleRate());
    d.xEinH = "Hz";
    d.aYgroup[0].Fymin = -42;
    d.aYgroup[0].Fymax = 18;
    d.aYgroup[0].setEinh("dB");
    d.aYgroup[0].Fyaxisvis = true;
    // Whole label steps: the scale counts its labels up from its lower end.
    d.aYgroup[1].Fymin = -200;
    d.aYgroup[1].Fymax = 200;
    d.aYgroup[1].setEinh("\u00b0");
    d.aYgroup[1].Fyaxisvis = true;
    // Curves 0 and 1 are the left and right magnitudes on y group 0, curves 2 and 3 the phases on
    // group 1, and curve 4 the highlighted single filter drawn two pixels wide. All further curves
    // are hidden.
    const uint32_t colours[kResponseCurves] = {kColMagL, kColMagR, kColPhL, kColPhR, kColHighlight};
    const char* names[kResponseCurves] = {"left", "right", "phase left", "phase right", "filter"};
    for (int k = 0; k < kResponseCurves; ++k) {
        Tcurve& c = *d.aline[static_cast<size_t>(k)];
        c.FColLine = colours[k];
        c.Name = names[k];
        c.Cygroup = (k == 2 || k == 3) ? 1 : 0;
        c.FValuelogY = (k == 2 || k == 3) ? eGrad : eddB;
        c.FlineWidth = k == 4 ? 2 : 1;
    }
    for (int k = kResponseCurves; k < TDiagramm::kCurves; ++k)
        d.aline[static_cast<size_t>(k)]->Fcvis = false;
}

void TFilterForm::highlight(int si, int slot) {
    hoverSlot_ = slot;
    if (slot >= 0) highlightSide_ = si;
    redrawResponse();
}

void TFilterForm::redrawResponse() {
    const std::vector<double> f = responseFrequencies(ctl_.sampleRate());
    const bool linked = ctl_.dLinkFromEQL;
    response_[0] = chainResponse(ctl_.chain(Side::Left), f);
    // When linked, the right response is a copy of the left one, because both channels use the
    // left chain.
    response_[1] = linked ? response_[0] : chainResponse(ctl_.chain(Side::Right), f);
    if (hoverSlot_ < 0) {
        // Without a hovered entry the filter shown on the side last used is highlighted.
        highlightSlot_ = ctl_.shownSlot(static_cast<Side>(highlightSide_));
    } else {
        highlightSlot_ = hoverSlot_;
    }
    if (linked) highlightSide_ = 0;
    // The slot is clamped to 0..19 before indexing aEq, so a slot of -1 reads entry 0.
    TIIRObj& hf = ctl_.chain(static_cast<Side>(highlightSide_))
                      .aEq[static_cast<size_t>(std::clamp(highlightSlot_, 0, 19))];
    highlight_ = filterResponse(hf, f);

    TDiagramm& d = diagram_->diagram();
    const auto n = static_cast<int32_t>(f.size());
    // All five curves share the same frequency axis. Each call to put builds its own y data.
    Tsamplemem xs(n);
    std::copy(f.begin(), f.end(), xs.smpoi());
    auto put = [&](int k, const std::vector<double>& y, bool visible) {
        Tsamplemem ys(n);
        std::copy(y.begin(), y.end(), ys.smpoi());
        d.SetdataPointer(&ys, &xs, k, false);
        Tcurve& c = *d.aline[static_cast<size_t>(k)];
        c.Fcvis = visible;
        // The y group and value kind are set again on every redraw, as well as in
        // configureDiagram.
        c.Cygroup = (k == 2 || k == 3) ? 1 : 0;
        c.FValuelogY = (k == 2 || k == 3) ? eGrad : eddB;
    };
    put(0, response_[0].magDb, true);
    put(1, response_[1].magDb, !linked);
    put(2, response_[0].phaseDeg, true);
    put(3, response_[1].phaseDeg, !linked);
    // The single-filter curve is shown only when the highlighted slot holds a filter that is not
    // flat.
    put(4, highlight_.magDb, hf.Typ() != iirFlat);
    // The magnitude scale follows the chains' peaks in 10 dB steps and shows 60 dB below.
    double top = 20;
    for (const auto* r : {&response_[0].magDb, &response_[1].magDb, &highlight_.magDb})
        for (double v : *r)
            if (std::isfinite(v)) top = std::max(top, 10 * std::ceil(v / 10));
    d.aYgroup[0].Fymax = top;
    d.aYgroup[0].Fymin = top - 60;
    // The remark line names the channel ("L " or "R ") and the list entry of the highlighted
    // filter.
    d.Frem1 = (highlightSide_ == 0 ? "L " : "R ") +
              filterListEntry(highlightSlot_, hf.Typ(), lang_ == 68);
    // A hidden diagram is not refreshed. showEvent redraws once the dialog appears.
    if (diagram_->isVisible()) d.refreshX_();
}

// Returns Rejected without opening the dialog when either chain pointer is null. The form edits
// its own copies of the two chains. takeBack writes them to the caller after every reported change
// and again on OK, so after a reject the chains keep whatever was already written. While linked,
// the right chain receives a copy of the left one.
int editInputFilters(TFilterForm& form, const InputFilterRequest& r) {
    if (!r.left || !r.right) return QDialog::Rejected;
    FilterFormController& c = form.controller();
    c.useOwnChains();
    c.ownChain(Side::Left).copyfrom(*r.left);
    c.ownChain(Side::Right).copyfrom(*r.right);
    auto takeBack = [&form, &c, &r] {
        r.left->copyfrom(c.ownChain(Side::Left));
        r.right->copyfrom(form.linked() ? c.ownChain(Side::Left) : c.ownChain(Side::Right));
        if (r.link) *r.link = form.linked();
        if (r.applied) r.applied();
    };
    TFilterForm::Request q;
    q.sampleRate = r.inputRate;
    q.caption = inputFilterCaption(form.lang());
    // With no link pointer the dialog opens unlinked, and setLink forces that state onto the
    // controller.
    q.link = r.link && *r.link;
    q.setLink = true;
    q.colorL = r.colorL;
    q.colorR = r.colorR;
    q.onChange = takeBack;
    const int result = form.edit(q);
    if (result == QDialog::Accepted) takeBack();
    return result;
}

} // namespace tonalyx
