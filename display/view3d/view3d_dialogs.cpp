/*
 * Builds the 3D window's two settings windows: a dialog that edits an axis, filter, style and
 * colour record `d`, and a small always-on-top tool whose six scroll bars edit the view's
 * reference and eye point. Each window writes edits straight into its own record and hands the
 * whole record to its target TChild3D through a queued call (setDlgVals or setDlgValsS). QPointer
 * guards let either side be destroyed before that call runs. While widgets are loaded from a
 * record, a flag (filling_ or setting_) is raised so their change signals do not write back into
 * it. The tool reloads its record from the window through fillViewTool each time it is shown.
 */
#include "display/view3d/view3d_dialogs.h"

#include "display/diagram/axis_input.h"
#include "display/view3d/child3d.h"
#include "platform/colour.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace tonalyx {

namespace {

// Turns a double into an int for spin boxes and scroll bars. Non-finite values give 0, and others
// are clamped to ±2e9 before rounding so the result fits an int: 16.5 gives 17, and 1e12 gives
// 2000000000.
int rounded(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, -2.0e9, 2.0e9)));
}

} // namespace

// ---- TDia3dDlgF ----

TDia3dDlgF::TDia3dDlgF(QWidget* parent) : QDialog(parent) {
    setWindowTitle("3D");
    // Grid rows: axis groups on 0, filter and radio groups on 1, colours and check boxes on 2,
    // buttons on 3, range notice on 4.
    auto* grid = new QGridLayout(this);

    auto* gx = new QGroupBox("x-Axis [Hz]", this);
    auto* lx = new QGridLayout(gx);
    xminEdit = new QSpinBox(gx);
    xminEdit->setRange(0, 20000);
    xmaxEdit = new QSpinBox(gx);
    xmaxEdit->setRange(0, 100000);
    xmaxEdit->setSingleStep(100);
    lx->addWidget(new QLabel("min.", gx), 0, 0);
    lx->addWidget(xminEdit, 0, 1);
    lx->addWidget(new QLabel("max.", gx), 1, 0);
    lx->addWidget(xmaxEdit, 1, 1);
    grid->addWidget(gx, 0, 0);

    auto* gy = new QGroupBox("y-Axis [dB]", this);
    auto* ly = new QGridLayout(gy);
    yminEdit = new QSpinBox(gy);
    ymaxEdit = new QSpinBox(gy);
    for (QSpinBox* s : {yminEdit, ymaxEdit})
        s->setRange(-1000000, 1000000);
    ly->addWidget(new QLabel("min.", gy), 0, 0);
    ly->addWidget(yminEdit, 0, 1);
    ly->addWidget(new QLabel("max.", gy), 1, 0);
    ly->addWidget(ymaxEdit, 1, 1);
    grid->addWidget(gy, 0, 1);

    auto* gz = new QGroupBox("z-Axis ", this);
    auto* lz = new QGridLayout(gz);
    bandsEdit = new QSpinBox(gz);
    bandsEdit->setRange(2, 64);
    lz->addWidget(new QLabel("time", gz), 0, 0);
    lz->addWidget(new QLabel("ribbons", gz), 1, 0);
    lz->addWidget(bandsEdit, 1, 1);
    grid->addWidget(gz, 0, 2);

    auto* gf = new QGroupBox("Filter", this);
    auto* lf = new QVBoxLayout(gf);
    filterBox = new QComboBox(gf);
    filterBox->addItems(
        {"none", "smooth 1/4 octave", "smooth 1/2 octave", "strong smooth", "1/3 octave | terce"});
    lf->addWidget(filterBox);
    grid->addWidget(gf, 1, 0);

    // Fills the array in the order of `texts`, so the button index is the value stored
    // (d.YaxisMode or d.LF); at most three texts fit the array.
    auto radios = [this](const char* title, std::array<QRadioButton*, 3>& r,
                         std::initializer_list<const char*> texts) {
        auto* g = new QGroupBox(title, this);
        auto* l = new QVBoxLayout(g);
        int i = 0;
        for (const char* t : texts) {
            r[static_cast<size_t>(i)] = new QRadioButton(t, g);
            l->addWidget(r[static_cast<size_t>(i++)]);
        }
        return g;
    };
    grid->addWidget(radios("y-axis", yaxisRadio, {"normal", "0dB @ 1kHz", "0dB @ max"}), 1, 1);
    grid->addWidget(radios("visualizing", styleRadio, {"wire", "plain", "surface"}), 1, 2);

    auto* gc = new QGroupBox("Colors", this);
    auto* lc = new QGridLayout(gc);
    static const char* const kColourCaptions[6] = {"Win. Backg", "Lines", "Grid",
                                                   "Plains",     "Text",  "Dia. Backg"};
    // Two colour buttons per row: i/2 picks the row and (i%2)*2 the column, with the swatch one
    // column right, so i=3 lands in row 1, columns 2 and 3. The caption order must match
    // colourField's indices.
    for (int32_t i = 0; i < 6; ++i) {
        colourButtons[i] = new QPushButton(kColourCaptions[i], gc);
        swatches[i] = new QLabel(gc);
        swatches[i]->setFixedSize(24, 16);
        swatches[i]->setAutoFillBackground(true);
        lc->addWidget(colourButtons[i], i / 2, (i % 2) * 2);
        lc->addWidget(swatches[i], i / 2, (i % 2) * 2 + 1);
        // Works on a copy, so the record changes only when pickColour reports a chosen colour; a
        // cancelled dialog leaves it as it was.
        connect(colourButtons[i], &QPushButton::clicked, this, [this, i] {
            uint32_t c = colourField(i);
            if (pickColour && pickColour(c)) {
                colourField(i) = c;
                paintSwatch(i);
            }
        });
    }
    grid->addWidget(gc, 2, 0, 1, 2);

    auto* checks = new QVBoxLayout;
    xlogCheck = new QCheckBox("x-axis scale log.", this);
    ymaxAutoCheck = new QCheckBox("y max auto", this);
    zreverseCheck = new QCheckBox("z-axis reverse", this);
    openGlCheck = new QCheckBox("OpenGL", this);
    // All four boxes start hidden; FormActivate later shows only the OpenGL box, and only when
    // d.OpenGldesi is set.
    for (QCheckBox* c : {xlogCheck, ymaxAutoCheck, zreverseCheck, openGlCheck}) {
        checks->addWidget(c);
        c->hide();
    }
    grid->addLayout(checks, 2, 2);

    auto* buttons = new QHBoxLayout;
    okButton = new QPushButton("OK", this);
    applyButton = new QPushButton("&Apply", this);
    cancelButton = new QPushButton("cancel", this);
    helpButton = new QPushButton("&Help", this);
    for (QPushButton* b : {okButton, applyButton, cancelButton, helpButton})
        buttons->addWidget(b);
    grid->addLayout(buttons, 3, 0, 1, 3);
    okButton->setDefault(true);

    // The default picker; it is a replaceable member. An invalid QColor means the colour dialog
    // was cancelled, which reports false.
    pickColour = [this](uint32_t& c) {
        const QColor q = QColorDialog::getColor(toQColor(c), this);
        if (!q.isValid()) return false;
        c = fromQColor(q);
        return true;
    };

    rangeNotice = new QLabel(this);
    rangeNotice->setStyleSheet("color: #b00000;");
    rangeNotice->setWordWrap(true);
    rangeNotice->hide();
    grid->addWidget(rangeNotice, 4, 0, 1, 3);
    // A waterfall on a log axis from zero collapses to a strip: the range is refused here.
    auto rangeAccepted = [this] {
        const auto why = xRangeError(d.xmin, d.xmax, d.xlog);
        rangeNotice->setText(why ? QString::fromStdString(*why) : QString());
        rangeNotice->setVisible(why.has_value());
        return !why;
    };
    // OK closes without posting the record, while Apply posts it first and then closes with
    // kResultApply.
    connect(okButton, &QPushButton::clicked, this, [this, rangeAccepted] {
        if (rangeAccepted()) done(kResultOK);
    });
    connect(applyButton, &QPushButton::clicked, this, [this, rangeAccepted] {
        if (!rangeAccepted()) return;
        NotifyApply();
        done(kResultApply);
    });
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // A new limit is taken only while it keeps min below max; otherwise the edit shows the
    // stored value again.
    auto limits = [this](QSpinBox* lo, QSpinBox* hi, double& dlo, double& dhi) {
        // The handlers hold references into the member `d`, which lives as long as the dialog.
        // Example: with xmax 20000, entering 20000 in xmin fails v < dhi, so the edit snaps back
        // to the stored xmin.
        connect(lo, &QSpinBox::valueChanged, this, [this, lo, &dlo, &dhi](int v) {
            // While FormActivate loads the edits, the min/max check is skipped, so the order in
            // which the limits are set does not matter.
            if (filling_) return;
            if (v < dhi)
                dlo = v;
            else
                lo->setValue(rounded(dlo));
        });
        connect(hi, &QSpinBox::valueChanged, this, [this, hi, &dlo, &dhi](int v) {
            if (filling_) return;
            if (v > dlo)
                dhi = v;
            else
                hi->setValue(rounded(dhi));
        });
    };
    limits(xminEdit, xmaxEdit, d.xmin, d.xmax);
    limits(yminEdit, ymaxEdit, d.ymin, d.ymax);
    connect(bandsEdit, &QSpinBox::valueChanged, this, [this](int v) {
        if (!filling_) d.Zbands = v;
    });
    connect(filterBox, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The guard against -1 keeps the index that Qt reports for an empty box out of the record.
        if (!filling_ && i >= 0) d.FDfilter = i;
    });
    for (int32_t i = 0; i < 3; ++i) {
        // `toggled` fires for the button turning off as well as the one turning on; only the one
        // turning on writes its index.
        connect(yaxisRadio[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on && !filling_) d.YaxisMode = i;
        });
        connect(styleRadio[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on && !filling_) d.LF = i;
        });
    }
    connect(ymaxAutoCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) d.YmaxAuto = on;
    });
    connect(zreverseCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) d.zreverse = on;
    });
    connect(openGlCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) d.makeOpenGL = on;
    });
}

// Indices 0..5 follow the caption order; any other index falls through to the diagram background.
uint32_t& TDia3dDlgF::colourField(int32_t i) {
    switch (i) {
    case 0:
        return d.BackCol;
    case 1:
        return d.LineCol;
    case 2:
        return d.gridCol;
    case 3:
        return d.FFlaeCol;
    case 4:
        return d.TextCol;
    default:
        return d.DiaBGCol;
    }
}

void TDia3dDlgF::paintSwatch(int32_t i) {
    QPalette p = swatches[i]->palette();
    p.setColor(QPalette::Window, toQColor(colourField(i)));
    swatches[i]->setPalette(p);
}

// Any other language value leaves the captions as they are, and the OK text is never changed.
void TDia3dDlgF::setlang(int32_t Lang) {
    if (Lang == kLangEnglish) {
        applyButton->setText("Apply");
        cancelButton->setText("Cancel");
        helpButton->setText("Help");
    } else if (Lang == kLangGerman) {
        applyButton->setText(QString::fromUtf8("Übernehmen"));
        cancelButton->setText("Abbrechen");
        helpButton->setText("Hilfe");
    }
}

// Loads every widget from `d` with filling_ raised, so no handler rewrites or rejects a value.
// Out-of-range codes are clamped for display: the filter to 0..4 and the radio choices to 0..2.
void TDia3dDlgF::FormActivate() {
    filling_ = true;
    xminEdit->setValue(rounded(d.xmin));
    xmaxEdit->setValue(rounded(d.xmax));
    yminEdit->setValue(rounded(d.ymin));
    ymaxEdit->setValue(rounded(d.ymax));
    bandsEdit->setRange(2, 64);
    // The spin box clamps an out-of-range d.Zbands to 2..64 on screen only; the record keeps its
    // own value until the user edits it.
    bandsEdit->setValue(d.Zbands);
    filterBox->setCurrentIndex(std::clamp(d.FDfilter, 0, 4));
    yaxisRadio[static_cast<size_t>(std::clamp(d.YaxisMode, 0, 2))]->setChecked(true);
    styleRadio[static_cast<size_t>(std::clamp(d.LF, 0, 2))]->setChecked(true);
    for (int32_t i = 0; i < 6; ++i)
        paintSwatch(i);
    xlogCheck->setChecked(d.xlog);
    ymaxAutoCheck->setChecked(d.YmaxAuto);
    zreverseCheck->setChecked(d.zreverse);
    openGlCheck->setChecked(d.makeOpenGL);
    openGlCheck->setVisible(d.OpenGldesi);
    filling_ = false;
}

// Reloading on each show makes a record changed by code while the dialog was hidden appear
// correctly.
void TDia3dDlgF::showEvent(QShowEvent* e) {
    FormActivate();
    QDialog::showEvent(e);
}

void TDia3dDlgF::NotifyApply() {
    if (!applyTarget) return;
    // Posted: the window reads the record as it stands when the notification arrives. The
    // dialog may be gone by then.
    QPointer<TDia3dDlgF> self(this);
    QPointer<TChild3D> target(applyTarget);
    QMetaObject::invokeMethod(
        applyTarget,
        [self, target] {
            if (self && target) target->setDlgVals(self->d);
        },
        Qt::QueuedConnection);
}

// ---- Tview3dset ----

Tview3dset::Tview3dset(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle("3D");
    constexpr int kWidth = 84;
    setFixedWidth(kWidth);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(2, 2, 2, 2);
    lay->setSpacing(2);
    static const char* const kAxes[3] = {"x", "y", "z"};
    // Bars 0..2 are the reference point and 3..5 the eye point, each ordered x, y, z; a heading
    // label goes before bars 0 and 3.
    for (int32_t b = 0; b < 6; ++b) {
        if (b % 3 == 0) lay->addWidget(new QLabel(b == 0 ? "Ref. Point" : "Eye Point", this));
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(kAxes[b % 3], this));
        bars[b] = new QScrollBar(Qt::Horizontal, this);
        bars[b]->setRange(-500, 500);
        bars[b]->setFixedWidth(kWidth - 16);
        row->addWidget(bars[b]);
        lay->addLayout(row);
        connect(bars[b], &QScrollBar::valueChanged, this, [this, b](int v) { scrolled(b, v); });
    }
    defaultButton = new QPushButton("Default View", this);
    lay->addWidget(defaultButton);
    connect(defaultButton, &QPushButton::clicked, this, &Tview3dset::defaultView);
    for (int32_t i = 0; i < 2; ++i) {
        auto* row = new QHBoxLayout;
        viewButtons[i] = new QPushButton(i == 0 ? "View 1" : "View 2", this);
        viewButtons[i]->setToolTip(i == 0 ? "Restore saved View1" : "Restore saved View2");
        storeButtons[i] = new QPushButton("S", this);
        storeButtons[i]->setToolTip("Store current values");
        for (QPushButton* b : {viewButtons[i], storeButtons[i]}) {
            b->setFixedWidth(kWidth / 2 - 4);
            row->addWidget(b);
        }
        lay->addLayout(row);
        connect(viewButtons[i], &QPushButton::clicked, this, [this, i] { restoreView(i + 1); });
        connect(storeButtons[i], &QPushButton::clicked, this, [this, i] { storeView(i + 1); });
    }
    confirm = [this](const QString& q) {
        return QMessageBox::question(this, "3D", q, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
}

// Reference bars count hundredths and eye bars tenths: value 47 on bar 0 gives xflu 0.47, and 171
// on bar 5 gives zbe 17.1. The -500..500 range thus spans ±5 for the reference point and ±50 for
// the eye point.
void Tview3dset::scrolled(int32_t bar, int value) {
    if (setting_) return;
    double* const fields[6] = {&d.xflu, &d.yflu, &d.zflu, &d.xbe, &d.ybe, &d.zbe};
    *fields[bar] = bar < 3 ? value / 100.0 : value / 10.0;
    setit();
}

// Hints show the value rounded to an int, so a reference coordinate such as 0.47 reads as 0.
void Tview3dset::UpdateHints() {
    const double v[6] = {d.xflu, d.yflu, d.zflu, d.xbe, d.ybe, d.zbe};
    for (int32_t b = 0; b < 6; ++b)
        bars[b]->setToolTip(QString::number(rounded(v[b])));
}

// Runs on every scroll step, posting the full record each time; the hints update even when there
// is no target.
void Tview3dset::setit() {
    UpdateHints();
    if (!target) return;
    QPointer<Tview3dset> self(this);
    QPointer<TChild3D> t(target);
    QMetaObject::invokeMethod(
        target,
        [self, t] {
            if (self && t) t->setDlgValsS(self->d);
        },
        Qt::QueuedConnection);
}

// Arguments come z, y, x, but the bars are ordered x, y, z. setting_ stops the bars' valueChanged
// from calling scrolled, which would overwrite `d` with the rounded bar values and post them. A
// value beyond a bar's range is clamped only on the bar.
void Tview3dset::setFluBet(double zf, double yf, double xf, double zb, double yb, double xb) {
    d.zflu = zf;
    d.yflu = yf;
    d.xflu = xf;
    d.zbe = zb;
    d.ybe = yb;
    d.xbe = xb;
    UpdateHints();
    setting_ = true;
    const double v[6] = {xf * 100, yf * 100, zf * 100, xb * 10, yb * 10, zb * 10};
    for (int32_t b = 0; b < 6; ++b)
        bars[b]->setValue(rounded(v[b]));
    setting_ = false;
}

void Tview3dset::defaultView() {
    // The same numbers TChild3D starts with in x1flu..z1bet.
    setFluBet(0, -0.12, 0.47, 17.1, 16, 5);
    setit();
}

// Nothing is stored unless `confirm` is set and answers yes; any `which` other than 1 writes
// preset 2.
void Tview3dset::storeView(int32_t which) {
    const QString q =
        which == 1 ? "store current view in preset 1" : "store current view in preset 2";
    if (!confirm || !confirm(q)) return;
    if (which == 1) {
        d.d1xflu = d.xflu;
        d.d1yflu = d.yflu;
        d.d1zflu = d.zflu;
        d.d1xbe = d.xbe;
        d.d1ybe = d.ybe;
        d.d1zbe = d.zbe;
    } else {
        d.d2xflu = d.xflu;
        d.d2yflu = d.yflu;
        d.d2zflu = d.zflu;
        d.d2xbe = d.xbe;
        d.d2ybe = d.ybe;
        d.d2zbe = d.zbe;
    }
}

void Tview3dset::restoreView(int32_t which) {
    if (which == 1)
        setFluBet(d.d1zflu, d.d1yflu, d.d1xflu, d.d1zbe, d.d1ybe, d.d1xbe);
    else
        setFluBet(d.d2zflu, d.d2yflu, d.d2xflu, d.d2zbe, d.d2ybe, d.d2xbe);
    setit();
}

// A null sender only hides the tool. Otherwise a hidden tool opens 10 px inside the sender's right
// edge and 40 px above its bottom. Either way, the bars are then resynced from `d`.
void Tview3dset::showit(QWidget* sender) {
    if (!sender) {
        if (isVisible()) hide();
        return;
    }
    if (!isVisible()) {
        const QRect s = sender->frameGeometry();
        move(s.left() + s.width() - width() - 10, s.top() + s.height() - height() - 40);
        show();
    }
    setFluBet(d.zflu, d.yflu, d.xflu, d.zbe, d.ybe, d.xbe);
}

void Tview3dset::showEvent(QShowEvent* e) {
    // Whenever the tool appears it starts from the view itself, so a first scroll never sends
    // coordinates nobody has set.
    if (target) {
        // Replaces the record with the window's current view before the bars are set from it.
        target->fillViewTool(*this);
        setFluBet(d.zflu, d.yflu, d.xflu, d.zbe, d.ybe, d.xbe);
    }
    QWidget::showEvent(e);
}

void Tview3dset::closeEvent(QCloseEvent* e) {
    // Close requests are refused, so the tool stays open; showit(nullptr) is what hides it.
    e->ignore();
}

} // namespace tonalyx
