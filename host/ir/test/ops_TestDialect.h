//===- ops_TestDialect.h - Small ops for the IR core's tests ----*- C++ -*-===//
//
// A "test" dialect with just enough ops to exercise registration, traits,
// properties, interfaces, folding and verification. Shared by the ops_*
// tests.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_TEST_OPS_TESTDIALECT_H
#define TAVREL_IR_TEST_OPS_TESTDIALECT_H

#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/MutableOperandRange.h"
#include "tavrel/ir/OpDefinition.h"

#include <array>
#include <optional>

namespace tavrel {
namespace test {

//===----------------------------------------------------------------------===//
// Interfaces
//===----------------------------------------------------------------------===//

/// Answers a number per op.
struct CountInterfaceTraits {
  // The table of function pointers that one op kind supplies. Each entry takes the table itself as
  // its first argument, so a model with state of its own can get back to it from the pointer.
  struct Concept {
    int (*getCount)(const Concept* impl, Operation* op);
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&getCountImpl} {}
    // The table argument goes unused because the op class alone decides the answer. The call picks
    // the op's own getCount if it has one and otherwise the default inherited from the trait, so
    // AddOp gives 7 and RegionOp gives 1.
    static int getCountImpl(const Concept*, Operation* op) {
      return cast<ConcreteOp>(op).getCount();
    }
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&getCountImpl} {}
    // The downcast holds only if the table is the base part of a ModelT object, which is why a
    // model passes itself as ModelT. ModelT must offer a const getCount(Operation*), and no op
    // class is needed, so this also serves ops without one.
    static int getCountImpl(const Concept* impl, Operation* op) {
      return static_cast<const ModelT*>(impl)->getCount(op);
    }
  };
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};

class CountInterface : public OpInterface<CountInterface, CountInterfaceTraits> {
public:
  using OpInterface::OpInterface;
  int getCount() { return getImpl()->getCount(getImpl(), getOperation()); }

  /// Default body: ops without their own getCount answer 1.
  template <typename ConcreteOp> struct Trait : public OpInterface::Trait<ConcreteOp> {
    // An op that declares getCount hides this one by ordinary name lookup; nothing here is
    // virtual.
    int getCount() { return 1; }
  };
};

/// Derived from CountInterface: its concept keeps the base's table, found
/// in the same interface map at insertion.
struct DoubleCountInterfaceTraits {
  struct Concept {
    // Filled in by the model's constructor, while base stays null until initializeInterfaceConcept
    // runs.
    int (*getDouble)(const Concept* impl, Operation* op);
    const CountInterface::Concept* base = nullptr;
    // Stores a pointer into the same op's interface map, so the base table must live at least as
    // long as this one. If the lookup finds no table, base is null and getDouble falls back to -1.
    void initializeInterfaceConcept(detail::InterfaceMap& map) {
      base = map.lookup<CountInterface>();
    }
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&getDoubleImpl} {}
    // Calls through the base table rather than the op class, so it works for whatever model
    // supplies the count. RegionOp counts 1, so the answer is 2 * 1 = 2; without a base table the
    // answer is -1, which doubling an integer can't produce.
    static int getDoubleImpl(const Concept* impl, Operation* op) {
      return impl->base ? 2 * impl->base->getCount(impl->base, op) : -1;
    }
  };
  // Model never uses its op parameter, so void will do here. ModelT is ignored too: a fallback or
  // external model takes the doubling above and has no hook to replace it.
  template <typename ModelT> struct FallbackModel : Model<void> {};
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};

class DoubleCountInterface : public OpInterface<DoubleCountInterface, DoubleCountInterfaceTraits> {
public:
  using OpInterface::OpInterface;
  int getDouble() { return getImpl()->getDouble(getImpl(), getOperation()); }
  // Lets a test tell a missing base table apart without reading it from the -1 answer.
  bool hasBase() { return getImpl()->base != nullptr; }
};

/// An interface whose trait verifies (runs among the traits, in order).
struct CheckedInterfaceTraits {
  // Empty because the interface has no methods to dispatch; what it adds to an op is the check in
  // its trait.
  struct Concept {};
  template <typename ConcreteOp> struct Model : Concept {};
  template <typename ModelT> struct FallbackModel : Concept {};
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {};
};
class CheckedInterface : public OpInterface<CheckedInterface, CheckedInterfaceTraits> {
public:
  using OpInterface::OpInterface;
  template <typename ConcreteOp> struct Trait : public OpInterface::Trait<ConcreteOp> {
    // Only the presence of the marker counts, not its value. The marker differs from the ones read
    // by the ops' own verify hooks, so a test can tell from the message which stage rejected the
    // op.
    static LogicalResult verifyTrait(Operation* op) {
      if (op->getDiscardableAttr("test.reject_in_interface"))
        return op->emitOpError() << "rejected by the checked interface";
      return success();
    }
  };
};

//===----------------------------------------------------------------------===//
// Ops
//===----------------------------------------------------------------------===//

/// test.const: a constant holding its value in the properties.
class ConstOp : public Op<ConstOp, OpTrait::ZeroOperands, OpTrait::OneResult, OpTrait::ZeroRegions,
                          OpTrait::ConstantLike> {
public:
  using Op::Op;
  // Null means the value is unset. The accessors below depend on that state: the attribute list
  // leaves it out and the conversion to an attribute returns null.
  struct Properties {
    Attribute value;
    friend bool operator==(const Properties& a, const Properties& b) { return a.value == b.value; }
  };
  static constexpr StringRef getOperationName() { return "test.const"; }
  // The returned ArrayRef doesn't own its elements, so the array is static to outlive the call.
  static ArrayRef<StringRef> getAttributeNames() {
    static const StringRef names[] = {"value"};
    return names;
  }
  // The result type is read from the attribute, so value and result can't disagree in type when
  // the op is built this way.
  static void build(OpBuilder& b, OperationState& state, IntegerAttr value) {
    state.getOrAddProperties<Properties>().value = value;
    state.addTypes(value.getType());
  }
  Attribute getValue() { return getProperties().value; }
  // There are no operands to look at, so the adaptor is ignored and the stored attribute is the
  // answer. AddOp's fold relies on such answers to see its operands as constants.
  OpFoldResult fold(FoldAdaptor) { return getValue(); }

  // Two kinds of absence are kept apart: nullopt says the name is not one of this op's properties,
  // while a present but null attribute says the property exists and is unset.
  static std::optional<Attribute> getInherentAttr(TavrelContext*, const Properties& p,
                                                  StringRef name) {
    if (name == "value")
      return p.value;
    return std::nullopt;
  }
  // A null attribute clears the value, and an unknown name is ignored without an error.
  static void setInherentAttr(Properties& p, StringRef name, Attribute v) {
    if (name == "value")
      p.value = v;
  }
  static void populateInherentAttrs(TavrelContext*, const Properties& p, NamedAttrList& attrs) {
    if (p.value)
      attrs.append("value", p.value);
  }
  // An unset value gives a null attribute, not an empty dictionary.
  static Attribute getPropertiesAsAttr(TavrelContext* ctx, const Properties& p) {
    if (!p.value)
      return {};
    NamedAttrList l;
    l.append("value", p.value);
    return l.getDictionary(ctx);
  }
  // The callback may be null, in which case failure is reported only through the return value. A
  // dictionary without "value" still succeeds and leaves the current value as it was.
  static LogicalResult setPropertiesFromAttr(Properties& p, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError) {
    auto dict = dyn_cast_or_null<DictionaryAttr>(attr);
    if (!dict) {
      if (emitError)
        emitError() << "expected DictionaryAttr to set properties";
      return failure();
    }
    if (Attribute v = dict.get("value"))
      p.value = v;
    return success();
  }
  // Hashes the handle's address, not the contents, so the result means nothing outside the running
  // process.
  static hash_code computePropertiesHash(const Properties& p) {
    return quarn::hash_combine(p.value.getAsOpaquePointer());
  }
};

/// test.add: two operands, one result; folds constants and `x + 0`.
class AddOp : public Op<AddOp, OpTrait::ZeroRegions, OpTrait::ZeroSuccessors,
                        OpTrait::NOperands<2>::Impl, OpTrait::OneResult, CountInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.add"; }
  // The result takes the type of the left operand; the right operand's type is not consulted.
  static void build(OpBuilder&, OperationState& state, Value lhs, Value rhs) {
    state.addOperands({lhs, rhs});
    state.addTypes(lhs.getType());
  }
  // The adaptor holds a constant attribute for each operand, or null where none is known, hence
  // the null-tolerant casts. Constants 2 and 3 fold to the attribute 5, typed like the left one.
  OpFoldResult fold(FoldAdaptor adaptor) {
    auto lhs = dyn_cast_or_null<IntegerAttr>(adaptor.getOperand(0));
    auto rhs = dyn_cast_or_null<IntegerAttr>(adaptor.getOperand(1));
    if (lhs && rhs)
      return IntegerAttr::get(lhs.getType(), lhs.getInt() + rhs.getInt());
    // Reached when the left side is not a known integer, so the answer has to be the operand's
    // Value and not an attribute. Only a zero on the right is handled: `0 + x` with unknown x does
    // not fold.
    if (rhs && rhs.getInt() == 0)
      return getOperation()->getOperand(0);
    // An empty result means no fold was found and the op stays as it is.
    return {};
  }
  // Differs from the trait's default of 1, so a test can see that the op's own method won.
  int getCount() { return 7; }
};

/// test.yield: the terminator of test.region.
class YieldOp : public Op<YieldOp, OpTrait::ZeroResults, OpTrait::ZeroRegions,
                          OpTrait::VariadicOperands, OpTrait::IsTerminator, OpTrait::ReturnLike> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.yield"; }
  // The default argument lets the terminator be built with no values at all, as an implicitly
  // added one has to be.
  static void build(OpBuilder&, OperationState& state, ValueRange values = {}) {
    state.addOperands(values);
  }
};

/// test.region: one single-block region ending in test.yield.
class RegionOp
    : public Op<RegionOp, OpTrait::OneRegion, OpTrait::VariadicOperands, OpTrait::VariadicResults,
                OpTrait::SingleBlockImplicitTerminator<YieldOp>::Impl, CountInterface::Trait,
                DoubleCountInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.region"; }
  // The region is added without a block, so the caller has to create the body and its terminator.
  static void build(OpBuilder&, OperationState& state, TypeRange results = {},
                    ValueRange operands = {}) {
    state.addTypes(results);
    state.addOperands(operands);
    state.addRegion();
  }
  // Reads a marker of its own, apart from those of the other verification hooks, so the message
  // shows that this one ran.
  LogicalResult verifyRegions() {
    if (getOperation()->getDiscardableAttr("test.reject_regions"))
      return emitOpError("rejected in verifyRegions");
    return success();
  }
};

/// test.isolated: a region that sees nothing from outside, no terminator.
class IsolatedOp
    : public Op<IsolatedOp, OpTrait::OneRegion, OpTrait::ZeroOperands, OpTrait::ZeroResults,
                OpTrait::SingleBlock, OpTrait::NoTerminator, OpTrait::IsolatedFromAbove> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.isolated"; }
  // The block is created at once. With no terminator required, the empty block is already a
  // complete body and callers can insert into it directly.
  static void build(OpBuilder&, OperationState& state) { state.addRegion()->emplaceBlock(); }
};

/// test.multi: a region of several blocks (a CFG) that needs terminators.
class MultiBlockOp
    : public Op<MultiBlockOp, OpTrait::OneRegion, OpTrait::ZeroOperands, OpTrait::ZeroResults> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.multi"; }
  // Leaves the region without blocks, since the tests choose the shape of the CFG themselves.
  static void build(OpBuilder&, OperationState& state) { state.addRegion(); }
};

/// test.br: a terminator with successors.
class BranchOp : public Op<BranchOp, OpTrait::IsTerminator, OpTrait::ZeroResults,
                           OpTrait::VariadicOperands, OpTrait::VariadicSuccessors> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.br"; }
  // Records the successors in the given order and adds no operands, although the op's traits would
  // permit them.
  static void build(OpBuilder&, OperationState& state, BlockRange dests) {
    state.addSuccessors(dests);
  }
};

/// test.seg: operands in two groups sized by "operandSegmentSizes", plus an
/// integer property "k".
class SegmentedOp
    : public Op<SegmentedOp, OpTrait::ZeroRegions, OpTrait::ZeroResults, OpTrait::VariadicOperands,
                OpTrait::AttrSizedOperandSegments, OpTrait::OpInvariants, CheckedInterface::Trait> {
public:
  using Op::Op;
  // A null k means it is unset. The sizes describe how the flat operand list is split, so they
  // have to add up to the number of operands for getGroup to give valid positions.
  struct Properties {
    IntegerAttr k;
    std::array<int32_t, 2> operandSegmentSizes = {0, 0};
    friend bool operator==(const Properties& a, const Properties& b) {
      return a.k == b.k && a.operandSegmentSizes == b.operandSegmentSizes;
    }
  };
  static constexpr StringRef getOperationName() { return "test.seg"; }
  static ArrayRef<StringRef> getAttributeNames() {
    static const StringRef names[] = {"k", "operandSegmentSizes"};
    return names;
  }
  // Inputs go first and outputs second, the same order as the sizes. With 2 inputs and 3 outputs
  // there are five operands and the sizes are {2, 3}. k is not set here: the caller must add it,
  // or verifyInvariantsImpl rejects the op.
  static void build(OpBuilder& b, OperationState& state, ValueRange inputs, ValueRange outputs) {
    state.addOperands(inputs);
    state.addOperands(outputs);
    state.addAttribute(
        "operandSegmentSizes",
        DenseI32ArrayAttr::get(b.getContext(), {int32_t(inputs.size()), int32_t(outputs.size())}));
  }
  // Checks only that k is there; its range is left to verify, so each failure has its own message.
  LogicalResult verifyInvariantsImpl() {
    if (!getProperties().k)
      return emitOpError("requires attribute 'k'");
    return success();
  }
  LogicalResult verify() {
    // Tests k for null again so that this hook doesn't depend on another having run first. Zero is
    // accepted.
    if (getProperties().k && getProperties().k.getInt() < 0)
      return emitOpError("expects a non-negative k");
    return success();
  }

  // Gives the group's first operand and its length by adding up the sizes before it. Sizes {2, 3}
  // give (0, 2) for group 0 and (2, 3) for group 1. The index must be 0 or 1, as it is not
  // checked.
  std::pair<unsigned, unsigned> getGroup(unsigned i) {
    auto& sizes = getProperties().operandSegmentSizes;
    unsigned start = 0;
    for (unsigned j = 0; j < i; ++j)
      start += unsigned(sizes[j]);
    return {start, unsigned(sizes[i])};
  }
  // Besides the operand span, the range is told which segment it covers and which attribute holds
  // the sizes. That link is what allows the sizes to follow when the range grows or shrinks.
  MutableOperandRange getGroupMutable(unsigned i) {
    auto [start, length] = getGroup(i);
    Attribute sizes = DenseI32ArrayAttr::get(
        getContext(), ArrayRef<int32_t>(getProperties().operandSegmentSizes));
    // back() picks "operandSegmentSizes" only because it is the last entry of getAttributeNames,
    // so a name added after it would break this binding.
    NamedAttribute binding(StringAttr::get(getContext(), getAttributeNames().back()), sizes);
    return MutableOperandRange(getOperation(), start, length,
                               {MutableOperandRange::OperandSegment(i, binding)});
  }

  // k is returned as stored and may be null. The sizes are kept as plain integers, so an attribute
  // is made from them on request.
  static std::optional<Attribute> getInherentAttr(TavrelContext* ctx, const Properties& p,
                                                  StringRef name) {
    if (name == "k")
      return Attribute(p.k);
    if (name == "operandSegmentSizes")
      return Attribute(DenseI32ArrayAttr::get(ctx, ArrayRef<int32_t>(p.operandSegmentSizes)));
    return std::nullopt;
  }
  static void setInherentAttr(Properties& p, StringRef name, Attribute v) {
    if (name == "k") {
      // A null attribute or one of another kind clears k, unlike the sizes below, which then keep
      // their old contents.
      p.k = dyn_cast_or_null<IntegerAttr>(v);
      return;
    }
    if (name == "operandSegmentSizes") {
      auto arr = dyn_cast_or_null<DenseI32ArrayAttr>(v);
      // The storage holds exactly two entries, so an array of any other length is ignored: {1, 2,
      // 3} leaves the sizes unchanged.
      if (arr && arr.size() == 2)
        for (int i = 0; i < 2; ++i)
          p.operandSegmentSizes[i] = arr.asArrayRef()[i];
    }
  }
  // The sizes are listed even when both are zero, while k is left out if unset.
  static void populateInherentAttrs(TavrelContext* ctx, const Properties& p, NamedAttrList& attrs) {
    if (p.k)
      attrs.append("k", p.k);
    attrs.append("operandSegmentSizes",
                 DenseI32ArrayAttr::get(ctx, ArrayRef<int32_t>(p.operandSegmentSizes)));
  }
  static Attribute getPropertiesAsAttr(TavrelContext* ctx, const Properties& p) {
    NamedAttrList l;
    populateInherentAttrs(ctx, p, l);
    return l.getDictionary(ctx);
  }
  // k is checked before anything is written, so p is unchanged on failure. Keys missing from the
  // dictionary keep their current values, and the sizes follow the length rule of setInherentAttr.
  static LogicalResult setPropertiesFromAttr(Properties& p, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError) {
    auto dict = dyn_cast_or_null<DictionaryAttr>(attr);
    if (!dict) {
      if (emitError)
        emitError() << "expected DictionaryAttr to set properties";
      return failure();
    }
    if (Attribute k = dict.get("k")) {
      auto intAttr = dyn_cast<IntegerAttr>(k);
      if (!intAttr) {
        if (emitError)
          emitError() << "Invalid attribute `k` in property conversion: " << k;
        return failure();
      }
      p.k = intAttr;
    }
    if (Attribute segs = dict.get("operandSegmentSizes"))
      setInherentAttr(p, "operandSegmentSizes", segs);
    return success();
  }
  // Covers the same fields as operator==, so that properties that compare equal also hash alike. A
  // new field has to be added in both places.
  static hash_code computePropertiesHash(const Properties& p) {
    return quarn::hash_combine(p.k.getAsOpaquePointer(), p.operandSegmentSizes[0],
                               p.operandSegmentSizes[1]);
  }
};

/// test.plain: registered, no properties, no interfaces; promised a
/// CountInterface model that may never come.
class PlainOp : public Op<PlainOp, OpTrait::VariadicOperands, OpTrait::VariadicResults,
                          OpTrait::VariadicRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.plain"; }
  // The regions are added empty, and with the default arguments the op has no operands, results or
  // regions.
  static void build(OpBuilder&, OperationState& state, TypeRange results = {},
                    ValueRange operands = {}, unsigned numRegions = 0) {
    state.addTypes(results);
    state.addOperands(operands);
    for (unsigned i = 0; i < numRegions; ++i)
      state.addRegion();
  }
};

/// test.fold2: the multi-result fold form. With "test.fold_to_operands"
/// it answers its operands; with "test.fold_in_place" it changes itself and
/// answers nothing; otherwise it does not fold.
class MultiFoldOp : public Op<MultiFoldOp, OpTrait::VariadicOperands, OpTrait::VariadicResults,
                              OpTrait::ZeroRegions> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.fold2"; }
  // Success has two meanings, told apart by the results list: filled means the op can be replaced
  // by those values, while empty means it was changed in place.
  LogicalResult fold(FoldAdaptor adaptor, SmallVectorImpl<OpFoldResult>& results) {
    Operation* op = getOperation();
    if (op->getDiscardableAttr("test.fold_to_operands")) {
      // Pushes one answer per operand in order, so the answers line up with the results only if
      // the op has as many results as operands.
      for (Value v : op->getOperands())
        results.push_back(v);
      return success();
    }
    if (op->getDiscardableAttr("test.fold_in_place")) {
      // Dropping the marker is the in-place change itself. It also makes the next fold attempt
      // fail, so repeated folding comes to an end.
      op->removeDiscardableAttr("test.fold_in_place");
      return success();
    }
    return failure();
  }
};

/// test.checked: traits in an order the verifier must respect.
class CheckedOp
    : public Op<CheckedOp, OpTrait::OneRegion, OpTrait::ZeroSuccessors, OpTrait::NOperands<2>::Impl,
                OpTrait::SingleBlock, OpTrait::NoTerminator, CheckedInterface::Trait> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "test.checked"; }
  // Uses a different marker from the interface trait's, so a test can set both and see from the
  // message which check came first.
  LogicalResult verify() {
    if (getOperation()->getDiscardableAttr("test.reject_in_verify"))
      return emitOpError("rejected in verify");
    return success();
  }
};

//===----------------------------------------------------------------------===//
// Dialect
//===----------------------------------------------------------------------===//

class TestDialect : public Dialect {
public:
  explicit TestDialect(TavrelContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<TestDialect>()) {
    // An op class has to be listed here to be registered; defining it above is not enough.
    addOperations<ConstOp, AddOp, YieldOp, RegionOp, IsolatedOp, MultiBlockOp, BranchOp,
                  SegmentedOp, PlainOp, CheckedOp, MultiFoldOp>();
    // Only announces the model. No CountInterface table is attached to PlainOp here.
    declarePromisedInterface<CountInterface, PlainOp>();
  }
  static constexpr StringRef getDialectNamespace() { return "test"; }

  // The requested type is ignored because ConstOp takes its type from the attribute. A null return
  // tells the caller that this dialect can't build a constant for the value, as happens for
  // anything but an integer.
  Operation* materializeConstant(OpBuilder& builder, Attribute value, Type, Location loc) override {
    auto intAttr = dyn_cast<IntegerAttr>(value);
    if (!intAttr)
      return nullptr;
    return builder.create<ConstOp>(loc, intAttr).getOperation();
  }
  LogicalResult verifyOperationAttribute(Operation* op, NamedAttribute attr) override {
    StringRef name = attr.getName().getValue();
    // Accepts the markers that the verification hooks read, such as "test.reject_in_verify", so
    // that the hooks and not this check decide the outcome.
    if (name.starts_with("test.reject") || name == "test.ok")
      return success();
    return op->emitError() << "attribute '" << name << "' not supported by the test dialect";
  }
  /// Unregistered ops of the namespace get a CountInterface table.
  void* getRegisteredInterfaceForOp(TypeID interfaceID, OperationName name) override {
    // Registered ops get null even if they lack the interface, which keeps this fallback from
    // hiding a missing model on PlainOp.
    if (interfaceID == CountInterface::getInterfaceID() && !name.isRegistered())
      return &unregisteredCountModel;
    return nullptr;
  }

private:
  // PlainOp merely fills the op parameter, which the model never uses. An op with 3 operands
  // answers 103, and the offset of 100 sets these answers apart from the 1 and 7 of the registered
  // ops.
  struct UnregisteredCount : CountInterface::ExternalModel<UnregisteredCount, PlainOp> {
    int getCount(Operation* op) const { return int(op->getNumOperands()) + 100; }
  };
  // A member because its address is handed out as the interface table, so the table lives as long
  // as the dialect.
  UnregisteredCount unregisteredCountModel;
};

/// A context with the test dialect loaded, a builder at the end of a
/// module's body, and helpers.
struct TestIR {
  // Must stay the first member: the others are initialised from it, and members are destroyed in
  // reverse order, so the context goes last.
  TavrelContext ctx;
  TestDialect* dialect;
  ModuleOp module;
  OpBuilder b;

  TestIR()
      : dialect(ctx.getOrLoadDialect<TestDialect>()),
        module(ModuleOp::create(UnknownLoc::get(&ctx))), b(&ctx) {
    b.setInsertionPointToEnd(module.getBody());
  }
  // The module handle doesn't own the op, so it is erased by hand. This body runs before any
  // member is destroyed, so the context is still alive.
  ~TestIR() { module->erase(); }

  Location loc() { return UnknownLoc::get(&ctx); }
  // Only the line varies, so two locations made here are equal exactly when their lines are.
  Location fileLoc(unsigned line) { return FileLineColLoc::get(&ctx, "t.ir", line, 1); }
  IntegerType i32() { return IntegerType::get(&ctx, 32); }
  // Creates the op at the builder's current insertion point, which is the end of the module body
  // unless a test has moved it.
  ConstOp constant(int64_t v) { return b.create<ConstOp>(loc(), IntegerAttr::get(i32(), v)); }
};

/// The number of operands that use `v`, walking its use list.
inline unsigned countUses(Value v) {
  // Counts operands, not ops: an add that takes the same value twice contributes 2.
  unsigned n = 0;
  for (OpOperand& use : v.getUses()) {
    (void)use;
    ++n;
  }
  return n;
}

} // namespace test
} // namespace tavrel

#endif // TAVREL_IR_TEST_OPS_TESTDIALECT_H
