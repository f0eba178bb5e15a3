//===- AffineExpr.h - Affine expressions ------------------------*- C++ -*-===//
//
// An AffineExpr is a nullable handle over a uniqued expression: a dimension
// dN, a symbol sN, an integer constant, or a binary +, *, mod, floordiv,
// ceildiv. Expressions are uniqued on their own (the d2 of one map is the d2
// of any other), so equality is identity.
//
// Building an expression with the operators simplifies it by fixed rules the
// printed maps depend on, and nothing else:
//   - constants fold for +, *, floordiv, ceildiv, mod (never by 0, never on
//     overflow);
//   - x * 1 -> x, x * 0 -> 0, x + 0 -> x, x floordiv 1 -> x,
//     x ceildiv 1 -> x, x mod 1 -> 0;
//   - a constant operand of + or * moves to the right;
//   - (x + c1) + c2 -> x + (c1 + c2);
//   - otherwise terms keep the order in which they were written (no
//     reordering, no merging of like terms).
// Subtraction a - b is built as a + b * -1.
//
// Trees are at most kMaxAffineExprDepth deep: building a deeper one gives the
// null expression, so every walk over a tree is bounded (a left-nested sum
// needs no parentheses in text, so the depth is not the bracket nesting).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_AFFINEEXPR_H
#define TAVREL_IR_AFFINEEXPR_H

#include "tavrel/ir/SupportAliases.h"

#include <cstdint>
#include <optional>

namespace tavrel {
class AffineMap;
class TavrelContext;

namespace detail {
struct AffineExprStorage;
struct AffineBinaryOpExprStorage;
struct AffineDimExprStorage;
struct AffineConstantExprStorage;
} // namespace detail

enum class AffineExprKind : uint8_t {
  Add,
  Mul,
  Mod,
  FloorDiv,
  CeilDiv,
  // The binary kinds come first (LAST_AFFINE_BINARY_OP marks the last).
  Constant,
  DimId,
  SymbolId,
  LAST_AFFINE_BINARY_OP = CeilDiv,
};

/// Deepest tree an expression may have (a dim, symbol or constant is 1).
inline constexpr unsigned kMaxAffineExprDepth = 1024;

class AffineExpr {
public:
  using ImplType = detail::AffineExprStorage;

  constexpr AffineExpr() = default;
  constexpr AffineExpr(const ImplType* expr) : expr(const_cast<ImplType*>(expr)) {}

  bool operator==(AffineExpr other) const { return expr == other.expr; }
  bool operator!=(AffineExpr other) const { return expr != other.expr; }
  /// Equality with the constant `value`.
  bool operator==(int64_t value) const;
  bool operator!=(int64_t value) const { return !(*this == value); }
  explicit operator bool() const { return expr != nullptr; }
  bool operator!() const { return expr == nullptr; }

  AffineExprKind getKind() const;
  TavrelContext* getContext() const;
  ImplType* getImpl() const { return expr; }

  /// No dimension inside. Kept in the node, so asking costs nothing.
  bool isSymbolicOrConstant() const;
  /// Levels of the tree: 1 for a leaf, 0 for the null expression.
  unsigned getDepth() const;
  /// No mul/div/mod whose both sides depend on dims or symbols.
  bool isPureAffine() const;
  /// True when dimension `position` occurs anywhere inside.
  bool isFunctionOfDim(unsigned position) const;
  bool isFunctionOfSymbol(unsigned position) const;
  /// Largest known divisor of the expression (1 when none is known).
  int64_t getLargestKnownDivisor() const;
  /// True when the expression is a multiple of `factor`.
  bool isMultipleOf(int64_t factor) const;

  /// Replaces dims and symbols by the given expressions (positions beyond
  /// the lists stay unchanged) and re-simplifies.
  AffineExpr replaceDimsAndSymbols(ArrayRef<AffineExpr> dimReplacements,
                                   ArrayRef<AffineExpr> symReplacements) const;
  AffineExpr replaceDims(ArrayRef<AffineExpr> dimReplacements) const;
  AffineExpr replaceSymbols(ArrayRef<AffineExpr> symReplacements) const;
  /// Replaces every occurrence of `expr` by `replacement`.
  AffineExpr replace(AffineExpr expr, AffineExpr replacement) const;
  /// dN -> d(N + shift) for N >= offset.
  AffineExpr shiftDims(unsigned numDims, unsigned shift, unsigned offset = 0) const;
  AffineExpr shiftSymbols(unsigned numSymbols, unsigned shift, unsigned offset = 0) const;
  /// This expression with dims substituted by the map's results.
  AffineExpr compose(AffineMap map) const;

  AffineExpr operator+(int64_t v) const;
  AffineExpr operator+(AffineExpr other) const;
  AffineExpr operator-() const;
  AffineExpr operator-(int64_t v) const;
  AffineExpr operator-(AffineExpr other) const;
  AffineExpr operator*(int64_t v) const;
  AffineExpr operator*(AffineExpr other) const;
  AffineExpr floorDiv(uint64_t v) const;
  AffineExpr floorDiv(AffineExpr other) const;
  AffineExpr ceilDiv(uint64_t v) const;
  AffineExpr ceilDiv(AffineExpr other) const;
  AffineExpr operator%(uint64_t v) const;
  AffineExpr operator%(AffineExpr other) const;

  void print(raw_ostream& os) const;
  void dump() const;

  const void* getAsOpaquePointer() const { return expr; }
  static AffineExpr getFromOpaquePointer(const void* pointer) {
    return AffineExpr(static_cast<const ImplType*>(pointer));
  }

  /// Every handle is an AffineExpr.
  static bool classof(AffineExpr) { return true; }

protected:
  ImplType* expr = nullptr;
};

/// `lhs op rhs` for the binary kinds.
class AffineBinaryOpExpr : public AffineExpr {
public:
  using ImplType = detail::AffineBinaryOpExprStorage;
  using AffineExpr::AffineExpr;
  AffineBinaryOpExpr() = default;
  explicit AffineBinaryOpExpr(AffineExpr e) : AffineExpr(e) {}
  AffineExpr getLHS() const;
  AffineExpr getRHS() const;
  static bool classof(AffineExpr e) {
    return e && e.getKind() <= AffineExprKind::LAST_AFFINE_BINARY_OP;
  }
};

/// `dN`.
class AffineDimExpr : public AffineExpr {
public:
  using ImplType = detail::AffineDimExprStorage;
  using AffineExpr::AffineExpr;
  AffineDimExpr() = default;
  explicit AffineDimExpr(AffineExpr e) : AffineExpr(e) {}
  unsigned getPosition() const;
  static bool classof(AffineExpr e) { return e && e.getKind() == AffineExprKind::DimId; }
};

/// `sN`.
class AffineSymbolExpr : public AffineExpr {
public:
  using ImplType = detail::AffineDimExprStorage;
  using AffineExpr::AffineExpr;
  AffineSymbolExpr() = default;
  explicit AffineSymbolExpr(AffineExpr e) : AffineExpr(e) {}
  unsigned getPosition() const;
  static bool classof(AffineExpr e) { return e && e.getKind() == AffineExprKind::SymbolId; }
};

/// An integer constant.
class AffineConstantExpr : public AffineExpr {
public:
  using ImplType = detail::AffineConstantExprStorage;
  using AffineExpr::AffineExpr;
  AffineConstantExpr() = default;
  explicit AffineConstantExpr(AffineExpr e) : AffineExpr(e) {}
  int64_t getValue() const;
  static bool classof(AffineExpr e) { return e && e.getKind() == AffineExprKind::Constant; }
};

inline hash_code hash_value(AffineExpr expr) {
  return quarn::hash_value(expr.getAsOpaquePointer());
}

inline AffineExpr operator+(int64_t v, AffineExpr e) {
  return e + v;
}
inline AffineExpr operator*(int64_t v, AffineExpr e) {
  return e * v;
}
inline AffineExpr operator-(int64_t v, AffineExpr e) {
  return -e + v;
}

AffineExpr getAffineDimExpr(unsigned position, TavrelContext* ctx);
AffineExpr getAffineSymbolExpr(unsigned position, TavrelContext* ctx);
AffineExpr getAffineConstantExpr(int64_t constant, TavrelContext* ctx);
/// A binary expression with the simplification rules above.
AffineExpr getAffineBinaryOpExpr(AffineExprKind kind, AffineExpr lhs, AffineExpr rhs);

/// d0..d(count-1) appended to `exprs`.
SmallVector<AffineExpr> getAffineDimExprs(unsigned count, TavrelContext* ctx);

/// Re-applies the simplification rules bottom-up (idempotent: expressions
/// built through the operators are already simplified).
AffineExpr simplifyAffineExpr(AffineExpr expr, unsigned numDims, unsigned numSymbols);

/// Value of the expression at the given dims and symbols; nullopt on a
/// division or modulo by zero, an overflow or a position out of range.
std::optional<int64_t> evaluateAffineExpr(AffineExpr expr, ArrayRef<int64_t> dims,
                                          ArrayRef<int64_t> symbols);

raw_ostream& operator<<(raw_ostream& os, AffineExpr expr);

//===----------------------------------------------------------------------===//
// AffineExprVisitor
//===----------------------------------------------------------------------===//

/// Walks an expression in post order, calling the visit method of each
/// node's kind on the derived class. Result type RetTy is returned from the
/// visit of the root. Derived classes override what they need:
/// visitAddExpr, visitMulExpr, visitModExpr, visitFloorDivExpr,
/// visitCeilDivExpr, visitConstantExpr, visitDimExpr, visitSymbolExpr (each
/// defaulting to the kind-group visit visitAffineBinaryOpExpr or the
/// no-op default).
template <typename SubClass, typename RetTy = void> class AffineExprVisitor {
public:
  /// Visits the children first, then the node.
  RetTy walkPostOrder(AffineExpr expr) {
    auto* self = static_cast<SubClass*>(this);
    switch (expr.getKind()) {
    case AffineExprKind::Add: {
      auto bin = AffineBinaryOpExpr(expr);
      walkOperandsPostOrder(bin);
      return self->visitAddExpr(bin);
    }
    case AffineExprKind::Mul: {
      auto bin = AffineBinaryOpExpr(expr);
      walkOperandsPostOrder(bin);
      return self->visitMulExpr(bin);
    }
    case AffineExprKind::Mod: {
      auto bin = AffineBinaryOpExpr(expr);
      walkOperandsPostOrder(bin);
      return self->visitModExpr(bin);
    }
    case AffineExprKind::FloorDiv: {
      auto bin = AffineBinaryOpExpr(expr);
      walkOperandsPostOrder(bin);
      return self->visitFloorDivExpr(bin);
    }
    case AffineExprKind::CeilDiv: {
      auto bin = AffineBinaryOpExpr(expr);
      walkOperandsPostOrder(bin);
      return self->visitCeilDivExpr(bin);
    }
    case AffineExprKind::Constant:
      return self->visitConstantExpr(AffineConstantExpr(expr));
    case AffineExprKind::DimId:
      return self->visitDimExpr(AffineDimExpr(expr));
    case AffineExprKind::SymbolId:
      return self->visitSymbolExpr(AffineSymbolExpr(expr));
    }
    return RetTy();
  }

  /// Dispatches on the node's kind without walking the children.
  RetTy visit(AffineExpr expr) {
    auto* self = static_cast<SubClass*>(this);
    switch (expr.getKind()) {
    case AffineExprKind::Add:
      return self->visitAddExpr(AffineBinaryOpExpr(expr));
    case AffineExprKind::Mul:
      return self->visitMulExpr(AffineBinaryOpExpr(expr));
    case AffineExprKind::Mod:
      return self->visitModExpr(AffineBinaryOpExpr(expr));
    case AffineExprKind::FloorDiv:
      return self->visitFloorDivExpr(AffineBinaryOpExpr(expr));
    case AffineExprKind::CeilDiv:
      return self->visitCeilDivExpr(AffineBinaryOpExpr(expr));
    case AffineExprKind::Constant:
      return self->visitConstantExpr(AffineConstantExpr(expr));
    case AffineExprKind::DimId:
      return self->visitDimExpr(AffineDimExpr(expr));
    case AffineExprKind::SymbolId:
      return self->visitSymbolExpr(AffineSymbolExpr(expr));
    }
    return RetTy();
  }

  // Default visits: binary kinds fall back to visitAffineBinaryOpExpr,
  // leaves to nothing.
  RetTy visitAffineBinaryOpExpr(AffineBinaryOpExpr) { return RetTy(); }
  RetTy visitAddExpr(AffineBinaryOpExpr e) {
    return static_cast<SubClass*>(this)->visitAffineBinaryOpExpr(e);
  }
  RetTy visitMulExpr(AffineBinaryOpExpr e) {
    return static_cast<SubClass*>(this)->visitAffineBinaryOpExpr(e);
  }
  RetTy visitModExpr(AffineBinaryOpExpr e) {
    return static_cast<SubClass*>(this)->visitAffineBinaryOpExpr(e);
  }
  RetTy visitFloorDivExpr(AffineBinaryOpExpr e) {
    return static_cast<SubClass*>(this)->visitAffineBinaryOpExpr(e);
  }
  RetTy visitCeilDivExpr(AffineBinaryOpExpr e) {
    return static_cast<SubClass*>(this)->visitAffineBinaryOpExpr(e);
  }
  RetTy visitConstantExpr(AffineConstantExpr) { return RetTy(); }
  RetTy visitDimExpr(AffineDimExpr) { return RetTy(); }
  RetTy visitSymbolExpr(AffineSymbolExpr) { return RetTy(); }

private:
  void walkOperandsPostOrder(AffineBinaryOpExpr expr) {
    walkPostOrder(expr.getLHS());
    walkPostOrder(expr.getRHS());
  }
};

} // namespace tavrel

#endif // TAVREL_IR_AFFINEEXPR_H
