//===- SubsetOpInterface.h - Ops reading or writing a subset ----*- C++ -*-===//
//
// SubsetOpInterface marks ops that operate on a subset of a tensor (a slice
// or a tile); SubsetInsertionOpInterface marks those that insert a value
// into a subset of a destination. Declared by identity only (see
// DeclaredInterface.h).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_SUBSETOPINTERFACE_H
#define TAVREL_INTERFACES_SUBSETOPINTERFACE_H

#include "tavrel/interfaces/DeclaredInterface.h"

namespace tavrel {

class SubsetOpInterface : public OpInterface<SubsetOpInterface, detail::DeclaredInterfaceTraits> {
public:
  using OpInterface::OpInterface;
};

class SubsetInsertionOpInterface
    : public OpInterface<SubsetInsertionOpInterface, detail::DeclaredInterfaceTraits> {
public:
  using OpInterface::OpInterface;
};

} // namespace tavrel

#endif // TAVREL_INTERFACES_SUBSETOPINTERFACE_H
