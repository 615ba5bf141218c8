// Tsamplemem: the one container for numeric series (recorded stereo blocks, spectra, curve
// values, axes). Objects cross the boundary between the program and the sound library, so:
//  - both sides compile this same class;
//  - sample blocks come from the process-wide C allocator (calloc/malloc/free), never from a
//    module-private heap, so a block allocated on one side can be released on the other;
//  - an object is always deleted through its virtual destructor, so the side that created the
//    object also releases it.
// Index errors are handled inside the operation that finds them: it returns its failure value,
// changes nothing and leaves the message in lastSampleMemError(). Only setSamples() with a
// count <= 0 throws (EsampleMemEx).
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tonalyx {

class Tcorri;
class TIIRObj;
class tFilterBlock;

class EsampleMemEx : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Module-wide diagnostic counters (one set per deliverable).
extern std::atomic<int64_t> SMallocSamples; // owned samples allocated minus released
extern std::atomic<int64_t> SMcreateCount;  // objects constructed with an owned block
extern std::atomic<int64_t> SMdestroyCount; // objects destroyed

// Message of the last index or range error handled inside an operation (this thread).
const std::string& lastSampleMemError();

class Tsamplemem {
  public:
    // Owned, zero-filled block of `size` samples (negative sizes give an empty object).
    explicit Tsamplemem(int32_t size = 0);
    virtual ~Tsamplemem();
    Tsamplemem(const Tsamplemem&) = delete;
    Tsamplemem& operator=(const Tsamplemem&) = delete;

    // View object without a block: count `sizem`, not owning; the user sets smpoi.
    static Tsamplemem* createWMem(int32_t sizem);
    // Owned copy of count, values, Tag and Align.
    static Tsamplemem* copy(const Tsamplemem& src);
    // Owned copy of src[ind .. ind+size-1] with src's Tag and Align; a part outside the
    // source gives an empty object.
    static Tsamplemem* copyPart(const Tsamplemem& src, int32_t ind, int32_t size);
    // Frequency axis: value i = i / (FFTsize div 2) * (SF div 2) for i >= begIdx, else 0.
    static Tsamplemem* constructXaxis(int32_t size, int32_t FFTsize, int32_t begIdx, int32_t SF);

    // Releases the block when owned; count 0, pointer null.
    void Destroy();

    // Element access.
    double getsmAr(int32_t idx) const;
    void setsmAr(int32_t idx, double value);
    double* getsmpoiAP(int32_t idx);
    const double* getsmpoiAP(int32_t idx) const;

    int32_t samples() const { return Fsamples; }
    // Sets the count: keeps the values that remain; a new owned block when the object owns its
    // block or grows. Throws EsampleMemEx for value <= 0.
    void setSamples(int32_t value);
    double* smpoi() const { return Fsmpoi; }
    // Sets the block pointer; ownership does not change.
    void setSmpoi(double* p) { Fsmpoi = p; }

    // Size changes.
    int32_t resize2(int32_t anz);
    int32_t resize(int32_t von, int32_t bis);
    int32_t cutFront(int32_t bis);
    // Splits at `at` into sdL (0 .. at-1) and sdR (at .. count-1), deleting the objects they
    // referenced. bMemAllo: owned copies; otherwise views into this block.
    int32_t Split(Tsamplemem*& sdL, Tsamplemem*& sdR, int32_t at, bool bMemAllo);

    // Copy and fill.
    int32_t copyfrom(const Tsamplemem& csm);
    // Copies `size` values of a raw block of `sourceCount` values, from index abind on, to the
    // start of this block. Both ends are checked; on failure nothing is copied. Returns 0, or -1
    // on failure.
    int32_t move(const double* source, int32_t sourceCount, int32_t abind, int32_t size);
    int32_t fill(int32_t von, int32_t bis, double mit);
    void fillComplete(double mit);

    // Stereo housekeeping for interleaved blocks (even index left, odd right).
    // 1 de-interleaves, anything else re-interleaves. Returns the new Align, or -1 for an odd
    // count (nothing changed).
    int32_t Setalign(int32_t LL_RR);
    // DC offset, gain and channel swap of a recorded block. With DCoffAuto each channel's own
    // mean is removed and returned through DCoffL / DCoffR (as the added offset).
    void doAllesLRLR(bool DCoffAuto, double& DCoffL, double& DCoffR, double MultiL, double MultiR,
                     bool chch);
    void checkOverLRLR(double overVal, int32_t& FoverL, int32_t& FoverR) const;
    void checkOver(double overVal, int32_t& Fover) const;
    int32_t conv2mono();

    // ---- Operations on whole series (samplemem_ops.cpp, samplemem_filters.cpp,
    // samplemem_files.cpp). Values <= -192 mean "no value" on every decibel scale. Operations
    // on two buffers never read beyond the shorter one.

    // Largest sample count read from a file; larger counts are refused before allocating.
    static constexpr int32_t kMaxFileSamples = 4194304;

    // Statistics (read-only).
    int32_t getmaxIndex() const; // first index of the largest |x|; 0 when empty or all 0
    double getmaxVal() const;    // largest value; -1e17 when empty
    double getminVal() const;    // smallest value above -192; 1e17 when none
    double getminFreq() const;   // first value above -192; 1e17 when none
    double getmaxVal_vb(int32_t von, int32_t bis) const; // over von .. bis; 0.0 on a bad range
    double getminVal_vb(int32_t von, int32_t bis) const;
    // Standard deviation of samples von .. bis: mean over the bis - von + 1 values, sum of
    // squared deviations divided by bis - von (sample deviation). 0.0 for von == bis or a bad
    // range.
    double getRMStdLevel(int32_t von, int32_t bis) const;
    // The same with absolute deviations: sum |x - mean| / (bis - von).
    double getARMtdLevel(int32_t von, int32_t bis) const;
    int32_t getmaxIndexGT(double val) const; // first index with |x| > val; the count when none
    int32_t getPeak(double level) const;     // first index with |x| >= level; -1 when none
    // Length of the first burst above a trigger level (after the first 10 ms): a 64-sample mean
    // of |x| with hysteresis (on at >= trigg, off below trigg / 3). Results go to Llen_ms and the
    // start and end indices; the return value is always 0.0.
    double getmaxValIPSlengthIO(double triggLevLin, double sf, double& Llen_ms, int32_t& bidx,
                                int32_t& eidx) const;
    double getmaxValIPSlength(double triggLevLin, double sf, double& Llen_ms) const;
    // From max(beg, 1): the index of the first sample >= 0 after a negative run; 0 when no
    // negative sample follows, the count when the signal stays negative to the end.
    int64_t posoverzero(int64_t beg) const;
    // Samples von .. bis as " %1.1f" each; "Exception" for a bad range.
    std::string makeStr(int32_t von, int32_t bis) const;

    // Element-wise arithmetic; all return 0.
    int32_t calcDats(double fak, double ofs);    // ofs + fak * x
    int32_t log10x20(double fak, double ofs);    // ofs + fak * 20 log10(x)
    int32_t calcPowDats(double fak, double ofs); // sqrt(ofs + fak * x)
    int32_t calcConst_sd(double offs);           // offs - x
    int32_t calcConst_rt(double offs);           // x - offs
    int32_t invertDats();                        // -x
    int32_t add(const Tsamplemem& sdL);
    // x := 0 + fak * (sum + x) over the common length: the mean of an average completed by this
    // block, with the bits add, calcDats(fak, 0) and copyfrom on the sum would give here.
    int32_t meanWith(const Tsamplemem& sum, double fak);
    int32_t sub(const Tsamplemem& sdL);
    int32_t multi(const Tsamplemem& sdL);
    int32_t divide(const Tsamplemem& sdL);
    int32_t PowAdd(const Tsamplemem& sdL, double radPs); // x + y^2 + (radPs * i / count(y))^2
    int32_t addVect(const Tsamplemem& sdL, const Tsamplemem& sdLph); // x + y * z
    // Phase in radians to delay in ms over frequencies sdx; only for equal counts (returns the
    // count, else 0).
    int32_t Phase2GDms(const Tsamplemem& sdx);
    int32_t doAlles(double MultiL); // MultiL * x

    // Decibel conversion with a correction table (cor may be null: no correction).
    // log: x = 0 gives -192, else Offs + Fak * 20 log10(x), corrected at Xax[i] where Xax has a
    // value. Not log: Offs + Fak * x, corrected likewise.
    int32_t corriFastandLog(double Fak, double Offs, const Tsamplemem* Xax, bool log,
                            const Tcorri* cor);
    // Half spectrum of an fftp-point FFT at rate sf: the first round(fftp / 2) samples (at most
    // the count) to decibels, corrected at f = (sf / 2) * i / (fftp / 2). Returns the number of
    // samples converted, 0 on a bad argument.
    int32_t corri(double Fak, double Offs, double sf, double fftp, const Tcorri* cor);
    // The same for round(fftp / 2) samples from index Ind on (cut at the count).
    int32_t corriInd(double Fak, double Offs, double sf, double fftp, const Tcorri* cor,
                     int32_t Ind);

    // Display smoothing in place. Modes: 4 (windows 2, 3, 6), 2 (+10), 1 (+10, 40), 10 (+160).
    int32_t smoothOktFD(int32_t mode);
    // Third-octave averaging over the x values xa (ascending); returns the count.
    int32_t octave13FD(const Tsamplemem& xa);

    // Time-domain filtering through the IIR filters; each sets the filter rate to SF first.
    int32_t timeDomainFilterEQ(double SF, tFilterBlock& EQ);
    int32_t timeDomainFilterTrackEQ(double Mfreq, double SF, tFilterBlock& EQ);
    int32_t timeDomainFilterSingleF(double SF, TIIRObj* SingleF);
    int32_t timeDomainFilterEQRL(double SF, tFilterBlock& EQL, tFilterBlock& EQR);
    // Quadrature FM demodulation around the carrier TraegerF (Mode unused). Silence and a
    // saturated arcsine argument give 0.
    int32_t FM_Demodulation(int32_t Mode, double TraegerF, double SF);

    // MLS excitation: needs count >= 2 * 2^fhSize and an order of 2 .. 16. Returns 0, or -1
    // (nothing written) when either fails.
    int32_t fillwithMLS(int32_t fhSize, double level_dB);
    // Impulse response from one period of the response to the MLS of order MLSSIZE starting at
    // ind, in place (positions ind .. ind + 2^MLSSIZE - 1). Returns 0, or -1 (nothing changed)
    // for an order without taps or a buffer shorter than ind + 2^MLSSIZE.
    int32_t FastHamadard(int32_t MLSSIZE, int32_t ind);

    // Ordering and clean-up.
    // Stable ascending sort by value; companions follow when their count equals this count.
    void sort(Tsamplemem* sek1 = nullptr, Tsamplemem* sek2 = nullptr);
    // The same with anz companions, permuted only when all exist and have this count.
    void sortCH(int32_t anz, Tsamplemem* const* sar);
    void remDouble();
    // Removes runs of equal consecutive values keeping the last of each run; companions of the
    // same count lose the same positions. Returns the new count.
    int32_t remDouble2(Tsamplemem* sek1 = nullptr, Tsamplemem* sek2 = nullptr);
    void differenz();
    void Mirror();

    // Files. Numbers are written in the general form with up to 15 significant digits and "."
    // as decimal point; readers accept ",".
    // Creates or overwrites; returns false on success, true on an I/O error.
    bool save2file(const std::string& Fname) const;
    // Appends "x , y" lines to an existing file (nothing when it is missing: returns true).
    bool save2filepX(const std::string& Fname, const Tsamplemem& Xaxis) const;
    // Reads up to sampl values after the first line containing "//". A count outside
    // 1 .. kMaxFileSamples or a file that cannot be opened changes nothing. Returns true when
    // sampl values were read.
    bool loadFromFile(const std::string& Fname, int32_t sampl);
    // The same for "x , y" lines; Xaxis is replaced by a new object with the x values.
    bool loadFromFilepX(const std::string& Fname, int32_t sampl, Tsamplemem*& Xaxis);
    // Raw little-endian signed 16-bit PCM: clip(round(x * 32768)). Returns false on success.
    bool writeTo16bitPCMFile(const std::string& Fname) const;

    double* Fsmpoi = nullptr;
    int32_t Fsamples = 0;
    int32_t Tag = 0;
    int32_t Align = 0;
    bool bMemIsAlloc = false;
    bool bWithOffset = false;

  protected:
    struct ViewTag {};
    Tsamplemem(ViewTag, int32_t sizem);
    // Replaces the block by a new owned one of `count` samples holding `keep` values copied
    // from `from`; the rest zero.
    void replaceBlock(int32_t count, const double* from, int32_t keep);
    static void fail(const char* format, long long a = 0, long long b = 0, long long c = 0);
};

} // namespace tonalyx
