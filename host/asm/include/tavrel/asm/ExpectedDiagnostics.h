//===- ExpectedDiagnostics.h - Checking `expected-error` notes --*- C++ -*-===//
//
// For `tavrel-ir --verify-diagnostics`: while it lives, the handler takes
// every diagnostic of the context and matches it against the annotations of
// the source text:
//
//   op ...  // expected-error {{part of the message}}
//   // expected-warning@+1 {{...}}     (also @-N, @above, @below)
//
// with `expected-remark` and `expected-note` alike. An annotation matches one
// diagnostic of its severity on its target line whose message contains its
// text. `verify()` reports every annotation left unmatched and every
// diagnostic that matched none, and answers failure when there was any.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_EXPECTEDDIAGNOSTICS_H
#define TAVREL_ASM_EXPECTEDDIAGNOSTICS_H

#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/SupportAliases.h"

#include <string>
#include <vector>

namespace tavrel {
class TavrelContext;

class ExpectedDiagnosticsHandler : public ScopedDiagnosticHandler {
public:
  /// `source` is the text whose annotations count; its first line is line
  /// `firstLine` of the file `fileName`. Mismatches are written to `errs`.
  ExpectedDiagnosticsHandler(TavrelContext* ctx, StringRef source, StringRef fileName,
                             unsigned firstLine, raw_ostream& errs);

  /// Reports the mismatches; success when every annotation and diagnostic
  /// agreed.
  LogicalResult verify();

  struct Expectation {
    DiagnosticSeverity severity;
    unsigned line; // the line the annotation points at
    unsigned annotationLine;
    unsigned column; // of the annotation
    std::string text;
    bool matched = false;
  };
  const std::vector<Expectation>& getExpectations() const { return expectations; }

private:
  void handle(Diagnostic& diag);
  void handleOne(DiagnosticSeverity severity, Location loc, StringRef message,
                 std::optional<unsigned> fallbackLine);

  std::string fileName;
  raw_ostream& errs;
  std::vector<Expectation> expectations;
  std::vector<std::string> unexpected;
  std::vector<std::string> malformed;
};

} // namespace tavrel

#endif // TAVREL_ASM_EXPECTEDDIAGNOSTICS_H
