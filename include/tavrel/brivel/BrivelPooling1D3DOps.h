//===- BrivelPooling1D3DOps.h - 1-D and 3-D pooling ops ---------*- C++ -*-===//
//
// The pooling ops over one spatial dimension (W) or three (D, H and W):
//
//   brivel.pooling_nwc_sum, pooling_nwc_max, pooling_nwc_max_unsigned,
//   pooling_nwc_min, pooling_nwc_min_unsigned
//   brivel.pooling_ncw_sum, pooling_ncw_max
//   brivel.pooling_ndhwc_sum, pooling_ndhwc_max, pooling_ndhwc_min
//
// Each takes the input and the window (which only sizes the window loops)
// as inputs and the output as its init, has optional `strides` and
// `dilations` of shape [1] or [3] (all ones when absent) that bind into the
// input map, and answers ConvolutionOpInterface with the input as image and
// the window as filter. The classes are generated from
// ops/named/pooling-1d-3d/BrivelPooling1D3DOps.kolt.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELPOOLING1D3DOPS_H
#define TAVREL_BRIVEL_BRIVELPOOLING1D3DOPS_H

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelPooling1D3DOps.h.inc"

#endif // TAVREL_BRIVEL_BRIVELPOOLING1D3DOPS_H
