//===- Hashing.cpp - XXH3 64-bit byte hash and text hashing ---------------===//
//
// The 64-bit XXH3 hash with seed 0 and the default 192-byte secret, written
// from the algorithm's description: separate paths for 0, 1-3, 4-8, 9-16,
// 17-128 and 129-240 bytes, and the striped accumulator loop beyond.
//
//===----------------------------------------------------------------------===//

#include "quarn/Hashing.h"

#include <cstring>

namespace quarn {
namespace {

constexpr uint64_t prime32_1 = 0x9E3779B1U;
constexpr uint64_t prime32_2 = 0x85EBCA77U;
constexpr uint64_t prime32_3 = 0xC2B2AE3DU;
constexpr uint64_t prime64_1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t prime64_2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t prime64_3 = 0x165667B19E3779F9ULL;
constexpr uint64_t prime64_4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t prime64_5 = 0x27D4EB2F165667C5ULL;
constexpr uint64_t primeMx1 = 0x165667919E3779F9ULL;
constexpr uint64_t primeMx2 = 0x9FB21C651E98DF25ULL;

constexpr size_t secretSize = 192;
constexpr size_t stripeLength = 64;
constexpr size_t secretConsumeRate = 8;
constexpr size_t midSizeMax = 240;
constexpr size_t secretSizeMin = 136;

alignas(64) constexpr uint8_t defaultSecret[secretSize] = {
    0xb8, 0xfe, 0x6c, 0x39, 0x23, 0xa4, 0x4b, 0xbe, 0x7c, 0x01, 0x81, 0x2c, 0xf7, 0x21, 0xad, 0x1c,
    0xde, 0xd4, 0x6d, 0xe9, 0x83, 0x90, 0x97, 0xdb, 0x72, 0x40, 0xa4, 0xa4, 0xb7, 0xb3, 0x67, 0x1f,
    0xcb, 0x79, 0xe6, 0x4e, 0xcc, 0xc0, 0xe5, 0x78, 0x82, 0x5a, 0xd0, 0x7d, 0xcc, 0xff, 0x72, 0x21,
    0xb8, 0x08, 0x46, 0x74, 0xf7, 0x43, 0x24, 0x8e, 0xe0, 0x35, 0x90, 0xe6, 0x81, 0x3a, 0x26, 0x4c,
    0x3c, 0x28, 0x52, 0xbb, 0x91, 0xc3, 0x00, 0xcb, 0x88, 0xd0, 0x65, 0x8b, 0x1b, 0x53, 0x2e, 0xa3,
    0x71, 0x64, 0x48, 0x97, 0xa2, 0x0d, 0xf9, 0x4e, 0x38, 0x19, 0xef, 0x46, 0xa9, 0xde, 0xac, 0xd8,
    0xa8, 0xfa, 0x76, 0x3f, 0xe3, 0x9c, 0x34, 0x3f, 0xf9, 0xdc, 0xbb, 0xc7, 0xc7, 0x0b, 0x4f, 0x1d,
    0x8a, 0x51, 0xe0, 0x4b, 0xcd, 0xb4, 0x59, 0x31, 0xc8, 0x9f, 0x7e, 0xc9, 0xd9, 0x78, 0x73, 0x64,
    0xea, 0xc5, 0xac, 0x83, 0x34, 0xd3, 0xeb, 0xc3, 0xc5, 0x81, 0xa0, 0xff, 0xfa, 0x13, 0x63, 0xeb,
    0x17, 0x0d, 0xdd, 0x51, 0xb7, 0xf0, 0xda, 0x49, 0xd3, 0x16, 0x55, 0x26, 0x29, 0xd4, 0x68, 0x9e,
    0x2b, 0x16, 0xbe, 0x58, 0x7d, 0x47, 0xa1, 0xfc, 0x8f, 0xf8, 0xb8, 0xd1, 0x7a, 0xd0, 0x31, 0xce,
    0x45, 0xcb, 0x3a, 0x8f, 0x95, 0x16, 0x04, 0x28, 0xaf, 0xd7, 0xfb, 0xca, 0xbb, 0x4b, 0x40, 0x7e,
};

// Little-endian reads, independent of the host's byte order.
uint32_t read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t read64(const uint8_t* p) {
  return uint64_t(read32(p)) | uint64_t(read32(p + 4)) << 32;
}
uint64_t rotl64(uint64_t x, unsigned r) {
  return (x << r) | (x >> (64 - r));
}
uint64_t swap64(uint64_t x) {
  return __builtin_bswap64(x);
}

/// Low and high halves of the 128-bit product, xor-ed together.
uint64_t mul128Fold64(uint64_t a, uint64_t b) {
  unsigned __int128 product = (unsigned __int128)a * b;
  return uint64_t(product) ^ uint64_t(product >> 64);
}

uint64_t xxh64Avalanche(uint64_t h) {
  h ^= h >> 33;
  h *= prime64_2;
  h ^= h >> 29;
  h *= prime64_3;
  h ^= h >> 32;
  return h;
}
uint64_t xxh3Avalanche(uint64_t h) {
  h ^= h >> 37;
  h *= primeMx1;
  h ^= h >> 32;
  return h;
}
uint64_t rrmxmx(uint64_t h, uint64_t length) {
  h ^= rotl64(h, 49) ^ rotl64(h, 24);
  h *= primeMx2;
  h ^= (h >> 35) + length;
  h *= primeMx2;
  h ^= h >> 28;
  return h;
}

uint64_t mix16(const uint8_t* input, const uint8_t* secret) {
  return mul128Fold64(read64(input) ^ read64(secret), read64(input + 8) ^ read64(secret + 8));
}

uint64_t hashUpTo16(const uint8_t* input, size_t length, const uint8_t* secret) {
  if (length > 8) {
    uint64_t flip1 = read64(secret + 24) ^ read64(secret + 32);
    uint64_t flip2 = read64(secret + 40) ^ read64(secret + 48);
    uint64_t low = read64(input) ^ flip1;
    uint64_t high = read64(input + length - 8) ^ flip2;
    uint64_t acc = length + swap64(low) + high + mul128Fold64(low, high);
    return xxh3Avalanche(acc);
  }
  if (length >= 4) {
    uint64_t first = read32(input);
    uint64_t last = read32(input + length - 4);
    uint64_t flip = read64(secret + 8) ^ read64(secret + 16);
    uint64_t keyed = (last + (first << 32)) ^ flip;
    return rrmxmx(keyed, length);
  }
  if (length > 0) {
    uint32_t c1 = input[0];
    uint32_t c2 = input[length >> 1];
    uint32_t c3 = input[length - 1];
    uint32_t combined = (c1 << 16) | (c2 << 24) | c3 | (uint32_t(length) << 8);
    uint64_t flip = uint64_t(read32(secret) ^ read32(secret + 4));
    return xxh64Avalanche(uint64_t(combined) ^ flip);
  }
  return xxh64Avalanche(read64(secret + 56) ^ read64(secret + 64));
}

uint64_t hash17To128(const uint8_t* input, size_t length, const uint8_t* secret) {
  uint64_t acc = length * prime64_1;
  if (length > 32) {
    if (length > 64) {
      if (length > 96) {
        acc += mix16(input + 48, secret + 96);
        acc += mix16(input + length - 64, secret + 112);
      }
      acc += mix16(input + 32, secret + 64);
      acc += mix16(input + length - 48, secret + 80);
    }
    acc += mix16(input + 16, secret + 32);
    acc += mix16(input + length - 32, secret + 48);
  }
  acc += mix16(input, secret);
  acc += mix16(input + length - 16, secret + 16);
  return xxh3Avalanche(acc);
}

uint64_t hash129To240(const uint8_t* input, size_t length, const uint8_t* secret) {
  constexpr size_t startOffset = 3;
  constexpr size_t lastOffset = 17;
  uint64_t acc = length * prime64_1;
  size_t rounds = length / 16;
  for (size_t i = 0; i < 8; ++i)
    acc += mix16(input + 16 * i, secret + 16 * i);
  acc = xxh3Avalanche(acc);
  for (size_t i = 8; i < rounds; ++i)
    acc += mix16(input + 16 * i, secret + 16 * (i - 8) + startOffset);
  acc += mix16(input + length - 16, secret + secretSizeMin - lastOffset);
  return xxh3Avalanche(acc);
}

void accumulateStripe(uint64_t* acc, const uint8_t* input, const uint8_t* secret) {
  for (size_t i = 0; i < 8; ++i) {
    uint64_t value = read64(input + 8 * i);
    uint64_t key = value ^ read64(secret + 8 * i);
    acc[i ^ 1] += value;
    acc[i] += (key & 0xFFFFFFFFULL) * (key >> 32);
  }
}

void scramble(uint64_t* acc, const uint8_t* secret) {
  for (size_t i = 0; i < 8; ++i) {
    uint64_t a = acc[i];
    a ^= a >> 47;
    a ^= read64(secret + 8 * i);
    a *= prime32_1;
    acc[i] = a;
  }
}

uint64_t hashLong(const uint8_t* input, size_t length, const uint8_t* secret) {
  constexpr size_t lastAccStart = 7;
  constexpr size_t mergeAccsStart = 11;
  uint64_t acc[8] = {prime32_3, prime64_1, prime64_2, prime64_3,
                     prime64_4, prime32_2, prime64_5, prime32_1};
  constexpr size_t stripesPerBlock = (secretSize - stripeLength) / secretConsumeRate;
  constexpr size_t blockLength = stripeLength * stripesPerBlock;
  size_t blocks = (length - 1) / blockLength;
  for (size_t b = 0; b < blocks; ++b) {
    for (size_t s = 0; s < stripesPerBlock; ++s)
      accumulateStripe(acc, input + b * blockLength + s * stripeLength,
                       secret + s * secretConsumeRate);
    scramble(acc, secret + secretSize - stripeLength);
  }
  size_t lastStripes = ((length - 1) - blockLength * blocks) / stripeLength;
  for (size_t s = 0; s < lastStripes; ++s)
    accumulateStripe(acc, input + blocks * blockLength + s * stripeLength,
                     secret + s * secretConsumeRate);
  accumulateStripe(acc, input + length - stripeLength,
                   secret + secretSize - stripeLength - lastAccStart);

  uint64_t result = length * prime64_1;
  for (size_t i = 0; i < 4; ++i)
    result += mul128Fold64(acc[2 * i] ^ read64(secret + mergeAccsStart + 16 * i),
                           acc[2 * i + 1] ^ read64(secret + mergeAccsStart + 16 * i + 8));
  return xxh3Avalanche(result);
}

} // namespace

uint64_t xxh3_64bits(ArrayRef<uint8_t> data) {
  const uint8_t* input = data.data();
  size_t length = data.size();
  if (length <= 16)
    return hashUpTo16(input, length, defaultSecret);
  if (length <= 128)
    return hash17To128(input, length, defaultSecret);
  if (length <= midSizeMax)
    return hash129To240(input, length, defaultSecret);
  return hashLong(input, length, defaultSecret);
}

hash_code hash_value(StringRef text) {
  return hash_code(size_t(xxh3_64bits(text)));
}

} // namespace quarn
