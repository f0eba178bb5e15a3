//===- BytecodeWriter.cpp - Writing IR in the binary format ------------------===//
//
// One pass over the IR writes the ir section; attributes, types, strings and
// names are numbered on first use, and an attribute or type is entered in
// its table only after everything it refers to, so the reader can build the
// tables front to back. Values are numbered as they are written; a use
// ahead of its definition in stream order (rare: graph regions, blocks out
// of dominance order) sends the write round again with every value
// numbered by a walk first.
//
//===----------------------------------------------------------------------===//
#include "tavrel/bytecode/BytecodeWriter.h"

#include "Encoding.h"
#include "quarn/PointerTable.h"

#include "tavrel/bytecode/BytecodeImplementation.h"
#include "tavrel/bytecode/DialectBytecodeBuffer.h"
#include "tavrel/interfaces/BytecodeOpInterface.h"
#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"

#include <algorithm>
#include <bit>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

using namespace tavrel;
using namespace tavrel::bytecode;
/// Pointer-keyed numbers of the values, blocks, attributes and types met.
using NumberTable = quarn::PointerTable<uint64_t>;

namespace {

class ModuleWriter;

/// The dialect writer handed to properties and attribute hooks: its
/// indices are the module's.
class TableWriter : public BufferDialectBytecodeWriter {
public:
  TableWriter(ModuleWriter& module, int64_t version)
      : BufferDialectBytecodeWriter(version), module(module) {}

  std::vector<uint8_t>& getBuffer() { return bytes; }

protected:
  uint64_t getAttributeIndex(Attribute attr) override;
  uint64_t getTypeIndex(Type type) override;
  uint64_t getStringIndex(StringRef text) override;
  void reportError(StringRef message) override;

private:
  ModuleWriter& module;
};

/// Appends `count` bytes of `value` in little-endian order.
void appendLittleEndian(std::vector<uint8_t>& out, uint64_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    out.push_back(uint8_t(i < 8 ? value >> (8 * i) : 0));
}

/// The bits of an integer in `byteCount` little-endian bytes.
void appendAPIntBytes(std::vector<uint8_t>& out, const quarn::APInt& value, unsigned byteCount) {
  const uint64_t* words = value.getRawData();
  unsigned numWords = value.getNumWords();
  for (unsigned i = 0; i < byteCount; ++i) {
    unsigned word = i / 8;
    uint64_t bits = word < numWords ? words[word] : 0;
    out.push_back(uint8_t(bits >> (8 * (i % 8))));
  }
}

void appendAPInt(std::vector<uint8_t>& out, const quarn::APInt& value) {
  if (value.getBitWidth() <= 64) {
    appendSignedVarInt(out, value.getBitWidth() ? value.getSExtValue() : 0);
    return;
  }
  const uint64_t* words = value.getRawData();
  for (unsigned i = 0, e = value.getNumWords(); i < e; ++i)
    appendVarInt(out, words[i]);
}

class ModuleWriter {
public:
  ModuleWriter(int64_t version, bool numberValuesFirst)
      : version(version), numberValuesFirst(numberValuesFirst), propertiesWriter(*this, version) {}

  LogicalResult write(Operation* root, raw_ostream& os);
  /// True when the write stopped at a use ahead of its definition (without
  /// a diagnostic); only a writer that numbers values first can write it.
  bool stoppedAtUseAhead() const { return sawUseAhead; }

  uint64_t getAttrIndex(Attribute attr);
  uint64_t getTypeIndex(Type type);
  uint64_t getStringIndex(StringRef text);
  void fail(StringRef message);

private:
  uint64_t getDialectIndex(StringRef ns);
  /// What writing an op takes from its name, looked up once per op.
  struct OpNameInfo;
  OpNameInfo& getOpNameInfo(OperationName name) {
    if (OpNameInfo* known = opNameInfo.find(name.getAsOpaquePointer())) [[likely]]
      return *known;
    return addOpNameInfo(name);
  }
  /// A name's first op: out of line, so that the lookup above inlines.
  [[gnu::noinline]] OpNameInfo& addOpNameInfo(OperationName name);
  /// The name's index in the op name table, given to a name when its first
  /// op is written (which fixes the order its strings are numbered in).
  uint64_t getOpNameIndex(OperationName name, OpNameInfo& info);
  uint64_t getOptionalAttrRef(Attribute attr) { return attr ? getAttrIndex(attr) + 1 : 0; }
  /// The index of a result's or block argument's type. Runs of values of
  /// one type are common, and named ops interleave two such runs (their
  /// results and their payloads'): the last two types are kept. Only for
  /// the IR, not inside an entry, whose depth it skips.
  uint64_t getValueTypeIndex(Type type) {
    if (type && type == lastValueTypes[0])
      return lastValueTypeIndices[0];
    std::swap(lastValueTypes[0], lastValueTypes[1]);
    std::swap(lastValueTypeIndices[0], lastValueTypeIndices[1]);
    if (!type || type != lastValueTypes[0]) {
      lastValueTypeIndices[0] = getTypeIndex(type);
      lastValueTypes[0] = type;
    }
    return lastValueTypeIndices[0];
  }
  /// The table index of an attribute or type (`Entity`), writing its entry
  /// (native form, dialect hook, or text) the first time it is seen.
  template <typename Entity>
  uint64_t getEntryIndex(Entity entity, NumberTable& index, std::vector<unsigned>& depths,
                         uint64_t& count);

  void appendEntry(bool isType, EntryEncoding encoding, uint64_t code,
                   const std::vector<uint8_t>& payload);
  bool encodeNativeAttr(Attribute attr, std::vector<uint8_t>& out, AttrCode& code);
  bool encodeNativeType(Type type, std::vector<uint8_t>& out, TypeCode& code);
  void encodeAffineMap(AffineMap map, std::vector<uint8_t>& out);
  bool encodeDenseElements(DenseElementsAttr attr, std::vector<uint8_t>& out);
  void encodeShape(ArrayRef<int64_t> shape, std::vector<uint8_t>& out);

  /// A location, by reference unless it is a file position. Payload ops and
  /// their arguments mostly repeat the last reference, checked inline.
  void writeLocation(Location loc, std::vector<uint8_t>& out) {
    if (loc && loc == lastReferencedLoc)
      appendVarInt(out, lastReferencedLocIndex << 1);
    else
      writeNewLocation(loc, out);
  }
  [[gnu::noinline]] void writeNewLocation(Location loc, std::vector<uint8_t>& out);
  /// An op's location, written from the op's own form (a packed position
  /// is not uniqued for it).
  void writeLocation(OpLocation loc, std::vector<uint8_t>& out);
  void writeFilePosition(StringAttr file, unsigned line, unsigned column,
                         std::vector<uint8_t>& out);
  void numberValues(Operation* op);
  /// The attribute an op's properties convert to. Ops of one name mostly
  /// carry equal records (payload ops above all), so the last conversion
  /// per name is reused while the records compare equal: the conversion
  /// builds a uniqued dictionary, the comparison reads a few fields.
  Attribute getPropertiesAttr(Operation* op, OpNameInfo& info);
  /// The bytes an op's bytecode hook writes for its properties. The hook
  /// writes the record (its attributes by their table indices, which stay
  /// fixed once given), so the bytes of the last record written per name
  /// are reused while the records compare equal, which reads a few fields
  /// instead of encoding them again.
  const std::vector<uint8_t>& getPropertiesBlob(Operation* op, OpNameInfo& info);
  void writeOp(Operation* op, std::vector<uint8_t>& out);
  void writeRegion(Region& region, std::vector<uint8_t>& out);

  int64_t version;
  bool numberValuesFirst;
  bool sawUseAhead = false;
  bool failedWrite = false;
  Operation* currentOp = nullptr;
  Operation* rootOp = nullptr;
  TableWriter propertiesWriter;

  // Strings, in index order; the views point into `stringStorage`.
  std::deque<std::string> stringStorage;
  std::vector<std::string_view> strings;
  std::unordered_map<std::string_view, uint64_t> stringIndex;

  std::vector<uint64_t> dialectNames;
  std::unordered_map<std::string_view, uint64_t> dialectIndex;
  std::vector<uint64_t> opNames;

  std::vector<uint8_t> entries;
  uint64_t numEntries = 0;
  // Nesting depth of each entry (as the reader counts it: one more than its
  // deepest reference), and the deepest reference of the entry being
  // encoded.
  std::vector<unsigned> attrDepth;
  std::vector<unsigned> typeDepth;
  unsigned referencedDepth = 0;
  unsigned entryRecursion = 0;
  void noteReference(unsigned depth) { referencedDepth = std::max(referencedDepth, depth + 1); }
  uint64_t numAttrs = 0;
  uint64_t numTypes = 0;
  NumberTable attrIndex;
  NumberTable typeIndex;

  // The previous location written inline (file locations are mostly
  // unique per op; inline and relative to the previous one they take a few
  // bytes and no table entry).
  StringAttr lastFile;
  int64_t lastLine = 0;
  Type lastValueTypes[2];
  uint64_t lastValueTypeIndices[2] = {0, 0};
  // The last location written as a reference: payload ops and their
  // arguments mostly share one, and the lookup of its index is skipped.
  Location lastReferencedLoc;
  uint64_t lastReferencedLocIndex = 0;

  struct OpNameInfo {
    static constexpr uint64_t kNoIndex = ~uint64_t(0);
    uint64_t index = kNoIndex;
    std::optional<RegisteredOperationName> registered;
    const BytecodeOpInterface::Concept* bytecodeIface = nullptr;
    /// The last op of the name whose properties were converted, and the
    /// attribute they converted to (see getPropertiesAttr).
    Operation* lastPropertiesOp = nullptr;
    Attribute lastPropertiesAttr;
    /// Whether the name's records compare exactly, so that equal records
    /// have equal bytes; the last op whose hook wrote them, and the bytes.
    bool reusesBlob = false;
    Operation* lastBlobOp = nullptr;
    std::vector<uint8_t> lastBlob;
  };
  /// By the name's opaque pointer. An entry in hand stays valid until the
  /// next name is added, that is until the op's regions are written.
  quarn::PointerTable<OpNameInfo> opNameInfo;

  /// Value numbers by the region depth of their definition: a value is only
  /// used inside the region that defines it, so each depth's table is
  /// emptied when its region is done and the payloads of a million ops never
  /// pile up in one table. Numbering first keeps every value at depth 0.
  /// Each table on its own, so that one in hand stays put when a deeper
  /// one is added.
  std::vector<std::unique_ptr<NumberTable>> valueIds;
  NumberTable& definedValues() {
    size_t depth = numberValuesFirst ? 0 : regionDepth;
    if (depth >= valueIds.size()) [[unlikely]]
      addValueTables(depth);
    return *valueIds[depth];
  }
  /// Tables up to `depth`; out of line, so that definedValues inlines.
  [[gnu::noinline]] void addValueTables(size_t depth) {
    while (valueIds.size() <= depth)
      valueIds.push_back(std::make_unique<NumberTable>());
  }
  const uint64_t* findValueId(Value value) {
    for (size_t depth = std::min<size_t>(regionDepth + 1, valueIds.size()); depth-- > 0;)
      if (const uint64_t* id = valueIds[depth]->find(value.getImpl()))
        return id;
    return nullptr;
  }
  uint64_t numberedValues = 0;
  uint64_t emittedValues = 0;
  NumberTable blockIndex;
  unsigned regionDepth = 0;
};

uint64_t TableWriter::getAttributeIndex(Attribute attr) {
  return module.getAttrIndex(attr);
}
uint64_t TableWriter::getTypeIndex(Type type) {
  return module.getTypeIndex(type);
}
uint64_t TableWriter::getStringIndex(StringRef text) {
  return module.getStringIndex(text);
}
void TableWriter::reportError(StringRef message) {
  module.fail(message);
}

//===----------------------------------------------------------------------===//
// Tables
//===----------------------------------------------------------------------===//

void ModuleWriter::fail(StringRef message) {
  if (failedWrite || sawUseAhead)
    return;
  failedWrite = true;
  Operation* at = currentOp ? currentOp : rootOp;
  // Reported at the op being written; when its own location has no file
  // position (a location made only of names, say), at the closest
  // enclosing op's that has one, so that the error still points at source.
  Location loc = at->getLoc();
  for (Operation* parent = at; parent && !getFirstFileLocation(loc); parent = parent->getParentOp())
    if (getFirstFileLocation(parent->getLoc()))
      loc = parent->getLoc();
  emitError(loc) << message;
}

uint64_t ModuleWriter::getStringIndex(StringRef text) {
  auto it = stringIndex.find(std::string_view(text));
  if (it != stringIndex.end())
    return it->second;
  stringStorage.push_back(text.str());
  std::string_view stored(stringStorage.back());
  uint64_t index = strings.size();
  strings.push_back(stored);
  stringIndex.emplace(stored, index);
  return index;
}

uint64_t ModuleWriter::getDialectIndex(StringRef ns) {
  uint64_t nameIndex = getStringIndex(ns);
  std::string_view stored = strings[nameIndex];
  auto [it, inserted] = dialectIndex.try_emplace(stored, dialectNames.size());
  if (inserted)
    dialectNames.push_back(nameIndex);
  return it->second;
}

ModuleWriter::OpNameInfo& ModuleWriter::addOpNameInfo(OperationName name) {
  OpNameInfo& info = *opNameInfo.insert(name.getAsOpaquePointer(), OpNameInfo()).first;
  info.registered = name.getRegisteredInfo();
  if (info.registered) {
    info.bytecodeIface = BytecodeOpInterface::getInterfaceForName(*info.registered);
    info.reusesBlob = info.bytecodeIface && info.registered->getModel().comparesPropertiesExactly();
  }
  return info;
}

uint64_t ModuleWriter::getOpNameIndex(OperationName name, OpNameInfo& info) {
  if (info.index != OpNameInfo::kNoIndex)
    return info.index;
  // The reader loads the op's dialect before it looks the name up.
  getDialectIndex(name.getDialectNamespace());
  info.index = opNames.size();
  opNames.push_back(getStringIndex(name.getStringRef()));
  return info.index;
}

void ModuleWriter::appendEntry(bool isType, EntryEncoding encoding, uint64_t code,
                               const std::vector<uint8_t>& payload) {
  appendVarInt(entries, (code << 3) | (uint64_t(encoding) << 1) | (isType ? 1 : 0));
  appendVarInt(entries, payload.size());
  appendBytes(entries, payload.data(), payload.size());
  ++numEntries;
}

template <typename Entity>
uint64_t ModuleWriter::getEntryIndex(Entity entity, NumberTable& index,
                                     std::vector<unsigned>& depths, uint64_t& count) {
  constexpr bool isType = std::is_same_v<Entity, Type>;
  // No reader accepts a null type: a value built without one is refused.
  if (isType && !entity) {
    fail("null types cannot be written");
    return 0;
  }
  if (const uint64_t* known = index.find(entity.getAsOpaquePointer())) {
    noteReference(depths[size_t(*known)]);
    return *known;
  }

  // The walk below recurses once per level not yet numbered: stop it at
  // the limit rather than run out of stack on a chain built from code.
  if (entryRecursion > kMaxAttributeDepth) {
    fail("attributes and types nested deeper than " + std::to_string(kMaxAttributeDepth) +
         " cannot be written");
    return 0;
  }
  struct RecursionGuard {
    unsigned& level;
    explicit RecursionGuard(unsigned& level) : level(level) { ++level; }
    ~RecursionGuard() { --level; }
  } recursionGuard(entryRecursion);

  unsigned outerDepth = referencedDepth;
  referencedDepth = 0;
  std::vector<uint8_t> payload;
  bool native;
  uint64_t nativeCode;
  if constexpr (isType) {
    TypeCode code;
    native = encodeNativeType(entity, payload, code);
    nativeCode = uint64_t(code);
  } else {
    AttrCode code;
    native = encodeNativeAttr(entity, payload, code);
    nativeCode = uint64_t(code);
  }
  if (native) {
    appendEntry(isType, EntryEncoding::Native, nativeCode, payload);
  } else {
    Dialect* dialect = entity.getDialect();
    bool written = false;
    if (dialect) {
      uint64_t dialectNumber = getDialectIndex(dialect->getNamespace());
      if (auto* iface = dialect->getRegisteredInterface<BytecodeDialectInterface>()) {
        TableWriter hookWriter(*this, version);
        LogicalResult hooked = failure();
        if constexpr (isType)
          hooked = iface->writeType(entity, hookWriter);
        else
          hooked = iface->writeAttribute(entity, hookWriter);
        if (succeeded(hooked)) {
          appendEntry(isType, EntryEncoding::DialectHook, dialectNumber, hookWriter.getBuffer());
          written = true;
        }
      }
    }
    if (!written) {
      std::string text;
      quarn::raw_string_ostream os(text);
      entity.print(os);
      payload.assign(text.begin(), text.end());
      appendEntry(isType, EntryEncoding::Text, 0, payload);
    }
  }
  unsigned depth = referencedDepth;
  referencedDepth = outerDepth;
  if (depth > kMaxAttributeDepth)
    fail("attributes and types nested deeper than " + std::to_string(kMaxAttributeDepth) +
         " cannot be written");
  uint64_t entryIndex = count++;
  index.insert(entity.getAsOpaquePointer(), entryIndex);
  depths.push_back(depth);
  noteReference(depth);
  return entryIndex;
}

uint64_t ModuleWriter::getAttrIndex(Attribute attr) {
  return getEntryIndex(attr, attrIndex, attrDepth, numAttrs);
}

uint64_t ModuleWriter::getTypeIndex(Type type) {
  return getEntryIndex(type, typeIndex, typeDepth, numTypes);
}

//===----------------------------------------------------------------------===//
// Native attribute and type forms
//===----------------------------------------------------------------------===//

void ModuleWriter::encodeShape(ArrayRef<int64_t> shape, std::vector<uint8_t>& out) {
  bool allStatic =
      std::all_of(shape.begin(), shape.end(), [](int64_t extent) { return extent >= 0; });
  if (allStatic && ShapedType::getNumElements(shape) < 0)
    fail("shapes whose number of elements overflows int64 cannot be written");
  appendVarInt(out, shape.size());
  for (int64_t extent : shape)
    appendSignedVarInt(out, extent);
}

void ModuleWriter::encodeAffineMap(AffineMap map, std::vector<uint8_t>& out) {
  if (map.getNumDims() > kMaxAffineInputs || map.getNumSymbols() > kMaxAffineInputs)
    fail("affine maps of more than " + std::to_string(kMaxAffineInputs) +
         " dims or symbols cannot be written");
  // Expressions go as a post-order node list; shared subexpressions once.
  std::vector<uint8_t> nodes;
  NumberTable nodeIndex;
  std::vector<unsigned> nodeDepth;
  uint64_t numNodes = 0;
  unsigned maxDepth = 0;
  auto visit = [&](auto& self, AffineExpr expr) -> uint64_t {
    if (const uint64_t* known = nodeIndex.find(expr.getAsOpaquePointer()))
      return *known;
    unsigned depth = 1;
    switch (expr.getKind()) {
    case AffineExprKind::DimId:
      nodes.push_back(uint8_t(AffineNodeKind::Dim));
      appendVarInt(nodes, AffineDimExpr(expr).getPosition());
      break;
    case AffineExprKind::SymbolId:
      nodes.push_back(uint8_t(AffineNodeKind::Symbol));
      appendVarInt(nodes, AffineSymbolExpr(expr).getPosition());
      break;
    case AffineExprKind::Constant:
      nodes.push_back(uint8_t(AffineNodeKind::Constant));
      appendSignedVarInt(nodes, AffineConstantExpr(expr).getValue());
      break;
    default: {
      auto binary = AffineBinaryOpExpr(expr);
      uint64_t lhs = self(self, binary.getLHS());
      uint64_t rhs = self(self, binary.getRHS());
      depth = 1 + std::max(nodeDepth[size_t(lhs)], nodeDepth[size_t(rhs)]);
      nodes.push_back(uint8_t(expr.getKind()));
      appendVarInt(nodes, lhs);
      appendVarInt(nodes, rhs);
      break;
    }
    }
    uint64_t index = numNodes++;
    nodeIndex.insert(expr.getAsOpaquePointer(), index);
    nodeDepth.push_back(depth);
    maxDepth = std::max(maxDepth, depth);
    return index;
  };
  std::vector<uint64_t> results;
  for (AffineExpr result : map.getResults())
    results.push_back(visit(visit, result));
  if (maxDepth > kMaxAffineDepth)
    fail("affine expressions nested deeper than " + std::to_string(kMaxAffineDepth) +
         " cannot be written");

  appendVarInt(out, map.getNumDims());
  appendVarInt(out, map.getNumSymbols());
  appendVarInt(out, numNodes);
  appendBytes(out, nodes.data(), nodes.size());
  appendVarInt(out, results.size());
  for (uint64_t result : results)
    appendVarInt(out, result);
}

bool ModuleWriter::encodeDenseElements(DenseElementsAttr attr, std::vector<uint8_t>& out) {
  ShapedType type = attr.getType();
  Type elementType = type.getElementType();
  auto complexType = dyn_cast<ComplexType>(elementType);
  Type scalarType = complexType ? complexType.getElementType() : elementType;
  unsigned scalarBits = getScalarBitWidth(scalarType);
  if (!scalarBits)
    return false;
  unsigned scalarBytes = (scalarBits + 7) / 8;
  int64_t numElements = attr.getNumElements();
  int64_t count = numElements == 0 ? 0 : attr.isSplat() ? 1 : numElements;

  std::vector<uint8_t> blob;
  blob.reserve(size_t(count) * scalarBytes * (complexType ? 2 : 1));
  auto appendScalar = [&](Attribute part) -> bool {
    if (auto intAttr = dyn_cast_or_null<IntegerAttr>(part)) {
      appendAPIntBytes(blob, intAttr.getValue(), scalarBytes);
      return true;
    }
    if (auto floatAttr = dyn_cast_or_null<FloatAttr>(part)) {
      appendLittleEndian(blob, floatAttr.getValue().getBits(), scalarBytes);
      return true;
    }
    return false;
  };
  if (complexType) {
    auto values = attr.getValues<Attribute>();
    for (int64_t i = 0; i < count; ++i) {
      auto parts = dyn_cast_or_null<ArrayAttr>(values[i]);
      if (!parts || parts.size() != 2 || !appendScalar(parts[0]) || !appendScalar(parts[1]))
        return false;
    }
  } else if (isa<FloatType>(scalarType)) {
    auto values = attr.getValues<quarn::APFloat>();
    for (int64_t i = 0; i < count; ++i)
      appendLittleEndian(blob, values[i].getBits(), scalarBytes);
  } else {
    auto values = attr.getValues<quarn::APInt>();
    for (int64_t i = 0; i < count; ++i)
      appendAPIntBytes(blob, values[i], scalarBytes);
  }

  appendVarInt(out, getTypeIndex(type));
  out.push_back(count == 1 && numElements != 1 ? 1 : 0);
  appendVarInt(out, blob.size());
  appendBytes(out, blob.data(), blob.size());
  return true;
}

bool ModuleWriter::encodeNativeAttr(Attribute attr, std::vector<uint8_t>& out, AttrCode& code) {
  if (auto str = dyn_cast<StringAttr>(attr)) {
    code = AttrCode::String;
    appendVarInt(out, getStringIndex(str.getValue()));
    return true;
  }
  if (auto intAttr = dyn_cast<IntegerAttr>(attr)) {
    code = AttrCode::Integer;
    appendVarInt(out, getTypeIndex(intAttr.getType()));
    appendAPInt(out, intAttr.getValue());
    return true;
  }
  if (auto floatAttr = dyn_cast<FloatAttr>(attr)) {
    code = AttrCode::Float;
    appendVarInt(out, getTypeIndex(floatAttr.getType()));
    appendVarInt(out, floatAttr.getValue().getBits());
    return true;
  }
  if (isa<UnitAttr>(attr)) {
    code = AttrCode::Unit;
    return true;
  }
  if (auto typeAttr = dyn_cast<TypeAttr>(attr)) {
    code = AttrCode::Type;
    appendVarInt(out, getTypeIndex(typeAttr.getValue()));
    return true;
  }
  if (auto array = dyn_cast<ArrayAttr>(attr)) {
    code = AttrCode::Array;
    std::vector<uint64_t> elements;
    elements.reserve(array.size());
    for (Attribute element : array)
      elements.push_back(getAttrIndex(element));
    appendVarInt(out, elements.size());
    for (uint64_t element : elements)
      appendVarInt(out, element);
    return true;
  }
  if (auto dict = dyn_cast<DictionaryAttr>(attr)) {
    code = AttrCode::Dictionary;
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    pairs.reserve(dict.size());
    for (const NamedAttribute& entry : dict) {
      // Two statements: the order of numbering must not depend on the
      // compiler's order of evaluating arguments.
      uint64_t name = getStringIndex(entry.getNameStr());
      uint64_t value = getAttrIndex(entry.getValue());
      pairs.emplace_back(name, value);
    }
    appendVarInt(out, pairs.size());
    for (auto [name, value] : pairs) {
      appendVarInt(out, name);
      appendVarInt(out, value);
    }
    return true;
  }
  if (auto mapAttr = dyn_cast<AffineMapAttr>(attr)) {
    code = AttrCode::AffineMap;
    encodeAffineMap(mapAttr.getValue(), out);
    return true;
  }
  if (auto symbol = dyn_cast<SymbolRefAttr>(attr)) {
    code = AttrCode::SymbolRef;
    std::vector<uint64_t> nested;
    for (Attribute ref : symbol.getNestedReferences())
      nested.push_back(getAttrIndex(ref));
    appendVarInt(out, getStringIndex(symbol.getRootReference().getValue()));
    appendVarInt(out, nested.size());
    for (uint64_t ref : nested)
      appendVarInt(out, ref);
    return true;
  }
  if (auto dense = dyn_cast<DenseElementsAttr>(attr)) {
    code = AttrCode::DenseElements;
    return encodeDenseElements(dense, out);
  }
  if (auto array = dyn_cast<DenseArrayAttr>(attr)) {
    code = AttrCode::DenseArray;
    Type elementType = array.getElementType();
    ArrayRef<char> raw = array.getRawData();
    int64_t size = array.getSize();
    appendVarInt(out, getTypeIndex(elementType));
    appendVarInt(out, uint64_t(size));
    appendVarInt(out, raw.size());
    size_t at = out.size();
    appendBytes(out, raw.data(), raw.size());
    if constexpr (std::endian::native == std::endian::big) {
      size_t elementBytes = size ? raw.size() / size_t(size) : 0;
      for (size_t i = 0; elementBytes > 1 && i < raw.size(); i += elementBytes)
        std::reverse(out.begin() + at + i, out.begin() + at + i + elementBytes);
    }
    return true;
  }
  if (auto strided = dyn_cast<StridedLayoutAttr>(attr)) {
    code = AttrCode::StridedLayout;
    appendSignedVarInt(out, strided.getOffset());
    appendVarInt(out, strided.getStrides().size());
    for (int64_t stride : strided.getStrides())
      appendSignedVarInt(out, stride);
    return true;
  }
  if (isa<UnknownLoc>(attr)) {
    code = AttrCode::UnknownLoc;
    return true;
  }
  if (auto fileLoc = dyn_cast<FileLineColLoc>(attr)) {
    code = AttrCode::FileLineColLoc;
    appendVarInt(out, getStringIndex(fileLoc.getFilename().getValue()));
    appendVarInt(out, fileLoc.getLine());
    appendVarInt(out, fileLoc.getColumn());
    return true;
  }
  if (auto nameLoc = dyn_cast<NameLoc>(attr)) {
    code = AttrCode::NameLoc;
    uint64_t child = getAttrIndex(nameLoc.getChildLoc());
    appendVarInt(out, getStringIndex(nameLoc.getName().getValue()));
    appendVarInt(out, child);
    return true;
  }
  if (auto fused = dyn_cast<FusedLoc>(attr)) {
    code = AttrCode::FusedLoc;
    if (fused.getLocations().size() > kMaxFusedLocations)
      fail("fused locations of more than " + std::to_string(kMaxFusedLocations) +
           " entries cannot be written");
    uint64_t metadata = getOptionalAttrRef(fused.getMetadata());
    std::vector<uint64_t> locations;
    for (Location loc : fused.getLocations())
      locations.push_back(getAttrIndex(loc));
    appendVarInt(out, metadata);
    appendVarInt(out, locations.size());
    for (uint64_t loc : locations)
      appendVarInt(out, loc);
    return true;
  }
  return false;
}

bool ModuleWriter::encodeNativeType(Type type, std::vector<uint8_t>& out, TypeCode& code) {
  if (isa<IndexType>(type)) {
    code = TypeCode::Index;
    return true;
  }
  if (auto intType = dyn_cast<IntegerType>(type)) {
    code = TypeCode::Integer;
    appendVarInt(out, intType.getWidth());
    appendVarInt(out, uint64_t(intType.getSignedness()));
    return true;
  }
  if (isa<Float16Type>(type)) {
    code = TypeCode::F16;
    return true;
  }
  if (isa<BFloat16Type>(type)) {
    code = TypeCode::BF16;
    return true;
  }
  if (isa<Float32Type>(type)) {
    code = TypeCode::F32;
    return true;
  }
  if (isa<Float64Type>(type)) {
    code = TypeCode::F64;
    return true;
  }
  if (auto complex = dyn_cast<ComplexType>(type)) {
    code = TypeCode::Complex;
    appendVarInt(out, getTypeIndex(complex.getElementType()));
    return true;
  }
  if (isa<NoneType>(type)) {
    code = TypeCode::None;
    return true;
  }
  if (isa<TokenType>(type)) {
    code = TypeCode::Token;
    return true;
  }
  if (auto function = dyn_cast<FunctionType>(type)) {
    code = TypeCode::Function;
    std::vector<uint64_t> inputs, results;
    for (Type input : function.getInputs())
      inputs.push_back(getTypeIndex(input));
    for (Type result : function.getResults())
      results.push_back(getTypeIndex(result));
    appendVarInt(out, inputs.size());
    for (uint64_t input : inputs)
      appendVarInt(out, input);
    appendVarInt(out, results.size());
    for (uint64_t result : results)
      appendVarInt(out, result);
    return true;
  }
  if (auto tensor = dyn_cast<RankedTensorType>(type)) {
    code = TypeCode::RankedTensor;
    uint64_t element = getTypeIndex(tensor.getElementType());
    uint64_t encoding = getOptionalAttrRef(tensor.getEncoding());
    encodeShape(tensor.getShape(), out);
    appendVarInt(out, element);
    appendVarInt(out, encoding);
    return true;
  }
  if (auto tensor = dyn_cast<UnrankedTensorType>(type)) {
    code = TypeCode::UnrankedTensor;
    appendVarInt(out, getTypeIndex(tensor.getElementType()));
    return true;
  }
  if (auto stova = dyn_cast<StovaType>(type)) {
    code = TypeCode::Stova;
    uint64_t element = getTypeIndex(stova.getElementType());
    uint64_t layout = getOptionalAttrRef(stova.getLayout());
    uint64_t space = getOptionalAttrRef(stova.getMemorySpace());
    encodeShape(stova.getShape(), out);
    appendVarInt(out, element);
    appendVarInt(out, layout);
    appendVarInt(out, space);
    return true;
  }
  if (auto stova = dyn_cast<UnrankedStovaType>(type)) {
    code = TypeCode::UnrankedStova;
    uint64_t element = getTypeIndex(stova.getElementType());
    uint64_t space = getOptionalAttrRef(stova.getMemorySpace());
    appendVarInt(out, element);
    appendVarInt(out, space);
    return true;
  }
  if (auto vector = dyn_cast<VectorType>(type)) {
    code = TypeCode::Vector;
    uint64_t element = getTypeIndex(vector.getElementType());
    encodeShape(vector.getShape(), out);
    appendVarInt(out, element);
    return true;
  }
  return false;
}

//===----------------------------------------------------------------------===//
// The IR
//===----------------------------------------------------------------------===//

void ModuleWriter::numberValues(Operation* op) {
  NumberTable& ids = definedValues();
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
    ids.insert(Value(op->getResult(i)).getImpl(), numberedValues++);
  for (Region& region : op->getRegions()) {
    for (Block& block : region)
      for (BlockArgument arg : block.getArguments())
        ids.insert(Value(arg).getImpl(), numberedValues++);
    for (Block& block : region)
      for (Operation& nested : block)
        numberValues(&nested);
  }
}

void ModuleWriter::writeNewLocation(Location loc, std::vector<uint8_t>& out) {
  if (auto fileLoc = dyn_cast_or_null<FileLineColLoc>(loc)) {
    writeFilePosition(fileLoc.getFilename(), fileLoc.getLine(), fileLoc.getColumn(), out);
    return;
  }
  if (!loc)
    loc = UnknownLoc::get(rootOp->getContext());
  lastReferencedLoc = loc;
  lastReferencedLocIndex = getAttrIndex(loc);
  appendVarInt(out, lastReferencedLocIndex << 1);
}

void ModuleWriter::writeLocation(OpLocation loc, std::vector<uint8_t>& out) {
  StringAttr file;
  unsigned line, column;
  if (loc.getFilePosition(rootOp->getContext(), file, line, column)) {
    writeFilePosition(file, line, column, out);
    return;
  }
  writeLocation(loc.getLocation(rootOp->getContext()), out);
}

void ModuleWriter::writeFilePosition(StringAttr file, unsigned line, unsigned column,
                                     std::vector<uint8_t>& out) {
  bool sameFile = lastFile && file == lastFile;
  appendVarInt(out, sameFile ? 3 : 1);
  if (!sameFile) {
    appendVarInt(out, getStringIndex(file.getValue()));
    lastFile = file;
  }
  appendSignedVarInt(out, int64_t(line) - lastLine);
  lastLine = line;
  appendVarInt(out, column);
}

Attribute ModuleWriter::getPropertiesAttr(Operation* op, OpNameInfo& info) {
  if (!info.registered || !info.registered->getModel().comparesPropertiesExactly())
    return op->getPropertiesAsAttribute();
  const detail::OperationModel& model = info.registered->getModel();
  if (info.lastPropertiesOp &&
      model.compareProperties(info.lastPropertiesOp->getPropertiesStorage(),
                              op->getPropertiesStorage()))
    return info.lastPropertiesAttr;
  info.lastPropertiesOp = op;
  info.lastPropertiesAttr = op->getPropertiesAsAttribute();
  return info.lastPropertiesAttr;
}

const std::vector<uint8_t>& ModuleWriter::getPropertiesBlob(Operation* op, OpNameInfo& info) {
  OpaqueProperties props = op->getPropertiesStorage();
  bool reusable = info.reusesBlob && props;
  if (reusable && info.lastBlobOp &&
      info.registered->getModel().compareProperties(info.lastBlobOp->getPropertiesStorage(), props))
    return info.lastBlob;
  std::vector<uint8_t>& blob = propertiesWriter.getBuffer();
  blob.clear();
  info.bytecodeIface->writeProperties(info.bytecodeIface, op, propertiesWriter);
  if (!reusable)
    return blob;
  info.lastBlobOp = op;
  info.lastBlob = blob;
  return info.lastBlob;
}

void ModuleWriter::writeOp(Operation* op, std::vector<uint8_t>& out) {
  currentOp = op;
  uint64_t definedBefore = emittedValues;

  uint8_t mask = 0;
  uint64_t dictionary = 0;
  Attribute discardable = op->getDiscardableAttrDictionary();
  if (discardable && !cast<DictionaryAttr>(discardable).empty()) {
    mask |= kHasAttrs;
    dictionary = getAttrIndex(discardable);
  }

  // Properties: written by the op when it has the bytecode interface,
  // else as the attribute its registration converts them to.
  uint64_t propertiesAttr = 0;
  const std::vector<uint8_t>* propertiesBlob = nullptr;
  OpNameInfo& nameInfo = getOpNameInfo(op->getName());
  if (nameInfo.bytecodeIface) {
    propertiesBlob = &getPropertiesBlob(op, nameInfo);
    if (!propertiesBlob->empty())
      mask |= kHasPropertiesBlob;
  } else if (op->getPropertiesStorage()) {
    if (Attribute props = getPropertiesAttr(op, nameInfo)) {
      mask |= kHasPropertiesAttr;
      propertiesAttr = getAttrIndex(props);
    }
  }

  if (op->getNumResults())
    mask |= kHasResults;
  if (op->getNumOperands())
    mask |= kHasOperands;
  if (op->getNumSuccessors())
    mask |= kHasSuccessors;
  if (op->getNumRegions())
    mask |= kHasRegions;

  appendVarInt(out, getOpNameIndex(op->getName(), nameInfo));
  out.push_back(mask);
  writeLocation(op->getOpLocation(), out);
  if (mask & kHasAttrs)
    appendVarInt(out, dictionary);
  if (mask & kHasPropertiesBlob) {
    appendVarInt(out, propertiesBlob->size());
    appendBytes(out, propertiesBlob->data(), propertiesBlob->size());
  }
  if (mask & kHasPropertiesAttr)
    appendVarInt(out, propertiesAttr);
  if (mask & kHasResults) {
    appendVarInt(out, op->getNumResults());
    for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
      appendVarInt(out, getValueTypeIndex(op->getResult(i).getType()));
  }
  if (mask & kHasOperands) {
    appendVarInt(out, op->getNumOperands());
    for (unsigned i = 0, e = op->getNumOperands(); i < e; ++i) {
      Value operand = op->getOperand(i);
      const uint64_t* id = operand ? findValueId(operand) : nullptr;
      if (!id && operand && !numberValuesFirst) {
        sawUseAhead = true;
        return;
      }
      if (!id) {
        fail(operand
                 ? "operand #" + std::to_string(i) + " of '" + op->getName().getStringRef().str() +
                       "' is defined outside the written op"
                 : "operand #" + std::to_string(i) + " of '" + op->getName().getStringRef().str() +
                       "' is null");
        appendVarInt(out, 0);
        continue;
      }
      appendSignedVarInt(out, int64_t(definedBefore) - 1 - int64_t(*id));
    }
  }
  if (mask & kHasSuccessors) {
    appendVarInt(out, op->getNumSuccessors());
    Region* parent = op->getBlock() ? op->getBlock()->getParent() : nullptr;
    for (unsigned i = 0, e = op->getNumSuccessors(); i < e; ++i) {
      Block* successor = op->getSuccessor(i);
      // Only regions of several blocks enter the table: one block is 0.
      static constexpr uint64_t kOnlyBlock = 0;
      const uint64_t* index = nullptr;
      if (successor && parent && successor->getParent() == parent)
        index = parent->hasOneBlock() ? &kOnlyBlock : blockIndex.find(successor);
      if (!index) {
        fail("successor #" + std::to_string(i) + " of '" + op->getName().getStringRef().str() +
             "' is not a block of the op's region");
        appendVarInt(out, 0);
        continue;
      }
      appendVarInt(out, *index);
    }
  }
  // Already numbered when numbering went first (the same walk order).
  NumberTable& ids = definedValues();
  for (unsigned i = 0, e = op->getNumResults(); i < e; ++i)
    ids.insert(Value(op->getResult(i)).getImpl(), emittedValues++);
  if (mask & kHasRegions) {
    // What the reader would refuse is not written.
    if (regionDepth >= kMaxRegionDepth) {
      fail("regions nested deeper than " + std::to_string(kMaxRegionDepth) + " cannot be written");
      return;
    }
    ++regionDepth;
    appendVarInt(out, op->getNumRegions());
    for (Region& region : op->getRegions()) {
      writeRegion(region, out);
      if (!numberValuesFirst && regionDepth < valueIds.size())
        valueIds[regionDepth]->clear();
    }
    --regionDepth;
  }
}

void ModuleWriter::writeRegion(Region& region, std::vector<uint8_t>& out) {
  appendVarInt(out, region.getNumBlocks());
  if (region.empty())
    return;
  uint64_t index = 0;
  bool manyBlocks = !region.hasOneBlock();
  NumberTable& ids = definedValues();
  if (!numberValuesFirst) {
    // Most ops define one value: room for that many saves the table's
    // regrowth over a large block.
    size_t expected = ids.size();
    for (Block& block : region)
      expected += block.getNumArguments() + block.size();
    ids.reserve(expected);
  }
  for (Block& block : region) {
    if (manyBlocks)
      blockIndex.insert(&block, index++);
    appendVarInt(out, block.getNumArguments());
    for (BlockArgument arg : block.getArguments()) {
      appendVarInt(out, getValueTypeIndex(arg.getType()));
      writeLocation(arg.getLoc(), out);
      ids.insert(Value(arg).getImpl(), emittedValues++);
    }
  }
  for (Block& block : region) {
    appendVarInt(out, block.size());
    for (Operation& op : block) {
      writeOp(&op, out);
      if (sawUseAhead)
        return;
    }
  }
}

void appendSection(std::vector<uint8_t>& out, Section id, const std::vector<uint8_t>& payload) {
  out.push_back(uint8_t(id));
  appendVarInt(out, payload.size());
  appendBytes(out, payload.data(), payload.size());
}

LogicalResult ModuleWriter::write(Operation* root, raw_ostream& os) {
  rootOp = root;
  if (version < kMinSupportedBytecodeVersion || version > kCurrentBytecodeVersion)
    return emitError(root->getLoc()) << "unsupported bytecode version " << version;

  if (numberValuesFirst)
    numberValues(root);
  std::vector<uint8_t> body;
  writeOp(root, body);
  if (failedWrite || sawUseAhead)
    return failure();
  // The ir section is its counts, then the ops: the ops go out from where
  // they were written, not copied behind the counts (twice the stream's size
  // of copying and fresh pages on a large module).
  std::vector<uint8_t> irCounts;
  appendVarInt(irCounts, emittedValues);
  appendVarInt(irCounts, 1);

  std::vector<uint8_t> stringSection;
  appendVarInt(stringSection, strings.size());
  for (std::string_view text : strings)
    appendVarInt(stringSection, text.size());
  for (std::string_view text : strings)
    appendBytes(stringSection, text.data(), text.size());

  std::vector<uint8_t> dialectSection;
  appendVarInt(dialectSection, dialectNames.size());
  for (uint64_t name : dialectNames)
    appendVarInt(dialectSection, name);
  appendVarInt(dialectSection, opNames.size());
  for (uint64_t name : opNames)
    appendVarInt(dialectSection, name);

  std::vector<uint8_t> entrySection;
  appendVarInt(entrySection, numEntries);
  appendBytes(entrySection, entries.data(), entries.size());

  std::vector<uint8_t> stream;
  stream.reserve(16 + stringSection.size() + dialectSection.size() + entrySection.size() +
                 irCounts.size());
  appendBytes(stream, kBytecodeMagic, sizeof(kBytecodeMagic));
  appendVarInt(stream, uint64_t(version));
  appendSection(stream, Section::Strings, stringSection);
  appendSection(stream, Section::Dialects, dialectSection);
  appendSection(stream, Section::AttributesAndTypes, entrySection);
  stream.push_back(uint8_t(Section::IR));
  appendVarInt(stream, irCounts.size() + body.size());
  appendBytes(stream, irCounts.data(), irCounts.size());
  os.write(reinterpret_cast<const char*>(stream.data()), stream.size());
  os.write(reinterpret_cast<const char*>(body.data()), body.size());
  return success();
}

} // namespace

LogicalResult tavrel::writeBytecodeToFile(Operation* op, raw_ostream& os,
                                          const BytecodeWriterConfig& config) {
  int64_t version = config.getDesiredBytecodeVersion();
  {
    ModuleWriter writer(version, /*numberValuesFirst=*/false);
    LogicalResult result = writer.write(op, os);
    if (!writer.stoppedAtUseAhead())
      return result;
  }
  ModuleWriter writer(version, /*numberValuesFirst=*/true);
  return writer.write(op, os);
}
