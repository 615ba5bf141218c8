/*
 * Parses a lower-cased formula by recursive descent (expression, term, factor, each pulling tokens
 * from lex) straight into a postfix program of Steps, which calc then runs on a value stack. The
 * parser state (Pos, Curlex, PrevLex, Bc, nesting_, Err) lives in the object and is reset by init;
 * fail keeps only the first error and every routine returns early once Err is set. The variable
 * and value lists are filled from ";"-separated texts, and prepareFreqArgs turns them into
 * arguments and per-sample increments that doFreqInc adds. The program and stack arrays are
 * allocated once in the constructor.
 */
#include "dsp/calc_express.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tonalyx {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Function names are tried before the variable list, so a variable named like a function (for
// example "h" or "sh") is always read as the function.
struct FunctionName {
    const char* name;
    TcalcKind kind;
};
// Matched exactly against the lower-case name (note "arcccotan").
constexpr FunctionName kFunctions[] = {
    {"cos", ckCos},      {"sin", ckSin},       {"tan", ckTan},
    {"cotan", ckCotan},  {"abs", ckAbs},       {"sgn", ckSgn},
    {"sign", ckSgn},     {"sqrt", ckSqrt},     {"ln", ckLn},
    {"exp", ckExp},      {"arcsin", ckArcsin}, {"arccos", ckArccos},
    {"arctg", ckArctan}, {"arctan", ckArctan}, {"arcccotan", ckArccotan},
    {"sh", ckSinh},      {"sinh", ckSinh},     {"ch", ckCosh},
    {"cosh", ckCosh},    {"th", ckTanh},       {"tanh", ckTanh},
    {"cth", ckCoth},     {"coth", ckCoth},     {"heaviside", ckHeaviside},
    {"h", ckHeaviside},  {"log", ckLog},       {"random", ckRandom},
};

// These kinds must be followed by "(" and count toward the nesting limit.
bool isFunction(int32_t kind) {
    return (kind >= ckCos && kind <= ckHeaviside) || kind == ckLog || kind == ckRandom;
}

// A real in "." or "," notation, without allocating; nullopt-like false when it is not a finite
// number.
bool readNumber(std::string_view text, double& out) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // Texts of 64 bytes or more are rejected so the copy fits the stack buffer.
    char buf[64];
    if (text.empty() || text.size() >= sizeof buf) return false;
    size_t n = 0;
    for (char c : text)
        buf[n++] = c == ',' ? '.' : c;
    const char* first = buf;
    // std::from_chars accepts a leading "-" but not a "+".
    if (*first == '+') ++first;
    double v = 0;
    const auto res = std::from_chars(first, buf + n, v);
    // The whole text must be consumed: "1,5" gives 1.5, "1.5x" and "1e400" (out of range) give
    // false.
    if (res.ec != std::errc{} || res.ptr != buf + n || !std::isfinite(v)) return false;
    out = v;
    return true;
}

} // namespace

// Entry i spans start_[i] .. start_[i+1]; start_[0] stays 0 and clear only resets count_, so the
// next add writes from offset 0 again.
bool TcalcTextList::add(std::string_view text) {
    const size_t used = start_[count_];
    // An empty text is accepted and becomes an empty entry.
    if (count_ >= kMaxEntries || text.size() > kBytes - used) return false;
    std::memcpy(bytes_ + used, text.data(), text.size());
    start_[count_ + 1] = static_cast<uint16_t>(used + text.size());
    ++count_;
    return true;
}

// A linear scan; with duplicate names the first one wins.
int TcalcTextList::indexOfNoCase(std::string_view name) const {
    for (int i = 0; i < count_; ++i) {
        const std::string_view e = (*this)[i];
        if (e.size() != name.size()) continue;
        bool same = true;
        for (size_t k = 0; same && k < e.size(); ++k)
            same = lowerAscii(e[k]) == lowerAscii(name[k]);
        if (same) return i;
    }
    return -1;
}

// All storage is taken here so later parsing never allocates; init("0") leaves a valid one-step
// program that evaluates to 0.
TCalcExpress::TCalcExpress()
    : program_(new Step[kCalcMaxFormula + 1]), stack_(new double[kCalcMaxFormula + 1]) {
    FFormula.reserve(kCalcMaxFormula);
    init("0");
}

// seed(0) sets rng_ back to its default start value.
void TCalcExpress::seed(uint64_t s) {
    rng_ = s ^ 0x9E3779B97F4A7C15ull;
}

double TCalcExpress::uniform() {
    // splitmix64: a generator of our own, so evaluators on different threads never share state.
    uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits are scaled into [0, 1).
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Only the first error and the Pos at that moment are kept; later failures while the recursion
// unwinds change nothing.
void TCalcExpress::fail(const char* text) {
    if (Err) return;
    Err = true;
    errorText_ = text;
    errorPos_ = Pos;
}

void TCalcExpress::push(uint32_t kind, int32_t index, double value) {
    // Every step stems from a distinct token, so the program never outgrows the formula.
    if (steps_ > kCalcMaxFormula) {
        fail("Formula too long");
        return;
    }
    program_[steps_++] = Step{kind, index, value};
}

// Accepts an optional "-", digits, an optional fraction with at least one digit and an optional
// exponent; a lower-case "e" suffices because init lowers the formula. In "2exp(1)" the "e" after
// 2 is taken as an exponent and "x" fails it with "Wrong number".
void TCalcExpress::lexNumber(size_t start) {
    const std::string_view f = FFormula;
    size_t i = start;
    if (f[i] == '-') ++i;
    while (i < f.size() && isDigit(f[i]))
        ++i;
    if (i < f.size() && (f[i] == '.' || f[i] == ',')) {
        ++i;
        if (i >= f.size() || !isDigit(f[i])) {
            Pos = static_cast<int32_t>(i) + 1;
            fail("Wrong number");
            return;
        }
        while (i < f.size() && isDigit(f[i]))
            ++i;
    }
    if (i < f.size() && f[i] == 'e') {
        ++i;
        if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
        if (i >= f.size()) {
            Pos = static_cast<int32_t>(i) + 1;
            fail("Wrong number.");
            return;
        }
        if (!isDigit(f[i])) {
            Pos = static_cast<int32_t>(i) + 1;
            fail("Wrong number");
            return;
        }
        while (i < f.size() && isDigit(f[i]))
            ++i;
    }
    // Pos now points just past the number, the place any error is reported.
    Pos = static_cast<int32_t>(i) + 1;
    if (!readNumber(f.substr(start, i - start), tokenValue_)) {
        fail("Wrong number");
        return;
    }
    Curlex = ckNumber;
}

// Curlex still holds the previous token while this runs, which the minus rule below depends on;
// Pos is the 1-based index of the next unread character.
void TCalcExpress::lex() {
    PrevLex = Curlex;
    const std::string_view f = FFormula;
    size_t i = static_cast<size_t>(Pos - 1);
    while (i < f.size() && isBlank(f[i]))
        ++i;
    Pos = static_cast<int32_t>(i) + 1;
    if (i >= f.size()) {
        Curlex = ckEnd;
        return;
    }
    const char c = f[i];
    switch (c) {
    case '(':
        Curlex = ckOpen;
        break;
    case ')':
        Curlex = ckClose;
        break;
    case '*':
        Curlex = ckMul;
        break;
    case '+':
        Curlex = ckAdd;
        break;
    case '/':
        Curlex = ckDiv;
        break;
    case '^':
        Curlex = ckPower;
        break;
    case '-':
        // At the start or right after "(" a minus before a digit belongs to the number.
        if (i + 1 < f.size() && isDigit(f[i + 1]) && Curlex <= ckOpen) {
            lexNumber(i);
            return;
        }
        Curlex = ckSub;
        break;
    default:
        if (isDigit(c)) {
            lexNumber(i);
            return;
        }
        // A name starts with a letter or "_" and continues with letters or digits.
        if (isLetter(c)) {
            size_t e = i;
            while (e < f.size() && (isLetter(f[e]) || isDigit(f[e])))
                ++e;
            const std::string_view name = f.substr(i, e - i);
            Pos = static_cast<int32_t>(e) + 1;
            for (const auto& fn : kFunctions)
                if (name == fn.name) {
                    Curlex = fn.kind;
                    return;
                }
            // An unlisted name gets index -1, parses without error and evaluates to 0 in calc.
            tokenIndex_ = FVariables.indexOfNoCase(name);
            Curlex = ckVariable;
            return;
        }
        fail("Unknown character");
        // Setting ckEnd makes the callers' operator loops stop.
        Curlex = ckEnd;
        return;
    }
    // A one-character token: Pos moves to the character after it.
    Pos = static_cast<int32_t>(i) + 2;
}

// Each operator is pushed after its right operand, so sums are left-associative: "a-b-c" becomes a
// b - c -. A ")" ends the level and lowers Bc; any other leftover token, as in "2 3", fails with
// an empty text.
void TCalcExpress::expression() {
    term();
    while (!Err && (Curlex == ckAdd || Curlex == ckSub)) {
        const uint32_t op = static_cast<uint32_t>(Curlex);
        term();
        push(op);
    }
    if (Err) return;
    if (Curlex == ckClose)
        --Bc;
    else if (Curlex != ckEnd)
        fail("");
}

void TCalcExpress::term() {
    lex();
    if (Err) return;
    bool negate = false;
    // A unary sign is taken only when the term starts the formula or follows "(" (PrevLex below
    // ckClose), so "2*-3" fails with "Operand".
    if (PrevLex < ckClose) {
        if (Curlex == ckSub) {
            negate = true;
            lex();
        } else if (Curlex == ckAdd) {
            lex();
        }
    }
    factor();
    while (!Err && (Curlex == ckMul || Curlex == ckDiv)) {
        const uint32_t op = static_cast<uint32_t>(Curlex);
        lex();
        factor();
        push(op);
    }
    // The negation is pushed after the whole product and power: "-x^2" becomes x 2 ^ negate, while
    // "-2^2" lexes -2 as one number and gives 4.
    if (negate) push(ckNegate);
}

void TCalcExpress::factor() {
    if (Err) return;
    const bool nests = Curlex == ckOpen || isFunction(Curlex);
    // Brackets and function calls share one depth counter, checked before descending.
    if (nests && nesting_ >= kCalcMaxNesting) {
        fail("Formula nested too deeply");
        return;
    }
    if (Curlex == ckOpen) {
        ++Bc;
        ++nesting_;
        expression();
        --nesting_;
        if (Err) return;
        // expression returned on ")"; this reads the token after it.
        lex();
    } else if (Curlex == ckNumber) {
        push(ckNumber, 0, tokenValue_);
        lex();
    } else if (Curlex == ckVariable) {
        push(ckVariable, tokenIndex_);
        lex();
    } else if (isFunction(Curlex)) {
        const uint32_t fn = static_cast<uint32_t>(Curlex);
        lex();
        if (Err) return;
        // A function name must be followed directly by "(": "sin x" fails with "Function?".
        if (Curlex != ckOpen) {
            fail("Function?");
            return;
        }
        ++Bc;
        ++nesting_;
        expression();
        --nesting_;
        if (Err) return;
        push(fn);
        lex();
    } else {
        fail("Operand");
        return;
    }
    // An exponent may only be a number or variable, bare or in one pair of brackets: "2^(x+1)"
    // fails with "brackets?", "2^-3" with "value?". Chained powers run left to right: "2^3^2"
    // gives (2^3)^2 = 64.
    while (!Err && Curlex == ckPower) {
        lex();
        if (Err) return;
        const bool bracketed = Curlex == ckOpen;
        if (bracketed) {
            lex();
            if (Err) return;
        }
        if (Curlex == ckNumber)
            push(ckNumber, 0, tokenValue_);
        else if (Curlex == ckVariable)
            push(ckVariable, tokenIndex_);
        else {
            fail("value?");
            return;
        }
        if (bracketed) {
            lex();
            if (Err) return;
            if (Curlex != ckClose) {
                fail("brackets?");
                return;
            }
        }
        push(ckPower);
        lex();
    }
}

bool TCalcExpress::init(std::string_view s) {
    steps_ = 0;
    Err = false;
    errorText_ = "";
    errorPos_ = 0;
    PrevLex = 0;
    Curlex = 0;
    Pos = 1;
    Bc = 0;
    nesting_ = 0;
    // The length is checked before copying, so FFormula never outgrows the capacity reserved in
    // the constructor.
    if (s.size() > kCalcMaxFormula) {
        FFormula.clear();
        fail("Formula too long");
        return false;
    }
    FFormula.assign(s); // within the reserved capacity
    for (char& c : FFormula)
        c = lowerAscii(c);
    expression();
    // A ")" without its "(" ends the top level early; whatever follows it is not parsed.
    if (!Err && Bc != 0) fail("Unbalanced brackets");
    if (Err) {
        // Clearing the program makes valid() false and calc return 0.
        steps_ = 0;
        return false;
    }
    return true;
}

// Binary steps pop the right operand and combine it into the new top; unary steps replace the top
// in place, and the result is st[0]. "2*x+1" with x = 3 runs 2 x * 1 + through stacks [2], [2,3],
// [6], [6,1], [7].
double TCalcExpress::calc(std::span<const double> args) {
    if (steps_ == 0) return 0.0;
    double* st = stack_.get();
    size_t top = 0; // values on the stack
    const Step* p = program_.get();
    for (size_t i = 0; i < steps_; ++i) {
        const Step& s = p[i];
        switch (s.kind) {
        case ckNumber:
            st[top++] = s.value;
            continue;
        case ckVariable:
            st[top++] =
                s.index >= 0 && static_cast<size_t>(s.index) < args.size() ? args[s.index] : 0.0;
            continue;
        case ckAdd:
            --top;
            st[top - 1] += st[top];
            continue;
        case ckSub:
            --top;
            st[top - 1] -= st[top];
            continue;
        case ckMul:
            --top;
            st[top - 1] *= st[top];
            continue;
        case ckDiv:
            --top;
            st[top - 1] /= st[top];
            continue;
        case ckPower:
            --top;
            st[top - 1] = std::pow(st[top - 1], st[top]);
            continue;
        default:
            break;
        }
        double& x = st[top - 1];
        switch (s.kind) {
        case ckNegate:
            x = -x;
            break;
        case ckCos:
            x = std::cos(x);
            break;
        case ckSin:
            x = std::sin(x);
            break;
        case ckTan:
            x = std::tan(x);
            break;
        case ckCotan:
            x = 1.0 / std::tan(x);
            break;
        case ckAbs:
            x = std::fabs(x);
            break;
        case ckSgn:
            x = x > 0 ? 1.0 : (x == 0 ? 0.0 : -1.0);
            break;
        case ckSqrt:
            x = std::sqrt(x);
            break;
        case ckLn:
            x = std::log(x);
            break;
        case ckExp:
            x = std::exp(x);
            break;
        case ckArcsin:
            x = std::asin(x);
            break;
        case ckArccos:
            x = std::acos(x);
            break;
        case ckArctan:
            x = std::atan(x);
            break;
        case ckArccotan:
            // pi/2 - atan(x) gives arccotangent values in (0, pi).
            x = std::numbers::pi / 2 - std::atan(x);
            break;
        case ckSinh:
            x = std::sinh(x);
            break;
        case ckCosh:
            x = std::cosh(x);
            break;
        case ckTanh:
            x = std::tanh(x);
            break;
        case ckCoth:
            x = 1.0 / std::tanh(x);
            break;
        case ckHeaviside:
            x = x >= 0 ? 1.0 : 0.0;
            break;
        case ckLog:
            x = std::log10(x);
            break;
        case ckRandom:
            // random(a) yields a uniform value in [-a, a).
            x = x * (2.0 * uniform() - 1.0);
            break;
        default:
            break;
        }
    }
    return st[0];
}

namespace {

// Trims spaces only, not tabs, at both ends. A trailing ";" adds no empty entry, while "a;;b"
// gives three entries with an empty middle. Splitting goes on after a failed add, and any failure
// makes the result -1.
int fillList(TcalcTextList& list, std::string_view text) {
    list.clear();
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    bool full = false;
    for (size_t cut = text.find(';'); cut != std::string_view::npos; cut = text.find(';')) {
        full = !list.add(text.substr(0, cut)) || full;
        text.remove_prefix(cut + 1);
    }
    if (!text.empty()) full = !list.add(text) || full;
    return full ? -1 : 0;
}

} // namespace

int TCalcExpress::parseVariString(std::string_view Vstr) {
    return fillList(FVariables, Vstr);
}
int TCalcExpress::parseValueString(std::string_view Vstr) {
    return fillList(FValues, Vstr);
}

// args and argsC are written only after the counts, the formula and every value have passed. A
// variable "F1" with value 1000 at sfi 44100 gets an increment of 1000 x 2 pi / 44100, about
// 0.1425 rad per sample.
int TCalcExpress::prepareFreqArgs(std::span<double> args, std::string_view Fstr, int sfi) {
    const int n = FVariables.count();
    if (FValues.count() != n || n > kCalcMaxArgs || static_cast<size_t>(n) > args.size() ||
        sfi <= 0)
        return 0;
    if (!init(Fstr)) return 0;
    double values[kCalcMaxArgs];
    for (int i = 0; i < n; ++i)
        if (!readNumber(FValues[i], values[i])) return 0;
    for (int i = 0; i < n; ++i) {
        const std::string_view name = FVariables[i];
        // The test is on an upper-case "F" in the listed name, while formula lookup ignores case,
        // so a name listed as "f1" is a plain variable.
        if (!name.empty() && name.front() == 'F') {
            argsC[i] = values[i] * 2.0 * std::numbers::pi / sfi;
            args[i] = 0.0;
        } else {
            argsC[i] = 0.0;
            args[i] = values[i];
        }
    }
    // Slots beyond the listed variables get no increment.
    for (int i = n; i < kCalcMaxArgs; ++i)
        argsC[i] = 0.0;
    return 1;
}

// Plain variables have an increment of 0, so only frequency arguments change.
void TCalcExpress::doFreqInc(std::span<double> args) const {
    const size_t n = std::min<size_t>(args.size(), static_cast<size_t>(FVariables.count()));
    for (size_t i = 0; i < n && i < static_cast<size_t>(kCalcMaxArgs); ++i)
        args[i] += argsC[i];
}

} // namespace tonalyx
