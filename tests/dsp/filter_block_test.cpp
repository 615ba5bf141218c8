#include "dsp/filter_block.h"

#include "platform/ini_store.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

using namespace tonalyx;

namespace {

// Blocks design at the module-wide rate, left at its default (48000 Hz) in this program.
class FilterBlock : public ::testing::Test {};

} // namespace

TEST_F(FilterBlock, NewBlockPassesEverySampleUnchanged) {
    auto b = std::make_unique<tFilterBlock>();
    EXPECT_TRUE(b->bypass);
    EXPECT_EQ(b->Delay_samps, 0);
    EXPECT_EQ(b->ffak(), 1);
    EXPECT_EQ(b->levLin(), 1);
    EXPECT_EQ(b->leveldB(), 0);
    for (const auto& f : b->aEq)
        EXPECT_EQ(f.Typ(), iirFlat);
    b->bypass = false; // all Flat: still nothing applied
    for (double v : test::normalNoise(100, 3))
        EXPECT_EQ(b->DoDelay(b->newCycle(v)), v);
}

TEST_F(FilterBlock, OnlyAppliedSlotsRunInOrder) {
    auto b = std::make_unique<tFilterBlock>();
    b->bypass = false;
    b->aEq[5].SetParam(iirLowpass, 4, 1000, 0, 1, -3.1, 1, charBessel);
    b->aEq[2].SetParam(iirPeak, 2, 300, 6, 2, -3.1, 1, 0);
    b->aEq[2].setBypassed(true); // skipped
    b->aEq[9].SetParam(iirHighpass, 3, 50, 0, 1, -3.1, 1, 0);
    TIIRObj lp(b->aEq[5]), hp(b->aEq[9]);
    for (double v : test::normalNoise(500, 3))
        ASSERT_EQ(b->newCycle(v), hp.NewCycle(lp.NewCycle(v)));
    // Bypassing the block passes everything, the slots' states stand still.
    b->bypass = true;
    EXPECT_EQ(b->newCycle(0.75), 0.75);
    b->bypass = false;
    EXPECT_EQ(b->newCycle(0.5), hp.NewCycle(lp.NewCycle(0.5)));
}

TEST_F(FilterBlock, DelayLine) {
    auto b = std::make_unique<tFilterBlock>();
    b->Delay_samps = 3;
    std::vector<double> out;
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0})
        out.push_back(b->DoDelay(v));
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 1, 2}));

    // Out-of-range delays are held to 0 .. 119.
    for (int asked : {500, 119, -7}) {
        auto c = std::make_unique<tFilterBlock>();
        c->Delay_samps = asked;
        const int expect = std::clamp(asked, 0, 119);
        for (int i = 0; i < 400; ++i) {
            const double y = c->DoDelay(i + 1);
            ASSERT_EQ(y, i >= expect ? i + 1 - expect : 0) << asked << " at " << i;
        }
        EXPECT_EQ(c->Delay_samps, expect);
    }
}

TEST_F(FilterBlock, LevelPolarityAndChannel) {
    tFilterBlock b;
    b.setLeveldB(3);
    EXPECT_EQ(b.leveldB(), 0);
    EXPECT_EQ(b.levLin(), 1);
    b.setLeveldB(NAN);
    EXPECT_EQ(b.leveldB(), 0);
    b.setLeveldB(-6);
    EXPECT_NEAR(b.levLin(), 0.501187, 1e-6);
    EXPECT_NEAR(b.ffak(), 0.501187, 1e-6);
    b.setCpll(true);
    EXPECT_NEAR(b.ffak(), -0.501187, 1e-6);
    b.setOniLL(false);
    EXPECT_EQ(b.ffak(), 0);
    b.setOniLL(true);
    EXPECT_NEAR(b.ffak(), -0.501187, 1e-6);
}

TEST_F(FilterBlock, NoFilterActive) {
    tFilterBlock a, b;
    EXPECT_TRUE(a.noFilterActive(b));
    a.aEq[0].SetParam(iirLowpass, 2, 1000, 0, 1, -3.1, 1, 0);
    EXPECT_TRUE(a.noFilterActive(b)); // a is bypassed
    a.bypass = false;
    EXPECT_FALSE(a.noFilterActive(b));
    EXPECT_FALSE(b.noFilterActive(a));
    a.aEq[0].setBypassed(true);
    EXPECT_TRUE(a.noFilterActive(b));
    b.bypass = false;
    b.aEq[19].SetParam(iirPeak, 2, 1000, 3, 1, -3.1, 1, 0);
    EXPECT_FALSE(a.noFilterActive(b));
}

TEST_F(FilterBlock, CopiesTakeSettingsAndDelayLineButStartFiltersCleared) {
    auto a = std::make_unique<tFilterBlock>();
    a->bypass = false;
    a->Delay_samps = 2;
    a->setLeveldB(-12);
    a->setCpll(true);
    a->aEq[4].SetParam(iirHighpass, 5, 200, 0, 1, -1, 1, charChebyshev);
    for (double v : {1.0, 2.0, 3.0})
        a->DoDelay(a->newCycle(v));
    auto c = std::make_unique<tFilterBlock>(*a);
    EXPECT_EQ(c->Delay_samps, 2);
    EXPECT_EQ(c->leveldB(), -12);
    EXPECT_EQ(c->ffak(), a->ffak());
    EXPECT_EQ(c->aEq[4].GetParameterStr(), a->aEq[4].GetParameterStr());
    // The delay line carries over; the filters start from silence.
    EXPECT_EQ(c->DoDelay(0), a->DoDelay(0));
    TIIRObj fresh(a->aEq[4]);
    fresh.ClearData();
    EXPECT_EQ(c->newCycle(1), fresh.NewCycle(1));

    // copyfrom into a running block: new parameters, histories kept.
    auto d = std::make_unique<tFilterBlock>();
    d->bypass = false;
    d->aEq[4].SetParam(iirHighpass, 5, 200, 0, 1, -1, 1, charChebyshev);
    TIIRObj twin(d->aEq[4]);
    for (double v : {0.5, -1.0, 2.0}) {
        d->newCycle(v);
        twin.NewCycle(v);
    }
    a->aEq[4].setFreq(210);
    twin.setFreq(210);
    d->copyfrom(*a);
    EXPECT_EQ(d->aEq[4].Freq(), 210);
    EXPECT_EQ(d->Delay_samps, 2);
    EXPECT_EQ(d->newCycle(1), twin.NewCycle(1));
}

TEST_F(FilterBlock, IniRoundTripAndKeyOrder) {
    auto ini = IniDocument::fromText("");
    auto a = std::make_unique<tFilterBlock>();
    a->bypass = false;
    a->Delay_samps = 17;
    a->setLeveldB(-4.5);
    a->setOniLL(false);
    a->aEq[0].SetParam(iirBandpass, 6, 1500, 0, 4, -3.1, 1, charBessel3dB);
    a->aEq[19].SetParam(iirShelvingHigh, 2, 6000, -3, 1, -3.1, 1, 0);
    a->SavetoIniMem(*ini, kTopicOutLeft);
    EXPECT_EQ(ini->keys("Outleft"), (std::vector<std::string>{"ByPass", "delay_samps", "LeveldB",
                                                              "LevLin", "cpll", "oniLL"}));
    EXPECT_TRUE(ini->sectionExists("Outleft_19"));
    auto b = std::make_unique<tFilterBlock>();
    b->LoadfromIniMem(*ini, "outleft");
    EXPECT_FALSE(b->bypass);
    EXPECT_EQ(b->Delay_samps, 17);
    EXPECT_EQ(b->leveldB(), -4.5);
    EXPECT_EQ(b->ffak(), 0);
    for (int i = 0; i < tFilterBlock::kSlots; ++i)
        EXPECT_EQ(b->aEq[i].GetParameterStr(), a->aEq[i].GetParameterStr()) << i;
    for (double v : test::normalNoise(200, 3))
        ASSERT_EQ(b->newCycle(v), a->newCycle(v));
}

TEST_F(FilterBlock, LoadingCoercesUntrustedValues) {
    auto ini = IniDocument::fromText("[x]\nByPass=0\ndelay_samps=-40\nLevLin=55\nLeveldB=7\n"
                                     "[y]\ndelay_samps=100000\nLeveldB=-20\nLevLin=0.9\n"
                                     "[y_3]\nTyp=5\nGrad=14\nChar=2\nFreq=-5\n");
    tFilterBlock b;
    b.LoadfromIniMem(*ini, "x");
    EXPECT_FALSE(b.bypass);
    EXPECT_EQ(b.Delay_samps, 0);
    EXPECT_EQ(b.levLin(), 1); // a factor above 1 is no level of this block
    b.LoadfromIniMem(*ini, "y");
    EXPECT_TRUE(b.bypass);
    EXPECT_EQ(b.Delay_samps, 119);
    EXPECT_NEAR(b.levLin(), 0.1, 1e-15); // derived from LeveldB
    EXPECT_EQ(b.aEq[3].Typ(), iirHighpass);
    EXPECT_EQ(b.aEq[3].Grad(), 10);
    EXPECT_EQ(b.aEq[3].Freq(), 1000);

    // A topic missing from the file: a bypassed block of Flat filters.
    b.LoadfromIniMem(*ini, "Inpleft");
    EXPECT_TRUE(b.bypass);
    EXPECT_EQ(b.Delay_samps, 0);
    for (const auto& f : b.aEq)
        EXPECT_EQ(f.Typ(), iirFlat);
}

TEST_F(FilterBlock, FileVariantsReportAFailedWrite) {
    const auto dir = std::filesystem::temp_directory_path() / "tonalyx_filter_block_test";
    std::filesystem::create_directories(dir);
    const auto file = dir / "blocks.ini";
    std::filesystem::remove(file);
    tFilterBlock a;
    a.Delay_samps = 9;
    ASSERT_TRUE(a.saveToIni(file, kTopicInRight));
    tFilterBlock b;
    b.loadFromIni(file, kTopicInRight);
    EXPECT_EQ(b.Delay_samps, 9);
    EXPECT_FALSE(a.saveToIni(dir / "missing-folder" / "x.ini", kTopicInRight));
    std::filesystem::remove_all(dir);
}
