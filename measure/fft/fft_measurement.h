// The FFT measurement of the 2D spectrum (modes 1 and 12) and the 3D waterfall (mode 2): each
// accepted block of the input runs through a chain of posted steps (fetch, input filter,
// windowed FFT, averaging, half spectrum in the unit's scale, result lines, calibration,
// weighting and display correction) and is then lent to the diagram, whose answer releases it.
//
// Single-threaded: every call and every step runs on the thread that owns the object (the
// program's GUI thread, the command line's main thread). The sound service only posts new-data
// events to the controller, which calls Mexecute.
#pragma once

#include "measure/analysis/result_texts.h"
#include "measure/analysis/weighting.h"
#include "measure/analysis/wow_flutter_stream.h"
#include "measure/core/measure_object.h"
#include "measure/core/registry.h"
#include "measure/core/sample_block_pool.h"
#include "measure/core/step_chain.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tonalyx {

class tFFT2Dmeas : public tMeasureObj {
  public:
    // Steps with a meaning of their own; the working steps run 1 .. 17.
    static constexpr int32_t kStepIdle = 0;
    static constexpr int32_t kStepFetch = 1;
    static constexpr int32_t kStepHandOver = 17;
    static constexpr int32_t kStepDrawn = 18;
    static constexpr int32_t kStepStop = 100;
    static constexpr int32_t kStepStart = 101;
    static constexpr int32_t kStepParked = 999;

    explicit tFFT2Dmeas(const MeasureEnvironment& env, eSampleMode form = Sample_2D);
    ~tFFT2Dmeas() override;

    // Before Init: the 2D spectrum or the 3D waterfall.
    void setDiaMode(eSampleMode mode) { DiaMode = mode; }
    eSampleMode diaMode() const { return DiaMode; }

    eMeasRes Init(cFFTdat* para1, cAnaPara* para2, const Tcorri& iCor, const Tcorri& oCor,
                  const Tcorri& dCor) override;
    eMeasRes DeInit(int32_t para) override;
    int32_t Mexecute2(int32_t) override { return 0; }
    eMeasRes Mexecute(double para) override;
    // A toggle: starts a stopped measurement, stops a running one.
    eMeasRes Mstart(int32_t para) override;
    double calcGoodFrameRate_ms() override { return env.frameInterval_ms; }
    void LoadFromIni(const std::filesystem::path& LOADname) override;
    bool saveToINI(const std::filesystem::path& savename) override;
    eMeasRes SetCors(const Tcorri& iCor, const Tcorri& oCor, const Tcorri& dCor) override;
    eMeasRes SetChannels(int32_t iCha, int32_t oCha) override;
    cAnaPara* fftAnalysisPara() override { return AnadataM; }

    // Samples one recorded block must hold: the FFT length (plus the 3D window's time span in
    // the 3D form), rounded up to a multiple of 8.
    int32_t CalcSampleMem() const;
    void BuildDia2D(bool Load);
    void BuildDia3D();
    // Queues the start (101) or the stop (100) step; returns `Run`.
    bool MRun(bool Run);

    int32_t step() const { return FFTstep; }
    const TGdata* gdata() const { return Gdata.get(); }
    // Passes handed to the diagram and blocks accepted into a pass since Init.
    int64_t handedOver() const { return handedOver_; }
    int64_t blocksFetched() const { return blocksFetched_; }
    // The result lines of the last complete pass.
    const std::vector<std::string>& lastResultLines() const { return lastLines_; }
    // The results per channel behind those lines.
    const std::array<ChannelResults, 2>& lastResults() const { return lastResults_; }

  private:
    void runStep(int32_t lparam);
    void next();
    void endPass(int32_t nextStep);
    void failFetch(int64_t result);
    void stepFetch();
    void stepFilter();
    void stepFFT();
    void stepAverage();
    void accumulatePower();
    void finishPower();
    void stepHalfSpectrum();
    void stepResults();
    void stepCalibrate();
    void stepWeighting();
    void stepHandOver();
    void stepDrawn();
    void stepStop();
    void stepStart();
    int32_t channelCount() const;
    std::string yUnitText() const;

    std::unique_ptr<TGdata> Gdata;
    eSampleMode DiaMode;
    int32_t FFTstep = kStepParked;
    cFFTdat* fft_ = nullptr;
    cAnaPara* AnadataM = nullptr;
    Tcorri inCor;
    Tcorri Dispcor;
    int32_t iR = 0;
    int32_t s2 = 0;
    // The fetch always fills two channels; with mono input the second goes here.
    std::unique_ptr<Tsamplemem> spareChannel_;
    // The last pass's time copies and phases, handed to the next fetch as its blocks.
    SampleArray spareBlocks_, sparePhases_;
    // Whole blocks and half spectra between passes (see SampleBlockPool).
    SampleBlockPool blocks_;
    AnalysisFilterCache filters_;
    // Beside the displayed mean of magnitudes, the mean of their squares over the same blocks
    // (left, right): distortion and S/N read it, since the mean of magnitudes reads noise low.
    std::array<std::vector<double>, 2> powerSums_;
    int32_t powerBlocks_ = 0;
    std::array<Tsamplemem, 2> power_; // sqrt of the mean, then in the analysis scale
    bool powerReady_ = false;         // power_ holds an average of more than one block
    // The bin powers of this pass's spectra, for every analysis of them.
    std::array<std::vector<double>, 2> binPowers_;
    // Wow and flutter runs only the samples each block adds; the block's end in the recording.
    WowFlutterStream flutterStream_;
    int64_t blockEnd_ = 0;
    std::vector<std::string> lastLines_;
    std::array<ChannelResults, 2> lastResults_{};
    int64_t handedOver_ = 0;
    int64_t blocksFetched_ = 0;
    StepChain chain_;
};

// Registers the FFT kind (modes 1, 2 and 12) in `registry`.
void registerFFTMeasurement(MeasurementRegistry& registry);

} // namespace tonalyx
