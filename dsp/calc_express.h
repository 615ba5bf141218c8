// The expression evaluator of formula synthesis: a typed formula is parsed once into a postfix
// program (the tree in evaluation order) and then evaluated per sample with an array of argument
// values. Variables whose names begin with "F" are frequencies: their arguments become running
// phases (prepareFreqArgs / doFreqInc).
//
// The output engine prepares a formula on its worker thread between two buffers, so everything
// here works in storage reserved at construction: init, the list parsers, prepareFreqArgs and
// calc never allocate, never throw and recurse only as deep as the formula nests brackets
// (bounded by kCalcMaxNesting). Formulas and lists beyond their capacities are rejected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tonalyx {

// Arguments a formula can use (the size of argsC and of the argument arrays).
inline constexpr int kCalcMaxArgs = 11;
// Longest formula in bytes; every token of it becomes at most one program step.
inline constexpr size_t kCalcMaxFormula = 4096;
// Deepest nesting of brackets and function calls.
inline constexpr int kCalcMaxNesting = 64;

// Token and program-step kinds.
enum TcalcKind : int32_t {
    ckEnd = 0,
    ckOpen = 1,
    ckClose = 2,
    ckAdd = 3,
    ckSub = 4,
    ckMul = 5,
    ckDiv = 6,
    ckNumber = 7,
    ckVariable = 8,
    ckNegate = 9,
    ckCos = 10,
    ckSin = 11,
    ckTan = 12,
    ckCotan = 13,
    ckAbs = 14,
    ckSgn = 15,
    ckSqrt = 16,
    ckLn = 17,
    ckExp = 18,
    ckArcsin = 19,
    ckArccos = 20,
    ckArctan = 21,
    ckArccotan = 22,
    ckSinh = 23,
    ckCosh = 24,
    ckTanh = 25,
    ckCoth = 26,
    ckHeaviside = 27,
    ckPower = 31,
    ckLog = 32,
    ckRandom = 33,
};

// A list of short texts in fixed storage (the variable names or their values).
class TcalcTextList {
  public:
    static constexpr size_t kBytes = 2048;
    static constexpr int kMaxEntries = 256;

    void clear() { count_ = 0; }
    // False when the list is full (the text is not added).
    bool add(std::string_view text);
    int count() const { return count_; }
    std::string_view operator[](int i) const {
        return {bytes_ + start_[i], static_cast<size_t>(start_[i + 1] - start_[i])};
    }
    // Index of `name`, compared without regard to ASCII case; -1 when not listed.
    int indexOfNoCase(std::string_view name) const;

  private:
    char bytes_[kBytes] = {};
    uint16_t start_[kMaxEntries + 1] = {};
    int count_ = 0;
};

class TCalcExpress {
  public:
    TCalcExpress();
    TCalcExpress(const TCalcExpress&) = delete;
    TCalcExpress& operator=(const TCalcExpress&) = delete;

    // Parses `s` (turned to lower case); false when it is not a valid formula, which then
    // evaluates to 0. errorText() and errorPos() tell why and where.
    bool init(std::string_view s);
    bool valid() const { return steps_ > 0; }
    // Evaluates the formula; a variable takes args[index], 0 when it is not listed.
    double calc(std::span<const double> args);

    // Fill FVariables (resp. FValues) from a ";"-separated text. 0, or -1 when the text has more
    // entries than the list holds (the list keeps the first ones).
    int parseVariString(std::string_view Vstr);
    int parseValueString(std::string_view Vstr);

    // Parses Fstr and sets the arguments: frequency variables (names beginning with "F") start
    // at phase 0 and advance by value x 2 pi / sfi per sample, others hold their value. 1 on
    // success; 0 when the lists differ in count, hold more than args (or kCalcMaxArgs) entries, a
    // value is not a finite number, sfi is not positive or the formula does not parse.
    int prepareFreqArgs(std::span<double> args, std::string_view Fstr, int sfi);
    // One sample step of every phase (not wrapped).
    void doFreqInc(std::span<double> args) const;

    // Seeds the generator behind "random".
    void seed(uint64_t s);

    bool Err = false;                  // the last parse raised an error
    int32_t Bc = 0;                    // bracket balance during parsing
    int32_t PrevLex = 0;               // token kind before the current one
    int32_t Curlex = 0;                // current token kind
    int32_t Pos = 1;                   // 1-based read position
    std::string FFormula;              // the formula in lower case
    double argsC[kCalcMaxArgs] = {};   // phase increments per variable (0 for plain ones)
    TcalcTextList FVariables, FValues; // names and value texts, in argument order
    std::string_view errorText() const { return errorText_; }
    int32_t errorPos() const { return errorPos_; }

  private:
    struct Step {
        uint32_t kind;
        int32_t index; // variable steps: argument index, -1 when not listed
        double value;  // number steps
    };

    void lex();
    void lexNumber(size_t start);
    void expression();
    void term();
    void factor();
    void push(uint32_t kind, int32_t index = 0, double value = 0.0);
    void fail(const char* text);
    double uniform();

    std::unique_ptr<Step[]> program_; // kCalcMaxFormula + 1 steps
    std::unique_ptr<double[]> stack_; // as many values
    size_t steps_ = 0;
    int32_t nesting_ = 0;
    // The current token's payload.
    double tokenValue_ = 0.0;
    int32_t tokenIndex_ = 0;
    const char* errorText_ = "";
    int32_t errorPos_ = 0;
    uint64_t rng_ = 0x9E3779B97F4A7C15ull;
};

} // namespace tonalyx
