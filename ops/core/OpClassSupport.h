//===- OpClassSupport.h - Helpers of the generated op members ---*- C++ -*-===//
//
// The sources that kolt-gen writes for each op-definition file include this
// header. It holds the predicates the constraint functions test, the group
// lookups of the generated classes, and the declaration of the common
// builder that the named ops' structured builders call, and the tables
// (KoltOpInfo, KoltNamedOpInfo) that the class templates of OpClassBase.h
// and NamedOpFamily.h read. Private to the library.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_OPCLASSSUPPORT_H
#define TAVREL_BRIVEL_OPS_CORE_OPCLASSSUPPORT_H

#include "tavrel/brivel/NamedOpFamily.h"
#include "tavrel/brivel/OpClassBase.h"

#include "ops/core/NamedOpSupport.h"

#include "quarn/ErrorHandling.h"
#include "tavrel/bytecode/BytecodeImplementation.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Region.h"

#include <array>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavrel {
namespace brivel {
namespace detail {

//===----------------------------------------------------------------------===//
// Type predicates
//===----------------------------------------------------------------------===//

/// Any type but the token type.
bool koltIsNonTokenType(Type type);
/// A shaped type (tensor, Stova, vector) with a non-token element type.
bool koltIsShapedOfNonToken(Type type);
/// A ranked tensor with a non-token element type; of that rank when `rank`
/// is not negative.
bool koltIsRankedTensorOfNonToken(Type type, int64_t rank = -1);
/// A ranked or unranked tensor with a non-token element type.
bool koltIsTensorOfNonToken(Type type);
/// A ranked Stova type or a ranked tensor, with a non-token element type.
bool koltIsStovaOrRankedTensorOfNonToken(Type type);

//===----------------------------------------------------------------------===//
// Attribute predicates
//===----------------------------------------------------------------------===//

/// An array attribute whose every element is an ElementT (an empty array
/// qualifies).
template <typename ElementT> bool koltIsArrayOf(Attribute attr) {
  auto array = dyn_cast_or_null<ArrayAttr>(attr);
  if (!array)
    return false;
  for (Attribute element : array)
    if (!isa_and_nonnull<ElementT>(element))
      return false;
  return true;
}
/// A dense i64 array whose every element is greater than the one before.
bool koltIsStrictlyIncreasingI64Array(Attribute attr);
/// Dense integer elements of the signless 64-bit integer type, of shape
/// exactly [n].
bool koltIsSignlessI64ElementsOfShape(Attribute attr, int64_t n);
/// An integer attribute of the signless 64-bit integer type; with
/// `nonNegative`, its value read as a signed 64-bit integer is at least 0.
bool koltIsSignlessI64Attr(Attribute attr, bool nonNegative);

/// A region with exactly one block.
bool koltHasOneBlock(Region& region);

//===----------------------------------------------------------------------===//
// Group lookups
//===----------------------------------------------------------------------===//

/// (start, length) of group `index` among `count` values where the fixed
/// groups hold one value each and the variadic ones share the rest equally;
/// `isVariadic(i)` tells whether group i of `numGroups` is variadic.
template <typename IsVariadicFn>
std::pair<unsigned, unsigned> koltRestIndexAndLength(size_t numGroups, IsVariadicFn isVariadic,
                                                     unsigned count, unsigned index) {
  int64_t numVariadic = 0;
  for (size_t i = 0; i < numGroups; ++i)
    numVariadic += isVariadic(i) ? 1 : 0;
  int64_t numFixed = int64_t(numGroups) - numVariadic;
  int64_t variadicLength =
      numVariadic ? std::max<int64_t>(0, (int64_t(count) - numFixed) / numVariadic) : 0;
  int64_t variadicBefore = 0;
  for (unsigned i = 0; i < index && i < numGroups; ++i)
    variadicBefore += isVariadic(i) ? 1 : 0;
  int64_t start = std::max<int64_t>(0, int64_t(index) + variadicBefore * (variadicLength - 1));
  int64_t length = index < numGroups && isVariadic(index) ? variadicLength : 1;
  return {static_cast<unsigned>(start), static_cast<unsigned>(length)};
}
template <size_t N>
std::pair<unsigned, unsigned> koltRestIndexAndLength(const bool (&isVariadic)[N], unsigned count,
                                                     unsigned index) {
  return koltRestIndexAndLength(
      N, [&](size_t i) { return isVariadic[i]; }, count, index);
}

/// `range` cut to [0, count).
inline std::pair<unsigned, unsigned> koltClampRange(std::pair<unsigned, unsigned> range,
                                                    unsigned count) {
  unsigned start = std::min(range.first, count);
  return {start, std::min(range.second, count - start)};
}

/// One operand or result group as the invariant checks see it: the type
/// check of its values (null: any type) and whether it holds at most one.
struct KoltGroupCheck {
  LogicalResult (*check)(Operation* op, Type type, StringRef valueKind, unsigned valueIndex);
  bool optional;
  /// Without segment counts, the variadic groups share what the fixed ones
  /// leave.
  bool variadic;
};

/// Checks the groups in order, numbering the values across them;
/// `groupAt(i)` answers the values of group i.
LogicalResult koltVerifyGroups(Operation* op, ArrayRef<KoltGroupCheck> groups, StringRef kind,
                               function_ref<ValueRange(unsigned)> groupAt);

//===----------------------------------------------------------------------===//
// Properties tables
//===----------------------------------------------------------------------===//

/// What the properties functions need of one attribute kind: its kind test
/// and its typed bytecode read (whose message names the kind).
struct KoltAttrKind {
  bool (*accepts)(Attribute attr);
  LogicalResult (*read)(DialectBytecodeReader& reader, Attribute& slot, bool required);
};

template <typename T> bool koltAcceptsKind(Attribute attr) {
  // The tables address a property's handle as an Attribute at its offset in
  // the record: a handle must be an Attribute and nothing more.
  static_assert(std::is_base_of_v<Attribute, T> && sizeof(T) == sizeof(Attribute) &&
                    std::is_standard_layout_v<T>,
                "a property handle is one attribute pointer");
  return isa<T>(attr);
}

/// Reads a T into `slot`; an optional property's absent mark keeps it.
template <typename T>
LogicalResult koltReadKind(DialectBytecodeReader& reader, Attribute& slot, bool required) {
  T typed = dyn_cast_or_null<T>(slot);
  LogicalResult result =
      required ? reader.readAttribute(typed) : reader.readOptionalAttribute(typed);
  slot = typed;
  return result;
}

/// The kind entry of handle type T. A property handle is one attribute
/// pointer, so the tables address it as an Attribute in the record.
template <typename T>
inline constexpr KoltAttrKind kKoltAttrKind = {&koltAcceptsKind<T>, &koltReadKind<T>};

/// One property of an op's record.
struct KoltPropertyInfo {
  StringRef name;
  /// Where its handle sits in the Properties record.
  size_t offset;
  const KoltAttrKind* kind;
  /// The check of verifyInherentAttrs; null without a constraint.
  LogicalResult (*constraint)(Attribute attr, StringRef name,
                              function_ref<InFlightDiagnostic()> emitError);
  bool required;
  /// The constraint follows from the kind: the adaptor does not repeat it.
  bool implied;
};

/// The properties of one op: what each generated properties hook reads.
struct KoltPropertiesTable {
  /// In record order (byte order of the names).
  ArrayRef<KoltPropertyInfo> record;
  /// Record indices in declaration order (the strict parse's order).
  ArrayRef<uint8_t> declared;
  /// Record indices in bytecode order; -1 is the segment array that
  /// versions before 6 write among the attributes.
  ArrayRef<int8_t> stream;
  /// Where the segment counts sit in the record, and how many (0: none).
  size_t segmentsOffset;
  unsigned numSegments;
};

LogicalResult koltSetPropertiesFromAttr(const KoltPropertiesTable& table, void* prop,
                                        Attribute attr,
                                        function_ref<InFlightDiagnostic()> emitError);
LogicalResult koltSetPropertiesFromParsedAttr(const KoltPropertiesTable& table, void* prop,
                                              Attribute attr,
                                              function_ref<InFlightDiagnostic()> emitError);
Attribute koltGetPropertiesAsAttr(const KoltPropertiesTable& table, TavrelContext* ctx,
                                  const void* prop);
hash_code koltHashProperties(const KoltPropertiesTable& table, const void* prop);
std::optional<Attribute> koltGetInherentAttr(const KoltPropertiesTable& table, TavrelContext* ctx,
                                             const void* prop, StringRef name);
void koltSetInherentAttr(const KoltPropertiesTable& table, void* prop, StringRef name,
                         Attribute value);
void koltPopulateInherentAttrs(const KoltPropertiesTable& table, TavrelContext* ctx,
                               const void* prop, NamedAttrList& attrs);
LogicalResult koltVerifyInherentAttrs(const KoltPropertiesTable& table, OperationName opName,
                                      NamedAttrList& attrs,
                                      function_ref<InFlightDiagnostic()> emitError);
LogicalResult koltReadProperties(const KoltPropertiesTable& table, DialectBytecodeReader& reader,
                                 void* prop);
void koltWriteProperties(const KoltPropertiesTable& table, DialectBytecodeWriter& writer,
                         TavrelContext* ctx, const void* prop);

/// Everything the members of KoltOp and the adaptors read of one op: its
/// kKoltInfo.
struct KoltOpInfo {
  /// The op name, which the adaptor's messages start with.
  StringRef name;
  KoltPropertiesTable properties;
  /// The properties in record order, then the operand counts.
  ArrayRef<StringRef> attributeNames;
  ArrayRef<KoltGroupCheck> operands;
  ArrayRef<KoltGroupCheck> results;
};

/// What a named op's loops, maps and payload block look like: its
/// kKoltNamedInfo.
struct KoltNamedOpInfo {
  unsigned numRegionArgs;
  /// The loops in order; unused when they follow the first init.
  ArrayRef<utils::IteratorType> loops;
  /// Set when there is one loop of this type per dimension of the first
  /// init: the maps are then the elementwise ones.
  std::optional<utils::IteratorType> loopsFromInit;
  IndexingMapsTable maps;
  /// The number of elements of strides and dilations the maps read; 0 when
  /// they read neither. Absent, both read as that many ones.
  unsigned spatialRank;
  /// The structured builders convert strides and dilations into the record.
  bool convertsBuiltProperties;
};

/// Converts the attributes of `state` into its properties record with the
/// op's hook, as the attribute-list builders do; a failure (an inherent
/// attribute of the wrong kind) stops the process.
template <typename PropertiesT>
void koltConvertBuiltProperties(OperationState& state, TavrelContext* ctx,
                                LogicalResult (*convert)(PropertiesT&, Attribute,
                                                         function_ref<InFlightDiagnostic()>)) {
  PropertiesT& properties = state.getOrAddProperties<PropertiesT>();
  if (failed(convert(properties, state.attributes.getDictionary(ctx), nullptr)))
    quarn::report_fatal_error("Property conversion failed.");
}

//===----------------------------------------------------------------------===//
// The common structured builder
//===----------------------------------------------------------------------===//

/// A non-owning reference to a named op's static regionBuilder.
using RegionBuilderRef = quarn::function_ref<void(
    ImplicitLocOpBuilder&, Block&, ArrayRef<NamedAttribute>, function_ref<InFlightDiagnostic()>)>;

/// Fills `state` for a named structured op: the inputs and outputs as
/// operands, the result types (the given ones, or the ranked-tensor outputs),
/// the attributes and "operandSegmentSizes", and one region whose payload the
/// region builder fills. Defined with the common structured-op routines.
void buildStructuredOp(OpBuilder& builder, OperationState& state,
                       std::optional<TypeRange> resultTensorTypes, ValueRange inputs,
                       ValueRange outputs, ArrayRef<NamedAttribute> attributes,
                       RegionBuilderRef regionBuilder);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_OPCLASSSUPPORT_H
