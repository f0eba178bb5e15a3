//===- HashingTest.cpp - Byte hash and hash combination tests -------------===//

#include "quarn/Hashing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

/// The byte sequence the XXH3 reference vectors are defined over: the top
/// byte of successive powers of the 64-bit golden-ratio prime, seeded with
/// the 32-bit one.
std::vector<uint8_t> referenceBytes(size_t length) {
  std::vector<uint8_t> bytes(length);
  uint64_t generator = 2654435761U;
  for (uint8_t& byte : bytes) {
    byte = uint8_t(generator >> 56);
    generator *= 11400714785074694797ULL;
  }
  return bytes;
}

TEST(HashingTest, Xxh3MatchesReferenceVectorsOnEveryLengthPath) {
  struct Vector {
    size_t length;
    uint64_t hash;
  };
  // One or more lengths per internal path: 0, 1-3, 4-8, 9-16, 17-128,
  // 129-240, and the striped loop (one block, several blocks, a partial last
  // stripe).
  const Vector vectors[] = {
      {0, 0x2D06800538D394C2ULL},    {1, 0xC44BDFF4074EECDBULL},    {6, 0x27B56A84CD2D7325ULL},
      {12, 0xA713DAF0DFBB77E7ULL},   {24, 0xA3FE70BF9D3510EBULL},   {48, 0x397DA259ECBA1F11ULL},
      {80, 0xBCDEFBBB2C47C90AULL},   {195, 0xCD94217EE362EC3AULL},  {403, 0xCDEB804D65C6DEA4ULL},
      {512, 0x617E49599013CB6BULL},  {2048, 0xDD59E2C3A5F038E0ULL}, {2240, 0x6E73A90539CF2948ULL},
      {2367, 0xCB37AEB9E5D361EDULL},
  };
  std::vector<uint8_t> bytes = referenceBytes(4096);
  for (const Vector& v : vectors)
    EXPECT_EQ(quarn::xxh3_64bits(quarn::ArrayRef<uint8_t>(bytes.data(), v.length)), v.hash)
        << "length " << v.length;
}

TEST(HashingTest, Xxh3TextOverloadAgreesAndEveryLengthDiffers) {
  std::vector<uint8_t> bytes = referenceBytes(300);
  quarn::StringRef text(reinterpret_cast<const char*>(bytes.data()), 300);
  EXPECT_EQ(quarn::xxh3_64bits(text), quarn::xxh3_64bits(quarn::ArrayRef<uint8_t>(bytes)));
  // Prefixes of all lengths up to 300 cross every path boundary; none may
  // collide with its neighbour (a wrong boundary read tends to).
  uint64_t previous = quarn::xxh3_64bits(text.take_front(0));
  for (size_t n = 1; n <= 300; ++n) {
    uint64_t current = quarn::xxh3_64bits(text.take_front(n));
    EXPECT_NE(current, previous) << n;
    previous = current;
  }
}

TEST(HashingTest, CombineIsOrderedAndDeterministic) {
  using quarn::hash_combine;
  EXPECT_EQ(hash_combine(1, 2, 3), hash_combine(1, 2, 3));
  EXPECT_NE(hash_combine(1, 2), hash_combine(2, 1));
  EXPECT_NE(hash_combine(1), hash_combine(1, 0));
  EXPECT_EQ(hash_combine(), hash_combine()) << "hash of no data is fixed";
  int32_t data[] = {4, 5, 6};
  EXPECT_EQ(quarn::hash_combine_range(data, data + 3),
            quarn::hash_combine_range(std::vector<int32_t>{4, 5, 6}));
  EXPECT_NE(quarn::hash_combine_range(data, data + 2), quarn::hash_combine_range(data, data + 3));
  EXPECT_EQ(quarn::hash_value(quarn::StringRef("abc")), quarn::hash_value(std::string("abc")));
  const int* null = nullptr;
  EXPECT_EQ(quarn::hash_value(null), quarn::hash_value(null));
  EXPECT_NE(quarn::hash_value(&data[0]), quarn::hash_value(&data[1]));
}

} // namespace
