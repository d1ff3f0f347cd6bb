// Reading native parameters from, and writing results to, the raw values of pointer calls.
// Raw forms: bool one byte; every integer, enumeration and object id a signed 64-bit integer;
// float and double a double; an engine object pointer a bare `Object *` (no reference held);
// everything else the engine value itself (a `Ref<T>` included, so a returned fresh object stays
// owned). A result pointer points at an initialised raw value, which is assigned.
#pragma once

#include "core/variant/array.h"
#include "core/variant/type_info.h"
#include "core/variant/variant.h"

#include <type_traits>

class Object;

namespace ptrcall_detail {

template <typename T>
concept IntegerLike = (std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>;

} // namespace ptrcall_detail

template <typename T, typename = void>
struct PtrcallArg {
	static ZN_INLINE const T &read(const void *p_ptr) { return *reinterpret_cast<const T *>(p_ptr); }
	static ZN_INLINE void write(const T &p_value, void *p_ptr) { *reinterpret_cast<T *>(p_ptr) = p_value; }
};

template <>
struct PtrcallArg<bool> {
	static ZN_INLINE bool read(const void *p_ptr) { return *reinterpret_cast<const bool *>(p_ptr); }
	static ZN_INLINE void write(bool p_value, void *p_ptr) { *reinterpret_cast<bool *>(p_ptr) = p_value; }
};

template <typename T>
struct PtrcallArg<T, std::enable_if_t<ptrcall_detail::IntegerLike<T>>> {
	static ZN_INLINE T read(const void *p_ptr) {
		static_assert(!std::is_enum_v<T> || type_info_detail::FixedEnum<T>, "An enumeration a bound method takes needs a fixed underlying type (enum Name : int).");
		return T(*reinterpret_cast<const int64_t *>(p_ptr));
	}
	static ZN_INLINE void write(T p_value, void *p_ptr) { *reinterpret_cast<int64_t *>(p_ptr) = int64_t(p_value); }
};

template <typename T>
struct PtrcallArg<BitField<T>> {
	static ZN_INLINE BitField<T> read(const void *p_ptr) { return BitField<T>(*reinterpret_cast<const int64_t *>(p_ptr)); }
	static ZN_INLINE void write(BitField<T> p_value, void *p_ptr) { *reinterpret_cast<int64_t *>(p_ptr) = int64_t(p_value); }
};

template <>
struct PtrcallArg<ObjectID> {
	static ZN_INLINE ObjectID read(const void *p_ptr) { return ObjectID(uint64_t(*reinterpret_cast<const int64_t *>(p_ptr))); }
	static ZN_INLINE void write(ObjectID p_value, void *p_ptr) { *reinterpret_cast<int64_t *>(p_ptr) = int64_t(uint64_t(p_value)); }
};

template <>
struct PtrcallArg<float> {
	static ZN_INLINE float read(const void *p_ptr) { return float(*reinterpret_cast<const double *>(p_ptr)); }
	static ZN_INLINE void write(float p_value, void *p_ptr) { *reinterpret_cast<double *>(p_ptr) = double(p_value); }
};

template <>
struct PtrcallArg<double> {
	static ZN_INLINE double read(const void *p_ptr) { return *reinterpret_cast<const double *>(p_ptr); }
	static ZN_INLINE void write(double p_value, void *p_ptr) { *reinterpret_cast<double *>(p_ptr) = p_value; }
};

// A null argument pointer means no object, as a pointer to a null object pointer does. An object
// of another class arrives as null.
template <typename T>
	requires type_info_detail::HasClassName<T>
struct PtrcallArg<T *> {
	static ZN_INLINE T *read(const void *p_ptr) {
		return p_ptr ? type_info_detail::object_as<T>(*reinterpret_cast<Object *const *>(p_ptr)) : nullptr;
	}
	static ZN_INLINE void write(const T *p_value, void *p_ptr) {
		*reinterpret_cast<const Object **>(p_ptr) = static_cast<const Object *>(p_value);
	}
};
template <typename T>
	requires type_info_detail::HasClassName<T>
struct PtrcallArg<const T *> {
	static ZN_INLINE const T *read(const void *p_ptr) { return PtrcallArg<T *>::read(p_ptr); }
	static ZN_INLINE void write(const T *p_value, void *p_ptr) { PtrcallArg<T *>::write(p_value, p_ptr); }
};

// Vectors that Variant turns into an Array travel as that Array.
template <typename T>
struct PtrcallArg<Vector<T>, std::enable_if_t<std::is_same_v<T, Variant> || std::is_same_v<T, Plane> || std::is_same_v<T, RID>>> {
	static Vector<T> read(const void *p_ptr) { return Variant(*reinterpret_cast<const Array *>(p_ptr)).operator Vector<T>(); }
	static void write(const Vector<T> &p_value, void *p_ptr) { *reinterpret_cast<Array *>(p_ptr) = Variant(p_value).operator Array(); }
};

template <typename P>
using PtrcallParam = PtrcallArg<std::remove_cvref_t<P>>;

// ---- The pointer-call routine: calls p_call with the raw arguments read; a result is written to
// r_ret's raw value.

template <typename R, typename... P, typename F, size_t... Is>
ZN_INLINE void call_ptr(const F &p_call, const void **p_args, void *r_ret, std::index_sequence<Is...>) {
	if constexpr (std::is_void_v<R>) {
		p_call(PtrcallParam<P>::read(p_args[Is])...);
	} else {
		PtrcallArg<std::remove_cvref_t<R>>::write(p_call(PtrcallParam<P>::read(p_args[Is])...), r_ret);
	}
}
