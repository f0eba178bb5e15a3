//===- BytecodeTestDialect.h - Ops, attributes and types for the tests -*- C++ -*-===//
//
// The dialect "bctest" exercises every path of the format:
//   - bctest.counted: properties {count, operandSegmentSizes} that the op
//     writes itself through the bytecode op interface, with the segment
//     counts as an attribute below version 6 and a sparse array from 6 on;
//   - bctest.tagged: properties {tag} without the interface, so they travel
//     as their attribute;
//   - bctest.strict: a required property written with the plain attribute
//     write (an unset one fails the write);
//   - bctest.mistyped: a hook that fills a record of the wrong type;
//   - bctest.plain: no properties, any operands, results, regions, successors;
//   - #bctest.counter<N>: written by the dialect's bytecode hook for N >= 0
//     and as text for N < 0;
//   - !bctest.box<T>: written by the hook, except box<index>, which goes as
//     text.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BYTECODE_TEST_BYTECODETESTDIALECT_H
#define TAVREL_BYTECODE_TEST_BYTECODETESTDIALECT_H

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/bytecode/BytecodeImplementation.h"
#include "tavrel/interfaces/BytecodeOpInterface.h"
#include "tavrel/asm/AsmPrinterBase.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/OpDefinition.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace bctest {
using namespace tavrel;

//===----------------------------------------------------------------------===//
// #bctest.counter<N>
//===----------------------------------------------------------------------===//

struct CounterAttrStorage : public tavrel::detail::AttributeStorage {
  using KeyTy = int64_t;
  int64_t value = 0;
  // Decides whether an existing storage already stands for a key. The number is the whole identity
  // of the attribute, so a field added here must also join KeyTy, this comparison and construct.
  bool operator==(const KeyTy& key) const { return value == key; }
  // Placement new puts the object in memory taken from the allocator, so nothing here deletes it.
  // The key is the plain integer and is copied in.
  static CounterAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* storage = new (alloc.allocate<CounterAttrStorage>()) CounterAttrStorage();
    storage->value = key;
    return storage;
  }
};

class CounterAttr : public Attribute::AttrBase<CounterAttr, Attribute, CounterAttrStorage> {
public:
  using Base::Base;
  // The part after the dot is the keyword that parseAttribute expects and printAttribute writes,
  // so a rename has to reach all three places.
  static constexpr StringRef name = "bctest.counter";
  static constexpr StringRef typeName = "bctest::CounterAttr";
  // Takes a number of either sign. The sign later picks the encoding: counter<5> goes through the
  // bytecode hook, counter<-3> as text.
  static CounterAttr get(TavrelContext* ctx, int64_t value) { return Base::get(ctx, value); }
  int64_t getValue() const { return getImpl()->value; }
};

//===----------------------------------------------------------------------===//
// !bctest.box<T>
//===----------------------------------------------------------------------===//

struct BoxTypeStorage : public tavrel::detail::TypeStorage {
  using KeyTy = Type;
  // Null until construct fills it in.
  Type element;
  bool operator==(const KeyTy& key) const { return element == key; }
  static BoxTypeStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* storage = new (alloc.allocate<BoxTypeStorage>()) BoxTypeStorage();
    storage->element = key;
    return storage;
  }
};

class BoxType : public Type::TypeBase<BoxType, Type, BoxTypeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "bctest.box";
  // Takes the context from the element, so the element must not be null. Callers such as readType
  // and parseType therefore return early when no element could be read.
  static BoxType get(Type element) { return Base::get(element.getContext(), element); }
  Type getElementType() const { return getImpl()->element; }
};

//===----------------------------------------------------------------------===//
// Ops
//===----------------------------------------------------------------------===//

/// Properties the op streams itself.
class CountedOp : public Op<CountedOp, OpTrait::VariadicOperands, OpTrait::VariadicResults,
                            BytecodeOpInterface::Trait> {
public:
  using Op::Op;
  // A null count means the optional property is unset. The two segment counts have no unset state
  // and start at zero.
  struct Properties {
    IntegerAttr count;
    int32_t operandSegmentSizes[2] = {0, 0};
    // The writer reuses the hook's bytes for a record equal to an earlier one, so each field has
    // to take part. Two ops with count 2 but segments {1, 0} and {0, 1} must compare unequal, or
    // the second would come back with the first one's segments.
    friend bool operator==(const Properties& a, const Properties& b) {
      return a.count == b.count && a.operandSegmentSizes[0] == b.operandSegmentSizes[0] &&
             a.operandSegmentSizes[1] == b.operandSegmentSizes[1];
    }
  };
  static constexpr StringRef getOperationName() { return "bctest.counted"; }
  static ArrayRef<StringRef> getAttributeNames() {
    // Static because the returned ArrayRef only points at the array; a plain local would be gone
    // once the function returns.
    static const StringRef names[] = {"count", "operandSegmentSizes"};
    return names;
  }

  // Fills the record from a dictionary attribute, entry by entry. Count is stored before the
  // segments are converted, so a failure on the segments leaves a record that is already partly
  // changed.
  static LogicalResult setPropertiesFromAttr(Properties& props, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError) {
    DictionaryAttr dict = tavrel::detail::getPropertiesDictionary(attr, emitError);
    if (!dict || failed(tavrel::detail::readPropertyEntry(dict, "count", props.count, emitError)))
      return failure();
    // A dictionary without this entry is accepted and leaves the counts as they were, which is {0,
    // 0} in a new record.
    if (Attribute segments = dict.get("operandSegmentSizes"))
      return convertFromAttribute(props.operandSegmentSizes, segments, emitError);
    return success();
  }
  // Goes through populateInherentAttrs, so both give the same entries. The dictionary holds at
  // least operandSegmentSizes: an unset count with segments {0, 0} gives one entry, not a null
  // attribute.
  static Attribute getPropertiesAsAttr(TavrelContext* ctx, const Properties& props) {
    NamedAttrList attrs;
    populateInherentAttrs(ctx, props, attrs);
    return attrs.getDictionary(ctx);
  }
  // Tells two kinds of absence apart: an unset count comes back as an engaged optional holding a
  // null attribute, while a name that is no property of this op gives nullopt.
  static std::optional<Attribute> getInherentAttr(TavrelContext* ctx, const Properties& props,
                                                  StringRef name) {
    if (name == "count")
      return props.count;
    if (name == "operandSegmentSizes")
      return DenseI32ArrayAttr::get(ctx, props.operandSegmentSizes);
    return std::nullopt;
  }
  // Has no way to report an error, and the two properties treat an unsuitable value differently. A
  // null or non-integer value clears count, whereas segments that are not an i32 array of exactly
  // two elements are ignored and the old counts stay.
  static void setInherentAttr(Properties& props, StringRef name, Attribute value) {
    if (name == "count")
      props.count = dyn_cast_or_null<IntegerAttr>(value);
    if (name == "operandSegmentSizes")
      if (auto array = dyn_cast_or_null<DenseI32ArrayAttr>(value))
        if (array.size() == 2)
          for (int i = 0; i < 2; ++i)
            props.operandSegmentSizes[i] = array[i];
  }
  static void populateInherentAttrs(TavrelContext* ctx, const Properties& props,
                                    NamedAttrList& attrs) {
    // An unset count is left out rather than appended as a null value.
    if (props.count)
      attrs.append("count", props.count);
    attrs.append("operandSegmentSizes", DenseI32ArrayAttr::get(ctx, props.operandSegmentSizes));
  }

  // Mirrors writeProperties: the optional count first, then the segments in the form that the
  // stream's version calls for. The stream is read in sequence, so a change to the order or to
  // either form has to be made in both methods.
  static LogicalResult readProperties(DialectBytecodeReader& reader, OperationState& state) {
    Properties& props = state.getOrAddProperties<Properties>();
    if (failed(reader.readOptionalAttribute(props.count)))
      return failure();
    // Must test the same boundary as writeProperties. Version 5 carries the segments as an array
    // attribute, version 6 as a sparse array.
    if (reader.getBytecodeVersion() < 6) {
      DenseI32ArrayAttr segments;
      if (failed(reader.readAttribute(segments)))
        return failure();
      // Checked before the copy below, which would otherwise run past the two-element array. A
      // shorter array passes and fills only the front: one element 4 in a new record gives {4, 0}.
      if (segments.size() > 2)
        return reader.emitError("size mismatch for operand/result_segment_size");
      for (int64_t i = 0; i < segments.size(); ++i)
        props.operandSegmentSizes[i] = segments[i];
      return success();
    }
    return reader.readSparseArray(MutableArrayRef<int32_t>(props.operandSegmentSizes));
  }
  // Returns nothing, so a failed write cannot be reported from here; it shows in the result of the
  // whole bytecode write.
  void writeProperties(DialectBytecodeWriter& writer) {
    Properties& props = getProperties();
    // The optional form admits a null count. The plain writeAttribute would make the whole write
    // fail, which is what StrictOp relies on.
    writer.writeOptionalAttribute(props.count);
    // With count 3 and segments {2, 0}, version 5 writes a reference to the attribute array<i32:
    // 2, 0>, while version 6 puts the counts straight into the stream and needs no attribute for
    // them.
    if (writer.getBytecodeVersion() < 6)
      writer.writeAttribute(DenseI32ArrayAttr::get(getContext(), props.operandSegmentSizes));
    else
      writer.writeSparseArray(ArrayRef<int32_t>(props.operandSegmentSizes));
  }
};

/// Properties travelling as their attribute.
class TaggedOp : public Op<TaggedOp, OpTrait::VariadicOperands, OpTrait::VariadicResults> {
public:
  using Op::Op;
  // A null tag means the property is unset.
  struct Properties {
    StringAttr tag;
    // Conversions are reused between equal records, so a tagged op without a tag must differ from
    // one that has tag "a", which comparing the handles ensures.
    friend bool operator==(const Properties& a, const Properties& b) { return a.tag == b.tag; }
  };
  static constexpr StringRef getOperationName() { return "bctest.tagged"; }
  static ArrayRef<StringRef> getAttributeNames() {
    static const StringRef names[] = {"tag"};
    return names;
  }
  // Stops on a null dictionary, since the entry lookup needs a real one.
  static LogicalResult setPropertiesFromAttr(Properties& props, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError) {
    DictionaryAttr dict = tavrel::detail::getPropertiesDictionary(attr, emitError);
    if (!dict)
      return failure();
    return tavrel::detail::readPropertyEntry(dict, "tag", props.tag, emitError);
  }
  // An unset tag gives a null attribute, not an empty dictionary. This differs from CountedOp,
  // whose dictionary always has an entry for the segments.
  static Attribute getPropertiesAsAttr(TavrelContext* ctx, const Properties& props) {
    if (!props.tag)
      return Attribute();
    NamedAttrList attrs;
    attrs.append("tag", props.tag);
    return attrs.getDictionary(ctx);
  }
  static std::optional<Attribute> getInherentAttr(TavrelContext*, const Properties& props,
                                                  StringRef name) {
    if (name == "tag")
      return props.tag;
    return std::nullopt;
  }
  // A null value or one that is not a string clears the tag; other names are ignored.
  static void setInherentAttr(Properties& props, StringRef name, Attribute value) {
    if (name == "tag")
      props.tag = dyn_cast_or_null<StringAttr>(value);
  }
  static void populateInherentAttrs(TavrelContext*, const Properties& props, NamedAttrList& attrs) {
    if (props.tag)
      attrs.append("tag", props.tag);
  }
};

/// A required property written with the plain attribute write, so an unset
/// one makes the write fail.
class StrictOp
    : public Op<StrictOp, OpTrait::ZeroOperands, OpTrait::ZeroResults, BytecodeOpInterface::Trait> {
public:
  using Op::Op;
  // MistypedOp uses this same record through an alias, so a change here affects both ops.
  struct Properties {
    IntegerAttr count;
    friend bool operator==(const Properties& a, const Properties& b) { return a.count == b.count; }
  };
  static constexpr StringRef getOperationName() { return "bctest.strict"; }
  static ArrayRef<StringRef> getAttributeNames() {
    static const StringRef names[] = {"count"};
    return names;
  }
  static std::optional<Attribute> getInherentAttr(TavrelContext*, const Properties& props,
                                                  StringRef name) {
    if (name == "count")
      return props.count;
    return std::nullopt;
  }
  static void setInherentAttr(Properties& props, StringRef name, Attribute value) {
    if (name == "count")
      props.count = dyn_cast_or_null<IntegerAttr>(value);
  }
  // The plain read matches the plain write below; the optional form must not be used on one side
  // alone.
  static LogicalResult readProperties(DialectBytecodeReader& reader, OperationState& state) {
    return reader.readAttribute(state.getOrAddProperties<Properties>().count);
  }
  // With count unset, this write makes writeBytecodeToFile fail with "cannot write a null
  // attribute" and leave its output empty.
  void writeProperties(DialectBytecodeWriter& writer) {
    writer.writeAttribute(getProperties().count);
  }
};

/// A faulty hook: its record holds a count, but it fills a record of
/// another type, which the reader must refuse rather than take.
class MistypedOp : public Op<MistypedOp, OpTrait::ZeroOperands, OpTrait::ZeroResults,
                             BytecodeOpInterface::Trait> {
public:
  using Op::Op;
  using Properties = StrictOp::Properties;
  static constexpr StringRef getOperationName() { return "bctest.mistyped"; }
  static ArrayRef<StringRef> getAttributeNames() { return StrictOp::getAttributeNames(); }
  // Can forward to StrictOp unchanged because both ops share one Properties type.
  static std::optional<Attribute> getInherentAttr(TavrelContext* ctx, const Properties& props,
                                                  StringRef name) {
    return StrictOp::getInherentAttr(ctx, props, name);
  }
  static void setInherentAttr(Properties& props, StringRef name, Attribute value) {
    StrictOp::setInherentAttr(props, name, value);
  }
  // The mismatch is deliberate: the op declares StrictOp::Properties, but the state is given a
  // TaggedOp::Properties record here. Using the op's own type would remove the case this op exists
  // for.
  static LogicalResult readProperties(DialectBytecodeReader& reader, OperationState& state) {
    return reader.readAttribute(state.getOrAddProperties<TaggedOp::Properties>().tag);
  }
  // Writes the op's real record, so count must be set for the write to succeed and the faulty read
  // hook to be reached.
  void writeProperties(DialectBytecodeWriter& writer) {
    writer.writeAttribute(getProperties().count);
  }
};

/// No properties; anything else goes (its blocks need no terminator).
class PlainOp
    : public Op<PlainOp, OpTrait::VariadicOperands, OpTrait::VariadicResults,
                OpTrait::VariadicRegions, OpTrait::VariadicSuccessors, OpTrait::NoTerminator> {
public:
  using Op::Op;
  static constexpr StringRef getOperationName() { return "bctest.plain"; }
};

//===----------------------------------------------------------------------===//
// Dialect
//===----------------------------------------------------------------------===//

class BytecodeHooks : public BytecodeDialectInterface {
public:
  using BytecodeDialectInterface::BytecodeDialectInterface;

  // Counterpart of writeAttribute; a null attribute signals failure.
  Attribute readAttribute(DialectBytecodeReader& reader) const override {
    int64_t value;
    if (failed(reader.readSignedVarInt(value)))
      return Attribute();
    // writeAttribute declines negative values, so one found in this encoding did not come from it
    // and is refused with an error.
    if (value < 0) {
      reader.emitError("negative counters are written as text");
      return Attribute();
    }
    return CounterAttr::get(reader.getContext(), value);
  }
  // Returning failure declines the attribute instead of ending the write: the value then goes as
  // text. The test comes before anything is written, so a declined attribute leaves no stray bytes
  // behind. For example, 5 is written as a varint and -3 is declined.
  LogicalResult writeAttribute(Attribute attr, DialectBytecodeWriter& writer) const override {
    auto counter = dyn_cast<CounterAttr>(attr);
    if (!counter || counter.getValue() < 0)
      return failure();
    writer.writeSignedVarInt(counter.getValue());
    return success();
  }
  // Returns before BoxType::get on a failed read, because get takes the context from the element.
  Type readType(DialectBytecodeReader& reader) const override {
    Type element;
    if (failed(reader.readType(element)))
      return Type();
    return BoxType::get(element);
  }
  // Declines box<index> so that the text path is covered for types too. Only the direct element is
  // tested: box<box<index>> is still written here, and its inner box is the one declined.
  LogicalResult writeType(Type type, DialectBytecodeWriter& writer) const override {
    auto box = dyn_cast<BoxType>(type);
    if (!box || isa<IndexType>(box.getElementType()))
      return failure();
    writer.writeType(box.getElementType());
    return success();
  }
};

class BytecodeTestDialect : public Dialect {
public:
  static constexpr StringRef getDialectNamespace() { return "bctest"; }
  // Registers what the dialect owns. A new op, attribute or type has to be added to these lists,
  // and without the BytecodeHooks interface the binary encodings above would not be offered to the
  // writer and reader.
  explicit BytecodeTestDialect(TavrelContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<BytecodeTestDialect>()) {
    addOperations<CountedOp, TaggedOp, StrictOp, MistypedOp, PlainOp>();
    addAttributes<CounterAttr>();
    addTypes<BoxType>();
    addInterfaces<BytecodeHooks>();
  }

  // Each parser call converts to true on failure, so the chain stops at the first piece that does
  // not match. It has to accept just what printAttribute prints, including a negative number,
  // because counters below zero travel through bytecode in this form.
  Attribute parseAttribute(DialectAsmParser& parser, Type) const override {
    int64_t value;
    if (parser.parseKeyword("counter") || parser.parseLess() || parser.parseInteger(value) ||
        parser.parseGreater())
      return Attribute();
    return CounterAttr::get(getContext(), value);
  }
  // The cast needs no other case while CounterAttr is the one attribute registered; a second kind
  // would need a dispatch here and in parseAttribute.
  void printAttribute(Attribute attr, DialectAsmPrinter& printer) const override {
    printer.getStream() << "counter<" << cast<CounterAttr>(attr).getValue() << ">";
  }
  // The element goes through the general type parser, so any type can stand inside, including
  // another box as in box<box<f32>>.
  Type parseType(DialectAsmParser& parser) const override {
    Type element;
    if (parser.parseKeyword("box") || parser.parseLess() || parser.parseType(element) ||
        parser.parseGreater())
      return Type();
    return BoxType::get(element);
  }
  void printType(Type type, DialectAsmPrinter& printer) const override {
    printer.getStream() << "box<";
    // Printed through the printer rather than the raw stream, so that the element gets its own
    // full syntax.
    printer.printType(cast<BoxType>(type).getElementType());
    printer.getStream() << ">";
  }
};

/// A fixture whose context has the test dialect loaded.
class ContextFixture : public ::testing::Test {
protected:
  // The dialect must be in the registry before the context is built from it. It is then loaded at
  // once, since tests also create ops directly by name without parsing any text first.
  ContextFixture() {
    registry.insert<BytecodeTestDialect>();
    ctx = std::make_unique<tavrel::TavrelContext>(registry);
    ctx->getOrLoadDialect<BytecodeTestDialect>();
  }

  // Kept as a member because tests build further contexts from it, to read bytes where no
  // attribute or type exists yet. Declared before ctx, so it is destroyed after it.
  tavrel::DialectRegistry registry;
  std::unique_ptr<tavrel::TavrelContext> ctx;
};

} // namespace bctest

#endif // TAVREL_BYTECODE_TEST_BYTECODETESTDIALECT_H
