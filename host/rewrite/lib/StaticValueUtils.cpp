//===- StaticValueUtils.cpp - Constants or values in mixed lists -----------===//

#include "tavrel/rewrite/StaticValueUtils.h"

#include "tavrel/rewrite/Matchers.h"

using namespace tavrel;

// Handles lists whose entries are each either an attribute or a runtime value. Some functions turn
// values into attributes where a constant can be matched, others read entries as int64_t and
// compare them, and the rest split a mixed list into static integers plus dynamic values or join
// the two again. In the split form ShapedType::kDynamic marks a slot whose value comes from the
// dynamic list, in order, so the two lists must be kept in step. reshapeConstantSource stands
// apart and works on splat constants.
OpFoldResult tavrel::getAsOpFoldResult(Value value) {
  if (!value)
    return OpFoldResult();
  Attribute attr;
  if (matchPattern(value, m_Constant(&attr)))
    return attr;
  return value;
}

SmallVector<OpFoldResult> tavrel::getAsOpFoldResult(ValueRange values) {
  SmallVector<OpFoldResult> result;
  for (Value value : values)
    result.push_back(getAsOpFoldResult(value));
  return result;
}

SmallVector<OpFoldResult> tavrel::getAsOpFoldResult(ArrayAttr arrayAttr) {
  SmallVector<OpFoldResult> result;
  if (!arrayAttr)
    return result;
  for (Attribute attr : arrayAttr)
    result.push_back(attr);
  return result;
}

OpFoldResult tavrel::getAsIndexOpFoldResult(TavrelContext* ctx, int64_t value) {
  return Builder(ctx).getIndexAttr(value);
}

SmallVector<OpFoldResult> tavrel::getAsIndexOpFoldResult(TavrelContext* ctx,
                                                         ArrayRef<int64_t> values) {
  SmallVector<OpFoldResult> result;
  Builder b(ctx);
  for (int64_t v : values)
    result.push_back(b.getIndexAttr(v));
  return result;
}

// Looks through a value to the constant that defines it, or reads the attribute directly. The
// result is sign-extended, so an 8-bit integer with all bits set reads as -1, not 255.
std::optional<int64_t> tavrel::getConstantIntValue(OpFoldResult ofr) {
  if (!ofr)
    return std::nullopt;
  if (auto value = ofr.dyn_cast<Value>()) {
    quarn::APInt intValue;
    if (matchPattern(value, m_ConstantInt(&intValue)))
      return intValue.getSExtValue();
    return std::nullopt;
  }
  if (std::optional<quarn::APInt> intValue =
          detail::getConstantIntOfAttr(ofr.dyn_cast<Attribute>()))
    return intValue->getSExtValue();
  return std::nullopt;
}

// All or nothing: one entry that is not constant gives nullopt, while an empty list gives an empty
// list.
std::optional<SmallVector<int64_t>> tavrel::getConstantIntValues(ArrayRef<OpFoldResult> ofrs) {
  SmallVector<int64_t> values;
  for (OpFoldResult ofr : ofrs) {
    std::optional<int64_t> value = getConstantIntValue(ofr);
    if (!value)
      return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// False also covers an entry that is not constant, so it does not prove that the entry differs
// from value.
bool tavrel::isConstantIntValue(OpFoldResult ofr, int64_t value) {
  std::optional<int64_t> constant = getConstantIntValue(ofr);
  return constant && *constant == value;
}

// An empty list gives true.
bool tavrel::areAllConstantIntValue(ArrayRef<OpFoldResult> ofrs, int64_t value) {
  for (OpFoldResult ofr : ofrs)
    if (!isConstantIntValue(ofr, value))
      return false;
  return true;
}

bool tavrel::isZeroInteger(OpFoldResult ofr) {
  return isConstantIntValue(ofr, 0);
}
bool tavrel::isOneInteger(OpFoldResult ofr) {
  return isConstantIntValue(ofr, 1);
}

// Two constants compare by number, so a 4 held in an attribute equals a value defined as constant
// 4. Otherwise both sides must be the very same value; a constant never equals an unknown one.
bool tavrel::isEqualConstantIntOrValue(OpFoldResult a, OpFoldResult b) {
  std::optional<int64_t> ca = getConstantIntValue(a), cb = getConstantIntValue(b);
  if (ca && cb)
    return *ca == *cb;
  Value va = a.dyn_cast<Value>(), vb = b.dyn_cast<Value>();
  return va && va == vb;
}

bool tavrel::isEqualConstantIntOrValueArray(ArrayRef<OpFoldResult> a, ArrayRef<OpFoldResult> b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0, e = a.size(); i < e; ++i)
    if (!isEqualConstantIntOrValue(a[i], b[i]))
      return false;
  return true;
}

void tavrel::dispatchIndexOpFoldResult(OpFoldResult ofr, SmallVectorImpl<Value>& dynamicValues,
                                       SmallVectorImpl<int64_t>& staticValues) {
  // No constant matching is done here: even a value defined by a constant goes to the dynamic
  // list.
  if (auto value = ofr.dyn_cast<Value>()) {
    dynamicValues.push_back(value);
    staticValues.push_back(ShapedType::kDynamic);
    return;
  }
  if (auto intAttr = dyn_cast_or_null<IntegerAttr>(ofr.dyn_cast<Attribute>())) {
    staticValues.push_back(intAttr.getValue().getSExtValue());
    return;
  }
  staticValues.push_back(ShapedType::kDynamic);
}

// Appends to both lists without clearing them. Entries 4, %n, 8 add 4, kDynamic, 8 to staticValues
// and %n to dynamicValues.
void tavrel::dispatchIndexOpFoldResults(ArrayRef<OpFoldResult> ofrs,
                                        SmallVectorImpl<Value>& dynamicValues,
                                        SmallVectorImpl<int64_t>& staticValues) {
  for (OpFoldResult ofr : ofrs)
    dispatchIndexOpFoldResult(ofr, dynamicValues, staticValues);
}

SmallVector<OpFoldResult> tavrel::getMixedValues(ArrayRef<int64_t> staticValues,
                                                 ValueRange dynamicValues, TavrelContext* ctx) {
  Builder b(ctx);
  return getMixedValues(staticValues, dynamicValues, b);
}

SmallVector<OpFoldResult> tavrel::getMixedValues(ArrayRef<int64_t> staticValues,
                                                 ValueRange dynamicValues, Builder& builder) {
  SmallVector<OpFoldResult> result;
  size_t next = 0;
  for (int64_t value : staticValues) {
    if (ShapedType::isDynamic(value)) {
      // When dynamicValues is too short, the slot gets an empty entry in place of a read past the
      // end.
      result.push_back(next < dynamicValues.size() ? OpFoldResult(dynamicValues[next])
                                                   : OpFoldResult());
      ++next;
    } else {
      result.push_back(builder.getIndexAttr(value));
    }
  }
  return result;
}

std::pair<SmallVector<int64_t>, SmallVector<Value>>
tavrel::decomposeMixedValues(ArrayRef<OpFoldResult> mixedValues) {
  std::pair<SmallVector<int64_t>, SmallVector<Value>> result;
  dispatchIndexOpFoldResults(mixedValues, result.second, result.first);
  return result;
}

Attribute tavrel::reshapeConstantSource(DenseElementsAttr source, TensorType target,
                                        std::optional<Attribute> padding) {
  if (!source || !source.isSplat())
    return Attribute();
  auto ranked = dyn_cast_or_null<RankedTensorType>(target);
  if (!ranked || !ranked.hasStaticShape() || ranked.getElementType() != source.getElementType())
    return Attribute();
  // Padding with a different value would leave the result no longer uniform, so it must equal the
  // splat; nullopt means there is no padding to check.
  if (padding && *padding != source.getSplatValue<Attribute>())
    return Attribute();
  // The element count may change, as all elements are equal: a 2x3 splat of 7 can become a 4x4
  // splat of 7.
  return source.resizeSplat(ranked);
}
