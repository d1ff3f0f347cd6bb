// The overridable-virtual call: the script answers first, then a native extension's implementation
// (looked up once per object by name and signature hash), else a required virtual reports once per
// process and the caller's default applies. Answers are converted as a Variant converts; an object
// answered by a script is resolved through its id, so a freed one gives null.

#include "core/object/overridable_call.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"

#include <gtest/gtest.h>

namespace {

// Wraps five overridable virtuals in plain methods, which the tests call while varying who
// answers: a ScriptedInstance, a fake extension or nobody. ZN_OVERRIDABLE declares a virtual
// inside the class and ZN_OVERRIDABLE_DEFINE gives its flags and signature outside, so the two
// lists have to agree. On the extension side lookup_by_hash() returns an implementation as a void
// pointer, which is then called directly or handed to dispatch(). The implementations receive the
// fixture's FakeExtension as their instance and count into it, which shows the path a call took
// and how often.
class Probe : public Object {
	ZCLASS(Probe, Object);

public:
	ZN_OVERRIDABLE(label)
	ZN_OVERRIDABLE(scale)
	ZN_OVERRIDABLE(options)
	ZN_OVERRIDABLE(target)
	ZN_OVERRIDABLE(notify)

	// Required and const: a text, "default" without an implementation.
	String label() const {
		// The fallback has to be in place before the call, because ret is left as it is when
		// neither a script nor an extension answers.
		String ret = "default";
		ZN_OVERRIDABLE_CALL(label, &ret);
		return ret;
	}
	// Optional: p_value scaled, -1 without an implementation.
	int scale(int p_value) {
		int ret = -1;
		ZN_OVERRIDABLE_CALL(scale, &ret, p_value);
		return ret;
	}
	Dictionary options() const {
		Dictionary ret;
		ZN_OVERRIDABLE_CALL(options, &ret);
		return ret;
	}
	Object *target() const {
		Object *ret = nullptr;
		ZN_OVERRIDABLE_CALL(target, &ret);
		return ret;
	}
	// Required, no arguments and no result.
	bool notify() { return ZN_OVERRIDABLE_CALL_VOID(notify); }

	// p_instance comes back as the first argument of the native implementations, which cast it
	// without a check, so it has to be a FakeExtension.
	void attach_extension(ObjectQZExtension *p_record, void *p_instance) { _set_extension(p_record, p_instance); }
};

// A second class with a required virtual of the same script-facing name.
class OtherProbe : public Object {
	ZCLASS(OtherProbe, Object);

public:
	ZN_OVERRIDABLE(label)
	String label() const {
		// Left empty on purpose of contrast: a miss here gives "", while a miss in Probe gives
		// "default".
		String ret;
		ZN_OVERRIDABLE_CALL(label, &ret);
		return ret;
	}
};

constexpr const char *FILE_NAME = "tests/core/object/test_overridable_call.cpp";
// The result type follows the flags, and argument types come after it, so scale takes one int and
// returns an int. METHOD_FLAG_VIRTUAL_REQUIRED makes a miss an error; scale lacks it and falls
// back silently.
ZN_OVERRIDABLE_DEFINE(Probe, label, FILE_NAME, METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST | METHOD_FLAG_VIRTUAL_REQUIRED, String)
ZN_OVERRIDABLE_DEFINE(Probe, scale, FILE_NAME, METHOD_FLAG_VIRTUAL, int, int)
ZN_OVERRIDABLE_DEFINE(Probe, options, FILE_NAME, METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, Dictionary)
ZN_OVERRIDABLE_DEFINE(Probe, target, FILE_NAME, METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST, Object *)
ZN_OVERRIDABLE_DEFINE(Probe, notify, FILE_NAME, METHOD_FLAG_VIRTUAL | METHOD_FLAG_VIRTUAL_REQUIRED, void)
ZN_OVERRIDABLE_DEFINE(OtherProbe, label, FILE_NAME, METHOD_FLAG_VIRTUAL | METHOD_FLAG_CONST | METHOD_FLAG_VIRTUAL_REQUIRED, String)

// ---- A fake native extension: its lookups and calls are counted.
struct FakeExtension {
	int lookups = 0;
	int calls = 0;
	int dispatches = 0;
	// When false, lookups are still counted but answer null, as for an extension without the
	// virtual.
	bool implements = true;
	uint32_t last_hash = 0;
	void *last_data = nullptr;
	bool args_were_null = false;
	bool result_was_null = false;
	int64_t last_argument = 0;
};

// r_ret points to a String that already exists, so the implementation assigns to it and does not
// construct one. There are no arguments, so p_args is null and must not be indexed.
void label_impl(void *p_instance, const void **p_args, void *r_ret) {
	FakeExtension *state = static_cast<FakeExtension *>(p_instance);
	state->calls++;
	state->args_were_null = p_args == nullptr;
	*static_cast<String *>(r_ret) = "from extension";
}

void scale_impl(void *p_instance, const void **p_args, void *r_ret) {
	FakeExtension *state = static_cast<FakeExtension *>(p_instance);
	state->calls++;
	// The virtual is declared with int, yet its argument and result travel as int64_t and have to
	// be accessed at that width. For 5 the value stored below is 4294967296 + 15, and narrowing it
	// to int leaves 15.
	state->last_argument = *static_cast<const int64_t *>(p_args[0]);
	// The upper bits are dropped on the way back: only the low 32 bits count.
	*static_cast<int64_t *>(r_ret) = (int64_t(1) << 32) + state->last_argument * 3;
}

// With a void result r_ret is null, so nothing may be written through it.
void notify_impl(void *p_instance, const void **p_args, void *r_ret) {
	FakeExtension *state = static_cast<FakeExtension *>(p_instance);
	state->calls++;
	state->args_were_null = p_args == nullptr;
	state->result_was_null = r_ret == nullptr;
}

// A plain function pointer cannot capture the fixture, so the lookup finds the current counters
// through this global. SetUp() points it at the running test's state, and it is valid just while
// that fixture lives.
FakeExtension *lookup_target = nullptr;
void *lookup_by_hash(void *, const StringName *p_name, uint32_t p_hash) {
	lookup_target->lookups++;
	lookup_target->last_hash = p_hash;
	if (!lookup_target->implements) {
		return nullptr;
	}
	const String name = *p_name;
	// The lookup receives names with a leading underscore, so label is asked for as "_label".
	if (name == "_label") {
		return reinterpret_cast<void *>(&label_impl);
	}
	if (name == "_scale") {
		return reinterpret_cast<void *>(&scale_impl);
	}
	if (name == "_notify") {
		return reinterpret_cast<void *>(&notify_impl);
	}
	// options and target have no native implementation here and end up at this null.
	return nullptr;
}

// With a dispatcher set, the looked-up value arrives as p_data and calling it is left to this
// function. The cast has to restore the exact signature of the implementations, since a call
// through another function type is undefined.
void dispatch(void *p_instance, const StringName *, void *p_data, const void **p_args, void *r_ret) {
	FakeExtension *state = static_cast<FakeExtension *>(p_instance);
	state->dispatches++;
	state->last_data = p_data;
	reinterpret_cast<void (*)(void *, const void **, void *)>(p_data)(p_instance, p_args, r_ret);
}

class OverridableCallTest : public ObjectLeakCheckTest {
protected:
	// The probe is given the addresses of record and state. As fixture members they still exist
	// when TearDown() deletes the probe.
	ObjectQZExtension record;
	FakeExtension state;
	Probe *probe = nullptr;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Probe::initialize_class();
		OtherProbe::initialize_class();
		probe = memnew(Probe);
		lookup_target = &state;
		record.class_name = StringName("ExtendedProbe");
		record.parent_class_name = Probe::get_class_static();
		record.virtual_by_hash = lookup_by_hash;
	}
	void TearDown() override {
		memdelete(probe);
		ObjectLeakCheckTest::TearDown();
	}
	// The dispatcher is put into the record before the probe is attached to it. Without one the
	// looked-up pointer is called directly.
	void with_extension(bool p_dispatcher = false) {
		if (p_dispatcher) {
			record.call_virtual_with_data_callback = dispatch;
		}
		record.create_qztype();
		probe->attach_extension(&record, &state);
	}
	// The returned pointer is for setting answers and reading call counts; no test deletes it.
	ScriptedInstance *with_script() {
		ScriptedInstance *instance = memnew(ScriptedInstance);
		probe->set_script_instance(instance);
		return instance;
	}
};

TEST_F(OverridableCallTest, TheScriptAnswersFirstAndTheExtensionIsNeverAsked) {
	with_extension();
	ScriptedInstance *script = with_script();
	script->answer("_label", "from script");
	EXPECT_EQ(probe->label(), "from script");
	// Zero calls alone would not prove the order. Zero lookups show that the extension was not
	// even asked for a pointer.
	EXPECT_EQ(state.lookups, 0);
	EXPECT_EQ(state.calls, 0);
}

TEST_F(OverridableCallTest, AScriptWithAnotherArgumentCountFallsThroughToTheExtension) {
	with_extension();
	ScriptedInstance *script = with_script();
	// This _scale expects two arguments but is called with one. The script is still tried, so its
	// count is 1, but the failed call does not end the search: the extension answers 5 * 3 = 15
	// and 99 is never seen.
	script->define("_scale", 2, [](const Variant **) { return Variant(99); });
	EXPECT_EQ(probe->scale(5), 15);
	EXPECT_EQ(script->count("_scale"), 1);
	EXPECT_EQ(state.last_argument, 5);
	EXPECT_EQ(state.calls, 1);
}

TEST_F(OverridableCallTest, TheExtensionIsLookedUpOncePerObjectByTheSignatureHash) {
	with_extension();
	EXPECT_EQ(probe->label(), "from extension");
	EXPECT_EQ(probe->label(), "from extension");
	// The pointer found by the first call is kept, so two calls make one lookup.
	EXPECT_EQ(state.lookups, 1);
	EXPECT_EQ(state.calls, 2);
	EXPECT_EQ(state.last_hash, Probe::_qzvirtual__label_method_info().get_compatibility_hash());
	EXPECT_TRUE(state.args_were_null); // A virtual without arguments passes no argument array.
}

TEST_F(OverridableCallTest, AVirtualWithoutResultPassesNoResultLocation) {
	with_extension();
	EXPECT_TRUE(probe->notify());
	EXPECT_TRUE(state.args_were_null);
	EXPECT_TRUE(state.result_was_null);
}

TEST_F(OverridableCallTest, AnExtensionWithoutTheVirtualIsAskedOnceThenTheFallbackApplies) {
	// The flag is read during the lookup, so it has to be false before the first scale(). The null
	// answer is remembered too, which is why the second call adds no lookup.
	state.implements = false;
	with_extension();
	EXPECT_EQ(probe->scale(2), -1);
	EXPECT_EQ(probe->scale(2), -1);
	EXPECT_EQ(state.lookups, 1);
	EXPECT_EQ(state.calls, 0);
}

TEST_F(OverridableCallTest, ADispatcherReceivesTheLookedUpValueAsCallData) {
	with_extension(true);
	EXPECT_EQ(probe->scale(4), 12);
	EXPECT_EQ(state.dispatches, 1);
	EXPECT_EQ(state.last_data, reinterpret_cast<void *>(&scale_impl));
}

TEST_F(OverridableCallTest, AnOptionalVirtualWithNothingImplementingItIsSilent) {
	ErrorCapture capture;
	EXPECT_EQ(probe->scale(3), -1);
	EXPECT_TRUE(capture.errors.empty());
}

TEST_F(OverridableCallTest, AMissingRequiredVirtualIsReportedOncePerProcessNamingTheFirstClass) {
	// The once-only state lasts as long as the process. No other test may let one of these
	// required virtuals miss earlier, or fewer than two errors would arrive here.
	ErrorCapture capture;
	OtherProbe *other = memnew(OtherProbe);
	EXPECT_EQ(probe->label(), "default");
	EXPECT_EQ(probe->label(), "default");
	EXPECT_EQ(other->label(), "");
	memdelete(other);
	// Each class's virtual has its own record: one message for each, on the first miss only.
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Required virtual method Probe::_label must be overridden before calling.");
	EXPECT_EQ(capture.errors[0].function, "Probe::_qzvirtual__label_call");
	EXPECT_EQ(capture.errors[1].error, "Required virtual method OtherProbe::_label must be overridden before calling.");
	EXPECT_EQ(capture.errors[1].function, "OtherProbe::_qzvirtual__label_call");
	// A new object of the same class misses without a message, so the state belongs to the virtual
	// and not to the object.
	Probe *second = memnew(Probe);
	EXPECT_EQ(second->label(), "default");
	memdelete(second);
	EXPECT_EQ(capture.errors.size(), 2u);
}

TEST_F(OverridableCallTest, ScriptAnswersAreConvertedAsVariantsConvert) {
	ScriptedInstance *script = with_script();
	script->answer("_label", 42);
	Array not_a_dictionary;
	not_a_dictionary.push_back(1);
	script->answer("_options", not_a_dictionary);
	script->define("_scale", 1, [](const Variant **p_args) { return Variant(String::num_int64(int64_t(*p_args[0]) * 2)); });
	EXPECT_EQ(probe->label(), "42"); // A String virtual takes the text form.
	EXPECT_TRUE(probe->options().is_empty()); // A Dictionary virtual gives an empty dictionary.
	EXPECT_EQ(probe->scale(21), 42); // An int virtual converts the text "42".
}

TEST_F(OverridableCallTest, AnObjectAnsweredByAScriptIsResolvedThroughItsId) {
	ScriptedInstance *script = with_script();
	Object *alive = memnew(Object);
	Object *freed = memnew(Object);
	// The value has to be made while the object is alive, because that is when it can take the
	// object's id. After the deletion the id no longer resolves, and the answer becomes null.
	const Variant stale = freed;
	memdelete(freed);
	script->answer("_target", alive);
	EXPECT_EQ(probe->target(), alive);
	script->answer("_target", stale);
	EXPECT_EQ(probe->target(), nullptr);
	memdelete(alive);
}

struct SignatureCase {
	MethodInfo (*build)();
	uint32_t flags;
	Variant::Type result;
	int32_t result_metadata;
	std::vector<Variant::Type> arguments;
	std::vector<int32_t> argument_metadata;
};

TEST(OverridableSignature, DescriptionsFollowTheDeclaredTypes) {
	// The flags are written out as numbers: 8 for virtual, 4 for const and 128 for required. So
	// 140 is 8 + 4 + 128, 136 is 8 + 128 and 12 is 8 + 4.
	const SignatureCase cases[] = {
		{ &Probe::_qzvirtual__label_method_info, 140, Variant::STRING, 0, {}, {} },
		{ &Probe::_qzvirtual__scale_method_info, 8, Variant::INT, 3, { Variant::INT }, { 3 } },
		{ &Probe::_qzvirtual__options_method_info, 12, Variant::DICTIONARY, 0, {}, {} },
		{ &Probe::_qzvirtual__target_method_info, 12, Variant::OBJECT, 0, {}, {} },
		{ &Probe::_qzvirtual__notify_method_info, 136, Variant::NIL, 0, {}, {} },
	};
	for (const SignatureCase &c : cases) {
		const MethodInfo info = c.build();
		SCOPED_TRACE(info.name.utf8().get_data());
		EXPECT_EQ(info.flags, c.flags);
		EXPECT_EQ(info.return_val.type, c.result);
		EXPECT_EQ(info.return_val_metadata, c.result_metadata);
		// The loop below indexes the built description by the expected count, so a differing size
		// has to stop the test first.
		ASSERT_EQ(size_t(info.arguments.size()), c.arguments.size());
		for (size_t i = 0; i < c.arguments.size(); i++) {
			EXPECT_EQ(info.arguments[i].type, c.arguments[i]);
			EXPECT_EQ(info.arguments_metadata[i], c.argument_metadata[i]);
		}
	}
	// The rows have no column for a class name, so the one virtual that returns an object is
	// checked here.
	EXPECT_EQ(Probe::_qzvirtual__target_method_info().return_val.class_name, StringName("Object"));
}

} // namespace
