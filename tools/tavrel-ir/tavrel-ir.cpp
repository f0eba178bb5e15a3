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
// error: a run that lost its output never reports success.
//
// Adding a test transformation: one entry in kTransformations (flag, help
// text, function). Adding a dialect: one line in registerAllDialects
// (tavrel/tools/RegisterAllDialects.h).
//
//===----------------------------------------------------------------------===//
#include "tavrel/asm/ExpectedDiagnostics.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/asm/SplitInput.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/Diagnostics.h"
#include "tavrel/ir/DialectRegistry.h"
#include "tavrel/ir/Operation.h"
#include "tavrel/ir/Verifier.h"
#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/Version.h"
#include "tavrel/rewrite/Canonicalization.h"
#include "tavrel/dialects/tensor/TensorOps.h"
#include "tavrel/interfaces/DestinationStyleOpInterface.h"
#include "tavrel/interfaces/TilingInterface.h"
#include "tavrel/tools/BrivelTestRemarks.h"
#include "tavrel/tools/RegisterAllDialects.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

/// "4,8,16" as numbers; an error text for anything else.
std::string parseIntegerList(const std::string& text, std::vector<int64_t>& values) {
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

void printHelp(raw_ostream& os) {
  os << "usage: tavrel-ir [options] [FILE | -]\n\n"
        "Reads IR (text or bytecode), verifies it, runs the requested transformations in order "
        "and\n"
        "prints the result. Exit status 0 on success, 1 on any error.\n\nOptions:\n";
  auto row = [&](std::string left, const char* help) {
    os << "  " << left;
    for (size_t i = left.size(); i < 26; ++i)
      os << " ";
    os << " " << help << "\n";
  };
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

/// The name of a path in messages.
std::string displayName(const std::string& path, const char* standardStream) {
  return path.empty() || path == "-" ? standardStream : path;
}

void reportIOError(const char* what, const std::string& name, int error) {
  quarn::errs() << "tavrel-ir: cannot " << what << " '" << name << "': " << std::strerror(error)
                << "\n";
}

/// Reads the whole of `fd`; answers the errno of a failed read, else 0.
int readAll(int fd, std::string& contents) {
  struct stat info;
  if (::fstat(fd, &info) != 0)
    return errno;
  if (S_ISDIR(info.st_mode))
    return EISDIR;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n == 0)
      return 0;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    contents.append(buffer, size_t(n));
  }
}

bool readInput(const std::string& path, std::string& contents) {
  std::string name = displayName(path, "<stdin>");
  int fd = 0;
  if (path != "-") {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      reportIOError("open", name, errno);
      return false;
    }
  }
  int error = readAll(fd, contents);
  if (fd != 0)
    ::close(fd);
  if (error) {
    reportIOError("read", name, error);
    return false;
  }
  return true;
}

/// Writes all of `data` to `fd`; answers the errno of a failed write, else 0.
int writeAll(int fd, StringRef data) {
  const char* next = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, next, left);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    next += n;
    left -= size_t(n);
  }
  return 0;
}

/// Writes the output to standard output (`path` empty or "-") or to the
/// file `path`. A regular file is written beside itself and renamed over
/// the old one, so that a failed write leaves what was there; anything else
/// that exists (a device, a pipe) is written in place.
bool writeOutput(const std::string& path, StringRef data) {
  std::string name = displayName(path, "<stdout>");
  quarn::outs().flush();
  if (path.empty() || path == "-") {
    if (int error = writeAll(STDOUT_FILENO, data)) {
      reportIOError("write", name, error);
      return false;
    }
    return true;
  }

  std::string target = path;
  struct stat info;
  bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) {
    reportIOError("write", name, EISDIR);
    return false;
  }
  if (exists && !S_ISREG(info.st_mode)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int error = fd < 0 ? errno : writeAll(fd, data);
    if (fd >= 0 && ::close(fd) != 0 && !error)
      error = errno;
    if (error)
      reportIOError("write", name, error);
    return !error;
  }
  // Through a symbolic link, replace the file it names, not the link.
  if (exists) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target = resolved;
      std::free(resolved);
    }
  }

  std::string temporary = target + ".tmp-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    int error = errno;
    quarn::errs() << "tavrel-ir: cannot write '" << name
                  << "': cannot create a temporary file beside it: " << std::strerror(error)
                  << "\n";
    return false;
  }
  mode_t mask = ::umask(0);
  ::umask(mask);
  mode_t mode = exists ? (info.st_mode & 07777) : (0666 & ~mask);
  int error = ::fchmod(fd, mode) != 0 ? errno : writeAll(fd, data);
  if (::close(fd) != 0 && !error)
    error = errno;
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
    error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    reportIOError("write", name, error);
    return false;
  }
  return true;
}

/// Prints a diagnostic, then the source line and a caret under the column
/// for each of its locations that points into the input.
class SourceDiagnosticPrinter {
public:
  SourceDiagnosticPrinter(StringRef source, const std::string& fileName)
      : source(source), fileName(fileName) {}

  void print(raw_ostream& os, const Diagnostic& diag) const {
    printOne(os, diag);
    for (const auto& note : diag.getNotes())
      printOne(os, *note);
  }

private:
  void printOne(raw_ostream& os, const Diagnostic& diag) const {
    os << getLocationPrefix(diag.getLocation()) << ": " << getSeverityName(diag.getSeverity())
       << ": " << diag.str() << "\n";
    FileLineColLoc file = getFirstFileLocation(diag.getLocation());
    if (!file || file.getFilename().getValue() != StringRef(fileName) || file.getLine() == 0)
      return;
    std::optional<StringRef> line = getLine(file.getLine());
    if (!line)
      return;
    os << *line << "\n";
    size_t column = file.getColumn() == 0 ? 0 : file.getColumn() - 1;
    std::string caret;
    for (size_t i = 0; i < column && i < line->size(); ++i)
      caret += (*line)[i] == '\t' ? '\t' : ' ';
    os << caret << "^\n";
  }

  /// Line `number` (1-based) without its line break; none past the end.
  std::optional<StringRef> getLine(unsigned number) const {
    size_t start = 0;
    for (unsigned current = 1; current < number; ++current) {
      size_t next = source.find('\n', start);
      if (next == StringRef::npos)
        return std::nullopt;
      start = next + 1;
    }
    if (start > source.size())
      return std::nullopt;
    size_t end = source.find('\n', start);
    StringRef line = source.slice(start, end == StringRef::npos ? source.size() : end);
    if (!line.empty() && line.back() == '\r')
      line = line.drop_back();
    return line;
  }

  StringRef source;
  const std::string& fileName;
};

/// Parses, verifies, transforms and prints one chunk; failure after
/// reporting (or when the expected diagnostics disagree).
LogicalResult processChunk(const SourceChunk& chunk, const std::string& fileName,
                           const DriverOptions& options, const DialectRegistry& registry,
                           const SourceDiagnosticPrinter* sourcePrinter, std::string& output) {
  TavrelContext context(registry);
  context.loadAllAvailableDialects();
  context.allowUnregisteredDialects(options.allowUnregistered);

  std::optional<ExpectedDiagnosticsHandler> expected;
  std::optional<ScopedDiagnosticHandler> withSource;
  if (options.verifyDiagnostics) {
    expected.emplace(&context, chunk.text, fileName, chunk.firstLine, quarn::errs());
  } else if (sourcePrinter) {
    withSource.emplace(&context, [sourcePrinter](Diagnostic& diag) {
      raw_ostream& os = quarn::errs();
      sourcePrinter->print(os, diag);
      os.flush();
      return success();
    });
  }

  bool ok = true;
  ParserConfig config(&context, /*verifyAfterParse=*/!options.noVerify);
  SourceInfo info{fileName, chunk.firstLine};
  OwningOpRef<Operation*> topLevel = isBytecode(chunk.text)
                                         ? readBytecodeOp(chunk.text, config, fileName)
                                         : parseSourceString(chunk.text, config, info);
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
    bool written = writeOutput("", text);
    quarn::errs().flush();
    return written ? 0 : 1;
  }

  std::string contents;
  if (!readInput(options.inputFile, contents)) {
    quarn::errs().flush();
    return 1;
  }
  std::string fileName = displayName(options.inputFile, "<stdin>");

  DialectRegistry registry;
  registerAllDialects(registry);

  bool bytecodeInput = isBytecode(contents);
  std::vector<SourceChunk> chunks;
  if (options.splitInputFile && !bytecodeInput)
    chunks = splitInputFile(contents);
  else
    chunks.push_back({StringRef(contents), 1});
  std::optional<SourceDiagnosticPrinter> sourcePrinter;
  if (!bytecodeInput)
    sourcePrinter.emplace(StringRef(contents), fileName);

  bool ok = true;
  std::string output;
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (i != 0)
      output += std::string(kSplitMarker.data(), kSplitMarker.size()) + "\n";
    std::string chunkOutput;
    if (failed(processChunk(chunks[i], fileName, options, registry,
                            sourcePrinter ? &*sourcePrinter : nullptr, chunkOutput)))
      ok = false;
    output += chunkOutput;
  }

  // A failed run leaves an existing output file as it was; the chunks that
  // did succeed still reach standard output.
  bool toFile = !options.outputFile.empty() && options.outputFile != "-";
  if ((ok || !toFile) && !writeOutput(options.outputFile, output))
    ok = false;
  quarn::errs().flush();
  return ok ? 0 : 1;
}
