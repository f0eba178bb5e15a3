//===- GreedyDriverTest.cpp - Folding, dead ops, convergence, reasons -----===//

#include "RewriteTestSupport.h"

#include "tavrel/rewrite/Canonicalization.h"
#include "tavrel/rewrite/GreedyPatternRewriteDriver.h"

using namespace tavrel;
using namespace tavrel::rwtest;

namespace {

/// Records what a rewrite run reports.
struct RecordingListener : public RewriterBase::Listener {
  // The reason arrives as a callback that writes into a diagnostic. It is rendered into a local
  // one and kept as text, so recording a reason does not emit anything to the context's handlers.
  void notifyMatchFailure(Location, function_ref<void(Diagnostic&)> reason) override {
    Diagnostic diag(UnknownLoc::get(context), DiagnosticSeverity::Remark);
    reason(diag);
    reasons.push_back(diag.str());
  }
  // Keeps the name as a string, since the op no longer exists once the erasure is done.
  void notifyOperationErased(Operation* op) override {
    erased.push_back(op->getName().getStringRef().str());
  }
  void notifyOperationInserted(Operation* op, OpBuilder::InsertPoint) override {
    inserted.push_back(op->getName().getStringRef().str());
  }
  // Has to be set before the run: notifyMatchFailure needs it to build the unknown location.
  TavrelContext* context = nullptr;
  std::vector<std::string> reasons, erased, inserted;
};

using GreedyDriverTest = RewriteTest;

TEST_F(GreedyDriverTest, FoldsToSharedConstantsAtTheIsolatedScope) {
  auto module = parse(R"(
    "rwtest.isolated"() ({
      %a = "rwtest.constant"() {value = 2 : i32} : () -> i32
      %b = "rwtest.constant"() {value = 3 : i32} : () -> i32
      "rwtest.wrap"() ({
        %s = "rwtest.add"(%a, %b) : (i32, i32) -> i32
        %t = "rwtest.add"(%b, %a) : (i32, i32) -> i32
        "rwtest.pure_sink"(%s, %t) : (i32, i32) -> ()
      }) : () -> ()
    }) : () -> ()
  )");
  ASSERT_TRUE(module);
  GreedyRewriteStats stats;
  // The empty braces stand for the default config, and the null pointer skips the changed flag.
  ASSERT_TRUE(succeeded(applyCanonicalization(module.get(), {}, nullptr, &stats)));
  EXPECT_TRUE(stats.changed);
  // Both adds count as folds, 2 + 3 and 3 + 2, although they end up sharing one constant.
  EXPECT_EQ(stats.numFolds, 2);

  // One constant 5, first in the isolated op's block; 2 and 3 died.
  std::vector<Operation*> constants = opsNamed(module.get(), "rwtest.constant");
  ASSERT_EQ(constants.size(), 1u);
  EXPECT_EQ(constantValue(constants[0]), 5);
  Operation* isolated = firstNamed(module.get(), "rwtest.isolated");
  ASSERT_TRUE(isolated);
  // The wrap op is not isolated from above, so the constant moves past it to the nearest isolated
  // op. At the front of that block it comes before every use, including those in the nested
  // region.
  EXPECT_EQ(&isolated->getRegion(0).front().front(), constants[0]);
  Operation* sink = firstNamed(module.get(), "rwtest.pure_sink");
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->getOperand(0), Value(constants[0]->getResult(0)));
  EXPECT_EQ(sink->getOperand(1), Value(constants[0]->getResult(0)));
  EXPECT_EQ(count(module.get(), "rwtest.add"), 0u);
}

TEST_F(GreedyDriverTest, FoldChainsAndValueFolds) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() : () -> i32
    %zero = "rwtest.constant"() {value = 0 : i32} : () -> i32
    %one = "rwtest.constant"() {value = 1 : i32} : () -> i32
    %s = "rwtest.add"(%x, %zero) : (i32, i32) -> i32
    %two = "rwtest.add"(%one, %one) : (i32, i32) -> i32
    %three = "rwtest.add"(%two, %one) : (i32, i32) -> i32
    "rwtest.pure_sink"(%s, %three) : (i32, i32) -> ()
  )");
  ASSERT_TRUE(module);
  // The folds feed each other: %two becomes 2, which lets %three fold as 2 + 1. The constants 0, 1
  // and 2 then lose their last users and are erased, as ConstantOp is pure.
  ASSERT_TRUE(succeeded(applyCanonicalization(module.get())));
  Operation* sink = firstNamed(module.get(), "rwtest.pure_sink");
  ASSERT_TRUE(sink);
  // x + 0 is x itself; 1 + 1 + 1 became one constant 3.
  EXPECT_EQ(sink->getOperand(0).getDefiningOp()->getName().getStringRef(), "rwtest.opaque");
  Operation* three = sink->getOperand(1).getDefiningOp();
  ASSERT_TRUE(three);
  ASSERT_EQ(three->getName().getStringRef(), "rwtest.constant");
  EXPECT_EQ(constantValue(three), 3);
  EXPECT_EQ(count(module.get(), "rwtest.constant"), 1u);
  EXPECT_EQ(count(module.get(), "rwtest.add"), 0u);
}

TEST_F(GreedyDriverTest, FoldAbandonedWhenTheConstantCannotBeMade) {
  auto module = parse(R"(
    %u = "rwtest.unfoldable"() : () -> i32
    "rwtest.pure_sink"(%u) : (i32) -> ()
  )");
  // The op folds to a string attribute, for which materializeConstant returns null. The driver
  // must then keep the op as it was rather than drop it or leave a half-made replacement. The
  // sink's use matters here: the op is pure and would be erased as dead without it.
  ASSERT_TRUE(module);
  GreedyRewriteStats stats;
  ASSERT_TRUE(succeeded(applyCanonicalization(module.get(), {}, nullptr, &stats)));
  EXPECT_FALSE(stats.changed);
  // No change in the first iteration already counts as convergence, so no second one is needed.
  EXPECT_EQ(stats.iterations, 1);
  EXPECT_EQ(count(module.get(), "rwtest.unfoldable"), 1u);
  EXPECT_EQ(count(module.get(), "rwtest.constant"), 0u);
}

TEST_F(GreedyDriverTest, InPlaceFoldRevisitsTheOp) {
  auto module = parse(R"(
    %r = "rwtest.inplace"() : () -> i32
    "rwtest.pure_sink"(%r) : (i32) -> ()
  )");
  ASSERT_TRUE(module);
  GreedyRewriteStats stats;
  ASSERT_TRUE(succeeded(applyCanonicalization(module.get(), {}, nullptr, &stats)));
  // The first fold marks the op and succeeds; when the op is visited again, the mark makes fold
  // fail. Without that check every visit would succeed and the run would not settle.
  EXPECT_EQ(stats.numFolds, 1);
  Operation* op = firstNamed(module.get(), "rwtest.inplace");
  ASSERT_TRUE(op);
  EXPECT_TRUE(op->getDiscardableAttr("folded"));
}

TEST_F(GreedyDriverTest, FoldingCanBeDisabled) {
  auto module = parse(R"(
    %a = "rwtest.constant"() {value = 2 : i32} : () -> i32
    %s = "rwtest.add"(%a, %a) : (i32, i32) -> i32
    "rwtest.pure_sink"(%s) : (i32) -> ()
  )");
  // AddOp has no canonicalization pattern, so folding is the only thing that could turn 2 + 2 into
  // 4. The sink's use keeps the add from being erased as dead, which would hide the result.
  ASSERT_TRUE(module);
  GreedyRewriteConfig config;
  config.enableFolding = false;
  ASSERT_TRUE(succeeded(applyCanonicalization(module.get(), config)));
  EXPECT_EQ(count(module.get(), "rwtest.add"), 1u);
}

//===----------------------------------------------------------------------===//
// Dead ops
//===----------------------------------------------------------------------===//

TEST_F(GreedyDriverTest, ErasesOnlyUnusedEffectFreeOpsWithResults) {
  // The two wraps differ only in their body. HasRecursiveMemoryEffects makes the effects of the
  // nested ops count for the wrap: neg has none, so the first wrap is removed together with its
  // body, while the store's write keeps the second one.
  auto module = parse(R"(
    %x = "rwtest.opaque"() : () -> i32
    %dead = "rwtest.add"(%x, %x) : (i32, i32) -> i32
    %stored = "rwtest.store"(%x) : (i32) -> i32
    %opaque = "rwtest.opaque"(%x) : (i32) -> i32
    "rwtest.pure_sink"() : () -> ()
    %pureWrap = "rwtest.wrap"() ({
      %n = "rwtest.neg"(%x) : (i32) -> i32
    }) : () -> i32
    %effectWrap = "rwtest.wrap"() ({
      %w = "rwtest.store"(%x) : (i32) -> i32
    }) : () -> i32
  )");
  ASSERT_TRUE(module);
  ASSERT_TRUE(succeeded(applyCanonicalization(module.get())));
  EXPECT_EQ(count(module.get(), "rwtest.add"), 0u);       // pure, unused
  EXPECT_EQ(count(module.get(), "rwtest.store"), 2u);     // writes
  EXPECT_EQ(count(module.get(), "rwtest.opaque"), 2u);    // effects unknown
  EXPECT_EQ(count(module.get(), "rwtest.pure_sink"), 1u); // no results
  EXPECT_EQ(count(module.get(), "rwtest.neg"), 0u);       // inside the dead wrap
  EXPECT_EQ(count(module.get(), "rwtest.wrap"), 1u);      // the one with a store
}

TEST_F(GreedyDriverTest, ProducersOfErasedOpsAreRevisitedInTheSameIteration) {
  auto module = parse(R"(
    %o = "rwtest.opaque"() : () -> i32
    %a1 = "rwtest.add"(%o, %o) : (i32, i32) -> i32
    %a2 = "rwtest.add"(%a1, %a1) : (i32, i32) -> i32
    %a3 = "rwtest.add"(%a2, %a2) : (i32, i32) -> i32
  )");
  ASSERT_TRUE(module);
  GreedyRewriteStats stats;
  ASSERT_TRUE(succeeded(applyCanonicalization(module.get(), {}, nullptr, &stats)));
  // Only %a3 is unused at the start. Erasing it takes the last uses of %a2, and erasing that takes
  // those of %a1, which gives three erasures.
  EXPECT_EQ(stats.numErasedDeadOps, 3);
  // One iteration erases the chain from its end, a second one confirms.
  EXPECT_EQ(stats.iterations, 2);
  EXPECT_EQ(count(module.get(), "rwtest.add"), 0u);
  // The opaque op has lost its users as well, but it makes no statement about its effects and so
  // must stay.
  EXPECT_EQ(count(module.get(), "rwtest.opaque"), 1u);
}

//===----------------------------------------------------------------------===//
// Convergence
//===----------------------------------------------------------------------===//

TEST_F(GreedyDriverTest, IterationBoundIsReportedWhenHit) {
  auto module = parse(R"(
    "rwtest.toggle"() : () -> ()
  )");
  ASSERT_TRUE(module);
  GreedyRewriteConfig config;
  // The toggle pattern succeeds on every try, so each iteration changes the IR and only a bound
  // can end the run.
  config.maxIterations = 3;
  GreedyRewriteStats stats;
  bool changed = false;
  EXPECT_TRUE(failed(applyCanonicalization(module.get(), config, &changed, &stats)));
  // A failed result does not mean untouched IR: the flips made before the bound was hit remain,
  // and the flag has to say so.
  EXPECT_TRUE(changed);
  EXPECT_FALSE(stats.converged);
  EXPECT_EQ(stats.iterations, 3);

  // The driver option reports it as one error at the top-level op.
  CapturingDiagnosticHandler diagnostics(&context);
  // This entry point is called without a config, so the bound in the message is 10, not the 3 set
  // above.
  EXPECT_TRUE(failed(runCanonicalizeTransformation(module.get())));
  ASSERT_EQ(diagnostics.getErrorMessages().size(), 1u);
  EXPECT_EQ(diagnostics.getErrorMessages()[0],
            "greedy rewriting did not converge after 10 iterations");
}

TEST_F(GreedyDriverTest, RewriteLimitStopsTheRun) {
  auto module = parse(R"(
    "rwtest.toggle"() : () -> ()
  )");
  ASSERT_TRUE(module);
  GreedyRewriteConfig config;
  config.maxNumRewrites = 5;
  GreedyRewriteStats stats;
  EXPECT_TRUE(failed(applyCanonicalization(module.get(), config, nullptr, &stats)));
  // A toggled op is put back on the worklist after each success. All five rewrites therefore
  // happen within the first iteration, and the rewrite limit ends the run before the iteration
  // bound can matter.
  EXPECT_EQ(stats.numRewrites, 5);
  EXPECT_EQ(stats.iterations, 1);
}

TEST_F(GreedyDriverTest, ConvergedRunIsIdempotent) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() : () -> i32
    %n1 = "rwtest.neg"(%x) : (i32) -> i32
    %n2 = "rwtest.neg"(%n1) : (i32) -> i32
    "rwtest.pure_sink"(%n2) : (i32) -> ()
  )");
  ASSERT_TRUE(module);
  bool changed = false;
  ASSERT_TRUE(succeeded(applyCanonicalization(module.get(), {}, &changed)));
  EXPECT_TRUE(changed);
  // The pattern only replaces %n2 by %x. %n1 is left without users by that and goes away as a dead
  // op, which is why no neg remains.
  EXPECT_EQ(count(module.get(), "rwtest.neg"), 0u);
  GreedyRewriteStats again;
  // The flag still holds true from the first run, so the check below also shows that a run without
  // changes writes false.
  ASSERT_TRUE(succeeded(applyCanonicalization(module.get(), {}, &changed, &again)));
  EXPECT_FALSE(changed);
  EXPECT_EQ(again.iterations, 1);
}

//===----------------------------------------------------------------------===//
// Failure reasons
//===----------------------------------------------------------------------===//

TEST_F(GreedyDriverTest, FailureReasonsReachTheListenerAndNoDiagnostic) {
  auto module = parse(R"(
    %a = "rwtest.opaque"() : () -> i32
    %b = "rwtest.opaque"() : () -> i32
    "rwtest.copy"(%a, %b) : (i32, i32) -> ()
    "rwtest.copy"(%a, %a) : (i32, i32) -> ()
    %n = "rwtest.neg"(%a) : (i32) -> i32
    "rwtest.pure_sink"(%n) : (i32) -> ()
  )");
  // The input has one failing case for each reason: a copy between two different values, and a neg
  // whose operand comes from an opaque op. The self copy is the one that succeeds.
  ASSERT_TRUE(module);
  RecordingListener listener;
  listener.context = &context;
  GreedyRewriteConfig config;
  config.listener = &listener;
  // Installed before the run, so that any diagnostic emitted during it would be caught.
  CapturingDiagnosticHandler diagnostics(&context);
  ASSERT_TRUE(succeeded(applyCanonicalization(module.get(), config)));
  EXPECT_TRUE(diagnostics.empty());
  // The self copy was erased; the other stayed, with its reason (once per
  // iteration that tried it).
  EXPECT_EQ(count(module.get(), "rwtest.copy"), 1u);
  ASSERT_FALSE(listener.reasons.empty());
  // Searches for the text rather than comparing the whole list, because a reason may be recorded
  // more than once.
  EXPECT_NE(std::find(listener.reasons.begin(), listener.reasons.end(), "not a self copy"),
            listener.reasons.end());
  EXPECT_NE(std::find(listener.reasons.begin(), listener.reasons.end(), "input is not a negation"),
            listener.reasons.end());
  EXPECT_NE(std::find(listener.erased.begin(), listener.erased.end(), "rwtest.copy"),
            listener.erased.end());
}

TEST_F(GreedyDriverTest, RegionScopeLeavesTheRestAlone) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() : () -> i32
    %outer = "rwtest.add"(%x, %x) : (i32, i32) -> i32
    "rwtest.wrap"() ({
      %inner = "rwtest.add"(%x, %x) : (i32, i32) -> i32
    }) : () -> ()
  )");
  // Both adds are equally dead: x + x has no constant operand to fold and neither result is used.
  // Only the region decides which one is removed.
  ASSERT_TRUE(module);
  Operation* wrap = firstNamed(module.get(), "rwtest.wrap");
  ASSERT_TRUE(wrap);
  RewritePatternSet patterns(&context);
  // The set is empty, so the erasure inside the region is the work of the driver itself and not of
  // a pattern.
  FrozenRewritePatternSet frozen(std::move(patterns));
  ASSERT_TRUE(succeeded(applyPatternsGreedily(wrap->getRegion(0), frozen)));
  EXPECT_EQ(count(wrap, "rwtest.add"), 0u);
  EXPECT_EQ(count(module.get(), "rwtest.add"), 1u);
}

} // namespace
