//===- NumraDialect.cpp - The numra dialect -----------------------------------===//
//
// Registration of the numra ops (the families straight from NumraOps.def) and
// the fast-math attribute; constant materialization for folds.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/numra/NumraDialect.h"

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/ir/Context.h"

using namespace tavrel;
using namespace tavrel::numra;

// Ties the numra ops and their attribute into a context and turns fold results back into
// operations. The constructor includes NumraOps.def inside a template argument list, where each
// entry expands to a comma and a class name, so an op added there is registered with no edit here.
// Both dialect classes pass constants on to ConstantOp::materialize.
NumraDialect::NumraDialect(TavrelContext* context)
    : Dialect(getDialectNamespace(), context, TypeID::get<NumraDialect>()) {
  addAttributes<FastMathFlagsAttr>();
  addOperations<ConstantOp, NegFOp, SelectOp
#define NUMRA_FLOAT_BINARY_OP(Class, ...) , Class
#define NUMRA_INT_BINARY_OP(Class, ...) , Class
#define NUMRA_CAST_OP(Class, ...) , Class
#include "tavrel/dialects/numra/NumraOps.def"
                >();
}

NumraDialect::~NumraDialect() = default;

NumraFoldingDialect::NumraFoldingDialect(StringRef name, TavrelContext* context, TypeID dialectID)
    : Dialect(name, context, dialectID) {
  // materializeConstant creates a numra op, so numra has to be loaded as well. The test avoids
  // asking for numra again while its own loading is still under way.
  if (!context->isDialectLoading(NumraDialect::getDialectNamespace()))
    context->getOrLoadDialect<NumraDialect>();
}

// A value that ConstantOp::isBuildableWith rejects, such as an i32 attribute for an index result,
// creates no constant.
Operation* NumraFoldingDialect::materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                                    Location loc) {
  return ConstantOp::materialize(builder, value, type, loc).getOperation();
}

Operation* NumraDialect::materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                             Location loc) {
  return ConstantOp::materialize(builder, value, type, loc).getOperation();
}

Attribute NumraDialect::parseAttribute(DialectAsmParser& parser, Type) const {
  // Taken before the keyword is consumed, so the error below points at the mnemonic.
  SMLoc loc = parser.getCurrentLocation();
  StringRef mnemonic;
  if (parser.parseKeyword(&mnemonic))
    return Attribute();
  if (mnemonic == FastMathFlagsAttr::getMnemonic())
    return FastMathFlagsAttr::parseBody(parser);
  parser.emitError(loc) << "unknown numra attribute '" << mnemonic << "'";
  return Attribute();
}

// Writes the mnemonic and then the body, the order in which parseAttribute reads them.
void NumraDialect::printAttribute(Attribute attr, DialectAsmPrinter& printer) const {
  if (auto flags = dyn_cast<FastMathFlagsAttr>(attr)) {
    printer << FastMathFlagsAttr::getMnemonic();
    flags.printBody(printer.getStream());
  }
}

void NumraDialect::getCanonicalizationPatterns(RewritePatternSet&) const {
  // The numra ops simplify through their folds alone.
}
