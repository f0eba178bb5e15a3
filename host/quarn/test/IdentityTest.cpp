//===- IdentityTest.cpp - TypeID and type-name tests ----------------------===//

#include "quarn/TypeID.h"
#include "quarn/TypeName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tavrel_test_identity {
// Checks that each type gets one identity and a predictable printed name. The small types here
// cover the cases: a plain struct, a template, a type carrying its own name and one named through
// a trait. Identity tests compare TypeID values with what the name registry returns for a
// spelling, and separate out types local to one module, whose spelling must not be shared. A
// threaded test then requests many identities at once.
struct Named {};
template <typename T> struct Wrapper {};
struct Declared {
  static constexpr quarn::StringRef typeName = "tavrel::detail::DenseArrayAttrImpl<int32_t>";
};
struct Traited {};
} // namespace tavrel_test_identity

// Specialized at global scope, which encloses the trait's namespace, and ahead of the first
// getTypeName call that would instantiate the primary template.
template <> struct quarn::TypeNameFor<tavrel_test_identity::Traited> {
  static constexpr quarn::StringRef name = "custom::Traited";
};

namespace {
// The unnamed namespace gives this type internal linkage, so another module may have a different
// type with the same spelling.
struct Local {};
} // namespace

namespace {

using tavrel::TypeID;

TEST(TypeIDTest, OneIdentityPerType) {
  using namespace tavrel_test_identity;
  EXPECT_EQ(TypeID::get<Named>(), TypeID::get<Named>());
  EXPECT_NE(TypeID::get<Named>(), TypeID::get<Wrapper<Named>>());
  EXPECT_NE(TypeID::get<Wrapper<int>>(), TypeID::get<Wrapper<long>>());
  EXPECT_NE(TypeID::get<int>(), TypeID::get<const int>());
  EXPECT_NE(TypeID::get<Local>(), TypeID::get<Named>());
  EXPECT_FALSE(static_cast<bool>(TypeID()));
  TypeID a = TypeID::get<Named>(), b = TypeID::get<Local>();
  // For two distinct identities exactly one of the comparisons holds, as a strict ordering
  // requires.
  EXPECT_NE(a < b, b < a);
  EXPECT_EQ(TypeID::getFromOpaquePointer(a.getAsOpaquePointer()), a);
  EXPECT_EQ(hash_value(a), hash_value(TypeID::get<Named>()));
}

TEST(TypeIDTest, IdentityIsTheInternedSpelling) {
  // What another module instantiating the same type reaches: the registry
  // answers by spelling, whatever string holds it.
  std::string spelling(tavrel::detail::typeIdSpelling<tavrel_test_identity::Named>());
  EXPECT_EQ(tavrel::detail::internTypeIdName(spelling),
            TypeID::get<tavrel_test_identity::Named>().getAsOpaquePointer());
  EXPECT_NE(tavrel::detail::internTypeIdName(spelling + "x"),
            TypeID::get<tavrel_test_identity::Named>().getAsOpaquePointer());
}

TEST(TypeIDTest, ModuleLocalTypesNeverShareBySpelling) {
  EXPECT_TRUE(tavrel::detail::isModuleLocalTypeSpelling(tavrel::detail::typeIdSpelling<Local>()));
  auto lambda = [] {};
  EXPECT_TRUE(tavrel::detail::isModuleLocalTypeSpelling(
      tavrel::detail::typeIdSpelling<decltype(lambda)>()));
  EXPECT_FALSE(tavrel::detail::isModuleLocalTypeSpelling(
      tavrel::detail::typeIdSpelling<tavrel_test_identity::Wrapper<int>>()));
  // Even after the spelling is interned, the local type's identity stays apart from the registry's
  // answer.
  EXPECT_NE(TypeID::get<Local>().getAsOpaquePointer(),
            tavrel::detail::internTypeIdName(tavrel::detail::typeIdSpelling<Local>()));
}

// Each marker of a module-local type, of either compiler, wherever it
// stands; names that only come close are shared.
TEST(TypeIDTest, ModuleLocalSpellingsByMarker) {
  struct Case {
    const char* spelling;
    bool local;
  };
  // Markers match as exact character runs: "<lambdas>" counts because it contains "<lambda",
  // "<lambd" does not, and a space between ")" and "::" breaks that marker.
  const Case cases[] = {
      {"f() [with T = {anonymous}::A]", true},
      {"f() [T = (anonymous namespace)::A]", true},
      {"f() [with T = main()::<lambda()>]", true},
      {"f() [T = (lambda at a.cpp:3:4)]", true},
      {"f() [T = (unnamed struct at a.cpp:1:1)]", true},
      {"f() [with T = <unnamed struct>]", true},
      {"f() [with T = g()::Local]", true},
      {"(lambda", true},
      {"x)::", true},
      {"f() [with T = ns::A]", false},
      {"f() [with T = ns::Wrapper<int>]", false},
      {"f() [with T = anonymous::lambda]", false},
      {"f() [with T = {anonymous]", false},
      {"f() [with T = A<lambdas>]", true},
      {"f() [with T = A<lambd]", false},
      {"f() [with T = (A)::B]", true},
      {"f() [with T = (A) ::B]", false},
      {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tavrel::detail::isModuleLocalTypeSpelling(c.spelling), c.local) << c.spelling;
}

template <int N> struct Many {};

// Braced initialization keeps pack order, so position N holds the identity of Many<N> and two
// results can be compared element by element.
template <int... N> std::vector<const void*> idsOf(std::integer_sequence<int, N...>) {
  return {TypeID::get<Many<N>>().getAsOpaquePointer()...};
}

TEST(TypeIDTest, ConcurrentFirstUseAgrees) {
  constexpr int threads = 8;
  std::vector<std::vector<const void*>> seen(threads);
  // Holds the workers back until all have been created, so their first requests overlap.
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      while (!go.load())
        ;
      // Each worker writes only its own slot of a vector sized beforehand, so no lock is needed;
      // the joins below come before any read.
      seen[t] = idsOf(std::make_integer_sequence<int, 64>());
    });
  go = true;
  for (std::thread& w : workers)
    w.join();
  for (int t = 1; t < threads; ++t)
    EXPECT_EQ(seen[t], seen[0]);
  // Sorting brings equal pointers together, so unique reaches the end only if all 64 identities
  // differ. It must follow the comparison with the other threads because it reorders the list.
  std::sort(seen[0].begin(), seen[0].end());
  EXPECT_EQ(std::unique(seen[0].begin(), seen[0].end()), seen[0].end());
}

TEST(TypeNameTest, DeclaredNamesWinOverDerivedOnes) {
  using namespace tavrel_test_identity;
  EXPECT_EQ(quarn::getTypeName<Declared>(), "tavrel::detail::DenseArrayAttrImpl<int32_t>");
  EXPECT_EQ(quarn::getTypeName<Traited>(), "custom::Traited");
  EXPECT_EQ(quarn::getTypeName<Named>(), "tavrel_test_identity::Named");
  EXPECT_EQ(quarn::getTypeName<Wrapper<Named>>(),
            "tavrel_test_identity::Wrapper<tavrel_test_identity::Named>");
  EXPECT_EQ(quarn::getTypeName<int>(), "int");
}

} // namespace
