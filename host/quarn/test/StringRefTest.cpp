//===- StringRefTest.cpp - Text view, small string and twine tests --------===//

#include "quarn/StringRef.h"

#include <gtest/gtest.h>

#include <string>

using quarn::SmallString;
using quarn::StringRef;
using quarn::Twine;

namespace {

// Checks quarn's text types: how StringRef compares, searches, slices, trims and parses integers,
// then how Twine joins pieces and SmallString grows. The cases concentrate on boundaries, such as
// positions past the end, missing separators and values just outside an integer type. The integer
// parsers return true on error, so EXPECT_FALSE marks a successful parse. The consume calls shrink
// the view they are called on, which makes the order of those checks matter.
TEST(StringRefTest, ComparesLengthThenBytes) {
  const char buffer[] = "abc\0abd";
  // The explicit length keeps the bytes after the embedded NUL: 3 + 1 + 3 = 7, without the final
  // terminator.
  StringRef withNul(buffer, 7);
  EXPECT_EQ(withNul.size(), 7u);
  EXPECT_NE(withNul, StringRef("abc"));
  EXPECT_EQ(StringRef("abc"), std::string("abc"));
  EXPECT_NE(StringRef("abc"), StringRef("ABC")) << "case-sensitive";
  EXPECT_TRUE(StringRef("abc").equals_insensitive("ABC"));
  EXPECT_LT(StringRef("ab"), StringRef("abc"));
  EXPECT_LT(StringRef("abc"), StringRef("abd"));
  EXPECT_EQ(StringRef("b").compare("a"), 1);
  EXPECT_EQ(StringRef().compare(StringRef("")), 0);
  // Where char is signed, 0x80 reads as -128 and a signed comparison would sort it first.
  EXPECT_LT(StringRef("\x7f"), StringRef("\x80")) << "bytes compare unsigned";
  constexpr StringRef name = "kMemoizedIndexingMapsAttrName";
  static_assert(name.size() == 29);
}

TEST(StringRefTest, SearchAndSlicing) {
  StringRef text = "brivel.matmul.transpose";
  EXPECT_EQ(text.find('.'), 6u);
  EXPECT_EQ(text.rfind('.'), 13u);
  EXPECT_EQ(text.find("mat"), 7u);
  EXPECT_EQ(text.find("zzz"), StringRef::npos);
  EXPECT_EQ(text.rfind("a"), 16u);
  EXPECT_EQ(text.find('.', 7), 13u);
  // A start past the end finds nothing, even for an empty needle that would match at any valid
  // position.
  EXPECT_EQ(text.find("", 100), StringRef::npos);
  EXPECT_EQ(text.substr(7, 6), "matmul");
  // Out-of-range positions and counts are clamped to the 23 characters and give an empty result.
  EXPECT_EQ(text.substr(100), "");
  EXPECT_EQ(text.slice(7, 3), "") << "end before start is empty";
  EXPECT_EQ(text.drop_front(100), "");
  EXPECT_EQ(text.drop_back(10), "brivel.matmul");
  EXPECT_EQ(text.take_back(9), "transpose");
  auto [head, tail] = text.split('.');
  EXPECT_EQ(head, "brivel");
  EXPECT_EQ(tail, "matmul.transpose");
  // Without a separator the whole text lands in the first half.
  auto [whole, none] = StringRef("plain").split('.');
  EXPECT_EQ(whole, "plain");
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(text.rsplit('.').second, "transpose");
  EXPECT_EQ(StringRef("a::b").split("::").second, "b");
  quarn::SmallVector<StringRef, 4> parts;
  // The pieces are "a", "", "b" and ""; dropping the empty ones below leaves two.
  StringRef("a,,b,").split(parts, ',');
  EXPECT_EQ(parts.size(), 4u);
  parts.clear();
  StringRef("a,,b,").split(parts, ',', /*keepEmpty=*/false);
  EXPECT_EQ(parts.size(), 2u);
  EXPECT_TRUE(text.contains("matmul"));
  EXPECT_EQ(text.count('a'), 2u);
}

TEST(StringRefTest, ConsumeAndTrim) {
  StringRef text = "  #map0 = x  ";
  EXPECT_EQ(text.trim(), "#map0 = x");
  EXPECT_EQ(text.ltrim(), "#map0 = x  ");
  EXPECT_EQ(text.rtrim(), "  #map0 = x");
  EXPECT_EQ(StringRef("   ").trim(), "");
  EXPECT_EQ(StringRef("xxaxx").trim('x'), "a");
  StringRef rest = text.trim();
  EXPECT_TRUE(rest.consume_front("#"));
  // The first call already removed the '#', so this one fails and must leave the view as it is.
  EXPECT_FALSE(rest.consume_front("#"));
  EXPECT_TRUE(rest.consume_back("x"));
  EXPECT_EQ(rest, "map0 = ");
  EXPECT_TRUE(rest.starts_with("map"));
  EXPECT_TRUE(rest.ends_with("= "));
  EXPECT_FALSE(StringRef("ab").starts_with("abc"));
}

TEST(StringRefTest, GetAsIntegerReturnsTrueOnError) {
  struct Case {
    const char* text;
    // Radix 0 lets the prefix choose the base: 0x is 16, 0b is 2 and a leading 0 is 8, so "017" is
    // 15.
    unsigned radix;
    bool error;
    int64_t value;
  };
  const Case cases[] = {
      {"42", 10, false, 42},
      {"-42", 10, false, -42},
      {"9223372036854775807", 10, false, INT64_MAX},
      {"-9223372036854775808", 10, false, INT64_MIN},
      {"9223372036854775808", 10, true, 0},
      {"-9223372036854775809", 10, true, 0},
      {"0x1F", 0, false, 31},
      {"0b101", 0, false, 5},
      {"017", 0, false, 15},
      {"ff", 16, false, 255},
      {"", 10, true, 0},
      {"-", 10, true, 0},
      {"12a", 10, true, 0},
      {" 1", 10, true, 0},
      {"+1", 10, true, 0},
  };
  for (const Case& c : cases) {
    // 77 is no expected result in the table, so a write on a failed parse would show.
    int64_t value = 77;
    bool error = StringRef(c.text).getAsInteger(c.radix, value);
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(value, c.error ? 77 : c.value) << c.text << ": untouched on error";
  }
  uint64_t big = 0;
  EXPECT_FALSE(StringRef("18446744073709551615").getAsInteger(10, big));
  EXPECT_EQ(big, ~0ULL);
  EXPECT_TRUE(StringRef("18446744073709551616").getAsInteger(10, big));
  EXPECT_TRUE(StringRef("-1").getAsInteger(10, big)) << "unsigned rejects '-'";
  int8_t small = 0;
  // The range check uses the destination type: int8_t ends at 127, while -128 still fits.
  EXPECT_TRUE(StringRef("128").getAsInteger(10, small));
  EXPECT_FALSE(StringRef("-128").getAsInteger(10, small));
  EXPECT_EQ(small, -128);
  StringRef stream = "123abc";
  unsigned parsed = 0;
  // Unlike getAsInteger, which rejects "12a", this stops at the first non-digit and removes what
  // it parsed.
  EXPECT_FALSE(stream.consumeInteger(10, parsed));
  EXPECT_EQ(parsed, 123u);
  EXPECT_EQ(stream, "abc");
}

TEST(TwineTest, ConcatenatesMixedPieces) {
  std::string name = "tensor";
  StringRef suffix = "<4xf32>";
  // str() runs in the same full expression, while the temporary pieces are still alive.
  EXPECT_EQ((Twine("expected ") + name + suffix + ", got " + 3 + ' ' + -5 + " and " +
             uint64_t(18446744073709551615ULL))
                .str(),
            "expected tensor<4xf32>, got 3 -5 and 18446744073709551615");
  EXPECT_EQ(("a" + suffix).str(), "a<4xf32>");
  EXPECT_EQ(Twine().str(), "");
  EXPECT_TRUE(Twine().isTriviallyEmpty());
  quarn::SmallVector<char, 8> buffer;
  // Comparing data pointers, not text, shows that the result views suffix itself and not the
  // buffer.
  EXPECT_EQ(Twine(suffix).toStringRef(buffer).data(), suffix.data())
      << "a single piece needs no copy";
  // Two pieces have no contiguous storage, so the joined text is built in the buffer.
  EXPECT_EQ((Twine("x") + "y").toStringRef(buffer), "xy");
}

TEST(SmallStringTest, BehavesLikeAString) {
  SmallString<4> text("ab");
  // 2 + 6 = 8 characters exceed the inline 4; the later appends bring the length to 11.
  text += "cdefgh"; // grows past the inline room
  text += 'i';
  text.append(StringRef("jk"));
  EXPECT_EQ(text.str(), "abcdefghijk");
  StringRef view = text;
  EXPECT_EQ(view.size(), 11u);
  EXPECT_STREQ(text.c_str(), "abcdefghijk");
  EXPECT_TRUE(text == "abcdefghijk");
  text = StringRef("z");
  EXPECT_EQ(text, "z");
}

} // namespace
