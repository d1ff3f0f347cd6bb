// The bound-method base: method ids, the argument-type table, argument descriptions, default
// arguments and the signature hash shared by every kind of bind.

#include "core/object/method_bind.h"

#include <atomic>

// Each bind takes the next id. Binds are made on the registering thread; the counter is atomic
// anyway so that an extension registering from another thread cannot hand out one id twice.
static std::atomic<int32_t> next_method_id{ 0 };

MethodBind::MethodBind() :
		method_id(next_method_id.fetch_add(1, std::memory_order_relaxed)) {}

MethodBind::~MethodBind() {
	if (argument_types) {
		memdelete_arr(argument_types);
	}
}

void MethodBind::_generate_argument_types(int32_t p_count) {
	if (p_count < 0) {
		p_count = 0;
	}
	argument_count = p_count;
	if (argument_types) {
		memdelete_arr(argument_types);
		argument_types = nullptr;
	}
	Variant::Type *types = memnew_arr(Variant::Type, size_t(p_count) + 1);
	types[0] = _compute_argument_type(-1);
	for (int32_t i = 0; i < p_count; i++) {
		types[i + 1] = _compute_argument_type(i);
	}
	argument_types = types;
}

PropertyInfo MethodBind::get_argument_info(int32_t p_argument) const {
	CHECK_INDEX_V(p_argument, get_argument_count(), PropertyInfo());
	return _compute_argument_info(p_argument);
}

void MethodBind::set_default_arguments(const Vector<Variant> &p_defaults) {
	default_arguments = p_defaults;
	default_argument_count = default_arguments.size();
}

uint32_t MethodBind::get_hash() const {
	MethodInfo info;
	info.return_val = _compute_argument_info(-1);
	info.flags = hint_flags;
	if (_const) {
		info.flags |= METHOD_FLAG_CONST;
	}
	if (is_vararg()) {
		info.flags |= METHOD_FLAG_VARARG;
	}
	if (_static) {
		info.flags |= METHOD_FLAG_STATIC;
	}
	for (int32_t i = 0; i < argument_count; i++) {
		info.arguments.push_back(get_argument_info(i));
	}
	info.default_arguments = default_arguments;
	return info.get_compatibility_hash();
}
