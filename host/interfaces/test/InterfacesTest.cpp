//===- InterfacesTest.cpp - The framework op and dialect interfaces -------===//

#include "InterfaceTestDialect.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/IRMapping.h"
#include "tavrel/ir/OwningOpRef.h"
#include "tavrel/ir/Verifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::iftest;

namespace {

// Drives a small test dialect, iftest, through the op and dialect interfaces and compares the
// answers with expected values. Each test gets a fresh fixture whose context has the dialect
// loaded, then obtains operations either by parsing text into an owned module or by building
// detached ops by hand. The op is cast to an interface and queried; the error tests also capture
// diagnostics and compare their exact text. Hand-built ops outlive the test body and are destroyed
// by the fixture, users before producers, while the context is still alive.
class InterfacesTest : public ::testing::Test {
protected:
  InterfacesTest() { context.getOrLoadDialect<IfTestDialect>(); }

  // A failed parse is recorded but does not stop the test, because a fatal gtest assertion cannot
  // be used in a function that returns a value. The null module is returned instead, so callers
  // assert on it before searching it. Pass false for verifyAfterParse when the text is meant to be
  // invalid and the caller wants to run the verifier itself.
  OwningOpRef<Operation*> parse(StringRef text, bool verifyAfterParse = true) {
    ParserConfig config(&context, verifyAfterParse);
    OwningOpRef<Operation*> module = parseSourceString(text, config);
    EXPECT_TRUE(module) << "could not parse:\n" << std::string(text);
    return module;
  }
  // Returns the nth op of that name, counted from zero in pre-order, which for sibling ops is the
  // order of the text. Gives null when there are fewer matches; the inlining test relies on that
  // to show that no second terminator exists.
  static Operation* find(Operation* root, StringRef name, unsigned nth = 0) {
    Operation* found = nullptr;
    root->walk<WalkOrder::PreOrder>([&](Operation* op) {
      // The order of the three conditions matters: nth is decremented only for an op whose name
      // matches, and not once something was found. With nth = 2, the matches see 2, 1 and 0, so
      // the third is taken. The later wrap-around of the unsigned counter is harmless because
      // found is then set.
      if (!found && op->getName().getStringRef() == name && nth-- == 0)
        found = op;
    });
    return found;
  }
  /// An iftest.plain producing one value of each type, and an op `name`
  /// over them with `numResults` results of `resultTypes`.
  Operation* makeOp(StringRef name, TypeRange operandTypes, TypeRange resultTypes = {}) {
    // The ops are created outside any block, so no module owns them and the fixture has to destroy
    // them. With an empty operandTypes the producer has no results and the op gets no operands.
    Builder b(&context);
    OperationState producerState(b.getUnknownLoc(), "iftest.plain");
    producerState.addTypes(operandTypes);
    Operation* producer = Operation::create(producerState);
    owned.push_back(producer);
    OperationState state(b.getUnknownLoc(), name);
    for (Value v : producer->getResults())
      state.addOperands(v);
    state.addTypes(resultTypes);
    Operation* op = Operation::create(state);
    // Inserting at the front, while producers go to the back, keeps every consumer ahead of every
    // producer. After two calls the list is op2, op1, producer1, producer2, so destroying from
    // front to back removes the uses of a value before the op that defines it.
    owned.insert(owned.begin(), op);
    return op;
  }
  // The destructor body runs before the members are destroyed, so the context still exists while
  // the ops are being taken down.
  ~InterfacesTest() override {
    for (Operation* op : owned)
      op->destroy();
  }

  TavrelContext context;
  // Ops to destroy at the end, users first. An op added by hand has to keep that order.
  std::vector<Operation*> owned;
};

//===----------------------------------------------------------------------===//
// Destination style
//===----------------------------------------------------------------------===//

TEST_F(InterfacesTest, DestinationStyleGroupsAndTies) {
  // With num_inits = 2 the last two of the three operands are inits: operand 1 is a stova, operand
  // 2 a tensor. Mixing the two kinds is what separates init numbering from result numbering in the
  // checks below.
  auto module = parse(R"(
    %in, %buf, %init = "iftest.plain"() : () -> (tensor<4xf32>, stova<4xf32>, tensor<4xf32>)
    %r = "iftest.dps"(%in, %buf, %init) {num_inits = 2} : (tensor<4xf32>, stova<4xf32>, tensor<4xf32>) -> tensor<4xf32>
  )");
  ASSERT_TRUE(module);
  Operation* op = find(module.get(), "iftest.dps");
  auto dps = cast<DestinationStyleOpInterface>(op);
  EXPECT_EQ(dps.getNumDpsInits(), 2);
  EXPECT_EQ(dps.getNumDpsInputs(), 1);
  // An op without its own position query gets it from the mutable range.
  EXPECT_EQ(dps.getDpsInitsPosition(), (std::pair<unsigned, unsigned>(1, 2)));
  ASSERT_EQ(dps.getDpsInits().size(), 2u);
  EXPECT_EQ(dps.getDpsInits()[0], op->getOperand(1));
  // The index counts inits, not operands: init 0 is operand 1 here. An index past the last init
  // gives null, as the next check with 2 shows.
  EXPECT_EQ(dps.getDpsInitOperand(0), &op->getOpOperand(1));
  EXPECT_EQ(dps.getDpsInitOperand(2), nullptr);
  EXPECT_TRUE(dps.isDpsInput(&op->getOpOperand(0)));
  EXPECT_FALSE(dps.isDpsInit(&op->getOpOperand(0)));
  EXPECT_TRUE(dps.isDpsInit(&op->getOpOperand(2)));
  ASSERT_EQ(dps.getDpsInputs().size(), 1u);
  EXPECT_EQ(dps.getDpsInputs()[0], op->getOperand(0));
  // Only the tensor init has a result; it is result 0.
  EXPECT_EQ(dps.getTiedOpResult(&op->getOpOperand(2)), op->getResult(0));
  // Null for two different reasons: operand 1 is an init, but a stova init produces no result, and
  // operand 0 is not an init at all.
  EXPECT_FALSE(dps.getTiedOpResult(&op->getOpOperand(1)));
  EXPECT_FALSE(dps.getTiedOpResult(&op->getOpOperand(0)));
  EXPECT_EQ(dps.getTiedOpOperand(op->getResult(0)), &op->getOpOperand(2));
  // The op class answers the same through the trait.
  auto typed = cast<DpsOp>(op);
  EXPECT_EQ(typed.getNumDpsInits(), 2);
  EXPECT_EQ(typed.getTiedOpResult(&op->getOpOperand(2)), op->getResult(0));
  // One tensor and one stova among the operands rule out both answers, so these two queries are
  // not opposites of each other.
  EXPECT_FALSE(typed.hasPureTensorSemantics());
  EXPECT_FALSE(typed.hasPureBufferSemantics());
}

TEST_F(InterfacesTest, PureTensorAndBufferSemantics) {
  Builder b(&context);
  Type f32 = b.getF32Type();
  Type tensor = RankedTensorType::get({4}, f32);
  Type unrankedTensor = UnrankedTensorType::get(f32);
  Type stova = StovaType::get({4}, f32);
  Type unrankedStova = UnrankedStovaType::get(f32);
  Type vector = VectorType::get({4}, f32);
  struct Case {
    std::vector<Type> operands;
    bool tensor, buffer;
  };
  // The rule the table spells out: at least one operand of the wanted kind, ranked or not, and
  // none of the other kind. Scalars neither help nor hurt, and a vector counts as neither kind, so
  // {f32, vector} and the empty list are false for both.
  const Case cases[] = {
      {{tensor, tensor}, true, false},     {{unrankedTensor}, true, false},
      {{tensor, f32}, true, false},        {{stova}, false, true},
      {{unrankedStova, f32}, false, true}, {{tensor, stova}, false, false},
      {{f32, vector}, false, false},       {{}, false, false},
  };
  for (const Case& c : cases) {
    // These ops carry no num_inits and are not verified; the queries under test are expected to go
    // by operand types alone.
    Operation* op = makeOp("iftest.dps", c.operands);
    EXPECT_EQ(detail::hasPureTensorSemantics(op), c.tensor);
    EXPECT_EQ(detail::hasPureBufferSemantics(op), c.buffer);
  }
}

TEST_F(InterfacesTest, DestinationStyleVerifierMessages) {
  struct Case {
    const char* ir;
    const char* error; // null: verifies
  };
  // The first case has one tensor init and no result. The second has a result, but its type is
  // tensor<4xf32> while the init is tensor<8xf32>; the message names operand #1 because one input
  // comes before the init. In the third the init is a stova, which needs no result, so zero
  // results verify.
  const Case cases[] = {
      {R"(%a = "iftest.plain"() : () -> tensor<4xf32>
          "iftest.dps"(%a, %a) {num_inits = 1} : (tensor<4xf32>, tensor<4xf32>) -> ())",
       "'iftest.dps' op expected the number of tensor results (0) to be equal to the "
       "number of output tensors (1)"},
      {R"(%a, %b = "iftest.plain"() : () -> (tensor<4xf32>, tensor<8xf32>)
          %r = "iftest.dps"(%a, %b) {num_inits = 1} : (tensor<4xf32>, tensor<8xf32>) -> tensor<4xf32>)",
       "'iftest.dps' op expected type of operand #1 (tensor<8xf32>) to match type of "
       "corresponding result (tensor<4xf32>)"},
      {R"(%a, %m = "iftest.plain"() : () -> (tensor<4xf32>, stova<4xf32>)
          "iftest.dps"(%a, %m) {num_inits = 1} : (tensor<4xf32>, stova<4xf32>) -> ())",
       nullptr},
  };
  for (const Case& c : cases) {
    // Verification is off while parsing so that the invalid cases still yield a module. The error
    // then comes from the explicit verify call, after the capturing handler is in place.
    auto module = parse(c.ir, /*verifyAfterParse=*/false);
    ASSERT_TRUE(module);
    CapturingDiagnosticHandler diagnostics(&context);
    LogicalResult result = verify(module.get());
    if (!c.error) {
      EXPECT_TRUE(succeeded(result)) << diagnostics.str();
      continue;
    }
    EXPECT_TRUE(failed(result));
    // Asserting the count first guards the indexing below and also shows that one mistake gives
    // one message, not a chain of them.
    ASSERT_EQ(diagnostics.getErrorMessages().size(), 1u) << diagnostics.str();
    EXPECT_EQ(diagnostics.getErrorMessages()[0], c.error);
    EXPECT_TRUE(diagnostics.getDiagnostics()[0].notes.empty());
  }
}

//===----------------------------------------------------------------------===//
// Indexing maps
//===----------------------------------------------------------------------===//

TEST_F(InterfacesTest, IndexingMapDerivedMaps) {
  // The maps have the shape of a matrix product: d0 and d1 index the result, and d2 is the
  // dimension shared by both inputs. The shared extent is dynamic on both sides.
  auto module = parse(R"(
    %a, %b, %c = "iftest.plain"() : () -> (tensor<4x?xf32>, tensor<?x8xf32>, tensor<4x8xf32>)
    %r = "iftest.dps"(%a, %b, %c) {num_inits = 1, maps = [
        affine_map<(d0, d1, d2) -> (d0, d2)>,
        affine_map<(d0, d1, d2) -> (d2, d1)>,
        affine_map<(d0, d1, d2) -> (d0, d1)>]}
      : (tensor<4x?xf32>, tensor<?x8xf32>, tensor<4x8xf32>) -> tensor<4x8xf32>
  )");
  ASSERT_TRUE(module);
  Operation* op = find(module.get(), "iftest.dps");
  auto iface = cast<IndexingMapOpInterface>(op);
  SmallVector<AffineMap> maps = iface.getIndexingMapsArray();
  ASSERT_EQ(maps.size(), 3u);
  // Maps are matched to operands by position, so operand 1 gets the second map.
  EXPECT_EQ(iface.getMatchingIndexingMap(&op->getOpOperand(1)), maps[1]);

  AffineMap loopsToShapes = iface.getLoopsToShapesMap();
  ASSERT_TRUE(loopsToShapes);
  EXPECT_EQ(loopsToShapes.getNumDims(), 3u);
  // Six results because three operands of rank 2 have their map results joined in operand order:
  // (d0, d2, d2, d1, d0, d1). The inverse map below reads positions in this list.
  EXPECT_EQ(loopsToShapes.getNumResults(), 6u);
  // Each loop comes from its first operand dimension: d0 <- 0, d1 <- 3, d2 <- 1.
  AffineMap shapesToLoops = iface.getShapesToLoopsMap();
  ASSERT_TRUE(shapesToLoops);
  EXPECT_EQ(shapesToLoops.getNumDims(), 6u);
  ASSERT_EQ(shapesToLoops.getNumResults(), 3u);
  EXPECT_EQ(shapesToLoops.getDimPosition(0), std::optional<unsigned>(0));
  EXPECT_EQ(shapesToLoops.getDimPosition(1), std::optional<unsigned>(3));
  EXPECT_EQ(shapesToLoops.getDimPosition(2), std::optional<unsigned>(1));
  // d2 is first read from a dynamic extent.
  EXPECT_EQ(iface.getStaticLoopRanges(), (SmallVector<int64_t>{4, 8, ShapedType::kDynamic}));
  EXPECT_EQ(iface.getStaticOperandShape(&op->getOpOperand(2)), (ArrayRef<int64_t>{4, 8}));
  EXPECT_TRUE(succeeded(iface.verifyImpl()));
}

TEST_F(InterfacesTest, IndexingMapsToleratesNonMapEntries) {
  auto module = parse(R"(
    %a, %b = "iftest.plain"() : () -> (tensor<4xf32>, tensor<4xf32>)
    %r = "iftest.dps"(%a, %b) {num_inits = 1, maps = [affine_map<(d0) -> (d0)>, "junk"]}
      : (tensor<4xf32>, tensor<4xf32>) -> tensor<4xf32>
  )");
  ASSERT_TRUE(module);
  Operation* op = find(module.get(), "iftest.dps");
  auto iface = cast<IndexingMapOpInterface>(op);
  SmallVector<AffineMap> maps = iface.getIndexingMapsArray();
  // An entry that is not a map leaves a null map in its place, so the later maps keep lining up
  // with their operands.
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_TRUE(maps[0]);
  EXPECT_FALSE(maps[1]);
  EXPECT_FALSE(iface.getMatchingIndexingMap(&op->getOpOperand(1)));
  // One null map makes the joined map null, and everything derived from it follows: no inverse map
  // and an empty list of loop ranges. Callers have to test for null before using either map.
  EXPECT_FALSE(iface.getLoopsToShapesMap());
  EXPECT_FALSE(iface.getShapesToLoopsMap());
  EXPECT_TRUE(iface.getStaticLoopRanges().empty());
}

TEST_F(InterfacesTest, IndexingMapVerifyImpl) {
  struct Case {
    const char* types; // operand types
    const char* maps;
    const char* error; // null: accepted
  };
  // In the third case the f32 has rank 0 and its map no results, so operand 0 passes and the
  // message points at map #1, where rank 1 meets two results. The two "junk" cases show that a bad
  // neighbour neither hides an error in a real map nor causes one.
  const Case cases[] = {
      {"tensor<4xf32>, tensor<4xf32>", "[affine_map<(d0) -> (d0)>]",
       "'iftest.dps' op expected the number of indexing_map (1) to be equal to the "
       "number of input/output operands (2)"},
      {"tensor<4xf32>", "[affine_map<(d0)[s0] -> (d0)>]",
       "'iftest.dps' op unexpected symbols in indexing_map #0"},
      {"f32, tensor<4xf32>", "[affine_map<(d0) -> ()>, affine_map<(d0) -> (d0, d0)>]",
       "'iftest.dps' op expected operand rank (1) to match the result rank of "
       "indexing_map #1 (2)"},
      // An element that is no map has nothing to check.
      {"tensor<4xf32>, tensor<4xf32>", "[affine_map<(d0) -> (d0, d0)>, \"junk\"]",
       "'iftest.dps' op expected operand rank (1) to match the result rank of "
       "indexing_map #0 (2)"},
      {"tensor<4xf32>, tensor<4xf32>", "[\"junk\", affine_map<(d0) -> (d0)>]", nullptr},
      // Extra dims and unread loops are fine; vectors count as scalars.
      {"tensor<4xf32>, vector<4xf32>",
       "[affine_map<(d0, d1, d2) -> (d0)>, affine_map<(d0, d1, d2) -> ()>]", nullptr},
  };
  for (const Case& c : cases) {
    // One producer result per operand type.
    std::string types = c.types;
    // Counting commas works only while no operand type in the table contains a comma itself. "f32,
    // tensor<4xf32>" has one comma and so gives 2.
    size_t numTypes = 1 + std::count(types.begin(), types.end(), ',');
    std::string names;
    for (size_t i = 0; i < numTypes; ++i)
      names += (i ? ", %v" : "%v") + std::to_string(i);
    // For two types the text becomes a producer line starting with %v0, %v1 and an iftest.dps line
    // that takes the same names as operands and repeats the type list. There is no num_inits,
    // since only the maps matter here.
    std::string ir = names + " = \"iftest.plain\"() : () -> (" + types + ")\n\"iftest.dps\"(" +
                     names + ") {maps = " + c.maps + "} : (" + types + ") -> ()";
    auto module = parse(ir);
    ASSERT_TRUE(module);
    // The driver's verifier does not run the check on its own.
    EXPECT_TRUE(succeeded(verify(module.get())));
    // Installed after the parse and the general verify, so that only messages from verifyImpl are
    // counted.
    CapturingDiagnosticHandler diagnostics(&context);
    auto iface = cast<IndexingMapOpInterface>(find(module.get(), "iftest.dps"));
    LogicalResult result = iface.verifyImpl();
    if (!c.error) {
      EXPECT_TRUE(succeeded(result)) << diagnostics.str();
      continue;
    }
    EXPECT_TRUE(failed(result));
    ASSERT_EQ(diagnostics.getErrorMessages().size(), 1u);
    EXPECT_EQ(diagnostics.getErrorMessages()[0], c.error);
  }
}

//===----------------------------------------------------------------------===//
// Effects and speculation
//===----------------------------------------------------------------------===//

TEST_F(InterfacesTest, EffectInstancesAndQueries) {
  Builder b(&context);
  Type f32 = b.getF32Type();
  Operation* read = makeOp("iftest.read", {f32}, {f32});
  auto iface = cast<MemoryEffectOpInterface>(read);
  SmallVector<MemoryEffects::EffectInstance> effects;
  iface.getEffects(effects);
  ASSERT_EQ(effects.size(), 1u);
  const MemoryEffects::EffectInstance& effect = effects[0];
  // Effects and resources are compared by address: get() hands out one shared object per kind.
  EXPECT_EQ(effect.getEffect(), MemoryEffects::Read::get());
  // The effect is tied to the operand slot and not just to the value, so both the OpOperand and
  // the value it holds can be asked for.
  EXPECT_EQ(effect.getOpOperand(), &read->getOpOperand(0));
  EXPECT_EQ(effect.getValue(), read->getOperand(0));
  EXPECT_EQ(effect.getStage(), 0);
  EXPECT_TRUE(effect.getEffectOnFullRegion());
  EXPECT_EQ(effect.getResource(), SideEffects::DefaultResource::get());
  EXPECT_EQ(effect.getResource()->getName(), "<Default>");
  EXPECT_TRUE(iface.hasEffect<MemoryEffects::Read>());
  EXPECT_FALSE(iface.hasEffect<MemoryEffects::Write>());
  EXPECT_TRUE(iface.onlyHasEffect<MemoryEffects::Read>());
  // The cast to the base class comes first so that the static type does not already answer the
  // question; isa has to recognise a memory effect from a plain side effect pointer.
  EXPECT_TRUE(isa<MemoryEffects::Effect>(
      static_cast<const SideEffects::Effect*>(MemoryEffects::Free::get())));
  EXPECT_FALSE(isMemoryEffectFree(read));
  // A read alone is enough to keep this op from counting as trivially dead, although nothing uses
  // its result.
  EXPECT_FALSE(wouldOpBeTriviallyDead(read));
  EXPECT_FALSE(hasEffect<MemoryEffects::Write>(read));

  Operation* pure = makeOp("iftest.pure", {f32}, {f32});
  EXPECT_TRUE(isMemoryEffectFree(pure));
  EXPECT_TRUE(wouldOpBeTriviallyDead(pure));
  // Nothing uses this op's result, so it is dead now and not merely removable once its users are
  // gone.
  EXPECT_TRUE(isOpTriviallyDead(pure));
  EXPECT_TRUE(isSpeculatable(pure));
  // The same property is reachable through several names: the trait in both namespaces, the
  // combined Pure trait, and the two interfaces. Code that asks through any of them has to get the
  // same answer.
  EXPECT_TRUE(pure->hasTrait<AlwaysSpeculatableImplTrait>());
  EXPECT_TRUE(pure->hasTrait<OpTrait::Pure>());
  EXPECT_TRUE(pure->hasTrait<OpTrait::AlwaysSpeculatableImplTrait>());
  EXPECT_TRUE(pure->hasTrait<NoMemoryEffect>());
  EXPECT_TRUE(isa<MemoryEffectOpInterface>(pure));
  EXPECT_TRUE(isa<ConditionallySpeculatable>(pure));

  // No interface: anything may happen.
  Operation* plain = makeOp("iftest.plain", {f32}, {f32});
  EXPECT_FALSE(isMemoryEffectFree(plain));
  // An op that says nothing about its effects is taken to have them, so this is true here but
  // false for iftest.read, which lists only a read.
  EXPECT_TRUE(hasEffect<MemoryEffects::Write>(plain));
  EXPECT_FALSE(isSpeculatable(plain));
}

TEST_F(InterfacesTest, RecursiveEffectsAndSpeculation) {
  // The region ops differ only in what they contain and in whether they have a result, so
  // differing answers must come from the nested ops. The second and third regions both hold a
  // read; only the speculatable attribute on the inner op sets them apart.
  auto module = parse(R"(
    %x = "iftest.plain"() : () -> f32
    %p = "iftest.region"() ({
      %a = "iftest.pure"(%x) : (f32) -> f32
    }) : () -> f32
    %r = "iftest.region"() ({
      %b = "iftest.read"(%x) {speculatable} : (f32) -> f32
    }) : () -> f32
    %s = "iftest.region"() ({
      %c = "iftest.read"(%x) : (f32) -> f32
    }) : () -> f32
    "iftest.region"() ({
      %d = "iftest.pure"(%x) : (f32) -> f32
    }) : () -> ()
  )");
  ASSERT_TRUE(module);
  Operation* pureRegion = find(module.get(), "iftest.region", 0);
  Operation* readRegion = find(module.get(), "iftest.region", 1);
  Operation* unspeculatable = find(module.get(), "iftest.region", 2);
  Operation* noResults = find(module.get(), "iftest.region", 3);
  EXPECT_TRUE(isMemoryEffectFree(pureRegion));
  EXPECT_TRUE(wouldOpBeTriviallyDead(pureRegion));
  EXPECT_FALSE(isMemoryEffectFree(readRegion));
  // Reading and being speculatable are separate questions: this region has a read effect and can
  // still be speculated, because its inner op allows it.
  EXPECT_TRUE(hasEffect<MemoryEffects::Read>(readRegion));
  EXPECT_TRUE(isSpeculatable(readRegion));
  EXPECT_FALSE(isSpeculatable(unspeculatable));
  // Effect free, but without results it is never trivially dead.
  EXPECT_TRUE(isMemoryEffectFree(noResults));
  EXPECT_FALSE(wouldOpBeTriviallyDead(noResults));
}

//===----------------------------------------------------------------------===//
// Types, shapes, terminators, tiling, bytecode
//===----------------------------------------------------------------------===//

TEST_F(InterfacesTest, InferAndReify) {
  Builder b(&context);
  OperationState state(b.getUnknownLoc(), "iftest.index");
  // Inference fills in the types of the state itself; no operation has to be created first.
  ASSERT_TRUE(succeeded(inferReturnTypes(state)));
  ASSERT_EQ(state.types.size(), 1u);
  EXPECT_TRUE(state.types[0].isIndex());
  OperationState plainState(b.getUnknownLoc(), "iftest.plain");
  EXPECT_TRUE(failed(inferReturnTypes(plainState)));

  Operation* good = makeOp("iftest.index", {}, {b.getIndexType()});
  Operation* bad = makeOp("iftest.index", {}, {b.getIndexType()});
  // This attribute is the only difference from the good op, and it is what makes the shape query
  // fail below.
  bad->setDiscardableAttr("bad", b.getUnitAttr());
  Operation* none = makeOp("iftest.plain", {}, {b.getIndexType()});
  OpBuilder builder(&context);
  ReifiedRankedShapedTypeDims shapes;
  EXPECT_TRUE(succeeded(reifyResultShapes(builder, good, shapes)));
  ASSERT_EQ(shapes.size(), 1u);
  // There is one entry per result, and it is empty because an index has no dimensions. An empty
  // entry with success is therefore different from a failure.
  EXPECT_TRUE(shapes[0].empty());
  // The list is reused, so it is cleared between calls to keep the entries of one query out of the
  // next.
  shapes.clear();
  EXPECT_TRUE(failed(reifyResultShapes(builder, bad, shapes)));
  shapes.clear();
  EXPECT_TRUE(failed(reifyResultShapes(builder, none, shapes)));
}

TEST_F(InterfacesTest, ReturnLikeTerminatorPassesAllOperands) {
  Builder b(&context);
  Operation* yield = makeOp("iftest.yield", {b.getF32Type(), b.getI32Type()});
  auto term = cast<RegionBranchTerminatorOpInterface>(yield);
  // Seen from the terminator, the parent op is the successor, and both operands are forwarded to
  // it in order.
  OperandRange passed = term.getSuccessorOperands(RegionSuccessor::parent());
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[1], yield->getOperand(1));
  EXPECT_TRUE(RegionSuccessor::parent().isParent());
}

TEST_F(InterfacesTest, TilingDefaultsAndOverrides) {
  Builder b(&context);
  Operation* op = makeOp("iftest.index", {}, {b.getIndexType()});
  auto tiling = cast<TilingInterface>(op);
  OpBuilder builder(&context);
  // The iterator types are the one query here that returns something. The others must report an
  // empty domain, a failure or false, and must do so even with empty offsets, sizes and operand
  // lists.
  EXPECT_EQ(tiling.getLoopIteratorTypes().size(), 2u);
  EXPECT_TRUE(tiling.getIterationDomain(builder).empty());
  EXPECT_TRUE(failed(tiling.getTiledImplementation(builder, {}, {})));
  SmallVector<OpFoldResult> offsets, sizes;
  EXPECT_TRUE(failed(tiling.getResultTilePosition(builder, 0, {}, {}, offsets, sizes)));
  EXPECT_TRUE(failed(tiling.generateResultTileValue(builder, 0, {}, {})));
  EXPECT_TRUE(failed(tiling.getTiledImplementationFromOperandTiles(builder, {}, {}, {})));
  SmallVector<OpFoldResult> domainOffsets, domainSizes;
  EXPECT_TRUE(failed(tiling.getIterationDomainTileFromOperandTiles(builder, {}, {}, {},
                                                                   domainOffsets, domainSizes)));
  EXPECT_TRUE(failed(
      tiling.getIterationDomainTileFromResultTile(builder, 0, {}, {}, domainOffsets, domainSizes)));
  EXPECT_TRUE(failed(tiling.generateScalarImplementation(builder, b.getUnknownLoc(), {})));
  EXPECT_FALSE(tiling.isOpFusableWithConsumerSlice(0, {}, {}));
  EXPECT_FALSE(tiling.isOpFusableWithProducerSlices({}, {}, {}));

  // The bytecode interface is found by op name, before any op exists.
  auto indexInfo = RegisteredOperationName::lookup("iftest.index", &context);
  auto plainInfo = RegisteredOperationName::lookup("iftest.plain", &context);
  // Both lookups are checked before they are dereferenced below.
  ASSERT_TRUE(indexInfo && plainInfo);
  EXPECT_TRUE(BytecodeOpInterface::getInterfaceForName(*indexInfo));
  EXPECT_FALSE(BytecodeOpInterface::getInterfaceForName(*plainInfo));
}

TEST_F(InterfacesTest, AsmNameHintsReachThePrinter) {
  // Two identical ops, so that the same result hint and the same block argument hint each come up
  // twice.
  auto module = parse(R"(
    %a = "iftest.named"() ({
    ^bb0(%x: f32):
    }) : () -> f32
    %b = "iftest.named"() ({
    ^bb0(%y: f32):
    }) : () -> f32
  )");
  ASSERT_TRUE(module);
  auto iface = dyn_cast<OpAsmOpInterface>(find(module.get(), "iftest.named"));
  ASSERT_TRUE(iface);
  EXPECT_TRUE(iface.getDefaultDialect().empty());
  std::string text;
  quarn::raw_string_ostream os(text);
  module->print(os);
  // The stream may still hold text in its buffer; without the flush the searches below could look
  // at an incomplete string.
  os.flush();
  // Repeated hints are made unique in order of appearance.
  EXPECT_NE(text.find("%sum = "), std::string::npos) << text;
  EXPECT_NE(text.find("%sum_0 = "), std::string::npos) << text;
  EXPECT_NE(text.find("^bb0(%lane: f32)"), std::string::npos) << text;
  EXPECT_NE(text.find("^bb0(%lane_0: f32)"), std::string::npos) << text;
}

//===----------------------------------------------------------------------===//
// Promises, external models, value bounds
//===----------------------------------------------------------------------===//

TEST_F(InterfacesTest, PromisedInterfacesAnswerNullUntilAttached) {
  Builder b(&context);
  auto* dialect = context.getLoadedDialect<IfTestDialect>();
  Operation* plain = makeOp("iftest.plain", {}, {b.getIndexType()});
  // The extra parentheses keep the comma between the template arguments from being read by the
  // macro as a separator between its own arguments.
  EXPECT_TRUE((dialect->hasPromisedInterface<PlainOp, ValueBoundsOpInterface>()));
  EXPECT_TRUE((dialect->hasPromisedInterface<PlainOp, shard::ShardingInterface>()));
  // A promise without an implementation behaves like a missing interface: the cast gives null and
  // does not abort.
  EXPECT_FALSE(dyn_cast<ValueBoundsOpInterface>(plain));
  EXPECT_FALSE(dyn_cast<shard::ShardingInterface>(plain));

  struct ShardingModel : public shard::ShardingInterface::ExternalModel<ShardingModel, PlainOp> {};
  // Attaching is per op class, not per operation, so the op built earlier gains the interface too.
  // It also settles the promise, which is why hasPromisedInterface turns false.
  PlainOp::attachInterface<ShardingModel>(context);
  EXPECT_FALSE((dialect->hasPromisedInterface<PlainOp, shard::ShardingInterface>()));
  EXPECT_TRUE(isa<shard::ShardingInterface>(plain));
  // The others stay promised and absent.
  EXPECT_TRUE((dialect->hasPromisedInterface<PlainOp, TilingInterface>()));
  EXPECT_FALSE(isa<TilingInterface>(plain));
  EXPECT_FALSE(isa<bufferization::BufferizableOpInterface>(plain));
}

TEST_F(InterfacesTest, ValueBoundsModelThroughARegistryExtension) {
  DialectRegistry registry;
  registry.insert<IfTestDialect>();
  registerPlainValueBoundsModel(registry);
  // The second registration is deliberate: the registry must keep one extension, not two.
  registerPlainValueBoundsModel(registry);
  EXPECT_EQ(registry.getExtensions().size(), 1u);

  // A second context is needed because the fixture's context loaded the dialect without this
  // extension. Here the model is attached by the time the dialect has been loaded, so the promise
  // is already settled.
  TavrelContext extended(registry);
  auto* dialect = extended.getOrLoadDialect<IfTestDialect>();
  EXPECT_FALSE((dialect->hasPromisedInterface<PlainOp, ValueBoundsOpInterface>()));

  Builder b(&extended);
  Type tensor = RankedTensorType::get({ShapedType::kDynamic}, b.getF32Type());
  OperationState producerState(b.getUnknownLoc(), OperationName("iftest.plain", &extended));
  producerState.addTypes(tensor);
  // These ops stay out of the owned list: they belong to the local context, which is gone before
  // the fixture's destructor runs.
  Operation* producer = Operation::create(producerState);
  OperationState state(b.getUnknownLoc(), OperationName("iftest.plain", &extended));
  state.addOperands(Value(producer->getResult(0)));
  state.addTypes(b.getIndexType());
  Operation* plain = Operation::create(state);
  ASSERT_TRUE(isa<ValueBoundsOpInterface>(plain));

  ValueBoundsConstraintSet cstr(&extended);
  Value iv = plain->getResult(0);
  // Two columns result: column 0 is the index value itself, without a dimension, and column 1 is
  // dimension 0 of the producer's tensor. The bounds say 0 <= column 0 < column 1.
  cstr.populateFromDefiningOp(iv);
  ASSERT_EQ(cstr.getColumns().size(), 2u);
  EXPECT_EQ(cstr.getColumns()[0].value, iv);
  EXPECT_FALSE(cstr.getColumns()[0].dim.has_value());
  EXPECT_EQ(cstr.getColumns()[1].value, producer->getResult(0));
  EXPECT_EQ(cstr.getColumns()[1].dim, std::optional<int64_t>(0));
  ArrayRef<ValueBoundsConstraintSet::Bound> bounds = cstr.getBounds();
  ASSERT_EQ(bounds.size(), 2u);
  EXPECT_EQ(bounds[0].column, 0u);
  EXPECT_EQ(bounds[0].relation, ValueBoundsConstraintSet::Relation::GE);
  EXPECT_EQ(bounds[0].expr, getAffineConstantExpr(0, &extended));
  EXPECT_EQ(bounds[1].relation, ValueBoundsConstraintSet::Relation::LT);
  // In bound expressions dN stands for column N, so d1 is the extent of the tensor operand.
  EXPECT_EQ(bounds[1].expr, getAffineDimExpr(1, &extended));
  // Columns are made once; asking again gives the same expression.
  EXPECT_EQ(cstr.getExpr(producer->getResult(0), 0), getAffineDimExpr(1, &extended));
  EXPECT_EQ(cstr.getColumns().size(), 2u);
  // This == is not a comparison: it records the constraint that dimension 0 equals 16. Column 1
  // then has exactly one bound, since the two earlier ones do not belong to it.
  cstr.bound(producer->getResult(0))[0] == 16;
  EXPECT_EQ(cstr.getBoundsOf(1).size(), 1u);

  // The user goes first, so the producer has no remaining uses when it is destroyed.
  plain->destroy();
  producer->destroy();
}

//===----------------------------------------------------------------------===//
// Inlining
//===----------------------------------------------------------------------===//

TEST_F(InterfacesTest, InlineSingleBlockRegion) {
  auto module = parse(R"(
    %x = "iftest.plain"() : () -> f32
    %r = "iftest.exec"(%x) ({
    ^bb0(%arg: f32):
      %p = "iftest.pure"(%arg) : (f32) -> f32
      "iftest.yield"(%p) : (f32) -> ()
    }) : (f32) -> f32
    %use = "iftest.read"(%r) : (f32) -> f32
  )");
  ASSERT_TRUE(module);
  Operation* exec = find(module.get(), "iftest.exec");
  Operation* read = find(module.get(), "iftest.read");
  Region& body = exec->getRegion(0);

  InlinerInterface interface(&context);
  IRMapping unmapped;
  // The block argument %arg has no entry in the mapping, so inlining is refused. The check after
  // it shows that the use of the exec result was left alone.
  EXPECT_TRUE(failed(inlineRegion(interface, &body, exec, unmapped, exec->getResults())));
  EXPECT_EQ(read->getOperand(0), exec->getResult(0));

  IRMapping mapper;
  // The caller has to supply the values for the region's arguments: here %arg stands for %x, the
  // operand of the exec op.
  mapper.map(Value(body.getArgument(0)), exec->getOperand(0));
  ASSERT_TRUE(succeeded(inlineRegion(interface, &body, exec, mapper, exec->getResults())));
  // The yielded value took the place of the exec result, so the read now leads to the clone of
  // iftest.pure, whose operand was remapped from %arg to %x.
  Operation* inlined = read->getOperand(0).getDefiningOp();
  ASSERT_TRUE(inlined);
  EXPECT_EQ(inlined->getName().getStringRef(), "iftest.pure");
  EXPECT_EQ(inlined->getOperand(0), exec->getOperand(0));
  EXPECT_EQ(inlined->getBlock(), exec->getBlock());
  // The exec op itself stays in the block with its region; it has merely lost its uses, and
  // removing it is left to the caller.
  EXPECT_TRUE(exec->use_empty());
  // The cloned terminator is gone; the source region is untouched.
  EXPECT_EQ(find(module.get(), "iftest.yield", 1), nullptr);
  EXPECT_EQ(body.front().size(), 2u);
}

TEST_F(InterfacesTest, InliningNeedsEveryDialectToAgree) {
  // Has to come before the parse, or other.op would be rejected there and the inliner would not be
  // reached.
  context.allowUnregisteredDialects();
  auto module = parse(R"(
    %x = "iftest.plain"() : () -> f32
    %r = "iftest.exec"(%x) ({
      %p = "other.op"(%x) : (f32) -> f32
      "iftest.yield"(%p) : (f32) -> ()
    }) : (f32) -> f32
  )");
  ASSERT_TRUE(module);
  Operation* exec = find(module.get(), "iftest.exec");
  InlinerInterface interface(&context);
  // An empty mapping is enough this time: the region has no arguments and uses %x directly from
  // outside. The refusal therefore comes from other.op, whose dialect gives no consent.
  IRMapping mapper;
  size_t before = exec->getBlock()->size();
  EXPECT_TRUE(
      failed(inlineRegion(interface, &exec->getRegion(0), exec, mapper, exec->getResults())));
  // An unchanged block size shows that no clones were left behind by the refused attempt.
  EXPECT_EQ(exec->getBlock()->size(), before);
}

TEST_F(InterfacesTest, DialectInlinerDefaults) {
  // The base class is used directly, without the dialect's own overrides, to pin down what a
  // dialect gets when it overrides nothing: inlining is refused, no conversion is created, and
  // arguments and results pass through unchanged.
  DialectInlinerInterface defaults(context.getLoadedDialect<IfTestDialect>());
  IRMapping mapper;
  Builder b(&context);
  Operation* op = makeOp("iftest.plain", {b.getF32Type()}, {b.getF32Type()});
  OpBuilder builder(&context);
  EXPECT_FALSE(defaults.isLegalToInline(op, op, true));
  EXPECT_FALSE(defaults.isLegalToInline(op, nullptr, true, mapper));
  EXPECT_TRUE(defaults.shouldAnalyzeRecursively(op));
  EXPECT_EQ(defaults.materializeCallConversion(builder, op->getResult(0), b.getF32Type(),
                                               b.getUnknownLoc()),
            nullptr);
  EXPECT_EQ(defaults.handleArgument(builder, op, op, op->getOperand(0), DictionaryAttr()),
            op->getOperand(0));
  EXPECT_EQ(defaults.handleResult(builder, op, op, op->getResult(0), DictionaryAttr()),
            Value(op->getResult(0)));
  // Runs the call in a child process, so the abort does not end the test run; the text is matched
  // against what the child prints to stderr.
  EXPECT_DEATH(defaults.handleTerminator(op, ValueRange()),
               "must implement handleTerminator in the case of one inlined block");
}

} // namespace
