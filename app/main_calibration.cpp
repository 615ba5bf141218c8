// The main window's calibration: the calibration dialog borrows the input (its own callbacks
// for input errors and data, blocks of 8000 values) and hands its values back; the DC-offset
// dialog edits the input's offsets in place; the calibration values follow the input device.
#include "app/main_form.h"

#include "display/diagram_window/diagram_window.h"
#include "display/dialogs/calibration_dialogs.h"
#include "dsp/samplemem.h"
#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "soundservice/shared_fields.h"
#include "soundservice/varnel_api.h"

#include <QCoreApplication>
#include <QEvent>

#include <atomic>

namespace tonalyx {

namespace {

// Where the calibration's notifications go, and whether they may post (they run on the
// service's threads; a dialog on its way out takes no more events).
std::atomic<QObject*> g_calFeed{nullptr};
std::atomic<bool> g_calClosing{true};

void postCal(int type) {
    if (g_calClosing.load()) return;
    if (QObject* f = g_calFeed.load())
        QCoreApplication::postEvent(f, new QEvent(QEvent::Type(type)));
}
void PostCalInError(void*, void*) {
    postCal(kMsgCalInError);
}
void PostCalData(void*, void*) {
    postCal(kMsgCalData);
}

constexpr int32_t kCalBlockValues = 8000; // left and right interleaved

} // namespace

// The calibration dialog's input: starts and stops the recording with the dialog's own
// notifications and feeds it each new block.
class CalibrationFeed final : public QObject, public CalibrationInput {
  public:
    CalibrationFeed(ProgramSound& sound, QObject* parent)
        : QObject(parent), sound_(sound), left_(kCalBlockValues / 2), right_(kCalBlockValues / 2),
          block_(kCalBlockValues) {
        g_calFeed.store(this);
    }
    ~CalibrationFeed() override {
        g_calClosing.store(true);
        g_calFeed.store(nullptr);
    }

    int32_t start() override {
        sound_.setCallBack(sdapi::kChannelInRun, nullptr);
        sound_.setCallBack(sdapi::kChannelInError, reinterpret_cast<void*>(&PostCalInError));
        sound_.setCallBack(sdapi::kChannelInData, reinterpret_cast<void*>(&PostCalData));
        sound_.setFuturePara(2, kCalBlockValues);
        g_calClosing.store(false);
        return sound_.startInput(true);
    }
    void stop() override {
        g_calClosing.store(true);
        sound_.startInput(false);
        for (int32_t ch : {sdapi::kChannelInRun, sdapi::kChannelInError, sdapi::kChannelInData})
            sound_.setCallBack(ch, nullptr);
    }

    TEichDlg* dialog = nullptr;

  protected:
    bool event(QEvent* e) override {
        switch (static_cast<int>(e->type())) {
        case kMsgCalInError:
            if (dialog && !g_calClosing.load()) dialog->onInputError(sound_.status());
            return true;
        case kMsgCalData:
            newData();
            return true;
        default:
            return QObject::event(e);
        }
    }

  private:
    void newData() {
        if (!dialog || g_calClosing.load()) return;
        // The level is measured over a stereo input; a block in another shape is left alone.
        int32_t in = 0, out = 0;
        if (!sound_.channelCounts(in, out) || in != 2) return;
        Tsamplemem* mems[2] = {&left_, &right_};
        if (sound_.fetchNewest(mems, 1) <= 0) return;
        const double* l = left_.smpoi();
        const double* r = right_.smpoi();
        for (int32_t i = 0; i < kCalBlockValues / 2; ++i) {
            block_[static_cast<size_t>(2 * i)] = l[i];
            block_[static_cast<size_t>(2 * i + 1)] = r[i];
        }
        dialog->onData(block_, sound_.status());
    }

    ProgramSound& sound_;
    Tsamplemem left_, right_;
    std::vector<double> block_;
};

void TMainForm::saveCalibrationNow(IniDocument& ini) {
    // Written at once: a calibration is work the user would not want to lose to a crash.
    settings_.saveIndividual(ini);
    devCal_.save(settings_, ini);
    if (!ini.updateFile())
        notifier().error("The calibration could not be saved to " + settingsFile_.string(),
                         "Calibration");
}

void TMainForm::applyCalibration() {
    session_->environment().calibration = settings_.cal;
    showCalibrate();
    if (diagram_) diagram_->reset();
}

void TMainForm::Eichen1Click() {
    if (bMainClosing) return;
    if ((sound_.status() & sdapi::kStatusInRunning) != 0) {
        // The calibration records on its own; a running measurement would lose its input.
        setPanel(4, lang_ == kLangGerman ? "RErst die Messung stoppen, dann kalibrieren"
                                         : "RStop the measurement before calibrating");
        return;
    }
    const std::shared_ptr<IniDocument> ini =
        settingsFile_.empty() ? std::make_shared<IniDocument>() : IniDocument::open(settingsFile_);
    if (!eichDlg_) {
        calFeed_ = new CalibrationFeed(sound_, this);
        eichDlg_ = new TEichDlg(*calFeed_, ini, this);
        calFeed_->dialog = eichDlg_;
    }
    eichDlg_->setLang(lang_ == kLangGerman ? 'D' : 'E');
    eichDlg_->setValues(settings_.cal);
    const int result = runDialog(*eichDlg_);
    if (result == QDialog::Accepted) {
        settings_.cal = eichDlg_->values();
        // The level the card had while it was calibrated: the status bar compares with it.
        settings_.inMixLev4Cal = currentInputLevel();
        applyCalibration();
        if (!settingsFile_.empty()) saveCalibrationNow(*ini);
    }
    ShowGeneratorPara();
    // The main window's notifications again, in place of the dialog's.
    registerStatusCallbacks(true, false);
    sound_.setDataNotification(true);
    onInputRunState();
    PostIOErrorChecks(false, true);
}

void TMainForm::DCOffset1Click() {
    if (bMainClosing) return;
    TrecISample* isa = sound_.inputRequest();
    if (!isa) return;
    Twfs current{};
    current.DCoffset[0] = loadShared(isa->wfs.DCoffset[0]);
    current.DCoffset[1] = loadShared(isa->wfs.DCoffset[1]);
    current.DCoffsetAuto = loadShared(isa->wfs.DCoffsetAuto);
    // Only the three fields the dialog edits go back: the rest of the record is the input's
    // format, which the engine may be using.
    runDcOffsetDialog(
        current,
        [isa](const Twfs& w) {
            storeShared(isa->wfs.DCoffset[0], w.DCoffset[0]);
            storeShared(isa->wfs.DCoffset[1], w.DCoffset[1]);
            storeShared(isa->wfs.DCoffsetAuto, w.DCoffsetAuto);
        },
        this, runDialog);
}

void TMainForm::inputDeviceChanged() {
    if (settingsFile_.empty()) return;
    const auto ini = IniDocument::open(settingsFile_);
    if (!devCal_.switchTo(sound_.deviceText(true), settings_, *ini)) return;
    applyCalibration();
    saveCalibrationNow(*ini);
}

} // namespace tonalyx
