//===- Region.h - A list of blocks owned by an operation --------*- C++ -*-===//
//
// A Region is owned by an operation (or, before creation, by an
// OperationState) and holds its blocks in an intrusive list. An empty region
// is legal.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_REGION_H
#define TAVREL_IR_REGION_H

#include "tavrel/ir/Block.h"
#include "tavrel/ir/IntrusiveList.h"
#include "tavrel/ir/Visitors.h"

namespace tavrel {
class IRMapping;
class Operation;
class TavrelContext;

namespace detail {
template <> struct IListTraits<Block> {
  static void added(Region* owner, Block* block);
  static void removed(Region* owner, Block* block);
  static void destroy(Block* block);
};
} // namespace detail

class Region {
public:
  using BlockListType = detail::IList<Block, Region>;
  using iterator = BlockListType::iterator;
  using reverse_iterator = BlockListType::reverse_iterator;

  Region();
  explicit Region(Operation* container);
  ~Region();
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  /// The owning op's context; null for a region without an owner.
  TavrelContext* getContext() const;
  Location getLoc() const;
  /// The op holding the region (null while owned by an OperationState).
  Operation* getParentOp() const { return container; }
  /// The region holding the parent op, or null.
  Region* getParentRegion() const;
  /// Position among the parent op's regions.
  unsigned getRegionNumber() const;

  BlockListType& getBlocks() { return blocks; }
  iterator begin() const { return blocks.begin(); }
  iterator end() const { return blocks.end(); }
  reverse_iterator rbegin() const { return blocks.rbegin(); }
  reverse_iterator rend() const { return blocks.rend(); }
  bool empty() const { return blocks.empty(); }
  size_t getNumBlocks() const { return blocks.size(); }
  Block& front() const { return blocks.front(); }
  Block& back() const { return blocks.back(); }
  bool hasOneBlock() const { return blocks.size() == 1; }
  void push_back(Block* block) { blocks.push_back(block); }
  void push_front(Block* block) { blocks.push_front(block); }
  iterator insert(iterator pos, Block* block) { return blocks.insert(pos, block); }
  /// Appends a new empty block and answers it.
  Block& emplaceBlock();

  /// The entry block's arguments (empty for an empty region).
  Block::BlockArgListType getArguments() const;
  unsigned getNumArguments() const;
  BlockArgument getArgument(unsigned i) const;
  BlockArgument addArgument(Type type, Location loc);

  /// Moves every block of `other` into this region, replacing what it held.
  void takeBody(Region& other);
  /// Deep-copies the blocks to the end of `dest` (or before `destPos`),
  /// remapping values and blocks through `mapper`.
  void cloneInto(Region* dest, IRMapping& mapper);
  void cloneInto(Region* dest, iterator destPos, IRMapping& mapper);

  /// True when `other` is this region or nested in it.
  bool isAncestor(Region* other) const;
  bool isProperAncestor(Region* other) const { return this != other && isAncestor(other); }
  /// The ancestor of `op` (or `op` itself) whose block is in this region.
  Operation* findAncestorOpInRegion(Operation& op) const;
  Block* findAncestorBlockInRegion(Block& block) const;

  void dropAllReferences();

  template <WalkOrder Order = WalkOrder::PostOrder, typename FnT> auto walk(FnT&& callback) {
    using RetT = decltype(detail::walk<Order>(static_cast<Operation*>(nullptr), callback));
    if constexpr (std::is_same_v<RetT, WalkResult>) {
      for (iterator it = begin(); it != end();) {
        Block& block = *it++;
        if (block.walk<Order>(callback).wasInterrupted())
          return WalkResult::interrupt();
      }
      return WalkResult::advance();
    } else {
      for (iterator it = begin(); it != end();) {
        Block& block = *it++;
        block.walk<Order>(callback);
      }
    }
  }

  /// Ops of class OpT in the region's blocks (not nested), in order.
  template <typename OpT> SmallVector<OpT> getOps() const {
    SmallVector<OpT> ops;
    for (Block& block : *this)
      for (OpT op : block.getOps<OpT>())
        ops.push_back(op);
    return ops;
  }

private:
  friend class Operation;
  friend struct detail::IListTraits<Block>;
  BlockListType blocks;
  Operation* container = nullptr;
};

} // namespace tavrel

#endif // TAVREL_IR_REGION_H
