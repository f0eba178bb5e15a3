//===- OpBuilder.h - Creating operations at an insertion point --*- C++ -*-===//
//
// OpBuilder extends the attribute/type Builder with an insertion point (a
// block and the position before which new ops go) and an optional Listener
// told about every op and block it inserts. create<OpTy>(loc, args...) runs
// OpTy::build on a fresh OperationState and creates the op at the insertion
// point. ImplicitLocOpBuilder carries a current location so create needs no
// location argument.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_OPBUILDER_H
#define TAVREL_IR_OPBUILDER_H

#include "tavrel/ir/Builder.h"
#include "tavrel/ir/OpDefinition.h"

#include <optional>

namespace tavrel {
class IRMapping;

class OpBuilder : public Builder {
public:
  /// A position in a block: ops are inserted before `point` (the end of the
  /// block appends). Unset when it has no block.
  class InsertPoint {
  public:
    InsertPoint() = default;
    InsertPoint(Block* block, Block::iterator point) : block(block), point(point) {}
    bool isSet() const { return block != nullptr; }
    Block* getBlock() const { return block; }
    Block::iterator getPoint() const { return point; }

  private:
    Block* block = nullptr;
    Block::iterator point;
  };

  /// Observes the builder's insertions. Kinds let derived listeners (the
  /// rewriter's) be recognised without RTTI.
  struct Listener {
    enum class Kind { OpBuilderListener, RewriterBaseListener };
    explicit Listener(Kind kind = Kind::OpBuilderListener) : kind(kind) {}
    virtual ~Listener();
    Kind getKind() const { return kind; }
    /// `previous` is where the op was before (unset for a new op).
    virtual void notifyOperationInserted(Operation* op, InsertPoint previous);
    /// `previous` is the region the block was in (null for a new block).
    virtual void notifyBlockInserted(Block* block, Region* previous, Region::iterator previousIt);

  private:
    Kind kind;
  };

  /// No insertion point: created ops belong to no block.
  explicit OpBuilder(TavrelContext* ctx, Listener* listener = nullptr)
      : Builder(ctx), listener(listener) {}
  /// Inserting before `op`.
  explicit OpBuilder(Operation* op, Listener* listener = nullptr)
      : OpBuilder(op->getContext(), listener) {
    setInsertionPoint(op);
  }
  /// Inserting before `point` in `block`; the context comes from the
  /// block's op, or (for a block of a region not yet owned by an op) from
  /// its ops or argument types.
  OpBuilder(Block* block, Block::iterator point, Listener* listener = nullptr)
      : OpBuilder(getContextOf(block), listener) {
    setInsertionPoint(block, point);
  }
  /// The context of whatever `block` holds or sits in; null when nothing
  /// tells.
  static TavrelContext* getContextOf(Block* block);
  /// Builders at the start / end of a block.
  static OpBuilder atBlockBegin(Block* block, Listener* listener = nullptr);
  static OpBuilder atBlockEnd(Block* block, Listener* listener = nullptr);
  static OpBuilder atBlockTerminator(Block* block, Listener* listener = nullptr);

  void setListener(Listener* newListener) { listener = newListener; }
  Listener* getListener() const { return listener; }

  //===--- Insertion point ------------------------------------------------===//

  void clearInsertionPoint() {
    block = nullptr;
    insertPoint = Block::iterator();
  }
  InsertPoint saveInsertionPoint() const { return InsertPoint(block, insertPoint); }
  /// An unset point is restored as unset.
  void restoreInsertionPoint(InsertPoint ip) {
    if (ip.isSet())
      setInsertionPoint(ip.getBlock(), ip.getPoint());
    else
      clearInsertionPoint();
  }
  void setInsertionPoint(Block* newBlock, Block::iterator point) {
    block = newBlock;
    insertPoint = point;
  }
  /// Before `op`.
  void setInsertionPoint(Operation* op) { setInsertionPoint(op->getBlock(), Block::iterator(op)); }
  void setInsertionPointAfter(Operation* op) {
    setInsertionPoint(op->getBlock(), std::next(Block::iterator(op)));
  }
  /// After the defining op of `value`, or at the start of its block.
  void setInsertionPointAfterValue(Value value);
  void setInsertionPointToStart(Block* newBlock) { setInsertionPoint(newBlock, newBlock->begin()); }
  void setInsertionPointToEnd(Block* newBlock) { setInsertionPoint(newBlock, newBlock->end()); }
  /// The insertion block, null when unset.
  Block* getInsertionBlock() const { return block; }
  Block::iterator getInsertionPoint() const { return insertPoint; }
  /// The block containing the insertion point, or null.
  Block* getBlock() const { return block; }

  /// Restores the builder's insertion point when it goes out of scope.
  class InsertionGuard {
  public:
    explicit InsertionGuard(OpBuilder& builder)
        : builder(&builder), ip(builder.saveInsertionPoint()) {}
    ~InsertionGuard() {
      if (builder)
        builder->restoreInsertionPoint(ip);
    }
    InsertionGuard(const InsertionGuard&) = delete;
    InsertionGuard(InsertionGuard&& other) noexcept : builder(other.builder), ip(other.ip) {
      other.builder = nullptr;
    }

  private:
    OpBuilder* builder;
    InsertPoint ip;
  };

  //===--- Blocks ---------------------------------------------------------===//

  /// A new block with arguments of `argTypes` (locations from `locs`, the
  /// unknown location where `locs` runs short) before `insertPt` in
  /// `parent` (an unset iterator means the end); the insertion point moves
  /// to the block's end.
  Block* createBlock(Region* parent, Region::iterator insertPt = {}, TypeRange argTypes = {},
                     ArrayRef<Location> locs = {});
  /// A new block before `insertBefore`, in its region.
  Block* createBlock(Block* insertBefore, TypeRange argTypes = {}, ArrayRef<Location> locs = {});

  //===--- Operations -----------------------------------------------------===//

  /// Inserts `op` at the insertion point (when set) and notifies.
  Operation* insert(Operation* op);
  /// Creates the op from `state` at the insertion point.
  Operation* create(const OperationState& state);
  Operation* create(Location loc, StringAttr opName, ValueRange operands, TypeRange types = {},
                    ArrayRef<NamedAttribute> attributes = {}, BlockRange successors = {},
                    MutableArrayRef<std::unique_ptr<Region>> regions = {});

  /// Builds an OpTy: a state under the op's name, OpTy::build, creation at
  /// the insertion point. A null handle when the created op is not an OpTy
  /// (its dialect is not loaded); the op stays inserted.
  template <typename OpTy, typename... Args> OpTy create(Location location, Args&&... args) {
    OperationState state(location, OperationName(OpTy::getOperationName(), getContext()));
    requireRegisteredOperation(state.name);
    OpTy::build(*this, state, std::forward<Args>(args)...);
    Operation* op = create(state);
    return dyn_cast<OpTy>(op);
  }

  /// Builds an OpTy and folds it at once: a value result replaces the op
  /// (which is erased), an attribute result is materialized at the
  /// insertion point through the op's dialect; otherwise the op stays.
  /// Answers the op's single result, or what it folded to.
  template <typename OpTy, typename... Args> Value createOrFold(Location location, Args&&... args) {
    SmallVector<Value, 1> results;
    createOrFold<OpTy>(results, location, std::forward<Args>(args)...);
    return results.empty() ? Value() : results.front();
  }
  template <typename OpTy, typename... Args>
  void createOrFold(SmallVectorImpl<Value>& results, Location location, Args&&... args) {
    OperationState state(location, OperationName(OpTy::getOperationName(), getContext()));
    requireRegisteredOperation(state.name);
    OpTy::build(*this, state, std::forward<Args>(args)...);
    // Inserted before folding (fold hooks may look at the parent), but the
    // listener hears of it only when it stays.
    Operation* op = Operation::create(state);
    if (block)
      block->getOperations().insert(insertPoint, op);
    if (succeeded(tryFold(op, results))) {
      op->erase();
      return;
    }
    notifyInserted(op);
    results.clear();
    for (Value v : op->getResults())
      results.push_back(v);
  }
  /// Folds `op`: on success `results` holds the values
  /// replacing its results, constants materialized at the insertion point.
  LogicalResult tryFold(Operation* op, SmallVectorImpl<Value>& results);

  /// Deep-copies `op` at the insertion point, mapping through `mapper`.
  Operation* clone(Operation& op, IRMapping& mapper);
  Operation* clone(Operation& op);
  Operation* cloneWithoutRegions(Operation& op);
  template <typename OpT> OpT cloneWithoutRegions(OpT op) {
    return cast<OpT>(cloneWithoutRegions(*op.getOperation()));
  }

protected:
  void notifyInserted(Operation* op);

  Listener* listener = nullptr;

private:
  Block* block = nullptr;
  Block::iterator insertPoint;
};

/// An OpBuilder with a current location.
class ImplicitLocOpBuilder : public OpBuilder {
public:
  ImplicitLocOpBuilder(Location loc, const OpBuilder& builder) : OpBuilder(builder), curLoc(loc) {}
  ImplicitLocOpBuilder(Location loc, TavrelContext* ctx, Listener* listener = nullptr)
      : OpBuilder(ctx, listener), curLoc(loc) {}
  ImplicitLocOpBuilder(Location loc, Operation* op, Listener* listener = nullptr)
      : OpBuilder(op, listener), curLoc(loc) {}
  static ImplicitLocOpBuilder atBlockBegin(Location loc, Block* block,
                                           Listener* listener = nullptr);
  static ImplicitLocOpBuilder atBlockEnd(Location loc, Block* block, Listener* listener = nullptr);

  Location getLoc() const { return curLoc; }
  void setLoc(Location loc) { curLoc = loc; }

  /// Creation from a state keeps working beside the location-free form.
  Operation* create(const OperationState& state) { return OpBuilder::create(state); }
  template <typename OpTy, typename... Args> OpTy create(Args&&... args) {
    return OpBuilder::create<OpTy>(curLoc, std::forward<Args>(args)...);
  }
  template <typename OpTy, typename... Args> Value createOrFold(Args&&... args) {
    return OpBuilder::createOrFold<OpTy>(curLoc, std::forward<Args>(args)...);
  }
  template <typename OpTy, typename... Args>
  void createOrFold(SmallVectorImpl<Value>& results, Args&&... args) {
    OpBuilder::createOrFold<OpTy>(results, curLoc, std::forward<Args>(args)...);
  }

  InFlightDiagnostic emitError(const Twine& message);
  InFlightDiagnostic emitWarning(const Twine& message);
  InFlightDiagnostic emitRemark(const Twine& message);

private:
  Location curLoc;
};

/// A new op with `op`'s name, location, properties (copied), discardable
/// attributes and deep-cloned regions, but the given result types and
/// operands, inserted at the builder's insertion point.
Operation* clone(OpBuilder& b, Operation* op, TypeRange newResultTypes, ValueRange newOperands);
template <typename OpT>
OpT clone(OpBuilder& b, OpT op, TypeRange newResultTypes, ValueRange newOperands) {
  return cast<OpT>(clone(b, op.getOperation(), newResultTypes, newOperands));
}

} // namespace tavrel

#endif // TAVREL_IR_OPBUILDER_H
