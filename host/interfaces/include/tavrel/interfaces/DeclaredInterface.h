//===- DeclaredInterface.h - Interfaces known only by identity --*- C++ -*-===//
//
// Some interfaces exist here only so that dialects can promise them and
// attach models to them (bufferization, sharding, subsets, partial
// reductions); the transformations that would call their operations are not
// part of this host. They share one empty concept: an op implements such an
// interface by listing `X::Trait`, or receives it from an external model
// derived from `X::ExternalModel<Model, Op>`.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_DECLAREDINTERFACE_H
#define TAVREL_INTERFACES_DECLAREDINTERFACE_H

#include "tavrel/ir/OpDefinition.h"

namespace tavrel {
namespace detail {
struct DeclaredInterfaceTraits {
  struct Concept {};
  template <typename ConcreteOp> struct Model : Concept {};
  template <typename ModelT> struct FallbackModel : Concept {};
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};
} // namespace detail
} // namespace tavrel

#endif // TAVREL_INTERFACES_DECLAREDINTERFACE_H
