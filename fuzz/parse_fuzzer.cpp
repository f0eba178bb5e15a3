//===- parse_fuzzer.cpp - Fuzzing the text parser ---------------------===//
//
// Feeds arbitrary bytes to the parser with every dialect loaded and
// unregistered ops allowed. Whatever parses is printed in both forms and
// parsed again, so the printer and the parser's second pass run too.
// Diagnostics are dropped; crashes, hangs and leaks are what counts.
//
//===----------------------------------------------------------------------===//
#include "FuzzContext.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Operation.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tavrel;

namespace {
void parseAndPrint(TavrelContext& ctx, StringRef text, int rounds) {
  ParserConfig config(&ctx);
  OwningOpRef<Operation*> op = parseSourceString(text, config, SourceInfo{"fuzz.ir", 1});
  if (!op || rounds == 0)
    return;
  for (bool generic : {false, true}) {
    std::string printed;
    quarn::raw_string_ostream os(printed);
    op.get()->print(os, OpPrintingFlags().printGenericOpForm(generic).enableDebugInfo(generic));
    os.flush();
    parseAndPrint(ctx, printed, rounds - 1);
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TavrelContext& ctx = getFuzzContext();
  ScopedDiagnosticHandler dropAll(&ctx, [](Diagnostic&) {});
  parseAndPrint(ctx, StringRef(reinterpret_cast<const char*>(data), size), 1);
  return 0;
}
