//===- SplitInput.cpp - Cutting a source at `// -----` lines --------------===//
#include "tavrel/asm/SplitInput.h"

#include "LineBreaks.h"

using namespace tavrel;

// Walks the buffer line by line and cuts it at marker lines, pairing each chunk with the 1-based
// line its text starts on; even an empty buffer gives one chunk.
std::vector<SourceChunk> tavrel::splitInputFile(StringRef buffer) {
  std::vector<SourceChunk> chunks;
  size_t chunkStart = 0;
  unsigned chunkLine = 1;
  size_t pos = 0;
  unsigned line = 1;
  while (pos <= buffer.size()) {
    size_t next;
    size_t end = detail::findLineEnd(buffer, pos, next);
    bool last = end == StringRef::npos;
    if (last)
      end = buffer.size();
    StringRef text = buffer.slice(pos, end);
    if (text.trim() == kSplitMarker) {
      chunks.push_back({buffer.slice(chunkStart, pos), chunkLine});
      // A marker on the last line leaves an empty final chunk.
      chunkStart = last ? buffer.size() : next;
      chunkLine = line + 1;
    }
    if (last)
      break;
    pos = next;
    ++line;
  }
  chunks.push_back({buffer.slice(chunkStart, buffer.size()), chunkLine});
  return chunks;
}
