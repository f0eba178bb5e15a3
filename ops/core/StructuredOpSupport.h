//===- StructuredOpSupport.h - Routines shared by structured ops -*- C++ -*-===//
//
// The free routines every structured op of the dialect is made of: the text
// pieces (operand groups, the complete form of the named ops, the short
// payload form of brivel.map and brivel.reduce, the dims clause), the
// payload-block builders, and the memory-effect and speculation answers.
// Private to the library: the op families under ops/ include it; client
// code reaches the ops through their classes.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_STRUCTUREDOPSUPPORT_H
#define TAVREL_BRIVEL_OPS_CORE_STRUCTUREDOPSUPPORT_H

#include "ops/core/OpClassSupport.h"

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/dialects/stova/StovaOps.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/SpeculationInterface.h"

#include <string>

namespace tavrel {
namespace brivel {
namespace detail {

/// The name of the operand counts of the structured ops.
inline constexpr StringRef kOperandSegmentSizesName = "operandSegmentSizes";
/// Where the named ops with static maps cache them.
inline constexpr StringRef kMemoizedIndexingMapsName = BrivelDialect::kMemoizedIndexingMapsAttrName;

/// A body callback of the builders of brivel.generic, brivel.map,
/// brivel.reduce: fills the payload block from its arguments.
using BodyBuilderRef = function_ref<void(OpBuilder&, Location, ValueRange)>;

//===----------------------------------------------------------------------===//
// Payload blocks
//===----------------------------------------------------------------------===//

/// Creates the payload block of a named op (arguments from the input and
/// output types) at the end of `region` and runs `regionBuilder` on it. The
/// arguments and the payload ops are at the unknown location (a diagnostic
/// about them is reported at the enclosing op). The builder's insertion
/// point is unchanged afterwards.
/// Success of the region builder shows only through `emitError`.
void fillStructuredOpRegion(OpBuilder& builder, Region& region, TypeRange inputTypes,
                            TypeRange outputTypes, ArrayRef<NamedAttribute> attrs,
                            function_ref<InFlightDiagnostic()> emitError,
                            RegionBuilderRef regionBuilder);

/// Creates the payload block (arguments from the values' types, each at its
/// value's location) at the end of `region` and calls `bodyBuild` with the
/// builder at the end of the block, `loc` and the arguments.
void buildGenericRegion(OpBuilder& builder, Location loc, Region& region, ValueRange inputs,
                        ValueRange outputs, BodyBuilderRef bodyBuild);

/// buildGenericRegion with a body yielding its first argument (nothing when
/// the block has none): the payload of brivel.transpose and
/// brivel.broadcast.
void buildIdentityRegion(OpBuilder& builder, Location loc, Region& region, ValueRange inputs,
                         ValueRange outputs);

//===----------------------------------------------------------------------===//
// Text form
//===----------------------------------------------------------------------===//

/// " ins(%a, %b : T, U)" and " outs(%c : V)", each only for a non-empty
/// group.
void printCommonStructuredOpParts(OpAsmPrinter& p, ValueRange inputs, ValueRange outputs);

/// Reads the optional "<" properties ">" part, an optional attribute
/// dictionary and the "ins"/"outs" groups, resolving their operands into
/// `state`. With `addOperandSegmentSizes` the counts go into the properties
/// dictionary when one was read, else into the attribute list. Inherent
/// attributes in the attribute list are checked against their constraints;
/// properties given twice, counts written in the text included, must agree
/// (takeParsedProperties).
ParseResult parseCommonStructuredOpParts(OpAsmParser& parser, OperationState& state,
                                         SmallVectorImpl<Type>& inputTypes,
                                         SmallVectorImpl<Type>& outputTypes,
                                         bool addOperandSegmentSizes = true);

/// The whole text of a named op: the common parts, a second attribute
/// dictionary, the result types, and the payload rebuilt with
/// `regionBuilder`, which expects `numRegionArgs` block arguments. Reads no
/// `state.location` and tells the parser so: a caller's hook must not read
/// it either.
ParseResult parseNamedStructuredOp(OpAsmParser& parser, OperationState& state,
                                   unsigned numRegionArgs, RegionBuilderRef regionBuilder);

/// The attribute dictionary without `elidedAttrs`, the operand groups and
/// the result types; the payload is never printed.
void printNamedStructuredOp(OpAsmPrinter& p, Operation* op, ValueRange inputs, ValueRange outputs,
                            ArrayRef<StringRef> elidedAttrs);

/// How an op's "indexing_maps" clause lists its maps.
enum class IndexingMapsSyntax {
  /// Any array attribute; its elements are checked once it is read
  /// ("element of indexing_maps array is not an affine_map").
  ArrayAttribute,
  /// "[" one or more maps "]", each checked as it is read ("expected affine
  /// map attribute").
  MapList,
  /// The same, and "[]" too.
  MapListOrEmpty,
};

/// Reads the optional clause "indexing_maps" "=" maps: null when the
/// keyword is absent, else the array read.
FailureOr<ArrayAttr> parseIndexingMapsClause(OpAsmParser& parser, IndexingMapsSyntax syntax);

/// " indexing_maps = [m, m]" (an empty list for a null array).
void printIndexingMapsClause(OpAsmPrinter& p, ArrayAttr maps);

/// The uniqued name `name`: the entry of the op being parsed when it has
/// one (no lookup in the context's string table), else looked up.
StringAttr getInherentAttrName(OpAsmParser& parser, OperationState& state, StringRef name);

/// Whether a property given twice in an op's text (at `firstLoc`, then at
/// `secondLoc`) has one value; otherwise reports "property 'NAME' is given
/// twice with different values" at `secondLoc`, with a note "first given
/// here" at `firstLoc` when that is valid. Null values are not compared.
ParseResult checkRepeatedProperty(OpAsmParser& parser, StringRef name, Attribute first,
                                  SMLoc firstLoc, Attribute second, SMLoc secondLoc);

/// Checks the entries of a dictionary read at `loc` against the properties
/// `earlier` in the text (read at `earlierLoc`, invalid when not known):
/// operand counts of another kind than an i32 array are reported with
/// their conversion message under either key; a property given before
/// with another value through checkRepeatedProperty; one given before with
/// the same value is removed from `added`, so the op gets it once.
ParseResult takeParsedProperties(OpAsmParser& parser, OperationState& state, NamedAttrList& added,
                                 SMLoc loc, ArrayRef<NamedAttribute> earlier, SMLoc earlierLoc);

/// Parses an optional attribute dictionary into `attrs` and checks the
/// inherent attributes among the new entries against the constraints of
/// the op being parsed (a wrong kind is reported, never dropped), then
/// against the properties already given (takeParsedProperties).
ParseResult parseCheckedOptionalAttrDict(OpAsmParser& parser, OperationState& state,
                                         NamedAttrList& attrs);

//===----------------------------------------------------------------------===//
// Destination-style ops with a user payload (map, reduce, transpose,
// broadcast)
//===----------------------------------------------------------------------===//

using ClauseParserRef = function_ref<ParseResult(OpAsmParser&, NamedAttrList&)>;

/// The common parts without operand counts; one result per ranked-tensor
/// output; then the op's clause (when given) and an attribute dictionary.
ParseResult parseDstStyleOp(OpAsmParser& parser, OperationState& state,
                            ClauseParserRef parseAttrsFn = nullptr);

/// Whether `body` prints in the short form: one payload op fed by the block
/// arguments in the order the flags describe, whose only result is yielded.
/// `initFirst`: the init argument comes first among the payload operands;
/// `mapInit`: the init argument is a payload operand at all.
bool canUseShortForm(Block* body, bool initFirst, bool mapInit);

/// " { name {attrs} }", eliding one fastmath attribute holding no flags.
void printShortForm(OpAsmPrinter& p, Operation* payloadOp);

/// Reads the short-form part " { name {attrs} }" when a "{" follows;
/// `payloadName` stays empty otherwise.
ParseResult parseShortFormPayload(OpAsmParser& parser, std::optional<OperationName>& payloadName,
                                  NamedAttrList& payloadAttrs);

/// Builds the body of a short-form op: one argument per operand (its
/// element type), the payload op over the arguments in the order of the
/// flags, typed as the last operand's element, and a brivel.yield of its
/// results. Fails with a diagnostic at `loc` when an operand type is not
/// shaped.
ParseResult addBodyWithPayloadOp(OpAsmParser& parser, OperationState& state, SMLoc loc,
                                 OperationName payloadName, const NamedAttrList& payloadAttrs,
                                 ArrayRef<Value> operands, bool initFirst, bool mapInit);

/// " name = [v, v] " (with the trailing blank).
void printDenseI64ArrayAttr(OpAsmPrinter& p, StringRef name, ArrayRef<int64_t> values);

/// Reads `keyword` "=" and a bracketed list of integers, stored in `attrs`
/// under `attrName` (replacing an entry of that name).
ParseResult parseDenseI64ArrayClause(OpAsmParser& parser, NamedAttrList& attrs, StringRef keyword,
                                     StringRef attrName);

/// The long form of a payload region: a new line one level deeper, the
/// block arguments in parentheses and the region without its entry header.
void printLongFormRegion(OpAsmPrinter& p, Region& region);

/// Reads the long form: the argument list in parentheses and the region.
ParseResult parseLongFormRegion(OpAsmParser& parser, OperationState& state);

/// The whole text of an op with a short or long payload form (map,
/// reduce): the optional short-form payload, the destination-style parts
/// with the op's clause, then the body, built from the short form (flags as
/// for canUseShortForm) or read in the long form.
ParseResult parsePayloadDstStyleOp(OpAsmParser& parser, OperationState& state, bool initFirst,
                                   bool mapInit, ClauseParserRef parseAttrsFn = nullptr);

/// Prints what parsePayloadDstStyleOp reads; `printClause` writes the op's
/// clause (when given) and `elidedAttrs` are the attributes it holds.
void printPayloadDstStyleOp(OpAsmPrinter& p, Operation* op, Region& payload, ValueRange inputs,
                            ValueRange inits, bool initFirst, bool mapInit,
                            function_ref<void()> printClause = nullptr,
                            ArrayRef<StringRef> elidedAttrs = {});

//===----------------------------------------------------------------------===//
// Maps
//===----------------------------------------------------------------------===//

/// One identity map on `rank` dimensions per entry, as an array attribute.
ArrayAttr getIdentityMapsAttr(TavrelContext* ctx, unsigned count, unsigned rank);

/// The rank of a shaped type: 0 for vectors and non-shaped types, and for
/// unranked types (their loops are unknown).
unsigned getLoopRankOfType(Type type);

/// The maps of an op that writes every element of its output over
/// `numLoops` parallel loops (brivel.fill, brivel.copy): the map without
/// results for scalars, vectors and rank-0 operands, the identity otherwise.
ArrayAttr getElementwiseFillMaps(Operation* op, unsigned numLoops);

/// The shape of a ranked shaped type; empty for anything else.
ArrayRef<int64_t> getShapeOrEmpty(Type type);

/// The extents joined by ", " as signed decimals (a dynamic extent as the
/// sentinel), for diagnostics.
std::string formatExtents(ArrayRef<int64_t> shape);

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_STRUCTUREDOPSUPPORT_H
