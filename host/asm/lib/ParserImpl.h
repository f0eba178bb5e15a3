//===- ParserImpl.h - State of one parse ------------------------*- C++ -*-===//
//
// ParserImpl is the recursive-descent parser behind AsmParser, OpAsmParser
// and DialectAsmParser: the token stream, positions and diagnostics, the
// alias tables, types, attributes, affine maps and locations
// (TypeParser.cpp, AttributeParser.cpp), and operations with their SSA name
// scopes, forward references, regions and blocks (OperationParser.cpp).
//
// Error discipline: the routine that sees the fault reports it, once, at the
// fault's position; callers only propagate failure. A lexer error token is
// reported with the lexer's message whichever routine meets it first.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_LIB_PARSERIMPL_H
#define TAVREL_ASM_LIB_PARSERIMPL_H

#include "Lexer.h"
#include "NameTable.h"
#include "ValueDefs.h"

#include "tavrel/asm/OpImplementation.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/ir/AffineExpr.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"

#include <bit>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tavrel {
namespace detail {

/// Deepest nesting of regions, attributes, types and parentheses accepted.
inline constexpr unsigned kMaxNestingDepth = 128;

/// What an op's parse hook may ask about the op being parsed.
struct OpParseContext {
  struct ResultGroup {
    StringRef name; // with the `%`
    unsigned count;
    const char* loc;
  };
  OperationName name;
  const char* nameLoc;
  SmallVector<ResultGroup, 1> results;
  /// The op's regions are isolated from above.
  bool isolated = false;
  /// The op's hook said it reads no `state.location`.
  bool stateLocationUnused = false;
};

class ParserImpl {
public:
  ParserImpl(StringRef buffer, ParserConfig& config, const SourceInfo& info);
  ~ParserImpl();
  ParserImpl(const ParserImpl&) = delete;

  TavrelContext* getContext() const { return context; }
  Builder& getBuilder() { return builder; }
  ParserConfig& getConfig() { return config; }

  //===--- Tokens -----------------------------------------------------------===//

  const Token& tok() const { return curToken; }
  void consumeToken() {
    prevTokenEnd = curToken.getEndLoc();
    curToken = lexer.lexToken();
  }
  bool consumeIf(Token::Kind kind) {
    if (curToken.isNot(kind))
      return false;
    consumeToken();
    return true;
  }
  /// Consumes `kind` or reports "expected '<spelling>'".
  ParseResult parseToken(Token::Kind kind, StringRef spelling) {
    if (consumeIf(kind))
      return success();
    return reportExpected(spelling);
  }
  /// "expected '<spelling>'" at the current token.
  ParseResult reportExpected(StringRef spelling);
  /// Re-lexes from `ptr` (inside the buffer).
  void resetTo(const char* ptr) {
    lexer.resetPointer(ptr);
    curToken = lexer.lexToken();
    prevTokenEnd = ptr;
  }
  /// For `#ns.rest` or `!ns.rest` (`spelling` is what follows the sigil):
  /// the dialect `ns`, loaded when needed, with the lexer moved to the
  /// mnemonic and `body` the text from there on. Null after reporting.
  Dialect* enterDialectSymbol(StringRef spelling, StringRef& body);
  bool isAtCodeCompletionPoint() const;
  const char* getBufferStart() const { return lexer.getBufferBegin(); }

  //===--- Positions and diagnostics ------------------------------------------===//

  Location getLocation(const char* ptr);
  /// The same position in the form an op keeps (packed, nothing uniqued).
  OpLocation getOpLocation(const char* ptr);
  /// An error at `loc` (a position in the buffer).
  InFlightDiagnostic emitError(const char* loc, const Twine& message);
  InFlightDiagnostic emitErrorAt(const char* loc) { return emitError(loc, Twine()); }
  /// An error at the current token.
  InFlightDiagnostic emitError(const Twine& message = {}) {
    return emitError(curToken.getLoc(), message);
  }
  /// An error whose result the caller does not need (a null answer follows).
  class Report {
  public:
    explicit Report(InFlightDiagnostic&& diag) : diag(std::move(diag)) {}
    template <typename T> Report& operator<<(T&& value) {
      diag << std::forward<T>(value);
      return *this;
    }
    operator LogicalResult() const { return failure(); }

  private:
    InFlightDiagnostic diag;
  };
  Report report(const char* loc, const Twine& message) { return Report(emitError(loc, message)); }
  Report reportAt(const char* loc) { return Report(emitError(loc, Twine())); }
  Report report(const Twine& message = {}) { return Report(emitError(message)); }
  /// Adds a note naming the dialect of `opName` when it is not loaded.
  void explainMissingDialect(InFlightDiagnostic& diag, StringRef opName);

  /// Counts nesting; reports once when the limit is passed.
  class DepthGuard {
  public:
    explicit DepthGuard(ParserImpl& parser) : parser(parser) {
      if (++parser.depth > parser.peakDepth)
        parser.peakDepth = parser.depth;
    }
    ~DepthGuard() { --parser.depth; }
    /// Failure (after reporting) when too deep.
    ParseResult check();

  private:
    ParserImpl& parser;
  };

  //===--- Types (TypeParser.cpp) ---------------------------------------------===//

  /// Null after reporting. A compound type whose spelling was parsed before
  /// is taken from the spelling cache.
  Type parseType();
  /// The parse itself, without the cache.
  Type parseTypeSpelling();
  OptionalParseResult parseOptionalType(Type& type);
  ParseResult parseTypeListNoParens(SmallVectorImpl<Type>& types);
  /// `(T, ...)` possibly empty.
  ParseResult parseTypeListParens(SmallVectorImpl<Type>& types);
  /// One type, or a parenthesised list.
  ParseResult parseFunctionResultTypes(SmallVectorImpl<Type>& types);
  Type parseFunctionType();
  ParseResult parseDimensionList(SmallVectorImpl<int64_t>& dims, bool allowDynamic,
                                 bool withTrailingX);
  /// True when the current token may begin a type.
  bool atTypeStart() const;

  //===--- Attributes (AttributeParser.cpp) -------------------------------------===//

  /// Null after reporting.
  Attribute parseAttribute(Type type = {});
  OptionalParseResult parseOptionalAttribute(Attribute& attr, Type type = {});
  bool atAttributeStart() const;
  /// `{k = v, ...}` into `attrs` (appended; duplicate keys reported).
  ParseResult parseAttributeDict(NamedAttrList& attrs);
  /// The map after `affine_map<` (the `(d0)[s0] -> (...)` part).
  ParseResult parseAffineMapBody(AffineMap& map);
  /// The inside of `loc(...)`.
  ParseResult parseLocationBody(Location& loc);
  /// `loc(...)`.
  ParseResult parseLocation(Location& loc);
  /// A bare or signed integer literal into sign + magnitude.
  OptionalParseResult parseOptionalIntegerMagnitude(bool& negative, uint64_t& magnitude);
  ParseResult parseFloatLiteral(double& value);

  //===--- Aliases ------------------------------------------------------------===//

  ParseResult parseAttributeAliasDef();
  ParseResult parseTypeAliasDef();

  //===--- Operations (OperationParser.cpp) ---------------------------------------===//

  /// The top level: aliases and ops into `block`.
  ParseResult parseTopLevel(Block* block);
  /// One op (with its results and trailing location) at the end of `block`.
  ParseResult parseOperation(Block* block);
  /// A generic-form op (the current token is its quoted name).
  Operation* parseGenericOperation(Block* block, Operation* insertBefore, OpParseContext& ctx);

  struct UnresolvedValue {
    const char* loc;
    StringRef name;
    unsigned number;
  };
  ParseResult parseSSAUse(UnresolvedValue& use, bool allowResultNumber = true);
  OptionalParseResult parseOptionalSSAUse(UnresolvedValue& use, bool allowResultNumber = true);
  /// The value of `use`, or a forward reference of `type`. Null after
  /// reporting.
  Value resolveSSAUse(const UnresolvedValue& use, Type type);

  struct RegionArgument {
    UnresolvedValue name;
    Type type;
    Location loc;
  };
  /// `{ ... }`; `isolated` opens a fresh name scope.
  ParseResult parseRegion(Region& region, ArrayRef<RegionArgument> entryArgs, bool isolated,
                          bool enableNameShadowing);
  /// `^bb`: the block of that name in the current region (created on first
  /// mention).
  Block* getSuccessorBlock(StringRef name, const char* loc);
  ParseResult parseSuccessor(Block*& dest);

  /// Runs the op's custom parse hook; null after reporting.
  Operation* parseCustomOperation(Block* block, OpParseContext& ctx);
  /// Converts a `<{...}>` properties attribute once to report its fault at
  /// `loc` before the op is created.
  ParseResult checkProperties(OperationName name, Attribute props, const char* loc);
  /// The op's check of the inherent attributes in `attrs`, reported at `loc`
  /// with the "'<op>' op " prefix.
  ParseResult checkInherentAttrs(OperationName name, NamedAttrList& attrs, const char* loc);

  /// Ends the parse: reports forward references left, deletes placeholders.
  ParseResult finishTopLevel();

  /// The op context of the innermost custom op being parsed (null outside).
  OpParseContext* currentOp = nullptr;

private:
  friend class DepthGuard;

  // Name scopes: values defined in a region are visible in regions nested
  // in it (unless isolated) and after their definition; forward references
  // are placeholders until defined.
  struct BlockDef {
    Block* block = nullptr;
    const char* loc = nullptr;
    bool defined = false;
  };
  struct RegionScope {
    Region* region = nullptr;
    /// The first region of an isolated scope: its names die with the scope's
    /// table, so they are neither recorded nor erased one by one.
    bool scopeRoot = false;
    std::vector<std::string_view> definedNames;
    std::vector<std::pair<std::string_view, ValueDefs>> shadowed;
    std::unordered_map<std::string_view, BlockDef> blocks;
    std::vector<std::string_view> blockOrder;
  };
  struct IsolatedScope {
    NameTable<ValueDefs> values;
    std::vector<RegionScope> regions;
    unsigned pendingForwardRefs = 0;
  };

  /// Moves the blocks of `scope` that were named but not defined into its
  /// region, which then owns them.
  void adoptUndefinedBlocks(RegionScope& scope);
  void pushIsolatedScope();
  ParseResult popIsolatedScope();
  void pushRegionScope(Region* region);
  /// Closes the innermost region scope; `report` says whether faults found
  /// there (undefined blocks) are reported.
  ParseResult popRegionScope(bool report);
  /// Binds `name#0..count-1` to `values` in the current region scope.
  ParseResult defineValues(StringRef name, const char* loc, ArrayRef<Value> values,
                           bool allowShadowing = false);
  Value createForwardRef(Type type, const char* loc);
  ParseResult parseBlock(Block*& block);
  ParseResult parseBlockBody(Block* block);
  ParseResult parseRegionBody(Region& region, ArrayRef<RegionArgument> entryArgs,
                              bool enableNameShadowing);
  ParseResult bindResults(Operation* op, OpParseContext& ctx);
  ParseResult parseOptionalTrailingLocation(Operation* op);

  ParserConfig& config;
  TavrelContext* context;
  Builder builder;
  Lexer lexer;
  Token curToken;
  /// Where the token before `curToken` ended; errors about something missing
  /// there are reported at that line rather than at the next token's.
  const char* prevTokenEnd = nullptr;
  /// The first token of the op being parsed (errors there stay there).
  const char* opStart = nullptr;
  StringAttr fileName;
  unsigned firstLine;
  unsigned depth = 0;
  /// The deepest nesting reached so far (a cached type needs as much room).
  unsigned peakDepth = 0;
  bool depthReported = false;

  /// Compound types by spelling: a few ways per set, sets chosen by the
  /// spelling's first bytes; each entry points at an earlier occurrence.
  struct TypeSpelling {
    const char* text = nullptr;
    unsigned length = 0;
    unsigned depthNeeded = 0;
    Type type;
  };
  /// 256 sets of 4 ways (24 KiB, made on the first compound type): a file's
  /// distinct compound spellings, a few dozen in practice, rarely evict one
  /// another, and a lookup compares at most four entries.
  static constexpr unsigned kTypeCacheSets = 256, kTypeCacheWays = 4;
  /// The set is chosen by the spelling's first 24 bytes, three words to
  /// hash: enough to reach the element type of most spellings
  /// (`tensor<4x8xf32>`), and the compare checks the whole text anyway.
  static constexpr size_t kTypeCacheKeyBytes = 24;
  static_assert(kTypeCacheKeyBytes % 8 == 0, "the key is hashed a word at a time");
  /// The set index is the hash's top bits.
  static_assert((kTypeCacheSets & (kTypeCacheSets - 1)) == 0, "set counts are powers of two");
  static constexpr unsigned kTypeCacheSetShift = 64 - std::countr_zero(kTypeCacheSets);
  std::unique_ptr<TypeSpelling[]> typeCache;
  unsigned typeCacheNextWay = 0;

  /// `fileName`'s index for packed op locations (looked up once).
  std::optional<unsigned> fileIndex;
  bool fileIndexKnown = false;

  /// Moves the position cache to `ptr`; answers its column.
  unsigned seekLine(const char* ptr);
  // Position cache for line/column computation (positions mostly grow).
  const char* lineCachePtr;
  const char* lineCacheLineStart;
  unsigned lineCacheLine;
  /// Without a CR anywhere, lines end at LF only and the scan is a memchr.
  bool bufferHasCR = false;

  /// Keyword types (`i32`, `f32`, `index`) seen so far, to skip the uniquer.
  std::unordered_map<std::string_view, Type> keywordTypes;
  /// An op name looked up once per parse, with whether it is isolated from
  /// above: a registered op's traits are fixed, so the trait list is not
  /// searched again per op. `isolated` is unset for an unregistered name,
  /// which may be registered later in the parse (a dialect loaded on use).
  struct KnownOpName {
    OperationName name;
    std::optional<bool> isolated;
    explicit KnownOpName(OperationName name);
    bool isIsolated() const { return isolated ? *isolated : hasIsolatedTrait(); }
    bool hasIsolatedTrait() const;
  };
  struct KnownCustomOpName {
    std::optional<RegisteredOperationName> info;
    /// Whether `info`'s op is isolated from above (false without one).
    bool isolated = false;
    /// Whether `info`'s hook said it reads no `state.location`: the state
    /// then holds the op's position packed only.
    bool stateLocationUnused = false;
  };
  std::unordered_map<std::string_view, KnownCustomOpName> customOpNames;
  /// Generic-form op names by their quoted spelling (those without escapes).
  std::unordered_map<std::string_view, KnownOpName> genericOpNames;
  std::unordered_map<std::string, Attribute> attributeAliases;
  std::unordered_map<std::string, Type> typeAliases;

  std::vector<IsolatedScope> isolatedScopes;
  /// Name tables of closed scopes, kept for the next scope with their room.
  std::vector<NameTable<ValueDefs>> spareNameTables;

public:
  /// An empty region, one the state of an op made earlier gave up if any.
  std::unique_ptr<Region> takeEmptyRegion() {
    if (spareRegions.empty())
      return std::make_unique<Region>();
    std::unique_ptr<Region> region = std::move(spareRegions.back());
    spareRegions.pop_back();
    return region;
  }

private:
  /// Keeps the emptied regions of `state` (its op is made) for
  /// takeEmptyRegion.
  void keepSpareRegions(OperationState& state);
  /// Regions kept at most: one per op being parsed at once is all that is
  /// handed out again; the rest are freed with their state.
  static constexpr size_t kSpareRegions = 8;
  std::vector<std::unique_ptr<Region>> spareRegions;
  /// Names the first table makes room for (a guess from the buffer size).
  size_t nameTableHint = 0;
  std::unordered_set<Operation*> placeholders;
  OperationName placeholderName;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_ASM_LIB_PARSERIMPL_H
