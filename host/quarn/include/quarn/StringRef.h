//===- StringRef.h - Non-owning text, small strings and twines --*- C++ -*-===//
//
// StringRef is a pointer and a length into text owned elsewhere (equality
// compares lengths, then bytes). SmallString<N> is an owning, growable string
// with inline room for N characters. Twine is a lazy concatenation used for
// messages: it refers to its pieces, so build it and consume it within one
// expression and never store one.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_STRINGREF_H
#define QUARN_STRINGREF_H

#include "quarn/SmallVector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {

// Searches, slices, trims and parses borrowed text, and offers an owning buffer and a deferred
// concatenation for building new text. Searches answer an index or npos, and the slicing methods
// clamp their arguments, so splitting and trimming are just a search followed by a slice. Integer
// parsing funnels through one unsigned digit loop, with sign and target range checked around it.
// SmallString turns itself into a StringRef for its reading operations, while Twine gathers pieces
// that str() later walks from left to right. Neither views nor twines keep the text they point at
// alive, so its owner must outlast them.
class hash_code;
class raw_ostream;

// Consuming methods move the view's bounds but do not write to the characters. An empty view may
// hold a null pointer, which is why the memcmp calls below are guarded by a length test: memcmp
// needs valid pointers even for zero bytes.
class StringRef {
public:
  // Being the largest size_t, it doubles as "to the end" when passed as a length or end position,
  // because substr and slice clamp it to the text.
  static constexpr size_t npos = ~size_t(0);
  using iterator = const char*;
  using const_iterator = const char*;
  using size_type = size_t;
  using value_type = char;

  constexpr StringRef() = default;
  // Rejects a literal nullptr at compile time; a const char* variable that happens to be null
  // still compiles and gives an empty view.
  StringRef(std::nullptr_t) = delete;
  constexpr StringRef(const char* text)
      : ptr(text), len(text ? std::char_traits<char>::length(text) : 0) {}
  constexpr StringRef(const char* data, size_t length) : ptr(data), len(length) {}
  // Borrows the string's buffer, so the view dangles once the string is destroyed or reallocates.
  StringRef(const std::string& text) : ptr(text.data()), len(text.size()) {}
  constexpr StringRef(std::string_view text) : ptr(text.data()), len(text.size()) {}

  constexpr const char* data() const { return ptr; }
  constexpr size_t size() const { return len; }
  constexpr bool empty() const { return len == 0; }
  constexpr iterator begin() const { return ptr; }
  constexpr iterator end() const { return ptr + len; }
  const unsigned char* bytes_begin() const { return reinterpret_cast<const unsigned char*>(ptr); }
  const unsigned char* bytes_end() const { return bytes_begin() + len; }

  // Copies the characters; the length test keeps a null pointer away from the std::string
  // constructor.
  std::string str() const { return len ? std::string(ptr, len) : std::string(); }
  constexpr operator std::string_view() const { return {ptr, len}; }

  // Precondition for front and back: the text is not empty. Like operator[], they do no bounds
  // check.
  constexpr char front() const { return ptr[0]; }
  constexpr char back() const { return ptr[len - 1]; }
  constexpr char operator[](size_t index) const { return ptr[index]; }

  /// Byte comparison: negative, zero or positive like memcmp, shorter first on
  /// a common prefix.
  int compare(StringRef other) const {
    // Only the shared length can be compared bytewise; the lengths break a tie. "ab" against "abc"
    // has 2 equal bytes, then 2 < 3 gives -1.
    size_t common = std::min(len, other.len);
    if (common) {
      int c = std::memcmp(ptr, other.ptr, common);
      if (c)
        return c < 0 ? -1 : 1;
    }
    if (len == other.len)
      return 0;
    return len < other.len ? -1 : 1;
  }
  bool equals(StringRef other) const {
    return len == other.len && (len == 0 || std::memcmp(ptr, other.ptr, len) == 0);
  }
  // Folds only A-Z, so bytes outside ASCII must match exactly, whatever the locale.
  bool equals_insensitive(StringRef other) const {
    if (len != other.len)
      return false;
    for (size_t i = 0; i < len; ++i)
      if (toLower(ptr[i]) != toLower(other.ptr[i]))
        return false;
    return true;
  }

  bool starts_with(StringRef prefix) const {
    return len >= prefix.len && (prefix.len == 0 || std::memcmp(ptr, prefix.ptr, prefix.len) == 0);
  }
  bool starts_with(char c) const { return len && ptr[0] == c; }
  // The length test comes first because ptr + len - suffix.len would otherwise point before the
  // text.
  bool ends_with(StringRef suffix) const {
    return len >= suffix.len &&
           (suffix.len == 0 || std::memcmp(ptr + len - suffix.len, suffix.ptr, suffix.len) == 0);
  }
  bool ends_with(char c) const { return len && ptr[len - 1] == c; }

  size_t find(char c, size_t from = 0) const {
    for (size_t i = from; i < len; ++i)
      if (ptr[i] == c)
        return i;
    return npos;
  }
  size_t find(StringRef needle, size_t from = 0) const {
    // Testing from > len first keeps len - from from wrapping around.
    if (from > len || needle.len > len - from)
      return npos;
    // An empty needle matches where the search starts, even at from == len.
    if (needle.empty())
      return from;
    for (size_t i = from; i + needle.len <= len; ++i)
      if (std::memcmp(ptr + i, needle.ptr, needle.len) == 0)
        return i;
    return npos;
  }
  size_t rfind(char c, size_t from = npos) const {
    // `from` is an exclusive bound: the first character examined is at from - 1. In "a.b.c",
    // rfind('.', 3) finds index 1, because index 3 itself is not looked at.
    size_t i = std::min(from, len);
    while (i > 0) {
      --i;
      if (ptr[i] == c)
        return i;
    }
    return npos;
  }
  size_t rfind(StringRef needle) const {
    if (needle.len > len)
      return npos;
    // i runs one above the candidate index so that the unsigned counter can stop at 0 and index 0
    // still gets tried. With 5 characters and a needle of 2, i goes from 4 to 1 and the indexes
    // tried are 3 to 0. An empty needle answers len.
    for (size_t i = len - needle.len + 1; i > 0; --i)
      if (needle.len == 0 || std::memcmp(ptr + i - 1, needle.ptr, needle.len) == 0)
        return i - 1;
    return npos;
  }
  size_t find_first_of(StringRef chars, size_t from = 0) const {
    for (size_t i = from; i < len; ++i)
      if (chars.find(ptr[i]) != npos)
        return i;
    return npos;
  }
  size_t find_first_not_of(StringRef chars, size_t from = 0) const {
    for (size_t i = from; i < len; ++i)
      if (chars.find(ptr[i]) == npos)
        return i;
    return npos;
  }
  // As in rfind, `from` is exclusive and npos means the whole text.
  size_t find_last_of(StringRef chars, size_t from = npos) const {
    size_t i = std::min(from, len);
    while (i > 0) {
      --i;
      if (chars.find(ptr[i]) != npos)
        return i;
    }
    return npos;
  }
  size_t find_last_not_of(StringRef chars, size_t from = npos) const {
    size_t i = std::min(from, len);
    while (i > 0) {
      --i;
      if (chars.find(ptr[i]) == npos)
        return i;
    }
    return npos;
  }
  bool contains(char c) const { return find(c) != npos; }
  bool contains(StringRef needle) const { return find(needle) != npos; }
  size_t count(char c) const {
    size_t n = 0;
    for (size_t i = 0; i < len; ++i)
      n += ptr[i] == c;
    return n;
  }

  /// Characters [start, start + n), clamped to the text.
  constexpr StringRef substr(size_t start, size_t n = npos) const {
    // start must be clamped first so that len - start cannot wrap; limiting n by that remainder
    // also avoids computing start + n, which would overflow for npos.
    start = std::min(start, len);
    return StringRef(ptr + start, std::min(n, len - start));
  }
  /// Characters [start, end), clamped to the text.
  constexpr StringRef slice(size_t start, size_t end) const {
    start = std::min(start, len);
    // std::clamp needs its lower bound not above its upper one, which the clamped start
    // guarantees. An end before start gives an empty view: slice(3, 1) of "abcde" is empty at
    // offset 3.
    end = std::clamp(end, start, len);
    return StringRef(ptr + start, end - start);
  }
  constexpr StringRef drop_front(size_t n = 1) const { return substr(std::min(n, len)); }
  constexpr StringRef drop_back(size_t n = 1) const { return substr(0, len - std::min(n, len)); }
  constexpr StringRef take_front(size_t n = 1) const { return substr(0, n); }
  constexpr StringRef take_back(size_t n = 1) const {
    return n >= len ? *this : drop_front(len - n);
  }
  // On a mismatch the view is left as it was, so callers can try one prefix after another.
  bool consume_front(StringRef prefix) {
    if (!starts_with(prefix))
      return false;
    *this = drop_front(prefix.len);
    return true;
  }
  bool consume_back(StringRef suffix) {
    if (!ends_with(suffix))
      return false;
    *this = drop_back(suffix.len);
    return true;
  }

  /// Splits around the first `separator`; without one, answers (*this, "").
  std::pair<StringRef, StringRef> split(char separator) const {
    size_t at = find(separator);
    if (at == npos)
      return {*this, StringRef()};
    return {slice(0, at), slice(at + 1, npos)};
  }
  // An empty separator matches at 0, giving an empty first half and the whole text as the second.
  std::pair<StringRef, StringRef> split(StringRef separator) const {
    size_t at = find(separator);
    if (at == npos)
      return {*this, StringRef()};
    return {slice(0, at), slice(at + separator.len, npos)};
  }
  // Splits around the last separator: "a=b=c" gives ("a=b", "c"), where split gives ("a", "b=c").
  // Without a separator the whole text is still the first half.
  std::pair<StringRef, StringRef> rsplit(char separator) const {
    size_t at = rfind(separator);
    if (at == npos)
      return {*this, StringRef()};
    return {slice(0, at), slice(at + 1, npos)};
  }
  /// Splits on every `separator` into `out` (appended to).
  void split(SmallVectorImpl<StringRef>& out, char separator, bool keepEmpty = true) const {
    // Each round cuts one piece off the front, and what remains after the last separator is the
    // final piece. "a,,b" gives "a", "", "b", or "a", "b" without keepEmpty. Empty text gives one
    // empty piece with keepEmpty and none without.
    StringRef rest = *this;
    while (true) {
      size_t at = rest.find(separator);
      if (at == npos)
        break;
      if (keepEmpty || at != 0)
        out.push_back(rest.slice(0, at));
      rest = rest.slice(at + 1, npos);
    }
    if (keepEmpty || !rest.empty())
      out.push_back(rest);
  }

  StringRef ltrim(StringRef chars = " \t\n\v\f\r") const {
    // When every character is in `chars` the search answers npos, and min turns that into len,
    // dropping everything.
    return drop_front(std::min(len, find_first_not_of(chars)));
  }
  StringRef rtrim(StringRef chars = " \t\n\v\f\r") const {
    size_t last = find_last_not_of(chars);
    // npos needs its own branch because last + 1 would wrap to 0; the empty result still points at
    // the start of the text.
    return last == npos ? StringRef(ptr, 0) : substr(0, last + 1);
  }
  StringRef trim(StringRef chars = " \t\n\v\f\r") const { return ltrim(chars).rtrim(chars); }
  // The view of the local c is used only during the call; the result points into the original
  // text.
  StringRef trim(char c) const { return trim(StringRef(&c, 1)); }

  std::string lower() const {
    std::string out = str();
    for (char& c : out)
      c = toLower(c);
    return out;
  }
  std::string upper() const {
    std::string out = str();
    for (char& c : out)
      if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    return out;
  }

  /// Parses the whole text as an integer in `radix` (0 picks the radix from a
  /// 0x/0b/0o/0 prefix, else 10). Signed targets accept a leading '-'.
  /// Returns true on ERROR (empty text, stray characters, overflow); `result`
  /// is then left unchanged.
  template <typename T> bool getAsInteger(unsigned radix, T& result) const {
    static_assert(std::is_integral_v<T>, "integer result required");
    if constexpr (std::is_signed_v<T>) {
      int64_t value;
      // The 64-bit value is checked against T's range before narrowing, so "300" into an int8_t is
      // an error instead of wrapping to 44. The short-circuit keeps `value` from being read when
      // parsing failed.
      if (getAsSigned(radix, value) || value < int64_t(std::numeric_limits<T>::min()) ||
          value > int64_t(std::numeric_limits<T>::max()))
        return true;
      result = T(value);
    } else {
      uint64_t value;
      if (getAsUnsigned(radix, value) || value > uint64_t(std::numeric_limits<T>::max()))
        return true;
      result = T(value);
    }
    return false;
  }

  /// Like getAsInteger, but parses the longest integer prefix and drops it
  /// from *this. Returns true on error.
  template <typename T> bool consumeInteger(unsigned radix, T& result) {
    // Works on a copy, so *this stays whole on every error path. For a signed T and radix 10,
    // "-12ab" scans to offset 3, parses "-12" and leaves "ab".
    StringRef text = *this;
    size_t digitsStart = 0;
    // An unsigned target does not skip the '-', so the scan below finds no digit and reports an
    // error.
    if constexpr (std::is_signed_v<T>)
      if (text.starts_with('-'))
        digitsStart = 1;
    unsigned actualRadix = radix;
    size_t prefixLength = 0;
    if (radix == 0)
      actualRadix = detectRadix(text.drop_front(digitsStart), prefixLength);
    size_t end = digitsStart + prefixLength;
    while (end < text.len && digitValue(text.ptr[end]) < actualRadix)
      ++end;
    // A sign or radix prefix alone is not a number: "-" and, with radix 0, "0x" fail here.
    if (end == digitsStart + prefixLength)
      return true;
    // Passes the caller's radix rather than actualRadix: the slice still carries its prefix, which
    // only radix 0 strips. Digits that overflow T fail here too, instead of being cut short.
    if (text.substr(0, end).getAsInteger(radix, result))
      return true;
    *this = text.drop_front(end);
    return false;
  }

private:
  static constexpr char toLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
  static constexpr unsigned digitValue(char c) {
    if (c >= '0' && c <= '9')
      return unsigned(c - '0');
    if (c >= 'a' && c <= 'z')
      return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z')
      return unsigned(c - 'A' + 10);
    // Above the largest accepted radix, 36, so the callers' comparison with the radix rejects any
    // non-digit.
    return 99;
  }
  static unsigned detectRadix(StringRef text, size_t& prefixLength) {
    prefixLength = 0;
    // The size test keeps a lone "0" decimal. With radix 0, "0x1f" gives 16 and a prefix of 2, and
    // "017" gives 8 and a prefix of 1.
    if (text.size() >= 2 && text[0] == '0') {
      char c = toLower(text[1]);
      if (c == 'x') {
        prefixLength = 2;
        return 16;
      }
      if (c == 'b') {
        prefixLength = 2;
        return 2;
      }
      if (c == 'o') {
        prefixLength = 2;
        return 8;
      }
      prefixLength = 1;
      return 8;
    }
    return 10;
  }
  bool getAsUnsigned(unsigned radix, uint64_t& result) const {
    StringRef text = *this;
    // Prefixes are recognised only here; with an explicit radix of 16, "0x1f" fails at the 'x'.
    if (radix == 0) {
      size_t prefixLength;
      radix = detectRadix(text, prefixLength);
      text = text.drop_front(prefixLength);
    }
    if (text.empty() || radix < 2 || radix > 36)
      return true;
    uint64_t value = 0;
    for (char c : text) {
      unsigned digit = digitValue(c);
      if (digit >= radix)
        return true;
      // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently. In
      // radix 10, after 1844674407370955161 a digit 5 still fits and gives the 64-bit maximum,
      // while for a 6 the bound drops to 1844674407370955160 and the text is rejected.
      if (value > (std::numeric_limits<uint64_t>::max() - digit) / radix)
        return true;
      value = value * radix + digit;
    }
    result = value;
    return false;
  }
  bool getAsSigned(unsigned radix, int64_t& result) const {
    StringRef text = *this;
    // Only one sign is taken; a second '-' reaches the digit loop and fails, and so does a '+'.
    bool negative = text.consume_front("-");
    uint64_t magnitude;
    if (text.getAsUnsigned(radix, magnitude))
      return true;
    if (negative) {
      // The negative side reaches one further than the positive, so a magnitude of exactly 2^63 is
      // allowed. Negating in unsigned arithmetic avoids the signed overflow that
      // -int64_t(magnitude) would hit for that value.
      if (magnitude > uint64_t(1) << 63)
        return true;
      result = int64_t(0 - magnitude);
    } else {
      if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
        return true;
      result = int64_t(magnitude);
    }
    return false;
  }
  // Not necessarily NUL-terminated, so reads must be bounded by len.
  const char* ptr = nullptr;
  size_t len = 0;
};

// Free functions rather than hidden friends, so that anything converting to
// StringRef (SmallString, say) compares with text too.
inline bool operator==(StringRef a, StringRef b) {
  return a.equals(b);
}
inline bool operator!=(StringRef a, StringRef b) {
  return !a.equals(b);
}
inline bool operator<(StringRef a, StringRef b) {
  return a.compare(b) < 0;
}
inline bool operator<=(StringRef a, StringRef b) {
  return a.compare(b) <= 0;
}
inline bool operator>(StringRef a, StringRef b) {
  return a.compare(b) > 0;
}
inline bool operator>=(StringRef a, StringRef b) {
  return a.compare(b) >= 0;
}

/// Byte hash of the text (defined in Hashing.cpp; include quarn/Hashing.h to
/// use the result).
hash_code hash_value(StringRef text);

//===----------------------------------------------------------------------===//
// SmallString
//===----------------------------------------------------------------------===//

/// A growable string with room for N characters inline.
template <unsigned N> class SmallString : public SmallVector<char, N> {
  using Base = SmallVector<char, N>;

public:
  SmallString() = default;
  SmallString(StringRef text) : Base(text.begin(), text.end()) {}
  SmallString(const char* text) : SmallString(StringRef(text)) {}
  SmallString(const std::string& text) : SmallString(StringRef(text)) {}
  template <typename It> SmallString(It first, It last) : Base(first, last) {}

  SmallString& operator=(StringRef text) {
    this->assign(text.begin(), text.end());
    return *this;
  }
  SmallString& operator+=(StringRef text) {
    this->append(text.begin(), text.end());
    return *this;
  }
  SmallString& operator+=(char c) {
    this->push_back(c);
    return *this;
  }
  using Base::append;
  // Declaring append here would hide the base class overloads; the using-declaration above keeps
  // them callable. The same holds for assign.
  void append(StringRef text) { Base::append(text.begin(), text.end()); }
  using Base::assign;
  void assign(StringRef text) { Base::assign(text.begin(), text.end()); }

  StringRef str() const { return StringRef(this->data(), this->size()); }
  // The view refers to this string's own storage, so growing or destroying the string invalidates
  // it.
  operator StringRef() const { return str(); }
  explicit operator std::string() const { return str().str(); }
  /// A NUL-terminated view; the terminator sits just past size().
  const char* c_str() {
    // push_back makes room and writes the terminator, and pop_back restores the size while the
    // byte stays behind. The next append overwrites it, so call c_str() again after any change.
    this->push_back('\0');
    this->pop_back();
    return this->data();
  }

  bool equals(StringRef other) const { return str() == other; }
  bool starts_with(StringRef prefix) const { return str().starts_with(prefix); }
  bool ends_with(StringRef suffix) const { return str().ends_with(suffix); }
  size_t find(char c, size_t from = 0) const { return str().find(c, from); }
  size_t find(StringRef s, size_t from = 0) const { return str().find(s, from); }
  StringRef substr(size_t start, size_t n = StringRef::npos) const {
    return str().substr(start, n);
  }
};

//===----------------------------------------------------------------------===//
// Twine
//===----------------------------------------------------------------------===//

/// A lazily concatenated message. Each side is empty, text, a character, an
/// integer or another Twine. Twines refer to their pieces: use one only while
/// the expression that built it is alive.
class Twine {
  // Tells which member of Child's union is live; a new kind needs a case in appendChild.
  enum class Kind : unsigned char {
    Empty,
    CString,
    Text,
    StdString,
    Char,
    Signed,
    Unsigned,
    Nested
  };
  struct Child {
    Kind kind = Kind::Empty;
    union {
      const char* cstring;
      struct {
        const char* data;
        size_t size;
      } text;
      const std::string* stdString;
      char character;
      long long sign;
      unsigned long long unsign;
      const Twine* nested;
    };
    Child() : cstring(nullptr) {}
  };

public:
  Twine() = default;
  Twine(const char* text) { setText(lhs, StringRef(text)); }
  Twine(StringRef text) { setText(lhs, text); }
  Twine(std::string_view text) { setText(lhs, StringRef(text)); }
  // Keeps the address of the string object, not its characters, so the string is read only when
  // the twine is rendered.
  Twine(const std::string& text) {
    lhs.kind = Kind::StdString;
    lhs.stdString = &text;
  }
  template <unsigned N> Twine(const SmallString<N>& text) { setText(lhs, text.str()); }
  // Without this overload a char would promote to int and print as a number: 'x' would give 120.
  Twine(char c) {
    lhs.kind = Kind::Char;
    lhs.character = c;
  }
  Twine(int v) { setSigned(v); }
  Twine(long v) { setSigned(v); }
  Twine(long long v) { setSigned(v); }
  Twine(unsigned v) { setUnsigned(v); }
  Twine(unsigned long v) { setUnsigned(v); }
  Twine(unsigned long long v) { setUnsigned(v); }

  // A copy holds the same pointers as the original, including one to a nested Twine, so it is
  // valid no longer than the original's pieces.
  Twine(const Twine&) = default;
  Twine& operator=(const Twine&) = delete;

  /// Leaves are copied into the result; only composite sides are referred
  /// to, so `a + b` never points at the temporaries it was built from.
  Twine concat(const Twine& suffix) const {
    Twine result;
    // In `a + b + c` the first sum holds two leaves. The second finds both its sides taken, so lhs
    // becomes a pointer to that temporary sum, which lives until the full expression ends, and c
    // is copied into rhs.
    result.lhs = asChild();
    result.rhs = suffix.asChild();
    return result;
  }

  // Looks at the kinds only: a Twine built from "" holds a Text piece and answers false although
  // it renders as nothing.
  bool isTriviallyEmpty() const { return lhs.kind == Kind::Empty && rhs.kind == Kind::Empty; }

  std::string str() const {
    std::string out;
    appendTo(out);
    return out;
  }
  // Appends to `out`, whereas toStringRef empties its buffer first.
  void toVector(SmallVectorImpl<char>& out) const {
    std::string text = str();
    out.append(text.begin(), text.end());
  }
  /// The text as a StringRef, using `buffer` as storage when needed.
  StringRef toStringRef(SmallVectorImpl<char>& buffer) const {
    // A single piece of text can be answered in place without touching `buffer`, so the result may
    // point at the original text. Characters, integers and sums have to be rendered, and then the
    // result lives only as long as the buffer is unchanged.
    if (rhs.kind == Kind::Empty) {
      if (lhs.kind == Kind::Text)
        return StringRef(lhs.text.data, lhs.text.size);
      if (lhs.kind == Kind::StdString)
        return StringRef(*lhs.stdString);
      if (lhs.kind == Kind::Empty)
        return StringRef();
    }
    buffer.clear();
    toVector(buffer);
    return StringRef(buffer.data(), buffer.size());
  }
  // Left before right, recursing through nested twines, reproduces the order of the source
  // expression.
  void appendTo(std::string& out) const {
    appendChild(out, lhs);
    appendChild(out, rhs);
  }
  /// Defined in raw_ostream.cpp.
  void print(raw_ostream& os) const;

private:
  Child asChild() const {
    // With one side empty the other is copied as it is, which keeps leaves by value and avoids a
    // needless level of nesting. Only a twine with both sides filled is referred to by address,
    // and it must then outlive the result.
    if (rhs.kind == Kind::Empty)
      return lhs;
    if (lhs.kind == Kind::Empty)
      return rhs;
    Child child;
    child.kind = Kind::Nested;
    child.nested = this;
    return child;
  }
  static void setText(Child& child, StringRef text) {
    child.kind = Kind::Text;
    child.text.data = text.data();
    child.text.size = text.size();
  }
  void setSigned(long long v) {
    lhs.kind = Kind::Signed;
    lhs.sign = v;
  }
  void setUnsigned(unsigned long long v) {
    lhs.kind = Kind::Unsigned;
    lhs.unsign = v;
  }
  static void appendChild(std::string& out, const Child& child) {
    switch (child.kind) {
    case Kind::Empty:
      return;
    case Kind::CString:
      if (child.cstring)
        out += child.cstring;
      return;
    case Kind::Text:
      out.append(child.text.data, child.text.size);
      return;
    case Kind::StdString:
      out += *child.stdString;
      return;
    case Kind::Char:
      out += child.character;
      return;
    case Kind::Signed:
      out += std::to_string(child.sign);
      return;
    case Kind::Unsigned:
      out += std::to_string(child.unsign);
      return;
    case Kind::Nested:
      child.nested->appendTo(out);
      return;
    }
  }

  Child lhs;
  Child rhs;
};

inline Twine operator+(const Twine& lhs, const Twine& rhs) {
  return lhs.concat(rhs);
}
inline Twine operator+(const char* lhs, StringRef rhs) {
  // Both Twines here are temporaries that die on return, but each is a single leaf, so concat
  // copies them and the result refers only to the caller's text.
  return Twine(lhs).concat(Twine(rhs));
}
inline Twine operator+(StringRef lhs, const char* rhs) {
  return Twine(lhs).concat(Twine(rhs));
}

inline std::string& operator+=(std::string& buffer, StringRef text) {
  return buffer.append(text.data(), text.size());
}

} // namespace quarn

#endif // QUARN_STRINGREF_H
