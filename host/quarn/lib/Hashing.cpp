//===- Hashing.cpp - XXH3 64-bit byte hash and text hashing ---------------===//
//
// The byte hash is XXH3 (64 bits, seed 0) from the xxHash library (Debian
// package libxxhash-dev), compiled in from its header so that the shared
// library gains no run-time dependency. Its values are fixed by the
// algorithm, so what was hashed before hashes the same now.
//
//===----------------------------------------------------------------------===//

#include "quarn/Hashing.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace quarn {

uint64_t xxh3_64bits(ArrayRef<uint8_t> data) {
  return XXH3_64bits(data.data(), data.size());
}

hash_code hash_value(StringRef text) {
  return hash_code(size_t(xxh3_64bits(text)));
}

} // namespace quarn
