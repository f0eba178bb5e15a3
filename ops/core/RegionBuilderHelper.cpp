//===- RegionBuilderHelper.cpp - Builds the payloads of named ops ---------===//
//
// Which scalar op stands for each payload function and operand kind: the
// rows of BrivelScalarFunctions.def, expanded into one switch per arity.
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

#include <type_traits>

using namespace tavrel;

namespace tavrel::brivel::detail {

namespace {
/// Reports `message` through `emitError` when there is one; the null value
/// every failing member answers.
Value reportFailure(function_ref<InFlightDiagnostic()> emitError, StringRef message) {
  // The message is dropped when there is no emitter, as when buildStructuredOp builds the payload.
  // Callers must therefore test the returned value to detect failure.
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
  // The op lands at the builder's current insertion point, so the calling members move that point
  // to the end of the payload block first. Only the first result is handed back.
  return builder.create<OpT>(loc, std::forward<Args>(args)...)->getResult(0);
}
} // namespace

namespace {
// Shared test behind the two public checks. With 3 expected, a block of 4 arguments passes when
// `exact` is false and fails when it is true; a block of 2 fails either way.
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
  // The first entry with the name decides and later ones are not looked at. parseNamedStructuredOp
  // relies on this when it places the attribute list ahead of the properties.
  for (const NamedAttribute& attr : attrs) {
    if (attr.getNameStr() != name)
      continue;
    if (auto typeFn = dyn_cast_or_null<TypeFnAttr>(attr.getValue()))
      return typeFn.getValue();
    // An entry of another kind ends the search too, so a later well-formed entry of the same name
    // is not used.
    return TypeFn::cast_signed;
  }
  return TypeFn::cast_signed;
}

Location RegionBuilderHelper::getCastLocation(Value value) {
  Location loc = value.getLoc();
  if (!isa<UnknownLoc>(loc))
    return loc;
  // An unknown location is replaced by the nearest one available: the producing op's, or for a
  // block argument that of the op enclosing its block. A region not yet attached to an op, such as
  // the one buildParsedPayload fills for a template, has no enclosing op, and the result stays
  // unknown.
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
  // The guard restores the caller's insertion point on return. Appending at the end of the block
  // places new ops after the earlier steps whose values they use.
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  return convertScalarToDtype(builder, loc, value, toType, isUnsignedCast);
}

Value RegionBuilderHelper::buildTypeFn(TypeFn typeFn, Type toType, Value value,
                                       function_ref<InFlightDiagnostic()> emitError) {
  if (!value)
    return Value();
  // Both conversions share cast and differ only in the signedness flag.
  switch (typeFn) {
  case TypeFn::cast_signed:
    return cast(toType, value, /*isUnsignedCast=*/false);
  case TypeFn::cast_unsigned:
    return cast(toType, value, /*isUnsignedCast=*/true);
  }
  // Reached when the value is not one of the enumerators, which is possible because
  // buildPayloadFromTable casts a plain integer from the table to TypeFn.
  return reportFailure(emitError, "unsupported type conversion function");
}

namespace {
/// Unary rows without a host op of their own: one divided by the operand,
/// and the operand times itself.
struct ReciprocalF {};
// Like ReciprocalF, an empty tag that buildUnaryOp recognises at compile time. It has no operation
// name and must not reach createAt as an op type.
struct SquareF {};
/// A kind of operand pair that a binary function reports.
struct Refused {};

/// The unary function's op (or pair of ops) over `value`.
template <typename OpT>
Value buildUnaryOp(OpBuilder& builder, function_ref<InFlightDiagnostic()> emitError, Location loc,
                   Value value) {
  // The branches are chosen with `if constexpr`, so createAt is not instantiated for the two tags,
  // which would not compile as ops.
  if constexpr (std::is_same_v<OpT, ReciprocalF>) {
    // The one is built in the operand's own type, so both sides of the division match. The
    // constant is the dividend: an operand of 4.0 gives 1.0 / 4.0 = 0.25.
    Value one =
        createAt<numra::ConstantOp>(builder, emitError, loc, builder.getOneAttr(value.getType()));
    return createAt<numra::DivFOp>(builder, emitError, loc, one, value);
  } else if constexpr (std::is_same_v<OpT, SquareF>) {
    return createAt<numra::MulFOp>(builder, emitError, loc, value, value);
  } else {
    return createAt<OpT>(builder, emitError, loc, value);
  }
}

/// The operand kinds of a binary function, in the column order of its row.
enum class PairKind { Complex, Float, Bool, Integer };

/// The binary function's op for the pair's kind, or its refusal.
template <typename ComplexOpT, typename FloatOpT, typename BoolOpT, typename IntegerOpT>
Value buildBinaryOp(PairKind kind, OpBuilder& builder, function_ref<InFlightDiagnostic()> emitError,
                    Location loc, Value lhs, Value rhs, StringRef refusal) {
  // The op type travels as a std::type_identity tag, so no op object is needed to select it. For
  // Refused the building branch is discarded at compile time and the row's refusal text is
  // reported instead.
  auto build = [&](auto tag) -> Value {
    using OpT = typename decltype(tag)::type;
    if constexpr (std::is_same_v<OpT, Refused>)
      return reportFailure(emitError, refusal);
    else
      return createAt<OpT>(builder, emitError, loc, lhs, rhs);
  };
  // Exactly one column of the row is used per call. The other columns are still compiled, so each
  // must name either Refused or an op that can be built from two values.
  switch (kind) {
  case PairKind::Complex:
    return build(std::type_identity<ComplexOpT>());
  case PairKind::Float:
    return build(std::type_identity<FloatOpT>());
  case PairKind::Bool:
    return build(std::type_identity<BoolOpT>());
  case PairKind::Integer:
    return build(std::type_identity<IntegerOpT>());
  }
  return Value();
}
} // namespace

Value RegionBuilderHelper::buildUnaryFn(UnaryFn unaryFn, Value value,
                                        function_ref<InFlightDiagnostic()> emitError) {
  if (!value)
    return Value();
  // Only float operands get past this point; integer and complex ones are reported before the
  // insertion point is touched.
  if (!isa<FloatType>(value.getType())) {
    return reportFailure(emitError, "unsupported non numeric type");
  }
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  Location loc = value.getLoc();
  // Each row of the .def file expands to one case that returns, so a function is added by adding a
  // row there. The new op takes the operand's location.
  switch (unaryFn) {
#define BRIVEL_UNARY_FN(Keyword, HostOp)                                                           \
  case UnaryFn::Keyword:                                                                           \
    return buildUnaryOp<HostOp>(builder, emitError, loc, value);
#include "tavrel/brivel/BrivelScalarFunctions.def"
  }
  // Reached for a function value without a row, which a table can hold because its function field
  // is a plain integer.
  return reportFailure(emitError, "unsupported unary function");
}

// Works in two stages: the operand types are first reduced to a PairKind, then the function's row
// supplies the op for that kind. A mixed pair is thus reported whatever the function is.
Value RegionBuilderHelper::buildBinaryFn(BinaryFn binaryFn, Value lhs, Value rhs,
                                         function_ref<InFlightDiagnostic()> emitError) {
  if (!lhs || !rhs)
    return Value();
  Type lhsType = lhs.getType(), rhsType = rhs.getType();
  auto lhsInt = dyn_cast<IntegerType>(lhsType);
  auto rhsInt = dyn_cast<IntegerType>(rhsType);
  PairKind kind;
  // Both operands must belong to the same family. Their widths are not compared here, so f16 with
  // f32 still counts as a Float pair.
  if (isa<ComplexType>(lhsType) && isa<ComplexType>(rhsType)) {
    kind = PairKind::Complex;
  } else if (isa<FloatType>(lhsType) && isa<FloatType>(rhsType)) {
    kind = PairKind::Float;
  } else if (lhsInt && rhsInt) {
    // Bool needs both sides to be 1 bit wide. An i1 with an i32 is an Integer pair and takes the
    // integer column.
    kind = lhsInt.getWidth() == 1 && rhsInt.getWidth() == 1 ? PairKind::Bool : PairKind::Integer;
  } else {
    // For example, f32 with i32 ends here, and the message names both types in operand order.
    if (emitError)
      emitError() << "Cannot build binary Brivel operation: expects allComplex, "
                     "allFloatingPoint, or allInteger, got "
                  << lhsType << " and " << rhsType;
    return Value();
  }

  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  Location loc = lhs.getLoc();
  // A row carries four op columns and a refusal text. buildBinaryOp takes the column for `kind`,
  // or reports the text when that column is Refused.
  switch (binaryFn) {
#define BRIVEL_BINARY_FN(Keyword, ComplexOp, FloatOp, BoolOp, IntegerOp, Refusal)                  \
  case BinaryFn::Keyword:                                                                          \
    return buildBinaryOp<ComplexOp, FloatOp, BoolOp, IntegerOp>(kind, builder, emitError, loc,     \
                                                                lhs, rhs, Refusal);
#include "tavrel/brivel/BrivelScalarFunctions.def"
  }
  return reportFailure(emitError, "unsupported binary function");
}

Value RegionBuilderHelper::buildTernaryFn(TernaryFn ternaryFn, Value first, Value second,
                                          Value third,
                                          function_ref<InFlightDiagnostic()> emitError) {
  // One missing operand is enough to build nothing. No message is added, since a null operand
  // comes from an earlier step that has already failed.
  if (!first || !second || !third)
    return Value();
  // Unchecked: unfit types are the built op's verifier to report.
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  Location loc = first.getLoc();
  // Unlike the binary rows, a ternary row names a single op used for all operand types, so no kind
  // is computed.
  switch (ternaryFn) {
#define BRIVEL_TERNARY_FN(Keyword, HostOp)                                                         \
  case TernaryFn::Keyword:                                                                         \
    return createAt<HostOp>(builder, emitError, loc, first, second, third);
#include "tavrel/brivel/BrivelScalarFunctions.def"
  }
  return reportFailure(emitError, "unsupported ternary function");
}

Value RegionBuilderHelper::constant(StringRef literal) {
  // A literal that does not parse, or that parses to an attribute without a type, gives null. This
  // member takes no emitter, so the failure adds no message of its own.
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
  // Built directly instead of through createAt, so there is no registration check. The loop number
  // is not compared with the op's loop count here either.
  return IndexOp::create(builder, builder.getUnknownLoc(), uint64_t(dim))->getResult(0);
}

void RegionBuilderHelper::yieldOutputs(ValueRange values) {
  // All values are tested before anything is built, so one null among several suppresses the whole
  // yield instead of producing a shorter one.
  for (Value value : values)
    if (!value)
      return;
  OpBuilder::InsertionGuard guard(builder);
  builder.setInsertionPointToEnd(&block);
  YieldOp::create(builder, builder.getUnknownLoc(), values);
}

namespace {
/// The target type of a conversion step; null for a malformed one.
Type resolvePayloadType(PayloadType type, unsigned numArgs, OpBuilder& b, Block& block) {
  switch (type.kind) {
  case PayloadTypeKind::None:
    return Type();
  case PayloadTypeKind::Output:
    // This is the last argument the payload reads, not the last of the block: with numArgs 3 and a
    // block of 4 arguments it is argument 2. numArgs must not be 0, or the subtraction would wrap;
    // buildPayloadFromTable returns early in that case.
    return block.getArgument(numArgs - 1).getType();
  case PayloadTypeKind::Argument:
    // An argument number outside the payload's range gives a null type, which ends the payload at
    // that step.
    return type.number < numArgs ? block.getArgument(type.number).getType() : Type();
  case PayloadTypeKind::Index:
    return b.getIndexType();
  case PayloadTypeKind::F16:
    return b.getF16Type();
  case PayloadTypeKind::BF16:
    return b.getBF16Type();
  case PayloadTypeKind::F32:
    return b.getF32Type();
  case PayloadTypeKind::F64:
    return b.getF64Type();
  case PayloadTypeKind::Integer:
    return b.getIntegerType(type.number);
  }
  return Type();
}
} // namespace

void buildPayloadFromTable(ArrayRef<PayloadStep> steps, unsigned numArgs, StringRef name,
                           OpBuilder& b, Block& block, ArrayRef<NamedAttribute> attrs,
                           function_ref<InFlightDiagnostic()> emitError) {
  // A shortfall of arguments is reported by the check; an empty table or a zero numArgs returns
  // without a message. Past this line values.back() and argument numArgs - 1 both exist.
  if (!checkPayloadArgCount(block, numArgs, name, emitError) || steps.empty() || numArgs == 0)
    return;
  RegionBuilderHelper helper(b, block);
  SmallVector<Value, 16> values;
  // Each completed step pushes exactly one value, so a value's position equals its step's index.
  // For the steps argument(0), argument(1), binary(fn, 0, 1), the list grows to arg0, arg1 and the
  // op's result, and that result is yielded.
  values.reserve(steps.size());
  for (const PayloadStep& step : steps) {
    // Operands are earlier steps; a table that says otherwise builds no more.
    auto operand = [&](unsigned i) {
      unsigned at = step.operands[i];
      return at < values.size() ? values[at] : Value();
    };
    // Starts out null, so a case that breaks without setting it, or a kind that matches no case,
    // stops the payload below.
    Value result;
    switch (step.kind) {
    case PayloadStepKind::Argument:
      if (step.number < numArgs)
        result = block.getArgument(step.number);
      break;
    case PayloadStepKind::Constant:
      if (step.text)
        result = helper.constant(step.text);
      break;
    case PayloadStepKind::Index:
      result = helper.index(step.number);
      break;
    case PayloadStepKind::Unary:
      // The table stores functions as plain integers. The cast back is unchecked, and a value
      // without a case is reported by the helper.
      result = helper.buildUnaryFn(UnaryFn(step.function), operand(0), emitError);
      break;
    case PayloadStepKind::Binary:
      result = helper.buildBinaryFn(BinaryFn(step.function), operand(0), operand(1), emitError);
      break;
    case PayloadStepKind::Ternary:
      result = helper.buildTernaryFn(TernaryFn(step.function), operand(0), operand(1), operand(2),
                                     emitError);
      break;
    case PayloadStepKind::TypeFn:
    case PayloadStepKind::AttrTypeFn: {
      Type to = resolvePayloadType(step.target, numArgs, b, block);
      bool fromAttr = step.kind == PayloadStepKind::AttrTypeFn;
      // The conversion needs a resolved target type, and the attribute form needs the attribute
      // name held in `text`. Without them the result stays null and the payload ends.
      if (!to || (fromAttr && !step.text))
        break;
      // The attribute form picks signed or unsigned from the op's own attributes, while the plain
      // form has the choice fixed in the table.
      TypeFn fn = fromAttr ? getTypeFnFromAttributes(attrs, step.text) : TypeFn(step.function);
      result = helper.buildTypeFn(fn, to, operand(0), emitError);
      break;
    }
    }
    // Returning here skips the yield as well, so the block keeps the ops built so far but has no
    // terminator, which verification rejects.
    if (!result)
      return;
    values.push_back(result);
  }
  helper.yieldOutputs(ValueRange(values.back()));
}

} // namespace tavrel::brivel::detail
