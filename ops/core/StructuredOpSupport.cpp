//===- StructuredOpSupport.cpp - Routines shared by structured ops --------===//
//
// The common builder, parser, printer, payload-block and effect routines of
// the structured ops (declared in StructuredOpSupport.h and, for
// buildStructuredOp, in OpClassSupport.h).
//
//===----------------------------------------------------------------------===//

#include "ops/core/StructuredOpSupport.h"

#include "ops/core/NamedOpPayloadCheck.h"

#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/dialects/numra/NumraAttributes.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/ir/OperationSupport.h"

#include "quarn/STLExtras.h"

#include <algorithm>
#include <atomic>
#include <utility>

using namespace tavrel;

namespace tavrel::brivel::detail {

//===----------------------------------------------------------------------===//
// Payload blocks
//===----------------------------------------------------------------------===//

void fillStructuredOpRegion(OpBuilder& builder, Region& region, TypeRange inputTypes,
                            TypeRange outputTypes, ArrayRef<NamedAttribute> attrs,
                            function_ref<InFlightDiagnostic()> emitError,
                            RegionBuilderRef regionBuilder) {
  Location unknown = builder.getUnknownLoc();
  SmallVector<Type, 8> argTypes;
  for (TypeRange group : {inputTypes, outputTypes})
    for (Type type : group)
      argTypes.push_back(getPayloadArgumentType(type));
  SmallVector<Location, 8> argLocs(argTypes.size(), unknown);
  OpBuilder::InsertionGuard guard(builder);
  Block* block = builder.createBlock(&region, region.end(), argTypes, argLocs);
  builder.setInsertionPointToStart(block);
  // A payload fault found later is reported at the enclosing op, the nearest
  // one with a known location.
  ImplicitLocOpBuilder payloadBuilder(unknown, builder);
  regionBuilder(payloadBuilder, *block, attrs, emitError);
}

void buildGenericRegion(OpBuilder& builder, Location loc, Region& region, ValueRange inputs,
                        ValueRange outputs, BodyBuilderRef bodyBuild) {
  SmallVector<Type, 8> argTypes;
  SmallVector<Location, 8> argLocs;
  for (ValueRange group : {inputs, outputs}) {
    for (Value value : group) {
      argTypes.push_back(getPayloadArgumentType(value.getType()));
      argLocs.push_back(value.getLoc());
    }
  }
  OpBuilder::InsertionGuard guard(builder);
  Block* block = builder.createBlock(&region, region.end(), argTypes, argLocs);
  builder.setInsertionPointToEnd(block);
  if (bodyBuild)
    bodyBuild(builder, loc, ValueRange(block->getArguments()));
}

void buildIdentityRegion(OpBuilder& builder, Location loc, Region& region, ValueRange inputs,
                         ValueRange outputs) {
  buildGenericRegion(builder, loc, region, inputs, outputs,
                     [](OpBuilder& b, Location l, ValueRange args) {
                       if (!args.empty())
                         YieldOp::create(b, l, ValueRange(args[0]));
                     });
}

//===----------------------------------------------------------------------===//
// Text form
//===----------------------------------------------------------------------===//

void printCommonStructuredOpParts(OpAsmPrinter& p, ValueRange inputs, ValueRange outputs) {
  if (!inputs.empty())
    p << " ins(" << inputs << " : " << inputs.getTypes() << ")";
  if (!outputs.empty())
    p << " outs(" << outputs << " : " << outputs.getTypes() << ")";
}

namespace {
/// Checks the inherent attributes among `attrs` against the op's
/// constraints, reporting at `loc` with the op prefix.
ParseResult verifyParsedInherentAttrs(OpAsmParser& parser, OperationState& state,
                                      NamedAttrList& attrs, SMLoc loc) {
  if (attrs.empty() || !state.name.isRegistered())
    return success();
  StringRef opName = state.name.getStringRef();
  auto emitError = [&]() -> InFlightDiagnostic {
    return parser.emitError(loc) << "'" << opName << "' op ";
  };
  return state.name.verifyInherentAttrs(attrs, emitError);
}

/// "(" operands ":" types ")" after a group keyword.
ParseResult parseOperandGroup(OpAsmParser& parser,
                              SmallVectorImpl<OpAsmParser::UnresolvedOperand>& operands,
                              SmallVectorImpl<Type>& types, SMLoc& loc, bool locBeforeParen) {
  if (locBeforeParen)
    loc = parser.getCurrentLocation();
  if (parser.parseLParen())
    return failure();
  if (!locBeforeParen)
    loc = parser.getCurrentLocation();
  if (parser.parseOperandList(operands) || parser.parseColonTypeList(types) || parser.parseRParen())
    return failure();
  return success();
}
} // namespace

namespace {
/// The optional result types after "->": one type or a parenthesised list.
ParseResult parseNamedOpResultTypes(OpAsmParser& parser, SmallVectorImpl<Type>& resultTypes) {
  if (failed(parser.parseOptionalArrow()))
    return success();
  // Several types are printed in parentheses; a bare list "-> t1, t2" is read
  // too, since nothing else can follow the op there and the result count
  // would otherwise be reported against the wrong text.
  if (failed(parser.parseOptionalLParen()))
    return parser.parseTypeList(resultTypes);
  if (succeeded(parser.parseOptionalRParen()))
    return success();
  if (parser.parseTypeList(resultTypes))
    return failure();
  return parser.parseRParen();
}
} // namespace

namespace {
constexpr StringRef kLegacySegmentSizesName = "operand_segment_sizes";

bool isSegmentSizesName(StringRef name) {
  return name == kOperandSegmentSizesName || name == kLegacySegmentSizesName;
}

/// What parsing every named op would otherwise ask the context for, kept
/// once per dialect: the operand counts (uniquing the array attribute costs
/// a hash and a probe of the context's table), their name (found among the
/// op's names by string compares) and the unknown location the payload is
/// copied at. Uniqued attributes live as long as the context, as the dialect
/// and this cache do; a race on first use stores the same pointer twice.
class ParsedNamedOpCache : public DialectOwnedCache {
public:
  /// Group sizes kept per group; larger ones are uniqued on each use (ops
  /// with that many operands are rare and cost more elsewhere).
  static constexpr size_t kKeptCounts = 8;
  std::atomic<const void*> segmentSizes[kKeptCounts * kKeptCounts] = {};
  std::atomic<const void*> segmentSizesName = nullptr;
  std::atomic<const void*> unknownLoc = nullptr;
};

/// The cache of `name`'s dialect when that is the Brivel dialect.
ParsedNamedOpCache* getParsedNamedOpCache(OperationName name) {
  Dialect* dialect = name.getDialect();
  if (!dialect || dialect->getTypeID() != TypeID::get<BrivelDialect>())
    return nullptr;
  return &static_cast<BrivelDialect*>(dialect)->getCache<ParsedNamedOpCache>();
}

/// The attribute in `entry`, built by `build` and kept on first use.
template <typename BuildFn> Attribute getOrKeep(std::atomic<const void*>& entry, BuildFn build) {
  if (const void* kept = entry.load(std::memory_order_acquire))
    return Attribute::getFromOpaquePointer(kept);
  Attribute built = build();
  entry.store(built.getAsOpaquePointer(), std::memory_order_release);
  return built;
}

/// The uniqued name of the operand counts (the op's own entry: names are
/// uniqued in the context).
StringAttr getSegmentSizesName(OpAsmParser& parser, OperationState& state,
                               ParsedNamedOpCache* cache) {
  auto lookUp = [&]() -> Attribute {
    return getInherentAttrName(parser, state, kOperandSegmentSizesName);
  };
  return cast<StringAttr>(cache ? getOrKeep(cache->segmentSizesName, lookUp) : lookUp());
}

/// The operand counts {`numInputs`, `numOutputs`} as an i32 array.
Attribute getSegmentSizesAttr(OpAsmParser& parser, ParsedNamedOpCache* cache, size_t numInputs,
                              size_t numOutputs) {
  auto build = [&]() -> Attribute {
    return parser.getBuilder().getDenseI32ArrayAttr({int32_t(numInputs), int32_t(numOutputs)});
  };
  constexpr size_t kept = ParsedNamedOpCache::kKeptCounts;
  if (!cache || numInputs >= kept || numOutputs >= kept)
    return build();
  return getOrKeep(cache->segmentSizes[numInputs * kept + numOutputs], build);
}

/// Whether `name` is a property of the op being parsed; the legacy key of
/// the operand counts stands for the counts.
bool isParsedPropertyName(OperationState& state, StringRef name) {
  if (!state.name.isRegistered())
    return false;
  if (isSegmentSizesName(name))
    return true;
  for (StringAttr property : state.name.getAttributeNames())
    if (property.getValue() == name)
      return true;
  return false;
}

/// The value of property `name` among `attrs`, under either key for the
/// operand counts.
Attribute findProperty(ArrayRef<NamedAttribute> attrs, StringRef name) {
  bool segments = isSegmentSizesName(name);
  for (const NamedAttribute& attr : attrs)
    if (attr.getNameStr() == name || (segments && isSegmentSizesName(attr.getNameStr())))
      return attr.getValue();
  return Attribute();
}

/// Operand counts of another kind than an i32 array get the message of the
/// counts' property conversion.
ParseResult checkSegmentSizesKind(OpAsmParser& parser, SMLoc loc, ArrayRef<NamedAttribute> attrs) {
  for (const NamedAttribute& attr : attrs) {
    if (!isSegmentSizesName(attr.getNameStr()) ||
        isa_and_nonnull<DenseI32ArrayAttr>(attr.getValue()))
      continue;
    int32_t counts[2];
    (void)convertFromAttribute(
        MutableArrayRef<int32_t>(counts), attr.getValue(), [&]() -> InFlightDiagnostic {
          return parser.emitError(loc) << "for `" << kOperandSegmentSizesName << "`: ";
        });
    return failure();
  }
  return success();
}
} // namespace

StringAttr getInherentAttrName(OpAsmParser& parser, OperationState& state, StringRef name) {
  if (state.name.isRegistered())
    for (StringAttr known : state.name.getAttributeNames())
      if (known.getValue() == name)
        return known;
  return parser.getBuilder().getStringAttr(name);
}

ParseResult checkRepeatedProperty(OpAsmParser& parser, StringRef name, Attribute first,
                                  SMLoc firstLoc, Attribute second, SMLoc secondLoc) {
  if (!first || !second || first == second)
    return success();
  InFlightDiagnostic diag = parser.emitError(secondLoc);
  diag << "property '" << name << "' is given twice with different values";
  if (firstLoc.isValid())
    diag.attachNote(parser.getEncodedSourceLoc(firstLoc)) << "first given here";
  return failure();
}

ParseResult takeParsedProperties(OpAsmParser& parser, OperationState& state, NamedAttrList& added,
                                 SMLoc loc, ArrayRef<NamedAttribute> earlier, SMLoc earlierLoc) {
  if (checkSegmentSizesKind(parser, loc, added.getAttrs()))
    return failure();
  NamedAttrList kept;
  for (const NamedAttribute& attr : added) {
    StringRef name = attr.getNameStr();
    Attribute before =
        isParsedPropertyName(state, name) ? findProperty(earlier, name) : Attribute();
    if (!before) {
      kept.append(attr);
      continue;
    }
    StringRef reported = isSegmentSizesName(name) ? kOperandSegmentSizesName : name;
    if (checkRepeatedProperty(parser, reported, before, earlierLoc, attr.getValue(), loc))
      return failure();
  }
  added.assign(kept.getAttrs());
  return success();
}

ParseResult parseCheckedOptionalAttrDict(OpAsmParser& parser, OperationState& state,
                                         NamedAttrList& attrs) {
  SMLoc loc = parser.getCurrentLocation();
  NamedAttrList added;
  if (parser.parseOptionalAttrDict(added))
    return failure();
  if (added.empty())
    return success();
  if (verifyParsedInherentAttrs(parser, state, added, loc))
    return failure();
  // A property already given (in the properties part or an earlier
  // dictionary) must not change here: one of the two would be dropped.
  NamedAttrList earlier(attrs.getAttrs());
  if (auto props = dyn_cast_or_null<DictionaryAttr>(state.propertiesAttr))
    earlier.append(props.getValue());
  if (takeParsedProperties(parser, state, added, loc, earlier.getAttrs(), SMLoc()))
    return failure();
  attrs.append(added.getAttrs());
  return success();
}

ParseResult parseCommonStructuredOpParts(OpAsmParser& parser, OperationState& state,
                                         SmallVectorImpl<Type>& inputTypes,
                                         SmallVectorImpl<Type>& outputTypes,
                                         bool addOperandSegmentSizes) {
  SMLoc propLoc;
  if (succeeded(parser.parseOptionalLess())) {
    propLoc = parser.getCurrentLocation();
    if (parser.parseAttribute(state.propertiesAttr) || parser.parseGreater())
      return failure();
    // The counts are appended to the properties dictionary below; another
    // kind of attribute has no place for them.
    if (!isa<DictionaryAttr>(state.propertiesAttr))
      return parser.emitError(propLoc, "expected DictionaryAttr to set properties");
  }

  SMLoc attrsLoc = parser.getCurrentLocation();
  NamedAttrList dictionary;
  if (parser.parseOptionalAttrDict(dictionary))
    return failure();

  SmallVector<OpAsmParser::UnresolvedOperand, 4> inputOperands, outputOperands;
  SMLoc inputsLoc = parser.getCurrentLocation(), outputsLoc = inputsLoc;
  if (succeeded(parser.parseOptionalKeyword("ins")) &&
      parseOperandGroup(parser, inputOperands, inputTypes, inputsLoc, /*locBeforeParen=*/false))
    return failure();
  if (succeeded(parser.parseOptionalKeyword("outs")) &&
      parseOperandGroup(parser, outputOperands, outputTypes, outputsLoc, /*locBeforeParen=*/true))
    return failure();

  if (parser.resolveOperands(inputOperands, TypeRange(inputTypes), inputsLoc, state.operands) ||
      parser.resolveOperands(outputOperands, TypeRange(outputTypes), outputsLoc, state.operands))
    return failure();

  // The usual text has no properties part and no dictionary: nothing to
  // merge, only the attributes the op's parser added to check and the counts
  // to add.
  if (!state.propertiesAttr && dictionary.empty()) {
    // The check reads the list and leaves it as it is.
    if (verifyParsedInherentAttrs(parser, state, state.attributes, attrsLoc))
      return failure();
    if (addOperandSegmentSizes) {
      ParsedNamedOpCache* cache = getParsedNamedOpCache(state.name);
      state.attributes.append(
          getSegmentSizesName(parser, state, cache),
          getSegmentSizesAttr(parser, cache, inputOperands.size(), outputOperands.size()));
    }
    return success();
  }

  // Inherent attributes of the wrong kind would be dropped at creation; they
  // are reported here instead, also when a properties part was given.
  NamedAttrList checked(state.attributes.getAttrs());
  checked.append(dictionary.getAttrs());
  if (verifyParsedInherentAttrs(parser, state, checked, attrsLoc))
    return failure();

  NamedAttrList props;
  if (auto dict = dyn_cast_or_null<DictionaryAttr>(state.propertiesAttr))
    props.append(dict.getValue());
  // Counts written in the text must be the counts of the groups; they are
  // then dropped for the ones added below.
  NamedAttrList counted;
  if (addOperandSegmentSizes)
    counted.append(kOperandSegmentSizesName,
                   getSegmentSizesAttr(parser, getParsedNamedOpCache(state.name),
                                       inputOperands.size(), outputOperands.size()));
  if (takeParsedProperties(parser, state, props, propLoc, counted.getAttrs(), SMLoc()))
    return failure();
  NamedAttrList earlier(state.attributes.getAttrs());
  earlier.append(props.getAttrs());
  earlier.append(counted.getAttrs());
  if (takeParsedProperties(parser, state, dictionary, attrsLoc, earlier.getAttrs(), propLoc))
    return failure();
  state.attributes.append(dictionary.getAttrs());

  if (state.propertiesAttr) {
    props.append(counted.getAttrs());
    state.propertiesAttr = props.getDictionary(parser.getContext());
  } else {
    state.attributes.append(counted.getAttrs());
  }
  return success();
}

namespace {
/// Builds the payload of a parsed named op: a copy of the template kept
/// for the same op name, block-argument types and payload attributes, else
/// through
/// `regionBuilder`. The first op of a key builds the template; a payload
/// that reports an error (`failed`) is never kept, so each op reports it.
void buildParsedPayload(OpBuilder& builder, Region& region, OperationName name,
                        TypeRange inputTypes, TypeRange outputTypes, ArrayRef<NamedAttribute> attrs,
                        function_ref<InFlightDiagnostic()> emitError, const bool& failed,
                        RegionBuilderRef regionBuilder) {
  Dialect* dialect = name.getDialect();
  if (!dialect || dialect->getTypeID() != TypeID::get<BrivelDialect>()) {
    fillStructuredOpRegion(builder, region, inputTypes, outputTypes, attrs, emitError,
                           regionBuilder);
    return;
  }
  // The builder is handed the payload attributes only, so the key holds
  // all the payload depends on.
  SmallVector<NamedAttribute, 2> payloadAttrs;
  collectPayloadAttrs(attrs, payloadAttrs);
  SmallVector<const void*, 16> key;
  buildPayloadKey({inputTypes, outputTypes}, payloadAttrs, key);

  NamedPayloadCache& cache = static_cast<BrivelDialect*>(dialect)->getCache<NamedPayloadCache>();
  std::shared_ptr<const PayloadTemplate> payload;
  if (std::optional<std::shared_ptr<const PayloadTemplate>> kept = cache.findTemplate(name, key)) {
    payload = std::move(*kept);
  } else {
    auto built = std::make_unique<Region>();
    fillStructuredOpRegion(builder, *built, inputTypes, outputTypes, payloadAttrs, emitError,
                           regionBuilder);
    if (failed)
      return;
    payload = cache.keepTemplate(name, key, PayloadTemplate::record(std::move(built)));
  }
  if (payload) {
    ParsedNamedOpCache& kept = static_cast<BrivelDialect*>(dialect)->getCache<ParsedNamedOpCache>();
    Attribute unknown =
        getOrKeep(kept.unknownLoc, [&]() -> Attribute { return builder.getUnknownLoc(); });
    payload->instantiate(builder, region, Location(unknown));
    return;
  }
  fillStructuredOpRegion(builder, region, inputTypes, outputTypes, payloadAttrs, emitError,
                         regionBuilder);
}
} // namespace

ParseResult parseNamedStructuredOp(OpAsmParser& parser, OperationState& state,
                                   unsigned numRegionArgs, RegionBuilderRef regionBuilder) {
  // Nothing here or in the callers builds at the op's location: the payload
  // is at the unknown one and faults are reported at text positions.
  parser.declareStateLocationUnused();
  SMLoc opLoc = parser.getCurrentLocation();
  SmallVector<Type, 4> inputTypes, outputTypes;
  if (parseCommonStructuredOpParts(parser, state, inputTypes, outputTypes))
    return failure();
  if (parseCheckedOptionalAttrDict(parser, state, state.attributes))
    return failure();
  if (parseNamedOpResultTypes(parser, state.types))
    return failure();

  std::unique_ptr<Region> region = parser.takeEmptyRegion();
  size_t numArgs = inputTypes.size() + outputTypes.size();
  if (numArgs != numRegionArgs) {
    return parser.emitError(parser.getCurrentLocation())
           << "[parseNamedStructuredOpRegion] kolt-gen generated region expects " << numRegionArgs
           << " args, got " << numArgs;
  }
  bool payloadFailed = false;
  auto emitError = [&]() -> InFlightDiagnostic {
    payloadFailed = true;
    return parser.emitError(opLoc);
  };
  // The payload sees the properties part too (`<{cast = ...}>`), after the
  // attribute list, whose entries win at creation. Without one (the usual
  // text) the attribute list is handed over as it stands, not copied.
  ArrayRef<NamedAttribute> payloadAttrs = state.attributes.getAttrs();
  NamedAttrList withProperties;
  if (auto props = dyn_cast_or_null<DictionaryAttr>(state.propertiesAttr)) {
    withProperties.assign(payloadAttrs);
    withProperties.append(props.getValue());
    payloadAttrs = withProperties.getAttrs();
  }
  OpBuilder builder(parser.getContext());
  buildParsedPayload(builder, *region, state.name, TypeRange(inputTypes), TypeRange(outputTypes),
                     payloadAttrs, emitError, payloadFailed, regionBuilder);
  if (payloadFailed)
    return failure();
  state.addRegion(std::move(region));
  return success();
}

void printNamedStructuredOp(OpAsmPrinter& p, Operation* op, ValueRange inputs, ValueRange outputs,
                            ArrayRef<StringRef> elidedAttrs) {
  // The op's attributes in dictionary order, gathered without building the
  // dictionary and without materialising the elided inherent ones (the
  // operand counts).
  SmallVector<NamedAttribute, 8> attrs;
  for (StringAttr name : op->getName().getAttributeNames()) {
    if (quarn::is_contained(elidedAttrs, name.getValue()))
      continue;
    if (std::optional<Attribute> value = op->getInherentAttr(name.getValue()); value && *value)
      attrs.push_back(NamedAttribute(name, *value));
  }
  ArrayRef<NamedAttribute> discardable = op->getDiscardableAttrDictionary().getValue();
  attrs.append(discardable.begin(), discardable.end());
  std::sort(attrs.begin(), attrs.end());
  p.printOptionalAttrDict(attrs, elidedAttrs);
  printCommonStructuredOpParts(p, inputs, outputs);
  p.printOptionalArrowTypeList(op->getResultTypes());
}

//===----------------------------------------------------------------------===//
// Destination-style ops with a user payload
//===----------------------------------------------------------------------===//

ParseResult parseDstStyleOp(OpAsmParser& parser, OperationState& state,
                            ClauseParserRef parseAttrsFn) {
  SmallVector<Type, 4> inputTypes, outputTypes;
  if (parseCommonStructuredOpParts(parser, state, inputTypes, outputTypes,
                                   /*addOperandSegmentSizes=*/false))
    return failure();
  for (Type type : outputTypes)
    if (isa<RankedTensorType>(type))
      state.addTypes(type);
  if (parseAttrsFn && parseAttrsFn(parser, state.attributes))
    return failure();
  return parseCheckedOptionalAttrDict(parser, state, state.attributes);
}

bool canUseShortForm(Block* body, bool initFirst, bool mapInit) {
  if (initFirst && !mapInit)
    return false;
  if (!body || body->empty() || std::next(body->begin()) == body->end() ||
      std::next(body->begin(), 2) != body->end())
    return false;
  Operation* payload = &body->front();
  // The short form rebuilds one result-typed op without regions; anything
  // else would not read back the same.
  if (payload->getNumRegions() != 0 || payload->getNumSuccessors() != 0 ||
      payload->getNumResults() != 1)
    return false;
  int64_t numArgs = body->getNumArguments();
  int64_t numOperands = payload->getNumOperands();
  if (numOperands == 0 || numOperands != (mapInit ? numArgs : numArgs - 1))
    return false;
  if (payload->getResult(0).getType() != body->getArgument(unsigned(numArgs - 1)).getType())
    return false;
  for (int64_t k = 0; k < numOperands; ++k) {
    int64_t argIndex = initFirst ? k + 1 : k;
    if (initFirst && k == numOperands - 1)
      argIndex = 0;
    if (argIndex >= numArgs)
      continue;
    if (payload->getOperand(unsigned(k)) != Value(body->getArgument(unsigned(argIndex))))
      return false;
  }
  Operation& yield = body->back();
  if (yield.getNumOperands() != 1)
    return false;
  return yield.getOperand(0).getDefiningOp() == payload;
}

void printShortForm(OpAsmPrinter& p, Operation* payloadOp) {
  p << " { " << payloadOp->getName().getStringRef();
  SmallVector<StringRef, 1> elided;
  ArrayRef<NamedAttribute> attrs = payloadOp->getAttrs();
  for (const NamedAttribute& attr : attrs) {
    auto flags = dyn_cast_or_null<numra::FastMathFlagsAttr>(attr.getValue());
    if (flags && flags.getValue() == numra::FastMathFlags::none) {
      elided.push_back(attr.getNameStr());
      break;
    }
  }
  p.printOptionalAttrDict(attrs, elided);
  p << " }";
}

ParseResult parseShortFormPayload(OpAsmParser& parser, std::optional<OperationName>& payloadName,
                                  NamedAttrList& payloadAttrs) {
  if (failed(parser.parseOptionalLBrace()))
    return success();
  FailureOr<OperationName> name = parser.parseCustomOperationName();
  if (failed(name))
    return failure();
  payloadName = *name;
  if (parser.parseOptionalAttrDict(payloadAttrs) || parser.parseRBrace())
    return failure();
  return success();
}

ParseResult addBodyWithPayloadOp(OpAsmParser& parser, OperationState& state, SMLoc loc,
                                 OperationName payloadName, const NamedAttrList& payloadAttrs,
                                 ArrayRef<Value> operands, bool initFirst, bool mapInit) {
  for (Value operand : operands)
    if (!isa<ShapedType>(operand.getType()))
      return parser.emitError(loc) << "expected shaped operand types with a short payload form, "
                                      "but got "
                                   << operand.getType();

  OpBuilder builder(parser.getContext());
  Region* region = state.addRegion();
  Block& block = region->emplaceBlock();
  builder.setInsertionPointToStart(&block);
  for (Value operand : operands)
    block.addArgument(cast<ShapedType>(operand.getType()).getElementType(),
                      builder.getUnknownLoc());

  ArrayRef<BlockArgument> args = block.getArguments();
  SmallVector<Value, 4> payloadOperands;
  if (!args.empty()) {
    ArrayRef<BlockArgument> leading = args.drop_back();
    if (initFirst && mapInit)
      payloadOperands.push_back(args.back());
    payloadOperands.append(leading.begin(), leading.end());
    if (!initFirst && mapInit)
      payloadOperands.push_back(args.back());
  }

  OperationState payloadState(state.location, payloadName);
  payloadState.addOperands(payloadOperands);
  payloadState.addTypes(cast<ShapedType>(operands.back().getType()).getElementType());
  payloadState.addAttributes(payloadAttrs.getAttrs());
  Operation* payload = builder.create(payloadState);
  YieldOp::create(builder, state.location, ValueRange(payload->getResults()));
  return success();
}

void printDenseI64ArrayAttr(OpAsmPrinter& p, StringRef name, ArrayRef<int64_t> values) {
  p << " " << name << " = [";
  bool first = true;
  for (int64_t value : values) {
    if (!first)
      p << ", ";
    first = false;
    p << value;
  }
  p << "] ";
}

ParseResult parseDenseI64ArrayClause(OpAsmParser& parser, NamedAttrList& attrs, StringRef keyword,
                                     StringRef attrName) {
  if (parser.parseKeyword(keyword) || parser.parseEqual())
    return failure();
  SmallVector<int64_t, 4> values;
  if (parser.parseCommaSeparatedList(AsmParser::Delimiter::Square, [&]() -> ParseResult {
        int64_t value = 0;
        if (parser.parseInteger(value))
          return failure();
        values.push_back(value);
        return success();
      }))
    return failure();
  attrs.set(attrName, parser.getBuilder().getDenseI64ArrayAttr(values));
  return success();
}

void printLongFormRegion(OpAsmPrinter& p, Region& region) {
  p.increaseIndent();
  p.printNewline();
  p << "(";
  if (!region.empty()) {
    bool first = true;
    for (BlockArgument arg : region.front().getArguments()) {
      if (!first)
        p << ", ";
      first = false;
      p.printRegionArgument(arg);
    }
  }
  p << ") ";
  p.printRegion(region, /*printEntryBlockArgs=*/false, /*printBlockTerminators=*/true);
  p.decreaseIndent();
}

ParseResult parseLongFormRegion(OpAsmParser& parser, OperationState& state) {
  SmallVector<OpAsmParser::Argument, 4> args;
  if (parser.parseArgumentList(args, AsmParser::Delimiter::Paren, /*allowType=*/true,
                               /*allowAttrs=*/true))
    return failure();
  Region* region = state.addRegion();
  return parser.parseRegion(*region, args, /*enableNameShadowing=*/false);
}

ParseResult parsePayloadDstStyleOp(OpAsmParser& parser, OperationState& state, bool initFirst,
                                   bool mapInit, ClauseParserRef parseAttrsFn) {
  SMLoc loc = parser.getCurrentLocation();
  std::optional<OperationName> payloadName;
  NamedAttrList payloadAttrs;
  if (parseShortFormPayload(parser, payloadName, payloadAttrs) ||
      parseDstStyleOp(parser, state, parseAttrsFn))
    return failure();
  if (!payloadName)
    return parseLongFormRegion(parser, state);
  if (state.operands.empty()) {
    // Verification rejects the op (it has no operand to build a body from).
    state.addRegion();
    return success();
  }
  SmallVector<Value, 4> operands(state.operands.begin(), state.operands.end());
  return addBodyWithPayloadOp(parser, state, loc, *payloadName, payloadAttrs, operands, initFirst,
                              mapInit);
}

void printPayloadDstStyleOp(OpAsmPrinter& p, Operation* op, Region& payload, ValueRange inputs,
                            ValueRange inits, bool initFirst, bool mapInit,
                            function_ref<void()> printClause, ArrayRef<StringRef> elidedAttrs) {
  Block* body = payload.empty() ? nullptr : &payload.front();
  bool shortForm = canUseShortForm(body, initFirst, mapInit);
  if (shortForm)
    printShortForm(p, &body->front());
  printCommonStructuredOpParts(p, inputs, inits);
  if (printClause)
    printClause();
  p.printOptionalAttrDict(op->getAttrs(), elidedAttrs);
  if (!shortForm)
    printLongFormRegion(p, payload);
}

//===----------------------------------------------------------------------===//
// Effects and speculation
//===----------------------------------------------------------------------===//

void getDestinationStyleEffects(Operation* op,
                                SmallVectorImpl<MemoryEffects::EffectInstance>& effects) {
  auto dps = dyn_cast<DestinationStyleOpInterface>(op);
  if (!dps || ::tavrel::detail::hasPureTensorSemantics(op))
    return;
  // Ops without a payload read their inits.
  auto brivelOp = dyn_cast<BrivelOp>(op);
  auto isBuffer = [](OpOperand* operand) { return isa<BaseStovaType>(operand->get().getType()); };
  SideEffects::Resource* resource = SideEffects::DefaultResource::get();
  for (OpOperand* input : brivelOp ? brivelOp.getDpsInputOperands() : dps.getDpsInputOperands())
    if (isBuffer(input))
      effects.emplace_back(MemoryEffects::Read::get(), input, /*stage=*/0,
                           /*effectOnFullRegion=*/true, resource);
  for (OpOperand& init : dps.getDpsInitsMutable()) {
    if (!isBuffer(&init))
      continue;
    if (!brivelOp || brivelOp.payloadUsesValueFromOperand(&init))
      effects.emplace_back(MemoryEffects::Read::get(), &init, /*stage=*/0,
                           /*effectOnFullRegion=*/true, resource);
    effects.emplace_back(MemoryEffects::Write::get(), &init, /*stage=*/0,
                         /*effectOnFullRegion=*/true, resource);
  }
}

Speculation::Speculatability getStructuredOpSpeculatability(Operation* op) {
  return ::tavrel::detail::hasPureTensorSemantics(op) ? Speculation::RecursivelySpeculatable
                                                      : Speculation::NotSpeculatable;
}

LogicalResult foldOperandStovaCasts(Operation* op) {
  return stova::foldStovaCast(op);
}

//===----------------------------------------------------------------------===//
// Maps
//===----------------------------------------------------------------------===//

ArrayAttr getIdentityMapsAttr(TavrelContext* ctx, unsigned count, unsigned rank) {
  AffineMap identity = AffineMap::getMultiDimIdentityMap(rank, ctx);
  SmallVector<Attribute, 4> maps(count, AffineMapAttr::get(identity));
  return ArrayAttr::get(ctx, maps);
}

unsigned getLoopRankOfType(Type type) {
  // The two ranked kinds first: each is one type-id compare, while the
  // shaped-type test below asks the type's interfaces.
  if (auto tensor = dyn_cast_or_null<RankedTensorType>(type))
    return unsigned(tensor.getShape().size());
  if (auto buffer = dyn_cast_or_null<StovaType>(type))
    return unsigned(buffer.getShape().size());
  if (isa_and_nonnull<VectorType>(type))
    return 0;
  auto shaped = dyn_cast_or_null<ShapedType>(type);
  if (!shaped || !shaped.hasRank())
    return 0;
  return unsigned(shaped.getRank());
}

ArrayRef<int64_t> getShapeOrEmpty(Type type) {
  auto shaped = dyn_cast_or_null<ShapedType>(type);
  if (!shaped || !shaped.hasRank())
    return {};
  return shaped.getShape();
}

std::string formatExtents(ArrayRef<int64_t> shape) {
  std::string text;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (i)
      text += ", ";
    text += std::to_string(shape[i]);
  }
  return text;
}

//===----------------------------------------------------------------------===//
// The common named-op builder
//===----------------------------------------------------------------------===//

void buildStructuredOp(OpBuilder& builder, OperationState& state,
                       std::optional<TypeRange> resultTensorTypes, ValueRange inputs,
                       ValueRange outputs, ArrayRef<NamedAttribute> attributes,
                       RegionBuilderRef regionBuilder) {
  SmallVector<Type, 4> derivedResultTypes;
  if (!resultTensorTypes) {
    for (Value output : outputs)
      if (isa<RankedTensorType>(output.getType()))
        derivedResultTypes.push_back(output.getType());
  }
  state.addOperands(inputs);
  state.addOperands(outputs);
  state.addTypes(resultTensorTypes ? *resultTensorTypes : TypeRange(derivedResultTypes));
  state.addAttributes(attributes);
  state.addAttribute(
      kOperandSegmentSizesName,
      builder.getDenseI32ArrayAttr({int32_t(inputs.size()), int32_t(outputs.size())}));
  Region* region = state.addRegion();
  SmallVector<Type, 4> inputTypes(inputs.getTypes().begin(), inputs.getTypes().end());
  SmallVector<Type, 4> outputTypes(outputs.getTypes().begin(), outputs.getTypes().end());
  fillStructuredOpRegion(builder, *region, TypeRange(inputTypes), TypeRange(outputTypes),
                         state.attributes.getAttrs(), /*emitError=*/{}, regionBuilder);
}

FailureOr<ArrayAttr> parseIndexingMapsClause(OpAsmParser& parser, IndexingMapsSyntax syntax) {
  if (failed(parser.parseOptionalKeyword("indexing_maps")))
    return ArrayAttr();
  if (parser.parseEqual())
    return failure();
  if (syntax == IndexingMapsSyntax::ArrayAttribute) {
    ArrayAttr maps;
    if (parser.parseAttribute(maps))
      return failure();
    for (Attribute element : maps)
      if (!isa_and_nonnull<AffineMapAttr>(element)) {
        (void)parser.emitError(parser.getCurrentLocation(),
                               "element of indexing_maps array is not an affine_map");
        return failure();
      }
    return maps;
  }
  if (parser.parseLSquare())
    return failure();
  SmallVector<Attribute, 4> maps;
  if (syntax == IndexingMapsSyntax::MapListOrEmpty && succeeded(parser.parseOptionalRSquare()))
    return ArrayAttr::get(parser.getContext(), maps);
  do {
    Attribute map;
    if (parser.parseAttribute(map))
      return failure();
    if (!isa<AffineMapAttr>(map)) {
      (void)parser.emitError(parser.getCurrentLocation(), "expected affine map attribute");
      return failure();
    }
    maps.push_back(map);
  } while (succeeded(parser.parseOptionalComma()));
  if (parser.parseRSquare())
    return failure();
  return ArrayAttr::get(parser.getContext(), maps);
}

void printIndexingMapsClause(OpAsmPrinter& p, ArrayAttr maps) {
  p << " indexing_maps = [";
  bool first = true;
  for (Attribute map : maps ? maps.getValue() : ArrayRef<Attribute>()) {
    if (!first)
      p << ", ";
    first = false;
    p.printAttribute(map);
  }
  p << "]";
}

} // namespace tavrel::brivel::detail
