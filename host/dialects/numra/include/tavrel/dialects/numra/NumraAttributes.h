//===- NumraAttributes.h - Fast-math flags and reduction kinds --*- C++ -*-===//
//
// The numra dialect's own attribute, the fast-math flag set carried by its
// float ops, and the atomic-reduction kinds whose neutral elements
// `getIdentityValue` creates.
//
// Text: `#numra.fastmath<none>`, `#numra.fastmath<nnan,ninf>`,
// `#numra.fastmath<fast>` (every flag). Inside a float op's custom form the
// same list appears as ` fastmath<nnan>` and only when some flag is set.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_NUMRA_NUMRAATTRIBUTES_H
#define TAVREL_DIALECTS_NUMRA_NUMRAATTRIBUTES_H

#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/BuiltinAttributes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {
class AsmParser;

namespace numra {

/// Bit set of relaxations of IEEE semantics a float op may assume.
enum class FastMathFlags : uint32_t {
  none = 0,
  reassoc = 1,
  nnan = 2,
  ninf = 4,
  nsz = 8,
  arcp = 16,
  contract = 32,
  afn = 64,
  fast = 127,
};

constexpr FastMathFlags operator|(FastMathFlags a, FastMathFlags b) {
  return FastMathFlags(uint32_t(a) | uint32_t(b));
}
constexpr FastMathFlags operator&(FastMathFlags a, FastMathFlags b) {
  return FastMathFlags(uint32_t(a) & uint32_t(b));
}
constexpr bool bitEnumContainsAll(FastMathFlags bits, FastMathFlags bit) {
  return (bits & bit) == bit;
}

/// "none", "fast", or the set flags in declaration order joined by ",".
std::string stringifyFastMathFlags(FastMathFlags flags);
/// One flag keyword (or "none"/"fast"); nullopt for anything else.
std::optional<FastMathFlags> symbolizeFastMathFlag(StringRef keyword);

namespace detail {
struct FastMathFlagsAttrStorage;
} // namespace detail

/// `#numra.fastmath<...>`; equal flag sets give the same attribute.
class FastMathFlagsAttr
    : public Attribute::AttrBase<FastMathFlagsAttr, Attribute, detail::FastMathFlagsAttrStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "numra.fastmath";
  static constexpr StringRef getMnemonic() { return "fastmath"; }

  static FastMathFlagsAttr get(TavrelContext* ctx, FastMathFlags flags);
  FastMathFlags getValue() const;

  /// Reads `<flag, ...>` (after the mnemonic); null after a report.
  static FastMathFlagsAttr parseBody(AsmParser& parser);
  /// Writes `<flag,...>`.
  void printBody(raw_ostream& os) const;
};

/// Kinds of atomic read-modify-write reductions. Only the numbering of
/// `addf` (0) and `maximumf` (5) is relied upon outside this dialect.
enum class AtomicRMWKind : uint64_t {
  addf = 0,
  addi = 1,
  assign = 2,
  maxs = 3,
  maxu = 4,
  maximumf = 5,
  mins = 6,
  minu = 7,
  minimumf = 8,
  mulf = 9,
  muli = 10,
  ori = 11,
  andi = 12,
  maxnumf = 13,
  minnumf = 14,
};

} // namespace numra
} // namespace tavrel

#endif // TAVREL_DIALECTS_NUMRA_NUMRAATTRIBUTES_H
