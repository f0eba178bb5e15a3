//===- BrivelOps.h - Payload ops, with the aggregate ops --------*- C++ -*-===//
//
// `brivel.index` (the current iteration of one loop of the enclosing
// structured op) and `brivel.yield` (the terminator of every payload block,
// yielding one value per init), generated from ops/core/BrivelOps.kolt;
// see OpClassBase.h for what they share. It also brings in the aggregate
// ops (softmax and the Winograd transforms, BrivelAggregateOps.h), which
// share their op group.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELOPS_H
#define TAVREL_BRIVEL_BRIVELOPS_H

#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelOps.h.inc"

// The other ops of the group: softmax and the Winograd transforms.
#include "tavrel/brivel/BrivelAggregateOps.h"

#endif // TAVREL_BRIVEL_BRIVELOPS_H
