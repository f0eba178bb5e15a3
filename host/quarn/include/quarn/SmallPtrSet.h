//===- SmallPtrSet.h - SmallPtrSet under its own name ------------*- C++ -*-===//
//
// SmallPtrSet is defined in quarn/DenseMap.h next to its relatives; this header lets
// users include it by name.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_SMALLPTRSET_H
#define QUARN_SMALLPTRSET_H

#include "quarn/DenseMap.h"

#endif // QUARN_SMALLPTRSET_H
