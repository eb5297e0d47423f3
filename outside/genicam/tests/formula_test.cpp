/*
 * Tests the formula parser and evaluator through one symbol table: constant C is 3, expression
 * TWICE stands for X * 2, LOOP refers to itself, and variables X and Y get slots 0 and 1. evalInt
 * and evalFloat parse a text and supply slot 0 as x (default 10) and any other slot as y (default
 * 3). The cases cover precedence and grouping of operators, integer against float division,
 * division by zero as std::domain_error, bad or oversized text as std::invalid_argument, and what
 * happens to numbers outside 64 bits.
 */
#include "formula.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using GenApi::detail::Formula;

namespace {

Formula parse(const std::string& text) {
  Formula::Symbols sym;
  sym.constants = {{"C", 3}};
  sym.expressions = {{"TWICE", "X * 2"}, {"LOOP", "LOOP + 1"}};
  // Maps an identifier to its slot, -1 for any other name, which is how "UNKNOWN + 1" becomes a
  // syntax error.
  sym.variable = [](const std::string& id) -> int {
    if (id == "X") return 0;
    if (id == "Y") return 1;
    return -1;
  };
  return Formula::parse(text, sym);
}

int64_t evalInt(const std::string& text, int64_t x = 10, int64_t y = 3) {
  return parse(text).evalInt([&](int i) { return i == 0 ? x : y; });
}

double evalFloat(const std::string& text, double x = 10, double y = 3) {
  return parse(text).evalFloat([&](int i) { return i == 0 ? x : y; });
}

struct IntCase {
  const char* formula;
  int64_t expected;
};

class FormulaIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(FormulaIntTest, EvaluatesWithIntegerSemantics) {
  EXPECT_EQ(evalInt(GetParam().formula), GetParam().expected) << GetParam().formula;
}

// Worked cases: "2 ** 3 ** 2" is 512, so power groups right (2 ** 9); "X / Y" is 3 with X 10, Y 3,
// truncating; "1 + 2 = 3" is 1, so = binds looser than +; "TWICE + C" is 10 * 2 + 3; the nested
// "?:" picks 2, grouping to the right.
INSTANTIATE_TEST_SUITE_P(
    Operators, FormulaIntTest,
    ::testing::Values(IntCase{"1 + 2 * 3", 7}, IntCase{"(1 + 2) * 3", 9}, IntCase{"X / Y", 3},
                      IntCase{"X % Y", 1}, IntCase{"2 ** 3 ** 2", 512}, IntCase{"-X + 4", -6},
                      IntCase{"0x10 | 0x01", 17}, IntCase{"0xFF & ~0x0F", 0xF0}, IntCase{"6 ^ 3", 5},
                      IntCase{"1 << 4", 16}, IntCase{"256 >> 4", 16}, IntCase{"X = 10", 1},
                      IntCase{"X <> 10", 0}, IntCase{"X < Y", 0}, IntCase{"X >= 10", 1},
                      IntCase{"X <= 9", 0}, IntCase{"X > 9 && Y < 4", 1}, IntCase{"X > 99 || Y = 3", 1},
                      IntCase{"X > 5 ? 100 : 200", 100}, IntCase{"X > 50 ? 1 : Y > 2 ? 2 : 3", 2},
                      IntCase{"TWICE + C", 23}, IntCase{"SGN(0 - X)", -1}, IntCase{"NEG(X)", -10},
                      IntCase{"ABS(3 - X)", 7}, IntCase{"(X + 3) / 4 * 4", 12},
                      IntCase{"1 + 2 = 3", 1}, IntCase{"3 & 1 = 1", 1}));

TEST(FormulaTest, FloatEvaluationKeepsFractions) {
  EXPECT_DOUBLE_EQ(evalFloat("X / 4"), 2.5);
  EXPECT_DOUBLE_EQ(evalFloat("X * 1.5e1"), 150.0);
  EXPECT_NEAR(evalFloat("SIN(PI / 2)"), 1.0, 1e-12);
  // 10 / 3 is 3.333…, rounded to two decimals 3.33; below, "X & 6" is 10 & 6 = 2 even in float
  // evaluation.
  EXPECT_DOUBLE_EQ(evalFloat("ROUND(X / 3, 2)"), 3.33);
  EXPECT_DOUBLE_EQ(evalFloat("TRUNC(-2.7)"), -2.0);
  EXPECT_DOUBLE_EQ(evalFloat("FLOOR(2.7) + CEIL(2.2)"), 5.0);
  EXPECT_DOUBLE_EQ(evalFloat("SQRT(16) + LG(100) + LN(E)"), 7.0);
  EXPECT_DOUBLE_EQ(evalFloat("X & 6"), 2.0);
}

TEST(FormulaTest, DivisionByZeroIsAnError) {
  // With the default Y of 3, Y - 3 is zero.
  EXPECT_THROW(evalInt("X / (Y - 3)"), std::domain_error);
  EXPECT_THROW(evalInt("X % 0"), std::domain_error);
  EXPECT_THROW(evalFloat("X / 0"), std::domain_error);
}

TEST(FormulaTest, SyntaxErrorsAreRejected) {
  // "LOOP" expands into itself, "1 ? 2" lacks its ':' branch, "FOO(1)" calls no known function,
  // "0x" has no digits.
  for (const char* bad : {"1 +", "(1 + 2", "1 2", "FOO(1)", "UNKNOWN + 1", "SIN()", "1 ? 2", "LOOP", "0x", "#"}) {
    EXPECT_THROW(parse(bad), std::invalid_argument) << bad;
  }
}

TEST(FormulaTest, OversizedFormulasAreRejected) {
  // A long chain would make the evaluation recurse too deep; expressions that use each
  // other repeatedly would multiply the tree.
  std::string chain = "1";
  // 20001 ones joined by '+', one parse level per operator if nested.
  for (int i = 0; i < 20000; ++i) chain += "+1";
  EXPECT_THROW(parse(chain), std::invalid_argument);
  Formula::Symbols sym;
  sym.expressions["E0"] = "1";
  // Each E_i is four copies of E_(i-1), so expanded E11 holds 4^11 = 4194304 copies of E0 although
  // every text is short.
  for (int i = 1; i < 12; ++i) {
    std::string e = "E";
    e.append(std::to_string(i - 1));
    std::string sum = e;
    for (int k = 0; k < 3; ++k) sum.append("+").append(e);
    std::string name = "E";
    name.append(std::to_string(i));
    sym.expressions[name] = sum;
  }
  EXPECT_THROW(Formula::parse("E11", sym), std::invalid_argument);
}

TEST(FormulaTest, IntegerOverflowWrapsInsteadOfTrapping) {
  // INT64_MAX + 1 wraps to INT64_MIN, and a shift by 64 gives 0.
  EXPECT_EQ(evalInt("0x7FFFFFFFFFFFFFFF + 1"), INT64_MIN);
  EXPECT_EQ(evalInt("1 << 64"), 0);
}

TEST(FormulaTest, NumbersBeyondTheIntegerRangeSaturate) {
  // Literals and constants outside 64 bits are folded to the nearest integer limit: the
  // conversion of such a double is otherwise undefined.
  Formula::Symbols sym;
  sym.constants = {{"HUGE", 1e30}, {"TINY", -1e30}, {"NOTNUM", std::nan("")}};
  struct {
    const char* formula;
    int64_t expected;
  } cases[] = {{"99999999999999999999", INT64_MAX},  {"0 - 99999999999999999999", -INT64_MAX},
               {"1e30", INT64_MAX},                 {"-1e30", -INT64_MAX},
               {"123456789012345678901.5", INT64_MAX}, {"HUGE", INT64_MAX},
               {"TINY", INT64_MIN},                 {"NOTNUM", 0},
               {"HUGE > 0", 1}};
  for (auto& c : cases)
    EXPECT_EQ(Formula::parse(c.formula, sym).evalInt([](int) { return int64_t{0}; }), c.expected) << c.formula;
  // Float evaluation keeps the constant's full value.
  EXPECT_DOUBLE_EQ(Formula::parse("HUGE", sym).evalFloat([](int) { return 0.0; }), 1e30);
}

}  // namespace
