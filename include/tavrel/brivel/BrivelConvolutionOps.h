//===- BrivelConvolutionOps.h - The convolution ops -------------*- C++ -*-===//
//
// The named convolutions without zero points or groups:
//
//   brivel.conv_1d, conv_2d, conv_3d
//       no batch, channels, strides or dilations
//   brivel.conv_1d_nwc_wcf, conv_1d_ncw_fcw, conv_2d_nhwc_hwcf,
//   conv_2d_nhwc_fhwc, conv_2d_nchw_fchw, conv_3d_ndhwc_dhwcf,
//   conv_3d_ncdhw_fcdhw
//       optional `strides` and `dilations` (all ones when absent) that bind
//       into the image map; the maps are cached on the op on first query
//
// Every class is generated from ops/named/convolution/BrivelConvolutionOps.kolt
// on the strided named-op layer of ops/core/BrivelDefs.kolt.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_BRIVEL_BRIVELCONVOLUTIONOPS_H
#define TAVREL_BRIVEL_BRIVELCONVOLUTIONOPS_H

#include "tavrel/brivel/BrivelInterfaces.h"
#include "tavrel/brivel/BrivelOps.h"
#include "tavrel/brivel/BrivelRecognizers.h"
#include "tavrel/brivel/OpClassBase.h"

#include "tavrel/brivel/BrivelConvolutionOps.h.inc"

#endif // TAVREL_BRIVEL_BRIVELCONVOLUTIONOPS_H
