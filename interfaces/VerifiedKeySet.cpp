//===- VerifiedKeySet.cpp - Checks already passed for uniqued inputs ------===//

#include "interfaces/VerifiedKeySet.h"

#include "tavrel/ir/Operation.h"

using namespace tavrel;
using namespace tavrel::brivel;
using namespace tavrel::brivel::detail;

VerifiedKeySet::~VerifiedKeySet() {
  for (std::atomic<Entry*>& slot : slots)
    delete slot.load(std::memory_order_relaxed);
}

void VerifiedKeySet::insert(const VerifiedKey& key, VerifiedCheck check) {
  quarn::ArrayRef<uintptr_t> words = key.getWords();
  uint64_t hash = key.getHash();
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
    if (kept->matches(hash, words)) {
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
