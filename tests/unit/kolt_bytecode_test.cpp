//===- kolt_bytecode_test.cpp - Properties in the bytecode stream ---------===//
//
// What writeProperties puts into the stream and readProperties takes from
// it, per format version: the segment counts as an attribute at their name's
// place below version 6, as a sparse array after the attributes from 6 on.
// A recording writer and a scripted reader stand in for the stream, so the
// exact sequence of calls is checked.
//
//===----------------------------------------------------------------------===//

#include "bytecode_test_support.h"
#include "kolt_test_support.h"

using namespace tavrel;
using namespace tavrel::brivel;
using tavrel::kolttest::MultiOp;

namespace kolt_test {
namespace {

// Builds brivel.fill and kolttest.multi ops with chosen segment counts and turns writeProperties
// into a list of strings, one for each recorded call. The read tests go the other way: they script
// the items a reader hands out, run readProperties on an OperationState and inspect the record it
// leaves there.
class KoltBytecodeTest : public KoltTest {
protected:
  // Makes a fill whose inputs are f32 and whose outputs are tensor<4xf32>, with the inputs first,
  // because the groups are consecutive runs of the operand list.
  FillOp makeFill(int inputs, int outputs) {
    SmallVector<Value> operands;
    for (int i = 0; i < inputs; ++i)
      operands.push_back(value(f32()));
    for (int i = 0; i < outputs; ++i)
      operands.push_back(value(tensor({4})));
    // The create form used here takes one flat operand list, so the split has to be passed as an
    // attribute that agrees with the loops above.
    NamedAttribute segments =
        named("operandSegmentSizes", i32Array({int32_t(inputs), int32_t(outputs)}));
    return FillOp::create(builder, loc(), TypeRange(), operands, ArrayRef(segments));
  }
  // No inputs and one output give the counts {0, 1}. Dilations and doc stay null, and so do the
  // strides unless withStrides is set; null fields are what the log shows as absent.
  MultiOp makeMulti(bool withStrides) {
    return MultiOp::create(builder, loc(), TypeRange(), ValueRange(),
                           ValueRange(value(tensor({4}))), identityMaps(1, 1),
                           withStrides ? elements({2}, {2, 3}) : DenseIntElementsAttr(),
                           DenseIntElementsAttr(), StringAttr());
  }
  // The version is fixed in the writer, which is where writeProperties finds out which layout to
  // use.
  template <typename OpT> std::vector<std::string> write(OpT op, int64_t version) {
    RecordingWriter writer(version);
    op.writeProperties(writer);
    return writer.log;
  }
};

using Log = std::vector<std::string>;

TEST_F(KoltBytecodeTest, CountsOnlyOpPerVersion) {
  FillOp fill = makeFill(1, 1);
  ASSERT_TRUE(fill);
  EXPECT_EQ(write(fill, 5), (Log{"attr array<i32: 1, 1>"}));
  // {1, 1} is dense: 4, 1, 1.
  EXPECT_EQ(write(fill, 6), (Log{"varint 4", "varint 1", "varint 1"}));
}

// The words fit a first varint of twice the entry count, plus one when sparse. {2, 0} has one
// nonzero entry: 3, then 0 index bits, then the value 2. {0, 1} needs one index bit, so value 1 at
// index 1 is packed as 1 * 2 + 1 = 3. With nothing nonzero, 1 stands alone.
TEST_F(KoltBytecodeTest, SparseShapesOfTwoCounts) {
  struct Case {
    int inputs, outputs;
    Log words;
  } cases[] = {
      {0, 0, {"varint 1"}},
      {2, 0, {"varint 3", "varint 0", "varint 2"}},
      {0, 1, {"varint 3", "varint 1", "varint 3"}},
      {1, 1, {"varint 4", "varint 1", "varint 1"}},
  };
  for (const Case& c : cases) {
    FillOp fill = makeFill(c.inputs, c.outputs);
    ASSERT_TRUE(fill);
    EXPECT_EQ(write(fill, 6), c.words) << c.inputs << ", " << c.outputs;
  }
}

TEST_F(KoltBytecodeTest, CountsStandAtTheirNameBelowVersion6) {
  // Record order dilations, doc, indexing_maps, strides; "operandSegmentSizes"
  // sorts between indexing_maps and strides.
  MultiOp op = makeMulti(/*withStrides=*/true);
  ASSERT_TRUE(op);
  EXPECT_EQ(write(op, 5),
            (Log{"optional absent", "optional absent", "attr [affine_map<(d0) -> (d0)>]",
                 "attr array<i32: 0, 1>", "optional dense<[2, 3]> : tensor<2xi64>"}));
  // The same op under version 6: strides directly follow indexing_maps, and the counts {0, 1} come
  // last as 3, 1, 3.
  EXPECT_EQ(write(op, 6),
            (Log{"optional absent", "optional absent", "attr [affine_map<(d0) -> (d0)>]",
                 "optional dense<[2, 3]> : tensor<2xi64>", "varint 3", "varint 1", "varint 3"}));
}

TEST_F(KoltBytecodeTest, UnsetDefaultIsWrittenAbsent) {
  MultiOp op = makeMulti(/*withStrides=*/false);
  ASSERT_TRUE(op);
  Log log = write(op, 6);
  // Four record fields and three varints for the counts {0, 1}. Asserting the size first keeps
  // log[3], the strides entry, inside the vector.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[3], "optional absent");
}

// brivel.index carries no segment counts, so there is nothing for the version to move and both
// logs are equal.
TEST_F(KoltBytecodeTest, SingleRequiredFieldHasNoVersionRule) {
  auto index = IndexOp::create(builder, loc(), uint64_t(2));
  ASSERT_TRUE(index);
  EXPECT_EQ(write(index, 5), (Log{"attr 2 : i64"}));
  EXPECT_EQ(write(index, 6), (Log{"attr 2 : i64"}));
}

// One scripted read of the brivel.fill counts, with the outcome, the record it leaves and the
// diagnostic.
struct ReadCase {
  const char* name;
  int64_t version;
  // Counts scripts one array attribute, even an empty one; Varints scripts just the numbers.
  enum { Counts, Varints } form;
  std::vector<int32_t> counts;   // version 5: the array read
  std::vector<uint64_t> varints; // version 6: the sparse array
  bool succeeds;
  std::array<int32_t, 2> result; // fresh record: {0, 0}
  // An empty message means that no diagnostic may appear. It is dereferenced, so it must not be
  // null.
  const char* message;
};

class KoltReadCountsTest : public KoltBytecodeTest,
                           public ::testing::WithParamInterface<ReadCase> {};

TEST_P(KoltReadCountsTest, ReadsIntoAFreshRecord) {
  const ReadCase& c = GetParam();
  std::vector<ScriptedReader::Item> items;
  // Keyed on the form, not on whether counts is empty: V5None still has to hand the reader an
  // empty array.
  if (c.form == ReadCase::Counts)
    items.push_back(Attribute(i32Array(c.counts)));
  for (uint64_t v : c.varints)
    items.push_back(v);
  ScriptedReader reader(ctx(), c.version, items);
  OperationState state(loc(), "brivel.fill");
  EXPECT_EQ(succeeded(FillOp::readProperties(reader, state)), c.succeeds);
  // A record must exist after a failed read too, since the next line checks that a failure left
  // the counts at {0, 0}.
  ASSERT_TRUE(state.getRawProperties());
  EXPECT_EQ(state.getRawProperties().as<FillOp::Properties>()->operandSegmentSizes, c.result);
  if (*c.message)
    EXPECT_EQ(diags.only(), c.message);
  else
    EXPECT_TRUE(diags.messages().empty());
}

// V6DenseTooLong starts with 6, which is 3 entries times 2, one more than the two counts can hold.
// In V6IndexOutside, 6 with two index bits splits into index 2 and value 1, and index 2 is past
// the end. V5OneSetsInputs shows that a shorter version 5 array fills from the front and leaves
// the rest zero.
INSTANTIATE_TEST_SUITE_P(
    Kolt, KoltReadCountsTest,
    ::testing::Values(
        ReadCase{"V5Both", 5, ReadCase::Counts, {2, 1}, {}, true, {2, 1}, ""},
        ReadCase{"V5OneSetsInputs", 5, ReadCase::Counts, {4}, {}, true, {4, 0}, ""},
        ReadCase{"V5None", 5, ReadCase::Counts, {}, {}, true, {0, 0}, ""},
        ReadCase{"V5Three",
                 5,
                 ReadCase::Counts,
                 {1, 2, 3},
                 {},
                 false,
                 {0, 0},
                 "size mismatch for operand/result_segment_size"},
        ReadCase{"V6Dense", 6, ReadCase::Varints, {}, {4, 2, 1}, true, {2, 1}, ""},
        ReadCase{"V6SparseSecond", 6, ReadCase::Varints, {}, {3, 1, 3}, true, {0, 1}, ""},
        ReadCase{"V6Empty", 6, ReadCase::Varints, {}, {1}, true, {0, 0}, ""},
        ReadCase{"V6DenseTooLong",
                 6,
                 ReadCase::Varints,
                 {},
                 {6, 1, 1, 1},
                 false,
                 {0, 0},
                 "trying to read an array of 3 but only 2 storage available."},
        ReadCase{"V6WideIndex",
                 6,
                 ReadCase::Varints,
                 {},
                 {3, 9, 1},
                 false,
                 {0, 0},
                 "reading sparse array with indexing above 8 bits: 9"},
        ReadCase{"V6IndexOutside",
                 6,
                 ReadCase::Varints,
                 {},
                 {3, 2, 6},
                 false,
                 {0, 0},
                 "reading a sparse array found index 2 but only 2 storage available."}),
    [](const auto& info) { return std::string(info.param.name); });

// The length and the numbers would fit; the i64 element type alone makes the read fail.
TEST_F(KoltBytecodeTest, V5CountsOfAnotherKindFail) {
  ScriptedReader reader(ctx(), 5, {Attribute(i64Array({1, 1}))});
  OperationState state(loc(), "brivel.fill");
  EXPECT_TRUE(failed(FillOp::readProperties(reader, state)));
  EXPECT_EQ(diags.only(),
            "expected tavrel::detail::DenseArrayAttrImpl<int32_t>, but got: array<i64: 1, 1>");
}

TEST_F(KoltBytecodeTest, ReadFillsAnExistingRecordInStreamOrder) {
  auto strides = elements({2}, {2, 3});
  auto maps = identityMaps(1, 1);
  // Scripted in version 5 order, with the counts between indexing_maps and strides. The null
  // attribute plays the absent mark.
  ScriptedReader reader(ctx(), 5,
                        {Attribute(), Attribute(str("doc")), Attribute(maps),
                         Attribute(i32Array({0, 1})), Attribute(strides)});
  OperationState state(loc(), "kolttest.multi");
  // The record is created before the read, so readProperties has to fill this one, and the
  // reference can be inspected afterwards.
  MultiOp::Properties& existing = state.getOrAddProperties<MultiOp::Properties>();
  existing.dilations = elements({2}, {5, 5});
  ASSERT_TRUE(succeeded(MultiOp::readProperties(reader, state)));
  EXPECT_TRUE(reader.consumedAll());
  // The absent mark left dilations as it was.
  EXPECT_EQ(existing.dilations, elements({2}, {5, 5}));
  EXPECT_EQ(existing.doc, str("doc"));
  EXPECT_EQ(existing.indexing_maps, maps);
  EXPECT_EQ(existing.strides, strides);
  EXPECT_EQ(existing.operandSegmentSizes, (std::array<int32_t, 2>{0, 1}));
}

TEST_F(KoltBytecodeTest, AFieldOfTheWrongKindFailsTheRead) {
  // Dilations are absent, then doc receives an integer. The script ends there because the read is
  // expected to stop at doc.
  ScriptedReader reader(ctx(), 6, {Attribute(), Attribute(intAttr(1))});
  OperationState state(loc(), "kolttest.multi");
  EXPECT_TRUE(failed(MultiOp::readProperties(reader, state)));
  EXPECT_EQ(diags.only(), "expected tavrel::StringAttr, but got: 1 : i64");
}

TEST_F(KoltBytecodeTest, WriteThenReadRestoresTheRecord) {
  for (int64_t version : {5, 6}) {
    MultiOp op = makeMulti(/*withStrides=*/true);
    ASSERT_TRUE(op);
    op.getProperties().doc = str("about");
    RecordingWriter writer(version);
    op.writeProperties(writer);
    // Replay what was written.
    std::vector<ScriptedReader::Item> items;
    // The items are taken from the op's own record and listed by hand in stream order, so this
    // order must change together with the write order.
    auto& p = op.getProperties();
    items.push_back(Attribute(p.dilations));
    items.push_back(Attribute(p.doc));
    items.push_back(Attribute(p.indexing_maps));
    // Version 5 has the counts between indexing_maps and strides; version 6 has them after
    // strides.
    if (version < 6)
      items.push_back(Attribute(i32Array(p.operandSegmentSizes)));
    items.push_back(Attribute(p.strides));
    // The sparse form of the counts {0, 1} that makeMulti produces.
    if (version >= 6)
      for (uint64_t v : {3u, 1u, 3u})
        items.push_back(v);
    ScriptedReader reader(ctx(), version, items);
    OperationState state(loc(), "kolttest.multi");
    ASSERT_TRUE(succeeded(MultiOp::readProperties(reader, state)));
    // Compares the whole record, so a field lost or swapped on the way fails here even when the
    // read itself succeeded.
    EXPECT_EQ(*state.getRawProperties().as<MultiOp::Properties>(), p) << version;
  }
}

} // namespace
} // namespace kolt_test
