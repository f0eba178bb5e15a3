//===- hostile_input_test.cpp - Inputs built to hurt the parser -----------===//
//
// Generated inputs, not checked-in files: chains of operators far deeper
// than any bracket nesting, long dim/symbol lists and dictionaries, long
// integer literals, shapes whose element count overflows, and sources with
// LF, CRLF or lone-CR line ends. Each gets a located error or the right
// result; none may crash (the deep ones once overflowed the stack).
//
//===----------------------------------------------------------------------===//
#include "tavrel/asm/Parser.h"
#include "tavrel/asm/SplitInput.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/OwningOpRef.h"
#include "tavrel/ir/Region.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

namespace {

class HostileInputTest : public ::testing::Test {
protected:
  HostileInputTest() {
    ctx.getOrLoadDialect<func::FuncDialect>();
    ctx.getOrLoadDialect<numra::NumraDialect>();
  }

  static std::string print(Attribute attr) {
    std::string text;
    quarn::raw_string_ostream os(text);
    attr.print(os);
    os.flush();
    return text;
  }

  /// Parses `text` as an attribute expecting exactly one error `message`
  /// at 1-based `column` of line 1.
  void expectError(const std::string& text, const std::string& message, size_t column) {
    CapturingDiagnosticHandler diags(&ctx);
    EXPECT_FALSE(parseAttribute(text, &ctx)) << text.substr(0, 80);
    ASSERT_EQ(diags.size(), 1u) << diags.str();
    const CapturedDiagnostic& diag = diags.getDiagnostics()[0];
    EXPECT_EQ(diag.message, message);
    auto loc = dyn_cast<FileLineColLoc>(diag.location);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc.getLine(), 1u);
    EXPECT_EQ(loc.getColumn(), column);
  }

  TavrelContext ctx;
};

/// `affine_map<(d0)[s0] -> (d0 OP x OP x ...)>` with `count` operators;
/// `opColumns` gets the 1-based column of each operator.
std::string makeChain(const std::string& op, const std::string& operand, size_t count,
                      std::vector<size_t>* opColumns = nullptr) {
  std::string text = "affine_map<(d0)[s0] -> (d0";
  text.reserve(text.size() + count * (op.size() + operand.size() + 2) + 2);
  for (size_t i = 0; i < count; ++i) {
    text += ' ';
    if (opColumns)
      opColumns->push_back(text.size() + 1);
    text += op;
    text += ' ';
    text += operand;
  }
  text += ")>";
  return text;
}

TEST_F(HostileInputTest, OperatorChainsStopAtTheDepthLimit) {
  // Every operator adds one level (a two-level right operand adds one more
  // at the first), so the longest chain that parses is known; the next
  // operator is reported where it stands. 100000 operators once overflowed
  // the stack.
  struct Case {
    const char* op;
    const char* operand;
    unsigned rightDepth; // levels of the right operand as built
  };
  const Case cases[] = {{"+", "d0", 1},      {"-", "d0", 2},       {"*", "s0", 1},
                        {"mod", "s0", 1},    {"floordiv", "2", 1}, {"ceildiv", "s0", 1},
                        {"+", "(d0 * 2)", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.operand);
    size_t longestCount = kMaxAffineExprDepth - c.rightDepth;
    std::string longest = makeChain(c.op, c.operand, longestCount);
    Attribute attr = parseAttribute(longest, &ctx);
    ASSERT_TRUE(attr);
    // The printer walks the deepest tree too, and its text reads back.
    EXPECT_EQ(parseAttribute(print(attr), &ctx), attr);

    std::vector<size_t> columns;
    std::string hostile = makeChain(c.op, c.operand, 100000, &columns);
    expectError(hostile, "affine expression is nested too deeply", columns[longestCount]);
  }
}

TEST_F(HostileInputTest, BracketsAndSignsNestWithinTheSameLimit) {
  // Brackets and unary minus recurse in the parser without always making the
  // tree deeper (`- - 5` folds to 5): they have the same budget.
  struct Case {
    std::string open, close;
  };
  const Case cases[] = {{"(", ")"}, {"- ", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    auto nest = [&](size_t levels) {
      std::string text = "affine_map<(d0) -> (";
      for (size_t i = 0; i < levels; ++i)
        text += c.open;
      text += "5";
      for (size_t i = 0; i < levels; ++i)
        text += c.close;
      return text + ")>";
    };
    EXPECT_TRUE(parseAttribute(nest(kMaxAffineExprDepth - 1), &ctx));
    std::string hostile = nest(100000);
    size_t column =
        std::string("affine_map<(d0) -> (").size() + c.open.size() * kMaxAffineExprDepth + 1;
    expectError(hostile, "affine expression is nested too deeply", column);
  }
}

TEST_F(HostileInputTest, DeepTreesAreRefusedWhereTheyAreBuilt) {
  AffineExpr d0 = getAffineDimExpr(0, &ctx);
  AffineExpr chain = d0;
  for (unsigned i = 1; i < kMaxAffineExprDepth; ++i)
    chain = chain + d0;
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain.getDepth(), kMaxAffineExprDepth);
  // One more level, by any operator or by substitution, gives null.
  EXPECT_FALSE(chain + d0);
  EXPECT_FALSE(chain * getAffineSymbolExpr(0, &ctx));
  EXPECT_FALSE((d0 + 1).replaceDims({chain}));
  // Folding keeps a result shallow enough to exist.
  EXPECT_TRUE(chain * 0);
  EXPECT_FALSE(chain.replaceDims({d0 * 2}));
}

TEST_F(HostileInputTest, LongListsAndLiteralsAreHandledInOnePass) {
  constexpr size_t kCount = 100000;
  // Dims: all distinct parses, a repeat of the first name is located.
  std::string dims = "affine_map<(";
  for (size_t i = 0; i < kCount; ++i)
    dims += (i ? ", x" : "x") + std::to_string(i);
  {
    std::string ok = dims + ")[s] -> (x99999 + s)>";
    auto map = dyn_cast_or_null<AffineMapAttr>(parseAttribute(ok, &ctx));
    ASSERT_TRUE(map);
    EXPECT_EQ(map.getValue().getNumDims(), kCount);
    EXPECT_EQ(map.getValue().getNumSymbols(), 1u);
    std::string repeated = dims + ")[s, x0] -> ()>";
    expectError(repeated, "redefinition of identifier 'x0'", repeated.find("x0]") + 1);
  }

  // Dictionaries: the same, with a repeated key at the end.
  std::string dict = "{";
  for (size_t i = 0; i < kCount; ++i)
    dict += (i ? ", k" : "k") + std::to_string(i) + " = " + std::to_string(i);
  {
    auto parsed = dyn_cast_or_null<DictionaryAttr>(parseAttribute(dict + "}", &ctx));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.size(), kCount);
    std::string repeated = dict + ", k7 = 1}";
    expectError(repeated, "duplicate key 'k7' in dictionary attribute", repeated.rfind("k7") + 1);
  }

  // Fused locations drop repeats with a hash set.
  {
    std::string fused = "func.func @f() {\n  func.return loc(fused[";
    for (size_t i = 0; i < kCount; ++i)
      fused += (i ? ", \"f.ir\":" : "\"f.ir\":") + std::to_string(i % (kCount / 2) + 1) + ":1";
    fused += "])\n}\n";
    ParserConfig config(&ctx);
    OwningOpRef<Operation*> module = parseSourceString(fused, config);
    ASSERT_TRUE(module);
    Operation* ret = &module->getRegion(0).front().front().getRegion(0).front().front();
    auto loc = dyn_cast<FusedLoc>(ret->getLoc());
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc.getLocations().size(), kCount / 2);
  }

  // Integer literals far too long for their type are refused by length;
  // leading zeros do not count, and the longest fitting values still read.
  struct Literal {
    std::string text;
    bool fits;
  };
  const Literal literals[] = {
      {std::string(1000000, '9') + " : i64", false},
      {"0x" + std::string(1000000, 'f') + " : i64", false},
      {std::string(1000000, '0') + "7 : i8", true},
      {"9223372036854775807 : i64", true},
      {"18446744073709551615 : ui64", true},
      {"18446744073709551616 : ui64", false},
      {"0x" + std::string(16, 'f') + " : i64", true},
      {"0x1" + std::string(16, '0') + " : i64", false},
  };
  for (const Literal& lit : literals) {
    SCOPED_TRACE(lit.text.substr(0, 40));
    if (lit.fits) {
      EXPECT_TRUE(isa_and_nonnull<IntegerAttr>(parseAttribute(lit.text, &ctx)));
    } else {
      expectError(lit.text, "integer constant out of range for attribute", 1);
    }
  }
  expectError("0x" + std::string(100000, 'f') + " : f32",
              "hexadecimal float constant out of range for type", 1);
}

TEST_F(HostileInputTest, ShapesWhoseElementCountOverflowsAreRefused) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"tensor<4294967296x4294967296xi32>", false},
      {"vector<4294967296x4294967296xi32>", false},
      {"stova<4294967296x4294967296xi32>", false},
      {"tensor<2x2x2305843009213693952xi8>", false},
      // The largest counts that fit, and dynamic extents, which have none.
      {"tensor<4294967296x2147483647xi32>", true},
      {"tensor<9223372036854775807xi8>", true},
      {"tensor<4294967296x?x4294967296xi32>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CapturingDiagnosticHandler diags(&ctx);
    Type type = parseType(c.text, &ctx);
    EXPECT_EQ(bool(type), c.accepted) << diags.str();
    if (c.accepted)
      continue;
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags.getDiagnostics()[0].message,
              "the number of elements of this shape overflows int64");
    auto loc = cast<FileLineColLoc>(diags.getDiagnostics()[0].location);
    EXPECT_EQ(loc.getColumn(), std::string(c.text).find('<') + 2);
  }

  // The dense value once printed as dense<0>; its type is refused first.
  CapturingDiagnosticHandler diags(&ctx);
  EXPECT_FALSE(parseAttribute("dense<7> : tensor<4294967296x4294967296xi32>", &ctx));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags.getDiagnostics()[0].message,
            "the number of elements of this shape overflows int64");
  // Built from code, such a type holds no dense value.
  auto huge =
      RankedTensorType::get({int64_t(1) << 32, int64_t(1) << 32}, IntegerType::get(&ctx, 32));
  EXPECT_FALSE(
      DenseElementsAttr::get(huge, Attribute(IntegerAttr::get(IntegerType::get(&ctx, 32), 7))));
}

TEST_F(HostileInputTest, ShapesBuiltFromCodeObeyTheParsersElementCount) {
  // Each shape in each shaped kind: built from code exactly when its text
  // parses, so nothing built can print as text the parser refuses.
  const int64_t big = int64_t(1) << 32, dyn = ShapedType::kDynamic;
  const std::vector<int64_t> shapes[] = {
      {big, big},
      {2, 2, int64_t(1) << 61},
      {big, 2147483647},
      {9223372036854775807},
      {big, dyn, big},
      {0, big, big, big},
      {4, 8},
  };
  Type i32 = IntegerType::get(&ctx, 32);
  for (const std::vector<int64_t>& shape : shapes) {
    bool dynamic = ShapedType::isDynamicShape(shape);
    std::vector<std::pair<const char*, Type>> built = {
        {"tensor", RankedTensorType::get(shape, i32)},
        {"stova", StovaType::get(shape, i32)},
    };
    if (!dynamic)
      built.push_back({"vector", VectorType::get(shape, i32)});
    for (const auto& [kind, type] : built) {
      std::string text = std::string(kind) + "<";
      for (int64_t extent : shape)
        text += (ShapedType::isDynamic(extent) ? std::string("?") : std::to_string(extent)) + "x";
      text += "i32>";
      SCOPED_TRACE(text);
      CapturingDiagnosticHandler diags(&ctx);
      Type parsed = parseType(text, &ctx);
      EXPECT_EQ(bool(type), bool(parsed));
      EXPECT_EQ(type, parsed);
    }
  }
}

TEST_F(HostileInputTest, LinesEndAtLfCrlfOrALoneCr) {
  // One source, joined by each kind of line end: the error on the fourth
  // line is reported there, comments end at the line end, and the split
  // marker is found.
  const char* lines[] = {"// a comment",
                         "func.func @f() {",
                         "  %0 = numra.constant 1 : i32",
                         "  %1 = numra.addi %0, %nope : i32",
                         "  func.return",
                         "}"};
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(eol[0] == '\r' ? (eol[1] ? "CRLF" : "CR") : "LF");
    std::string source;
    for (const char* line : lines)
      source += std::string(line) + eol;
    CapturingDiagnosticHandler diags(&ctx);
    ParserConfig config(&ctx);
    EXPECT_FALSE(parseSourceString(source, config));
    ASSERT_EQ(diags.size(), 1u) << diags.str();
    auto loc = cast<FileLineColLoc>(diags.getDiagnostics()[0].location);
    EXPECT_EQ(loc.getLine(), 4u);
    EXPECT_EQ(loc.getColumn(), 23u);

    std::string split = std::string("a") + eol + "// -----" + eol + "b" + eol + "c";
    std::vector<SourceChunk> chunks = splitInputFile(split);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].firstLine, 3u);
    EXPECT_EQ(chunks[1].text.substr(0, 1), "b");
  }
}

} // namespace
