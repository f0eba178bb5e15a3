//===- PayloadTemplate.cpp - Copies of a named op's built payload ---------===//
//
// Records a built payload with each operand as a position, so that a copy
// is a walk over the block creating ops, with no value map.
//
//===----------------------------------------------------------------------===//
#include "ops/core/PayloadTemplate.h"

#include "tavrel/brivel/BrivelOps.h"

#include "tavrel/ir/Block.h"
#include "tavrel/ir/Operation.h"

#include "quarn/DenseMap.h"

#include <algorithm>

using namespace tavrel;
using namespace tavrel::brivel::detail;

std::unique_ptr<PayloadTemplate> PayloadTemplate::record(std::unique_ptr<Region> region) {
  if (!region || !region->hasOneBlock())
    return nullptr;
  Block& block = region->front();
  if (block.empty() || !isa<brivel::YieldOp>(&block.back()))
    return nullptr;
  auto recorded = std::unique_ptr<PayloadTemplate>(new PayloadTemplate());
  quarn::DenseMap<Operation*, int32_t> positions;
  for (Operation& op : block) {
    if (op.getNumRegions() != 0 || op.getNumSuccessors() != 0)
      return nullptr;
    for (Value operand : op.getOperands()) {
      if (auto arg = dyn_cast<BlockArgument>(operand)) {
        if (arg.getOwner() != &block)
          return nullptr;
        recorded->sources.push_back({-1, arg.getArgNumber()});
        continue;
      }
      // Only results of earlier ops of the block have a position yet.
      auto result = cast<OpResult>(operand);
      auto position = positions.find(result.getOwner());
      if (position == positions.end())
        return nullptr;
      recorded->sources.push_back({position->second, result.getResultNumber()});
    }
    positions.insert({&op, int32_t(positions.size())});
    recorded->maxOperands = std::max(recorded->maxOperands, op.getNumOperands());
  }
  recorded->numOps = unsigned(positions.size());
  recorded->payload = std::move(region);
  return recorded;
}

void PayloadTemplate::instantiate(OpBuilder& builder, Region& region, Location loc) const {
  // Built by hand rather than through the builder: no argument location
  // list, and the block's argument list is sized once.
  Block& source = payload->front();
  auto* block = Block::create(builder.getContext());
  unsigned numArgs = source.getNumArguments();
  block->reserveArguments(numArgs);
  for (unsigned i = 0; i < numArgs; ++i)
    block->addArgument(source.getArgument(i).getType(), loc);
  region.push_back(block);
  if (OpBuilder::Listener* listener = builder.getListener())
    listener->notifyBlockInserted(block, nullptr, Region::iterator());

  // The location is packed once for all ops that take it.
  OpLocation packed(loc);
  SmallVector<Operation*, 8> copies;
  copies.reserve(numOps);
  SmallVector<Value, 8> operands;
  operands.reserve(maxOperands);
  const OperandSource* from = sources.data();
  for (Operation& op : source) {
    operands.clear();
    for (unsigned i = 0, e = op.getNumOperands(); i < e; ++i, ++from)
      operands.push_back(from->producer < 0
                             ? Value(block->getArgument(from->number))
                             : copies[size_t(from->producer)]->getResult(from->number));
    Location own = op.getLoc();
    Operation* copy = Operation::create(isa<UnknownLoc>(own) ? packed : OpLocation(own),
                                        op.getName(), op.getResultTypes(), ValueRange(operands),
                                        op.getDiscardableAttrDictionary(),
                                        op.getPropertiesStorage(), BlockRange(), 0);
    block->push_back(copy);
    copies.push_back(copy);
  }
}
