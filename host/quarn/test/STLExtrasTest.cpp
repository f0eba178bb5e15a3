//===- STLExtrasTest.cpp - Range helper tests -----------------------------===//

#include "quarn/STLExtras.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

// Runs the range helpers over small containers and compares what they yield with literal lists.
// The lazy views are either walked directly or copied out with to_vector, because a view itself
// holds no list to compare. Several cases go past the end or use empty ranges to pin down
// clamping, and the list cases change the container while it is being walked.
TEST(STLExtrasTest, EnumerateAndZip) {
  std::vector<std::string> names = {"a", "b", "c"};
  std::string out;
  for (auto [index, name] : quarn::enumerate(names)) {
    out += std::to_string(index) + name;
    name += "!"; // refers to the element
  }
  EXPECT_EQ(out, "0a1b2c");
  EXPECT_EQ(names[2], "c!");
  for (auto item : quarn::enumerate(quarn::SmallVector<int>{5, 6}))
    EXPECT_EQ(item.value(), int(item.index()) + 5);

  std::vector<int> shortOne = {1, 2};
  int pairs = 0;
  for (auto [number, name] : quarn::zip(shortOne, names)) {
    // The names already end in "!" from the first loop, so only the first letter is compared: 1
    // picks 'a' and 2 picks 'b'.
    EXPECT_EQ(name[0], "ab"[number - 1]);
    ++pairs;
  }
  EXPECT_EQ(pairs, 2) << "stops at the shorter range";
}

TEST(STLExtrasTest, SeqReverseDropAndEarlyIncrement) {
  EXPECT_EQ(quarn::to_vector(quarn::seq<int64_t>(2, 5)), (quarn::SmallVector<int64_t>{2, 3, 4}));
  // A start beyond the end gives an empty range instead of counting down.
  EXPECT_TRUE(quarn::seq(5, 2).empty());
  std::vector<int> values = {1, 2, 3, 4};
  EXPECT_EQ(quarn::to_vector(quarn::reverse(values)), (quarn::SmallVector<int>{4, 3, 2, 1}));
  EXPECT_EQ(quarn::to_vector(quarn::reverse(quarn::drop_begin(values, 2))),
            (quarn::SmallVector<int>{4, 3}))
      << "ranges without rbegin reverse too";
  EXPECT_EQ(quarn::to_vector(quarn::drop_begin(values, 3)), (quarn::SmallVector<int>{4}));
  EXPECT_TRUE(quarn::drop_begin(values, 9).empty());
  std::list<int> items = {1, 2, 3, 4, 5};
  for (auto it : quarn::make_early_inc_range(quarn::make_range(items.begin(), items.end())))
    (void)it;
  // erase returns the following iterator, so the loop advances exactly once whether or not it
  // removes.
  for (auto it = items.begin(); it != items.end();)
    it = (*it % 2) ? items.erase(it) : std::next(it);
  EXPECT_EQ(items, (std::list<int>{2, 4}));
  std::list<int> more = {1, 2, 3, 4, 5};
  // The iterator steps on before the body runs. The values are distinct, so remove takes out just
  // the current node and not the one the iterator now stands on.
  for (int& v : quarn::make_early_inc_range(more))
    if (v % 2)
      more.remove(v); // erasing the current element is safe
  EXPECT_EQ(more, (std::list<int>{2, 4}));
}

TEST(STLExtrasTest, WholeRangeAlgorithms) {
  std::vector<int> values = {3, 1, 2};
  EXPECT_TRUE(quarn::is_contained(values, 2));
  EXPECT_FALSE(quarn::is_contained(values, 7));
  EXPECT_TRUE(quarn::is_contained({1, 2}, 1));
  EXPECT_TRUE(quarn::any_of(values, [](int v) { return v > 2; }));
  EXPECT_FALSE(quarn::all_of(values, [](int v) { return v > 2; }));
  EXPECT_TRUE(quarn::none_of(values, [](int v) { return v > 5; }));
  EXPECT_EQ(*quarn::find_if(values, [](int v) { return v < 3; }), 1);
  EXPECT_EQ(quarn::count_if(values, [](int v) { return v != 1; }), 2);
  std::vector<std::pair<int, char>> pairs = {{1, 'a'}, {0, 'b'}, {1, 'c'}, {0, 'd'}};
  // Stability keeps 'b' before 'd' and 'a' before 'c' among equal keys.
  quarn::stable_sort(pairs, [](auto& x, auto& y) { return x.first < y.first; });
  EXPECT_EQ(pairs[0].second, 'b');
  EXPECT_EQ(pairs[1].second, 'd');
  EXPECT_EQ(pairs[2].second, 'a');
  quarn::SmallVector<int, 2> target = {9};
  quarn::append_range(target, values);
  EXPECT_EQ(target, (quarn::SmallVector<int, 2>{9, 3, 1, 2}));
  EXPECT_EQ(quarn::map_to_vector(values, [](int v) { return v * 2; }),
            (quarn::SmallVector<int>{6, 2, 4}));
  EXPECT_TRUE(quarn::hasSingleElement(std::vector<int>{1}));
  EXPECT_FALSE(quarn::hasSingleElement(values));
}

} // namespace
