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
  explicit NumraDialect(TavrelContext* context);
  ~NumraDialect() override;
  static constexpr StringRef getDialectNamespace() { return "numra"; }

  Operation* materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                 Location loc) override;
  Attribute parseAttribute(DialectAsmParser& parser, Type type) const override;
  void printAttribute(Attribute attr, DialectAsmPrinter& printer) const override;
  void getCanonicalizationPatterns(RewritePatternSet& patterns) const override;
};

/// Base of the sibling dialects whose folds materialize as `numra.constant`
/// and whose ops simplify through their folds alone (no dialect-wide
/// patterns). Loads numra before the concrete dialect registers its ops.
class NumraFoldingDialect : public Dialect {
public:
  Operation* materializeConstant(OpBuilder& builder, Attribute value, Type type,
                                 Location loc) override;

protected:
  NumraFoldingDialect(StringRef name, TavrelContext* context, TypeID dialectID);
};

} // namespace numra
} // namespace tavrel

#endif // TAVREL_DIALECTS_NUMRA_NUMRADIALECT_H
