/*
 * Tests the sample-block type: allocation counting, bounds-checked reads and writes, whole and
 * partial copies, resizing, views over another block's memory, split/move/fill bounds, stereo
 * interleave helpers, the frequency axis, and blocks shared with a loaded module. Each test builds
 * blocks with ramp and compares them through values, so any misplaced sample shows up as a wrong
 * index.
 */
#include "dsp/samplemem.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <numeric>
#include <vector>

using tonalyx::Tsamplemem;
using tonalyx::test::values;

namespace {

// Sample i holds i, so a value read back names the position it came from.
std::unique_ptr<Tsamplemem> ramp(int n) {
    auto m = std::make_unique<Tsamplemem>(n);
    for (int i = 0; i < n; ++i)
        m->Fsmpoi[i] = i;
    return m;
}

} // namespace

TEST(Samplemem, CreateCopyAndElementAccessStayInBounds) {
    // Comparing the counter's difference ignores blocks other tests still hold.
    const auto before = tonalyx::SMallocSamples.load();
    auto m = ramp(10);
    EXPECT_EQ(tonalyx::SMallocSamples.load() - before, 10);
    // Reads outside 0..9 give 0, and the writes at 10 and -1 change nothing, so the block still
    // equals a fresh ramp.
    EXPECT_EQ(m->getsmAr(-1), 0.0);
    EXPECT_EQ(m->getsmAr(10), 0.0);
    EXPECT_EQ(m->getsmAr(9), 9.0);
    m->setsmAr(10, 5);
    m->setsmAr(-1, 5);
    EXPECT_EQ(values(*m), values(*ramp(10)));
    EXPECT_EQ(m->getsmpoiAP(10), nullptr);
    EXPECT_FALSE(tonalyx::lastSampleMemError().empty());

    m->Tag = 7;
    m->Align = 1;
    std::unique_ptr<Tsamplemem> c(Tsamplemem::copy(*m));
    EXPECT_EQ(values(*c), values(*m));
    EXPECT_EQ(c->Tag, 7);
    EXPECT_TRUE(c->bMemIsAlloc);
    EXPECT_NE(c->Fsmpoi, m->Fsmpoi);

    // copyPart(m, 3, 4) takes four samples from index 3, giving 3..6; from 8, four would pass
    // index 9, so the copy comes back empty.
    std::unique_ptr<Tsamplemem> part(Tsamplemem::copyPart(*m, 3, 4));
    EXPECT_EQ(values(*part), (std::vector<double>{3, 4, 5, 6}));
    EXPECT_EQ(part->Align, 1);
    std::unique_ptr<Tsamplemem> outside(Tsamplemem::copyPart(*m, 8, 4));
    EXPECT_EQ(outside->samples(), 0);
}

TEST(Samplemem, ResizeFamily) {
    auto m = ramp(10);
    double* block = m->Fsmpoi;
    // resize keeps from..to inclusive; on success these cases return the count before the call.
    // For example, (2, 20) clamps to index 9, keeping 8 samples and returning 10.
    EXPECT_EQ(m->resize(0, 9), 10);
    EXPECT_EQ(m->Fsmpoi, block) << "the whole range does not reallocate";
    EXPECT_EQ(m->resize(5, 5), 0) << "bis must exceed von";
    EXPECT_EQ(m->resize(-1, 5), 0);
    EXPECT_EQ(m->resize(10, 12), 0);
    EXPECT_EQ(m->samples(), 10);
    EXPECT_EQ(m->resize(2, 20), 10);
    EXPECT_EQ(values(*m), (std::vector<double>{2, 3, 4, 5, 6, 7, 8, 9}));

    auto c = ramp(6);
    c->bWithOffset = true;
    // cutFront(2) on 0..5 drops the first two samples and also clears bWithOffset.
    EXPECT_EQ(c->cutFront(2), 6);
    EXPECT_EQ(values(*c), (std::vector<double>{2, 3, 4, 5}));
    EXPECT_FALSE(c->bWithOffset);

    auto g = ramp(3);
    // Growing pads with zeros; resize2(0) is refused, returning 0 and keeping 5 samples.
    EXPECT_EQ(g->resize2(5), 5);
    EXPECT_EQ(values(*g), (std::vector<double>{0, 1, 2, 0, 0}));
    EXPECT_EQ(g->resize2(0), 0);
    EXPECT_EQ(g->samples(), 5);

    EXPECT_THROW(g->setSamples(0), tonalyx::EsampleMemEx);
    g->setSamples(2);
    EXPECT_EQ(values(*g), (std::vector<double>{0, 1}));
}

TEST(Samplemem, ViewsNeverOwnAndGrowIntoOwnedCopies) {
    auto owner = ramp(8);
    std::unique_ptr<Tsamplemem> v(Tsamplemem::createWMem(8));
    EXPECT_FALSE(v->bMemIsAlloc);
    // The view borrows owner's block; shrinking it or moving its start touches only the view's
    // count and pointer.
    v->setSmpoi(owner->Fsmpoi);
    EXPECT_EQ(v->resize2(4), 4);
    EXPECT_EQ(v->Fsmpoi, owner->Fsmpoi) << "a shrinking view only changes its count";
    EXPECT_EQ(v->resize(1, 3), 4);
    EXPECT_EQ(v->Fsmpoi, owner->Fsmpoi + 1) << "a view moves its pointer";
    // Growing past the borrowed samples copies them into an owned block padded with zeros.
    EXPECT_EQ(v->resize2(6), 6);
    EXPECT_TRUE(v->bMemIsAlloc);
    EXPECT_EQ(values(*v), (std::vector<double>{1, 2, 3, 0, 0, 0}));
    v.reset();
    EXPECT_EQ(owner->getsmAr(7), 7.0) << "destroying a view leaves the owner's block";
}

TEST(Samplemem, SplitCopyFillAndMoveCheckTheirBounds) {
    auto m = ramp(6);
    Tsamplemem* left = new Tsamplemem(3);
    Tsamplemem* right = nullptr;
    // Splitting at the end or at 0 returns 0; at 0, left ends empty and right, created here from
    // nullptr, takes all 6.
    EXPECT_EQ(m->Split(left, right, 6, true), 0);
    EXPECT_EQ(m->Split(left, right, 0, true), 0);
    EXPECT_EQ(left->samples(), 0);
    EXPECT_EQ(right->samples(), 6);
    // With false, left does not own its memory, while right holds samples 2..5.
    EXPECT_EQ(m->Split(left, right, 2, false), 2);
    EXPECT_FALSE(left->bMemIsAlloc);
    EXPECT_EQ(values(*right), (std::vector<double>{2, 3, 4, 5}));
    delete left;
    delete right;

    auto d = std::make_unique<Tsamplemem>(4);
    const double src[3] = {7, 8, 9};
    // Taking 2 values from index 1 of a 3-value source gives 8, 9; taking 3 would pass the
    // source's end, so it returns -1 and writes nothing.
    EXPECT_EQ(d->move(src, 3, 1, 2), 0);
    EXPECT_EQ(values(*d), (std::vector<double>{8, 9, 0, 0}));
    EXPECT_EQ(d->move(src, 3, 1, 3), -1) << "reads past the source";
    EXPECT_EQ(values(*d), (std::vector<double>{8, 9, 0, 0}));

    // Read as inclusive from/to: 1..2 is filled, while 2..1 (reversed) and 0..4 (past index 3)
    // leave the block as it was.
    d->fill(1, 2, 5);
    EXPECT_EQ(values(*d), (std::vector<double>{8, 5, 5, 0}));
    d->fill(2, 1, 6);
    d->fill(0, 4, 6);
    EXPECT_EQ(values(*d), (std::vector<double>{8, 5, 5, 0}));
    auto small = ramp(2);
    d->copyfrom(*small);
    EXPECT_EQ(values(*d), (std::vector<double>{0, 1, 5, 0}));
}

TEST(Samplemem, StereoHousekeeping) {
    auto m = ramp(6); // L: 0 2 4, R: 1 3 5
    // Align 1 stores all left samples, then all right ones; an odd count cannot split and is
    // refused without change.
    EXPECT_EQ(m->Setalign(1), 1);
    EXPECT_EQ(values(*m), (std::vector<double>{0, 2, 4, 1, 3, 5}));
    EXPECT_EQ(m->Setalign(0), 0);
    EXPECT_EQ(values(*m), values(*ramp(6)));
    auto odd = ramp(5);
    EXPECT_EQ(odd->Setalign(1), -1);
    EXPECT_EQ(odd->Align, 0);
    EXPECT_EQ(values(*odd), values(*ramp(5)));

    // Each channel loses its own mean.
    Tsamplemem dc(8);
    for (int i = 0; i < 8; ++i)
        dc.Fsmpoi[i] = i % 2 == 0 ? 1.0 : 0.25 * i;
    double offL = 0, offR = 0;
    // Each channel's mean is 1, so both offsets are -1 and every value drops by 1.
    dc.doAllesLRLR(true, offL, offR, 2.0, 1.0, false);
    EXPECT_DOUBLE_EQ(offL, -1.0);
    EXPECT_DOUBLE_EQ(offR, -1.0); // right values 0.25, 0.75, 1.25, 1.75
    EXPECT_EQ(values(dc), (std::vector<double>{0, -0.75, 0, -0.25, 0, 0.25, 0, 0.75}));

    Tsamplemem sw(4);
    sw.Fsmpoi[0] = 1;
    sw.Fsmpoi[1] = 2;
    double zero = 0, zero2 = 0;
    // Left 1 times 1 and right 2 times 3 are stored swapped: 6, 1.
    sw.doAllesLRLR(false, zero, zero2, 1, 3, true);
    EXPECT_EQ(values(sw), (std::vector<double>{6, 1, 0, 0}));

    Tsamplemem loud(1000);
    loud.fillComplete(1.0);
    int32_t l = -1, r = -1;
    // 500 loud samples per channel stop at 255.
    loud.checkOverLRLR(0.99, l, r);
    EXPECT_EQ(l, 255);
    EXPECT_EQ(r, 255);
    // Below the cap each channel counts its own; an odd last sample is a left one.
    Tsamplemem few(7);
    few.fillComplete(0.0);
    few.Fsmpoi[1] = -1.0;
    few.Fsmpoi[2] = 0.995;
    few.Fsmpoi[6] = 1.0;
    few.checkOverLRLR(0.99, l, r);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(r, 1);
    int32_t over = 250;
    // Starting from 250, the count still stops at 255.
    loud.checkOver(0.99, over);
    EXPECT_EQ(over, 255);

    Tsamplemem mono(4);
    mono.Fsmpoi[0] = 0.75;
    mono.Fsmpoi[1] = 0.5;
    mono.Fsmpoi[2] = 0.25;
    // Each pair's sum goes to both samples: 0.75 + 0.5 = 1.25, and 0.25 + 0 = 0.25.
    EXPECT_EQ(mono.conv2mono(), 1);
    EXPECT_EQ(values(mono), (std::vector<double>{1.25, 1.25, 0.25, 0.25}));
}

TEST(Samplemem, FrequencyAxisUsesIntegerHalves) {
    // 44101 halves to 22050 in integers, so four steps are 5512.5 each.
    std::unique_ptr<Tsamplemem> x(Tsamplemem::constructXaxis(5, 8, 1, 44101));
    EXPECT_EQ(values(*x), (std::vector<double>{0, 5512.5, 11025, 16537.5, 22050}));
}

// The sound library creates blocks that the program resizes and frees: both sides must share
// the allocator and release objects through the creator's destructor.
TEST(Samplemem, BlocksMadeInALoadedModuleAreResizedAndFreedHere) {
    void* lib = dlopen(TONALYX_SAMPLEMEM_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using Make = Tsamplemem* (*)(int);
    using Split = int (*)(Tsamplemem*, Tsamplemem**, Tsamplemem**);
    auto make = reinterpret_cast<Make>(dlsym(lib, "makeRampInModule"));
    auto split = reinterpret_cast<Split>(dlsym(lib, "splitInModule"));
    ASSERT_TRUE(make && split);

    Tsamplemem* a = make(10);
    EXPECT_EQ(a->getsmAr(9), 9.0);
    EXPECT_EQ(a->resize2(20), 20);
    EXPECT_EQ(a->getsmAr(9), 9.0);
    a->setSamples(4);
    delete a;

    Tsamplemem* left = new Tsamplemem(3);
    Tsamplemem* right = new Tsamplemem(3);
    // The split returns 4, and right starts at sample 4; resize(1, 3) then moves it to 5.
    ASSERT_EQ(split(make(8), &left, &right), 4);
    EXPECT_EQ(right->getsmAr(0), 4.0);
    right->resize(1, 3);
    EXPECT_EQ(right->getsmAr(0), 5.0);
    delete left;
    delete right;
    // dlclose comes last, after every object the module made has been deleted.
    dlclose(lib);
}
