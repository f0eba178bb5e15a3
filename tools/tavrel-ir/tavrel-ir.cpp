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

/// A transformation of the parsed top-level op, run in command-line order.
/// `run` is null while the transformation is not available in this build;
/// the option is then refused with `unavailable`.
struct Transformation {
  const char *flag;
  const char *help;
  LogicalResult (*run)(Operation *topLevel);
  const char *unavailable;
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
    {"--no-verify", nullptr, "skip verification after parsing and after each transformation (IR is still verified once before the first transformation that changes it)",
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
  for (const Transformation &transform : kTransformations)
    row(transform.flag, transform.help);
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
