//===- MathDialect.h - The math dialect --------------------------*- C++ -*-===//
//
// The dialect object of elementary functions (namespace "math"). It loads
// numra, whose constants materialize its folds.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_MATH_MATHDIALECT_H
#define TAVREL_DIALECTS_MATH_MATHDIALECT_H

#include "tavrel/ir/Dialect.h"

namespace tavrel {
namespace math {

class MathDialect : public Dialect {
public:
  explicit MathDialect(TavrelContext *context);
  ~MathDialect() override;
  static constexpr StringRef getDialectNamespace() { return "math"; }

  Operation *materializeConstant(OpBuilder &builder, Attribute value, Type type,
                                 Location loc) override;
  void getCanonicalizationPatterns(RewritePatternSet &patterns) const override;
};

} // namespace math
} // namespace tavrel

#endif // TAVREL_DIALECTS_MATH_MATHDIALECT_H
