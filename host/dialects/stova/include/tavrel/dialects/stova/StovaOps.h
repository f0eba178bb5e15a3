//===- StovaOps.h - Strided-buffer ops ---------------------------*- C++ -*-===//
//
// Ops on Stova (strided buffer) values: the extent of a dimension, views of
// a window (subview), casts between more and less static buffer types, and
// a plain allocation for tests. `foldStovaCast` is the fold the buffer ops
// of other dialects call: it replaces an operand produced by a cast that
// only discards static information by the cast's source.
//
// Subview result layout: `strided<[...], offset: ...>` whose strides are the
// source strides (row-major products of the shape for an identity layout)
// times the slice's static strides, and whose offset is static only when
// every offset and stride involved is; `?` for anything unknown.
//
// Custom text forms:
//   %n = stova.dim %m, %c0 : stova<?xf32>
//   %v = stova.subview %m[0, %o] [4, 8] [1, 1] : stova<8x16xf32> to stova<4x8xf32, strided<[16, 1],
//   offset: ?>> %c = stova.cast %m : stova<4xf32> to stova<?xf32> %a = stova.alloc(%d) :
//   stova<?x8xf32>
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_STOVA_STOVAOPS_H
#define TAVREL_DIALECTS_STOVA_STOVAOPS_H

#include "tavrel/dialects/common/DialectOpBase.h"

namespace tavrel {
namespace stova {

/// `stova.dim`: the extent of a dimension of a ranked or unranked buffer.
class DimOp : public tavrel::detail::DimLikeOp<DimOp> {
public:
  using DimLikeOp::build;
  using DimLikeOp::DimLikeOp;
  static constexpr StringRef getOperationName() { return "stova.dim"; }

  /// Creates the index constant for `index`.
  static void build(OpBuilder& builder, OperationState& state, Value source, int64_t index);

  LogicalResult verify();
  /// A constant index of a static extent folds to the extent; of a dynamic
  /// extent of `stova.alloc`, to its size operand; out of range: no fold. A
  /// source produced by `stova.cast` is replaced by the cast's source.
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

/// `stova.subview`: a strided view of a window of a ranked buffer.
class SubViewOp : public tavrel::detail::SourceWindowOp<SubViewOp, StovaType> {
public:
  using SourceWindowOp::build;
  using SourceWindowOp::SourceWindowOp;
  static constexpr StringRef getOperationName() { return "stova.subview"; }

  /// The result type is inferred (see the file comment).
  static void build(OpBuilder& builder, OperationState& state, Value source,
                    ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
                    ArrayRef<OpFoldResult> strides, ArrayRef<NamedAttribute> attrs = {});

  /// Null when `sourceType` is null or the lists do not match its rank.
  static StovaType inferResultType(StovaType sourceType, ArrayRef<int64_t> staticOffsets,
                                   ArrayRef<int64_t> staticSizes, ArrayRef<int64_t> staticStrides);

  LogicalResult verify();
  /// A view of the whole buffer of its own type folds to the source.
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

/// `stova.cast`: the same element type and memory space, compatible shapes
/// (either side may be unranked) and compatible strided layouts.
class CastOp
    : public SiblingOp<CastOp, OpTrait::OneOperand, OpTrait::OneResult, OpTrait::ZeroRegions,
                       OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOp::SiblingOp;
  static constexpr StringRef getOperationName() { return "stova.cast"; }

  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value source);
  Value getSource() { return getOperation()->getOperand(0); }

  static bool areCastCompatible(TypeRange inputs, TypeRange outputs);
  /// The source is ranked and at least as static as the result (shape,
  /// strides and offset), or the result is unranked: the cast only discards
  /// information.
  static bool canFoldIntoConsumerOp(CastOp castOp);

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  /// A cast to the source's own type, and cast(cast(x)) to x's type, fold
  /// to the source (x).
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

/// `stova.alloc`: a fresh ranked buffer (index operands for its dynamic
/// extents); reports an allocation of its result.
class AllocOp
    : public SiblingOp<AllocOp, OpTrait::VariadicOperands, OpTrait::OneResult, OpTrait::ZeroRegions,
                       OpTrait::ZeroSuccessors, MemoryEffectOpInterface::Trait> {
public:
  using SiblingOp::SiblingOp;
  static constexpr StringRef getOperationName() { return "stova.alloc"; }

  static void build(OpBuilder& builder, OperationState& state, StovaType type,
                    ValueRange dynamicSizes = {});
  StovaType getType() { return dyn_cast<StovaType>(getOperation()->getResult(0).getType()); }
  OperandRange getDynamicSizes() { return getOperation()->getOperands(); }
  /// The size operand of dimension `index` (null when static or out of
  /// range).
  Value getDynamicSize(unsigned index);

  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& effects);
  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
};

/// Replaces, in place, each operand of `op` other than `inner` that is
/// produced by a cast for which CastOp::canFoldIntoConsumerOp holds by the
/// cast's source; success when some operand changed.
LogicalResult foldStovaCast(Operation* op, Value inner = nullptr);

} // namespace stova
} // namespace tavrel

#endif // TAVREL_DIALECTS_STOVA_STOVAOPS_H
