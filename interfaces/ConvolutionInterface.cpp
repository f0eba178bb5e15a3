//===- ConvolutionInterface.cpp - Convolution matching and loop roles -----===//
//
// A convolution reads its image (input 0) through sums of an output loop
// and a filter loop, each possibly scaled (d1 * 2 + d4), and its filter and
// output through plain loops. The walker below takes the image map apart;
// the matcher checks that every loop has one role, and the inference names
// the roles and reads the strides and dilations from the op's properties or
// from the sum coefficients. Coefficients that are not constants and sums
// without a partner make the inference fail rather than guess.
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/BrivelRecognizers.h"

#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;
using namespace tavrel::brivel;
using utils::IteratorType;

namespace {
/// What the image map says about each loop, one entry per map dimension.
class ConvAccessExprWalker {
public:
  explicit ConvAccessExprWalker(unsigned numLoops)
      : plainDims(numLoops, false), convolvedDims(numLoops, false), pairs(numLoops, kNoPair),
        coefficients(numLoops) {}

  /// One result of the image map: a plain loop, or a sum of two terms.
  LogicalResult visit(AffineExpr result) {
    if (auto dim = dyn_cast<AffineDimExpr>(result)) {
      unsigned d = dim.getPosition();
      if (!inRange(d) || plainDims[d] || convolvedDims[d])
        return failure();
      plainDims[d] = true;
      return success();
    }
    if (result.getKind() != AffineExprKind::Add)
      return failure();
    auto sum = cast<AffineBinaryOpExpr>(result);
    // The left term stays recorded when the right one fails.
    FailureOr<unsigned> lhs = visitTerm(sum.getLHS());
    if (failed(lhs))
      return failure();
    FailureOr<unsigned> rhs = visitTerm(sum.getRHS());
    if (failed(rhs))
      return failure();
    pairs[*lhs] = int64_t(*rhs);
    pairs[*rhs] = int64_t(*lhs);
    return success();
  }

  /// Forgets every loop that more than one result of `map` involves, with
  /// the loop it was summed with.
  void clearMultiUseDims(AffineMap map) {
    for (unsigned i = 0, e = std::min<unsigned>(map.getNumDims(), numLoops()); i < e; ++i) {
      unsigned uses = 0;
      for (AffineExpr result : map.getResults())
        if (result.isFunctionOfDim(i))
          ++uses;
      if (uses <= 1)
        continue;
      plainDims[i] = convolvedDims[i] = false;
      if (pairs[i] == kNoPair)
        continue;
      unsigned partner = unsigned(pairs[i]);
      plainDims[partner] = convolvedDims[partner] = false;
      coefficients[partner] = AffineExpr();
      pairs[i] = pairs[partner] = kNoPair;
    }
  }

  unsigned numLoops() const { return unsigned(plainDims.size()); }
  bool isPlain(unsigned d) const { return inRange(d) && plainDims[d]; }
  bool isConvolved(unsigned d) const { return inRange(d) && convolvedDims[d]; }
  bool hasConvolvedDims() const {
    return std::find(convolvedDims.begin(), convolvedDims.end(), true) != convolvedDims.end();
  }
  std::optional<unsigned> getPair(unsigned d) const {
    if (!inRange(d) || pairs[d] == kNoPair)
      return std::nullopt;
    return unsigned(pairs[d]);
  }
  /// The constant coefficient of a convolved loop; none for a symbol
  /// coefficient or a loop without one.
  std::optional<int64_t> getConstantCoefficient(unsigned d) const {
    if (!inRange(d))
      return std::nullopt;
    if (auto constant = dyn_cast_or_null<AffineConstantExpr>(coefficients[d]))
      return constant.getValue();
    return std::nullopt;
  }

private:
  static constexpr int64_t kNoPair = -1;

  bool inRange(unsigned d) const { return d < plainDims.size(); }

  // A term of a sum: a loop, or a loop times a symbol or a constant.
  FailureOr<unsigned> visitTerm(AffineExpr term) {
    AffineExpr coefficient;
    AffineDimExpr loop;
    if (auto dim = dyn_cast<AffineDimExpr>(term)) {
      loop = dim;
      coefficient = getAffineConstantExpr(1, term.getContext());
    } else if (term.getKind() == AffineExprKind::Mul) {
      auto product = cast<AffineBinaryOpExpr>(term);
      AffineExpr lhs = product.getLHS(), rhs = product.getRHS();
      if (isa<AffineSymbolExpr>(lhs))
        coefficient = lhs;
      else if (isa<AffineSymbolExpr>(rhs))
        coefficient = rhs;
      else if (isa<AffineConstantExpr>(lhs))
        coefficient = lhs;
      else if (isa<AffineConstantExpr>(rhs))
        coefficient = rhs;
      if (auto dim = dyn_cast<AffineDimExpr>(lhs))
        loop = dim;
      else if (auto dim = dyn_cast<AffineDimExpr>(rhs))
        loop = dim;
    }
    if (!coefficient || !loop)
      return failure();
    unsigned d = loop.getPosition();
    if (!inRange(d) || convolvedDims[d] || plainDims[d])
      return failure();
    coefficients[d] = coefficient;
    convolvedDims[d] = true;
    return d;
  }

  SmallVector<bool> plainDims;
  SmallVector<bool> convolvedDims;
  SmallVector<int64_t> pairs;
  SmallVector<AffineExpr> coefficients;
};
} // namespace

// The elements of a dense integer attribute, a splat repeated per element;
// failure for elements wider than 64 bits.
static LogicalResult readIntegerElements(DenseIntElementsAttr attr,
                                         SmallVectorImpl<int64_t>& values) {
  Type elementType = attr.getElementType();
  if (auto integer = dyn_cast<IntegerType>(elementType); integer && integer.getWidth() > 64)
    return failure();
  for (int64_t i = 0, e = attr.getNumElements(); i < e; ++i) {
    std::optional<int64_t> value = attr.getInt(i);
    if (!value)
      return failure();
    values.push_back(*value);
  }
  return success();
}

// From the attribute when given, else the constant coefficient of each loop.
static LogicalResult readStepSizes(DenseIntElementsAttr attr, ArrayRef<unsigned> loops,
                                   const ConvAccessExprWalker& walker,
                                   SmallVectorImpl<int64_t>& values) {
  if (attr)
    return readIntegerElements(attr, values);
  for (unsigned loop : loops) {
    std::optional<int64_t> coefficient = walker.getConstantCoefficient(loop);
    if (!coefficient)
      return failure();
    values.push_back(*coefficient);
  }
  return success();
}

static FailureOr<ConvolutionDimensions>
inferConvolutionDimsImpl(ArrayRef<AffineMap> maps, ArrayRef<IteratorType> iterators,
                         const ConvAccessExprWalker& walker, bool allowEmptyConvolvedDims,
                         DenseIntElementsAttr stridesAttr, DenseIntElementsAttr dilationsAttr) {
  if (maps.size() < 3 || walker.numLoops() != iterators.size())
    return failure();
  for (AffineMap map : maps)
    if (!map || map.getNumDims() != iterators.size())
      return failure();
  SmallVector<bool> filter =
      brivel::detail::findPermutationsIndexingOperand(maps[1], iterators, IteratorType::parallel);
  SmallVector<bool> output = brivel::detail::findPermutationsIndexingOperand(
      maps.back(), iterators, IteratorType::parallel);
  SmallVector<bool> filterReduction =
      brivel::detail::findPermutationsIndexingOperand(maps[1], iterators, IteratorType::reduction);

  // Walking the loops in order keeps the lists ascending.
  ConvolutionDimensions dims;
  for (unsigned d = 0, e = unsigned(iterators.size()); d < e; ++d) {
    bool plain = walker.isPlain(d);
    if (plain && output[d] && !filter[d])
      dims.batch.push_back(d);
    if (walker.isConvolved(d) && output[d])
      dims.outputSpatial.push_back(d);
    if (filter[d] && output[d] && !plain)
      dims.outputChannel.push_back(d);
    if (filter[d] && output[d] && plain)
      dims.depth.push_back(d);
    if (plain && filterReduction[d])
      dims.inputChannel.push_back(d);
  }
  if (dims.outputSpatial.empty() && !allowEmptyConvolvedDims)
    return failure();
  for (unsigned loop : dims.outputSpatial) {
    // A sum whose right term failed left its loop without a window loop.
    std::optional<unsigned> window = walker.getPair(loop);
    if (!window)
      return failure();
    dims.filterWindow.push_back(*window);
  }
  if (failed(readStepSizes(stridesAttr, dims.outputSpatial, walker, dims.strides)) ||
      failed(readStepSizes(dilationsAttr, dims.filterWindow, walker, dims.dilations)))
    return failure();
  return dims;
}

// The op's own property only: an op without one (the plain convolutions)
// answers the coefficients its maps use, whatever discardable attribute
// carries the name.
static DenseIntElementsAttr getStepAttr(Operation* op, StringRef name) {
  std::optional<Attribute> inherent = op->getInherentAttr(name);
  return inherent ? dyn_cast_or_null<DenseIntElementsAttr>(*inherent) : DenseIntElementsAttr();
}

FailureOr<ConvolutionDimensions> brivel::inferConvolutionDims(BrivelOp op) {
  if (!op || op.getNumDpsInits() != 1 || op.getNumDpsInputs() != 2)
    return failure();
  SmallVector<AffineMap> maps = op.getIndexingMapsArray();
  SmallVector<IteratorType> iterators = op.getIteratorTypesArray();
  if (maps.size() != 3 || !maps[0] || maps[0].getNumDims() != iterators.size())
    return failure();
  ConvAccessExprWalker walker(unsigned(iterators.size()));
  // A result the walker cannot read contributes nothing.
  for (AffineExpr result : maps[0].getResults())
    (void)walker.visit(result);
  walker.clearMultiUseDims(maps[0]);
  Operation* operation = op.getOperation();
  return inferConvolutionDimsImpl(maps, iterators, walker, /*allowEmptyConvolvedDims=*/false,
                                  getStepAttr(operation, "strides"),
                                  getStepAttr(operation, "dilations"));
}

FailureOr<ConvolutionDimensions> brivel::inferConvolutionDims(ArrayRef<AffineMap> indexingMaps) {
  if (indexingMaps.size() != 3)
    return failure();
  FailureOr<SmallVector<IteratorType>> iterators =
      brivel::detail::inferIteratorsFromOutMap(indexingMaps[2]);
  if (failed(iterators) || !indexingMaps[0] || indexingMaps[0].getNumDims() != iterators->size())
    return failure();
  ConvAccessExprWalker walker(unsigned(iterators->size()));
  for (AffineExpr result : indexingMaps[0].getResults())
    (void)walker.visit(result);
  walker.clearMultiUseDims(indexingMaps[0]);
  return inferConvolutionDimsImpl(indexingMaps, *iterators, walker,
                                  /*allowEmptyConvolvedDims=*/false, DenseIntElementsAttr(),
                                  DenseIntElementsAttr());
}

//===----------------------------------------------------------------------===//
// Matching and verification
//===----------------------------------------------------------------------===//

brivel::detail::MatchConvolutionResult
brivel::detail::isConvolutionInterfaceImpl(Operation* op, ConvolutionDimensions* dimensions,
                                           bool allowEmptyConvolvedDims) {
  auto brivelOp = dyn_cast_or_null<BrivelOp>(op);
  if (!brivelOp)
    return MatchConvolutionResult::NotBrivelOp;
  if (brivelOp.getNumDpsInputs() < 2 || brivelOp.getNumDpsInits() != 1)
    return MatchConvolutionResult::WrongOperandCounts;

  SmallVector<AffineMap> maps = brivelOp.getIndexingMapsArray();
  SmallVector<IteratorType> iterators = brivelOp.getIteratorTypesArray();
  unsigned numLoops = unsigned(iterators.size());
  if (maps.size() != op->getNumOperands() || !maps[0])
    return MatchConvolutionResult::UnexpectedInputMap;
  // No multi-use clearing here: a loop used twice already fails the walk.
  ConvAccessExprWalker walker(maps[0].getNumDims());
  for (AffineExpr result : maps[0].getResults())
    if (failed(walker.visit(result)))
      return MatchConvolutionResult::UnexpectedInputMap;

  AffineMap filterMap = maps[1];
  AffineMap outputMap = maps.back();
  if (!filterMap || !filterMap.isProjectedPermutation(/*allowZeroInResults=*/false) || !outputMap ||
      !outputMap.isProjectedPermutation(/*allowZeroInResults=*/false))
    return MatchConvolutionResult::MapsNotProjectedPermutations;
  // Maps over other loops than the op's cannot give every loop one role.
  for (AffineMap map : maps)
    if (map.getNumDims() != numLoops)
      return MatchConvolutionResult::UnexpectedLoopDim;

  SmallVector<bool> inOutput(numLoops, false), inFilter(numLoops, false);
  for (AffineExpr result : outputMap.getResults())
    inOutput[cast<AffineDimExpr>(result).getPosition()] = true;
  for (AffineExpr result : filterMap.getResults())
    inFilter[cast<AffineDimExpr>(result).getPosition()] = true;

  SmallVector<bool> classified(numLoops, false);
  unsigned numClassified = 0;
  for (AffineExpr result : outputMap.getResults()) {
    unsigned d = cast<AffineDimExpr>(result).getPosition();
    bool plain = walker.isPlain(d), convolved = walker.isConvolved(d);
    bool known = (plain && !inFilter[d]) || (convolved && !inFilter[d]) ||
                 (!plain && !convolved && inFilter[d]) || (plain && inFilter[d]);
    if (!known)
      return MatchConvolutionResult::UnexpectedLoopDim;
    if (iterators[d] != IteratorType::parallel)
      return MatchConvolutionResult::OutputLoopNotParallel;
    if (!classified[d]) {
      classified[d] = true;
      ++numClassified;
    }
  }
  for (AffineExpr result : filterMap.getResults()) {
    unsigned d = cast<AffineDimExpr>(result).getPosition();
    bool plain = walker.isPlain(d), convolved = walker.isConvolved(d);
    if ((inOutput[d] && !plain && !convolved) || (plain && inOutput[d]))
      continue;
    if ((convolved || plain) && !inOutput[d]) {
      if (iterators[d] != IteratorType::reduction)
        return MatchConvolutionResult::NonOutputLoopNotReduction;
      if (classified[d])
        return MatchConvolutionResult::UnexpectedLoopDim;
      classified[d] = true;
      ++numClassified;
      continue;
    }
    return MatchConvolutionResult::UnexpectedLoopDim;
  }
  if (numClassified != numLoops)
    return MatchConvolutionResult::UnexpectedLoopDim;
  if (!allowEmptyConvolvedDims && !walker.hasConvolvedDims())
    return MatchConvolutionResult::EmptyConvolvedDims;

  if (dimensions) {
    // Every convolved loop may be a window loop with none reaching the
    // output, or a coefficient may be symbolic: then there are no roles.
    FailureOr<ConvolutionDimensions> inferred =
        inferConvolutionDimsImpl(maps, iterators, walker, allowEmptyConvolvedDims,
                                 getStepAttr(op, "strides"), getStepAttr(op, "dilations"));
    *dimensions = succeeded(inferred) ? *inferred : ConvolutionDimensions();
  }
  return MatchConvolutionResult::Success;
}

std::string brivel::detail::getMatchConvolutionMessage(MatchConvolutionResult result) {
  switch (result) {
  case MatchConvolutionResult::Success:
    return "";
  case MatchConvolutionResult::NotBrivelOp:
    return "expected a BrivelOp";
  case MatchConvolutionResult::WrongOperandCounts:
    return "expected op with 2 inputs and 1 output";
  case MatchConvolutionResult::UnexpectedInputMap:
    return "unexpected input index map for convolutions";
  case MatchConvolutionResult::MapsNotProjectedPermutations:
    return "expected output/filter indexing maps to be projected permutations";
  case MatchConvolutionResult::UnexpectedLoopDim:
    return "unexpected loop dimension for convolution op";
  case MatchConvolutionResult::OutputLoopNotParallel:
    return "expected all iterators used to access outputs to be parallel";
  case MatchConvolutionResult::NonOutputLoopNotReduction:
    return "expected all iterators not used to access outputs to be reduction";
  case MatchConvolutionResult::EmptyConvolvedDims:
    return "expected convolved dim to be non-empty";
  }
  return "";
}

bool brivel::isaConvolutionOpInterface(BrivelOp op, bool allowEmptyConvolvedDims) {
  return op && brivel::detail::isConvolutionInterfaceImpl(op.getOperation(), nullptr,
                                                          allowEmptyConvolvedDims) ==
                   brivel::detail::MatchConvolutionResult::Success;
}

// Maps that are missing or over the wrong loops are the structured-op
// verifier's to report, with its own message, in the region stage.
static bool mapsFitOperandsAndLoops(BrivelOp op) {
  SmallVector<AffineMap> maps = op.getIndexingMapsArray();
  if (maps.size() != op->getNumOperands())
    return false;
  unsigned numLoops = op.getNumLoops();
  for (AffineMap map : maps)
    if (!map || map.getNumDims() != numLoops)
      return false;
  return true;
}

LogicalResult brivel::detail::verifyConvolutionInterface(Operation* op) {
  // The operand counts need no maps and are reported first; maps that do not
  // fit the operands are left to the structured-op verifier, which names them.
  if (auto brivelOp = dyn_cast<BrivelOp>(op); brivelOp && brivelOp.getNumDpsInputs() >= 2 &&
                                              brivelOp.getNumDpsInits() == 1 &&
                                              !mapsFitOperandsAndLoops(brivelOp))
    return success();
  MatchConvolutionResult result = isConvolutionInterfaceImpl(op, nullptr, false);
  if (result == MatchConvolutionResult::Success)
    return success();
  return op->emitError(getMatchConvolutionMessage(result));
}

//===----------------------------------------------------------------------===//
// ConvolutionOpInterface bodies
//===----------------------------------------------------------------------===//

using ConvolutionTraits = brivel::detail::ConvolutionOpInterfaceTraits;

Value ConvolutionTraits::imageImpl(const Concept*, Operation* op) {
  return op->getNumOperands() > 0 ? op->getOperand(0) : Value();
}
Value ConvolutionTraits::filterImpl(const Concept*, Operation* op) {
  return op->getNumOperands() > 1 ? op->getOperand(1) : Value();
}
