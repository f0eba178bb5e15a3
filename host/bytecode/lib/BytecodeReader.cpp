//===- BytecodeReader.cpp - Reading IR from the binary format ----------------===//
//
// Reads the sections front to back. Every count is compared with the bytes
// left before anything is sized by it (each counted item takes at least one
// byte), every index with the table it points into, and every builtin value
// is checked before the uniquer sees it; the first fault is reported once,
// at its byte offset, and unwinds. Forward value references get a
// placeholder op that is replaced when the value is defined. Nesting of
// regions, attributes and affine expressions is bounded so that later
// recursive walks stay within the stack.
//
//===----------------------------------------------------------------------===//
#include "tavrel/bytecode/BytecodeReader.h"

#include "Encoding.h"

#include "tavrel/bytecode/BytecodeImplementation.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/bytecode/DialectBytecodeBuffer.h"
#include "tavrel/interfaces/BytecodeOpInterface.h"
#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"
#include "tavrel/ir/Verifier.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using namespace tavrel;
using namespace tavrel::bytecode;

namespace {

// The limits are in Encoding.h (the writer checks them too).

/// The most block arguments room is made for ahead of reading them (more
/// grow the list): a count is only checked against the bytes left, and a
/// bad one should not allocate many times the stream's size.
constexpr uint64_t kMaxReservedArguments = 1u << 16;

// The switch has no default, so the return after it answers only for a value outside the
// enumerators. The names appear in error messages alone; the stream identifies a section by its id
// byte.
StringRef getSectionName(Section section) {
  switch (section) {
  case Section::Strings:
    return "strings";
  case Section::Dialects:
    return "dialects";
  case Section::AttributesAndTypes:
    return "attributes and types";
  case Section::IR:
    return "ir";
  }
  return "unknown";
}

/// A bounded window of the stream.
struct Cursor {
  // Every reader keeps pos at or before end, and remaining() depends on it: the difference is cast
  // to an unsigned 64-bit number, so a pos one past end would look like almost unlimited room and
  // defeat the bounds checks built on it.
  const uint8_t* pos;
  const uint8_t* end;
  uint64_t remaining() const { return uint64_t(end - pos); }
  bool atEnd() const { return pos == end; }
};

// What readOp needs to know about an op name, looked up once in readDialects instead of once per
// op. The entries sit in a table that no longer grows when ops are read, so readOp may hold a
// reference to one and update its cached properties in place.
struct OpNameEntry {
  OperationName name;
  // Null for a name that is not registered; readOp then takes the op only if the context allows
  // unregistered dialects, and never accepts a properties attribute for it.
  const detail::OperationModel* model;
  // Null when the op does not read its own properties. That decides in readOp which of the two
  // stream forms is legal: with an interface the byte blob, without one the attribute.
  const BytecodeOpInterface::Concept* bytecodeIface;
  /// The last op of the name read with a properties attribute, and that
  /// attribute: ops of one name mostly carry equal ones (payload ops above
  /// all), and copying the record costs far less than converting again.
  Operation* lastPropertiesOp = nullptr;
  Attribute lastPropertiesAttr;
};

// Reads one stream, once. The section readers fill the tables below in stream order, and each
// later section looks things up in the earlier ones, so their order cannot change. The string
// table holds views into the caller's buffer, which therefore has to outlive the reader. A failed
// read leaves partial IR in the target block for the caller to erase; the destructor only clears
// the placeholders.
class ModuleReader {
public:
  ModuleReader(StringRef buffer, const ParserConfig& config, StringRef sourceName)
      : context(config.getContext()), sourceName(sourceName),
        base(reinterpret_cast<const uint8_t*>(buffer.data())), bufferEnd(base + buffer.size()) {}
  ~ModuleReader();

  LogicalResult read(Block* into);

private:
  //===--- Errors and scalars ---------------------------------------------===//

  InFlightDiagnostic emitErrorAt(const uint8_t* at) {
    // The column is the distance from the start of the whole stream, so `at` has to point into
    // that buffer (its end is fine), also when the error arises in a section's or an entry's
    // window.
    return emitError(FileLineColLoc::get(context, sourceName, 0, unsigned(at - base)));
  }
  // The readers below are called per op and inline where they are used; the
  // longer varints and the errors are out of line, so that they stay small.
  [[gnu::always_inline]] LogicalResult readVarInt(Cursor& c, uint64_t& result) {
    // Values below 128 take a single byte, whose high bit is clear, and end here. An empty window
    // or a set high bit goes to the longer path with nothing consumed.
    if (c.pos != c.end && *c.pos < 0x80) [[likely]] {
      result = *c.pos++;
      return success();
    }
    return readLongVarInt(c, result);
  }
  [[gnu::noinline]] LogicalResult readLongVarInt(Cursor& c, uint64_t& result) {
    // With this many bytes left, a varint ending within them can be neither
    // truncated nor overlong (that takes a tenth byte): value references of
    // a long block, mostly, take this way.
    constexpr unsigned kUncheckedBytes = 8;
    // The loop looks at bytes without moving c.pos until it finds the last one, so falling through
    // leaves the checked reader at the start of the varint. Example: 0x96 0x01 gives 0x16 | (1 <<
    // 7) = 150 and consumes two bytes. Eight bytes carry at most 56 bits, so no shift here can
    // lose any.
    if (c.remaining() >= kUncheckedBytes) {
      uint64_t value = 0;
      for (unsigned i = 0; i < kUncheckedBytes; ++i) {
        uint8_t byte = c.pos[i];
        value |= uint64_t(byte & 0x7F) << (7 * i);
        if (byte < 0x80) {
          result = value;
          c.pos += i + 1;
          return success();
        }
      }
    }
    return readCheckedVarInt(c, result);
  }
  [[gnu::cold]] [[gnu::noinline]] LogicalResult readCheckedVarInt(Cursor& c, uint64_t& result) {
    // Kept because decoding moves c.pos, while the error should point at the first byte of the
    // varint.
    const uint8_t* start = c.pos;
    switch (decodeVarInt(c.pos, c.end, result)) {
    case VarIntStatus::Ok:
      return success();
    case VarIntStatus::Truncated:
      return emitErrorAt(start) << "unexpected end of bytecode";
    case VarIntStatus::Overlong:
      return emitErrorAt(start) << "malformed varint";
    }
    return failure();
  }
  LogicalResult readSignedVarInt(Cursor& c, int64_t& result) {
    uint64_t encoded;
    if (failed(readVarInt(c, encoded)))
      return failure();
    // Zigzag puts the sign in the lowest bit, so that small negative numbers stay short: encoded
    // 0, 1, 2, 3 stand for 0, -1, 1, -2.
    result = zigzagDecode(encoded);
    return success();
  }
  LogicalResult readByte(Cursor& c, uint8_t& result) {
    if (c.atEnd())
      return emitErrorAt(c.pos) << "unexpected end of bytecode";
    result = *c.pos++;
    return success();
  }
  /// A count of items of at least one byte each.
  [[gnu::always_inline]] LogicalResult readCount(Cursor& c, uint64_t& count, StringRef what) {
    const uint8_t* start = c.pos;
    if (failed(readVarInt(c, count)))
      return failure();
    // The comparison is made after the count itself was consumed, so it is against the bytes its
    // items can really occupy. Callers rely on this when they reserve by the count: a count of
    // 1000 with 20 bytes left fails here, before any allocation.
    if (count > c.remaining()) [[unlikely]]
      return reportCountBeyondEnd(start, what, count, c.remaining());
    return success();
  }
  [[gnu::cold]] [[gnu::noinline]] LogicalResult
  reportCountBeyondEnd(const uint8_t* start, StringRef what, uint64_t count, uint64_t left) {
    return emitErrorAt(start) << what << " count " << count << " exceeds the " << left
                              << " bytes left";
  }
  LogicalResult readUnsigned32(Cursor& c, unsigned& result, StringRef what) {
    const uint8_t* start = c.pos;
    uint64_t value;
    if (failed(readVarInt(c, value)))
      return failure();
    // The check comes before the narrowing: a value of 4294967297 would otherwise turn into 1 and
    // be accepted.
    if (value > std::numeric_limits<unsigned>::max()) [[unlikely]]
      return reportTooLarge(start, what, value);
    result = unsigned(value);
    return success();
  }
  // Splits the next length-prefixed piece off `c` into `sub`. The piece gets its own end, so
  // whatever reads it cannot run into the bytes that follow, and `c` already stands behind it,
  // whether or not the piece is read to its end.
  LogicalResult readSubCursor(Cursor& c, Cursor& sub, StringRef what) {
    const uint8_t* start = c.pos;
    uint64_t size;
    if (failed(readVarInt(c, size)))
      return failure();
    if (size > c.remaining())
      return emitErrorAt(start) << what << " of " << size << " bytes exceeds the " << c.remaining()
                                << " bytes left";
    sub = Cursor{c.pos, c.pos + size};
    c.pos += size;
    return success();
  }
  // Called once a window should be used up. Leftover bytes mean that the stream and this reader
  // disagree about the layout, so they are an error instead of being skipped.
  LogicalResult expectConsumed(const Cursor& c, StringRef what) {
    if (c.atEnd())
      return success();
    return emitErrorAt(c.pos) << what << " holds " << c.remaining() << " unread bytes";
  }

  //===--- Table references -----------------------------------------------===//

  LogicalResult readString(Cursor& c, StringRef& result) {
    const uint8_t* start = c.pos;
    uint64_t index;
    if (failed(readVarInt(c, index)))
      return failure();
    if (index >= strings.size()) [[unlikely]]
      return reportIndexOutOfRange(start, "string", index, strings.size());
    // The text is a view into the stream's buffer, not a copy.
    result = strings[size_t(index)];
    return success();
  }
  LogicalResult readAttrIndex(Cursor& c, uint64_t& index) {
    const uint8_t* start = c.pos;
    if (failed(readVarInt(c, index)))
      return failure();
    if (index >= attributes.size()) [[unlikely]]
      return reportIndexOutOfRange(start, "attribute", index, attributes.size());
    return success();
  }
  /// "<what> index <index> out of range: the stream has <size> <what>s".
  [[gnu::cold]] [[gnu::noinline]] LogicalResult
  reportIndexOutOfRange(const uint8_t* start, StringRef what, uint64_t index, size_t size) {
    return emitErrorAt(start) << what << " index " << index << " out of range: the stream has "
                              << size << " " << what << "s";
  }
  /// An attribute reference; `depth` grows to cover it.
  LogicalResult readAttr(Cursor& c, Attribute& result, unsigned& depth) {
    uint64_t index;
    if (failed(readAttrIndex(c, index)))
      return failure();
    result = attributes[size_t(index)];
    // A holder is one level deeper than the deepest thing it refers to. An entry that refers to
    // attributes of depth 0 and 3 ends at max(0 + 1, 3 + 1) = 4. The maximum is taken because one
    // entry calls this once per reference.
    depth = std::max(depth, attributeDepth[size_t(index)] + 1u);
    return success();
  }
  LogicalResult readOptionalAttr(Cursor& c, Attribute& result, unsigned& depth) {
    const uint8_t* start = c.pos;
    uint64_t encoded;
    if (failed(readVarInt(c, encoded)))
      return failure();
    if (encoded == 0) {
      result = Attribute();
      return success();
    }
    // Zero was handled above, so the subtraction cannot wrap. An encoded 5 means attributes[4].
    if (encoded - 1 >= attributes.size()) [[unlikely]]
      return reportIndexOutOfRange(start, "attribute", encoded - 1, attributes.size());
    result = attributes[size_t(encoded - 1)];
    depth = std::max(depth, attributeDepth[size_t(encoded - 1)] + 1u);
    return success();
  }
  LogicalResult readTypeIndex(Cursor& c, uint64_t& index) {
    const uint8_t* start = c.pos;
    if (failed(readVarInt(c, index)))
      return failure();
    if (index >= types.size()) [[unlikely]]
      return reportIndexOutOfRange(start, "type", index, types.size());
    return success();
  }
  LogicalResult readType(Cursor& c, Type& result, unsigned& depth) {
    uint64_t index;
    if (failed(readTypeIndex(c, index)))
      return failure();
    result = types[size_t(index)];
    // Types and attributes share one depth count, since each can contain the other: a type
    // attribute holds a type, and a tensor type can hold an encoding attribute.
    depth = std::max(depth, typeDepth[size_t(index)] + 1u);
    return success();
  }
  /// The type of a value: no depth to track outside the entries.
  LogicalResult readType(Cursor& c, Type& result) {
    uint64_t index;
    if (failed(readTypeIndex(c, index)))
      return failure();
    result = types[size_t(index)];
    return success();
  }
  template <typename T>
  LogicalResult readAttrOf(Cursor& c, T& result, StringRef what, unsigned& depth) {
    const uint8_t* start = c.pos;
    Attribute attr;
    if (failed(readAttr(c, attr, depth)))
      return failure();
    // The index was in range, but the entry may be of another kind than the caller needs. The
    // depth has been raised by then, which does no harm because a mismatch ends the read.
    result = dyn_cast<T>(attr);
    if (!result)
      return emitErrorAt(start) << "expected " << what << ", got " << attr;
    return success();
  }
  /// An op's or block argument's location: a table reference, or a file
  /// location inline relative to the previous inline one (kept packed for
  /// ops, see OpLocation).
  LogicalResult readLocation(Cursor& c, Location& result) {
    OpLocation loc;
    if (failed(readOpLocation(c, loc)))
      return failure();
    result = loc.getLocation(context);
    return success();
  }
  LogicalResult readOpLocation(Cursor& c, OpLocation& result) {
    const uint8_t* start = c.pos;
    uint64_t header;
    if (failed(readVarInt(c, header)))
      return failure();
    if (!(header & 1)) {
      // Header 6 refers to attribute 3. The low bit is the inline flag, so a table reference costs
      // one bit of the index.
      uint64_t index = header >> 1;
      // lastLocationRef starts at the largest 64-bit number. An index that was shifted right by
      // one cannot reach it, so the first reference always takes the full path below.
      if (index == lastLocationRef) {
        result = lastLocationRefForm;
        return success();
      }
      if (index >= attributes.size()) [[unlikely]]
        return reportIndexOutOfRange(start, "attribute", index, attributes.size());
      auto loc = dyn_cast<LocationAttr>(attributes[size_t(index)]);
      if (!loc) [[unlikely]]
        return reportNotALocation(start, index);
      result = OpLocation(loc);
      lastLocationRef = index;
      lastLocationRefForm = result;
      return success();
    }
    // Of the odd headers only 1 (a file index follows) and 3 (same file as before) have a meaning;
    // 5 and above are refused.
    if (header > 3) [[unlikely]]
      return reportBadLocationHeader(start, header);
    if (!(header & 2)) {
      StringRef file;
      if (failed(readString(c, file)))
        return failure();
      lastFile = StringAttr::get(context, file);
      // lastFile and lastFileIndex describe the same file and have to change together, because
      // later locations with header 3 pass both on without looking at the file again.
      lastFileIndex = OpLocation::getFileIndex(lastFile);
    } else if (!lastFile) [[unlikely]] {
      return reportNoPreviousFile(start);
    }
    const uint8_t* lineStart = c.pos;
    int64_t lineDelta;
    unsigned column = 0;
    if (failed(readSignedVarInt(c, lineDelta)))
      return failure();
    // lastLine fits 32 bits, so a difference beyond them is out of range
    // before the sum could overflow.
    constexpr int64_t kMaxLine = std::numeric_limits<unsigned>::max();
    int64_t line = lineDelta >= -kMaxLine && lineDelta <= kMaxLine ? lastLine + lineDelta : -1;
    if (line < 0 || line > kMaxLine) [[unlikely]]
      return reportLineOutOfRange(lineStart, lineDelta);
    if (failed(readUnsigned32(c, column, "column")))
      return failure();
    // Stored only after the column was read as well. Locations from the table do not touch it: the
    // next inline difference counts from the previous inline location, however many table
    // references lie between, and the stream has to be read strictly in order for this to work.
    lastLine = line;
    result = OpLocation::get(lastFile, lastFileIndex, unsigned(line), column);
    return success();
  }
  // The errors of the readers above, out of line so that the readers stay
  // small.
  [[gnu::cold]] [[gnu::noinline]] LogicalResult reportTooLarge(const uint8_t* start, StringRef what,
                                                               uint64_t value) {
    return emitErrorAt(start) << what << " " << value << " is too large";
  }
  [[gnu::cold]] [[gnu::noinline]] LogicalResult reportNotALocation(const uint8_t* start,
                                                                   uint64_t index) {
    return emitErrorAt(start) << "expected a location, got " << attributes[size_t(index)];
  }
  [[gnu::cold]] [[gnu::noinline]] LogicalResult reportBadLocationHeader(const uint8_t* start,
                                                                        uint64_t header) {
    return emitErrorAt(start) << "invalid location header " << header;
  }
  [[gnu::cold]] [[gnu::noinline]] LogicalResult reportNoPreviousFile(const uint8_t* start) {
    return emitErrorAt(start) << "location refers to the previous file, but there is none";
  }
  [[gnu::cold]] [[gnu::noinline]] LogicalResult reportUnregistered(const uint8_t* start,
                                                                   OperationName name) {
    return emitErrorAt(start) << "operation '" << name.getStringRef() << "' is unregistered";
  }
  [[gnu::cold]] [[gnu::noinline]] LogicalResult reportBadMask(const uint8_t* start, uint8_t mask) {
    return emitErrorAt(start) << "invalid op mask " << unsigned(mask);
  }
  [[gnu::cold]] [[gnu::noinline]] LogicalResult reportLineOutOfRange(const uint8_t* start,
                                                                     int64_t lineDelta) {
    return emitErrorAt(start) << "line difference " << lineDelta << " leaves the range of lines";
  }
  // Reads a rank and that many signed extents, and appends them to `shape`. A negative extent
  // counts as not static. The element count is tested only when all extents are static, since it
  // has no fixed value otherwise; a rank of 0 passes as static.
  LogicalResult readShape(Cursor& c, SmallVectorImpl<int64_t>& shape) {
    const uint8_t* start = c.pos;
    uint64_t rank;
    if (failed(readCount(c, rank, "shape")))
      return failure();
    shape.reserve(size_t(rank));
    for (uint64_t i = 0; i < rank; ++i) {
      int64_t extent;
      if (failed(readSignedVarInt(c, extent)))
        return failure();
      shape.push_back(extent);
    }
    bool allStatic =
        std::all_of(shape.begin(), shape.end(), [](int64_t extent) { return extent >= 0; });
    // A negative product signals overflow. Refusing it here keeps such a shape away from the type
    // constructors called after this function.
    if (allStatic && ShapedType::getNumElements(shape) < 0)
      return emitErrorAt(start) << "the number of elements of this shape overflows int64";
    return success();
  }

  //===--- Sections -------------------------------------------------------===//

  LogicalResult readSection(Cursor& c, Section expected, Cursor& payload);
  // The section readers take their cursor by value: read() has already split the payload off and
  // moved on, so nothing needs to know where they stopped. Each one checks by itself that it used
  // its payload up.
  LogicalResult readStrings(Cursor c);
  LogicalResult readDialects(Cursor c);
  LogicalResult readEntries(Cursor c);
  LogicalResult readIR(Cursor c, Block* into);

  LogicalResult readNativeAttr(Cursor& c, uint64_t code, Attribute& result, unsigned& depth);
  LogicalResult readNativeType(Cursor& c, uint64_t code, Type& result, unsigned& depth);
  LogicalResult readAffineMap(Cursor& c, Attribute& result);
  LogicalResult readDenseElements(Cursor& c, Attribute& result, unsigned& depth);
  LogicalResult readDenseArray(Cursor& c, Attribute& result, unsigned& depth);
  template <typename T>
  LogicalResult readHookEntry(Cursor c, uint64_t dialectNumber, bool isType, T& result);
  template <typename T> LogicalResult readTextEntry(Cursor c, bool isType, T& result);

  //===--- The IR ---------------------------------------------------------===//

  /// One op (without its regions' contents), appended to `block`.
  LogicalResult readOp(Cursor& c, Block* block, ArrayRef<Block*> regionBlocks, Operation*& result);
  /// The blocks of `region` with their arguments (not their ops).
  LogicalResult readRegionBlocks(Cursor& c, Region& region, SmallVectorImpl<Block*>& blocks);
  /// The regions of `op`, and everything nested in them.
  LogicalResult readNestedRegions(Cursor& c, Operation* op);
  // `definedBefore` is the number of values defined when the op began. References are relative to
  // it, so all operands of one op count from the same point.
  LogicalResult readValueRef(Cursor& c, uint64_t definedBefore, Value& result);
  [[gnu::cold]] [[gnu::noinline]] LogicalResult reportValueRefBeforeFirst(const uint8_t* at,
                                                                          int64_t delta);
  [[gnu::cold]] [[gnu::noinline]] LogicalResult reportValueRefBeyondDeclared(const uint8_t* at);
  // Despite its name this sets nothing aside; it checks that `count` more values fit the declared
  // total. It has to pass before the matching defineValue calls. That keeps values.size() at or
  // below numDeclaredValues, and so the subtraction here from wrapping.
  LogicalResult reserveValues(const uint8_t* at, uint64_t count) {
    if (count > numDeclaredValues - values.size()) [[unlikely]]
      return reportTooManyValues(at);
    return success();
  }
  [[gnu::cold]] [[gnu::noinline]] LogicalResult reportTooManyValues(const uint8_t* at);
  // Gives `value` the next number. The order of the calls is the numbering, so results and block
  // arguments have to be defined in exactly the order the writer counted them.
  void defineValue(Value value) {
    uint64_t id = values.size();
    values.push_back(value);
    // Most streams have few forward references, so the lookup per value is skipped while none is
    // pending.
    if (!placeholders.empty()) [[unlikely]]
      resolvePlaceholder(id, value);
  }
  /// Replaces the uses of value `id` made before its definition.
  [[gnu::noinline]] void resolvePlaceholder(uint64_t id, Value value);
  Value getPlaceholder(uint64_t id);

  TavrelContext* context;
  StringRef sourceName;
  const uint8_t* base;
  const uint8_t* bufferEnd;
  int64_t version = 0;

  // The tables that indices in the stream refer to. An index is valid only against what has been
  // read so far, which is why each lookup compares it with the current size.
  std::vector<StringRef> strings;
  std::vector<Dialect*> dialects;
  // Parallel to `dialects`. It keeps the namespace for error messages where the dialect itself is
  // null.
  std::vector<StringRef> dialectNames;
  std::vector<OpNameEntry> opNames;
  std::vector<Attribute> attributes;
  // Parallel to `attributes`: the nesting depth recorded for each entry, from which the depth of
  // entries referring to it is worked out. typeDepth does the same for `types`.
  std::vector<unsigned> attributeDepth;
  std::vector<Type> types;
  std::vector<unsigned> typeDepth;

  // All values defined so far, indexed by their number in the stream.
  std::vector<Value> values;
  uint64_t numDeclaredValues = 0;
  std::unordered_map<uint64_t, Operation*> placeholders;
  // The last location referenced from the table: payload ops and their
  // arguments mostly share one, whose kind is then not tested again.
  uint64_t lastLocationRef = ~uint64_t(0);
  OpLocation lastLocationRefForm;
  // The previous inline location (see readLocation).
  StringAttr lastFile;
  std::optional<unsigned> lastFileIndex;
  // Stays within 0 to 4294967295, which the overflow reasoning in readOpLocation depends on.
  int64_t lastLine = 0;
};

// Runs before the caller erases the partial IR (see readBytecodeFile). After a successful read the
// map is empty and there is nothing to do.
ModuleReader::~ModuleReader() {
  // Placeholders left by a failed read: their users (the partial IR, which
  // the caller erases) lose these operands here.
  for (auto& entry : placeholders) {
    Value(entry.second->getResult(0)).dropAllUses();
    entry.second->destroy();
  }
}

// Takes the next section, which has to carry the id `expected`: sections may be neither left out
// nor reordered. On success `payload` covers its contents and `c` stands at the next section.
LogicalResult ModuleReader::readSection(Cursor& c, Section expected, Cursor& payload) {
  const uint8_t* start = c.pos;
  uint8_t id;
  if (failed(readByte(c, id)))
    return failure();
  if (id != uint8_t(expected))
    return emitErrorAt(start) << "expected the " << getSectionName(expected) << " section (id "
                              << unsigned(expected) << "), found id " << unsigned(id);
  return readSubCursor(c, payload, StringRef("section"));
}

// Each section is read before the frame of the next one is looked at, because its tables are
// needed there. Only the ir payload waits: it is split off first and read last.
LogicalResult ModuleReader::read(Block* into) {
  Cursor c{base, bufferEnd};
  if (c.remaining() < sizeof(kBytecodeMagic) ||
      std::memcmp(c.pos, kBytecodeMagic, sizeof(kBytecodeMagic)) != 0)
    return emitErrorAt(c.pos) << "input is not bytecode (bad magic number)";
  c.pos += sizeof(kBytecodeMagic);

  const uint8_t* versionStart = c.pos;
  uint64_t streamVersion;
  if (failed(readVarInt(c, streamVersion)))
    return failure();
  if (streamVersion < uint64_t(kMinSupportedBytecodeVersion) ||
      streamVersion > uint64_t(kCurrentBytecodeVersion))
    return emitErrorAt(versionStart)
           << "unsupported bytecode version " << streamVersion << " (this reader reads versions "
           << kMinSupportedBytecodeVersion << " to " << kCurrentBytecodeVersion << ")";
  version = int64_t(streamVersion);

  Cursor payload{};
  if (failed(readSection(c, Section::Strings, payload)) || failed(readStrings(payload)) ||
      failed(readSection(c, Section::Dialects, payload)) || failed(readDialects(payload)) ||
      failed(readSection(c, Section::AttributesAndTypes, payload)) ||
      failed(readEntries(payload)) || failed(readSection(c, Section::IR, payload)))
    return failure();
  // Tested before readIR, so that a stream with trailing bytes is refused before any op has been
  // added to `into`.
  if (!c.atEnd())
    return emitErrorAt(c.pos) << c.remaining() << " bytes follow the last section";
  return readIR(payload, into);
}

LogicalResult ModuleReader::readStrings(Cursor c) {
  uint64_t count;
  if (failed(readCount(c, count, "string")))
    return failure();
  // All lengths come before the first text, so they have to be collected before any string can be
  // cut out. Lengths 3, 0, 2 followed by "abcde" give "abc", "" and "de".
  std::vector<uint64_t> lengths;
  lengths.reserve(size_t(count));
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t length;
    if (failed(readVarInt(c, length)))
      return failure();
    lengths.push_back(length);
  }
  strings.reserve(size_t(count));
  for (uint64_t length : lengths) {
    // The lengths were not checked when they were read. Each is compared here with what the
    // earlier texts left over, so their sum never has to be formed and cannot overflow.
    if (length > c.remaining())
      return emitErrorAt(c.pos) << "string of " << length << " bytes exceeds the " << c.remaining()
                                << " bytes left";
    strings.push_back(StringRef(reinterpret_cast<const char*>(c.pos), size_t(length)));
    c.pos += length;
  }
  return expectConsumed(c, "the strings section");
}

// Fills the dialect table and then the op name table. Loading the dialects comes first on purpose:
// the lookup of a registered op name below finds an op only once its dialect has registered it.
LogicalResult ModuleReader::readDialects(Cursor c) {
  uint64_t count;
  if (failed(readCount(c, count, "dialect")))
    return failure();
  for (uint64_t i = 0; i < count; ++i) {
    StringRef ns;
    if (failed(readString(c, ns)))
      return failure();
    // Unknown namespaces stay null: their ops read as unregistered ones and
    // their attributes fail when one is read.
    Dialect* dialect = context->getLoadedDialect(ns);
    if (!dialect)
      dialect = context->getOrLoadDialect(ns);
    dialects.push_back(dialect);
    dialectNames.push_back(ns);
  }
  if (failed(readCount(c, count, "op name")))
    return failure();
  for (uint64_t i = 0; i < count; ++i) {
    StringRef name;
    if (failed(readString(c, name)))
      return failure();
    // An unregistered name is no error yet. It gets an entry with null model and interface, and
    // readOp decides when an op really uses it.
    OperationName opName(name, context);
    std::optional<RegisteredOperationName> info = opName.getRegisteredInfo();
    OpNameEntry entry{opName, nullptr, nullptr, nullptr, Attribute()};
    if (info) {
      entry.model = &info->getModel();
      entry.bytecodeIface = BytecodeOpInterface::getInterfaceForName(*info);
    }
    opNames.push_back(entry);
  }
  return expectConsumed(c, "the dialects section");
}

//===----------------------------------------------------------------------===//
// Attributes and types
//===----------------------------------------------------------------------===//

LogicalResult ModuleReader::readEntries(Cursor c) {
  // Entries are added to the tables one at a time, so an entry can refer only to those before it.
  // That rules out cycles and means the depth of everything it refers to is already known.
  uint64_t count;
  if (failed(readCount(c, count, "attribute and type")))
    return failure();
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entryStart = c.pos;
    uint64_t header;
    if (failed(readVarInt(c, header)))
      return failure();
    // Header 17 is binary 10 00 1: a type, encoding 0 (native), code 2, hence a builtin integer
    // type. Header 10 is binary 1 01 0: an attribute, encoding 1 (dialect hook), read by dialect
    // number 1.
    bool isType = header & 1;
    uint64_t encoding = (header >> 1) & 3;
    uint64_t code = header >> 3;
    Cursor payload{};
    if (failed(readSubCursor(c, payload, "entry")))
      return failure();

    // Stays 0 for an entry without references; the native readers raise it through readAttr and
    // readType. An integer type has depth 0, an integer attribute of it 1, and an array of such
    // attributes 2.
    unsigned depth = 0;
    Attribute attr;
    Type type;
    switch (EntryEncoding(encoding)) {
    case EntryEncoding::Native:
      if (isType ? failed(readNativeType(payload, code, type, depth))
                 : failed(readNativeAttr(payload, code, attr, depth)))
        return failure();
      // Only native entries are checked here. readHookEntry compares its own reader's position
      // with the end, and a text entry hands its whole payload to the parser.
      if (failed(expectConsumed(payload, isType ? "a type entry" : "an attribute entry")))
        return failure();
      break;
    case EntryEncoding::DialectHook:
      if (isType ? failed(readHookEntry(payload, code, true, type))
                 : failed(readHookEntry(payload, code, false, attr)))
        return failure();
      break;
    case EntryEncoding::Text:
      if (isType ? failed(readTextEntry(payload, true, type))
                 : failed(readTextEntry(payload, false, attr)))
        return failure();
      break;
    default:
      return emitErrorAt(entryStart) << "invalid attribute/type entry encoding " << encoding;
    }
    if (depth > kMaxAttributeDepth)
      return emitErrorAt(entryStart)
             << "attributes and types nested deeper than " << kMaxAttributeDepth;
    // Attributes and types share the entry list but are numbered apart: after the entries type,
    // attribute, type, the last one is type 1 and the attribute is attribute 0. Table and depth
    // have to grow together.
    if (isType) {
      types.push_back(type);
      typeDepth.push_back(depth);
    } else {
      attributes.push_back(attr);
      attributeDepth.push_back(depth);
    }
  }
  return expectConsumed(c, "the attributes and types section");
}

// Lets a dialect's own interface read the entry. `isType` has to agree with T, but only T selects
// the hook; `isType` merely words the messages.
template <typename T>
LogicalResult ModuleReader::readHookEntry(Cursor c, uint64_t dialectNumber, bool isType,
                                          T& result) {
  StringRef what = isType ? "types" : "attributes";
  if (dialectNumber >= dialects.size())
    return emitErrorAt(c.pos) << "dialect index " << dialectNumber
                              << " out of range: the stream has " << dialects.size() << " dialects";
  Dialect* dialect = dialects[size_t(dialectNumber)];
  if (!dialect)
    return emitErrorAt(c.pos) << "dialect '" << dialectNames[size_t(dialectNumber)]
                              << "' is not available to read its " << what;
  auto* iface = dialect->getRegisteredInterface<BytecodeDialectInterface>();
  if (!iface)
    return emitErrorAt(c.pos) << "dialect '" << dialect->getNamespace() << "' does not read "
                              << what << " from bytecode";
  // The hook gets a reader confined to this payload, with the tables as they stand now, so it too
  // can refer only to earlier entries. The base offset turns the reader's own positions into
  // offsets in the whole stream, which its errors then show.
  BufferDialectBytecodeReader reader(context, ArrayRef<uint8_t>(c.pos, size_t(c.remaining())),
                                     version, attributes, types, strings, sourceName,
                                     uint64_t(c.pos - base));
  if constexpr (std::is_same_v<T, Type>)
    result = iface->readType(reader);
  else
    result = iface->readAttribute(reader);
  if (!result) {
    // A hook that already explained its failure is not followed by a second, vaguer error; one
    // that returned null silently still yields a message.
    if (!reader.hasReportedError())
      emitErrorAt(c.pos) << "dialect '" << dialect->getNamespace() << "' failed to read one of its "
                         << what;
    return failure();
  }
  if (!reader.atEnd())
    return emitErrorAt(c.pos + reader.getPosition())
           << "dialect '" << dialect->getNamespace() << "' left " << reader.getNumRemainingBytes()
           << " bytes of an entry unread";
  return success();
}

namespace {
/// Holds an entry read from text to the limits its native form obeys:
/// nesting depth, affine map inputs and fused location sizes. Answers the
/// first limit broken, as a message; empty when all hold.
class TextEntryLimits {
public:
  // The object is used for one check: `message` is written by the visit that fails, and the
  // failure then unwinds without further visits, so the first broken limit is the one returned.
  std::string check(Attribute attr) { return visit(attr, 0) ? std::string() : message; }
  std::string check(Type type) { return visit(type, 0) ? std::string() : message; }

private:
  bool deeper(unsigned depth) {
    if (depth <= kMaxAttributeDepth)
      return true;
    message = "attributes and types nested deeper than " + std::to_string(kMaxAttributeDepth);
    return false;
  }
  // Walks down through the containers listed below. The depth test comes before the descent, so
  // the walk's own recursion stops at the limit as well, however deep the parsed value is.
  bool visit(Attribute attr, unsigned depth) {
    // Optional parts, such as a tensor's encoding or a fused location's metadata, are passed in
    // without a test, so null counts as within the limits.
    if (!attr)
      return true;
    if (!deeper(depth + 1))
      return false;
    if (auto array = dyn_cast<ArrayAttr>(attr)) {
      for (Attribute element : array.getValue())
        if (!visit(element, depth + 1))
          return false;
    } else if (auto dict = dyn_cast<DictionaryAttr>(attr)) {
      for (const NamedAttribute& entry : dict.getValue())
        if (!visit(entry.getValue(), depth + 1))
          return false;
    } else if (auto typeAttr = dyn_cast<TypeAttr>(attr)) {
      return visit(typeAttr.getValue(), depth + 1);
    } else if (auto mapAttr = dyn_cast<AffineMapAttr>(attr)) {
      AffineMap map = mapAttr.getValue();
      if (map.getNumDims() > kMaxAffineInputs || map.getNumSymbols() > kMaxAffineInputs) {
        message = "affine map of " + std::to_string(map.getNumDims()) + " dims and " +
                  std::to_string(map.getNumSymbols()) + " symbols exceeds the limit of " +
                  std::to_string(kMaxAffineInputs);
        return false;
      }
    } else if (auto fused = dyn_cast<FusedLoc>(attr)) {
      if (fused.getLocations().size() > kMaxFusedLocations) {
        message = "fused location of " + std::to_string(fused.getLocations().size()) +
                  " locations exceeds the limit of " + std::to_string(kMaxFusedLocations);
        return false;
      }
      if (!visit(fused.getMetadata(), depth + 1))
        return false;
      for (Location loc : fused.getLocations())
        if (!visit(Attribute(loc), depth + 1))
          return false;
    } else if (auto name = dyn_cast<NameLoc>(attr)) {
      return visit(Attribute(name.getChildLoc()), depth + 1);
    }
    return true;
  }
  bool visit(Type type, unsigned depth) {
    if (!type)
      return true;
    if (!deeper(depth + 1))
      return false;
    if (auto function = dyn_cast<FunctionType>(type)) {
      for (ArrayRef<Type> group : {function.getInputs(), function.getResults()})
        for (Type inner : group)
          if (!visit(inner, depth + 1))
            return false;
      return true;
    }
    if (auto complex = dyn_cast<ComplexType>(type))
      return visit(complex.getElementType(), depth + 1);
    // Ranked tensors and stovas carry attributes besides their element type and so have their own
    // cases. These have to stay ahead of the ShapedType case, which looks at the element type
    // only.
    if (auto tensor = dyn_cast<RankedTensorType>(type))
      return visit(tensor.getElementType(), depth + 1) && visit(tensor.getEncoding(), depth + 1);
    if (auto stova = dyn_cast<StovaType>(type))
      return visit(stova.getElementType(), depth + 1) && visit(stova.getLayout(), depth + 1) &&
             visit(stova.getMemorySpace(), depth + 1);
    if (auto shaped = dyn_cast<ShapedType>(type))
      return visit(shaped.getElementType(), depth + 1);
    return true;
  }

  std::string message;
};
} // namespace

template <typename T> LogicalResult ModuleReader::readTextEntry(Cursor c, bool isType, T& result) {
  // The text is the entire payload; its end is the payload's end, not a terminator.
  StringRef text(reinterpret_cast<const char*>(c.pos), size_t(c.remaining()));
  std::string firstMessage;
  {
    // The text parser reports at positions in this fragment; one error at
    // the entry's offset says more.
    ScopedDiagnosticHandler capture(context, [&](Diagnostic& diag) {
      if (firstMessage.empty())
        firstMessage = diag.str();
      return success();
    });
    if constexpr (std::is_same_v<T, Type>)
      result = parseType(text, context);
    else
      result = parseAttribute(text, context);
  }
  if (result) {
    // The native readers enforce these limits while reading, but the parser builds a whole value
    // in one step, so it is checked afterwards.
    std::string broken = TextEntryLimits().check(result);
    if (broken.empty())
      return success();
    return emitErrorAt(c.pos) << broken;
  }
  // A long text is cut to 80 characters and marked with "...", which keeps the message readable
  // when the payload is large.
  StringRef shown = text.size() > 80 ? text.take_front(80) : text;
  return emitErrorAt(c.pos) << "cannot read " << (isType ? "type" : "attribute") << " '" << shown
                            << (text.size() > 80 ? "..." : "")
                            << "': " << (firstMessage.empty() ? "invalid text" : firstMessage);
}

// Cases that return success directly are finished; those that break go through the null check
// after the switch, where a value the constructor refused becomes an error. Every reference goes
// through a reader that raises `depth`, which readEntries then tests against the limit.
LogicalResult ModuleReader::readNativeAttr(Cursor& c, uint64_t code, Attribute& result,
                                           unsigned& depth) {
  const uint8_t* start = c.pos;
  switch (AttrCode(code)) {
  case AttrCode::String: {
    StringRef text;
    if (failed(readString(c, text)))
      return failure();
    result = StringAttr::get(context, text);
    return success();
  }
  case AttrCode::Integer: {
    Type type;
    if (failed(readType(c, type, depth)))
      return failure();
    unsigned width = 0;
    if (auto intType = dyn_cast<IntegerType>(type))
      width = intType.getWidth();
    else if (isa<IndexType>(type))
      width = IndexType::kInternalStorageBitWidth;
    else
      return emitErrorAt(start) << "integer attribute of non-integer type " << type;
    // Uses the same integer decoding as the dialect hooks. It needs no tables, as a plain integer
    // refers to nothing, and it works on its own copy of the position, so `c` has to be moved by
    // hand afterwards.
    BufferDialectBytecodeReader valueReader(
        context, ArrayRef<uint8_t>(c.pos, size_t(c.remaining())), version, {}, {}, {}, sourceName,
        uint64_t(c.pos - base));
    quarn::APInt value;
    if (failed(valueReader.readAPIntWithKnownWidth(width, value)))
      return failure();
    c.pos += valueReader.getPosition();
    result = IntegerAttr::get(type, value);
    break;
  }
  case AttrCode::Float: {
    Type type;
    if (failed(readType(c, type, depth)))
      return failure();
    auto floatType = dyn_cast<FloatType>(type);
    if (!floatType)
      return emitErrorAt(start) << "float attribute of non-float type " << type;
    const uint8_t* bitsStart = c.pos;
    uint64_t bits;
    if (failed(readVarInt(c, bits)))
      return failure();
    unsigned width = floatType.getWidth();
    // A shift by 64 would be undefined, and 64 bits cannot exceed the width anyway, hence the
    // first test. For a 16-bit type 0x3C00 passes, while 0x13C00 leaves 1 after the shift and is
    // refused.
    if (width < 64 && (bits >> width) != 0)
      return emitErrorAt(bitsStart) << "float bits exceed " << width << " bits";
    result = FloatAttr::get(type, quarn::APFloat::fromBits(floatType.getFloatSemantics(), bits));
    break;
  }
  case AttrCode::Unit:
    result = UnitAttr::get(context);
    return success();
  case AttrCode::Type: {
    Type type;
    if (failed(readType(c, type, depth)))
      return failure();
    result = TypeAttr::get(type);
    break;
  }
  case AttrCode::Array: {
    // Each element is an index of at least one byte, which is what makes the count check and the
    // reservation below meaningful.
    uint64_t count;
    if (failed(readCount(c, count, "array element")))
      return failure();
    SmallVector<Attribute, 8> elements;
    elements.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
      Attribute element;
      if (failed(readAttr(c, element, depth)))
        return failure();
      elements.push_back(element);
    }
    result = ArrayAttr::get(context, elements);
    break;
  }
  case AttrCode::Dictionary: {
    uint64_t count;
    if (failed(readCount(c, count, "dictionary entry")))
      return failure();
    SmallVector<NamedAttribute, 8> entries;
    entries.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
      StringRef name;
      Attribute value;
      if (failed(readString(c, name)) || failed(readAttr(c, value, depth)))
        return failure();
      entries.push_back(NamedAttribute(StringAttr::get(context, name), value));
    }
    result = DictionaryAttr::get(context, entries);
    break;
  }
  case AttrCode::AffineMap:
    if (failed(readAffineMap(c, result)))
      return failure();
    break;
  case AttrCode::SymbolRef: {
    StringRef root;
    uint64_t count;
    if (failed(readString(c, root)) || failed(readCount(c, count, "nested reference")))
      return failure();
    SmallVector<Attribute, 4> nested;
    for (uint64_t i = 0; i < count; ++i) {
      Attribute ref;
      if (failed(readAttr(c, ref, depth)))
        return failure();
      nested.push_back(ref);
    }
    result = SymbolRefAttr::get(StringAttr::get(context, root), nested);
    break;
  }
  case AttrCode::DenseElements:
    if (failed(readDenseElements(c, result, depth)))
      return failure();
    break;
  case AttrCode::DenseArray:
    if (failed(readDenseArray(c, result, depth)))
      return failure();
    break;
  case AttrCode::StridedLayout: {
    int64_t offset;
    uint64_t count;
    if (failed(readSignedVarInt(c, offset)) || failed(readCount(c, count, "stride")))
      return failure();
    SmallVector<int64_t, 4> strides;
    for (uint64_t i = 0; i < count; ++i) {
      int64_t stride;
      if (failed(readSignedVarInt(c, stride)))
        return failure();
      strides.push_back(stride);
    }
    result = StridedLayoutAttr::get(context, offset, strides);
    break;
  }
  case AttrCode::UnknownLoc:
    result = UnknownLoc::get(context);
    return success();
  case AttrCode::FileLineColLoc: {
    StringRef file;
    unsigned line = 0, column = 0;
    if (failed(readString(c, file)) || failed(readUnsigned32(c, line, "line")) ||
        failed(readUnsigned32(c, column, "column")))
      return failure();
    result = FileLineColLoc::get(context, file, line, column);
    break;
  }
  case AttrCode::NameLoc: {
    StringRef name;
    LocationAttr child;
    if (failed(readString(c, name)) || failed(readAttrOf(c, child, "a location", depth)))
      return failure();
    result = NameLoc::get(StringAttr::get(context, name), Location(child));
    break;
  }
  case AttrCode::FusedLoc: {
    Attribute metadata;
    uint64_t count;
    const uint8_t* countStart = c.pos;
    // The metadata is an optional reference, so it comes as 0 or as index + 1, ahead of the count.
    // The locations after it are plain indices and have to be location attributes.
    if (failed(readOptionalAttr(c, metadata, depth)) || failed(readCount(c, count, "location")))
      return failure();
    if (count > kMaxFusedLocations)
      return emitErrorAt(countStart) << "fused location of " << count
                                     << " locations exceeds the limit of " << kMaxFusedLocations;
    SmallVector<Location, 4> locations;
    for (uint64_t i = 0; i < count; ++i) {
      LocationAttr loc;
      if (failed(readAttrOf(c, loc, "a location", depth)))
        return failure();
      locations.push_back(Location(loc));
    }
    result = FusedLoc::get(context, locations, metadata);
    break;
  }
  default:
    return emitErrorAt(start) << "unknown builtin attribute code " << code;
  }
  // Reached by the cases that break. The message gives only the code, since there is no attribute
  // to print.
  if (!result)
    return emitErrorAt(start) << "invalid builtin attribute (code " << code << ")";
  return success();
}

// Rebuilds the expressions from a flat list in which operands come before their users. For (d0) ->
// (d0 + 3) the nodes are 0: dim 0, 1: constant 3, 2: add of nodes 0 and 1, and the single result
// names node 2. A node may be used more than once.
LogicalResult ModuleReader::readAffineMap(Cursor& c, Attribute& result) {
  const uint8_t* start = c.pos;
  uint64_t numDims, numSymbols, numNodes;
  if (failed(readVarInt(c, numDims)) || failed(readVarInt(c, numSymbols)))
    return failure();
  // Checked before the counts are narrowed to unsigned for the map, and before positions are
  // compared with them.
  if (numDims > kMaxAffineInputs || numSymbols > kMaxAffineInputs)
    return emitErrorAt(start) << "affine map of " << numDims << " dims and " << numSymbols
                              << " symbols exceeds the limit of " << kMaxAffineInputs;
  if (failed(readCount(c, numNodes, "affine expression node")))
    return failure();
  SmallVector<AffineExpr, 16> nodes;
  SmallVector<unsigned, 16> nodeDepth;
  nodes.reserve(size_t(numNodes));
  nodeDepth.reserve(size_t(numNodes));
  for (uint64_t i = 0; i < numNodes; ++i) {
    const uint8_t* nodeStart = c.pos;
    uint8_t kind;
    if (failed(readByte(c, kind)))
      return failure();
    AffineExpr expr;
    unsigned depth = 1;
    switch (AffineNodeKind(kind)) {
    case AffineNodeKind::Dim:
    case AffineNodeKind::Symbol: {
      bool isDim = AffineNodeKind(kind) == AffineNodeKind::Dim;
      uint64_t position;
      if (failed(readVarInt(c, position)))
        return failure();
      if (position >= (isDim ? numDims : numSymbols))
        return emitErrorAt(nodeStart)
               << (isDim ? "dim" : "symbol") << " position " << position
               << " out of range: the map has " << (isDim ? numDims : numSymbols);
      expr = isDim ? getAffineDimExpr(unsigned(position), context)
                   : getAffineSymbolExpr(unsigned(position), context);
      break;
    }
    case AffineNodeKind::Constant: {
      int64_t value;
      if (failed(readSignedVarInt(c, value)))
        return failure();
      expr = getAffineConstantExpr(value, context);
      break;
    }
    case AffineNodeKind::Add:
    case AffineNodeKind::Mul:
    case AffineNodeKind::Mod:
    case AffineNodeKind::FloorDiv:
    case AffineNodeKind::CeilDiv: {
      uint64_t lhs, rhs;
      if (failed(readVarInt(c, lhs)) || failed(readVarInt(c, rhs)))
        return failure();
      // Only nodes already in the list can be operands. A node cannot refer to itself either,
      // because it is appended after this check.
      if (lhs >= nodes.size() || rhs >= nodes.size())
        return emitErrorAt(nodeStart) << "affine expression refers to node " << std::max(lhs, rhs)
                                      << " before it is defined";
      // The kind byte is cast straight to AffineExprKind, so the five binary kinds need the same
      // numbers in both enums. Renumbering either one would silently turn one operation into
      // another.
      expr = getAffineBinaryOpExpr(AffineExprKind(kind), nodes[size_t(lhs)], nodes[size_t(rhs)]);
      // Leaves have depth 1, so d0 + 3 has depth 2 and (d0 + 3) mod 4 has depth 3.
      depth = 1 + std::max(nodeDepth[size_t(lhs)], nodeDepth[size_t(rhs)]);
      break;
    }
    default:
      return emitErrorAt(nodeStart) << "unknown affine expression kind " << unsigned(kind);
    }
    if (depth > kMaxAffineDepth)
      return emitErrorAt(nodeStart) << "affine expression nested deeper than " << kMaxAffineDepth;
    if (!expr)
      return emitErrorAt(nodeStart) << "invalid affine expression";
    nodes.push_back(expr);
    nodeDepth.push_back(depth);
  }
  uint64_t numResults;
  if (failed(readCount(c, numResults, "affine map result")))
    return failure();
  SmallVector<AffineExpr, 8> results;
  for (uint64_t i = 0; i < numResults; ++i) {
    const uint8_t* resultStart = c.pos;
    uint64_t node;
    if (failed(readVarInt(c, node)))
      return failure();
    if (node >= nodes.size())
      return emitErrorAt(resultStart)
             << "affine map result refers to node " << node << " of " << nodes.size();
    results.push_back(nodes[size_t(node)]);
  }
  AffineMap map = AffineMap::get(unsigned(numDims), unsigned(numSymbols), results, context);
  result = AffineMapAttr::get(map);
  return success();
}

namespace {
/// `byteCount` little-endian bytes as an integer of `width` bits.
quarn::APInt readAPIntBytes(const uint8_t* bytes, unsigned byteCount, unsigned width) {
  // Bytes are gathered into 64-bit words by shifting, which gives the same result on hosts of
  // either byte order. Bytes 0x34 0x12 become 0x1234; nine bytes need two words, the ninth being
  // the lowest byte of the second.
  SmallVector<uint64_t, 2> words((byteCount + 7) / 8, 0);
  for (unsigned i = 0; i < byteCount; ++i)
    words[i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
  return quarn::APInt(width, ArrayRef<uint64_t>(words));
}
} // namespace

// Reads the type, the splat flag and the raw elements. The type alone fixes how many bytes an
// element takes, and the blob's length has to match it exactly before any element is decoded.
LogicalResult ModuleReader::readDenseElements(Cursor& c, Attribute& result, unsigned& depth) {
  const uint8_t* start = c.pos;
  Type type;
  if (failed(readType(c, type, depth)))
    return failure();
  auto shaped = dyn_cast<ShapedType>(type);
  if (!shaped || !isa<RankedTensorType, VectorType>(type) || !shaped.hasStaticShape())
    return emitErrorAt(start) << "dense elements need a static tensor or vector type, got " << type;
  Type elementType = shaped.getElementType();
  auto complexType = dyn_cast<ComplexType>(elementType);
  Type scalarType = complexType ? complexType.getElementType() : elementType;
  // A width of 0 means that the scalar type has no fixed bit pattern to store. It also has to be
  // excluded because the element size computed from it is used as a divisor below.
  unsigned scalarBits = getScalarBitWidth(scalarType);
  if (!scalarBits)
    return emitErrorAt(start) << "unsupported dense element type " << elementType;
  int64_t numElements = shaped.getNumElements();
  if (numElements < 0)
    return emitErrorAt(start) << "dense elements type " << type << " has too many elements";

  const uint8_t* splatStart = c.pos;
  uint8_t splat;
  if (failed(readByte(c, splat)))
    return failure();
  if (splat > 1)
    return emitErrorAt(splatStart) << "invalid splat flag " << unsigned(splat);
  // A splat stores its element once: a splat of 1000 f32 has 4 bytes of data, not 4000. Elements
  // are padded to whole bytes, so an i1 takes 1 byte and an i12 takes 2; a complex element is two
  // scalars in a row, 8 bytes for complex f32.
  uint64_t count = splat ? 1 : uint64_t(numElements);
  unsigned scalarBytes = (scalarBits + 7) / 8;
  unsigned parts = complexType ? 2 : 1;
  uint64_t elementBytes = uint64_t(scalarBytes) * parts;

  const uint8_t* blobStart = c.pos;
  Cursor blob{};
  if (failed(readSubCursor(c, blob, "dense elements data")))
    return failure();
  uint64_t size = blob.remaining();
  // Compared by division, because count * elementBytes could overflow for a large declared shape.
  // It also bounds `count` by the real data, so the reservations below cannot exceed what the
  // stream holds.
  if (size % elementBytes != 0 || size / elementBytes != count)
    return emitErrorAt(blobStart) << "dense elements data of " << size << " bytes does not hold "
                                  << count << " elements of " << elementBytes << " bytes";

  // Builds one part of a complex element. The scalar's own type selects the form, so both float
  // and integer parts work.
  auto scalarAttr = [&](const uint8_t* bytes) -> Attribute {
    if (auto floatType = dyn_cast<FloatType>(scalarType)) {
      // Read at 64 bits whatever the float's width, since fromBits takes the pattern as a 64-bit
      // number; the unused upper bits stay zero.
      uint64_t bits = readAPIntBytes(bytes, scalarBytes, 64).getZExtValue();
      return FloatAttr::get(scalarType,
                            quarn::APFloat::fromBits(floatType.getFloatSemantics(), bits));
    }
    return IntegerAttr::get(scalarType, readAPIntBytes(bytes, scalarBytes, scalarBits));
  };

  DenseElementsAttr dense;
  if (complexType) {
    std::vector<Attribute> elements;
    elements.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* at = blob.pos + i * elementBytes;
      // The first part lies at the element's start, the second one scalar further on. Each pair
      // becomes a two-element array attribute, which is how complex elements are handed over.
      Attribute partAttrs[2] = {scalarAttr(at), scalarAttr(at + scalarBytes)};
      elements.push_back(ArrayAttr::get(context, partAttrs));
    }
    dense = DenseElementsAttr::get(shaped, ArrayRef<Attribute>(elements));
  } else if (auto floatType = dyn_cast<FloatType>(scalarType)) {
    std::vector<quarn::APFloat> elements;
    elements.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t bits = readAPIntBytes(blob.pos + i * elementBytes, scalarBytes, 64).getZExtValue();
      elements.push_back(quarn::APFloat::fromBits(floatType.getFloatSemantics(), bits));
    }
    dense = DenseElementsAttr::get(shaped, ArrayRef<quarn::APFloat>(elements));
  } else {
    std::vector<quarn::APInt> elements;
    elements.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
      elements.push_back(readAPIntBytes(blob.pos + i * elementBytes, scalarBytes, scalarBits));
    dense = DenseElementsAttr::get(shaped, ArrayRef<quarn::APInt>(elements));
  }
  if (!dense)
    return emitErrorAt(start) << "invalid dense elements of type " << type;
  result = dense;
  return success();
}

LogicalResult ModuleReader::readDenseArray(Cursor& c, Attribute& result, unsigned& depth) {
  const uint8_t* start = c.pos;
  Type elementType;
  if (failed(readType(c, elementType, depth)))
    return failure();
  unsigned elementBytes = 0;
  bool isBool = false;
  // The accepted element types and their sizes. i1 is kept apart although it has the size of i8,
  // because its bytes may only be 0 or 1.
  if (elementType.isSignlessInteger(1)) {
    elementBytes = 1;
    isBool = true;
  } else if (elementType.isSignlessInteger(8)) {
    elementBytes = 1;
  } else if (elementType.isSignlessInteger(16)) {
    elementBytes = 2;
  } else if (elementType.isSignlessInteger(32) || elementType.isF32()) {
    elementBytes = 4;
  } else if (elementType.isSignlessInteger(64) || elementType.isF64()) {
    elementBytes = 8;
  } else {
    return emitErrorAt(start) << "unsupported dense array element type " << elementType;
  }
  const uint8_t* sizeStart = c.pos;
  uint64_t size;
  if (failed(readVarInt(c, size)))
    return failure();
  Cursor blob{};
  if (failed(readSubCursor(c, blob, "dense array data")))
    return failure();
  // The element count and the blob's length are both in the stream and have to agree: three i16
  // elements need exactly 6 bytes. Dividing avoids an overflow of size * elementBytes when the
  // count is huge.
  if (blob.remaining() % elementBytes != 0 || blob.remaining() / elementBytes != size)
    return emitErrorAt(sizeStart) << "dense array data of " << blob.remaining()
                                  << " bytes does not hold " << size << " elements of "
                                  << elementBytes << " bytes";
  if (isBool)
    for (const uint8_t* at = blob.pos; at != blob.end; ++at)
      if (*at > 1)
        return emitErrorAt(at) << "invalid bool value " << unsigned(*at);
  // A copy, so that the bytes can be swapped in place on a big-endian host, where the attribute
  // needs them in host order; the stream itself stays untouched. Single-byte elements have nothing
  // to swap.
  std::vector<char> raw(blob.pos, blob.end);
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; elementBytes > 1 && i < raw.size(); i += elementBytes)
      std::reverse(raw.begin() + i, raw.begin() + i + elementBytes);
  result = DenseArrayAttr::get(context, elementType, int64_t(size), ArrayRef<char>(raw));
  return success();
}

// Works like readNativeAttr: cases that break pass the null check after the switch, so a
// combination a type's constructor refuses, such as an element type it does not allow, is reported
// instead of entering the table.
LogicalResult ModuleReader::readNativeType(Cursor& c, uint64_t code, Type& result,
                                           unsigned& depth) {
  const uint8_t* start = c.pos;
  switch (TypeCode(code)) {
  case TypeCode::Index:
    result = IndexType::get(context);
    return success();
  case TypeCode::Integer: {
    uint64_t width, signedness;
    if (failed(readVarInt(c, width)) || failed(readVarInt(c, signedness)))
      return failure();
    // Tested at 64 bits before the width is narrowed, so 4294967297 cannot pass as width 1. The
    // second number is cast to the signedness enum and may be 0, 1 or 2.
    if (width == 0 || width > IntegerType::kMaxWidth || signedness > 2)
      return emitErrorAt(start) << "invalid integer type of width " << width << " and signedness "
                                << signedness;
    result =
        IntegerType::get(context, unsigned(width), IntegerType::SignednessSemantics(signedness));
    break;
  }
  case TypeCode::F16:
    result = Float16Type::get(context);
    return success();
  case TypeCode::BF16:
    result = BFloat16Type::get(context);
    return success();
  case TypeCode::F32:
    result = Float32Type::get(context);
    return success();
  case TypeCode::F64:
    result = Float64Type::get(context);
    return success();
  case TypeCode::Complex: {
    Type element;
    if (failed(readType(c, element, depth)))
      return failure();
    result = ComplexType::get(element);
    break;
  }
  case TypeCode::None:
    result = NoneType::get(context);
    return success();
  case TypeCode::Token:
    result = TokenType::get(context);
    return success();
  case TypeCode::Function: {
    SmallVector<Type, 4> inputs, results;
    // Inputs and results are two lists of the same form, each with its own count, inputs first.
    for (SmallVectorImpl<Type>* list : {&inputs, &results}) {
      uint64_t count;
      if (failed(readCount(c, count, "function type member")))
        return failure();
      for (uint64_t i = 0; i < count; ++i) {
        Type member;
        if (failed(readType(c, member, depth)))
          return failure();
        list->push_back(member);
      }
    }
    result = FunctionType::get(context, inputs, results);
    break;
  }
  case TypeCode::RankedTensor: {
    SmallVector<int64_t, 4> shape;
    Type element;
    Attribute encoding;
    if (failed(readShape(c, shape)) || failed(readType(c, element, depth)) ||
        failed(readOptionalAttr(c, encoding, depth)))
      return failure();
    result = RankedTensorType::get(shape, element, encoding);
    break;
  }
  case TypeCode::UnrankedTensor: {
    Type element;
    if (failed(readType(c, element, depth)))
      return failure();
    result = UnrankedTensorType::get(element);
    break;
  }
  case TypeCode::Stova: {
    SmallVector<int64_t, 4> shape;
    Type element;
    Attribute layout, space;
    // Layout and memory space are both optional references and each takes at least the byte 0, so
    // a missing layout does not shift the memory space into its place.
    if (failed(readShape(c, shape)) || failed(readType(c, element, depth)) ||
        failed(readOptionalAttr(c, layout, depth)) || failed(readOptionalAttr(c, space, depth)))
      return failure();
    result = StovaType::get(shape, element, layout, space);
    break;
  }
  case TypeCode::UnrankedStova: {
    Type element;
    Attribute space;
    if (failed(readType(c, element, depth)) || failed(readOptionalAttr(c, space, depth)))
      return failure();
    result = UnrankedStovaType::get(element, space);
    break;
  }
  case TypeCode::Vector: {
    SmallVector<int64_t, 4> shape;
    Type element;
    if (failed(readShape(c, shape)) || failed(readType(c, element, depth)))
      return failure();
    result = VectorType::get(shape, element);
    break;
  }
  default:
    return emitErrorAt(start) << "unknown builtin type code " << code;
  }
  if (!result)
    return emitErrorAt(start) << "invalid builtin type (code " << code << ")";
  return success();
}

//===----------------------------------------------------------------------===//
// The IR
//===----------------------------------------------------------------------===//

LogicalResult ModuleReader::reportTooManyValues(const uint8_t* at) {
  return emitErrorAt(at) << "the stream defines more than the " << numDeclaredValues
                         << " values it declares";
}

void ModuleReader::resolvePlaceholder(uint64_t id, Value value) {
  auto it = placeholders.find(id);
  if (it == placeholders.end())
    return;
  Value(it->second->getResult(0)).replaceAllUsesWith(value);
  it->second->destroy();
  placeholders.erase(it);
}

Value ModuleReader::getPlaceholder(uint64_t id) {
  auto [it, inserted] = placeholders.try_emplace(id, nullptr);
  if (inserted) {
    static constexpr StringRef kPlaceholderName = "bytecode.forward_value";
    Type noneType = NoneType::get(context);
    it->second = Operation::create(UnknownLoc::get(context),
                                   OperationName(kPlaceholderName, context), TypeRange(noneType),
                                   ValueRange(), DictionaryAttr(), nullptr, BlockRange(), 0);
  }
  return it->second->getResult(0);
}

LogicalResult ModuleReader::reportValueRefBeforeFirst(const uint8_t* at, int64_t delta) {
  return emitErrorAt(at) << "value reference " << delta << " reaches before the first value";
}

LogicalResult ModuleReader::reportValueRefBeyondDeclared(const uint8_t* at) {
  return emitErrorAt(at) << "forward value reference beyond the " << numDeclaredValues
                         << " values the stream declares";
}

// With 5 values defined (numbers 0 to 4), a delta of 0 names value 4 and a delta of 4 names value
// 0, while 5 reaches too far back. A delta of -1 names value 5, the next to be defined, and -3
// names value 7.
LogicalResult ModuleReader::readValueRef(Cursor& c, uint64_t definedBefore, Value& result) {
  const uint8_t* start = c.pos;
  int64_t delta;
  if (failed(readSignedVarInt(c, delta)))
    return failure();
  uint64_t id;
  if (delta >= 0) {
    if (uint64_t(delta) >= definedBefore) [[unlikely]]
      return reportValueRefBeforeFirst(start, delta);
    id = definedBefore - 1 - uint64_t(delta);
  } else {
    // Adding 1 before negating keeps the smallest int64 from overflowing.
    uint64_t ahead = uint64_t(-(delta + 1));
    // The first test keeps the subtraction in the second from wrapping. A forward reference also
    // has to stay below the declared total, so placeholders are made only for numbers that can
    // still be defined.
    if (definedBefore >= numDeclaredValues || ahead >= numDeclaredValues - definedBefore)
        [[unlikely]]
      return reportValueRefBeyondDeclared(start);
    id = definedBefore + ahead;
  }
  result = id < values.size() ? values[size_t(id)] : getPlaceholder(id);
  return success();
}

// Reads the op's fields in the order of the mask bits and creates the op only when all of them are
// valid, so that most errors need no cleanup. Between its creation and the push into `block`
// nobody else owns the op, and each failure there has to destroy it. The op's regions exist but
// are empty on return; readNestedRegions fills them.
LogicalResult ModuleReader::readOp(Cursor& c, Block* block, ArrayRef<Block*> regionBlocks,
                                   Operation*& result) {
  const uint8_t* opStart = c.pos;
  uint64_t nameIndex;
  if (failed(readVarInt(c, nameIndex)))
    return failure();
  if (nameIndex >= opNames.size()) [[unlikely]]
    return reportIndexOutOfRange(opStart, "op name", nameIndex, opNames.size());
  OpNameEntry& entry = opNames[size_t(nameIndex)];
  if (!entry.model && !context->allowsUnregisteredDialects()) [[unlikely]]
    return reportUnregistered(opStart, entry.name);

  const uint8_t* maskStart = c.pos;
  uint8_t mask;
  if (failed(readByte(c, mask)))
    return failure();
  // Unknown bits are refused because the fields they announce could not be skipped. An op has its
  // properties in at most one of the two forms. Example: mask 24 (8 + 16) announces results and
  // operands and nothing else.
  if ((mask & ~kKnownOpMaskBits) || ((mask & kHasPropertiesBlob) && (mask & kHasPropertiesAttr)))
      [[unlikely]]
    return reportBadMask(maskStart, mask);

  OpLocation loc;
  if (failed(readOpLocation(c, loc)))
    return failure();

  // The readers want a depth to raise, but an op is not a table entry, so the number is dropped.
  unsigned ignoredDepth = 0;
  DictionaryAttr dictionary;
  if ((mask & kHasAttrs) &&
      failed(readAttrOf(c, dictionary, "an attribute dictionary", ignoredDepth)))
    return failure();

  // Empty unless the mask announces a blob. An op that reads its own properties has its hook
  // called in either case, and then sees a stream of zero bytes.
  Cursor blob{c.pos, c.pos};
  if ((mask & kHasPropertiesBlob) && failed(readSubCursor(c, blob, "properties")))
    return failure();
  const uint8_t* propertiesAttrStart = c.pos;
  Attribute propertiesAttr;
  if ((mask & kHasPropertiesAttr) && failed(readAttr(c, propertiesAttr, ignoredDepth)))
    return failure();

  SmallVector<Type, 4> resultTypes;
  if (mask & kHasResults) {
    uint64_t count;
    const uint8_t* countStart = c.pos;
    // The results are only counted here; they are defined at the end, when the op exists. Checking
    // the total now means that defineValue cannot exceed it later.
    if (failed(readCount(c, count, "result")) || failed(reserveValues(countStart, count)))
      return failure();
    resultTypes.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
      Type type;
      if (failed(readType(c, type)))
        return failure();
      resultTypes.push_back(type);
    }
  }

  // Taken before the op's own results are numbered, so an op that uses its own first result does
  // so by a forward reference with delta -1.
  uint64_t definedBefore = values.size();
  SmallVector<Value, 4> operands;
  if (mask & kHasOperands) {
    uint64_t count;
    if (failed(readCount(c, count, "operand")))
      return failure();
    operands.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
      Value operand;
      if (failed(readValueRef(c, definedBefore, operand)))
        return failure();
      operands.push_back(operand);
    }
  }

  SmallVector<Block*, 2> successors;
  if (mask & kHasSuccessors) {
    uint64_t count;
    if (failed(readCount(c, count, "successor")))
      return failure();
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t* indexStart = c.pos;
      uint64_t index;
      if (failed(readVarInt(c, index)))
        return failure();
      // `regionBlocks` holds all blocks of the enclosing region, including those whose ops come
      // later, so branches forward need no placeholder. For a top-level op the list is empty and
      // any successor is an error.
      if (index >= regionBlocks.size())
        return emitErrorAt(indexStart)
               << "successor index " << index << " out of range: the region has "
               << regionBlocks.size() << " blocks";
      successors.push_back(regionBlocks[size_t(index)]);
    }
  }

  uint64_t numRegions = 0;
  if ((mask & kHasRegions) && failed(readCount(c, numRegions, "region")))
    return failure();

  // Properties: read by the op itself, or taken from their attribute after
  // the op exists.
  StringRef opName = entry.name.getStringRef();
  auto createOp = [&](OpaqueProperties properties) {
    return Operation::create(loc, entry.name, resultTypes, operands, dictionary, properties,
                             successors, unsigned(numRegions));
  };
  Operation* op = nullptr;
  if (entry.bytecodeIface) {
    if (mask & kHasPropertiesAttr)
      return emitErrorAt(propertiesAttrStart)
             << "'" << opName
             << "' reads its properties itself, but they were written as an "
                "attribute";
    // The hooks read properties only: the position stays packed in the
    // state (uniquing it is a large share of reading an op), and a hook that
    // wants the location gets it from `opLocation`. The op is made first and
    // its own record lent to the hook, so that no record per op is made,
    // copied and freed.
    op = createOp(nullptr);
    OperationState state(Location(), entry.name);
    state.opLocation = loc;
    OpaqueProperties storage = op->getPropertiesStorage();
    // Lending makes the hook write straight into the op's record. An op without a properties
    // record has nothing to lend.
    if (storage)
      state.lendProperties(storage, entry.model->getPropertiesTypeID());
    BufferDialectBytecodeReader reader(
        context, ArrayRef<uint8_t>(blob.pos, size_t(blob.remaining())), version, attributes, types,
        strings, sourceName, uint64_t(blob.pos - base));
    if (failed(BytecodeOpInterface::readProperties(entry.bytecodeIface, reader, state))) {
      // The op is in no block yet, so erasing the target block's new ops would not reach it.
      // Destroying it also releases its uses of operands, placeholders among them.
      op->destroy();
      if (!reader.hasReportedError())
        emitErrorAt(blob.pos) << "cannot read the properties of '" << opName << "'";
      return failure();
    }
    if (!reader.atEnd()) {
      op->destroy();
      return emitErrorAt(blob.pos + reader.getPosition())
             << "the properties of '" << opName << "' leave " << reader.getNumRemainingBytes()
             << " bytes unread";
    }
    // A hook that asked for a record of another type was given one of its
    // own in place of the op's.
    if (storage && state.getRawProperties().get() != storage.get()) {
      op->destroy();
      return emitErrorAt(blob.pos)
             << "the properties read for '" << opName << "' are not of its properties type";
    }
  } else if (mask & kHasPropertiesBlob) {
    return emitErrorAt(blob.pos)
           << "'" << opName
           << "' does not read properties from bytecode, but the stream holds "
              "some";
  } else if ((mask & kHasPropertiesAttr) &&
             (!entry.model || !entry.model->getPropertiesByteSize())) {
    return emitErrorAt(propertiesAttrStart)
           << "'" << opName << "' has no properties to take " << propertiesAttr;
  } else {
    op = createOp(nullptr);
  }

  // The cached op is still alive here: ops read earlier leave their block only after the whole
  // read has ended. The model is not null either, since names without one were refused above when
  // a properties attribute is present.
  if (propertiesAttr && propertiesAttr == entry.lastPropertiesAttr) {
    entry.model->copyProperties(op->getPropertiesStorage(),
                                entry.lastPropertiesOp->getPropertiesStorage());
  } else if (propertiesAttr) {
    // Records whether the conversion reported anything, so that a silent failure still gets an
    // error and an explained one does not get two.
    bool reported = false;
    auto emitter = [&]() {
      reported = true;
      return emitErrorAt(propertiesAttrStart);
    };
    if (failed(op->setPropertiesFromAttribute(propertiesAttr, emitter))) {
      if (!reported)
        emitErrorAt(propertiesAttrStart)
            << "invalid properties for '" << opName << "': " << propertiesAttr;
      op->destroy();
      return failure();
    }
    entry.lastPropertiesOp = op;
    entry.lastPropertiesAttr = propertiesAttr;
  }
  // From here on the block owns the op, and a later failure is cleaned up through the block. The
  // results are numbered after that; defining them also resolves earlier forward references,
  // including the op's uses of its own results.
  block->push_back(op);
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
    defineValue(op->getResult(i));
  result = op;
  return success();
}

LogicalResult ModuleReader::readRegionBlocks(Cursor& c, Region& region,
                                             SmallVectorImpl<Block*>& blocks) {
  uint64_t numBlocks;
  if (failed(readCount(c, numBlocks, "block")))
    return failure();
  blocks.reserve(size_t(numBlocks));
  // All blocks are made before any op is read, since a successor may name a later block of the
  // region.
  for (uint64_t i = 0; i < numBlocks; ++i) {
    Block* block = Block::create(context);
    region.push_back(block);
    blocks.push_back(block);
  }
  // The arguments of all blocks are numbered before the first op of the region. With two blocks of
  // 2 and 1 arguments after 10 values, they become values 10, 11 and 12, and the first op's
  // results start at 13.
  for (Block* block : blocks) {
    const uint8_t* countStart = c.pos;
    uint64_t numArgs;
    if (failed(readCount(c, numArgs, "block argument")) ||
        failed(reserveValues(countStart, numArgs)))
      return failure();
    // One allocation of the list instead of its regrowth.
    block->reserveArguments(unsigned(std::min<uint64_t>(numArgs, kMaxReservedArguments)));
    for (uint64_t i = 0; i < numArgs; ++i) {
      Type type;
      Location loc;
      if (failed(readType(c, type)) || failed(readLocation(c, loc)))
        return failure();
      // The argument is defined as soon as it is added, so the check against the declared total
      // for the next block already counts it.
      defineValue(block->addArgument(type, loc));
    }
  }
  return success();
}

// Reads depth first, as the stream is laid out: an op's regions follow it directly, before the
// next op of its own block. Each turn of the loop does one step for the innermost region: enter
// it, read one op, move to the next block, or leave it.
LogicalResult ModuleReader::readNestedRegions(Cursor& c, Operation* root) {
  // An explicit stack of the regions being read, so that the nesting costs
  // no native stack: region `regionIndex` of `owner`, its blocks, the block
  // whose ops are being read and how many of them are left.
  struct RegionFrame {
    RegionFrame(Operation* owner, unsigned regionIndex) : owner(owner), regionIndex(regionIndex) {}
    Operation* owner;
    unsigned regionIndex;
    bool entered = false;
    // Most regions have one block: no allocation per region for its list.
    SmallVector<Block*, 1> blocks;
    size_t blockIndex = 0;
    uint64_t opsLeft = 0;
  };
  std::vector<RegionFrame> stack;
  if (root->getNumRegions())
    stack.emplace_back(root, 0);
  while (!stack.empty()) {
    RegionFrame& frame = stack.back();
    // Entering reads the blocks with their arguments and the op count of the first block. The
    // other blocks' counts come later in the stream, each after the ops of the block before it.
    if (!frame.entered) {
      frame.entered = true;
      if (failed(readRegionBlocks(c, frame.owner->getRegion(frame.regionIndex), frame.blocks)) ||
          (!frame.blocks.empty() && failed(readCount(c, frame.opsLeft, "op"))))
        return failure();
    }
    if (frame.blockIndex < frame.blocks.size()) {
      // Also the way past an empty block, whose count was 0 from the start. After the last block
      // no count follows, and the next turn leaves the region.
      if (frame.opsLeft == 0) {
        if (++frame.blockIndex < frame.blocks.size() && failed(readCount(c, frame.opsLeft, "op")))
          return failure();
        continue;
      }
      --frame.opsLeft;
      const uint8_t* opStart = c.pos;
      Operation* op = nullptr;
      if (failed(readOp(c, frame.blocks[frame.blockIndex], frame.blocks, op)))
        return failure();
      if (op->getNumRegions()) {
        // The stack's size is the nesting depth: it holds one frame per open region, as a finished
        // region's frame is removed before its sibling's is added. An op with ten regions
        // therefore adds one level, not ten.
        if (stack.size() >= kMaxRegionDepth)
          return emitErrorAt(opStart) << "regions nested deeper than " << kMaxRegionDepth;
        stack.emplace_back(op, 0); // `frame` is stale from here
      }
      continue;
    }
    // Copied out because pop_back ends the frame that `frame` refers to.
    Operation* owner = frame.owner;
    unsigned next = frame.regionIndex + 1;
    stack.pop_back();
    if (next < owner->getNumRegions())
      stack.emplace_back(owner, next);
  }
  return success();
}

LogicalResult ModuleReader::readIR(Cursor c, Block* into) {
  if (failed(readVarInt(c, numDeclaredValues)))
    return failure();
  // Each value takes at least a byte to define.
  values.reserve(size_t(std::min<uint64_t>(numDeclaredValues, c.remaining())));
  uint64_t numOps;
  if (failed(readCount(c, numOps, "top-level op")))
    return failure();
  // The regions of a top-level op are read to the end before the next one, since the numbering of
  // values runs through them in this order.
  for (uint64_t i = 0; i < numOps; ++i) {
    Operation* op = nullptr;
    if (failed(readOp(c, into, {}, op)) || failed(readNestedRegions(c, op)))
      return failure();
  }
  if (failed(expectConsumed(c, "the ir section")))
    return failure();
  // Tested before the totals below, because an undefined value usually makes those differ too and
  // this message names the culprit. The smallest number is reported because the map has no fixed
  // order.
  if (!placeholders.empty()) {
    uint64_t first = std::numeric_limits<uint64_t>::max();
    for (auto& entry : placeholders)
      first = std::min(first, entry.first);
    return emitErrorAt(c.end) << "value #" << first << " is used but never defined";
  }
  if (values.size() != numDeclaredValues)
    return emitErrorAt(c.end) << "the stream declares " << numDeclaredValues
                              << " values but defines " << values.size();
  return success();
}

/// The ops of `block` after `last` (all of them when null).
SmallVector<Operation*, 4> getOpsAfter(Block* block, Operation* last) {
  // Collects the ops before anything is done with them, so that the caller can erase them without
  // disturbing an iteration over the block. `last` has to be in `block` still.
  SmallVector<Operation*, 4> ops;
  Block::iterator it = last ? Block::iterator(last) : block->begin();
  if (last)
    ++it;
  for (; it != block->end(); ++it)
    ops.push_back(&*it);
  return ops;
}

void eraseOps(ArrayRef<Operation*> ops) {
  // Needs a pass of its own: the ops may use each other's results in either direction, and with
  // all references dropped first they can then be erased in any order.
  for (Operation* op : ops)
    op->dropAllReferences();
  for (Operation* op : ops) {
    op->dropAllDefinedValueUses();
    op->erase();
  }
}

} // namespace

bool tavrel::isBytecode(StringRef buffer) {
  // The size is tested first, so a buffer shorter than the magic, an empty one included, is
  // answered without being read.
  return buffer.size() >= sizeof(kBytecodeMagic) &&
         std::memcmp(buffer.data(), kBytecodeMagic, sizeof(kBytecodeMagic)) == 0;
}

LogicalResult tavrel::readBytecodeFile(StringRef buffer, Block* into, const ParserConfig& config,
                                       StringRef sourceName) {
  // Marks where the new ops will begin, so that a failure removes just those and leaves the
  // earlier ops of `into` in place. Null means that the block was empty and everything in it is
  // new.
  Operation* lastBefore = into->empty() ? nullptr : &into->back();
  // The reader is a temporary and is gone at the end of this statement. Its destructor has thus
  // already taken the placeholders out of the partial IR when eraseOps runs below.
  LogicalResult result = ModuleReader(buffer, config, sourceName).read(into);
  // Verification has to wait for the complete read, when no operand refers to a placeholder any
  // more. The loop goes on after a failing op, so each bad op is reported, and one failure
  // discards all of them.
  if (succeeded(result) && config.shouldVerifyAfterParse())
    for (Operation* op : getOpsAfter(into, lastBefore))
      if (failed(verify(op)))
        result = failure();
  if (failed(result))
    eraseOps(getOpsAfter(into, lastBefore));
  return result;
}

OwningOpRef<Operation*> tavrel::readBytecodeOp(StringRef buffer, const ParserConfig& config,
                                               StringRef sourceName) {
  // A block of its own to read into, so that the number of top-level ops can be counted before one
  // of them is handed out.
  Block scratch;
  if (failed(readBytecodeFile(buffer, &scratch, config, sourceName)))
    return nullptr;
  if (scratch.size() != 1) {
    emitError(FileLineColLoc::get(config.getContext(), sourceName, 0, 0))
        << "expected one top-level op in the bytecode, found " << scratch.size();
    eraseOps(getOpsAfter(&scratch, nullptr));
    return nullptr;
  }
  Operation* op = &scratch.front();
  // Detaches the op from the local block, which is destroyed on return; from here the returned
  // reference is its only owner.
  op->remove();
  return OwningOpRef<Operation*>(op);
}
