//===- ops_diagnostics_test.cpp - Diagnostics and their rendering ---------===//

#include "ops_TestDialect.h"

#include <gtest/gtest.h>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Follows diagnostics from emission, through streaming, to whichever handler takes them. An
// in-flight diagnostic is reported when it is destroyed: at the end of the statement for a
// temporary, at the closing brace for a named one. Handlers stack on the context with the newest
// asked first, and one that answers failure passes the diagnostic down. With no handler
// registered, the text goes to stderr.
TEST(OpsDiagnostics, StreamedPiecesUseTheirTextForms) {
  TestIR ir;
  CapturingDiagnosticHandler diags(&ir.ctx);
  Type tensor = RankedTensorType::get({4, ShapedType::kDynamic}, ir.i32());
  emitError(ir.fileLoc(3)) << "type " << tensor << ", attr " << IntegerAttr::get(ir.i32(), 5)
                           << ", name '" << StringAttr::get(&ir.ctx, "foo") << "', " << int64_t(-9)
                           << " " << 7u << " " << ShapedType::kDynamic << " "
                           << OperationName("test.add", &ir.ctx);
  ASSERT_EQ(diags.size(), 1u);
  const CapturedDiagnostic& d = diags.getDiagnostics()[0];
  EXPECT_EQ(d.severity, DiagnosticSeverity::Error);
  // The dynamic size prints as "?" inside a type, but streamed on its own it is just an int64_t
  // and prints as the smallest value of that type.
  EXPECT_EQ(d.message, "type tensor<4x?xi32>, attr 5 : i32, name 'foo', -9 7 "
                       "-9223372036854775808 test.add");
}

TEST(OpsDiagnostics, OpErrorsArePrefixedWithTheOpName) {
  TestIR ir;
  CapturingDiagnosticHandler diags(&ir.ctx);
  ConstOp c = ir.constant(1);
  // The op-name prefix is in place before the first streamed piece. Converting to LogicalResult
  // gives failure, so code can return the diagnostic directly.
  LogicalResult result = c.emitOpError() << "is wrong by " << 2;
  EXPECT_TRUE(failed(result));
  (void)c->emitError("plain");
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(diags.getDiagnostics()[0].message, "'test.const' op is wrong by 2");
  EXPECT_EQ(diags.getDiagnostics()[1].message, "plain");
}

// An op at the unknown location inside a region is reported at the nearest
// enclosing op that has a known location; the text stays as it was.
TEST(OpsDiagnostics, UnknownLocationsInsideRegionsReportAtTheEnclosingOp) {
  TestIR ir;
  CapturingDiagnosticHandler diags(&ir.ctx);
  RegionOp outer = ir.b.create<RegionOp>(ir.fileLoc(4));
  Block* outerBody = &outer->getRegion(0).emplaceBlock();
  OpBuilder inside(&ir.ctx);
  inside.setInsertionPointToEnd(outerBody);
  RegionOp middle = inside.create<RegionOp>(ir.loc());
  inside.setInsertionPointToEnd(&middle->getRegion(0).emplaceBlock());
  ConstOp unknownInner = inside.create<ConstOp>(ir.loc(), IntegerAttr::get(ir.i32(), 1));
  ConstOp knownInner = inside.create<ConstOp>(ir.fileLoc(9), IntegerAttr::get(ir.i32(), 2));
  // ir.b was never moved into the nested regions, so this op sits directly in the module body and
  // is expected to keep its own unknown location.
  ConstOp topLevel = ir.constant(3);

  struct Case {
    Operation* op;
    Location reported;
  } cases[] = {
      {unknownInner, ir.fileLoc(4)},
      {middle, ir.fileLoc(4)},
      {knownInner, ir.fileLoc(9)},
      {topLevel, ir.loc()},
  };
  for (const Case& c : cases) {
    (void)c.op->emitOpError("is wrong");
    (void)c.op->emitRemark("noted");
  }
  // Every case emits an error and then a remark, so case i owns entries 2i and 2i + 1; case 2, for
  // instance, owns 4 and 5.
  ASSERT_EQ(diags.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CapturedDiagnostic& error = diags.getDiagnostics()[2 * i];
    EXPECT_EQ(error.location, cases[i].reported) << i;
    EXPECT_EQ(error.message, "'" + cases[i].op->getName().getStringRef().str() + "' op is wrong");
    EXPECT_EQ(diags.getDiagnostics()[2 * i + 1].location, cases[i].reported) << i;
  }
}

TEST(OpsDiagnostics, AbandonedAndInactiveDiagnosticsReportNothing) {
  TestIR ir;
  CapturingDiagnosticHandler diags(&ir.ctx);
  {
    InFlightDiagnostic diag = emitError(ir.loc(), "dropped");
    EXPECT_TRUE(diag.isActive());
    // From here on the destructor has nothing to report, and text streamed later is ignored.
    diag.abandon();
    EXPECT_FALSE(diag.isActive());
    diag << "ignored";
    // The conversion still means failure after abandoning, so silencing a message does not turn an
    // error path into success.
    LogicalResult asResult = diag;
    EXPECT_TRUE(failed(asResult));
  }
  InFlightDiagnostic inactive;
  ParseResult parsed = std::move(inactive);
  EXPECT_TRUE(bool(parsed)); // a failed parse reads true
  EXPECT_TRUE(diags.empty());
}

TEST(OpsDiagnostics, HandlersStackAndPassOn) {
  TestIR ir;
  CapturingDiagnosticHandler outer(&ir.ctx);
  {
    int seen = 0;
    // Declines warnings, takes errors.
    ScopedDiagnosticHandler inner(&ir.ctx, [&](Diagnostic& d) -> LogicalResult {
      ++seen;
      // Success means handled and ends the search; failure hands the diagnostic to `outer`. So "e"
      // stops here and "w" goes on.
      return success(d.getSeverity() == DiagnosticSeverity::Error);
    });
    emitError(ir.loc(), "e");
    emitWarning(ir.loc(), "w");
    EXPECT_EQ(seen, 2);
  }
  // `inner` unregistered itself at the brace, so the remark goes straight to `outer`.
  emitRemark(ir.loc(), "r");
  ASSERT_EQ(outer.size(), 2u);
  EXPECT_EQ(outer.getDiagnostics()[0].message, "w");
  EXPECT_EQ(outer.getDiagnostics()[1].severity, DiagnosticSeverity::Remark);
}

TEST(OpsDiagnostics, DefaultHandlerFormat) {
  TestIR ir;
  ::testing::internal::CaptureStderr();
  emitError(ir.fileLoc(12)) << "bad thing";
  {
    // The scope makes the warning print before the next error is emitted, with its note following
    // it.
    InFlightDiagnostic diag = emitWarning(ir.loc());
    diag << "no file";
    diag.attachNote(ir.fileLoc(2)) << "see here";
  }
  // A named location prints as the file location it wraps; the name "n" does not appear.
  emitError(NameLoc::get(StringAttr::get(&ir.ctx, "n"), ir.fileLoc(4)), "named");
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "t.ir:12:1: error: bad thing\n"
                 "<unknown>: warning: no file\n"
                 "t.ir:2:1: note: see here\n"
                 "t.ir:4:1: error: named\n");
}

} // namespace
