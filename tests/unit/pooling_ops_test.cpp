//===- pooling_ops_test.cpp - The seventeen pooling ops from code ---------===//
//
// One row per pooling op class (its name, spatial rank, layout and payload)
// drives every test: the builders and the payload they fill, the maps with
// strides and dilations bound, the properties record in its dictionary,
// inherent-attribute and bytecode forms, the constraint texts, and the
// answers of BrivelOp and ConvolutionOpInterface, also on an unverified op
// whose zero stride makes the input map a projected permutation.
//
//===----------------------------------------------------------------------===//
#include "bytecode_round_trip.h"
#include "kolt_test_support.h"

#include "tavrel/brivel/BrivelPooling1D3DOps.h"
#include "tavrel/brivel/BrivelPooling2DOps.h"

#include "quarn/raw_ostream.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/SpeculationInterface.h"
#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/OwningOpRef.h"

#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::brivel;
using namespace kolt_test;

namespace {

/// The input map of each layout with strides [2, 3, 4] and dilations
/// [5, 6, 7] (as many as the op has spatial dimensions).
constexpr const char* kNwcMap = "affine_map<(d0, d1, d2, d3) -> (d0, d1 * 2 + d3 * 5, d2)>";
// Loops are numbered by the output's dimensions first and the window loops after them. With
// channels first the spatial output loop is therefore d2, where the map above has d1; the window
// loop is d3 in both.
constexpr const char* kNcwMap = "affine_map<(d0, d1, d2, d3) -> (d0, d1, d2 * 2 + d3 * 5)>";
// Strides scale the output loops d1 and d2, dilations the window loops d4 and d5. The last output
// index 3 and the last window index 2 read the image at 3 * 2 + 2 * 5 = 16 and 3 * 3 + 2 * 6 = 21.
constexpr const char* kNhwcMap =
    "affine_map<(d0, d1, d2, d3, d4, d5) -> (d0, d1 * 2 + d4 * 5, d2 * 3 + d5 * 6, d3)>";
constexpr const char* kNchwMap =
    "affine_map<(d0, d1, d2, d3, d4, d5) -> (d0, d1, d2 * 2 + d4 * 5, d3 * 3 + d5 * 6)>";
// The third spatial dimension reaches furthest: 3 * 4 + 2 * 7 = 26, which is why an image needs
// extent 27 once all three strides and dilations are set.
constexpr const char* kNdhwcMap = "affine_map<(d0, d1, d2, d3, d4, d5, d6, d7) -> (d0, d1 * 2 + "
                                  "d5 * 5, d2 * 3 + d6 * 6, d3 * 4 + d7 * 7, d4)>";

/// What a test needs of one pooling class, with its typed members reached
/// through plain function pointers.
struct PoolingRow {
  const char* name;
  unsigned rank; // spatial dimensions N
  bool channelFirst;
  // Compared as text with the printed input map, so spacing and the order of terms matter.
  const char* stridedInputMap;
  const char* cast;    // numra op widening an i8 input to an i32 output
  // The output comes first in the payload's combining op. The unsigned rows are recognised by the
  // "ui" in this name.
  const char* combine; // numra op combining i32 output and input
  // Gives no strides or dilations and no result types; the result follows from the outputs.
  Operation* (*build)(OpBuilder&, Location, ValueRange inputs, ValueRange outputs);
  Operation* (*buildStrided)(OpBuilder&, Location, TypeRange, ValueRange, ValueRange,
                             Attribute strides, Attribute dilations);
  // Takes the operands as one flat list, so the split into inputs and outputs has to come with the
  // attributes. It leaves the region empty, unlike the other two builders.
  Operation* (*buildCollective)(OpBuilder&, Location, TypeRange, ValueRange,
                                ArrayRef<NamedAttribute>);
  // The getters return what a reader of the op sees, with ones standing in for an absent
  // attribute; `recordIsEmpty` tells whether anything is really stored.
  Attribute (*strides)(Operation*);
  Attribute (*dilations)(Operation*);
  Attribute (*adaptorStrides)(Operation*);
  Attribute (*adaptorDilations)(Operation*);
  LogicalResult (*adaptorVerify)(Operation*);
  bool (*recordIsEmpty)(Operation*);
  PayloadRegionBuilderFn regionBuilder;
};

// Binds one op class to the table. The lambdas capture nothing and so convert to the plain
// function pointers of PoolingRow, which lets every test loop over unrelated classes. Each
// accessor casts to OpT, so a row's functions may only be given ops of that row's class.
template <typename OpT>
PoolingRow row(const char* name, unsigned rank, bool channelFirst, const char* map,
               const char* castOp, const char* combine) {
  return PoolingRow{
      name,
      rank,
      channelFirst,
      map,
      castOp,
      combine,
      [](OpBuilder& b, Location l, ValueRange ins, ValueRange outs) -> Operation* {
        return OpT::create(b, l, ins, outs).getOperation();
      },
      [](OpBuilder& b, Location l, TypeRange types, ValueRange ins, ValueRange outs, Attribute s,
         Attribute d) -> Operation* {
        return OpT::create(b, l, types, ins, outs, s, d).getOperation();
      },
      [](OpBuilder& b, Location l, TypeRange types, ValueRange operands,
         ArrayRef<NamedAttribute> attrs) -> Operation* {
        return OpT::create(b, l, types, operands, attrs).getOperation();
      },
      [](Operation* op) -> Attribute { return cast<OpT>(op).getStrides(); },
      [](Operation* op) -> Attribute { return cast<OpT>(op).getDilations(); },
      [](Operation* op) -> Attribute {
        return typename OpT::Adaptor(cast<OpT>(op)).getStridesAttr();
      },
      [](Operation* op) -> Attribute {
        return typename OpT::Adaptor(cast<OpT>(op)).getDilations();
      },
      [](Operation* op) -> LogicalResult {
        return typename OpT::Adaptor(cast<OpT>(op)).verify(op->getLoc());
      },
      [](Operation* op) -> bool {
        // Reads the stored properties directly, past the getters that would answer with ones.
        auto& prop = cast<OpT>(op).getProperties();
        return !prop.strides && !prop.dilations;
      },
      &OpT::regionBuilder,
  };
}

// Built on the first call and kept for the rest of the run, so the references that the tests take
// into it stay valid.
const std::vector<PoolingRow>& rows() {
  static const std::vector<PoolingRow> all = {
      row<PoolingNhwcSumOp>("brivel.pooling_nhwc_sum", 2, false, kNhwcMap, "numra.extsi",
                            "numra.addi"),
      row<PoolingNchwSumOp>("brivel.pooling_nchw_sum", 2, true, kNchwMap, "numra.extsi",
                            "numra.addi"),
      row<PoolingNhwcMaxOp>("brivel.pooling_nhwc_max", 2, false, kNhwcMap, "numra.extsi",
                            "numra.maxsi"),
      row<PoolingNhwcMaxUnsignedOp>("brivel.pooling_nhwc_max_unsigned", 2, false, kNhwcMap,
                                    "numra.extui", "numra.maxui"),
      row<PoolingNchwMaxOp>("brivel.pooling_nchw_max", 2, true, kNchwMap, "numra.extsi",
                            "numra.maxsi"),
      row<PoolingNhwcMinOp>("brivel.pooling_nhwc_min", 2, false, kNhwcMap, "numra.extsi",
                            "numra.minsi"),
      row<PoolingNhwcMinUnsignedOp>("brivel.pooling_nhwc_min_unsigned", 2, false, kNhwcMap,
                                    "numra.extui", "numra.minui"),
      row<PoolingNwcSumOp>("brivel.pooling_nwc_sum", 1, false, kNwcMap, "numra.extsi",
                           "numra.addi"),
      row<PoolingNwcMaxOp>("brivel.pooling_nwc_max", 1, false, kNwcMap, "numra.extsi",
                           "numra.maxsi"),
      row<PoolingNwcMaxUnsignedOp>("brivel.pooling_nwc_max_unsigned", 1, false, kNwcMap,
                                   "numra.extui", "numra.maxui"),
      row<PoolingNwcMinOp>("brivel.pooling_nwc_min", 1, false, kNwcMap, "numra.extsi",
                           "numra.minsi"),
      row<PoolingNwcMinUnsignedOp>("brivel.pooling_nwc_min_unsigned", 1, false, kNwcMap,
                                   "numra.extui", "numra.minui"),
      row<PoolingNcwSumOp>("brivel.pooling_ncw_sum", 1, true, kNcwMap, "numra.extsi", "numra.addi"),
      row<PoolingNcwMaxOp>("brivel.pooling_ncw_max", 1, true, kNcwMap, "numra.extsi",
                           "numra.maxsi"),
      row<PoolingNdhwcSumOp>("brivel.pooling_ndhwc_sum", 3, false, kNdhwcMap, "numra.extsi",
                             "numra.addi"),
      row<PoolingNdhwcMaxOp>("brivel.pooling_ndhwc_max", 3, false, kNdhwcMap, "numra.extsi",
                             "numra.maxsi"),
      row<PoolingNdhwcMinOp>("brivel.pooling_ndhwc_min", 3, false, kNdhwcMap, "numra.extsi",
                             "numra.minsi"),
  };
  return all;
}

// Fixture that turns a row into operands, ops and attributes. The helpers take their sizes from
// the row's rank and layout, so one test body serves 1-D, 2-D and 3-D ops alike.
class PoolingOpsTest : public KoltTest {
public:
  /// Batch 2, channels 3, spatial extents 9 (input), 3 (window), 4 (output).
  SmallVector<int64_t> shape(const PoolingRow& r, int64_t spatial) {
    // For two spatial dimensions of extent 9 this gives [2, 9, 9, 3] with channels last and [2, 3,
    // 9, 9] with channels first.
    SmallVector<int64_t> dims{2};
    if (r.channelFirst)
      dims.push_back(3);
    dims.append(r.rank, spatial);
    if (!r.channelFirst)
      dims.push_back(3);
    return dims;
  }

  /// Input, window and output of the row over `element` (i8 input and
  /// window with an i32 output when none is given), as tensors or buffers.
  /// An image of extent 9 fits the windows of strides and dilations 1, one
  /// of 27 those of strides 2, 3, 4 and dilations 5, 6, 7.
  SmallVector<Value> operands(const PoolingRow& r, bool buffers = false, Type element = {},
                              int64_t imageExtent = 9) {
    // With the default types the payload has to widen i8 to i32; passing one element type for all
    // three operands removes the need for a cast.
    Type in = element ? element : Type(IntegerType::get(ctx(), 8));
    Type out = element ? element : i32();
    // The window has spatial dimensions only, no batch or channel: its rank is N where the image
    // and the output have N + 2.
    SmallVector<int64_t> windowShape(r.rank, 3);
    auto make = [&](ArrayRef<int64_t> dims, Type elementType) -> Value {
      if (buffers)
        return value(StovaType::get(dims, elementType));
      return value(tensor(dims, elementType));
    };
    // The order input, window, output is relied on by callers that index the list. Only the
    // image's extent varies; the output stays at 4 and the window at 3.
    return {make(shape(r, imageExtent), in), make(windowShape, in), make(shape(r, 4), out)};
  }

  // Builds the op without strides or dilations. Tests that want them set the attributes
  // afterwards, before anything asks for the indexing maps.
  Operation* build(const PoolingRow& r, bool buffers = false, Type element = {}) {
    SmallVector<Value> v = operands(r, buffers, element);
    return r.build(builder, loc(), ValueRange{v[0], v[1]}, ValueRange{v[2]});
  }

  /// Dense i64 elements of shape [N] from the first N of `values`.
  DenseIntElementsAttr spatial(const PoolingRow& r, ArrayRef<int64_t> values) {
    // Callers pass three values for every rank: {2, 3, 4} becomes [2] for a 1-D op and [2, 3] for
    // a 2-D op. Fewer than N values would break the precondition of `take_front`.
    return elements({int64_t(r.rank)}, values.take_front(r.rank));
  }

  /// One extent too many: i64 elements of shape [N + 1].
  DenseIntElementsAttr tooLong(const PoolingRow& r) {
    // The element type is right and only the shape is wrong, so a rejection can come from the
    // shape alone.
    return elements({int64_t(r.rank) + 1}, SmallVector<int64_t>(r.rank + 1, 1));
  }
  /// The right shape with 32-bit elements.
  DenseIntElementsAttr narrow(const PoolingRow& r) {
    return elements({int64_t(r.rank)}, SmallVector<int64_t>(r.rank, 1), 32);
  }

  // Lists op names in block order, so comparing two lists checks the order of the payload as well
  // as its content.
  static std::vector<std::string> payloadOps(Block& block) {
    std::vector<std::string> names;
    for (Operation& inner : block)
      names.push_back(inner.getName().getStringRef().str());
    return names;
  }
  // An op without a region, or with an empty one, yields an empty list, so tests can ask for the
  // payload before knowing that one was built.
  static std::vector<std::string> payloadOps(Operation* op) {
    if (op->getNumRegions() == 0 || op->getRegion(0).empty())
      return {};
    return payloadOps(op->getRegion(0).front());
  }

  // One dimension expression per position, in the given order; the result serves as the result
  // list of an expected map.
  SmallVector<AffineExpr> dims(ArrayRef<unsigned> positions) {
    SmallVector<AffineExpr> exprs;
    for (unsigned p : positions)
      exprs.push_back(getAffineDimExpr(p, ctx()));
    return exprs;
  }

  // Printing goes through the attribute so that the text carries the `affine_map<...>` wrapper of
  // the constants at the top.
  static std::string mapText(AffineMap map) { return text(AffineMapAttr::get(map)); }
};

//===----------------------------------------------------------------------===//
// Builders and the payload
//===----------------------------------------------------------------------===//

TEST_F(PoolingOpsTest, StructuredBuildFillsThePayloadOfEachOp) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    Operation* op = build(r);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->getName().getStringRef(), r.name);
    EXPECT_EQ(op->getNumOperands(), 3u);
    ASSERT_EQ(op->getNumResults(), 1u);
    EXPECT_EQ(op->getResult(0).getType(), op->getOperand(2).getType());
    // The absent attributes do not show up as ones in the dictionary: only the split into two
    // inputs and one output is recorded.
    EXPECT_EQ(text(op->getPropertiesAsAttribute()), "{operandSegmentSizes = array<i32: 2, 1>}");
    // The window element is never read; the cast comes first.
    EXPECT_EQ(payloadOps(op), (std::vector<std::string>{r.cast, r.combine, "brivel.yield"}));
    Block& payload = op->getRegion(0).front();
    // Stops the test here on a mismatch, since the arguments are indexed below.
    ASSERT_EQ(payload.getNumArguments(), 3u);
    EXPECT_TRUE(payload.getArgument(1).use_empty());
    // The second op of the block. The one before it is the cast, whose result must be the right
    // operand, while the output's block argument is the left one.
    Operation& combine = *std::next(payload.begin());
    EXPECT_EQ(combine.getOperand(0), payload.getArgument(2));
    EXPECT_EQ(combine.getOperand(1), payload.front().getResult(0));
    EXPECT_TRUE(succeeded(verify(op))) << diags.messages().size();
    op->erase();
  }
}

TEST_F(PoolingOpsTest, SameElementTypesNeedNoCast) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    Operation* op = build(r, /*buffers=*/false, i32());
    // The input already has the output's element type, so the payload shrinks from three ops to
    // two.
    EXPECT_EQ(payloadOps(op), (std::vector<std::string>{r.combine, "brivel.yield"}));
    op->erase();
  }
}

TEST_F(PoolingOpsTest, AbsentStridesAndDilationsReadAsOnesAndStayAbsent) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    Operation* op = build(r);
    // For a 2-D op this reads `dense<1> : tensor<2xi64>`.
    std::string ones = "dense<1> : tensor<" + std::to_string(r.rank) + "xi64>";
    EXPECT_EQ(text(r.strides(op)), ones);
    EXPECT_EQ(text(r.dilations(op)), ones);
    EXPECT_EQ(text(r.adaptorStrides(op)), ones);
    EXPECT_EQ(text(r.adaptorDilations(op)), ones);
    // Made anew, uniqued, never written back.
    EXPECT_EQ(r.strides(op), r.strides(op));
    // Has to come after the getter calls above: it shows that none of them stored its default in
    // the op.
    EXPECT_TRUE(r.recordIsEmpty(op));
    op->erase();
  }
}

TEST_F(PoolingOpsTest, StridedBuildStoresTheGivenAttributes) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    SmallVector<Value> v = operands(r);
    // The image keeps its extent of 9, too small for these strides and dilations. That does not
    // matter here because the op is not verified.
    DenseIntElementsAttr strides = spatial(r, {2, 3, 4});
    DenseIntElementsAttr dilations = spatial(r, {5, 6, 7});
    Operation* op = r.buildStrided(builder, loc(), TypeRange{v[2].getType()},
                                   ValueRange{v[0], v[1]}, ValueRange{v[2]}, strides, dilations);
    // Attributes are uniqued in the context, so equality means that the very attribute passed in
    // is stored.
    EXPECT_EQ(r.strides(op), strides);
    EXPECT_EQ(r.dilations(op), dilations);
    EXPECT_EQ(r.adaptorStrides(op), strides);
    // Cast, combine and yield: giving strides does not stop this builder from filling the payload.
    EXPECT_EQ(payloadOps(op).size(), 3u);
    op->erase();
  }
}

TEST_F(PoolingOpsTest, CollectiveBuildAddsOnlyWhatItIsGiven) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    SmallVector<Value> v = operands(r);
    // All three operands go in as one list; the sizes 2 and 1 make the first two inputs and the
    // last one the output.
    Operation* op = r.buildCollective(builder, loc(), TypeRange{v[2].getType()}, v,
                                      {named("operandSegmentSizes", i32Array({2, 1}))});
    ASSERT_TRUE(op);
    EXPECT_EQ(op->getName().getStringRef(), r.name);
    ASSERT_EQ(op->getNumRegions(), 1u);
    // This builder leaves the payload to its caller, so the region exists but holds no block.
    EXPECT_TRUE(op->getRegion(0).empty());
    EXPECT_EQ(text(op->getPropertiesAsAttribute()), "{operandSegmentSizes = array<i32: 2, 1>}");
    op->erase();
  }
}

// The builders give the payload no error reporter: an unsigned maximum or
// minimum over floats builds no payload, and verification rejects the op.
TEST_F(PoolingOpsTest, UnsignedPayloadOverFloatsBuildsNothingQuietly) {
  for (const PoolingRow& r : rows()) {
    // Matches `maxui` and `minui` and skips `addi`, `maxsi` and `minsi`, which leaves the four
    // unsigned rows.
    if (std::string(r.combine).find("ui") == std::string::npos)
      continue;
    SCOPED_TRACE(r.name);
    Operation* op = build(r, /*buffers=*/false, f32());
    // Checked before `verify`, which does report; afterwards the messages could no longer be told
    // apart from those of the build.
    EXPECT_TRUE(diags.messages().empty());
    EXPECT_TRUE(payloadOps(op).empty());
    EXPECT_TRUE(failed(verify(op)));
    diags.clear();
    op->erase();
  }
}

TEST_F(PoolingOpsTest, RegionBuilderMakesTheOpsPayloadOnAFreshBlock) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    // Elements of i32 throughout, to match the i32 arguments given to the fresh block below. With
    // the default i8 inputs this op would hold a cast that the fresh block does not need.
    Operation* op = build(r, /*buffers=*/false, i32());
    PayloadRegionBuilderFn fn = cast<BrivelOp>(op).getRegionBuilder();
    ASSERT_TRUE(fn);
    // The region owns the block pushed into it, so the block goes away with it at the end of each
    // round.
    Region scratch;
    Block* fresh = new Block();
    scratch.push_back(fresh);
    // One argument per operand, in the order input, window, output, which the region builder
    // expects to find already in place.
    for (int i = 0; i < 3; ++i)
      fresh->addArgument(i32(), loc());
    ImplicitLocOpBuilder b(loc(), builder.getContext());
    // The payload ops are inserted at the builder's position, so it must point into the fresh
    // block before the call.
    b.setInsertionPointToStart(fresh);
    fn(b, *fresh, {}, {});
    EXPECT_EQ(payloadOps(*fresh), payloadOps(op));
    op->erase();
  }
}

//===----------------------------------------------------------------------===//
// Maps
//===----------------------------------------------------------------------===//

TEST_F(PoolingOpsTest, MapsBindStridesAndDilationsAndAreCached) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    Operation* op = build(r);
    // Both attributes must be set before the first request for the maps, because that request
    // fixes them in the cache.
    op->setAttr("strides", spatial(r, {2, 3, 4}));
    op->setAttr("dilations", spatial(r, {5, 6, 7}));
    BrivelOp brivelOp = cast<BrivelOp>(op);
    SmallVector<AffineMap> maps = brivelOp.getIndexingMapsArray();
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_EQ(mapText(maps[0]), r.stridedInputMap);
    // The output has N + 2 dimensions and the window N, one loop for each: 4, 6 or 8 loops for
    // one, two or three spatial dimensions.
    unsigned loops = 2 * r.rank + 2;
    for (AffineMap map : maps) {
      EXPECT_EQ(map.getNumDims(), loops);
      // Strides and dilations enter the maps as constants, so no symbol is left to bind.
      EXPECT_EQ(map.getNumSymbols(), 0u);
    }
    // The window reads the window loops, the output the parallel ones.
    SmallVector<unsigned> window, output;
    // The conditional picks the list to append to. For N = 2, loops 0 to 3 go to the output and 4
    // and 5 to the window.
    for (unsigned d = 0; d < loops; ++d)
      (d < r.rank + 2 ? output : window).push_back(d);
    EXPECT_EQ(maps[1], AffineMap::get(loops, 0, dims(window), ctx()));
    EXPECT_EQ(maps[2], AffineMap::get(loops, 0, dims(output), ctx()));
    // Asking for the array of maps above has left them on the op under this name, and
    // `getIndexingMaps` hands back that same attribute.
    Attribute cached = op->getAttr("brivel.memoized_indexing_maps");
    EXPECT_EQ(cached, brivelOp.getIndexingMaps());
    // A later change of the strides leaves the cache as it is.
    op->setAttr("strides", spatial(r, {1, 1, 1}));
    EXPECT_EQ(brivelOp.getIndexingMaps(), cached);
    op->erase();
  }
}

//===----------------------------------------------------------------------===//
// Properties
//===----------------------------------------------------------------------===//

std::string shapeText(const PoolingRow& r) {
  // The constraint as the errors spell it, with the rank as the one extent; both strides and
  // dilations are held to it.
  return "64-bit signless int elements attribute of shape [" + std::to_string(r.rank) + "]";
}

TEST_F(PoolingOpsTest, InherentAttrsCheckDilationsFirst) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    // The check runs on the op's name and a list of attributes, so no operation has to exist.
    OperationName name(r.name, ctx());
    auto emit = [&] { return emitError(loc()); };
    NamedAttrList both;
    // Both attributes are wrong and strides come first in the list. The error still names
    // dilations, so the order is that of the check and not of the list.
    both.append("strides", tooLong(r));
    both.append("dilations", narrow(r));
    EXPECT_TRUE(failed(name.verifyInherentAttrs(both, emit)));
    EXPECT_EQ(diags.only(), "attribute 'dilations' failed to satisfy constraint: " + shapeText(r));
    diags.clear();

    // Dilations are missing and the segment sizes are a string, yet the list passes: an absent
    // attribute is accepted, and the sizes are not examined at this stage.
    NamedAttrList good;
    good.append("strides", spatial(r, {2, 2, 2}));
    good.append("operandSegmentSizes", str("not looked at"));
    EXPECT_TRUE(succeeded(name.verifyInherentAttrs(good, emit)));
    EXPECT_TRUE(diags.messages().empty());
  }
}

TEST_F(PoolingOpsTest, SegmentConversionErrorsCarryThePrefix) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    Operation* op = build(r);
    auto emit = [&] { return emitError(loc()); };
    // Three sizes for an op with two operand groups make the conversion fail.
    EXPECT_TRUE(failed(op->setPropertiesFromAttribute(
        dict({{"operandSegmentSizes", i32Array({1, 2, 3})}}), emit)));
    // `rfind` with start 0 can match only at the beginning, so this compares the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(diags.only().rfind("for `operandSegmentSizes`: ", 0), 0u) << diags.only();
    diags.clear();
    // The older key is read when the current one is absent.
    EXPECT_TRUE(succeeded(
        op->setPropertiesFromAttribute(dict({{"operand_segment_sizes", i32Array({1, 2})}}), emit)));
    // The sizes replace the 2 and 1 set by the build and are written out under the current key,
    // whichever key they were read from.
    EXPECT_EQ(text(op->getPropertiesAsAttribute()), "{operandSegmentSizes = array<i32: 1, 2>}");
    op->erase();
  }
}

// The same constraints as in the check by name, but on an existing op: the messages now open with
// the op's name, and strides are examined before dilations.
TEST_F(PoolingOpsTest, InvariantChecksNameTheOpAndTheShape) {
  struct Case {
    const char* what;
    bool badStrides;
    bool badDilations;
    // The attribute that the first error must name; it matters in the last case, where both are
    // wrong.
    const char* reported;
  };
  const Case cases[] = {
      {"strides", true, false, "strides"},
      {"dilations", false, true, "dilations"},
      {"both: strides first", true, true, "strides"},
  };
  for (const PoolingRow& r : rows()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ": " + c.what);
      Operation* op = build(r);
      if (c.badStrides)
        op->setAttr("strides", tooLong(r));
      if (c.badDilations)
        op->setAttr("dilations", narrow(r));
      std::string expected = "'" + std::string(r.name) + "' op attribute '" + c.reported +
                             "' failed to satisfy constraint: " + shapeText(r);
      // The adaptor's check and the full verifier must report the same text. The first is held to
      // a single message, while for the second only the first message is compared.
      EXPECT_TRUE(failed(r.adaptorVerify(op)));
      EXPECT_EQ(diags.only(), expected);
      diags.clear();
      EXPECT_TRUE(failed(verify(op)));
      EXPECT_EQ(diags.messages().front(), expected);
      diags.clear();
      op->erase();
    }
  }
}

/// A module holding one op of each row, with strides and dilations set on
/// every other one, written as bytecode and read back.
TEST_F(PoolingOpsTest, BytecodeKeepsTheRecordAtVersions5And6) {
  // The dialect has to be loaded before its function and return ops can be created.
  context.getOrLoadDialect<func::FuncDialect>();
  OwningOpRef<ModuleOp> module(ModuleOp::create(loc()));
  builder.setInsertionPointToStart(module.get().getBody());
  // Printed properties in the order of the rows, which is also the order in which the functions
  // stand in the module.
  std::vector<std::string> records;
  bool withAttrs = false;
  for (const PoolingRow& r : rows()) {
    // These values serve only for their types; extent 27 lets the rows with strides and dilations
    // fit their windows.
    SmallVector<Value> v = operands(r, /*buffers=*/false, Type(), /*imageExtent=*/27);
    // Operands of the module's ops: a function's arguments.
    SmallVector<Type> types{v[0].getType(), v[1].getType(), v[2].getType()};
    auto fn = builder.create<func::FuncOp>(loc(), "f", builder.getFunctionType(types, {}));
    Block* body = fn.addEntryBlock();
    // Puts the builder back into the module's body at the end of the round. Without it the next
    // function would be created inside this one.
    OpBuilder::InsertionGuard guard(builder);
    builder.setInsertionPointToStart(body);
    Operation* op = r.build(builder, loc(), ValueRange{body->getArgument(0), body->getArgument(1)},
                            ValueRange{body->getArgument(2)});
    // Flips first and tests the new value, so the first, third and fifth rows get attributes and
    // those between stay without.
    if ((withAttrs = !withAttrs)) {
      op->setAttr("strides", spatial(r, {2, 3, 4}));
      op->setAttr("dilations", spatial(r, {5, 6, 7}));
    }
    records.push_back(text(op->getPropertiesAsAttribute()));
    // The function type has no results, so the op's result is dropped and the return takes no
    // operands.
    builder.create<func::ReturnOp>(loc());
  }
  for (int64_t version : {5, 6}) {
    SCOPED_TRACE("version " + std::to_string(version));
    // Each version starts from the same module in memory, not from the result of the previous
    // round.
    OwningOpRef<Operation*> read = bytecode_test::throughBytecode(module.get(), version, ctx());
    ASSERT_TRUE(read);
    std::vector<std::string> readRecords;
    // The walk meets the ops in module order, so the two lists can be compared entry by entry.
    read->walk([&](BrivelOp op) { readRecords.push_back(text(op->getPropertiesAsAttribute())); });
    EXPECT_EQ(readRecords, records);
  }
}

//===----------------------------------------------------------------------===//
// Interface answers
//===----------------------------------------------------------------------===//

TEST_F(PoolingOpsTest, BrivelOpAnswersFollowTheSpatialRank) {
  for (const PoolingRow& r : rows()) {
    for (bool strided : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (strided ? " strided" : " defaults"));
      Operation* op = build(r);
      // The attributes go in before any query, so the maps cached for this op already include
      // them.
      if (strided) {
        op->setAttr("strides", spatial(r, {2, 3, 4}));
        op->setAttr("dilations", spatial(r, {5, 6, 7}));
      }
      BrivelOp brivelOp = cast<BrivelOp>(op);
      unsigned n = r.rank, loops = 2 * n + 2;
      EXPECT_EQ(brivelOp.getNumLoops(), loops);
      EXPECT_EQ(brivelOp.getNumParallelLoops(), n + 2);
      EXPECT_EQ(brivelOp.getNumReductionLoops(), n);
      // Appended after what the list holds.
      SmallVector<unsigned> parallel{99}, reduction{99}, expectParallel{99}, expectReduction{99};
      for (unsigned d = 0; d < loops; ++d)
        (d < n + 2 ? expectParallel : expectReduction).push_back(d);
      brivelOp.getParallelDims(parallel);
      brivelOp.getReductionDims(reduction);
      EXPECT_EQ(parallel, expectParallel);
      EXPECT_EQ(reduction, expectReduction);
      EXPECT_FALSE(brivelOp.isAllParallelLoops());
      // False for the 1-D ops too, although they have one reduction loop: it stands beside three
      // parallel ones.
      EXPECT_FALSE(brivelOp.hasSingleReductionLoop());
      EXPECT_FALSE(brivelOp.isSingleInputOutput());
      EXPECT_TRUE(brivelOp.hasDynamicIndexingMaps());
      EXPECT_FALSE(brivelOp.hasUserDefinedMaps());
      EXPECT_FALSE(brivelOp.hasIndexSemantics());
      // Even with strides and dilations of 1 the input map adds an output loop to a window loop,
      // and a sum is no projected permutation.
      EXPECT_FALSE(brivelOp.hasOnlyProjectedPermutations());
      EXPECT_TRUE(succeeded(brivelOp.verifyIndexingMapRequiredAttributes()));

      OpOperand* input = &op->getOpOperand(0);
      OpOperand* window = &op->getOpOperand(1);
      OpOperand* output = &op->getOpOperand(2);
      // Follows the payload's use of its block arguments: the window's argument has no uses, the
      // other two feed the result.
      EXPECT_TRUE(brivelOp.payloadUsesValueFromOperand(input));
      EXPECT_FALSE(brivelOp.payloadUsesValueFromOperand(window));
      EXPECT_TRUE(brivelOp.payloadUsesValueFromOperand(output));
      EXPECT_FALSE(brivelOp.isInitTensor(input));
      EXPECT_FALSE(brivelOp.isInitTensor(window));
      EXPECT_TRUE(brivelOp.isInitTensor(output));
      // The window still counts as an input argument although the payload does not use it.
      EXPECT_EQ(brivelOp.getRegionInputArgs().size(), 2u);
      EXPECT_EQ(brivelOp.getRegionOutputArgs().size(), 1u);
      EXPECT_EQ(brivelOp.getIndexingMapMatchingResult(op->getResult(0)),
                brivelOp.getIndexingMapsArray()[2]);

      // Every parallel loop through the output, every window loop through
      // the window; nothing past the last loop.
      for (unsigned d = 0; d <= loops; ++d) {
        // Both out-parameters start from values that the later checks can recognise, to show that
        // a failed lookup leaves them alone.
        Value found = input->get();
        unsigned position = 77;
        LogicalResult mapped = brivelOp.mapIterationSpaceDimToOperandDim(d, found, position);
        SmallVector<std::pair<Value, unsigned>> all;
        brivelOp.mapIterationSpaceDimToAllOperandDims(d, all);
        if (d == loops) {
          EXPECT_TRUE(failed(mapped));
          EXPECT_EQ(found, input->get());
          EXPECT_EQ(position, 77u);
          EXPECT_TRUE(all.empty());
          continue;
        }
        // The input is passed over as a whole, even for the batch loop that it reads directly,
        // because its map contains sums. That leaves one operand per loop. For N = 2, loop 3 is
        // position 3 of the output and loop 5 is position 5 - 2 - 2 = 1 of the window.
        Value expected = d < n + 2 ? output->get() : window->get();
        unsigned expectedPosition = d < n + 2 ? d : d - n - 2;
        ASSERT_TRUE(succeeded(mapped)) << d;
        EXPECT_EQ(found, expected) << d;
        EXPECT_EQ(position, expectedPosition) << d;
        ASSERT_EQ(all.size(), 1u) << d;
        EXPECT_EQ(all[0], std::make_pair(expected, expectedPosition)) << d;
      }

      // An operand can go only if the maps of the remaining ones still give every loop its extent.
      // Window and output do so without the input; without the window, its loops appear only
      // inside the input's sums.
      EXPECT_TRUE(brivelOp.canOpOperandsBeDropped({}));
      EXPECT_TRUE(brivelOp.canOpOperandsBeDropped({input}));
      EXPECT_FALSE(brivelOp.canOpOperandsBeDropped({window}));
      EXPECT_FALSE(brivelOp.canOpOperandsBeDropped({output}));
      EXPECT_FALSE(brivelOp.canOpOperandsBeDropped({input, window, output}));

      auto conv = cast<ConvolutionOpInterface>(op);
      EXPECT_EQ(conv.image(), input->get());
      EXPECT_EQ(conv.filter(), window->get());
      EXPECT_TRUE(isaConvolutionOpInterface(brivelOp));
      FailureOr<ConvolutionDimensions> dims = inferConvolutionDims(brivelOp);
      // The result is dereferenced below, which needs success first.
      ASSERT_TRUE(succeeded(dims));
      EXPECT_EQ(dims->filterWindow.size(), n);
      EXPECT_EQ(dims->outputSpatial.size(), n);
      // The channel loop runs through image and output alike and not through the window, so it is
      // not reported as an output channel.
      EXPECT_TRUE(dims->outputChannel.empty());
      EXPECT_EQ(dims->strides.size(), n);
      // The stride is recovered from the factor of the first spatial output loop in the input map,
      // 2 when set and 1 by default.
      EXPECT_EQ(dims->strides.front(), strided ? 2 : 1);
      op->erase();
    }
  }
}

TEST_F(PoolingOpsTest, EffectsAndSpeculationFollowTheOperandKinds) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    Operation* onTensors = build(r);
    // Shared by both calls: it is still empty after the op on tensors, so what follows belongs to
    // the op on buffers.
    SmallVector<MemoryEffects::EffectInstance> effects;
    cast<MemoryEffectOpInterface>(onTensors).getEffects(effects);
    EXPECT_TRUE(effects.empty());
    // With no effects of its own, the op leaves the answer to the ops in its payload.
    EXPECT_EQ(cast<ConditionallySpeculatable>(onTensors).getSpeculatability(),
              Speculation::RecursivelySpeculatable);

    Operation* onBuffers = build(r, /*buffers=*/true);
    EXPECT_EQ(onBuffers->getNumResults(), 0u);
    cast<MemoryEffectOpInterface>(onBuffers).getEffects(effects);
    // The window is read although the payload never uses its element.
    std::vector<std::pair<bool, unsigned>> seen; // (is a read, operand)
    for (const MemoryEffects::EffectInstance& e : effects) {
      ASSERT_TRUE(e.getOpOperand());
      seen.emplace_back(isa<MemoryEffects::Read>(e.getEffect()),
                        e.getOpOperand()->getOperandNumber());
    }
    // The output appears twice because the payload combines its old element with the input before
    // writing it back; the order of the entries is part of the check.
    EXPECT_EQ(seen, (std::vector<std::pair<bool, unsigned>>{
                        {true, 0}, {true, 1}, {true, 2}, {false, 2}}));
    EXPECT_EQ(cast<ConditionallySpeculatable>(onBuffers).getSpeculatability(),
              Speculation::NotSpeculatable);
    onTensors->erase();
    onBuffers->erase();
  }
}

// Zero strides pass the checks of element type and shape; on an op that is
// not verified the input map loses its output-loop terms and becomes a
// projected permutation. The answers follow the maps, and nothing reads out
// of range; the convolution check rejects such an op.
TEST_F(PoolingOpsTest, ZeroStridesChangeTheAnswersOfAnUnverifiedOp) {
  for (const PoolingRow& r : rows()) {
    SCOPED_TRACE(r.name);
    Operation* op = build(r);
    // For a 2-D op with channels last, the factor 0 removes d1 and d2 and the default dilations
    // leave the window loops bare: the input map becomes (d0, d4, d5, d3).
    op->setAttr("strides", spatial(r, {0, 0, 0}));
    BrivelOp brivelOp = cast<BrivelOp>(op);
    unsigned n = r.rank;
    EXPECT_TRUE(succeeded(brivelOp.verifyIndexingMapRequiredAttributes()));
    EXPECT_TRUE(brivelOp.hasOnlyProjectedPermutations());
    OpOperand* input = &op->getOpOperand(0);
    OpOperand* window = &op->getOpOperand(1);
    OpOperand* output = &op->getOpOperand(2);
    // The first window loop: the input comes first in operand order, at
    // the position of the first spatial dimension.
    unsigned firstWindowLoop = n + 2;
    unsigned firstSpatialPosition = r.channelFirst ? 2 : 1;
    Value found;
    unsigned position = 0;
    ASSERT_TRUE(
        succeeded(brivelOp.mapIterationSpaceDimToOperandDim(firstWindowLoop, found, position)));
    EXPECT_EQ(found, input->get());
    EXPECT_EQ(position, firstSpatialPosition);
    SmallVector<std::pair<Value, unsigned>> all;
    brivelOp.mapIterationSpaceDimToAllOperandDims(firstWindowLoop, all);
    // Both operands now reach this loop through a plain dimension, so both are listed, in operand
    // order.
    EXPECT_EQ(all, (SmallVector<std::pair<Value, unsigned>>{{input->get(), firstSpatialPosition},
                                                            {window->get(), 0u}}));
    // The input's map now supplies the window loops and the output the others, so the window is no
    // longer needed. The output still is, as its spatial loops have vanished from the input map.
    EXPECT_TRUE(brivelOp.canOpOperandsBeDropped({window}));
    EXPECT_FALSE(brivelOp.canOpOperandsBeDropped({output}));
    EXPECT_FALSE(isaConvolutionOpInterface(brivelOp));
    EXPECT_TRUE(failed(inferConvolutionDims(brivelOp)));
    EXPECT_TRUE(failed(verify(op)));
    // The first message comes from the convolution check on the loops, since the attributes
    // themselves satisfy their constraints.
    EXPECT_EQ(diags.messages().front(), "unexpected loop dimension for convolution op");
    diags.clear();
    op->erase();
  }
}

} // namespace
