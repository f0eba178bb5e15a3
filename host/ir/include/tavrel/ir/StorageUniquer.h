//===- StorageUniquer.h - Uniqued, arena-allocated IR storage ---*- C++ -*-===//
//
// Every type, attribute, location, affine expression and affine map is a
// handle over a storage object that the context creates once per distinct
// key. The StorageUniquer holds, per kind (a TypeID), an open-addressing hash
// table of those storages and the kind's abstract description (name, dialect).
// Storages live in a bump arena that is released as a whole with the context:
// no destructor runs per entry, so a storage holds only trivially
// destructible data and arrays or strings copied into the arena.
//
// A storage class `S` used with `get<S>` provides
//   using KeyTy = ...;                      // the uniquing key
//   bool operator==(const KeyTy &) const;   // compare against a key
//   static S *construct(StorageAllocator &, const KeyTy &);
// and optionally
//   static hash_code hashKey(const KeyTy &);  // else hash_value / tuple hash
//   static KeyTy getKey(Args...);             // else KeyTy(args...)
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_STORAGEUNIQUER_H
#define TAVREL_IR_STORAGEUNIQUER_H

#include "tavrel/ir/SupportAliases.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tavrel {
class AbstractAttribute;
class AbstractType;
class Dialect;
class TavrelContext;

//===----------------------------------------------------------------------===//
// StorageAllocator
//===----------------------------------------------------------------------===//

/// Bump allocator behind every uniqued storage. Memory is returned only when
/// the allocator (and its context) goes away.
class StorageAllocator {
public:
  StorageAllocator() = default;
  StorageAllocator(const StorageAllocator&) = delete;
  StorageAllocator& operator=(const StorageAllocator&) = delete;
  ~StorageAllocator();

  /// Raw, aligned memory; `alignment` must be a power of two.
  void* allocate(size_t size, size_t alignment);

  /// Uninitialised room for one T (construct it with placement new).
  template <typename T> T* allocate() { return static_cast<T*>(allocate(sizeof(T), alignof(T))); }

  /// Copies the elements into the arena; an empty input gives an empty view.
  template <typename T> ArrayRef<T> copyInto(ArrayRef<T> elements) {
    static_assert(std::is_trivially_destructible_v<T>,
                  "arena-copied elements must not need destruction");
    if (elements.empty())
      return ArrayRef<T>();
    T* mem = static_cast<T*>(allocate(sizeof(T) * elements.size(), alignof(T)));
    for (size_t i = 0, e = elements.size(); i != e; ++i)
      new (mem + i) T(elements[i]);
    return ArrayRef<T>(mem, elements.size());
  }

  /// Copies the text into the arena with a trailing NUL (so `data()` may be
  /// handed to C routines).
  StringRef copyInto(StringRef text);

  /// Bytes allocated so far (for tests and benchmarks).
  size_t getBytesAllocated() const { return bytesAllocated; }

private:
  struct Slab;
  Slab* currentSlab = nullptr;
  char* cursor = nullptr;
  char* slabEnd = nullptr;
  size_t bytesAllocated = 0;
  size_t slabCount = 0;
};

//===----------------------------------------------------------------------===//
// StorageUniquer
//===----------------------------------------------------------------------===//

/// Base of every storage the uniquer hands out. Carries nothing itself.
class BaseStorage {
protected:
  BaseStorage() = default;
};

namespace detail {
/// Hash of a tuple key, element by element.
template <typename Tuple, size_t... I>
hash_code hashTupleImpl(const Tuple& t, std::index_sequence<I...>) {
  return quarn::hash_combine(std::get<I>(t)...);
}
template <typename... Ts> hash_code hashTuple(const std::tuple<Ts...>& t) {
  return hashTupleImpl(t, std::index_sequence_for<Ts...>());
}

template <typename S, typename = void> struct HasHashKey : std::false_type {};
template <typename S>
struct HasHashKey<S, std::void_t<decltype(S::hashKey(std::declval<const typename S::KeyTy&>()))>>
    : std::true_type {};

template <typename T> struct IsTuple : std::false_type {};
template <typename... Ts> struct IsTuple<std::tuple<Ts...>> : std::true_type {};

template <typename S> hash_code hashStorageKey(const typename S::KeyTy& key) {
  if constexpr (HasHashKey<S>::value)
    return S::hashKey(key);
  else if constexpr (IsTuple<typename S::KeyTy>::value)
    return hashTuple(key);
  else {
    using quarn::hash_value;
    return hash_value(key);
  }
}

/// Picks `S::getKey(args...)` when S declares it, else constructs the key.
template <typename S, typename... Args> struct KeyMaker {
  template <typename T, typename = void> struct HasGetKey : std::false_type {};
  template <typename T>
  struct HasGetKey<T, std::void_t<decltype(T::getKey(std::declval<Args>()...))>> : std::true_type {
  };

  static typename S::KeyTy make(Args&&... args) {
    if constexpr (HasGetKey<S>::value)
      return typename S::KeyTy(S::getKey(std::forward<Args>(args)...));
    else
      return typename S::KeyTy(std::forward<Args>(args)...);
  }
};
} // namespace detail

class StorageUniquer {
public:
  /// The allocator storages are constructed with.
  using StorageAllocator = tavrel::StorageAllocator;

  explicit StorageUniquer(TavrelContext* context = nullptr);
  ~StorageUniquer();
  StorageUniquer(const StorageUniquer&) = delete;
  StorageUniquer& operator=(const StorageUniquer&) = delete;

  TavrelContext* getContext() const { return context; }
  void setContext(TavrelContext* ctx) { context = ctx; }
  StorageAllocator& getAllocator() { return allocator; }

  //===--- Uniquing -------------------------------------------------------===//

  /// The storage of kind `kind` for the key built from `args`; created (and
  /// handed to `init`) on first request. Equal keys give the same pointer.
  template <typename Storage, typename... Args>
  Storage* get(function_ref<void(Storage*)> init, TypeID kind, Args&&... args) {
    const typename Storage::KeyTy key =
        detail::KeyMaker<Storage, Args...>::make(std::forward<Args>(args)...);
    size_t hash = static_cast<size_t>(detail::hashStorageKey<Storage>(key));
    auto isEqual = [&key](const BaseStorage* existing) {
      return static_cast<const Storage&>(*existing) == key;
    };
    auto create = [&](StorageAllocator& alloc) -> BaseStorage* {
      Storage* storage = Storage::construct(alloc, key);
      if (init)
        init(storage);
      return storage;
    };
    return static_cast<Storage*>(getParametricStorage(kind, hash, isEqual, create));
  }

  /// The single storage of a kind without parameters.
  template <typename Storage>
  Storage* getSingleton(function_ref<void(Storage*)> init, TypeID kind) {
    auto create = [&](StorageAllocator& alloc) -> BaseStorage* {
      Storage* storage = new (alloc.allocate<Storage>()) Storage();
      if (init)
        init(storage);
      return storage;
    };
    return static_cast<Storage*>(getSingletonStorage(kind, create));
  }

  /// Number of storages of one kind (tests, benchmarks).
  size_t getNumStorages(TypeID kind) const;

  //===--- Abstract kinds --------------------------------------------------===//

  /// Registers (or updates the dialect of) an attribute kind.
  void registerAbstractAttribute(TypeID kind, Dialect* dialect, StringRef name);
  /// Registers (or updates the dialect of) a type kind.
  void registerAbstractType(TypeID kind, Dialect* dialect, StringRef name);

  /// The description of an attribute kind; registers it on first use with
  /// the dialect named by the prefix of `name` when that dialect is loaded.
  const AbstractAttribute& getOrRegisterAbstractAttribute(TypeID kind, StringRef name);
  const AbstractType& getOrRegisterAbstractType(TypeID kind, StringRef name);
  /// Null when the kind was never registered.
  const AbstractAttribute* lookupAbstractAttribute(TypeID kind) const;
  const AbstractType* lookupAbstractType(TypeID kind) const;

private:
  struct KindTable;
  struct Impl;

  BaseStorage* getParametricStorage(TypeID kind, size_t hash,
                                    function_ref<bool(const BaseStorage*)> isEqual,
                                    function_ref<BaseStorage*(StorageAllocator&)> create);
  BaseStorage* getSingletonStorage(TypeID kind,
                                   function_ref<BaseStorage*(StorageAllocator&)> create);
  KindTable& getKindTable(TypeID kind);
  const KindTable* findKindTable(TypeID kind) const;

  TavrelContext* context;
  StorageAllocator allocator;
  std::unique_ptr<Impl> impl;
};

namespace detail {
/// The context's uniquer (defined out of line to keep Context.h out of the
/// value headers).
StorageUniquer& getContextUniquer(TavrelContext* ctx);
} // namespace detail

} // namespace tavrel

#endif // TAVREL_IR_STORAGEUNIQUER_H
