//===- SmallVectorTest.cpp - Inline-storage vector and view tests ---------===//

#include "quarn/SmallVector.h"
#include "quarn/ArrayRef.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using quarn::ArrayRef;
using quarn::MutableArrayRef;
using quarn::SmallVector;
using quarn::SmallVectorImpl;

namespace {

/// Counts live objects so leaks and double destruction show up.
struct Tracked {
  // Number of Tracked objects now alive, shared by all tests in the file. Constructors raise it
  // and the destructor lowers it, so after a container operation it should equal the elements
  // held, and after a test it should be zero. The fixture checks the latter for every test, while
  // the tests themselves grow, shift, copy, move and view vectors and compare the contents.
  static int live;
  int value;
  Tracked(int value = 0) : value(value) { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  // A moved-from object is still alive and must still be destroyed, so it stays counted; the -1
  // makes reading it by mistake visible.
  Tracked(Tracked&& other) noexcept : value(other.value) {
    other.value = -1;
    ++live;
  }
  Tracked& operator=(const Tracked&) = default;
  // Assignment creates and destroys nothing, so the count is left alone.
  Tracked& operator=(Tracked&& other) noexcept {
    value = other.value;
    other.value = -1;
    return *this;
  }
  ~Tracked() { --live; }
  bool operator==(const Tracked& other) const { return value == other.value; }
};
int Tracked::live = 0;

class SmallVectorTest : public ::testing::Test {
protected:
  // Runs after the test body has returned and its local vectors are gone.
  void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "leaked objects"; }
};

// Walks by const reference, so collecting the values never disturbs the live count.
template <typename V> std::vector<int> values(const V& v) {
  std::vector<int> out;
  for (const auto& t : v)
    out.push_back(t.value);
  return out;
}

TEST_F(SmallVectorTest, GrowsBeyondInlineCapacityKeepingOrder) {
  SmallVector<Tracked, 3> v;
  for (int i = 0; i < 100; ++i)
    v.emplace_back(i);
  ASSERT_EQ(v.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(v[i].value, i);
  // Equality with the size shows that the elements left behind in outgrown buffers were destroyed
  // too.
  EXPECT_EQ(Tracked::live, 100);
  v.resize(2);
  EXPECT_EQ(Tracked::live, 2);
  v.clear();
  EXPECT_EQ(Tracked::live, 0);
}

TEST_F(SmallVectorTest, PushBackOfOwnElementWhileGrowing) {
  SmallVector<std::string, 2> v = {"first", "second"};
  v.push_back(v[0]); // copies from the buffer that is about to move
  v.push_back(std::move(v[1]));
  v.emplace_back(v[0]);
  EXPECT_EQ(v[2], "first");
  EXPECT_EQ(v[3], "second");
  EXPECT_EQ(v[4], "first");
  SmallVector<int, 2> ints = {1, 2};
  // The source iterators point into the vector being grown, which goes from 2 to 4 and then to 8
  // elements.
  ints.append(ints.begin(), ints.end()); // self-append across growth
  ints.append(ints.begin(), ints.end());
  EXPECT_EQ(ints, (SmallVector<int, 2>{1, 2, 1, 2, 1, 2, 1, 2}));
  // The repeated value is a reference to the last element, 2, which the insertion itself shifts;
  // it must be read before that. The size becomes 8 + 3.
  ints.insert(ints.begin(), 3, ints.back());
  EXPECT_EQ(ints[0], 2);
  EXPECT_EQ(ints.size(), 11u);
}

TEST_F(SmallVectorTest, InsertAndEraseAnywhere) {
  SmallVector<Tracked, 4> v = {0, 1, 2, 3};
  v.insert(v.begin() + 1, Tracked(10));
  v.insert(v.end(), {20, 21});
  std::vector<Tracked> more = {30, 31, 32};
  v.insert(v.begin(), more.begin(), more.end());
  EXPECT_EQ(values(v), (std::vector<int>{30, 31, 32, 0, 10, 1, 2, 3, 20, 21}));
  // Removes positions 2 to 4, that is 32, 0 and 10; the end iterator is exclusive.
  v.erase(v.begin() + 2, v.begin() + 5);
  EXPECT_EQ(values(v), (std::vector<int>{30, 31, 1, 2, 3, 20, 21}));
  auto next = v.erase(v.begin());
  EXPECT_EQ(next->value, 31);
  v.pop_back();
  EXPECT_EQ(values(v), (std::vector<int>{31, 1, 2, 3, 20}));
  more.clear();
}

TEST_F(SmallVectorTest, CopyAndMoveBetweenInlineSizes) {
  SmallVector<Tracked, 2> small = {1, 2};
  SmallVector<Tracked, 8> big(small);
  // Four elements exceed the inline size of 1, so this vector uses heap storage and the move below
  // can start from it.
  SmallVector<Tracked, 1> heap = {1, 2, 3, 4};
  SmallVector<Tracked, 8> fromHeap(std::move(heap));
  EXPECT_TRUE(heap.empty());
  EXPECT_EQ(values(fromHeap), (std::vector<int>{1, 2, 3, 4}));
  SmallVector<Tracked, 2> back;
  back = std::move(big); // inline source: elements are moved one by one
  EXPECT_EQ(values(back), (std::vector<int>{1, 2}));
  // Through the base type the inline size is no longer known, so the assignment must work for any
  // source.
  SmallVectorImpl<Tracked>& impl = fromHeap;
  SmallVector<Tracked, 0> copy;
  copy = impl;
  EXPECT_EQ(copy, fromHeap);
  // Exchanges vectors with different inline sizes and lengths, 4 elements against 2.
  copy.swap(back);
  EXPECT_EQ(values(copy), (std::vector<int>{1, 2}));
  EXPECT_EQ(values(back), (std::vector<int>{1, 2, 3, 4}));
  heap.push_back(9); // a moved-from vector is reusable
  EXPECT_EQ(heap.size(), 1u);
}

TEST_F(SmallVectorTest, ConstructionFromRangesAndComparisons) {
  std::vector<int> source = {3, 1, 2};
  SmallVector<int> fromRange(source);
  SmallVector<int64_t> widened{ArrayRef<int>(source)};
  SmallVector<int> fromIterators(source.begin() + 1, source.end());
  // Two ints mean a count and a value here, not an iterator pair.
  SmallVector<int> filled(3, 7);
  EXPECT_EQ(fromRange, (SmallVector<int>{3, 1, 2}));
  EXPECT_EQ(widened[0], 3);
  EXPECT_EQ(fromIterators, (SmallVector<int>{1, 2}));
  EXPECT_EQ(filled, (SmallVector<int>{7, 7, 7}));
  EXPECT_TRUE((SmallVector<int>{1, 2}) < (SmallVector<int>{1, 3}));
  // A proper prefix orders before the longer vector.
  EXPECT_TRUE((SmallVector<int>{1}) < (SmallVector<int>{1, 0}));
  filled.assign({4, 5});
  EXPECT_EQ(filled, (SmallVector<int>{4, 5}));
  // The source lies inside the destination, so 5 has to be kept while it moves to the front.
  filled.assign(filled.begin() + 1, filled.end()); // aliasing assign
  EXPECT_EQ(filled, (SmallVector<int>{5}));
  SmallVector<bool, 1> flags;
  for (int i = 0; i < 10; ++i)
    flags.push_back(i % 2);
  bool& third = flags[3]; // real references, unlike std::vector<bool>
  EXPECT_TRUE(third);
}

TEST_F(SmallVectorTest, ArrayRefViewsAndClampedSlices) {
  SmallVector<int, 4> v = {1, 2, 3, 4, 5};
  ArrayRef<int> all = v;
  EXPECT_EQ(all.size(), 5u);
  // Arguments are a start and a length, not a start and an end.
  EXPECT_EQ(all.slice(1, 2), ArrayRef<int>({2, 3}));
  EXPECT_EQ(all.drop_front(2).take_front(2), ArrayRef<int>({3, 4}));
  EXPECT_EQ(all.take_back(2), ArrayRef<int>({4, 5}));
  EXPECT_TRUE(all.slice(9, 2).empty()) << "out-of-range slices are clamped";
  EXPECT_TRUE(all.drop_front(9).empty());
  EXPECT_EQ(all.take_back(9).size(), 5u);
  EXPECT_EQ(all.vec(), (std::vector<int>{1, 2, 3, 4, 5}));
  int one = 7;
  EXPECT_EQ(ArrayRef<int>(one).front(), 7);
  EXPECT_TRUE(ArrayRef<int>(std::nullopt).empty());
  MutableArrayRef<int> writable = v;
  // Index 0 of the shortened view is index 3 of the vector, and the write goes through to it.
  writable.drop_front(3)[0] = 40;
  EXPECT_EQ(v[3], 40);
  int* a = nullptr;
  std::vector<int*> pointers = {a};
  // Adds const to the pointed-to type while still viewing the same array of pointers.
  ArrayRef<const int*> constView = ArrayRef<int*>(pointers);
  EXPECT_EQ(constView.size(), 1u);
}

} // namespace
