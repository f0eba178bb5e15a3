//===- NumraUtils.cpp - Helpers that create numra ops --------------------------===//
//
// Scalar conversion between element types, neutral elements of reductions and
// index values from fold results.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/numra/NumraUtils.h"

#include "tavrel/dialects/numra/NumraOps.h"

#include <limits>

using namespace tavrel;
using namespace tavrel::numra;

namespace {
/// The result of a conversion op, null when it could not be created.
template <typename OpT>
Value createConversion(OpBuilder& builder, Location loc, Type toType, Value value) {
  OpT op = builder.create<OpT>(loc, toType, value);
  return op ? Value(op.getResult()) : Value();
}

// Index types and integers marked signed or unsigned give false here, so convertDirect treats them
// as neither integer nor float.
bool isSignlessInteger(Type type) {
  auto integer = dyn_cast<IntegerType>(type);
  return integer && integer.isSignless();
}

/// Conversion between two scalar kinds other than through an index step.
Value convertDirect(OpBuilder& builder, Location loc, Value value, Type toType, bool isUnsigned) {
  Type fromType = value.getType();
  if (fromType == toType)
    return value;
  bool fromInt = isSignlessInteger(fromType), toInt = isSignlessInteger(toType);
  bool fromFloat = isa<FloatType>(fromType), toFloat = isa<FloatType>(toType);
  // The flag matters only when widening: i8 -1 becomes i32 255 zero-extended and -1 sign-extended.
  // Truncation drops the same high bits either way, so it ignores the flag.
  if (fromInt && toInt) {
    unsigned fromWidth = fromType.getIntOrFloatBitWidth();
    unsigned toWidth = toType.getIntOrFloatBitWidth();
    if (toWidth > fromWidth)
      return isUnsigned ? createConversion<ExtUIOp>(builder, loc, toType, value)
                        : createConversion<ExtSIOp>(builder, loc, toType, value);
    if (toWidth < fromWidth)
      return createConversion<TruncIOp>(builder, loc, toType, value);
    return Value();
  }
  // Signedness changes the number that the same bits stand for: i8 -1 gives 255.0 when read as
  // unsigned and -1.0 as signed.
  if (fromInt && toFloat)
    return isUnsigned ? createConversion<UIToFPOp>(builder, loc, toType, value)
                      : createConversion<SIToFPOp>(builder, loc, toType, value);
  if (fromFloat && toInt)
    return isUnsigned ? createConversion<FPToUIOp>(builder, loc, toType, value)
                      : createConversion<FPToSIOp>(builder, loc, toType, value);
  if (fromFloat && toFloat) {
    unsigned fromWidth = fromType.getIntOrFloatBitWidth();
    unsigned toWidth = toType.getIntOrFloatBitWidth();
    if (toWidth > fromWidth)
      return createConversion<ExtFOp>(builder, loc, toType, value);
    if (toWidth < fromWidth)
      return createConversion<TruncFOp>(builder, loc, toType, value);
    return Value(); // f16 <-> bf16: no single conversion exists.
  }
  // Index has no bit width to compare here, so one cast op serves both directions and every
  // integer width.
  if ((fromType.isIndex() && toInt) || (fromInt && toType.isIndex()))
    return isUnsigned ? createConversion<IndexCastUIOp>(builder, loc, toType, value)
                      : createConversion<IndexCastOp>(builder, loc, toType, value);
  // Index paired with a float also ends here; convertScalarToDtype splits that pair into two steps
  // before calling.
  return Value();
}
} // namespace

// Returns the input itself when the types already match and null when no conversion exists, so
// callers must test the result before using it. The flag applies to both steps of a two-step
// conversion: f32 to index with it set gives fptoui to i64, then index_castui.
Value tavrel::convertScalarToDtype(OpBuilder& builder, Location loc, Value value, Type toType,
                                   bool isUnsignedCast) {
  if (!value || !toType)
    return Value();
  Type fromType = value.getType();
  if (fromType == toType)
    return value;
  // Index and floats convert through i64; nothing is created unless both
  // steps exist.
  Type i64 = builder.getI64Type();
  if (fromType.isIndex() && isa<FloatType>(toType)) {
    Value wide = convertDirect(builder, loc, value, i64, isUnsignedCast);
    // convertDirect reads the type of its value without a null check, so a failed first step has
    // to stop here.
    return wide ? convertDirect(builder, loc, wide, toType, isUnsignedCast) : Value();
  }
  if (isa<FloatType>(fromType) && toType.isIndex()) {
    Value wide = convertDirect(builder, loc, value, i64, isUnsignedCast);
    return wide ? convertDirect(builder, loc, wide, toType, isUnsignedCast) : Value();
  }
  return convertDirect(builder, loc, value, toType, isUnsignedCast);
}

// An existing value comes back as it is, without a check that its type is index. An integer
// attribute gets a new constant op at the builder's insertion point, and other attributes or an
// empty fold result give null.
Value tavrel::getValueOrCreateConstantIndexOp(OpBuilder& builder, Location loc, OpFoldResult ofr) {
  if (!ofr)
    return Value();
  if (Value value = ofr.dyn_cast<Value>())
    return value;
  auto integer = dyn_cast_or_null<IntegerAttr>(ofr.dyn_cast<Attribute>());
  if (!integer)
    return Value();
  // The attribute's own type is not looked at, so an i32 attribute holding 5 also becomes index 5.
  ConstantIndexOp constant = ConstantIndexOp::create(builder, loc, integer.getInt());
  return constant ? Value(constant.getResult()) : Value();
}

// Results keep the order and count of the input, with null entries left in place. Equal attributes
// are not shared: two entries of 4 ask for two constants.
SmallVector<Value> tavrel::getValueOrCreateConstantIndexOp(OpBuilder& builder, Location loc,
                                                           ArrayRef<OpFoldResult> ofrs) {
  SmallVector<Value> values;
  for (OpFoldResult ofr : ofrs)
    values.push_back(getValueOrCreateConstantIndexOp(builder, loc, ofr));
  return values;
}

// Works out the scalar e for which combining e with x gives x, then spreads it over a shaped type.
// Null means that the kind does not fit the element type or that the shape is unsupported.
TypedAttr numra::getIdentityValueAttr(AtomicRMWKind kind, Type resultType, OpBuilder& builder,
                                      Location, bool useOnlyFiniteValue) {
  if (!resultType)
    return TypedAttr();
  Type element = getElementTypeOrSelf(resultType);
  TypedAttr scalar;
  if (auto floatType = dyn_cast<FloatType>(element)) {
    quarn::FloatSemantics semantics = floatType.getFloatSemantics();
    // Bounds for float minimum and maximum. With finite values only, a maximum over f16 starts at
    // -65504 instead of negative infinity.
    auto extreme = [&](bool negative) {
      return useOnlyFiniteValue ? quarn::APFloat::getLargest(semantics, negative)
                                : quarn::APFloat::getInf(semantics, negative);
    };
    switch (kind) {
    case AtomicRMWKind::addf:
      scalar = FloatAttr::get(element, 0.0);
      break;
    case AtomicRMWKind::mulf:
      scalar = FloatAttr::get(element, 1.0);
      break;
    case AtomicRMWKind::maximumf:
    case AtomicRMWKind::maxnumf:
      scalar = FloatAttr::get(element, extreme(/*negative=*/true));
      break;
    case AtomicRMWKind::minimumf:
    case AtomicRMWKind::minnumf:
      scalar = FloatAttr::get(element, extreme(/*negative=*/false));
      break;
    default:
      return TypedAttr();
    }
  } else if (element.isSignlessIntOrIndex()) {
    unsigned width = element.isIndex() ? 64 : element.getIntOrFloatBitWidth();
    // The value is computed in an int64_t, so wider integers are refused.
    if (width > 64)
      return TypedAttr();
    // For i8 this is (1 << 7) - 1 = 127. For i1 it is 0, which makes the signed range -1 to 0.
    int64_t signedMax = width == 64 ? std::numeric_limits<int64_t>::max()
                                    : int64_t((uint64_t(1) << (width - 1)) - 1);
    int64_t value = 0;
    switch (kind) {
    case AtomicRMWKind::addi:
    case AtomicRMWKind::ori:
    case AtomicRMWKind::maxu:
      value = 0;
      break;
    case AtomicRMWKind::muli:
      value = 1;
      break;
    // All ones is also the largest unsigned value, 255 in i8, so it is neutral for minu as well as
    // andi.
    case AtomicRMWKind::andi:
    case AtomicRMWKind::minu:
      value = -1; // all ones once truncated to the width
      break;
    case AtomicRMWKind::maxs:
      // Negating before subtracting keeps the 64-bit case in range, since signedMax + 1 would
      // overflow.
      value = -signedMax - 1;
      break;
    case AtomicRMWKind::mins:
      value = signedMax;
      break;
    default:
      return TypedAttr();
    }
    scalar = builder.getIntegerAttr(element, value);
  } else {
    return TypedAttr();
  }
  if (element == resultType)
    return scalar;
  auto shaped = dyn_cast<ShapedType>(resultType);
  // A splat needs a known element count, so dynamic shapes are refused along with shaped types
  // other than vectors and ranked tensors.
  if (!shaped || !isa<VectorType, RankedTensorType>(resultType) || !shaped.hasStaticShape())
    return TypedAttr();
  return DenseElementsAttr::get(shaped, Attribute(scalar));
}

// The attribute is settled before the builder is used, so an unsupported kind or type returns null
// and leaves no op behind.
Value numra::getIdentityValue(AtomicRMWKind kind, Type resultType, OpBuilder& builder, Location loc,
                              bool useOnlyFiniteValue) {
  TypedAttr attr = getIdentityValueAttr(kind, resultType, builder, loc, useOnlyFiniteValue);
  if (!attr)
    return Value();
  ConstantOp constant = builder.create<ConstantOp>(loc, attr);
  return constant ? Value(constant.getResult()) : Value();
}
