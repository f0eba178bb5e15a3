//===- VerifiedKeySet.cpp - Checks already passed for uniqued inputs ------===//

#include "interfaces/VerifiedKeySet.h"

#include "tavrel/ir/Operation.h"

#include "quarn/Hashing.h"

#include <algorithm>

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

VerifiedKeySet::~VerifiedKeySet() {
  for (std::atomic<Entry*>& slot : slots)
    delete slot.load(std::memory_order_relaxed);
}

uint64_t VerifiedKeySet::hashOf(quarn::ArrayRef<uintptr_t> words) {
  // One multiply per word and one mix at the end: the words are pointers
  // and small counts, and the mix carries their high bits into the slot.
  uint64_t state = quarn::detail::hashSeed;
  for (uintptr_t word : words)
    state = (state ^ uint64_t(word)) * 0x9e3779b97f4a7c15ULL;
  return quarn::detail::mix64(state);
}

bool VerifiedKeySet::matches(const Entry* entry, uint64_t hash, quarn::ArrayRef<uintptr_t> words) {
  return entry->hash == hash && entry->words.size() == words.size() &&
         std::equal(words.begin(), words.end(), entry->words.begin());
}

const VerifiedKeySet::Entry* VerifiedKeySet::find(uint64_t hash,
                                                  quarn::ArrayRef<uintptr_t> words) const {
  for (size_t i = 0; i < kProbes; ++i) {
    const Entry* entry = slots[(hash + i) & (kSlots - 1)].load(std::memory_order_acquire);
    // Slots fill in probe order and never empty: an empty one ends the run.
    if (!entry)
      return nullptr;
    if (matches(entry, hash, words))
      return entry;
  }
  return nullptr;
}

uint32_t VerifiedKeySet::getPassed(const VerifiedKey& key) const {
  quarn::ArrayRef<uintptr_t> words = key.getWords();
  const Entry* entry = find(hashOf(words), words);
  return entry ? entry->passed.load(std::memory_order_acquire) : 0;
}

void VerifiedKeySet::insert(const VerifiedKey& key, VerifiedCheck check) {
  quarn::ArrayRef<uintptr_t> words = key.getWords();
  uint64_t hash = hashOf(words);
  Entry* made = nullptr;
  for (size_t i = 0; i < kProbes; ++i) {
    std::atomic<Entry*>& slot = slots[(hash + i) & (kSlots - 1)];
    Entry* kept = slot.load(std::memory_order_acquire);
    if (!kept) {
      if (!made)
        made = new Entry{hash, std::vector<uintptr_t>(words.begin(), words.end()), {0}};
      made->passed.store(uint32_t(check), std::memory_order_relaxed);
      if (slot.compare_exchange_strong(kept, made, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
        return;
      // Another caller filled the slot first; `kept` is its entry.
    }
    if (matches(kept, hash, words)) {
      kept->passed.fetch_or(uint32_t(check), std::memory_order_acq_rel);
      break;
    }
  }
  // Kept in an entry of the same key, or every slot of the run is taken:
  // the check just runs again next time.
  delete made;
}

VerifiedKeySet* VerifiedKeySet::of(Operation* op) {
  Dialect* dialect = op->getDialect();
  if (!dialect || dialect->getTypeID() != TypeID::get<BrivelDialect>())
    return nullptr;
  return &static_cast<BrivelDialect*>(dialect)->getCache<VerifiedKeySet>();
}
