//===- Location.cpp - Source locations ------------------------------------===//
//
// Construction of the location kinds. Fused locations are normalised so
// equal sets of positions give the same location. Packed op locations keep
// their file names in a small context-owned table.
//
//===----------------------------------------------------------------------===//

#include "tavrel/ir/Location.h"

#include "AttributeDetail.h"
#include "ContextImpl.h"
#include "tavrel/ir/BuiltinAttributes.h"

#include "quarn/DenseSet.h"

using namespace tavrel;
using namespace tavrel::detail;

// Accepts the four attribute kinds a location can have. The get functions below build them in the
// context of their arguments, and a null name gives a null location. OpLocation is not among the
// kinds: it holds either a packed word or a FileLineColLoc.
bool LocationAttr::classof(Attribute attr) {
  return isa<UnknownLoc, FileLineColLoc, NameLoc, FusedLoc>(attr);
}

FileLineColLoc FileLineColLoc::get(StringAttr filename, unsigned line, unsigned column) {
  if (!filename)
    return FileLineColLoc();
  return Base::get(filename.getContext(), FileLineColLocStorage::KeyTy(filename, line, column));
}

FileLineColLoc FileLineColLoc::get(TavrelContext* ctx, StringRef filename, unsigned line,
                                   unsigned column) {
  return get(StringAttr::get(ctx, filename), line, column);
}

StringAttr FileLineColLoc::getFilename() const {
  // The key stores the name under a more general type, so the storage is cast back. This relies on
  // get accepting nothing but a StringAttr.
  return StringAttr(static_cast<const StringAttrStorage*>(getImpl()->filename.getImpl()));
}
unsigned FileLineColLoc::getLine() const {
  return getImpl()->line;
}
unsigned FileLineColLoc::getColumn() const {
  return getImpl()->column;
}

NameLoc NameLoc::get(StringAttr name) {
  if (!name)
    return NameLoc();
  return get(name, UnknownLoc::get(name.getContext()));
}

NameLoc NameLoc::get(StringAttr name, Location child) {
  if (!name)
    return NameLoc();
  // A null child becomes the unknown location, so getChildLoc has something to wrap.
  if (!child)
    child = UnknownLoc::get(name.getContext());
  return Base::get(name.getContext(), NameLocStorage::KeyTy(name, child));
}

StringAttr NameLoc::getName() const {
  return StringAttr(static_cast<const StringAttrStorage*>(getImpl()->name.getImpl()));
}

Location NameLoc::getChildLoc() const {
  return Location(getImpl()->child);
}

// The result need not be a FusedLoc. Without metadata, [A, fused[A, B], unknown] becomes fused[A,
// B], while [A, A] becomes plain A. First-seen order is kept.
Location FusedLoc::get(TavrelContext* ctx, ArrayRef<Location> locs, Attribute metadata) {
  SmallVector<Location, 4> unique;
  // A hash set keeps fusing many locations linear.
  quarn::DenseSet<const void*> seen;
  auto add = [&](Location loc) {
    if (!loc || isa<UnknownLoc>(loc))
      return;
    if (!seen.insert(loc.getAsOpaquePointer()).second)
      return;
    unique.push_back(loc);
  };
  for (Location loc : locs) {
    auto fused = dyn_cast_or_null<FusedLoc>(loc);
    // A fused location with metadata stays whole, because splicing in its parts would lose the
    // metadata. One level of flattening is enough for inputs built here, as their own lists were
    // flattened already.
    if (fused && !fused.getMetadata()) {
      for (Location inner : fused.getLocations())
        add(inner);
      continue;
    }
    add(loc);
  }
  if (unique.empty()) {
    if (!metadata)
      return UnknownLoc::get(ctx);
    // Metadata needs a location list to hang on, so an unknown position stands in when nothing
    // else is left.
    unique.push_back(UnknownLoc::get(ctx));
  }
  if (unique.size() == 1 && !metadata)
    return unique.front();
  return FusedLoc(Base::get(ctx, FusedLocStorage::KeyTy(ArrayRef<Location>(unique), metadata)));
}

ArrayRef<Location> FusedLoc::getLocations() const {
  return getImpl()->locations;
}
Attribute FusedLoc::getMetadata() const {
  return getImpl()->metadata;
}

//===----------------------------------------------------------------------===//
// OpLocation
//===----------------------------------------------------------------------===//

std::optional<unsigned> OpLocation::getFileIndex(StringAttr filename) {
  if (!filename)
    return std::nullopt;
  TavrelContextImpl& impl = filename.getContext()->getImpl();
  // The current table size is the index a new name will get, since push_back fills that slot next.
  // A known name keeps its old index, and the third distinct name gets 2.
  auto [it, inserted] =
      impl.locationFileIndex.try_emplace(filename.getAsOpaquePointer(), impl.locationFiles.size());
  if (inserted) {
    if (impl.locationFiles.size() >= (size_t(1) << kFileIndexBits)) {
      // The table is full, so the tentative entry is removed. Left in, it would map the name to a
      // slot that does not exist.
      impl.locationFileIndex.erase(it);
      return std::nullopt;
    }
    impl.locationFiles.push_back(filename);
  }
  return unsigned(it->second);
}

OpLocation OpLocation::get(StringAttr filename, std::optional<unsigned> fileIndex, unsigned line,
                           unsigned column) {
  if (!fileIndex || *fileIndex >= (1u << kFileIndexBits) || column >= (1u << kColumnBits))
    return OpLocation(FileLineColLoc::get(filename, line, column));
  OpLocation packed;
  // Each field is widened before its shift, as shifting a plain unsigned could push bits out.
  packed.word = kPackedTag | (uintptr_t(*fileIndex) << kFileShift) |
                (uintptr_t(line) << kLineShift) | (uintptr_t(column) << kColumnShift);
  return packed;
}

bool OpLocation::getFilePosition(TavrelContext* ctx, StringAttr& filename, unsigned& line,
                                 unsigned& column) const {
  if (isPacked()) {
    unsigned file = unsigned((word >> kFileShift) & ((uintptr_t(1) << kFileIndexBits) - 1));
    // The index means something only in the context whose table issued it, so ctx must be that
    // context.
    filename = ctx->getImpl().locationFiles[file];
    // Nothing masks off the column stored above. The narrowing cast drops it, which depends on the
    // line field being as wide as unsigned.
    line = unsigned(word >> kLineShift);
    column = unsigned(word >> kColumnShift);
    return true;
  }
  auto fileLoc = dyn_cast_or_null<FileLineColLoc>(getLocation(ctx));
  if (!fileLoc)
    return false;
  filename = fileLoc.getFilename();
  line = fileLoc.getLine();
  column = fileLoc.getColumn();
  return true;
}

// Call this only on a packed word. That branch of getFilePosition always fills the outputs and
// returns true, so the result is not checked here.
Location OpLocation::getPackedLocation(TavrelContext* ctx) const {
  StringAttr filename;
  unsigned line, column;
  getFilePosition(ctx, filename, line, column);
  return FileLineColLoc::get(filename, line, column);
}
