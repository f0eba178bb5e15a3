//===- SMLoc.h - A position in a source buffer ------------------*- C++ -*-===//
//
// SMLoc wraps a pointer into the text being parsed; the parser turns it into a
// line and column when it reports an error. A default SMLoc is invalid.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_SMLOC_H
#define QUARN_SMLOC_H

#include "quarn/Hashing.h"

namespace quarn {

class SMLoc {
public:
  SMLoc() = default;

  static SMLoc getFromPointer(const char* pointer) {
    SMLoc loc;
    loc.pointer = pointer;
    return loc;
  }
  const char* getPointer() const { return pointer; }
  bool isValid() const { return pointer != nullptr; }

  friend bool operator==(SMLoc a, SMLoc b) { return a.pointer == b.pointer; }
  friend bool operator!=(SMLoc a, SMLoc b) { return a.pointer != b.pointer; }
  friend hash_code hash_value(SMLoc loc) { return hash_value(loc.pointer); }

private:
  const char* pointer = nullptr;
};

/// A half-open range [start, end) of source text.
class SMRange {
public:
  SMRange() = default;
  SMRange(SMLoc start, SMLoc end) : Start(start), End(end) {}
  bool isValid() const { return Start.isValid(); }

  SMLoc Start, End;
};

} // namespace quarn

#endif // QUARN_SMLOC_H
