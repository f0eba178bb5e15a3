//===- BrivelStructuredOps.h - The core structured ops ----------*- C++ -*-===//
//
// A structured op describes a perfectly nested loop nest: one iterator type
// per loop, one indexing map per operand (loop indices to operand indices)
// and a scalar payload block that receives one element per operand, inputs
// first, and yields one value per init. The ops write into their inits
// (destination style) and have one result per ranked-tensor init.
//
// This header exposes the core ones: brivel.generic (maps, iterator types and
// payload given by the user), brivel.map, brivel.reduce, brivel.transpose,
// brivel.broadcast, brivel.copy, brivel.fill, brivel.fill_rng_2d and
// brivel.elementwise. The classes are generated from
// ops/core/BrivelStructuredOps.kolt; see OpClassBase.h for what they share.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELSTRUCTUREDOPS_H
#define TAVREL_BRIVEL_BRIVELSTRUCTUREDOPS_H

#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelStructuredOps.h.inc"

#endif // TAVREL_BRIVEL_BRIVELSTRUCTUREDOPS_H
