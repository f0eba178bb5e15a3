//===- IteratorType.h - Loop iterator kinds ---------------------*- C++ -*-===//
//
// The kind of a loop of a structured op: parallel (0) or reduction (1), with
// the keyword conversions used by attribute parsers and printers. Keyword
// matching is exact and case-sensitive.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_ITERATORTYPE_H
#define TAVREL_IR_ITERATORTYPE_H

#include "tavrel/ir/SupportAliases.h"

#include <cstdint>
#include <optional>

namespace tavrel {
namespace utils {

enum class IteratorType : uint32_t {
  parallel = 0,
  reduction = 1,
};

/// "parallel" / "reduction"; the empty string for any other value.
StringRef stringifyIteratorType(IteratorType value);
/// Exact keyword match.
std::optional<IteratorType> symbolizeIteratorType(StringRef keyword);
/// The case of that value, if any.
std::optional<IteratorType> symbolizeIteratorType(uint32_t value);
/// The largest value that is a case.
inline constexpr uint32_t getMaxEnumValForIteratorType() {
  return 1;
}

inline raw_ostream& operator<<(raw_ostream& os, IteratorType value) {
  return os << stringifyIteratorType(value);
}

} // namespace utils
} // namespace tavrel

#endif // TAVREL_IR_ITERATORTYPE_H
