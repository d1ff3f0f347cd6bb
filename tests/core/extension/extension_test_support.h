// Test helpers for the native-extension machinery: an environment with the OS, the engine and
// project settings, the classes the extensions derive from, and a filled interface table; the
// event log the test extension writes to; temporary configuration files; and the stand-ins for the
// few value and object functions the test extension needs where the table does not offer them yet.
#pragma once

#include "core/config/engine.h"
#include "core/config/project_settings.h"
#include "core/extension/qzextension.h"
#include "core/extension/qzextension_interface_functions.h"
#include "core/extension/qzextension_function_loader.h"
#include "core/extension/qzextension_library_loader.h"
#include "core/extension/qzextension_manager.h"
#include "core/extension/qzextension_resource_loader.h"
#include "core/extension/zunar_instance.h"
#include "core/io/resource_loader.h"
#include "core/math/a_star.h"
#include "core/object/class_db.h"
#include "core/os/main_loop.h"
#include "core/variant/variant_internal.h"
#include "platform/linux/os_linux.h"
#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" QZExtensionBool zunar_linked_test_module_init(QZExtensionInterfaceGetProcAddress p_get_proc_address, QZExtensionClassLibraryPtr p_library, QZExtensionInitialization *r_initialization);

namespace extension_test {

inline std::vector<std::string> &events() {
	static std::vector<std::string> list;
	return list;
}

inline std::string text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// The folder of the built test extension and of the temporary configuration files.
inline std::string module_dir() {
	return ZUNAR_TEST_EXTENSION_DIR;
}
inline std::string module_path() {
	return module_dir() + "/test_extension.linux.x86_64.so";
}

inline std::string write_file(const std::string &p_name, const std::string &p_content) {
	const std::string path = module_dir() + "/" + std::to_string(getpid()) + "_" + p_name;
	std::ofstream out(path, std::ios::binary);
	out << p_content;
	return path;
}

// A configuration file naming the test extension; p_extra adds lines to [configuration].
inline std::string write_config(const std::string &p_name, const std::string &p_extra = std::string(), const std::string &p_entry = "zunar_test_module_init") {
	return write_file(p_name, "[configuration]\nentry_symbol = \"" + p_entry + "\"\ncompatibility_minimum = \"4.1\"\n" + p_extra +
					"\n[libraries]\nlinux.x86_64 = \"test_extension.linux.x86_64.so\"\n");
}

// ---- Stand-ins, registered only under names the table does not have.

namespace standin {
inline void log(const char *p_event) {
	events().push_back(p_event);
}
inline void string_name_new(QZExtensionUninitializedStringNamePtr r_dest, const char *p_text, QZExtensionBool) {
	memnew_placement(r_dest, StringName(p_text));
}
inline void string_new(QZExtensionUninitializedStringPtr r_dest, const char *p_text) {
	memnew_placement(r_dest, String(String::parse_utf8(p_text)));
}
inline QZExtensionInt string_to_utf8(QZExtensionConstStringPtr p_self, char *r_text, QZExtensionInt p_max) {
	const CharString utf8 = static_cast<const String *>(p_self)->utf8();
	const QZExtensionInt length = utf8.length();
	if (r_text) {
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
	return nullptr;
}

template <typename F>
void offer(const char *p_name, F p_function) {
	if (!QZExtension::has_interface_function(p_name)) {
		QZExtension::register_interface_function(p_name, reinterpret_cast<QZExtensionInterfaceFunctionPtr>(reinterpret_cast<void (*)()>(p_function)));
	}
}
} // namespace standin

// Fills the interface table: the engine's own functions, then the stand-ins and the event log.
inline void fill_interface_table() {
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

class Environment : public testing::Environment {
	OS_Linux *os = nullptr;
	Engine *engine = nullptr;
	ProjectSettings *settings = nullptr;

public:
	void SetUp() override {
		os = new OS_Linux;
		engine = new Engine;
		settings = memnew(ProjectSettings);
		settings->set_resource_path(String::parse_utf8(module_dir().c_str()));
		free_class_db_at_exit();
		ClassDB::register_class<Object>();
		ClassDB::register_class<RefCounted>();
		ClassDB::register_class<Resource>();
		ClassDB::register_class<MainLoop>();
		ClassDB::register_class<ResourceFormatLoader>();
		ClassDB::register_class<AStar2D>();
		ClassDB::register_class<QZExtension>();
		ClassDB::register_abstract_class<QZExtensionManager>();
		ClassDB::register_abstract_class<ZunarInstance>();
		fill_interface_table();
	}
	void TearDown() override {
		QZExtension::finalize_qzextensions();
		memdelete(settings);
		delete engine;
		delete os;
	}
};

namespace detail {
inline testing::Environment *const registered_environment = testing::AddGlobalTestEnvironment(new Environment);
} // namespace detail

// Each test gets a manager of its own (the one instance while it lives) and an empty event log.
class ExtensionTest : public ObjectLeakCheckTest {
protected:
	QZExtensionManager *manager = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		events().clear();
		manager = memnew(QZExtensionManager);
	}
	void TearDown() override {
		memdelete(manager);
		ObjectLeakCheckTest::TearDown();
	}

	// Whether the log holds p_event, and how often.
	static int count(const std::string &p_event) {
		int n = 0;
		for (const std::string &e : events()) {
			n += e == p_event;
		}
		return n;
	}
};

} // namespace extension_test
