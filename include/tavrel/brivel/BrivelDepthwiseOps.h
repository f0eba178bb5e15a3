//===- BrivelDepthwiseOps.h - The depthwise convolutions --------*- C++ -*-===//
//
// The eleven depthwise convolutions brivel.depthwise_conv_{1d,2d,3d}_*:
// each channel of the image meets a filter of its own (M filters for the
// forms with a channel multiplier), and the _q forms subtract scalar zero
// points first. Their strides and dilations bind into the maps, which are
// cached on the op on first query.
//
// The classes are generated from ops/named/depthwise/BrivelDepthwiseOps.kolt
// and share the strided named-op layout of the convolutions.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELDEPTHWISEOPS_H
#define TAVREL_BRIVEL_BRIVELDEPTHWISEOPS_H

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelDepthwiseOps.h.inc"

#endif // TAVREL_BRIVEL_BRIVELDEPTHWISEOPS_H
