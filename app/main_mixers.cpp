// The main window's mixer controls: the two mixers follow the devices the sound service has
// open, the input slider sets the level of the selected recording source (all others down), the
// output slider the playback master, the "Wave In Channel" menu selects the source, and changes
// made in another mixer program move the sliders.
#include "app/main_form.h"

#include "platform/ini_store.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace tonalyx {

namespace {

// Bit 13 of the service's status: the service lets the program drive the devices' mixers.
constexpr uint32_t kStatusMixerSupport = 0x2000;
constexpr int kSources = kMixerMaxItems; // "Mix0" .. "Mix18" select; the rest stay hidden

QSlider* levelSlider(QWidget* parent, const char* name) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(0, 100);
    s->setPageStep(4);
    s->setTickInterval(10);
    s->setTickPosition(QSlider::TicksBelow);
    s->setFixedWidth(81);
    s->hide();
    return s;
}

} // namespace

void TMainForm::createMixers() {
    mixIn_ = std::make_unique<Tmixu>(mixInSystem_);
    mixOut_ = std::make_unique<Tmixu>(mixOutSystem_);
    if (!settingsFile_.empty()) {
        const auto ini = IniDocument::open(settingsFile_);
        mixIn_->Loadfromfile(*ini);
        mixOut_->Loadfromfile(*ini);
    }
    mixIn_->InSelMixChange = [this] { MixSelInchange(); };
    mixIn_->InVolMixChange = [this](TsrcCtr& c) { MixVolInchange(c); };
    mixOut_->OutMasterVolMixChange = [this] { MixVolOutchange(); };
}

void TMainForm::buildMixerControls(QBoxLayout* inputRow, QBoxLayout* outputRow) {
    QWidget* parent = centralWidget() ? centralWidget() : this;
    const auto column = [&](QBoxLayout* row, QSlider* slider, QLabel* label) {
        auto* c = new QVBoxLayout;
        c->setSpacing(0);
        c->addWidget(label, 0, Qt::AlignHCenter);
        c->addWidget(slider);
        row->addLayout(c);
    };
    TBinVol_ = levelSlider(parent, "TBinVol");
    LmixChannel_ = new QLabel(parent);
    LmixChannel_->setObjectName(QStringLiteral("LmixChannel"));
    LmixChannel_->setFixedWidth(81);
    LmixChannel_->setAlignment(Qt::AlignCenter);
    LmixChannel_->hide();
    column(inputRow, TBinVol_, LmixChannel_);
    TBoutVol_ = levelSlider(parent, "TBoutVol");
    LaMixOut_ = new QLabel(QStringLiteral("LS-Out"), parent);
    LaMixOut_->setObjectName(QStringLiteral("LaMixOut"));
    LaMixOut_->setFixedWidth(81);
    LaMixOut_->setAlignment(Qt::AlignCenter);
    LaMixOut_->hide();
    column(outputRow, TBoutVol_, LaMixOut_);
    connect(TBinVol_, &QSlider::valueChanged, this, [this](int v) { TBinVolChange(v); });
    connect(TBoutVol_, &QSlider::valueChanged, this, [this](int v) { TBoutVolChange(v); });

    audioMenu_->addSeparator();
    QAction* support = audioMenu_->addAction(QStringLiteral("Mixer Support "));
    support->setObjectName(QStringLiteral("miMixerSupport"));
    support->setCheckable(true);
    connect(support, &QAction::triggered, this, [this] { MixerSupport1Click(); });
    waveInChannel_ = audioMenu_->addMenu(QStringLiteral("Wave In Channel"));
    waveInChannel_->setObjectName(QStringLiteral("mnWaveInChannel"));
    connect(waveInChannel_, &QMenu::aboutToShow, this, [this] { WaveInChannel1Click(); });
    for (size_t k = 0; k < mixItems_.size(); ++k) {
        QAction* a = waveInChannel_->addAction(QString());
        a->setObjectName(QStringLiteral("Mix%1").arg(k));
        a->setCheckable(true);
        a->setVisible(false);
        const int source = static_cast<int>(k);
        if (source < kSources)
            connect(a, &QAction::triggered, this, [this, source] { SetaudioInChannel(source); });
        mixItems_[k] = a;
    }
    mixersReady_ = true;
}

void TMainForm::CheckMixers(bool Full) {
    if (!mixersReady_ || !mixIn_ || !sound_.loaded()) return;
    const bool capable = (sound_.status() & kStatusMixerSupport) != 0;
    if (Full || !capable) {
        // Released first, so each card gets its values back before a device is bound anew
        // (the next device may be the same card under another back-end).
        mixIn_->DeIniMixer();
        mixOut_->DeIniMixer();
    }
    if (Full && capable) {
        const std::string inName = sound_.deviceText(true);
        const std::string outName = sound_.deviceText(false);
        mixInSystem_.set(sound_.mixerSystem(inName));
        mixOutSystem_.set(sound_.mixerSystem(outName));
        mixIn_->iniMixer(1, inName);
        mixOut_->iniMixer(2, outName);
    }
    const bool inOn = mixIn_->MixOn();
    if (QAction* a = menuAction(QStringLiteral("miMixerSupport"))) {
        a->setEnabled(capable);
        a->setChecked(inOn);
        // Ticked but off: said, since nothing else shows why the sliders stay away.
        const bool german = lang_ == kLangGerman;
        if (!capable)
            // Disabled items say why.
            a->setToolTip(german ? QStringLiteral("Der Sound-Dienst bietet keine Mixer-Steuerung")
                                 : QStringLiteral("The sound service offers no mixer control"));
        else
            a->setToolTip(
                mixIn_->choice() && !inOn
                    ? (german ? QStringLiteral("Das Ger\u00e4t hat keinen steuerbaren Mixer")
                              : QStringLiteral("The device has no mixer the program can drive"))
                    : QString());
    }
    waveInChannel_->setEnabled(capable && inOn);
    waveInChannel_->menuAction()->setToolTip(
        capable && inOn ? QString()
                        : (lang_ == kLangGerman ? QStringLiteral("Ohne Mixer keine Quellenwahl")
                                                : QStringLiteral("Sources are chosen through the "
                                                                 "mixer, which is off")));
    if (inOn) makeInChannelRadio(false);
    SetaudioInChannel(settings_.audioInChannel);
    setMixControls(inOn);
}

int TMainForm::makeInChannelRadio(bool onlyIndex) {
    const Tmixu::Sources src = mixIn_->getInChannels();
    const int count = std::min({src.size, kSources, static_cast<int>(src.names.size())});
    if (!onlyIndex) {
        for (QAction* a : mixItems_) {
            a->setText(QString());
            a->setVisible(false);
        }
        for (int k = 0; k < count; ++k) {
            // A source's name may hold "&": shown as it is, not as a mnemonic.
            QString name = QString::fromStdString(src.names[static_cast<size_t>(k)]);
            mixItems_[static_cast<size_t>(k)]->setText(name.replace('&', QStringLiteral("&&")));
            mixItems_[static_cast<size_t>(k)]->setVisible(true);
        }
        if (mixIn_->MixOn())
            for (int k = 0; k < static_cast<int>(mixItems_.size()); ++k)
                mixItems_[static_cast<size_t>(k)]->setChecked(k == src.muxpos && k < count);
        SetaudioOut();
    }
    return src.muxpos;
}

void TMainForm::SetaudioInChannel(int i) {
    if (!mixIn_ || i < 0 || i >= kSources) return;
    mixIn_->clearNotifyVolmask();
    mixIn_->setNotifyVolmask(i);
    settings_.audioInChannel = mixIn_->setInChannel(i);
    mixIn_->setInVolumeAT(mixerValueOfPercent(settings_.inVolume), i);
    setVolumeControls(settings_.inVolume, TBinVol_);
    if (mixIn_->MixOn()) {
        LmixChannel_->setText(QString::fromStdString(mixIn_->getChannelName(i)));
        for (int k = 0; k < static_cast<int>(mixItems_.size()); ++k)
            mixItems_[static_cast<size_t>(k)]->setChecked(k == i);
    }
    showCalibrate();
}

void TMainForm::SetaudioOut() {
    if (mixOut_) mixOut_->setOutMasterVolAT(mixerValueOfPercent(settings_.outVolume));
}

void TMainForm::setActChaInVolume(int percent) {
    mixIn_->setInVolumeAT(mixerValueOfPercent(percent), settings_.audioInChannel);
    setVolumeControls(percent, TBinVol_);
}

void TMainForm::setVolumeControls(int value, QSlider* slider) {
    if (!slider) return;
    {
        // The slider shows the level; only the user's moves write it to the mixer.
        const QSignalBlocker block(slider);
        slider->setValue(value);
    }
    slider->setToolTip(
        slider == TBinVol_
            ? QStringLiteral("Input Level %1 : %2%")
                  .arg(QString::fromStdString(mixIn_->getChannelName(settings_.audioInChannel)),
                       QString::number(value))
            : QStringLiteral("output Level : %1%").arg(value));
}

void TMainForm::setMixControls(bool on) {
    if (!TBinVol_) return;
    // Each direction shows its slider while its own mixer is on: an output card with a mixer
    // still gets its slider when the input has none, and the other way round.
    const bool outOn = mixOut_->MixOn();
    for (QWidget* w : {static_cast<QWidget*>(TBinVol_), static_cast<QWidget*>(LmixChannel_)}) {
        w->setVisible(on);
        w->setEnabled(on);
    }
    for (QWidget* w : {static_cast<QWidget*>(TBoutVol_), static_cast<QWidget*>(LaMixOut_)}) {
        w->setVisible(outOn);
        w->setEnabled(outOn);
    }
    if (QAction* a = menuAction(QStringLiteral("miMixerSupport"))) a->setChecked(on);
    waveInChannel_->setEnabled(on);
    setVolumeControls(settings_.outVolume, TBoutVol_);
    if (on) SetaudioInChannel(settings_.audioInChannel);
    if (outOn) SetaudioOut();
}

void TMainForm::MixSelInchange() {
    const int source = makeInChannelRadio(true);
    settings_.audioInChannel = source;
    mixIn_->clearNotifyVolmask();
    mixIn_->setNotifyVolmask(source);
    mixIn_->setInVolumeAT(mixerValueOfPercent(settings_.inVolume), source);
    LmixChannel_->setText(QString::fromStdString(mixIn_->getChannelName(source)));
    for (int k = 0; k < static_cast<int>(mixItems_.size()); ++k)
        mixItems_[static_cast<size_t>(k)]->setChecked(k == source);
}

void TMainForm::MixVolInchange(TsrcCtr& control) {
    settings_.inVolume = percentOfMixerValue(control.getVol());
    setVolumeControls(settings_.inVolume, TBinVol_);
    showCalibrate();
}

void TMainForm::MixVolOutchange() {
    settings_.outVolume = percentOfMixerValue(mixOut_->getOutMasterVol());
    setVolumeControls(settings_.outVolume, TBoutVol_);
    showCalibrate();
}

void TMainForm::TBinVolChange(int position) {
    settings_.inVolume = position;
    setActChaInVolume(position);
    showCalibrate();
}

void TMainForm::TBoutVolChange(int position) {
    settings_.outVolume = position;
    mixOut_->setOutMasterVol(mixerValueOfPercent(position));
    setVolumeControls(position, TBoutVol_);
}

void TMainForm::MixerSupport1Click() {
    // One choice for both mixers: the menu shows the input's, and the file keeps one key.
    const bool on = !mixIn_->MixOn();
    mixIn_->SetMixOn(on);
    mixOut_->SetMixOn(on);
    CheckMixers(true);
}

void TMainForm::WaveInChannel1Click() {
    if (!mixIn_->MixOn()) return;
    for (QAction* a : mixItems_)
        a->setChecked(false);
    const int current = settings_.audioInChannel;
    if (current >= 0 && current < kSources)
        mixItems_[static_cast<size_t>(current)]->setChecked(true);
}

int TMainForm::currentInputLevel() {
    // The slider's level: set by the user or followed from the card's notifications.
    return settings_.inVolume;
}

} // namespace tonalyx
