//===- Location.h - Source locations ----------------------------*- C++ -*-===//
//
// Locations are attributes: UnknownLoc (the placeholder of builders),
// FileLineColLoc (parser positions, "file.ir":3:7), NameLoc (a name with an
// optional child location) and FusedLoc (several locations with optional
// metadata). `Location` is the nullable handle every operation and block
// argument carries; any location kind converts to it. They print as
// `loc(unknown)`, `loc("file.ir":3:7)`, `loc("name")`, `loc(fused[...])`.
// OpLocation is the one-word form an operation keeps: parsers pack a file
// position into it without uniquing anything, and the FileLineColLoc is made
// only when someone asks for the Location.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_LOCATION_H
#define TAVREL_IR_LOCATION_H

#include "tavrel/ir/Attributes.h"

#include <cstdint>
#include <optional>

namespace tavrel {
class StringAttr;

namespace detail {
struct FileLineColLocStorage;
struct NameLocStorage;
struct FusedLocStorage;
} // namespace detail

/// Base of the location attribute kinds.
class LocationAttr : public Attribute {
public:
  using Attribute::Attribute;
  LocationAttr() = default;
  explicit LocationAttr(Attribute attr) : Attribute(attr) {}
  static bool classof(Attribute attr);
};

/// The handle stored in operations and block arguments.
class Location : public LocationAttr {
public:
  using LocationAttr::LocationAttr;
  Location() = default;
  Location(LocationAttr loc) : LocationAttr(loc) {}
  explicit Location(Attribute attr) : LocationAttr(attr) {}

  /// Prints the `loc(...)` form.
  void print(raw_ostream& os) const;
  static bool classof(Attribute attr) { return LocationAttr::classof(attr); }
};

/// `loc(unknown)`.
class UnknownLoc : public Attribute::AttrBase<UnknownLoc, LocationAttr, detail::AttributeStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.unknown_loc";
  static UnknownLoc get(TavrelContext* ctx) { return Base::get(ctx); }
};

/// `loc("file.ir":3:7)`.
class FileLineColLoc
    : public Attribute::AttrBase<FileLineColLoc, LocationAttr, detail::FileLineColLocStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.file_line_col_loc";
  static FileLineColLoc get(StringAttr filename, unsigned line, unsigned column);
  static FileLineColLoc get(TavrelContext* ctx, StringRef filename, unsigned line, unsigned column);
  StringAttr getFilename() const;
  unsigned getLine() const;
  unsigned getColumn() const;
};

/// `loc("name")` or `loc("name"(child))`.
class NameLoc : public Attribute::AttrBase<NameLoc, LocationAttr, detail::NameLocStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.name_loc";
  /// The child defaults to UnknownLoc.
  static NameLoc get(StringAttr name);
  static NameLoc get(StringAttr name, Location child);
  StringAttr getName() const;
  Location getChildLoc() const;
};

/// `loc(fused[a, b])` or `loc(fused<meta>[a, b])`.
class FusedLoc : public Attribute::AttrBase<FusedLoc, LocationAttr, detail::FusedLocStorage> {
public:
  using Base::Base;
  static constexpr StringRef name = "builtin.fused_loc";
  /// Nested fused locations without metadata are flattened, duplicates and
  /// unknown locations dropped; one location left gives that location
  /// (without metadata), none gives UnknownLoc.
  static Location get(TavrelContext* ctx, ArrayRef<Location> locs, Attribute metadata = {});
  ArrayRef<Location> getLocations() const;
  Attribute getMetadata() const;
};

/// An operation's location as the operation stores it: either a Location or
/// a packed file position (an index into the context's table of file names,
/// the line and the column). Both forms answer the same uniqued Location, so
/// an op's location compares and prints as if it had been uniqued eagerly.
class OpLocation {
public:
  OpLocation() = default;
  explicit OpLocation(LocationAttr loc)
      : word(reinterpret_cast<uintptr_t>(loc.getAsOpaquePointer())) {}

  /// The index of `filename` in its context's table of file names (added
  /// when new), or none when the table is full.
  static std::optional<unsigned> getFileIndex(StringAttr filename);
  /// `filename`:`line`:`column`, packed when `fileIndex` (from getFileIndex
  /// of the same file name) is given and the fields fit, else uniqued now.
  static OpLocation get(StringAttr filename, std::optional<unsigned> fileIndex, unsigned line,
                        unsigned column);

  explicit operator bool() const { return word != 0; }
  bool isPacked() const { return word & kPackedTag; }
  /// The Location; a packed position is uniqued (in `ctx`) on each call.
  Location getLocation(TavrelContext* ctx) const {
    if (!isPacked())
      return Location(Attribute::getFromOpaquePointer(reinterpret_cast<const void*>(word)));
    return getPackedLocation(ctx);
  }
  /// The file position without uniquing it, when this is one (packed or a
  /// FileLineColLoc); false otherwise.
  bool getFilePosition(TavrelContext* ctx, StringAttr& filename, unsigned& line,
                       unsigned& column) const;

  static constexpr unsigned kFileIndexBits = 12;
  static constexpr unsigned kColumnBits = 19;

private:
  // Attribute storage is at least 8-byte aligned, so bit 0 of a pointer is
  // free for the tag. Packed: [column:19][line:32][file:12][tag:1].
  static constexpr uintptr_t kPackedTag = 1;
  static constexpr unsigned kFileShift = 1;
  static constexpr unsigned kLineShift = kFileShift + kFileIndexBits;
  static constexpr unsigned kColumnShift = kLineShift + 32;
  static_assert(kColumnShift + kColumnBits == 64, "the packed fields fill one word");
  static_assert(sizeof(uintptr_t) == 8, "packed positions need a 64-bit word");

  Location getPackedLocation(TavrelContext* ctx) const;

  uintptr_t word = 0;
};

inline raw_ostream& operator<<(raw_ostream& os, Location loc) {
  loc.print(os);
  return os;
}

} // namespace tavrel

#endif // TAVREL_IR_LOCATION_H
