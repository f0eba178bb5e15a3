//===- SideEffectInterfaces.cpp - Memory effects of operations -------------===//

#include "tavrel/interfaces/SideEffectInterfaces.h"

#include "tavrel/ir/Block.h"
#include "tavrel/ir/Region.h"

using namespace tavrel;

SideEffects::Resource::~Resource() = default;

// Closes the family to four kinds; any other effect is not treated as a memory effect.
bool MemoryEffects::Effect::classof(const SideEffects::Effect* effect) {
  return isa<Read, Write, Allocate, Free>(effect);
}

// Appends to the caller's list without clearing it, in the order getEffects reported them.
void MemoryEffectOpInterface::getEffectsOnValue(
    Value value, SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
  SmallVector<MemoryEffects::EffectInstance, 4> all;
  getEffects(all);
  for (const MemoryEffects::EffectInstance& effect : all)
    if (effect.getValue() == value)
      effects.push_back(effect);
}

// An op is free of effects only if it can show it: one with neither the interface nor the
// recursive trait counts as having effects. With both, its own effects and those of its nested ops
// must be absent.
bool tavrel::isMemoryEffectFree(Operation* op) {
  bool recursive = op->hasTrait<OpTrait::HasRecursiveMemoryEffects>();
  if (auto iface = dyn_cast<MemoryEffectOpInterface>(op)) {
    if (!iface.hasNoEffect())
      return false;
    if (!recursive)
      return true;
  } else if (!recursive) {
    return false;
  }
  for (Region& region : op->getRegions())
    for (Block& block : region)
      for (Operation& nested : block)
        if (!isMemoryEffectFree(&nested))
          return false;
  return true;
}

bool tavrel::wouldOpBeTriviallyDead(Operation* op) {
  // An op without results is kept even when it has no effects.
  if (op->getNumResults() == 0)
    return false;
  if (op->mightHaveTrait<OpTrait::IsTerminator>())
    return false;
  return isMemoryEffectFree(op);
}

bool tavrel::isOpTriviallyDead(Operation* op) {
  // The use check is cheap and comes first, as the effect check may walk nested regions.
  return op->use_empty() && wouldOpBeTriviallyDead(op);
}
