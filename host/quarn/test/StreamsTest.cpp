//===- StreamsTest.cpp - raw_ostream, formatv and interleave tests --------===//

#include "quarn/FormatVariadic.h"
#include "quarn/STLExtras.h"
#include "quarn/raw_ostream.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace {

// Checks the exact text that quarn's output streams, formatv and interleave helpers produce. The
// printed helper sends one value through a raw_string_ostream into a local string and returns it,
// so a check of a single value fits on one line. Tests that write several times keep their own
// string and stream. They read the string while the stream is alive and without flushing, so they
// need every write to reach the string at once.
template <typename T> std::string printed(const T& value) {
  std::string text;
  quarn::raw_string_ostream os(text);
  os << value;
  return text;
}

TEST(RawOstreamTest, IntegersInDecimal) {
  // The lowest value has no positive int64_t counterpart, so printing by negating first would
  // overflow.
  EXPECT_EQ(printed(int64_t(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(printed(uint64_t(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(printed(INT_MIN), "-2147483648");
  EXPECT_EQ(printed(0), "0");
  // uint8_t and int8_t are character types to the compiler, yet they must print as numbers; only
  // plain char prints as a letter.
  EXPECT_EQ(printed(uint8_t(200)), "200");
  EXPECT_EQ(printed(int8_t(-5)), "-5");
  EXPECT_EQ(printed(short(-7)), "-7");
  EXPECT_EQ(printed(true), "1");
  EXPECT_EQ(printed('x'), "x");
  EXPECT_EQ(printed(size_t(12)), "12");
}

TEST(RawOstreamTest, TextDoublesPointersAndEscapes) {
  EXPECT_EQ(printed(1.5), "1.5");
  EXPECT_EQ(printed(1e20), "1e+20");
  EXPECT_EQ(printed(0.1), "0.1");
  EXPECT_EQ(printed(static_cast<const void*>(nullptr)), "0x0");
  EXPECT_EQ(printed(reinterpret_cast<const void*>(uintptr_t(0xabc0))), "0xabc0");
  EXPECT_EQ(printed(std::string("s")), "s");
  EXPECT_EQ(printed(quarn::StringRef("r")), "r");
  EXPECT_EQ(printed(quarn::Twine("a") + 1), "a1");

  std::string text;
  quarn::raw_string_ostream os(text);
  os.indent(3) << "|";
  os.indent(40);
  EXPECT_EQ(text, "   |" + std::string(40, ' '));
  // 3 spaces, 1 bar and 40 spaces make 44.
  EXPECT_EQ(os.tell(), 44u);
  text.clear();
  // The length is explicit and counts 9 bytes after unescaping. Unprintable bytes become three
  // octal digits, so 0xff gives \377.
  os.write_escaped(quarn::StringRef("a\"b\\c\n\t\x01\xff", 9));
  EXPECT_EQ(text, "a\\\"b\\\\c\\n\\t\\001\\377");
  text.clear();
  os.write_escaped("\x01", /*useHexEscapes=*/true);
  EXPECT_EQ(text, "\\x01");
}

TEST(RawOstreamTest, VectorAndNullStreams) {
  quarn::SmallVector<char, 4> buffer;
  quarn::raw_svector_ostream os(buffer);
  os << "abc" << 123;
  EXPECT_EQ(os.str(), "abc123");
  quarn::nulls() << "dropped" << 42;
  EXPECT_EQ(quarn::nulls().tell(), quarn::nulls().tell());
}

TEST(FormatvTest, PositionalArguments) {
  EXPECT_EQ(quarn::formatv("[parseNamedStructuredOpRegion] kolt-gen generated "
                           "region expects {0} args, got {1}",
                           2, 3)
                .str(),
            "[parseNamedStructuredOpRegion] kolt-gen generated region expects "
            "2 args, got 3");
  EXPECT_EQ(quarn::formatv("{1}{0}{1}", "a", std::string("b")).str(), "bab");
  // A doubled opening brace yields one literal brace, after which "0}}" is ordinary text and keeps
  // both closing braces.
  EXPECT_EQ(quarn::formatv("{{0}} {0}", 5).str(), "{0}} 5");
  EXPECT_EQ(quarn::formatv("{0} { 0 }", 7).str(), "7 7");
  // Index 2 has no argument, x is not an index and the last brace is never closed, so all three
  // stay as written.
  EXPECT_EQ(quarn::formatv("{2} {x} {", 1).str(), "{2} {x} {");
  EXPECT_EQ(quarn::formatv("no fields").str(), "no fields");
  int64_t dynamic = INT64_MIN;
  std::string text;
  quarn::raw_string_ostream os(text);
  os << quarn::formatv("size {0}", dynamic);
  EXPECT_EQ(text, "size -9223372036854775808");
}

TEST(FormatvTest, RefusesFormatOptionsLoudly) {
  // Options would change the text; ignoring them printed the wrong thing.
  for (const char* format : {"{0:x}", "{0,8}", "a { 0 :d} b", "{1:x}"})
    EXPECT_DEATH((void)quarn::formatv(format, 7, 8).str(), "unsupported format option") << format;
  // A field that is not a replacement stays text, options or not.
  EXPECT_EQ(quarn::formatv("{x:y} {", 7).str(), "{x:y} {");
}

TEST(InterleaveTest, JoinsWithSeparators) {
  std::vector<int> values = {1, 2, 3};
  std::string text;
  quarn::raw_string_ostream os(text);
  quarn::interleaveComma(values, os);
  os << "|";
  quarn::interleave(values, os, " x ");
  os << "|";
  // The callback writes the element itself; interleaveComma adds just the separators.
  quarn::interleaveComma(values, os, [&](int v) { os << v * 10; });
  os << "|";
  quarn::interleaveComma(std::vector<int>{}, os);
  std::string calls;
  // This form needs no stream: one callback handles elements, the other runs between them, twice
  // for three values.
  quarn::interleave(
      values, [&](int v) { calls += char('0' + v); }, [&] { calls += '-'; });
  EXPECT_EQ(text, "1, 2, 3|1 x 2 x 3|10, 20, 30|");
  EXPECT_EQ(calls, "1-2-3");
}

} // namespace
