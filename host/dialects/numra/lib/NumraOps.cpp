//===- NumraOps.cpp - Scalar arithmetic and constants -------------------------===//
//
// Text forms, verifiers and constant folds of the numra ops. The families of
// NumraOps.def share one implementation each; only the evaluation differs.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/numra/NumraOps.h"

#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"

#include <cmath>
#include <limits>

using namespace tavrel;
using namespace tavrel::numra;

//===----------------------------------------------------------------------===//
// Evaluation helpers
//===----------------------------------------------------------------------===//

double numra::detail::maximumF(double a, double b) {
  // NaN in either operand wins, so maximumF(1, NaN) is NaN. The test has to come first:
  // comparisons with NaN are false, and the last line would then return b even when only a is NaN.
  if (std::isnan(a) || std::isnan(b))
    return std::numeric_limits<double>::quiet_NaN();
  if (a == b) // +0 and -0: the positive one is larger.
    return std::signbit(a) ? b : a;
  return a > b ? a : b;
}
// The mirror of maximumF: NaN wins again, and among equal operands the one with the sign bit set
// is returned, so minimumF(+0, -0) is -0.
double numra::detail::minimumF(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return std::numeric_limits<double>::quiet_NaN();
  if (a == b)
    return std::signbit(a) ? a : b;
  return a < b ? a : b;
}
// A NaN operand counts as absent, unlike in maximumF: maxNumF(NaN, 1) is 1. Two NaNs return b,
// which is NaN itself. Past both tests maximumF sees numbers only and settles the signed zeros.
double numra::detail::maxNumF(double a, double b) {
  if (std::isnan(a))
    return b;
  if (std::isnan(b))
    return a;
  return maximumF(a, b);
}
// Drops a NaN operand the way maxNumF does, then leaves the order and the signed zeros to
// minimumF.
double numra::detail::minNumF(double a, double b) {
  if (std::isnan(a))
    return b;
  if (std::isnan(b))
    return a;
  return minimumF(a, b);
}

namespace {
uint64_t widthMask(unsigned width) {
  // Shifting a 64-bit value by 64 is undefined in C++, so full width is a case of its own. Width 8
  // gives 0xFF.
  return width >= 64 ? ~uint64_t(0) : ((uint64_t(1) << width) - 1);
}
/// The low `width` bits read as a signed number.
int64_t signExtend(uint64_t bits, unsigned width) {
  if (width >= 64)
    return int64_t(bits);
  // Flipping the sign bit and subtracting it again spreads it upwards. At width 8, 0xF0 ^ 0x80 =
  // 0x70, and 0x70 - 0x80 = -16. The width must be at least 1; the folds below give up on width 0
  // before they get here.
  uint64_t sign = uint64_t(1) << (width - 1);
  bits &= widthMask(width);
  return int64_t((bits ^ sign) - sign);
}
} // namespace

using IntArith = numra::detail::IntArith;

// Unsigned arithmetic wraps without undefined behavior, and the mask keeps the result modulo
// 2^width: at width 8, 250 + 10 = 260 becomes 4. Only the two divisions in this group ever return
// an empty result.
std::optional<uint64_t> IntArith::add(uint64_t a, uint64_t b, unsigned width) {
  return (a + b) & widthMask(width);
}
// At width 8, 3 - 5 gives 254, which foldIntBinary reads back as -2.
std::optional<uint64_t> IntArith::sub(uint64_t a, uint64_t b, unsigned width) {
  return (a - b) & widthMask(width);
}
// The low bits of a product do not depend on signedness, so one routine serves both readings. At
// width 8, 0xFF * 2 gives 0xFE, which is 510 modulo 256 and also -1 * 2 = -2.
std::optional<uint64_t> IntArith::mul(uint64_t a, uint64_t b, unsigned width) {
  return (a * b) & widthMask(width);
}
// Both operands are sign-extended first, so the C++ division sees their true values and rounds
// toward zero. At width 8, 0xF9 / 2 is -7 / 2 = -3, returned as 0xFD. An empty result tells the
// fold to leave the operation alone.
std::optional<uint64_t> IntArith::divs(uint64_t a, uint64_t b, unsigned width) {
  int64_t lhs = signExtend(a, width), rhs = signExtend(b, width);
  if (rhs == 0)
    return std::nullopt;
  // The most negative value divided by -1 overflows.
  if (rhs == -1 && lhs == signExtend(uint64_t(1) << (width - 1), width))
    return std::nullopt;
  return uint64_t(lhs / rhs) & widthMask(width);
}
// The operands are masked before the division, because stray high bits would change a quotient,
// while in a sum they fall away afterwards. At width 8, 0xF9 / 2 is 249 / 2 = 124.
std::optional<uint64_t> IntArith::divu(uint64_t a, uint64_t b, unsigned width) {
  uint64_t lhs = a & widthMask(width), rhs = b & widthMask(width);
  if (rhs == 0)
    return std::nullopt;
  // Needs no mask, as the quotient is never larger than the masked dividend.
  return lhs / rhs;
}
// Only the comparison uses the signed reading; the winner is returned as its bit pattern. At width
// 8, 0xFF against 0x01 is -1 against 1, so the result is 0x01, where maxu gives 0xFF.
std::optional<uint64_t> IntArith::maxs(uint64_t a, uint64_t b, unsigned width) {
  return (signExtend(a, width) >= signExtend(b, width) ? a : b) & widthMask(width);
}
std::optional<uint64_t> IntArith::mins(uint64_t a, uint64_t b, unsigned width) {
  return (signExtend(a, width) <= signExtend(b, width) ? a : b) & widthMask(width);
}
// Bits above the width are removed before comparing, or they would decide the order.
std::optional<uint64_t> IntArith::maxu(uint64_t a, uint64_t b, unsigned width) {
  uint64_t mask = widthMask(width);
  return (a & mask) >= (b & mask) ? a & mask : b & mask;
}
std::optional<uint64_t> IntArith::minu(uint64_t a, uint64_t b, unsigned width) {
  uint64_t mask = widthMask(width);
  return (a & mask) <= (b & mask) ? a & mask : b & mask;
}
// Bits do not influence each other here or in ori and xori, so masking once at the end is enough.
std::optional<uint64_t> IntArith::andi(uint64_t a, uint64_t b, unsigned width) {
  return (a & b) & widthMask(width);
}
std::optional<uint64_t> IntArith::ori(uint64_t a, uint64_t b, unsigned width) {
  return (a | b) & widthMask(width);
}
std::optional<uint64_t> IntArith::xori(uint64_t a, uint64_t b, unsigned width) {
  return (a ^ b) & widthMask(width);
}

//===----------------------------------------------------------------------===//
// Type predicates
//===----------------------------------------------------------------------===//

/// The element type of a vector or tensor, the type itself otherwise; null
/// for other shaped kinds (Stova buffers hold no elementwise values).
static Type getElementwiseElement(Type type) {
  // Has to precede the general ShapedType test, which vectors and tensors also pass and which
  // would turn them into null.
  if (isa<VectorType, TensorType>(type))
    return cast<ShapedType>(type).getElementType();
  if (isa<ShapedType>(type))
    return Type();
  return type;
}

bool numra::detail::isFloatLike(Type type) {
  // Scalars first: the shaped kinds cost several kind tests each.
  if (isa_and_nonnull<FloatType>(type))
    return true;
  // The element is null for other shaped kinds, and that counts as not float-like.
  return isa_and_nonnull<FloatType>(getElementwiseElement(type));
}

bool numra::detail::isSignlessIntOrIndexLike(Type type) {
  if (type && type.isSignlessIntOrIndex())
    return true;
  // As in isFloatLike, a null element means a shaped kind without elementwise values and gives
  // false.
  Type element = getElementwiseElement(type);
  return element && element.isSignlessIntOrIndex();
}

bool numra::detail::isFastMathAttr(Attribute attr) {
  return isa<FastMathFlagsAttr>(attr);
}

// A missing attribute, or one of another class, reads as `none`, so the result can be used without
// a null test.
FastMathFlagsAttr numra::detail::getFastMathOrNone(TavrelContext* ctx, Attribute attr) {
  if (auto flags = dyn_cast_or_null<FastMathFlagsAttr>(attr))
    return flags;
  return FastMathFlagsAttr::get(ctx, FastMathFlags::none);
}

//===----------------------------------------------------------------------===//
// Elementwise families: text, verification, folding
//===----------------------------------------------------------------------===//

ParseResult numra::detail::parseSameTypeOp(OpAsmParser& parser, OperationState& state,
                                           unsigned numOperands, bool withFastMath) {
  // Reads the part after the op name, for example `%a, %b fastmath<nnan> : f32`. The operands stay
  // unresolved until the type at the end is known; that single type then serves all of them and
  // the result.
  SmallVector<OpAsmParser::UnresolvedOperand, 2> operands;
  if (parser.parseOperandList(operands, int(numOperands)))
    return failure();
  if (withFastMath && succeeded(parser.parseOptionalKeyword("fastmath"))) {
    // parseBody expects the opening `<` next, as the keyword has just been consumed. A null result
    // means that it failed.
    FastMathFlagsAttr flags = FastMathFlagsAttr::parseBody(parser);
    if (!flags)
      return failure();
    state.addAttribute("fastmath", flags);
  }
  Type type;
  if (parser.parseOptionalAttrDict(state.attributes) || parser.parseColonType(type) ||
      parser.resolveOperands(operands, type, state.operands))
    return failure();
  // Builders store `none`; text without flags means the same.
  if (withFastMath && !state.attributes.get("fastmath"))
    state.addAttribute("fastmath",
                       FastMathFlagsAttr::get(parser.getContext(), FastMathFlags::none));
  state.addTypes(type);
  return success();
}

void numra::detail::printSameTypeOp(OpAsmPrinter& printer, Operation* op,
                                    FastMathFlagsAttr fastmath) {
  printer << " ";
  printer.printOperands(op->getOperands());
  // `none` is left out of the text; parseSameTypeOp puts it back, so the round trip keeps the
  // attribute.
  if (fastmath && fastmath.getValue() != FastMathFlags::none) {
    printer << " fastmath";
    fastmath.printBody(printer.getStream());
  }
  // Only discardable attributes go into the dictionary, since the flags have their own place in
  // the text.
  printer.printOptionalAttrDict(op->getDiscardableAttrs());
  printer << " : ";
  printer.printType(op->getNumResults() ? op->getResult(0).getType() : op->getOperand(0).getType());
}

LogicalResult numra::detail::verifySameTypeOp(Operation* op, bool (*accepts)(Type),
                                              StringRef kindName) {
  // The common case in one pass: every operand has the result's type and
  // it is of the kind. Otherwise the checks below name the first fault.
  if (op->getNumResults()) {
    Type type = op->getResult(0).getType();
    bool allSameType = true;
    for (unsigned i = 0, e = op->getNumOperands(); i < e; ++i)
      allSameType &= op->getOperand(i).getType() == type;
    if (allSameType && accepts(type))
      return success();
  }

  // The kind is checked before equality, so an i32 operand of a float op is reported as the wrong
  // kind and not as a type mismatch.
  for (unsigned i = 0; i < op->getNumOperands(); ++i) {
    Type type = op->getOperand(i).getType();
    if (!accepts(type))
      return op->emitOpError() << "operand #" << i << " must be " << kindName << ", but got "
                               << type;
  }
  Type resultType = op->getResult(0).getType();
  if (!accepts(resultType))
    return op->emitOpError() << "result #0 must be " << kindName << ", but got " << resultType;
  // Reached when the types are all of the right kind but differ, such as an f32 operand with an
  // f64 result.
  for (unsigned i = 0; i < op->getNumOperands(); ++i)
    if (op->getOperand(i).getType() != resultType)
      return op->emitOpError("requires the same type for all operands and results");
  return success();
}

OpFoldResult numra::detail::foldFloatBinary(Operation* op, ArrayRef<Attribute> operands,
                                            double (*evaluate)(double, double)) {
  if (operands.size() != 2)
    return {};
  // A null entry stands for an operand that is not a known constant, and one such entry is enough
  // to stop the fold.
  auto lhs = dyn_cast_or_null<FloatAttr>(operands[0]);
  auto rhs = dyn_cast_or_null<FloatAttr>(operands[1]);
  Type type = op->getResult(0).getType();
  // Only scalar results fold here. Both constants must have exactly the result type, so an
  // operation with mismatched types is left as it is.
  if (!lhs || !rhs || !isa<FloatType>(type) || lhs.getType() != type || rhs.getType() != type)
    return {};
  // Each f16/bf16/f32 operation computed in double and rounded once is
  // the correctly rounded result.
  return FloatAttr::get(type, evaluate(lhs.getValueAsDouble(), rhs.getValueAsDouble()));
}

/// Width of an integer or index scalar type; 0 when folding does not apply.
static unsigned getFoldableIntWidth(Type type) {
  if (type.isIndex())
    return 64;
  // The evaluators compute in uint64_t, so an integer wider than 64 bits, such as i128, gives 0
  // and its folds are skipped.
  if (auto integer = dyn_cast<IntegerType>(type))
    return integer.getWidth() <= 64 ? integer.getWidth() : 0;
  return 0;
}

OpFoldResult numra::detail::foldIntBinary(Operation* op, ArrayRef<Attribute> operands,
                                          IntArith::Fn evaluate) {
  if (operands.size() != 2)
    return {};
  auto lhs = dyn_cast_or_null<IntegerAttr>(operands[0]);
  auto rhs = dyn_cast_or_null<IntegerAttr>(operands[1]);
  Type type = op->getResult(0).getType();
  unsigned width = getFoldableIntWidth(type);
  // Rejecting width 0 here also protects signExtend and the divisions, which shift by width - 1.
  if (!lhs || !rhs || !width || lhs.getType() != type || rhs.getType() != type)
    return {};
  // No value means the evaluator cannot give a result, as for a division by zero; the operation
  // then stays in place.
  std::optional<uint64_t> value = evaluate(lhs.getUInt(), rhs.getUInt(), width);
  if (!value)
    return {};
  // The evaluators return a masked pattern, while the attribute is built from a signed number. For
  // i8, 100 + 100 gives the pattern 200, stored as -56.
  return IntegerAttr::get(type, signExtend(*value, width));
}

//===----------------------------------------------------------------------===//
// Conversions
//===----------------------------------------------------------------------===//

ParseResult numra::detail::parseCastOp(OpAsmParser& parser, OperationState& state) {
  // Reads `%x : i8 to i32`. The operand is resolved with the type before `to`, and the type after
  // it becomes the result type.
  OpAsmParser::UnresolvedOperand operand;
  Type sourceType, resultType;
  if (parser.parseOperand(operand) || parser.parseOptionalAttrDict(state.attributes) ||
      parser.parseColonType(sourceType) || parser.parseKeyword("to") ||
      parser.parseType(resultType) || parser.resolveOperand(operand, sourceType, state.operands))
    return failure();
  state.addTypes(resultType);
  return success();
}

// Writes both types, since parseCastOp cannot derive the result type from the operand.
void numra::detail::printCastOp(OpAsmPrinter& printer, Operation* op) {
  printer << " ";
  printer.printOperand(op->getOperand(0));
  printer.printOptionalAttrDict(op->getDiscardableAttrs());
  printer << " : ";
  printer.printType(op->getOperand(0).getType());
  printer << " to ";
  printer.printType(op->getResult(0).getType());
}

static bool isSignlessInt(Type type) {
  return type && type.isSignlessInteger();
}

/// Whether `rule` converts element `from` to element `to`.
static bool castElementsCompatible(numra::detail::CastRule rule, Type from, Type to) {
  using numra::detail::CastRule;
  // Called only after both types have passed a float or integer test, so an index type, which is
  // neither, is never asked for its width.
  auto width = [](Type t) { return t.getIntOrFloatBitWidth(); };
  switch (rule) {
  // Extension and truncation need strictly different widths. f16 and bf16 are both 16 bits wide,
  // so neither float rule converts between them.
  case CastRule::ExtF:
    return isa<FloatType>(from) && isa<FloatType>(to) && width(to) > width(from);
  case CastRule::TruncF:
    return isa<FloatType>(from) && isa<FloatType>(to) && width(to) < width(from);
  case CastRule::ExtSI:
  case CastRule::ExtUI:
    return isSignlessInt(from) && isSignlessInt(to) && width(to) > width(from);
  case CastRule::TruncI:
    return isSignlessInt(from) && isSignlessInt(to) && width(to) < width(from);
  case CastRule::SIToFP:
  case CastRule::UIToFP:
    return isSignlessInt(from) && isa<FloatType>(to);
  case CastRule::FPToSI:
  case CastRule::FPToUI:
    return isa<FloatType>(from) && isSignlessInt(to);
  case CastRule::IndexCast:
  case CastRule::IndexCastUI:
    // Exactly one side is index: index to index and integer to integer are both refused.
    return (from.isIndex() && isSignlessInt(to)) || (isSignlessInt(from) && to.isIndex());
  }
  return false;
}

LogicalResult numra::detail::verifyCastOp(Operation* op, CastRule rule) {
  Type sourceType = op->getOperand(0).getType();
  Type resultType = op->getResult(0).getType();
  auto incompatible = [op]() { return tavrel::detail::emitCastIncompatible(op); };
  // Elementwise: both scalars, or vectors/tensors of compatible shapes.
  bool sourceShaped = isa<ShapedType>(sourceType);
  bool resultShaped = isa<ShapedType>(resultType);
  // A scalar never converts to a shaped type or back.
  if (sourceShaped != resultShaped)
    return incompatible();
  if (sourceShaped) {
    // Both sides must be of the same shaped kind, so vector to tensor fails, and so does a shaped
    // type that is neither. The shapes are compared only once the kinds agree.
    bool bothVectors = isa<VectorType>(sourceType) && isa<VectorType>(resultType);
    bool bothTensors = isa<TensorType>(sourceType) && isa<TensorType>(resultType);
    if ((!bothVectors && !bothTensors) || failed(verifyCompatibleShape(sourceType, resultType)))
      return incompatible();
  }
  // The rule itself looks at element types alone, which lets scalars and shaped values share one
  // check.
  if (!castElementsCompatible(rule, getElementTypeOrSelf(sourceType),
                              getElementTypeOrSelf(resultType)))
    return incompatible();
  return success();
}

OpFoldResult numra::detail::foldCastOp(Operation* op, ArrayRef<Attribute> operands, CastRule rule) {
  if (operands.size() != 1 || !operands[0])
    return {};
  Type resultType = op->getResult(0).getType();
  Type sourceType = op->getOperand(0).getType();
  // Repeats the verifier's element rule, so types that do not fit the rule are not folded. Shaped
  // results are left alone.
  if (isa<ShapedType>(resultType) || !castElementsCompatible(rule, sourceType, resultType))
    return {};
  constexpr double kExactIntLimit = 9007199254740992.0; // 2^53

  if (auto floatAttr = dyn_cast<FloatAttr>(operands[0])) {
    double value = floatAttr.getValueAsDouble();
    switch (rule) {
    case CastRule::ExtF:
    case CastRule::TruncF:
      return FloatAttr::get(resultType, value);
    case CastRule::FPToSI:
    case CastRule::FPToUI: {
      // NaN and the infinities have no integer value, so the conversion is not folded.
      if (!std::isfinite(value))
        return {};
      unsigned width = getFoldableIntWidth(resultType);
      if (!width)
        return {};
      // Truncating before the range test admits values whose fraction alone lies outside: for i8,
      // 127.9 becomes 127 and -128.7 becomes -128, and both fold.
      double truncated = std::trunc(value);
      bool isSigned = rule == CastRule::FPToSI;
      // The range of the target, tested in double (powers of two are exact).
      double upper = std::ldexp(1.0, int(isSigned ? width - 1 : width));
      // For i8 the signed range is [-128, 128) and the unsigned one [0, 256). The upper end is
      // exclusive because the largest 64-bit integers have no exact double, whereas the power of
      // two above them does.
      double lower = isSigned ? -upper : 0.0;
      if (truncated < lower || truncated >= upper)
        return {};
      if (isSigned)
        return IntegerAttr::get(resultType, int64_t(truncated));
      // Goes through uint64_t because converting a double of 2^63 or more straight to int64_t is
      // undefined. An i64 result of 2^63 is stored as the same bits read as signed.
      return IntegerAttr::get(resultType, int64_t(uint64_t(truncated)));
    }
    default:
      return {};
    }
  }

  auto intAttr = dyn_cast<IntegerAttr>(operands[0]);
  // The width comes from the operand's type; 0 stops the fold for sources wider than 64 bits.
  unsigned sourceWidth = getFoldableIntWidth(sourceType);
  if (!intAttr || !sourceWidth)
    return {};
  // Prepares both readings of the constant for the rules below: an i8 with pattern 0xFF has bits
  // 255 and signedValue -1.
  uint64_t bits = intAttr.getUInt() & widthMask(sourceWidth);
  int64_t signedValue = signExtend(bits, sourceWidth);
  switch (rule) {
  case CastRule::ExtSI:
  case CastRule::TruncI:
  case CastRule::IndexCast:
    // A source of at most 64 bits may still extend to a wider result, such as i128, which is not
    // folded.
    if (!getFoldableIntWidth(resultType))
      return {};
    return IntegerAttr::get(resultType, signedValue);
  // The unsigned rules take the zero-extended reading: i8 0xFF becomes 255 in i32 or index, where
  // the signed rules give -1.
  case CastRule::ExtUI:
  case CastRule::IndexCastUI:
    if (!getFoldableIntWidth(resultType))
      return {};
    return IntegerAttr::get(resultType, int64_t(bits));
  case CastRule::SIToFP:
    // Values beyond 2^53 would be rounded twice through double.
    if (std::fabs(double(signedValue)) > kExactIntLimit)
      return {};
    return FloatAttr::get(resultType, double(signedValue));
  case CastRule::UIToFP:
    // The same limit as for signed sources, tested on the unsigned reading. i8 0xFF becomes 255.0
    // here and -1.0 under SIToFP.
    if (double(bits) > kExactIntLimit)
      return {};
    return FloatAttr::get(resultType, double(bits));
  default:
    return {};
  }
}

//===----------------------------------------------------------------------===//
// ConstantOp
//===----------------------------------------------------------------------===//

void ConstantOp::build(OpBuilder& builder, OperationState& state, TypedAttr value) {
  // The result type is taken from the value. A null value leads to a null type instead of a call
  // on a null attribute.
  build(builder, state, value ? value.getType() : Type(), value);
}

// Stores value and type as given; whether they agree is checked later by verify, or beforehand by
// materialize.
void ConstantOp::build(OpBuilder&, OperationState& state, Type type, TypedAttr value) {
  state.addAttribute("value", value);
  state.addTypes(type);
}

// Tests without emitting a diagnostic, so a fold that yields an unsuitable attribute can be
// dropped quietly. The attribute's own type must equal the requested one: an i32 value does not
// fit an index result.
bool ConstantOp::isBuildableWith(Attribute value, Type type) {
  if (!value || !type)
    return false;
  if (!isa<IntegerAttr, FloatAttr, DenseElementsAttr>(value))
    return false;
  return cast<TypedAttr>(value).getType() == type;
}

// Checks before creating, so a rejected pair adds nothing to the IR and returns an empty
// ConstantOp.
ConstantOp ConstantOp::materialize(OpBuilder& builder, Attribute value, Type type, Location loc) {
  if (!isBuildableWith(value, type))
    return ConstantOp();
  return builder.create<ConstantOp>(loc, type, cast<TypedAttr>(value));
}

TypedAttr ConstantOp::getValue() {
  return dyn_cast_or_null<TypedAttr>(getInherentSlot(0));
}

// The text names no separate result type: it is the type the parsed attribute carries. The
// dictionary comes before the value, as print writes it.
ParseResult ConstantOp::parse(OpAsmParser& parser, OperationState& state) {
  TypedAttr value;
  if (parser.parseOptionalAttrDict(state.attributes) || parser.parseAttribute(value))
    return failure();
  state.addAttribute("value", value);
  state.addTypes(value.getType());
  return success();
}

void ConstantOp::print(OpAsmPrinter& printer) {
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " ";
  printer.printAttribute(getValue());
}

LogicalResult ConstantOp::verify() {
  // Runs first because the value read below is used without a null test.
  if (failed(verifyInherentRecord()))
    return failure();
  TypedAttr value = getValue();
  if (!isa<IntegerAttr, FloatAttr, DenseElementsAttr>(value))
    return emitOpError() << "value must be an integer, float or dense elements "
                            "attribute, but got "
                         << Attribute(value);
  Type type = getType();
  // Once this holds, the checks that follow can judge the value by the result type alone.
  if (value.getType() != type)
    return emitOpError() << "value type " << value.getType() << " does not match result type "
                         << type;
  if (isa<IntegerAttr>(value) && !type.isIntOrIndex())
    return emitOpError() << "integer value requires an integer or index "
                            "result type, but got "
                         << type;
  if (isa<DenseElementsAttr>(value) && !isa<VectorType, RankedTensorType>(type))
    return emitOpError() << "dense elements value requires a ranked tensor or "
                            "vector result type, but got "
                         << type;
  return success();
}

// Returning its own value is how a constant becomes visible as an attribute to the folds of its
// users.
OpFoldResult ConstantOp::fold(OpFoldAdaptor) {
  return getValue();
}

// Matches any ConstantOp with an index result, however it was built. The result count is tested
// before result 0 is read.
bool ConstantIndexOp::classof(Operation* op) {
  return ConstantOp::classof(op) && op->getNumResults() == 1 &&
         op->getResult(0).getType().isIndex();
}

void ConstantIndexOp::build(OpBuilder& builder, OperationState& state, int64_t value) {
  ConstantOp::build(builder, state, builder.getIndexAttr(value));
}

ConstantIndexOp ConstantIndexOp::create(OpBuilder& builder, Location loc, int64_t value) {
  return builder.create<ConstantIndexOp>(loc, value);
}

// Gives 0 when the value is not an integer attribute, so a 0 alone does not prove that the
// constant is zero.
int64_t ConstantIndexOp::value() {
  auto attr = dyn_cast_or_null<IntegerAttr>(getValue());
  return attr ? attr.getInt() : 0;
}

// An index constant does not match, since index is not an IntegerType; ConstantIndexOp covers it.
bool ConstantIntOp::classof(Operation* op) {
  return ConstantOp::classof(op) && op->getNumResults() == 1 &&
         isa<IntegerType>(op->getResult(0).getType());
}

void ConstantIntOp::build(OpBuilder& builder, OperationState& state, int64_t value, Type type) {
  ConstantOp::build(builder, state, builder.getIntegerAttr(type, value));
}

ConstantIntOp ConstantIntOp::create(OpBuilder& builder, Location loc, int64_t value, Type type) {
  return builder.create<ConstantIntOp>(loc, value, type);
}

int64_t ConstantIntOp::value() {
  auto attr = dyn_cast_or_null<IntegerAttr>(getValue());
  return attr ? attr.getInt() : 0;
}

// Matches scalar float results only; a dense constant of floats has a shaped result type and stays
// a plain ConstantOp.
bool ConstantFloatOp::classof(Operation* op) {
  return ConstantOp::classof(op) && op->getNumResults() == 1 &&
         isa<FloatType>(op->getResult(0).getType());
}

void ConstantFloatOp::build(OpBuilder& builder, OperationState& state, double value,
                            FloatType type) {
  ConstantOp::build(builder, state, builder.getFloatAttr(type, value));
}

ConstantFloatOp ConstantFloatOp::create(OpBuilder& builder, Location loc, double value,
                                        FloatType type) {
  return builder.create<ConstantFloatOp>(loc, value, type);
}

// Falls back to 0.0 without a float attribute, like the integer accessors.
double ConstantFloatOp::value() {
  auto attr = dyn_cast_or_null<FloatAttr>(getValue());
  return attr ? attr.getValueAsDouble() : 0.0;
}

//===----------------------------------------------------------------------===//
// NegFOp
//===----------------------------------------------------------------------===//

void NegFOp::build(OpBuilder& builder, OperationState& state, Value operand, FastMathFlags flags) {
  // The result takes the operand's type, and the flags are stored even when they are `none`, which
  // matches what parsing produces.
  state.addOperands(operand);
  state.addTypes(operand.getType());
  state.addAttribute("fastmath", FastMathFlagsAttr::get(builder.getContext(), flags));
}

ParseResult NegFOp::parse(OpAsmParser& parser, OperationState& state) {
  return numra::detail::parseSameTypeOp(parser, state, 1, /*withFastMath=*/true);
}

void NegFOp::print(OpAsmPrinter& printer) {
  numra::detail::printSameTypeOp(printer, getOperation(), getFastmathAttr());
}

LogicalResult NegFOp::verify() {
  if (failed(verifyInherentRecord()))
    return failure();
  return numra::detail::verifySameTypeOp(getOperation(), &numra::detail::isFloatLike, "float-like");
}

// Flips the sign instead of subtracting from zero, so +0.0 folds to -0.0. Scalar constants of the
// result type fold; the flags play no part.
OpFoldResult NegFOp::fold(OpFoldAdaptor adaptor) {
  auto operand = dyn_cast_or_null<FloatAttr>(adaptor.getOperand(0));
  Type type = getOperation()->getResult(0).getType();
  if (!operand || operand.getType() != type)
    return {};
  return FloatAttr::get(type, -operand.getValueAsDouble());
}

//===----------------------------------------------------------------------===//
// SelectOp
//===----------------------------------------------------------------------===//

void SelectOp::build(OpBuilder&, OperationState& state, Value condition, Value trueValue,
                     Value falseValue) {
  // The order condition, true value, false value is the one that parse reads and fold relies on.
  // The result type comes from the true value; verify checks that the false value agrees.
  state.addOperands({condition, trueValue, falseValue});
  state.addTypes(trueValue.getType());
}

ParseResult SelectOp::parse(OpAsmParser& parser, OperationState& state) {
  SmallVector<OpAsmParser::UnresolvedOperand, 3> operands;
  Type firstType, valueType;
  if (parser.parseOperandList(operands, 3) || parser.parseOptionalAttrDict(state.attributes) ||
      parser.parseColonType(firstType))
    return failure();
  // With a single type in the text the condition is i1, as in `%c, %a, %b : f32`. With two, the
  // first belongs to the condition, as in `%c, %a, %b : vector<4xi1>, vector<4xf32>`.
  Type conditionType = IntegerType::get(parser.getContext(), 1);
  if (succeeded(parser.parseOptionalComma())) {
    conditionType = firstType;
    if (parser.parseType(valueType))
      return failure();
  } else {
    valueType = firstType;
  }
  // One type for each operand, in operand order: the condition's may differ from the other two.
  Type types[] = {conditionType, valueType, valueType};
  if (parser.resolveOperands(operands, TypeRange(ArrayRef<Type>(types)), parser.getNameLoc(),
                             state.operands))
    return failure();
  state.addTypes(valueType);
  return success();
}

void SelectOp::print(OpAsmPrinter& printer) {
  printer << " ";
  printer.printOperands(getOperation()->getOperands());
  printer.printOptionalAttrDict(getOperation()->getDiscardableAttrs());
  printer << " : ";
  Type conditionType = getCondition().getType();
  // The condition type is omitted exactly when parse would assume it, so the text reads back to
  // the same types.
  if (!conditionType.isSignlessInteger(1)) {
    printer.printType(conditionType);
    printer << ", ";
  }
  printer.printType(getType());
}

LogicalResult SelectOp::verify() {
  Type conditionType = getCondition().getType();
  Type valueType = getTrueValue().getType();
  // Must hold before the shape test below, which compares the condition with the true value's type
  // only.
  if (getFalseValue().getType() != valueType || getType() != valueType)
    return emitOpError("requires the same type for the true value, the false value and the result");
  // A scalar i1 picks one whole value, so it is accepted with values of any type, shaped ones
  // included.
  if (conditionType.isSignlessInteger(1))
    return success();
  // A shaped condition selects elementwise: same kind and shape of i1.
  auto conditionShaped = dyn_cast<ShapedType>(conditionType);
  auto valueShaped = dyn_cast<ShapedType>(valueType);
  if (!conditionShaped || !valueShaped || !conditionShaped.getElementType().isSignlessInteger(1) ||
      isa<VectorType>(conditionType) != isa<VectorType>(valueType) ||
      failed(verifyCompatibleShape(conditionType, valueType)))
    return emitOpError() << "expected condition to be i1 or a vector or tensor "
                            "of i1 of the values' shape, but got "
                         << conditionType;
  return success();
}

// Needs only the condition to be constant, because it returns one of the existing operands and not
// an attribute. Equal true and false values do not fold while the condition is unknown, and
// neither does a shaped condition.
OpFoldResult SelectOp::fold(OpFoldAdaptor adaptor) {
  auto condition = dyn_cast_or_null<IntegerAttr>(adaptor.getOperand(0));
  if (!condition || !condition.getType().isSignlessInteger(1))
    return {};
  return condition.getInt() ? getTrueValue() : getFalseValue();
}
