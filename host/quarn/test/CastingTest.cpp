//===- CastingTest.cpp - isa/cast/dyn_cast, function_ref and fatal stops --===//

#include "quarn/Casting.h"
#include "quarn/ErrorHandling.h"
#include "quarn/FunctionRef.h"
#include "quarn/LogicalResult.h"
#include "quarn/PointerUnion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A kind-tagged object hierarchy, cast by pointer.
struct Shape {
  // The tag is all that classof reads, so each subclass constructor must pass its own kind; a
  // wrong tag would let a cast treat the object as another type.
  enum class Kind { Circle, Square };
  explicit Shape(Kind kind) : kind(kind) {}
  Kind kind;
};
struct Circle : Shape {
  Circle() : Shape(Kind::Circle) {}
  static bool classof(const Shape* shape) { return shape->kind == Kind::Circle; }
};
struct Square : Shape {
  Square() : Shape(Kind::Square) {}
  static bool classof(const Shape* shape) { return shape->kind == Kind::Square; }
};

// A nullable value handle and a subclass handle, cast by value.
struct Storage {
  int kind;
};
class Handle {
public:
  Handle() = default;
  explicit Handle(Storage* impl) : impl(impl) {}
  explicit operator bool() const { return impl != nullptr; }
  // This reads through impl, so a null handle must be turned away before any classof that calls
  // it.
  int getKind() const { return impl->kind; }
  const void* getAsOpaquePointer() const { return impl; }
  // Reverses getAsOpaquePointer: the round trip gives an equal handle, null included. The
  // const_cast is needed because impl points to non-const Storage.
  static Handle getFromOpaquePointer(const void* p) {
    return Handle(static_cast<Storage*>(const_cast<void*>(p)));
  }
  bool operator==(const Handle& other) const { return impl == other.impl; }

protected:
  Storage* impl = nullptr;
};
// Adds no data to Handle, so converting either way only copies the pointer. Storage of kind 1
// counts as this type.
class IntHandle : public Handle {
public:
  using Handle::Handle;
  IntHandle() = default;
  explicit IntHandle(Handle h) : Handle(h) {}
  static bool classof(Handle h) { return h.getKind() == 1; }
  // The death tests below expect this text inside the cast<...>() message.
  static constexpr quarn::StringRef typeName = "test::IntHandle";
};

// An op-like handle wrapping a pointer of an unrelated class.
struct Operation {
  int opcode;
};
// AddOp does not derive from Operation, so a cast cannot adjust the pointer; it has to build a new
// AddOp around it. Opcode 7 is the one accepted.
struct AddOp {
  AddOp() = default;
  explicit AddOp(Operation* op) : op(op) {}
  static bool classof(Operation* op) { return op->opcode == 7; }
  explicit operator bool() const { return op != nullptr; }
  Operation* op = nullptr;
};

TEST(CastingTest, PointerHierarchy) {
  Circle circle;
  Shape* shape = &circle;
  const Shape* constShape = &circle;
  EXPECT_TRUE(quarn::isa<Circle>(shape));
  EXPECT_FALSE(quarn::isa<Square>(shape));
  // With several types listed, one match is enough: the object is no Square, but it is a Circle.
  EXPECT_TRUE((quarn::isa<Square, Circle>(shape)));
  EXPECT_EQ(quarn::cast<Circle>(shape), &circle);
  EXPECT_EQ(quarn::dyn_cast<Square>(shape), nullptr);
  const Circle* constCircle = quarn::dyn_cast<Circle>(constShape);
  EXPECT_EQ(constCircle, &circle);
  EXPECT_TRUE(quarn::isa<Shape>(&circle)) << "upcasts always succeed";
  Shape* null = nullptr;
  // The null-tolerant forms must answer without calling classof, which would read kind through the
  // null pointer.
  EXPECT_FALSE(quarn::isa_and_nonnull<Circle>(null));
  EXPECT_EQ(quarn::dyn_cast_or_null<Circle>(null), nullptr);
  EXPECT_EQ(quarn::cast_or_null<Circle>(null), nullptr);
  Shape& ref = circle;
  // A reference cast yields the same object, not a copy, which the address check below confirms.
  Circle& asCircle = quarn::cast<Circle>(ref);
  EXPECT_EQ(&asCircle, &circle);
}

// A handle whose cast finds its payload while testing (as an interface
// handle finds its table): castIfPossible does the test and the conversion
// in one step, and counts how often the payload is looked up.
struct Lookup {
  // Shared by every lookup in the process, so a test sets it to zero before each operation it
  // measures.
  static inline int count = 0;
  static const int* find(Operation* op) {
    ++count;
    // Static storage keeps the returned address valid after find returns.
    static const int table = 42;
    return op->opcode == 3 ? &table : nullptr;
  }
};
// Truth depends on op alone. A failed cast must therefore return a default handle; one holding op
// with a null table would still test true.
struct TableHandle {
  TableHandle() = default;
  TableHandle(Operation* op, const int* table) : op(op), table(table) {}
  explicit operator bool() const { return op != nullptr; }
  Operation* op = nullptr;
  const int* table = nullptr;
  static constexpr quarn::StringRef typeName = "test::TableHandle";
};
} // namespace

// The specialization stands outside the unnamed namespace because it must be declared in a scope
// that encloses quarn. It also has to come before the first cast to TableHandle, or the primary
// template would be used.
template <> struct quarn::CastInfo<TableHandle, Operation*, void> {
  // Testing op first means a null costs no lookup and is never dereferenced.
  static bool isPossible(Operation* op) { return op && Lookup::find(op); }
  // This looks the table up itself, so running isPossible and then doCast costs two lookups for
  // one cast.
  static TableHandle doCast(Operation* op) { return TableHandle(op, Lookup::find(op)); }
  static TableHandle castFailed() { return TableHandle(); }
  static TableHandle castIfPossible(Operation* op) {
    if (!op)
      return TableHandle();
    const int* table = Lookup::find(op);
    return table ? TableHandle(op, table) : TableHandle();
  }
};

namespace {

TEST(CastingTest, CastIfPossibleLooksUpOnce) {
  // Only opcode 3 has a table, so these two give one hit and one miss.
  Operation withTable{3}, without{4};
  struct Case {
    const char* what;
    Operation* op;
    bool converts;
    int lookups; // by each of isa, dyn_cast and (where it converts) cast
  };
  const Case cases[] = {
      {"has the table", &withTable, true, 1},
      {"lacks the table", &without, false, 1},
      {"null", nullptr, false, 0},
  };
  for (const Case& c : cases) {
    Lookup::count = 0;
    EXPECT_EQ(quarn::isa_and_nonnull<TableHandle>(c.op), c.converts) << c.what;
    EXPECT_EQ(Lookup::count, c.lookups) << c.what;
    Lookup::count = 0;
    // The count of 1 for a hit shows that dyn_cast goes through castIfPossible; testing and then
    // converting would count 2.
    TableHandle handle = quarn::dyn_cast<TableHandle>(c.op);
    EXPECT_EQ(Lookup::count, c.lookups) << c.what;
    EXPECT_EQ(bool(handle), c.converts) << c.what;
    EXPECT_EQ(handle.table != nullptr, c.converts) << c.what;
    EXPECT_EQ(bool(quarn::dyn_cast_or_null<TableHandle>(c.op)), c.converts) << c.what;
    // cast is limited to the converting row because a mismatch would end the test process.
    if (c.converts) {
      Lookup::count = 0;
      EXPECT_EQ(*quarn::cast<TableHandle>(c.op).table, 42) << c.what;
      EXPECT_EQ(Lookup::count, 1) << c.what;
    }
  }
  // The static_cast gives the null a type, which a bare nullptr could not supply for choosing the
  // CastInfo.
  EXPECT_FALSE(quarn::cast_or_null<TableHandle>(static_cast<Operation*>(nullptr)));
}

TEST(CastingTest, ValueHandles) {
  Storage intStorage{1}, otherStorage{2};
  Handle integer(&intStorage), other(&otherStorage), null;
  EXPECT_TRUE(quarn::isa<IntHandle>(integer));
  EXPECT_FALSE(quarn::isa<IntHandle>(other));
  EXPECT_FALSE(quarn::isa<IntHandle>(null)) << "null handles are of no kind";
  EXPECT_EQ(quarn::cast<IntHandle>(integer), integer);
  EXPECT_FALSE(quarn::dyn_cast<IntHandle>(other));
  EXPECT_FALSE(quarn::dyn_cast_or_null<IntHandle>(null));
  EXPECT_FALSE(quarn::cast_or_null<IntHandle>(null));
  // IntHandle derives from Handle, so the sub-handle can be asked about its base type by value as
  // well.
  IntHandle sub = quarn::cast<IntHandle>(integer);
  EXPECT_TRUE(quarn::isa<Handle>(sub));
  Operation add{7}, mul{8};
  EXPECT_TRUE(quarn::isa<AddOp>(&add));
  EXPECT_EQ(quarn::cast<AddOp>(&add).op, &add);
  // Opcode 8 fails classof, and the failed cast yields a default AddOp, which tests false.
  EXPECT_FALSE(quarn::dyn_cast<AddOp>(&mul));
}

TEST(CastingTest, PointerUnionMembersAndThroughCasts) {
  Storage intStorage{1};
  int number = 0;
  // The union holds one member at a time. A cast may name a member type or a type reachable from
  // the active member, as IntHandle is from Handle.
  quarn::PointerUnion<Handle, int*> value = Handle(&intStorage);
  EXPECT_TRUE(value.is<Handle>());
  EXPECT_TRUE(quarn::isa<Handle>(value));
  EXPECT_TRUE(quarn::isa<IntHandle>(value)) << "through the active member";
  EXPECT_FALSE(quarn::isa<int*>(value));
  EXPECT_EQ(quarn::cast<IntHandle>(value), Handle(&intStorage));
  EXPECT_EQ(value.dyn_cast<int*>(), nullptr);
  // Assignment switches the active member, so the Handle questions below must now fail although
  // the union is not null.
  value = &number;
  EXPECT_EQ(quarn::cast<int*>(value), &number);
  EXPECT_FALSE(quarn::dyn_cast<Handle>(value));
  EXPECT_FALSE(quarn::dyn_cast<IntHandle>(value));
  EXPECT_NE(value, (quarn::PointerUnion<Handle, int*>(Handle(&intStorage))));
  quarn::PointerUnion<Handle, int*> null;
  EXPECT_TRUE(null.isNull());
  // A null union is not a Handle, even though Handle is its first member type.
  EXPECT_FALSE(quarn::isa<Handle>(null));
}

// EXPECT_DEATH runs its statement in a child process and matches the error output as a regular
// expression, hence the escaped parentheses.
TEST(CastingDeathTest, FailedCastIsFatal) {
  Square square;
  Shape* shape = &square;
  EXPECT_DEATH((void)quarn::cast<Circle>(shape), "argument of incompatible type");
  Storage otherStorage{2};
  EXPECT_DEATH((void)quarn::cast<IntHandle>(Handle(&otherStorage)),
               "cast<test::IntHandle>\\(\\) argument of incompatible type");
  EXPECT_DEATH((void)quarn::cast<IntHandle>(Handle()), "incompatible type");
  Operation without{4};
  EXPECT_DEATH((void)quarn::cast<TableHandle>(&without),
               "cast<test::TableHandle>\\(\\) argument of incompatible type");
  // cast_or_null forgives only null; a non-null operation without a table is still fatal.
  EXPECT_DEATH((void)quarn::cast_or_null<TableHandle>(&without), "incompatible type");
  quarn::PointerUnion<Handle, int*> value = Handle(&otherStorage);
  EXPECT_DEATH((void)value.get<int*>(), "PointerUnion::get");
}

TEST(FunctionRefTest, CallsAndEmptiness) {
  int calls = 0;
  // function_ref does not own its callable, so the lambda is a named local that outlives ref.
  auto increment = [&](int by) { return calls += by; };
  quarn::function_ref<int(int)> ref = increment;
  EXPECT_TRUE(static_cast<bool>(ref));
  // The lambda returns the running total, so the calls give 0 + 2 = 2 and 2 + 3 = 5; the later
  // countCall makes it 6.
  EXPECT_EQ(ref(2), 2);
  EXPECT_EQ(ref(3), 5);
  quarn::function_ref<int(int)> empty;
  EXPECT_FALSE(static_cast<bool>(empty));
  int (*nullFunction)(int) = nullptr;
  // A null function pointer must make an empty function_ref, not one that holds a null target.
  EXPECT_FALSE(static_cast<bool>(quarn::function_ref<int(int)>(nullFunction)));
  auto countCall = [&] { return ++calls; };
  // A callable returning int may stand behind a void signature; its result is dropped.
  quarn::function_ref<void()> discardsResult = countCall;
  discardsResult();
  EXPECT_EQ(calls, 6);
}

TEST(FunctionRefDeathTest, CallingEmptyIsFatal) {
  quarn::function_ref<void()> empty;
  EXPECT_DEATH(empty(), "called an empty function_ref");
  quarn::function_ref<int(int)> emptyWithResult = nullptr;
  EXPECT_DEATH((void)emptyWithResult(1), "called an empty function_ref");
}

std::string* observedMessage = nullptr;
void recordMessage(void*, const char* message) {
  if (observedMessage)
    *observedMessage = message;
  // Death tests read the observed text on stderr, marked.
  fprintf(stderr, "handler saw [%s]\n", message);
}

TEST(ErrorHandlingDeathTest, HandlerSeesMessageThenProcessStops) {
  // The handler is installed inside the child process, so the parent keeps its own state. The
  // pattern wants the handler's line first and the plain message after it, which fixes the order
  // in report_fatal_error.
  EXPECT_DEATH(
      {
        quarn::install_fatal_error_handler(recordMessage);
        quarn::report_fatal_error("Property conversion failed.");
      },
      "handler saw \\[Property conversion failed.\\]\nProperty conversion failed.");
  EXPECT_DEATH(quarn::report_fatal_error(quarn::Twine("Attempting to attach an "
                                                      "interface to an unregistered "
                                                      "operation ") +
                                         "foo.bar" + "."),
               "Attempting to attach an interface to an unregistered operation "
               "foo.bar\\.");
  EXPECT_DEATH(quarn_unreachable("bad kind"), "UNREACHABLE executed: bad kind");
}

TEST(ErrorHandlingTest, HandlerInstallAndRemoveDoNotStop) {
  quarn::install_fatal_error_handler(recordMessage);
  // Removing the handler here keeps it from staying installed for tests that run later in the
  // process.
  quarn::remove_fatal_error_handler();
  SUCCEED();
}

// Returned where a result type is expected, it converts to failure, so a function can fail with a
// plain return Diagnostic().
struct Diagnostic {
  operator quarn::LogicalResult() const { return quarn::failure(); }
};

quarn::ParseResult parseStep(bool ok) {
  if (!ok)
    return Diagnostic();
  return quarn::success();
}
quarn::FailureOr<int> compute(bool ok) {
  if (!ok)
    return Diagnostic();
  return 42;
}

TEST(LogicalResultTest, ResultKinds) {
  EXPECT_TRUE(quarn::succeeded(quarn::success()));
  EXPECT_TRUE(quarn::failed(quarn::failure()));
  // ParseResult is true on failure, the reverse of a handle or pointer, so testing it like one
  // inverts the meaning.
  EXPECT_TRUE(static_cast<bool>(parseStep(false))) << "true means failure";
  EXPECT_FALSE(static_cast<bool>(parseStep(true)));
  quarn::FailureOr<int> good = compute(true), bad = compute(false);
  EXPECT_TRUE(quarn::succeeded(good));
  EXPECT_EQ(*good, 42);
  EXPECT_TRUE(quarn::failed(bad));
  // OptionalParseResult has three states: absent, present but failed, and present and successful.
  // has_value separates only the first from the others, so the result inside needs its own check.
  quarn::OptionalParseResult absent = std::nullopt;
  quarn::OptionalParseResult failedParse = parseStep(false);
  quarn::OptionalParseResult parsed = quarn::success();
  EXPECT_FALSE(absent.has_value());
  EXPECT_TRUE(failedParse.has_value());
  EXPECT_TRUE(quarn::failed(failedParse.value()));
  EXPECT_TRUE(parsed.has_value());
  EXPECT_TRUE(quarn::succeeded(*parsed));
  quarn::FailureOr<quarn::StringRef> view = quarn::StringRef("x");
  EXPECT_EQ(view->size(), 1u);
}

} // namespace
