//===- ExpectedDiagnostics.cpp - Checking `expected-error` notes ----------===//
#include "tavrel/asm/ExpectedDiagnostics.h"

#include "LineBreaks.h"

#include "tavrel/ir/Location.h"

#include <optional>

using namespace tavrel;

namespace {
// Checks the diagnostics reported in a context against annotations written in the source text. The
// constructor scans the source line by line, records expectations and malformed annotations, and
// only then installs the handler. Each diagnostic and its notes pass through `handle` to
// `handleOne`, which either marks one expectation as matched or stores an "unexpected" message.
// `verify` writes out what is left over, so it belongs after the work whose diagnostics are being
// checked.
struct SeverityKeyword {
  StringRef word;
  DiagnosticSeverity severity;
};
// No word here is a prefix of another, so the first hit in the scan is the only possible one.
constexpr SeverityKeyword kSeverityKeywords[] = {
    {"expected-error", DiagnosticSeverity::Error},
    {"expected-warning", DiagnosticSeverity::Warning},
    {"expected-remark", DiagnosticSeverity::Remark},
    {"expected-note", DiagnosticSeverity::Note},
};
} // namespace

/// The line and column of the first position inside `loc` that lies in
/// `file` (positions in other files match no annotation).
static std::optional<std::pair<unsigned, unsigned>> findLineColumn(Location loc, StringRef file) {
  if (!loc)
    return std::nullopt;
  if (auto fileLoc = dyn_cast<FileLineColLoc>(loc)) {
    if (fileLoc.getFilename().getValue() != file)
      return std::nullopt;
    return std::make_pair(fileLoc.getLine(), fileLoc.getColumn());
  }
  if (auto nameLoc = dyn_cast<NameLoc>(loc))
    return findLineColumn(nameLoc.getChildLoc(), file);
  // Searched depth first in the stored order, so the first position in `file` wins even if a later
  // one fits too.
  if (auto fused = dyn_cast<FusedLoc>(loc))
    for (Location inner : fused.getLocations())
      if (auto found = findLineColumn(inner, file))
        return found;
  return std::nullopt;
}

ExpectedDiagnosticsHandler::ExpectedDiagnosticsHandler(TavrelContext* ctx, StringRef source,
                                                       StringRef fileName, unsigned firstLine,
                                                       raw_ostream& errs)
    : ScopedDiagnosticHandler(ctx), fileName(fileName.str()), errs(errs) {
  unsigned line = firstLine;
  size_t pos = 0;
  // The `<=` lets an empty source, or the empty rest after a final line break, pass through once;
  // the check at the end of the loop then stops it.
  while (pos <= source.size()) {
    size_t next;
    size_t end = detail::findLineEnd(source, pos, next);
    if (end == StringRef::npos)
      end = source.size();
    StringRef text = source.slice(pos, end);
    size_t scan = 0;
    while (true) {
      size_t at = text.find("expected-", scan);
      if (at == StringRef::npos)
        break;
      StringRef rest = text.drop_front(at);
      const SeverityKeyword* kind = nullptr;
      for (const SeverityKeyword& keyword : kSeverityKeywords)
        if (rest.starts_with(keyword.word)) {
          kind = &keyword;
          break;
        }
      // Steps over the nine characters of `expected-`, so an unknown keyword or a malformed
      // annotation does not stop the search for others on the same line.
      scan = at + 9;
      if (!kind)
        continue;
      rest = rest.drop_front(kind->word.size());
      unsigned target = line;
      bool ok = true;
      // Blanks before `@` are skipped only when an `@` really follows.
      if (rest.ltrim(" \t").starts_with('@'))
        rest = rest.ltrim(" \t");
      if (rest.consume_front("@")) {
        if (rest.consume_front("above")) {
          target = line - 1;
        } else if (rest.consume_front("below")) {
          target = line + 1;
        } else {
          bool minus = rest.starts_with('-');
          bool plus = rest.starts_with('+');
          if (minus || plus)
            rest = rest.drop_front();
          size_t digits = 0;
          while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
          unsigned offset = 0;
          // A missing number, or one that does not fit an unsigned, makes the annotation
          // malformed.
          if (digits == 0 || rest.take_front(digits).getAsInteger(10, offset))
            ok = false;
          rest = rest.drop_front(digits);
          // An offset reaching back past the first line gives 0 instead of wrapping around to a
          // huge unsigned number.
          if (minus)
            target = offset < line ? line - offset : 0;
          else if (plus)
            target = line + offset;
          else
            target = offset; // an absolute line number
        }
      }
      rest = rest.ltrim(" \t");
      size_t close = StringRef::npos;
      // The text ends at the first `}}`, so it cannot contain that pair itself.
      if (ok && rest.consume_front("{{"))
        close = rest.find("}}");
      unsigned column = unsigned(at) + 1;
      if (!ok || close == StringRef::npos) {
        malformed.push_back(this->fileName + ":" + std::to_string(line) + ":" +
                            std::to_string(column) +
                            ": error: malformed expected-diagnostic annotation, expected "
                            "'{{text}}'");
        continue;
      }
      // The annotation's own line and column are kept next to the target line, because `verify`
      // reports at the annotation.
      expectations.push_back(
          {kind->severity, target, line, column, rest.take_front(close).str(), false});
      // `rest` is still a view into `text`, so the pointer difference gives the offset just after
      // `}}`. Continuing there keeps an `expected-` inside the braces from being read as another
      // annotation.
      scan = size_t(rest.data() + close + 2 - text.data());
    }
    if (end == source.size())
      break;
    pos = next == StringRef::npos ? source.size() + 1 : next;
    ++line;
  }
  // The lambda holds `this`, so the object must stay in place while the handler is installed.
  setHandler([this](Diagnostic& diag) { handle(diag); });
}

// Sends the diagnostic itself first, then its notes. A note without a position in this file is
// matched on the line of its parent, if that has one.
void ExpectedDiagnosticsHandler::handle(Diagnostic& diag) {
  auto parentLine = findLineColumn(diag.getLocation(), fileName);
  handleOne(diag.getSeverity(), diag.getLocation(), diag.getMessage(), std::nullopt);
  for (const auto& note : diag.getNotes())
    handleOne(note->getSeverity(), note->getLocation(), note->getMessage(),
              parentLine ? std::optional<unsigned>(parentLine->first) : std::nullopt);
}

void ExpectedDiagnosticsHandler::handleOne(DiagnosticSeverity severity, Location loc,
                                           StringRef message,
                                           std::optional<unsigned> fallbackLine) {
  auto lineColumn = findLineColumn(loc, fileName);
  std::optional<unsigned> line =
      lineColumn ? std::optional<unsigned>(lineColumn->first) : fallbackLine;
  if (line) {
    for (Expectation& expected : expectations) {
      // An expectation is used up by its first match, so two equal diagnostics on a line need two
      // annotations.
      if (expected.matched || expected.severity != severity || expected.line != *line)
        continue;
      // The annotation text needs to be only a part of the message, and case matters.
      if (!message.contains(expected.text))
        continue;
      expected.matched = true;
      return;
    }
  }
  // A note that borrowed its parent's line is reported there as file and line; otherwise the
  // prefix comes from the diagnostic's own location.
  std::string prefix = lineColumn ? getLocationPrefix(loc)
                       : line     ? fileName + ":" + std::to_string(*line)
                                  : getLocationPrefix(loc);
  unexpected.push_back(prefix + ": error: unexpected " + getSeverityName(severity).str() + ": " +
                       message.str());
}

LogicalResult ExpectedDiagnosticsHandler::verify() {
  bool ok = malformed.empty() && unexpected.empty();
  for (const std::string& text : malformed)
    errs << text << "\n";
  for (const std::string& text : unexpected)
    errs << text << "\n";
  for (const Expectation& expected : expectations) {
    if (expected.matched)
      continue;
    ok = false;
    errs << fileName << ":" << expected.annotationLine << ":" << expected.column
         << ": error: expected " << getSeverityName(expected.severity) << " \"" << expected.text
         << "\" was not produced";
    // The target line is added only if it differs from the line already printed in the prefix.
    if (expected.line != expected.annotationLine)
      errs << " (at line " << expected.line << ")";
    errs << "\n";
  }
  malformed.clear();
  unexpected.clear();
  return success(ok);
}
