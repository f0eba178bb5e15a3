//===- MathDialect.h - The math dialect --------------------------*- C++ -*-===//
//
// The dialect object of elementary functions (namespace "math"). It loads
// numra, whose constants materialize its folds.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_MATH_MATHDIALECT_H
#define TAVREL_DIALECTS_MATH_MATHDIALECT_H

#include "tavrel/dialects/numra/NumraDialect.h"

namespace tavrel {
namespace math {

class MathDialect : public numra::NumraFoldingDialect {
public:
  explicit MathDialect(TavrelContext* context);
  ~MathDialect() override;
  static constexpr StringRef getDialectNamespace() { return "math"; }
};

} // namespace math
} // namespace tavrel

#endif // TAVREL_DIALECTS_MATH_MATHDIALECT_H
