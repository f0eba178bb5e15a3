//===- InterfaceTestDialect.cpp - Ops implementing the interfaces ----------===//

#include "InterfaceTestDialect.h"

#include "tavrel/ir/DialectRegistry.h"

using namespace tavrel;
using namespace tavrel::iftest;

namespace {
/// Everything may be inlined; a yield's operands replace the results.
struct IfTestInliner : public DialectInlinerInterface {
  using DialectInlinerInterface::DialectInlinerInterface;
  bool isLegalToInline(Region*, Region*, bool, IRMapping&) const override { return true; }
  bool isLegalToInline(Operation*, Region*, bool, IRMapping&) const override { return true; }
  void handleTerminator(Operation* op, ValueRange valuesToReplace) const override {
    // The loop runs over the values to replace, so the yield needs at least that many operands.
    // The op is not erased here, because inlineRegion does that afterwards.
    for (unsigned i = 0, e = unsigned(valuesToReplace.size()); i < e; ++i)
      valuesToReplace[i].replaceAllUsesWith(op->getOperand(i));
  }
};

/// 0 <= value < dim 0 of the first operand.
struct PlainBoundsModel : public ValueBoundsOpInterface::ExternalModel<PlainBoundsModel, PlainOp> {
  void populateBoundsForIndexValue(Operation* op, Value value,
                                   ValueBoundsConstraintSet& cstr) const {
    // These comparisons are statements that record bounds in cstr; their results are not used.
    cstr.bound(value) >= 0;
    // The upper bound needs a first operand to refer to. Without operands only value >= 0 is
    // recorded.
    if (op->getNumOperands() != 0)
      cstr.bound(value) < cstr.getExpr(op->getOperand(0), 0);
  }
};

// The dialect parameter is unused in the body, but its type tells the registry which dialect the
// extension belongs to.
void attachPlainBounds(TavrelContext* context, IfTestDialect*) {
  PlainOp::attachInterface<PlainBoundsModel>(context);
}
} // namespace

IfTestDialect::IfTestDialect(TavrelContext* context)
    : Dialect(getDialectNamespace(), context, TypeID::get<IfTestDialect>()) {
  addOperations<DpsOp, PureOp, ReadOp, RegionOp, YieldOp, ExecOp, IndexOp, PlainOp, NamedOp>();
  addInterfaces<IfTestInliner>();
  // PlainOp does not implement these interfaces itself, so the dialect promises that external
  // models will. attachPlainBounds keeps the promise for ValueBoundsOpInterface.
  declarePromisedInterface<ValueBoundsOpInterface, PlainOp>();
  declarePromisedInterfaces<PlainOp, shard::ShardingInterface, TilingInterface,
                            bufferization::BufferizableOpInterface>();
}

// Only queues the extension in the registry. The model is attached when the extension is applied
// to a context.
void tavrel::iftest::registerPlainValueBoundsModel(DialectRegistry& registry) {
  registry.addExtension(&attachPlainBounds);
}
