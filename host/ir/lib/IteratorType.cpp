//===- IteratorType.cpp - Loop iterator kinds -----------------------------===//

#include "tavrel/ir/IteratorType.h"

using namespace tavrel;

// Converts loop iterator kinds to and from keywords and numbers; unknown input gives nullopt, and
// a value outside the enumeration gives an empty string.
StringRef utils::stringifyIteratorType(IteratorType value) {
  switch (value) {
  case IteratorType::parallel:
    return "parallel";
  case IteratorType::reduction:
    return "reduction";
  }
  return "";
}

std::optional<utils::IteratorType> utils::symbolizeIteratorType(StringRef keyword) {
  if (keyword == "parallel")
    return IteratorType::parallel;
  if (keyword == "reduction")
    return IteratorType::reduction;
  return std::nullopt;
}

std::optional<utils::IteratorType> utils::symbolizeIteratorType(uint32_t value) {
  // The range check must precede the cast, and it relies on the enumerators having no gaps.
  if (value <= getMaxEnumValForIteratorType())
    return IteratorType(value);
  return std::nullopt;
}
