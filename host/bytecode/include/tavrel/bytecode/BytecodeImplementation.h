//===- BytecodeImplementation.h - Dialect-level bytecode reading ---*- C++ -*-===//
//
// What dialects and ops see of the bytecode stream. Ops with properties write
// and read them through DialectBytecodeWriter / DialectBytecodeReader (see
// BytecodeOpInterface.h); dialects that want a binary form for their own
// attributes and types register a BytecodeDialectInterface, otherwise those
// travel as their text form.
//
// Encodings, mirrored exactly by the two sides:
//   - varints: unsigned LEB128 (7 bits per byte, low group first), at most
//     10 bytes; signed varints are zigzag-encoded first;
//   - attributes and types: a varint index into the stream's tables; an
//     optional attribute is 0 when absent and index + 1 otherwise;
//   - strings: a varint index into the stream's string table; blobs: a varint
//     length and the bytes; bools: one byte, 0 or 1;
//   - sparse arrays of integers: see writeSparseArray.
//
// Every read answers failure after reporting an error at the reader's
// current byte offset; a read past the end reports "unexpected end of
// bytecode". Reads never touch memory outside the stream.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BYTECODE_BYTECODEIMPLEMENTATION_H
#define TAVREL_BYTECODE_BYTECODEIMPLEMENTATION_H

#include "quarn/APInt.h"
#include "quarn/TypeName.h"
#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/SupportAliases.h"
#include "tavrel/ir/Types.h"

#include <cstdint>
#include <iterator>
#include <type_traits>

namespace tavrel {
class TavrelContext;

//===----------------------------------------------------------------------===//
// DialectBytecodeReader
//===----------------------------------------------------------------------===//

class DialectBytecodeReader {
public:
  virtual ~DialectBytecodeReader();

  /// The format version of the stream being read (5 or 6).
  virtual int64_t getBytecodeVersion() const = 0;
  virtual TavrelContext* getContext() const = 0;
  /// An error at the reader's current position (the byte offset is the
  /// column of a location on line 0 of the stream's name).
  virtual InFlightDiagnostic emitError() const = 0;
  InFlightDiagnostic emitError(const Twine& message) const {
    InFlightDiagnostic diag = emitError();
    diag << message;
    return diag;
  }
  /// Bytes left in the part of the stream this reader may read.
  virtual uint64_t getNumRemainingBytes() const = 0;

  //===--- Scalars ---------------------------------------------------------===//

  virtual LogicalResult readVarInt(uint64_t& result) = 0;
  LogicalResult readSignedVarInt(int64_t& result) {
    uint64_t encoded;
    if (failed(readVarInt(encoded)))
      return failure();
    result = int64_t(encoded >> 1) ^ -int64_t(encoded & 1);
    return success();
  }
  virtual LogicalResult readBool(bool& result) = 0;
  /// An integer of `bitWidth` bits as written by writeAPIntWithKnownWidth.
  virtual LogicalResult readAPIntWithKnownWidth(unsigned bitWidth, quarn::APInt& result) = 0;
  /// Text of the stream's string table (valid while the stream is read).
  virtual LogicalResult readString(StringRef& result) = 0;
  /// Raw bytes inside the stream (valid while the stream is read).
  virtual LogicalResult readBlob(ArrayRef<char>& result) = 0;

  //===--- Attributes and types -------------------------------------------===//

  virtual LogicalResult readAttribute(Attribute& result) = 0;
  /// The absent mark leaves `result` unchanged and succeeds.
  virtual LogicalResult readOptionalAttribute(Attribute& result) = 0;
  virtual LogicalResult readType(Type& result) = 0;

  /// An attribute that must be a T. Another kind reports "expected <T's
  /// name>, but got: <attribute>", leaves `result` null and fails.
  template <typename T>
  requires(!std::is_same_v<T, Attribute>) LogicalResult readAttribute(T& result) {
    Attribute attr;
    if (failed(readAttribute(attr)))
      return failure();
    return castAttribute(attr, result);
  }
  /// Like readAttribute<T>, but the absent mark leaves `result` unchanged
  /// and succeeds.
  template <typename T>
  requires(!std::is_same_v<T, Attribute>) LogicalResult readOptionalAttribute(T& result) {
    Attribute attr;
    if (failed(readOptionalAttribute(attr)))
      return failure();
    if (!attr)
      return success();
    return castAttribute(attr, result);
  }
  template <typename T>
  requires(!std::is_same_v<T, Type>) LogicalResult readType(T& result) {
    Type type;
    if (failed(readType(type)))
      return failure();
    if (auto typed = dyn_cast<T>(type)) {
      result = typed;
      return success();
    }
    result = T();
    return emitError() << "expected " << quarn::getTypeName<T>() << ", but got: " << type;
  }

  //===--- Lists -----------------------------------------------------------===//

  /// A varint count, then `readElement(T&)` (answering LogicalResult) per
  /// element, appended to `result`. Each element takes at least one byte, so
  /// a count beyond the remaining bytes is refused (as a truncated stream)
  /// before anything is read.
  template <typename T, typename CallbackFn>
  LogicalResult readList(SmallVectorImpl<T>& result, CallbackFn&& readElement) {
    uint64_t count;
    if (failed(readListCount(count)))
      return failure();
    result.reserve(result.size() + size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
      T element{};
      if (failed(readElement(element)))
        return failure();
      result.push_back(element);
    }
    return success();
  }
  template <typename T> LogicalResult readAttributes(SmallVectorImpl<T>& result) {
    return readList(result, [this](T& element) { return readAttribute(element); });
  }
  template <typename T> LogicalResult readTypes(SmallVectorImpl<T>& result) {
    return readList(result, [this](T& element) { return readType(element); });
  }

  //===--- Sparse integer arrays ------------------------------------------===//

  /// Reads what writeSparseArray wrote into `array` (N entries). Header h,
  /// n = h >> 1. h < 2 reads nothing. Dense (low bit 0): n <= N, then n
  /// varints truncated to T. Sparse (low bit 1): the index width w <= 8, then
  /// n varints v, each naming entry v & (2^w - 1) < N and its value v >> w.
  /// Entries not named keep their values; nothing is written past N.
  template <typename T> LogicalResult readSparseArray(MutableArrayRef<T> array) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8,
                  "sparse arrays hold integers of up to 64 bits");
    uint64_t header;
    if (failed(readVarInt(header)))
      return failure();
    if (header < 2)
      return success();
    uint64_t count = header >> 1;
    if (!(header & 1)) {
      if (count > array.size())
        return emitError() << "trying to read an array of " << count << " but only " << array.size()
                           << " storage available.";
      for (uint64_t i = 0; i < count; ++i) {
        uint64_t value;
        if (failed(readVarInt(value)))
          return failure();
        array[size_t(i)] = static_cast<T>(value);
      }
      return success();
    }
    uint64_t indexWidth;
    if (failed(readVarInt(indexWidth)))
      return failure();
    if (indexWidth > 8)
      return emitError() << "reading sparse array with indexing above 8 bits: " << indexWidth;
    uint64_t indexMask = (uint64_t(1) << indexWidth) - 1;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t item;
      if (failed(readVarInt(item)))
        return failure();
      uint64_t index = item & indexMask;
      if (index >= array.size())
        return emitError() << "reading a sparse array found index " << index << " but only "
                           << array.size() << " storage available.";
      array[size_t(index)] = static_cast<T>(item >> indexWidth);
    }
    return success();
  }

protected:
  DialectBytecodeReader() = default;

private:
  template <typename T> LogicalResult castAttribute(Attribute attr, T& result) {
    if (auto typed = dyn_cast<T>(attr)) {
      result = typed;
      return success();
    }
    result = T();
    return emitError() << "expected " << quarn::getTypeName<T>() << ", but got: " << attr;
  }
  LogicalResult readListCount(uint64_t& count);
};

//===----------------------------------------------------------------------===//
// DialectBytecodeWriter
//===----------------------------------------------------------------------===//

class DialectBytecodeWriter {
public:
  virtual ~DialectBytecodeWriter();

  /// The format version being written (5 or 6).
  virtual int64_t getBytecodeVersion() const = 0;

  //===--- Scalars ---------------------------------------------------------===//

  virtual void writeVarInt(uint64_t value) = 0;
  void writeSignedVarInt(int64_t value) {
    writeVarInt((uint64_t(value) << 1) ^ uint64_t(value >> 63));
  }
  virtual void writeOwnedBool(bool value) = 0;
  /// Up to 64 bits: a signed varint of the sign-extended value; wider: the
  /// 64-bit words, low first, as varints.
  virtual void writeAPIntWithKnownWidth(const quarn::APInt& value) = 0;
  /// Enters `text` in the string table and writes its index.
  virtual void writeOwnedString(StringRef text) = 0;
  virtual void writeOwnedBlob(ArrayRef<char> blob) = 0;

  //===--- Attributes and types -------------------------------------------===//

  /// A null attribute is not written: the writer reports "cannot write a
  /// null attribute" and the whole write fails.
  virtual void writeAttribute(Attribute attr) = 0;
  /// Writes the absent mark for a null attribute.
  virtual void writeOptionalAttribute(Attribute attr) = 0;
  /// A null type fails the write like a null attribute.
  virtual void writeType(Type type) = 0;

  //===--- Lists -----------------------------------------------------------===//

  /// The element count, then `writeElement(element)` for each.
  template <typename RangeT, typename CallbackFn>
  void writeList(const RangeT& range, CallbackFn&& writeElement) {
    writeVarInt(uint64_t(std::distance(std::begin(range), std::end(range))));
    for (const auto& element : range)
      writeElement(element);
  }
  template <typename RangeT> void writeAttributes(const RangeT& range) {
    writeList(range, [this](const auto& attr) { writeAttribute(attr); });
  }
  template <typename RangeT> void writeTypes(const RangeT& range) {
    writeList(range, [this](const auto& type) { writeType(type); });
  }

  //===--- Sparse integer arrays ------------------------------------------===//

  /// N entries, k of them non-zero, L the index of the last non-zero one (0
  /// when none), w the bit length of L. Dense layout when k > N / 2, when
  /// w > 8, or when some entry has one of its top w bits set (it would not
  /// survive the shift below):
  /// varint N * 2, then each entry as a varint of its value sign-extended to
  /// 64 bits. Sparse layout otherwise: varint k * 2 + 1; when k > 0, w as a
  /// varint, then per non-zero entry i in ascending order the varint of
  /// (entry << w) | i computed in T's unsigned width.
  template <typename T> void writeSparseArray(ArrayRef<T> array) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8,
                  "sparse arrays hold integers of up to 64 bits");
    using UnsignedT = std::make_unsigned_t<T>;
    uint64_t size = array.size();
    uint64_t nonZero = 0;
    uint64_t lastNonZero = 0;
    for (uint64_t i = 0; i < size; ++i)
      if (array[size_t(i)] != 0) {
        ++nonZero;
        lastNonZero = i;
      }
    unsigned indexWidth = 0;
    while (indexWidth < 64 && (lastNonZero >> indexWidth) != 0)
      ++indexWidth;
    // The sparse form must read back: indices above 8 bits are refused by
    // the reader, and a value whose top bits the index shift would push out
    // of T (any negative one, say) would come back changed.
    bool sparseFits = indexWidth <= 8;
    constexpr unsigned valueBits = sizeof(T) * 8;
    for (uint64_t i = 0; sparseFits && indexWidth && i < size; ++i)
      sparseFits = (UnsignedT(array[size_t(i)]) >> (valueBits - indexWidth)) == 0;
    if (!sparseFits || nonZero > size / 2) {
      writeVarInt(size * 2);
      for (T value : array) {
        if constexpr (std::is_signed_v<T>)
          writeVarInt(uint64_t(int64_t(value)));
        else
          writeVarInt(uint64_t(value));
      }
      return;
    }
    writeVarInt(nonZero * 2 + 1);
    if (nonZero == 0)
      return;
    writeVarInt(indexWidth);
    for (uint64_t i = 0; i <= lastNonZero; ++i) {
      T value = array[size_t(i)];
      if (value == 0)
        continue;
      UnsignedT item = UnsignedT(UnsignedT(UnsignedT(value) << indexWidth) | UnsignedT(i));
      writeVarInt(uint64_t(item));
    }
  }
  template <typename T> void writeSparseArray(MutableArrayRef<T> array) {
    writeSparseArray(ArrayRef<T>(array));
  }

protected:
  DialectBytecodeWriter() = default;
};

//===----------------------------------------------------------------------===//
// BytecodeDialectInterface
//===----------------------------------------------------------------------===//

/// A dialect's binary form of its own attributes and types. Without this
/// interface (or when the write hooks decline) they travel as text.
class BytecodeDialectInterface : public DialectInterfaceBase<BytecodeDialectInterface> {
public:
  explicit BytecodeDialectInterface(Dialect* dialect) : Base(dialect) {}

  /// Reads what writeAttribute wrote; null after reporting an error. The
  /// default reports that the dialect reads no attributes.
  virtual Attribute readAttribute(DialectBytecodeReader& reader) const;
  virtual Type readType(DialectBytecodeReader& reader) const;
  /// Writes `attr`, or answers failure (before writing anything) to have it
  /// written as text. The default declines.
  virtual LogicalResult writeAttribute(Attribute attr, DialectBytecodeWriter& writer) const;
  virtual LogicalResult writeType(Type type, DialectBytecodeWriter& writer) const;
};

} // namespace tavrel

#endif // TAVREL_BYTECODE_BYTECODEIMPLEMENTATION_H
