//===- PatternOrderTest.cpp - Roots, benefits and the order of tries ------===//

#include "RewriteTestSupport.h"

#include "tavrel/rewrite/GreedyPatternRewriteDriver.h"

#include <algorithm>

using namespace tavrel;
using namespace tavrel::rwtest;

namespace {

/// Every pattern appends its label when tried; `succeedOnce` patterns
/// succeed the first time (marking the op), then fail.
struct Trace {
  // One entry per try, as "label@op name", in the order the driver made them.
  std::vector<std::string> tried;
};

// Adds tracing to a pattern base class. The first three constructor arguments belong to the
// tracing; the rest are forwarded to Base, so their order depends on which base is used.
template <typename Base> struct Traced : public Base {
  template <typename... Args>
  Traced(Trace& trace, std::string label, bool succeedOnce, Args&&... args)
      : Base(std::forward<Args>(args)...), trace(trace), label(std::move(label)),
        succeedOnce(succeedOnce) {
    // Reads the member through `this`, because the parameter of the same name has already been
    // moved from and hides it.
    this->setDebugName(this->label);
  }
  LogicalResult tryIt(Operation* op, PatternRewriter& rewriter) const {
    trace.tried.push_back(label + "@" + op->getName().getStringRef().str());
    // The memory of an earlier success sits on the op and not in the pattern, since matching is
    // const. Two `succeedOnce` patterns on one op would therefore share it, and only the first
    // would succeed.
    if (!succeedOnce || op->getDiscardableAttr("seen"))
      return failure();
    // Changing the op through the rewriter tells the driver about it, which is what puts the op up
    // for another visit.
    rewriter.modifyOpInPlace(
        op, [&]() { op->setDiscardableAttr("seen", UnitAttr::get(op->getContext())); });
    return success();
  }
  // Refers to the fixture's trace, which must outlive the patterns. Being a reference, it can be
  // appended to from the const tryIt.
  Trace& trace;
  std::string label;
  bool succeedOnce;
};

struct NamedStore : public Traced<OpRewritePattern<StoreOp>> {
  using Traced::Traced;
  LogicalResult matchAndRewrite(StoreOp op, PatternRewriter& rewriter) const override {
    return tryIt(op, rewriter);
  }
};
struct NamedAdd : public Traced<OpRewritePattern<AddOp>> {
  using Traced::Traced;
  LogicalResult matchAndRewrite(AddOp op, PatternRewriter& rewriter) const override {
    return tryIt(op, rewriter);
  }
};
// Rooted on an interface instead of an op name; StoreOp qualifies through
// MemoryEffectOpInterface::Trait.
struct OnEffects : public Traced<OpInterfaceRewritePattern<MemoryEffectOpInterface>> {
  using Traced::Traced;
  LogicalResult matchAndRewrite(MemoryEffectOpInterface op,
                                PatternRewriter& rewriter) const override {
    return tryIt(op, rewriter);
  }
};
// Rooted on a trait: any op that lists OneOperand qualifies, which here includes StoreOp and
// NegOp.
struct OnOneOperand : public Traced<OpTraitRewritePattern<OpTrait::OneOperand>> {
  using Traced::Traced;
  LogicalResult matchAndRewrite(Operation* op, PatternRewriter& rewriter) const override {
    return tryIt(op, rewriter);
  }
};
// Sits directly on RewritePattern, so its forwarded arguments are the tag, the benefit and the
// context, while the other patterns take the context first.
struct OnAnyOp : public Traced<RewritePattern> {
  using Traced::Traced;
  LogicalResult matchAndRewrite(Operation* op, PatternRewriter& rewriter) const override {
    return tryIt(op, rewriter);
  }
};

class PatternOrderTest : public RewriteTest {
protected:
  /// Patterns in insertion order; the expected order of tries on a store
  /// is: benefit 3, then benefit 2 (name-rooted before trait), then
  /// benefit 1 (name-rooted in insertion order, then any-op).
  RewritePatternSet makePatterns(bool named2SucceedsOnce) {
    RewritePatternSet set(&context);
    set.add(std::make_unique<OnAnyOp>(trace, "any1", false, MatchAnyOpTypeTag(), 1, &context));
    set.add(std::make_unique<NamedStore>(trace, "named1", false, &context, 1));
    set.add(std::make_unique<OnEffects>(trace, "iface3", false, &context, 3));
    set.add(std::make_unique<OnOneOperand>(trace, "trait2", false, &context, 2));
    set.add(std::make_unique<NamedStore>(trace, "named2", named2SucceedsOnce, &context, 2));
    set.add(std::make_unique<NamedStore>(trace, "named1b", false, &context, 1));
    // Has the highest ordinary benefit but is rooted on rwtest.add, so on a store it must not show
    // up at all.
    set.add(std::make_unique<NamedAdd>(trace, "add5", false, &context, 5));
    set.add(std::make_unique<NamedStore>(trace, "never", false, &context,
                                         PatternBenefit::impossibleToMatch()));
    return set;
  }
  Trace trace;
};

TEST_F(PatternOrderTest, FrozenSetOrdersByBenefitThenRootThenInsertion) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() : () -> i32
    %s = "rwtest.store"(%x) : (i32) -> i32
  )");
  ASSERT_TRUE(module);
  FrozenRewritePatternSet frozen(makePatterns(false));
  // The size still counts all eight patterns, including the impossible one. The list for a store
  // has six: "add5" has another root and "never" is filtered out.
  EXPECT_EQ(frozen.size(), 8u);
  Operation* store = firstNamed(module.get(), "rwtest.store");
  ASSERT_TRUE(store);
  std::vector<std::string> order;
  for (const RewritePattern* pattern : frozen.getPatternsFor(store))
    order.push_back(pattern->getDebugName().str());
  EXPECT_EQ(order,
            (std::vector<std::string>{"iface3", "named2", "trait2", "named1", "named1b", "any1"}));

  // Opaque ops only see the any-op pattern.
  Operation* opaque = firstNamed(module.get(), "rwtest.opaque");
  ASSERT_TRUE(opaque);
  // OpaqueOp declares neither the effect interface nor OneOperand, even though this one could take
  // any number of operands.
  ASSERT_EQ(frozen.getPatternsFor(opaque).size(), 1u);
  EXPECT_EQ(frozen.getPatternsFor(opaque)[0]->getRootKindTag(), RewritePattern::RootKind::Any);
}

TEST_F(PatternOrderTest, DriverTriesPatternsInOrderAndStopsAtTheFirstSuccess) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() : () -> i32
    %s = "rwtest.store"(%x) : (i32) -> i32
  )");
  ASSERT_TRUE(module);
  FrozenRewritePatternSet frozen(makePatterns(true));
  Operation* store = firstNamed(module.get(), "rwtest.store");
  ASSERT_TRUE(store);
  // Success here needs convergence, which holds because named2 fails once the store carries its
  // mark.
  ASSERT_TRUE(succeeded(applyPatternsGreedily(module.get(), frozen)));

  std::vector<std::string> onStore;
  for (const std::string& entry : trace.tried)
    if (StringRef(entry).ends_with("@rwtest.store"))
      onStore.push_back(entry.substr(0, entry.find('@')));
  // The first visit stops at the success of named2; the modified store is
  // revisited at once and every pattern fails, in order; the second
  // iteration tries them all again.
  std::vector<std::string> expected = {"iface3", "named2",  "iface3",  "named2", "trait2",
                                       "named1", "named1b", "any1",    "iface3", "named2",
                                       "trait2", "named1",  "named1b", "any1"};
  // The 14 entries are 2 from the visit cut short, 6 from the revisit and 6 from the second
  // iteration. trait2 shares benefit 2 with named2 but comes after it, so the first visit does not
  // reach it.
  EXPECT_EQ(onStore, expected);
  EXPECT_TRUE(store->getDiscardableAttr("seen"));
  // Looks at the unfiltered trace, so tries on the other ops are covered as well.
  for (const std::string& entry : trace.tried) {
    EXPECT_EQ(entry.find("add5"), std::string::npos);
    EXPECT_EQ(entry.find("never"), std::string::npos);
  }
}

TEST_F(PatternOrderTest, DebugNamesOfClassAndFunctionPatterns) {
  RewritePatternSet set(&context);
  NegOp::getCanonicalizationPatterns(set, &context);
  CopyOp::getCanonicalizationPatterns(set, &context);
  // Each call adds one pattern, so the indices below follow the order of the two calls: neg's
  // class first, then copy's function.
  ASSERT_EQ(set.size(), 2u);
  const RewritePattern& classPattern = *set.getNativePatterns()[0];
  const RewritePattern& functionPattern = *set.getNativePatterns()[1];
  // FoldDoubleNeg sets no debug name itself, so this one is derived from its type; only the class
  // name within it is checked.
  EXPECT_NE(classPattern.getDebugName().find("FoldDoubleNeg"), StringRef::npos);
  EXPECT_TRUE(functionPattern.getDebugName().empty());
  EXPECT_TRUE(functionPattern.getDebugLabels().empty());
  ASSERT_TRUE(functionPattern.getRootKind().has_value());
  // A plain function has no root of its own to declare; it is taken from the type of its first
  // parameter, CopyOp.
  EXPECT_EQ(functionPattern.getRootKind()->getStringRef(), "rwtest.copy");
  EXPECT_EQ(functionPattern.getBenefit().getBenefit(), 1);
  EXPECT_EQ(classPattern.getRootKind()->getStringRef(), "rwtest.neg");
}

TEST_F(PatternOrderTest, PatternBenefitClampsAndCompares) {
  EXPECT_LT(PatternBenefit(1), PatternBenefit(2));
  EXPECT_FALSE(PatternBenefit(70000).isImpossibleToMatch());
  EXPECT_TRUE(PatternBenefit::impossibleToMatch().isImpossibleToMatch());
  // The impossible marker compares above even a very large benefit, so such patterns must be
  // filtered out by isImpossibleToMatch: sorted by rank alone, they would come first.
  EXPECT_GT(PatternBenefit::impossibleToMatch(), PatternBenefit(70000));
}

} // namespace
