//===- AffineExpr.cpp - Affine expressions --------------------------------===//
//
// Construction with the fixed simplification rules (see AffineExpr.h),
// queries, substitution and evaluation. Arithmetic on constants is checked:
// an overflow leaves the expression unfolded.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/AffineExpr.h"

#include "AffineDetail.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/BuiltinTypes.h"

#include "quarn/raw_ostream.h"

#include <algorithm>
#include <limits>

using namespace tavrel;
using namespace tavrel::detail;

//===----------------------------------------------------------------------===//
// Checked integer helpers
//===----------------------------------------------------------------------===//

namespace {
// Lets the builtin report overflow instead of computing a + b directly, since signed overflow is
// undefined in C++. An empty result makes the callers keep the sum as an expression.
std::optional<int64_t> checkedAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    return std::nullopt;
  return r;
}
std::optional<int64_t> checkedMul(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r))
    return std::nullopt;
  return r;
}
/// floor(a / b); nullopt for b == 0 and INT64_MIN / -1.
std::optional<int64_t> checkedFloorDiv(int64_t a, int64_t b) {
  // Both cases have to be excluded before the division below: dividing by zero is undefined, and
  // so is INT64_MIN / -1, because its quotient does not fit in int64_t.
  if (b == 0 || (a == std::numeric_limits<int64_t>::min() && b == -1))
    return std::nullopt;
  int64_t q = a / b;
  // C++ division truncates towards zero, so an inexact quotient of operands with different signs
  // is one too high for a floor. -7 / 2 gives -3 with remainder -1 and becomes -4; 7 / 2 stays 3.
  if ((a % b != 0) && ((a < 0) != (b < 0)))
    --q;
  return q;
}
/// ceil(a / b); nullopt for b == 0 and INT64_MIN / -1.
std::optional<int64_t> checkedCeilDiv(int64_t a, int64_t b) {
  if (b == 0 || (a == std::numeric_limits<int64_t>::min() && b == -1))
    return std::nullopt;
  int64_t q = a / b;
  // The mirror case of the floor: truncation is too low only when the signs agree. 7 / 2 gives 3
  // and becomes 4, while -7 / 2 already gives the ceiling, -3.
  if ((a % b != 0) && ((a < 0) == (b < 0)))
    ++q;
  return q;
}
/// a - b * floor(a / b): the sign of b; nullopt for b == 0.
std::optional<int64_t> checkedMod(int64_t a, int64_t b) {
  if (b == 0)
    return std::nullopt;
  // The remainder by -1 is 0 for every a, but INT64_MIN % -1 is undefined in C++, so the operator
  // must not be reached with this divisor.
  if (b == -1)
    return 0;
  int64_t r = a % b;
  // The built-in remainder takes the sign of a, so it is moved by one divisor when it disagrees
  // with b: -7 mod 3 goes from -1 to 2, and 7 mod -3 from 1 to -2. The addition cannot overflow
  // because r and b have opposite signs here.
  if (r != 0 && ((r < 0) != (b < 0)))
    r += b;
  return r;
}

// Shared by construction and evaluateAffineExpr, so a folded node and an evaluated one follow the
// same rounding and overflow rules. Kinds that are not binary give nullopt.
std::optional<int64_t> foldConstants(AffineExprKind kind, int64_t a, int64_t b) {
  switch (kind) {
  case AffineExprKind::Add:
    return checkedAdd(a, b);
  case AffineExprKind::Mul:
    return checkedMul(a, b);
  case AffineExprKind::FloorDiv:
    return checkedFloorDiv(a, b);
  case AffineExprKind::CeilDiv:
    return checkedCeilDiv(a, b);
  case AffineExprKind::Mod:
    return checkedMod(a, b);
  default:
    return std::nullopt;
  }
}

// The id handed to the uniquer has to belong to the storage class named in the same get call. Dims
// and symbols use one id, so only the kind in their key separates d0 from s0.
TypeID binaryKindID() {
  return TypeID::get<AffineBinaryOpExprStorage>();
}
TypeID dimKindID() {
  return TypeID::get<AffineDimExprStorage>();
}
TypeID constantKindID() {
  return TypeID::get<AffineConstantExprStorage>();
}

/// The uniqued binary node, without simplification; null when it would be
/// deeper than kMaxAffineExprDepth.
AffineExpr getRawBinary(AffineExprKind kind, AffineExpr lhs, AffineExpr rhs) {
  TavrelContext* ctx = lhs.getContext();
  // Leaves have depth 1, so d0 + 1 has depth 2. The limit also bounds the recursion of the walks
  // in this file, which descend one call per level.
  unsigned depth = 1 + std::max(lhs.getDepth(), rhs.getDepth());
  if (depth > kMaxAffineExprDepth)
    return AffineExpr();
  bool symbolic = lhs.isSymbolicOrConstant() && rhs.isSymbolicOrConstant();
  // Depth and the symbolic flag are not in the key. They can be left out because they follow
  // entirely from the two operands, which are, so equal keys imply equal values.
  auto init = [ctx, depth, symbolic](AffineBinaryOpExprStorage* storage) {
    storage->context = ctx;
    storage->depth = depth;
    storage->symbolicOrConstant = symbolic;
  };
  return getContextUniquer(ctx).get<AffineBinaryOpExprStorage>(init, binaryKindID(), unsigned(kind),
                                                               lhs, rhs);
}

// Looks only for a constant node. An operation on two constants that could not be folded, such as
// 1 floordiv 0, gives nullopt.
std::optional<int64_t> getConstant(AffineExpr e) {
  if (auto c = dyn_cast<AffineConstantExpr>(e))
    return c.getValue();
  return std::nullopt;
}
} // namespace

//===----------------------------------------------------------------------===//
// Construction
//===----------------------------------------------------------------------===//

AffineExpr tavrel::getAffineDimExpr(unsigned position, TavrelContext* ctx) {
  // Leaves symbolicOrConstant at its default of false, which is what makes every expression
  // containing a dim non-symbolic in getRawBinary.
  auto init = [ctx](AffineDimExprStorage* storage) { storage->context = ctx; };
  return getContextUniquer(ctx).get<AffineDimExprStorage>(
      init, dimKindID(), unsigned(AffineExprKind::DimId), position);
}

AffineExpr tavrel::getAffineSymbolExpr(unsigned position, TavrelContext* ctx) {
  auto init = [ctx](AffineDimExprStorage* storage) {
    storage->context = ctx;
    storage->symbolicOrConstant = true;
  };
  return getContextUniquer(ctx).get<AffineDimExprStorage>(
      init, dimKindID(), unsigned(AffineExprKind::SymbolId), position);
}

AffineExpr tavrel::getAffineConstantExpr(int64_t constant, TavrelContext* ctx) {
  auto init = [ctx](AffineConstantExprStorage* storage) {
    storage->context = ctx;
    storage->symbolicOrConstant = true;
  };
  return getContextUniquer(ctx).get<AffineConstantExprStorage>(init, constantKindID(), constant);
}

// Element i is the dim at position i, so the list can serve directly as an identity replacement
// for replaceDims. A count of 0 gives an empty list.
SmallVector<AffineExpr> tavrel::getAffineDimExprs(unsigned count, TavrelContext* ctx) {
  SmallVector<AffineExpr> exprs;
  for (unsigned i = 0; i < count; ++i)
    exprs.push_back(getAffineDimExpr(i, ctx));
  return exprs;
}

// Simplifies only at the top node and relies on the operands having been built through here too. A
// null operand gives a null result, so an expression that exceeded the depth limit inside a nested
// construction carries through to the outermost result.
AffineExpr tavrel::getAffineBinaryOpExpr(AffineExprKind kind, AffineExpr lhs, AffineExpr rhs) {
  // The range check depends on the enum placing the binary kinds up to LAST_AFFINE_BINARY_OP and
  // the leaf kinds after it.
  if (!lhs || !rhs || kind > AffineExprKind::LAST_AFFINE_BINARY_OP)
    return AffineExpr();
  TavrelContext* ctx = lhs.getContext();
  std::optional<int64_t> lhsConst = getConstant(lhs);
  std::optional<int64_t> rhsConst = getConstant(rhs);

  // Constant folding (never by zero, never on overflow).
  if (lhsConst && rhsConst) {
    if (std::optional<int64_t> folded = foldConstants(kind, *lhsConst, *rhsConst))
      return getAffineConstantExpr(*folded, ctx);
    // Returning here matters for termination as well: with two constants the Add and Mul cases
    // below would swap the operands forever. INT64_MAX + 1 therefore stays an Add node with its
    // operands in the given order.
    return getRawBinary(kind, lhs, rhs);
  }

  switch (kind) {
  case AffineExprKind::Add:
    // A constant moves to the right.
    if (lhsConst)
      return getAffineBinaryOpExpr(kind, rhs, lhs);
    if (rhsConst) {
      if (*rhsConst == 0)
        return lhs;
      // (x + c1) + c2 -> x + (c1 + c2).
      if (lhs.getKind() == AffineExprKind::Add) {
        auto inner = AffineBinaryOpExpr(lhs);
        // Only the right operand of the inner sum needs a look, since constants have been moved
        // there. (d0 + 3) + 4 becomes d0 + 7, and (d0 + 3) + -3 goes through the zero rule on the
        // recursive call and becomes d0. If c1 + c2 overflows, the nested sum is kept.
        if (std::optional<int64_t> c1 = getConstant(inner.getRHS()))
          if (std::optional<int64_t> sum = checkedAdd(*c1, *rhsConst))
            return getAffineBinaryOpExpr(kind, inner.getLHS(), getAffineConstantExpr(*sum, ctx));
      }
    }
    return getRawBinary(kind, lhs, rhs);
  case AffineExprKind::Mul:
    // The swap recurses at most once, because the both-constant case has already returned and the
    // new left operand is not a constant.
    if (lhsConst)
      return getAffineBinaryOpExpr(kind, rhs, lhs);
    if (rhsConst) {
      if (*rhsConst == 1)
        return lhs;
      // The right operand already is the uniqued constant 0, so it serves as the result.
      if (*rhsConst == 0)
        return rhs;
    }
    return getRawBinary(kind, lhs, rhs);
  case AffineExprKind::FloorDiv:
  case AffineExprKind::CeilDiv:
    // Only a divisor of 1 is simplified. A constant divisor of 0 is kept as a node, and evaluating
    // that node later yields nullopt.
    if (rhsConst && *rhsConst == 1)
      return lhs;
    return getRawBinary(kind, lhs, rhs);
  case AffineExprKind::Mod:
    if (rhsConst && *rhsConst == 1)
      return getAffineConstantExpr(0, ctx);
    return getRawBinary(kind, lhs, rhs);
  default:
    return AffineExpr();
  }
}

//===----------------------------------------------------------------------===//
// Handles
//===----------------------------------------------------------------------===//

AffineExprKind AffineExpr::getKind() const {
  return expr->kind;
}
TavrelContext* AffineExpr::getContext() const {
  return expr ? expr->context : nullptr;
}

// Compares with a constant node only and evaluates nothing, so an unfolded operation on constants
// is unequal to every value.
bool AffineExpr::operator==(int64_t value) const {
  auto c = dyn_cast<AffineConstantExpr>(*this);
  return c && c.getValue() == value;
}

// The cast is unchecked: the handle must wrap a binary node. Callers here establish that through
// getKind or dyn_cast before they ask for an operand.
AffineExpr AffineBinaryOpExpr::getLHS() const {
  return static_cast<AffineBinaryOpExprStorage*>(expr)->lhs;
}
AffineExpr AffineBinaryOpExpr::getRHS() const {
  return static_cast<AffineBinaryOpExprStorage*>(expr)->rhs;
}
unsigned AffineDimExpr::getPosition() const {
  return static_cast<AffineDimExprStorage*>(expr)->position;
}
// Reads the dim storage on purpose, as symbols are created with that class and differ only in
// their kind.
unsigned AffineSymbolExpr::getPosition() const {
  return static_cast<AffineDimExprStorage*>(expr)->position;
}
int64_t AffineConstantExpr::getValue() const {
  return static_cast<AffineConstantExprStorage*>(expr)->constant;
}

//===----------------------------------------------------------------------===//
// Operators
//===----------------------------------------------------------------------===//

AffineExpr AffineExpr::operator+(int64_t v) const {
  return *this + getAffineConstantExpr(v, getContext());
}
AffineExpr AffineExpr::operator+(AffineExpr other) const {
  return getAffineBinaryOpExpr(AffineExprKind::Add, *this, other);
}
// There is no negation kind, so -d0 is stored as d0 * -1, while a constant folds: -(5) becomes -5.
AffineExpr AffineExpr::operator-() const {
  return *this * int64_t(-1);
}
AffineExpr AffineExpr::operator-(int64_t v) const {
  // -v would overflow for INT64_MIN. The detour through the expression overload multiplies the
  // constant by -1, which does not fold, and so leaves that product as a node inside the sum.
  if (v == std::numeric_limits<int64_t>::min())
    return *this - getAffineConstantExpr(v, getContext());
  return *this + (-v);
}
// Becomes a + b * -1 without collecting like terms: d0 - d0 remains a sum of d0 and d0 * -1 and
// does not turn into 0.
AffineExpr AffineExpr::operator-(AffineExpr other) const {
  return *this + (-other);
}
AffineExpr AffineExpr::operator*(int64_t v) const {
  return *this * getAffineConstantExpr(v, getContext());
}
AffineExpr AffineExpr::operator*(AffineExpr other) const {
  return getAffineBinaryOpExpr(AffineExprKind::Mul, *this, other);
}
AffineExpr AffineExpr::floorDiv(uint64_t v) const {
  return floorDiv(getAffineConstantExpr(int64_t(v), getContext()));
}
AffineExpr AffineExpr::floorDiv(AffineExpr other) const {
  return getAffineBinaryOpExpr(AffineExprKind::FloorDiv, *this, other);
}
AffineExpr AffineExpr::ceilDiv(uint64_t v) const {
  return ceilDiv(getAffineConstantExpr(int64_t(v), getContext()));
}
AffineExpr AffineExpr::ceilDiv(AffineExpr other) const {
  return getAffineBinaryOpExpr(AffineExprKind::CeilDiv, *this, other);
}
AffineExpr AffineExpr::operator%(uint64_t v) const {
  return *this % getAffineConstantExpr(int64_t(v), getContext());
}
AffineExpr AffineExpr::operator%(AffineExpr other) const {
  return getAffineBinaryOpExpr(AffineExprKind::Mod, *this, other);
}

//===----------------------------------------------------------------------===//
// Queries
//===----------------------------------------------------------------------===//

bool AffineExpr::isSymbolicOrConstant() const {
  // Reads the flag stored at construction, so no walk is needed. A null handle is neither symbolic
  // nor constant.
  return expr && expr->symbolicOrConstant;
}

unsigned AffineExpr::getDepth() const {
  return expr ? expr->depth : 0;
}

// Pure means linear in dims and symbols, apart from division and modulo by constants. d0 * 4 + s0
// and d0 mod 8 qualify; d0 * s0 and d0 floordiv s0 do not, even though symbols are fixed within a
// map.
bool AffineExpr::isPureAffine() const {
  if (!expr)
    return false;
  switch (getKind()) {
  case AffineExprKind::Constant:
  case AffineExprKind::SymbolId:
  case AffineExprKind::DimId:
    return true;
  case AffineExprKind::Add: {
    auto bin = AffineBinaryOpExpr(*this);
    return bin.getLHS().isPureAffine() && bin.getRHS().isPureAffine();
  }
  case AffineExprKind::Mul: {
    auto bin = AffineBinaryOpExpr(*this);
    return bin.getLHS().isPureAffine() && bin.getRHS().isPureAffine() &&
           (isa<AffineConstantExpr>(bin.getLHS()) || isa<AffineConstantExpr>(bin.getRHS()));
  }
  // Handles FloorDiv, CeilDiv and Mod, where the divisor itself has to be a constant node. Its
  // value is not examined.
  default: {
    auto bin = AffineBinaryOpExpr(*this);
    return bin.getLHS().isPureAffine() && isa<AffineConstantExpr>(bin.getRHS());
  }
  }
}

// A purely structural test: it asks whether the dim occurs in the tree, so d0 - d0 still counts as
// a function of d0.
bool AffineExpr::isFunctionOfDim(unsigned position) const {
  if (!expr)
    return false;
  if (auto dim = dyn_cast<AffineDimExpr>(*this))
    return dim.getPosition() == position;
  if (auto bin = dyn_cast<AffineBinaryOpExpr>(*this))
    return bin.getLHS().isFunctionOfDim(position) || bin.getRHS().isFunctionOfDim(position);
  return false;
}

bool AffineExpr::isFunctionOfSymbol(unsigned position) const {
  if (!expr)
    return false;
  if (auto sym = dyn_cast<AffineSymbolExpr>(*this))
    return sym.getPosition() == position;
  if (auto bin = dyn_cast<AffineBinaryOpExpr>(*this))
    return bin.getLHS().isFunctionOfSymbol(position) || bin.getRHS().isFunctionOfSymbol(position);
  return false;
}

// Returns a number that is known to divide the expression for all dim and symbol values; 1 means
// that nothing is known. For d0 * 4 + 6 the product gives 4, the constant 6, and their gcd is 2.
// The constant 0 gives 0, since it is a multiple of everything.
int64_t AffineExpr::getLargestKnownDivisor() const {
  if (!expr)
    return 1;
  switch (getKind()) {
  case AffineExprKind::Constant: {
    int64_t v = AffineConstantExpr(*this).getValue();
    // The magnitude of INT64_MIN is not representable, so the answer falls back to 1, which
    // divides any value.
    if (v == std::numeric_limits<int64_t>::min())
      return 1;
    return v < 0 ? -v : v;
  }
  case AffineExprKind::DimId:
  case AffineExprKind::SymbolId:
    return 1;
  case AffineExprKind::Mul: {
    auto bin = AffineBinaryOpExpr(*this);
    std::optional<int64_t> product =
        checkedMul(bin.getLHS().getLargestKnownDivisor(), bin.getRHS().getLargestKnownDivisor());
    // An overflowing product also falls back to 1: the answer becomes weaker but remains a true
    // divisor.
    return product ? *product : 1;
  }
  case AffineExprKind::Add: {
    auto bin = AffineBinaryOpExpr(*this);
    int64_t a = bin.getLHS().getLargestKnownDivisor();
    int64_t b = bin.getRHS().getLargestKnownDivisor();
    // gcd; a divisor of 0 (the constant 0) is neutral.
    while (b != 0) {
      // Euclid's algorithm: for 4 and 6 the pair runs (4, 6), (6, 4), (4, 2), (2, 0) and leaves 2.
      // Both inputs are non-negative, so the result is too.
      int64_t t = a % b;
      a = b;
      b = t;
    }
    return a == 0 ? 1 : a;
  }
  default:
    return 1;
  }
}

// True is a proof, false only means that none was found: d0 floordiv 2 has a known divisor of 1,
// so every factor other than 1 or -1 is refused. A factor of 0 is always refused.
bool AffineExpr::isMultipleOf(int64_t factor) const {
  if (!expr || factor == 0)
    return false;
  // Constants are tested by value, because the divisor query reports only 1 for INT64_MIN and
  // would hide that it is even.
  if (auto c = dyn_cast<AffineConstantExpr>(*this))
    return checkedMod(c.getValue(), factor) == std::optional<int64_t>(0);
  std::optional<int64_t> rem = checkedMod(getLargestKnownDivisor(), factor);
  return rem && *rem == 0;
}

//===----------------------------------------------------------------------===//
// Substitution
//===----------------------------------------------------------------------===//

AffineExpr AffineExpr::replaceDimsAndSymbols(ArrayRef<AffineExpr> dimReplacements,
                                             ArrayRef<AffineExpr> symReplacements) const {
  // All replacements happen at once, since a substituted expression is not searched again.
  // Replacing d0 by d1 and d1 by d0 therefore swaps them.
  if (!expr)
    return *this;
  switch (getKind()) {
  case AffineExprKind::Constant:
    return *this;
  case AffineExprKind::DimId: {
    unsigned pos = AffineDimExpr(*this).getPosition();
    // A position past the end of the list, or one with a null entry, keeps its dim, so callers may
    // replace just some of them.
    if (pos < dimReplacements.size() && dimReplacements[pos])
      return dimReplacements[pos];
    return *this;
  }
  case AffineExprKind::SymbolId: {
    unsigned pos = AffineSymbolExpr(*this).getPosition();
    if (pos < symReplacements.size() && symReplacements[pos])
      return symReplacements[pos];
    return *this;
  }
  default: {
    auto bin = AffineBinaryOpExpr(*this);
    AffineExpr lhs = bin.getLHS().replaceDimsAndSymbols(dimReplacements, symReplacements);
    AffineExpr rhs = bin.getRHS().replaceDimsAndSymbols(dimReplacements, symReplacements);
    // Uniqued nodes make this a cheap identity check, and an untouched subtree is returned without
    // being rebuilt.
    if (lhs == bin.getLHS() && rhs == bin.getRHS())
      return *this;
    // Rebuilding goes through the simplifying constructor, so d0 * 4 with d0 replaced by 2 folds
    // to 8. The result is null if the replacements make the tree too deep.
    return getAffineBinaryOpExpr(getKind(), lhs, rhs);
  }
  }
}

AffineExpr AffineExpr::replaceDims(ArrayRef<AffineExpr> dimReplacements) const {
  return replaceDimsAndSymbols(dimReplacements, {});
}

AffineExpr AffineExpr::replaceSymbols(ArrayRef<AffineExpr> symReplacements) const {
  return replaceDimsAndSymbols({}, symReplacements);
}

AffineExpr AffineExpr::replace(AffineExpr from, AffineExpr to) const {
  if (!expr)
    return *this;
  // The whole node is compared before its operands, so the outermost match wins and the inserted
  // expression is not searched for further matches.
  if (*this == from)
    return to;
  auto bin = dyn_cast<AffineBinaryOpExpr>(*this);
  if (!bin)
    return *this;
  AffineExpr lhs = bin.getLHS().replace(from, to);
  AffineExpr rhs = bin.getRHS().replace(from, to);
  if (lhs == bin.getLHS() && rhs == bin.getRHS())
    return *this;
  return getAffineBinaryOpExpr(getKind(), lhs, rhs);
}

// Moves the dims from offset up to numDims by shift. With numDims 3, shift 2 and offset 1, d0
// stays, d1 becomes d3 and d2 becomes d4. Dims at or beyond numDims have no entry in the list and
// stay as they are.
AffineExpr AffineExpr::shiftDims(unsigned numDims, unsigned shift, unsigned offset) const {
  SmallVector<AffineExpr> dims;
  for (unsigned i = 0; i < numDims; ++i)
    dims.push_back(getAffineDimExpr(i < offset ? i : i + shift, getContext()));
  return replaceDims(dims);
}

AffineExpr AffineExpr::shiftSymbols(unsigned numSymbols, unsigned shift, unsigned offset) const {
  SmallVector<AffineExpr> syms;
  for (unsigned i = 0; i < numSymbols; ++i)
    syms.push_back(getAffineSymbolExpr(i < offset ? i : i + shift, getContext()));
  return replaceSymbols(syms);
}

// Feeds the map's results into the dims: d0 * 2 composed with (d0) -> (d0 + 1) gives (d0 + 1) * 2,
// with no distribution. Symbols are not renumbered, so s0 here and s0 in the map become the same
// symbol; shift one side first if they must stay distinct.
AffineExpr AffineExpr::compose(AffineMap map) const {
  if (!map)
    return *this;
  return replaceDimsAndSymbols(map.getResults(), {});
}

AffineExpr tavrel::simplifyAffineExpr(AffineExpr expr, unsigned numDims, unsigned numSymbols) {
  (void)numDims;
  (void)numSymbols;
  // Rebuilds the tree from the leaves up, so that a simplification in an operand can enable one in
  // its parent. Leaves and null come back unchanged.
  auto bin = dyn_cast_or_null<AffineBinaryOpExpr>(expr);
  if (!bin)
    return expr;
  AffineExpr lhs = simplifyAffineExpr(bin.getLHS(), numDims, numSymbols);
  AffineExpr rhs = simplifyAffineExpr(bin.getRHS(), numDims, numSymbols);
  return getAffineBinaryOpExpr(expr.getKind(), lhs, rhs);
}

// Gives nullopt when a position has no value, and also when a step divides by zero or overflows.
// Both operands are always required, so a failing operand is not hidden by a multiplication by 0.
std::optional<int64_t> tavrel::evaluateAffineExpr(AffineExpr expr, ArrayRef<int64_t> dims,
                                                  ArrayRef<int64_t> symbols) {
  if (!expr)
    return std::nullopt;
  switch (expr.getKind()) {
  case AffineExprKind::Constant:
    return AffineConstantExpr(expr).getValue();
  case AffineExprKind::DimId: {
    unsigned pos = AffineDimExpr(expr).getPosition();
    if (pos >= dims.size())
      return std::nullopt;
    return dims[pos];
  }
  case AffineExprKind::SymbolId: {
    unsigned pos = AffineSymbolExpr(expr).getPosition();
    if (pos >= symbols.size())
      return std::nullopt;
    return symbols[pos];
  }
  default: {
    auto bin = AffineBinaryOpExpr(expr);
    std::optional<int64_t> lhs = evaluateAffineExpr(bin.getLHS(), dims, symbols);
    if (!lhs)
      return std::nullopt;
    std::optional<int64_t> rhs = evaluateAffineExpr(bin.getRHS(), dims, symbols);
    if (!rhs)
      return std::nullopt;
    return foldConstants(expr.getKind(), *lhs, *rhs);
  }
  }
}

//===----------------------------------------------------------------------===//
// Printing
//===----------------------------------------------------------------------===//

void AffineExpr::dump() const {
  print(quarn::errs());
  quarn::errs() << "\n";
}

raw_ostream& tavrel::operator<<(raw_ostream& os, AffineExpr expr) {
  expr.print(os);
  return os;
}
