//===- BrivelEnums.h - Enumerations of the Brivel dialect -------*- C++ -*-===//
//
// The dialect names its scalar payload functions (UnaryFn, BinaryFn,
// TernaryFn), the payload type conversions (TypeFn), the kinds of
// brivel.elementwise (ElementwiseKind, with its arity groups and their limits)
// and the Winograd tile variants (WinogradConv2DFmr) by enumerations. Each
// case has a value and a keyword, its text form; keywords are the enumerator
// spellings, matched exactly and case-sensitively.
//
// The scalar functions and ElementwiseKind come from the rows of
// BrivelScalarFunctions.def, numbered from 0 in row order; the
// ElementwiseKind numbering is the unary, binary and ternary lists one after
// the other, so a kind below LastUnary is the UnaryFn of the same value, a
// kind below LastBinary the BinaryFn of value minus LastUnary, and the rest
// the TernaryFn of value minus LastBinary. The limits are the row counts.
// Each other enumeration comes from one case list below (X(Enumerator,
// Value)). Both keyword conversions of every enumeration derive from the
// same rows.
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

namespace tavrel {
namespace brivel {

//===----------------------------------------------------------------------===//
// The scalar functions: one enumerator per row of BrivelScalarFunctions.def
//===----------------------------------------------------------------------===//

#define BRIVEL_SCALAR_FN_ENUMERATOR(Keyword, ...) Keyword,

enum class UnaryFn : uint32_t {
#define BRIVEL_UNARY_FN BRIVEL_SCALAR_FN_ENUMERATOR
#include "tavrel/brivel/BrivelScalarFunctions.def"
};

enum class BinaryFn : uint32_t {
#define BRIVEL_BINARY_FN BRIVEL_SCALAR_FN_ENUMERATOR
#include "tavrel/brivel/BrivelScalarFunctions.def"
};

enum class TernaryFn : uint32_t {
#define BRIVEL_TERNARY_FN BRIVEL_SCALAR_FN_ENUMERATOR
#include "tavrel/brivel/BrivelScalarFunctions.def"
};

enum class ElementwiseKind : uint32_t {
#define BRIVEL_UNARY_FN BRIVEL_SCALAR_FN_ENUMERATOR
#define BRIVEL_BINARY_FN BRIVEL_SCALAR_FN_ENUMERATOR
#define BRIVEL_TERNARY_FN BRIVEL_SCALAR_FN_ENUMERATOR
#include "tavrel/brivel/BrivelScalarFunctions.def"
};

#undef BRIVEL_SCALAR_FN_ENUMERATOR

namespace detail {
/// The number of rows of each list: where the ElementwiseKind numbering
/// moves from one arity to the next.
#define BRIVEL_SCALAR_FN_ONE(...) +1
#define BRIVEL_UNARY_FN BRIVEL_SCALAR_FN_ONE
inline constexpr uint32_t kNumUnaryFns = 0
#include "tavrel/brivel/BrivelScalarFunctions.def"
    ;
#define BRIVEL_BINARY_FN BRIVEL_SCALAR_FN_ONE
inline constexpr uint32_t kNumBinaryFns = 0
#include "tavrel/brivel/BrivelScalarFunctions.def"
    ;
#define BRIVEL_TERNARY_FN BRIVEL_SCALAR_FN_ONE
inline constexpr uint32_t kNumTernaryFns = 0
#include "tavrel/brivel/BrivelScalarFunctions.def"
    ;
#undef BRIVEL_SCALAR_FN_ONE
} // namespace detail

} // namespace brivel
} // namespace tavrel

//===----------------------------------------------------------------------===//
// Case lists of the other enumerations: X(Enumerator, Value)
//===----------------------------------------------------------------------===//

#define BRIVEL_TYPE_FN_CASES(X) X(cast_signed, 0) X(cast_unsigned, 1)

#define BRIVEL_ELEMENTWISE_ARITY_GROUP_CASES(X) X(Unary, 1) X(Binary, 2) X(Ternary, 3)

#define BRIVEL_ELEMENTWISE_CASE_LIMITS_CASES(X)                                                    \
  X(LastUnary, ::tavrel::brivel::detail::kNumUnaryFns)                                             \
  X(LastBinary, ::tavrel::brivel::detail::kNumUnaryFns + ::tavrel::brivel::detail::kNumBinaryFns)  \
  X(LastTernary, ::tavrel::brivel::detail::kNumUnaryFns +                                          \
                     ::tavrel::brivel::detail::kNumBinaryFns +                                     \
                     ::tavrel::brivel::detail::kNumTernaryFns)

#define BRIVEL_WINOGRAD_CONV2D_FMR_CASES(X) X(F_2_3, 0) X(F_4_3, 1) X(F_2_5, 2)

/// The enumerations declared from a case list above: X(Name, CaseListMacro).
#define BRIVEL_LISTED_ENUMS(X)                                                                     \
  X(TypeFn, BRIVEL_TYPE_FN_CASES)                                                                  \
  X(ElementwiseArityGroup, BRIVEL_ELEMENTWISE_ARITY_GROUP_CASES)                                   \
  X(ElementwiseCaseLimits, BRIVEL_ELEMENTWISE_CASE_LIMITS_CASES)                                   \
  X(WinogradConv2DFmr, BRIVEL_WINOGRAD_CONV2D_FMR_CASES)

/// Every enumeration, in declaration order: X(Name).
#define BRIVEL_ENUMS(X)                                                                            \
  X(UnaryFn)                                                                                       \
  X(BinaryFn)                                                                                      \
  X(TernaryFn)                                                                                     \
  X(TypeFn)                                                                                        \
  X(ElementwiseKind)                                                                               \
  X(ElementwiseArityGroup)                                                                         \
  X(ElementwiseCaseLimits)                                                                         \
  X(WinogradConv2DFmr)

namespace tavrel {
namespace brivel {

//===----------------------------------------------------------------------===//
// The other enumerations and every keyword conversion
//===----------------------------------------------------------------------===//

#define BRIVEL_ENUMERATOR(Case, Value) Case = (Value),
#define BRIVEL_DECLARE_LISTED_ENUM(Name, Cases)                                                    \
  enum class Name : uint32_t { Cases(BRIVEL_ENUMERATOR) };
BRIVEL_LISTED_ENUMS(BRIVEL_DECLARE_LISTED_ENUM)
#undef BRIVEL_DECLARE_LISTED_ENUM
#undef BRIVEL_ENUMERATOR

#define BRIVEL_DECLARE_CONVERSIONS(Name)                                                           \
  /** The keyword of the value; empty for a value that is not a case. */                           \
  quarn::StringRef stringify##Name(Name value);                                                    \
  /** The case whose keyword is exactly `keyword`. */                                              \
  std::optional<Name> symbolize##Name(quarn::StringRef keyword);                                   \
  /** The case of that value, if it is one. */                                                     \
  std::optional<Name> symbolize##Name(unsigned value);                                             \
  inline quarn::raw_ostream& operator<<(quarn::raw_ostream& os, Name value) {                      \
    return os << stringify##Name(value);                                                           \
  }
BRIVEL_ENUMS(BRIVEL_DECLARE_CONVERSIONS)
#undef BRIVEL_DECLARE_CONVERSIONS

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
