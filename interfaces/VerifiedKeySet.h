//===- VerifiedKeySet.h - Checks already passed for uniqued inputs -*- C++ -*-===//
//
// Many verifier checks of the structured ops read only uniqued things: the
// op name, the operand and result types, attributes by pointer and small
// counts. A module repeats the same few combinations thousands of times, so
// each such check remembers the keys it passed for and skips itself when it
// meets one again: the check is a function of its key, so it would pass
// again. Only passes are kept; a failing check always runs and reports.
//
// A key is the short list of words a check reads (pointers and counts); an
// entry keeps one bit per check that passed for it. The set is a fixed
// table of slots, each filled at most once with an entry whose words never
// change: lookups take no lock, a key whose slots are taken is simply not
// remembered, and no input grows the set beyond its table. Pointers in a
// key stay valid as long as the set: the set belongs to the dialect, and
// the uniqued things they point to live as long as the context.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_INTERFACES_VERIFIEDKEYSET_H
#define TAVREL_BRIVEL_INTERFACES_VERIFIEDKEYSET_H

#include "tavrel/brivel/BrivelDialect.h"

#include "quarn/ArrayRef.h"
#include "quarn/Hashing.h"
#include "quarn/SmallVector.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrel {
namespace brivel {
namespace detail {

/// The checks that remember their passes, one bit each.
enum class VerifiedCheck : uint32_t {
  /// The map count, symbols, ranks, dimension counts and invertibility of
  /// verifyStructuredOpInterface.
  StructuredMaps = 1u << 0,
  /// The static loop extents and windows.
  StaticExtents = 1u << 1,
  /// Every indexing map is a projected permutation.
  ProjectedPermutations = 1u << 2,
  /// The generated invariants: properties, operand and result groups.
  OpInvariants = 1u << 3,
};

/// The words a check reads, as a key. Checks that read the same words share
/// a key and keep a bit each. The hash is gathered as the words are added:
/// one multiply per word (the words are pointers and small counts), and a
/// final mix that carries their high bits into the slot number.
class VerifiedKey {
public:
  void add(const void* pointer) { add(reinterpret_cast<uintptr_t>(pointer)); }
  void add(uintptr_t value) {
    words.push_back(value);
    state = (state ^ uint64_t(value)) * 0x9e3779b97f4a7c15ULL;
  }
  quarn::ArrayRef<uintptr_t> getWords() const { return words; }
  uint64_t getHash() const { return quarn::detail::mix64(state); }

private:
  quarn::SmallVector<uintptr_t, 12> words;
  uint64_t state = quarn::detail::hashSeed;
};

class VerifiedKeySet : public DialectOwnedCache {
public:
  VerifiedKeySet() = default;
  ~VerifiedKeySet() override;

  /// The checks (VerifiedCheck bits) that passed before for `key`. Inline:
  /// it runs several times per op.
  uint32_t getPassed(const VerifiedKey& key) const {
    uint64_t hash = key.getHash();
    for (size_t i = 0; i < kProbes; ++i) {
      const Entry* entry = slots[(hash + i) & (kSlots - 1)].load(std::memory_order_acquire);
      // Slots fill in probe order and never empty: an empty one ends the run.
      if (!entry)
        return 0;
      if (entry->matches(hash, key.getWords()))
        return entry->passed.load(std::memory_order_acquire);
    }
    return 0;
  }
  static bool has(uint32_t passed, VerifiedCheck check) { return passed & uint32_t(check); }
  /// Records that `check` passed for `key`.
  void insert(const VerifiedKey& key, VerifiedCheck check);

  /// The set of `op`'s dialect; null when the op is not a Brivel op.
  static VerifiedKeySet* of(Operation* op);

private:
  /// A key, immutable once published, and the checks it passed, which only
  /// ever gain bits.
  struct Entry {
    uint64_t hash;
    std::vector<uintptr_t> words;
    std::atomic<uint32_t> passed;

    bool matches(uint64_t otherHash, quarn::ArrayRef<uintptr_t> otherWords) const {
      return hash == otherHash && words.size() == otherWords.size() &&
             std::memcmp(words.data(), otherWords.data(), words.size() * sizeof(uintptr_t)) == 0;
    }
  };

  /// Enough for the distinct (op, maps, types) combinations of a large
  /// module; a power of two so that a hash picks a slot with a mask.
  static constexpr size_t kSlots = 1024;
  /// Slots tried from the hashed one on: a few, so that a lookup stays short.
  static constexpr size_t kProbes = 4;
  static_assert((kSlots & (kSlots - 1)) == 0, "slots are picked modulo a power of two");
  static_assert(kProbes <= kSlots, "probing stays inside the table");
  std::atomic<Entry*> slots[kSlots] = {};
};

} // namespace detail
} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_INTERFACES_VERIFIEDKEYSET_H
