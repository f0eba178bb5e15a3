//===- ContractionInterface.cpp - Contraction matching and loop roles -----===//
//
// Decides whether a structured op is a contraction (two inputs, one init,
// a reduction loop, projected-permutation maps and a multiply-accumulate
// payload) and sorts its loops into batch, m, n and k from the plain reads
// of the lhs, rhs and output maps. Maps that do not fit the loops make the
// inference fail instead of being read out of range.
//
//===----------------------------------------------------------------------===//

#include "interfaces/VerifiedKeySet.h"

#include "tavrel/brivel/BrivelRecognizers.h"

#include "tavrel/dialects/complex/ComplexOps.h"
#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"

using namespace tavrel;
using namespace tavrel::brivel;

//===----------------------------------------------------------------------===//
// Plain reads and iterator inference
//===----------------------------------------------------------------------===//

SmallVector<bool> brivel::detail::findPermutationsIndexingOperand(
    AffineMap map, ArrayRef<utils::IteratorType> iterators, utils::IteratorType kind) {
  // One flag per loop, indexed by loop number. A null map leaves all of them false, so the caller
  // can index the result either way.
  SmallVector<bool> reads(iterators.size(), false);
  if (!map)
    return reads;
  for (AffineExpr result : map.getResults()) {
    auto dim = dyn_cast<AffineDimExpr>(result);
    // The range test has to come before the lookup in iterators, because a map may have more dims
    // than there are loops.
    if (!dim || dim.getPosition() >= iterators.size() || iterators[dim.getPosition()] != kind)
      continue;
    // A loop counts as plainly read only if a single result depends on it. In (d0, d0 + d1), d0 is
    // used by two results and d1 never stands alone, so neither is flagged.
    unsigned uses = 0;
    for (AffineExpr other : map.getResults())
      if (other.isFunctionOfDim(dim.getPosition()))
        ++uses;
    if (uses == 1)
      reads[dim.getPosition()] = true;
  }
  return reads;
}

// Loops that the output reads are parallel and the rest are reductions: (d0, d1, d2) -> (d0, d1)
// gives parallel, parallel, reduction.
FailureOr<SmallVector<utils::IteratorType>>
brivel::detail::inferIteratorsFromOutMap(AffineMap map) {
  if (!map || !map.isProjectedPermutation(/*allowZeroInResults=*/false))
    return failure();
  SmallVector<utils::IteratorType> iterators(map.getNumDims(), utils::IteratorType::reduction);
  // The cast cannot fail, because a projected permutation without zeros has only dims as results.
  for (AffineExpr result : map.getResults())
    iterators[cast<AffineDimExpr>(result).getPosition()] = utils::IteratorType::parallel;
  return iterators;
}

// Every map is present and indexes exactly the given loops.
static bool mapsFitLoops(ArrayRef<AffineMap> maps, size_t numLoops) {
  // The flag lists are sized by the loop count, so a map over another number of dims would
  // describe different loops than the ones being sorted.
  for (AffineMap map : maps)
    if (!map || map.getNumDims() != numLoops)
      return false;
  return true;
}

// Takes the maps in the order lhs, rhs, output. For (d0, d2), (d2, d1), (d0, d1) with d2 as the
// reduction, m is 0, n is 1, k is 2 and batch is empty.
static FailureOr<ContractionDimensions>
inferContractionDimsImpl(ArrayRef<AffineMap> maps, ArrayRef<utils::IteratorType> iterators) {
  if (maps.size() != 3 || !mapsFitLoops(maps, iterators.size()))
    return failure();
  using utils::IteratorType;
  SmallVector<bool> lhs =
      brivel::detail::findPermutationsIndexingOperand(maps[0], iterators, IteratorType::parallel);
  SmallVector<bool> rhs =
      brivel::detail::findPermutationsIndexingOperand(maps[1], iterators, IteratorType::parallel);
  SmallVector<bool> out =
      brivel::detail::findPermutationsIndexingOperand(maps[2], iterators, IteratorType::parallel);
  SmallVector<bool> lhsReduction =
      brivel::detail::findPermutationsIndexingOperand(maps[0], iterators, IteratorType::reduction);
  SmallVector<bool> rhsReduction =
      brivel::detail::findPermutationsIndexingOperand(maps[1], iterators, IteratorType::reduction);

  // Walking the loops in order keeps every list ascending.
  ContractionDimensions dims;
  // The m, n and batch tests exclude one another, so a loop lands in at most one list. A loop that
  // fits none, such as a reduction read by the lhs alone, is left out without failing the
  // inference.
  for (unsigned d = 0, e = unsigned(iterators.size()); d < e; ++d) {
    if (lhs[d] && out[d] && !rhs[d])
      dims.m.push_back(d);
    if (rhs[d] && out[d] && !lhs[d])
      dims.n.push_back(d);
    if (lhs[d] && rhs[d] && out[d])
      dims.batch.push_back(d);
    // The output map is not consulted for k; being a reduction that both inputs read plainly is
    // enough.
    if (lhsReduction[d] && rhsReduction[d])
      dims.k.push_back(d);
  }
  return dims;
}

// This overload trusts the iterator types stated by the op, while the one on bare maps derives
// them from the output map. Both then share the same sorting.
FailureOr<ContractionDimensions> brivel::inferContractionDims(BrivelOp op) {
  if (!op || op.getNumDpsInits() != 1 || op.getNumDpsInputs() != 2)
    return failure();
  return inferContractionDimsImpl(op.getIndexingMapsArray(), op.getIteratorTypesArray());
}

FailureOr<ContractionDimensions> brivel::inferContractionDims(ArrayRef<AffineMap> indexingMaps) {
  if (indexingMaps.size() != 3)
    return failure();
  // With no op to ask, the output map must be a projected permutation here; otherwise there are no
  // iterator types and the inference fails.
  FailureOr<SmallVector<utils::IteratorType>> iterators =
      brivel::detail::inferIteratorsFromOutMap(indexingMaps[2]);
  if (failed(iterators))
    return failure();
  return inferContractionDimsImpl(indexingMaps, *iterators);
}

//===----------------------------------------------------------------------===//
// Payload matching
//===----------------------------------------------------------------------===//

// Looks through single-operand ops without memory effects (casts,
// extensions) to the value they start from.
static Value getSourceSkipUnary(Value value) {
  // Stops at a block argument, which has no defining op, at an op whose operand count is not one,
  // and at an op with effects. For an extension of argument 0 it returns argument 0.
  while (value) {
    Operation* producer = value.getDefiningOp();
    if (!producer || producer->getNumOperands() != 1)
      break;
    // An op that does not implement the effect interface is treated as if it had effects, so the
    // walk ends there.
    auto effects = dyn_cast<MemoryEffectOpInterface>(producer);
    if (!effects || !effects.hasNoEffect())
      break;
    value = producer->getOperand(0);
  }
  return value;
}

// The count is tested first so that getArgument is not called with a number the block lacks.
static bool isArgumentOf(Value value, Block& block, unsigned number) {
  return number < block.getNumArguments() && value == Value(block.getArgument(number));
}

// Works backwards from the terminator: yielded value, reduction op, elementwise op, then arguments
// 0 and 1, looking through casts at each step. A payload that yields add(arg2, mul(arg0, arg1))
// matches. Each failing return first writes its reason to errs; a match writes nothing.
bool brivel::detail::isContractionBody(Block& block,
                                       function_ref<bool(Operation*, Operation*)> isaPair,
                                       raw_ostream& errs) {
  // The empty test must come first, since back() needs at least one op in the block.
  if (block.empty() || !block.back().mightHaveTrait<OpTrait::IsTerminator>()) {
    errs << "no terminator in the block";
    return false;
  }
  // Arguments 0 and 1 stand for the two inputs and argument 2 for the accumulated output value;
  // the checks below depend on that numbering.
  if (block.getNumArguments() != 3) {
    errs << "expected block with 3 arguments";
    return false;
  }
  Operation* terminator = &block.back();
  if (terminator->getNumOperands() != 1) {
    errs << "expected terminator with 1 operand";
    return false;
  }

  Value yielded = getSourceSkipUnary(terminator->getOperand(0));
  Operation* reductionOp = yielded ? yielded.getDefiningOp() : nullptr;
  if (!reductionOp || reductionOp->getNumResults() != 1 || reductionOp->getNumOperands() != 2) {
    errs << "expected reduction op to be binary";
    return false;
  }

  // The accumulator may be on either side of the reduction, so both operands are traced before
  // either is tested.
  Value reductionLhs = getSourceSkipUnary(reductionOp->getOperand(0));
  Value reductionRhs = getSourceSkipUnary(reductionOp->getOperand(1));
  if (!isArgumentOf(reductionLhs, block, 2) && !isArgumentOf(reductionRhs, block, 2)) {
    errs << "expected reduction to take block argument #2 as one of the operands (modulo unary "
            "casts)";
    return false;
  }

  // Picks the side that is not the accumulator: add(arg2, mul) takes the right operand, add(mul,
  // arg2) the left. If both sides are arguments, the value picked has no defining op and the next
  // check rejects it.
  Value contributed =
      getSourceSkipUnary(isa<BlockArgument>(reductionLhs) ? reductionRhs : reductionLhs);
  Operation* elementwiseOp = contributed ? contributed.getDefiningOp() : nullptr;
  if (!elementwiseOp || elementwiseOp->getNumResults() != 1 ||
      elementwiseOp->getNumOperands() != 2) {
    errs << "expected elementwise op to be binary";
    return false;
  }

  // The callback takes the elementwise op first and the reduction second; swapping them would make
  // isMultiplyAccumulatePair look for an add feeding a multiply.
  if (!isaPair(elementwiseOp, reductionOp)) {
    errs << "expected reduction/elementwise op kind not satisfied";
    return false;
  }

  // The factors may come in either order, but both inputs must appear: mul(arg1, arg0) matches,
  // while mul(arg0, arg0) does not.
  Value x = getSourceSkipUnary(elementwiseOp->getOperand(0));
  Value y = getSourceSkipUnary(elementwiseOp->getOperand(1));
  if ((isArgumentOf(x, block, 0) && isArgumentOf(y, block, 1)) ||
      (isArgumentOf(x, block, 1) && isArgumentOf(y, block, 0)))
    return true;
  errs << "expected elementwise op to apply to block arguments (modulo unary casts)";
  return false;
}

// The multiply-accumulate pairs of a contraction payload, by op kind.
static bool isMultiplyAccumulatePair(Operation* elementwiseOp, Operation* reductionOp) {
  // Both ops must come from the same row, so a float multiply feeding an integer add is refused.
  return (isa<numra::MulFOp>(elementwiseOp) && isa<numra::AddFOp>(reductionOp)) ||
         (isa<numra::MulIOp>(elementwiseOp) && isa<numra::AddIOp>(reductionOp)) ||
         (isa<complex::MulOp>(elementwiseOp) && isa<complex::AddOp>(reductionOp)) ||
         (isa<numra::AndIOp>(elementwiseOp) && isa<numra::OrIOp>(reductionOp));
}

//===----------------------------------------------------------------------===//
// Matching, recognition, verification
//===----------------------------------------------------------------------===//

/// Whether every element of `maps` is a map and a projected permutation (a
/// missing map is none). The answer depends on the uniqued array alone, so
/// it is remembered per array.
static bool allProjectedPermutationMaps(Operation* op, ArrayAttr maps) {
  using brivel::detail::VerifiedCheck;
  // The set may be absent, in which case the maps are checked afresh on each call; both uses below
  // therefore test the pointer.
  brivel::detail::VerifiedKeySet* verified = brivel::detail::VerifiedKeySet::of(op);
  brivel::detail::VerifiedKey key;
  key.add(maps.getAsOpaquePointer());
  if (verified && verified->has(verified->getPassed(key), VerifiedCheck::ProjectedPermutations))
    return true;
  for (Attribute element : maps) {
    // An array element may itself be null, which a plain dyn_cast does not accept.
    auto mapAttr = dyn_cast_or_null<AffineMapAttr>(element);
    if (!mapAttr || !mapAttr.getValue() ||
        !mapAttr.getValue().isProjectedPermutation(/*allowZeroInResults=*/false))
      return false;
  }
  // Only a pass is recorded. An array that fails returns earlier and is examined again the next
  // time.
  if (verified)
    verified->insert(key, VerifiedCheck::ProjectedPermutations);
  return true;
}

// Reports the first requirement that fails, so the order of the checks decides which message a
// user sees. The dimensions pointer may be null, and what it points to is written only when the op
// matches.
brivel::detail::MatchContractionResult
brivel::detail::isContractionInterfaceImpl(Operation* op, ContractionDimensions* dimensions) {
  auto brivelOp = dyn_cast_or_null<BrivelOp>(op);
  if (!brivelOp)
    return MatchContractionResult::NotBrivelOp;
  // The init group is asked for once: each count query builds it.
  int64_t numInits = brivelOp.getNumDpsInits();
  // Operands outside the init group count as inputs, so passing this test means exactly three
  // operands in all.
  if (int64_t(op->getNumOperands()) - numInits != 2 || numInits != 1)
    return MatchContractionResult::WrongOperandCounts;
  if (brivelOp.getNumReductionLoops() == 0)
    return MatchContractionResult::NoReductionLoop;
  ArrayAttr maps = brivelOp.getIndexingMaps();
  // After the count test above this asks for exactly three maps, one per operand.
  if (!maps || maps.size() != op->getNumOperands() || !allProjectedPermutationMaps(op, maps))
    return MatchContractionResult::MapsNotProjectedPermutations;
  Block* body = brivelOp.getBlock();
  // The text from the payload check is discarded; callers get the enumerator and can turn it into
  // a message with getMatchContractionMessage.
  if (!body || !isContractionBody(*body, isMultiplyAccumulatePair, quarn::nulls()))
    return MatchContractionResult::NoAddMulBody;
  if (dimensions) {
    // Maps that do not fit the loops leave no roles to report.
    FailureOr<ContractionDimensions> inferred = inferContractionDims(brivelOp);
    *dimensions = succeeded(inferred) ? *inferred : ContractionDimensions();
  }
  return MatchContractionResult::Success;
}

std::string brivel::detail::getMatchContractionMessage(MatchContractionResult result) {
  // The switch has no default, so a compiler can warn when a new enumerator lacks a message. The
  // return after it serves values outside the enumeration.
  switch (result) {
  case MatchContractionResult::Success:
    return "";
  case MatchContractionResult::NotBrivelOp:
    return "expected a BrivelOp";
  case MatchContractionResult::WrongOperandCounts:
    return "expected op with 2 inputs and 1 output";
  case MatchContractionResult::NoReductionLoop:
    return "expected at least 1 reduction";
  case MatchContractionResult::MapsNotProjectedPermutations:
    return "expected indexing maps to be projected permutations";
  case MatchContractionResult::NoAddMulBody:
    return "expected add/mul op in the body";
  }
  return "";
}

// An op that declares the contraction interface is accepted without looking at its maps or
// payload; any other op has to match structurally.
bool brivel::isaContractionOpInterface(BrivelOp op) {
  if (!op)
    return false;
  if (isa<ContractionOpInterface>(op.getOperation()))
    return true;
  return brivel::detail::isContractionInterfaceImpl(op.getOperation()) ==
         brivel::detail::MatchContractionResult::Success;
}

LogicalResult brivel::detail::verifyContractionInterface(Operation* op) {
  // Calls the structural match directly. Going through isaContractionOpInterface would accept an
  // op merely because it declares the interface, and nothing would be verified.
  MatchContractionResult result = isContractionInterfaceImpl(op);
  if (result == MatchContractionResult::Success)
    return success();
  return op->emitError(getMatchContractionMessage(result));
}

//===----------------------------------------------------------------------===//
// ContractionOpInterface bodies
//===----------------------------------------------------------------------===//

using ContractionTraits = brivel::detail::ContractionOpInterfaceTraits;

// Gives a null Value instead of reading past the operands, so lhsImpl and rhsImpl can be asked on
// an op with too few of them.
static Value getOperandOrNull(Operation* op, unsigned number) {
  return number < op->getNumOperands() ? op->getOperand(number) : Value();
}

// An op that is not a BrivelOp yields a null array, which the matmul, vecmat and matvec queries
// below hand on as it is.
static ArrayAttr getIndexingMapsOf(Operation* op) {
  auto brivelOp = dyn_cast<BrivelOp>(op);
  return brivelOp ? brivelOp.getIndexingMaps() : ArrayAttr();
}

Value ContractionTraits::lhsImpl(const Concept*, Operation* op) {
  return getOperandOrNull(op, 0);
}
Value ContractionTraits::rhsImpl(const Concept*, Operation* op) {
  return getOperandOrNull(op, 1);
}
// This query and those that follow classify the op by its indexing maps alone; neither the payload
// nor the operand types are consulted.
bool ContractionTraits::isRowMajorMatmulImpl(const Concept*, Operation* op) {
  return tavrel::isRowMajorMatmul(getIndexingMapsOf(op));
}
bool ContractionTraits::isColumnMajorMatmulImpl(const Concept*, Operation* op) {
  return tavrel::isColumnMajorMatmul(getIndexingMapsOf(op));
}
bool ContractionTraits::isRowMajorBatchMatmulImpl(const Concept*, Operation* op) {
  return tavrel::isRowMajorBatchMatmul(getIndexingMapsOf(op));
}
bool ContractionTraits::isVecmatImpl(const Concept*, Operation* op) {
  return tavrel::isVecmat(getIndexingMapsOf(op));
}
bool ContractionTraits::isBatchVecmatImpl(const Concept*, Operation* op) {
  return tavrel::isBatchVecmat(getIndexingMapsOf(op));
}
bool ContractionTraits::isMatvecImpl(const Concept*, Operation* op) {
  return tavrel::isMatvec(getIndexingMapsOf(op));
}
bool ContractionTraits::isBatchMatvecImpl(const Concept*, Operation* op) {
  return tavrel::isBatchMatvec(getIndexingMapsOf(op));
}
