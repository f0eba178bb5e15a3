//===- AttributeDetail.h - Storage of the builtin attributes ----*- C++ -*-===//
//
// Private to the IR library: the uniqued storages behind the builtin
// attributes and locations. Wide values (APInt words, dense element data)
// are copied into the arena so no storage needs a destructor.
//
// Dense elements keep one fixed-size slot of 64-bit words per element:
// ceil(width / 64) words for integers (zero-extended past the width), one
// word for index and float elements (floats by bit pattern), twice that for
// complex elements (real part first). A splat keeps one element.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_LIB_ATTRIBUTEDETAIL_H
#define TAVREL_IR_LIB_ATTRIBUTEDETAIL_H

#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Location.h"

#include "quarn/APInt.h"

#include <cstring>
#include <tuple>
#include <utility>

namespace tavrel {
namespace detail {

// Holds the records behind uniqued attributes and locations. Each storage pairs a KeyTy, which
// describes a value, with an operator== that tests a key against a stored record and a static
// construct that builds a new record from a key. Keys only borrow their arrays and strings, so
// construct copies them into the StorageAllocator and the record never points at caller memory.
// Where a hashKey is given, it covers the same parts that operator== compares, because equal keys
// must hash alike to be found. A part added to a key therefore has to reach the hash, the
// comparison and construct together.
struct StringAttrStorage : public AttributeStorage {
  using KeyTy = StringRef;
  bool operator==(const KeyTy& key) const { return key == value; }
  static hash_code hashKey(const KeyTy& key) { return quarn::hash_value(key); }
  static StringAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<StringAttrStorage>()) StringAttrStorage();
    s->value = alloc.copyInto(key);
    return s;
  }
  StringRef value;
};

/// Key of an integer: its type and the value's bits.
struct IntegerAttrKey {
  Type type;
  // Borrowed for the length of the lookup: construct copies the words out, and the record keeps no
  // pointer to this APInt.
  const quarn::APInt* value;
};

// Keeps the integer as a width and raw words instead of an APInt member, since an APInt wider than
// 64 bits owns heap memory that only its destructor would release.
struct IntegerAttrStorage : public AttributeStorage {
  using KeyTy = IntegerAttrKey;
  bool operator==(const KeyTy& key) const {
    // The width test has to come before memcmp: equal widths mean equal word counts, so a length
    // taken from the stored words stays inside the key's data. Without it, a 64-bit key met by a
    // 128-bit record would have 16 bytes read from its 8.
    if (key.type != type || key.value->getBitWidth() != bitWidth)
      return false;
    return std::memcmp(key.value->getRawData(), words.data(), words.size() * sizeof(uint64_t)) == 0;
  }
  // Hashes the APInt itself, not the pointer to it, so keys built over different APInt objects
  // with equal bits meet in the same place.
  static hash_code hashKey(const KeyTy& key) { return quarn::hash_combine(key.type, *key.value); }
  static IntegerAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<IntegerAttrStorage>()) IntegerAttrStorage();
    s->type = key.type;
    s->bitWidth = key.value->getBitWidth();
    s->words =
        alloc.copyInto(ArrayRef<uint64_t>(key.value->getRawData(), key.value->getNumWords()));
    return s;
  }
  // Rebuilds the integer from width and words on each call; the words alone would not tell a
  // 33-bit value from a 64-bit one.
  quarn::APInt getValue() const { return quarn::APInt(bitWidth, words); }
  Type type;
  unsigned bitWidth = 0;
  ArrayRef<uint64_t> words;
};

struct FloatAttrStorage : public AttributeStorage {
  using KeyTy = std::pair<Type, uint64_t>; // (type, bit pattern)
  // Compares bits, not numbers: 0.0 and -0.0 stay separate records, and a NaN matches a NaN of the
  // same pattern, which a floating-point comparison would refuse.
  bool operator==(const KeyTy& key) const { return key.first == type && key.second == bits; }
  static FloatAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<FloatAttrStorage>()) FloatAttrStorage();
    s->type = key.first;
    s->bits = key.second;
    return s;
  }
  Type type;
  uint64_t bits = 0;
};

struct TypeAttrStorage : public AttributeStorage {
  using KeyTy = Type;
  bool operator==(const KeyTy& key) const { return key == value; }
  static TypeAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<TypeAttrStorage>()) TypeAttrStorage();
    s->value = key;
    return s;
  }
  Type value;
};

struct ArrayAttrStorage : public AttributeStorage {
  using KeyTy = ArrayRef<Attribute>;
  // Elements are compared in order, so [a, b] and [b, a] are two records.
  bool operator==(const KeyTy& key) const { return key == value; }
  static ArrayAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<ArrayAttrStorage>()) ArrayAttrStorage();
    s->value = alloc.copyInto(key);
    return s;
  }
  ArrayRef<Attribute> value;
};

struct DictionaryAttrStorage : public AttributeStorage {
  using KeyTy = ArrayRef<NamedAttribute>;
  // Entries are compared position by position. The same entries in another order make another key,
  // so a dictionary meant to ignore order must have its entries put in one fixed order before the
  // lookup.
  bool operator==(const KeyTy& key) const { return key == value; }
  static DictionaryAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<DictionaryAttrStorage>()) DictionaryAttrStorage();
    s->value = alloc.copyInto(key);
    return s;
  }
  ArrayRef<NamedAttribute> value;
};

struct AffineMapAttrStorage : public AttributeStorage {
  using KeyTy = AffineMap;
  bool operator==(const KeyTy& key) const { return key == value; }
  static AffineMapAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<AffineMapAttrStorage>()) AffineMapAttrStorage();
    s->value = key;
    return s;
  }
  AffineMap value;
};

struct SymbolRefAttrStorage : public AttributeStorage {
  using KeyTy = std::pair<Attribute, ArrayRef<Attribute>>;
  // Both halves count: the same root with a different or longer nested path is another record.
  bool operator==(const KeyTy& key) const { return key.first == root && key.second == nested; }
  static SymbolRefAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<SymbolRefAttrStorage>()) SymbolRefAttrStorage();
    s->root = key.first;
    s->nested = alloc.copyInto(key.second);
    return s;
  }
  Attribute root;
  ArrayRef<Attribute> nested;
};

struct DenseElementsKey {
  ShapedType type;
  // Part of the identity, because one stored element can mean either a one-element value or a
  // splat over a larger shape.
  bool splat;
  // Element slots laid end to end, borrowed from the caller during the lookup.
  ArrayRef<uint64_t> data;
};

struct DenseElementsAttrStorage : public AttributeStorage {
  using KeyTy = DenseElementsKey;
  bool operator==(const KeyTy& key) const {
    return key.type == type && key.splat == splat && key.data == data;
  }
  static hash_code hashKey(const KeyTy& key) {
    return quarn::hash_combine(key.type, key.splat,
                               quarn::hash_combine_range(key.data.begin(), key.data.end()));
  }
  static DenseElementsAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key);

  ShapedType type;
  bool splat = false;
  // For 100-bit integers each slot takes two words, so three elements fill six words, while a
  // splat keeps just two.
  ArrayRef<uint64_t> data;
  // Neither this count nor wordsPerElement takes part in equality, so both must follow from the
  // key alone; otherwise the first caller's values would be handed to later ones.
  int64_t numElements = 0;
  /// Words per element (both parts of a complex element).
  unsigned wordsPerElement = 1;
};

struct DenseArrayAttrStorage : public AttributeStorage {
  using KeyTy = std::tuple<Type, int64_t, ArrayRef<char>>;
  bool operator==(const KeyTy& key) const {
    // The element type is needed besides the bytes, as the same eight bytes can be two 32-bit
    // elements or one 64-bit element.
    return std::get<0>(key) == elementType && std::get<1>(key) == size &&
           std::get<2>(key) == rawData;
  }
  static hash_code hashKey(const KeyTy& key) {
    ArrayRef<char> raw = std::get<2>(key);
    return quarn::hash_combine(std::get<0>(key), std::get<1>(key),
                               quarn::xxh3_64bits(StringRef(raw.data(), raw.size())));
  }
  static DenseArrayAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<DenseArrayAttrStorage>()) DenseArrayAttrStorage();
    s->elementType = std::get<0>(key);
    s->size = std::get<1>(key);
    ArrayRef<char> raw = std::get<2>(key);
    // An empty key leaves rawData as the default empty view, which equals any other empty view.
    // This also avoids a zero-size allocation and a memcpy from a pointer that may be null.
    if (!raw.empty()) {
      // Eight-byte alignment so the data can be read as any element type.
      char* mem = static_cast<char*>(alloc.allocate(raw.size(), 8));
      std::memcpy(mem, raw.data(), raw.size());
      s->rawData = ArrayRef<char>(mem, raw.size());
    }
    return s;
  }
  Type elementType;
  int64_t size = 0;
  ArrayRef<char> rawData;
};

struct StridedLayoutAttrStorage : public AttributeStorage {
  using KeyTy = std::pair<int64_t, ArrayRef<int64_t>>;
  // Offset and strides are compared as plain numbers, stride by stride in order.
  bool operator==(const KeyTy& key) const { return key.first == offset && key.second == strides; }
  static StridedLayoutAttrStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<StridedLayoutAttrStorage>()) StridedLayoutAttrStorage();
    s->offset = key.first;
    s->strides = alloc.copyInto(key.second);
    return s;
  }
  int64_t offset = 0;
  ArrayRef<int64_t> strides;
};

struct FileLineColLocStorage : public AttributeStorage {
  using KeyTy = std::tuple<Attribute, unsigned, unsigned>;
  bool operator==(const KeyTy& key) const {
    return std::get<0>(key) == filename && std::get<1>(key) == line && std::get<2>(key) == column;
  }
  static FileLineColLocStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<FileLineColLocStorage>()) FileLineColLocStorage();
    s->filename = std::get<0>(key);
    s->line = std::get<1>(key);
    s->column = std::get<2>(key);
    return s;
  }
  Attribute filename;
  unsigned line = 0;
  unsigned column = 0;
};

struct NameLocStorage : public AttributeStorage {
  using KeyTy = std::pair<Attribute, Attribute>; // (name, child)
  bool operator==(const KeyTy& key) const { return key.first == name && key.second == child; }
  static NameLocStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<NameLocStorage>()) NameLocStorage();
    s->name = key.first;
    s->child = key.second;
    return s;
  }
  Attribute name;
  Attribute child;
};

struct FusedLocStorage : public AttributeStorage {
  using KeyTy = std::pair<ArrayRef<Location>, Attribute>;
  bool operator==(const KeyTy& key) const {
    // Metadata takes part in the identity, so the same locations fused with different metadata
    // stay apart, as do the same locations in a different order.
    return key.first == locations && key.second == metadata;
  }
  static FusedLocStorage* construct(StorageAllocator& alloc, const KeyTy& key) {
    auto* s = new (alloc.allocate<FusedLocStorage>()) FusedLocStorage();
    s->locations = alloc.copyInto(key.first);
    s->metadata = key.second;
    return s;
  }
  ArrayRef<Location> locations;
  Attribute metadata;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_IR_LIB_ATTRIBUTEDETAIL_H
