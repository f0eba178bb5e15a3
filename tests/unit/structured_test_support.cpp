//===- structured_test_support.cpp - The "stest" dialect and fixture ------===//

#include "structured_test_support.h"

#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinAttributes.h"

using namespace tavrel;
using namespace structured_test;

// Gives the test ops their behaviour and sets up the fixture that parses them. The structured op
// keeps no state of its own: its interface methods read attributes at each call, so a test shapes
// the op through its text alone. The fixture owns the context, the diagnostic capture and the last
// parsed module, and parse replaces that module on each call.
MutableOperandRange StructuredOp::getDpsInitsMutable() {
  Operation* op = getOperation();
  auto attr = op->getAttrOfType<IntegerAttr>("num_inits");
  unsigned n = attr ? unsigned(attr.getInt()) : 0;
  // Clamping keeps the subtraction below from wrapping: num_inits = 3 on two operands makes both
  // of them inits. Inits are the trailing operands.
  n = std::min(n, op->getNumOperands());
  return MutableOperandRange(op, op->getNumOperands() - n, n);
}

// Null without an array under `maps`. The entries are not checked here, so a test can place a
// non-map among them.
ArrayAttr StructuredOp::getIndexingMaps() {
  return getOperation()->getAttrOfType<ArrayAttr>("maps");
}

SmallVector<utils::IteratorType> StructuredOp::getIteratorTypesArray() {
  SmallVector<utils::IteratorType> iterators;
  // Entries that are not strings or name no iterator kind are dropped, so the loop count can be
  // lower than the list length.
  if (auto list = getOperation()->getAttrOfType<ArrayAttr>("iterators"))
    for (Attribute entry : list)
      if (auto name = dyn_cast<StringAttr>(entry))
        if (auto kind = utils::symbolizeIteratorType(name.getValue()))
          iterators.push_back(*kind);
  return iterators;
}

bool StructuredOp::hasDynamicIndexingMaps() {
  // Presence alone counts; the attribute's value is not looked at.
  return bool(getOperation()->getDiscardableAttr("dynamic_maps"));
}

LogicalResult StructuredOp::verifyIndexingMapRequiredAttributes() {
  if (getOperation()->getDiscardableAttr("reject_maps"))
    return emitOpError("rejects the attributes behind its maps");
  return success();
}

bool StructuredOp::hasUserDefinedMaps() {
  return bool(getOperation()->getDiscardableAttr("user_maps"));
}

std::string StructuredOp::getLibraryCallName() {
  // An explicit name is returned as written and bypasses the mangling.
  if (auto name = getOperation()->getAttrOfType<StringAttr>("library_call"))
    return name.getValue().str();
  return brivel::generateLibraryCallName(getOperation());
}

void StructuredOp::regionBuilder(ImplicitLocOpBuilder& builder, Block& block,
                                 ArrayRef<NamedAttribute>, function_ref<InFlightDiagnostic()>) {
  builder.setInsertionPointToEnd(&block);
  SmallVector<Value> values;
  // A block without arguments gets an empty yield.
  if (block.getNumArguments() > 0)
    values.push_back(block.getArgument(block.getNumArguments() - 1));
  brivel::YieldOp::create(builder, ValueRange(values));
}

// Creates no ops: the operands themselves stand for the results.
FailureOr<SmallVector<Value>> AggregateOp::decomposeOperation(OpBuilder&) {
  if (getOperation()->getNumOperands() == 0)
    return failure();
  SmallVector<Value> values(getOperation()->getOperands().begin(),
                            getOperation()->getOperands().end());
  return values;
}

StructuredTestDialect::StructuredTestDialect(TavrelContext* ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<StructuredTestDialect>()) {
  addOperations<StructuredOp, ContainerOp, AggregateOp>();
}

void structured_test::registerTestDialects(DialectRegistry& registry) {
  registry
      .insert<func::FuncDialect, numra::NumraDialect, tensor::TensorDialect, stova::StovaDialect,
              affine::AffineDialect, StructuredTestDialect, brivel::BrivelDialect>();
}

StructuredTest::StructuredTest() {
  // The registry must be filled before the context is built from it, and the dialects loaded
  // before any test parses or builds ops.
  registerTestDialects(registry);
  context = std::make_unique<TavrelContext>(registry);
  context->loadAllAvailableDialects();
  diagnostics = std::make_unique<CapturingDiagnosticHandler>(context.get());
}

StructuredTest::~StructuredTest() {
  // The module and then the handler are released while the context they refer to is still alive.
  module = nullptr;
  diagnostics.reset();
}

Operation* StructuredTest::parse(StringRef text, bool verify) {
  ParserConfig config(context.get(), verify);
  // The previous module is destroyed here, so operations obtained from an earlier parse must not
  // be used afterwards. Diagnostics are kept across calls until cleared.
  module = parseSourceString(text, config);
  return module.get();
}

Operation* StructuredTest::firstNamed(StringRef name) {
  Operation* found = nullptr;
  if (module)
    module->walk([&](Operation* op) {
      // The walk is not stopped at a match, so the null test keeps later matches from replacing
      // the first.
      if (!found && op->getName().getStringRef() == name)
        found = op;
    });
  return found;
}
