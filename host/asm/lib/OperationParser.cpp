//===- OperationParser.cpp - Operations, regions and SSA names -----------===//
//
// Ops in the generic form (`"ns.op"(%a) <{props}> ({...}) {attrs} : (T) -> R`)
// and in custom forms (dispatched to the registered op's parse hook by the
// op-name keyword), results `%r:2 = ...` with uses `%r#1`, regions and
// blocks with forward references to blocks and values. Values are visible in
// the region that defines them and in regions nested in it, except across an
// op that is isolated from above; a use before the definition creates a
// placeholder that the definition replaces.
//
//===----------------------------------------------------------------------===//
#include "ParserImpl.h"

#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/Region.h"
#include "tavrel/ir/Verifier.h"

#include <algorithm>
#include <cstring>
#include <optional>

using namespace tavrel;
using namespace tavrel::detail;

//===----------------------------------------------------------------------===//
// ParserImpl: tokens, positions, diagnostics
//===----------------------------------------------------------------------===//

ParserImpl::ParserImpl(StringRef buffer, ParserConfig& config, const SourceInfo& info)
    : config(config), context(config.getContext()), builder(config.getContext()), lexer(buffer),
      fileName(StringAttr::get(config.getContext(), StringRef(info.fileName))),
      firstLine(info.firstLine), lineCachePtr(buffer.data()), lineCacheLineStart(buffer.data()),
      lineCacheLine(info.firstLine),
      placeholderName("builtin.unresolved_value", config.getContext()) {
  // About one name per line of 40 to 60 bytes; the first function is
  // usually the big one, and later ones reuse its table.
  nameTableHint = std::min<size_t>(buffer.size() / 40, size_t(1) << 21);
  // Decides how seekLine looks for line ends: without a CR in the buffer only LF can end a line
  // and memchr does the search. The empty check comes first because the data pointer of an empty
  // buffer may be null.
  bufferHasCR = !buffer.empty() && std::memchr(buffer.data(), '\r', buffer.size());
  // Methods of the parser inspect curToken before consuming anything, so the first token has to be
  // in place before parsing begins.
  curToken = lexer.lexToken();
}

ParserImpl::~ParserImpl() {
  // Placeholders still in use belong to IR that failed to parse and has
  // been (or is about to be) destroyed.
  for (Operation* placeholder : placeholders) {
    // A placeholder left in the set still has operands pointing at its result, so these uses are
    // dropped before the op goes away. Resolved placeholders were taken out of the set by
    // defineValues and are not destroyed twice.
    placeholder->dropAllUses();
    placeholder->destroy();
  }
}

ParseResult ParserImpl::reportExpected(StringRef spelling) {
  return emitError("expected '" + spelling + "'");
}

// The offset has to equal the start of the current token. An offset in the middle of a token or in
// the white space before one does not match.
bool ParserImpl::isAtCodeCompletionPoint() const {
  std::optional<size_t> offset = config.getCodeCompletionOffset();
  return offset && size_t(curToken.getLoc() - lexer.getBufferBegin()) == *offset;
}

/// True when a line ends with the character at `p`: LF, a lone CR, or the LF
/// of CRLF (so CRLF counts once).
static bool endsLine(const char* p, const char* end) {
  // In "a\r\nb" the CR answers false because an LF follows it, and the LF answers true, so the
  // next line starts at `b`. A CR as the last byte of the buffer ends a line by itself.
  return *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'));
}

unsigned ParserImpl::seekLine(const char* ptr) {
  const char* begin = lexer.getBufferBegin();
  const char* end = lexer.getBufferEnd();
  // The end itself is a valid position, that of the eof token. A pointer outside the buffer is
  // treated as the end, so the scans below stay within bounds.
  if (ptr < begin || ptr > end)
    ptr = end;
  if (ptr < lineCachePtr) {
    // Step back over the lines between (positions move back only a little,
    // e.g. to an op's name after its operands).
    for (const char* scan = ptr; scan < lineCachePtr; ++scan)
      if (endsLine(scan, end))
        --lineCacheLine;
    // The line count is right by now, but the start of the line is unknown, so walk back to the
    // byte after the previous line end or to the start of the buffer.
    const char* lineStart = ptr;
    while (lineStart > begin && !endsLine(lineStart - 1, end))
      --lineStart;
    // With the cache at `ptr`, neither forward scan below has anything left to do.
    lineCachePtr = ptr;
    lineCacheLineStart = lineStart;
  }
  if (!bufferHasCR) {
    // Only LF ends a line here: let memchr find them.
    const char* scan = lineCachePtr;
    while (scan < ptr) {
      // The search stops short of `ptr`: a line feed at `ptr` itself still belongs to the line it
      // ends and must not be counted yet.
      const void* nl = std::memchr(scan, '\n', size_t(ptr - scan));
      if (!nl)
        break;
      scan = static_cast<const char*>(nl) + 1;
      ++lineCacheLine;
      lineCacheLineStart = scan;
    }
  } else {
    for (const char* scan = lineCachePtr; scan < ptr; ++scan) {
      if (endsLine(scan, end)) {
        ++lineCacheLine;
        lineCacheLineStart = scan + 1;
      }
    }
  }
  lineCachePtr = ptr;
  return unsigned(ptr - lineCacheLineStart) + 1;
}

Location ParserImpl::getLocation(const char* ptr) {
  // seekLine updates lineCacheLine as a side effect, so it runs in its own statement. Inside the
  // argument list below, the order of the call and the read of lineCacheLine would not be fixed.
  unsigned column = seekLine(ptr);
  return FileLineColLoc::get(fileName, lineCacheLine, column);
}

OpLocation ParserImpl::getOpLocation(const char* ptr) {
  // The file name is the same for the whole parse, so its index is looked up for the first op only
  // and reused for later ones.
  if (!fileIndexKnown) {
    fileIndex = OpLocation::getFileIndex(fileName);
    fileIndexKnown = true;
  }
  unsigned column = seekLine(ptr);
  return OpLocation::get(fileName, fileIndex, lineCacheLine, column);
}

/// Tokens that begin an op, a block, an alias or the end of a region.
static bool startsStatement(const Token& tok) {
  switch (tok.getKind()) {
  case Token::eof:
  case Token::r_brace:
  case Token::caret_identifier:
  case Token::percent_identifier:
  case Token::string:
  case Token::hash_identifier:
  case Token::exclamation_identifier:
    return true;
  case Token::bare_identifier:
    // A dotted word such as `func.func` looks like a custom op name, and `module` is the one
    // undotted op name recognised here. Words such as `f32` do not start a statement, so an error
    // at them stays where they are.
    return tok.getSpelling().contains('.') || tok.getSpelling() == "module";
  default:
    return false;
  }
}

// Reports `message` at `loc`, or at the current token when `loc` is null. Two cases change the
// report: a fault at a token that begins the next statement on a later line moves back to the end
// of the previous token, and a fault at an error token gets the lexer's wording. An error on the
// first token of the current statement stays put, because opStart equals its position.
InFlightDiagnostic ParserImpl::emitError(const char* loc, const Twine& message) {
  if (!loc)
    loc = curToken.getLoc();
  // Something missing at the end of a line is reported there, not at the
  // next line's first token when that token starts the next statement.
  if (loc == curToken.getLoc() && startsStatement(curToken) && loc != opStart && prevTokenEnd &&
      prevTokenEnd < loc &&
      StringRef(prevTokenEnd, size_t(loc - prevTokenEnd)).find_first_of("\r\n") !=
          StringRef::npos) {
    InFlightDiagnostic diag = tavrel::emitError(getLocation(prevTokenEnd));
    diag << message;
    return diag;
  }
  InFlightDiagnostic diag = tavrel::emitError(getLocation(loc));
  // The lexer's fault wins over whatever the caller expected there.
  if (curToken.is(Token::error) && loc == curToken.getLoc()) {
    // An error token starts at the faulty character, so its first byte tells which fault it was.
    // At the end of the buffer the token is empty and falls through to the general message.
    if (curToken.getSpelling().starts_with('"') || curToken.getSpelling().starts_with('@'))
      diag << "expected '\"' in string literal";
    else if (curToken.getSpelling().starts_with('\\'))
      diag << "unknown escape in string literal";
    else
      diag << "unexpected character";
    return diag;
  }
  diag << message;
  return diag;
}

// A depth equal to the limit still passes. Only the first guard over the limit reports;
// depthReported stays set, so later ones fail without adding a second message for the same
// nesting.
ParseResult ParserImpl::DepthGuard::check() {
  if (parser.depth <= kMaxNestingDepth)
    return success();
  if (parser.depthReported)
    return failure();
  parser.depthReported = true;
  return parser.emitError("exceeded the nesting limit of 128 levels");
}

// Splits `spelling` at its first dot into a dialect name and a mnemonic, and puts the lexer at the
// mnemonic. The spelling must be a slice of the source buffer, since pointers derived from it
// reset the lexer. Null is returned after a report, either because there is no dot or because the
// dialect can neither be found nor loaded.
Dialect* ParserImpl::enterDialectSymbol(StringRef spelling, StringRef& body) {
  size_t dot = spelling.find('.');
  if (dot == StringRef::npos) {
    report("undefined symbol alias id '" + spelling + "'");
    return nullptr;
  }
  StringRef ns = spelling.take_front(dot);
  Dialect* dialect = context->getLoadedDialect(ns);
  if (!dialect)
    dialect = context->getOrLoadDialect(ns);
  if (!dialect) {
    report("dialect '" + ns + "' is unknown");
    return nullptr;
  }
  // The dialect reads from its mnemonic on.
  const char* mnemonic = spelling.data() + dot + 1;
  // The token may have run past the mnemonic, so lexing restarts right after the dot. For
  // `brivel.unary_fn` the dot is at 6 and reading resumes at `u`. `body` runs to the end of the
  // buffer rather than of the token, so the dialect can read on past the name.
  resetTo(mnemonic);
  body = StringRef(mnemonic, size_t(lexer.getBufferEnd() - mnemonic));
  return dialect;
}

//===----------------------------------------------------------------------===//
// Name scopes
//===----------------------------------------------------------------------===//

void ParserImpl::pushIsolatedScope() {
  isolatedScopes.emplace_back();
  // A table handed back by popIsolatedScope is empty but has kept its capacity, so a series of
  // functions does not grow a new table for each one.
  if (!spareNameTables.empty()) {
    isolatedScopes.back().values = std::move(spareNameTables.back());
    spareNameTables.pop_back();
  }
}

// Closes the innermost isolated scope. No definition can arrive after this point, so a name still
// waiting for one is an error. The pendingForwardRefs count spares the scan over the whole table
// in the usual case where nothing is waiting.
ParseResult ParserImpl::popIsolatedScope() {
  IsolatedScope& scope = isolatedScopes.back();
  ParseResult result = success();
  if (scope.pendingForwardRefs) {
    // Report the first use (in text order) still waiting for a definition.
    const char* first = nullptr;
    std::string firstName;
    for (auto& entry : scope.values)
      for (size_t number = 0; number < entry.second.size(); ++number) {
        ValueDef def = entry.second.get(number);
        // The table has no useful order, so the earliest use is found by comparing buffer
        // positions. Result 0 is reported under its plain name and others with their number, as in
        // `%r#2`.
        if (def.forwardRef && (!first || def.loc < first)) {
          first = def.loc;
          firstName = std::string(entry.first);
          if (number != 0)
            firstName += "#" + std::to_string(number);
        }
      }
    result = emitError(first, "use of undeclared SSA value name '" + firstName + "'");
  }
  // Cleared before it is kept as a spare, because pushIsolatedScope hands it out as it is. The
  // move has to come before pop_back, which destroys the scope.
  scope.values.clear();
  spareNameTables.push_back(std::move(scope.values));
  isolatedScopes.pop_back();
  return result;
}

void ParserImpl::pushRegionScope(Region* region) {
  IsolatedScope& iso = isolatedScopes.back();
  RegionScope scope;
  scope.region = region;
  // The first region pushed in an isolated scope is its root, so this is read before the push. An
  // isolated scope must already be open.
  scope.scopeRoot = iso.regions.empty();
  iso.regions.push_back(std::move(scope));
}

// Closes the innermost region: finds blocks that were named but not defined, then removes the
// names defined in the region and restores those they shadowed. With `report` false the clean-up
// still happens but no message is given, for a body that has already reported its fault.
ParseResult ParserImpl::popRegionScope(bool report) {
  IsolatedScope& iso = isolatedScopes.back();
  RegionScope& scope = iso.regions.back();
  ParseResult result = success();
  // Blocks named as successors but never defined.
  const char* firstUndefined = nullptr;
  // For a block that is not yet defined, `loc` is its first use as a successor, so the smallest
  // one is the first offending use in the text.
  for (auto& entry : scope.blocks)
    if (!entry.second.defined && (!firstUndefined || entry.second.loc < firstUndefined))
      firstUndefined = entry.second.loc;
  if (firstUndefined) {
    if (report)
      result = emitError(firstUndefined, "reference to an undefined block");
    else
      result = failure();
    // Keep them owned by the region so they die with it.
    adoptUndefinedBlocks(scope);
  }
  // Names defined here go out of scope; shadowed ones come back. (The root
  // region records none: its whole table is cleared with the scope, after
  // the check for forward references, which this would keep anyway.)
  for (std::string_view name : scope.definedNames) {
    // A name can be listed twice when it was shadowed within the same region; the second visit may
    // then find nothing.
    ValueDefs* defs = iso.values.find(name);
    if (!defs)
      continue;
    // Forward references made inside stay pending for outer definitions.
    bool keep = false;
    for (size_t number = 0; number < defs->size(); ++number)
      if (defs->get(number).forwardRef)
        keep = true;
      else
        defs->set(number, ValueDef());
    if (!keep)
      iso.values.erase(name);
  }
  // This must follow the loop above: restored any earlier, an outer definition would be erased
  // together with the inner name.
  for (auto& saved : scope.shadowed)
    iso.values[saved.first] = std::move(saved.second);
  iso.regions.pop_back();
  return result;
}

// Stands in for a value used before its definition: a detached op whose single result has the type
// the use asks for. It is recorded in `placeholders` so that defineValues can remove it once the
// definition is known, or the destructor if that does not happen.
Value ParserImpl::createForwardRef(Type type, const char* loc) {
  Operation* placeholder = Operation::create(getLocation(loc), placeholderName,
                                             TypeRange(ArrayRef<Type>(type)), ValueRange());
  placeholders.insert(placeholder);
  return placeholder->getResult(0);
}

// Binds `name` to `values`, where the index of a value is its result number: `%r:2 = ...` arrives
// as `%r` with two values, and `%r#1` later finds the second. Existing definitions are first
// rejected or shadowed, then pending uses are redirected to the new values, and only then are the
// new definitions written over the old entries.
ParseResult ParserImpl::defineValues(StringRef name, const char* loc, ArrayRef<Value> values,
                                     bool allowShadowing) {
  IsolatedScope& iso = isolatedScopes.back();
  std::string_view key(name.data(), name.size());
  // The estimate, for example 1000 names for a 40000-byte buffer, is spent on the first empty
  // table. Setting it to zero keeps later scopes from reserving as much again.
  if (nameTableHint && iso.values.empty()) {
    iso.values.reserve(nameTableHint);
    nameTableHint = 0;
  }
  // The pointer is good only until the table's next insertion or erasure, so nothing below may add
  // or remove a name while `defs` is in use.
  auto [found, inserted] = iso.values.tryEmplace(key);
  ValueDefs& defs = *found;
  if (!inserted) {
    std::optional<ValueDef> previous;
    // An entry may exist only because the name was used early. Such placeholders do not count as a
    // previous definition; a real value does.
    for (size_t number = 0; number < defs.size() && !previous; ++number)
      if (ValueDef def = defs.get(number); def.value && !def.forwardRef)
        previous = def;
    if (previous) {
      // Nested regions that are not isolated share one table, so this also rejects a name that was
      // defined in an enclosing region, not just a repeat in the same block.
      if (!allowShadowing) {
        InFlightDiagnostic diag = emitError(loc, "redefinition of SSA value '" + name + "'");
        if (diag && previous->loc)
          diag.attachNote(getLocation(previous->loc)) << "previously defined here";
        return diag;
      }
      iso.regions.back().shadowed.emplace_back(key, std::move(defs));
      // The moved-from list has no state to rely on, so it is emptied before the new definitions
      // go in.
      defs.clear();
    }
  }
  // Resolve forward references to these results.
  for (size_t i = 0; i < defs.size(); ++i) {
    ValueDef pending = defs.get(i);
    if (!pending.forwardRef)
      continue;
    // An early use of `%r#2` waits at index 2, but `%r:2 = ...` supplies only indexes 0 and 1. The
    // error points at the use, since the definition itself is well formed.
    if (i >= values.size())
      return emitError(pending.loc, "reference to invalid result number");
    Value placeholder = pending.value;
    // Ops already built on the placeholder took its type, so a definition of another type cannot
    // simply replace it.
    if (placeholder.getType() != values[i].getType())
      return emitError(pending.loc,
                       "use of value '" + name + "' expects different type than prior uses: ")
             << placeholder.getType() << " vs " << values[i].getType();
    placeholder.replaceAllUsesWith(values[i]);
    --iso.pendingForwardRefs;
    Operation* op = placeholder.getDefiningOp();
    // The uses have moved to the real value by now. The op leaves the set before it is destroyed;
    // otherwise the parser's destructor would destroy it a second time.
    placeholders.erase(op);
    op->destroy();
  }
  for (size_t i = 0; i < values.size(); ++i)
    defs.set(i, ValueDef{values[i], loc, false});
  if (!iso.regions.empty() && !iso.regions.back().scopeRoot)
    iso.regions.back().definedNames.push_back(key);
  return success();
}

/// Where a `%` token's result number mark `#` is (npos without one). The
/// lexer lets a `#` into such a token only before its trailing digits, so
/// the scan starts from the end and stops at the first other character.
static size_t findResultNumberMark(StringRef spelling) {
  // For `%r#1` the scan stops at index 3, finds the `#` before it and returns 2. For `%12` it
  // stops at index 1, right after the percent sign, and there is no mark. A `#` with no digits
  // after it does not count either.
  size_t i = spelling.size();
  while (i > 0 && spelling[i - 1] >= '0' && spelling[i - 1] <= '9')
    --i;
  return i > 1 && i < spelling.size() && spelling[i - 1] == '#' ? i - 1 : StringRef::npos;
}

// Reads only the spelling of a use: the name keeps its percent sign, and the number is 0 when none
// is written. The value is looked up later by resolveSSAUse, because in the generic form the
// operand types come after the operands.
ParseResult ParserImpl::parseSSAUse(UnresolvedValue& use, bool allowResultNumber) {
  if (curToken.isNot(Token::percent_identifier))
    return emitError("expected SSA operand");
  use.loc = curToken.getLoc();
  StringRef spelling = curToken.getSpelling();
  use.number = 0;
  size_t hash = findResultNumberMark(spelling);
  if (hash != StringRef::npos) {
    if (!allowResultNumber)
      return emitError("result number not allowed in argument list");
    uint64_t number = 0;
    for (char c : spelling.drop_front(hash + 1)) {
      number = number * 10 + uint64_t(c - '0');
      // Checked after each digit, so the 64-bit accumulator cannot wrap: before a new digit it
      // holds at most UINT32_MAX.
      if (number > UINT32_MAX)
        return emitError("invalid SSA value result number");
    }
    use.number = unsigned(number);
    spelling = spelling.take_front(hash);
  }
  use.name = spelling;
  consumeToken();
  return success();
}

// An empty result means there was no `%` token and nothing was consumed, so the caller may try
// another form. A failure means a use was there but was malformed.
OptionalParseResult ParserImpl::parseOptionalSSAUse(UnresolvedValue& use, bool allowResultNumber) {
  if (curToken.isNot(Token::percent_identifier))
    return std::nullopt;
  return parseSSAUse(use, allowResultNumber);
}

// Turns a parsed use into a value of `type`. A known value is returned if its type agrees; an
// unknown name gets a placeholder that defineValues replaces later. A null value means that an
// error has been reported.
Value ParserImpl::resolveSSAUse(const UnresolvedValue& use, Type type) {
  if (!type) {
    report(use.loc, "missing type for operand");
    return Value();
  }
  IsolatedScope& iso = isolatedScopes.back();
  std::string_view key(use.name.data(), use.name.size());
  ValueDefs& defs = iso.values[key];
  if (ValueDef def = defs.get(use.number); def.value) {
    // This holds for placeholders as well: two early uses of one name must agree on its type, even
    // though the definition has not been read.
    if (def.value.getType() != type) {
      report(use.loc, "use of value '" + use.name + "' expects different type than prior uses: ")
          << type << " vs " << def.value.getType();
      return Value();
    }
    return def.value;
  }
  // A definition exists but has fewer results.
  for (size_t number = 0; number < defs.size(); ++number)
    if (ValueDef def = defs.get(number); def.value && !def.forwardRef) {
      report(use.loc, "reference to invalid result number");
      return Value();
    }
  // A result group in parseOperation binds at most 1048576 results, so such a group could not
  // satisfy a larger number. Stopping here avoids storing a definition at a huge index.
  if (use.number > 1u << 20) {
    report(use.loc, "reference to invalid result number");
    return Value();
  }
  Value placeholder = createForwardRef(type, use.loc);
  defs.set(use.number, ValueDef{placeholder, use.loc, true});
  // Has to stay in step with the placeholders in this scope: defineValues lowers it for each one
  // resolved, and popIsolatedScope reports undeclared names only when it is not zero.
  ++iso.pendingForwardRefs;
  return placeholder;
}

//===----------------------------------------------------------------------===//
// Regions and blocks
//===----------------------------------------------------------------------===//

Block* ParserImpl::getSuccessorBlock(StringRef name, const char* loc) {
  // Only the innermost region is searched, so naming a block of an enclosing region creates a new,
  // undefined block here, which is reported when the region closes.
  RegionScope& scope = isolatedScopes.back().regions.back();
  std::string_view key(name.data(), name.size());
  auto [it, inserted] = scope.blocks.try_emplace(key);
  if (inserted) {
    // The block belongs to no region yet. parseBlock attaches it at its definition, or
    // adoptUndefinedBlocks does so when there is none; without one of these it would leak.
    it->second.block = new Block();
    it->second.loc = loc;
    scope.blockOrder.push_back(key);
  }
  return it->second.block;
}

ParseResult ParserImpl::parseSuccessor(Block*& dest) {
  if (curToken.isNot(Token::caret_identifier))
    return emitError("expected block name");
  // getSuccessorBlock takes the last scope and its last region without checking, so both must
  // exist before it is called.
  if (isolatedScopes.empty() || isolatedScopes.back().regions.empty())
    return emitError("successors are only allowed inside a region");
  dest = getSuccessorBlock(curToken.getSpelling(), curToken.getLoc());
  consumeToken();
  return success();
}

// Parses a region with its braces. The scopes are opened after the `{` and closed whatever the
// body returns, so the stacks are balanced on failure too. An isolated region first gets a name
// table of its own, which hides the values outside; its region scope then becomes the root of that
// table.
ParseResult ParserImpl::parseRegion(Region& region, ArrayRef<RegionArgument> entryArgs,
                                    bool isolated, bool enableNameShadowing) {
  DepthGuard guard(*this);
  if (guard.check())
    return failure();
  if (parseToken(Token::l_brace, "{"))
    return failure();
  if (isolated)
    pushIsolatedScope();
  pushRegionScope(&region);
  ParseResult result = parseRegionBody(region, entryArgs, enableNameShadowing);
  // Scopes are closed on failure too; only the first report counts.
  ParseResult popped = popRegionScope(/*report=*/succeeded(result));
  if (succeeded(result))
    result = popped;
  // After a failed body the name scope is dropped without the check for undeclared names:
  // definitions further down were not read, so the check would blame uses that may be correct.
  if (isolated) {
    if (succeeded(result))
      result = popIsolatedScope();
    else
      isolatedScopes.pop_back();
  }
  return result;
}

ParseResult ParserImpl::parseRegionBody(Region& region, ArrayRef<RegionArgument> entryArgs,
                                        bool enableNameShadowing) {
  Block* entry = nullptr;
  // Named arguments from the caller define the entry block up front. It is attached to the region
  // before the arguments are checked, so an early return leaves it owned.
  if (!entryArgs.empty()) {
    entry = new Block();
    region.push_back(entry);
    for (const RegionArgument& arg : entryArgs) {
      if (!arg.type)
        return emitError(arg.name.loc, "region argument requires a type");
      BlockArgument value = entry->addArgument(arg.type, arg.loc);
      if (arg.name.number != 0 || arg.name.name.empty())
        return emitError(arg.name.loc, "invalid region argument name");
      Value v = value;
      if (defineValues(arg.name.name, arg.name.loc, ArrayRef<Value>(v), enableNameShadowing))
        return failure();
    }
  }
  // An empty `{}` yields no block at all, or just the entry block when the caller supplied
  // arguments.
  if (consumeIf(Token::r_brace))
    return success();
  if (curToken.is(Token::caret_identifier)) {
    // Marks the label as the start of a statement, so emitError reports a fault on it there and
    // not at the end of the previous line.
    opStart = curToken.getLoc();
    if (entry)
      return emitError("invalid block name in region with named arguments");
  } else {
    // Ops before any label go into an unlabelled entry block, or into the one already made for the
    // named arguments.
    if (!entry) {
      entry = new Block();
      region.push_back(entry);
    }
    if (parseBlockBody(entry))
      return failure();
  }
  // parseBlockBody stops at a label or a closing brace, so this loop takes the remaining blocks
  // and the brace is left for the check after it.
  while (curToken.is(Token::caret_identifier)) {
    Block* block = nullptr;
    if (parseBlock(block))
      return failure();
  }
  return parseToken(Token::r_brace, "}");
}

ParseResult ParserImpl::parseBlock(Block*& block) {
  opStart = curToken.getLoc();
  RegionScope& scope = isolatedScopes.back().regions.back();
  const char* loc = curToken.getLoc();
  StringRef name = curToken.getSpelling();
  std::string_view key(name.data(), name.size());
  // An earlier branch may have created the entry. Its block object is then reused, so the
  // successors already recorded point at the block defined here.
  auto [it, inserted] = scope.blocks.try_emplace(key);
  BlockDef& def = it->second;
  if (inserted) {
    def.block = new Block();
    scope.blockOrder.push_back(key);
  } else if (def.defined) {
    InFlightDiagnostic diag = emitError("redefinition of block '" + name + "'");
    if (diag && def.loc)
      diag.attachNote(getLocation(def.loc)) << "previously defined here";
    return diag;
  }
  def.defined = true;
  // Replaces the position of the first use with that of the label, so that a note about a
  // redefinition points at the earlier definition.
  def.loc = loc;
  block = def.block;
  // Blocks are attached when defined, so their order in the region follows the labels in the text
  // and not the order in which branches mention them.
  scope.region->push_back(block);
  consumeToken();

  if (consumeIf(Token::l_paren)) {
    if (!consumeIf(Token::r_paren)) {
      do {
        UnresolvedValue argName;
        if (parseSSAUse(argName, /*allowResultNumber=*/false))
          return failure();
        if (parseToken(Token::colon, ":"))
          return failure();
        Type type = parseType();
        if (!type)
          return failure();
        // The argument's location is the position of its name unless an explicit `loc` follows the
        // type and overwrites it.
        Location argLoc = getLocation(argName.loc);
        if (curToken.isKeyword("loc") && parseLocation(argLoc))
          return failure();
        Value arg = block->addArgument(type, argLoc);
        if (defineValues(argName.name, argName.loc, ArrayRef<Value>(arg)))
          return failure();
      } while (consumeIf(Token::comma));
      if (parseToken(Token::r_paren, ")"))
        return failure();
    }
  }
  if (parseToken(Token::colon, ":"))
    return failure();
  return parseBlockBody(block);
}

ParseResult ParserImpl::parseBlockBody(Block* block) {
  while (curToken.isNot(Token::caret_identifier) && curToken.isNot(Token::r_brace)) {
    // Without this check the end of the input would reach parseOperation and be reported as a
    // missing op name instead of an unclosed region.
    if (curToken.is(Token::eof))
      return emitError("expected '}' to end the region");
    if (parseOperation(block))
      return failure();
  }
  return success();
}

//===----------------------------------------------------------------------===//
// Operations
//===----------------------------------------------------------------------===//

ParseResult ParserImpl::parseOperation(Block* block) {
  opStart = curToken.getLoc();
  // The context carries the placeholder's name until the real one has been read; the generic or
  // custom parser fills in name, position and isolation.
  OpParseContext ctx{OperationName(placeholderName), curToken.getLoc(), {}, false};
  // Result groups: `%a, %b:2 =`.
  if (curToken.is(Token::percent_identifier)) {
    // The result names are only collected here. There are no values to bind until the op exists,
    // so bindResults handles them at the end.
    do {
      if (curToken.isNot(Token::percent_identifier))
        return emitError("expected SSA result name");
      StringRef name = curToken.getSpelling();
      const char* loc = curToken.getLoc();
      if (findResultNumberMark(name) != StringRef::npos)
        return emitError("result names cannot carry a result number");
      consumeToken();
      unsigned count = 1;
      if (consumeIf(Token::colon)) {
        if (curToken.isNot(Token::integer))
          return emitError("expected integer number of results");
        std::optional<uint64_t> n = curToken.getUInt64IntegerValue();
        // A count that does not fit 64 bits comes back as nullopt and is refused along with 0 and
        // with anything above 1048576.
        if (!n || *n < 1 || *n > (1u << 20))
          return emitError("expected a positive number of results");
        count = unsigned(*n);
        consumeToken();
      }
      ctx.results.push_back({name, count, loc});
    } while (consumeIf(Token::comma));
    if (parseToken(Token::equal, "="))
      return failure();
  }

  Operation* op = nullptr;
  if (curToken.is(Token::string)) {
    op = parseGenericOperation(block, nullptr, ctx);
  } else if (curToken.is(Token::bare_identifier)) {
    op = parseCustomOperation(block, ctx);
  } else {
    return emitError("expected operation name in quotes");
  }
  if (!op)
    return failure();
  // The names are bound after the op's own regions have been parsed. A use of a result inside such
  // a region therefore starts out as a forward reference, and it is resolved here only when the
  // region shares this name table.
  if (bindResults(op, ctx))
    return failure();
  return parseOptionalTrailingLocation(op);
}

ParseResult ParserImpl::bindResults(Operation* op, OpParseContext& ctx) {
  if (ctx.results.empty())
    return success();
  // The group sizes must add up to the op's result count exactly. `%a, %b:2 = ...` needs an op
  // with three results: `%a` takes result 0 and `%b` takes results 1 and 2, with `next` marking
  // where each group begins.
  unsigned expected = 0;
  for (auto& group : ctx.results)
    expected += group.count;
  if (expected != op->getNumResults())
    return emitError(ctx.nameLoc, "operation defines ")
           << op->getNumResults() << " results but was provided " << expected << " to bind";
  // Most ops bind one name to their one result.
  if (expected == 1) {
    Value result = op->getResult(0);
    return defineValues(ctx.results.front().name, ctx.results.front().loc, ArrayRef<Value>(result));
  }
  unsigned next = 0;
  SmallVector<Value, 4> values;
  for (auto& group : ctx.results) {
    values.clear();
    for (unsigned i = 0; i < group.count; ++i)
      values.push_back(op->getResult(next + i));
    next += group.count;
    if (defineValues(group.name, group.loc, values))
      return failure();
  }
  return success();
}

ParseResult ParserImpl::parseOptionalTrailingLocation(Operation* op) {
  if (!curToken.isKeyword("loc"))
    return success();
  Location loc;
  if (parseLocation(loc))
    return failure();
  op->setLoc(loc);
  return success();
}

// Tries the conversion of `props` on a throwaway record before the op is built, so that a bad
// property is reported at its own position. Only a registered op can hold properties, and they
// must be written as a dictionary.
ParseResult ParserImpl::checkProperties(OperationName name, Attribute props, const char* loc) {
  auto info = name.getRegisteredInfo();
  if (!info)
    return emitError(loc,
                     "'" + name.getStringRef() + "' op is unregistered and cannot hold properties");
  if (!isa<DictionaryAttr>(props))
    return emitError(loc, "expected DictionaryAttr to set properties");
  const detail::OperationModel& model = info->getModel();
  size_t size = model.getPropertiesByteSize();
  if (size == 0)
    return info->setPropertiesFromAttr(OpaqueProperties(nullptr), props,
                                       [&]() { return emitErrorAt(loc); });
  // A scratch record, converted once so the fault is reported here.
  std::vector<std::max_align_t> storage((size + sizeof(std::max_align_t) - 1) /
                                        sizeof(std::max_align_t));
  // The storage is rounded up to whole max_align_t units, which gives the record enough room and
  // the strictest ordinary alignment. With 16-byte units, 20 bytes need (20 + 15) / 16 = 2 units.
  OpaqueProperties record(storage.data());
  model.initProperties(record, OpaqueProperties(nullptr));
  LogicalResult result =
      info->setPropertiesFromAttr(record, props, [&]() { return emitErrorAt(loc); });
  // The vector frees only raw memory, so what the record itself holds is released here, whether or
  // not the conversion succeeded.
  model.deleteProperties(record);
  return result;
}

ParseResult ParserImpl::checkInherentAttrs(OperationName name, NamedAttrList& attrs,
                                           const char* loc) {
  if (attrs.empty())
    return success();
  // The prefix is only spelled out when there is something to report.
  return name.verifyInherentAttrs(attrs, [&]() {
    return std::move(emitErrorAt(loc) << "'" << name.getStringRef() << "' op ");
  });
}

ParserImpl::KnownOpName::KnownOpName(OperationName name) : name(name) {
  if (name.isRegistered())
    isolated = name.hasTrait<OpTrait::IsolatedFromAbove>();
}

bool ParserImpl::KnownOpName::hasIsolatedTrait() const {
  return name.hasTrait<OpTrait::IsolatedFromAbove>();
}

// Parses the quoted form in text order. Operands are kept as names until the signature at the end
// supplies their types, so the regions are parsed before the operands are resolved. The finished
// op goes before `insertBefore`, or to the end of `block` when that is null. A null return means
// failure.
Operation* ParserImpl::parseGenericOperation(Block* block, Operation* insertBefore,
                                             OpParseContext& ctx) {
  const char* nameLoc = curToken.getLoc();
  if (curToken.isNot(Token::string)) {
    report("expected operation name in quotes");
    return nullptr;
  }
  // Names repeat: a spelling without escapes is decoded and looked up once
  // (only those are cached, so a hit needs no check for escapes).
  StringRef quoted = curToken.getSpelling();
  std::string_view quotedKey(quoted.data(), quoted.size());
  auto known = genericOpNames.find(quotedKey);
  bool cached = known != genericOpNames.end();
  bool plain = cached || !quoted.contains('\\');
  // nameText may be a view of this string, so it has to live as long as the method.
  std::string decoded;
  if (!cached)
    decoded = curToken.getStringValue();
  StringRef nameText = cached ? known->second.name.getStringRef() : StringRef(decoded);
  if (nameText.empty()) {
    report("empty operation name is invalid");
    return nullptr;
  }
  std::optional<KnownOpName> uncached;
  if (!cached) {
    uncached.emplace(OperationName(nameText, context));
    if (plain)
      genericOpNames.emplace(quotedKey, *uncached);
  }
  // The name and the isolation flag are copied out of this entry before the regions are parsed,
  // because nested ops can add entries to the same cache.
  const KnownOpName& opName = cached ? known->second : *uncached;
  OperationName name = opName.name;
  Dialect* dialect = name.isRegistered() ? nullptr : name.getDialect();
  // An unregistered op gets through if the context accepts unregistered dialects, or if its own
  // dialect is available and accepts unknown ops.
  if (!name.isRegistered() && !context->allowsUnregisteredDialects() &&
      !(dialect && dialect->allowsUnknownOperations())) {
    InFlightDiagnostic diag = emitError("operation '" + nameText + "' is unregistered");
    explainMissingDialect(diag, nameText);
    return nullptr;
  }
  consumeToken();
  ctx.name = name;
  ctx.nameLoc = nameLoc;
  ctx.isolated = opName.isIsolated();

  // No hook reads the state of a generic op, so its position stays packed.
  OpLocation opLocation = getOpLocation(ctx.results.empty() ? nameLoc : ctx.results.front().loc);
  // Most generic ops are operands and a signature alone: they are made
  // straight from those, and a state is built only for the parts that need
  // its rules (successors, properties, regions, attributes).
  std::optional<OperationState> state;
  // Builds the state on first use and returns the same one afterwards. Whether it exists later
  // decides which way the op is created, so it must not be called for an op that has none of these
  // parts.
  auto fullState = [&]() -> OperationState& {
    if (!state)
      state.emplace(Location(), name);
    return *state;
  };
  // Operands.
  SmallVector<UnresolvedValue, 4> operands;
  if (parseToken(Token::l_paren, "("))
    return nullptr;
  if (!consumeIf(Token::r_paren)) {
    do {
      UnresolvedValue use;
      if (parseSSAUse(use))
        return nullptr;
      operands.push_back(use);
    } while (consumeIf(Token::comma));
    if (parseToken(Token::r_paren, ")"))
      return nullptr;
  }
  // Successors.
  if (consumeIf(Token::l_square)) {
    if (!consumeIf(Token::r_square)) {
      do {
        Block* dest = nullptr;
        if (parseSuccessor(dest))
          return nullptr;
        fullState().addSuccessors(dest);
      } while (consumeIf(Token::comma));
      if (parseToken(Token::r_square, "]"))
        return nullptr;
    }
  }
  // Properties.
  if (curToken.is(Token::less)) {
    consumeToken();
    const char* propsLoc = curToken.getLoc();
    Attribute props = parseAttribute();
    if (!props || parseToken(Token::greater, ">"))
      return nullptr;
    if (checkProperties(name, props, propsLoc))
      return nullptr;
    fullState().propertiesAttr = props;
  }
  // Regions.
  if (consumeIf(Token::l_paren)) {
    do {
      // The state owns the region until the op is created, so an early return after a failed parse
      // frees it with whatever it already contains.
      Region* region = fullState().addRegion();
      if (parseRegion(*region, {}, ctx.isolated, false))
        return nullptr;
    } while (consumeIf(Token::comma));
    if (parseToken(Token::r_paren, ")"))
      return nullptr;
  }
  // Discardable (and, without properties, inherent) attributes.
  const char* attrLoc = curToken.getLoc();
  if (curToken.is(Token::l_brace) && parseAttributeDict(fullState().attributes))
    return nullptr;
  // Inherent attributes of the wrong kind are reported before creation
  // (creating would silently clear them).
  if (state && name.isRegistered() && checkInherentAttrs(name, state->attributes, attrLoc))
    return nullptr;
  // Signature.
  if (parseToken(Token::colon, ":"))
    return nullptr;
  const char* typeLoc = curToken.getLoc();
  Type signature = parseType();
  if (!signature)
    return nullptr;
  auto fnType = dyn_cast<FunctionType>(signature);
  if (!fnType) {
    report(typeLoc, "expected function type");
    return nullptr;
  }
  ArrayRef<Type> inputTypes = fnType.getInputs();
  // The loop below indexes both lists with one counter, so the counts must match first. Operands
  // are paired with input types by position.
  if (inputTypes.size() != operands.size()) {
    reportAt(typeLoc) << operands.size() << " operands present, but expected " << inputTypes.size();
    return nullptr;
  }
  SmallVector<Value, 4> operandValues;
  for (size_t i = 0; i < operands.size(); ++i) {
    Value value = resolveSSAUse(operands[i], inputTypes[i]);
    if (!value)
      return nullptr;
    operandValues.push_back(value);
  }
  Operation* op;
  // No state means there were no successors, properties, regions or attribute dictionary, so the
  // op can be made from its operands and result types directly. An empty `{}` dictionary is enough
  // to take the other branch.
  if (!state) {
    op = Operation::create(opLocation, name, fnType.getResults(), operandValues, DictionaryAttr(),
                           nullptr, BlockRange(), 0);
  } else {
    state->opLocation = opLocation;
    state->operands.append(operandValues.begin(), operandValues.end());
    state->addTypes(fnType.getResults());
    op = Operation::create(*state);
  }
  if (insertBefore)
    op->moveBefore(insertBefore);
  else
    block->push_back(op);
  return op;
}

/// An op of a dialect the context has not loaded: a note says whether the
/// dialect is registered (and only needs loading) or not known at all.
void ParserImpl::explainMissingDialect(InFlightDiagnostic& diag, StringRef opName) {
  size_t dot = opName.find('.');
  if (!diag || dot == StringRef::npos)
    return;
  StringRef ns = opName.take_front(dot);
  // When the dialect is loaded, the op itself is what is unknown, and a note about the dialect
  // would mislead.
  if (context->getLoadedDialect(ns))
    return;
  if (context->getDialectRegistry().getDialectAllocator(ns))
    diag.attachNote() << "dialect '" << ns << "' is registered but not loaded";
  else
    diag.attachNote() << "no dialect '" << ns << "' is registered";
}

// Finds the op by its keyword and lets a parse hook read the rest into a state, from which the op
// is created. The hook is the registered op's own or, when it has none, one offered by the
// dialect. A null return means failure.
Operation* ParserImpl::parseCustomOperation(Block* block, OpParseContext& ctx) {
  const char* nameLoc = curToken.getLoc();
  StringRef keyword = curToken.getSpelling();
  // Op names repeat: look each keyword up once per parse.
  std::string_view key(keyword.data(), keyword.size());
  auto cached = customOpNames.find(key);
  if (cached == customOpNames.end()) {
    std::optional<RegisteredOperationName> found;
    // A keyword without a dot is tried in the builtin dialect first, so `module` finds
    // `builtin.module`, and then as written. Failed lookups are cached too, as an empty entry.
    if (!keyword.contains('.'))
      found = RegisteredOperationName::lookup(("builtin." + keyword).str(), context);
    if (!found)
      found = RegisteredOperationName::lookup(keyword, context);
    KnownCustomOpName entry{found};
    if (found)
      entry.isolated = found->hasTrait<OpTrait::IsolatedFromAbove>();
    cached = customOpNames.emplace(key, entry).first;
  }
  // Stays valid while the hook parses nested ops (a rehash moves no entry).
  KnownCustomOpName& known = cached->second;
  std::optional<RegisteredOperationName> info = known.info;
  // An unregistered op may still have a custom form its dialect parses.
  Dialect::ParseOpHook dialectHook = nullptr;
  if (!info || !info->hasParseHook()) {
    OperationName unregistered(keyword, context);
    if (Dialect* dialect = unregistered.getDialect())
      dialectHook = dialect->getParseOperationHook(keyword);
    if (!dialectHook) {
      InFlightDiagnostic diag = emitError("custom op '" + keyword + "' is unknown");
      explainMissingDialect(diag, keyword);
      return nullptr;
    }
    ctx.name = unregistered;
    ctx.isolated = unregistered.hasTrait<OpTrait::IsolatedFromAbove>();
  } else {
    ctx.name = *info;
    ctx.isolated = known.isolated;
  }
  // The hook starts at the token after the op name.
  consumeToken();
  ctx.nameLoc = nameLoc;

  const char* position = ctx.results.empty() ? nameLoc : ctx.results.front().loc;
  OperationState state(Location(), ctx.name);
  // The cheaper packed location is used once an earlier op of this name has shown that its hook
  // leaves the state's location alone. The first op of a name, and any op parsed by a dialect
  // hook, gets the full location.
  if (!dialectHook && known.stateLocationUnused)
    state.opLocation = getOpLocation(position);
  else
    state.location = getLocation(position);
  OpParseContext* outer = currentOp;
  currentOp = &ctx;
  OpAsmParser opParser(*this, ctx);
  ParseResult parsed =
      dialectHook ? dialectHook(opParser, state) : info->parseAssembly(opParser, state);
  // Hooks nest when an op has regions, so the outer context is put back before the result is
  // looked at, on failure as well.
  currentOp = outer;
  if (failed(parsed))
    return nullptr;
  if (!dialectHook && ctx.stateLocationUnused)
    known.stateLocationUnused = true;
  if (state.propertiesAttr && checkProperties(ctx.name, state.propertiesAttr, nameLoc))
    return nullptr;
  if (ctx.name.isRegistered() && checkInherentAttrs(ctx.name, state.attributes, nameLoc))
    return nullptr;
  Operation* op = Operation::create(state);
  keepSpareRegions(state);
  block->push_back(op);
  return op;
}

void ParserImpl::keepSpareRegions(OperationState& state) {
  // After creation, a region still held by the state and still empty was not used by the op. It is
  // kept for a later op, up to the fixed limit; others stay with the state.
  for (std::unique_ptr<Region>& region : state.regions)
    if (region && region->empty() && spareRegions.size() < kSpareRegions)
      spareRegions.push_back(std::move(region));
}

//===----------------------------------------------------------------------===//
// Top level
//===----------------------------------------------------------------------===//

ParseResult ParserImpl::parseTopLevel(Block* block) {
  // Top-level ops get an isolated scope whose root is the region holding `block`. Anything read
  // here is appended to `block`, including ops parsed before a later failure.
  pushIsolatedScope();
  pushRegionScope(block->getParent());
  while (curToken.isNot(Token::eof)) {
    opStart = curToken.getLoc();
    ParseResult result = success();
    if (curToken.is(Token::hash_identifier)) {
      // `#alias = ...` at the top level only.
      result = parseAttributeAliasDef();
    } else if (curToken.is(Token::exclamation_identifier)) {
      result = parseTypeAliasDef();
    } else {
      result = parseOperation(block);
    }
    if (failed(result)) {
      // Blocks named but never defined die with the region that names them.
      adoptUndefinedBlocks(isolatedScopes.back().regions.back());
      // After a failure the names still waiting are not reported; their placeholders are removed
      // by the parser's destructor.
      isolatedScopes.clear();
      return failure();
    }
  }
  return finishTopLevel();
}

void ParserImpl::adoptUndefinedBlocks(RegionScope& scope) {
  for (std::string_view name : scope.blockOrder) {
    BlockDef& def = scope.blocks[name];
    // Following blockOrder rather than the map keeps the order of first mention. Marking the block
    // as defined stops a second call from attaching it again.
    if (!def.defined) {
      scope.region->push_back(def.block);
      def.defined = true;
    }
  }
}

// Makes the same check for undefined blocks as popRegionScope, then closes the name scope.
// Undeclared names are looked for only if no undefined block was reported, so at most one of the
// two is reported.
ParseResult ParserImpl::finishTopLevel() {
  ParseResult result = success();
  // The top level has no region of its own to close; report what is left.
  RegionScope& scope = isolatedScopes.back().regions.back();
  const char* firstUndefined = nullptr;
  for (auto& entry : scope.blocks)
    if (!entry.second.defined && (!firstUndefined || entry.second.loc < firstUndefined))
      firstUndefined = entry.second.loc;
  if (firstUndefined) {
    result = emitError(firstUndefined, "reference to an undefined block");
    adoptUndefinedBlocks(scope);
  }
  scope.blocks.clear();
  isolatedScopes.back().regions.pop_back();
  if (succeeded(result))
    result = popIsolatedScope();
  isolatedScopes.clear();
  return result;
}

//===----------------------------------------------------------------------===//
// Entry points
//===----------------------------------------------------------------------===//

namespace {
/// Counts the errors reported during a parse (passing them on), so that a
/// failure that reported nothing still gets one diagnostic.
class ErrorCounter {
public:
  explicit ErrorCounter(TavrelContext* ctx) : engine(ctx->getDiagEngine()) {
    // Returning failure leaves the diagnostic to the other handlers. The handler holds a pointer
    // to this object, so it must be unregistered in the destructor and the object must not move.
    id = engine.registerHandler([this](Diagnostic& diag) {
      if (diag.getSeverity() == DiagnosticSeverity::Error)
        ++count;
      return failure();
    });
  }
  ~ErrorCounter() { engine.eraseHandler(id); }
  unsigned count = 0;

private:
  DiagnosticEngine& engine;
  DiagnosticEngine::HandlerID id;
};
} // namespace

// Some failure paths return without a message. If no error was counted, one is issued at the
// current token so the caller is not left with a bare failure.
static void reportSilentFailure(ParserImpl& parser, ErrorCounter& counter) {
  if (counter.count == 0)
    parser.report("failed to parse the input here");
}

LogicalResult tavrel::parseSourceStringInto(StringRef source, Block* block, ParserConfig& config,
                                            const SourceInfo& info) {
  ErrorCounter counter(config.getContext());
  ParserImpl parser(source, config, info);
  if (failed(parser.parseTopLevel(block))) {
    reportSilentFailure(parser, counter);
    return failure();
  }
  return success();
}

OwningOpRef<Operation*> tavrel::parseSourceString(StringRef source, ParserConfig& config,
                                                  const SourceInfo& info) {
  TavrelContext* ctx = config.getContext();
  ErrorCounter counter(ctx);
  // Ops are parsed into a scratch module; a single explicit module is taken
  // out of it, anything else stays wrapped.
  OwningOpRef<ModuleOp> scratch(nullptr);
  Location startLoc = FileLineColLoc::get(ctx, StringRef(info.fileName), info.firstLine, 1);
  scratch = ModuleOp::create(startLoc);
  {
    // The inner braces end the parser's life before the scratch module is taken apart or verified.
    ParserImpl parser(source, config, info);
    if (failed(parser.parseTopLevel(scratch.get().getBody()))) {
      reportSilentFailure(parser, counter);
      scratch.reset();
      return nullptr;
    }
  }
  Block* body = scratch.get().getBody();
  Operation* top = scratch.get().getOperation();
  if (body->size() == 1 && isa<ModuleOp>(&body->front())) {
    Operation* module = &body->front();
    // Detached first, because destroying the scratch module would destroy its contents as well.
    module->remove();
    scratch.reset();
    top = module;
  } else {
    // `top` is the scratch module here, so ownership is given up without destroying it and passes
    // to the result below. If verification then fails, the result destroys it on return.
    scratch.release();
  }
  OwningOpRef<Operation*> result(top);
  if (config.shouldVerifyAfterParse() && failed(verify(top)))
    return nullptr;
  return result;
}

/// Runs `parse` over `text` with a throwaway op context; answers how much
/// was read.
template <typename ResultT, typename Fn>
static ResultT parseFromString(StringRef text, TavrelContext* ctx, size_t* numRead, Fn parse) {
  ParserConfig config(ctx, /*verifyAfterParse=*/false);
  ErrorCounter counter(ctx);
  ParserImpl parser(text, config, SourceInfo{"<string>", 1});
  ResultT result = parse(parser);
  if (!result) {
    reportSilentFailure(parser, counter);
    return ResultT();
  }
  // The offset of the first token not consumed, so white space after the parsed text is included:
  // for `f32 x` parsed as a type it is 4, not 3.
  size_t consumed = size_t(parser.tok().getLoc() - text.data());
  // A caller that asks for the length accepts trailing text and continues from there. Without it
  // the whole text must be used up, and what is left over is an error that quotes up to 20
  // characters.
  if (numRead) {
    *numRead = consumed;
  } else if (parser.tok().isNot(Token::eof)) {
    parser.report("unexpected text after the end: '" + text.drop_front(consumed).take_front(20) +
                  "'");
    return ResultT();
  }
  return result;
}

Attribute tavrel::parseAttribute(StringRef text, TavrelContext* context, Type type) {
  return parseFromString<Attribute>(text, context, nullptr,
                                    [&](ParserImpl& p) { return p.parseAttribute(type); });
}
Attribute tavrel::parseAttribute(StringRef text, TavrelContext* context, Type type,
                                 size_t& numRead) {
  return parseFromString<Attribute>(text, context, &numRead,
                                    [&](ParserImpl& p) { return p.parseAttribute(type); });
}
Type tavrel::parseType(StringRef text, TavrelContext* context) {
  return parseFromString<Type>(text, context, nullptr,
                               [&](ParserImpl& p) { return p.parseType(); });
}
Type tavrel::parseType(StringRef text, TavrelContext* context, size_t& numRead) {
  return parseFromString<Type>(text, context, &numRead,
                               [&](ParserImpl& p) { return p.parseType(); });
}
AffineMap tavrel::parseAffineMap(StringRef text, TavrelContext* context) {
  return parseFromString<AffineMap>(text, context, nullptr, [&](ParserImpl& p) {
    AffineMap map;
    // The map may be written as `affine_map<(d0) -> (d0)>` or as the bare body inside the
    // brackets. A null map signals failure to parseFromString.
    if (p.tok().isKeyword("affine_map")) {
      p.consumeToken();
      if (p.parseToken(Token::less, "<") || p.parseAffineMapBody(map) ||
          p.parseToken(Token::greater, ">"))
        return AffineMap();
      return map;
    }
    if (p.parseAffineMapBody(map))
      return AffineMap();
    return map;
  });
}
