//===- BadBytecodeTest.cpp - Truncated and corrupted streams ---------------===//
//
// A table of hand-built faulty streams, each with the one error it must
// produce and where; then every prefix of a real stream, and every byte of
// it changed, must be refused (or read) without a crash, with one error and
// the destination block untouched.
//
//===----------------------------------------------------------------------===//
#include "BytecodeTestDialect.h"

#include "../lib/Encoding.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/Operation.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

using namespace tavrel;
using namespace tavrel::bytecode;

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the bytes instead of appending them, so that tests can spell a stream as one sum of
// pieces. The low seven bits come first: 5 gives the single byte 05, and 300 gives AC 02.
Bytes varint(uint64_t value) {
  Bytes out;
  appendVarInt(out, value);
  return out;
}
// Zigzag keeps small negative numbers short: -1 becomes 1, 1 becomes 2 and -4 becomes 7, one byte
// each. Every field the reader decodes as signed has to be spelled with this and not with
// `varint`.
Bytes svarint(int64_t value) {
  return varint(zigzagEncode(value));
}
// Taking `a` by value gives the sum its own buffer to extend, so the named pieces that several
// cases share, such as `onePlain`, are never changed by being used in a sum.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Bytes written exactly as listed, with no length in front. Used for flags, masks and deliberately
// wrong values that must not pass through the varint encoder.
Bytes raw(std::initializer_list<uint8_t> bytes) {
  return Bytes(bytes);
}
// The characters alone, without a length or a terminator; the caller writes the length where the
// layout wants one.
Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

/// An op's location referring to attribute `index`.
Bytes locRef(uint64_t index) {
  // The low bit is the tag: clear means the remaining bits are an attribute index, so attribute 3
  // is written as 6. Odd headers introduce the inline forms, which the location cases below spell
  // by hand as 1 and 3.
  return varint(index << 1);
}

/// Builds a stream section by section. Strings, dialects and op names are
/// entered on use; entries and the ir are spelled by the test.
struct StreamBuilder {
  // Kept signed like the writer's version setting, and cast when the header is built. Cases
  // overwrite it to get a stream of another version around unchanged content.
  int64_t version = 6;
  std::vector<std::string> strings;
  // Each element is an index into `strings`, as is each element of `opNames`; the position in the
  // vector is the index that entries and ops use.
  std::vector<uint64_t> dialects;
  std::vector<uint64_t> opNames;
  // Attributes and types share this list in the order they were added, each already carrying its
  // header and payload length.
  std::vector<Bytes> entries;
  // Attributes and types are numbered separately although they share `entries`: adding an
  // attribute, a type and another attribute yields indices 0, 0 and 1. Entries pushed straight
  // into `entries` do not advance these counters.
  uint64_t numAttrs = 0, numTypes = 0;

  // Answers the index of `s`, adding it on first use. Equal strings share one index, so a case may
  // call this again inside a `build` argument and get the index it had before.
  uint64_t str(const std::string& s) {
    for (size_t i = 0; i < strings.size(); ++i)
      if (strings[i] == s)
        return i;
    strings.push_back(s);
    return strings.size() - 1;
  }
  uint64_t op(const std::string& name) {
    // The namespace is what precedes the first dot. Without a dot, `find` answers npos and the
    // whole name becomes the namespace.
    std::string ns = name.substr(0, name.find('.'));
    uint64_t nsIndex = str(ns);
    bool known = false;
    // Dialects are stored as string indices, and `str` gives equal names equal indices, so
    // comparing the numbers is enough to keep a dialect from being listed twice.
    for (uint64_t d : dialects)
      known |= d == nsIndex;
    if (!known)
      dialects.push_back(nsIndex);
    // Op names are not deduplicated: a second call with the same name adds a second table entry
    // with a new index, though both refer to the same string.
    opNames.push_back(str(name));
    return opNames.size() - 1;
  }
  // Packs the header as code, then two bits of encoding, then one bit for type or attribute.
  // UnknownLoc has code 13, so its entry is 13 << 3 = 0x68 followed by a payload length of 0. For
  // a dialect hook, the code field holds a dialect index instead of a kind. Nothing is validated,
  // which lets tests write wrong codes and payloads.
  uint64_t entry(bool isType, EntryEncoding encoding, uint64_t code, const Bytes& payload) {
    entries.push_back(varint((code << 3) | (uint64_t(encoding) << 1) | (isType ? 1 : 0)) +
                      varint(payload.size()) + payload);
    // The post-increment answers the index the new entry has just received, counted within its own
    // kind.
    return isType ? numTypes++ : numAttrs++;
  }
  // A native attribute entry. Arguments are evaluated before `entry` runs, so a call to `type`
  // nested in `payload` places its entry ahead of this one, as a backward reference requires.
  uint64_t attr(AttrCode code, const Bytes& payload = {}) {
    return entry(false, EntryEncoding::Native, uint64_t(code), payload);
  }
  uint64_t type(TypeCode code, const Bytes& payload = {}) {
    return entry(true, EntryEncoding::Native, uint64_t(code), payload);
  }

  // One id byte, the payload size and the payload. It does not depend on the builder's contents,
  // so envelope cases can wrap arbitrary payloads with it.
  Bytes section(Section id, const Bytes& payload) const {
    return raw({uint8_t(id)}) + varint(payload.size()) + payload;
  }
  // Four magic bytes and the version. With a version below 128 this is 5 bytes, so the version
  // sits at offset 4, the first section id at 5, its size at 6 and, for a one-byte size, its
  // payload at 7. The offsets expected by the envelope cases rest on this.
  Bytes header() const { return raw({0x7F, 'T', 'B', 'C'}) + varint(uint64_t(version)); }
  Bytes front() const {
    // All lengths come before all characters, hence the two loops. The base stream of the table
    // holds "bctest" and "bctest.plain", which gives 02 06 0C and then the 18 characters run
    // together.
    Bytes stringSection = varint(strings.size());
    for (const std::string& s : strings)
      stringSection = stringSection + varint(s.size());
    for (const std::string& s : strings)
      stringSection = stringSection + text(s);
    // Both tables go into one section, each behind its own count. For the base stream this is 01
    // 00 01 01: one dialect named by string 0, and one op name given by string 1.
    Bytes dialectSection = varint(dialects.size());
    for (uint64_t d : dialects)
      dialectSection = dialectSection + varint(d);
    dialectSection = dialectSection + varint(opNames.size());
    for (uint64_t n : opNames)
      dialectSection = dialectSection + varint(n);
    Bytes entrySection = varint(entries.size());
    for (const Bytes& e : entries)
      entrySection = entrySection + e;
    // The sections must appear in the order of their ids; the reader refuses another order, as one
    // of the cases below checks.
    return header() + section(Section::Strings, stringSection) +
           section(Section::Dialects, dialectSection) +
           section(Section::AttributesAndTypes, entrySection);
  }
  /// The whole stream around an ir section payload.
  Bytes build(const Bytes& ir) const { return front() + section(Section::IR, ir); }
};

/// One case of the table: the stream, the one error it must give, and the
/// offset of that error (negative: not checked).
struct BadStream {
  // Shown by SCOPED_TRACE when the case fails, since all cases run through the same assertions.
  const char* name;
  Bytes bytes;
  // Compared as a prefix of the reported message, so a case may stop before wording that belongs
  // to another component, such as the text parser.
  std::string message;
  // Counted in bytes from the start of the stream. A case leaves it at -1 when its position would
  // shift with the contents of the tables.
  int64_t offset = -1;
  bool allowUnregistered = false;
};

class BadBytecodeTest : public bctest::ContextFixture {
protected:
  /// Reads `bytes` into a block that already holds one op; checks the
  /// block is unchanged after a failure. Answers the errors.
  std::vector<CapturedDiagnostic> readFails(const Bytes& bytes, bool* succeededInstead = nullptr) {
    // Must be in place before the read, because it collects what is reported on the context while
    // it is alive.
    CapturingDiagnosticHandler diagnostics(ctx.get());
    Block block;
    OperationState state(UnknownLoc::get(ctx.get()), "bctest.plain");
    // An op already in the block makes both kinds of damage visible: a failed read that appends
    // ops, and one that clears the block.
    block.push_back(Operation::create(state));
    std::string buffer(bytes.begin(), bytes.end());
    LogicalResult result =
        readBytecodeFile(buffer, &block, ParserConfig(ctx.get(), false), "bad.tbc");
    // Success counts as a test failure unless the caller passes `succeededInstead`. The flag is
    // only ever set to true, so the caller must initialise it to false.
    if (succeeded(result)) {
      if (succeededInstead)
        *succeededInstead = true;
      else
        ADD_FAILURE() << "the stream was read";
    } else {
      EXPECT_EQ(block.size(), 1u) << "the block is left as it was";
    }
    return diagnostics.getDiagnostics();
  }
};

TEST_F(BadBytecodeTest, TableOfFaultyStreams) {
  std::vector<BadStream> cases;
  // Fills the first four members of the case and leaves the rest at their defaults. `bytes` is a
  // finished stream, so later changes to a builder do not affect cases already added from it.
  auto add = [&](const char* name, Bytes bytes, std::string message, int64_t offset = -1) {
    cases.push_back({name, std::move(bytes), std::move(message), offset});
  };

  // A valid base: one bctest.plain at an unknown location.
  StreamBuilder base;
  // Index 0, as is `unknownLoc`. Cases copy `base` and add to the copy, so both indices stay valid
  // there, and a case's first own attribute gets index 1.
  uint64_t plain = base.op("bctest.plain");
  uint64_t unknownLoc = base.attr(AttrCode::UnknownLoc);
  // The ir payload is the number of values declared, the number of top-level ops, then each op as
  // name index, mask, location and whatever the mask bits announce. Here that is the five bytes 00
  // 01 00 00 00.
  Bytes onePlain = varint(0) + varint(1) + varint(plain) + raw({0}) + locRef(unknownLoc);
  {
    // Sanity: the base reads.
    bool read = false;
    // If the base itself did not read, cases built on it could fail for a reason other than the
    // one they plant, so the ASSERTs below end the test first.
    auto diags = readFails(base.build(onePlain), &read);
    ASSERT_TRUE(read);
    ASSERT_TRUE(diags.empty());
  }

  // The envelope.
  add("empty input", {}, "input is not bytecode (bad magic number)", 0);
  add("text input", text("module {}"), "input is not bytecode (bad magic number)", 0);
  add("no version", raw({0x7F, 'T', 'B', 'C'}), "unexpected end of bytecode", 4);
  {
    StreamBuilder s = base;
    s.version = 4;
    // The message names the versions this reader does read.
    add("version 4", s.build(onePlain),
        "unsupported bytecode version 4 (this reader reads versions 5 to 6)", 4);
    s.version = 7;
    add("version 7", s.build(onePlain),
        "unsupported bytecode version 7 (this reader reads versions 5 to 6)", 4);
  }
  // The header is complete, so the error falls at offset 5, where the first section id would
  // begin.
  add("missing sections", base.header(), "unexpected end of bytecode", 5);
  add("sections out of order", base.header() + base.section(Section::Dialects, raw({0, 0})),
      "expected the strings section (id 1), found id 2", 5);
  // The error is placed at the size field, offset 6, not at the payload behind it.
  add("section longer than the stream", base.header() + raw({1}) + varint(100) + raw({0}),
      "section of 100 bytes exceeds the 1 bytes left", 6);
  add("trailing bytes", base.build(onePlain) + raw({0}), "1 bytes follow the last section");
  add(
      "truncated ir",
      [&] {
        Bytes b = base.build(onePlain);
        // Drops the last byte while the section size written in front still says 5, so the size
        // check fails before any op is decoded.
        b.pop_back();
        return b;
      }(),
      "section of 5 bytes exceeds the 4 bytes left");

  // Strings and names.
  add("string count beyond the section",
      base.header() + base.section(Section::Strings, varint(50) + raw({1})),
      "string count 50 exceeds the 1 bytes left", 7);
  // One string of length 10 with two characters present. Count and length take offsets 7 and 8, so
  // the text would start at 9.
  add("string longer than the section",
      base.header() + base.section(Section::Strings, raw({1, 10, 'a', 'b'})),
      "string of 10 bytes exceeds the 2 bytes left", 9);
  add("dialect name out of range",
      base.header() + base.section(Section::Strings, raw({1, 1, 'x'})) +
          base.section(Section::Dialects, raw({1, 5, 0})),
      "string index 5 out of range: the stream has 1 strings");
  add("op name out of range", base.build(varint(0) + varint(1) + varint(3)),
      "op name index 3 out of range: the stream has 1 op names");

  // Attribute and type entries.
  {
    StreamBuilder s = base;
    s.attr(AttrCode(99));
    add("unknown attribute code", s.build(onePlain), "unknown builtin attribute code 99");
  }
  {
    StreamBuilder s = base;
    s.type(TypeCode(77));
    add("unknown type code", s.build(onePlain), "unknown builtin type code 77");
  }
  {
    StreamBuilder s = base;
    // Encoding 3 fits the two header bits but has no enumerator. The entry is pushed directly,
    // which leaves the attribute and type counters as they were.
    s.entries.push_back(varint((0 << 3) | (3 << 1)) + varint(0));
    add("unknown entry encoding", s.build(onePlain), "invalid attribute/type entry encoding 3");
  }
  {
    StreamBuilder s = base;
    // The payload length is correct and a Unit needs no payload, so the fault is purely that the
    // entry is longer than what its kind consumes.
    s.attr(AttrCode::Unit, raw({0}));
    add("entry with spare bytes", s.build(onePlain), "an attribute entry holds 1 unread bytes");
  }
  {
    StreamBuilder s = base;
    s.type(TypeCode::Integer, varint(0) + varint(0));
    add("integer type of width 0", s.build(onePlain),
        "invalid integer type of width 0 and signedness 0");
    StreamBuilder t = base;
    t.type(TypeCode::Integer, varint(8) + varint(3));
    add("integer type of signedness 3", t.build(onePlain),
        "invalid integer type of width 8 and signedness 3");
  }
  {
    StreamBuilder s = base;
    uint64_t f32 = s.type(TypeCode::F32);
    // The payload is a type index followed by a signed value.
    s.attr(AttrCode::Integer, varint(f32) + svarint(1));
    add("integer attribute of a float type", s.build(onePlain),
        "integer attribute of non-integer type f32");
  }
  {
    StreamBuilder s = base;
    uint64_t f16 = s.type(TypeCode::F16);
    // 0x10000 needs 17 bits, one more than f16 has.
    s.attr(AttrCode::Float, varint(f16) + varint(0x10000));
    add("float bits wider than the type", s.build(onePlain), "float bits exceed 16 bits");
  }
  {
    StreamBuilder s = base;
    // An array is a count followed by attribute indices. It is itself attribute 1, yet the
    // expected message speaks of 1 attribute: the range covers only entries that come before it.
    s.attr(AttrCode::Array, varint(1) + varint(9));
    add("array element out of range", s.build(onePlain),
        "attribute index 9 out of range: the stream has 1 attributes");
  }
  {
    StreamBuilder s = base;
    // The smallest index that must fail. Because an entry can refer only to earlier ones, entries
    // cannot form a cycle.
    s.attr(AttrCode::Array, varint(1) + varint(1));
    add("array element referring to itself", s.build(onePlain),
        "attribute index 1 out of range: the stream has 1 attributes");
  }
  {
    StreamBuilder s = base;
    // The payload is dims, symbols, node count, the nodes, and the count of results. With one dim
    // the only valid position is 0.
    s.attr(AttrCode::AffineMap, varint(1) + varint(0) + varint(1) +
                                    raw({uint8_t(AffineNodeKind::Dim)}) + varint(2) + varint(0));
    add("affine dim out of range", s.build(onePlain), "dim position 2 out of range: the map has 1");
  }
  {
    StreamBuilder s = base;
    // The lone Add is node 0 and names nodes 0 and 1 as operands, neither of which precedes it.
    // Nodes must be listed with operands first.
    s.attr(AttrCode::AffineMap, varint(1) + varint(0) + varint(1) +
                                    raw({uint8_t(AffineNodeKind::Add)}) + varint(0) + varint(1) +
                                    varint(0));
    add("affine node used before it is defined", s.build(onePlain),
        "affine expression refers to node 1 before it is defined");
  }
  {
    StreamBuilder s = base;
    s.attr(AttrCode::AffineMap, varint(70000) + varint(0) + varint(0) + varint(0));
    add("affine map with too many dims", s.build(onePlain),
        "affine map of 70000 dims and 0 symbols exceeds the limit of 65536");
  }
  {
    StreamBuilder s = base;
    uint64_t i32 = s.type(TypeCode::Integer, varint(32) + varint(0));
    uint64_t tensor =
        s.type(TypeCode::RankedTensor, varint(1) + svarint(2) + varint(i32) + varint(0));
    // A type index, a splat flag, a byte count and the data. tensor<2xi32> needs 2 * 4 = 8 bytes
    // when it is not a splat, and 3 are given.
    s.attr(AttrCode::DenseElements, varint(tensor) + raw({0}) + varint(3) + raw({1, 2, 3}));
    add("dense elements of the wrong size", s.build(onePlain),
        "dense elements data of 3 bytes does not hold 2 elements of 4 bytes");
    StreamBuilder t = base;
    uint64_t i8 = t.type(TypeCode::Integer, varint(8) + varint(0));
    uint64_t vector = t.type(TypeCode::Vector, varint(1) + svarint(2) + varint(i8));
    t.attr(AttrCode::DenseElements, varint(vector) + raw({2}) + varint(0));
    add("dense elements splat flag", t.build(onePlain), "invalid splat flag 2");
  }
  {
    StreamBuilder s = base;
    uint64_t i32 = s.type(TypeCode::Integer, varint(32) + varint(0));
    // INT64_MIN stands for a dynamic extent, printed as `?`. Zigzag turns it into UINT64_MAX,
    // which fills the full ten varint bytes and whose last byte is 1, the largest the decoder
    // accepts there.
    uint64_t dynamic =
        s.type(TypeCode::RankedTensor, varint(1) + svarint(INT64_MIN) + varint(i32) + varint(0));
    // One i32 of splat data has the right size for its element type, so the dynamic shape is the
    // sole fault.
    s.attr(AttrCode::DenseElements, varint(dynamic) + raw({1}) + varint(4) + raw({1, 0, 0, 0}));
    add("dense elements of a dynamic type", s.build(onePlain),
        "dense elements need a static tensor or vector type, got tensor<?xi32>");
  }
  {
    StreamBuilder s = base;
    uint64_t i1 = s.type(TypeCode::Integer, varint(1) + varint(0));
    // The payload is an element type, an element count, a byte count and the data. Bools take one
    // byte each, so the sizes agree here and only the value 2 is wrong.
    s.attr(AttrCode::DenseArray, varint(i1) + varint(2) + varint(2) + raw({1, 2}));
    add("dense bool array holding 2", s.build(onePlain), "invalid bool value 2");
    StreamBuilder t = base;
    uint64_t i64 = t.type(TypeCode::Integer, varint(64) + varint(0));
    // `Bytes(8, 0)` is eight zero bytes; with braces it would be the two bytes 8 and 0. Two i64
    // elements need 16.
    t.attr(AttrCode::DenseArray, varint(i64) + varint(2) + varint(8) + Bytes(8, 0));
    add("dense array of the wrong size", t.build(onePlain),
        "dense array data of 8 bytes does not hold 2 elements of 8 bytes");
  }
  {
    StreamBuilder s = base;
    uint64_t i32 = s.type(TypeCode::Integer, varint(32) + varint(0));
    // -1 is neither a size nor the dynamic marker, which is INT64_MIN.
    s.type(TypeCode::Vector, varint(1) + svarint(-1) + varint(i32));
    add("vector of a negative extent", s.build(onePlain), "invalid builtin type (code 15)");
  }
  {
    StreamBuilder s = base;
    // The expected message ends right after the quoted text, so the parser's own explanation that
    // follows is not pinned down.
    s.entry(false, EntryEncoding::Text, 0, text("#bctest.counter<"));
    add("attribute text that does not parse", s.build(onePlain),
        "cannot read attribute '#bctest.counter<': ");
  }
  {
    StreamBuilder s = base;
    // Code 0 selects dialect 0, `bctest`. The value decodes properly, and the error is the hook's
    // own, passed on without a second one from the reader.
    s.entry(false, EntryEncoding::DialectHook, 0, svarint(-4));
    add("dialect hook failing", s.build(onePlain), "negative counters are written as text");
    StreamBuilder t = base;
    // The hook consumes the one-byte 4 (zigzag 8) and succeeds; the reader then has to notice the
    // extra byte in the entry.
    t.entry(false, EntryEncoding::DialectHook, 0, svarint(4) + raw({0}));
    add("dialect hook leaving bytes", t.build(onePlain),
        "dialect 'bctest' left 1 bytes of an entry unread");
    StreamBuilder u = base;
    u.entry(false, EntryEncoding::DialectHook, 5, svarint(4));
    add("dialect hook of an unknown dialect", u.build(onePlain),
        "dialect index 5 out of range: the stream has 1 dialects");
  }
  {
    StreamBuilder s = base;
    s.attr(AttrCode::String, varint(0));
    // The child is attribute 1, the String entry added just above. Its text is string 0, which is
    // why the message shows "bctest".
    s.attr(AttrCode::NameLoc, varint(0) + varint(1));
    add("name location with a non-location child", s.build(onePlain),
        "expected a location, got \"bctest\"");
  }
  {
    // Text entries reach the text parser, with its limits: a flat chain of
    // 100000 sums once overflowed the stack here.
    std::string chain = "affine_map<(d0) -> (d0";
    for (int i = 0; i < 100000; ++i)
      chain += " + d0";
    StreamBuilder s = base;
    s.entry(false, EntryEncoding::Text, 0, text(chain + ")>"));
    // The message quotes just the first 80 characters of the entry, followed by an ellipsis, so a
    // huge entry does not produce a huge diagnostic.
    add("text entry of a too deep affine chain", s.build(onePlain),
        "cannot read attribute '" + chain.substr(0, 80) +
            "...': affine expression is nested too deeply");
    StreamBuilder t = base;
    // 2^32 * 2^32 is 2^64 elements. Each extent fits int64 by itself, so the product is what has
    // to be checked.
    t.entry(false, EntryEncoding::Text, 0, text("dense<7> : tensor<4294967296x4294967296xi32>"));
    add("text entry of an overflowing shape", t.build(onePlain),
        "cannot read attribute 'dense<7> : tensor<4294967296x4294967296xi32>': the number "
        "of elements of this shape overflows int64");
  }
  {
    // Text entries obey the limits of the native forms: what the writer
    // would refuse is never read. (Their nesting is held far lower by the
    // text parser.)
    std::string dims;
    for (int i = 0; i < 70000; ++i)
      dims += (i ? ", d" : "d") + std::to_string(i);
    std::string fused;
    for (int i = 0; i < 5000; ++i)
      fused += (i ? ", \"f.ir\":" : "\"f.ir\":") + std::to_string(i + 1) + ":1";
    struct OverLimit {
      const char* name;
      std::string entry, message;
    };
    // The limits are 1 << 16 = 65536 dims and 1 << 12 = 4096 fused locations, so 70000 and 5000
    // exceed them.
    const OverLimit overLimits[] = {
        {"text entry of 70000 dims", "affine_map<(" + dims + ") -> ()>",
         "affine map of 70000 dims and 0 symbols exceeds the limit of 65536"},
        {"text entry of a fused location of 5000 entries", "loc(fused[" + fused + "])",
         "fused location of 5000 locations exceeds the limit of 4096"},
    };
    for (const OverLimit& over : overLimits) {
      StreamBuilder s = base;
      s.entry(false, EntryEncoding::Text, 0, text(over.entry));
      add(over.name, s.build(onePlain), over.message);
    }
  }
  {
    // Natively, the element count is checked where the shape is read.
    StreamBuilder s = base;
    uint64_t i32 = s.type(TypeCode::Integer, varint(32) + varint(0));
    s.type(TypeCode::RankedTensor, varint(2) + svarint(int64_t(1) << 32) +
                                       svarint(int64_t(1) << 32) + varint(i32) + varint(0));
    add("tensor whose element count overflows", s.build(onePlain),
        "the number of elements of this shape overflows int64");
  }
  {
    // A chain of 300 arrays, each holding the previous one.
    StreamBuilder s = base;
    // Each entry refers back to its predecessor, so the nesting grows by one per entry and 300
    // levels pass the limit of 256, although every single entry is tiny and well formed.
    uint64_t previous = s.attr(AttrCode::Unit);
    for (int i = 0; i < 300; ++i)
      previous = s.attr(AttrCode::Array, varint(1) + varint(previous));
    add("attributes nested too deep", s.build(onePlain),
        "attributes and types nested deeper than 256");
  }

  // Ops.
  add("invalid op mask", base.build(varint(0) + varint(1) + varint(plain) + raw({0x80})),
      "invalid op mask 128");
  {
    StreamBuilder s = base;
    // The entry becomes attribute 1, so the location header below is 1 << 1 = 2: a valid reference
    // to an attribute that is not a location.
    uint64_t name = s.attr(AttrCode::String, varint(s.str("s")));
    add("location of the wrong kind",
        s.build(varint(0) + varint(1) + varint(plain) + raw({0}) + varint(name << 1)),
        "expected a location, got \"s\"");
    // An op up to its location, shared by the cases that append differing location headers.
    Bytes op = varint(0) + varint(1) + varint(plain) + raw({0});
    add("location header out of range", s.build(op + varint(5)), "invalid location header 5");
    // Header 3 is the inline form that reuses the file of an earlier inline location. This is the
    // first location in the stream, so there is nothing to reuse.
    add("inline location without a previous file", s.build(op + varint(3)),
        "location refers to the previous file, but there is none");
    // Header 1 is followed by a file name, a signed line difference and a column. No inline
    // location came before, so a difference of -1 falls below the first line.
    add("inline location line out of range",
        s.build(op + varint(1) + varint(s.str("s")) + svarint(-1) + varint(0)),
        "line difference -1 leaves the range of lines");
    // 1 << 40 is a valid varint but does not fit a column.
    add("inline location column out of range",
        s.build(op + varint(1) + varint(s.str("s")) + svarint(1) + varint(uint64_t(1) << 40)),
        "column 1099511627776 is too large");
  }
  add("attribute dictionary missing",
      base.build(varint(0) + varint(1) + varint(plain) + raw({kHasAttrs}) + locRef(unknownLoc)),
      "unexpected end of bytecode");
  {
    StreamBuilder s = base;
    uint64_t f32 = s.type(TypeCode::F32);
    // Operands are a count and signed references relative to the values defined so far. The three
    // expected errors fit "defined - 1 - reference": with none defined, 0 gives -1, before the
    // first value; -1 gives value #0, a forward reference; -2 gives 1, past the single declared
    // value.
    Bytes use = varint(plain) + raw({kHasOperands}) + locRef(unknownLoc) + varint(1) + svarint(0);
    add("operand before the first value", s.build(varint(1) + varint(1) + use),
        "value reference 0 reaches before the first value");
    // The stream declares one value, so the forward reference is acceptable when met. It can be
    // refused only once the ops have been read and no op has defined value #0.
    add("forward reference never defined",
        s.build(varint(1) + varint(1) + varint(plain) + raw({kHasOperands}) + locRef(unknownLoc) +
                varint(1) + svarint(-1)),
        "value #0 is used but never defined");
    add("forward reference beyond the declared values",
        s.build(varint(1) + varint(1) + varint(plain) + raw({kHasOperands}) + locRef(unknownLoc) +
                varint(1) + svarint(-2)),
        "forward value reference beyond the 1 values the stream declares");
    add("more values than declared",
        s.build(varint(0) + varint(1) + varint(plain) + raw({kHasResults}) + locRef(unknownLoc) +
                varint(1) + varint(f32)),
        "the stream defines more than the 0 values it declares");
    // Too few definitions can be noticed only at the end, whereas too many are noticed at the
    // result that goes past the declared number.
    add("fewer values than declared",
        s.build(varint(3) + varint(1) + varint(plain) + raw({kHasResults}) + locRef(unknownLoc) +
                varint(1) + varint(f32)),
        "the stream declares 3 values but defines 1");
    // Nine values are declared, so the count agrees with the declaration; what gives it away is
    // the single byte left for nine result types.
    add("result count beyond the stream",
        s.build(varint(9) + varint(1) + varint(plain) + raw({kHasResults}) + locRef(unknownLoc) +
                varint(9) + varint(f32)),
        "result count 9 exceeds the 1 bytes left");
  }
  {
    // A region of one block whose op branches to block 1.
    Bytes region = varint(1) + varint(0) + varint(1) + varint(plain) + raw({kHasSuccessors}) +
                   locRef(unknownLoc) + varint(1) + varint(1);
    // The region has one block, so 0 is its only valid successor index; 1 is the first past the
    // end.
    add("successor out of range",
        base.build(varint(0) + varint(1) + varint(plain) + raw({kHasRegions}) + locRef(unknownLoc) +
                   varint(1) + region),
        "successor index 1 out of range: the region has 1 blocks");
    // Top-level ops belong to no region of the stream, so even index 0 has no block to name.
    add("successor at the top level",
        base.build(varint(0) + varint(1) + varint(plain) + raw({kHasSuccessors}) +
                   locRef(unknownLoc) + varint(1) + varint(0)),
        "successor index 0 out of range: the region has 0 blocks");
    // Each block needs at least a byte, so a count larger than the bytes left is refused before
    // anything is set up for the blocks.
    add("block count beyond the stream",
        base.build(varint(0) + varint(1) + varint(plain) + raw({kHasRegions}) + locRef(unknownLoc) +
                   varint(1) + varint(1000)),
        "block count 1000 exceeds the 0 bytes left");
  }
  {
    // 300 nested single-block regions.
    Bytes ir;
    // An op with one region of one block, with no arguments and one op, whose bytes are expected
    // next. Repeating this prefix nests a level each time. The stream ends after the last prefix,
    // but the depth limit of 256 is reached long before that.
    Bytes head = varint(plain) + raw({kHasRegions}) + locRef(unknownLoc) + varint(1) + varint(1) +
                 varint(0) + varint(1);
    for (int i = 0; i < 300; ++i)
      ir = ir + head;
    add("regions nested too deep", base.build(varint(0) + varint(1) + ir),
        "regions nested deeper than 256");
  }

  // Properties.
  {
    StreamBuilder s = base;
    uint64_t counted = s.op("bctest.counted");
    uint64_t tagged = s.op("bctest.tagged");
    // The nested `type` call adds i64 first, then the integer attribute referring to it. `one` is
    // still attribute 1, because types are numbered apart.
    uint64_t one = s.attr(AttrCode::Integer,
                          varint(s.type(TypeCode::Integer, varint(64) + varint(0))) + svarint(1));
    // The properties blob follows the location as a byte count and its bytes.
    add("properties on an op that reads none",
        s.build(varint(0) + varint(1) + varint(plain) + raw({kHasPropertiesBlob}) +
                locRef(unknownLoc) + varint(1) + raw({0})),
        "'bctest.plain' does not read properties from bytecode, but the "
        "stream holds some");
    add("properties leaving bytes unread",
        s.build(varint(0) + varint(1) + varint(counted) + raw({kHasPropertiesBlob}) +
                locRef(unknownLoc) + varint(3) + raw({0, 1, 9})),
        "the properties of 'bctest.counted' leave 1 bytes unread");
    add("properties with a bad sparse index",
        s.build(varint(0) + varint(1) + varint(counted) + raw({kHasPropertiesBlob}) +
                locRef(unknownLoc) + varint(4) + raw({0, 3, 2, 0x07})),
        "reading a sparse array found index 3 but only 2 storage available.");
    // An attribute inside the blob is written as its index plus one: byte 1 reaches attribute 0,
    // the unknown location named in the message.
    add("properties of the wrong kind",
        s.build(varint(0) + varint(1) + varint(counted) + raw({kHasPropertiesBlob}) +
                locRef(unknownLoc) + varint(2) + raw({uint8_t(unknownLoc + 1), 1})),
        "expected tavrel::IntegerAttr, but got: loc(unknown)");
    // The mask announces no properties, yet this op still expects to read its own, so it runs into
    // the end of the stream.
    add("properties truncated",
        s.build(varint(0) + varint(1) + varint(counted) + raw({0}) + locRef(unknownLoc)),
        "unexpected end of bytecode");
    uint64_t mistyped = s.op("bctest.mistyped");
    uint64_t tag = s.attr(AttrCode::String, varint(s.str("t")));
    add("properties read into a record of another type",
        s.build(varint(0) + varint(1) + varint(mistyped) + raw({kHasPropertiesBlob}) +
                locRef(unknownLoc) + varint(1) + varint(tag)),
        "the properties read for 'bctest.mistyped' are not of its properties type");
    // A dictionary is a count, then pairs of a string index for the name and an attribute index
    // for the value. This one is {tag = 1 : i64}: the name suits `bctest.tagged`, but the value
    // has the wrong kind.
    uint64_t props = s.attr(AttrCode::Dictionary, varint(1) + varint(s.str("tag")) + varint(one));
    add("properties attribute of the wrong kind",
        s.build(varint(0) + varint(1) + varint(tagged) + raw({kHasPropertiesAttr}) +
                locRef(unknownLoc) + varint(props)),
        "Invalid attribute `tag` in property conversion: 1 : i64");
    add("properties attribute on an op without a record",
        s.build(varint(0) + varint(1) + varint(plain) + raw({kHasPropertiesAttr}) +
                locRef(unknownLoc) + varint(props)),
        "'bctest.plain' has no properties to take {tag = 1 : i64}");
    // The dictionary form is meant for ops without a reader of their own, so an op that has one
    // must refuse it instead of converting it.
    add("properties attribute for an op that reads its own",
        s.build(varint(0) + varint(1) + varint(counted) + raw({kHasPropertiesAttr}) +
                locRef(unknownLoc) + varint(props)),
        "'bctest.counted' reads its properties itself, but they were written "
        "as an attribute");
  }
  {
    // Starts from an empty builder, not from `base`, so `foo` is the only dialect and both indices
    // below are 0.
    StreamBuilder s;
    uint64_t foreign = s.op("foo.bar");
    uint64_t loc = s.attr(AttrCode::UnknownLoc);
    add("unregistered op",
        s.build(varint(0) + varint(1) + varint(foreign) + raw({0}) + locRef(loc)),
        "operation 'foo.bar' is unregistered");
  }

  for (const BadStream& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CapturedDiagnostic> diags = readFails(c.bytes);
    // An ASSERT, because `diags[0]` is read below and an empty list would make that access
    // invalid. Requiring exactly one also catches follow-up errors reported after the first.
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].severity, DiagnosticSeverity::Error);
    EXPECT_EQ(diags[0].message.substr(0, c.message.size()), c.message);
    auto loc = dyn_cast<FileLineColLoc>(diags[0].location);
    ASSERT_TRUE(loc);
    EXPECT_EQ(loc.getFilename().getValue(), "bad.tbc");
    EXPECT_EQ(loc.getLine(), 0u);
    // Equality is allowed, since an unexpected end is reported just past the last byte.
    EXPECT_LE(loc.getColumn(), c.bytes.size());
    if (c.offset >= 0) {
      EXPECT_EQ(loc.getColumn(), uint64_t(c.offset));
    }
  }
}

/// A stream with a bit of everything, for the sweeps below.
std::string writeRichStream(TavrelContext* ctx, int64_t version) {
  // The module mixes native, dialect and text-like content: `%f` is used in the first block but
  // defined in the second, giving a forward reference, and there are successors, properties, block
  // arguments and an inline location.
  ParserConfig config(ctx, false);
  OwningOpRef<Operation*> module = parseSourceString(R"(
    "bctest.plain"() ({
    ^bb0(%a: i32, %b: !bctest.box<f32>):
      %0 = "bctest.counted"(%a, %a) <{count = 7 : i64, operandSegmentSizes = array<i32: 1, 1>}> : (i32, i32) -> i64
      %1 = "bctest.tagged"(%0) <{tag = "t"}> {c = #bctest.counter<5>, d = #bctest.counter<-3>} : (i64) -> !bctest.box<index>
      "bctest.plain"(%f)[^bb1] {m = affine_map<(d0)[s0] -> (d0 + s0)>, e = dense<[1, 2]> : tensor<2xi8>} : (f32) -> () loc("f.ir":1:2)
    ^bb1:
      %f = "bctest.plain"() : () -> f32
    }) : () -> ()
  )",
                                                     config);
  // EXPECT and not ASSERT, because ASSERT may be used only in functions that return void.
  EXPECT_TRUE(module);
  std::string bytes;
  quarn::raw_string_ostream os(bytes);
  BytecodeWriterConfig writerConfig;
  writerConfig.setDesiredBytecodeVersion(version);
  EXPECT_TRUE(succeeded(writeBytecodeToFile(module.get(), os, writerConfig)));
  return bytes;
}

TEST_F(BadBytecodeTest, EveryTruncationIsRefusedWithOneError) {
  // Both versions the reader accepts, as their layouts may end at different points.
  for (int64_t version : {5, 6}) {
    std::string stream = writeRichStream(ctx.get(), version);
    ASSERT_FALSE(stream.empty());
    // Stops short of the full length, since the complete stream is valid and would read.
    for (size_t length = 0; length < stream.size(); ++length) {
      SCOPED_TRACE("version " + std::to_string(version) + ", length " + std::to_string(length));
      Bytes prefix(stream.begin(), stream.begin() + length);
      // No success flag is passed, so a prefix that reads is itself reported as a failure.
      std::vector<CapturedDiagnostic> diags = readFails(prefix);
      ASSERT_EQ(diags.size(), 1u);
    }
  }
}

TEST_F(BadBytecodeTest, EveryCorruptedByteIsSurvived) {
  std::string stream = writeRichStream(ctx.get(), 6);
  size_t refused = 0;
  for (size_t at = 0; at < stream.size(); ++at) {
    for (uint8_t change :
         {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80), uint8_t(0x7F)}) {
      Bytes corrupted(stream.begin(), stream.end());
      // 0x01 is a marker for "add one", not a value to store: 0x10 becomes 0x11 and 0xFF wraps to
      // 0x00. The other four values overwrite the byte. The increment reaches the nearby mistakes,
      // such as a count or index off by one.
      uint8_t replaced = change == 0x01 ? uint8_t(corrupted[at] + 1) : change;
      // An unchanged byte would leave the valid stream and test nothing.
      if (replaced == corrupted[at])
        continue;
      corrupted[at] = replaced;
      bool read = false;
      std::vector<CapturedDiagnostic> diags = readFails(corrupted, &read);
      // Some changes yield another valid stream, for instance a different character in a string,
      // so reading is an acceptable outcome here.
      if (read)
        continue;
      ++refused;
      EXPECT_EQ(diags.size(), 1u) << "byte " << at << " set to " << unsigned(replaced);
    }
  }
  // Up to five changes are tried per byte, so this asks that more than one per byte be refused on
  // average. It keeps the sweep from passing with a reader that accepts nearly everything.
  EXPECT_GT(refused, stream.size());
}

} // namespace
