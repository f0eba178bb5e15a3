//===- PointerTableTest.cpp - The pointer-keyed open-addressing table ----===//
//
// The table against reference maps. Its hash keeps neighbouring addresses in
// neighbouring slots, so the keys that stress it are dense runs of addresses
// (a page full of keys, many pages of them, strides that wrap onto the same
// slots) mixed with scattered ones; then growth while found values are
// checked, and clearing after a large scope followed by small ones.
//
//===----------------------------------------------------------------------===//
#include "quarn/PointerTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

using quarn::PointerTable;

namespace {

const void* address(uintptr_t value) {
  return reinterpret_cast<const void*>(value);
}

/// Strided runs of addresses at bases that collide in the low bits.
std::vector<const void*> collidingKeys() {
  std::vector<const void*> keys;
  for (uintptr_t base : {uintptr_t(0x10000), uintptr_t(0x10000) + (uintptr_t(1) << 28),
                         uintptr_t(0x10000) + (uintptr_t(1) << 32), uintptr_t(0x7f0000001000)})
    for (uintptr_t stride : {uintptr_t(16), uintptr_t(24), uintptr_t(128)})
      for (uintptr_t i = 0; i < 700; ++i)
        keys.push_back(address(base + i * stride));
  return keys;
}

TEST(PointerTableTest, MatchesAReferenceMap) {
  std::vector<const void*> keys = collidingKeys();
  std::mt19937 random(7);
  std::shuffle(keys.begin(), keys.end(), random);

  PointerTable<uint32_t> table;
  std::map<const void*, uint32_t> reference;
  for (size_t i = 0; i < keys.size(); ++i) {
    uint32_t value = uint32_t(i * 3 + 1);
    auto [slot, inserted] = table.insert(keys[i], value);
    auto [it, referenceInserted] = reference.emplace(keys[i], value);
    ASSERT_EQ(inserted, referenceInserted);
    ASSERT_EQ(*slot, it->second);
    // Every earlier key still answers its value while the table grows.
    if (i % 257 == 0) {
      for (const auto& [key, expected] : reference) {
        const uint32_t* found = table.find(key);
        ASSERT_TRUE(found && *found == expected);
      }
    }
  }
  EXPECT_EQ(table.size(), reference.size());
  for (const auto& [key, expected] : reference) {
    const uint32_t* found = table.find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, expected);
  }
  // Keys next to stored ones, and the null key, are absent.
  EXPECT_EQ(table.find(address(0x10000 + 8)), nullptr);
  EXPECT_EQ(table.find(nullptr), nullptr);
  EXPECT_FALSE(table.insert(nullptr, 5).second);
  EXPECT_EQ(table.size(), reference.size());

  // A repeated insert keeps the first value; operator[] reaches it.
  EXPECT_FALSE(table.insert(keys[0], 99).second);
  EXPECT_EQ(table[keys[0]], 1u);
  table[keys[0]] = 42;
  EXPECT_EQ(*table.find(keys[0]), 42u);
}

TEST(PointerTableTest, ClearForgetsEverythingAndTheTableStaysUsable) {
  PointerTable<int> table;
  std::vector<const void*> keys = collidingKeys();
  for (size_t i = 0; i < keys.size(); ++i)
    table.insert(keys[i], int(i));
  table.clear();
  EXPECT_TRUE(table.empty());
  for (const void* key : keys)
    ASSERT_EQ(table.find(key), nullptr);

  // Small scopes after a large one, some reusing its keys.
  for (int round = 0; round < 50; ++round) {
    std::map<const void*, int> reference;
    for (int i = 0; i < 20; ++i) {
      const void* key = keys[size_t(round * 37 + i * 11) % keys.size()];
      table.insert(key, round * 100 + i);
      reference.emplace(key, round * 100 + i);
    }
    ASSERT_EQ(table.size(), reference.size());
    for (const auto& [key, expected] : reference)
      ASSERT_EQ(*table.find(key), expected);
    table.clear();
    ASSERT_TRUE(table.empty());
    for (const auto& entry : reference)
      ASSERT_EQ(table.find(entry.first), nullptr);
  }

  table.reserve(5000);
  std::map<const void*, int> reference;
  for (size_t i = 0; i < keys.size(); ++i) {
    table.insert(keys[i], int(i));
    reference.emplace(keys[i], int(i));
  }
  EXPECT_EQ(table.size(), reference.size());
  for (const auto& [key, expected] : reference)
    ASSERT_EQ(*table.find(key), expected);
}

struct KeySource {
  const char* name;
  size_t count;
  size_t strideBytes; // 0: each key a separate allocation
};

TEST(PointerTableTest, DenseAndScatteredKeysAgreeWithAReferenceMap) {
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
    PointerTable<uint64_t> map;
    std::unordered_map<const void*, uint64_t> reference;
    for (size_t i = 0; i < keys.size() / 2; ++i) {
      auto [number, inserted] = map.insert(keys[i], i);
      ASSERT_TRUE(inserted);
      ASSERT_EQ(*number, i);
      reference.emplace(keys[i], i);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      auto [number, inserted] = map.insert(keys[i], i + keys.size());
      bool known = reference.count(keys[i]) != 0;
      ASSERT_EQ(inserted, !known);
      ASSERT_EQ(*number, known ? reference[keys[i]] : i + keys.size());
      reference.emplace(keys[i], *number);
    }
    ASSERT_EQ(map.size(), reference.size());
    for (const void* key : keys) {
      const uint64_t* found = map.find(key);
      ASSERT_NE(found, nullptr);
      ASSERT_EQ(*found, reference[key]);
    }
    // Addresses next to the keys but not among them are absent.
    if (source.strideBytes >= 16) {
      for (size_t i = 0; i < source.count; i += 97)
        ASSERT_EQ(map.find(arena.data() + i * source.strideBytes + 8), nullptr);
    }
    uint64_t outside = 0;
    EXPECT_EQ(map.find(&outside), nullptr);
  }
}

} // namespace
