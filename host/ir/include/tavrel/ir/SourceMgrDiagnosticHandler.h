//===- SourceMgrDiagnosticHandler.h - Diagnostics with source lines -*- C++ -*-===//
//
// A SourceMgr keeps the text of the files a program parsed, by file name. A
// SourceMgrDiagnosticHandler prints every diagnostic of a context as the
// default handler does ("FILE:LINE:COL: error: MESSAGE"), followed, when
// its location points into a file the manager holds, by that source line and
// a caret under the column; each attached note prints the same way at its own
// location. Diagnostics of files the manager does not hold print as by
// default.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_SOURCEMGRDIAGNOSTICHANDLER_H
#define TAVREL_IR_SOURCEMGRDIAGNOSTICHANDLER_H

#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/SupportAliases.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

class SourceMgr {
public:
  /// Keeps a copy of `text` as the contents of `fileName` (replacing what
  /// was kept under that name).
  void addBuffer(StringRef fileName, StringRef text);
  /// Takes `text` over without a copy: a large input is then held once.
  void takeBuffer(StringRef fileName, std::string&& text);
  /// The contents kept for `fileName`, if any.
  std::optional<StringRef> getBuffer(StringRef fileName) const;
  /// Line `line` (1-based) of `fileName` without its line break; none when
  /// the file is not held or has fewer lines.
  std::optional<StringRef> getLine(StringRef fileName, unsigned line) const;

private:
  struct Buffer {
    std::string text;
    /// Offsets of the line starts, found on the first request.
    mutable std::vector<size_t> lineStarts;
  };
  std::map<std::string, Buffer, std::less<>> buffers;
};

class SourceMgrDiagnosticHandler : public ScopedDiagnosticHandler {
public:
  SourceMgrDiagnosticHandler(const SourceMgr& sourceMgr, TavrelContext* ctx,
                             raw_ostream& os = quarn::errs());

  /// Writes `diag` and its notes, each with its source line and caret.
  void emitDiagnostic(const Diagnostic& diag);

private:
  void emitOne(const Diagnostic& diag);

  const SourceMgr& sourceMgr;
  raw_ostream& os;
};

} // namespace tavrel

#endif // TAVREL_IR_SOURCEMGRDIAGNOSTICHANDLER_H
