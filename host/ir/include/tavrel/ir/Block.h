//===- Block.h - A list of operations with arguments ------------*- C++ -*-===//
//
// A Block holds its arguments and, in an intrusive list, the operations it
// contains directly. It lives in the block list of a Region. Operations keep
// an order index per block, assigned lazily, so "is A before B" is O(1)
// amortised (the verifier's dominance checks rely on it).
//
// The first few arguments live inside the block, both their values and the
// handles getArguments() answers, so a small block (a named op's payload) is
// a single allocation; further arguments are allocated one by one and their
// handles move to the heap together.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_BLOCK_H
#define TAVREL_IR_BLOCK_H

#include "tavrel/ir/IntrusiveList.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/ValueRange.h"
#include "tavrel/ir/Visitors.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace tavrel {
class Block;
class IRMapping;
class Region;
class TavrelContext;

namespace detail {
class SizeClassAllocator;
template <> struct IListTraits<Operation> {
  static void added(Block* owner, Operation* op);
  static void removed(Block* owner, Operation* op);
  static void destroy(Operation* op);
};
} // namespace detail

/// Iterates the ops of a block that are of class OpT (skipping the others),
/// yielding OpT handles.
template <typename OpT> class OpIterator {
public:
  using BaseIt = detail::IListIterator<Operation, false>;
  using iterator_category = std::forward_iterator_tag;
  using value_type = OpT;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = OpT;

  OpIterator(BaseIt it, BaseIt end) : it(it), end(end) { skip(); }
  OpT operator*() const { return cast<OpT>(&*it); }
  OpIterator& operator++() {
    ++it;
    skip();
    return *this;
  }
  friend bool operator==(const OpIterator& a, const OpIterator& b) { return a.it == b.it; }
  friend bool operator!=(const OpIterator& a, const OpIterator& b) { return a.it != b.it; }

private:
  void skip() {
    while (it != end && !isa<OpT>(&*it))
      ++it;
  }
  BaseIt it, end;
};

class Block : public detail::IListNode<Block> {
public:
  using OpListType = detail::IList<Operation, Block>;
  using iterator = OpListType::iterator;
  using reverse_iterator = OpListType::reverse_iterator;
  using BlockArgListType = ArrayRef<BlockArgument>;
  using args_iterator = const BlockArgument*;

  /// Arguments held inside the block: enough for the payloads of the named
  /// ops (a matmul's has three), which make up most blocks in large modules.
  static constexpr unsigned kInlineArguments = 3;

  /// A block on the heap, for callers with no context at hand.
  Block();
  ~Block();
  /// A block carved from the context's op pool: no malloc and no free. It
  /// must not outlive `context`. Delete it like any other block.
  static Block* create(TavrelContext* context);
  /// Gives the block back to wherever it came from (the pool or the heap),
  /// so `delete block` and the region's teardown suit both kinds.
  static void operator delete(Block* block, std::destroying_delete_t);
  /// The heap form behind `new Block()`, paired with the delete above. Out
  /// of line, so that an optimizer that sees both ends of `new Block()` ...
  /// `delete` does not take the global allocation for a mismatched pair.
  static void* operator new(size_t size);
  /// Only frees the storage of a block whose constructor threw.
  static void operator delete(void* storage);
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  /// The region holding the block, or null.
  Region* getParent() const { return parent; }
  /// The op owning the parent region, or null.
  Operation* getParentOp() const;
  bool isEntryBlock() const;
  /// Unlinks the block from its region and deletes it.
  void erase();
  /// Moves the block before `block` (in block's region).
  void moveBefore(Block* block);
  /// Moves the block to `pos` in `region`.
  void moveBefore(Region* region, detail::IListIterator<Block, false> pos);

  //===--- Arguments ------------------------------------------------------===//

  BlockArgListType getArguments() const { return BlockArgListType(argumentData(), numArgs); }
  unsigned getNumArguments() const { return numArgs; }
  /// Null when `i` is out of range.
  BlockArgument getArgument(unsigned i) const {
    return i < numArgs ? argumentData()[i] : BlockArgument();
  }
  bool args_empty() const { return numArgs == 0; }
  args_iterator args_begin() const { return argumentData(); }
  args_iterator args_end() const { return argumentData() + numArgs; }
  /// The argument types.
  TypeRange getArgumentTypes() const { return TypeRange(getArguments()); }
  BlockArgument addArgument(Type type, Location loc);
  /// Room for `count` argument handles in all, so that adding them moves the
  /// handle list at most once.
  void reserveArguments(unsigned count) {
    if (count > argCapacity())
      growArguments(count);
  }
  /// Adds one argument per type; `locs` gives one location per type.
  SmallVector<BlockArgument> addArguments(TypeRange types, ArrayRef<Location> locs);
  BlockArgument insertArgument(unsigned index, Type type, Location loc);
  /// Erases argument `index`; it must have no uses.
  void eraseArgument(unsigned index);
  void eraseArguments(unsigned start, unsigned count);

  //===--- Operations -----------------------------------------------------===//

  OpListType& getOperations() { return operations; }
  iterator begin() const { return operations.begin(); }
  iterator end() const { return operations.end(); }
  reverse_iterator rbegin() const { return operations.rbegin(); }
  reverse_iterator rend() const { return operations.rend(); }
  bool empty() const { return operations.empty(); }
  size_t size() const { return operations.size(); }
  Operation& front() const { return operations.front(); }
  Operation& back() const { return operations.back(); }
  void push_back(Operation* op) { operations.push_back(op); }
  void push_front(Operation* op) { operations.push_front(op); }
  iterator insert(iterator pos, Operation* op) { return operations.insert(pos, op); }

  /// The last op when it is, or might be, a terminator; null otherwise (also
  /// for an empty block).
  Operation* getTerminator() const;
  /// True when the last op is a terminator (registered with the trait).
  bool mightHaveTerminator() const;

  /// The ops of class OpT, in order.
  template <typename OpT> IteratorRange<OpIterator<OpT>> getOps() const {
    return IteratorRange<OpIterator<OpT>>(OpIterator<OpT>(begin(), end()),
                                          OpIterator<OpT>(end(), end()));
  }
  /// Ops before the terminator (all ops when the last one is no terminator).
  IteratorRange<iterator> without_terminator() const;

  /// Moves the ops from `splitBefore` to the end into a new block inserted
  /// after this one; answers the new block.
  Block* splitBlock(iterator splitBefore);
  Block* splitBlock(Operation* splitBeforeOp);

  //===--- Successors (from the terminator) -------------------------------===//

  SuccessorRange getSuccessors() const;
  unsigned getNumSuccessors() const;
  Block* getSuccessor(unsigned i) const;
  bool hasNoSuccessors() const { return getNumSuccessors() == 0; }

  //===--- Uses -----------------------------------------------------------===//

  /// Drops the operands of every op in the block (recursively), so the ops
  /// can be deleted in any order.
  void dropAllReferences();
  /// Drops every use of the values defined in the block (arguments and
  /// results, recursively).
  void dropAllDefinedValueUses();

  //===--- Walks ----------------------------------------------------------===//

  template <WalkOrder Order = WalkOrder::PostOrder, typename FnT> auto walk(FnT&& callback) {
    return walkRange<Order>(begin(), end(), std::forward<FnT>(callback));
  }
  template <WalkOrder Order = WalkOrder::PostOrder, typename FnT>
  static auto walkRange(iterator first, iterator last, FnT&& callback) {
    using RetT = decltype(detail::walk<Order>(static_cast<Operation*>(nullptr),
                                              std::forward<FnT>(callback)));
    if constexpr (std::is_same_v<RetT, WalkResult>) {
      for (iterator it = first; it != last;) {
        Operation* op = &*it++;
        if (detail::walk<Order>(op, callback).wasInterrupted())
          return WalkResult::interrupt();
      }
      return WalkResult::advance();
    } else {
      for (iterator it = first; it != last;)
        detail::walk<Order>(&*it++, callback);
    }
  }

  //===--- Order of ops ---------------------------------------------------===//

  /// True when the order indices of the ops are current.
  bool isOpOrderValid() const { return orderValid; }
  void invalidateOpOrder() { orderValid = false; }
  /// Renumbers the ops.
  void recomputeOpOrder();

  /// Prints the block (defined by the text printer in host/asm).
  void print(raw_ostream& os);
  void dump();

private:
  friend class Region;
  friend struct detail::IListTraits<Operation>;
  friend struct detail::IListTraits<Block>;
  friend class Operation;

  explicit Block(detail::SizeClassAllocator* pool);

  /// Handles of the arguments, in order: inline while they fit, then on the
  /// heap (the capacity only grows, so the heap form never goes back). The
  /// heap form keeps its capacity in the room the inline handles leave.
  struct HeapHandles {
    BlockArgument* data;
    uint32_t capacity;
  };
  union ArgumentHandles {
    ArgumentHandles() : inlineHandles{} {}
    BlockArgument inlineHandles[kInlineArguments];
    HeapHandles heap;
  };
  static_assert(sizeof(HeapHandles) <= sizeof(BlockArgument[kInlineArguments]),
                "the heap form fits where the inline handles were");
  bool argumentsOnHeap() const { return handlesOnHeap; }
  unsigned argCapacity() const { return handlesOnHeap ? handles.heap.capacity : kInlineArguments; }
  BlockArgument* argumentData() {
    return argumentsOnHeap() ? handles.heap.data : handles.inlineHandles;
  }
  const BlockArgument* argumentData() const {
    return argumentsOnHeap() ? handles.heap.data : handles.inlineHandles;
  }
  /// Moves the handles to a heap list of at least `minCapacity`.
  void growArguments(unsigned minCapacity);
  /// Storage for a new argument: a free inline slot, else its own allocation.
  detail::BlockArgumentImpl* createArgumentImpl(Type type, unsigned index, Location loc);
  /// Drops the argument's uses and frees its storage.
  void destroyArgumentImpl(detail::BlockArgumentImpl* impl);

  Region* parent = nullptr;
  OpListType operations;
  ArgumentHandles handles;
  uint32_t numArgs = 0;
  /// Bit i set: inline slot i holds a live argument.
  uint8_t inlineSlotsInUse = 0;
  bool orderValid = false;
  bool handlesOnHeap = false;
  /// The pool the block was carved from; null for a heap block.
  detail::SizeClassAllocator* const pool;
  detail::InlineBlockArgumentSlots<kInlineArguments> inlineArguments;

  static_assert(kInlineArguments <= 8, "the in-use mask has one bit per inline slot");
  static_assert(kInlineArguments < detail::BlockArgumentImpl::kNotInline,
                "inline slot numbers stay apart from the out-of-line marker");
};

// A payload block with its arguments is one allocation that fits the
// 208-byte malloc size class (200 bytes plus the allocator's header word),
// and takes 200 bytes from the op pool.
static_assert(sizeof(void*) != 8 || sizeof(Block) <= 200, "blocks grew out of their size class");
static_assert(offsetof(detail::InlineBlockArgumentSlots<Block::kInlineArguments>, slots) ==
                  sizeof(Block*),
              "the first inline slot follows the owner pointer directly");

} // namespace tavrel

#endif // TAVREL_IR_BLOCK_H
