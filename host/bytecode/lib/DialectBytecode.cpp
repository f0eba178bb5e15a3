//===- DialectBytecode.cpp - Dialect-level readers and writers ---------------===//
//
// The in-memory dialect writer and reader. Every read checks the bytes left
// and the table it indexes before it touches either, and reports at the
// offset where the faulty item starts.
//
//===----------------------------------------------------------------------===//
#include "tavrel/bytecode/DialectBytecodeBuffer.h"

#include "Encoding.h"

#include "tavrel/ir/Location.h"

using namespace tavrel;
using namespace tavrel::bytecode;

//===----------------------------------------------------------------------===//
// DialectBytecodeReader / DialectBytecodeWriter
//===----------------------------------------------------------------------===//

DialectBytecodeReader::~DialectBytecodeReader() = default;
DialectBytecodeWriter::~DialectBytecodeWriter() = default;

// Reads an element count and refuses one that the rest of the stream can't hold, so a caller can
// size a container from it before reading the elements. With 10 bytes left after the count, a
// count of 10 passes and 11 fails. The check relies on each element taking at least one byte; a
// list whose elements may encode to nothing can't use it.
LogicalResult DialectBytecodeReader::readListCount(uint64_t& count) {
  if (failed(readVarInt(count)))
    return failure();
  // Each element takes a byte at least: more than the bytes left is a
  // truncated stream.
  if (count > getNumRemainingBytes())
    return emitError() << "unexpected end of bytecode";
  return success();
}

//===----------------------------------------------------------------------===//
// BytecodeDialectInterface
//===----------------------------------------------------------------------===//

Attribute BytecodeDialectInterface::readAttribute(DialectBytecodeReader& reader) const {
  // This default serves dialects that don't override the hook. The error goes through the reader,
  // so it carries the stream position, and the null attribute returned afterwards tells the caller
  // that nothing was read.
  reader.emitError() << "dialect '" << getDialect()->getNamespace()
                     << "' does not read attributes from bytecode";
  return Attribute();
}

Type BytecodeDialectInterface::readType(DialectBytecodeReader& reader) const {
  reader.emitError() << "dialect '" << getDialect()->getNamespace()
                     << "' does not read types from bytecode";
  return Type();
}

// Unlike the read defaults, the write defaults emit no diagnostic; the failure result is the only
// signal the caller gets.
LogicalResult BytecodeDialectInterface::writeAttribute(Attribute, DialectBytecodeWriter&) const {
  return failure();
}

LogicalResult BytecodeDialectInterface::writeType(Type, DialectBytecodeWriter&) const {
  return failure();
}

//===----------------------------------------------------------------------===//
// BufferDialectBytecodeWriter
//===----------------------------------------------------------------------===//

BufferDialectBytecodeWriter::BufferDialectBytecodeWriter(int64_t version) : version(version) {}

BufferDialectBytecodeWriter::~BufferDialectBytecodeWriter() = default;

void BufferDialectBytecodeWriter::writeVarInt(uint64_t value) {
  appendVarInt(bytes, value);
}

void BufferDialectBytecodeWriter::writeOwnedBool(bool value) {
  bytes.push_back(value ? 1 : 0);
}

// The width isn't written, so the reader must be given the same width to pick the matching form.
// Up to 64 bits the value is one signed varint; above that it is one unsigned varint per 64-bit
// word, in the order getRawData() holds them, with no word count.
void BufferDialectBytecodeWriter::writeAPIntWithKnownWidth(const quarn::APInt& value) {
  if (value.getBitWidth() <= 64) {
    // A zero-width integer still writes a 0, because the reader consumes one varint for every
    // width up to 64.
    appendSignedVarInt(bytes, value.getBitWidth() ? value.getSExtValue() : 0);
    return;
  }
  const uint64_t* words = value.getRawData();
  for (unsigned i = 0, e = value.getNumWords(); i < e; ++i)
    appendVarInt(bytes, words[i]);
}

// Only the index goes into the byte stream; the text itself is kept in the string table, which the
// reader must be given separately.
void BufferDialectBytecodeWriter::writeOwnedString(StringRef text) {
  appendVarInt(bytes, getStringIndex(text));
}

// The size prefix comes first because readBlob needs it to find where the blob ends.
void BufferDialectBytecodeWriter::writeOwnedBlob(ArrayRef<char> blob) {
  appendVarInt(bytes, blob.size());
  appendBytes(bytes, blob.data(), blob.size());
}

void BufferDialectBytecodeWriter::writeAttribute(Attribute attr) {
  // A null attribute has no index to write, so no bytes are added and failedWrite records that the
  // output is incomplete. Callers with a value that may be absent use writeOptionalAttribute.
  if (!attr) {
    failedWrite = true;
    reportError("cannot write a null attribute");
    return;
  }
  appendVarInt(bytes, getAttributeIndex(attr));
}

void BufferDialectBytecodeWriter::writeOptionalAttribute(Attribute attr) {
  // Indices are shifted by one so that 0 can mean "absent": null writes 0, table entry 0 writes 1,
  // and entry 4 writes 5. This differs from writeAttribute's encoding, so each must be read back
  // by its own counterpart.
  appendVarInt(bytes, attr ? getAttributeIndex(attr) + 1 : 0);
}

void BufferDialectBytecodeWriter::writeType(Type type) {
  if (!type) {
    failedWrite = true;
    reportError("cannot write a null type");
    return;
  }
  appendVarInt(bytes, getTypeIndex(type));
}

uint64_t BufferDialectBytecodeWriter::getAttributeIndex(Attribute attr) {
  // The table size before insertion becomes the new entry's index, so the map and the vector must
  // grow together. The first distinct attribute gets 0, the second 1, and a repeat of the first
  // gets 0 again without a new entry. Equality here is pointer identity.
  auto [it, inserted] = attributeIndex.try_emplace(attr.getAsOpaquePointer(), attributes.size());
  if (inserted)
    attributes.push_back(attr);
  return it->second;
}

uint64_t BufferDialectBytecodeWriter::getTypeIndex(Type type) {
  auto [it, inserted] = typeIndex.try_emplace(type.getAsOpaquePointer(), types.size());
  if (inserted)
    types.push_back(type);
  return it->second;
}

uint64_t BufferDialectBytecodeWriter::getStringIndex(StringRef text) {
  // Strings are matched by content, so equal text from different buffers shares one index.
  auto [it, inserted] = stringIndex.try_emplace(text.str(), stringRefs.size());
  if (inserted) {
    stringStorage.push_back(text.str());
    stringRefs.push_back(StringRef(stringStorage.back()));
  }
  return it->second;
}

// The base version drops the message; the null checks above set failedWrite themselves before
// calling it.
void BufferDialectBytecodeWriter::reportError(StringRef) {}

//===----------------------------------------------------------------------===//
// BufferDialectBytecodeReader
//===----------------------------------------------------------------------===//

BufferDialectBytecodeReader::BufferDialectBytecodeReader(TavrelContext* context,
                                                         ArrayRef<uint8_t> bytes, int64_t version,
                                                         ArrayRef<Attribute> attributes,
                                                         ArrayRef<Type> types,
                                                         ArrayRef<StringRef> strings,
                                                         StringRef sourceName, uint64_t baseOffset)
    : context(context), begin(bytes.data()), pos(bytes.data()), end(bytes.data() + bytes.size()),
      version(version), attributes(attributes), types(types), strings(strings),
      sourceName(sourceName), baseOffset(baseOffset) {}

// Reads back what a writer holds in memory, using its own tables so that the indices match. The
// reader keeps pointers into the bytes instead of copying them, so they must outlive it.
BufferDialectBytecodeReader::BufferDialectBytecodeReader(TavrelContext* context,
                                                         const BufferDialectBytecodeWriter& writer)
    : BufferDialectBytecodeReader(context, writer.getBytes(), writer.getBytecodeVersion(),
                                  writer.getAttributes(), writer.getTypes(), writer.getStrings()) {}

BufferDialectBytecodeReader::~BufferDialectBytecodeReader() = default;

InFlightDiagnostic BufferDialectBytecodeReader::emitError() const {
  reportedError = true;
  uint64_t offset = baseOffset + uint64_t(pos - begin);
  return tavrel::emitError(FileLineColLoc::get(context, sourceName, 0, unsigned(offset)));
}

LogicalResult BufferDialectBytecodeReader::readVarInt(uint64_t& result) {
  // One byte (nearly every index and count) returns without the frame the
  // error paths need.
  if (pos != end && *pos < 0x80) [[likely]] {
    // A byte below 0x80 has no continuation bit, so it is the whole value.
    result = *pos++;
    return success();
  }
  return readLongVarInt(result);
}

LogicalResult BufferDialectBytecodeReader::readLongVarInt(uint64_t& result) {
  switch (decodeVarInt(pos, end, result)) {
  case VarIntStatus::Ok:
    return success();
  case VarIntStatus::Truncated:
    return emitError() << "unexpected end of bytecode";
  case VarIntStatus::Overlong:
    return emitError() << "malformed varint";
  }
  // Reached only if the status is none of the three values handled above.
  return failure();
}

LogicalResult BufferDialectBytecodeReader::readBool(bool& result) {
  if (pos == end)
    return emitError() << "unexpected end of bytecode";
  // Only 0 and 1 are accepted. The position hasn't moved yet, so the error points at the bad byte.
  if (*pos > 1)
    return emitError() << "invalid bool value " << unsigned(*pos);
  result = *pos++ != 0;
  return success();
}

LogicalResult BufferDialectBytecodeReader::readAPIntWithKnownWidth(unsigned bitWidth,
                                                                   quarn::APInt& result) {
  // Checked before anything is consumed or reserved, so an excessive width can't drive the word
  // count below.
  if (bitWidth > quarn::APInt::maxBitWidth)
    return emitError() << "integer width " << bitWidth << " exceeds " << quarn::APInt::maxBitWidth
                       << " bits";
  if (bitWidth <= 64) {
    int64_t value;
    if (failed(readSignedVarInt(value)))
      return failure();
    result = quarn::APInt(bitWidth, uint64_t(value), /*isSigned=*/true);
    return success();
  }
  // Rounds up to whole words: 65 bits need (65 + 63) / 64 = 2, and 128 bits also need 2. The sum
  // is done in 64 bits so that it can't wrap.
  uint64_t numWords = (uint64_t(bitWidth) + 63) / 64;
  // Each word takes at least one byte, so this bounds the reservation by the input that is really
  // there.
  if (numWords > getNumRemainingBytes())
    return emitError() << "unexpected end of bytecode";
  SmallVector<uint64_t, 4> words;
  words.reserve(size_t(numWords));
  for (uint64_t i = 0; i < numWords; ++i) {
    uint64_t word;
    if (failed(readVarInt(word)))
      return failure();
    words.push_back(word);
  }
  result = quarn::APInt(bitWidth, ArrayRef<uint64_t>(words));
  return success();
}

LogicalResult BufferDialectBytecodeReader::readString(StringRef& result) {
  const uint8_t* start = pos;
  uint64_t index;
  if (failed(readVarInt(index)))
    return failure();
  if (index >= strings.size()) {
    // Rewinds to the start of the index so that emitError reports where it begins, not the byte
    // after it. The other table reads do the same.
    pos = start;
    return emitError() << "string index " << index << " out of range: the stream has "
                       << strings.size() << " strings";
  }
  result = strings[size_t(index)];
  return success();
}

LogicalResult BufferDialectBytecodeReader::readBlob(ArrayRef<char>& result) {
  const uint8_t* start = pos;
  uint64_t size;
  if (failed(readVarInt(size)))
    return failure();
  // Compares against the bytes left instead of computing pos + size, which could overflow the
  // pointer for a huge size.
  if (size > uint64_t(end - pos)) {
    pos = start;
    return emitError() << "unexpected end of bytecode";
  }
  // The result is a view into the input buffer, not a copy, so it is valid only as long as that
  // buffer. Its start follows a varint of variable length, so no alignment can be assumed.
  result = ArrayRef<char>(reinterpret_cast<const char*>(pos), size_t(size));
  pos += size;
  return success();
}

LogicalResult BufferDialectBytecodeReader::readAttribute(Attribute& result) {
  const uint8_t* start = pos;
  uint64_t index;
  if (failed(readVarInt(index)))
    return failure();
  if (index >= attributes.size()) {
    pos = start;
    return emitError() << "attribute index " << index << " out of range: the stream has "
                       << attributes.size() << " attributes";
  }
  result = attributes[size_t(index)];
  return success();
}

LogicalResult BufferDialectBytecodeReader::readOptionalAttribute(Attribute& result) {
  const uint8_t* start = pos;
  uint64_t encoded;
  if (failed(readVarInt(encoded)))
    return failure();
  if (encoded == 0)
    return success();
  // Undoes the writer's shift: 1 refers to entry 0, so with 3 attributes the largest valid value
  // is 3. Zero has already returned, so the subtraction can't wrap.
  if (encoded - 1 >= attributes.size()) {
    pos = start;
    return emitError() << "attribute index " << (encoded - 1) << " out of range: the stream has "
                       << attributes.size() << " attributes";
  }
  result = attributes[size_t(encoded - 1)];
  return success();
}

LogicalResult BufferDialectBytecodeReader::readType(Type& result) {
  const uint8_t* start = pos;
  uint64_t index;
  if (failed(readVarInt(index)))
    return failure();
  // The first valid index past the end equals the table size, so an empty table refuses every
  // index.
  if (index >= types.size()) {
    pos = start;
    return emitError() << "type index " << index << " out of range: the stream has " << types.size()
                       << " types";
  }
  result = types[size_t(index)];
  return success();
}
