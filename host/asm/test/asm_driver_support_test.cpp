//===- asm_driver_support_test.cpp - Split input, expected diagnostics ===//
//
// The pieces the driver builds --split-input-file and --verify-diagnostics
// from, checked directly: chunk boundaries and line numbers, and the
// matching rules of the annotations.
//
//===----------------------------------------------------------------------===//
#include "tavrel/asm/ExpectedDiagnostics.h"
#include "tavrel/asm/SplitInput.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Location.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

namespace {

TEST(SplitInputTest, ChunksKeepTheirLineNumbers) {
  std::string text = "a\n// -----\nb\nc\n  // -----  \n\n// -----\nd";
  std::vector<SourceChunk> chunks = splitInputFile(text);
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].text, "a\n");
  EXPECT_EQ(chunks[0].firstLine, 1u);
  EXPECT_EQ(chunks[1].text, "b\nc\n");
  EXPECT_EQ(chunks[1].firstLine, 3u);
  EXPECT_EQ(chunks[2].text, "\n");
  EXPECT_EQ(chunks[2].firstLine, 6u);
  EXPECT_EQ(chunks[3].text, "d");
  EXPECT_EQ(chunks[3].firstLine, 8u);
  // Lines that merely contain the marker do not cut.
  EXPECT_EQ(splitInputFile("x // ----- y\n// CHECK: // -----").size(), 1u);
}

class ExpectedDiagnosticsTest : public ::testing::Test {
protected:
  // Uses the buffer name the handlers are given; the column defaults to 1 because annotations
  // match by line.
  Location at(unsigned line, unsigned column = 1) {
    return FileLineColLoc::get(&ctx, "t.ir", line, column);
  }
  TavrelContext ctx;
  std::string report;
  // Writes into `report`, so it must stay declared after it: members are initialized in
  // declaration order.
  quarn::raw_string_ostream os{report};
};

TEST_F(ExpectedDiagnosticsTest, AnnotationsMatchBySeverityLineAndSubstring) {
  const char* source = "op // expected-error {{bad thing}}\n"  // line 10
                       "// expected-warning @+1 {{careful}}\n" // line 11
                       "op\n"                                  // line 12
                       "op\n"                                  // line 13
                       "// expected-remark @above {{noted}}\n" // line 14
                       "// expected-error @below {{first}} expected-error @below {{second}}\n"
                       "op\n"; // line 16
  {
    ExpectedDiagnosticsHandler handler(&ctx, source, "t.ir", 10, os);
    emitError(at(10), "a bad thing happened");
    emitWarning(at(12), "be careful");
    emitRemark(at(13), "noted here");
    // Emitted in the reverse of the annotation order: "second one" has to pair with {{second}} and
    // leave {{first}} for the next error.
    emitError(at(16), "second one");
    emitError(at(16), "the first");
    EXPECT_TRUE(succeeded(handler.verify()));
    os.flush();
  }
  EXPECT_TRUE(report.empty()) << report;
}

TEST_F(ExpectedDiagnosticsTest, MismatchesAreReportedBothWays) {
  const char* source = "op // expected-error {{missing}}\n"
                       "op // expected-warning {{wrong severity}}\n";
  ExpectedDiagnosticsHandler handler(&ctx, source, "t.ir", 1, os);
  emitError(at(2, 4), "wrong severity");
  EXPECT_TRUE(failed(handler.verify()));
  os.flush();
  EXPECT_NE(report.find("t.ir:2:4: error: unexpected error: wrong severity"), std::string::npos)
      << report;
  // A missing diagnostic is placed at its annotation: `expected-error` begins at column 7, after
  // "op // ".
  EXPECT_NE(report.find("t.ir:1:7: error: expected error \"missing\" was not produced"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("expected warning \"wrong severity\" was not produced"), std::string::npos)
      << report;
}

TEST_F(ExpectedDiagnosticsTest, OneAnnotationMatchesOneDiagnostic) {
  ExpectedDiagnosticsHandler handler(&ctx, "op // expected-error {{twice}}\n", "t.ir", 1, os);
  emitError(at(1), "twice");
  // The first error uses the annotation up, so this one, though identical, has nothing left to
  // match.
  emitError(at(1), "twice");
  EXPECT_TRUE(failed(handler.verify()));
  os.flush();
  EXPECT_NE(report.find("unexpected error: twice"), std::string::npos) << report;
}

TEST_F(ExpectedDiagnosticsTest, MalformedAnnotationsFail) {
  // `+x` is no line offset and `oops` has no braces. No diagnostic is emitted, so the malformed
  // annotations alone make verify() fail.
  ExpectedDiagnosticsHandler handler(&ctx, "// expected-error @+x {{a}}\n// expected-error oops\n",
                                     "t.ir", 1, os);
  EXPECT_TRUE(failed(handler.verify()));
  os.flush();
  EXPECT_NE(report.find("t.ir:1:4: error: malformed expected-diagnostic annotation"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("t.ir:2:4: error: malformed expected-diagnostic annotation"),
            std::string::npos)
      << report;
}

} // namespace
