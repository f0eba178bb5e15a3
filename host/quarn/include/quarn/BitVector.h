//===- BitVector.h - A resizable vector of bits -----------------*- C++ -*-===//
//
// BitVector packs bits into 64-bit words. Positions past size() read as unset
// and writes to them are ignored, so a bad index never touches memory.
// set_bits() iterates the positions of the set bits in increasing order.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_BITVECTOR_H
#define QUARN_BITVECTOR_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace quarn {

// Stores the bits in a vector of words beside a separate bit count, with bit i at position i % 64
// of word i / 64. The methods share one invariant: bits of the last word at or past numBits are
// zero. Whole-word readers such as count(), any(), find_next() and operator== rely on it and do no
// masking of their own, so operations that could disturb those bits finish with clearUnusedBits().
// Iteration over set bits is a chain of find_next() calls that ends at position -1.
class BitVector {
public:
  BitVector() = default;
  explicit BitVector(unsigned size, bool value = false) { resize(size, value); }

  unsigned size() const { return numBits; }
  bool empty() const { return numBits == 0; }

  // Existing bits keep their state whatever `value` is; it applies only to added positions. Added
  // positions inside the old last word already read as unset, because unused bits are kept at
  // zero.
  void resize(unsigned newSize, bool value = false) {
    unsigned oldSize = numBits;
    words.resize((newSize + 63) / 64, 0);
    // This has to change before the loop, since set(i) ignores positions at or past numBits.
    numBits = newSize;
    if (value)
      for (unsigned i = oldSize; i < newSize; ++i)
        set(i);
    // Needed when shrinking: going from 70 to 10 bits keeps one word whose bits 10 to 63 may still
    // be set, and they would reappear on a later growth.
    clearUnusedBits();
  }
  void clear() {
    words.clear();
    numBits = 0;
  }
  void push_back(bool value) {
    resize(numBits + 1);
    if (value)
      set(numBits - 1);
  }

  bool test(unsigned i) const { return i < numBits && ((words[i / 64] >> (i % 64)) & 1); }
  bool operator[](unsigned i) const { return test(i); }

  BitVector& set() {
    std::fill(words.begin(), words.end(), ~uint64_t(0));
    // The fill also sets the bits past numBits, which count() would otherwise include.
    clearUnusedBits();
    return *this;
  }
  BitVector& set(unsigned i) {
    if (i < numBits)
      words[i / 64] |= uint64_t(1) << (i % 64);
    return *this;
  }
  /// Sets bits [from, to).
  BitVector& set(unsigned from, unsigned to) {
    for (unsigned i = from; i < to && i < numBits; ++i)
      set(i);
    return *this;
  }
  BitVector& reset() {
    std::fill(words.begin(), words.end(), 0);
    return *this;
  }
  BitVector& reset(unsigned i) {
    if (i < numBits)
      words[i / 64] &= ~(uint64_t(1) << (i % 64));
    return *this;
  }
  /// Clears every bit set in `other` (set difference).
  BitVector& reset(const BitVector& other) {
    for (size_t w = 0; w < words.size() && w < other.words.size(); ++w)
      words[w] &= ~other.words[w];
    return *this;
  }
  BitVector& flip() {
    for (uint64_t& w : words)
      w = ~w;
    clearUnusedBits();
    return *this;
  }
  BitVector& flip(unsigned i) {
    if (i < numBits)
      words[i / 64] ^= uint64_t(1) << (i % 64);
    return *this;
  }

  unsigned count() const {
    unsigned total = 0;
    for (uint64_t w : words)
      total += unsigned(std::popcount(w));
    return total;
  }
  bool any() const {
    return std::any_of(words.begin(), words.end(), [](uint64_t w) { return w != 0; });
  }
  bool none() const { return !any(); }
  // True for an empty vector, since 0 == 0.
  bool all() const { return count() == numBits; }

  /// First set bit at or after `from`, or -1.
  int find_next(unsigned from) const {
    // The shift drops the bits below `from`, and countr_zero gives the distance to the next set
    // bit. With from = 70 and only bit 75 set, words[1] >> 6 has its lowest set bit at 5, so the
    // result is 70 + 5 = 75. A zero result moves i to the start of the next word, here 128. A hit
    // needs no check against numBits because unused bits are zero.
    for (unsigned i = from; i < numBits;) {
      uint64_t w = words[i / 64] >> (i % 64);
      if (w)
        return int(i + unsigned(std::countr_zero(w)));
      i = (i / 64 + 1) * 64;
    }
    return -1;
  }
  int find_first() const { return find_next(0); }

  /// Operations with a vector of another size act on the common prefix for
  /// &=, and grow this vector for |= and ^=.
  BitVector& operator|=(const BitVector& other) {
    // Growing first makes words[w] exist for each word of `other`.
    if (other.numBits > numBits)
      resize(other.numBits);
    for (size_t w = 0; w < other.words.size(); ++w)
      words[w] |= other.words[w];
    return *this;
  }
  BitVector& operator&=(const BitVector& other) {
    // Words that `other` lacks count as zero, so bits here past its end are cleared while size()
    // stays the same.
    for (size_t w = 0; w < words.size(); ++w)
      words[w] &= w < other.words.size() ? other.words[w] : 0;
    return *this;
  }
  BitVector& operator^=(const BitVector& other) {
    if (other.numBits > numBits)
      resize(other.numBits);
    for (size_t w = 0; w < other.words.size(); ++w)
      words[w] ^= other.words[w];
    return *this;
  }
  friend BitVector operator|(BitVector a, const BitVector& b) { return a |= b; }
  friend BitVector operator&(BitVector a, const BitVector& b) { return a &= b; }
  friend BitVector operator^(BitVector a, const BitVector& b) { return a ^= b; }
  BitVector operator~() const {
    BitVector result(*this);
    return result.flip();
  }
  /// True when some bit is set in both.
  bool anyCommon(const BitVector& other) const {
    for (size_t w = 0; w < words.size() && w < other.words.size(); ++w)
      if (words[w] & other.words[w])
        return true;
    return false;
  }

  friend bool operator==(const BitVector& a, const BitVector& b) {
    return a.numBits == b.numBits && a.words == b.words;
  }
  friend bool operator!=(const BitVector& a, const BitVector& b) { return !(a == b); }

  // Searches the vector's current words at each increment, so changes to later bits during a loop
  // are seen. The vector must outlive the iterator.
  class set_bits_iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = unsigned;
    using difference_type = std::ptrdiff_t;
    using pointer = const unsigned*;
    using reference = unsigned;

    set_bits_iterator() = default;
    set_bits_iterator(const BitVector* bits, int position) : bits(bits), position(position) {}
    unsigned operator*() const { return unsigned(position); }
    set_bits_iterator& operator++() {
      position = bits->find_next(unsigned(position) + 1);
      return *this;
    }
    set_bits_iterator operator++(int) {
      set_bits_iterator old = *this;
      ++*this;
      return old;
    }
    // Only positions are compared, so the result is meaningful only for iterators over the same
    // vector.
    friend bool operator==(const set_bits_iterator& a, const set_bits_iterator& b) {
      return a.position == b.position;
    }

  private:
    const BitVector* bits = nullptr;
    int position = -1;
  };
  struct set_bits_range {
    const BitVector* bits;
    set_bits_iterator begin() const { return set_bits_iterator(bits, bits->find_first()); }
    set_bits_iterator end() const { return set_bits_iterator(bits, -1); }
  };
  set_bits_range set_bits() const { return set_bits_range{this}; }

private:
  void clearUnusedBits() {
    // A multiple of 64 is skipped because the mask would be (1 << 0) - 1 = 0 and wipe a full last
    // word. For 70 bits, 70 % 64 = 6 gives the mask 63, which keeps positions 64 to 69.
    if (numBits % 64 && !words.empty())
      words.back() &= (uint64_t(1) << (numBits % 64)) - 1;
  }

  std::vector<uint64_t> words;
  unsigned numBits = 0;
};

} // namespace quarn

#endif // QUARN_BITVECTOR_H
