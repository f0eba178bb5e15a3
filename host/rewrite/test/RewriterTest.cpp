//===- RewriterTest.cpp - Rewriter calls and their notifications ----------===//

#include "RewriteTestSupport.h"

#include "tavrel/ir/Block.h"

using namespace tavrel;
using namespace tavrel::rwtest;

namespace {

/// Writes one line per notification: "kind name".
struct LoggingListener : public RewriterBase::Listener {
  // A set `previous` means the op already sat somewhere, so the line reads "moved"; an op that was
  // just created has no earlier point and reads "inserted". The merge and move tests rely on this
  // difference.
  void notifyOperationInserted(Operation* op, OpBuilder::InsertPoint previous) override {
    log.push_back(std::string(previous.isSet() ? "moved " : "inserted ") + name(op));
  }
  void notifyOperationModified(Operation* op) override { log.push_back("modified " + name(op)); }
  void notifyOperationReplaced(Operation* op, ValueRange) override {
    log.push_back("replaced " + name(op));
  }
  void notifyOperationErased(Operation* op) override { log.push_back("erased " + name(op)); }
  void notifyBlockErased(Block*) override { log.push_back("erased block"); }
  // Runs the callback on a local diagnostic that is never handed to the context, so the reason
  // ends up in the log and no diagnostic handler sees it. The location argument is ignored in
  // favour of `loc`, which has to be set beforehand.
  void notifyMatchFailure(Location, function_ref<void(Diagnostic&)> reason) override {
    Diagnostic diag(loc, DiagnosticSeverity::Remark);
    reason(diag);
    log.push_back("failure " + diag.str());
  }
  // The op's name, plus "#" and its integer `tag` when it has one, such as "rwtest.neg#3". The
  // text is built during the notification, so log entries stay readable after the op is erased.
  static std::string name(Operation* op) {
    std::string text = op->getName().getStringRef().str();
    if (Attribute tag = op->getDiscardableAttr("tag"))
      text += "#" + std::to_string(cast<IntegerAttr>(tag).getInt());
    return text;
  }
  // Null until SetUp assigns it, since an unknown location needs a context and the listener has
  // none of its own.
  Location loc = Location();
  std::vector<std::string> log;
};

class RewriterTest : public RewriteTest {
protected:
  void SetUp() override { listener.loc = UnknownLoc::get(&context); }
  // Finds an op by its `tag` attribute, or returns null. Tags must be unique within a snippet: the
  // walk does not stop at a match, so a later duplicate would win. Tests look ops up again after a
  // rewrite instead of keeping pointers to erased ones.
  Operation* tagged(Operation* root, int64_t tag) {
    Operation* found = nullptr;
    root->walk([&](Operation* op) {
      if (auto attr = op->getDiscardableAttr("tag"))
        if (cast<IntegerAttr>(attr).getInt() == tag)
          found = op;
    });
    return found;
  }
  LoggingListener listener;
};

TEST_F(RewriterTest, ReplaceOpNotifiesUsersThenErases) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() {tag = 1} : () -> i32
    %y = "rwtest.opaque"() {tag = 2} : () -> i32
    %n = "rwtest.neg"(%x) {tag = 3} : (i32) -> i32
    "rwtest.pure_sink"(%n, %n) {tag = 4} : (i32, i32) -> ()
  )");
  ASSERT_TRUE(module);
  IRRewriter rewriter(&context, &listener);
  rewriter.replaceOp(tagged(module.get(), 3), ValueRange(tagged(module.get(), 2)->getResults()));
  Operation* sink = tagged(module.get(), 4);
  EXPECT_EQ(sink->getOperand(0), Value(tagged(module.get(), 2)->getResult(0)));
  EXPECT_EQ(sink->getOperand(1), Value(tagged(module.get(), 2)->getResult(0)));
  // The sink uses the negation twice and is reported twice, once per operand changed. The
  // replacement is announced before any use changes, and the erasure comes last, when no uses are
  // left.
  EXPECT_EQ(listener.log,
            (std::vector<std::string>{"replaced rwtest.neg#3", "modified rwtest.pure_sink#4",
                                      "modified rwtest.pure_sink#4", "erased rwtest.neg#3"}));
}

TEST_F(RewriterTest, ReplaceOpWithNewOpCreatesAtTheInsertionPoint) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() {tag = 1} : () -> i32
    %n = "rwtest.neg"(%x) {tag = 2} : (i32) -> i32
    "rwtest.pure_sink"(%n) {tag = 3} : (i32) -> ()
  )");
  ASSERT_TRUE(module);
  IRRewriter rewriter(&context, &listener);
  Operation* neg = tagged(module.get(), 2);
  // Placing the new op before `neg` puts it after the definition of `x` and ahead of the sink that
  // will use it.
  rewriter.setInsertionPoint(neg);
  Value x = tagged(module.get(), 1)->getResult(0);
  AddOp add = rewriter.replaceOpWithNewOp<AddOp>(neg, x, x);
  ASSERT_TRUE(add);
  EXPECT_EQ(tagged(module.get(), 3)->getOperand(0), Value(add->getResult(0)));
  EXPECT_EQ(add->getBlock(), tagged(module.get(), 1)->getBlock());
  // The created op carries no tag, hence no "#" suffix. The first and last entries alone are
  // compared, which leaves the notifications between them open.
  EXPECT_EQ(listener.log.front(), "inserted rwtest.add");
  EXPECT_EQ(listener.log.back(), "erased rwtest.neg#2");
}

TEST_F(RewriterTest, ReplaceAllUsesExceptAndIf) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() {tag = 1} : () -> i32
    %y = "rwtest.opaque"() {tag = 2} : () -> i32
    %a = "rwtest.neg"(%x) {tag = 3} : (i32) -> i32
    %b = "rwtest.neg"(%x) {tag = 4} : (i32) -> i32
    %c = "rwtest.add"(%x, %x) {tag = 5} : (i32, i32) -> i32
  )");
  ASSERT_TRUE(module);
  IRRewriter rewriter(&context, &listener);
  Value x = tagged(module.get(), 1)->getResult(0);
  Value y = tagged(module.get(), 2)->getResult(0);
  // The exception is a whole op, not a single use: op 3 keeps `x`, while op 4 and both operands of
  // op 5 switch to `y`.
  rewriter.replaceAllUsesExcept(x, y, tagged(module.get(), 3));
  EXPECT_EQ(tagged(module.get(), 3)->getOperand(0), x);
  EXPECT_EQ(tagged(module.get(), 4)->getOperand(0), y);
  EXPECT_EQ(tagged(module.get(), 5)->getOperand(0), y);
  EXPECT_EQ(tagged(module.get(), 5)->getOperand(1), y);

  // At this point `y` is used by operand 0 of op 4 and operands 0 and 1 of op 5. The predicate
  // accepts operand number 1, so just the second operand of op 5 returns to `x`.
  rewriter.replaceUsesWithIf(y, x, [](OpOperand& use) { return use.getOperandNumber() == 1; });
  EXPECT_EQ(tagged(module.get(), 4)->getOperand(0), y);
  EXPECT_EQ(tagged(module.get(), 5)->getOperand(0), y);
  EXPECT_EQ(tagged(module.get(), 5)->getOperand(1), x);

  // Replacing a value by itself changes and notifies nothing.
  size_t before = listener.log.size();
  rewriter.replaceAllUsesWith(x, x);
  EXPECT_EQ(listener.log.size(), before);
}

TEST_F(RewriterTest, EraseNotifiesNestedOpsUsersFirst) {
  auto module = parse(R"(
    %w = "rwtest.wrap"() ({
      %a = "rwtest.opaque"() {tag = 1} : () -> i32
      %b = "rwtest.neg"(%a) {tag = 2} : (i32) -> i32
      "rwtest.pure_sink"(%b) {tag = 3} : (i32) -> ()
    }) {tag = 0} : () -> i32
  )");
  ASSERT_TRUE(module);
  IRRewriter rewriter(&context, &listener);
  rewriter.eraseOp(tagged(module.get(), 0));
  // Inside the region the order is the reverse of the definitions, 3, 2, 1, so each op has lost
  // its users by the time it goes. The emptied block follows, then the op that held it.
  EXPECT_EQ(listener.log, (std::vector<std::string>{"erased rwtest.pure_sink#3",
                                                    "erased rwtest.neg#2", "erased rwtest.opaque#1",
                                                    "erased block", "erased rwtest.wrap#0"}));
  EXPECT_EQ(count(module.get(), "rwtest.wrap"), 0u);
}

TEST_F(RewriterTest, ModifyInPlaceNotifiesOnce) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() {tag = 1} : () -> i32
  )");
  ASSERT_TRUE(module);
  IRRewriter rewriter(&context, &listener);
  Operation* op = tagged(module.get(), 1);
  rewriter.modifyOpInPlace(op, [&]() { op->setDiscardableAttr("x", UnitAttr::get(&context)); });
  // The attribute named "x" does not show in the entry, because the logged name takes its suffix
  // from `tag`.
  EXPECT_EQ(listener.log, (std::vector<std::string>{"modified rwtest.opaque#1"}));
  EXPECT_TRUE(op->getDiscardableAttr("x"));
}

TEST_F(RewriterTest, MergeBlocksReplacesArgumentsAndMovesOps) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() {tag = 1} : () -> i32
  )");
  ASSERT_TRUE(module);
  Block* body = &module->getRegion(0).front();
  // A detached block with one argument used by two ops.
  auto* source = new Block();
  Builder b(&context);
  BlockArgument arg = source->addArgument(b.getI32Type(), b.getUnknownLoc());
  // This builder has no listener, so creating the two ops leaves no entries and the log covers the
  // merge alone.
  OpBuilder builder(&context);
  builder.setInsertionPointToEnd(source);
  Operation* neg = builder.create<NegOp>(b.getUnknownLoc(), Value(arg)).getOperation();
  builder.create<AddOp>(b.getUnknownLoc(), Value(neg->getResult(0)), Value(arg));

  IRRewriter rewriter(&context, &listener);
  Value x = tagged(module.get(), 1)->getResult(0);
  // Takes one replacement value per block argument, here `x` for `arg`. The body then holds its
  // own op followed by the two moved ones, 1 + 2 = 3, in their original order.
  rewriter.mergeBlocks(source, body, ValueRange(x));
  ASSERT_EQ(body->size(), 3u);
  Operation& movedNeg = *std::next(body->begin());
  Operation& movedAdd = body->back();
  EXPECT_EQ(movedNeg.getOperand(0), x);
  EXPECT_EQ(movedAdd.getOperand(1), x);
  EXPECT_EQ(movedAdd.getOperand(0), Value(movedNeg.getResult(0)));
  // Arguments' users were modified, the ops moved, the block erased.
  EXPECT_EQ(std::count(listener.log.begin(), listener.log.end(), "moved rwtest.neg"), 1);
  EXPECT_EQ(std::count(listener.log.begin(), listener.log.end(), "moved rwtest.add"), 1);
  EXPECT_EQ(listener.log.back(), "erased block");
}

TEST_F(RewriterTest, MoveOpsAndInlineRegions) {
  auto module = parse(R"(
    %a = "rwtest.opaque"() {tag = 1} : () -> i32
    %b = "rwtest.opaque"() {tag = 2} : () -> i32
    "rwtest.wrap"() ({
      %c = "rwtest.opaque"() {tag = 3} : () -> i32
    }) {tag = 4} : () -> ()
    "rwtest.wrap"() ({
      %d = "rwtest.opaque"() {tag = 6} : () -> i32
    }) {tag = 5} : () -> ()
  )");
  ASSERT_TRUE(module);
  IRRewriter rewriter(&context, &listener);
  Operation *a = tagged(module.get(), 1), *b = tagged(module.get(), 2);
  // The block starts as a, b and becomes b, a; the op itself is kept, so both pointers remain
  // valid.
  rewriter.moveOpAfter(a, b);
  EXPECT_TRUE(b->isBeforeInBlock(a));
  EXPECT_EQ(listener.log.back(), "moved rwtest.opaque#1");

  // The region of wrap #4 moves in front of wrap #5's block.
  Region& from = tagged(module.get(), 4)->getRegion(0);
  Region& to = tagged(module.get(), 5)->getRegion(0);
  rewriter.inlineRegionBefore(from, to, to.begin());
  EXPECT_TRUE(from.empty());
  ASSERT_EQ(to.getNumBlocks(), 2u);
  // Comparing addresses shows that the op was moved rather than cloned.
  EXPECT_EQ(&to.front().front(), tagged(module.get(), 3));
}

TEST_F(RewriterTest, NotifyMatchFailureWithoutListenerIsSilent) {
  auto module = parse(R"(
    %x = "rwtest.opaque"() {tag = 1} : () -> i32
  )");
  ASSERT_TRUE(module);
  CapturingDiagnosticHandler diagnostics(&context);
  IRRewriter plain(&context);
  // The call returns failure with or without a listener, so a pattern can return its result
  // directly.
  EXPECT_TRUE(failed(plain.notifyMatchFailure(tagged(module.get(), 1), "some reason")));
  EXPECT_TRUE(diagnostics.empty());

  IRRewriter observed(&context, &listener);
  EXPECT_TRUE(failed(observed.notifyMatchFailure(tagged(module.get(), 1), "some reason")));
  EXPECT_EQ(listener.log, (std::vector<std::string>{"failure some reason"}));
  EXPECT_TRUE(diagnostics.empty());
}

} // namespace
