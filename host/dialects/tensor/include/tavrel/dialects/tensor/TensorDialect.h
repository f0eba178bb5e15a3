//===- TensorDialect.h - The tensor dialect ----------------------*- C++ -*-===//
//
// The dialect object of the tensor ops (namespace "tensor"). It loads numra
// (constants, also for its folds) and affine (the applies of pad shape
// reification), and adds the canonicalization patterns of its ops.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_TENSOR_TENSORDIALECT_H
#define TAVREL_DIALECTS_TENSOR_TENSORDIALECT_H

#include "tavrel/ir/Dialect.h"

namespace tavrel {
namespace tensor {

class TensorDialect : public Dialect {
public:
  explicit TensorDialect(TavrelContext *context);
  ~TensorDialect() override;
  static constexpr StringRef getDialectNamespace() { return "tensor"; }

  Operation *materializeConstant(OpBuilder &builder, Attribute value, Type type,
                                 Location loc) override;
  void getCanonicalizationPatterns(RewritePatternSet &patterns) const override;
};

} // namespace tensor
} // namespace tavrel

#endif // TAVREL_DIALECTS_TENSOR_TENSORDIALECT_H
