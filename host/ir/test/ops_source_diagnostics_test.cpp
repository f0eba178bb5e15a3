//===- ops_source_diagnostics_test.cpp - Diagnostics with source lines ----===//

#include "ops_TestDialect.h"

#include "tavrel/ir/SourceMgrDiagnosticHandler.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;
using namespace tavrel::test;

namespace {

TEST(SourceMgrDiagnostics, LinesAndCaretsForTheDiagnosticAndEachNote) {
  TestIR ir;
  SourceMgr sources;
  sources.addBuffer("t.ir", "first\r\n\tsecond line\nthird");
  std::string out;
  quarn::raw_string_ostream os(out);
  SourceMgrDiagnosticHandler handler(sources, &ir.ctx, os);
  {
    InFlightDiagnostic diag = emitError(FileLineColLoc::get(&ir.ctx, "t.ir", 2, 3), "bad");
    diag.attachNote(FileLineColLoc::get(&ir.ctx, "t.ir", 3, 5)) << "see here";
    diag.attachNote(UnknownLoc::get(&ir.ctx)) << "nowhere";
  }
  // Past the end of its line, on line 1 with its CR dropped, a line that
  // does not exist, a file that is not held.
  emitWarning(FileLineColLoc::get(&ir.ctx, "t.ir", 1, 40), "long");
  emitRemark(FileLineColLoc::get(&ir.ctx, "t.ir", 4, 1), "after the end");
  emitError(FileLineColLoc::get(&ir.ctx, "other.ir", 1, 1), "elsewhere");
  EXPECT_EQ(out, "t.ir:2:3: error: bad\n"
                 "\tsecond line\n"
                 "\t ^\n"
                 "t.ir:3:5: note: see here\n"
                 "third\n"
                 "    ^\n"
                 "<unknown>: note: nowhere\n"
                 "t.ir:1:40: warning: long\n"
                 "first\n"
                 "     ^\n"
                 "t.ir:4:1: remark: after the end\n"
                 "other.ir:1:1: error: elsewhere\n");
}

TEST(SourceMgrDiagnostics, ManagerAnswersLinesOfHeldFilesOnly) {
  SourceMgr sources;
  EXPECT_FALSE(sources.getLine("a", 1));
  sources.addBuffer("a", "x\ny\n");
  EXPECT_EQ(*sources.getLine("a", 2), "y");
  EXPECT_EQ(*sources.getLine("a", 3), ""); // after the last line break
  EXPECT_FALSE(sources.getLine("a", 4));
  EXPECT_FALSE(sources.getLine("a", 0));
  // A new text under the same name replaces the old one and its lines.
  sources.addBuffer("a", "only");
  EXPECT_EQ(*sources.getLine("a", 1), "only");
  EXPECT_FALSE(sources.getLine("a", 2));
  EXPECT_EQ(*sources.getBuffer("a"), "only");
  // A text taken over is held without a copy and replaces lines the same way.
  std::string large(4096, 'z');
  large += "\nlast";
  const char* storage = large.data();
  sources.takeBuffer("a", std::move(large));
  EXPECT_EQ(sources.getBuffer("a")->data(), storage);
  EXPECT_EQ(*sources.getLine("a", 2), "last");
  EXPECT_EQ(sources.getLine("a", 1)->size(), 4096u);
}

} // namespace
