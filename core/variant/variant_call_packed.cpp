// Built-in methods shared by the ten packed array types: access by index, growth, removal,
// search, sort, slicing, copies and the raw bytes of the elements. Each method is one small
// function per element type taking the array first, so the three call forms narrow a script
// value to the stored element (low bits of an integer, nearest single float) the same way.
#include "core/variant/variant_call.h"

#include "core/math/color.h"
#include "core/math/vector2.h"
#include "core/math/vector3.h"
#include "core/math/vector4.h"

namespace {

// The value `get` gives outside the array; Color() is opaque black.
template <typename T>
T packed_zero() {
	return T();
}

// Bounds-checked element access: no index counts from the end.
template <typename T>
T packed_get(const Vector<T> *p_instance, int64_t p_index) {
	CHECK_INDEX_V(p_index, p_instance->size(), packed_zero<T>());
	return p_instance->get(p_index);
}

template <typename T>
void packed_set(Vector<T> *p_instance, int64_t p_index, const T &p_value) {
	CHECK_INDEX(p_index, p_instance->size());
	p_instance->set(p_index, p_value);
}

template <typename T>
int64_t packed_size(const Vector<T> *p_instance) {
	return p_instance->size();
}

template <typename T>
bool packed_is_empty(const Vector<T> *p_instance) {
	return p_instance->is_empty();
}

// True only when the array could not grow (and is unchanged).
template <typename T>
bool packed_push_back(Vector<T> *p_instance, const T &p_value) {
	return p_instance->push_back(p_value) != OK;
}

// The argument shares its block by value, so appending an array to itself appends its old content.
template <typename T>
void packed_append_array(Vector<T> *p_instance, const Vector<T> &p_other) {
	p_instance->append_array(p_other);
}

template <typename T>
void packed_remove_at(Vector<T> *p_instance, int64_t p_index) {
	p_instance->remove_at(p_index);
}

template <typename T>
int64_t packed_insert(Vector<T> *p_instance, int64_t p_position, const T &p_value) {
	return int64_t(p_instance->insert(p_position, p_value));
}

template <typename T>
void packed_fill(Vector<T> *p_instance, const T &p_value) {
	p_instance->fill(p_value);
}

// New elements are zero in every byte: for colours that is (0, 0, 0, 0), not the opaque black
// of a default Color.
template <typename T>
int64_t packed_resize(Vector<T> *p_instance, int64_t p_size) {
	const int64_t old_size = p_instance->size();
	const Error err = p_instance->resize(p_size);
	if constexpr (std::is_same_v<T, Color>) {
		if (err == OK && p_size > old_size) {
			Color *colors = p_instance->ptrw();
			for (int64_t i = old_size; i < p_size; i++) {
				colors[i] = Color(0, 0, 0, 0);
			}
		}
	}
	return int64_t(err);
}

// Drops the array's reference to its block: another array sharing the block keeps its elements.
template <typename T>
void packed_clear(Vector<T> *p_instance) {
	p_instance->clear();
}

template <typename T>
bool packed_has(const Vector<T> *p_instance, const T &p_value) {
	return p_instance->has(p_value);
}

template <typename T>
void packed_reverse(Vector<T> *p_instance) {
	p_instance->reverse();
}

template <typename T>
Vector<T> packed_slice(const Vector<T> *p_instance, int64_t p_begin, int64_t p_end) {
	return p_instance->slice(p_begin, p_end);
}

// The elements exactly as stored, one after another (little-endian on every supported host).
template <typename T>
Vector<uint8_t> packed_to_byte_array(const Vector<T> *p_instance) {
	return p_instance->to_byte_array();
}

// Each string's UTF-8 bytes followed by one 0 byte.
Vector<uint8_t> packed_string_to_byte_array(const Vector<String> *p_instance) {
	Vector<uint8_t> bytes;
	for (const String &text : *p_instance) {
		bytes.append_array(text.to_utf8_buffer());
		bytes.push_back(0);
	}
	return bytes;
}

template <typename T>
void packed_sort(Vector<T> *p_instance) {
	p_instance->sort();
}

template <typename T>
int64_t packed_bsearch(const Vector<T> *p_instance, const T &p_value, bool p_before) {
	return p_instance->bsearch(p_value, p_before);
}

// A second value sharing the block until either side writes.
template <typename T>
Vector<T> packed_duplicate(const Vector<T> *p_instance) {
	return *p_instance;
}

// The older, non-const signatures of duplicate and bsearch, kept for pointer calls by hash.
template <typename T>
Vector<T> packed_duplicate_compat(Vector<T> *p_instance) {
	return *p_instance;
}

template <typename T>
int64_t packed_bsearch_compat(Vector<T> *p_instance, const T &p_value, bool p_before) {
	return p_instance->bsearch(p_value, p_before);
}

// A negative start counts from the end; a start still negative, or past the end, finds nothing.
bool normalize_start(int64_t p_size, int64_t &r_from) {
	if (r_from < 0) {
		r_from += p_size;
	}
	return r_from >= 0 && r_from < p_size;
}

template <typename T>
int64_t packed_find(const Vector<T> *p_instance, const T &p_value, int64_t p_from) {
	return normalize_start(p_instance->size(), p_from) ? p_instance->find(p_value, p_from) : -1;
}

template <typename T>
int64_t packed_rfind(const Vector<T> *p_instance, const T &p_value, int64_t p_from) {
	return normalize_start(p_instance->size(), p_from) ? p_instance->rfind(p_value, p_from) : -1;
}

template <typename T>
int64_t packed_count(const Vector<T> *p_instance, const T &p_value) {
	return p_instance->count(p_value);
}

template <typename T>
bool packed_erase(Vector<T> *p_instance, const T &p_value) {
	return p_instance->erase(p_value);
}

// `clear`, `reverse` and `sort` run in the body of their call form: the result becomes null and
// the call succeeds (any arguments are ignored). The validated and pointer forms are the helper's.
template <typename T, void (*F)(Vector<T> *)>
void register_packed_null_result_method(const char *p_name) {
	VariantBuiltInMethodInfo info = make_builtin_method_record<BuiltinHelperBinder<F>>(Vector<Variant>(), false, false);
	info.call = [](Variant *p_base, const Variant **, int, Variant &r_ret, const Vector<Variant> &, Callable::CallError &r_error) {
		r_ret = Variant();
		r_error.error = Callable::CallError::CALL_OK;
		F(builtin_call_detail::instance<Vector<T>>(p_base));
	};
	register_builtin_method_record(VariantPayload<Vector<T>>::TYPE, StringName(p_name), info);
}

// The family from `size` on, in its listed order; compat records right after `duplicate`.
template <typename T, bool HAS_TO_BYTE_ARRAY = true>
void register_packed_family() {
	register_builtin_helper_method<&packed_size<T>>("size");
	register_builtin_helper_method<&packed_is_empty<T>>("is_empty");
	register_builtin_helper_method<&packed_push_back<T>>("push_back");
	register_builtin_helper_method<&packed_push_back<T>>("append");
	register_builtin_helper_method<&packed_append_array<T>>("append_array");
	register_builtin_helper_method<&packed_remove_at<T>>("remove_at");
	register_builtin_helper_method<&packed_insert<T>>("insert");
	register_builtin_helper_method<&packed_fill<T>>("fill");
	register_builtin_helper_method<&packed_resize<T>>("resize");
	register_packed_null_result_method<T, &packed_clear<T>>("clear");
	register_builtin_helper_method<&packed_has<T>>("has");
	register_packed_null_result_method<T, &packed_reverse<T>>("reverse");
	register_builtin_helper_method<&packed_slice<T>>("slice", builtin_defaults(INT32_MAX));
	if constexpr (HAS_TO_BYTE_ARRAY) {
		if constexpr (std::is_same_v<T, String>) {
			register_builtin_helper_method<&packed_string_to_byte_array>("to_byte_array");
		} else {
			register_builtin_helper_method<&packed_to_byte_array<T>>("to_byte_array");
		}
	}
	register_packed_null_result_method<T, &packed_sort<T>>("sort");
	register_builtin_helper_method<&packed_bsearch<T>>("bsearch", builtin_defaults(true));
	register_builtin_helper_method<&packed_duplicate<T>>("duplicate");
	register_builtin_compat_helper_method<&packed_duplicate_compat<T>>("duplicate");
	register_builtin_compat_helper_method<&packed_bsearch_compat<T>>("bsearch", builtin_defaults(true));
	register_builtin_helper_method<&packed_find<T>>("find", builtin_defaults(0));
	register_builtin_helper_method<&packed_rfind<T>>("rfind", builtin_defaults(-1));
	register_builtin_helper_method<&packed_count<T>>("count");
	register_builtin_helper_method<&packed_erase<T>>("erase");
}

} // namespace

void register_builtin_methods_packed_bytes();

void register_builtin_methods_packed() {
	// `get`, then `set`, of the ten types in the alphabetical order of their names.
	register_builtin_helper_method<&packed_get<uint8_t>>("get");
	register_builtin_helper_method<&packed_get<Color>>("get");
	register_builtin_helper_method<&packed_get<float>>("get");
	register_builtin_helper_method<&packed_get<double>>("get");
	register_builtin_helper_method<&packed_get<int32_t>>("get");
	register_builtin_helper_method<&packed_get<int64_t>>("get");
	register_builtin_helper_method<&packed_get<String>>("get");
	register_builtin_helper_method<&packed_get<Vector2>>("get");
	register_builtin_helper_method<&packed_get<Vector3>>("get");
	register_builtin_helper_method<&packed_get<Vector4>>("get");
	register_builtin_helper_method<&packed_set<uint8_t>>("set");
	register_builtin_helper_method<&packed_set<Color>>("set");
	register_builtin_helper_method<&packed_set<float>>("set");
	register_builtin_helper_method<&packed_set<double>>("set");
	register_builtin_helper_method<&packed_set<int32_t>>("set");
	register_builtin_helper_method<&packed_set<int64_t>>("set");
	register_builtin_helper_method<&packed_set<String>>("set");
	register_builtin_helper_method<&packed_set<Vector2>>("set");
	register_builtin_helper_method<&packed_set<Vector3>>("set");
	register_builtin_helper_method<&packed_set<Vector4>>("set");

	// The rest, type by type in the order of the type codes; the byte array's own methods follow its family.
	register_packed_family<uint8_t, false>();
	register_builtin_methods_packed_bytes();
	register_packed_family<int32_t>();
	register_packed_family<int64_t>();
	register_packed_family<float>();
	register_packed_family<double>();
	register_packed_family<String>();
	register_packed_family<Vector2>();
	register_packed_family<Vector3>();
	register_packed_family<Color>();
	register_packed_family<Vector4>();
}
