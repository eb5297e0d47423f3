// Formula language of the SwissKnife and Converter nodes: C-like operators (with "=" and
// "<>" for comparison and "**" for power), the conditional operator, hexadecimal and
// decimal literals, the constants PI and E and the usual functions (SGN, NEG, ABS, SQRT,
// EXP, LN, LG, SIN, COS, TAN, ASIN, ACOS, ATAN, TRUNC, FLOOR, CEIL, ROUND).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace GenApi::detail {

struct FormulaNode;

// Truncates towards zero, saturating at the integer limits (NaN gives 0): a description may
// hold any number, and converting one outside 64 bits directly is undefined.
int64_t truncToInt(double d);

class Formula {
 public:
  // Identifier lookup while parsing: constants and named sub-expressions are folded in;
  // anything else must be a variable, which `variable` turns into a slot number (or -1
  // when unknown, which makes the parse fail).
  struct Symbols {
    std::map<std::string, double> constants;
    std::map<std::string, std::string> expressions;
    std::function<int(const std::string&)> variable;
  };

  Formula() = default;
  // Throws std::invalid_argument with a description on a syntax error.
  static Formula parse(const std::string& text, const Symbols& symbols);

  // Integer evaluation uses integer division and truncation; float evaluation treats bit
  // operations on the truncated values. Both throw std::domain_error on a division by zero.
  double evalFloat(const std::function<double(int)>& variable) const;
  int64_t evalInt(const std::function<int64_t(int)>& variable) const;
  bool empty() const { return !root_; }
  const std::string& text() const { return text_; }

 private:
  std::shared_ptr<const FormulaNode> root_;
  std::string text_;
};

}  // namespace GenApi::detail
