//===- NamedOpPayloadCheck.cpp - The payload a named op must carry --------===//
//
// Builds the payload the op's region builder defines (once per op name,
// attribute dictionary and operand types) and compares the op's payload
// with it structurally: the same ops in the same order, with the same
// attributes and result types, reading the same block arguments and earlier
// results. Locations do not count.
//
//===----------------------------------------------------------------------===//
#include "ops/core/NamedOpPayloadCheck.h"

#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelDialect.h"

#include "tavrel/ir/Block.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Operation.h"

#include "quarn/DenseMap.h"
#include "quarn/Hashing.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

size_t NamedPayloadCache::KeyHash::operator()(KeyRef key) const {
  // Keys are short lists of pointers: a multiply-xor mix per element is
  // enough and much cheaper than a general byte hash.
  uint64_t hash = key.size();
  for (const void* pointer : key) {
    hash = (hash ^ uint64_t(reinterpret_cast<uintptr_t>(pointer))) * 0x9E3779B97F4A7C15ull;
    hash ^= hash >> 29;
  }
  return size_t(hash);
}

Region* NamedPayloadCache::lookup(KeyRef key) {
  auto it = payloads.find(key);
  return it == payloads.end() ? nullptr : it->second.get();
}

Region* NamedPayloadCache::insert(KeyRef key, std::unique_ptr<Region> region) {
  Region* kept = region.get();
  payloads.emplace(Key(key.begin(), key.end()), std::move(region));
  return kept;
}

const PayloadTemplate* NamedPayloadCache::lookupTemplate(KeyRef key, bool& found) {
  auto it = templates.find(key);
  found = it != templates.end();
  return found ? it->second.get() : nullptr;
}

const PayloadTemplate* NamedPayloadCache::insertTemplate(KeyRef key,
                                                         std::unique_ptr<PayloadTemplate> payload) {
  auto it = templates.find(key);
  if (it == templates.end())
    it = templates.emplace(Key(key.begin(), key.end()), std::move(payload)).first;
  return it->second.get();
}

brivel::detail::NamedPayloadCache& BrivelDialect::getNamedPayloadCache() const {
  // Built with the dialect, so that threads verifying or parsing named ops
  // in one context never race to create it.
  return *namedPayloadCache;
}

namespace {

/// Pairs the values of the op's payload with the expected one's.
using ValueMap = quarn::DenseMap<const void*, const void*>;

bool equivalentBlocks(Block& actual, Block& expected, ValueMap& values);

/// Whether two ops of one name carry the same attributes. Equal discardable
/// dictionaries and equal inherent values settle it without building either
/// op's full dictionary; anything else is decided on the dictionaries.
bool sameAttributes(Operation& actual, Operation& expected) {
  if (actual.getDiscardableAttrDictionary() == expected.getDiscardableAttrDictionary()) {
    bool inherentEqual = true;
    for (StringAttr name : actual.getName().getAttributeNames())
      if (actual.getInherentAttr(name.getValue()) != expected.getInherentAttr(name.getValue())) {
        inherentEqual = false;
        break;
      }
    if (inherentEqual)
      return true;
  }
  return actual.getAttrDictionary() == expected.getAttrDictionary();
}

bool equivalentOps(Operation& actual, Operation& expected, ValueMap& values) {
  if (actual.getName() != expected.getName() ||
      actual.getNumOperands() != expected.getNumOperands() ||
      actual.getNumResults() != expected.getNumResults() ||
      actual.getNumRegions() != expected.getNumRegions() ||
      actual.getNumSuccessors() != expected.getNumSuccessors() || !sameAttributes(actual, expected))
    return false;
  for (unsigned i = 0, e = actual.getNumOperands(); i < e; ++i) {
    Value a = actual.getOperand(i), x = expected.getOperand(i);
    if (!a || !x)
      return false;
    auto known = values.find(a.getAsOpaquePointer());
    if (known != values.end()) {
      if (known->second != x.getAsOpaquePointer())
        return false;
    } else if (a != x) {
      // Only values from outside both payloads may be shared.
      return false;
    }
  }
  for (unsigned i = 0, e = actual.getNumResults(); i < e; ++i) {
    if (actual.getResult(i).getType() != expected.getResult(i).getType())
      return false;
    values[Value(actual.getResult(i)).getAsOpaquePointer()] =
        Value(expected.getResult(i)).getAsOpaquePointer();
  }
  for (unsigned i = 0, e = actual.getNumRegions(); i < e; ++i) {
    Region &a = actual.getRegion(i), &x = expected.getRegion(i);
    auto aIt = a.begin(), xIt = x.begin();
    for (; aIt != a.end() && xIt != x.end(); ++aIt, ++xIt)
      if (!equivalentBlocks(*aIt, *xIt, values))
        return false;
    if (aIt != a.end() || xIt != x.end())
      return false;
  }
  // Successors cannot occur in a payload that verified this far.
  return actual.getNumSuccessors() == 0;
}

bool equivalentBlocks(Block& actual, Block& expected, ValueMap& values) {
  if (actual.getNumArguments() != expected.getNumArguments())
    return false;
  for (unsigned i = 0, e = actual.getNumArguments(); i < e; ++i) {
    if (actual.getArgument(i).getType() != expected.getArgument(i).getType())
      return false;
    values[Value(actual.getArgument(i)).getAsOpaquePointer()] =
        Value(expected.getArgument(i)).getAsOpaquePointer();
  }
  auto aIt = actual.begin(), xIt = expected.begin();
  for (; aIt != actual.end() && xIt != expected.end(); ++aIt, ++xIt)
    if (!equivalentOps(*aIt, *xIt, values))
      return false;
  return aIt == actual.end() && xIt == expected.end();
}

} // namespace

LogicalResult tavrel::brivel::detail::verifyNamedOpPayload(Operation* op) {
  Dialect* opDialect = op->getDialect();
  if (!opDialect || opDialect->getTypeID() != TypeID::get<BrivelDialect>())
    return success();
  auto* dialect = static_cast<BrivelDialect*>(opDialect);
  const auto& table = dialect->getRegionBuilderTable();
  auto builder = table.find(op->getName().getStringRef());
  if (builder == table.end() || !builder->second)
    return success();
  // The structured checks before this one guarantee the block.
  if (op->getNumRegions() != 1 || !op->getRegion(0).hasOneBlock())
    return success();

  // The key holds every attribute the payload may read, as (name, value)
  // pairs: the inherent ones in declared order (null when unset), then the
  // discardable ones but the cache of the indexing maps, which is no input
  // of the payload. Ops with equal keys have equal attribute dictionaries;
  // the dictionary itself is built only when a payload has to be.
  SmallVector<const void*, 32> key;
  ArrayRef<StringAttr> inherentNames = op->getName().getAttributeNames();
  DictionaryAttr discardable = op->getDiscardableAttrDictionary();
  key.reserve(3 + 2 * (inherentNames.size() + discardable.size()) + op->getNumOperands());
  key.push_back(op->getName().getAsOpaquePointer());
  key.push_back(reinterpret_cast<const void*>(uintptr_t(inherentNames.size())));
  for (StringAttr name : inherentNames) {
    std::optional<Attribute> value = op->getInherentAttr(name.getValue());
    key.push_back(name.getAsOpaquePointer());
    key.push_back(value ? value->getAsOpaquePointer() : nullptr);
  }
  for (const NamedAttribute& attr : discardable) {
    if (attr.getName() == BrivelDialect::kMemoizedIndexingMapsAttrName)
      continue;
    key.push_back(attr.getName().getAsOpaquePointer());
    key.push_back(attr.getValue().getAsOpaquePointer());
  }
  key.push_back(nullptr);
  for (Value operand : op->getOperands())
    key.push_back(operand.getType().getAsOpaquePointer());

  NamedPayloadCache& cache = dialect->getNamedPayloadCache();
  Region* expected;
  {
    std::lock_guard<std::mutex> lock(cache.getMutex());
    expected = cache.lookup(key);
    if (!expected) {
      NamedAttrList attrs;
      for (const NamedAttribute& attr : op->getAttrDictionary())
        if (attr.getName() != BrivelDialect::kMemoizedIndexingMapsAttrName)
          attrs.append(attr.getName(), attr.getValue());
      DictionaryAttr attrDict = attrs.getDictionary(op->getContext());
      TypeRange types = op->getOperandTypes();
      SmallVector<Type, 4> operandTypes(types.begin(), types.end());
      auto region = std::make_unique<Region>();
      OpBuilder opBuilder(op->getContext());
      // Without an emitter a builder that cannot build leaves the block
      // empty: no payload then matches, which the op's other checks explain.
      fillStructuredOpRegion(opBuilder, *region, TypeRange(operandTypes), TypeRange(),
                             attrDict.getValue(), nullptr, builder->second);
      expected = cache.insert(key, std::move(region));
    }
  }

  ValueMap values;
  if (expected->hasOneBlock() &&
      equivalentBlocks(op->getRegion(0).front(), expected->front(), values))
    return success();
  return op->emitError() << "payload of '" << op->getName().getStringRef()
                         << "' differs from the one the op defines; write a custom payload "
                            "as brivel.generic";
}
