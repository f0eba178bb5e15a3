//===- TypeParser.cpp - Builtin and dialect types ------------------------===//
//
// Builtin types by keyword (`index`, `f32`, `i8`, `si64`, `tensor<...>`,
// `stova<...>`, ...), function types `(T) -> R`, aliases `!t` and dialect
// types `!ns.mnemonic<...>` (handed to the dialect's parseType hook).
//
//===----------------------------------------------------------------------===//
#include "ParserImpl.h"

#include "tavrel/ir/Context.h"
#include "tavrel/ir/Dialect.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace tavrel;
using namespace tavrel::detail;

// Parses types by recursive descent over the current token, with a null Type standing for failure.
// parseType is the entry point: function types and names followed by `<` go through a cache keyed
// by their source text, and the rest goes straight to parseTypeSpelling, which calls back into
// parseType for element types. Aliases and scalar keywords already seen are looked up before a
// type is built. The caches, the alias table and the nesting depth are parser state that lasts
// across these calls.
bool ParserImpl::atTypeStart() const {
  switch (curToken.getKind()) {
  case Token::l_paren:
  case Token::exclamation_identifier:
    return true;
  case Token::bare_identifier: {
    StringRef s = curToken.getSpelling();
    if (s == "index" || s == "f16" || s == "bf16" || s == "f32" || s == "f64" || s == "none" ||
        s == "complex" || s == "tensor" || s == "vector" || s == "stova")
      return true;
    StringRef digits = s;
    if (!digits.consume_front("si") && !digits.consume_front("ui"))
      digits.consume_front("i");
    // An unchanged size means no prefix was stripped, and a bare `i` leaves no digits. The range
    // is not checked here: `i0` counts as a type start, and parseIntegerTypeKeyword then reports
    // the bad width.
    if (digits.size() == s.size() || digits.empty())
      return false;
    for (char c : digits)
      if (c < '0' || c > '9')
        return false;
    return true;
  }
  default:
    return false;
  }
}

OptionalParseResult ParserImpl::parseOptionalType(Type& type) {
  if (!atTypeStart())
    return std::nullopt;
  // Past this point a type has started, so an error becomes failure rather than nullopt; callers
  // can tell an absent type, with nothing consumed, from a broken one.
  type = parseType();
  return success(bool(type));
}

/// `iN`, `siN`, `uiN`: the integer type, null when `spelling` is none;
/// reports a bad width.
static std::optional<Type> parseIntegerTypeKeyword(ParserImpl& p, StringRef spelling) {
  IntegerType::SignednessSemantics signedness = IntegerType::Signless;
  StringRef digits = spelling;
  if (digits.consume_front("si"))
    signedness = IntegerType::Signed;
  else if (digits.consume_front("ui"))
    signedness = IntegerType::Unsigned;
  else if (!digits.consume_front("i"))
    return std::nullopt;
  if (digits.empty())
    return std::nullopt;
  uint64_t width = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    width = width * 10 + uint64_t(c - '0');
    // Stopping at the first excess keeps the sum from wrapping around: `i999999999999` leaves the
    // loop at its eighth digit, above 16777216. Later characters are not looked at, so
    // `i99999999x` is also reported as a bad width.
    if (width > IntegerType::kMaxWidth)
      break;
  }
  if (width == 0 || width > IntegerType::kMaxWidth) {
    p.report("invalid integer width: must be between 1 and 16777216 bits");
    return Type();
  }
  return Type(IntegerType::get(p.getContext(), unsigned(width), signedness));
}

/// True when a type's spelling may stop before `c` (nothing there could
/// continue it: no identifier character, no `<` of parameters, no `->`).
static bool endsTypeSpelling(char c) {
  bool identifier = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '$' || c == '.';
  // Without this test a cached `() -> i3` would match the front of `() -> i32` and leave `2`
  // behind. Likewise a cached `() -> !a` must not match before a `<`.
  return !identifier && c != '<' && c != '-';
}

Type ParserImpl::parseType() {
  // Only compound spellings are worth it: function types, and builtin or
  // dialect types with parameters. Keywords have their own table.
  const char* loc = curToken.getLoc();
  const char* end = lexer.getBufferEnd();
  bool compound =
      curToken.is(Token::l_paren) ||
      ((curToken.is(Token::bare_identifier) || curToken.is(Token::exclamation_identifier)) &&
       curToken.getEndLoc() < end && *curToken.getEndLoc() == '<');
  // A cache hit jumps over the text without lexing its inside, so a completion point within the
  // type would be passed by; with completion on, types are parsed in full.
  if (!compound || config.getCodeCompletionOffset())
    return parseTypeSpelling();

  // This runs once per type written in the text, so the set is chosen
  // cheaply: one multiply per key word, summed, and the sum's top bits (they
  // depend on every bit of every word). The compare checks the whole text, so
  // a poor spread only costs misses.
  static constexpr uint64_t kWordMultipliers[] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL,
                                                  0x165667b19e3779f9ULL};
  static_assert(std::size(kWordMultipliers) == kTypeCacheKeyBytes / 8, "one per key word");
  uint64_t hash = 0;
  // The key is a fixed window of 24 bytes, three words, whatever the type's length.
  // `tensor<4xf32>` has 13 characters, so the 11 bytes after it also enter the hash, and the same
  // type before other text may land in another set.
  if (size_t(end - loc) >= kTypeCacheKeyBytes) {
    for (size_t w = 0; w < kTypeCacheKeyBytes / 8; ++w) {
      uint64_t word;
      // A type can start at any byte, so the word is copied rather than read through a possibly
      // misaligned pointer.
      std::memcpy(&word, loc + 8 * w, 8);
      hash += word * kWordMultipliers[w];
    }
  } else {
    // Near the end of the buffer: the bytes there, zero-padded to whole
    // words (each byte enters as it would in its word).
    for (size_t i = 0; loc + i < end; ++i)
      hash += (uint64_t(uint8_t(loc[i])) << (8 * (i % 8))) * kWordMultipliers[i / 8];
  }
  if (!typeCache)
    typeCache = std::make_unique<TypeSpelling[]>(kTypeCacheSets * kTypeCacheWays);
  // The shifted hash must stay below kTypeCacheSets, so the shift and the set count have to change
  // together.
  TypeSpelling* set = &typeCache[(hash >> kTypeCacheSetShift) * kTypeCacheWays];
  for (unsigned way = 0; way < kTypeCacheWays; ++way) {
    const TypeSpelling& entry = set[way];
    // The length test comes before memcmp so that the comparison stays inside the buffer. An entry
    // too deep for the current nesting is passed over, and the full parse then applies the depth
    // limit itself.
    if (!entry.text || entry.length > size_t(end - loc) ||
        depth + entry.depthNeeded > kMaxNestingDepth ||
        std::memcmp(entry.text, loc, entry.length) != 0)
      continue;
    const char* after = loc + entry.length;
    if (after < end && !endsTypeSpelling(*after))
      continue;
    resetTo(after);
    return entry.type;
  }

  unsigned startDepth = depth, outerPeak = peakDepth;
  // The peak restarts at the current depth so that its rise during this parse can be read; the max
  // afterwards keeps an earlier, deeper peak for the enclosing type. From depth 2 with an outer
  // peak of 3 and a new peak of 5, `needed` is 3 and peakDepth ends at 5.
  peakDepth = depth;
  Type type = parseTypeSpelling();
  unsigned needed = peakDepth - startDepth;
  peakDepth = std::max(outerPeak, peakDepth);
  const char* after = prevTokenEnd;
  // prevTokenEnd excludes whitespace after the type, so the entry covers its exact text. Failed
  // parses are not stored.
  if (type && after > loc && (after == end || endsTypeSpelling(*after))) {
    // The entry points into the source buffer and copies nothing, so the buffer must outlive the
    // cache. `set` is still valid after nested parses because the table is allocated once; one
    // counter shared by all sets picks the way to overwrite.
    TypeSpelling& slot = set[typeCacheNextWay++ % kTypeCacheWays];
    slot = TypeSpelling{loc, unsigned(after - loc), needed, type};
  }
  return type;
}

Type ParserImpl::parseTypeSpelling() {
  // Nested types that are parsed in full come back through here too, so this one guard bounds the
  // recursion.
  DepthGuard guard(*this);
  if (guard.check())
    return Type();
  const char* loc = curToken.getLoc();
  switch (curToken.getKind()) {
  case Token::l_paren:
    return parseFunctionType();
  case Token::exclamation_identifier: {
    StringRef spelling = curToken.getSpelling().drop_front();
    std::string key = spelling.str();
    // An alias wins over a dialect type of the same spelling, and yields the aliased type itself.
    auto alias = typeAliases.find(key);
    if (alias != typeAliases.end()) {
      consumeToken();
      return alias->second;
    }
    if (spelling == "tavrel.token") {
      consumeToken();
      return TokenType::get(context);
    }
    StringRef body;
    Dialect* dialect = enterDialectSymbol(spelling, body);
    if (!dialect)
      return Type();
    DialectAsmParser dialectParser(*this, SMLoc::getFromPointer(loc), body);
    return dialect->parseType(dialectParser);
  }
  case Token::bare_identifier:
    break;
  default:
    report("expected non-function type");
    return Type();
  }

  StringRef keyword = curToken.getSpelling();
  std::string_view keywordKey(keyword.data(), keyword.size());
  if (auto cached = keywordTypes.find(keywordKey); cached != keywordTypes.end()) {
    consumeToken();
    return cached->second;
  }
  // Scalar keyword types are remembered for the rest of the parse.
  auto remember = [&](Type type) {
    keywordTypes.emplace(keywordKey, type);
    return type;
  };
  if (std::optional<Type> intType = parseIntegerTypeKeyword(*this, keyword)) {
    if (!*intType)
      return Type();
    consumeToken();
    return remember(*intType);
  }
  Type scalar;
  if (keyword == "index")
    scalar = IndexType::get(context);
  else if (keyword == "f16")
    scalar = Float16Type::get(context);
  else if (keyword == "bf16")
    scalar = BFloat16Type::get(context);
  else if (keyword == "f32")
    scalar = Float32Type::get(context);
  else if (keyword == "f64")
    scalar = Float64Type::get(context);
  else if (keyword == "none")
    scalar = NoneType::get(context);
  if (scalar) {
    consumeToken();
    return remember(scalar);
  }
  if (keyword == "complex") {
    consumeToken();
    if (parseToken(Token::less, "<"))
      return Type();
    const char* elementLoc = curToken.getLoc();
    Type element = parseType();
    if (!element)
      return Type();
    if (!isa<FloatType, IntegerType>(element)) {
      report(elementLoc, "invalid element type for complex");
      return Type();
    }
    if (parseToken(Token::greater, ">"))
      return Type();
    return ComplexType::get(element);
  }
  bool isTensor = keyword == "tensor", isVector = keyword == "vector", isStova = keyword == "stova";
  if (!isTensor && !isVector && !isStova) {
    // A dotted name is an op or a symbol, not a misspelt type keyword.
    if (keyword.contains('.'))
      report(loc, "expected non-function type");
    else
      report(loc, "unknown type '" + keyword + "'");
    return Type();
  }
  consumeToken();
  if (parseToken(Token::less, "<"))
    return Type();

  // Unranked: `*x`.
  bool unranked = false;
  SmallVector<int64_t, 4> shape;
  if (curToken.is(Token::star)) {
    if (isVector) {
      report("vector types must have a static shape");
      return Type();
    }
    consumeToken();
    if (curToken.isNot(Token::bare_identifier) || !curToken.getSpelling().starts_with('x')) {
      report("expected 'x' in dimension list");
      return Type();
    }
    // `xf32` is lexed as one identifier, so lexing restarts one character in and the element type
    // begins at `f32`.
    resetTo(curToken.getLoc() + 1);
    unranked = true;
  } else {
    const char* shapeLoc = curToken.getLoc();
    if (parseDimensionList(shape, /*allowDynamic=*/!isVector, /*withTrailingX=*/true))
      return Type();
    // Such a shape would still count as static, with a wrong element count.
    if (!ShapedType::isDynamicShape(shape) && ShapedType::getNumElements(shape) < 0) {
      report(shapeLoc, "the number of elements of this shape overflows int64");
      return Type();
    }
  }

  const char* elementLoc = curToken.getLoc();
  Type element = parseType();
  if (!element)
    return Type();
  // The test sees the resolved type, so an alias of a function type is caught as well. Elements
  // that pass can still be refused by the tensor and stova `get` calls, whose null result is
  // reported there.
  if (isa<FunctionType, NoneType, TokenType, ShapedType>(element)) {
    report(elementLoc, "invalid element type for a shaped type");
    return Type();
  }

  if (isVector) {
    // An empty dimension list is no error to parseDimensionList: `tensor<f32>` gets an empty
    // shape, while `vector<f32>` is refused here.
    if (shape.empty()) {
      report(elementLoc, "vector types must have at least one dimension");
      return Type();
    }
    if (!isa<IntegerType, IndexType, FloatType>(element)) {
      report(elementLoc, "vector elements must be int/index/float type");
      return Type();
    }
    if (parseToken(Token::greater, ">"))
      return Type();
    return VectorType::get(shape, element);
  }

  if (isTensor) {
    Attribute encoding;
    if (consumeIf(Token::comma)) {
      if (unranked) {
        report("unranked tensors have no encoding");
        return Type();
      }
      encoding = parseAttribute();
      if (!encoding)
        return Type();
    }
    if (parseToken(Token::greater, ">"))
      return Type();
    Type result = unranked ? Type(UnrankedTensorType::get(element))
                           : Type(RankedTensorType::get(shape, element, encoding));
    if (!result)
      report(elementLoc, "invalid tensor element type or encoding");
    return result;
  }

  // Stova: optional layout (ranked only), then optional memory space.
  Attribute layout, memorySpace;
  while (consumeIf(Token::comma)) {
    const char* attrLoc = curToken.getLoc();
    Attribute attr = parseAttribute();
    if (!attr)
      return Type();
    // The attribute's kind, not its position, decides its role: a strided layout or affine map is
    // a layout, anything else a memory space. A first attribute of another kind therefore sets the
    // memory space, and a layout after it is an error.
    bool isLayout = isa<StridedLayoutAttr, AffineMapAttr>(attr);
    if (isLayout && !unranked && !layout && !memorySpace) {
      if (auto map = dyn_cast<AffineMapAttr>(attr);
          map && map.getValue().getNumDims() != shape.size()) {
        report(attrLoc, "stova layout mismatches the rank of the type");
        return Type();
      }
      if (auto strided = dyn_cast<StridedLayoutAttr>(attr);
          strided && strided.getStrides().size() != shape.size()) {
        report(attrLoc, "expected the number of strides to match the rank");
        return Type();
      }
      layout = attr;
      continue;
    }
    if (isLayout) {
      report(attrLoc, unranked ? "unranked stova types have no layout"
                               : "the layout must come before the memory space");
      return Type();
    }
    if (memorySpace) {
      report(attrLoc, "expected '>' after the memory space");
      return Type();
    }
    memorySpace = attr;
  }
  if (parseToken(Token::greater, ">"))
    return Type();
  Type result = unranked ? Type(UnrankedStovaType::get(element, memorySpace))
                         : Type(StovaType::get(shape, element, layout, memorySpace));
  if (!result)
    report(elementLoc, "invalid stova element type, layout or memory space");
  return result;
}

ParseResult ParserImpl::parseDimensionList(SmallVectorImpl<int64_t>& dims, bool allowDynamic,
                                           bool withTrailingX) {
  while (curToken.is(Token::integer) || curToken.is(Token::question)) {
    if (curToken.is(Token::question)) {
      if (!allowDynamic)
        return emitError("expected static shape");
      dims.push_back(ShapedType::kDynamic);
      consumeToken();
    } else {
      StringRef spelling = curToken.getSpelling();
      // `0x4xf32` lexes as a hex number: only the `0` is ours.
      if (spelling.size() > 1 && spelling[0] == '0' && spelling[1] == 'x') {
        // For `0x4xf32` this records 0 and restarts at `x4xf32`; the shared step below then skips
        // the `x`, and the next round reads 4.
        dims.push_back(0);
        resetTo(spelling.data() + 1);
      } else {
        std::optional<uint64_t> value = curToken.getUInt64IntegerValue();
        // A larger value would turn negative in the int64_t cast below.
        if (!value || *value > uint64_t(INT64_MAX))
          return emitError("invalid dimension");
        dims.push_back(int64_t(*value));
        consumeToken();
      }
    }
    if (!withTrailingX)
      return success();
    // The `x` that ends each extent is the first letter of the next token.
    if (curToken.isNot(Token::bare_identifier) || !curToken.getSpelling().starts_with('x'))
      return emitError("expected 'x' in dimension list");
    // In `4x8xf32` the token after 4 is `x8xf32`; restarting one character in gives 8, and after
    // the next `x` comes `f32`, which ends the loop.
    resetTo(curToken.getLoc() + 1);
  }
  return success();
}

ParseResult ParserImpl::parseTypeListNoParens(SmallVectorImpl<Type>& types) {
  do {
    Type type = parseType();
    if (!type)
      return failure();
    types.push_back(type);
  } while (consumeIf(Token::comma));
  return success();
}

ParseResult ParserImpl::parseTypeListParens(SmallVectorImpl<Type>& types) {
  if (parseToken(Token::l_paren, "("))
    return failure();
  // `()` has to be caught first, since parseTypeListNoParens needs at least one type.
  if (consumeIf(Token::r_paren))
    return success();
  if (parseTypeListNoParens(types))
    return failure();
  return parseToken(Token::r_paren, ")");
}

ParseResult ParserImpl::parseFunctionResultTypes(SmallVectorImpl<Type>& types) {
  // A `(` here opens a result list, so a function type as the single result needs its own
  // parentheses: `() -> (() -> i32)`. In `() -> () -> i32` the type ends after the second `()`.
  if (curToken.is(Token::l_paren))
    return parseTypeListParens(types);
  Type type = parseType();
  if (!type)
    return failure();
  types.push_back(type);
  return success();
}

Type ParserImpl::parseFunctionType() {
  SmallVector<Type, 4> inputs, results;
  if (parseTypeListParens(inputs))
    return Type();
  if (parseToken(Token::arrow, "->"))
    return Type();
  if (parseFunctionResultTypes(results))
    return Type();
  return FunctionType::get(context, inputs, results);
}

ParseResult ParserImpl::parseTypeAliasDef() {
  // `!name = type`
  const char* loc = curToken.getLoc();
  std::string name = curToken.getSpelling().drop_front().str();
  consumeToken();
  // Cached spellings in typeCache may contain this name, so it must keep one meaning once defined.
  if (typeAliases.count(name))
    return emitError(loc, "redefinition of type alias id '" + name + "'");
  if (parseToken(Token::equal, "="))
    return failure();
  Type type = parseType();
  if (!type)
    return failure();
  // The name is recorded only after its type is parsed, so an alias cannot refer to itself.
  typeAliases.emplace(std::move(name), type);
  return success();
}
