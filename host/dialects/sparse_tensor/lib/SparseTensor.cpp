//===- SparseTensor.cpp - Sparse encoding and conversion -----------------------===//
//
// The encoding attribute (uniqued by its format text), the conversion op and
// the dialect's attribute hooks.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/sparse_tensor/SparseTensor.h"

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/ir/StorageUniquer.h"

using namespace tavrel;
using namespace tavrel::sparse_tensor;

namespace tavrel::sparse_tensor::detail {
// Gives ranked tensor types a sparse encoding identified solely by a format string, and an op that
// converts between tensors whose types may differ in that encoding. The storage is keyed by the
// format text, so building, parsing and querying all deal in the same uniqued attribute. The
// dialect constructor registers the attribute and the op; textual attributes then come in through
// parseAttribute and go out through printAttribute, whose syntax must stay in step. The convert op
// keeps nothing beyond its operand and result type, so its verifier and fold look only at those.
struct SparseTensorEncodingAttrStorage : public tavrel::detail::AttributeStorage {
  using KeyTy = StringRef;
  explicit SparseTensorEncodingAttrStorage(StringRef format) : format(format) {}
  bool operator==(const KeyTy& key) const { return format == key; }
  // The key may refer to short-lived text, such as the local string in parseAttribute, so the
  // characters are copied into the allocator and the storage refers to that copy.
  static SparseTensorEncodingAttrStorage* construct(StorageAllocator& allocator, const KeyTy& key) {
    return new (allocator.allocate<SparseTensorEncodingAttrStorage>())
        SparseTensorEncodingAttrStorage(allocator.copyInto(key));
  }
  StringRef format;
};
} // namespace tavrel::sparse_tensor::detail

SparseTensorEncodingAttr SparseTensorEncodingAttr::get(TavrelContext* ctx, StringRef format) {
  return Base::get(ctx, format);
}

StringRef SparseTensorEncodingAttr::getFormat() const {
  return getImpl()->format;
}

SparseTensorEncodingAttr sparse_tensor::getSparseTensorEncoding(Type type) {
  // Both casts accept null, so a null type or a tensor without an encoding gives a null attribute
  // rather than failing.
  auto ranked = dyn_cast_or_null<RankedTensorType>(type);
  if (!ranked)
    return SparseTensorEncodingAttr();
  return dyn_cast_or_null<SparseTensorEncodingAttr>(ranked.getEncoding());
}

//===----------------------------------------------------------------------===//
// ConvertOp
//===----------------------------------------------------------------------===//

void ConvertOp::build(OpBuilder&, OperationState& state, Type resultType, Value source) {
  state.addOperands(source);
  state.addTypes(resultType);
}

ParseResult ConvertOp::parse(OpAsmParser& parser, OperationState& state) {
  return numra::detail::parseCastOp(parser, state);
}

void ConvertOp::print(OpAsmPrinter& printer) {
  numra::detail::printCastOp(printer, getOperation());
}

LogicalResult ConvertOp::verify() {
  auto source = dyn_cast<TensorType>(getSource().getType());
  auto result = dyn_cast<TensorType>(getType());
  if (!source || !result)
    return emitOpError() << "expected tensor source and result types, but got "
                         << getSource().getType() << " and " << getType();
  if (source.getElementType() != result.getElementType())
    return emitOpError() << "expected the same element type, but got " << source.getElementType()
                         << " and " << result.getElementType();
  // Shapes are compared only when both sides are ranked: tensor<*xf32> to tensor<8xf32> passes,
  // while tensor<8xf32> to tensor<4xf32> is rejected. Encodings are left out of the check because
  // changing them is what the op is for.
  if (source.hasRank() && result.hasRank() &&
      failed(verifyCompatibleShape(source.getShape(), result.getShape())))
    return emitOpError() << "unexpected conversion mismatch in shape: " << getSource().getType()
                         << " to " << getType();
  return success();
}

OpFoldResult ConvertOp::fold(OpFoldAdaptor) {
  // Whole types are compared, encoding included, so a conversion that keeps the shape but adds an
  // encoding is not folded away.
  if (getSource().getType() == getType())
    return getSource();
  return {};
}

//===----------------------------------------------------------------------===//
// SparseTensorDialect
//===----------------------------------------------------------------------===//

SparseTensorDialect::SparseTensorDialect(TavrelContext* context)
    : Dialect(getDialectNamespace(), context, TypeID::get<SparseTensorDialect>()) {
  addAttributes<SparseTensorEncodingAttr>();
  addOperations<ConvertOp>();
}

SparseTensorDialect::~SparseTensorDialect() = default;

Attribute SparseTensorDialect::parseAttribute(DialectAsmParser& parser, Type) const {
  // Taken before the keyword is consumed, so that the unknown-attribute error points at the
  // mnemonic.
  SMLoc loc = parser.getCurrentLocation();
  StringRef mnemonic;
  if (parser.parseKeyword(&mnemonic))
    return Attribute();
  if (mnemonic != SparseTensorEncodingAttr::getMnemonic()) {
    parser.emitError(loc) << "unknown sparse_tensor attribute '" << mnemonic << "'";
    return Attribute();
  }
  std::string format;
  if (parser.parseLess() || parser.parseString(&format) || parser.parseGreater())
    return Attribute();
  return SparseTensorEncodingAttr::get(parser.getContext(), format);
}

void SparseTensorDialect::printAttribute(Attribute attr, DialectAsmPrinter& printer) const {
  if (auto encoding = dyn_cast<SparseTensorEncodingAttr>(attr)) {
    // Mirrors what parseAttribute reads after the dialect prefix, for example
    // encoding<"compressed">.
    printer << SparseTensorEncodingAttr::getMnemonic() << "<";
    printer.printString(encoding.getFormat());
    printer << ">";
  }
}

void SparseTensorDialect::getCanonicalizationPatterns(RewritePatternSet&) const {
  // sparse_tensor.convert simplifies through its fold alone.
}
