//===- InferTypeOpInterface.h - Result types and result shapes --*- C++ -*-===//
//
// Two shape/type interfaces:
//
// - InferTypeOpInterface: the static `inferReturnTypes` computes an op's
//   result types from what its creation state holds, so builders may omit
//   them. `inferReturnTypes(OperationState&, ...)` is the helper builders
//   call.
// - ReifyRankedShapedTypeOpInterface: `reifyResultShapes` materializes, at
//   the builder's insertion point, the extent of every dimension of every
//   ranked result — an index attribute where the extent is static, an SSA
//   value otherwise. The free function `reifyResultShapes` checks the
//   answer against the op's results.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_INFERTYPEOPINTERFACE_H
#define TAVREL_INTERFACES_INFERTYPEOPINTERFACE_H

#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/OpDefinition.h"

#include <optional>

namespace tavrel {

//===----------------------------------------------------------------------===//
// InferTypeOpInterface
//===----------------------------------------------------------------------===//

namespace detail {
struct InferTypeOpInterfaceTraits {
  using InferFn = LogicalResult (*)(TavrelContext*, std::optional<Location>, ValueRange,
                                    DictionaryAttr, OpaqueProperties, RegionRange,
                                    SmallVectorImpl<Type>&);
  struct Concept {
    /// Static: no op exists yet.
    InferFn inferReturnTypes;
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&ConcreteOp::inferReturnTypes} {}
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&ModelT::inferReturnTypes} {}
  };
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};
} // namespace detail

class InferTypeOpInterface
    : public OpInterface<InferTypeOpInterface, detail::InferTypeOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  LogicalResult inferReturnTypes(TavrelContext* context, std::optional<Location> location,
                                 ValueRange operands, DictionaryAttr attributes,
                                 OpaqueProperties properties, RegionRange regions,
                                 SmallVectorImpl<Type>& inferredReturnTypes) {
    return getImpl()->inferReturnTypes(context, location, operands, attributes, properties, regions,
                                       inferredReturnTypes);
  }
};

/// Infers the result types of a state under a registered op name with the
/// interface and appends them to `state.types`; failure when the name lacks
/// the interface or inference fails.
LogicalResult inferReturnTypes(OperationState& state);

//===----------------------------------------------------------------------===//
// ReifyRankedShapedTypeOpInterface
//===----------------------------------------------------------------------===//

/// One list of extents per result.
using ReifiedRankedShapedTypeDims = SmallVector<SmallVector<OpFoldResult>>;

namespace detail {
struct ReifyRankedShapedTypeOpInterfaceTraits {
  struct Concept {
    LogicalResult (*reifyResultShapes)(const Concept* impl, Operation* op, OpBuilder& builder,
                                       ReifiedRankedShapedTypeDims& shapes);
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&reifyResultShapesImpl} {}
    static LogicalResult reifyResultShapesImpl(const Concept*, Operation* op, OpBuilder& builder,
                                               ReifiedRankedShapedTypeDims& shapes) {
      return cast<ConcreteOp>(op).reifyResultShapes(builder, shapes);
    }
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&reifyResultShapesImpl} {}
    static LogicalResult reifyResultShapesImpl(const Concept* impl, Operation* op,
                                               OpBuilder& builder,
                                               ReifiedRankedShapedTypeDims& shapes) {
      return static_cast<const ModelT*>(impl)->reifyResultShapes(op, builder, shapes);
    }
  };
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};
} // namespace detail

class ReifyRankedShapedTypeOpInterface
    : public OpInterface<ReifyRankedShapedTypeOpInterface,
                         detail::ReifyRankedShapedTypeOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  LogicalResult reifyResultShapes(OpBuilder& builder, ReifiedRankedShapedTypeDims& shapes) {
    return getImpl()->reifyResultShapes(getImpl(), getOperation(), builder, shapes);
  }
};

/// Reifies through the op's interface. Fails when the op lacks it, when
/// its answer fails, or when the answer does not hold one list per result
/// whose length is the result's rank (empty for unranked and non-shaped
/// results).
LogicalResult reifyResultShapes(OpBuilder& builder, Operation* op,
                                ReifiedRankedShapedTypeDims& shapes);

} // namespace tavrel

#endif // TAVREL_INTERFACES_INFERTYPEOPINTERFACE_H
