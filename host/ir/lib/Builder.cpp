//===- Builder.cpp - Convenience construction of types and attributes -----===//

#include "tavrel/ir/Builder.h"

using namespace tavrel;

//===----------------------------------------------------------------------===//
// Types
//===----------------------------------------------------------------------===//

IndexType Builder::getIndexType() {
  return IndexType::get(context);
}
IntegerType Builder::getI1Type() {
  // Types are obtained from the context through get; the builder keeps no copy of its own.
  return IntegerType::get(context, 1);
}
IntegerType Builder::getI2Type() {
  return IntegerType::get(context, 2);
}
IntegerType Builder::getI4Type() {
  return IntegerType::get(context, 4);
}
IntegerType Builder::getI8Type() {
  return IntegerType::get(context, 8);
}
IntegerType Builder::getI16Type() {
  return IntegerType::get(context, 16);
}
IntegerType Builder::getI32Type() {
  return IntegerType::get(context, 32);
}
IntegerType Builder::getI64Type() {
  return IntegerType::get(context, 64);
}
IntegerType Builder::getIntegerType(unsigned width) {
  return IntegerType::get(context, width);
}
IntegerType Builder::getIntegerType(unsigned width, bool isSigned) {
  // Passing false asks for IntegerType::Unsigned explicitly. It does not fall back to whatever
  // signedness the one-argument overload gets by default.
  return IntegerType::get(context, width, isSigned ? IntegerType::Signed : IntegerType::Unsigned);
}
FloatType Builder::getF16Type() {
  // The float getters return the common FloatType, so callers can choose a width at run time and
  // hold the result in one variable.
  return Float16Type::get(context);
}
FloatType Builder::getBF16Type() {
  return BFloat16Type::get(context);
}
FloatType Builder::getF32Type() {
  return Float32Type::get(context);
}
FloatType Builder::getF64Type() {
  return Float64Type::get(context);
}
NoneType Builder::getNoneType() {
  return NoneType::get(context);
}
TokenType Builder::getTokenType() {
  return TokenType::get(context);
}
ComplexType Builder::getComplexType(Type elementType) {
  // No context is passed: the element type is the only input, so it must be a real type and it
  // decides which context the result belongs to.
  return ComplexType::get(elementType);
}
FunctionType Builder::getFunctionType(ArrayRef<Type> inputs, ArrayRef<Type> results) {
  return FunctionType::get(context, inputs, results);
}

//===----------------------------------------------------------------------===//
// Attributes
//===----------------------------------------------------------------------===//

NamedAttribute Builder::getNamedAttr(StringRef name, Attribute value) {
  // The name becomes a StringAttr in this builder's context, so the caller's text is needed only
  // during the call.
  return NamedAttribute(getStringAttr(name), value);
}
UnitAttr Builder::getUnitAttr() {
  return UnitAttr::get(context);
}
BoolAttr Builder::getBoolAttr(bool value) {
  return BoolAttr::get(context, value);
}
DictionaryAttr Builder::getDictionaryAttr(ArrayRef<NamedAttribute> entries) {
  return DictionaryAttr::get(context, entries);
}
IntegerAttr Builder::getIntegerAttr(Type type, int64_t value) {
  // The type comes first and decides how the number is stored, so the same value under a 32-bit
  // and a 64-bit type gives two different attributes.
  return IntegerAttr::get(type, value);
}
IntegerAttr Builder::getIntegerAttr(Type type, const quarn::APInt& value) {
  return IntegerAttr::get(type, value);
}
FloatAttr Builder::getFloatAttr(Type type, double value) {
  return FloatAttr::get(type, value);
}
FloatAttr Builder::getFloatAttr(Type type, const quarn::APFloat& value) {
  // Takes the value in its own float format, with no detour through double as in the overload
  // above.
  return FloatAttr::get(type, value);
}
StringAttr Builder::getStringAttr(const Twine& text) {
  return StringAttr::get(context, text);
}
StringAttr Builder::getStringAttr(StringRef text) {
  // An exact match for StringRef arguments, such as those from getNamedAttr and getNameLoc, so
  // they need no conversion to Twine.
  return StringAttr::get(context, text);
}
ArrayAttr Builder::getArrayAttr(ArrayRef<Attribute> elements) {
  return ArrayAttr::get(context, elements);
}
TypeAttr Builder::getTypeAttr(Type type) {
  return TypeAttr::get(type);
}
FlatSymbolRefAttr Builder::getFlatSymbolRefAttr(StringRef name) {
  return FlatSymbolRefAttr::get(context, name);
}

IntegerAttr Builder::getIndexAttr(int64_t value) {
  return IntegerAttr::get(getIndexType(), value);
}
IntegerAttr Builder::getI1IntegerAttr(bool value) {
  // The bool is spelled as 1 or 0 before it becomes a 64-bit value, so true is passed as 1 and not
  // as -1, although a single set bit reads as -1 in signed form.
  return IntegerAttr::get(getI1Type(), value ? 1 : 0);
}
IntegerAttr Builder::getI8IntegerAttr(int8_t value) {
  // The argument is widened with its sign, so int8_t(-1) arrives as -1 and not as 255. The 16-bit
  // and 32-bit helpers behave the same way.
  return IntegerAttr::get(getI8Type(), value);
}
IntegerAttr Builder::getI16IntegerAttr(int16_t value) {
  return IntegerAttr::get(getI16Type(), value);
}
IntegerAttr Builder::getI32IntegerAttr(int32_t value) {
  return IntegerAttr::get(getI32Type(), value);
}
IntegerAttr Builder::getI64IntegerAttr(int64_t value) {
  return IntegerAttr::get(getI64Type(), value);
}
IntegerAttr Builder::getSI32IntegerAttr(int32_t value) {
  // Gives an attribute of the explicitly signed 32-bit type, which differs in type from the result
  // of getI32IntegerAttr for the same value.
  return IntegerAttr::get(getIntegerType(32, true), value);
}
IntegerAttr Builder::getUI32IntegerAttr(uint32_t value) {
  // Built through an unsigned 32-bit APInt so that the upper half of the range keeps its meaning:
  // 4294967295 becomes 32 set bits, with no signed reading on the way.
  return IntegerAttr::get(getIntegerType(32, false), quarn::APInt(32, value, /*isSigned=*/false));
}
FloatAttr Builder::getF16FloatAttr(float value) {
  // Widening float to double is exact; any rounding to 16 bits is left to FloatAttr::get.
  return FloatAttr::get(getF16Type(), double(value));
}
FloatAttr Builder::getF32FloatAttr(float value) {
  // The value keeps its single precision: 0.1f is passed as about 0.10000000149, not as the double
  // nearest to 0.1.
  return FloatAttr::get(getF32Type(), double(value));
}
FloatAttr Builder::getF64FloatAttr(double value) {
  return FloatAttr::get(getF64Type(), value);
}

namespace {
/// `value` (0 or 1) as an attribute of a scalar type; null otherwise.
TypedAttr getScalarConstant(Type type, int64_t value) {
  // The number is converted to 0.0 or 1.0 here, so one integer parameter can serve both kinds of
  // scalar.
  if (isa<FloatType>(type))
    return FloatAttr::get(type, double(value));
  if (isa<IntegerType, IndexType>(type))
    return IntegerAttr::get(type, value);
  return TypedAttr();
}

TypedAttr getConstantOf(Type type, int64_t value) {
  // A null type has to be caught first, because dyn_cast expects a non-null value.
  if (!type)
    return TypedAttr();
  // Shaped types are reduced to their element type. A vector of four f32 asks for a scalar 1.0 and
  // then spreads it, while a shape of complex elements yields null, since getScalarConstant knows
  // only floats, integers and index.
  if (auto shaped = dyn_cast<ShapedType>(type)) {
    TypedAttr element = getScalarConstant(shaped.getElementType(), value);
    if (!element)
      return TypedAttr();
    // A single element is given for the whole shape, so no list as long as the shape has to be
    // built.
    return DenseElementsAttr::get(shaped, Attribute(element));
  }
  return getScalarConstant(type, value);
}
} // namespace

TypedAttr Builder::getZeroAttr(Type type) {
  // The result is null for types without a scalar constant, such as none or token types, so
  // callers must test it before use.
  return getConstantOf(type, 0);
}
TypedAttr Builder::getOneAttr(Type type) {
  return getConstantOf(type, 1);
}

namespace {
/// An array attribute of one element per value, made by `makeElement`.
template <typename T, typename MakeElement>
ArrayAttr getArrayAttrOf(Builder& builder, ArrayRef<T> values, MakeElement makeElement) {
  SmallVector<Attribute, 8> attrs;
  // The final length is known, so lists longer than the eight inline places allocate only once.
  attrs.reserve(values.size());
  for (const T& value : values)
    attrs.push_back(makeElement(value));
  return builder.getArrayAttr(attrs);
}
} // namespace

ArrayAttr Builder::getBoolArrayAttr(ArrayRef<bool> values) {
  // The lambda goes through getBoolAttr, so the elements are BoolAttr, whereas getI1IntegerAttr
  // would be the helper for a plain IntegerAttr.
  return getArrayAttrOf(*this, values, [this](bool v) { return getBoolAttr(v); });
}
ArrayAttr Builder::getI32ArrayAttr(ArrayRef<int32_t> values) {
  return getArrayAttrOf(*this, values, [this](int32_t v) { return getI32IntegerAttr(v); });
}
ArrayAttr Builder::getI64ArrayAttr(ArrayRef<int64_t> values) {
  return getArrayAttrOf(*this, values, [this](int64_t v) { return getI64IntegerAttr(v); });
}
ArrayAttr Builder::getIndexArrayAttr(ArrayRef<int64_t> values) {
  // Takes the same int64_t input as getI64ArrayAttr, but the elements have index type, so the two
  // results are not interchangeable.
  return getArrayAttrOf(*this, values, [this](int64_t v) { return getIndexAttr(v); });
}
ArrayAttr Builder::getF32ArrayAttr(ArrayRef<float> values) {
  return getArrayAttrOf(*this, values, [this](float v) { return getF32FloatAttr(v); });
}
ArrayAttr Builder::getF64ArrayAttr(ArrayRef<double> values) {
  return getArrayAttrOf(*this, values, [this](double v) { return getF64FloatAttr(v); });
}
ArrayAttr Builder::getStrArrayAttr(ArrayRef<StringRef> values) {
  return getArrayAttrOf(*this, values, [this](StringRef v) { return getStringAttr(v); });
}
ArrayAttr Builder::getTypeArrayAttr(ArrayRef<Type> values) {
  return getArrayAttrOf(*this, values, [this](Type v) { return getTypeAttr(v); });
}
ArrayAttr Builder::getAffineMapArrayAttr(ArrayRef<AffineMap> maps) {
  // The only element maker here that needs no builder: AffineMapAttr::get works from the map
  // alone, hence the empty capture.
  return getArrayAttrOf(*this, maps, [](AffineMap m) { return AffineMapAttr::get(m); });
}

DenseBoolArrayAttr Builder::getDenseBoolArrayAttr(ArrayRef<bool> values) {
  // Hands over the whole list in one call, without an attribute per element as in
  // getBoolArrayAttr. The dense and the plain form are different attribute kinds, so readers have
  // to expect the right one.
  return DenseBoolArrayAttr::get(context, values);
}
DenseI8ArrayAttr Builder::getDenseI8ArrayAttr(ArrayRef<int8_t> values) {
  return DenseI8ArrayAttr::get(context, values);
}
DenseI16ArrayAttr Builder::getDenseI16ArrayAttr(ArrayRef<int16_t> values) {
  return DenseI16ArrayAttr::get(context, values);
}
DenseI32ArrayAttr Builder::getDenseI32ArrayAttr(ArrayRef<int32_t> values) {
  return DenseI32ArrayAttr::get(context, values);
}
DenseI64ArrayAttr Builder::getDenseI64ArrayAttr(ArrayRef<int64_t> values) {
  return DenseI64ArrayAttr::get(context, values);
}
DenseF32ArrayAttr Builder::getDenseF32ArrayAttr(ArrayRef<float> values) {
  return DenseF32ArrayAttr::get(context, values);
}
DenseF64ArrayAttr Builder::getDenseF64ArrayAttr(ArrayRef<double> values) {
  return DenseF64ArrayAttr::get(context, values);
}

DenseIntElementsAttr Builder::getI32TensorAttr(ArrayRef<int32_t> values) {
  // The shape is one-dimensional and follows from the input: three values give a tensor of shape
  // 3, none gives shape 0. The cast is needed because a size_t inside braces may not narrow to
  // int64_t.
  auto type = RankedTensorType::get({int64_t(values.size())}, getI32Type());
  // Goes through DenseElementsAttr with 32-bit input and then wraps the result in the integer
  // view, unlike the int64_t helpers, which call DenseIntElementsAttr::get directly.
  return DenseIntElementsAttr(DenseElementsAttr::get(type, values));
}
DenseIntElementsAttr Builder::getI64TensorAttr(ArrayRef<int64_t> values) {
  auto type = RankedTensorType::get({int64_t(values.size())}, getI64Type());
  return DenseIntElementsAttr::get(type, values);
}
DenseIntElementsAttr Builder::getIndexTensorAttr(ArrayRef<int64_t> values) {
  // The input is the same as for getI64TensorAttr; only the element type differs, and with it the
  // identity of the attribute.
  auto type = RankedTensorType::get({int64_t(values.size())}, getIndexType());
  return DenseIntElementsAttr::get(type, values);
}
DenseIntElementsAttr Builder::getI32VectorAttr(ArrayRef<int32_t> values) {
  // Same path as getI32TensorAttr, with a vector type instead of a tensor type. An op that expects
  // one will not accept the other as an equal type.
  auto type = VectorType::get({int64_t(values.size())}, getI32Type());
  return DenseIntElementsAttr(DenseElementsAttr::get(type, values));
}
DenseIntElementsAttr Builder::getI64VectorAttr(ArrayRef<int64_t> values) {
  auto type = VectorType::get({int64_t(values.size())}, getI64Type());
  return DenseIntElementsAttr::get(type, values);
}

AffineMapAttr Builder::getAffineMapAttr(AffineMap map) {
  return AffineMapAttr::get(map);
}
StridedLayoutAttr Builder::getStridedLayoutAttr(int64_t offset, ArrayRef<int64_t> strides) {
  return StridedLayoutAttr::get(context, offset, strides);
}

//===----------------------------------------------------------------------===//
// Locations
//===----------------------------------------------------------------------===//

Location Builder::getUnknownLoc() {
  return UnknownLoc::get(context);
}
Location Builder::getFileLineColLoc(StringAttr filename, unsigned line, unsigned column) {
  // The filename is already an attribute and brings its own context, so the builder's is not used
  // here, while the StringRef overload has to pass it.
  return FileLineColLoc::get(filename, line, column);
}
Location Builder::getFileLineColLoc(StringRef filename, unsigned line, unsigned column) {
  return FileLineColLoc::get(context, filename, line, column);
}
Location Builder::getNameLoc(StringRef name) {
  // Only a name is given, with no child location.
  return NameLoc::get(getStringAttr(name));
}
Location Builder::getFusedLoc(ArrayRef<Location> locs, Attribute metadata) {
  // The context is passed explicitly, so the call does not depend on locs having an element to
  // take it from.
  return FusedLoc::get(context, locs, metadata);
}

//===----------------------------------------------------------------------===//
// Affine expressions and maps
//===----------------------------------------------------------------------===//

AffineExpr Builder::getAffineDimExpr(unsigned position) {
  // The qualification is required: inside the class the member of the same name hides the free
  // function. The symbol and constant helpers below need it for the same reason.
  return tavrel::getAffineDimExpr(position, context);
}
AffineExpr Builder::getAffineSymbolExpr(unsigned position) {
  return tavrel::getAffineSymbolExpr(position, context);
}
AffineExpr Builder::getAffineConstantExpr(int64_t constant) {
  return tavrel::getAffineConstantExpr(constant, context);
}
AffineMap Builder::getEmptyAffineMap() {
  return AffineMap::get(context);
}
AffineMap Builder::getConstantAffineMap(int64_t value) {
  return AffineMap::getConstantMap(value, context);
}
AffineMap Builder::getDimIdentityMap() {
  // One dimension and no symbols: (d0) -> (d0).
  return AffineMap::get(1, 0, getAffineDimExpr(0));
}
AffineMap Builder::getMultiDimIdentityMap(unsigned rank) {
  return AffineMap::getMultiDimIdentityMap(rank, context);
}
AffineMap Builder::getSymbolIdentityMap() {
  // The symbol counterpart, with no dimensions and one symbol: ()[s0] -> (s0). Users must supply a
  // symbol operand, not a dimension.
  return AffineMap::get(0, 1, getAffineSymbolExpr(0));
}
AffineMap Builder::getSingleDimShiftAffineMap(int64_t shift) {
  // With shift 3 this is (d0) -> (d0 + 3); a negative shift moves the other way.
  return AffineMap::get(1, 0, getAffineDimExpr(0) + shift);
}
AffineMap Builder::getShiftedAffineMap(AffineMap map, int64_t shift) {
  // A null map is returned as it is, since it has no results to read.
  if (!map)
    return map;
  SmallVector<AffineExpr> results;
  // The shift is added to each result, not to the inputs: (d0, d1) -> (d0, d1) with shift 2
  // becomes (d0, d1) -> (d0 + 2, d1 + 2).
  for (AffineExpr e : map.getResults())
    results.push_back(e + shift);
  // Dimension and symbol counts are carried over unchanged, so the new map takes the same
  // operands. The context is passed because a map without results has no expression to take it
  // from.
  return AffineMap::get(map.getNumDims(), map.getNumSymbols(), results, context);
}
