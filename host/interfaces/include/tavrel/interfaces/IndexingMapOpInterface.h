//===- IndexingMapOpInterface.h - One affine map per operand ----*- C++ -*-===//
//
// An op with an iteration space of loops (d0, d1, ...) implements
// IndexingMapOpInterface by answering `getIndexingMaps()`: one affine map
// per operand, in operand order, from the loops to the operand's
// dimensions. The other entries have default bodies derived from it:
//
//   getIndexingMapsArray     the maps; a null map for an element that is not
//                            an affine map attribute (memos may hold
//                            anything)
//   getMatchingIndexingMap   the map of one operand, null out of range
//   getLoopsToShapesMap      all maps' results concatenated: loops -> the
//                            flat list of every operand dimension
//   getShapesToLoopsMap      its inverse permutation (null when none)
//   getStaticOperandShape    the shape of a ranked tensor or Stova operand;
//                            empty for scalars, vectors and unranked types
//   getStaticLoopRanges      the static extent of each loop (dynamic where
//                            unknown), empty without a shapes-to-loops map
//
// `verifyImpl` checks map count, symbols and ranks. It is not a trait
// verifier: structured-op verification calls it where it needs it.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_INDEXINGMAPOPINTERFACE_H
#define TAVREL_INTERFACES_INDEXINGMAPOPINTERFACE_H

#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/OpDefinition.h"

namespace tavrel {
class IndexingMapOpInterface;

namespace detail {
// Default bodies, shared by the op trait and external models.
SmallVector<AffineMap> defaultGetIndexingMapsArray(ArrayAttr maps);
AffineMap defaultGetMatchingIndexingMap(ArrayAttr maps, OpOperand* operand);
AffineMap defaultGetLoopsToShapesMap(Operation* op, ArrayRef<AffineMap> indexingMaps);
AffineMap defaultGetShapesToLoopsMap(AffineMap loopsToShapes);
ArrayRef<int64_t> defaultGetStaticOperandShape(OpOperand* operand);
SmallVector<int64_t> defaultGetStaticLoopRanges(IndexingMapOpInterface op);

struct IndexingMapOpInterfaceTraits {
  struct Concept {
    ArrayAttr (*getIndexingMaps)(const Concept* impl, Operation* op);
    SmallVector<AffineMap> (*getIndexingMapsArray)(const Concept* impl, Operation* op);
    AffineMap (*getMatchingIndexingMap)(const Concept* impl, Operation* op, OpOperand* operand);
    AffineMap (*getLoopsToShapesMap)(const Concept* impl, Operation* op);
    AffineMap (*getShapesToLoopsMap)(const Concept* impl, Operation* op);
    ArrayRef<int64_t> (*getStaticOperandShape)(const Concept* impl, Operation* op,
                                               OpOperand* operand);
    SmallVector<int64_t> (*getStaticLoopRanges)(const Concept* impl, Operation* op);
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model()
        : Concept{&getIndexingMaps,     &getIndexingMapsArray, &getMatchingIndexingMap,
                  &getLoopsToShapesMap, &getShapesToLoopsMap,  &getStaticOperandShape,
                  &getStaticLoopRanges} {}
    static ArrayAttr getIndexingMaps(const Concept*, Operation* op) {
      return cast<ConcreteOp>(op).getIndexingMaps();
    }
    static SmallVector<AffineMap> getIndexingMapsArray(const Concept*, Operation* op) {
      return cast<ConcreteOp>(op).getIndexingMapsArray();
    }
    static AffineMap getMatchingIndexingMap(const Concept*, Operation* op, OpOperand* operand) {
      return cast<ConcreteOp>(op).getMatchingIndexingMap(operand);
    }
    static AffineMap getLoopsToShapesMap(const Concept*, Operation* op) {
      return cast<ConcreteOp>(op).getLoopsToShapesMap();
    }
    static AffineMap getShapesToLoopsMap(const Concept*, Operation* op) {
      return cast<ConcreteOp>(op).getShapesToLoopsMap();
    }
    static ArrayRef<int64_t> getStaticOperandShape(const Concept*, Operation* op,
                                                   OpOperand* operand) {
      return cast<ConcreteOp>(op).getStaticOperandShape(operand);
    }
    static SmallVector<int64_t> getStaticLoopRanges(const Concept*, Operation* op) {
      return cast<ConcreteOp>(op).getStaticLoopRanges();
    }
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel()
        : Concept{&getIndexingMaps,     &getIndexingMapsArray, &getMatchingIndexingMap,
                  &getLoopsToShapesMap, &getShapesToLoopsMap,  &getStaticOperandShape,
                  &getStaticLoopRanges} {}
    static const ModelT* self(const Concept* impl) { return static_cast<const ModelT*>(impl); }
    static ArrayAttr getIndexingMaps(const Concept* impl, Operation* op) {
      return self(impl)->getIndexingMaps(op);
    }
    static SmallVector<AffineMap> getIndexingMapsArray(const Concept* impl, Operation* op) {
      return self(impl)->getIndexingMapsArray(op);
    }
    static AffineMap getMatchingIndexingMap(const Concept* impl, Operation* op,
                                            OpOperand* operand) {
      return self(impl)->getMatchingIndexingMap(op, operand);
    }
    static AffineMap getLoopsToShapesMap(const Concept* impl, Operation* op) {
      return self(impl)->getLoopsToShapesMap(op);
    }
    static AffineMap getShapesToLoopsMap(const Concept* impl, Operation* op) {
      return self(impl)->getShapesToLoopsMap(op);
    }
    static ArrayRef<int64_t> getStaticOperandShape(const Concept* impl, Operation* op,
                                                   OpOperand* operand) {
      return self(impl)->getStaticOperandShape(op, operand);
    }
    static SmallVector<int64_t> getStaticLoopRanges(const Concept* impl, Operation* op) {
      return self(impl)->getStaticLoopRanges(op);
    }
  };
  /// External models define `getIndexingMaps(Operation*) const`; the other
  /// entries default as for the trait.
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {
    SmallVector<AffineMap> getIndexingMapsArray(Operation* op) const {
      return defaultGetIndexingMapsArray(static_cast<const ModelT*>(this)->getIndexingMaps(op));
    }
    AffineMap getMatchingIndexingMap(Operation* op, OpOperand* operand) const {
      return defaultGetMatchingIndexingMap(static_cast<const ModelT*>(this)->getIndexingMaps(op),
                                           operand);
    }
    AffineMap getLoopsToShapesMap(Operation* op) const {
      return defaultGetLoopsToShapesMap(op,
                                        static_cast<const ModelT*>(this)->getIndexingMapsArray(op));
    }
    AffineMap getShapesToLoopsMap(Operation* op) const {
      return defaultGetShapesToLoopsMap(static_cast<const ModelT*>(this)->getLoopsToShapesMap(op));
    }
    ArrayRef<int64_t> getStaticOperandShape(Operation*, OpOperand* operand) const {
      return defaultGetStaticOperandShape(operand);
    }
    SmallVector<int64_t> getStaticLoopRanges(Operation* op) const;
  };
};
} // namespace detail

class IndexingMapOpInterface
    : public OpInterface<IndexingMapOpInterface, detail::IndexingMapOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  ArrayAttr getIndexingMaps() const {
    return getImpl()->getIndexingMaps(getImpl(), getOperation());
  }
  SmallVector<AffineMap> getIndexingMapsArray() const {
    return getImpl()->getIndexingMapsArray(getImpl(), getOperation());
  }
  AffineMap getMatchingIndexingMap(OpOperand* operand) const {
    return getImpl()->getMatchingIndexingMap(getImpl(), getOperation(), operand);
  }
  AffineMap getLoopsToShapesMap() const {
    return getImpl()->getLoopsToShapesMap(getImpl(), getOperation());
  }
  AffineMap getShapesToLoopsMap() const {
    return getImpl()->getShapesToLoopsMap(getImpl(), getOperation());
  }
  ArrayRef<int64_t> getStaticOperandShape(OpOperand* operand) const {
    return getImpl()->getStaticOperandShape(getImpl(), getOperation(), operand);
  }
  SmallVector<int64_t> getStaticLoopRanges() const {
    return getImpl()->getStaticLoopRanges(getImpl(), getOperation());
  }

  /// Map count equals operand count; no map has symbols; each map's
  /// result count equals its operand's rank (0 for scalars, vectors and
  /// unranked types). Accepts extra dims and unread loops. One diagnostic
  /// on failure.
  LogicalResult verifyImpl() const;
  /// The same check of `maps`, the op's getIndexingMaps(), for callers that
  /// hold them already: fetching them can cost more than the check.
  LogicalResult verifyImpl(ArrayAttr maps) const;

  template <typename ConcreteOp> struct Trait;
};

/// Listed among an op's traits; the op writes `getIndexingMaps()` and may
/// hide any of the defaults below.
template <typename ConcreteOp>
struct IndexingMapOpInterface::Trait
    : public OpInterface<IndexingMapOpInterface,
                         detail::IndexingMapOpInterfaceTraits>::Trait<ConcreteOp> {
  SmallVector<AffineMap> getIndexingMapsArray() {
    return detail::defaultGetIndexingMapsArray(op().getIndexingMaps());
  }
  AffineMap getMatchingIndexingMap(OpOperand* operand) {
    return detail::defaultGetMatchingIndexingMap(op().getIndexingMaps(), operand);
  }
  AffineMap getLoopsToShapesMap() {
    return detail::defaultGetLoopsToShapesMap(this->getOperation(), op().getIndexingMapsArray());
  }
  AffineMap getShapesToLoopsMap() {
    return detail::defaultGetShapesToLoopsMap(op().getLoopsToShapesMap());
  }
  ArrayRef<int64_t> getStaticOperandShape(OpOperand* operand) {
    return detail::defaultGetStaticOperandShape(operand);
  }
  SmallVector<int64_t> getStaticLoopRanges() {
    return detail::defaultGetStaticLoopRanges(IndexingMapOpInterface(this->getOperation()));
  }
  LogicalResult verifyImpl() { return IndexingMapOpInterface(this->getOperation()).verifyImpl(); }

private:
  ConcreteOp op() { return cast<ConcreteOp>(this->getOperation()); }
};

template <typename ModelT, typename ConcreteOp>
SmallVector<int64_t>
detail::IndexingMapOpInterfaceTraits::ExternalModel<ModelT, ConcreteOp>::getStaticLoopRanges(
    Operation* op) const {
  return defaultGetStaticLoopRanges(IndexingMapOpInterface(op));
}

} // namespace tavrel

#endif // TAVREL_INTERFACES_INDEXINGMAPOPINTERFACE_H
