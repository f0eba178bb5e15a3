//===- StringMap.h - Map from owned strings to values -----------*- C++ -*-===//
//
// StringMap<V> copies each key's text into its entry, so callers may pass
// temporary StringRefs. Entries are separately allocated and never move:
// references to an entry, its key and its value stay valid until it is erased.
// try_emplace inserts only when the key is absent and answers whether it did.
// Iteration order is unspecified.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_STRINGMAP_H
#define QUARN_STRINGMAP_H

#include "quarn/ErrorHandling.h"
#include "quarn/Hashing.h"
#include "quarn/StringRef.h"

#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace quarn {

template <typename V> class StringMapEntry {
public:
  template <typename... Args>
  explicit StringMapEntry(StringRef key, Args&&... args)
      : keyText(key.str()), first(keyText), second(std::forward<Args>(args)...) {}
  StringMapEntry(const StringMapEntry&) = delete;
  StringMapEntry& operator=(const StringMapEntry&) = delete;

  StringRef getKey() const { return first; }
  size_t getKeyLength() const { return first.size(); }
  const char* getKeyData() const { return first.data(); }
  V& getValue() { return second; }
  const V& getValue() const { return second; }

private:
  std::string keyText;

public:
  /// The key, viewing the entry's own copy.
  const StringRef first;
  V second;
};

template <typename V> class StringMap {
  using Entry = StringMapEntry<V>;
  struct KeyHash {
    size_t operator()(StringRef key) const { return size_t(hash_value(key)); }
  };
  // Keys view the text owned by their entries.
  using Table = std::unordered_map<StringRef, std::unique_ptr<Entry>, KeyHash>;

  template <bool IsConst> class Iterator {
    using Base =
        std::conditional_t<IsConst, typename Table::const_iterator, typename Table::iterator>;

  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<IsConst, const Entry&, Entry&>;
    using pointer = std::conditional_t<IsConst, const Entry*, Entry*>;

    Iterator() = default;
    explicit Iterator(Base it) : it(it) {}
    template <bool C = IsConst, typename = std::enable_if_t<C>>
    Iterator(const Iterator<false>& other) : it(other.it) {}

    reference operator*() const { return *it->second; }
    pointer operator->() const { return it->second.get(); }
    Iterator& operator++() {
      ++it;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++it;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.it == b.it; }

  private:
    friend class StringMap;
    template <bool> friend class Iterator;
    Base it;
  };

public:
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;
  using mapped_type = V;
  using value_type = Entry;

  StringMap() = default;
  StringMap(std::initializer_list<std::pair<StringRef, V>> values) {
    for (const auto& value : values)
      try_emplace(value.first, value.second);
  }
  StringMap(const StringMap& other) {
    for (const Entry& entry : other)
      try_emplace(entry.getKey(), entry.getValue());
  }
  StringMap(StringMap&& other) noexcept = default;
  StringMap& operator=(const StringMap& other) {
    if (this != &other) {
      StringMap copy(other);
      table.swap(copy.table);
    }
    return *this;
  }
  StringMap& operator=(StringMap&& other) noexcept = default;

  iterator begin() { return iterator(table.begin()); }
  iterator end() { return iterator(table.end()); }
  const_iterator begin() const { return const_iterator(table.begin()); }
  const_iterator end() const { return const_iterator(table.end()); }
  size_t size() const { return table.size(); }
  bool empty() const { return table.empty(); }
  void clear() { table.clear(); }

  iterator find(StringRef key) { return iterator(table.find(key)); }
  const_iterator find(StringRef key) const { return const_iterator(table.find(key)); }
  size_t count(StringRef key) const { return table.count(key); }
  bool contains(StringRef key) const { return table.find(key) != table.end(); }
  /// The value for `key`, or a default-constructed V when absent.
  V lookup(StringRef key) const {
    auto it = table.find(key);
    return it == table.end() ? V() : it->second->second;
  }
  /// The value for `key`; a missing key is a fatal stop.
  V& at(StringRef key) {
    auto it = table.find(key);
    if (it == table.end())
      report_fatal_error("StringMap::at of a missing key '" + key + "'");
    return it->second->second;
  }
  const V& at(StringRef key) const { return const_cast<StringMap*>(this)->at(key); }

  /// Inserts `key` with a value built from `args` only when absent; answers
  /// the entry and whether it was inserted (an existing value is untouched).
  template <typename... Args> std::pair<iterator, bool> try_emplace(StringRef key, Args&&... args) {
    auto it = table.find(key);
    if (it != table.end())
      return {iterator(it), false};
    auto entry = std::make_unique<Entry>(key, std::forward<Args>(args)...);
    StringRef ownedKey = entry->getKey();
    auto inserted = table.emplace(ownedKey, std::move(entry));
    return {iterator(inserted.first), true};
  }
  std::pair<iterator, bool> insert(std::pair<StringRef, V> keyAndValue) {
    return try_emplace(keyAndValue.first, std::move(keyAndValue.second));
  }
  template <typename M> std::pair<iterator, bool> insert_or_assign(StringRef key, M&& value) {
    auto result = try_emplace(key, std::forward<M>(value));
    if (!result.second)
      result.first->second = std::forward<M>(value);
    return result;
  }
  V& operator[](StringRef key) { return try_emplace(key).first->second; }

  /// Answers whether `key` was present.
  bool erase(StringRef key) { return table.erase(key) != 0; }
  void erase(iterator it) { table.erase(it.it); }

private:
  Table table;
};

} // namespace quarn

#endif // QUARN_STRINGMAP_H
