/*
 * Implements Tsamplemem's storage: a block is either owned (bMemIsAlloc; allocated with
 * calloc/malloc and released with free) or a view onto memory the object does not free, with the
 * count held in Fsamples. Allocating or releasing an owned block adjusts SMallocSamples by the
 * samples involved. Range errors go through fail(), which formats a thread-local message, and the
 * operation returns its failure value instead of throwing; std::bad_alloc is thrown where a needed
 * block cannot be allocated. Size changes on an owned block go through replaceBlock() or an
 * in-place memmove and realloc, while a view only moves its pointer or lowers its count.
 */
#include "dsp/samplemem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tonalyx {

std::atomic<int64_t> SMallocSamples{0};
std::atomic<int64_t> SMcreateCount{0};
std::atomic<int64_t> SMdestroyCount{0};

namespace {
// Each thread reads only messages its own calls left. A successful operation does not clear it.
thread_local std::string lastError;

// A count of zero or less gives null without calling calloc. New samples read as 0.
double* allocateZeroed(int32_t count) {
    if (count <= 0) return nullptr;
    return static_cast<double*>(std::calloc(static_cast<size_t>(count), sizeof(double)));
}
} // namespace

const std::string& lastSampleMemError() {
    return lastError;
}

// Three integers are always passed, and messages longer than 159 characters are cut.
void Tsamplemem::fail(const char* format, long long a, long long b, long long c) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    lastError = buf;
}

// Marked as owning even when size is 0 or the allocation failed, so later size changes create an
// owned block. The create counter counts it either way.
Tsamplemem::Tsamplemem(int32_t size) {
    if (size > 0) {
        Fsmpoi = allocateZeroed(size);
        Fsamples = Fsmpoi ? size : 0;
    }
    bMemIsAlloc = true;
    SMallocSamples += Fsamples;
    ++SMcreateCount;
}

// A view: count only, null pointer, not owning, not counted by SMcreateCount. SMdestroyCount still
// counts it when it is deleted.
Tsamplemem::Tsamplemem(ViewTag, int32_t sizem) : Fsamples(std::max(sizem, 0)) {}

Tsamplemem::~Tsamplemem() {
    Destroy();
    ++SMdestroyCount;
}

Tsamplemem* Tsamplemem::createWMem(int32_t sizem) {
    return new Tsamplemem(ViewTag{}, sizem);
}

Tsamplemem* Tsamplemem::copy(const Tsamplemem& src) {
    // Built with size 0 so the constructor adds nothing to the counter. A failed malloc leaves an
    // empty copy rather than throwing.
    auto* m = new Tsamplemem(0);
    if (src.Fsamples > 0) {
        // Every value is written just below, so the block is not zeroed first.
        m->Fsmpoi = static_cast<double*>(std::malloc(sizeof(double) * size_t(src.Fsamples)));
        if (m->Fsmpoi) {
            m->Fsamples = src.Fsamples;
            SMallocSamples += m->Fsamples;
        }
    }
    if (m->Fsmpoi) {
        // A source with a count but no pointer copies as zeros.
        if (src.Fsmpoi)
            std::memcpy(m->Fsmpoi, src.Fsmpoi, sizeof(double) * size_t(m->Fsamples));
        else
            std::fill(m->Fsmpoi, m->Fsmpoi + m->Fsamples, 0.0);
    }
    m->Tag = src.Tag;
    m->Align = src.Align;
    return m;
}

Tsamplemem* Tsamplemem::copyPart(const Tsamplemem& src, int32_t ind, int32_t size) {
    // Summed in 64 bits so that ind + size cannot overflow. For example, with 100 source samples,
    // ind 90 and size 20 give 110 > 100, and an empty object (not null) is returned.
    if (ind < 0 || size <= 0 || !src.Fsmpoi || int64_t(ind) + size > src.Fsamples) {
        fail("\r\nSM copyPart ind: %lld size: %lld of %lld", ind, size, src.Fsamples);
        return new Tsamplemem(0);
    }
    auto* m = new Tsamplemem(size);
    if (m->Fsmpoi) std::memcpy(m->Fsmpoi, src.Fsmpoi + ind, sizeof(double) * size);
    m->Tag = src.Tag;
    m->Align = src.Align;
    return m;
}

Tsamplemem* Tsamplemem::constructXaxis(int32_t size, int32_t FFTsize, int32_t begIdx, int32_t SF) {
    auto* m = new Tsamplemem(size);
    const int32_t halfFFT = FFTsize / 2;
    const double halfSF = SF / 2; // integer division: an odd rate loses its half hertz
    // An FFTsize below 2 leaves every value at 0.
    if (halfFFT <= 0) return m;
    for (int32_t i = std::max(begIdx, 0); i < m->Fsamples; ++i)
        m->Fsmpoi[i] = static_cast<double>(i) / halfFFT * halfSF;
    return m;
}

void Tsamplemem::Destroy() {
    // A view only forgets its pointer, because its memory is not freed here.
    if (bMemIsAlloc && Fsmpoi) {
        std::free(Fsmpoi);
        SMallocSamples -= Fsamples;
    }
    Fsmpoi = nullptr;
    Fsamples = 0;
}

double Tsamplemem::getsmAr(int32_t idx) const {
    // Out-of-range reads give 0.0 without leaving a message, unlike setsmAr().
    if (idx < 0 || idx >= Fsamples || !Fsmpoi) return 0.0;
    return Fsmpoi[idx];
}

void Tsamplemem::setsmAr(int32_t idx, double value) {
    if (idx < 0 || idx >= Fsamples || !Fsmpoi) {
        fail("\r\nSM write arr @idx:%lld, size: %lld", idx, Fsamples);
        return;
    }
    Fsmpoi[idx] = value;
}

double* Tsamplemem::getsmpoiAP(int32_t idx) {
    if (idx < 0 || idx >= Fsamples || !Fsmpoi) {
        fail("\r\nSM read parr idx: %lld", idx);
        return nullptr;
    }
    return Fsmpoi + idx;
}

const double* Tsamplemem::getsmpoiAP(int32_t idx) const {
    // Shares the checks of the non-const version, so a failure still leaves a message.
    return const_cast<Tsamplemem*>(this)->getsmpoiAP(idx);
}

void Tsamplemem::replaceBlock(int32_t count, const double* from, int32_t keep) {
    // Allocated before anything changes, so a bad_alloc leaves the object as it was. A view's old
    // block is not freed, and callers pass keep as the smaller of the two counts.
    double* block = allocateZeroed(count);
    if (!block) throw std::bad_alloc();
    if (from && keep > 0) std::memcpy(block, from, sizeof(double) * keep);
    if (bMemIsAlloc) {
        std::free(Fsmpoi);
        SMallocSamples -= Fsamples;
    }
    Fsmpoi = block;
    Fsamples = count;
    bMemIsAlloc = true;
    SMallocSamples += count;
}

void Tsamplemem::setSamples(int32_t value) {
    if (value == Fsamples) return;
    if (value <= 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "\r\nsetsamples ap: %d", value);
        throw EsampleMemEx(buf);
    }
    // An owned block gets a new block even when it shrinks. For example, a view of 100 set to 150
    // becomes an owned block of 150: 100 copied values and 50 zeros.
    if (bMemIsAlloc || value > Fsamples) {
        replaceBlock(value, Fsmpoi, std::min(Fsamples, value));
    } else {
        Fsamples = value; // a shrinking view only lowers its count
    }
}

int32_t Tsamplemem::resize2(int32_t anz) {
    if (anz == Fsamples) return anz;
    if (anz <= 0) {
        fail("\r\nResize2 anz: %lld", anz);
        return 0;
    }
    // The same rule as setSamples(), but a count of zero or less is reported and 0 is returned
    // instead of throwing.
    if (!bMemIsAlloc && Fsamples >= anz) {
        Fsamples = anz;
    } else {
        replaceBlock(anz, Fsmpoi, std::min(Fsamples, anz));
    }
    bWithOffset = false;
    return anz;
}

int32_t Tsamplemem::resize(int32_t von, int32_t bis) {
    const int32_t old = Fsamples;
    // The full range is a no-op that returns the count and leaves bWithOffset as it is.
    if (von == 0 && bis == old - 1) return old;
    if (von < 0 || bis <= von || von >= old) {
        fail("\r\nResize from : %lld %lld %lld ", von, bis, old);
        return 0;
    }
    // For example, with 100 samples, resize(10, 200) cuts bis to 99, keeps the 90 values 10 .. 99
    // at the front and returns 100.
    if (bis >= old) bis = old - 1;
    const int32_t count = bis - von + 1;
    if (count <= 0) {
        fail("\r\nResize Fsamples: %lld %lld %lld", von, bis, old);
        return 0;
    }
    if (bMemIsAlloc && Fsmpoi) {
        // The kept part moves to the front of the block, which then shrinks where it lies: no
        // new block to clear and fill.
        if (von > 0) std::memmove(Fsmpoi, Fsmpoi + von, sizeof(double) * count);
        if (auto* block = static_cast<double*>(std::realloc(Fsmpoi, sizeof(double) * count)))
            Fsmpoi = block;
        SMallocSamples += count - old;
    } else if (bMemIsAlloc) {
        Fsmpoi = allocateZeroed(count);
        if (!Fsmpoi) throw std::bad_alloc();
        SMallocSamples += count - old;
    } else if (Fsmpoi) {
        // A view just advances its pointer, and nothing is copied.
        Fsmpoi += von;
    }
    Fsamples = count;
    bWithOffset = false;
    return old;
}

int32_t Tsamplemem::cutFront(int32_t bis) {
    // Keeps samples bis .. last. When bis is at or past the last index, nothing changes and the
    // count is returned; otherwise resize()'s result is returned (the old count, or 0 on failure).
    if (bis < Fsamples - 1) {
        int32_t r = resize(bis, Fsamples - 1);
        bWithOffset = false;
        return r;
    }
    bWithOffset = false;
    return Fsamples;
}

int32_t Tsamplemem::Split(Tsamplemem*& sdL, Tsamplemem*& sdR, int32_t at, bool bMemAllo) {
    if (at < 0 || at >= Fsamples) {
        fail("\r\nSM split at(Samps): %lld (%lld)", at, Fsamples);
        return 0;
    }
    // The objects they referenced are deleted first, so both must be null or created with new.
    delete sdL;
    delete sdR;
    sdL = nullptr;
    sdR = nullptr;
    const int32_t rightCount = Fsamples - at;
    if (bMemAllo) {
        sdL = new Tsamplemem(at);
        sdR = new Tsamplemem(rightCount);
        // With at == 0, sdL is an empty owned object and nothing is copied into it.
        if (at > 0) std::memcpy(sdL->Fsmpoi, Fsmpoi, sizeof(double) * at);
        std::memcpy(sdR->Fsmpoi, Fsmpoi + at, sizeof(double) * rightCount);
    } else {
        // Views point into this block and do not own it, so they stay valid only while this block
        // is neither freed nor replaced.
        sdL = createWMem(at);
        sdL->Fsmpoi = at > 0 ? Fsmpoi : nullptr;
        sdR = createWMem(rightCount);
        sdR->Fsmpoi = Fsmpoi + at;
    }
    sdL->Align = Align;
    sdR->Align = Align;
    return at;
}

int32_t Tsamplemem::copyfrom(const Tsamplemem& csm) {
    const int32_t n = std::min(Fsamples, csm.Fsamples);
    // memmove, so csm may overlap this block.
    if (n > 0 && Fsmpoi && csm.Fsmpoi) std::memmove(Fsmpoi, csm.Fsmpoi, sizeof(double) * n);
    bWithOffset = false;
    return Fsamples;
}

int32_t Tsamplemem::move(const double* source, int32_t sourceCount, int32_t abind, int32_t size) {
    // abind must lie inside both buffers even when size is 0. The copy always goes to index 0, not
    // to abind.
    if (abind < 0 || abind >= Fsamples || abind >= sourceCount) {
        fail("\r\nSM move abind : %lld", abind);
        return -1;
    }
    if (size < 0 || size > Fsamples) {
        fail("\r\nSM move size: %lld", size);
        return -1;
    }
    if (int64_t(abind) + size > Fsamples || int64_t(abind) + size > sourceCount || !source ||
        !Fsmpoi) {
        fail("\r\nSM fill abind+size");
        return -1;
    }
    if (size > 0) std::memmove(Fsmpoi, source + abind, sizeof(double) * size);
    return 0;
}

// The range von .. bis is inclusive. 0 is returned on failure too, so failures show only in the
// message.
int32_t Tsamplemem::fill(int32_t von, int32_t bis, double mit) {
    if (von < 0 || von >= Fsamples) {
        fail("\r\nSM fill von : %lld", von);
        return 0;
    }
    if (bis < 0 || bis >= Fsamples) {
        fail("\r\nSM fill bis: %lld", bis);
        return 0;
    }
    if (von > bis) {
        fail("\r\nSM fill von>bis");
        return 0;
    }
    if (!Fsmpoi) return 0;
    std::fill(Fsmpoi + von, Fsmpoi + bis + 1, mit);
    bWithOffset = false;
    return 0;
}

void Tsamplemem::fillComplete(double mit) {
    if (Fsmpoi) std::fill(Fsmpoi, Fsmpoi + Fsamples, mit);
    bWithOffset = false;
}

int32_t Tsamplemem::Setalign(int32_t LL_RR) {
    // An unchanged Align returns before the count is checked.
    if (LL_RR == Align) return Align;
    if (Fsamples % 2 != 0) {
        fail("\r\nSM setalign odd count: %lld", Fsamples);
        return -1;
    }
    if (Fsamples > 0 && Fsmpoi) {
        double* tmp = static_cast<double*>(std::malloc(sizeof(double) * Fsamples));
        if (!tmp) throw std::bad_alloc();
        const int32_t half = Fsamples / 2;
        // For example, with 6 values l0 r0 l1 r1 l2 r2, mode 1 gives l0 l1 l2 r0 r1 r2. Any other
        // mode undoes this.
        if (LL_RR == 1) {
            for (int32_t i = 0; i < half; ++i) {
                tmp[i] = Fsmpoi[2 * i];
                tmp[half + i] = Fsmpoi[2 * i + 1];
            }
        } else {
            for (int32_t i = 0; i < half; ++i) {
                tmp[2 * i] = Fsmpoi[i];
                tmp[2 * i + 1] = Fsmpoi[half + i];
            }
        }
        std::memcpy(Fsmpoi, tmp, sizeof(double) * Fsamples);
        std::free(tmp);
    }
    Align = LL_RR;
    return Align;
}

void Tsamplemem::doAllesLRLR(bool DCoffAuto, double& DCoffL, double& DCoffR, double MultiL,
                             double MultiR, bool chch) {
    // Identity settings return before any data is touched, so the offsets stay as passed.
    if (!DCoffAuto && DCoffL == 0 && DCoffR == 0 && MultiL == 1 && MultiR == 1 && !chch) return;
    if (!Fsmpoi) return;
    const int32_t pairs = Fsamples / 2;
    if (DCoffAuto && pairs > 0) {
        double sumL = 0, sumR = 0;
        for (int32_t i = 0; i < pairs; ++i) {
            sumL += Fsmpoi[2 * i];
            sumR += Fsmpoi[2 * i + 1];
        }
        DCoffL = -sumL / pairs;
        DCoffR = -sumR / pairs;
    }
    // The offset is added before the gain and the swap comes after both: with MultiL 2 and chch, a
    // left 0.3 is stored as 0.6 at the odd index. An odd trailing sample is left untouched.
    for (int32_t i = 0; i < pairs; ++i) {
        double l = (Fsmpoi[2 * i] + DCoffL) * MultiL;
        double r = (Fsmpoi[2 * i + 1] + DCoffR) * MultiR;
        if (chch) std::swap(l, r);
        Fsmpoi[2 * i] = l;
        Fsmpoi[2 * i + 1] = r;
    }
}

void Tsamplemem::checkOverLRLR(double overVal, int32_t& FoverL, int32_t& FoverR) const {
    FoverL = 0;
    FoverR = 0;
    if (!Fsmpoi) return;
    // Counted without branches and capped at the end: the live fetch checks every sample of a
    // block at every frame.
    int64_t left = 0, right = 0;
    // A trailing odd sample counts as left. Both counts are capped at 255.
    for (int32_t i = 0; i + 1 < Fsamples; i += 2) {
        left += std::fabs(Fsmpoi[i]) >= overVal;
        right += std::fabs(Fsmpoi[i + 1]) >= overVal;
    }
    if (Fsamples % 2 == 1) left += std::fabs(Fsmpoi[Fsamples - 1]) >= overVal;
    FoverL = static_cast<int32_t>(std::min<int64_t>(left, 255));
    FoverR = static_cast<int32_t>(std::min<int64_t>(right, 255));
}

// Fover is not reset: counts are added to the caller's value and stop at 255, so a value already
// at 255 gets nothing.
void Tsamplemem::checkOver(double overVal, int32_t& Fover) const {
    if (!Fsmpoi) return;
    for (int32_t i = 0; i < Fsamples && Fover < 255; ++i)
        if (std::fabs(Fsmpoi[i]) >= overVal) ++Fover;
}

// The sum is not halved: 0.6 and 0.7 put 1.3 in both slots and count as one over.
int32_t Tsamplemem::conv2mono() {
    int32_t over = 0;
    if (!Fsmpoi) return 0;
    for (int32_t i = 0; i + 1 < Fsamples; i += 2) {
        const double s = Fsmpoi[i] + Fsmpoi[i + 1];
        Fsmpoi[i] = s;
        Fsmpoi[i + 1] = s;
        if (std::fabs(s) > 1) ++over;
    }
    return over;
}

} // namespace tonalyx
