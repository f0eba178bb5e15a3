//===- PointerMapTest.cpp - The writer's pointer-to-number table ----------===//
//
// The table's hash keeps neighbouring addresses in neighbouring slots, so
// the keys that stress it are dense runs of addresses (one page full of
// keys, many pages of them) mixed with scattered ones. Every answer is
// compared with a node-based map.
//
//===----------------------------------------------------------------------===//
#include "../lib/PointerMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

using namespace tavrel::bytecode;

namespace {

struct KeySource {
  const char* name;
  size_t count;
  size_t strideBytes; // 0: each key a separate allocation
};

TEST(PointerMapTest, AgreesWithAReferenceMap) {
  const KeySource sources[] = {
      {"dense, 8 bytes apart", 200000, 8},
      {"one per cache line", 100000, 64},
      {"one per page", 20000, 4096},
      {"separate allocations", 20000, 0},
  };
  for (const KeySource& source : sources) {
    SCOPED_TRACE(source.name);
    std::vector<char> arena(source.strideBytes ? source.count * source.strideBytes + 8 : 0);
    std::vector<std::unique_ptr<uint64_t>> owned;
    std::vector<const void*> keys;
    for (size_t i = 0; i < source.count; ++i) {
      if (source.strideBytes) {
        keys.push_back(arena.data() + i * source.strideBytes);
      } else {
        owned.push_back(std::make_unique<uint64_t>(i));
        keys.push_back(owned.back().get());
      }
    }
    // Insert in a shuffled order, each key's number its position there,
    // half of the keys twice: the second insert must keep the first number.
    std::mt19937_64 random(42);
    std::shuffle(keys.begin(), keys.end(), random);
    PointerMap map;
    std::unordered_map<const void*, uint64_t> reference;
    for (size_t i = 0; i < keys.size() / 2; ++i) {
      auto [number, inserted] = map.insert(keys[i], i);
      ASSERT_TRUE(inserted);
      ASSERT_EQ(number, i);
      reference.emplace(keys[i], i);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      auto [number, inserted] = map.insert(keys[i], i + keys.size());
      bool known = reference.count(keys[i]) != 0;
      ASSERT_EQ(inserted, !known);
      ASSERT_EQ(number, known ? reference[keys[i]] : i + keys.size());
      reference.emplace(keys[i], number);
    }
    ASSERT_EQ(map.size(), reference.size());
    for (const void* key : keys) {
      const uint64_t* found = map.lookup(key);
      ASSERT_NE(found, nullptr);
      ASSERT_EQ(*found, reference[key]);
    }
    // Addresses next to the keys but not among them are absent.
    if (source.strideBytes >= 16) {
      for (size_t i = 0; i < source.count; i += 97)
        ASSERT_EQ(map.lookup(arena.data() + i * source.strideBytes + 8), nullptr);
    }
    uint64_t outside = 0;
    EXPECT_EQ(map.lookup(&outside), nullptr);
  }
}

} // namespace
