//===- BytecodeOpInterface.h - Ops writing their own properties -*- C++ -*-===//
//
// An op whose properties record needs its own binary layout implements
// BytecodeOpInterface: the bytecode writer calls `writeProperties` on every
// op carrying the interface, and the reader calls the static
// `readProperties` to fill the operation state from which it then creates
// the op. Ops without the interface have their properties written as the
// attribute `getPropertiesAsAttr` answers. The state's `location` is null
// there: the op's position is in `opLocation` (building a full location per
// op cost more than reading its properties), and errors go through the
// reader, which locates them.
//
// `writeProperties` writes from the op's properties record alone (and the
// writer's version): the writer reuses the bytes it wrote for the previous
// op of the same name whose record compares equal, without calling the hook.
//
//   static LogicalResult readProperties(DialectBytecodeReader &reader,
//                                       OperationState &state);
//   void writeProperties(DialectBytecodeWriter &writer);
//
// The reader and writer classes belong to the bytecode module
// (tavrel/bytecode); this header only needs their names.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_BYTECODEOPINTERFACE_H
#define TAVREL_INTERFACES_BYTECODEOPINTERFACE_H

#include "tavrel/ir/OpDefinition.h"

namespace tavrel {
class DialectBytecodeReader;
class DialectBytecodeWriter;

namespace detail {
struct BytecodeOpInterfaceTraits {
  struct Concept {
    /// Static: no op exists yet while reading.
    LogicalResult (*readProperties)(DialectBytecodeReader& reader, OperationState& state);
    void (*writeProperties)(const Concept* impl, Operation* op, DialectBytecodeWriter& writer);
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&readPropertiesImpl, &writePropertiesImpl} {}
    static LogicalResult readPropertiesImpl(DialectBytecodeReader& reader, OperationState& state) {
      return ConcreteOp::readProperties(reader, state);
    }
    static void writePropertiesImpl(const Concept*, Operation* op, DialectBytecodeWriter& writer) {
      cast<ConcreteOp>(op).writeProperties(writer);
    }
  };
  /// External models define `static readProperties(reader, state)` and
  /// `writeProperties(Operation*, writer) const`.
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&readPropertiesImpl, &writePropertiesImpl} {}
    static LogicalResult readPropertiesImpl(DialectBytecodeReader& reader, OperationState& state) {
      return ModelT::readProperties(reader, state);
    }
    static void writePropertiesImpl(const Concept* impl, Operation* op,
                                    DialectBytecodeWriter& writer) {
      static_cast<const ModelT*>(impl)->writeProperties(op, writer);
    }
  };
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};
} // namespace detail

class BytecodeOpInterface
    : public OpInterface<BytecodeOpInterface, detail::BytecodeOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  void writeProperties(DialectBytecodeWriter& writer) {
    getImpl()->writeProperties(getImpl(), getOperation(), writer);
  }
  /// Reads through the table of a registered op name (no op needed).
  static LogicalResult readProperties(const Concept* impl, DialectBytecodeReader& reader,
                                      OperationState& state) {
    return impl->readProperties(reader, state);
  }
  /// The table of a registered op name, null when it lacks the interface.
  static const Concept* getInterfaceForName(RegisteredOperationName name) {
    return name.getInterface<BytecodeOpInterface>();
  }
};

} // namespace tavrel

#endif // TAVREL_INTERFACES_BYTECODEOPINTERFACE_H
