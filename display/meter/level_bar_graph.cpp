#include "display/meter/level_bar_graph.h"

#include "platform/colour.h"
#include "platform/ini_store.h"
#include "platform/numbers.h"
#include "platform/settings_table.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <string>

namespace tonalyx {

namespace {

constexpr const char* kChannelHint[2] = {"left(1) Ch. Level", "right(2) Ch. Level"};

int rounded(double v) {
    return toInt32(roundHalfEven(v));
}

// A fraction for a bar part; 0 for nothing to show (negative, NaN).
double partOf(double value) {
    return value > 0 ? value : 0;
}

uint32_t darker(uint32_t bgr) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t byte = (bgr >> shift) & 0xFF;
        if (byte > 16) byte -= 16;
        out |= byte << shift;
    }
    return out;
}

} // namespace

TLevelBarGraph::TLevelBarGraph(QWidget* parent) : QWidget(parent) {
    setObjectName("TLevelBarGraph");
    setAttribute(Qt::WA_OpaquePaintEvent);
    scaleFont_ = QFont(QStringLiteral("Sans Serif"));
    scaleFont_.setPointSize(8);
    for (int c = 0; c < 2; ++c)
        hints_[c] = QString::fromLatin1(kChannelHint[c]);
    hide();
    ResizeBars();
}

void TLevelBarGraph::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    setGeometry(ALeft, ATop - 10, AWidth, AHeight + 20);
    Fwidth = AWidth;
    Fheight = AHeight + 20;
    ResizeBars();
}

void TLevelBarGraph::ResizeBars() {
    if (fhoriz || fATstyle != 0) return;
    const int xs[2] = {2, Fwidth - 14};
    for (int b = 0; b < 4; ++b) {
        QRect& r = bars_[b].rect;
        r = QRect(xs[b / 2], r.top(), kBarWidth, r.height());
    }
    update();
}

void TLevelBarGraph::LevelLR(double L, double R) {
    SetLlevdB(L);
    SetRlevdB(R);
}

void TLevelBarGraph::SetLlevdB(double v) {
    if (!fOnOff) return;
    fLlevdB = v;
    layoutChannel(0, v);
}

void TLevelBarGraph::SetRlevdB(double v) {
    if (!fOnOff) return;
    fRlevdB = v;
    layoutChannel(1, v);
}

void TLevelBarGraph::emptyBars() {
    fLlevdB = fRlevdB = -1000;
    relayout();
}

void TLevelBarGraph::relayout() {
    layoutChannel(0, fLlevdB);
    layoutChannel(1, fRlevdB);
    update();
}

void TLevelBarGraph::layoutChannel(int channel, double v) {
    LevelBar& norm = bars_[channel * 2];
    LevelBar& over = bars_[channel * 2 + 1];
    // A level that moves the bars by less than a pixel repaints nothing: the meter gets a level
    // at every frame.
    const QRect oldNorm = norm.rect, oldOver = over.rect;
    const uint32_t oldNormCol = norm.brush, oldOverCol = over.brush;
    const auto changed = [&] {
        return norm.rect != oldNorm || over.rect != oldOver || norm.brush != oldNormCol ||
               over.brush != oldOverCol;
    };
    hints_[channel] = QString::fromLatin1(kChannelHint[channel]) + " " +
                      QString::fromStdString(formatReal("%2.1f", v)) + "dBFS";
    norm.brush = fNormalCol;
    over.brush = fOverCol;

    const double mn = fmindB, mx = fmaxdB, ov = fOverLevdB;
    const double H = Fheight - 15;
    const int panelHeight = Fheight;
    const int x = norm.rect.left();
    // A range without extent, or a threshold at its bottom, has no scale to draw a level on:
    // both parts stay empty rather than divide by zero.
    if (!(mx != mn) || !(ov != mn)) {
        norm.rect = QRect(x, panelHeight - 5, kBarWidth, 0);
        over.rect = QRect(x, 0, kBarWidth, 0);
        if (changed()) update();
        return;
    }
    // Far beyond any screen a part is clipped anyway; the limit keeps settings far outside the
    // range from overflowing the pixel arithmetic.
    constexpr double limit = 1 << 20;
    const double hn = rounded(std::clamp((ov - mn) / (mx - mn) * H, -limit, limit));
    const double f = std::min({hn, partOf((v - mn) / (ov - mn) * hn), limit});
    norm.rect = QRect(x, panelHeight - rounded(f) - 5, kBarWidth, std::max(rounded(f) - 5, 0));

    if (ov > mx) {
        over.rect = QRect(x, 0, kBarWidth, 0);
    } else {
        const double ho = rounded(std::clamp((mx - ov) / (mx - mn) * H, -limit, limit));
        // ov = mx: the over part has no room and stays empty.
        const double r = mx != ov ? partOf((v - ov) / (mx - ov) * ho) : 0;
        const double o = std::min({ho, r, limit});
        over.rect = QRect(x, panelHeight - rounded(f + o), kBarWidth, std::max(rounded(o) - 5, 0));
    }
    if (changed()) update();
}

void TLevelBarGraph::SetmaxLevdB(double v) {
    fmaxdB = fminmaxAuto ? v : ffixmaxdB;
    relayout();
}

void TLevelBarGraph::SetminLevdB(double v) {
    fmindB = fminmaxAuto ? v : ffixmindB;
    relayout();
}

void TLevelBarGraph::SetminmaxAuto(bool v) {
    fminmaxAuto = v;
    if (!v) {
        SetmaxLevdB(0);
        SetminLevdB(0);
    }
}

void TLevelBarGraph::SetColOver(uint32_t c) {
    fOverCol = c;
    update();
}

void TLevelBarGraph::SetColNormal(uint32_t c) {
    fNormalCol = c;
    update();
}

void TLevelBarGraph::clearScale(uint32_t backgroundColour) {
    pendingScale_ = DrawnScale{backgroundColour, {}};
    scalePending_ = true;
}

void TLevelBarGraph::drawScaleLabel(std::string_view label, int32_t row) {
    if (!scalePending_) return;
    pendingScale_.labels.emplace_back(std::string(label), row);
}

void TLevelBarGraph::paintScale(const DrawnScale& scale) {
    BitMSca.fill(toQColor(darker(scale.background)));
    QPainter p(&BitMSca);
    p.setFont(scaleFont_);
    p.setPen(Qt::black);
    const QFontMetrics fm(scaleFont_);
    for (const auto& [label, row] : scale.labels) {
        const QString text = QString::fromStdString(label);
        const int x = (BitMSca.width() - fm.horizontalAdvance(text)) / 2;
        const int top = row - fm.height() / 2 - 19;
        p.drawText(QRect(x, top, fm.horizontalAdvance(text) + 1, fm.height()), Qt::AlignLeft, text);
    }
}

void TLevelBarGraph::WriteScale(double DiaFymax, double DiaFymin) {
    if (!fOnOff || Fheight <= 0) return;
    int width = BitMSca.isNull() ? 1 : BitMSca.width();
    if (DiaFymax != kKeepRange && fminmaxAuto) SetmaxLevdB(DiaFymax);
    if (DiaFymin != kKeepRange && fminmaxAuto) SetminLevdB(DiaFymin);
    const bool shownBefore = scaleShown_;
    scaleShown_ = Fwidth - 27 > 0;
    if (scaleShown_) width = Fwidth - 27;
    bool changed = scaleShown_ != shownBefore;
    if (BitMSca.isNull() || BitMSca.height() != Fheight || BitMSca.width() != width) {
        // A new size keeps what the old image held until the diagram's scale is drawn on it.
        QImage resized(width, Fheight, QImage::Format_RGB32);
        resized.fill(toQColor(darker(kPanelColour)));
        QPainter p(&resized);
        if (!BitMSca.isNull()) p.drawImage(0, 0, BitMSca);
        p.end();
        BitMSca = resized;
        changed = true;
        // What the image holds is no longer the scale last drawn: the next one is drawn whole.
        scaleDrawn_ = false;
    }
    if (!scalePending_) {
        // Not the end of a scale from the diagram: the panel shows what it has.
        update();
        return;
    }
    scalePending_ = false;
    if (changed || !scaleDrawn_ || !(pendingScale_ == drawnScale_) || drawnFont_ != scaleFont_) {
        paintScale(pendingScale_);
        drawnScale_ = std::move(pendingScale_);
        drawnFont_ = scaleFont_;
        scaleDrawn_ = true;
        changed = true;
    }
    if (changed) update();
}

void TLevelBarGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), toQColor(kPanelColour));
    // The scale is kept here as well, so a repaint of the panel alone does not erase it.
    if (scaleShown_ && !BitMSca.isNull()) p.drawImage(11, 0, BitMSca);
    for (const LevelBar& b : bars_) {
        if (b.rect.height() <= 0) continue;
        p.fillRect(b.rect, toQColor(b.brush));
    }
}

bool TLevelBarGraph::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int x = help->pos().x();
        for (int c = 0; c < 2; ++c) {
            const int left = bars_[c * 2].rect.left();
            if (x >= left && x < left + kBarWidth) {
                QToolTip::showText(help->globalPos(), hints_[c], this);
                return true;
            }
        }
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QWidget::event(e);
}

// The meter's keys sit in the diagram window's section.
struct LevelMeterSettings {
    using Row = Setting<TLevelBarGraph>;
    static constexpr auto kColour = SettingForm::Int64;
    static constexpr auto kDefault = OutOfRange::UseDefault;
    static inline const Row rows[] = {
        Row::of<&TLevelBarGraph::ffixmaxdB>("LevelMeter.fixmaxdB", 0.0).finite(),
        Row::of<&TLevelBarGraph::ffixmindB>("LevelMeter.fixmindB", -50.0).finite(),
        Row::of<&TLevelBarGraph::fOverLevdB>("LevelMeter.overLevdB", -10.0).finite(),
        Row::with(
            "LevelMeter.ColOver", kColour, 0x0000FF,
            [](TLevelBarGraph& m, const SettingValue& v) { m.SetColOver(uint32_t(v.i)); },
            [](const TLevelBarGraph& m, SettingValue& v) { v.i = m.fOverCol; })
            .range(0, 0xFFFFFF, kDefault),
        Row::with(
            "LevelMeter.ColMormal", kColour, 0x008000,
            [](TLevelBarGraph& m, const SettingValue& v) { m.SetColNormal(uint32_t(v.i)); },
            [](const TLevelBarGraph& m, SettingValue& v) { v.i = m.fNormalCol; })
            .range(0, 0xFFFFFF, kDefault),
        Row::with(
            "LevelMeter.OnOff", SettingForm::Bool, true,
            [](TLevelBarGraph& m, const SettingValue& v) { m.SetOnOff(v.i != 0); },
            [](const TLevelBarGraph& m, SettingValue& v) { v.i = m.fOnOff; }),
        // Written for the record only: the window always runs the meter on the diagram's range.
        Row::of<&TLevelBarGraph::fminmaxAuto>("LevelMeter.minmaxAuto", true).writtenOnly(),
    };
};

void TLevelBarGraph::saveToIni(IniDocument& ini, std::string_view section) const {
    saveTable(LevelMeterSettings::rows, ini, section, *this);
}

void TLevelBarGraph::loadFromIni(const IniDocument& ini, std::string_view section) {
    loadTable(LevelMeterSettings::rows, ini, section, *this);
    SetminmaxAuto(true);
    relayout();
}

} // namespace tonalyx
