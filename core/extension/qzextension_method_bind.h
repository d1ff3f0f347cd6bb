// QZExtensionMethodBind: a method a native extension registered, as a MethodBind the class database
// owns. Generic calls go to the extension's call function with Variant arguments, validated and
// pointer calls to its pointer-call function with the addresses of the raw values.
#pragma once

#include "core/extension/qzextension_class_interface.h"
#include "core/object/method_bind.h"
#include "core/templates/list.h"

class QZExtensionMethodBind : public MethodBind {
	QZExtensionClassMethodCall call_func = nullptr;
	QZExtensionClassMethodPtrCall ptrcall_func = nullptr;
	void *method_userdata = nullptr;
	bool vararg = false;
	uint32_t argument_count = 0;
	PropertyInfo return_value_info;
	List<PropertyInfo> arguments_info;

	// The extension's instance pointer for p_object; null for a static method.
	void *_instance_of(Object *p_object) const;

protected:
	Variant::Type _compute_argument_type(int32_t p_arg) const override;
	PropertyInfo _compute_argument_info(int32_t p_arg) const override;

public:
	// The address of the value a Variant holds, as the pointer-call convention wants it.
	static void *get_payload_address(Variant *p_variant);

	Variant call(Object *p_object, const Variant **p_args, int p_arg_count, Callable::CallError &r_error) const override;
	void validated_call(Object *p_object, const Variant **p_args, Variant *r_ret) const override;
	void ptrcall(Object *p_object, const void **p_args, void *r_ret) const override;
	bool is_vararg() const override { return vararg; }

	// The extension's own functions (a benchmark calls them directly as the baseline).
	QZExtensionClassMethodPtrCall get_ptrcall_function() const { return ptrcall_func; }
	void *get_method_userdata() const { return method_userdata; }

	// Takes everything from the extension's method record.
	void update(const QZExtensionClassMethodInfo *p_method_info);

	explicit QZExtensionMethodBind(const QZExtensionClassMethodInfo *p_method_info);
	~QZExtensionMethodBind() override;
};

