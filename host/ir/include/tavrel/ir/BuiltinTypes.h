//===- BuiltinTypes.h - The builtin types -----------------------*- C++ -*-===//
//
// The types every dialect may use: index, integers of any width and
// signedness, the four float types, complex, none, the token type, function
// types, and the shaped types (tensors, Stova strided buffers and vectors)
// reached through the ShapedType view. Shapes hold extents >= 0 or the
// dynamic sentinel ShapedType::kDynamic (INT64_MIN); `getShape()` views
// alias the uniqued storage. Queries on unranked types answer rank 0, an
// empty shape and `hasRank() == false`. The `get` of a shaped type answers
// null for any other extent and for a static shape whose element count
// overflows int64: what cannot be parsed cannot be built either.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_BUILTINTYPES_H
#define TAVREL_IR_BUILTINTYPES_H

#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/Types.h"

#include "quarn/APFloat.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace tavrel {
class Operation;
class TypeRange;

namespace detail {
struct IntegerTypeStorage;
struct ComplexTypeStorage;
struct ShapedTypeStorage;
struct RankedTensorTypeStorage;
struct UnrankedTensorTypeStorage;
struct VectorTypeStorage;
struct StovaTypeStorage;
struct UnrankedStovaTypeStorage;
} // namespace detail

//===----------------------------------------------------------------------===//
// Scalar types
//===----------------------------------------------------------------------===//

/// `index`: the machine-sized index type; not an integer type.
class IndexType : public Type::TypeBase<IndexType, Type, detail::TypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.index";
  static IndexType get(TavrelContext* ctx) { return Base::get(ctx); }
  /// Width used when index values are folded or stored.
  static constexpr unsigned kInternalStorageBitWidth = 64;
};

/// `iN`, `siN`, `uiN` with 1 <= N <= 2^24.
class IntegerType : public Type::TypeBase<IntegerType, Type, detail::IntegerTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.integer";
  enum SignednessSemantics : uint32_t { Signless, Signed, Unsigned };
  static constexpr unsigned kMaxWidth = 1u << 24;

  static IntegerType get(TavrelContext* ctx, unsigned width,
                         SignednessSemantics signedness = Signless);

  unsigned getWidth() const;
  SignednessSemantics getSignedness() const;
  bool isSignless() const { return getSignedness() == Signless; }
  bool isSigned() const { return getSignedness() == Signed; }
  bool isUnsigned() const { return getSignedness() == Unsigned; }
};

/// The float types; `FloatType` is the view over all four.
class FloatType : public Type {
public:
  using Type::Type;
  FloatType() = default;
  explicit FloatType(Type type) : Type(type) {}
  static bool classof(Type type);

  unsigned getWidth() const;
  quarn::FloatSemantics getFloatSemantics() const;

  static FloatType getF16(TavrelContext* ctx);
  static FloatType getBF16(TavrelContext* ctx);
  static FloatType getF32(TavrelContext* ctx);
  static FloatType getF64(TavrelContext* ctx);
};

class Float16Type : public Type::TypeBase<Float16Type, FloatType, detail::TypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.f16";
  static Float16Type get(TavrelContext* ctx) { return Base::get(ctx); }
};
class BFloat16Type : public Type::TypeBase<BFloat16Type, FloatType, detail::TypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.bf16";
  static BFloat16Type get(TavrelContext* ctx) { return Base::get(ctx); }
};
class Float32Type : public Type::TypeBase<Float32Type, FloatType, detail::TypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.f32";
  static Float32Type get(TavrelContext* ctx) { return Base::get(ctx); }
};
class Float64Type : public Type::TypeBase<Float64Type, FloatType, detail::TypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.f64";
  static Float64Type get(TavrelContext* ctx) { return Base::get(ctx); }
};

/// `complex<T>` of an integer or float element type.
class ComplexType : public Type::TypeBase<ComplexType, Type, detail::ComplexTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.complex";
  static ComplexType get(Type elementType);
  Type getElementType() const;
};

/// `none`.
class NoneType : public Type::TypeBase<NoneType, Type, detail::TypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.none";
  static NoneType get(TavrelContext* ctx) { return Base::get(ctx); }
};

/// `!tavrel.token`: ordering values that carry no data; refused by every
/// "non-token" constraint.
class TokenType : public Type::TypeBase<TokenType, Type, detail::TypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.token";
  static TokenType get(TavrelContext* ctx) { return Base::get(ctx); }
};

namespace detail {
/// Inputs then results in one uniqued array. Laid out here, not in the
/// library, so the FunctionType accessors that the parser, printer and
/// verifier call per op inline to a load.
struct FunctionTypeStorage : public TypeStorage {
  using KeyTy = std::pair<ArrayRef<Type>, ArrayRef<Type>>;
  bool operator==(const KeyTy& key) const {
    return key.first == getInputs() && key.second == getResults();
  }
  static FunctionTypeStorage* construct(StorageAllocator& alloc, const KeyTy& key);
  ArrayRef<Type> getInputs() const { return types.take_front(numInputs); }
  ArrayRef<Type> getResults() const { return types.drop_front(numInputs); }
  unsigned numInputs = 0;
  ArrayRef<Type> types;
};
} // namespace detail

/// `(inputs) -> results`.
class FunctionType : public Type::TypeBase<FunctionType, Type, detail::FunctionTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.function";
  static FunctionType get(TavrelContext* ctx, ArrayRef<Type> inputs, ArrayRef<Type> results);

  unsigned getNumInputs() const { return getImpl()->numInputs; }
  unsigned getNumResults() const { return unsigned(getImpl()->types.size()) - getNumInputs(); }
  ArrayRef<Type> getInputs() const { return getImpl()->getInputs(); }
  ArrayRef<Type> getResults() const { return getImpl()->getResults(); }
  /// Null when out of range.
  Type getInput(unsigned i) const { return i < getNumInputs() ? getInputs()[i] : Type(); }
  Type getResult(unsigned i) const { return i < getNumResults() ? getResults()[i] : Type(); }
  FunctionType clone(ArrayRef<Type> inputs, ArrayRef<Type> results) const;
};

//===----------------------------------------------------------------------===//
// ShapedType
//===----------------------------------------------------------------------===//

/// View over the tensor, Stova and vector types. Casting any other type to
/// it gives a null handle.
class ShapedType : public Type {
public:
  using Type::Type;
  ShapedType() = default;
  explicit ShapedType(Type type) : Type(type) {}

  static constexpr int64_t kDynamic = std::numeric_limits<int64_t>::min();
  static constexpr bool isDynamic(int64_t extent) { return extent == kDynamic; }
  /// True when some extent is dynamic.
  static bool isDynamicShape(ArrayRef<int64_t> shape);
  /// Product of the extents; kDynamic when any is dynamic or it overflows.
  static int64_t getNumElements(ArrayRef<int64_t> shape);

  static bool classof(Type type);

  Type getElementType() const;
  bool hasRank() const;
  /// 0 for unranked types.
  int64_t getRank() const;
  /// Empty for unranked types; aliases the uniqued storage.
  ArrayRef<int64_t> getShape() const;
  /// kDynamic when out of range or unranked.
  int64_t getDimSize(unsigned index) const;
  /// True when the extent is dynamic; false out of range.
  bool isDynamicDim(unsigned index) const;
  /// Ranked and no dynamic extent.
  bool hasStaticShape() const;
  /// Ranked, no dynamic extent, and equal to `shape`.
  bool hasStaticShape(ArrayRef<int64_t> shape) const;
  int64_t getNumDynamicDims() const;
  /// Product of a static shape; kDynamic when not static.
  int64_t getNumElements() const;
  /// Number of dynamic extents before `index`.
  unsigned getDynamicDimIndex(unsigned index) const;
  /// Bit width of the element (integer, float, index = 64, complex = 2x).
  int64_t getElementTypeBitWidth() const;

  /// Same kind with a new shape (when given) and element type. An unranked
  /// type given a shape becomes the ranked kind. Ranked tensors keep their
  /// encoding; Stova types keep their memory space and keep their layout
  /// only when the rank is unchanged.
  ShapedType cloneWith(std::optional<ArrayRef<int64_t>> shape, Type elementType) const;
  ShapedType clone(ArrayRef<int64_t> shape) const { return cloneWith(shape, getElementType()); }
  ShapedType clone(Type elementType) const { return cloneWith(std::nullopt, elementType); }
  ShapedType clone(ArrayRef<int64_t> shape, Type elementType) const {
    return cloneWith(shape, elementType);
  }

private:
  const detail::ShapedTypeStorage* getShapedImpl() const;
};

//===----------------------------------------------------------------------===//
// Tensor types
//===----------------------------------------------------------------------===//

/// "A tensor type": ranked or unranked.
class TensorType : public ShapedType {
public:
  using ShapedType::ShapedType;
  TensorType() = default;
  explicit TensorType(Type type) : ShapedType(type) {}
  static bool classof(Type type);
  /// A tensor of the same rankedness with the new element type.
  TensorType cloneWith(std::optional<ArrayRef<int64_t>> shape, Type elementType) const;
};

/// `tensor<4x?xf32>`, `tensor<f32>`, `tensor<4xf32, #enc>`.
class RankedTensorType
    : public Type::TypeBase<RankedTensorType, TensorType, detail::RankedTensorTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.tensor";
  static RankedTensorType get(ArrayRef<int64_t> shape, Type elementType, Attribute encoding = {});
  ArrayRef<int64_t> getShape() const;
  Type getElementType() const;
  /// Null when the tensor has none.
  Attribute getEncoding() const;
};

/// `tensor<*xf32>`.
class UnrankedTensorType
    : public Type::TypeBase<UnrankedTensorType, TensorType, detail::UnrankedTensorTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.unranked_tensor";
  static UnrankedTensorType get(Type elementType);
  Type getElementType() const;
  ArrayRef<int64_t> getShape() const { return {}; }
};

//===----------------------------------------------------------------------===//
// Stova (strided buffer) types
//===----------------------------------------------------------------------===//

/// "A Stova type": ranked or unranked.
class BaseStovaType : public ShapedType {
public:
  using ShapedType::ShapedType;
  BaseStovaType() = default;
  explicit BaseStovaType(Type type) : ShapedType(type) {}
  static bool classof(Type type);
  /// Null means the default memory space.
  Attribute getMemorySpace() const;
  /// The memory space as an integer: 0 when default, the value of an
  /// integer attribute, nullopt for any other attribute.
  std::optional<int64_t> getMemorySpaceAsInt() const;
};

/// `stova<4x?xf32>`, with an optional layout (a StridedLayoutAttr or an
/// AffineMapAttr; null means the identity layout) and memory space.
class StovaType : public Type::TypeBase<StovaType, BaseStovaType, detail::StovaTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.stova";
  static StovaType get(ArrayRef<int64_t> shape, Type elementType, Attribute layout = {},
                       Attribute memorySpace = {});
  ArrayRef<int64_t> getShape() const;
  Type getElementType() const;
  Attribute getLayout() const;
  Attribute getMemorySpace() const;
  /// True for no layout and for an identity affine map.
  bool hasIdentityLayout() const;
  /// Strides and offset of the layout: from a strided layout, or the
  /// row-major strides of the shape for the identity; failure for an
  /// affine-map layout that is not the identity.
  LogicalResult getStridesAndOffset(SmallVectorImpl<int64_t>& strides, int64_t& offset) const;
};

/// `stova<*xf32>`, `stova<*xf32, 1>`.
class UnrankedStovaType
    : public Type::TypeBase<UnrankedStovaType, BaseStovaType, detail::UnrankedStovaTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.unranked_stova";
  static UnrankedStovaType get(Type elementType, Attribute memorySpace = {});
  Type getElementType() const;
  Attribute getMemorySpace() const;
  ArrayRef<int64_t> getShape() const { return {}; }
};

//===----------------------------------------------------------------------===//
// VectorType
//===----------------------------------------------------------------------===//

/// `vector<4x8xf32>`: static extents only. Rank 0 is allowed from code
/// (the text form needs rank >= 1).
class VectorType : public Type::TypeBase<VectorType, ShapedType, detail::VectorTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.vector";
  static VectorType get(ArrayRef<int64_t> shape, Type elementType);
  ArrayRef<int64_t> getShape() const;
  Type getElementType() const;
};

//===----------------------------------------------------------------------===//
// Shape helpers
//===----------------------------------------------------------------------===//

/// Element type of a shaped type, the type itself otherwise.
Type getElementTypeOrSelf(Type type);

/// Equal ranks and, per position, equal extents or one dynamic.
LogicalResult verifyCompatibleShape(ArrayRef<int64_t> shape1, ArrayRef<int64_t> shape2);
/// Shapes only: an unranked side is compatible with any shape; two
/// non-shaped types are compatible; a shaped and a non-shaped one are not.
LogicalResult verifyCompatibleShape(Type type1, Type type2);
/// Every pair compatible, and the lists of the same length.
LogicalResult verifyCompatibleShapes(ArrayRef<Type> types1, ArrayRef<Type> types2);

/// Fails with the op error "<nameA> rank (R1) does not match <nameB> rank
/// (R2)" when the ranks differ.
LogicalResult verifyRanksMatch(Operation* op, ShapedType lhs, ShapedType rhs, StringRef lhsName,
                               StringRef rhsName);

/// Row-major strides of a shape (dynamic once a dynamic extent is passed).
SmallVector<int64_t> computeRowMajorStrides(ArrayRef<int64_t> shape);

} // namespace tavrel

#endif // TAVREL_IR_BUILTINTYPES_H
