//===- ComplexDialect.h - The complex dialect --------------------*- C++ -*-===//
//
// The dialect object of complex arithmetic (namespace "complex"): its fold
// results materialize as `complex.constant`.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_COMPLEX_COMPLEXDIALECT_H
#define TAVREL_DIALECTS_COMPLEX_COMPLEXDIALECT_H

#include "tavrel/ir/Dialect.h"

namespace tavrel {
namespace complex {

class ComplexDialect : public Dialect {
public:
  explicit ComplexDialect(TavrelContext* context);
  ~ComplexDialect() override;
  static constexpr StringRef getDialectNamespace() { return "complex"; }

  Operation* materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                 Location loc) override;
  void getCanonicalizationPatterns(RewritePatternSet& patterns) const override;
};

} // namespace complex
} // namespace tavrel

#endif // TAVREL_DIALECTS_COMPLEX_COMPLEXDIALECT_H
