// The expression evaluator against closed forms: precedence and the unary-minus rules, every
// function, the parse errors users meet, the list parsers and the frequency arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/calc_express.h"

namespace tonalyx {
namespace {

constexpr double kPi = std::numbers::pi;

double eval(const std::string& f, std::vector<double> args = {}, const char* names = "") {
    TCalcExpress c;
    c.parseVariString(names);
    EXPECT_TRUE(c.init(f)) << f << ": " << c.errorText();
    return c.calc(args);
}

TEST(CalcExpress, PrecedenceAndAssociativity) {
    struct Case {
        const char* f;
        double want;
    } const cases[] = {
        {"1+2*3", 7},
        {"(1+2)*3", 9},
        {"8/4/2", 1},    // left to right
        {"10-4-3", 3},   // left to right
        {"2^3^2", 64},   // (2^3)^2
        {"2*3^2", 18},   // power binds to its factor
        {"-2^2", 4},     // the literal -2, squared
        {"-(2)^2", -4},  // a negated term
        {"-2*3+1", -5},  // -(2*3)+1
        {"+5", 5},       // leading plus skipped
        {"(-3)*2", -6},  // negative literal after "("
        {"2^(-1)", 0.5}, // bracketed exponent may be a negative literal
        {"2^0.5", std::sqrt(2.0)},
        {"1.5e3+2,5", 1502.5}, // "," reads as a decimal point too
        {"1e-2", 0.01},
        {" 3 *  ( 4 - 1 ) ", 9},
        {"SIN(0)+CoS(0)", 1}, // names match after lower-casing
        {"((((1))))", 1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(eval(c.f), c.want, 1e-12 * std::max(1.0, std::fabs(c.want))) << c.f;
}

TEST(CalcExpress, NegationWrapsTheWholeTerm) {
    // -x^2 is -(x^2); -a*b is -(a*b); -a+b is (-a)+b.
    EXPECT_DOUBLE_EQ(eval("-x^2", {3}, "x"), -9);
    EXPECT_DOUBLE_EQ(eval("-a*b", {2, 5}, "a;b"), -10);
    EXPECT_DOUBLE_EQ(eval("-a+b", {2, 5}, "a;b"), 3);
    EXPECT_DOUBLE_EQ(eval("x^y", {2, 10}, "X;Y"), 1024); // names compare without case
    EXPECT_DOUBLE_EQ(eval("sin(-x)", {0.5}, "x"), std::sin(-0.5));
}

TEST(CalcExpress, FunctionsMatchTheirClosedForms) {
    const double x = 0.37;
    struct Case {
        const char* f;
        double want;
    } const cases[] = {
        {"cos(x)", std::cos(x)},
        {"sin(x)", std::sin(x)},
        {"tan(x)", std::tan(x)},
        {"cotan(x)", 1 / std::tan(x)},
        {"abs(-x)", x},
        {"sgn(-x)", -1},
        {"sign(x)", 1},
        {"sgn(0)", 0},
        {"sqrt(x)", std::sqrt(x)},
        {"ln(x)", std::log(x)},
        {"exp(x)", std::exp(x)},
        {"arcsin(x)", std::asin(x)},
        {"arccos(x)", std::acos(x)},
        {"arctg(x)", std::atan(x)},
        {"arctan(x)", std::atan(x)},
        {"arcccotan(x)", kPi / 2 - std::atan(x)},
        {"sh(x)", (std::exp(x) - std::exp(-x)) / 2},
        {"sinh(x)", std::sinh(x)},
        {"ch(x)", (std::exp(x) + std::exp(-x)) / 2},
        {"cosh(x)", std::cosh(x)},
        {"th(x)", std::tanh(x)},
        {"tanh(x)", std::tanh(x)},
        {"cth(x)", 1 / std::tanh(x)},
        {"coth(x)", 1 / std::tanh(x)},
        {"h(0)", 1},
        {"heaviside(-0.1)", 0},
        {"heaviside(x)", 1},
        {"log(1000)", 3},
        {"random(0)", 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(eval(c.f, {x}, "x"), c.want, 1e-14) << c.f;
    // Large arguments stay finite where the closed form is: tanh saturates instead of inf/inf.
    EXPECT_EQ(eval("tanh(1000)"), 1.0);
    EXPECT_EQ(eval("th(-1000)"), -1.0);
}

TEST(CalcExpress, FloatingPointFaultsFollowIeee) {
    EXPECT_EQ(eval("1/0"), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(eval("sqrt(-1)")));
    EXPECT_TRUE(std::isnan(eval("ln(-1)")));
    EXPECT_TRUE(std::isnan(eval("(-8)^(0.5)")));
    EXPECT_EQ(eval("sgn(x)", {std::nan("")}, "x"), -1); // NaN counts as negative
    EXPECT_EQ(eval("h(x)", {std::nan("")}, "x"), 0);
}

TEST(CalcExpress, RandomStaysWithinItsAmplitude) {
    TCalcExpress c;
    ASSERT_TRUE(c.init("random(2)"));
    double lo = 0, hi = 0, sum = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double v = c.calc({});
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    EXPECT_GE(lo, -2);
    EXPECT_LT(hi, 2);
    EXPECT_LT(lo, -1.9);
    EXPECT_GT(hi, 1.9);
    // Mean of uniform(-2, 2): standard error 2/sqrt(3 n) = 0.008; 5 sigma.
    EXPECT_NEAR(sum / n, 0, 0.04);
}

TEST(CalcExpress, ParseErrorsAreReportedAndEvaluateToZero) {
    struct Case {
        const char* f;
        const char* text;
    } const cases[] = {
        {"3*-2", "Operand"},
        {"1+-2", "Operand"},
        {"1+", "Operand"},
        {"", "Operand"},
        {"2^-1", "value?"},
        {"2^sin(1)", "value?"},
        {"2^(3", "brackets?"},
        {"sin 1", "Function?"},
        {"sin", "Function?"},
        {"(1+2", "Unbalanced brackets"},
        {"1+2)", "Unbalanced brackets"},
        {"(1))+3", "Unbalanced brackets"},
        {"2 3", ""},
        {"1.", "Wrong number"},
        {"1.x", "Wrong number"},
        {"1e", "Wrong number."},
        {"1e+", "Wrong number."},
        {"1ex", "Wrong number"},
        {"1e999", "Wrong number"},
        {"1#2", "Unknown character"},
        {".5", "Unknown character"},
        {"2\xc3\xa4", "Unknown character"},
    };
    for (const auto& c : cases) {
        TCalcExpress e;
        EXPECT_FALSE(e.init(c.f)) << c.f;
        EXPECT_TRUE(e.Err) << c.f;
        EXPECT_EQ(e.errorText(), c.text) << c.f;
        EXPECT_FALSE(e.valid());
        EXPECT_EQ(e.calc({}), 0.0) << c.f;
    }
    // A failed parse drops the previous formula.
    TCalcExpress e;
    ASSERT_TRUE(e.init("5"));
    EXPECT_FALSE(e.init("5+"));
    EXPECT_EQ(e.calc({}), 0.0);
}

TEST(CalcExpress, HostileFormulasAreBounded) {
    TCalcExpress e;
    // Nesting beyond the limit fails cleanly instead of exhausting the stack.
    EXPECT_FALSE(e.init(std::string(100000, '(') + "1" + std::string(100000, ')')));
    EXPECT_EQ(e.errorText(), "Formula too long");
    EXPECT_FALSE(e.init(std::string(kCalcMaxNesting + 1, '(') + "1" +
                        std::string(kCalcMaxNesting + 1, ')')));
    EXPECT_EQ(e.errorText(), "Formula nested too deeply");
    EXPECT_TRUE(
        e.init(std::string(kCalcMaxNesting, '(') + "1" + std::string(kCalcMaxNesting, ')')));
    // The longest accepted chain evaluates without recursion: 1+1+...+1.
    std::string chain = "1";
    while (chain.size() + 2 <= kCalcMaxFormula)
        chain += "+1";
    ASSERT_TRUE(e.init(chain)) << e.errorText();
    EXPECT_EQ(e.calc({}), static_cast<double>((chain.size() + 1) / 2));
    // So does the longest product of powers: every token a step.
    std::string powers = "2";
    while (powers.size() + 2 <= kCalcMaxFormula)
        powers += "^1";
    ASSERT_TRUE(e.init(powers));
    EXPECT_EQ(e.calc({}), 2.0);
}

TEST(CalcExpress, UnknownVariablesAndShortArgumentArraysGiveZero) {
    TCalcExpress e;
    e.parseVariString("a");
    ASSERT_TRUE(e.init("a+b+10"));
    const double one[] = {1};
    EXPECT_EQ(e.calc(one), 11);  // b is not listed
    EXPECT_EQ(e.calc({}), 10.0); // a lies beyond the array
}

TEST(CalcExpress, ListParsersKeepEmptyPieces) {
    TCalcExpress e;
    EXPECT_EQ(e.parseVariString("  a;;b  "), 0);
    ASSERT_EQ(e.FVariables.count(), 3);
    EXPECT_EQ(e.FVariables[0], "a");
    EXPECT_EQ(e.FVariables[1], "");
    EXPECT_EQ(e.FVariables[2], "b");
    e.parseValueString("1;2;");
    EXPECT_EQ(e.FValues.count(), 2); // no entry after a trailing ";"
    e.parseValueString("");
    EXPECT_EQ(e.FValues.count(), 0);
    // More entries than the list holds: the first ones stay, the call says so.
    EXPECT_EQ(e.parseVariString(std::string(1000, ';')), -1);
    EXPECT_EQ(e.FVariables.count(), TcalcTextList::kMaxEntries);
}

TEST(CalcExpress, FrequencyArgumentsRunAsPhases) {
    TCalcExpress e;
    e.parseVariString("F1;F2");
    e.parseValueString("1000;3000");
    double args[kCalcMaxArgs] = {7, 7};
    ASSERT_EQ(e.prepareFreqArgs(args, "2*sin(F1)+0.5*sin(F2)", 48000), 1);
    EXPECT_EQ(args[0], 0);
    EXPECT_EQ(args[1], 0);
    EXPECT_DOUBLE_EQ(e.argsC[0], 2 * kPi * 1000 / 48000);
    EXPECT_DOUBLE_EQ(e.argsC[1], 2 * kPi * 3000 / 48000);
    // The phase is a sum of k increments, not k times one: its rounding grows by at most one ulp
    // of the phase per step, 48000 x 3.6e-12 rad for the 3000 Hz phase after 1 s, times the
    // amplitudes 2.5: below 5e-7.
    double worst = 0;
    for (int k = 0; k <= 48000; ++k) {
        const double want = 2 * std::sin(2 * kPi * 1000 * k / 48000.0) +
                            0.5 * std::sin(2 * kPi * 3000 * k / 48000.0);
        worst = std::max(worst, std::fabs(e.calc(args) - want));
        e.doFreqInc(args);
    }
    EXPECT_LT(worst, 5e-7);

    // Plain variables keep their values; only a capital "F" starts a frequency.
    e.parseVariString("A;f1;FREQ");
    e.parseValueString("0,5;100;480");
    ASSERT_EQ(e.prepareFreqArgs(args, "a*freq+f1", 48000), 1);
    EXPECT_EQ(args[0], 0.5);
    EXPECT_EQ(args[1], 100);
    EXPECT_EQ(args[2], 0);
    e.doFreqInc(args);
    EXPECT_DOUBLE_EQ(args[2], 2 * kPi * 480 / 48000);
    EXPECT_EQ(args[1], 100);
}

TEST(CalcExpress, PrepareRejectsUnusableInput) {
    TCalcExpress e;
    double args[kCalcMaxArgs] = {};
    struct Case {
        const char* names;
        const char* values;
        const char* formula;
        int sfi;
    } const cases[] = {
        {"a;b", "1", "a", 48000},                                           // counts differ
        {"a", "x", "a", 48000},                                             // not a number
        {"a", "inf", "a", 48000},                                           // not finite
        {"a", "1", "a+", 48000},                                            // bad formula
        {"F1", "1000", "F1", 0},                                            // no rate
        {"a;b;c;d;e;f;g;h;i;j;k;l", "1;1;1;1;1;1;1;1;1;1;1;1", "a", 48000}, // 12 variables
    };
    for (const auto& c : cases) {
        e.parseVariString(c.names);
        e.parseValueString(c.values);
        EXPECT_EQ(e.prepareFreqArgs(args, c.formula, c.sfi), 0) << c.names << " " << c.values;
    }
    // An argument array shorter than the list is refused, never written past.
    double two[2] = {};
    e.parseVariString("a;b;c");
    e.parseValueString("1;2;3");
    EXPECT_EQ(e.prepareFreqArgs(two, "a", 48000), 0);
}

} // namespace
} // namespace tonalyx
