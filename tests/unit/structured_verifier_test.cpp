//===- structured_verifier_test.cpp - Structured-op, index and yield checks -===//
//
// Each case is one op in a function body and the one message its
// verification must report (empty: it verifies). The cases follow the
// order of the checks, so a case that trips an earlier check than intended
// shows up as a wrong message.
//
//===----------------------------------------------------------------------===//

#include "structured_test_support.h"

using namespace tavrel;
using namespace structured_test;

namespace {

// Function arguments of every operand kind the cases use.
std::string inFunction(const std::string& body) {
  // The arguments let a case name its operands without defining them. %t4 and %t4d differ only in
  // element type, which the yield check needs, and %tok serves the case where a token is yielded.
  // A case leaves the arguments it does not need unused.
  return "func.func @f(%t4: tensor<4xf32>, %t4d: tensor<4xf64>, %t48: tensor<4x8xf32>, "
         "%m4: stova<4xf32>, %s: f32, %v: vector<4xf32>, %tok: !tavrel.token) {\n" +
         body + "\n  func.return\n}\n";
}

// Identity map for one loop, shared by the one-dimensional cases.
const char* kId1 = "affine_map<(d0) -> (d0)>";

// One row of the verifier tables. The body and message are owned strings because many bodies are
// assembled at run time from shared pieces.
struct VerifierCase {
  // Also becomes part of the test name, through caseName.
  const char* name;
  // Goes inside the function built by inFunction, so it may use that function's arguments.
  std::string body;
  // The whole diagnostic text, compared exactly; empty when the op must verify.
  std::string message;
};

// Builds a structured op with one block. The text binds a result to %r, so ops without results,
// such as those on buffers, are written out by hand in the tables.
std::string op1D(const std::string& operands, const std::string& types,
                 const std::string& resultTypes, const std::string& blockArgs,
                 const std::string& payload, const std::string& attrs) {
  return "  %r = \"stest.structured\"(" + operands + ") ({\n  ^bb0(" + blockArgs + "):\n    " +
         payload + "\n  }) {" + attrs + "} : (" + types + ") -> " + resultTypes;
}

// maps1D(2) gives "maps = [" followed by two identity maps, one per operand. Passing 1 for an op
// with two operands provokes the map count error.
std::string maps1D(int n) {
  std::string text = "maps = [";
  for (int i = 0; i < n; ++i)
    text += std::string(i ? ", " : "") + kId1;
  return text + "]";
}

// Rows follow the order of the structured op's checks: operand semantics, map attributes, map
// count, map dims, loop coverage, the region's block, and then its arguments. A row meant for a
// later check has to satisfy the earlier ones, or it would report their message.
std::vector<VerifierCase> structuredCases() {
  std::string pointwise = "iterators = [\"parallel\"], " + maps1D(2) + ", num_inits = 1";
  // Scalars alone count as neither tensor nor buffer semantics, while a scalar beside a tensor
  // init is accepted. A vector operand is treated like a scalar: its map is (d0) -> () and its
  // block argument must be the whole vector<4xf32>, not f32. A string in `maps` is reported as a
  // map with the wrong dim count. The row with an f16 argument yields the f32 %y, so that the
  // yield still matches the init and the argument is the one fault.
  return {
      {"valid tensor op",
       op1D("%t4, %t4", "tensor<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f32, %y: f32",
            "brivel.yield %x : f32", pointwise),
       ""},
      {"valid buffer op",
       "  \"stest.structured\"(%m4, %m4) ({\n  ^bb0(%x: f32, %y: f32):\n    brivel.yield %x : "
       "f32\n  }) {" +
           pointwise + "} : (stova<4xf32>, stova<4xf32>) -> ()",
       ""},
      {"tensor input, buffer init",
       "  \"stest.structured\"(%t4, %m4) ({\n  ^bb0(%x: f32, %y: f32):\n    brivel.yield %x : "
       "f32\n  }) {" +
           pointwise + "} : (tensor<4xf32>, stova<4xf32>) -> ()",
       "'stest.structured' op expected to have pure tensor or buffer semantics"},
      {"scalars only",
       "  \"stest.structured\"(%s, %s) ({\n  ^bb0(%x: f32, %y: f32):\n    brivel.yield %x : "
       "f32\n  }) {iterators = [], maps = [affine_map<() -> ()>, affine_map<() -> ()>], "
       "num_inits = 1} : (f32, f32) -> ()",
       "'stest.structured' op expected to have pure tensor or buffer semantics"},
      {"rejected map attributes",
       op1D("%t4, %t4", "tensor<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f32, %y: f32",
            "brivel.yield %x : f32", pointwise + ", dynamic_maps, reject_maps"),
       "'stest.structured' op rejects the attributes behind its maps"},
      {"map attributes not checked without dynamic maps",
       op1D("%t4, %t4", "tensor<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f32, %y: f32",
            "brivel.yield %x : f32", pointwise + ", reject_maps"),
       ""},
      {"map count (host check)",
       op1D("%t4, %t4", "tensor<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f32, %y: f32",
            "brivel.yield %x : f32",
            "iterators = [\"parallel\"], " + maps1D(1) + ", num_inits = 1"),
       "'stest.structured' op expected the number of indexing_map (1) to be equal to the number "
       "of input/output operands (2)"},
      {"map dims against loops",
       op1D("%t4, %t4", "tensor<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f32, %y: f32",
            "brivel.yield %x : f32",
            "iterators = [\"parallel\", \"parallel\"], maps = [affine_map<(d0, d1, d2) -> (d0)>, "
            "affine_map<(d0, d1, d2) -> (d0)>], num_inits = 1"),
       "'stest.structured' op expected indexing_map #0 to have 2 dim(s) to match the number of "
       "loops"},
      {"a cache entry that is no map",
       op1D("%t4, %t4", "tensor<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f32, %y: f32",
            "brivel.yield %x : f32",
            std::string("iterators = [\"parallel\"], maps = [") + kId1 + ", \"x\"], num_inits = 1"),
       "'stest.structured' op expected indexing_map #1 to have 1 dim(s) to match the number of "
       "loops"},
      {"unread loop",
       op1D("%t4, %t4", "tensor<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f32, %y: f32",
            "brivel.yield %x : f32",
            "iterators = [\"parallel\", \"reduction\"], maps = [affine_map<(d0, d1) -> (d0)>, "
            "affine_map<(d0, d1) -> (d0)>], num_inits = 1"),
       "'stest.structured' op expected the shape-to-loops map to be non-null"},
      {"region without a block",
       "  %r = \"stest.structured\"(%t4, %t4) ({\n  }) {" + pointwise +
           "} : (tensor<4xf32>, tensor<4xf32>) -> tensor<4xf32>",
       "'stest.structured' op expects to have 1 region with 1 block"},
      {"one argument short",
       op1D("%t4, %t4", "tensor<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f32",
            "brivel.yield %x : f32", pointwise),
       "'stest.structured' op expected as many non-induction variable region arguments as the "
       "number of input/output operands"},
      {"argument of another type",
       op1D("%t4, %t4", "tensor<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f16, %y: f32",
            "brivel.yield %y : f32", pointwise),
       "'stest.structured' op expected type of bb argument #0 (f16) to match element or self "
       "type of the corresponding operand (f32)"},
      {"vector operand is not unwrapped",
       op1D("%v, %t4", "vector<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f32, %y: f32",
            "brivel.yield %y : f32",
            std::string("iterators = [\"parallel\"], maps = [affine_map<(d0) -> ()>, ") + kId1 +
                "], num_inits = 1"),
       "'stest.structured' op expected type of bb argument #0 (f32) to match element or self "
       "type of the corresponding operand (vector<4xf32>)"},
      {"vector argument for a vector operand",
       op1D("%v, %t4", "vector<4xf32>, tensor<4xf32>", "tensor<4xf32>",
            "%x: vector<4xf32>, %y: f32", "brivel.yield %y : f32",
            std::string("iterators = [\"parallel\"], maps = [affine_map<(d0) -> ()>, ") + kId1 +
                "], num_inits = 1"),
       ""},
      {"scalar input with a tensor init",
       op1D("%s, %t4", "f32, tensor<4xf32>", "tensor<4xf32>", "%x: f32, %y: f32",
            "brivel.yield %x : f32",
            std::string("iterators = [\"parallel\"], maps = [affine_map<(d0) -> ()>, ") + kId1 +
                "], num_inits = 1"),
       ""},
  };
}

// Cases for the two ops that depend on their surroundings: an index is checked against the loops
// of the enclosing structured op, a yield against its inits. Both are also placed under parents
// that are not structured, where they must ask for one.
std::vector<VerifierCase> indexYieldCases() {
  // Two loops make 0 and 1 the valid index dims, so dim 2 is the first one rejected.
  std::string twoLoops = "iterators = [\"parallel\", \"parallel\"], maps = [affine_map<(d0, d1) "
                         "-> (d0, d1)>, affine_map<(d0, d1) -> (d0, d1)>], num_inits = 1";
  // The payload brings its own indentation and its yield, so a case can put an index op before the
  // yield or get the yield itself wrong.
  auto in2D = [&](const std::string& payload) {
    return "  %r = \"stest.structured\"(%t48, %t48) ({\n  ^bb0(%x: f32, %y: f32):\n" + payload +
           "\n  }) {" + twoLoops + "} : (tensor<4x8xf32>, tensor<4x8xf32>) -> tensor<4x8xf32>";
  };
  std::string pointwise = "iterators = [\"parallel\"], " + maps1D(2) + ", num_inits = 1";
  // Faults in an op's own types and attributes are reported ahead of its relation to the parent:
  // an f32 index result, a missing dim, or a yielded token, which never reaches the comparison
  // with f32. The missing dim needs the quoted generic form. For a buffer init the yield must
  // match the element type, so f32 is right for stova<4xf32>. The yield type message counts
  // operands from 1, unlike the block argument message, which starts at #0.
  return {
      {"index below the loop count",
       in2D("    %i = brivel.index 1 : index\n    brivel.yield %x : f32"), ""},
      {"index at the loop count",
       in2D("    %i = brivel.index 2 : index\n    brivel.yield %x : f32"),
       "'brivel.index' op expected dim (2) to be lower than the number of loops (2) of the "
       "enclosing BrivelOp"},
      {"index in a function body", "  %i = brivel.index 0 : index",
       "'brivel.index' op expected parent op with BrivelOp interface"},
      {"index in a non-structured region",
       "  \"stest.container\"() ({\n    %i = brivel.index 0 : index\n  }) : () -> ()",
       "'brivel.index' op expected parent op with BrivelOp interface"},
      {"index of another result type",
       in2D("    %i = brivel.index 0 : f32\n    brivel.yield %x : f32"),
       "'brivel.index' op result #0 must be index, but got f32"},
      {"index without dim",
       in2D("    %i = \"brivel.index\"() : () -> index\n    brivel.yield %x : f32"),
       "'brivel.index' op requires attribute 'dim'"},
      {"yield short of the inits", in2D("    brivel.yield"),
       "'brivel.yield' op expected number of yield values (0) to match the number of inits / "
       "outs operands of the enclosing BrivelOp (1)"},
      {"yield of another element type",
       op1D("%t4, %t4d", "tensor<4xf32>, tensor<4xf64>", "tensor<4xf64>", "%x: f32, %y: f64",
            "brivel.yield %x : f32", pointwise),
       "'brivel.yield' op type of yield operand 1 (f32) doesn't match the element type of the "
       "enclosing brivel.generic op (f64)"},
      {"yield of a buffer's element type",
       "  \"stest.structured\"(%m4, %m4) ({\n  ^bb0(%x: f32, %y: f32):\n    brivel.yield %y : "
       "f32\n  }) {" +
           pointwise + "} : (stova<4xf32>, stova<4xf32>) -> ()",
       ""},
      {"yield of a token",
       op1D("%t4, %t4", "tensor<4xf32>, tensor<4xf32>", "tensor<4xf32>", "%x: f32, %y: f32",
            "brivel.yield %tok : !tavrel.token", pointwise),
       "'brivel.yield' op operand #0 must be variadic of any non-token type, but got "
       "!tavrel.token"},
      {"yield in a non-structured region",
       "  \"stest.container\"() ({\n    brivel.yield\n  }) : () -> ()",
       "'brivel.yield' op expected parent op with BrivelOp interface"},
  };
}

// Runs one table row per test. A new fixture for each row means that no error carries over from
// the row before.
class VerifierCasesTest : public StructuredTest,
                          public ::testing::WithParamInterface<VerifierCase> {};

TEST_P(VerifierCasesTest, ReportsExactlyTheFirstFault) {
  const VerifierCase& c = GetParam();
  // The returned op is ignored. Verification is on by default, and the outcome is judged from the
  // captured errors alone.
  parse(inFunction(c.body));
  std::vector<std::string> messages = errors();
  // A valid case must stay silent, so the captured text is printed if anything was reported.
  if (c.message.empty()) {
    EXPECT_TRUE(messages.empty()) << c.name << ": " << captured().str();
    return;
  }
  // Exactly one message is required, so a second fault in the same body fails the case even if the
  // first text is right.
  ASSERT_EQ(messages.size(), 1u) << c.name << ": " << captured().str();
  EXPECT_EQ(messages[0], c.message) << c.name;
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so other characters
// are replaced: "tensor input, buffer init" becomes "tensor_input__buffer_init". Names within one
// suite must still differ after this.
std::string caseName(const ::testing::TestParamInfo<VerifierCase>& info) {
  std::string name;
  // std::isalnum is undefined for negative values other than EOF, and plain char may be signed,
  // hence the cast.
  for (char c : std::string(info.param.name))
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

// Both tables run through the same test body; the prefixes StructuredOp and IndexAndYield keep
// their test names apart.
INSTANTIATE_TEST_SUITE_P(StructuredOp, VerifierCasesTest, ::testing::ValuesIn(structuredCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(IndexAndYield, VerifierCasesTest, ::testing::ValuesIn(indexYieldCases()),
                         caseName);

TEST_F(StructuredTest, YieldWithoutSingleParentRegion) {
  // The parent op belongs to no registered dialect, so the parser would reject it without this
  // setting, before the yield could be checked.
  ctx()->allowUnregisteredDialects(true);
  // The parent has two regions, so the yield has no single region to belong to. The second one is
  // empty, but it still counts.
  parse("\"unknown.two\"() ({\n  brivel.yield\n}, {\n}) : () -> ()\n");
  ASSERT_EQ(errors().size(), 1u) << captured().str();
  EXPECT_EQ(errors()[0], "'brivel.yield' op expected single non-empty parent region");
}

//===----------------------------------------------------------------------===//
// Text forms of index and yield
//===----------------------------------------------------------------------===//

std::string printed(Operation* op) {
  std::string text;
  quarn::raw_string_ostream os(text);
  op->print(os);
  // The stream may hold text back, so it is flushed before the string is read.
  os.flush();
  return text;
}

// Checks the printed form in pieces, then that printing and parsing reach a fixed point. Value
// names are not part of the checks, since the printer may choose its own.
TEST_F(StructuredTest, IndexAndYieldPrintTheirShortForms) {
  Operation* top = parse(
      inFunction(
          "  \"stest.structured\"(%t48, %t48) ({\n  ^bb0(%x: f32, %y: f32):\n"
          "    %i = brivel.index 1 {note = 3 : i64} : index\n"
          "    brivel.yield %x : f32\n  }) {iterators = [\"parallel\", \"parallel\"], maps = "
          "[affine_map<(d0, d1) -> (d0, d1)>, affine_map<(d0, d1) -> (d0, d1)>], num_inits = 1} : "
          "(tensor<4x8xf32>, tensor<4x8xf32>) -> ()\n"
          "  \"stest.container\"() ({\n    brivel.yield\n  }) : () -> ()"),
      /*verify=*/false);
  ASSERT_TRUE(top) << captured().str();
  // The text has to be taken now, because the second parse replaces the module and leaves `top`
  // dangling.
  std::string text = printed(top);
  // The dim is printed once, in its short position, and the dictionary holds just the extra
  // attribute.
  EXPECT_NE(text.find("brivel.index 1 {note = 3 : i64} : index"), std::string::npos) << text;
  EXPECT_NE(text.find("brivel.yield %"), std::string::npos) << text;
  EXPECT_NE(text.find(" : f32\n"), std::string::npos) << text;
  // A yield without operands must end right after its name, with no colon or type list.
  EXPECT_NE(text.find("    brivel.yield\n"), std::string::npos) << text;

  // What was printed parses back to the same text.
  std::string again = printed(parse(text, /*verify=*/false));
  EXPECT_EQ(again, text);
}

// One source text that must fail to parse, and its single error. The text is parsed as it stands,
// without the function that inFunction would add.
struct ParseErrorCase {
  const char* text;
  const char* message;
};

class IndexParseErrorTest : public StructuredTest,
                            public ::testing::WithParamInterface<ParseErrorCase> {};

// Verification is off, so the error has to come from the parser itself, which must also return no
// op.
TEST_P(IndexParseErrorTest, ReportsTheConstraintBeforeCreating) {
  EXPECT_EQ(parse(GetParam().text, /*verify=*/false), nullptr);
  ASSERT_EQ(errors().size(), 1u) << captured().str();
  EXPECT_EQ(errors()[0], GetParam().message);
}

// The constraint covers the value, the kind and the width: -1 is below the minimum, "one" is no
// integer, and i32 is not 64 bits wide. In the last row the short form holds a valid 0, so the
// rejected value is the `dim` inside the dictionary.
INSTANTIATE_TEST_SUITE_P(
    IndexOp, IndexParseErrorTest,
    ::testing::Values(
        ParseErrorCase{"%i = brivel.index -1 : index",
                       "'brivel.index' op attribute 'dim' failed to satisfy constraint: 64-bit "
                       "signless integer attribute whose minimum value is 0"},
        ParseErrorCase{"%i = brivel.index \"one\" : index",
                       "'brivel.index' op attribute 'dim' failed to satisfy constraint: 64-bit "
                       "signless integer attribute whose minimum value is 0"},
        ParseErrorCase{"%i = brivel.index 0 {dim = 1 : i32} : index",
                       "'brivel.index' op attribute 'dim' failed to satisfy constraint: 64-bit "
                       "signless integer attribute whose minimum value is 0"}));

// The 0 in the short form is valid and the -2 in the dictionary is not, so the location must lead
// to the dictionary. Counting columns from 1, "brivel.index" takes 6 to 17, the 0 is at 19 and the
// brace at 21.
TEST_F(StructuredTest, IndexDictionaryErrorPointsAtTheDictionary) {
  parse("%i = brivel.index 0 {dim = -2} : index", /*verify=*/false);
  ASSERT_EQ(captured().getDiagnostics().size(), 1u);
  // Line 1, column of the '{'.
  EXPECT_NE(captured().str().find(":1:21:"), std::string::npos) << captured().str();
}

// Two operands with a single type cannot be paired. With verification off, the one error comes
// from parsing; its wording is left open.
TEST_F(StructuredTest, YieldTypeCountMismatchIsReported) {
  parse(inFunction("  \"stest.container\"() ({\n    brivel.yield %s, %s : f32\n  }) : () -> ()"),
        /*verify=*/false);
  EXPECT_EQ(errors().size(), 1u) << captured().str();
}

} // namespace
