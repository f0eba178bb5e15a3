//===- OpClassSupport.cpp - Helpers of the generated op members -----------===//
//
// The predicates behind the constraint functions of the generated op
// classes, and the defaults their accessors build.
//
//===----------------------------------------------------------------------===//

#include "ops/core/OpClassSupport.h"

#include "ops/core/StructuredOpSupport.h"

#include "interfaces/VerifiedKeySet.h"

#include "quarn/APInt.h"
#include "tavrel/brivel/BrivelDialect.h"

using namespace tavrel;

namespace tavrel::brivel::detail {

// Carries the table-driven behaviour shared by the generated op classes: type and attribute
// predicates, property conversion, hashing, bytecode, verification, and the building and maps of
// named ops. A KoltOpInfo describes one op, and its properties table gives byte offsets that
// slotOf and segmentsOf turn into handles and counts inside an untyped properties struct, so
// `prop` must point at the struct which that table describes. Operand groups are located from the
// stored segment counts where the op has them, and otherwise from the total operand count.
// Verification checks required attributes, then constraints, then operands, then results, and
// remembers the combinations that passed. Named ops take their loops and maps either from their
// record or from the rank of their first init.
MutableOperandRange koltMutableGroup(Operation* op, std::pair<unsigned, unsigned> range,
                                     unsigned group, bool segmented) {
  range = koltClampRange(range, op->getNumOperands());
  if (!segmented)
    return MutableOperandRange(op, range.first, range.second);
  // The registered name holds the names as uniqued strings: no lookup per
  // call. The binding carries no counts: the range reads them from the op
  // when it changes the operands.
  ArrayRef<StringAttr> names = op->getName().getAttributeNames();
  // Taking back() relies on the segment sizes name being the last of the registered attribute
  // names. An op name without registered names gets the string uniqued here instead.
  StringAttr name =
      names.empty() ? StringAttr::get(op->getContext(), "operandSegmentSizes") : names.back();
  MutableOperandRange::OperandSegment segment(group, NamedAttribute(name, Attribute()));
  return MutableOperandRange(op, range.first, range.second, segment);
}

// getMemoizedIndexingMaps returns a cached array without comparing it with the op's current
// strides or dilations, so the maps have to be dropped when either changes.
void koltDropMemoizedMaps(Operation* op) {
  op->removeAttr(BrivelDialect::kMemoizedIndexingMapsAttrName);
}

// The value is zero-extended, so the sign is lost: an i8 attribute of -1 gives 255.
uint64_t koltLow64Bits(IntegerAttr attr) {
  return attr.getValue().getZExtValue();
}

// `n` is both the shape and the number of ones, so the two agree: n = 2 gives a tensor<2xi64>
// holding [1, 1]. It must not be negative, as the cast to size_t would turn -1 into an enormous
// count.
DenseIntElementsAttr koltAllOnesI64Elements(TavrelContext* ctx, int64_t n) {
  auto type = RankedTensorType::get({n}, IntegerType::get(ctx, 64));
  SmallVector<int64_t, 3> ones(static_cast<size_t>(n), 1);
  return DenseIntElementsAttr::get(type, ones);
}

ArrayAttr koltAffineMapArrayAttr(TavrelContext* ctx, ArrayRef<AffineMap> maps) {
  SmallVector<Attribute, 4> attrs;
  attrs.reserve(maps.size());
  for (AffineMap map : maps)
    attrs.push_back(AffineMapAttr::get(map));
  return ArrayAttr::get(ctx, attrs);
}

// A null type fails the test, so the element type checks below need no null test of their own.
bool koltIsNonTokenType(Type type) {
  return type && !isa<TokenType>(type);
}

bool koltIsShapedOfNonToken(Type type) {
  auto shaped = dyn_cast_or_null<ShapedType>(type);
  return shaped && koltIsNonTokenType(shaped.getElementType());
}

bool koltIsRankedTensorOfNonToken(Type type, int64_t rank) {
  auto tensor = dyn_cast_or_null<RankedTensorType>(type);
  if (!tensor || !koltIsNonTokenType(tensor.getElementType()))
    return false;
  // A negative `rank` accepts any rank. With rank 2, a 4x8 tensor passes and a tensor with one
  // dimension fails.
  return rank < 0 || int64_t(tensor.getShape().size()) == rank;
}

bool koltIsTensorOfNonToken(Type type) {
  auto tensor = dyn_cast_or_null<TensorType>(type);
  return tensor && koltIsNonTokenType(tensor.getElementType());
}

bool koltIsStovaOrRankedTensorOfNonToken(Type type) {
  if (auto stova = dyn_cast_or_null<StovaType>(type))
    return koltIsNonTokenType(stova.getElementType());
  return koltIsRankedTensorOfNonToken(type);
}

// [0, 2, 5] passes, [0, 2, 2] is sorted but fails on its equal neighbours, and [2, 0] fails the
// sort test. An empty array passes both tests.
bool koltIsStrictlyIncreasingI64Array(Attribute attr) {
  auto array = dyn_cast_or_null<DenseI64ArrayAttr>(attr);
  if (!array)
    return false;
  ArrayRef<int64_t> values = array.asArrayRef();
  // Sorted first, then no two neighbours equal.
  if (!std::is_sorted(values.begin(), values.end()))
    return false;
  return std::adjacent_find(values.begin(), values.end()) == values.end();
}

bool koltIsSignlessI64ElementsOfShape(Attribute attr, int64_t n) {
  auto elements = dyn_cast_or_null<DenseIntElementsAttr>(attr);
  if (!elements)
    return false;
  auto elementType = dyn_cast<IntegerType>(elements.getElementType());
  if (!elementType || elementType.getWidth() != 64 || !elementType.isSignless())
    return false;
  ArrayRef<int64_t> shape = elements.getType().getShape();
  // The shape is compared, not the element count: for n = 2 the shape [2] passes, while [1, 2]
  // fails although it also holds two elements.
  return shape.size() == 1 && shape[0] == n;
}

bool koltIsSignlessI64Attr(Attribute attr, bool nonNegative) {
  auto integer = dyn_cast_or_null<IntegerAttr>(attr);
  if (!integer)
    return false;
  auto type = dyn_cast<IntegerType>(integer.getType());
  if (!type || type.getWidth() != 64 || !type.isSignless())
    return false;
  // The type was pinned to 64 bits above, so the sign-extended read loses nothing. A value of -1
  // passes only when `nonNegative` is false.
  return !nonNegative || integer.getValue().getSExtValue() >= 0;
}

bool koltHasOneBlock(Region& region) {
  return region.getNumBlocks() == 1;
}

} // namespace tavrel::brivel::detail

//===----------------------------------------------------------------------===//
// Properties tables
//===----------------------------------------------------------------------===//

namespace tavrel::brivel::detail {

namespace {
constexpr StringRef kSegmentsName = "operandSegmentSizes";
// This spelling is accepted when a name is looked up, while appendAll writes the counts under
// kSegmentsName.
constexpr StringRef kLegacySegmentsName = "operand_segment_sizes";

// The offset counts bytes, hence the step through char*. The reference lets callers assign the
// handle in place, whereas the const overload returns a copy of it.
Attribute& slotOf(const KoltPropertyInfo& info, void* prop) {
  return *reinterpret_cast<Attribute*>(static_cast<char*>(prop) + info.offset);
}
Attribute slotOf(const KoltPropertyInfo& info, const void* prop) {
  return *reinterpret_cast<const Attribute*>(static_cast<const char*>(prop) + info.offset);
}
// A view of the counts where they are stored: writing through it changes the properties. It is
// empty for ops without segment counts.
MutableArrayRef<int32_t> segmentsOf(const KoltPropertiesTable& table, void* prop) {
  return {reinterpret_cast<int32_t*>(static_cast<char*>(prop) + table.segmentsOffset),
          table.numSegments};
}
ArrayRef<int32_t> segmentsOf(const KoltPropertiesTable& table, const void* prop) {
  return {reinterpret_cast<const int32_t*>(static_cast<const char*>(prop) + table.segmentsOffset),
          table.numSegments};
}
bool isPropertyName(const KoltPropertiesTable& table, StringRef name) {
  for (const KoltPropertyInfo& info : table.record)
    if (info.name == name)
      return true;
  return false;
}
bool isSegmentsName(StringRef name) {
  return name == kSegmentsName || name == kLegacySegmentsName;
}

// The emitter may be null, as it is when koltBuildNamedOp converts properties. The failure result
// then stands alone, so every use of the emitter here and in convertProperty is guarded.
LogicalResult requireDictionary(DictionaryAttr dict, function_ref<InFlightDiagnostic()> emitError) {
  if (dict)
    return success();
  if (emitError)
    emitError() << "expected DictionaryAttr to set properties";
  return failure();
}

/// Stores `value` in the property's slot when it is of the property's kind.
LogicalResult convertProperty(const KoltPropertyInfo& info, void* prop, Attribute value,
                              function_ref<InFlightDiagnostic()> emitError) {
  // A refused value leaves the slot as it was. Properties converted earlier in the same dictionary
  // keep their new values, so a failed conversion can leave the struct partly updated.
  if (!info.kind->accepts(value)) {
    if (emitError)
      emitError() << "Invalid attribute `" << info.name << "` in property conversion: " << value;
    return failure();
  }
  slotOf(info, prop) = value;
  return success();
}

// Unset properties are skipped, but the counts are appended whenever the op has them, even when
// they are all zero.
void appendAll(const KoltPropertiesTable& table, TavrelContext* ctx, const void* prop,
               SmallVectorImpl<NamedAttribute>& attrs) {
  for (const KoltPropertyInfo& info : table.record)
    if (Attribute value = slotOf(info, prop))
      attrs.push_back(NamedAttribute(StringAttr::get(ctx, info.name), value));
  if (table.numSegments)
    attrs.push_back(NamedAttribute(StringAttr::get(ctx, kSegmentsName),
                                   DenseI32ArrayAttr::get(ctx, segmentsOf(table, prop))));
}
} // namespace

LogicalResult koltVerifyGroups(Operation* op, ArrayRef<KoltGroupCheck> groups, StringRef kind,
                               function_ref<ValueRange(unsigned)> groupAt) {
  // Counts values, not groups, so messages name the position in the whole operand or result list.
  // After a first group of two values, the value of the next group is #2.
  unsigned index = 0;
  for (unsigned i = 0; i < groups.size(); ++i) {
    ValueRange group = groupAt(i);
    if (groups[i].optional && group.size() > 1)
      return op->emitOpError() << kind << " group starting at #" << index
                               << " requires 0 or 1 element, but found " << group.size();
    if (!groups[i].check) {
      // Values of a group without a check still count, or later messages would name the wrong
      // position.
      index += unsigned(group.size());
      continue;
    }
    for (Value value : group)
      if (failed(groups[i].check(op, value.getType(), kind, index++)))
        return failure();
  }
  return success();
}

// The lenient conversion: a name missing from the dictionary leaves its slot untouched, unknown
// names are ignored, and the counts may be absent. koltSetPropertiesFromParsedAttr is the strict
// counterpart.
LogicalResult koltSetPropertiesFromAttr(const KoltPropertiesTable& table, void* prop,
                                        Attribute attr,
                                        function_ref<InFlightDiagnostic()> emitError) {
  auto dict = dyn_cast_or_null<DictionaryAttr>(attr);
  if (failed(requireDictionary(dict, emitError)))
    return failure();
  for (const KoltPropertyInfo& info : table.record)
    if (Attribute value = dict.get(info.name))
      if (failed(convertProperty(info, prop, value, emitError)))
        return failure();
  if (!table.numSegments)
    return success();
  // When both spellings are present, the current one wins.
  Attribute segments = dict.get(kSegmentsName);
  if (!segments)
    segments = dict.get(kLegacySegmentsName);
  if (!segments)
    return success();
  // A function_ref does not own its callable, so this lambda is a named local that outlives the
  // conversion call. It calls `emitError` unconditionally and is therefore passed on only when
  // that emitter exists.
  auto segmentsEmitError = [&]() -> InFlightDiagnostic {
    auto diag = emitError();
    diag << "for `operandSegmentSizes`: ";
    return diag;
  };
  return convertFromAttribute(segmentsOf(table, prop), segments,
                              emitError ? function_ref<InFlightDiagnostic()>(segmentsEmitError)
                                        : function_ref<InFlightDiagnostic()>());
}

// The strict conversion for parsed text: a missing required property or an unknown key is an
// error. It does not write the segment counts.
LogicalResult koltSetPropertiesFromParsedAttr(const KoltPropertiesTable& table, void* prop,
                                              Attribute attr,
                                              function_ref<InFlightDiagnostic()> emitError) {
  auto dict = dyn_cast_or_null<DictionaryAttr>(attr);
  if (failed(requireDictionary(dict, emitError)))
    return failure();
  // `declared` holds indices into `record`, so its order, not the record's, decides which missing
  // or invalid property is reported first.
  for (uint8_t index : table.declared) {
    const KoltPropertyInfo& info = table.record[index];
    if (Attribute value = dict.get(info.name)) {
      if (failed(convertProperty(info, prop, value, emitError)))
        return failure();
    } else if (info.required) {
      if (emitError)
        emitError() << "expected key entry for " << info.name
                    << " in DictionaryAttr to set Properties.";
      return failure();
    }
  }
  // Unknown keys are looked for only after the known ones converted, so a bad value is reported in
  // preference to a stray key.
  for (const NamedAttribute& entry : dict) {
    StringRef key = entry.getName().getValue();
    if (isPropertyName(table, key))
      continue;
    if (emitError)
      emitError() << "unknown key '" << entry.getName() << "' when parsing properties dictionary";
    return failure();
  }
  return success();
}

Attribute koltGetPropertiesAsAttr(const KoltPropertiesTable& table, TavrelContext* ctx,
                                  const void* prop) {
  SmallVector<NamedAttribute, 4> attrs;
  appendAll(table, ctx, prop, attrs);
  // With no property set and no counts the answer is a null attribute, not an empty dictionary.
  if (attrs.empty())
    return {};
  return DictionaryAttr::get(ctx, attrs);
}

hash_code koltHashProperties(const KoltPropertiesTable& table, const void* prop) {
  // The order of hash_combine over the handles, then the counts.
  uint64_t state = quarn::detail::hashSeed;
  // Hashing the handle's pointer is enough because attributes are uniqued: equal values share one
  // pointer. An unset property still feeds its null handle into the chain, so later ones keep
  // their place.
  for (const KoltPropertyInfo& info : table.record)
    state = quarn::detail::combine64(
        state, uint64_t(size_t(quarn::hash_value(slotOf(info, prop).getAsOpaquePointer()))));
  if (table.numSegments) {
    ArrayRef<int32_t> segments = segmentsOf(table, prop);
    state = quarn::detail::combine64(
        state, uint64_t(size_t(quarn::hash_combine_range(segments.begin(), segments.end()))));
  }
  return hash_code(size_t(state));
}

// There are two kinds of empty answer: a known but unset property gives an engaged optional
// holding a null attribute, while an unknown name gives nullopt. Callers have to tell them apart.
std::optional<Attribute> koltGetInherentAttr(const KoltPropertiesTable& table, TavrelContext* ctx,
                                             const void* prop, StringRef name) {
  for (const KoltPropertyInfo& info : table.record)
    if (info.name == name)
      return slotOf(info, prop);
  if (table.numSegments && isSegmentsName(name))
    return Attribute(DenseI32ArrayAttr::get(ctx, segmentsOf(table, prop)));
  return std::nullopt;
}

void koltSetInherentAttr(const KoltPropertiesTable& table, void* prop, StringRef name,
                         Attribute value) {
  for (const KoltPropertyInfo& info : table.record) {
    if (info.name == name) {
      // A value of the wrong kind clears the slot without a message, unlike convertProperty, which
      // reports it and keeps the old value. Passing null is the way to unset a property.
      slotOf(info, prop) = value && info.kind->accepts(value) ? value : Attribute();
      return;
    }
  }
  if (!table.numSegments || !isSegmentsName(name))
    return;
  auto array = dyn_cast_or_null<DenseI32ArrayAttr>(value);
  // An array of another length is ignored and the old counts stay. copy_n reads exactly
  // numSegments elements and would run past the end of a shorter array.
  if (!array || array.size() != table.numSegments)
    return;
  std::copy_n(array.asArrayRef().begin(), table.numSegments, segmentsOf(table, prop).begin());
}

void koltPopulateInherentAttrs(const KoltPropertiesTable& table, TavrelContext* ctx,
                               const void* prop, NamedAttrList& attrs) {
  // appendAll fills a SmallVectorImpl, which NamedAttrList is not, so the entries pass through a
  // local vector.
  SmallVector<NamedAttribute, 4> entries;
  appendAll(table, ctx, prop, entries);
  for (const NamedAttribute& entry : entries)
    attrs.push_back(entry);
}

// Checks attributes still held in a list, before they are stored as properties. An absent
// attribute passes even when it is required; koltVerifyInvariants reports that case.
LogicalResult koltVerifyInherentAttrs(const KoltPropertiesTable& table, OperationName opName,
                                      NamedAttrList& attrs,
                                      function_ref<InFlightDiagnostic()> emitError) {
  ArrayRef<StringAttr> names = opName.getAttributeNames();
  for (size_t i = 0; i < table.record.size(); ++i) {
    const KoltPropertyInfo& info = table.record[i];
    if (!info.constraint)
      continue;
    // The registered names run parallel to the record, so index i names the same property in both.
    // The uniqued name is preferred, and the record's plain string serves where the op name has
    // fewer names.
    Attribute attr = names.size() > i ? attrs.get(names[i]) : attrs.get(info.name);
    if (attr && failed(info.constraint(attr, info.name, emitError)))
      return failure();
  }
  return success();
}

// `stream` fixes the order: an item of 0 or more is a record index, and a negative one marks where
// the counts sit before version 6. For {0, -1, 1}, version 5 reads property 0, the counts, then
// property 1; version 6 reads properties 0 and 1, then the counts as a sparse array.
LogicalResult koltReadProperties(const KoltPropertiesTable& table, DialectBytecodeReader& reader,
                                 void* prop) {
  for (int8_t item : table.stream) {
    if (item >= 0) {
      const KoltPropertyInfo& info = table.record[size_t(item)];
      if (failed(info.kind->read(reader, slotOf(info, prop), info.required)))
        return failure();
      continue;
    }
    if (reader.getBytecodeVersion() >= 6)
      continue;
    DenseI32ArrayAttr segments;
    if (failed(reader.readAttribute(segments)))
      return failure();
    // A longer array would write past the counts' storage. A shorter one fills the leading counts
    // and leaves the others as they were.
    if (segments.size() > table.numSegments) {
      reader.emitError() << "size mismatch for operand/result_segment_size";
      return failure();
    }
    std::copy(segments.asArrayRef().begin(), segments.asArrayRef().end(),
              segmentsOf(table, prop).begin());
  }
  if (table.numSegments && reader.getBytecodeVersion() >= 6 &&
      failed(reader.readSparseArray(segmentsOf(table, prop))))
    return failure();
  return success();
}

// Has to mirror koltReadProperties item for item, with the same stream order and the same switch
// at version 6, or the reader would take one field for another.
void koltWriteProperties(const KoltPropertiesTable& table, DialectBytecodeWriter& writer,
                         TavrelContext* ctx, const void* prop) {
  for (int8_t item : table.stream) {
    if (item >= 0) {
      const KoltPropertyInfo& info = table.record[size_t(item)];
      // The reader passes the same `required` flag to the property's read function, so changing
      // that flag for a property changes the encoding on both sides.
      if (info.required)
        writer.writeAttribute(slotOf(info, prop));
      else
        writer.writeOptionalAttribute(slotOf(info, prop));
    } else if (writer.getBytecodeVersion() < 6) {
      writer.writeAttribute(DenseI32ArrayAttr::get(ctx, segmentsOf(table, prop)));
    }
  }
  if (table.numSegments && writer.getBytecodeVersion() >= 6)
    writer.writeSparseArray(segmentsOf(table, prop));
}

} // namespace tavrel::brivel::detail

//===----------------------------------------------------------------------===//
// The members of KoltOp and the adaptors
//===----------------------------------------------------------------------===//

namespace tavrel::brivel::detail {

// This overload and the ones after it, down to koltWriteProperties, only pick out info.properties.
// The type of the first argument selects the table version, so the call does not recurse.
LogicalResult koltSetPropertiesFromAttr(const KoltOpInfo& info, void* prop, Attribute attr,
                                        KoltEmitter emitError) {
  return koltSetPropertiesFromAttr(info.properties, prop, attr, emitError);
}
LogicalResult koltSetPropertiesFromParsedAttr(const KoltOpInfo& info, void* prop, Attribute attr,
                                              KoltEmitter emitError) {
  return koltSetPropertiesFromParsedAttr(info.properties, prop, attr, emitError);
}
Attribute koltGetPropertiesAsAttr(const KoltOpInfo& info, TavrelContext* ctx, const void* prop) {
  return koltGetPropertiesAsAttr(info.properties, ctx, prop);
}
hash_code koltHashProperties(const KoltOpInfo& info, const void* prop) {
  return koltHashProperties(info.properties, prop);
}
std::optional<Attribute> koltGetInherentAttr(const KoltOpInfo& info, TavrelContext* ctx,
                                             const void* prop, StringRef name) {
  return koltGetInherentAttr(info.properties, ctx, prop, name);
}
void koltSetInherentAttr(const KoltOpInfo& info, void* prop, StringRef name, Attribute value) {
  koltSetInherentAttr(info.properties, prop, name, value);
}
void koltPopulateInherentAttrs(const KoltOpInfo& info, TavrelContext* ctx, const void* prop,
                               NamedAttrList& attrs) {
  koltPopulateInherentAttrs(info.properties, ctx, prop, attrs);
}
LogicalResult koltVerifyInherentAttrs(const KoltOpInfo& info, OperationName opName,
                                      NamedAttrList& attrs, KoltEmitter emitError) {
  return koltVerifyInherentAttrs(info.properties, opName, attrs, emitError);
}
LogicalResult koltReadProperties(const KoltOpInfo& info, DialectBytecodeReader& reader,
                                 void* prop) {
  return koltReadProperties(info.properties, reader, prop);
}
void koltWriteProperties(const KoltOpInfo& info, DialectBytecodeWriter& writer, TavrelContext* ctx,
                         const void* prop) {
  koltWriteProperties(info.properties, writer, ctx, prop);
}
ArrayRef<StringRef> koltAttributeNames(const KoltOpInfo& info) {
  return info.attributeNames;
}

namespace {
/// (start, length) of group `index` of `groups` among `count` values, where
/// the variadic groups share what the fixed ones leave.
std::pair<unsigned, unsigned> restIndexAndLength(ArrayRef<KoltGroupCheck> groups, unsigned count,
                                                 unsigned index) {
  return koltRestIndexAndLength(
      groups.size(), [&](size_t i) { return groups[i].variadic; }, count, index);
}
} // namespace

// Stored counts take precedence over the split derived from `count`. They come from a property and
// may not match the operands the op really has, so callers here clamp the result before slicing or
// counting.
std::pair<unsigned, unsigned> koltOperandIndexAndLength(const KoltOpInfo& info, const void* prop,
                                                        unsigned count, unsigned index) {
  const KoltPropertiesTable& table = info.properties;
  if (table.numSegments)
    return koltSegmentIndexAndLength(segmentsOf(table, prop), index);
  return restIndexAndLength(info.operands, count, index);
}

namespace {
/// Everything koltVerifyInvariants reads: the op's tables, its properties'
/// handles and counts, and its operand and result types.
VerifiedKey getInvariantsKey(Operation* op, const KoltOpInfo& info, const void* prop) {
  const KoltPropertiesTable& table = info.properties;
  VerifiedKey key;
  key.add(&info);
  for (const KoltPropertyInfo& property : table.record)
    key.add(slotOf(property, prop).getAsOpaquePointer());
  // Going through uint32_t keeps a negative count from being sign-extended: -1 is added as
  // 0xFFFFFFFF.
  for (int32_t count : segmentsOf(table, prop))
    key.add(uintptr_t(uint32_t(count)));
  key.add(uintptr_t(op->getNumOperands()));
  for (Value operand : op->getOperands())
    key.add(operand.getType().getAsOpaquePointer());
  key.add(uintptr_t(op->getNumResults()));
  for (Value result : op->getResults())
    key.add(result.getType().getAsOpaquePointer());
  return key;
}

LogicalResult verifyInvariantsUnremembered(Operation* op, const KoltOpInfo& info, const void* prop);
} // namespace

LogicalResult koltVerifyInvariants(Operation* op, const KoltOpInfo& info, const void* prop) {
  // The checks read only what the key holds, all uniqued: a key they
  // passed for passes again.
  VerifiedKeySet* verified = VerifiedKeySet::of(op);
  // Without a set to remember passes in, the checks run in full on each call.
  if (!verified)
    return verifyInvariantsUnremembered(op, info, prop);
  VerifiedKey key = getInvariantsKey(op, info, prop);
  if (VerifiedKeySet::has(verified->getPassed(key), VerifiedCheck::OpInvariants))
    return success();
  if (failed(verifyInvariantsUnremembered(op, info, prop)))
    return failure();
  // Only passes are recorded, so an op that fails is checked again the next time and emits its
  // diagnostics again.
  verified->insert(key, VerifiedCheck::OpInvariants);
  return success();
}

namespace {
LogicalResult verifyInvariantsUnremembered(Operation* op, const KoltOpInfo& info,
                                           const void* prop) {
  const KoltPropertiesTable& table = info.properties;
  // Presence is tested over the whole record before any constraint runs, so a missing required
  // attribute is reported as missing and not as a broken constraint.
  for (const KoltPropertyInfo& property : table.record)
    if (property.required && !slotOf(property, prop))
      return op->emitOpError("requires attribute '") << property.name << "'";
  auto emitOpError = [op]() -> InFlightDiagnostic { return op->emitOpError(); };
  for (uint8_t index : table.declared) {
    const KoltPropertyInfo& property = table.record[index];
    // An unset optional property reaches its constraint as a null attribute, so a constraint used
    // here has to cope with null.
    if (property.constraint &&
        failed(property.constraint(slotOf(property, prop), property.name, emitOpError)))
      return failure();
  }
  unsigned numOperands = op->getNumOperands();
  // The range is clamped before the slice because segment counts may claim more operands than the
  // op has. Counts of {2, 3} on an op with four operands, for example, reach past the end.
  if (failed(koltVerifyGroups(op, info.operands, "operand", [&](unsigned i) -> ValueRange {
        auto range =
            koltClampRange(koltOperandIndexAndLength(info, prop, numOperands, i), numOperands);
        return op->getOperands().slice(range.first, range.second);
      })))
    return failure();
  unsigned numResults = op->getNumResults();
  // Results have no segment counts in the table, so their groups are derived from the result count
  // alone. This runs last, once the operands have passed.
  return koltVerifyGroups(op, info.results, "result", [&](unsigned i) -> ValueRange {
    auto range = koltClampRange(restIndexAndLength(info.results, numResults, i), numResults);
    return op->getResults().slice(range.first, range.second);
  });
}
} // namespace

// An adaptor has no operation to report on, so messages go to `loc` and spell out the op name
// themselves. Operand and result types are not checked here.
LogicalResult koltVerifyAdaptor(const KoltOpInfo& info, const void* prop, Location loc) {
  const KoltPropertiesTable& table = info.properties;
  for (const KoltPropertyInfo& property : table.record)
    if (property.required && !slotOf(property, prop))
      return emitError(loc) << "'" << info.name << "' op requires attribute '" << property.name
                            << "'";
  for (uint8_t index : table.declared) {
    const KoltPropertyInfo& property = table.record[index];
    // Constraints marked as implied are left out here, while koltVerifyInvariants still runs them.
    if (!property.constraint || property.implied)
      continue;
    auto emitAtLoc = [&]() -> InFlightDiagnostic {
      return emitError(loc) << "'" << info.name << "' op ";
    };
    if (failed(property.constraint(slotOf(property, prop), property.name, emitAtLoc)))
      return failure();
  }
  return success();
}

//===----------------------------------------------------------------------===//
// The members of KoltNamedOp
//===----------------------------------------------------------------------===//

void koltBuildNamedOp(OpBuilder& builder, OperationState& state,
                      std::optional<TypeRange> resultTensorTypes, ValueRange inputs,
                      ValueRange outputs, ArrayRef<NamedAttribute> attributes,
                      KoltRegionBuilderFn regionBuilder, const KoltOpInfo& info,
                      const KoltNamedOpInfo& named, function_ref<void*()> properties) {
  buildStructuredOp(builder, state, resultTensorTypes, inputs, outputs, attributes, regionBuilder);
  // `properties` is called only past this test, so ops without the flag never ask for the storage
  // here and keep their attributes just in `state`.
  if (!named.convertsBuiltProperties)
    return;
  // Strides or dilations of the wrong kind never silently read as ones.
  TavrelContext* ctx = builder.getContext();
  // Runs after buildStructuredOp because it converts the attributes collected in `state`. No
  // emitter is passed, so a value of the wrong kind ends in the fatal error below.
  if (failed(koltSetPropertiesFromAttr(info, properties(), state.attributes.getDictionary(ctx),
                                       nullptr)))
    quarn::report_fatal_error("Property conversion failed.");
}

// The operands arrive as one flat list, so nothing here works out segment counts; for ops that
// need them they have to come in with `attributes`. The region is added empty, as no region
// builder runs.
void koltBuildNamedOpFromOperands(OperationState& state, TypeRange resultTypes, ValueRange operands,
                                  ArrayRef<NamedAttribute> attributes) {
  state.addOperands(operands);
  state.addAttributes(attributes);
  (void)state.addRegion();
  state.addTypes(resultTypes);
}

ParseResult koltParseNamedOp(OpAsmParser& parser, OperationState& result,
                             const KoltNamedOpInfo& named, KoltRegionBuilderFn regionBuilder) {
  return parseNamedStructuredOp(parser, result, named.numRegionArgs, regionBuilder);
}

// Both attributes named here can be derived again: the segment sizes follow from the two operand
// lists, and the maps are a cache that the next query rebuilds.
void koltPrintNamedOp(OpAsmPrinter& p, Operation* op, ValueRange inputs, ValueRange outputs) {
  printNamedStructuredOp(p, op, inputs, outputs,
                         {kOperandSegmentSizesName, kMemoizedIndexingMapsName});
}

unsigned koltNumRegionArgs(const KoltNamedOpInfo& named) {
  return named.numRegionArgs;
}

namespace {
/// The number of inits (the outputs group) of a named op: what the loops
/// that follow the first init need. Read only for those, as the interface's
/// count builds a range over the operands.
int64_t numNamedOpInits(Operation* op, const KoltOpInfo& info) {
  const void* prop = op->getPropertiesStorage().get();
  // An op without properties storage counts as having no inits, which getFirstInitLoopRank turns
  // into zero loops.
  if (!prop)
    return 0;
  unsigned count = op->getNumOperands();
  // Group 1 is the outputs group, and the second member of the pair is its length. Stored counts
  // {2, 1} on three operands give 1.
  return koltClampRange(koltOperandIndexAndLength(info, prop, count, 1), count).second;
}
} // namespace

SmallVector<utils::IteratorType> koltNamedIteratorTypes(Operation* op, const KoltOpInfo& info,
                                                        const KoltNamedOpInfo& named) {
  // When the loops follow the first init they all share one iterator type, repeated once per
  // dimension: an init of rank 2 gives two copies. Other ops list their loops in the record.
  if (named.loopsFromInit)
    return SmallVector<utils::IteratorType>(getFirstInitLoopRank(op, numNamedOpInits(op, info)),
                                            *named.loopsFromInit);
  return SmallVector<utils::IteratorType>(named.loops.begin(), named.loops.end());
}

namespace {
/// The record's handle of property `name` (null when unset or absent).
Attribute propertyNamed(const KoltPropertiesTable& table, const void* prop, StringRef name) {
  for (const KoltPropertyInfo& property : table.record)
    if (property.name == name)
      return slotOf(property, prop);
  return {};
}
} // namespace

// Chooses between three sources: the shared fill maps when the loops follow the first init, the
// op's table alone when there is no spatial rank, and the table with strides and dilations
// otherwise. The last two leave the maps cached on the op, the first does not.
ArrayAttr koltNamedIndexingMaps(Operation* op, const KoltOpInfo& info,
                                const KoltNamedOpInfo& named) {
  if (named.loopsFromInit)
    return getElementwiseFillMaps(op, getFirstInitLoopRank(op, numNamedOpInits(op, info)));
  if (!named.spatialRank)
    return getMemoizedIndexingMaps(op, named.maps);
  return getMemoizedIndexingMaps(op, named.maps, [&](IndexingMapFactor factor) -> Attribute {
    // getMemoizedIndexingMaps asks only for Stride and Dilation factors, so the two-way choice
    // covers every call.
    StringRef name = factor == IndexingMapFactor::Stride ? "strides" : "dilations";
    const void* prop = op->getPropertiesStorage().get();
    if (Attribute attr = prop ? propertyNamed(info.properties, prop, name) : Attribute())
      return attr;
    // An unset property counts as all ones, one per spatial dimension, so the maps come out as if
    // the default had been written explicitly.
    return koltAllOnesI64Elements(op->getContext(), named.spatialRank);
  });
}

// `n` matters only for the default: an attribute that is set comes back whatever its length. The
// result is null when both `attr` and `ctx` are null, so callers without a context must allow for
// that.
DenseIntElementsAttr koltStridesOrOnes(DenseIntElementsAttr attr, TavrelContext* ctx, int64_t n) {
  if (attr)
    return attr;
  // An adaptor made from parts without a dictionary or op name has no
  // context to build the default in.
  return ctx ? koltAllOnesI64Elements(ctx, n) : DenseIntElementsAttr();
}

// Runs just the constraints of strides and dilations, found by name, and stops at the first
// failure. It reads the properties passed as `prop`, not the ones stored on the op, which serves
// only for reporting.
LogicalResult koltVerifyNamedMapProperties(Operation* op, const KoltOpInfo& info,
                                           const void* prop) {
  // The shape rule of strides and dilations is their constraint's: the one
  // check and message that verification also runs.
  const KoltPropertiesTable& table = info.properties;
  auto emitOpError = [op]() -> InFlightDiagnostic { return op->emitOpError(); };
  for (uint8_t index : table.declared) {
    const KoltPropertyInfo& property = table.record[index];
    if ((property.name == "strides" || property.name == "dilations") && property.constraint &&
        failed(property.constraint(slotOf(property, prop), property.name, emitOpError)))
      return failure();
  }
  return success();
}

} // namespace tavrel::brivel::detail
