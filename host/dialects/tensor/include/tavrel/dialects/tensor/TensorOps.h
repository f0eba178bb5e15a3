//===- TensorOps.h - Tensor ops and cast-folding queries --------*- C++ -*-===//
//
// Value-semantics tensor ops: creation (empty), shape queries (dim), casts
// between more and less static types, slices (extract_slice, insert_slice)
// with mixed static/dynamic offsets, sizes and strides, padding (pad with
// its yield), element extraction, concatenation and reshapes. All are free
// of memory effects and speculatable.
//
// Slice-like ops keep their static lists as DenseI64ArrayAttr properties
// (`static_offsets`, ...) holding ShapedType::kDynamic where an SSA value is
// given; the values follow the fixed operands, in list order.
//
// Casts and static information: a cast that only discards static extents
// (its source is at least as static as its result) can be folded into its
// consumer; one that only adds them can be folded into its producer. The
// queries below count only the first kind as foldable into consumers, so
// that they cannot fight the rewrites that add static extents.
//
// Custom text forms:
//   %e = tensor.empty(%d) : tensor<?x8xf32>
//   %n = tensor.dim %t, %c0 : tensor<?xf32>
//   %c = tensor.cast %t : tensor<?xf32> to tensor<4xf32>
//   %s = tensor.extract_slice %t[0, %o] [4, 8] [1, 1] : tensor<8x16xf32> to tensor<4x8xf32>
//   %r = tensor.insert_slice %s into %d[0, 0] [4, 8] [1, 1] : tensor<4x8xf32> into tensor<8x16xf32>
//   %p = tensor.pad %t nofold low[1, 0] high[0, %h] {
//   ^bb0(%i: index, %j: index):
//     tensor.yield %v : f32
//   } : tensor<4x4xf32> to tensor<5x?xf32>           (`nofold` only when set)
//   %x = tensor.extract %t[%i, %j] : tensor<4x4xf32>
//   %c = tensor.concat dim(0) %a, %b : (tensor<2xf32>, tensor<3xf32>) -> tensor<5xf32>
//   %c = tensor.collapse_shape %t [[0, 1], [2]] : tensor<2x3x4xf32> into tensor<6x4xf32>
//   %x = tensor.expand_shape %t [[0, 1], [2]] output_shape [2, %n, 4] : tensor<?x4xf32> into
//   tensor<2x?x4xf32>
// A discardable attribute dictionary goes right before the colon.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_TENSOR_TENSOROPS_H
#define TAVREL_DIALECTS_TENSOR_TENSOROPS_H

#include "tavrel/dialects/common/DialectOpBase.h"
#include "tavrel/interfaces/ControlFlowInterfaces.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/interfaces/InferTypeOpInterface.h"

namespace tavrel {
namespace tensor {

class PadOp;

//===----------------------------------------------------------------------===//
// EmptyOp
//===----------------------------------------------------------------------===//

/// `tensor.empty`: a ranked tensor of unspecified contents; one index
/// operand per dynamic extent.
class EmptyOp
    : public SiblingOp<EmptyOp, OpTrait::VariadicOperands, OpTrait::OneResult, OpTrait::ZeroRegions,
                       OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOp::SiblingOp;
  static constexpr StringRef getOperationName() { return "tensor.empty"; }

  /// Static sizes become static extents, values dynamic ones.
  static void build(OpBuilder& builder, OperationState& state, ArrayRef<OpFoldResult> sizes,
                    Type elementType, Attribute encoding = {});
  static void build(OpBuilder& builder, OperationState& state, ArrayRef<int64_t> staticShape,
                    Type elementType, Attribute encoding = {});
  static void build(OpBuilder& builder, OperationState& state, RankedTensorType type,
                    ValueRange dynamicSizes);

  RankedTensorType getType() {
    return dyn_cast<RankedTensorType>(getOperation()->getResult(0).getType());
  }
  OperandRange getDynamicSizes() { return getOperation()->getOperands(); }
  /// The size operand of dimension `index` (null for a static extent or an
  /// index out of range).
  Value getDynamicSize(unsigned index);
  /// One entry per dimension: an index attribute or the size operand.
  SmallVector<OpFoldResult> getMixedSizes();

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
};

//===----------------------------------------------------------------------===//
// DimOp
//===----------------------------------------------------------------------===//

/// `tensor.dim`: the extent of a dimension of a ranked or unranked tensor.
class DimOp : public tavrel::detail::DimLikeOp<DimOp> {
public:
  using DimLikeOp::build;
  using DimLikeOp::DimLikeOp;
  static constexpr StringRef getOperationName() { return "tensor.dim"; }

  /// Creates the index constant for `index`.
  static void build(OpBuilder& builder, OperationState& state, Value source, int64_t index);

  LogicalResult verify();
  /// A constant index of a static extent folds to the extent; of a dynamic
  /// extent of `tensor.empty`, to its size operand; an index out of range
  /// does not fold. A source produced by `tensor.cast` is replaced by the
  /// cast's source in place.
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

//===----------------------------------------------------------------------===//
// CastOp
//===----------------------------------------------------------------------===//

/// `tensor.cast`: the same element type, compatible shapes (either side may
/// be unranked).
class CastOp
    : public SiblingOp<CastOp, OpTrait::OneOperand, OpTrait::OneResult, OpTrait::ZeroRegions,
                       OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOp::SiblingOp;
  static constexpr StringRef getOperationName() { return "tensor.cast"; }

  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value source);

  Value getSource() { return getOperation()->getOperand(0); }
  TensorType getType() { return dyn_cast<TensorType>(getOperation()->getResult(0).getType()); }

  /// One type each, tensors of the same element type, and either side
  /// unranked or equal ranks with each pair of extents equal or one dynamic.
  static bool areCastCompatible(TypeRange inputs, TypeRange outputs);

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  /// A cast to the source's own type, and cast(cast(x)) to x's type, fold
  /// to the source (x).
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

/// Both ranked, the same element type and rank, and every static extent of
/// `target` present and equal in `source`: `source` is at least as static.
bool preservesStaticInformation(Type source, Type target);
/// The cast adds static information (its result is at least as static as
/// its source); the producer may take the cast's type instead.
bool canFoldIntoProducerOp(CastOp castOp);
/// The cast discards static information (its source is at least as static
/// as its result); its consumer may use the source instead. False for a
/// null cast.
bool canFoldIntoConsumerOp(CastOp castOp);
/// Some operand of `op` (not a block argument) comes from a cast for which
/// canFoldIntoConsumerOp holds.
bool hasFoldableTensorCastOperand(Operation* op);
/// The operands of `op` with each such cast replaced by its source; result
/// k's entry of `newResultTypes` becomes the type of the k-th non-Stova init
/// after the replacement.
SmallVector<Value> getUpdatedOperandsAfterCastOpFolding(DestinationStyleOpInterface op,
                                                        SmallVector<Type>& newResultTypes);
/// One entry per dimension of the ranked tensor `value`: an index attribute
/// for a static extent, the value of a new `tensor.dim` for a dynamic one.
SmallVector<OpFoldResult> getMixedSizes(OpBuilder& builder, Location loc, Value value);

//===----------------------------------------------------------------------===//
// ExtractSliceOp / InsertSliceOp
//===----------------------------------------------------------------------===//

/// `tensor.extract_slice`: the window of `source` at the offsets, sizes and
/// strides; the result may drop unit extents of the window (rank
/// reduction).
class ExtractSliceOp : public tavrel::detail::SourceWindowOp<ExtractSliceOp, RankedTensorType> {
public:
  using SourceWindowOp::build;
  using SourceWindowOp::SourceWindowOp;
  static constexpr StringRef getOperationName() { return "tensor.extract_slice"; }

  /// Rank-preserving: the result type is inferred from the sizes.
  static void build(OpBuilder& builder, OperationState& state, Value source,
                    ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
                    ArrayRef<OpFoldResult> strides, ArrayRef<NamedAttribute> attrs = {});

  /// The rank-preserving result type: static sizes become static extents,
  /// values dynamic ones; the source's element type.
  static RankedTensorType inferResultType(RankedTensorType sourceType,
                                          ArrayRef<int64_t> staticSizes);
  static RankedTensorType inferResultType(RankedTensorType sourceType,
                                          ArrayRef<OpFoldResult> sizes);

  RankedTensorType getResultType() { return getType(); }

  LogicalResult verify();
  /// The whole source (zero offsets, unit strides, the source's static
  /// shape as sizes, same type) folds to the source; a slice of the
  /// window an insert_slice just wrote folds to the inserted value.
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

/// `tensor.insert_slice`: `dest` with the window at the offsets, sizes and
/// strides replaced by `source` (which may drop unit extents).
class InsertSliceOp : public SiblingOpWithAttrs<
                          InsertSliceOp, 3, OpTrait::AtLeastNOperands<2>::Impl, OpTrait::OneResult,
                          OpTrait::ZeroRegions, OpTrait::ZeroSuccessors,
                          tavrel::detail::OffsetSizeStrideOpTrait TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOpWithAttrs::SiblingOpWithAttrs;
  static constexpr StringRef getOperationName() { return "tensor.insert_slice"; }
  static constexpr auto kInherentAttrs = tavrel::detail::kOffsetSizeStrideAttrs;
  static constexpr unsigned kLeadingOperands = 2;

  /// Result type: the type of `dest`.
  static void build(OpBuilder& builder, OperationState& state, Value source, Value dest,
                    ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
                    ArrayRef<OpFoldResult> strides, ArrayRef<NamedAttribute> attrs = {});

  Value getSource() { return getOperation()->getOperand(0); }
  Value getDest() { return getOperation()->getOperand(1); }
  RankedTensorType getSourceType() { return dyn_cast<RankedTensorType>(getSource().getType()); }
  RankedTensorType getDestType() { return dyn_cast<RankedTensorType>(getDest().getType()); }
  RankedTensorType getType() {
    return dyn_cast<RankedTensorType>(getOperation()->getResult(0).getType());
  }

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  /// Writing a source of the result's own type over the whole destination
  /// folds to the source.
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

//===----------------------------------------------------------------------===//
// PadOp / YieldOp
//===----------------------------------------------------------------------===//

/// `tensor.yield`: the padding value of the enclosing `tensor.pad`.
class YieldOp
    : public SiblingOp<YieldOp, OpTrait::OneOperand, OpTrait::ZeroResults, OpTrait::ZeroRegions,
                       OpTrait::ZeroSuccessors, OpTrait::IsTerminator, OpTrait::ReturnLike,
                       OpTrait::HasParent<PadOp>::Impl,
                       RegionBranchTerminatorOpInterface::Trait TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOp::SiblingOp;
  static constexpr StringRef getOperationName() { return "tensor.yield"; }

  static void build(OpBuilder& builder, OperationState& state, Value value);
  Value getValue() { return getOperation()->getOperand(0); }

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
};

/// `tensor.pad`: `source` grown by `low`/`high` extents per dimension and
/// filled with the value its region yields (the region's block has one
/// index argument per dimension).
class PadOp
    : public SiblingOpWithAttrs<
          PadOp, 3, OpTrait::AtLeastNOperands<1>::Impl, OpTrait::OneResult, OpTrait::OneRegion,
          OpTrait::ZeroSuccessors, OpTrait::SingleBlockImplicitTerminator<YieldOp>::Impl,
          ReifyRankedShapedTypeOpInterface::Trait TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOpWithAttrs::SiblingOpWithAttrs;
  static constexpr StringRef getOperationName() { return "tensor.pad"; }
  static constexpr std::array<tavrel::detail::InherentAttrSpec, 3> kInherentAttrs = {{
      {"nofold", &tavrel::detail::isUnitAttr, "unit attribute", false},
      {"static_high", &tavrel::detail::isDenseI64ArrayAttr, "i64 dense array attribute", true},
      {"static_low", &tavrel::detail::isDenseI64ArrayAttr, "i64 dense array attribute", true},
  }};

  /// The region gets its block of index arguments and no ops; the caller
  /// adds the yield. A null `resultType` is inferred.
  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value source,
                    ArrayRef<OpFoldResult> low, ArrayRef<OpFoldResult> high, bool nofold = false,
                    ArrayRef<NamedAttribute> attrs = {});
  /// The same, with a body yielding `padValue`.
  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value source,
                    ArrayRef<OpFoldResult> low, ArrayRef<OpFoldResult> high, Value padValue,
                    bool nofold = false, ArrayRef<NamedAttribute> attrs = {});

  /// Static extents are source + low + high where all three are static.
  static RankedTensorType inferResultType(RankedTensorType sourceType, ArrayRef<int64_t> staticLow,
                                          ArrayRef<int64_t> staticHigh);

  Value getSource() { return getOperation()->getOperand(0); }
  RankedTensorType getSourceType() { return dyn_cast<RankedTensorType>(getSource().getType()); }
  RankedTensorType getResultType() {
    return dyn_cast<RankedTensorType>(getOperation()->getResult(0).getType());
  }
  RankedTensorType getType() { return getResultType(); }
  ArrayRef<int64_t> getStaticLow();
  ArrayRef<int64_t> getStaticHigh();
  OperandRange getLow();
  OperandRange getHigh();
  SmallVector<OpFoldResult> getMixedLowPad();
  SmallVector<OpFoldResult> getMixedHighPad();
  bool getNofold() { return bool(getInherentSlot(0)); }
  Region& getRegion() { return getOperation()->getRegion(0); }
  /// The region's block, null when the region is empty.
  Block* getBody();
  /// The yielded value when it is produced by a constant or defined outside
  /// the region; null otherwise.
  Value getConstantPaddingValue();

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  LogicalResult verifyRegions();
  /// Static extents as index attributes, dynamic ones as the folded apply
  /// of source dim + low + high.
  LogicalResult reifyResultShapes(OpBuilder& builder, ReifiedRankedShapedTypeDims& shapes);
};

//===----------------------------------------------------------------------===//
// ExtractOp
//===----------------------------------------------------------------------===//

/// `tensor.extract`: one element of a ranked tensor.
class ExtractOp
    : public SiblingOp<ExtractOp, OpTrait::AtLeastNOperands<1>::Impl, OpTrait::OneResult,
                       OpTrait::ZeroRegions, OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOp::SiblingOp;
  static constexpr StringRef getOperationName() { return "tensor.extract"; }

  static void build(OpBuilder& builder, OperationState& state, Value tensor,
                    ValueRange indices = {});
  Value getTensor() { return getOperation()->getOperand(0); }
  OperandRange getIndices() { return getOperation()->getOperands().drop_front(); }

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  /// An element of a constant tensor at constant indices (any index of a
  /// splat).
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

//===----------------------------------------------------------------------===//
// ConcatOp
//===----------------------------------------------------------------------===//

/// `tensor.concat`: ranked tensors joined along `dim`.
class ConcatOp : public SiblingOpWithAttrs<ConcatOp, 1, OpTrait::VariadicOperands,
                                           OpTrait::OneResult, OpTrait::ZeroRegions,
                                           OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOpWithAttrs::SiblingOpWithAttrs;
  static constexpr StringRef getOperationName() { return "tensor.concat"; }
  static constexpr std::array<tavrel::detail::InherentAttrSpec, 1> kInherentAttrs = {{
      {"dim", &tavrel::detail::isI64IntegerAttr, "64-bit signless integer attribute", true},
  }};

  /// The result type is inferred: extents along `dim` summed (dynamic if
  /// any is), other extents taken from the most static input.
  static void build(OpBuilder& builder, OperationState& state, int64_t dim, ValueRange inputs);
  static void build(OpBuilder& builder, OperationState& state, Type resultType, int64_t dim,
                    ValueRange inputs);
  /// Null when the inputs are not ranked tensors of one rank and element
  /// type or `dim` is out of range.
  static RankedTensorType inferResultType(int64_t dim, TypeRange inputTypes);

  int64_t getDim();
  OperandRange getInputs() { return getOperation()->getOperands(); }
  RankedTensorType getResultType() {
    return dyn_cast<RankedTensorType>(getOperation()->getResult(0).getType());
  }

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  /// One input of the result's type folds to it.
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

//===----------------------------------------------------------------------===//
// CollapseShapeOp / ExpandShapeOp
//===----------------------------------------------------------------------===//

/// The dimensions of the higher-rank type grouped for one dimension of the
/// lower-rank type.
using ReassociationIndices = SmallVector<int64_t, 2>;

namespace detail {
ArrayAttr getReassociationAttr(OpBuilder& builder, ArrayRef<ReassociationIndices> reassociation);
SmallVector<ReassociationIndices> getReassociationIndices(ArrayAttr reassociation);
/// Groups cover the higher-rank dimensions in order, one group per
/// lower-rank dimension, and grouped extents multiply where static.
LogicalResult verifyReshape(Operation* op, RankedTensorType collapsed, RankedTensorType expanded,
                            ArrayAttr reassociation, bool isExpand);
ParseResult parseReassociation(OpAsmParser& parser, ArrayAttr& result);
void printReassociation(OpAsmPrinter& printer, ArrayAttr reassociation);

/// The reassociation slot of the reshapes, first in their tables.
inline constexpr tavrel::detail::InherentAttrSpec kReassociationAttr = {
    "reassociation", &tavrel::detail::isArrayOfDenseI64ArrayAttr,
    "array of i64 dense array attributes", true};

/// Accessors of the reshapes: the source first, one ranked result, the
/// reassociation in slot 0 of the record.
template <typename ConcreteT>
class ReshapeOpTrait : public OpTrait::TraitBase<ConcreteT, ReshapeOpTrait> {
  ConcreteT& self() { return *static_cast<ConcreteT*>(this); }

public:
  Value getSrc() { return self().getOperation()->getOperand(0); }
  RankedTensorType getSrcType() { return dyn_cast<RankedTensorType>(getSrc().getType()); }
  RankedTensorType getResultType() {
    return dyn_cast<RankedTensorType>(self().getOperation()->getResult(0).getType());
  }
  ArrayAttr getReassociation() {
    return dyn_cast_or_null<ArrayAttr>(self().template getProperties<ConcreteT>().values[0]);
  }
  SmallVector<ReassociationIndices> getReassociationIndices() {
    return detail::getReassociationIndices(getReassociation());
  }
};
} // namespace detail

/// `tensor.collapse_shape`: groups of dimensions merged into one.
class CollapseShapeOp
    : public SiblingOpWithAttrs<CollapseShapeOp, 1, OpTrait::OneOperand, OpTrait::OneResult,
                                OpTrait::ZeroRegions, OpTrait::ZeroSuccessors,
                                detail::ReshapeOpTrait TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOpWithAttrs::SiblingOpWithAttrs;
  static constexpr StringRef getOperationName() { return "tensor.collapse_shape"; }
  static constexpr std::array<tavrel::detail::InherentAttrSpec, 1> kInherentAttrs = {{
      detail::kReassociationAttr,
  }};

  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                    ArrayRef<ReassociationIndices> reassociation);
  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                    ArrayAttr reassociation);
  /// The collapsed type: products of static groups, dynamic otherwise.
  static RankedTensorType inferCollapsedType(RankedTensorType type,
                                             ArrayRef<ReassociationIndices> reassociation);

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  /// A collapse to the source's own type, or of an expand_shape with the
  /// same reassociation back to that expand's source type, folds away.
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

/// `tensor.expand_shape`: dimensions split into groups; `output_shape`
/// gives the result extents (values for the dynamic ones).
class ExpandShapeOp
    : public SiblingOpWithAttrs<ExpandShapeOp, 2, OpTrait::AtLeastNOperands<1>::Impl,
                                OpTrait::OneResult, OpTrait::ZeroRegions, OpTrait::ZeroSuccessors,
                                detail::ReshapeOpTrait TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOpWithAttrs::SiblingOpWithAttrs;
  static constexpr StringRef getOperationName() { return "tensor.expand_shape"; }
  static constexpr std::array<tavrel::detail::InherentAttrSpec, 2> kInherentAttrs = {{
      detail::kReassociationAttr,
      {"static_output_shape", &tavrel::detail::isDenseI64ArrayAttr, "i64 dense array attribute",
       true},
  }};

  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                    ArrayRef<ReassociationIndices> reassociation, ValueRange outputShape,
                    ArrayRef<int64_t> staticOutputShape);
  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                    ArrayAttr reassociation, ValueRange outputShape,
                    ArrayRef<int64_t> staticOutputShape);
  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                    ArrayRef<ReassociationIndices> reassociation,
                    ArrayRef<OpFoldResult> outputShape);
  /// The output shape is the static shape of `resultType`, whose dynamic
  /// extents (each alone in its group) take the source's `tensor.dim`.
  static void build(OpBuilder& builder, OperationState& state, Type resultType, Value src,
                    ArrayRef<ReassociationIndices> reassociation);

  OperandRange getOutputShape() { return getOperation()->getOperands().drop_front(); }
  ArrayRef<int64_t> getStaticOutputShape();
  SmallVector<OpFoldResult> getMixedOutputShape();

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  /// An expand to the source's own type, or of a collapse_shape with the
  /// same reassociation back to that collapse's source type, folds away.
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

} // namespace tensor
} // namespace tavrel

#endif // TAVREL_DIALECTS_TENSOR_TENSOROPS_H
