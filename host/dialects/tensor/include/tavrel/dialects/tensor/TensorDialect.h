//===- TensorDialect.h - The tensor dialect ----------------------*- C++ -*-===//
//
// The dialect object of the tensor ops (namespace "tensor"). It loads numra
// (constants, also for its folds) and affine (the applies of pad shape
// reification), and adds the canonicalization patterns of its ops.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_TENSOR_TENSORDIALECT_H
#define TAVREL_DIALECTS_TENSOR_TENSORDIALECT_H

#include "tavrel/dialects/numra/NumraDialect.h"

namespace tavrel {
namespace tensor {

class TensorDialect : public numra::NumraFoldingDialect {
public:
  explicit TensorDialect(TavrelContext* context);
  ~TensorDialect() override;
  static constexpr StringRef getDialectNamespace() { return "tensor"; }
};

} // namespace tensor
} // namespace tavrel

#endif // TAVREL_DIALECTS_TENSOR_TENSORDIALECT_H
