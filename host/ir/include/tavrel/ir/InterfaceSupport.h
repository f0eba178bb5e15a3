//===- InterfaceSupport.h - Interface tables keyed by TypeID ----*- C++ -*-===//
//
// Every registered operation owns an InterfaceMap: the concept tables (structs
// of function pointers) of the interfaces it implements, sorted by the
// interface's TypeID and found by binary search. Inserting a model runs its
// `initializeInterfaceConcept(InterfaceMap&)` when the concept has one, so a
// derived interface can store pointers to its bases' tables, which must have
// been inserted first. The op-interface handle class lives in OpDefinition.h.
//
// Writing an interface by hand (see OpDefinition.h for OpInterface):
//
//   struct CounterInterfaceTraits {
//     struct Concept {
//       int (*getCount)(const Concept *impl, Operation *op);
//     };
//     template <typename ConcreteOp> struct Model : Concept {
//       Model() : Concept{&getCountImpl} {}
//       static int getCountImpl(const Concept *, Operation *op) {
//         return cast<ConcreteOp>(op).getCount();
//       }
//     };
//     template <typename ModelT> struct FallbackModel : Concept {
//       FallbackModel() : Concept{&getCountImpl} {}
//       static int getCountImpl(const Concept *impl, Operation *op) {
//         return static_cast<const ModelT *>(impl)->getCount(op);
//       }
//     };
//     template <typename ModelT, typename ConcreteOp>
//     struct ExternalModel : FallbackModel<ModelT> {};
//   };
//   class CounterInterface
//       : public OpInterface<CounterInterface, CounterInterfaceTraits> {
//   public:
//     using OpInterface::OpInterface;
//     int getCount() { return getImpl()->getCount(getImpl(), getOperation()); }
//   };
//
// An op implements it by listing `CounterInterface::Trait` among its traits;
// an external model derives from `CounterInterface::ExternalModel<M, Op>` and
// is attached with `Op::attachInterface<M>(ctx)`.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_INTERFACESUPPORT_H
#define TAVREL_IR_INTERFACESUPPORT_H

#include "tavrel/ir/SupportAliases.h"

#include <vector>

namespace tavrel {
namespace detail {

class InterfaceMap {
public:
  InterfaceMap() = default;
  InterfaceMap(const InterfaceMap&) = delete;
  InterfaceMap& operator=(const InterfaceMap&) = delete;
  InterfaceMap(InterfaceMap&& other) noexcept : entries(std::move(other.entries)) {
    other.entries.clear();
  }
  InterfaceMap& operator=(InterfaceMap&& other) noexcept;
  ~InterfaceMap();

  /// The concept table of an interface, null when absent.
  void* lookup(TypeID interfaceID) const;
  template <typename InterfaceT> typename InterfaceT::Concept* lookup() const {
    return static_cast<typename InterfaceT::Concept*>(lookup(InterfaceT::getInterfaceID()));
  }
  bool contains(TypeID interfaceID) const { return lookup(interfaceID) != nullptr; }
  size_t size() const { return entries.size(); }

  /// Takes ownership of `table`. An entry already present for the interface
  /// is kept and the new table is deleted; answers whether it was inserted.
  bool insert(TypeID interfaceID, void* table, void (*deleter)(void*));

  /// Creates and inserts each model in order, running its concept's
  /// `initializeInterfaceConcept` right after its own insertion.
  template <typename... ModelsT> void insertModels() { (insertModel<ModelsT>(), ...); }
  template <typename ModelT> bool insertModel() {
    auto* model = new ModelT();
    TypeID id = ModelT::Interface::getInterfaceID();
    if (!insert(id, model, [](void* p) { delete static_cast<ModelT*>(p); }))
      return false;
    if constexpr (requires(ModelT & m, InterfaceMap & map) { m.initializeInterfaceConcept(map); })
      model->initializeInterfaceConcept(*this);
    return true;
  }

  /// Interface ids in ascending order (for tests and diagnostics).
  std::vector<TypeID> getInterfaceIDs() const;

private:
  struct Entry {
    TypeID id;
    void* table;
    void (*deleter)(void*);
  };
  std::vector<Entry> entries;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_IR_INTERFACESUPPORT_H
