//===- LineBreaks.h - Where a line of source ends ---------------*- C++ -*-===//
//
// Sources may end their lines with LF, CRLF or a lone CR; everything that
// counts lines (diagnostic locations, expected-diagnostic annotations, the
// split markers) uses this one rule so that they agree on line numbers.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_LIB_LINEBREAKS_H
#define TAVREL_ASM_LIB_LINEBREAKS_H

#include "tavrel/ir/SupportAliases.h"

#include <cstddef>

namespace tavrel {
namespace detail {

/// The end of the line that starts at `pos` (the break is not part of it),
/// and in `next` the start of the following line; `npos` in both when the
/// line runs to the end of `text`.
inline size_t findLineEnd(StringRef text, size_t pos, size_t& next) {
  for (size_t i = pos; i < text.size(); ++i) {
    if (text[i] == '\n') {
      next = i + 1;
      return i;
    }
    if (text[i] == '\r') {
      next = i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
      return i;
    }
  }
  next = StringRef::npos;
  return StringRef::npos;
}

} // namespace detail
} // namespace tavrel

#endif // TAVREL_ASM_LIB_LINEBREAKS_H
