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
// verification to reject. The generated region builders also stop at their
// first null step, so nothing is built after it.
//
// Every member appends at the end of the payload block and leaves the
// builder's insertion point where it found it. Private to the library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_REGIONBUILDERHELPER_H
#define TAVREL_BRIVEL_OPS_CORE_REGIONBUILDERHELPER_H

#include "tavrel/brivel/BrivelEnums.h"
#include "tavrel/ir/OpBuilder.h"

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

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_REGIONBUILDERHELPER_H
