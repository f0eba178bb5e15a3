//===- structured_library_call_test.cpp - Library-call names, map routines -===//

#include "structured_test_support.h"

#include "tavrel/brivel/LibraryCall.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace structured_test;

namespace {

// Checks the library-call name generated for a structured op, and the small affine-map helpers
// that sit beside it. The parameterized cases turn an operand type list into a parsed op and
// compare its generated name. The other tests cover a rank-zero vector on a hand-built op, payload
// function attributes, and the map helpers with no op at all. The parsed ops have empty regions
// and lack maps, so parsing runs without verification.
struct NameCase {
  const char* operandTypes; // as written in a function signature
  const char* attrs;
  const char* name;
};

class LibraryCallTest : public StructuredTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LibraryCallTest, MangledName) {
  const NameCase& c = GetParam();
  std::string types = c.operandTypes;
  std::string args, operands;
  // `start` marks the beginning of the current type. In "f32, stova<4x?xf32>" the comma at 3
  // yields "f32" and moves `start` to 5.
  size_t count = 0, start = 0;
  // Split at top-level commas only.
  int depth = 0;
  std::vector<std::string> list;
  // The loop runs one step past the last character so that the final type is flushed too. An empty
  // string adds nothing, which gives the op without operands.
  for (size_t i = 0; i <= types.size(); ++i) {
    if (i == types.size() || (types[i] == ',' && depth == 0)) {
      if (i > start)
        list.push_back(types.substr(start, i - start));
      // Separators must be exactly a comma and one space, as both are skipped here.
      start = i + 2;
      ++i;
      continue;
    }
    // Angle brackets guard inner commas: "stova<8xf32, 3>" stays one type because its comma sits
    // at depth 1.
    depth += types[i] == '<' ? 1 : types[i] == '>' ? -1 : 0;
  }
  for (const std::string& type : list) {
    args += std::string(count ? ", " : "") + "%a" + std::to_string(count) + ": " + type;
    operands += std::string(count ? ", " : "") + "%a" + std::to_string(count);
    ++count;
  }
  std::string text = "func.func @f(" + args + ") {\n  \"stest.structured\"(" + operands +
                     ") ({\n  }) " + c.attrs + " : (" + types + ") -> ()\n  func.return\n}\n";
  ASSERT_TRUE(parse(text, /*verify=*/false)) << captured().str();
  // An empty expected name means that some operand type has no mangling. An op without operands
  // still gets its own name, with the dot turned into an underscore.
  EXPECT_EQ(generateLibraryCallName(firstNamed("stest.structured")), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LibraryCallTest,
    ::testing::Values(NameCase{"f32, stova<4x?xf32>", "", "stest_structured_f32_view4xsxf32"},
                      NameCase{"stova<8xf32, 3>", "", "stest_structured_view8xf32as3"},
                      NameCase{"stova<8xf32, \"fast\">", "", ""},
                      NameCase{"vector<4x8xf32>, i32, index, f16", "",
                               "stest_structured_vector4x8f32_i32_index_f16"},
                      NameCase{"f32, tensor<4xf32>", "", ""}, NameCase{"si32", "", ""},
                      NameCase{"complex<f32>", "", ""}, NameCase{"stova<*xf32>", "", ""},
                      NameCase{"", "", "stest_structured"},
                      NameCase{"f32", "{note = \"x\"}", "stest_structured_f32"}));

TEST_F(StructuredTest, RankZeroVectorMangles) {
  OpBuilder builder(ctx());
  Type f32 = Float32Type::get(ctx());
  Block block;
  BlockArgument arg = block.addArgument(VectorType::get({}, f32), UnknownLoc::get(ctx()));
  OperationState state(UnknownLoc::get(ctx()), "stest.structured");
  state.addOperands(ValueRange{arg});
  state.addRegion();
  Operation* op = Operation::create(state);
  EXPECT_EQ(generateLibraryCallName(op), "stest_structured_vectorf32");
  // The op was never inserted into a block, so it is erased by hand, while the block that owns its
  // operand still exists.
  op->erase();
}

TEST_F(StructuredTest, PayloadFunctionAttributeBecomesASuffix) {
  ASSERT_TRUE(parse("func.func @f(%a: f32) {\n  \"stest.structured\"(%a) ({\n  }) {a = "
                    "#brivel.unary_fn<exp>, b = #brivel.binary_fn<max_signed>} : (f32) -> ()\n"
                    "  func.return\n}\n",
                    /*verify=*/false))
      << captured().str();
  // The later attribute in dictionary order wins.
  EXPECT_EQ(generateLibraryCallName(firstNamed("stest.structured")),
            "stest_structured_max_signed_f32");
}

TEST_F(StructuredTest, SharedMapRoutines) {
  EXPECT_EQ(extractOrIdentityMap(std::nullopt, 0, ctx()), AffineMap::get(ctx()));
  EXPECT_EQ(extractOrIdentityMap(std::nullopt, 2, ctx()),
            AffineMap::getMultiDimIdentityMap(2, ctx()));
  AffineMap given = AffineMap::getPermutationMap(ArrayRef<unsigned>{1, 0}, ctx());
  // A given map is returned unchanged, even though it has 2 dims and the rank passed is 5.
  EXPECT_EQ(extractOrIdentityMap(given, 5, ctx()), given);

  // `start` is taken by reference and advanced: three dims from 2 are d2, d3 and d4, leaving 5 for
  // the next call.
  unsigned start = 2;
  SmallVector<AffineExpr, 4> dims = makeAffineDimExprs(3, start, ctx());
  EXPECT_EQ(start, 5u);
  ASSERT_EQ(dims.size(), 3u);
  EXPECT_EQ(dims[0], getAffineDimExpr(2, ctx()));
  EXPECT_EQ(dims[2], getAffineDimExpr(4, ctx()));
  EXPECT_TRUE(makeAffineDimExprs(0, start, ctx()).empty());
  EXPECT_EQ(start, 5u);

  SmallVector<AffineExpr, 4> joined = concat(dims, {getAffineDimExpr(0, ctx())});
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(joined[3], getAffineDimExpr(0, ctx()));
}

} // namespace
