//===- OpClassSupport.cpp - Helpers of the generated op members -----------===//
//
// The predicates behind the constraint functions of the generated op
// classes, and the defaults their accessors build.
//
//===----------------------------------------------------------------------===//

#include "ops/core/OpClassSupport.h"

#include "quarn/APInt.h"

using namespace tavrel;

namespace tavrel::brivel::detail {

uint64_t koltLow64Bits(IntegerAttr attr) {
  return attr.getValue().getZExtValue();
}

DenseIntElementsAttr koltAllOnesI64Elements(TavrelContext* ctx, int64_t n) {
  auto type = RankedTensorType::get({n}, IntegerType::get(ctx, 64));
  SmallVector<int64_t, 3> ones(static_cast<size_t>(n), 1);
  return DenseIntElementsAttr::get(type, ones);
}

ArrayAttr koltAffineMapArrayAttr(TavrelContext* ctx, ArrayRef<AffineMap> maps) {
  SmallVector<Attribute, 4> attrs;
  attrs.reserve(maps.size());
  for (AffineMap map : maps)
    attrs.push_back(AffineMapAttr::get(map));
  return ArrayAttr::get(ctx, attrs);
}

bool koltIsNonTokenType(Type type) {
  return type && !isa<TokenType>(type);
}

bool koltIsShapedOfNonToken(Type type) {
  auto shaped = dyn_cast_or_null<ShapedType>(type);
  return shaped && koltIsNonTokenType(shaped.getElementType());
}

bool koltIsRankedTensorOfNonToken(Type type, int64_t rank) {
  auto tensor = dyn_cast_or_null<RankedTensorType>(type);
  if (!tensor || !koltIsNonTokenType(tensor.getElementType()))
    return false;
  return rank < 0 || int64_t(tensor.getShape().size()) == rank;
}

bool koltIsTensorOfNonToken(Type type) {
  auto tensor = dyn_cast_or_null<TensorType>(type);
  return tensor && koltIsNonTokenType(tensor.getElementType());
}

bool koltIsStovaOrRankedTensorOfNonToken(Type type) {
  if (auto stova = dyn_cast_or_null<StovaType>(type))
    return koltIsNonTokenType(stova.getElementType());
  return koltIsRankedTensorOfNonToken(type);
}

bool koltIsStrictlyIncreasingI64Array(Attribute attr) {
  auto array = dyn_cast_or_null<DenseI64ArrayAttr>(attr);
  if (!array)
    return false;
  ArrayRef<int64_t> values = array.asArrayRef();
  // Sorted first, then no two neighbours equal.
  if (!std::is_sorted(values.begin(), values.end()))
    return false;
  return std::adjacent_find(values.begin(), values.end()) == values.end();
}

bool koltIsSignlessI64ElementsOfShape(Attribute attr, int64_t n) {
  auto elements = dyn_cast_or_null<DenseIntElementsAttr>(attr);
  if (!elements)
    return false;
  auto elementType = dyn_cast<IntegerType>(elements.getElementType());
  if (!elementType || elementType.getWidth() != 64 || !elementType.isSignless())
    return false;
  ArrayRef<int64_t> shape = elements.getType().getShape();
  return shape.size() == 1 && shape[0] == n;
}

bool koltIsSignlessI64Attr(Attribute attr, bool nonNegative) {
  auto integer = dyn_cast_or_null<IntegerAttr>(attr);
  if (!integer)
    return false;
  auto type = dyn_cast<IntegerType>(integer.getType());
  if (!type || type.getWidth() != 64 || !type.isSignless())
    return false;
  return !nonNegative || integer.getValue().getSExtValue() >= 0;
}

bool koltHasOneBlock(Region& region) {
  return region.getNumBlocks() == 1;
}

} // namespace tavrel::brivel::detail
