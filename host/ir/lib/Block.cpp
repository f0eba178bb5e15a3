//===- Block.cpp - Blocks, regions and walks ------------------------------===//

#include "tavrel/ir/Block.h"

#include "ContextImpl.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/IRMapping.h"
#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/Region.h"

#include <algorithm>
#include <bit>

using namespace tavrel;

//===----------------------------------------------------------------------===//
// List traits: parent pointers and op order
//===----------------------------------------------------------------------===//

void detail::IListTraits<Operation>::added(Block* owner, Operation* op) {
  op->block = owner;
  // Once the order is invalid there is no point in choosing an index: recomputeOpOrder overwrites
  // the index of every op in the block.
  if (!owner->orderValid)
    return;
  // Keep the order valid when the new op fits between its neighbours.
  Block::iterator it(op);
  Operation* prev = it == owner->begin() ? nullptr : &*std::prev(it);
  Operation* next = std::next(it) == owner->end() ? nullptr : &*std::next(it);
  // A missing predecessor counts as index 0. Renumbering starts at kOrderStride, not 0, which
  // leaves a gap for ops inserted at the front.
  unsigned low = prev ? prev->orderIndex : 0;
  if (!next) {
    // Tested before the addition, so that low + kOrderStride can neither wrap around nor reach
    // kInvalidOrderIndex. An append too close to the top gives up the order instead.
    if (low > Operation::kInvalidOrderIndex - 2 * Operation::kOrderStride) {
      owner->invalidateOpOrder();
      return;
    }
    op->orderIndex = low + Operation::kOrderStride;
    return;
  }
  unsigned high = next->orderIndex;
  // The first test guards the second, as high - low is unsigned and would wrap if high were
  // smaller. Neighbours such as 16 and 17 have no free index between them, so the whole order is
  // dropped.
  if (high <= low || high - low < 2) {
    owner->invalidateOpOrder();
    return;
  }
  // Takes the midpoint: between 16 and 32 the op gets 24, and one inserted before it gets 20.
  // Adding half the gap to low avoids the overflow that low + high could cause.
  op->orderIndex = low + (high - low) / 2;
}

void detail::IListTraits<Operation>::removed(Block*, Operation* op) {
  // Only the parent pointer is cleared. The order indices of the remaining ops still rise after a
  // removal, so the block's order stays valid.
  op->block = nullptr;
}

void detail::IListTraits<Operation>::destroy(Operation* op) {
  op->destroy();
}

void detail::IListTraits<Block>::added(Region* owner, Block* block) {
  block->parent = owner;
}
void detail::IListTraits<Block>::removed(Region*, Block* block) {
  block->parent = nullptr;
}
void detail::IListTraits<Block>::destroy(Block* block) {
  // Goes through Block's destroying operator delete, so pooled and heap blocks can share one list.
  delete block;
}

//===----------------------------------------------------------------------===//
// Block
//===----------------------------------------------------------------------===//

// An empty block's order is trivially valid; appended ops are then numbered
// as they come, so ordering queries on freshly built IR need no renumbering.
Block::Block() : Block(nullptr) {}

Block::Block(detail::SizeClassAllocator* pool) : operations(this), orderValid(true), pool(pool) {
  // Inline arguments carry no owner of their own (createArgumentImpl passes none), so the block is
  // recorded once beside their slots.
  inlineArguments.owner = this;
}

Block* Block::create(TavrelContext* context) {
  detail::SizeClassAllocator& allocator = context->getImpl().opAllocator;
  // The global placement form is spelled out because Block declares its own operator new, which
  // hides it. The allocator is handed to the constructor so that deletion can return the memory to
  // it.
  return ::new (allocator.allocate(sizeof(Block))) Block(&allocator);
}

void* Block::operator new(size_t size) {
  // A plain new Block() takes heap memory and leaves pool null, which is how operator delete later
  // tells it from a block made by create.
  return ::operator new(size);
}
void Block::operator delete(void* storage) {
  ::operator delete(storage);
}

void Block::operator delete(Block* block, std::destroying_delete_t) {
  // The destructor ends the block's life, so the origin is read first.
  detail::SizeClassAllocator* origin = block->pool;
  // A destroying delete has to run the destructor itself; the delete expression does not do it.
  block->~Block();
  if (origin)
    origin->deallocate(block, sizeof(Block));
  else
    ::operator delete(block);
}

Block::~Block() {
  // Front to back, with no sweep that drops operands first: each op drops
  // the uses of its results as it goes (they sit in ops freed soon after, so
  // they are still in cache) and unlinks its operands from values that are
  // still alive, so every use list stays exact whatever the order.
  operations.clear();
  // Runs after the ops are gone, so uses by this block's own ops have already been unlinked. What
  // may remain are uses from other blocks, which destroyArgumentImpl drops.
  for (BlockArgument arg : getArguments())
    destroyArgumentImpl(arg.getArgImpl());
  if (argumentsOnHeap())
    delete[] handles.heap.data;
}

Operation* Block::getParentOp() const {
  return parent ? parent->getParentOp() : nullptr;
}

bool Block::isEntryBlock() const {
  return parent && &parent->front() == this;
}

void Block::erase() {
  // An attached block is erased through its region's list, which unlinks it before destroying it.
  // A detached one is simply deleted, so the pointer is dead after either path.
  if (parent)
    parent->getBlocks().erase(Region::iterator(this));
  else
    delete this;
}

void Block::moveBefore(Block* block) {
  moveBefore(block->getParent(), Region::iterator(block));
}

void Block::moveBefore(Region* region, detail::IListIterator<Block, false> pos) {
  // Moving a block before itself must stop here: the code below would unlink the block and then
  // insert at a position that is no longer in the list. The isUnset test comes first so that such
  // a position is not dereferenced.
  if (!pos.isUnset() && &*pos == this)
    return;
  if (parent)
    parent->getBlocks().remove(this);
  region->getBlocks().insert(pos, this);
}

void Block::growArguments(unsigned minCapacity) {
  // Doubling keeps the cost of repeated appends low: a full array of 4 asked for 5 grows to 8.
  // Only the handles move; the argument objects stay where they are, so BlockArgument values held
  // elsewhere remain valid.
  unsigned capacity = std::max(minCapacity, 2 * argCapacity());
  auto* fresh = new BlockArgument[capacity];
  std::copy(argumentData(), argumentData() + numArgs, fresh);
  // The old array may be freed only after the copy above and before handles.heap is overwritten,
  // since that field holds the sole pointer to it.
  if (argumentsOnHeap())
    delete[] handles.heap.data;
  handles.heap = HeapHandles{fresh, capacity};
  handlesOnHeap = true;
}

// Kept out of the inline-slot path, which then needs no call and no saved
// registers.
[[gnu::cold]] [[gnu::noinline]] static detail::BlockArgumentImpl*
newOutOfLineArgument(Type type, Block* owner, unsigned index, Location loc) {
  return new detail::OutOfLineBlockArgument(type, owner, index, loc);
}

inline detail::BlockArgumentImpl* Block::createArgumentImpl(Type type, unsigned index,
                                                            Location loc) {
  constexpr unsigned kAllInlineSlots = (1u << kInlineArguments) - 1;
  // A set bit marks a free slot. With four slots and 0b0101 in use, the free mask is 0b1010, so
  // countr_zero picks slot 1 and the in-use mask becomes 0b0111. The mask with kAllInlineSlots
  // removes the high bits that the inversion sets.
  unsigned freeSlots = ~unsigned(inlineSlotsInUse) & kAllInlineSlots;
  if (freeSlots == 0)
    return newOutOfLineArgument(type, this, index, loc);
  auto slot = uint8_t(std::countr_zero(freeSlots));
  inlineSlotsInUse = uint8_t(inlineSlotsInUse | (1u << slot));
  // The slot number is stored in the argument because it is unrelated to the argument's index,
  // which changes on insertion and erasure. destroyArgumentImpl needs it to free the right bit.
  return new (inlineArguments.slot(slot)) detail::InlineBlockArgument(type, index, loc, slot);
}

void Block::destroyArgumentImpl(detail::BlockArgumentImpl* impl) {
  // Teardown finds most arguments already unused (their users went first).
  if (impl->hasUses())
    BlockArgument(impl).dropAllUses();
  // Inline arguments live inside the block, so they are released by clearing their bit, after
  // which createArgumentImpl can reuse the slot. Only out-of-line ones were allocated with new.
  if (impl->inlineSlot == detail::BlockArgumentImpl::kNotInline)
    delete static_cast<detail::OutOfLineBlockArgument*>(impl);
  else
    inlineSlotsInUse = uint8_t(inlineSlotsInUse & ~(1u << impl->inlineSlot));
}

BlockArgument Block::addArgument(Type type, Location loc) {
  if (numArgs == argCapacity())
    growArguments(numArgs + 1);
  BlockArgument arg(createArgumentImpl(type, numArgs, loc));
  // The data pointer is fetched after a possible growArguments, which replaces the array.
  argumentData()[numArgs++] = arg;
  return arg;
}

SmallVector<BlockArgument> Block::addArguments(TypeRange types, ArrayRef<Location> locs) {
  SmallVector<BlockArgument> added;
  for (size_t i = 0, e = types.size(); i < e; ++i) {
    // A short or empty locs is allowed: types past its end get an unknown location from their own
    // context.
    Location loc = i < locs.size() ? locs[i] : Location(UnknownLoc::get(types[i].getContext()));
    added.push_back(addArgument(types[i], loc));
  }
  return added;
}

BlockArgument Block::insertArgument(unsigned index, Type type, Location loc) {
  // An index past the end turns into an append.
  index = std::min(index, numArgs);
  if (numArgs == argCapacity())
    growArguments(numArgs + 1);
  BlockArgument* args = argumentData();
  // Shifts the tail one place up, starting from the back because the ranges overlap. With handles
  // a, b, c and index 1, the array becomes a, b, b, c before the new argument overwrites the
  // second place.
  std::copy_backward(args + index, args + numArgs, args + numArgs + 1);
  args[index] = BlockArgument(createArgumentImpl(type, index, loc));
  ++numArgs;
  // Each argument stores its own position, so those behind the new one have to be renumbered.
  for (unsigned i = index + 1; i < numArgs; ++i)
    args[i].getArgImpl()->index = i;
  return args[index];
}

void Block::eraseArgument(unsigned index) {
  eraseArguments(index, 1);
}

void Block::eraseArguments(unsigned start, unsigned count) {
  if (start >= numArgs)
    return;
  // Clamps by subtraction, so that start + count cannot overflow for a huge count. The early
  // return above guarantees that numArgs - start does not wrap.
  count = std::min(count, numArgs - start);
  BlockArgument* args = argumentData();
  // The objects are destroyed before the copy below overwrites their handles. Erasing 2 of 5
  // arguments from position 1 then moves handles 3 and 4 to 1 and 2 and leaves three, renumbered
  // from position 1.
  for (unsigned i = start; i < start + count; ++i)
    destroyArgumentImpl(args[i].getArgImpl());
  std::copy(args + start + count, args + numArgs, args + start);
  numArgs -= count;
  for (unsigned i = start; i < numArgs; ++i)
    args[i].getArgImpl()->index = i;
}

Operation* Block::getTerminator() const {
  if (empty())
    return nullptr;
  Operation& last = back();
  // The answer is null when the last op cannot be a terminator, so callers must handle null for a
  // non-empty block that is still being built.
  if (!last.mightHaveTrait<OpTrait::IsTerminator>())
    return nullptr;
  return &last;
}

bool Block::mightHaveTerminator() const {
  return getTerminator() != nullptr;
}

IteratorRange<Block::iterator> Block::without_terminator() const {
  if (!getTerminator())
    return IteratorRange<iterator>(begin(), end());
  // std::prev is valid here because a non-null terminator proves that the block is not empty.
  return IteratorRange<iterator>(begin(), std::prev(end()));
}

Block* Block::splitBlock(iterator splitBefore) {
  auto* newBlock = new Block();
  // The new block goes right behind this one. If this block has no region, the new one has none
  // either and the caller must take care of it.
  if (parent)
    parent->getBlocks().insert(std::next(Region::iterator(this)), newBlock);
  // Moves splitBefore and all that follows, a terminator included, so this block is left without
  // one. Splitting at end() yields an empty new block.
  newBlock->operations.splice(newBlock->end(), operations, splitBefore, end());
  return newBlock;
}

Block* Block::splitBlock(Operation* splitBeforeOp) {
  return splitBlock(iterator(splitBeforeOp));
}

SuccessorRange Block::getSuccessors() const {
  if (empty())
    return SuccessorRange();
  // Successors are read from the last op, whatever it is; no terminator check is made.
  return back().getSuccessors();
}

unsigned Block::getNumSuccessors() const {
  return empty() ? 0 : back().getNumSuccessors();
}

Block* Block::getSuccessor(unsigned i) const {
  return empty() ? nullptr : back().getSuccessor(i);
}

void Block::dropAllReferences() {
  for (Operation& op : *this)
    op.dropAllReferences();
}

void Block::dropAllDefinedValueUses() {
  for (BlockArgument arg : getArguments())
    arg.dropAllUses();
  for (Operation& op : *this)
    op.dropAllDefinedValueUses();
}

void Block::recomputeOpOrder() {
  unsigned index = 0;
  for (Operation& op : *this) {
    // Incremented before use, so the ops get one, two, three strides and so on. The gaps let the
    // list trait place later insertions without another renumbering.
    index += Operation::kOrderStride;
    op.orderIndex = index;
  }
  orderValid = true;
}

//===----------------------------------------------------------------------===//
// Region
//===----------------------------------------------------------------------===//

Region::Region() : blocks(this) {}
Region::Region(Operation* container) : blocks(this), container(container) {}

Region::~Region() {
  // A block's arguments drop their uses in later blocks when it goes, and
  // its ops unlink from values of later blocks, which are still alive.
  blocks.clear();
}

TavrelContext* Region::getContext() const {
  return container ? container->getContext() : nullptr;
}

Location Region::getLoc() const {
  return container ? container->getLoc() : Location();
}

Region* Region::getParentRegion() const {
  return container ? container->getParentRegion() : nullptr;
}

unsigned Region::getRegionNumber() const {
  // Pointer arithmetic over the container's regions, so the container must not be null and must
  // keep its regions in one array. The third region gives 2.
  return unsigned(this - &container->getRegion(0));
}

Block& Region::emplaceBlock() {
  auto* block = new Block();
  blocks.push_back(block);
  return *block;
}

Block::BlockArgListType Region::getArguments() const {
  return empty() ? Block::BlockArgListType() : front().getArguments();
}

unsigned Region::getNumArguments() const {
  return empty() ? 0 : front().getNumArguments();
}

BlockArgument Region::getArgument(unsigned i) const {
  return empty() ? BlockArgument() : front().getArgument(i);
}

BlockArgument Region::addArgument(Type type, Location loc) {
  // Region arguments are those of the first block, so one is created if needed. The getters, in
  // contrast, leave an empty region empty.
  if (empty())
    emplaceBlock();
  return front().addArgument(type, loc);
}

void Region::takeBody(Region& other) {
  // Without this check, clearing the blocks would destroy the very body that is to be taken.
  if (&other == this)
    return;
  blocks.clear();
  // Blocks are relinked, not copied, so pointers to them and their ops stay valid; other ends up
  // empty.
  blocks.splice(blocks.end(), other.blocks);
}

void Region::cloneInto(Region* dest, IRMapping& mapper) {
  cloneInto(dest, dest->end(), mapper);
}

void Region::cloneInto(Region* dest, iterator destPos, IRMapping& mapper) {
  if (empty())
    return;
  // Blocks and arguments first, so successor lists and uses of later blocks'
  // values can be mapped.
  SmallVector<std::pair<Block*, Block*>, 4> pairs;
  for (Block& block : *this) {
    auto* newBlock = new Block();
    mapper.map(&block, newBlock);
    for (BlockArgument arg : block.getArguments())
      mapper.map(arg, newBlock->addArgument(arg.getType(), arg.getLoc()));
    // Each insertion goes before the same destPos, so the clones keep the order of the source
    // blocks.
    dest->getBlocks().insert(destPos, newBlock);
    pairs.push_back({&block, newBlock});
  }
  // An operand defined in a later block has no clone yet at this point and still names the source
  // value; the last pass below replaces it.
  for (auto& [oldBlock, newBlock] : pairs)
    for (Operation& op : *oldBlock)
      newBlock->push_back(op.clone(mapper));
  if (pairs.size() < 2)
    return;
  // Uses that appeared before their definition in block order.
  for (auto& entry : pairs)
    entry.second->walk([&](Operation* op) {
      // Values without a mapping, such as those defined outside the cloned region, give null and
      // are left alone. The walk also reaches operands of ops nested inside the clones.
      for (OpOperand& operand : op->getOpOperands())
        if (Value mapped = mapper.lookupOrNull(operand.get()))
          operand.set(mapped);
    });
}

bool Region::isAncestor(Region* other) const {
  // The search begins at other itself, so a region counts as its own ancestor.
  for (Region* r = other; r; r = r->getParentRegion())
    if (r == this)
      return true;
  return false;
}

Operation* Region::findAncestorOpInRegion(Operation& op) const {
  // Returns op itself if it sits directly in this region, otherwise the enclosing op that does,
  // and null if the climb leaves the outermost op.
  for (Operation* cur = &op; cur; cur = cur->getParentOp())
    if (cur->getParentRegion() == this)
      return cur;
  return nullptr;
}

Block* Region::findAncestorBlockInRegion(Block& block) const {
  Block* cur = &block;
  while (cur) {
    if (cur->getParent() == this)
      return cur;
    // Climbs one level at a time, from a block to the op holding it and on to that op's block. A
    // detached block or op ends the climb with null.
    Operation* parentOp = cur->getParentOp();
    cur = parentOp ? parentOp->getBlock() : nullptr;
  }
  return nullptr;
}

void Region::dropAllReferences() {
  for (Block& block : *this)
    block.dropAllReferences();
}

//===----------------------------------------------------------------------===//
// Walks
//===----------------------------------------------------------------------===//

void detail::walk(Operation* op, function_ref<void(Operation*)> callback, WalkOrder order) {
  // In pre-order the regions of op are read after the callback, so this callback must not erase
  // op. In post-order the op is not touched again and may be erased.
  if (order == WalkOrder::PreOrder)
    callback(op);
  for (Region& region : op->getRegions())
    for (Block& block : region)
      for (auto it = block.begin(), e = block.end(); it != e;) {
        // The iterator steps on before the visit, so erasing the visited op in post-order does not
        // break the loop. Erasing the following op would.
        Operation* nested = &*it++;
        walk(nested, callback, order);
      }
  if (order == WalkOrder::PostOrder)
    callback(op);
}

void detail::walk(Operation* op, function_ref<void(Block*)> callback, WalkOrder order) {
  for (Region& region : op->getRegions())
    for (auto bit = region.begin(), be = region.end(); bit != be;) {
      // Advanced first, so a post-order callback may erase the block it is given.
      Block* block = &*bit++;
      if (order == WalkOrder::PreOrder)
        callback(block);
      for (auto it = block->begin(), e = block->end(); it != e;) {
        Operation* nested = &*it++;
        walk(nested, callback, order);
      }
      if (order == WalkOrder::PostOrder)
        callback(block);
    }
}

void detail::walk(Operation* op, function_ref<void(Region*)> callback, WalkOrder order) {
  for (Region& region : op->getRegions()) {
    if (order == WalkOrder::PreOrder)
      callback(&region);
    for (Block& block : region)
      for (auto it = block.begin(), e = block.end(); it != e;) {
        Operation* nested = &*it++;
        walk(nested, callback, order);
      }
    if (order == WalkOrder::PostOrder)
      callback(&region);
  }
}

WalkResult detail::walk(Operation* op, function_ref<WalkResult(Operation*)> callback,
                        WalkOrder order) {
  if (order == WalkOrder::PreOrder) {
    WalkResult result = callback(op);
    // A skip affects only this op's regions. It is turned into advance so that the caller goes on
    // with the next sibling, and op is not read again.
    if (result.wasSkipped())
      return WalkResult::advance();
    if (result.wasInterrupted())
      return WalkResult::interrupt();
  }
  for (Region& region : op->getRegions())
    for (Block& block : region)
      for (auto it = block.begin(), e = block.end(); it != e;) {
        Operation* nested = &*it++;
        // An interrupt is passed up through every level at once; in post-order the enclosing ops
        // then get no callback.
        if (walk(nested, callback, order).wasInterrupted())
          return WalkResult::interrupt();
      }
  if (order == WalkOrder::PostOrder) {
    WalkResult result = callback(op);
    // By now the nested ops have been visited, so a skip has nothing left to do and counts as
    // advance.
    if (result.wasInterrupted())
      return WalkResult::interrupt();
  }
  return WalkResult::advance();
}

WalkResult detail::walk(Operation* op, function_ref<WalkResult(Block*)> callback, WalkOrder order) {
  for (Region& region : op->getRegions())
    for (auto bit = region.begin(), be = region.end(); bit != be;) {
      Block* block = &*bit++;
      if (order == WalkOrder::PreOrder) {
        WalkResult result = callback(block);
        if (result.wasInterrupted())
          return WalkResult::interrupt();
        // Skips the ops of this block only; the walk goes on with the region's next block.
        if (result.wasSkipped())
          continue;
      }
      for (auto it = block->begin(), e = block->end(); it != e;) {
        Operation* nested = &*it++;
        if (walk(nested, callback, order).wasInterrupted())
          return WalkResult::interrupt();
      }
      if (order == WalkOrder::PostOrder && callback(block).wasInterrupted())
        return WalkResult::interrupt();
    }
  return WalkResult::advance();
}

WalkResult detail::walk(Operation* op, function_ref<WalkResult(Region*)> callback,
                        WalkOrder order) {
  for (Region& region : op->getRegions()) {
    if (order == WalkOrder::PreOrder) {
      WalkResult result = callback(&region);
      if (result.wasInterrupted())
        return WalkResult::interrupt();
      // Skips all blocks of this region and continues with the op's next region.
      if (result.wasSkipped())
        continue;
    }
    for (Block& block : region)
      for (auto it = block.begin(), e = block.end(); it != e;) {
        Operation* nested = &*it++;
        if (walk(nested, callback, order).wasInterrupted())
          return WalkResult::interrupt();
      }
    if (order == WalkOrder::PostOrder && callback(&region).wasInterrupted())
      return WalkResult::interrupt();
  }
  return WalkResult::advance();
}
