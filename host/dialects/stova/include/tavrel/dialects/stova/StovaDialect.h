//===- StovaDialect.h - The stova dialect -------------------------*- C++ -*-===//
//
// The dialect object of the strided-buffer ops (namespace "stova"). It loads
// numra, whose index constants materialize its folds.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_STOVA_STOVADIALECT_H
#define TAVREL_DIALECTS_STOVA_STOVADIALECT_H

#include "tavrel/ir/Dialect.h"

namespace tavrel {
namespace stova {

class StovaDialect : public Dialect {
public:
  explicit StovaDialect(TavrelContext *context);
  ~StovaDialect() override;
  static constexpr StringRef getDialectNamespace() { return "stova"; }

  Operation *materializeConstant(OpBuilder &builder, Attribute value, Type type,
                                 Location loc) override;
  void getCanonicalizationPatterns(RewritePatternSet &patterns) const override;
};

} // namespace stova
} // namespace tavrel

#endif // TAVREL_DIALECTS_STOVA_STOVADIALECT_H
