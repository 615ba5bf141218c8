/*
 * Builds the analysis dialog's controls and keeps them in step with dANAdata. SetDlgData fills the
 * controls from a copy and enables groups by the mode's option bits. Check boxes write their flags
 * into dANAdata as they change. The typed fields (band, fundamental, threshold) and the weighting
 * name reach dANAdata only through takeFields, when OK or Apply is pressed. The harmonic boxes
 * edit bits of Hx and then redraw from Hx through refreshHarmonics. The wow-and-flutter setup runs
 * a nested dialog and takes back five fields when it is accepted.
 */
#include "display/dialogs/analysis_dialog.h"

#include "measure/analysis/result_descriptors.h"
#include "measure/analysis/weighting.h"
#include "measure/core/registry.h"
#include "platform/notifier.h"
#include "platform/numbers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

namespace tonalyx {

namespace {

// The bits the H2..H9 boxes set, 1 << (n - 1) for n = 2..9: 2 + 4 + ... + 256 = 0x1FE. Bit 0
// belongs to noise and lies outside this mask.
constexpr int32_t kAllHarmonics = 0x1FE;

// Gives no value when parseInteger rejects the trimmed text; range checks are left to takeFields.
std::optional<int64_t> fieldInteger(const QLineEdit* e) {
    return parseInteger(trimBlanks(e->text().toStdString()));
}

} // namespace

TAnaly::TAnaly(QWidget* parent) : QDialog(parent) {
    setModal(true);
    // Parented to this dialog, so Qt deletes the nested setup dialog along with it.
    WuFDlg = new TFoWuFDlg(this);
    // Both hooks are replaceable std::function members; filterChosen and setupWowFlutter call them
    // instead of opening the dialogs directly.
    chooseUserFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), "Filter File (*.cor)")
            .toStdString();
    };
    runWowFlutterSetup = [](TFoWuFDlg& dlg) { return dlg.exec(); };

    auto* grid = new QGridLayout(this);
    LaFreqLow = new QLabel(this);
    EdFreqLow = new QLineEdit(this);
    LaFreqHigh = new QLabel(this);
    EdFreqHigh = new QLineEdit(this);
    CBanaFilter = new QComboBox(this);
    for (const char* name : WeightingNames)
        CBanaFilter->addItem(name);
    CBFilterFFT = new QCheckBox(this);
    grid->addWidget(LaFreqLow, 0, 0);
    grid->addWidget(EdFreqLow, 0, 1);
    grid->addWidget(LaFreqHigh, 1, 0);
    grid->addWidget(EdFreqHigh, 1, 1);
    grid->addWidget(CBanaFilter, 2, 0, 1, 2);
    grid->addWidget(CBFilterFFT, 3, 0, 1, 2);

    CBfindfund = new QCheckBox(this);
    LaFundManuel = new QLabel(this);
    EdFundManuel = new QLineEdit(this);
    Laschwellwert = new QLabel(this);
    Edschwellwert = new QLineEdit(this);
    grid->addWidget(CBfindfund, 0, 2, 1, 2);
    grid->addWidget(LaFundManuel, 1, 2);
    grid->addWidget(EdFundManuel, 1, 3);
    grid->addWidget(Laschwellwert, 2, 2);
    grid->addWidget(Edschwellwert, 2, 3);

    auto* harm = new QGridLayout;
    // The boxes sit four to a row. They react to clicked, which unlike toggled fires only on user
    // clicks, so refreshHarmonics setting their check states does not re-enter these handlers.
    for (int n = 2; n <= 9; ++n) {
        QCheckBox*& b = CBh[static_cast<size_t>(n - 2)];
        b = new QCheckBox(QString("H%1").arg(n), this);
        harm->addWidget(b, (n - 2) / 4, (n - 2) % 4);
        connect(b, &QCheckBox::clicked, this, [this, n](bool on) {
            if (on)
                dANAdata.Hx |= 1 << (n - 1);
            else
                dANAdata.Hx &= ~(1 << (n - 1));
            refreshHarmonics();
        });
    }
    CBnoise = new QCheckBox(this);
    CBthd = new QCheckBox("THD", this);
    CBdistinPerc = new QCheckBox(this);
    harm->addWidget(CBnoise, 2, 0, 1, 2);
    harm->addWidget(CBthd, 2, 2, 1, 2);
    harm->addWidget(CBdistinPerc, 3, 0, 1, 4);
    grid->addLayout(harm, 4, 0, 1, 4);
    // Bit 0 of Hx; no redraw is needed because no other box depends on this bit.
    connect(CBnoise, &QCheckBox::clicked, this, [this](bool on) {
        if (on)
            dANAdata.Hx |= 1;
        else
            dANAdata.Hx &= ~1;
    });
    // Checking THD sets all eight harmonic bits. Unchecking it writes nothing, and
    // refreshHarmonics then shows THD checked again while those bits stay set. THD goes off by
    // clearing any single harmonic.
    connect(CBthd, &QCheckBox::clicked, this, [this](bool on) {
        if (on) dANAdata.Hx |= kAllHarmonics;
        refreshHarmonics();
    });

    GBresultText = new QGroupBox(this);
    auto* rt = new QGridLayout(GBresultText);
    CBresultLeft = new QCheckBox(GBresultText);
    CBresultRight = new QCheckBox(GBresultText);
    cbresultDetails = new QCheckBox(GBresultText);
    UDResultTextSize = new QSpinBox(GBresultText);
    UDResultTextSize->setRange(7, 144);
    rt->addWidget(CBresultLeft, 0, 0);
    rt->addWidget(CBresultRight, 0, 1);
    rt->addWidget(cbresultDetails, 1, 0);
    rt->addWidget(UDResultTextSize, 1, 1);
    grid->addWidget(GBresultText, 5, 0, 1, 2);

    GBmeasText = new QGroupBox(this);
    auto* mt = new QGridLayout(GBmeasText);
    ButSetupWuF = new QPushButton(GBmeasText);
    // Two analyses a row; wow and flutter gets a row of its own beside its setup button.
    for (const AnalysisRow& row : analysisRows()) {
        const auto i = static_cast<int>(row.id);
        QCheckBox* b = new QCheckBox(GBmeasText);
        analysisChecks[static_cast<size_t>(i)] = b;
        if (row.id == Analysis::WowFlutter) {
            mt->addWidget(b, 3, 0);
            mt->addWidget(ButSetupWuF, 3, 1);
        } else {
            // Index i goes to row i / 2, column i % 2; index 3, for example, lands at row 1,
            // column 1.
            mt->addWidget(b, i / 2, i % 2);
        }
    }
    // The named pointers are aliases into analysisChecks, not separate boxes.
    const auto check = [this](Analysis a) { return analysisChecks[static_cast<size_t>(a)]; };
    CBlevel = check(Analysis::Level);
    CBdistortion = check(Analysis::Distortion);
    CBimdistortion = check(Analysis::Imd);
    CbModDist = check(Analysis::ModDist);
    CBsignal2noise = check(Analysis::SignalToNoise);
    CBWuF = check(Analysis::WowFlutter);
    grid->addWidget(GBmeasText, 5, 2, 1, 2);

    auto* buttons = new QHBoxLayout;
    ButOK = new QPushButton("OK", this);
    ButCancel = new QPushButton(this);
    ButHelp = new QPushButton(this);
    BBretry = new QPushButton(this);
    for (QPushButton* b : {ButOK, ButCancel, ButHelp, BBretry})
        buttons->addWidget(b);
    grid->addLayout(buttons, 6, 0, 1, 4);
    ButOK->setDefault(true);

    // OK closes with Accepted and Apply with result 4, each only after takeFields accepted every
    // field; after a bad field the dialog stays open.
    connect(ButOK, &QPushButton::clicked, this, [this] {
        if (takeFields()) accept();
    });
    connect(BBretry, &QPushButton::clicked, this, [this] {
        if (takeFields()) done(4);
    });
    connect(ButCancel, &QPushButton::clicked, this, &TAnaly::reject);
    connect(ButHelp, &QPushButton::clicked, this, [this] { emit helpRequested(kHelpContext); });
    connect(ButSetupWuF, &QPushButton::clicked, this, &TAnaly::setupWowFlutter);
    // With automatic search on, the manual fundamental field is disabled; SetDlgData sets the same
    // state directly.
    connect(CBfindfund, &QCheckBox::toggled, this,
            [this](bool on) { EdFundManuel->setEnabled(!on); });
    connect(CBanaFilter, &QComboBox::activated, this, &TAnaly::filterChosen);
    // toggled also fires on a programmatic setChecked, so loading_ keeps SetDlgData's own loading
    // from writing back into dANAdata.
    auto flag = [this](QCheckBox* b, bool cAnaPara::*field) {
        connect(b, &QCheckBox::toggled, this, [this, field](bool on) {
            if (!loading_) dANAdata.*field = on;
        });
    };
    for (const AnalysisRow& row : analysisRows())
        flag(analysisChecks[static_cast<size_t>(row.id)], row.enabled);
    flag(CBresultLeft, &cAnaPara::bResultTextLeft);
    flag(CBresultRight, &cAnaPara::bResultTextRight);
    flag(cbresultDetails, &cAnaPara::bResultTextDetails);
    flag(CBdistinPerc, &cAnaPara::DistortionUnitInPercent);
    // The same guard applies here. SetDlgData shows a clamped size, so without the guard a stored
    // 200 would be rewritten as the spin box's 144.
    connect(UDResultTextSize, &QSpinBox::valueChanged, this, [this](int v) {
        if (!loading_) dANAdata.iResultTextSize = v;
    });
    // Starts in English (69); the caller can switch languages later with setLang.
    setLang(69);
}

void TAnaly::setLang(int la) {
    lang_ = la;
    // Any code other than 68 gives the English texts.
    const bool de = la == 68;
    setWindowTitle(de ? "Analyse Dialog" : "Analyze Dialog");
    LaFreqLow->setText(de ? "Frequenz low" : "Frequency low");
    LaFreqHigh->setText(de ? "Frequenz high" : "Frequency high");
    CBFilterFFT->setText(de ? "Filter auch auf Diagramm anwenden"
                            : "Apply filter also to  diagram");
    CBfindfund->setText(de ? "Grundwelle automatisch" : "Fundamental automatic");
    LaFundManuel->setText(de ? "manuell" : "manually");
    Laschwellwert->setText(de ? "dB Schwellwert Automatik" : "dB threshold automatic");
    CBnoise->setText(de ? "Rauschen" : "Noise");
    CBdistinPerc->setText(de ? "Klirrfaktor in %" : "Distortion in %");
    GBresultText->setTitle(de ? "Ergebnistext" : "Result Text");
    CBresultLeft->setText(de ? "links" : "left");
    CBresultRight->setText(de ? "rechts" : "right");
    cbresultDetails->setText("Details");
    GBmeasText->setTitle(de ? "Messergebnis als Text" : "Measuring text result");
    // Ampersands in the captions are doubled, so Qt shows them literally instead of taking them as
    // shortcut markers.
    for (const AnalysisRow& row : analysisRows())
        analysisChecks[static_cast<size_t>(row.id)]->setText(
            QString::fromUtf8(de ? row.captionDe : row.captionEn).replace('&', "&&"));
    ButSetupWuF->setText("Setup");
    ButCancel->setText(de ? "Abbruch" : "Cancel");
    ButHelp->setText(de ? "Hilfe" : "Help");
    BBretry->setText(de ? "Übernehmen" : "Apply");
    WuFDlg->setLang(la);
}

void TAnaly::SetDlgData(const cAnaPara& ap, int measuringMode) {
    // loading_ stays true until the last control is set, so the toggled and valueChanged handlers
    // ignore these changes.
    loading_ = true;
    dANAdata.copyfrom(ap);
    dANAdata.fresultWufDrift = ap.fresultWufDrift;
    const ModeRow& row = measurementOfMode(measuringMode);
    const int options = row.analysisOptions;
    // Bit 2 of the mode's options enables band and weighting, and bit 4 the harmonic boxes. The
    // distortion-in-percent box shows only when bits 1 and 4 are both set ((options & 5) == 5).
    const bool bandAndFilter = options & 2, harmonics = options & 4;
    EdFreqLow->setText(QString::number(dANAdata.lfvon));
    EdFreqHigh->setText(QString::number(dANAdata.lfbis));
    EdFreqLow->setEnabled(bandAndFilter);
    EdFreqHigh->setEnabled(bandAndFilter);
    CBanaFilter->setEnabled(bandAndFilter);
    CBFilterFFT->setEnabled(bandAndFilter);
    const int index = weightingIndex(dANAdata.filter);
    // A filter name unknown to weightingIndex falls back to the first entry.
    CBanaFilter->setCurrentIndex(index < 0 ? 0 : index);
    CBFilterFFT->setChecked(dANAdata.bFilterFFT);
    CBfindfund->setChecked(dANAdata.bFundAuto);
    EdFundManuel->setEnabled(!dANAdata.bFundAuto);
    EdFundManuel->setText(QString::number(std::lround(dANAdata.fresultFundamental)));
    // fFundlow is kept as a linear ratio and shown in dB; the 1e-12 floor keeps log10 finite, so
    // zero shows as -240.0.
    Edschwellwert->setText(QString::fromStdString(
        formatReal("%1.1f", 20 * std::log10(std::max(1e-12f, dANAdata.fFundlow)))));
    for (QCheckBox* b : CBh)
        b->setEnabled(harmonics);
    CBnoise->setEnabled(harmonics);
    CBthd->setEnabled(harmonics);
    CBdistinPerc->setVisible((options & 5) == 5);
    refreshHarmonics();
    CBdistinPerc->setChecked(dANAdata.DistortionUnitInPercent);
    const bool texts = row.resultTextSettings;
    GBresultText->setEnabled(texts);
    GBmeasText->setEnabled(texts);
    CBresultLeft->setChecked(dANAdata.bResultTextLeft);
    CBresultRight->setChecked(dANAdata.bResultTextRight);
    cbresultDetails->setChecked(dANAdata.bResultTextDetails);
    // The spin box only holds 7 to 144; the stored size itself is not clamped here.
    UDResultTextSize->setValue(std::clamp(dANAdata.iResultTextSize, 7, 144));
    for (const AnalysisRow& row : analysisRows())
        analysisChecks[static_cast<size_t>(row.id)]->setChecked(dANAdata.*row.enabled);
    loading_ = false;
}

void TAnaly::refreshHarmonics() {
    for (int n = 2; n <= 9; ++n)
        CBh[static_cast<size_t>(n - 2)]->setChecked(dANAdata.Hx & (1 << (n - 1)));
    CBnoise->setChecked(dANAdata.Hx & 1);
    CBthd->setChecked((dANAdata.Hx & kAllHarmonics) == kAllHarmonics);
}

void TAnaly::filterChosen(int index) {
    // Only the last weighting entry asks for a file. For every choice, takeFields later takes the
    // weighting name from the combo index.
    if (index != WeightingCount - 1) return;
    const std::string file = chooseUserFile ? chooseUserFile() : std::string();
    // A cancelled choice keeps the previous user file name.
    if (!file.empty()) dANAdata.UserFname = file;
}

void TAnaly::setupWowFlutter() {
    WuFDlg->setDlgData(dANAdata);
    // The setup dialog gets the whole record, but only these five wow-and-flutter fields come
    // back, and only on acceptance.
    if (runWowFlutterSetup(*WuFDlg) == QDialog::Accepted) {
        const cAnaPara& w = WuFDlg->dAnaWuF;
        dANAdata.WuFfreq = w.WuFfreq;
        dANAdata.WuFFilter = w.WuFFilter;
        dANAdata.WuFeFilter = w.WuFeFilter;
        dANAdata.WuFmode = w.WuFmode;
        dANAdata.WuFBP = w.WuFBP;
    }
}

bool TAnaly::takeFields() {
    const bool de = lang_ == 68;
    // Warns and returns false, so each failed check both reports and aborts in one statement.
    auto refuse = [](const char* text) {
        notifier().warning(text);
        return false;
    };
    const auto lo = fieldInteger(EdFreqLow);
    // Limits of 0..INT32_MAX keep the later int32_t casts exact.
    if (!lo || *lo < 0 || *lo > INT32_MAX)
        return refuse(de ? "Frequenz low nicht korrekt" : "Frequency low not correct");
    const auto hi = fieldInteger(EdFreqHigh);
    if (!hi || *hi < 0 || *hi > INT32_MAX)
        return refuse(de ? "Frequenz high nicht korrekt" : "Frequency high not correct");
    // Strictly greater is required: a low of 1000 with a high of 1000 is refused.
    if (!(*lo < *hi))
        return refuse(de ? "Frequenz high sollte größer low sein"
                         : "Frequency high must be greater than low value");
    const auto fund = fieldInteger(EdFundManuel);
    if (!fund || *fund < 0 || *fund > 10000000)
        return refuse(de ? "Grundfrequenz nicht korrekt" : "Fundamental not correct");
    const auto thr = parseReal(trimBlanks(Edschwellwert->text().toStdString()));
    // The threshold is in dB between -400 and 0. Below, 0 dB stores 1.0 and -40 dB stores 0.01.
    if (!thr || !std::isfinite(*thr) || *thr > 0 || *thr < -400)
        return refuse(de ? "Pegel Schwellwert nicht korrekt" : "Treshhold Value not correct");
    dANAdata.lfvon = static_cast<int32_t>(*lo);
    dANAdata.lfbis = static_cast<int32_t>(*hi);
    dANAdata.fFundlow = static_cast<float>(std::pow(10.0, *thr / 20));
    dANAdata.bFundAuto = CBfindfund->isChecked();
    dANAdata.bFilterFFT = CBFilterFFT->isChecked();
    dANAdata.fresultFundamental = static_cast<float>(*fund);
    // The weighting name is taken from the combo box here, not when it is chosen; an index of -1
    // (no selection) maps to the first name.
    dANAdata.filter = WeightingNames[static_cast<size_t>(std::max(0, CBanaFilter->currentIndex()))];
    return true;
}

} // namespace tonalyx
