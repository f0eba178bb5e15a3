//===- BuiltinDialect.h - The dialect every context loads ---------*- C++ -*-===//
//
// The builtin dialect (namespace "builtin") owns the builtin types and
// attributes and the module op. Every context loads it at construction.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_BUILTINDIALECT_H
#define TAVREL_IR_BUILTINDIALECT_H

#include "tavrel/ir/Dialect.h"

namespace tavrel {

class BuiltinDialect : public Dialect {
public:
  explicit BuiltinDialect(TavrelContext* context);
  ~BuiltinDialect() override;
  static constexpr StringRef getDialectNamespace() { return "builtin"; }
};

} // namespace tavrel

#endif // TAVREL_IR_BUILTINDIALECT_H
