//===- parse_tables_test.cpp - The parser's name table and type cache ----===//
//
// The SSA-name table against a reference map under inserts and erasures
// that collide, the per-name definitions (inline or spilled) against a
// reference vector, and the type spelling cache against parses without it: the
// same results (also for spellings that end the text) and the same
// nesting-limit answers.
//
//===----------------------------------------------------------------------===//
#include "../lib/NameTable.h"
#include "../lib/ValueDefs.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/ir/BuiltinOps.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/Operation.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

/// Random inserts, erasures and lookups over `keys`, each answer checked
/// against a reference map; every `clearEvery` steps all stored names are
/// checked and the table starts afresh.
void checkAgainstReference(const std::vector<std::string>& keys, unsigned seed, int steps,
                           int clearEvery) {
  detail::NameTable<int> table;
  std::map<std::string, int> reference;
  std::mt19937 random(seed);
  for (int step = 0; step < steps; ++step) {
    const std::string& key = keys[random() % keys.size()];
    unsigned action = random() % 8;
    if (action < 4) {
      auto [value, inserted] = table.tryEmplace(key);
      ASSERT_EQ(inserted, !reference.count(key)) << key;
      if (inserted) {
        EXPECT_EQ(*value, 0) << key;
      }
      *value = step;
      reference[key] = step;
    } else if (action < 6) {
      EXPECT_EQ(table.erase(key), reference.erase(key) == 1) << key;
    } else {
      int* value = table.find(key);
      auto it = reference.find(key);
      ASSERT_EQ(value != nullptr, it != reference.end()) << key;
      if (value) {
        EXPECT_EQ(*value, it->second) << key;
      }
    }
    ASSERT_EQ(table.size(), reference.size());
    if (step % clearEvery == clearEvery - 1) {
      for (auto& [name, value] : reference) {
        int* found = table.find(name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(*found, value) << name;
      }
      table.clear();
      reference.clear();
      for (const std::string& k : keys)
        ASSERT_EQ(table.find(k), nullptr) << k;
    }
  }
  size_t visited = 0;
  for (auto& entry : table) {
    ++visited;
    EXPECT_EQ(reference.at(std::string(entry.first)), entry.second);
  }
  EXPECT_EQ(visited, reference.size());
}

TEST(NameTableTest, MatchesAReferenceMapUnderInsertsAndErasures) {
  // Few distinct keys and many operations: chains form, wrap around the
  // table's end and are cut by erasures.
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i)
    keys.push_back("%v" + std::to_string(i * 7919 % 1000));
  checkAgainstReference(keys, /*seed=*/23, /*steps=*/20000, /*clearEvery=*/5000);
}

TEST(NameTableTest, NumberedNamesMatchAReferenceMapWhicheverIndexHoldsThem) {
  // Names the dense per-prefix arrays take, names they must not take
  // (leading zeros, too many digits, no prefix), numbers far past the
  // others that only fit once the run has grown, and more prefixes than
  // the runs hold; each name must be found once, under its own spelling.
  std::vector<std::string> keys;
  const char* prefixes[] = {"%", "%v", "%arg", "^bb", "%a", "%b", "%c", "%d", "%e", "%f", "%x_"};
  for (const char* prefix : prefixes)
    for (int i = 0; i < 40; ++i)
      keys.push_back(prefix + std::to_string(i));
  for (int i = 0; i < 200; ++i)
    keys.push_back("%v" + std::to_string(1000 + i * 37));
  const char* odd[] = {"%v01",
                       "%v001",
                       "%00",
                       "%v0",
                       "%v1",
                       "%v999999999",
                       "%v1000000000",
                       "%v4294967296",
                       "%v18446744073709551617",
                       "7",
                       "007",
                       "%v",
                       "%",
                       "%v1x",
                       "%v12345678",
                       "%1234567890"};
  for (const char* key : odd)
    keys.push_back(key);
  checkAgainstReference(keys, /*seed=*/42, /*steps=*/60000, /*clearEvery=*/15000);
}

TEST(NameTableTest, AMillionSequentialNamesAndAFarOutlier) {
  // The parser's common case at scale, with a name numbered far beyond the
  // rest defined first (it must not make the table reach that far, and must
  // still be found after the run has grown past it).
  std::vector<std::string> keys;
  keys.push_back("%v900000");
  for (int i = 0; i < 1000000; ++i)
    keys.push_back("%v" + std::to_string(i));
  detail::NameTable<int> table;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto [value, inserted] = table.tryEmplace(keys[i]);
    ASSERT_EQ(inserted, i == 0 || keys[i] != keys[0]) << keys[i];
    if (inserted)
      *value = int(i);
  }
  EXPECT_EQ(table.size(), 1000000u);
  ASSERT_NE(table.find("%v900000"), nullptr);
  EXPECT_EQ(*table.find("%v900000"), 0);
  EXPECT_EQ(*table.find("%v899999"), 900000);
  EXPECT_TRUE(table.erase("%v900000"));
  EXPECT_EQ(table.find("%v900000"), nullptr);
  EXPECT_EQ(*table.find("%v0"), 1);
  EXPECT_EQ(*table.find("%v999999"), 1000000);
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find("%v5"), nullptr);
}

TEST(NameTableTest, AMovedTableKeepsItsNamesAndLeavesAnEmptyUsableOne) {
  // The parser moves name tables between scopes and a spare list; the run
  // found last must move with its table, never point into the other one.
  std::vector<std::string> names;
  for (const char* prefix : {"%v", "%arg", "%x"})
    for (int i = 0; i < 50; ++i)
      names.push_back(prefix + std::to_string(i));
  names.push_back("%plain");
  detail::NameTable<int> source;
  for (size_t i = 0; i < names.size(); ++i)
    *source.tryEmplace(names[i]).first = int(i);

  detail::NameTable<int> moved(std::move(source));
  EXPECT_TRUE(source.empty());
  for (const std::string& name : names)
    EXPECT_EQ(source.find(name), nullptr) << name;
  // The emptied table takes names of the same prefixes as a new one would.
  *source.tryEmplace("%v3").first = -3;
  EXPECT_EQ(*source.find("%v3"), -3);
  EXPECT_EQ(source.size(), 1u);
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_NE(moved.find(names[i]), nullptr) << names[i];
    EXPECT_EQ(*moved.find(names[i]), int(i)) << names[i];
  }

  source = std::move(moved);
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(*source.find("%v3"), 3);
  EXPECT_EQ(*source.find("%x49"), int(names.size()) - 2);
  EXPECT_TRUE(moved.tryEmplace("%x49").second);
  EXPECT_EQ(source.size(), names.size());
}

TEST(ValueDefsTest, MatchesAReferenceVectorInlineAndSpilled) {
  TavrelContext ctx;
  ctx.allowUnregisteredDialects();
  Type f32 = Float32Type::get(&ctx);
  Operation* op = Operation::create(UnknownLoc::get(&ctx), OperationName("t.op", &ctx),
                                    TypeRange(std::vector<Type>(4, f32)), ValueRange());
  const char text[] = "abcdefgh";
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    detail::ValueDefs defs;
    std::vector<detail::ValueDef> reference(1);
    // Mostly result 0 (the inline slot), now and then a higher number.
    int steps = int(random() % 12);
    for (int step = 0; step < steps; ++step) {
      size_t number = random() % 4 == 0 ? random() % 6 : 0;
      detail::ValueDef def;
      if (random() % 5 != 0)
        def = detail::ValueDef{op->getResult(unsigned(random() % 4)), text + random() % 8,
                               random() % 2 == 0};
      defs.set(number, def);
      if (reference.size() <= number)
        reference.resize(number + 1);
      reference[number] = def;
      if (random() % 4 == 0) {
        // Moves keep the contents and leave the source empty.
        detail::ValueDefs moved(std::move(defs));
        EXPECT_FALSE(defs.get(0).value);
        defs = std::move(moved);
      }
    }
    ASSERT_GE(defs.size(), 1u);
    for (size_t number = 0; number < 8; ++number) {
      detail::ValueDef want = number < reference.size() ? reference[number] : detail::ValueDef();
      detail::ValueDef got = defs.get(number);
      EXPECT_EQ(got.value, want.value) << round << " #" << number;
      EXPECT_EQ(got.loc, want.loc) << round << " #" << number;
      EXPECT_EQ(got.forwardRef, want.forwardRef) << round << " #" << number;
      EXPECT_TRUE(number < defs.size() || !got.value) << round << " #" << number;
    }
    defs.clear();
    EXPECT_FALSE(defs.get(0).value);
    EXPECT_EQ(defs.size(), 1u);
  }
  op->destroy();
}

class TypeCacheTest : public ::testing::Test {
protected:
  TypeCacheTest() { ctx.allowUnregisteredDialects(); }

  /// Parses `text`; the printed module, or the first error's message.
  std::string parse(const std::string& text) {
    std::string error;
    ScopedDiagnosticHandler handler(&ctx, [&](Diagnostic& diag) {
      if (error.empty())
        error = "error: " + diag.str();
      return success();
    });
    ParserConfig config(&ctx, /*verifyAfterParse=*/false);
    OwningOpRef<Operation*> module = parseSourceString(text, config);
    if (!module)
      return error.empty() ? "error" : error;
    std::string printed;
    quarn::raw_string_ostream os(printed);
    module.get()->print(os);
    os.flush();
    return printed;
  }

  TavrelContext ctx;
};

TEST_F(TypeCacheTest, RepeatedAndOverlappingSpellingsParseAsWithoutTheCache) {
  const std::string types[] = {"tensor<4xf32>",    "tensor<4x4xf32>",     "tensor<4xf32, \"enc\">",
                               "(f32) -> f32",     "(f32) -> (f32, f32)", "(f32) -> f32",
                               "vector<4xf32>",    "complex<f32>",        "tensor<4xf32>",
                               "(f32, f32) -> f32"};
  std::string all;
  for (const std::string& type : types) {
    std::string one = "\"t.op\"() {t = " + type + "} : () -> ()\n";
    std::string alone = parse(one);
    ASSERT_EQ(alone.find("error"), std::string::npos) << alone;
    all += one;
  }
  std::string together = parse(all);
  for (const std::string& type : types)
    EXPECT_NE(together.find("{t = " + type + "}"), std::string::npos) << together;
}

TEST_F(TypeCacheTest, SpellingsEndingTheBufferParseAsWithoutTheCache) {
  // Fewer key bytes than usual are left at the end of the text (for the
  // signature and for its result type); each type is seen mid-text first, so
  // a later lookup there meets a kept entry.
  const std::string types[] = {"tensor<4xf32>", "tensor<2x?xi8>", "vector<2xi8>", "complex<f32>"};
  for (const std::string& type : types) {
    std::string op = "\"t.op\"() : () -> " + type;
    std::string twice = parse(op + "\n" + op);
    ASSERT_EQ(twice.find("error"), std::string::npos) << twice;
    size_t first = twice.find("() -> " + type);
    ASSERT_NE(first, std::string::npos) << twice;
    EXPECT_NE(twice.find("() -> " + type, first + 1), std::string::npos) << twice;
    // A cut-off spelling at the end must not match the kept whole one.
    std::string cut = op.substr(0, op.size() - 1);
    EXPECT_EQ(parse(op + "\n" + cut), parse(cut)) << cut;
  }
}

TEST_F(TypeCacheTest, ACachedTypeStillCountsItsNestingInsideRegions) {
  // A function type nested 40 deep, seen first at the top level, then again
  // inside more and more regions: the answer must be the one without the
  // earlier sighting, up to and past the nesting limit.
  std::string type = "f32";
  for (int i = 0; i < 40; ++i)
    type = "(" + type + ") -> f32";
  std::string op = "\"t.op\"() {t = " + type + "} : () -> ()";
  for (int regions = 60; regions <= 130; regions += 2) {
    std::string nested = op;
    for (int i = 0; i < regions; ++i)
      nested = "\"t.wrap\"() ({\n" + nested + "\n}) : () -> ()";
    std::string alone = parse(nested);
    std::string afterSighting = parse(op + "\n" + nested);
    bool aloneFailed = alone.rfind("error", 0) == 0;
    bool afterFailed = afterSighting.rfind("error", 0) == 0;
    EXPECT_EQ(aloneFailed, afterFailed) << regions << " regions";
    if (aloneFailed && afterFailed) {
      EXPECT_EQ(alone, afterSighting) << regions << " regions";
    }
  }
}

} // namespace
