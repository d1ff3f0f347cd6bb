// RequiredParam<T> and RequiredResult<T>: the argument and result types of script-facing methods
// whose object must not be null. Scripts and extensions are told the object is required; the
// method itself checks a required argument (CHECK_REQUIRED_V) and returns its neutral value.
#pragma once

#include "core/errors/error_macros.h"
#include "core/object/binder_common.h"

template <typename T>
class Ref;

// An argument that names a required object of class T. From a Variant call it arrives as null
// unless it is a live T; from a pointer call it arrives unchanged.
template <typename T>
class RequiredParam {
	T *object = nullptr;

public:
	T *ptr() const { return object; }
	T *operator->() const { return object; }
	T &operator*() const { return *object; }
	operator T *() const { return object; }
	bool is_null() const { return object == nullptr; }

	RequiredParam() = default;
	RequiredParam(T *p_object) :
			object(p_object) {}
	RequiredParam(const Ref<T> &p_ref) :
			object(p_ref.ptr()) {}
};

// A result declared never null; nothing checks it when the method runs.
template <typename T>
class RequiredResult {
	T *object = nullptr;

public:
	T *ptr() const { return object; }
	T *operator->() const { return object; }
	operator T *() const { return object; }

	RequiredResult() = default;
	RequiredResult(T *p_object) :
			object(p_object) {}
};

// Reports a null required argument by its name and returns m_retval.
#define CHECK_REQUIRED_V(m_param, m_retval)                                                       \
	if (ZN_ERR_UNLIKELY((m_param).is_null())) {                                                   \
		err_print_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, "Required object \"" #m_param "\" is null."); \
		return m_retval;                                                                          \
	} else                                                                                        \
		((void)0)

template <typename T>
struct ArgFromVariant<RequiredParam<T>> {
	static ZN_INLINE RequiredParam<T> convert(const Variant &p_value) { return RequiredParam<T>(ArgFromVariant<T *>::convert(p_value)); }
};

template <typename T>
struct VariantFromResult<RequiredResult<T>> {
	static ZN_INLINE Variant make(const RequiredResult<T> &p_value) { return Variant(static_cast<const Object *>(p_value.ptr())); }
};

template <typename T>
struct GetTypeInfo<RequiredParam<T>> : GetTypeInfo<T *> {};
template <typename T>
struct GetTypeInfo<RequiredResult<T>> : GetTypeInfo<T *> {};

template <typename T>
struct PtrcallArg<RequiredParam<T>> {
	static ZN_INLINE RequiredParam<T> read(const void *p_ptr) { return RequiredParam<T>(PtrcallArg<T *>::read(p_ptr)); }
	static ZN_INLINE void write(const RequiredParam<T> &p_value, void *p_ptr) { PtrcallArg<T *>::write(p_value.ptr(), p_ptr); }
};
template <typename T>
struct PtrcallArg<RequiredResult<T>> {
	static ZN_INLINE RequiredResult<T> read(const void *p_ptr) { return RequiredResult<T>(PtrcallArg<T *>::read(p_ptr)); }
	static ZN_INLINE void write(const RequiredResult<T> &p_value, void *p_ptr) { PtrcallArg<T *>::write(p_value.ptr(), p_ptr); }
};
