//===- BrivelDialect.cpp - Start-up of the Brivel dialect -----------------===//
//
// Construction of the dialect: the dependent dialects, then initialize, which
// walks the registration list kolt-gen writes from the op files of the build
// (BrivelOpList.inc: every op class with its op name, group and whether it
// has a static regionBuilder, in registration order).
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelDialect.h"

#include "dialect/BrivelDialectHooks.h"
#include "tavrel/brivel/BrivelDialectInterfaces.h"

// The op group headers of every op file of the build.
#define BRIVEL_OP_LIST_INCLUDES
#include "BrivelOpList.inc"
#undef BRIVEL_OP_LIST_INCLUDES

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

template <typename OpT> constexpr RegionBuilderSignature* regionBuilderOf(bool hasRegionBuilder) {
  if constexpr (requires { static_cast<RegionBuilderSignature*>(&OpT::regionBuilder); })
    return hasRegionBuilder ? &OpT::regionBuilder : nullptr;
  else
    return nullptr;
}

/// What registration needs beyond the public description.
struct OpHooks {
  void (*registerFn)(Dialect&);
  RegionBuilderSignature* regionBuilder;
  TypeID (*typeID)();
};

constexpr BrivelOpRegistration kOpList[] = {
#define BRIVEL_OP(Class, Name, Group, HasRegionBuilder)                                            \
  BrivelOpRegistration{#Class, Name, BrivelOpGroup::Group, HasRegionBuilder},
#include "BrivelOpList.inc"
#undef BRIVEL_OP
};

// In the order of kOpList.
constexpr OpHooks kOpHooks[] = {
#define BRIVEL_OP(Class, Name, Group, HasRegionBuilder)                                            \
  OpHooks{&RegisteredOperationName::insert<Class>, regionBuilderOf<Class>(HasRegionBuilder),       \
          &TypeID::get<Class>},
#include "BrivelOpList.inc"
#undef BRIVEL_OP
};

static_assert(std::size(kOpList) == std::size(kOpHooks));

/// Calls `fn` with the type identity of every op of `target`, in list order.
template <typename Fn> void forEachTargetOp(BrivelPromiseTarget target, Fn fn) {
  switch (target) {
  case BrivelPromiseTarget::GenericOp:
    fn(TypeID::get<GenericOp>());
    return;
  case BrivelPromiseTarget::CopyOp:
    fn(TypeID::get<CopyOp>());
    return;
  case BrivelPromiseTarget::IndexOp:
    fn(TypeID::get<IndexOp>());
    return;
  case BrivelPromiseTarget::StructuredOps:
  case BrivelPromiseTarget::RelayoutOps: {
    BrivelOpGroup group = target == BrivelPromiseTarget::StructuredOps ? BrivelOpGroup::Structured
                                                                       : BrivelOpGroup::Relayout;
    for (size_t i = 0; i < std::size(kOpList); ++i)
      if (kOpList[i].group == group)
        fn(kOpHooks[i].typeID());
    return;
  }
  }
}

/// Installed by the ops layer when the library loads.
brivel::detail::DialectCanonicalizationFn dialectCanonicalizationHook = nullptr;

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
  return ArrayRef<BrivelOpRegistration>(kOpList, std::size(kOpList));
}

ArrayRef<BrivelPromisedInterface> tavrel::brivel::getBrivelPromisedInterfaceTable() {
  using Target = BrivelPromiseTarget;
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
  loadUnlessLoading<numra::NumraDialect>(context);
  loadUnlessLoading<affine::AffineDialect>(context);
  loadUnlessLoading<math::MathDialect>(context);
  loadUnlessLoading<stova::StovaDialect>(context);
  loadUnlessLoading<tensor::TensorDialect>(context);
  initialize();
}

BrivelDialect::~BrivelDialect() = default;

brivel::detail::DialectOwnedCache::~DialectOwnedCache() = default;

brivel::detail::DialectOwnedCache&
BrivelDialect::getOrMakeCache(TypeID id,
                              std::unique_ptr<detail::DialectOwnedCache> (*make)()) const {
  std::lock_guard<std::mutex> lock(cacheMutex);
  for (auto& [kept, cache] : caches)
    if (kept == id)
      return *cache;
  caches.emplace_back(id, make());
  return *caches.back().second;
}

void BrivelDialect::initialize() {
#define BRIVEL_ADD_ATTRIBUTE(Class, ...) addAttributes<Class>();
  BRIVEL_ENUM_ATTRS(BRIVEL_ADD_ATTRIBUTE)
#undef BRIVEL_ADD_ATTRIBUTE

  for (const OpHooks& hooks : kOpHooks)
    hooks.registerFn(*this);

  addNamedOpBuilders();

  addInterface(std::make_unique<BrivelInlinerInterface>(this));

  for (const BrivelPromisedInterface& row : getBrivelPromisedInterfaceTable())
    forEachTargetOp(row.ops, [&](TypeID opID) { declarePromisedInterface(opID, row.interfaceID); });
}

void BrivelDialect::addNamedOpBuilders() {
  for (size_t i = 0; i < std::size(kOpList); ++i) {
    const BrivelOpRegistration& op = kOpList[i];
    if (op.group != BrivelOpGroup::Structured || !kOpHooks[i].regionBuilder)
      continue;
    // An entry already present is kept.
    regionBuilderTable.try_emplace(op.opName, PayloadRegionBuilderFn(kOpHooks[i].regionBuilder));
  }
}

void tavrel::brivel::detail::installDialectCanonicalizationPatterns(DialectCanonicalizationFn fn) {
  dialectCanonicalizationHook = fn;
}

void BrivelDialect::getCanonicalizationPatterns(RewritePatternSet& patterns) const {
  if (dialectCanonicalizationHook)
    dialectCanonicalizationHook(patterns);
}

Operation* BrivelDialect::materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                              Location loc) {
  return numra::ConstantOp::materialize(builder, value, type, loc).getOperation();
}

LogicalResult BrivelDialect::verifyOperationAttribute(Operation* op, NamedAttribute attribute) {
  if (attribute.getNameStr() == kMemoizedIndexingMapsAttrName)
    return success();
  return op->emitError() << "attribute '" << attribute.getNameStr()
                         << "' not supported by the brivel dialect";
}

void tavrel::brivel::registerBrivelDialect(DialectRegistry& registry) {
  registry.insert<BrivelDialect>();
}
