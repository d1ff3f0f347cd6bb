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
#include "tests/core/extension/extension_standins.h"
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

// Brought up by the first extension test of the process (other test files of this folder set up
// their own world) and taken down at the end of the run.
class Environment : public testing::Environment {
	static inline OS_Linux *os = nullptr;
	static inline Engine *engine = nullptr;
	static inline ProjectSettings *settings = nullptr;

public:
	static void ensure() {
		if (os) {
			return;
		}
		os = new OS_Linux;
		engine = new Engine;
		settings = memnew(ProjectSettings);
		settings->set_resource_path(String::parse_utf8(module_dir().c_str()));
		settings->set_project_data_dir_name(".zunar");
		free_class_db_at_exit();
		// The value functions of the interface (converters, pointer destructors) read these tables.
		Variant::register_builtin_tables();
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
		if (!os) {
			return;
		}
		QZExtension::finalize_qzextensions();
		Variant::unregister_builtin_tables();
		memdelete(settings);
		delete engine;
		delete os;
		settings = nullptr;
		engine = nullptr;
		os = nullptr;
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
		Environment::ensure();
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
