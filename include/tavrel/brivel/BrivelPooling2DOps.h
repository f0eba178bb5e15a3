//===- BrivelPooling2DOps.h - The two-dimensional pooling ops ---*- C++ -*-===//
//
// The pooling ops over two spatial dimensions, H and W:
//
//   brivel.pooling_nhwc_sum, pooling_nhwc_max, pooling_nhwc_max_unsigned,
//   pooling_nhwc_min, pooling_nhwc_min_unsigned
//   brivel.pooling_nchw_sum, pooling_nchw_max
//
// Each takes the input and the window (which only sizes the window loops)
// as inputs and the output as its init, has optional `strides` and
// `dilations` of shape [2] (all ones when absent) that bind into the input
// map, and answers ConvolutionOpInterface with the input as image and the
// window as filter. The classes are generated from
// ops/named/pooling-2d/BrivelPooling2DOps.kolt.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELPOOLING2DOPS_H
#define TAVREL_BRIVEL_BRIVELPOOLING2DOPS_H

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelPooling2DOps.h.inc"

#endif // TAVREL_BRIVEL_BRIVELPOOLING2DOPS_H
