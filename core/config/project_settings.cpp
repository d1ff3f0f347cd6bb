// ProjectSettings: the store itself. Definition of settings, assignment with its side tables
// (feature overrides, autoloads, global groups, custom feature tags), override-aware look-ups,
// the property list, the deferred settings_changed signal and the script-facing methods.
#include "core/config/project_settings.h"

#include "core/io/file_access_pack.h"

#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/object/message_queue.h"
#include "core/os/os.h"
#include "core/templates/rb_set.h"
#include "core/variant/dictionary.h"

#include <climits>

// Set by the constructor and cleared by the destructor, so it is null before and after the store's
// life; define_global, define_global_with_info and get_global test for that.
ProjectSettings *ProjectSettings::singleton = nullptr;

namespace {

// Whether the running platform (its tags, then the project's custom tags) has the feature.
bool platform_has_feature(const String &p_tag) {
	// Before an OS object exists no tag counts as present, so override look-ups fall back to the
	// plain key.
	OS *os = OS::get_singleton();
	return os != nullptr && os->has_feature(p_tag);
}

// The text between the first and second "/" of a key, or to the end without a second "/".
String key_second_field(const String &p_key) {
	// "autoload/Music" gives "Music", and "autoload/Music/extra" gives "Music" as well.
	return p_key.get_slice("/", 1);
}

} // namespace

// Takes no lock: code that can run beside other threads must hold `mutex` for as long as it uses
// the pointer. The pointer leads into the map's own node, so erasing that name leaves it dangling.
const ProjectSettings::VariantContainer *ProjectSettings::_find(const StringName &p_name) const {
	const RBMap<StringName, VariantContainer>::Element *element = props.find(p_name);
	return element ? &element->value() : nullptr;
}

ProjectSettings::VariantContainer *ProjectSettings::_find(const StringName &p_name) {
	RBMap<StringName, VariantContainer>::Element *element = props.find(p_name);
	return element ? &element->value() : nullptr;
}

// ---- Definition

Variant ProjectSettings::define_global(const String &p_name, const Variant &p_default, bool p_restart_if_changed, bool p_ignore_value_in_docs, bool p_basic, bool p_internal) {
	ProjectSettings *settings = singleton;
	CHECK_NULL_V_MSG(settings, Variant(), "No ProjectSettings instance exists to define settings in.");

	const StringName name = p_name;
	// A value already stored, for instance from a settings file, wins over the default. The
	// setting has to exist before the metadata setters below run, because each of them reports a
	// missing name and returns. For the same reason a missing setting needs a non-null default:
	// _set takes null as a removal.
	if (!settings->has_setting(p_name)) {
		settings->set(name, p_default);
	}
	const Variant result = settings->get_setting_with_override(name);
	settings->set_initial_value(p_name, p_default);
	// A plain assignment numbers a new setting from 65536 up; this moves it into the built-in
	// range, whether it was created just above or earlier by a file.
	settings->set_builtin_order(p_name);
	settings->set_as_basic(p_name, p_basic);
	settings->set_restart_if_changed(p_name, p_restart_if_changed);
	settings->set_ignore_value_in_docs(p_name, p_ignore_value_in_docs);
	settings->set_as_internal(p_name, p_internal);
	return result;
}

Variant ProjectSettings::define_global_with_info(const PropertyInfo &p_info, const Variant &p_default, bool p_restart_if_changed, bool p_ignore_value_in_docs, bool p_basic, bool p_internal) {
	// Definition comes first because set_custom_property_info rejects a name that is not in the
	// store yet.
	const Variant result = define_global(p_info.name, p_default, p_restart_if_changed, p_ignore_value_in_docs, p_basic, p_internal);
	if (singleton) {
		singleton->set_custom_property_info(p_info);
	}
	return result;
}

// ---- Metadata setters: start-up operations of the main thread, no lock.

void ProjectSettings::set_order(const String &p_name, int p_order) {
	CHECK_FAIL_MSG(!props.has(p_name), vformat("Request for nonexistent project setting: '%s'.", p_name));
	// The check above guarantees that _find gives a non-null pointer here; the other metadata
	// setters rely on the same pairing.
	_find(p_name)->order = p_order;
}

void ProjectSettings::set_builtin_order(const String &p_name) {
	CHECK_FAIL_MSG(!props.has(p_name), vformat("Request for nonexistent project setting: '%s'.", p_name));
	VariantContainer *setting = _find(p_name);
	// Only an order from the custom range is replaced, so defining a setting again keeps its first
	// number. The first two settings defined get 0 and 1, and a second definition of either
	// changes nothing.
	if (setting->order >= CUSTOM_ORDER_BASE) {
		setting->order = next_builtin_order;
		// Built-in orders stay below the custom range, so they always sort first.
		if (next_builtin_order < CUSTOM_ORDER_BASE - 1) {
			// The counter stops at 65535. Built-in settings beyond that share this order, and
			// _VCSort then sorts them by name.
			next_builtin_order++;
		}
	}
}

void ProjectSettings::set_initial_value(const String &p_name, const Variant &p_value) {
	CHECK_FAIL_MSG(!props.has(p_name), vformat("Request for nonexistent project setting: '%s'.", p_name));
	// A shallow copy: later changes to a default array or dictionary do not reach it.
	_find(p_name)->initial_value = p_value.duplicate();
}

void ProjectSettings::set_as_basic(const String &p_name, bool p_basic) {
	CHECK_FAIL_MSG(!props.has(p_name), vformat("Request for nonexistent project setting: '%s'.", p_name));
	_find(p_name)->basic = p_basic;
}

void ProjectSettings::set_as_internal(const String &p_name, bool p_internal) {
	CHECK_FAIL_MSG(!props.has(p_name), vformat("Request for nonexistent project setting: '%s'.", p_name));
	_find(p_name)->internal = p_internal;
}

void ProjectSettings::set_restart_if_changed(const String &p_name, bool p_restart) {
	CHECK_FAIL_MSG(!props.has(p_name), vformat("Request for nonexistent project setting: '%s'.", p_name));
	_find(p_name)->restart_if_changed = p_restart;
}

void ProjectSettings::set_ignore_value_in_docs(const String &p_name, bool p_ignore) {
	CHECK_FAIL_MSG(!props.has(p_name), vformat("Request for nonexistent project setting: '%s'.", p_name));
	// Only the documentation generator would read this mark; the run-time keeps nothing.
	(void)p_ignore;
}

void ProjectSettings::set_custom_property_info(const PropertyInfo &p_info) {
	const StringName &prop_name = p_info.name;
	CHECK_FAIL(!props.has(prop_name));
	// A second description for the same name replaces the first. It is kept apart from the
	// setting, so neither _set with null nor clear() removes it.
	custom_property_info[prop_name] = p_info;
}

void ProjectSettings::_add_property_info_bind(const Dictionary &p_info) {
	CHECK_FAIL_MSG(!p_info.has("name"), "Property info is missing \"name\" field.");
	CHECK_FAIL_MSG(!p_info.has("type"), "Property info is missing \"type\" field.");
	if (p_info.has("usage")) {
		// A given usage is only warned about, not refused: _get_property_list works out the usage
		// from the setting's own flags and would overwrite it.
		WARN_MSG("\"usage\" is not supported in add_property_info().");
	}

	PropertyInfo pinfo;
	pinfo.name = p_info["name"];
	CHECK_FAIL(!props.has(pinfo.name));

	// Kept within 32 bits before narrowing, so a huge number cannot wrap into a valid type.
	const int64_t type = p_info["type"];
	// 4294967298 is 2^32 + 2 and would narrow to type 2. Clamped to 2147483647 instead, it fails
	// the index check on the next line, as does a negative number.
	pinfo.type = Variant::Type(type < INT32_MIN ? INT32_MIN : (type > INT32_MAX ? INT32_MAX : type));
	CHECK_INDEX(pinfo.type, Variant::VARIANT_MAX);

	if (p_info.has("hint")) {
		const int64_t hint = p_info["hint"];
		pinfo.hint = PropertyHint(hint < INT32_MIN ? INT32_MIN : (hint > INT32_MAX ? INT32_MAX : hint));
	} else {
		pinfo.hint = PROPERTY_HINT_NONE;
	}
	if (p_info.has("hint_string")) {
		pinfo.hint_string = p_info["hint_string"];
	}
	set_custom_property_info(pinfo);
}

void ProjectSettings::add_hidden_prefix(const String &p_prefix) {
	// Prefixes are tested each time the property list is built, so one added late also hides
	// settings that exist already.
	CHECK_FAIL_MSG(hidden_prefixes.has(p_prefix), vformat("Hidden prefix '%s' already exists.", p_prefix));
	hidden_prefixes.push_back(p_prefix);
}

// ---- Assignment

void ProjectSettings::_register_feature_overrides(const StringName &p_name) {
	// "window/size.mobile.web" splits into the base "window/size" and the tags "mobile" and "web".
	// Both tags are paired with the full key, so having either one is enough for the override to
	// apply.
	const Vector<String> parts = String(p_name).split(".");
	if (parts.size() < 2) {
		return;
	}
	LocalVector<FeatureOverride> &overrides = feature_override_map[StringName(parts[0])];
	for (int i = 1; i < parts.size(); i++) {
		overrides.push_back(FeatureOverride(StringName(parts[i].strip_edges()), p_name));
	}
}

bool ProjectSettings::_set(const StringName &p_name, const Variant &p_value) {
	// The mutex has to be recursive: _queue_settings_changed, called further down with this lock
	// held, locks it again on the same thread.
	MutexLock lock(mutex);

	// An equal value (same type and content) changes nothing and announces nothing.
	if (p_value.get_type() != Variant::NIL) {
		const VariantContainer *existing = _find(p_name);
		// Returning here also skips the side tables, so assigning the same autoload path twice
		// registers it once. Null never takes this shortcut, since it means removal and not a
		// value.
		if (existing && existing->value.hash_compare(p_value, 0, true)) {
			return true;
		}
	}

	const String name = p_name;
	if (p_value.get_type() == Variant::NIL) {
		// The pairs in feature_override_map stay behind when an overriding key goes, which is why
		// both override look-ups check that the key still exists.
		props.erase(p_name);
		if (name.begins_with("autoload/")) {
			const StringName autoload_name = key_second_field(name);
			if (autoloads.has(autoload_name)) {
				remove_autoload(autoload_name);
			}
		} else if (name.begins_with("global_group/")) {
			const StringName group_name = key_second_field(name);
			if (global_groups.has(group_name)) {
				remove_global_group(group_name);
			}
		}
	} else if (name == "_custom_features") {
		// Tags are only ever added; the key itself is not a setting.
		const Vector<String> tags = String(p_value).split(",");
		// "demo,beta" adds two tags. The version is still raised below, so cached readers look
		// their settings up again with the new tags in force.
		for (const String &tag : tags) {
			custom_feature_tags.insert(tag);
		}
	} else {
		if (name.contains(".")) {
			_register_feature_overrides(p_name);
		}

		VariantContainer *existing = _find(p_name);
		if (existing) {
			// Only the value changes; order, flags and initial value stay as they were defined.
			existing->value = p_value;
		} else {
			VariantContainer setting;
			// The first setting created this way gets 65536, the next 65537, so custom settings
			// list in the order they were first assigned.
			setting.order = next_custom_order;
			// Saturates rather than wrapping into the built-in range.
			if (next_custom_order < INT32_MAX) {
				next_custom_order++;
			}
			setting.value = p_value;
			props.insert(p_name, setting);
		}

		if (name.begins_with("autoload_prepend/") || name.begins_with("autoload/")) {
			const String declared = p_value;
			AutoloadInfo autoload;
			autoload.name = key_second_field(name);
			autoload.singleton = declared.begins_with("*");
			autoload.path = (autoload.singleton ? declared.substr(1) : declared).simplify_path();
			add_autoload(autoload, name.begins_with("autoload_prepend/"));
		} else if (name.begins_with("global_group/")) {
			add_global_group(key_second_field(name), String(p_value));
		}
	}

	// Raised with the lock still held and the store already updated. A cached reader that sees the
	// new number must wait for the lock in get_setting_with_override, so it cannot pair the new
	// version with the old value.
	settings_version.fetch_add(1, std::memory_order_acq_rel);
	_queue_settings_changed(p_name);
	// Every name is accepted, since any key may become a setting.
	return true;
}

bool ProjectSettings::_get(const StringName &p_name, Variant &r_ret) const {
	MutexLock lock(mutex);
	const VariantContainer *setting = _find(p_name);
	if (!setting) {
		// False tells Object's get that the name is no setting, which differs from a setting that
		// holds a value.
		return false;
	}
	r_ret = setting->value;
	return true;
}

// Runs through Object's set and so ends in _set: a null value removes the setting, and an equal
// one is ignored.
void ProjectSettings::set_setting(const String &p_name, const Variant &p_value) {
	set(StringName(p_name), p_value);
}

void ProjectSettings::clear(const String &p_name) {
	CHECK_FAIL_MSG(!props.has(p_name), vformat("Request for nonexistent project setting: '%s'.", p_name));
	const StringName name = p_name;
	{
		// Unlike assigning null, this leaves the version and the autoload and group tables alone,
		// so cached readers keep their last value until another change raises the version.
		MutexLock lock(mutex);
		props.erase(name);
	}
	_queue_settings_changed(name);
}

// ---- Look-ups

bool ProjectSettings::has_setting(const String &p_name) const {
	MutexLock lock(mutex);
	return props.has(p_name);
}

Variant ProjectSettings::get_setting(const String &p_name, const Variant &p_default) const {
	if (has_setting(p_name)) {
		return get(StringName(p_name));
	}
	return p_default;
}

Variant ProjectSettings::get_setting_with_override(const StringName &p_name) const {
	MutexLock lock(mutex);

	const HashMap<StringName, LocalVector<FeatureOverride>>::ConstIterator overrides = feature_override_map.find(p_name);
	if (overrides != feature_override_map.end()) {
		// The first pair that applies wins, in assignment order. With "size.mobile" assigned
		// before "size.web", a platform that has both tags gets the "size.mobile" value.
		for (const FeatureOverride &feature_override : overrides->value) {
			if (!platform_has_feature(String(feature_override.first))) {
				continue;
			}
			const VariantContainer *setting = _find(feature_override.second);
			// An applicable tag whose key has been removed does not end the search; later pairs
			// and then the plain key still get their turn.
			if (setting) {
				return setting->value;
			}
		}
	}

	const VariantContainer *setting = _find(p_name);
	if (!setting) {
		WARN_MSG(vformat("Property not found: '%s'.", String(p_name)));
		return Variant();
	}
	return setting->value;
}

Variant ProjectSettings::get_global(const StringName &p_name) {
	CHECK_NULL_V_MSG(singleton, Variant(), vformat("No ProjectSettings instance exists to read '%s' from.", String(p_name)));
	return singleton->get_setting_with_override(p_name);
}

Variant ProjectSettings::get_setting_with_override_and_custom_features(const StringName &p_name, const Vector<String> &p_features) const {
	MutexLock lock(mutex);

	StringName name = p_name;
	const HashMap<StringName, LocalVector<FeatureOverride>>::ConstIterator overrides = feature_override_map.find(p_name);
	if (overrides != feature_override_map.end()) {
		for (const FeatureOverride &feature_override : overrides->value) {
			// Only the registered tag is lowercased, so p_features must hold lowercase names:
			// "mobile" matches a key ending in ".Mobile", while "Mobile" in p_features matches
			// nothing.
			if (p_features.has(String(feature_override.first).to_lower()) && props.has(feature_override.second)) {
				name = feature_override.second;
				break;
			}
		}
	}

	const VariantContainer *setting = _find(name);
	if (!setting) {
		WARN_MSG("Property not found: " + String(name));
		return Variant();
	}
	return setting->value;
}

int ProjectSettings::get_order(const String &p_name) const {
	CHECK_FAIL_V_MSG(!props.has(p_name), -1, vformat("Request for nonexistent project setting: '%s'.", p_name));
	return _find(p_name)->order;
}

bool ProjectSettings::has_custom_feature_tag(const String &p_tag) const {
	return custom_feature_tags.has(p_tag);
}

// ---- Property list and revert values

void ProjectSettings::_get_property_list(List<PropertyInfo> *p_list) const {
	MutexLock lock(mutex);

	// Settings with equal orders do not collide in this set, because the comparison falls back on
	// the name, which is unique in the store.
	RBSet<_VCSort> sorted;
	// Base name → its overrides, in the order the store yields them.
	HashMap<String, LocalVector<_VCSort>> overrides_of;

	for (const KeyValue<StringName, VariantContainer> &entry : props) {
		const VariantContainer &setting = entry.value;
		_VCSort record;
		record.name = entry.key;
		record.type = setting.value.get_type();
		record.order = setting.order;

		bool hidden = setting.internal;
		for (uint32_t i = 0; !hidden && i < hidden_prefixes.size(); i++) {
			hidden = record.name.begins_with(hidden_prefixes[i]);
		}
		// Hidden settings lose only the editor flag and keep the storage flag, so they are still
		// reported as stored.
		record.flags = hidden ? PROPERTY_USAGE_STORAGE : (PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_EDITOR);
		if (setting.internal) {
			record.flags |= PROPERTY_USAGE_INTERNAL;
		}
		if (setting.basic) {
			record.flags |= PROPERTY_USAGE_EDITOR_BASIC_SETTING;
		}
		if (setting.restart_if_changed) {
			record.flags |= PROPERTY_USAGE_RESTART_IF_CHANGED;
		}

		// An override is listed right after its base when the base exists (last-dot rule).
		const int dot = record.name.rfind(".");
		if (dot != -1) {
			const String base = record.name.substr(0, dot);
			// "window/size.mobile" goes under "window/size" if that is stored. Otherwise it is an
			// ordinary record, sorted by its own order.
			if (props.has(base)) {
				overrides_of[base].push_back(record);
				continue;
			}
		}
		sorted.insert(record);
	}

	const auto describe = [&](const _VCSort &p_record, const PropertyInfo *p_base_info) {
		const HashMap<StringName, PropertyInfo>::ConstIterator own_info = custom_property_info.find(p_record.name);
		// A setting's own description wins, then that of its base, so an override shows the base's
		// hint without registering one. With neither, the type comes from the stored value.
		const PropertyInfo *info = own_info != custom_property_info.end() ? &own_info->value : p_base_info;
		if (info) {
			PropertyInfo copy = *info;
			// The description may belong to the base, and its usage does not reflect the setting's
			// flags, so both fields are replaced in the copy.
			copy.name = p_record.name;
			copy.usage = p_record.flags;
			p_list->push_back(copy);
		} else {
			p_list->push_back(PropertyInfo(p_record.type, p_record.name, PROPERTY_HINT_NONE, String(), p_record.flags));
		}
	};

	for (const _VCSort &record : sorted) {
		describe(record, nullptr);
		const HashMap<String, LocalVector<_VCSort>>::ConstIterator overrides = overrides_of.find(record.name);
		if (overrides == overrides_of.end()) {
			continue;
		}
		const HashMap<StringName, PropertyInfo>::ConstIterator base_info = custom_property_info.find(record.name);
		for (const _VCSort &override_record : overrides->value) {
			describe(override_record, base_info != custom_property_info.end() ? &base_info->value : nullptr);
		}
	}
}

bool ProjectSettings::_property_can_revert(const StringName &p_name) const {
	// Keys starting with "editor_overrides" are stored like others but never offer a revert.
	return props.has(p_name) && !String(p_name).begins_with("editor_overrides");
}

bool ProjectSettings::_property_get_revert(const StringName &p_name, Variant &r_property) const {
	const VariantContainer *setting = _find(p_name);
	if (!setting) {
		return false;
	}
	// Handing out a duplicate keeps a caller that edits a returned array or dictionary from
	// altering the stored default. Where no initial value was ever set this gives null, and
	// assigning that back removes the setting.
	r_property = setting->initial_value.duplicate();
	return true;
}

// ---- Upgrading settings read from older files

void ProjectSettings::_upgrade_from_version(int p_from_version) {
	// One branch at most runs per call: versions up to 3 convert input actions, 4 to 6 convert the
	// boot splash flag, and 7 or later change nothing.
	if (p_from_version <= 3) {
		// Input actions were plain event arrays; they became {deadzone, events}. Replaced in
		// place: a file load is not a change.
		for (KeyValue<StringName, VariantContainer> &entry : props) {
			// An action that is already a dictionary is left alone, so only the old array form
			// gets wrapped.
			if (!String(entry.key).begins_with("input/") || entry.value.value.get_type() != Variant::ARRAY) {
				continue;
			}
			Dictionary action;
			action["deadzone"] = 0.5;
			action["events"] = entry.value.value;
			entry.value.value = action;
		}
	} else if (p_from_version <= 6) {
		const StringName fullsize = "application/boot_splash/fullsize";
		if (has_setting(fullsize)) {
			// Read before the old key is removed below. True becomes stretch mode 1 and false
			// becomes 0; both writes go through set(), so unlike the input actions they count as
			// changes.
			const bool was_fullsize = get(fullsize);
			set("application/boot_splash/stretch_mode", was_fullsize ? 1 : 0);
			set(fullsize, Variant());
		}
	}
}

// ---- Change announcements

void ProjectSettings::_queue_settings_changed(const StringName &p_name) {
	{
		// The name is recorded before anything can return early, so a change that cannot be
		// announced now is still listed at the next emission.
		MutexLock lock(mutex);
		changed_setting_names.insert(p_name);
	}

	// Before the queue has pages (early start-up) the names wait for a later change.
	CallQueue *queue = MessageQueue::get_singleton();
	if (queue == nullptr || queue->get_max_buffer_usage() == 0) {
		return;
	}
	// The exchange tests and arms in one step, so of several threads changing settings at once
	// only one queues a call. Fifty assignments before the queue is flushed lead to one signal.
	if (change_signal_pending.exchange(true, std::memory_order_acq_rel)) {
		return; // The pending emission covers this change too.
	}
	// A method-pointer callable does nothing when this object is gone by the time it runs.
	const Error err = queue->push_callablep(callable_mp(this, &ProjectSettings::_emit_settings_changed, "ProjectSettings::_emit_settings_changed"), nullptr, 0);
	if (err != OK) {
		// Nothing was queued: disarm so a later change can try again rather than never announcing.
		change_signal_pending.store(false, std::memory_order_release);
	}
}

void ProjectSettings::_emit_settings_changed() {
	// Disarmed before the handlers run, so a setting changed inside a handler can queue a further
	// emission. A direct call with nothing pending emits nothing.
	if (!change_signal_pending.exchange(false, std::memory_order_acq_rel)) {
		return;
	}
	// Emitted before this method takes the lock, so other threads are not held up by slow
	// handlers.
	emit_signalp("settings_changed", nullptr, 0);
	// Emptied only after the handlers ran, so they can still ask what changed.
	MutexLock lock(mutex);
	changed_setting_names.clear();
}

PackedStringArray ProjectSettings::get_changed_settings() const {
	MutexLock lock(mutex);
	PackedStringArray names;
	for (const StringName &name : changed_setting_names) {
		names.push_back(name);
	}
	return names;
}

bool ProjectSettings::check_changed_settings_in_group(const String &p_prefix) const {
	MutexLock lock(mutex);
	for (const StringName &name : changed_setting_names) {
		// A plain text match: "display" also finds "display_extra/size", so pass "display/" to
		// test one group.
		if (String(name).begins_with(p_prefix)) {
			return true;
		}
	}
	return false;
}

// ---- Script interface

void ProjectSettings::_bind_methods() {
	ClassDB::bind_method("has_setting", &ProjectSettings::has_setting);
	ClassDB::bind_method("set_setting", &ProjectSettings::set_setting);
	// Arguments after the method pointer are defaults for the last parameters: here a script may
	// leave out p_default and gets null for a missing setting.
	ClassDB::bind_method("get_setting", &ProjectSettings::get_setting, Variant());
	ClassDB::bind_method("get_setting_with_override", &ProjectSettings::get_setting_with_override);
	ClassDB::bind_method("get_global_class_list", &ProjectSettings::get_global_class_list);
	ClassDB::bind_method("get_setting_with_override_and_custom_features", &ProjectSettings::get_setting_with_override_and_custom_features);
	ClassDB::bind_method("set_order", &ProjectSettings::set_order);
	ClassDB::bind_method("get_order", &ProjectSettings::get_order);
	ClassDB::bind_method("set_initial_value", &ProjectSettings::set_initial_value);
	ClassDB::bind_method("set_as_basic", &ProjectSettings::set_as_basic);
	ClassDB::bind_method("set_as_internal", &ProjectSettings::set_as_internal);
	ClassDB::bind_method("add_property_info", &ProjectSettings::_add_property_info_bind);
	ClassDB::bind_method("set_restart_if_changed", &ProjectSettings::set_restart_if_changed);
	ClassDB::bind_method("clear", &ProjectSettings::clear);
	ClassDB::bind_method("localize_path", &ProjectSettings::localize_path);
	ClassDB::bind_method("globalize_path", &ProjectSettings::globalize_path);
	ClassDB::bind_method("save", &ProjectSettings::save);
	// With only a pack path given, a script call replaces existing files and reads from offset 0.
	// The bound wrapper has no p_main_pack parameter, so scripts cannot pass one.
	ClassDB::bind_method("load_resource_pack", &ProjectSettings::_load_resource_pack_bind, true, 0);
	ClassDB::bind_method("save_custom", &ProjectSettings::_save_custom_bind);
	ClassDB::bind_method("get_changed_settings", &ProjectSettings::get_changed_settings);
	ClassDB::bind_method("check_changed_settings_in_group", &ProjectSettings::check_changed_settings_in_group);

	// The name must stay identical to the one _emit_settings_changed emits.
	ClassDB::add_signal(get_class_static(), MethodInfo("settings_changed"));
}

// ---- Lifetime

ProjectSettings::ProjectSettings() {
	FATAL_IF_MSG(singleton != nullptr, "Instantiating a new ProjectSettings singleton is not supported.");
	// Has to come before the built-in definitions: define_global reaches the store through the
	// singleton and would only report an error while it is null.
	singleton = this;
	// With the built-in input actions when the input map exists already.
	define_builtin_settings();
}

ProjectSettings::~ProjectSettings() {
	// Non-null only when the settings created the registry themselves, so one made by start-up
	// code is not deleted here.
	if (owned_pack_registry) {
		memdelete(owned_pack_registry);
		owned_pack_registry = nullptr;
	}
	if (singleton == this) {
		singleton = nullptr;
	}
}
