//===- kolt_properties_test.cpp - Properties hooks of the generated ops ---===//
//
// The conversions of the properties record to and from dictionaries and
// inherent attributes, with their messages: the segment keys (new and legacy),
// wrong kinds, the strict parsed form, defaults that stay out of every form,
// and the empty-properties ops.
//
//===----------------------------------------------------------------------===//

#include "kolt_test_support.h"

using namespace tavrel;
using namespace tavrel::brivel;
using tavrel::kolttest::MultiOp;
using tavrel::kolttest::PackLikeOp;

namespace kolt_test {
namespace {

/// An emitter that opens an error at `loc` in the fixture's context.
struct Emitter {
  Location loc;
  InFlightDiagnostic operator()() const { return emitError(loc); }
};

// Adds an error emitter to the base fixture. The emitter is kept as a member because function_ref
// does not own the callable it points to; one built from a temporary would dangle once the
// statement that made it ended.
class KoltPropertiesTest : public KoltTest {
protected:
  function_ref<InFlightDiagnostic()> emitter() { return emit; }
  // Base classes are constructed before members, so loc() already has the fixture's context when
  // this initializer runs.
  Emitter emit{loc()};
};

//===----------------------------------------------------------------------===//
// setPropertiesFromAttr on the segment counts
//===----------------------------------------------------------------------===//

struct SegmentCase {
  // Becomes the suffix of the test name, so it must be unique in the table and made of letters,
  // digits or underscores, as GoogleTest requires.
  const char* name;
  // Entries of the dictionary: key and counts (an empty key is not added).
  const char* firstKey;
  // Not read when firstKey is empty. Its length is free, so a case can pass too many counts or too
  // few.
  std::vector<int32_t> firstValue;
  const char* secondKey;
  std::vector<int32_t> secondValue;
  // Also decides what is expected of the diagnostics: a prefixed message on failure, none on
  // success.
  bool succeeds;
  std::array<int32_t, 2> counts; // after the call, starting from {7, 7}
};

class KoltSegmentKeysTest : public KoltPropertiesTest,
                            public ::testing::WithParamInterface<SegmentCase> {};

// Starts from known counts, converts a dictionary built from the case, and then compares the
// result, the counts and the message. The counts are compared on failure too, which pins down that
// a rejected value leaves them alone.
TEST_P(KoltSegmentKeysTest, ConvertsTheCounts) {
  const SegmentCase& c = GetParam();
  SmallVector<std::pair<StringRef, Attribute>> entries;
  // Looks at the first character, so an empty string means no entry. The pointer itself must not
  // be null.
  if (*c.firstKey)
    entries.push_back({c.firstKey, i32Array(c.firstValue)});
  if (*c.secondKey)
    entries.push_back({c.secondKey, i32Array(c.secondValue)});
  // Present in every case, so each success also shows that this conversion passes over keys it
  // does not know. The strict parsed form, tested further down, rejects them.
  entries.push_back({"unrelated", str("ignored")});
  FillOp::Properties prop;
  // No case supplies a 7, so {7, 7} afterwards means that nothing was written.
  prop.operandSegmentSizes = {7, 7};
  LogicalResult result = FillOp::setPropertiesFromAttr(prop, dict(entries), emitter());
  EXPECT_EQ(succeeded(result), c.succeeds);
  EXPECT_EQ(prop.operandSegmentSizes, c.counts);
  // rfind with position 0 can match only at the start, which makes this a prefix test. The rest of
  // the message is left open. A failure under the legacy key is expected to carry the new key's
  // name as well.
  if (!c.succeeds)
    EXPECT_EQ(diags.only().rfind("for `operandSegmentSizes`: ", 0), 0u) << diags.only();
  else
    EXPECT_TRUE(diags.messages().empty());
}

// FillOp has two operand segments, so three counts or one are rejected. In
// MalformedLegacyBesideNew the legacy entry has three counts and would fail if it were converted;
// the expected success with {3, 0} shows that it is not consulted once the new key is there.
INSTANTIATE_TEST_SUITE_P(
    Kolt, KoltSegmentKeysTest,
    ::testing::Values(
        SegmentCase{"NewKey", "operandSegmentSizes", {2, 1}, "", {}, true, {2, 1}},
        SegmentCase{"LegacyKeyAlone", "operand_segment_sizes", {2, 1}, "", {}, true, {2, 1}},
        SegmentCase{"NewKeyWinsOverLegacy",
                    "operandSegmentSizes",
                    {2, 1},
                    "operand_segment_sizes",
                    {5, 5},
                    true,
                    {2, 1}},
        SegmentCase{"MalformedLegacyBesideNew",
                    "operandSegmentSizes",
                    {3, 0},
                    "operand_segment_sizes",
                    {1, 2, 3},
                    true,
                    {3, 0}},
        SegmentCase{"NeitherKeyLeavesCounts", "", {}, "", {}, true, {7, 7}},
        SegmentCase{
            "WrongLengthIsRejected", "operandSegmentSizes", {1, 2, 3}, "", {}, false, {7, 7}},
        SegmentCase{
            "RejectedLegacyKeyKeepsPrefix", "operand_segment_sizes", {4}, "", {}, false, {7, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KoltPropertiesTest, SegmentValueOfAnotherKindIsRejectedWithPrefix) {
  FillOp::Properties prop;
  // Two entries is the right length, so the 64-bit element kind is all that can cause the
  // rejection.
  auto attr = dict({{"operandSegmentSizes", i64Array({1, 1})}});
  EXPECT_TRUE(failed(FillOp::setPropertiesFromAttr(prop, attr, emitter())));
  EXPECT_EQ(diags.only().rfind("for `operandSegmentSizes`: ", 0), 0u);
  // Without an emitter the same failure reports nothing.
  diags.clear();
  // A null function_ref must not be called, so the conversion has to test the emitter before it
  // reports. The failure result must not depend on having one.
  EXPECT_TRUE(failed(FillOp::setPropertiesFromAttr(prop, attr, nullptr)));
  EXPECT_TRUE(diags.messages().empty());
}

// Covers both entry points, the plain and the parsed one, on records with fields and on the empty
// record. Even ops without properties insist on a dictionary, although they have nothing to store
// from it.
TEST_F(KoltPropertiesTest, NonDictionaryIsRejectedEverywhere) {
  Attribute notADict = i64Array({1});
  FillOp::Properties fill;
  IndexOp::Properties index;
  MultiOp::Properties multi;
  EmptyProperties empty;
  EXPECT_TRUE(failed(FillOp::setPropertiesFromAttr(fill, notADict, emitter())));
  EXPECT_TRUE(failed(IndexOp::setPropertiesFromAttr(index, notADict, emitter())));
  EXPECT_TRUE(failed(MultiOp::setPropertiesFromParsedAttr(multi, notADict, emitter())));
  EXPECT_TRUE(failed(MapOp::setPropertiesFromAttr(empty, notADict, emitter())));
  EXPECT_TRUE(failed(YieldOp::setPropertiesFromParsedAttr(empty, notADict, emitter())));
  auto messages = diags.messages();
  // One message per call above. The assertion ends the test on a mismatch, so the loop does not
  // pass on an empty or short list.
  ASSERT_EQ(messages.size(), 5u);
  for (const std::string& m : messages)
    EXPECT_EQ(m, "expected DictionaryAttr to set properties");
}

//===----------------------------------------------------------------------===//
// Attribute fields
//===----------------------------------------------------------------------===//

TEST_F(KoltPropertiesTest, WrongKindNamesTheFieldAndKeepsEarlierFields) {
  // Record order: dilations, doc, indexing_maps, strides; "doc" fails after
  // "dilations" was stored, and nothing after it is looked at.
  MultiOp::Properties prop;
  // Differs from the strides value, so a value stored in the wrong field would be noticed.
  auto dilations = elements({2}, {2, 2});
  auto strides = elements({2}, {3, 3});
  auto attr = dict({{"dilations", dilations},
                    {"doc", intAttr(4)},
                    {"indexing_maps", identityMaps(2, 1)},
                    {"strides", strides}});
  // Fields are converted one after another with no rollback: after a failure the record holds a
  // mix of new and old values, so a caller must not treat it as unchanged.
  EXPECT_TRUE(failed(MultiOp::setPropertiesFromAttr(prop, attr, emitter())));
  // The message ends with the printed attribute, type included, so intAttr(4) shows up as `4 :
  // i64`.
  EXPECT_EQ(diags.only(), "Invalid attribute `doc` in property conversion: 4 : i64");
  EXPECT_EQ(prop.dilations, dilations);
  EXPECT_FALSE(prop.indexing_maps);
  EXPECT_FALSE(prop.strides);
}

TEST_F(KoltPropertiesTest, IndexDimOfAnotherKind) {
  IndexOp::Properties prop;
  EXPECT_TRUE(failed(IndexOp::setPropertiesFromAttr(prop, dict({{"dim", str("x")}}), emitter())));
  EXPECT_EQ(diags.only(), "Invalid attribute `dim` in property conversion: \"x\"");
  // A missing entry leaves the field as it was and succeeds.
  prop.dim = intAttr(3);
  // Because absent entries do not reset anything, converting into a record that was used before
  // keeps its old values. Start from a fresh record when the dictionary should be the whole truth.
  EXPECT_TRUE(succeeded(IndexOp::setPropertiesFromAttr(prop, dict({}), emitter())));
  EXPECT_EQ(prop.dim, intAttr(3));
}

TEST_F(KoltPropertiesTest, DictionaryRoundTrip) {
  MultiOp::Properties prop;
  // Two fields and the counts are set, strides and dilations are not, which gives the three
  // entries expected below.
  prop.indexing_maps = identityMaps(1, 2);
  prop.doc = str("text");
  prop.operandSegmentSizes = {1, 2};
  Attribute attr = MultiOp::getPropertiesAsAttr(ctx(), prop);
  // The conversion may return null, as it does for an IndexOp record without dim, so the cast has
  // to accept null.
  auto asDict = dyn_cast_or_null<DictionaryAttr>(attr);
  ASSERT_TRUE(asDict);
  // Unset fields stay out; the counts are always there.
  EXPECT_EQ(asDict.size(), 3u);
  EXPECT_FALSE(asDict.get("strides"));
  // The counts are written under the new key; the legacy spelling is accepted on input.
  EXPECT_EQ(asDict.get("operandSegmentSizes"), i32Array({1, 2}));
  MultiOp::Properties back;
  EXPECT_TRUE(succeeded(MultiOp::setPropertiesFromAttr(back, attr, emitter())));
  EXPECT_EQ(back, prop);
  // Records that compare equal must hash equal, even when one of them was rebuilt from a
  // dictionary.
  EXPECT_EQ(MultiOp::computePropertiesHash(back), MultiOp::computePropertiesHash(prop));
}

TEST_F(KoltPropertiesTest, PropertiesAsAttrNullOnlyWithoutCounts) {
  IndexOp::Properties index;
  // With no field set and no counts to write, the answer is a null attribute and not an empty
  // dictionary.
  EXPECT_FALSE(IndexOp::getPropertiesAsAttr(ctx(), index));
  index.dim = intAttr(0);
  EXPECT_EQ(IndexOp::getPropertiesAsAttr(ctx(), index), dict({{"dim", intAttr(0)}}));
  FillOp::Properties fill;
  // A default record already yields {0, 0}: the counts have no unset state, so an op that carries
  // them gets a dictionary even when nothing else is set.
  EXPECT_EQ(FillOp::getPropertiesAsAttr(ctx(), fill),
            dict({{"operandSegmentSizes", i32Array({0, 0})}}));
  EXPECT_FALSE(MapOp::getPropertiesAsAttr(ctx(), EmptyProperties()));
}

//===----------------------------------------------------------------------===//
// Inherent attributes one by one
//===----------------------------------------------------------------------===//

TEST_F(KoltPropertiesTest, GetInherentAttr) {
  MultiOp::Properties prop;
  prop.operandSegmentSizes = {2, 1};
  // A property's name answers present, null when unset.
  auto strides = MultiOp::getInherentAttr(ctx(), prop, "strides");
  ASSERT_TRUE(strides.has_value());
  EXPECT_FALSE(*strides);
  EXPECT_EQ(MultiOp::getInherentAttr(ctx(), prop, "operandSegmentSizes"),
            std::optional<Attribute>(i32Array({2, 1})));
  // Reading accepts the legacy spelling too and returns the same value, so callers that use the
  // older name keep working.
  EXPECT_EQ(MultiOp::getInherentAttr(ctx(), prop, "operand_segment_sizes"),
            std::optional<Attribute>(i32Array({2, 1})));
  // Near misses: wrong case, a missing final letter, another word and the empty string. Names must
  // match exactly.
  for (StringRef other : {"operandsegmentsizes", "operandSegmentSize", "cast", ""})
    EXPECT_FALSE(MultiOp::getInherentAttr(ctx(), prop, other).has_value()) << other.str();
  EXPECT_FALSE(YieldOp::getInherentAttr(ctx(), EmptyProperties(), "values").has_value());
}

struct SetInherentCase {
  const char* name;
  const char* key;
  // A tag and not an attribute, because the table is built outside any test, where there is no
  // fixture context to create attributes in. The test body turns the tag into a value.
  enum { I32x2, I32x3, I64x2, String, Null, Elements } value;
  std::array<int32_t, 2> counts; // from {5, 6}
  // The field starts out set, so false means that the call cleared it.
  bool stridesSet;               // from set
};

class KoltSetInherentTest : public KoltPropertiesTest,
                            public ::testing::WithParamInterface<SetInherentCase> {};

// setInherentAttr returns nothing and takes no emitter, so its effect on the record is the one
// thing to check. Both the counts and strides are compared in every case, to catch a call that
// touches the wrong one.
TEST_P(KoltSetInherentTest, TakesOnlyTheFieldsKind) {
  const SetInherentCase& c = GetParam();
  MultiOp::Properties prop;
  prop.operandSegmentSizes = {5, 6};
  prop.strides = elements({2}, {1, 1});
  Attribute value;
  switch (c.value) {
  case SetInherentCase::I32x2:
    value = i32Array({3, 1});
    break;
  case SetInherentCase::I32x3:
    value = i32Array({3, 1, 1});
    break;
  case SetInherentCase::I64x2:
    value = i64Array({3, 1});
    break;
  case SetInherentCase::String:
    value = str("s");
    break;
  // Leaves value as the null attribute it was initialized to.
  case SetInherentCase::Null:
    break;
  case SetInherentCase::Elements:
    value = elements({2}, {4, 4});
    break;
  }
  MultiOp::setInherentAttr(prop, c.key, value);
  EXPECT_EQ(prop.operandSegmentSizes, c.counts);
  EXPECT_EQ(static_cast<bool>(prop.strides), c.stridesSet);
  EXPECT_TRUE(diags.messages().empty());
}

// The two sorts of property treat a bad value differently. Counts of the wrong kind or length, or
// null, are ignored and {5, 6} stays. An attribute field is overwritten with null instead, so a
// string given for strides drops the old value. The name "stride" matches nothing and changes
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Kolt, KoltSetInherentTest,
    ::testing::Values(
        SetInherentCase{"Counts", "operandSegmentSizes", SetInherentCase::I32x2, {3, 1}, true},
        SetInherentCase{
            "LegacyCounts", "operand_segment_sizes", SetInherentCase::I32x2, {3, 1}, true},
        SetInherentCase{
            "ThreeCountsIgnored", "operandSegmentSizes", SetInherentCase::I32x3, {5, 6}, true},
        SetInherentCase{
            "I64CountsIgnored", "operandSegmentSizes", SetInherentCase::I64x2, {5, 6}, true},
        SetInherentCase{
            "NullCountsIgnored", "operandSegmentSizes", SetInherentCase::Null, {5, 6}, true},
        SetInherentCase{"WrongKindClearsField", "strides", SetInherentCase::String, {5, 6}, false},
        SetInherentCase{"NullClearsField", "strides", SetInherentCase::Null, {5, 6}, false},
        SetInherentCase{"FieldOfItsKind", "strides", SetInherentCase::Elements, {5, 6}, true},
        SetInherentCase{"UnknownName", "stride", SetInherentCase::String, {5, 6}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KoltPropertiesTest, PopulateInherentAttrsInRecordOrder) {
  MultiOp::Properties prop;
  // Assigned before dilations on purpose: the expected order then has to come from the record and
  // not from the order of assignment.
  prop.strides = elements({2}, {1, 2});
  prop.dilations = elements({2}, {3, 4});
  prop.operandSegmentSizes = {1, 1};
  NamedAttrList list;
  MultiOp::populateInherentAttrs(ctx(), prop, list);
  std::vector<std::string> names;
  for (const NamedAttribute& entry : list)
    names.push_back(entry.getNameStr().str());
  // Unset doc and indexing_maps are left out; the counts come last.
  EXPECT_EQ(names, (std::vector<std::string>{"dilations", "strides", "operandSegmentSizes"}));
  // The list is not searched first: a second call appends again.
  MultiOp::populateInherentAttrs(ctx(), prop, list);
  // Three entries from each call. A caller that wants unique names must start with a list that
  // lacks them.
  EXPECT_EQ(list.size(), 6u);
}

//===----------------------------------------------------------------------===//
// verifyInherentAttrs: the attribute constraints on a list
//===----------------------------------------------------------------------===//

struct InherentCheckCase {
  // Also selects the op: ChecksTheConstraints reads the prefix, "Reduce" or "Index", and takes
  // kolttest.multi for any other name. Renaming a case can therefore send it to a different op.
  const char* name;
  // A list and not a map, so a case controls the order in which attributes are appended. The ids
  // are the case labels of pick().
  std::vector<std::pair<const char*, int>> entries; // attribute picked by id
  const char* message;                              // empty: succeeds
};

class KoltVerifyInherentTest : public KoltPropertiesTest,
                               public ::testing::WithParamInterface<InherentCheckCase> {
protected:
  // Builds the attribute for an id at run time, since the parameter table has no context to create
  // attributes in. A new id needs a case here; an id without one yields a null attribute.
  Attribute pick(int id) {
    switch (id) {
    case 0:
      return i64Array({0, 0});
    case 1:
      return i64Array({});
    case 2:
      return i64Array({3});
    case 3:
      return i64Array({2, 1});
    case 4:
      return i64Array({0, 2, 5});
    case 5:
      return intAttr(-1);
    case 6:
      return intAttr(2);
    case 7:
      return intAttr(2, 32);
    case 8:
      return elements({2}, {1, 1}, 32);
    case 9:
      return elements({1}, {1});
    case 10:
      return elements({2}, {1, 1});
    case 11:
      return ArrayAttr::get(ctx(), {str("m")});
    case 12:
      return ArrayAttr::get(ctx(), {});
    }
    return {};
  }
  // Goes through the registered operation name, as generic code does, and not through the op
  // class. This needs the op's dialect to be loaded, which the fixture's constructor takes care
  // of. The copy keeps the caller's list out of reach of the hook.
  LogicalResult run(StringRef opName, const NamedAttrList& list) {
    NamedAttrList copy = list;
    auto name = RegisteredOperationName::lookup(opName, ctx());
    // ASSERT_TRUE cannot be used here: it returns without a value, and this function returns a
    // LogicalResult.
    EXPECT_TRUE(name.has_value());
    return name->verifyInherentAttrs(copy, emit);
  }
};

TEST_P(KoltVerifyInherentTest, ChecksTheConstraints) {
  const InherentCheckCase& c = GetParam();
  NamedAttrList list;
  for (auto& [key, id] : c.entries)
    list.append(key, pick(id));
  StringRef opName = StringRef(c.name).starts_with("Reduce")  ? "brivel.reduce"
                     : StringRef(c.name).starts_with("Index") ? "brivel.index"
                                                              : "kolttest.multi";
  LogicalResult result = run(opName, list);
  // An empty message stands for success, and then no diagnostic may have been emitted either.
  if (!*c.message) {
    EXPECT_TRUE(succeeded(result));
    EXPECT_TRUE(diags.messages().empty());
    return;
  }
  EXPECT_TRUE(failed(result));
  // Compares the whole text, so rewording a constraint's description means updating the table.
  EXPECT_EQ(diags.only(), c.message);
}

// Increasing order is strict: {0, 0} fails just as {2, 1} does, while {0, 2, 5}, a single entry
// and an empty list pass. A wrong kind gives the same message as a wrong order. For dim, -1 fails
// on its value and a 32-bit 2 on its width. IndexAbsent passes the same -1 under another name and
// succeeds, so a missing dim is not an error here and unknown names are not checked.
INSTANTIATE_TEST_SUITE_P(
    Kolt, KoltVerifyInherentTest,
    ::testing::Values(
        InherentCheckCase{"ReduceEqualNeighbours",
                          {{"dimensions", 0}},
                          "attribute 'dimensions' failed to satisfy constraint: i64 dense array "
                          "attribute should be in increasing order"},
        InherentCheckCase{"ReduceEmpty", {{"dimensions", 1}}, ""},
        InherentCheckCase{"ReduceOne", {{"dimensions", 2}}, ""},
        InherentCheckCase{"ReduceDecreasing",
                          {{"dimensions", 3}},
                          "attribute 'dimensions' failed to satisfy constraint: i64 dense array "
                          "attribute should be in increasing order"},
        InherentCheckCase{"ReduceIncreasing", {{"dimensions", 4}}, ""},
        InherentCheckCase{"ReduceWrongKind",
                          {{"dimensions", 6}},
                          "attribute 'dimensions' failed to satisfy constraint: i64 dense array "
                          "attribute should be in increasing order"},
        InherentCheckCase{"IndexNegative",
                          {{"dim", 5}},
                          "attribute 'dim' failed to satisfy constraint: 64-bit signless integer "
                          "attribute whose minimum value is 0"},
        InherentCheckCase{"IndexI32",
                          {{"dim", 7}},
                          "attribute 'dim' failed to satisfy constraint: 64-bit signless integer "
                          "attribute whose minimum value is 0"},
        InherentCheckCase{"IndexFine", {{"dim", 6}}, ""},
        InherentCheckCase{"IndexAbsent", {{"other", 5}}, ""},
        InherentCheckCase{"MultiStridesI32",
                          {{"strides", 8}},
                          "attribute 'strides' failed to satisfy constraint: 64-bit signless int "
                          "elements attribute of shape [2]"},
        InherentCheckCase{"MultiStridesShape",
                          {{"strides", 9}},
                          "attribute 'strides' failed to satisfy constraint: 64-bit signless int "
                          "elements attribute of shape [2]"},
        // Record order: dilations is checked before strides.
        InherentCheckCase{"MultiBothWrong",
                          {{"strides", 9}, {"dilations", 8}},
                          "attribute 'dilations' failed to satisfy constraint: 64-bit signless "
                          "int elements attribute of shape [2]"},
        InherentCheckCase{"MultiMapsOfStrings",
                          {{"indexing_maps", 11}},
                          "attribute 'indexing_maps' failed to satisfy constraint: AffineMap "
                          "array attribute"},
        InherentCheckCase{"MultiEmptyMaps", {{"indexing_maps", 12}, {"strides", 10}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KoltPropertiesTest, VerifyInherentAttrsPassesNullAndIgnoresSegments) {
  NamedAttrList list;
  // A string could not be converted to counts, yet this hook accepts it: it checks the attribute
  // constraints, and the kind of the counts is checked when the properties are set.
  list.append("operandSegmentSizes", str("not counts"));
  auto name = RegisteredOperationName::lookup("brivel.fill", ctx());
  ASSERT_TRUE(name.has_value());
  EXPECT_TRUE(succeeded(name->verifyInherentAttrs(list, emit)));
  EXPECT_TRUE(diags.messages().empty());
}

//===----------------------------------------------------------------------===//
// setPropertiesFromParsedAttr: the strict form
//===----------------------------------------------------------------------===//

TEST_F(KoltPropertiesTest, ParsedFormRequiresKeysInDeclarationOrder) {
  // Declaration order: indexing_maps, strides, dilations, doc.
  MultiOp::Properties prop;
  // The dictionary does hold a valid doc, but the error names indexing_maps, which is looked up
  // first and is required.
  EXPECT_TRUE(
      failed(MultiOp::setPropertiesFromParsedAttr(prop, dict({{"doc", str("d")}}), emitter())));
  EXPECT_EQ(diags.only(),
            "expected key entry for indexing_maps in DictionaryAttr to set Properties.");
  diags.clear();

  // strides fails after indexing_maps was stored; dilations is never read.
  auto maps = identityMaps(1, 1);
  // The record is the one from the failed call above, and indexing_maps being set afterwards comes
  // from this call. The dilations entry is valid, so its absence from the record shows that
  // conversion stopped at strides.
  EXPECT_TRUE(failed(MultiOp::setPropertiesFromParsedAttr(
      prop,
      dict({{"indexing_maps", maps}, {"strides", str("s")}, {"dilations", elements({2}, {1, 1})}}),
      emitter())));
  EXPECT_EQ(diags.only(), "Invalid attribute `strides` in property conversion: \"s\"");
  EXPECT_EQ(prop.indexing_maps, maps);
  EXPECT_FALSE(prop.dilations);
}

TEST_F(KoltPropertiesTest, ParsedFormRejectsUnknownKeys) {
  MultiOp::Properties prop;
  // Every declared field is present and of the right kind, which leaves the extra key as the sole
  // reason to fail.
  auto full = dict({{"indexing_maps", identityMaps(1, 1)},
                    {"strides", elements({2}, {1, 1})},
                    {"dilations", elements({2}, {1, 1})},
                    {"doc", str("d")},
                    {"zzz", str("extra")}});
  EXPECT_TRUE(failed(MultiOp::setPropertiesFromParsedAttr(prop, full, emitter())));
  EXPECT_EQ(diags.only(), "unknown key 'zzz' when parsing properties dictionary");
  diags.clear();
  // The counts are not accepted in this form.
  auto withCounts =
      dict({{"indexing_maps", identityMaps(1, 1)}, {"operandSegmentSizes", i32Array({1, 0})}});
  // strides, dilations and doc are missing here, yet the complaint is about the counts: those
  // three are optional in this form, unlike indexing_maps.
  EXPECT_TRUE(failed(MultiOp::setPropertiesFromParsedAttr(prop, withCounts, emitter())));
  EXPECT_EQ(diags.only(), "unknown key 'operandSegmentSizes' when parsing properties dictionary");
}

TEST_F(KoltPropertiesTest, ParsedFormOfCountsOnlyAndEmptyOps) {
  FillOp::Properties fill;
  EmptyProperties empty;
  // Nothing is required of an op whose record holds just counts, so an empty dictionary is enough.
  EXPECT_TRUE(succeeded(FillOp::setPropertiesFromParsedAttr(fill, dict({}), emitter())));
  EXPECT_TRUE(succeeded(YieldOp::setPropertiesFromParsedAttr(empty, dict({}), emitter())));
  // The first key in dictionary order is reported, counts included.
  auto entries = dict(
      {{"operand_segment_sizes", i32Array({1, 1})}, {"operandSegmentSizes", i32Array({1, 1})}});
  EXPECT_TRUE(failed(FillOp::setPropertiesFromParsedAttr(fill, entries, emitter())));
  // The legacy key was listed first above, but a dictionary orders its entries by name. The two
  // keys first differ after "operand", where 'S' sorts before '_', so the new key is met first and
  // reported.
  EXPECT_EQ(diags.only(), "unknown key 'operandSegmentSizes' when parsing properties dictionary");
  diags.clear();
  EXPECT_TRUE(
      failed(MapOp::setPropertiesFromParsedAttr(empty, dict({{"a", str("x")}}), emitter())));
  EXPECT_EQ(diags.only(), "unknown key 'a' when parsing properties dictionary");
}

TEST_F(KoltPropertiesTest, EmptyPropertiesOpsAcceptAnyDictionary) {
  EmptyProperties empty;
  // The same dictionary is refused by setPropertiesFromParsedAttr in the previous test; this entry
  // point tolerates keys it does not know.
  EXPECT_TRUE(succeeded(MapOp::setPropertiesFromAttr(empty, dict({{"a", str("x")}}), emitter())));
  NamedAttrList list;
  YieldOp::populateInherentAttrs(ctx(), empty, list);
  EXPECT_EQ(list.size(), 0u);
  // With no fields to tell records apart, the hash must not vary between ops.
  EXPECT_EQ(MapOp::computePropertiesHash(empty), YieldOp::computePropertiesHash(empty));
  EXPECT_TRUE(diags.messages().empty());
}

TEST_F(KoltPropertiesTest, HashFollowsHandlesAndCounts) {
  MultiOp::Properties a, b;
  a.operandSegmentSizes = b.operandSegmentSizes = {2, 1};
  a.doc = b.doc = str("same");
  EXPECT_EQ(MultiOp::computePropertiesHash(a), MultiOp::computePropertiesHash(b));
  // The same two numbers in swapped order: the hash has to depend on the position of a count, not
  // just on the set of values.
  b.operandSegmentSizes = {1, 2};
  EXPECT_NE(MultiOp::computePropertiesHash(a), MultiOp::computePropertiesHash(b));
  b.operandSegmentSizes = {2, 1};
  // The same field moved to another name hashes differently.
  b.doc = nullptr;
  // Both records now have one attribute field set, but a different one.
  b.indexing_maps = ArrayAttr::get(ctx(), {});
  EXPECT_NE(MultiOp::computePropertiesHash(a), MultiOp::computePropertiesHash(b));
}

//===----------------------------------------------------------------------===//
// Accessors and defaults on a live op
//===----------------------------------------------------------------------===//

TEST_F(KoltPropertiesTest, DefaultsAreReadNotStored) {
  // The null attributes stand for strides, dilations and doc, in that order, so the op is created
  // with all three absent.
  auto op =
      MultiOp::create(builder, loc(), TypeRange(), ValueRange(), ValueRange(), identityMaps(0, 1),
                      DenseIntElementsAttr(), DenseIntElementsAttr(), StringAttr());
  ASSERT_TRUE(op);
  DenseIntElementsAttr ones = elements({2}, {1, 1});
  EXPECT_EQ(op.getStrides(), ones);
  EXPECT_EQ(op.getStridesAttr(), ones);
  EXPECT_EQ(op.getDilations(), ones);
  // The record, the dictionary and the inherent attributes keep them absent.
  EXPECT_FALSE(op.getProperties().strides);
  // A plain cast is enough because the segment counts make the dictionary non-null even when the
  // fields are unset.
  auto asDict = cast<DictionaryAttr>(op->getPropertiesAsAttribute());
  EXPECT_FALSE(asDict.get("strides"));
  EXPECT_FALSE(op->getAttr("strides"));
  // The adaptor builds the same default in its dictionary's context.
  MultiOp::Adaptor adaptor(op);
  EXPECT_EQ(adaptor.getStridesAttr(), ones);
  EXPECT_FALSE(op.getDoc().has_value());
  op.setDoc(StringRef("about"));
  EXPECT_EQ(op.getDoc(), std::optional<StringRef>("about"));
  // Clears the field to null, which differs from storing an empty string: the getter then reports
  // no value.
  op.setDoc(std::nullopt);
  EXPECT_FALSE(op.getProperties().doc);
}

TEST_F(KoltPropertiesTest, AdaptorDefaultsNeedAContext) {
  MultiOp::Properties prop;
  // Built from parts: the dictionary's context builds the default; without
  // a dictionary there is none, and the getter answers null.
  MultiOp::Adaptor withDict(ValueRange(), DictionaryAttr::get(ctx()), prop);
  EXPECT_EQ(withDict.getDilationsAttr(), elements({2}, {1, 1}));
  MultiOp::Adaptor bare(ValueRange(), DictionaryAttr(), prop);
  EXPECT_FALSE(bare.getDilationsAttr());
  prop.dilations = elements({2}, {3, 3});
  // A stored value is returned as it is, so no context is needed and the null dictionary does no
  // harm.
  EXPECT_EQ(MultiOp::Adaptor(ValueRange(), DictionaryAttr(), prop).getDilations(),
            elements({2}, {3, 3}));
}

TEST_F(KoltPropertiesTest, IndexDimAccessors) {
  auto op = IndexOp::create(builder, loc(), uint64_t(3));
  ASSERT_TRUE(op);
  EXPECT_EQ(op.getDim(), 3u);
  EXPECT_EQ(op.getDimAttr(), intAttr(3));
  // No result type was passed to create, so index is what the op infers for itself.
  EXPECT_EQ(op->getResult(0).getType(), index());
  op.setDim(7);
  EXPECT_EQ(op.getDimAttr(), intAttr(7));
  // The low 64 bits, zero-extended.
  op.setDimAttr(intAttr(-1));
  EXPECT_EQ(op.getDim(), ~uint64_t(0));
  IndexOp::Adaptor adaptor(op);
  EXPECT_EQ(adaptor.getDim(), ~uint64_t(0));
}

TEST_F(KoltPropertiesTest, OptionalListAccessors) {
  Value source = value(tensor({8}));
  Value dest = value(tensor({1, 8}));
  // The null arguments are the optional parts that are left out; outer_dims_perm is the one
  // examined below.
  auto op = PackLikeOp::create(builder, loc(), Type(), source, dest, Value(), DenseI64ArrayAttr(),
                               i64Array({0}), ValueRange(), i64Array({8}));
  ASSERT_TRUE(op);
  // An absent optional list reads empty and is never stored.
  EXPECT_TRUE(op.getOuterDimsPerm().empty());
  // The adaptor's attribute getter supplies an empty array in place of null, so callers need no
  // null check.
  EXPECT_EQ(PackLikeOp::Adaptor(op).getOuterDimsPermAttr(), i64Array({}));
  EXPECT_FALSE(op.getProperties().outer_dims_perm);
  // Given, even empty, it is stored; no value clears it.
  op.setOuterDimsPerm(ArrayRef<int64_t>());
  // Present but empty and absent both read as an empty list through the getter. The difference is
  // visible in the record alone, so code that cares must look there.
  EXPECT_EQ(op.getProperties().outer_dims_perm, i64Array({}));
  op.setOuterDimsPerm(std::nullopt);
  EXPECT_FALSE(op.getProperties().outer_dims_perm);
  // A required list has no cleared state; the setter takes the plain values and replaces the
  // stored array.
  op.setInnerDimsPos({1, 0});
  EXPECT_EQ(op.getInnerDimsPos(), (ArrayRef<int64_t>{1, 0}));
}

} // namespace
} // namespace kolt_test
