//===- ContainersTest.cpp - Maps, sets, string map and bit vector tests ---===//

#include "quarn/BitVector.h"
#include "quarn/DenseMap.h"
#include "quarn/StringMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Drives the string map, dense map, sets and bit vector with short scripts of calls whose results
// are known in advance. Every test builds its own containers, so the tests can run in any order.
// Within a test the order matters: later sizes, counts and element orders depend on the inserts,
// removals and resizes before them. Return values are checked next to the contents, since they
// tell a new entry from one already present.
TEST(StringMapTest, InsertOnlyWhenAbsentAndOwnKeys) {
  quarn::StringMap<int> map;
  {
    std::string key = "matmul";
    auto [it, inserted] = map.try_emplace(key, 1);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(it->getKey(), "matmul");
    // Same length as before, so the old characters are overwritten; the string then dies with its
    // scope, and later lookups can match only text the map holds.
    key.assign("XXXXXX"); // the map keeps its own copy of the text
  }
  auto [again, insertedAgain] = map.try_emplace("matmul", 2);
  EXPECT_FALSE(insertedAgain);
  EXPECT_EQ(again->getValue(), 1) << "an existing value is never replaced";
  EXPECT_FALSE(map.insert({"matmul", 3}).second);
  EXPECT_EQ(map.lookup("matmul"), 1);
  // A missing key yields a value-initialized result and adds no entry, which the size of 1 below
  // confirms.
  EXPECT_EQ(map.lookup("absent"), 0);
  EXPECT_FALSE(map.contains("absent"));
  EXPECT_EQ(map.find("absent"), map.end());
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.count("matmul"), 1u);
}

TEST(StringMapTest, ManyEntriesStayReachableAndStable) {
  quarn::StringMap<std::unique_ptr<int>> map;
  std::vector<const int*> addresses;
  for (int i = 0; i < 88; ++i) {
    auto result = map.try_emplace("op" + std::to_string(i), std::make_unique<int>(i));
    ASSERT_TRUE(result.second);
    // Records where the int lives, not where the entry lives; this address survives a move of the
    // owning pointer.
    addresses.push_back(result.first->second.get());
  }
  for (int i = 0; i < 88; ++i) {
    auto it = map.find("op" + std::to_string(i));
    ASSERT_NE(it, map.end());
    EXPECT_EQ(*it->second, i);
    EXPECT_EQ(it->second.get(), addresses[i]);
  }
  size_t seen = 0;
  for (auto& entry : map) {
    EXPECT_TRUE(entry.first.starts_with("op"));
    ++seen;
  }
  EXPECT_EQ(seen, 88u);
  EXPECT_TRUE(map.erase("op3"));
  EXPECT_FALSE(map.erase("op3"));
  EXPECT_EQ(map.size(), 87u);
}

TEST(StringMapTest, CopiesAreDeepAndEmptyKeyWorks) {
  quarn::StringMap<std::string> map;
  map[""] = "empty";
  map["a"] = "x";
  quarn::StringMap<std::string> copy = map;
  map["a"] = "changed";
  EXPECT_EQ(copy.lookup("a"), "x");
  EXPECT_EQ(copy.lookup(""), "empty");
}

TEST(DenseMapTest, LookupInsertAndErase) {
  quarn::DenseMap<int64_t, std::string> map;
  EXPECT_TRUE(map.try_emplace(4, "four").second);
  EXPECT_FALSE(map.try_emplace(4, "other").second) << "first entry wins";
  EXPECT_EQ(map.lookup(4), "four");
  EXPECT_EQ(map.lookup(5), "");
  map[5] = "five";
  EXPECT_TRUE(map.contains(5));
  EXPECT_TRUE(map.erase(5));
  EXPECT_FALSE(map.erase(5));
  EXPECT_EQ(map.size(), 1u);
  int a = 0, b = 0;
  quarn::DenseMap<const int*, int> byPointer;
  byPointer[&a] = 1;
  // Null is a usable key here, distinct from the address of any object.
  byPointer[nullptr] = 2;
  EXPECT_EQ(byPointer.lookup(&a), 1);
  EXPECT_EQ(byPointer.lookup(nullptr), 2);
  EXPECT_EQ(byPointer.lookup(&b), 0);
}

TEST(SetVectorTest, KeepsInsertionOrderAndUniqueness) {
  quarn::SetVector<int> set;
  EXPECT_TRUE(set.insert(3));
  EXPECT_TRUE(set.insert(1));
  EXPECT_FALSE(set.insert(3));
  // 1 is already present and keeps its place, so 3, 1 gains only 2 and 5.
  set.insert({2, 1, 5});
  EXPECT_EQ(set.getArrayRef(), quarn::ArrayRef<int>({3, 1, 2, 5}));
  EXPECT_EQ(set[2], 2);
  EXPECT_TRUE(set.remove(1));
  EXPECT_FALSE(set.contains(1));
  EXPECT_TRUE(set.insert(1)) << "a removed element can come back, at the end";
  std::vector<int> taken = set.takeVector();
  EXPECT_EQ(taken, (std::vector<int>{3, 2, 5, 1}));
  EXPECT_TRUE(set.empty());
  // Succeeds only if takeVector also emptied the membership lookup, not just the ordered elements.
  EXPECT_TRUE(set.insert(3));
  quarn::SmallSetVector<int, 2> small;
  small.insert(4);
  small.insert(4);
  EXPECT_EQ(small.size(), 1u);
}

TEST(SetsTest, DenseSetAndSmallPtrSet) {
  quarn::DenseSet<int> set = {1, 2};
  EXPECT_FALSE(set.insert(1).second);
  EXPECT_TRUE(set.insert(3).second);
  EXPECT_TRUE(set.erase(2));
  EXPECT_EQ(set.size(), 2u);
  int values[3];
  // Three pointers go into an inline size of 2. Only addresses are used, so the array needs no
  // initial values.
  quarn::SmallPtrSet<int*, 2> pointers;
  for (int& v : values)
    EXPECT_TRUE(pointers.insert(&v).second);
  EXPECT_FALSE(pointers.insert(&values[0]).second);
  EXPECT_TRUE(pointers.contains(&values[2]));
  EXPECT_EQ(pointers.size(), 3u);
}

TEST(BitVectorTest, SetResetCountAndIterate) {
  quarn::BitVector bits(130);
  EXPECT_TRUE(bits.none());
  bits.set(0).set(64).set(129);
  bits.set(500); // out of range: ignored
  EXPECT_EQ(bits.count(), 3u);
  EXPECT_FALSE(bits.test(500));
  std::vector<unsigned> positions(bits.set_bits().begin(), bits.set_bits().end());
  EXPECT_EQ(positions, (std::vector<unsigned>{0, 64, 129}));
  bits.reset(64);
  EXPECT_EQ(bits.find_next(1), 129);
  quarn::BitVector other(130);
  other.set(129).set(5);
  // {0, 129} and {5, 129} share only 129; their union below has 3 bits, and resetting by the
  // second set leaves just bit 0.
  quarn::BitVector both = bits;
  both &= other;
  EXPECT_EQ(both.count(), 1u);
  bits |= other;
  EXPECT_EQ(bits.count(), 3u);
  bits.reset(other);
  EXPECT_EQ(bits.count(), 1u);
  EXPECT_TRUE(bits.test(0));
  // The 70 new bits arrive set, and with bit 0 that makes 71.
  bits.resize(200, true);
  EXPECT_EQ(bits.count(), 71u);
  bits.set();
  EXPECT_TRUE(bits.all());
  bits.resize(3);
  EXPECT_EQ(bits.count(), 3u);
}

} // namespace
