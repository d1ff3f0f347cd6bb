// Stand-ins for the few value and object functions of the interface table that the test extension
// needs, registered only under names the table does not hold yet, and the event log the test
// extension writes to ("zunar_test_log"). Shared by the extension tests and the benchmark.
#pragma once

#include "core/extension/qzextension.h"
#include "core/extension/qzextension_interface_functions.h"
#include "core/object/class_db.h"
#include "core/variant/variant_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace extension_test {

// Supplies C-style functions through which an extension library can create, read and destroy
// strings, names, integers and objects, and a log that records what the library reports.
// fill_interface_table() registers the engine's functions first and then offers these, so a name
// that already has a function keeps it. The log is one list for the whole process, created on
// first use, and tests clear it before they count events.
inline std::vector<std::string> &events() {
	static std::vector<std::string> list;
	return list;
}

namespace standin {
inline void log(const char *p_event) {
	events().push_back(p_event);
}
inline void string_name_new(QZExtensionUninitializedStringNamePtr r_dest, const char *p_text, QZExtensionBool) {
	// Constructs in place, because the destination is raw storage that holds no object yet. The
	// library has to end the value's life later through the matching pointer destructor.
	memnew_placement(r_dest, StringName(p_text));
}
inline void string_new(QZExtensionUninitializedStringPtr r_dest, const char *p_text) {
	memnew_placement(r_dest, String(String::parse_utf8(p_text)));
}
inline QZExtensionInt string_to_utf8(QZExtensionConstStringPtr p_self, char *r_text, QZExtensionInt p_max) {
	const CharString utf8 = static_cast<const String *>(p_self)->utf8();
	const QZExtensionInt length = utf8.length();
	// A null buffer asks for the length alone, so a caller can measure first and copy afterwards.
	if (r_text) {
		// Copies at most p_max bytes and adds no terminator. With 5 bytes of text and room for 3,
		// three are copied and 5 is still returned, which tells the caller that the text was cut.
		// The cut may fall inside a multi-byte character.
		memcpy(r_text, utf8.get_data(), size_t(MIN(length, p_max)));
	}
	return length;
}
inline QZExtensionObjectPtr construct_object2(QZExtensionConstStringNamePtr p_class) {
	return ClassDB::instantiate_without_notification(*static_cast<const StringName *>(p_class));
}
inline void set_instance(QZExtensionObjectPtr p_object, QZExtensionConstStringNamePtr p_class, void *p_instance) {
	ClassDB::set_object_extension_instance(static_cast<Object *>(p_object), *static_cast<const StringName *>(p_class), p_instance);
}
inline QZExtensionVariantType variant_get_type(QZExtensionConstVariantPtr p_value) {
	return static_cast<const Variant *>(p_value)->get_type();
}
inline void int_to_variant(QZExtensionUninitializedVariantPtr r_dest, QZExtensionTypePtr p_value) {
	// The source must point to a 64-bit integer, the form in which INT values cross the interface.
	memnew_placement(r_dest, Variant(*static_cast<const int64_t *>(p_value)));
}
inline void variant_to_int(QZExtensionUninitializedTypePtr r_dest, QZExtensionVariantPtr p_value) {
	*static_cast<int64_t *>(r_dest) = *VariantInternalAccess::get_int(static_cast<Variant *>(p_value));
}
inline void destroy_string_name(QZExtensionTypePtr p_value) {
	static_cast<StringName *>(p_value)->~StringName();
}
inline void destroy_string(QZExtensionTypePtr p_value) {
	static_cast<String *>(p_value)->~String();
}
inline void *from_type(QZExtensionVariantType p_type) {
	// INT is the one type with a converter here; other types get null, which the caller has to
	// check before calling.
	return p_type == Variant::INT ? reinterpret_cast<void *>(&int_to_variant) : nullptr;
}
inline void *to_type(QZExtensionVariantType p_type) {
	return p_type == Variant::INT ? reinterpret_cast<void *>(&variant_to_int) : nullptr;
}
inline void *destructor(QZExtensionVariantType p_type) {
	if (p_type == Variant::STRING_NAME) {
		return reinterpret_cast<void *>(&destroy_string_name);
	}
	if (p_type == Variant::STRING) {
		return reinterpret_cast<void *>(&destroy_string);
	}
	// Other types have no destructor here and yield null.
	return nullptr;
}

template <typename F>
void offer(const char *p_name, F p_function) {
	if (!QZExtension::has_interface_function(p_name)) {
		// The cast drops the signature. Whoever looks the function up must cast it back to exactly
		// the type it was defined with before calling it.
		QZExtension::register_interface_function(p_name, reinterpret_cast<QZExtensionInterfaceFunctionPtr>(reinterpret_cast<void (*)()>(p_function)));
	}
}
} // namespace standin

// Fills the interface table: the engine's own functions, then the stand-ins and the event log.
inline void fill_interface_table() {
	// Must come before the offers: they look at what is already in the table, and offered first
	// they would take names meant for the engine's functions.
	QZExtension::initialize_qzextensions();
	standin::offer("zunar_test_log", &standin::log);
	standin::offer("string_name_new_with_latin1_chars", &standin::string_name_new);
	standin::offer("string_new_with_utf8_chars", &standin::string_new);
	standin::offer("string_to_utf8_chars", &standin::string_to_utf8);
	standin::offer("classdb_construct_object2", &standin::construct_object2);
	standin::offer("object_set_instance", &standin::set_instance);
	standin::offer("variant_get_type", &standin::variant_get_type);
	standin::offer("get_variant_from_type_constructor", &standin::from_type);
	standin::offer("get_variant_to_type_constructor", &standin::to_type);
	standin::offer("variant_get_ptr_destructor", &standin::destructor);
}

} // namespace extension_test
