//===- relayout_shape_test.cpp - Shape rules and helpers of pack/unpack ---===//
//
// The programming interface of the relayout ops: packed-shape inference,
// the padding predicates, the per-op queries, the builders from mixed
// tiles, properties conversion, and the construction helpers (destination
// tensors, transposed clones, reified shapes, effects, speculation).
//
//===----------------------------------------------------------------------===//
#include "relayout_test_support.h"

#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/interfaces/SideEffectInterfaces.h"
#include "tavrel/ir/Verifier.h"
#include "tavrel/rewrite/StaticValueUtils.h"

using namespace tavrel;
using namespace tavrel::brivel;
using relayout_test::RelayoutTest;

namespace {

// Marks an extent, or an entry in a static tile list, whose size is not known from the type or
// attribute. The tests put it straight into expected shapes, so "unknown" is compared like any
// other number.
constexpr int64_t kDyn = ShapedType::kDynamic;
using Shape = std::vector<int64_t>;

// Copies the range into an owning vector, so that EXPECT_EQ compares element by element and prints
// both shapes when they differ.
Shape toShape(ArrayRef<int64_t> values) {
  return Shape(values.begin(), values.end());
}

//===----------------------------------------------------------------------===//
// Packed shape
//===----------------------------------------------------------------------===//

TEST(RelayoutShape, InferPackedShape) {
  // An empty perm leaves the outer extents in source order. The tiles and positions lists are
  // parallel: entry i of tiles applies to dimension positions[i].
  struct Case {
    const char* name;
    Shape input, tiles, positions, perm, expected;
  } cases[] = {
      {"tiles and permutation", {16, kDyn, 33}, {8, 4}, {0, 2}, {2, 0, 1}, {9, 2, kDyn, 8, 4}},
      {"zero extent stays zero", {0}, {8}, {0}, {}, {0, 8}},
      {"dynamic extent stays dynamic", {kDyn}, {8}, {0}, {}, {kDyn, 8}},
      {"dynamic tile makes the extent dynamic", {16}, {kDyn}, {0}, {}, {kDyn, kDyn}},
      {"no tiles, swapped", {4, 8}, {}, {}, {1, 0}, {8, 4}},
      {"negative by negative rounds up", {-7}, {-2}, {0}, {}, {4, -2}},
      {"mixed signs truncate", {7}, {-2}, {0}, {}, {-3, -2}},
      // A zero tile has no quotient: the extent is unknown, not a crash.
      {"zero tile", {16}, {0}, {0}, {}, {kDyn, 0}},
      {"position out of range is skipped", {16}, {8}, {3}, {}, {16, 8}},
  };
  // Uses EXPECT rather than ASSERT so that one failing row does not hide the rows after it; the
  // trace names the row in the failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toShape(PackOp::inferPackedShape(c.input, c.tiles, c.positions, c.perm)), c.expected);
  }
}

// Compares whole types rather than only shapes, so a difference in element type, or in anything
// else the type carries, also fails here.
TEST_F(RelayoutTest, InferPackedTypesDropLayoutAndEncoding) {
  RankedTensorType tensorType = PackOp::inferPackedTensorType(tensor({16, 32}), {8, 8}, {0, 1});
  EXPECT_EQ(tensorType, tensor({2, 4, 8, 8}));
  StovaType stovaType = PackOp::inferPackedStovaType(stova({16}), {8}, {0});
  EXPECT_EQ(stovaType, stova({2, 8}));
}

// The two predicates differ only when the answer cannot be settled. The plain one is true when the
// shapes show that padding is needed; the strict one is also true when padding cannot be ruled
// out. In this table, every row that is required is also strict.
TEST_F(RelayoutTest, PaddingPredicates) {
  // This value has no constant behind it, so rows that use it can only be judged from the source
  // and packed outer extents. Outer 3 can never split 16 evenly, as 16 % 3 is 1, so padding is
  // certain; outer 4 could, but the tile size stays unproven.
  Value tileValue = value(index());
  struct Case {
    const char* name;
    Shape input, positions, packed, perm;
    std::vector<OpFoldResult> tiles;
    bool required, strict;
  } cases[] = {
      {"full tiles", {16}, {0}, {2, 8}, {}, {attr(8)}, false, false},
      {"partial tile", {15}, {0}, {2, 8}, {}, {attr(8)}, true, true},
      {"dynamic source never requires", {kDyn}, {0}, {kDyn, 8}, {}, {attr(8)}, false, true},
      {"value tile, outer 4 divides 16", {16}, {0}, {4, kDyn}, {}, {tileValue}, false, true},
      {"value tile, outer 3", {16}, {0}, {3, kDyn}, {}, {tileValue}, true, true},
      {"value tile, dynamic outer", {16}, {0}, {kDyn, kDyn}, {}, {tileValue}, false, true},
      {"permuted outer dims", {16, 33}, {1}, {9, 16, 4}, {1, 0}, {attr(4)}, true, true},
      // No remainder exists for a divisor of zero: treated as needing padding.
      {"zero tile", {16}, {0}, {kDyn, 0}, {}, {attr(0)}, true, true},
      {"value tile, zero outer", {16}, {0}, {0, kDyn}, {}, {tileValue}, true, true},
  };
  // In the permuted row, the packed outer extents [9, 16] with permutation [1, 0] correspond to
  // source order [16, 9]. Dimension 1 holds 33 elements in tiles of 4, which leaves a remainder of
  // 1, so both answers are true.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PackOp::requirePaddingValue(c.input, c.positions, c.packed, c.perm, c.tiles),
              c.required);
    EXPECT_EQ(PackOp::requirePaddingValueStrict(c.input, c.positions, c.packed, c.perm, c.tiles),
              c.strict);
  }
}

// The counterpart of the shape inference for mixed sizes: an extent that depends on n comes back
// as an SSA value, while 33 in tiles of 4 stays a constant 9. The result lists outer extents
// first, then tiles.
TEST_F(RelayoutTest, GetResultShapeMaterializesDynamicExtents) {
  Value n = value(index());
  SmallVector<OpFoldResult> shape = PackOp::getResultShape(
      builder, loc(), {OpFoldResult(n), attr(33)}, {attr(8), attr(4)}, {0, 1}, {});
  // Must stop the test on failure, since the checks below index the vector.
  ASSERT_EQ(shape.size(), 4u);
  EXPECT_TRUE(shape[0].is<Value>());
  EXPECT_EQ(getConstantIntValue(shape[1]), std::optional<int64_t>(9));
  EXPECT_EQ(getConstantIntValue(shape[2]), std::optional<int64_t>(8));
  EXPECT_EQ(getConstantIntValue(shape[3]), std::optional<int64_t>(4));
}

//===----------------------------------------------------------------------===//
// Builders and queries
//===----------------------------------------------------------------------===//

TEST_F(RelayoutTest, BuildFromMixedTiles) {
  Value source = value(tensor({16, 32})), dest = value(tensor({2, kDyn, 8, kDyn}));
  Value t = value(index());
  PackOp pack = PackOp::create(builder, loc(), source, dest, ArrayRef<int64_t>{0, 1},
                               ArrayRef<OpFoldResult>{attr(8), OpFoldResult(t)});
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->getNumOperands(), 3u);
  // The operands are source, destination, optional padding, then value tiles. With no padding the
  // tile moves up to index 2, which is why the segment sizes below read 1, 1, 0, 1.
  EXPECT_EQ(pack->getOperand(2), t);
  auto counts = pack.getProperties().operandSegmentSizes;
  EXPECT_EQ(std::vector<int32_t>(counts.begin(), counts.end()), (std::vector<int32_t>{1, 1, 0, 1}));
  EXPECT_EQ(toShape(pack.getStaticInnerTiles()), (Shape{8, kDyn}));
  // An omitted permutation leaves the attribute unset, yet the getter still reports an empty list.
  // Callers that must tell "absent" from "empty" have to look at the properties.
  EXPECT_FALSE(pack.getProperties().outer_dims_perm);
  EXPECT_TRUE(pack.getOuterDimsPerm().empty());
  ASSERT_EQ(pack->getNumResults(), 1u);
  EXPECT_EQ(pack.getResult().getType(), dest.getType());
  EXPECT_FALSE(pack.getPaddingValue());

  // Rebuilds the original tile order by filling each dynamic slot of the static list with the next
  // tile operand.
  SmallVector<OpFoldResult> mixed = pack.getMixedTiles();
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(getConstantIntValue(mixed[0]), std::optional<int64_t>(8));
  EXPECT_EQ(mixed[1].dyn_cast<Value>(), t);
  EXPECT_EQ(toShape(pack.getStaticTiles()), (Shape{8, kDyn}));
}

// With a stova destination the op writes in place and yields nothing, so the builder adds no
// result type. Running the verifier shows that the form without results is accepted for both ops.
TEST_F(RelayoutTest, BuildOnStovaDestinationHasNoResult) {
  Value source = value(stova({16})), dest = value(stova({2, 8}));
  PackOp pack = PackOp::create(builder, loc(), source, dest, ArrayRef<int64_t>{0},
                               ArrayRef<OpFoldResult>{attr(8)});
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->getNumResults(), 0u);
  EXPECT_TRUE(succeeded(verify(pack.getOperation())));
  UnPackOp unpack = UnPackOp::create(builder, loc(), dest, source, ArrayRef<int64_t>{0},
                                     ArrayRef<OpFoldResult>{attr(8)});
  ASSERT_TRUE(unpack);
  EXPECT_EQ(unpack->getNumResults(), 0u);
  EXPECT_TRUE(succeeded(verify(unpack.getOperation())));
}

// Unlike the mixed-tile builder, this one stores the permutation even when the list is empty, so
// it is also present when the properties are turned into a dictionary.
TEST_F(RelayoutTest, IntegerListBuilderStoresEmptyPermutation) {
  Value source = value(tensor({16})), dest = value(tensor({2, 8}));
  PackOp pack =
      PackOp::create(builder, loc(), Type(dest.getType()), source, dest, Value(),
                     ArrayRef<int64_t>{}, ArrayRef<int64_t>{0}, ValueRange{}, ArrayRef<int64_t>{8});
  ASSERT_TRUE(pack);
  ASSERT_TRUE(pack.getProperties().outer_dims_perm);
  auto dict = dyn_cast<DictionaryAttr>(PackOp::getPropertiesAsAttr(ctx(), pack.getProperties()));
  ASSERT_TRUE(dict);
  EXPECT_TRUE(dict.get("outer_dims_perm"));
}

// These builds pass a flat operand list with no segment sizes. The first two operands are source
// and destination, and whatever follows is taken as inner tiles, so four operands give two tiles.
TEST_F(RelayoutTest, UnpackOperandGroups) {
  Value source = value(tensor({2, 8})), dest = value(tensor({16}));
  Value a = value(index()), b = value(index());
  UnPackOp two = UnPackOp::create(builder, loc(), TypeRange{dest.getType()},
                                  ValueRange{source, dest}, ArrayRef<NamedAttribute>{});
  EXPECT_TRUE(two.getInnerTiles().empty());
  UnPackOp four = UnPackOp::create(builder, loc(), TypeRange{dest.getType()},
                                   ValueRange{source, dest, a, b}, ArrayRef<NamedAttribute>{});
  ASSERT_EQ(four.getInnerTiles().size(), 2u);
  EXPECT_EQ(four.getInnerTiles()[0], a);
  EXPECT_EQ(four.getInnerTiles()[1], b);
  // Default unpack properties convert to a null attribute. Pack differs: its default properties
  // still give a dictionary, holding the segment sizes.
  EXPECT_FALSE(UnPackOp::getPropertiesAsAttr(ctx(), UnPackOp::Properties()));
}

// Covers both spellings of the segment key, then how setInherentAttr treats values of the wrong
// kind or length.
TEST_F(RelayoutTest, PropertiesFromDictionary) {
  auto segments = [&](ArrayRef<int32_t> v) { return builder.getDenseI32ArrayAttr(v); };
  PackOp::Properties props;
  NamedAttrList oldKey;
  oldKey.set("operand_segment_sizes", segments({1, 1, 0, 2}));
  ASSERT_TRUE(
      succeeded(PackOp::setPropertiesFromAttr(props, oldKey.getDictionary(ctx()), nullptr)));
  EXPECT_EQ(props.operandSegmentSizes[3], 2);
  NamedAttrList both;
  both.set("operand_segment_sizes", segments({1, 1, 0, 2}));
  both.set("operandSegmentSizes", segments({1, 1, 1, 3}));
  // With both keys present the camel-case one wins. The same props object is reused, so reading 3
  // here also shows that the 2 from the earlier call was replaced.
  ASSERT_TRUE(succeeded(PackOp::setPropertiesFromAttr(props, both.getDictionary(ctx()), nullptr)));
  EXPECT_EQ(props.operandSegmentSizes[3], 3);

  props.outer_dims_perm = builder.getDenseI64ArrayAttr({0});
  // A value of the wrong attribute kind clears the permutation instead of keeping the old one.
  PackOp::setInherentAttr(props, "outer_dims_perm", builder.getStringAttr("x"));
  EXPECT_FALSE(props.outer_dims_perm);
  // Three entries do not fit the four segments, so the call changes nothing: entry 0 remains 1
  // from the previous dictionary instead of becoming 5.
  PackOp::setInherentAttr(props, "operandSegmentSizes", segments({5, 5, 5}));
  EXPECT_EQ(props.operandSegmentSizes[0], 1);

  auto fresh = dyn_cast<DictionaryAttr>(PackOp::getPropertiesAsAttr(ctx(), PackOp::Properties()));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh.size(), 1u);
  EXPECT_TRUE(fresh.get("operandSegmentSizes"));
}

TEST_F(RelayoutTest, OuterDimQueries) {
  Value source = value(tensor({16, 8, 32})), dest = value(tensor({4, 8, 2, 8}));
  // Source rank 3, outer_dims_perm [1, 2, 0]: packed outer extents are
  // [8, 32/?, 2]; unpacked dimension 0 sits at packed position 2.
  PackOp pack = PackOp::create(builder, loc(), Type(dest.getType()), source, dest, Value(),
                               ArrayRef<int64_t>{1, 2, 0}, ArrayRef<int64_t>{0}, ValueRange{},
                               ArrayRef<int64_t>{8});
  ASSERT_TRUE(pack);
  // The outer extents are read from the destination type, dropping the trailing tile, and are not
  // recomputed from the source.
  EXPECT_EQ(toShape(pack.getAllOuterDims()), (Shape{4, 8, 2}));
  // Undoing permutation [1, 2, 0] sends packed entry i to source dimension perm[i]: 4 goes to
  // dimension 1, 8 to dimension 2 and 2 to dimension 0, giving [2, 4, 8]. Only dimension 0 is
  // tiled, so the tiled query returns just 2.
  EXPECT_EQ(toShape(getPackedOuterShapeWithoutTransposition(pack)), (Shape{2, 4, 8}));
  EXPECT_EQ(toShape(pack.getTiledOuterDims()), (Shape{2}));

  Value s2 = value(tensor({16, 16})), d2 = value(tensor({2, 4, 8, 4}));
  PackOp swapped =
      PackOp::create(builder, loc(), Type(d2.getType()), s2, d2, Value(), ArrayRef<int64_t>{},
                     ArrayRef<int64_t>{1, 0}, ValueRange{}, ArrayRef<int64_t>{4, 8});
  // Keys are source dimensions, not places in the tile list: positions [1, 0] with tiles [4, 8]
  // give dimension 1 the tile 4 and dimension 0 the tile 8.
  auto mapping = swapped.getDimAndTileMapping();
  EXPECT_EQ(getConstantIntValue(mapping[1]), std::optional<int64_t>(4));
  EXPECT_EQ(getConstantIntValue(mapping[0]), std::optional<int64_t>(8));
}

// A pack is pad-like when its outer extents are all 1 and its tiled positions are in ascending
// order, so that the single tile keeps the source's dimension order.
TEST_F(RelayoutTest, PadLikeRecognizers) {
  Value source = value(tensor({8, 16})), padded = value(tensor({1, 1, 8, 16}));
  auto make = [&](ArrayRef<int64_t> positions, ArrayRef<int64_t> tiles) {
    return PackOp::create(builder, loc(), Type(padded.getType()), source, padded, Value(),
                          ArrayRef<int64_t>{}, positions, ValueRange{}, tiles);
  };
  EXPECT_TRUE(make({0, 1}, {8, 16}).isLikePad());
  // The destination shape is the same as in the accepted case; only the order of the positions
  // makes this one fail.
  EXPECT_FALSE(make({1, 0}, {8, 16}).isLikePad());
  Value ones = value(tensor({1, 1}));
  // With no tiles at all, unit outer extents are enough to qualify.
  PackOp untiled =
      PackOp::create(builder, loc(), Type(ones.getType()), value(tensor({1, 1})), ones, Value(),
                     ArrayRef<int64_t>{}, ArrayRef<int64_t>{}, ValueRange{}, ArrayRef<int64_t>{});
  EXPECT_TRUE(untiled.isLikePad());
  UnPackOp unpad = UnPackOp::create(builder, loc(), padded, source, ArrayRef<int64_t>{0, 1},
                                    ArrayRef<OpFoldResult>{attr(8), attr(16)});
  EXPECT_TRUE(unpad.isLikeUnPad());
}

//===----------------------------------------------------------------------===//
// Construction helpers
//===----------------------------------------------------------------------===//

TEST_F(RelayoutTest, PackDestinationTensor) {
  Value source = value(tensor({kDyn, 33}));
  Value dest =
      PackOp::createDestinationTensor(builder, loc(), source, {attr(8), attr(4)}, {0, 1}, {});
  ASSERT_TRUE(dest);
  auto type = cast<RankedTensorType>(dest.getType());
  EXPECT_EQ(toShape(type.getShape()), (Shape{kDyn, 9, 8, 4}));
  EXPECT_TRUE(isa<tensor::EmptyOp>(dest.getDefiningOp()));
}

// Each tiled extent is the outer extent times its tile: 9 * 4 gives 36. A source that had 33
// elements packs to the same 9 tiles, so the result is the full tiled size, padding included, and
// not necessarily the original one.
TEST_F(RelayoutTest, UnpackDestinationTensor) {
  Value source = value(tensor({kDyn, 9, 8, 4}));
  Value dest =
      UnPackOp::createDestinationTensor(builder, loc(), source, {attr(8), attr(4)}, {0, 1}, {});
  ASSERT_TRUE(dest);
  EXPECT_EQ(toShape(cast<RankedTensorType>(dest.getType()).getShape()), (Shape{kDyn, 36}));
}

// A clone composes the requested permutations with those the op already has, and leaves the
// original op unchanged.
TEST_F(RelayoutTest, TransposedClones) {
  Value source = value(tensor({16, 32})), dest = value(tensor({2, 4, 8, 8}));
  PackOp pack = PackOp::create(builder, loc(), source, dest, ArrayRef<int64_t>{0, 1},
                               ArrayRef<OpFoldResult>{attr(8), attr(8)});
  PackOp clone = pack.createTransposedClone(builder, loc(), {}, {});
  ASSERT_TRUE(clone);
  EXPECT_NE(clone.getOperation(), pack.getOperation());
  EXPECT_TRUE(isa<tensor::EmptyOp>(clone.getDest().getDefiningOp()));
  // Even with empty arguments the clone stores an explicit identity permutation, although the
  // original has no such attribute.
  EXPECT_EQ(toShape(clone.getOuterDimsPerm()), (Shape{0, 1}));
  EXPECT_EQ(clone.getInnerDimsPos(), pack.getInnerDimsPos());
  EXPECT_EQ(clone.getStaticInnerTiles(), pack.getStaticInnerTiles());
  EXPECT_FALSE(pack.getProperties().outer_dims_perm);

  Value swappedDest = value(tensor({4, 2, 8, 8}));
  PackOp swapped = PackOp::create(builder, loc(), source, swappedDest, ArrayRef<int64_t>{0, 1},
                                  ArrayRef<OpFoldResult>{attr(8), attr(8)}, std::nullopt,
                                  ArrayRef<int64_t>{1, 0});
  // Swapping an already swapped op gives back the identity, so the fresh destination returns from
  // outer extents [4, 2] to [2, 4].
  PackOp back = swapped.createTransposedClone(builder, loc(), {}, {1, 0});
  EXPECT_EQ(toShape(back.getOuterDimsPerm()), (Shape{0, 1}));
  EXPECT_EQ(toShape(cast<ShapedType>(back.getDest().getType()).getShape()), (Shape{2, 4, 8, 8}));

  Value packed = value(tensor({4, 2, 8, 8}));
  UnPackOp unpack =
      UnPackOp::create(builder, loc(), value(tensor({2, 4, 8, 8})), source, ArrayRef<int64_t>{0, 1},
                       ArrayRef<OpFoldResult>{attr(8), attr(8)});
  // For unpack, the caller supplies the transposed source. The destination is reused because
  // permuting the packed side does not alter the unpacked shape.
  UnPackOp unpackClone = unpack.createTransposedClone(builder, loc(), packed, {}, {1, 0});
  EXPECT_EQ(unpackClone.getSource(), packed);
  EXPECT_EQ(unpackClone.getDest(), source);
  EXPECT_EQ(toShape(unpackClone.getOuterDimsPerm()), (Shape{1, 0}));
}

TEST_F(RelayoutTest, ReifiedShapesComeFromDest) {
  Value source = value(tensor({16, 8})), dest = value(tensor({kDyn, 8}));
  PackOp pack =
      PackOp::create(builder, loc(), Type(dest.getType()), source, dest, Value(),
                     ArrayRef<int64_t>{}, ArrayRef<int64_t>{}, ValueRange{}, ArrayRef<int64_t>{});
  // Starts with three entries on purpose: the call has to leave exactly one per result, whatever
  // the vector held before.
  ReifiedRankedShapedTypeDims shapes(3);
  ASSERT_TRUE(succeeded(pack.reifyResultShapes(builder, shapes)));
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_EQ(shapes[0].size(), 2u);
  // The source extent is a static 16 but the destination's is dynamic. Getting a value here, not
  // the constant 16, shows that the destination was queried.
  EXPECT_TRUE(shapes[0][0].is<Value>());
  EXPECT_EQ(getConstantIntValue(shapes[0][1]), std::optional<int64_t>(8));
}

// On stova operands the op reports memory effects and may not be speculated; on tensors it has
// none, and speculation depends on whether padding could be missing.
TEST_F(RelayoutTest, EffectsAndSpeculation) {
  Value s = value(stova({16})), d = value(stova({2, 8}));
  PackOp onBuffers =
      PackOp::create(builder, loc(), s, d, ArrayRef<int64_t>{0}, ArrayRef<OpFoldResult>{attr(8)});
  SmallVector<MemoryEffects::EffectInstance> effects;
  onBuffers.getEffects(effects);
  // The order is checked too: a read of the source, a read of the destination, then a write that
  // covers the whole destination.
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_TRUE(isa<MemoryEffects::Read>(effects[0].getEffect()));
  EXPECT_EQ(effects[0].getValue(), s);
  EXPECT_TRUE(isa<MemoryEffects::Read>(effects[1].getEffect()));
  EXPECT_EQ(effects[1].getValue(), d);
  EXPECT_TRUE(isa<MemoryEffects::Write>(effects[2].getEffect()));
  EXPECT_EQ(effects[2].getValue(), d);
  EXPECT_TRUE(effects[2].getEffectOnFullRegion());
  EXPECT_EQ(onBuffers.getSpeculatability(), Speculation::NotSpeculatable);

  Value ts = value(tensor({16})), td = value(tensor({2, 8})), tdyn = value(tensor({2, kDyn}));
  UnPackOp unpack = UnPackOp::create(builder, loc(), td, ts, ArrayRef<int64_t>{0},
                                     ArrayRef<OpFoldResult>{attr(8)});
  // The vector still holds the three effects from above, so without clearing it the emptiness
  // check would not describe the unpack.
  effects.clear();
  unpack.getEffects(effects);
  EXPECT_TRUE(effects.empty());
  EXPECT_EQ(unpack.getSpeculatability(), Speculation::Speculatable);

  PackOp full =
      PackOp::create(builder, loc(), ts, td, ArrayRef<int64_t>{0}, ArrayRef<OpFoldResult>{attr(8)});
  EXPECT_EQ(full.getSpeculatability(), Speculation::Speculatable);
  Value t = value(index());
  // Outer extent 2 divides 16, so padding is not proven necessary, but the unknown tile cannot
  // rule it out either. That doubt is enough to refuse speculation while no padding value is
  // given; the next op supplies one and is accepted.
  PackOp valueTile = PackOp::create(builder, loc(), ts, tdyn, ArrayRef<int64_t>{0},
                                    ArrayRef<OpFoldResult>{OpFoldResult(t)});
  EXPECT_EQ(valueTile.getSpeculatability(), Speculation::NotSpeculatable);
  PackOp padded = PackOp::create(builder, loc(), ts, tdyn, ArrayRef<int64_t>{0},
                                 ArrayRef<OpFoldResult>{OpFoldResult(t)}, value(f32()));
  EXPECT_EQ(padded.getSpeculatability(), Speculation::Speculatable);
}

// Folding a constant source needs the padding constant only when some slot of the result would be
// filled with it.
TEST_F(RelayoutTest, FoldHookWithUnknownPadding) {
  Value dest = value(tensor({2, 8}));
  auto splat = [&](ArrayRef<int64_t> shape) {
    return DenseElementsAttr::get(tensor(shape), builder.getF32FloatAttr(1.0f));
  };
  Value pad = value(f32());
  // 16 elements in full tiles of 8: no padding can be read.
  PackOp full = PackOp::create(builder, loc(), value(tensor({16})), dest, ArrayRef<int64_t>{0},
                               ArrayRef<OpFoldResult>{attr(8)}, pad);
  // One entry per operand, in the order source, destination, padding. A null attribute means that
  // the operand is not a known constant.
  SmallVector<Attribute> operands = {splat({16}), Attribute(), Attribute()};
  PackOp::FoldAdaptor fullAdaptor(ArrayRef<Attribute>(operands), full);
  EXPECT_TRUE(full.fold(fullAdaptor));
  // Two tiles of 8 hold 16 slots but the source has 15 elements, so one slot would take the
  // padding value. As that value is unknown, the fold has to decline.
  PackOp partial = PackOp::create(builder, loc(), value(tensor({15})), dest, ArrayRef<int64_t>{0},
                                  ArrayRef<OpFoldResult>{attr(8)}, pad);
  SmallVector<Attribute> partialOperands = {splat({15}), Attribute(), Attribute()};
  PackOp::FoldAdaptor partialAdaptor(ArrayRef<Attribute>(partialOperands), partial);
  EXPECT_FALSE(partial.fold(partialAdaptor));
}

} // namespace
