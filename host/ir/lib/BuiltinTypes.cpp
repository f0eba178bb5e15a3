//===- BuiltinTypes.cpp - The Type handle and the builtin types -----------===//
//
// Construction (with validation: an invalid request answers a null type so
// callers such as the parser can report it), queries of the Type handle, the
// ShapedType view and the shape helpers.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/BuiltinTypes.h"

#include "ContextImpl.h"
#include "TypeDetail.h"
#include "tavrel/ir/BuiltinAttributes.h"

#include "quarn/raw_ostream.h"

#include <limits>

using namespace tavrel;
using namespace tavrel::detail;

//===----------------------------------------------------------------------===//
// Type
//===----------------------------------------------------------------------===//

TavrelContext* Type::getContext() const {
  // The handle stores no context of its own: it is reached through the abstract type in the
  // storage, so a null handle answers null.
  return impl ? impl->getAbstractType().getContext() : nullptr;
}

Dialect* Type::getDialect() const {
  return impl ? impl->getAbstractType().getDialect() : nullptr;
}

void Type::dump() const {
  print(quarn::errs());
  quarn::errs() << "\n";
}

raw_ostream& tavrel::operator<<(raw_ostream& os, Type type) {
  type.print(os);
  return os;
}

bool Type::isIndex() const {
  return isa<IndexType>(*this);
}
bool Type::isF16() const {
  return isa<Float16Type>(*this);
}
bool Type::isBF16() const {
  return isa<BFloat16Type>(*this);
}
bool Type::isF32() const {
  return isa<Float32Type>(*this);
}
bool Type::isF64() const {
  return isa<Float64Type>(*this);
}

bool Type::isInteger() const {
  return isa<IntegerType>(*this);
}
// Signedness is ignored here: a signed 8-bit type matches isInteger(8) but not
// isSignlessInteger(8).
bool Type::isInteger(unsigned width) const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.getWidth() == width;
}
bool Type::isSignlessInteger() const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isSignless();
}
bool Type::isSignlessInteger(unsigned width) const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isSignless() && intType.getWidth() == width;
}
bool Type::isSignedInteger() const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isSigned();
}
bool Type::isSignedInteger(unsigned width) const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isSigned() && intType.getWidth() == width;
}
bool Type::isUnsignedInteger() const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isUnsigned();
}
bool Type::isUnsignedInteger(unsigned width) const {
  auto intType = dyn_cast<IntegerType>(*this);
  return intType && intType.isUnsigned() && intType.getWidth() == width;
}
// Signed and unsigned integers are refused here, and so in isSignlessIntOrIndexOrFloat;
// isIntOrIndex accepts them.
bool Type::isSignlessIntOrIndex() const {
  return isSignlessInteger() || isIndex();
}
bool Type::isSignlessIntOrIndexOrFloat() const {
  return isSignlessIntOrIndex() || isa<FloatType>(*this);
}
bool Type::isIntOrIndex() const {
  return isInteger() || isIndex();
}
bool Type::isIntOrFloat() const {
  return isInteger() || isa<FloatType>(*this);
}
bool Type::isIntOrIndexOrFloat() const {
  return isIntOrIndex() || isa<FloatType>(*this);
}

// Answers 0 for a type that is neither integer nor float, index included, so callers can use 0 as
// "no fixed width". Shaped types are not looked through; getElementTypeBitWidth does that.
unsigned Type::getIntOrFloatBitWidth() const {
  if (auto intType = dyn_cast<IntegerType>(*this))
    return intType.getWidth();
  if (auto floatType = dyn_cast<FloatType>(*this))
    return floatType.getWidth();
  return 0;
}

//===----------------------------------------------------------------------===//
// Scalar types
//===----------------------------------------------------------------------===//

IntegerType IntegerType::get(TavrelContext* ctx, unsigned width, SignednessSemantics signedness) {
  // The signedness arrives as an enum but may have been cast from a raw number, so its range is
  // checked along with the width. Width 0 is not a valid integer type.
  if (!ctx || width == 0 || width > kMaxWidth || unsigned(signedness) > 2)
    return IntegerType();
  // A slot is chosen by width alone, so only signless requests may use the context's ready-made
  // types; a signed request would otherwise get a signless type back. Widths without a slot give a
  // negative number and go on to Base::get.
  if (signedness == Signless) {
    int slot = detail::TavrelContextImpl::commonIntegerSlot(width);
    // Null only while the context itself makes them.
    if (slot >= 0)
      if (IntegerType common = ctx->getImpl().commonIntegers[size_t(slot)])
        return common;
  }
  return Base::get(ctx, width, unsigned(signedness));
}

unsigned IntegerType::getWidth() const {
  return getImpl()->width;
}
IntegerType::SignednessSemantics IntegerType::getSignedness() const {
  return getImpl()->signedness;
}

// A new float kind has to be added here and also in getWidth and getFloatSemantics, which test the
// kinds one by one.
bool FloatType::classof(Type type) {
  return isa<Float16Type, BFloat16Type, Float32Type, Float64Type>(type);
}

unsigned FloatType::getWidth() const {
  if (isa<Float16Type, BFloat16Type>(*this))
    return 16;
  if (isa<Float32Type>(*this))
    return 32;
  if (isa<Float64Type>(*this))
    return 64;
  return 0;
}

quarn::FloatSemantics FloatType::getFloatSemantics() const {
  if (isa<Float16Type>(*this))
    return quarn::FloatSemantics::F16;
  if (isa<BFloat16Type>(*this))
    return quarn::FloatSemantics::BF16;
  if (isa<Float32Type>(*this))
    return quarn::FloatSemantics::F32;
  // F64 is the fallthrough case, so a float kind not tested above would be treated as F64 without
  // notice.
  return quarn::FloatSemantics::F64;
}

FloatType FloatType::getF16(TavrelContext* ctx) {
  return Float16Type::get(ctx);
}
FloatType FloatType::getBF16(TavrelContext* ctx) {
  return BFloat16Type::get(ctx);
}
FloatType FloatType::getF32(TavrelContext* ctx) {
  return Float32Type::get(ctx);
}
FloatType FloatType::getF64(TavrelContext* ctx) {
  return Float64Type::get(ctx);
}

ComplexType ComplexType::get(Type elementType) {
  // Only integer and float elements are allowed, which rules out index and nested complex types.
  // getElementTypeBitWidth depends on this when it doubles the element's width.
  if (!elementType || !elementType.isIntOrFloat())
    return ComplexType();
  return Base::get(elementType.getContext(), elementType);
}

Type ComplexType::getElementType() const {
  return getImpl()->elementType;
}

// The context is a parameter because both lists may be empty, leaving no type to take it from. One
// null entry in either list makes the whole result null.
FunctionType FunctionType::get(TavrelContext* ctx, ArrayRef<Type> inputs, ArrayRef<Type> results) {
  for (Type t : inputs)
    if (!t)
      return FunctionType();
  for (Type t : results)
    if (!t)
      return FunctionType();
  return Base::get(ctx, inputs, results);
}

// Stores inputs and results in one array, inputs first, with numInputs marking the split: two
// inputs and one result give three types and numInputs 2. The joined list is a local vector, so it
// must be copied into the allocator before the storage can point at it.
FunctionTypeStorage* FunctionTypeStorage::construct(StorageAllocator& alloc, const KeyTy& key) {
  auto* storage = new (alloc.allocate<FunctionTypeStorage>()) FunctionTypeStorage();
  SmallVector<Type, 8> all(key.first.begin(), key.first.end());
  all.append(key.second.begin(), key.second.end());
  storage->numInputs = unsigned(key.first.size());
  storage->types = alloc.copyInto(ArrayRef<Type>(all));
  return storage;
}
FunctionType FunctionType::clone(ArrayRef<Type> inputs, ArrayRef<Type> results) const {
  return get(getContext(), inputs, results);
}

//===----------------------------------------------------------------------===//
// ShapedType
//===----------------------------------------------------------------------===//

namespace {
/// Extents >= 0 or dynamic.
bool isValidShape(ArrayRef<int64_t> shape, bool allowDynamic) {
  bool dynamic = false;
  for (int64_t extent : shape) {
    // Zero is a valid extent. A negative one passes only if it is the dynamic marker and the
    // caller allows it; any other negative value rejects the shape.
    if (extent >= 0)
      continue;
    if (allowDynamic && ShapedType::isDynamic(extent)) {
      dynamic = true;
      continue;
    }
    return false;
  }
  // A static shape whose element count overflows would read as static with
  // a wrong count, and its text would not parse back: it cannot be built.
  return dynamic || ShapedType::getNumElements(shape) >= 0;
}

/// Element types a shaped type may hold: anything but a null, function or
/// shaped type (the token type is refused by op constraints, not here).
bool isValidElementType(Type type) {
  // Refusing shaped types means they cannot nest, so getElementTypeOrSelf needs to unwrap only one
  // level.
  return type && !isa<FunctionType>(type) && !isa<ShapedType>(type);
}
} // namespace

bool ShapedType::isDynamicShape(ArrayRef<int64_t> shape) {
  for (int64_t extent : shape)
    if (isDynamic(extent))
      return true;
  return false;
}

// Multiplies the extents, starting at 1, so an empty shape (rank 0) holds one element and 2x3x4
// holds 24. A negative extent or an overflowing product gives kDynamic, which isValidShape relies
// on being negative when it tests the result.
int64_t ShapedType::getNumElements(ArrayRef<int64_t> shape) {
  int64_t count = 1;
  for (int64_t extent : shape) {
    if (extent < 0)
      return kDynamic;
    if (__builtin_mul_overflow(count, extent, &count))
      return kDynamic;
  }
  return count;
}

// The kinds listed here must have storage derived from ShapedTypeStorage, because getShapedImpl
// casts to it without a check.
bool ShapedType::classof(Type type) {
  return isa<RankedTensorType, UnrankedTensorType, StovaType, UnrankedStovaType, VectorType>(type);
}

const ShapedTypeStorage* ShapedType::getShapedImpl() const {
  return static_cast<const ShapedTypeStorage*>(impl);
}

Type ShapedType::getElementType() const {
  return impl ? getShapedImpl()->elementType : Type();
}

// Separates an unranked type from a rank-0 one. Callers that use getRank or getShape should ask
// this first, since rank 0 is also what a null handle reports.
bool ShapedType::hasRank() const {
  return isa<RankedTensorType, StovaType, VectorType>(*this);
}

int64_t ShapedType::getRank() const {
  return impl ? int64_t(getShapedImpl()->shape.size()) : 0;
}

ArrayRef<int64_t> ShapedType::getShape() const {
  return impl ? getShapedImpl()->shape : ArrayRef<int64_t>();
}

int64_t ShapedType::getDimSize(unsigned index) const {
  ArrayRef<int64_t> shape = getShape();
  // An index past the end answers kDynamic instead of reading out of bounds; isDynamicDim answers
  // false for the same index.
  return index < shape.size() ? shape[index] : kDynamic;
}

bool ShapedType::isDynamicDim(unsigned index) const {
  ArrayRef<int64_t> shape = getShape();
  return index < shape.size() && isDynamic(shape[index]);
}

bool ShapedType::hasStaticShape() const {
  // The rank test comes first because a scan that finds no dynamic extent proves nothing about an
  // unranked type.
  return hasRank() && !isDynamicShape(getShape());
}

bool ShapedType::hasStaticShape(ArrayRef<int64_t> shape) const {
  return hasStaticShape() && getShape() == shape;
}

int64_t ShapedType::getNumDynamicDims() const {
  int64_t count = 0;
  for (int64_t extent : getShape())
    if (isDynamic(extent))
      ++count;
  return count;
}

int64_t ShapedType::getNumElements() const {
  if (!hasStaticShape())
    return kDynamic;
  return getNumElements(getShape());
}

// Counts the dynamic extents before index, which gives the position of a dynamic dimension among
// the dynamic ones. For the shape [?, 4, ?], index 2 gives 1. An index beyond the rank counts them
// all.
unsigned ShapedType::getDynamicDimIndex(unsigned index) const {
  ArrayRef<int64_t> shape = getShape();
  unsigned count = 0;
  for (unsigned i = 0; i < index && i < shape.size(); ++i)
    if (isDynamic(shape[i]))
      ++count;
  return count;
}

int64_t ShapedType::getElementTypeBitWidth() const {
  Type element = getElementType();
  if (!element)
    return 0;
  // Index has no width of its own in getIntOrFloatBitWidth, so its storage width is used.
  if (element.isIndex())
    return IndexType::kInternalStorageBitWidth;
  // A complex element holds two parts: complex of f32 gives 2 * 32 = 64.
  if (auto complex = dyn_cast<ComplexType>(element))
    return 2 * int64_t(complex.getElementType().getIntOrFloatBitWidth());
  return element.getIntOrFloatBitWidth();
}

// Rebuilds the same family of type with a new element type and, if given, a new shape; nullopt
// keeps the current shape. The result goes through the matching get, so an invalid shape or
// element type answers a null type.
ShapedType ShapedType::cloneWith(std::optional<ArrayRef<int64_t>> shape, Type elementType) const {
  if (!impl || !elementType)
    return ShapedType();
  if (auto t = dyn_cast<RankedTensorType>(*this))
    return RankedTensorType::get(shape ? *shape : t.getShape(), elementType, t.getEncoding());
  // Giving an unranked tensor a shape turns it into a ranked one, with no encoding since there was
  // none to carry over.
  if (isa<UnrankedTensorType>(*this)) {
    if (shape)
      return RankedTensorType::get(*shape, elementType);
    return UnrankedTensorType::get(elementType);
  }
  if (auto v = dyn_cast<VectorType>(*this))
    return VectorType::get(shape ? *shape : v.getShape(), elementType);
  if (auto m = dyn_cast<StovaType>(*this)) {
    ArrayRef<int64_t> newShape = shape ? *shape : m.getShape();
    // The layout survives only if the rank is unchanged, because StovaType::get rejects a layout
    // of another rank. Going from 2x3 to 4x5 keeps it; going to 2x3x4 falls back to the default
    // layout.
    Attribute layout = newShape.size() == m.getShape().size() ? m.getLayout() : Attribute();
    return StovaType::get(newShape, elementType, layout, m.getMemorySpace());
  }
  if (auto m = dyn_cast<UnrankedStovaType>(*this)) {
    if (shape)
      return StovaType::get(*shape, elementType, {}, m.getMemorySpace());
    return UnrankedStovaType::get(elementType, m.getMemorySpace());
  }
  return ShapedType();
}

//===----------------------------------------------------------------------===//
// Tensor types
//===----------------------------------------------------------------------===//

bool TensorType::classof(Type type) {
  return isa<RankedTensorType, UnrankedTensorType>(type);
}

TensorType TensorType::cloneWith(std::optional<ArrayRef<int64_t>> shape, Type elementType) const {
  // Wrapping the result is valid because the base method answers a tensor type or null when called
  // on a tensor.
  return TensorType(ShapedType::cloneWith(shape, elementType));
}

RankedTensorType RankedTensorType::get(ArrayRef<int64_t> shape, Type elementType,
                                       Attribute encoding) {
  if (!isValidElementType(elementType) || !isValidShape(shape, true))
    return RankedTensorType();
  return Base::get(elementType.getContext(), shape, elementType, encoding);
}

ArrayRef<int64_t> RankedTensorType::getShape() const {
  return getImpl()->shape;
}
Type RankedTensorType::getElementType() const {
  return getImpl()->elementType;
}
Attribute RankedTensorType::getEncoding() const {
  return getImpl()->encoding;
}

UnrankedTensorType UnrankedTensorType::get(Type elementType) {
  if (!isValidElementType(elementType))
    return UnrankedTensorType();
  return Base::get(elementType.getContext(), elementType);
}

Type UnrankedTensorType::getElementType() const {
  return getImpl()->elementType;
}

//===----------------------------------------------------------------------===//
// Stova types
//===----------------------------------------------------------------------===//

bool BaseStovaType::classof(Type type) {
  return isa<StovaType, UnrankedStovaType>(type);
}

Attribute BaseStovaType::getMemorySpace() const {
  // The two kinds keep the memory space in their own storage, so the handle is cast to the
  // concrete kind before reading it.
  if (auto m = dyn_cast<StovaType>(*this))
    return m.getMemorySpace();
  if (auto m = dyn_cast<UnrankedStovaType>(*this))
    return m.getMemorySpace();
  return Attribute();
}

std::optional<int64_t> BaseStovaType::getMemorySpaceAsInt() const {
  Attribute space = getMemorySpace();
  // A missing attribute means space 0, since both get methods drop an integer 0. An attribute that
  // is not an integer has no number and answers nullopt.
  if (!space)
    return 0;
  if (auto intAttr = dyn_cast<IntegerAttr>(space))
    return intAttr.getInt();
  return std::nullopt;
}

StovaType StovaType::get(ArrayRef<int64_t> shape, Type elementType, Attribute layout,
                         Attribute memorySpace) {
  if (!isValidElementType(elementType) || !isValidShape(shape, true))
    return StovaType();
  // A layout must be a strided layout or an affine map and must match the rank: one stride, or one
  // map dimension, per extent. Any other attribute kind gives a null type.
  if (layout) {
    if (auto strided = dyn_cast<StridedLayoutAttr>(layout)) {
      if (strided.getStrides().size() != shape.size())
        return StovaType();
    } else if (auto mapAttr = dyn_cast<AffineMapAttr>(layout)) {
      AffineMap map = mapAttr.getValue();
      if (map.getNumDims() != shape.size())
        return StovaType();
      // The identity map is the default layout.
      if (map.isIdentity() && map.getNumSymbols() == 0)
        layout = Attribute();
    } else {
      return StovaType();
    }
  }
  // The default memory space 0 is spelled by omission.
  if (auto intSpace = dyn_cast_or_null<IntegerAttr>(memorySpace))
    if (intSpace.getValue().isZero())
      memorySpace = Attribute();
  return Base::get(elementType.getContext(), shape, elementType, layout, memorySpace);
}

ArrayRef<int64_t> StovaType::getShape() const {
  return getImpl()->shape;
}
Type StovaType::getElementType() const {
  return getImpl()->elementType;
}
Attribute StovaType::getLayout() const {
  return getImpl()->layout;
}
Attribute StovaType::getMemorySpace() const {
  return getImpl()->memorySpace;
}

// A strided layout answers false even if its strides happen to be the row-major ones, since get
// stores it unchanged and only its kind is looked at here.
bool StovaType::hasIdentityLayout() const {
  Attribute layout = getLayout();
  if (!layout)
    return true;
  if (auto mapAttr = dyn_cast<AffineMapAttr>(layout))
    return mapAttr.getValue().isIdentity();
  return false;
}

// Appends to strides without clearing it, so callers should pass an empty vector. On failure
// neither output is touched.
LogicalResult StovaType::getStridesAndOffset(SmallVectorImpl<int64_t>& strides,
                                             int64_t& offset) const {
  Attribute layout = getLayout();
  // The strided case has to come first, because hasIdentityLayout answers false for it and the
  // call would fail.
  if (auto strided = dyn_cast_or_null<StridedLayoutAttr>(layout)) {
    strides.append(strided.getStrides().begin(), strided.getStrides().end());
    offset = strided.getOffset();
    return success();
  }
  if (!hasIdentityLayout())
    return failure();
  // The default layout stores no strides, so they are derived from the shape: 2x3x4 gives 12, 4, 1
  // with offset 0.
  SmallVector<int64_t> rowMajor = computeRowMajorStrides(getShape());
  strides.append(rowMajor.begin(), rowMajor.end());
  offset = 0;
  return success();
}

UnrankedStovaType UnrankedStovaType::get(Type elementType, Attribute memorySpace) {
  if (!isValidElementType(elementType))
    return UnrankedStovaType();
  // Space 0 is dropped as in StovaType::get, so getMemorySpace reads the same for ranked and
  // unranked types in the default space.
  if (auto intSpace = dyn_cast_or_null<IntegerAttr>(memorySpace))
    if (intSpace.getValue().isZero())
      memorySpace = Attribute();
  return Base::get(elementType.getContext(), elementType, memorySpace);
}

Type UnrankedStovaType::getElementType() const {
  return getImpl()->elementType;
}
Attribute UnrankedStovaType::getMemorySpace() const {
  return getImpl()->memorySpace;
}

//===----------------------------------------------------------------------===//
// VectorType
//===----------------------------------------------------------------------===//

VectorType VectorType::get(ArrayRef<int64_t> shape, Type elementType) {
  // Vectors must have a static shape, so a dynamic extent gives a null type here, unlike for
  // tensors.
  if (!isValidElementType(elementType) || !isValidShape(shape, false))
    return VectorType();
  return Base::get(elementType.getContext(), shape, elementType);
}

ArrayRef<int64_t> VectorType::getShape() const {
  return getImpl()->shape;
}
Type VectorType::getElementType() const {
  return getImpl()->elementType;
}

//===----------------------------------------------------------------------===//
// Shape helpers
//===----------------------------------------------------------------------===//

Type tavrel::getElementTypeOrSelf(Type type) {
  if (auto shaped = dyn_cast_or_null<ShapedType>(type))
    return shaped.getElementType();
  return type;
}

// Ranks must be equal, and a dynamic extent matches any extent. Compatibility is therefore not
// transitive: [2] matches [?] and [?] matches [3], but [2] does not match [3].
LogicalResult tavrel::verifyCompatibleShape(ArrayRef<int64_t> shape1, ArrayRef<int64_t> shape2) {
  if (shape1.size() != shape2.size())
    return failure();
  for (size_t i = 0, e = shape1.size(); i != e; ++i) {
    int64_t a = shape1[i], b = shape2[i];
    if (ShapedType::isDynamic(a) || ShapedType::isDynamic(b))
      continue;
    if (a != b)
      return failure();
  }
  return success();
}

// Compares shapes only. Two types without a shape pass even if they differ, as do shaped types
// with different element types, so callers must check those themselves. A shaped type against one
// without a shape fails.
LogicalResult tavrel::verifyCompatibleShape(Type type1, Type type2) {
  auto shaped1 = dyn_cast_or_null<ShapedType>(type1);
  auto shaped2 = dyn_cast_or_null<ShapedType>(type2);
  if (!shaped1 && !shaped2)
    return success();
  if (!shaped1 || !shaped2)
    return failure();
  // An unranked type could have any shape at run time, so it is compatible with every shaped type.
  if (!shaped1.hasRank() || !shaped2.hasRank())
    return success();
  return verifyCompatibleShape(shaped1.getShape(), shaped2.getShape());
}

LogicalResult tavrel::verifyCompatibleShapes(ArrayRef<Type> types1, ArrayRef<Type> types2) {
  if (types1.size() != types2.size())
    return failure();
  for (size_t i = 0, e = types1.size(); i != e; ++i)
    if (failed(verifyCompatibleShape(types1[i], types2[i])))
      return failure();
  return success();
}

// Walks from the innermost dimension outwards, storing the product of the extents already passed.
// The shape [2, ?, 4] gives 1, then 4, then kDynamic for the outermost stride.
SmallVector<int64_t> tavrel::computeRowMajorStrides(ArrayRef<int64_t> shape) {
  SmallVector<int64_t> strides(shape.size(), 1);
  int64_t running = 1;
  for (size_t i = shape.size(); i-- > 0;) {
    strides[i] = running;
    // Once the product is unknown it stays unknown for the remaining outer dimensions; multiplying
    // the marker by an extent would give a meaningless stride.
    if (ShapedType::isDynamic(running))
      continue;
    // Overflow is treated like a dynamic extent, replacing the wrapped product that the builtin
    // wrote to running.
    if (shape[i] < 0 || __builtin_mul_overflow(running, shape[i], &running))
      running = ShapedType::kDynamic;
  }
  return strides;
}
