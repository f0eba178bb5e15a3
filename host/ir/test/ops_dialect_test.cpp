//===- ops_dialect_test.cpp - Loading dialects, registries, extensions ----===//

#include "ops_TestDialect.h"

#include "tavrel/ir/DialectRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// Tests how a context loads dialects and what depends on that: nested loading, lookup by name
// through a registry, extensions that wait for their dialects, promised interfaces and interned op
// names. The two local dialects load each other from their constructors and write begin and end
// marks to the log returned here. The log and the extension run counters live as long as the
// process, so a test that checks one of them resets it first.
std::vector<std::string>& loadLog() {
  static std::vector<std::string> log;
  return log;
}

/// "second" loads "first" unless "first" is loading (and then depends on
/// it); "first" loads "second". Whichever starts, both end loaded once.
class SecondDialect;
class FirstDialect : public Dialect {
public:
  // Only declared here, because the body loads SecondDialect, which is still an incomplete type at
  // this point.
  explicit FirstDialect(TavrelContext* ctx);
  static constexpr StringRef getDialectNamespace() { return "first"; }
};
class SecondDialect : public Dialect {
public:
  explicit SecondDialect(TavrelContext* ctx)
      : Dialect(getDialectNamespace(), ctx, TypeID::get<SecondDialect>()) {
    loadLog().push_back("second:begin");
    // Keeps this constructor from asking for a dialect whose own constructor is still running
    // further up the stack.
    if (!ctx->isDialectLoading("first"))
      ctx->getOrLoadDialect<FirstDialect>();
    loadLog().push_back("second:end");
  }
  static constexpr StringRef getDialectNamespace() { return "second"; }
};
FirstDialect::FirstDialect(TavrelContext* ctx)
    : Dialect(getDialectNamespace(), ctx, TypeID::get<FirstDialect>()) {
  loadLog().push_back("first:begin");
  // The context must mark a dialect as loading before it runs the constructor; the guard in
  // SecondDialect relies on this.
  EXPECT_TRUE(ctx->isDialectLoading("first"));
  if (!ctx->isDialectLoading("second"))
    ctx->getOrLoadDialect<SecondDialect>();
  loadLog().push_back("first:end");
}

TEST(OpsDialects, BuiltinIsLoadedWithTheContext) {
  TavrelContext ctx;
  std::vector<Dialect*> loaded = ctx.getLoadedDialects();
  // Fatal on mismatch, because the next line indexes the vector.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0]->getNamespace(), "builtin");
  EXPECT_TRUE(RegisteredOperationName::lookup("builtin.module", &ctx));
  ModuleOp module = ModuleOp::create(UnknownLoc::get(&ctx), StringRef("m"));
  EXPECT_TRUE(module->hasTrait<OpTrait::IsolatedFromAbove>());
  EXPECT_TRUE(module->hasTrait<OpTrait::NoTerminator>());
  EXPECT_EQ(module.getSymName(), StringRef("m"));
  EXPECT_EQ(module->getAttr("sym_name"), StringAttr::get(&ctx, "m"));
  EXPECT_TRUE(module.getBody()->empty());
  // The module was created on its own, outside any block, so the test has to free it.
  module->erase();
}

// The sorted trait ids are built on an op's first trait query: threads that
// ask at once on a fresh context all get the full answer.
TEST(OpsDialects, FirstTraitQueriesFromManyThreadsAgree) {
  TavrelContext ctx;
  ModuleOp module = ModuleOp::create(UnknownLoc::get(&ctx), StringRef("m"));
  Operation* op = module.getOperation();
  constexpr int kThreads = 8;
  // A start gate: each thread counts itself in and then spins until the count is zero. Without it
  // the first thread could finish building the trait ids before the others ask.
  std::atomic<int> waiting{kThreads};
  // Sized up front so that each thread writes its own element without a lock; the main thread
  // reads them only after the joins.
  std::vector<int> answers(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
      }
      // One point for each trait that is present and one for the trait that is absent. A thread
      // that saw a half-built list missing one trait would score 2.
      answers[t] = int(op->hasTrait<OpTrait::IsolatedFromAbove>()) +
                   int(op->hasTrait<OpTrait::NoTerminator>()) +
                   int(!op->hasTrait<OpTrait::IsTerminator>());
    });
  for (std::thread& thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(answers[t], 3) << "thread " << t;
  module->erase();
}

TEST(OpsDialects, NestedLoadingKeepsTheOrderLoadingBegan) {
  loadLog().clear();
  TavrelContext ctx;
  auto* first = ctx.getOrLoadDialect<FirstDialect>();
  EXPECT_EQ(loadLog(),
            (std::vector<std::string>{"first:begin", "second:begin", "second:end", "first:end"}));
  std::vector<Dialect*> loaded = ctx.getLoadedDialects();
  // The builtin dialect holds index 0, followed by the two loaded here.
  ASSERT_EQ(loaded.size(), 3u);
  // `first` comes ahead of `second` although its constructor finished later: the place is taken
  // when loading starts.
  EXPECT_EQ(loaded[1], first);
  EXPECT_EQ(loaded[2]->getNamespace(), "second");
  EXPECT_FALSE(ctx.isDialectLoading("first"));
  // Loading again answers the same object.
  EXPECT_EQ(ctx.getOrLoadDialect<FirstDialect>(), first);
  EXPECT_EQ(ctx.getLoadedDialect("first"), first);
  EXPECT_EQ(ctx.getLoadedDialect<SecondDialect>(), loaded[2]);
}

TEST(OpsDialects, RegistryLoadsByName) {
  DialectRegistry registry;
  registry.insert<TestDialect>();
  TavrelContext ctx(registry);
  // A registry only makes a dialect available; nothing is loaded until someone asks for it.
  EXPECT_EQ(ctx.getLoadedDialect("test"), nullptr);
  Dialect* test = ctx.getOrLoadDialect("test");
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->getTypeID(), TypeID::get<TestDialect>());
  // A name that no registry entry provides answers null instead of stopping the program.
  EXPECT_EQ(ctx.getOrLoadDialect("absent"), nullptr);
  EXPECT_TRUE(ctx.isOperationRegistered("test.add"));
}

int functionExtensionRuns = 0;
// The TestDialect parameter is what the extension waits for. The function's address is its
// identity, which is how a second registration is refused.
void countingExtension(TavrelContext*, TestDialect* dialect) {
  ++functionExtensionRuns;
  EXPECT_EQ(dialect->getNamespace(), "test");
}

struct TwoDialectExtension : DialectExtension<TwoDialectExtension, TestDialect, FirstDialect> {
  // Static because the registry creates the extension object itself, leaving the test no instance
  // to ask.
  static int& runs() {
    static int count = 0;
    return count;
  }
  void apply(TavrelContext*, TestDialect* test, FirstDialect* first) const override {
    EXPECT_EQ(test->getNamespace(), "test");
    EXPECT_EQ(first->getNamespace(), "first");
    ++runs();
  }
};

TEST(OpsDialects, FunctionExtensionsAreIdentifiedByTheirFunction) {
  functionExtensionRuns = 0;
  DialectRegistry registry;
  EXPECT_TRUE(registry.addExtension(&countingExtension));
  EXPECT_FALSE(registry.addExtension(&countingExtension));
  EXPECT_EQ(registry.getExtensions().size(), 1u);

  TavrelContext ctx;
  ctx.appendDialectRegistry(registry);
  EXPECT_EQ(functionExtensionRuns, 0); // "test" is not loaded yet
  ctx.getOrLoadDialect<TestDialect>();
  EXPECT_EQ(functionExtensionRuns, 1);
  // Appending again does not run it a second time in this context.
  ctx.appendDialectRegistry(registry);
  EXPECT_EQ(functionExtensionRuns, 1);

  // Already loaded: applied at once.
  TavrelContext other;
  // What has already run is remembered per context, not in the registry, so the same extension
  // runs again here and the count reaches 2.
  other.getOrLoadDialect<TestDialect>();
  other.appendDialectRegistry(registry);
  EXPECT_EQ(functionExtensionRuns, 2);
}

TEST(OpsDialects, ExtensionsWaitForAllTheirDialects) {
  TwoDialectExtension::runs() = 0;
  DialectRegistry registry;
  registry.addExtensions<TwoDialectExtension>();
  // Class extensions are identified by their type, so this repeat adds nothing.
  registry.addExtensions<TwoDialectExtension>();
  EXPECT_EQ(registry.getExtensions().size(), 1u);
  TavrelContext ctx(registry);
  ctx.getOrLoadDialect<TestDialect>();
  EXPECT_EQ(TwoDialectExtension::runs(), 0);
  // The FirstDialect constructor loads SecondDialect on the way, and the extension must still be
  // applied exactly once.
  ctx.getOrLoadDialect<FirstDialect>();
  EXPECT_EQ(TwoDialectExtension::runs(), 1);
  // Already loaded by the FirstDialect constructor, so this only looks it up.
  ctx.getOrLoadDialect<SecondDialect>();
  EXPECT_EQ(TwoDialectExtension::runs(), 1);
}

TEST(OpsDialects, PromisedInterfacesAreASet) {
  TestIR ir;
  size_t before = ir.dialect->getNumPromisedInterfaces();
  ir.dialect->declarePromisedInterface<CountInterface, PlainOp>();
  // The dialect had already promised this pair, so the count does not move.
  EXPECT_EQ(ir.dialect->getNumPromisedInterfaces(), before);
  ir.dialect->declarePromisedInterface<CountInterface, AddOp, ConstOp>();
  EXPECT_EQ(ir.dialect->getNumPromisedInterfaces(), before + 2);
  // Fulfilling and querying take the op before the interface, while declaring takes the interface
  // first. Only the ConstOp promise is closed; the AddOp one stays open.
  ir.dialect->handleAdditionOfUndefinedPromisedInterface(TypeID::get<ConstOp>(),
                                                         CountInterface::getInterfaceID());
  // The extra parentheses keep the comma between template arguments from splitting the macro's
  // arguments.
  EXPECT_FALSE((ir.dialect->hasPromisedInterface<ConstOp, CountInterface>()));
  EXPECT_TRUE((ir.dialect->hasPromisedInterface<AddOp, CountInterface>()));
}

TEST(OpsDialects, OperationNamesAreInterned) {
  TestIR ir;
  OperationName a("test.add", &ir.ctx), b("test.add", &ir.ctx);
  // Both handles refer to one entry in the context, so names built separately from the same text
  // compare equal.
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.isRegistered());
  EXPECT_EQ(a.getDialect(), ir.dialect);
  EXPECT_EQ(a.getDialectNamespace(), "test");
  // Naming an op of a dialect that is not loaded is allowed. It gives an unregistered name with no
  // dialect, and the void type id stands for having no op class.
  OperationName unknown("later.op", &ir.ctx);
  EXPECT_FALSE(unknown.isRegistered());
  EXPECT_EQ(unknown.getDialect(), nullptr);
  EXPECT_EQ(unknown.getTypeID(), TypeID::get<void>());
  EXPECT_TRUE(unknown.getAttributeNames().empty());
}

} // namespace
