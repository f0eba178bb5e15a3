//===- Lexer.cpp - Tokens of the textual IR -------------------------------===//
//
// Every read checks the buffer end: the buffer need not be NUL-terminated and
// may hold any bytes (the parser fuzzer feeds it anything).
//
//===----------------------------------------------------------------------===//
#include "Lexer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace tavrel;
using namespace tavrel::detail;

namespace {
/// Character classes, one table lookup per character in the hot loops.
enum CharClass : uint8_t {
  kIdentifierChar = 1, // letters, digits, `_`, `$`, `.`
  kSuffixChar = 2,     // those and `-` (after a sigil)
  kDigitChar = 4,
  kStringStop = 8, // ends or interrupts a string's plain run: `"`, `\`, CR, LF
};
// A table computed at compile time with one byte of class bits per possible character. Bytes that
// no rule below names, among them those from 0x80 up, keep 0 and belong to no class.
struct CharClasses {
  uint8_t bits[256] = {};
  constexpr CharClasses() {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int c = 0; c < 256; ++c) {
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      bool digit = c >= '0' && c <= '9';
      if (letter || digit || c == '_' || c == '$' || c == '.')
        bits[c] |= kIdentifierChar | kSuffixChar;
      // Only names after a sigil may hold `-`: `%a-b` is one token, while `a-b` gives `a`, `-` and
      // `b`.
      if (c == '-')
        bits[c] |= kSuffixChar;
      if (digit)
        bits[c] |= kDigitChar;
      if (c == '"' || c == '\\' || c == '\n' || c == '\r')
        bits[c] |= kStringStop;
    }
  }
};
constexpr CharClasses kCharClasses;
} // namespace

static bool hasClass(char c, CharClass cls) {
  // The cast matters where char is signed: a byte such as 0xFF would otherwise index before the
  // table.
  return kCharClasses.bits[uint8_t(c)] & cls;
}

static bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
static bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
static bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Expects a character that passed `isHexDigit`; anything else falls through to the last line and
// gives a meaningless number. For example, 'f' gives 15.
static int hexValue(char c) {
  if (isDigit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return c - 'A' + 10;
}

// Skips blanks and comments, then picks the token kind from the first character. That character is
// already consumed when a helper runs, so helpers continue at `curPtr` and use `start` for the
// beginning of the token.
Token Lexer::lexToken() {
  while (true) {
    const char* start = curPtr;
    // `curPtr` does not move here, so further calls at the end keep returning eof.
    if (curPtr >= bufferEnd)
      return Token(Token::eof, quarn::StringRef(bufferEnd, 0));
    char c = *curPtr++;
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      // Continues the outer loop, which takes a new `start`, so blanks never become part of a
      // token.
      continue;
    case ':':
      return formToken(Token::colon, start);
    case ',':
      return formToken(Token::comma, start);
    case '=':
      return formToken(Token::equal, start);
    case '>':
      return formToken(Token::greater, start);
    case '<':
      return formToken(Token::less, start);
    case '{':
      return formToken(Token::l_brace, start);
    case '}':
      return formToken(Token::r_brace, start);
    case '(':
      return formToken(Token::l_paren, start);
    case ')':
      return formToken(Token::r_paren, start);
    case '[':
      return formToken(Token::l_square, start);
    case ']':
      return formToken(Token::r_square, start);
    case '+':
      return formToken(Token::plus, start);
    case '?':
      return formToken(Token::question, start);
    case '*':
      return formToken(Token::star, start);
    case '-':
      if (curPtr < bufferEnd && *curPtr == '>') {
        ++curPtr;
        return formToken(Token::arrow, start);
      }
      // A sign is a token of its own: `-5` arrives as minus and then integer.
      return formToken(Token::minus, start);
    case '/':
      if (curPtr < bufferEnd && *curPtr == '/') {
        skipComment();
        continue;
      }
      return emitError(start);
    case '@':
      return lexAtIdentifier(start);
    case '%':
      return lexPrefixedIdentifier(start, Token::percent_identifier);
    case '^':
      return lexPrefixedIdentifier(start, Token::caret_identifier);
    case '#':
      return lexPrefixedIdentifier(start, Token::hash_identifier);
    case '!':
      return lexPrefixedIdentifier(start, Token::exclamation_identifier);
    case '"':
      return lexString(start);
    default:
      // `$` and `.` may occur inside an identifier but not start one.
      if (isLetter(c) || c == '_')
        return lexIdentifier(start);
      if (isDigit(c))
        return lexNumber(start);
      return emitError(start);
    }
  }
}

// Stops in front of the line break, which `lexToken` then skips as a blank.
void Lexer::skipComment() {
  // A comment ends at LF, CRLF or a lone CR alike.
  while (curPtr < bufferEnd && *curPtr != '\n' && *curPtr != '\r')
    ++curPtr;
}

Token Lexer::lexIdentifier(const char* start) {
  while (curPtr < bufferEnd && hasClass(*curPtr, kIdentifierChar))
    ++curPtr;
  return formToken(Token::bare_identifier, start);
}

Token Lexer::lexPrefixedIdentifier(const char* start, Token::Kind kind) {
  if (curPtr >= bufferEnd)
    return emitError(start);
  char c = *curPtr;
  // Tested before the suffix class, which also contains digits. A name starting with a digit is
  // purely numeric, so `%0abc` splits into `%0` and `abc`.
  if (isDigit(c)) {
    while (curPtr < bufferEnd && hasClass(*curPtr, kDigitChar))
      ++curPtr;
  } else if (hasClass(c, kSuffixChar)) {
    while (curPtr < bufferEnd && hasClass(*curPtr, kSuffixChar))
      ++curPtr;
  } else {
    return emitError(start);
  }
  // A use of one result of a multi-result op: `%r#1`.
  if (kind == Token::percent_identifier && curPtr + 1 < bufferEnd && *curPtr == '#' &&
      isDigit(curPtr[1])) {
    // The result number becomes part of the same token. Without a digit after it, the `#` is left
    // for the next token.
    ++curPtr;
    while (curPtr < bufferEnd && isDigit(*curPtr))
      ++curPtr;
  }
  return formToken(kind, start);
}

Token Lexer::lexAtIdentifier(const char* start) {
  if (curPtr >= bufferEnd)
    return emitError(start);
  if (*curPtr == '"') {
    // `lexString` expects a pointer to the opening quote and leaves `curPtr` behind the closing
    // one, so the token formed from `start` spans `@` and the whole string.
    Token str = lexString(curPtr);
    if (str.is(Token::error))
      return str;
    return formToken(Token::at_identifier, start);
  }
  // Unlike names after the other sigils, a symbol cannot start with a digit unless it is quoted.
  if (!isLetter(*curPtr) && *curPtr != '_')
    return emitError(start);
  while (curPtr < bufferEnd && hasClass(*curPtr, kIdentifierChar))
    ++curPtr;
  return formToken(Token::at_identifier, start);
}

// Yields an integer or a float literal. It takes the longest valid form and leaves the rest, so
// `0xg` gives the integer `0` and then the identifier `xg`.
Token Lexer::lexNumber(const char* start) {
  // Hexadecimal integers: 0x...
  if (*start == '0' && curPtr + 1 < bufferEnd && *curPtr == 'x' && isHexDigit(curPtr[1])) {
    ++curPtr;
    while (curPtr < bufferEnd && isHexDigit(*curPtr))
      ++curPtr;
    return formToken(Token::integer, start);
  }
  while (curPtr < bufferEnd && isDigit(*curPtr))
    ++curPtr;
  // `1e5`: an exponent alone makes a float too (but `4x8` stays a shape).
  if (curPtr + 1 < bufferEnd && (*curPtr == 'e' || *curPtr == 'E')) {
    // Looks ahead with a separate pointer, so that `curPtr` stays put if no digit follows: `1e+`
    // is the integer `1`, then `e`, then `+`.
    const char* exp = curPtr + 1;
    if (exp < bufferEnd && (*exp == '+' || *exp == '-'))
      ++exp;
    if (exp < bufferEnd && isDigit(*exp)) {
      curPtr = exp;
      while (curPtr < bufferEnd && isDigit(*curPtr))
        ++curPtr;
      return formToken(Token::floatliteral, start);
    }
  }
  if (curPtr >= bufferEnd || *curPtr != '.')
    return formToken(Token::integer, start);
  // Digits after the point are optional, so `1.` is a float.
  ++curPtr;
  while (curPtr < bufferEnd && isDigit(*curPtr))
    ++curPtr;
  if (curPtr < bufferEnd && (*curPtr == 'e' || *curPtr == 'E')) {
    // As above, an incomplete exponent is not consumed: `1.5e` ends after `1.5`.
    const char* exp = curPtr + 1;
    if (exp < bufferEnd && (*exp == '+' || *exp == '-'))
      ++exp;
    if (exp < bufferEnd && isDigit(*exp)) {
      curPtr = exp;
      while (curPtr < bufferEnd && isDigit(*curPtr))
        ++curPtr;
    }
  }
  return formToken(Token::floatliteral, start);
}

Token Lexer::lexString(const char* start) {
  // `start` points at the opening quote.
  curPtr = start + 1;
  while (true) {
    while (curPtr < bufferEnd && !hasClass(*curPtr, kStringStop))
      ++curPtr;
    // Strings cannot span lines; an unterminated one is reported at its opening quote.
    if (curPtr >= bufferEnd || *curPtr == '\n' || *curPtr == '\r')
      return emitError(start);
    char c = *curPtr++;
    if (c == '"')
      return formToken(Token::string, start);
    if (c == '\\') {
      if (curPtr >= bufferEnd)
        return emitError(start);
      char e = *curPtr;
      // Escapes are only checked here. The token keeps the raw spelling and `getStringValue`
      // decodes it, so both must accept the same set.
      if (e == '"' || e == '\\' || e == 'n' || e == 't') {
        ++curPtr;
        continue;
      }
      if (curPtr + 1 < bufferEnd && isHexDigit(e) && isHexDigit(curPtr[1])) {
        curPtr += 2;
        continue;
      }
      // Points at the backslash of the bad escape, not at the start of the string.
      return emitError(curPtr - 1);
    }
  }
}

// Gives no value for text that is not a plain decimal or `0x` number, or that exceeds 64 bits.
std::optional<uint64_t> Token::getUInt64IntegerValue() const {
  quarn::StringRef text = spelling;
  uint64_t value = 0;
  if (text.size() > 2 && text[0] == '0' && text[1] == 'x') {
    for (size_t i = 2; i < text.size(); ++i) {
      // If any of the top four bits is set, the next shift would lose them. Leading zeros do no
      // harm, since the value is tested and not the digit count.
      if (value >> 60)
        return std::nullopt;
      value = (value << 4) | uint64_t(hexValue(text[i]));
    }
    return value;
  }
  for (char c : text) {
    if (!isDigit(c))
      return std::nullopt;
    uint64_t digit = uint64_t(c - '0');
    // Tests before multiplying, as the product itself could wrap. With value 1844674407370955161,
    // a digit 5 reaches exactly UINT64_MAX and passes, while 6 lowers the limit to
    // 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<double> Token::getFloatingPointValue() const {
  // The spelling is a slice of the buffer with no terminator, which `strtod` needs, hence the
  // copy.
  std::string text(spelling.data(), spelling.size());
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The whole spelling has to be used up; a partly readable number gives no value.
  if (end != text.c_str() + text.size())
    return std::nullopt;
  return value;
}

// Returns the contents without quotes and with escapes decoded. Text without quotes comes back as
// it is, apart from the `@` of a symbol.
std::string Token::getStringValue() const {
  quarn::StringRef text = spelling;
  if (kind == at_identifier)
    text = text.drop_front(1);
  // Drop the quotes.
  if (text.size() < 2 || text.front() != '"')
    return std::string(text.data(), text.size());
  text = text.drop_front(1).drop_back(1);
  std::string out;
  // Decoding never lengthens the text, so this one reservation is enough.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    char e = text[++i];
    switch (e) {
    case 'n':
      out.push_back('\n');
      break;
    case 't':
      out.push_back('\t');
      break;
    case '"':
    case '\\':
      out.push_back(e);
      break;
    default:
      if (i + 1 < text.size()) {
        // What remains is a pair of hex digits, already checked by `lexString`: `\41` gives 4 * 16
        // + 1 = 65, the letter A.
        out.push_back(char(hexValue(e) * 16 + hexValue(text[i + 1])));
        ++i;
      }
      break;
    }
  }
  return out;
}

// The spelling must begin with a one-character sigil. `@foo` gives `foo`, and `@"a b"` goes
// through `getStringValue` to give `a b`.
std::string Token::getSymbolReference() const {
  quarn::StringRef text = spelling.drop_front(1);
  if (!text.empty() && text.front() == '"')
    return getStringValue();
  return std::string(text.data(), text.size());
}
