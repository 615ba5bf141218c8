/*
 * Shows a loudspeaker's Thiele-Small parameters in a fixed-height panel and lists them in a report
 * window. A curve dropped on one of the two drop fields is looked up by slot through curveOf_,
 * valuesOf copies its impedance, frequency and, when present, phase, and the first or second
 * computation updates the shared record from TSPdata(); showTSPS then renders a converted copy of
 * that record. The list button fills TTSPmemoform from the same record, and the report keeps its
 * lines for saving as RTF or text. registerLoudspeakerDisplays wires the panel to the diagram
 * window's curve slots.
 */
#include "display/modes/loudspeaker/tsp_display.h"

#include "display/curves/curve.h"
#include "display/diagram/diagram.h"
#include "display/diagram_window/diagram_window.h"
#include "display/diagram_window/legend_square.h"
#include "measure/core/registry.h"
#include "platform/numbers.h"
#include "platform/replacing_file.h"

#include <QDate>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tonalyx {

namespace {

// The panel's fixed height, set in the TTSPform constructor.
constexpr int kPanelHeight = 102;
// Factors for the second unit on each showTSPS line: the cm² area, gram mass and litre volumes are
// multiplied by these for the in², oz and ft³ figures.
constexpr double kSquareInch = 0.155000310001;
constexpr double kOunce = 0.0352739619496;
constexpr double kCubicFoot = 0.0353146667215;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// The label has no parent; adding it to the grid reparents it to the panel. A null hint leaves it
// without a tooltip.
QLabel* caption(const char* text, const char* hint) {
    auto* l = new QLabel(text);
    if (hint) l->setToolTip(hint);
    return l;
}

// Parallel arrays of one curve; phase stays empty when the curve has none.
struct CurveValues {
    std::vector<double> z, phase, f;
};

CurveValues valuesOf(const Tcurve& c) {
    CurveValues v;
    // Only points that have an x value are taken: 500 curve points on a 400-sample axis give 400
    // values, and no x axis gives none.
    const int32_t n = std::min(c.points(), c.xaxis ? c.xaxis->samples() : 0);
    for (int32_t i = 0; i < n; ++i) {
        v.z.push_back(c.OriY->smpoi()[i]);
        v.f.push_back(c.xaxis->smpoi()[i]);
    }
    // A curve of an impedance sweep carries its phase; without one the fit uses |Z| alone.
    if (c.OriPh && c.OriPh->samples() >= n) {
        // A phase array that is zero over all n points counts as no phase, so the fit gets an
        // empty vector and uses the magnitude alone.
        bool any = false;
        for (int32_t i = 0; i < n; ++i)
            any = any || c.OriPh->smpoi()[i] != 0;
        if (any) v.phase.assign(c.OriPh->smpoi(), c.OriPh->smpoi() + n);
    }
    return v;
}

} // namespace

// The tag is kept as the dynamic property "tag"; the field itself never reads it.
TspDropField::TspDropField(const QString& text, int tag, QWidget* parent) : QLabel(text, parent) {
    setAcceptDrops(true);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAlignment(Qt::AlignCenter);
    setMinimumSize(110, 36);
    setProperty("tag", tag);
}

// Drags without a curve slot are not accepted, so the field never offers a drop for them.
void TspDropField::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasFormat(kCurveSlotMime)) e->acceptProposedAction();
}

void TspDropField::dropEvent(QDropEvent* e) {
    if (takeDrop(*e->mimeData())) e->acceptProposedAction();
}

// The payload is read as decimal text: "7" calls onDrop(7), while "12", "-1" or non-numeric text
// are refused with false. True is returned even when no onDrop is set.
bool TspDropField::takeDrop(const QMimeData& mime) {
    if (!mime.hasFormat(kCurveSlotMime)) return false;
    bool ok = false;
    const int slot = mime.data(kCurveSlotMime).toInt(&ok);
    if (!ok || slot < 0 || slot > 11) return false;
    if (onDrop) onDrop(slot);
    return true;
}

TTSPform::TTSPform(std::function<const Tcurve*(int32_t slot)> curveOf, QWidget* parent)
    : QFrame(parent), curveOf_(std::move(curveOf)) {
    setObjectName("TSPpanel");
    setFixedHeight(kPanelHeight);
    setFrameShape(QFrame::StyledPanel);
    // Tags 723 and 724 are stored on the two fields as given.
    FirstTSPmea = new TspDropField("1. Measurement", 723, this);
    FirstTSPmea->setToolTip("Drop a curve to determine fs, Zmax, Rdc, Qms,Qel and Qts");
    SecondTSPmea = new TspDropField("2. Measurement", 724, this);
    SecondTSPmea->setToolTip("drop a curve to determine Mmd, Cms and Vas");
    EdRdc = new QLineEdit(this);
    EdRdc->setMaximumWidth(60);
    // Each pointer member is created through its address, all owned by the panel.
    for (QLabel** l : {&LaSd, &LaMms, &LaVb, &Lafs, &LaZmax, &LaQms, &LaQel, &LaQts, &LaMmd, &LaCms,
                       &LaVas, &LaFit, &LaError})
        *l = new QLabel(this);
    // "." is the no-error text each computation resets the row to before it runs.
    LaError->setText(".");
    LaError->setStyleSheet("color: #b00000");
    auto* list = new QPushButton("List / Print", this);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    // Each caption takes column col and its value col + 1, so the four caption/value pairs fill
    // columns 0 to 7, which the fit and error rows span.
    const auto put = [&](int row, int col, QLabel* cap, QWidget* value) {
        grid->addWidget(cap, row, col);
        grid->addWidget(value, row, col + 1);
    };
    put(0, 0, caption("fs", "free air resonant frequency of the transducer"), Lafs);
    put(1, 0, caption("Zmax", "Impedance at resonant frequency"), LaZmax);
    auto* rdc = new QHBoxLayout;
    rdc->addWidget(EdRdc);
    rdc->addWidget(new QLabel("Ohm"));
    grid->addWidget(caption("Rdc", "DC electrical resistance of the voice coil"), 2, 0);
    grid->addLayout(rdc, 2, 1);
    put(0, 2, caption("Qms", "mechanical Q of the tranducer"), LaQms);
    put(1, 2, caption("Qel", "electrical Q of the transducer"), LaQel);
    put(2, 2, caption("Qts", nullptr), LaQts);
    put(0, 4, caption("Mmd", nullptr), LaMmd);
    put(1, 4, caption("Cms", nullptr), LaCms);
    put(2, 4, caption("Vas", "compliance volume of the transducer"), LaVas);
    put(0, 6, caption("Sd", "area of the transducer diaphraghm"), LaSd);
    put(1, 6, caption("Mms", nullptr), LaMms);
    put(2, 6, caption("Vb", nullptr), LaVb);
    grid->addWidget(LaFit, 3, 0, 1, 8);
    grid->addWidget(LaError, 4, 0, 1, 8);

    auto* drops = new QVBoxLayout;
    drops->setSpacing(2);
    auto* title = new QLabel("Thiele-Small Parameter");
    title->setStyleSheet("font-weight: bold");
    drops->addWidget(title);
    drops->addWidget(FirstTSPmea);
    drops->addWidget(SecondTSPmea);
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(4, 2, 4, 2);
    top->addLayout(drops);
    top->addLayout(grid, 1);
    top->addWidget(list);

    // One report window per panel, owned by it and refilled on each list click.
    memo_ = new TTSPmemoform(this);
    // An empty slot, or a panel without a curve lookup, ignores the drop.
    FirstTSPmea->onDrop = [this](int32_t slot) {
        const Tcurve* c = curveOf_ ? curveOf_(slot) : nullptr;
        if (c) Butdet1Click(*c);
    };
    SecondTSPmea->onDrop = [this](int32_t slot) {
        const Tcurve* c = curveOf_ ? curveOf_(slot) : nullptr;
        if (c) Butdet2Click(*c);
    };
    // textEdited fires only on user typing, not on showTSPS's setText, so redisplay does not write
    // back; editingFinished also catches Enter and leaving the field.
    connect(EdRdc, &QLineEdit::textEdited, this, [this] { edRdcChanged(); });
    connect(EdRdc, &QLineEdit::editingFinished, this, [this] { edRdcChanged(); });
    // The report is refilled from the current record on every click, so it never shows older
    // values.
    connect(list, &QPushButton::clicked, this, [this] {
        memo_->fill(TSPdata(), reportInGerman());
        memo_->show();
        memo_->raise();
    });
    showTSPS(TSPdata());
}

// Redisplays the shared record each time the panel becomes visible.
void TTSPform::showEvent(QShowEvent* e) {
    showTSPS(TSPdata());
    QFrame::showEvent(e);
}

// The typed resistance is stored only while the given-Rdc switch is on and the text parses to a
// finite number; "abc" or an empty field leave the record as it was.
void TTSPform::edRdcChanged() {
    tTSP& t = TSPdata();
    const auto v = parseReal(trimBlanks(EdRdc->text().toStdString()));
    if (v && std::isfinite(*v) && t.bVorgabeRdc) t.fVorgabeRdc = *v;
}

void TTSPform::Butdet1Click(const Tcurve& curve) {
    // A curve without points or x axis is ignored and leaves the error row as it was.
    if (curve.points() <= 0 || !curve.xaxis) return;
    LaError->setText(".");
    const CurveValues v = valuesOf(curve);
    const int32_t code = calcFirstWithFit(v.z, v.phase, v.f, TSPdata());
    // On failure the shown values stay those of the last success and only the error row changes.
    if (code == kTspOK)
        showTSPS(TSPdata());
    else
        LaError->setText(qs(tspErrorText(code, TSPdata())));
}

void TTSPform::Butdet2Click(const Tcurve& curve) {
    if (curve.points() <= 0 || !curve.xaxis) return;
    LaError->setText(".");
    const CurveValues v = valuesOf(curve);
    const int32_t code = calcSecondWithFit(v.z, v.phase, v.f, TSPdata());
    if (code == kTspOK)
        showTSPS(TSPdata());
    else
        LaError->setText(qs(tspErrorText(code, TSPdata())));
}

// SdFromDiameter works on a copy, so displaying never alters the shared record.
void TTSPform::showTSPS(const tTSP& d) {
    tTSP t = d;
    SdFromDiameter(t);
    LaSd->setText(qs(formatValues("%6.1f cm²,%5.2f in²", {t.Sd_cm, t.Sd_cm * kSquareInch})));
    LaMms->setText(qs(formatValues("%6.1f g  ,%5.2f oz", {t.Mms_g, t.Mms_g * kOunce})));
    LaVb->setText(qs(formatValues("%6.1f l  ,%5.2f ft³", {t.Vb_dm, t.Vb_dm * kCubicFoot})));
    Lafs->setText(qs(formatValues("%4.1f Hz ", {t.fs})));
    LaZmax->setText(qs(formatValues("%4.1f Ohm", {t.Zmax})));
    // The field shows the given resistance when that switch is on, otherwise the measured Rdc, and
    // is editable only in the first case.
    EdRdc->setText(qs(formatValues("%4.1f", {t.bVorgabeRdc ? t.fVorgabeRdc : t.Rdc})));
    EdRdc->setEnabled(t.bVorgabeRdc);
    LaQms->setText(qs(formatValues("%5.2f ", {t.Qms})));
    LaQel->setText(qs(formatValues("%5.2f ", {t.Qel})));
    LaQts->setText(qs(formatValues("%5.2f ", {t.Qts})));
    // With Vas taken against a box volume, Mmd and Cms are shown as dashes instead of numbers.
    if (t.VasoverVb) {
        LaMmd->setText("   -- ");
        LaCms->setText("   -- ");
    } else {
        LaMmd->setText(qs(formatValues("%6.2f g,%6.3f oz", {t.Mmd_g, t.Mmd_g * kOunce})));
        LaCms->setText(qs(formatValues("%6.2f mm/N", {t.Cms_mmN})));
    }
    LaVas->setText(qs(formatValues("%6.2f l,%6.3f ft³", {t.Vas_dm, t.Vas_dm * kCubicFoot})));
    // le is multiplied by 1e3 to print in mH. The second fit's figures are appended only when the
    // first fit succeeded.
    if (t.fit.ok) {
        std::string fit = formatValues("Model fit: Re %.3f Ohm, Le %.3f mH, fs %.2f Hz, Qms %.3f, "
                                       "Qes %.3f, Qts %.3f, residual %.2f %%",
                                       {t.fit.re, t.fit.le * 1e3, t.fit.fs, t.fit.qms, t.fit.qes,
                                        t.fit.qts, t.fit.residualPercent});
        if (t.fit2.ok)
            fit += t.VasoverVb ? formatValues("; Vas %.2f l", {t.fitVas_dm})
                               : formatValues("; Mmd %.2f g, Cms %.3f mm/N, Vas %.2f l",
                                              {t.fitMmd_g, t.fitCms_mmN, t.fitVas_dm});
        LaFit->setText(qs(fit));
    } else {
        LaFit->setText({});
    }
}

TTSPmemoform::TTSPmemoform(QWidget* parent) : QDialog(parent) {
    setWindowTitle("TSP - Parameter");
    // The Qt::Window flag gives the report its own top-level window although it has a parent.
    setWindowFlag(Qt::Window);
    TSPmemo = new QTextEdit(this);
    TSPmemo->setObjectName("TSPmemo");
    TSPmemo->setMinimumSize(640, 480);
    auto* print = new QPushButton("&Print");
    auto* save = new QPushButton("&Save");
    auto* help = new QPushButton("&Help");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(print);
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(help);
    auto* top = new QVBoxLayout(this);
    top->addWidget(TSPmemo);
    top->addLayout(buttons);
    // Prints only when the print dialog is accepted; cancelling prints nothing.
    connect(print, &QPushButton::clicked, this, [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted) printTo(printer);
    });
    connect(save, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getSaveFileName(
            this, "Save", "TSPpara.rtf", "RTF text files (*.rtf);;Text Files (*.txt)");
        // An empty name means the file dialog was cancelled.
        if (name.isEmpty()) return;
        std::string error;
        if (!saveTo(name.toStdString(), error)) QMessageBox::warning(this, "Save", qs(error));
    });
    connect(help, &QPushButton::clicked, this, [this] {
        QMessageBox::information(this, "Help",
                                 "Thiele-Small parameters: drop the free-air impedance curve on "
                                 "\"1. Measurement\", then the curve with added mass or in the "
                                 "test box on \"2. Measurement\".");
    });
}

void TTSPmemoform::fill(const tTSP& t, bool german) {
    // The C locale keeps the date in the same ISO form whatever the system language.
    const std::string date =
        QLocale::c().toString(QDate::currentDate(), "yyyy-MM-dd").toStdString();
    // lines_ keeps the report for saveTo, so saving writes the report as filled, while printing
    // uses the text box's document.
    lines_ = tspReportLines(t, german, date);
    TSPmemo->clear();
    QString html = "<pre style=\"font-family: 'Courier New', monospace; font-size: 9pt\">";
    for (const ReportLine& l : lines_) {
        // Each line is HTML-escaped before styling, and the pre block keeps its spacing and line
        // breaks.
        const QString text = qs(l.text).toHtmlEscaped();
        switch (l.style) {
        case ReportLine::Style::Bold:
            html += "<b>" + text + "</b>";
            break;
        case ReportLine::Style::Italic:
            html += "<i>" + text + "</i>";
            break;
        case ReportLine::Style::Signature:
            html += "<span style=\"color:#808000; font-family:'comic sans ms'\"><b><i>" + text +
                    "</i></b></span>";
            break;
        case ReportLine::Style::Plain:
            html += text;
            break;
        }
        html += "\n";
    }
    html += "</pre>";
    TSPmemo->setHtml(html);
}

bool TTSPmemoform::saveTo(const std::string& path, std::string& error) const {
    // Names shorter than four characters are saved as plain text; "A.RTF" counts as rich text.
    const bool rtf =
        path.size() >= 4 &&
        QString::fromStdString(path.substr(path.size() - 4)).compare(".rtf", Qt::CaseInsensitive) ==
            0;
    return writeFileReplacing(path, rtf ? tspReportRtf(lines_) : tspReportText(lines_), error);
}

void TTSPmemoform::printTo(QPrinter& printer) const {
    // Prints the text box's document as it currently stands.
    printer.setDocName("Thiele-Small Parameter/Tonalyx");
    TSPmemo->document()->print(&printer);
}

bool reportInGerman() {
    return QLocale::system().language() == QLocale::German;
}

void registerLoudspeakerDisplays(ModeDisplays& displays) {
    displays.addSecondaryPanel(kPanelLoudspeaker, [](QWidget* parent, MeasureEnvironment&) {
        // A parent that is not a diagram window gives a null window, and every slot lookup then
        // yields null.
        auto* window = qobject_cast<Tdiafrm*>(parent);
        return new TTSPform(
            [window](int32_t slot) -> const Tcurve* {
                // Slots outside 0 .. kCurves-1 and curves without ValidData give null, so drops of
                // them do nothing.
                if (!window || slot < 0 || slot >= TDiagramm::kCurves) return nullptr;
                const Tcurve* c = window->diagram().aline[static_cast<size_t>(slot)].get();
                return c && c->ValidData ? c : nullptr;
            },
            parent);
    });
}

} // namespace tonalyx
