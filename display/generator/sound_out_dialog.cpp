/*
 * Builds the generator's "Sound Out Values" dialog as a thin view over SoundOutModel. Each control
 * forwards its input to a model method, the model calls postRefresh, and one posted update event
 * makes the dialog refresh the model and redraw every control from the returned SoundOutView. Step
 * buttons instead redraw at once from the view their step methods patch. The three door buttons
 * open the formula window, a file chooser and the filter design window. runGeneratorDialog runs
 * exec() again while the dialog answers Apply, loading the live generator record before each
 * showing and storing it after OK or Apply.
 */
#include "display/generator/sound_out_dialog.h"

#include "display/diagram/diagram_widget.h"
#include "display/filter_design/filter_form.h"
#include "display/wave_synthesis.h"
#include "platform/colour.h"
#include "soundservice/shared_fields.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tonalyx {

namespace {

// Indexes kTexts, so the order of these names must match the order of the array entries; Count is
// the number of entries.
enum class T {
    Caption,
    Mode,
    Conti,
    Add,
    Multiply,
    LeRi,
    Reset,
    Synthesis,
    OpenFile,
    OutFilter,
    OutFilterHint,
    Ok,
    Apply,
    Cancel,
    Help,
    OpenTitle,
    Count
};
// One caption in English and German, as UTF-8 text.
struct TextPair {
    const char* english;
    const char* german;
};
constexpr TextPair kTexts[] = {
    {"Sound Out Values", "Ausgangssignal"},
    {"Mode", "Modus"},
    {"conti", "fortlaufend"},
    {"Add", "Addieren"},
    {"Multiply", "Multiplizieren"},
    {"Le/Ri", "Li/Re"},
    {"Reset", "Zur\u00fccksetzen"},
    {"Synthesis", "Synthese"},
    {"Open File", "Datei \u00f6ffnen"},
    {"Output Filter ", "Ausgangsfilter "},
    {"Timedomain filter for sound output", "Zeitbereichsfilter f\u00fcr die Tonausgabe"},
    {"OK", "OK"},
    {"&Apply", "\u00dc&bernehmen"},
    {"Cancel", "Abbrechen"},
    {"&Help", "&Hilfe"},
    {"Open Sound File", "Sounddatei \u00f6ffnen"},
};
// Catches an id added without a text or a text without an id; it checks only the count, not the
// order.
static_assert(std::size(kTexts) == static_cast<size_t>(T::Count));

// Code 68 selects the German text; every other code, 69 included, gives the English one.
QString text(T id, int lang) {
    const TextPair& p = kTexts[static_cast<size_t>(id)];
    return QString::fromUtf8(lang == 68 ? p.german : p.english);
}

// Colours the edit's text through toQColor, which takes the 0x00BBGGRR value the dialog's colour
// fields hold.
QString editCss(uint32_t bgr) {
    return QStringLiteral("QLineEdit { color: %1; }").arg(toQColor(bgr).name());
}

} // namespace

// Every control must exist before applyTexts runs at the end, and before the connections below
// refer to it.
TSoundODlgF::TSoundODlgF(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TSoundODlgF"));
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    column->addLayout(top);

    RGsoundMode = new QGroupBox(this);
    auto* modes = new QVBoxLayout(RGsoundMode);
    modeGroup_ = new QButtonGroup(this);
    // The button's id in the group is the mode item index, so idClicked hands chooseMode the item
    // directly.
    for (int i = 0; i < kSoundOutModeItems; ++i) {
        auto* b = new QRadioButton(RGsoundMode);
        modeItems[static_cast<size_t>(i)] = b;
        modeGroup_->addButton(b, i);
        modes->addWidget(b);
    }
    top->addWidget(RGsoundMode);

    auto* right = new QVBoxLayout;
    auto* grid = new QGridLayout;
    level = makeRow(grid, 0);
    para = makeRow(grid, 1);
    para2 = makeRow(grid, 2);
    para3 = makeRow(grid, 3);
    phase = makeRow(grid, 4);
    right->addLayout(grid);
    CBconti = new QCheckBox(this);
    right->addWidget(CBconti);
    Lpara1 = new QLabel(this);
    Lpara2 = new QLabel(this);
    right->addWidget(Lpara1);
    right->addWidget(Lpara2);
    auto* combine = new QHBoxLayout;
    RBadd = new QRadioButton(this);
    RBmultiply = new QRadioButton(this);
    RBlire = new QRadioButton(this);
    combineGroup_ = new QButtonGroup(this);
    // The ids are the TdualF values, so setCombination can cast the id back and showView can find
    // the button by v.combine.
    combineGroup_->addButton(RBadd, ADD);
    combineGroup_->addButton(RBmultiply, MULTI);
    combineGroup_->addButton(RBlire, RL);
    for (QRadioButton* b : {RBadd, RBmultiply, RBlire})
        combine->addWidget(b);
    right->addLayout(combine);
    MemPhase = new QPlainTextEdit(this);
    MemPhase->setReadOnly(true);
    MemPhase->setFixedHeight(48);
    right->addWidget(MemPhase);
    right->addStretch(1);
    auto* doors = new QHBoxLayout;
    Butreset = new QPushButton(this);
    ButSynthesis = new QPushButton(this);
    ButOpenSoundFile = new QPushButton(this);
    ButOutFilter = new QPushButton(this);
    for (QPushButton* b : {Butreset, ButSynthesis, ButOpenSoundFile, ButOutFilter})
        doors->addWidget(b);
    right->addLayout(doors);
    top->addLayout(right, 1);

    auto* bottom = new QHBoxLayout;
    BitBtn1 = new QPushButton(this);
    BitBtn2 = new QPushButton(this);
    BitBtn3 = new QPushButton(this);
    BitBtnHelp = new QPushButton(this);
    bottom->addStretch(1);
    for (QPushButton* b : {BitBtn1, BitBtn2, BitBtn3, BitBtnHelp})
        bottom->addWidget(b);
    column->addLayout(bottom);
    // The OK button is the default, so Enter accepts the dialog.
    BitBtn1->setDefault(true);

    // Coalesces requests: any number of model changes before the event loop runs post one update
    // event. event() clears the flag before refreshing, so a change made during that refresh posts
    // a new event.
    model.postRefresh = [this] {
        if (refreshPosted_) return;
        refreshPosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(kMsgSoundOutUpdate)));
    };
    connect(modeGroup_, &QButtonGroup::idClicked, this, [this](int i) { model.chooseMode(i); });
    connect(combineGroup_, &QButtonGroup::idClicked, this,
            [this](int id) { model.setCombination(static_cast<TdualF>(id)); });
    connect(CBconti, &QCheckBox::clicked, this, [this](bool on) { model.setConti(on); });
    // editingFinished fires on Return and again on focus loss. Committing only modified text and
    // then clearing the flag keeps one entry from reaching the model twice. The flag also tells
    // applyRow not to overwrite typing in progress.
    auto onExit = [this](QLineEdit* e, void (SoundOutModel::*f)(const std::string&)) {
        connect(e, &QLineEdit::editingFinished, this, [this, e, f] {
            if (e->isModified()) (model.*f)(e->text().toStdString());
            e->setModified(false);
        });
    };
    onExit(level.edit, &SoundOutModel::levelEdited);
    onExit(para.edit, &SoundOutModel::paraEdited);
    onExit(para2.edit, &SoundOutModel::para2Edited);
    onExit(para3.edit, &SoundOutModel::para3Edited);
    onExit(phase.edit, &SoundOutModel::phaseEdited);
    // Level, frequency and third-row steps change the model without calling changed() and only
    // patch its view, so the redraw here is their only one. The other step methods also post a
    // refresh.
    auto onStep = [this](RowControls& r, void (SoundOutModel::*f)(bool)) {
        connect(r.upDown, &SpinPair::clicked, this, [this, f](bool up) {
            (model.*f)(up);
            showView();
        });
    };
    onStep(level, &SoundOutModel::levelStep);
    onStep(para, &SoundOutModel::paraStep);
    onStep(para2, &SoundOutModel::para2Step);
    onStep(para3, &SoundOutModel::para3Step);
    onStep(phase, &SoundOutModel::phaseStep);
    connect(Butreset, &QPushButton::clicked, this, [this] { model.reset(); });
    connect(ButSynthesis, &QPushButton::clicked, this, [this] { synthesisClick(); });
    connect(ButOpenSoundFile, &QPushButton::clicked, this, [this] { openFileClick(); });
    connect(ButOutFilter, &QPushButton::clicked, this, [this] { outFilterClick(); });
    // OK and Cancel end exec() as Accepted and Rejected; Apply ends it with kDialogApply (4),
    // which makes runGeneratorDialog show the dialog again.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { done(kDialogApply); });
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtnHelp, &QPushButton::clicked, this, [this] { emit helpRequested(kHelpContext); });
    // lang_ starts at 69, so the first texts are English.
    applyTexts();
}

TSoundODlgF::~TSoundODlgF() = default;

// Label, fixed-width edit and up-down pair go to columns 0, 1 and 2 of the given grid row, all
// owned by the dialog.
TSoundODlgF::RowControls TSoundODlgF::makeRow(QGridLayout* grid, int row) {
    RowControls c;
    c.label = new QLabel(this);
    c.edit = new QLineEdit(this);
    c.edit->setFixedWidth(110);
    c.upDown = new SpinPair(false, this);
    c.upDown->setFixedSize(18, 26);
    grid->addWidget(c.label, row, 0);
    grid->addWidget(c.edit, row, 1);
    grid->addWidget(c.upDown, row, 2);
    return c;
}

// The mode items take their names from the model's table, in German when lang_ is 68.
void TSoundODlgF::applyTexts() {
    setWindowTitle(text(T::Caption, lang_));
    RGsoundMode->setTitle(text(T::Mode, lang_));
    for (int i = 0; i < kSoundOutModeItems; ++i)
        modeItems[static_cast<size_t>(i)]->setText(
            QString::fromUtf8(soundOutModeText(i, lang_ == 68)));
    CBconti->setText(text(T::Conti, lang_));
    RBadd->setText(text(T::Add, lang_));
    RBmultiply->setText(text(T::Multiply, lang_));
    RBlire->setText(text(T::LeRi, lang_));
    Butreset->setText(text(T::Reset, lang_));
    ButSynthesis->setText(text(T::Synthesis, lang_));
    ButOpenSoundFile->setText(text(T::OpenFile, lang_));
    ButOutFilter->setText(text(T::OutFilter, lang_));
    ButOutFilter->setToolTip(text(T::OutFilterHint, lang_));
    BitBtn1->setText(text(T::Ok, lang_));
    BitBtn2->setText(text(T::Apply, lang_));
    BitBtn3->setText(text(T::Cancel, lang_));
    BitBtnHelp->setText(text(T::Help, lang_));
}

// Codes other than 68 and 69 are ignored. The refresh runs at once because the model builds
// language-dependent labels, such as the phase label, in refresh().
void TSoundODlgF::setLang(int code) {
    if (code != 68 && code != 69) return;
    lang_ = code;
    model.setLang(code);
    applyTexts();
    model.refresh();
    showView();
}

// Copies one model row onto its three controls: visibility, label, text, read-only state and
// colour.
void TSoundODlgF::applyRow(RowControls& c, const SoundOutView::Row& r) {
    c.label->setVisible(r.visible);
    c.edit->setVisible(r.visible);
    // The up-down pair needs both a visible row and a row that offers steps.
    c.upDown->setVisible(r.visible && r.upDown);
    c.label->setText(QString::fromUtf8(r.label.c_str()));
    // An edit that has focus and holds uncommitted typing keeps what the user typed.
    if (!c.edit->hasFocus() || !c.edit->isModified())
        c.edit->setText(QString::fromStdString(r.text));
    c.edit->setReadOnly(r.readOnly);
    // FirstTone rows take the first colour and SecondTone rows the second; every other row is
    // black.
    const uint32_t colour = r.colour == SoundOutView::FirstTone    ? LeftFirstColor
                            : r.colour == SoundOutView::SecondTone ? RightSecoColor
                                                                   : 0x000000;
    c.edit->setStyleSheet(editCss(colour));
}

// Reads the model's current view without refreshing it. The update event handler refreshes first;
// step handlers rely on the view their step methods patched.
void TSoundODlgF::showView() {
    const SoundOutView& v = model.view();
    applyRow(level, v.level);
    applyRow(para, v.para);
    applyRow(para2, v.para2);
    applyRow(para3, v.para3);
    applyRow(phase, v.phase);
    // The phase edit may show without its label (a sum or product has no phase to set).
    phase.label->setVisible(v.phaseLabelVisible);
    CBconti->setVisible(v.contiVisible);
    {
        // The blockers stop the redraw's setChecked calls from sending signals while the state is
        // set.
        const QSignalBlocker block(CBconti);
        CBconti->setChecked(v.contiChecked);
    }
    for (QRadioButton* b : {RBadd, RBmultiply, RBlire})
        b->setVisible(v.combineVisible);
    {
        const QSignalBlocker block(combineGroup_);
        // When no button has the id v.combine, button() returns null and the checked button stays
        // as it was.
        if (QAbstractButton* b = combineGroup_->button(v.combine)) b->setChecked(true);
    }
    MemPhase->setVisible(v.memoVisible);
    QString memo;
    // Lines are joined with newlines; trimmed() drops the trailing one, and any whitespace at
    // either end of the whole text.
    for (const std::string& line : v.memo)
        memo += QString::fromUtf8(line.c_str()) + QLatin1Char('\n');
    MemPhase->setPlainText(memo.trimmed());
    Lpara1->setText(QString::fromUtf8(v.lpara1.c_str()));
    Lpara2->setText(QString::fromUtf8(v.lpara2.c_str()));
    ButSynthesis->setVisible(v.synthesisVisible);
    ButSynthesis->setEnabled(v.synthesisEnabled);
    ButOpenSoundFile->setVisible(v.openFileVisible);
    ButOpenSoundFile->setEnabled(v.openFileEnabled);
    ButOutFilter->setVisible(v.outFilterVisible);
    ButOutFilter->setEnabled(v.outFilterEnabled);
    if (v.openFileVisible) ButOpenSoundFile->setToolTip(QString::fromStdString(model.soundFile()));
    // This blocker stays in force to the end of the function, covering both branches below.
    const QSignalBlocker block(modeGroup_);
    if (v.modeItem >= 0) {
        modeItems[static_cast<size_t>(v.modeItem)]->setChecked(true);
    } else {
        // A kind without an item (user wave, raw): no item is checked.
        modeGroup_->setExclusive(false);
        for (QRadioButton* b : modeItems)
            b->setChecked(false);
        modeGroup_->setExclusive(true);
    }
}

// Only the update event type is handled here. The flag is cleared first so that changes made while
// refreshing can post again.
bool TSoundODlgF::event(QEvent* e) {
    if (e->type() == QEvent::Type(kMsgSoundOutUpdate)) {
        refreshPosted_ = false;
        model.refresh();
        showView();
        return true;
    }
    return QDialog::event(e);
}

void TSoundODlgF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Capabilities are read on every showing. Without a soundStatus callback the status is 0, so
    // sound-file, synthesis and filter-on-file capabilities are all off. activate() then posts a
    // refresh.
    model.activate(soundStatus ? soundStatus() : 0);
}

// Uses the given formula window, or one created on first use and owned by this dialog. Each Apply
// passes the formula to the model and reopens the window on the record's formula; OK passes it
// once more, and Cancel passes nothing.
void TSoundODlgF::synthesisClick() {
    TFWaveSynthesis* w = synthesis;
    if (!w) {
        if (!ownSynthesis_) ownSynthesis_ = std::make_unique<TFWaveSynthesis>(this);
        w = ownSynthesis_.get();
    }
    // The window takes the rate as an int, so a fractional output rate is truncated.
    w->sfi = static_cast<int>(model.outputRate);
    bool taken = false;
    int r = 0;
    do {
        w->dWaF = model.dTheSound.WaF;
        r = w->exec();
        if (r == QDialog::Accepted || r == kDialogApply) {
            model.takeFormula(w->dWaF);
            taken = true;
        }
    } while (r == kDialogApply);
    // The caller applies the record and shows this dialog again.
    if (taken) done(kDialogApply);
}

// The chooser starts from the current file name. An empty answer means cancelled and changes
// nothing; takeSoundFile may still refuse a name that is too long.
void TSoundODlgF::openFileClick() {
    const QString start = QString::fromStdString(model.soundFile());
    QString chosen;
    if (askSoundFile) {
        chosen = askSoundFile(start);
    } else {
        chosen = QFileDialog::getOpenFileName(
            this, text(T::OpenTitle, lang_), start,
            QStringLiteral("Sound File  [ *.wav, *.mp3 ] (*.wav *.mp3);;All Files (*)"));
    }
    if (!chosen.isEmpty()) model.takeSoundFile(chosen.toStdString());
}

// Points the filter window at the working copies of the left and right chains. onChange keeps the
// link flag and the owner's chains current while the user edits; after edit() returns, both are
// updated once more.
void TSoundODlgF::outFilterClick() {
    TFilterForm* f = filterForm;
    if (!f) {
        if (!ownFilterForm_) ownFilterForm_ = std::make_unique<TFilterForm>(this);
        f = ownFilterForm_.get();
    }
    f->setLang(lang_);
    TFilterForm::Request r;
    r.sampleRate = model.outputRate;
    r.caption = outputFilterCaption(lang_);
    r.left = &danaOutTDfilterL;
    r.right = &danaOutTDfilterR;
    r.link = outputLinked;
    r.setLink = true;
    r.colorL = LeftFirstColor;
    r.colorR = RightSecoColor;
    r.onChange = [this, f] {
        outputLinked = f->linked();
        if (outputFilterChanged) outputFilterChanged();
    };
    f->edit(r);
    outputLinked = f->linked();
    if (outputFilterChanged) outputFilterChanged();
    // The window keeps no reference to the dialog's chains once closed.
    f->controller().useOwnChains();
}

// Colours, impulse mode and rate are set before the first showing. The filter callback captures
// the request by reference, so it is valid only during this call and is cleared before returning.
int runGeneratorDialog(TSoundODlgF& dlg, const GeneratorDialogRequest& r) {
    if (!r.live) return 0;
    dlg.LeftFirstColor = r.colorFirst;
    dlg.RightSecoColor = r.colorSecond;
    dlg.model.IpsMess = r.impulseMode;
    dlg.model.outputRate = r.outputRate;
    dlg.outputFilterChanged = [&dlg, &r] {
        if (!r.outLeft || !r.outRight) return;
        r.outLeft->copyfrom(dlg.danaOutTDfilterL);
        // When the chains are linked, the right output receives a copy of the left chain.
        r.outRight->copyfrom(dlg.outputLinked ? dlg.danaOutTDfilterL : dlg.danaOutTDfilterR);
        if (r.outputFiltersChanged) r.outputFiltersChanged();
    };
    int result = 0;
    // Each round reloads the record and the output chains from the owner, so after an Apply the
    // dialog shows again what the library now holds. A Cancel stores nothing.
    do {
        loadSharedWords(r.live, &dlg.model.dTheSound, sizeof(TrecWaveGO));
        if (r.outLeft) dlg.danaOutTDfilterL.copyfrom(*r.outLeft);
        if (r.outRight) dlg.danaOutTDfilterR.copyfrom(*r.outRight);
        result = dlg.exec();
        if (result == QDialog::Accepted || result == kDialogApply) {
            storeSharedWords(r.live, &dlg.model.dTheSound, sizeof(TrecWaveGO));
            if (r.applied) r.applied();
        }
    } while (result == kDialogApply);
    dlg.outputFilterChanged = nullptr;
    return result;
}

} // namespace tonalyx
