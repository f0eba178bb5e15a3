//===- asm_printer_test.cpp - Printing from code ---------------------===//
//
// Value naming (numbers per isolated scope, name hints made unique), ops
// printed on their own with the names of their scope, and the pieces of
// OpAsmPrinter that op hooks use.
//
//===----------------------------------------------------------------------===//
#include "asm_TestDialect.h"

#include "tavrel/asm/AsmPrinterBase.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Verifier.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

namespace {

class PrinterTest : public ::testing::Test {
protected:
  PrinterTest() {
    ctx.getOrLoadDialect<func::FuncDialect>();
    ctx.getOrLoadDialect<asmtest::AsmTestDialect>();
    // Lets generic ops such as "test.x", which no loaded dialect defines, be parsed and printed in
    // the tests below.
    ctx.allowUnregisteredDialects();
  }

  // Returns null when the text does not parse or verify, which is why callers assert the result
  // before they print it.
  OwningOpRef<Operation*> parse(StringRef text) {
    ParserConfig config(&ctx);
    return parseSourceString(text, config);
  }
  static std::string print(Operation* op, OpPrintingFlags flags = OpPrintingFlags()) {
    std::string text;
    quarn::raw_string_ostream os(text);
    op->print(os, flags);
    os.flush();
    return text;
  }

  TavrelContext ctx;
};

TEST_F(PrinterTest, NameHintsAreMadeUniqueInOrderOfAppearance) {
  // The source names are not kept. Results of `asmtest.hint` ask for "mapped" and its block
  // arguments for "in"; the first taker gets the plain name and later ones a suffix, so %a, %b and
  // %d become %mapped, %mapped_0 and %mapped_1.
  OwningOpRef<Operation*> top =
      parse("func.func @f() {\n"
            "  %a = \"asmtest.hint\"() : () -> i32\n"
            "  %b = \"asmtest.hint\"() : () -> i32\n"
            "  %c = \"test.plain\"() : () -> i32\n"
            "  %d:2 = \"asmtest.hint\"() ({\n"
            "  ^bb0(%x: i32, %y: i32):\n"
            "    \"test.use\"(%x, %y, %a, %b, %c) : (i32, i32, i32, i32, i32) -> ()\n"
            "  }) : () -> (i32, i32)\n"
            "  func.return\n"
            "}");
  ASSERT_TRUE(top);
  std::string printed = print(top.get());
  EXPECT_NE(printed.find("%mapped = \"asmtest.hint\"() : () -> i32"), std::string::npos) << printed;
  EXPECT_NE(printed.find("%mapped_0 = \"asmtest.hint\"() : () -> i32"), std::string::npos)
      << printed;
  // Unhinted results keep counting from 0 within the function.
  EXPECT_NE(printed.find("%0 = \"test.plain\"() : () -> i32"), std::string::npos) << printed;
  // A hint on the first result names the whole group.
  EXPECT_NE(printed.find("%mapped_1:2 = \"asmtest.hint\"() ({"), std::string::npos) << printed;
  // Suffixes are counted for each hint separately: "in" starts again at _0 although "mapped" has
  // reached _1.
  EXPECT_NE(printed.find("^bb0(%in: i32, %in_0: i32):"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\"test.use\"(%in, %in_0, %mapped, %mapped_0, %0)"), std::string::npos)
      << printed;
  // And the printed names parse back to the same text.
  OwningOpRef<Operation*> again = parse(printed);
  ASSERT_TRUE(again);
  // Source and output use different names, so the round trip is checked from the first output on.
  EXPECT_EQ(print(again.get()), printed);
}

TEST_F(PrinterTest, HintSuffixesFollowTheTextAndNeverTakeAutomaticNames) {
  // Here `asmtest.hint` takes the wanted names from `result_name` and `arg_name`, so that a hint
  // can imitate an automatic name. %p has no hint and holds %arg0.
  OwningOpRef<Operation*> top =
      parse("func.func @f(%p: i32) {\n"
            "  %w = \"test.wrap\"() ({\n"
            "    %a = \"asmtest.hint\"() : () -> i32\n"
            "    \"test.use\"(%a, %p) : (i32, i32) -> ()\n"
            "  }) : () -> i32\n"
            "  %b = \"asmtest.hint\"() : () -> i32\n"
            "  %c = \"asmtest.hint\"() {result_name = \"arg0\"} : () -> i32\n"
            "  \"asmtest.hint\"() ({\n"
            "  ^bb0(%x: i32, %y: i32):\n"
            "    \"test.use\"(%x, %y, %c) : (i32, i32, i32) -> ()\n"
            "  }) {arg_name = \"arg1\"} : () -> ()\n"
            "  func.return\n"
            "}");
  ASSERT_TRUE(top);
  std::string printed = print(top.get());
  // The nested hint comes first in the text, so it keeps the plain name even
  // though the outer op's result is named before the nested region is
  // numbered.
  EXPECT_NE(printed.find("%mapped = \"asmtest.hint\"() : () -> i32\n"
                         "      \"test.use\"(%mapped, %arg0)"),
            std::string::npos)
      << printed;
  // This is %b: later in the text than the nested op, it takes the first suffix.
  EXPECT_NE(printed.find("%mapped_0 = \"asmtest.hint\"() : () -> i32"), std::string::npos)
      << printed;
  // `argN` is the automatic names' shape: such a hint takes a suffix.
  EXPECT_NE(printed.find("%arg0_0 = \"asmtest.hint\"() {result_name = \"arg0\"}"),
            std::string::npos)
      << printed;
  // No automatic %arg1 exists here, since %p is the only block argument without a hint; the shape
  // of the hint alone forces the suffix, on both arguments.
  EXPECT_NE(printed.find("^bb0(%arg1_0: i32, %arg1_1: i32):"), std::string::npos) << printed;
  EXPECT_NE(printed.find("\"test.use\"(%arg1_0, %arg1_1, %arg0_0)"), std::string::npos) << printed;
  OwningOpRef<Operation*> again = parse(printed);
  ASSERT_TRUE(again);
  EXPECT_EQ(print(again.get()), printed);
}

TEST_F(PrinterTest, NumberingRestartsInEachIsolatedScope) {
  OwningOpRef<Operation*> top = parse("func.func @f() {\n"
                                      "  %a = \"test.x\"() : () -> i32\n"
                                      "  func.return\n"
                                      "}\n"
                                      "func.func @g() {\n"
                                      "  %a = \"test.x\"() : () -> i32\n"
                                      "  %b = \"test.x\"() : () -> i32\n"
                                      "  func.return\n"
                                      "}");
  ASSERT_TRUE(top);
  std::string printed = print(top.get());
  // The checks on @g search from here, as @f also has a %0 that would satisfy the first of them.
  size_t g = printed.find("@g");
  ASSERT_NE(g, std::string::npos);
  EXPECT_NE(printed.find("%0 = \"test.x\"", g), std::string::npos) << printed;
  EXPECT_NE(printed.find("%1 = \"test.x\"", g), std::string::npos) << printed;
  // Had @g gone on from the %0 of @f, its two results would be %1 and %2.
  EXPECT_EQ(printed.find("%2"), std::string::npos) << printed;
}

TEST_F(PrinterTest, NestedOpPrintsWithTheNamesOfItsScope) {
  OwningOpRef<Operation*> top = parse("func.func @f(%a: i32, %b: i32) -> i32 {\n"
                                      "  %0 = \"test.x\"(%b) : (i32) -> i32\n"
                                      "  func.return %0 : i32\n"
                                      "}");
  ASSERT_TRUE(top);
  auto fn = cast<func::FuncOp>(&cast<ModuleOp>(top.get()).getBody()->front());
  // The terminator uses a value defined by another op, so when printed alone it still has to take
  // the name from the enclosing function.
  Operation* ret = &fn.getBody().front().back();
  EXPECT_EQ(print(ret), "func.return %0 : i32");
  // The generic form changes the spelling of the op but not the names of its operands.
  EXPECT_EQ(print(ret, OpPrintingFlags().printGenericOpForm()),
            "\"func.return\"(%0) : (i32) -> ()");
  std::string value;
  quarn::raw_string_ostream os(value);
  // A value printed by itself gets no name from its scope: a block argument is described by type
  // and index, here %b at index 1.
  os << fn.getBody().front().getArgument(1);
  os.flush();
  EXPECT_EQ(value, "<block argument> of type 'i32' at index: 1");
}

TEST_F(PrinterTest, OpInANestedRegionPrintsWithTheNumbersOfTheWholeBody) {
  // The body's own values come first (%0, %1, %arg0, %arg1); the nested
  // region continues from there whichever op is printed on its own.
  OwningOpRef<Operation*> top = parse("func.func @f(%a: i32) {\n"
                                      "  %r = \"test.outer\"() ({\n"
                                      "  ^bb0(%x: i32):\n"
                                      "    %n = \"test.x\"(%x, %a) : (i32, i32) -> i32\n"
                                      "    \"test.yield\"(%n) : (i32) -> ()\n"
                                      "  }) : () -> i32\n"
                                      "  %s = \"test.x\"(%r) : (i32) -> i32\n"
                                      "  \"test.br\"()[^next] : () -> ()\n"
                                      "^next(%b: i32):\n"
                                      "  func.return\n"
                                      "}");
  ASSERT_TRUE(top);
  auto fn = cast<func::FuncOp>(&cast<ModuleOp>(top.get()).getBody()->front());
  Operation* outer = &fn.getBody().front().front();
  Block& payload = outer->getRegion(0).front();
  // %r and %s take %0 and %1, %a and %b take %arg0 and %arg1; only then come the nested %x as
  // %arg2 and %n as %2, although %n stands before %s in the text.
  EXPECT_EQ(print(&payload.front()), "%2 = \"test.x\"(%arg2, %arg0) : (i32, i32) -> i32");
  std::string block;
  quarn::raw_string_ostream os(block);
  // Printing a block has to arrive at the same numbers as printing an op inside it.
  payload.print(os);
  os.flush();
  EXPECT_NE(block.find("^bb0(%arg2: i32):"), std::string::npos) << block;
  EXPECT_NE(block.find("\"test.yield\"(%2) : (i32) -> ()"), std::string::npos) << block;
  EXPECT_EQ(print(&*std::next(fn.getBody().front().begin())), "%1 = \"test.x\"(%0) : (i32) -> i32");
}

// Nested regions are numbered as they are printed; a value used before its
// region is printed or after it is done still takes the number a numbering
// of the whole body gives it.
TEST_F(PrinterTest, ValuesUsedOutsideTheirRegionKeepTheirNumbers) {
  struct Case {
    const char* name;
    bool useBefore; // else after
    const char* expected;
  };
  // Numbering the whole body gives %r 0, %s 1, %i 2 and %deep 3, so both cases must show %3 for
  // the moved use: ahead of the op that defines it in one, after its region has closed in the
  // other.
  const Case cases[] = {
      {"before", true, "\"test.use\"(%3) : (i32) -> ()\n    %0 = \"test.outer\""},
      {"after", false, "%1 = \"test.x\"(%3) : (i32) -> i32"},
  };
  for (const Case& c : cases) {
    OwningOpRef<Operation*> top = parse("func.func @f(%a: i32) {\n"
                                        "  \"test.use\"(%a) : (i32) -> ()\n"
                                        "  %r = \"test.outer\"() ({\n"
                                        "  ^bb0(%x: i32):\n"
                                        "    %i = \"test.inner\"() ({\n"
                                        "    ^bb0(%y: i32):\n"
                                        "      %deep = \"test.x\"(%y) : (i32) -> i32\n"
                                        "      \"test.yield\"(%deep) : (i32) -> ()\n"
                                        "    }) : () -> i32\n"
                                        "    \"test.yield\"(%i) : (i32) -> ()\n"
                                        "  }) : () -> i32\n"
                                        "  %s = \"test.x\"(%r) : (i32) -> i32\n"
                                        "  func.return\n"
                                        "}");
    ASSERT_TRUE(top) << c.name;
    auto fn = cast<func::FuncOp>(&cast<ModuleOp>(top.get()).getBody()->front());
    Block& body = fn.getBody().front();
    // Positions in the body: "test.use" is first, "test.outer" second, and the op behind %s third,
    // which the "after" case rewires.
    Operation* use = &body.front();
    Operation* outer = &*std::next(body.begin());
    Operation* inner = &outer->getRegion(0).front().front();
    // The value two regions down. Its use outside them is set on the parsed op, so the parse and
    // its verification never see it. An i32 replaces an i32, so the printed operand types stay the
    // same.
    Value deep = inner->getRegion(0).front().front().getResult(0);
    (c.useBefore ? use : &*std::next(body.begin(), 2))->setOperand(0, deep);
    std::string printed = print(top.get());
    EXPECT_NE(printed.find(c.expected), std::string::npos) << c.name << "\n" << printed;
    // The rest keeps the numbers of the whole body.
    EXPECT_NE(printed.find("^bb0(%arg1: i32):\n      %2 = \"test.inner\""), std::string::npos)
        << c.name << "\n"
        << printed;
    EXPECT_NE(printed.find("^bb0(%arg2: i32):\n        %3 = \"test.x\"(%arg2)"), std::string::npos)
        << c.name << "\n"
        << printed;
    EXPECT_NE(printed.find("\"test.yield\"(%2) : (i32) -> ()\n    }) : () -> i32"),
              std::string::npos)
        << c.name << "\n"
        << printed;
  }
}

TEST_F(PrinterTest, OpsBuiltFromCodePrint) {
  OpBuilder builder(&ctx);
  // The module, the function and the return share this location, so with debug info each must end
  // in the same 2:3.
  Location loc = FileLineColLoc::get(&ctx, "built.ir", 2, 3);
  OwningOpRef<ModuleOp> module(ModuleOp::create(loc));
  Type i32 = IntegerType::get(&ctx, 32);
  auto fn = func::FuncOp::create(loc, "built", FunctionType::get(&ctx, {i32}, {i32}));
  // The function is built detached and joins the module before its body is filled, so printing the
  // module shows the finished body.
  module.get().push_back(fn.getOperation());
  // The entry block has one argument for the single function input, so returning its arguments
  // fits the type (i32) -> i32.
  Block* entry = fn.addEntryBlock();
  builder.setInsertionPointToEnd(entry);
  OperationState state(loc, func::ReturnOp::getOperationName());
  state.addOperands(ValueRange(entry->getArguments()));
  builder.create(state);
  EXPECT_EQ(print(module.get().getOperation()), "module {\n"
                                                "  func.func @built(%arg0: i32) -> i32 {\n"
                                                "    func.return %arg0 : i32\n"
                                                "  }\n"
                                                "}");
  // With debug info each op is followed by its location, after the closing brace where there is
  // one. The block argument shows none.
  EXPECT_EQ(print(module.get().getOperation(), OpPrintingFlags().enableDebugInfo()),
            "module {\n"
            "  func.func @built(%arg0: i32) -> i32 {\n"
            "    func.return %arg0 : i32 loc(\"built.ir\":2:3)\n"
            "  } loc(\"built.ir\":2:3)\n"
            "} loc(\"built.ir\":2:3)");
}

TEST_F(PrinterTest, ValuesOfNullTypeAreRefusedByTheVerifierAndThePrinter) {
  // A null result, and a null block argument under an op of good types:
  // each is reported at the op that holds it, and nothing is printed.
  Location loc = FileLineColLoc::get(&ctx, "null.ir", 4, 5);
  Type i32 = IntegerType::get(&ctx, 32);
  struct Case {
    const char* name;
    Type resultType, argumentType;
    const char* verifierMessage;
  };
  // Each row leaves just one of the two types null, so that the result check and the argument
  // check are exercised separately.
  const Case cases[] = {
      {"result", Type(), i32, "'unknown.holder' op result #0 has no type"},
      {"block argument", i32, Type(), "'unknown.holder' op block argument #0 has no type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built from an OperationState rather than parsed, which lets the test put a null Type where
    // text would need a type name.
    OperationState state(loc, "unknown.holder");
    state.addTypes({c.resultType});
    state.addRegion();
    OwningOpRef<Operation*> op(Operation::create(state));
    Block* block = new Block();
    op.get()->getRegion(0).push_back(block);
    block->addArgument(c.argumentType, loc);

    CapturingDiagnosticHandler diags(&ctx);
    EXPECT_TRUE(failed(verify(op.get())));
    ASSERT_EQ(diags.getErrorMessages().size(), 1u);
    EXPECT_EQ(diags.getErrorMessages()[0], c.verifierMessage);

    // Drops the verifier's error, so that the count below is the printer's alone.
    diags.clear();
    std::string text;
    quarn::raw_string_ostream os(text);
    EXPECT_TRUE(failed(printOperationChecked(op.get(), os, OpPrintingFlags())));
    os.flush();
    // Empty, not cut short: once a null type is found, not even the text ahead of it may have
    // reached the stream.
    EXPECT_EQ(text, "");
    ASSERT_EQ(diags.getErrorMessages().size(), 1u);
    EXPECT_EQ(diags.getErrorMessages()[0], "cannot print a value of null type");
    EXPECT_EQ(cast<FileLineColLoc>(diags.getDiagnostics()[0].location).getLine(), 4u);
  }
}

TEST_F(PrinterTest, EmptyRegionsAndEmptyBlocksStayDistinct) {
  // The first region has no blocks at all; `^bb0:` gives the second one a block without ops or
  // arguments.
  OwningOpRef<Operation*> top = parse("\"test.r\"() ({\n}, {\n^bb0:\n}) : () -> ()");
  ASSERT_TRUE(top);
  Operation* op = &cast<ModuleOp>(top.get()).getBody()->front();
  EXPECT_TRUE(op->getRegion(0).empty());
  EXPECT_FALSE(op->getRegion(1).empty());
  // The label is printed even for a block with no arguments; without it the second region would
  // read back as empty, like the first.
  EXPECT_EQ(print(op), "\"test.r\"() ({\n}, {\n^bb0:\n}) : () -> ()");
}

} // namespace
