//===- PointerUnion.h - One of two pointer-like handles ---------*- C++ -*-===//
//
// PointerUnion<A, B> holds either an A or a B. Each member must be a raw
// pointer or a pointer-like handle: a class with
//   const void *getAsOpaquePointer() const;
//   static T getFromOpaquePointer(const void *);
// (or a PointerLikeTypeTraits<T> specialisation). The active member is kept
// in a separate tag, so no alignment bits of the pointee are borrowed.
//
// isa/cast/dyn_cast work on it: to A or B by the tag, and to a class that A or
// B can be cast to (e.g. a subclass handle) through that member.
//
//===----------------------------------------------------------------------===//
#ifndef QUARN_POINTERUNION_H
#define QUARN_POINTERUNION_H

#include "quarn/Casting.h"
#include "quarn/ErrorHandling.h"
#include "quarn/Hashing.h"

#include <cstdint>
#include <type_traits>

namespace quarn {

template <typename T, typename Enable = void> struct PointerLikeTypeTraits {
  static const void* getAsVoidPointer(const T& value) { return value.getAsOpaquePointer(); }
  static T getFromVoidPointer(const void* pointer) { return T::getFromOpaquePointer(pointer); }
};
template <typename T> struct PointerLikeTypeTraits<T*> {
  static const void* getAsVoidPointer(T* value) { return value; }
  static T* getFromVoidPointer(const void* pointer) {
    return static_cast<T*>(const_cast<void*>(pointer));
  }
};

template <typename A, typename B> class PointerUnion {
  static_assert(!std::is_same_v<A, B>, "PointerUnion members must differ");

  template <typename T> static constexpr uint8_t tagOf = std::is_same_v<T, A> ? 0 : 1;
  template <typename T>
  static constexpr bool isMember = std::is_same_v<T, A> || std::is_same_v<T, B>;

public:
  /// A null A.
  PointerUnion() = default;
  PointerUnion(std::nullptr_t) {}
  PointerUnion(A value) : pointer(PointerLikeTypeTraits<A>::getAsVoidPointer(value)), tag(0) {}
  PointerUnion(B value) : pointer(PointerLikeTypeTraits<B>::getAsVoidPointer(value)), tag(1) {}

  bool isNull() const { return pointer == nullptr; }
  explicit operator bool() const { return pointer != nullptr; }

  /// True when the active member is T (a null T counts).
  template <typename T> bool is() const {
    static_assert(isMember<T>, "not a member of this PointerUnion");
    return tag == tagOf<T>;
  }
  /// The member; asking for the inactive member is a fatal stop.
  template <typename T> T get() const {
    if (!is<T>())
      report_fatal_error("PointerUnion::get<" + Twine(getTypeName<T>()) +
                         ">() on the other member");
    return PointerLikeTypeTraits<T>::getFromVoidPointer(pointer);
  }
  /// The member, or a null T when the other member is active.
  template <typename T> T dyn_cast() const {
    if (!is<T>())
      return T();
    return PointerLikeTypeTraits<T>::getFromVoidPointer(pointer);
  }

  const void* getOpaqueValue() const { return pointer; }
  unsigned getActiveIndex() const { return tag; }

  friend bool operator==(const PointerUnion& a, const PointerUnion& b) {
    return a.pointer == b.pointer && a.tag == b.tag;
  }
  friend bool operator!=(const PointerUnion& a, const PointerUnion& b) { return !(a == b); }
  friend bool operator<(const PointerUnion& a, const PointerUnion& b) {
    if (a.tag != b.tag)
      return a.tag < b.tag;
    return std::less<const void*>()(a.pointer, b.pointer);
  }
  friend hash_code hash_value(const PointerUnion& value) {
    return hash_combine(value.pointer, value.tag);
  }

private:
  const void* pointer = nullptr;
  uint8_t tag = 0;
};

/// Casts out of a PointerUnion.
template <typename To, typename A, typename B> struct CastInfo<To, PointerUnion<A, B>, void> {
  using Union = PointerUnion<A, B>;
  static constexpr bool direct = std::is_same_v<To, A> || std::is_same_v<To, B>;
  template <typename M>
  static constexpr bool through = (std::is_class_v<M> && std::is_base_of_v<M, To>) ||
                                  requires(const M& m) {
    To::classof(m);
  };

  static bool isPossible(const Union& value) {
    if (value.isNull())
      return false;
    if constexpr (direct) {
      return value.template is<To>();
    } else {
      if constexpr (through<A>)
        if (value.template is<A>())
          return CastInfo<To, A>::isPossible(value.template get<A>());
      if constexpr (through<B>)
        if (value.template is<B>())
          return CastInfo<To, B>::isPossible(value.template get<B>());
      return false;
    }
  }
  static To doCast(const Union& value) {
    if constexpr (direct) {
      return value.template get<To>();
    } else {
      if constexpr (through<A>)
        if (value.template is<A>())
          return To(CastInfo<To, A>::doCast(value.template get<A>()));
      if constexpr (through<B>)
        if (value.template is<B>())
          return To(CastInfo<To, B>::doCast(value.template get<B>()));
      return To();
    }
  }
  static To castFailed() { return To(); }
};

} // namespace quarn

#endif // QUARN_POINTERUNION_H
