//===- OpAsmInterface.h - Name hints for the printer ------------*- C++ -*-===//
//
// An op implements OpAsmOpInterface (by listing `OpAsmOpInterface::Trait`
// among its traits) to suggest names for its results and for the arguments
// of its regions' blocks (`%mapped`, `%in`, `%out`) and to name a default
// dialect for its regions. The printer asks it while numbering values and
// makes repeated names unique with `_0`, `_1`, ... . Each method the op
// class defines is used; missing ones suggest nothing.
//
//   void getAsmResultNames(OpAsmSetValueNameFn setNameFn);
//   void getAsmBlockArgumentNames(Region &region, OpAsmSetValueNameFn setNameFn);
//   static StringRef getDefaultDialect();
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_OPASMINTERFACE_H
#define TAVREL_ASM_OPASMINTERFACE_H

#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/Operation.h"

namespace tavrel {
class Region;

/// Receives (value, suggested name) pairs.
using OpAsmSetValueNameFn = function_ref<void(Value, StringRef)>;

namespace detail {
struct OpAsmOpInterfaceTraits {
  struct Concept {
    void (*getAsmResultNames)(const Concept* impl, Operation* op, OpAsmSetValueNameFn setNameFn);
    void (*getAsmBlockArgumentNames)(const Concept* impl, Operation* op, Region& region,
                                     OpAsmSetValueNameFn setNameFn);
    StringRef (*getDefaultDialect)(const Concept* impl, Operation* op);
  };

  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&resultNames, &blockArgumentNames, &defaultDialect} {}
    static void resultNames(const Concept*, Operation* op, OpAsmSetValueNameFn setNameFn) {
      if constexpr (requires(ConcreteOp o) { o.getAsmResultNames(setNameFn); })
        cast<ConcreteOp>(op).getAsmResultNames(setNameFn);
    }
    static void blockArgumentNames(const Concept*, Operation* op, Region& region,
                                   OpAsmSetValueNameFn setNameFn) {
      if constexpr (requires(ConcreteOp o) { o.getAsmBlockArgumentNames(region, setNameFn); })
        cast<ConcreteOp>(op).getAsmBlockArgumentNames(region, setNameFn);
    }
    static StringRef defaultDialect(const Concept*, Operation* op) {
      if constexpr (requires { StringRef(ConcreteOp::getDefaultDialect()); })
        return ConcreteOp::getDefaultDialect();
      else
        return StringRef();
    }
  };

  /// For external models: `ModelT` defines the methods taking the op first.
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&resultNames, &blockArgumentNames, &defaultDialect} {}
    static void resultNames(const Concept* impl, Operation* op, OpAsmSetValueNameFn setNameFn) {
      static_cast<const ModelT*>(impl)->getAsmResultNames(op, setNameFn);
    }
    static void blockArgumentNames(const Concept* impl, Operation* op, Region& region,
                                   OpAsmSetValueNameFn setNameFn) {
      static_cast<const ModelT*>(impl)->getAsmBlockArgumentNames(op, region, setNameFn);
    }
    static StringRef defaultDialect(const Concept* impl, Operation* op) {
      return static_cast<const ModelT*>(impl)->getDefaultDialect(op);
    }
  };

  /// External models define what they need; the rest suggests nothing.
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {
    void getAsmResultNames(Operation*, OpAsmSetValueNameFn) const {}
    void getAsmBlockArgumentNames(Operation*, Region&, OpAsmSetValueNameFn) const {}
    StringRef getDefaultDialect(Operation*) const { return StringRef(); }
  };
};
} // namespace detail

class OpAsmOpInterface : public OpInterface<OpAsmOpInterface, detail::OpAsmOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  void getAsmResultNames(OpAsmSetValueNameFn setNameFn) {
    getImpl()->getAsmResultNames(getImpl(), getOperation(), setNameFn);
  }
  void getAsmBlockArgumentNames(Region& region, OpAsmSetValueNameFn setNameFn) {
    getImpl()->getAsmBlockArgumentNames(getImpl(), getOperation(), region, setNameFn);
  }
  StringRef getDefaultDialect() { return getImpl()->getDefaultDialect(getImpl(), getOperation()); }
};

} // namespace tavrel

#endif // TAVREL_ASM_OPASMINTERFACE_H
