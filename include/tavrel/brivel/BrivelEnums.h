//===- BrivelEnums.h - Enumerations of the Brivel dialect -------*- C++ -*-===//
//
// The dialect names its scalar payload functions (UnaryFn, BinaryFn,
// TernaryFn), the payload type conversions (TypeFn), the kinds of
// brivel.elementwise (ElementwiseKind, with its arity groups and their limits)
// and the Winograd tile variants (WinogradConv2DFmr) by enumerations. Each
// case has a value and a keyword, its text form; keywords are the enumerator
// spellings, matched exactly and case-sensitively.
//
// Each enumeration comes from one case list below (X(Enumerator, Value)), and
// the enumerators and both keyword conversions derive from that list. The
// ElementwiseKind numbering is the unary, binary and ternary lists one after
// the other, so a kind below LastUnary is the UnaryFn of the same value, a
// kind below LastBinary the BinaryFn of value minus LastUnary, and the last
// kind is select.
//
// WinogradConv2DFmrAttr is a typed view of a signless i32 integer attribute
// holding a WinogradConv2DFmr; it is the storage of the Winograd ops' `fmr`.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELENUMS_H
#define TAVREL_BRIVEL_BRIVELENUMS_H

#include "quarn/StringRef.h"
#include "quarn/raw_ostream.h"
#include "tavrel/ir/BuiltinAttributes.h"

#include <cstdint>
#include <optional>

//===----------------------------------------------------------------------===//
// Case lists: X(Enumerator, Value); BASE offsets the values.
//===----------------------------------------------------------------------===//

// clang-format off
#define BRIVEL_UNARY_FN_CASES(X, BASE)                                                             \
  X(exp, BASE + 0)                                                                                 \
  X(log, BASE + 1)                                                                                 \
  X(abs, BASE + 2)                                                                                 \
  X(ceil, BASE + 3)                                                                                \
  X(floor, BASE + 4)                                                                               \
  X(negf, BASE + 5)                                                                                \
  X(reciprocal, BASE + 6)                                                                          \
  X(round, BASE + 7)                                                                               \
  X(sqrt, BASE + 8)                                                                                \
  X(rsqrt, BASE + 9)                                                                               \
  X(square, BASE + 10)                                                                             \
  X(tanh, BASE + 11)                                                                               \
  X(erf, BASE + 12)                                                                                \
  X(sin, BASE + 13)                                                                                \
  X(cos, BASE + 14)                                                                                \
  X(tan, BASE + 15)                                                                                \
  X(acos, BASE + 16)                                                                               \
  X(acosh, BASE + 17)                                                                              \
  X(asin, BASE + 18)                                                                               \
  X(asinh, BASE + 19)                                                                              \
  X(atan, BASE + 20)                                                                               \
  X(atanh, BASE + 21)                                                                              \
  X(log10, BASE + 22)                                                                              \
  X(log1p, BASE + 23)                                                                              \
  X(log2, BASE + 24)

#define BRIVEL_BINARY_FN_CASES(X, BASE)                                                            \
  X(add, BASE + 0)                                                                                 \
  X(sub, BASE + 1)                                                                                 \
  X(mul, BASE + 2)                                                                                 \
  X(div, BASE + 3)                                                                                 \
  X(div_unsigned, BASE + 4)                                                                        \
  X(max_signed, BASE + 5)                                                                          \
  X(min_signed, BASE + 6)                                                                          \
  X(max_unsigned, BASE + 7)                                                                        \
  X(min_unsigned, BASE + 8)                                                                        \
  X(powf, BASE + 9)
// clang-format on

#define BRIVEL_TERNARY_FN_CASES(X, BASE) X(select, BASE + 0)

#define BRIVEL_TYPE_FN_CASES(X, BASE) X(cast_signed, BASE + 0) X(cast_unsigned, BASE + 1)

#define BRIVEL_ELEMENTWISE_KIND_CASES(X, BASE)                                                     \
  BRIVEL_UNARY_FN_CASES(X, BASE + 0)                                                               \
  BRIVEL_BINARY_FN_CASES(X, BASE + 25) BRIVEL_TERNARY_FN_CASES(X, BASE + 35)

#define BRIVEL_ELEMENTWISE_ARITY_GROUP_CASES(X, BASE)                                              \
  X(Unary, BASE + 1) X(Binary, BASE + 2) X(Ternary, BASE + 3)

#define BRIVEL_ELEMENTWISE_CASE_LIMITS_CASES(X, BASE)                                              \
  X(LastUnary, BASE + 25) X(LastBinary, BASE + 35) X(LastTernary, BASE + 36)

#define BRIVEL_WINOGRAD_CONV2D_FMR_CASES(X, BASE)                                                  \
  X(F_2_3, BASE + 0) X(F_4_3, BASE + 1) X(F_2_5, BASE + 2)

/// Every enumeration: X(Name, CaseListMacro).
#define BRIVEL_ENUMS(X)                                                                            \
  X(UnaryFn, BRIVEL_UNARY_FN_CASES)                                                                \
  X(BinaryFn, BRIVEL_BINARY_FN_CASES)                                                              \
  X(TernaryFn, BRIVEL_TERNARY_FN_CASES)                                                            \
  X(TypeFn, BRIVEL_TYPE_FN_CASES)                                                                  \
  X(ElementwiseKind, BRIVEL_ELEMENTWISE_KIND_CASES)                                                \
  X(ElementwiseArityGroup, BRIVEL_ELEMENTWISE_ARITY_GROUP_CASES)                                   \
  X(ElementwiseCaseLimits, BRIVEL_ELEMENTWISE_CASE_LIMITS_CASES)                                   \
  X(WinogradConv2DFmr, BRIVEL_WINOGRAD_CONV2D_FMR_CASES)

namespace tavrel {
namespace brivel {

//===----------------------------------------------------------------------===//
// The enumerations and their keyword conversions
//===----------------------------------------------------------------------===//

#define BRIVEL_ENUMERATOR(Case, Value) Case = (Value),
#define BRIVEL_DECLARE_ENUM(Name, Cases)                                                           \
  enum class Name : uint32_t { Cases(BRIVEL_ENUMERATOR, 0) };                                      \
  /** The keyword of the value; empty for a value that is not a case. */                           \
  quarn::StringRef stringify##Name(Name value);                                                    \
  /** The case whose keyword is exactly `keyword`. */                                              \
  std::optional<Name> symbolize##Name(quarn::StringRef keyword);                                   \
  /** The case of that value, if it is one. */                                                     \
  std::optional<Name> symbolize##Name(unsigned value);                                             \
  inline quarn::raw_ostream& operator<<(quarn::raw_ostream& os, Name value) {                      \
    return os << stringify##Name(value);                                                           \
  }

BRIVEL_ENUMS(BRIVEL_DECLARE_ENUM)

#undef BRIVEL_DECLARE_ENUM
#undef BRIVEL_ENUMERATOR

// The arity groups split the ElementwiseKind numbering where the limits say.
static_assert(uint32_t(ElementwiseKind::add) == uint32_t(ElementwiseCaseLimits::LastUnary));
static_assert(uint32_t(ElementwiseKind::select) == uint32_t(ElementwiseCaseLimits::LastBinary));
static_assert(uint32_t(ElementwiseKind::select) + 1 ==
              uint32_t(ElementwiseCaseLimits::LastTernary));
static_assert(uint32_t(UnaryFn::log2) + 1 == uint32_t(ElementwiseCaseLimits::LastUnary));

//===----------------------------------------------------------------------===//
// WinogradConv2DFmrAttr
//===----------------------------------------------------------------------===//

/// An integer attribute of the signless 32-bit type whose value is a
/// WinogradConv2DFmr case. Not a kind of its own: `classof` tests the
/// integer attribute's type and value.
class WinogradConv2DFmrAttr : public IntegerAttr {
public:
  using IntegerAttr::IntegerAttr;
  WinogradConv2DFmrAttr() = default;
  explicit WinogradConv2DFmrAttr(Attribute attr) : IntegerAttr(attr) {}

  /// The name the bytecode reader uses in its messages.
  static constexpr quarn::StringRef typeName = "tavrel::brivel::WinogradConv2DFmrAttr";

  /// The i32 integer attribute of the value, zero-extended.
  static WinogradConv2DFmrAttr get(TavrelContext* context, WinogradConv2DFmr value);
  /// A signless i32 integer attribute holding 0, 1 or 2.
  static bool classof(Attribute attr);
  /// The low 32 bits of the value, without a range check.
  WinogradConv2DFmr getValue() const;
};

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_BRIVELENUMS_H
