//===- AsmParser.cpp - The parser API seen by hooks -----------------------===//
//
// AsmParser, OpAsmParser and DialectAsmParser are thin views over the
// ParserImpl of the parse in progress.
//
//===----------------------------------------------------------------------===//
#include "ParserImpl.h"

#include "tavrel/ir/Region.h"

using namespace tavrel;
using namespace tavrel::detail;

//===----------------------------------------------------------------------===//
// AsmParser
//===----------------------------------------------------------------------===//

TavrelContext* AsmParser::getContext() const {
  return impl.getContext();
}
Builder& AsmParser::getBuilder() const {
  return impl.getBuilder();
}

// Gives the start of the token that has not been consumed yet. Code that wants to point at a
// construct must read this before parsing it, because afterwards the location belongs to whatever
// follows.
SMLoc AsmParser::getCurrentLocation() const {
  return SMLoc::getFromPointer(impl.tok().getLoc());
}
SMLoc AsmParser::getNameLoc() const {
  // Inside an operation the name location comes from the current op's context; with no current op
  // the current token stands in.
  if (impl.currentOp)
    return SMLoc::getFromPointer(impl.currentOp->nameLoc);
  return getCurrentLocation();
}
// An invalid SMLoc falls back to the current token, here and in emitError, so callers may pass one
// when they have no better position.
Location AsmParser::getEncodedSourceLoc(SMLoc loc) const {
  return impl.getLocation(loc.isValid() ? loc.getPointer() : impl.tok().getLoc());
}
InFlightDiagnostic AsmParser::emitError(SMLoc loc, const Twine& message) const {
  return impl.emitError(loc.isValid() ? loc.getPointer() : impl.tok().getLoc(), message);
}

// Defines two methods per punctuation token. The required form goes through parseToken, which also
// gets the token's spelling. The optional form returns failure for "not there" and consumes
// nothing, so that failure is an answer rather than an error. Methods that treat absence as
// success, such as parseOptionalColonTypeList, test consumeIf themselves.
#define TAVREL_PUNCTUATION(NAME, KIND, TEXT)                                                       \
  ParseResult AsmParser::parse##NAME() {                                                           \
    return impl.parseToken(Token::KIND, TEXT);                                                     \
  }                                                                                                \
  ParseResult AsmParser::parseOptional##NAME() {                                                   \
    return success(impl.consumeIf(Token::KIND));                                                   \
  }
TAVREL_PUNCTUATION(Arrow, arrow, "->")
TAVREL_PUNCTUATION(Colon, colon, ":")
TAVREL_PUNCTUATION(Comma, comma, ",")
TAVREL_PUNCTUATION(Equal, equal, "=")
TAVREL_PUNCTUATION(Less, less, "<")
TAVREL_PUNCTUATION(Greater, greater, ">")
TAVREL_PUNCTUATION(LParen, l_paren, "(")
TAVREL_PUNCTUATION(RParen, r_paren, ")")
TAVREL_PUNCTUATION(LSquare, l_square, "[")
TAVREL_PUNCTUATION(RSquare, r_square, "]")
TAVREL_PUNCTUATION(LBrace, l_brace, "{")
TAVREL_PUNCTUATION(RBrace, r_brace, "}")
TAVREL_PUNCTUATION(Question, question, "?")
TAVREL_PUNCTUATION(Star, star, "*")
TAVREL_PUNCTUATION(Minus, minus, "-")
#undef TAVREL_PUNCTUATION

ParseResult AsmParser::parseOptionalPlus() {
  return success(impl.consumeIf(Token::plus));
}

// The message is glued on directly after the quoted keyword, so it needs its own leading space:
// keyword `to` with " after bound" gives "expected 'to' after bound".
ParseResult AsmParser::parseKeyword(StringRef keyword, const Twine& msg) {
  if (impl.tok().isKeyword(keyword)) {
    impl.consumeToken();
    return success();
  }
  return impl.emitError("expected '" + keyword + "'" + msg);
}

ParseResult AsmParser::parseKeyword(StringRef* keyword) {
  if (impl.tok().isNot(Token::bare_identifier))
    return impl.emitError("expected valid keyword");
  *keyword = impl.tok().getSpelling();
  impl.consumeToken();
  return success();
}

// Failure here is silent and leaves the token in place, so the caller can go on to try another
// alternative.
ParseResult AsmParser::parseOptionalKeyword(StringRef keyword) {
  if (!impl.tok().isKeyword(keyword))
    return failure();
  impl.consumeToken();
  return success();
}

ParseResult AsmParser::parseOptionalKeyword(StringRef* keyword, ArrayRef<StringRef> allowed) {
  // At a completion point this succeeds with an empty keyword and consumes nothing. Callers
  // therefore have to cope with success that carries no keyword.
  if (impl.isAtCodeCompletionPoint()) {
    *keyword = StringRef();
    return success();
  }
  if (impl.tok().isNot(Token::bare_identifier))
    return failure();
  StringRef spelling = impl.tok().getSpelling();
  // An empty list accepts any bare identifier. Otherwise the spelling must equal one of the
  // entries, and a mismatch returns before consumeToken: with `min` and `max` allowed, an `add`
  // stays in the stream for other code to parse.
  if (!allowed.empty()) {
    bool found = false;
    for (StringRef candidate : allowed)
      if (candidate == spelling)
        found = true;
    if (!found)
      return failure();
  }
  *keyword = spelling;
  impl.consumeToken();
  return success();
}

// The result is an owned string because the two token kinds supply it differently: a bare
// identifier gives its spelling, a string token its getStringValue().
// AsmPrinter::printKeywordOrString chooses between the same two forms when writing.
ParseResult AsmParser::parseOptionalKeywordOrString(std::string* result) {
  if (impl.tok().is(Token::bare_identifier)) {
    *result = impl.tok().getSpelling().str();
    impl.consumeToken();
    return success();
  }
  if (impl.tok().is(Token::string)) {
    *result = impl.tok().getStringValue();
    impl.consumeToken();
    return success();
  }
  return failure();
}

ParseResult AsmParser::parseKeywordOrString(std::string* result) {
  if (succeeded(parseOptionalKeywordOrString(result)))
    return success();
  // The optional form consumed nothing when it failed, so the error lands on the offending token.
  return impl.emitError("expected valid keyword or string");
}

ParseResult AsmParser::parseOptionalString(std::string* string) {
  if (impl.tok().isNot(Token::string))
    return failure();
  *string = impl.tok().getStringValue();
  impl.consumeToken();
  return success();
}

ParseResult AsmParser::parseString(std::string* string) {
  // The token is tested here as well as in parseOptionalString so that a missing string gets a
  // diagnostic. Past this test the call below cannot fail. parseSymbolName is built the same way.
  if (impl.tok().isNot(Token::string))
    return impl.emitError("expected string");
  return parseOptionalString(string);
}

ParseResult AsmParser::parseOptionalSymbolName(StringAttr& result) {
  if (impl.tok().isNot(Token::at_identifier))
    return failure();
  result = StringAttr::get(getContext(), StringRef(impl.tok().getSymbolReference()));
  impl.consumeToken();
  return success();
}

ParseResult AsmParser::parseSymbolName(StringAttr& result) {
  if (impl.tok().isNot(Token::at_identifier))
    return impl.emitError("expected valid '@'-identifier for symbol name");
  return parseOptionalSymbolName(result);
}

OptionalParseResult AsmParser::parseOptionalIntegerMagnitude(bool& negative, uint64_t& magnitude) {
  return impl.parseOptionalIntegerMagnitude(negative, magnitude);
}

ParseResult AsmParser::parseFloat(double& result) {
  return impl.parseFloatLiteral(result);
}

// The impl signals failure with a null attribute. The result is overwritten in both cases, so a
// previous value does not survive a failed parse. parseType follows the same convention.
ParseResult AsmParser::parseAttribute(Attribute& result, Type type) {
  result = impl.parseAttribute(type);
  return success(bool(result));
}

OptionalParseResult AsmParser::parseOptionalAttribute(Attribute& result, Type type) {
  return impl.parseOptionalAttribute(result, type);
}

// Has three outcomes: nullopt when the current token is not a string and nothing was consumed,
// failure when parsing started and went wrong, and success with the result set.
OptionalParseResult AsmParser::parseOptionalAttribute(StringAttr& result, Type type) {
  if (impl.tok().isNot(Token::string))
    return std::nullopt;
  // Taken before parsing so that the error about a wrong kind points at the start of the
  // attribute, not at the token after it.
  SMLoc loc = getCurrentLocation();
  Attribute attr = impl.parseAttribute(type);
  if (!attr)
    return failure();
  result = dyn_cast<StringAttr>(attr);
  if (!result)
    return ParseResult(emitError(loc, "invalid kind of attribute specified"));
  return success();
}

OptionalParseResult AsmParser::parseOptionalAttribute(ArrayAttr& result, Type type) {
  if (impl.tok().isNot(Token::l_square))
    return std::nullopt;
  Attribute attr = impl.parseAttribute(type);
  if (!attr)
    return failure();
  // Unlike the dyn_cast in the string overload, this cast relies on the impl turning a leading `[`
  // into an ArrayAttr. If another attribute is ever spelled with a leading `[`, this has to become
  // a check.
  result = cast<ArrayAttr>(attr);
  return success();
}

// A missing dictionary counts as success and leaves the list unchanged, so callers cannot tell it
// from an empty `{}`.
ParseResult AsmParser::parseOptionalAttrDict(NamedAttrList& result) {
  if (impl.tok().isNot(Token::l_brace))
    return success();
  return impl.parseAttributeDict(result);
}

ParseResult AsmParser::parseOptionalAttrDictWithKeyword(NamedAttrList& result) {
  if (!impl.tok().isKeyword("attributes"))
    return success();
  // Once `attributes` is consumed the dictionary is no longer optional: parseAttributeDict runs
  // without a test for `{`.
  impl.consumeToken();
  return impl.parseAttributeDict(result);
}

ParseResult AsmParser::parseAffineMap(AffineMap& map) {
  if (impl.tok().isKeyword("affine_map")) {
    impl.consumeToken();
    // A ParseResult converts to true on failure, so the chain stops at the first step that fails
    // and failure(...) passes that on. Both `affine_map<(d0) -> (d0)>` and the bare `(d0) -> (d0)`
    // are accepted.
    return failure(impl.parseToken(Token::less, "<") || impl.parseAffineMapBody(map) ||
                   impl.parseToken(Token::greater, ">"));
  }
  return impl.parseAffineMapBody(map);
}

// Runs parseElement once per element and handles the commas and delimiters around it. The switch
// turns the delimiter into an open and a close token; the Optional kinds set a flag and fall
// through to share the tokens of their required form. The callback stores its own results, so
// elements parsed before a failure stay wherever it put them.
ParseResult AsmParser::parseCommaSeparatedList(Delimiter delimiter,
                                               function_ref<ParseResult()> parseElement,
                                               StringRef contextMessage) {
  Token::Kind open = Token::eof, close = Token::eof;
  StringRef openText, closeText;
  bool optional = false;
  switch (delimiter) {
  case Delimiter::None:
    break;
  case Delimiter::OptionalParen:
    optional = true;
    [[fallthrough]];
  case Delimiter::Paren:
    open = Token::l_paren, close = Token::r_paren, openText = "(", closeText = ")";
    break;
  case Delimiter::OptionalSquare:
    optional = true;
    [[fallthrough]];
  case Delimiter::Square:
    open = Token::l_square, close = Token::r_square, openText = "[", closeText = "]";
    break;
  case Delimiter::OptionalLessGreater:
    optional = true;
    [[fallthrough]];
  case Delimiter::LessGreater:
    open = Token::less, close = Token::greater, openText = "<", closeText = ">";
    break;
  case Delimiter::OptionalBraces:
    optional = true;
    [[fallthrough]];
  case Delimiter::Braces:
    open = Token::l_brace, close = Token::r_brace, openText = "{", closeText = "}";
    break;
  }
  if (delimiter == Delimiter::None) {
    // The callback runs before the first comma test, so an undelimited list needs at least one
    // element. Callers that allow an empty one look at the token first, as parseOperandList and
    // parseArgumentList do.
    do {
      if (parseElement())
        return failure();
    } while (impl.consumeIf(Token::comma));
    return success();
  }
  if (impl.tok().isNot(open)) {
    // A missing optional list is success with no call to parseElement; contextMessage is used just
    // for a missing required opener.
    if (optional)
      return success();
    return impl.emitError("expected '" + openText + "'" + contextMessage);
  }
  impl.consumeToken();
  // The guard lives until this function returns, so it covers the elements and any lists nested in
  // them. A failed check ends the parse before the first element. Undelimited lists returned above
  // and take no guard.
  ParserImpl::DepthGuard guard(impl);
  if (guard.check())
    return failure();
  // A closer right after the opener is an empty list. After a comma another element is expected,
  // so in `(a, )` the callback is run on the `)`.
  if (impl.consumeIf(close))
    return success();
  do {
    if (parseElement())
      return failure();
  } while (impl.consumeIf(Token::comma));
  return impl.parseToken(close, closeText);
}

ParseResult AsmParser::parseType(Type& result) {
  result = impl.parseType();
  return success(bool(result));
}

OptionalParseResult AsmParser::parseOptionalType(Type& result) {
  return impl.parseOptionalType(result);
}

ParseResult AsmParser::parseTypeList(SmallVectorImpl<Type>& result) {
  return impl.parseTypeListNoParens(result);
}

ParseResult AsmParser::parseColonType(Type& result) {
  return failure(parseColon() || parseType(result));
}

ParseResult AsmParser::parseColonTypeList(SmallVectorImpl<Type>& result) {
  return failure(parseColon() || parseTypeList(result));
}

// Without a colon this succeeds and leaves the result unchanged; the optional arrow form does the
// same.
ParseResult AsmParser::parseOptionalColonTypeList(SmallVectorImpl<Type>& result) {
  if (!impl.consumeIf(Token::colon))
    return success();
  return parseTypeList(result);
}

// Types after an arrow use the function result grammar, not the parenless list that follows a
// colon.
ParseResult AsmParser::parseArrowTypeList(SmallVectorImpl<Type>& result) {
  return failure(parseArrow() || impl.parseFunctionResultTypes(result));
}

ParseResult AsmParser::parseOptionalArrowTypeList(SmallVectorImpl<Type>& result) {
  if (!impl.consumeIf(Token::arrow))
    return success();
  return impl.parseFunctionResultTypes(result);
}

ParseResult AsmParser::parseFunctionResultTypes(SmallVectorImpl<Type>& result) {
  return impl.parseFunctionResultTypes(result);
}

ParseResult AsmParser::parseDimensionList(SmallVectorImpl<int64_t>& dimensions, bool allowDynamic,
                                          bool withTrailingX) {
  return impl.parseDimensionList(dimensions, allowDynamic, withTrailingX);
}

bool AsmParser::isAtCodeCompletionPoint() const {
  return impl.isAtCodeCompletionPoint();
}

void AsmParser::codeCompleteExpectedTokens(ArrayRef<StringRef> tokens) {
  for (StringRef token : tokens)
    impl.getConfig().addCompletionToken(token);
}

//===----------------------------------------------------------------------===//
// OpAsmParser
//===----------------------------------------------------------------------===//

SMLoc OpAsmParser::getNameLoc() const {
  return SMLoc::getFromPointer(op.nameLoc);
}

void OpAsmParser::declareStateLocationUnused() {
  op.stateLocationUnused = true;
}

std::unique_ptr<Region> OpAsmParser::takeEmptyRegion() {
  return impl.takeEmptyRegion();
}

// One name can cover several results, so counting groups is not enough: `%a:2, %b` has two groups
// and three results.
unsigned OpAsmParser::getNumResults() const {
  unsigned total = 0;
  for (auto& group : op.results)
    total += group.count;
  return total;
}

// Walks the groups, subtracting each count passed. For `%a:2, %b`, result 2 is not below 2,
// becomes 0, and falls in the second group, giving number 0 within `%b`. The name is returned
// without its first character. A number past the last result gives an empty name and 0.
std::pair<StringRef, unsigned> OpAsmParser::getResultName(unsigned resultNo) const {
  for (auto& group : op.results) {
    if (resultNo < group.count)
      return {group.name.drop_front(), resultNo};
    resultNo -= group.count;
  }
  return {StringRef(), 0};
}

// toOperand and toUse repack the same three fields between the public and the impl form of an
// operand. No lookup happens here; an operand becomes a Value later, in resolveOperand.
static OpAsmParser::UnresolvedOperand toOperand(const ParserImpl::UnresolvedValue& use) {
  return {SMLoc::getFromPointer(use.loc), use.name, use.number};
}
static ParserImpl::UnresolvedValue toUse(const OpAsmParser::UnresolvedOperand& operand) {
  return {operand.location.getPointer(), operand.name, operand.number};
}

ParseResult OpAsmParser::parseOperand(UnresolvedOperand& result, bool allowResultNumber) {
  ParserImpl::UnresolvedValue use;
  if (impl.parseSSAUse(use, allowResultNumber))
    return failure();
  result = toOperand(use);
  return success();
}

OptionalParseResult OpAsmParser::parseOptionalOperand(UnresolvedOperand& result,
                                                      bool allowResultNumber) {
  if (impl.tok().isNot(Token::percent_identifier))
    return std::nullopt;
  return parseOperand(result, allowResultNumber);
}

ParseResult OpAsmParser::parseOperandList(SmallVectorImpl<UnresolvedOperand>& result,
                                          Delimiter delimiter, bool allowResultNumber,
                                          int requiredOperandCount) {
  // The start is kept for the count error at the end. The size is kept because the result may
  // already hold operands: with 2 present and 3 parsed, the count is 5 - 2 = 3.
  SMLoc loc = getCurrentLocation();
  size_t before = result.size();
  // Without delimiters the list may be empty.
  if (delimiter == Delimiter::None) {
    if (impl.tok().isNot(Token::percent_identifier)) {
      if (requiredOperandCount > 0)
        return emitError(loc, "expected SSA operand");
      return success();
    }
    // The common case (`ins(%a, %b : ...)`): a plain loop, no element
    // callback per operand.
    ParserImpl::UnresolvedValue use;
    do {
      if (impl.parseSSAUse(use, allowResultNumber))
        return failure();
      result.push_back(toOperand(use));
    } while (impl.consumeIf(Token::comma));
  } else if (parseCommaSeparatedList(delimiter, [&]() -> ParseResult {
               UnresolvedOperand operand;
               if (parseOperand(operand, allowResultNumber))
                 return failure();
               result.push_back(operand);
               return success();
             }))
    return failure();
  size_t count = result.size() - before;
  // A negative requiredOperandCount accepts any number, and testing for it first keeps a negative
  // value out of the size_t conversion.
  if (requiredOperandCount >= 0 && count != size_t(requiredOperandCount))
    return emitError(loc, "expected ") << requiredOperandCount << " operands";
  return success();
}

ParseResult OpAsmParser::resolveOperand(const UnresolvedOperand& operand, Type type,
                                        SmallVectorImpl<Value>& result) {
  Value value = impl.resolveSSAUse(toUse(operand), type);
  if (!value)
    return failure();
  result.push_back(value);
  return success();
}

ParseResult OpAsmParser::resolveOperands(ArrayRef<UnresolvedOperand> operands, Type type,
                                         SmallVectorImpl<Value>& result) {
  // Stops at the first operand that fails; values resolved before it remain in the result.
  for (const UnresolvedOperand& operand : operands)
    if (resolveOperand(operand, type, result))
      return failure();
  return success();
}

ParseResult OpAsmParser::resolveOperands(ArrayRef<UnresolvedOperand> operands, TypeRange types,
                                         SMLoc loc, SmallVectorImpl<Value>& result) {
  // Compared up front because the loop indexes both lists with one counter. A mismatch is reported
  // before anything is resolved, so the result gains nothing.
  if (operands.size() != types.size())
    return emitError(loc) << operands.size() << " operands present, but expected " << types.size();
  for (size_t i = 0; i < operands.size(); ++i)
    if (resolveOperand(operands[i], types[i], result))
      return failure();
  return success();
}

// Parses the name, then `: type`, then an attribute dictionary, then `loc(...)`, in that order.
// With allowType the type is mandatory, while the dictionary and the location may be absent, which
// leaves their fields as they were.
ParseResult OpAsmParser::parseArgument(Argument& result, bool allowType, bool allowAttrs) {
  if (parseOperand(result.ssaName, /*allowResultNumber=*/false))
    return failure();
  if (allowType && (parseColon() || parseType(result.type)))
    return failure();
  if (allowAttrs && impl.tok().is(Token::l_brace)) {
    NamedAttrList attrs;
    if (impl.parseAttributeDict(attrs))
      return failure();
    result.attrs = attrs.getDictionary(getContext());
  }
  return parseOptionalLocationSpecifier(result.sourceLoc);
}

OptionalParseResult OpAsmParser::parseOptionalArgument(Argument& result, bool allowType,
                                                       bool allowAttrs) {
  if (impl.tok().isNot(Token::percent_identifier))
    return std::nullopt;
  return parseArgument(result, allowType, allowAttrs);
}

ParseResult OpAsmParser::parseArgumentList(SmallVectorImpl<Argument>& result, Delimiter delimiter,
                                           bool allowType, bool allowAttrs) {
  if (delimiter == Delimiter::None && impl.tok().isNot(Token::percent_identifier))
    return success();
  return parseCommaSeparatedList(delimiter, [&]() -> ParseResult {
    // A fresh Argument per element keeps the attributes or location of one from carrying over to
    // the next.
    Argument argument;
    if (parseArgument(argument, allowType, allowAttrs))
      return failure();
    result.push_back(argument);
    return success();
  });
}

ParseResult OpAsmParser::parseRegion(Region& region, ArrayRef<Argument> arguments,
                                     bool enableNameShadowing) {
  SmallVector<ParserImpl::RegionArgument, 4> entryArgs;
  for (const Argument& arg : arguments) {
    // An explicit `loc(...)` on the argument wins; otherwise the position of its name is used.
    Location loc = arg.sourceLoc ? *arg.sourceLoc : getEncodedSourceLoc(arg.ssaName.location);
    entryArgs.push_back({toUse(arg.ssaName), arg.type, loc});
  }
  return impl.parseRegion(region, entryArgs, op.isolated, enableNameShadowing);
}

OptionalParseResult OpAsmParser::parseOptionalRegion(Region& region, ArrayRef<Argument> arguments,
                                                     bool enableNameShadowing) {
  if (impl.tok().isNot(Token::l_brace))
    return std::nullopt;
  return parseRegion(region, arguments, enableNameShadowing);
}

ParseResult OpAsmParser::parseSuccessor(Block*& dest) {
  return impl.parseSuccessor(dest);
}

OptionalParseResult OpAsmParser::parseOptionalSuccessor(Block*& dest) {
  if (impl.tok().isNot(Token::caret_identifier))
    return std::nullopt;
  return parseSuccessor(dest);
}

FailureOr<OperationName> OpAsmParser::parseCustomOperationName() {
  if (impl.tok().isNot(Token::bare_identifier))
    return ParseResult(impl.emitError("expected bare identifier or keyword"));
  StringRef name = impl.tok().getSpelling();
  impl.consumeToken();
  // A name without a dot is tried with the `builtin.` prefix: `module` becomes `builtin.module` if
  // that operation is registered. If not, the name is kept as written. A name that contains a dot
  // skips the lookup.
  if (!name.contains('.')) {
    std::string qualified = ("builtin." + name).str();
    if (RegisteredOperationName::lookup(qualified, getContext()))
      return OperationName(StringRef(qualified), getContext());
  }
  return OperationName(name, getContext());
}

Operation* OpAsmParser::parseGenericOperation(Block* insertBlock, Operation* insertPt) {
  // A nested generic operation gets a context of its own, started with a placeholder name, the
  // current token's position and no results, so it does not touch the context of the operation
  // being parsed.
  OpParseContext ctx{OperationName(StringRef("builtin.unresolved_value"), getContext()),
                     impl.tok().getLoc(),
                     {},
                     false};
  return impl.parseGenericOperation(insertBlock, insertPt, ctx);
}

// Without `loc` this succeeds and leaves the result alone, so an empty optional tells the caller
// that no location was written.
ParseResult OpAsmParser::parseOptionalLocationSpecifier(std::optional<Location>& result) {
  if (!impl.tok().isKeyword("loc"))
    return success();
  Location loc;
  if (impl.parseLocation(loc))
    return failure();
  result = loc;
  return success();
}
