//===- ValueBoundsOpInterface.cpp - Bounds of index values -----------------===//

#include "tavrel/interfaces/ValueBoundsOpInterface.h"

#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"

using namespace tavrel;

namespace {
/// Map key of "no dimension" (index values).
constexpr int64_t kNoDim = -1;
// Dimensions count from zero, so -1 cannot clash with one. This keeps an index value apart from
// dimension 0 of a shaped value in the column map.
int64_t dimKey(std::optional<int64_t> dim) {
  return dim ? *dim : kNoDim;
}
} // namespace

void ValueBoundsConstraintSet::BoundBuilder::add(Relation relation, AffineExpr expr) {
  // The column is created even when expr is null; addBound then drops just the bound.
  cstr.addBound(cstr.getOrCreateColumn(value, dim), relation, expr);
}
void ValueBoundsConstraintSet::BoundBuilder::add(Relation relation, int64_t constant) {
  add(relation, cstr.getExpr(constant));
}
void ValueBoundsConstraintSet::BoundBuilder::add(Relation relation, Value other) {
  add(relation, cstr.getExpr(other));
}

// A column number is its position in columns, so the map and the vector must grow together. The
// first request for (v, dim 0) gives 0, a request for (v, dim 1) gives 1, and asking for (v, dim
// 0) again returns 0.
unsigned ValueBoundsConstraintSet::getOrCreateColumn(Value value, std::optional<int64_t> dim) {
  auto key = std::make_pair(static_cast<const void*>(value.getAsOpaquePointer()), dimKey(dim));
  auto [it, inserted] = columnIndex.try_emplace(key, unsigned(columns.size()));
  if (inserted)
    columns.push_back(Column{value, dim});
  return it->second;
}

// Lookup only: unlike getOrCreateColumn it adds nothing, and an unknown pair gives nullopt.
std::optional<unsigned> ValueBoundsConstraintSet::findColumn(Value value,
                                                             std::optional<int64_t> dim) const {
  auto it = columnIndex.find(
      std::make_pair(static_cast<const void*>(value.getAsOpaquePointer()), dimKey(dim)));
  if (it == columnIndex.end())
    return std::nullopt;
  return it->second;
}

// The column number doubles as the position of the affine dimension, so column 3 is written as d3
// in bound expressions. Renumbering columns would change the meaning of stored bounds.
AffineExpr ValueBoundsConstraintSet::getExpr(Value value, std::optional<int64_t> dim) {
  return getAffineDimExpr(getOrCreateColumn(value, dim), context);
}

AffineExpr ValueBoundsConstraintSet::getExpr(int64_t constant) {
  return getAffineConstantExpr(constant, context);
}

// A value becomes a column and an integer attribute a constant. Anything else gives a null
// expression, which addBound ignores, so no bound is recorded.
AffineExpr ValueBoundsConstraintSet::getExpr(OpFoldResult ofr) {
  if (auto value = ofr.dyn_cast<Value>())
    return getExpr(value);
  if (auto intAttr = dyn_cast_or_null<IntegerAttr>(ofr.dyn_cast<Attribute>()))
    return getExpr(intAttr.getInt());
  return AffineExpr();
}

void ValueBoundsConstraintSet::addBound(unsigned column, Relation relation, AffineExpr expr) {
  if (!expr)
    return;
  bounds.push_back(Bound{column, relation, expr});
}

// Scans all bounds and returns copies in the order they were added. Only bounds set on this column
// are found, not those that merely mention it in their expression.
SmallVector<ValueBoundsConstraintSet::Bound>
ValueBoundsConstraintSet::getBoundsOf(unsigned column) const {
  SmallVector<Bound> result;
  for (const Bound& bound : bounds)
    if (bound.column == column)
      result.push_back(bound);
  return result;
}

// Block arguments have no defining op, and ops without the interface say nothing; in both cases
// the set stays as it was. With a dimension the shaped hook is asked, without one the index hook.
void ValueBoundsConstraintSet::populateFromDefiningOp(Value value, std::optional<int64_t> dim) {
  Operation* op = value.getDefiningOp();
  if (!op)
    return;
  auto iface = dyn_cast<ValueBoundsOpInterface>(op);
  if (!iface)
    return;
  if (dim)
    iface.populateBoundsForShapedValueDim(value, *dim, *this);
  else
    iface.populateBoundsForIndexValue(value, *this);
}
