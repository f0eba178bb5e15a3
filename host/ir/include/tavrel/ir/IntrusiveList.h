//===- IntrusiveList.h - Intrusive doubly linked lists ----------*- C++ -*-===//
//
// Blocks hold their operations and regions hold their blocks in intrusive,
// circular lists with a sentinel: every node carries its own links, so insert,
// erase and moves are O(1) and iterators stay valid across unrelated edits.
// The list tells its owner about nodes that enter or leave it through
// `IListTraits<T>` so that parent pointers stay right.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_INTRUSIVELIST_H
#define TAVREL_IR_INTRUSIVELIST_H

#include <cstddef>
#include <iterator>

namespace tavrel {
namespace detail {

/// Links shared by real nodes and the sentinel.
class IListNodeBase {
public:
  IListNodeBase* prevNode = nullptr;
  IListNodeBase* nextNode = nullptr;
};

/// Base of a node type T stored in an `IList<T>`.
template <typename T> class IListNode : public IListNodeBase {
public:
  /// True when the node currently sits in a list.
  bool isLinked() const { return nextNode != nullptr; }
};

/// Hooks an owner installs for its node type (specialised for Operation and
/// Block). `added` runs after a node joined the list of `owner`, `removed`
/// before it leaves, `destroy` deletes a node erased from a list.
template <typename T> struct IListTraits;

template <typename T, bool IsReverse> class IListIterator {
public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using reference = T&;

  IListIterator() = default;
  explicit IListIterator(IListNodeBase* node) : node(node) {}
  /// Conversion from a node pointer (null gives the unset iterator).
  explicit IListIterator(T* element) : node(static_cast<IListNodeBase*>(element)) {}

  reference operator*() const { return *static_cast<T*>(node); }
  pointer operator->() const { return static_cast<T*>(node); }
  IListIterator& operator++() {
    node = IsReverse ? node->prevNode : node->nextNode;
    return *this;
  }
  IListIterator operator++(int) {
    IListIterator copy = *this;
    ++*this;
    return copy;
  }
  IListIterator& operator--() {
    node = IsReverse ? node->nextNode : node->prevNode;
    return *this;
  }
  IListIterator operator--(int) {
    IListIterator copy = *this;
    --*this;
    return copy;
  }
  friend bool operator==(const IListIterator& a, const IListIterator& b) {
    return a.node == b.node;
  }
  friend bool operator!=(const IListIterator& a, const IListIterator& b) {
    return a.node != b.node;
  }
  IListNodeBase* getNodePtr() const { return node; }
  /// The iterator is default constructed (no position at all).
  bool isUnset() const { return node == nullptr; }

private:
  IListNodeBase* node = nullptr;
};

/// A circular doubly linked list of T with a sentinel node. `OwnerT` is the
/// object that holds the list (Block for operations, Region for blocks).
template <typename T, typename OwnerT> class IList {
public:
  using iterator = IListIterator<T, false>;
  using const_iterator = IListIterator<T, false>;
  using reverse_iterator = IListIterator<T, true>;
  using value_type = T;
  using reference = T&;
  using size_type = std::size_t;

  explicit IList(OwnerT* owner) : owner(owner) {
    sentinel.prevNode = sentinel.nextNode = &sentinel;
  }
  IList(const IList&) = delete;
  IList& operator=(const IList&) = delete;
  ~IList() { clear(); }

  iterator begin() const { return iterator(sentinel.nextNode); }
  iterator end() const { return iterator(sentinelPtr()); }
  reverse_iterator rbegin() const { return reverse_iterator(sentinel.prevNode); }
  reverse_iterator rend() const { return reverse_iterator(sentinelPtr()); }
  bool empty() const { return sentinel.nextNode == &sentinel; }
  size_type size() const { return count; }
  T& front() const { return *begin(); }
  T& back() const { return *std::prev(end()); }
  OwnerT* getOwner() const { return owner; }

  /// Inserts `node` before `pos` and returns an iterator to it.
  iterator insert(iterator pos, T* node) {
    IListNodeBase* next = pos.isUnset() ? sentinelPtr() : pos.getNodePtr();
    link(next, node);
    ++count;
    IListTraits<T>::added(owner, node);
    return iterator(node);
  }
  void push_back(T* node) { insert(end(), node); }
  void push_front(T* node) { insert(begin(), node); }

  /// Unlinks `node` without deleting it.
  T* remove(T* node) {
    IListTraits<T>::removed(owner, node);
    unlink(node);
    --count;
    return node;
  }
  T* remove(iterator pos) { return remove(&*pos); }

  /// Unlinks and deletes the node; returns the iterator after it.
  iterator erase(iterator pos) {
    iterator next = std::next(pos);
    T* node = remove(pos);
    IListTraits<T>::destroy(node);
    return next;
  }
  iterator erase(iterator first, iterator last) {
    while (first != last)
      first = erase(first);
    return last;
  }
  void pop_back() { erase(std::prev(end())); }
  void pop_front() { erase(begin()); }
  void clear() { erase(begin(), end()); }

  /// Moves [first, last) of `other` before `pos` in this list.
  void splice(iterator pos, IList& other, iterator first, iterator last) {
    if (first == last)
      return;
    if (&other == this) {
      // Same owner: only the links change.
      while (first != last) {
        T* node = &*first++;
        unlink(node);
        link(pos.isUnset() ? sentinelPtr() : pos.getNodePtr(), node);
      }
      return;
    }
    while (first != last) {
      T* node = &*first++;
      other.remove(node);
      insert(pos, node);
    }
  }
  void splice(iterator pos, IList& other) { splice(pos, other, other.begin(), other.end()); }
  void splice(iterator pos, IList& other, iterator one) { splice(pos, other, one, std::next(one)); }

private:
  IListNodeBase* sentinelPtr() const { return const_cast<IListNodeBase*>(&sentinel); }
  static void link(IListNodeBase* next, IListNodeBase* node) {
    IListNodeBase* prev = next->prevNode;
    node->prevNode = prev;
    node->nextNode = next;
    prev->nextNode = node;
    next->prevNode = node;
  }
  static void unlink(IListNodeBase* node) {
    node->prevNode->nextNode = node->nextNode;
    node->nextNode->prevNode = node->prevNode;
    node->prevNode = node->nextNode = nullptr;
  }

  IListNodeBase sentinel;
  OwnerT* owner;
  size_type count = 0;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_IR_INTRUSIVELIST_H
