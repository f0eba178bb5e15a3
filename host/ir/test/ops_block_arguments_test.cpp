//===- ops_block_arguments_test.cpp - Argument storage of blocks ----------===//
//
// Blocks keep their first arguments inside themselves and allocate the rest;
// these tests drive add, insert, erase and reserve across that boundary and
// check numbering, owners, stable handles and use lists against a model.
//
//===----------------------------------------------------------------------===//

#include "ops_TestDialect.h"

#include "tavrel/ir/IRMapping.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tavrel;
using namespace tavrel::test;

namespace {

// One edit of the argument list. Add ignores both numbers, Insert reads the index, Reserve reads
// the count, and Erase reads both. The default count of 1 makes a plain Erase remove a single
// argument.
struct ArgStep {
  enum Kind { Add, Insert, Erase, Reserve } kind;
  unsigned index = 0;
  unsigned count = 1;
};

struct ArgCase {
  const char* name;
  std::vector<ArgStep> steps;
};

std::vector<ArgStep> adds(unsigned n) {
  return std::vector<ArgStep>(n, ArgStep{ArgStep::Add});
}

// Joins step lists so that a case reads in the order it runs. The left side is taken by value and
// extended, leaving the caller's list unchanged.
std::vector<ArgStep> operator+(std::vector<ArgStep> a, const std::vector<ArgStep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// What an argument must still look like: the handle taken when it was made
/// and the type and location it was made with (distinct per argument).
struct ExpectedArg {
  // Compared with what the block returns later, this shows that an argument keeps its identity
  // while its neighbours come, go and are renumbered.
  BlockArgument handle;
  Type type;
  Location loc;
};

// The sizes are asserted first because the loop indexes by the model's size. A failed assertion
// leaves only this function, so the calling test goes on with its next step.
void expectArguments(Block& block, const std::vector<ExpectedArg>& model) {
  ASSERT_EQ(block.getNumArguments(), model.size());
  ArrayRef<BlockArgument> args = block.getArguments();
  ASSERT_EQ(args.size(), model.size());
  EXPECT_EQ(size_t(block.args_end() - block.args_begin()), model.size());
  EXPECT_EQ(block.args_empty(), model.empty());
  TypeRange types = block.getArgumentTypes();
  ASSERT_EQ(types.size(), model.size());
  for (unsigned i = 0; i < model.size(); ++i) {
    SCOPED_TRACE(i);
    // The same argument is fetched by array, by index and by iterator, since each is a separate
    // way into the storage.
    EXPECT_EQ(args[i], model[i].handle);
    EXPECT_EQ(block.getArgument(i), model[i].handle);
    EXPECT_EQ(block.args_begin()[i], model[i].handle);
    // Numbers must be dense again after every edit, so an insertion or erasure has to renumber
    // everything behind it.
    EXPECT_EQ(args[i].getArgNumber(), i);
    EXPECT_EQ(args[i].getOwner(), &block);
    EXPECT_EQ(args[i].getType(), model[i].type);
    EXPECT_EQ(args[i].getLoc(), model[i].loc);
    EXPECT_EQ(types[i], model[i].type);
    EXPECT_TRUE(args[i].use_empty());
  }
  // Asking for one past the last argument must give a null handle, also when the block has no
  // arguments.
  EXPECT_FALSE(block.getArgument(unsigned(model.size())));
}

TEST(BlockArguments, EditsAcrossTheInlineSlotsMatchAModel) {
  // The cases are sized from the block's own constant, so they still straddle the boundary if it
  // changes. For the range case, kIn + 4 arguments lose indices 1 to kIn + 1, which leaves three,
  // and kIn + 1 more are then added.
  const unsigned kIn = Block::kInlineArguments;
  const std::vector<ArgCase> cases = {
      {"fill the inline slots", adds(kIn)},
      {"spill past them", adds(kIn + 3)},
      {"insert at the front, middle and past the end across the spill",
       adds(kIn) + std::vector<ArgStep>{{ArgStep::Insert, 0},
                                        {ArgStep::Insert, 2},
                                        {ArgStep::Insert, 99},
                                        {ArgStep::Insert, 1}}},
      {"inline slots freed by erasure are reused",
       adds(kIn) + std::vector<ArgStep>{{ArgStep::Erase, 1},
                                        {ArgStep::Add},
                                        {ArgStep::Erase, 0},
                                        {ArgStep::Insert, 0},
                                        {ArgStep::Add},
                                        {ArgStep::Erase, kIn - 1}}},
      {"erase a range over inline and spilled arguments, then add again",
       adds(kIn + 4) + std::vector<ArgStep>{{ArgStep::Erase, 1, kIn + 1}} + adds(kIn + 1)},
      {"erasing past the end is ignored and a long count is clamped",
       adds(2) + std::vector<ArgStep>{{ArgStep::Erase, 5}, {ArgStep::Erase, 1, 10}} + adds(1)},
      {"erase everything, then start over",
       adds(kIn + 2) + std::vector<ArgStep>{{ArgStep::Erase, 0, kIn + 2}} + adds(kIn + 1)},
      {"reserve before adding, and reserving less keeps what is there",
       std::vector<ArgStep>{{ArgStep::Reserve, 0, 8}} + adds(8) +
           std::vector<ArgStep>{{ArgStep::Reserve, 0, 2}, {ArgStep::Erase, 0, 8}} + adds(2)},
      {"many arguments, thinned out",
       adds(40) + std::vector<ArgStep>{{ArgStep::Erase, 10, 20}, {ArgStep::Insert, 5}} + adds(3)},
  };

  TavrelContext ctx;
  // Serves as both bit width and line number, and is declared outside the loop so that no two
  // arguments of any case share a type or location. It starts at 1 and advances only when an
  // argument is made.
  unsigned nextId = 1;
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty block, so storage left by an earlier case can't affect it.
    Block block;
    std::vector<ExpectedArg> model;
    for (size_t s = 0; s < c.steps.size(); ++s) {
      SCOPED_TRACE(s);
      const ArgStep& step = c.steps[s];
      Type type = IntegerType::get(&ctx, nextId);
      Location loc = FileLineColLoc::get(&ctx, "args.ir", nextId, 1);
      switch (step.kind) {
      case ArgStep::Add:
        model.push_back({block.addArgument(type, loc), type, loc});
        ++nextId;
        break;
      case ArgStep::Insert: {
        // Only the model's position is clamped. The block receives the raw index, so an insertion
        // at 99 tests that the block itself appends when the index is too large.
        unsigned at = std::min<unsigned>(step.index, unsigned(model.size()));
        model.insert(model.begin() + at, {block.insertArgument(step.index, type, loc), type, loc});
        ++nextId;
        break;
      }
      case ArgStep::Erase:
        // The guard and the minimum keep the model's iterators in range. With two arguments,
        // erasing at 5 does nothing, and erasing 10 from index 1 removes just the last one.
        if (step.index < model.size())
          model.erase(model.begin() + step.index,
                      model.begin() + std::min<size_t>(model.size(), step.index + step.count));
        // Single erasures take the one-argument call and longer ones the range call, so both are
        // covered. Neither index nor count is clamped for the block.
        if (step.count == 1)
          block.eraseArgument(step.index);
        else
          block.eraseArguments(step.index, step.count);
        break;
      case ArgStep::Reserve:
        // The model is left alone on purpose: reserving may change storage but nothing a caller
        // can observe.
        block.reserveArguments(step.count);
        break;
      }
      // Checked after every step, so the two traces name the case and the step that first went
      // wrong.
      expectArguments(block, model);
    }
  }
}

// The users sit outside the block, so they outlive it: erasing an argument
// and tearing the block down must leave their operands null, for arguments
// held inline and allocated alike.
TEST(BlockArguments, ErasureAndTeardownDropTheUsesOfEveryArgument) {
  TestIR ir;
  // Three past the inline slots, so that an allocated argument can be erased with others still on
  // either side of it.
  const unsigned numArgs = Block::kInlineArguments + 3;
  OperationState state(ir.loc(), "other.holder");
  // The block is filled while its region still belongs to the state. The reference stays usable
  // because creating the op hands over the region without moving the block, which the assertion
  // below confirms.
  Block& body = state.addRegion()->emplaceBlock();
  for (unsigned i = 0; i < numArgs; ++i)
    body.addArgument(ir.i32(), ir.loc());
  Operation* holder = ir.b.create(state);
  ASSERT_EQ(&holder->getRegion(0).front(), &body);

  // User i reads arguments i and i + 1 (wrapping), so each argument has two
  // uses.
  std::vector<AddOp> users;
  // The last user wraps round and reads the last argument and argument 0, which gives argument 0
  // its second use.
  for (unsigned i = 0; i < numArgs; ++i)
    users.push_back(
        ir.b.create<AddOp>(ir.loc(), body.getArgument(i), body.getArgument((i + 1) % numArgs)));
  for (BlockArgument arg : body.getArguments())
    EXPECT_EQ(countUses(arg), 2u);

  // One inline and one allocated argument go; only their uses are dropped.
  const unsigned inlineVictim = 1, spilledVictim = Block::kInlineArguments + 1;
  // The higher index goes first: erasing the inline argument shifts the later ones down by one,
  // and spilledVictim would then name the wrong argument.
  body.eraseArgument(spilledVictim);
  body.eraseArgument(inlineVictim);
  // The indices here are the original numbers, since the users were given handles before the
  // erasure. User 0 reads arguments 0 and 1, so only its second operand becomes null; user 1 loses
  // its first.
  for (unsigned i = 0; i < numArgs; ++i) {
    SCOPED_TRACE(i);
    unsigned next = (i + 1) % numArgs;
    bool lhsGone = i == inlineVictim || i == spilledVictim;
    bool rhsGone = next == inlineVictim || next == spilledVictim;
    EXPECT_EQ(!users[i]->getOperand(0), lhsGone);
    EXPECT_EQ(!users[i]->getOperand(1), rhsGone);
  }
  ASSERT_EQ(body.getNumArguments(), numArgs - 2);
  for (BlockArgument arg : body.getArguments()) {
    EXPECT_EQ(arg.getOwner(), &body);
    // The survivors were renumbered and may have changed slots, so each remaining use must still
    // lead back to its own argument.
    for (OpOperand& use : arg.getUses())
      EXPECT_EQ(use.get(), Value(arg));
  }
  // A new argument takes the freed inline slot and starts without uses.
  BlockArgument fresh = body.addArgument(ir.i32(), ir.loc());
  EXPECT_TRUE(fresh.use_empty());
  // It is appended whatever slot it occupies, so its number is the count before the call.
  EXPECT_EQ(fresh.getArgNumber(), numArgs - 2);

  // Destroys the body with its arguments, so `body` and the handles taken from it must not be used
  // after this. The users belong to the module and can still be inspected.
  holder->erase();
  for (AddOp user : users) {
    EXPECT_FALSE(user->getOperand(0));
    EXPECT_FALSE(user->getOperand(1));
  }
}

// Cloning a region with more arguments than fit inline maps every one.
TEST(BlockArguments, CloneMapsInlineAndAllocatedArguments) {
  TestIR ir;
  const unsigned numArgs = Block::kInlineArguments + 2;
  // The regions stand alone, without an op. They are declared after `ir`, so they are destroyed
  // before the context that their types and locations come from.
  Region source;
  Block& block = source.emplaceBlock();
  // Width 8 + i and line i + 1 differ for each argument, so a copy with arguments swapped or
  // repeated would not match.
  for (unsigned i = 0; i < numArgs; ++i)
    block.addArgument(IntegerType::get(&ir.ctx, 8 + i), ir.fileLoc(i + 1));
  Region dest;
  IRMapping mapper;
  // The mapper starts empty and is filled by the clone, one entry from each original argument to
  // its copy.
  source.cloneInto(&dest, mapper);
  ASSERT_TRUE(dest.hasOneBlock());
  Block& copy = dest.front();
  ASSERT_EQ(copy.getNumArguments(), numArgs);
  for (unsigned i = 0; i < numArgs; ++i) {
    SCOPED_TRACE(i);
    BlockArgument arg = copy.getArgument(i);
    // Position i of the copy must be what the mapper gives for original i, and the next check
    // makes sure that this is a new argument and not the original mapped to itself.
    EXPECT_EQ(mapper.lookupOrNull(block.getArgument(i)), Value(arg));
    EXPECT_NE(arg, block.getArgument(i));
    EXPECT_EQ(arg.getOwner(), &copy);
    EXPECT_EQ(arg.getType(), block.getArgument(i).getType());
    EXPECT_EQ(arg.getLoc(), ir.fileLoc(i + 1));
  }
}

} // namespace
