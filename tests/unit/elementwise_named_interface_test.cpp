//===- elementwise_named_interface_test.cpp - BrivelOp on elementwise ops -===//
//
// The structured-op interface answers of the elementwise named ops, parsed
// from text: loop queries, payload predicates and ranks, block-argument and
// yield correspondences, dimension mapping on scalar, rank-0 and mixed-rank
// operands, shapes, the region builder, effects and speculation, the
// recognizers, and the text and bytecode round trips.
//
//===----------------------------------------------------------------------===//

#include "bytecode_round_trip.h"
#include "structured_test_support.h"

#include "tavrel/brivel/BrivelElementwiseNamedOps.h"
#include "tavrel/brivel/BrivelRecognizers.h"

#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/SpeculationInterface.h"
#include "tavrel/ir/Verifier.h"

#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::brivel;
using structured_test::StructuredTest;

namespace {

// Checks what the generic BrivelOp interface answers for named ops such as brivel.add, brivel.exp,
// brivel.select and brivel.abs, by parsing small functions from text and querying the op found in
// them. This fixture does the parsing and lookup; the parameterized suites derive from it and run
// one test body over a table of cases. parseOp hands back a null BrivelOp when parsing fails or no
// suitable op is found, so a test has to assert the handle before querying it. Some tests then
// edit the payload in place and query the same handle again, which ties those answers to the
// current IR.
class ElementwiseInterfaceTest : public StructuredTest {
protected:
  /// Parses `body` as the body of a function over `args` and answers the
  /// first op named `name` as a BrivelOp.
  BrivelOp parseOp(StringRef args, StringRef body, StringRef name, bool verify = true) {
    // The closing func.return is appended here, so a body must not bring its own. The function
    // declares no results, which leaves a tensor result such as %0 unused.
    std::string text = "func.func @f(" + args.str() + ") {\n" + body.str() + "\n  func.return\n}\n";
    if (!parse(text, verify))
      return BrivelOp();
    // A null from the lookup and an op that does not implement BrivelOp both come out as a null
    // handle.
    return dyn_cast_or_null<BrivelOp>(firstNamed(name));
  }
  // Gives the printed form as a string, so that two modules can be compared by their text.
  std::string print(Operation* op) {
    std::string text;
    quarn::raw_string_ostream os(text);
    op->print(os);
    return text;
  }
};

//===----------------------------------------------------------------------===//
// Loops, predicates, ranks
//===----------------------------------------------------------------------===//

struct LoopQueryCase {
  // Becomes the suffix of the generated test name, so it must be unique within the suite and keep
  // to characters googletest accepts there.
  const char* name;
  const char *args, *body;
  // Expected number of loops. The test also takes it as the number of parallel loops, since no
  // case here has a reduction.
  unsigned loops;
};

// The fixture already brings in the googletest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add a second copy of that base.
class ElementwiseLoopQueryTest : public ElementwiseInterfaceTest,
                                 public ::testing::WithParamInterface<LoopQueryCase> {};

TEST_P(ElementwiseLoopQueryTest, AnswersFromTheFirstInit) {
  const LoopQueryCase& c = GetParam();
  // A vector init does not verify (its payload argument is the vector).
  BrivelOp op = parseOp(c.args, c.body, "brivel.add", /*verify=*/false);
  ASSERT_TRUE(op);
  EXPECT_EQ(op.getNumLoops(), c.loops);
  EXPECT_EQ(op.getNumParallelLoops(), c.loops);
  EXPECT_EQ(op.getNumReductionLoops(), 0u);
  // Must hold with zero loops too: the rank-0 and vector cases have no loop that could be anything
  // but parallel.
  EXPECT_TRUE(op.isAllParallelLoops());
  EXPECT_FALSE(op.hasSingleReductionLoop());
  // The leading 7 shows that the query appends to the caller's vector and does not clear it. With
  // three loops the result is {7, 0, 1, 2}; with none it stays {7}.
  SmallVector<unsigned> dims{7};
  op.getParallelDims(dims);
  SmallVector<unsigned> expected{7};
  for (unsigned d = 0; d < c.loops; ++d)
    expected.push_back(d);
  EXPECT_EQ(dims, expected);
  SmallVector<unsigned> reductions{7};
  op.getReductionDims(reductions);
  // There are no reduction loops to add, so the vector comes back with just its starting element.
  EXPECT_EQ(reductions, (SmallVector<unsigned>{7}));
  // The interface and the concrete AddOp have to give the same iterator types, whichever way a
  // caller reaches the op.
  EXPECT_EQ(op.getIteratorTypesArray(), cast<AddOp>(op.getOperation()).getIteratorTypesArray());
  EXPECT_FALSE(op.hasDynamicIndexingMaps());
  EXPECT_TRUE(succeeded(op.verifyIndexingMapRequiredAttributes()));
  EXPECT_FALSE(op.hasUserDefinedMaps());
  EXPECT_TRUE(op.hasOnlyProjectedPermutations());
  // Verification was off during the parse, so this also shows that the queries themselves report
  // no diagnostic, even on the vector init.
  EXPECT_TRUE(errors().empty());
}

// The init's rank sets the loop count. In RankThreeDynamicMiddle the first input is a scalar, yet
// the answer is 3, and the dynamic middle extent counts like a static one. A vector init counts as
// a scalar and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Elementwise, ElementwiseLoopQueryTest,
    ::testing::Values(
        LoopQueryCase{"RankZeroInit", "%z: tensor<f32>",
                      "%0 = brivel.add ins(%z, %z : tensor<f32>, tensor<f32>) outs(%z : "
                      "tensor<f32>) -> tensor<f32>",
                      0},
        // Written generically: no payload takes vectors.
        LoopQueryCase{"VectorInit", "%v: vector<4xf32>",
                      "\"brivel.add\"(%v, %v, %v) <{operandSegmentSizes = array<i32: 2, 1>}> ({\n"
                      "^bb0(%x: vector<4xf32>, %y: vector<4xf32>, %z: vector<4xf32>):\n"
                      "  brivel.yield %x : vector<4xf32>\n"
                      "}) : (vector<4xf32>, vector<4xf32>, vector<4xf32>) -> ()",
                      0},
        LoopQueryCase{"RankThreeDynamicMiddle", "%t: tensor<2x?x3xf32>, %s: f32",
                      "%0 = brivel.add ins(%s, %t : f32, tensor<2x?x3xf32>) outs(%t : "
                      "tensor<2x?x3xf32>) -> tensor<2x?x3xf32>",
                      3}),
    [](const auto& info) { return std::string(info.param.name); });

// Queries one op before and after its payload is rewired, so the same operands give different
// answers purely because of what the block reads.
TEST_F(ElementwiseInterfaceTest, PayloadPredicatesFollowTheUsesInTheBlock) {
  BrivelOp add = parseOp("%a: stova<4xf32>, %b: stova<4xf32>, %c: stova<4xf32>",
                         "brivel.add ins(%a, %b : stova<4xf32>, stova<4xf32>) outs(%c : "
                         "stova<4xf32>)",
                         "brivel.add");
  ASSERT_TRUE(add);
  std::vector<bool> uses, inits;
  for (OpOperand& operand : add->getOpOperands()) {
    uses.push_back(add.payloadUsesValueFromOperand(&operand));
    inits.push_back(add.isInitTensor(&operand));
  }
  // The add payload reads its two input arguments and not the init's, so the third entry is false.
  EXPECT_EQ(uses, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(inits, (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(add.isSingleInputOutput());

  // The payload made to read the init: both predicates turn, and the
  // effects gain a read of the init before its write.
  Block* body = add.getBlock();
  // Block argument 2 belongs to the init, so yielding it makes the payload read the init. The
  // inputs keep their uses in the scalar add, whose result is now unused.
  body->getTerminator()->setOperand(0, body->getArgument(2));
  OpOperand* init = &add->getOpOperand(2);
  EXPECT_TRUE(add.payloadUsesValueFromOperand(init));
  // The operand is a buffer here, so despite its name the predicate does not ask for a tensor
  // type: an init whose value the payload reads is enough.
  EXPECT_TRUE(add.isInitTensor(init));
  SmallVector<MemoryEffects::EffectInstance> effects;
  cast<MemoryEffectOpInterface>(add.getOperation()).getEffects(effects);
  // Two input reads, then the read and the write of the init. This has to be an assertion because
  // the lines below index up to element 3.
  ASSERT_EQ(effects.size(), 4u);
  EXPECT_TRUE(isa<MemoryEffects::Read>(effects[2].getEffect()));
  EXPECT_TRUE(isa<MemoryEffects::Write>(effects[3].getEffect()));
  EXPECT_EQ(effects[3].getValue(), add->getOperand(2));
}

TEST_F(ElementwiseInterfaceTest, SingleInputOutputAndRanks) {
  BrivelOp exp = parseOp("%a: tensor<2x?x3xf32>",
                         "%0 = brivel.exp ins(%a : tensor<2x?x3xf32>) outs(%a : "
                         "tensor<2x?x3xf32>) -> tensor<2x?x3xf32>",
                         "brivel.exp");
  ASSERT_TRUE(exp);
  EXPECT_TRUE(exp.isSingleInputOutput());
  EXPECT_TRUE(exp.payloadUsesValueFromOperand(&exp->getOpOperand(0)));
  EXPECT_FALSE(exp.isInitTensor(&exp->getOpOperand(0)));
  // The rank counts dimensions whether or not their extent is known, so 2x?x3 gives 3.
  EXPECT_EQ(exp.getRank(&exp->getOpOperand(0)), 3);

  // Written generically: no payload takes this mix.
  BrivelOp select =
      parseOp("%v: vector<4x8xi1>, %s: f32, %m: stova<5x6xf32>, %z: tensor<f32>",
              "\"brivel.select\"(%v, %s, %z, %m) <{operandSegmentSizes = array<i32: 3, 1>}> ({\n"
              "^bb0(%c: vector<4x8xi1>, %x: f32, %y: f32, %o: f32):\n"
              "  brivel.yield %x : f32\n"
              "}) : (vector<4x8xi1>, f32, tensor<f32>, stova<5x6xf32>) -> ()",
              "brivel.select", /*verify=*/false);
  ASSERT_TRUE(select);
  std::vector<int64_t> ranks;
  for (OpOperand& operand : select->getOpOperands())
    ranks.push_back(select.getRank(&operand));
  // The vector, the scalar and the rank-0 tensor all count as rank 0; 5x6 gives 2. The vector's
  // own shape, 4x8, must not show up here.
  EXPECT_EQ(ranks, (std::vector<int64_t>{0, 0, 0, 2}));
}

//===----------------------------------------------------------------------===//
// Block arguments, results, yield
//===----------------------------------------------------------------------===//

TEST_F(ElementwiseInterfaceTest, OperandsMatchBlockArgumentsMapsAndTheYield) {
  // The value %a feeds operands 1, 2 and 3, so the correspondences below can be right only if they
  // go by operand position and not by value.
  BrivelOp select =
      parseOp("%c: tensor<4xi1>, %a: tensor<4xf32>",
              "%0 = brivel.select ins(%c, %a, %a : tensor<4xi1>, tensor<4xf32>, tensor<4xf32>) "
              "outs(%a : tensor<4xf32>) -> tensor<4xf32>",
              "brivel.select");
  ASSERT_TRUE(select);
  Block* body = select.getBlock();
  ASSERT_TRUE(body);
  EXPECT_EQ(select.getRegionInputArgs().size(), 3u);
  ASSERT_EQ(select.getRegionOutputArgs().size(), 1u);
  // With three inputs and one init, the init's block argument comes last, at index 3.
  EXPECT_EQ(select.getRegionOutputArgs()[0], body->getArgument(3));
  SmallVector<OpOperand*> matching = select.getOpOperandsMatchingBBargs();
  ASSERT_EQ(matching.size(), 4u);
  // Checks both directions: operand i leads to block argument i, and that argument leads back to
  // the very same OpOperand, compared by address.
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(matching[i], &select->getOpOperand(i));
    EXPECT_EQ(select.getMatchingBlockArgument(matching[i]), body->getArgument(i));
    EXPECT_EQ(select.getMatchingOpOperand(body->getArgument(i)), matching[i]);
  }
  ArrayAttr maps = select.getIndexingMaps();
  // Result 0 is tied to the first init. That is operand 3 here, so its map is the fourth in the
  // list.
  EXPECT_EQ(select.getIndexingMapMatchingResult(select->getResult(0)),
            cast<AffineMapAttr>(maps[3]).getValue());
  // The first init pairs with the first yielded value, even though its operand number is 3: the
  // position among the inits counts.
  EXPECT_EQ(select.getMatchingYieldValue(&select->getOpOperand(3)),
            body->getTerminator()->getOperand(0));
  EXPECT_FALSE(select.hasIndexSemantics());
}

// Adds an index op first inside a nested region and then directly in the payload block. The order
// matters: once the top-level one is there, the nested case could no longer be told apart.
TEST_F(ElementwiseInterfaceTest, IndexSemanticsSeeOnlyTheTopLevel) {
  BrivelOp exp = parseOp("%a: tensor<4xf32>",
                         "%0 = brivel.exp ins(%a : tensor<4xf32>) outs(%a : tensor<4xf32>) -> "
                         "tensor<4xf32>",
                         "brivel.exp");
  ASSERT_TRUE(exp);
  Block* body = exp.getBlock();
  OpBuilder b(ctx());
  // Nested inside another op's region: still no index semantics.
  b.setInsertionPointToStart(body);
  OperationState container(UnknownLoc::get(ctx()), "stest.container");
  // The region and its block are put into the state before creation, so the new op already has a
  // block to insert into.
  container.addRegion()->emplaceBlock();
  Operation* nest = b.create(container);
  b.setInsertionPointToStart(&nest->getRegion(0).front());
  IndexOp::create(b, UnknownLoc::get(ctx()), uint64_t(0));
  EXPECT_FALSE(exp.hasIndexSemantics());
  // The builder still points into the nested block. Without moving it back, the second index op
  // would be nested as well and the last expectation would fail.
  b.setInsertionPointToStart(body);
  IndexOp::create(b, UnknownLoc::get(ctx()), uint64_t(0));
  EXPECT_TRUE(exp.hasIndexSemantics());
}

struct DynamicShapeCase {
  const char* name;
  const char *args, *body;
  // Expected answer: true when at least one shaped operand has an unknown extent.
  bool dynamic;
};

class ElementwiseDynamicShapeTest : public ElementwiseInterfaceTest,
                                    public ::testing::WithParamInterface<DynamicShapeCase> {};

// The cases put the unknown extent in the init alone and in an input alone, so a scan that stopped
// at either group would fail one of them.
TEST_P(ElementwiseDynamicShapeTest, ScansEveryShapedOperand) {
  const DynamicShapeCase& c = GetParam();
  BrivelOp op = parseOp(c.args, c.body, "brivel.add");
  ASSERT_TRUE(op);
  EXPECT_EQ(op.hasDynamicShape(), c.dynamic);
}

INSTANTIATE_TEST_SUITE_P(
    Elementwise, ElementwiseDynamicShapeTest,
    ::testing::Values(
        DynamicShapeCase{"OnlyTheInit", "%a: tensor<4xf32>, %d: tensor<?xf32>",
                         "%0 = brivel.add ins(%a, %a : tensor<4xf32>, tensor<4xf32>) outs(%d : "
                         "tensor<?xf32>) -> tensor<?xf32>",
                         true},
        DynamicShapeCase{"OnlyAnInput", "%a: tensor<4xf32>, %d: tensor<?xf32>",
                         "%0 = brivel.add ins(%a, %d : tensor<4xf32>, tensor<?xf32>) outs(%a : "
                         "tensor<4xf32>) -> tensor<4xf32>",
                         true},
        DynamicShapeCase{"ScalarAndRankZeroAreSkipped",
                         "%s: f32, %z: tensor<f32>, %a: tensor<4xf32>",
                         "%0 = brivel.add ins(%s, %z : f32, tensor<f32>) outs(%a : tensor<4xf32>) "
                         "-> tensor<4xf32>",
                         false},
        DynamicShapeCase{"AllStatic", "%m: stova<4x8xf32>",
                         "brivel.add ins(%m, %m : stova<4x8xf32>, stova<4x8xf32>) outs(%m : "
                         "stova<4x8xf32>)",
                         false}),
    [](const auto& info) { return std::string(info.param.name); });

//===----------------------------------------------------------------------===//
// Dimension mapping, dropping operands, shapes
//===----------------------------------------------------------------------===//

TEST_F(ElementwiseInterfaceTest, LoopsMapToTheShapedOperands) {
  BrivelOp add = parseOp("%s: f32, %a: tensor<4x8xf32>",
                         "%0 = brivel.add ins(%s, %a : f32, tensor<4x8xf32>) outs(%a : "
                         "tensor<4x8xf32>) -> tensor<4x8xf32>",
                         "brivel.add");
  ASSERT_TRUE(add);
  // Both names hold the same value, %a, which is used once as an input and once as the init.
  Value input = add->getOperand(1), init = add->getOperand(2);
  Value found;
  // 99 is no valid dimension of a rank-2 operand, so a query that forgot to write the position
  // would be noticed.
  unsigned position = 99;
  // Loop 1 is looked up in operand order. The scalar has no dimension to offer, so the search
  // moves on to the 4x8 input and finds its dimension 1.
  ASSERT_TRUE(succeeded(add.mapIterationSpaceDimToOperandDim(1, found, position)));
  EXPECT_EQ(found, input);
  EXPECT_EQ(position, 1u);
  Value sentinel = add->getOperand(0);
  // The scalar paired with 42 cannot be a real answer, so finding it still in front shows that the
  // query appends to the list.
  SmallVector<std::pair<Value, unsigned>> pairs{{sentinel, 42}};
  add.mapIterationSpaceDimToAllOperandDims(1, pairs);
  // There is one entry per matching operand, not per distinct value: %a is listed twice, once for
  // the input and once for the init. The scalar adds nothing.
  EXPECT_EQ(pairs,
            (SmallVector<std::pair<Value, unsigned>>{{sentinel, 42}, {input, 1}, {init, 1}}));

  // Past the last loop nothing matches and nothing is touched.
  found = sentinel;
  position = 99;
  // The op has loops 0 and 1, so 2 is out of range. The query reports failure and leaves both
  // outputs at the values set just above.
  EXPECT_TRUE(failed(add.mapIterationSpaceDimToOperandDim(2, found, position)));
  EXPECT_EQ(found, sentinel);
  EXPECT_EQ(position, 99u);
  add.mapIterationSpaceDimToAllOperandDims(2, pairs);
  // Still the sentinel and the two pairs from loop 1.
  EXPECT_EQ(pairs.size(), 3u);

  EXPECT_TRUE(add.getShape(&add->getOpOperand(0)).empty());
  EXPECT_EQ(add.getShape(&add->getOpOperand(1)), (ArrayRef<int64_t>{4, 8}));
}

TEST_F(ElementwiseInterfaceTest, ARankZeroInitHasNoLoopToMap) {
  BrivelOp exp = parseOp("%z: tensor<f32>",
                         "%0 = brivel.exp ins(%z : tensor<f32>) outs(%z : tensor<f32>) -> "
                         "tensor<f32>",
                         "brivel.exp");
  ASSERT_TRUE(exp);
  Value found;
  unsigned position = 0;
  // A rank-0 init means zero loops, so even dimension 0 is out of range.
  EXPECT_TRUE(failed(exp.mapIterationSpaceDimToOperandDim(0, found, position)));
  SmallVector<std::pair<Value, unsigned>> pairs;
  exp.mapIterationSpaceDimToAllOperandDims(0, pairs);
  EXPECT_TRUE(pairs.empty());
  // Dropping both operands is allowed because there is no loop whose extent would have to be
  // recovered from what is left.
  EXPECT_TRUE(exp.canOpOperandsBeDropped({&exp->getOpOperand(0), &exp->getOpOperand(1)}));
  EXPECT_TRUE(exp.getShape(&exp->getOpOperand(0)).empty());
}

TEST_F(ElementwiseInterfaceTest, VectorsAndDynamicExtentsInShapes) {
  BrivelOp exp = parseOp("%v: vector<4xf32>, %d: tensor<4x?xf32>",
                         "%0 = \"brivel.exp\"(%v, %d) <{operandSegmentSizes = array<i32: 1, 1>}> "
                         "({\n^bb0(%x: vector<4xf32>, %y: f32):\n  brivel.yield %y : f32\n"
                         "}) : (vector<4xf32>, tensor<4x?xf32>) -> tensor<4x?xf32>",
                         "brivel.exp", /*verify=*/false);
  ASSERT_TRUE(exp);
  // A vector operand is treated as one scalar element, so its extent of 4 is not part of the
  // shape.
  EXPECT_TRUE(exp.getShape(&exp->getOpOperand(0)).empty());
  // An unknown extent keeps its place in the shape as kDynamic, so the length still equals the
  // rank.
  EXPECT_EQ(exp.getShape(&exp->getOpOperand(1)), (ArrayRef<int64_t>{4, ShapedType::kDynamic}));
  Value found;
  unsigned position = 0;
  ASSERT_TRUE(succeeded(exp.mapIterationSpaceDimToOperandDim(0, found, position)));
  // Loop 0 skips the vector, although it is the first operand and has an extent of its own, and
  // lands on the init.
  EXPECT_EQ(found, exp->getOperand(1));
}

struct DropCase {
  const char* name;
  const char *args, *body, *op;
  // Operand numbers, with inputs counted before inits: in a two-input add, 2 is the init.
  std::vector<unsigned> dropped;
  bool droppable;
};

class ElementwiseDropTest : public ElementwiseInterfaceTest,
                            public ::testing::WithParamInterface<DropCase> {};

// Asks only whether the remaining operands would still determine the loops; the op itself keeps
// its operands.
TEST_P(ElementwiseDropTest, NeedsAnIdentityMapLeft) {
  const DropCase& c = GetParam();
  BrivelOp op = parseOp(c.args, c.body, c.op);
  ASSERT_TRUE(op);
  SmallVector<OpOperand*> dropped;
  for (unsigned i : c.dropped)
    dropped.push_back(&op->getOpOperand(i));
  EXPECT_EQ(op.canOpOperandsBeDropped(dropped), c.droppable);
}

// Dropping exp's init leaves the input, whose map still covers the loop. In the add on two scalars
// only the init's map mentions the loop, so dropping it loses the extent, while dropping nothing
// keeps the op well defined.
INSTANTIATE_TEST_SUITE_P(
    Elementwise, ElementwiseDropTest,
    ::testing::Values(
        DropCase{"ExpInit",
                 "%a: tensor<4xf32>",
                 "%0 = brivel.exp ins(%a : tensor<4xf32>) outs(%a : tensor<4xf32>) -> "
                 "tensor<4xf32>",
                 "brivel.exp",
                 {1},
                 true},
        DropCase{"AddInitBesideScalars",
                 "%s: f32, %a: tensor<4xf32>",
                 "%0 = brivel.add ins(%s, %s : f32, f32) outs(%a : tensor<4xf32>) -> "
                 "tensor<4xf32>",
                 "brivel.add",
                 {2},
                 false},
        DropCase{"Nothing",
                 "%s: f32, %a: tensor<4xf32>",
                 "%0 = brivel.add ins(%s, %s : f32, f32) outs(%a : tensor<4xf32>) -> "
                 "tensor<4xf32>",
                 "brivel.add",
                 {},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

//===----------------------------------------------------------------------===//
// Region builder, library call, recognizers
//===----------------------------------------------------------------------===//

TEST_F(ElementwiseInterfaceTest, TheRegionBuilderRebuildsThePayload) {
  BrivelOp abs = parseOp("%a: tensor<4xf32>",
                         "%0 = brivel.abs ins(%a : tensor<4xf32>) outs(%a : tensor<4xf32>) -> "
                         "tensor<4xf32>",
                         "brivel.abs");
  ASSERT_TRUE(abs);
  // The op hands out a function that can fill a block without an op around it, which is what the
  // detached region below relies on.
  PayloadRegionBuilderFn fn = abs.getRegionBuilder();
  ASSERT_TRUE(fn);
  Region region;
  Block& fresh = region.emplaceBlock();
  Type f32 = Float32Type::get(ctx());
  // The block needs its arguments before the builder runs: one for the input and one for the init,
  // both of the element type and not of the tensor type.
  fresh.addArgument(f32, UnknownLoc::get(ctx()));
  fresh.addArgument(f32, UnknownLoc::get(ctx()));
  // No insertion point is set on this builder, yet the new ops are expected in the fresh block.
  ImplicitLocOpBuilder b(UnknownLoc::get(ctx()), ctx());
  fn(b, fresh, {}, nullptr);
  std::vector<std::string> built, parsed;
  for (Operation& op : fresh)
    built.push_back(op.getName().getStringRef().str());
  for (Operation& op : *abs.getBlock())
    parsed.push_back(op.getName().getStringRef().str());
  // Op names are compared in order, so the built payload has to match the parsed one including its
  // terminator, which the builder function adds itself.
  EXPECT_EQ(built, parsed);
  EXPECT_EQ(built, (std::vector<std::string>{"math.absf", "brivel.yield"}));
}

TEST_F(ElementwiseInterfaceTest, LibraryCallsNameBuffersOnly) {
  BrivelOp add = parseOp("%m: stova<4x?xf32>",
                         "brivel.add ins(%m, %m : stova<4x?xf32>, stova<4x?xf32>) outs(%m : "
                         "stova<4x?xf32>)",
                         "brivel.add");
  ASSERT_TRUE(add);
  // The name is the op name with its dot turned into an underscore, followed by one part per
  // operand. A stova<4x?xf32> gives view4xsxf32, with s for the unknown extent, and it appears
  // three times for two inputs and one init.
  EXPECT_EQ(add.getLibraryCallName(), "brivel_add_view4xsxf32_view4xsxf32_view4xsxf32");
  BrivelOp onTensors = parseOp("%a: tensor<4xf32>",
                               "%0 = brivel.add ins(%a, %a : tensor<4xf32>, tensor<4xf32>) "
                               "outs(%a : tensor<4xf32>) -> tensor<4xf32>",
                               "brivel.add");
  ASSERT_TRUE(onTensors);
  EXPECT_EQ(onTensors.getLibraryCallName(), "");
}

struct RecognizerCase {
  const char* name;
  const char *args, *body, *op;
  // Expected answers of the unary and binary recognizers, first as called by default and then with
  // the extra flag set to true.
  bool unary, binary, unaryRelaxed, binaryRelaxed;
};

class ElementwiseRecognizerTest : public ElementwiseInterfaceTest,
                                  public ::testing::WithParamInterface<RecognizerCase> {};

// Both recognizers run on each case, so a case also shows that an op of one arity is not taken for
// the other.
TEST_P(ElementwiseRecognizerTest, SeesOneScalarOp) {
  const RecognizerCase& c = GetParam();
  BrivelOp op = parseOp(c.args, c.body, c.op);
  ASSERT_TRUE(op);
  EXPECT_EQ(isaElemwiseSingleUnaryOpInterface(op), c.unary);
  EXPECT_EQ(isaElemwiseSingleBinaryOpInterface(op), c.binary);
  EXPECT_EQ(isaElemwiseSingleUnaryOpInterface(op, true), c.unaryRelaxed);
  EXPECT_EQ(isaElemwiseSingleBinaryOpInterface(op, true), c.binaryRelaxed);
}

// Exp and Add give the same answers in both modes. Select has three inputs, so it fits neither
// recognizer and relaxing does not help.
INSTANTIATE_TEST_SUITE_P(
    Elementwise, ElementwiseRecognizerTest,
    ::testing::Values(
        RecognizerCase{"Exp", "%a: tensor<4xf32>",
                       "%0 = brivel.exp ins(%a : tensor<4xf32>) outs(%a : tensor<4xf32>) -> "
                       "tensor<4xf32>",
                       "brivel.exp", true, false, true, false},
        RecognizerCase{"Add", "%a: tensor<4xf32>",
                       "%0 = brivel.add ins(%a, %a : tensor<4xf32>, tensor<4xf32>) outs(%a : "
                       "tensor<4xf32>) -> tensor<4xf32>",
                       "brivel.add", false, true, false, true},
        // The scalar's map has no results: elementwise only when relaxed.
        RecognizerCase{"AddOfAScalar", "%s: f32, %a: tensor<4xf32>",
                       "%0 = brivel.add ins(%s, %a : f32, tensor<4xf32>) outs(%a : "
                       "tensor<4xf32>) -> tensor<4xf32>",
                       "brivel.add", false, false, false, true},
        RecognizerCase{"Select", "%c: tensor<4xi1>, %a: tensor<4xf32>",
                       "%0 = brivel.select ins(%c, %a, %a : tensor<4xi1>, tensor<4xf32>, "
                       "tensor<4xf32>) outs(%a : tensor<4xf32>) -> tensor<4xf32>",
                       "brivel.select", false, false, false, false},
        // No loops: never elementwise.
        RecognizerCase{"RankZero", "%z: tensor<f32>",
                       "%0 = brivel.exp ins(%z : tensor<f32>) outs(%z : tensor<f32>) -> "
                       "tensor<f32>",
                       "brivel.exp", false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

//===----------------------------------------------------------------------===//
// Effects and speculation
//===----------------------------------------------------------------------===//

struct EffectsCase {
  const char* name;
  const char *args, *body, *op;
  // One letter per effect in order: r read, w write; with the operand.
  std::vector<std::pair<char, unsigned>> effects;
  // True stands for exactly RecursivelySpeculatable; any other answer counts as false.
  bool speculatable;
};

class ElementwiseEffectsTest : public ElementwiseInterfaceTest,
                               public ::testing::WithParamInterface<EffectsCase> {};

// Turns the reported effects into letter and operand pairs and compares the whole list, so order,
// count and target all matter.
TEST_P(ElementwiseEffectsTest, ReportBufferOperandsOnly) {
  const EffectsCase& c = GetParam();
  BrivelOp op = parseOp(c.args, c.body, c.op, /*verify=*/false);
  ASSERT_TRUE(op);
  SmallVector<MemoryEffects::EffectInstance> effects;
  cast<MemoryEffectOpInterface>(op.getOperation()).getEffects(effects);
  std::vector<std::pair<char, unsigned>> seen;
  for (const auto& effect : effects) {
    // An effect of another kind becomes '?', which no case lists, so it fails the comparison and
    // is not silently dropped.
    char kind = isa<MemoryEffects::Read>(effect.getEffect())    ? 'r'
                : isa<MemoryEffects::Write>(effect.getEffect()) ? 'w'
                                                                : '?';
    // 99 stays in place if the effect's value is none of the operands, and the comparison then
    // fails.
    unsigned operand = 99;
    // The first operand holding the value wins. Cases that expect effects therefore pass a
    // different value for each operand: with one buffer used throughout, each effect would map to
    // operand 0.
    for (OpOperand& o : op->getOpOperands())
      if (effect.getValue() == o.get() && operand == 99)
        operand = o.getOperandNumber();
    seen.push_back({kind, operand});
  }
  EXPECT_EQ(seen, c.effects);
  // Having no effects is not enough to be speculatable: the scalar and vector case reports none
  // and still expects false. Of these cases, only the one purely on tensors expects true.
  EXPECT_EQ(cast<ConditionallySpeculatable>(op.getOperation()).getSpeculatability() ==
                Speculation::RecursivelySpeculatable,
            c.speculatable);
}

// In the mixed case the tensor input adds no read, so the write to operand 1 is the only effect.
// Reads of inputs come before the write of the init.
INSTANTIATE_TEST_SUITE_P(
    Elementwise, ElementwiseEffectsTest,
    ::testing::Values(
        EffectsCase{"Tensors",
                    "%a: tensor<4xf32>",
                    "%0 = brivel.add ins(%a, %a : tensor<4xf32>, tensor<4xf32>) outs(%a : "
                    "tensor<4xf32>) -> tensor<4xf32>",
                    "brivel.add",
                    {},
                    true},
        EffectsCase{"Buffers",
                    "%a: stova<4xf32>, %b: stova<4xf32>, %c: stova<4xf32>",
                    "brivel.add ins(%a, %b : stova<4xf32>, stova<4xf32>) outs(%c : "
                    "stova<4xf32>)",
                    "brivel.add",
                    {{'r', 0}, {'r', 1}, {'w', 2}},
                    false},
        EffectsCase{"TensorInputBufferInit",
                    "%a: tensor<4xf32>, %m: stova<4xf32>",
                    "brivel.exp ins(%a : tensor<4xf32>) outs(%m : stova<4xf32>)",
                    "brivel.exp",
                    {{'w', 1}},
                    false},
        EffectsCase{"ScalarsAndVectorsOnly",
                    "%s: i1, %f: f32, %v: vector<4xf32>",
                    "brivel.select ins(%s, %f, %f : i1, f32, f32) outs(%v : vector<4xf32>)",
                    "brivel.select",
                    {},
                    false},
        // An unranked buffer is written like a ranked one, so that the op
        // never looks dead.
        EffectsCase{"UnrankedBufferInit",
                    "%a: stova<4xf32>, %u: stova<*xf32>",
                    "brivel.exp ins(%a : stova<4xf32>) outs(%u : stova<*xf32>)",
                    "brivel.exp",
                    {{'r', 0}, {'w', 1}},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

//===----------------------------------------------------------------------===//
// Round trips
//===----------------------------------------------------------------------===//

TEST_F(ElementwiseInterfaceTest, TextAndBytecodeRoundTrips) {
  // Covers exp, add and select on tensors and on buffers, with a scalar input and unknown extents.
  // The tensor ops feed one another, so value references have to survive the trips too.
  const char* text = R"(
func.func @f(%a: tensor<4x?xf32>, %c: tensor<4x?xi1>, %m: stova<4x8xf32>, %mc: stova<4x8xi1>, %s: f32) -> tensor<4x?xf32> {
  %0 = brivel.exp ins(%a : tensor<4x?xf32>) outs(%a : tensor<4x?xf32>) -> tensor<4x?xf32>
  %1 = brivel.add ins(%s, %0 : f32, tensor<4x?xf32>) outs(%a : tensor<4x?xf32>) -> tensor<4x?xf32>
  %2 = brivel.select ins(%c, %1, %a : tensor<4x?xi1>, tensor<4x?xf32>, tensor<4x?xf32>) outs(%a : tensor<4x?xf32>) -> tensor<4x?xf32>
  brivel.exp ins(%m : stova<4x8xf32>) outs(%m : stova<4x8xf32>)
  brivel.add ins(%m, %m : stova<4x8xf32>, stova<4x8xf32>) outs(%m : stova<4x8xf32>)
  brivel.select ins(%mc, %m, %m : stova<4x8xi1>, stova<4x8xf32>, stova<4x8xf32>) outs(%m : stova<4x8xf32>)
  func.return %2 : tensor<4x?xf32>
}
)";
  Operation* module = parse(text);
  ASSERT_TRUE(module) << testing::PrintToString(errors());
  // The first printing is the reference. The source text is not compared, since the printer may
  // lay it out or name values differently.
  std::string printed = print(module);
  ParserConfig config(ctx());
  // The second module has its own owner, so the first stays available for the bytecode loop below.
  OwningOpRef<Operation*> reparsed = parseSourceString(printed, config);
  ASSERT_TRUE(reparsed);
  EXPECT_EQ(print(reparsed.get()), printed);
  // Each version starts from the original module and must end in the same text, so a loss in one
  // format version cannot hide behind the other.
  for (int64_t version : {5, 6}) {
    SCOPED_TRACE("bytecode version " + std::to_string(version));
    OwningOpRef<Operation*> read = bytecode_test::throughBytecode(module, version, ctx());
    ASSERT_TRUE(read);
    // Checked apart from the text, because printing alone does not show that the module read back
    // is valid.
    EXPECT_TRUE(succeeded(verify(read.get())));
    EXPECT_EQ(print(read.get()), printed);
  }
}

} // namespace
