//===- RegisterAllDialects.h - Every dialect of the project -----*- C++ -*-===//
//
// The one list of the project's dialects, used by the driver, the fuzzers,
// the benchmarks and, installed with the library, by its users: a context
// that is to read any IR of this build calls loadAllDialects once. A new
// dialect adds one line here.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_TOOLS_REGISTERALLDIALECTS_H
#define TAVREL_TOOLS_REGISTERALLDIALECTS_H

#include "tavrel/brivel/BrivelDialect.h"
#include "tavrel/dialects/affine/AffineDialect.h"
#include "tavrel/dialects/complex/ComplexDialect.h"
#include "tavrel/dialects/func/FuncOps.h"
#include "tavrel/dialects/math/MathDialect.h"
#include "tavrel/dialects/numra/NumraDialect.h"
#include "tavrel/dialects/sparse_tensor/SparseTensor.h"
#include "tavrel/dialects/stova/StovaDialect.h"
#include "tavrel/dialects/tensor/TensorDialect.h"
#include "tavrel/ir/Context.h"
#include "tavrel/ir/DialectRegistry.h"

namespace tavrel {

inline void registerAllDialects(DialectRegistry& registry) {
  registry.insert<func::FuncDialect>();
  registry.insert<numra::NumraDialect, math::MathDialect, complex::ComplexDialect,
                  tensor::TensorDialect, stova::StovaDialect, affine::AffineDialect,
                  sparse_tensor::SparseTensorDialect>();
  brivel::registerBrivelDialect(registry);
}

/// Makes every dialect of the build available to `context` and loads them.
inline void loadAllDialects(TavrelContext& context) {
  DialectRegistry registry;
  registerAllDialects(registry);
  context.appendDialectRegistry(registry);
  context.loadAllAvailableDialects();
}

} // namespace tavrel

#endif // TAVREL_TOOLS_REGISTERALLDIALECTS_H
