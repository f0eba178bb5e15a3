//===- NamedOpFamily.h - The class template of the named ops ----*- C++ -*-===//
//
// Every named structured op (convolutions, pooling, the elementwise and
// contraction ops with fixed maps, copy and fill) is a KoltNamedOp: two
// variadic operand groups (inputs, outputs) sized by segment counts, ranked
// tensor results, one payload region filled by the op's static
// regionBuilder, the standard trait list plus the record's extra traits, the
// three standard builders, the common text form, and loops and indexing maps
// read from the op's KoltNamedOpInfo table. kolt-gen writes per op the class
// with its name, tables and region builder; the members here forward to
// ops/core/OpClassSupport.cpp.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_NAMEDOPFAMILY_H
#define TAVREL_BRIVEL_NAMEDOPFAMILY_H

#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/interfaces/BytecodeOpInterface.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/interfaces/IndexingMapOpInterface.h"
#include "tavrel/interfaces/InferTypeOpInterface.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/interfaces/SpeculationInterface.h"

namespace tavrel {
class OpAsmParser;
class OpAsmPrinter;

namespace brivel {
namespace detail {

/// The loops, maps and payload shape of one named op
/// (ops/core/OpClassSupport.h).
struct KoltNamedOpInfo;

/// A named op's static regionBuilder.
using KoltRegionBuilderFn = void (*)(ImplicitLocOpBuilder&, Block&, ArrayRef<NamedAttribute>,
                                     function_ref<InFlightDiagnostic()>);

// What the members of KoltNamedOp call.
void koltBuildNamedOp(OpBuilder& builder, OperationState& state,
                      std::optional<TypeRange> resultTensorTypes, ValueRange inputs,
                      ValueRange outputs, ArrayRef<NamedAttribute> attributes,
                      KoltRegionBuilderFn regionBuilder, const KoltOpInfo& info,
                      const KoltNamedOpInfo& named, function_ref<void*()> properties);
void koltBuildNamedOpFromOperands(OperationState& state, TypeRange resultTypes, ValueRange operands,
                                  ArrayRef<NamedAttribute> attributes);
ParseResult koltParseNamedOp(OpAsmParser& parser, OperationState& result,
                             const KoltNamedOpInfo& named, KoltRegionBuilderFn regionBuilder);
void koltPrintNamedOp(OpAsmPrinter& p, Operation* op, ValueRange inputs, ValueRange outputs);
unsigned koltNumRegionArgs(const KoltNamedOpInfo& named);
/// The loops and maps of the op's tables; the ones that follow the first
/// init read its rank, and the strided maps the op's properties record.
SmallVector<utils::IteratorType> koltNamedIteratorTypes(Operation* op, const KoltOpInfo& info,
                                                        const KoltNamedOpInfo& named);
ArrayAttr koltNamedIndexingMaps(Operation* op, const KoltOpInfo& info,
                                const KoltNamedOpInfo& named);
/// The shape checks of the strides and dilations the maps read.
LogicalResult koltVerifyNamedMapProperties(Operation* op, const KoltOpInfo& info, const void* prop);

/// The traits of every named op, in declaration (and verification) order,
/// with the record's own traits before the payload traits.
template <typename ConcreteOp, typename PropertiesT, template <typename> class... ExtraTraits>
using KoltNamedOpBase =
    KoltOp<ConcreteOp, PropertiesT, OpTrait::OneRegion, OpTrait::VariadicResults,
           OpTrait::ZeroSuccessors, OpTrait::VariadicOperands,
           OpTrait::SingleBlockImplicitTerminator<YieldOp>::Impl, OpTrait::AttrSizedOperandSegments,
           OpTrait::OpInvariants, BytecodeOpInterface::Trait, MemoryEffectOpInterface::Trait,
           ConditionallySpeculatable::Trait, OpTrait::HasRecursiveMemoryEffects,
           DestinationStyleOpInterface::Trait, IndexingMapOpInterface::Trait, BrivelOp::Trait,
           ReifyRankedShapedTypeOpInterface::Trait, StructuredOpHooks, ExtraTraits...,
           OpTrait::FixedRegionContents, NamedOpPayloadTrait>;

/// Whether the extra traits make the op a convolution.
template <typename ConcreteOp, template <typename> class... ExtraTraits>
inline constexpr bool kKoltIsConvolution =
    (std::is_same_v<ExtraTraits<ConcreteOp>, ConvolutionOpInterface::Trait<ConcreteOp>> || ...);

/// The adaptor over any range of a named op's operands.
template <typename ConcreteOp, typename BaseT, typename RangeT>
class KoltNamedGenericAdaptor : public KoltGenericAdaptor<ConcreteOp, BaseT, RangeT> {
public:
  using KoltGenericAdaptor<ConcreteOp, BaseT, RangeT>::KoltGenericAdaptor;
  RangeT getInputs() { return this->getKoltOperands(0); }
  RangeT getOutputs() { return this->getKoltOperands(1); }
};

/// A named structured op. ConcreteOp declares kKoltInfo, kKoltNamedInfo and
/// regionBuilder; AdaptorBaseT is its adaptor base (detail::<Class>GenericAdaptorBase).
template <typename ConcreteOp, typename AdaptorBaseT, template <typename> class... ExtraTraits>
class KoltNamedOp
    : public KoltNamedOpBase<ConcreteOp, typename AdaptorBaseT::Properties, ExtraTraits...> {
public:
  using Base = KoltNamedOp;
  using OpBase = KoltNamedOpBase<ConcreteOp, typename AdaptorBaseT::Properties, ExtraTraits...>;
  using OpBase::OpBase;
  using Properties = typename AdaptorBaseT::Properties;
  template <typename RangeT>
  using GenericAdaptor = KoltNamedGenericAdaptor<ConcreteOp, AdaptorBaseT, RangeT>;
  using Adaptor = KoltAdaptor<ConcreteOp, GenericAdaptor<ValueRange>>;
  using FoldAdaptor = GenericAdaptor<ArrayRef<Attribute>>;

  static StringRef getOperandSegmentSizesAttrName() { return "operandSegmentSizes"; }

  // Operand and result groups.
  std::pair<unsigned, unsigned> getKoltOperandIndexAndLength(unsigned index) {
    return koltSegmentIndexAndLength(this->getProperties().operandSegmentSizes, index);
  }
  OperandRange getKoltOperands(unsigned index) {
    auto range = getKoltOperandIndexAndLength(index);
    return koltSliceRange(this->getOperation()->getOperands(), range.first, range.second);
  }
  OperandRange getInputs() { return getKoltOperands(0); }
  OperandRange getOutputs() { return getKoltOperands(1); }
  MutableOperandRange getInputsMutable() {
    return koltMutableGroup(this->getOperation(), getKoltOperandIndexAndLength(0), 0, true);
  }
  MutableOperandRange getOutputsMutable() {
    return koltMutableGroup(this->getOperation(), getKoltOperandIndexAndLength(1), 1, true);
  }
  MutableOperandRange getDpsInitsMutable() { return getOutputsMutable(); }
  /// The outputs' start and length, clamped to the operands as the mutable
  /// range is, read from the counts without building that range.
  std::pair<unsigned, unsigned> getDpsInitsPosition() {
    auto [start, length] = getKoltOperandIndexAndLength(1);
    unsigned count = this->getOperation()->getNumOperands();
    start = std::min(start, count);
    return {start, std::min(length, count - start)};
  }
  std::pair<unsigned, unsigned> getKoltResultIndexAndLength(unsigned index) {
    unsigned count = this->getOperation()->getNumResults();
    return {index * count, count};
  }
  ResultRange getKoltResults(unsigned index) {
    auto range = getKoltResultIndexAndLength(index);
    return koltSliceRange(this->getOperation()->getResults(), range.first, range.second);
  }
  ResultRange getResultTensors() { return getKoltResults(0); }
  Region& getRegion() { return this->getOperation()->getRegion(0); }
  /// A convolution's image and filter: operands 0 and 1, null when absent.
  Value image() requires kKoltIsConvolution<ConcreteOp, ExtraTraits...> {
    return ConvolutionOpInterfaceTraits::imageImpl(nullptr, this->getOperation());
  }
  Value filter() requires kKoltIsConvolution<ConcreteOp, ExtraTraits...> {
    return ConvolutionOpInterfaceTraits::filterImpl(nullptr, this->getOperation());
  }

  // The standard builders, each with its two create twins.
  static void build(OpBuilder& builder, OperationState& state, ValueRange inputs,
                    ValueRange outputs, ArrayRef<NamedAttribute> attributes = {}) {
    buildNamed(builder, state, std::nullopt, inputs, outputs, attributes);
  }
  static ConcreteOp create(OpBuilder& builder, Location location, ValueRange inputs,
                           ValueRange outputs, ArrayRef<NamedAttribute> attributes = {}) {
    return koltCreate<ConcreteOp>(builder, location, inputs, outputs, attributes);
  }
  static ConcreteOp create(ImplicitLocOpBuilder& builder, ValueRange inputs, ValueRange outputs,
                           ArrayRef<NamedAttribute> attributes = {}) {
    return create(builder, builder.getLoc(), inputs, outputs, attributes);
  }
  static void build(OpBuilder& builder, OperationState& state, TypeRange resultTensorTypes,
                    ValueRange inputs, ValueRange outputs,
                    ArrayRef<NamedAttribute> attributes = {}) {
    buildNamed(builder, state, resultTensorTypes, inputs, outputs, attributes);
  }
  static ConcreteOp create(OpBuilder& builder, Location location, TypeRange resultTensorTypes,
                           ValueRange inputs, ValueRange outputs,
                           ArrayRef<NamedAttribute> attributes = {}) {
    return koltCreate<ConcreteOp>(builder, location, resultTensorTypes, inputs, outputs,
                                  attributes);
  }
  static ConcreteOp create(ImplicitLocOpBuilder& builder, TypeRange resultTensorTypes,
                           ValueRange inputs, ValueRange outputs,
                           ArrayRef<NamedAttribute> attributes = {}) {
    return create(builder, builder.getLoc(), resultTensorTypes, inputs, outputs, attributes);
  }
  static void build(OpBuilder&, OperationState& state, TypeRange resultTypes, ValueRange operands,
                    ArrayRef<NamedAttribute> attributes = {}) {
    koltBuildNamedOpFromOperands(state, resultTypes, operands, attributes);
  }
  static ConcreteOp create(OpBuilder& builder, Location location, TypeRange resultTypes,
                           ValueRange operands, ArrayRef<NamedAttribute> attributes = {}) {
    return koltCreate<ConcreteOp>(builder, location, resultTypes, operands, attributes);
  }
  static ConcreteOp create(ImplicitLocOpBuilder& builder, TypeRange resultTypes,
                           ValueRange operands, ArrayRef<NamedAttribute> attributes = {}) {
    return create(builder, builder.getLoc(), resultTypes, operands, attributes);
  }

  // The common text form.
  static ParseResult parse(OpAsmParser& parser, OperationState& result) {
    return koltParseNamedOp(parser, result, ConcreteOp::kKoltNamedInfo, &ConcreteOp::regionBuilder);
  }
  void print(OpAsmPrinter& p) {
    koltPrintNamedOp(p, this->getOperation(), getInputs(), getOutputs());
  }

  // Loops and maps.
  /// The payload block's argument count, which the parser checks.
  static unsigned getNumRegionArgs() { return koltNumRegionArgs(ConcreteOp::kKoltNamedInfo); }
  SmallVector<utils::IteratorType> getIteratorTypesArray() {
    return koltNamedIteratorTypes(this->getOperation(), ConcreteOp::kKoltInfo,
                                  ConcreteOp::kKoltNamedInfo);
  }
  /// Derived from the operands (or cached on the op), never a property.
  ArrayAttr getIndexingMaps() {
    return koltNamedIndexingMaps(this->getOperation(), ConcreteOp::kKoltInfo,
                                 ConcreteOp::kKoltNamedInfo);
  }

protected:
  /// The structured builders: operands, result types, attributes and the
  /// payload; an op with strides or dilations converts them into its record
  /// (a wrong kind stops the process rather than reading as ones).
  static void buildNamed(OpBuilder& builder, OperationState& state,
                         std::optional<TypeRange> resultTensorTypes, ValueRange inputs,
                         ValueRange outputs, ArrayRef<NamedAttribute> attributes) {
    koltBuildNamedOp(builder, state, resultTensorTypes, inputs, outputs, attributes,
                     &ConcreteOp::regionBuilder, ConcreteOp::kKoltInfo, ConcreteOp::kKoltNamedInfo,
                     [&state]() -> void* { return &state.getOrAddProperties<Properties>(); });
  }
};

//===----------------------------------------------------------------------===//
// Named ops with strides and dilations
//===----------------------------------------------------------------------===//

/// `attr`, else `n` ones built in `ctx` (null without a context).
DenseIntElementsAttr koltStridesOrOnes(DenseIntElementsAttr attr, TavrelContext* ctx, int64_t n);

/// The record of a named op whose maps read strides and dilations: the two
/// handles in byte order of their names, then the operand counts.
struct KoltStridedProperties {
  DenseIntElementsAttr dilations;
  DenseIntElementsAttr strides;
  std::array<int32_t, 2> operandSegmentSizes;

  KoltStridedProperties() : operandSegmentSizes() {}
  bool operator==(const KoltStridedProperties& rhs) const {
    return dilations == rhs.dilations && strides == rhs.strides &&
           operandSegmentSizes == rhs.operandSegmentSizes;
  }
  bool operator!=(const KoltStridedProperties& rhs) const { return !(*this == rhs); }
};

/// The adaptor base of a strided named op of spatial rank N: absent strides
/// and dilations read as N ones.
template <typename ConcreteOp, int64_t N>
class KoltStridedAdaptorBase : public KoltAdaptorBase<ConcreteOp, KoltStridedProperties> {
public:
  using KoltAdaptorBase<ConcreteOp, KoltStridedProperties>::KoltAdaptorBase;

  /// The stored attribute, else the default.
  DenseIntElementsAttr getDilationsAttr() {
    return koltStridesOrOnes(this->properties.dilations, this->getContextForDefaults(), N);
  }
  DenseIntElementsAttr getDilations() { return getDilationsAttr(); }
  /// The stored attribute, else the default.
  DenseIntElementsAttr getStridesAttr() {
    return koltStridesOrOnes(this->properties.strides, this->getContextForDefaults(), N);
  }
  DenseIntElementsAttr getStrides() { return getStridesAttr(); }
};

/// A named op whose strides and dilations (N spatial dimensions) bind into
/// its indexing maps; absent, both read as N ones. Setting either drops the
/// maps cached on the op.
template <typename ConcreteOp, int64_t N, template <typename> class... ExtraTraits>
class KoltStridedNamedOp
    : public KoltNamedOp<ConcreteOp, KoltStridedAdaptorBase<ConcreteOp, N>, ExtraTraits...> {
  using NamedBase = KoltNamedOp<ConcreteOp, KoltStridedAdaptorBase<ConcreteOp, N>, ExtraTraits...>;

public:
  using Base = KoltStridedNamedOp;
  using NamedBase::build;
  using NamedBase::create;
  using NamedBase::NamedBase;

  static StringRef getDilationsAttrName() { return "dilations"; }
  static StringRef getStridesAttrName() { return "strides"; }
  DenseIntElementsAttr getDilationsAttr() {
    return koltStridesOrOnes(this->getProperties().dilations, this->getContext(), N);
  }
  DenseIntElementsAttr getDilations() { return getDilationsAttr(); }
  void setDilationsAttr(DenseIntElementsAttr attr) {
    this->getProperties().dilations = attr;
    koltDropMemoizedMaps(this->getOperation());
  }
  DenseIntElementsAttr getStridesAttr() {
    return koltStridesOrOnes(this->getProperties().strides, this->getContext(), N);
  }
  DenseIntElementsAttr getStrides() { return getStridesAttr(); }
  void setStridesAttr(DenseIntElementsAttr attr) {
    this->getProperties().strides = attr;
    koltDropMemoizedMaps(this->getOperation());
  }

  bool hasDynamicIndexingMaps() { return true; }
  /// Checks the element type and shape of strides and dilations.
  LogicalResult verifyIndexingMapRequiredAttributes() {
    return koltVerifyNamedMapProperties(this->getOperation(), ConcreteOp::kKoltInfo,
                                        &this->getProperties());
  }

  /// The structured builder with strides and dilations given first.
  static void build(OpBuilder& builder, OperationState& state, TypeRange resultTensorTypes,
                    ValueRange inputs, ValueRange outputs, Attribute strides, Attribute dilations,
                    ArrayRef<NamedAttribute> attributes = {}) {
    state.addAttribute("strides", strides);
    state.addAttribute("dilations", dilations);
    NamedBase::buildNamed(builder, state, resultTensorTypes, inputs, outputs, attributes);
  }
  static ConcreteOp create(OpBuilder& builder, Location location, TypeRange resultTensorTypes,
                           ValueRange inputs, ValueRange outputs, Attribute strides,
                           Attribute dilations, ArrayRef<NamedAttribute> attributes = {}) {
    return koltCreate<ConcreteOp>(builder, location, resultTensorTypes, inputs, outputs, strides,
                                  dilations, attributes);
  }
  static ConcreteOp create(ImplicitLocOpBuilder& builder, TypeRange resultTensorTypes,
                           ValueRange inputs, ValueRange outputs, Attribute strides,
                           Attribute dilations, ArrayRef<NamedAttribute> attributes = {}) {
    return create(builder, builder.getLoc(), resultTensorTypes, inputs, outputs, strides, dilations,
                  attributes);
  }
};

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_NAMEDOPFAMILY_H
