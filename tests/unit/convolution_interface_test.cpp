//===- convolution_interface_test.cpp - Interface answers of the convs ----===//
//
// What every convolution answers through BrivelOp, the indexing-map
// interface and the convolution interface: loop positions, payload and
// operand correspondences, the zero points (scalars whose maps have no
// results, so no loop ever maps to them), the loop-to-operand walks of a
// zero-point op against its twin, memory effects and speculation, and the
// recognizers (a zero-point op is a convolution without inferred roles).
//
//===----------------------------------------------------------------------===//

#include "convolution_test_support.h"

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/SpeculationInterface.h"
#include "tavrel/ir/AffineMap.h"

#include <utility>
#include <vector>

using namespace tavrel;
using namespace tavrel::brivel;
using namespace convolution_test;

namespace {

template <typename OpT> class ConvolutionInterfaceTest : public ConvolutionTest<OpT> {};
TYPED_TEST_SUITE(ConvolutionInterfaceTest, AllConvolutionOps);

TYPED_TEST(ConvolutionInterfaceTest, LoopsOperandsAndPayload) {
  using Info = typename TestFixture::Info;
  TypeParam op = this->build();
  BrivelOp structured(op.getOperation());
  const unsigned operands = Info::inputs + 1;

  // Positions are appended behind what the caller's list holds.
  SmallVector<unsigned> parallel{99}, reduction{99};
  structured.getParallelDims(parallel);
  structured.getReductionDims(reduction);
  ASSERT_EQ(parallel.size(), Info::parallel + 1);
  ASSERT_EQ(reduction.size(), Info::loops - Info::parallel + 1);
  for (unsigned i = 0; i < Info::parallel; ++i)
    EXPECT_EQ(parallel[i + 1], i);
  for (unsigned i = 0; i + Info::parallel < Info::loops; ++i)
    EXPECT_EQ(reduction[i + 1], Info::parallel + i);
  EXPECT_FALSE(structured.isAllParallelLoops());
  EXPECT_FALSE(structured.hasSingleReductionLoop());
  EXPECT_FALSE(structured.isSingleInputOutput());
  EXPECT_FALSE(structured.hasUserDefinedMaps());
  EXPECT_FALSE(structured.hasIndexSemantics());
  // The image map sums loops: not a projected permutation.
  EXPECT_FALSE(structured.hasOnlyProjectedPermutations());

  EXPECT_EQ(structured.getRegionInputArgs().size(), Info::inputs);
  ASSERT_EQ(structured.getRegionOutputArgs().size(), 1u);
  EXPECT_EQ(structured.getRegionOutputArgs()[0].getArgNumber(), Info::inputs);
  EXPECT_EQ(structured.getOpOperandsMatchingBBargs().size(), operands);
  for (unsigned k = 0; k < operands; ++k) {
    OpOperand *operand = &op->getOpOperand(k);
    EXPECT_EQ(structured.getMatchingBlockArgument(operand).getArgNumber(), k);
    EXPECT_EQ(structured.getMatchingOpOperand(op.getBlock()->getArgument(k)), operand);
    // The built payload reads every argument; only the output is an init.
    EXPECT_TRUE(structured.payloadUsesValueFromOperand(operand)) << k;
    EXPECT_EQ(structured.isInitTensor(operand), k == Info::inputs) << k;
  }
  OpOperand *output = &op->getOpOperand(Info::inputs);
  EXPECT_EQ(structured.getMatchingYieldValue(output), op.getBlock()->back().getOperand(0));
  ArrayAttr maps = op.getIndexingMaps();
  EXPECT_EQ(structured.getIndexingMapMatchingResult(op->getResult(0)),
            cast<AffineMapAttr>(maps[Info::inputs]).getValue());

  // The zero points are scalars without map results: rank 0, no shape, and
  // no loop maps to them.
  for (unsigned k = 2; k < Info::inputs; ++k) {
    OpOperand *zeroPoint = &op->getOpOperand(k);
    EXPECT_EQ(structured.getRank(zeroPoint), 0);
    EXPECT_TRUE(structured.getShape(zeroPoint).empty());
    EXPECT_EQ(cast<AffineMapAttr>(maps[k]).getValue().getNumResults(), 0u);
  }
  for (unsigned loop = 0; loop < Info::loops; ++loop) {
    SmallVector<std::pair<Value, unsigned>> pairs;
    structured.mapIterationSpaceDimToAllOperandDims(loop, pairs);
    EXPECT_FALSE(pairs.empty()) << "loop " << loop;
    for (auto &[value, position] : pairs) {
      (void)position;
      EXPECT_TRUE(value == op->getOperand(1) || value == op->getOperand(Info::inputs))
          << "loop " << loop;
    }
  }
  // Past the loops: failure, the out-arguments untouched.
  Value marker = op->getOperand(0);
  unsigned position = 77;
  EXPECT_TRUE(failed(structured.mapIterationSpaceDimToOperandDim(Info::loops, marker, position)));
  EXPECT_EQ(marker, op->getOperand(0));
  EXPECT_EQ(position, 77u);
}

TYPED_TEST(ConvolutionInterfaceTest, RecognizedAsConvolution) {
  using Info = typename TestFixture::Info;
  TypeParam op = this->build();
  BrivelOp structured(op.getOperation());
  EXPECT_TRUE(isaConvolutionOpInterface(structured));
  // Roles are inferred only for two inputs.
  FailureOr<ConvolutionDimensions> dims = inferConvolutionDims(structured);
  EXPECT_EQ(succeeded(dims), Info::inputs == 2);
  if (succeeded(dims)) {
    EXPECT_EQ(dims->strides.size(), dims->outputSpatial.size());
  }
}

TYPED_TEST(ConvolutionInterfaceTest, EffectsAndSpeculation) {
  using Info = typename TestFixture::Info;
  // On tensors: pure, recursively speculatable.
  TypeParam onTensors = this->build();
  SmallVector<MemoryEffects::EffectInstance> effects;
  cast<MemoryEffectOpInterface>(onTensors.getOperation()).getEffects(effects);
  EXPECT_TRUE(effects.empty());
  EXPECT_EQ(cast<ConditionallySpeculatable>(onTensors.getOperation()).getSpeculatability(),
            Speculation::RecursivelySpeculatable);

  // On buffers: read image, read filter, read and write the output; the
  // scalar zero points have none.
  SmallVector<Value> ins{this->value(this->stova({4, 4})), this->value(this->stova({2, 2}))};
  for (unsigned i = 2; i < Info::inputs; ++i)
    ins.push_back(this->value(this->i32()));
  TypeParam onBuffers =
      TypeParam::create(this->builder, this->loc(), ValueRange(ins), ValueRange(this->value(this->stova({3, 3}))));
  effects.clear();
  cast<MemoryEffectOpInterface>(onBuffers.getOperation()).getEffects(effects);
  std::vector<std::pair<bool, unsigned>> seen;
  for (const MemoryEffects::EffectInstance &e : effects)
    seen.push_back({isa<MemoryEffects::Write>(e.getEffect()), e.getOpOperand()->getOperandNumber()});
  std::vector<std::pair<bool, unsigned>> expected{
      {false, 0u}, {false, 1u}, {false, Info::inputs}, {true, Info::inputs}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(cast<ConditionallySpeculatable>(onBuffers.getOperation()).getSpeculatability(),
            Speculation::NotSpeculatable);
}

/// The loop-to-operand walks of a zero-point op and of its twin: the same
/// answers, with the output as operand 4 instead of 2.
class ConvolutionTwinsTest : public kolt_test::KoltTest {};

TEST_F(ConvolutionTwinsTest, ZeroPointsChangeOnlyTheOutputNumber) {
  Conv2DNhwcHwcfOp plain = buildConvolution<Conv2DNhwcHwcfOp>(*this);
  Conv2DNhwcHwcfQOp quantized = buildConvolution<Conv2DNhwcHwcfQOp>(*this);
  BrivelOp plainOp(plain.getOperation()), quantizedOp(quantized.getOperation());

  // (operand, position) per loop, from the filter first, then the output.
  const std::pair<unsigned, unsigned> expected[] = {{2, 0}, {2, 1}, {2, 2}, {1, 3},
                                                    {1, 0}, {1, 1}, {1, 2}};
  for (unsigned loop = 0; loop < 7; ++loop) {
    for (auto [op, outputNumber] :
         {std::pair<BrivelOp, unsigned>(plainOp, 2), std::pair<BrivelOp, unsigned>(quantizedOp, 4)}) {
      Value operand;
      unsigned position = 0;
      ASSERT_TRUE(succeeded(op.mapIterationSpaceDimToOperandDim(loop, operand, position)));
      unsigned want = expected[loop].first == 2 ? outputNumber : expected[loop].first;
      EXPECT_EQ(operand, op->getOperand(want)) << "loop " << loop;
      EXPECT_EQ(position, expected[loop].second) << "loop " << loop;
    }
  }
  for (auto [op, outputNumber] :
       {std::pair<BrivelOp, unsigned>(plainOp, 2), std::pair<BrivelOp, unsigned>(quantizedOp, 4)}) {
    SmallVector<std::pair<Value, unsigned>> pairs{{Value(), 9}};
    op.mapIterationSpaceDimToAllOperandDims(3, pairs);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1], (std::pair<Value, unsigned>(op->getOperand(1), 3)));
    EXPECT_EQ(pairs[2], (std::pair<Value, unsigned>(op->getOperand(outputNumber), 3)));
    pairs.clear();
    op.mapIterationSpaceDimToAllOperandDims(0, pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0], (std::pair<Value, unsigned>(op->getOperand(outputNumber), 0)));
  }
}

} // namespace
