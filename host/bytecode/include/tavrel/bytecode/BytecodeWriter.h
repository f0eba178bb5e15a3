//===- BytecodeWriter.h - Writing IR in the binary format ---------*- C++ -*-===//
//
// writeBytecodeToFile writes one op (normally the module) with everything
// nested in it, losing nothing: locations, discardable attributes,
// properties, regions, blocks with their arguments, successors and forward
// references. readBytecodeFile (BytecodeReader.h) reads it back.
//
// Stream layout. Integers are unsigned LEB128 varints unless said otherwise;
// "signed" varints are zigzag-encoded first.
//
//   magic     4 bytes 0x7F 'T' 'B' 'C'
//   version   varint, 5 or 6
//   sections  each an id byte, a varint payload length and the payload, in
//             this order:
//     1 strings     count; then each string's length; then the texts back
//                   to back. Everything else names text by its index here.
//     2 dialects    count + namespaces (string indices), loaded on reading;
//                   then count + op names (string indices of full names).
//     3 attributes  count of entries, each: header varint
//       and types     (code << 3) | (encoding << 1) | isType, payload length,
//                   payload. Encoding 0: the builtin kind `code` natively
//                   (table below); 1: dialect `code` through its
//                   BytecodeDialectInterface; 2: the text form (payload =
//                   the text). Attributes and types are numbered separately
//                   in entry order; an entry refers only to earlier ones.
//     4 ir          number of values; number of top-level ops; the ops.
//
//   op        name index; mask (bit 0 discardable attributes, 1 properties
//             written by the op, 2 properties as an attribute, 3 results,
//             4 operands, 5 successors, 6 regions); location; then what
//             the mask announces, in bit order: the dictionary's index; the
//             properties (varint length + bytes of writeProperties); the
//             properties attribute's index; result count + type indices;
//             operand count + value references; successor count + block
//             indices in the parent region; region count + regions.
//   region    block count; per block its argument count and per argument a
//             type index and a location; then per block its op count and
//             its ops.
//   location  varint h. Even h: attribute index h >> 1. Odd h: a file
//             location inline: unless bit 1 is set (the file of the previous
//             inline location), the file's string index; then the line as a
//             signed difference to the previous inline location's line (0
//             at the start), and the column.
//   values    numbered in stream order: an op's results when the op is
//             read, a region's block arguments (all blocks) on entry. A use
//             is the signed varint of (values defined so far - 1 - number);
//             negative numbers are forward references.
//
// Native builtin attributes (code: payload): 1 string: string; 2 integer:
// type, value (signed varint up to 64 bits, else the words); 3 float: type,
// bits as an unsigned varint; 4 unit; 5 type: type; 6 array: count,
// attributes; 7 dictionary: count, (name string, attribute) pairs in name
// order; 8 affine map: dims, symbols, node count, nodes (kind byte, then a
// position, a signed constant, or two earlier node numbers), result count,
// node numbers; 9 symbol reference: root string, count, nested references;
// 10 dense elements: shaped type, splat byte, blob of the elements' bits
// (bytes of each element's width rounded up to bytes, little-endian;
// complex elements as two parts); 11 dense array: element type, size, blob
// (the elements little-endian);
// 12 strided layout: signed offset, count, signed strides; 13 unknown
// location; 14 file location: file string, line, column; 15 name location:
// name string, child location; 16 fused location: optional metadata, count,
// locations.
// Native builtin types: 1 index; 2 integer: width, signedness; 3 f16;
// 4 bf16; 5 f32; 6 f64; 7 complex: element; 8 none; 9 token; 10 function:
// inputs, results; 11 ranked tensor: shape (signed), element, optional
// encoding; 12 unranked tensor: element; 13 stova: shape, element, optional
// layout, optional memory space; 14 unranked stova: element, optional memory
// space; 15 vector: shape, element.
// Optional references are 0 for absent and index + 1 otherwise. A builtin
// kind missing from these tables goes as text.
//
// Versions 5 and 6 share this layout; ops see the version through
// DialectBytecodeWriter::getBytecodeVersion and write their properties by it.
// Regions, and chains of attributes and types, nest at most 256 deep (twice
// what the text parser takes), affine expressions at most 1024; the writer
// refuses deeper IR rather than write what the reader would refuse.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BYTECODE_BYTECODEWRITER_H
#define TAVREL_BYTECODE_BYTECODEWRITER_H

#include "tavrel/ir/SupportAliases.h"

#include <cstdint>

namespace tavrel {
class Operation;

/// The oldest and the newest format version this build reads and writes.
inline constexpr int64_t kMinSupportedBytecodeVersion = 5;
inline constexpr int64_t kCurrentBytecodeVersion = 6;

/// The four bytes every stream starts with.
inline constexpr char kBytecodeMagic[4] = {'\x7F', 'T', 'B', 'C'};

class BytecodeWriterConfig {
public:
  BytecodeWriterConfig() = default;
  /// Versions other than 5 and 6 make the write fail with "unsupported
  /// bytecode version N".
  void setDesiredBytecodeVersion(int64_t version) { desiredVersion = version; }
  int64_t getDesiredBytecodeVersion() const { return desiredVersion; }

private:
  int64_t desiredVersion = kCurrentBytecodeVersion;
};

/// Writes `op` and everything nested in it. Nothing reaches `os` when the
/// write fails (an unsupported version, a null attribute or type handed to
/// a properties writer); the failure is reported at the op's location.
LogicalResult writeBytecodeToFile(Operation* op, raw_ostream& os,
                                  const BytecodeWriterConfig& config = {});

} // namespace tavrel

#endif // TAVREL_BYTECODE_BYTECODEWRITER_H
