//===- FuzzContext.h - The context the fuzzers share -------------*- C++ -*-===//
//
// Every fuzzer runs with all dialects loaded and unregistered ops allowed,
// in one context for the whole run: building it per input would dominate.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_FUZZ_FUZZCONTEXT_H
#define TAVREL_FUZZ_FUZZCONTEXT_H

#include "tavrel/ir/Context.h"
#include "tavrel/tools/RegisterAllDialects.h"

#include <memory>

namespace tavrel {
inline TavrelContext& getFuzzContext() {
  static std::unique_ptr<TavrelContext> context = [] {
    DialectRegistry registry;
    registerAllDialects(registry);
    auto ctx = std::make_unique<TavrelContext>(registry);
    ctx->loadAllAvailableDialects();
    ctx->allowUnregisteredDialects();
    return ctx;
  }();
  return *context;
}
} // namespace tavrel

#endif // TAVREL_FUZZ_FUZZCONTEXT_H
