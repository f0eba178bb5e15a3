//===- TilingInterface.h - Cutting an op into tiles -------------*- C++ -*-===//
//
// TilingInterface is how a tiling transformation sees an op: its loops
// (iterator types and an iteration domain of offset/size/stride ranges), a
// tiled copy of the op for given per-loop tile offsets and sizes, and the
// position of each result's tile. Eleven operations, in table order; an op
// writes the ones it supports and the trait answers the others (empty
// lists, failure, false):
//
//   1 getLoopIteratorTypes                 7 getIterationDomainTileFromOperandTiles
//   2 getIterationDomain                   8 getIterationDomainTileFromResultTile
//   3 getTiledImplementation               9 generateScalarImplementation
//   4 getResultTilePosition               10 isOpFusableWithConsumerSlice
//   5 generateResultTileValue             11 isOpFusableWithProducerSlices
//   6 getTiledImplementationFromOperandTiles
//
// Offsets and sizes hold one entry per loop, in loop order. Nothing here
// drives tiling; the interface only has to be answerable.
//
// PartialReductionOpInterface (tiling of reductions into partial results)
// is declared with no operations so that it can be promised and attached.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_TILINGINTERFACE_H
#define TAVREL_INTERFACES_TILINGINTERFACE_H

#include "tavrel/interfaces/DeclaredInterface.h"
#include "tavrel/interfaces/ViewLikeInterface.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/IteratorType.h"
#include "tavrel/ir/OpDefinition.h"

namespace tavrel {

/// What tiling an op produced.
struct TilingResult {
  /// The tiled ops (usually one).
  SmallVector<Operation*> tiledOps;
  /// The values that stand for the op's results within the tile; may be
  /// empty.
  SmallVector<Value> tiledValues;
  /// The slice ops created to extract the operands' tiles.
  SmallVector<Operation*> generatedSlices;
};

using TileOffsets = ArrayRef<OpFoldResult>;
using TileSizes = ArrayRef<OpFoldResult>;
using OperandTiles = ArrayRef<SmallVector<OpFoldResult>>;

namespace detail {
/// The answers of operations an op does not provide.
struct TilingInterfaceDefaults {
  // Nothing here receives the op, so each answer is the same for every op class. The empty list is
  // also what an op without loops would give, so it does not by itself tell a caller that tiling
  // is unsupported.
  static SmallVector<utils::IteratorType> getLoopIteratorTypes() { return {}; }
  // The builder is ignored and no IR is created. The empty domain agrees with the empty iterator
  // list above; an op that writes one of the two needs the other as well, or the two answers
  // describe different numbers of loops.
  static SmallVector<Range> getIterationDomain(OpBuilder&) { return {}; }
  // Failure converts to an empty FailureOr, so a caller has to test the result before reading a
  // TilingResult out of it.
  static FailureOr<TilingResult> getTiledImplementation(OpBuilder&, TileOffsets, TileSizes) {
    return failure();
  }
  // The two output lists are unnamed and left untouched, so after a failure they still hold
  // whatever the caller put in them.
  static LogicalResult getResultTilePosition(OpBuilder&, unsigned, TileOffsets, TileSizes,
                                             SmallVector<OpFoldResult>&,
                                             SmallVector<OpFoldResult>&) {
    return failure();
  }
  // Independent of getTiledImplementation: an op that writes only that one still fails here,
  // because no default derives its answer from another operation.
  static FailureOr<TilingResult> generateResultTileValue(OpBuilder&, unsigned, TileOffsets,
                                                         TileSizes) {
    return failure();
  }
  // OperandTiles is a list of lists, so this takes several operand tiles at once, where the
  // operations on a result take one flat pair of offsets and sizes.
  static FailureOr<TilingResult> getTiledImplementationFromOperandTiles(OpBuilder&,
                                                                        ArrayRef<unsigned>,
                                                                        OperandTiles,
                                                                        OperandTiles) {
    return failure();
  }
  // The outputs are SmallVectorImpl references, which bind to a SmallVector of any inline
  // capacity, unlike the plain SmallVector references of getResultTilePosition. An op must repeat
  // the exact parameter types for its table slot to accept its method.
  static LogicalResult getIterationDomainTileFromOperandTiles(OpBuilder&, ArrayRef<unsigned>,
                                                              OperandTiles, OperandTiles,
                                                              SmallVectorImpl<OpFoldResult>&,
                                                              SmallVectorImpl<OpFoldResult>&) {
    return failure();
  }
  // As with the operand version, failure leaves both output lists as they were, so they must not
  // be read without checking the result.
  static LogicalResult getIterationDomainTileFromResultTile(OpBuilder&, unsigned, TileOffsets,
                                                            TileSizes,
                                                            SmallVectorImpl<OpFoldResult>&,
                                                            SmallVectorImpl<OpFoldResult>&) {
    return failure();
  }
  // Failure is reported before anything is built, so a caller may try another lowering with the
  // builder in the same state.
  static LogicalResult generateScalarImplementation(OpBuilder&, Location, ValueRange) {
    return failure();
  }
  // False covers both an op that refuses the fusion and one that never wrote the query; a caller
  // gets the conservative answer in either case.
  static bool isOpFusableWithConsumerSlice(unsigned, TileOffsets, TileSizes) { return false; }
  // Takes no builder, like the consumer query, so the answer has to come from the op and the given
  // tiles without creating IR.
  static bool isOpFusableWithProducerSlices(ArrayRef<unsigned>, OperandTiles, OperandTiles) {
    return false;
  }
};

// Bundles the dispatch table with the three ways of filling it: from methods of the op class, from
// methods of a separate model object, and from a model object with defaults. OpInterface receives
// this struct as its traits argument, so the names Concept, Model, FallbackModel and ExternalModel
// are part of that contract.
struct TilingInterfaceTraits {
  // A plain table of function pointers with no virtual methods. Model and FallbackModel fill it by
  // position, so a new slot must be added at the same place in both. A slot appended here but left
  // out of an initializer would be value-initialized to null, and calling it would be undefined
  // behaviour.
  struct Concept {
    // Each slot takes the table itself first, which is how a FallbackModel entry finds its model
    // object, and then the op, since one table serves many ops.
    SmallVector<utils::IteratorType> (*getLoopIteratorTypes)(const Concept*, Operation*);
    SmallVector<Range> (*getIterationDomain)(const Concept*, Operation*, OpBuilder&);
    // TileOffsets and TileSizes are aliases of the same type, so exchanging them compiles without
    // complaint. The order is offsets first, then sizes, in every slot.
    FailureOr<TilingResult> (*getTiledImplementation)(const Concept*, Operation*, OpBuilder&,
                                                      TileOffsets, TileSizes);
    // Differs from getIterationDomainTileFromResultTile only in the type of the output lists. That
    // difference is enough to make the two function pointer types distinct, so a lambda placed in
    // the wrong one of these slots is rejected by the compiler.
    LogicalResult (*getResultTilePosition)(const Concept*, Operation*, OpBuilder&, unsigned,
                                           TileOffsets, TileSizes, SmallVector<OpFoldResult>&,
                                           SmallVector<OpFoldResult>&);
    FailureOr<TilingResult> (*generateResultTileValue)(const Concept*, Operation*, OpBuilder&,
                                                       unsigned, TileOffsets, TileSizes);
    // The operand numbers and the two tile lists travel separately, and nothing on the way to the
    // op checks that their lengths agree. The caller has to keep them in step.
    FailureOr<TilingResult> (*getTiledImplementationFromOperandTiles)(const Concept*, Operation*,
                                                                      OpBuilder&,
                                                                      ArrayRef<unsigned>,
                                                                      OperandTiles, OperandTiles);
    LogicalResult (*getIterationDomainTileFromOperandTiles)(const Concept*, Operation*, OpBuilder&,
                                                            ArrayRef<unsigned>, OperandTiles,
                                                            OperandTiles,
                                                            SmallVectorImpl<OpFoldResult>&,
                                                            SmallVectorImpl<OpFoldResult>&);
    LogicalResult (*getIterationDomainTileFromResultTile)(const Concept*, Operation*, OpBuilder&,
                                                          unsigned, TileOffsets, TileSizes,
                                                          SmallVectorImpl<OpFoldResult>&,
                                                          SmallVectorImpl<OpFoldResult>&);
    LogicalResult (*generateScalarImplementation)(const Concept*, Operation*, OpBuilder&, Location,
                                                  ValueRange);
    // The two fusion queries have no OpBuilder parameter, unlike the other slots that take tiles.
    bool (*isOpFusableWithConsumerSlice)(const Concept*, Operation*, unsigned, TileOffsets,
                                         TileSizes);
    bool (*isOpFusableWithProducerSlices)(const Concept*, Operation*, ArrayRef<unsigned>,
                                          OperandTiles, OperandTiles);
  };

  /// Calls the op class (which gets the defaults from the trait).
  template <typename ConcreteOp> struct Model : Concept {
    // The lambdas capture nothing, which is what lets them convert to the plain function pointers
    // of the table. They ignore the Concept argument because everything they need is in the op and
    // in the ConcreteOp type, so this model holds no state beyond the table.
    Model()
        : Concept{
              [](const Concept*, Operation* op) -> SmallVector<utils::IteratorType> {
                // The call is resolved by name on ConcreteOp: a method written in the op class
                // hides the one inherited from the trait, otherwise the trait's default is found.
                // cast requires the operation to really be a ConcreteOp, so a table must only be
                // used with the op class it was built for.
                return cast<ConcreteOp>(op).getLoopIteratorTypes();
              },
              [](const Concept*, Operation* op, OpBuilder& b) -> SmallVector<Range> {
                return cast<ConcreteOp>(op).getIterationDomain(b);
              },
              [](const Concept*, Operation* op, OpBuilder& b, TileOffsets o,
                 TileSizes s) -> FailureOr<TilingResult> {
                // For an op that writes only getIterationDomain, a call through the interface
                // reaches this lambda, finds the trait's getTiledImplementation, and comes back as
                // failure, while getIterationDomain reaches the op's own code.
                return cast<ConcreteOp>(op).getTiledImplementation(b, o, s);
              },
              [](const Concept*, Operation* op, OpBuilder& b, unsigned r, TileOffsets o,
                 TileSizes s, SmallVector<OpFoldResult>& ro,
                 SmallVector<OpFoldResult>& rs) -> LogicalResult {
                // The output lists are passed on by reference, so whatever the op writes lands
                // directly in the caller's vectors.
                return cast<ConcreteOp>(op).getResultTilePosition(b, r, o, s, ro, rs);
              },
              [](const Concept*, Operation* op, OpBuilder& b, unsigned r, TileOffsets o,
                 TileSizes s) -> FailureOr<TilingResult> {
                return cast<ConcreteOp>(op).generateResultTileValue(b, r, o, s);
              },
              [](const Concept*, Operation* op, OpBuilder& b, ArrayRef<unsigned> n, OperandTiles o,
                 OperandTiles s) -> FailureOr<TilingResult> {
                return cast<ConcreteOp>(op).getTiledImplementationFromOperandTiles(b, n, o, s);
              },
              [](const Concept*, Operation* op, OpBuilder& b, ArrayRef<unsigned> n, OperandTiles o,
                 OperandTiles s, SmallVectorImpl<OpFoldResult>& io,
                 SmallVectorImpl<OpFoldResult>& is) -> LogicalResult {
                // The short names follow the table: n holds operand numbers, o and s the operand
                // tiles' offsets and sizes, io and is the offsets and sizes in the iteration
                // domain that the op fills in.
                return cast<ConcreteOp>(op).getIterationDomainTileFromOperandTiles(b, n, o, s, io,
                                                                                   is);
              },
              [](const Concept*, Operation* op, OpBuilder& b, unsigned r, TileOffsets o,
                 TileSizes s, SmallVectorImpl<OpFoldResult>& io,
                 SmallVectorImpl<OpFoldResult>& is) -> LogicalResult {
                return cast<ConcreteOp>(op).getIterationDomainTileFromResultTile(b, r, o, s, io,
                                                                                 is);
              },
              [](const Concept*, Operation* op, OpBuilder& b, Location l,
                 ValueRange iv) -> LogicalResult {
                // The induction values arrive as a ValueRange, which does not own them; the op
                // should use it during the call and not keep it.
                return cast<ConcreteOp>(op).generateScalarImplementation(b, l, iv);
              },
              [](const Concept*, Operation* op, unsigned r, TileOffsets o, TileSizes s) -> bool {
                return cast<ConcreteOp>(op).isOpFusableWithConsumerSlice(r, o, s);
              },
              [](const Concept*, Operation* op, ArrayRef<unsigned> n, OperandTiles o,
                 OperandTiles s) -> bool {
                return cast<ConcreteOp>(op).isOpFusableWithProducerSlices(n, o, s);
              }} {}
  };

  /// Calls the model object's methods, which take the op first.
  template <typename ModelT> struct FallbackModel : Concept {
    // Recovers the model object from the table pointer. The downcast is unchecked and relies on
    // ModelT deriving from FallbackModel<ModelT>, and on impl pointing at the Concept inside such
    // an object; a bare copy of the Concept would make it undefined behaviour. The result is
    // const, so the model's methods must be const too.
    static const ModelT* self(const Concept* impl) { return static_cast<const ModelT*>(impl); }
    // Same slot order as in Model, but the lambdas use the impl argument, because the
    // implementation lives in an object separate from the op.
    FallbackModel()
        : Concept{[](const Concept* impl, Operation* op) -> SmallVector<utils::IteratorType> {
                    // Calling through ModelT rather than through this base is what makes a model's
                    // own method win over an ExternalModel default, although none of them is
                    // virtual.
                    return self(impl)->getLoopIteratorTypes(op);
                  },
                  [](const Concept* impl, Operation* op, OpBuilder& b) -> SmallVector<Range> {
                    return self(impl)->getIterationDomain(op, b);
                  },
                  [](const Concept* impl, Operation* op, OpBuilder& b, TileOffsets o,
                     TileSizes s) -> FailureOr<TilingResult> {
                    // The argument order changes here: the op moves to the front and the builder
                    // follows it, whereas a method on the op class starts with the builder.
                    return self(impl)->getTiledImplementation(op, b, o, s);
                  },
                  [](const Concept* impl, Operation* op, OpBuilder& b, unsigned r, TileOffsets o,
                     TileSizes s, SmallVector<OpFoldResult>& ro,
                     SmallVector<OpFoldResult>& rs) -> LogicalResult {
                    return self(impl)->getResultTilePosition(op, b, r, o, s, ro, rs);
                  },
                  [](const Concept* impl, Operation* op, OpBuilder& b, unsigned r, TileOffsets o,
                     TileSizes s) -> FailureOr<TilingResult> {
                    return self(impl)->generateResultTileValue(op, b, r, o, s);
                  },
                  [](const Concept* impl, Operation* op, OpBuilder& b, ArrayRef<unsigned> n,
                     OperandTiles o, OperandTiles s) -> FailureOr<TilingResult> {
                    return self(impl)->getTiledImplementationFromOperandTiles(op, b, n, o, s);
                  },
                  [](const Concept* impl, Operation* op, OpBuilder& b, ArrayRef<unsigned> n,
                     OperandTiles o, OperandTiles s, SmallVectorImpl<OpFoldResult>& io,
                     SmallVectorImpl<OpFoldResult>& is) -> LogicalResult {
                    // ModelT must offer every method named in these lambdas. A model deriving from
                    // FallbackModel directly has to write all of them; one deriving from
                    // ExternalModel inherits those it leaves out.
                    return self(impl)->getIterationDomainTileFromOperandTiles(op, b, n, o, s, io,
                                                                              is);
                  },
                  [](const Concept* impl, Operation* op, OpBuilder& b, unsigned r, TileOffsets o,
                     TileSizes s, SmallVectorImpl<OpFoldResult>& io,
                     SmallVectorImpl<OpFoldResult>& is) -> LogicalResult {
                    return self(impl)->getIterationDomainTileFromResultTile(op, b, r, o, s, io, is);
                  },
                  [](const Concept* impl, Operation* op, OpBuilder& b, Location l,
                     ValueRange iv) -> LogicalResult {
                    return self(impl)->generateScalarImplementation(op, b, l, iv);
                  },
                  [](const Concept* impl, Operation* op, unsigned r, TileOffsets o, TileSizes s)
                      -> bool { return self(impl)->isOpFusableWithConsumerSlice(op, r, o, s); },
                  [](const Concept* impl, Operation* op, ArrayRef<unsigned> n, OperandTiles o,
                     OperandTiles s) -> bool {
                    return self(impl)->isOpFusableWithProducerSlices(op, n, o, s);
                  }} {}
  };

  /// External models write what they support; the rest defaults.
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {
    using D = TilingInterfaceDefaults;
    // A model replaces this by declaring a method of the same name. Hiding goes by name alone, so
    // a version with other parameters, or without const, also hides the default and the call in
    // FallbackModel then fails to compile instead of quietly using the default.
    SmallVector<utils::IteratorType> getLoopIteratorTypes(Operation*) const {
      return D::getLoopIteratorTypes();
    }
    SmallVector<Range> getIterationDomain(Operation*, OpBuilder& b) const {
      return D::getIterationDomain(b);
    }
    // The op argument is dropped because the shared defaults do not depend on it. Going through D
    // keeps external models and op classes giving identical answers for operations they leave out.
    FailureOr<TilingResult> getTiledImplementation(Operation*, OpBuilder& b, TileOffsets o,
                                                   TileSizes s) const {
      return D::getTiledImplementation(b, o, s);
    }
    // The parameter types must stay equal to those the FallbackModel lambda passes, here
    // SmallVector references and not SmallVectorImpl.
    LogicalResult getResultTilePosition(Operation*, OpBuilder& b, unsigned r, TileOffsets o,
                                        TileSizes s, SmallVector<OpFoldResult>& ro,
                                        SmallVector<OpFoldResult>& rs) const {
      return D::getResultTilePosition(b, r, o, s, ro, rs);
    }
    FailureOr<TilingResult> generateResultTileValue(Operation*, OpBuilder& b, unsigned r,
                                                    TileOffsets o, TileSizes s) const {
      return D::generateResultTileValue(b, r, o, s);
    }
    FailureOr<TilingResult> getTiledImplementationFromOperandTiles(Operation*, OpBuilder& b,
                                                                   ArrayRef<unsigned> n,
                                                                   OperandTiles o,
                                                                   OperandTiles s) const {
      return D::getTiledImplementationFromOperandTiles(b, n, o, s);
    }
    // The outputs stay unmodified through this path as well, since the default only returns
    // failure.
    LogicalResult getIterationDomainTileFromOperandTiles(Operation*, OpBuilder& b,
                                                         ArrayRef<unsigned> n, OperandTiles o,
                                                         OperandTiles s,
                                                         SmallVectorImpl<OpFoldResult>& io,
                                                         SmallVectorImpl<OpFoldResult>& is) const {
      return D::getIterationDomainTileFromOperandTiles(b, n, o, s, io, is);
    }
    LogicalResult getIterationDomainTileFromResultTile(Operation*, OpBuilder& b, unsigned r,
                                                       TileOffsets o, TileSizes s,
                                                       SmallVectorImpl<OpFoldResult>& io,
                                                       SmallVectorImpl<OpFoldResult>& is) const {
      return D::getIterationDomainTileFromResultTile(b, r, o, s, io, is);
    }
    LogicalResult generateScalarImplementation(Operation*, OpBuilder& b, Location l,
                                               ValueRange iv) const {
      return D::generateScalarImplementation(b, l, iv);
    }
    // A model that supports fusion into a consumer has to write this query explicitly; providing
    // generateResultTileValue does not turn the answer to true.
    bool isOpFusableWithConsumerSlice(Operation*, unsigned r, TileOffsets o, TileSizes s) const {
      return D::isOpFusableWithConsumerSlice(r, o, s);
    }
    bool isOpFusableWithProducerSlices(Operation*, ArrayRef<unsigned> n, OperandTiles o,
                                       OperandTiles s) const {
      return D::isOpFusableWithProducerSlices(n, o, s);
    }
  };
};
} // namespace detail

// The handle callers use. Each method looks up the table with getImpl and calls one slot with the
// table, the operation and the remaining arguments, so the caller does not see whether the op
// class or an attached model answers.
class TilingInterface : public OpInterface<TilingInterface, detail::TilingInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  // getImpl appears twice on purpose: once to select the slot and once as the argument from which
  // FallbackModel recovers its model object.
  SmallVector<utils::IteratorType> getLoopIteratorTypes() {
    return getImpl()->getLoopIteratorTypes(getImpl(), getOperation());
  }
  // Takes a builder, unlike getLoopIteratorTypes, so that an op may create IR for bounds that are
  // not constant. Calling it can therefore change the IR at the builder's insertion point.
  SmallVector<Range> getIterationDomain(OpBuilder& b) {
    return getImpl()->getIterationDomain(getImpl(), getOperation(), b);
  }
  // With two loops, offsets {4, 0} and sizes {2, 16} ask for the tile starting at 4 and 0 and
  // spanning 2 by 16 iterations. The lists are forwarded unchecked, so a missing entry is not
  // noticed here.
  FailureOr<TilingResult> getTiledImplementation(OpBuilder& b, TileOffsets offsets,
                                                 TileSizes sizes) {
    return getImpl()->getTiledImplementation(getImpl(), getOperation(), b, offsets, sizes);
  }
  // The input tile is in loop order, while the output describes a position in the chosen result,
  // so the two pairs of lists may have different lengths. The lists are not cleared here; whatever
  // they held before the call reaches the op. They must be exactly SmallVector<OpFoldResult>, with
  // the default inline capacity.
  LogicalResult getResultTilePosition(OpBuilder& b, unsigned resultNumber, TileOffsets offsets,
                                      TileSizes sizes, SmallVector<OpFoldResult>& resultOffsets,
                                      SmallVector<OpFoldResult>& resultSizes) {
    return getImpl()->getResultTilePosition(getImpl(), getOperation(), b, resultNumber, offsets,
                                            sizes, resultOffsets, resultSizes);
  }
  // Here the offsets and sizes describe a tile of the result, not of the loops, so they are not
  // interchangeable with the arguments of getTiledImplementation even though the types match.
  FailureOr<TilingResult> generateResultTileValue(OpBuilder& b, unsigned resultNumber,
                                                  TileOffsets offsets, TileSizes sizes) {
    return getImpl()->generateResultTileValue(getImpl(), getOperation(), b, resultNumber, offsets,
                                              sizes);
  }
  // The tile lists are ArrayRefs over vectors owned by the caller, which must stay alive until the
  // call returns.
  FailureOr<TilingResult> getTiledImplementationFromOperandTiles(OpBuilder& b,
                                                                 ArrayRef<unsigned> operandNumbers,
                                                                 OperandTiles allOffsets,
                                                                 OperandTiles allSizes) {
    return getImpl()->getTiledImplementationFromOperandTiles(getImpl(), getOperation(), b,
                                                             operandNumbers, allOffsets, allSizes);
  }
  // On success the two output lists convert to TileOffsets and TileSizes, so they can be handed to
  // getTiledImplementation to build the tile they describe.
  LogicalResult
  getIterationDomainTileFromOperandTiles(OpBuilder& b, ArrayRef<unsigned> operandNumbers,
                                         OperandTiles allOffsets, OperandTiles allSizes,
                                         SmallVectorImpl<OpFoldResult>& iterDomainOffsets,
                                         SmallVectorImpl<OpFoldResult>& iterDomainSizes) {
    return getImpl()->getIterationDomainTileFromOperandTiles(getImpl(), getOperation(), b,
                                                             operandNumbers, allOffsets, allSizes,
                                                             iterDomainOffsets, iterDomainSizes);
  }
  // Goes the opposite way to getResultTilePosition: from a result's tile back to the loops' tile.
  // An op may support one direction and not the other, so each call needs its own check.
  LogicalResult
  getIterationDomainTileFromResultTile(OpBuilder& b, unsigned resultNumber, TileOffsets offsets,
                                       TileSizes sizes,
                                       SmallVectorImpl<OpFoldResult>& iterDomainOffsets,
                                       SmallVectorImpl<OpFoldResult>& iterDomainSizes) {
    return getImpl()->getIterationDomainTileFromResultTile(getImpl(), getOperation(), b,
                                                           resultNumber, offsets, sizes,
                                                           iterDomainOffsets, iterDomainSizes);
  }
  // Reports only success or failure and returns no ops, so a caller that needs what was built has
  // to find it through the builder's insertion point.
  LogicalResult generateScalarImplementation(OpBuilder& b, Location loc, ValueRange ivs) {
    return getImpl()->generateScalarImplementation(getImpl(), getOperation(), b, loc, ivs);
  }
  // A query about one result, with false as the answer of an op that does not write it. It is not
  // consulted by the generating methods of this class, so a caller that cares has to ask first.
  bool isOpFusableWithConsumerSlice(unsigned resultNumber, TileOffsets offsets, TileSizes sizes) {
    return getImpl()->isOpFusableWithConsumerSlice(getImpl(), getOperation(), resultNumber, offsets,
                                                   sizes);
  }
  // The operand numbers and tiles have the same shape as for
  // getTiledImplementationFromOperandTiles, so one set of arguments serves both the query and the
  // generation.
  bool isOpFusableWithProducerSlices(ArrayRef<unsigned> operandNumbers, OperandTiles allOffsets,
                                     OperandTiles allSizes) {
    return getImpl()->isOpFusableWithProducerSlices(getImpl(), getOperation(), operandNumbers,
                                                    allOffsets, allSizes);
  }

  // Hides the Trait inherited from OpInterface, so that TilingInterface::Trait names the version
  // carrying the defaults. The definition below still derives from the inherited one.
  template <typename ConcreteOp> struct Trait;
};

/// Listed among an op's traits; the op hides the operations it supports.
template <typename ConcreteOp>
struct TilingInterface::Trait
    : public OpInterface<TilingInterface, detail::TilingInterfaceTraits>::Trait<ConcreteOp> {
  using D = detail::TilingInterfaceDefaults;
  // Found by Model when the op class has no method of this name. Hiding works by name, so an op
  // method with a different parameter list makes the call in Model fail to compile rather than
  // fall back to this one.
  SmallVector<utils::IteratorType> getLoopIteratorTypes() { return D::getLoopIteratorTypes(); }
  SmallVector<Range> getIterationDomain(OpBuilder& b) { return D::getIterationDomain(b); }
  FailureOr<TilingResult> getTiledImplementation(OpBuilder& b, TileOffsets o, TileSizes s) {
    return D::getTiledImplementation(b, o, s);
  }
  // Not virtual: calling it through a reference to the trait would give the default even when the
  // op writes its own. The right version is found only from the concrete op type, which is why
  // Model casts first.
  LogicalResult getResultTilePosition(OpBuilder& b, unsigned r, TileOffsets o, TileSizes s,
                                      SmallVector<OpFoldResult>& ro,
                                      SmallVector<OpFoldResult>& rs) {
    return D::getResultTilePosition(b, r, o, s, ro, rs);
  }
  FailureOr<TilingResult> generateResultTileValue(OpBuilder& b, unsigned r, TileOffsets o,
                                                  TileSizes s) {
    return D::generateResultTileValue(b, r, o, s);
  }
  FailureOr<TilingResult> getTiledImplementationFromOperandTiles(OpBuilder& b, ArrayRef<unsigned> n,
                                                                 OperandTiles o, OperandTiles s) {
    return D::getTiledImplementationFromOperandTiles(b, n, o, s);
  }
  // The signature matches the call in Model without the leading op argument that ExternalModel
  // has, because here the op is the object itself.
  LogicalResult getIterationDomainTileFromOperandTiles(OpBuilder& b, ArrayRef<unsigned> n,
                                                       OperandTiles o, OperandTiles s,
                                                       SmallVectorImpl<OpFoldResult>& io,
                                                       SmallVectorImpl<OpFoldResult>& is) {
    return D::getIterationDomainTileFromOperandTiles(b, n, o, s, io, is);
  }
  LogicalResult getIterationDomainTileFromResultTile(OpBuilder& b, unsigned r, TileOffsets o,
                                                     TileSizes s, SmallVectorImpl<OpFoldResult>& io,
                                                     SmallVectorImpl<OpFoldResult>& is) {
    return D::getIterationDomainTileFromResultTile(b, r, o, s, io, is);
  }
  LogicalResult generateScalarImplementation(OpBuilder& b, Location l, ValueRange iv) {
    return D::generateScalarImplementation(b, l, iv);
  }
  bool isOpFusableWithConsumerSlice(unsigned r, TileOffsets o, TileSizes s) {
    return D::isOpFusableWithConsumerSlice(r, o, s);
  }
  // Adding an operation to the interface means touching the defaults, the table, both
  // table-filling models, ExternalModel, the forwarding method and this trait; without an entry
  // here, op classes that do not write the operation stop compiling in Model.
  bool isOpFusableWithProducerSlices(ArrayRef<unsigned> n, OperandTiles o, OperandTiles s) {
    return D::isOpFusableWithProducerSlices(n, o, s);
  }
};

/// Tiling of reductions into partial results (declared only).
class PartialReductionOpInterface
    : public OpInterface<PartialReductionOpInterface, detail::DeclaredInterfaceTraits> {
public:
  using OpInterface::OpInterface;
};

} // namespace tavrel

#endif // TAVREL_INTERFACES_TILINGINTERFACE_H
