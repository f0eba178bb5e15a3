//===- BrivelAttributes.cpp - Text forms of the enum attributes -----------===//
//
// The `<keyword>` part of each enum attribute and the dialect hooks that
// dispatch on the mnemonic. All six kinds share one parser and one printer,
// instantiated per kind from the BRIVEL_ENUM_ATTRS list.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelAttributes.h"
#include "tavrel/brivel/BrivelDialect.h"

#include "tavrel/asm/OpImplementation.h"

#include <optional>
#include <string>

using namespace tavrel;
using namespace tavrel::brivel;

namespace {
/// The keyword conversions of each enumeration, under one name.
template <typename EnumT> struct EnumText;

// Pastes the enum name onto `stringify` and `symbolize` to reach that enum's free functions. The
// two symbolize overloads differ by argument: text serves parsing, a number serves listing the
// cases.
#define BRIVEL_ENUM_TEXT(Name)                                                                     \
  template <> struct EnumText<Name> {                                                              \
    static quarn::StringRef stringify(Name value) { return stringify##Name(value); }               \
    static std::optional<Name> symbolize(quarn::StringRef keyword) {                               \
      return symbolize##Name(keyword);                                                             \
    }                                                                                              \
    static std::optional<Name> symbolize(unsigned value) { return symbolize##Name(value); }        \
  };
BRIVEL_ENUMS(BRIVEL_ENUM_TEXT)
#undef BRIVEL_ENUM_TEXT

template <> struct EnumText<utils::IteratorType> {
  // Written by hand because the macro pastes its argument into function names, and a qualified
  // name such as `utils::IteratorType` cannot be pasted that way. The members must mirror those of
  // the macro, since the shared parser and printer call them for every kind.
  static quarn::StringRef stringify(utils::IteratorType value) {
    return utils::stringifyIteratorType(value);
  }
  static std::optional<utils::IteratorType> symbolize(quarn::StringRef keyword) {
    return utils::symbolizeIteratorType(keyword);
  }
  static std::optional<utils::IteratorType> symbolize(unsigned value) {
    return utils::symbolizeIteratorType(uint32_t(value));
  }
};

/// Reads `<keyword>` (or `<"keyword">`) into an AttrT. On an unknown or
/// missing keyword: the reason at the keyword, then the failure message at
/// the current position.
template <typename AttrT>
Attribute parseEnumAttrBody(AsmParser& parser, quarn::StringRef qualifiedEnumName,
                            quarn::StringRef ownerName) {
  using EnumT = typename AttrT::ValueType;
  // A null Attribute is the failure result on every path of this function.
  if (failed(parser.parseLess()))
    return Attribute();

  // Taken before the keyword is consumed, so that the list of accepted keywords is reported at the
  // word itself and not after it.
  SMLoc keywordLoc = parser.getCurrentLocation();
  std::string keyword;
  std::optional<EnumT> value;
  // When no keyword can be read, `value` stays empty and the list of cases is skipped; only the
  // general message below is added.
  if (succeeded(parser.parseKeywordOrString(&keyword))) {
    value = EnumText<EnumT>::symbolize(quarn::StringRef(keyword));
    if (!value) {
      // The scope of `diag` ends with this block, before the second error is created, which keeps
      // the two messages in order.
      InFlightDiagnostic diag = parser.emitError(keywordLoc);
      // The loop below asks for case 0, 1, 2 and so on, and stops at the first number without a
      // case. A gap in the numbering would therefore cut the list short. The separator is left out
      // for v = 0.
      diag << "expected " << qualifiedEnumName << " to be one of: ";
      // The attribute enumerations number their cases densely from 0.
      for (unsigned v = 0; std::optional<EnumT> c = EnumText<EnumT>::symbolize(v); ++v)
        diag << (v ? ", " : "") << EnumText<EnumT>::stringify(*c);
    }
  }
  // Reached both by a missing keyword and by an unknown one; in the second case this message
  // follows the list of cases.
  if (!value) {
    parser.emitError(parser.getCurrentLocation())
        << "failed to parse " << ownerName << " parameter 'value' which is to be a `"
        << qualifiedEnumName << "`";
    return Attribute();
  }

  // The closing bracket is required before the attribute is built, so an unterminated body yields
  // null even if its keyword was valid.
  if (failed(parser.parseGreater()))
    return Attribute();
  // `value` holds a case here, because the empty state has already returned.
  return AttrT::get(parser.getContext(), *value);
}

// Writes only the bracketed part; printAttribute puts the mnemonic in front of it.
template <typename AttrT> void printEnumAttrBody(AttrT attr, AsmPrinter& printer) {
  using EnumT = typename AttrT::ValueType;
  // A value that is not a case has an empty keyword: `<>`.
  printer.getStream() << "<" << EnumText<EnumT>::stringify(attr.getValue()) << ">";
}
} // namespace

// Defines parse and print for one attribute class. The list supplies five columns per entry, so
// all five are named although Enum and Mnemonic go unused here. The Type argument is unnamed
// because the body does not depend on it.
#define BRIVEL_DEFINE_ENUM_ATTR(Class, Enum, Mnemonic, QualifiedName, OwnerName)                   \
  Attribute Class::parse(AsmParser& parser, Type) {                                                \
    return parseEnumAttrBody<Class>(parser, QualifiedName, OwnerName);                             \
  }                                                                                                \
  void Class::print(AsmPrinter& printer) const {                                                   \
    printEnumAttrBody(*this, printer);                                                             \
  }
BRIVEL_ENUM_ATTRS(BRIVEL_DEFINE_ENUM_ATTR)
#undef BRIVEL_DEFINE_ENUM_ATTR

//===----------------------------------------------------------------------===//
// Dialect hooks
//===----------------------------------------------------------------------===//

Attribute BrivelDialect::parseAttribute(DialectAsmParser& parser, Type type) const {
  // Saved before the mnemonic is read, so that the unknown-attribute error points at its start.
  SMLoc mnemonicLoc = parser.getCurrentLocation();
  quarn::StringRef mnemonic;
  if (failed(parser.parseOptionalKeyword(&mnemonic)))
    return Attribute();

  // Completion is offered only while no mnemonic has been typed; the null result then ends this
  // parse without an unknown-attribute error.
  if (mnemonic.empty() && parser.isAtCodeCompletionPoint()) {
#define BRIVEL_MNEMONIC(Class, Enum, Mnemonic, ...) quarn::StringRef(Mnemonic),
    // Each list entry expands to one element with its trailing comma, so a kind added to the list
    // is offered for completion too. The array is static and outlives the call.
    static const quarn::StringRef mnemonics[] = {BRIVEL_ENUM_ATTRS(BRIVEL_MNEMONIC)};
#undef BRIVEL_MNEMONIC
    parser.codeCompleteExpectedTokens(mnemonics);
    return Attribute();
  }

#define BRIVEL_PARSE_BY_MNEMONIC(Class, Enum, Mnemonic, ...)                                       \
  if (mnemonic == Class::mnemonic)                                                                 \
    return Class::parse(parser, type);
  // Expands to one `if` per kind, each returning on a match, so control gets past this line only
  // for a mnemonic that no class has.
  BRIVEL_ENUM_ATTRS(BRIVEL_PARSE_BY_MNEMONIC)
#undef BRIVEL_PARSE_BY_MNEMONIC

  parser.emitError(mnemonicLoc) << "unknown attribute `" << mnemonic << "` in dialect `"
                                << getNamespace() << "`";
  return Attribute();
}

// Writes the mnemonic and then the bracketed keyword, the same order in which parseAttribute reads
// them. Both draw on the one list, so a new kind gets its reading and printing branches together.
void BrivelDialect::printAttribute(Attribute attr, DialectAsmPrinter& printer) const {
#define BRIVEL_PRINT_BY_CLASS(Class, ...)                                                          \
  if (auto typed = dyn_cast<Class>(attr)) {                                                        \
    printer.getStream() << Class::mnemonic;                                                        \
    typed.print(printer);                                                                          \
    return;                                                                                        \
  }
  // Each expanded branch returns after printing, so at most one class writes output. An attribute
  // of no listed class writes nothing.
  BRIVEL_ENUM_ATTRS(BRIVEL_PRINT_BY_CLASS)
#undef BRIVEL_PRINT_BY_CLASS
}
