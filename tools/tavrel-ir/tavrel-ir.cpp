//===- tavrel-ir.cpp - Parse, verify, transform and print IR ---------------===//
//
// The command-line driver: reads one IR file (or standard input; text, or
// bytecode recognised by its magic) into a context holding every dialect of
// the project, verifies it, runs the named transformations given on the
// command line in order (verifying after each), and prints the result as
// text (or writes bytecode with --emit-bytecode). With --split-input-file
// each text chunk between `// -----` lines is handled on its own and the
// outputs are joined with the same separator. Exit status 0 on success, 1 on
// any error. The output reaches an `-o` file only when the run succeeds
// (written beside it, then renamed), and every failed read or write is an
// error: a run that lost its output never reports success. Reading, parsing
// and writing go through the library's file-level calls (host/fileio), and
// diagnostics print with their source lines through its source-manager
// handler, as they do for any program using the library.
//
// Adding a test transformation: one entry in kTransformations (flag, help
// text, function). Adding a dialect: one line in registerAllDialects
// (tavrel/tools/RegisterAllDialects.h).
//
//===----------------------------------------------------------------------===//
#include "tavrel/asm/AsmPrinterBase.h"
#include "tavrel/asm/ExpectedDiagnostics.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/asm/SplitInput.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/fileio/FileIO.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/SourceMgrDiagnosticHandler.h"
#include "tavrel/ir/Verifier.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/Version.h"
#include "tavrel/rewrite/Canonicalization.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/interfaces/TilingInterface.h"
#include "tavrel/tools/BrivelTestRemarks.h"
#include "tavrel/tools/RegisterAllDialects.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace tavrel;

namespace {

//===----------------------------------------------------------------------===//
// Decomposition and tiling of the aggregate ops
//===----------------------------------------------------------------------===//

/// What --test-brivel-tile and --test-brivel-tile-offsets asked for.
struct TileRequest {
  std::vector<int64_t> sizes;
  std::optional<std::vector<int64_t>> offsets;
};

TileRequest& tileRequest() {
  static TileRequest request;
  return request;
}

/// "4,8,16" as tile sizes or offsets; an error text for anything else. A
/// negative entry is refused here, before any input is read: no slice of a
/// negative extent can be typed.
std::string parseIntegerList(const std::string& text, std::vector<int64_t>& values) {
  values.clear();
  SmallVector<StringRef> pieces;
  StringRef(text).split(pieces, ',');
  for (StringRef piece : pieces) {
    int64_t value = 0;
    if (piece.trim().getAsInteger(10, value))
      return "expected a comma-separated list of integers, got '" + text + "'";
    if (value < 0)
      return "tile sizes and offsets must not be negative, got '" + text + "'";
    values.push_back(value);
  }
  return std::string();
}

/// Remembers the ops a builder creates, so that a transformation that gives
/// up halfway can take them out again.
struct CreatedOps : OpBuilder::Listener {
  std::vector<Operation*> ops;
  void notifyOperationInserted(Operation* op, OpBuilder::InsertPoint previous) override {
    if (!previous.isSet())
      ops.push_back(op);
  }
  void eraseAll() {
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
      (*it)->dropAllUses();
      (*it)->erase();
    }
    ops.clear();
  }
};

template <typename InterfaceT> std::vector<Operation*> collectPreOrder(Operation* topLevel) {
  std::vector<Operation*> found;
  topLevel->walk<WalkOrder::PreOrder>([&](Operation* op) {
    if (isa<InterfaceT>(op))
      found.push_back(op);
  });
  return found;
}

LogicalResult runDecomposeTransformation(Operation* topLevel) {
  for (Operation* op : collectPreOrder<brivel::AggregatedOpInterface>(topLevel)) {
    CreatedOps created;
    OpBuilder builder(op->getContext(), &created);
    builder.setInsertionPoint(op);
    FailureOr<SmallVector<Value>> values =
        cast<brivel::AggregatedOpInterface>(op).decomposeOperation(builder);
    if (failed(values) || values->size() != op->getNumResults()) {
      created.eraseAll();
      op->emitRemark("decomposition failed");
      continue;
    }
    op->replaceAllUsesWith(ValueRange(*values));
    op->erase();
  }
  return success();
}

/// Each size of an iteration domain as text: the number, or `?` for a value.
/// The domain is built in a scratch block that is dropped afterwards.
std::string describeLoops(TilingInterface tiling) {
  std::string text;
  quarn::raw_string_ostream os(text);
  os << "iterators=[";
  SmallVector<utils::IteratorType> iterators = tiling.getLoopIteratorTypes();
  for (size_t i = 0; i < iterators.size(); ++i)
    os << (i ? ", " : "")
       << (iterators[i] == utils::IteratorType::parallel ? "parallel" : "reduction");
  os << "] domain=[";
  Block scratch;
  OpBuilder builder(tiling.getOperation()->getContext());
  builder.setInsertionPoint(&scratch, scratch.end());
  SmallVector<Range> domain = tiling.getIterationDomain(builder);
  for (size_t i = 0; i < domain.size(); ++i) {
    os << (i ? ", " : "");
    if (auto size = domain[i].size.dyn_cast<IntegerAttr>())
      os << size.getValue().getSExtValue();
    else
      os << "?";
  }
  os << "]";
  while (!scratch.empty()) {
    Operation& last = scratch.back();
    last.dropAllUses();
    last.erase();
  }
  return text;
}

/// Tiles one op; failure after an error at the op.
LogicalResult tileOne(Operation* op, const TileRequest& request) {
  auto tiling = cast<TilingInterface>(op);
  size_t numLoops = tiling.getLoopIteratorTypes().size();
  if (request.sizes.size() != numLoops)
    return op->emitError("expected ") << numLoops << " tile sizes, got " << request.sizes.size();
  std::vector<int64_t> offsetValues =
      request.offsets ? *request.offsets : std::vector<int64_t>(numLoops, 0);
  if (offsetValues.size() != numLoops)
    return op->emitError("expected ") << numLoops << " tile offsets, got " << offsetValues.size();
  op->emitRemark(describeLoops(tiling));

  CreatedOps created;
  OpBuilder builder(op->getContext(), &created);
  builder.setInsertionPoint(op);
  SmallVector<OpFoldResult> offsets, sizes;
  for (size_t i = 0; i < numLoops; ++i) {
    offsets.push_back(builder.getIndexAttr(offsetValues[i]));
    sizes.push_back(builder.getIndexAttr(request.sizes[i]));
  }
  auto giveUp = [&]() {
    created.eraseAll();
    op->emitRemark("tiling failed");
    return success();
  };
  // Tiled values go into the op's inits; without one per result there is
  // nowhere to put them.
  unsigned numResults = op->getNumResults();
  auto dps = dyn_cast<DestinationStyleOpInterface>(op);
  if (numResults && (!dps || dps.getNumDpsInits() < int64_t(numResults)))
    return giveUp();
  FailureOr<TilingResult> tiled = tiling.getTiledImplementation(builder, offsets, sizes);
  if (failed(tiled) || tiled->tiledValues.size() < numResults)
    return giveUp();
  SmallVector<Value> replacements;
  for (unsigned i = 0; i < numResults; ++i) {
    SmallVector<OpFoldResult> resultOffsets, resultSizes;
    if (failed(
            tiling.getResultTilePosition(builder, i, offsets, sizes, resultOffsets, resultSizes)))
      return giveUp();
    SmallVector<OpFoldResult> strides(resultOffsets.size(), builder.getIndexAttr(1));
    Value init = dps.getDpsInits()[i];
    auto insert = builder.create<tensor::InsertSliceOp>(op->getLoc(), tiled->tiledValues[i], init,
                                                        resultOffsets, resultSizes, strides);
    replacements.push_back(insert.getOperation()->getResult(0));
  }
  op->replaceAllUsesWith(ValueRange(replacements));
  op->erase();
  return success();
}

LogicalResult runTileTransformation(Operation* topLevel) {
  bool ok = true;
  for (Operation* op : collectPreOrder<TilingInterface>(topLevel))
    if (failed(tileOne(op, tileRequest())))
      ok = false;
  return success(ok);
}

/// Transformations that take a value (`--flag=VALUE`): the value's name in
/// the help and what records it.
struct TransformationValue {
  const char* flag;
  const char* valueName;
  std::string (*apply)(const std::string& value);
};

const TransformationValue kTransformationValues[] = {
    {"--test-brivel-tile", "S1,S2,...",
     [](const std::string& v) { return parseIntegerList(v, tileRequest().sizes); }},
};

const TransformationValue* findTransformationValue(const std::string& flag) {
  for (const TransformationValue& entry : kTransformationValues)
    if (flag == entry.flag)
      return &entry;
  return nullptr;
}

/// A transformation of the parsed top-level op, run in command-line order.
/// `run` is null while the transformation is not available in this build;
/// the option is then refused with `unavailable`.
struct Transformation {
  const char* flag;
  const char* help;
  LogicalResult (*run)(Operation* topLevel);
  const char* unavailable;
  /// Only reports (remarks), never changes the IR: may run on IR that does
  /// not verify, which is what its tests look at.
  bool queryOnly = false;
};

const Transformation kTransformations[] = {
    {"--canonicalize",
     "run every loaded dialect's and op's canonicalization patterns and folders greedily to a "
     "fixed point",
     &runCanonicalizeTransformation, nullptr},
    {"--test-brivel-queries",
     "remark at every structured op its loop count, iterator types, static loop ranges and "
     "library-call name",
     &brivel::emitBrivelQueryRemarks, nullptr, /*queryOnly=*/true},
    {"--test-brivel-recognizers",
     "remark at every structured op what it is recognised as (contraction, convolution, fill, "
     "copy, broadcast, transpose, elementwise) with the loop roles found",
     &brivel::emitBrivelRecognizerRemarks, nullptr, /*queryOnly=*/true},
    {"--test-brivel-maps", "remark at every structured op the indexing maps it answers",
     &brivel::emitBrivelMapRemarks, nullptr, /*queryOnly=*/true},
    {"--test-brivel-decompose",
     "decompose every aggregate op (brivel.softmax) into simpler ops; remark "
     "'decomposition failed' where it cannot",
     &runDecomposeTransformation, nullptr, /*queryOnly=*/false},
    {"--test-brivel-tile",
     "tile every op with a tiling interface with the given sizes (one per loop) at the offsets "
     "of --test-brivel-tile-offsets (default 0), remarking its loops first and 'tiling failed' "
     "where it cannot",
     &runTileTransformation, nullptr, /*queryOnly=*/false},
};

struct DriverOptions {
  std::string inputFile = "-";
  std::string outputFile;
  bool generic = false;
  bool printLocations = false;
  bool noVerify = false;
  bool splitInputFile = false;
  bool verifyDiagnostics = false;
  bool emitBytecode = false;
  int64_t bytecodeVersion = kCurrentBytecodeVersion;
  bool allowUnregistered = false;
  bool showDialects = false;
  std::vector<const Transformation*> transformations;
};

/// An option of the driver itself: `apply` receives the value of options
/// that take one and answers an error text, empty on success.
struct OptionSpec {
  const char* flag;
  const char* valueName; // null for flags without a value
  const char* help;
  std::string (*apply)(DriverOptions& options, const std::string& value);
};

const OptionSpec kOptions[] = {
    {"-o", "FILE", "write the output to FILE",
     [](DriverOptions& o, const std::string& v) {
       o.outputFile = v;
       return std::string();
     }},
    {"--generic", nullptr, "print every op in the generic form",
     [](DriverOptions& o, const std::string&) {
       o.generic = true;
       return std::string();
     }},
    {"--print-locations", nullptr, "print the location of every op",
     [](DriverOptions& o, const std::string&) {
       o.printLocations = true;
       return std::string();
     }},
    {"--no-verify", nullptr,
     "skip verification after parsing and after each transformation (IR is still verified once "
     "before the first transformation that changes it)",
     [](DriverOptions& o, const std::string&) {
       o.noVerify = true;
       return std::string();
     }},
    {"--split-input-file", nullptr,
     "cut the input at lines '// -----' and handle each chunk on its own",
     [](DriverOptions& o, const std::string&) {
       o.splitInputFile = true;
       return std::string();
     }},
    {"--verify-diagnostics", nullptr,
     "check the diagnostics against the expected-error/warning/remark/note annotations",
     [](DriverOptions& o, const std::string&) {
       o.verifyDiagnostics = true;
       return std::string();
     }},
    {"--allow-unregistered-dialect", nullptr,
     "accept ops of unregistered dialects (in the generic form)",
     [](DriverOptions& o, const std::string&) {
       o.allowUnregistered = true;
       return std::string();
     }},
    {"--show-dialects", nullptr, "list the loaded dialects and their ops, one per line, and exit",
     [](DriverOptions& o, const std::string&) {
       o.showDialects = true;
       return std::string();
     }},
    {"--emit-bytecode", nullptr, "write bytecode instead of text",
     [](DriverOptions& o, const std::string&) {
       o.emitBytecode = true;
       return std::string();
     }},
    {"--bytecode-version", "N", "the bytecode format version to write (5 or 6, default 6)",
     [](DriverOptions& o, const std::string& v) {
       int64_t version = 0;
       if (StringRef(v).getAsInteger(10, version) || version < kMinSupportedBytecodeVersion ||
           version > kCurrentBytecodeVersion)
         return "unsupported bytecode version " + v;
       o.bytecodeVersion = version;
       return std::string();
     }},
    {"--test-brivel-tile-offsets", "O1,O2,...",
     "the tile offsets of --test-brivel-tile, one per loop (default all 0)",
     [](DriverOptions&, const std::string& v) {
       std::vector<int64_t> offsets;
       std::string error = parseIntegerList(v, offsets);
       if (error.empty())
         tileRequest().offsets = offsets;
       return error;
     }},
};

/// Help rows: the option from column 2, its description from column 30,
/// wrapped at word breaks to lines of at most 80 characters. An option too
/// long for its column puts its description on the next line.
constexpr size_t kHelpColumn = 30, kHelpWidth = 80;

void printHelpRow(raw_ostream& os, const std::string& left, StringRef help) {
  std::string line = "  " + left;
  auto flush = [&]() {
    os << StringRef(line).rtrim() << "\n";
    line.assign(kHelpColumn, ' ');
  };
  if (line.size() + 1 > kHelpColumn)
    flush();
  line.resize(kHelpColumn, ' ');
  bool lineEmpty = true;
  while (!help.empty()) {
    auto [word, rest] = help.ltrim().split(' ');
    if (word.empty())
      break;
    if (!lineEmpty && line.size() + 1 + word.size() > kHelpWidth) {
      flush();
      lineEmpty = true;
    }
    if (!lineEmpty)
      line += ' ';
    line.append(word.data(), word.size());
    lineEmpty = false;
    help = rest;
  }
  flush();
}

void printHelp(raw_ostream& os) {
  os << "usage: tavrel-ir [options] [FILE | -]\n\n"
        "Reads IR (text or bytecode), verifies it, runs the requested transformations\n"
        "in order and prints the result. Exit status 0 on success, 1 on any error.\n\n"
        "Options:\n";
  auto row = [&](const std::string& left, const char* help) { printHelpRow(os, left, help); };
  for (const OptionSpec& option : kOptions)
    row(std::string(option.flag) + (option.valueName ? std::string(" ") + option.valueName : ""),
        option.help);
  row("--help", "list the options and the registered transformations");
  row("--version", "print the version and exit");
  row("--", "end of options: what follows is the input file");
  os << "\nTransformations (run in the order given):\n";
  for (const Transformation& transform : kTransformations) {
    const TransformationValue* value = findTransformationValue(transform.flag);
    row(std::string(transform.flag) + (value ? std::string("=") + value->valueName : ""),
        transform.help);
  }
}

/// Answers false (after reporting) on a bad command line.
bool parseCommandLine(int argc, char** argv, DriverOptions& options, bool& help, bool& version) {
  bool haveInput = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      help = true;
      continue;
    }
    if (!optionsEnded && arg == "--version") {
      version = true;
      continue;
    }
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      if (haveInput) {
        quarn::errs() << "tavrel-ir: more than one input file: '" << arg << "'\n";
        return false;
      }
      options.inputFile = arg;
      haveInput = true;
      continue;
    }
    // `--flag=value` for options with values.
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (size_t eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    bool known = false;
    for (const OptionSpec& option : kOptions) {
      if (name != option.flag)
        continue;
      known = true;
      std::string value;
      if (option.valueName) {
        if (inlineValue) {
          value = *inlineValue;
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          quarn::errs() << "tavrel-ir: option '" << name << "' needs a value (" << option.valueName
                        << ")\n";
          return false;
        }
      } else if (inlineValue) {
        quarn::errs() << "tavrel-ir: option '" << name << "' takes no value\n";
        return false;
      }
      std::string error = option.apply(options, value);
      if (!error.empty()) {
        quarn::errs() << "tavrel-ir: " << error << "\n";
        return false;
      }
      break;
    }
    if (known)
      continue;
    for (const Transformation& transform : kTransformations) {
      if (name != transform.flag)
        continue;
      known = true;
      if (!transform.run) {
        quarn::errs() << "tavrel-ir: " << transform.flag << ": " << transform.unavailable << "\n";
        return false;
      }
      if (const TransformationValue* value = findTransformationValue(transform.flag)) {
        std::string error = inlineValue
                                ? value->apply(*inlineValue)
                                : "option '" + name + "' needs a value (" + value->valueName + ")";
        if (!error.empty()) {
          quarn::errs() << "tavrel-ir: " << error << "\n";
          return false;
        }
      }
      options.transformations.push_back(&transform);
    }
    if (!known) {
      quarn::errs() << "tavrel-ir: unknown option '" << arg << "' (see --help)\n";
      return false;
    }
  }
  // The joined chunks would not be one bytecode file that reads back.
  if (options.splitInputFile && options.emitBytecode) {
    quarn::errs() << "tavrel-ir: --split-input-file cannot be combined with --emit-bytecode: "
                     "the chunks would not form one bytecode file\n";
    return false;
  }
  return true;
}

/// Reports a failed read or write of the driver's own input or output.
bool reportIOError(const std::string& error) {
  if (error.empty())
    return true;
  quarn::errs() << "tavrel-ir: " << error << "\n";
  return false;
}

/// Parses, verifies, transforms and prints one chunk; failure after
/// reporting (or when the expected diagnostics disagree).
LogicalResult processChunk(const SourceChunk& chunk, const std::string& fileName,
                           const DriverOptions& options, const DialectRegistry& registry,
                           const SourceMgr& sources, std::string& output) {
  TavrelContext context(registry);
  context.loadAllAvailableDialects();
  context.allowUnregisteredDialects(options.allowUnregistered);

  std::optional<ExpectedDiagnosticsHandler> expected;
  std::optional<SourceMgrDiagnosticHandler> withSource;
  if (options.verifyDiagnostics)
    expected.emplace(&context, chunk.text, fileName, chunk.firstLine, quarn::errs());
  else
    withSource.emplace(sources, &context);

  bool ok = true;
  ParserConfig config(&context, /*verifyAfterParse=*/!options.noVerify);
  OwningOpRef<Operation*> topLevel =
      parseSourceBuffer(chunk.text, config, SourceInfo{fileName, chunk.firstLine});
  if (!topLevel)
    ok = false;
  // No transformation rewrites IR that does not verify, --no-verify or not:
  // patterns and folders may assume what the verifier checks.
  bool verifiedOnce = !options.noVerify;
  for (size_t i = 0; ok && i < options.transformations.size(); ++i) {
    if (!verifiedOnce && !options.transformations[i]->queryOnly) {
      verifiedOnce = true;
      if (failed(verify(topLevel.get()))) {
        ok = false;
        break;
      }
    }
    if (failed(options.transformations[i]->run(topLevel.get())) ||
        (!options.noVerify && failed(verify(topLevel.get()))))
      ok = false;
  }
  if (ok) {
    ModuleWriteOptions write;
    write.emitBytecode = options.emitBytecode;
    write.bytecodeConfig.setDesiredBytecodeVersion(options.bytecodeVersion);
    write.printingFlags.printGenericOpForm(options.generic)
        .enableDebugInfo(options.printLocations)
        .printGenericFormOnInvalidOps(options.noVerify);
    // Text out is about as long as text in: room for half as much again
    // spares the copies of a growing string at its largest. Pages not
    // written to are not touched, so the room costs no memory.
    output.reserve(chunk.text.size() + chunk.text.size() / 2);
    ok = succeeded(renderModule(topLevel.get(), write, output));
  }
  if (expected)
    return expected->verify();
  return success(ok);
}

/// Every loaded dialect, then its ops indented below it, sorted by name.
void printDialects(raw_ostream& os, const DialectRegistry& registry) {
  TavrelContext context(registry);
  context.loadAllAvailableDialects();
  std::vector<Dialect*> dialects = context.getLoadedDialects();
  std::sort(dialects.begin(), dialects.end(),
            [](Dialect* a, Dialect* b) { return a->getNamespace() < b->getNamespace(); });
  for (Dialect* dialect : dialects) {
    os << dialect->getNamespace() << "\n";
    std::vector<std::string> names;
    for (RegisteredOperationName op : dialect->getRegisteredOperations())
      names.push_back(op.getStringRef().str());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      os << "  " << name << "\n";
  }
}

} // namespace

int main(int argc, char** argv) {
  DriverOptions options;
  bool help = false, version = false;
  if (!parseCommandLine(argc, argv, options, help, version)) {
    quarn::errs().flush();
    return 1;
  }
  if (help || version) {
    std::string text;
    quarn::raw_string_ostream os(text);
    if (help)
      printHelp(os);
    else
      os << "tavrel-ir version " << TAVREL_BRIVEL_VERSION_STRING << "\n";
    os.flush();
    bool written = reportIOError(writeFileAtomically("", text));
    quarn::errs().flush();
    return written ? 0 : 1;
  }

  DialectRegistry registry;
  registerAllDialects(registry);
  if (options.showDialects) {
    std::string text;
    quarn::raw_string_ostream os(text);
    printDialects(os, registry);
    bool written = reportIOError(writeFileAtomically("", text));
    quarn::errs().flush();
    return written ? 0 : 1;
  }

  std::string contents;
  if (!reportIOError(readFileContents(options.inputFile, contents))) {
    quarn::errs().flush();
    return 1;
  }
  std::string fileName = options.inputFile == "-" ? "<stdin>" : options.inputFile;

  bool bytecodeInput = isBytecode(contents);
  // Diagnostics show the line they point at, in whole-file numbering. The
  // text moves there and is parsed from there, so it is held once.
  SourceMgr sources;
  StringRef input = contents;
  if (!bytecodeInput) {
    sources.takeBuffer(fileName, std::move(contents));
    input = *sources.getBuffer(fileName);
  }
  std::vector<SourceChunk> chunks;
  if (options.splitInputFile && !bytecodeInput)
    chunks = splitInputFile(input);
  else
    chunks.push_back({input, 1});

  bool ok = true;
  std::string output;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i != 0)
      output += std::string(kSplitMarker.data(), kSplitMarker.size()) + "\n";
    std::string chunkOutput;
    if (failed(processChunk(chunks[i], fileName, options, registry, sources, chunkOutput)))
      ok = false;
    if (output.empty())
      output = std::move(chunkOutput);
    else
      output += chunkOutput;
  }

  // A failed run leaves an existing output file as it was; the chunks that
  // did succeed still reach standard output.
  bool toFile = !options.outputFile.empty() && options.outputFile != "-";
  if ((ok || !toFile) && !reportIOError(writeFileAtomically(options.outputFile, output)))
    ok = false;
  quarn::errs().flush();
  return ok ? 0 : 1;
}
