//===- NamedOpPayloadCheck.cpp - The payload a named op must carry --------===//
//
// Builds the payload the op's region builder defines (once per op name,
// block-argument types and payload attributes) and compares the op's payload
// with it structurally: the same ops in the same order, with the same
// attributes and result types, reading the same block arguments and earlier
// results. Locations do not count.
//
//===----------------------------------------------------------------------===//
#include "ops/core/NamedOpPayloadCheck.h"

#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/ir/Block.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Operation.h"

#include "quarn/DenseMap.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

ArrayRef<StringRef> tavrel::brivel::detail::payloadAttrNames() {
  static const StringRef names[] = {"cast", "kind"};
  return ArrayRef<StringRef>(names, std::size(names));
}

void tavrel::brivel::detail::collectPayloadAttrs(ArrayRef<NamedAttribute> attrs,
                                                 SmallVectorImpl<NamedAttribute>& out) {
  ArrayRef<StringRef> names = payloadAttrNames();
  for (const NamedAttribute& attr : attrs)
    if (std::find(names.begin(), names.end(), attr.getNameStr()) != names.end())
      out.push_back(attr);
}

void tavrel::brivel::detail::buildPayloadKey(ArrayRef<TypeRange> operandGroups,
                                             ArrayRef<NamedAttribute> payloadAttrs,
                                             SmallVectorImpl<const void*>& key) {
  size_t numArgs = 0;
  for (TypeRange group : operandGroups)
    numArgs += group.size();
  key.reserve(key.size() + 1 + numArgs + 2 * payloadAttrs.size());
  // The count keeps the types apart from the attribute pairs.
  key.push_back(reinterpret_cast<const void*>(uintptr_t(numArgs)));
  for (TypeRange group : operandGroups)
    for (Type type : group)
      key.push_back(getPayloadArgumentType(type).getAsOpaquePointer());
  for (const NamedAttribute& attr : payloadAttrs) {
    key.push_back(attr.getName().getAsOpaquePointer());
    key.push_back(attr.getValue().getAsOpaquePointer());
  }
}

NamedPayloadCache::OpEntries& NamedPayloadCache::getEntries(OperationName name) {
  static_assert((kOpSlots & (kOpSlots - 1)) == 0, "slots are probed modulo a power of two");
  const void* key = name.getAsOpaquePointer();
  size_t start = size_t(quarn::detail::mix64(uint64_t(reinterpret_cast<uintptr_t>(key))));
  auto findSlot = [&](bool orEmpty) -> OpSlot* {
    for (size_t i = 0; i < kOpSlots; ++i) {
      OpSlot& slot = opSlots[(start + i) & (kOpSlots - 1)];
      const void* kept = slot.name.load(std::memory_order_acquire);
      if (kept == key || !kept)
        return kept || orEmpty ? &slot : nullptr;
    }
    return nullptr;
  };
  if (OpSlot* slot = findSlot(false))
    return *slot->entries.load(std::memory_order_relaxed);

  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<OpEntries>& entries = byOp[key];
  if (!entries)
    entries = std::make_unique<OpEntries>();
  if (OpSlot* slot = findSlot(true); slot && !slot->name.load(std::memory_order_relaxed)) {
    slot->entries.store(entries.get(), std::memory_order_relaxed);
    slot->name.store(key, std::memory_order_release);
  }
  return *entries;
}

template <typename Value>
std::optional<Value> NamedPayloadCache::find(BoundedCache<const void*, Value>& cache,
                                             LastUsed<Value>& last, KeyRef key) {
  {
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.hasValue && last.key.size() == key.size() &&
        std::equal(key.begin(), key.end(), last.key.begin()))
      return last.value;
  }
  std::optional<Value> kept = cache.lookup(key);
  if (kept) {
    std::lock_guard<std::mutex> lock(last.mutex);
    last.set(key, *kept);
  }
  return kept;
}

template <typename Value>
Value NamedPayloadCache::keep(BoundedCache<const void*, Value>& cache, LastUsed<Value>& last,
                              KeyRef key, Value value) {
  Value kept = cache.insert(key, std::move(value));
  std::lock_guard<std::mutex> lock(last.mutex);
  last.set(key, kept);
  return kept;
}

std::optional<std::shared_ptr<const NamedPayloadCache::ExpectedPayload>>
NamedPayloadCache::findPayload(OperationName name, KeyRef key) {
  OpEntries& entries = getEntries(name);
  return find(entries.payloads, entries.lastPayload, key);
}

std::optional<std::shared_ptr<const PayloadTemplate>>
NamedPayloadCache::findTemplate(OperationName name, KeyRef key) {
  OpEntries& entries = getEntries(name);
  return find(entries.templates, entries.lastTemplate, key);
}

std::shared_ptr<const NamedPayloadCache::ExpectedPayload>
NamedPayloadCache::keepPayload(OperationName name, KeyRef key,
                               std::shared_ptr<const ExpectedPayload> payload) {
  OpEntries& entries = getEntries(name);
  return keep(entries.payloads, entries.lastPayload, key, std::move(payload));
}

std::shared_ptr<const PayloadTemplate>
NamedPayloadCache::keepTemplate(OperationName name, KeyRef key,
                                std::shared_ptr<const PayloadTemplate> payload) {
  OpEntries& entries = getEntries(name);
  return keep(entries.templates, entries.lastTemplate, key, std::move(payload));
}

const PayloadRegionBuilderFn*
NamedPayloadCache::findRegionBuilder(OperationName name,
                                     const quarn::StringMap<PayloadRegionBuilderFn>& table) {
  OpEntries& entries = getEntries(name);
  if (entries.builderKnown.load(std::memory_order_acquire))
    return entries.builder.load(std::memory_order_relaxed);
  // Concurrent first uses find the same entry and store the same answer.
  auto it = table.find(name.getStringRef());
  const PayloadRegionBuilderFn* found = it == table.end() ? nullptr : &it->second;
  entries.builder.store(found, std::memory_order_relaxed);
  entries.builderKnown.store(true, std::memory_order_release);
  return found;
}

size_t NamedPayloadCache::size() {
  std::lock_guard<std::mutex> lock(mutex);
  size_t total = 0;
  for (auto& [name, entries] : byOp)
    total += entries->payloads.size() + entries->templates.size();
  return total;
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
    // Equal records hold equal inherent values; a record type without an
    // equality is compared value by value below.
    OpaqueProperties a = actual.getPropertiesStorage(), x = expected.getPropertiesStorage();
    if (a && x) {
      if (std::optional<RegisteredOperationName> info = actual.getName().getRegisteredInfo()) {
        const tavrel::detail::OperationModel& model = info->getModel();
        if (model.comparesPropertiesExactly() && model.compareProperties(a, x))
          return true;
      }
    }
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

/// equivalentBlocks against a recorded payload: its ops have no regions or
/// successors and read only the block's arguments and earlier results, so
/// each operand of `actual` must be the value at the recorded position.
bool matchesRecorded(Block& actual, const PayloadTemplate& recorded) {
  Block& expected = recorded.getBlock();
  unsigned numArgs = actual.getNumArguments();
  if (numArgs != expected.getNumArguments())
    return false;
  for (unsigned i = 0; i < numArgs; ++i)
    if (actual.getArgument(i).getType() != expected.getArgument(i).getType())
      return false;
  ArrayRef<PayloadTemplate::OperandSource> sources = recorded.getSources();
  size_t next = 0;
  SmallVector<Operation*, 16> matched;
  auto aIt = actual.begin();
  for (Operation& x : expected) {
    if (aIt == actual.end())
      return false;
    Operation& a = *aIt++;
    if (a.getName() != x.getName() || a.getNumOperands() != x.getNumOperands() ||
        a.getNumResults() != x.getNumResults() || a.getNumRegions() != 0 ||
        a.getNumSuccessors() != 0 || !sameAttributes(a, x))
      return false;
    for (unsigned i = 0, e = a.getNumOperands(); i < e; ++i) {
      PayloadTemplate::OperandSource from = sources[next++];
      Value at = from.producer < 0 ? Value(actual.getArgument(from.number))
                                   : Value(matched[from.producer]->getResult(from.number));
      if (a.getOperand(i) != at)
        return false;
    }
    for (unsigned i = 0, e = a.getNumResults(); i < e; ++i)
      if (a.getResult(i).getType() != x.getResult(i).getType())
        return false;
    matched.push_back(&a);
  }
  return aIt == actual.end();
}

/// The payload `regionBuilder` builds for `types` and `payloadAttrs`.
std::unique_ptr<Region> buildExpected(TavrelContext* context, TypeRange types,
                                      ArrayRef<NamedAttribute> payloadAttrs,
                                      RegionBuilderRef regionBuilder) {
  auto region = std::make_unique<Region>();
  OpBuilder opBuilder(context);
  // Without an emitter a builder that cannot build leaves the block
  // empty: no payload then matches, which the op's other checks explain.
  fillStructuredOpRegion(opBuilder, *region, types, TypeRange(), payloadAttrs, nullptr,
                         regionBuilder);
  return region;
}

} // namespace

LogicalResult tavrel::brivel::detail::verifyNamedOpPayload(Operation* op) {
  Dialect* opDialect = op->getDialect();
  if (!opDialect || opDialect->getTypeID() != TypeID::get<BrivelDialect>())
    return success();
  auto* dialect = static_cast<BrivelDialect*>(opDialect);
  NamedPayloadCache& cache = dialect->getCache<NamedPayloadCache>();
  const PayloadRegionBuilderFn* builder =
      cache.findRegionBuilder(op->getName(), dialect->getRegionBuilderTable());
  if (!builder || !*builder)
    return success();
  // The structured checks before this one guarantee the block.
  if (op->getNumRegions() != 1 || !op->getRegion(0).hasOneBlock())
    return success();

  // The region builder sees the element types and the payload attributes
  // only: they are the key, and all the builder is given.
  SmallVector<NamedAttribute, 2> payloadAttrs;
  for (StringRef name : payloadAttrNames())
    if (Attribute value = getAttrOrNull(op, name))
      payloadAttrs.push_back(NamedAttribute(StringAttr::get(op->getContext(), name), value));
  TypeRange operandTypes = op->getOperandTypes();
  SmallVector<const void*, 16> key;
  buildPayloadKey(ArrayRef<TypeRange>(operandTypes), payloadAttrs, key);

  std::shared_ptr<const NamedPayloadCache::ExpectedPayload> expected;
  if (std::optional<std::shared_ptr<const NamedPayloadCache::ExpectedPayload>> kept =
          cache.findPayload(op->getName(), key)) {
    expected = *kept;
  } else {
    SmallVector<Type, 4> types(operandTypes.begin(), operandTypes.end());
    auto entry = std::make_shared<NamedPayloadCache::ExpectedPayload>();
    entry->recorded = PayloadTemplate::record(
        buildExpected(op->getContext(), TypeRange(types), payloadAttrs, *builder));
    // Building is deterministic: a second build stands for the one that
    // could not be recorded.
    if (!entry->recorded)
      entry->region = buildExpected(op->getContext(), TypeRange(types), payloadAttrs, *builder);
    expected = cache.keepPayload(op->getName(), key, std::move(entry));
  }

  Block& block = op->getRegion(0).front();
  if (expected->recorded) {
    if (matchesRecorded(block, *expected->recorded))
      return success();
  } else {
    ValueMap values;
    if (expected->region->hasOneBlock() &&
        equivalentBlocks(block, expected->region->front(), values))
      return success();
  }
  return op->emitError() << "payload of '" << op->getName().getStringRef()
                         << "' differs from the one the op defines; write a custom payload "
                            "as brivel.generic";
}
