//===- relayout_text_test.cpp - Text form, verifier and rewrites ----------===//
//
// brivel.pack / brivel.unpack through text: the custom form and its round
// trip, every verifier message, and the folds, canonicalizations and
// cast-folding patterns (applying and not applying).
//
//===----------------------------------------------------------------------===//
#include "relayout_test_support.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/ir/Verifier.h"

using namespace tavrel;
using namespace tavrel::brivel;
using relayout_test::RelayoutTest;

namespace {

// Wraps `body` in a function @f. An empty `results` drops the arrow too, so func("%s: f32", "", "
// func.return") starts with "func.func @f(%s: f32) {". Only the newlines around the body are
// added; the caller supplies the indentation and the terminator.
std::string func(const std::string& args, const std::string& results, const std::string& body) {
  return "func.func @f(" + args + ")" + (results.empty() ? "" : " -> " + results) + " {\n" + body +
         "\n}\n";
}

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

//===----------------------------------------------------------------------===//
// Textual form
//===----------------------------------------------------------------------===//

struct RoundTripCase {
  const char* name;
  std::string text;
  // The pieces must follow one another without overlap, because the search for each starts where
  // the previous match ended. They use the printer's value names, such as %arg0 and %pack, not the
  // names written in `text`.
  std::vector<std::string> printed; // pieces of the printed op, in order
};

// Each case is parsed, printed, parsed again and printed again. The first print is held against
// hand-written pieces, which catches a wrong spelling; the second print must equal the first in
// full, which catches output that the parser reads back differently.
TEST_F(RelayoutTest, PrintsAndReparsesTheCustomForm) {
  // In the second case the tile list [8, %t, 4] must come back as [8, %arg3, 4]: the value keeps
  // its middle slot, and it is %arg3 because %p is the third argument and %t the fourth. The
  // fourth case shows that an empty outer_dims_perm disappears while empty inner_dims_pos and
  // inner_tiles are still printed. The buffer pieces start with the indent followed directly by
  // the op name, so a printed result such as "%pack = " would make them fail.
  std::vector<RoundTripCase> cases = {
      {"static tiles",
       func("%s: tensor<16x32xf32>, %d: tensor<2x4x8x8xf32>", "tensor<2x4x8x8xf32>",
            "  %0 = brivel.pack %s inner_dims_pos = [0, 1] inner_tiles = [8, 8] into %d : "
            "tensor<16x32xf32> -> tensor<2x4x8x8xf32>\n  func.return %0 : tensor<2x4x8x8xf32>"),
       {"%pack = brivel.pack %arg0 inner_dims_pos = [0, 1] inner_tiles = [8, 8] into %arg1 : "
        "tensor<16x32xf32> -> tensor<2x4x8x8xf32>"}},
      {"padding, permutation and a dynamic tile in the middle",
       func("%s: tensor<16x33x5xf32>, %d: tensor<?x?x2x8x?x4xf32>, %p: f32, %t: index",
            "tensor<?x?x2x8x?x4xf32>",
            "  %0 = brivel.pack %s padding_value(%p : f32) outer_dims_perm = [2, 0, 1] "
            "inner_dims_pos = [0, 1, 2] inner_tiles = [8, %t, 4] into %d {keep = 1 : i64} : "
            "tensor<16x33x5xf32> -> tensor<?x?x2x8x?x4xf32>\n"
            "  func.return %0 : tensor<?x?x2x8x?x4xf32>"),
       {"brivel.pack %arg0 padding_value(%arg2 : f32) outer_dims_perm = [2, 0, 1] "
        "inner_dims_pos = [0, 1, 2] inner_tiles = [8, %arg3, 4] into %arg1 {keep = 1 : i64} : "}},
      {"unpack",
       func("%s: tensor<2x8xf32>, %d: tensor<13xf32>", "tensor<13xf32>",
            "  %0 = brivel.unpack %s inner_dims_pos = [0] inner_tiles = [8] into %d : "
            "tensor<2x8xf32> -> tensor<13xf32>\n  func.return %0 : tensor<13xf32>"),
       {"%unpack = brivel.unpack %arg0 inner_dims_pos = [0] inner_tiles = [8] into %arg1 : "
        "tensor<2x8xf32> -> tensor<13xf32>"}},
      {"empty outer_dims_perm is dropped; no tiles",
       func("%s: tensor<4xf32>, %d: tensor<4xf32>", "tensor<4xf32>",
            "  %0 = brivel.pack %s outer_dims_perm = [] inner_dims_pos = [] inner_tiles = [] "
            "into %d : tensor<4xf32> -> tensor<4xf32>\n  func.return %0 : tensor<4xf32>"),
       {"brivel.pack %arg0 inner_dims_pos = [] inner_tiles = [] into %arg1 :"}},
      {"buffers have no result",
       func("%s: stova<16xf32>, %d: stova<2x8xf32>", "",
            "  brivel.pack %s inner_dims_pos = [0] inner_tiles = [8] into %d : stova<16xf32> -> "
            "stova<2x8xf32>\n  brivel.unpack %d inner_dims_pos = [0] inner_tiles = [8] into %s "
            ": stova<2x8xf32> -> stova<16xf32>\n  func.return"),
       {"  brivel.pack %arg0 inner_dims_pos", "  brivel.unpack %arg1 inner_dims_pos"}},
  };
  for (const RoundTripCase& c : cases) {
    SCOPED_TRACE(c.name);
    OwningOpRef<Operation*> module = parse(c.text);
    // A null module would be dereferenced below, so this ends the whole test rather than just the
    // current case.
    ASSERT_TRUE(module) << diags.str();
    // parse() does not verify, so validity has to be checked separately before the text is
    // compared.
    EXPECT_TRUE(succeeded(verify(module.get()))) << diags.str();
    std::string printed = print(module.get());
    size_t at = 0;
    for (const std::string& piece : c.printed) {
      size_t found = printed.find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece << "\nin\n" << printed;
      // After a miss the position stays put. Moving it from npos would wrap around to a
      // meaningless offset; this way the remaining pieces are still searched for and reported
      // individually.
      at = found == std::string::npos ? at : found + piece.size();
    }
    // The custom form already expresses both properties, the tiles through `inner_tiles` and the
    // operand counts through the clauses that are present. Neither may leak into the attribute
    // dictionary as well.
    EXPECT_FALSE(contains(printed, "static_inner_tiles")) << printed;
    EXPECT_FALSE(contains(printed, "operandSegmentSizes")) << printed;
    OwningOpRef<Operation*> again = parse(printed);
    ASSERT_TRUE(again) << diags.str();
    // Comparing the whole text also covers parts that no piece mentions, such as types, extra
    // attributes and value names.
    EXPECT_EQ(print(again.get()), printed);
  }
}

// Uses one operand of each kind, so a wrong grouping shows up in the counts. The 16x32 source has
// tiles [8, %t]: the first outer extent is 16 / 8 = 2, while the second outer extent and the
// second tile are unknown and written as '?'.
TEST_F(RelayoutTest, ParsedPackRecordsSegmentsAndMixedTiles) {
  OwningOpRef<Operation*> module = parse(func(
      "%s: tensor<16x32xf32>, %d: tensor<2x?x8x?xf32>, %p: f32, %t: index", "tensor<2x?x8x?xf32>",
      "  %0 = brivel.pack %s padding_value(%p : f32) inner_dims_pos = [0, 1] inner_tiles = [8, %t] "
      "into %d : tensor<16x32xf32> -> tensor<2x?x8x?xf32>\n  func.return %0 : "
      "tensor<2x?x8x?xf32>"));
  ASSERT_TRUE(module);
  auto pack = cast<PackOp>(find(module.get(), "brivel.pack"));
  auto counts = pack.getProperties().operandSegmentSizes;
  // The groups are ordered source, destination, padding, tile values. The text order differs,
  // since the destination is written last, so the parser has to sort the operands into these
  // groups.
  EXPECT_EQ(std::vector<int32_t>(counts.begin(), counts.end()), (std::vector<int32_t>{1, 1, 1, 1}));
  // A tile given as a value leaves the dynamic marker in its slot, and the value itself travels as
  // an operand. The static 8 stays in the list and adds no operand.
  EXPECT_EQ(pack.getStaticInnerTiles(), (ArrayRef<int64_t>{8, ShapedType::kDynamic}));
  // An omitted clause leaves the property null, while the getter on the next line still answers
  // with an empty list. Callers of the getter therefore need no null check.
  EXPECT_FALSE(pack.getProperties().outer_dims_perm);
  EXPECT_TRUE(pack.getOuterDimsPerm().empty());
  // The custom form writes no separate result type; it follows from the destination type after the
  // arrow.
  EXPECT_EQ(pack.getResult().getType(), pack.getDest().getType());
}

struct ParseErrorCase {
  const char* name;
  std::string body;
  // Matched as a substring of any reported error, unlike VerifyCase::message, which has to equal
  // the complete message.
  std::string message;
};

// All four bodies fail while parsing, so no module comes back and the verifier is not involved.
// They share one argument list, in which %s is the unpacked value and %d the packed one; the
// unpack case therefore reads from %d and writes into %s.
TEST_F(RelayoutTest, ReportsSyntaxErrors) {
  // The clause order is fixed. In the third case padding_value follows outer_dims_perm, where it
  // is no longer accepted, so the error names inner_dims_pos, the keyword expected at that point.
  // In the last case the dictionary gives outer_dims_perm an integer, and the error names the
  // attribute kind the property needs.
  std::vector<ParseErrorCase> cases = {
      {"missing arrow",
       "  %0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [8] into %d : tensor<16xf32>",
       "pack/unpack requires '->' and destination type"},
      {"missing arrow on unpack",
       "  %0 = brivel.unpack %d inner_dims_pos = [0] inner_tiles = [8] into %s : tensor<2x8xf32>",
       "pack/unpack requires '->' and destination type"},
      {"clauses out of order",
       "  %0 = brivel.pack %s outer_dims_perm = [0] padding_value(%p : f32) inner_dims_pos = [0] "
       "inner_tiles = [8] into %d : tensor<16xf32> -> tensor<2x8xf32>",
       "inner_dims_pos"},
      {"property of the wrong kind in the dictionary",
       "  %0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [8] into %d "
       "{outer_dims_perm = 3 : i64} : tensor<16xf32> -> tensor<2x8xf32>",
       "i64 dense array attribute"},
  };
  for (const ParseErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler is shared by the loop. Without clearing it, a message from an earlier case, such
    // as the identical one of the first two cases, could satisfy the search below.
    diags.clear();
    OwningOpRef<Operation*> module = parse(
        func("%s: tensor<16xf32>, %d: tensor<2x8xf32>, %p: f32", "", c.body + "\n  func.return"));
    EXPECT_FALSE(module);
    bool found = false;
    for (const std::string& m : errors())
      found |= contains(m, c.message);
    EXPECT_TRUE(found) << diags.str();
  }
}

//===----------------------------------------------------------------------===//
// Verifier
//===----------------------------------------------------------------------===//

struct VerifyCase {
  const char* name;
  std::string args;
  std::string body;
  // The complete text of the one expected message. VerifierAcceptsValidOps reuses this struct and
  // leaves the field empty, since it expects no message.
  std::string message;
};

// Each op must give exactly one message, so the cases also pin down the order of the checks. "Zero
// tile before positions" has two errors, the tile 0 and the position 5 on a rank-1 source, and
// only the tile is reported. A tile of -8 is not caught by the zero check; it fails later, when it
// is compared with the packed extent 8.
TEST_F(RelayoutTest, VerifierMessages) {
  // The verifier prints a dynamic extent as its raw marker, the smallest 64-bit integer, and not
  // as '?'. A change of that marker would show up in the message built from this string.
  const std::string dyn = "-9223372036854775808";
  // A valid packed type has the outer extents, permuted if asked, followed by the tiles. For
  // "packed rank" that is 2 + 1 = 3 dimensions against the 4 given; for "packed shape" it is 16 /
  // 8 = 2 outer tiles against the 3 given. In the partial tile case the shape itself is right: 33
  // elements in tiles of 4 need 9 tiles, and the permutation [2, 0, 1] moves that 9 to the front.
  // Only the missing padding value is wrong there, because 33 = 8 * 4 + 1 leaves the last tile
  // partly empty.
  std::vector<VerifyCase> cases = {
      {"unranked source", "%s: tensor<*xf32>, %d: tensor<2x8xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [8] into %d : tensor<*xf32> -> "
       "tensor<2x8xf32>",
       "expected both source and destination to have rank"},
      {"mixed semantics", "%s: stova<16xf32>, %d: tensor<2x8xf32>",
       "brivel.pack %s inner_dims_pos = [0] inner_tiles = [8] into %d : stova<16xf32> -> "
       "tensor<2x8xf32>",
       "mixing tensor and buffer semantics is not allowed"},
      {"zero tile before positions", "%s: tensor<16xf32>, %d: tensor<2x8xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [5] inner_tiles = [0] into %d : tensor<16xf32> -> "
       "tensor<2x8xf32>",
       "invalid zero tile factor"},
      {"repeated position", "%s: tensor<16x16xf32>, %d: tensor<2x2x8x8xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [0, 0] inner_tiles = [8, 8] into %d : "
       "tensor<16x16xf32> -> tensor<2x2x8x8xf32>",
       "invalid inner_dims_pos vector"},
      {"position out of range", "%s: tensor<16x16xf32>, %d: tensor<16x2x8xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [2] inner_tiles = [8] into %d : tensor<16x16xf32> -> "
       "tensor<16x2x8xf32>",
       "invalid inner_dims_pos vector"},
      {"bad outer permutation", "%s: tensor<16x16xf32>, %d: tensor<16x2x8xf32>",
       "%0 = brivel.pack %s outer_dims_perm = [0, 2] inner_dims_pos = [1] inner_tiles = [8] into "
       "%d : tensor<16x16xf32> -> tensor<16x2x8xf32>",
       "invalid outer_dims_perm vector"},
      {"short outer permutation", "%s: tensor<16x16xf32>, %d: tensor<16x2x8xf32>",
       "%0 = brivel.pack %s outer_dims_perm = [1] inner_dims_pos = [1] inner_tiles = [8] into %d : "
       "tensor<16x16xf32> -> tensor<16x2x8xf32>",
       "outer_dims_perm must be a permutation or empty"},
      {"more tiles than rank", "%s: tensor<16xf32>, %d: tensor<2x8x8xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [8, 8] into %d : tensor<16xf32> -> "
       "tensor<2x8x8xf32>",
       "tiling factors must be less than or equal to the input rank for pack or output rank for "
       "unpack"},
      {"tiles and positions differ", "%s: tensor<16x16xf32>, %d: tensor<2x16x8x8xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [8, 8] into %d : tensor<16x16xf32> "
       "-> tensor<2x16x8x8xf32>",
       "tiling factors must equal the number of dimensions to tile"},
      {"packed rank", "%s: tensor<16x16xf32>, %d: tensor<2x16x8x1xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [8] into %d : tensor<16x16xf32> -> "
       "tensor<2x16x8x1xf32>",
       "packed rank != (unpacked rank + num tiling factors), got 4 != 3"},
      {"dynamic tile against static extent", "%s: tensor<16xf32>, %d: tensor<2x8xf32>, %t: index",
       "%0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [%t] into %d : tensor<16xf32> -> "
       "tensor<2x8xf32>",
       "mismatch in inner tile sizes specified at index 0: got static shape 8 but dynamic tile "
       "size"},
      {"static tile against dynamic extent", "%s: tensor<16xf32>, %d: tensor<2x?xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [8] into %d : tensor<16xf32> -> "
       "tensor<2x?xf32>",
       "mismatch in inner tile sizes specified and shaped of tiled dimension in the packed type at "
       "index 0: got " +
           dyn + " != 8"},
      {"negative tile", "%s: tensor<16xf32>, %d: tensor<2x8xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [-8] into %d : tensor<16xf32> -> "
       "tensor<2x8xf32>",
       "mismatch in inner tile sizes specified and shaped of tiled dimension in the packed type at "
       "index 0: got 8 != -8"},
      {"packed shape", "%s: tensor<16xf32>, %d: tensor<3x8xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [8] into %d : tensor<16xf32> -> "
       "tensor<3x8xf32>",
       "expected tensor<2x8xf32> for the packed domain value, got tensor<3x8xf32>"},
      {"padding type", "%s: tensor<16xf32>, %d: tensor<2x8xf32>, %p: f16",
       "%0 = brivel.pack %s padding_value(%p : f16) inner_dims_pos = [0] inner_tiles = [8] into %d "
       ": tensor<16xf32> -> tensor<2x8xf32>",
       "'brivel.pack' op expected padding_value has f32 but got: f16"},
      {"partial tile without padding", "%s: tensor<16x?x33xf32>, %d: tensor<9x2x?x8x4xf32>",
       "%0 = brivel.pack %s outer_dims_perm = [2, 0, 1] inner_dims_pos = [0, 2] inner_tiles = [8, "
       "4] into %d : tensor<16x?x33xf32> -> tensor<9x2x?x8x4xf32>",
       "'brivel.pack' op invalid tile factor or output size provided. Only full tiles are "
       "supported when padding_value is not set"},
      {"unpack packed shape", "%s: tensor<3x8xf32>, %d: tensor<16xf32>",
       "%0 = brivel.unpack %s inner_dims_pos = [0] inner_tiles = [8] into %d : tensor<3x8xf32> -> "
       "tensor<16xf32>",
       "expected tensor<2x8xf32> for the packed domain value, got tensor<3x8xf32>"},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> messages =
        verifyErrors(func(c.args, "", "  " + c.body + "\n  func.return"));
    // front() below needs a non-empty list, so a wrong count must stop the test. It also rejects
    // ops that trigger a second message after the first.
    ASSERT_EQ(messages.size(), 1u) << diags.str();
    EXPECT_EQ(messages.front(), c.message);
  }
}

// These ops sit close to the rejected ones in VerifierMessages, which guards against checks that
// are too strict.
TEST_F(RelayoutTest, VerifierAcceptsValidOps) {
  // The first case is the rejected partial tile op with a padding value added. Unpacking into 17
  // elements takes 3 tiles of 8, of which the last contributes one element; unpack simply leaves
  // the rest unused, so it needs no padding. With no tiles at all, pack is a plain permutation
  // from 4x8 to 8x4. An extent of 0 gives 0 outer tiles and counts as full tiles, so no padding is
  // asked for.
  std::vector<VerifyCase> cases = {
      {"padded partial tiles", "%s: tensor<16x?x33xf32>, %d: tensor<9x2x?x8x4xf32>, %p: f32",
       "%0 = brivel.pack %s padding_value(%p : f32) outer_dims_perm = [2, 0, 1] inner_dims_pos = "
       "[0, 2] inner_tiles = [8, 4] into %d : tensor<16x?x33xf32> -> tensor<9x2x?x8x4xf32>",
       ""},
      {"unpack need not be a multiple", "%s: tensor<3x8xf32>, %d: tensor<17xf32>",
       "%0 = brivel.unpack %s inner_dims_pos = [0] inner_tiles = [8] into %d : tensor<3x8xf32> -> "
       "tensor<17xf32>",
       ""},
      {"no tiles, swapped outer dims", "%s: tensor<4x8xf32>, %d: tensor<8x4xf32>",
       "%0 = brivel.pack %s outer_dims_perm = [1, 0] inner_dims_pos = [] inner_tiles = [] into %d "
       ": tensor<4x8xf32> -> tensor<8x4xf32>",
       ""},
      {"zero extent", "%s: tensor<0xf32>, %d: tensor<0x8xf32>",
       "%0 = brivel.pack %s inner_dims_pos = [0] inner_tiles = [8] into %d : tensor<0xf32> -> "
       "tensor<0x8xf32>",
       ""},
  };
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A parse failure would return an empty list as well, but verifyErrors() has already recorded
    // a failed expectation by then.
    EXPECT_TRUE(verifyErrors(func(c.args, "", "  " + c.body + "\n  func.return")).empty())
        << diags.str();
  }
}

// The generic form spells out operands, properties and result types one by one. It can therefore
// build ops the custom form has no way to write, such as two padding values or a result type that
// differs from the destination. Each case again expects exactly one message, which shows that the
// first structural error ends verification.
TEST_F(RelayoutTest, GenericFormChecksRunFirst) {
  const std::string args = "%s: tensor<16xf32>, %d: tensor<2x8xf32>, %p: f32";
  // The first case lacks both inner_dims_pos and static_inner_tiles, yet only inner_dims_pos is
  // reported. With two padding values the group starts at #2, after one source and one
  // destination. The sizes 2, 1, 0, 0 add up to the three operands given, so a check of the total
  // alone would miss the second source. The unpack case has one dynamic tile entry but no operand
  // for it, hence "expected 1 ... got 0".
  struct Case {
    const char* name;
    std::string op;
    std::string message;
  } cases[] = {
      {"both required missing",
       "%0 = \"brivel.pack\"(%s, %d) <{operandSegmentSizes = array<i32: 1, 1, 0, 0>}> : "
       "(tensor<16xf32>, tensor<2x8xf32>) -> tensor<2x8xf32>",
       "'brivel.pack' op requires attribute 'inner_dims_pos'"},
      {"two padding values",
       "%0 = \"brivel.pack\"(%s, %d, %p, %p) <{inner_dims_pos = array<i64: 0>, static_inner_tiles "
       "= "
       "array<i64: 8>, operandSegmentSizes = array<i32: 1, 1, 2, 0>}> : (tensor<16xf32>, "
       "tensor<2x8xf32>, f32, f32) -> tensor<2x8xf32>",
       "'brivel.pack' op operand group starting at #2 requires 0 or 1 element, but found 2"},
      {"result type",
       "%0 = \"brivel.pack\"(%s, %d) <{inner_dims_pos = array<i64: 0>, static_inner_tiles = "
       "array<i64: 8>, operandSegmentSizes = array<i32: 1, 1, 0, 0>}> : (tensor<16xf32>, "
       "tensor<2x8xf32>) -> tensor<16x8xf32>",
       "'brivel.pack' op failed to verify that result type matches type of dest"},
      {"no result on tensors",
       "\"brivel.pack\"(%s, %d) <{inner_dims_pos = array<i64: 0>, static_inner_tiles = "
       "array<i64: 8>, operandSegmentSizes = array<i32: 1, 1, 0, 0>}> : (tensor<16xf32>, "
       "tensor<2x8xf32>) -> ()",
       "expected 1 result, got 0"},
      {"segments giving two sources",
       "%0 = \"brivel.pack\"(%s, %s, %d) <{inner_dims_pos = array<i64: 0>, static_inner_tiles = "
       "array<i64: 8>, operandSegmentSizes = array<i32: 2, 1, 0, 0>}> : (tensor<16xf32>, "
       "tensor<16xf32>, tensor<2x8xf32>) -> tensor<2x8xf32>",
       "'brivel.pack' op expected exactly one source and one dest operand"},
      {"tile values do not match the dynamic entries",
       "%0 = \"brivel.unpack\"(%d, %s) <{inner_dims_pos = array<i64: 0>, static_inner_tiles = "
       "array<i64: -9223372036854775808>}> : (tensor<2x8xf32>, tensor<16xf32>) -> tensor<16xf32>",
       "expected 1 inner tile values, one per dynamic entry of static_inner_tiles, got 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> messages =
        verifyErrors(func(args, "", "  " + c.op + "\n  func.return"));
    // Also protects the front() call below from an empty list.
    ASSERT_EQ(messages.size(), 1u) << diags.str();
    EXPECT_EQ(messages.front(), c.message);
  }
}

//===----------------------------------------------------------------------===//
// Folds and canonicalization
//===----------------------------------------------------------------------===//

struct RewriteCase {
  const char* name;
  std::string text;
  // Each piece is searched for in the whole output, so their order does not matter here, unlike in
  // RoundTripCase.
  std::vector<std::string> present;
  // An empty list means the case only checks what must be there. The rewrites that must not happen
  // are mostly shown by the original op still being among the `present` pieces.
  std::vector<std::string> absent;
};

// A free function shared by the four rewrite tests. It takes the fixture by reference because
// canonicalize() needs its context and diagnostics, and both are reachable since the fixture's
// members are public.
void runRewriteCases(RelayoutTest& t, const std::vector<RewriteCase>& cases) {
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Text that does not parse gives an empty string here. Every `present` piece then fails as
    // well, on top of the failure recorded inside canonicalize().
    std::string out = t.canonicalize(c.text);
    for (const std::string& piece : c.present)
      EXPECT_TRUE(contains(out, piece)) << "missing: " << piece << "\n" << out;
    // Pieces are plain substrings, so "brivel.pack" must not be listed as absent when another pack
    // is meant to survive in the same output.
    for (const std::string& piece : c.absent)
      EXPECT_FALSE(contains(out, piece)) << "unexpected: " << piece << "\n" << out;
  }
}

// Covers three kinds of rewrite on pack: cancelling against an unpack, dropping padding that no
// tile needs, and copying static extents between source and destination. Most rewrites come with a
// neighbouring case in which one condition is missing and the op has to stay.
TEST_F(RelayoutTest, PackCanonicalizations) {
  // An unpack followed by a pack cancels only if positions, tiles and outer order agree. With [1,
  // 0] the types are still 2x2x8x8 on both sides, so only the permutation tells them apart.
  // Padding goes when 16 = 2 * 8 fills each tile, stays for 15, where the last tile holds 7
  // elements, and stays for a tile %t of unknown size. Static extents move along untiled
  // dimensions: a destination 4x1x8 proves that the source ?x8 is 4x8. If the destination type
  // changes instead, the result changes with it and is cast back for its users.
  runRewriteCases(
      *this,
      {
          {"pack of matching unpack cancels",
           func("%x: tensor<2x8xf32>, %e: tensor<16xf32>", "tensor<2x8xf32>",
                "  %u = brivel.unpack %x inner_dims_pos = [0] inner_tiles = [8] into %e : "
                "tensor<2x8xf32> -> tensor<16xf32>\n"
                "  %d = tensor.empty() : tensor<2x8xf32>\n"
                "  %p = brivel.pack %u inner_dims_pos = [0] inner_tiles = [8] into %d : "
                "tensor<16xf32> -> tensor<2x8xf32>\n"
                "  func.return %p : tensor<2x8xf32>"),
           {"func.return %arg0"},
           {"brivel.pack"}},
          {"absent outer_dims_perm matches identity",
           func("%x: tensor<2x2x8x8xf32>, %e: tensor<16x16xf32>", "tensor<2x2x8x8xf32>",
                "  %u = brivel.unpack %x outer_dims_perm = [0, 1] inner_dims_pos = [0, 1] "
                "inner_tiles = [8, 8] into %e : tensor<2x2x8x8xf32> -> tensor<16x16xf32>\n"
                "  %d = tensor.empty() : tensor<2x2x8x8xf32>\n"
                "  %p = brivel.pack %u inner_dims_pos = [0, 1] inner_tiles = [8, 8] into %d : "
                "tensor<16x16xf32> -> tensor<2x2x8x8xf32>\n"
                "  func.return %p : tensor<2x2x8x8xf32>"),
           {"func.return %arg0"},
           {"brivel.pack"}},
          {"swapped outer_dims_perm does not match",
           func("%x: tensor<2x2x8x8xf32>, %e: tensor<16x16xf32>", "tensor<2x2x8x8xf32>",
                "  %u = brivel.unpack %x outer_dims_perm = [1, 0] inner_dims_pos = [0, 1] "
                "inner_tiles = [8, 8] into %e : tensor<2x2x8x8xf32> -> tensor<16x16xf32>\n"
                "  %d = tensor.empty() : tensor<2x2x8x8xf32>\n"
                "  %p = brivel.pack %u inner_dims_pos = [0, 1] inner_tiles = [8, 8] into %d : "
                "tensor<16x16xf32> -> tensor<2x2x8x8xf32>\n"
                "  func.return %p : tensor<2x2x8x8xf32>"),
           {"brivel.pack"},
           {}},
          {"unneeded padding dropped",
           func("%s: tensor<16x16xf32>, %d: tensor<2x2x8x8xf32>, %v: f32", "tensor<2x2x8x8xf32>",
                "  %p = brivel.pack %s padding_value(%v : f32) inner_dims_pos = [0, 1] inner_tiles "
                "= [8, 8] into %d : tensor<16x16xf32> -> tensor<2x2x8x8xf32>\n"
                "  func.return %p : tensor<2x2x8x8xf32>"),
           {"brivel.pack %arg0 inner_dims_pos = [0, 1]"},
           {"padding_value"}},
          {"needed padding kept",
           func("%s: tensor<15x16xf32>, %d: tensor<2x2x8x8xf32>, %v: f32", "tensor<2x2x8x8xf32>",
                "  %p = brivel.pack %s padding_value(%v : f32) inner_dims_pos = [0, 1] inner_tiles "
                "= [8, 8] into %d : tensor<15x16xf32> -> tensor<2x2x8x8xf32>\n"
                "  func.return %p : tensor<2x2x8x8xf32>"),
           {"padding_value(%arg2 : f32)"},
           {}},
          {"padding kept with a dynamic tile",
           func("%s: tensor<16x16xf32>, %d: tensor<2x?x8x?xf32>, %v: f32, %t: index",
                "tensor<2x?x8x?xf32>",
                "  %p = brivel.pack %s padding_value(%v : f32) inner_dims_pos = [0, 1] inner_tiles "
                "= [8, %t] into %d : tensor<16x16xf32> -> tensor<2x?x8x?xf32>\n"
                "  func.return %p : tensor<2x?x8x?xf32>"),
           {"padding_value(%arg2 : f32)"},
           {}},
          {"source takes the static extent of the destination",
           func("%s: tensor<?x8xf32>, %d: tensor<4x1x8xf32>", "tensor<4x1x8xf32>",
                "  %p = brivel.pack %s inner_dims_pos = [1] inner_tiles = [8] into %d : "
                "tensor<?x8xf32> -> tensor<4x1x8xf32>\n"
                "  func.return %p : tensor<4x1x8xf32>"),
           {"tensor.cast %arg0 : tensor<?x8xf32> to tensor<4x8xf32>",
            ": tensor<4x8xf32> -> tensor<4x1x8xf32>"},
           {"to tensor<4x1x8xf32>\n"}},
          {"destination takes the static extent of the source, cast back",
           func("%s: tensor<4x8xf32>, %d: tensor<?x1x8xf32>", "tensor<?x1x8xf32>",
                "  %p = brivel.pack %s inner_dims_pos = [1] inner_tiles = [8] into %d : "
                "tensor<4x8xf32> -> tensor<?x1x8xf32>\n"
                "  func.return %p : tensor<?x1x8xf32>"),
           {"tensor.cast %arg1 : tensor<?x1x8xf32> to tensor<4x1x8xf32>",
            "tensor<4x1x8xf32> to tensor<?x1x8xf32>"},
           {}},
      });
}

// Mirrors the pack test and adds two rewrites of the destination: looking through the op that
// produced it, and pulling a following slice into it. In two of the cases a pack without tiles
// serves only as a destination-style op that defines %d.
TEST_F(RelayoutTest, UnpackCanonicalizations) {
  // In the padded case the destination could be replaced by %b, just as in the case after it, yet
  // it must remain %pack_0: once the source is a padded pack, no later rewrite is tried. A slice
  // is folded only if it leaves the number of tiles unchanged. Cutting 16 to 13 still needs 2
  // tiles of 8, so the unpack can write 13 elements directly; cutting to 8 needs just 1 while the
  // source has 2, so the slice stays. A slice at offset 1 stays too, as unpacking starts at the
  // first element.
  runRewriteCases(
      *this,
      {
          {"unpack of matching pack cancels",
           func("%x: tensor<16xf32>, %e: tensor<2x8xf32>, %d: tensor<16xf32>", "tensor<16xf32>",
                "  %p = brivel.pack %x inner_dims_pos = [0] inner_tiles = [8] into %e : "
                "tensor<16xf32> -> tensor<2x8xf32>\n"
                "  %u = brivel.unpack %p inner_dims_pos = [0] inner_tiles = [8] into %d : "
                "tensor<2x8xf32> -> tensor<16xf32>\n"
                "  func.return %u : tensor<16xf32>"),
           {"func.return %arg0"},
           {"brivel.unpack"}},
          {"padded pack blocks every later rewrite",
           func("%x: tensor<15xf32>, %e: tensor<2x8xf32>, %v: f32, %b: tensor<15xf32>, %a: "
                "tensor<15xf32>",
                "tensor<15xf32>",
                "  %p = brivel.pack %x padding_value(%v : f32) inner_dims_pos = [0] inner_tiles = "
                "[8] into %e : tensor<15xf32> -> tensor<2x8xf32>\n"
                "  %d = brivel.pack %a inner_dims_pos = [] inner_tiles = [] into %b : "
                "tensor<15xf32> -> tensor<15xf32>\n"
                "  %u = brivel.unpack %p inner_dims_pos = [0] inner_tiles = [8] into %d : "
                "tensor<2x8xf32> -> tensor<15xf32>\n"
                "  func.return %u : tensor<15xf32>"),
           {"brivel.unpack %pack inner_dims_pos = [0] inner_tiles = [8] into %pack_0"},
           {}},
          {"destination taken from a destination-style producer's init",
           func("%x: tensor<2x8xf32>, %a: tensor<16xf32>, %b: tensor<16xf32>", "tensor<16xf32>",
                "  %d = brivel.pack %a inner_dims_pos = [] inner_tiles = [] into %b : "
                "tensor<16xf32> -> tensor<16xf32>\n"
                "  %u = brivel.unpack %x inner_dims_pos = [0] inner_tiles = [8] into %d : "
                "tensor<2x8xf32> -> tensor<16xf32>\n"
                "  func.return %u : tensor<16xf32>"),
           {"brivel.unpack %arg0 inner_dims_pos = [0] inner_tiles = [8] into %arg2"},
           {}},
          {"slice folded into the destination",
           func("%x: tensor<2x8xf32>, %d: tensor<16xf32>", "tensor<13xf32>",
                "  %u = brivel.unpack %x inner_dims_pos = [0] inner_tiles = [8] into %d : "
                "tensor<2x8xf32> -> tensor<16xf32>\n"
                "  %s = tensor.extract_slice %u[0] [13] [1] : tensor<16xf32> to tensor<13xf32>\n"
                "  func.return %s : tensor<13xf32>"),
           {"tensor.extract_slice %arg1[0] [13] [1] : tensor<16xf32> to tensor<13xf32>",
            "tensor<2x8xf32> -> tensor<13xf32>"},
           {}},
          {"slice dropping a whole tile stays",
           func("%x: tensor<2x8xf32>, %d: tensor<16xf32>", "tensor<8xf32>",
                "  %u = brivel.unpack %x inner_dims_pos = [0] inner_tiles = [8] into %d : "
                "tensor<2x8xf32> -> tensor<16xf32>\n"
                "  %s = tensor.extract_slice %u[0] [8] [1] : tensor<16xf32> to tensor<8xf32>\n"
                "  func.return %s : tensor<8xf32>"),
           {"tensor<2x8xf32> -> tensor<16xf32>", "tensor.extract_slice %unpack[0] [8] [1]"},
           {}},
          {"slice with an offset stays",
           func("%x: tensor<2x8xf32>, %d: tensor<16xf32>", "tensor<13xf32>",
                "  %u = brivel.unpack %x inner_dims_pos = [0] inner_tiles = [8] into %d : "
                "tensor<2x8xf32> -> tensor<16xf32>\n"
                "  %s = tensor.extract_slice %u[1] [13] [1] : tensor<16xf32> to tensor<13xf32>\n"
                "  func.return %s : tensor<13xf32>"),
           {"tensor<2x8xf32> -> tensor<16xf32>"},
           {}},
          {"static extents exchanged with a cast back",
           func("%x: tensor<4x1x8xf32>, %d: tensor<?x8xf32>", "tensor<?x8xf32>",
                "  %u = brivel.unpack %x inner_dims_pos = [1] inner_tiles = [8] into %d : "
                "tensor<4x1x8xf32> -> tensor<?x8xf32>\n"
                "  func.return %u : tensor<?x8xf32>"),
           {"tensor.cast %arg1 : tensor<?x8xf32> to tensor<4x8xf32>",
            "tensor<4x1x8xf32> -> tensor<4x8xf32>", "tensor<4x8xf32> to tensor<?x8xf32>"},
           {}},
      });
}

TEST_F(RelayoutTest, CastFoldingPatterns) {
  // In the first case the cast turns 2x2x8x8 into 2x2x?x8. Skipping it reveals the tile size, so
  // %t is replaced by the constant 8, the {keep} attribute survives on the new op, and the result
  // is cast back to the type its users expect. The unpack result keeps its type, so there no cast
  // remains at all. With a 2x0 operand the same step would turn %t into a tile of 0, which the
  // verifier rejects as an "invalid zero tile factor"; the cast and the dynamic tile therefore
  // both stay.
  runRewriteCases(
      *this,
      {
          {"pack absorbs a cast that loses static extents",
           func("%s: tensor<16x16xf32>, %d: tensor<2x2x8x8xf32>, %t: index", "tensor<2x2x?x8xf32>",
                "  %c = tensor.cast %d : tensor<2x2x8x8xf32> to tensor<2x2x?x8xf32>\n"
                "  %p = brivel.pack %s inner_dims_pos = [0, 1] inner_tiles = [%t, 8] into %c "
                "{keep} : tensor<16x16xf32> -> tensor<2x2x?x8xf32>\n"
                "  func.return %p : tensor<2x2x?x8xf32>"),
           {"inner_tiles = [8, 8] into %arg1 {keep} : tensor<16x16xf32> -> tensor<2x2x8x8xf32>",
            "to tensor<2x2x?x8xf32>"},
           {}},
          {"unpack absorbs a cast of its source",
           func("%x: tensor<2x8xf32>, %d: tensor<16xf32>", "tensor<16xf32>",
                "  %c = tensor.cast %x : tensor<2x8xf32> to tensor<?x8xf32>\n"
                "  %u = brivel.unpack %c inner_dims_pos = [0] inner_tiles = [8] into %d : "
                "tensor<?x8xf32> -> tensor<16xf32>\n"
                "  func.return %u : tensor<16xf32>"),
           {"brivel.unpack %arg0 inner_dims_pos = [0] inner_tiles = [8] into %arg1 : "
            "tensor<2x8xf32> -> tensor<16xf32>"},
           {"tensor.cast"}},
          {"a cast that would give a zero tile is not folded into a pack",
           func("%s: tensor<16xf32>, %e: tensor<2x0xf32>, %t: index", "tensor<2x?xf32>",
                "  %c = tensor.cast %e : tensor<2x0xf32> to tensor<2x?xf32>\n"
                "  %p = brivel.pack %s inner_dims_pos = [0] inner_tiles = [%t] into %c : "
                "tensor<16xf32> -> tensor<2x?xf32>\n"
                "  func.return %p : tensor<2x?xf32>"),
           {"tensor.cast %arg1 : tensor<2x0xf32> to tensor<2x?xf32>",
            "inner_tiles = [%arg2] into %0 : tensor<16xf32> -> tensor<2x?xf32>"},
           {}},
          {"nor into an unpack",
           func("%e: tensor<2x0xf32>, %d: tensor<16xf32>, %t: index", "tensor<16xf32>",
                "  %c = tensor.cast %e : tensor<2x0xf32> to tensor<2x?xf32>\n"
                "  %u = brivel.unpack %c inner_dims_pos = [0] inner_tiles = [%t] into %d : "
                "tensor<2x?xf32> -> tensor<16xf32>\n"
                "  func.return %u : tensor<16xf32>"),
           {"tensor.cast %arg0 : tensor<2x0xf32> to tensor<2x?xf32>",
            "inner_tiles = [%arg2] into %arg1 : tensor<2x?xf32> -> tensor<16xf32>"},
           {}},
      });
}

// A splat holds one value everywhere, so rearranging it only changes the type, provided that no
// other value enters through padding.
TEST_F(RelayoutTest, ConstantFolds) {
  // Packing 16 elements into 2x8 fills every slot, so the result is the same splat with the
  // destination's type. With 15 elements the last slot would take %v, a function argument whose
  // value is unknown, so the pack stays. Unpacking can only drop elements and adds none, so a 2x8
  // splat becomes a splat of 16.
  runRewriteCases(*this,
                  {
                      {"splat into a static destination",
                       func("%d: tensor<2x8xf32>", "tensor<2x8xf32>",
                            "  %c = numra.constant dense<1.000000e+00> : tensor<16xf32>\n"
                            "  %p = brivel.pack %c inner_dims_pos = [0] inner_tiles = [8] into %d "
                            ": tensor<16xf32> -> tensor<2x8xf32>\n"
                            "  func.return %p : tensor<2x8xf32>"),
                       {"dense<1.000000e+00> : tensor<2x8xf32>"},
                       {"brivel.pack"}},
                      {"unknown padding where a tile is partial does not fold",
                       func("%d: tensor<2x8xf32>, %v: f32", "tensor<2x8xf32>",
                            "  %c = numra.constant dense<1.000000e+00> : tensor<15xf32>\n"
                            "  %p = brivel.pack %c padding_value(%v : f32) inner_dims_pos = [0] "
                            "inner_tiles = [8] into %d : tensor<15xf32> -> tensor<2x8xf32>\n"
                            "  func.return %p : tensor<2x8xf32>"),
                       {"brivel.pack"},
                       {}},
                      {"unpack of a splat",
                       func("%d: tensor<16xf32>", "tensor<16xf32>",
                            "  %c = numra.constant dense<2.000000e+00> : tensor<2x8xf32>\n"
                            "  %u = brivel.unpack %c inner_dims_pos = [0] inner_tiles = [8] into "
                            "%d : tensor<2x8xf32> -> tensor<16xf32>\n"
                            "  func.return %u : tensor<16xf32>"),
                       {"dense<2.000000e+00> : tensor<16xf32>"},
                       {"brivel.unpack"}},
                  });
}

} // namespace
