//===- ValueBoundsModel.cpp - Bounds of brivel.index -----------------------===//
//
// The value-bounds model of `brivel.index`: the index of loop `dim` of the
// enclosing structured op lies in [0, E), where E is the extent of the
// first operand dimension, in operand order, that the op's shapes-to-loops
// map assigns to that loop. The model is attached by a registry extension
// when a context loads the dialect.
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/BrivelDialectInterfaces.h"

#include "quarn/ErrorHandling.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/interfaces/ValueBoundsOpInterface.h"
#include "tavrel/ir/Context.h"

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

struct IndexOpInterface : public ValueBoundsOpInterface::ExternalModel<IndexOpInterface, IndexOp> {
  void populateBoundsForIndexValue(Operation* op, Value value,
                                   ValueBoundsConstraintSet& cstr) const {
    BrivelOp parent;
    for (Operation* owner = op->getParentOp(); owner && !parent; owner = owner->getParentOp())
      parent = dyn_cast<BrivelOp>(owner);

    cstr.bound(value) >= 0;
    // On IR that verification rejects, only the lower bound is known.
    if (!parent)
      return;
    AffineMap shapesToLoops = parent.getShapesToLoopsMap();
    uint64_t loop = cast<IndexOp>(op).getDim();
    if (!shapesToLoops || loop >= shapesToLoops.getNumResults())
      return;
    auto flatDim = dyn_cast<AffineDimExpr>(shapesToLoops.getResult(unsigned(loop)));
    if (!flatDim)
      return;

    // Operands contribute their ranks to the flat list of dimensions;
    // scalars and vectors none, as in the shapes-to-loops map.
    int64_t position = flatDim.getPosition();
    int64_t start = 0;
    for (OpOperand& operand : parent->getOpOperands()) {
      int64_t rank = parent.getRank(&operand);
      if (position < start + rank) {
        cstr.bound(value) < cstr.getExpr(operand.get(), position - start);
        return;
      }
      start += rank;
    }
  }

  // brivel.index defines no shaped value.
  void populateBoundsForShapedValueDim(Operation*, Value, int64_t,
                                       ValueBoundsConstraintSet&) const {}
};

void attachIndexOpModel(TavrelContext* context, Dialect*) {
  std::optional<RegisteredOperationName> info =
      RegisteredOperationName::lookup(TypeID::get<IndexOp>(), context);
  if (!info)
    quarn::report_fatal_error("Attempting to attach an interface to an unregistered operation " +
                              IndexOp::getOperationName().str() + ".");
  info->attachInterface<IndexOpInterface>();
}

/// Requires the dialect of namespace "brivel" and runs one attach function;
/// the registry tells such extensions apart by that function.
class AttachFunctionExtension : public DialectExtensionBase {
public:
  using AttachFn = void (*)(TavrelContext*, Dialect*);
  explicit AttachFunctionExtension(AttachFn attach)
      : DialectExtensionBase(ArrayRef<StringRef>({StringRef("brivel")})), attach(attach) {}

  void apply(TavrelContext* context, MutableArrayRef<Dialect*> dialects) const override {
    attach(context, dialects[0]);
  }
  std::unique_ptr<DialectExtensionBase> clone() const override {
    return std::make_unique<AttachFunctionExtension>(attach);
  }

private:
  AttachFn attach;
};

} // namespace

void brivel::registerValueBoundsOpInterfaceExternalModels(DialectRegistry& registry) {
  AttachFunctionExtension::AttachFn attach = &attachIndexOpModel;
  registry.addExtension(reinterpret_cast<DialectRegistry::ExtensionID>(attach),
                        std::make_unique<AttachFunctionExtension>(attach));
}
