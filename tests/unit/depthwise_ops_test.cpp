//===- depthwise_ops_test.cpp - The depthwise convolution op classes ------===//
//
// One row per depthwise op drives the tables: its loops, maps with strides
// and dilations bound, payload, builders and their create twins, the
// properties record through the dictionary and bytecode (versions 5 and 6),
// and the structured-op and convolution interface answers. The record's
// hooks, the checks of strides and dilations made from code and the payload
// builder's messages are tested on single ops where the rows would only
// repeat the same generated code.
//
//===----------------------------------------------------------------------===//

#include "bytecode_round_trip.h"
#include "kolt_test_support.h"

#include "quarn/raw_ostream.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/brivel/BrivelDepthwiseOps.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/SpeculationInterface.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/OwningOpRef.h"

#include <optional>
#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::brivel;
using kolt_test::KoltTest;

namespace {

//===----------------------------------------------------------------------===//
// Rows
//===----------------------------------------------------------------------===//

/// What the tables reach of one op class, as plain functions.
struct Hooks {
  // Builds from operands alone; results are derived from the outputs, and strides and dilations
  // stay unset.
  Operation* (*plain)(OpBuilder&, Location, ValueRange, ValueRange);
  Operation* (*implicitPlain)(ImplicitLocOpBuilder&, ValueRange, ValueRange);
  // Takes the result types as given and does not derive them. The last two arguments are strides,
  // then dilations; either may be null.
  Operation* (*strided)(OpBuilder&, Location, TypeRange, ValueRange, ValueRange, Attribute,
                        Attribute);
  // Takes one flat operand list, so the split into inputs and outputs is not known to it.
  Operation* (*collective)(OpBuilder&, Location, TypeRange, ValueRange, ArrayRef<NamedAttribute>);
  /// The attribute names a strided build leaves in the state, in order.
  std::vector<std::string> (*stridedStateNames)(OpBuilder&, Location, ValueRange, ValueRange,
                                                Attribute, Attribute);
  unsigned (*numRegionArgs)();
  DenseIntElementsAttr (*strides)(Operation*);
  DenseIntElementsAttr (*adaptorDilations)(Operation*);
  LogicalResult (*adaptorVerify)(Operation*);
};

// Erases the op class: each lambda captures nothing, so it converts to a plain function pointer,
// and rows of different classes fit one table. A new op needs just a row naming its class here.
template <typename OpT> Hooks hooksOf() {
  Hooks h;
  h.plain = [](OpBuilder& b, Location l, ValueRange in, ValueRange out) -> Operation* {
    return OpT::create(b, l, in, out).getOperation();
  };
  h.implicitPlain = [](ImplicitLocOpBuilder& b, ValueRange in, ValueRange out) -> Operation* {
    return OpT::create(b, in, out).getOperation();
  };
  h.strided = [](OpBuilder& b, Location l, TypeRange types, ValueRange in, ValueRange out,
                 Attribute s, Attribute d) -> Operation* {
    return OpT::create(b, l, types, in, out, s, d).getOperation();
  };
  h.collective = [](OpBuilder& b, Location l, TypeRange types, ValueRange operands,
                    ArrayRef<NamedAttribute> attrs) -> Operation* {
    return OpT::create(b, l, types, operands, attrs).getOperation();
  };
  h.stridedStateNames = [](OpBuilder& b, Location l, ValueRange in, ValueRange out, Attribute s,
                           Attribute d) {
    // Fills a state without creating an op, so the attributes can be seen before an op takes them
    // over. The extra "caller" attribute shows where attributes passed by the caller end up among
    // the builder's own.
    OperationState state(l, OpT::getOperationName());
    OpT::build(b, state, TypeRange{}, in, out, s, d,
               {NamedAttribute(b.getStringAttr("caller"), b.getUnitAttr())});
    std::vector<std::string> names;
    for (const NamedAttribute& attr : state.attributes)
      names.push_back(attr.getName().getValue().str());
    return names;
  };
  h.numRegionArgs = [] { return OpT::getNumRegionArgs(); };
  h.strides = [](Operation* op) { return cast<OpT>(op).getStrides(); };
  h.adaptorDilations = [](Operation* op) {
    // Reads through an adaptor made from the op, so the adaptor's accessor is exercised and not
    // the op's.
    return typename OpT::Adaptor(cast<OpT>(op)).getDilations();
  };
  h.adaptorVerify = [](Operation* op) {
    return typename OpT::Adaptor(cast<OpT>(op)).verify(op->getLoc());
  };
  return h;
}

struct Row {
  const char* name;
  // Number of spatial dimensions, and so the length of the strides and of the dilations.
  unsigned spatial;
  // Quantized rows take two scalar zero points after the filter, giving five operands instead of
  // three.
  bool quantized;
  const char* iterators; // P parallel, R reduction, in loop order
  // Output extents are 2 and filter extents 3 in each spatial dimension. The image extent follows
  // as (2 - 1) * stride + (3 - 1) * dilation + 1: for stride 2 and dilation 5 that is 2 + 10 + 1 =
  // 13, for 3 and 6 it is 16, for 4 and 7 it is 19. Zero points have no extents and are not
  // listed.
  std::vector<int64_t> image, filter, output;
  /// The maps with strides 2, 3, 4 and dilations 5, 6, 7 (the first N);
  /// the image extents 13, 16, 19 are the least that such windows fit.
  std::vector<const char*> maps;
  Hooks hooks;
};

// Built on the first call and shared by the tests afterwards. Several tests pick rows by position
// (0, 3 and 5), so new rows belong at the end; inserting one earlier changes which op those tests
// see.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"brivel.depthwise_conv_1d_nwc_wc",
       1,
       false,
       "PPPR",
       {1, 13, 4},
       {3, 4},
       {1, 2, 4},
       {"(d0, d1, d2, d3) -> (d0, d1 * 2 + d3 * 5, d2)", "(d0, d1, d2, d3) -> (d3, d2)",
        "(d0, d1, d2, d3) -> (d0, d1, d2)"},
       hooksOf<DepthwiseConv1DNwcWcOp>()},
      {"brivel.depthwise_conv_1d_ncw_cw",
       1,
       false,
       "PPPR",
       {1, 4, 13},
       {4, 3},
       {1, 4, 2},
       {"(d0, d1, d2, d3) -> (d0, d2, d1 * 2 + d3 * 5)", "(d0, d1, d2, d3) -> (d2, d3)",
        "(d0, d1, d2, d3) -> (d0, d2, d1)"},
       hooksOf<DepthwiseConv1DNcwCwOp>()},
      {"brivel.depthwise_conv_1d_nwc_wcm",
       1,
       false,
       "PPPPR",
       {1, 13, 4},
       {3, 4, 2},
       {1, 2, 4, 2},
       {"(d0, d1, d2, d3, d4) -> (d0, d1 * 2 + d4 * 5, d2)", "(d0, d1, d2, d3, d4) -> (d4, d2, d3)",
        "(d0, d1, d2, d3, d4) -> (d0, d1, d2, d3)"},
       hooksOf<DepthwiseConv1DNwcWcmOp>()},
      {"brivel.depthwise_conv_2d_nhwc_hwc",
       2,
       false,
       "PPPPRR",
       {1, 13, 16, 4},
       {3, 3, 4},
       {1, 2, 2, 4},
       {"(d0, d1, d2, d3, d4, d5) -> (d0, d1 * 2 + d4 * 5, d2 * 3 + d5 * 6, d3)",
        "(d0, d1, d2, d3, d4, d5) -> (d4, d5, d3)", "(d0, d1, d2, d3, d4, d5) -> (d0, d1, d2, d3)"},
       hooksOf<DepthwiseConv2DNhwcHwcOp>()},
      {"brivel.depthwise_conv_2d_nchw_chw",
       2,
       false,
       "PPPPRR",
       {1, 4, 13, 16},
       {4, 3, 3},
       {1, 4, 2, 2},
       {"(d0, d1, d2, d3, d4, d5) -> (d0, d3, d1 * 2 + d4 * 5, d2 * 3 + d5 * 6)",
        "(d0, d1, d2, d3, d4, d5) -> (d3, d4, d5)", "(d0, d1, d2, d3, d4, d5) -> (d0, d3, d1, d2)"},
       hooksOf<DepthwiseConv2DNchwChwOp>()},
      {"brivel.depthwise_conv_2d_nhwc_hwc_q",
       2,
       true,
       "PPPPRR",
       {1, 13, 16, 4},
       {3, 3, 4},
       {1, 2, 2, 4},
       {"(d0, d1, d2, d3, d4, d5) -> (d0, d1 * 2 + d4 * 5, d2 * 3 + d5 * 6, d3)",
        "(d0, d1, d2, d3, d4, d5) -> (d4, d5, d3)", "(d0, d1, d2, d3, d4, d5) -> ()",
        "(d0, d1, d2, d3, d4, d5) -> ()", "(d0, d1, d2, d3, d4, d5) -> (d0, d1, d2, d3)"},
       hooksOf<DepthwiseConv2DNhwcHwcQOp>()},
      {"brivel.depthwise_conv_2d_nhwc_hwcm",
       2,
       false,
       "PPPPPRR",
       {1, 13, 16, 4},
       {3, 3, 4, 2},
       {1, 2, 2, 4, 2},
       {"(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 * 2 + d5 * 5, d2 * 3 + d6 * 6, d3)",
        "(d0, d1, d2, d3, d4, d5, d6) -> (d5, d6, d3, d4)",
        "(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1, d2, d3, d4)"},
       hooksOf<DepthwiseConv2DNhwcHwcmOp>()},
      {"brivel.depthwise_conv_2d_nhwc_hwcm_q",
       2,
       true,
       "PPPPPRR",
       {1, 13, 16, 4},
       {3, 3, 4, 2},
       {1, 2, 2, 4, 2},
       {"(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1 * 2 + d5 * 5, d2 * 3 + d6 * 6, d3)",
        "(d0, d1, d2, d3, d4, d5, d6) -> (d5, d6, d3, d4)", "(d0, d1, d2, d3, d4, d5, d6) -> ()",
        "(d0, d1, d2, d3, d4, d5, d6) -> ()",
        "(d0, d1, d2, d3, d4, d5, d6) -> (d0, d1, d2, d3, d4)"},
       hooksOf<DepthwiseConv2DNhwcHwcmQOp>()},
      {"brivel.depthwise_conv_3d_ndhwc_dhwc",
       3,
       false,
       "PPPPRRRP",
       {1, 13, 16, 19, 4},
       {3, 3, 3, 4},
       {1, 2, 2, 2, 4},
       {"(d0, d1, d2, d3, d4, d5, d6, d7) -> (d0, d1 * 2 + d4 * 5, d2 * 3 + d5 * 6, d3 * 4 + d6 * "
        "7, d7)",
        "(d0, d1, d2, d3, d4, d5, d6, d7) -> (d4, d5, d6, d7)",
        "(d0, d1, d2, d3, d4, d5, d6, d7) -> (d0, d1, d2, d3, d7)"},
       hooksOf<DepthwiseConv3DNdhwcDhwcOp>()},
      {"brivel.depthwise_conv_3d_ncdhw_cdhw",
       3,
       false,
       "PPPPRRRP",
       {1, 4, 13, 16, 19},
       {4, 3, 3, 3},
       {1, 4, 2, 2, 2},
       {"(d0, d1, d2, d3, d4, d5, d6, d7) -> (d0, d7, d1 * 2 + d4 * 5, d2 * 3 + d5 * 6, d3 * 4 + "
        "d6 * 7)",
        "(d0, d1, d2, d3, d4, d5, d6, d7) -> (d7, d4, d5, d6)",
        "(d0, d1, d2, d3, d4, d5, d6, d7) -> (d0, d7, d1, d2, d3)"},
       hooksOf<DepthwiseConv3DNcdhwCdhwOp>()},
      {"brivel.depthwise_conv_3d_ndhwc_dhwcm",
       3,
       false,
       "PPPPPRRRP",
       {1, 13, 16, 19, 4},
       {3, 3, 3, 4, 2},
       {1, 2, 2, 2, 4, 2},
       {"(d0, d1, d2, d3, d4, d5, d6, d7, d8) -> (d0, d1 * 2 + d5 * 5, d2 * 3 + d6 * 6, d3 * 4 + "
        "d7 * 7, d8)",
        "(d0, d1, d2, d3, d4, d5, d6, d7, d8) -> (d5, d6, d7, d8, d4)",
        "(d0, d1, d2, d3, d4, d5, d6, d7, d8) -> (d0, d1, d2, d3, d8, d4)"},
       hooksOf<DepthwiseConv3DNdhwcDhwcmOp>()},
  };
  return table;
}

std::string typeText(Type type) {
  std::string text;
  quarn::raw_string_ostream os(text);
  os << type;
  return text;
}

class DepthwiseTest : public KoltTest {
public:
  // The bytecode test wraps its op in a `func.func`, so the parser and the reading context both
  // need this dialect. ReaderContext inherits the loading from here.
  DepthwiseTest() { context.getOrLoadDialect<func::FuncDialect>(); }

  // A parse failure is recorded as a test failure but does not stop the test; the caller then goes
  // on with a null attribute.
  Attribute attr(StringRef text) {
    Attribute parsed = parseAttribute(text, ctx());
    EXPECT_TRUE(parsed) << text.str();
    return parsed;
  }
  /// N leading values of {first, first + 1, ...} as tensor<N x i64>.
  DenseIntElementsAttr rising(unsigned n, int64_t first) {
    std::vector<int64_t> values;
    // For n = 2 and first = 5 this gives [5, 6], the dilations that the two-dimensional rows' maps
    // are written for.
    for (unsigned i = 0; i < n; ++i)
      values.push_back(first + i);
    return elements({static_cast<int64_t>(n)}, values);
  }

  // The output type is kept next to the values because callers pass it on as the result type.
  struct Operands {
    SmallVector<Value> inputs, outputs;
    Type outputType;
  };
  /// Image, filter (and two f32 zero points) as inputs, the output as init;
  /// tensors, or buffers with `onBuffers`.
  Operands operandsFor(const Row& row, bool onBuffers = false, Type element = {}) {
    auto shaped = [&](ArrayRef<int64_t> shape) -> Type {
      // A null element type, the default argument, means f32.
      Type e = element ? element : f32();
      if (onBuffers)
        return StovaType::get(shape, e);
      return tensor(shape, e);
    };
    Operands ops;
    ops.inputs.push_back(value(shaped(row.image)));
    ops.inputs.push_back(value(shaped(row.filter)));
    if (row.quantized) {
      // Zero points are bare scalars even when `onBuffers` is set. A given `element` replaces f32
      // for them too, so that the payload sees one type throughout.
      ops.inputs.push_back(value(element ? element : f32()));
      ops.inputs.push_back(value(element ? element : f32()));
    }
    ops.outputType = shaped(row.output);
    ops.outputs.push_back(value(ops.outputType));
    return ops;
  }
  // The op that the table's maps describe: strides count up from 2 and dilations from 5. The
  // result type is passed explicitly because this builder adds no results of its own.
  Operation* stridedOp(const Row& row) {
    Operands ops = operandsFor(row);
    return row.hooks.strided(builder, loc(), TypeRange{ops.outputType}, ops.inputs, ops.outputs,
                             rising(row.spatial, 2), rising(row.spatial, 5));
  }

  static std::string iteratorsOf(BrivelOp op) {
    std::string text;
    for (utils::IteratorType t : op.getIteratorTypesArray())
      text += t == utils::IteratorType::parallel ? 'P' : 'R';
    return text;
  }
  // Answers an empty list for an op without regions or with an empty region; `front()` on a region
  // without a block would not be valid.
  static std::vector<std::string> payloadOps(Operation* op) {
    std::vector<std::string> names;
    if (op->getNumRegions() == 0 || op->getRegion(0).empty())
      return names;
    for (Operation& inner : op->getRegion(0).front())
      names.push_back(inner.getName().getStringRef().str());
    return names;
  }
  static std::string propertiesText(Operation* op) { return text(op->getPropertiesAsAttribute()); }
};

/// A second context for reading bytecode back.
class ReaderContext : public DepthwiseTest {
public:
  // The googletest base class leaves this pure virtual. An empty body lets a test create the
  // fixture as an ordinary local object and use its context.
  void TestBody() override {}
};

//===----------------------------------------------------------------------===//
// Definitions and interface answers, per op
//===----------------------------------------------------------------------===//

TEST_F(DepthwiseTest, EveryOpHasItsLoopsMapsPayloadAndInterfaceAnswers) {
  // Walks the table once, comparing what the op answers through its interfaces with the row. The
  // trace names the row in a failure message, as the assertions are the same for each.
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    Operation* op = stridedOp(row);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->getName().getStringRef(), row.name);
    BrivelOp structured = dyn_cast<BrivelOp>(op);
    ASSERT_TRUE(structured);
    EXPECT_EQ(iteratorsOf(structured), row.iterators);
    // Image, filter and output make 3; the two zero points of a quantized op make 5. The payload
    // block has one scalar argument for each of them.
    const unsigned numOperands = row.quantized ? 5 : 3;
    EXPECT_EQ(row.hooks.numRegionArgs(), numOperands);
    // The image map contains the stride and dilation values, so the maps depend on attributes of
    // the single op and are not fixed per class.
    EXPECT_TRUE(structured.hasDynamicIndexingMaps());

    ArrayAttr maps = structured.getIndexingMaps();
    ASSERT_EQ(maps.size(), row.maps.size());
    // The expected text already has the numbers in place of symbols, for example `d1 * 2 + d3 *
    // 5`. This therefore checks both the shape of the map and that each stride and dilation was
    // bound to the right loop.
    for (size_t i = 0; i < row.maps.size(); ++i)
      EXPECT_EQ(text(maps[i]), std::string("affine_map<") + row.maps[i] + ">") << "map " << i;

    // The output's map answers for result 0; the image map's sums are no
    // projected permutation.
    ASSERT_EQ(op->getNumResults(), 1u);
    // Maps follow operand order, and the single output comes last: index 2 without zero points,
    // index 4 with them.
    EXPECT_EQ(structured.getIndexingMapMatchingResult(op->getResult(0)),
              cast<AffineMapAttr>(maps[numOperands - 1]).getValue());
    EXPECT_FALSE(structured.hasOnlyProjectedPermutations());
    EXPECT_FALSE(structured.isSingleInputOutput());
    // The one-dimensional rows do have exactly one reduction loop ("PPPR"), and the answer is
    // still false: a reduction beside parallel loops does not count here.
    EXPECT_FALSE(structured.hasSingleReductionLoop());
    EXPECT_FALSE(structured.isAllParallelLoops());
    EXPECT_EQ(structured.getOpOperandsMatchingBBargs().size(), numOperands);
    EXPECT_EQ(structured.getNumDpsInputs(), numOperands - 1);

    // The zero points stay behind image and filter.
    ConvolutionOpInterface conv = dyn_cast<ConvolutionOpInterface>(op);
    ASSERT_TRUE(conv);
    EXPECT_EQ(conv.image(), op->getOperand(0));
    EXPECT_EQ(conv.filter(), op->getOperand(1));

    // Quantized payloads put two subtractions, one per zero point, in front of the multiply and
    // add that the plain payload consists of.
    std::vector<std::string> payload =
        row.quantized ? std::vector<std::string>{"numra.subf", "numra.subf", "numra.mulf",
                                                 "numra.addf", "brivel.yield"}
                      : std::vector<std::string>{"numra.mulf", "numra.addf", "brivel.yield"};
    EXPECT_EQ(payloadOps(op), payload);
    EXPECT_TRUE(succeeded(verify(op)));
    EXPECT_TRUE(diags.messages().empty());
    // Rows share the fixture's block, so the op is removed before the next one is built; its
    // operands stay behind as unused block arguments.
    op->erase();
  }
}

// Checks the lookup from a loop to an operand dimension. The image is indexed by the batch and
// channel loops directly as well, yet it is not the answer for them: the lookup falls to the
// filter or the output.
TEST_F(DepthwiseTest, LoopsMapToTheFilterOrTheOutputNeverToTheImage) {
  const Row& row = rows()[3]; // brivel.depthwise_conv_2d_nhwc_hwc
  ASSERT_STREQ(row.name, "brivel.depthwise_conv_2d_nhwc_hwc");
  Operands ops = operandsFor(row);
  Operation* op = row.hooks.plain(builder, loc(), ops.inputs, ops.outputs);
  BrivelOp structured = cast<BrivelOp>(op);
  Value filter = op->getOperand(1), output = op->getOperand(2);
  // The filter map is (d4, d5, d3) and the output map (d0, d1, d2, d3). Loops 0 to 2 occur in the
  // output alone of the two. Loop 3 occurs in both, at filter position 2 and output position 3,
  // and the filter, being the earlier operand, wins. Loops 4 and 5 are filter positions 0 and 1.
  const struct {
    unsigned loop;
    Value operand;
    unsigned position;
  } cases[] = {{0, output, 0}, {1, output, 1}, {2, output, 2},
               {3, filter, 2}, {4, filter, 0}, {5, filter, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("loop " + std::to_string(c.loop));
    Value found;
    // 99 is no valid position, so a lookup that reported success without writing its result would
    // be caught.
    unsigned position = 99;
    ASSERT_TRUE(succeeded(structured.mapIterationSpaceDimToOperandDim(c.loop, found, position)));
    EXPECT_EQ(found, c.operand);
    EXPECT_EQ(position, c.position);
  }
  // Past the loops: failure, the outputs as they were.
  Value untouched = op->getOperand(0);
  unsigned position = 77;
  // The op has six loops, 0 to 5, so 6 is the first index out of range. Both out-parameters hold
  // recognisable values beforehand, to show that a failure leaves them alone.
  EXPECT_TRUE(failed(structured.mapIterationSpaceDimToOperandDim(6, untouched, position)));
  EXPECT_EQ(untouched, op->getOperand(0));
  EXPECT_EQ(position, 77u);

  // Every operand for the channel loop, behind what the list held.
  SmallVector<std::pair<Value, unsigned>> all = {{op->getOperand(0), 42}};
  structured.mapIterationSpaceDimToAllOperandDims(3, all);
  // One seeded entry plus the filter and the output. The image adds nothing, although its last
  // dimension is the channel loop.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1], std::make_pair(filter, 2u));
  EXPECT_EQ(all[2], std::make_pair(output, 3u));

  SmallVector<unsigned> dims = {9};
  structured.getParallelDims(dims);
  // The result is appended: the seeded 9 stays in front, and the loops marked P in "PPPPRR" follow
  // in ascending order.
  EXPECT_EQ(dims, (SmallVector<unsigned>{9, 0, 1, 2, 3}));
  EXPECT_TRUE(structured.isInitTensor(&op->getOpOperand(2)));
  EXPECT_FALSE(structured.isInitTensor(&op->getOpOperand(0)));
  // The op has a single init, so the value that belongs to it is the terminator's operand 0.
  EXPECT_EQ(structured.getMatchingYieldValue(&op->getOpOperand(2)),
            structured.getBlock()->getTerminator()->getOperand(0));
}

TEST_F(DepthwiseTest, ZeroPointsAreScalarsWithoutLoops) {
  const Row& row = rows()[5]; // brivel.depthwise_conv_2d_nhwc_hwc_q
  ASSERT_STREQ(row.name, "brivel.depthwise_conv_2d_nhwc_hwc_q");
  Operands ops = operandsFor(row);
  Operation* op = row.hooks.plain(builder, loc(), ops.inputs, ops.outputs);
  BrivelOp structured = cast<BrivelOp>(op);
  // Operands 2 and 3 follow image and filter. Their maps have no results, hence rank 0 and an
  // empty shape, but the payload does read them through its subtractions.
  for (unsigned zp : {2u, 3u}) {
    EXPECT_EQ(structured.getRank(&op->getOpOperand(zp)), 0);
    EXPECT_TRUE(structured.getShape(&op->getOpOperand(zp)).empty());
    EXPECT_TRUE(structured.payloadUsesValueFromOperand(&op->getOpOperand(zp)));
  }
  // The output is operand 4, behind four inputs, and the payload argument that stands for it
  // carries the same number.
  EXPECT_EQ(structured.getRank(&op->getOpOperand(4)), 4);
  EXPECT_EQ(structured.getRegionInputArgs().size(), 4u);
  ASSERT_EQ(structured.getRegionOutputArgs().size(), 1u);
  EXPECT_EQ(structured.getRegionOutputArgs()[0].getArgNumber(), 4u);
  // The zero-point form is a convolution whose roles are not inferred.
  EXPECT_TRUE(isaConvolutionOpInterface(structured));
  EXPECT_TRUE(failed(inferConvolutionDims(structured)));
}

//===----------------------------------------------------------------------===//
// Builders
//===----------------------------------------------------------------------===//

TEST_F(DepthwiseTest, BuildersGiveResultsSegmentsAndProperties) {
  // Puts each builder form through the same row and compares the results, the properties record
  // and, where it matters, the state. The ops live side by side in one block until the end of the
  // iteration.
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // The counts are inputs, then outputs. Four inputs are image, filter and the two zero points.
    const std::string segments = row.quantized ? "operandSegmentSizes = array<i32: 4, 1>"
                                               : "operandSegmentSizes = array<i32: 2, 1>";
    // Plain: one result per ranked-tensor output.
    Operands ops = operandsFor(row);
    Operation* plain = row.hooks.plain(builder, loc(), ops.inputs, ops.outputs);
    ASSERT_EQ(plain->getNumResults(), 1u);
    EXPECT_EQ(plain->getResult(0).getType(), ops.outputType);
    // The whole record is compared as text, so a stride or dilation that had been filled in by the
    // builder would show.
    EXPECT_EQ(propertiesText(plain), "{" + segments + "}");
    // An absent stride reads as N ones, built each time, never stored.
    DenseIntElementsAttr ones = row.hooks.strides(plain);
    EXPECT_EQ(ones, elements({row.spatial}, std::vector<int64_t>(row.spatial, 1)));
    EXPECT_EQ(row.hooks.strides(plain), ones);
    EXPECT_EQ(row.hooks.adaptorDilations(plain), ones);
    // Compared again after the reads above: asking for the default strides or dilations must not
    // write them into the record.
    EXPECT_EQ(propertiesText(plain), "{" + segments + "}");

    // Buffers give no result.
    Operands buffers = operandsFor(row, /*onBuffers=*/true);
    // The output here is a buffer, so the result type list derived from the outputs is empty, and
    // the op verifies that way.
    Operation* onBuffers = row.hooks.plain(builder, loc(), buffers.inputs, buffers.outputs);
    EXPECT_EQ(onBuffers->getNumResults(), 0u);
    EXPECT_TRUE(succeeded(verify(onBuffers)));

    // Strided: properties, not discardable attributes; exactly the given
    // result types.
    Attribute s = rising(row.spatial, 2), d = rising(row.spatial, 5);
    Operation* strided =
        row.hooks.strided(builder, loc(), TypeRange{}, ops.inputs, ops.outputs, s, d);
    // The empty type list is taken literally even though the output is a tensor. Compare the plain
    // builder above, which gave one result for the same operands.
    EXPECT_EQ(strided->getNumResults(), 0u);
    EXPECT_EQ(strided->getInherentAttr("strides"), std::optional<Attribute>(s));
    EXPECT_EQ(strided->getInherentAttr("dilations"), std::optional<Attribute>(d));
    // The names belong to the op's own record, so they must not turn up a second time among the
    // discardable attributes.
    EXPECT_FALSE(strided->getDiscardableAttr("strides"));
    EXPECT_EQ(row.hooks.strides(strided), s);
    // Order matters to the comparison: the builder's strides and dilations, then what the caller
    // passed, then the segment counts.
    EXPECT_EQ(row.hooks.stridedStateNames(builder, loc(), ops.inputs, ops.outputs, s, d),
              (std::vector<std::string>{"strides", "dilations", "caller", "operandSegmentSizes"}));

    // Null attributes leave the properties unset.
    Operation* unset = row.hooks.strided(builder, loc(), TypeRange{ops.outputType}, ops.inputs,
                                         ops.outputs, Attribute(), Attribute());
    EXPECT_EQ(propertiesText(unset), "{" + segments + "}");
    EXPECT_EQ(row.hooks.strides(unset), ones);

    // Collective: no payload block and no segment counts of its own.
    SmallVector<Value> all(ops.inputs);
    // The flat list keeps inputs ahead of outputs, the order in which the segment counts divide
    // it.
    all.append(ops.outputs.begin(), ops.outputs.end());
    Operation* collective = row.hooks.collective(builder, loc(), TypeRange{}, all, {});
    ASSERT_EQ(collective->getNumRegions(), 1u);
    EXPECT_TRUE(collective->getRegion(0).empty());
    // The counts stay at 0 and 0 although operands were passed. A caller of this form has to
    // supply `operandSegmentSizes` among the attributes to have the operands divided into groups.
    EXPECT_EQ(propertiesText(collective), "{operandSegmentSizes = array<i32: 0, 0>}");

    // The implicit-location twin takes the builder's location.
    Location here = FileLineColLoc::get(ctx(), "here.ir", 3, 7);
    // A separate builder has no insertion point until it is given one. It is placed at the end of
    // the same block so that the op can use the operands above.
    ImplicitLocOpBuilder implicit(here, ctx());
    implicit.setInsertionPointToEnd(block);
    Operation* located = row.hooks.implicitPlain(implicit, ops.inputs, ops.outputs);
    EXPECT_EQ(located->getLoc(), here);

    // The ops use block arguments and not each other's results, so they can be erased in any
    // order.
    for (Operation* op : {located, collective, unset, strided, onBuffers, plain})
      op->erase();
  }
}

// The context accepts unregistered ops and has the payload's dialect loaded. Neither is enough:
// without the op's own dialect, `create` still answers a null handle.
TEST_F(DepthwiseTest, CreateAnswersNullWhenTheContextDoesNotKnowTheOp) {
  TavrelContext bare;
  bare.allowUnregisteredDialects(true);
  bare.getOrLoadDialect<numra::NumraDialect>();
  Region holder;
  Block* body = &holder.emplaceBlock();
  OpBuilder b(&bare);
  b.setInsertionPointToEnd(body);
  // Types and locations have to come from the bare context too; the fixture's helpers would build
  // them in the fixture's own context.
  Type t = RankedTensorType::get({1, 9, 9, 4}, Float32Type::get(&bare));
  Type k = RankedTensorType::get({3, 3, 4}, Float32Type::get(&bare));
  Value image = body->addArgument(t, UnknownLoc::get(&bare));
  Value filter = body->addArgument(k, UnknownLoc::get(&bare));
  Value out = body->addArgument(t, UnknownLoc::get(&bare));
  DepthwiseConv2DNhwcHwcOp op = DepthwiseConv2DNhwcHwcOp::create(
      b, UnknownLoc::get(&bare), ValueRange{image, filter}, ValueRange{out});
  EXPECT_FALSE(op);
  // Nothing is built: no operation and no payload.
  EXPECT_TRUE(body->getOperations().empty());
}

//===----------------------------------------------------------------------===//
// The properties record through the dictionary and bytecode
//===----------------------------------------------------------------------===//

TEST_F(DepthwiseTest, PropertiesSurviveTheDictionaryAndBytecodeAtVersionsFiveAndSix) {
  // Three trips for the same record: out as a dictionary, onto another op, and through bytecode
  // into a second context.
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    Operation* op = stridedOp(row);
    Attribute dict = op->getPropertiesAsAttribute();
    const std::string segments = row.quantized ? "array<i32: 4, 1>" : "array<i32: 2, 1>";
    // Dictionary entries print sorted by name, so dilations come before the segment counts and
    // strides last, whatever order they were set in.
    EXPECT_EQ(text(dict), "{dilations = " + text(rising(row.spatial, 5)) +
                              ", operandSegmentSizes = " + segments +
                              ", strides = " + text(rising(row.spatial, 2)) + "}");

    // Onto an op without strides and dilations: the same record and hash.
    Operands ops = operandsFor(row);
    Operation* other = row.hooks.plain(builder, loc(), ops.inputs, ops.outputs);
    // The two ops agree in their segment counts and differ in strides and dilations, so unequal
    // hashes show that those two fields take part in the hash.
    EXPECT_NE(other->hashProperties(), op->hashProperties());
    ASSERT_TRUE(succeeded(other->setPropertiesFromAttribute(dict, nullptr)));
    EXPECT_EQ(other->getPropertiesAsAttribute(), dict);
    EXPECT_EQ(other->hashProperties(), op->hashProperties());
    other->erase();
    // `dict` is used again further down: the attribute does not depend on the op it was read from.
    op->erase();

    // Through bytecode, in a function of the row's operand types.
    std::string args, types, names;
    SmallVector<Type> operandTypes;
    Operands typed = operandsFor(row);
    for (Value v : typed.inputs)
      operandTypes.push_back(v.getType());
    operandTypes.push_back(typed.outputType);
    // Operand i becomes the function argument %a followed by i. For the first row `args` is "%a0:
    // tensor<1x13x4xf32>, %a1: tensor<3x4xf32>, %a2: tensor<1x2x4xf32>", while `names` and `types`
    // stop one short of the end.
    for (size_t i = 0; i < operandTypes.size(); ++i) {
      std::string sep = i ? ", " : "";
      args += sep + "%a" + std::to_string(i) + ": " + typeText(operandTypes[i]);
      // The last entry is the output, which goes into the `outs` clause; the others form the `ins`
      // clause.
      if (i + 1 < operandTypes.size()) {
        names += sep + "%a" + std::to_string(i);
        types += sep + typeText(operandTypes[i]);
      }
    }
    const std::string out = "%a" + std::to_string(operandTypes.size() - 1);
    const std::string outType = typeText(typed.outputType);
    // Written in the op's custom syntax, so its parser is exercised too. Segment counts are not
    // spelled out and have to come from the two operand clauses.
    const std::string source = "func.func @f(" + args + ") {\n  %0 = " + row.name +
                               " {dilations = " + text(rising(row.spatial, 5)) +
                               ", strides = " + text(rising(row.spatial, 2)) + "} ins(" + names +
                               " : " + types + ") outs(" + out + " : " + outType + ") -> " +
                               outType + "\n  func.return\n}\n";
    ParserConfig config(ctx());
    OwningOpRef<Operation*> module = parseSourceString(source, config);
    ASSERT_TRUE(module) << source;
    std::string printed;
    {
      quarn::raw_string_ostream os(printed);
      // Both sides are printed in the generic form, so the comparison below does not depend on the
      // op's custom printer.
      module->print(os, OpPrintingFlags().printGenericOpForm());
    }
    for (int64_t version : {5, 6}) {
      SCOPED_TRACE("bytecode version " + std::to_string(version));
      // A new context for each version, so nothing the writing side or the previous version
      // created can help the reader along.
      ReaderContext reader;
      OwningOpRef<Operation*> read =
          bytecode_test::throughBytecode(module.get(), version, reader.ctx());
      ASSERT_TRUE(read);
      std::string again;
      quarn::raw_string_ostream againOs(again);
      read->print(againOs, OpPrintingFlags().printGenericOpForm());
      EXPECT_EQ(again, printed);
      // The record itself, not only its text.
      Operation* conv = nullptr;
      // Looks through the nested ops for the one carrying the row's name, as the op sits inside
      // the function, which sits inside the module.
      read->walk([&](Operation* inner) {
        if (inner->getName().getStringRef() == row.name)
          conv = inner;
      });
      ASSERT_TRUE(conv);
      // The two records live in different contexts, so their attributes cannot be compared
      // directly; their text can.
      EXPECT_EQ(text(conv->getPropertiesAsAttribute()), text(dict));
      EXPECT_TRUE(succeeded(verify(conv)));
    }
  }
}

/// The two dictionary conversions on one record type; the classes share
/// the generated code.
struct ConversionCase {
  const char* name;
  const char* input;
  const char* tolerantError; // empty: succeeds
  // What the record holds afterwards. It is given for failing inputs too, because a failed
  // conversion may leave fields behind that were set before the error.
  const char* tolerantRecord;
  const char* strictError;
  const char* strictRecord;
};

TEST_F(DepthwiseTest, TheTolerantAndTheStrictDictionaryConversions) {
  using Op = DepthwiseConv2DNhwcHwcOp;
  // The text of a default record: both counts 0, and strides and dilations unset and therefore not
  // printed.
  const char* fresh = "{operandSegmentSizes = array<i32: 0, 0>}";
  // The tolerant form accepts either spelling of the segment key and ignores unknown keys. The
  // strict form treats both spellings, and any other key beyond strides and dilations, as unknown.
  // They also check in different orders: where both attributes are wrong, the tolerant form names
  // dilations and the strict one strides. In the last row the strict form fails yet keeps the
  // strides, so it looks for unknown keys after setting the fields.
  const ConversionCase cases[] = {
      {"not a dictionary", "[1]", "expected DictionaryAttr to set properties", fresh,
       "expected DictionaryAttr to set properties", fresh},
      {"empty", "{}", "", fresh, "", fresh},
      {"older segment key", "{operand_segment_sizes = array<i32: 4, 1>}", "",
       "{operandSegmentSizes = array<i32: 4, 1>}",
       "unknown key 'operand_segment_sizes' when parsing properties dictionary", fresh},
      {"newer key wins over a malformed older one",
       "{operandSegmentSizes = array<i32: 2, 1>, operand_segment_sizes = 5 : i64}", "",
       "{operandSegmentSizes = array<i32: 2, 1>}",
       "unknown key 'operandSegmentSizes' when parsing properties dictionary", fresh},
      {"dilations of another kind", "{dilations = [1, 1], strides = 5 : i64}",
       "Invalid attribute `dilations` in property conversion: [1 : i64, 1 : i64]", fresh,
       "Invalid attribute `strides` in property conversion: 5 : i64", fresh},
      {"good dilations, bad strides", "{dilations = dense<2> : tensor<2xi64>, strides = \"x\"}",
       "Invalid attribute `strides` in property conversion: \"x\"",
       "{dilations = dense<2> : tensor<2xi64>, operandSegmentSizes = array<i32: 0, 0>}",
       "Invalid attribute `strides` in property conversion: \"x\"", fresh},
      // Element type and shape are the verifier's affair.
      {"i32 strides of shape [3]", "{strides = dense<1> : tensor<3xi32>}", "",
       "{operandSegmentSizes = array<i32: 0, 0>, strides = dense<1> : tensor<3xi32>}", "",
       "{operandSegmentSizes = array<i32: 0, 0>, strides = dense<1> : tensor<3xi32>}"},
      {"unrelated key", "{strides = dense<3> : tensor<2xi64>, other = 1 : i64}", "",
       "{operandSegmentSizes = array<i32: 0, 0>, strides = dense<3> : tensor<2xi64>}",
       "unknown key 'other' when parsing properties dictionary",
       "{operandSegmentSizes = array<i32: 0, 0>, strides = dense<3> : tensor<2xi64>}"},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Attribute input = attr(c.input);
    auto emit = [&] { return emitError(loc()); };
    for (bool strict : {false, true}) {
      SCOPED_TRACE(strict ? "strict" : "tolerant");
      // `only()` is meant for a single message, so whatever the previous conversion reported has
      // to go first.
      diags.clear();
      // A new record for each conversion; one that was reused would carry over fields, since
      // absent keys do not reset them.
      Op::Properties record;
      LogicalResult result = strict ? Op::setPropertiesFromParsedAttr(record, input, emit)
                                    : Op::setPropertiesFromAttr(record, input, emit);
      const char* error = strict ? c.strictError : c.tolerantError;
      if (*error) {
        EXPECT_TRUE(failed(result));
        EXPECT_EQ(diags.only(), error);
      } else {
        EXPECT_TRUE(succeeded(result));
        EXPECT_TRUE(diags.messages().empty());
      }
      // Checked on success and on failure alike. With good dilations and bad strides the tolerant
      // form has already stored the dilations when it fails, while the strict form has stored
      // nothing.
      EXPECT_EQ(text(Op::getPropertiesAsAttr(ctx(), record)),
                strict ? c.strictRecord : c.tolerantRecord);
    }
  }

  // A segment entry the conversion rejects is prefixed with the field name.
  diags.clear();
  Op::Properties record;
  // Both spellings are present and the older one is well formed, yet the conversion fails: the
  // newer key is chosen because it exists, with no falling back when its value is bad.
  EXPECT_TRUE(failed(Op::setPropertiesFromAttr(
      record, attr("{operandSegmentSizes = 5 : i64, operand_segment_sizes = array<i32: 2, 1>}"),
      [&] { return emitError(loc()); })));
  // `rfind` with start position 0 can match at the very beginning only, so this is a prefix test.
  // The rest of the message is left open.
  EXPECT_EQ(diags.only().rfind("for `operandSegmentSizes`: ", 0), 0u) << diags.only();

  // An absent key never resets a field.
  Op::Properties kept;
  kept.strides = elements({2}, {7, 7});
  // No emitter is passed; an empty dictionary gives the conversion nothing to report.
  ASSERT_TRUE(succeeded(Op::setPropertiesFromAttr(kept, attr("{}"), nullptr)));
  EXPECT_EQ(kept.strides, elements({2}, {7, 7}));
}

TEST_F(DepthwiseTest, InherentAttributeHooks) {
  using Op = DepthwiseConv3DNdhwcDhwcmOp;
  Op::Properties record;
  // Unset attributes are inherent all the same: present, holding null.
  std::optional<Attribute> strides = Op::getInherentAttr(ctx(), record, "strides");
  // The answer has two levels: the optional says whether the name belongs to the op's record, the
  // attribute inside says whether it is set.
  ASSERT_TRUE(strides.has_value());
  EXPECT_FALSE(*strides);
  EXPECT_FALSE(Op::getInherentAttr(ctx(), record, "brivel.memoized_indexing_maps").has_value());

  Op::setInherentAttr(record, "operandSegmentSizes", i32Array({2, 1}));
  // The counts are written under one spelling and read back under both, which must lead to the
  // same field.
  EXPECT_EQ(Op::getInherentAttr(ctx(), record, "operand_segment_sizes"),
            Op::getInherentAttr(ctx(), record, "operandSegmentSizes"));
  // Three counts or another kind change nothing; a wrong kind clears strides.
  Op::setInherentAttr(record, "operandSegmentSizes", i32Array({1, 1, 1}));
  // Two 32-bit values, but as a dense elements attribute and not an array, so the kind is wrong
  // even though the count fits.
  Op::setInherentAttr(record, "operandSegmentSizes", elements({2}, {5, 5}, 32));
  EXPECT_EQ(Op::getInherentAttr(ctx(), record, "operandSegmentSizes"),
            std::optional<Attribute>(i32Array({2, 1})));
  Op::setInherentAttr(record, "strides", elements({3}, {1, 2, 3}));
  EXPECT_TRUE(record.strides);
  Op::setInherentAttr(record, "strides", str("nope"));
  EXPECT_FALSE(record.strides);

  NamedAttrList listed;
  Op::populateInherentAttrs(ctx(), record, listed);
  // Strides have just been cleared and dilations were never set. Null attributes are not listed,
  // which leaves the segment counts alone.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.begin()->getName().getValue(), "operandSegmentSizes");

  // Both wrong: dilations is reported first here.
  NamedAttrList bad;
  // Each is wrong in its own way for a three-dimensional op: the strides have the right shape with
  // 32-bit elements, the dilations have 64-bit elements but two of them instead of three.
  bad.append("strides", elements({3}, {1, 1, 1}, 32));
  bad.append("dilations", elements({2}, {1, 1}));
  diags.clear();
  // The check works on a bare attribute list, without any op, so the message carries no op name in
  // front.
  EXPECT_TRUE(failed(Op::verifyInherentAttrs(OperationName(Op::getOperationName(), ctx()), bad,
                                             [&] { return emitError(loc()); })));
  EXPECT_EQ(diags.only(), "attribute 'dilations' failed to satisfy constraint: 64-bit signless "
                          "int elements attribute of shape [3]");
}

//===----------------------------------------------------------------------===//
// Checks of ops built from code
//===----------------------------------------------------------------------===//

struct RequiredCase {
  const char* name;
  // Empty leaves the attribute unset, which is valid: the default of ones applies.
  const char* strides;
  const char* dilations;
  // verifyIndexingMapRequiredAttributes and the whole op's verification
  // check one rule; empty: passes.
  const char* message;
};

// Runs three routes to the same rule on each case: the interface hook, verification of the whole
// op, and the adaptor.
TEST_F(DepthwiseTest, StridesAndDilationsFromCodeGetTheConstraintMessage) {
  const char* constraint = "'brivel.depthwise_conv_2d_nhwc_hwc' op attribute 'strides' failed "
                           "to satisfy constraint: 64-bit signless int elements attribute of "
                           "shape [2]";
  const char* dilConstraint = "'brivel.depthwise_conv_2d_nhwc_hwc' op attribute 'dilations' "
                              "failed to satisfy constraint: 64-bit signless int elements "
                              "attribute of shape [2]";
  // Exactly one message is expected per failing case. When both attributes are wrong it is the one
  // for strides, unlike the attribute-list check of the previous test, which starts with
  // dilations.
  const RequiredCase cases[] = {
      {"none", "", "", ""},
      {"good", "dense<[2, 1]> : tensor<2xi64>", "dense<1> : tensor<2xi64>", ""},
      // Only signless 64-bit elements pass.
      {"signed strides", "dense<[1, 1]> : tensor<2xsi64>", "", constraint},
      {"unsigned dilations", "", "dense<[1, 1]> : tensor<2xui64>", dilConstraint},
      {"i32 strides", "dense<[1, 1]> : tensor<2xi32>", "", constraint},
      {"index strides", "dense<[1, 1]> : tensor<2xindex>", "", constraint},
      {"one stride", "dense<1> : tensor<1xi64>", "", constraint},
      {"2x1 strides", "dense<1> : tensor<2x1xi64>", "", constraint},
      {"three dilations", "", "dense<1> : tensor<3xi64>", dilConstraint},
      {"both wrong: strides first", "dense<1> : tensor<3xi64>", "dense<1> : tensor<2xi32>",
       constraint},
      // Values are not looked at.
      {"zero and negative", "dense<[0, -1]> : tensor<2xi64>", "", ""},
  };
  const Row& row = rows()[3];
  for (const RequiredCase& c : cases) {
    SCOPED_TRACE(c.name);
    Operands ops = operandsFor(row);
    // Built without strides and dilations, so that each can be put on separately below. `setAttr`
    // does not check the value, which is how an attribute of the wrong type gets onto the op.
    Operation* op = row.hooks.plain(builder, loc(), ops.inputs, ops.outputs);
    if (*c.strides)
      op->setAttr("strides", attr(c.strides));
    if (*c.dilations)
      op->setAttr("dilations", attr(c.dilations));
    diags.clear();
    // Looks at the element type and the shape of the two attributes and not at their values, hence
    // the passing row with 0 and -1.
    LogicalResult hook = cast<BrivelOp>(op).verifyIndexingMapRequiredAttributes();
    if (*c.message) {
      EXPECT_TRUE(failed(hook));
      EXPECT_EQ(diags.only(), c.message);
    } else {
      EXPECT_TRUE(succeeded(hook));
      EXPECT_TRUE(diags.messages().empty());
    }
    // The generated invariants and the adaptor tell the same story, with
    // the op name in front.
    diags.clear();
    // The passing rows fit the table's extents with room to spare: with stride 2 and dilation 1
    // the first spatial dimension needs (2 - 1) * 2 + (3 - 1) * 1 + 1 = 5 of its 13 elements.
    LogicalResult whole = verify(op);
    // Of the whole verification just the outcome is kept. Its messages are dropped so that
    // `only()` below refers to the adaptor's report.
    diags.clear();
    LogicalResult adaptor = row.hooks.adaptorVerify(op);
    if (*c.message) {
      EXPECT_TRUE(failed(whole));
      EXPECT_TRUE(failed(adaptor));
      EXPECT_EQ(diags.only(), c.message);
    } else if (std::string(c.name) != "zero and negative") {
      // For the row with zero and negative strides nothing is asserted at this point; its
      // expectation ends with the hook above.
      EXPECT_TRUE(succeeded(whole));
      EXPECT_TRUE(succeeded(adaptor));
    }
    op->erase();
  }
}

TEST_F(DepthwiseTest, GroupAndResultTypesAreChecked) {
  // An output of scalar type is numbered after all four inputs.
  const Row& q = rows()[5];
  Operands ops = operandsFor(q);
  // Goes through the strided builder with an empty type list, so a scalar output can be put in
  // without a result type being derived from it. The null attributes leave strides and dilations
  // unset.
  Operation* scalarOut =
      q.hooks.strided(builder, loc(), TypeRange{}, ops.inputs, ValueRange{value(f32())}, {}, {});
  diags.clear();
  EXPECT_TRUE(failed(verify(scalarOut)));
  EXPECT_EQ(diags.only(), "'brivel.depthwise_conv_2d_nhwc_hwc_q' op operand #4 must be variadic "
                          "of shaped of any non-token type values, but got f32");

  // A result that is no ranked tensor.
  const Row& row = rows()[0];
  Operands plain = operandsFor(row);
  // The outputs are tensors, and just the declared result type is a buffer, so the message can
  // come from the result check alone.
  Operation* bufferResult = row.hooks.strided(builder, loc(), TypeRange{stova({1, 2, 4})},
                                              plain.inputs, plain.outputs, {}, {});
  diags.clear();
  EXPECT_TRUE(failed(verify(bufferResult)));
  EXPECT_EQ(diags.only(), "'brivel.depthwise_conv_1d_nwc_wc' op result #0 must be variadic of "
                          "ranked tensor of any non-token type values, but got stova<1x2x4xf32>");
}

//===----------------------------------------------------------------------===//
// Payload builder
//===----------------------------------------------------------------------===//

TEST_F(DepthwiseTest, PayloadBuilderReportsElementTypesItCannotBuild) {
  struct Case {
    const char* name;
    PayloadRegionBuilderFn builderFn;
    // Element types of the payload arguments, in operand order: five for a quantized op, three for
    // a plain one.
    std::vector<Type> args;
    const char* message;
    std::vector<std::string> ops; // built before the failing step
  };
  Type i1 = IntegerType::get(ctx(), 1), i8 = IntegerType::get(ctx(), 8);
  // In the first case the opening step, a subtraction, already fails, so the block stays empty. In
  // the second the two i8 inputs are first cast to the output's type, index; the product of index
  // and index then fails, and the two casts remain in the block.
  const Case cases[] = {
      {"bools have no subtraction",
       &DepthwiseConv2DNhwcHwcmQOp::regionBuilder,
       {i1, i1, i1, i1, i1},
       "unsupported operation: sub with bools",
       {}},
      {"index is neither integer nor float",
       &DepthwiseConv1DNwcWcOp::regionBuilder,
       {i8, i8, index()},
       "Cannot build binary Brivel operation: expects allComplex, allFloatingPoint, or "
       "allInteger, got index and index",
       {"numra.index_cast", "numra.index_cast"}},
  };
  Region holder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new block per case, since the builder adds to the block it is handed and a failed attempt
    // leaves its ops there.
    Block* b = &holder.emplaceBlock();
    for (Type t : c.args)
      b->addArgument(t, loc());
    // No insertion point is set: the payload builder receives the block and puts its ops there
    // itself.
    ImplicitLocOpBuilder ib(loc(), ctx());
    diags.clear();
    c.builderFn(ib, *b, {}, [&] { return emitError(loc()); });
    EXPECT_EQ(diags.only(), c.message);
    std::vector<std::string> names;
    for (Operation& op : *b)
      names.push_back(op.getName().getStringRef().str());
    // A failed step ends the build early, so the list shows exactly how far it got.
    EXPECT_EQ(names, c.ops); // no brivel.yield
  }

  // With bools the plain payload builds: and for the product, or for the sum.
  Block* bools = &holder.emplaceBlock();
  for (int i = 0; i < 3; ++i)
    bools->addArgument(i1, loc());
  ImplicitLocOpBuilder ib(loc(), ctx());
  // Booleans are refused by the subtraction, which the plain payload does not have; its multiply
  // and add both have a boolean counterpart.
  DepthwiseConv2DNhwcHwcOp::regionBuilder(ib, *bools, {}, [&] { return emitError(loc()); });
  std::vector<std::string> names;
  for (Operation& op : *bools)
    names.push_back(op.getName().getStringRef().str());
  EXPECT_EQ(names, (std::vector<std::string>{"numra.andi", "numra.ori", "brivel.yield"}));

  // From the builders, which hand over no emitter: nothing reported, no
  // terminator, and verification rejects the op.
  const Row& row = rows()[0];
  // Makes index the element type of image, filter and output, the type the payload could not
  // multiply above.
  Operands ops = operandsFor(row, false, index());
  diags.clear();
  // The op is built despite the failed payload, so a non-null handle does not mean a complete
  // body. The verification below is what exposes it.
  Operation* op = row.hooks.plain(builder, loc(), ops.inputs, ops.outputs);
  EXPECT_TRUE(diags.messages().empty());
  // The emptiness test has to come first, because `back()` needs at least one name.
  EXPECT_TRUE(payloadOps(op).empty() || payloadOps(op).back() != "brivel.yield");
  EXPECT_TRUE(failed(verify(op)));
}

//===----------------------------------------------------------------------===//
// Effects and speculation
//===----------------------------------------------------------------------===//

TEST_F(DepthwiseTest, OnlyBuffersHaveEffectsAndOnlyTensorsSpeculate) {
  // Gives "read N" or "write N" in report order, with N the operand number. Any effect other than
  // a read is labelled a write, and the operand is used without a check, so each effect must be
  // tied to one.
  auto effectsOf = [](Operation* op) {
    SmallVector<MemoryEffects::EffectInstance> effects;
    cast<MemoryEffectOpInterface>(op).getEffects(effects);
    std::vector<std::string> out;
    for (const MemoryEffects::EffectInstance& e : effects)
      out.push_back(std::string(isa<MemoryEffects::Read>(e.getEffect()) ? "read " : "write ") +
                    std::to_string(e.getOpOperand()->getOperandNumber()));
    return out;
  };
  auto speculation = [](Operation* op) {
    return cast<ConditionallySpeculatable>(op).getSpeculatability();
  };
  const Row& q = rows()[5];
  Operands tensors = operandsFor(q);
  Operation* onTensors = q.hooks.plain(builder, loc(), tensors.inputs, tensors.outputs);
  EXPECT_TRUE(effectsOf(onTensors).empty());
  EXPECT_EQ(speculation(onTensors), Speculation::RecursivelySpeculatable);

  // The scalar zero points add nothing.
  Operands buffers = operandsFor(q, /*onBuffers=*/true);
  Operation* onBuffers = q.hooks.plain(builder, loc(), buffers.inputs, buffers.outputs);
  // Image and filter are read. The output, operand 4, is read before it is written, because the
  // payload adds to its old value. Operands 2 and 3 are the zero points.
  EXPECT_EQ(effectsOf(onBuffers),
            (std::vector<std::string>{"read 0", "read 1", "read 4", "write 4"}));
  EXPECT_EQ(speculation(onBuffers), Speculation::NotSpeculatable);

  // An unranked buffer output among tensors is written, so that the op is
  // never erased as dead (no payload reads it: its block argument keeps the
  // unranked type), and rules out speculation.
  const Row& row = rows()[0];
  Operands mixed = operandsFor(row);
  // Swaps the output after the operands were made, so `outputType` no longer describes it. The
  // plain builder derives its results from the outputs themselves and does not look at that field.
  mixed.outputs[0] = value(unrankedStova());
  Operation* op = row.hooks.plain(builder, loc(), mixed.inputs, mixed.outputs);
  // The tensors, operands 0 and 1, have no effects, which leaves the write to the unranked output,
  // operand 2.
  EXPECT_EQ(effectsOf(op), (std::vector<std::string>{"write 2"}));
  EXPECT_EQ(speculation(op), Speculation::NotSpeculatable);
}

//===----------------------------------------------------------------------===//
// Operand groups
//===----------------------------------------------------------------------===//

TEST_F(DepthwiseTest, EditingTheOutputsKeepsTheSegmentsInStep) {
  // Uses the concrete op class instead of the table's hooks, since the group accessors and the
  // adaptor's base class are not reachable through a generic operation pointer.
  Operands ops = operandsFor(rows()[3]);
  DepthwiseConv2DNhwcHwcOp op =
      DepthwiseConv2DNhwcHwcOp::create(builder, loc(), ops.inputs, ops.outputs);
  // Taken before the edit on purpose, to compare its view of the groups with the op's afterwards.
  DepthwiseConv2DNhwcHwcOp::Adaptor adaptor(op);
  // The operand count the base takes is not used.
  brivel::detail::DepthwiseConv2DNhwcHwcOpGenericAdaptorBase& before = adaptor;
  // The pair is start and length. Group 1, the outputs, starts behind the two inputs and holds one
  // value.
  EXPECT_EQ(op.getKoltOperandIndexAndLength(1), std::make_pair(2u, 1u));
  EXPECT_EQ(before.getKoltOperandIndexAndLength(1, 0), before.getKoltOperandIndexAndLength(1, 99));
  // Appending through the mutable range updates the stored count along with the operand list.
  // Without that, the counts would add up to 3 for four operands and the new value would belong to
  // no group.
  op.getOutputsMutable().append(value(ops.outputType));
  EXPECT_EQ(op.getKoltOperandIndexAndLength(1), std::make_pair(2u, 2u));
  EXPECT_EQ(propertiesText(op), "{operandSegmentSizes = array<i32: 2, 2>}");
  // The adaptor is a snapshot.
  EXPECT_EQ(before.getKoltOperandIndexAndLength(1, 0), std::make_pair(2u, 1u));
  // The result group is not touched by the edit: there is still one result, now beside two
  // outputs.
  EXPECT_EQ(op.getKoltResultIndexAndLength(0), std::make_pair(0u, 1u));
}

} // namespace
