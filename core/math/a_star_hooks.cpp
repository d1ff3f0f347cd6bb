// Resolution of the path finders' overridable hooks: the object's script answers first, then its
// native extension's implementation (looked up by name and signature hash once per object and
// remembered, also when absent), otherwise the caller falls back to its own default.
#include "core/math/a_star_hooks.h"

#include "core/object/object.h"
#include "core/object/property_info.h"
#include "core/object/script_language.h"
#include "core/variant/variant.h"

#include <type_traits>

namespace {

// The hook as declared: a constant virtual taking two ids of p_id_type and returning p_result.
AStarHook make_hook(const char *p_name, Variant::Type p_result, Variant::Type p_id_type) {
	MethodInfo info(p_result, String(p_name), PropertyInfo(p_id_type, "from_id"), PropertyInfo(p_id_type, "to_id"));
	info.flags = METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST;
	AStarHook hook;
	hook.name = StringName(p_name, true);
	hook.signature_hash = info.get_compatibility_hash();
	return hook;
}

// How an extension implementation is called when the extension has no call-with-data entry.
typedef void (*ExtensionHookCall)(void *p_instance, const void **p_args, void *r_ret);

// The value of an id as a script sees it.
Variant script_id(int64_t p_id) {
	return Variant(p_id);
}
Variant script_id(const Vector2i &p_id) {
	return Variant(p_id);
}

template <typename Id, typename Result>
bool call_override(const Object *p_object, const AStarHook &p_hook, AStarHookCache &r_cache, const Id &p_a, const Id &p_b, Result &r_result) {
	ScriptInstance *si = p_object->get_script_instance();
	if (si != nullptr) {
		const Variant a = script_id(p_a);
		const Variant b = script_id(p_b);
		const Variant *args[2] = { &a, &b };
		Callable::CallError ce;
		const Variant ret = si->call(p_hook.name, args, 2, ce);
		if (ce.error == Callable::CallError::CALL_OK) {
			if constexpr (std::is_same_v<Result, bool>) {
				r_result = ret.booleanize();
			} else {
				r_result = float(ret);
			}
			return true;
		}
	}

	const ObjectQZExtension *extension = p_object->_get_extension();
	if (extension == nullptr) {
		return false;
	}
	if (r_cache.implementation == nullptr) {
		p_object->_get_extension_virtual(p_hook.signature_hash, r_cache.implementation, p_hook.name, false);
	}
	void *const none = reinterpret_cast<void *>(~uintptr_t(0));
	if (r_cache.implementation == none || r_cache.implementation == nullptr) {
		return false;
	}

	// Raw arguments: pointers to the two ids; the result slot is a double for a cost and a byte
	// for the filter.
	const void *args[2] = { &p_a, &p_b };
	typedef std::conditional_t<std::is_same_v<Result, bool>, uint8_t, double> RawResult;
	RawResult raw = 0;
	void *instance = p_object->_get_extension_instance();
	if (extension->call_virtual_with_data_callback) {
		extension->call_virtual_with_data_callback(instance, &p_hook.name, r_cache.implementation, args, &raw);
	} else {
		reinterpret_cast<ExtensionHookCall>(r_cache.implementation)(instance, args, &raw);
	}
	if constexpr (std::is_same_v<Result, bool>) {
		r_result = raw != 0;
	} else {
		r_result = float(raw);
	}
	return true;
}

} // namespace

const AStarHook &AStarHook::point_filter_neighbor() {
	static const AStarHook hook = make_hook("_filter_neighbor", Variant::BOOL, Variant::INT);
	return hook;
}

const AStarHook &AStarHook::point_estimate_cost() {
	static const AStarHook hook = make_hook("_estimate_cost", Variant::FLOAT, Variant::INT);
	return hook;
}

const AStarHook &AStarHook::point_compute_cost() {
	static const AStarHook hook = make_hook("_compute_cost", Variant::FLOAT, Variant::INT);
	return hook;
}

const AStarHook &AStarHook::grid_estimate_cost() {
	static const AStarHook hook = make_hook("_estimate_cost", Variant::FLOAT, Variant::VECTOR2I);
	return hook;
}

const AStarHook &AStarHook::grid_compute_cost() {
	static const AStarHook hook = make_hook("_compute_cost", Variant::FLOAT, Variant::VECTOR2I);
	return hook;
}

bool astar_hook_override(const Object *p_object, const AStarHook &p_hook, AStarHookCache &r_cache, int64_t p_a, int64_t p_b, float &r_cost) {
	return call_override(p_object, p_hook, r_cache, p_a, p_b, r_cost);
}

bool astar_hook_override(const Object *p_object, const AStarHook &p_hook, AStarHookCache &r_cache, int64_t p_a, int64_t p_b, bool &r_skip) {
	return call_override(p_object, p_hook, r_cache, p_a, p_b, r_skip);
}

bool astar_hook_override(const Object *p_object, const AStarHook &p_hook, AStarHookCache &r_cache, const Vector2i &p_a, const Vector2i &p_b, float &r_cost) {
	return call_override(p_object, p_hook, r_cache, p_a, p_b, r_cost);
}
