//===- tavrel-ir.cpp - Parse, verify, transform and print IR ---------------===//
//
// The command-line driver: reads one IR file (or standard input; text, or
// bytecode recognised by its magic) into a context holding every dialect of
// the project, verifies it, runs the named transformations given on the
// command line in order (verifying after each), and prints the result as
// text (or writes bytecode with --emit-bytecode). With --split-input-file
// each text chunk between `// -----` lines is handled on its own and the
// outputs are joined with the same separator. Exit status 0 on success, 1 on
// any error.
//
// Adding a test transformation: one entry in kTransformations (flag, help
// text, function). Adding a dialect: one line in registerAllDialects
// (RegisterAllDialects.h).
//
//===----------------------------------------------------------------------===//
#include "RegisterAllDialects.h"

#include "tavrel/asm/ExpectedDiagnostics.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/asm/SplitInput.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Verifier.h"
#include "tavrel/rewrite/Canonicalization.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/interfaces/TilingInterface.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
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

TileRequest &tileRequest() {
  static TileRequest request;
  return request;
}

/// "4,8,16" as numbers; an error text for anything else.
std::string parseIntegerList(const std::string &text, std::vector<int64_t> &values) {
  values.clear();
  SmallVector<StringRef> pieces;
  StringRef(text).split(pieces, ',');
  for (StringRef piece : pieces) {
    int64_t value = 0;
    if (piece.trim().getAsInteger(10, value))
      return "expected a comma-separated list of integers, got '" + text + "'";
    values.push_back(value);
  }
  return std::string();
}

/// Remembers the ops a builder creates, so that a transformation that gives
/// up halfway can take them out again.
struct CreatedOps : OpBuilder::Listener {
  std::vector<Operation *> ops;
  void notifyOperationInserted(Operation *op, OpBuilder::InsertPoint previous) override {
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

template <typename InterfaceT> std::vector<Operation *> collectPreOrder(Operation *topLevel) {
  std::vector<Operation *> found;
  topLevel->walk<WalkOrder::PreOrder>([&](Operation *op) {
    if (isa<InterfaceT>(op))
      found.push_back(op);
  });
  return found;
}

LogicalResult runDecomposeTransformation(Operation *topLevel) {
  for (Operation *op : collectPreOrder<brivel::AggregatedOpInterface>(topLevel)) {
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
    Operation &last = scratch.back();
    last.dropAllUses();
    last.erase();
  }
  return text;
}

/// Tiles one op; failure after an error at the op.
LogicalResult tileOne(Operation *op, const TileRequest &request) {
  auto tiling = cast<TilingInterface>(op);
  size_t numLoops = tiling.getLoopIteratorTypes().size();
  if (request.sizes.size() != numLoops)
    return op->emitError("expected ") << numLoops << " tile sizes, got " << request.sizes.size();
  std::vector<int64_t> offsetValues =
      request.offsets ? *request.offsets : std::vector<int64_t>(numLoops, 0);
  if (offsetValues.size() != numLoops)
    return op->emitError("expected ") << numLoops << " tile offsets, got "
                                      << offsetValues.size();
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
    if (failed(tiling.getResultTilePosition(builder, i, offsets, sizes, resultOffsets,
                                            resultSizes)))
      return giveUp();
    SmallVector<OpFoldResult> strides(resultOffsets.size(), builder.getIndexAttr(1));
    Value init = dps.getDpsInits()[i];
    auto insert = builder.create<tensor::InsertSliceOp>(op->getLoc(), tiled->tiledValues[i],
                                                        init, resultOffsets, resultSizes,
                                                        strides);
    replacements.push_back(insert.getOperation()->getResult(0));
  }
  op->replaceAllUsesWith(ValueRange(replacements));
  op->erase();
  return success();
}

LogicalResult runTileTransformation(Operation *topLevel) {
  bool ok = true;
  for (Operation *op : collectPreOrder<TilingInterface>(topLevel))
    if (failed(tileOne(op, tileRequest())))
      ok = false;
  return success(ok);
}

/// Transformations that take a value (`--flag=VALUE`): the value's name in
/// the help and what records it.
struct TransformationValue {
  const char *flag;
  const char *valueName;
  std::string (*apply)(const std::string &value);
};

const TransformationValue kTransformationValues[] = {
    {"--test-brivel-tile", "S1,S2,...",
     [](const std::string &v) { return parseIntegerList(v, tileRequest().sizes); }},
};

const TransformationValue *findTransformationValue(const std::string &flag) {
  for (const TransformationValue &entry : kTransformationValues)
    if (flag == entry.flag)
      return &entry;
  return nullptr;
}

/// A transformation of the parsed top-level op, run in command-line order.
/// `run` is null while the transformation is not available in this build;
/// the option is then refused with `unavailable`.
struct Transformation {
  const char *flag;
  const char *help;
  LogicalResult (*run)(Operation *topLevel);
  const char *unavailable;
};

const Transformation kTransformations[] = {
    {"--canonicalize",
     "run every loaded dialect's and op's canonicalization patterns and folders greedily to a "
     "fixed point",
     &runCanonicalizeTransformation, nullptr},
    {"--test-brivel-queries",
     "remark at every structured op its loop count, iterator types, static loop ranges and "
     "library-call name",
     &brivel::emitBrivelQueryRemarks, nullptr},
    {"--test-brivel-recognizers",
     "remark at every structured op what it is recognised as (contraction, convolution, fill, "
     "copy, broadcast, transpose, elementwise) with the loop roles found",
     &brivel::emitBrivelRecognizerRemarks, nullptr},
    {"--test-brivel-decompose",
     "decompose every aggregate op (brivel.softmax) into simpler ops; remark "
     "'decomposition failed' where it cannot",
     &runDecomposeTransformation, nullptr},
    {"--test-brivel-tile",
     "tile every op with a tiling interface with the given sizes (one per loop) at the offsets "
     "of --test-brivel-tile-offsets (default 0), remarking its loops first and 'tiling failed' "
     "where it cannot",
     &runTileTransformation, nullptr},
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
  std::vector<const Transformation *> transformations;
};

/// An option of the driver itself: `apply` receives the value of options
/// that take one and answers an error text, empty on success.
struct OptionSpec {
  const char *flag;
  const char *valueName; // null for flags without a value
  const char *help;
  std::string (*apply)(DriverOptions &options, const std::string &value);
};

const OptionSpec kOptions[] = {
    {"-o", "FILE", "write the output to FILE",
     [](DriverOptions &o, const std::string &v) {
       o.outputFile = v;
       return std::string();
     }},
    {"--generic", nullptr, "print every op in the generic form",
     [](DriverOptions &o, const std::string &) {
       o.generic = true;
       return std::string();
     }},
    {"--print-locations", nullptr, "print the location of every op",
     [](DriverOptions &o, const std::string &) {
       o.printLocations = true;
       return std::string();
     }},
    {"--no-verify", nullptr, "skip verification after parsing and after each transformation",
     [](DriverOptions &o, const std::string &) {
       o.noVerify = true;
       return std::string();
     }},
    {"--split-input-file", nullptr,
     "cut the input at lines '// -----' and handle each chunk on its own",
     [](DriverOptions &o, const std::string &) {
       o.splitInputFile = true;
       return std::string();
     }},
    {"--verify-diagnostics", nullptr,
     "check the diagnostics against the expected-error/warning/remark/note annotations",
     [](DriverOptions &o, const std::string &) {
       o.verifyDiagnostics = true;
       return std::string();
     }},
    {"--allow-unregistered-dialect", nullptr,
     "accept ops of unregistered dialects (in the generic form)",
     [](DriverOptions &o, const std::string &) {
       o.allowUnregistered = true;
       return std::string();
     }},
    {"--emit-bytecode", nullptr, "write bytecode instead of text",
     [](DriverOptions &o, const std::string &) {
       o.emitBytecode = true;
       return std::string();
     }},
    {"--bytecode-version", "N", "the bytecode format version to write (5 or 6, default 6)",
     [](DriverOptions &o, const std::string &v) {
       int64_t version = 0;
       if (StringRef(v).getAsInteger(10, version) || version < kMinSupportedBytecodeVersion ||
           version > kCurrentBytecodeVersion)
         return "unsupported bytecode version " + v;
       o.bytecodeVersion = version;
       return std::string();
     }},
    {"--test-brivel-tile-offsets", "O1,O2,...",
     "the tile offsets of --test-brivel-tile, one per loop (default all 0)",
     [](DriverOptions &, const std::string &v) {
       std::vector<int64_t> offsets;
       std::string error = parseIntegerList(v, offsets);
       if (error.empty())
         tileRequest().offsets = offsets;
       return error;
     }},
};

void printHelp(raw_ostream &os) {
  os << "usage: tavrel-ir [options] [FILE | -]\n\n"
        "Reads IR (text or bytecode), verifies it, runs the requested transformations in order and\n"
        "prints the result. Exit status 0 on success, 1 on any error.\n\nOptions:\n";
  auto row = [&](std::string left, const char *help) {
    os << "  " << left;
    for (size_t i = left.size(); i < 26; ++i)
      os << " ";
    os << " " << help << "\n";
  };
  for (const OptionSpec &option : kOptions)
    row(std::string(option.flag) + (option.valueName ? std::string(" ") + option.valueName : ""),
        option.help);
  row("--help", "list the options and the registered transformations");
  os << "\nTransformations (run in the order given):\n";
  for (const Transformation &transform : kTransformations) {
    const TransformationValue *value = findTransformationValue(transform.flag);
    row(std::string(transform.flag) + (value ? std::string("=") + value->valueName : ""),
        transform.help);
  }
}

/// Answers false (after reporting) on a bad command line.
bool parseCommandLine(int argc, char **argv, DriverOptions &options, bool &help) {
  bool haveInput = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "-" || arg.empty() || arg[0] != '-') {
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
    for (const OptionSpec &option : kOptions) {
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
          quarn::errs() << "tavrel-ir: option '" << name << "' needs a value ("
                        << option.valueName << ")\n";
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
    for (const Transformation &transform : kTransformations) {
      if (name != transform.flag)
        continue;
      known = true;
      if (!transform.run) {
        quarn::errs() << "tavrel-ir: " << transform.flag << ": " << transform.unavailable << "\n";
        return false;
      }
      if (const TransformationValue *value = findTransformationValue(transform.flag)) {
        std::string error = inlineValue ? value->apply(*inlineValue)
                                        : "option '" + name + "' needs a value (" +
                                              value->valueName + ")";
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
  return true;
}

bool readInput(const std::string &path, std::string &contents) {
  if (path == "-") {
    contents.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    quarn::errs() << "tavrel-ir: cannot open '" << path << "': " << std::strerror(errno) << "\n";
    return false;
  }
  std::ostringstream buffer;
  buffer << file.rdbuf();
  contents = buffer.str();
  return true;
}

/// Parses, verifies, transforms and prints one chunk; failure after
/// reporting (or when the expected diagnostics disagree).
LogicalResult processChunk(const SourceChunk &chunk, const std::string &fileName,
                           const DriverOptions &options, const DialectRegistry &registry,
                           std::string &output) {
  TavrelContext context(registry);
  context.loadAllAvailableDialects();
  context.allowUnregisteredDialects(options.allowUnregistered);

  std::optional<ExpectedDiagnosticsHandler> expected;
  if (options.verifyDiagnostics)
    expected.emplace(&context, chunk.text, fileName, chunk.firstLine, quarn::errs());

  bool ok = true;
  ParserConfig config(&context, /*verifyAfterParse=*/!options.noVerify);
  SourceInfo info{fileName, chunk.firstLine};
  OwningOpRef<Operation *> topLevel = isBytecode(chunk.text)
                                          ? readBytecodeOp(chunk.text, config, fileName)
                                          : parseSourceString(chunk.text, config, info);
  if (!topLevel)
    ok = false;
  for (size_t i = 0; ok && i < options.transformations.size(); ++i) {
    if (failed(options.transformations[i]->run(topLevel.get())) ||
        (!options.noVerify && failed(verify(topLevel.get()))))
      ok = false;
  }
  if (ok && options.emitBytecode) {
    BytecodeWriterConfig bytecodeConfig;
    bytecodeConfig.setDesiredBytecodeVersion(options.bytecodeVersion);
    quarn::raw_string_ostream os(output);
    ok = succeeded(writeBytecodeToFile(topLevel.get(), os, bytecodeConfig));
  } else if (ok) {
    OpPrintingFlags flags;
    flags.printGenericOpForm(options.generic).enableDebugInfo(options.printLocations);
    flags.printGenericFormOnInvalidOps(options.noVerify);
    quarn::raw_string_ostream os(output);
    topLevel->print(os, flags);
    os << "\n";
  }
  if (expected)
    return expected->verify();
  return success(ok);
}

} // namespace

int main(int argc, char **argv) {
  DriverOptions options;
  bool help = false;
  if (!parseCommandLine(argc, argv, options, help)) {
    quarn::errs().flush();
    return 1;
  }
  if (help) {
    printHelp(quarn::outs());
    quarn::outs().flush();
    return 0;
  }

  std::string contents;
  if (!readInput(options.inputFile, contents)) {
    quarn::errs().flush();
    return 1;
  }
  std::string fileName = options.inputFile == "-" ? "<stdin>" : options.inputFile;

  DialectRegistry registry;
  registerAllDialects(registry);

  std::vector<SourceChunk> chunks;
  if (options.splitInputFile && !isBytecode(contents))
    chunks = splitInputFile(contents);
  else
    chunks.push_back({StringRef(contents), 1});

  bool ok = true;
  std::string output;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i != 0)
      output += std::string(kSplitMarker.data(), kSplitMarker.size()) + "\n";
    std::string chunkOutput;
    if (failed(processChunk(chunks[i], fileName, options, registry, chunkOutput)))
      ok = false;
    output += chunkOutput;
  }

  if (options.outputFile.empty() || options.outputFile == "-") {
    quarn::outs() << output;
  } else {
    std::ofstream file(options.outputFile, std::ios::binary);
    if (!file) {
      quarn::errs() << "tavrel-ir: cannot write '" << options.outputFile
                    << "': " << std::strerror(errno) << "\n";
      ok = false;
    } else {
      file << output;
    }
  }
  quarn::outs().flush();
  quarn::errs().flush();
  return ok ? 0 : 1;
}
