//===- OpImplementation.h - The parser and printer seen by ops --*- C++ -*-===//
//
// What custom assembly hooks work with. `AsmParser` reads the pieces of the
// text (punctuation, keywords, numbers, attributes, types); `DialectAsmParser`
// is the same parser handed to a dialect's attribute and type hooks;
// `OpAsmParser` adds what an op's `parse` hook needs (operands and their
// resolution, region arguments, regions, successors). Every `parseX` reports
// its own error at the current position and answers failure; every
// `parseOptionalX` answers failure without a report when its token is absent.
// `OpAsmPrinter` is the printer an op's `print` hook writes through: SSA
// names, regions with indentation, attribute dictionaries and type lists.
//
// The parser and printer states behind these classes live in host/asm/lib.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_OPIMPLEMENTATION_H
#define TAVREL_ASM_OPIMPLEMENTATION_H

#include "quarn/SMLoc.h"
#include "tavrel/asm/AsmPrinterBase.h"
#include "tavrel/ir/Attributes.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/OperationSupport.h"
#include "tavrel/ir/SupportAliases.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tavrel {
class Operation;
class Region;
class AffineMap;

using quarn::OptionalParseResult;
using quarn::SMLoc;

namespace detail {
class ParserImpl;
struct OpParseContext;
class OperationPrinterImpl;
} // namespace detail

//===----------------------------------------------------------------------===//
// AsmParser
//===----------------------------------------------------------------------===//

class AsmParser {
public:
  /// Brackets around a list.
  enum class Delimiter {
    None,
    Paren,               // (...)
    Square,              // [...]
    LessGreater,         // <...>
    Braces,              // {...}
    OptionalParen,       // (...) or nothing
    OptionalSquare,      // [...] or nothing
    OptionalLessGreater, // <...> or nothing
    OptionalBraces,      // {...} or nothing
  };

  explicit AsmParser(detail::ParserImpl& impl) : impl(impl) {}
  AsmParser(const AsmParser&) = delete;
  AsmParser& operator=(const AsmParser&) = delete;

  TavrelContext* getContext() const;
  Builder& getBuilder() const;

  //===--- Positions and errors -------------------------------------------===//

  SMLoc getCurrentLocation() const;
  /// Where the op (or the dialect attribute or type) being parsed starts.
  SMLoc getNameLoc() const;
  Location getEncodedSourceLoc(SMLoc loc) const;
  InFlightDiagnostic emitError(SMLoc loc, const Twine& message = {}) const;

  //===--- Punctuation ----------------------------------------------------===//

  ParseResult parseArrow();
  ParseResult parseOptionalArrow();
  ParseResult parseColon();
  ParseResult parseOptionalColon();
  ParseResult parseComma();
  ParseResult parseOptionalComma();
  ParseResult parseEqual();
  ParseResult parseOptionalEqual();
  ParseResult parseLess();
  ParseResult parseOptionalLess();
  ParseResult parseGreater();
  ParseResult parseOptionalGreater();
  ParseResult parseLParen();
  ParseResult parseOptionalLParen();
  ParseResult parseRParen();
  ParseResult parseOptionalRParen();
  ParseResult parseLSquare();
  ParseResult parseOptionalLSquare();
  ParseResult parseRSquare();
  ParseResult parseOptionalRSquare();
  ParseResult parseLBrace();
  ParseResult parseOptionalLBrace();
  ParseResult parseRBrace();
  ParseResult parseOptionalRBrace();
  ParseResult parseQuestion();
  ParseResult parseOptionalQuestion();
  ParseResult parseStar();
  ParseResult parseOptionalStar();
  ParseResult parseOptionalPlus();
  ParseResult parseMinus();
  ParseResult parseOptionalMinus();

  //===--- Keywords and strings ---------------------------------------------===//

  /// "expected '<keyword>'" when the next token is not that keyword.
  ParseResult parseKeyword(StringRef keyword, const Twine& msg = {});
  /// Any bare keyword; "expected valid keyword" otherwise.
  ParseResult parseKeyword(StringRef* keyword);
  ParseResult parseOptionalKeyword(StringRef keyword);
  /// Any keyword, or only one of `allowed` when that list is not empty. At a
  /// code-completion point it reads as an empty keyword.
  ParseResult parseOptionalKeyword(StringRef* keyword, ArrayRef<StringRef> allowed = {});
  /// A bare keyword or a quoted string (its contents); "expected valid
  /// keyword or string" otherwise.
  ParseResult parseKeywordOrString(std::string* result);
  ParseResult parseOptionalKeywordOrString(std::string* result);
  ParseResult parseString(std::string* string);
  ParseResult parseOptionalString(std::string* string);
  /// `@name` into a string attribute.
  ParseResult parseSymbolName(StringAttr& result);
  ParseResult parseOptionalSymbolName(StringAttr& result);

  //===--- Numbers ------------------------------------------------------------===//

  /// An integer literal, optionally negative. "expected integer value" when
  /// absent; "integer value too large" when it does not fit IntT.
  template <typename IntT> ParseResult parseInteger(IntT& result) {
    SMLoc loc = getCurrentLocation();
    OptionalParseResult parsed = parseOptionalInteger(result);
    if (!parsed.has_value())
      return emitError(loc, "expected integer value");
    return *parsed;
  }
  template <typename IntT> OptionalParseResult parseOptionalInteger(IntT& result) {
    static_assert(std::is_integral_v<IntT>, "integer type expected");
    SMLoc loc = getCurrentLocation();
    bool negative = false;
    uint64_t magnitude = 0;
    OptionalParseResult parsed = parseOptionalIntegerMagnitude(negative, magnitude);
    if (!parsed.has_value() || failed(*parsed))
      return parsed;
    if (!fitsInteger<IntT>(negative, magnitude))
      return emitError(loc, "integer value too large");
    if (negative)
      result = static_cast<IntT>(static_cast<int64_t>(uint64_t(0) - magnitude));
    else
      result = static_cast<IntT>(magnitude);
    return success();
  }
  /// A float literal or an integer literal, optionally negative.
  ParseResult parseFloat(double& result);

  //===--- Attributes -----------------------------------------------------===//

  /// Any attribute; `type` is the expected type of a bare literal (`1` with
  /// i64 gives an i64 integer attribute).
  ParseResult parseAttribute(Attribute& result, Type type = {});
  /// An attribute of kind AttrT; "invalid kind of attribute specified"
  /// otherwise.
  template <typename AttrT> ParseResult parseAttribute(AttrT& result, Type type = {}) {
    SMLoc loc = getCurrentLocation();
    Attribute attr;
    if (parseAttribute(attr, type))
      return failure();
    result = dyn_cast<AttrT>(attr);
    if (!result)
      return emitError(loc, "invalid kind of attribute specified");
    return success();
  }
  /// Parses an attribute and adds it to `attrs` under `name`.
  template <typename AttrT = Attribute>
  ParseResult parseAttribute(AttrT& result, StringRef name, NamedAttrList& attrs) {
    if (parseAttribute(result))
      return failure();
    attrs.append(name, result);
    return success();
  }
  OptionalParseResult parseOptionalAttribute(Attribute& result, Type type = {});
  OptionalParseResult parseOptionalAttribute(StringAttr& result, Type type = {});
  OptionalParseResult parseOptionalAttribute(ArrayAttr& result, Type type = {});
  /// `{k = v, ...}` appended to `result`; nothing when no `{` follows.
  /// Duplicate keys are reported.
  ParseResult parseOptionalAttrDict(NamedAttrList& result);
  /// `attributes {k = v, ...}` or nothing.
  ParseResult parseOptionalAttrDictWithKeyword(NamedAttrList& result);
  /// An affine map literal body `(d0)[s0] -> (...)` (without affine_map<>).
  ParseResult parseAffineMap(AffineMap& map);

  /// `each` for every element between the delimiters, comma-separated; an
  /// empty delimited list is accepted.
  ParseResult parseCommaSeparatedList(Delimiter delimiter, function_ref<ParseResult()> parseElement,
                                      StringRef contextMessage = {});
  ParseResult parseCommaSeparatedList(function_ref<ParseResult()> parseElement) {
    return parseCommaSeparatedList(Delimiter::None, parseElement);
  }

  //===--- Types ----------------------------------------------------------===//

  ParseResult parseType(Type& result);
  /// A type of kind TypeT: "invalid kind of type specified" for interface
  /// kinds, "invalid kind of type specified: expected <name>, but found
  /// <type>" for concrete classes that declare their name.
  template <typename TypeT> ParseResult parseType(TypeT& result) {
    SMLoc loc = getCurrentLocation();
    Type type;
    if (parseType(type))
      return failure();
    result = dyn_cast<TypeT>(type);
    if (result)
      return success();
    if constexpr (requires { StringRef(TypeT::name); })
      return emitError(loc, "invalid kind of type specified: expected ")
             << StringRef(TypeT::name) << ", but found " << type;
    else
      return emitError(loc, "invalid kind of type specified");
  }
  OptionalParseResult parseOptionalType(Type& result);
  /// Comma-separated types (at least one).
  ParseResult parseTypeList(SmallVectorImpl<Type>& result);
  ParseResult parseColonType(Type& result);
  template <typename TypeT> ParseResult parseColonType(TypeT& result) {
    return failure(parseColon() || parseType(result));
  }
  ParseResult parseColonTypeList(SmallVectorImpl<Type>& result);
  ParseResult parseOptionalColonTypeList(SmallVectorImpl<Type>& result);
  /// `-> T` or `-> (T, ...)`.
  ParseResult parseArrowTypeList(SmallVectorImpl<Type>& result);
  ParseResult parseOptionalArrowTypeList(SmallVectorImpl<Type>& result);
  /// One type or a parenthesised (possibly empty) list.
  ParseResult parseFunctionResultTypes(SmallVectorImpl<Type>& result);
  /// `4x?x8x`: extents each followed by `x` (dynamic `?` when allowed).
  ParseResult parseDimensionList(SmallVectorImpl<int64_t>& dimensions, bool allowDynamic = true,
                                 bool withTrailingX = true);

  //===--- Code completion --------------------------------------------------===//

  /// True when the parser stands at the configured completion point.
  bool isAtCodeCompletionPoint() const;
  /// Records the tokens that may stand at the completion point.
  void codeCompleteExpectedTokens(ArrayRef<StringRef> tokens);

  detail::ParserImpl& getImpl() const { return impl; }

protected:
  /// The sign and magnitude of an integer literal.
  OptionalParseResult parseOptionalIntegerMagnitude(bool& negative, uint64_t& magnitude);

  template <typename IntT> static bool fitsInteger(bool negative, uint64_t magnitude) {
    if constexpr (std::is_signed_v<IntT>) {
      using U = std::make_unsigned_t<IntT>;
      uint64_t max = uint64_t(U(std::numeric_limits<IntT>::max()));
      return negative ? magnitude <= max + 1 : magnitude <= max;
    } else {
      return (!negative || magnitude == 0) &&
             magnitude <= uint64_t(std::numeric_limits<IntT>::max());
    }
  }

  detail::ParserImpl& impl;
};

/// The parser handed to a dialect's `parseAttribute`/`parseType` hooks,
/// after the `#ns.` or `!ns.` prefix.
class DialectAsmParser : public AsmParser {
public:
  DialectAsmParser(detail::ParserImpl& impl, SMLoc nameLoc, StringRef body)
      : AsmParser(impl), nameLoc(nameLoc), body(body) {}
  SMLoc getNameLoc() const { return nameLoc; }
  /// The text of the dialect part, from the mnemonic to the end of the
  /// balanced `<...>` body.
  StringRef getFullSymbolSpec() const { return body; }

private:
  SMLoc nameLoc;
  StringRef body;
};

//===----------------------------------------------------------------------===//
// OpAsmParser
//===----------------------------------------------------------------------===//

class OpAsmParser : public AsmParser {
public:
  /// An SSA use not yet bound to a value: `%name` or `%name#number`.
  struct UnresolvedOperand {
    SMLoc location;
    StringRef name; // with the `%`
    unsigned number = 0;
  };
  /// A region argument: its name, type, attributes and location.
  struct Argument {
    UnresolvedOperand ssaName;
    Type type;
    DictionaryAttr attrs;
    std::optional<Location> sourceLoc;
  };

  OpAsmParser(detail::ParserImpl& impl, detail::OpParseContext& op) : AsmParser(impl), op(op) {}

  SMLoc getNameLoc() const;
  /// Said by a hook that never reads `state.location` (nor hands it to a
  /// builder): later ops of the same name in this parse then get a null
  /// `location` and their position in `state.opLocation` only, which spares
  /// uniquing a location per op. The op's location is the same either way.
  void declareStateLocationUnused();
  /// An empty region for the op's state. Regions the parser's ops were made
  /// from are emptied at creation and handed out again here, which spares
  /// allocating and freeing one per op.
  std::unique_ptr<Region> takeEmptyRegion();
  /// The op's result groups as written before `=`: (name, count) of group i.
  unsigned getNumResults() const;
  std::pair<StringRef, unsigned> getResultName(unsigned resultNo) const;

  //===--- Operands -------------------------------------------------------===//

  ParseResult parseOperand(UnresolvedOperand& result, bool allowResultNumber = true);
  OptionalParseResult parseOptionalOperand(UnresolvedOperand& result,
                                           bool allowResultNumber = true);
  /// Any number of operands (exactly `requiredOperandCount` when not -1).
  ParseResult parseOperandList(SmallVectorImpl<UnresolvedOperand>& result,
                               Delimiter delimiter = Delimiter::None, bool allowResultNumber = true,
                               int requiredOperandCount = -1);
  ParseResult parseOperandList(SmallVectorImpl<UnresolvedOperand>& result, int requiredOperandCount,
                               Delimiter delimiter = Delimiter::None) {
    return parseOperandList(result, delimiter, true, requiredOperandCount);
  }

  /// Binds an operand to its value (or a forward reference of that type);
  /// a type differing from earlier uses is reported.
  ParseResult resolveOperand(const UnresolvedOperand& operand, Type type,
                             SmallVectorImpl<Value>& result);
  ParseResult resolveOperands(ArrayRef<UnresolvedOperand> operands, Type type,
                              SmallVectorImpl<Value>& result);
  /// "N operands present, but expected M" at `loc` on a count mismatch.
  ParseResult resolveOperands(ArrayRef<UnresolvedOperand> operands, TypeRange types, SMLoc loc,
                              SmallVectorImpl<Value>& result);
  template <typename TypesT>
  requires(!std::is_convertible_v<const TypesT&, Type> &&
           !std::is_convertible_v<const TypesT&, TypeRange>) ParseResult
      resolveOperands(ArrayRef<UnresolvedOperand> operands, const TypesT& types, SMLoc loc,
                      SmallVectorImpl<Value>& result) {
    SmallVector<Type> list;
    for (Type t : types)
      list.push_back(t);
    return resolveOperands(operands, TypeRange(ArrayRef<Type>(list)), loc, result);
  }

  //===--- Region arguments and regions -------------------------------------===//

  ParseResult parseArgument(Argument& result, bool allowType = false, bool allowAttrs = false);
  OptionalParseResult parseOptionalArgument(Argument& result, bool allowType = false,
                                            bool allowAttrs = false);
  ParseResult parseArgumentList(SmallVectorImpl<Argument>& result,
                                Delimiter delimiter = Delimiter::None, bool allowType = false,
                                bool allowAttrs = false);

  /// `{ ... }`. With `arguments`, they become the entry block's arguments and
  /// the text starts with the ops; without, the entry block may declare its
  /// own `^bb0(...)` header. Values defined outside are visible inside.
  ParseResult parseRegion(Region& region, ArrayRef<Argument> arguments = {},
                          bool enableNameShadowing = false);
  OptionalParseResult parseOptionalRegion(Region& region, ArrayRef<Argument> arguments = {},
                                          bool enableNameShadowing = false);

  /// `^bb` of a successor block.
  ParseResult parseSuccessor(Block*& dest);
  OptionalParseResult parseOptionalSuccessor(Block*& dest);

  //===--- Nested operations --------------------------------------------------===//

  /// A dialect-qualified op name keyword, registered or not.
  FailureOr<OperationName> parseCustomOperationName();
  /// A whole op in the generic form, inserted into `insertBlock` before
  /// `insertPt` (at its end when null).
  Operation* parseGenericOperation(Block* insertBlock, Operation* insertPt = nullptr);

  /// `loc(...)` or nothing.
  ParseResult parseOptionalLocationSpecifier(std::optional<Location>& result);

  detail::OpParseContext& getOpContext() const { return op; }

private:
  detail::OpParseContext& op;
};

//===----------------------------------------------------------------------===//
// OpAsmPrinter
//===----------------------------------------------------------------------===//

class OpAsmPrinter : public AsmPrinter {
public:
  OpAsmPrinter(raw_ostream& os, detail::OperationPrinterImpl& impl);
  ~OpAsmPrinter();

  using AsmPrinter::printAttribute;

  //===--- Values ---------------------------------------------------------===//

  void printOperand(Value value);
  void printOperand(Value value, raw_ostream& os);
  template <typename RangeT> void printOperands(const RangeT& values) {
    bool first = true;
    for (Value v : values) {
      if (!first)
        getStream() << ", ";
      first = false;
      printOperand(v);
    }
  }
  OpAsmPrinter& operator<<(Value value) {
    printOperand(value);
    return *this;
  }
  OpAsmPrinter& operator<<(ValueRange values) {
    printOperands(values);
    return *this;
  }
  OpAsmPrinter& operator<<(OperandRange values) {
    printOperands(values);
    return *this;
  }
  OpAsmPrinter& operator<<(ResultRange values) {
    printOperands(values);
    return *this;
  }
  OpAsmPrinter& operator<<(TypeRange types);
  OpAsmPrinter& operator<<(ArrayRef<Type> types) { return *this << TypeRange(types); }
  OpAsmPrinter& operator<<(Block* successor) {
    printSuccessor(successor);
    return *this;
  }
  OpAsmPrinter& operator<<(Type type) {
    printType(type);
    return *this;
  }
  OpAsmPrinter& operator<<(Attribute attr) {
    printAttribute(attr);
    return *this;
  }
  OpAsmPrinter& operator<<(AffineMap map) {
    printAffineMap(map);
    return *this;
  }
  /// Text, characters and numbers go to the stream as they are.
  template <typename T>
  requires(!std::is_convertible_v<const T&, Value> &&
           !std::is_convertible_v<const T&, ValueRange> &&
           !std::is_convertible_v<const T&, TypeRange> && !std::is_convertible_v<const T&, Type> &&
           !std::is_convertible_v<const T&, Attribute> &&
           !std::is_convertible_v<const T&, AffineMap> &&
           !std::is_convertible_v<const T&, Block*>) OpAsmPrinter&
  operator<<(const T& value) {
    static_cast<AsmPrinter&>(*this) << value;
    return *this;
  }

  //===--- Attributes and types ---------------------------------------------===//

  /// Nothing when no attribute is left after eliding; else " {k = v, ...}".
  void printOptionalAttrDict(ArrayRef<NamedAttribute> attrs, ArrayRef<StringRef> elidedAttrs = {});
  /// " attributes {k = v, ...}" or nothing.
  void printOptionalAttrDictWithKeyword(ArrayRef<NamedAttribute> attrs,
                                        ArrayRef<StringRef> elidedAttrs = {});
  /// Nothing for no types, " -> T" for one, " -> (T1, T2)" otherwise.
  void printOptionalArrowTypeList(TypeRange types);
  /// " -> T" or " -> (T1, ...)" (also for none: " -> ()").
  void printArrowTypeList(TypeRange types);
  /// `(T1, T2) -> R` of the operand and result types.
  void printFunctionalType(Operation* op);
  void printFunctionalType(TypeRange inputs, TypeRange results);

  //===--- Regions and blocks -----------------------------------------------===//

  /// ` {` newline, the blocks, `}`; an empty region prints `{` newline `}`.
  void printRegion(Region& region, bool printEntryBlockArgs = true,
                   bool printBlockTerminators = true, bool printEmptyBlock = false);
  /// `%name: type` (with ` {attrs}` when given).
  void printRegionArgument(BlockArgument arg, ArrayRef<NamedAttribute> argAttrs = {},
                           bool omitType = false);
  void printSuccessor(Block* successor);
  /// `^bb1(%a : T)` with the given successor operands.
  void printSuccessorAndUseList(Block* successor, ValueRange operands);
  void printNewline();
  void increaseIndent();
  void decreaseIndent();

  //===--- Whole ops ------------------------------------------------------===//

  /// The generic form of `op` (without results and location).
  void printGenericOp(Operation* op, bool printOpName = true);
  /// ` loc(...)` when locations are printed.
  void printOptionalLocationSpecifier(Location loc);

  detail::OperationPrinterImpl& getImpl() const { return impl; }

private:
  detail::OperationPrinterImpl& impl;
};

} // namespace tavrel

#endif // TAVREL_ASM_OPIMPLEMENTATION_H
