//===- BytecodeReader.h - Reading IR from the binary format -------*- C++ -*-===//
//
// Reads what writeBytecodeToFile (BytecodeWriter.h, which documents the
// layout) wrote, at format version 5 or 6. Every count, length and index is
// checked against the bytes left and against the tables it points into
// before it is used, so a truncated or corrupted stream ends in one error
// diagnostic, never in a read past the end, an allocation sized by an
// unchecked count, or a crash. Errors are located at the stream's name,
// line 0, column = the byte offset where the fault was found.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BYTECODE_BYTECODEREADER_H
#define TAVREL_BYTECODE_BYTECODEREADER_H

#include "tavrel/ir/OwningOpRef.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/ir/SupportAliases.h"

namespace tavrel {
class Block;
class Operation;

/// True when `buffer` starts with the bytecode magic.
bool isBytecode(StringRef buffer);

/// Reads the ops of `buffer` to the end of `into` and verifies them when
/// the config asks for it. On failure `into` is left as it was.
/// `sourceName` names the stream in error locations.
LogicalResult readBytecodeFile(StringRef buffer, Block* into, const ParserConfig& config,
                               StringRef sourceName = "<bytecode>");

/// The one top-level op of `buffer` (what writeBytecodeToFile wrote), or
/// null after reporting errors.
OwningOpRef<Operation*> readBytecodeOp(StringRef buffer, const ParserConfig& config,
                                       StringRef sourceName = "<bytecode>");

} // namespace tavrel

#endif // TAVREL_BYTECODE_BYTECODEREADER_H
