// The non-template parts of the overridable-virtual call: the once-per-process report of a missing
// required implementation, and the call into an extension's implementation.
#include "core/object/overridable_call.h"

void OverridableVirtual::report_missing(const Object *p_object) {
	bool expected = false;
	if (!reported.compare_exchange_strong(expected, true, std::memory_order_relaxed)) {
		return;
	}
	const String text = "Required virtual method " + String(p_object->get_type_name()) + "::" + String(get_name()) + " must be overridden before calling.";
	err_print_error(function, file, line, text);
}

void overridable_call_extension(const Object *p_object, const StringName &p_name, void *p_implementation, const void **p_args, void *r_ret) {
	const ObjectQZExtension *record = p_object->_get_extension();
	void *instance = p_object->_get_extension_instance();
	// With a dispatcher, what the lookup stored is call data for it, whichever lookup found it.
	if (record->call_virtual_with_data_callback) {
		record->call_virtual_with_data_callback(instance, &p_name, p_implementation, p_args, r_ret);
	} else {
		typedef void (*Implementation)(void *p_instance, const void **p_args, void *r_ret);
		reinterpret_cast<Implementation>(p_implementation)(instance, p_args, r_ret);
	}
}
