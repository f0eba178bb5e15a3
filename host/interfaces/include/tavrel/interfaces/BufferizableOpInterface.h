//===- BufferizableOpInterface.h - Tensor-to-buffer rewriting ---*- C++ -*-===//
//
// Marks ops that a bufferization would rewrite from tensors to Stova
// buffers. Declared by identity only (see DeclaredInterface.h).
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_INTERFACES_BUFFERIZABLEOPINTERFACE_H
#define TAVREL_INTERFACES_BUFFERIZABLEOPINTERFACE_H

#include "tavrel/interfaces/DeclaredInterface.h"

namespace tavrel {
namespace bufferization {

class BufferizableOpInterface
    : public OpInterface<BufferizableOpInterface, tavrel::detail::DeclaredInterfaceTraits> {
public:
  using OpInterface::OpInterface;
};

} // namespace bufferization
} // namespace tavrel

#endif // TAVREL_INTERFACES_BUFFERIZABLEOPINTERFACE_H
