//===- DialectOpBase.h - Shared base of the sibling dialects' ops -*- C++ -*-===//
//
// What the op classes of numra, math, complex, tensor, stova, affine and
// sparse_tensor have in common:
//   - `SiblingOp<Concrete, Traits...>`: an Op handle with the static
//     `create(builder, loc, args...)` form beside `builder.create<Op>(...)`;
//   - `SiblingOpWithAttrs<Concrete, N, Traits...>`: the same with a
//     properties record of N inherent attributes, described by the concrete
//     class's `kInherentAttrs` table (names in ascending byte order). Every
//     properties hook the registration looks for is derived from that table,
//     so an op declares its attributes once;
//   - small helpers over constant operands and mixed static/dynamic lists
//     that the ops' builders, folds and verifiers share.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_DIALECTS_COMMON_DIALECTOPBASE_H
#define TAVREL_DIALECTS_COMMON_DIALECTOPBASE_H

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/OpDefinition.h"
#include "tavrel/ir/OpFoldResult.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/SpeculationInterface.h"

#include <array>
#include <optional>

/// Trait lists of the sibling ops, appended after their count traits:
/// ops with no memory effects that may always be speculated, and ops with
/// no memory effects that answer speculatability themselves (with
/// TAVREL_SIBLING_SPECULATABILITY in the class body).
#define TAVREL_SIBLING_PURE_TRAITS , ::tavrel::Pure
#define TAVREL_SIBLING_NO_EFFECT_TRAITS                                                            \
  , ::tavrel::NoMemoryEffect, ::tavrel::ConditionallySpeculatable::Trait
#define TAVREL_SIBLING_SPECULATABILITY(Speculatable)                                               \
  ::tavrel::Speculation::Speculatability getSpeculatability() {                                    \
    return (Speculatable) ? ::tavrel::Speculation::Speculatable                                    \
                          : ::tavrel::Speculation::NotSpeculatable;                                \
  }

namespace tavrel {
namespace detail {

//===----------------------------------------------------------------------===//
// Inherent attribute tables
//===----------------------------------------------------------------------===//

/// One inherent attribute of an op: its name, the kind test applied by the
/// parsers and by setInherentAttr, and the constraint text of messages.
struct InherentAttrSpec {
  StringRef name;
  bool (*accepts)(Attribute);
  StringRef constraint;
  /// Verification reports a missing required attribute.
  bool required;
};

/// Kind tests used in the tables.
bool isDenseI64ArrayAttr(Attribute attr);
bool isI64IntegerAttr(Attribute attr);
bool isUnitAttr(Attribute attr);
bool isAffineMapAttr(Attribute attr);
bool isTypedAttr(Attribute attr);
bool isArrayOfDenseI64ArrayAttr(Attribute attr);

/// The record of inherent attributes of op class OpT (one slot per table
/// entry; null means unset).
template <typename OpT, size_t N> struct InherentAttrRecord {
  std::array<Attribute, N> values{};
  friend bool operator==(const InherentAttrRecord& a, const InherentAttrRecord& b) {
    return a.values == b.values;
  }
};

/// Type-erased implementations of the record hooks over a table.
LogicalResult setRecordFromAttr(ArrayRef<InherentAttrSpec> specs, MutableArrayRef<Attribute> slots,
                                Attribute attr, function_ref<InFlightDiagnostic()> emitError);
Attribute getRecordAsAttr(TavrelContext* ctx, ArrayRef<InherentAttrSpec> specs,
                          ArrayRef<Attribute> slots);
std::optional<Attribute> getRecordEntry(ArrayRef<InherentAttrSpec> specs, ArrayRef<Attribute> slots,
                                        StringRef name);
void setRecordEntry(ArrayRef<InherentAttrSpec> specs, MutableArrayRef<Attribute> slots,
                    StringRef name, Attribute value);
void populateRecordEntries(TavrelContext* ctx, ArrayRef<InherentAttrSpec> specs,
                           ArrayRef<Attribute> slots, NamedAttrList& attrs);
LogicalResult verifyRecordEntries(ArrayRef<InherentAttrSpec> specs, NamedAttrList& attrs,
                                  function_ref<InFlightDiagnostic()> emitError);
hash_code hashRecord(ArrayRef<Attribute> slots);
/// The verifier's check of a built op: every required slot is set and of
/// its kind ("requires attribute 'x'", "attribute 'x' failed to satisfy
/// constraint: ...").
LogicalResult verifyRecordOfOp(Operation* op, ArrayRef<InherentAttrSpec> specs,
                               ArrayRef<Attribute> slots);

} // namespace detail

//===----------------------------------------------------------------------===//
// SiblingOp
//===----------------------------------------------------------------------===//

/// An op handle with the static `create` form.
template <typename ConcreteT, template <typename> class... Traits>
class SiblingOp : public Op<ConcreteT, Traits...> {
public:
  using Op<ConcreteT, Traits...>::Op;

  /// `Op::create(builder, loc, args...)`: the same as
  /// `builder.create<Op>(loc, args...)`.
  template <typename... Args>
  static ConcreteT create(OpBuilder& builder, Location loc, Args&&... args) {
    return builder.create<ConcreteT>(loc, std::forward<Args>(args)...);
  }
};

/// An op whose inherent attributes are listed in `ConcreteT::kInherentAttrs`
/// (a `std::array<detail::InherentAttrSpec, N>`, names ascending).
template <typename ConcreteT, size_t N, template <typename> class... Traits>
class SiblingOpWithAttrs : public SiblingOp<ConcreteT, Traits...> {
public:
  using SiblingOp<ConcreteT, Traits...>::SiblingOp;
  using Properties = detail::InherentAttrRecord<ConcreteT, N>;

  static ArrayRef<StringRef> getAttributeNames() {
    static const std::array<StringRef, N> names = [] {
      std::array<StringRef, N> result;
      for (size_t i = 0; i < N; ++i)
        result[i] = ConcreteT::kInherentAttrs[i].name;
      return result;
    }();
    return ArrayRef<StringRef>(names.data(), N);
  }

  //===--- Properties hooks (found by the registration) -------------------===//

  static LogicalResult setPropertiesFromAttr(Properties& props, Attribute attr,
                                             function_ref<InFlightDiagnostic()> emitError) {
    return detail::setRecordFromAttr(ConcreteT::kInherentAttrs, props.values, attr, emitError);
  }
  static Attribute getPropertiesAsAttr(TavrelContext* ctx, const Properties& props) {
    return detail::getRecordAsAttr(ctx, ConcreteT::kInherentAttrs, props.values);
  }
  static std::optional<Attribute> getInherentAttr(TavrelContext*, const Properties& props,
                                                  StringRef name) {
    return detail::getRecordEntry(ConcreteT::kInherentAttrs, props.values, name);
  }
  static void setInherentAttr(Properties& props, StringRef name, Attribute value) {
    detail::setRecordEntry(ConcreteT::kInherentAttrs, props.values, name, value);
  }
  static void populateInherentAttrs(TavrelContext* ctx, const Properties& props,
                                    NamedAttrList& attrs) {
    detail::populateRecordEntries(ctx, ConcreteT::kInherentAttrs, props.values, attrs);
  }
  static LogicalResult verifyInherentAttrs(OperationName, NamedAttrList& attrs,
                                           function_ref<InFlightDiagnostic()> emitError) {
    return detail::verifyRecordEntries(ConcreteT::kInherentAttrs, attrs, emitError);
  }
  static hash_code computePropertiesHash(const Properties& props) {
    return detail::hashRecord(props.values);
  }

protected:
  /// Slot `i` of the record (null when unset).
  Attribute getInherentSlot(size_t i) {
    return this->template getProperties<ConcreteT>().values[i];
  }
  void setInherentSlot(size_t i, Attribute value) {
    this->template getProperties<ConcreteT>().values[i] = value;
  }
  /// The first verification step of such ops: the record is complete.
  LogicalResult verifyInherentRecord() {
    return detail::verifyRecordOfOp(this->getOperation(), ConcreteT::kInherentAttrs,
                                    this->template getProperties<ConcreteT>().values);
  }
};

//===----------------------------------------------------------------------===//
// Helpers over constants and mixed lists
//===----------------------------------------------------------------------===//

namespace detail {

/// The value a ConstantLike producer of `value` folds to, else null.
Attribute getConstantAttrOfValue(Value value);
/// An integer constant held by an attribute or by a constant producer.
std::optional<int64_t> getConstantIndexOf(OpFoldResult ofr);
std::optional<int64_t> getConstantIndexOf(Value value);

/// Splits a mixed list: an integer attribute goes to `statics`, a value
/// to `dynamics` (and the dynamic sentinel to `statics`).
void splitMixedList(ArrayRef<OpFoldResult> mixed, SmallVectorImpl<Value>& dynamics,
                    SmallVectorImpl<int64_t>& statics);
/// The inverse: index attributes for statics, the next value per sentinel.
SmallVector<OpFoldResult> joinMixedList(ArrayRef<int64_t> statics, ValueRange dynamics,
                                        TavrelContext* ctx);
/// `candidate` is `full` with some unit extents dropped, the remaining
/// extents pairwise equal or one of them dynamic.
bool isRankReducedShapeOf(ArrayRef<int64_t> full, ArrayRef<int64_t> candidate);

/// ` attr-dict : from-type <keyword> to-type`, the discardable attributes
/// of `op`: the tail of the forms that turn one type into another.
void printAttrsAndTypeArrow(OpAsmPrinter& printer, Operation* op, Type from, StringRef keyword,
                            Type to);

/// "operand type A and result type B are cast incompatible", for the casts
/// of every sibling dialect.
InFlightDiagnostic emitCastIncompatible(Operation* op);
/// The verifier of a shape cast whose rule is `areCompatible`.
LogicalResult verifyShapeCast(Operation* op, bool (*areCompatible)(TypeRange, TypeRange));
/// The fold of a shape cast: a cast to its source's own type, and
/// cast(cast(x)) to x's type, fold to the source (x).
template <typename CastOpT> OpFoldResult foldShapeCast(CastOpT op) {
  Value source = op.getSource();
  Type resultType = op.getOperation()->getResult(0).getType();
  if (source.getType() == resultType)
    return source;
  if (auto producer = source.template getDefiningOp<CastOpT>())
    if (producer.getSource().getType() == resultType)
      return producer.getSource();
  return {};
}

/// A list of op classes, for registering the rows of a table.
template <typename... Ops> struct OpTypeList {};

/// Number of dynamic sentinels in `statics`.
unsigned countDynamic(ArrayRef<int64_t> statics);

/// `[8, %v, 2]`: integers or operands; `integers` receives the sentinel at
/// each operand's position. An empty list is allowed.
ParseResult parseMixedIndexList(OpAsmParser& parser,
                                SmallVectorImpl<OpAsmParser::UnresolvedOperand>& values,
                                SmallVectorImpl<int64_t>& integers);
/// Prints `[8, %v, 2]`, the next value at each sentinel.
void printMixedIndexList(OpAsmPrinter& printer, ArrayRef<int64_t> integers, ValueRange values);

//===----------------------------------------------------------------------===//
// Offset, size and stride lists (slices and subviews)
//===----------------------------------------------------------------------===//

/// Where the dynamic offsets, sizes and strides sit in the operand list of
/// an op whose operands are `leading` fixed operands followed by one value
/// per dynamic sentinel of the three static lists. Clamped to the operands
/// present, so unverified ops never read past them.
struct OffsetSizeStrideLayout {
  unsigned offsetsBegin = 0, numOffsets = 0;
  unsigned sizesBegin = 0, numSizes = 0;
  unsigned stridesBegin = 0, numStrides = 0;
};
OffsetSizeStrideLayout getOffsetSizeStrideLayout(Operation* op, unsigned leading,
                                                 ArrayRef<int64_t> staticOffsets,
                                                 ArrayRef<int64_t> staticSizes,
                                                 ArrayRef<int64_t> staticStrides);
/// Lengths equal `rank`, one operand per dynamic entry, no negative static
/// size.
LogicalResult verifyOffsetSizeStride(Operation* op, unsigned leading, unsigned rank,
                                     ArrayRef<int64_t> staticOffsets, ArrayRef<int64_t> staticSizes,
                                     ArrayRef<int64_t> staticStrides);
/// `[o...] [s...] [t...]`.
ParseResult parseOffsetSizeStride(OpAsmParser& parser,
                                  SmallVectorImpl<OpAsmParser::UnresolvedOperand>& dynamics,
                                  SmallVectorImpl<int64_t>& staticOffsets,
                                  SmallVectorImpl<int64_t>& staticSizes,
                                  SmallVectorImpl<int64_t>& staticStrides);
void printOffsetSizeStride(OpAsmPrinter& printer, Operation* op, unsigned leading,
                           ArrayRef<int64_t> staticOffsets, ArrayRef<int64_t> staticSizes,
                           ArrayRef<int64_t> staticStrides);
/// Adds the three static lists (as the inherent attributes static_offsets,
/// static_sizes, static_strides) and the dynamic values to `state`.
void addOffsetSizeStride(OpBuilder& builder, OperationState& state, ArrayRef<OpFoldResult> offsets,
                         ArrayRef<OpFoldResult> sizes, ArrayRef<OpFoldResult> strides);
/// The whole state of a view or slice op: `leadingOperands`, the three
/// lists, `resultType` and the extra `attrs`.
void buildOffsetSizeStrideOp(OpBuilder& builder, OperationState& state, ValueRange leadingOperands,
                             Type resultType, ArrayRef<OpFoldResult> offsets,
                             ArrayRef<OpFoldResult> sizes, ArrayRef<OpFoldResult> strides,
                             ArrayRef<NamedAttribute> attrs);
/// Adds only the three static lists, as parsed.
void addStaticOffsetSizeStride(Builder& builder, OperationState& state,
                               ArrayRef<int64_t> staticOffsets, ArrayRef<int64_t> staticSizes,
                               ArrayRef<int64_t> staticStrides);

/// The inherent attributes of every op with offset, size and stride lists,
/// in the slot order OffsetSizeStrideOpTrait reads.
inline constexpr std::array<InherentAttrSpec, 3> kOffsetSizeStrideAttrs = {{
    {"static_offsets", &isDenseI64ArrayAttr, "i64 dense array attribute", true},
    {"static_sizes", &isDenseI64ArrayAttr, "i64 dense array attribute", true},
    {"static_strides", &isDenseI64ArrayAttr, "i64 dense array attribute", true},
}};

/// `%source [o...] [s...] [t...] attr-dict : source-type to result-type`:
/// the form of the views of one source (subview, extract_slice).
ParseResult parseSourceWindowOp(OpAsmParser& parser, OperationState& state);
void printSourceWindowOp(OpAsmPrinter& printer, Operation* op, ArrayRef<int64_t> staticOffsets,
                         ArrayRef<int64_t> staticSizes, ArrayRef<int64_t> staticStrides);

/// Accessors of ops with offset, size and stride lists. The op class
/// declares `kLeadingOperands` and takes kOffsetSizeStrideAttrs as its
/// inherent attributes (the slots below).
template <typename ConcreteT>
class OffsetSizeStrideOpTrait : public OpTrait::TraitBase<ConcreteT, OffsetSizeStrideOpTrait> {
  ConcreteT& self() { return *static_cast<ConcreteT*>(this); }
  ArrayRef<int64_t> staticList(size_t slot) {
    auto attr = dyn_cast_or_null<DenseI64ArrayAttr>(
        self().template getProperties<ConcreteT>().values[slot]);
    return attr ? attr.asArrayRef() : ArrayRef<int64_t>();
  }
  OffsetSizeStrideLayout layout() {
    return getOffsetSizeStrideLayout(self().getOperation(), ConcreteT::kLeadingOperands,
                                     getStaticOffsets(), getStaticSizes(), getStaticStrides());
  }

public:
  static constexpr size_t kStaticOffsetsSlot = 0, kStaticSizesSlot = 1, kStaticStridesSlot = 2;

  ArrayRef<int64_t> getStaticOffsets() { return staticList(ConcreteT::kStaticOffsetsSlot); }
  ArrayRef<int64_t> getStaticSizes() { return staticList(ConcreteT::kStaticSizesSlot); }
  ArrayRef<int64_t> getStaticStrides() { return staticList(ConcreteT::kStaticStridesSlot); }
  OperandRange getOffsets() {
    OffsetSizeStrideLayout l = layout();
    return self().getOperation()->getOperands().slice(l.offsetsBegin, l.numOffsets);
  }
  OperandRange getSizes() {
    OffsetSizeStrideLayout l = layout();
    return self().getOperation()->getOperands().slice(l.sizesBegin, l.numSizes);
  }
  OperandRange getStrides() {
    OffsetSizeStrideLayout l = layout();
    return self().getOperation()->getOperands().slice(l.stridesBegin, l.numStrides);
  }
  SmallVector<OpFoldResult> getMixedOffsets() {
    return joinMixedList(getStaticOffsets(), getOffsets(), self().getContext());
  }
  SmallVector<OpFoldResult> getMixedSizes() {
    return joinMixedList(getStaticSizes(), getSizes(), self().getContext());
  }
  SmallVector<OpFoldResult> getMixedStrides() {
    return joinMixedList(getStaticStrides(), getStrides(), self().getContext());
  }
  /// True when every offset is 0 and every stride 1 (statically).
  bool hasZeroOffsetsAndUnitStrides() {
    for (int64_t offset : getStaticOffsets())
      if (offset != 0)
        return false;
    for (int64_t stride : getStaticStrides())
      if (stride != 1)
        return false;
    return true;
  }
};

/// What the views of a window of one source share (stova.subview,
/// tensor.extract_slice): operands `%source` then the dynamic offsets,
/// sizes and strides, one result of `ShapedT`, the three static lists as
/// inherent attributes and the parseSourceWindowOp text form. The concrete
/// class adds its name, the builder that infers the result type, verify and
/// fold.
template <typename ConcreteT, typename ShapedT>
class SourceWindowOp
    : public SiblingOpWithAttrs<ConcreteT, 3, OpTrait::AtLeastNOperands<1>::Impl,
                                OpTrait::OneResult, OpTrait::ZeroRegions, OpTrait::ZeroSuccessors,
                                OffsetSizeStrideOpTrait TAVREL_SIBLING_PURE_TRAITS> {
  using BaseT =
      SiblingOpWithAttrs<ConcreteT, 3, OpTrait::AtLeastNOperands<1>::Impl, OpTrait::OneResult,
                         OpTrait::ZeroRegions, OpTrait::ZeroSuccessors,
                         OffsetSizeStrideOpTrait TAVREL_SIBLING_PURE_TRAITS>;

public:
  using BaseT::BaseT;
  static constexpr auto kInherentAttrs = kOffsetSizeStrideAttrs;
  static constexpr unsigned kLeadingOperands = 1;

  /// With an explicit (possibly rank-reduced) result type.
  static void build(OpBuilder& builder, OperationState& state, ShapedT resultType, Value source,
                    ArrayRef<OpFoldResult> offsets, ArrayRef<OpFoldResult> sizes,
                    ArrayRef<OpFoldResult> strides, ArrayRef<NamedAttribute> attrs = {}) {
    buildOffsetSizeStrideOp(builder, state, source, resultType, offsets, sizes, strides, attrs);
  }

  Value getSource() { return this->getOperation()->getOperand(0); }
  ShapedT getSourceType() { return dyn_cast<ShapedT>(getSource().getType()); }
  ShapedT getType() { return dyn_cast<ShapedT>(this->getOperation()->getResult(0).getType()); }

  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    return parseSourceWindowOp(parser, state);
  }
  void print(OpAsmPrinter& printer) {
    printSourceWindowOp(printer, this->getOperation(), this->getStaticOffsets(),
                        this->getStaticSizes(), this->getStaticStrides());
  }

protected:
  /// The checks before the result type: a complete record, a source of
  /// `ShapedT` ("expected a ranked <sourceKind> source") and lists that fit
  /// its rank and the operands.
  LogicalResult verifySourceAndLists(StringRef sourceKind) {
    if (failed(this->verifyInherentRecord()))
      return failure();
    ShapedT sourceType = getSourceType();
    if (!sourceType)
      return this->emitOpError() << "expected a ranked " << sourceKind << " source, but got "
                                 << getSource().getType();
    return verifyOffsetSizeStride(this->getOperation(), kLeadingOperands,
                                  unsigned(sourceType.getRank()), this->getStaticOffsets(),
                                  this->getStaticSizes(), this->getStaticStrides());
  }
  InFlightDiagnostic emitResultTypeMismatch(Type expected) {
    return this->emitOpError() << "expected result type to be " << expected
                               << " or a rank-reduced version of it, but got "
                               << this->getOperation()->getResult(0).getType();
  }
  /// The whole of a static source, of the source's own type.
  bool isWholeSourceView() {
    ShapedT sourceType = getSourceType();
    return sourceType && sourceType == getType() && sourceType.hasStaticShape() &&
           this->hasZeroOffsetsAndUnitStrides() && this->getStaticSizes() == sourceType.getShape();
  }
};

//===----------------------------------------------------------------------===//
// Extent queries and sized allocations (tensor and stova)
//===----------------------------------------------------------------------===//

/// `%source, %index attr-dict : source-type`, an index result: the form of
/// the dim ops.
void buildDimLikeOp(OpBuilder& builder, OperationState& state, Value source, Value index);
ParseResult parseDimLikeOp(OpAsmParser& parser, OperationState& state);
void printDimLikeOp(OpAsmPrinter& printer, Operation* op);

/// What the dim ops of tensor and stova share: a source and an index
/// operand, an index result, the text form above. The concrete class adds
/// its name, the builder from an integer index, verify and fold.
template <typename ConcreteT>
class DimLikeOp
    : public SiblingOp<ConcreteT, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                       OpTrait::ZeroRegions, OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS> {
  using BaseT = SiblingOp<ConcreteT, OpTrait::NOperands<2>::Impl, OpTrait::OneResult,
                          OpTrait::ZeroRegions, OpTrait::ZeroSuccessors TAVREL_SIBLING_PURE_TRAITS>;

public:
  using BaseT::BaseT;

  static void build(OpBuilder& builder, OperationState& state, Value source, Value index) {
    buildDimLikeOp(builder, state, source, index);
  }

  Value getSource() { return this->getOperation()->getOperand(0); }
  Value getIndex() { return this->getOperation()->getOperand(1); }
  /// The index when it is a constant.
  std::optional<int64_t> getConstantIndex() { return getConstantIndexOf(getIndex()); }

  static ParseResult parse(OpAsmParser& parser, OperationState& state) {
    return parseDimLikeOp(parser, state);
  }
  void print(OpAsmPrinter& printer) { printDimLikeOp(printer, this->getOperation()); }

protected:
  /// The verifier of the dim ops: a source of `SourceT` ("operand #0 must be
  /// a ranked or unranked <sourceKind>"), an index operand and result.
  template <typename SourceT> LogicalResult verifyDimOperands(StringRef sourceKind) {
    Type resultType = this->getOperation()->getResult(0).getType();
    if (!isa<SourceT>(getSource().getType()))
      return this->emitOpError() << "operand #0 must be a ranked or unranked " << sourceKind
                                 << ", but got " << getSource().getType();
    if (!getIndex().getType().isIndex())
      return this->emitOpError() << "operand #1 must be index, but got " << getIndex().getType();
    if (!resultType.isIndex())
      return this->emitOpError() << "result #0 must be index, but got " << resultType;
    return success();
  }
};

/// The extent a dim op with constant index `indexAttr` over `source` folds
/// to: the static extent of a ranked `RankedT`, or the size operand of a
/// `SizedOpT` producer for a dynamic one; null out of range or unknown.
template <typename RankedT, typename SizedOpT>
OpFoldResult foldDimOfKnownExtent(Attribute indexAttr, Value source) {
  auto index = dyn_cast_or_null<IntegerAttr>(indexAttr);
  auto type = dyn_cast<RankedT>(source.getType());
  if (!index || !type)
    return {};
  int64_t position = index.getInt();
  if (position < 0 || position >= type.getRank())
    return {};
  int64_t extent = type.getDimSize(unsigned(position));
  if (!ShapedType::isDynamic(extent))
    return IntegerAttr::get(IndexType::get(type.getContext()), extent);
  if (auto sized = source.template getDefiningOp<SizedOpT>())
    if (Value size = sized.getDynamicSize(unsigned(position)))
      return size;
  return {};
}

/// `(%d...) attr-dict : type`: the form of ops whose operands are the
/// dynamic extents of their ranked result (tensor.empty, stova.alloc).
ParseResult parseDynamicSizesOp(OpAsmParser& parser, OperationState& state);
void printDynamicSizesOp(OpAsmPrinter& printer, Operation* op);
/// The size operand of dimension `index` of `type` (null for a static
/// extent, an index out of range or a missing operand).
Value getDynamicSizeOperand(Operation* op, ShapedType type, unsigned index);
/// One index operand per dynamic extent of `type`.
LogicalResult verifyDynamicSizeOperands(Operation* op, ShapedType type);

} // namespace detail
} // namespace tavrel

#endif // TAVREL_DIALECTS_COMMON_DIALECTOPBASE_H
