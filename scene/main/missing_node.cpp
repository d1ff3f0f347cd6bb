// MissingNode: recording the stored properties while a scene is being built, answering and
// listing them afterwards, and the warnings that say what the node replaces.
#include "scene/main/missing_node.h"

#include "core/object/class_db.h"
#include "core/string/translation_server.h"

bool MissingNode::_set(const StringName &p_name, const Variant &p_value) {
	// While recording, every name is kept; afterwards only the recorded names are taken, so
	// edits of the stored values save again and other names go to the rest of the object.
	return property_values.set(p_name, p_value);
}

bool MissingNode::_get(const StringName &p_name, Variant &r_ret) const {
	return property_values.get(p_name, r_ret);
}

void MissingNode::_get_property_list(List<PropertyInfo> *p_list) const {
	property_values.list(p_list);
}

PackedStringArray MissingNode::collect_configuration_warnings() const {
	PackedStringArray warnings = Node::collect_configuration_warnings();
	if (!original_scene.is_empty()) {
		warnings.push_back(vformat(TranslationServer::translate_text("This node was an instance of scene '%s', which was no longer available when this scene was loaded."), original_scene));
		warnings.push_back(TranslationServer::translate_text("Saving current scene will discard instance and all its properties, including editable children edits (if existing)."));
	} else if (!original_class.is_empty()) {
		warnings.push_back(vformat(TranslationServer::translate_text("This node was saved as class type '%s', which was no longer available when this scene was loaded."), original_class));
		warnings.push_back(TranslationServer::translate_text("Data from the original node is kept as a placeholder until this type of node is available again. It can hence be safely re-saved without risk of data loss."));
	} else {
		warnings.push_back(TranslationServer::translate_text("Unrecognized missing node. Check scene dependency errors for details."));
	}
	return warnings;
}

void MissingNode::_bind_methods() {
	const StringName cls = get_class_static();
	ClassDB::bind_method("set_original_class", &MissingNode::set_original_class);
	ClassDB::bind_method("get_original_class", &MissingNode::get_original_class);
	ClassDB::bind_method("set_original_scene", &MissingNode::set_original_scene);
	ClassDB::bind_method("get_original_scene", &MissingNode::get_original_scene);
	ClassDB::bind_method("set_recording_properties", &MissingNode::set_recording_properties);
	ClassDB::bind_method("is_recording_properties", &MissingNode::is_recording_properties);
	ClassDB::bind_method("set_recording_signals", &MissingNode::set_recording_signals);
	ClassDB::bind_method("is_recording_signals", &MissingNode::is_recording_signals);

	// Reachable from scripts, but neither saved nor shown.
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "original_class", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_original_class", "get_original_class");
	ClassDB::add_property(cls, PropertyInfo(Variant::STRING, "original_scene", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_original_scene", "get_original_scene");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "recording_properties", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_recording_properties", "is_recording_properties");
	ClassDB::add_property(cls, PropertyInfo(Variant::BOOL, "recording_signals", PROPERTY_HINT_NONE, "", PROPERTY_USAGE_NONE), "set_recording_signals", "is_recording_signals");
}
