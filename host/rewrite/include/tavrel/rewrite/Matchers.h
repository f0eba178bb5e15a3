//===- Matchers.h - Matching constants behind values ------------*- C++ -*-===//
//
// matchPattern(value, matcher) asks a matcher about the op defining a value
// (false for block arguments). The constant matchers look through ops with
// OpTrait::ConstantLike, whose fold gives their value as an attribute:
//
//   m_Constant()                 any constant op
//   m_Constant(&attr)            ... binding its value
//   m_Constant<DenseElementsAttr>(&dense)   ... of that attribute kind
//   m_ConstantInt(&apint)        an integer or index constant, or a splat of
//                                integers, binding the integer
//   m_Zero(), m_One(), m_NonZero()          integer constants (or splats)
//   m_ConstantFloat(&apfloat)    a float constant or splat of floats
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_REWRITE_MATCHERS_H
#define TAVREL_REWRITE_MATCHERS_H

#include "quarn/APFloat.h"
#include "quarn/APInt.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/OpDefinition.h"

namespace tavrel {

namespace detail {
/// The value of a ConstantLike op (its fold), null for other ops.
Attribute getConstantLikeValue(Operation* op);
/// The integer of an IntegerAttr or of an integer splat.
std::optional<quarn::APInt> getConstantIntOfAttr(Attribute attr);
/// The float of a FloatAttr or of a float splat.
std::optional<quarn::APFloat> getConstantFloatOfAttr(Attribute attr);

template <typename AttrT> struct ConstantOpBinder {
  AttrT* bindValue;
  bool match(Operation* op) const {
    Attribute value = getConstantLikeValue(op);
    auto typed = dyn_cast_or_null<AttrT>(value);
    if (!typed)
      return false;
    if (bindValue)
      *bindValue = typed;
    return true;
  }
};

struct ConstantIntBinder {
  quarn::APInt* bindValue;
  bool match(Operation* op) const {
    std::optional<quarn::APInt> value = getConstantIntOfAttr(getConstantLikeValue(op));
    if (!value)
      return false;
    if (bindValue)
      *bindValue = *value;
    return true;
  }
};

struct ConstantFloatBinder {
  quarn::APFloat* bindValue;
  bool match(Operation* op) const {
    std::optional<quarn::APFloat> value = getConstantFloatOfAttr(getConstantLikeValue(op));
    if (!value)
      return false;
    if (bindValue)
      *bindValue = *value;
    return true;
  }
};

/// An integer constant whose value satisfies a predicate.
struct ConstantIntPredicate {
  bool (*predicate)(const quarn::APInt&);
  bool match(Operation* op) const {
    std::optional<quarn::APInt> value = getConstantIntOfAttr(getConstantLikeValue(op));
    return value && predicate(*value);
  }
};
} // namespace detail

template <typename MatcherT> bool matchPattern(Operation* op, const MatcherT& matcher) {
  return op && matcher.match(op);
}
template <typename MatcherT> bool matchPattern(Value value, const MatcherT& matcher) {
  return value && matchPattern(value.getDefiningOp(), matcher);
}

inline detail::ConstantOpBinder<Attribute> m_Constant() {
  return detail::ConstantOpBinder<Attribute>{nullptr};
}
template <typename AttrT> detail::ConstantOpBinder<AttrT> m_Constant(AttrT* bindValue) {
  return detail::ConstantOpBinder<AttrT>{bindValue};
}
inline detail::ConstantIntBinder m_ConstantInt(quarn::APInt* bindValue = nullptr) {
  return detail::ConstantIntBinder{bindValue};
}
inline detail::ConstantFloatBinder m_ConstantFloat(quarn::APFloat* bindValue = nullptr) {
  return detail::ConstantFloatBinder{bindValue};
}
detail::ConstantIntPredicate m_Zero();
detail::ConstantIntPredicate m_One();
detail::ConstantIntPredicate m_NonZero();

} // namespace tavrel

#endif // TAVREL_REWRITE_MATCHERS_H
