//===- Encoding.h - Varints, section ids and kind codes ---------*- C++ -*-===//
//
// The pieces the module writer, the module reader and the dialect buffers
// share: LEB128 varints (encode, and a bounds-checked decode), zigzag, the
// section ids and the codes of the builtin attribute and type kinds. The
// layout they make up is described in BytecodeWriter.h.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BYTECODE_LIB_ENCODING_H
#define TAVREL_BYTECODE_LIB_ENCODING_H

#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/BuiltinTypes.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrel {
namespace bytecode {

enum class Section : uint8_t {
  Strings = 1,
  Dialects = 2,
  AttributesAndTypes = 3,
  IR = 4,
};

/// How an attribute/type entry is encoded (bits 1-2 of its header).
enum class EntryEncoding : uint8_t {
  Native = 0,
  DialectHook = 1,
  Text = 2,
};

enum class AttrCode : uint8_t {
  String = 1,
  Integer,
  Float,
  Unit,
  Type,
  Array,
  Dictionary,
  AffineMap,
  SymbolRef,
  DenseElements,
  DenseArray,
  StridedLayout,
  UnknownLoc,
  FileLineColLoc,
  NameLoc,
  FusedLoc,
};

enum class TypeCode : uint8_t {
  Index = 1,
  Integer,
  F16,
  BF16,
  F32,
  F64,
  Complex,
  None,
  Token,
  Function,
  RankedTensor,
  UnrankedTensor,
  Stova,
  UnrankedStova,
  Vector,
};

/// Node kinds inside an affine-map entry.
enum class AffineNodeKind : uint8_t {
  Add = 0,
  Mul,
  Mod,
  FloorDiv,
  CeilDiv,
  Constant,
  Dim,
  Symbol,
};

// What a stream may hold: the writer refuses more, the reader reports it;
// both read these values from here, so the writer never writes what the
// reader refuses. The reader needs no native stack for nesting, but what
// later walks the IR (verifier, printer, destruction) recurses: twice the
// text parser's limit of 128 keeps those safe in sanitized builds.
//   X(name, value, what the limit counts)
#define TAVREL_BYTECODE_LIMITS(X)                                                                  \
  X(kMaxRegionDepth, 256, "regions nested in ops nested in regions")                               \
  X(kMaxAttributeDepth, 256, "attributes and types referring to one another")                      \
  X(kMaxAffineDepth, kMaxAffineExprDepth, "levels of an affine expression")                        \
  X(kMaxAffineInputs, 1u << 16, "dims, or symbols, of an affine map")                              \
  X(kMaxFusedLocations, 1u << 12, "locations in one fused location")

#define TAVREL_BYTECODE_LIMIT_CONSTANT(NAME, VALUE, WHAT) inline constexpr unsigned NAME = VALUE;
TAVREL_BYTECODE_LIMITS(TAVREL_BYTECODE_LIMIT_CONSTANT)
#undef TAVREL_BYTECODE_LIMIT_CONSTANT

/// Bits of an op's mask.
enum OpMaskBits : uint8_t {
  kHasAttrs = 1 << 0,
  kHasPropertiesBlob = 1 << 1,
  kHasPropertiesAttr = 1 << 2,
  kHasResults = 1 << 3,
  kHasOperands = 1 << 4,
  kHasSuccessors = 1 << 5,
  kHasRegions = 1 << 6,
  kKnownOpMaskBits = 0x7F,
};

inline uint64_t zigzagEncode(int64_t value) {
  return (uint64_t(value) << 1) ^ uint64_t(value >> 63);
}
inline int64_t zigzagDecode(uint64_t value) {
  return int64_t(value >> 1) ^ -int64_t(value & 1);
}

/// The longest varint: 64 bits in groups of 7.
constexpr size_t kMaxVarIntBytes = 10;

/// A varint of two or more bytes (large counts and indices), or one the
/// buffer must grow for. Out of line, so that the common
/// case of appendVarInt inlines as a compare, a store and an increment.
[[gnu::noinline]] inline void appendVarIntSlow(std::vector<uint8_t>& out, uint64_t value) {
  for (; value >= 0x80; value >>= 7)
    out.push_back(uint8_t(value | 0x80));
  out.push_back(uint8_t(value));
}

inline void appendVarInt(std::vector<uint8_t>& out, uint64_t value) {
  // Counts, table indices and relative value ids mostly fit in one byte.
  if (value < 0x80 && out.size() != out.capacity()) [[likely]] {
    out.push_back(uint8_t(value));
    return;
  }
  appendVarIntSlow(out, value);
}

inline void appendSignedVarInt(std::vector<uint8_t>& out, int64_t value) {
  appendVarInt(out, zigzagEncode(value));
}

inline void appendBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
  if (size == 0)
    return;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
}

/// Result of decoding one varint.
enum class VarIntStatus { Ok, Truncated, Overlong };

/// Decodes the varint at `pos` (never reading at or past `end`) and
/// advances `pos` past it. A varint longer than 10 bytes, or one whose 10th
/// byte carries more than the 64th bit, is Overlong.
inline VarIntStatus decodeVarInt(const uint8_t*& pos, const uint8_t* end, uint64_t& result) {
  if (pos == end)
    return VarIntStatus::Truncated;
  uint8_t first = *pos;
  if (first < 0x80) {
    result = first;
    ++pos;
    return VarIntStatus::Ok;
  }
  const uint8_t* cursor = pos;
  uint64_t value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    if (cursor == end)
      return VarIntStatus::Truncated;
    uint8_t byte = *cursor++;
    if (shift == 63 && byte > 1)
      return VarIntStatus::Overlong;
    value |= uint64_t(byte & 0x7F) << shift;
    if (byte < 0x80) {
      result = value;
      pos = cursor;
      return VarIntStatus::Ok;
    }
  }
  return VarIntStatus::Overlong;
}

/// Bits of one scalar part of a dense element, the same on both sides:
/// integers by width, index as 64, floats by width; 0 for anything else.
inline unsigned getScalarBitWidth(Type type) {
  if (auto intType = dyn_cast<IntegerType>(type))
    return intType.getWidth();
  if (isa<IndexType>(type))
    return IndexType::kInternalStorageBitWidth;
  if (auto floatType = dyn_cast<FloatType>(type))
    return floatType.getWidth();
  return 0;
}

} // namespace bytecode
} // namespace tavrel

#endif // TAVREL_BYTECODE_LIB_ENCODING_H
