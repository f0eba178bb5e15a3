//===- BoundedCache.h - A fixed-size cache keyed by short lists -*- C++ -*-===//
//
// The dialect keeps answers that many ops share (expected payloads, payload
// templates, default indexing maps) in caches keyed by a short list of
// uniqued pointers or small integers. Every such cache is a BoundedCache:
// it holds at most a fixed number of entries and drops the least recently
// used one to make room, so no input can grow it without limit. Each cache
// locks itself; values are handed out by copy, so a value that is dropped
// while a caller still holds it stays alive (values that own IR are held
// through shared pointers for that reason).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_OPS_CORE_BOUNDEDCACHE_H
#define TAVREL_BRIVEL_OPS_CORE_BOUNDEDCACHE_H

#include "quarn/ArrayRef.h"
#include "quarn/Hashing.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace tavrel {
namespace brivel {
namespace detail {

template <typename Elem, typename Value> class BoundedCache {
  static_assert(std::is_trivially_copyable_v<Elem> && sizeof(Elem) <= sizeof(uint64_t),
                "key elements are hashed as one 64-bit word each");

public:
  using KeyRef = quarn::ArrayRef<Elem>;

  explicit BoundedCache(size_t capacity) : capacity(std::max<size_t>(capacity, 1)) {}
  BoundedCache(const BoundedCache&) = delete;
  BoundedCache& operator=(const BoundedCache&) = delete;

  /// The value kept under `key`, now the most recently used; none when
  /// absent.
  std::optional<Value> lookup(KeyRef key) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = index.find(key);
    if (it == index.end())
      return std::nullopt;
    entries.splice(entries.begin(), entries, it->second);
    return it->second->value;
  }

  /// Keeps `value` under `key` unless an entry is already there (another
  /// caller built it first), dropping the least recently used entry when
  /// full, and answers the kept value.
  Value insert(KeyRef key, Value value) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = index.find(key);
    if (it != index.end()) {
      entries.splice(entries.begin(), entries, it->second);
      return it->second->value;
    }
    if (entries.size() >= capacity) {
      index.erase(KeyRef(entries.back().key));
      entries.pop_back();
    }
    entries.push_front(Entry{std::vector<Elem>(key.begin(), key.end()), std::move(value)});
    // The view points into the entry's own key, which a list node never
    // moves.
    index.emplace(KeyRef(entries.front().key), entries.begin());
    return entries.front().value;
  }

  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
  }
  size_t getCapacity() const { return capacity; }

private:
  struct Entry {
    std::vector<Elem> key;
    Value value;
  };
  struct KeyHash {
    size_t operator()(KeyRef key) const {
      uint64_t hash = quarn::detail::mix64(key.size());
      for (Elem element : key)
        hash = quarn::detail::mix64(hash ^ toWord(element));
      return size_t(hash);
    }
  };
  struct KeyEqual {
    bool operator()(KeyRef lhs, KeyRef rhs) const {
      return lhs.size() == rhs.size() && std::equal(lhs.begin(), lhs.end(), rhs.begin());
    }
  };
  static uint64_t toWord(Elem element) {
    if constexpr (std::is_pointer_v<Elem>)
      return uint64_t(reinterpret_cast<uintptr_t>(element));
    else
      return uint64_t(element);
  }

  const size_t capacity;
  std::mutex mutex;
  /// Most recently used first.
  std::list<Entry> entries;
  std::unordered_map<KeyRef, typename std::list<Entry>::iterator, KeyHash, KeyEqual> index;
};

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_OPS_CORE_BOUNDEDCACHE_H
