// ScriptInstanceExtension: the script instance a native extension implements, as a ScriptInstance
// whose every operation calls a function from the library's table. Older table generations are
// converted to the newest on arrival, their old-style entries held aside in a legacy record, so one
// class serves every library generation.
#pragma once

#include "core/extension/qzextension_interface_objects.h"
#include "core/object/script_language.h"

class ScriptInstanceExtension : public ScriptInstance {
	// Made only by the creation functions below, which always set a table.
	ScriptInstanceExtension();

	template <typename OlderForm>
	static ScriptInstanceExtension *_create_from_older_form(const OlderForm *p_info, QZExtensionScriptInstanceDataPtr p_instance_data, QZExtensionScriptInstanceNotification p_notification, QZExtensionScriptInstanceNotificationLegacy p_legacy_notification);

public:
	// The old-style entries of the first and second table forms, which lack an argument the newest
	// form has (the reversed flag, the list counts).
	struct LegacyCallbacks {
		QZExtensionScriptInstanceNotificationLegacy notification_func = nullptr;
		QZExtensionScriptInstanceFreePropertyListLegacy free_property_list_func = nullptr;
		QZExtensionScriptInstanceFreeMethodListLegacy free_method_list_func = nullptr;
	};

	// Fields in the order the interface describes them.
	const QZExtensionScriptInstanceCallbacks3 *callbacks = nullptr;
	bool owns_callbacks = false; // The table was converted from an older form: this instance frees it.
	LegacyCallbacks *legacy_callbacks = nullptr; // Owned when set.
	QZExtensionScriptInstanceDataPtr instance_data = nullptr;

	// The three creation paths of the interface. The third form's table is used in place and must
	// outlive the instance; the older forms are copied into an owned newest-form table.
	static ScriptInstanceExtension *create_from_first_form(const QZExtensionScriptInstanceCallbacks *p_info, QZExtensionScriptInstanceDataPtr p_instance_data);
	static ScriptInstanceExtension *create_from_second_form(const QZExtensionScriptInstanceCallbacks2 *p_info, QZExtensionScriptInstanceDataPtr p_instance_data);
	static ScriptInstanceExtension *create_from_third_form(const QZExtensionScriptInstanceCallbacks3 *p_info, QZExtensionScriptInstanceDataPtr p_instance_data);

	// ---- ScriptInstance, in slot order. Absent table entries fall back quietly.
	bool set(const StringName &p_name, const Variant &p_value) override;
	bool get(const StringName &p_name, Variant &r_ret) const override;
	void get_property_list(List<PropertyInfo> *p_properties) const override;
	Variant::Type get_property_type(const StringName &p_name, bool *r_is_valid = nullptr) const override;
	void validate_property(PropertyInfo &r_property) const override;
	bool property_can_revert(const StringName &p_name) const override;
	bool property_get_revert(const StringName &p_name, Variant &r_ret) const override;
	Object *get_owner() override;
	void get_property_state(List<Pair<StringName, Variant>> &r_state) override;
	void get_method_list(List<MethodInfo> *p_list) const override;
	bool has_method(const StringName &p_method) const override;
	int get_method_argument_count(const StringName &p_method, bool *r_is_valid = nullptr) const override;
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override;
	void notification(int p_notification, bool p_reversed = false) override;
	String to_string(bool *r_valid) override;
	void refcount_incremented() override;
	bool refcount_decremented() override;
	Ref<Script> get_script() const override;
	bool is_placeholder() const override;
	void property_set_fallback(const StringName &p_name, const Variant &p_value, bool *r_valid = nullptr) override;
	Variant property_get_fallback(const StringName &p_name, bool *r_valid = nullptr) override;
	ScriptLanguage *get_language() override;

	// The library's free first, then the owned table and legacy record.
	~ScriptInstanceExtension() override;

	ScriptInstanceExtension(const ScriptInstanceExtension &) = delete;
	ScriptInstanceExtension &operator=(const ScriptInstanceExtension &) = delete;
};
