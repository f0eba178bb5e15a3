//===- Location.h - Source locations ----------------------------*- C++ -*-===//
//
// Locations are attributes: UnknownLoc (the placeholder of builders),
// FileLineColLoc (parser positions, "file.ir":3:7), NameLoc (a name with an
// optional child location) and FusedLoc (several locations with optional
// metadata). `Location` is the nullable handle every operation and block
// argument carries; any location kind converts to it. They print as
// `loc(unknown)`, `loc("file.ir":3:7)`, `loc("name")`, `loc(fused[...])`.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_LOCATION_H
#define TAVREL_IR_LOCATION_H

#include "tavrel/ir/Attributes.h"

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

inline raw_ostream& operator<<(raw_ostream& os, Location loc) {
  loc.print(os);
  return os;
}

} // namespace tavrel

#endif // TAVREL_IR_LOCATION_H
