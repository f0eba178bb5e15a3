//===- asm_parser_test.cpp - Parsing from code -------------------------===//
//
// What text tests through the driver cannot reach: attributes, types and
// maps parsed from strings at run time, error positions, the parser API as
// hooks see it, and code completion.
//
//===----------------------------------------------------------------------===//
#include "asm_TestDialect.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Location.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tavrel;

namespace {

// Each test gets a fresh context with both dialects loaded, so uniqued attributes and extra
// dialects do not carry over from one test to the next.
class ParserTest : public ::testing::Test {
protected:
  // Both are loaded before anything is parsed: the parser rejects a dialect prefix the context
  // does not know, as the `#nodialect.x` case below shows.
  ParserTest() {
    ctx.getOrLoadDialect<func::FuncDialect>();
    ctx.getOrLoadDialect<asmtest::AsmTestDialect>();
  }

  std::string print(Attribute attr) {
    std::string text;
    quarn::raw_string_ostream os(text);
    attr.print(os);
    os.flush();
    return text;
  }
  std::string print(Operation* op, OpPrintingFlags flags = OpPrintingFlags()) {
    std::string text;
    quarn::raw_string_ostream os(text);
    op->print(os, flags);
    os.flush();
    return text;
  }

  // Tests keep their ops in local variables, so these are destroyed before the context their types
  // and locations come from.
  TavrelContext ctx;
};

//===----------------------------------------------------------------------===//
// Attributes, types and maps from strings
//===----------------------------------------------------------------------===//

TEST_F(ParserTest, AttributesFromStringsPrintBack) {
  struct Case {
    const char* text;
    const char* printed;
  };
  // Where the two columns differ, the second is the canonical form: dictionary keys come out
  // sorted, so `a` moves ahead of `b`; equal dense elements collapse, so [3, 3] prints as 3; and
  // 1.0 is written as 1.000000e+00. `#asmtest.list<[1, 2]>` prints as a plain array of i64 values,
  // without its prefix.
  const Case cases[] = {
      {"12345 : i64", "12345 : i64"},
      {"2.3283063999999999E-10 : f64", "2.3283063999999999E-10 : f64"},
      {"1.0 : f32", "1.000000e+00 : f32"},
      {"-7 : si16", "-7 : si16"},
      {"0x7FC00000 : f32", "0x7FC00000 : f32"},
      {"affine_map<(d0, d1)[s0] -> (d0 * s0 + d1)>", "affine_map<(d0, d1)[s0] -> (d0 * s0 + d1)>"},
      {"affine_map<(d0, d1) -> ()>", "affine_map<(d0, d1) -> ()>"},
      {"affine_map<() -> ()>", "affine_map<() -> ()>"},
      {"[affine_map<(d0) -> (d0)>, \"s\"]", "[affine_map<(d0) -> (d0)>, \"s\"]"},
      {"{b = 1 : i32, a}", "{a, b = 1 : i32}"},
      {"dense<[1, 2]> : tensor<2xi32>", "dense<[1, 2]> : tensor<2xi32>"},
      {"dense<[3, 3]> : tensor<2xi32>", "dense<3> : tensor<2xi32>"},
      {"array<i32: 2, 1>", "array<i32: 2, 1>"},
      {"strided<[8, 1], offset: ?>", "strided<[8, 1], offset: ?>"},
      {"tensor<4x?xf32>", "tensor<4x?xf32>"},
      {"#asmtest.kw<\"quoted text\">", "\"quoted text\""},
      {"#asmtest.list<[1, 2]>", "[1 : i64, 2 : i64]"},
      {"#asmtest.list<[]>", "[]"},
  };
  for (const Case& c : cases) {
    Attribute attr = parseAttribute(c.text, &ctx);
    ASSERT_TRUE(attr) << c.text;
    EXPECT_EQ(print(attr), c.printed) << c.text;
    // Uniqued: parsing again gives the same attribute.
    EXPECT_EQ(parseAttribute(c.text, &ctx), attr) << c.text;
  }
}

TEST_F(ParserTest, ExpectedTypeTypesABareLiteral) {
  Type i32 = IntegerType::get(&ctx, 32);
  // The expected type stands in for the missing `: i32`; without the third argument the same "7"
  // becomes i64, as checked further down.
  auto attr = dyn_cast_or_null<IntegerAttr>(parseAttribute("7", &ctx, i32));
  ASSERT_TRUE(attr);
  EXPECT_EQ(attr.getType(), i32);
  EXPECT_EQ(attr.getInt(), 7);
  // Without one, a bare integer is i64 and a bare float f64.
  EXPECT_EQ(cast<IntegerAttr>(parseAttribute("7", &ctx)).getType(), IntegerType::get(&ctx, 64));
  EXPECT_EQ(cast<FloatAttr>(parseAttribute("7.5", &ctx)).getType(), Float64Type::get(&ctx));
}

TEST_F(ParserTest, AffineMapLiteralsIncludingEmptyResults) {
  // The dimension and symbol counts survive without any result that uses them, so this map equals
  // the one built from the counts 3 and 1 alone.
  AffineMap empty = parseAffineMap("affine_map<(d0, d1, d2)[s0] -> ()>", &ctx);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.getNumDims(), 3u);
  EXPECT_EQ(empty.getNumSymbols(), 1u);
  EXPECT_EQ(empty.getNumResults(), 0u);
  EXPECT_EQ(empty, AffineMap::get(3, 1, &ctx));

  // The `affine_map<...>` wrapper is optional for parseAffineMap. The results (d1, d0) are the
  // permutation [1, 0]: entry i of the list is the dimension that result i returns.
  AffineMap bare = parseAffineMap("(d0, d1) -> (d1, d0)", &ctx);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare, AffineMap::getPermutationMap(ArrayRef<unsigned>({1u, 0u}), &ctx));

  auto attr = dyn_cast_or_null<AffineMapAttr>(parseAttribute("affine_map<(d0) -> ()>", &ctx));
  ASSERT_TRUE(attr);
  EXPECT_EQ(attr.getValue(), AffineMap::get(1, 0, &ctx));
}

TEST_F(ParserTest, TypesFromStrings) {
  // The last `x` separates the shape from the element type; `?` is stored as kDynamic, so 4x?x8
  // becomes {4, kDynamic, 8}.
  auto tensor = dyn_cast_or_null<RankedTensorType>(parseType("tensor<4x?x8xf32>", &ctx));
  ASSERT_TRUE(tensor);
  EXPECT_EQ(tensor.getShape(), ArrayRef<int64_t>({4, ShapedType::kDynamic, 8}));
  EXPECT_EQ(tensor.getElementType(), Float32Type::get(&ctx));
  EXPECT_EQ(parseType("tensor<4x?x8xf32>", &ctx), Type(tensor));

  auto stova = dyn_cast_or_null<StovaType>(parseType("stova<4xf32, strided<[1]>, 1>", &ctx));
  ASSERT_TRUE(stova);
  EXPECT_TRUE(isa<StridedLayoutAttr>(stova.getLayout()));
  EXPECT_TRUE(isa<IntegerAttr>(stova.getMemorySpace()));

  auto fn = dyn_cast_or_null<FunctionType>(parseType("(i32) -> (f32, f32)", &ctx));
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn.getNumInputs(), 1u);
  EXPECT_EQ(fn.getNumResults(), 2u);
}

TEST_F(ParserTest, PartialParsesReportHowMuchWasRead) {
  size_t numRead = 0;
  Attribute attr = parseAttribute("1 : i32 and more", &ctx, Type(), numRead);
  ASSERT_TRUE(attr);
  // "1 : i32" is seven characters, yet 8 is reported: the count runs past the space to the start
  // of the next token, `and`. In "f32, i32" the comma follows at once, so the count there is 3.
  EXPECT_EQ(numRead, 8u);
  Type type = parseType("f32, i32", &ctx, numRead);
  ASSERT_TRUE(type);
  EXPECT_EQ(numRead, 3u);
  // The whole-text forms refuse trailing text.
  CapturingDiagnosticHandler diags(&ctx);
  EXPECT_FALSE(parseAttribute("1 : i32 and more", &ctx));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_NE(diags.getDiagnostics()[0].message.find("unexpected text after the end"),
            std::string::npos);
}

//===----------------------------------------------------------------------===//
// Errors and their positions
//===----------------------------------------------------------------------===//

TEST_F(ParserTest, EachErrorIsOneDiagnosticAtItsPosition) {
  struct Case {
    const char* text;
    unsigned line, column;
    const char* message;
  };
  const Case cases[] = {
      {"[1, 2", 1, 6, "expected ']'"},
      {"{a = 1,\n a = 2}", 2, 2, "duplicate key 'a' in dictionary attribute"},
      {"tensor<4x?xfoo>", 1, 12, "unknown type 'foo'"},
      {"(i32) -> f33", 1, 10, "unknown type 'f33'"},
      {"affine_map<(d0) ->\n  (d0 * d0)>", 2, 7,
       "non-affine expression: at least one of the multiply operands has to be either a "
       "constant or symbolic"},
      {"256 : i8", 1, 1, "integer constant out of range for attribute"},
      {"\"open", 1, 1, "expected '\"' in string literal"},
      {"#nodialect.x", 1, 1, "dialect 'nodialect' is unknown"},
      {"#asmtest.int8<300>", 1, 15, "integer value too large"},
      {"#asmtest.int8<>", 1, 15, "expected integer value"},
      {"#asmtest.kw<[]>", 1, 13, "expected valid keyword or string"},
      {"#asmtest.ranked<f32>", 1, 17,
       "invalid kind of type specified: expected builtin.tensor, but found f32"},
      {"#asmtest.shaped<f32>", 1, 17, "invalid kind of type specified"},
      {"#asmtest.str<1>", 1, 14, "invalid kind of attribute specified"},
      {"#asmtest.list<[1 2]>", 1, 18, "expected ']'"},
      {"#asmtest.nope<1>", 1, 1, "unknown mnemonic nope"},
  };
  for (const Case& c : cases) {
    // One handler per case, so diagnostics from an earlier row cannot count towards this one.
    CapturingDiagnosticHandler diags(&ctx);
    EXPECT_FALSE(parseAttribute(c.text, &ctx)) << c.text;
    // Exactly one: after a hook has failed and reported, the parser must not report again on its
    // way out.
    ASSERT_EQ(diags.size(), 1u) << c.text << "\n" << diags.str();
    const CapturedDiagnostic& diag = diags.getDiagnostics()[0];
    EXPECT_EQ(diag.message, c.message) << c.text;
    auto loc = dyn_cast<FileLineColLoc>(diag.location);
    ASSERT_TRUE(loc) << c.text;
    EXPECT_EQ(loc.getLine(), c.line) << c.text;
    EXPECT_EQ(loc.getColumn(), c.column) << c.text;
  }
}

TEST_F(ParserTest, MalformedInputNeverCrashes) {
  // Truncations of a valid module at every byte, and a few hostile inputs:
  // each fails (or parses) with at most one error and no crash.
  std::string valid = "#m = affine_map<(d0) -> (d0)>\n"
                      "func.func @f(%a: tensor<4xf32>) -> tensor<4xf32> attributes {m = #m, "
                      "d = dense<[1.0, 2.0]> : tensor<2xf32>} {\n"
                      "  func.return %a : tensor<4xf32>\n}\n";
  for (size_t n = 0; n <= valid.size(); ++n) {
    CapturingDiagnosticHandler diags(&ctx);
    ParserConfig config(&ctx);
    // The view ends at byte n but the buffer goes on, so a parser that read past the given length
    // would see more of the module.
    OwningOpRef<Operation*> op = parseSourceString(StringRef(valid.data(), n), config);
    EXPECT_LE(diags.size(), 1u) << n << "\n" << diags.str();
    // A prefix may be a valid source by itself, so success is allowed; what must hold is that a
    // null result comes with an error and a parsed op without one.
    EXPECT_EQ(bool(op), diags.empty()) << n;
  }
  // A parser that recursed once per brace would go 5000 levels deep; the outcome has to be a
  // single error, not a stack overflow. The string must outlive `hostile`, which points into it.
  std::string deep(5000, '{');
  const char* hostile[] = {"\xff\xfe", "%",  "^",  "#", "!",          "@",
                           "\"\\",     "0x", "1e", "-", "((((((((((", deep.c_str()};
  for (const char* text : hostile) {
    CapturingDiagnosticHandler diags(&ctx);
    ParserConfig config(&ctx);
    EXPECT_FALSE(parseSourceString(text, config));
    EXPECT_EQ(diags.size(), 1u) << text;
  }
}

TEST_F(ParserTest, SourceNameAndFirstLineShapeLocations) {
  CapturingDiagnosticHandler diags(&ctx);
  ParserConfig config(&ctx);
  SourceInfo info{"chunk.ir", 40};
  EXPECT_FALSE(parseSourceString("func.func @f()\n  bogus", config, info));
  ASSERT_EQ(diags.size(), 1u);
  auto loc = cast<FileLineColLoc>(diags.getDiagnostics()[0].location);
  EXPECT_EQ(loc.getFilename().getValue(), "chunk.ir");
  EXPECT_EQ(loc.getLine(), 41u);
  EXPECT_EQ(loc.getColumn(), 3u);
}

//===----------------------------------------------------------------------===//
// Whole sources
//===----------------------------------------------------------------------===//

TEST_F(ParserTest, BareOpsGetAnImplicitModule) {
  ParserConfig config(&ctx);
  // Two ops at the top level have no common parent, so the parser makes a module to hold both.
  OwningOpRef<Operation*> top = parseSourceString("func.func @a()\nfunc.func @b()", config);
  ASSERT_TRUE(top);
  auto module = dyn_cast<ModuleOp>(top.get());
  ASSERT_TRUE(module);
  EXPECT_EQ(module.getBody()->size(), 2u);

  // An explicit module is the top-level op itself.
  OwningOpRef<Operation*> explicitTop =
      parseSourceString("module @named {\n  func.func @a()\n}", config);
  ASSERT_TRUE(explicitTop);
  auto named = cast<ModuleOp>(explicitTop.get());
  EXPECT_EQ(named.getSymName(), std::optional<StringRef>("named"));
  // One op, not a nested module: the implicit module is not added around an explicit one.
  EXPECT_EQ(named.getBody()->size(), 1u);
}

TEST_F(ParserTest, VerifiesAfterParsingUnlessAskedNotTo) {
  // Correct syntax but wrong semantics: @f promises an i32 and returns nothing. Only the verifier
  // can object, so the outcome depends on the config flag alone.
  const char* text = "func.func @f() -> i32 {\n  func.return\n}";
  {
    CapturingDiagnosticHandler diags(&ctx);
    ParserConfig config(&ctx);
    EXPECT_FALSE(parseSourceString(text, config));
    EXPECT_EQ(diags.size(), 1u);
  }
  {
    CapturingDiagnosticHandler diags(&ctx);
    ParserConfig config(&ctx, /*verifyAfterParse=*/false);
    EXPECT_TRUE(parseSourceString(text, config));
    EXPECT_TRUE(diags.empty());
  }
}

TEST_F(ParserTest, CustomOpsResolveOperandsAgainstTheirTypes) {
  ParserConfig config(&ctx);
  OwningOpRef<Operation*> top = parseSourceString("func.func @f(%a: i32, %b: f32) {\n"
                                                  "  %0 = asmtest.pair %a, %b : i32, f32 -> i64\n"
                                                  "  func.return\n"
                                                  "}",
                                                  config);
  ASSERT_TRUE(top);
  // Names from the source are not kept: %a and %b print as %arg0 and %arg1.
  EXPECT_NE(print(top.get()).find("%0 = asmtest.pair %arg0, %arg1 : i32, f32 -> i64"),
            std::string::npos)
      << print(top.get());

  // Installed after the successful parse, so it sees only the error of the second one, where two
  // operands meet one type.
  CapturingDiagnosticHandler diags(&ctx);
  EXPECT_FALSE(parseSourceString("func.func @f(%a: i32, %b: f32) {\n"
                                 "  %0 = asmtest.pair %a, %b : i32 -> i64\n"
                                 "  func.return\n"
                                 "}",
                                 config));
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags.getDiagnostics()[0].message, "2 operands present, but expected 1");
  // The error is at the operands, not at the types: `%a` follows "  %0 = asmtest.pair ", which is
  // 20 characters long.
  EXPECT_EQ(cast<FileLineColLoc>(diags.getDiagnostics()[0].location).getColumn(), 21u);
}

TEST_F(ParserTest, HooksThatReadNoStateLocationKeepEachOpsPosition) {
  // Ops of a hook that says so follow and precede ops whose hook reads the
  // location it is given, on their own lines and columns, with and without
  // results (an op with results is where its first result name is).
  ParserConfig config(&ctx);
  SourceInfo info{"where.ir", 10};
  OwningOpRef<Operation*> top = parseSourceString("asmtest.unread\n"
                                                  "asmtest.seen\n"
                                                  "  asmtest.unread\n"
                                                  "asmtest.seen\n"
                                                  "    %a, %b = asmtest.unread -> (i32, f32)\n"
                                                  "asmtest.unread\n"
                                                  " asmtest.seen\n",
                                                  config, info);
  ASSERT_TRUE(top);
  struct Where {
    const char* name;
    unsigned line, column;
  };
  const Where expected[] = {{"asmtest.unread", 10, 1}, {"asmtest.seen", 11, 1},
                            {"asmtest.unread", 12, 3}, {"asmtest.seen", 13, 1},
                            {"asmtest.unread", 14, 5}, {"asmtest.unread", 15, 1},
                            {"asmtest.seen", 16, 2}};
  Block* body = cast<ModuleOp>(top.get()).getBody();
  // Keeps `expected[i++]` in the loop within bounds.
  ASSERT_EQ(body->size(), std::size(expected));
  size_t i = 0;
  for (Operation& op : *body) {
    SCOPED_TRACE("op #" + std::to_string(i));
    const Where& where = expected[i++];
    EXPECT_EQ(op.getName().getStringRef(), where.name);
    Location want =
        FileLineColLoc::get(StringAttr::get(&ctx, "where.ir"), where.line, where.column);
    EXPECT_EQ(op.getLoc(), want);
    // SeenOp carries the location its hook was given in the `seen` attribute. It must equal the
    // op's own location, so a position left over from a preceding `unread` op would show up here.
    if (isa<asmtest::SeenOp>(&op)) {
      EXPECT_EQ(op.getDiscardableAttr("seen"), Attribute(want));
    }
  }
}

TEST_F(ParserTest, RegionsHandedOutAgainHoldOnlyTheirOwnOps) {
  // Nested ops hold their region while ops inside are made, and later ops
  // take the regions earlier ones gave up: each op keeps its own body.
  ParserConfig config(&ctx);
  // Three levels of nesting, then siblings that start after those regions are finished; a reused
  // region that kept an old op would change the string checked at the end.
  const char* text = "asmtest.wrap {\n"
                     "  asmtest.wrap {\n"
                     "    asmtest.unread\n"
                     "    asmtest.wrap {\n"
                     "      asmtest.seen\n"
                     "    }\n"
                     "  }\n"
                     "  asmtest.unread\n"
                     "}\n"
                     "asmtest.wrap {\n"
                     "  asmtest.seen\n"
                     "}\n"
                     "asmtest.wrap {\n"
                     "}\n";
  OwningOpRef<Operation*> top = parseSourceString(text, config);
  ASSERT_TRUE(top);
  // Each op by the last word of its name, a body in braces.
  std::function<std::string(Block&)> shape = [&](Block& block) {
    std::string out;
    for (Operation& op : block) {
      StringRef name = op.getName().getStringRef();
      out += name.substr(name.find('.') + 1).str();
      if (op.getNumRegions() != 0) {
        Region& body = op.getRegion(0);
        // A region taken over from an earlier op must point to its new owner.
        EXPECT_EQ(body.getParentOp(), &op);
        out += "{";
        for (Block& inner : body)
          out += shape(inner);
        out += "}";
      }
      out += " ";
    }
    return out;
  };
  // Each op adds a trailing space, even one with a body, hence "seen } }". The last wrap has
  // nothing inside, which gives "wrap{} ".
  EXPECT_EQ(shape(*cast<ModuleOp>(top.get()).getBody()),
            "wrap{wrap{unread wrap{seen } } unread } wrap{seen } wrap{} ");
}

TEST_F(ParserTest, DynamicIndexListsRoundTrip) {
  ParserConfig config(&ctx);
  const char* text = "func.func @f(%a: index) {\n"
                     "  asmtest.dyn [0, %a, 4, %a] : index\n"
                     "  asmtest.dyn [] : index\n"
                     "  func.return\n"
                     "}";
  OwningOpRef<Operation*> top = parseSourceString(text, config);
  ASSERT_TRUE(top);
  std::string printed = print(top.get());
  EXPECT_NE(printed.find("asmtest.dyn [0, %arg0, 4, %arg0] : index"), std::string::npos) << printed;
  EXPECT_NE(printed.find("asmtest.dyn [] : index"), std::string::npos) << printed;
  // Module body, first function, entry block, first op: the `asmtest.dyn` with the non-empty list.
  Operation* dyn =
      &cast<func::FuncOp>(&cast<ModuleOp>(top.get()).getBody()->front()).getBody().front().front();
  // The constants keep their places, and kDynamic marks each slot whose value is an operand, so
  // the full list can be rebuilt in order.
  auto integers = cast<DenseI64ArrayAttr>(dyn->getDiscardableAttr("static"));
  EXPECT_EQ(integers.asArrayRef(),
            ArrayRef<int64_t>({0, ShapedType::kDynamic, 4, ShapedType::kDynamic}));
  // `%a` is listed twice and takes two operands: duplicates are kept, one operand per dynamic
  // slot.
  EXPECT_EQ(dyn->getNumOperands(), 2u);
}

TEST_F(ParserTest, CodeCompletionOffersTheHookTokens) {
  std::string text = "func.func @f() attributes {a = #asmtest.";
  ParserConfig config(&ctx);
  // The offset is one past the last character, so completion is asked for right after the dot,
  // where a mnemonic of the dialect would come.
  config.setCodeCompletionOffset(text.size());
  CapturingDiagnosticHandler diags(&ctx);
  // Completion gives no op even though it succeeds in collecting tokens; those are left in the
  // config, and their order is checked too.
  EXPECT_FALSE(parseSourceString(text, config));
  std::vector<std::string> expected = {"int8", "kw", "ranked", "shaped", "str", "list"};
  EXPECT_EQ(config.getCompletionTokens(), expected);
}

TEST_F(ParserTest, DenseArrayBracketFormFromHooks) {
  // The `[1, 2]` form that op formats read through DenseI64ArrayAttr::parse.
  struct ArrayHookDialect : public Dialect {
    explicit ArrayHookDialect(TavrelContext* ctx)
        : Dialect("arrayhook", ctx, TypeID::get<ArrayHookDialect>()) {}
    // Reads straight from the opening bracket, with no mnemonic first, which is why the literal
    // below is spelled `#arrayhook.[...]`.
    Attribute parseAttribute(DialectAsmParser& parser, Type type) const override {
      return DenseI64ArrayAttr::parse(parser, type);
    }
  };
  ctx.getOrLoadDialect("arrayhook", TypeID::get<ArrayHookDialect>(),
                       [&]() { return std::unique_ptr<Dialect>(new ArrayHookDialect(&ctx)); });
  auto attr = dyn_cast_or_null<DenseI64ArrayAttr>(parseAttribute("#arrayhook.[1, -2, 3]", &ctx));
  ASSERT_TRUE(attr);
  EXPECT_EQ(attr.asArrayRef(), ArrayRef<int64_t>({1, -2, 3}));
}

} // namespace
