//===- RegionBuilderHelper.h - Builds the payloads of named ops -*- C++ -*-===//
//
// The static regionBuilder of every named structured op writes its scalar
// payload through RegionBuilderHelper: element-type conversions, the payload
// functions of UnaryFn, BinaryFn and TernaryFn, typed constants and the
// closing brivel.yield. The helper picks the numra, math or complex op for
// each function and operand kind (the rows of BrivelScalarFunctions.def)
// and reports unsupported combinations through the region builder's error
// emitter (which may be empty), answering a null value. Every member takes null operands and
// passes them through (building nothing, brivel.yield included), so a
// payload that fails leaves the block without its terminator for
// verification to reject.
//
// The generated region builders hand their payload to buildPayloadFromTable
// as a constant table of steps in evaluation order; it builds each step
// through the helper, stops at the first step that answers null (so nothing
// is built after it) and yields the last step's value.
//
// Every member appends at the end of the payload block and leaves the
// builder's insertion point where it found it. Private to the library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_REGIONBUILDERHELPER_H
#define TAVREL_BRIVEL_OPS_CORE_REGIONBUILDERHELPER_H

#include "tavrel/brivel/BrivelEnums.h"
#include "tavrel/ir/OpBuilder.h"

#include <cstdint>

namespace tavrel {
namespace brivel {
namespace detail {

class RegionBuilderHelper {
public:
  RegionBuilderHelper(OpBuilder& builder, Block& block) : builder(builder), block(block) {}

  /// `value` converted to `toType` (itself when no conversion is needed), at
  /// the value's location or, when that is unknown, its producer's.
  Value cast(Type toType, Value value, bool isUnsignedCast);
  /// The conversion named by `typeFn`; null after reporting an unknown one.
  Value buildTypeFn(TypeFn typeFn, Type toType, Value value,
                    function_ref<InFlightDiagnostic()> emitError);
  /// One float operand; null after reporting another operand kind.
  Value buildUnaryFn(UnaryFn unaryFn, Value value, function_ref<InFlightDiagnostic()> emitError);
  /// Two complex, float or integer operands (bool is the 1-bit integer);
  /// null after reporting a mixed pair or a function the kind lacks. powf,
  /// max_signed and min_signed build their op for every accepted pair; the
  /// built op's verifier rejects the unfit ones.
  Value buildBinaryFn(BinaryFn binaryFn, Value lhs, Value rhs,
                      function_ref<InFlightDiagnostic()> emitError);
  /// The ternary function over three operands (select: `second` where
  /// `first` holds, else `third`), at the first operand's location, whatever
  /// the types: the built op's own verifier reports unfit ones.
  Value buildTernaryFn(TernaryFn ternaryFn, Value first, Value second, Value third,
                       function_ref<InFlightDiagnostic()> emitError);
  /// A numra constant of a typed attribute literal such as "12345 : i64".
  Value constant(StringRef literal);
  /// brivel.index of loop `dim`.
  Value index(int64_t dim);
  /// brivel.yield of `values`; nothing when a value is null.
  void yieldOutputs(ValueRange values);

private:
  Location getCastLocation(Value value);
  OpBuilder& builder;
  Block& block;
};

/// Whether `block` has at least the `expected` arguments the payload reads
/// (the payload reads the first ones and ignores the rest); reports
/// "<name> regionBuilder expects N args, got M" through `emitError` (when
/// given) otherwise. The payload builders build nothing on a shortfall, so
/// verification rejects the op instead of a read past the arguments.
bool checkPayloadArgCount(Block& block, unsigned expected, StringRef name,
                          function_ref<InFlightDiagnostic()> emitError);
/// The same for the payloads that take exactly `expected` arguments (the
/// contractions and brivel.elementwise), with the same message.
bool checkExactPayloadArgCount(Block& block, unsigned expected, StringRef name,
                               function_ref<InFlightDiagnostic()> emitError);

/// The TypeFn of the first `name` entry of `attrs`; cast_signed without one
/// or for an entry of another kind.
TypeFn getTypeFnFromAttributes(ArrayRef<NamedAttribute> attrs, StringRef name = "cast");

/// What a payload step does.
enum class PayloadStepKind : uint8_t {
  Argument,   ///< block argument `number`, building nothing
  Constant,   ///< numra constant of the literal `text`
  Index,      ///< brivel.index of loop `number`
  Unary,      ///< UnaryFn `function` of one operand
  Binary,     ///< BinaryFn `function` of two operands
  Ternary,    ///< TernaryFn `function` of three operands
  TypeFn,     ///< TypeFn `function` of one operand, to `target`
  AttrTypeFn, ///< the TypeFn held by the attribute `text` (as
              ///< getTypeFnFromAttributes reads it), to `target`
};

/// The target type of a conversion step.
enum class PayloadTypeKind : uint8_t {
  None,
  Output,   ///< the type of the last argument the payload reads
  Argument, ///< the type of block argument `number`
  Index,
  F16,
  BF16,
  F32,
  F64,
  Integer, ///< the signless integer of width `number`
};

struct PayloadType {
  PayloadTypeKind kind = PayloadTypeKind::None;
  unsigned number = 0;
};

/// One step of a payload table. Operands are indices of earlier steps.
struct PayloadStep {
  PayloadStepKind kind = PayloadStepKind::Argument;
  /// The UnaryFn, BinaryFn, TernaryFn or TypeFn, by its value.
  uint32_t function = 0;
  /// The argument or loop the step reads.
  unsigned number = 0;
  PayloadType target;
  unsigned operands[3] = {0, 0, 0};
  const char* text = nullptr;
};

/// The steps, spelled as the generated tables spell them.
namespace payload {
constexpr PayloadStep argument(unsigned number) {
  return {PayloadStepKind::Argument, 0, number, {}, {}, nullptr};
}
constexpr PayloadStep constant(const char* literal) {
  return {PayloadStepKind::Constant, 0, 0, {}, {}, literal};
}
constexpr PayloadStep loopIndex(unsigned loop) {
  return {PayloadStepKind::Index, 0, loop, {}, {}, nullptr};
}
constexpr PayloadStep unary(UnaryFn fn, unsigned value) {
  return {PayloadStepKind::Unary, uint32_t(fn), 0, {}, {value, 0, 0}, nullptr};
}
constexpr PayloadStep binary(BinaryFn fn, unsigned lhs, unsigned rhs) {
  return {PayloadStepKind::Binary, uint32_t(fn), 0, {}, {lhs, rhs, 0}, nullptr};
}
constexpr PayloadStep ternary(TernaryFn fn, unsigned first, unsigned second, unsigned third) {
  return {PayloadStepKind::Ternary, uint32_t(fn), 0, {}, {first, second, third}, nullptr};
}
constexpr PayloadStep typeFn(TypeFn fn, PayloadType to, unsigned value) {
  return {PayloadStepKind::TypeFn, uint32_t(fn), 0, to, {value, 0, 0}, nullptr};
}
constexpr PayloadStep typeFnFromAttr(const char* attrName, PayloadType to, unsigned value) {
  return {PayloadStepKind::AttrTypeFn, 0, 0, to, {value, 0, 0}, attrName};
}

constexpr PayloadType outputType() {
  return {PayloadTypeKind::Output, 0};
}
constexpr PayloadType argumentType(unsigned number) {
  return {PayloadTypeKind::Argument, number};
}
constexpr PayloadType scalarType(PayloadTypeKind kind) {
  return {kind, 0};
}
constexpr PayloadType integerType(unsigned width) {
  return {PayloadTypeKind::Integer, width};
}
} // namespace payload

/// Builds the payload of `steps` into `block`: checks the argument count as
/// checkPayloadArgCount does (`numArgs`, `name`), builds the steps in order,
/// stops at the first that answers null, then yields the last step's value.
/// A step that reads past the arguments or a later step ends the payload.
void buildPayloadFromTable(ArrayRef<PayloadStep> steps, unsigned numArgs, StringRef name,
                           OpBuilder& b, Block& block, ArrayRef<NamedAttribute> attrs,
                           function_ref<InFlightDiagnostic()> emitError);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_REGIONBUILDERHELPER_H
