//===- DialectOpBase.cpp - Shared support of the sibling ops -----------------===//
//
// The table-driven properties hooks, constant lookups and mixed index lists
// that every sibling dialect's ops use.
//
//===----------------------------------------------------------------------===//
#include "tavrel/dialects/common/DialectOpBase.h"

#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Operation.h"

#include <algorithm>

using namespace tavrel;

//===----------------------------------------------------------------------===//
// Kind tests
//===----------------------------------------------------------------------===//

bool detail::isDenseI64ArrayAttr(Attribute attr) {
  return isa<DenseI64ArrayAttr>(attr);
}
// Accepts only signless 64-bit integer attributes; an IntegerAttr of index type or of another
// width, such as i32, is refused.
bool detail::isI64IntegerAttr(Attribute attr) {
  auto integer = dyn_cast<IntegerAttr>(attr);
  return integer && integer.getType().isSignlessInteger(64);
}
bool detail::isUnitAttr(Attribute attr) {
  return isa<UnitAttr>(attr);
}
bool detail::isAffineMapAttr(Attribute attr) {
  return isa<AffineMapAttr>(attr);
}
bool detail::isTypedAttr(Attribute attr) {
  return isa<TypedAttr>(attr);
}
// Checks the outer array and then each element, so one element of another kind refuses the whole
// attribute. An empty array passes, because there is no element to refuse.
bool detail::isArrayOfDenseI64ArrayAttr(Attribute attr) {
  auto array = dyn_cast<ArrayAttr>(attr);
  if (!array)
    return false;
  for (Attribute element : array.getValue())
    if (!isa<DenseI64ArrayAttr>(element))
      return false;
  return true;
}

//===----------------------------------------------------------------------===//
// Record hooks
//===----------------------------------------------------------------------===//

static const detail::InherentAttrSpec* findSpec(ArrayRef<detail::InherentAttrSpec> specs,
                                                StringRef name, size_t& index) {
  // Linear scan by name. On a hit `index` is the position in `specs`, which is also the position
  // in the slots, since the two arrays run in parallel: slots[i] holds the value of specs[i]. On a
  // miss `index` is left as the caller set it.
  for (size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].name == name) {
      index = i;
      return &specs[i];
    }
  }
  return nullptr;
}

// Fills the slots from a dictionary attribute, the reverse of getRecordAsAttr. Names in the
// dictionary that no spec lists are ignored, and a missing required entry is not an error here;
// verifyRecordOfOp reports that one. On failure, the slots before the offending entry have already
// been overwritten.
LogicalResult detail::setRecordFromAttr(ArrayRef<InherentAttrSpec> specs,
                                        MutableArrayRef<Attribute> slots, Attribute attr,
                                        function_ref<InFlightDiagnostic()> emitError) {
  // getRecordAsAttr returns null for a record with nothing set, so null has to be accepted here.
  // The slots are left as they are rather than cleared.
  if (!attr)
    return success();
  DictionaryAttr dict = getPropertiesDictionary(attr, emitError);
  if (!dict)
    return failure();
  for (size_t i = 0; i < specs.size(); ++i) {
    Attribute value = dict.get(specs[i].name);
    // An absent entry must be told apart from one of the wrong kind: null skips the test and
    // clears the slot below, while a present value has to pass `accepts`. The other record hooks
    // also test for null first, so an `accepts` function is not handed null by them.
    if (value && !specs[i].accepts(value))
      return reportInvalidPropertyEntry(specs[i].name, value, emitError);
    slots[i] = value;
  }
  return success();
}

// Collects the slots that are set into a dictionary keyed by spec name. With specs a, b, c and
// only b set, the result is a dictionary with the single entry b.
Attribute detail::getRecordAsAttr(TavrelContext* ctx, ArrayRef<InherentAttrSpec> specs,
                                  ArrayRef<Attribute> slots) {
  SmallVector<NamedAttribute, 4> entries;
  for (size_t i = 0; i < specs.size(); ++i)
    if (slots[i])
      entries.push_back(NamedAttribute(StringAttr::get(ctx, specs[i].name), slots[i]));
  // An empty record becomes a null attribute, not an empty dictionary, which setRecordFromAttr
  // takes as "nothing to set".
  if (entries.empty())
    return Attribute();
  return DictionaryAttr::get(ctx, entries);
}

// The result has three states: nullopt means the name is not an inherent attribute of the op, a
// null Attribute inside the optional means it is one but is unset, and otherwise it holds the
// value. Callers must not merge the first two.
std::optional<Attribute> detail::getRecordEntry(ArrayRef<InherentAttrSpec> specs,
                                                ArrayRef<Attribute> slots, StringRef name) {
  size_t index = 0;
  if (!findSpec(specs, name, index))
    return std::nullopt;
  return slots[index];
}

// Unlike setRecordFromAttr, this has no way to report an error: an unknown name changes nothing,
// and a null value clears the field.
void detail::setRecordEntry(ArrayRef<InherentAttrSpec> specs, MutableArrayRef<Attribute> slots,
                            StringRef name, Attribute value) {
  size_t index = 0;
  const InherentAttrSpec* field = findSpec(specs, name, index);
  if (!field)
    return;
  // A value of the wrong kind clears the field rather than being stored.
  slots[index] = value && field->accepts(value) ? value : Attribute();
}

// Appends the set slots after whatever `attrs` already holds, without looking for an entry of the
// same name.
void detail::populateRecordEntries(TavrelContext* ctx, ArrayRef<InherentAttrSpec> specs,
                                   ArrayRef<Attribute> slots, NamedAttrList& attrs) {
  for (size_t i = 0; i < specs.size(); ++i)
    if (slots[i])
      attrs.append(StringAttr::get(ctx, specs[i].name), slots[i]);
}

// Checks attributes while they are still a plain list, before they are in slots. Only the kind of
// present entries is tested; an absent one passes even if its spec is required.
LogicalResult detail::verifyRecordEntries(ArrayRef<InherentAttrSpec> specs, NamedAttrList& attrs,
                                          function_ref<InFlightDiagnostic()> emitError) {
  for (const InherentAttrSpec& field : specs) {
    Attribute value = attrs.get(field.name);
    if (value && !field.accepts(value)) {
      // The callback may be null, in which case the caller learns of the mismatch from the
      // returned failure alone.
      if (emitError)
        emitError() << "attribute '" << field.name
                    << "' failed to satisfy constraint: " << field.constraint;
      return failure();
    }
  }
  return success();
}

// Hashes the slot values in order, unset slots included. Names are left out because the position
// already identifies the field, so reordering a spec table changes the hash.
hash_code detail::hashRecord(ArrayRef<Attribute> slots) {
  return quarn::hash_combine_range(slots.begin(), slots.end());
}

// The full check on a built op, and the only hook here that enforces `required`. It stops at the
// first bad slot, so at most one error is emitted per call.
LogicalResult detail::verifyRecordOfOp(Operation* op, ArrayRef<InherentAttrSpec> specs,
                                       ArrayRef<Attribute> slots) {
  for (size_t i = 0; i < specs.size(); ++i) {
    if (!slots[i]) {
      if (specs[i].required)
        return op->emitOpError() << "requires attribute '" << specs[i].name << "'";
      // An unset optional slot is valid and must not reach `accepts` below.
      continue;
    }
    if (!specs[i].accepts(slots[i]))
      return op->emitOpError() << "attribute '" << specs[i].name
                               << "' failed to satisfy constraint: " << specs[i].constraint;
  }
  return success();
}

//===----------------------------------------------------------------------===//
// Constants and mixed lists
//===----------------------------------------------------------------------===//

Attribute detail::getConstantAttrOfValue(Value value) {
  if (!value)
    return Attribute();
  // A block argument has no defining op, so it is never treated as a constant.
  Operation* def = value.getDefiningOp();
  if (!def || !def->hasTrait<OpTrait::ConstantLike>())
    return Attribute();
  // A ConstantLike op takes no operands, hence the empty operand list; its fold hands back the
  // value attribute it carries.
  SmallVector<OpFoldResult, 1> results;
  if (failed(def->fold({}, results)))
    return Attribute();
  // The value may be any result of the op, so its own result number picks the entry. The bound
  // check covers a fold that succeeds with fewer results than that.
  unsigned number = cast<OpResult>(value).getResultNumber();
  if (number >= results.size())
    return Attribute();
  // A fold may also yield a Value in place of an attribute; the cast then gives null, the same
  // answer as for a non-constant.
  return results[number].dyn_cast<Attribute>();
}

// Takes either form of a mixed entry: an attribute is read directly, and a value is traced to its
// constant through getConstantAttrOfValue. The type of the integer is not checked, so an index and
// an i64 constant of 4 both give 4. A null entry or a non-integer constant gives nullopt.
std::optional<int64_t> detail::getConstantIndexOf(OpFoldResult ofr) {
  if (!ofr)
    return std::nullopt;
  Attribute attr = ofr.dyn_cast<Attribute>();
  if (!attr)
    attr = getConstantAttrOfValue(ofr.dyn_cast<Value>());
  if (auto integer = dyn_cast_or_null<IntegerAttr>(attr))
    return integer.getInt();
  return std::nullopt;
}

std::optional<int64_t> detail::getConstantIndexOf(Value value) {
  return getConstantIndexOf(OpFoldResult(value));
}

// Splits a mixed list into SSA values and a static list with a kDynamic marker at each value's
// place. For [%a, 4, %b], `dynamics` gains %a, %b and `statics` gains kDynamic, 4, kDynamic. Both
// outputs are appended to, not cleared, which lets addOffsetSizeStride gather three lists into one
// `dynamics`.
void detail::splitMixedList(ArrayRef<OpFoldResult> mixed, SmallVectorImpl<Value>& dynamics,
                            SmallVectorImpl<int64_t>& statics) {
  for (OpFoldResult ofr : mixed) {
    if (Value value = ofr.dyn_cast<Value>()) {
      dynamics.push_back(value);
      statics.push_back(ShapedType::kDynamic);
      continue;
    }
    auto integer = dyn_cast_or_null<IntegerAttr>(ofr.dyn_cast<Attribute>());
    // An entry that is neither a value nor an integer attribute still takes a place, so `statics`
    // grows by one for each input entry.
    statics.push_back(integer ? integer.getInt() : ShapedType::kDynamic);
  }
}

// The reverse of splitMixedList: each marker takes the next unused value, and other numbers become
// index attributes whatever integer type they once had. Statics kDynamic, 4, kDynamic with values
// %a, %b give back [%a, 4, %b].
SmallVector<OpFoldResult> detail::joinMixedList(ArrayRef<int64_t> statics, ValueRange dynamics,
                                                TavrelContext* ctx) {
  SmallVector<OpFoldResult> result;
  unsigned next = 0;
  Type index = IndexType::get(ctx);
  for (int64_t value : statics) {
    if (ShapedType::isDynamic(value)) {
      // With too few values, a null entry holds the place, so the result stays as long as
      // `statics` and later entries keep their positions.
      if (next < dynamics.size())
        result.push_back(OpFoldResult(dynamics[next++]));
      else
        result.push_back(OpFoldResult());
      continue;
    }
    result.push_back(OpFoldResult(IntegerAttr::get(index, value)));
  }
  return result;
}

// Tests whether `candidate` can be obtained from `full` by dropping extents of 1. For full [1, 4,
// 1, 8] and candidate [4, 8], the first 1 is dropped, 4 matches, the next 1 is dropped and 8
// matches, so `next` ends at 2 and the answer is true. A dynamic extent on either side matches any
// extent.
bool detail::isRankReducedShapeOf(ArrayRef<int64_t> full, ArrayRef<int64_t> candidate) {
  size_t next = 0;
  for (int64_t extent : full) {
    if (next < candidate.size() && (extent == candidate[next] || ShapedType::isDynamic(extent) ||
                                    ShapedType::isDynamic(candidate[next]))) {
      ++next;
      continue;
    }
    // An extent that matched nothing may only be dropped if it is statically 1; an unmatched
    // dynamic extent is refused as well.
    if (extent != 1)
      return false;
  }
  // Candidate extents left over mean that its shape has dimensions `full` cannot supply.
  return next == candidate.size();
}

unsigned detail::countDynamic(ArrayRef<int64_t> statics) {
  unsigned count = 0;
  for (int64_t value : statics)
    if (ShapedType::isDynamic(value))
      ++count;
  return count;
}

// Reads a bracketed list such as [%a, 4] into the split form: here `values` gains %a, and
// `integers` gains kDynamic and 4. Both vectors are appended to, so parseOffsetSizeStride can pass
// the same `values` for all three lists.
ParseResult detail::parseMixedIndexList(OpAsmParser& parser,
                                        SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values,
                                        SmallVectorImpl<int64_t>& integers) {
  return parser.parseCommaSeparatedList(AsmParser::Delimiter::Square, [&]() -> ParseResult {
    OpAsmParser::UnresolvedOperand operand;
    OptionalParseResult parsedOperand = parser.parseOptionalOperand(operand);
    // No value means that the next token does not start an operand, so an integer is tried
    // instead. A value that holds a failure means an operand was begun but is malformed, and that
    // must not fall through to the integer case.
    if (parsedOperand.has_value()) {
      if (failed(*parsedOperand))
        return failure();
      values.push_back(operand);
      integers.push_back(ShapedType::kDynamic);
      return success();
    }
    int64_t integer = 0;
    if (parser.parseInteger(integer))
      return failure();
    integers.push_back(integer);
    return success();
  });
}

// Writes the form that parseMixedIndexList reads, taking values in order at the markers. If the
// values run out, the raw number is printed, so an op that would not verify can still be dumped
// without reading past `values`.
void detail::printMixedIndexList(OpAsmPrinter& printer, ArrayRef<int64_t> integers,
                                 ValueRange values) {
  raw_ostream& os = printer.getStream();
  os << "[";
  unsigned next = 0;
  for (size_t i = 0; i < integers.size(); ++i) {
    if (i)
      os << ", ";
    if (ShapedType::isDynamic(integers[i]) && next < values.size())
      printer.printOperand(values[next++]);
    else
      os << integers[i];
  }
  os << "]";
}

//===----------------------------------------------------------------------===//
// Offset, size and stride lists
//===----------------------------------------------------------------------===//

detail::OffsetSizeStrideLayout detail::getOffsetSizeStrideLayout(Operation* op, unsigned leading,
                                                                 ArrayRef<int64_t> staticOffsets,
                                                                 ArrayRef<int64_t> staticSizes,
                                                                 ArrayRef<int64_t> staticStrides) {
  // Locates the three runs of dynamic operands, stored back to back after the leading ones. With
  // leading = 1, four operands and one dynamic offset, two dynamic sizes and no dynamic stride,
  // offsets begin at 1 (count 1), sizes at 2 (count 2) and strides at 4 (count 0).
  OffsetSizeStrideLayout layout;
  unsigned available = op->getNumOperands();
  // Clamped because printing may meet an op with too few operands. It keeps `cursor` at or below
  // `available`, so the unsigned subtraction in `take` cannot wrap.
  unsigned cursor = std::min(leading, available);
  auto take = [&](ArrayRef<int64_t> statics, unsigned& begin, unsigned& count) {
    begin = cursor;
    count = std::min(countDynamic(statics), available - cursor);
    cursor += count;
  };
  // Each call moves the shared cursor, so the calls must follow the operand order: offsets, sizes,
  // strides.
  take(staticOffsets, layout.offsetsBegin, layout.numOffsets);
  take(staticSizes, layout.sizesBegin, layout.numSizes);
  take(staticStrides, layout.stridesBegin, layout.numStrides);
  return layout;
}

// The checks build on each other: list lengths first, then static sizes, then the operand count,
// and last the operand types. Only sizes are tested for sign; offsets and strides may be negative.
LogicalResult detail::verifyOffsetSizeStride(Operation* op, unsigned leading, unsigned rank,
                                             ArrayRef<int64_t> staticOffsets,
                                             ArrayRef<int64_t> staticSizes,
                                             ArrayRef<int64_t> staticStrides) {
  struct Entry {
    StringRef name;
    ArrayRef<int64_t> values;
  } entries[] = {{"offset", staticOffsets}, {"size", staticSizes}, {"stride", staticStrides}};
  // Starts from the leading operands and adds one per marker. With leading = 1, offsets [kDynamic,
  // 0], sizes [4, kDynamic] and strides [1, 1], three operands are expected.
  unsigned expectedOperands = leading;
  for (const Entry& entry : entries) {
    if (entry.values.size() != rank)
      return op->emitOpError() << "expected " << rank << " " << entry.name << " values, but got "
                               << unsigned(entry.values.size());
    expectedOperands += countDynamic(entry.values);
  }
  for (int64_t size : staticSizes)
    if (!ShapedType::isDynamic(size) && size < 0)
      return op->emitOpError() << "expected sizes to be non-negative, but got " << size;
  // A static window whose element count overflows has no type to be.
  if (!ShapedType::isDynamicShape(staticSizes) && ShapedType::getNumElements(staticSizes) < 0)
    return op->emitOpError() << "expected the element count of the static sizes to fit in 64 bits";
  if (op->getNumOperands() != expectedOperands)
    return op->emitOpError() << "expected " << expectedOperands
                             << " operands (one per dynamic offset, size and "
                                "stride), but found "
                             << op->getNumOperands();
  // Leading operands are skipped, since their types are for the op itself to check.
  for (unsigned i = leading; i < op->getNumOperands(); ++i)
    if (!op->getOperand(i).getType().isIndex())
      return op->emitOpError() << "expected offsets, sizes and strides of index "
                                  "type, but operand #"
                               << i << " is " << op->getOperand(i).getType();
  return success();
}

ParseResult detail::parseOffsetSizeStride(OpAsmParser& parser,
                                          SmallVectorImpl<OpAsmParser::UnresolvedOperand>& dynamics,
                                          SmallVectorImpl<int64_t>& staticOffsets,
                                          SmallVectorImpl<int64_t>& staticSizes,
                                          SmallVectorImpl<int64_t>& staticStrides) {
  // The lists are read left to right, and the first failure stops the rest. All operands land in
  // one flat list in the order offsets, sizes, strides, which is the order
  // getOffsetSizeStrideLayout assumes.
  return failure(parseMixedIndexList(parser, dynamics, staticOffsets) ||
                 parseMixedIndexList(parser, dynamics, staticSizes) ||
                 parseMixedIndexList(parser, dynamics, staticStrides));
}

void detail::printOffsetSizeStride(OpAsmPrinter& printer, Operation* op, unsigned leading,
                                   ArrayRef<int64_t> staticOffsets, ArrayRef<int64_t> staticSizes,
                                   ArrayRef<int64_t> staticStrides) {
  OffsetSizeStrideLayout layout =
      getOffsetSizeStrideLayout(op, leading, staticOffsets, staticSizes, staticStrides);
  OperandRange operands = op->getOperands();
  printMixedIndexList(printer, staticOffsets,
                      operands.slice(layout.offsetsBegin, layout.numOffsets));
  printer << " ";
  printMixedIndexList(printer, staticSizes, operands.slice(layout.sizesBegin, layout.numSizes));
  printer << " ";
  printMixedIndexList(printer, staticStrides,
                      operands.slice(layout.stridesBegin, layout.numStrides));
}

void detail::addOffsetSizeStride(OpBuilder& builder, OperationState& state,
                                 ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
                                 ArrayRef<OpFoldResult> strides) {
  // One vector collects the values of all three lists, so the split order here fixes the operand
  // order. Any leading operands must already be in `state`, because the dynamic ones are appended
  // behind them.
  SmallVector<Value, 4> dynamics;
  SmallVector<int64_t, 4> staticOffsets, staticSizes, staticStrides;
  splitMixedList(offsets, dynamics, staticOffsets);
  splitMixedList(sizes, dynamics, staticSizes);
  splitMixedList(strides, dynamics, staticStrides);
  state.addOperands(dynamics);
  addStaticOffsetSizeStride(builder, state, staticOffsets, staticSizes, staticStrides);
}

void detail::buildOffsetSizeStrideOp(OpBuilder& builder, OperationState& state,
                                     ValueRange leadingOperands, Type resultType,
                                     ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
                                     ArrayRef<OpFoldResult> strides,
                                     ArrayRef<NamedAttribute> attrs) {
  // Leading operands go first, as the layout counts the dynamic ones from behind them.
  state.addOperands(leadingOperands);
  addOffsetSizeStride(builder, state, offsets, sizes, strides);
  state.addTypes(resultType);
  state.addAttributes(attrs);
}

void detail::addStaticOffsetSizeStride(Builder& builder, OperationState& state,
                                       ArrayRef<int64_t> staticOffsets,
                                       ArrayRef<int64_t> staticSizes,
                                       ArrayRef<int64_t> staticStrides) {
  // The parser and the mixed-list builder both store their static lists through here, so the
  // attribute names stay the same on either route.
  state.addAttribute("static_offsets", builder.getDenseI64ArrayAttr(staticOffsets));
  state.addAttribute("static_sizes", builder.getDenseI64ArrayAttr(staticSizes));
  state.addAttribute("static_strides", builder.getDenseI64ArrayAttr(staticStrides));
}

// Parses a form such as `%src[%a, 0] [4, 8] [1, 1] : S to R`. Operand types appear only at the
// end, so operands are held unresolved until then. The source is resolved before the dynamic
// values and so becomes operand 0, which printSourceWindowOp relies on with its leading count of
// 1.
ParseResult detail::parseSourceWindowOp(OpAsmParser& parser, OperationState& state) {
  OpAsmParser::UnresolvedOperand source;
  SmallVector<OpAsmParser::UnresolvedOperand, 4> dynamics;
  SmallVector<int64_t, 4> offsets, sizes, strides;
  Type sourceType, resultType;
  if (parser.parseOperand(source) ||
      parseOffsetSizeStride(parser, dynamics, offsets, sizes, strides) ||
      parser.parseOptionalAttrDict(state.attributes) || parser.parseColonType(sourceType) ||
      parser.parseKeyword("to") || parser.parseType(resultType) ||
      parser.resolveOperand(source, sourceType, state.operands) ||
      parser.resolveOperands(dynamics, parser.getBuilder().getIndexType(), state.operands))
    return failure();
  addStaticOffsetSizeStride(parser.getBuilder(), state, offsets, sizes, strides);
  state.addTypes(resultType);
  return success();
}

void detail::printSourceWindowOp(OpAsmPrinter& printer, Operation* op,
                                 ArrayRef<int64_t> staticOffsets, ArrayRef<int64_t> staticSizes,
                                 ArrayRef<int64_t> staticStrides) {
  printer << " ";
  printer.printOperand(op->getOperand(0));
  // The static lists are shown only inside the brackets; the dictionary printed afterwards holds
  // just the discardable attributes, so nothing appears twice.
  printOffsetSizeStride(printer, op, /*leading=*/1, staticOffsets, staticSizes, staticStrides);
  printAttrsAndTypeArrow(printer, op, op->getOperand(0).getType(), "to",
                         op->getResult(0).getType());
}

void detail::printAttrsAndTypeArrow(OpAsmPrinter& printer, Operation* op, Type from,
                                    StringRef keyword, Type to) {
  printer.printOptionalAttrDict(op->getDiscardableAttrs());
  printer << " : ";
  printer.printType(from);
  printer << " " << keyword << " ";
  printer.printType(to);
}

InFlightDiagnostic detail::emitCastIncompatible(Operation* op) {
  return op->emitOpError() << "operand type " << op->getOperand(0).getType() << " and result type "
                           << op->getResult(0).getType() << " are cast incompatible";
}

// The compatibility callback works on type ranges, so the single operand and result types are each
// wrapped as a range of one. The op must have at least one operand and one result.
LogicalResult detail::verifyShapeCast(Operation* op, bool (*areCompatible)(TypeRange, TypeRange)) {
  Type sourceType = op->getOperand(0).getType();
  Type resultType = op->getResult(0).getType();
  if (!areCompatible(TypeRange(sourceType), TypeRange(resultType)))
    return emitCastIncompatible(op);
  return success();
}

//===----------------------------------------------------------------------===//
// Extent queries and sized allocations
//===----------------------------------------------------------------------===//

void detail::buildDimLikeOp(OpBuilder& builder, OperationState& state, Value source, Value index) {
  // The operand order is fixed: printDimLikeOp reads the source as operand 0 and the index as
  // operand 1.
  state.addOperands({source, index});
  state.addTypes(builder.getIndexType());
}

// Parses `%source, %index : type`. The written type belongs to the source alone; the index operand
// and the result are both of index type, so neither is spelled out.
ParseResult detail::parseDimLikeOp(OpAsmParser& parser, OperationState& state) {
  OpAsmParser::UnresolvedOperand source, index;
  Type type;
  Type indexType = parser.getBuilder().getIndexType();
  if (parser.parseOperand(source) || parser.parseComma() || parser.parseOperand(index) ||
      parser.parseOptionalAttrDict(state.attributes) || parser.parseColonType(type) ||
      parser.resolveOperand(source, type, state.operands) ||
      parser.resolveOperand(index, indexType, state.operands))
    return failure();
  state.addTypes(indexType);
  return success();
}

void detail::printDimLikeOp(OpAsmPrinter& printer, Operation* op) {
  printer << " ";
  printer.printOperand(op->getOperand(0));
  printer << ", ";
  printer.printOperand(op->getOperand(1));
  printer.printOptionalAttrDict(op->getDiscardableAttrs());
  printer << " : ";
  printer.printType(op->getOperand(0).getType());
}

// Parses `(%a, %b) : type`, where the type is that of the result. The sizes need no types in the
// text because they are always resolved as index.
ParseResult detail::parseDynamicSizesOp(OpAsmParser& parser, OperationState& state) {
  SmallVector<OpAsmParser::UnresolvedOperand, 4> sizes;
  Type type;
  if (parser.parseOperandList(sizes, AsmParser::Delimiter::Paren) ||
      parser.parseOptionalAttrDict(state.attributes) || parser.parseColonType(type) ||
      parser.resolveOperands(sizes, parser.getBuilder().getIndexType(), state.operands))
    return failure();
  state.addTypes(type);
  return success();
}

void detail::printDynamicSizesOp(OpAsmPrinter& printer, Operation* op) {
  printer << "(";
  printer.printOperands(op->getOperands());
  printer << ")";
  printer.printOptionalAttrDict(op->getDiscardableAttrs());
  printer << " : ";
  printer.printType(op->getResult(0).getType());
}

// Maps a dimension to the operand that holds its size. Static dimensions have no operand, so the
// position counts dynamic dimensions only: for extents ?, 4, ? dimension 2 is the second dynamic
// one and its size is operand 1. Null is returned for a null type, a dimension out of range, a
// static dimension or a missing operand.
Value detail::getDynamicSizeOperand(Operation* op, ShapedType type, unsigned index) {
  if (!type || index >= type.getRank() || !type.isDynamicDim(index))
    return Value();
  unsigned position = type.getDynamicDimIndex(index);
  if (position >= op->getNumOperands())
    return Value();
  return op->getOperand(position);
}

// Requires one operand per dynamic dimension and no other operands. getDynamicSizeOperand depends
// on this, as it counts sizes from operand 0.
LogicalResult detail::verifyDynamicSizeOperands(Operation* op, ShapedType type) {
  if (int64_t(op->getNumOperands()) != type.getNumDynamicDims())
    return op->emitOpError() << "incorrect number of dynamic sizes, has " << op->getNumOperands()
                             << ", expected " << type.getNumDynamicDims();
  for (Value size : op->getOperands())
    if (!size.getType().isIndex())
      return op->emitOpError() << "expected sizes of index type, but got " << size.getType();
  return success();
}
