//===- FileIOTest.cpp - Parsing and writing IR files -----------------------===//

#include "tavrel/fileio/FileIO.h"

#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/SourceMgrDiagnosticHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace tavrel;

namespace {

// Parses only in a context where the func dialect is loaded: the fixture's context accepts it,
// while the context built in AnOpOfAnUnloadedDialectGetsANoteNamingIt rejects it.
const char* kFunction = "func.func @f(%a: i32) -> i32 {\n  func.return %a : i32\n}\n";

// gtest builds a new fixture for each test, so files and loaded dialects do not carry over from
// one test to the next.
class FileIOTest : public ::testing::Test {
protected:
  FileIOTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fileio-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
    dir = ::mkdtemp(pattern.data());
    context.getOrLoadDialect<func::FuncDialect>();
  }
  ~FileIOTest() override { std::filesystem::remove_all(dir); }

  std::string path(const char* name) const { return (dir / name).string(); }
  static void write(const std::string& file, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test reads it. On a pipe, that close is what gives the reader its end of file.
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string print(Operation* op) {
    std::string text;
    quarn::raw_string_ostream os(text);
    op->print(os);
    return text;
  }
  /// Names in the folder other than the given ones (temporaries left over).
  std::vector<std::string> strayFiles(std::initializer_list<const char*> expected) const {
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::string name = entry.path().filename().string();
      // Compares by content, since one side is a std::string. An expected name that is absent goes
      // unreported.
      if (std::find(expected.begin(), expected.end(), name) == expected.end())
        stray.push_back(name);
    }
    return stray;
  }

  std::filesystem::path dir;
  // Outlives the modules and handlers that tests hold as locals, because the fixture is destroyed
  // after the test body returns.
  TavrelContext context;
};

TEST_F(FileIOTest, TextAndBytecodeFilesParseAndWriteBack) {
  write(path("in.ir"), kFunction);
  ParserConfig config(&context);
  OwningOpRef<Operation*> module = parseSourceFile(path("in.ir"), config);
  ASSERT_TRUE(module);
  std::string text = print(module.get());

  // Bytecode and text, each read back through the same call.
  ModuleWriteOptions bytecode;
  bytecode.emitBytecode = true;
  ASSERT_TRUE(succeeded(writeModuleToFile(module.get(), path("out.tbc"), bytecode)));
  ASSERT_TRUE(succeeded(writeModuleToFile(module.get(), path("out.ir"))));
  // The file holds the printed form plus one newline that print() does not add.
  EXPECT_EQ(read(path("out.ir")), text + "\n");
  for (const char* name : {"out.tbc", "out.ir"}) {
    OwningOpRef<Operation*> reread = parseSourceFile(path(name), config);
    ASSERT_TRUE(reread) << name;
    EXPECT_EQ(print(reread.get()), text) << name;
  }
  // The round trip alone would also pass if text had been written to out.tbc; this check rules
  // that out.
  EXPECT_TRUE(isBytecode(read(path("out.tbc"))));
  EXPECT_TRUE(strayFiles({"in.ir", "out.tbc", "out.ir"}).empty());
}

TEST_F(FileIOTest, ErrorsAreLocatedInTheFile) {
  CapturingDiagnosticHandler diags(&context);
  ParserConfig config(&context);
  struct Case {
    const char* name;
    const char* contents; // null: no such file
    const char* expected;
  };
  const Case cases[] = {
      {"missing.ir", nullptr, "missing.ir:0:0: error: cannot open '"},
      {"bad.ir", "func.func @f() {\n  func.return %x : i32\n}\n",
       "bad.ir:2:15: error: use of undeclared SSA value name '%x'"},
      {"bad.tbc", "\x7FTBC\x07",
       "bad.tbc:0:4: error: unsupported bytecode version 7 (this reader "
       "reads versions 5 to 6)"},
  };
  for (const Case& c : cases) {
    // One handler serves all cases, so an earlier case's message could otherwise satisfy this one.
    diags.clear();
    if (c.contents)
      write(path(c.name), c.contents);
    EXPECT_FALSE(parseSourceFile(path(c.name), config)) << c.name;
    std::string printed = diags.str();
    // A substring search, because the printed location starts with the temporary folder's path,
    // which differs from run to run.
    EXPECT_NE(printed.find(c.expected), std::string::npos) << printed;
  }
}

TEST_F(FileIOTest, WithoutAHandlerTheParsePrintsSourceLines) {
  write(path("bad.ir"), "func.func @f() {\n  func.return %x : i32\n}\n");
  ParserConfig config(&context);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(parseSourceFile(path("bad.ir"), config));
  std::string err = ::testing::internal::GetCapturedStderr();
  // The caret line has 14 spaces, the length of the text before %x, which puts the caret at column
  // 15.
  EXPECT_NE(err.find("error: use of undeclared SSA value name '%x'\n"
                     "  func.return %x : i32\n"
                     "              ^\n"),
            std::string::npos)
      << err;

  // A caller's source manager receives the text for its own handler.
  SourceMgr sources;
  // Installed only now, since the first parse had to run with no handler on the context.
  CapturingDiagnosticHandler diags(&context);
  EXPECT_FALSE(parseSourceFile(path("bad.ir"), config, &sources));
  EXPECT_EQ(*sources.getLine(path("bad.ir"), 2), "  func.return %x : i32");
}

TEST_F(FileIOTest, AnOpOfAnUnloadedDialectGetsANoteNamingIt) {
  DialectRegistry registry;
  registry.insert<func::FuncDialect>();
  // Built from the registry alone: func is registered here but not loaded, unlike in the fixture's
  // context.
  TavrelContext bare(registry);
  CapturingDiagnosticHandler diags(&bare);
  ParserConfig config(&bare);
  write(path("f.ir"), kFunction);
  write(path("g.ir"), "%0 = \"nodialect.op\"() : () -> i32\n");
  EXPECT_FALSE(parseSourceFile(path("f.ir"), config));
  EXPECT_FALSE(parseSourceFile(path("g.ir"), config));
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_EQ(diags.getDiagnostics()[0].message, "custom op 'func.func' is unknown");
  EXPECT_EQ(diags.getDiagnostics()[0].notes,
            std::vector<std::string>{"dialect 'func' is registered but not loaded"});
  EXPECT_EQ(diags.getDiagnostics()[1].message, "operation 'nodialect.op' is unregistered");
  EXPECT_EQ(diags.getDiagnostics()[1].notes,
            std::vector<std::string>{"no dialect 'nodialect' is registered"});
}

TEST_F(FileIOTest, AFailedWriteLeavesTheOldFile) {
  write(path("in.ir"), kFunction);
  ParserConfig config(&context);
  OwningOpRef<Operation*> module = parseSourceFile(path("in.ir"), config);
  ASSERT_TRUE(module);
  write(path("out.ir"), "old");
  ::chmod(path("out.ir").c_str(), 0640);

  // An unsupported bytecode version fails before anything is written.
  CapturingDiagnosticHandler diags(&context);
  ModuleWriteOptions badVersion;
  badVersion.emitBytecode = true;
  badVersion.bytecodeConfig.setDesiredBytecodeVersion(99);
  EXPECT_TRUE(failed(writeModuleToFile(module.get(), path("out.ir"), badVersion)));
  EXPECT_EQ(read(path("out.ir")), "old");
  // A folder that does not exist: the reason names the path.
  EXPECT_TRUE(failed(writeModuleToFile(module.get(), path("no/such/out.ir"))));
  // One diagnostic per failed write, so index 1 below belongs to the missing folder.
  ASSERT_EQ(diags.size(), 2u);
  EXPECT_NE(diags.getDiagnostics()[1].message.find("cannot write '" + path("no/such/out.ir") +
                                                   "': cannot create a temporary file beside it"),
            std::string::npos);

  // A successful write replaces the file, keeps its mode, leaves no temporary.
  ASSERT_TRUE(succeeded(writeModuleToFile(module.get(), path("out.ir"))));
  EXPECT_EQ(read(path("out.ir")), print(module.get()) + "\n");
  // The mode was set on the old file, so the replacement has to take it over.
  EXPECT_EQ(std::filesystem::status(path("out.ir")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0640));
  // Covers the two failed writes as well; a created folder "no" would also show up here.
  EXPECT_TRUE(strayFiles({"in.ir", "out.ir"}).empty());
}

// Whole contents arrive after what the string held, whatever the size and
// whether the size is known up front (a regular file) or not (a pipe).
TEST_F(FileIOTest, ReadsWholeFilesAndPipesAfterWhatTheStringHeld) {
  for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(300001)}) {
    SCOPED_TRACE(size);
    std::string data(size, 'x');
    // 23 does not divide 65536, so the pattern is out of step there: index 65536 holds 'j' (65536
    // % 23 is 9), not 'a'. Repeated or misplaced blocks of that size therefore change the data.
    for (size_t i = 0; i < size; ++i)
      data[i] = char('a' + i % 23);
    write(path("in.ir"), data);
    std::string contents = "kept";
    EXPECT_EQ(readFileContents(path("in.ir"), contents), "");
    EXPECT_EQ(contents, "kept" + data);

    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    // Opening a pipe for writing blocks until a reader opens it, and large data blocks again once
    // the pipe is full, so the writer needs its own thread.
    std::thread writer([&] { write(path("pipe"), data); });
    contents = "kept";
    EXPECT_EQ(readFileContents(path("pipe"), contents), "");
    writer.join();
    EXPECT_EQ(contents, "kept" + data);
    // mkfifo fails on an existing path, so the next size needs the name free.
    std::filesystem::remove(path("pipe"));
  }
  std::string contents = "kept";
  // The returned string is the error text, empty on success. A failed read must leave the caller's
  // string as it was.
  EXPECT_EQ(readFileContents(dir.string(), contents),
            "cannot read '" + dir.string() + "': Is a directory");
  EXPECT_EQ(contents, "kept");
}

} // namespace
