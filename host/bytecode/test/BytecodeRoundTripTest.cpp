//===- BytecodeRoundTripTest.cpp - Whole modules through the format --------===//
//
// Modules written and read back at versions 5 and 6, in the same context
// (every attribute and type must come back as the same handle) and in a
// fresh one (the printed form, with locations, must come back): properties
// streamed by the op and as an attribute, dialect attributes and types by
// hook and as text, every builtin kind, forward references across blocks,
// successors and block arguments with locations.
//
//===----------------------------------------------------------------------===//
#include "BytecodeTestDialect.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

using namespace tavrel;

namespace {

/// A generic-form module touching every part of the format.
const char* const kRichModule = R"(
"bctest.plain"() ({
^bb0(%a: i32 loc("args.ir":1:2), %b: !bctest.box<f32>):
  %0 = "bctest.counted"(%a, %a, %a) <{count = 7 : i64, operandSegmentSizes = array<i32: 1, 2>}> : (i32, i32, i32) -> i64 loc("ops.ir":3:4)
  %1:2 = "bctest.tagged"(%0) <{tag = "t"}> {hooked = #bctest.counter<5>, texted = #bctest.counter<-3>} : (i64) -> (!bctest.box<index>, !bctest.box<f32>) loc(fused["x.ir":1:1, "name"("y.ir":2:2)])
  "bctest.plain"(%fwd)[^bb1, ^bb2] : (f32) -> () loc(unknown)
^bb1(%c: index):
  %fwd = "bctest.plain"() : () -> f32
  "bctest.counted"() <{operandSegmentSizes = array<i32: 0, 0>}> : () -> ()
  "bctest.plain"()[^bb1] : () -> ()
^bb2:
  "bctest.plain"() {arr = [1 : i64, "s", unit, @flat], dense = dense<[1, 2, 3]> : tensor<3xi32>, empty = {}, f = 1.500000e+00 : f32, map = affine_map<(d0, d1)[s0] -> (d0 + s0, d1 floordiv 2, d0 * 3 + d1 mod 4, d1 ceildiv 5)>, nomap = affine_map<(d0) -> ()>, splat = dense<2.500000e+00> : tensor<2x2xf32>, strided = strided<[4, 1], offset: ?>, types = [tensor<?x4xf32>, stova<4x?xf32, strided<[?, 1]>, 1>, vector<2x3xf16>, complex<f64>, (i1) -> (si8, ui16), tensor<*xbf16>, stova<*xf32, 2>, none, !tavrel.token, index, tensor<4xf32, "enc">, stova<4xf32, affine_map<(d0) -> (d0 + 2)>>], ints = array<i64: 1, -2, 3>, bools = array<i1: true, false>, floats = array<f64: 1.000000e+00>, big = 123456789012345678 : i64, neg = -1 : i8} : () -> ()
  "bctest.plain"() ({
    "bctest.plain"() ({
    }) : () -> ()
  }, {
  ^bb0:
    "bctest.plain"() : () -> ()
  }) : () -> ()
}) : () -> ()
)";

class BytecodeRoundTripTest : public bctest::ContextFixture {
protected:
  OwningOpRef<Operation*> parse(StringRef text) {
    ParserConfig config(ctx.get(), /*verifyAfterParse=*/false);
    return parseSourceString(text, config);
  }
  static std::string print(Operation* op) {
    std::string text;
    quarn::raw_string_ostream os(text);
    op->print(os, OpPrintingFlags().printGenericOpForm().enableDebugInfo());
    return text;
  }
  static std::string write(Operation* op, int64_t version) {
    std::string bytes;
    quarn::raw_string_ostream os(bytes);
    BytecodeWriterConfig config;
    config.setDesiredBytecodeVersion(version);
    EXPECT_TRUE(succeeded(writeBytecodeToFile(op, os, config)));
    return bytes;
  }
  static OwningOpRef<Operation*> read(const std::string& bytes, TavrelContext* context) {
    ParserConfig config(context, /*verifyAfterParse=*/false);
    return readBytecodeOp(bytes, config);
  }
  /// Writes `module` as version 6, reads it into a fresh context and checks
  /// that it prints the same (and, when asked, writes the same bytes again).
  void expectSameInFreshContext(Operation* module, bool expectSameBytes) {
    std::string bytes = write(module, 6);
    TavrelContext fresh(registry);
    CapturingDiagnosticHandler diagnostics(&fresh);
    OwningOpRef<Operation*> back = read(bytes, &fresh);
    ASSERT_TRUE(back) << diagnostics.str();
    EXPECT_EQ(print(back.get()), print(module));
    if (expectSameBytes) {
      EXPECT_EQ(write(back.get(), 6), bytes);
    }
  }
};

TEST_F(BytecodeRoundTripTest, RichModuleComesBackInEveryVersion) {
  OwningOpRef<Operation*> module = parse(kRichModule);
  ASSERT_TRUE(module);
  std::string expected = print(module.get());

  for (int64_t version : {5, 6}) {
    SCOPED_TRACE("version " + std::to_string(version));
    std::string bytes = write(module.get(), version);
    ASSERT_TRUE(isBytecode(bytes));

    // Same context: the same handles come back.
    OwningOpRef<Operation*> same = read(bytes, ctx.get());
    ASSERT_TRUE(same);
    EXPECT_EQ(print(same.get()), expected);

    // A fresh context rebuilds everything from the stream.
    TavrelContext fresh(registry);
    CapturingDiagnosticHandler diagnostics(&fresh);
    OwningOpRef<Operation*> other = read(bytes, &fresh);
    ASSERT_TRUE(other) << diagnostics.str();
    EXPECT_EQ(print(other.get()), expected);

    // Writing what was read gives the same bytes.
    EXPECT_EQ(write(other.get(), version), bytes);
  }
}

TEST_F(BytecodeRoundTripTest, ValuesAcrossNestedRegionsComeBack) {
  // Outer values used two regions down, sibling regions that each define
  // values, a one-block region branching to itself and several blocks.
  const char* const cases[] = {
      R"("bctest.plain"() ({
^bb0(%a: i32):
  %0 = "bctest.plain"(%a) : (i32) -> i64
  "bctest.plain"() ({
  ^bb0(%b: f32):
    %1 = "bctest.plain"(%0, %b) : (i64, f32) -> i32
    "bctest.plain"() ({
      "bctest.plain"(%a, %0, %1, %b) : (i32, i64, i32, f32) -> ()
    }) : () -> ()
  }, {
  ^bb0(%c: index):
    %2 = "bctest.plain"(%c, %0) : (index, i64) -> f32
    "bctest.plain"(%2) : (f32) -> ()
  }) : () -> ()
  %3 = "bctest.plain"(%0, %a) : (i64, i32) -> f32
}) : () -> ())",
      R"("bctest.plain"() ({
  "bctest.plain"() ({
  ^bb0(%a: i32):
    "bctest.plain"(%a)[^bb0] : (i32) -> ()
  }) : () -> ()
  "bctest.plain"() ({
    "bctest.plain"()[^bb1] : () -> ()
  ^bb1:
    %0 = "bctest.plain"() : () -> i32
    "bctest.plain"(%0)[^bb2, ^bb1] : (i32) -> ()
  ^bb2:
    "bctest.plain"(%0) : (i32) -> ()
  }) : () -> ()
}) : () -> ())",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    OwningOpRef<Operation*> module = parse(text);
    ASSERT_TRUE(module);
    std::string bytes = write(module.get(), 6);
    OwningOpRef<Operation*> back = read(bytes, ctx.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(print(back.get()), print(module.get()));
    EXPECT_EQ(write(back.get(), 6), bytes);
  }
}

TEST_F(BytecodeRoundTripTest, RunsOfOneTypeOrLocationKeepEachValuesOwn) {
  // The writer reuses the last value type and location reference it wrote:
  // a run that breaks and comes back (f32 f32 i32 f32), in arguments and in
  // results, must keep each value's own type and location.
  OwningOpRef<Operation*> module = parse(R"("bctest.plain"() ({
^bb0(%a: f32 loc(unknown), %b: f32 loc(unknown), %c: i32 loc("runs.ir":1:1), %d: f32 loc(unknown)):
  %0 = "bctest.plain"(%a) : (f32) -> f32 loc(unknown)
  %1 = "bctest.plain"(%c) : (i32) -> i32 loc(unknown)
  %2 = "bctest.plain"(%0, %1) : (f32, i32) -> f32 loc("runs.ir":2:1)
  %3:2 = "bctest.plain"(%2, %d) : (f32, f32) -> (f32, i32) loc(unknown)
  "bctest.plain"(%3#1, %b) : (i32, f32) -> () loc(unknown)
}) : () -> () loc("runs.ir":3:1))");
  ASSERT_TRUE(module);
  expectSameInFreshContext(module.get(), /*expectSameBytes=*/true);
}

TEST_F(BytecodeRoundTripTest, LongBlocksKeepEachReferenceAndLocation) {
  // Every op uses the block's first argument and the previous result, so
  // the references back to the argument grow through one-, two- and
  // three-byte varints; the locations cycle through table references and
  // inline positions, so that a reference follows one to another entry, to
  // the same one, and an inline position.
  const char* const locations[] = {"loc(unknown)",         "loc(\"n\")", "loc(unknown)",
                                   "loc(\"long.ir\":1:2)", "loc(\"n\")", "loc(\"n\")"};
  std::string text = "\"bctest.plain\"() ({\n^bb0(%a: i32 loc(\"n\"), %b: i32 loc(unknown)):\n"
                     "  %v0 = \"bctest.plain\"(%a) : (i32) -> i32\n";
  constexpr int kOps = 9000;
  for (int i = 1; i < kOps; ++i)
    text += "  %v" + std::to_string(i) + " = \"bctest.plain\"(%a, %v" + std::to_string(i - 1) +
            ") : (i32, i32) -> i32 " + locations[i % std::size(locations)] + "\n";
  text += "}) : () -> ()\n";
  OwningOpRef<Operation*> module = parse(text);
  ASSERT_TRUE(module);
  expectSameInFreshContext(module.get(), /*expectSameBytes=*/false);
}

TEST_F(BytecodeRoundTripTest, AValueUsedOutsideItsRegionIsStillWritten) {
  // Not valid IR, but writable: the result of an op inside a region is used
  // after the region, where the writer has already let the region go.
  OwningOpRef<Operation*> module = parse(R"("bctest.plain"() ({
  "bctest.plain"() ({
    %0 = "bctest.plain"() : () -> i32
  }) : () -> ()
  "bctest.plain"() : () -> ()
}) : () -> ())");
  ASSERT_TRUE(module);
  // The op holding the region, and the result defined inside it.
  Operation* holder = nullptr;
  Value inner;
  module->walk([&](Operation* op) {
    if (op->getNumResults())
      inner = op->getResult(0);
    else if (inner && !holder)
      holder = op;
  });
  ASSERT_TRUE(holder && holder->getBlock());
  Block& body = *holder->getBlock();
  Builder b(ctx.get());
  OperationState state(b.getUnknownLoc(), "bctest.plain");
  Value operands[] = {inner};
  ASSERT_TRUE(inner);
  state.addOperands(operands);
  body.push_back(Operation::create(state));
  std::string expected = print(module.get());
  EXPECT_NE(expected.find("(%0) : (i32)"), std::string::npos) << expected;

  std::string bytes = write(module.get(), 6);
  OwningOpRef<Operation*> back = read(bytes, ctx.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(print(back.get()), expected);
}

TEST_F(BytecodeRoundTripTest, AttributesComeBackAsTheSameHandles) {
  OwningOpRef<Operation*> module = parse(kRichModule);
  ASSERT_TRUE(module);
  OwningOpRef<Operation*> back = read(write(module.get(), 6), ctx.get());
  ASSERT_TRUE(back);
  SmallVector<Operation*> original, restored;
  module->walk([&](Operation* op) { original.push_back(op); });
  back->walk([&](Operation* op) { restored.push_back(op); });
  ASSERT_EQ(original.size(), restored.size());
  for (size_t i = 0; i < original.size(); ++i) {
    EXPECT_EQ(original[i]->getName(), restored[i]->getName());
    EXPECT_EQ(original[i]->getAttrDictionary(), restored[i]->getAttrDictionary());
    EXPECT_EQ(original[i]->getLoc(), restored[i]->getLoc());
    EXPECT_EQ(original[i]->getResultTypes().size(), restored[i]->getResultTypes().size());
    for (unsigned r = 0; r < original[i]->getNumResults(); ++r)
      EXPECT_EQ(original[i]->getResult(r).getType(), restored[i]->getResult(r).getType());
  }
}

TEST_F(BytecodeRoundTripTest, PropertiesFollowTheVersion) {
  OwningOpRef<Operation*> module = parse(R"(
    "bctest.counted"() <{count = 3 : i64, operandSegmentSizes = array<i32: 2, 0>}> : () -> ()
  )");
  ASSERT_TRUE(module);
  std::string v5 = write(module.get(), 5);
  std::string v6 = write(module.get(), 6);
  // Version 6 writes the counts as the sparse bytes 3, 0, 2 after the
  // optional count; version 5 as a reference to an array attribute.
  EXPECT_EQ(v5.find(std::string("\x03\x00\x02", 3)), std::string::npos);
  EXPECT_NE(v6.find(std::string("\x03\x00\x02", 3)), std::string::npos);
  EXPECT_NE(v5.size(), v6.size());

  for (const std::string* bytes : {&v5, &v6}) {
    TavrelContext fresh(registry);
    OwningOpRef<Operation*> back = read(*bytes, &fresh);
    ASSERT_TRUE(back);
    Operation* counted = nullptr;
    back->walk([&](Operation* op) {
      if (isa<bctest::CountedOp>(op))
        counted = op;
    });
    ASSERT_TRUE(counted);
    auto& props = cast<bctest::CountedOp>(counted).getProperties();
    ASSERT_TRUE(props.count);
    EXPECT_EQ(props.count.getInt(), 3);
    EXPECT_EQ(props.operandSegmentSizes[0], 2);
    EXPECT_EQ(props.operandSegmentSizes[1], 0);
  }
}

TEST_F(BytecodeRoundTripTest, BuiltinValuesTheTextCannotSpellRoundTrip) {
  Builder b(ctx.get());
  auto complexTensor = RankedTensorType::get({2}, ComplexType::get(b.getF32Type()));
  Attribute parts0[] = {b.getF32FloatAttr(1.0f), b.getF32FloatAttr(-2.0f)};
  Attribute parts1[] = {b.getF32FloatAttr(0.5f), b.getF32FloatAttr(4.0f)};
  Attribute complexElements[] = {b.getArrayAttr(parts0), b.getArrayAttr(parts1)};
  quarn::APInt wide(130, ArrayRef<uint64_t>({~uint64_t(0), 7, 3}));
  auto wideType = IntegerType::get(ctx.get(), 130);
  auto nan = quarn::APFloat::fromBits(quarn::FloatSemantics::F32, 0x7FC01234);
  SmallVector<NamedAttribute> attrs = {
      b.getNamedAttr("complex",
                     DenseElementsAttr::get(complexTensor, ArrayRef<Attribute>(complexElements))),
      b.getNamedAttr("wide", IntegerAttr::get(wideType, wide)),
      b.getNamedAttr("widedense",
                     DenseElementsAttr::get(RankedTensorType::get({2}, wideType),
                                            ArrayRef<quarn::APInt>({wide, quarn::APInt(130, 1)}))),
      b.getNamedAttr("nan", FloatAttr::get(b.getF32Type(), nan)),
      b.getNamedAttr("half", b.getF16FloatAttr(0.25f)),
      b.getNamedAttr("bf", FloatAttr::get(b.getBF16Type(), 3.0)),
      b.getNamedAttr("i8s", b.getDenseI8ArrayAttr({-1, 2})),
      b.getNamedAttr("nested",
                     SymbolRefAttr::get(b.getStringAttr("root"), {b.getFlatSymbolRefAttr("leaf")})),
      b.getNamedAttr("i16s", b.getDenseI16ArrayAttr({-300, 2})),
      b.getNamedAttr("f32s", b.getDenseF32ArrayAttr({1.5f})),
      b.getNamedAttr("emptyarr", b.getDenseI32ArrayAttr({})),
      b.getNamedAttr("zero", DenseElementsAttr::get(RankedTensorType::get({0}, b.getI32Type()),
                                                    ArrayRef<int64_t>())),
      b.getNamedAttr("vec", b.getI64VectorAttr({5, 6})),
      b.getNamedAttr("rank0", VectorType::get({}, b.getF32Type())
                                  ? TypeAttr::get(VectorType::get({}, b.getF32Type()))
                                  : Attribute(b.getUnitAttr())),
  };
  for (const NamedAttribute& attr : attrs)
    ASSERT_TRUE(attr.getValue()) << attr.getNameStr().str();

  Block holder;
  OperationState state(b.getNameLoc("built"), "bctest.plain");
  state.addAttributes(attrs);
  Operation* op = Operation::create(state);
  holder.push_back(op);

  for (int64_t version : {5, 6}) {
    OwningOpRef<Operation*> back = read(write(op, version), ctx.get());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getAttrDictionary(), op->getAttrDictionary());
    EXPECT_EQ(back->getLoc(), op->getLoc());
  }
}

/// `depth` ops nested each in the single region of the one before.
Operation* buildNest(TavrelContext* ctx, unsigned depth) {
  Location loc = UnknownLoc::get(ctx);
  Operation* root = nullptr;
  Block* into = nullptr;
  for (unsigned i = 0; i <= depth; ++i) {
    OperationState state(loc, "bctest.plain");
    if (i < depth)
      state.addRegion();
    Operation* op = Operation::create(state);
    if (into)
      into->push_back(op);
    else
      root = op;
    if (i < depth)
      into = &op->getRegion(0).emplaceBlock();
  }
  return root;
}

TEST_F(BytecodeRoundTripTest, NestingUpToTheLimitRoundTrips) {
  OwningOpRef<Operation*> deepest = buildNest(ctx.get(), 256);
  std::string expected = print(deepest.get());
  for (int64_t version : {5, 6}) {
    ParserConfig config(ctx.get(), /*verifyAfterParse=*/true);
    OwningOpRef<Operation*> back = readBytecodeOp(write(deepest.get(), version), config);
    ASSERT_TRUE(back);
    EXPECT_EQ(print(back.get()), expected);
  }

  // One level more is refused by the writer (the reader refuses it too, see
  // BadBytecodeTest).
  CapturingDiagnosticHandler diagnostics(ctx.get());
  OwningOpRef<Operation*> tooDeep = buildNest(ctx.get(), 257);
  std::string bytes;
  quarn::raw_string_ostream os(bytes);
  EXPECT_TRUE(failed(writeBytecodeToFile(tooDeep.get(), os)));
  EXPECT_TRUE(bytes.empty());
  ASSERT_EQ(diagnostics.getErrorMessages().size(), 1u);
  EXPECT_EQ(diagnostics.getErrorMessages()[0], "regions nested deeper than 256 cannot be written");
}

TEST_F(BytecodeRoundTripTest, ReadingAppendsToTheBlock) {
  OwningOpRef<Operation*> module = parse(R"("bctest.plain"() : () -> ())");
  ASSERT_TRUE(module);
  std::string bytes = write(module.get(), 6);
  Block block;
  ParserConfig config(ctx.get());
  ASSERT_TRUE(succeeded(readBytecodeFile(bytes, &block, config)));
  ASSERT_TRUE(succeeded(readBytecodeFile(bytes, &block, config)));
  EXPECT_EQ(block.size(), 2u);
}

TEST_F(BytecodeRoundTripTest, WritesFailCleanly) {
  CapturingDiagnosticHandler diagnostics(ctx.get());
  OwningOpRef<Operation*> module = parse(R"("bctest.plain"() : () -> ())");
  ASSERT_TRUE(module);
  for (int64_t version : {0, 4, 7}) {
    diagnostics.clear();
    std::string bytes;
    quarn::raw_string_ostream os(bytes);
    BytecodeWriterConfig config;
    config.setDesiredBytecodeVersion(version);
    EXPECT_TRUE(failed(writeBytecodeToFile(module.get(), os, config)));
    EXPECT_TRUE(bytes.empty());
    ASSERT_EQ(diagnostics.getErrorMessages().size(), 1u);
    EXPECT_EQ(diagnostics.getErrorMessages()[0],
              "unsupported bytecode version " + std::to_string(version));
  }

  // An unset required property reaches the plain attribute write.
  diagnostics.clear();
  OwningOpRef<Operation*> strict = parse(R"("bctest.strict"() : () -> ())");
  ASSERT_TRUE(strict);
  std::string bytes;
  quarn::raw_string_ostream os(bytes);
  EXPECT_TRUE(failed(writeBytecodeToFile(strict.get(), os)));
  EXPECT_TRUE(bytes.empty());
  ASSERT_EQ(diagnostics.getErrorMessages().size(), 1u);
  EXPECT_EQ(diagnostics.getErrorMessages()[0], "cannot write a null attribute");
}

TEST_F(BytecodeRoundTripTest, NestedValuesUpToTheLimitsOnly) {
  Builder b(ctx.get());
  CapturingDiagnosticHandler diagnostics(ctx.get());
  auto writeWith = [&](StringRef name, Attribute value, std::string& bytes) {
    Block holder;
    OperationState state(b.getUnknownLoc(), "bctest.plain");
    state.addAttribute(name, value);
    holder.push_back(Operation::create(state));
    quarn::raw_string_ostream os(bytes);
    return writeBytecodeToFile(&holder.front(), os);
  };

  // Arrays in arrays: 256 levels (with the op's attribute dictionary) are
  // written and read, 257 are refused.
  Attribute nested = b.getUnitAttr();
  for (int i = 0; i < 255; ++i)
    nested = b.getArrayAttr({nested});
  std::string bytes;
  ASSERT_TRUE(succeeded(writeWith("a", nested, bytes)));
  EXPECT_TRUE(read(bytes, ctx.get()));
  bytes.clear();
  EXPECT_TRUE(failed(writeWith("a", b.getArrayAttr({nested}), bytes)));
  EXPECT_TRUE(bytes.empty());

  // A left-nested sum (no parentheses needed in text) of 1023 terms is
  // 1024 deep: written and read; one more term is refused where the tree
  // is built, so no deeper one reaches the writer.
  AffineExpr sum = b.getAffineDimExpr(0);
  for (int i = 1; i < 1024; ++i)
    sum = sum + b.getAffineDimExpr(unsigned(i % 3));
  bytes.clear();
  ASSERT_TRUE(succeeded(writeWith("m", AffineMapAttr::get(AffineMap::get(3, 0, sum)), bytes)));
  OwningOpRef<Operation*> withMap = read(bytes, ctx.get());
  ASSERT_TRUE(withMap);
  EXPECT_NE(print(withMap.get()).find("d0 + d1 + d2 + d0"), std::string::npos);
  EXPECT_EQ(sum.getDepth(), kMaxAffineExprDepth);
  EXPECT_FALSE(sum + b.getAffineDimExpr(1));

  std::vector<std::string> messages = diagnostics.getErrorMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "attributes and types nested deeper than 256 cannot be written");
}

TEST_F(BytecodeRoundTripTest, EachOpKeepsItsOwnProperties) {
  // Runs of equal records between different ones and unset ones, nested
  // and not, as an attribute and streamed by the op's hook: the writer
  // reuses a conversion or the hook's bytes only for an equal record, the
  // reader a record only for an equal attribute.
  const char* const modules[] = {R"(
    "bctest.tagged"() <{tag = "a"}> : () -> ()
    "bctest.tagged"() <{tag = "a"}> : () -> ()
    "bctest.tagged"() <{tag = "b"}> : () -> ()
    "bctest.tagged"() : () -> ()
    "bctest.tagged"() <{tag = "a"}> : () -> ()
    "bctest.plain"() ({
      "bctest.tagged"() <{tag = "b"}> : () -> ()
      "bctest.tagged"() : () -> ()
      "bctest.tagged"() <{tag = "c"}> : () -> ()
    }) : () -> ()
    "bctest.tagged"() <{tag = "c"}> : () -> ()
    "bctest.tagged"() : () -> ()
    "bctest.tagged"() <{tag = "c"}> : () -> ()
    "bctest.tagged"() <{tag = "a"}> : () -> ()
  )",
                                 R"(
    "bctest.counted"() <{count = 1 : i64, operandSegmentSizes = array<i32: 0, 0>}> : () -> ()
    "bctest.counted"() <{count = 1 : i64, operandSegmentSizes = array<i32: 0, 0>}> : () -> ()
    "bctest.counted"() <{count = 2 : i64, operandSegmentSizes = array<i32: 0, 0>}> : () -> ()
    "bctest.counted"() <{operandSegmentSizes = array<i32: 0, 0>}> : () -> ()
    "bctest.counted"() <{count = 1 : i64, operandSegmentSizes = array<i32: 0, 0>}> : () -> ()
    "bctest.plain"() ({
    ^bb0(%a: i32):
      "bctest.counted"(%a) <{count = 2 : i64, operandSegmentSizes = array<i32: 1, 0>}> : (i32) -> ()
      "bctest.counted"(%a) <{count = 2 : i64, operandSegmentSizes = array<i32: 0, 1>}> : (i32) -> ()
      "bctest.counted"() <{count = 3 : i64, operandSegmentSizes = array<i32: 0, 0>}> : () -> ()
    }) : () -> ()
    "bctest.counted"() <{count = 3 : i64, operandSegmentSizes = array<i32: 0, 0>}> : () -> ()
    "bctest.counted"() <{operandSegmentSizes = array<i32: 0, 0>}> : () -> ()
    "bctest.counted"() <{count = 1 : i64, operandSegmentSizes = array<i32: 0, 0>}> : () -> ()
  )"};
  for (const char* text : modules) {
    OwningOpRef<Operation*> module = parse(text);
    ASSERT_TRUE(module);
    std::string expected = print(module.get());
    for (int64_t version : {5, 6}) {
      SCOPED_TRACE("version " + std::to_string(version) + " of" + text);
      TavrelContext fresh(registry);
      OwningOpRef<Operation*> back = read(write(module.get(), version), &fresh);
      ASSERT_TRUE(back);
      EXPECT_EQ(print(back.get()), expected);
    }
  }
}

TEST_F(BytecodeRoundTripTest, VerifiesWhenAsked) {
  CapturingDiagnosticHandler diagnostics(ctx.get());
  // A use before its definition in one block: fine to write and read, but
  // the verifier rejects it.
  OwningOpRef<Operation*> module = parse(R"(
    "bctest.plain"() ({
      "bctest.plain"(%x) : (f32) -> ()
      %x = "bctest.plain"() : () -> f32
    }) : () -> ()
  )");
  ASSERT_TRUE(module);
  std::string bytes = write(module.get(), 6);
  Block block;
  EXPECT_TRUE(succeeded(readBytecodeFile(bytes, &block, ParserConfig(ctx.get(), false))));
  EXPECT_EQ(block.size(), 1u);
  diagnostics.clear();
  EXPECT_TRUE(failed(readBytecodeFile(bytes, &block, ParserConfig(ctx.get(), true))));
  EXPECT_EQ(block.size(), 1u) << "a failed read leaves the block as it was";
  EXPECT_FALSE(diagnostics.empty());
}

} // namespace
