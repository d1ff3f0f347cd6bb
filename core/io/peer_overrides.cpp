// PeerOverride: the lookup-and-call order of the peers' overridable operations.
#include "core/io/peer_overrides.h"

#include "core/errors/error_macros.h"
#include "core/object/object.h"
#include "core/object/script_language.h"

namespace {
// An all-ones address marks a lookup that found nothing, while null in the cache means that none
// has been made yet.
void *const NO_IMPLEMENTATION = reinterpret_cast<void *>(~uintptr_t(0));
typedef void (*ExtensionCall)(void *p_instance, const void **p_args, void *r_ret);
} // namespace

PeerOverride::PeerOverride(const char *p_name, const MethodInfo &p_info, const char *p_missing) :
		name(p_name, true), info(p_info), missing(p_missing) {
	info.name = p_name;
	// Without a warning text the method counts as required.
	info.flags = METHOD_FLAG_VIRTUAL | (p_missing ? 0u : uint32_t(METHOD_FLAG_VIRTUAL_REQUIRED));
	hash = info.get_compatibility_hash();
}

bool PeerOverride::call(const Object *p_object, void *&r_cache, const Variant **p_args, const void **p_raw_args, int p_argcount, int64_t &r_ret) const {
	ScriptInstance *si = p_object->get_script_instance();
	if (si) {
		Callable::CallError ce;
		const Variant ret = si->callp(name, p_args, p_argcount, ce);
		// A script that lacks the method, or whose call fails, does not end the search; the
		// extension is tried next.
		if (ce.error == Callable::CallError::CALL_OK) {
			r_ret = int64_t(ret);
			return true;
		}
	}
	const ObjectQZExtension *extension = p_object->_get_extension();
	if (!extension) {
		return false;
	}
	// The cache belongs to the caller and must be kept per object and operation, starting as null.
	if (!r_cache) {
		p_object->_get_extension_virtual(hash, r_cache, name, false);
	}
	if (!r_cache || r_cache == NO_IMPLEMENTATION) {
		return false;
	}
	void *instance = p_object->_get_extension_instance();
	// Starting at zero gives a defined result even if the implementation writes none.
	int64_t ret = 0;
	// With this callback the cached pointer is data handed to the extension; without it, the
	// pointer is itself the function to call.
	if (extension->call_virtual_with_data_callback) {
		extension->call_virtual_with_data_callback(instance, &name, r_cache, p_raw_args, &ret);
	} else {
		reinterpret_cast<ExtensionCall>(r_cache)(instance, p_raw_args, &ret);
	}
	r_ret = ret;
	return true;
}

void PeerOverride::report_missing(const Object *p_object) const {
	// The atomic exchange lets exactly one caller through, even when several threads arrive
	// together. The flag is shared by all objects using this operation.
	if (reported.exchange(true)) {
		return;
	}
	if (missing) {
		WARN_MSG(missing);
	} else {
		ERROR_MSG("Required virtual method " + p_object->get_class() + "::" + String(name) + " must be overridden before calling.");
	}
}

PropertyInfo PeerOverride::error_result() {
	return PropertyInfo(Variant::INT, "", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM, "Error");
}

PropertyInfo PeerOverride::pointer_arg(const char *p_name, const char *p_type) {
	return PropertyInfo(Variant::INT, p_name, PROPERTY_HINT_INT_IS_POINTER, p_type);
}
