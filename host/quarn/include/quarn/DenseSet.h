//===- DenseSet.h - DenseSet under its own name ------------------*- C++ -*-===//
//
// DenseSet is defined in quarn/DenseMap.h next to its relatives; this header lets
// users include it by name.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_DENSESET_H
#define QUARN_DENSESET_H

#include "quarn/DenseMap.h"

#endif // QUARN_DENSESET_H
