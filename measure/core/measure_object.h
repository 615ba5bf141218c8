// The protocol every measuring mode is driven through. The main controller (the program's main
// window, or the command line) creates one object for the selected mode from the registry, then:
//   SetMeasCallback(cb); [FFT: setDiaMode]; Init(fft, ana, inCor, outCor, dispCor);
//   SetChannels(in, out); Mstart on each start/stop request; Mexecute(0) on each accepted
//   new-data event; SetCors when a correction table changes; DeInit(0) before destroying it.
// The object reports back through tCBtoMain and talks to windows only through the sinks of its
// MeasureEnvironment.
//
// Thread contract: one thread (the GUI thread, the CLI's main thread) makes every call and runs
// the object's posted steps; the sound service's threads never call in (they post new-data
// events to the controller).
#pragma once

#include "measure/analysis_params.h"
#include "measure/core/hand_over.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tonalyx {

class DiagramSink;
class SecondaryPanelSink;
class View3DSink;
class LevelMeterSink;
class SoundPort;
class ScopeViewSink;
class ResultTableSink;
class StepProgressSource;
class Tcorri;
class tFilterBlock;

enum eMeasRes : int32_t { mereOK = 0, mereFault = 1, mereBusy = 2 };

// Commands a measurement sends to the controller.
enum MainCommand : int32_t {
    kCmdAverageDone = 2,     // para: AveValue, an average is complete
    kCmdAverageCount = 3,    // para: AveCounter, blocks still missing
    kCmdDiagramBuilt = 4,    // para: 0 the 2D diagram, 1 the 3D window
    kCmdRemark = 5,          // para: address of a NUL-terminated UTF-8 text (see remarkText)
    kCmdFFTLengthChanged = 8 // para: 0; the mode description must be rewritten
};

// Callback into the controller. `para` is pointer-sized so that a text can travel as an address;
// such a text is valid only during the call.
using tCBtoMain = std::function<void(int32_t cmd, intptr_t para)>;

// The text a kCmdRemark carries (empty for a null para). Copy it if it must outlive the call.
std::string_view remarkText(intptr_t para);

// Everything a measurement reaches outside itself. Owned by the controller, which outlives every
// measurement object; absent sinks are null and simply not used.
struct MeasureEnvironment {
    SoundPort* sound = nullptr;
    DiagramSink* diagram = nullptr;
    SecondaryPanelSink* panel = nullptr;
    View3DSink* view3d = nullptr;
    LevelMeterSink* meter = nullptr;
    ScopeViewSink* scope = nullptr;     // the oscilloscope's screen
    ResultTableSink* results = nullptr; // a mode's table of results beside the diagram
    // The settings file the measurements load at Init and save at DeInit.
    std::filesystem::path settingsFile;
    CalibrationValues calibration;
    // The controller's frame interval (FRAMERESOL_ms): the shortest time between two analysed
    // blocks of an FFT measurement.
    double frameInterval_ms = 100;
    // The time-domain filter blocks of the input, left [0] and right [1], that the measurements
    // run over the recorded blocks (owned by the controller; null: no filtering).
    std::array<tFilterBlock*, 2> inputFilters{};
};

// The reply a remote-control link would send when a measurement it started has finished:
// "Mready" and one NUL (7 characters), or empty. Set by setMeasRun; nothing sends it yet.
const std::string& remoteReplyText();

class tMeasureObj : public tMeasureObjLink {
  public:
    explicit tMeasureObj(const MeasureEnvironment& env);
    ~tMeasureObj() override;
    tMeasureObj(const tMeasureObj&) = delete;
    tMeasureObj& operator=(const tMeasureObj&) = delete;

    virtual bool getMeasRun() const { return fMeasrun; }
    // Base: stopped, no remote request, SFmeas := the current input rate (0 without a sound
    // port), a scratch memory of 1000 samples. Either settings pointer may be null.
    virtual eMeasRes Init(cFFTdat* para1, cAnaPara* para2, const Tcorri& iCor, const Tcorri& oCor,
                          const Tcorri& dCor);
    // Base: stopped, the diagram's secondary panel detached, the scratch memory freed.
    virtual eMeasRes DeInit(int32_t para);
    virtual int32_t Mexecute2(int32_t para) = 0;
    // One accepted new-data event.
    virtual eMeasRes Mexecute(double para) = 0;
    // The user's start/stop request.
    virtual eMeasRes Mstart(int32_t para) = 0;
    // Shortest interval between two blocks worth analysing, ms (0: every block).
    virtual double calcGoodFrameRate_ms() = 0;
    virtual void LoadFromIni(const std::filesystem::path& LOADname);
    // False when a settings file could not be written (the writer has warned).
    virtual bool saveToINI(const std::filesystem::path& savename);
    virtual eMeasRes SetCors(const Tcorri& iCor, const Tcorri& oCor, const Tcorri& dCor) = 0;
    virtual eMeasRes SetChannels(int32_t iCha, int32_t oCha) = 0;

    cAnaPara* fftAnalysisPara() override { return nullptr; }
    // Gives the diagram the axis units of the measurement's own curves; false (the base) leaves
    // them to the controller, which labels the level unit of the settings.
    virtual bool showUnitTexts() { return false; }
    // Analyses the kept recording again after the user moved a parameter in the time diagram
    // (the FFT start, the echo point); false when the mode keeps none.
    virtual bool recalculate() { return false; }
    // What the panel beside the start button shows of a stepped measurement (step, x value,
    // channels, log); null (the base) for a measurement that does not step.
    virtual StepProgressSource* stepProgress() { return nullptr; }

    // Also keeps the remote reply: stopping a running measurement that was asked for one sets
    // remoteReplyText() and clears the request.
    void setMeasRun(bool bo);
    // Whether the sound path this measurement started still runs: the input, and with
    // `withOutput` the output as well. A stall, a device error or a lost sound server stops the
    // engine under a running measurement, and the next start request must then start rather
    // than stop what has already stopped. True without a sound port.
    bool soundStillRuns(bool withOutput = false) const;
    void SetMeasCallback(tCBtoMain cb) { CBtoMain = std::move(cb); }
    void SendRemoteMeasReady(int32_t Tpara);

    bool remoteRequested() const { return bSendRemote; }
    int32_t sampleRate() const { return SFmeas; }
    const Tsamplemem* scratch() const { return Sdatas.get(); }
    const MeasureEnvironment& environment() const { return env; }

  protected:
    // Calls the controller's callback when there is one.
    void toMain(int32_t cmd, intptr_t para) const;
    void remarkToMain(const std::string& text) const;

    // Lends `data` to the diagram (withdrawing an earlier hand-over); `reply` is posted to
    // `replyTo` once the diagram has taken it. False without a diagram: nothing was lent.
    bool handToDiagram(const TGdata& data, QObject* replyTo, std::function<void()> reply);
    // The same, letting the diagram take the spectrum and phase blocks for its curves and leave
    // its former blocks in their place (HandOver::lendExchangeable).
    bool handToDiagramExchanging(TGdata& data, QObject* replyTo, std::function<void()> reply);
    // Call before the lent data is freed or changed outside the diagram's answer; the base
    // DeInit and the destructor do it as well.
    void withdrawHandOver() { lease_.withdraw(); }
    bool handOverPending() const { return lease_.pending(); }

    const MeasureEnvironment& env;
    bool fMeasrun = false;
    bool bSendRemote = false;
    std::unique_ptr<Tsamplemem> Sdatas;
    int32_t SFmeas = 0;
    tCBtoMain CBtoMain;

  private:
    HandOver lease_;
};

} // namespace tonalyx
