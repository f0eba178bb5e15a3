//===- DialectBytecodeBuffer.h - Dialect streams held in memory ----*- C++ -*-===//
//
// A DialectBytecodeWriter that writes to a byte vector, keeping the
// attributes, types and strings it refers to in its own tables, and the
// DialectBytecodeReader that reads such bytes back against such tables.
// Tests drive an op's writeProperties/readProperties with them (and can look
// at the exact bytes); the whole-module writer and reader build on them,
// with the module's tables in place of the private ones.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BYTECODE_DIALECTBYTECODEBUFFER_H
#define TAVREL_BYTECODE_DIALECTBYTECODEBUFFER_H

#include "tavrel/bytecode/BytecodeImplementation.h"
#include "tavrel/bytecode/BytecodeWriter.h"

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrel {

class BufferDialectBytecodeWriter : public DialectBytecodeWriter {
public:
  explicit BufferDialectBytecodeWriter(int64_t version = kCurrentBytecodeVersion);
  ~BufferDialectBytecodeWriter() override;

  using DialectBytecodeWriter::writeSparseArray;

  int64_t getBytecodeVersion() const override { return version; }
  void writeVarInt(uint64_t value) override;
  void writeOwnedBool(bool value) override;
  void writeAPIntWithKnownWidth(const quarn::APInt& value) override;
  void writeOwnedString(StringRef text) override;
  void writeOwnedBlob(ArrayRef<char> blob) override;
  void writeAttribute(Attribute attr) override;
  void writeOptionalAttribute(Attribute attr) override;
  void writeType(Type type) override;

  ArrayRef<uint8_t> getBytes() const { return bytes; }
  /// The private tables (empty when a derived writer supplies the indices).
  ArrayRef<Attribute> getAttributes() const { return attributes; }
  ArrayRef<Type> getTypes() const { return types; }
  ArrayRef<StringRef> getStrings() const { return stringRefs; }
  /// True once a write was refused (null attribute or type).
  bool hasFailed() const { return failedWrite; }

protected:
  /// The stream's index of a non-null attribute, type or text. By default
  /// the position in this writer's own tables, entered on first use.
  virtual uint64_t getAttributeIndex(Attribute attr);
  virtual uint64_t getTypeIndex(Type type);
  virtual uint64_t getStringIndex(StringRef text);
  /// Called for each refused write; the default only remembers the failure.
  virtual void reportError(StringRef message);

  std::vector<uint8_t> bytes;

private:
  int64_t version;
  bool failedWrite = false;
  std::vector<Attribute> attributes;
  std::vector<Type> types;
  std::deque<std::string> stringStorage;
  std::vector<StringRef> stringRefs;
  std::unordered_map<const void*, uint64_t> attributeIndex;
  std::unordered_map<const void*, uint64_t> typeIndex;
  std::unordered_map<std::string, uint64_t> stringIndex;
};

class BufferDialectBytecodeReader : public DialectBytecodeReader {
public:
  /// Reads `bytes` of a stream of format `version`; indices refer to the
  /// given tables. Errors are located at `sourceName`:0:(baseOffset +
  /// position in `bytes`).
  BufferDialectBytecodeReader(TavrelContext* context, ArrayRef<uint8_t> bytes, int64_t version,
                              ArrayRef<Attribute> attributes = {}, ArrayRef<Type> types = {},
                              ArrayRef<StringRef> strings = {}, StringRef sourceName = "<bytecode>",
                              uint64_t baseOffset = 0);
  /// Reads back what `writer` wrote, against its tables.
  BufferDialectBytecodeReader(TavrelContext* context, const BufferDialectBytecodeWriter& writer);
  ~BufferDialectBytecodeReader() override;

  using DialectBytecodeReader::emitError;
  using DialectBytecodeReader::readAttribute;
  using DialectBytecodeReader::readOptionalAttribute;
  using DialectBytecodeReader::readSparseArray;
  using DialectBytecodeReader::readType;

  int64_t getBytecodeVersion() const override { return version; }
  TavrelContext* getContext() const override { return context; }
  InFlightDiagnostic emitError() const override;
  uint64_t getNumRemainingBytes() const override { return uint64_t(end - pos); }

  LogicalResult readVarInt(uint64_t& result) override;
  LogicalResult readBool(bool& result) override;
  LogicalResult readAPIntWithKnownWidth(unsigned bitWidth, quarn::APInt& result) override;
  LogicalResult readString(StringRef& result) override;
  LogicalResult readBlob(ArrayRef<char>& result) override;
  LogicalResult readAttribute(Attribute& result) override;
  LogicalResult readOptionalAttribute(Attribute& result) override;
  LogicalResult readType(Type& result) override;

  /// Bytes consumed so far.
  uint64_t getPosition() const { return uint64_t(pos - begin); }
  bool atEnd() const { return pos == end; }
  /// True once emitError was called (so a failing hook said why).
  bool hasReportedError() const { return reportedError; }

private:
  [[gnu::noinline]] LogicalResult readLongVarInt(uint64_t& result);

  TavrelContext* context;
  const uint8_t* begin;
  const uint8_t* pos;
  const uint8_t* end;
  int64_t version;
  ArrayRef<Attribute> attributes;
  ArrayRef<Type> types;
  ArrayRef<StringRef> strings;
  StringRef sourceName;
  uint64_t baseOffset;
  mutable bool reportedError = false;
};

} // namespace tavrel

#endif // TAVREL_BYTECODE_DIALECTBYTECODEBUFFER_H
