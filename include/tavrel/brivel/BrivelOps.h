//===- BrivelOps.h - The payload-level ops of the dialect -------*- C++ -*-===//
//
// `brivel.index` (the current iteration of one loop of the enclosing
// structured op) and `brivel.yield` (the terminator of every payload block,
// yielding one value per init). The classes are generated from
// ops/core/BrivelOps.kolt; see OpClassBase.h for what they share.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELOPS_H
#define TAVREL_BRIVEL_BRIVELOPS_H

#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelOps.h.inc"

// The other ops of the group: softmax and the Winograd transforms.
#include "tavrel/brivel/BrivelAggregateOps.h"

#endif // TAVREL_BRIVEL_BRIVELOPS_H
