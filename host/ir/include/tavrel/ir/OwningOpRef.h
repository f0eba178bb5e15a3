//===- OwningOpRef.h - Owning handle of a top-level op ------------*- C++ -*-===//
//
// OwningOpRef owns an operation that sits in no block (a parsed module, a
// module built by a test) and erases it when destroyed.
//
//===----------------------------------------------------------------------===//
#ifndef TAVREL_IR_OWNINGOPREF_H
#define TAVREL_IR_OWNINGOPREF_H

#include "tavrel/ir/Operation.h"

#include <utility>

namespace tavrel {

template <typename OpTy> class OwningOpRef {
public:
  OwningOpRef(std::nullptr_t = nullptr) : op(nullptr) {}
  OwningOpRef(OpTy op) : op(op) {}
  OwningOpRef(OwningOpRef&& other) noexcept : op(other.release()) {}
  OwningOpRef& operator=(OwningOpRef&& other) noexcept {
    reset(other.release());
    return *this;
  }
  OwningOpRef(const OwningOpRef&) = delete;
  ~OwningOpRef() { reset(); }

  OpTy get() const { return op; }
  OpTy operator*() const { return op; }
  auto operator->() const {
    if constexpr (std::is_pointer_v<OpTy>)
      return op;
    else
      return op.getOperation();
  }
  explicit operator bool() const { return static_cast<bool>(op); }

  /// Gives up ownership.
  OpTy release() {
    OpTy released = op;
    op = nullptr;
    return released;
  }
  void reset(OpTy newOp = nullptr) {
    if (op)
      asOperation(op)->erase();
    op = newOp;
  }

private:
  static Operation* asOperation(OpTy value) {
    if constexpr (std::is_pointer_v<OpTy>)
      return value;
    else
      return value.getOperation();
  }
  OpTy op;
};

} // namespace tavrel

#endif // TAVREL_IR_OWNINGOPREF_H
