// The extension method bind: conversion of the method record, the three call paths and the
// payload-address rule shared by validated calls.
#include "core/extension/qzextension_method_bind.h"

#include "core/object/object.h"
#include "core/templates/local_vector.h"
#include "core/variant/variant_internal.h"

// Turns the method record a native extension hands over into a MethodBind and forwards calls to
// the functions named in that record. update() fills all the state, from the constructor or again
// later, and the call paths only read it. call() passes Variants and an error record, while
// validated_call() reduces its Variants to raw addresses and then uses the same pointer-call
// function as ptrcall(). Engine and extension share these records as raw memory, so the asserts
// stop the build if a size or offset changes.
static_assert(sizeof(QZExtensionClassMethodInfo) == 88, "The method record is 88 bytes.");
// default_arguments starts at 80 and the record ends at 88, so this layout assumes 8-byte
// pointers.
static_assert(offsetof(QZExtensionClassMethodInfo, method_flags) == 32 && offsetof(QZExtensionClassMethodInfo, has_return_value) == 36 && offsetof(QZExtensionClassMethodInfo, return_value_info) == 40 && offsetof(QZExtensionClassMethodInfo, argument_count) == 52 && offsetof(QZExtensionClassMethodInfo, default_argument_count) == 72 && offsetof(QZExtensionClassMethodInfo, default_arguments) == 80, "Method record layout.");
static_assert(sizeof(QZExtensionCallError) == 12, "The call-error record is 12 bytes.");
static_assert(sizeof(Callable::CallError) == 12, "The engine's call error matches the extension's record.");

QZExtensionMethodBind::QZExtensionMethodBind(const QZExtensionClassMethodInfo *p_method_info) {
	update(p_method_info);
}

QZExtensionMethodBind::~QZExtensionMethodBind() {
	arguments_info.clear();
	return_value_info = PropertyInfo();
}

void QZExtensionMethodBind::update(const QZExtensionClassMethodInfo *p_method_info) {
	// A null record changes nothing, so an existing bind keeps its functions and descriptions.
	CHECK_NULL(p_method_info);
	method_userdata = p_method_info->method_userdata;
	call_func = p_method_info->call_func;
	ptrcall_func = p_method_info->ptrcall_func;
	if (p_method_info->name) {
		set_name(*static_cast<const StringName *>(p_method_info->name));
	}
	// Reset first, so that an update to a method without a return value leaves no earlier type
	// behind.
	return_value_info = PropertyInfo();
	if (p_method_info->has_return_value && p_method_info->return_value_info) {
		return_value_info = qzextension_property_info_to_engine(*p_method_info->return_value_info);
	}
	// The list is emptied even when the record brings no descriptions; the count below is then 0,
	// which keeps it equal to the size of this list.
	arguments_info.clear();
	if (p_method_info->arguments_info) {
		for (uint32_t i = 0; i < p_method_info->argument_count; i++) {
			arguments_info.push_back(qzextension_property_info_to_engine(p_method_info->arguments_info[i]));
		}
	}
	// A record that declares arguments without describing them keeps the descriptions it has.
	argument_count = p_method_info->arguments_info ? p_method_info->argument_count : 0;

	set_hint_flags(p_method_info->method_flags);
	vararg = (p_method_info->method_flags & QZEXTENSION_METHOD_FLAG_VARARG) != 0;
	_set_returns(p_method_info->has_return_value != 0);
	_set_const((p_method_info->method_flags & QZEXTENSION_METHOD_FLAG_CONST) != 0);
	_set_static((p_method_info->method_flags & QZEXTENSION_METHOD_FLAG_STATIC) != 0);
	// The return and argument descriptions must be in place by now, because the types are computed
	// from them.
	_generate_argument_types(int32_t(argument_count));

	Vector<Variant> defaults;
	if (p_method_info->default_arguments) {
		for (uint32_t i = 0; i < p_method_info->default_argument_count; i++) {
			const Variant *value = static_cast<const Variant *>(p_method_info->default_arguments[i]);
			// A null entry still takes its place as a NIL default, so the defaults after it do not
			// shift to other arguments.
			defaults.push_back(value ? *value : Variant());
		}
	}
	set_default_arguments(defaults);
}

Variant::Type QZExtensionMethodBind::_compute_argument_type(int32_t p_arg) const {
	if (p_arg < 0) {
		return return_value_info.type;
	}
	return _compute_argument_info(p_arg).type;
}

PropertyInfo QZExtensionMethodBind::_compute_argument_info(int32_t p_arg) const {
	// Any index outside the list answers the description of the return value: with two arguments,
	// both -1 and 2 do.
	if (p_arg < 0 || p_arg >= arguments_info.size()) {
		return return_value_info;
	}
	return arguments_info.get(p_arg);
}

void *QZExtensionMethodBind::_instance_of(Object *p_object) const {
	if (is_static() || !p_object) {
		return nullptr;
	}
	return p_object->_get_extension_instance();
}

// Types with a case of their own need a special accessor to reach their value; the others lie in
// the Variant's own bytes and share the inline address at the end. The address is good only while
// the Variant lives and keeps its type.
void *QZExtensionMethodBind::get_payload_address(Variant *p_variant) {
	switch (p_variant->get_type()) {
		case Variant::NIL:
			return nullptr;
		case Variant::TRANSFORM2D:
			return VariantInternalAccess::get_transform2d(p_variant);
		case Variant::AABB:
			return VariantInternalAccess::get_aabb(p_variant);
		case Variant::BASIS:
			return VariantInternalAccess::get_basis(p_variant);
		case Variant::TRANSFORM3D:
			return VariantInternalAccess::get_transform3d(p_variant);
		case Variant::PROJECTION:
			return VariantInternalAccess::get_projection(p_variant);
		case Variant::OBJECT:
			// This is the address of the object pointer inside the pair of id and pointer, so a
			// callee can replace the pointer but does not update the id.
			return &VariantInternalAccess::get_obj_data(p_variant)->obj;
		case Variant::PACKED_BYTE_ARRAY:
			return VariantInternalAccess::get_packed<uint8_t>(p_variant);
		case Variant::PACKED_INT32_ARRAY:
			return VariantInternalAccess::get_packed<int32_t>(p_variant);
		case Variant::PACKED_INT64_ARRAY:
			return VariantInternalAccess::get_packed<int64_t>(p_variant);
		case Variant::PACKED_FLOAT32_ARRAY:
			return VariantInternalAccess::get_packed<float>(p_variant);
		case Variant::PACKED_FLOAT64_ARRAY:
			return VariantInternalAccess::get_packed<double>(p_variant);
		case Variant::PACKED_STRING_ARRAY:
			return VariantInternalAccess::get_packed<String>(p_variant);
		case Variant::PACKED_VECTOR2_ARRAY:
			return VariantInternalAccess::get_packed<Vector2>(p_variant);
		case Variant::PACKED_VECTOR3_ARRAY:
			return VariantInternalAccess::get_packed<Vector3>(p_variant);
		case Variant::PACKED_COLOR_ARRAY:
			return VariantInternalAccess::get_packed<Color>(p_variant);
		case Variant::PACKED_VECTOR4_ARRAY:
			return VariantInternalAccess::get_packed<Vector4>(p_variant);
		default:
			break;
	}
	// A type number out of range is refused before its bytes are taken for a value. A new type
	// stored outside the Variant needs a case above, or it would end up at the inline address.
	if (p_variant->get_type() < 0 || p_variant->get_type() >= Variant::VARIANT_MAX) {
		FAIL_V(nullptr);
	}
	return VariantInternalAccess::get_inline<uint8_t>(p_variant);
}

Variant QZExtensionMethodBind::call(Object *p_object, const Variant **p_args, int p_arg_count, Callable::CallError &r_error) const {
	Variant ret;
	// The record starts as OK, so an extension function that succeeds does not have to write it.
	QZExtensionCallError error = { QZEXTENSION_CALL_OK, 0, 0 };
	call_func(method_userdata, _instance_of(p_object), reinterpret_cast<const QZExtensionConstVariantPtr *>(p_args), p_arg_count, &ret, &error);
	// The number is cast straight across, so the error values on both sides must agree, not just
	// the record sizes.
	r_error.error = Callable::CallError::Error(error.error);
	r_error.argument = error.argument;
	r_error.expected = error.expected;
	return ret;
}

void QZExtensionMethodBind::validated_call(Object *p_object, const Variant **p_args, Variant *r_ret) const {
	CHECK_FAIL_MSG(vararg, "Vararg methods don't have validated call support. This is most likely an engine bug.");
	void *instance = _instance_of(p_object);
	// At most a handful of arguments: a small stack array serves, larger counts take the heap.
	const void *inline_args[16];
	LocalVector<const void *> heap_args;
	const void **args = inline_args;
	if (argument_count > 16) {
		heap_args.resize(argument_count);
		args = heap_args.ptr();
	}
	// No count is passed in, so p_args must hold at least argument_count entries.
	for (uint32_t i = 0; i < argument_count; i++) {
		// The const is cast away because the same helper also serves the return value, which is
		// written to.
		args[i] = get_payload_address(const_cast<Variant *>(p_args[i]));
	}
	void *ret_address = nullptr;
	if (r_ret) {
		// The return Variant takes its declared type first, so that there is a payload of that
		// type for the extension to write into.
		VariantInternalAccess::initialize(r_ret, return_value_info.type);
		// A declared type of NIL has no payload, so the extension gets the address of the Variant
		// itself and can write a whole Variant there.
		ret_address = return_value_info.type == Variant::NIL ? static_cast<void *>(r_ret) : get_payload_address(r_ret);
	}
	ptrcall_func(method_userdata, instance, args, ret_address);
	// The type is read back from the Variant, not from the declaration, so an object written into
	// a return declared as NIL is covered too.
	if (r_ret && r_ret->get_type() == Variant::OBJECT) {
		// The extension wrote the object pointer only; the id beside it is refreshed from it.
		Variant::ObjData *data = VariantInternalAccess::get_obj_data(r_ret);
		data->id = data->obj ? data->obj->get_instance_id() : ObjectID();
	}
}

void QZExtensionMethodBind::ptrcall(Object *p_object, const void **p_args, void *r_ret) const {
	CHECK_FAIL_MSG(vararg, "Vararg methods don't have ptrcall support. This is most likely an engine bug.");
	// The arguments and the return slot are raw addresses already, so they pass through unchanged.
	ptrcall_func(method_userdata, _instance_of(p_object), p_args, r_ret);
}
