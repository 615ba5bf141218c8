// Settings shared by every measurement: the FFT and display settings of the active measuring mode
// (cFFTdat, with the averaging accumulators and the level factors of the chosen unit), the
// spectrum-analysis settings and last results (cAnaPara), and the working set of one analysis
// pass (TGdata) that a measurement fills and hands to the diagram window.
//
// Everything here runs on the thread that runs the measurement (the program's GUI thread, the
// command line, tests); nothing is shared with an audio thread.
#pragma once

#include "dsp/correction.h"
#include "dsp/samplemem.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace tonalyx {

class IniDocument;

enum eSampleMode : uint8_t { SampleOff, Sample_2D, Sample_3D, Samplesweep, SampleOszi };

enum edBModi : uint8_t {
    dBMode_dbFS,
    dbMode_dBV,
    dbMode_dBu,
    dbMode_dBm,
    dbMode_dBSPL,
    dbMode_Pa,
    dbMode_milliVolt,
    dBMode_dB,
    dbMode_Sone,
    dBmode_unknown
};

enum eAVGtype : uint8_t { eTimeDoAvg, eAriAvg, ePowAvg };
enum eWuFfreq : uint8_t { e3khz, e315khz };
enum eWuFMess : uint8_t { eNab, eJIS, eDINIEC };
// The wow-and-flutter standard "2 Sigma 5s" (peak detector), which only the settings file selects.
inline constexpr int WuFTwoSigmaStandard = 3;
enum eWuFModi : uint8_t { eWuF, eWow, eFlutter };

enum enumYvalueTyp : uint8_t {
    edBFS,
    edBV,
    edBu,
    edBm,
    edBSPL,
    eVolt,
    ePa,
    eddB,
    eSone,
    eOhm,
    eGrad,
    eLevLin
};

enum enumOpTyp : uint8_t { eMeasure, ePeak, eAddi, eSubtr, eMulti, eDivi };

// Measuring modes: the index is cFFTdat::MeasuringModeF, the name the INI section of the mode's
// settings.
inline constexpr int32_t MeasuringModeCount = 15;
inline constexpr std::array<const char*, MeasuringModeCount> MeasuringModeNames{
    "nix", "fft2d", "fft3d",      "sweep", "fftnah", "fftMLS",      "imp",   "thdmeas",
    "tsp", "Oszi",  "powThdmeas", "RT60",  "Zeiger", "VELMORANT21", "nonVis"};

// Section name of a mode; empty for an index outside the table.
std::string_view measuringModeName(int32_t mode);
// The mode a stored index stands for: "Zeiger" (12) is the 2D FFT (1); an index outside the
// table is "nix" (0).
int32_t coerceMeasuringMode(int32_t mode);

// True for a power of two from 64 to 4194304.
bool isFFTSize(int64_t n);
// A usable FFT length for any stored value: the largest power of two not above it, within
// 64 .. 4194304.
int32_t coerceFFTSize(int64_t n);

// Calibration of the input chain, held by the main controller.
struct CalibrationValues {
    double InCalVal_mV = 497.0;  // input voltage at digital full scale
    double OutCalVal_mV = 123.0; // output voltage at full scale
    double MicSens_mVpPaL = 10.0;
    double MicSens_mVpPaR = 10.0;
    double PreAmp_dBL = 0.0;
    double PreAmp_dBR = 0.0;
};

class cAnaPara;

// What the settings need from the measurement object that uses them. The measurement objects
// implement it; the settings never own it.
class tMeasureObjLink {
  public:
    virtual ~tMeasureObjLink() = default;
    // The analysis settings of an FFT measurement; null for every other kind.
    virtual cAnaPara* fftAnalysisPara() = 0;
};

// File of the level-to-loudness table used by the Sone unit ("sonecor.dpf" in the current
// folder until the program sets the folder it ships the table in).
std::filesystem::path soneTableFile();
void setSoneTableFile(const std::filesystem::path& path);

using SampleArray = std::vector<std::unique_ptr<Tsamplemem>>;

class cFFTdat {
  public:
    cFFTdat();
    // Copy of the settings, accumulators and loudness table; the averaging kind is not copied
    // (the copy holds eTimeDoAvg), nor ManFFTbeg_samp and NahConti.
    cFFTdat(const cFFTdat& f);
    cFFTdat& operator=(const cFFTdat&) = delete;
    virtual ~cFFTdat() = default;

    // Stores the unit. Sone loads the loudness table (missing, empty or bad file: a warning and
    // an inactive table) and switches an FFT measurement's weighting to "A Weighting"; every
    // other unit has an empty table.
    void setdBMode(edBModi amode);
    // At most 2 channels; a new count rebuilds the accumulators.
    void setAnzICha(int32_t cha);
    void setAnzOCha(int32_t cha) { fAnzOCha = cha; }

    void CreateAvemem();
    // Resizes the magnitude, phase and vector accumulators of every channel (the time-domain
    // accumulators keep their size).
    void SetAvemem(int32_t mem);
    void ClearAvemem();
    void removeAveMem();

    // Settings of the current mode in the INI file Fname. The save returns false (after a
    // warning) when the file cannot be written; a mode outside the table is neither saved nor
    // loaded.
    bool saveFFTini(const std::filesystem::path& Fname);
    void loadFFTini(const std::filesystem::path& Fname);
    bool SaveFFTtoIniL(IniDocument& fini, std::string_view Topic);
    // Every key has a default; out-of-range values are coerced.
    void LoadFFTfromIniL(const IniDocument& fini, std::string_view Topic);

    eAVGtype AvgType = eAriAvg;
    int32_t AveValue = 1;
    int32_t AveCounter = 1;
    int32_t fAnzICha = 0;
    int32_t fAnzOCha = 0;
    int32_t MeasuringModeF = 0;
    eSampleMode DiagramForm = Sample_2D;
    tMeasureObjLink* MeasuringObj = nullptr;
    Tcorri SoneCor;
    SampleArray pAverDatR;
    SampleArray pAverDatRph;
    // AverageAvemem added a block to the accumulators since they were last cleared; when an
    // average completes it clears them only then (averaging over one block adds nothing).
    bool avememHeld = false;
    SampleArray pAverpZ;
    SampleArray pAverDatRvect;
    std::unique_ptr<Tsamplemem> sampdats;
    int32_t SamplesFFT = 4096;
    double showbeforeIps_ms = 0;
    double triggLevel = 0;
    double echo_ms = 0;
    int32_t fftbeg_samp = 0;
    int32_t ManFFTbeg_samp = 0;
    double fft3Dstepping_ms = 0;
    int32_t SampleOffset = 0;
    int32_t Sbefore = 0;
    int32_t FFTwin = 8;
    bool NahConti = false;
    bool asyncIps = false;
    bool mlsAutoRecogn = false;
    bool s2isphase = false;
    bool s2isGD = false;
    bool ips2ch = false;
    bool refmess = false;
    bool nextcurve = false;
    bool peakAuto = true;
    edBModi fdbMode = dBMode_dbFS;
    double CorLFakL = 1.0, CorLFakR = 1.0;
    double CorLOffsL = 0.0, CorLOffsR = 0.0;
    double CorLFakTimeR = 1.0, CorLFakTimeL = 1.0;
    std::string commentFFT;
};

class cAnaPara {
  public:
    // Every field except AvgType and fresultWufDrift.
    void copyfrom(const cAnaPara& a);

    // Section "ANALYSE" of Fname; Topic is not used. The save returns false (after a warning)
    // when the file cannot be written.
    bool SaveAnatoIni(const std::filesystem::path& Fname, std::string_view Topic);
    void LoadAnafromIni(const std::filesystem::path& Fname, std::string_view Topic);
    void SaveAnatoIniL(IniDocument& fini, std::string_view Topic) const;
    // Every key has a default; out-of-range values are coerced. Sets iMeasLines.
    void LoadAnafromIniL(const IniDocument& fini, std::string_view Topic);

    bool bTHDmess = false;
    bool bIMmess = false;
    bool bLevelmess = false;
    bool bSignal2Noisemess = false;
    bool bWuFmess = false;
    bool bModDistMess = false;
    bool bFundAuto = true;
    bool bFilterFFT = false;
    double fsampFreq = 0;
    int32_t lsampFFTPoints = 4096;
    std::string filter;
    std::string UserFname;
    int32_t lfvon = 100;
    int32_t lfbis = 0;
    eWuFfreq WuFfreq = e315khz;
    std::string WuFFilter = "DIN/IEC";
    eWuFMess WuFeFilter = eDINIEC;
    eWuFModi WuFmode = eWuF;
    bool WuFBP = true;
    float fFundlow = 0.01f;
    double fstep = 1.0;
    int32_t Hx = 31; // bit 0 noise, bits 1 .. 8 harmonics H2 .. H9
    double GTfreq = 0;
    bool DistortionUnitInPercent = false;
    bool bResultTextLeft = false;
    bool bResultTextRight = false;
    bool bResultTextDetails = true;
    int32_t AvgType = 0;
    int32_t iMeasLines = 100;
    int32_t iResultTextSize = 10;
    float fresultFundamental = 0;
    double fresultWuF = 0;
    double fresultWufDrift = 0;
    double fresultFS = 0;
    double fresultLevel = 0;
    double fresultTHD = 0;
    double fresultNoise = 0;
};

// Working set of one analysis pass. It works on a cFFTdat it does not own (a copy owns the
// cFFTdat it was given).
// A block of n samples: `spare` as it is (not cleared, its tags reset) when it owns n samples,
// else a new cleared one. For blocks that are written whole before they are read.
std::unique_ptr<Tsamplemem> reuseOrNew(std::unique_ptr<Tsamplemem> spare, int32_t n);

// A point a measurement marks for the diagram to show at the point: its index in the x axis, a
// colour (0x00BBGGRR) and why ("noisy", "open" ...).
struct PointNote {
    int32_t index = 0;
    uint32_t colour = 0;
    std::string text;
};

class TGdata {
  public:
    // Creates and clears the accumulators of af.
    explicit TGdata(cFFTdat& af);
    // Deep copy of the channel data, the axis and the settings; the result lines stay shared.
    TGdata(const TGdata& g);
    TGdata& operator=(const TGdata&) = delete;
    // Removes the accumulators of the settings in use.
    virtual ~TGdata();

    // One channel entry per input channel: a new asdDia of `samplemem` samples, no time-domain
    // and phase entries. A block of reuse[i] with that length becomes channel i's asdDia as it
    // is, not cleared: for a fetch that writes the whole block.
    void makeAsd(int32_t samplemem, SampleArray reuse = {});
    // Take the time-domain blocks or the phase blocks out (to serve the next block), leaving
    // empty entries.
    SampleArray takeTimeCopies();
    SampleArray takePhases();
    void ReleaseGMem();

    SampleArray asdDia;
    SampleArray asdZ;
    SampleArray asdPh;
    std::vector<Tsamplemem*> asdZz; // aliases of the asdZ entries
    std::vector<enumYvalueTyp> eMode;
    std::unique_ptr<Tsamplemem> sdX;
    // Marked points of every channel's curve.
    std::vector<PointNote> pointNotes;
    bool memalloced = false;
    std::shared_ptr<std::vector<std::string>> ComStrList;
    cFFTdat* AnaFFT = nullptr;
    int32_t sfi = 44100;
    double timestamp = 0;
    bool Working = false;
    bool xlinear = false;
    QObject* MsgHandle = nullptr;

  private:
    std::unique_ptr<cFFTdat> ownFFT_;
};

// Adds one analysed block into the running average of AnaFFT and returns the spectra still
// missing (0: the mean replaced asdDia / asdPh and the accumulators were cleared). Every kind
// averages arithmetically: the stored kind is set to eAriAvg. Channels without arrays are
// skipped.
int32_t AverageAvemem(SampleArray& asdDia, const std::vector<Tsamplemem*>& asdZz,
                      SampleArray& asdPh, cFFTdat& AnaFFT);

// Offset in dB from the magnitude spectrum to full scale. The band level is
// offset + 20 lg(S * windowLevelFactor), S the band RMS of the magnitudes over sqrt 2; a sine of
// peak amplitude A has S = A * rms(w) / (2 sqrt 2) and the window factor is 0.762 / rms(w), so
// a full-scale sine reads 0 dBFS for every window exactly when
// offset = 20 lg(2 sqrt 2 / 0.762) = 11.3918 dB. (The rounded 11.5 read about +0.1 dB.)
inline constexpr double FFTLevelOffset_dB = 11.391800443127426;

// The six level factors and offsets of AnaFFT for its unit.
void setLevelCor(cFFTdat& AnaFFT, const CalibrationValues& cal);

// State of the sweep measurement that decides the axis labels.
struct UnitLabelContext {
    bool DistortionUnitInPercent = false;
    bool sweepActive = false;
    int32_t sweepMode = 0; // measuring mode of the sweep: 6 impedance, 7 distortion, 8 loudspeaker
    bool wobphase = false;
    bool sweepRefStereo = false;
};

// Label of the first and of the second y axis.
std::string getUnitStr(const cFFTdat& AnaFFT, const UnitLabelContext& ctx = {});
std::string getUnitStr2(const cFFTdat& AnaFFT, const UnitLabelContext& ctx = {});

} // namespace tonalyx
