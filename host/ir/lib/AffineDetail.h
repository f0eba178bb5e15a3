//===- AffineDetail.h - Storage of affine expressions and maps --*- C++ -*-===//
//
// Private to the IR library: the uniqued storages behind AffineExpr and
// AffineMap. Dims and symbols share one storage class (the kind is part of
// the key); every storage records its context.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_LIB_AFFINEDETAIL_H
#define TAVREL_IR_LIB_AFFINEDETAIL_H

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/StorageUniquer.h"

#include <atomic>
#include <cstdint>
#include <tuple>

namespace tavrel {
namespace detail {

struct AffineExprStorage : public BaseStorage {
  AffineExprKind kind;
  TavrelContext* context = nullptr;
  // Both are set when the node is built: walks need them in constant time.
  unsigned depth = 1;
  bool symbolicOrConstant = false;

protected:
  explicit AffineExprStorage(AffineExprKind kind) : kind(kind) {}
};

struct AffineBinaryOpExprStorage : public AffineExprStorage {
  using KeyTy = std::tuple<unsigned, AffineExpr, AffineExpr>;

  AffineBinaryOpExprStorage(AffineExprKind kind, AffineExpr lhs, AffineExpr rhs)
      : AffineExprStorage(kind), lhs(lhs), rhs(rhs) {}

  bool operator==(const KeyTy& key) const {
    return std::get<0>(key) == unsigned(kind) && std::get<1>(key) == lhs && std::get<2>(key) == rhs;
  }
  static AffineBinaryOpExprStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    return new (alloc.allocate<AffineBinaryOpExprStorage>()) AffineBinaryOpExprStorage(
        AffineExprKind(std::get<0>(key)), std::get<1>(key), std::get<2>(key));
  }

  AffineExpr lhs;
  AffineExpr rhs;
};

/// Dims and symbols.
struct AffineDimExprStorage : public AffineExprStorage {
  using KeyTy = std::pair<unsigned, unsigned>; // (kind, position)

  AffineDimExprStorage(AffineExprKind kind, unsigned position)
      : AffineExprStorage(kind), position(position) {}

  bool operator==(const KeyTy& key) const {
    return key.first == unsigned(kind) && key.second == position;
  }
  static AffineDimExprStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    return new (alloc.allocate<AffineDimExprStorage>())
        AffineDimExprStorage(AffineExprKind(key.first), key.second);
  }

  unsigned position;
};

struct AffineConstantExprStorage : public AffineExprStorage {
  using KeyTy = int64_t;

  explicit AffineConstantExprStorage(int64_t constant)
      : AffineExprStorage(AffineExprKind::Constant), constant(constant) {}

  bool operator==(const KeyTy& key) const { return key == constant; }
  static AffineConstantExprStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    return new (alloc.allocate<AffineConstantExprStorage>()) AffineConstantExprStorage(key);
  }

  int64_t constant;
};

struct AffineMapStorage : public BaseStorage {
  using KeyTy = std::tuple<unsigned, unsigned, ArrayRef<AffineExpr>>;

  bool operator==(const KeyTy& key) const {
    return std::get<0>(key) == numDims && std::get<1>(key) == numSymbols &&
           std::get<2>(key) == results;
  }
  static AffineMapStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* storage = new (alloc.allocate<AffineMapStorage>()) AffineMapStorage();
    storage->numDims = std::get<0>(key);
    storage->numSymbols = std::get<1>(key);
    storage->results = alloc.copyInto(std::get<2>(key));
    return storage;
  }

  unsigned numDims = 0;
  unsigned numSymbols = 0;
  ArrayRef<AffineExpr> results;
  TavrelContext* context = nullptr;
  /// inversePermutation of this map, filled on first request (the verifier
  /// of every structured op asks): kNoInverseYet, kNoInverse or the storage.
  std::atomic<uintptr_t> inverse{kNoInverseYet};
  static constexpr uintptr_t kNoInverseYet = 0;
  static constexpr uintptr_t kNoInverse = 1;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_IR_LIB_AFFINEDETAIL_H
