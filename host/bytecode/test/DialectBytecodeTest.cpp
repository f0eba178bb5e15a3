//===- DialectBytecodeTest.cpp - The dialect-level reader and writer --------===//
//
// Varints, sparse arrays (exact bytes and the three reader messages), typed
// and optional attribute reads, lists and refused null writes, through the
// in-memory dialect writer and reader.
//
//===----------------------------------------------------------------------===//
#include "tavrel/bytecode/DialectBytecodeBuffer.h"

#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Location.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

// Each TEST_F gets a fresh fixture, so context and captured errors never leak between tests.
// Inside one test the captured errors accumulate, which is why table-driven loops clear them
// before each case and then expect exactly one.
class DialectBytecodeTest : public ::testing::Test {
protected:
  DialectBytecodeTest() : diagnostics(&ctx) {}

  // The list is fetched anew from the handler on each call, so callers may index it right after
  // checking its size.
  std::vector<std::string> errors() const { return diagnostics.getErrorMessages(); }
  /// A reader over raw bytes of the given version, without tables.
  BufferDialectBytecodeReader rawReader(const std::vector<uint8_t>& bytes, int64_t version = 6) {
    return BufferDialectBytecodeReader(&ctx, bytes, version);
  }

  TavrelContext ctx;
  // Declared after ctx because members are built in declaration order: the handler takes the
  // context's address, and it is destroyed before the context goes away.
  CapturingDiagnosticHandler diagnostics;
};

//===----------------------------------------------------------------------===//
// Varints
//===----------------------------------------------------------------------===//

TEST_F(DialectBytecodeTest, VarIntsRoundTripAtTheEdges) {
  // The values sit on both sides of the length steps of a seven-bits-per-byte encoding: 127 is the
  // last one-byte value and 128 the first of two bytes, 16383 and 16384 do the same for two and
  // three, and all ones needs the full ten bytes.
  const uint64_t unsignedValues[] = {0,           1, 127, 128, 300, 16383, 16384, uint64_t(1) << 35,
                                     ~uint64_t(0)};
  // If signed values are zigzag mapped, as -1 becoming 1 in the layout test suggests, 63 and -64
  // become 126 and 127 and fit one byte, while 64 and -65 become 128 and 129 and need two. The two
  // limits cover the extremes of the mapping.
  const int64_t signedValues[] = {0,
                                  1,
                                  -1,
                                  63,
                                  -64,
                                  64,
                                  -65,
                                  std::numeric_limits<int64_t>::max(),
                                  std::numeric_limits<int64_t>::min()};
  BufferDialectBytecodeWriter writer;
  for (uint64_t value : unsignedValues)
    writer.writeVarInt(value);
  for (int64_t value : signedValues)
    writer.writeSignedVarInt(value);

  // The stream carries no tags telling signed from unsigned, so the reads below must repeat the
  // kind and order of the writes.
  BufferDialectBytecodeReader reader(&ctx, writer);
  for (uint64_t expected : unsignedValues) {
    uint64_t value = 0;
    ASSERT_TRUE(succeeded(reader.readVarInt(value)));
    EXPECT_EQ(value, expected);
  }
  for (int64_t expected : signedValues) {
    int64_t value = 0;
    ASSERT_TRUE(succeeded(reader.readSignedVarInt(value)));
    EXPECT_EQ(value, expected);
  }
  // Being at the end shows that each read consumed exactly the bytes its write produced.
  EXPECT_TRUE(reader.atEnd());
  EXPECT_TRUE(errors().empty());
}

TEST_F(DialectBytecodeTest, VarIntLayoutIsLittleEndianBase128) {
  BufferDialectBytecodeWriter writer;
  writer.writeVarInt(300);
  writer.writeSignedVarInt(-1);
  writer.writeVarInt(~uint64_t(0));
  // 300 is 2 * 128 + 44, so the low group comes first as 44 | 0x80 = 0xAC, followed by 0x02.
  // Signed -1 is the single byte 0x01. All ones takes nine 0xFF bytes for 63 bits and a final 0x01
  // for bit 63.
  std::vector<uint8_t> expected = {0xAC, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  EXPECT_EQ(writer.getBytes().vec(), expected);
}

TEST_F(DialectBytecodeTest, MalformedVarIntsAreRefused) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // A set high bit promises another byte, so 0x80 alone runs off the end. Nine bytes supply 63
  // bits, which leaves the tenth room for bit 63 only: 0x01 is its largest legal value, and 0x02
  // would be bit 64.
  const Case cases[] = {
      {{}, "unexpected end of bytecode"},
      {{0x80}, "unexpected end of bytecode"},
      {{0xFF, 0xFF}, "unexpected end of bytecode"},
      // 11 bytes, and a 10th byte carrying bits past the 64th.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, "malformed varint"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}, "malformed varint"},
  };
  for (const Case& c : cases) {
    diagnostics.clear();
    auto reader = rawReader(c.bytes);
    uint64_t value = 42;
    EXPECT_TRUE(failed(reader.readVarInt(value)));
    EXPECT_EQ(value, 42u) << "a failed read leaves its result alone";
    // The position goes back to the start of the varint even when ten bytes were examined before
    // the refusal.
    EXPECT_EQ(reader.getPosition(), 0u) << "and does not consume the bytes";
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], c.message);
  }
}

TEST_F(DialectBytecodeTest, ErrorsAreLocatedAtTheByteOffset) {
  std::vector<uint8_t> bytes = {0x05, 0x80};
  // The arguments after the version are three empty tables, the name to report and the base offset
  // 100 that is added to positions inside this buffer.
  BufferDialectBytecodeReader reader(&ctx, bytes, 6, {}, {}, {}, "props.tbc", 100);
  uint64_t value;
  ASSERT_TRUE(succeeded(reader.readVarInt(value)));
  ASSERT_TRUE(failed(reader.readVarInt(value)));
  ASSERT_EQ(diagnostics.size(), 1u);
  // The cast gives null for another kind of location, so the assertion after it has to come before
  // the accessors.
  auto loc = dyn_cast<FileLineColLoc>(diagnostics.getDiagnostics()[0].location);
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc.getFilename().getValue(), "props.tbc");
  EXPECT_EQ(loc.getLine(), 0u);
  // 0x05 is a complete varint at offset 0, so the failing one begins at offset 1 and is reported
  // as 100 + 1. The column is where that varint starts, not where the data ran out, which would be
  // 102.
  EXPECT_EQ(loc.getColumn(), 101u);
}

//===----------------------------------------------------------------------===//
// Sparse arrays
//===----------------------------------------------------------------------===//

TEST_F(DialectBytecodeTest, TwoEntryArraysHaveTheirFourShapes) {
  struct Case {
    int32_t entries[2];
    std::vector<uint8_t> bytes;
  };
  // The header's low bit selects the layout: sparse is (non-zero count << 1) | 1, dense is size <<
  // 1. Sparse then gives the index width in bits and one (value << width) | index per non-zero
  // entry. {0, 5} is 3, 1, (5 << 1) | 1 = 11, while {2, 0} needs no index bits and gives 3, 0, 2.
  // With both entries set the dense header 4 is followed by the plain values.
  const Case cases[] = {
      {{0, 0}, {1}},        {{2, 0}, {3, 0, 2}}, {{0, 1}, {3, 1, 3}},
      {{0, 5}, {3, 1, 11}}, {{1, 1}, {4, 1, 1}}, {{4, 7}, {4, 4, 7}},
  };
  for (const Case& c : cases) {
    BufferDialectBytecodeWriter writer;
    writer.writeSparseArray(ArrayRef<int32_t>(c.entries));
    EXPECT_EQ(writer.getBytes().vec(), c.bytes)
        << "{" << c.entries[0] << ", " << c.entries[1] << "}";

    // -9 occurs in no case, so an entry the reader never touched can be told from one it set to
    // zero.
    int32_t read[2] = {-9, -9};
    BufferDialectBytecodeReader reader(&ctx, writer);
    ASSERT_TRUE(succeeded(reader.readSparseArray(MutableArrayRef<int32_t>(read))));
    // The all-zero form names nothing: the entries keep their values.
    if (c.entries[0] == 0 && c.entries[1] == 0) {
      EXPECT_EQ(read[0], -9);
      EXPECT_EQ(read[1], -9);
    } else {
      // In this table a zero beside a non-zero entry means the sparse layout, which names only the
      // non-zero one. The reader does not clear the rest, so a caller wanting zeros must zero the
      // storage first.
      EXPECT_EQ(read[0], c.entries[0] ? c.entries[0] : -9);
      EXPECT_EQ(read[1], c.entries[1] ? c.entries[1] : -9);
    }
    EXPECT_TRUE(reader.atEnd());
  }
}

TEST_F(DialectBytecodeTest, NegativeEntriesGoDenseAndSignExtended) {
  int32_t entries[2] = {-1, 3};
  BufferDialectBytecodeWriter writer;
  writer.writeSparseArray(ArrayRef<int32_t>(entries));
  // Entries are widened to 64 bits with their sign and written as plain varints, without the
  // signed mapping. -1 therefore costs ten bytes, nine 0xFF and 0x01, between the dense header 4
  // and the entry 3. Reading keeps the low 32 bits, which brings -1 back.
  std::vector<uint8_t> expected = {4,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0x01, 3};
  EXPECT_EQ(writer.getBytes().vec(), expected);
  int32_t read[2] = {0, 0};
  BufferDialectBytecodeReader reader(&ctx, writer);
  ASSERT_TRUE(succeeded(reader.readSparseArray(MutableArrayRef<int32_t>(read))));
  EXPECT_EQ(read[0], -1);
  EXPECT_EQ(read[1], 3);
}

TEST_F(DialectBytecodeTest, LongArraysPickTheSmallerLayoutAndReadBack) {
  // The fixed seed makes the arrays the same on every run, so a reported size and fill can be
  // reproduced.
  std::mt19937 random(7);
  // Sizes 255 to 257 straddle the point where the last index stops fitting in 8 bits: index 255
  // fits, index 256 does not.
  for (size_t size : {3u, 8u, 40u, 255u, 256u, 257u, 300u, 1000u}) {
    // Fill is the percentage chance that an entry gets a random value from -1000 to 999. Zero
    // gives the all-zero form, and 100 leaves almost no zeros.
    for (int fill : {0, 1, 10, 60, 100}) {
      std::vector<int32_t> entries(size, 0);
      for (int32_t& entry : entries)
        if (int(random() % 100) < fill)
          entry = int32_t(random() % 2000) - 1000;
      BufferDialectBytecodeWriter writer;
      writer.writeSparseArray(ArrayRef<int32_t>(entries));
      // The zeros matter: sparse reads skip unnamed entries, so any other starting value would
      // survive and break the comparison.
      std::vector<int32_t> read(size, 0);
      BufferDialectBytecodeReader reader(&ctx, writer);
      ASSERT_TRUE(succeeded(reader.readSparseArray(MutableArrayRef<int32_t>(read))))
          << "size " << size << ", fill " << fill;
      EXPECT_EQ(read, entries) << "size " << size << ", fill " << fill;
      EXPECT_TRUE(reader.atEnd());
    }
  }
  EXPECT_TRUE(errors().empty());
}

TEST_F(DialectBytecodeTest, SparseLayoutKeepsIndexWidthReadable) {
  // One non-zero entry at index 256 would need a 9-bit index, which the
  // reader refuses: the writer goes dense instead.
  std::vector<int32_t> entries(600, 0);
  entries[256] = 5;
  BufferDialectBytecodeWriter writer;
  writer.writeSparseArray(ArrayRef<int32_t>(entries));
  ASSERT_FALSE(writer.getBytes().empty());
  // A clear low bit marks the dense layout. The header is 600 << 1 = 1200, whose first varint byte
  // is 0xB0.
  EXPECT_EQ(writer.getBytes()[0] & 1, 0) << "dense layout";

  // Index 255 still fits 8 bits and stays sparse: header 3, width 8,
  // (5 << 8) | 255.
  std::vector<int32_t> fits(600, 0);
  fits[255] = 5;
  BufferDialectBytecodeWriter sparseWriter;
  sparseWriter.writeSparseArray(ArrayRef<int32_t>(fits));
  // (5 << 8) | 255 is 1535, or 11 * 128 + 127, which as a varint is 0xFF, 0x0B.
  std::vector<uint8_t> expected = {3, 8, 0xFF, 0x0B};
  EXPECT_EQ(sparseWriter.getBytes().vec(), expected);
}

TEST_F(DialectBytecodeTest, BadSparseArraysReportAndKeepTheStorage) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // Header 6 is dense with 3 entries. The bytes 200, 1 form one varint, 72 + 128 = 200, so 100
  // entries; that count is refused although no entry follows. In {3, 2, 6} the entry 6 is (1 << 2)
  // | 2. In {5, 1, 2, 3} the first entry names index 0 and the second, 3, names index 1.
  const Case cases[] = {
      // Dense, three entries into two.
      {{6, 1, 2, 3}, "trying to read an array of 3 but only 2 storage available."},
      {{200, 1}, "trying to read an array of 100 but only 2 storage available."},
      // Sparse with a 9-bit index width.
      {{3, 9, 1}, "reading sparse array with indexing above 8 bits: 9"},
      // Sparse naming index 2 (width 2, value 1).
      {{3, 2, 6}, "reading a sparse array found index 2 but only 2 storage available."},
      {{5, 1, 2, 3}, "reading a sparse array found index 1 but only 1 storage available."},
      // Truncated: header only, a missing width, a missing entry.
      {{4, 1}, "unexpected end of bytecode"},
      {{3}, "unexpected end of bytecode"},
      {{5, 1, 2}, "unexpected end of bytecode"},
      {{}, "unexpected end of bytecode"},
  };
  for (const Case& c : cases) {
    diagnostics.clear();
    // Picks out {5, 1, 2, 3}, the case whose message expects room for one entry. The truncated {5,
    // 1, 2} also starts with 5 but has three bytes, so it keeps both slots.
    bool oneEntry = c.bytes.size() == 4 && c.bytes[0] == 5;
    int32_t storage[2] = {11, 22};
    auto reader = rawReader(c.bytes);
    LogicalResult result =
        reader.readSparseArray(MutableArrayRef<int32_t>(storage, oneEntry ? 1 : 2));
    EXPECT_TRUE(failed(result)) << c.message;
    ASSERT_EQ(errors().size(), 1u) << c.message;
    EXPECT_EQ(errors()[0], c.message);
    // Only the second slot is checked, because entries accepted before the failure, such as index
    // 0 in {5, 1, 2, 3}, may already be stored in the first.
    EXPECT_EQ(storage[1], 22) << "nothing past a refused index is written";
  }
}

TEST_F(DialectBytecodeTest, HeadersBelowTwoReadNothing) {
  // Header 0 is a dense array of no entries and header 1 a sparse one naming none. Neither is
  // followed by an index width, so the 0x7F must stay unread and the position must be 1.
  for (uint8_t header : {0, 1}) {
    std::vector<uint8_t> bytes = {header, 0x7F};
    int32_t storage[2] = {11, 22};
    auto reader = rawReader(bytes);
    ASSERT_TRUE(succeeded(reader.readSparseArray(MutableArrayRef<int32_t>(storage))));
    EXPECT_EQ(storage[0], 11);
    EXPECT_EQ(storage[1], 22);
    EXPECT_EQ(reader.getPosition(), 1u);
  }
}

TEST_F(DialectBytecodeTest, DenseEntriesTruncateTo32Bits) {
  // Four 0x80 bytes contribute nothing but 28 bits of shift, so 0x10 lands as 16 << 28 = 1 << 32.
  // Its low 32 bits are zero, and the read succeeds rather than reporting an overflow.
  std::vector<uint8_t> bytes = {4, 0x80, 0x80, 0x80, 0x80, 0x10, 7};
  int32_t storage[2] = {0, 0};
  auto reader = rawReader(bytes);
  ASSERT_TRUE(succeeded(reader.readSparseArray(MutableArrayRef<int32_t>(storage))));
  EXPECT_EQ(storage[0], 0) << "1 << 32 truncated";
  EXPECT_EQ(storage[1], 7);
}

//===----------------------------------------------------------------------===//
// Attributes, types, strings, blobs, lists
//===----------------------------------------------------------------------===//

TEST_F(DialectBytecodeTest, TypedAttributeReadNamesTheExpectedKind) {
  Builder b(&ctx);
  BufferDialectBytecodeWriter writer;
  writer.writeAttribute(b.getDenseI64ArrayAttr({1, 2}));
  BufferDialectBytecodeReader reader(&ctx, writer);
  // Starts non-null so that the null check after the failed read proves the field was reset. This
  // differs from a failed varint read, which keeps the old value.
  DenseI32ArrayAttr segments = b.getDenseI32ArrayAttr({5});
  EXPECT_TRUE(failed(reader.readAttribute(segments)));
  EXPECT_FALSE(segments) << "the field is left null";
  ASSERT_EQ(errors().size(), 1u);
  // The message contains the C++ type name, which for DenseI32ArrayAttr is the template behind it,
  // and then the printed form of the attribute found. A change to either breaks this string.
  EXPECT_EQ(errors()[0], "expected tavrel::detail::DenseArrayAttrImpl<int32_t>, but got: "
                         "array<i64: 1, 2>");
}

TEST_F(DialectBytecodeTest, OptionalAttributesRecordTheirAbsence) {
  Builder b(&ctx);
  IntegerAttr seven = b.getI64IntegerAttr(7);
  BufferDialectBytecodeWriter writer;
  writer.writeOptionalAttribute(Attribute());
  writer.writeOptionalAttribute(seven);
  writer.writeOptionalAttribute(b.getStringAttr("x"));
  // Zero stands for absent and any other value is the table index plus one: seven has index 0 and
  // is written as 1, the string has index 1 and is written as 2.
  EXPECT_EQ(writer.getBytes().vec(), (std::vector<uint8_t>{0, 1, 2}));

  BufferDialectBytecodeReader reader(&ctx, writer);
  // 3 differs from the 7 in the stream, so keeping the field and overwriting it give different
  // results.
  IntegerAttr field = b.getI64IntegerAttr(3);
  ASSERT_TRUE(succeeded(reader.readOptionalAttribute(field)));
  EXPECT_EQ(field, b.getI64IntegerAttr(3)) << "absent leaves the field";
  ASSERT_TRUE(succeeded(reader.readOptionalAttribute(field)));
  EXPECT_EQ(field, seven);
  EXPECT_TRUE(failed(reader.readOptionalAttribute(field)));
  // A present attribute of the wrong kind nulls the field, whereas an absent one leaves it as it
  // was.
  EXPECT_FALSE(field);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "expected tavrel::IntegerAttr, but got: \"x\"");
}

TEST_F(DialectBytecodeTest, NullWritesFailTheWrite) {
  BufferDialectBytecodeWriter writer;
  EXPECT_FALSE(writer.hasFailed());
  // The write call reports nothing itself; the failure shows only in hasFailed(), which a caller
  // has to check after writing.
  writer.writeAttribute(Attribute());
  EXPECT_TRUE(writer.hasFailed());
  EXPECT_TRUE(writer.getBytes().empty()) << "nothing is written for it";
  // A second writer is needed because the first is already marked as failed and could not show
  // that the type write fails too.
  BufferDialectBytecodeWriter typeWriter;
  typeWriter.writeType(Type());
  EXPECT_TRUE(typeWriter.hasFailed());
}

TEST_F(DialectBytecodeTest, TablesAreSharedAndIndicesChecked) {
  Builder b(&ctx);
  BufferDialectBytecodeWriter writer;
  writer.writeAttribute(b.getUnitAttr());
  writer.writeAttribute(b.getI32IntegerAttr(1));
  writer.writeAttribute(b.getUnitAttr());
  writer.writeType(b.getF32Type());
  writer.writeOwnedString("hello");
  writer.writeOwnedString("hello");
  writer.writeOwnedBool(true);
  const char blob[] = {'a', 'b', 'c'};
  // The array has no terminating zero, so the blob's length must come from the stream.
  writer.writeOwnedBlob(ArrayRef<char>(blob));
  // Three attribute writes leave two table entries because the repeated unit attribute reuses the
  // first; the repeated string does the same below.
  EXPECT_EQ(writer.getAttributes().size(), 2u);
  EXPECT_EQ(writer.getStrings().size(), 1u);

  BufferDialectBytecodeReader reader(&ctx, writer);
  Attribute a0, a1, a2;
  Type t;
  StringRef s0, s1;
  bool flag = false;
  ArrayRef<char> bytes;
  // && evaluates left to right and stops at the first failure, so the reads follow the write order
  // exactly.
  ASSERT_TRUE(succeeded(reader.readAttribute(a0)) && succeeded(reader.readAttribute(a1)) &&
              succeeded(reader.readAttribute(a2)) && succeeded(reader.readType(t)) &&
              succeeded(reader.readString(s0)) && succeeded(reader.readString(s1)) &&
              succeeded(reader.readBool(flag)) && succeeded(reader.readBlob(bytes)));
  EXPECT_EQ(a0, a2);
  EXPECT_EQ(a1, b.getI32IntegerAttr(1));
  EXPECT_EQ(t, b.getF32Type());
  EXPECT_EQ(s0, "hello");
  EXPECT_EQ(s1, "hello");
  EXPECT_TRUE(flag);
  EXPECT_EQ(StringRef(bytes.data(), bytes.size()), "abc");
  EXPECT_TRUE(reader.atEnd());

  struct Case {
    std::vector<uint8_t> bytes;
    int what; // 0 attribute, 1 type, 2 string, 3 bool, 4 blob
    const char* message;
  };
  // The first two indices equal their table's size, the smallest value that must be refused. The
  // blob claims 5 bytes but only one follows.
  const Case cases[] = {
      {{2}, 0, "attribute index 2 out of range: the stream has 2 attributes"},
      {{1}, 1, "type index 1 out of range: the stream has 1 types"},
      {{9}, 2, "string index 9 out of range: the stream has 1 strings"},
      {{2}, 3, "invalid bool value 2"},
      {{5, 'a'}, 4, "unexpected end of bytecode"},
  };
  for (const Case& c : cases) {
    diagnostics.clear();
    // Hand-made bytes are combined with the tables filled above, so the sizes in the messages, 2,
    // 1 and 1, come from the earlier writes.
    BufferDialectBytecodeReader bad(&ctx, c.bytes, 6, writer.getAttributes(), writer.getTypes(),
                                    writer.getStrings());
    LogicalResult result = failure();
    switch (c.what) {
    case 0:
      result = bad.readAttribute(a0);
      break;
    case 1:
      result = bad.readType(t);
      break;
    case 2:
      result = bad.readString(s0);
      break;
    case 3:
      result = bad.readBool(flag);
      break;
    default:
      result = bad.readBlob(bytes);
      break;
    }
    EXPECT_TRUE(failed(result)) << c.message;
    ASSERT_EQ(errors().size(), 1u) << c.message;
    EXPECT_EQ(errors()[0], c.message);
  }
}

TEST_F(DialectBytecodeTest, ListsRoundTripAndRefuseImpossibleCounts) {
  Builder b(&ctx);
  SmallVector<Attribute> written = {b.getI64IntegerAttr(1), b.getStringAttr("two"),
                                    b.getUnitAttr()};
  BufferDialectBytecodeWriter writer;
  writer.writeAttributes(written);
  // The callback encodes one element, and its counterpart in readList must decode the same way,
  // here as signed varints.
  writer.writeList(ArrayRef<int64_t>({-3, 4}),
                   [&](int64_t value) { writer.writeSignedVarInt(value); });

  BufferDialectBytecodeReader reader(&ctx, writer);
  SmallVector<Attribute> attrs;
  SmallVector<int64_t> ints;
  ASSERT_TRUE(succeeded(reader.readAttributes(attrs)));
  ASSERT_TRUE(succeeded(
      reader.readList(ints, [&](int64_t& value) { return reader.readSignedVarInt(value); })));
  EXPECT_EQ(ArrayRef<Attribute>(attrs), ArrayRef<Attribute>(written));
  EXPECT_EQ(ints, (SmallVector<int64_t>{-3, 4}));

  // A count the remaining bytes cannot hold is refused before any element.
  std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 2};
  auto bad = rawReader(huge);
  SmallVector<int64_t> none;
  int calls = 0;
  // The callback succeeds without consuming anything, so the failure can only come from the count
  // check, and the counter proves no element was attempted.
  EXPECT_TRUE(failed(bad.readList(none, [&](int64_t&) {
    ++calls;
    return success();
  })));
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "unexpected end of bytecode");
}

TEST_F(DialectBytecodeTest, APIntsOfAnyWidthRoundTrip) {
  // The widths cover less than a byte, exactly one 64-bit word, one bit more than a word, and
  // three words of which the last uses only two bits.
  std::vector<quarn::APInt> values = {quarn::APInt(1, 1), quarn::APInt(7, 100),
                                      quarn::APInt(64, ~uint64_t(0)), quarn::APInt(65, 5),
                                      quarn::APInt(130, ArrayRef<uint64_t>({~uint64_t(0), 3, 2}))};
  BufferDialectBytecodeWriter writer;
  for (const quarn::APInt& value : values)
    writer.writeAPIntWithKnownWidth(value);
  BufferDialectBytecodeReader reader(&ctx, writer);
  for (const quarn::APInt& expected : values) {
    quarn::APInt value;
    // The width is not in the stream, so the reader has to supply the one used for writing.
    ASSERT_TRUE(succeeded(reader.readAPIntWithKnownWidth(expected.getBitWidth(), value)));
    EXPECT_TRUE(value.eq(expected));
    EXPECT_EQ(value.getBitWidth(), expected.getBitWidth());
  }
  EXPECT_TRUE(reader.atEnd());
}

} // namespace
