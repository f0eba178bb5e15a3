//===- BrivelRecognizers.h - What a structured op is in substance -*- C++ -*-===//
//
// Recognizers that look at a structured op's iterator types, indexing maps
// and payload and tell whether it is a contraction, a convolution, a fill, a
// copy, a broadcast, a transpose or a single elementwise computation, and,
// for contractions and convolutions, which role each loop plays.
//
// Every recognizer and every inference answers false, no value or failure
// on what it cannot read (missing maps or payload, maps whose dimension
// counts differ, symbol coefficients) and reports nothing; only the two
// interface verifiers emit diagnostics.
//
// Also here: the op-kind interfaces ContractionOpInterface (named matmul-like
// ops) and ConvolutionOpInterface (convolution, depthwise and pooling ops),
// whose traits run the matching verifier, and the remarks behind the
// driver's --test-brivel-recognizers.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELRECOGNIZERS_H
#define TAVREL_BRIVEL_BRIVELRECOGNIZERS_H

#include "tavrel/brivel/BrivelInterfaces.h"

#include "quarn/FunctionRef.h"
#include "quarn/LogicalResult.h"
#include "quarn/SmallVector.h"
#include "quarn/raw_ostream.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/OpDefinition.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {
namespace brivel {

//===----------------------------------------------------------------------===//
// Contractions
//===----------------------------------------------------------------------===//

/// The roles of a contraction's loops, each list ascending and without
/// repetitions. A map reads loop d plainly when one result is exactly d and
/// no other result of that map involves d.
struct ContractionDimensions {
  /// Parallel loops read plainly by lhs, rhs and output.
  SmallVector<unsigned, 2> batch;
  /// Parallel loops read plainly by lhs and output, not by rhs.
  SmallVector<unsigned, 2> m;
  /// Parallel loops read plainly by rhs and output, not by lhs.
  SmallVector<unsigned, 2> n;
  /// Reduction loops read plainly by lhs and rhs.
  SmallVector<unsigned, 2> k;
};

/// The roles of the loops of an op with exactly two inputs and one init,
/// from its maps and iterator types; the payload is not examined. Failure
/// on other operand counts and on maps that do not fit the loops.
FailureOr<ContractionDimensions> inferContractionDims(BrivelOp op);
/// The same over (lhs, rhs, output) maps, with the iterator types derived
/// from the output map (its results parallel, every other loop reduction).
/// Failure unless there are three maps of equal dimension counts and the
/// output map is a projected permutation.
FailureOr<ContractionDimensions> inferContractionDims(ArrayRef<AffineMap> indexingMaps);

/// True for an op that carries ContractionOpInterface, or that has two
/// inputs, one init, a reduction loop, projected-permutation maps and a
/// multiply-accumulate payload.
bool isaContractionOpInterface(BrivelOp op);

namespace detail {
/// The loops of `iterators` of the given kind that `map` reads plainly, as
/// one flag per loop (the list has one entry per iterator type).
SmallVector<bool> findPermutationsIndexingOperand(AffineMap map,
                                                  ArrayRef<utils::IteratorType> iterators,
                                                  utils::IteratorType kind);
/// One iterator type per dimension of a projected-permutation output map:
/// parallel for its results, reduction for the others. Failure otherwise.
FailureOr<SmallVector<utils::IteratorType>> inferIteratorsFromOutMap(AffineMap map);
} // namespace detail

namespace detail {
/// Why an op is or is not a contraction; getMatchContractionMessage gives
/// the text.
enum class MatchContractionResult {
  Success = 0,
  NotBrivelOp,
  WrongOperandCounts,
  NoReductionLoop,
  MapsNotProjectedPermutations,
  NoAddMulBody,
};

/// Whether `block` computes one two-operand reduction of one two-operand
/// elementwise op over block arguments 0 and 1, accumulating into argument
/// 2 (single-operand effect-free ops, such as casts, are looked through).
/// `isaPair(elementwiseOp, reductionOp)` decides which kinds may pair. On a
/// negative answer one explanation is written to `errs`.
bool isContractionBody(Block& block, function_ref<bool(Operation*, Operation*)> isaPair,
                       raw_ostream& errs);

/// Matches `op` as a contraction; on success fills `dimensions` (when given)
/// with inferContractionDims of the op.
MatchContractionResult isContractionInterfaceImpl(Operation* op,
                                                  ContractionDimensions* dimensions = nullptr);
std::string getMatchContractionMessage(MatchContractionResult result);

/// The region-stage check of the ops carrying ContractionOpInterface: one
/// plain error with the match message on anything but success.
LogicalResult verifyContractionInterface(Operation* op);
} // namespace detail

namespace detail {
struct ContractionOpInterfaceTraits {
  struct Concept {
    Value (*lhs)(const Concept* impl, Operation* op);
    Value (*rhs)(const Concept* impl, Operation* op);
    bool (*isRowMajorMatmul)(const Concept* impl, Operation* op);
    bool (*isColumnMajorMatmul)(const Concept* impl, Operation* op);
    bool (*isRowMajorBatchMatmul)(const Concept* impl, Operation* op);
    bool (*isVecmat)(const Concept* impl, Operation* op);
    bool (*isBatchVecmat)(const Concept* impl, Operation* op);
    bool (*isMatvec)(const Concept* impl, Operation* op);
    bool (*isBatchMatvec)(const Concept* impl, Operation* op);
  };
  /// Every carrier answers with the same bodies, so the model does not
  /// depend on the op class.
  static Value lhsImpl(const Concept*, Operation* op);
  static Value rhsImpl(const Concept*, Operation* op);
  static bool isRowMajorMatmulImpl(const Concept*, Operation* op);
  static bool isColumnMajorMatmulImpl(const Concept*, Operation* op);
  static bool isRowMajorBatchMatmulImpl(const Concept*, Operation* op);
  static bool isVecmatImpl(const Concept*, Operation* op);
  static bool isBatchVecmatImpl(const Concept*, Operation* op);
  static bool isMatvecImpl(const Concept*, Operation* op);
  static bool isBatchMatvecImpl(const Concept*, Operation* op);
  struct SharedModel : Concept {
    SharedModel()
        : Concept{&lhsImpl,
                  &rhsImpl,
                  &isRowMajorMatmulImpl,
                  &isColumnMajorMatmulImpl,
                  &isRowMajorBatchMatmulImpl,
                  &isVecmatImpl,
                  &isBatchVecmatImpl,
                  &isMatvecImpl,
                  &isBatchMatvecImpl} {}
  };
  template <typename ConcreteOp> struct Model : SharedModel {};
  template <typename ModelT> struct FallbackModel : SharedModel {};
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : SharedModel {};
};

struct ConvolutionOpInterfaceTraits {
  struct Concept {
    Value (*image)(const Concept* impl, Operation* op);
    Value (*filter)(const Concept* impl, Operation* op);
  };
  static Value imageImpl(const Concept*, Operation* op);
  static Value filterImpl(const Concept*, Operation* op);
  struct SharedModel : Concept {
    SharedModel() : Concept{&imageImpl, &filterImpl} {}
  };
  template <typename ConcreteOp> struct Model : SharedModel {};
  template <typename ModelT> struct FallbackModel : SharedModel {};
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : SharedModel {};
};
} // namespace detail

/// The named contraction ops (matmul, batch_matmul, contract, dot, matvec,
/// ...). Listing ContractionOpInterface::Trait runs verifyContractionInterface
/// in the op's region stage; list it after BrivelOp::Trait so that the
/// structured-op verifier runs first.
class ContractionOpInterface
    : public OpInterface<ContractionOpInterface, detail::ContractionOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;
  /// Operand 0 and operand 1.
  Value lhs() const { return getImpl()->lhs(getImpl(), getOperation()); }
  Value rhs() const { return getImpl()->rhs(getImpl(), getOperation()); }
  /// The host's matmul-like predicates over the op's indexing maps.
  bool isRowMajorMatmul() const { return getImpl()->isRowMajorMatmul(getImpl(), getOperation()); }
  bool isColumnMajorMatmul() const {
    return getImpl()->isColumnMajorMatmul(getImpl(), getOperation());
  }
  bool isRowMajorBatchMatmul() const {
    return getImpl()->isRowMajorBatchMatmul(getImpl(), getOperation());
  }
  bool isVecmat() const { return getImpl()->isVecmat(getImpl(), getOperation()); }
  bool isBatchVecmat() const { return getImpl()->isBatchVecmat(getImpl(), getOperation()); }
  bool isMatvec() const { return getImpl()->isMatvec(getImpl(), getOperation()); }
  bool isBatchMatvec() const { return getImpl()->isBatchMatvec(getImpl(), getOperation()); }

  template <typename ConcreteOp>
  struct Trait : public OpInterface<ContractionOpInterface,
                                    detail::ContractionOpInterfaceTraits>::Trait<ConcreteOp> {
    static LogicalResult verifyRegionTrait(Operation* op) {
      if (failed(detail::verifyContractionInterface(op)))
        return failure();
      return detail::verifyStaticExtentsAndLateChecks(op);
    }
  };
};

//===----------------------------------------------------------------------===//
// Convolutions
//===----------------------------------------------------------------------===//

/// The roles of a convolution's loops. The image map (input 0) reads sums of
/// an output loop and a filter loop, each possibly scaled; the filter map
/// (input 1) and the output map read plain loops.
struct ConvolutionDimensions {
  /// Plain image loops read by the output, not by the filter; ascending.
  SmallVector<unsigned, 2> batch;
  /// Loops of the image sums read by the output; ascending.
  SmallVector<unsigned, 2> outputSpatial;
  /// Loops read by filter and output, not plainly by the image; ascending.
  SmallVector<unsigned, 2> outputChannel;
  /// For each outputSpatial loop, in order, the loop summed with it.
  SmallVector<unsigned, 2> filterWindow;
  /// Plain image loops that are reduction reads of the filter; ascending.
  SmallVector<unsigned, 2> inputChannel;
  /// Loops read plainly by image, filter and output; ascending.
  SmallVector<unsigned, 2> depth;
  /// One per outputSpatial loop: the "strides" attribute or the loop's
  /// coefficient in the image map.
  SmallVector<int64_t, 2> strides;
  /// One per filterWindow loop: the "dilations" attribute or the coefficient.
  SmallVector<int64_t, 2> dilations;
};

/// The roles of the loops of an op with exactly two inputs and one init,
/// with its "strides" and "dilations" attributes when they are dense integer
/// elements. Failure when the op has other operand counts, no loop of the
/// image sums reaches the output, or a stride or dilation must come from a
/// coefficient that is not a constant (a symbol, or a loop without a pair).
FailureOr<ConvolutionDimensions> inferConvolutionDims(BrivelOp op);
/// The same over (image, filter, output) maps, iterator types derived from
/// the output map and strides and dilations from the coefficients. Failure
/// unless there are three maps of equal dimension counts, the output map is
/// a projected permutation, and the rules above hold.
FailureOr<ConvolutionDimensions> inferConvolutionDims(ArrayRef<AffineMap> indexingMaps);

/// Whether the op matches the convolution access pattern; with
/// `allowEmptyConvolvedDims` an image map without sums (a matmul) passes.
bool isaConvolutionOpInterface(BrivelOp op, bool allowEmptyConvolvedDims = false);

namespace detail {
/// Why an op is or is not a convolution; getMatchConvolutionMessage gives
/// the text.
enum class MatchConvolutionResult {
  Success = 0,
  NotBrivelOp,
  WrongOperandCounts,
  UnexpectedInputMap,
  MapsNotProjectedPermutations,
  UnexpectedLoopDim,
  OutputLoopNotParallel,
  NonOutputLoopNotReduction,
  EmptyConvolvedDims,
};

/// Matches `op` as a convolution (two or more inputs, one init). On success
/// `dimensions` (when given) receives the inference over the op's maps and
/// attributes, or an empty record when the inference has no answer.
MatchConvolutionResult isConvolutionInterfaceImpl(Operation* op,
                                                  ConvolutionDimensions* dimensions = nullptr,
                                                  bool allowEmptyConvolvedDims = false);
std::string getMatchConvolutionMessage(MatchConvolutionResult result);

/// The invariant-stage check of the ops carrying ConvolutionOpInterface: one
/// plain error with the match message on anything but success. Maps that
/// are missing or over other loops than the op's pass here: the
/// structured-op verifier reports them in the region stage.
LogicalResult verifyConvolutionInterface(Operation* op);
} // namespace detail

/// The convolution, depthwise convolution and pooling ops. Listing
/// ConvolutionOpInterface::Trait runs verifyConvolutionInterface in the op's
/// invariant stage; list it after OpTrait::OpInvariants so that the op's
/// generated checks run first.
class ConvolutionOpInterface
    : public OpInterface<ConvolutionOpInterface, detail::ConvolutionOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;
  /// Operand 0 and operand 1.
  Value image() const { return getImpl()->image(getImpl(), getOperation()); }
  Value filter() const { return getImpl()->filter(getImpl(), getOperation()); }

  template <typename ConcreteOp>
  struct Trait : public OpInterface<ConvolutionOpInterface,
                                    detail::ConvolutionOpInterfaceTraits>::Trait<ConcreteOp> {
    static LogicalResult verifyTrait(Operation* op) {
      return detail::verifyConvolutionInterface(op);
    }
  };
};

//===----------------------------------------------------------------------===//
// Fill, copy, broadcast, transpose, elementwise
//===----------------------------------------------------------------------===//
// These look at any BrivelOp; transformations ask them about brivel.generic
// in particular (a brivel.generic converts to BrivelOp implicitly).
//
// Shared vocabulary: "yield-only" means the payload holds one op, a
// `brivel.yield` of block argument 0; the input is the first operand outside
// the inits, the init the first init. A payload block without one argument
// per operand is not read: the op is not recognised.

/// All-parallel, one input and one init, two identity maps and a yield-only
/// payload.
bool isaCopyOpInterface(BrivelOp op);

/// The fill value: a yielded `numra.constant` or `complex.constant` of an
/// all-parallel op with one init, no input and an unread init argument; or
/// the scalar (non-tensor, non-Stova) input of an all-parallel yield-only op
/// with one input and one init whose init argument is unread.
std::optional<Value> isaFillOpInterface(BrivelOp op);

/// The broadcast dimensions: the `dimensions` of a `brivel.broadcast`; for a
/// `brivel.generic` that copies a ranked input through an increasing
/// projection into a ranked init with identity map, the init dimensions the
/// input map leaves out, ascending.
std::optional<SmallVector<int64_t>> isaBroadcastOpInterface(BrivelOp op);

/// The permutation p of an all-parallel yield-only op with one input and one
/// init whose input map is a permutation and whose init map is an identity:
/// p[position of result i of the input map] = i.
std::optional<SmallVector<int64_t>> isaTransposeOpInterface(BrivelOp op);

/// All-parallel with at least one loop, one input (two for binary) and one
/// init, identity maps unless `allowNonIdentityMaps`, an unread init
/// argument, read input arguments, and a payload of one op with one result
/// yielded directly. The payload op's kind is not examined.
bool isaElemwiseSingleUnaryOpInterface(BrivelOp op, bool allowNonIdentityMaps = false);
bool isaElemwiseSingleBinaryOpInterface(BrivelOp op, bool allowNonIdentityMaps = false);

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_BRIVELRECOGNIZERS_H
