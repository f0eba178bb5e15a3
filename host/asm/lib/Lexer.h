//===- Lexer.h - Tokens of the textual IR -----------------------*- C++ -*-===//
//
// The lexer cuts a source buffer into tokens for the recursive-descent parser.
// Tokens point into the buffer (which must outlive them); nothing is copied.
// Comments (`//` to the end of the line) and white space are skipped. A
// malformed token is an `error` token whose text starts where the fault is;
// the parser reports it. Shapes such as `4x?xf32` are lexed as an integer and
// an identifier `x`..., and the parser re-positions the lexer inside them.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_ASM_LIB_LEXER_H
#define TAVREL_ASM_LIB_LEXER_H

#include "quarn/StringRef.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavrel {
namespace detail {

class Token {
public:
  enum Kind {
    eof,
    error,
    // Identifiers.
    bare_identifier,        // foo, f32, func.func, d0
    at_identifier,          // @name, @"quoted name"
    percent_identifier,     // %name, %0, %r#1
    caret_identifier,       // ^bb0
    hash_identifier,        // #map, #brivel.unary_fn
    exclamation_identifier, // !t, !tavrel.token
    // Literals.
    integer, // 42, 0x7FC00000
    floatliteral,
    string, // "text"
    // Punctuation.
    arrow, // ->
    colon,
    comma,
    equal,
    greater,
    less,
    l_brace,
    r_brace,
    l_paren,
    r_paren,
    l_square,
    r_square,
    minus,
    plus,
    question,
    star,
  };

  Token() = default;
  Token(Kind kind, quarn::StringRef spelling) : kind(kind), spelling(spelling) {}

  Kind getKind() const { return kind; }
  bool is(Kind k) const { return kind == k; }
  bool isNot(Kind k) const { return kind != k; }
  quarn::StringRef getSpelling() const { return spelling; }
  const char* getLoc() const { return spelling.data(); }
  const char* getEndLoc() const { return spelling.data() + spelling.size(); }

  /// True for a bare identifier spelled exactly `keyword`.
  bool isKeyword(quarn::StringRef keyword) const {
    return kind == bare_identifier && spelling == keyword;
  }

  /// The value of an integer token (decimal or 0x hex); nullopt when it does
  /// not fit 64 bits.
  std::optional<uint64_t> getUInt64IntegerValue() const;
  /// The value of a float token; nullopt when malformed.
  std::optional<double> getFloatingPointValue() const;
  /// The contents of a string token with escapes processed (or of a quoted
  /// @-identifier).
  std::string getStringValue() const;
  /// The name of an @-identifier without the `@` (unquoted).
  std::string getSymbolReference() const;

private:
  Kind kind = eof;
  quarn::StringRef spelling;
};

class Lexer {
public:
  explicit Lexer(quarn::StringRef buffer)
      : bufferStart(buffer.data()), bufferEnd(buffer.data() + buffer.size()),
        curPtr(buffer.data()) {}

  Token lexToken();
  /// Moves the lexer to `ptr` (a position inside the buffer).
  void resetPointer(const char* ptr) { curPtr = ptr; }
  const char* getBufferBegin() const { return bufferStart; }
  const char* getBufferEnd() const { return bufferEnd; }
  const char* getCurPtr() const { return curPtr; }

private:
  Token formToken(Token::Kind kind, const char* start) {
    return Token(kind, quarn::StringRef(start, curPtr - start));
  }
  Token emitError(const char* at) {
    // The error token covers the offending character so its position is the
    // fault's.
    curPtr = at < bufferEnd ? at + 1 : bufferEnd;
    return Token(Token::error, quarn::StringRef(at, curPtr - at));
  }
  Token lexIdentifier(const char* start);
  Token lexPrefixedIdentifier(const char* start, Token::Kind kind);
  Token lexAtIdentifier(const char* start);
  Token lexNumber(const char* start);
  Token lexString(const char* start);
  void skipComment();

  const char* bufferStart;
  const char* bufferEnd;
  const char* curPtr;
};

} // namespace detail
} // namespace tavrel

#endif // TAVREL_ASM_LIB_LEXER_H
