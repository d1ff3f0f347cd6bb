// The one call procedure behind every overridable virtual: a virtual that a script attached to the
// object, or the native extension that defined the object's class, may implement. The script is
// asked first (under the script-facing name "_<name>"), then the extension's implementation (looked
// up once per object by name and signature hash and remembered in a per-object slot); when neither
// answers, a required virtual reports its missing implementation once per process.
#pragma once

#include "core/object/object.h"
#include "core/object/overridable_slot.h"
#include "core/object/property_info.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/string/string_name.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/typed_array.h"
#include "core/variant/variant.h"

#include <initializer_list>
#include <tuple>
#include <type_traits>

// An address that crosses as an integer; Tag::name names the pointee in the description.
template <typename Tag>
struct NativeAddress {
	uint64_t value = 0;
	NativeAddress() {}
	explicit NativeAddress(uint64_t p_value) :
			value(p_value) {}
	explicit NativeAddress(const void *p_pointer) :
			value(uint64_t(uintptr_t(p_pointer))) {}
	void *pointer() const { return reinterpret_cast<void *>(uintptr_t(value)); }
};
struct VoidAddressTag {
	static constexpr const char *name = "void";
};
using VoidAddress = NativeAddress<VoidAddressTag>;
// The addresses of byte buffers and 32-bit counts, shared by the peers' transfer virtuals.
struct ConstByteAddressTag {
	static constexpr const char *name = "const uint8_t";
};
struct ByteAddressTag {
	static constexpr const char *name = "uint8_t";
};
struct Int32AddressTag {
	static constexpr const char *name = "int32_t";
};
using ConstBytesAddress = NativeAddress<ConstByteAddressTag>;
using BytesAddress = NativeAddress<ByteAddressTag>;
using Int32Address = NativeAddress<Int32AddressTag>;

// ---- How each type crosses. Per type: the description that enters the signature (info, metadata),
// the Variant a script receives (to_script) and what its answer becomes (from_script), the native
// form an extension receives (ExtArg, to_ext; handed over by address) and the location it writes its
// answer to (ExtRet, value-initialised before the call; from_ext).
template <typename T, typename = void>
struct OverridableType;

namespace overridable_detail {
inline PropertyInfo plain(Variant::Type p_type) {
	return PropertyInfo(p_type, String());
}

// A value type that a Variant holds as is.
template <typename T>
struct ValueType {
	using ExtArg = T;
	using ExtRet = T;
	static PropertyInfo info() { return plain(GetTypeInfo<T>::VARIANT_TYPE); }
	static int32_t metadata() { return TYPE_METADATA_NONE; }
	static Variant to_script(const T &p_value) { return Variant(p_value); }
	static ExtArg to_ext(const T &p_value) { return p_value; }
	static T from_script(const Variant &p_value) { return p_value.operator T(); }
	static T from_ext(const ExtRet &p_value) { return p_value; }
};

// An integer-valued enumeration: 64-bit to an extension, narrowed to 32 bits on the way back.
template <typename E>
struct EnumType {
	using ExtArg = int64_t;
	using ExtRet = int64_t;
	static int32_t metadata() { return TYPE_METADATA_NONE; }
	static Variant to_script(E p_value) { return Variant(int64_t(p_value)); }
	static ExtArg to_ext(E p_value) { return int64_t(p_value); }
	static E from_script(const Variant &p_value) { return E(int32_t(p_value.operator int64_t())); }
	static E from_ext(const ExtRet &p_value) { return E(int32_t(uint32_t(uint64_t(p_value)))); }
};
} // namespace overridable_detail

template <>
struct OverridableType<bool> {
	using ExtArg = uint8_t;
	using ExtRet = uint8_t;
	static PropertyInfo info() { return overridable_detail::plain(Variant::BOOL); }
	static int32_t metadata() { return TYPE_METADATA_NONE; }
	static Variant to_script(bool p_value) { return Variant(p_value); }
	static ExtArg to_ext(bool p_value) { return p_value ? 1 : 0; }
	static bool from_script(const Variant &p_value) { return p_value.booleanize(); }
	static bool from_ext(const ExtRet &p_value) { return p_value != 0; }
};

template <>
struct OverridableType<int> {
	using ExtArg = int64_t;
	using ExtRet = int64_t;
	static PropertyInfo info() { return overridable_detail::plain(Variant::INT); }
	static int32_t metadata() { return TYPE_METADATA_INT_IS_INT32; }
	static Variant to_script(int p_value) { return Variant(int64_t(p_value)); }
	static ExtArg to_ext(int p_value) { return p_value; }
	static int from_script(const Variant &p_value) { return int(int32_t(p_value.operator int64_t())); }
	static int from_ext(const ExtRet &p_value) { return int(int32_t(uint32_t(uint64_t(p_value)))); }
};

template <>
struct OverridableType<uint32_t> {
	using ExtArg = int64_t;
	using ExtRet = int64_t;
	static PropertyInfo info() { return overridable_detail::plain(Variant::INT); }
	static int32_t metadata() { return TYPE_METADATA_INT_IS_UINT32; }
	static Variant to_script(uint32_t p_value) { return Variant(int64_t(p_value)); }
	static ExtArg to_ext(uint32_t p_value) { return p_value; }
	static uint32_t from_script(const Variant &p_value) { return uint32_t(p_value.operator int64_t()); }
	static uint32_t from_ext(const ExtRet &p_value) { return uint32_t(uint64_t(p_value)); }
};

template <>
struct OverridableType<int64_t> : overridable_detail::ValueType<int64_t> {};
template <>
struct OverridableType<double> : overridable_detail::ValueType<double> {};
template <>
struct OverridableType<String> : overridable_detail::ValueType<String> {};
template <>
struct OverridableType<StringName> : overridable_detail::ValueType<StringName> {};
template <>
struct OverridableType<PackedStringArray> : overridable_detail::ValueType<PackedStringArray> {};
template <>
struct OverridableType<Vector2i> : overridable_detail::ValueType<Vector2i> {};
template <>
struct OverridableType<Array> : overridable_detail::ValueType<Array> {};
template <>
struct OverridableType<RID> : overridable_detail::ValueType<RID> {};
template <>
struct OverridableType<Vector2> : overridable_detail::ValueType<Vector2> {};
template <>
struct OverridableType<Rect2> : overridable_detail::ValueType<Rect2> {};
template <>
struct OverridableType<Color> : overridable_detail::ValueType<Color> {};
template <>
struct OverridableType<Vector3> : overridable_detail::ValueType<Vector3> {};
template <>
struct OverridableType<AABB> : overridable_detail::ValueType<AABB> {};
template <>
struct OverridableType<PackedByteArray> : overridable_detail::ValueType<PackedByteArray> {};
template <>
struct OverridableType<PackedInt32Array> : overridable_detail::ValueType<PackedInt32Array> {};

template <>
struct OverridableType<Dictionary> : overridable_detail::ValueType<Dictionary> {
	// Any answer that is not a dictionary gives a new empty one.
	static Dictionary from_script(const Variant &p_value) { return p_value.get_type() == Variant::DICTIONARY ? p_value.operator Dictionary() : Dictionary(); }
};

// A 32-bit float: a double to scripts and extensions, narrowed on the way back.
template <>
struct OverridableType<float> {
	using ExtArg = double;
	using ExtRet = double;
	static PropertyInfo info() { return overridable_detail::plain(Variant::FLOAT); }
	static int32_t metadata() { return TYPE_METADATA_REAL_IS_FLOAT; }
	static Variant to_script(float p_value) { return Variant(double(p_value)); }
	static ExtArg to_ext(float p_value) { return p_value; }
	static float from_script(const Variant &p_value) { return float(p_value.operator double()); }
	static float from_ext(const ExtRet &p_value) { return float(p_value); }
};

// A set of flags: an integer filed under its enumeration, all 64 bits both ways.
template <typename E>
struct OverridableType<BitField<E>> {
	using ExtArg = int64_t;
	using ExtRet = int64_t;
	static PropertyInfo info() { return GetTypeInfo<BitField<E>>::get_class_info(); }
	static int32_t metadata() { return TYPE_METADATA_NONE; }
	static Variant to_script(BitField<E> p_value) { return Variant(int64_t(p_value)); }
	static ExtArg to_ext(BitField<E> p_value) { return int64_t(p_value); }
	static BitField<E> from_script(const Variant &p_value) { return BitField<E>(p_value.operator int64_t()); }
	static BitField<E> from_ext(const ExtRet &p_value) { return BitField<E>(p_value); }
};

template <>
struct OverridableType<Error> : overridable_detail::EnumType<Error> {
	static PropertyInfo info() { return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, StringName("Error")); }
};

// Any value: described as nil with the "nil is variant" usage.
template <>
struct OverridableType<Variant> {
	using ExtArg = Variant;
	using ExtRet = Variant;
	static PropertyInfo info() { return PropertyInfo(Variant::NIL, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT); }
	static int32_t metadata() { return TYPE_METADATA_NONE; }
	static Variant to_script(const Variant &p_value) { return p_value; }
	static ExtArg to_ext(const Variant &p_value) { return p_value; }
	static Variant from_script(const Variant &p_value) { return p_value; }
	static Variant from_ext(const ExtRet &p_value) { return p_value; }
};

// A typed array: the answer becomes an array of that element type, shared when it already is one.
template <typename E>
struct OverridableType<TypedArray<E>> {
	using ExtRet = Array;
	static PropertyInfo info() { return PropertyInfo(Variant::ARRAY, String(), PROPERTY_HINT_ARRAY_TYPE, Variant::get_type_name(TypedArray<E>::element_variant_type())); }
	static int32_t metadata() { return TYPE_METADATA_NONE; }
	static TypedArray<E> from_script(const Variant &p_value) { return TypedArray<E>(p_value.operator Array()); }
	static TypedArray<E> from_ext(const ExtRet &p_value) { return TypedArray<E>(p_value); }
};

template <typename Tag>
struct OverridableType<NativeAddress<Tag>> {
	using ExtArg = uint64_t;
	using ExtRet = uint64_t;
	static PropertyInfo info() { return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_INT_IS_POINTER, String(Tag::name)); }
	static int32_t metadata() { return TYPE_METADATA_NONE; }
	static Variant to_script(const NativeAddress<Tag> &p_value) { return Variant(int64_t(p_value.value)); }
	static ExtArg to_ext(const NativeAddress<Tag> &p_value) { return p_value.value; }
	static NativeAddress<Tag> from_script(const Variant &p_value) { return NativeAddress<Tag>(uint64_t(p_value.operator int64_t())); }
	static NativeAddress<Tag> from_ext(const ExtRet &p_value) { return NativeAddress<Tag>(p_value); }
};

// Object pointers. A script's answer is resolved through its object id, so a freed object gives
// null rather than a stale pointer, and an object of another class gives null as well.
template <typename T>
struct OverridableType<T *, std::enable_if_t<std::is_base_of_v<Object, T>>> {
	using ExtArg = T *;
	using ExtRet = T *;
	static PropertyInfo info() { return PropertyInfo(Variant::OBJECT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT, T::get_class_static()); }
	static int32_t metadata() { return TYPE_METADATA_NONE; }
	static Variant to_script(T *p_value) { return Variant(static_cast<Object *>(p_value)); }
	static ExtArg to_ext(T *p_value) { return p_value; }
	static T *from_script(const Variant &p_value) { return Object::down_cast<T>(p_value.get_validated_object()); }
	static T *from_ext(const ExtRet &p_value) { return p_value; }
};

// References. To an extension the argument is a held reference (its address is that of the object
// pointer); an extension's answer is the object pointer it stored, taken over with a reference.
// A script's answer counts only while alive and of the class.
template <typename T>
struct OverridableType<Ref<T>> {
	static_assert(sizeof(Ref<T>) == sizeof(T *), "A reference crosses as the address of its object pointer.");
	using ExtArg = Ref<T>;
	using ExtRet = T *;
	static PropertyInfo info() { return PropertyInfo(Variant::OBJECT, String(), PROPERTY_HINT_RESOURCE_TYPE, String(T::get_class_static())); }
	static int32_t metadata() { return TYPE_METADATA_NONE; }
	static Variant to_script(const Ref<T> &p_value) { return Variant(p_value); }
	static ExtArg to_ext(const Ref<T> &p_value) { return p_value; }
	static Ref<T> from_script(const Variant &p_value) { return Ref<T>(Object::down_cast<T>(p_value.get_validated_object())); }
	static Ref<T> from_ext(const ExtRet &p_value) { return Ref<T>(p_value); }
};

// ---- The signature of a virtual, as an extension's implementation is matched by it.
template <typename R, typename... Args>
MethodInfo overridable_signature(const char *p_name, uint32_t p_flags) {
	MethodInfo info;
	info.name = p_name;
	info.flags = p_flags;
	if constexpr (!std::is_void_v<R>) {
		info.return_val = OverridableType<R>::info();
		info.return_val_metadata = OverridableType<R>::metadata();
	}
	(info.arguments.push_back(OverridableType<Args>::info()), ...);
	(info.arguments_metadata.push_back(OverridableType<Args>::metadata()), ...);
	return info;
}

// A virtual's signature with the argument names scripts and documentation show.
inline MethodInfo overridable_named(MethodInfo p_info, std::initializer_list<const char *> p_names) {
	int i = 0;
	for (const char *name : p_names) {
		CHECK_BREAK(i >= p_info.arguments.size());
		p_info.arguments.write[i++].name = name;
	}
	return p_info;
}

// Calls the extension's implementation with the argument and result locations.
void overridable_call_extension(const Object *p_object, const StringName &p_name, void *p_implementation, const void **p_args, void *r_ret);

// ---- The procedure, in two halves. The extension half asks the native extension that defined the
// object's class (looked up once per object and remembered in the slot); true when it answered.
template <typename R, typename... Args>
bool overridable_call_native(const Object *p_object, OverridableVirtual &p_virtual, const OverridableSlot &p_slot, R *r_ret, const Args &...p_args) {
	if (p_object->_get_extension() == nullptr) {
		return false;
	}
	const StringName &name = p_virtual.get_name();
	void *implementation = p_slot.load();
	if (implementation == nullptr) {
		const MethodInfo signature = p_virtual.signature();
		p_object->_get_extension_virtual(signature.get_compatibility_hash(), implementation, name, false);
		p_slot.store(implementation);
	}
	if (implementation == OverridableSlot::none()) {
		return false;
	}
	std::tuple<typename OverridableType<Args>::ExtArg...> temporaries{ OverridableType<Args>::to_ext(p_args)... };
	if constexpr (std::is_void_v<R>) {
		std::apply([&](auto &...p_temporary) {
			const void *arguments[sizeof...(Args) + 1] = { static_cast<const void *>(&p_temporary)..., nullptr };
			overridable_call_extension(p_object, name, implementation, sizeof...(Args) ? arguments : nullptr, nullptr);
		},
				temporaries);
	} else {
		typename OverridableType<R>::ExtRet raw{};
		std::apply([&](auto &...p_temporary) {
			const void *arguments[sizeof...(Args) + 1] = { static_cast<const void *>(&p_temporary)..., nullptr };
			overridable_call_extension(p_object, name, implementation, sizeof...(Args) ? arguments : nullptr, &raw);
		},
				temporaries);
		*r_ret = OverridableType<R>::from_ext(raw);
	}
	return true;
}

// The procedure when the object has a script or an extension to ask: the script first, then the
// extension. Returns whether either answered; r_ret (null for a virtual without result) then holds
// the converted answer. When nothing answers, a required virtual reports once.
template <typename R, typename... Args>
bool overridable_call_asking(const Object *p_object, OverridableVirtual &p_virtual, const OverridableSlot &p_slot, R *r_ret, const Args &...p_args) {
	ScriptInstance *instance = p_object->get_script_instance();
	if (instance != nullptr) {
		const Variant values[sizeof...(Args) + 1] = { OverridableType<Args>::to_script(p_args)..., Variant() };
		const Variant *pointers[sizeof...(Args) + 1] = {};
		for (size_t i = 0; i < sizeof...(Args); i++) {
			pointers[i] = &values[i];
		}
		Callable::CallError error;
		const Variant answer = instance->callp(p_virtual.get_name(), sizeof...(Args) ? pointers : nullptr, int(sizeof...(Args)), error);
		if (error.error == Callable::CallError::CALL_OK) {
			if constexpr (!std::is_void_v<R>) {
				*r_ret = OverridableType<R>::from_script(answer);
			}
			return true;
		}
	}

	if (overridable_call_native(p_object, p_virtual, p_slot, r_ret, p_args...)) {
		return true;
	}

	if (p_virtual.required) {
		p_virtual.report_missing(p_object);
	}
	return false;
}

// The whole procedure. An object with neither a script nor an extension (the common case) has no
// one to ask: that test is made inline, so such a call costs little more than a plain virtual
// call, and the caller applies its default.
template <typename R, typename... Args>
ZN_INLINE bool overridable_call(const Object *p_object, OverridableVirtual &p_virtual, const OverridableSlot &p_slot, R *r_ret, const Args &...p_args) {
	if (ZN_LIKELY(p_object->get_script_instance() == nullptr && p_object->_get_extension() == nullptr)) {
		if (ZN_UNLIKELY(p_virtual.required)) {
			p_virtual.report_missing(p_object);
		}
		return false;
	}
	return overridable_call_asking(p_object, p_virtual, p_slot, r_ret, p_args...);
}

// ---- Declaring and defining overridable virtuals of a class.
// In the class: ZN_OVERRIDABLE(name) (overridable_slot.h). In its source: ZN_OVERRIDABLE_DEFINE(Class, name, "file", flags,
// result type, argument types...). In a method: ZN_OVERRIDABLE_CALL(name, &result, arguments...),
// or ZN_OVERRIDABLE_CALL_VOID(name, arguments...).
#define ZN_OVERRIDABLE_DEFINE(m_class, m_name, m_file, m_flags, ...)                                                                                          \
	MethodInfo m_class::_qzvirtual__##m_name##_method_info() {                                                                                                  \
		return overridable_signature<__VA_ARGS__>("_" #m_name, m_flags);                                                                                        \
	}                                                                                                                                                           \
	OverridableVirtual &m_class::_qzvirtual__##m_name##_record() {                                                                                              \
		static OverridableVirtual record("_" #m_name, #m_class "::_qzvirtual__" #m_name "_call", m_file, __LINE__, ((m_flags) & METHOD_FLAG_VIRTUAL_REQUIRED) != 0, \
				&m_class::_qzvirtual__##m_name##_method_info);                                                                                                  \
		return record;                                                                                                                                          \
	}

#define ZN_OVERRIDABLE_CALL(m_name, r_ret, ...) overridable_call(this, _qzvirtual__##m_name##_record(), _qzvirtual__##m_name##_slot, r_ret __VA_OPT__(, ) __VA_ARGS__)
#define ZN_OVERRIDABLE_CALL_VOID(m_name, ...) overridable_call<void>(this, _qzvirtual__##m_name##_record(), _qzvirtual__##m_name##_slot, nullptr __VA_OPT__(, ) __VA_ARGS__)
// Native extensions only: for virtuals whose arguments are addresses a script cannot write through.
#define ZN_OVERRIDABLE_CALL_EXTENSION(m_name, r_ret, ...) overridable_call_native(this, _qzvirtual__##m_name##_record(), _qzvirtual__##m_name##_slot, r_ret __VA_OPT__(, ) __VA_ARGS__)
