//===- DenseMap.h - Hash maps and sets keyed through DenseMapInfo -*- C++ -*-===//
//
// DenseMap<K, V> and DenseSet<K> hash keys through DenseMapInfo<K>, which by
// default uses hash_value(key) (found by argument-dependent lookup) and ==.
// Specialise DenseMapInfo for keys that need another hash or equality.
// SmallPtrSet<T*, N> is a set of pointers; SetVector<T> a set that also keeps
// insertion order and iterates in it. Only SetVector iterates in a defined
// order: never print by iterating the others.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_DENSEMAP_H
#define QUARN_DENSEMAP_H

#include "quarn/ArrayRef.h"
#include "quarn/ErrorHandling.h"
#include "quarn/Hashing.h"
#include "quarn/SmallVector.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quarn {

// Layers hash containers over the standard unordered ones, taking both hash and equality from a
// single traits type. DenseMap and DenseSet hand that type to their storage through two small
// function objects, and SmallPtrSet forwards to a DenseSet. SetVector pairs a set, which answers
// membership, with a vector, which keeps the order, and its mutating methods update both together.
// Lookups that miss differ by method: some insert, some answer a default or end(), and at() stops
// the process.
template <typename K, typename Enable = void> struct DenseMapInfo {
  static size_t getHashValue(const K& key) {
    using quarn::hash_value;
    // The unqualified call considers the quarn overloads named above together with those in the
    // key type's own namespace.
    return size_t(hash_value(key));
  }
  static bool isEqual(const K& a, const K& b) { return a == b; }
};

namespace detail {
// Adapts the static functions of Info to the function objects that the standard containers expect.
// Keys that Info::isEqual accepts as equal must hash alike, or a lookup may search the wrong
// bucket and miss an entry that is present.
template <typename K, typename Info> struct InfoHasher {
  size_t operator()(const K& key) const { return Info::getHashValue(key); }
};
template <typename K, typename Info> struct InfoEqual {
  bool operator()(const K& a, const K& b) const { return Info::isEqual(a, b); }
};
} // namespace detail

// Insertion may rehash and invalidate iterators, but references to entries stay valid until the
// entry is erased, so a V& from operator[] survives later insertions.
template <typename K, typename V, typename Info = DenseMapInfo<K>> class DenseMap {
  using Storage = std::unordered_map<K, V, detail::InfoHasher<K, Info>, detail::InfoEqual<K, Info>>;

public:
  using key_type = K;
  using mapped_type = V;
  using value_type = typename Storage::value_type;
  using iterator = typename Storage::iterator;
  using const_iterator = typename Storage::const_iterator;
  using size_type = size_t;

  DenseMap() = default;
  // `expected` only reserves buckets; the map starts empty.
  explicit DenseMap(size_t expected) { map.reserve(expected); }
  DenseMap(std::initializer_list<value_type> values) : map(values) {}

  iterator begin() { return map.begin(); }
  iterator end() { return map.end(); }
  const_iterator begin() const { return map.begin(); }
  const_iterator end() const { return map.end(); }
  size_t size() const { return map.size(); }
  bool empty() const { return map.empty(); }
  void clear() { map.clear(); }
  void reserve(size_t n) { map.reserve(n); }

  iterator find(const K& key) { return map.find(key); }
  const_iterator find(const K& key) const { return map.find(key); }
  size_t count(const K& key) const { return map.count(key); }
  bool contains(const K& key) const { return map.find(key) != map.end(); }
  /// The value for `key`, or a default-constructed V when absent.
  V lookup(const K& key) const {
    // Searching with find instead of operator[] keeps a miss from adding an entry, which also lets
    // the method be const.
    auto it = map.find(key);
    return it == map.end() ? V() : it->second;
  }
  // A missing key is inserted with a value-initialised V, so even a read can change the map: for V
  // = int the first access gives 0.
  V& operator[](const K& key) { return map[key]; }
  V& operator[](K&& key) { return map[std::move(key)]; }
  /// The value for `key`; a missing key is a fatal stop.
  V& at(const K& key) {
    auto it = map.find(key);
    if (it == map.end())
      report_fatal_error("DenseMap::at of a missing key");
    return it->second;
  }
  // The const_cast is sound only while the non-const at() does nothing but search, so that method
  // must not begin to modify the map.
  const V& at(const K& key) const { return const_cast<DenseMap*>(this)->at(key); }

  /// Inserts only when `key` is absent; answers the entry and whether it was
  /// inserted.
  template <typename... Args> std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
    return map.try_emplace(key, std::forward<Args>(args)...);
  }
  template <typename... Args> std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    return map.try_emplace(std::move(key), std::forward<Args>(args)...);
  }
  std::pair<iterator, bool> insert(const std::pair<K, V>& entry) {
    return map.try_emplace(entry.first, entry.second);
  }
  std::pair<iterator, bool> insert(std::pair<K, V>&& entry) {
    // try_emplace moves from its arguments only when it inserts, so `entry` keeps its key and
    // value if the key is already present.
    return map.try_emplace(std::move(entry.first), std::move(entry.second));
  }
  template <typename It> void insert(It first, It last) {
    // Existing entries win, as does the first of several duplicates in the range: inserting {1, a}
    // and {1, b} into an empty map leaves 1 mapped to a.
    for (; first != last; ++first)
      map.try_emplace(first->first, first->second);
  }
  template <typename M> std::pair<iterator, bool> insert_or_assign(const K& key, M&& value) {
    return map.insert_or_assign(key, std::forward<M>(value));
  }

  /// Answers whether `key` was present.
  bool erase(const K& key) { return map.erase(key) != 0; }
  // `it` must refer to an entry, not end(). It is invalid afterwards and no successor is returned,
  // so a loop that erases has to step past the entry first.
  void erase(iterator it) { map.erase(it); }

  friend bool operator==(const DenseMap& a, const DenseMap& b) { return a.map == b.map; }

private:
  Storage map;
};

// Both iterator types are const, because changing a key in place would leave it in the bucket of
// its old hash.
template <typename K, typename Info = DenseMapInfo<K>> class DenseSet {
  using Storage = std::unordered_set<K, detail::InfoHasher<K, Info>, detail::InfoEqual<K, Info>>;

public:
  using key_type = K;
  using value_type = K;
  using iterator = typename Storage::const_iterator;
  using const_iterator = typename Storage::const_iterator;
  using size_type = size_t;

  DenseSet() = default;
  DenseSet(std::initializer_list<K> values) : set(values) {}
  template <typename It> DenseSet(It first, It last) : set(first, last) {}

  iterator begin() const { return set.begin(); }
  iterator end() const { return set.end(); }
  size_t size() const { return set.size(); }
  bool empty() const { return set.empty(); }
  void clear() { set.clear(); }
  void reserve(size_t n) { set.reserve(n); }

  std::pair<iterator, bool> insert(const K& key) { return set.insert(key); }
  std::pair<iterator, bool> insert(K&& key) { return set.insert(std::move(key)); }
  template <typename It> void insert(It first, It last) { set.insert(first, last); }
  iterator find(const K& key) const { return set.find(key); }
  bool contains(const K& key) const { return set.find(key) != set.end(); }
  size_t count(const K& key) const { return set.count(key); }
  /// Answers whether `key` was present.
  bool erase(const K& key) { return set.erase(key) != 0; }
  void erase(iterator it) { set.erase(it); }

  // Iteration order plays no part in the comparison.
  friend bool operator==(const DenseSet& a, const DenseSet& b) { return a.set == b.set; }

private:
  Storage set;
};

/// A set of pointers. N is a size hint.
template <typename PtrT, unsigned N = 8> class SmallPtrSet {
  static_assert(std::is_pointer_v<PtrT>, "SmallPtrSet holds pointers");

public:
  using iterator = typename DenseSet<PtrT>::iterator;
  using const_iterator = iterator;
  using value_type = PtrT;

  // Makes room for N pointers up front; a larger set simply grows. The other constructors delegate
  // here so that the reservation comes before their inserts.
  SmallPtrSet() { set.reserve(N); }
  SmallPtrSet(std::initializer_list<PtrT> values) : SmallPtrSet() {
    for (PtrT p : values)
      set.insert(p);
  }
  template <typename It> SmallPtrSet(It first, It last) : SmallPtrSet() { insert(first, last); }

  std::pair<iterator, bool> insert(PtrT p) { return set.insert(p); }
  template <typename It> void insert(It first, It last) {
    for (; first != last; ++first)
      set.insert(*first);
  }
  bool erase(PtrT p) { return set.erase(p); }
  bool contains(PtrT p) const { return set.contains(p); }
  size_t count(PtrT p) const { return set.count(p); }
  iterator find(PtrT p) const { return set.find(p); }
  size_t size() const { return set.size(); }
  bool empty() const { return set.empty(); }
  void clear() { set.clear(); }
  iterator begin() const { return set.begin(); }
  iterator end() const { return set.end(); }

private:
  DenseSet<PtrT> set;
};

/// A set that iterates in insertion order.
template <typename T, typename Vector = std::vector<T>, typename Set = DenseSet<T>>
class SetVector {
public:
  using value_type = T;
  using iterator = typename Vector::const_iterator;
  using const_iterator = iterator;
  using reverse_iterator = typename Vector::const_reverse_iterator;
  using size_type = size_t;

  SetVector() = default;
  template <typename It> SetVector(It first, It last) { insert(first, last); }
  SetVector(std::initializer_list<T> values) { insert(values.begin(), values.end()); }

  /// Answers whether `value` was new.
  bool insert(const T& value) {
    // The set decides whether the value is new, and only then does the vector grow, so each
    // element appears once in both. Inserting 3, 1, 3 iterates as 3, 1.
    if (!set.insert(value).second)
      return false;
    vector.push_back(value);
    return true;
  }
  template <typename It> void insert(It first, It last) {
    for (; first != last; ++first)
      insert(*first);
  }
  void insert(std::initializer_list<T> values) { insert(values.begin(), values.end()); }
  /// Removes `value` (linear in size); answers whether it was present.
  bool remove(const T& value) {
    if (!set.erase(value))
      return false;
    // The search must succeed, since erasing end() is undefined. That rests on both containers
    // holding the same elements and on T's == agreeing with the set's equality.
    vector.erase(std::find(vector.begin(), vector.end(), value));
    return true;
  }
  template <typename Pred> bool remove_if(Pred pred) {
    // The set entry is erased inside the predicate, while `v` is still intact; afterwards
    // std::remove_if may overwrite that slot with a later element. For 1, 2, 3, 4 and a test for
    // even numbers, the set loses 2 and 4 and the vector is compacted to 1, 3.
    auto newEnd = std::remove_if(vector.begin(), vector.end(), [&](const T& v) {
      if (!pred(v))
        return false;
      set.erase(v);
      return true;
    });
    // Has to be read before the erase below, which invalidates newEnd.
    bool removed = newEnd != vector.end();
    vector.erase(newEnd, vector.end());
    return removed;
  }
  void pop_back() {
    // The set goes first because its key is read from the vector's last element, which pop_back
    // destroys. The SetVector must not be empty.
    set.erase(vector.back());
    vector.pop_back();
  }
  T pop_back_val() {
    // Copied out first, since pop_back() ends the lifetime of the element.
    T value = vector.back();
    pop_back();
    return value;
  }
  void clear() {
    set.clear();
    vector.clear();
  }

  bool contains(const T& value) const { return set.contains(value); }
  size_t count(const T& value) const { return set.count(value); }
  size_t size() const { return vector.size(); }
  bool empty() const { return vector.empty(); }
  const T& operator[](size_t index) const { return vector[index]; }
  const T& front() const { return vector.front(); }
  const T& back() const { return vector.back(); }
  iterator begin() const { return vector.begin(); }
  iterator end() const { return vector.end(); }
  reverse_iterator rbegin() const { return vector.rbegin(); }
  reverse_iterator rend() const { return vector.rend(); }
  iterator find(const T& value) const {
    // Asking the set first spares an absent value the linear scan; a present one still costs it.
    return set.contains(value) ? std::find(vector.begin(), vector.end(), value) : vector.end();
  }

  // Passes the address of the vector's own buffer, which goes stale once an insertion reallocates
  // it or the SetVector is destroyed.
  ArrayRef<T> getArrayRef() const { return ArrayRef<T>(vector.data(), vector.size()); }
  /// Moves the ordered elements out and leaves the set empty.
  Vector takeVector() {
    set.clear();
    Vector taken = std::move(vector);
    // A moved-from vector may be left in an unspecified state, so it is cleared explicitly to
    // match the emptied set and keep this object usable.
    vector.clear();
    return taken;
  }

  // Order counts here, unlike in DenseSet: 1, 2 differs from 2, 1. The sets need no comparison
  // because they mirror the vectors.
  friend bool operator==(const SetVector& a, const SetVector& b) { return a.vector == b.vector; }
  friend bool operator!=(const SetVector& a, const SetVector& b) { return !(a == b); }

private:
  // Holds the elements in insertion order and is exposed only through const access, so callers
  // cannot alter an element behind the set's back.
  Vector vector;
  Set set;
};

/// SetVector with an inline-storage hint.
template <typename T, unsigned N>
using SmallSetVector = SetVector<T, SmallVector<T, N>, DenseSet<T>>;

} // namespace quarn

#endif // QUARN_DENSEMAP_H
