//===- BrivelDialect.cpp - Start-up of the Brivel dialect -----------------===//
//
// Construction of the dialect: the dependent dialects, then initialize, which
// registers the ops of the op table the ops layer installs (every op class of
// the build in registration order, see BrivelDialectHooks.h).
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelDialect.h"

#include "dialect/BrivelDialectHooks.h"
#include "tavrel/brivel/BrivelDialectInterfaces.h"

#include "tavrel/dialects/affine/AffineDialect.h"
#include "tavrel/dialects/math/MathDialect.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/stova/StovaDialect.h"
#include "tavrel/dialects/tensor/TensorDialect.h"
#include "tavrel/interfaces/BufferizableOpInterface.h"
#include "tavrel/interfaces/ShardingInterface.h"
#include "tavrel/interfaces/SubsetOpInterface.h"
#include "tavrel/interfaces/TilingInterface.h"
#include "tavrel/interfaces/ValueBoundsOpInterface.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/Operation.h"

#include <iterator>
#include <memory>

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

using brivel::detail::BrivelOpTable;

/// Installed by the ops layer when the library loads; read at each use.
const BrivelOpTable* opTableHook = nullptr;

/// The installed op table, or an empty one.
const BrivelOpTable& opTable() {
  // Value-initialized, so both lists are empty and every op accessor is null. Callers can then
  // loop over the result without asking whether anything was installed.
  static constexpr BrivelOpTable empty{};
  return opTableHook ? *opTableHook : empty;
}

/// Calls `fn` with the type identity of every op of `target`, in list order.
template <typename Fn>
void forEachTargetOp(const BrivelOpTable& table, BrivelPromiseTarget target, Fn fn) {
  // Skips a null accessor. That is the state of the empty table, where calling it would jump
  // through a null pointer.
  auto one = [&](TypeID (*typeID)()) {
    if (typeID)
      fn(typeID());
  };
  switch (target) {
  case BrivelPromiseTarget::GenericOp:
    one(table.genericOpID);
    return;
  case BrivelPromiseTarget::CopyOp:
    one(table.copyOpID);
    return;
  case BrivelPromiseTarget::IndexOp:
    one(table.indexOpID);
    return;
  case BrivelPromiseTarget::StructuredOps:
  case BrivelPromiseTarget::RelayoutOps: {
    // The two group targets share one scan and differ only in the group they match.
    BrivelOpGroup group = target == BrivelPromiseTarget::StructuredOps ? BrivelOpGroup::Structured
                                                                       : BrivelOpGroup::Relayout;
    // ops and hooks are parallel lists: entry i of one describes the same op as entry i of the
    // other. The bound comes from ops alone, so hooks must be at least as long, and an entry of a
    // matching group must supply typeID because it is called here unchecked.
    for (size_t i = 0; i < table.ops.size(); ++i)
      if (table.ops[i].group == group)
        fn(table.hooks[i].typeID());
    return;
  }
  }
}

/// Installed by the ops layer when the library loads.
brivel::detail::DialectCanonicalizationFn dialectCanonicalizationHook = nullptr;

// The check matters when loads form a cycle: if dialect A's constructor loads Brivel, A still
// counts as loading when this runs, so it is left to finish by itself. The Brivel constructor then
// goes on while A is only partly built.
template <typename DialectT> void loadUnlessLoading(TavrelContext* context) {
  // A dialect whose constructor is loading this one gets no second load.
  if (!context->isDialectLoading(DialectT::getDialectNamespace()))
    context->getOrLoadDialect<DialectT>();
}

} // namespace

//===----------------------------------------------------------------------===//
// Registration lists
//===----------------------------------------------------------------------===//

ArrayRef<BrivelOpRegistration> tavrel::brivel::getBrivelOpRegistrationList() {
  return opTable().ops;
}

// Each row ties one interface to one target, and initialize widens a group target to its ops. With
// two structured ops, one relayout op and a generic op accessor installed, the three
// TilingInterface rows make 1 + 2 + 1 = 4 promises.
ArrayRef<BrivelPromisedInterface> tavrel::brivel::getBrivelPromisedInterfaceTable() {
  using Target = BrivelPromiseTarget;
  // Built at the first call instead of at library load, so the getInterfaceID calls don't depend
  // on the order of static initializers.
  static const BrivelPromisedInterface table[] = {
      {"shard::ShardingInterface", shard::ShardingInterface::getInterfaceID(), Target::GenericOp},
      {"shard::ShardingInterface", shard::ShardingInterface::getInterfaceID(),
       Target::StructuredOps},
      {"SubsetOpInterface", SubsetOpInterface::getInterfaceID(), Target::CopyOp},
      {"SubsetInsertionOpInterface", SubsetInsertionOpInterface::getInterfaceID(), Target::CopyOp},
      {"ValueBoundsOpInterface", ValueBoundsOpInterface::getInterfaceID(), Target::IndexOp},
      {"PartialReductionOpInterface", PartialReductionOpInterface::getInterfaceID(),
       Target::GenericOp},
      {"TilingInterface", TilingInterface::getInterfaceID(), Target::GenericOp},
      {"TilingInterface", TilingInterface::getInterfaceID(), Target::StructuredOps},
      {"TilingInterface", TilingInterface::getInterfaceID(), Target::RelayoutOps},
      {"PartialReductionOpInterface", PartialReductionOpInterface::getInterfaceID(),
       Target::StructuredOps},
      {"bufferization::BufferizableOpInterface",
       bufferization::BufferizableOpInterface::getInterfaceID(), Target::StructuredOps},
  };
  return ArrayRef<BrivelPromisedInterface>(table, std::size(table));
}

//===----------------------------------------------------------------------===//
// BrivelDialect
//===----------------------------------------------------------------------===//

BrivelDialect::BrivelDialect(TavrelContext* context)
    : Dialect(getDialectNamespace(), context, TypeID::get<BrivelDialect>()) {
  // materializeConstant builds a numra::ConstantOp, so numra has to stay in this list.
  loadUnlessLoading<numra::NumraDialect>(context);
  loadUnlessLoading<affine::AffineDialect>(context);
  loadUnlessLoading<math::MathDialect>(context);
  loadUnlessLoading<stova::StovaDialect>(context);
  loadUnlessLoading<tensor::TensorDialect>(context);
  // Reads the op table at this moment. A table installed later adds no ops to a dialect that is
  // already constructed.
  initialize();
}

BrivelDialect::~BrivelDialect() = default;

brivel::detail::DialectOwnedCache::~DialectOwnedCache() = default;

// The counter is shared by the whole process, so a number handed out once is not given to another
// caller. Relaxed order is enough because only the uniqueness of the number matters; no other data
// is published through it.
size_t BrivelDialect::assignCacheSlot() {
  static std::atomic<size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Finds the cache by type identity under the lock, makes it if it is missing, then publishes it in
// the caller's slot. make runs with cacheMutex held, and the mutex is not recursive, so make must
// not ask the same dialect for a cache.
brivel::detail::DialectOwnedCache&
BrivelDialect::getOrMakeCache(size_t slot, TypeID id,
                              std::unique_ptr<detail::DialectOwnedCache> (*make)()) const {
  std::lock_guard<std::mutex> lock(cacheMutex);
  detail::DialectOwnedCache* made = nullptr;
  // The search goes by identity, not by slot, since one type can arrive with two numbers. If slots
  // 2 and 5 carry the same id, the second call finds the first call's cache instead of making
  // another.
  for (auto& [kept, cache] : caches)
    if (kept == id)
      made = cache.get();
  // Each slot number belongs to one type (a module with its own copy of
  // getCache gets its own number), so the slot may be set whether the cache
  // was found or made.
  if (!made) {
    // The list owns the cache. The raw pointer taken next refers to the heap object, so it stays
    // valid when the list grows and moves its entries.
    caches.emplace_back(id, make());
    made = caches.back().second.get();
  }
  // A number at or above kCacheSlots has no slot, and its cache is reached through the scan alone.
  // The release store puts the cache's construction before the pointer, so a reader that loads the
  // slot with acquire sees a finished object.
  if (slot < kCacheSlots)
    cacheSlots[slot].store(made, std::memory_order_release);
  return *made;
}

void BrivelDialect::initialize() {
#define BRIVEL_ADD_ATTRIBUTE(Class, ...) addAttributes<Class>();
  BRIVEL_ENUM_ATTRS(BRIVEL_ADD_ATTRIBUTE)
#undef BRIVEL_ADD_ATTRIBUTE

  const BrivelOpTable& table = opTable();
  // Follows the hooks list, so ops are registered in table order.
  for (const brivel::detail::BrivelOpHooks& hooks : table.hooks)
    hooks.registerFn(*this);

  addNamedOpBuilders();

  addInterface(std::make_unique<BrivelInlinerInterface>(this));

  // With no table installed this declares nothing: the groups are empty and the single-op
  // accessors are null.
  for (const BrivelPromisedInterface& row : getBrivelPromisedInterfaceTable())
    forEachTargetOp(table, row.ops,
                    [&](TypeID opID) { declarePromisedInterface(opID, row.interfaceID); });
}

// Fills the name-to-builder map from structured ops that have a region builder; other groups are
// left out even if they have one. If two entries share an op name, the first in table order wins.
void BrivelDialect::addNamedOpBuilders() {
  const BrivelOpTable& table = opTable();
  for (size_t i = 0; i < table.ops.size(); ++i) {
    const BrivelOpRegistration& op = table.ops[i];
    if (op.group != BrivelOpGroup::Structured || !table.hooks[i].regionBuilder)
      continue;
    // An entry already present is kept.
    regionBuilderTable.try_emplace(op.opName, PayloadRegionBuilderFn(table.hooks[i].regionBuilder));
  }
}

// Stores only the pointer, without locking, so it must not run while another thread constructs a
// dialect. The hook starts as a constant null, set before any dynamic initializer runs, so an
// install from another source file's static initializer is not overwritten.
void tavrel::brivel::detail::installBrivelOpTable(const BrivelOpTable* table) {
  opTableHook = table;
}

void tavrel::brivel::detail::installDialectCanonicalizationPatterns(DialectCanonicalizationFn fn) {
  dialectCanonicalizationHook = fn;
}

// The hook is read at each call, unlike the op table, so patterns installed after the dialect was
// constructed still take effect.
void BrivelDialect::getCanonicalizationPatterns(RewritePatternSet& patterns) const {
  if (dialectCanonicalizationHook)
    dialectCanonicalizationHook(patterns);
}

Operation* BrivelDialect::materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                              Location loc) {
  return numra::ConstantOp::materialize(builder, value, type, loc).getOperation();
}

// Goes by the name alone: the memoized maps attribute passes with its value unread, and any other
// name reports an error on the op and yields failure.
LogicalResult BrivelDialect::verifyOperationAttribute(Operation* op, NamedAttribute attribute) {
  if (attribute.getNameStr() == kMemoizedIndexingMapsAttrName)
    return success();
  return op->emitError() << "attribute '" << attribute.getNameStr()
                         << "' not supported by the brivel dialect";
}

void tavrel::brivel::registerBrivelDialect(DialectRegistry& registry) {
  registry.insert<BrivelDialect>();
}
