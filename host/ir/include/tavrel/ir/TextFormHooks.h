//===- TextFormHooks.h - The text layer's entry points, seen from the IR ---===//
//
// The IR classes offer `print` and the dialect base offers default parse
// hooks, but printing and parsing live in the text layer above (host/asm),
// which the IR layer neither includes nor links. The text layer fills one
// table of function pointers when it is linked in; the IR side calls through
// it and prints a placeholder when no text layer is present.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_TEXTFORMHOOKS_H
#define TAVREL_IR_TEXTFORMHOOKS_H

#include "tavrel/ir/SupportAliases.h"

namespace tavrel {
class AffineExpr;
class AffineMap;
class Attribute;
class Block;
class Dialect;
class DialectAsmParser;
class Location;
class ModuleOp;
class OpAsmParser;
class OpAsmPrinter;
class OpPrintingFlags;
class Operation;
struct OperationState;
class Type;

namespace detail {

/// Every entry is set by the text layer; the table is installed whole.
struct TextFormHooks {
  void (*printType)(Type type, raw_ostream& os);
  void (*printAttribute)(Attribute attr, raw_ostream& os, bool elideType);
  void (*printAffineExpr)(AffineExpr expr, raw_ostream& os);
  void (*printAffineMap)(AffineMap map, raw_ostream& os);
  void (*printLocation)(Location loc, raw_ostream& os);
  void (*printOperation)(Operation* op, raw_ostream& os, const OpPrintingFlags& flags);
  void (*printBlock)(Block* block, raw_ostream& os);
  /// Reports a dialect without its own parse hook for `kind` ("attribute" or
  /// "type") at the parser's current position.
  void (*reportNoParseHook)(DialectAsmParser& parser, const Dialect& dialect, StringRef kind);
  ParseResult (*parseModule)(OpAsmParser& parser, OperationState& state);
  void (*printModule)(ModuleOp module, OpAsmPrinter& printer);
};

/// Installs `hooks` (which must outlive every use) for the whole process.
void installTextFormHooks(const TextFormHooks* hooks);
/// The installed table, or null when no text layer is linked.
const TextFormHooks* getTextFormHooks();

} // namespace detail
} // namespace tavrel

#endif // TAVREL_IR_TEXTFORMHOOKS_H
