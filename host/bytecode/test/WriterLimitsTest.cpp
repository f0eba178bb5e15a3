//===- WriterLimitsTest.cpp - What the writer may write -------------------===//
//
// The writer never writes what its reader refuses: for each limit of the
// shared table, IR exactly at the limit is written and read back, and IR
// one past it is refused by the writer with a clear error (it once wrote
// such streams with success). And the bytes written do not depend on the
// compiler: a fixed module is compared with a checked-in stream.
//
//===----------------------------------------------------------------------===//
#include "BytecodeTestDialect.h"

#include "../lib/Encoding.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/Operation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tavrel;
using namespace tavrel::bytecode;

namespace {

class WriterLimitsTest : public bctest::ContextFixture {
protected:
  /// Writes one `bctest.plain` op carrying `value` under "v"; answers
  /// whether the write succeeded.
  bool writeWith(Attribute value, Location loc, std::string& bytes) {
    Block holder;
    OperationState state(loc, "bctest.plain");
    if (value)
      state.addAttribute("v", value);
    holder.push_back(Operation::create(state));
    quarn::raw_string_ostream os(bytes);
    return succeeded(writeBytecodeToFile(&holder.front(), os));
  }

  OwningOpRef<Operation*> read(const std::string& bytes) {
    ParserConfig config(ctx.get(), /*verifyAfterParse=*/false);
    return readBytecodeOp(bytes, config);
  }
};

TEST_F(WriterLimitsTest, WhatTheReaderRefusesIsNeverWritten) {
  Builder b(ctx.get());
  // Each case builds an attribute and a location of `n` units of its limit.
  struct Case {
    const char* name;
    unsigned limit;
    std::function<Attribute(unsigned)> makeAttr;
    std::function<Location(unsigned)> makeLoc;
    const char* writerMessage;
  };
  auto unknown = [&](unsigned) { return Location(b.getUnknownLoc()); };
  auto none = [](unsigned) { return Attribute(); };
  const Case cases[] = {
      {"dims", kMaxAffineInputs,
       [&](unsigned n) {
         return Attribute(AffineMapAttr::get(AffineMap::get(n, 0, b.getAffineDimExpr(n - 1))));
       },
       unknown, "affine maps of more than 65536 dims or symbols cannot be written"},
      {"symbols", kMaxAffineInputs,
       [&](unsigned n) {
         return Attribute(AffineMapAttr::get(AffineMap::get(1, n, b.getAffineSymbolExpr(n - 1))));
       },
       unknown, "affine maps of more than 65536 dims or symbols cannot be written"},
      {"fused locations", kMaxFusedLocations, none,
       [&](unsigned n) {
         SmallVector<Location> parts;
         for (unsigned i = 0; i < n; ++i)
           parts.push_back(FileLineColLoc::get(b.getStringAttr("f.ir"), i + 1, 1));
         return Location(FusedLoc::get(ctx.get(), parts, Attribute()));
       },
       "fused locations of more than 4096 entries cannot be written"},
      {"attribute nesting", kMaxAttributeDepth,
       [&](unsigned n) {
         // The op's dictionary is one level.
         Attribute nested = b.getUnitAttr();
         for (unsigned i = 1; i < n; ++i)
           nested = b.getArrayAttr({nested});
         return nested;
       },
       unknown, "attributes and types nested deeper than 256 cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturingDiagnosticHandler diags(ctx.get());
    std::string bytes;
    ASSERT_TRUE(writeWith(c.makeAttr(c.limit), c.makeLoc(c.limit), bytes)) << diags.str();
    EXPECT_TRUE(read(bytes)) << diags.str();
    bytes.clear();
    EXPECT_FALSE(writeWith(c.makeAttr(c.limit + 1), c.makeLoc(c.limit + 1), bytes));
    EXPECT_TRUE(bytes.empty());
    ASSERT_EQ(diags.getErrorMessages().size(), 1u) << diags.str();
    EXPECT_EQ(diags.getErrorMessages()[0], c.writerMessage);
  }

  // Far deeper chains built from code stop at the limit instead of
  // exhausting the stack.
  {
    CapturingDiagnosticHandler diags(ctx.get());
    Attribute nested = b.getUnitAttr();
    for (int i = 0; i < 100000; ++i)
      nested = b.getArrayAttr({nested});
    std::string bytes;
    EXPECT_FALSE(writeWith(nested, b.getUnknownLoc(), bytes));
    EXPECT_TRUE(bytes.empty());
    ASSERT_EQ(diags.getErrorMessages().size(), 1u);
    EXPECT_EQ(diags.getErrorMessages()[0],
              "attributes and types nested deeper than 256 cannot be written");
  }

  // A shape whose element count overflows cannot be built from code either;
  // a value of the null type left in its place is refused.
  EXPECT_FALSE(RankedTensorType::get({int64_t(1) << 32, int64_t(1) << 32}, b.getI32Type()));
  CapturingDiagnosticHandler diags(ctx.get());
  Block holder;
  OperationState state(FileLineColLoc::get(b.getStringAttr("n.ir"), 3, 5), "bctest.plain");
  state.addTypes({Type()});
  holder.push_back(Operation::create(state));
  std::string bytes;
  quarn::raw_string_ostream os(bytes);
  EXPECT_TRUE(failed(writeBytecodeToFile(&holder.front(), os)));
  ASSERT_EQ(diags.getErrorMessages().size(), 1u);
  EXPECT_EQ(diags.getErrorMessages()[0], "null types cannot be written");
}

TEST_F(WriterLimitsTest, AFaultAtALocationWithoutPositionPointsAtTheEnclosingOp) {
  // An op inside a region whose own location is a fused one of names only
  // (and too long to write): the error names the enclosing op's position.
  Builder b(ctx.get());
  SmallVector<Location> names;
  for (unsigned i = 0; i < kMaxFusedLocations + 1; ++i)
    names.push_back(NameLoc::get(b.getStringAttr("n" + std::to_string(i)), b.getUnknownLoc()));
  Location outerLoc = FileLineColLoc::get(b.getStringAttr("outer.ir"), 7, 3);
  Block holder;
  OperationState outer(outerLoc, "bctest.plain");
  outer.addRegion();
  holder.push_back(Operation::create(outer));
  Block* body = new Block();
  holder.front().getRegion(0).push_back(body);
  OperationState inner(FusedLoc::get(ctx.get(), names, Attribute()), "bctest.plain");
  body->push_back(Operation::create(inner));

  CapturingDiagnosticHandler diags(ctx.get());
  std::string bytes;
  quarn::raw_string_ostream os(bytes);
  EXPECT_TRUE(failed(writeBytecodeToFile(&holder.front(), os)));
  ASSERT_EQ(diags.getDiagnostics().size(), 1u);
  EXPECT_EQ(diags.getDiagnostics()[0].message,
            "fused locations of more than 4096 entries cannot be written");
  EXPECT_EQ(diags.getDiagnostics()[0].location, outerLoc);
}

/// Dictionaries whose keys and values are all new to the tables, nested
/// values, maps, types and locations: every numbering the writer takes.
const char* const kGoldenModule = R"(
"bctest.plain"() ({
^bb0(%a: i32 loc("in.ir":1:2)):
  "bctest.plain"(%a) {zeta = 1 : i64, alpha = "s", mid = {inner = [2 : i8, @sym], k = unit}, m = affine_map<(d0, d1)[s0] -> (d0 * s0 + d1 floordiv 2)>, t = tensor<4x?xf32>} : (i32) -> () loc(fused["a.ir":3:4, "n"("b.ir":5:6)])
  "bctest.plain"() {d = dense<[1, 2]> : tensor<2xi16>, e = {}, f = 2.5 : f32, g = {x = {y = {z = 0 : index}}}} : () -> ()
}) : () -> ()
)";

/// Written by this source; any compiler must write the same bytes.
const char* const kGoldenStream =
    "7f54424306016e19070e00060c0505010103050301010404040101010101010101627569"
    "6c74696e6275696c74696e2e6d6f64756c656263746573746263746573742e706c61696e"
    "696e2e6972616c706861736d6d6964696e6e657273796d6b747a657461612e6972622e69"
    "726e6465666778797a020602000302010403b7011e110220000801074016020107060007"
    "00010001060105040303040002050106110208001002010448020b003003020203200038"
    "05020a040c052900590e0208ffffffffffffffffff010200280103110240001002040238"
    "0b050600080109060d070e0870030f030470031005067802110b80010400020a0c110210"
    "005904010405005007060004010002003801001806028080808104090010020700380301"
    "181138030117123803011613380904120e130f1410151404270101004001020201010100"
    "01014003020101010100010501020201111a09010001010102080315";

std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

TEST_F(WriterLimitsTest, BytesMatchTheCheckedInStream) {
  ParserConfig config(ctx.get(), /*verifyAfterParse=*/false);
  OwningOpRef<Operation*> module = parseSourceString(kGoldenModule, config);
  ASSERT_TRUE(module);
  std::string bytes;
  quarn::raw_string_ostream os(bytes);
  ASSERT_TRUE(succeeded(writeBytecodeToFile(module.get(), os)));
  EXPECT_EQ(toHex(bytes), kGoldenStream);
}

} // namespace
