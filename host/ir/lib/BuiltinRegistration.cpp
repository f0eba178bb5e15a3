//===- BuiltinRegistration.cpp - Builtin kinds and shape verification -----===//
//
// Registers the builtin type, attribute and location kinds with the builtin
// dialect, and holds the op-level shape check (kept apart from the type code
// because it needs the operation classes).
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/StorageUniquer.h"

using namespace tavrel;

namespace {
// Registers the listed builtin type, attribute and location kinds with the context's uniquer, with
// the builtin dialect as their owner, and checks that two shaped types agree in rank. The two
// templates expand a list of classes into one registration call per class, in list order. The rank
// check is independent of registration and reports through the operation it is given.
template <typename... Ts> void registerTypes(StorageUniquer& uniquer, Dialect* dialect) {
  (uniquer.registerAbstractType(Ts::getTypeID(), dialect, Ts::name), ...);
}
template <typename... Ts> void registerAttributes(StorageUniquer& uniquer, Dialect* dialect) {
  (uniquer.registerAbstractAttribute(Ts::getTypeID(), dialect, Ts::name), ...);
}
} // namespace

void tavrel::registerBuiltinAttributesAndTypes(TavrelContext* ctx, Dialect* builtinDialect) {
  StorageUniquer& uniquer = detail::getContextUniquer(ctx);
  registerTypes<IndexType, IntegerType, Float16Type, BFloat16Type, Float32Type, Float64Type,
                ComplexType, NoneType, TokenType, FunctionType, RankedTensorType,
                UnrankedTensorType, StovaType, UnrankedStovaType, VectorType>(uniquer,
                                                                              builtinDialect);
  // Location kinds are registered as attributes, so they share this list. A new builtin kind needs
  // an entry here or in the type list above.
  registerAttributes<StringAttr, IntegerAttr, FloatAttr, UnitAttr, TypeAttr, ArrayAttr,
                     DictionaryAttr, AffineMapAttr, SymbolRefAttr, DenseElementsAttr,
                     DenseArrayAttr, StridedLayoutAttr, UnknownLoc, FileLineColLoc, NameLoc,
                     FusedLoc>(uniquer, builtinDialect);
}

LogicalResult tavrel::verifyRanksMatch(Operation* op, ShapedType lhs, ShapedType rhs,
                                       StringRef lhsName, StringRef rhsName) {
  // A null type counts as rank 0, so null against a rank-0 type passes, while null against a 2-D
  // type fails with ranks 0 and 2.
  int64_t lhsRank = lhs ? lhs.getRank() : 0;
  int64_t rhsRank = rhs ? rhs.getRank() : 0;
  if (lhsRank == rhsRank)
    return success();
  // With no operation to report on, a mismatch is still a failure, only a silent one.
  if (!op)
    return failure();
  return op->emitOpError() << lhsName << " rank (" << lhsRank << ") does not match " << rhsName
                           << " rank (" << rhsRank << ")";
}
