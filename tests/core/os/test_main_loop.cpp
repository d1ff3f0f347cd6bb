// MainLoop: the run-loop hooks forward to an attached script's virtuals, else to a native
// extension's implementation (looked up once per object, misses remembered); finalize detaches
// the script; the class registers its notification constants and its one signal.

#include "core/os/main_loop.h"

#include "tests/class_db_test_support.h"
#include "tests/object_test_support.h"

#include "core/object/class_db.h"
#include "core/object/script_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A script whose instances define the methods listed in `defined`, each answering `answer`.
// Each call is logged by name, with "@" and the time step when it got one.
struct StepLog {
	// Calls are appended in the order they arrive, so comparing the whole vector checks both which
	// hooks ran and in what order. The log belongs to the test, so it can still be read after
	// finalize has detached the script.
	std::vector<std::string> calls;
};

// A call is matched by name against `defined`. This lets a test choose which hooks the script has
// without a real script language behind it.
class StepInstance : public InertScriptInstance {
public:
	// Holds its own counted reference, because the local Ref in attach_script ends when that
	// function returns.
	Ref<Script> script;
	// Borrowed from the test and used without a null check once a name matches, so it must be set
	// and outlive the calls.
	StepLog *log = nullptr;
	std::vector<std::string> defined;
	bool answer = false;

	Ref<Script> get_script() const override { return script; }
	ScriptLanguage *get_language() override { return nullptr; }
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override {
		const std::string name = String(p_method).utf8().get_data();
		for (const std::string &d : defined) {
			if (d == name) {
				log->calls.push_back(p_argcount == 1 ? name + "@" + std::to_string(double(*p_args[0])) : name);
				r_error.error = Callable::CallError::CALL_OK;
				return answer;
			}
		}
		// An error code, not a false answer, keeps "not defined" apart from "defined and answered
		// false". Only the first lets the extension's implementation run.
		r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD;
		return Variant();
	}
};

class StepScript : public Script {
	ZCLASS(StepScript, Script);

public:
	StepLog *log = nullptr;
	std::vector<std::string> defined;
	bool answer = false;

	bool can_instantiate() const override { return true; }
	// The settings are copied when the instance is made, so changes to the script after set_script
	// do not reach an instance that already exists.
	ScriptInstance *instance_create(Object *) override {
		StepInstance *instance = memnew(StepInstance);
		instance->script = Ref<Script>(this);
		instance->log = log;
		instance->defined = defined;
		instance->answer = answer;
		return instance;
	}
	Ref<Script> get_base_script() const override { return Ref<Script>(); }
	ScriptLanguage *get_language() const override { return nullptr; }
};

class MainLoopTest : public ObjectLeakCheckTest {};

// All three settings must be filled in before set_script, which creates the instance from them. A
// failed ASSERT_NE leaves only this helper, so the calling test would go on running.
void attach_script(MainLoop *p_loop, StepLog *p_log, std::vector<std::string> p_defined, bool p_answer) {
	Ref<StepScript> script(memnew(StepScript));
	script->log = p_log;
	script->defined = p_defined;
	script->answer = p_answer;
	p_loop->set_script(Variant(script.ptr()));
	ASSERT_NE(p_loop->get_script_instance(), nullptr);
}

TEST_F(MainLoopTest, WithoutScriptOrExtensionTheStepsNeverAskToQuit) {
	MainLoop *loop = memnew(MainLoop);
	loop->initialize();
	loop->iteration_prepare();
	EXPECT_FALSE(loop->physics_process(1.0 / 60.0));
	loop->iteration_end();
	EXPECT_FALSE(loop->process(0.016));
	loop->finalize();
	EXPECT_EQ(loop->get_script_instance(), nullptr);
	memdelete(loop);
}

// The two time steps differ, so the log shows which hook got which value. A missing method must
// yield false and not the script's answer: with only _process defined and an answer of true,
// physics_process returns false and process returns true.
TEST_F(MainLoopTest, ScriptVirtualsAreCalledWithTheTimeStep) {
	struct Case {
		std::vector<std::string> defined;
		bool answer;
		bool physics_quit;
		bool process_quit;
		std::vector<std::string> calls;
	} cases[] = {
		{ { "_initialize", "_physics_process", "_process", "_finalize" }, false, false, false, { "_initialize", "_physics_process@0.250000", "_process@0.500000", "_finalize" } },
		{ { "_physics_process", "_process" }, true, true, true, { "_physics_process@0.250000", "_process@0.500000" } },
		// Without _physics_process the main loop is stepped only through _process.
		{ { "_process" }, true, false, true, { "_process@0.500000" } },
		{ {}, true, false, false, {} },
	};
	for (const Case &c : cases) {
		// The rows define 4, 2, 1 and 0 methods, so the count alone tells which row failed.
		SCOPED_TRACE(testing::Message() << c.defined.size() << " methods defined");
		StepLog log;
		MainLoop *loop = memnew(MainLoop);
		attach_script(loop, &log, c.defined, c.answer);
		loop->initialize();
		EXPECT_EQ(loop->physics_process(0.25), c.physics_quit);
		EXPECT_EQ(loop->process(0.5), c.process_quit);
		loop->finalize();
		EXPECT_EQ(log.calls, c.calls);
		memdelete(loop);
	}
}

TEST_F(MainLoopTest, FinalizeDetachesTheScriptAfterItsFinalizeRan) {
	StepLog log;
	MainLoop *loop = memnew(MainLoop);
	attach_script(loop, &log, { "_finalize" }, false);
	loop->finalize();
	// The logged call proves that the script was still attached when its hook ran. If finalize
	// detached it first, the log would be empty.
	EXPECT_EQ(log.calls, std::vector<std::string>({ "_finalize" }));
	EXPECT_EQ(loop->get_script_instance(), nullptr);
	EXPECT_EQ(loop->get_script().get_type(), Variant::NIL);
	memdelete(loop);
}

// ---- Native extension implementations.

class ExtensionMainLoop : public MainLoop {
	ZCLASS(ExtensionMainLoop, MainLoop);

public:
	// Both pointers are borrowed. The tests keep the record and the instance marker on the stack,
	// so these must live until detach.
	void attach(ObjectQZExtension *p_extension, void *p_instance) { _set_extension(p_extension, p_instance); }
	// Called before memdelete so that the object is destroyed with no extension attached.
	void detach() { _set_extension(nullptr, nullptr); }
};

// The callbacks are plain functions without a test object to write to, so their records are static
// and shared by the tests. Each test that uses them calls reset first, or it would see the calls
// of an earlier one.
struct ExtensionProbe {
	static inline std::vector<std::string> lookups;
	static inline std::vector<std::string> calls;
	static inline std::vector<double> times;
	static inline void *last_instance = nullptr;
	static inline void *last_data = nullptr;

	// Has the shape of a virtual with one double argument and a bool result: p_args[0] points to
	// the time step and r_ret to the result. It answers true, which a fallback of false cannot be
	// mistaken for.
	static void step(void *p_instance, const void **p_args, void *r_ret) {
		last_instance = p_instance;
		calls.push_back("step");
		times.push_back(*static_cast<const double *>(p_args[0]));
		*static_cast<bool *>(r_ret) = true;
	}
	// Serves a hook without arguments or result, so it touches neither pointer and leaves `times`
	// alone.
	static void plain(void *p_instance, const void **, void *) {
		last_instance = p_instance;
		calls.push_back("plain");
	}
	// Implements _process and _initialize; nothing else.
	static void *by_hash(void *, const StringName *p_name, uint32_t) {
		const std::string name = String(*p_name).utf8().get_data();
		// Logged before the name is compared, so failed lookups are recorded too. The hash plays
		// no part in the match.
		lookups.push_back(name);
		if (name == "_process") {
			return reinterpret_cast<void *>(&step);
		}
		if (name == "_initialize") {
			return reinterpret_cast<void *>(&plain);
		}
		return nullptr;
	}
	// p_data is whatever by_hash returned for this name. It is only recorded, never called, and
	// the "data:" prefix tells this route from a direct call.
	static void call_with_data(void *p_instance, const StringName *p_name, void *p_data, const void **p_args, void *r_ret) {
		last_instance = p_instance;
		last_data = p_data;
		calls.push_back(std::string("data:") + String(*p_name).utf8().get_data());
		// A hook without arguments arrives with null p_args, and then no result is written.
		if (p_args) {
			times.push_back(*static_cast<const double *>(p_args[0]));
			*static_cast<bool *>(r_ret) = true;
		}
	}
	static void reset() {
		lookups.clear();
		calls.clear();
		times.clear();
		last_instance = nullptr;
		last_data = nullptr;
	}
};

TEST_F(MainLoopTest, ExtensionVirtualsAreLookedUpOnceAndMissesRemembered) {
	ExtensionProbe::reset();
	ObjectQZExtension record;
	record.class_name = "ExtLoop";
	record.virtual_by_hash = ExtensionProbe::by_hash;
	// Only its address matters, as a unique value to recognise in last_instance.
	int instance_marker = 0;
	ExtensionMainLoop *loop = memnew(ExtensionMainLoop);
	loop->attach(&record, &instance_marker);

	loop->initialize();
	EXPECT_FALSE(loop->physics_process(0.1));
	EXPECT_FALSE(loop->physics_process(0.1));
	EXPECT_TRUE(loop->process(0.2));
	EXPECT_TRUE(loop->process(0.3));
	loop->finalize();
	loop->finalize();

	// physics_process and finalize each ran twice without finding an implementation, yet each name
	// appears once. A null result is therefore remembered just like a found function.
	EXPECT_EQ(ExtensionProbe::lookups, std::vector<std::string>({ "_initialize", "_physics_process", "_process", "_finalize" }));
	EXPECT_EQ(ExtensionProbe::calls, std::vector<std::string>({ "plain", "step", "step" }));
	EXPECT_EQ(ExtensionProbe::times, std::vector<double>({ 0.2, 0.3 }));
	EXPECT_EQ(ExtensionProbe::last_instance, &instance_marker);
	loop->detach();
	memdelete(loop);
}

TEST_F(MainLoopTest, ExtensionCallWithDataHookIsPreferred) {
	ExtensionProbe::reset();
	ObjectQZExtension record;
	record.class_name = "ExtLoop";
	// The same lookup function fills the data slot here, while virtual_by_hash is left unset.
	record.virtual_data_by_hash = ExtensionProbe::by_hash;
	record.call_virtual_with_data_callback = ExtensionProbe::call_with_data;
	int instance_marker = 0;
	ExtensionMainLoop *loop = memnew(ExtensionMainLoop);
	loop->attach(&record, &instance_marker);

	EXPECT_TRUE(loop->process(0.5));
	loop->initialize();
	EXPECT_EQ(ExtensionProbe::calls, std::vector<std::string>({ "data:_process", "data:_initialize" }));
	EXPECT_EQ(ExtensionProbe::times, std::vector<double>({ 0.5 }));
	EXPECT_EQ(ExtensionProbe::last_instance, &instance_marker);
	// initialize ran last, so this is the pointer by_hash gave for "_initialize". No "plain" entry
	// appears in `calls`, as the function behind it was not run.
	EXPECT_EQ(ExtensionProbe::last_data, reinterpret_cast<void *>(&ExtensionProbe::plain));
	loop->detach();
	memdelete(loop);
}

TEST_F(MainLoopTest, AScriptMethodWinsOverTheExtension) {
	ExtensionProbe::reset();
	ObjectQZExtension record;
	record.class_name = "ExtLoop";
	record.virtual_by_hash = ExtensionProbe::by_hash;
	ExtensionMainLoop *loop = memnew(ExtensionMainLoop);
	loop->attach(&record, nullptr);
	StepLog log;
	attach_script(loop, &log, { "_process" }, false);
	EXPECT_FALSE(loop->process(0.5)); // The script answered false; the extension is not asked.
	EXPECT_TRUE(ExtensionProbe::calls.empty());
	loop->initialize(); // The script lacks _initialize: the extension's runs.
	EXPECT_EQ(ExtensionProbe::calls, std::vector<std::string>({ "plain" }));
	// This test never calls finalize, so it detaches the script itself.
	loop->set_script(Variant());
	loop->detach();
	memdelete(loop);
}

// ---- Registration.

TEST_F(MainLoopTest, RegistersItsConstantsAndSignalOnly) {
	free_class_db_at_exit();
	ClassDB::register_class<MainLoop>();
	const char *names[] = {
		"NOTIFICATION_OS_MEMORY_WARNING", "NOTIFICATION_TRANSLATION_CHANGED", "NOTIFICATION_WM_ABOUT",
		"NOTIFICATION_CRASH", "NOTIFICATION_OS_IME_UPDATE", "NOTIFICATION_APPLICATION_RESUMED",
		"NOTIFICATION_APPLICATION_PAUSED", "NOTIFICATION_APPLICATION_FOCUS_IN", "NOTIFICATION_APPLICATION_FOCUS_OUT",
		"NOTIFICATION_TEXT_SERVER_CHANGED", "NOTIFICATION_APPLICATION_PIP_MODE_ENTERED", "NOTIFICATION_APPLICATION_PIP_MODE_EXITED",
	};
	List<String> constants;
	ClassDB::get_integer_constant_list("MainLoop", &constants, true);
	// Fatal on a mismatch, because the loop below indexes `names`, which has twelve entries.
	ASSERT_EQ(constants.size(), 12);
	// The values follow the list order without gaps, from 2009 for the first name to 2020 for the
	// twelfth. Inserting or reordering a constant breaks this.
	int64_t expected = 2009;
	int index = 0;
	for (const String &name : constants) {
		EXPECT_EQ(name, String(names[index]));
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant("MainLoop", StringName(name), &found), expected);
		EXPECT_TRUE(found);
		// An empty name means that the constant belongs to no enum.
		EXPECT_EQ(ClassDB::get_integer_constant_enum("MainLoop", StringName(name), true), StringName());
		expected++;
		index++;
	}

	MethodInfo signal;
	ASSERT_TRUE(ClassDB::get_signal("MainLoop", "on_request_permissions_result", &signal));
	ASSERT_EQ(signal.arguments.size(), 2);
	EXPECT_EQ(signal.arguments[0].name, "permission");
	EXPECT_EQ(signal.arguments[0].type, Variant::STRING);
	EXPECT_EQ(signal.arguments[1].name, "granted");
	EXPECT_EQ(signal.arguments[1].type, Variant::BOOL);

	List<MethodInfo> methods;
	ClassDB::get_method_list("MainLoop", &methods, true);
	EXPECT_TRUE(methods.is_empty());
	EXPECT_TRUE(ClassDB::can_instantiate("MainLoop"));
}

} // namespace
