//===- TypeDetail.h - Storage of the builtin types --------------*- C++ -*-===//
//
// Private to the IR library: the uniqued storages behind the builtin types.
// Every shaped kind derives from ShapedTypeStorage so the ShapedType view
// reads shape and element type without asking for the kind.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_LIB_TYPEDETAIL_H
#define TAVREL_IR_LIB_TYPEDETAIL_H

#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Types.h"

#include <tuple>
#include <utility>

namespace tavrel {
namespace detail {

// Holds the data of the builtin types, one storage struct per kind. A storage compares itself with
// a lookup key through operator== and is built from such a key by construct, which places it in
// the arena. Shapes are copied there too, so the key's array may be temporary. The key fields must
// not change afterwards, or the storage would stop matching the key it was uniqued under.
struct IntegerTypeStorage : public TypeStorage {
  using KeyTy = std::pair<unsigned, unsigned>; // (width, signedness)
  IntegerTypeStorage(unsigned width, IntegerType::SignednessSemantics s)
      : width(width), signedness(s) {}
  // The key carries the signedness as a plain unsigned, hence the cast. Types of equal width but
  // different signedness stay distinct.
  bool operator==(const KeyTy& key) const {
    return key.first == width && key.second == unsigned(signedness);
  }
  // Casts the number back to the enum, so the key must have been made from a valid enumerator.
  static IntegerTypeStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    return new (alloc.allocate<IntegerTypeStorage>())
        IntegerTypeStorage(key.first, IntegerType::SignednessSemantics(key.second));
  }
  unsigned width;
  IntegerType::SignednessSemantics signedness;
};

struct ComplexTypeStorage : public TypeStorage {
  using KeyTy = Type;
  explicit ComplexTypeStorage(Type elementType) : elementType(elementType) {}
  bool operator==(const KeyTy& key) const { return key == elementType; }
  static ComplexTypeStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    return new (alloc.allocate<ComplexTypeStorage>()) ComplexTypeStorage(key);
  }
  Type elementType;
};

// Has no key of its own; each derived kind supplies one. The unranked kinds leave shape empty, so
// an empty shape alone does not tell them from a ranked type of rank 0.
struct ShapedTypeStorage : public TypeStorage {
  ArrayRef<int64_t> shape;
  Type elementType;
};

struct RankedTensorTypeStorage : public ShapedTypeStorage {
  using KeyTy = std::tuple<ArrayRef<int64_t>, Type, Attribute>;
  // Shapes have to match by content, since the key's array and the arena copy are different
  // memory. The encoding is part of the identity: the same shape and element type with another
  // encoding is another type.
  bool operator==(const KeyTy& key) const {
    return std::get<0>(key) == shape && std::get<1>(key) == elementType &&
           std::get<2>(key) == encoding;
  }
  static RankedTensorTypeStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<RankedTensorTypeStorage>()) RankedTensorTypeStorage();
    s->shape = alloc.copyInto(std::get<0>(key));
    s->elementType = std::get<1>(key);
    s->encoding = std::get<2>(key);
    return s;
  }
  Attribute encoding;
};

// Keyed by the element type alone; construct never sets shape.
struct UnrankedTensorTypeStorage : public ShapedTypeStorage {
  using KeyTy = Type;
  bool operator==(const KeyTy& key) const { return key == elementType; }
  static UnrankedTensorTypeStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<UnrankedTensorTypeStorage>()) UnrankedTensorTypeStorage();
    s->elementType = key;
    return s;
  }
};

struct VectorTypeStorage : public ShapedTypeStorage {
  using KeyTy = std::pair<ArrayRef<int64_t>, Type>;
  bool operator==(const KeyTy& key) const {
    return key.first == shape && key.second == elementType;
  }
  static VectorTypeStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<VectorTypeStorage>()) VectorTypeStorage();
    s->shape = alloc.copyInto(key.first);
    s->elementType = key.second;
    return s;
  }
};

// Layout and memory space are both Attributes side by side in the key, so swapping positions 2 and
// 3 would still compile. operator== and construct must keep the same order.
struct StovaTypeStorage : public ShapedTypeStorage {
  using KeyTy = std::tuple<ArrayRef<int64_t>, Type, Attribute, Attribute>;
  bool operator==(const KeyTy& key) const {
    return std::get<0>(key) == shape && std::get<1>(key) == elementType &&
           std::get<2>(key) == layout && std::get<3>(key) == memorySpace;
  }
  static StovaTypeStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<StovaTypeStorage>()) StovaTypeStorage();
    s->shape = alloc.copyInto(std::get<0>(key));
    s->elementType = std::get<1>(key);
    s->layout = std::get<2>(key);
    s->memorySpace = std::get<3>(key);
    return s;
  }
  Attribute layout;
  Attribute memorySpace;
};

// The key has neither shape nor layout, only element type and memory space.
struct UnrankedStovaTypeStorage : public ShapedTypeStorage {
  using KeyTy = std::pair<Type, Attribute>;
  bool operator==(const KeyTy& key) const {
    return key.first == elementType && key.second == memorySpace;
  }
  static UnrankedStovaTypeStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<UnrankedStovaTypeStorage>()) UnrankedStovaTypeStorage();
    s->elementType = key.first;
    s->memorySpace = key.second;
    return s;
  }
  Attribute memorySpace;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_IR_LIB_TYPEDETAIL_H
