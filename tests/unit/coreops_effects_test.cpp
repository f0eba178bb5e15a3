//===- coreops_effects_test.cpp - Memory effects and speculation ----------===//
//
// Only Stova operands produce effects: a read per input, and per init a read
// when the payload uses its element, then a write. Structured ops are
// recursively speculatable exactly under pure tensor semantics.
//
//===----------------------------------------------------------------------===//

#include "coreops_test_support.h"

#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/SpeculationInterface.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace coreops_test;

namespace {

/// One effect as (kind, operand number), in report order.
struct Effect {
  std::string kind;
  unsigned operand;
  bool operator==(const Effect& other) const {
    return kind == other.kind && operand == other.operand;
  }
};
std::ostream& operator<<(std::ostream& os, const Effect& e) {
  return os << e.kind << "#" << e.operand;
}

std::vector<Effect> effectsOf(Operation* op) {
  SmallVector<MemoryEffects::EffectInstance> effects;
  cast<MemoryEffectOpInterface>(op).getEffects(effects);
  std::vector<Effect> result;
  for (const MemoryEffects::EffectInstance& e : effects) {
    // Every effect covers the whole operand, at stage 0, on the default
    // resource.
    EXPECT_EQ(e.getStage(), 0);
    EXPECT_TRUE(e.getEffectOnFullRegion());
    EXPECT_EQ(e.getResource(), SideEffects::DefaultResource::get());
    EXPECT_TRUE(e.getOpOperand());
    const SideEffects::Effect* effect = e.getEffect();
    std::string kind = isa<MemoryEffects::Read>(effect)    ? "read"
                       : isa<MemoryEffects::Write>(effect) ? "write"
                                                           : "other";
    result.push_back({kind, e.getOpOperand() ? e.getOpOperand()->getOperandNumber() : ~0u});
  }
  return result;
}

Speculation::Speculatability speculationOf(Operation* op) {
  return cast<ConditionallySpeculatable>(op).getSpeculatability();
}

/// A body yielding the sum of the first argument and the last (the init).
void addInit(OpBuilder& b, Location l, ValueRange args) {
  Value sum = b.create<numra::AddFOp>(l, args.front(), args.back())->getResult(0);
  YieldOp::create(b, l, ValueRange(sum));
}
void yieldFirst(OpBuilder& b, Location l, ValueRange args) {
  YieldOp::create(b, l, ValueRange(args.front()));
}

} // namespace

TEST_F(CoreOpsTest, TensorsHaveNoEffects) {
  Value a = value(tensor({4})), b = value(tensor({4}));
  CopyOp copy = CopyOp::create(builder, loc(), ValueRange(a), ValueRange(b));
  EXPECT_TRUE(effectsOf(copy).empty());
  EXPECT_EQ(speculationOf(copy), Speculation::RecursivelySpeculatable);
  MapOp map = MapOp::create(builder, loc(), ValueRange(a), b, addInit);
  EXPECT_TRUE(effectsOf(map).empty());
}

TEST_F(CoreOpsTest, CopyBetweenBuffersReadsAndWrites) {
  Value a = value(stova({4})), b = value(stova({4}));
  CopyOp copy = CopyOp::create(builder, loc(), ValueRange(a), ValueRange(b));
  EXPECT_EQ(effectsOf(copy), (std::vector<Effect>{{"read", 0}, {"write", 1}}));
  EXPECT_EQ(speculationOf(copy), Speculation::NotSpeculatable);
}

TEST_F(CoreOpsTest, AnInitReadByThePayloadIsReadThenWritten) {
  Value a = value(stova({4})), b = value(stova({4}));
  AffineMap id = AffineMap::getMultiDimIdentityMap(1, &context);
  const utils::IteratorType parallelLoop = utils::IteratorType::parallel;
  auto parallel = ArrayRef<utils::IteratorType>(parallelLoop);
  GenericOp reads = GenericOp::create(builder, loc(), ValueRange(a), ValueRange(b),
                                      ArrayRef<AffineMap>({id, id}), parallel, addInit);
  EXPECT_EQ(effectsOf(reads), (std::vector<Effect>{{"read", 0}, {"read", 1}, {"write", 1}}));
  GenericOp overwrites = GenericOp::create(builder, loc(), ValueRange(a), ValueRange(b),
                                           ArrayRef<AffineMap>({id, id}), parallel, yieldFirst);
  EXPECT_EQ(effectsOf(overwrites), (std::vector<Effect>{{"read", 0}, {"write", 1}}));
}

TEST_F(CoreOpsTest, MapNeverReadsItsInit) {
  // Even a body that uses the init's argument: the map's payload answer for
  // the init is false.
  Value a = value(stova({4})), b = value(stova({4}));
  MapOp map = MapOp::create(builder, loc(), ValueRange(a), b, addInit);
  EXPECT_EQ(effectsOf(map), (std::vector<Effect>{{"read", 0}, {"write", 1}}));
}

TEST_F(CoreOpsTest, TransposeAndReduceOnBuffers) {
  Value a = value(stova({2, 3})), b = value(stova({3, 2}));
  TransposeOp transpose = TransposeOp::create(builder, loc(), a, b, ArrayRef<int64_t>{1, 0});
  EXPECT_EQ(effectsOf(transpose), (std::vector<Effect>{{"read", 0}, {"write", 1}}));
  Value c = value(stova({3}));
  ReduceOp reduce =
      ReduceOp::create(builder, loc(), ValueRange(b), ValueRange(c), ArrayRef<int64_t>{1}, addInit);
  EXPECT_EQ(effectsOf(reduce), (std::vector<Effect>{{"read", 0}, {"read", 1}, {"write", 1}}));
}

TEST_F(CoreOpsTest, UnrankedBuffersCountAsBuffers) {
  // An op writing an unranked buffer must not look free of effects.
  Value scalar = value(f32()), buffer = value(unrankedStova());
  FillOp fill = FillOp::create(builder, loc(), ValueRange(scalar), ValueRange(buffer));
  EXPECT_EQ(effectsOf(fill), (std::vector<Effect>{{"write", 1}}));
  EXPECT_FALSE(isMemoryEffectFree(fill));
}

TEST_F(CoreOpsTest, SpeculationNeedsPureTensorSemantics) {
  Value scalar = value(f32()), t = value(tensor({4})), s = value(stova({4}));
  // Scalars only: neither tensor nor buffer semantics.
  CopyOp scalars = CopyOp::create(builder, loc(), TypeRange(), ValueRange(scalar),
                                  ValueRange(value(vector({4}))));
  EXPECT_EQ(speculationOf(scalars), Speculation::NotSpeculatable);
  CopyOp mixed = CopyOp::create(builder, loc(), TypeRange(), ValueRange(t), ValueRange(s));
  EXPECT_EQ(speculationOf(mixed), Speculation::NotSpeculatable);
  // Mixed semantics report the generic effects rather than none.
  EXPECT_EQ(effectsOf(mixed), (std::vector<Effect>{{"write", 1}}));
  FillOp tensors = FillOp::create(builder, loc(), ValueRange(scalar), ValueRange(t));
  EXPECT_EQ(speculationOf(tensors), Speculation::RecursivelySpeculatable);
}
