// The module's whole life, twice over: initialised at the core, servers and scene levels, used (a
// global class extending another file, an autoload-like named global, a script that prints), then
// uninitialised in reverse order, leaving no live object, no language, no cache, an empty utility
// table and an annotation table that fills again on the next round.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_utility_functions.h"
#include "modules/qzscript/register_types.h"

#include "core/io/resource_loader.h"
#include "core/object/script_language.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(QZScriptModuleLifecycle, TwoRoundsAtEveryLevelLeaveNothing) {
	register_unix_file_access();
	qzscript_test::register_class_stand_ins();
	qzscript_test::prepare_analyzer_environment();
	QZScriptUtilityFunctions::unregister_functions();
	const uint32_t objects_before = ObjectDB::get_object_count();
	TempFolder folder;
	const auto write = [&](const char *p_name, const char *p_text) {
		std::ofstream out(folder.join(p_name), std::ios::binary);
		out << p_text;
		return String::parse_utf8(folder.join(p_name).c_str());
	};
	const String base = write("module_base.qz", "class_name ModuleBase\nextends RefCounted\nfunc greet() -> String:\n\treturn \"hello from \" + name()\nfunc name() -> String:\n\treturn \"base\"\n");
	const String derived = write("module_derived.qz", "extends ModuleBase\nfunc name() -> String:\n\treturn \"derived \" + str(Score)\nfunc show() -> void:\n\tprint(greet())\n");

	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		// Only the servers level does anything.
		initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_CORE);
		EXPECT_EQ(QZScriptLanguage::get_singleton(), nullptr);
		EXPECT_EQ(QZScriptCache::get_singleton(), nullptr);
		initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
		initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SCENE);
		QZScriptLanguage *language = QZScriptLanguage::get_singleton();
		ASSERT_NE(language, nullptr);
		EXPECT_NE(QZScriptCache::get_singleton(), nullptr);
		EXPECT_TRUE(QZScriptUtilityFunctions::function_exists("dict_to_inst"));
		EXPECT_EQ(ResourceLoader::get_resource_type("x.QZ"), "QZScript");
		EXPECT_EQ(ResourceLoader::get_resource_type("x.qzc"), "QZScript");
		EXPECT_TRUE(ClassDB::can_instantiate("QZScript"));
		ScriptServer::init_languages();
		// Named globals are what start-up makes of autoloads.
		language->add_named_global_constant("Score", 12);
		ScriptServer::add_global_class("ModuleBase", "RefCounted", "QZScript", base, false, false);

		const int fills_before = QZScriptParser::get_annotation_registry_fill_count();
		List<MethodInfo> annotations;
		language->get_public_annotations(&annotations);
		EXPECT_EQ(annotations.size(), 36);
		EXPECT_EQ(QZScriptParser::get_annotation_registry_fill_count(), fills_before + 1);

		{
			Ref<QZScript> script = ResourceLoader::load(derived);
			ASSERT_TRUE(script.is_valid());
			ASSERT_TRUE(script->is_valid());
			Callable::CallError error;
			Variant object = script->_new(nullptr, 0, error);
			testing::internal::CaptureStdout();
			qzscript_compiler_test::call_method(object, "show");
			EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello from derived 12\n");
		}

		ScriptServer::global_classes_clear();
		ScriptServer::finish_languages();
		uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SCENE);
		uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
		uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_CORE);
		EXPECT_EQ(QZScriptLanguage::get_singleton(), nullptr);
		EXPECT_EQ(QZScriptCache::get_singleton(), nullptr);
		EXPECT_FALSE(QZScriptUtilityFunctions::function_exists("dict_to_inst"));
		EXPECT_EQ(ResourceLoader::get_resource_type("x.qz"), "");
		EXPECT_EQ(ScriptServer::get_language_count(), 0);
		EXPECT_EQ(ObjectDB::get_object_count(), objects_before);
	}
	// The other tests of this program expect the table the environment filled.
	QZScriptUtilityFunctions::register_functions();
}

} // namespace
