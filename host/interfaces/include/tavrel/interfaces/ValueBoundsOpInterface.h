//===- ValueBoundsOpInterface.h - Bounds of index values --------*- C++ -*-===//
//
// An op implements ValueBoundsOpInterface to state what it knows about the
// values it defines: bounds of an index-typed result, or of one dimension
// of a shaped result, written into a ValueBoundsConstraintSet.
//
// The constraint set gives every (value, dimension) pair it is asked about
// a column, created on the first request and named by the affine dimension
// expression d<column>; bounds are recorded as (column, relation,
// expression) and can be read back. There is no solver: the set records,
// and tests read what was recorded.
//
//   cstr.bound(iv) >= 0;
//   cstr.bound(iv) < cstr.getExpr(operand, /*dim=*/1);
//   cstr.bound(tensor)[0] == 4;
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_VALUEBOUNDSOPINTERFACE_H
#define TAVREL_INTERFACES_VALUEBOUNDSOPINTERFACE_H

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/OpDefinition.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tavrel {

class ValueBoundsConstraintSet {
public:
  /// The relation of a column to the bound expression: column REL expr.
  enum class Relation { GE, GT, LT, LE, EQ };

  /// A (value, dimension) pair the set reasons about; `dim` is empty for
  /// index-typed values.
  struct Column {
    Value value;
    std::optional<int64_t> dim;
  };
  struct Bound {
    unsigned column;
    Relation relation;
    AffineExpr expr;
  };

  /// States bounds of one column: `cstr.bound(v) < expr`,
  /// `cstr.bound(shaped)[dim] >= 0`.
  class BoundBuilder {
  public:
    /// Selects a dimension of a shaped value.
    BoundBuilder& operator[](int64_t dim) {
      this->dim = dim;
      return *this;
    }
    void operator>=(AffineExpr expr) { add(Relation::GE, expr); }
    void operator>(AffineExpr expr) { add(Relation::GT, expr); }
    void operator<(AffineExpr expr) { add(Relation::LT, expr); }
    void operator<=(AffineExpr expr) { add(Relation::LE, expr); }
    void operator==(AffineExpr expr) { add(Relation::EQ, expr); }
    void operator>=(int64_t c) { add(Relation::GE, c); }
    void operator>(int64_t c) { add(Relation::GT, c); }
    void operator<(int64_t c) { add(Relation::LT, c); }
    void operator<=(int64_t c) { add(Relation::LE, c); }
    void operator==(int64_t c) { add(Relation::EQ, c); }
    void operator>=(Value v) { add(Relation::GE, v); }
    void operator>(Value v) { add(Relation::GT, v); }
    void operator<(Value v) { add(Relation::LT, v); }
    void operator<=(Value v) { add(Relation::LE, v); }
    void operator==(Value v) { add(Relation::EQ, v); }

  private:
    friend class ValueBoundsConstraintSet;
    BoundBuilder(ValueBoundsConstraintSet& cstr, Value value) : cstr(cstr), value(value) {}
    void add(Relation relation, AffineExpr expr);
    void add(Relation relation, int64_t constant);
    void add(Relation relation, Value other);

    ValueBoundsConstraintSet& cstr;
    Value value;
    std::optional<int64_t> dim;
  };

  explicit ValueBoundsConstraintSet(TavrelContext* context) : context(context) {}
  ValueBoundsConstraintSet(const ValueBoundsConstraintSet&) = delete;
  ValueBoundsConstraintSet& operator=(const ValueBoundsConstraintSet&) = delete;

  TavrelContext* getContext() const { return context; }

  BoundBuilder bound(Value value) { return BoundBuilder(*this, value); }

  /// The expression of the column of (value, dim), created on first request.
  AffineExpr getExpr(Value value, std::optional<int64_t> dim = std::nullopt);
  AffineExpr getExpr(int64_t constant);
  /// A constant attribute gives its integer, a value its column.
  AffineExpr getExpr(OpFoldResult ofr);

  /// The column of (value, dim), or nullopt when none was created.
  std::optional<unsigned> findColumn(Value value, std::optional<int64_t> dim = std::nullopt) const;
  /// The column's index, created on first request.
  unsigned getOrCreateColumn(Value value, std::optional<int64_t> dim = std::nullopt);

  void addBound(unsigned column, Relation relation, AffineExpr expr);

  /// Asks the op defining `value` (when it implements the interface) for
  /// the bounds of the value, or of its dimension `dim`.
  void populateFromDefiningOp(Value value, std::optional<int64_t> dim = std::nullopt);

  ArrayRef<Column> getColumns() const { return columns; }
  ArrayRef<Bound> getBounds() const { return bounds; }
  /// The bounds recorded for one column, in order.
  SmallVector<Bound> getBoundsOf(unsigned column) const;

private:
  TavrelContext* context;
  std::vector<Column> columns;
  std::vector<Bound> bounds;
  std::map<std::pair<const void*, int64_t>, unsigned> columnIndex;
};

namespace detail {
struct ValueBoundsOpInterfaceTraits {
  struct Concept {
    void (*populateBoundsForIndexValue)(const Concept* impl, Operation* op, Value value,
                                        ValueBoundsConstraintSet& cstr);
    void (*populateBoundsForShapedValueDim)(const Concept* impl, Operation* op, Value value,
                                            int64_t dim, ValueBoundsConstraintSet& cstr);
  };
  template <typename ConcreteOp> struct Model : Concept {
    Model() : Concept{&indexValue, &shapedValueDim} {}
    static void indexValue(const Concept*, Operation* op, Value value,
                           ValueBoundsConstraintSet& cstr) {
      cast<ConcreteOp>(op).populateBoundsForIndexValue(value, cstr);
    }
    static void shapedValueDim(const Concept*, Operation* op, Value value, int64_t dim,
                               ValueBoundsConstraintSet& cstr) {
      cast<ConcreteOp>(op).populateBoundsForShapedValueDim(value, dim, cstr);
    }
  };
  template <typename ModelT> struct FallbackModel : Concept {
    FallbackModel() : Concept{&indexValue, &shapedValueDim} {}
    static void indexValue(const Concept* impl, Operation* op, Value value,
                           ValueBoundsConstraintSet& cstr) {
      static_cast<const ModelT*>(impl)->populateBoundsForIndexValue(op, value, cstr);
    }
    static void shapedValueDim(const Concept* impl, Operation* op, Value value, int64_t dim,
                               ValueBoundsConstraintSet& cstr) {
      static_cast<const ModelT*>(impl)->populateBoundsForShapedValueDim(op, value, dim, cstr);
    }
  };
  /// Both operations default to stating nothing.
  template <typename ModelT, typename ConcreteOp> struct ExternalModel : FallbackModel<ModelT> {
    void populateBoundsForIndexValue(Operation*, Value, ValueBoundsConstraintSet&) const {}
    void populateBoundsForShapedValueDim(Operation*, Value, int64_t,
                                         ValueBoundsConstraintSet&) const {}
  };
};
} // namespace detail

class ValueBoundsOpInterface
    : public OpInterface<ValueBoundsOpInterface, detail::ValueBoundsOpInterfaceTraits> {
public:
  using OpInterface::OpInterface;

  void populateBoundsForIndexValue(Value value, ValueBoundsConstraintSet& cstr) {
    getImpl()->populateBoundsForIndexValue(getImpl(), getOperation(), value, cstr);
  }
  void populateBoundsForShapedValueDim(Value value, int64_t dim, ValueBoundsConstraintSet& cstr) {
    getImpl()->populateBoundsForShapedValueDim(getImpl(), getOperation(), value, dim, cstr);
  }

  template <typename ConcreteOp> struct Trait;
};

template <typename ConcreteOp>
struct ValueBoundsOpInterface::Trait
    : public OpInterface<ValueBoundsOpInterface,
                         detail::ValueBoundsOpInterfaceTraits>::Trait<ConcreteOp> {
  void populateBoundsForIndexValue(Value, ValueBoundsConstraintSet&) {}
  void populateBoundsForShapedValueDim(Value, int64_t, ValueBoundsConstraintSet&) {}
};

} // namespace tavrel

#endif // TAVREL_INTERFACES_VALUEBOUNDSOPINTERFACE_H
