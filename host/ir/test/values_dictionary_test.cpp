//===- values_dictionary_test.cpp - NamedAttrList and DictionaryAttr ------===//

#include "tavrel/ir/Builder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Context.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavrel;

namespace {

// Checks how named attributes go from an unsorted list to a sorted dictionary and how both answer
// lookups. A NamedAttrList keeps appended entries as given, duplicates and nulls included;
// building a dictionary drops the nulls, keeps the first remaining value of each name and sorts by
// bytes. The names() helper exposes the entry order, which lookups alone would not show. The last
// test covers access by position in an ArrayAttr.
class DictionaryTest : public ::testing::Test {
protected:
  TavrelContext ctx;
  Builder b{&ctx};

  SmallVector<std::string> names(DictionaryAttr dict) {
    SmallVector<std::string> out;
    for (const NamedAttribute& entry : dict)
      out.push_back(entry.getNameStr().str());
    return out;
  }
};

// Of the five entries, a is dropped for its null value and the second b loses to the first,
// leaving B = 2, ab and b = 1. B leads because upper case letters have lower byte values.
TEST_F(DictionaryTest, EntriesSortedByteOrderFirstWinsNoNulls) {
  DictionaryAttr dict = b.getDictionaryAttr({
      b.getNamedAttr("b", b.getI64IntegerAttr(1)),
      b.getNamedAttr("B", b.getI64IntegerAttr(2)),
      b.getNamedAttr("a", Attribute()),
      b.getNamedAttr("b", b.getI64IntegerAttr(3)),
      b.getNamedAttr("ab", b.getUnitAttr()),
  });
  EXPECT_EQ(names(dict), (SmallVector<std::string>{"B", "ab", "b"}));
  EXPECT_EQ(dict.get("b"), Attribute(b.getI64IntegerAttr(1)));
  EXPECT_FALSE(dict.get("a"));
  EXPECT_FALSE(dict.contains("a"));
  EXPECT_TRUE(dict.contains(b.getStringAttr("ab")));
  EXPECT_EQ(dict.getNamed("B")->getValue(), Attribute(b.getI64IntegerAttr(2)));
  EXPECT_EQ(dict.size(), 3u);
  // The order given does not matter for identity.
  DictionaryAttr same = b.getDictionaryAttr({
      b.getNamedAttr("ab", b.getUnitAttr()),
      b.getNamedAttr("b", b.getI64IntegerAttr(1)),
      b.getNamedAttr("B", b.getI64IntegerAttr(2)),
  });
  EXPECT_EQ(dict, same);
}

TEST_F(DictionaryTest, LookupInLargeDictionaries) {
  SmallVector<NamedAttribute> entries;
  // The condition decrements i, so the body sees 39 down to 0 and the input arrives unsorted. Byte
  // order puts k10 before k2, so a search assuming numeric order would miss keys.
  for (int i = 40; i-- > 0;)
    entries.push_back(b.getNamedAttr("k" + std::to_string(i), b.getI64IntegerAttr(i)));
  DictionaryAttr dict = b.getDictionaryAttr(entries);
  for (int i = 0; i < 40; ++i) {
    std::string key = "k" + std::to_string(i);
    EXPECT_EQ(dict.get(key), Attribute(b.getI64IntegerAttr(i))) << key;
    EXPECT_EQ(dict.get(b.getStringAttr(key)), Attribute(b.getI64IntegerAttr(i)));
  }
  // The absent keys probe different places: k40 would sit between k4 and k5, and k before the
  // first entry.
  EXPECT_FALSE(dict.get("k40"));
  EXPECT_FALSE(dict.get("k"));
  EXPECT_FALSE(dict.get(StringAttr()));
}

TEST_F(DictionaryTest, NamedAttrListKeepsInsertionOrderUntilDictionary) {
  NamedAttrList list;
  list.append("z", b.getI64IntegerAttr(1));
  list.append("a", Attribute());
  list.push_back(b.getNamedAttr("m", b.getI64IntegerAttr(2)));
  list.append("z", b.getI64IntegerAttr(3));
  list.append("a", b.getI64IntegerAttr(4));
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list.begin()->getNameStr(), "z");
  EXPECT_EQ(list.get("z"), Attribute(b.getI64IntegerAttr(1)));
  // List lookup stops at the first a, whose value is null, although a later a holds 4. The
  // dictionary below skips the null and yields 4.
  EXPECT_FALSE(list.get("a"));

  DictionaryAttr dict = list.getDictionary(&ctx);
  EXPECT_EQ(names(dict), (SmallVector<std::string>{"a", "m", "z"}));
  EXPECT_EQ(dict.get("z"), Attribute(b.getI64IntegerAttr(1)));
  // The null entry means "unset"; the later value of the name counts.
  EXPECT_EQ(dict.get("a"), Attribute(b.getI64IntegerAttr(4)));
}

TEST_F(DictionaryTest, NamedAttrListSetAndErase) {
  NamedAttrList list;
  list.append("x", b.getI64IntegerAttr(1));
  list.append("y", b.getI64IntegerAttr(2));
  list.append("x", b.getI64IntegerAttr(3));
  // set overwrites the first x, returns its old value 1 and removes the later x, so x, y, x
  // becomes x = 9, y = 2.
  EXPECT_EQ(list.set("x", b.getI64IntegerAttr(9)), Attribute(b.getI64IntegerAttr(1)));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.get("x"), Attribute(b.getI64IntegerAttr(9)));
  // A new name is added, and with no old value to hand back the result is null.
  EXPECT_FALSE(list.set("w", b.getUnitAttr()));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list.erase("y"), Attribute(b.getI64IntegerAttr(2)));
  EXPECT_FALSE(list.erase("y"));
  EXPECT_FALSE(list.getNamed("y"));
  EXPECT_EQ(list.getNamed(b.getStringAttr("w"))->getValue(), Attribute(b.getUnitAttr()));

  // x and w are left in that order; the trip through the dictionary sorts them, so w now comes
  // first.
  NamedAttrList fromDict(list.getDictionary(&ctx));
  EXPECT_EQ(fromDict.size(), 2u);
  EXPECT_EQ(fromDict.begin()->getNameStr(), "w");
}

TEST_F(DictionaryTest, ArrayAttrAccess) {
  ArrayAttr array = b.getI64ArrayAttr({4, 5});
  EXPECT_EQ(array.size(), 2u);
  EXPECT_EQ(array.get(1), Attribute(b.getI64IntegerAttr(5)));
  EXPECT_FALSE(array.get(2));
  // getAsRange gives the elements as typed attributes, while getAsValueRange unwraps them to plain
  // values such as StringRef.
  SmallVector<IntegerAttr> ints = array.getAsRange<IntegerAttr>();
  EXPECT_EQ(ints[0].getInt(), 4);
  EXPECT_EQ(b.getStrArrayAttr({"a", "b"}).getAsValueRange<StringAttr>(),
            (SmallVector<StringRef>{"a", "b"}));
}

} // namespace
