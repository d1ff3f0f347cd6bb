// The QZScript language as the engine's script language: its registration with the script server,
// its identity and globals, and ".qz" files loaded from disk through the resource loader into
// compiled scripts that attach to objects; the saver writes a script's text back.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include "modules/qzscript/qzscript_resource_format.h"
#include "modules/qzscript/register_types.h"

#include "core/config/project_settings.h"
#include "core/io/file_access.h"
#include "core/io/resource_loader.h"
#include "core/io/resource_saver.h"
#include "core/object/script_language.h"
#include "drivers/unix/file_access_unix.h"
#include "tests/error_capture.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The message of the last report (the text a failing check adds to its condition).
std::string runtime_last_message(const ErrorCapture &p_capture) {
	// An empty list gives an empty string, because back() on an empty vector is undefined.
	return p_capture.errors.empty() ? std::string() : p_capture.errors.back().message;
}

// Brings the module up at the servers level and initialises the languages, as start-up does, and
// takes it down again after the test; every test ends with no live object.
class QZScriptRuntimeLoading : public ObjectLeakCheckTest {
protected:
	// The folder is a member, so the files in it last until after TearDown().
	TempFolder folder;

	// The order matters: the module has to be up before init_languages(), since bringing it up is
	// what adds the language to the script server.
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		register_unix_file_access();
		qzscript_test::register_class_stand_ins();
		initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
		qzscript_test::prepare_analyzer_environment();
		ScriptServer::init_languages();
		// A fatal failure here makes the test framework skip the test body but still run
		// TearDown().
		ASSERT_FALSE(folder.get().empty());
	}
	// This undoes SetUp() in reverse. The languages finish while the module is still up, and the
	// base class comes last, so that its check sees the state after everything has been released.
	void TearDown() override {
		ScriptServer::finish_languages();
		uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
		ObjectLeakCheckTest::TearDown();
	}

	// Writes p_text to p_name in the test folder and returns the file's path.
	String write_runtime_file(const char *p_name, const std::string &p_text) {
		// Binary mode writes the bytes exactly as given, which the invalid UTF-8 test needs. The
		// stream closes when the method returns, so the text is on disk before a caller loads it.
		std::ofstream out(folder.join(p_name), std::ios::binary);
		out << p_text;
		return String::parse_utf8(folder.join(p_name).c_str());
	}

	std::string read_runtime_file(const char *p_name) {
		// The bytes come back unchanged, so tests can compare them with the text they saved. A
		// file that cannot be opened reads as an empty string.
		std::ifstream in(folder.join(p_name), std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
};

TEST_F(QZScriptRuntimeLoading, LanguageJoinsTheScriptServer) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	ASSERT_NE(language, nullptr);
	bool found = false;
	for (int i = 0; i < ScriptServer::get_language_count(); i++) {
		found = found || ScriptServer::get_language(i) == language;
	}
	EXPECT_TRUE(found);
	EXPECT_EQ(language->get_name(), "QZScript");
	EXPECT_EQ(language->get_type(), "QZScript");
	EXPECT_EQ(language->get_extension(), "qz");
	// The language answers for its own type name alone, while the resource loader tested further
	// down also accepts the base type "Script".
	EXPECT_TRUE(language->handles_global_class_type("QZScript"));
	EXPECT_FALSE(language->handles_global_class_type("Script"));
	EXPECT_TRUE(language->supports_builtin_mode());
	EXPECT_TRUE(language->can_inherit_from_file());
	// The language names its source extension; the loader also reads token streams.
	List<String> extensions;
	language->get_recognized_extensions(&extensions);
	ASSERT_EQ(extensions.size(), 1);
	EXPECT_EQ(extensions.front()->get(), "qz");
	List<String> loader_extensions;
	ResourceFormatLoaderQZScript().get_recognized_extensions(&loader_extensions);
	ASSERT_EQ(loader_extensions.size(), 2);
	EXPECT_EQ(loader_extensions.back()->get(), "qzc");
}

TEST_F(QZScriptRuntimeLoading, ReservedAndControlFlowWords) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	const Vector<String> words = language->get_reserved_words();
	// The first and last entries are checked along with the count, so a change in the order at
	// either end shows up too.
	EXPECT_EQ(words.size(), 43);
	EXPECT_EQ(words[0], "break");
	EXPECT_EQ(words[42], "void");
	EXPECT_TRUE(words.has("yield"));
	EXPECT_TRUE(words.has("trait"));
	struct Case {
		const char *word;
		bool control_flow;
	};
	// "pass" and "when" count as control flow while "await" does not, and an empty word is simply
	// answered with false.
	for (const Case &c : { Case{ "for", true }, Case{ "when", true }, Case{ "pass", true }, Case{ "func", false }, Case{ "await", false }, Case{ "", false } }) {
		EXPECT_EQ(language->is_control_flow_keyword(c.word), c.control_flow) << c.word;
	}
}

TEST_F(QZScriptRuntimeLoading, InitRegistersTheGlobals) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	EXPECT_EQ(double(language->get_any_global_constant("PI")), 3.141592653589793);
	EXPECT_EQ(double(language->get_any_global_constant("TAU")), 6.283185307179586);
	EXPECT_TRUE(std::isinf(double(language->get_any_global_constant("INF"))));
	EXPECT_TRUE(std::isnan(double(language->get_any_global_constant("NAN"))));
	// The public constants are the same math constants.
	List<Pair<String, Variant>> public_constants;
	language->get_public_constants(&public_constants);
	ASSERT_EQ(public_constants.size(), 4);
	EXPECT_EQ(public_constants.front()->get().first, "PI");
	EXPECT_EQ(double(public_constants.front()->get().second), 3.141592653589793);
	// A NaN is not equal even to itself, so the bits are compared instead. The expected pattern is
	// the plain quiet NaN: sign clear, exponent all ones, and only the top bit of the fraction
	// set.
	const double public_nan = public_constants.back()->get().second;
	uint64_t nan_bits = 0;
	memcpy(&nan_bits, &public_nan, sizeof(nan_bits));
	EXPECT_EQ(nan_bits, 0x7FF8000000000000ULL);
	// Engine classes become native-class values scripts can name.
	Ref<QZScriptNativeClass> object_class = language->get_any_global_constant("Object");
	ASSERT_TRUE(object_class.is_valid());
	EXPECT_EQ(object_class->get_name(), StringName("Object"));
	// Named globals (autoloads) take precedence and can be removed again.
	language->add_named_global_constant("Object", 7);
	EXPECT_EQ(int(language->get_any_global_constant("Object")), 7);
	language->remove_named_global_constant("Object");
	// The named global only hid the native class: once it is removed, the first value is found
	// again under the same name.
	EXPECT_TRUE(Ref<QZScriptNativeClass>(language->get_any_global_constant("Object")).is_valid());
	ErrorCapture capture;
	// An unknown name gives a null value together with the report, so the caller gets no other
	// sign than these.
	EXPECT_EQ(language->get_any_global_constant("NoSuchGlobal"), Variant());
	EXPECT_EQ(runtime_last_message(capture), "Could not find any global constant with name: NoSuchGlobal.");
}

TEST_F(QZScriptRuntimeLoading, ScriptFileLoadsAndAttachesToAnObject) {
	const String path = write_runtime_file("counter.qz", "extends Object\n"
														  "var count := 3\n"
														  "func add(amount: int) -> int:\n"
														  "\tcount += amount\n"
														  "\treturn count\n");
	// The result starts as FAILED, so OK can only come from the load itself.
	Error err = FAILED;
	// Ignoring the cache makes the loader read the file now rather than return a script it already
	// holds for this path.
	Ref<QZScript> script = ResourceLoader::load(path, "", ResourceLoader::CACHE_MODE_IGNORE, &err);
	ASSERT_EQ(err, OK);
	ASSERT_TRUE(script.is_valid());
	// These are two separate questions: the check above asks whether there is a script object,
	// this one whether its text compiled.
	EXPECT_TRUE(script->is_valid());
	EXPECT_EQ(script->get_path(), path);
	EXPECT_EQ(script->get_language(), QZScriptLanguage::get_singleton());
	EXPECT_TRUE(script->has_source_code());
	EXPECT_TRUE(script->get_source_code().begins_with("extends Object"));

	Object *object = memnew(Object);
	object->set_script(script);
	ASSERT_NE(object->get_script_instance(), nullptr);
	EXPECT_EQ(object->get_script_instance()->get_language(), QZScriptLanguage::get_singleton());
	Callable::CallError call_error;
	// count starts at 3 and add(4) makes it 7. The property read below gives the same 7, so the
	// method changed the object's own member and not a copy.
	EXPECT_EQ(int(qzscript_compiler_test::call_method(Variant(object), "add", { 4 }, &call_error)), 7);
	EXPECT_EQ(call_error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int(object->get("count")), 7);
	// A reload that would drop the live instance's state is refused.
	{
		ErrorCapture capture;
		// The argument false means that state is not kept, so a reload would lose the 7 held by
		// the live object. The refusal comes before anything changes, and the script stays valid.
		EXPECT_EQ(script->reload(false), ERR_ALREADY_IN_USE);
		EXPECT_EQ(runtime_last_message(capture), "Cannot reload script while instances exist.");
	}
	EXPECT_TRUE(script->is_valid());
	// Deleting the object also ends its script instance, which is what lets the next reload
	// through.
	memdelete(object);
	// With no instance left, the script reloads from its text.
	EXPECT_EQ(script->reload(false), OK);
	EXPECT_TRUE(script->is_valid());
}

TEST_F(QZScriptRuntimeLoading, BrokenScriptLoadsInvalid) {
	struct Case {
		const char *name;
		const char *text;
	};
	// The first text fails in the grammar; the second parses well and fails on types, because a
	// function declared to return int returns text. Both have to end in the same way.
	for (const Case &c : { Case{ "syntax.qz", "func broken(:\n\tpass\n" }, Case{ "types.qz", "func f() -> int:\n\treturn \"text\"\n" } }) {
		const String path = write_runtime_file(c.name, c.text);
		ErrorCapture capture;
		Error err = FAILED;
		Ref<QZScript> script = ResourceLoader::load(path, "", ResourceLoader::CACHE_MODE_IGNORE, &err);
		// The load itself reports OK with a script object even though the text is broken, so a
		// caller has to ask the script whether it is valid.
		EXPECT_EQ(err, OK) << c.name;
		ASSERT_TRUE(script.is_valid()) << c.name;
		EXPECT_FALSE(script->is_valid()) << c.name;
		EXPECT_FALSE(script->can_instantiate()) << c.name;
		bool reported = false;
		bool script_error = false;
		// Two reports are looked for among all that were captured, whatever their order: the
		// loader's own message with the file's path, and a script error whose text begins with
		// "Parse Error: ".
		for (const CapturedError &error : capture.errors) {
			reported = reported || error.error == "Failed to load script \"" + std::string(path.utf8().get_data()) + "\" with error \"Parse error\".";
			script_error = script_error || (error.type == ERROR_TYPE_SCRIPT && error.error.rfind("Parse Error: ", 0) == 0);
		}
		EXPECT_TRUE(reported) << c.name;
		EXPECT_TRUE(script_error) << c.name;
	}
}

TEST_F(QZScriptRuntimeLoading, MissingOrUndecodableFileLoadsNothing) {
	ErrorCapture capture;
	// Starting from OK shows that the loader sets the error itself. Unlike a broken script, a
	// missing file gives no object at all.
	Error err = OK;
	Ref<Resource> missing = ResourceLoader::load(String::parse_utf8(folder.join("absent.qz").c_str()), "", ResourceLoader::CACHE_MODE_IGNORE, &err);
	EXPECT_TRUE(missing.is_null());
	EXPECT_NE(err, OK);

	// 0xC3 opens a two-byte sequence, but 0x28 is an opening bracket and not a continuation byte
	// (0x80 to 0xBF), so the text cannot be decoded.
	const String bad = write_runtime_file("bad_utf8.qz", std::string("var x = \"\xC3\x28\"\n"));
	Ref<QZScript> script;
	script.instantiate();
	EXPECT_EQ(script->load_source_code(bad), ERR_INVALID_DATA);
	// A failed decode leaves the source empty instead of keeping the part before the bad byte.
	EXPECT_TRUE(script->source.is_empty());
	EXPECT_EQ(runtime_last_message(capture), "Script '" + std::string(bad.utf8().get_data()) + "' contains invalid unicode (UTF-8), so it was not loaded. Please ensure that scripts are saved in valid UTF-8 unicode.");
	// Scripts that live inside another resource are not read from a file.
	EXPECT_EQ(script->load_source_code("qzscript://built_in"), OK);
}

TEST_F(QZScriptRuntimeLoading, ResourceTypeByExtension) {
	ResourceFormatLoaderQZScript loader;
	struct Case {
		const char *path;
		const char *type;
	};
	for (const Case &c : { Case{ "res://a.qz", "QZScript" }, Case{ "res://a.QZ", "QZScript" }, Case{ "res://a.qzc", "QZScript" }, Case{ "res://a.zscn", "" }, Case{ "res://qz", "" } }) {
		EXPECT_EQ(loader.get_resource_type(c.path), c.type) << c.path;
	}
	EXPECT_TRUE(loader.handles_type("Script"));
	EXPECT_TRUE(loader.handles_type("QZScript"));
	EXPECT_FALSE(loader.handles_type("Resource"));
	List<String> dependencies;
	const String path = write_runtime_file("deps.qz", "extends Object\n");
	loader.get_dependencies(path, &dependencies);
	EXPECT_TRUE(dependencies.is_empty());
}

TEST_F(QZScriptRuntimeLoading, SaverWritesTheSourceText) {
	// Each accented letter takes two bytes in UTF-8, so comparing the saved bytes shows that the
	// text survives being decoded into a String and encoded again.
	const std::string text = "extends Object\n# \xC3\xA9t\xC3\xA9\nvar v := 1\n";
	Ref<QZScript> script;
	script.instantiate();
	script->set_source_code(String::parse_utf8(text.c_str()));
	const String target = String::parse_utf8(folder.join("saved.qz").c_str());
	// This goes through the general saver, so it also shows that the script's format is registered
	// and chosen; the checks below call the format directly.
	EXPECT_EQ(ResourceSaver::save(script, target), OK);
	EXPECT_EQ(read_runtime_file("saved.qz"), text);

	ResourceFormatSaverQZScript saver;
	EXPECT_TRUE(saver.recognize(script));
	List<String> extensions;
	saver.get_recognized_extensions(script, &extensions);
	ASSERT_EQ(extensions.size(), 1);
	EXPECT_EQ(extensions.front()->get(), "qz");

	// An empty source saves as an empty file.
	Ref<QZScript> empty;
	empty.instantiate();
	EXPECT_EQ(saver.save(empty, String::parse_utf8(folder.join("empty.qz").c_str())), OK);
	EXPECT_EQ(read_runtime_file("empty.qz"), "");

	ErrorCapture capture;
	Ref<Resource> other;
	other.instantiate();
	// A plain resource is not a script, so the saver turns it down with an error code.
	EXPECT_EQ(saver.save(other, String::parse_utf8(folder.join("other.qz").c_str())), ERR_INVALID_PARAMETER);
}

TEST_F(QZScriptRuntimeLoading, SavingATokenStreamScriptIsRefused) {
	// A script read from a token stream has no text: saving it must not empty the target file.
	write_runtime_file("keep.qz", "var kept := 1\n");
	Ref<QZScript> script;
	script.instantiate();
	// Bytes in the token stream together with an empty source are what set this script apart from
	// the merely empty one, which may be saved.
	script->token_stream.push_back(1);
	ResourceFormatSaverQZScript saver;
	ErrorCapture capture;
	EXPECT_NE(saver.save(script, String::parse_utf8(folder.join("keep.qz").c_str())), OK);
	EXPECT_FALSE(capture.errors.empty());
	// The refusal has to come before the target is opened for writing, because opening it would
	// already cut it to nothing.
	EXPECT_EQ(read_runtime_file("keep.qz"), "var kept := 1\n");
}

} // namespace

// The module comes up and goes down twice in a row and leaves no object behind.
TEST(QZScriptRuntimeModule, InitialiseAndUninitialiseTwice) {
	const uint32_t before = ObjectDB::get_object_count();
	// The second round shows that nothing static from the first is left to get in the way.
	for (int round = 0; round < 2; round++) {
		// Levels go up in order and come down in reverse, so each one is taken down while those
		// below it are still there.
		for (int level = MODULE_INITIALIZATION_LEVEL_CORE; level <= MODULE_INITIALIZATION_LEVEL_SCENE; level++) {
			initialize_qzscript_module(ModuleInitializationLevel(level));
		}
		ASSERT_NE(QZScriptLanguage::get_singleton(), nullptr);
		ScriptServer::init_languages();
		EXPECT_GT(ObjectDB::get_object_count(), before);
		// The languages finish while the singleton still exists; the levels taken down after this
		// delete it and clear the script server's list.
		ScriptServer::finish_languages();
		for (int level = MODULE_INITIALIZATION_LEVEL_SCENE; level >= MODULE_INITIALIZATION_LEVEL_CORE; level--) {
			uninitialize_qzscript_module(ModuleInitializationLevel(level));
		}
		EXPECT_EQ(QZScriptLanguage::get_singleton(), nullptr);
		EXPECT_EQ(ScriptServer::get_language_count(), 0);
		// The count must be back to its start in each round, not just at the end, so a leak shows
		// up in the round that causes it.
		EXPECT_EQ(ObjectDB::get_object_count(), before);
	}
}

namespace {
// Records the script call stack each time a script prints, as a debugger would read it.
struct RuntimeStackProbe {
	PrintHandlerRecord record;
	std::vector<Vector<ScriptLanguage::StackInfo>> stacks;
	// The handler is a static function without an object of its own, so the probe arrives through
	// the user data. The stack has to be copied here, during the print, because it is empty again
	// once the call has returned.
	static void on_print(void *p_userdata, const String &, bool, bool) {
		static_cast<RuntimeStackProbe *>(p_userdata)->stacks.push_back(QZScriptLanguage::get_singleton()->debug_get_current_stack_info());
	}
};
} // namespace

TEST_F(QZScriptRuntimeLoading, StackQueriesFollowTheRunningCalls) {
	const String path = write_runtime_file("stack.qz", "extends Object\n"
														"func inner():\n"
														"\tprint(\"deep\")\n"
														"func outer():\n"
														"\tinner()\n");
	// Line records are compiled in only while call stacks are tracked.
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	language->track_call_stacks = true;
	Ref<QZScript> script = ResourceLoader::load(path, "", ResourceLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(script.is_valid() && script->is_valid());
	RuntimeStackProbe probe;
	probe.record.callback = &RuntimeStackProbe::on_print;
	// The user data points at a probe that lives in this test, so the handler is removed below
	// before the probe goes away.
	probe.record.userdata = &probe;
	add_print_handler(&probe.record);
	const bool was_ready = printing_ready.exchange(true);
	Object *object = memnew(Object);
	object->set_script(script);
	qzscript_compiler_test::call_method(Variant(object), "outer");
	printing_ready = was_ready;
	remove_print_handler(&probe.record);
	// Every call that was entered has been left again, so no level remains.
	EXPECT_EQ(language->debug_get_stack_level_count(), 0);
	EXPECT_TRUE(language->debug_get_current_stack_info().is_empty());
	memdelete(object);
	language->track_call_stacks = false;
	// The script prints once, so there is exactly one recorded stack.
	ASSERT_EQ(probe.stacks.size(), 1u);
	const Vector<ScriptLanguage::StackInfo> &stack = probe.stacks[0];
	ASSERT_EQ(stack.size(), 2);
	// The innermost call comes first. inner is at its print, the third line of the script, and
	// outer is still at the fifth, where it made the call.
	EXPECT_EQ(stack[0].func, "inner");
	EXPECT_EQ(stack[0].line, 3);
	EXPECT_EQ(stack[0].file, path);
	EXPECT_EQ(stack[1].func, "outer");
	EXPECT_EQ(stack[1].line, 5);
}

// A script and an object that carries it may outlive the module: releasing them afterwards
// touches nothing of the deleted language.
TEST(QZScriptRuntimeModule, ScriptsOutliveTheLanguage) {
	// This test does its own set-up instead of using the fixture, because the module has to go
	// down in the middle while the script and the object are still alive.
	const uint32_t before = ObjectDB::get_object_count();
	TempFolder folder;
	register_unix_file_access();
	qzscript_test::register_class_stand_ins();
	initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	qzscript_test::prepare_analyzer_environment();
	ScriptServer::init_languages();
	{
		// The inner block closes the stream, so the text is on disk before it is loaded.
		std::ofstream out(folder.join("late.qz"), std::ios::binary);
		out << "extends Object\nvar value := 5\nfunc get_value() -> int:\n\treturn value\n";
	}
	Ref<QZScript> script = ResourceLoader::load(String::parse_utf8(folder.join("late.qz").c_str()), "", ResourceLoader::CACHE_MODE_IGNORE);
	ASSERT_TRUE(script.is_valid() && script->is_valid());
	Object *object = memnew(Object);
	object->set_script(script);
	ScriptServer::finish_languages();
	uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	ASSERT_EQ(QZScriptLanguage::get_singleton(), nullptr);
	// The script looks its language up instead of keeping a pointer, so with the language gone it
	// answers null.
	EXPECT_EQ(script->get_language(), nullptr);
	// The object goes first and takes its script instance with it; dropping the script's reference
	// after that must bring the object count back to its start.
	memdelete(object);
	script.unref();
	EXPECT_EQ(ObjectDB::get_object_count(), before);
}

// The language defines its settings when it is made and reads the project's values of them.
TEST(QZScriptRuntimeModule, LanguageReadsItsSettings) {
	const uint32_t before = ObjectDB::get_object_count();
	// The settings have to exist, with the value in place, before the module comes up, because the
	// language reads them while it is being made.
	ProjectSettings *settings = memnew(ProjectSettings);
	settings->set("debug/settings/qzscript/always_track_call_stacks", true);
	initialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	ASSERT_NE(language, nullptr);
	// The project's true survives the language's own definition of the same setting; the flag that
	// was not set keeps its default, false.
	EXPECT_TRUE(language->track_call_stacks);
	EXPECT_FALSE(language->track_local_variables);
	EXPECT_EQ(language->max_call_stack, 1024);
	// The default is also written into the project settings, so it can be read there although no
	// one set it.
	EXPECT_EQ(int(settings->get("debug/settings/qzscript/max_call_stack")), 1024);
	const PropertyInfo *info = settings->get_custom_property_info().getptr("debug/settings/qzscript/max_call_stack");
	ASSERT_NE(info, nullptr);
	EXPECT_EQ(info->hint, PROPERTY_HINT_RANGE);
	// The hint reads as lowest value, highest value and step, so the default of 1024 lies inside
	// the allowed range.
	EXPECT_EQ(info->hint_string, "512,2047,1");
	uninitialize_qzscript_module(MODULE_INITIALIZATION_LEVEL_SERVERS);
	memdelete(settings);
	EXPECT_EQ(ObjectDB::get_object_count(), before);
}

TEST_F(QZScriptRuntimeLoading, GlobalClassNameFromTheTextAlone) {
	const String base = write_runtime_file("shapes.qz", "class_name Shape\nextends Node2D\nclass Round extends Resource:\n\tpass\n");
	const String by_path = write_runtime_file("square.qz", "@tool\nclass_name Square\nextends \"shapes.qz\"\n");
	const String by_inner = write_runtime_file("disc.qz", "class_name Disc\nextends \"shapes.qz\".Round\n");
	const String plain = write_runtime_file("plain.qz", "var nothing := 1\n");
	const String broken = write_runtime_file("broken.qz", "class_name Broken\nextends Node\nfunc (:\n");
	const String loop_a = write_runtime_file("loop_a.qz", "class_name LoopA\nextends \"loop_b.qz\"\n");
	write_runtime_file("loop_b.qz", "class_name LoopB\nextends \"loop_a.qz\"\n");
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	struct Case {
		String path;
		const char *name;
		const char *base;
	};
	ErrorCapture quiet;
	// The base type is followed to the first engine class: Square goes through shapes.qz to
	// Node2D, while Disc extends the inner class Round and so gives Resource. No extends line
	// means RefCounted. The broken file still answers, as its header comes before the error. LoopA
	// leads to LoopB and back, and gives an empty base instead of going round forever.
	for (const Case &c : { Case{ base, "Shape", "Node2D" }, Case{ by_path, "Square", "Node2D" }, Case{ by_inner, "Disc", "Resource" }, Case{ plain, "", "RefCounted" }, Case{ broken, "Broken", "Node" }, Case{ loop_a, "LoopA", "" } }) {
		String base_type;
		EXPECT_EQ(language->get_global_class_name(c.path, &base_type), c.name) << c.path.utf8().get_data();
		EXPECT_EQ(base_type, c.base) << c.path.utf8().get_data();
	}
	// The two flags start with the opposite of the expected answers, so both must really be
	// written. Outputs the caller does not want may be null.
	bool is_tool = false;
	bool is_abstract = true;
	EXPECT_EQ(language->get_global_class_name(by_path, nullptr, nullptr, &is_abstract, &is_tool), "Square");
	EXPECT_TRUE(is_tool);
	EXPECT_FALSE(is_abstract);
	// A file that cannot be read gives an empty name, the same answer as a script without
	// class_name.
	EXPECT_EQ(language->get_global_class_name(String::parse_utf8(folder.join("absent.qz").c_str())), "");
}
