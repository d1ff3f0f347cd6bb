// Test support for scripts loaded from files: the module at the servers level with the languages
// initialised, project settings whose "res://" is a fresh temporary folder (for resource paths and
// autoloads), helpers that write script files and load them through the resource loader.
#pragma once

#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/register_types.h"

#include "core/config/project_settings.h"
#include "core/io/resource_loader.h"
#include "core/object/script_language.h"
#include "core/os/thread.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace qzscript_runtime_test {

// Every test ends with the module down and no live object.
class RuntimeFilesTest : public ObjectLeakCheckTest {
protected:
	TempFolder folder;
	ProjectSettings *settings = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		qzscript_test::register_class_stand_ins();
		settings = memnew(ProjectSettings);
		settings->set_resource_path(String::parse_utf8(folder.get().c_str()));
		initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
		qzscript_test::prepare_analyzer_environment();
		ScriptServer::init_languages();
		ASSERT_FALSE(folder.get().empty());
	}
	void TearDown() override {
		ScriptServer::global_classes_clear();
		ScriptServer::finish_languages();
		uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
		memdelete(settings);
		ObjectLeakCheckTest::TearDown();
	}

	// Writes the file and returns its absolute path.
	String cache_file(const char *p_name, const std::string &p_text) {
		std::ofstream out(folder.join(p_name), std::ios::binary | std::ios::trunc);
		out << p_text;
		return String::parse_utf8(folder.join(p_name).c_str());
	}
	// Writes the file and returns its "res://" path.
	String res_file(const char *p_name, const std::string &p_text) {
		cache_file(p_name, p_text);
		return String("res://") + p_name;
	}

	// A global class as the project's class list declares it.
	static void declare_global_class(const char *p_name, const char *p_base, const String &p_path) {
		ScriptServer::add_global_class(p_name, p_base, "QZScript", p_path, false, false);
	}

	static Ref<QZScript> load_script(const String &p_path, ResourceLoader::CacheMode p_mode = ResourceLoader::CACHE_MODE_REUSE) {
		Error err = FAILED;
		Ref<QZScript> script = ResourceLoader::load(p_path, "", p_mode, &err);
		EXPECT_EQ(err, OK) << p_path.utf8().get_data();
		return script;
	}

	// Calls p_method on a new object carrying p_script.
	static Variant call_on_new(const Ref<QZScript> &p_script, const char *p_method, const std::vector<Variant> &p_args = {}) {
		Callable::CallError error;
		Variant object = p_script->_new(nullptr, 0, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		Variant result = qzscript_compiler_test::call_method(object, p_method, p_args, &error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
		if (Object *plain = object.get_validated_object(); plain && !Object::down_cast<RefCounted>(plain)) {
			memdelete(plain);
		}
		return result;
	}
};

} // namespace qzscript_runtime_test
