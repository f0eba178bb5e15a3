//===- Twine.h - Twine under its own name ------------------------*- C++ -*-===//
//
// Twine is defined in quarn/StringRef.h next to its relatives; this header lets
// users include it by name.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_TWINE_H
#define QUARN_TWINE_H

#include "quarn/StringRef.h"

#endif // QUARN_TWINE_H
