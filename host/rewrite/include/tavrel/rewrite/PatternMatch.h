//===- PatternMatch.h - Rewrite patterns and the rewriter -------*- C++ -*-===//
//
// A RewritePattern matches an op and rewrites it through a PatternRewriter.
// A pattern is rooted on one op name, on an interface (it is tried on every
// op implementing it), on a trait, or on any op; its benefit orders it
// against the other patterns that apply to the same op (higher first).
//
//   struct FoldDoubleNeg : OpRewritePattern<NegOp> {
//     using OpRewritePattern::OpRewritePattern;
//     LogicalResult matchAndRewrite(NegOp op,
//                                   PatternRewriter &rewriter) const override {
//       auto inner = op.getInput().getDefiningOp<NegOp>();
//       if (!inner)
//         return rewriter.notifyMatchFailure(op, "input is not a negation");
//       rewriter.replaceOp(op, inner.getInput());
//       return success();
//     }
//   };
//
// RewritePatternSet collects patterns (class patterns get their class name
// as debug name; plain functions `LogicalResult f(Op, PatternRewriter&)`
// become patterns rooted on Op without one) and owns them.
//
// All IR changes made by a pattern go through the rewriter so that the
// driver (and any attached RewriterBase::Listener) sees them: creation at the
// insertion point, replacement, erasure, in-place modification, moves and
// block/region inlining. `notifyMatchFailure` hands its reason to the
// listener only; it never emits a diagnostic.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_REWRITE_PATTERNMATCH_H
#define TAVREL_REWRITE_PATTERNMATCH_H

#include "quarn/TypeName.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/OpDefinition.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {
class PatternRewriter;

//===----------------------------------------------------------------------===//
// PatternBenefit
//===----------------------------------------------------------------------===//

/// How profitable a pattern is; patterns with a higher benefit are tried
/// first. "Impossible to match" patterns are never tried.
class PatternBenefit {
  static constexpr unsigned short kImpossible = std::numeric_limits<unsigned short>::max();

public:
  PatternBenefit() = default;
  PatternBenefit(unsigned benefit)
      : benefit(benefit >= kImpossible ? kImpossible - 1 : static_cast<unsigned short>(benefit)) {}
  static PatternBenefit impossibleToMatch() {
    PatternBenefit b;
    b.benefit = kImpossible;
    return b;
  }
  bool isImpossibleToMatch() const { return benefit == kImpossible; }
  unsigned short getBenefit() const { return benefit; }

  friend bool operator==(PatternBenefit a, PatternBenefit b) { return a.benefit == b.benefit; }
  friend bool operator<(PatternBenefit a, PatternBenefit b) { return a.benefit < b.benefit; }
  friend bool operator>(PatternBenefit a, PatternBenefit b) { return b < a; }
  friend bool operator<=(PatternBenefit a, PatternBenefit b) { return !(b < a); }
  friend bool operator>=(PatternBenefit a, PatternBenefit b) { return !(a < b); }

private:
  unsigned short benefit = 0;
};

//===----------------------------------------------------------------------===//
// RewritePattern
//===----------------------------------------------------------------------===//

/// Root tags of patterns that are not rooted on one op name.
struct MatchAnyOpTypeTag {};
struct MatchInterfaceOpTypeTag {};
struct MatchTraitOpTypeTag {};

class RewritePattern {
public:
  enum class RootKind { OpName, Interface, Trait, Any };

  /// Rooted on the op named `rootName`.
  RewritePattern(StringRef rootName, PatternBenefit benefit, TavrelContext* context,
                 ArrayRef<StringRef> generatedNames = {});
  /// Tried on every op.
  RewritePattern(MatchAnyOpTypeTag, PatternBenefit benefit, TavrelContext* context,
                 ArrayRef<StringRef> generatedNames = {});
  /// Tried on every op implementing the interface.
  RewritePattern(MatchInterfaceOpTypeTag, TypeID interfaceID, PatternBenefit benefit,
                 TavrelContext* context, ArrayRef<StringRef> generatedNames = {});
  /// Tried on every op with the trait.
  RewritePattern(MatchTraitOpTypeTag, TypeID traitID, PatternBenefit benefit,
                 TavrelContext* context, ArrayRef<StringRef> generatedNames = {});

  virtual ~RewritePattern();
  RewritePattern(const RewritePattern&) = delete;
  RewritePattern& operator=(const RewritePattern&) = delete;

  /// Matches `op` and, on success, rewrites it. A failing match must leave
  /// the IR unchanged.
  virtual LogicalResult matchAndRewrite(Operation* op, PatternRewriter& rewriter) const;

  RootKind getRootKindTag() const { return rootKindTag; }
  /// The root op name of a name-rooted pattern.
  std::optional<OperationName> getRootKind() const { return rootName; }
  /// The interface of an interface-rooted pattern.
  std::optional<TypeID> getRootInterfaceID() const {
    return rootKindTag == RootKind::Interface ? std::optional<TypeID>(rootID) : std::nullopt;
  }
  /// The trait of a trait-rooted pattern.
  std::optional<TypeID> getRootTraitID() const {
    return rootKindTag == RootKind::Trait ? std::optional<TypeID>(rootID) : std::nullopt;
  }
  /// True when the pattern would be tried on `op` (root name, interface or
  /// trait); says nothing about whether it matches.
  bool appliesTo(Operation* op) const;

  PatternBenefit getBenefit() const { return benefit; }
  TavrelContext* getContext() const { return context; }
  ArrayRef<OperationName> getGeneratedOps() const { return generatedOps; }

  /// Class patterns added to a set carry their class name; function
  /// patterns carry none.
  StringRef getDebugName() const { return debugName; }
  void setDebugName(StringRef name) { debugName = std::string(name); }
  ArrayRef<std::string> getDebugLabels() const { return debugLabels; }
  void addDebugLabels(ArrayRef<StringRef> labels);
  void addDebugLabels(StringRef label);

  /// Constructs T and gives it its class name as debug name when it set
  /// none itself.
  template <typename T, typename... Args> static std::unique_ptr<T> create(Args&&... args) {
    auto pattern = std::make_unique<T>(std::forward<Args>(args)...);
    if (pattern->getDebugName().empty())
      pattern->setDebugName(quarn::getTypeName<T>());
    return pattern;
  }

private:
  /// Keeps the vtable and type data in one object file.
  virtual void anchor();

  void setGeneratedOps(ArrayRef<StringRef> names);

  RootKind rootKindTag;
  std::optional<OperationName> rootName;
  TypeID rootID;
  PatternBenefit benefit;
  TavrelContext* context;
  SmallVector<OperationName, 2> generatedOps;
  std::string debugName;
  std::vector<std::string> debugLabels;
};

namespace detail {
/// Typed base: the untyped matchAndRewrite casts the root and calls the
/// typed one. Virtual slots: destructor, untyped match, anchor, typed match.
template <typename SourceOp> class OpOrInterfaceRewritePatternBase : public RewritePattern {
public:
  using RewritePattern::RewritePattern;

  LogicalResult matchAndRewrite(Operation* op, PatternRewriter& rewriter) const final {
    return matchAndRewrite(cast<SourceOp>(op), rewriter);
  }
  virtual LogicalResult matchAndRewrite(SourceOp op, PatternRewriter& rewriter) const = 0;
};
} // namespace detail

/// Rooted on SourceOp's name.
template <typename SourceOp>
class OpRewritePattern : public detail::OpOrInterfaceRewritePatternBase<SourceOp> {
public:
  using OpRewritePatternBase = OpRewritePattern;
  OpRewritePattern(TavrelContext* context, PatternBenefit benefit = 1,
                   ArrayRef<StringRef> generatedNames = {})
      : detail::OpOrInterfaceRewritePatternBase<SourceOp>(SourceOp::getOperationName(), benefit,
                                                          context, generatedNames) {}
};

/// Rooted on an interface: tried on every op that implements it and
/// receives the op as the interface handle.
template <typename SourceInterface>
class OpInterfaceRewritePattern : public detail::OpOrInterfaceRewritePatternBase<SourceInterface> {
public:
  OpInterfaceRewritePattern(TavrelContext* context, PatternBenefit benefit = 1)
      : detail::OpOrInterfaceRewritePatternBase<SourceInterface>(
            MatchInterfaceOpTypeTag(), SourceInterface::getInterfaceID(), benefit, context) {}
};

/// Rooted on a trait: tried on every op with it.
template <template <typename> class TraitType> class OpTraitRewritePattern : public RewritePattern {
public:
  OpTraitRewritePattern(TavrelContext* context, PatternBenefit benefit = 1)
      : RewritePattern(MatchTraitOpTypeTag(), getTraitID<TraitType>(), benefit, context) {}
};

//===----------------------------------------------------------------------===//
// RewriterBase
//===----------------------------------------------------------------------===//

/// A builder that routes every IR change through listener notifications.
class RewriterBase : public OpBuilder {
public:
  /// Observes a rewriter. Every notification has an empty default body.
  struct Listener : public OpBuilder::Listener {
    Listener() : OpBuilder::Listener(Kind::RewriterBaseListener) {}
    static bool classof(const OpBuilder::Listener* base) {
      return base->getKind() == Kind::RewriterBaseListener;
    }

    /// `op` was changed in place (operands, attributes, types, regions).
    virtual void notifyOperationModified(Operation* op);
    /// `op`'s results are about to be replaced by `replacement`'s.
    virtual void notifyOperationReplaced(Operation* op, Operation* replacement);
    /// `op`'s results are about to be replaced by `replacement`.
    virtual void notifyOperationReplaced(Operation* op, ValueRange replacement);
    /// `op` is about to be erased (nested ops are notified before it).
    virtual void notifyOperationErased(Operation* op);
    /// `block` is about to be erased.
    virtual void notifyBlockErased(Block* block);
    /// A pattern failed to match; `reasonCallback` writes the reason into
    /// the diagnostic it is given.
    virtual void notifyMatchFailure(Location loc, function_ref<void(Diagnostic&)> reasonCallback);
    /// A pattern is about to be tried on `op` / has been tried.
    virtual void notifyPatternBegin(const RewritePattern& pattern, Operation* op);
    virtual void notifyPatternEnd(const RewritePattern& pattern, LogicalResult status);
  };

  /// Forwards every notification to another listener (may be null).
  struct ForwardingListener : public Listener {
    explicit ForwardingListener(OpBuilder::Listener* listener) : listener(listener) {}
    void notifyOperationInserted(Operation* op, InsertPoint previous) override;
    void notifyBlockInserted(Block* block, Region* previous, Region::iterator previousIt) override;
    void notifyOperationModified(Operation* op) override;
    void notifyOperationReplaced(Operation* op, Operation* replacement) override;
    void notifyOperationReplaced(Operation* op, ValueRange replacement) override;
    void notifyOperationErased(Operation* op) override;
    void notifyBlockErased(Block* block) override;
    void notifyMatchFailure(Location loc, function_ref<void(Diagnostic&)> reasonCallback) override;
    void notifyPatternBegin(const RewritePattern& pattern, Operation* op) override;
    void notifyPatternEnd(const RewritePattern& pattern, LogicalResult status) override;

  private:
    Listener* rewriteListener() const;
    OpBuilder::Listener* listener;
  };

  //===--- Creation and replacement ---------------------------------------===//

  /// Creates OpTy at `op`'s location at the insertion point and replaces
  /// `op` by it.
  template <typename OpTy, typename... Args>
  OpTy replaceOpWithNewOp(Operation* op, Args&&... args) {
    auto newOp = create<OpTy>(op->getLoc(), std::forward<Args>(args)...);
    replaceOp(op, newOp.getOperation());
    return newOp;
  }
  /// Replaces every use of `op`'s results by `newValues` (one per result)
  /// and erases `op`.
  void replaceOp(Operation* op, ValueRange newValues);
  /// The same with `newOp`'s results.
  void replaceOp(Operation* op, Operation* newOp);
  /// Erases `op`, whose results must be unused, and everything nested.
  void eraseOp(Operation* op);
  /// Erases `block` (unlinked from its region) and its ops; its arguments
  /// must be unused outside of it.
  void eraseBlock(Block* block);

  //===--- Uses -----------------------------------------------------------===//

  /// Each user of `from` is notified as modified.
  void replaceAllUsesWith(Value from, Value to);
  void replaceAllUsesWith(ValueRange from, ValueRange to);
  void replaceAllOpUsesWith(Operation* from, ValueRange to);
  void replaceAllOpUsesWith(Operation* from, Operation* to);
  /// Every use except those owned by `exceptedUser`.
  void replaceAllUsesExcept(Value from, Value to, Operation* exceptedUser);
  /// The uses for which `shouldReplace` answers true.
  void replaceUsesWithIf(Value from, Value to, function_ref<bool(OpOperand&)> shouldReplace);
  void replaceUsesWithIf(ValueRange from, ValueRange to,
                         function_ref<bool(OpOperand&)> shouldReplace);

  //===--- In-place modification ------------------------------------------===//

  /// Brackets changes made directly on `op`; the finalize call notifies.
  virtual void startOpModification(Operation*) {}
  virtual void finalizeOpModification(Operation* op);
  virtual void cancelOpModification(Operation*) {}
  template <typename CallableT> void modifyOpInPlace(Operation* op, CallableT&& callable) {
    startOpModification(op);
    callable();
    finalizeOpModification(op);
  }

  //===--- Moving blocks, regions and ops ----------------------------------===//

  /// Moves every block of `region` before `before` in `parent`.
  void inlineRegionBefore(Region& region, Region& parent, Region::iterator before);
  void inlineRegionBefore(Region& region, Block* before);
  /// Moves the ops of `source` before `before` in `dest`, replacing the
  /// uses of `source`'s arguments by `argValues` (one per argument), and
  /// erases `source`, which must not be `dest`.
  void inlineBlockBefore(Block* source, Block* dest, Block::iterator before,
                         ValueRange argValues = {});
  void inlineBlockBefore(Block* source, Operation* op, ValueRange argValues = {});
  /// Appends the ops of `source` to `dest` (see inlineBlockBefore).
  void mergeBlocks(Block* source, Block* dest, ValueRange argValues = {});
  /// Splits `block` before `before`; the new block holds the tail.
  Block* splitBlock(Block* block, Block::iterator before);
  void moveOpBefore(Operation* op, Operation* existingOp);
  void moveOpBefore(Operation* op, Block* block, Block::iterator iterator);
  void moveOpAfter(Operation* op, Operation* existingOp);
  void moveOpAfter(Operation* op, Block* block, Block::iterator iterator);
  void moveBlockBefore(Block* block, Block* anotherBlock);
  void moveBlockBefore(Block* block, Region* region, Region::iterator iterator);

  //===--- Match failures ---------------------------------------------------===//

  /// Hands the reason to the listener (when it is a rewriter listener) and
  /// answers failure. Never emits a diagnostic.
  LogicalResult notifyMatchFailure(Location loc, function_ref<void(Diagnostic&)> reasonCallback);
  LogicalResult notifyMatchFailure(Location loc, const Twine& reason);
  LogicalResult notifyMatchFailure(Operation* op, const Twine& reason) {
    return notifyMatchFailure(op->getLoc(), reason);
  }
  LogicalResult notifyMatchFailure(Operation* op, function_ref<void(Diagnostic&)> reasonCallback) {
    return notifyMatchFailure(op->getLoc(), reasonCallback);
  }
  template <typename OpT>
  requires std::is_base_of_v<OpState, OpT> LogicalResult notifyMatchFailure(OpT op,
                                                                            const Twine& reason) {
    return notifyMatchFailure(op->getLoc(), reason);
  }

  /// The listener when it is a rewriter listener, else null.
  Listener* getRewriteListener() const;

protected:
  explicit RewriterBase(TavrelContext* context, OpBuilder::Listener* listener = nullptr)
      : OpBuilder(context, listener) {}
  explicit RewriterBase(const OpBuilder& builder) : OpBuilder(builder) {}

private:
  void notifyErasedRecursively(Operation* op, Listener* rewriteListener);
};

/// The rewriter handed to patterns.
class PatternRewriter : public RewriterBase {
public:
  explicit PatternRewriter(TavrelContext* context, OpBuilder::Listener* listener = nullptr)
      : RewriterBase(context, listener) {}
  explicit PatternRewriter(const OpBuilder& builder) : RewriterBase(builder) {}
};

/// A rewriter for code outside any driver, at a builder's insertion point.
class IRRewriter : public RewriterBase {
public:
  explicit IRRewriter(TavrelContext* context, OpBuilder::Listener* listener = nullptr)
      : RewriterBase(context, listener) {}
  explicit IRRewriter(const OpBuilder& builder) : RewriterBase(builder) {}
};

//===----------------------------------------------------------------------===//
// RewritePatternSet
//===----------------------------------------------------------------------===//

class RewritePatternSet {
  using PatternList = std::vector<std::unique_ptr<RewritePattern>>;

public:
  explicit RewritePatternSet(TavrelContext* context) : context(context) {}
  RewritePatternSet(TavrelContext* context, std::unique_ptr<RewritePattern> pattern)
      : context(context) {
    patterns.push_back(std::move(pattern));
  }
  RewritePatternSet(RewritePatternSet&&) = default;
  RewritePatternSet& operator=(RewritePatternSet&&) = default;

  TavrelContext* getContext() const { return context; }
  PatternList& getNativePatterns() { return patterns; }
  const PatternList& getNativePatterns() const { return patterns; }
  size_t size() const { return patterns.size(); }
  bool empty() const { return patterns.empty(); }
  void clear() { patterns.clear(); }

  /// Constructs each pattern class with (arg, args...) in order; each gets
  /// its class name as debug name.
  template <typename... Ts, typename ConstructorArg, typename... ConstructorArgs>
  requires(sizeof...(Ts) != 0) RewritePatternSet& add(ConstructorArg&& arg,
                                                      ConstructorArgs&&... args) {
    (patterns.push_back(RewritePattern::create<Ts>(arg, args...)), ...);
    return *this;
  }
  /// Pattern classes constructed without arguments.
  template <typename... Ts>
  requires(sizeof...(Ts) != 0) RewritePatternSet& add() {
    (patterns.push_back(RewritePattern::create<Ts>()), ...);
    return *this;
  }
  RewritePatternSet& add(std::unique_ptr<RewritePattern> pattern) {
    patterns.push_back(std::move(pattern));
    return *this;
  }
  /// A plain function as a pattern rooted on OpTy, without debug name.
  template <typename OpTy>
  RewritePatternSet& add(LogicalResult (*implFn)(OpTy, PatternRewriter&),
                         PatternBenefit benefit = 1, ArrayRef<StringRef> generatedNames = {}) {
    patterns.push_back(std::make_unique<FnPattern<OpTy>>(context, benefit, generatedNames, implFn));
    return *this;
  }
  /// A callable `LogicalResult(OpTy, PatternRewriter&)` rooted on OpTy.
  template <typename OpTy>
  RewritePatternSet& addFn(std::function<LogicalResult(OpTy, PatternRewriter&)> implFn,
                           PatternBenefit benefit = 1) {
    patterns.push_back(std::make_unique<FnPattern<OpTy>>(context, benefit, ArrayRef<StringRef>(),
                                                         std::move(implFn)));
    return *this;
  }
  template <typename... Ts, typename ConstructorArg, typename... ConstructorArgs>
  RewritePatternSet& insert(ConstructorArg&& arg, ConstructorArgs&&... args) {
    return add<Ts...>(std::forward<ConstructorArg>(arg), std::forward<ConstructorArgs>(args)...);
  }
  /// Moves the patterns of `other` to the end of this set.
  RewritePatternSet& add(RewritePatternSet&& other);

private:
  template <typename OpTy> class FnPattern : public OpRewritePattern<OpTy> {
  public:
    FnPattern(TavrelContext* context, PatternBenefit benefit, ArrayRef<StringRef> generatedNames,
              std::function<LogicalResult(OpTy, PatternRewriter&)> fn)
        : OpRewritePattern<OpTy>(context, benefit, generatedNames), fn(std::move(fn)) {}
    LogicalResult matchAndRewrite(OpTy op, PatternRewriter& rewriter) const override {
      return fn(op, rewriter);
    }

  private:
    std::function<LogicalResult(OpTy, PatternRewriter&)> fn;
  };

  TavrelContext* context;
  PatternList patterns;
};

} // namespace tavrel

#endif // TAVREL_REWRITE_PATTERNMATCH_H
