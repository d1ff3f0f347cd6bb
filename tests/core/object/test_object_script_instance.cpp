// The default operations every ScriptInstance inherits (property state, method argument count
// along the script chain, const call, fallbacks, RPC configuration), the Script class marker, and
// ScriptServer's language registry with its per-thread hooks.

#include "core/object/script_language.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class ChainScript : public Script {
	ZCLASS(ChainScript, Script);

public:
	Ref<Script> base;
	const char *method = nullptr;
	int argument_count = 0;
	Variant rpc_config;

	bool can_instantiate() const override { return true; }
	ScriptInstance *instance_create(Object *) override { return nullptr; }
	int get_script_method_argument_count(const StringName &p_method, bool *r_is_valid) const override {
		// The null test comes first, so no StringName is built from an unset method; such a script
		// declares nothing.
		const bool declares = method && p_method == StringName(method);
		if (r_is_valid) {
			*r_is_valid = declares;
		}
		// Zero is also a legal count for a declared method, so callers need r_is_valid to tell the
		// two apart.
		return declares ? argument_count : 0;
	}
	Ref<Script> get_base_script() const override { return base; }
	Variant get_rpc_config() const override { return rpc_config; }
	ScriptLanguage *get_language() const override { return nullptr; }
};

// Implements only what the defaults rely on; the rest answers "nothing here".
class MinimalInstance : public ScriptInstance {
public:
	Ref<Script> script;
	List<PropertyInfo> properties;
	std::vector<std::string> unreadable;
	std::vector<std::string> calls;

	bool set(const StringName &, const Variant &) override { return false; }
	// Succeeds for any name not listed in unreadable, even one missing from properties. The value
	// is built from the name, so "stored" reads back as "stored value" and a test can see which
	// property was asked for.
	bool get(const StringName &p_name, Variant &r_ret) const override {
		for (const std::string &name : unreadable) {
			if (p_name == StringName(name.c_str())) {
				return false;
			}
		}
		r_ret = String(p_name) + " value";
		return true;
	}
	void get_property_list(List<PropertyInfo> *p_list) const override {
		for (const PropertyInfo &property : properties) {
			p_list->push_back(property);
		}
	}
	Variant::Type get_property_type(const StringName &, bool *r_is_valid) const override {
		if (r_is_valid) {
			*r_is_valid = false;
		}
		return Variant::NIL;
	}
	void validate_property(PropertyInfo &) const override {}
	bool property_can_revert(const StringName &) const override { return false; }
	bool property_get_revert(const StringName &, Variant &) const override { return false; }
	void get_method_list(List<MethodInfo> *) const override {}
	bool has_method(const StringName &) const override { return false; }
	// Records name and argument count, so "m" with one argument becomes "m/1". It then sets an
	// error and still returns 99, which lets a caller check that both the error and the value are
	// passed on unchanged.
	Variant callp(const StringName &p_method, const Variant **, int p_argcount, Callable::CallError &r_error) override {
		calls.push_back(std::string(String(p_method).utf8().get_data()) + "/" + std::to_string(p_argcount));
		r_error.error = Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS;
		r_error.expected = 3;
		return Variant(int64_t(99));
	}
	void notification(int, bool) override {}
	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return nullptr; }
};

using ScriptInstanceTest = ObjectLeakCheckTest;

TEST_F(ScriptInstanceTest, PropertyStateListsStoredReadableProperties) {
	MinimalInstance instance;
	instance.properties.push_back(PropertyInfo(Variant::INT, "stored", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_STORAGE));
	instance.properties.push_back(PropertyInfo(Variant::INT, "editor_only", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_EDITOR));
	// Has the same usage as "both" below, so its absence from the result can come only from get()
	// returning false.
	instance.properties.push_back(PropertyInfo(Variant::INT, "unreadable", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT));
	instance.properties.push_back(PropertyInfo(Variant::INT, "both", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT));
	instance.unreadable.push_back("unreadable");

	List<Pair<StringName, Variant>> state;
	// An entry present beforehand shows that the state is appended to and not replaced: one kept
	// entry plus two readable stored properties gives three.
	state.push_back(Pair<StringName, Variant>(StringName("kept"), Variant()));
	instance.get_property_state(state);
	ASSERT_EQ(state.size(), 3);
	const List<Pair<StringName, Variant>>::Element *e = state.front();
	EXPECT_EQ(e->get().first, StringName("kept"));
	e = e->get_next();
	EXPECT_EQ(e->get().first, StringName("stored"));
	EXPECT_EQ(String(e->get().second), "stored value");
	e = e->get_next();
	EXPECT_EQ(e->get().first, StringName("both"));
}

TEST_F(ScriptInstanceTest, PropertyStateWithoutStoredPropertiesLeavesTheListAlone) {
	MinimalInstance instance;
	instance.properties.push_back(PropertyInfo(Variant::INT, "editor_only", PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_EDITOR));
	List<Pair<StringName, Variant>> state;
	instance.get_property_state(state);
	EXPECT_EQ(state.size(), 0);
}

TEST_F(ScriptInstanceTest, MethodArgumentCountWalksTheScriptChain) {
	Ref<ChainScript> root;
	root.instantiate();
	root->method = "in_root";
	root->argument_count = 2;
	Ref<ChainScript> leaf;
	leaf.instantiate();
	leaf->method = "in_leaf";
	leaf->argument_count = 5;
	// The lookup starts at the leaf and falls back to its base. "in_leaf" is answered at once with
	// 5, "in_root" needs one step and gives 2, and "nowhere" runs off the end of the chain and
	// gives 0.
	leaf->base = root;

	MinimalInstance instance;
	instance.script = leaf;
	bool valid = false;
	EXPECT_EQ(instance.get_method_argument_count(StringName("in_leaf"), &valid), 5);
	EXPECT_TRUE(valid);
	EXPECT_EQ(instance.get_method_argument_count(StringName("in_root"), &valid), 2);
	EXPECT_TRUE(valid);
	EXPECT_EQ(instance.get_method_argument_count(StringName("nowhere"), &valid), 0);
	EXPECT_FALSE(valid);
	EXPECT_EQ(instance.get_method_argument_count(StringName("in_root"), nullptr), 2);

	MinimalInstance scriptless;
	// Set to true beforehand so that the false seen below must have been written by the call.
	valid = true;
	EXPECT_EQ(scriptless.get_method_argument_count(StringName("in_root"), &valid), 0);
	EXPECT_FALSE(valid);
	instance.script.unref();
}

TEST_F(ScriptInstanceTest, ConstCallIsAnOrdinaryCall) {
	MinimalInstance instance;
	Callable::CallError error;
	const Variant argument(int64_t(1));
	const Variant *args[] = { &argument };
	// The recorded "m/1", the value 99 and the error with its expected count of 3 all come from
	// callp, which shows that call_const hands everything through.
	const Variant result = instance.call_const(StringName("m"), args, 1, error);
	EXPECT_EQ(int64_t(result), 99);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 3);
	EXPECT_EQ(instance.calls, (std::vector<std::string>{ "m/1" }));
}

TEST_F(ScriptInstanceTest, FallbacksReportNotValid) {
	MinimalInstance instance;
	bool valid = true;
	instance.property_set_fallback(StringName("x"), Variant(int64_t(1)), &valid);
	EXPECT_FALSE(valid);
	valid = true;
	EXPECT_EQ(instance.property_get_fallback(StringName("x"), &valid).get_type(), Variant::NIL);
	EXPECT_FALSE(valid);
	// Both fallbacks must accept a null validity pointer.
	instance.property_set_fallback(StringName("x"), Variant(), nullptr);
	EXPECT_EQ(instance.property_get_fallback(StringName("x"), nullptr).get_type(), Variant::NIL);
}

TEST_F(ScriptInstanceTest, RpcConfigComesFromTheScript) {
	MinimalInstance instance;
	// Without a script the configuration is NIL; no script is dereferenced.
	EXPECT_EQ(instance.get_rpc_config().get_type(), Variant::NIL);
	Ref<ChainScript> script;
	script.instantiate();
	script->rpc_config = Variant(int64_t(12));
	instance.script = script;
	EXPECT_EQ(int64_t(instance.get_rpc_config()), 12);
	instance.script.unref();
}

TEST_F(ScriptInstanceTest, ScriptsCarryTheScriptAncestorBit) {
	Ref<ChainScript> script;
	script.instantiate();
	EXPECT_TRUE(script->has_ancestor(Object::ANCESTOR_SCRIPT));
	EXPECT_TRUE(script->has_ancestor(Object::ANCESTOR_REF_COUNTED));
	EXPECT_TRUE(script->is_class(StringName("Script")));
	EXPECT_NE(Object::down_cast<Script>(script.ptr()), nullptr);
}

// ---- ScriptServer.

class ThreadCountingLanguage : public StubScriptLanguage {
	ZCLASS(ThreadCountingLanguage, StubScriptLanguage);

public:
	// Atomic because the hooks run on a worker thread while the test reads the counters from its
	// own.
	std::atomic<int> entered{ 0 };
	std::atomic<int> exited{ 0 };
	String name = "Counting";
	String get_name() const override { return name; }
	void thread_enter() override { entered++; }
	void thread_exit() override { exited++; }
};

TEST_F(ScriptInstanceTest, ThreadHooksReachEveryLanguageAndExitNeedsAnEnter) {
	ThreadCountingLanguage *first = memnew(ThreadCountingLanguage);
	ThreadCountingLanguage *second = memnew(ThreadCountingLanguage);
	second->name = "Counting2";
	// Other languages may be registered already, so later counts and indices are taken relative to
	// this number.
	const int before = ScriptServer::get_language_count();
	ASSERT_EQ(ScriptServer::register_language(first), OK);
	ASSERT_EQ(ScriptServer::register_language(second), OK);
	{
		ErrorCapture capture;
		EXPECT_EQ(ScriptServer::register_language(first), ERR_ALREADY_EXISTS);
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	EXPECT_EQ(ScriptServer::get_language_count(), before + 2);
	EXPECT_EQ(ScriptServer::get_language(before + 1), second);

	// The threads reach the languages only once they are initialised.
	ScriptServer::init_languages();
	// A new thread has not entered yet, so its first exit tests the unmatched case. Of the five
	// calls, only the second and the fourth reach the languages, giving one enter and one exit per
	// language.
	std::thread worker([]() {
		ScriptServer::thread_exit(); // Never entered: nothing runs.
		ScriptServer::thread_enter();
		ScriptServer::thread_enter(); // Already entered: the languages are not told twice.
		ScriptServer::thread_exit();
		ScriptServer::thread_exit(); // Already left.
	});
	// The counters are final only after the join.
	worker.join();
	EXPECT_EQ(first->entered.load(), 1);
	EXPECT_EQ(first->exited.load(), 1);
	EXPECT_EQ(second->entered.load(), 1);
	EXPECT_EQ(second->exited.load(), 1);
	ScriptServer::finish_languages();

	EXPECT_EQ(ScriptServer::unregister_language(first), OK);
	EXPECT_EQ(ScriptServer::unregister_language(first), ERR_DOES_NOT_EXIST);
	// Removing the first language closes the gap: the second moves from index before + 1 to
	// before.
	EXPECT_EQ(ScriptServer::get_language(before), second);
	EXPECT_EQ(ScriptServer::unregister_language(second), OK);
	EXPECT_EQ(ScriptServer::get_language_count(), before);
	// Unregistering does not delete a language, so the test frees both, after the registry has let
	// go of them.
	memdelete(second);
	memdelete(first);
}

} // namespace
