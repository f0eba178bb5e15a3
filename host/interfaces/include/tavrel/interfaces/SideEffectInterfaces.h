//===- SideEffectInterfaces.h - Memory effects of operations ----*- C++ -*-===//
//
// An op describes what it does to memory by implementing
// MemoryEffectOpInterface: `getEffects` appends one EffectInstance per
// effect — its kind (Read, Write, Allocate, Free: singletons), the value
// it acts on (an operand or a result, or none), a stage, whether it touches
// the whole value, and the resource (DefaultResource unless stated).
//
// Ops without the interface are assumed to do anything. Ops carrying
// OpTrait::HasRecursiveMemoryEffects also count the effects of the ops in
// their regions. `isMemoryEffectFree` combines both rules and
// `wouldOpBeTriviallyDead` is what the rewrite driver uses to delete dead
// ops. `NoMemoryEffect` and `Pure` (no effects and always speculatable)
// are the traits most ops list instead of writing `getEffects`.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_SIDEEFFECTINTERFACES_H
#define TAVREL_INTERFACES_SIDEEFFECTINTERFACES_H

#include "tavrel/interfaces/SpeculationInterface.h"
#include "tavrel/ir/OpDefinition.h"

#include <array>

namespace tavrel {

//===----------------------------------------------------------------------===//
// Effects and resources
//===----------------------------------------------------------------------===//

namespace SideEffects {

/// Base of effect kinds. Each kind is one object, reached with `get()`, and
/// told apart by its TypeID.
class Effect {
public:
  TypeID getEffectID() const { return id; }

  template <typename DerivedEffect, typename BaseEffect = Effect> class Base : public BaseEffect {
  public:
    using BaseT = Base;
    static DerivedEffect* get() {
      static DerivedEffect instance;
      return &instance;
    }
    static bool classof(const Effect* effect) {
      return effect && effect->getEffectID() == TypeID::get<DerivedEffect>();
    }

  protected:
    Base() : BaseEffect(TypeID::get<DerivedEffect>()) {}
  };

protected:
  explicit Effect(TypeID id) : id(id) {}

private:
  TypeID id;
};

/// What an effect acts upon, beyond the value (a memory space, a stream).
class Resource {
public:
  virtual ~Resource();
  TypeID getResourceID() const { return id; }
  virtual StringRef getName() const = 0;

  template <typename DerivedResource, typename BaseResource = Resource>
  class Base : public BaseResource {
  public:
    using BaseT = Base;
    static DerivedResource* get() {
      static DerivedResource instance;
      return &instance;
    }
    static bool classof(const Resource* resource) {
      return resource && resource->getResourceID() == TypeID::get<DerivedResource>();
    }

  protected:
    Base() : BaseResource(TypeID::get<DerivedResource>()) {}
  };

protected:
  explicit Resource(TypeID id) : id(id) {}

private:
  TypeID id;
};

/// The resource of effects that name none.
struct DefaultResource : public Resource::Base<DefaultResource> {
  StringRef getName() const override { return "<Default>"; }
};

/// One effect of an op: the kind, what it acts on, when and where.
template <typename EffectT> class EffectInstance {
public:
  EffectInstance(EffectT* effect, Resource* resource = DefaultResource::get())
      : effect(effect), resource(resource) {}
  EffectInstance(EffectT* effect, int stage, bool effectOnFullRegion,
                 Resource* resource = DefaultResource::get())
      : effect(effect), resource(resource), stage(stage), effectOnFullRegion(effectOnFullRegion) {}
  EffectInstance(EffectT* effect, OpOperand* operand, Resource* resource = DefaultResource::get())
      : effect(effect), resource(resource), operand(operand),
        value(operand ? operand->get() : Value()) {}
  EffectInstance(EffectT* effect, OpOperand* operand, int stage, bool effectOnFullRegion,
                 Resource* resource = DefaultResource::get())
      : effect(effect), resource(resource), operand(operand),
        value(operand ? operand->get() : Value()), stage(stage),
        effectOnFullRegion(effectOnFullRegion) {}
  /// An effect on a result or a block argument.
  EffectInstance(EffectT* effect, Value value, Resource* resource = DefaultResource::get())
      : effect(effect), resource(resource), value(value) {}
  EffectInstance(EffectT* effect, Value value, int stage, bool effectOnFullRegion,
                 Resource* resource = DefaultResource::get())
      : effect(effect), resource(resource), value(value), stage(stage),
        effectOnFullRegion(effectOnFullRegion) {}

  EffectT* getEffect() const { return effect; }
  /// The value acted upon (the operand's value for operand effects), or
  /// null.
  Value getValue() const { return value; }
  /// The operand acted upon, or null when the effect names a result, an
  /// argument or no value.
  OpOperand* getOpOperand() const { return operand; }
  Resource* getResource() const { return resource; }
  int getStage() const { return stage; }
  bool getEffectOnFullRegion() const { return effectOnFullRegion; }

private:
  EffectT* effect;
  Resource* resource;
  OpOperand* operand = nullptr;
  Value value;
  int stage = 0;
  bool effectOnFullRegion = false;
};

} // namespace SideEffects

namespace MemoryEffects {

/// Base of the memory effect kinds.
struct Effect : public SideEffects::Effect {
  template <typename DerivedEffect> using Base = SideEffects::Effect::Base<DerivedEffect, Effect>;
  /// True for the four memory kinds.
  static bool classof(const SideEffects::Effect* effect);

protected:
  using SideEffects::Effect::Effect;
};
using EffectInstance = SideEffects::EffectInstance<Effect>;

/// Reads the value's memory.
struct Read : public Effect::Base<Read> {};
/// Writes the value's memory.
struct Write : public Effect::Base<Write> {};
/// Allocates memory (a new buffer result).
struct Allocate : public Effect::Base<Allocate> {};
/// Releases memory.
struct Free : public Effect::Base<Free> {};

} // namespace MemoryEffects

//===----------------------------------------------------------------------===//
// MemoryEffectOpInterface
//===----------------------------------------------------------------------===//

namespace detail {
struct MemoryEffectOpInterfaceTraits {
  struct Concept {
    void (*getEffects)(const Concept* impl, Operation* op,
                       SmallVectorImpl<MemoryEffects::EffectInstance>& effects);
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&getEffectsImpl} {}
    static void getEffectsImpl(const Concept*, Operation* op,
                               SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
      cast<ConcreteOp>(op).getEffects(effects);
    }
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&getEffectsImpl} {}
    static void getEffectsImpl(const Concept* impl, Operation* op,
                               SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
      static_cast<const ModelT*>(impl)->getEffects(op, effects);
    }
  };
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};
} // namespace detail

class MemoryEffectOpInterface
    : public OpInterface<MemoryEffectOpInterface, detail::MemoryEffectOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
    getImpl()->getEffects(getImpl(), getOperation(), effects);
  }
  /// The effects acting on `value`.
  void getEffectsOnValue(Value value, SmallVectorImpl<MemoryEffects::EffectInstance>& effects);
  /// True when some effect is of one of the kinds.
  template <typename... EffectTys> bool hasEffect() {
    SmallVector<MemoryEffects::EffectInstance, 4> effects;
    getEffects(effects);
    for (const MemoryEffects::EffectInstance& e : effects)
      if ((isa<EffectTys>(static_cast<const SideEffects::Effect*>(e.getEffect())) || ...))
        return true;
    return false;
  }
  /// True when there are effects and all are of one of the kinds.
  template <typename... EffectTys> bool onlyHasEffect() {
    SmallVector<MemoryEffects::EffectInstance, 4> effects;
    getEffects(effects);
    for (const MemoryEffects::EffectInstance& e : effects)
      if (!(isa<EffectTys>(static_cast<const SideEffects::Effect*>(e.getEffect())) || ...))
        return false;
    return !effects.empty();
  }
  /// True when the op reports no effect.
  bool hasNoEffect() {
    SmallVector<MemoryEffects::EffectInstance, 4> effects;
    getEffects(effects);
    return effects.empty();
  }
};

/// Implements the interface with no effects.
template <typename ConcreteOp>
struct NoMemoryEffect : public MemoryEffectOpInterface::Trait<ConcreteOp> {
  void getEffects(SmallVectorImpl<MemoryEffects::EffectInstance>&) {}
};

/// No memory effects and always speculatable: the trait of plain value
/// computations (constants, arithmetic).
template <typename ConcreteOp>
struct Pure : public NoMemoryEffect<ConcreteOp>, public AlwaysSpeculatableImplTrait<ConcreteOp> {
  using NoMemoryEffect<ConcreteOp>::getEffects;
  using AlwaysSpeculatableImplTrait<ConcreteOp>::getSpeculatability;
  /// Both interfaces enter the op's interface map.
  static void insertInterfaceModels(detail::InterfaceMap& map) {
    map.insertModel<MemoryEffectOpInterface::Model<ConcreteOp>>();
    map.insertModel<ConditionallySpeculatable::Model<ConcreteOp>>();
  }
  static std::array<TypeID, 4> getImpliedTraitIDs() {
    return {getTraitID<NoMemoryEffect>(), getTraitID<AlwaysSpeculatableImplTrait>(),
            getTraitID<MemoryEffectOpInterface::Trait>(),
            getTraitID<ConditionallySpeculatable::Trait>()};
  }
};

/// The traits are also reachable with the other traits' prefix.
namespace OpTrait {
using ::tavrel::AlwaysSpeculatableImplTrait;
using ::tavrel::NoMemoryEffect;
using ::tavrel::Pure;
using ::tavrel::RecursivelySpeculatableImplTrait;
} // namespace OpTrait

//===----------------------------------------------------------------------===//
// Queries
//===----------------------------------------------------------------------===//

/// No effect reported: the op implements the interface and reports none
/// (and, with HasRecursiveMemoryEffects, so does every nested op), or it
/// only has the recursive trait and every nested op is effect free. An op
/// with neither the interface nor the trait is not effect free.
bool isMemoryEffectFree(Operation* op);

/// The op could be erased if its results were unused: it is no
/// terminator, has at least one result and is memory-effect free. An op
/// without results is never trivially dead (it may exist for an effect it
/// under-reports).
bool wouldOpBeTriviallyDead(Operation* op);

/// wouldOpBeTriviallyDead and no result is used.
bool isOpTriviallyDead(Operation* op);

/// True when the op may have an effect of one of the kinds: conservatively
/// true for ops that do not describe their effects.
template <typename... EffectTys> bool hasEffect(Operation* op) {
  if (auto iface = dyn_cast<MemoryEffectOpInterface>(op)) {
    if (iface.hasEffect<EffectTys...>())
      return true;
    if (!op->hasTrait<OpTrait::HasRecursiveMemoryEffects>())
      return false;
  } else if (!op->hasTrait<OpTrait::HasRecursiveMemoryEffects>()) {
    return true;
  }
  for (Region& region : op->getRegions())
    for (Block& block : region)
      for (Operation& nested : block)
        if (hasEffect<EffectTys...>(&nested))
          return true;
  return false;
}

} // namespace tavrel

#endif // TAVREL_INTERFACES_SIDEEFFECTINTERFACES_H
