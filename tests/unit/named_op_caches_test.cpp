//===- named_op_caches_test.cpp - Answers the dialect keeps per op kind ---===//
//
// The maps of fill and copy, the expected payloads of named ops and the
// operand-count binding of the mutable accessors are shared or deferred
// rather than built per query. These cases check that an answer given for
// one op never leaks to another of a different shape, and that a change
// made after a first answer is still seen.
//
//===----------------------------------------------------------------------===//

#include "structured_test_support.h"

#include "../../interfaces/VerifiedKeySet.h"
#include "../../ops/core/BoundedCache.h"
#include "../../ops/core/NamedOpPayloadCheck.h"

#include "tavrel/brivel/BrivelContractionOps.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelStructuredOps.h"
#include "tavrel/ir/AffineMap.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/MutableOperandRange.h"
#include "tavrel/ir/Verifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace tavrel;
using namespace structured_test;

namespace {

class NamedOpCaches : public StructuredTest {};

/// The map of every operand of `op`: the identity over `numLoops` loops for
/// ranked operands, no results for the others.
std::vector<AffineMap> expectedFillMaps(Operation* op, unsigned numLoops) {
  std::vector<AffineMap> maps;
  for (Value operand : op->getOperands()) {
    auto shaped = dyn_cast<ShapedType>(operand.getType());
    bool ranked = shaped && shaped.hasRank() && shaped.getRank() > 0;
    maps.push_back(ranked ? AffineMap::getMultiDimIdentityMap(numLoops, op->getContext())
                          : AffineMap::get(numLoops, 0, {}, op->getContext()));
  }
  return maps;
}

TEST_F(NamedOpCaches, FillAndCopyMapsFollowEachOpsOwnOperands) {
  ASSERT_TRUE(parse(R"(
func.func @f(%s: f32, %z: tensor<f32>, %a: tensor<4xf32>, %b: tensor<2x3x5xf32>,
             %m: stova<7x2xf32>) {
  %0 = brivel.fill ins(%s : f32) outs(%a : tensor<4xf32>) -> tensor<4xf32>
  %1 = brivel.fill ins(%s : f32) outs(%b : tensor<2x3x5xf32>) -> tensor<2x3x5xf32>
  %2 = brivel.copy ins(%z : tensor<f32>) outs(%z : tensor<f32>) -> tensor<f32>
  brivel.fill ins(%s : f32) outs(%m : stova<7x2xf32>)
  %3 = brivel.copy ins(%a : tensor<4xf32>) outs(%a : tensor<4xf32>) -> tensor<4xf32>
  %4 = brivel.copy ins(%b : tensor<2x3x5xf32>) outs(%b : tensor<2x3x5xf32>) -> tensor<2x3x5xf32>
  func.return
}
)"));
  const unsigned expectedLoops[] = {1, 3, 0, 2, 1, 3};
  std::vector<Operation*> ops;
  module->walk([&](Operation* op) {
    if (isa<brivel::FillOp, brivel::CopyOp>(op))
      ops.push_back(op);
  });
  ASSERT_EQ(ops.size(), std::size(expectedLoops));
  // Twice over: the second round answers from whatever the first one kept.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < ops.size(); ++i) {
      SCOPED_TRACE("op #" + std::to_string(i) + ", round " + std::to_string(round));
      auto structured = cast<brivel::BrivelOp>(ops[i]);
      EXPECT_EQ(structured.getNumLoops(), expectedLoops[i]);
      SmallVector<AffineMap> maps = structured.getIndexingMapsArray();
      std::vector<AffineMap> expected = expectedFillMaps(ops[i], expectedLoops[i]);
      EXPECT_EQ(std::vector<AffineMap>(maps.begin(), maps.end()), expected);
    }
  }
}

TEST_F(NamedOpCaches, PayloadChangedAfterAVerifiedTwinIsReported) {
  ASSERT_TRUE(parse(R"(
func.func @f(%a: tensor<4xf32>, %b: tensor<4xf32>) {
  %0 = brivel.copy ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>) -> tensor<4xf32>
  %1 = brivel.copy ins(%a : tensor<4xf32>) outs(%b : tensor<4xf32>) -> tensor<4xf32>
  func.return
}
)"));
  std::vector<Operation*> copies;
  module->walk([&](Operation* op) {
    if (isa<brivel::CopyOp>(op))
      copies.push_back(op);
  });
  ASSERT_EQ(copies.size(), 2u);
  ASSERT_TRUE(succeeded(verify(module.get())));

  // The second copy now yields its output argument instead of its input;
  // its twin's expected payload is cached, and must not answer for it.
  Block& payload = copies[1]->getRegion(0).front();
  Operation* yield = payload.getTerminator();
  ASSERT_EQ(yield->getNumOperands(), 1u);
  yield->setOperand(0, payload.getArgument(1));
  clearDiagnostics();
  EXPECT_TRUE(failed(verify(module.get())));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "payload of 'brivel.copy' differs from the one the op defines; write a "
                         "custom payload as brivel.generic");

  // Put back, it verifies again.
  yield->setOperand(0, payload.getArgument(0));
  EXPECT_TRUE(succeeded(verify(module.get())));
}

TEST_F(NamedOpCaches, MutableGroupRangesUpdateTheOperandCountsWhenTheyChange) {
  ASSERT_TRUE(parse(R"(
func.func @f(%s: f32, %a: tensor<4xf32>, %b: tensor<4xf32>) {
  %0 = brivel.fill ins(%s : f32) outs(%a : tensor<4xf32>) -> tensor<4xf32>
  func.return
}
)"));
  auto fill = first<brivel::FillOp>();
  ASSERT_TRUE(fill);
  auto counts = [&] {
    auto attr = dyn_cast_or_null<DenseI32ArrayAttr>(fill->getAttr("operandSegmentSizes"));
    return attr ? std::vector<int32_t>(attr.asArrayRef().begin(), attr.asArrayRef().end())
                : std::vector<int32_t>();
  };
  Value b = fill->getBlock()->getParent()->front().getArgument(2);

  // Taken before any change: the range must read the counts current when it
  // changes the operands, not the ones of the moment it was made.
  MutableOperandRange outputs = fill.getOutputsMutable();
  MutableOperandRange inputs = fill.getInputsMutable();
  outputs.append(ValueRange(b));
  EXPECT_EQ(counts(), (std::vector<int32_t>{1, 2}));
  inputs.clear();
  EXPECT_EQ(counts(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(fill->getNumOperands(), 2u);
  outputs = fill.getOutputsMutable();
  outputs.erase(0);
  EXPECT_EQ(counts(), (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(fill->getNumOperands(), 1u);
  EXPECT_EQ(fill->getOperand(0), b);
}

TEST_F(NamedOpCaches, RememberedChecksSeeOperandsChangedAfterAPass) {
  ASSERT_TRUE(parse(R"(
func.func @f(%a: tensor<4x8xf32>, %b: tensor<8x16xf32>, %b7: tensor<7x16xf32>,
             %c: tensor<4x16xf32>) {
  %0 = brivel.matmul ins(%a, %b : tensor<4x8xf32>, tensor<8x16xf32>) outs(%c : tensor<4x16xf32>) -> tensor<4x16xf32>
  func.return
}
)"));
  Operation* matmul = nullptr;
  module->walk([&](Operation* op) {
    if (isa<brivel::MatmulOp>(op))
      matmul = op;
  });
  ASSERT_TRUE(matmul);
  ASSERT_TRUE(succeeded(verify(module.get())));

  // The same op, name and maps now reads a 7x16 matrix: the extents passed
  // for the old operand types only.
  Block* body = matmul->getBlock();
  Value b = body->getArgument(1), b7 = body->getArgument(2);
  matmul->setOperand(1, b7);
  clearDiagnostics();
  EXPECT_TRUE(failed(verify(module.get())));
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], "'brivel.matmul' op inferred extent 8 of loop d2 from operand #0 "
                         "disagrees with extent 7 of operand #1 dimension #0");
  // Twice: a failure is not remembered.
  clearDiagnostics();
  EXPECT_TRUE(failed(verify(module.get())));
  EXPECT_EQ(errors().size(), 1u);

  matmul->setOperand(1, b);
  EXPECT_TRUE(succeeded(verify(module.get())));
}

TEST(VerifiedKeySet, KeepsOneBitPerCheckAndTellsKeysApartByEveryWord) {
  using namespace brivel::detail;
  VerifiedKeySet set;
  auto keyOf = [](std::initializer_list<uintptr_t> words) {
    VerifiedKey key;
    for (uintptr_t word : words)
      key.add(word);
    return key;
  };
  VerifiedKey key = keyOf({0x1000, 0x2000, 3});
  EXPECT_EQ(set.getPassed(key), 0u);
  set.insert(key, VerifiedCheck::StructuredMaps);
  uint32_t passed = set.getPassed(keyOf({0x1000, 0x2000, 3}));
  EXPECT_TRUE(VerifiedKeySet::has(passed, VerifiedCheck::StructuredMaps));
  EXPECT_FALSE(VerifiedKeySet::has(passed, VerifiedCheck::StaticExtents));
  set.insert(key, VerifiedCheck::StaticExtents);
  passed = set.getPassed(key);
  EXPECT_TRUE(VerifiedKeySet::has(passed, VerifiedCheck::StructuredMaps));
  EXPECT_TRUE(VerifiedKeySet::has(passed, VerifiedCheck::StaticExtents));

  // A prefix, an extension and a key with one word changed or moved are
  // other keys.
  for (VerifiedKey other : {keyOf({0x1000, 0x2000}), keyOf({0x1000, 0x2000, 3, 0}),
                            keyOf({0x1000, 0x2008, 3}), keyOf({0x2000, 0x1000, 3})})
    EXPECT_EQ(set.getPassed(other), 0u);
}

TEST(VerifiedKeySet, StaysBoundedAndNeverAnswersForAKeyItWasNotGiven) {
  using namespace brivel::detail;
  VerifiedKeySet set;
  // Far more keys than the table holds: the ones it keeps answer, the rest
  // read as never passed.
  constexpr uintptr_t kKeys = 20000;
  auto keyOf = [](uintptr_t i) {
    VerifiedKey key;
    key.add(i * 16);
    key.add(uintptr_t(1));
    return key;
  };
  for (uintptr_t i = 0; i < kKeys; i += 2)
    set.insert(keyOf(i), VerifiedCheck::OpInvariants);
  size_t kept = 0;
  for (uintptr_t i = 0; i < kKeys; ++i) {
    uint32_t passed = set.getPassed(keyOf(i));
    if (i % 2)
      EXPECT_EQ(passed, 0u) << i;
    else
      kept += VerifiedKeySet::has(passed, VerifiedCheck::OpInvariants);
  }
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, size_t(kKeys / 2));
}

TEST(VerifiedKeySet, ConcurrentFirstUsesKeepEveryBit) {
  using namespace brivel::detail;
  VerifiedKeySet set;
  const VerifiedCheck checks[] = {VerifiedCheck::StructuredMaps, VerifiedCheck::StaticExtents,
                                  VerifiedCheck::ProjectedPermutations,
                                  VerifiedCheck::OpInvariants};
  auto keyOf = [](uintptr_t i) {
    VerifiedKey key;
    key.add(i * 64);
    return key;
  };
  constexpr uintptr_t kKeys = 64;
  std::vector<std::thread> threads;
  for (VerifiedCheck check : checks)
    threads.emplace_back([&set, &keyOf, check] {
      for (uintptr_t i = 0; i < kKeys; ++i)
        set.insert(keyOf(i), check);
    });
  for (std::thread& thread : threads)
    thread.join();
  for (uintptr_t i = 0; i < kKeys; ++i)
    EXPECT_EQ(set.getPassed(keyOf(i)), 0xfu) << i;
}

TEST(BoundedCache, DropsTheLeastRecentlyUsedEntryAndKeepsTheFirstValueOfAKey) {
  brivel::detail::BoundedCache<unsigned, int> cache(2);
  // {1} and {1, 2} share a prefix: keys of different lengths never match.
  const unsigned a[] = {1}, b[] = {2}, c[] = {1, 2};
  EXPECT_EQ(cache.insert(a, 10), 10);
  EXPECT_EQ(cache.insert(b, 20), 20);
  EXPECT_EQ(cache.lookup(a), 10); // now the most recent
  EXPECT_EQ(cache.insert(c, 30), 30);
  EXPECT_FALSE(cache.lookup(b)) << "the least recently used entry makes room";
  EXPECT_EQ(cache.lookup(a), 10);
  EXPECT_EQ(cache.lookup(c), 30);
  EXPECT_EQ(cache.insert(a, 99), 10) << "an entry already there is kept";
  EXPECT_EQ(cache.size(), 2u);
}

/// Parsed ops of one name whose element types alternate each get the
/// payload of their own types, whichever template was used last.
TEST_F(NamedOpCaches, ParsedPayloadsFollowEachOpsElementTypeWhenTheyAlternate) {
  const char* const order[] = {"f32", "i32", "i32", "f32", "i32", "f64", "f32"};
  std::string text;
  for (size_t i = 0; i < std::size(order); ++i) {
    std::string type = std::string("tensor<4x") + order[i] + ">";
    text += "func.func @f" + std::to_string(i) + "(%a: " + type + ") -> " + type + " {\n" +
            "  %0 = brivel.add ins(%a, %a : " + type + ", " + type + ") outs(%a : " + type +
            ") -> " + type + "\n  func.return %0 : " + type + "\n}\n";
  }
  ASSERT_TRUE(parse(text));
  std::vector<Operation*> adds;
  module->walk([&](Operation* op) {
    if (op->getName().getStringRef() == "brivel.add")
      adds.push_back(op);
  });
  ASSERT_EQ(adds.size(), std::size(order));
  for (size_t i = 0; i < adds.size(); ++i) {
    SCOPED_TRACE(order[i]);
    Type element = cast<ShapedType>(adds[i]->getOperand(0).getType()).getElementType();
    Block& payload = adds[i]->getRegion(0).front();
    for (BlockArgument arg : payload.getArguments())
      EXPECT_EQ(arg.getType(), element);
    Operation* yield = payload.getTerminator();
    ASSERT_EQ(yield->getNumOperands(), 1u);
    EXPECT_EQ(yield->getOperand(0).getType(), element);
  }
}

/// 20,000 named ops in one context that differ in one respect each; the
/// payload cache the dialect holds is read back after parsing (and
/// verifying) them. Shapes and discardable attributes make no entry; new
/// element types do, up to the bound.
TEST_F(NamedOpCaches, PayloadCacheStaysBoundedOverManyDistinctOps) {
  constexpr int kOps = 20000;
  struct Case {
    const char* name;
    /// The type of op `i`'s operands and its attribute list.
    std::function<std::string(int)> type, attrs;
    /// Whether the ops need no more entries than one of them.
    bool oneKey;
  };
  auto plain = [](int) { return std::string("tensor<4x7xf32>"); };
  auto none = [](int) { return std::string(); };
  const Case cases[] = {
      {"shapes", [](int i) { return "tensor<" + std::to_string(i + 1) + "x7xf32>"; }, none, true},
      {"discardable tags", plain, [](int i) { return " {tag = " + std::to_string(i) + "}"; }, true},
      {"element types", [](int i) { return "tensor<4xi" + std::to_string(i + 1) + ">"; }, none,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* dialect = ctx()->getOrLoadDialect<brivel::BrivelDialect>();
    ASSERT_TRUE(dialect);
    auto build = [&](int count) {
      std::string text;
      for (int i = 0; i < count; ++i) {
        std::string type = c.type(i);
        text += "func.func @f" + std::to_string(i) + "(%a: " + type + ") -> " + type + " {\n" +
                "  %0 = brivel.add ins(%a, %a : " + type + ", " + type + ") outs(%a : " + type +
                ")" + c.attrs(i) + " -> " + type + "\n  func.return %0 : " + type + "\n}\n";
      }
      return text;
    };
    ASSERT_TRUE(parse(build(1)));
    size_t oneOp = dialect->getCache<brivel::detail::NamedPayloadCache>().size();
    EXPECT_GT(oneOp, 0u);
    ASSERT_TRUE(parse(build(kOps)));
    size_t kept = dialect->getCache<brivel::detail::NamedPayloadCache>().size();
    EXPECT_LE(kept, 2 * brivel::detail::NamedPayloadCache::kEntriesPerOp);
    if (c.oneKey) {
      EXPECT_EQ(kept, oneOp);
    }
  }
}

/// A cache type of its own per `N`, to ask the dialect for more kinds of
/// cache than the library itself keeps.
template <int N> struct ProbeCache : brivel::detail::DialectOwnedCache { int kind = N; };

template <int... Ns>
std::vector<brivel::detail::DialectOwnedCache*> probeAll(const brivel::BrivelDialect& dialect,
                                                         std::integer_sequence<int, Ns...>) {
  std::vector<brivel::detail::DialectOwnedCache*> got;
  auto one = [&](auto& cache, int n) {
    EXPECT_EQ(cache.kind, n);
    got.push_back(&cache);
  };
  (one(dialect.getCache<ProbeCache<Ns>>(), Ns), ...);
  return got;
}

/// The matmul family's default maps are kept once per op name and context:
/// what a second query answers is what the first built, in the context
/// asked about, and it is still what marks the maps as the defaults.
TEST_F(NamedOpCaches, MatmulFamilyDefaultMapsAreKeptPerOpAndContext) {
  using Getter = SmallVector<AffineMap> (*)(TavrelContext*);
  struct Case {
    const char* what;
    Getter get;
    unsigned numDims;
    std::vector<std::vector<unsigned>> results;
  };
  const Case cases[] = {
      {"matmul", &brivel::MatmulOp::getDefaultIndexingMaps, 3, {{0, 2}, {2, 1}, {0, 1}}},
      {"batch_matmul",
       &brivel::BatchMatmulOp::getDefaultIndexingMaps,
       4,
       {{0, 1, 3}, {0, 3, 2}, {0, 1, 2}}},
      {"batch_reduce_matmul",
       &brivel::BatchReduceMatmulOp::getDefaultIndexingMaps,
       4,
       {{0, 1, 3}, {0, 3, 2}, {1, 2}}},
  };
  auto expected = [](const Case& c, TavrelContext* context) {
    std::vector<AffineMap> maps;
    for (const std::vector<unsigned>& dims : c.results) {
      SmallVector<AffineExpr> exprs;
      for (unsigned dim : dims)
        exprs.push_back(getAffineDimExpr(dim, context));
      maps.push_back(AffineMap::get(c.numDims, 0, exprs, context));
    }
    return maps;
  };
  TavrelContext other, bare; // bare: without the dialect, nothing is kept
  other.getOrLoadDialect<brivel::BrivelDialect>();
  TavrelContext* contexts[] = {ctx(), &other, &bare};
  for (int round = 0; round < 2; ++round)
    for (TavrelContext* context : contexts)
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
        SmallVector<AffineMap> maps = c.get(context);
        EXPECT_EQ(std::vector<AffineMap>(maps.begin(), maps.end()), expected(c, context));
      }

  // Parsed without a maps clause, the ops hold the kept defaults, count them
  // as such and print no clause; explicit default maps are the same array.
  ASSERT_TRUE(parse(R"(
func.func @f(%a: tensor<4x8xf32>, %b: tensor<8x16xf32>, %c: tensor<4x16xf32>,
             %ba: tensor<2x4x8xf32>, %bb: tensor<2x8x16xf32>, %bc: tensor<2x4x16xf32>) {
  %0 = brivel.matmul ins(%a, %b : tensor<4x8xf32>, tensor<8x16xf32>) outs(%c : tensor<4x16xf32>) -> tensor<4x16xf32>
  %1 = brivel.matmul indexing_maps = [affine_map<(d0, d1, d2) -> (d0, d2)>, affine_map<(d0, d1, d2) -> (d2, d1)>, affine_map<(d0, d1, d2) -> (d0, d1)>] ins(%a, %b : tensor<4x8xf32>, tensor<8x16xf32>) outs(%c : tensor<4x16xf32>) -> tensor<4x16xf32>
  %2 = brivel.batch_matmul ins(%ba, %bb : tensor<2x4x8xf32>, tensor<2x8x16xf32>) outs(%bc : tensor<2x4x16xf32>) -> tensor<2x4x16xf32>
  %3 = brivel.batch_reduce_matmul ins(%ba, %bb : tensor<2x4x8xf32>, tensor<2x8x16xf32>) outs(%c : tensor<4x16xf32>) -> tensor<4x16xf32>
  func.return
}
)"));
  std::vector<brivel::BrivelOp> ops;
  module->walk([&](Operation* op) {
    if (auto structured = dyn_cast<brivel::BrivelOp>(op))
      ops.push_back(structured);
  });
  const Case* caseOf[] = {&cases[0], &cases[0], &cases[1], &cases[2]};
  ASSERT_EQ(ops.size(), std::size(caseOf));
  for (size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE("op #" + std::to_string(i));
    SmallVector<AffineMap> maps = ops[i].getIndexingMapsArray();
    EXPECT_EQ(std::vector<AffineMap>(maps.begin(), maps.end()), expected(*caseOf[i], ctx()));
    EXPECT_FALSE(ops[i].hasUserDefinedMaps());
    std::string text;
    quarn::raw_string_ostream os(text);
    ops[i]->print(os);
    EXPECT_EQ(os.str().find("indexing_maps"), std::string::npos) << os.str();
  }
}

/// The operand counts a parsed named op gets are kept per count pair: each
/// op carries its own groups' sizes, whether the counts go into the
/// attribute list or into a properties part, in any context; the payload is
/// at that context's unknown location.
TEST_F(NamedOpCaches, ParsedOperandCountsFollowEachOpsGroups) {
  const char* text = R"(
func.func @f(%s: f32, %a: tensor<4x8xf32>, %b: tensor<8x4xf32>, %c: tensor<4x4xf32>,
             %i: tensor<4xi1>, %x: tensor<4xf32>) {
  %0 = brivel.fill ins(%s : f32) outs(%c : tensor<4x4xf32>) -> tensor<4x4xf32>
  %1 = brivel.matmul ins(%a, %b : tensor<4x8xf32>, tensor<8x4xf32>) outs(%c : tensor<4x4xf32>) -> tensor<4x4xf32>
  %2 = brivel.elementwise kind=#brivel.elementwise_kind<select> ins(%i, %x, %x : tensor<4xi1>, tensor<4xf32>, tensor<4xf32>) outs(%x : tensor<4xf32>) -> tensor<4xf32>
  %3 = brivel.quantized_matmul ins(%a, %b, %s, %s : tensor<4x8xf32>, tensor<8x4xf32>, f32, f32) outs(%c : tensor<4x4xf32>) -> tensor<4x4xf32>
  %4 = brivel.copy <{cast = #brivel.type_fn<cast_unsigned>}> ins(%x : tensor<4xf32>) outs(%x : tensor<4xf32>) -> tensor<4xf32>
  %5 = brivel.matmul ins(%a, %b : tensor<4x8xf32>, tensor<8x4xf32>) outs(%c : tensor<4x4xf32>) -> tensor<4x4xf32>
  %6 = brivel.fill ins(%s : f32) outs(%x : tensor<4xf32>) -> tensor<4xf32>
  func.return
}
)";
  const std::vector<int32_t> expected[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 1}, {2, 1}, {1, 1}};
  auto check = [&](Operation* root, TavrelContext* context) {
    std::vector<Operation*> ops;
    root->walk([&](Operation* op) {
      if (isa<brivel::BrivelOp>(op))
        ops.push_back(op);
    });
    ASSERT_EQ(ops.size(), std::size(expected));
    for (size_t i = 0; i < ops.size(); ++i) {
      SCOPED_TRACE("op #" + std::to_string(i));
      std::optional<Attribute> counts = ops[i]->getInherentAttr("operandSegmentSizes");
      ASSERT_TRUE(counts && *counts);
      EXPECT_EQ(*counts, DenseI32ArrayAttr::get(context, expected[i]));
      Location unknown = UnknownLoc::get(context);
      Block& payload = ops[i]->getRegion(0).front();
      EXPECT_EQ(payload.getArgument(0).getLoc(), unknown);
      EXPECT_EQ(payload.back().getLoc(), unknown);
    }
  };
  ASSERT_TRUE(parse(text));
  check(module.get(), ctx());

  // A second context has its own kept counts.
  TavrelContext other(registry);
  other.loadAllAvailableDialects();
  ParserConfig config(&other);
  OwningOpRef<Operation*> again = parseSourceString(text, config);
  ASSERT_TRUE(again);
  check(again.get(), &other);
}

/// Every kind of cache is made once per dialect, also when threads ask for
/// it at the same time on a fresh dialect and when there are more kinds than
/// the dialect has fast slots; another context's dialect has its own.
TEST(DialectCaches, EachKindIsMadeOncePerDialectAndFoundAgain) {
  constexpr int kThreads = 8;
  auto kinds = std::make_integer_sequence<int, 40>();
  auto load = [](TavrelContext& context) {
    return context.getOrLoadDialect<brivel::BrivelDialect>();
  };
  TavrelContext first, second;
  brivel::BrivelDialect* dialect = load(first);
  ASSERT_TRUE(dialect);
  std::vector<std::vector<brivel::detail::DialectOwnedCache*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] { seen[t] = probeAll(*dialect, kinds); });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
  EXPECT_EQ(probeAll(*dialect, kinds), seen[0]);
  std::vector<brivel::detail::DialectOwnedCache*> other = probeAll(*load(second), kinds);
  for (size_t i = 0; i < other.size(); ++i)
    EXPECT_NE(other[i], seen[0][i]) << "kind " << i;
}

} // namespace
