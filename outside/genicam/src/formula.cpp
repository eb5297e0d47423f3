/*
 * Parses a formula text into an immutable tree of FormulaNode values and evaluates that tree
 * either in doubles or in 64-bit integers. Formula::parse runs a recursive-descent Parser over the
 * text. Constants and named expressions from Symbols are folded into the tree while parsing, and
 * variables become slot numbers that the evaluation callbacks later turn into values. evalF and
 * evalI walk the same tree and share the operators that mean the same in both modes through
 * evalShared. Parsing bounds the nesting depth, the total node count and the expansion depth of
 * named expressions, so the recursion of evaluation is bounded as well.
 */
#include "formula.h"

#include <cctype>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <vector>

namespace GenApi::detail {

// 9.2233720368547758e18 is 2^63, the first double above the int64 range, so anything at or beyond
// it saturates to the maximum. The lower check catches -2^63, which is exactly the int64 minimum,
// and everything below it. Values in between convert by truncation toward zero: 2.9 gives 2 and
// -2.9 gives -2.
int64_t truncToInt(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// Number and Variable are leaves; Neg through LogNot take one argument, Add through Ge take two,
// and Cond takes three (condition, then, else). Func keeps its name in FormulaNode::func and takes
// one or two arguments.
enum class Op {
  Number, Variable, Neg, Plus, BitNot, LogNot,
  Add, Sub, Mul, Div, Mod, Pow, Shl, Shr, BitAnd, BitOr, BitXor, LogAnd, LogOr,
  Eq, Ne, Lt, Gt, Le, Ge, Cond, Func
};

// A number leaf keeps both forms: `number` for float evaluation and `integer` for integer
// evaluation, with isInteger telling whether `integer` is exact. slot is used only by Variable and
// func only by Func. Nodes are held as pointers to const, so a subtree does not change once the
// parser has built it.
struct FormulaNode {
  Op op = Op::Number;
  double number = 0;
  int64_t integer = 0;
  bool isInteger = false;
  int slot = -1;
  std::string func;
  std::vector<std::shared_ptr<const FormulaNode>> args;
};

using NodePtr = std::shared_ptr<const FormulaNode>;

namespace {

// Bounds the nesting counted by enter() in conditional and unary. Every parenthesis passes through
// conditional, so this also bounds parenthesis depth and with it the recursion of the parser.
constexpr int kMaxDepth = 200;

// Evaluation recurses over the tree, so its size is bounded too.
constexpr int kMaxNodes = 1024;

// One Parser reads one text; a named expression gets a sub-Parser of its own with the same node
// counter and an expansion_ one higher. s_ is a reference, so the text must outlive the parser,
// and pos_ is the read position into it.
class Parser {
 public:
  // `nodes` counts the nodes of the whole formula, named expressions included, so that
  // expressions referring to each other many times cannot blow the tree up.
  Parser(const std::string& text, const Formula::Symbols& symbols, int expansion, int& nodes)
      : s_(text), sym_(symbols), expansion_(expansion), nodes_(nodes) {}

  // The whole text must form one conditional expression: in "1)" the ')' is left over and fails
  // with the position where it starts.
  NodePtr parseAll() {
    NodePtr n = conditional();
    skip();
    if (pos_ != s_.size()) fail("unexpected text");
    return n;
  }

 private:
  // Every parse error goes through here and quotes the whole text and the current read position.
  [[noreturn]] void fail(const std::string& what) {
    throw std::invalid_argument("formula \"" + s_ + "\": " + what + " at position " + std::to_string(pos_));
  }
  void skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Skips blanks first, so any whitespace may separate tokens; the position advances only on a
  // match.
  bool accept(const char* tok) {
    skip();
    size_t n = std::char_traits<char>::length(tok);
    if (s_.compare(pos_, n, tok) == 0) {
      pos_ += n;
      return true;
    }
    return false;
  }
  // Accepts tok unless it is the start of a longer operator (for "<" versus "<=", "<<", "<>").
  bool acceptExact(const char* tok, const char* notFollowedBy) {
    skip();
    size_t n = std::char_traits<char>::length(tok);
    if (s_.compare(pos_, n, tok) != 0) return false;
    // At the end of the text nothing follows, so the token matches there.
    if (pos_ + n < s_.size() && std::char_traits<char>::find(notFollowedBy, std::char_traits<char>::length(notFollowedBy), s_[pos_ + n]))
      return false;
    pos_ += n;
    return true;
  }
  // Counts each operator node against kMaxNodes; leaves built directly in number and identifier
  // are not counted here.
  NodePtr make(Op op, std::vector<NodePtr> args) {
    if (++nodes_ > kMaxNodes) fail("formula too long");
    auto n = std::make_shared<FormulaNode>();
    n->op = op;
    n->args = std::move(args);
    return n;
  }
  // Paired with a Leave guard in the same scope, which undoes the increment on return and also
  // when fail throws.
  void enter() {
    if (++depth_ > kMaxDepth) fail("nesting too deep");
  }
  struct Leave {
    int& d;
    ~Leave() { --d; }
  };

  // Right-associative, because both branches are full conditionals: "a ? b : c ? d : e" groups as
  // a ? b : (c ? d : e).
  NodePtr conditional() {
    enter();
    Leave l{depth_};
    NodePtr c = logOr();
    if (accept("?")) {
      NodePtr a = conditional();
      if (!accept(":")) fail("':' expected");
      NodePtr b = conditional();
      return make(Op::Cond, {c, a, b});
    }
    return c;
  }
  // A left-associative level: operands from `next`, joined by any of `ops`, tried in order.
  // An operator with `notFollowedBy` does not match where one of those characters follows
  // it ("|" is not the start of "||").
  struct BinaryOp {
    const char* token;
    Op op;
    const char* notFollowedBy = nullptr;
  };
  // Builds the tree to the left: "8 - 3 - 2" gives Sub(Sub(8,3),2), which is 3. Operators are
  // tried in list order, so a longer token must come before its prefix unless notFollowedBy guards
  // the prefix.
  NodePtr leftAssociative(NodePtr (Parser::*next)(), std::initializer_list<BinaryOp> ops) {
    NodePtr l = (this->*next)();
    for (;;) {
      const BinaryOp* found = nullptr;
      for (const BinaryOp& o : ops)
        if (o.notFollowedBy ? acceptExact(o.token, o.notFollowedBy) : accept(o.token)) {
          found = &o;
          break;
        }
      if (!found) return l;
      l = make(found->op, {l, (this->*next)()});
    }
  }
  NodePtr logOr() { return leftAssociative(&Parser::logAnd, {{"||", Op::LogOr}}); }
  NodePtr logAnd() { return leftAssociative(&Parser::bitOr, {{"&&", Op::LogAnd}}); }
  // The '|' guard stops "a || b" from being read as bitwise ors at this level, so the "||" is left
  // for logOr; '&' in bitAnd is guarded the same way.
  NodePtr bitOr() { return leftAssociative(&Parser::bitXor, {{"|", Op::BitOr, "|"}}); }
  NodePtr bitXor() { return leftAssociative(&Parser::bitAnd, {{"^", Op::BitXor}}); }
  NodePtr bitAnd() { return leftAssociative(&Parser::equality, {{"&", Op::BitAnd, "&"}}); }
  // "<>" is tried first; relational refuses a '<' that is followed by '>', so "a <> b" reaches
  // this level whole.
  NodePtr equality() { return leftAssociative(&Parser::relational, {{"<>", Op::Ne}, {"=", Op::Eq}}); }
  // "<=" and ">=" come first. A lone '<' must not precede '<', '>' or '=', and a lone '>' must not
  // precede '>' or '=', so neither takes the first half of a longer operator.
  NodePtr relational() {
    return leftAssociative(&Parser::shift,
                           {{"<=", Op::Le}, {">=", Op::Ge}, {"<", Op::Lt, "<>="}, {">", Op::Gt, ">="}});
  }
  NodePtr shift() { return leftAssociative(&Parser::additive, {{"<<", Op::Shl}, {">>", Op::Shr}}); }
  NodePtr additive() { return leftAssociative(&Parser::multiplicative, {{"+", Op::Add}, {"-", Op::Sub}}); }
  // '*' is guarded against a second '*' so that "**" reaches power.
  NodePtr multiplicative() {
    return leftAssociative(&Parser::unary, {{"*", Op::Mul, "*"}, {"/", Op::Div}, {"%", Op::Mod}});
  }
  // Prefix operators bind more loosely than "**": "-2 ** 2" parses as Neg(Pow(2,2)) and gives -4.
  NodePtr unary() {
    enter();
    Leave l{depth_};
    if (accept("-")) return make(Op::Neg, {unary()});
    if (accept("+")) return make(Op::Plus, {unary()});
    if (accept("~")) return make(Op::BitNot, {unary()});
    if (accept("!")) return make(Op::LogNot, {unary()});
    return power();
  }
  // The exponent is parsed by unary, which calls power again. So "2 ** 3 ** 2" is 2 ** 9 = 512,
  // and a signed exponent such as "2 ** -1" is accepted.
  NodePtr power() {
    NodePtr base = primary();
    if (accept("**")) return make(Op::Pow, {base, unary()});  // right-associative
    return base;
  }
  NodePtr primary() {
    skip();
    if (pos_ >= s_.size()) fail("operand expected");
    char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      NodePtr n = conditional();
      if (!accept(")")) fail("')' expected");
      return n;
    }
    // A leading '.' also starts a number, so ".5" reads as 0.5.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') return number();
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') return identifier();
    fail(std::string("unexpected character '") + c + "'");
  }
  // Decimal literals go through std::stod, which also reads exponents. When the characters hold no
  // '.', 'e' or 'E', the integer form comes from them through std::stoll. So "7" is exactly 7 in
  // both modes, while "2.5e1" is 25.0 as a double and 25 by truncation.
  NodePtr number() {
    auto n = std::make_shared<FormulaNode>();
    n->op = Op::Number;
    // Up to 16 hex digits fit in 64 bits. The value is kept as unsigned bits, so
    // "0xFFFFFFFFFFFFFFFF" is -1 in integer evaluation but about 1.8e19 as a double.
    if (s_.compare(pos_, 2, "0x") == 0 || s_.compare(pos_, 2, "0X") == 0) {
      size_t start = pos_ + 2, e = start;
      while (e < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[e]))) ++e;
      if (e == start) fail("hexadecimal digits expected");
      if (e - start > 16) fail("hexadecimal number too long");
      uint64_t v = std::stoull(s_.substr(start, e - start), nullptr, 16);
      n->integer = static_cast<int64_t>(v);
      n->number = static_cast<double>(v);
      n->isInteger = true;
      pos_ = e;
      return n;
    }
    size_t used = 0;
    const std::string rest = s_.substr(pos_);
    double d = 0;
    // A lone "." and an exponent beyond the double range, such as "1e999", make stod throw; both
    // are reported as "number expected".
    try {
      d = std::stod(rest, &used);
    } catch (const std::exception&) {
      fail("number expected");
    }
    std::string lit = rest.substr(0, used);
    if (lit.find_first_of(".eE") == std::string::npos) {
      // An integer literal beyond int64, such as 99999999999999999999, makes stoll throw. The
      // integer form then saturates through truncToInt, and isInteger stays false.
      try {
        n->integer = std::stoll(lit);
        n->isInteger = true;
      } catch (const std::exception&) {
        n->integer = truncToInt(d);
      }
    } else {
      n->integer = truncToInt(d);
    }
    n->number = d;
    pos_ += used;
    return n;
  }
  // Identifiers may contain '.', so "a.b" is one name. Lookup order is: function call when '('
  // follows, then constants, named expressions, variables, and last the built-in PI and E. A
  // symbol with either of those names therefore hides the built-in one.
  NodePtr identifier() {
    size_t start = pos_;
    while (pos_ < s_.size() &&
           (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' || s_[pos_] == '.'))
      ++pos_;
    std::string id = s_.substr(start, pos_ - start);
    skip();
    if (pos_ < s_.size() && s_[pos_] == '(') {
      ++pos_;
      auto f = std::make_shared<FormulaNode>();
      f->op = Op::Func;
      f->func = id;
      if (!accept(")")) {
        do {
          f->args.push_back(conditional());
        } while (accept(","));
        if (!accept(")")) fail("')' expected");
      }
      // Minimum and maximum argument counts. Only ROUND takes an optional second argument, its
      // number of decimals. The check runs after the argument list is parsed, so an unknown name
      // is reported only after its arguments parse.
      static const std::map<std::string, std::pair<size_t, size_t>> arity = {
          {"SGN", {1, 1}},   {"NEG", {1, 1}},  {"ABS", {1, 1}},   {"SQRT", {1, 1}}, {"EXP", {1, 1}},
          {"LN", {1, 1}},    {"LG", {1, 1}},   {"SIN", {1, 1}},   {"COS", {1, 1}},  {"TAN", {1, 1}},
          {"ASIN", {1, 1}},  {"ACOS", {1, 1}}, {"ATAN", {1, 1}},  {"TRUNC", {1, 1}},
          {"FLOOR", {1, 1}}, {"CEIL", {1, 1}}, {"ROUND", {1, 2}}};
      auto it = arity.find(id);
      if (it == arity.end()) fail("unknown function " + id);
      if (f->args.size() < it->second.first || f->args.size() > it->second.second)
        fail("wrong number of arguments for " + id);
      return f;
    }
    // A constant becomes a plain Number leaf, and isInteger is true only for whole values: 4.0 but
    // not 4.5.
    auto c = sym_.constants.find(id);
    if (c != sym_.constants.end()) {
      auto n = std::make_shared<FormulaNode>();
      n->number = c->second;
      n->integer = truncToInt(c->second);
      n->isInteger = std::floor(c->second) == c->second;
      return n;
    }
    // A named expression is parsed from its own text and its tree is inlined here. expansion_
    // above 16 stops an expression that refers to itself from recursing forever. Each expansion
    // counts one node against the shared limit, even when it yields a single leaf.
    auto e = sym_.expressions.find(id);
    if (e != sym_.expressions.end()) {
      if (expansion_ > 16) fail("expressions nested too deep (cycle?) at " + id);
      if (++nodes_ > kMaxNodes) fail("formula too long");
      Parser sub(e->second, sym_, expansion_ + 1, nodes_);
      return sub.parseAll();
    }
    // Without a variable callback every remaining identifier is unknown; a negative slot also
    // means unknown.
    int slot = sym_.variable ? sym_.variable(id) : -1;
    if (slot >= 0) {
      auto n = std::make_shared<FormulaNode>();
      n->op = Op::Variable;
      n->slot = slot;
      return n;
    }
    // PI and E leaves keep isInteger false, so integer evaluation truncates them to 3 and 2.
    if (id == "PI" || id == "E") {
      auto n = std::make_shared<FormulaNode>();
      n->number = id == "PI" ? M_PI : M_E;
      n->integer = truncToInt(n->number);
      return n;
    }
    fail("unknown identifier " + id);
  }

  const std::string& s_;
  const Formula::Symbols& sym_;
  int expansion_;
  size_t pos_ = 0;
  int depth_ = 0;
  int& nodes_;
};

// The double version of every function. Domain errors such as SQRT(-1) or LN(0) give NaN or
// infinity from the C library and do not throw. ROUND with b rounds to b decimals: ROUND(1.25, 1)
// scales 1.25 to 12.5, std::round takes the half away from zero to 13, and the result is 1.3.
double applyFunc(const std::string& f, double a, double b, bool hasB) {
  if (f == "SGN") return a > 0 ? 1 : (a < 0 ? -1 : 0);
  if (f == "NEG") return -a;
  if (f == "ABS") return std::fabs(a);
  if (f == "SQRT") return std::sqrt(a);
  if (f == "EXP") return std::exp(a);
  if (f == "LN") return std::log(a);
  if (f == "LG") return std::log10(a);
  if (f == "SIN") return std::sin(a);
  if (f == "COS") return std::cos(a);
  if (f == "TAN") return std::tan(a);
  if (f == "ASIN") return std::asin(a);
  if (f == "ACOS") return std::acos(a);
  if (f == "ATAN") return std::atan(a);
  if (f == "TRUNC") return std::trunc(a);
  if (f == "FLOOR") return std::floor(a);
  if (f == "CEIL") return std::ceil(a);
  if (f == "ROUND") {
    double scale = hasB ? std::pow(10.0, std::trunc(b)) : 1.0;
    return std::round(a * scale) / scale;
  }
  throw std::invalid_argument("unknown function " + f);
}

// Unsigned arithmetic for the integer operators so that overflow wraps instead of being
// undefined.
int64_t wrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
// Also used for negation: wrapSub(0, INT64_MIN) wraps back to INT64_MIN.
int64_t wrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t wrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
// Shift counts outside 0..63 are undefined in C++, so here they give 0: 1 << 64 is 0.
int64_t shiftLeft(int64_t a, int64_t b) { return (b < 0 || b > 63) ? 0 : static_cast<int64_t>(static_cast<uint64_t>(a) << b); }
// An out-of-range count gives the fully shifted result, keeping the sign: -8 >> 100 is -1 and 8 >>
// 100 is 0.
int64_t shiftRight(int64_t a, int64_t b) { return (b < 0 || b > 63) ? (a < 0 ? -1 : 0) : (a >> b); }

// The operators that mean the same on doubles and on integers: unary plus, logic,
// comparisons and the conditional. False where `op` is none of them.
template <typename T, typename Arg>
bool evalShared(Op op, const Arg& A, T& out) {
  // A evaluates an argument only when it is called. LogAnd and LogOr therefore skip the right
  // operand once the left one decides, and Cond evaluates only the chosen branch, so a division by
  // zero in the branch not taken does not throw.
  switch (op) {
    case Op::Plus: out = A(0); return true;
    case Op::LogNot: out = A(0) == 0 ? 1 : 0; return true;
    case Op::LogAnd: out = (A(0) != 0 && A(1) != 0) ? 1 : 0; return true;
    case Op::LogOr: out = (A(0) != 0 || A(1) != 0) ? 1 : 0; return true;
    case Op::Eq: out = A(0) == A(1) ? 1 : 0; return true;
    case Op::Ne: out = A(0) != A(1) ? 1 : 0; return true;
    case Op::Lt: out = A(0) < A(1) ? 1 : 0; return true;
    case Op::Gt: out = A(0) > A(1) ? 1 : 0; return true;
    case Op::Le: out = A(0) <= A(1) ? 1 : 0; return true;
    case Op::Ge: out = A(0) >= A(1) ? 1 : 0; return true;
    case Op::Cond: out = A(0) != 0 ? A(1) : A(2); return true;
    default: return false;
  }
}

// Bit operators and shifts truncate their operands to int64 and convert the result back: 5.7 & 3
// is 5 & 3 = 1. Mod uses fmod, which keeps the sign of the dividend: -7 % 3 is -1.
double evalF(const FormulaNode& n, const std::function<double(int)>& var) {
  auto A = [&](size_t i) { return evalF(*n.args[i], var); };
  if (double r; evalShared(n.op, A, r)) return r;
  switch (n.op) {
    case Op::Number: return n.number;
    case Op::Variable: return var(n.slot);
    case Op::Neg: return -A(0);
    case Op::BitNot: return static_cast<double>(~truncToInt(A(0)));
    case Op::Add: return A(0) + A(1);
    case Op::Sub: return A(0) - A(1);
    case Op::Mul: return A(0) * A(1);
    case Op::Div: {
      double b = A(1);
      if (b == 0) throw std::domain_error("division by zero");
      return A(0) / b;
    }
    case Op::Mod: {
      double b = A(1);
      if (b == 0) throw std::domain_error("division by zero");
      return std::fmod(A(0), b);
    }
    case Op::Pow: return std::pow(A(0), A(1));
    case Op::Shl: return static_cast<double>(shiftLeft(truncToInt(A(0)), truncToInt(A(1))));
    case Op::Shr: return static_cast<double>(shiftRight(truncToInt(A(0)), truncToInt(A(1))));
    case Op::BitAnd: return static_cast<double>(truncToInt(A(0)) & truncToInt(A(1)));
    case Op::BitOr: return static_cast<double>(truncToInt(A(0)) | truncToInt(A(1)));
    case Op::BitXor: return static_cast<double>(truncToInt(A(0)) ^ truncToInt(A(1)));
    // The second argument is evaluated and passed only when there are two, which the arity table
    // allows only for ROUND.
    case Op::Func: return applyFunc(n.func, A(0), n.args.size() > 1 ? A(1) : 0, n.args.size() > 1);
    default: break;  // the shared operators, handled above
  }
  return 0;
}

// Addition, subtraction, multiplication and negation wrap around on overflow.
int64_t evalI(const FormulaNode& n, const std::function<int64_t(int)>& var) {
  auto A = [&](size_t i) { return evalI(*n.args[i], var); };
  if (int64_t r; evalShared(n.op, A, r)) return r;
  switch (n.op) {
    // A literal with a fraction, or PI, truncates here: 2.9 gives 2.
    case Op::Number: return n.isInteger ? n.integer : truncToInt(n.number);
    case Op::Variable: return var(n.slot);
    case Op::Neg: return wrapSub(0, A(0));
    case Op::BitNot: return ~A(0);
    case Op::Add: return wrapAdd(A(0), A(1));
    case Op::Sub: return wrapSub(A(0), A(1));
    case Op::Mul: return wrapMul(A(0), A(1));
    case Op::Div: {
      int64_t a = A(0), b = A(1);
      if (b == 0) throw std::domain_error("division by zero");
      // INT64_MIN / -1 overflows in C++, so division by -1 is negation with wraparound, and modulo
      // by -1 returns 0 directly.
      if (b == -1) return wrapSub(0, a);
      return a / b;
    }
    case Op::Mod: {
      int64_t a = A(0), b = A(1);
      if (b == 0) throw std::domain_error("division by zero");
      if (b == -1) return 0;
      return a % b;
    }
    case Op::Pow: {
      int64_t base = A(0), e = A(1);
      // A negative exponent falls back to the double pow and truncates the result: 2 ** -1 is 0.5,
      // which gives 0.
      if (e < 0) return truncToInt(std::pow(static_cast<double>(base), static_cast<double>(e)));
      int64_t r = 1;
      // At most 64 multiplications, each one wrapping: 2 ** 64 wraps to 0.
      for (int64_t i = 0; i < e && i < 64; ++i) r = wrapMul(r, base);
      return r;
    }
    case Op::Shl: return shiftLeft(A(0), A(1));
    case Op::Shr: return shiftRight(A(0), A(1));
    case Op::BitAnd: return A(0) & A(1);
    case Op::BitOr: return A(0) | A(1);
    case Op::BitXor: return A(0) ^ A(1);
    case Op::Func: {
      if (n.func == "SGN") { int64_t a = A(0); return a > 0 ? 1 : (a < 0 ? -1 : 0); }
      if (n.func == "NEG") return wrapSub(0, A(0));
      if (n.func == "ABS") { int64_t a = A(0); return a < 0 ? wrapSub(0, a) : a; }
      // The rounding functions return an integer unchanged, so ROUND ignores its second argument
      // here.
      if (n.func == "TRUNC" || n.func == "FLOOR" || n.func == "CEIL" || n.func == "ROUND") return A(0);
      // The remaining functions use their double versions and truncate the result: SQRT(10) gives
      // 3.
      return truncToInt(applyFunc(n.func, static_cast<double>(A(0)), n.args.size() > 1 ? static_cast<double>(A(1)) : 0,
                             n.args.size() > 1));
    }
    default: break;  // the shared operators, handled above
  }
  return 0;
}

}  // namespace

// The parser reads f.text_, the formula's own copy of the text. A syntax error throws before root_
// is set.
Formula Formula::parse(const std::string& text, const Symbols& symbols) {
  Formula f;
  f.text_ = text;
  int nodes = 0;
  Parser p(f.text_, symbols, 0, nodes);
  f.root_ = p.parseAll();
  return f;
}

// A default-constructed Formula has no tree, so this throws before any evaluation.
double Formula::evalFloat(const std::function<double(int)>& variable) const {
  if (!root_) throw std::invalid_argument("empty formula");
  return evalF(*root_, variable);
}

int64_t Formula::evalInt(const std::function<int64_t(int)>& variable) const {
  if (!root_) throw std::invalid_argument("empty formula");
  return evalI(*root_, variable);
}

}  // namespace GenApi::detail
