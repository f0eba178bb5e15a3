//===- BrivelInliner.cpp - The dialect's inliner hooks ---------------------===//
//
// Payloads and ops of the dialect hold no state tied to their enclosing
// region, so every one of them may be inlined; the terminator of an inlined
// block stays as the host's inliner handles it.
//
//===----------------------------------------------------------------------===//

#include "tavrel/brivel/BrivelDialectInterfaces.h"

using namespace tavrel;
using namespace tavrel::brivel;

bool BrivelInlinerInterface::isLegalToInline(Region*, Region*, bool, IRMapping&) const {
  return true;
}

bool BrivelInlinerInterface::isLegalToInline(Operation*, Region*, bool, IRMapping&) const {
  return true;
}

void BrivelInlinerInterface::handleTerminator(Operation*, Block*) const {}

void BrivelInlinerInterface::handleTerminator(Operation*, ValueRange) const {}
