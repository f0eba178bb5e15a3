//===- SetVector.h - SetVector under its own name ----------------*- C++ -*-===//
//
// SetVector is defined in quarn/DenseMap.h next to its relatives; this header lets
// users include it by name.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_SETVECTOR_H
#define QUARN_SETVECTOR_H

#include "quarn/DenseMap.h"

#endif // QUARN_SETVECTOR_H
