//===- OpLocationTest.cpp - Packed op locations ---------------------------===//
//
// Ops keep parsed file positions packed and unique them only when asked; a
// packed location must answer the very FileLineColLoc an eager one would,
// through parsing, editing, cloning and the bytecode.
//
//===----------------------------------------------------------------------===//
#include "BytecodeTestDialect.h"

#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/ir/Block.h"
#include "tavrel/ir/BuiltinAttributes.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/IRMapping.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Region.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace tavrel;

namespace {

// Follows a location from a single OpLocation value, through ops created from it, to whole modules
// that are parsed, written as bytecode and read back. At each stage the op's answer is compared
// with a FileLineColLoc built directly from the same file, line and column. Ops from createOp sit
// in no block, so a test destroys them itself, while parsed and read modules belong to an
// OwningOpRef. opsOf lists a module's ops in walk order, and the expected locations are matched to
// that order by index.
class OpLocationTest : public bctest::ContextFixture {
protected:
  Operation* createOp(OpLocation loc) {
    return Operation::create(loc, OperationName("bctest.plain", ctx.get()), {}, {},
                             DictionaryAttr(), nullptr, {}, 0);
  }
  // The walk reaches nested ops before the op that encloses them, so an outer op comes after its
  // body. The module itself is left out, because the parser and reader wrap the text's ops in it.
  std::vector<Operation*> opsOf(Operation* module) {
    std::vector<Operation*> ops;
    module->walk([&](Operation* op) {
      if (op != module)
        ops.push_back(op);
    });
    return ops;
  }
  /// The module's bytecode; empty when writing fails.
  std::string bytecodeOf(Operation* module) {
    std::string bytes;
    {
      // The inner scope destroys the stream before `bytes` is returned, so the string is not
      // handed back while a stream still refers to it.
      quarn::raw_string_ostream os(bytes);
      if (failed(writeBytecodeToFile(module, os)))
        return std::string();
    }
    return bytes;
  }
};

TEST_F(OpLocationTest, PackedAnswersTheEagerLocation) {
  StringAttr file = StringAttr::get(ctx.get(), "a.ir");
  std::optional<unsigned> index = OpLocation::getFileIndex(file);
  ASSERT_TRUE(index);
  // The index must depend on the file alone: asking again gives the same one, and another file
  // gives another. Otherwise a packed location could answer the wrong file.
  EXPECT_EQ(OpLocation::getFileIndex(StringAttr::get(ctx.get(), "a.ir")), index);
  EXPECT_NE(OpLocation::getFileIndex(StringAttr::get(ctx.get(), "b.ir")), index);

  const unsigned maxLine = std::numeric_limits<unsigned>::max();
  // The largest value of a field of kColumnBits bits, all of them ones; a field of 4 bits, for
  // example, would end at 15.
  const unsigned maxPackedColumn = (1u << OpLocation::kColumnBits) - 1;
  struct Case {
    unsigned line, column;
    bool packed;
  } cases[] = {
      {1, 1, true},
      {0, 0, true},
      {maxLine, maxPackedColumn, true},
      // Columns beyond the packed field fall back to a uniqued location.
      {7, maxPackedColumn + 1, false},
      {maxLine, std::numeric_limits<unsigned>::max(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.column));
    // Only the column decides the form in these cases: the largest line still packs, while one
    // column past the field does not.
    OpLocation loc = OpLocation::get(file, index, c.line, c.column);
    EXPECT_EQ(loc.isPacked(), c.packed);
    FileLineColLoc eager = FileLineColLoc::get(file, c.line, c.column);
    // Locations are uniqued in their context, so this compares handles: unpacking must find the
    // same attribute, not build a lookalike.
    EXPECT_EQ(loc.getLocation(ctx.get()), Location(eager));

    StringAttr gotFile;
    unsigned line = 0, column = 0;
    // The position must be readable from both forms, so the cases that fell back to an attribute
    // run through here too.
    ASSERT_TRUE(loc.getFilePosition(ctx.get(), gotFile, line, column));
    EXPECT_EQ(gotFile, file);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(column, c.column);

    Operation* op = createOp(loc);
    EXPECT_EQ(op->getLoc(), Location(eager));
    op->destroy();
  }

  // Without a file index nothing is packed.
  EXPECT_FALSE(OpLocation::get(file, std::nullopt, 1, 1).isPacked());
  // Other location kinds have no file position.
  StringAttr ignoredFile;
  unsigned ignoredLine, ignoredColumn;
  // The outputs stay uninitialized because a false answer means they are not read.
  EXPECT_FALSE(OpLocation(UnknownLoc::get(ctx.get()))
                   .getFilePosition(ctx.get(), ignoredFile, ignoredLine, ignoredColumn));
}

TEST_F(OpLocationTest, SetLocAndCloneKeepTheLocation) {
  StringAttr file = StringAttr::get(ctx.get(), "c.ir");
  OpLocation packed = OpLocation::get(file, OpLocation::getFileIndex(file), 3, 9);
  // Without this the test could pass on the uniqued fallback and say nothing about packed
  // locations.
  ASSERT_TRUE(packed.isPacked());
  Operation* op = createOp(packed);
  Location expected = FileLineColLoc::get(file, 3, 9);

  Operation* copy = op->clone();
  EXPECT_EQ(copy->getLoc(), expected);
  // Cloning has to carry over the packed form itself; equal answers from getLoc would not show
  // whether it was unpacked on the way.
  EXPECT_TRUE(copy->getOpLocation().isPacked());

  Location name = NameLoc::get(StringAttr::get(ctx.get(), "n"));
  // A NameLoc has no packed form, so setting it must drop the packed position completely rather
  // than leave part of it behind.
  op->setLoc(name);
  EXPECT_EQ(op->getLoc(), name);
  EXPECT_FALSE(op->getOpLocation().isPacked());
  // The clone is independent of its original.
  EXPECT_EQ(copy->getLoc(), expected);
  // setLoc also takes an OpLocation, so an op can go back from an attribute to a packed position.
  op->setLoc(packed);
  EXPECT_EQ(op->getLoc(), expected);
  op->destroy();
  copy->destroy();
}

TEST_F(OpLocationTest, ParsedLocationsSurviveTheBytecode) {
  const char* text = R"("bctest.plain"() ({
  %0 = "bctest.plain"() : () -> i32
  "bctest.plain"(%0) : (i32) -> () loc("other.ir":5:6)
  "bctest.plain"() : () -> () loc(unknown)
    "bctest.plain"() : () -> ()
}) : () -> ()
)";
  ParserConfig config(ctx.get(), /*verifyAfterParse=*/false);
  OwningOpRef<Operation*> module = parseSourceString(text, config, SourceInfo{"in.ir", 10});
  ASSERT_TRUE(module);
  std::vector<Operation*> ops = opsOf(module.get());
  ASSERT_EQ(ops.size(), 5u);
  StringAttr in = StringAttr::get(ctx.get(), "in.ir");
  // The four nested ops come first and the enclosing op, at 10:1, last. A trailing loc(...)
  // replaces the position where the op was parsed, as for the second and third ops.
  std::vector<Location> expected = {
      FileLineColLoc::get(in, 11, 3), FileLineColLoc::get(ctx.get(), "other.ir", 5, 6),
      UnknownLoc::get(ctx.get()),     FileLineColLoc::get(in, 14, 5),
      FileLineColLoc::get(in, 10, 1),
  };
  for (size_t i = 0; i < ops.size(); ++i)
    EXPECT_EQ(ops[i]->getLoc(), expected[i]) << "op " << i;
  EXPECT_TRUE(ops[0]->getOpLocation().isPacked());

  std::string bytes = bytecodeOf(module.get());
  ASSERT_FALSE(bytes.empty());
  // The same context gives the same handles; a fresh one the same positions.
  OwningOpRef<Operation*> same = readBytecodeOp(bytes, config);
  ASSERT_TRUE(same);
  std::vector<Operation*> back = opsOf(same.get());
  ASSERT_EQ(back.size(), ops.size());
  for (size_t i = 0; i < back.size(); ++i)
    EXPECT_EQ(back[i]->getLoc(), expected[i]) << "op " << i;

  // Built from the same registry, so the test dialect can be found, but with attributes of its
  // own.
  TavrelContext fresh(registry);
  ParserConfig freshConfig(&fresh, /*verifyAfterParse=*/false);
  OwningOpRef<Operation*> other = readBytecodeOp(bytes, freshConfig);
  ASSERT_TRUE(other);
  std::vector<Operation*> otherOps = opsOf(other.get());
  ASSERT_EQ(otherOps.size(), ops.size());
  // Handles from two contexts never compare equal, so positions are compared as text such as
  // "in.ir:11:3". A location of another kind becomes "-", which is what the unknown one gives on
  // both sides.
  auto position = [](Location loc) {
    auto file = dyn_cast<FileLineColLoc>(loc);
    return file ? file.getFilename().getValue().str() + ":" + std::to_string(file.getLine()) + ":" +
                      std::to_string(file.getColumn())
                : std::string("-");
  };
  for (size_t i = 0; i < otherOps.size(); ++i)
    EXPECT_EQ(position(otherOps[i]->getLoc()), position(expected[i])) << "op " << i;
}

// An op whose properties its own hook reads is created at the position the
// stream holds, packed or not, as an op without the hook.
TEST_F(OpLocationTest, OpsReadingTheirPropertiesKeepTheirLocations) {
  const char* text = R"("bctest.plain"() ({
  "bctest.strict"() <{count = 1 : i64}> : () -> ()
  "bctest.strict"() <{count = 2 : i64}> : () -> () loc("other.ir":5:6)
  "bctest.strict"() <{count = 3 : i64}> : () -> () loc(unknown)
}) : () -> ()
)";
  ParserConfig config(ctx.get(), /*verifyAfterParse=*/false);
  OwningOpRef<Operation*> module = parseSourceString(text, config, SourceInfo{"in.ir", 10});
  ASSERT_TRUE(module);
  std::string bytes = bytecodeOf(module.get());
  ASSERT_FALSE(bytes.empty());
  OwningOpRef<Operation*> back = readBytecodeOp(bytes, config);
  ASSERT_TRUE(back);
  std::vector<Operation*> ops = opsOf(back.get());
  // The ops with the hook, then the enclosing one.
  ASSERT_EQ(ops.size(), 4u);
  // Covers a packed position, an explicit one and an unknown one. The enclosing op is counted
  // above but its location is not compared.
  std::vector<Location> expected = {
      FileLineColLoc::get(StringAttr::get(ctx.get(), "in.ir"), 11, 3),
      FileLineColLoc::get(ctx.get(), "other.ir", 5, 6),
      UnknownLoc::get(ctx.get()),
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    Operation* op = ops[i];
    EXPECT_EQ(op->getName().getStringRef(), "bctest.strict") << "op " << i;
    EXPECT_EQ(op->getLoc(), expected[i]) << "op " << i;
  }
  // Checked on the op that was read back, so the reader must restore the packed form and not just
  // an equal location.
  EXPECT_TRUE(ops[0]->getOpLocation().isPacked());
}

} // namespace
