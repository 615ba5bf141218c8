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
