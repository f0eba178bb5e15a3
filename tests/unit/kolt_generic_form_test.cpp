//===- kolt_generic_form_test.cpp - The generic-form text tests, in process -===//
//
// Runs the generic-form text tests of tests/ir/brivel/generic-form/*.ir
// through the parser and verifier of this process, with the ops registered as
// the fixture registers them: each `// -----` chunk is parsed and verified
// under its `expected-error` annotations, and a chunk that verifies is printed
// in the generic form, parsed again and printed again, and written as bytecode
// at versions 5 and 6 and read back, which must all give the same text. The
// driver runs the same files as text tests.
//
//===----------------------------------------------------------------------===//

#include "bytecode_round_trip.h"
#include "kolt_test_support.h"

#include "quarn/raw_ostream.h"
#include "tavrel/asm/ExpectedDiagnostics.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/asm/SplitInput.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/ir/OwningOpRef.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tavrel;

namespace kolt_test {
namespace {

std::filesystem::path testDirectory() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "ir" / "brivel" /
         "generic-form";
}

std::vector<std::string> testFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(testDirectory(), ec)) {
    if (entry.path().extension() != ".ir")
      continue;
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

/// One context per chunk, with the ops the fixture registers and func.
class ChunkContext : public KoltTest {
public:
  void TestBody() override {}
  ChunkContext() { context.getOrLoadDialect<func::FuncDialect>(); }
};

std::string printGeneric(Operation* op) {
  std::string text;
  quarn::raw_string_ostream os(text);
  op->print(os, OpPrintingFlags().printGenericOpForm());
  return text;
}

class KoltGenericFormTest : public ::testing::TestWithParam<std::string> {};

TEST_P(KoltGenericFormTest, DiagnosticsAndRoundTrip) {
  std::filesystem::path path = testDirectory() / GetParam();
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string contents = buffer.str();

  for (const SourceChunk& chunk : splitInputFile(contents)) {
    SCOPED_TRACE("chunk at line " + std::to_string(chunk.firstLine));
    bool expectsErrors = chunk.text.find("expected-error") != StringRef::npos;
    std::string printed;
    {
      ChunkContext chunkContext;
      std::string mismatches;
      quarn::raw_string_ostream errs(mismatches);
      ExpectedDiagnosticsHandler handler(chunkContext.ctx(), chunk.text, path.string(),
                                         chunk.firstLine, errs);
      ParserConfig config(chunkContext.ctx());
      SourceInfo info{path.string(), chunk.firstLine};
      OwningOpRef<Operation*> module = parseSourceString(chunk.text, config, info);
      EXPECT_TRUE(succeeded(handler.verify())) << mismatches;
      if (expectsErrors)
        continue;
      ASSERT_TRUE(module);
      printed = printGeneric(module.get());
      for (int64_t version : {5, 6}) {
        SCOPED_TRACE("bytecode version " + std::to_string(version));
        ChunkContext reader;
        OwningOpRef<Operation*> read =
            bytecode_test::throughBytecode(module.get(), version, reader.ctx());
        ASSERT_TRUE(read);
        EXPECT_EQ(printGeneric(read.get()), printed);
      }
    }
    // The generic form parses back to the same text.
    ChunkContext again;
    ParserConfig config(again.ctx());
    OwningOpRef<Operation*> reparsed = parseSourceString(printed, config);
    ASSERT_TRUE(reparsed) << printed;
    EXPECT_EQ(printGeneric(reparsed.get()), printed);
  }
}

INSTANTIATE_TEST_SUITE_P(Kolt, KoltGenericFormTest, ::testing::ValuesIn(testFiles()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

} // namespace
} // namespace kolt_test
