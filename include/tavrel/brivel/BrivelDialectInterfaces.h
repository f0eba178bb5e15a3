//===- BrivelDialectInterfaces.h - Links to host transformations -*- C++ -*-===//
//
// Two small pieces through which host transformations see the dialect:
//
// - BrivelInlinerInterface, which the dialect adds to itself during
//   initialization: every op and region of the dialect may be inlined, and
//   an inlined terminator needs no rewriting by the dialect.
// - registerValueBoundsOpInterfaceExternalModels, the client entry point
//   that makes a registry attach the value-bounds model of `brivel.index`
//   (0 <= index < extent of the first operand dimension the loop runs
//   over) once a context loads the dialect.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELDIALECTINTERFACES_H
#define TAVREL_BRIVEL_BRIVELDIALECTINTERFACES_H

#include "tavrel/interfaces/InliningUtils.h"
#include "tavrel/ir/DialectRegistry.h"

namespace tavrel {
namespace brivel {

class BrivelInlinerInterface : public DialectInlinerInterface {
public:
  using DialectInlinerInterface::DialectInlinerInterface;

  /// Any region of the dialect may be inlined anywhere.
  bool isLegalToInline(Region* dest, Region* src, bool wouldBeCloned,
                       IRMapping& valueMapping) const override;
  /// Any op of the dialect may be moved or cloned into another region.
  bool isLegalToInline(Operation* op, Region* dest, bool wouldBeCloned,
                       IRMapping& valueMapping) const override;
  /// The terminators are left to the host's inliner.
  void handleTerminator(Operation* op, Block* newDest) const override;
  void handleTerminator(Operation* op, ValueRange valuesToReplace) const override;
  using DialectInlinerInterface::isLegalToInline;
};

/// Adds, once per registry, the extension attaching the value-bounds model
/// to `brivel.index` when a context loads the dialect. Attaching is a fatal
/// stop when `brivel.index` is not registered in that context.
void registerValueBoundsOpInterfaceExternalModels(DialectRegistry& registry);

} // namespace brivel
} // namespace tavrel

#endif // TAVREL_BRIVEL_BRIVELDIALECTINTERFACES_H
