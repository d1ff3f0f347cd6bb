// A QZScript's life outside the plain load-and-run path: the placeholder path of a script made
// without a file, inner classes that outlive their outer script's compiled content and are taken
// back by its next compilation, a script refused by an object of the wrong engine class (with the
// debugger stopping on it), and the classes-used query of the script loader.
#include "tests/modules/qzscript/qzscript_runtime_test_support.h"

#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_resource_format.h"

#include "core/debugger/engine_debugger.h"
#include "core/debugger/remote_debugger.h"
#include "core/debugger/script_debugger.h"
#include "tests/core/debugger/debugger_test_support.h"
#include "tests/error_capture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using QZScriptLifecycle = qzscript_runtime_test::RuntimeFilesTest;

std::string lifecycle_text(const String &p_text) {
	return std::string(p_text.utf8().get_data());
}

std::string lifecycle_last_message(const ErrorCapture &p_capture) {
	return p_capture.errors.empty() ? std::string() : p_capture.errors.back().message;
}

// ---- Scripts made without a file

TEST_F(QZScriptLifecycle, ScriptWithoutAFileCarriesItsPlaceholderPath) {
	Ref<QZScript> script;
	script.instantiate();
	const std::string placeholder = "qzscript://" + std::to_string(int64_t(script->get_instance_id())) + ".qz";
	EXPECT_EQ(lifecycle_text(script->source_path), placeholder);
	EXPECT_EQ(lifecycle_text(script->get_script_path()), placeholder);
	EXPECT_EQ(lifecycle_text(script->get_debug_path()), placeholder);
	EXPECT_FALSE(script->source_path_set);
	EXPECT_FALSE(script->has_source_code());

	// Two scripts never share the placeholder.
	Ref<QZScript> other;
	other.instantiate();
	EXPECT_NE(other->source_path, script->source_path);

	// Reading from the placeholder path reads nothing and changes nothing.
	script->set_source_code("extends RefCounted\n");
	EXPECT_EQ(script->load_source_code(script->source_path), OK);
	EXPECT_EQ(lifecycle_text(script->get_source_code()), "extends RefCounted\n");
	EXPECT_FALSE(script->source_path_set);

	// It compiles and runs under the placeholder; its errors name it.
	script->set_source_code("extends RefCounted\nfunc twice(x: int) -> int:\n\treturn x * 2\n");
	ASSERT_EQ(script->reload(), OK);
	EXPECT_EQ(int(call_on_new(script, "twice", { 21 })), 42);
	other->set_source_code("extends RefCounted\nfunc broken(:\n");
	{
		ErrorCapture capture;
		EXPECT_EQ(other->reload(), ERR_PARSE_ERROR);
		ASSERT_FALSE(capture.errors.empty());
		EXPECT_EQ(capture.errors.back().type, ERROR_TYPE_SCRIPT);
	}

	// A path given later replaces the placeholder.
	script->set_path("res://named_later.qz");
	EXPECT_TRUE(script->source_path_set);
	EXPECT_EQ(lifecycle_text(script->source_path), "res://named_later.qz");
	EXPECT_EQ(lifecycle_text(script->get_script_path()), "res://named_later.qz");
}

TEST_F(QZScriptLifecycle, ScriptWithoutAFileCompilesUnderItsPlaceholderInTheCache) {
	Ref<QZScript> script;
	script.instantiate();
	const ObjectID id = script->get_instance_id();
	// Inner classes that extend and name each other, static data and a typed member: everything
	// resolves inside the one text.
	script->set_source_code("extends RefCounted\n"
							"static var made := 0\n"
							"var cog: Cog\n"
							"class Gear:\n"
							"\textends RefCounted\n"
							"\tfunc weight() -> int:\n"
							"\t\treturn 2\n"
							"class Cog extends Gear:\n"
							"\tfunc weight() -> int:\n"
							"\t\treturn super() * 10\n"
							"func total() -> int:\n"
							"\tmade += 1\n"
							"\tcog = Cog.new()\n"
							"\treturn cog.weight() + made\n");
	ASSERT_EQ(script->reload(), OK);
	EXPECT_EQ(int(call_on_new(script, "total")), 21);
	// Its own classes are found through the cache under the placeholder, as a file's are under its
	// path; the cache holds it until the module stops.
	EXPECT_EQ(QZScriptCache::get_cached_script(script->source_path), script);
	script = Ref<QZScript>();
	EXPECT_NE(ObjectDB::get_instance(id), nullptr);
}

TEST_F(QZScriptLifecycle, ResourcePathStandsInUntilAFilePathIsSet) {
	Ref<QZScript> script;
	script.instantiate();
	// Only the resource's own path, as a container sets it for an embedded script.
	script->Resource::set_path_cache("res://level.scn::5");
	EXPECT_EQ(lifecycle_text(script->get_script_path()), "res://level.scn::5");
	// A named built-in script shows its name in the debugger.
	script->set_name("Mover");
	EXPECT_EQ(lifecycle_text(script->get_debug_path()), "Mover(res://level.scn::5)");
	script->set_path_cache("res://level.scn::6");
	EXPECT_TRUE(script->source_path_set);
	EXPECT_EQ(lifecycle_text(script->get_script_path()), "res://level.scn::6");
	// A script of its own file shows the path alone, named or not.
	Ref<QZScript> file_script;
	file_script.instantiate();
	file_script->set_path_cache("res://mover.qz");
	file_script->set_name("Mover");
	EXPECT_EQ(lifecycle_text(file_script->get_debug_path()), "res://mover.qz");
}

// ---- Inner classes that outlive their outer script

const char *const lifecycle_outer_first = "extends RefCounted\n"
										  "class Inner:\n"
										  "\textends RefCounted\n"
										  "\tvar value := 5\n"
										  "\tfunc tag() -> String:\n"
										  "\t\treturn \"first %d\" % value\n"
										  "class Unused:\n"
										  "\textends RefCounted\n";
const char *const lifecycle_outer_second = "extends RefCounted\n"
										   "class Inner:\n"
										   "\textends RefCounted\n"
										   "\tvar value := 5\n"
										   "\tfunc tag() -> String:\n"
										   "\t\treturn \"second %d\" % value\n"
										   "class Unused:\n"
										   "\textends RefCounted\n";

TEST_F(QZScriptLifecycle, ClearedOuterScriptLeavesItsHeldInnerClassForTheNextCompilation) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	const String path = res_file("orphans.qz", lifecycle_outer_first);
	Ref<QZScript> outer = load_script(path);
	ASSERT_TRUE(outer.is_valid() && outer->is_valid());
	Ref<QZScript> inner = Ref<QZScript>(outer->find_class("Inner"));
	ASSERT_TRUE(inner.is_valid());
	const String inner_name = inner->get_fully_qualified_name();
	const String unused_name = outer->find_class("Unused")->get_fully_qualified_name();
	EXPECT_EQ(lifecycle_text(inner_name), "res://orphans.qz::Inner");

	Callable::CallError error;
	Variant object = inner->_new(nullptr, 0, error);
	ASSERT_EQ(error.error, Callable::CallError::CALL_OK);
	object.get_validated_object()->set("value", 9);
	EXPECT_EQ(lifecycle_text(String(qzscript_compiler_test::call_method(object, "tag"))), "first 9");

	outer->clear();
	// The held inner class is detached and listed; the one nothing else held is gone.
	EXPECT_EQ(inner->_owner, nullptr);
	EXPECT_EQ(inner->get_root_script(), inner.ptr());
	EXPECT_TRUE(outer->subclasses.is_empty());
	{
		MutexLock lock(language->mutex);
		ASSERT_TRUE(language->orphan_subclasses.has(inner_name));
		EXPECT_EQ(language->orphan_subclasses[inner_name], inner->get_instance_id());
		EXPECT_FALSE(language->orphan_subclasses.has(unused_name));
	}

	// The file changes; compiling it again takes the same inner class object back, and the object
	// made from it runs the new code with its member value kept.
	cache_file("orphans.qz", lifecycle_outer_second);
	Ref<QZScript> again = load_script(path, ResourceLoader::CACHE_MODE_IGNORE);
	ASSERT_EQ(again, outer);
	ASSERT_TRUE(outer->is_valid());
	EXPECT_EQ(outer->find_class("Inner"), inner.ptr());
	EXPECT_EQ(inner->_owner, outer.ptr());
	EXPECT_TRUE(inner->is_valid());
	EXPECT_FALSE(language->orphan_subclasses.has(inner_name));
	EXPECT_EQ(lifecycle_text(String(qzscript_compiler_test::call_method(object, "tag"))), "second 9");
}

TEST_F(QZScriptLifecycle, FreedOuterScriptDetachesItsInnerClassesAndTheLanguageHandsThemBackOnce) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	const struct {
		const char *name;
		bool held;
	} cases[] = { { "Kept", true }, { "Dropped", false } };
	Ref<QZScript> outer;
	outer.instantiate();
	outer->set_path_cache("res://fresh.qz");
	std::vector<Ref<QZScript>> held;
	for (const auto &c : cases) {
		Ref<QZScript> inner;
		inner.instantiate();
		inner->_owner = outer.ptr();
		inner->fully_qualified_name = String("res://fresh.qz::") + c.name;
		outer->subclasses.insert(StringName(c.name), inner);
		if (c.held) {
			held.push_back(inner);
		}
	}
	outer = Ref<QZScript>();
	ASSERT_EQ(held.size(), 1u);
	// The survivor no longer points at the freed script.
	EXPECT_EQ(held[0]->_owner, nullptr);
	EXPECT_EQ(held[0]->get_root_script(), held[0].ptr());
	EXPECT_FALSE(language->orphan_subclasses.has("res://fresh.qz::Dropped"));

	// A fresh load of that file takes the survivor back as its inner class and compiles it.
	res_file("fresh.qz", "extends RefCounted\n"
						 "class Kept:\n"
						 "\textends RefCounted\n"
						 "\tfunc tag() -> String:\n"
						 "\t\treturn \"kept\"\n");
	Ref<QZScript> loaded = load_script("res://fresh.qz");
	ASSERT_TRUE(loaded.is_valid() && loaded->is_valid());
	EXPECT_EQ(loaded->find_class("Kept"), held[0].ptr());
	EXPECT_EQ(held[0]->_owner, loaded.ptr());
	EXPECT_TRUE(held[0]->is_valid());
	EXPECT_EQ(lifecycle_text(String(call_on_new(held[0], "tag"))), "kept");
	// The entry was used up.
	EXPECT_TRUE(language->get_orphan_subclass("res://fresh.qz::Kept").is_null());
}

TEST_F(QZScriptLifecycle, InnerClassReplacedByARecompilationNoLongerPointsAtItsOuterScript) {
	using qzscript_compiler_test::compile_source;
	const std::string text = "extends RefCounted\nclass Gear:\n\textends RefCounted\n\tvar size := 3\n";
	qzscript_compiler_test::CompiledScript first = compile_source(text, Ref<QZScript>(), false, "res://replaced.qz");
	ASSERT_EQ(first.err, OK) << first.error;
	Ref<QZScript> old_inner(first.script->find_class("Gear"));
	ASSERT_TRUE(old_inner.is_valid());
	// Without the keep-state flag the inner class gets a new object; the old one, still held here,
	// may outlive the outer script and so must not point at it.
	qzscript_compiler_test::CompiledScript second = compile_source(text, first.script, false, "res://replaced.qz");
	ASSERT_EQ(second.err, OK) << second.error;
	Ref<QZScript> current(first.script->find_class("Gear"));
	EXPECT_NE(current, old_inner);
	EXPECT_EQ(old_inner->_owner, nullptr);
	EXPECT_EQ(old_inner->get_root_script(), old_inner.ptr());
	EXPECT_EQ(current->_owner, first.script.ptr());
	// With the flag it keeps its object and its place.
	qzscript_compiler_test::CompiledScript third = compile_source(text, first.script, true, "res://replaced.qz");
	ASSERT_EQ(third.err, OK) << third.error;
	EXPECT_EQ(first.script->find_class("Gear"), current.ptr());
	EXPECT_EQ(current->_owner, first.script.ptr());
}

TEST_F(QZScriptLifecycle, OrphanLookupForgetsTheEntryAndIgnoresFreedScripts) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	Ref<QZScript> survivor;
	survivor.instantiate();
	ObjectID freed_id;
	{
		Ref<QZScript> gone;
		gone.instantiate();
		freed_id = gone->get_instance_id();
	}
	{
		MutexLock lock(language->mutex);
		language->orphan_subclasses["res://a.qz::Alive"] = survivor->get_instance_id();
		language->orphan_subclasses["res://a.qz::Freed"] = freed_id;
	}
	EXPECT_EQ(language->get_orphan_subclass("res://a.qz::Alive"), survivor);
	EXPECT_TRUE(language->get_orphan_subclass("res://a.qz::Alive").is_null());
	EXPECT_TRUE(language->get_orphan_subclass("res://a.qz::Freed").is_null());
	EXPECT_FALSE(language->orphan_subclasses.has("res://a.qz::Freed"));
	EXPECT_TRUE(language->get_orphan_subclass("res://a.qz::Never").is_null());
}

TEST_F(QZScriptLifecycle, FreedScriptReportsItsLiveLambdasInVerboseModeOnly) {
	for (const bool verbose : { false, true }) {
		Callable lambda;
		const bool was_verbose = verbose_printing_enabled.exchange(verbose);
		PrintedLines printed;
		{
			qzscript_compiler_test::CompiledScript compiled = qzscript_compiler_test::compile_source("extends Object\nfunc make():\n\treturn func(): return self\n", Ref<QZScript>(), false, "res://lambdas.qz");
			ASSERT_EQ(compiled.err, OK) << compiled.error;
			lambda = call_on_new(compiled.script, "make");
			// Its object is gone with the call, but the lambda still points into the script.
			ASSERT_TRUE(lambda.is_custom());
		}
		verbose_printing_enabled = was_verbose;
		const std::string line = "QZScript: 1 orphaned lambdas becoming invalid at destruction of script 'res://lambdas.qz'.";
		const bool printed_line = std::find(printed.lines.begin(), printed.lines.end(), line) != printed.lines.end();
		EXPECT_EQ(printed_line, verbose);
	}
}

// ---- A script set on an object of the wrong engine class

TEST_F(QZScriptLifecycle, ScriptRefusesAnObjectOutsideItsNativeBase) {
	const struct {
		const char *extends;
		const char *object_class;
		bool attaches;
	} cases[] = {
		{ "Node", "Node", true },
		{ "Node", "Node2D", true },
		{ "Node2D", "Node", false }, // a base of the native class is not enough
		{ "Node", "Object", false },
		{ "Texture", "Resource", false },
		{ "RefCounted", "Node", false }, // a sibling branch
	};
	for (const auto &c : cases) {
		const std::string file = std::string("native_") + c.extends + "_" + c.object_class + ".qz";
		const String path = res_file(file.c_str(), std::string("extends ") + c.extends + "\nvar ready_value := 4\n");
		Ref<QZScript> script = load_script(path);
		ASSERT_TRUE(script.is_valid() && script->is_valid()) << file;
		Object *object = ClassDB::instantiate(c.object_class);
		ASSERT_NE(object, nullptr) << c.object_class;
		Ref<RefCounted> holder(Object::down_cast<RefCounted>(object));
		ErrorCapture capture;
		ScriptInstance *instance = script->instance_create(object);
		EXPECT_EQ(instance != nullptr, c.attaches) << file;
		EXPECT_EQ(object->get_script_instance(), instance) << file;
		if (c.attaches) {
			EXPECT_TRUE(capture.errors.empty()) << file;
			Variant value;
			EXPECT_TRUE(instance->get("ready_value", value));
			EXPECT_EQ(int(value), 4);
		} else {
			EXPECT_EQ(lifecycle_last_message(capture), std::string("Script inherits from native type '") + c.extends + "', so it can't be assigned to an object of type '" + c.object_class + "'.") << file;
		}
		if (holder.is_null()) {
			memdelete(object);
		}
	}
}

TEST_F(QZScriptLifecycle, WrongNativeTypeStopsAnAttachedDebuggerAtTheScript) {
	ScriptedStdinOS os;
	const bool was_ready = printing_ready.exchange(true);
	Ref<LoopbackPeer> peer;
	peer.instantiate();
	{
		ErrorCapture quiet; // no "Performance" singleton here: its absence is reported
		memnew(RemoteDebugger(peer));
	}
	ASSERT_TRUE(EngineDebugger::is_active());
	const String path = res_file("wrong_native.qz", "extends Node\n");
	Ref<QZScript> script = load_script(path);
	ASSERT_TRUE(script.is_valid() && script->is_valid());
	peer->client_take();

	// What the client asks while the game is stopped, then the order to go on.
	peer->client_send("get_stack_dump", 1, Array());
	peer->client_send("continue", 1, Array());
	Object *object = memnew(Object);
	{
		ErrorCapture capture;
		EXPECT_EQ(script->instance_create(object), nullptr);
		EXPECT_EQ(lifecycle_last_message(capture), "Script inherits from native type 'Node', so it can't be assigned to an object of type 'Object'.");
	}
	std::vector<std::string> names;
	std::vector<Array> sent;
	for (const Array &message : peer->client_take()) {
		const std::string name = dbg_text(message[0]);
		if (name != "output" && name != "error") {
			names.push_back(name);
			sent.push_back(message[2]);
		}
	}
	ASSERT_EQ(names, (std::vector<std::string>{ "debug_enter", "stack_dump", "debug_exit" }));
	const Array enter = sent[0];
	ASSERT_GE(enter.size(), 2);
	EXPECT_EQ(dbg_text(enter[1]), "Script inherits from native type 'Node', so it can't be assigned to an object of type: 'Object'");
	// One level: the script at line 1, in no function.
	Array level;
	for (const Variant &item : { Variant(3), Variant("res://wrong_native.qz"), Variant(1), Variant("") }) {
		level.push_back(item);
	}
	EXPECT_EQ(dbg_describe(sent[1]), dbg_describe(level));
	// The break is over: the level queries answer for the call stack again.
	EXPECT_EQ(QZScriptLanguage::get_singleton()->get_debug_parse_error_line(), -1);
	{
		ErrorCapture quiet;
		EngineDebugger::deinitialize();
	}
	printing_ready = was_ready;
	memdelete(object);
}

// ---- Classes a script uses

// An engine class with an object-typed property and a method returning an object, for the
// lookups to name.
class LifecycleSkinHolder : public Object {
	ZCLASS(LifecycleSkinHolder, Object);

	Ref<qzscript_test::Texture> skin;

protected:
	static void _bind_methods() {
		ClassDB::bind_method("set_skin", &LifecycleSkinHolder::set_skin);
		ClassDB::bind_method("get_skin", &LifecycleSkinHolder::get_skin);
		ClassDB::add_property(get_class_static(), PropertyInfo(Variant::OBJECT, "skin", PROPERTY_HINT_RESOURCE_TYPE, "Texture"), "set_skin", "get_skin");
	}

public:
	void set_skin(const Ref<qzscript_test::Texture> &p_skin) { skin = p_skin; }
	Ref<qzscript_test::Texture> get_skin() const { return skin; }
};

// A language whose symbol lookup answers from a table and records what it was asked.
class LifecycleLookupLanguage : public StubScriptLanguage {
	ZCLASS(LifecycleLookupLanguage, StubScriptLanguage);

public:
	struct Answer {
		LookupResultType type;
		const char *class_name;
		const char *member;
	};
	std::map<std::string, Answer> answers;
	std::vector<std::string> symbols;
	std::vector<std::string> codes;

	String get_name() const override { return "LifecycleLookup"; }
	Error lookup_code(const String &p_code, const String &p_symbol, const String &, Object *, LookupResult &r_result) override {
		symbols.push_back(lifecycle_text(p_symbol));
		codes.push_back(lifecycle_text(p_code));
		const auto found = answers.find(lifecycle_text(p_symbol));
		if (found == answers.end()) {
			return ERR_UNAVAILABLE;
		}
		r_result.type = found->second.type;
		r_result.class_name = found->second.class_name;
		r_result.class_member = found->second.member;
		return OK;
	}
};

TEST_F(QZScriptLifecycle, ClassesUsedComeFromTheLanguagesLookups) {
	if (!ClassDB::class_exists("LifecycleSkinHolder")) {
		ClassDB::register_class<LifecycleSkinHolder>();
	}
	const struct {
		const char *symbol;
		ScriptLanguage::LookupResultType type;
		const char *class_name;
		const char *member;
		std::vector<std::string> added;
	} cases[] = {
		{ "Node", ScriptLanguage::LOOKUP_RESULT_CLASS, "Node", "", { "Node" } },
		{ "Missing", ScriptLanguage::LOOKUP_RESULT_CLASS, "NoSuchEngineClass", "", {} },
		{ "skin", ScriptLanguage::LOOKUP_RESULT_CLASS_PROPERTY, "LifecycleSkinHolder", "skin", { "LifecycleSkinHolder", "Texture" } },
		{ "get_skin", ScriptLanguage::LOOKUP_RESULT_CLASS_METHOD, "LifecycleSkinHolder", "get_skin", { "LifecycleSkinHolder", "Texture" } },
		// Only properties and methods add the classes their values name.
		{ "skin", ScriptLanguage::LOOKUP_RESULT_CLASS_CONSTANT, "LifecycleSkinHolder", "skin", { "LifecycleSkinHolder" } },
		{ "unknown", ScriptLanguage::LOOKUP_RESULT_SCRIPT_LOCATION, "", "", {} },
	};
	for (const auto &c : cases) {
		LifecycleLookupLanguage *language = memnew(LifecycleLookupLanguage);
		language->answers[c.symbol] = { c.type, c.class_name, c.member };
		const String source = String("extends Object\nfunc f():\n\tvar a = ") + c.symbol + "\n";
		HashSet<StringName> classes;
		ResourceFormatLoaderQZScript::collect_classes_used(source, "res://used.qz", language, &classes);
		std::vector<std::string> added;
		for (const char *name : { "LifecycleSkinHolder", "Node", "Texture" }) {
			if (classes.has(StringName(name))) {
				added.push_back(name);
			}
		}
		EXPECT_EQ(int(classes.size()), int(added.size())) << c.symbol;
		EXPECT_EQ(added, c.added) << c.symbol;
		// Every identifier is looked up, in order, each in the text with one cursor mark.
		EXPECT_EQ(language->symbols, (std::vector<std::string>{ "Object", "f", "a", c.symbol })) << c.symbol;
		for (const std::string &code : language->codes) {
			const String text = String::parse_utf8(code.c_str());
			EXPECT_EQ(text.length(), source.length() + 1);
			EXPECT_EQ(text.count(String::chr(0xFFFF)), 1);
		}
		memdelete(language);
	}
}

TEST_F(QZScriptLifecycle, ClassesUsedQueryLoadsTheScriptAndThisLanguageNamesNone) {
	const String path = res_file("uses.qz", "extends Node\nvar texture: Texture\nfunc f() -> Node2D:\n\treturn null\n");
	HashSet<StringName> classes;
	ResourceLoader::get_classes_used(path, &classes);
	// The language has no symbol lookup, so nothing is named; the script is loaded and cached.
	EXPECT_TRUE(classes.is_empty());
	EXPECT_TRUE(QZScriptCache::get_cached_script(path).is_valid());
	{
		ErrorCapture quiet;
		ResourceLoader::get_classes_used("res://not_there.qz", &classes);
	}
	EXPECT_TRUE(classes.is_empty());
}

} // namespace
