//===- TextEntryPoints.h - Text forms the IR layer reaches through hooks ---===//
//
// Functions of the printer and parser that IRTextEntryPoints.cpp installs
// into the IR layer's TextFormHooks table; private to the text layer.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_LIB_TEXTENTRYPOINTS_H
#define TAVREL_ASM_LIB_TEXTENTRYPOINTS_H

#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/OperationSupport.h"

namespace tavrel {
class OpAsmParser;
class OpAsmPrinter;

namespace detail {
void printOperationText(Operation* op, raw_ostream& os, const OpPrintingFlags& flags);
void printBlockText(Block* block, raw_ostream& os);
/// `module @name attributes {...} { ... }`, name and attributes optional.
ParseResult parseModuleText(OpAsmParser& parser, OperationState& state);
void printModuleText(ModuleOp module, OpAsmPrinter& printer);
} // namespace detail
} // namespace tavrel

#endif // TAVREL_ASM_LIB_TEXTENTRYPOINTS_H
