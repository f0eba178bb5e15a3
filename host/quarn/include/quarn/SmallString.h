//===- SmallString.h - SmallString under its own name ------------*- C++ -*-===//
//
// SmallString is defined in quarn/StringRef.h next to its relatives; this header lets
// users include it by name.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_SMALLSTRING_H
#define QUARN_SMALLSTRING_H

#include "quarn/StringRef.h"

#endif // QUARN_SMALLSTRING_H
