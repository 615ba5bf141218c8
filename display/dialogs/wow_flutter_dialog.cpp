/*
 * Setup dialog for the wow-and-flutter analysis. setDlgData copies the analysis parameters into
 * the member dAnaWuF and checks the matching radio buttons. accept() writes the checked buttons
 * back into dAnaWuF before closing with Accepted, and the caller then takes dAnaWuF. Three radio
 * groups and a band-pass check box make up the grid.
 */
#include "display/dialogs/wow_flutter_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tonalyx {

namespace {

// Creates one radio button per given pointer slot and stores it there. Buttons that share the
// group box as parent are mutually exclusive, so each group holds exactly one checked choice.
QGroupBox* group(QWidget* parent, std::initializer_list<QRadioButton**> buttons) {
    auto* g = new QGroupBox(parent);
    auto* l = new QVBoxLayout(g);
    for (QRadioButton** b : buttons) {
        *b = new QRadioButton(g);
        l->addWidget(*b);
    }
    return g;
}

} // namespace

TFoWuFDlg::TFoWuFDlg(QWidget* parent) : QDialog(parent) {
    setModal(true);
    RGWuffreq = group(this, {&Rb3k, &Rb315k});
    RGfilter = group(this, {&RbNab, &RbJis, &RbDin});
    RGwufmode = group(this, {&RbWuF, &RbWow, &RbFlutter});
    GBbandpass = new QGroupBox(this);
    CBbandpass = new QCheckBox(GBbandpass);
    (new QVBoxLayout(GBbandpass))->addWidget(CBbandpass);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFoWuFDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TFoWuFDlg::reject);
    auto* grid = new QGridLayout(this);
    grid->addWidget(RGWuffreq, 0, 0);
    grid->addWidget(RGfilter, 0, 1);
    grid->addWidget(RGwufmode, 1, 0);
    grid->addWidget(GBbandpass, 1, 1);
    grid->addWidget(buttons, 2, 0, 1, 2);
    setLang(69);
}

// The language code is ignored. A doubled "&&" shows a literal ampersand, because a single "&"
// would mark a keyboard mnemonic.
void TFoWuFDlg::setLang(int /*la*/) {
    // The dialog has one set of captions in both languages.
    setWindowTitle("Setup Wow & Flutter");
    RGWuffreq->setTitle("Reference Freq.");
    Rb3k->setText("3.00kHz NAB/JIS");
    Rb315k->setText("3.15kHz DIN/IEC ");
    RGfilter->setTitle("Meas. standard");
    RbNab->setText("NAB");
    RbJis->setText("JIS");
    RbDin->setText("DIN/IEC/CCIR");
    RGwufmode->setTitle("W&&F Mode");
    RGwufmode->setToolTip("For Wow and WuF select FFT with 256k points!");
    RbWuF->setText("Wow && Flutter");
    RbWow->setText("Wow");
    RbFlutter->setText("Flutter");
    GBbandpass->setTitle("Bandpass 4Hz");
    CBbandpass->setText("On");
}

bool TFoWuFDlg::setDlgData(const cAnaPara& ap) {
    dAnaWuF.copyfrom(ap);
    // fresultWufDrift is assigned explicitly in addition to copyfrom.
    dAnaWuF.fresultWufDrift = ap.fresultWufDrift;
    (dAnaWuF.WuFfreq == e3khz ? Rb3k : Rb315k)->setChecked(true);
    // Any filter value other than eNab or eJIS selects the DIN/IEC/CCIR button.
    switch (static_cast<int>(dAnaWuF.WuFeFilter)) {
    case eNab:
        RbNab->setChecked(true);
        break;
    case eJIS:
        RbJis->setChecked(true);
        break;
    default:
        RbDin->setChecked(true);
        break;
    }
    (dAnaWuF.WuFmode == eWow       ? RbWow
     : dAnaWuF.WuFmode == eFlutter ? RbFlutter
                                   : RbWuF)
        ->setChecked(true);
    CBbandpass->setChecked(dAnaWuF.WuFBP);
    return true;
}

void TFoWuFDlg::accept() {
    // The enum and the text name of the standard are set together. The DIN branch stores
    // "DIN/IEC", not the button caption.
    dAnaWuF.WuFfreq = Rb3k->isChecked() ? e3khz : e315khz;
    if (RbNab->isChecked()) {
        dAnaWuF.WuFeFilter = eNab;
        dAnaWuF.WuFFilter = "NAB";
    } else if (RbJis->isChecked()) {
        dAnaWuF.WuFeFilter = eJIS;
        dAnaWuF.WuFFilter = "JIS";
    } else {
        dAnaWuF.WuFeFilter = eDINIEC;
        dAnaWuF.WuFFilter = "DIN/IEC";
    }
    dAnaWuF.WuFmode = RbWow->isChecked() ? eWow : RbFlutter->isChecked() ? eFlutter : eWuF;
    dAnaWuF.WuFBP = CBbandpass->isChecked();
    QDialog::accept();
}

} // namespace tonalyx
