//===- bytecode_reader_fuzzer.cpp - Fuzzing the bytecode reader -------===//
//
// Feeds arbitrary bytes to the bytecode reader with every dialect loaded and
// unregistered ops allowed; whatever reads is verified, printed and written
// again at both versions, so the IR the reader accepts is exercised too.
//
// Seeds are the text tests (tests/ir): an input that is not bytecode is
// parsed as text (one of its `// -----` chunks) and its bytecode is read
// instead, and the custom mutator turns such an input into that bytecode
// before mutating it, so the corpus grows from the tests' bytecode. Mutants
// keep the magic, so only the seeds themselves ever reach the text parser
// (which has a fuzzer of its own).
// Diagnostics are dropped; crashes, hangs and leaks are what counts.
//
//===----------------------------------------------------------------------===//
#include "FuzzContext.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/asm/SplitInput.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Operation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrel;

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {
/// The bytecode of the chunk `pick` (modulo the chunk count) of a text
/// input, or empty when that chunk does not parse.
std::string textToBytecode(TavrelContext& ctx, StringRef text, unsigned pick, int64_t version) {
  std::vector<SourceChunk> chunks = splitInputFile(text);
  if (chunks.empty())
    return std::string();
  const SourceChunk& chunk = chunks[pick % chunks.size()];
  ParserConfig config(&ctx, /*verifyAfterParse=*/false);
  OwningOpRef<Operation*> op =
      parseSourceString(chunk.text, config, SourceInfo{"seed.ir", chunk.firstLine});
  if (!op)
    return std::string();
  std::string bytes;
  quarn::raw_string_ostream os(bytes);
  BytecodeWriterConfig writerConfig;
  writerConfig.setDesiredBytecodeVersion(version);
  if (failed(writeBytecodeToFile(op.get(), os, writerConfig)))
    return std::string();
  return bytes;
}

void readAndUse(TavrelContext& ctx, StringRef bytes) {
  ParserConfig config(&ctx, /*verifyAfterParse=*/true);
  OwningOpRef<Operation*> op = readBytecodeOp(bytes, config, "fuzz.tbc");
  if (!op)
    return;
  std::string printed;
  quarn::raw_string_ostream os(printed);
  op.get()->print(os, OpPrintingFlags().printGenericOpForm().enableDebugInfo());
  for (int64_t version : {kMinSupportedBytecodeVersion, kCurrentBytecodeVersion}) {
    std::string again;
    quarn::raw_string_ostream bytesOut(again);
    BytecodeWriterConfig writerConfig;
    writerConfig.setDesiredBytecodeVersion(version);
    (void)writeBytecodeToFile(op.get(), bytesOut, writerConfig);
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TavrelContext& ctx = getFuzzContext();
  ScopedDiagnosticHandler dropAll(&ctx, [](Diagnostic&) {});
  StringRef input(reinterpret_cast<const char*>(data), size);
  if (isBytecode(input)) {
    readAndUse(ctx, input);
    return 0;
  }
  std::string bytes = textToBytecode(ctx, input, 0, kCurrentBytecodeVersion);
  if (!bytes.empty())
    readAndUse(ctx, bytes);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
  StringRef input(reinterpret_cast<const char*>(data), size);
  if (!isBytecode(input)) {
    TavrelContext& ctx = getFuzzContext();
    ScopedDiagnosticHandler dropAll(&ctx, [](Diagnostic&) {});
    std::string bytes = textToBytecode(
        ctx, input, seed, seed % 2 ? kMinSupportedBytecodeVersion : kCurrentBytecodeVersion);
    if (!bytes.empty() && bytes.size() <= maxSize) {
      std::memcpy(data, bytes.data(), bytes.size());
      size = bytes.size();
    }
  }
  size = LLVMFuzzerMutate(data, size, maxSize);
  if (maxSize < sizeof(kBytecodeMagic))
    return size;
  if (size < sizeof(kBytecodeMagic))
    size = sizeof(kBytecodeMagic);
  std::memcpy(data, kBytecodeMagic, sizeof(kBytecodeMagic));
  return size;
}
