//===- BrivelEnums.cpp - Keyword conversions of the enumerations ----------===//
//
// One constant case table per enumeration, expanded from its rows (the
// scalar function list or a case list of BrivelEnums.h); every conversion is
// a scan of that table. The tables are a few dozen cases long, so a scan
// costs less than any index would save.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelEnums.h"

#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;
using namespace tavrel::brivel;

namespace {
// One row of a case table. Values are widened to uint32_t so that the same three scans serve every
// enumeration. Keywords point at string literals, so a StringRef returned from a table stays valid
// for the whole process.
struct EnumCase {
  uint32_t value;
  quarn::StringRef keyword;
};

// An unlisted value gives an empty StringRef, which is how the stringify functions report it.
template <size_t N> quarn::StringRef keywordOf(const EnumCase (&cases)[N], uint32_t value) {
  for (const EnumCase& c : cases)
    if (c.value == value)
      return c.keyword;
  return quarn::StringRef();
}

// The match is exact, including letter case.
template <size_t N>
std::optional<uint32_t> valueOfKeyword(const EnumCase (&cases)[N], quarn::StringRef keyword) {
  // StringRef equality compares the lengths first, then the bytes.
  for (const EnumCase& c : cases)
    if (c.keyword == keyword)
      return c.value;
  return std::nullopt;
}

template <size_t N> bool isCase(const EnumCase (&cases)[N], uint32_t value) {
  for (const EnumCase& c : cases)
    if (c.value == value)
      return true;
  return false;
}
} // namespace

// The case tables, named k<Name>CaseTable: the scalar functions and
// ElementwiseKind from the rows of BrivelScalarFunctions.def, the others
// from their case lists.
namespace {
// The enumerator and its text come from the same token, so they cannot drift apart. A row keyword
// foo for UnaryFn becomes {uint32_t(UnaryFn::foo), "foo"}.
#define BRIVEL_FUNCTION_CASE(Name, Keyword) EnumCase{uint32_t(Name::Keyword), #Keyword},
// The variadic part swallows the remaining columns of a row, which the tables don't need.
#define BRIVEL_UNARY_FN_CASE(Keyword, ...) BRIVEL_FUNCTION_CASE(UnaryFn, Keyword)
#define BRIVEL_BINARY_FN_CASE(Keyword, ...) BRIVEL_FUNCTION_CASE(BinaryFn, Keyword)
#define BRIVEL_TERNARY_FN_CASE(Keyword, ...) BRIVEL_FUNCTION_CASE(TernaryFn, Keyword)
#define BRIVEL_KIND_CASE(Keyword, ...) BRIVEL_FUNCTION_CASE(ElementwiseKind, Keyword)

// The row macros are defined again with another meaning further down without an #undef here, so
// the .def file must clear them itself. It must also let the row kinds that are not defined expand
// to nothing.
constexpr EnumCase kUnaryFnCaseTable[] = {
#define BRIVEL_UNARY_FN BRIVEL_UNARY_FN_CASE
#include "tavrel/brivel/BrivelScalarFunctions.def"
};
constexpr EnumCase kBinaryFnCaseTable[] = {
#define BRIVEL_BINARY_FN BRIVEL_BINARY_FN_CASE
#include "tavrel/brivel/BrivelScalarFunctions.def"
};
constexpr EnumCase kTernaryFnCaseTable[] = {
#define BRIVEL_TERNARY_FN BRIVEL_TERNARY_FN_CASE
#include "tavrel/brivel/BrivelScalarFunctions.def"
};
// Gathers the rows of all three arities into one table. The numbers come from the ElementwiseKind
// enumerators, so they need not equal those of the same keyword in UnaryFn, BinaryFn or TernaryFn.
constexpr EnumCase kElementwiseKindCaseTable[] = {
#define BRIVEL_UNARY_FN BRIVEL_KIND_CASE
#define BRIVEL_BINARY_FN BRIVEL_KIND_CASE
#define BRIVEL_TERNARY_FN BRIVEL_KIND_CASE
#include "tavrel/brivel/BrivelScalarFunctions.def"
};

#undef BRIVEL_KIND_CASE
#undef BRIVEL_TERNARY_FN_CASE
#undef BRIVEL_BINARY_FN_CASE
#undef BRIVEL_UNARY_FN_CASE
#undef BRIVEL_FUNCTION_CASE

#define BRIVEL_LISTED_CASE(Case, Value) EnumCase{uint32_t(Value), #Case},
// Cases is itself a macro, which applies the row macro it is given to each of its cases. The
// pasted name must keep the k<Name>CaseTable form, since the conversions below find their table by
// it: WinogradConv2DFmr gives kWinogradConv2DFmrCaseTable.
#define BRIVEL_LISTED_CASE_TABLE(Name, Cases)                                                      \
  constexpr EnumCase k##Name##CaseTable[] = {Cases(BRIVEL_LISTED_CASE)};
BRIVEL_LISTED_ENUMS(BRIVEL_LISTED_CASE_TABLE)
#undef BRIVEL_LISTED_CASE_TABLE
#undef BRIVEL_LISTED_CASE
} // namespace

// Both symbolize overloads cast to the enumeration only after a table lookup succeeded, so they
// return listed cases or nullopt. stringify takes any value and gives an empty string for an
// unlisted one.
#define BRIVEL_DEFINE_CONVERSIONS(Name)                                                            \
  quarn::StringRef tavrel::brivel::stringify##Name(Name value) {                                   \
    return keywordOf(k##Name##CaseTable, uint32_t(value));                                         \
  }                                                                                                \
  std::optional<Name> tavrel::brivel::symbolize##Name(quarn::StringRef keyword) {                  \
    if (std::optional<uint32_t> value = valueOfKeyword(k##Name##CaseTable, keyword))               \
      return Name(*value);                                                                         \
    return std::nullopt;                                                                           \
  }                                                                                                \
  std::optional<Name> tavrel::brivel::symbolize##Name(unsigned value) {                            \
    if (isCase(k##Name##CaseTable, value))                                                         \
      return Name(value);                                                                          \
    return std::nullopt;                                                                           \
  }

// Each enumeration named here needs its case table above, or the expansion does not compile.
BRIVEL_ENUMS(BRIVEL_DEFINE_CONVERSIONS)

#undef BRIVEL_DEFINE_CONVERSIONS

//===----------------------------------------------------------------------===//
// WinogradConv2DFmrAttr
//===----------------------------------------------------------------------===//

WinogradConv2DFmrAttr WinogradConv2DFmrAttr::get(TavrelContext* context, WinogradConv2DFmr value) {
  // The type must stay a signless 32-bit integer, because classof accepts no other. The value is
  // not checked here: an unlisted one still makes an attribute, but classof answers false for it.
  Type i32 = IntegerType::get(context, 32);
  // The value is zero-extended: an out-of-range case stays unsigned.
  return WinogradConv2DFmrAttr(IntegerAttr::get(i32, int64_t(uint32_t(value))));
}

// Accepts a null attribute and answers false for it.
bool WinogradConv2DFmrAttr::classof(Attribute attr) {
  auto intAttr = dyn_cast_or_null<IntegerAttr>(attr);
  if (!intAttr)
    return false;
  auto intType = dyn_cast<IntegerType>(intAttr.getType());
  if (!intType || intType.getWidth() != 32 || !intType.isSignless())
    return false;
  // The width is known to be 32 by now, so narrowing the zero-extended value loses no bits. All
  // ones reads as 4294967295, not as -1, the same way get stored it.
  return isCase(kWinogradConv2DFmrCaseTable, uint32_t(intAttr.getValue().getZExtValue()));
}

// The qualified call reaches the integer stored in the base class; a plain getValue() would call
// this method again without end.
WinogradConv2DFmr WinogradConv2DFmrAttr::getValue() const {
  return WinogradConv2DFmr(uint32_t(IntegerAttr::getValue().getZExtValue()));
}
