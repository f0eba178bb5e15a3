//===- BrivelContractionOps.h - The contraction ops -------------*- C++ -*-===//
//
// The structured ops that multiply two operands and accumulate into an init:
//
//   brivel.matmul, brivel.batch_matmul, brivel.batch_reduce_matmul
//       maps default to the plain matrix products; the user may give maps
//       that transpose or broadcast an input (printed only when they differ)
//   brivel.contract
//       the maps are always the user's and decide the loops
//   brivel.dot, matvec, vecmat, batch_matvec, batch_vecmat, mmt4d,
//   batch_mmt4d, quantized_matmul, quantized_batch_matmul
//       fixed maps, cached on the op on first query
//
// The classes are generated from ops/contraction/BrivelContractionOps.kolt.
// This header adds the four transposed views of matmul and batch_matmul
// (handles that test and build those ops with transposed maps) and the map
// routines the family shares.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELCONTRACTIONOPS_H
#define TAVREL_BRIVEL_BRIVELCONTRACTIONOPS_H

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelContractionOps.h.inc"

#include <optional>

namespace tavrel {
namespace brivel {

//===----------------------------------------------------------------------===//
// Shared map routines of the matmul family
//===----------------------------------------------------------------------===//

/// The dim positions of every result of every map in `maps`; none when an
/// element is no affine map or a result is no plain dim.
std::optional<SmallVector<SmallVector<int64_t, 3>, 3>> getAffineResultPositions(ArrayAttr maps);

/// Every result expression of `subMap` is a result of `fullMap`.
bool areResultExprsSubsetOf(AffineMap subMap, AffineMap fullMap);

/// The optional clause `indexing_maps = [...]`: a null array when the
/// keyword is absent.
FailureOr<ArrayAttr> parseIndexingMapsAttr(OpAsmParser& parser);

/// Adds "indexing_maps" (from `defaultMaps`) unless `attributes` names it,
/// then the common structured builder.
void buildMatmulOp(OpBuilder& builder, OperationState& state,
                   std::optional<TypeRange> resultTensorTypes, ValueRange inputs,
                   ValueRange outputs, ArrayRef<NamedAttribute> attributes,
                   RegionBuilderSignature* regionBuilder, ArrayRef<AffineMap> defaultMaps);

//===----------------------------------------------------------------------===//
// Transposed views
//===----------------------------------------------------------------------===//

namespace detail {
/// A view over OpT carrying the maps whose result positions are `Positions`.
/// Registers nothing; an op is a view when it is an OpT with those maps.
template <typename OpT, typename Derived> class MatmulViewBase : public OpT {
public:
  using OpT::OpT;

  static bool isDefaultIndexingMaps(Attribute attr);
  static SmallVector<AffineMap> getDefaultIndexingMaps(OpBuilder& builder) {
    return Derived::getViewMaps(builder.getContext());
  }
  static void build(OpBuilder& builder, OperationState& state, ValueRange inputs,
                    ValueRange outputs, ArrayRef<NamedAttribute> attributes = {});
  static void build(OpBuilder& builder, OperationState& state, TypeRange resultTensorTypes,
                    ValueRange inputs, ValueRange outputs,
                    ArrayRef<NamedAttribute> attributes = {});
  static void build(OpBuilder& builder, OperationState& state, TypeRange resultTensorTypes,
                    ValueRange inputs, ValueRange outputs, Attribute cast,
                    ArrayRef<NamedAttribute> attributes = {});
  static Derived create(OpBuilder& builder, Location location, ValueRange inputs,
                        ValueRange outputs, ArrayRef<NamedAttribute> attributes = {});
  static Derived create(OpBuilder& builder, Location location, TypeRange resultTensorTypes,
                        ValueRange inputs, ValueRange outputs,
                        ArrayRef<NamedAttribute> attributes = {});
  static Derived create(OpBuilder& builder, Location location, TypeRange resultTensorTypes,
                        ValueRange inputs, ValueRange outputs, Attribute cast,
                        ArrayRef<NamedAttribute> attributes = {});
  static bool classof(Operation* op);
};
} // namespace detail

/// brivel.matmul with A transposed: (d2, d0), (d2, d1), (d0, d1).
class MatmulTransposeAOp : public detail::MatmulViewBase<MatmulOp, MatmulTransposeAOp> {
public:
  using MatmulViewBase::MatmulViewBase;
  static SmallVector<AffineMap> getViewMaps(TavrelContext* ctx);
};
/// brivel.matmul with B transposed: (d0, d2), (d1, d2), (d0, d1).
class MatmulTransposeBOp : public detail::MatmulViewBase<MatmulOp, MatmulTransposeBOp> {
public:
  using MatmulViewBase::MatmulViewBase;
  static SmallVector<AffineMap> getViewMaps(TavrelContext* ctx);
};
/// brivel.batch_matmul with A transposed: (d0, d3, d1), (d0, d3, d2),
/// (d0, d1, d2).
class BatchMatmulTransposeAOp
    : public detail::MatmulViewBase<BatchMatmulOp, BatchMatmulTransposeAOp> {
public:
  using MatmulViewBase::MatmulViewBase;
  static SmallVector<AffineMap> getViewMaps(TavrelContext* ctx);
};
/// brivel.batch_matmul with B transposed: (d0, d1, d3), (d0, d2, d3),
/// (d0, d1, d2).
class BatchMatmulTransposeBOp
    : public detail::MatmulViewBase<BatchMatmulOp, BatchMatmulTransposeBOp> {
public:
  using MatmulViewBase::MatmulViewBase;
  static SmallVector<AffineMap> getViewMaps(TavrelContext* ctx);
};

extern template class detail::MatmulViewBase<MatmulOp, MatmulTransposeAOp>;
extern template class detail::MatmulViewBase<MatmulOp, MatmulTransposeBOp>;
extern template class detail::MatmulViewBase<BatchMatmulOp, BatchMatmulTransposeAOp>;
extern template class detail::MatmulViewBase<BatchMatmulOp, BatchMatmulTransposeBOp>;

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_BRIVELCONTRACTIONOPS_H
