//===- foundation_enums_test.cpp - Keyword conversions of the enumerations ===//
//
// Each enumeration's keywords in value order, checked in both directions and
// from integers, then the near misses that must match nothing, and the
// WinogradConv2DFmrAttr view of i32 integer attributes.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelEnums.h"

#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

/// One enumeration seen through unsigned values, so that one table row can
/// describe any of the eight.
struct EnumUnderTest {
  // Goes into SCOPED_TRACE, so a failure in a loop shared by the eight rows tells which
  // enumeration it came from.
  const char* name;
  // Value and keyword pairs in ascending value order. The out-of-range test takes back().first as
  // the largest case, so a row must not be empty, and an unsorted row would cut its probes short.
  std::vector<std::pair<unsigned, std::string>> cases;
  // Gives an owned string; a value with no case is expected to give the empty string.
  std::function<std::string(unsigned)> stringify;
  // Answers nullopt for text that is not a keyword, which stays distinct from a match on value 0.
  std::function<std::optional<unsigned>(quarn::StringRef)> symbolizeKeyword;
  std::function<std::optional<unsigned>(unsigned)> symbolizeValue;
};

// Erases E by wrapping the typed functions in lambdas over unsigned. The rows pass one overloaded
// symbolize name twice, and the two parameter types pick its StringRef and its unsigned overload.
template <typename E>
EnumUnderTest makeEnum(const char* name, std::vector<std::pair<unsigned, std::string>> cases,
                       quarn::StringRef (*stringify)(E),
                       std::optional<E> (*symbolizeKeyword)(quarn::StringRef),
                       std::optional<E> (*symbolizeValue)(unsigned)) {
  // Keeps "no match" apart from value 0. "exp" has value 0, so folding nullopt into a number would
  // make a miss look like a hit.
  auto toUnsigned = [](std::optional<E> e) -> std::optional<unsigned> {
    if (!e)
      return std::nullopt;
    return unsigned(*e);
  };
  // The lambdas capture by value because they outlive this call inside the returned row. E(v) is
  // also formed for values that have no case, which is what the out-of-range test needs.
  return EnumUnderTest{name, std::move(cases), [=](unsigned v) { return stringify(E(v)).str(); },
                       [=](quarn::StringRef k) { return toUnsigned(symbolizeKeyword(k)); },
                       [=](unsigned v) { return toUnsigned(symbolizeValue(v)); }};
}

// Pairs keywords with consecutive values counted up from first: numbered(0, {"add", "sub"}) gives
// {0, "add"} and {1, "sub"}.
std::vector<std::pair<unsigned, std::string>> numbered(unsigned first,
                                                       std::vector<std::string> keywords) {
  std::vector<std::pair<unsigned, std::string>> cases;
  // The parameter is this function's own copy, so moving the strings out leaves the shared keyword
  // lists intact.
  for (std::string& keyword : keywords)
    cases.emplace_back(first++, std::move(keyword));
  return cases;
}

// The position is the expected value, from exp at 0 to log2 at 24, so the order matters. A keyword
// inserted here also shifts the binary keywords and select in the elementwise list.
const std::vector<std::string> kUnaryKeywords = {
    "exp",   "log",    "abs",  "ceil",  "floor", "negf",  "reciprocal", "round", "sqrt",
    "rsqrt", "square", "tanh", "erf",   "sin",   "cos",   "tan",        "acos",  "acosh",
    "asin",  "asinh",  "atan", "atanh", "log10", "log1p", "log2"};
// Positions 0 to 9 are the expected BinaryFn values; in the elementwise list the same ten stand at
// 25 to 34.
const std::vector<std::string> kBinaryKeywords = {
    "add",        "sub",        "mul",          "div",          "div_unsigned",
    "max_signed", "min_signed", "max_unsigned", "min_unsigned", "powf"};

// Joins the lists in the order that ElementwiseKind numbers them: unary at 0 to 24, binary at 25
// to 34, select at 35.
std::vector<std::string> elementwiseKeywords() {
  std::vector<std::string> all = kUnaryKeywords;
  all.insert(all.end(), kBinaryKeywords.begin(), kBinaryKeywords.end());
  all.push_back("select");
  return all;
}

// The expected numbers are written out here instead of being read from the enumerations, so a
// renumbered case fails. ElementwiseArityGroup starts at 1 and ElementwiseCaseLimits has just 25,
// 35 and 36, which leaves gaps for the out-of-range test to probe.
std::vector<EnumUnderTest> allEnums() {
  return {
      makeEnum<UnaryFn>("UnaryFn", numbered(0, kUnaryKeywords), stringifyUnaryFn, symbolizeUnaryFn,
                        symbolizeUnaryFn),
      makeEnum<BinaryFn>("BinaryFn", numbered(0, kBinaryKeywords), stringifyBinaryFn,
                         symbolizeBinaryFn, symbolizeBinaryFn),
      makeEnum<TernaryFn>("TernaryFn", {{0, "select"}}, stringifyTernaryFn, symbolizeTernaryFn,
                          symbolizeTernaryFn),
      makeEnum<TypeFn>("TypeFn", {{0, "cast_signed"}, {1, "cast_unsigned"}}, stringifyTypeFn,
                       symbolizeTypeFn, symbolizeTypeFn),
      makeEnum<ElementwiseKind>("ElementwiseKind", numbered(0, elementwiseKeywords()),
                                stringifyElementwiseKind, symbolizeElementwiseKind,
                                symbolizeElementwiseKind),
      makeEnum<ElementwiseArityGroup>(
          "ElementwiseArityGroup", {{1, "Unary"}, {2, "Binary"}, {3, "Ternary"}},
          stringifyElementwiseArityGroup, symbolizeElementwiseArityGroup,
          symbolizeElementwiseArityGroup),
      makeEnum<ElementwiseCaseLimits>(
          "ElementwiseCaseLimits", {{25, "LastUnary"}, {35, "LastBinary"}, {36, "LastTernary"}},
          stringifyElementwiseCaseLimits, symbolizeElementwiseCaseLimits,
          symbolizeElementwiseCaseLimits),
      makeEnum<WinogradConv2DFmr>("WinogradConv2DFmr", {{0, "F_2_3"}, {1, "F_4_3"}, {2, "F_2_5"}},
                                  stringifyWinogradConv2DFmr, symbolizeWinogradConv2DFmr,
                                  symbolizeWinogradConv2DFmr),
  };
}

// Searches the row instead of comparing with a range, because the values of a row need not be
// contiguous.
bool isCaseValue(const EnumUnderTest& e, unsigned value) {
  for (const auto& c : e.cases)
    if (c.first == value)
      return true;
  return false;
}

bool isKeyword(const EnumUnderTest& e, const std::string& text) {
  for (const auto& c : e.cases)
    if (c.second == text)
      return true;
  return false;
}

TEST(FoundationEnums, EveryCaseConvertsBothWaysAndFromItsValue) {
  for (const EnumUnderTest& e : allEnums()) {
    SCOPED_TRACE(e.name);
    for (const auto& [value, keyword] : e.cases) {
      SCOPED_TRACE(keyword);
      EXPECT_EQ(e.stringify(value), keyword);
      // Comparing optionals makes a missing match an ordinary failure; dereferencing an empty
      // result would be undefined.
      EXPECT_EQ(e.symbolizeKeyword(keyword), std::optional<unsigned>(value));
      EXPECT_EQ(e.symbolizeValue(value), std::optional<unsigned>(value));
    }
  }
}

TEST(FoundationEnums, ValuesOutsideTheCasesHaveNoKeywordAndNoCase) {
  // Every value up to a little past the largest case, plus the far end.
  for (const EnumUnderTest& e : allEnums()) {
    SCOPED_TRACE(e.name);
    // The top bit alone and all bits set would expose a lookup that narrows the value or treats it
    // as signed.
    std::vector<unsigned> probes = {0xFFFFFFFFu, 0x80000000u};
    // Goes two past the largest case, so even TernaryFn, whose one case is 0, gets the misses 1
    // and 2. ElementwiseCaseLimits is probed from 0 to 38, gaps included.
    for (unsigned v = 0; v <= e.cases.back().first + 2; ++v)
      probes.push_back(v);
    for (unsigned v : probes) {
      if (isCaseValue(e, v))
        continue;
      SCOPED_TRACE(v);
      EXPECT_EQ(e.stringify(v), "");
      EXPECT_EQ(e.symbolizeValue(v), std::nullopt);
    }
  }
}

TEST(FoundationEnums, OnlyExactKeywordsMatch) {
  for (const EnumUnderTest& e : allEnums()) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.symbolizeKeyword(""), std::nullopt);
    for (const auto& [value, keyword] : e.cases) {
      SCOPED_TRACE(keyword);
      std::string flippedCase = keyword;
      // Flips the first letter in whichever direction changes it: "exp" becomes "Exp" and "Unary"
      // becomes "unary".
      flippedCase[0] = char(std::isupper(flippedCase[0]) ? std::tolower(flippedCase[0])
                                                         : std::toupper(flippedCase[0]));
      // The variants cover a changed letter case, text added at either end, a dropped last
      // character and a trailing NUL.
      for (const std::string& miss :
           {flippedCase, keyword + " ", " " + keyword, keyword + "x",
            keyword.substr(0, keyword.size() - 1), keyword + std::string(1, '\0')}) {
        // Some prefixes are keywords of their own ("tan" of "tanh").
        if (isKeyword(e, miss))
          continue;
        // The explicit length keeps the trailing NUL in the view. Built from a C string, that
        // variant would end at the NUL and equal the keyword itself.
        EXPECT_EQ(e.symbolizeKeyword(quarn::StringRef(miss.data(), miss.size())), std::nullopt)
            << "'" << miss << "'";
      }
    }
  }
}

TEST(FoundationEnums, KeywordsOfOneEnumerationAreNotCasesOfAnother) {
  EXPECT_EQ(symbolizeUnaryFn("add"), std::nullopt);
  EXPECT_EQ(symbolizeUnaryFn("select"), std::nullopt);
  EXPECT_EQ(symbolizeBinaryFn("exp"), std::nullopt);
  EXPECT_EQ(symbolizeBinaryFn("select"), std::nullopt);
  EXPECT_EQ(symbolizeTernaryFn("add"), std::nullopt);
  EXPECT_EQ(symbolizeTypeFn("cast"), std::nullopt);
}

TEST(FoundationEnums, ElementwiseKindsFollowTheFunctionNumbering) {
  // A unary kind has the UnaryFn value; a binary kind the BinaryFn value
  // plus LastUnary; select is last.
  for (unsigned v = 0; v < 25; ++v)
    EXPECT_EQ(stringifyElementwiseKind(ElementwiseKind(v)), stringifyUnaryFn(UnaryFn(v)));
  // Shifts by LastUnary: add is 0 as a BinaryFn and 0 + 25 = 25 as an ElementwiseKind, while powf
  // goes from 9 to 34.
  for (unsigned v = 0; v < 10; ++v)
    EXPECT_EQ(
        stringifyElementwiseKind(ElementwiseKind(v + unsigned(ElementwiseCaseLimits::LastUnary))),
        stringifyBinaryFn(BinaryFn(v)));
  // The limits are exclusive ends despite their names: LastBinary is 35, one past powf at 34, and
  // so equals the first ternary kind.
  EXPECT_EQ(unsigned(ElementwiseKind::select), unsigned(ElementwiseCaseLimits::LastBinary));
  EXPECT_EQ(symbolizeElementwiseKind("select"), ElementwiseKind(35));
  EXPECT_EQ(symbolizeElementwiseKind("add"), ElementwiseKind(25));
  EXPECT_EQ(symbolizeElementwiseKind("exp"), ElementwiseKind(0));
}

TEST(FoundationEnums, WinogradKeywordsAreFiveCharactersLong) {
  for (unsigned v = 0; v < 3; ++v)
    EXPECT_EQ(stringifyWinogradConv2DFmr(WinogradConv2DFmr(v)).size(), 5u);
}

//===----------------------------------------------------------------------===//
// WinogradConv2DFmrAttr
//===----------------------------------------------------------------------===//

TEST(FoundationWinogradAttr, ClassofAcceptsOnlySignlessI32Cases) {
  TavrelContext context;
  struct Case {
    unsigned width;
    IntegerType::SignednessSemantics signedness;
    int64_t value;
    bool accepted;
  };
  // Values 3 and -1 lie just outside the cases 0 to 2. The remaining rejected rows hold the valid
  // value 1, so width or signedness alone must cause the rejection.
  const Case cases[] = {
      {32, IntegerType::Signless, 0, true},   {32, IntegerType::Signless, 1, true},
      {32, IntegerType::Signless, 2, true},   {32, IntegerType::Signless, 3, false},
      {32, IntegerType::Signless, -1, false}, {64, IntegerType::Signless, 1, false},
      {32, IntegerType::Signed, 1, false},    {32, IntegerType::Unsigned, 1, false},
      {16, IntegerType::Signless, 1, false},
  };
  for (const Case& c : cases) {
    Attribute attr = IntegerAttr::get(IntegerType::get(&context, c.width, c.signedness), c.value);
    SCOPED_TRACE(testing::Message() << "i" << c.width << "/" << c.signedness << " " << c.value);
    EXPECT_EQ(WinogradConv2DFmrAttr::classof(attr), c.accepted);
    EXPECT_EQ(isa<WinogradConv2DFmrAttr>(attr), c.accepted);
  }
  // A null attribute must answer false without being dereferenced.
  EXPECT_FALSE(WinogradConv2DFmrAttr::classof(Attribute()));
  // The keyword text does not make a string attribute a case; the attribute has to be an integer.
  EXPECT_FALSE(WinogradConv2DFmrAttr::classof(StringAttr::get(&context, "F_2_3")));
  EXPECT_FALSE(WinogradConv2DFmrAttr::classof(IntegerAttr::get(IndexType::get(&context), 1)));
}

TEST(FoundationWinogradAttr, GetIsAUniquedI32AttributeThatReadsBack) {
  TavrelContext context;
  Type i32 = IntegerType::get(&context, 32);
  for (WinogradConv2DFmr fmr :
       {WinogradConv2DFmr::F_2_3, WinogradConv2DFmr::F_4_3, WinogradConv2DFmr::F_2_5}) {
    WinogradConv2DFmrAttr attr = WinogradConv2DFmrAttr::get(&context, fmr);
    EXPECT_EQ(attr.getValue(), fmr);
    EXPECT_EQ(attr.getType(), i32);
    // A second get with the same context and value must compare equal to the first.
    EXPECT_EQ(attr, WinogradConv2DFmrAttr::get(&context, fmr));
    // The view adds no storage kind of its own: it equals the plain i32 integer attribute with the
    // same number.
    EXPECT_EQ(Attribute(attr), Attribute(IntegerAttr::get(i32, int64_t(fmr))));
  }
  // Any stored value reads back unchecked.
  WinogradConv2DFmrAttr odd(IntegerAttr::get(i32, 7));
  // 7 is no case, and building the view directly from an IntegerAttr does not go through classof,
  // so the number comes back as stored.
  EXPECT_EQ(unsigned(odd.getValue()), 7u);
}

} // namespace
