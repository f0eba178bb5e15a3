//===- kolt_named_test.cpp - Named ops generated from their records -------===//
//
// The test records kolttest.strided_conv and kolttest.window_max declare
// loops, maps that read strides and dilations, and payload expressions; the
// members kolt-gen writes from them: the maps with default, explicit and
// splat strides and dilations, the cache rules, the checks of the strided
// properties and the payload ops in evaluation order.
//
//===----------------------------------------------------------------------===//
#include "kolt_test_support.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinAttributes.h"

using namespace tavrel;
using namespace kolt_test;
using tavrel::kolttest::StridedConvOp;
using tavrel::kolttest::WindowMaxOp;

namespace {

// Key under which getIndexingMaps() stores its result on the op. The cache tests read, overwrite
// and remove the attribute through this name, so it must equal the one the generated ops use.
constexpr StringRef kMemo = "brivel.memoized_indexing_maps";

// Adds to the base fixture what the tests share: parsing attributes from text, building a conv
// with chosen types and properties, and listing payload ops by name.
class KoltNamedTest : public KoltTest {
public:
  // A failed parse is recorded with EXPECT, which unlike ASSERT can be used in a function that
  // returns a value. The caller then goes on with a null Attribute.
  Attribute attr(StringRef text) {
    Attribute parsed = parseAttribute(text, ctx());
    EXPECT_TRUE(parsed) << text.str();
    return parsed;
  }

  /// A conv over tensor<1x8x8x3xf32> with a 3x3x3x4 filter; `strides` and
  /// `dilations` are set when given.
  StridedConvOp makeConv(Attribute strides = {}, Attribute dilations = {}, Type image = {},
                         Type filter = {}, Type out = {}) {
    // A null Type selects the default. The default shapes agree for stride 1 and dilation 1: 8 - 3
    // + 1 = 6 output positions per spatial dimension. Other strides keep the 6x6 output unless
    // `out` is passed, so such an op is fit for querying maps but not for verifying as a whole.
    Value i = value(image ? image : tensor({1, 8, 8, 3}));
    Value k = value(filter ? filter : tensor({3, 3, 3, 4}));
    Value o = value(out ? out : tensor({1, 6, 6, 4}));
    StridedConvOp op = StridedConvOp::create(builder, loc(), ValueRange{i, k}, ValueRange{o});
    // Set by name as a plain Attribute after creation, which lets a test install a wrong element
    // type or shape. A null argument leaves the attribute absent, and the maps then use their
    // defaults.
    if (strides)
      op->setAttr("strides", strides);
    if (dilations)
      op->setAttr("dilations", dilations);
    return op;
  }

  // Names of the ops in the body's first block, in block order and without descending into nested
  // regions. The guard comes first because front() needs a region that has a block; without one
  // the result is empty.
  static std::vector<std::string> payloadOps(Operation* op) {
    std::vector<std::string> names;
    if (op->getNumRegions() == 0 || op->getRegion(0).empty())
      return names;
    for (Operation& inner : op->getRegion(0).front())
      names.push_back(inner.getName().getStringRef().str());
    return names;
  }
};

//===----------------------------------------------------------------------===//
// Maps
//===----------------------------------------------------------------------===//

struct MapsCase {
  const char* name;
  const char* strides;   // attribute text, or empty for none
  const char* dilations; // attribute text, or empty for none
  // Expected map of the first operand, the one map of the three that depends on strides and
  // dilations.
  const char* imageMap;
};

// In the explicit case the four numbers differ, so a swapped stride and dilation or swapped
// dimensions would show. With strides [2, 3] and dilations [4, 5], d1 = 1 and d4 = 2 give image
// row 1 * 2 + 2 * 4 = 10. A factor of 1 leaves no multiplication in the expected text.
TEST_F(KoltNamedTest, ImageMapFollowsStridesAndDilations) {
  const MapsCase cases[] = {
      {"defaults", "", "",
       "affine_map<(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 + d4, d2 + d5, d6)>"},
      {"explicit", "dense<[2, 3]> : tensor<2xi64>", "dense<[4, 5]> : tensor<2xi64>",
       "affine_map<(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 * 2 + d4 * 4, d2 * 3 + d5 * 5, d6)>"},
      {"splat strides", "dense<2> : tensor<2xi64>", "",
       "affine_map<(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 * 2 + d4, d2 * 2 + d5, d6)>"},
      {"splat dilations", "", "dense<3> : tensor<2xi64>",
       "affine_map<(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 + d4 * 3, d2 + d5 * 3, d6)>"},
      // Both rejected by verification; the maps still read only what the
      // attribute holds. One element is a splat.
      {"one stride", "dense<[2]> : tensor<1xi64>", "",
       "affine_map<(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 * 2 + d4, d2 * 2 + d5, d6)>"},
      {"i32 strides read by element", "dense<[2, 3]> : tensor<2xi32>", "",
       "affine_map<(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 * 2 + d4, d2 * 3 + d5, d6)>"},
  };
  for (const MapsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Dereferencing the text tests its first character, so "" passes a null Attribute and is not
    // parsed. Each case needs its own op because the first query caches the maps on it.
    StridedConvOp op = makeConv(*c.strides ? attr(c.strides) : Attribute(),
                                *c.dilations ? attr(c.dilations) : Attribute());
    ArrayAttr maps = op.getIndexingMaps();
    // ASSERT, since the indexing below would run past the end of a shorter array. A failure leaves
    // the whole test, not just this case.
    ASSERT_EQ(maps.size(), 3u);
    // Both sides go through the same printer, so spacing in the table does not matter and a
    // mismatch shows readable maps.
    EXPECT_EQ(text(maps[0]), text(attr(c.imageMap)));
    // The filter and output maps contain no stride or dilation term, so the same two are expected
    // for every case.
    EXPECT_EQ(maps[1], attr("affine_map<(d0, d1, d2, d3, d4, d5, d6) -> (d4, d5, d6, d3)>"));
    EXPECT_EQ(maps[2], attr("affine_map<(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1, d2, d3)>"));
    op->erase();
  }
}

TEST_F(KoltNamedTest, IteratorTypesAndArgumentCountComeFromTheRecord) {
  using utils::IteratorType;
  StridedConvOp conv = makeConv();
  const IteratorType p = IteratorType::parallel, r = IteratorType::reduction;
  // d0 to d3 index the output and are parallel; d4 to d6 are summed over and are reductions.
  EXPECT_EQ(conv.getIteratorTypesArray(), (SmallVector<IteratorType>{p, p, p, p, r, r, r}));
  EXPECT_EQ(StridedConvOp::getNumRegionArgs(), 3u);
  // The maps depend on the op's attributes, so they cannot be fixed per op class.
  EXPECT_TRUE(conv.hasDynamicIndexingMaps());

  // The shapes fit the map d1 + d2: 8 - 3 + 1 = 6 positions. The second operand's map is (d2), so
  // its size 3 gives the window's extent.
  WindowMaxOp window = WindowMaxOp::create(
      builder, loc(), ValueRange{value(tensor({1, 8}, i32())), value(tensor({3}, i32()))},
      ValueRange{value(tensor({1, 6}, i32()))});
  EXPECT_EQ(window.getIteratorTypesArray(), (SmallVector<IteratorType>{p, p, r}));
  ArrayAttr maps = window.getIndexingMaps();
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(maps[0], attr("affine_map<(d0, d1, d2) -> (d0, d1 + d2)>"));
  EXPECT_EQ(maps[1], attr("affine_map<(d0, d1, d2) -> (d2)>"));
}

//===----------------------------------------------------------------------===//
// The cache
//===----------------------------------------------------------------------===//

TEST_F(KoltNamedTest, TheFirstQueryCachesTheMapsAsADiscardableAttribute) {
  StridedConvOp op = makeConv();
  // Creating the op does not fill the cache; the query below does.
  EXPECT_FALSE(op->getAttr(kMemo));
  ArrayAttr first = op.getIndexingMaps();
  EXPECT_EQ(op->getDiscardableAttr(kMemo), first);
  // Equal maps would also compare equal if they were recomputed, so it is the stride change below
  // that proves the cache is used.
  EXPECT_EQ(op.getIndexingMaps(), first);

  // Changing strides afterwards leaves the cached maps in place.
  op->setAttr("strides", attr("dense<[2, 2]> : tensor<2xi64>"));
  EXPECT_EQ(op.getIndexingMaps(), first);
  // Code that changes strides or dilations after a query has to drop the cached attribute like
  // this. The recomputed image map then holds d1 * 2 and d2 * 2 and differs from the first.
  op->removeAttr(kMemo);
  EXPECT_NE(op.getIndexingMaps(), first);
}

TEST_F(KoltNamedTest, ACachedArrayIsReturnedUnchangedAnotherKindIsReplaced) {
  StridedConvOp op = makeConv();
  // An array of the wrong length is still the answer.
  ArrayAttr odd = ArrayAttr::get(ctx(), {attr("affine_map<(d0) -> (d0)>")});
  // Installed before any query. The getter looks at the attribute's kind and not at its length, so
  // one map comes back where three would be computed.
  op->setAttr(kMemo, odd);
  EXPECT_EQ(op.getIndexingMaps(), odd);

  // A string is not an array, so the getter computes the three maps and overwrites it.
  op->setAttr(kMemo, str("not maps"));
  ArrayAttr computed = op.getIndexingMaps();
  EXPECT_EQ(computed.size(), 3u);
  EXPECT_EQ(op->getAttr(kMemo), computed);
}

//===----------------------------------------------------------------------===//
// verifyIndexingMapRequiredAttributes
//===----------------------------------------------------------------------===//

struct RequiredAttrsCase {
  const char* name;
  const char* strides;
  const char* dilations;
  const char* message; // empty for success
};

// Absent attributes pass. The type's shape decides, not the number of values: a 1x2 tensor holding
// two values is refused, while a splat typed tensor<2xi64> is accepted.
TEST_F(KoltNamedTest, TheStridedPropertiesAreCheckedBeforeTheMaps) {
  const RequiredAttrsCase cases[] = {
      {"none", "", "", ""},
      {"good", "dense<[1, 2]> : tensor<2xi64>", "dense<1> : tensor<2xi64>", ""},
      {"i32 strides", "dense<[1, 2]> : tensor<2xi32>", "",
       "'kolttest.strided_conv' op attribute 'strides' failed to satisfy constraint: 64-bit "
       "signless int elements attribute of shape [2]"},
      {"three strides", "dense<[1, 2, 3]> : tensor<3xi64>", "",
       "'kolttest.strided_conv' op attribute 'strides' failed to satisfy constraint: 64-bit "
       "signless int elements attribute of shape [2]"},
      {"1x2 strides", "dense<[[1, 2]]> : tensor<1x2xi64>", "",
       "'kolttest.strided_conv' op attribute 'strides' failed to satisfy constraint: 64-bit "
       "signless int elements attribute of shape [2]"},
      {"i32 dilations", "", "dense<[1, 2]> : tensor<2xi32>",
       "'kolttest.strided_conv' op attribute 'dilations' failed to satisfy constraint: 64-bit "
       "signless int elements attribute of shape [2]"},
      {"one dilation", "", "dense<[1]> : tensor<1xi64>",
       "'kolttest.strided_conv' op attribute 'dilations' failed to satisfy constraint: 64-bit "
       "signless int elements attribute of shape [2]"},
      {"both bad: strides reported", "dense<[1, 2]> : tensor<2xi32>", "dense<[1]> : tensor<1xi64>",
       "'kolttest.strided_conv' op attribute 'strides' failed to satisfy constraint: 64-bit "
       "signless int elements attribute of shape [2]"},
  };
  for (const RequiredAttrsCase& c : cases) {
    SCOPED_TRACE(c.name);
    StridedConvOp op = makeConv(*c.strides ? attr(c.strides) : Attribute(),
                                *c.dilations ? attr(c.dilations) : Attribute());
    // Drops messages left by an earlier case, so that the checks below see what this call
    // reported.
    diags.clear();
    LogicalResult result = op.verifyIndexingMapRequiredAttributes();
    if (*c.message) {
      EXPECT_TRUE(failed(result));
      // Expects a single message, so with both attributes bad the check must stop at strides and
      // not go on to dilations.
      EXPECT_EQ(diags.only(), c.message);
    } else {
      EXPECT_TRUE(succeeded(result));
      EXPECT_TRUE(diags.messages().empty());
    }
    op->erase();
  }
}

TEST_F(KoltNamedTest, TheWholeOpVerifiesWithItsGeneratedMaps) {
  // Explicit unit strides match the default 6x6 output, so the structured checks pass too.
  StridedConvOp good = makeConv(attr("dense<[1, 1]> : tensor<2xi64>"));
  EXPECT_TRUE(succeeded(verify(good)));
  EXPECT_TRUE(diags.messages().empty());
  // The property constraint reports a bad shape before the structured checks.
  StridedConvOp bad = makeConv(attr("dense<[1, 2, 3]> : tensor<3xi64>"));
  EXPECT_TRUE(failed(verify(bad)));
  EXPECT_EQ(diags.only(), "'kolttest.strided_conv' op attribute 'strides' failed to satisfy "
                          "constraint: 64-bit signless int elements attribute of shape [2]");
}

//===----------------------------------------------------------------------===//
// Payload
//===----------------------------------------------------------------------===//

struct PayloadCase {
  const char* name;
  Type (*image)(KoltNamedTest&);
  Type (*out)(KoltNamedTest&);
  std::vector<std::string> ops;
};

TEST_F(KoltNamedTest, PayloadOpsFollowTheExpressionsEvaluationOrder) {
  auto i8 = [](KoltNamedTest& t) -> Type {
    return t.tensor({1, 8, 8, 3}, IntegerType::get(t.ctx(), 8));
  };
  auto i8k = [](KoltNamedTest& t) -> Type {
    return t.tensor({3, 3, 3, 4}, IntegerType::get(t.ctx(), 8));
  };
  auto i32o = [](KoltNamedTest& t) -> Type { return t.tensor({1, 6, 6, 4}, t.i32()); };
  // Casts to the output type build nothing when the types agree.
  StridedConvOp same = makeConv();
  // All three tensors are f32 here, so the multiply and add need no conversion.
  EXPECT_EQ(payloadOps(same),
            (std::vector<std::string>{"numra.mulf", "numra.addf", "brivel.yield"}));

  // With i8 inputs and an i32 output, each input is sign-extended before the integer multiply and
  // add.
  StridedConvOp widened = makeConv({}, {}, i8(*this), i8k(*this), i32o(*this));
  EXPECT_EQ(payloadOps(widened),
            (std::vector<std::string>{"numra.extsi", "numra.extsi", "numra.muli", "numra.addi",
                                      "brivel.yield"}));
  // The addition takes the output element first.
  Block& body = widened->getRegion(0).front();
  // Index 3 skips the two extensions and the multiply. It has to move if the payload gains or
  // loses an op before the addition.
  Operation* add = &*std::next(body.begin(), 3);
  EXPECT_EQ(add->getOperand(0), body.getArgument(2));

  // The window element (argument 1) is never read.
  WindowMaxOp window = WindowMaxOp::create(
      builder, loc(),
      ValueRange{value(tensor({1, 8}, IntegerType::get(ctx(), 8))), value(tensor({3}, f32()))},
      ValueRange{value(tensor({1, 6}, i32()))});
  // The cast is unsigned, so an i8 0xFF widens to 255 and not to -1. The f32 window element adds
  // no cast because the payload does not use it.
  EXPECT_EQ(payloadOps(window),
            (std::vector<std::string>{"numra.extui", "numra.maxui", "brivel.yield"}));
  Block& windowBody = window->getRegion(0).front();
  EXPECT_TRUE(windowBody.getArgument(1).use_empty());
}

TEST_F(KoltNamedTest, APayloadStopsAtItsFirstFailingStep) {
  // A complex output has no order: max_unsigned refuses, nothing is yielded.
  Block& b = *new Block();
  // Takes over both blocks created with new in this test, which has no delete of its own for them.
  Region holder;
  holder.push_back(&b);
  // The i8 input and f32 output make the payload start with an unsigned int-to-float cast. The
  // unsigned max that follows then refuses its f32 operands.
  b.addArgument(IntegerType::get(ctx(), 8), loc());
  b.addArgument(f32(), loc());
  b.addArgument(f32(), loc());
  ImplicitLocOpBuilder ib(loc(), ctx());
  // Called directly on a bare block with no op around it, so errors reach the diagnostics through
  // the callback passed last.
  WindowMaxOp::regionBuilder(ib, b, {}, [&]() { return emitError(loc()); });
  EXPECT_EQ(diags.only(), "unsupported operation: unsigned max not on uint");
  std::vector<std::string> names;
  for (Operation& op : b)
    names.push_back(op.getName().getStringRef().str());
  // The conversion before the failing step stays; no brivel.yield.
  EXPECT_EQ(names, (std::vector<std::string>{"numra.uitofp"}));

  // A block of the wrong size builds nothing and names the class.
  diags.clear();
  Block& small = *new Block();
  holder.push_back(&small);
  // One argument where the builder needs three. The count is checked before anything is built,
  // which is why the block must still be empty afterwards.
  small.addArgument(f32(), loc());
  WindowMaxOp::regionBuilder(ib, small, {}, [&]() { return emitError(loc()); });
  EXPECT_EQ(diags.only(), "WindowMaxOp regionBuilder expects 3 args, got 1");
  EXPECT_TRUE(small.empty());
}

} // namespace
