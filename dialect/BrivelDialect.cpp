//===- BrivelDialect.cpp - Start-up of the Brivel dialect -----------------===//
//
// Construction of the dialect: the dependent dialects, then initialize, which
// walks the registration lists of BrivelOpList.def. The lists name every op
// of the dialect; an op whose class is not part of this build (its
// declaration is not reachable from the op group headers below) is skipped
// by registration and by the region-builder table, so each class is taken up
// as soon as it lands. Promised interfaces are recorded by type identity,
// which does not need the class, so that table is complete in every build.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelDialect.h"

#include "dialect/BrivelDialectHooks.h"
#include "ops/core/NamedOpPayloadCheck.h"
#include "tavrel/brivel/BrivelDialectInterfaces.h"

// The op group headers: every op class the dialect can register is declared
// by one of them.
#if __has_include("tavrel/brivel/BrivelOps.h")
#include "tavrel/brivel/BrivelOps.h"
#endif
#if __has_include("tavrel/brivel/BrivelStructuredOps.h")
#include "tavrel/brivel/BrivelStructuredOps.h"
#endif
#if __has_include("tavrel/brivel/BrivelContractionOps.h")
#include "tavrel/brivel/BrivelContractionOps.h"
#endif
#if __has_include("tavrel/brivel/BrivelRelayoutOps.h")
#include "tavrel/brivel/BrivelRelayoutOps.h"
#endif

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

// Every class of the lists, so that those not in this build can be named.
namespace tavrel::brivel {
#define BRIVEL_FIRST_GROUP_OP(Class, Name) class Class;
#define BRIVEL_STRUCTURED_OP(Class, Name, RegionBuilder) class Class;
#define BRIVEL_RELAYOUT_OP(Class, Name) class Class;
#include "dialect/BrivelOpList.def"
} // namespace tavrel::brivel

namespace {

/// True when the class is defined in this translation unit, which includes
/// every op group header above. Only asked below the includes, so the answer
/// is the same wherever it is asked.
template <typename OpT> constexpr bool isOpClassAvailable = requires { sizeof(OpT); };

template <typename OpT>
constexpr bool hasStaticRegionBuilder =
    requires { static_cast<RegionBuilderSignature *>(&OpT::regionBuilder); };

template <typename OpT> void registerOpClass(Dialect &dialect) {
  if constexpr (isOpClassAvailable<OpT>)
    RegisteredOperationName::insert<OpT>(dialect);
}

template <typename OpT> constexpr RegionBuilderSignature *regionBuilderOf() {
  if constexpr (hasStaticRegionBuilder<OpT>)
    return &OpT::regionBuilder;
  else
    return nullptr;
}

/// What the registration lists need beyond their public description.
struct OpHooks {
  void (*registerFn)(Dialect &);
  RegionBuilderSignature *regionBuilder;
  TypeID (*typeID)();
};

#define BRIVEL_OP_INFO(Class, Name, Group, TakesBuilder)                                  \
  BrivelOpRegistration{#Class,                                                             \
                       Name,                                                               \
                       BrivelOpGroup::Group,                                               \
                       TakesBuilder,                                                       \
                       isOpClassAvailable<Class>,                                          \
                       TakesBuilder && regionBuilderOf<Class>() != nullptr},
constexpr BrivelOpRegistration kOpList[] = {
#define BRIVEL_FIRST_GROUP_OP(Class, Name) BRIVEL_OP_INFO(Class, Name, First, false)
#define BRIVEL_TAKES_RegionBuilder true
#define BRIVEL_TAKES_NoRegionBuilder false
#define BRIVEL_STRUCTURED_OP(Class, Name, Builder)                                        \
  BRIVEL_OP_INFO(Class, Name, Structured, BRIVEL_TAKES_##Builder)
#define BRIVEL_RELAYOUT_OP(Class, Name) BRIVEL_OP_INFO(Class, Name, Relayout, false)
#include "dialect/BrivelOpList.def"
};
#undef BRIVEL_OP_INFO
#undef BRIVEL_TAKES_RegionBuilder
#undef BRIVEL_TAKES_NoRegionBuilder

// In the order of kOpList.
#define BRIVEL_OP_HOOKS(Class)                                                            \
  OpHooks{&registerOpClass<Class>, regionBuilderOf<Class>(), &TypeID::get<Class>},
constexpr OpHooks kOpHooks[] = {
#define BRIVEL_FIRST_GROUP_OP(Class, Name) BRIVEL_OP_HOOKS(Class)
#define BRIVEL_STRUCTURED_OP(Class, Name, Builder) BRIVEL_OP_HOOKS(Class)
#define BRIVEL_RELAYOUT_OP(Class, Name) BRIVEL_OP_HOOKS(Class)
#include "dialect/BrivelOpList.def"
};
#undef BRIVEL_OP_HOOKS

static_assert(std::size(kOpList) == 99 && std::size(kOpHooks) == 99);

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

template <typename DialectT> void loadUnlessLoading(TavrelContext *context) {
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

BrivelDialect::BrivelDialect(TavrelContext *context)
    : Dialect(getDialectNamespace(), context, TypeID::get<BrivelDialect>()) {
  loadUnlessLoading<numra::NumraDialect>(context);
  loadUnlessLoading<affine::AffineDialect>(context);
  loadUnlessLoading<math::MathDialect>(context);
  loadUnlessLoading<stova::StovaDialect>(context);
  loadUnlessLoading<tensor::TensorDialect>(context);
  initialize();
}

BrivelDialect::~BrivelDialect() = default;

void BrivelDialect::initialize() {
#define BRIVEL_ADD_ATTRIBUTE(Class, ...) addAttributes<Class>();
  BRIVEL_ENUM_ATTRS(BRIVEL_ADD_ATTRIBUTE)
#undef BRIVEL_ADD_ATTRIBUTE

  for (const OpHooks &hooks : kOpHooks)
    hooks.registerFn(*this);

  addNamedOpBuilders();

  addInterface(std::make_unique<BrivelInlinerInterface>(this));

  for (const BrivelPromisedInterface &row : getBrivelPromisedInterfaceTable())
    forEachTargetOp(row.ops, [&](TypeID opID) { declarePromisedInterface(opID, row.interfaceID); });
}

void BrivelDialect::addNamedOpBuilders() {
  for (size_t i = 0; i < std::size(kOpList); ++i) {
    const BrivelOpRegistration &op = kOpList[i];
    if (op.group != BrivelOpGroup::Structured || !op.hasRegionBuilder)
      continue;
    // An entry already present is kept.
    regionBuilderTable.try_emplace(op.opName, PayloadRegionBuilderFn(kOpHooks[i].regionBuilder));
  }
}

void BrivelDialect::getCanonicalizationPatterns(RewritePatternSet &patterns) const {
  detail::populateBrivelDialectCanonicalizationPatterns(patterns);
}

Operation *BrivelDialect::materializeConstant(OpBuilder &builder, Attribute value, Type type,
                                              Location loc) {
  return numra::ConstantOp::materialize(builder, value, type, loc).getOperation();
}

LogicalResult BrivelDialect::verifyOperationAttribute(Operation *op, NamedAttribute attribute) {
  if (attribute.getNameStr() == kMemoizedIndexingMapsAttrName)
    return success();
  return op->emitError() << "attribute '" << attribute.getNameStr()
                         << "' not supported by the brivel dialect";
}

void tavrel::brivel::registerBrivelDialect(DialectRegistry &registry) {
  registry.insert<BrivelDialect>();
}
