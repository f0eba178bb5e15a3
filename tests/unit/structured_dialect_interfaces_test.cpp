//===- structured_dialect_interfaces_test.cpp - Bounds, inlining, index fold -===//

#include "structured_test_support.h"

#include "quarn/ErrorHandling.h"
#include "tavrel/interfaces/ValueBoundsOpInterface.h"
#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace structured_test;

namespace {

/// A generic-form structured op with maps `maps` over tensors `types`
/// whose payload holds `brivel.index dim`.
std::string withIndex(const std::string& types, const std::string& maps, unsigned numLoops,
                      unsigned dim) {
  // Quotes and joins the iterator names with a comma between neighbours, so numLoops = 2 gives
  // "parallel", "parallel" and numLoops = 0 gives an empty list.
  std::string iterators;
  for (unsigned i = 0; i < numLoops; ++i)
    iterators += std::string(i ? ", " : "") + "\"parallel\"";
  // The text splits at the first comma and skips the space after it, so types must hold exactly
  // two types separated by ", " with no comma inside the first. "tensor<4xf32>, tensor<4x8xf32>"
  // makes %a a tensor<4xf32>, and both %b and the result a tensor<4x8xf32>, since the second
  // operand is the single init.
  return "func.func @f(%a: " + types.substr(0, types.find(',')) +
         ", %b: " + types.substr(types.find(',') + 2) +
         ") {\n  %r = \"stest.structured\"(%a, %b) ({\n  ^bb0(%x: f32, %y: f32):\n"
         "    %i = brivel.index " +
         std::to_string(dim) + " : index\n    brivel.yield %x : f32\n  }) {iterators = [" +
         iterators + "], maps = " + maps + ", num_inits = 1} : (" + types + ") -> " +
         types.substr(types.find(',') + 2) + "\n  func.return\n}\n";
}

// Replaces the context of the base fixture with one built after the bounds models are registered,
// so tests on this fixture see brivel.index with the interface attached, while tests on
// StructuredTest keep the context without it.
class BoundsTest : public StructuredTest {
public:
  BoundsTest() {
    // The extension is applied to contexts created from this registry.
    registerValueBoundsOpInterfaceExternalModels(registry);
    // The repeated call is deliberate: RegisteringTwiceKeepsOneExtension counts what the two calls
    // leave in the registry.
    registerValueBoundsOpInterfaceExternalModels(registry);
    // The handler was made for the old context, so it has to go before the assignment below
    // destroys that context. A new one is bound to the new context at the end.
    diagnostics.reset();
    context = std::make_unique<TavrelContext>(registry);
    // Loading the dialect is what triggers the attachment, so it must happen before a test looks
    // the interface up.
    context->loadAllAvailableDialects();
    diagnostics = std::make_unique<CapturingDiagnosticHandler>(context.get());
  }
};

// Both calls in the constructor add the same extension, and the registry ends up with one entry
// instead of two.
TEST_F(BoundsTest, RegisteringTwiceKeepsOneExtension) {
  EXPECT_EQ(registry.getExtensions().size(), 1u);
}

// A promise says that a model exists but has not been attached. After the extension has run, the
// promise must be gone and the lookup must find the real interface.
TEST_F(BoundsTest, AttachingFulfilsThePromise) {
  Dialect* dialect = ctx()->getLoadedDialect("brivel");
  ASSERT_NE(dialect, nullptr);
  // The extra parentheses keep the comma between the template arguments from splitting the macro
  // argument.
  EXPECT_FALSE((dialect->hasPromisedInterface<IndexOp, ValueBoundsOpInterface>()));
  EXPECT_TRUE(RegisteredOperationName::lookup(TypeID::get<IndexOp>(), ctx())
                  ->getInterface<ValueBoundsOpInterface>());
}

// The counterpart of the test above on the plain fixture: nothing was registered, so the promise
// still stands and the lookup by TypeID finds no interface.
TEST_F(StructuredTest, WithoutTheExtensionTheModelIsOnlyPromised) {
  Dialect* dialect = ctx()->getLoadedDialect("brivel");
  ASSERT_NE(dialect, nullptr);
  EXPECT_TRUE((dialect->hasPromisedInterface<IndexOp, ValueBoundsOpInterface>()));
  EXPECT_FALSE(RegisteredOperationName::lookup(TypeID::get<IndexOp>(), ctx())
                   ->getInterface<ValueBoundsOpInterface>());
}

// Both operands read loop d1 at their dimension 1, so either could supply the upper bound. The
// test pins the choice to operand 0.
TEST_F(BoundsTest, IndexIsBoundedByTheFirstOperandReadingItsLoop) {
  ASSERT_TRUE(parse(
      withIndex("tensor<4x8xf32>, tensor<4x8xf32>",
                "[affine_map<(d0, d1) -> (d0, d1)>, affine_map<(d0, d1) -> (d0, d1)>]", 2, 1)))
      << captured().str();
  auto index = first<IndexOp>();
  ASSERT_TRUE(index);
  auto bounds = dyn_cast<ValueBoundsOpInterface>(index.getOperation());
  ASSERT_TRUE(bounds);
  ValueBoundsConstraintSet cstr(ctx());
  bounds.populateBoundsForIndexValue(index, cstr);

  unsigned column = cstr.getOrCreateColumn(index);
  SmallVector<ValueBoundsConstraintSet::Bound> recorded = cstr.getBoundsOf(column);
  // The order matters to the checks below: the lower bound index >= 0 is recorded first, the
  // strict upper bound second.
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].relation, ValueBoundsConstraintSet::Relation::GE);
  EXPECT_EQ(recorded[0].expr, getAffineConstantExpr(0, ctx()));
  EXPECT_EQ(recorded[1].relation, ValueBoundsConstraintSet::Relation::LT);
  Operation* op = firstNamed("stest.structured");
  // Comparing with getExpr for the same operand and dimension keeps the test independent of how
  // the set represents that size.
  EXPECT_EQ(recorded[1].expr, cstr.getExpr(op->getOperand(0), 1));
}

TEST_F(BoundsTest, PositionIsCountedAcrossOperands) {
  // Loop d1 is read first by the init: flat position 2, minus rank 1.
  ASSERT_TRUE(
      parse(withIndex("tensor<4xf32>, tensor<4x8xf32>",
                      "[affine_map<(d0, d1) -> (d0)>, affine_map<(d0, d1) -> (d0, d1)>]", 2, 1)))
      << captured().str();
  auto index = first<IndexOp>();
  ValueBoundsConstraintSet cstr(ctx());
  cast<ValueBoundsOpInterface>(index.getOperation()).populateBoundsForIndexValue(index, cstr);
  SmallVector<ValueBoundsConstraintSet::Bound> recorded =
      cstr.getBoundsOf(cstr.getOrCreateColumn(index));
  ASSERT_EQ(recorded.size(), 2u);
  Operation* op = firstNamed("stest.structured");
  // Laid end to end, the map results are d0 from operand 0, then d0 and d1 from operand 1.
  // Position 2 lies past the single dimension of operand 0, and 2 - 1 = 1 is the dimension within
  // operand 1.
  EXPECT_EQ(recorded[1].expr, cstr.getExpr(op->getOperand(1), 1));
}

// With no enclosing structured op there is no operand whose size could limit the index, yet the
// query must still succeed. The parse skips verification because the op stands directly in a
// function body.
TEST_F(BoundsTest, OutsideAStructuredOpOnlyTheLowerBound) {
  ASSERT_TRUE(parse("func.func @f() {\n  %i = brivel.index 0 : index\n  func.return\n}\n",
                    /*verify=*/false));
  auto index = first<IndexOp>();
  ValueBoundsConstraintSet cstr(ctx());
  cast<ValueBoundsOpInterface>(index.getOperation()).populateBoundsForIndexValue(index, cstr);
  EXPECT_EQ(cstr.getBoundsOf(cstr.getOrCreateColumn(index)).size(), 1u);
}

/// Holds the "brivel" namespace without registering brivel.index.
class EmptyBrivelDialect : public Dialect {
public:
  // Passes its own TypeID with the shared namespace, so the extension, which looks for the
  // "brivel" dialect, runs on a dialect that never added IndexOp.
  explicit EmptyBrivelDialect(TavrelContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<EmptyBrivelDialect>()) {}
  static constexpr StringRef getDialectNamespace() { return "brivel"; }
};

TEST(BoundsDeathTest, AttachingWithoutIndexOpIsFatal) {
  // The statement runs in a child process, so the registry and context are built inside it.
  // Registration itself only queues the extension; the fatal error comes when the dialect is
  // loaded. The expected text is a regular expression, hence the escaped final dot.
  EXPECT_DEATH(
      {
        DialectRegistry registry;
        registry.insert<EmptyBrivelDialect>();
        registerValueBoundsOpInterfaceExternalModels(registry);
        TavrelContext context(registry);
        context.loadAllAvailableDialects();
      },
      "Attempting to attach an interface to an unregistered operation brivel.index\\.");
}

//===----------------------------------------------------------------------===//
// Inliner
//===----------------------------------------------------------------------===//

TEST_F(StructuredTest, DialectOpsAndRegionsMayBeInlined) {
  ASSERT_TRUE(parse(
      withIndex("tensor<4x8xf32>, tensor<4x8xf32>",
                "[affine_map<(d0, d1) -> (d0, d1)>, affine_map<(d0, d1) -> (d0, d1)>]", 2, 0)));
  auto index = first<IndexOp>();
  InlinerInterface inliner(ctx());
  // The inliner finds the handler through the dialect of the op it is given, so any brivel op
  // would lead to the same object.
  const DialectInlinerInterface* brivelInliner = inliner.getInterfaceFor(index);
  ASSERT_NE(brivelInliner, nullptr);
  IRMapping mapping;
  Operation* op = firstNamed("stest.structured");
  Region* dest = &cast<func::FuncOp>(firstNamed("func.func")).getBody();
  // This overload asks about one op moving into the function body; the next asks about a whole
  // region, with the destination first and the payload as the source.
  EXPECT_TRUE(brivelInliner->isLegalToInline(index, dest, /*wouldBeCloned=*/true, mapping));
  EXPECT_TRUE(brivelInliner->isLegalToInline(dest, &op->getRegion(0), false, mapping));
  // The terminator is left alone.
  Operation* yield = op->getRegion(0).front().getTerminator();
  // The empty range means there are no values to replace, and the yield must still be the
  // terminator afterwards.
  brivelInliner->handleTerminator(yield, ValueRange());
  EXPECT_EQ(op->getRegion(0).front().getTerminator(), yield);
}

TEST_F(StructuredTest, PayloadInlinesBeforeItsOp) {
  ASSERT_TRUE(parse("func.func @f(%a: tensor<4xf32>, %b: tensor<4xf32>, %s: f32) -> "
                    "tensor<4xf32> {\n"
                    "  %r = brivel.map ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>)\n"
                    "    (%x: f32, %y: f32) {\n"
                    "      %i = brivel.index 0 : index\n"
                    "      brivel.yield %x : f32\n"
                    "    }\n"
                    "  func.return %r : tensor<4xf32>\n}\n"))
      << captured().str();
  Operation* map = firstNamed("brivel.map");
  ASSERT_TRUE(map);
  Block& payload = map->getRegion(0).front();
  // Argument 2 of the function is %s, the f32 that stands in for both payload elements.
  Value scalar = map->getBlock()->getArgument(2);
  IRMapping mapping;
  // Each payload argument needs a mapping before the region is inlined, or the cloned ops would
  // have no value to use in its place.
  mapping.map(payload.getArgument(0), scalar);
  mapping.map(payload.getArgument(1), scalar);
  InlinerInterface inliner(ctx());
  // The map op is the insertion point, so the cloned ops land before it. No result values are
  // passed, as nothing is to be replaced by what the payload yields.
  ASSERT_TRUE(succeeded(inlineRegion(inliner, &map->getRegion(0), map, mapping, ValueRange())));
  // The index op now stands before the map; the cloned terminator is gone.
  Operation* before = nullptr;
  // Stops at the map, which leaves before pointing at its direct predecessor. The function holds
  // nothing else ahead of the map, so this is the last op that was inlined, or null if none was.
  for (Operation& op : *map->getBlock()) {
    if (&op == map)
      break;
    before = &op;
  }
  ASSERT_TRUE(before);
  EXPECT_TRUE(isa<IndexOp>(before));
  EXPECT_FALSE(isa<YieldOp>(before));
}

//===----------------------------------------------------------------------===//
// Index fold
//===----------------------------------------------------------------------===//

struct FoldCase {
  // Two comma-separated tensor types in the form withIndex splits.
  const char* types;
  // Loop number given to brivel.index; it may lie outside the two loops of the op.
  unsigned dim;
  // True if the fold must give the constant 0, false if it must leave the op alone.
  bool folds;
};

class IndexFoldTest : public StructuredTest, public ::testing::WithParamInterface<FoldCase> {};

// Verification is off because one case asks for a loop the op does not have, and the fold must
// cope with that too.
TEST_P(IndexFoldTest, FoldsToZeroOnALoopOfExtentOne) {
  const FoldCase& c = GetParam();
  ASSERT_TRUE(parse(
      withIndex(c.types, "[affine_map<(d0, d1) -> (d0, d1)>, affine_map<(d0, d1) -> (d0, d1)>]", 2,
                c.dim),
      /*verify=*/false))
      << captured().str();
  auto index = first<IndexOp>();
  ASSERT_TRUE(index);
  // brivel.index has no operands, so the adaptor gets an empty list of constants and takes the
  // rest from the op.
  OpFoldResult folded = index.fold(IndexOp::FoldAdaptor({}, index));
  if (!c.folds) {
    EXPECT_FALSE(folded);
    return;
  }
  // A fold result holds either a value or an attribute. The null-tolerant cast makes an empty
  // result or a value fail the assertion below instead of crashing.
  auto attr = dyn_cast_or_null<IntegerAttr>(folded.dyn_cast<Attribute>());
  ASSERT_TRUE(attr);
  EXPECT_EQ(attr.getInt(), 0);
  EXPECT_TRUE(isa<IndexType>(attr.getType()));
}

// In 4x1, loop d1 runs once, so its index can only be 0. An extent of 7 has other indices and ?
// may have them at run time, so neither folds. In the last case both extents are 1, but loop 2
// does not exist beside d0 and d1, so there is no extent to reason from.
INSTANTIATE_TEST_SUITE_P(IndexOp, IndexFoldTest,
                         ::testing::Values(FoldCase{"tensor<4x1xf32>, tensor<4x1xf32>", 1, true},
                                           FoldCase{"tensor<4x7xf32>, tensor<4x7xf32>", 1, false},
                                           FoldCase{"tensor<4x?xf32>, tensor<4x?xf32>", 1, false},
                                           FoldCase{"tensor<1x1xf32>, tensor<1x1xf32>", 2, false}));

} // namespace
