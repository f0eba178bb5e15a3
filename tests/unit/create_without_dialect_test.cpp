//===- create_without_dialect_test.cpp - Building ops in a bare context ---===//
//
// `create` of a Brivel op in a context where the dialect is not loaded
// answers a null handle and builds nothing (the payload builders need the
// dialect's ops); the same calls with the dialect loaded build the op, so
// each row is a real call. A host op class built without its dialect stops
// the process with a message naming the op and the dialect.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelContractionOps.h"
#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelRelayoutOps.h"
#include "tavrel/brivel/BrivelStructuredOps.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Region.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

/// Operands of the ops under test: arguments of a block in the context.
struct Operands {
  // Holds a reference, so the context has to outlive this object. Both tests declare the context
  // first, which makes it the last to be destroyed.
  explicit Operands(TavrelContext& ctx) : ctx(ctx) {}
  // Each call appends a new block argument, so two calls with the same shape give two distinct
  // values. Where a row makes several calls among the arguments of one function call, C++ leaves
  // their order open, so argument numbers must not be relied on.
  Value of(Type type) { return block.addArgument(type, UnknownLoc::get(&ctx)); }
  Value tensor(ArrayRef<int64_t> shape) { return of(RankedTensorType::get(shape, f32())); }
  Value scalar() { return of(f32()); }
  Type f32() { return Float32Type::get(&ctx); }

  TavrelContext& ctx;
  // Stands apart from the region the builder inserts into. Operands therefore never show up in the
  // op counts the tests take on `holder`.
  Block block;
};

struct CreateCase {
  const char* name;
  // `bodyCalls` is raised by rows that pass a payload callback. The other rows ignore it, and it
  // stays 0.
  std::function<Operation*(OpBuilder&, Location, Operands&, unsigned& bodyCalls)> create;
};

// Counts before building the yield, so a callback that ran is noticed even if the yield itself
// came back null.
void yieldFirst(OpBuilder& b, Location l, ValueRange args, unsigned& calls) {
  ++calls;
  YieldOp::create(b, l, ValueRange(args.front()));
}

// The name does two jobs: the second test prepends "brivel." to get the expected op name, and the
// suite uses it as the test suffix. It must therefore stay made of letters, digits and
// underscores, as gtest requires.
const CreateCase kCases[] = {
    {"index", [](OpBuilder& b, Location l, Operands&,
                 unsigned&) { return IndexOp::create(b, l, uint64_t(0)).getOperation(); }},
    {"yield",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       return YieldOp::create(b, l, ValueRange(o.scalar())).getOperation();
     }},
    {"fill",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       return FillOp::create(b, l, ValueRange(o.scalar()), ValueRange(o.tensor({4})))
           .getOperation();
     }},
    {"copy",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       return CopyOp::create(b, l, ValueRange(o.tensor({4})), ValueRange(o.tensor({4})))
           .getOperation();
     }},
    {"elementwise",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       // One block argument serves as both inputs; the init is a separate value.
       Value a = o.tensor({4});
       // The kind attribute is made before `create` runs, so in the bare context this row also
       // needs the attribute to be obtainable without the dialect being loaded.
       auto kind = NamedAttribute(StringAttr::get(&o.ctx, "kind"),
                                  ElementwiseKindAttr::get(&o.ctx, ElementwiseKind::add));
       return ElementwiseOp::create(b, l, ValueRange({a, a}), ValueRange(o.tensor({4})),
                                    ArrayRef(kind))
           .getOperation();
     }},
    {"transpose",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       // Permutation {1, 0} swaps the two dimensions, which is why a 2x3 input pairs with a 3x2
       // init.
       return TransposeOp::create(b, l, o.tensor({2, 3}), o.tensor({3, 2}), ArrayRef<int64_t>{1, 0})
           .getOperation();
     }},
    {"broadcast",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       // The listed dimension is the one the init has in addition: with dimension 1 removed, 4x2
       // leaves the input's shape, 4.
       return BroadcastOp::create(b, l, o.tensor({4}), o.tensor({4, 2}), ArrayRef<int64_t>{1})
           .getOperation();
     }},
    {"generic",
     [](OpBuilder& b, Location l, Operands& o, unsigned& calls) {
       // One loop, and the same identity map for the input and for the init: the map list needs
       // one entry per operand.
       AffineMap id = AffineMap::getMultiDimIdentityMap(1, &o.ctx);
       const utils::IteratorType parallel = utils::IteratorType::parallel;
       return GenericOp::create(b, l, ValueRange(o.tensor({4})), ValueRange(o.tensor({4})),
                                ArrayRef<AffineMap>({id, id}), ArrayRef(parallel),
                                [&calls](OpBuilder& nb, Location nl, ValueRange args) {
                                  yieldFirst(nb, nl, args, calls);
                                })
           .getOperation();
     }},
    {"map",
     [](OpBuilder& b, Location l, Operands& o, unsigned& calls) {
       return MapOp::create(b, l, ValueRange(o.tensor({4})), o.tensor({4}),
                            [&calls](OpBuilder& nb, Location nl, ValueRange args) {
                              yieldFirst(nb, nl, args, calls);
                            })
           .getOperation();
     }},
    {"dot",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       Value v = o.tensor({8});
       // Two vectors of 8 reduce to a single element, so the init has the empty shape, a rank-0
       // tensor.
       return DotOp::create(b, l, ValueRange{v, v}, ValueRange(o.tensor({}))).getOperation();
     }},
    {"matmul",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       // The shared extent 8 disappears: 4x8 times 8x16 gives the 4x16 init.
       return MatmulOp::create(b, l, ValueRange{o.tensor({4, 8}), o.tensor({8, 16})},
                               ValueRange(o.tensor({4, 16})))
           .getOperation();
     }},
    {"batch_matmul",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       return BatchMatmulOp::create(b, l, ValueRange{o.tensor({2, 4, 8}), o.tensor({2, 8, 16})},
                                    ValueRange(o.tensor({2, 4, 16})))
           .getOperation();
     }},
    {"matvec",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       return MatvecOp::create(b, l, ValueRange{o.tensor({4, 8}), o.tensor({8})},
                               ValueRange(o.tensor({4})))
           .getOperation();
     }},
    {"pack",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       // Dimension 0 is cut into tiles of 8, so 16 elements become 2 tiles of 8, the 2x8
       // destination.
       return PackOp::create(b, l, o.tensor({16}), o.tensor({2, 8}), ArrayRef<int64_t>{0},
                             ArrayRef<OpFoldResult>{OpFoldResult(b.getI64IntegerAttr(8))})
           .getOperation();
     }},
    {"unpack",
     [](OpBuilder& b, Location l, Operands& o, unsigned&) {
       // The inverse of the pack row: 2 tiles of 8 are laid back into 16 elements, with the same
       // tiled dimension and tile size.
       return UnPackOp::create(b, l, o.tensor({2, 8}), o.tensor({16}), ArrayRef<int64_t>{0},
                               ArrayRef<OpFoldResult>{OpFoldResult(b.getI64IntegerAttr(8))})
           .getOperation();
     }},
};

class CreateWithoutDialect : public ::testing::TestWithParam<CreateCase> {};

// Runs a row against a context that never loaded the dialect. The operand types are built in that
// same context, so the null handle comes from the op and not from a bad operand.
TEST_P(CreateWithoutDialect, AnswersNullAndBuildsNothing) {
  TavrelContext bare;
  Operands operands(bare);
  Region holder;
  OpBuilder builder(&bare);
  builder.setInsertionPointToEnd(&holder.emplaceBlock());
  unsigned bodyCalls = 0;
  Operation* op = GetParam().create(builder, UnknownLoc::get(&bare), operands, bodyCalls);
  EXPECT_EQ(op, nullptr);
  EXPECT_TRUE(holder.front().empty());
  // A payload callback that ran would itself try to create ops, so the refusal has to come before
  // the region is filled.
  EXPECT_EQ(bodyCalls, 0u);
  // The refused call must not load the payload's dialect as a side effect either.
  EXPECT_EQ(bare.getLoadedDialect("numra"), nullptr);
}

TEST_P(CreateWithoutDialect, BuildsTheOpOnceTheDialectIsLoaded) {
  TavrelContext context;
  context.getOrLoadDialect<BrivelDialect>();
  Operands operands(context);
  Region holder;
  OpBuilder builder(&context);
  builder.setInsertionPointToEnd(&holder.emplaceBlock());
  unsigned bodyCalls = 0;
  Operation* op = GetParam().create(builder, UnknownLoc::get(&context), operands, bodyCalls);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->getName().getStringRef(), std::string("brivel.") + GetParam().name);
  // Counts ops at the insertion point. Payload ops sit inside the op's own region, so a row with a
  // body still gives 1.
  EXPECT_EQ(holder.front().getOperations().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ops, CreateWithoutDialect, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CreateCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CreateWithoutDialectDeathTest, HostOpStopsNamingTheOpAndTheDialect) {
  // In this style gtest starts the test program afresh for the death check instead of continuing
  // from a plain fork, which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TavrelContext bare;
  Location loc = UnknownLoc::get(&bare);
  auto type = FunctionType::get(&bare, {}, {});
  // The expected text is matched as a regular expression anywhere in the child's error output, so
  // the dots in the op name match any character.
  EXPECT_DEATH(func::FuncOp::create(loc, "f", type),
               "op 'func.func' built in a context where its dialect 'func' is not loaded");
  OpBuilder builder(&bare);
  // Goes through the builder's own `create` rather than the op class, so both routes to a host op
  // are held to the same message.
  EXPECT_DEATH(builder.create<func::ReturnOp>(loc, ValueRange()),
               "op 'func.return' built in a context where its dialect 'func' is not loaded");
}

} // namespace
