//===- AffineDialect.h - The affine dialect ----------------------*- C++ -*-===//
//
// The dialect object of affine application (namespace "affine"). It loads
// numra, whose index constants materialize its folds.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_AFFINE_AFFINEDIALECT_H
#define TAVREL_DIALECTS_AFFINE_AFFINEDIALECT_H

#include "tavrel/ir/Dialect.h"

namespace tavrel {
namespace affine {

class AffineDialect : public Dialect {
public:
  explicit AffineDialect(TavrelContext *context);
  ~AffineDialect() override;
  static constexpr StringRef getDialectNamespace() { return "affine"; }

  Operation *materializeConstant(OpBuilder &builder, Attribute value, Type type,
                                 Location loc) override;
  void getCanonicalizationPatterns(RewritePatternSet &patterns) const override;
};

} // namespace affine
} // namespace tavrel

#endif // TAVREL_DIALECTS_AFFINE_AFFINEDIALECT_H
