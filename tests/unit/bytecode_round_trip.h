//===- bytecode_round_trip.h - IR written as bytecode and read back -------===//
//
// The op-class tests check that a module survives the bytecode stream at
// each format version; this is the one write-then-read step they share.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "quarn/raw_ostream.h"
#include "tavrel/asm/Parser.h"
#include "tavrel/bytecode/BytecodeReader.h"
#include "tavrel/bytecode/BytecodeWriter.h"

#include <cstdint>
#include <string>

namespace bytecode_test {

/// `root` written at `version` and read back into `readContext`; null when
/// the writer or the reader refuses it.
inline tavrel::OwningOpRef<tavrel::Operation*> throughBytecode(tavrel::Operation* root,
                                                               int64_t version,
                                                               tavrel::TavrelContext* readContext,
                                                               bool verifyAfterParse = true) {
  std::string bytes;
  quarn::raw_string_ostream os(bytes);
  tavrel::BytecodeWriterConfig config;
  config.setDesiredBytecodeVersion(version);
  if (quarn::failed(tavrel::writeBytecodeToFile(root, os, config)))
    return {};
  os.flush();
  tavrel::ParserConfig parserConfig(readContext, verifyAfterParse);
  return tavrel::readBytecodeOp(bytes, parserConfig);
}

} // namespace bytecode_test
