//===- StorageUniquer.cpp - Uniqued, arena-allocated IR storage -----------===//
//
// Per kind, an open-addressing table (linear probing, power-of-two capacity,
// grown at 3/4 load) of (hash, storage) slots; the kinds themselves are found
// through a direct-mapped cache in front of a hash map, so a lookup of
// an existing storage costs one key hash and usually one probe.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/StorageUniquer.h"

#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Types.h"

#include "quarn/DenseMap.h"
#include "quarn/ErrorHandling.h"
#include "quarn/Hashing.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace tavrel;

//===----------------------------------------------------------------------===//
// StorageAllocator
//===----------------------------------------------------------------------===//

struct StorageAllocator::Slab {
  // Links every slab into one list headed by currentSlab, which the destructor walks to free them.
  Slab* previous;
  size_t size;
  // The usable bytes follow the header.
};

namespace {
constexpr size_t kSlabSize = 64 * 1024;
// 16 KiB, compared with size plus alignment. What stays below it fits any fresh ordinary slab,
// which is why allocate does not check the end again after opening one.
constexpr size_t kLargeAllocation = kSlabSize / 4;

// Works by masking low bits, so the alignment must be a power of two: 13 aligned to 8 is (13 + 7)
// & ~7 = 16.
size_t alignUp(uintptr_t value, size_t alignment) {
  return size_t((value + alignment - 1) & ~uintptr_t(alignment - 1));
}
} // namespace

// Releases raw memory only. No destructor runs for the objects placed in the arena, so anything
// they own outside it is not released here.
StorageAllocator::~StorageAllocator() {
  Slab* slab = currentSlab;
  while (slab) {
    // Read before the free, since the link lives inside the slab.
    Slab* previous = slab->previous;
    std::free(slab);
    slab = previous;
  }
}

// Bumps cursor through the current slab and opens a new slab when the request does not fit. Single
// allocations cannot be given back; memory lives as long as the allocator.
void* StorageAllocator::allocate(size_t size, size_t alignment) {
  if (alignment == 0)
    alignment = 1;
  // Counts the bytes asked for, without alignment padding or slab headers.
  bytesAllocated += size;
  if (cursor) {
    uintptr_t aligned = alignUp(reinterpret_cast<uintptr_t>(cursor), alignment);
    if (aligned + size <= reinterpret_cast<uintptr_t>(slabEnd)) {
      cursor = reinterpret_cast<char*>(aligned + size);
      return reinterpret_cast<void*>(aligned);
    }
  }
  // A big request gets a slab of its own, linked behind the current one so
  // the current slab keeps serving small requests.
  size_t header = alignUp(sizeof(Slab), alignof(std::max_align_t));
  if (size + alignment > kLargeAllocation) {
    // The extra alignment bytes are slack: aligning the start can skip up to alignment - 1 bytes
    // after the header.
    size_t total = header + size + alignment;
    auto* slab = static_cast<Slab*>(std::malloc(total));
    if (!slab)
      quarn::report_fatal_error("out of memory in the storage arena");
    slab->size = total;
    if (currentSlab) {
      slab->previous = currentSlab->previous;
      currentSlab->previous = slab;
    } else {
      // As the first slab, the big one becomes the list head, but cursor stays null, so the next
      // small request still opens an ordinary slab.
      slab->previous = nullptr;
      currentSlab = slab;
    }
    ++slabCount;
    uintptr_t begin = reinterpret_cast<uintptr_t>(slab) + header;
    return reinterpret_cast<void*>(alignUp(begin, alignment));
  }
  // Slabs grow with their count so huge contexts do not make many small ones.
  size_t slabSize = kSlabSize << std::min<size_t>(slabCount / 16, 6);
  // The shift rises by one for every 16 slabs, big ones included, and stops at 6: the first 16
  // counts give 64 KiB, count 16 gives 128 KiB, and from 96 on it is 4 MiB.
  auto* slab = static_cast<Slab*>(std::malloc(slabSize));
  if (!slab)
    quarn::report_fatal_error("out of memory in the storage arena");
  // The old slab stays linked for freeing, but cursor leaves it, so its unused tail is given up.
  slab->previous = currentSlab;
  slab->size = slabSize;
  currentSlab = slab;
  ++slabCount;
  cursor = reinterpret_cast<char*>(slab) + header;
  slabEnd = reinterpret_cast<char*>(slab) + slabSize;
  uintptr_t aligned = alignUp(reinterpret_cast<uintptr_t>(cursor), alignment);
  cursor = reinterpret_cast<char*>(aligned + size);
  return reinterpret_cast<void*>(aligned);
}

// Gives the text the lifetime of the arena. Empty text takes no arena memory and points at a
// static literal instead.
StringRef StorageAllocator::copyInto(StringRef text) {
  if (text.empty())
    return StringRef("", 0);
  char* mem = static_cast<char*>(allocate(text.size() + 1, 1));
  std::memcpy(mem, text.data(), text.size());
  // The terminator lies outside the returned length, so data() can also be read as a C string.
  mem[text.size()] = '\0';
  return StringRef(mem, text.size());
}

//===----------------------------------------------------------------------===//
// Kind tables
//===----------------------------------------------------------------------===//

struct StorageUniquer::KindTable {
  // A null storage marks a free slot. Entries are never removed, so a probe may stop at the first
  // free slot.
  struct Slot {
    // Kept so that grow can place entries again without their keys, and so that most mismatches
    // are settled without calling isEqual.
    size_t hash;
    BaseStorage* storage;
  };
  std::vector<Slot> slots;
  size_t count = 0;
  BaseStorage* singleton = nullptr;
  AbstractType* abstractType = nullptr;
  AbstractAttribute* abstractAttribute = nullptr;

  // Doubles the capacity, starting at 16, and places every entry again, because its index depends
  // on the mask: hash 21 sits at 5 with 16 slots and at 21 with 32, if no collision moves it.
  void grow() {
    size_t newCapacity = slots.empty() ? 16 : slots.size() * 2;
    std::vector<Slot> old;
    old.swap(slots);
    slots.assign(newCapacity, Slot{0, nullptr});
    size_t mask = newCapacity - 1;
    for (const Slot& slot : old) {
      if (!slot.storage)
        continue;
      size_t index = slot.hash & mask;
      // Needs no equality test, as the old entries are already distinct.
      while (slots[index].storage)
        index = (index + 1) & mask;
      slots[index] = slot;
    }
  }
};

namespace {
// Every kind in use fits with room to spare, so a lookup rarely misses.
constexpr unsigned kKindCacheBits = 8;
constexpr size_t kKindCacheSize = size_t(1) << kKindCacheBits;
} // namespace

struct StorageUniquer::Impl {
  quarn::DenseMap<TypeID, std::unique_ptr<KindTable>> kinds;
  // The raw table pointer stays valid when the map grows, because the map holds each table through
  // a unique_ptr.
  struct CacheEntry {
    const void* kind = nullptr;
    KindTable* table = nullptr;
  };
  CacheEntry cache[kKindCacheSize];

  static size_t cacheIndex(TypeID kind) {
    // Kind ids are addresses of nearby statics: mixing spreads their low
    // bits over the high ones the index is taken from.
    auto bits = uint64_t(reinterpret_cast<uintptr_t>(kind.getAsOpaquePointer()));
    return size_t(quarn::detail::mix64(bits) >> (64 - kKindCacheBits));
  }
};

StorageUniquer::StorageUniquer(TavrelContext* context)
    : context(context), impl(std::make_unique<Impl>()) {}

StorageUniquer::~StorageUniquer() = default;

// Creates the table on first use. Two kinds that share a cache entry simply overwrite each other
// there; their tables remain in the map.
StorageUniquer::KindTable& StorageUniquer::getKindTable(TypeID kind) {
  Impl::CacheEntry& entry = impl->cache[Impl::cacheIndex(kind)];
  if (entry.kind == kind.getAsOpaquePointer() && entry.table)
    return *entry.table;
  std::unique_ptr<KindTable>& slot = impl->kinds[kind];
  if (!slot)
    slot = std::make_unique<KindTable>();
  entry.kind = kind.getAsOpaquePointer();
  entry.table = slot.get();
  return *slot;
}

// Creates nothing and leaves the cache alone, so queries about an unknown kind add no table.
const StorageUniquer::KindTable* StorageUniquer::findKindTable(TypeID kind) const {
  auto it = impl->kinds.find(kind);
  if (it == impl->kinds.end())
    return nullptr;
  return it->second.get();
}

// Returns the one storage that matches the key behind isEqual and hash, building it only if
// absent. Equal keys must give equal hashes, or a second storage for the same key would appear and
// comparing pointers would no longer decide equality.
BaseStorage*
StorageUniquer::getParametricStorage(TypeID kind, size_t hash,
                                     function_ref<bool(const BaseStorage*)> isEqual,
                                     function_ref<BaseStorage*(StorageAllocator&)> create) {
  KindTable& table = getKindTable(kind);
  // Without slots the mask below would wrap around to all ones.
  if (table.slots.empty())
    table.grow();
  size_t mask = table.slots.size() - 1;
  size_t index = hash & mask;
  // Ends because the load limit keeps at least a quarter of the slots free.
  for (;;) {
    const KindTable::Slot& slot = table.slots[index];
    if (!slot.storage)
      break;
    if (slot.hash == hash && isEqual(slot.storage))
      return slot.storage;
    index = (index + 1) & mask;
  }
  // Not found: create, then insert (growing first keeps the probe short).
  BaseStorage* storage = create(allocator);
  // With 16 slots the twelfth entry gives 48 > 48, which is false, and the thirteenth gives 52 >
  // 48, so the table grows to 32 first.
  if ((table.count + 1) * 4 > table.slots.size() * 3) {
    table.grow();
    // The index found above belongs to the old capacity, so the free slot has to be searched
    // again.
    mask = table.slots.size() - 1;
    index = hash & mask;
    while (table.slots[index].storage)
      index = (index + 1) & mask;
  }
  table.slots[index] = KindTable::Slot{hash, storage};
  ++table.count;
  return storage;
}

// The first call for a kind decides its storage; later calls ignore create. It is kept apart from
// the slots, so no hash is needed.
BaseStorage*
StorageUniquer::getSingletonStorage(TypeID kind,
                                    function_ref<BaseStorage*(StorageAllocator&)> create) {
  KindTable& table = getKindTable(kind);
  if (!table.singleton)
    table.singleton = create(allocator);
  return table.singleton;
}

size_t StorageUniquer::getNumStorages(TypeID kind) const {
  const KindTable* table = findKindTable(kind);
  if (!table)
    return 0;
  return table->count + (table->singleton ? 1 : 0);
}

//===----------------------------------------------------------------------===//
// Abstract kinds
//===----------------------------------------------------------------------===//

namespace {
/// The dialect named by the prefix of "ns.mnemonic", when loaded.
Dialect* lookupDialectByName(TavrelContext* ctx, StringRef name) {
  if (!ctx)
    return nullptr;
  size_t dot = name.find('.');
  if (dot == StringRef::npos)
    return nullptr;
  return ctx->getLoadedDialect(name.substr(0, dot));
}
} // namespace

// Remembers a dialect once found. A miss is not remembered, so a dialect loaded later is still
// picked up by the next call.
Dialect* AbstractType::getDialect() const {
  if (!dialect)
    dialect = lookupDialectByName(context, name);
  return dialect;
}

Dialect* AbstractAttribute::getDialect() const {
  if (!dialect)
    dialect = lookupDialectByName(context, name);
  return dialect;
}

// Registering a kind again keeps the existing object and its name, so pointers to it stay valid.
// Only a non-null dialect replaces the stored one.
void StorageUniquer::registerAbstractAttribute(TypeID kind, Dialect* dialect, StringRef name) {
  KindTable& table = getKindTable(kind);
  if (table.abstractAttribute) {
    if (dialect)
      table.abstractAttribute->dialect = dialect;
    return;
  }
  table.abstractAttribute = new (allocator.allocate<AbstractAttribute>())
      AbstractAttribute(kind, allocator.copyInto(name), dialect, context);
}

void StorageUniquer::registerAbstractType(TypeID kind, Dialect* dialect, StringRef name) {
  KindTable& table = getKindTable(kind);
  if (table.abstractType) {
    if (dialect)
      table.abstractType->dialect = dialect;
    return;
  }
  table.abstractType = new (allocator.allocate<AbstractType>())
      AbstractType(kind, allocator.copyInto(name), dialect, context);
}

// An entry that has no context yet receives this uniquer's, because getDialect cannot look up a
// name without one.
const AbstractAttribute& StorageUniquer::getOrRegisterAbstractAttribute(TypeID kind,
                                                                        StringRef name) {
  KindTable& table = getKindTable(kind);
  if (!table.abstractAttribute)
    registerAbstractAttribute(kind, lookupDialectByName(context, name), name);
  else if (!table.abstractAttribute->context)
    table.abstractAttribute->context = context;
  return *table.abstractAttribute;
}

const AbstractType& StorageUniquer::getOrRegisterAbstractType(TypeID kind, StringRef name) {
  KindTable& table = getKindTable(kind);
  if (!table.abstractType)
    registerAbstractType(kind, lookupDialectByName(context, name), name);
  else if (!table.abstractType->context)
    table.abstractType->context = context;
  return *table.abstractType;
}

// Returns null for an unregistered kind, unlike getOrRegisterAbstractAttribute.
const AbstractAttribute* StorageUniquer::lookupAbstractAttribute(TypeID kind) const {
  const KindTable* table = findKindTable(kind);
  return table ? table->abstractAttribute : nullptr;
}

const AbstractType* StorageUniquer::lookupAbstractType(TypeID kind) const {
  const KindTable* table = findKindTable(kind);
  return table ? table->abstractType : nullptr;
}

StorageUniquer& tavrel::detail::getContextUniquer(TavrelContext* ctx) {
  StorageUniquer& uniquer = ctx->getUniquer();
  if (!uniquer.getContext())
    uniquer.setContext(ctx);
  return uniquer;
}
