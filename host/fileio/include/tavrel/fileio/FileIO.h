//===- FileIO.h - Reading and writing IR files ------------------*- C++ -*-===//
//
// The file-level entry points over the text parser and the bytecode reader
// and writer: parse a file (text or bytecode, told apart by the bytecode
// magic) into an owned top-level op with one call, and write a module as text
// or bytecode to a path atomically: a regular file is written beside itself
// and renamed over the old one, so a failed write leaves what was there. The
// driver tavrel-ir reads and writes through these.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_FILEIO_FILEIO_H
#define TAVREL_FILEIO_FILEIO_H

#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/ir/OperationSupport.h"
#include "tavrel/ir/OwningOpRef.h"
#include "tavrel/ir/SupportAliases.h"

#include <string>

namespace tavrel {
class Operation;
class SourceMgr;

/// Reads all of `path` ("-" for standard input) into `contents`. Answers
/// the empty string on success, else the reason ("cannot open 'x': No such
/// file or directory").
std::string readFileContents(StringRef path, std::string& contents);

/// Writes `data` to `path` ("" or "-" for standard output). A regular file
/// (or a new one) is replaced atomically, through a symbolic link the file
/// it names; a device or pipe is written in place. Answers the empty string
/// on success, else the reason ("cannot write 'x': No space left on device").
std::string writeFileAtomically(StringRef path, StringRef data);

/// The top-level op of a buffer already in memory: bytecode when it starts
/// with the bytecode magic, text otherwise. Null after reporting errors.
OwningOpRef<Operation*> parseSourceBuffer(StringRef buffer, ParserConfig& config,
                                          const SourceInfo& info = {});

/// Reads and parses the file at `path`; locations name the file as given.
/// Null after a located diagnostic (a file that cannot be read is reported
/// at the file's name). When `sourceMgr` is given the text is kept there,
/// for a SourceMgrDiagnosticHandler of the caller; without one, and while
/// no handler of the caller is registered, the diagnostics of the parse
/// print with their source line and caret.
OwningOpRef<Operation*> parseSourceFile(StringRef path, ParserConfig& config,
                                        SourceMgr* sourceMgr = nullptr);

/// How writeModuleToFile renders the op.
struct ModuleWriteOptions {
  bool emitBytecode = false;
  BytecodeWriterConfig bytecodeConfig;
  /// For text only.
  OpPrintingFlags printingFlags;
};

/// Appends the text (with a final line break) or the bytecode of `op` to
/// `out`; failure after a diagnostic at the op when the bytecode write fails.
LogicalResult renderModule(Operation* op, const ModuleWriteOptions& options, std::string& out);

/// Renders `op` and writes it to `path` atomically (see
/// writeFileAtomically); failure after a diagnostic at the op.
LogicalResult writeModuleToFile(Operation* op, StringRef path,
                                const ModuleWriteOptions& options = {});

} // namespace tavrel

#endif // TAVREL_FILEIO_FILEIO_H
