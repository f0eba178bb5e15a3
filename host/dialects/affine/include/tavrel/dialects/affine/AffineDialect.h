//===- AffineDialect.h - The affine dialect ----------------------*- C++ -*-===//
//
// The dialect object of affine application (namespace "affine"). It loads
// numra, whose index constants materialize its folds.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_AFFINE_AFFINEDIALECT_H
#define TAVREL_DIALECTS_AFFINE_AFFINEDIALECT_H

#include "tavrel/dialects/numra/NumraDialect.h"

namespace tavrel {
namespace affine {

class AffineDialect : public numra::NumraFoldingDialect {
public:
  explicit AffineDialect(TavrelContext* context);
  ~AffineDialect() override;
  static constexpr StringRef getDialectNamespace() { return "affine"; }
};

} // namespace affine
} // namespace tavrel

#endif // TAVREL_DIALECTS_AFFINE_AFFINEDIALECT_H
