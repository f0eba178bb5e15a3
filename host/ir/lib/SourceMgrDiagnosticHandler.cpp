//===- SourceMgrDiagnosticHandler.cpp - Diagnostics with source lines -----===//
//
// The printing behind the driver's error output: the default line, then
// the source line and a caret for every location that points into a held
// file. Tabs before the column are kept, so the caret lines up under them.
//
//===----------------------------------------------------------------------===//
#include "tavrel/ir/SourceMgrDiagnosticHandler.h"

#include "tavrel/ir/Location.h"

using namespace tavrel;

// Keeps named source texts and prints diagnostics against them. Buffers enter through takeBuffer,
// which replaces any text held under the same name, and getLine finds a line through an index it
// builds on first use. The handler's constructor installs a callback that sends the diagnostic,
// then its notes, through emitOne, which asks the SourceMgr for the line to show.
void SourceMgr::addBuffer(StringRef fileName, StringRef text) {
  takeBuffer(fileName, text.str());
}

void SourceMgr::takeBuffer(StringRef fileName, std::string&& text) {
  Buffer& buffer = buffers[fileName.str()];
  buffer.text = std::move(text);
  // An empty index means "not built", so the next getLine scans the new text instead of using
  // offsets into the old one.
  buffer.lineStarts.clear();
}

std::optional<StringRef> SourceMgr::getBuffer(StringRef fileName) const {
  auto found = buffers.find(std::string_view(fileName.data(), fileName.size()));
  if (found == buffers.end())
    return std::nullopt;
  return StringRef(found->second.text);
}

std::optional<StringRef> SourceMgr::getLine(StringRef fileName, unsigned line) const {
  auto found = buffers.find(std::string_view(fileName.data(), fileName.size()));
  if (found == buffers.end() || line == 0)
    return std::nullopt;
  const Buffer& buffer = found->second;
  StringRef text(buffer.text);
  if (buffer.lineStarts.empty()) {
    buffer.lineStarts.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n')
        buffer.lineStarts.push_back(i + 1);
  }
  if (line > buffer.lineStarts.size())
    return std::nullopt;
  size_t start = buffer.lineStarts[line - 1];
  size_t end = line < buffer.lineStarts.size() ? buffer.lineStarts[line] - 1 : text.size();
  StringRef result = text.slice(start, end);
  if (!result.empty() && result.back() == '\r')
    result = result.drop_back();
  return result;
}

SourceMgrDiagnosticHandler::SourceMgrDiagnosticHandler(const SourceMgr& sourceMgr,
                                                       TavrelContext* ctx, raw_ostream& os)
    : ScopedDiagnosticHandler(ctx), sourceMgr(sourceMgr), os(os) {
  // The callback captures this, so the handler must stay at its address while installed.
  setHandler([this](Diagnostic& diag) {
    emitDiagnostic(diag);
    this->os.flush();
  });
}

void SourceMgrDiagnosticHandler::emitDiagnostic(const Diagnostic& diag) {
  emitOne(diag);
  for (const auto& note : diag.getNotes())
    emitOne(*note);
}

void SourceMgrDiagnosticHandler::emitOne(const Diagnostic& diag) {
  os << getLocationPrefix(diag.getLocation()) << ": " << getSeverityName(diag.getSeverity()) << ": "
     << diag.str() << "\n";
  FileLineColLoc file = getFirstFileLocation(diag.getLocation());
  if (!file)
    return;
  std::optional<StringRef> line = sourceMgr.getLine(file.getFilename().getValue(), file.getLine());
  if (!line)
    return;
  os << *line << "\n";
  // Columns count from 1, and column 0 is treated like column 1. The loop also stops at the end of
  // the line, so a column beyond it puts the caret right after the last character.
  size_t column = file.getColumn() == 0 ? 0 : file.getColumn() - 1;
  std::string caret;
  for (size_t i = 0; i < column && i < line->size(); ++i)
    caret += (*line)[i] == '\t' ? '\t' : ' ';
  os << caret << "^\n";
}
