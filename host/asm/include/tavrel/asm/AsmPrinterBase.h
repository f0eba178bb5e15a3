//===- AsmPrinterBase.h - Text forms of types and attributes ----*- C++ -*-===//
//
// AsmPrinter writes builtin types, attributes, affine maps and locations in
// the host text forms to a raw stream; it is what dialect print hooks receive
// (as DialectAsmPrinter) and the base of the op printer. Dialect attributes
// and types print as "#ns." / "!ns." followed by their dialect's
// printAttribute / printType hook. Everything prints inline (no aliases).
// It belongs to the text layer, next to the parser; the `print` methods of
// the IR classes reach it from there, so the IR layer includes none of it.
//
// Escaping of quoted strings: `\\`, `\"`, `\n`, `\t`; any other byte below
// 0x20 or from 0x7F up as a backslash and two upper-case hex digits.
// Floats: `1.000000e+00` when six fraction digits read back exactly, else
// the shortest longer form that does; infinities and NaNs as the hex bit
// pattern of their type (`0x7FC00000`).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_ASMPRINTERBASE_H
#define TAVREL_ASM_ASMPRINTERBASE_H

#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/SupportAliases.h"
#include "tavrel/ir/Types.h"

#include "quarn/APFloat.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace tavrel {

class AsmPrinter {
public:
  explicit AsmPrinter(raw_ostream& os) : os(&os) {}
  virtual ~AsmPrinter();
  AsmPrinter(const AsmPrinter&) = delete;
  AsmPrinter& operator=(const AsmPrinter&) = delete;

  /// The raw stream; text written here appears verbatim.
  raw_ostream& getStream() const { return *os; }

  /// A type in its text form ("<<NULL TYPE>>" for a null type).
  virtual void printType(Type type);
  /// An attribute in its text form ("<<NULL ATTRIBUTE>>" for null).
  virtual void printAttribute(Attribute attr);
  /// As printAttribute, without the " : type" of integers, floats and dense
  /// elements.
  virtual void printAttributeWithoutType(Attribute attr);
  /// The `loc(...)` form.
  virtual void printLocation(Location loc);
  void printAffineMap(AffineMap map);
  void printAffineExpr(AffineExpr expr);

  /// A bare keyword when `keyword` is an identifier, else a quoted string.
  void printKeywordOrString(StringRef keyword);
  /// A quoted, escaped string.
  void printString(StringRef text);
  /// `@name` (quoted after the `@` when not an identifier).
  void printSymbolName(StringRef name);
  /// A float in the host text form (no type).
  void printFloat(const quarn::APFloat& value);
  /// `4x?x8x` dims (each followed by `x`); `?` for dynamic extents.
  void printDimensionList(ArrayRef<int64_t> shape);

  AsmPrinter& operator<<(Type type) {
    printType(type);
    return *this;
  }
  AsmPrinter& operator<<(Attribute attr) {
    printAttribute(attr);
    return *this;
  }
  AsmPrinter& operator<<(AffineMap map) {
    printAffineMap(map);
    return *this;
  }
  AsmPrinter& operator<<(AffineExpr expr) {
    printAffineExpr(expr);
    return *this;
  }
  AsmPrinter& operator<<(StringRef text) {
    getStream() << text;
    return *this;
  }
  AsmPrinter& operator<<(const char* text) {
    getStream() << text;
    return *this;
  }
  AsmPrinter& operator<<(const std::string& text) {
    getStream() << StringRef(text);
    return *this;
  }
  AsmPrinter& operator<<(char c) {
    getStream() << c;
    return *this;
  }
  template <typename IntT>
  requires(std::is_integral_v<IntT> && !std::is_same_v<IntT, char> &&
           !std::is_same_v<IntT, bool>) AsmPrinter&
  operator<<(IntT value) {
    getStream() << value;
    return *this;
  }
  AsmPrinter& operator<<(bool value) {
    getStream() << (value ? "true" : "false");
    return *this;
  }
  AsmPrinter& operator<<(double value) {
    getStream() << value;
    return *this;
  }

  /// True when `text` may be written as a bare keyword:
  /// [a-zA-Z_][a-zA-Z0-9_$.]*.
  static bool isBareIdentifier(StringRef text);

protected:
  raw_ostream* os;
};

/// The printer handed to dialect attribute and type print hooks. It writes
/// only the part after "#ns." / "!ns.".
class DialectAsmPrinter : public AsmPrinter {
public:
  using AsmPrinter::AsmPrinter;
  ~DialectAsmPrinter() override;
};

/// Writes `text` quoted and escaped (the form printString uses).
void printEscapedString(raw_ostream& os, StringRef text);
/// The float text form (see the file comment).
void printFloatValue(raw_ostream& os, const quarn::APFloat& value);

class Operation;
class OpPrintingFlags;
/// Prints `op` as Operation::print does, unless a value under it has a null
/// type, which no parser reads back: then each op defining one gets an
/// error, nothing is printed, and the answer is failure.
LogicalResult printOperationChecked(Operation* op, raw_ostream& os, const OpPrintingFlags& flags);

} // namespace tavrel

#endif // TAVREL_ASM_ASMPRINTERBASE_H
