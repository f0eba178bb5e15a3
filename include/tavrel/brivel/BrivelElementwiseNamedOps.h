//===- BrivelElementwiseNamedOps.h - The elementwise named ops --*- C++ -*-===//
//
// The 22 named ops that apply one scalar function at every element of their
// first init: thirteen unary ops (brivel.exp, log, abs, ceil, floor, negf,
// reciprocal, round, sqrt, rsqrt, square, tanh, erf), eight binary ops
// (brivel.add, sub, mul, div, div_unsigned, max, min, powf) and
// brivel.select. Their loops follow the first init's rank; shaped operands
// get the identity map, scalars, vectors and rank-0 operands the map without
// results. The classes are generated from
// ops/named/elementwise/BrivelElementwiseNamedOps.kolt.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELELEMENTWISENAMEDOPS_H
#define TAVREL_BRIVEL_BRIVELELEMENTWISENAMEDOPS_H

#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelElementwiseNamedOps.h.inc"

#endif // TAVREL_BRIVEL_BRIVELELEMENTWISENAMEDOPS_H
