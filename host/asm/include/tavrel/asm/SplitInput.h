//===- SplitInput.h - Cutting a source at `// -----` lines ------*- C++ -*-===//
//
// Test files hold several independent cases separated by lines reading
// `// -----`. Each chunk keeps the line numbers it has in the whole file, so
// diagnostics and expected-diagnostic annotations agree with the file.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_SPLITINPUT_H
#define TAVREL_ASM_SPLITINPUT_H

#include "tavrel/ir/SupportAliases.h"

#include <vector>

namespace tavrel {

struct SourceChunk {
  StringRef text;
  /// Line number (1-based) of the chunk's first line in the whole buffer.
  unsigned firstLine;
};

/// The separator line's text (without the newline).
inline constexpr StringRef kSplitMarker = "// -----";

/// The chunks between separator lines; a buffer without separators is one
/// chunk. The separator lines belong to no chunk.
std::vector<SourceChunk> splitInputFile(StringRef buffer);

} // namespace tavrel

#endif // TAVREL_ASM_SPLITINPUT_H
