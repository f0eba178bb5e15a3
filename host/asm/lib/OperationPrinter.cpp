//===- OperationPrinter.cpp - Ops, regions and SSA names as text ---------===//
//
// Prints operations in their custom form (through the op's print hook) or in
// the generic form. Before the regions of an op that is isolated from above
// (and of the top-level op) are printed, every value in them is named: op
// results `%0`, `%1`, ..., block arguments `%arg0`, ..., or the names the
// op-assembly interface suggests, made unique within the scope with `_0`,
// `_1`, ... in order of appearance (a suggested `argN` always takes a
// suffix). Each isolated region numbers the values of its own blocks first;
// a region nested in one of its ops continues from there, and sibling
// regions start from the same number, so a payload a custom form hides
// leaves no gap. Blocks are `^bb0`, `^bb1`, ... per region.
//
// The numbers are given as printing reaches them, which gives the same
// names: the scope's own regions are numbered op by op just before each op
// prints, while the slot just written is still in cache for the uses that
// follow; the values of a nested region are numbered when the op holding it
// is printed, in a table of their own that is dropped after that op, so
// that a million payloads never pile up in one table. A value asked for
// ahead of that (a forward reference) has the own regions numbered to their
// ends; one asked for outside the levels printed (invalid IR, or a custom
// form that prints out of order) has every open scope numbered as a whole.
//
//===----------------------------------------------------------------------===//
#include "TextEntryPoints.h"

#include "tavrel/asm/OpAsmInterface.h"
#include "tavrel/asm/OpImplementation.h"

#include "tavrel/ir/Block.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"
#include "tavrel/ir/Diagnostics.h"

#include "quarn/PointerTable.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace tavrel;

namespace tavrel {
namespace detail {

/// Collects the printer's many small writes and hands them to the target
/// stream in large pieces: the target may do real work per write (a string
/// append, a system call).
class PrintBuffer final : public raw_ostream {
public:
  explicit PrintBuffer(raw_ostream& target) : target(target) {}
  ~PrintBuffer() override { flush(); }

  void flush() override {
    if (used)
      target.write(buffer, used);
    used = 0;
  }

private:
  void write_impl(const char* data, size_t size) override {
    if (size > sizeof(buffer) - used) {
      flush();
      if (size >= sizeof(buffer)) {
        target.write(data, size);
        return;
      }
    }
    copy(buffer + used, data, size);
    used += size;
  }

  /// Most writes are a few bytes (a name, a separator): copied inline, as a
  /// call to memcpy costs more than the copy. Each pair of moves covers the
  /// range from both ends, reading nothing outside it.
  static void copy(char* to, const char* from, size_t size) {
    if (size >= 8 && size <= 16) {
      uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + size - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4 && size < 8) {
      uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + size - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + size - 4, &tail, 4);
    } else if (size && size < 4) {
      to[0] = from[0];
      to[size / 2] = from[size / 2];
      to[size - 1] = from[size - 1];
    } else if (size) {
      std::memcpy(to, from, size);
    }
  }

  raw_ostream& target;
  size_t used = 0;
  char buffer[16384];
};

class OperationPrinterImpl {
public:
  OperationPrinterImpl(raw_ostream& target, const OpPrintingFlags& flags)
      : buffer(target), os(buffer), flags(flags) {}

  void printTopLevel(Operation* op);
  void printTopLevelBlock(Block* block);

  void printOperation(Operation* op);
  void printGenericOp(Operation* op, bool printOpName);
  void printRegion(Region& region, bool printEntryBlockArgs, bool printBlockTerminators,
                   bool printEmptyBlock);
  void printBlock(Block* block, bool printHeader, bool printBlockTerminators);
  void printValueName(Value value, raw_ostream& out);
  void printBlockName(Block* block);
  void printAttrDict(ArrayRef<NamedAttribute> attrs, ArrayRef<StringRef> elided);
  void printTypeList(TypeRange types, bool parenthesizeSingleFunction);
  void newline() {
    os << "\n";
    os.indent(indent);
  }

  PrintBuffer buffer;
  raw_ostream& os;
  OpPrintingFlags flags;
  unsigned indent = 0;
  OpAsmPrinter* printer = nullptr;

private:
  static constexpr unsigned kResultIndexBits = 29;
  enum class NameKind : uint8_t { Number, Argument, Hint };
  /// A million values take a million names: at two words a table slot
  /// (key and name) holds four to a cache line.
  struct ValueName {
    ValueName() = default;
    ValueName(uint32_t id, uint32_t index, NameKind kind, bool grouped)
        : id(id), index(index), kindBits(uint32_t(kind)), grouped(grouped) {}
    NameKind kind() const { return NameKind(kindBits); }

    uint32_t id = 0; // the number, or the index into hintNames
    /// Position in its result group. Every result takes at least two words
    /// of storage, so no op reaches 2^29 of them.
    uint32_t index : kResultIndexBits = 0;
    uint32_t kindBits : 2 = 0;
    uint32_t grouped : 1 = 0; // uses print `#index`
  };
  static_assert(sizeof(ValueName) == 8, "a name packs into one word");
  using NameTable = quarn::PointerTable<ValueName>;
  /// The counters after a region's own values: the regions nested in its
  /// ops start from there.
  struct RegionEnd {
    const Region* region;
    uint32_t nextValue;
    uint32_t nextArgument;
  };
  /// The numbering of one of the scope's own regions, kept in step with
  /// printing: an op's results are numbered when the op is reached, just
  /// before they are printed, so their table slots are still at hand when
  /// the next ops use them.
  struct Cursor {
    Region* region;
    Region::iterator block;
    Block::iterator op; // the next op to number
    uint32_t nextValue = 0;
    uint32_t nextArgument = 0;
    bool done = false;
    /// Where the region's numbers end, counted by the hint pass.
    RegionEnd end;
  };
  /// The values of the regions of one op being printed.
  struct Level {
    NameTable names;
    SmallVector<RegionEnd, 2> ends;
  };
  /// The names of one isolated region tree. Automatic names never meet
  /// hints: a hint never starts with a digit, and one shaped `argN` always
  /// takes a suffix.
  struct NameScope {
    uint32_t nextValue = 0;
    uint32_t nextArgument = 0;
    /// Values the first pass saw, in the whole tree and in the scope's own
    /// regions: the table is sized once before the second.
    size_t numValues = 0;
    size_t numOwnValues = 0;
    std::unordered_set<std::string> used;
    /// Per hint, the first suffix not yet tried: names are never released
    /// within a scope, so a repeated hint resumes there instead of retrying
    /// every taken suffix (which would be quadratic in the repeats).
    std::unordered_map<std::string, unsigned> nextSuffix;
    /// Hinted values of the whole tree (named up front, as their suffixes
    /// follow text order), apart from the numbers so that numbering asks a
    /// small table whether a value is hinted.
    NameTable hints;
    /// Numbered values: of the own regions only until the scope is complete.
    NameTable names;
    /// What the numbering of the own regions started from: `root`'s
    /// regions when it is isolated, else `root`'s results.
    Operation* root = nullptr;
    bool rootIsolated = false;
    /// Every value of the tree is in `names` (else nested regions are
    /// numbered level by level as they are printed).
    bool complete = true;
    /// Where `root`'s results end, for a root that is not isolated.
    SmallVector<RegionEnd, 1> ends;
    /// Else one per region of `root`.
    SmallVector<Cursor, 1> cursors;
    /// Levels are reused, so their tables keep their buckets.
    std::vector<Level> levels;
    size_t numLevels = 0;
    /// The results of the last two ops reached in step whose only users are
    /// the ops right after them (a chain): they never enter `names`, whose
    /// slots are cold in a large region. Two, so that an op's own result
    /// stays while it prints and its operand's while the next one prints.
    struct Recent {
      const void* key = nullptr;
      ValueName name;
    };
    Recent recent[2];
    unsigned nextRecent = 0;
    /// `names` is sized for the own values at the first result that is not
    /// chained: a table grown from small has long probe runs, while a
    /// region of chains would never use the room.
    bool namesSized = false;
    NameTable& ownNames() {
      if (!namesSized) {
        names.reserve(numOwnValues);
        namesSized = true;
      }
      return names;
    }
    void reset() {
      nextValue = nextArgument = 0;
      numValues = numOwnValues = 0;
      used.clear();
      nextSuffix.clear();
      hints.clear();
      names.clear();
      root = nullptr;
      rootIsolated = false;
      complete = true;
      ends.clear();
      cursors.clear();
      numLevels = 0;
      recent[0] = recent[1] = Recent();
      nextRecent = 0;
      namesSized = false;
    }
    bool isHinted(const void* key) const { return !hints.empty() && hints.find(key); }
  };
  NameScope& currentScope() { return scopes[depth - 1]; }
  /// Scopes are reused, so their tables keep their buckets.
  void pushScope() {
    if (depth < scopes.size())
      scopes[depth].reset();
    else
      scopes.emplace_back();
    ++depth;
  }
  void popScope() { --depth; }
  /// The name of `key` in the innermost scope that has one; copied out, as
  /// a miss may fill the tables.
  bool lookupName(const void* key, ValueName& name) {
    if (findName(key, name)) [[likely]]
      return true;
    return lookupAfterMiss(key, name);
  }
  bool findName(const void* key, ValueName& name) const {
    for (size_t i = depth; i-- > 0;) {
      const NameScope& scope = scopes[i];
      for (size_t level = scope.numLevels; level-- > 0;)
        if (const ValueName* found = scope.levels[level].names.find(key)) {
          name = *found;
          return true;
        }
      for (const NameScope::Recent& recent : scope.recent) {
        if (recent.key == key) {
          name = recent.name;
          return true;
        }
      }
      const ValueName* found = scope.names.find(key);
      if (!found && !scope.hints.empty())
        found = scope.hints.find(key);
      if (found) {
        name = *found;
        return true;
      }
    }
    return false;
  }
  bool lookupAfterMiss(const void* key, ValueName& name);

  void printBaseName(const ValueName& name, raw_ostream& out);
  // Naming runs in two passes over a scope: suggested names first, in order
  // of appearance, so that their suffixes read in text order; then numbers
  // for the rest, region by region.
  void hintResults(Operation* op);
  void hintRegion(Region& region);
  /// Hints for `op`'s results and everything in its regions that is not
  /// isolated from above.
  void hintOpTree(Operation* op);
  void numberResults(Operation* op, NameScope& scope, NameTable& into);
  void numberBlockArguments(Block& block, NameScope& scope, NameTable& into);
  /// Numbers the values of `region`'s blocks into `into`, noting the ops
  /// with regions in `withRegions` when given.
  void numberOwnValues(Region& region, NameScope& scope, NameTable& into,
                       SmallVectorImpl<Operation*>* withRegions);
  /// Numbers the values of `region`'s blocks, then those of the regions
  /// nested in its ops.
  void numberRegion(Region& region, NameScope& scope);
  void numberNestedRegions(Operation* op, NameScope& scope);
  /// Opens the scope of an isolated op and names each of its regions,
  /// numbering every one from zero. A lazy scope numbers only the regions'
  /// own values now; those nested deeper when their op is printed.
  void nameIsolatedRegions(Operation* op, bool lazy);
  /// Names the scope whose values `op` sees; lazily only when `op` is its
  /// root, i.e. printing starts where the numbering does.
  void nameEnclosingScope(Operation* op, bool lazy);
  /// Numbers every value of a lazy scope as an eager one would.
  void completeScope(NameScope& scope);
  /// Numbers the own values of `op`'s regions into a new level of the
  /// current scope, if it is lazy; answers whether a level was opened.
  bool enterNestedRegions(Operation* op);
  void startCursor(NameScope& scope, Region& region, RegionEnd end);
  /// Moves `cursor` over block ends, numbering the arguments of each block
  /// it enters.
  void settleCursor(NameScope& scope, Cursor& cursor);
  /// Numbers up to and with `last`; to the region's end when `last` is null
  /// or not ahead.
  void advanceCursor(NameScope& scope, Cursor& cursor, Operation* last);
  /// `op` is about to be printed (or skipped): number what comes before it.
  /// Printing in order finds `op` at the front of its cursor.
  void reached(Operation* op) {
    NameScope& scope = currentScope();
    if (scope.complete || scope.numLevels || scope.cursors.empty())
      return;
    Cursor& cursor = scope.cursors.front();
    if (cursor.region != op->getParentRegion() || cursor.done || &*cursor.op != op) [[unlikely]] {
      reachedOutOfStep(scope, op);
      return;
    }
    ++cursor.op;
    Operation* next = cursor.op == cursor.block->end() ? nullptr : &*cursor.op;
    if (op->getNumResults() == 1 && onlyUsedBy(op->getResult(0), next) &&
        !scope.isHinted(op->getResult(0).getAsOpaquePointer())) {
      scope.recent[scope.nextRecent] = {op->getResult(0).getAsOpaquePointer(),
                                        ValueName{cursor.nextValue++, 0, NameKind::Number, false}};
      scope.nextRecent ^= 1;
    } else {
      scope.nextValue = cursor.nextValue;
      numberResults(op, scope, scope.ownNames());
      cursor.nextValue = scope.nextValue;
    }
    if (!next) {
      scope.nextArgument = cursor.nextArgument;
      settleCursor(scope, cursor);
      cursor.nextArgument = scope.nextArgument;
      assert(endsAsCounted(cursor));
    }
  }
  /// A finished cursor numbered what the hint pass counted: nested regions
  /// started from that count.
  static bool endsAsCounted(const Cursor& cursor) {
    return !cursor.done || (cursor.nextValue == cursor.end.nextValue &&
                            cursor.nextArgument == cursor.end.nextArgument);
  }
  void reachedOutOfStep(NameScope& scope, Operation* op);
  static bool onlyUsedBy(Value value, Operation* user) {
    for (OpOperand& use : value.getUses())
      if (use.getOwner() != user)
        return false;
    return true;
  }
  uint32_t uniqueHint(StringRef hint);
  void assignBlockIds(Region& region);
  /// Trait and interface queries search lists, and naming and printing ask
  /// them several times per op: the answers are kept per op name.
  struct NameFacts {
    bool isolated = false;
    bool hasAsmInterface = false;
  };
  NameFacts factsOf(Operation* op) {
    auto [facts, inserted] = nameFacts.insert(op->getName().getAsOpaquePointer(), NameFacts());
    if (inserted)
      *facts = {op->hasTrait<OpTrait::IsolatedFromAbove>(), isa<OpAsmOpInterface>(op)};
    return *facts;
  }
  bool isIsolated(Operation* op) { return factsOf(op).isolated; }

  std::vector<std::string> hintNames;
  std::vector<NameScope> scopes;
  size_t depth = 0;
  /// Regions below the scope's own ones while hinting: their values are
  /// numbered later, in levels.
  unsigned hintDepth = 0;
  /// What the own region being hinted will number: each unhinted first
  /// result and block argument takes one number.
  uint32_t ownNumbers = 0;
  uint32_t ownArguments = 0;
  std::unordered_map<const Block*, unsigned> blockIds;
  quarn::PointerTable<NameFacts> nameFacts;
};

} // namespace detail
} // namespace tavrel

using detail::OperationPrinterImpl;

/// In a large block the next op is rarely in cache: asking for it while the
/// current one is handled hides most of that wait.
static void prefetchNext(Block::iterator it, Block::iterator end) {
  if (++it != end)
    __builtin_prefetch(&*it);
}

//===----------------------------------------------------------------------===//
// Naming
//===----------------------------------------------------------------------===//

/// A hint as a valid identifier: [a-zA-Z_$.-][a-zA-Z0-9_$.-]*, never
/// starting with a digit (those are the numbered names).
static std::string sanitizeHint(StringRef hint) {
  std::string out;
  out.reserve(hint.size() + 1);
  for (char c : hint) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '$' || c == '.' || c == '-';
    out.push_back(ok ? c : '_');
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9'))
    out.insert(out.begin(), '_');
  return out;
}

/// `argN` with N a plain decimal number: the shape of automatic names.
static std::optional<uint32_t> getArgNumber(StringRef name) {
  if (!name.consume_front("arg") || name.empty() || (name[0] == '0' && name.size() > 1))
    return std::nullopt;
  uint32_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9' || value > 100000000)
      return std::nullopt;
    value = value * 10 + uint32_t(c - '0');
  }
  return value;
}

uint32_t OperationPrinterImpl::uniqueHint(StringRef hint) {
  NameScope& scope = currentScope();
  std::string base = sanitizeHint(hint);
  std::string name;
  unsigned& firstUntried = scope.nextSuffix[base];
  // `argN` is the shape of automatic names: such a hint always takes a
  // suffix, so that no argument has to be renumbered around it.
  if (firstUntried == 0 && getArgNumber(base))
    firstUntried = 1;
  for (unsigned suffix = firstUntried;; ++suffix) {
    name = suffix ? base + "_" + std::to_string(suffix - 1) : base;
    if (!scope.used.insert(name).second)
      continue;
    firstUntried = suffix + 1;
    break;
  }
  hintNames.push_back(std::move(name));
  return uint32_t(hintNames.size() - 1);
}

void OperationPrinterImpl::hintResults(Operation* op) {
  NameScope& scope = currentScope();
  unsigned numResults = op->getNumResults();
  if (!numResults)
    return;
  scope.numValues += numResults;
  if (hintDepth == 0) {
    scope.numOwnValues += numResults;
    ++ownNumbers; // taken back below if the first result is hinted
  }
  // Results without a hint are entered by the second pass.
  if (!factsOf(op).hasAsmInterface)
    return;
  auto asmInterface = cast<OpAsmOpInterface>(op);
  std::unordered_map<const void*, std::string> hints;
  asmInterface.getAsmResultNames([&](Value value, StringRef name) {
    if (!name.empty())
      hints.emplace(value.getAsOpaquePointer(), name.str());
  });
  // Result groups: a new group starts at each hinted result; the others
  // join the group before them. An unhinted first group is named in the
  // second pass.
  unsigned groupStart = 0;
  while (groupStart < numResults && !hints.count(op->getResult(groupStart).getAsOpaquePointer()))
    ++groupStart;
  while (groupStart < numResults) {
    unsigned groupEnd = groupStart + 1;
    while (groupEnd < numResults && !hints.count(op->getResult(groupEnd).getAsOpaquePointer()))
      ++groupEnd;
    auto hint = hints.find(op->getResult(groupStart).getAsOpaquePointer());
    ValueName name{uniqueHint(hint->second), 0, NameKind::Hint, false};
    name.grouped = groupEnd - groupStart > 1;
    for (unsigned i = groupStart; i < groupEnd; ++i) {
      name.index = i - groupStart;
      scope.hints[op->getResult(i).getAsOpaquePointer()] = name;
    }
    groupStart = groupEnd;
  }
  if (hintDepth == 0 && scope.isHinted(op->getResult(0).getAsOpaquePointer()))
    --ownNumbers;
}

void OperationPrinterImpl::hintRegion(Region& region) {
  std::unordered_map<const void*, std::string> hints;
  Operation* parent = region.getParentOp();
  if (parent && factsOf(parent).hasAsmInterface)
    cast<OpAsmOpInterface>(parent).getAsmBlockArgumentNames(
        region, [&](Value value, StringRef name) {
          if (!name.empty())
            hints.emplace(value.getAsOpaquePointer(), name.str());
        });
  for (Block& block : region) {
    currentScope().numValues += block.getNumArguments();
    if (hintDepth == 0)
      currentScope().numOwnValues += block.getNumArguments();
    unsigned hinted = 0;
    if (!hints.empty()) {
      NameScope& scope = currentScope();
      for (BlockArgument arg : block.getArguments()) {
        auto hint = hints.find(arg.getAsOpaquePointer());
        if (hint != hints.end()) {
          scope.hints[arg.getAsOpaquePointer()] =
              ValueName{uniqueHint(hint->second), 0, NameKind::Hint, false};
          ++hinted;
        }
      }
    }
    if (hintDepth == 0)
      ownArguments += block.getNumArguments() - hinted;
    for (auto it = block.begin(), end = block.end(); it != end; ++it) {
      prefetchNext(it, end);
      hintOpTree(&*it);
    }
  }
}

void OperationPrinterImpl::hintOpTree(Operation* op) {
  hintResults(op);
  if (isIsolated(op))
    return; // named in a scope of their own when printed
  ++hintDepth;
  for (Region& region : op->getRegions())
    hintRegion(region);
  --hintDepth;
}

void OperationPrinterImpl::numberResults(Operation* op, NameScope& scope, NameTable& into) {
  unsigned numResults = op->getNumResults();
  if (!numResults)
    return;
  if (scope.isHinted(op->getResult(0).getAsOpaquePointer()))
    return;
  // The unhinted first group: every result up to the first hinted one.
  uint32_t number = scope.nextValue++;
  ValueName* first = into.find(op->getResult(0).getAsOpaquePointer());
  if (!first) {
    unsigned groupEnd = 1;
    while (groupEnd < numResults && !scope.isHinted(op->getResult(groupEnd).getAsOpaquePointer()))
      ++groupEnd;
    for (unsigned i = 0; i < groupEnd; ++i)
      into.insert(op->getResult(i).getAsOpaquePointer(),
                  ValueName{number, i, NameKind::Number, groupEnd > 1});
    return;
  }
  // Numbered once already: the group takes the new number.
  for (unsigned i = 0; i < numResults; ++i) {
    ValueName* name = into.find(op->getResult(i).getAsOpaquePointer());
    if (!name)
      break;
    name->id = number;
  }
}

void OperationPrinterImpl::numberBlockArguments(Block& block, NameScope& scope, NameTable& into) {
  for (BlockArgument arg : block.getArguments())
    if (!scope.isHinted(arg.getAsOpaquePointer()) &&
        into.insert(arg.getAsOpaquePointer(),
                    ValueName{scope.nextArgument, 0, NameKind::Argument, false})
            .second)
      ++scope.nextArgument;
}

void OperationPrinterImpl::numberOwnValues(Region& region, NameScope& scope, NameTable& into,
                                           SmallVectorImpl<Operation*>* withRegions) {
  for (Block& block : region) {
    numberBlockArguments(block, scope, into);
    for (auto it = block.begin(), end = block.end(); it != end; ++it) {
      prefetchNext(it, end);
      numberResults(&*it, scope, into);
      if (withRegions && it->getNumRegions())
        withRegions->push_back(&*it);
    }
  }
}

void OperationPrinterImpl::numberRegion(Region& region, NameScope& scope) {
  // The region's own values first, so that a payload that is not printed
  // leaves no gap in the numbers after it.
  // Ops with regions are noted on the way, so that the second round does
  // not visit every op again.
  SmallVector<Operation*, 8> withRegions;
  numberOwnValues(region, scope, scope.names, &withRegions);
  for (Operation* op : withRegions)
    numberNestedRegions(op, scope);
}

void OperationPrinterImpl::numberNestedRegions(Operation* op, NameScope& scope) {
  if (isIsolated(op))
    return;
  // Sibling regions all continue from where the enclosing region ended;
  // their numbers are free again afterwards.
  uint32_t firstValue = scope.nextValue;
  uint32_t firstArgument = scope.nextArgument;
  for (Region& region : op->getRegions()) {
    scope.nextValue = firstValue;
    scope.nextArgument = firstArgument;
    numberRegion(region, scope);
  }
  scope.nextValue = firstValue;
  scope.nextArgument = firstArgument;
}

void OperationPrinterImpl::completeScope(NameScope& scope) {
  // From scratch: a block argument numbered twice would not take a new
  // number, so the lazy numbers are not extended but redone.
  scope.names.clear();
  scope.names.reserve(scope.numValues);
  scope.nextValue = 0;
  scope.nextArgument = 0;
  if (scope.rootIsolated) {
    for (Region& region : scope.root->getRegions()) {
      scope.nextValue = 0;
      scope.nextArgument = 0;
      numberRegion(region, scope);
    }
  } else {
    numberResults(scope.root, scope, scope.names);
    numberNestedRegions(scope.root, scope);
  }
  scope.cursors.clear();
  scope.complete = true;
}

void OperationPrinterImpl::startCursor(NameScope& scope, Region& region, RegionEnd end) {
  Cursor cursor;
  cursor.region = &region;
  cursor.end = end;
  cursor.block = region.begin();
  scope.nextValue = 0;
  scope.nextArgument = 0;
  if (cursor.block == region.end()) {
    cursor.done = true;
  } else {
    numberBlockArguments(*cursor.block, scope, scope.names);
    cursor.op = cursor.block->begin();
    settleCursor(scope, cursor);
  }
  cursor.nextValue = scope.nextValue;
  cursor.nextArgument = scope.nextArgument;
  assert(endsAsCounted(cursor));
  scope.cursors.push_back(cursor);
}

void OperationPrinterImpl::settleCursor(NameScope& scope, Cursor& cursor) {
  while (cursor.op == cursor.block->end()) {
    if (++cursor.block == cursor.region->end()) {
      cursor.done = true;
      return;
    }
    numberBlockArguments(*cursor.block, scope, scope.names);
    cursor.op = cursor.block->begin();
  }
}

void OperationPrinterImpl::advanceCursor(NameScope& scope, Cursor& cursor, Operation* last) {
  if (cursor.done)
    return;
  scope.nextValue = cursor.nextValue;
  scope.nextArgument = cursor.nextArgument;
  while (!cursor.done) {
    Operation* op = &*cursor.op;
    numberResults(op, scope, scope.ownNames());
    ++cursor.op;
    settleCursor(scope, cursor);
    if (op == last)
      break;
  }
  cursor.nextValue = scope.nextValue;
  cursor.nextArgument = scope.nextArgument;
  assert(endsAsCounted(cursor));
}

void OperationPrinterImpl::reachedOutOfStep(NameScope& scope, Operation* op) {
  for (Cursor& cursor : scope.cursors) {
    if (cursor.region == op->getParentRegion()) {
      advanceCursor(scope, cursor, op);
      return;
    }
  }
}

bool OperationPrinterImpl::enterNestedRegions(Operation* op) {
  NameScope& scope = currentScope();
  if (scope.complete)
    return false;
  // The ends of the region `op` sits in; a non-isolated root sits outside
  // the tree, so only the root itself matches there.
  std::optional<RegionEnd> start;
  if (scope.numLevels) {
    for (const RegionEnd& end : scope.levels[scope.numLevels - 1].ends)
      if (end.region == op->getParentRegion())
        start = end; // a copy: the levels may move below
  } else if (scope.rootIsolated) {
    for (Cursor& cursor : scope.cursors)
      if (cursor.region == op->getParentRegion())
        start = cursor.end;
  } else if (op == scope.root) {
    start = scope.ends.front();
  }
  if (!start) {
    completeScope(scope);
    return false;
  }
  if (scope.numLevels == scope.levels.size())
    scope.levels.emplace_back();
  Level& level = scope.levels[scope.numLevels++];
  level.names.clear();
  level.ends.clear();
  // Sized first, as a table grown from small has long probe runs.
  size_t numValues = 0;
  for (Region& region : op->getRegions())
    for (Block& block : region) {
      numValues += block.getNumArguments();
      for (Operation& nested : block)
        numValues += nested.getNumResults();
    }
  level.names.reserve(numValues);
  for (Region& region : op->getRegions()) {
    scope.nextValue = start->nextValue;
    scope.nextArgument = start->nextArgument;
    numberOwnValues(region, scope, level.names, nullptr);
    level.ends.push_back({&region, scope.nextValue, scope.nextArgument});
  }
  return true;
}

void OperationPrinterImpl::nameIsolatedRegions(Operation* op, bool lazy) {
  pushScope();
  SmallVector<RegionEnd, 1> ends;
  for (Region& region : op->getRegions()) {
    ownNumbers = ownArguments = 0;
    hintRegion(region);
    ends.push_back({&region, ownNumbers, ownArguments});
  }
  NameScope& scope = currentScope();
  scope.root = op;
  scope.rootIsolated = true;
  if (!lazy) {
    completeScope(scope);
    return;
  }
  // Not sized up front: chained results never enter the table.
  scope.complete = false;
  for (size_t i = 0; i < ends.size(); ++i)
    startCursor(scope, op->getRegion(unsigned(i)), ends[i]);
}

void OperationPrinterImpl::nameEnclosingScope(Operation* op, bool lazy) {
  // The nearest isolated ancestor (or the outermost op) owns the scope.
  Operation* root = op;
  while (Operation* parent = root->getParentOp()) {
    root = parent;
    if (isIsolated(root))
      break;
  }
  if (root != op && isIsolated(root)) {
    nameIsolatedRegions(root, /*lazy=*/false);
    return;
  }
  pushScope();
  hintOpTree(root);
  NameScope& scope = currentScope();
  scope.root = root;
  if (!lazy || root != op) {
    completeScope(scope);
    return;
  }
  scope.complete = false;
  scope.names.reserve(scope.numOwnValues);
  numberResults(root, scope, scope.names);
  scope.ends.push_back({root->getParentRegion(), scope.nextValue, scope.nextArgument});
}

bool OperationPrinterImpl::lookupAfterMiss(const void* key, ValueName& name) {
  // Ahead of printing (a forward reference): the own regions are numbered
  // to their ends. Else used outside the levels printed so far: every open
  // scope is numbered in full. Neither changes a name already printed.
  bool advanced = false;
  for (size_t i = 0; i < depth; ++i) {
    for (Cursor& cursor : scopes[i].cursors) {
      if (!cursor.done) {
        advanceCursor(scopes[i], cursor, nullptr);
        advanced = true;
      }
    }
  }
  if (advanced && findName(key, name))
    return true;
  bool completed = false;
  for (size_t i = 0; i < depth; ++i) {
    if (!scopes[i].complete) {
      completeScope(scopes[i]);
      completed = true;
    }
  }
  return completed && findName(key, name);
}

void OperationPrinterImpl::printBaseName(const ValueName& name, raw_ostream& out) {
  if (name.kind() == NameKind::Hint) {
    out << '%' << StringRef(hintNames[name.id]);
    return;
  }
  // `%12` or `%arg3` in one write: names are much of what the printer writes.
  char text[16];
  char* end = text + sizeof(text);
  char* p = end;
  uint32_t value = name.id;
  do {
    *--p = char('0' + value % 10);
    value /= 10;
  } while (value);
  if (name.kind() == NameKind::Argument) {
    p -= 3;
    std::memcpy(p, "arg", 3);
  }
  *--p = '%';
  out.write(p, size_t(end - p));
}

void OperationPrinterImpl::printValueName(Value value, raw_ostream& out) {
  ValueName name;
  if (!value || !lookupName(value.getAsOpaquePointer(), name)) {
    out << "<<UNKNOWN SSA VALUE>>";
    return;
  }
  printBaseName(name, out);
  if (name.grouped)
    out << '#' << name.index;
}

void OperationPrinterImpl::assignBlockIds(Region& region) {
  unsigned next = 0;
  for (Block& block : region)
    blockIds[&block] = next++;
}

void OperationPrinterImpl::printBlockName(Block* block) {
  auto it = blockIds.find(block);
  if (it == blockIds.end()) {
    os << "^INVALIDBLOCK";
    return;
  }
  os << "^bb" << it->second;
}

//===----------------------------------------------------------------------===//
// Printing
//===----------------------------------------------------------------------===//

void OperationPrinterImpl::printTopLevel(Operation* op) {
  nameEnclosingScope(op, /*lazy=*/true);
  printOperation(op);
}

void OperationPrinterImpl::printTopLevelBlock(Block* block) {
  Operation* parent = block->getParentOp();
  if (parent) {
    // The block's ops are printed without their parent: all of both
    // scopes is named up front.
    nameEnclosingScope(parent, /*lazy=*/false);
    if (isIsolated(parent))
      nameIsolatedRegions(parent, /*lazy=*/false);
    if (Region* region = block->getParent())
      assignBlockIds(*region);
  } else {
    pushScope();
    for (Operation& op : *block)
      hintOpTree(&op);
    NameScope& scope = currentScope();
    scope.names.reserve(scope.numValues + block->getNumArguments());
    numberBlockArguments(*block, scope, scope.names);
    for (Operation& op : *block)
      numberResults(&op, scope, scope.names);
    for (Operation& op : *block)
      numberNestedRegions(&op, scope);
  }
  printBlock(block, /*printHeader=*/true, /*printBlockTerminators=*/true);
}

/// Whether the op's own checks fail, with their diagnostics dropped.
static bool failsOwnInvariants(Operation* op, const RegisteredOperationName& info) {
  ScopedDiagnosticHandler silence(op->getContext(), [](Diagnostic&) { return success(); });
  return failed(info.verifyInvariants(op)) || failed(info.verifyRegionInvariants(op));
}

void OperationPrinterImpl::printOperation(Operation* op) {
  reached(op);
  unsigned numResults = op->getNumResults();
  if (numResults) {
    // One entry per result group: `%a, %b:2 = `.
    bool first = true;
    for (unsigned i = 0; i < numResults;) {
      ValueName name;
      bool named = lookupName(op->getResult(i).getAsOpaquePointer(), name);
      unsigned groupSize = 1;
      if (named && name.grouped) {
        while (i + groupSize < numResults) {
          ValueName next;
          if (!lookupName(op->getResult(i + groupSize).getAsOpaquePointer(), next) ||
              next.index == 0)
            break;
          ++groupSize;
        }
      }
      if (!first)
        os << ", ";
      first = false;
      if (!named)
        os << "<<UNKNOWN SSA VALUE>>";
      else
        printBaseName(name, os);
      if (groupSize > 1)
        os << ':' << groupSize;
      i += groupSize;
    }
    os << " = ";
  }

  std::optional<RegisteredOperationName> info = op->getRegisteredInfo();
  bool isolated = isIsolated(op);
  bool enteredLevel = false;
  if (isolated)
    nameIsolatedRegions(op, /*lazy=*/true);
  else if (op->getNumRegions())
    enteredLevel = enterNestedRegions(op);
  // Unregistered ops may have a custom form their dialect prints.
  Dialect::PrintOpHook dialectHook = nullptr;
  if (!info && !flags.shouldPrintGenericOpForm())
    if (Dialect* dialect = op->getDialect())
      dialectHook = dialect->getOperationPrinter(op);
  if (!flags.shouldPrintGenericOpForm() && ((info && info->hasPrintHook()) || dialectHook) &&
      !(info && flags.shouldPrintGenericFormOnInvalidOps() && failsOwnInvariants(op, *info))) {
    StringRef name = op->getName().getStringRef();
    os << (isa<ModuleOp>(op) ? StringRef("module") : name);
    OpAsmPrinter asmPrinter(os, *this);
    OpAsmPrinter* outer = printer;
    printer = &asmPrinter;
    if (dialectHook)
      dialectHook(op, asmPrinter);
    else
      info->printAssembly(op, asmPrinter);
    printer = outer;
  } else {
    printGenericOp(op, /*printOpName=*/true);
  }
  if (isolated)
    popScope();
  if (enteredLevel)
    --currentScope().numLevels;
  if (flags.shouldPrintDebugInfo()) {
    os << " ";
    op->getLoc().print(os);
  }
}

void OperationPrinterImpl::printTypeList(TypeRange types, bool parenthesizeSingleFunction) {
  bool parens = types.size() != 1 || (parenthesizeSingleFunction && isa<FunctionType>(types[0]));
  if (parens)
    os << '(';
  for (size_t i = 0; i < types.size(); ++i) {
    if (i)
      os << ", ";
    types[i].print(os);
  }
  if (parens)
    os << ')';
}

void OperationPrinterImpl::printGenericOp(Operation* op, bool printOpName) {
  if (printOpName) {
    AsmPrinter strings(os);
    strings.printString(op->getName().getStringRef());
  }
  os << '(';
  bool first = true;
  for (Value operand : op->getOperands()) {
    if (!first)
      os << ", ";
    first = false;
    printValueName(operand, os);
  }
  os << ')';
  if (unsigned numSuccessors = op->getNumSuccessors()) {
    os << '[';
    for (unsigned i = 0; i < numSuccessors; ++i) {
      if (i)
        os << ", ";
      printBlockName(op->getSuccessor(i));
    }
    os << ']';
  }
  if (op->isRegistered()) {
    Attribute props = op->getPropertiesAsAttribute();
    auto dict = dyn_cast_or_null<DictionaryAttr>(props);
    if (props && !(dict && dict.empty())) {
      os << " <";
      AsmPrinter attrPrinter(os);
      attrPrinter.printAttribute(props);
      os << '>';
    }
  }
  if (op->getNumRegions()) {
    os << " (";
    bool firstRegion = true;
    for (Region& region : op->getRegions()) {
      if (!firstRegion)
        os << ", ";
      firstRegion = false;
      printRegion(region, /*printEntryBlockArgs=*/true, /*printBlockTerminators=*/true,
                  /*printEmptyBlock=*/true);
    }
    os << ')';
  }
  printAttrDict(op->getDiscardableAttrs(), {});
  os << " : (";
  bool firstType = true;
  for (Type type : op->getOperandTypes()) {
    if (!firstType)
      os << ", ";
    firstType = false;
    type.print(os);
  }
  os << ") -> ";
  printTypeList(op->getResultTypes(), true);
}

void OperationPrinterImpl::printRegion(Region& region, bool printEntryBlockArgs,
                                       bool printBlockTerminators, bool printEmptyBlock) {
  os << "{";
  indent += 2;
  assignBlockIds(region);
  bool entry = true;
  for (Block& block : region) {
    bool header = true;
    if (entry) {
      bool hasArgs = block.getNumArguments() != 0;
      bool more = std::next(region.begin()) != region.end();
      header = (printEntryBlockArgs && hasArgs) || (block.empty() && (printEmptyBlock || more));
    }
    entry = false;
    printBlock(&block, header, printBlockTerminators);
  }
  indent -= 2;
  newline();
  os << "}";
  for (Block& block : region)
    blockIds.erase(&block);
}

void OperationPrinterImpl::printBlock(Block* block, bool printHeader, bool printBlockTerminators) {
  if (printHeader) {
    os << "\n";
    os.indent(indent >= 2 ? indent - 2 : 0);
    printBlockName(block);
    if (block->getNumArguments()) {
      os << '(';
      bool first = true;
      for (BlockArgument arg : block->getArguments()) {
        if (!first)
          os << ", ";
        first = false;
        printValueName(arg, os);
        os << ": ";
        arg.getType().print(os);
        if (flags.shouldPrintDebugInfo()) {
          os << " ";
          arg.getLoc().print(os);
        }
      }
      os << ')';
    }
    os << ':';
  }
  for (auto it = block->begin(), end = block->end(); it != end; ++it) {
    prefetchNext(it, end);
    Operation& op = *it;
    if (!printBlockTerminators && &op == &block->back() && op.hasTrait<OpTrait::IsTerminator>()) {
      reached(&op);
      continue;
    }
    newline();
    printOperation(&op);
  }
}

void OperationPrinterImpl::printAttrDict(ArrayRef<NamedAttribute> attrs,
                                         ArrayRef<StringRef> elided) {
  bool first = true;
  AsmPrinter attrPrinter(os);
  for (const NamedAttribute& attr : attrs) {
    StringRef name = attr.getNameStr();
    bool skip = false;
    for (StringRef e : elided)
      if (e == name)
        skip = true;
    if (skip || !attr.getValue())
      continue;
    os << (first ? " {" : ", ");
    first = false;
    attrPrinter.printKeywordOrString(name);
    if (!isa<UnitAttr>(attr.getValue())) {
      os << " = ";
      attrPrinter.printAttribute(attr.getValue());
    }
  }
  if (!first)
    os << '}';
}

//===----------------------------------------------------------------------===//
// OpAsmPrinter
//===----------------------------------------------------------------------===//

OpAsmPrinter::OpAsmPrinter(raw_ostream& os, detail::OperationPrinterImpl& impl)
    : AsmPrinter(os), impl(impl) {}
OpAsmPrinter::~OpAsmPrinter() = default;

void OpAsmPrinter::printOperand(Value value) {
  impl.printValueName(value, getStream());
}
void OpAsmPrinter::printOperand(Value value, raw_ostream& os) {
  impl.printValueName(value, os);
}

OpAsmPrinter& OpAsmPrinter::operator<<(TypeRange types) {
  for (size_t i = 0; i < types.size(); ++i) {
    if (i)
      getStream() << ", ";
    printType(types[i]);
  }
  return *this;
}

void OpAsmPrinter::printOptionalAttrDict(ArrayRef<NamedAttribute> attrs,
                                         ArrayRef<StringRef> elidedAttrs) {
  impl.printAttrDict(attrs, elidedAttrs);
}

void OpAsmPrinter::printOptionalAttrDictWithKeyword(ArrayRef<NamedAttribute> attrs,
                                                    ArrayRef<StringRef> elidedAttrs) {
  bool any = false;
  for (const NamedAttribute& attr : attrs) {
    bool skip = !attr.getValue();
    for (StringRef e : elidedAttrs)
      if (e == attr.getNameStr())
        skip = true;
    any |= !skip;
  }
  if (!any)
    return;
  getStream() << " attributes";
  impl.printAttrDict(attrs, elidedAttrs);
}

void OpAsmPrinter::printOptionalArrowTypeList(TypeRange types) {
  if (types.empty())
    return;
  printArrowTypeList(types);
}

void OpAsmPrinter::printArrowTypeList(TypeRange types) {
  getStream() << " -> ";
  impl.printTypeList(types, /*parenthesizeSingleFunction=*/true);
}

void OpAsmPrinter::printFunctionalType(Operation* op) {
  printFunctionalType(op->getOperandTypes(), op->getResultTypes());
}

void OpAsmPrinter::printFunctionalType(TypeRange inputs, TypeRange results) {
  getStream() << '(';
  *this << inputs;
  getStream() << ") -> ";
  impl.printTypeList(results, true);
}

void OpAsmPrinter::printRegion(Region& region, bool printEntryBlockArgs, bool printBlockTerminators,
                               bool printEmptyBlock) {
  impl.printRegion(region, printEntryBlockArgs, printBlockTerminators, printEmptyBlock);
}

void OpAsmPrinter::printRegionArgument(BlockArgument arg, ArrayRef<NamedAttribute> argAttrs,
                                       bool omitType) {
  printOperand(arg);
  if (!omitType) {
    getStream() << ": ";
    printType(arg.getType());
  }
  impl.printAttrDict(argAttrs, {});
}

void OpAsmPrinter::printSuccessor(Block* successor) {
  impl.printBlockName(successor);
}

void OpAsmPrinter::printSuccessorAndUseList(Block* successor, ValueRange operands) {
  printSuccessor(successor);
  if (operands.empty())
    return;
  getStream() << '(';
  printOperands(operands);
  getStream() << " : ";
  bool first = true;
  for (Value v : operands) {
    if (!first)
      getStream() << ", ";
    first = false;
    printType(v.getType());
  }
  getStream() << ')';
}

void OpAsmPrinter::printNewline() {
  impl.newline();
}
void OpAsmPrinter::increaseIndent() {
  impl.indent += 2;
}
void OpAsmPrinter::decreaseIndent() {
  impl.indent = impl.indent >= 2 ? impl.indent - 2 : 0;
}

void OpAsmPrinter::printGenericOp(Operation* op, bool printOpName) {
  impl.printGenericOp(op, printOpName);
}

void OpAsmPrinter::printOptionalLocationSpecifier(Location loc) {
  if (!impl.flags.shouldPrintDebugInfo())
    return;
  getStream() << " ";
  printLocation(loc);
}

//===----------------------------------------------------------------------===//
// Entry points for the IR classes (installed by IRTextEntryPoints.cpp)
//===----------------------------------------------------------------------===//

void tavrel::detail::printOperationText(Operation* op, raw_ostream& os,
                                        const OpPrintingFlags& flags) {
  OperationPrinterImpl printer(os, flags);
  printer.printTopLevel(op);
}

LogicalResult tavrel::printOperationChecked(Operation* op, raw_ostream& os,
                                            const OpPrintingFlags& flags) {
  bool printable = true;
  op->walk([&](Operation* nested) {
    bool nullType = false;
    for (Value result : nested->getResults())
      nullType |= !result.getType();
    for (Region& region : nested->getRegions())
      for (Block& block : region)
        for (BlockArgument arg : block.getArguments())
          nullType |= !arg.getType();
    if (nullType) {
      nested->emitError("cannot print a value of null type");
      printable = false;
    }
  });
  if (!printable)
    return failure();
  op->print(os, flags);
  return success();
}

void tavrel::detail::printBlockText(Block* block, raw_ostream& os) {
  OperationPrinterImpl printer(os, OpPrintingFlags());
  printer.printTopLevelBlock(block);
}
