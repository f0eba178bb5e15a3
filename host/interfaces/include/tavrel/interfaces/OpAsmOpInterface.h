//===- OpAsmOpInterface.h - Name hints for the printer ----------*- C++ -*-===//
//
// The op-assembly interface (result and block-argument name hints, default
// dialect) is declared by the text printer's module, which consults it while
// numbering values; it lives there so that host/asm needs nothing from this
// module. Interface users include this header with the others of
// tavrel/interfaces.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_OPASMOPINTERFACE_H
#define TAVREL_INTERFACES_OPASMOPINTERFACE_H

#include "tavrel/asm/OpAsmInterface.h"

#endif // TAVREL_INTERFACES_OPASMOPINTERFACE_H
