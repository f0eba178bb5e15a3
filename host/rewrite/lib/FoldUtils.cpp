//===- FoldUtils.cpp - Applying fold hooks inside a rewrite ----------------===//

#include "tavrel/rewrite/FoldUtils.h"

#include "tavrel/ir/Dialect.h"
#include "tavrel/rewrite/Matchers.h"

using namespace tavrel;

void tavrel::getConstantOperandValues(Operation *op, SmallVectorImpl<Attribute> &values) {
  values.clear();
  for (Value operand : op->getOperands()) {
    Operation *def = operand ? operand.getDefiningOp() : nullptr;
    values.push_back(def ? detail::getConstantLikeValue(def) : Attribute());
  }
}

Block *OperationFolder::getConstantBlock(Operation *op) {
  Region *region = op->getParentRegion();
  while (region) {
    Operation *parent = region->getParentOp();
    // Unregistered parents might be isolated: keep constants inside them.
    if (!parent || parent->mightHaveTrait<OpTrait::IsolatedFromAbove>())
      break;
    Region *outer = parent->getParentRegion();
    if (!outer)
      break;
    region = outer;
  }
  if (!region || region->empty())
    return nullptr;
  return &region->front();
}

Value OperationFolder::getOrCreateConstant(Operation *op, RewriterBase &rewriter,
                                           Dialect *dialect, Attribute value, Type type,
                                           Location loc) {
  Block *block = getConstantBlock(op);
  if (!block || !dialect || !value || !type)
    return Value();
  Key key{block, dialect, value.getAsOpaquePointer(), type.getAsOpaquePointer()};
  auto found = constants.find(key);
  if (found != constants.end())
    return found->second->getResult(0);

  OpBuilder::InsertionGuard guard(rewriter);
  auto last = lastConstant.find(block);
  if (last != lastConstant.end())
    rewriter.setInsertionPointAfter(last->second);
  else
    rewriter.setInsertionPointToStart(block);
  Operation *constant = dialect->materializeConstant(rewriter, value, type, loc);
  if (!constant)
    return Value();
  if (constant->getNumResults() != 1 || constant->getResult(0).getType() != type) {
    rewriter.eraseOp(constant);
    return Value();
  }
  constants.emplace(key, constant);
  keyOfConstant.emplace(constant, key);
  lastConstant[block] = constant;
  return constant->getResult(0);
}

OperationFolder::FoldOutcome OperationFolder::tryToFold(Operation *op,
                                                        RewriterBase &rewriter) {
  // A constant's fold answers its own value: nothing to gain.
  if (!op->getBlock() || !op->isRegistered() ||
      op->hasTrait<OpTrait::ConstantLike>())
    return FoldOutcome::NotFolded;

  SmallVector<Attribute, 8> constantOperands;
  getConstantOperandValues(op, constantOperands);
  SmallVector<OpFoldResult, 4> results;
  if (failed(op->fold(constantOperands, results)))
    return FoldOutcome::NotFolded;
  if (results.empty()) {
    rewriter.finalizeOpModification(op);
    return FoldOutcome::UpdatedInPlace;
  }
  if (results.size() != op->getNumResults())
    return FoldOutcome::NotFolded;

  SmallVector<Value, 4> replacements;
  SmallVector<Operation *, 2> created;
  auto abandon = [&]() {
    for (Operation *constant : created) {
      if (constant->use_empty()) {
        notifyRemoval(constant);
        rewriter.eraseOp(constant);
      }
    }
    return FoldOutcome::NotFolded;
  };
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i) {
    if (auto value = results[i].dyn_cast<Value>()) {
      // The op's own results would leave it in use: no change.
      if (value.getDefiningOp() == op)
        return abandon();
      replacements.push_back(value);
      continue;
    }
    Attribute attr = results[i].dyn_cast<Attribute>();
    Type type = op->getResult(i).getType();
    size_t before = constants.size();
    Value constant =
        getOrCreateConstant(op, rewriter, op->getDialect(), attr, type, op->getLoc());
    if (!constant)
      return abandon();
    if (constants.size() != before)
      created.push_back(constant.getDefiningOp());
    replacements.push_back(constant);
  }
  rewriter.replaceOp(op, replacements);
  return FoldOutcome::Replaced;
}

void OperationFolder::notifyRemoval(Operation *op) {
  auto it = keyOfConstant.find(op);
  if (it == keyOfConstant.end())
    return;
  Block *block = std::get<0>(it->second);
  constants.erase(it->second);
  keyOfConstant.erase(it);
  auto last = lastConstant.find(block);
  if (last != lastConstant.end() && last->second == op)
    lastConstant.erase(last);
}

void OperationFolder::clear() {
  constants.clear();
  keyOfConstant.clear();
  lastConstant.clear();
}
