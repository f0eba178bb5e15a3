//===- foundation_dialect_test.cpp - Start-up of the Brivel dialect -------===//
//
// What constructing the dialect leaves behind: the dependent dialects in
// their order, the registered ops against the one checklist of all 99 ops
// below, the region-builder table and the promised interfaces; then the
// hooks that are not text (constant materialization, registration through a
// registry).
//
// The registration list is generated from the op files of the build and
// grows as op families land. The checks that need every op skip, naming
// what is missing, while some are absent; all other checks hold for
// whatever subset this build has, so an op that lands out of order, under
// another name or group, or not in the checklist fails at once.
//
//===----------------------------------------------------------------------===//
#include "tavrel/brivel/BrivelDialect.h"

#include "tavrel/dialects/numra/NumraOps.h"
#include "tavrel/interfaces/BufferizableOpInterface.h"
#include "tavrel/interfaces/ShardingInterface.h"
#include "tavrel/interfaces/SubsetOpInterface.h"
#include "tavrel/interfaces/TilingInterface.h"
#include "tavrel/interfaces/ValueBoundsOpInterface.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/OpBuilder.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/BuiltinTypes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/Location.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// The checklist of the dialect's ops, in registration order: X(Class, "op name").
#define EXPECTED_FIRST_GROUP(X)                                                                    \
  X(IndexOp, "brivel.index")                                                                       \
  X(SoftmaxOp, "brivel.softmax")                                                                   \
  X(WinogradFilterTransformOp, "brivel.winograd_filter_transform")                                 \
  X(WinogradInputTransformOp, "brivel.winograd_input_transform")                                   \
  X(WinogradOutputTransformOp, "brivel.winograd_output_transform")                                 \
  X(YieldOp, "brivel.yield")

// Rows stand in byte order of the class names, which StructuredOpsAreInByteOrderOfTheirClassNames
// checks: Conv2DNhwcFhwcOp comes before Conv2DNhwcFhwcQOp because O sorts before Q. A row added
// here also changes the fixed counts further down: 99 ops, 91 structured ops, 88 region builders
// and 369 promises.
#define EXPECTED_STRUCTURED(X)                                                                     \
  X(AbsOp, "brivel.abs")                                                                           \
  X(AddOp, "brivel.add")                                                                           \
  X(BatchMatmulOp, "brivel.batch_matmul")                                                          \
  X(BatchMatvecOp, "brivel.batch_matvec")                                                          \
  X(BatchMmt4DOp, "brivel.batch_mmt4d")                                                            \
  X(BatchReduceMatmulOp, "brivel.batch_reduce_matmul")                                             \
  X(BatchVecmatOp, "brivel.batch_vecmat")                                                          \
  X(BroadcastOp, "brivel.broadcast")                                                               \
  X(CeilOp, "brivel.ceil")                                                                         \
  X(ContractOp, "brivel.contract")                                                                 \
  X(Conv1DNcwFcwOp, "brivel.conv_1d_ncw_fcw")                                                      \
  X(Conv1DNwcWcfOp, "brivel.conv_1d_nwc_wcf")                                                      \
  X(Conv1DOp, "brivel.conv_1d")                                                                    \
  X(Conv2DNchwFchwOp, "brivel.conv_2d_nchw_fchw")                                                  \
  X(Conv2DNchwFchwQOp, "brivel.conv_2d_nchw_fchw_q")                                               \
  X(Conv2DNgchwFgchwOp, "brivel.conv_2d_ngchw_fgchw")                                              \
  X(Conv2DNgchwGfchwOp, "brivel.conv_2d_ngchw_gfchw")                                              \
  X(Conv2DNgchwGfchwQOp, "brivel.conv_2d_ngchw_gfchw_q")                                           \
  X(Conv2DNhwcFhwcOp, "brivel.conv_2d_nhwc_fhwc")                                                  \
  X(Conv2DNhwcFhwcQOp, "brivel.conv_2d_nhwc_fhwc_q")                                               \
  X(Conv2DNhwcHwcfOp, "brivel.conv_2d_nhwc_hwcf")                                                  \
  X(Conv2DNhwcHwcfQOp, "brivel.conv_2d_nhwc_hwcf_q")                                               \
  X(Conv2DNhwgcGfhwcOp, "brivel.conv_2d_nhwgc_gfhwc")                                              \
  X(Conv2DNhwgcGfhwcQOp, "brivel.conv_2d_nhwgc_gfhwc_q")                                           \
  X(Conv2DOp, "brivel.conv_2d")                                                                    \
  X(Conv3DNcdhwFcdhwOp, "brivel.conv_3d_ncdhw_fcdhw")                                              \
  X(Conv3DNdhwcDhwcfOp, "brivel.conv_3d_ndhwc_dhwcf")                                              \
  X(Conv3DNdhwcDhwcfQOp, "brivel.conv_3d_ndhwc_dhwcf_q")                                           \
  X(Conv3DOp, "brivel.conv_3d")                                                                    \
  X(CopyOp, "brivel.copy")                                                                         \
  X(DepthwiseConv1DNcwCwOp, "brivel.depthwise_conv_1d_ncw_cw")                                     \
  X(DepthwiseConv1DNwcWcOp, "brivel.depthwise_conv_1d_nwc_wc")                                     \
  X(DepthwiseConv1DNwcWcmOp, "brivel.depthwise_conv_1d_nwc_wcm")                                   \
  X(DepthwiseConv2DNchwChwOp, "brivel.depthwise_conv_2d_nchw_chw")                                 \
  X(DepthwiseConv2DNhwcHwcOp, "brivel.depthwise_conv_2d_nhwc_hwc")                                 \
  X(DepthwiseConv2DNhwcHwcQOp, "brivel.depthwise_conv_2d_nhwc_hwc_q")                              \
  X(DepthwiseConv2DNhwcHwcmOp, "brivel.depthwise_conv_2d_nhwc_hwcm")                               \
  X(DepthwiseConv2DNhwcHwcmQOp, "brivel.depthwise_conv_2d_nhwc_hwcm_q")                            \
  X(DepthwiseConv3DNcdhwCdhwOp, "brivel.depthwise_conv_3d_ncdhw_cdhw")                             \
  X(DepthwiseConv3DNdhwcDhwcOp, "brivel.depthwise_conv_3d_ndhwc_dhwc")                             \
  X(DepthwiseConv3DNdhwcDhwcmOp, "brivel.depthwise_conv_3d_ndhwc_dhwcm")                           \
  X(DivOp, "brivel.div")                                                                           \
  X(DivUnsignedOp, "brivel.div_unsigned")                                                          \
  X(DotOp, "brivel.dot")                                                                           \
  X(ElementwiseOp, "brivel.elementwise")                                                           \
  X(ErfOp, "brivel.erf")                                                                           \
  X(ExpOp, "brivel.exp")                                                                           \
  X(FillOp, "brivel.fill")                                                                         \
  X(FillRng2DOp, "brivel.fill_rng_2d")                                                             \
  X(FloorOp, "brivel.floor")                                                                       \
  X(GenericOp, "brivel.generic")                                                                   \
  X(LogOp, "brivel.log")                                                                           \
  X(MapOp, "brivel.map")                                                                           \
  X(MatmulOp, "brivel.matmul")                                                                     \
  X(MatvecOp, "brivel.matvec")                                                                     \
  X(MaxOp, "brivel.max")                                                                           \
  X(MinOp, "brivel.min")                                                                           \
  X(Mmt4DOp, "brivel.mmt4d")                                                                       \
  X(MulOp, "brivel.mul")                                                                           \
  X(NegFOp, "brivel.negf")                                                                         \
  X(PoolingNchwMaxOp, "brivel.pooling_nchw_max")                                                   \
  X(PoolingNchwSumOp, "brivel.pooling_nchw_sum")                                                   \
  X(PoolingNcwMaxOp, "brivel.pooling_ncw_max")                                                     \
  X(PoolingNcwSumOp, "brivel.pooling_ncw_sum")                                                     \
  X(PoolingNdhwcMaxOp, "brivel.pooling_ndhwc_max")                                                 \
  X(PoolingNdhwcMinOp, "brivel.pooling_ndhwc_min")                                                 \
  X(PoolingNdhwcSumOp, "brivel.pooling_ndhwc_sum")                                                 \
  X(PoolingNhwcMaxOp, "brivel.pooling_nhwc_max")                                                   \
  X(PoolingNhwcMaxUnsignedOp, "brivel.pooling_nhwc_max_unsigned")                                  \
  X(PoolingNhwcMinOp, "brivel.pooling_nhwc_min")                                                   \
  X(PoolingNhwcMinUnsignedOp, "brivel.pooling_nhwc_min_unsigned")                                  \
  X(PoolingNhwcSumOp, "brivel.pooling_nhwc_sum")                                                   \
  X(PoolingNwcMaxOp, "brivel.pooling_nwc_max")                                                     \
  X(PoolingNwcMaxUnsignedOp, "brivel.pooling_nwc_max_unsigned")                                    \
  X(PoolingNwcMinOp, "brivel.pooling_nwc_min")                                                     \
  X(PoolingNwcMinUnsignedOp, "brivel.pooling_nwc_min_unsigned")                                    \
  X(PoolingNwcSumOp, "brivel.pooling_nwc_sum")                                                     \
  X(PowFOp, "brivel.powf")                                                                         \
  X(QuantizedBatchMatmulOp, "brivel.quantized_batch_matmul")                                       \
  X(QuantizedMatmulOp, "brivel.quantized_matmul")                                                  \
  X(ReciprocalOp, "brivel.reciprocal")                                                             \
  X(ReduceOp, "brivel.reduce")                                                                     \
  X(RoundOp, "brivel.round")                                                                       \
  X(RsqrtOp, "brivel.rsqrt")                                                                       \
  X(SelectOp, "brivel.select")                                                                     \
  X(SqrtOp, "brivel.sqrt")                                                                         \
  X(SquareOp, "brivel.square")                                                                     \
  X(SubOp, "brivel.sub")                                                                           \
  X(TanhOp, "brivel.tanh")                                                                         \
  X(TransposeOp, "brivel.transpose")                                                               \
  X(VecmatOp, "brivel.vecmat")

// These two ops form a group of their own because they have no static region builder and are
// covered by just one promise row, the one for TilingInterface.
#define EXPECTED_RELAYOUT(X)                                                                       \
  X(PackOp, "brivel.pack")                                                                         \
  X(UnPackOp, "brivel.unpack")

// Names for every class, so that the checklist can name absent ones too.
namespace tavrel::brivel {
// The Name argument is ignored here. The declarations have to sit in this namespace so that they
// denote the same classes as the op headers do; repeating the declaration of a class that is
// already defined is legal.
#define DECLARE_CLASS(Class, Name) class Class;
EXPECTED_FIRST_GROUP(DECLARE_CLASS)
EXPECTED_STRUCTURED(DECLARE_CLASS)
EXPECTED_RELAYOUT(DECLARE_CLASS)
#undef DECLARE_CLASS
} // namespace tavrel::brivel

using namespace tavrel;
using namespace tavrel::brivel;

namespace {

// One checklist row. The class name is the key that joins it to a BrivelOpRegistration, while the
// type identity is what the promise checks compare.
struct ExpectedOp {
  std::string className;
  std::string opName;
  BrivelOpGroup group;
  TypeID typeID;
};

// Expands the three checklists into one vector, built anew on each call. The positions matter to
// callers: indices 0 to 5 are the first group, 6 to 96 the structured ops, 97 and 98 the relayout
// ops.
std::vector<ExpectedOp> expectedOps() {
  std::vector<ExpectedOp> ops;
// The # operator turns the class into its bare spelling, such as "IndexOp" with no namespace, so a
// registration has to carry the same unqualified name to match. TypeID::get is also instantiated
// for classes that have nothing but the forward declaration above, so it must work on an
// incomplete type.
#define FIRST(Class, Name)                                                                         \
  ops.push_back({#Class, Name, BrivelOpGroup::First, TypeID::get<Class>()});
#define STRUCTURED(Class, Name)                                                                    \
  ops.push_back({#Class, Name, BrivelOpGroup::Structured, TypeID::get<Class>()});
#define RELAYOUT(Class, Name)                                                                      \
  ops.push_back({#Class, Name, BrivelOpGroup::Relayout, TypeID::get<Class>()});
  // The order of these three expansions is the group order that the registration list is held to.
  EXPECTED_FIRST_GROUP(FIRST)
  EXPECTED_STRUCTURED(STRUCTURED)
  EXPECTED_RELAYOUT(RELAYOUT)
#undef FIRST
#undef STRUCTURED
#undef RELAYOUT
  return ops;
}

/// The registered ops of `group`, in checklist order.
std::vector<TypeID> idsOfGroup(BrivelOpGroup group) {
  // Membership goes by class name, so an op registered under another class name counts as absent
  // here.
  std::set<std::string> registered;
  for (const BrivelOpRegistration& op : getBrivelOpRegistrationList())
    registered.insert(op.className.str());
  std::vector<TypeID> ids;
  // Walking the checklist rather than the registration list gives a fixed order, so two results
  // can be compared element by element. A registered class that the checklist lacks drops out
  // silently here; TheListFollowsTheChecklistInOrder is the test that reports it.
  for (const ExpectedOp& op : expectedOps())
    if (op.group == group && registered.count(op.className))
      ids.push_back(op.typeID);
  return ids;
}

/// The classes of the checklist that this build does not register.
std::vector<std::string> missingClasses() {
  // The comparison runs one way: it finds checklist rows without a registration, not registrations
  // without a row. An empty result is what lets the tests with full counts run.
  std::set<std::string> registered;
  for (const BrivelOpRegistration& op : getBrivelOpRegistrationList())
    registered.insert(op.className.str());
  std::vector<std::string> missing;
  for (const ExpectedOp& op : expectedOps())
    if (!registered.count(op.className))
      missing.push_back(op.className);
  return missing;
}

// Joins the names for a skip message: AbsOp and AddOp give "AbsOp, AddOp", and an empty list gives
// an empty string. The parentheses around the conditional are needed, since + binds tighter than
// ?: and the first name would otherwise be lost.
std::string joinMissing(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

// GoogleTest builds a new fixture for each test, so every TEST_F starts with its own context in
// which the Brivel dialect has just been loaded.
class FoundationDialect : public ::testing::Test {
protected:
  FoundationDialect() { dialect = context.getOrLoadDialect<BrivelDialect>(); }

  // Keeps the order in which the dialect reports its ops and does not sort, so comparing the
  // result with a list checks order and count as well as names.
  std::vector<std::string> registeredOpNames() const {
    std::vector<std::string> names;
    for (RegisteredOperationName name : dialect->getRegisteredOperations())
      names.push_back(name.getStringRef().str());
    return names;
  }

  // The context is a member so that it outlives the body of each test; the dialect pointer below
  // is obtained from it and is not deleted here.
  TavrelContext context;
  BrivelDialect* dialect = nullptr;
};

//===----------------------------------------------------------------------===//
// Dependent dialects
//===----------------------------------------------------------------------===//

TEST(FoundationStartUp, LoadsTheDependentDialectsInOrder) {
  // Uses a context of its own with nothing loaded beforehand, so the order seen is the one that
  // loading Brivel causes.
  TavrelContext context;
  context.getOrLoadDialect<BrivelDialect>();
  // This order is not alphabetical, so a list of loaded dialects sorted by namespace would fail
  // the comparison.
  const std::vector<std::string> dependents = {"numra", "affine", "math", "stova", "tensor"};
  // Collects the dependents in the order the context lists them. Other loaded dialects, Brivel
  // included, are passed over, while a dependent that is absent or listed twice makes the vectors
  // differ.
  std::vector<std::string> order;
  for (Dialect* loaded : context.getLoadedDialects())
    for (const std::string& name : dependents)
      if (loaded->getNamespace() == name)
        order.push_back(name);
  EXPECT_EQ(order, dependents);
}

/// A dialect under one of the dependent namespaces whose own constructor
/// loads the Brivel dialect.
template <int Index> class LoadsBrivelFirst : public Dialect {
public:
  static constexpr const char* kNamespaces[] = {"numra", "affine", "math", "stova", "tensor"};
  static StringRef getDialectNamespace() { return kNamespaces[Index]; }
  // Each Index is a separate class and so has its own type identity, which also differs from that
  // of the real dialect with this namespace.
  explicit LoadsBrivelFirst(TavrelContext* context)
      : Dialect(getDialectNamespace(), context, TypeID::get<LoadsBrivelFirst>()) {
    // This runs while the outer dialect is still being constructed. Brivel then asks for a
    // dependent whose namespace is taken by a dialect that has not finished loading, which is the
    // situation under test.
    context->getOrLoadDialect<BrivelDialect>();
  }
};

// Runs one case in a fresh context. With Index 2 the outer dialect is "math": its constructor
// loads Brivel, which has to leave "math" alone and still load numra, affine, stova and tensor.
template <int Index> void expectSkippedWhileLoading() {
  SCOPED_TRACE(LoadsBrivelFirst<Index>::getDialectNamespace().str());
  TavrelContext context;
  Dialect* outer = context.getOrLoadDialect<LoadsBrivelFirst<Index>>();
  // Shows that the nested load finished. A failing ASSERT returns from this helper alone, so the
  // caller still goes on to the other indices.
  ASSERT_NE(context.getLoadedDialect<BrivelDialect>(), nullptr);
  // The namespace keeps the dialect that was loading; the others load as usual.
  EXPECT_EQ(context.getLoadedDialect(LoadsBrivelFirst<Index>::getDialectNamespace()), outer);
  // The loop also visits the outer dialect's own namespace, which the check above has already tied
  // to the outer object; the other four must come from Brivel's start-up.
  for (const char* name : LoadsBrivelFirst<Index>::kNamespaces)
    EXPECT_NE(context.getLoadedDialect(name), nullptr) << name;
}

// The index is a template argument and has to be a constant, so the cases are written out, one for
// each entry of kNamespaces.
TEST(FoundationStartUp, ADependentDialectThatIsLoadingIsNotLoadedAgain) {
  expectSkippedWhileLoading<0>();
  expectSkippedWhileLoading<1>();
  expectSkippedWhileLoading<2>();
  expectSkippedWhileLoading<3>();
  expectSkippedWhileLoading<4>();
}

// The other tests load the dialect by its C++ type. Here the context gets just a name, so it
// depends on what registerBrivelDialect put into the registry.
TEST(FoundationStartUp, TheRegistryFunctionMakesTheNamespaceLoadable) {
  DialectRegistry registry;
  registerBrivelDialect(registry);
  TavrelContext context(registry);
  Dialect* loaded = context.getOrLoadDialect("brivel");
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->getTypeID(), TypeID::get<BrivelDialect>());
}

//===----------------------------------------------------------------------===//
// Registration lists
//===----------------------------------------------------------------------===//

TEST(FoundationOpLists, TheListFollowsTheChecklistInOrder) {
  std::vector<ExpectedOp> expected = expectedOps();
  // Guards the checklist itself: 6 first-group, 91 structured and 2 relayout rows. It fails when a
  // row is added or dropped without the fixed counts being revisited.
  ASSERT_EQ(expected.size(), 99u);
  // Index of the first checklist row that may still match. It only moves forward, which is how one
  // pass checks membership and order together.
  size_t next = 0;
  for (const BrivelOpRegistration& op : getBrivelOpRegistrationList()) {
    SCOPED_TRACE(op.className.str());
    // Skips rows whose op is not in the build. If just IndexOp and YieldOp are registered, IndexOp
    // matches row 0, then the search goes from row 1 to row 5 for YieldOp. In the reverse order
    // IndexOp would be sought from row 6 on and run off the end.
    size_t at = next;
    while (at < expected.size() && expected[at].className != op.className)
      ++at;
    // Has to be an ASSERT, because the lines below index expected with this position.
    ASSERT_LT(at, expected.size()) << "not in the checklist, or out of order";
    // Continuing after the match makes a class that is registered twice fail too, as its row is
    // already behind the search.
    next = at + 1;
    EXPECT_EQ(op.opName, expected[at].opName);
    EXPECT_EQ(op.group, expected[at].group);
    // Every structured op but the three with user-given payloads has a
    // static region builder.
    bool takesBuilder = expected[at].group == BrivelOpGroup::Structured &&
                        op.className != "GenericOp" && op.className != "MapOp" &&
                        op.className != "ReduceOp";
    // Checks both directions: the first group and the relayout ops must not claim a builder, and
    // neither may the three ops excluded above.
    EXPECT_EQ(op.hasRegionBuilder, takesBuilder);
  }
}

TEST(FoundationOpLists, StructuredOpsAreInByteOrderOfTheirClassNames) {
  std::vector<std::string> checklist;
  for (const ExpectedOp& op : expectedOps())
    if (op.group == BrivelOpGroup::Structured)
      checklist.push_back(op.className);
  // The checklist is verified first, whatever the build registers, since the other tests rely on
  // its order.
  ASSERT_EQ(checklist.size(), 91u);
  // The strict comparison also rules out duplicates. Starting at 1 keeps i - 1 from wrapping
  // around below zero.
  for (size_t i = 1; i < checklist.size(); ++i)
    EXPECT_LT(checklist[i - 1], checklist[i]);
  // Repeats the check on the real registration list without going through the checklist. With no
  // or one structured op registered, the loop below has nothing to compare.
  std::vector<std::string> names;
  for (const BrivelOpRegistration& op : getBrivelOpRegistrationList())
    if (op.group == BrivelOpGroup::Structured)
      names.push_back(op.className.str());
  for (size_t i = 1; i < names.size(); ++i)
    EXPECT_LT(names[i - 1], names[i]);
  // Upper case sorts before lower case.
  EXPECT_LT(std::string("Conv1DNwcWcfOp"), std::string("Conv1DOp"));
  // The names first differ after "Hwc", where Q is 81 and m is 109 in ASCII, so the quantized form
  // comes first. The pair above is decided by N before O, two capitals. A case-insensitive sort
  // would put this pair the other way round.
  EXPECT_LT(std::string("DepthwiseConv2DNhwcHwcQOp"), std::string("DepthwiseConv2DNhwcHwcmOp"));
}

// Compares the dialect with the registration list, not with the checklist, so it holds for a
// partial build. Comparing whole vectors also catches an op that was registered without being
// listed.
TEST_F(FoundationDialect, EveryListedOpIsRegisteredInListOrder) {
  std::vector<std::string> listed;
  for (const BrivelOpRegistration& op : getBrivelOpRegistrationList())
    listed.push_back(op.opName.str());
  EXPECT_EQ(registeredOpNames(), listed);
  for (const std::string& name : listed) {
    // Looks the name up through the context rather than the dialect, to show that the op can be
    // found by its name alone.
    std::optional<RegisteredOperationName> info = RegisteredOperationName::lookup(name, &context);
    ASSERT_TRUE(info.has_value()) << name;
    // Compares addresses: the op must belong to the very dialect instance that the fixture loaded.
    EXPECT_EQ(&info->getDialect(), dialect) << name;
  }
}

TEST_F(FoundationDialect, RegistersAllNinetyNineOps) {
  // GTEST_SKIP returns from the test, so the comparison with the full checklist runs only when
  // every class is registered.
  std::vector<std::string> missing = missingClasses();
  if (!missing.empty())
    GTEST_SKIP() << missing.size() << " op classes not in this build yet: " << joinMissing(missing);
  std::vector<std::string> expected;
  for (const ExpectedOp& op : expectedOps())
    expected.push_back(op.opName);
  EXPECT_EQ(registeredOpNames(), expected);
}

//===----------------------------------------------------------------------===//
// Region-builder table
//===----------------------------------------------------------------------===//

TEST_F(FoundationDialect, TheRegionBuilderTableHoldsTheListedBuilders) {
  const quarn::StringMap<PayloadRegionBuilderFn>& table = dialect->getRegionBuilderTable();
  // Counts the entries that the list calls for. The final size check then finds table entries
  // under names that no registration has, which the loop cannot see.
  size_t withBuilder = 0;
  for (const BrivelOpRegistration& op : getBrivelOpRegistrationList()) {
    SCOPED_TRACE(op.opName.str());
    // The group is tested along with the flag, so the table may hold structured ops and nothing
    // else.
    bool entered = op.group == BrivelOpGroup::Structured && op.hasRegionBuilder;
    EXPECT_EQ(table.contains(op.opName), entered);
    if (entered) {
      ++withBuilder;
      // A key can be present with an empty function as its value, so the stored builder itself is
      // tested as well.
      EXPECT_TRUE(bool(table.lookup(op.opName)));
    }
  }
  EXPECT_EQ(table.size(), withBuilder);
  // These names must be absent whether or not their ops are in the build. They cover the three
  // structured ops without a static builder, both relayout ops and three of the first group.
  for (const char* name : {"brivel.generic", "brivel.map", "brivel.reduce", "brivel.pack",
                           "brivel.unpack", "brivel.softmax", "brivel.index", "brivel.yield"})
    EXPECT_FALSE(table.contains(name)) << name;
}

TEST_F(FoundationDialect, TheRegionBuilderTableHasEightyEightEntries) {
  std::vector<std::string> missing = missingClasses();
  if (!missing.empty())
    GTEST_SKIP() << missing.size() << " op classes not in this build yet: " << joinMissing(missing);
  const quarn::StringMap<PayloadRegionBuilderFn>& table = dialect->getRegionBuilderTable();
  // The 91 structured ops less GenericOp, MapOp and ReduceOp.
  EXPECT_EQ(table.size(), 88u);
  for (const char* name : {"brivel.matmul", "brivel.copy", "brivel.transpose", "brivel.broadcast",
                           "brivel.elementwise"})
    EXPECT_TRUE(table.contains(name)) << name;
}

//===----------------------------------------------------------------------===//
// Promised interfaces
//===----------------------------------------------------------------------===//

struct ExpectedPromise {
  // One row of the promise table: an interface and the ops it is promised for. The name serves as
  // the label in failure messages as well as being compared with the table.
  const char* interfaceName;
  TypeID interfaceID;
  std::vector<TypeID> ops;
};

// Builds the expected table. Rows for a whole group hold just the ops this build registers, while
// the rows for a single op name it directly.
std::vector<ExpectedPromise> expectedPromises() {
  TypeID sharding = shard::ShardingInterface::getInterfaceID();
  TypeID tiling = TilingInterface::getInterfaceID();
  TypeID partial = PartialReductionOpInterface::getInterfaceID();
  std::vector<TypeID> structured = idsOfGroup(BrivelOpGroup::Structured);
  std::vector<TypeID> generic = {TypeID::get<GenericOp>()};
  std::vector<TypeID> copy = {TypeID::get<CopyOp>()};
  // The row order is part of what is tested, since the table is compared index by index. GenericOp
  // has rows of its own for sharding, partial reduction and tiling and is also a structured op, so
  // those three pairs occur twice once it is registered.
  return {
      {"shard::ShardingInterface", sharding, generic},
      {"shard::ShardingInterface", sharding, structured},
      {"SubsetOpInterface", SubsetOpInterface::getInterfaceID(), copy},
      {"SubsetInsertionOpInterface", SubsetInsertionOpInterface::getInterfaceID(), copy},
      {"ValueBoundsOpInterface",
       ValueBoundsOpInterface::getInterfaceID(),
       {TypeID::get<IndexOp>()}},
      {"PartialReductionOpInterface", partial, generic},
      {"TilingInterface", tiling, generic},
      {"TilingInterface", tiling, structured},
      {"TilingInterface", tiling, idsOfGroup(BrivelOpGroup::Relayout)},
      {"PartialReductionOpInterface", partial, structured},
      {"bufferization::BufferizableOpInterface",
       bufferization::BufferizableOpInterface::getInterfaceID(), structured},
  };
}

// Turns the target of a real table row into type identities. It uses idsOfGroup just as
// expectedPromises does, so both sides list a group in the same order and can be compared
// directly.
std::vector<TypeID> opsOfTarget(BrivelPromiseTarget target) {
  switch (target) {
  case BrivelPromiseTarget::GenericOp:
    return {TypeID::get<GenericOp>()};
  case BrivelPromiseTarget::CopyOp:
    return {TypeID::get<CopyOp>()};
  case BrivelPromiseTarget::IndexOp:
    return {TypeID::get<IndexOp>()};
  case BrivelPromiseTarget::StructuredOps:
    return idsOfGroup(BrivelOpGroup::Structured);
  case BrivelPromiseTarget::RelayoutOps:
    return idsOfGroup(BrivelOpGroup::Relayout);
  }
  // Reached only for a value outside the enumerators above. The empty list then differs from any
  // expected row that has ops.
  return {};
}

TEST(FoundationPromises, TheTableHasTheRowsInDeclarationOrder) {
  std::vector<ExpectedPromise> expected = expectedPromises();
  ArrayRef<BrivelPromisedInterface> table = getBrivelPromisedInterfaceTable();
  // Equal sizes are required before the loop, which uses one index for both tables.
  ASSERT_EQ(table.size(), expected.size());
  for (size_t i = 0; i < table.size(); ++i) {
    // Rows are reported counting from 1, so a failure in "row 3" refers to index 2.
    SCOPED_TRACE(testing::Message() << "row " << i + 1);
    EXPECT_EQ(table[i].interfaceName, expected[i].interfaceName);
    EXPECT_EQ(table[i].interfaceID, expected[i].interfaceID);
    EXPECT_EQ(opsOfTarget(table[i].ops), expected[i].ops);
  }
}

TEST_F(FoundationDialect, EveryPromisedPairIsRecordedOnce) {
  // Promises are recorded by type identity for every registered op a row
  // covers.
  std::set<std::pair<const void*, const void*>> pairs;
  // Every expected pair must be promised, and the set keeps each pair once. In a full build the
  // rows list 372 pairs, of which the three repeated for GenericOp collapse, leaving 369.
  for (const ExpectedPromise& row : expectedPromises())
    for (TypeID op : row.ops) {
      EXPECT_TRUE(dialect->hasPromisedInterface(op, row.interfaceID)) << row.interfaceName;
      // The opaque pointers serve as an ordered key for std::set.
      pairs.insert({op.getAsOpaquePointer(), row.interfaceID.getAsOpaquePointer()});
    }
  // Equality with the number of distinct pairs shows both that repeated rows are not counted twice
  // and that the dialect holds no promise beyond the expected rows.
  EXPECT_EQ(dialect->getNumPromisedInterfaces(), pairs.size());
  // Spot checks on first-group ops: IndexOp has a promise, but for value bounds only, and
  // SoftmaxOp appears in no row at all.
  EXPECT_FALSE(
      dialect->hasPromisedInterface(TypeID::get<IndexOp>(), TilingInterface::getInterfaceID()));
  EXPECT_FALSE(
      dialect->hasPromisedInterface(TypeID::get<SoftmaxOp>(), TilingInterface::getInterfaceID()));
}

TEST_F(FoundationDialect, AllOpsHaveThreeHundredSixtyNinePromises) {
  // The total depends on every op being there. One absent structured op other than GenericOp or
  // CopyOp takes four pairs with it (sharding, partial reduction, tiling and bufferization), which
  // would give 365.
  std::vector<std::string> missing = missingClasses();
  if (!missing.empty())
    GTEST_SKIP() << missing.size() << " op classes not in this build yet: " << joinMissing(missing);
  // 91 sharding, 91 partial reduction, 93 tiling, 91 bufferization, and one
  // each of subset, subset insertion and value bounds.
  EXPECT_EQ(dialect->getNumPromisedInterfaces(), 369u);
}

//===----------------------------------------------------------------------===//
// Hooks
//===----------------------------------------------------------------------===//

TEST_F(FoundationDialect, TheMemoizedMapsNameIsFixed) {
  EXPECT_EQ(BrivelDialect::kMemoizedIndexingMapsAttrName, "brivel.memoized_indexing_maps");
  // The 7 characters of "brivel." plus the 22 of "memoized_indexing_maps"; a terminating null
  // counted by mistake would give 30.
  EXPECT_EQ(BrivelDialect::kMemoizedIndexingMapsAttrName.size(), 29u);
  EXPECT_EQ(dialect->getNamespace(), "brivel");
}

TEST_F(FoundationDialect, ConstantsMaterializeAsNumraConstantsOfTheExactType) {
  // Being local to the test, the region and its block are destroyed before the context in the
  // fixture, whose types and attributes the op uses.
  Region region;
  Block* block = &region.emplaceBlock();
  OpBuilder builder(&context);
  // The insertion point sends whatever the hook builds into this block, which is what makes the
  // count at the end meaningful.
  builder.setInsertionPointToEnd(block);
  Location loc = UnknownLoc::get(&context);
  Type index = IndexType::get(&context);

  Attribute zero = IntegerAttr::get(index, 0);
  Operation* constant = dialect->materializeConstant(builder, zero, index, loc);
  // Has to stop the test on failure, as the following lines dereference the pointer.
  ASSERT_NE(constant, nullptr);
  EXPECT_TRUE(isa<numra::ConstantOp>(constant));
  EXPECT_EQ(constant->getResult(0).getType(), index);
  EXPECT_EQ(cast<numra::ConstantOp>(constant).getValue(), zero);

  // A value whose type differs from the requested one builds nothing.
  Attribute i64Zero = IntegerAttr::get(IntegerType::get(&context, 64), 0);
  // The number is 0 in both cases and only the type differs, i64 against index, so the hook may
  // not convert. The UnitAttr below covers an attribute that holds no number at all.
  EXPECT_EQ(dialect->materializeConstant(builder, i64Zero, index, loc), nullptr);
  EXPECT_EQ(dialect->materializeConstant(builder, UnitAttr::get(&context), index, loc), nullptr);
  // A null result alone would not show that nothing was built, so the ops in the block are
  // counted: the one from the first call remains, and the two refused calls must have added none.
  size_t opsInBlock = 0;
  for (Operation& op : *block) {
    (void)op;
    ++opsInBlock;
  }
  EXPECT_EQ(opsInBlock, 1u);
}

} // namespace
