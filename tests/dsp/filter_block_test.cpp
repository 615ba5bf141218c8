/*
 * Checks tFilterBlock, a row of aEq filter slots followed by a delay line. The tests cover its
 * defaults, which slots run and in what order, delay clamping, level and factor switches, copies,
 * and INI saving and loading. The central test sends samples through newCycle and then DoDelay, as
 * the block is driven elsewhere. It compares every output bit with HistoricChain, a separate
 * reimplementation that shifts its histories in memory. Filters design at the module-wide rate.
 * The test that changes that rate sets 48000 before each run and restores the saved rate at the
 * end.
 */
#include "dsp/filter_block.h"

#include "platform/ini_store.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

using namespace tonalyx;

namespace {

// Blocks design at the module-wide rate, left at its default (48000 Hz) in this program.
class FilterBlock : public ::testing::Test {};

} // namespace

// With bypass cleared, Flat slots and a zero delay still return each noise sample bit for bit.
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

// Only active slots run, in index order: slot 5, then slot 9, with slot 2 skipped as bypassed. lp
// and hp are copied from the slots before any sample, so both sides start from the same history.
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
    // The bypassed block returns 0.75 without feeding it to any slot. After re-enabling, the next
    // output still matches twins that never saw 0.75.
    EXPECT_EQ(b->newCycle(0.75), 0.75);
    b->bypass = false;
    EXPECT_EQ(b->newCycle(0.5), hp.NewCycle(lp.NewCycle(0.5)));
}

// The delay line acts even though the block is bypassed, as it is by default, and it starts
// zeroed. With delay 3, inputs 1 to 5 come out as 0, 0, 0, 1, 2.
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
        // A delay of 500 is held to 119 and -7 to 0. With 119, index 119 is the first sample to
        // return input 1. Clamping also rewrites Delay_samps itself.
        const int expect = std::clamp(asked, 0, 119);
        for (int i = 0; i < 400; ++i) {
            const double y = c->DoDelay(i + 1);
            ASSERT_EQ(y, i >= expect ? i + 1 - expect : 0) << asked << " at " << i;
        }
        EXPECT_EQ(c->Delay_samps, expect);
    }
}

namespace {

// The per-sample path as first written: every stage's history shifted in memory, the new sample
// stored, each section reading its input back from the history; then a shift-register delay.
// The block must give its bits.
class HistoricChain {
  public:
    // Collects only the slots that would run (block not bypassed, slot active), in index order. It
    // clears each copy, so the reference starts from silence whatever history the block's slots
    // hold.
    explicit HistoricChain(const tFilterBlock& b) : delay_(b.Delay_samps) {
        for (const auto& f : b.aEq)
            if (!b.bypass && f.isActive()) filters_.push_back({f, {}});
        for (auto& s : filters_)
            s.filter.ClearData();
    }
    // After a module rate change: the block's slots redesign before their next sample.
    void redesign() {
        // The histories live in each Stage's v, not in the filter, so a redesign at the current
        // module rate leaves them untouched.
        for (auto& s : filters_)
            s.filter.ParamUpdate();
    }
    double sample(double x) {
        for (auto& s : filters_)
            x = step(s, x);
        // The shift runs from the top down so each entry moves before it is overwritten. Delay 0
        // then returns the current output, and delay 3 returns the output from three samples
        // earlier.
        for (int i = tFilterBlock::kMaxDelay; i > 0; --i)
            line_[i] = line_[i - 1];
        line_[0] = x;
        return line_[std::clamp(delay_, 0, tFilterBlock::kMaxDelay)];
    }

  private:
    // v holds three values per section input. For section k, v[3k] is the newest and v[3k+1] and
    // v[3k+2] the two before. Section k's output is section k+1's input at v[3k+3], which also
    // serves as k's output history.
    struct Stage {
        TIIRObj filter;
        std::array<double, 3 * (kMaxBiquads + 1)> v;
    };
    static double step(Stage& s, double sample) {
        const int nb = s.filter.Biquads();
        double* v = s.v.data();
        // Ages every triple from the highest down, including the last one that holds the stage
        // output, before the new input goes into v[0].
        for (int k = nb; k >= 0; --k) {
            v[3 * k + 2] = v[3 * k + 1];
            v[3 * k + 1] = v[3 * k];
        }
        v[0] = sample;
        for (int k = 0; k < nb; ++k) {
            const TDCoeff& c = s.filter.digitalSections()[k];
            double* x = v + 3 * k;
            // The a terms are added, with the feedback sign folded into the coefficients. The
            // grouping of the sums must stay as it is, because another order of additions can
            // change the last bit and fail the comparison.
            x[3] =
                ((c.b[1] * x[1] + c.b[2] * x[2]) + (c.a[0] * x[4] + c.a[1] * x[5])) + c.b[0] * x[0];
        }
        // With no sections, nb is 0 and v[0] returns the input unchanged.
        return v[3 * nb];
    }
    std::vector<Stage> filters_;
    std::array<double, tFilterBlock::kMaxDelay + 1> line_{};
    int delay_;
};

// Compares bit patterns, so 0.0 and -0.0 differ, which is what lets the negative-zeros signal
// check the sign.
bool sameBits(double a, double b) {
    // A NaN's payload may depend on which operand the compiler puts first; NaN stays NaN.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

} // namespace

TEST_F(FilterBlock, PerSamplePathGivesTheBitsOfTheHistoricChain) {
    using Setup = void (*)(tFilterBlock&);
    struct BlockCase {
        const char* name;
        Setup setup;
    };
    // Four setups are covered. The first has the slot types cycling every five slots, with Flat at
    // each fifth and two slots bypassed. The second has long chains decaying into subnormals at
    // the largest delay. The third has multi-section and odd orders. The fourth has every slot
    // bypassed, so that only the delay acts.
    const BlockCase blocks[] = {
        {"equaliser with flat and bypassed slots, delay 10",
         [](tFilterBlock& b) {
             b.Delay_samps = 10;
             for (int i = 0; i < tFilterBlock::kSlots; ++i) {
                 // Frequencies grow with the square of the slot number, for example 40 Hz at slot
                 // 0 and 4840 Hz at slot 10.
                 const double f = 40.0 * (i + 1) * (i + 1);
                 switch (i % 5) {
                 case 0:
                     b.aEq[i].SetParam(iirPeak, 2, f, -6 + i, 0.7 + 0.2 * i, -3.1, 1, 0);
                     break;
                 case 1:
                     b.aEq[i].SetParam(iirShelvingLow, 2, f, 4, 1, -3.1, 1, 0);
                     break;
                 case 2:
                     b.aEq[i].SetParam(iirAllpass, 2, f, 0, 1, -3.1, 1, 0);
                     break;
                 case 3:
                     b.aEq[i].SetParam(iirLowpass, 2, 5000 + 900 * i, 0, 1, -3.1, 1, 0);
                     break;
                 default:
                     break; // Flat
                 }
             }
             b.aEq[7].setBypassed(true);
             b.aEq[12].setBypassed(true);
         }},
        {"deep low-pass and high-pass, decays into subnormals, delay 119",
         [](tFilterBlock& b) {
             b.Delay_samps = 119;
             b.aEq[0].SetParam(iirLowpass, 12, 20, 0, 1, -3.1, 1, charButterworth);
             b.aEq[19].SetParam(iirHighpass, 3, 5, 0, 1, -3.1, 1, charBessel);
         }},
        {"seven-section chains and odd orders, no delay",
         [](tFilterBlock& b) {
             b.aEq[3].SetParam(iirHighpass, 14, 300, 0, 1, -1, 1, charChebyshev);
             b.aEq[4].SetParam(iirBandpass, 5, 2000, 0, 2, -3.1, 1, charBessel3dB);
             b.aEq[5].SetParam(iirBandstop, 3, 1000, 0, 1.5, -3.1, 1, charCritical);
             b.aEq[6].SetParam(iirLowpass, 7, 9000, 0, 1, -3.1, 0.4, charFreeDamping);
             b.aEq[8].SetParam(iirLeadHigh, 1, 700, 6, 1, -3.1, 1, 0);
         }},
        {"every slot bypassed, block on",
         [](tFilterBlock& b) {
             b.Delay_samps = 3;
             for (auto& f : b.aEq) {
                 f.SetParam(iirPeak, 2, 1000, 6, 1, -3.1, 1, 0);
                 f.setBypassed(true);
             }
         }},
    };

    std::vector<double> noise = test::normalNoise(3000, 5);
    std::vector<double> tiny(6000, 0.0); // a tiny impulse whose ringing goes subnormal
    tiny[0] = 1e-300;
    tiny[1] = -4e-301;
    // Once a NaN or an infinity enters the sections, both paths must still agree on every later
    // sample; sameBits matches any NaN to any NaN.
    std::vector<double> poisoned = test::normalNoise(400, 9);
    poisoned[150] = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> infinite = test::normalNoise(300, 8);
    infinite[40] = -std::numeric_limits<double>::infinity();
    const std::vector<double> zeros(200, -0.0);
    struct SignalCase {
        const char* name;
        const std::vector<double>* x;
        bool rateChange; // the module rate moves half-way: both redesign before the next sample
    };
    const SignalCase signals[] = {
        {"noise", &noise, false},
        {"noise, rate change", &noise, true},
        {"tiny impulse", &tiny, false},
        {"NaN in noise", &poisoned, false},
        {"infinity in noise", &infinite, false},
        {"negative zeros", &zeros, false},
    };

    // Every run starts at 48000 because a rate-change run leaves 44100 behind.
    const double rate = filterSampleRate();
    for (const auto& bc : blocks) {
        for (const auto& sc : signals) {
            setFilterSampleRate(48000);
            auto b = std::make_unique<tFilterBlock>();
            b->bypass = false;
            bc.setup(*b);
            HistoricChain ref(*b);
            const auto& x = *sc.x;
            bool subnormal = false;
            for (size_t i = 0; i < x.size(); ++i) {
                // Here the block's slots redesign on their own at their next sample, but the
                // reference redesigns only through redesign(), so it must be called before sample
                // i.
                if (sc.rateChange && i == x.size() / 2) {
                    setFilterSampleRate(44100);
                    ref.redesign();
                }
                const double got = b->DoDelay(b->newCycle(x[i]));
                const double want = ref.sample(x[i]);
                // Tracks whether the reference produced a subnormal, so the tiny-impulse run is
                // shown to reach that range.
                subnormal = subnormal || std::fpclassify(want) == FP_SUBNORMAL;
                ASSERT_TRUE(sameBits(got, want)) << bc.name << ", " << sc.name << ", sample " << i
                                                 << ": " << got << " vs " << want;
            }
            if (x.data() == tiny.data() && std::string_view(bc.name).starts_with("deep")) {
                EXPECT_TRUE(subnormal) << "the decay never reached subnormal values";
            }
        }
    }
    setFilterSampleRate(rate);
}

// setLeveldB refuses 3 and NaN and keeps 0 dB. A level of -6 dB gives 10^(-6/20), about 0.501187.
// ffak follows the level, turns negative after setCpll(true), is 0 after setOniLL(false), and
// returns to the signed level after setOniLL(true).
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

// noFilterActive covers both blocks. It stays true while each block is bypassed or has no active
// slot, and it gives the same answer from either side.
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

// A copy takes delay, level, sign, slot parameters and the delay line's contents. After three
// samples with delay 2, both blocks give the same DoDelay(0).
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
    // twin copies d's slot before any sample and then sees the same inputs, so it holds the
    // history that d's slot must keep through copyfrom.
    TIIRObj twin(d->aEq[4]);
    for (double v : {0.5, -1.0, 2.0}) {
        d->newCycle(v);
        twin.NewCycle(v);
    }
    a->aEq[4].setFreq(210);
    twin.setFreq(210);
    // d takes a's retuned 210 Hz and delay 2 but keeps its running history, so its next output
    // equals twin's after the same retune.
    d->copyfrom(*a);
    EXPECT_EQ(d->aEq[4].Freq(), 210);
    EXPECT_EQ(d->Delay_samps, 2);
    EXPECT_EQ(d->newCycle(1), twin.NewCycle(1));
}

// Block keys go to the Outleft section in this order, and each slot gets its own section named
// with an _index suffix. Loading finds the topic whatever its letter case.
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
    // oniLL was saved as false, so the loaded factor is 0.
    EXPECT_EQ(b->ffak(), 0);
    for (int i = 0; i < tFilterBlock::kSlots; ++i)
        EXPECT_EQ(b->aEq[i].GetParameterStr(), a->aEq[i].GetParameterStr()) << i;
    for (double v : test::normalNoise(200, 3))
        ASSERT_EQ(b->newCycle(v), a->newCycle(v));
}

// In section x, the negative delay becomes 0. Neither LevLin 55 nor LeveldB 7 changes the unit
// level.
TEST_F(FilterBlock, LoadingCoercesUntrustedValues) {
    auto ini = IniDocument::fromText("[x]\nByPass=0\ndelay_samps=-40\nLevLin=55\nLeveldB=7\n"
                                     "[y]\ndelay_samps=100000\nLeveldB=-20\nLevLin=0.9\n"
                                     "[y_3]\nTyp=5\nGrad=14\nChar=2\nFreq=-5\n");
    tFilterBlock b;
    b.LoadfromIniMem(*ini, "x");
    EXPECT_FALSE(b.bypass);
    EXPECT_EQ(b.Delay_samps, 0);
    EXPECT_EQ(b.levLin(), 1); // a factor above 1 is no level of this block
    // Section y has no ByPass key, so the block loads bypassed. The delay is held to 119, and
    // LeveldB -20 wins over LevLin 0.9, giving 0.1.
    b.LoadfromIniMem(*ini, "y");
    EXPECT_TRUE(b.bypass);
    EXPECT_EQ(b.Delay_samps, 119);
    EXPECT_NEAR(b.levLin(), 0.1, 1e-15); // derived from LeveldB
    // The slot section y_3 is read as well: order 14 is cut to 10 and the negative frequency is
    // replaced by 1000.
    EXPECT_EQ(b.aEq[3].Typ(), iirHighpass);
    EXPECT_EQ(b.aEq[3].Grad(), 10);
    EXPECT_EQ(b.aEq[3].Freq(), 1000);

    // A topic missing from the file: a bypassed block of Flat filters.
    b.LoadfromIniMem(*ini, "Inpleft");
    // Values the section lacks are reset, overwriting what section y left behind.
    EXPECT_TRUE(b.bypass);
    EXPECT_EQ(b.Delay_samps, 0);
    for (const auto& f : b.aEq)
        EXPECT_EQ(f.Typ(), iirFlat);
}

// saveToIni returns false when the file cannot be created, here because its folder does not exist.
// loadFromIni reads back what saveToIni wrote.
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
