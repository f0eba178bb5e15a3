//===- BrivelQuantizedGroupedConvOps.h - Zero-point and grouped convs -*- C++ -*-===//
//
// The convolutions with zero points and the grouped convolutions:
//
//   brivel.conv_2d_nhwc_hwcf_q, conv_2d_nhwc_fhwc_q, conv_2d_nchw_fchw_q,
//   conv_2d_nhwgc_gfhwc_q, conv_2d_ngchw_gfchw_q, conv_3d_ndhwc_dhwcf_q
//       inputs: image, filter, input zero point, filter zero point; the
//       zero points' maps have no results and the output is operand 4
//   brivel.conv_2d_ngchw_fgchw, conv_2d_ngchw_gfchw, conv_2d_nhwgc_gfhwc
//       a group loop that is a whole result of every map
//
// The classes are generated from
// ops/named/quantized-grouped/BrivelQuantizedGroupedConvOps.kolt on the
// strided named-op layer of ops/core/BrivelDefs.kolt; like every strided op
// they have no accessor of their own for zero points or groups.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELQUANTIZEDGROUPEDCONVOPS_H
#define TAVREL_BRIVEL_BRIVELQUANTIZEDGROUPEDCONVOPS_H

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelQuantizedGroupedConvOps.h.inc"

#endif // TAVREL_BRIVEL_BRIVELQUANTIZEDGROUPEDCONVOPS_H
