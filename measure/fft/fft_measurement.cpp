#include "measure/fft/fft_measurement.h"

#include "dsp/fft.h"
#include "dsp/filter_block.h"
#include "measure/analysis/result_descriptors.h"
#include "measure/core/sinks.h"
#include "platform/notifier.h"
#include "soundservice/boundary_records.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tonalyx {

namespace {

// Passes the unweighted band levels of each analysed block on to the level meter.
class MeterBridge final : public ResultLevelSink {
  public:
    explicit MeterBridge(LevelMeterSink* meter) : meter_(meter) {}
    void bandLevels(double left, double right) override {
        if (meter_ && meter_->meterOn()) meter_->LevelLR(left, right);
    }

  private:
    LevelMeterSink* meter_;
};

// A Tsamplemem owned by `array` at `i`, or null.
Tsamplemem* at(const SampleArray& array, size_t i) {
    return i < array.size() ? array[i].get() : nullptr;
}

} // namespace

tFFT2Dmeas::tFFT2Dmeas(const MeasureEnvironment& environment, eSampleMode form)
    : tMeasureObj(environment), DiaMode(form),
      chain_(kMsgFFTStep, [this](int32_t lparam) { runStep(lparam); }) {}

tFFT2Dmeas::~tFFT2Dmeas() {
    withdrawHandOver();
}

int32_t tFFT2Dmeas::channelCount() const {
    return fft_ ? std::clamp(fft_->fAnzICha, 0, 2) : 0;
}

std::string tFFT2Dmeas::yUnitText() const {
    return fft_ && fft_->fdbMode == dbMode_milliVolt ? "mV" : "dB";
}

eMeasRes tFFT2Dmeas::Init(cFFTdat* para1, cAnaPara* para2, const Tcorri& iCor, const Tcorri& oCor,
                          const Tcorri& dCor) {
    tMeasureObj::Init(para1, para2, iCor, oCor, dCor);
    withdrawHandOver();
    Gdata.reset();
    fft_ = para1;
    if (fft_) Gdata = std::make_unique<TGdata>(*fft_);
    AnadataM = para2;
    if (fft_) {
        fft_->DiagramForm = DiaMode == Sample_2D ? Sample_2D : Sample_3D;
        fft_->MeasuringModeF = DiaMode == Sample_2D ? 1 : 2;
        fft_->MeasuringObj = this;
        fft_->SampleOffset = 0;
    }
    inCor = iCor;
    Dispcor = dCor;
    if (!env.settingsFile.empty()) LoadFromIni(env.settingsFile);
    if (fft_) {
        makeFFTwindow(fft_->FFTwin, fft_->SamplesFFT);
        toMain(kCmdAverageCount, fft_->AveValue);
        if (fft_->DiagramForm == Sample_2D)
            BuildDia2D(true);
        else
            BuildDia3D();
    }
    if (env.diagram) env.diagram->setYUnitText(yUnitText());
    FFTstep = kStepParked;
    return mereOK;
}

eMeasRes tFFT2Dmeas::SetCors(const Tcorri& iCor, const Tcorri&, const Tcorri& dCor) {
    inCor = iCor;
    Dispcor = dCor;
    return mereOK;
}

eMeasRes tFFT2Dmeas::SetChannels(int32_t iCha, int32_t oCha) {
    if (!fft_) return mereOK;
    fft_->setAnzICha(iCha);
    fft_->setAnzOCha(oCha);
    fft_->SetAvemem(CalcSampleMem());
    return mereOK;
}

int32_t tFFT2Dmeas::CalcSampleMem() const {
    if (!fft_) return 0;
    int64_t extra = 0;
    if (fft_->DiagramForm == Sample_3D && env.view3d) {
        const double span = static_cast<double>(env.view3d->bandCount()) * fft_->fft3Dstepping_ms *
                            SFmeas * 2 / 1000.0;
        extra = std::llround(std::clamp(span, 0.0, 4194304.0));
    }
    const int64_t n = (extra + fft_->SamplesFFT + 7) / 8 * 8;
    return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX / 2 / 8 * 8));
}

void tFFT2Dmeas::BuildDia2D(bool Load) {
    DiagramSink* dia = env.diagram;
    if (!dia || !fft_) return;
    if (env.panel) {
        env.panel->closeSecondary();
        env.panel->OpenSecundaryWindow(fft_->MeasuringModeF);
    }
    if (Load && !env.settingsFile.empty())
        dia->loadDia(env.settingsFile, measuringModeName(fft_->MeasuringModeF), nullptr);
    dia->setUnitContext({});
    dia->setUnit2selCurves(getUnitStr(*fft_), getUnitStr2(*fft_));
    dia->showWindow();
    dia->setFFTpoints(fft_->SamplesFFT);
    dia->setSF(SFmeas);
    dia->setMarkerOn(false, false);
    dia->reset();
    dia->setYUnitText(yUnitText());
    toMain(kCmdDiagramBuilt, 0);
}

void tFFT2Dmeas::BuildDia3D() {
    if (!env.view3d || !fft_) return;
    env.view3d->setSampling(fft_->SamplesFFT, SFmeas);
    env.view3d->prepare();
    toMain(kCmdDiagramBuilt, 1);
}

void tFFT2Dmeas::LoadFromIni(const std::filesystem::path& LOADname) {
    if (!Gdata || !fft_) return;
    // The analysis settings ("ANALYSE") belong to the program, which loads and saves them:
    // reloading them here would undo what the user set since the last save.
    fft_->loadFFTini(LOADname);
    fft_->DiagramForm = DiaMode == Sample_2D ? Sample_2D : Sample_3D;
    if (fft_->DiagramForm == Sample_2D) {
        if (env.diagram)
            env.diagram->loadDia(LOADname, measuringModeName(fft_->MeasuringModeF), nullptr);
    } else if (env.view3d) {
        env.view3d->loadSettings(LOADname, "fft3d");
    }
}

bool tFFT2Dmeas::saveToINI(const std::filesystem::path& savename) {
    if (!Gdata || !fft_) return true;
    bool ok = fft_->saveFFTini(savename);
    if (fft_->DiagramForm == Sample_2D) {
        if (env.diagram)
            ok = env.diagram->saveDia(savename, measuringModeName(fft_->MeasuringModeF)) && ok;
    } else if (env.view3d) {
        ok = env.view3d->saveSettings(savename, "fft3d") && ok;
    }
    return ok;
}

eMeasRes tFFT2Dmeas::DeInit(int32_t para) {
    if (env.sound) env.sound->startOutput(false);
    if (Gdata) MRun(false);
    if (!env.settingsFile.empty()) saveToINI(env.settingsFile);
    if (fft_ && fft_->DiagramForm == Sample_3D && env.view3d) env.view3d->hideView();
    withdrawHandOver();
    Gdata.reset();
    spareChannel_.reset();
    blocks_.clear();
    inCor = Tcorri();
    Dispcor = Tcorri();
    FFTstep = kStepParked;
    return tMeasureObj::DeInit(para);
}

eMeasRes tFFT2Dmeas::Mstart(int32_t) {
    if (!Gdata || !fft_) return mereOK;
    // A measurement whose input stopped under it counts as stopped: one request starts it.
    const bool running = getMeasRun() && soundStillRuns();
    if (getMeasRun() && !running) {
        setMeasRun(false);
        if (env.sound) {
            env.sound->setDataNotification(false);
            env.sound->startInput(false);
        }
    }
    MRun(!running);
    fft_->AveCounter = fft_->AveValue;
    toMain(kCmdAverageCount, fft_->AveCounter);
    if (env.diagram && env.sound)
        env.diagram->setInputNames2CurveComments(env.sound->inputChannelNames());
    return mereOK;
}

bool tFFT2Dmeas::MRun(bool Run) {
    if (Run) {
        FFTstep = kStepStart;
    } else {
        FFTstep = kStepStop;
        setMeasRun(false);
        if (env.sound) {
            env.sound->setDataNotification(false);
            env.sound->startInput(false);
        }
    }
    chain_.post(kContinueStep);
    return Run;
}

eMeasRes tFFT2Dmeas::Mexecute(double) {
    if (getMeasRun() && Gdata && !Gdata->Working && FFTstep == kStepIdle) {
        FFTstep = kStepFetch;
        chain_.post(kContinueStep);
    }
    return mereOK;
}

void tFFT2Dmeas::next() {
    ++FFTstep;
    chain_.post(kContinueStep);
}

void tFFT2Dmeas::endPass(int32_t nextStep) {
    if (Gdata) {
        Gdata->Working = false;
        spareBlocks_ = Gdata->takeTimeCopies();
        // The spectra the diagram gave back (or this pass's blocks, when it ended early) serve
        // the next passes.
        for (auto& block : Gdata->asdDia)
            blocks_.give(std::move(block));
        // Without phases this pass the blocks kept from an earlier one stay for the next.
        if (SampleArray phases = Gdata->takePhases();
            std::any_of(phases.begin(), phases.end(), [](const auto& p) { return p != nullptr; }))
            sparePhases_ = std::move(phases);
        Gdata->ReleaseGMem();
    }
    FFTstep = nextStep;
}

void tFFT2Dmeas::runStep(int32_t lparam) {
    if (!Gdata || !fft_) return;
    if (lparam < kContinueStep) FFTstep = lparam;
    switch (FFTstep) {
    case 1:
        stepFetch();
        break;
    case 3:
        stepFilter();
        break;
    case 5:
        stepFFT();
        break;
    case 7:
        stepAverage();
        break;
    case 9:
        stepHalfSpectrum();
        break;
    case 11:
        stepResults();
        break;
    case 13:
        stepCalibrate();
        break;
    case 15:
        stepWeighting();
        break;
    case kStepHandOver:
        stepHandOver();
        break;
    case kStepDrawn:
        stepDrawn();
        break;
    case kStepStop:
        stepStop();
        break;
    case kStepStart:
        stepStart();
        break;
    default:
        // The odd steps in between give the event loop a turn.
        if (FFTstep >= 2 && FFTstep <= 16) next();
        break;
    }
}

void tFFT2Dmeas::failFetch(int64_t result) {
    endPass(kStepIdle);
    MRun(false);
    const std::string text = "The sound input delivered no block (result " +
                             std::to_string(result) + "); the measurement stopped.";
    notifier().notify(NoticeKind::Warning, "FFT", text);
}

void tFFT2Dmeas::stepFetch() {
    const int32_t mem = CalcSampleMem();
    // A fetch that delivers writes every value, and an empty or failed one ends the pass: the
    // last pass's time copies serve as blocks, which spares clearing new ones at every frame.
    const size_t wanted =
        Gdata->AnaFFT ? static_cast<size_t>(std::max(Gdata->AnaFFT->fAnzICha, 0)) : 0;
    if (spareBlocks_.size() < wanted) spareBlocks_.resize(wanted);
    for (auto& spare : spareBlocks_)
        if (!spare || spare->samples() != mem) spare = blocks_.take(mem);
    Gdata->makeAsd(mem, std::move(spareBlocks_));
    spareBlocks_.clear();
    const int32_t n = channelCount();
    if (n == 0 || !env.sound) {
        endPass(kStepIdle);
        return;
    }
    // The library always fills a left and a right block.
    std::array<Tsamplemem*, 2> mems{at(Gdata->asdDia, 0), at(Gdata->asdDia, 1)};
    if (!mems[1]) {
        if (!spareChannel_ || spareChannel_->samples() != mem)
            spareChannel_ = std::make_unique<Tsamplemem>(mem);
        mems[1] = spareChannel_.get();
    }
    const int64_t result = env.sound->fetchNewest(mems.data(), 1);
    if (result < 0) {
        failFetch(result);
        return;
    }
    Gdata->timestamp = static_cast<double>(static_cast<uint32_t>(result));
    if (result == 0) {
        endPass(kStepIdle);
        return;
    }
    Gdata->Working = true;
    ++blocksFetched_;
    blockEnd_ = env.sound->getFuturePara(3);
    iR = 0;
    // Phases cost a second output of the transform and a block per channel; a diagram that
    // shows none gets none (its curves then have no phase), and nothing without a diagram.
    const bool withPhases = env.diagram && env.diagram->wantsPhases();
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
        Tsamplemem& d = *Gdata->asdDia[i];
        iR = std::max(0, d.samples() - fft_->SamplesFFT);
        if (!withPhases) continue;
        // The transform writes the phases of the half spectrum, which is all the pass keeps; a
        // block of the last pass of that length serves again.
        const int32_t phases = std::min(d.samples(), iR + fft_->SamplesFFT / 2);
        Gdata->asdPh[i] =
            reuseOrNew(i < sparePhases_.size() ? std::move(sparePhases_[i]) : nullptr, phases);
    }
    if (withPhases) sparePhases_.clear();
    next();
}

void tFFT2Dmeas::stepFilter() {
    for (size_t i = 0; i < Gdata->asdDia.size(); ++i) {
        Tsamplemem* d = Gdata->asdDia[i].get();
        if (!d) continue;
        tFilterBlock* block = i < 2 ? env.inputFilters[i] : nullptr;
        if (block) d->timeDomainFilterEQ(Gdata->sfi, *block);
        Gdata->asdZz[i] = nullptr;
        Gdata->asdZ[i] = blocks_.copyOf(*d);
        Gdata->asdZz[i] = Gdata->asdZ[i].get();
    }
    next();
}

void tFFT2Dmeas::stepFFT() {
    const int32_t n = fft_->SamplesFFT;
    const int32_t rate = env.sound ? static_cast<int32_t>(env.sound->inputRate()) : SFmeas;
    for (size_t i = 0; i < Gdata->asdDia.size(); ++i) {
        Tsamplemem* d = Gdata->asdDia[i].get();
        Tsamplemem* ph = Gdata->asdPh[i].get();
        // A block shorter than the FFT would be read beyond its end.
        const bool fits = d && d->samples() >= iR + n;
        // The transform writes n / 2 phases; a block it does not write reads as 0, not as the
        // phases of the last pass.
        const bool phases = fits && ph && ph->samples() >= iR + n / 2;
        const double done = fits ? FFTbetrag(d->smpoi() + iR, phases ? ph->smpoi() + iR : nullptr,
                                             n, rate, 1, fft_->FFTwin)
                                 : -1;
        if (ph && (done < 0 || !phases)) ph->fillComplete(0.0);
    }
    next();
}

void tFFT2Dmeas::accumulatePower() {
    const auto half = static_cast<size_t>(fft_->SamplesFFT / 2);
    // A magnitude average restarted from outside (a new count, a mode switch) restarts this one.
    if (!fft_->avememHeld) powerBlocks_ = 0;
    // A block that is an average on its own is its own power average: nothing to sum.
    if (powerBlocks_ == 0 && fft_->AveCounter <= 1) {
        powerBlocks_ = 1;
        return;
    }
    for (size_t i = 0; i < 2 && i < Gdata->asdDia.size(); ++i) {
        const Tsamplemem* d = Gdata->asdDia[i].get();
        auto& sum = powerSums_[i];
        if (sum.size() != half) {
            sum.assign(half, 0.0);
        } else if (powerBlocks_ == 0) {
            std::fill(sum.begin(), sum.end(), 0.0);
        }
        if (!d || d->samples() < iR + static_cast<int32_t>(half)) continue;
        const double* m = d->smpoi() + iR;
        for (size_t k = 0; k < half; ++k)
            sum[k] += m[k] * m[k];
    }
    ++powerBlocks_;
}

void tFFT2Dmeas::finishPower() {
    // One block: the spectrum is its own power average.
    powerReady_ = powerBlocks_ > 1;
    if (powerReady_) {
        for (size_t i = 0; i < 2; ++i) {
            const auto& sum = powerSums_[i];
            const auto half = static_cast<int32_t>(sum.size());
            if (power_[i].samples() != half) power_[i].setSamples(half);
            double* o = power_[i].smpoi();
            for (int32_t k = 0; k < half; ++k)
                o[k] = std::sqrt(sum[static_cast<size_t>(k)] / powerBlocks_);
        }
    }
    powerBlocks_ = 0;
}

void tFFT2Dmeas::stepAverage() {
    accumulatePower();
    if (AverageAvemem(Gdata->asdDia, Gdata->asdZz, Gdata->asdPh, *fft_) != 0) {
        toMain(kCmdAverageCount, fft_->AveCounter);
        endPass(kStepIdle);
        return;
    }
    finishPower();
    fft_->AveCounter = fft_->AveValue;
    toMain(kCmdAverageDone, fft_->AveValue);
    setLevelCor(*fft_, env.calibration);
    if (AnadataM) AnadataM->lsampFFTPoints = fft_->SamplesFFT;
    s2 = fft_->SamplesFFT / 2;
    next();
}

void tFFT2Dmeas::stepHalfSpectrum() {
    const bool log = fft_->fdbMode != dbMode_milliVolt && fft_->fdbMode != dbMode_Pa;
    for (size_t i = 0; i < Gdata->asdDia.size(); ++i) {
        if (Tsamplemem* m = Gdata->asdPh[i].get(); m && m->samples() >= iR + s2)
            m->resize(iR, iR + s2 - 1);
        // The half spectrum moves into a kept block of its length where there is one, and the
        // whole block is kept for the next time copy; shrinking it would hand its tail back to
        // the system, and the next pass would fault the pages in again.
        if (auto& m = Gdata->asdDia[i]; m && m->samples() >= iR + s2 && m->samples() != s2) {
            if (std::unique_ptr<Tsamplemem> half = blocks_.take(s2)) {
                std::copy_n(m->smpoi() + iR, s2, half->smpoi());
                half->Tag = m->Tag;
                half->Align = m->Align;
                blocks_.give(std::exchange(m, std::move(half)));
            } else {
                m->resize(iR, iR + s2 - 1);
            }
        }
        // An inactive table corrects nothing; the conversion always gets one.
        if (Tsamplemem* d = Gdata->asdDia[i].get())
            d->corriFastandLog(1.0, 0.0, Gdata->sdX.get(), log, &inCor);
    }
    if (powerReady_)
        for (Tsamplemem& p : power_)
            if (p.samples() == s2) p.corriFastandLog(1.0, 0.0, Gdata->sdX.get(), log, &inCor);
    next();
}

void tFFT2Dmeas::stepResults() {
    const std::string unit = fft_->fdbMode == dbMode_Sone ? " Sone" : getUnitStr(*fft_);
    const bool stereo = channelCount() >= 2;
    lastLines_.clear();
    if (AnadataM) {
        MeterBridge meter(env.meter);
        AnalysisContext ctx;
        ctx.fft = fft_;
        ctx.cal = &env.calibration;
        ctx.filters = &filters_;
        if (powerReady_) ctx.powerSpectra = {&power_[0], stereo ? &power_[1] : nullptr};
        ctx.flutterStream = &flutterStream_;
        ctx.blockEnd = blockEnd_;
        const TrecWaveGO* go = env.sound ? env.sound->generator() : nullptr;
        if (go && needsTones(enabledAnalyses(*AnadataM)))
            ctx.tones = GeneratorTones{go->GenFreqR, go->secfreqR};
        const Tsamplemem* specL = at(Gdata->asdDia, 0);
        const Tsamplemem* specR = stereo ? at(Gdata->asdDia, 1) : nullptr;
        const Tsamplemem* timeL = at(Gdata->asdZ, 0);
        const Tsamplemem* timeR = stereo ? at(Gdata->asdZ, 1) : nullptr;
        // Worth converting once when two or more sums read the spectrum itself.
        const bool meterOn = env.meter && env.meter->meterOn();
        const bool distortionReadsIt =
            !powerReady_ && (AnadataM->bTHDmess || AnadataM->bSignal2Noisemess);
        const int readers = int(meterOn) + int(AnadataM->bLevelmess) + int(distortionReadsIt);
        for (size_t c = 0; c < 2 && readers >= 2; ++c) {
            const Tsamplemem* spectra = c == 0 ? specL : specR;
            if (!spectra) continue;
            binPowers(*spectra, fft_->fdbMode, binPowers_[c]);
            ctx.binPowers[c] = &binPowers_[c];
        }
        // The meter shows the unweighted levels.
        if (meterOn) {
            cAnaPara levels;
            levels.copyfrom(*AnadataM);
            const auto level = [&](const Tsamplemem* spectra, int32_t c) {
                return spectra ? bandLevel(*spectra, levels, *fft_, &env.calibration, c, nullptr,
                                           fft_->fdbMode, ctx.binPowers[static_cast<size_t>(c)])
                               : NoValue_dB;
            };
            meter.bandLevels(level(specL, 0), level(specR, 1));
        }
        lastResults_ =
            analyseChannels({specL, specR}, {timeL, timeR}, fft_->fdbMode, *AnadataM, ctx);
        lastLines_ =
            formatResultTexts(lastResults_, unit, fft_->fdbMode, *AnadataM, ctx.tones.has_value());
    }
    Gdata->ComStrList = std::make_shared<std::vector<std::string>>(lastLines_);
    if (env.diagram)
        env.diagram->setLcomment(lastLines_, AnadataM ? AnadataM->iResultTextSize : 10);
    next();
}

void tFFT2Dmeas::stepCalibrate() {
    for (size_t i = 0; i < Gdata->asdDia.size(); ++i) {
        Tsamplemem* d = Gdata->asdDia[i].get();
        if (!d) continue;
        if (i == 0)
            d->calcDats(fft_->CorLFakL, fft_->CorLOffsL);
        else
            d->calcDats(fft_->CorLFakR, fft_->CorLOffsR);
    }
    next();
}

void tFFT2Dmeas::stepWeighting() {
    const Tcorri* weighting = AnadataM ? filters_.table(*AnadataM) : nullptr;
    for (auto& d : Gdata->asdDia) {
        if (!d || !Gdata->sdX) continue;
        if (AnadataM && AnadataM->bFilterFFT && weighting)
            applyAnalysisFilterToDiagram(*d, *Gdata->sdX, *AnadataM, weighting);
        if (Dispcor.getaktiv() && Dispcor.getapplDir() == 1)
            applyDisplayCorrection(*d, *Gdata->sdX, &Dispcor);
    }
    next();
}

void tFFT2Dmeas::stepHandOver() {
    FFTstep = kStepParked;
    ++handedOver_;
    // The diagram takes the spectra and phases for its curves and leaves its former blocks,
    // which the next pass frees or reuses: nothing of them is read after this step.
    if (!handToDiagramExchanging(*Gdata, chain_.receiver(), [this] { chain_.post(kStepDrawn); }))
        chain_.post(kStepDrawn);
}

void tFFT2Dmeas::stepDrawn() {
    endPass(getMeasRun() ? kStepIdle : kStepParked);
}

void tFFT2Dmeas::stepStop() {
    if (fft_->nextcurve && env.diagram) env.diagram->newcurves(2);
    setMeasRun(false);
    Gdata->Working = false;
    FFTstep = kStepParked;
    if (env.sound) env.sound->setDataNotification(false);
    toMain(kCmdAverageCount, fft_->AveCounter);
}

void tFFT2Dmeas::stepStart() {
    setMeasRun(true);
    toMain(kCmdAverageCount, fft_->AveCounter);
    if (Gdata->Working) return;
    SFmeas = env.sound ? static_cast<int32_t>(env.sound->inputRate()) : SFmeas;
    flutterStream_.reset();
    if (AnadataM) {
        AnadataM->fsampFreq = SFmeas;
        if (AnadataM->bWuFmess) {
            fft_->SamplesFFT = AnadataM->WuFmode == eFlutter ? 65536 : 262144;
            toMain(kCmdFFTLengthChanged, 0);
        }
    }
    if (TrecISample* isa = env.sound ? env.sound->inputRequest() : nullptr) isa->Mode = 1;
    const int32_t mem = CalcSampleMem();
    fft_->SetAvemem(mem);
    fft_->ClearAvemem();
    s2 = fft_->SamplesFFT / 2;
    Gdata->sdX.reset(Tsamplemem::constructXaxis(s2, fft_->SamplesFFT, 0, SFmeas));
    Gdata->sfi = SFmeas;
    if (env.panel && env.panel->hasTimeDiagram() && SFmeas > 0) {
        env.panel->setTimeRange_ms(mem / 2.0 * 1000.0 / SFmeas);
        if (env.diagram) env.diagram->setYUnitText(yUnitText());
    }
    makeFFTwindow(fft_->FFTwin, fft_->SamplesFFT);
    bool running = false;
    if (env.sound) {
        env.sound->setDataNotification(true);
        env.sound->setFuturePara(2, static_cast<uint32_t>(mem));
        running = (env.sound->startInput(true) & 9) == 1;
    }
    if (running) {
        FFTstep = kStepIdle;
    } else {
        // The input did not start: the measurement stays stopped.
        setMeasRun(false);
        if (env.sound) env.sound->setDataNotification(false);
        FFTstep = kStepParked;
    }
}

void registerFFTMeasurement(MeasurementRegistry& registry) {
    registry.add(MeasurementKind::FFT, [](const ModeRow& row, const MeasureEnvironment& env) {
        return std::make_unique<tFFT2Dmeas>(env, row.form == Sample_3D ? Sample_3D : Sample_2D);
    });
}

} // namespace tonalyx
