/*
 * Tests TIIRObj, a filter built from second-order sections. The tests cover its defaults, order
 * and parameter rules, responses against analog closed forms, rate following, stability at extreme
 * settings, parameter text, coefficient export and INI round trips. Several tests demand bit
 * equality between NewCycle, the block path, the multi-lane and chained paths, and a plain
 * direct-form-I cascade, so each reference keeps the filter's grouping of sums. Filters built with
 * kRate carry their own rate and limits. Tests that touch module-wide settings hold a
 * ModuleSettings, and those that switch iir_detail::noAvx2Lanes set it back to false.
 */
#include "dsp/iir_detail.h"
#include "dsp/iir_filter.h"

#include "platform/ini_store.h"
#include "platform/notifier.h"
#include "tests/support/file_test.h"
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace tonalyx;

namespace {

constexpr double kPi = std::numbers::pi;

constexpr double kRate = 48000;

// Filters are built with their own rate and limit set; only the tests of the module-wide facade
// touch (and restore) the module's settings.
class IirFilter : public ::testing::Test {
  protected:
    // Designs with ripple -3.1 and att 1. The EXPECT fails the calling test if SetParam replaced
    // any value, and the filter is returned either way.
    static TIIRObj make(int typ, int grad, double f, int chr = 0, double gain = 0, double q = 1) {
        TIIRObj o(kRate);
        EXPECT_TRUE(o.SetParam(typ, grad, f, gain, q, -3.1, 1, chr))
            << typ << " " << grad << " " << f;
        return o;
    }
    // Notices raised by filters are captured here; NoWarningForAnyRegularDesign requires there to
    // be none.
    test::CapturedNotices captured_;
    CapturingNotifier& notices_ = captured_.notes;
};

// Sets the module-wide rate and limit set for one test and restores them afterwards.
class ModuleSettings {
  public:
    // Leaving the test function destroys the guard, so both settings are restored even after a
    // fatal assertion.
    ModuleSettings() : rate_(filterSampleRate()), limits_(iirLimitSet()) {}
    ~ModuleSettings() {
        setFilterSampleRate(rate_);
        setIirLimitSet(limits_);
    }

  private:
    double rate_;
    IirLimitSet limits_;
};

// Straightforward cascade of separate direct-form-I sections: the reference for the shared
// delay line of NewCycle.
std::vector<double> cascade(const TIIRObj& f, const std::vector<double>& x) {
    // Each section keeps its own two past inputs and outputs. The a terms are added, as in the
    // filter's sections, and the sum grouping matches, so outputs compare bitwise.
    struct St {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    std::vector<St> st(f.Biquads());
    std::vector<double> out;
    for (double v : x) {
        for (int k = 0; k < f.Biquads(); ++k) {
            const TDCoeff& c = f.digitalSections()[k];
            const double y = ((c.b[1] * st[k].x1 + c.b[2] * st[k].x2) +
                              (c.a[0] * st[k].y1 + c.a[1] * st[k].y2)) +
                             c.b[0] * v;
            // The current input becomes x1 and the old x1 becomes x2; the outputs shift the same
            // way.
            st[k] = {v, st[k].x1, y, st[k].y1};
            v = y;
        }
        out.push_back(v);
    }
    return out;
}

} // namespace

// A default filter passes even 3e-300 and 1e300 unchanged.
TEST_F(IirFilter, DefaultsAreAFlatSecondOrderIdentity) {
    TIIRObj f(kRate);
    EXPECT_EQ(f.Typ(), 0);
    EXPECT_EQ(f.Grad(), 2);
    EXPECT_EQ(f.Biquads(), 1);
    EXPECT_EQ(f.Freq(), 1000);
    EXPECT_EQ(f.Q(), 1);
    EXPECT_EQ(f.Amax(), -3.1);
    EXPECT_EQ(f.Att(), 1);
    EXPECT_EQ(f.Ratio(), std::sqrt(2.0));
    EXPECT_EQ(f.HWBiquads(), 6);
    EXPECT_EQ(f.maxSWbiquads(), 7);
    EXPECT_EQ(f.GetParameterStr(), "Flat");
    for (double v : {1.0, -0.25, 3e-300, 1e300})
        EXPECT_EQ(f.NewCycle(v), v);
}

TEST_F(IirFilter, OrderRules) {
    struct Case {
        int typ, chr, asked, expected;
    };
    // Each case gives the order the filter keeps for the one asked. Butterworth and Chebyshev stop
    // at 12, Bessel and Bessel3dB at 10, and band filters round odd orders to even (5 to 4, 1 to
    // 2). Shelving caps at 2, all-pass, peak and Flat become 2 here, and lead and lag become 1.
    const Case cases[] = {
        {iirLowpass, charButterworth, 13, 12},
        {iirLowpass, charBessel, 13, 10},
        {iirHighpass, charBessel3dB, 11, 10},
        {iirHighpass, charChebyshev, 14, 12},
        {iirBandpass, charButterworth, 5, 4},
        {iirBandstop, charButterworth, 1, 2},
        {iirBandpass, charBessel, 12, 10},
        {iirShelvingLow, 0, 5, 2},
        {iirShelvingHigh, 0, 1, 1},
        {iirAllpass, 0, 7, 2},
        {iirPeak, 0, 1, 2},
        {iirFlat, 0, 9, 2},
        {iirLeadLow, 0, 6, 1},
        {iirLagHigh, 0, 2, 1},
        {iirAllpassFromLowpass, charBessel, 12, 10}, // the Bessel table ends at 10
        {iirAllpassFromLowpass, charCritical, 12, 12},
    };
    for (const Case& c : cases) {
        TIIRObj f(kRate);
        ASSERT_TRUE(f.setFilterChar(c.chr));
        ASSERT_TRUE(f.setTyp(c.typ));
        ASSERT_TRUE(f.setGrad(c.asked));
        EXPECT_EQ(f.Grad(), c.expected)
            << "type " << c.typ << " char " << c.chr << " asked " << c.asked;
        // Sections are half the kept order rounded up, so order 5 would need 3.
        EXPECT_EQ(f.Biquads(), (c.expected + 1) / 2);
    }
    // The hardware section limit lowers the ceiling; switching to Bessel cuts a 12th order.
    TIIRObj f = make(iirLowpass, 12, 1000);
    // Three hardware sections allow at most order 6, so the 12th-order design drops to 6; counts
    // of 0 and 8 are refused.
    EXPECT_TRUE(f.setHWBiquads(3));
    EXPECT_EQ(f.Grad(), 6);
    EXPECT_FALSE(f.setHWBiquads(0));
    EXPECT_FALSE(f.setHWBiquads(8));
    TIIRObj g = make(iirLowpass, 12, 1000);
    g.setFilterChar(charBessel);
    EXPECT_EQ(g.Grad(), 10);
    // Refused orders leave the kept order 10 in place.
    EXPECT_FALSE(g.setGrad(0));
    EXPECT_FALSE(g.setGrad(15));
    EXPECT_EQ(g.Grad(), 10);
}

// SetParam returns false whenever it replaced a value, but it still applies the rest and designs
// the filter. Frequency 0 falls back to 1000, and the corner then sits there at 1/sqrt(2).
TEST_F(IirFilter, SetParamReplacesWhatIsOutOfRange) {
    TIIRObj f(kRate);
    EXPECT_FALSE(f.SetParam(iirLowpass, 2, 0, 0, 1, -3.1, 1, 0));
    EXPECT_EQ(f.Freq(), 1000);
    EXPECT_NEAR(f.Hz(1000, Betrag), 1 / std::sqrt(2.0), 1e-12);

    // att 5 is replaced by 1, while Amax -1.5 and 500 Hz are kept.
    EXPECT_FALSE(f.SetParam(iirLowpass, 4, 500, 0, 1, -1.5, 5, charFreeDamping));
    EXPECT_EQ(f.Att(), 1);
    EXPECT_EQ(f.Amax(), -1.5);
    EXPECT_EQ(f.Freq(), 500);

    // Each invalid value below falls back to a default rather than to the nearest limit. Type
    // becomes 0, characteristic 0, gain 0 and Q 1, and order 20 becomes 2, not 12.
    EXPECT_FALSE(f.SetParam(99, 4, 500, 0, 1, -1, 1, 0));
    EXPECT_EQ(f.Typ(), 0);
    EXPECT_FALSE(f.SetParam(iirBandpass, 5, 500, 0, 1, -1, 1, 0)); // order not taken as asked
    EXPECT_EQ(f.Grad(), 4);
    EXPECT_FALSE(f.SetParam(iirLowpass, 4, 500, 0, 1, -1, 1, 9));
    EXPECT_EQ(f.FilterChar(), 0);
    EXPECT_FALSE(f.SetParam(iirPeak, 2, 500, NAN, 1, -1, 1, 0));
    EXPECT_EQ(f.Gain(), 0);
    EXPECT_FALSE(f.SetParam(iirPeak, 2, 500, 3, 100, -1, 1, 0));
    EXPECT_EQ(f.Q(), 1);
    EXPECT_FALSE(f.SetParam(iirLowpass, 20, 500, 0, 1, -1, 1, 0));
    EXPECT_EQ(f.Grad(), 2);

    EXPECT_TRUE(f.SetParam(iirPeak, 2, 2500, -6, 3, -0.5, 0.5, 0));
    EXPECT_EQ(f.Typ(), iirPeak);
    EXPECT_EQ(f.Gain(), -6);
    EXPECT_EQ(f.Q(), 3);
}

TEST_F(IirFilter, PropertyWritersFollowTheFiltersLimitSet) {
    // Each writer below refuses its value and keeps the old one.
    TIIRObj f = make(iirPeak, 2, 1000);
    EXPECT_FALSE(f.setFreq(200000)); // start-up set ends at 191999 Hz
    EXPECT_FALSE(f.setGain(30));
    EXPECT_FALSE(f.setQ(0.1));
    EXPECT_FALSE(f.setFreq(NAN));
    EXPECT_FALSE(f.setAmax(-0.001));
    EXPECT_FALSE(f.setAtt(1.95));
    EXPECT_FALSE(f.setRatio(0.5));
    EXPECT_EQ(f.Freq(), 1000);
    {
        // A filter with its own limit set ignores the module-wide one.
        ModuleSettings module;
        setIirLimitSet(IirLimitSet::DesignWindow);
        EXPECT_FALSE(f.setFreq(200000));
    }
    // Built with DesignWindow, the filter accepts 200 kHz, gain 30, Q 0.1 and Amax -0.001, but it
    // still refuses gain 41 and 2e12 Hz.
    f = TIIRObj(kRate, IirLimitSet::DesignWindow);
    f.SetParam(iirPeak, 2, 1000, 0, 1, -3.1, 1, 0);
    EXPECT_TRUE(f.setFreq(200000));
    EXPECT_TRUE(f.setGain(30));
    EXPECT_TRUE(f.setQ(0.1));
    EXPECT_TRUE(f.setAmax(-0.001));
    EXPECT_FALSE(f.setGain(41));
    EXPECT_FALSE(f.setFreq(2e12));
}

TEST_F(IirFilter, ButterworthSecondOrderAtAQuarterOfTheRate) {
    // At a quarter of the rate, the prewarped corner lands where designed. The second-order
    // Butterworth gives 1/sqrt(2) there, 1 at DC and 0 at half the rate.
    TIIRObj f = make(iirLowpass, 2, 12000);
    EXPECT_NEAR(f.Hz(12000, Betrag), 1 / std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(f.Hz(0, Betrag), 1, 1e-14);
    EXPECT_NEAR(f.Hz(24000, Betrag), 0, 1e-14);
}

// Properties of the analog closed forms that the bilinear transform keeps exactly: the value
// at DC, at half the rate (s = infinity) and at the design frequency.
TEST_F(IirFilter, DirectTypesMeetTheirClosedForms) {
    const double fs = 48000, f0 = 1000;
    // W and Wr are the prewarped analog angular frequencies of the corner and of three times the
    // corner, since the ratio is set to 3 below. Lead and lag filters reach their quotient, about
    // 3.035, at DC or at half the rate.
    const double W = 2 * fs * std::tan(kPi * f0 / fs);
    const double Wr = 2 * fs * std::tan(kPi * 3 * f0 / fs);
    // G6 is the factor for +6 dB, about 1.995.
    const double G6 = std::pow(10.0, 6.0 / 20);
    struct Case {
        int typ, grad;
        double gain;
        double dc, nyquist;
    };
    const Case cases[] = {
        {iirShelvingLow, 1, 6, G6, 1},
        {iirShelvingLow, 2, 6, G6, 1},
        {iirShelvingLow, 1, -6, 1 / G6, 1},
        {iirShelvingLow, 2, -6, 1 / G6, 1},
        {iirShelvingHigh, 1, 6, 1, G6},
        {iirShelvingHigh, 2, 6, 1, G6},
        {iirShelvingHigh, 1, -6, 1, 1 / G6},
        {iirShelvingHigh, 2, -6, 1, 1 / G6},
        {iirPeak, 2, 6, 1, 1},
        {iirPeak, 2, -6, 1, 1},
        {iirAllpass, 1, 0, 1, 1},
        {iirAllpass, 2, 0, 1, 1},
        {iirLeadLow, 1, 0, Wr / W, 1},
        {iirLagLow, 1, 0, W / Wr, 1},
        {iirLeadHigh, 1, 0, 1, Wr / W},
        {iirLagHigh, 1, 0, 1, W / Wr},
    };
    for (const Case& c : cases) {
        TIIRObj f(kRate);
        ASSERT_TRUE(f.SetParam(c.typ, c.grad, f0, c.gain, 2, -3.1, 1, 0));
        ASSERT_TRUE(f.setRatio(3));
        // Tolerances are relative to the expected value and looser at half the rate.
        EXPECT_NEAR(f.Hz(0, Betrag), c.dc, 1e-12 * c.dc) << c.typ << "/" << c.grad;
        EXPECT_NEAR(f.Hz(fs / 2, Betrag), c.nyquist, 1e-9 * c.nyquist) << c.typ << "/" << c.grad;
    }
    // Peak: exactly the gain at the centre. All-pass: unit magnitude, -90 / -180 degrees at
    // the corner.
    for (double g : {-12.0, -1.0, 3.0, 15.0}) {
        // A peak with Q 4 must reach 10^(g/20) at f0, for example about 0.251 for -12 dB.
        TIIRObj f = make(iirPeak, 2, f0, 0, g, 4);
        EXPECT_NEAR(f.Hz(f0, Betrag), std::pow(10.0, g / 20), 1e-12) << g;
    }
    for (int grad : {1, 2}) {
        TIIRObj f = make(iirAllpass, grad, f0);
        for (double fr : {10.0, 500.0, 1000.0, 7000.0, 23000.0})
            EXPECT_NEAR(f.Hz(fr, Betrag), 1, 1e-13);
        // remainder folds the phase into -pi..pi before its size is taken, so the -pi of order 2
        // matches whether it comes out as pi or -pi.
        EXPECT_NEAR(std::fabs(std::remainder(f.Hz_Complex(f0).Ph, 2 * kPi)), grad * kPi / 2, 1e-12);
    }
    // All-pass from a low-pass: unit magnitude everywhere, twice the low-pass phase.
    for (int chr = 0; chr < kIirCharCount; ++chr) {
        TIIRObj ap = make(iirAllpassFromLowpass, 5, f0, chr);
        for (double fr : {10.0, 999.0, 5000.0, 20000.0})
            EXPECT_NEAR(ap.Hz(fr, Betrag), 1, 1e-12) << chr;
    }
}

// A 0 dB peak and a bypassed Chebyshev low-pass must each return every noise sample bit for bit.
TEST_F(IirFilter, ZeroGainPeakAndBypassAreExactIdentities) {
    const auto x = test::normalNoise(2000, 7);
    TIIRObj peak = make(iirPeak, 2, 1000, 0, 0, 3);
    TIIRObj lp = make(iirLowpass, 8, 1000, charChebyshev);
    lp.setBypassed(true);
    EXPECT_TRUE(lp.Bypassed());
    EXPECT_FALSE(lp.isActive());
    for (double v : x) {
        EXPECT_EQ(peak.NewCycle(v), v);
        EXPECT_EQ(lp.NewCycle(v), v);
    }
}

TEST_F(IirFilter, NewCycleEqualsAPlainCascadeForEveryTypeAndOrder) {
    const auto x = test::normalNoise(600, 7);
    // Flat (type 0) is skipped. The characteristic cycles with the type, and the order rules may
    // cut the asked orders, so messages print the kept Grad().
    for (int typ = 1; typ < kIirTypeCount; ++typ) {
        for (int grad : {1, 2, 5, 8, 12}) {
            TIIRObj f(kRate);
            f.SetParam(typ, grad, 2000, 4, 2, -1, 0.6, typ % kIirCharCount);
            const auto ref = cascade(f, x);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ(f.NewCycle(x[i]), ref[i]) << "type " << typ << " order " << f.Grad();
        }
    }
}

TEST_F(IirFilter, BlockFilteringGivesTheBitsOfNewCycleAcrossCallsAndRateChanges) {
    ModuleSettings module;
    setFilterSampleRate(48000);
    const auto x = test::normalNoise(1000, 11);
    // Every section count, blocks of uneven sizes (an empty one among them), and a module rate
    // change between two blocks that the block path must notice as NewCycle does.
    for (int grad = 1; grad <= 14; ++grad) {
        // Default-constructed filters follow the module rate. single copies the design before any
        // sample.
        TIIRObj blocks;
        blocks.SetParam(iirLowpass, grad, 3000, 0, 1, -3.1, 1, charButterworth);
        TIIRObj single = blocks;
        std::vector<double> y = x;
        size_t at = 0;
        // The lengths sum to 1000. After 0 + 1 + 37 + 462 samples, at is 500, so the last block of
        // 500 runs after the rate moves to 44100.
        for (size_t len : {size_t(0), size_t(1), size_t(37), size_t(462), size_t(500)}) {
            if (at == 500) setFilterSampleRate(44100);
            blocks.filterBlock(y.data() + at, static_cast<int32_t>(len));
            for (size_t i = at; i < at + len; ++i)
                ASSERT_EQ(y[i], single.NewCycle(x[i])) << "order " << grad << " sample " << i;
            at += len;
        }
        // Resets the rate so that every order starts at 48000; ModuleSettings restores the saved
        // settings only at the end.
        setFilterSampleRate(48000);
        // The state left behind continues sample by sample.
        EXPECT_EQ(blocks.NewCycle(0.5), single.NewCycle(0.5)) << "order " << grad;
    }
}

TEST_F(IirFilter, FiltersSideBySideGiveTheBitsOfEachAlone) {
    // N filters: one design with different histories in every lane, then the last lane of
    // another design (they then run one by one).
    const auto check = [](auto run, auto lanes) {
        // N is read from the array type, so one lambda serves both four and two lanes.
        constexpr size_t N = std::tuple_size_v<decltype(lanes)>;
        for (double otherFreq : {2000.0, 2500.0}) {
            std::array<TIIRObj, N> alone;
            std::array<std::vector<double>, N> x;
            for (size_t j = 0; j < N; ++j) {
                // All lanes use 2000 Hz except the last, which uses otherFreq. With 2000 all lanes
                // share one design; with 2500 the last one differs.
                lanes[j] = make(iirLowpass, 8, j == N - 1 ? otherFreq : 2000, charBessel3dB);
                for (size_t i = 0; i <= j; ++i) // a different state in each lane
                    lanes[j].NewCycle(1.0 + double(j));
                // Copied after priming, so each reference starts from its lane's own history.
                alone[j] = lanes[j];
                x[j] = test::normalNoise(300, 30 + unsigned(j));
            }
            auto y = x;
            std::array<double*, N> p;
            for (size_t j = 0; j < N; ++j)
                p[j] = y[j].data();
            run(lanes, p, 300);
            for (size_t j = 0; j < N; ++j) {
                for (size_t i = 0; i < x[j].size(); ++i)
                    ASSERT_EQ(y[j][i], alone[j].NewCycle(x[j][i]))
                        << N << " lanes, " << otherFreq << " lane " << j;
                // After the block, the lanes' states must continue exactly as the single filters'
                // do.
                EXPECT_EQ(lanes[j].NewCycle(0.25), alone[j].NewCycle(0.25))
                    << N << " lanes, state of lane " << j;
            }
        }
    };
    check(TIIRObj::filterBlock4, std::array<TIIRObj, 4>{});
    iir_detail::noAvx2Lanes = true; // the two-lane form of processors without AVX2
    check(TIIRObj::filterBlock4, std::array<TIIRObj, 4>{});
    // Reset so that later checks use the default lane form.
    iir_detail::noAvx2Lanes = false;
    check(TIIRObj::filterBlock2, std::array<TIIRObj, 2>{});
}

TEST_F(IirFilter, AChainOfStagesInOnePassGivesTheBitsOfTheStagesOneByOne) {
    // Cleared stages with an even and an odd number of sections in all (fused; with AVX2 an even
    // number runs as two halves one sample apart), a stage whose input history is not its
    // predecessor's output history, and more sections than one pass takes (both run stage by
    // stage). Each in a call of one sample, then one of the rest; with AVX2 and without.
    struct Case {
        std::vector<int> orders;
        bool disturbJoint;
    };
    for (bool noAvx2 : {false, true}) {
        iir_detail::noAvx2Lanes = noAvx2;
        for (const Case& c :
             {Case{{4, 4}, false}, Case{{12, 1, 8}, false}, Case{{4, 4}, true},
              Case{{12, 12, 8}, false}, Case{{2}, false}, Case{{12, 12, 12}, false}}) {
            // Each stage is a pair of identical filters, one per lane. Stages alternate between a
            // 3000 Hz low-pass and a 100 Hz high-pass, so {12, 1, 8} gives 6 + 1 + 4 = 11
            // sections.
            std::vector<std::array<TIIRObj, 2>> chain;
            for (size_t s = 0; s < c.orders.size(); ++s) {
                const TIIRObj f =
                    make(s % 2 ? iirHighpass : iirLowpass, c.orders[s], s % 2 ? 100.0 : 3000.0);
                chain.push_back({f, f});
            }
            // Only the second lane of stage 1 is fed a sample, which gives it a history that stage
            // 0's output never produced.
            if (c.disturbJoint) chain[1][1].NewCycle(0.5);
            auto alone = chain;
            std::array<std::vector<double>, 2> x{test::normalNoise(400, 5),
                                                 test::normalNoise(400, 6)};
            auto y = x;
            // A call of one sample and then one of the other 399 checks that state carries across
            // calls.
            TIIRObj::filterChain2(chain, {y[0].data(), y[1].data()}, 1);
            TIIRObj::filterChain2(chain, {y[0].data() + 1, y[1].data() + 1}, 399);
            const std::string what = std::to_string(c.orders.size()) + " stages" +
                                     (noAvx2 ? ", two lanes" : "") + ", lane ";
            for (size_t l = 0; l < 2; ++l)
                for (size_t i = 0; i < x[l].size(); ++i) {
                    double v = x[l][i];
                    // The reference runs each stage's NewCycle in turn, per lane and per sample.
                    for (auto& stage : alone)
                        v = stage[l].NewCycle(v);
                    ASSERT_EQ(y[l][i], v) << what << l << " sample " << i;
                }
            // The states go on as they would have.
            for (size_t s = 0; s < chain.size(); ++s)
                for (size_t l = 0; l < 2; ++l)
                    EXPECT_EQ(chain[s][l].NewCycle(0.25), alone[s][l].NewCycle(0.25))
                        << what << l << " stage " << s;
        }
    }
    // Restores the default lane form after both passes.
    iir_detail::noAvx2Lanes = false;
}

TEST_F(IirFilter, FirstOrderLowpassStepSettlesAtOne) {
    // The 48000 samples are one second at kRate, far longer than this 100 Hz pole needs to settle
    // at DC gain 1.
    TIIRObj f = make(iirLowpass, 1, 100);
    double y = 0;
    for (int i = 0; i < 48000; ++i)
        y = f.NewCycle(1);
    EXPECT_NEAR(y, 1, 1e-12);
}

// A redesign keeps the history, so the output moves only slightly. ClearData empties it, after
// which the filter matches a fresh 1001 Hz design bit for bit.
TEST_F(IirFilter, StateSurvivesRedesignAndClearDataResetsIt) {
    TIIRObj f = make(iirLowpass, 4, 1000);
    for (int i = 0; i < 100; ++i)
        f.NewCycle(1);
    const double before = f.NewCycle(1);
    f.setFreq(1001); // redesign keeps the history: no jump back to zero
    EXPECT_NEAR(f.NewCycle(1), before, 0.01);
    f.ClearData();
    TIIRObj fresh = make(iirLowpass, 4, 1001);
    EXPECT_EQ(f.NewCycle(1), fresh.NewCycle(1));
}

TEST_F(IirFilter, AFilterWithItsOwnRateKeepsIt) {
    ModuleSettings module;
    // A filter built with a rate keeps designing at that rate when the module rate changes.
    // ParamUpdateAt moves it to a new rate, which then sticks.
    TIIRObj f = make(iirLowpass, 4, 1000);
    TIIRObj g(96000);
    g.SetParam(iirLowpass, 4, 1000, 0, 1, -3.1, 1, 0);
    setFilterSampleRate(44100);
    f.NewCycle(0);
    EXPECT_EQ(f.designRate(), 48000);
    EXPECT_NEAR(g.Hz(1000, Betrag), 1 / std::sqrt(2.0), 1e-12); // corner at 1 kHz
    EXPECT_EQ(g.designRate(), 96000);
    f.ParamUpdateAt(192000);
    f.NewCycle(0);
    EXPECT_EQ(f.designRate(), 192000);
    EXPECT_EQ(TIIRObj(NAN).designRate(), 44100); // an unusable rate: the module's
}

// A default-constructed filter redesigns at a new module rate before NewCycle and also before Hz:
// the 44100 check reads designRate only after Hz has run.
TEST_F(IirFilter, AFilterFollowingTheModuleRedesignsBeforeRunning) {
    ModuleSettings module;
    setFilterSampleRate(48000);
    setIirLimitSet(IirLimitSet::StartUp);
    TIIRObj f;
    ASSERT_TRUE(f.SetParam(iirLowpass, 4, 1000, 0, 1, -3.1, 1, 0));
    EXPECT_EQ(f.designRate(), 48000);
    setFilterSampleRate(96000);
    f.NewCycle(0);
    EXPECT_EQ(f.designRate(), 96000);
    EXPECT_NEAR(f.Hz(1000, Betrag), 1 / std::sqrt(2.0), 1e-12); // corner stays at 1 kHz
    setFilterSampleRate(44100);
    EXPECT_NEAR(f.Hz(1000, Betrag), 1 / std::sqrt(2.0), 1e-12);
    EXPECT_EQ(f.designRate(), 44100);
    setFilterSampleRate(-1); // ignored
    setFilterSampleRate(NAN);
    EXPECT_EQ(filterSampleRate(), 44100);
    // ParamUpdateAt designs at once at the given rate, whatever the module rate is.
    f.ParamUpdateAt(192000);
    EXPECT_EQ(f.designRate(), 192000);
}

TEST_F(IirFilter, CornersAtOrAboveHalfTheRateStayStable) {
    // With DesignWindow limits, corners from just below half the rate up to 1e9 Hz are kept as
    // given, and each must still give stable sections.
    for (int typ : {iirLowpass, iirHighpass, iirBandpass, iirBandstop, iirPeak, iirShelvingLow,
                    iirLeadLow, iirAllpassFromLowpass}) {
        for (double f0 : {23999.0, 24000.0, 30000.0, 1e9}) {
            TIIRObj f(kRate, IirLimitSet::DesignWindow);
            f.SetParam(typ, 12, f0, 6, 2, -1, 1, charChebyshev);
            f.setRatio(20);
            EXPECT_EQ(f.Freq(), f0);
            for (int k = 0; k < f.Biquads(); ++k) {
                const TDCoeff& c = f.digitalSections()[k];
                // Poles of z^2 - a0 z - a1 inside the unit circle.
                const std::complex<double> disc =
                    std::sqrt(std::complex<double>(c.a[0] * c.a[0] + 4 * c.a[1], 0));
                EXPECT_LT(std::abs((c.a[0] + disc) / 2.0), 1) << typ << " " << f0;
                EXPECT_LT(std::abs((c.a[0] - disc) / 2.0), 1) << typ << " " << f0;
            }
            // The impulse response over 5000 samples must stay finite.
            double peak = 0;
            for (int i = 0; i < 5000; ++i)
                peak = std::max(peak, std::fabs(f.NewCycle(i == 0 ? 1 : 0)));
            EXPECT_TRUE(std::isfinite(peak));
        }
    }
}

// Each subject of Hz must agree with Hz_Complex. Betrag matches Be, Realteil Re, ImaginaerTeil Im
// and Phase Ph up to whole turns, Phlaufzeit is minus the phase over 2 pi f, and Kartesisch
// returns 0.
TEST_F(IirFilter, ResponseSubjectsAgree) {
    TIIRObj f = make(iirHighpass, 6, 500, charBessel);
    for (double fr : {20.0, 480.0, 3000.0, 23000.0}) {
        const TComplex h = f.Hz_Complex(fr);
        EXPECT_NEAR(h.Be, f.Hz(fr, Betrag), 1e-15 + 1e-12 * h.Be);
        EXPECT_DOUBLE_EQ(h.Re, f.Hz(fr, Realteil));
        EXPECT_DOUBLE_EQ(h.Im, f.Hz(fr, ImaginaerTeil));
        EXPECT_NEAR(std::remainder(f.Hz(fr, Phase) - h.Ph, 2 * kPi), 0, 1e-9);
        EXPECT_NEAR(f.Hz(fr, Phlaufzeit), -f.Hz(fr, Phase) / (2 * kPi * fr), 1e-15);
        EXPECT_EQ(f.Hz(fr, Kartesisch), 0);
        // Group delay: minus the derivative of the phase.
        const double d = 1e-3;
        // A central difference of 1 mHz each way, with any phase jump folded by remainder, gives
        // the slope that Gruppe must match.
        const double slope =
            std::remainder(f.Hz_Complex(fr + d).Ph - f.Hz_Complex(fr - d).Ph, 2 * kPi) / (2 * d);
        EXPECT_NEAR(f.Hz(fr, Gruppe), -slope / (2 * kPi), 1e-9) << fr;
    }
    // Group delay stays finite on a zero of the unit circle (DC of a high-pass, half the rate
    // of a low-pass), and phase delay at DC is the group delay there.
    EXPECT_TRUE(std::isfinite(f.Hz(0, Gruppe)));
    // The 4th-order low-pass has its zeros at half the rate, where the group delay must stay
    // finite and match its value just below.
    TIIRObj lp = make(iirLowpass, 4, 1000);
    EXPECT_TRUE(std::isfinite(lp.Hz(24000, Gruppe)));
    EXPECT_NEAR(lp.Hz(24000, Gruppe), lp.Hz(23999.9, Gruppe), 1e-9);
    EXPECT_EQ(lp.Hz(0, Phlaufzeit), lp.Hz(0, Gruppe));
    EXPECT_GT(lp.Hz(0, Gruppe), 0);
}

TEST_F(IirFilter, ParameterText) {
    struct Case {
        int typ, grad, chr;
        double f, gain, q, amax, att, ratio;
        const char* text;
    };
    // Whole frequencies print without decimals, padded as in '  250', and a fractional one prints
    // with three decimals. In these cases gain, Q, ripple and ratio appear with the types that use
    // them, and att. appears for the band-pass with free attenuation but not for the band-stop.
    const Case cases[] = {
        {iirLowpass, 4, 0, 1000, 0, 1, -3.1, 1, 1.5, "TP, n=4, f= 1000Hz, Butterworth "},
        {iirHighpass, 3, 3, 1000.5, 0, 1, -0.5, 1, 1.5,
         "HP, n=3, f=1000.500Hz, Tschebyscheff, ripple=-0.5000 dB "},
        {iirPeak, 2, 0, 250, 6, 2, -3.1, 1, 1.5, "PK, n=2, f=  250Hz, gain=  6.00 dB, q= 2.000 "},
        {iirShelvingLow, 1, 0, 80, -3.5, 1, -3.1, 1, 1.5, "SL, n=1, f=   80Hz, gain= -3.50 dB "},
        {iirBandpass, 4, 6, 1000, 0, 0.5, -3.1, 0.8, 1.5,
         "BP, n=4, f= 1000Hz, q= 0.500, free attenuation, att.= 0.800"},
        {iirBandstop, 2, 6, 1000, 0, 0.5, -3.1, 0.8, 1.5,
         "BS, n=2, f= 1000Hz, q= 0.500, free attenuation "},
        {iirLagLow, 1, 0, 300, 0, 1, -3.1, 1, 3, "LGL , n=1, f=  300Hz, ratio= 3.000"},
        {iirAllpass, 2, 0, 300, 0, 1, -3.1, 1, 3, "AP, n=2, f=  300Hz "},
        {iirAllpassFromLowpass, 3, 2, 300, 0, 1, -3.1, 1, 3, "ATP, n=3, f=  300Hz, Bessel (3dB) "},
    };
    for (const Case& c : cases) {
        TIIRObj f(kRate);
        f.SetParam(c.typ, c.grad, c.f, c.gain, c.q, c.amax, c.att, c.chr);
        f.setRatio(c.ratio);
        EXPECT_EQ(f.GetParameterStr(), c.text);
    }
}

TEST_F(IirFilter, CoefficientExport) {
    TIIRObj f = make(iirHighpass, 3, 1000);
    const TIIR& d = f.digitalSections();
    // Five floats per section: b0 first, a0 at index 3 and a1 last, so index 9 is section 1's a1.
    const auto single = f.GetCoeff_Single();
    ASSERT_EQ(single.size(), 10u);
    EXPECT_EQ(single[0], static_cast<float>(d[0].b[0]));
    EXPECT_EQ(single[3], static_cast<float>(d[0].a[0]));
    EXPECT_EQ(single[9], static_cast<float>(d[1].a[1]));
    std::vector<float> four;
    // Two sections give 8 values. Index 2 holds section 0's b1 divided by its b0, and the returned
    // scaler is the product of both sections' b0.
    const double scaler = f.GetCoeff_4_Single(four);
    ASSERT_EQ(four.size(), 8u);
    EXPECT_DOUBLE_EQ(scaler, d[0].b[0] * d[1].b[0]);
    EXPECT_EQ(scaler, f.GetCoeff_4_Scaler());
    EXPECT_EQ(four[2], static_cast<float>(d[0].b[1] / d[0].b[0]));

    // Second-order high-pass section: b1 = -2 b0 exactly, so with norm |b1| the fraction of b1
    // is -1.0 and that of b0 one half.
    const double norm = std::fabs(d[0].b[1]);
    TIIRObj hp2 = make(iirHighpass, 2, 10000);
    // b0 and b2 are left out of the maximum; for this section neither exceeds |b1|.
    const double n2 = std::max(std::fabs(hp2.digitalSections()[0].b[1]),
                               std::max(std::fabs(hp2.digitalSections()[0].a[0]),
                                        std::fabs(hp2.digitalSections()[0].a[1])));
    ASSERT_TRUE(hp2.TestCoeff_32(n2));
    const auto q = hp2.GetCoeff_32(n2);
    ASSERT_EQ(q.size(), 5u);
    ASSERT_EQ(n2, std::fabs(hp2.digitalSections()[0].b[1])); // b1 is the largest here
    // Values are fractions of the norm scaled by 2^31: -1.0 gives INT32_MIN and 0.5 gives 1 << 30.
    EXPECT_EQ(q[0], INT32_MIN);
    EXPECT_EQ(q[1], 1 << 30);
    // GetCoeff_32_i holds the same values in a different order, with b1 at index 3 and b0 at index
    // 1.
    const auto qi = hp2.GetCoeff_32_i(n2);
    ASSERT_EQ(qi.size(), 5u);
    EXPECT_EQ(qi[3], q[0]); // b1
    EXPECT_EQ(qi[1], q[1]); // b0
    // A norm below some coefficient's size fails TestCoeff_32, and GetCoeff_32 then returns
    // nothing; a norm of 0 or NaN fails as well.
    EXPECT_FALSE(f.TestCoeff_32(norm / 4));
    EXPECT_TRUE(f.GetCoeff_32(norm / 4).empty());
    EXPECT_FALSE(f.TestCoeff_32(0));
    EXPECT_FALSE(f.TestCoeff_32(NAN));

    TIIRObj flat(kRate);
    const auto one = flat.GetCoeff_32(1.0);
    ASSERT_EQ(one.size(), 5u);
    // b0 = 1.0 over norm 1 would be 2^31, one past INT32_MAX, so it is held at INT32_MAX; b1 = 0
    // gives 0.
    EXPECT_EQ(one[1], INT32_MAX); // b0 = 1.0
    EXPECT_EQ(one[0], 0);
}

TEST_F(IirFilter, IniRoundTripKeepsEveryParameter) {
    auto ini = IniDocument::fromText("");
    TIIRObj f(kRate);
    f.SetParam(iirBandstop, 6, 1234.5678, 0, 2.75, -0.123, 0.37, charChebyshev);
    f.setRatio(7.25);
    f.setBypassed(true);
    f.SaveToIniMem(*ini, "Outleft", "3");
    // Keys go to the section named topic, underscore, index, in this order. The loader matches the
    // topic whatever its case, and the response comes back identical.
    EXPECT_EQ(ini->keys("Outleft_3"),
              (std::vector<std::string>{"Bypassed", "Typ", "Freq", "Gain", "Att", "Ratio", "Amax",
                                        "Grad", "Q", "Char"}));
    TIIRObj g(kRate);
    g.LoadFromIniMem(*ini, "OUTLEFT", "3");
    EXPECT_EQ(g.Typ(), iirBandstop);
    EXPECT_EQ(g.Grad(), 6);
    EXPECT_EQ(g.Freq(), 1234.5678);
    EXPECT_EQ(g.Q(), 2.75);
    EXPECT_EQ(g.Amax(), -0.123);
    EXPECT_EQ(g.Att(), 0.37);
    EXPECT_EQ(g.Ratio(), 7.25);
    EXPECT_EQ(g.FilterChar(), charChebyshev);
    EXPECT_TRUE(g.Bypassed());
    EXPECT_EQ(g.Hz(1000, Betrag), f.Hz(1000, Betrag));
}

TEST_F(IirFilter, LoadingCoercesUntrustedValues) {
    // a_0 uses decimal commas, which load as points. a_1 holds only invalid or out-of-range
    // values, and a_2 leaves out Freq and Ratio.
    auto ini = IniDocument::fromText("[a_0]\nTyp=4\nGrad=13\nChar=1\nFreq=2500,5\nQ=3,5\n"
                                     "Amax=-1,25\n"
                                     "[a_1]\nTyp=99\nChar=-3\nGrad=0\nFreq=1e9\nGain=nan\n"
                                     "Q=abc\nAtt=7\nAmax=5\nRatio=0.2\nbypassed=1\n"
                                     "[a_2]\nTyp=3\nQ=4\nGain=6\n");
    TIIRObj f(kRate);
    f.LoadFromIniMem(*ini, "a", "0");
    EXPECT_EQ(f.Typ(), iirLowpass);
    EXPECT_EQ(f.Grad(), 10); // Bessel table ends at 10
    EXPECT_EQ(f.Freq(), 2500.5);
    EXPECT_EQ(f.Q(), 3.5);
    EXPECT_EQ(f.Amax(), -1.25);
    // a_0 has no Gain key, so the gain loads as 0.
    EXPECT_EQ(f.Gain(), 0);
    EXPECT_FALSE(f.Bypassed());

    f.LoadFromIniMem(*ini, "a", "1");
    // Every invalid value falls back to its loading default; the lower-case key bypassed is still
    // found.
    EXPECT_EQ(f.Typ(), 0);
    EXPECT_EQ(f.FilterChar(), 0);
    EXPECT_EQ(f.Grad(), 2);
    EXPECT_EQ(f.Freq(), 1000);
    EXPECT_EQ(f.Gain(), 0);
    EXPECT_EQ(f.Q(), 1);
    EXPECT_EQ(f.Att(), 1);
    EXPECT_EQ(f.Amax(), -3.1);
    EXPECT_EQ(f.Ratio(), std::sqrt(2.0));
    EXPECT_TRUE(f.Bypassed());

    // Missing keys: "Ratio" gives sqrt(2) while the loaded Q stays; "Freq" gives 5555.
    f.LoadFromIniMem(*ini, "a", "2");
    EXPECT_EQ(f.Typ(), iirPeak);
    EXPECT_EQ(f.Q(), 4);
    EXPECT_EQ(f.Gain(), 6);
    EXPECT_EQ(f.Ratio(), std::sqrt(2.0));
    EXPECT_EQ(f.Freq(), 5555);
    // A +6 dB peak gives about 1.995 at its centre, within 0.01 of 2.
    EXPECT_NEAR(f.Hz(5555, Betrag), 2, 0.01);

    // A missing section gives the loading defaults.
    f.LoadFromIniMem(*ini, "nothing", "0");
    // Typ is back to 0, and Freq again takes the loading default of 5555.
    EXPECT_EQ(f.Typ(), 0);
    EXPECT_EQ(f.Freq(), 5555);
}

// b gets a's parameters but none of its 50 samples of history. After ParamUpdate, b's first output
// equals a fresh design's.
TEST_F(IirFilter, CopyFromTakesParametersButNotState) {
    TIIRObj a = make(iirLowpass, 6, 700, charChebyshev);
    for (int i = 0; i < 50; ++i)
        a.NewCycle(1);
    TIIRObj b(kRate);
    b.CopyFrom(a);
    b.ParamUpdate();
    EXPECT_EQ(b.GetParameterStr(), a.GetParameterStr());
    TIIRObj fresh = make(iirLowpass, 6, 700, charChebyshev);
    EXPECT_EQ(b.NewCycle(1), fresh.NewCycle(1));
}

TEST_F(IirFilter, NoWarningForAnyRegularDesign) {
    // Every type and characteristic with orders 1 to 12 at 1000 Hz and gain 3 must raise no
    // notice, including designs whose order the rules cut.
    for (int typ = 0; typ < kIirTypeCount; ++typ)
        for (int chr = 0; chr < kIirCharCount; ++chr)
            for (int grad = 1; grad <= 12; ++grad) {
                TIIRObj f(kRate);
                f.SetParam(typ, grad, 1000, 3, 1, -1, 1, chr);
            }
    EXPECT_TRUE(notices_.notices.empty());
}

// The widest parameters the design window allows, at low and high rates: every section must
// come out finite with its poles inside the unit circle.
TEST_F(IirFilter, ExtremeParametersGiveFiniteStableSections) {
    // Counts designs so the final check shows that the loops ran.
    int designs = 0;
    for (double fs : {8000.0, 192000.0}) {
        for (int typ = 1; typ < kIirTypeCount; ++typ)
            for (int chr = 0; chr < kIirCharCount; ++chr)
                for (int grad : {1, 2, 7, 12})
                    for (double f0 : {1e-9, 1.0, 0.3 * fs, 1e12})
                        for (double q : {0.1, 50.0})
                            for (double gain : {-40.0, 40.0}) {
                                TIIRObj f(fs, IirLimitSet::DesignWindow);
                                // Ripple -12 and att 0.1 are combined with frequencies from 1e-9
                                // Hz to 1e12 Hz, gains of ±40 dB and a Q of 0.1 or 50, and the
                                // ratio is set to 20.
                                f.SetParam(typ, grad, f0, gain, q, -12, 0.1, chr);
                                f.setRatio(20);
                                ++designs;
                                for (int k = 0; k < f.Biquads(); ++k) {
                                    const TDCoeff& c = f.digitalSections()[k];
                                    for (double v : {c.b[0], c.b[1], c.b[2], c.a[0], c.a[1]})
                                        ASSERT_TRUE(std::isfinite(v)) << f.GetParameterStr();
                                    // Stability triangle of 1 + a1 z^-1 + a2 z^-2 (usual
                                    // signs): |a2| < 1 and |a1| < 1 + a2.
                                    const double a1 = -c.a[0], a2 = -c.a[1];
                                    ASSERT_TRUE(std::fabs(a2) < 1 && std::fabs(a1) < 1 + a2)
                                        << f.GetParameterStr() << " fs " << fs << " section " << k
                                        << ": " << a1 << " " << a2;
                                }
                            }
    }
    EXPECT_GT(designs, 5000);
}
