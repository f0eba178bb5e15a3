//===- structured_interface_test.cpp - What BrivelOp answers ---------------===//
//
// The defaults of the interface over the "stest" op, the per-op overrides
// reached through the table, and the answers on ops verification rejects.
//
//===----------------------------------------------------------------------===//

#include "structured_test_support.h"

#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/tools/BrivelTestRemarks.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace structured_test;

namespace {

// Gives each body the same set of arguments, named after their types: %t4d8 is tensor<4x?x8xf32>,
// %m4 the stova, %s the scalar and %v the vector. The function returns nothing, so a body may
// leave its results unused and must not add a terminator of its own.
std::string inFunction(const std::string& body) {
  return "func.func @f(%t4: tensor<4xf32>, %t48: tensor<4x8xf32>, %t4d8: tensor<4x?x8xf32>, "
         "%m4: stova<4xf32>, %s: f32, %v: vector<4xf32>) {\n" +
         body + "\n  func.return\n}\n";
}

class InterfaceTest : public StructuredTest {
public:
  // Returns a null op if parsing fails, or if the op found does not implement the interface, so
  // callers assert on the result before they query it. Passing verify = false admits ops whose
  // queries are to be tested although they are not well formed.
  BrivelOp parseOp(const std::string& body, bool verify = true) {
    if (!parse(inFunction(body), verify))
      return BrivelOp();
    return dyn_cast<BrivelOp>(firstNamed("stest.structured"));
  }
};

// Input (d0, d1) -> (d0, d1) of tensor<4x8xf32>, init (d0, d1) -> (d0):
// a row reduction whose payload reads the init and uses brivel.index.
const char* kRowSum =
    "  %r = \"stest.structured\"(%t48, %t4) ({\n"
    "  ^bb0(%x: f32, %acc: f32):\n"
    "    %i = brivel.index 1 : index\n"
    "    brivel.yield %acc : f32\n"
    "  }) {iterators = [\"parallel\", \"reduction\"], maps = [affine_map<(d0, d1) -> (d0, d1)>, "
    "affine_map<(d0, d1) -> (d0)>], num_inits = 1} : (tensor<4x8xf32>, tensor<4xf32>) -> "
    "tensor<4xf32>";

TEST_F(InterfaceTest, LoopQueriesReadTheIteratorTypes) {
  BrivelOp op = parseOp(kRowSum);
  ASSERT_TRUE(op) << captured().str();
  EXPECT_EQ(op.getNumLoops(), 2u);
  EXPECT_EQ(op.getNumParallelLoops(), 1u);
  EXPECT_EQ(op.getNumReductionLoops(), 1u);
  EXPECT_FALSE(op.isAllParallelLoops());
  // One of the two loops is a reduction, but the query holds only when that reduction is the sole
  // loop.
  EXPECT_FALSE(op.hasSingleReductionLoop());

  // Positions are appended; what the list held stays.
  SmallVector<unsigned> dims = {7};
  // The 7 is kept, the reduction loop adds position 1, then the parallel loop adds position 0,
  // which gives 7, 1, 0. Swapping the two calls would swap the last two entries.
  op.getReductionDims(dims);
  op.getParallelDims(dims);
  EXPECT_EQ(dims, (SmallVector<unsigned>{7, 1, 0}));
}

// The boundary case of zero loops, where queries over all loops hold vacuously and queries that
// need a loop do not.
TEST_F(InterfaceTest, AnOpWithoutLoops) {
  BrivelOp op = parseOp("  \"stest.structured\"(%m4, %m4) ({\n  ^bb0(%x: f32, %y: f32):\n"
                        "    brivel.yield %x : f32\n  }) {iterators = [], maps = "
                        "[affine_map<() -> (0)>, affine_map<() -> (0)>], num_inits = 1} : "
                        "(stova<4xf32>, stova<4xf32>) -> ()",
                        /*verify=*/false);
  ASSERT_TRUE(op);
  EXPECT_EQ(op.getNumLoops(), 0u);
  // True because there is no loop that could fail to be parallel.
  EXPECT_TRUE(op.isAllParallelLoops());
  EXPECT_FALSE(op.hasSingleReductionLoop());
  SmallVector<OpOperand*> all;
  for (OpOperand& operand : op->getOpOperands())
    all.push_back(&operand);
  // Even without operands nothing is left undetermined, since there is no loop whose range an
  // operand would have to supply.
  EXPECT_TRUE(op.canOpOperandsBeDropped(all));
}

TEST_F(InterfaceTest, OperandsAndPayload) {
  BrivelOp op = parseOp(kRowSum);
  ASSERT_TRUE(op);
  OpOperand* input = &op->getOpOperand(0);
  OpOperand* init = &op->getOpOperand(1);
  Block* block = op.getBlock();
  ASSERT_NE(block, nullptr);

  EXPECT_TRUE(op.isSingleInputOutput());
  // The payload yields %acc and never reads %x, so only the init counts as used.
  EXPECT_FALSE(op.payloadUsesValueFromOperand(input));
  EXPECT_TRUE(op.payloadUsesValueFromOperand(init));
  EXPECT_TRUE(op.isInitTensor(init));
  EXPECT_FALSE(op.isInitTensor(input));
  // The brivel.index in the payload is enough, even though its result has no use.
  EXPECT_TRUE(op.hasIndexSemantics());

  // Payload arguments follow operand order, so operand 1 pairs with argument 1, and the lookup
  // from argument back to operand must agree.
  EXPECT_EQ(op.getMatchingBlockArgument(init), block->getArgument(1));
  EXPECT_EQ(op.getMatchingOpOperand(block->getArgument(0)), input);
  // Yield operands line up with the inits, not with all operands: init 0 is operand 1 of the op
  // but takes yield operand 0, which here is the block argument %acc itself.
  EXPECT_EQ(op.getMatchingYieldValue(init), Value(block->getArgument(1)));
  // Result 0 is tied to init 0, so it shares the map (d0, d1) -> (d0) of that init.
  EXPECT_EQ(op.getIndexingMapMatchingResult(op->getResult(0)), op.getMatchingIndexingMap(init));
  ASSERT_EQ(op.getRegionInputArgs().size(), 1u);
  EXPECT_EQ(op.getRegionInputArgs()[0], block->getArgument(0));
  ASSERT_EQ(op.getRegionOutputArgs().size(), 1u);
  EXPECT_EQ(op.getRegionOutputArgs()[0], block->getArgument(1));
  EXPECT_EQ(op.getOpOperandsMatchingBBargs().size(), 2u);

  // Maps are numbered over all operands, inputs first, so the only init has index 1 and not 0.
  EXPECT_EQ(op.getIndexingMapIndex(init), 1);
  EXPECT_EQ(op.getDpsInputOperands(), (SmallVector<OpOperand*>{input}));
  EXPECT_EQ(op.getTiedOpResult(init), op->getResult(0));
  EXPECT_TRUE(op.hasPureTensorSemantics());
  EXPECT_FALSE(op.hasPureBufferSemantics());
  EXPECT_TRUE(op.hasOnlyProjectedPermutations());
  EXPECT_FALSE(op.hasDynamicShape());
}

// A vector operand is one element to the op, so its own length of 4 must not show up as a
// dimension. That is why its map has no results, just like the map of the f32.
TEST_F(InterfaceTest, RanksAndShapesTreatVectorsAsScalars) {
  BrivelOp op = parseOp("  \"stest.structured\"(%v, %s, %t4d8) ({\n"
                        "  ^bb0(%a: vector<4xf32>, %b: f32, %c: f32):\n    brivel.yield %c : f32\n"
                        "  }) {iterators = [\"parallel\", \"parallel\", \"parallel\"], maps = "
                        "[affine_map<(d0, d1, d2) -> ()>, affine_map<(d0, d1, d2) -> ()>, "
                        "affine_map<(d0, d1, d2) -> (d0, d1, d2)>], num_inits = 1} : "
                        "(vector<4xf32>, f32, tensor<4x?x8xf32>) -> tensor<4x?x8xf32>");
  ASSERT_TRUE(op) << captured().str();
  EXPECT_EQ(op.getRank(&op->getOpOperand(0)), 0);
  EXPECT_TRUE(op.getShape(&op->getOpOperand(0)).empty());
  EXPECT_EQ(op.getRank(&op->getOpOperand(1)), 0);
  EXPECT_TRUE(op.getShape(&op->getOpOperand(1)).empty());
  EXPECT_EQ(op.getRank(&op->getOpOperand(2)), 3);
  // The ? of the type comes back as the kDynamic marker, and this single unknown size makes the
  // whole op dynamic in the check below.
  EXPECT_EQ(op.getShape(&op->getOpOperand(2)), (ArrayRef<int64_t>{4, ShapedType::kDynamic, 8}));
  EXPECT_TRUE(op.hasDynamicShape());
  // The second input of a two-input op.
  EXPECT_EQ(op.getIndexingMapIndex(&op->getOpOperand(1)), 1);
  EXPECT_EQ(op.getIndexingMapIndex(&op->getOpOperand(2)), 2);
}

// Operand 0 is read through d0 + d1, operand 1 transposed and operand 2 in loop order, so each
// lookup has one map to skip and two to tell apart.
TEST_F(InterfaceTest, MappingLoopsToOperandDims) {
  BrivelOp op = parseOp(
      "  %r = \"stest.structured\"(%t4, %t48, %t48) ({\n"
      "  ^bb0(%a: f32, %b: f32, %c: f32):\n    brivel.yield %c : f32\n"
      "  }) {iterators = [\"parallel\", \"parallel\"], maps = [affine_map<(d0, d1) -> (d0 + d1)>, "
      "affine_map<(d0, d1) -> (d1, d0)>, affine_map<(d0, d1) -> (d0, d1)>], num_inits = 1} : "
      "(tensor<4xf32>, tensor<4x8xf32>, tensor<4x8xf32>) -> tensor<4x8xf32>",
      /*verify=*/false);
  ASSERT_TRUE(op);
  // The sum is skipped: the first projected permutation holding d0 is
  // operand 1, at result 1.
  Value value;
  // A value that no lookup here can produce, so a position left unwritten is noticed.
  unsigned position = 99;
  ASSERT_TRUE(succeeded(op.mapIterationSpaceDimToOperandDim(0, value, position)));
  EXPECT_EQ(value, op->getOperand(1));
  EXPECT_EQ(position, 1u);

  SmallVector<std::pair<Value, unsigned>> all;
  // Loop d1 is result 0 of the transposed map and result 1 of the identity map. The pairs come in
  // operand order, and the sum is left out although it mentions d1.
  op.mapIterationSpaceDimToAllOperandDims(1, all);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], std::make_pair(op->getOperand(1), 0u));
  EXPECT_EQ(all[1], std::make_pair(op->getOperand(2), 1u));

  // No map reads loop 5: failure, outputs untouched.
  value = Value();
  position = 99;
  EXPECT_TRUE(failed(op.mapIterationSpaceDimToOperandDim(5, value, position)));
  EXPECT_FALSE(value);
  EXPECT_EQ(position, 99u);
  // One map that is not a projected permutation, the sum, is enough to make this false.
  EXPECT_FALSE(op.hasOnlyProjectedPermutations());
}

TEST_F(InterfaceTest, DroppingOperandsKeepsEveryLoopDetermined) {
  BrivelOp op = parseOp(kRowSum);
  ASSERT_TRUE(op);
  OpOperand* input = &op->getOpOperand(0);
  OpOperand* init = &op->getOpOperand(1);
  // Dropping nothing keeps both maps, which together read d0 and d1.
  EXPECT_TRUE(op.canOpOperandsBeDropped({}));
  // The init's map (d0) leaves loop d1 undetermined.
  EXPECT_FALSE(op.canOpOperandsBeDropped({input}));
  // The input's map (d0, d1) still determines both loops. The query is about loop ranges only, so
  // it does not matter that the payload reads the init.
  EXPECT_TRUE(op.canOpOperandsBeDropped({init}));
}

// Calls made through BrivelOp must reach the definitions of the op itself. The first op leaves its
// optional attributes unset and the second sets them, so an answer that ignored the op would fail
// on one of the two.
TEST_F(InterfaceTest, PerOpOverridesAreReachedThroughTheTable) {
  BrivelOp plain = parseOp(kRowSum);
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain.hasUserDefinedMaps());
  EXPECT_FALSE(plain.hasDynamicIndexingMaps());
  EXPECT_TRUE(succeeded(plain.verifyIndexingMapRequiredAttributes()));
  // Tensor operands have no mangling.
  EXPECT_EQ(plain.getLibraryCallName(), "");
  EXPECT_TRUE(bool(plain.getRegionBuilder()));

  // The attributes user_maps and dynamic_maps switch the two map queries to true, and library_call
  // supplies the name that is returned.
  BrivelOp custom = parseOp("  \"stest.structured\"(%m4, %m4) ({\n  ^bb0(%x: f32, %y: f32):\n"
                            "    brivel.yield %x : f32\n  }) {iterators = [\"parallel\"], maps = "
                            "[affine_map<(d0) -> (d0)>, affine_map<(d0) -> (d0)>], num_inits = 1, "
                            "user_maps, dynamic_maps, library_call = \"my_copy\"} : "
                            "(stova<4xf32>, stova<4xf32>) -> ()");
  ASSERT_TRUE(custom) << captured().str();
  EXPECT_TRUE(custom.hasUserDefinedMaps());
  EXPECT_TRUE(custom.hasDynamicIndexingMaps());
  // The explicit name is returned as it stands instead of one built from the stova operand types.
  EXPECT_EQ(custom.getLibraryCallName(), "my_copy");
  EXPECT_TRUE(custom.hasPureBufferSemantics());
}

TEST_F(InterfaceTest, RegionBuilderFillsAPayload) {
  BrivelOp op = parseOp(kRowSum);
  ASSERT_TRUE(op);
  PayloadRegionBuilderFn builder = op.getRegionBuilder();
  ASSERT_TRUE(bool(builder));
  Region region;
  // The region takes ownership of the block when it is pushed, so the block is freed with the
  // region and must not be deleted here.
  Block* block = new Block();
  region.push_back(block);
  block->addArgument(Float32Type::get(ctx()), UnknownLoc::get(ctx()));
  OpBuilder opBuilder(ctx());
  ImplicitLocOpBuilder b(UnknownLoc::get(ctx()), opBuilder);
  // The builder gets a block with a single f32 argument and two empty lists, and it must close the
  // payload by itself.
  builder(b, *block, {}, {});
  // Has to come first and be fatal, because back() on an empty block is not valid.
  ASSERT_FALSE(block->empty());
  EXPECT_TRUE(isa<YieldOp>(&block->back()));
}

// Ops verification rejects: every query answers without reading outside
// the op.
TEST_F(InterfaceTest, MalformedOpsGetEmptyAnswers) {
  // Three things are wrong at once: the region has no block, the only map entry is a string, and
  // num_inits claims 7 inits for two operands. A query that trusted any of them would index out of
  // range or use a null block.
  BrivelOp op = parseOp("  %r = \"stest.structured\"(%t4, %t4) ({\n  }) {iterators = "
                        "[\"parallel\"], maps = [\"not a map\"], num_inits = 7} : "
                        "(tensor<4xf32>, tensor<4xf32>) -> tensor<4xf32>",
                        /*verify=*/false);
  ASSERT_TRUE(op);
  OpOperand* first = &op->getOpOperand(0);
  EXPECT_EQ(op.getBlock(), nullptr);
  EXPECT_FALSE(op.payloadUsesValueFromOperand(first));
  EXPECT_FALSE(op.getMatchingBlockArgument(first));
  EXPECT_FALSE(op.getMatchingYieldValue(first));
  EXPECT_TRUE(op.getRegionInputArgs().empty());
  EXPECT_TRUE(op.getRegionOutputArgs().empty());
  EXPECT_FALSE(op.hasIndexSemantics());
  // Operand 1 has no entry in the list of maps at all, so the answer is a null map.
  EXPECT_FALSE(op.getMatchingIndexingMap(&op->getOpOperand(1)));
  EXPECT_FALSE(op.getLoopsToShapesMap());
  EXPECT_TRUE(op.getStaticLoopRanges().empty());
  EXPECT_FALSE(op.hasOnlyProjectedPermutations());
  // For a well-formed op, dropping nothing is allowed. Here no usable map determines the loop, so
  // even the empty list is refused.
  EXPECT_FALSE(op.canOpOperandsBeDropped({}));
  OpBuilder builder(ctx());
  EXPECT_TRUE(op.createLoopRanges(builder, op->getLoc()).empty());
  ReifiedRankedShapedTypeDims shapes;
  // Failure must leave the output list empty, so a caller never sees partly filled shapes.
  EXPECT_TRUE(failed(op.reifyResultShapes(builder, shapes)));
  EXPECT_TRUE(shapes.empty());
}

TEST_F(InterfaceTest, PayloadShorterThanTheOperands) {
  // Three operands call for three payload arguments and two inits call for two yielded values, but
  // the payload has one of each. Verification is off so that the op survives parsing.
  BrivelOp op = parseOp("  %r:2 = \"stest.structured\"(%t4, %t4, %t4) ({\n  ^bb0(%x: f32):\n"
                        "    brivel.yield %x : f32\n  }) {iterators = [\"parallel\"], maps = "
                        "[affine_map<(d0) -> (d0)>, affine_map<(d0) -> (d0)>, affine_map<(d0) -> "
                        "(d0)>], num_inits = 2} : (tensor<4xf32>, tensor<4xf32>, tensor<4xf32>) "
                        "-> (tensor<4xf32>, tensor<4xf32>)",
                        /*verify=*/false);
  ASSERT_TRUE(op);
  // One argument, one input, two inits.
  EXPECT_EQ(op.getRegionInputArgs().size(), 1u);
  // Both lists are limited by the arguments that exist, so the single argument serves each of them
  // and the sizes add up to more than the block holds.
  EXPECT_EQ(op.getRegionOutputArgs().size(), 1u);
  // Operand 2 would need argument 2, and as the second init it would need yield operand 1. Neither
  // exists, so both answers are null.
  EXPECT_FALSE(op.getMatchingBlockArgument(&op->getOpOperand(2)));
  EXPECT_FALSE(op.getMatchingYieldValue(&op->getOpOperand(2)));
  // Operand 1 is the first init, so it matches yield operand 0, which is %x, although it has no
  // block argument of its own.
  EXPECT_EQ(op.getMatchingYieldValue(&op->getOpOperand(1)), Value(op.getBlock()->getArgument(0)));
}

TEST_F(InterfaceTest, QueryRemarksInIROrder) {
  // The result of parse is not tested here; the assertion on the collected errors below covers a
  // failed parse and prints what was captured.
  parse(inFunction(std::string(kRowSum) +
                   "\n  \"stest.structured\"(%s, %m4) ({\n  ^bb0(%x: f32, %y: f32):\n"
                   "    brivel.yield %x : f32\n  }) {iterators = [\"parallel\"], maps = "
                   "[affine_map<(d0) -> ()>, affine_map<(d0) -> (d0)>], num_inits = 1} : "
                   "(f32, stova<4xf32>) -> ()\n"
                   "  %d = \"stest.structured\"(%t4d8, %t4d8) ({\n  ^bb0(%x: f32, %y: f32):\n"
                   "    brivel.yield %x : f32\n  }) {iterators = [\"parallel\", \"parallel\", "
                   "\"parallel\"], maps = [affine_map<(d0, d1, d2) -> (d0, d1, d2)>, "
                   "affine_map<(d0, d1, d2) -> (d0, d1, d2)>], num_inits = 1, library_call = "
                   "\"op_has_no_registered_library_name\"} : (tensor<4x?x8xf32>, "
                   "tensor<4x?x8xf32>) -> tensor<4x?x8xf32>"));
  ASSERT_TRUE(errors().empty()) << captured().str();
  // Leaves the handler empty, so the list compared below holds nothing but what the query pass
  // emits.
  clearDiagnostics();
  ASSERT_TRUE(succeeded(emitBrivelQueryRemarks(module.get())));
  std::vector<std::string> remarks;
  for (const CapturedDiagnostic& d : captured().getDiagnostics())
    remarks.push_back(d.message);
  // The row sum works on tensors, which gives an empty call name, shown as none. The second op
  // takes its range of 4 from the stova, as the scalar has no dimensions, and its call name joins
  // the op name with the mangled operand types. The third keeps ? for the unknown size, and the
  // particular library_call string set on it is also shown as none.
  EXPECT_EQ(remarks,
            (std::vector<std::string>{
                "loops=2 iterators=[parallel, reduction] ranges=[4, 8] call=none",
                "loops=1 iterators=[parallel] ranges=[4] call=stest_structured_f32_view4xf32",
                "loops=3 iterators=[parallel, parallel, parallel] ranges=[4, ?, 8] call=none"}));
}

TEST_F(InterfaceTest, OpKindInterfacesDispatchToTheOp) {
  // One op has two operands and one has none, which covers both a decomposition that succeeds and
  // one that fails.
  ASSERT_TRUE(parse(inFunction("  \"stest.aggregate\"(%s, %s) : (f32, f32) -> ()\n"
                               "  \"stest.aggregate\"() : () -> ()")));
  SmallVector<Operation*> ops;
  // Sibling ops are walked in block order, so ops[0] is the one with two operands and ops[1] the
  // empty one.
  module->walk([&](Operation* op) {
    if (op->getName().getStringRef() == "stest.aggregate")
      ops.push_back(op);
  });
  ASSERT_EQ(ops.size(), 2u);
  OpBuilder builder(ctx());
  auto aggregate = dyn_cast<AggregatedOpInterface>(ops[0]);
  ASSERT_TRUE(aggregate);
  FailureOr<SmallVector<Value>> values = aggregate.decomposeOperation(builder);
  ASSERT_TRUE(succeeded(values));
  EXPECT_EQ(values->size(), 2u);
  // Without operands there is nothing to decompose, and the op reports this as failure and not as
  // an empty list of values.
  EXPECT_TRUE(failed(cast<AggregatedOpInterface>(ops[1]).decomposeOperation(builder)));
  EXPECT_TRUE(isa<RelayoutOpInterface>(ops[0]));
  // A structured op carries neither.
  Operation* structured = parse(inFunction(kRowSum)) ? firstNamed("stest.structured") : nullptr;
  ASSERT_TRUE(structured);
  EXPECT_FALSE(isa<AggregatedOpInterface>(structured));
  EXPECT_FALSE(isa<RelayoutOpInterface>(structured));
  // The cast asks whether an op implements the interface, so an ordinary function op must be
  // turned down.
  EXPECT_FALSE(isa<BrivelOp>(firstNamed("func.func")));
}

} // namespace
