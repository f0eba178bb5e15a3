//===- RegionBuilderHelper.cpp - Builds the payloads of named ops ---------===//
//
// Which scalar op stands for each payload function and operand kind.
//
//===----------------------------------------------------------------------===//

#include "ops/core/RegionBuilderHelper.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/brivel/BrivelAttributes.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/dialects/complex/ComplexOps.h"
#include "tavrel/dialects/math/MathOps.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/dialects/numra/NumraUtils.h"

using namespace tavrel;

namespace tavrel::brivel::detail {

namespace {
/// Reports `message` through `emitError` when there is one; the null value
/// every failing member answers.
Value reportFailure(function_ref<InFlightDiagnostic()> emitError, StringRef message) {
  if (emitError)
    emitError() << message;
  return Value();
}

/// The result of a new OpT; null after reporting when the context has not
/// loaded OpT's dialect, where building would leave an unregistered op.
template <typename OpT, typename... Args>
Value createAt(OpBuilder& builder, function_ref<InFlightDiagnostic()> emitError, Location loc,
               Args&&... args) {
  if (!OperationName(OpT::getOperationName(), builder.getContext()).isRegistered()) {
    if (emitError)
      emitError() << "cannot build '" << OpT::getOperationName()
                  << "' in the payload: its dialect is not loaded";
    return Value();
  }
  return builder.create<OpT>(loc, std::forward<Args>(args)...)->getResult(0);
}
} // namespace

namespace {
bool checkArgCount(Block& block, unsigned expected, bool exact, StringRef name,
                   function_ref<InFlightDiagnostic()> emitError) {
  unsigned actual = block.getNumArguments();
  if (actual == expected || (!exact && actual > expected))
    return true;
  if (emitError)
    emitError() << name << " regionBuilder expects " << expected << " args, got " << actual;
  return false;
}
} // namespace

bool checkPayloadArgCount(Block& block, unsigned expected, StringRef name,
                          function_ref<InFlightDiagnostic()> emitError) {
  return checkArgCount(block, expected, /*exact=*/false, name, emitError);
}

bool checkExactPayloadArgCount(Block& block, unsigned expected, StringRef name,
                               function_ref<InFlightDiagnostic()> emitError) {
  return checkArgCount(block, expected, /*exact=*/true, name, emitError);
}

TypeFn getTypeFnFromAttributes(ArrayRef<NamedAttribute> attrs, StringRef name) {
  for (const NamedAttribute& attr : attrs) {
    if (attr.getNameStr() != name)
      continue;
    if (auto typeFn = dyn_cast_or_null<TypeFnAttr>(attr.getValue()))
      return typeFn.getValue();
    return TypeFn::cast_signed;
  }
  return TypeFn::cast_signed;
}

Location RegionBuilderHelper::getCastLocation(Value value) {
  Location loc = value.getLoc();
  if (!isa<UnknownLoc>(loc))
    return loc;
  if (Operation* producer = value.getDefiningOp())
    return producer->getLoc();
  if (auto arg = dyn_cast<BlockArgument>(value))
    if (Block* owner = arg.getOwner())
      if (Operation* parent = owner->getParentOp())
        return parent->getLoc();
  return builder.getUnknownLoc();
}

Value RegionBuilderHelper::cast(Type toType, Value value, bool isUnsignedCast) {
  if (!value)
    return Value();
  Location loc = getCastLocation(value);
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  return convertScalarToDtype(builder, loc, value, toType, isUnsignedCast);
}

Value RegionBuilderHelper::buildTypeFn(TypeFn typeFn, Type toType, Value value,
                                       function_ref<InFlightDiagnostic()> emitError) {
  if (!value)
    return Value();
  switch (typeFn) {
  case TypeFn::cast_signed:
    return cast(toType, value, /*isUnsignedCast=*/false);
  case TypeFn::cast_unsigned:
    return cast(toType, value, /*isUnsignedCast=*/true);
  }
  return reportFailure(emitError, "unsupported type conversion function");
}

Value RegionBuilderHelper::buildUnaryFn(UnaryFn unaryFn, Value value,
                                        function_ref<InFlightDiagnostic()> emitError) {
  if (!value)
    return Value();
  if (!isa<FloatType>(value.getType())) {
    return reportFailure(emitError, "unsupported non numeric type");
  }
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  Location loc = value.getLoc();
  switch (unaryFn) {
  case UnaryFn::exp:
    return createAt<math::ExpOp>(builder, emitError, loc, value);
  case UnaryFn::log:
    return createAt<math::LogOp>(builder, emitError, loc, value);
  case UnaryFn::abs:
    return createAt<math::AbsFOp>(builder, emitError, loc, value);
  case UnaryFn::ceil:
    return createAt<math::CeilOp>(builder, emitError, loc, value);
  case UnaryFn::floor:
    return createAt<math::FloorOp>(builder, emitError, loc, value);
  case UnaryFn::negf:
    return createAt<numra::NegFOp>(builder, emitError, loc, value);
  case UnaryFn::reciprocal: {
    Value one =
        createAt<numra::ConstantOp>(builder, emitError, loc, builder.getOneAttr(value.getType()));
    return createAt<numra::DivFOp>(builder, emitError, loc, one, value);
  }
  case UnaryFn::round:
    return createAt<math::RoundOp>(builder, emitError, loc, value);
  case UnaryFn::sqrt:
    return createAt<math::SqrtOp>(builder, emitError, loc, value);
  case UnaryFn::rsqrt:
    return createAt<math::RsqrtOp>(builder, emitError, loc, value);
  case UnaryFn::square:
    return createAt<numra::MulFOp>(builder, emitError, loc, value, value);
  case UnaryFn::tanh:
    return createAt<math::TanhOp>(builder, emitError, loc, value);
  case UnaryFn::erf:
    return createAt<math::ErfOp>(builder, emitError, loc, value);
  case UnaryFn::sin:
    return createAt<math::SinOp>(builder, emitError, loc, value);
  case UnaryFn::cos:
    return createAt<math::CosOp>(builder, emitError, loc, value);
  case UnaryFn::tan:
    return createAt<math::TanOp>(builder, emitError, loc, value);
  case UnaryFn::acos:
    return createAt<math::AcosOp>(builder, emitError, loc, value);
  case UnaryFn::acosh:
    return createAt<math::AcoshOp>(builder, emitError, loc, value);
  case UnaryFn::asin:
    return createAt<math::AsinOp>(builder, emitError, loc, value);
  case UnaryFn::asinh:
    return createAt<math::AsinhOp>(builder, emitError, loc, value);
  case UnaryFn::atan:
    return createAt<math::AtanOp>(builder, emitError, loc, value);
  case UnaryFn::atanh:
    return createAt<math::AtanhOp>(builder, emitError, loc, value);
  case UnaryFn::log10:
    return createAt<math::Log10Op>(builder, emitError, loc, value);
  case UnaryFn::log1p:
    return createAt<math::Log1pOp>(builder, emitError, loc, value);
  case UnaryFn::log2:
    return createAt<math::Log2Op>(builder, emitError, loc, value);
  }
  return reportFailure(emitError, "unsupported unary function");
}

Value RegionBuilderHelper::buildBinaryFn(BinaryFn binaryFn, Value lhs, Value rhs,
                                         function_ref<InFlightDiagnostic()> emitError) {
  if (!lhs || !rhs)
    return Value();
  Type lhsType = lhs.getType(), rhsType = rhs.getType();
  bool allComplex = isa<ComplexType>(lhsType) && isa<ComplexType>(rhsType);
  bool allFloat = isa<FloatType>(lhsType) && isa<FloatType>(rhsType);
  auto lhsInt = dyn_cast<IntegerType>(lhsType);
  auto rhsInt = dyn_cast<IntegerType>(rhsType);
  bool allInteger = lhsInt && rhsInt;
  bool allBool = allInteger && lhsInt.getWidth() == 1 && rhsInt.getWidth() == 1;
  if (!allInteger && !allComplex && !allFloat) {
    if (emitError)
      emitError() << "Cannot build binary Brivel operation: expects allComplex, "
                     "allFloatingPoint, or allInteger, got "
                  << lhsType << " and " << rhsType;
    return Value();
  }

  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  Location loc = lhs.getLoc();
  switch (binaryFn) {
  case BinaryFn::add:
    if (allComplex)
      return createAt<complex::AddOp>(builder, emitError, loc, lhs, rhs);
    if (allFloat)
      return createAt<numra::AddFOp>(builder, emitError, loc, lhs, rhs);
    if (allBool)
      return createAt<numra::OrIOp>(builder, emitError, loc, lhs, rhs);
    return createAt<numra::AddIOp>(builder, emitError, loc, lhs, rhs);
  case BinaryFn::sub:
    if (allComplex)
      return createAt<complex::SubOp>(builder, emitError, loc, lhs, rhs);
    if (allFloat)
      return createAt<numra::SubFOp>(builder, emitError, loc, lhs, rhs);
    if (allBool)
      return reportFailure(emitError, "unsupported operation: sub with bools");
    return createAt<numra::SubIOp>(builder, emitError, loc, lhs, rhs);
  case BinaryFn::mul:
    if (allComplex)
      return createAt<complex::MulOp>(builder, emitError, loc, lhs, rhs);
    if (allFloat)
      return createAt<numra::MulFOp>(builder, emitError, loc, lhs, rhs);
    if (allBool)
      return createAt<numra::AndIOp>(builder, emitError, loc, lhs, rhs);
    return createAt<numra::MulIOp>(builder, emitError, loc, lhs, rhs);
  case BinaryFn::div:
    if (allComplex)
      return createAt<complex::DivOp>(builder, emitError, loc, lhs, rhs);
    if (allFloat)
      return createAt<numra::DivFOp>(builder, emitError, loc, lhs, rhs);
    if (allBool)
      return reportFailure(emitError, "unsupported operation: div with bools");
    return createAt<numra::DivSIOp>(builder, emitError, loc, lhs, rhs);
  case BinaryFn::div_unsigned:
    if (!allInteger || allBool)
      return reportFailure(emitError, "unsupported operation: unsigned div not on uint");
    return createAt<numra::DivUIOp>(builder, emitError, loc, lhs, rhs);
  // Complex pairs get the integer op too; its verifier rejects them.
  case BinaryFn::max_signed:
    if (allFloat)
      return createAt<numra::MaximumFOp>(builder, emitError, loc, lhs, rhs);
    return createAt<numra::MaxSIOp>(builder, emitError, loc, lhs, rhs);
  case BinaryFn::min_signed:
    if (allFloat)
      return createAt<numra::MinimumFOp>(builder, emitError, loc, lhs, rhs);
    return createAt<numra::MinSIOp>(builder, emitError, loc, lhs, rhs);
  case BinaryFn::max_unsigned:
    if (!allInteger || allBool)
      return reportFailure(emitError, "unsupported operation: unsigned max not on uint");
    return createAt<numra::MaxUIOp>(builder, emitError, loc, lhs, rhs);
  case BinaryFn::min_unsigned:
    if (!allInteger || allBool)
      return reportFailure(emitError, "unsupported operation: unsigned min not on uint");
    return createAt<numra::MinUIOp>(builder, emitError, loc, lhs, rhs);
  case BinaryFn::powf:
    return createAt<math::PowFOp>(builder, emitError, loc, lhs, rhs);
  }
  return reportFailure(emitError, "unsupported binary function");
}

Value RegionBuilderHelper::buildSelect(Value condition, Value trueValue, Value falseValue,
                                       function_ref<InFlightDiagnostic()> emitError) {
  if (!condition || !trueValue || !falseValue)
    return Value();
  // Unchecked: a select of unfit types is numra.select's verifier to report.
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  return createAt<numra::SelectOp>(builder, emitError, condition.getLoc(), condition, trueValue,
                                   falseValue);
}

Value RegionBuilderHelper::constant(StringRef literal) {
  auto value = dyn_cast_or_null<TypedAttr>(parseAttribute(literal, builder.getContext()));
  if (!value)
    return Value();
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  return createAt<numra::ConstantOp>(builder, nullptr, builder.getUnknownLoc(), value);
}

Value RegionBuilderHelper::index(int64_t dim) {
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  return IndexOp::create(builder, builder.getUnknownLoc(), uint64_t(dim))->getResult(0);
}

void RegionBuilderHelper::yieldOutputs(ValueRange values) {
  for (Value value : values)
    if (!value)
      return;
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  YieldOp::create(builder, builder.getUnknownLoc(), values);
}

} // namespace tavrel::brivel::detail
