//===- MatmulOps.cpp - matmul, batch_matmul, batch_reduce_matmul ----------===//
//
// The matrix products whose maps default to the op's own but may be given by
// the user. The builders and the parser always store the maps (defaults
// included), so only the generic text form leaves the property unset; the
// printer writes the maps clause only when they differ from the defaults.
// Each verifier accepts the transposed and broadcast input maps its op
// supports; the structured-op verifier checks the rest later.
//
//===----------------------------------------------------------------------===//

#include "ops/contraction/ContractionSupport.h"
#include "ops/core/NamedOpSupport.h"
#include "ops/core/RegionBuilderHelper.h"
#include "ops/core/StructuredOpSupport.h"
#include "tavrel/brivel/BrivelContractionOps.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/ir/Context.h"

#include <atomic>

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

//===----------------------------------------------------------------------===//
// Shared routines
//===----------------------------------------------------------------------===//

void tavrel::brivel::detail::buildMatmulPayload(ImplicitLocOpBuilder& b, Block& block,
                                                TypeFn castFn, StringRef className,
                                                function_ref<InFlightDiagnostic()> emitError) {
  // The count is checked first because the three getArgument calls below index the block without a
  // check of their own.
  if (!checkExactPayloadArgCount(block, 3, className, emitError))
    return;
  RegionBuilderHelper helper(b, block);
  // The accumulator's type is the target of both casts, so the product is computed in the output
  // type: with i8 inputs and an i32 output, both factors are widened to i32 before the
  // multiplication rather than after it.
  Value out = block.getArgument(2);
  // A null result ends the payload here, which leaves the block without a yield.
  Value lhs = helper.buildTypeFn(castFn, out.getType(), block.getArgument(0), nullptr);
  if (!lhs)
    return;
  // From here a null value passes through and nothing more is built.
  Value rhs = helper.buildTypeFn(castFn, out.getType(), block.getArgument(1), nullptr);
  Value product = helper.buildBinaryFn(BinaryFn::mul, lhs, rhs, emitError);
  helper.yieldOutputs(ValueRange(helper.buildBinaryFn(BinaryFn::add, out, product, emitError)));
}

// The answer is all or nothing: a null array, an element that is not an affine map, or a result
// that is not a plain dim gives none. The default matmul maps give {0, 2}, {2, 1}, {0, 1}. Neither
// the loop count nor the symbols show in the positions, so callers that care about them must
// compare the maps.
std::optional<SmallVector<SmallVector<int64_t, 3>, 3>>
tavrel::brivel::getAffineResultPositions(ArrayAttr maps) {
  SmallVector<SmallVector<int64_t, 3>, 3> positions;
  if (!maps)
    return std::nullopt;
  for (Attribute element : maps) {
    auto mapAttr = dyn_cast_or_null<AffineMapAttr>(element);
    if (!mapAttr)
      return std::nullopt;
    SmallVector<int64_t, 3> mapPositions;
    for (AffineExpr expr : mapAttr.getValue().getResults()) {
      auto dim = dyn_cast<AffineDimExpr>(expr);
      if (!dim)
        return std::nullopt;
      mapPositions.push_back(dim.getPosition());
    }
    positions.push_back(std::move(mapPositions));
  }
  return positions;
}

// Membership is all that is tested: order, repeats and the number of results are ignored. Against
// (d0, d2), the maps (d2, d0), (d2) and even one with no results pass, while (d1) does not.
// Callers therefore check the number of results separately.
bool tavrel::brivel::areResultExprsSubsetOf(AffineMap subMap, AffineMap fullMap) {
  ArrayRef<AffineExpr> full = fullMap.getResults();
  for (AffineExpr expr : subMap.getResults())
    if (std::find(full.begin(), full.end(), expr) == full.end())
      return false;
  return true;
}

// Reads the bracketed array form. A successful null result means that the clause was absent, so
// the caller has to test for both failure and null.
FailureOr<ArrayAttr> tavrel::brivel::parseIndexingMapsAttr(OpAsmParser& parser) {
  return parseIndexingMapsClause(parser, IndexingMapsSyntax::ArrayAttribute);
}

void tavrel::brivel::buildMatmulOp(OpBuilder& builder, OperationState& state,
                                   std::optional<TypeRange> resultTensorTypes, ValueRange inputs,
                                   ValueRange outputs, ArrayRef<NamedAttribute> attributes,
                                   RegionBuilderSignature* regionBuilder,
                                   ArrayRef<AffineMap> defaultMaps) {
  // Maps given in `attributes` win over `defaultMaps`, which are added only when no entry has that
  // name. Adding them regardless would give the state two values for one attribute.
  bool hasMaps = std::any_of(attributes.begin(), attributes.end(), [](const NamedAttribute& a) {
    return a.getNameStr() == "indexing_maps";
  });
  if (!hasMaps)
    state.addAttribute("indexing_maps", koltAffineMapArrayAttr(builder.getContext(), defaultMaps));
  buildStructuredOp(builder, state, resultTensorTypes, inputs, outputs, attributes, regionBuilder);
}

namespace {

/// The family ops whose default maps are kept per dialect.
enum DefaultMapsSlot : unsigned {
  // The enumerators index both kDefaultMapsRows and the cache's array, so a new op needs its
  // enumerator before kNumSlots and its row at the same position in the table.
  kMatmulMaps,
  kBatchMatmulMaps,
  kBatchReduceMatmulMaps,
  kNumSlots
};

/// An op's default maps: the loop count and the result dims of each of its
/// three maps.
struct DefaultMapsRow {
  unsigned numDims;
  // Says how many entries of each row in `dims` count. The unused tail is zero-filled and would
  // read as d0 if this bound were ignored.
  unsigned numResults[3];
  unsigned dims[3][3];
};
// The maps stand in operand order: left input, right input, output. In the matmul row, the output
// {0, 1} omits d2, which both inputs read, so d2 is summed. In the batch_reduce_matmul row, the
// output {1, 2} omits d0 as well as d3, so the batch loop is summed too.
constexpr DefaultMapsRow kDefaultMapsRows[kNumSlots] = {
    /*matmul*/ {3, {2, 2, 2}, {{0, 2}, {2, 1}, {0, 1}}},
    /*batch_matmul*/ {4, {3, 3, 3}, {{0, 1, 3}, {0, 3, 2}, {0, 1, 2}}},
    /*batch_reduce_matmul*/ {4, {3, 3, 2}, {{0, 1, 3}, {0, 3, 2}, {1, 2}}},
};

/// Each family op's slot; other ops have none.
template <typename OpT> struct DefaultMapsSlotOf;
template <> struct DefaultMapsSlotOf<MatmulOp> {
  static constexpr DefaultMapsSlot value = kMatmulMaps;
};
template <> struct DefaultMapsSlotOf<BatchMatmulOp> {
  static constexpr DefaultMapsSlot value = kBatchMatmulMaps;
};
template <> struct DefaultMapsSlotOf<BatchReduceMatmulOp> {
  static constexpr DefaultMapsSlot value = kBatchReduceMatmulMaps;
};
// The primary template has no definition, so naming this for an op without a specialization fails
// to compile instead of picking a wrong slot.
template <typename OpT> constexpr DefaultMapsSlot kSlotOf = DefaultMapsSlotOf<OpT>::value;

/// The default maps of the family ops as the uniqued array the parser and
/// builders store, one per op name: parsing, verifying and printing each op
/// ask for it, and uniqued attributes live as long as the context (as the
/// dialect and this cache do). A race on first use stores the same pointer
/// twice; readers take no lock.
class DefaultMapsCache : public brivel::detail::DialectOwnedCache {
public:
  // Holds opaque ArrayAttr pointers; null means that the slot has not been built yet.
  std::atomic<const void*> arrays[kNumSlots] = {};
};

// Turns a table row into maps without symbols. For matmul, the first row {0, 2} over three dims
// becomes (d0, d1, d2) -> (d0, d2).
ArrayAttr buildDefaultMapsAttr(TavrelContext* ctx, DefaultMapsSlot slot) {
  const DefaultMapsRow& row = kDefaultMapsRows[slot];
  SmallVector<AffineMap, 3> maps;
  for (unsigned m = 0; m < 3; ++m) {
    SmallVector<AffineExpr, 3> exprs;
    for (unsigned r = 0; r < row.numResults[m]; ++r)
      exprs.push_back(getAffineDimExpr(row.dims[m][r], ctx));
    maps.push_back(AffineMap::get(row.numDims, 0, exprs, ctx));
  }
  return koltAffineMapArrayAttr(ctx, maps);
}

/// `dialect` is the op's dialect when known (it is cheaper to reach from an
/// op than from the context), else null.
ArrayAttr getDefaultMapsAttr(TavrelContext* ctx, Dialect* dialect, DefaultMapsSlot slot) {
  if (!dialect)
    dialect = ctx->getLoadedDialect<BrivelDialect>();
  // The type check guards the static_cast below, since the dialect passed in comes from an op name
  // and is not known to be this one. Without the dialect there is no cache, so the array is built
  // on each call; uniquing still makes it the same attribute, and identity comparisons keep
  // working.
  if (!dialect || dialect->getTypeID() != TypeID::get<BrivelDialect>())
    return buildDefaultMapsAttr(ctx, slot);
  std::atomic<const void*>& entry =
      static_cast<BrivelDialect*>(dialect)->getCache<DefaultMapsCache>().arrays[slot];
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the array it points to.
  if (const void* kept = entry.load(std::memory_order_acquire))
    return cast<ArrayAttr>(Attribute::getFromOpaquePointer(kept));
  ArrayAttr built = buildDefaultMapsAttr(ctx, slot);
  entry.store(built.getAsOpaquePointer(), std::memory_order_release);
  return built;
}

// Passing the dialect of the op's name spares the lookup in the context.
template <typename OpT> ArrayAttr getDefaultMapsAttr(OpT op) {
  return getDefaultMapsAttr(op.getContext(), op->getName().getDialect(), kSlotOf<OpT>);
}

// The cast requires every element to be an affine map. The callers here pass only default arrays,
// which meet this; maps given by the user are read through getMapAt instead.
SmallVector<AffineMap> mapsOfArray(ArrayAttr array) {
  SmallVector<AffineMap> maps;
  for (Attribute element : array)
    maps.push_back(cast<AffineMapAttr>(element).getValue());
  return maps;
}

/// The maps over `numDims` dims whose results are the dims in `positions`,
/// from the dialect's cache when the dialect is loaded.
SmallVector<AffineMap>
mapsFromPositions(TavrelContext* ctx, unsigned numDims,
                  std::initializer_list<std::initializer_list<unsigned>> positions) {
  auto* dialect = ctx->getLoadedDialect<BrivelDialect>();
  // The lookup can give null when the dialect is not loaded, and the maps are then built without
  // being kept.
  if (dialect)
    return dialect->getCache<brivel::detail::PositionMapsCache>().get(ctx, numDims, positions);
  return brivel::detail::PositionMapsCache::build(ctx, numDims, positions);
}

/// `attr` is an array of three maps whose result positions are those of
/// the default maps in `slot` (the loop count is not compared).
bool hasDefaultResultPositions(Attribute attr, DefaultMapsSlot slot) {
  auto array = dyn_cast_or_null<ArrayAttr>(attr);
  if (!array || array.size() != 3)
    return false;
  auto positions = getAffineResultPositions(array);
  if (!positions)
    return false;
  const DefaultMapsRow& row = kDefaultMapsRows[slot];
  for (unsigned m = 0; m < 3; ++m) {
    const SmallVector<int64_t, 3>& actual = (*positions)[m];
    // The form with both end iterators compares lengths as well as values, so a broadcast map (d2)
    // does not match {0, 2}, and the two-result output of batch_reduce_matmul is not compared with
    // the unused third entry.
    if (!std::equal(actual.begin(), actual.end(), row.dims[m], row.dims[m] + row.numResults[m]))
      return false;
  }
  return true;
}

/// The op's maps differ from its defaults. Arrays and maps are uniqued, so
/// identity compares count, dims, symbols and results.
bool differsFromDefaults(ArrayAttr maps, ArrayAttr defaults) {
  // A null array differs from the defaults as well, so it counts as user-defined, and the
  // verifiers go on to check it.
  return maps != defaults;
}

/// The op's map `index` as an affine map; null when the array has no such
/// affine-map element.
AffineMap getMapAt(ArrayAttr maps, size_t index) {
  // Covers a null array, an index past its end and an element of another kind with one null map,
  // so callers need a single test before they read results.
  if (!maps || index >= maps.size())
    return AffineMap();
  auto map = dyn_cast_or_null<AffineMapAttr>(maps[index]);
  return map ? map.getValue() : AffineMap();
}

// The bound is tested first, so a map with too few results answers false instead of being read
// past its end. A compound result such as d0 + d1 is a function of both of its dims; this is not a
// test for a plain dim.
bool resultIsFunctionOfDim(AffineMap map, unsigned result, unsigned dim) {
  return result < map.getNumResults() && map.getResult(result).isFunctionOfDim(dim);
}

/// " indexing_maps = [m, m, m]" unless the maps are `defaults`.
void printMapsClauseUnlessDefault(OpAsmPrinter& p, ArrayAttr maps, ArrayAttr defaults) {
  // Leaving the defaults out loses nothing, because the parser puts the same array back when the
  // clause is absent.
  if (differsFromDefaults(maps, defaults))
    printIndexingMapsClause(p, maps);
}

template <typename OpT>
ParseResult parseMatmulFamilyOp(OpAsmParser& parser, OperationState& state, bool batchClause) {
  // The two syntaxes differ by op: matmul reads an array attribute, while the batch ops read a
  // list of maps.
  FailureOr<ArrayAttr> maps = parseIndexingMapsClause(
      parser, batchClause ? IndexingMapsSyntax::MapList : IndexingMapsSyntax::ArrayAttribute);
  if (failed(maps))
    return failure();
  ArrayAttr array = *maps;
  // An absent clause is not an error for these ops. Storing the defaults here gives the parsed op
  // the same uniqued array that a builder would store, so hasUserDefinedMaps answers false for it.
  if (!array)
    array = getDefaultMapsAttr(parser.getContext(), state.name.getDialect(), kSlotOf<OpT>);
  state.attributes.append(getInherentAttrName(parser, state, "indexing_maps"), array);
  return parseNamedStructuredOp(parser, state, OpT::getNumRegionArgs(), &OpT::regionBuilder);
}

template <typename OpT> void printMatmulFamilyOp(OpT op, OpAsmPrinter& p) {
  // The clause comes first, in the position where the parser expects it, and the attribute is then
  // elided below so that the maps are not written a second time.
  printMapsClauseUnlessDefault(p, op.getIndexingMaps(), getDefaultMapsAttr(op));
  printNamedStructuredOp(p, op.getOperation(), op.getInputs(), op.getOutputs(),
                         {kOperandSegmentSizesName, kMemoizedIndexingMapsName, "indexing_maps"});
}

/// The input checks of batch_matmul and batch_reduce_matmul.
template <typename OpT> LogicalResult verifyBatchInputMaps(OpT op, ArrayAttr maps) {
  // The defaults serve twice: as the set of dims that each input may read, and as the result count
  // below which a map is a broadcast.
  SmallVector<AffineMap> defaults = mapsOfArray(getDefaultMapsAttr(op));
  for (unsigned operand = 0; operand < 2; ++operand) {
    AffineMap map = getMapAt(maps, operand);
    if (!map)
      return op.emitOpError("Indexing_map attribute must have 3 affine maps.");
    // This comes before the broadcast test, which can then rely on the left input reading only d0,
    // d1 and d3, and the right input only d0, d3 and d2.
    if (!areResultExprsSubsetOf(map, defaults[operand]))
      return op.emitOpError(
          "Unexpected result dim expression (outside the set of default result dims).");
    // The subset test ignores repeats, so (d0, d1, d3, d3) gets past it and is stopped here.
    if (map.getNumResults() > 3)
      return op.emitOpError("no. of result dim expressions exceeds 3.");
    // Fewer results than the default mean a broadcast, such as (d1, d3) for the left input. A map
    // of full rank must keep the batch loop first: the transposed (d0, d3, d1) is accepted, while
    // (d1, d0, d3) is refused.
    if (map.getNumResults() < defaults[operand].getNumResults()) {
      if (!op.isValidLhsRhsBroadcastMap(map, operand == 0))
        return op.emitOpError("Invalid broadcast requested.");
    } else if (!resultIsFunctionOfDim(map, 0, 0)) {
      return op.emitOpError("Invalid batch dimension expression.");
    }
  }
  return success();
}

/// The user-given maps of a batch op: three of them, the inputs as
/// verifyBatchInputMaps checks, and output result k a function of loop
/// `outputDims[k]`.
template <typename OpT>
LogicalResult verifyBatchContractionMaps(OpT op, ArrayRef<unsigned> outputDims) {
  // Default maps need no checks, and comparing uniqued arrays makes this common case cheap.
  if (!op.hasUserDefinedMaps())
    return success();
  ArrayAttr maps = op.getIndexingMaps();
  if (!maps || maps.size() != 3)
    return op.emitOpError("Indexing_map attribute must have 3 affine maps.");
  if (failed(verifyBatchInputMaps(op, maps)))
    return failure();
  AffineMap out = getMapAt(maps, 2);
  // The expected output rank is the length of the list: three for batch_matmul, two for
  // batch_reduce_matmul.
  unsigned rank = unsigned(outputDims.size());
  // A missing map and a wrong rank share one message, in which a missing map is reported as having
  // 0 results. Testing for null first keeps getNumResults from being called on a null map.
  if (!out || out.getNumResults() != rank)
    return op.emitOpError("expects ")
           << rank << " dims, but got (" << (out ? out.getNumResults() : 0) << ").";
  // The order of the output is fixed, unlike that of the inputs. With {0, 1, 2}, the map (d0, d2,
  // d1) fails at k = 1, because d2 is not a function of d1.
  for (unsigned k = 0; k < rank; ++k)
    if (!resultIsFunctionOfDim(out, k, outputDims[k]))
      return op.emitOpError("Invalid output map result dimension.");
  return success();
}

/// The broadcast rule of the batch ops for a reduced input map.
bool isValidBatchBroadcastMap(AffineMap map, bool isLHS) {
  // Loop 3 is the contracted one, and each accepted form reads it. A single result must be (d3):
  // one vector shared by every batch and by every row or column.
  switch (map.getNumResults()) {
  case 1:
    return resultIsFunctionOfDim(map, 0, 3);
  case 2:
    // The left input may drop either the row loop, giving (d0, d3), or the batch loop, giving (d1,
    // d3). The contracted loop has to come last.
    if (isLHS)
      return (resultIsFunctionOfDim(map, 0, 0) || resultIsFunctionOfDim(map, 0, 1)) &&
             resultIsFunctionOfDim(map, 1, 3);
    // The right input is (d0, d3) without its column loop or (d3, d2) without the batch loop, so
    // the contracted loop stands last in one form and first in the other.
    return (resultIsFunctionOfDim(map, 0, 0) && resultIsFunctionOfDim(map, 1, 3)) ||
           (resultIsFunctionOfDim(map, 0, 3) && resultIsFunctionOfDim(map, 1, 2));
  default:
    // Reached by a map with no results, which would read the operand as a scalar. Maps of full
    // rank do not get here from the verifier, which asks only about reduced ones.
    return false;
  }
}

} // namespace

/// The hooks every op of the family shares: maps, text form, builders, payload.
#define BRIVEL_DEFINE_CONTRACTION_COMMON_HOOKS(Class)                                              \
  bool Class::hasUserDefinedMaps() {                                                               \
    return differsFromDefaults(getIndexingMaps(), getDefaultMapsAttr(*this));                      \
  }                                                                                                \
  ParseResult Class::parse(OpAsmParser& parser, OperationState& state) {                           \
    return parseMatmulFamilyOp<Class>(parser, state, !std::is_same_v<Class, MatmulOp>);            \
  }                                                                                                \
  void Class::print(OpAsmPrinter& p) {                                                             \
    printMatmulFamilyOp(*this, p);                                                                 \
  }                                                                                                \
  void Class::build(OpBuilder& builder, OperationState& state, ValueRange inputs,                  \
                    ValueRange outputs, ArrayRef<NamedAttribute> attributes) {                     \
    buildMatmulOp(builder, state, std::nullopt, inputs, outputs, attributes,                       \
                  &Class::regionBuilder, getDefaultIndexingMaps(builder.getContext()));            \
  }                                                                                                \
  void Class::build(OpBuilder& builder, OperationState& state, TypeRange resultTensorTypes,        \
                    ValueRange inputs, ValueRange outputs, ArrayRef<NamedAttribute> attributes) {  \
    buildMatmulOp(builder, state, resultTensorTypes, inputs, outputs, attributes,                  \
                  &Class::regionBuilder, getDefaultIndexingMaps(builder.getContext()));            \
  }                                                                                                \
  void Class::regionBuilder(ImplicitLocOpBuilder& b, Block& block, ArrayRef<NamedAttribute> attrs, \
                            function_ref<InFlightDiagnostic()> emitError) {                        \
    buildMatmulPayload(b, block, getTypeFnFromAttributes(attrs), #Class, emitError);               \
  }                                                                                                \
  SmallVector<AffineMap> Class::getDefaultIndexingMaps(TavrelContext* context) {                   \
    return mapsOfArray(getDefaultMapsAttr(context, nullptr, kSlotOf<Class>));                      \
  }                                                                                                \
  bool Class::isDefaultIndexingMaps(Attribute attr) {                                              \
    return hasDefaultResultPositions(attr, kSlotOf<Class>);                                        \
  }

//===----------------------------------------------------------------------===//
// brivel.matmul
//===----------------------------------------------------------------------===//

BRIVEL_DEFINE_CONTRACTION_COMMON_HOOKS(MatmulOp)

SmallVector<utils::IteratorType> MatmulOp::getIteratorTypesArray() {
  // The kinds are those of d0, d1 and d2 and do not depend on the stored maps: transposing or
  // broadcasting an input changes how it is read, not which loop is summed.
  return {utils::IteratorType::parallel, utils::IteratorType::parallel,
          utils::IteratorType::reduction};
}

bool MatmulOp::isValidLhsRhsBroadcastMap(AffineMap map) {
  // Testing for zero dims keeps numDims - 1 from wrapping around. With three dims the accepted map
  // is (d2). Only result 0 is examined, which is enough for verify, since a map with fewer than
  // two results has at most that one.
  unsigned numDims = map.getNumDims();
  return numDims > 0 && resultIsFunctionOfDim(map, 0, numDims - 1);
}

void MatmulOp::build(OpBuilder& builder, OperationState& state, TypeRange resultTensorTypes,
                     ValueRange inputs, ValueRange outputs, Attribute cast,
                     ArrayRef<NamedAttribute> attributes) {
  // The cast goes into the state as an attribute, and the overload called next adds the maps and
  // the body.
  state.addAttribute("cast", cast);
  build(builder, state, resultTensorTypes, inputs, outputs, attributes);
}

LogicalResult MatmulOp::verify() {
  if (!hasUserDefinedMaps())
    return success();
  ArrayAttr maps = getIndexingMaps();
  // The count is checked before any map is read; the structured-op verifier
  // would report it only later.
  if (!maps || maps.size() != 3)
    return emitOpError("Indexing_map attribute must have 3 affine maps.");
  SmallVector<AffineMap> defaults = mapsOfArray(getDefaultMapsAttr(*this));
  // Only the two inputs are checked. For the left one, (d2, d0) passes as a transpose and (d2) as
  // a broadcast; (d0) reads an allowed dim but fails the broadcast rule, because the contracted
  // loop would be missing from it.
  for (unsigned operand = 0; operand < 2; ++operand) {
    AffineMap map = getMapAt(maps, operand);
    if (!map || !areResultExprsSubsetOf(map, defaults[operand]))
      return emitOpError("Unexpected dim expression in map result.");
    if (map.getNumResults() < defaults[operand].getNumResults() && !isValidLhsRhsBroadcastMap(map))
      return emitOpError("Invalid broadcast requested, should be (d2).");
  }
  return success();
}

//===----------------------------------------------------------------------===//
// brivel.batch_matmul
//===----------------------------------------------------------------------===//

BRIVEL_DEFINE_CONTRACTION_COMMON_HOOKS(BatchMatmulOp)

SmallVector<utils::IteratorType> BatchMatmulOp::getIteratorTypesArray() {
  // Only d3 is summed; the batch loop d0 stays parallel because the output keeps it.
  return {utils::IteratorType::parallel, utils::IteratorType::parallel,
          utils::IteratorType::parallel, utils::IteratorType::reduction};
}

bool BatchMatmulOp::isValidLhsRhsBroadcastMap(AffineMap map, bool isLHS) {
  return isValidBatchBroadcastMap(map, isLHS);
}

void BatchMatmulOp::build(OpBuilder&, OperationState& state, TypeRange resultTypes,
                          ValueRange operands, Attribute cast,
                          ArrayRef<NamedAttribute> attributes) {
  // This overload records what it is given, with the operands as one flat list. It adds no default
  // maps and runs no region builder, so a caller passes the maps in `attributes` and fills the
  // empty region itself.
  state.addOperands(operands);
  state.addAttribute("cast", cast);
  state.addAttributes(attributes);
  state.addTypes(resultTypes);
  (void)state.addRegion();
}

LogicalResult BatchMatmulOp::verify() {
  // Output result k must read loop k: batch, row, column.
  return verifyBatchContractionMaps(*this, {0, 1, 2});
}

//===----------------------------------------------------------------------===//
// brivel.batch_reduce_matmul
//===----------------------------------------------------------------------===//

BRIVEL_DEFINE_CONTRACTION_COMMON_HOOKS(BatchReduceMatmulOp)

SmallVector<utils::IteratorType> BatchReduceMatmulOp::getIteratorTypesArray() {
  // Unlike in batch_matmul, d0 is a reduction: the products of all batches are added into one
  // matrix.
  return {utils::IteratorType::reduction, utils::IteratorType::parallel,
          utils::IteratorType::parallel, utils::IteratorType::reduction};
}

bool BatchReduceMatmulOp::isValidLhsRhsBroadcastMap(AffineMap map, bool isLHS) {
  return isValidBatchBroadcastMap(map, isLHS);
}

void BatchReduceMatmulOp::build(OpBuilder& builder, OperationState& state,
                                TypeRange resultTensorTypes, ValueRange inputs, ValueRange outputs,
                                Attribute cast, ArrayRef<NamedAttribute> attributes) {
  state.addAttribute("cast", cast);
  build(builder, state, resultTensorTypes, inputs, outputs, attributes);
}

LogicalResult BatchReduceMatmulOp::verify() {
  // The output has no batch dimension, so its two results must read d1 and d2 in that order.
  return verifyBatchContractionMaps(*this, {1, 2});
}

//===----------------------------------------------------------------------===//
// Transposed views
//===----------------------------------------------------------------------===//

SmallVector<AffineMap> MatmulTransposeAOp::getViewMaps(TavrelContext* ctx) {
  // The left input is read as (d2, d0), with its contracted dimension first. For loop extents 2, 3
  // and 4, it is 4x2 instead of 2x4, the right input is 4x3 and the output 2x3.
  return mapsFromPositions(ctx, 3, {{2, 0}, {2, 1}, {0, 1}});
}
SmallVector<AffineMap> MatmulTransposeBOp::getViewMaps(TavrelContext* ctx) {
  // Here the right input is read as (d1, d2), so with the same extents it is 3x4 instead of 4x3.
  return mapsFromPositions(ctx, 3, {{0, 2}, {1, 2}, {0, 1}});
}
SmallVector<AffineMap> BatchMatmulTransposeAOp::getViewMaps(TavrelContext* ctx) {
  // The batch loop stays first, as the verifier demands of full-rank maps; only the last two dims
  // of the left input are swapped.
  return mapsFromPositions(ctx, 4, {{0, 3, 1}, {0, 3, 2}, {0, 1, 2}});
}
SmallVector<AffineMap> BatchMatmulTransposeBOp::getViewMaps(TavrelContext* ctx) {
  // Swaps the last two dims of the right input, which the default reads as (d0, d3, d2).
  return mapsFromPositions(ctx, 4, {{0, 1, 3}, {0, 2, 3}, {0, 1, 2}});
}

namespace tavrel::brivel::detail {

// Decides whether an op counts as this view, and classof rests on it. A null attribute, a count
// other than three or a result that is not a plain dim answers false, so such an op is not taken
// for a transposed one.
template <typename OpT, typename Derived>
bool MatmulViewBase<OpT, Derived>::isDefaultIndexingMaps(Attribute attr) {
  auto array = dyn_cast_or_null<ArrayAttr>(attr);
  if (!array || array.size() != 3)
    return false;
  auto positions = getAffineResultPositions(array);
  if (!positions)
    return false;
  // The view's maps are built in the attribute's context to read their
  // positions; only positions are compared.
  SmallVector<AffineMap> viewMaps = Derived::getViewMaps(array.getContext());
  for (size_t i = 0; i < 3; ++i) {
    ArrayRef<AffineExpr> expected = viewMaps[i].getResults();
    const SmallVector<int64_t, 3>& actual = (*positions)[i];
    // The lengths are compared first because the loop below indexes `expected` by the size of
    // `actual`.
    if (actual.size() != expected.size())
      return false;
    for (size_t r = 0; r < actual.size(); ++r)
      if (actual[r] != int64_t(cast<AffineDimExpr>(expected[r]).getPosition()))
        return false;
  }
  return true;
}

template <typename OpT, typename Derived>
void MatmulViewBase<OpT, Derived>::build(OpBuilder& builder, OperationState& state,
                                         ValueRange inputs, ValueRange outputs,
                                         ArrayRef<NamedAttribute> attributes) {
  // The view's maps take the place of the op's defaults. They give way to an indexing_maps entry
  // in `attributes`, and an op built with other maps may then fail the view's classof.
  buildMatmulOp(builder, state, std::nullopt, inputs, outputs, attributes, &OpT::regionBuilder,
                Derived::getViewMaps(builder.getContext()));
}

template <typename OpT, typename Derived>
void MatmulViewBase<OpT, Derived>::build(OpBuilder& builder, OperationState& state,
                                         TypeRange resultTensorTypes, ValueRange inputs,
                                         ValueRange outputs, ArrayRef<NamedAttribute> attributes) {
  buildMatmulOp(builder, state, resultTensorTypes, inputs, outputs, attributes, &OpT::regionBuilder,
                Derived::getViewMaps(builder.getContext()));
}

template <typename OpT, typename Derived>
void MatmulViewBase<OpT, Derived>::build(OpBuilder& builder, OperationState& state,
                                         TypeRange resultTensorTypes, ValueRange inputs,
                                         ValueRange outputs, Attribute cast,
                                         ArrayRef<NamedAttribute> attributes) {
  // Recorded before delegating, so this overload differs from the previous one only by the extra
  // attribute.
  state.addAttribute("cast", cast);
  build(builder, state, resultTensorTypes, inputs, outputs, attributes);
}

template <typename OpT, typename Derived>
Derived MatmulViewBase<OpT, Derived>::create(OpBuilder& builder, Location location,
                                             ValueRange inputs, ValueRange outputs,
                                             ArrayRef<NamedAttribute> attributes) {
  // The state carries the name of the underlying op: a view is not an op of its own, only that op
  // with particular maps.
  OperationState state(location, OpT::getOperationName());
  build(builder, state, inputs, outputs, attributes);
  // The cast goes through classof, so the result is null when `attributes` replaced the view's
  // maps with others. The underlying op has been created by then, and a null result does not undo
  // that.
  return dyn_cast_or_null<Derived>(builder.create(state));
}

template <typename OpT, typename Derived>
Derived MatmulViewBase<OpT, Derived>::create(OpBuilder& builder, Location location,
                                             TypeRange resultTensorTypes, ValueRange inputs,
                                             ValueRange outputs,
                                             ArrayRef<NamedAttribute> attributes) {
  OperationState state(location, OpT::getOperationName());
  build(builder, state, resultTensorTypes, inputs, outputs, attributes);
  return dyn_cast_or_null<Derived>(builder.create(state));
}

template <typename OpT, typename Derived>
Derived MatmulViewBase<OpT, Derived>::create(OpBuilder& builder, Location location,
                                             TypeRange resultTensorTypes, ValueRange inputs,
                                             ValueRange outputs, Attribute cast,
                                             ArrayRef<NamedAttribute> attributes) {
  OperationState state(location, OpT::getOperationName());
  // Passing `cast` picks the overload that records it; the rest is as in the other create methods.
  build(builder, state, resultTensorTypes, inputs, outputs, cast, attributes);
  return dyn_cast_or_null<Derived>(builder.create(state));
}

template <typename OpT, typename Derived>
bool MatmulViewBase<OpT, Derived>::classof(Operation* op) {
  // The kind of op is settled before the cast below, and a null op is answered with false, so
  // callers may pass one.
  if (!op || !isa<OpT>(op))
    return false;
  // Being a view depends on the current maps, so changing the attribute on an existing op can make
  // it match or stop matching.
  return isDefaultIndexingMaps(cast<OpT>(op).getProperties().indexing_maps);
}

// The member templates are defined in this source file, so code elsewhere links only against the
// instantiations listed here. A new view needs its own line.
template class MatmulViewBase<MatmulOp, MatmulTransposeAOp>;
template class MatmulViewBase<MatmulOp, MatmulTransposeBOp>;
template class MatmulViewBase<BatchMatmulOp, BatchMatmulTransposeAOp>;
template class MatmulViewBase<BatchMatmulOp, BatchMatmulTransposeBOp>;

} // namespace tavrel::brivel::detail
