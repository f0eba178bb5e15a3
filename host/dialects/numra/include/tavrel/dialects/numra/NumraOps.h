//===- NumraOps.h - Scalar arithmetic and constants -------------*- C++ -*-===//
//
// The numra ops: constants, integer and float arithmetic, min/max, select
// and the conversions between element kinds. Every op is elementwise: its
// operands may be scalars or vectors/tensors of them. The families (float
// binary, integer binary, conversions) come from NumraOps.def, one row per
// op. All ops are free of memory effects; all but the integer divisions are
// speculatable. Folds apply only when every operand is a constant scalar.
//
// Custom text forms:
//   %c = numra.constant 1.000000e+00 : f32
//   %c = numra.constant 0 : index
//   %c = numra.constant dense<0.000000e+00> : tensor<4xf32>
//   %r = numra.addf %a, %b : f32
//   %r = numra.addf %a, %b fastmath<nnan,ninf> : f32   (flags only when set)
//   %r = numra.negf %a : f32
//   %r = numra.addi %a, %b : i32
//   %r = numra.select %c, %a, %b : f32
//   %r = numra.select %c, %a, %b : vector<4xi1>, vector<4xf32>
//   %r = numra.extf %x : f16 to f32
// A discardable attribute dictionary goes before the colon (before the
// value for numra.constant).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_NUMRA_NUMRAOPS_H
#define TAVREL_DIALECTS_NUMRA_NUMRAOPS_H

#include "tavrel/dialects/common/DialectOpBase.h"
#include "tavrel/dialects/numra/NumraAttributes.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace tavrel {
namespace numra {

//===----------------------------------------------------------------------===//
// Evaluation helpers of the families
//===----------------------------------------------------------------------===//

namespace detail {
/// IEEE 754-2019 maximum/minimum (NaN wins, -0 < +0) and maximumNumber/
/// minimumNumber (a NaN operand loses).
double maximumF(double a, double b);
double minimumF(double a, double b);
double maxNumF(double a, double b);
double minNumF(double a, double b);

/// Integer evaluation on the low `width` bits (1 <= width <= 64).
struct IntArith {
  using Fn = std::optional<uint64_t> (*)(uint64_t, uint64_t, unsigned);
  static std::optional<uint64_t> add(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> sub(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> mul(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> divs(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> divu(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> maxs(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> mins(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> maxu(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> minu(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> andi(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> ori(uint64_t a, uint64_t b, unsigned width);
  static std::optional<uint64_t> xori(uint64_t a, uint64_t b, unsigned width);
};

/// What a conversion accepts and computes.
enum class CastRule {
  ExtF,        // float -> wider float
  TruncF,      // float -> narrower float
  ExtSI,       // integer -> wider integer, sign-extended
  ExtUI,       // integer -> wider integer, zero-extended
  TruncI,      // integer -> narrower integer
  SIToFP,      // signed integer -> float
  UIToFP,      // unsigned integer -> float
  FPToSI,      // float -> signed integer
  FPToUI,      // float -> unsigned integer
  IndexCast,   // index <-> integer, sign-extending
  IndexCastUI, // index <-> integer, zero-extending
};

/// The is-float-like / is-signless-int-like element tests of the verifiers.
bool isFloatLike(Type type);
bool isSignlessIntOrIndexLike(Type type);

/// Shared hooks of the elementwise families (see the file comment for the
/// text forms). `fastmathSlot` is true for ops carrying `fastmath`.
ParseResult parseSameTypeOp(OpAsmParser& parser, OperationState& state, unsigned numOperands,
                            bool withFastMath);
void printSameTypeOp(OpAsmPrinter& printer, Operation* op, FastMathFlagsAttr fastmath);
/// Checks: operands and result of one type, accepted by `accepts`;
/// `kindName` names the kind in messages ("float-like").
LogicalResult verifySameTypeOp(Operation* op, bool (*accepts)(Type), StringRef kindName);
OpFoldResult foldFloatBinary(Operation* op, ArrayRef<Attribute> operands,
                             double (*evaluate)(double, double));
OpFoldResult foldIntBinary(Operation* op, ArrayRef<Attribute> operands, IntArith::Fn evaluate);

ParseResult parseCastOp(OpAsmParser& parser, OperationState& state);
void printCastOp(OpAsmPrinter& printer, Operation* op);
LogicalResult verifyCastOp(Operation* op, CastRule rule);
OpFoldResult foldCastOp(Operation* op, ArrayRef<Attribute> operands, CastRule rule);

bool isFastMathAttr(Attribute attr);
FastMathFlagsAttr getFastMathOrNone(TavrelContext* ctx, Attribute attr);
} // namespace detail

//===----------------------------------------------------------------------===//
// ConstantOp
//===----------------------------------------------------------------------===//

/// `numra.constant`: an integer, index or float scalar, or dense elements of
/// a static tensor or vector. The result type is the value's type.
class ConstantOp
    : public SiblingOpWithAttrs<ConstantOp, 1, OpTrait::ZeroOperands, OpTrait::OneResult,
                                OpTrait::ZeroRegions, OpTrait::ZeroSuccessors,
                                OpTrait::ConstantLike TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOpWithAttrs::SiblingOpWithAttrs;
  static constexpr StringRef getOperationName() { return "numra.constant"; }
  static constexpr std::array<tavrel::detail::InherentAttrSpec, 1> kInherentAttrs = {
      {{"value", &tavrel::detail::isTypedAttr, "typed attribute", true}}};

  static void build(OpBuilder& builder, OperationState& state, TypedAttr value);
  /// `value` must be typed; `type` is the result type (normally the same).
  static void build(OpBuilder& builder, OperationState& state, Type type, TypedAttr value);

  /// A constant of `type` holding `value` when `value` is an integer, float
  /// or dense elements attribute whose type is exactly `type`; otherwise a
  /// null handle and nothing is created.
  static ConstantOp materialize(OpBuilder& builder, Attribute value, Type type, Location loc);
  /// True when materialize would build a constant.
  static bool isBuildableWith(Attribute value, Type type);

  TypedAttr getValue();
  void setValue(TypedAttr value) { setInherentSlot(0, value); }

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

/// Builder view of an index-typed `numra.constant`.
class ConstantIndexOp : public ConstantOp {
public:
  using ConstantOp::ConstantOp;
  static bool classof(Operation* op);
  static void build(OpBuilder& builder, OperationState& state, int64_t value);
  static ConstantIndexOp create(OpBuilder& builder, Location loc, int64_t value);
  int64_t value();
};

/// Builder views of integer and float scalar constants.
class ConstantIntOp : public ConstantOp {
public:
  using ConstantOp::ConstantOp;
  static bool classof(Operation* op);
  static void build(OpBuilder& builder, OperationState& state, int64_t value, Type type);
  static ConstantIntOp create(OpBuilder& builder, Location loc, int64_t value, Type type);
  int64_t value();
};

class ConstantFloatOp : public ConstantOp {
public:
  using ConstantOp::ConstantOp;
  static bool classof(Operation* op);
  static void build(OpBuilder& builder, OperationState& state, double value, FloatType type);
  static ConstantFloatOp create(OpBuilder& builder, Location loc, double value, FloatType type);
  double value();
};

//===----------------------------------------------------------------------===//
// Float binary family
//===----------------------------------------------------------------------===//

namespace detail {
template <typename ConcreteT>
class FloatBinaryOpBase
    : public SiblingOpWithAttrs<ConcreteT, 1, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                                OpTrait::ZeroRegions,
                                OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
  using BaseT =
      SiblingOpWithAttrs<ConcreteT, 1, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                         OpTrait::ZeroRegions, OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS>;

public:
  using BaseT::BaseT;
  static constexpr std::array<tavrel::detail::InherentAttrSpec, 1> kInherentAttrs = {
      {{"fastmath", &isFastMathAttr, "fast-math flags attribute", false}}};

  /// Result type: the type of `lhs`; flags `none` unless given.
  static void build(OpBuilder& builder, OperationState& state, Value lhs, Value rhs,
                    FastMathFlags flags = FastMathFlags::none) {
    state.addOperands({lhs, rhs});
    state.addTypes(lhs.getType());
    state.addAttribute("fastmath", FastMathFlagsAttr::get(builder.getContext(), flags));
  }

  Value getLhs() { return this->getOperation()->getOperand(0); }
  Value getRhs() { return this->getOperation()->getOperand(1); }
  FastMathFlagsAttr getFastmathAttr() {
    return dyn_cast_or_null<FastMathFlagsAttr>(this->getInherentSlot(0));
  }
  FastMathFlags getFastmath() {
    FastMathFlagsAttr attr = getFastmathAttr();
    return attr ? attr.getValue() : FastMathFlags::none;
  }
  void setFastmath(FastMathFlags flags) {
    this->setInherentSlot(0, FastMathFlagsAttr::get(this->getContext(), flags));
  }

  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    return parseSameTypeOp(parser, state, 2, /*withFastMath=*/true);
  }
  void print(OpAsmPrinter& printer) {
    printSameTypeOp(printer, this->getOperation(), getFastmathAttr());
  }
  LogicalResult verify() {
    if (failed(this->verifyInherentRecord()))
      return failure();
    return verifySameTypeOp(this->getOperation(), &isFloatLike, "float-like");
  }
  OpFoldResult fold(OpFoldAdaptor adaptor) {
    return foldFloatBinary(this->getOperation(), adaptor.getOperands(), &ConcreteT::evaluate);
  }
};

template <typename ConcreteT, bool Speculatable>
class IntBinaryOpBase : public SiblingOp<ConcreteT, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                                         OpTrait::ZeroRegions,
                                         OpTrait::ZeroSuccessors TAVREL_SIBLING_NO_EFFECT_TRAITS> {
  using BaseT =
      SiblingOp<ConcreteT, OpTrait::NOperands<2>::Impl, OpTrait::OneResult, OpTrait::ZeroRegions,
                OpTrait::ZeroSuccessors TAVREL_SIBLING_NO_EFFECT_TRAITS>;

public:
  using BaseT::BaseT;

  /// Result type: the type of `lhs`.
  static void build(OpBuilder&, OperationState& state, Value lhs, Value rhs) {
    state.addOperands({lhs, rhs});
    state.addTypes(lhs.getType());
  }

  Value getLhs() { return this->getOperation()->getOperand(0); }
  Value getRhs() { return this->getOperation()->getOperand(1); }

  TAVREL_SIBLING_SPECULATABILITY(Speculatable)

  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    return parseSameTypeOp(parser, state, 2, /*withFastMath=*/false);
  }
  void print(OpAsmPrinter& printer) {
    printSameTypeOp(printer, this->getOperation(), FastMathFlagsAttr());
  }
  LogicalResult verify() {
    return verifySameTypeOp(this->getOperation(), &isSignlessIntOrIndexLike,
                            "signless-integer-like");
  }
  OpFoldResult fold(OpFoldAdaptor adaptor) {
    return foldIntBinary(this->getOperation(), adaptor.getOperands(), ConcreteT::kEvaluate);
  }
};

template <typename ConcreteT, CastRule Rule>
class CastOpBase
    : public SiblingOp<ConcreteT, OpTrait::OneOperand, OpTrait::OneResult, OpTrait::ZeroRegions,
                       OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
  using BaseT = SiblingOp<ConcreteT, OpTrait::OneOperand, OpTrait::OneResult, OpTrait::ZeroRegions,
                          OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS>;

public:
  using BaseT::BaseT;
  static constexpr CastRule kRule = Rule;

  static void build(OpBuilder&, OperationState& state, Type resultType, Value in) {
    state.addOperands(in);
    state.addTypes(resultType);
  }
  Value getIn() { return this->getOperation()->getOperand(0); }

  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    return parseCastOp(parser, state);
  }
  void print(OpAsmPrinter& printer) { printCastOp(printer, this->getOperation()); }
  LogicalResult verify() { return verifyCastOp(this->getOperation(), Rule); }
  OpFoldResult fold(OpFoldAdaptor adaptor) {
    return foldCastOp(this->getOperation(), adaptor.getOperands(), Rule);
  }
};
} // namespace detail

#define NUMRA_FLOAT_BINARY_OP(Class, Mnemonic, Expr)                                               \
  class Class : public detail::FloatBinaryOpBase<Class> {                                          \
  public:                                                                                          \
    using FloatBinaryOpBase::FloatBinaryOpBase;                                                    \
    static constexpr StringRef getOperationName() { return "numra." Mnemonic; }                    \
    static double evaluate(double a, double b) { return Expr; }                                    \
  };
#define NUMRA_INT_BINARY_OP(Class, Mnemonic, Evaluate, Speculatable)                               \
  class Class : public detail::IntBinaryOpBase<Class, Speculatable> {                              \
  public:                                                                                          \
    using IntBinaryOpBase::IntBinaryOpBase;                                                        \
    static constexpr StringRef getOperationName() { return "numra." Mnemonic; }                    \
    static constexpr detail::IntArith::Fn kEvaluate = &Evaluate;                                   \
  };
#define NUMRA_CAST_OP(Class, Mnemonic, Rule)                                                       \
  class Class : public detail::CastOpBase<Class, Rule> {                                           \
  public:                                                                                          \
    using CastOpBase::CastOpBase;                                                                  \
    static constexpr StringRef getOperationName() { return "numra." Mnemonic; }                    \
  };
#include "tavrel/dialects/numra/NumraOps.def"

//===----------------------------------------------------------------------===//
// NegFOp
//===----------------------------------------------------------------------===//

class NegFOp : public SiblingOpWithAttrs<NegFOp, 1, OpTrait::OneOperand, OpTrait::OneResult,
                                         OpTrait::ZeroRegions,
                                         OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOpWithAttrs::SiblingOpWithAttrs;
  static constexpr StringRef getOperationName() { return "numra.negf"; }
  static constexpr std::array<tavrel::detail::InherentAttrSpec, 1> kInherentAttrs = {
      {{"fastmath", &detail::isFastMathAttr, "fast-math flags attribute", false}}};

  static void build(OpBuilder& builder, OperationState& state, Value operand,
                    FastMathFlags flags = FastMathFlags::none);
  Value getOperand() { return getOperation()->getOperand(0); }
  FastMathFlagsAttr getFastmathAttr() {
    return dyn_cast_or_null<FastMathFlagsAttr>(getInherentSlot(0));
  }
  FastMathFlags getFastmath() {
    FastMathFlagsAttr attr = getFastmathAttr();
    return attr ? attr.getValue() : FastMathFlags::none;
  }

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

//===----------------------------------------------------------------------===//
// SelectOp
//===----------------------------------------------------------------------===//

/// `numra.select %cond, %t, %f`: the condition is i1, or a shaped value of
/// i1 with the values' shape.
class SelectOp
    : public SiblingOp<SelectOp, OpTrait::NOperands<3>::Impl, OpTrait::OneResult,
                       OpTrait::ZeroRegions, OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
public:
  using SiblingOp::SiblingOp;
  static constexpr StringRef getOperationName() { return "numra.select"; }

  /// Result type: the type of `trueValue`.
  static void build(OpBuilder& builder, OperationState& state, Value condition, Value trueValue,
                    Value falseValue);
  Value getCondition() { return getOperation()->getOperand(0); }
  Value getTrueValue() { return getOperation()->getOperand(1); }
  Value getFalseValue() { return getOperation()->getOperand(2); }

  static ParseResult parse(OpAsmParser& parser, OperationState& state);
  void print(OpAsmPrinter& printer);
  LogicalResult verify();
  OpFoldResult fold(OpFoldAdaptor adaptor);
};

} // namespace numra
} // namespace tavrel

#endif // TAVREL_DIALECTS_NUMRA_NUMRAOPS_H
