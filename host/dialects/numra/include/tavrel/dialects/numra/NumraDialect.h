//===- NumraDialect.h - The numra dialect ------------------------*- C++ -*-===//
//
// The dialect object of scalar arithmetic (namespace "numra"): registers the
// ops of NumraOps.h and the fast-math attribute, parses and prints
// `#numra.fastmath<...>`, and materializes fold results as `numra.constant`.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_NUMRA_NUMRADIALECT_H
#define TAVREL_DIALECTS_NUMRA_NUMRADIALECT_H

#include "tavrel/ir/Dialect.h"

namespace tavrel {
namespace numra {

class NumraDialect : public Dialect {
public:
  explicit NumraDialect(TavrelContext *context);
  ~NumraDialect() override;
  static constexpr StringRef getDialectNamespace() { return "numra"; }

  Operation *materializeConstant(OpBuilder &builder, Attribute value, Type type,
                                 Location loc) override;
  Attribute parseAttribute(DialectAsmParser &parser, Type type) const override;
  void printAttribute(Attribute attr, DialectAsmPrinter &printer) const override;
  void getCanonicalizationPatterns(RewritePatternSet &patterns) const override;
};

} // namespace numra
} // namespace tavrel

#endif // TAVREL_DIALECTS_NUMRA_NUMRADIALECT_H
