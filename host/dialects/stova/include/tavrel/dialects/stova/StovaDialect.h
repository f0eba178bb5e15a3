//===- StovaDialect.h - The stova dialect -------------------------*- C++ -*-===//
//
// The dialect object of the strided-buffer ops (namespace "stova"). It loads
// numra, whose index constants materialize its folds.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_STOVA_STOVADIALECT_H
#define TAVREL_DIALECTS_STOVA_STOVADIALECT_H

#include "tavrel/dialects/numra/NumraDialect.h"

namespace tavrel {
namespace stova {

class StovaDialect : public numra::NumraFoldingDialect {
public:
  explicit StovaDialect(TavrelContext* context);
  ~StovaDialect() override;
  static constexpr StringRef getDialectNamespace() { return "stova"; }
};

} // namespace stova
} // namespace tavrel

#endif // TAVREL_DIALECTS_STOVA_STOVADIALECT_H
