//===- printer_tables_test.cpp - The printer's pointer-keyed table -------===//
//
// The table against a reference map: keys that share slots (addresses in a
// regular stride, as ops allocated in sequence have, and addresses far
// apart that wrap onto the same slots), growth while found values are
// checked, and clearing after a large scope followed by small ones.
//
//===----------------------------------------------------------------------===//
#include "../lib/PointerTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

using tavrel::detail::PointerTable;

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

} // namespace
