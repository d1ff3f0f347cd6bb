// Bound and unbound callables: how calls and queries compose through chains of wrappers, equality,
// ordering and hashing of wrappers, the Callable members that make them, and the text of a failed
// call through them.
#include "core/object/object.h"
#include "core/string/string_name.h"
#include "core/templates/vector.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/callable_bind.h"
#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The innermost target of the chains: records every call (argument texts joined by spaces) and
// answers the argument count. Its argument count and object are set per test.
class RecordingCustom : public CallableCustom {
public:
	// Counts destructions across all tests of the program run and is not reset, so a test reads it
	// first and compares the difference.
	static inline int destroyed = 0;
	// Mutable because `call` and `rpc` are const overrides and still have to write their record.
	mutable std::vector<std::string> calls;
	int tag = 0;
	int argument_count = -1; // -1: unknown.
	// Null by default, which makes the target valid without any object. Once an id is set,
	// `is_valid` asks the base class, so freeing the object makes the target invalid.
	ObjectID object;
	// When set, every call fails with this error record instead.
	Callable::CallError forced_error;

	explicit RecordingCustom(int p_tag = 0) :
			tag(p_tag) {}
	~RecordingCustom() override { destroyed++; }

	// Both operands must be RecordingCustom, since the casts are unchecked. Only the tag counts:
	// two separate targets with the same tag are equal, and differing `calls` or `argument_count`
	// do not matter.
	static bool equal(const CallableCustom *p_a, const CallableCustom *p_b) {
		return static_cast<const RecordingCustom *>(p_a)->tag == static_cast<const RecordingCustom *>(p_b)->tag;
	}
	// Orders by the same tag that `equal` compares, so two targets are equal exactly when neither
	// is less than the other.
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) {
		return static_cast<const RecordingCustom *>(p_a)->tag < static_cast<const RecordingCustom *>(p_b)->tag;
	}

	// Puts a space before each entry but the first: 1 and "two" give "1 two", and no arguments
	// give an empty string.
	static std::string join(const Variant **p_arguments, int p_argcount) {
		std::string entry;
		for (int i = 0; i < p_argcount; i++) {
			entry += (i ? " " : "") + std_string(p_arguments[i]->stringify());
		}
		return entry;
	}

	// Built from the tag alone, so targets that compare equal also hash equal; tag 1 gives 1001.
	uint32_t hash() const override { return 1000u + uint32_t(tag); }
	String get_text() const override { return String("recording#") + String::num_int64(tag); }
	CompareEqualFunc get_equal_function() const override { return equal; }
	CompareLessFunc get_less_function() const override { return less; }
	ObjectID get_object_id() const override { return object; }
	// A target without an object has nothing that could be freed, so it counts as valid.
	bool is_valid() const override { return object.is_null() ? true : CallableCustom::is_valid(); }
	StringName get_method() const override { return StringName("target"); }
	int get_argument_count(bool &r_is_valid) const override {
		// A negative count is reported as unknown together with a plain 0, so callers must read
		// the flag and not the number. With 3 the answer is 3 and true, with -1 it is 0 and false.
		r_is_valid = argument_count >= 0;
		return r_is_valid ? argument_count : 0;
	}
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		// Recorded before the forced error is looked at, so a failing call also leaves an entry
		// and a test can see which arguments it received.
		calls.push_back(join(p_arguments, p_argcount));
		if (forced_error.error != Callable::CallError::CALL_OK) {
			// The whole record is copied, including index and expected type, and the return value
			// is left alone.
			r_call_error = forced_error;
			return;
		}
		// Answering the count lets a test see how many arguments arrived after binding and
		// unbinding: two from the caller plus two bound give 4.
		r_return_value = p_argcount;
		r_call_error.error = Callable::CallError::CALL_OK;
	}
	Error rpc(int p_peer_id, const Variant **p_arguments, int p_argcount, Callable::CallError &r_call_error) const override {
		calls.push_back("rpc " + std::to_string(p_peer_id) + ": " + join(p_arguments, p_argcount));
		r_call_error.error = Callable::CallError::CALL_OK;
		// An unusual result on purpose: a wrapper that answered OK by itself instead of passing
		// the target's result on would be noticed.
		return ERR_BUSY;
	}
};

// A fresh recording target wrapped in a Callable; `r_target` stays valid while the Callable lives.
Callable make_target(RecordingCustom *&r_target, int p_tag = 0, int p_argument_count = -1) {
	// The Callable returned below takes ownership. The raw pointer is only for setting up and
	// inspecting the target and must not be deleted by the test.
	r_target = memnew(RecordingCustom(p_tag));
	r_target->argument_count = p_argument_count;
	return Callable(r_target);
}

// The pointers refer to elements of the by-value parameter, which is gone after the return, so
// they are good for the `bindp` call only. An empty list passes a count of 0.
Callable bind(const Callable &p_callable, std::vector<Variant> p_values) {
	std::vector<const Variant *> pointers;
	for (const Variant &value : p_values) {
		pointers.push_back(&value);
	}
	return p_callable.bindp(pointers.data(), int(pointers.size()));
}

// Calls through `callp` with pointers into its own copy of the values. Error and result are the
// caller's variables, so a value placed in `r_result` beforehand shows whether the call wrote to
// it.
void call_with(const Callable &p_callable, std::vector<Variant> p_values, Callable::CallError &r_error, Variant &r_result) {
	std::vector<const Variant *> pointers;
	for (const Variant &value : p_values) {
		pointers.push_back(&value);
	}
	p_callable.callp(pointers.data(), int(pointers.size()), r_result, r_error);
}

// Same format as `RecordingCustom::join`, for an Array, so bound values can be compared with the
// same kind of text.
std::string joined(const Array &p_array) {
	std::string out;
	for (int i = 0; i < p_array.size(); i++) {
		out += (i ? " " : "") + std_string(p_array[i].stringify());
	}
	return out;
}

} // namespace

class CallableBindTest : public ObjectLeakCheckTest {};

// One chain of wrappers over a recording target, called with the arguments "a" ... and checked
// for what reaches the target and what the chain reports.
struct ChainCase {
	const char *name;
	// Receives the bare target and returns the finished chain; it runs once per case on a fresh
	// target, so recorded calls do not mix.
	std::function<Callable(const Callable &)> build;
	std::vector<Variant> arguments;
	const char *expected_call; // Arguments reaching the target, joined by spaces.
	const char *expected_bound; // get_bound_arguments of the chain, joined.
	// Bound values that survive the unbinds further in, not the number handed to `bind`: two
	// values bound over `unbind(1)` count as 1.
	int expected_bound_count;
	// Caller arguments that are still dropped once outer binds have used up part of the unbind:
	// one value bound over `unbind(2)` leaves 1.
	int expected_unbound_count;
	// Equals 3 minus the bound count plus the unbound count: binding two gives 1, unbinding two
	// gives 5, and one of each gives 3.
	int expected_argument_count; // Target takes 3 arguments.
};

TEST_F(CallableBindTest, ChainsComposeCallsAndQueries) {
	// The outermost wrapper acts first on the argument list. For two values bound over
	// `unbind(1)`, a call with "a" becomes "a x y", the unbind removes the last entry, and the
	// target gets "a x". For bind over bind the outer "x" is appended before the inner "y", so
	// outer values stand in front of inner ones.
	const std::vector<ChainCase> cases = {
		{ "bind", [](const Callable &f) { return bind(f, { "x", "y" }); }, { "a" }, "a x y", "x y", 2, 0, 1 },
		{ "bind nothing", [](const Callable &f) { return bind(f, {}); }, { "a", "b" }, "a b", "", 0, 0, 3 },
		{ "unbind", [](const Callable &f) { return f.unbind(2); }, { "a", "b", "c" }, "a", "", 0, 2, 5 },
		{ "bind over bind", [](const Callable &f) { return bind(bind(f, { "y" }), { "x" }); }, { "a" }, "a x y", "x y", 2, 0, 1 },
		{ "unbind over unbind", [](const Callable &f) { return f.unbind(1).unbind(1); }, { "a", "b", "c" }, "a", "", 0, 2, 5 },
		{ "bind over unbind drops the bound value", [](const Callable &f) { return bind(f.unbind(1), { "x" }); }, { "a" }, "a", "", 0, 0, 3 },
		{ "unbind over bind drops a caller argument", [](const Callable &f) { return bind(f, { "x" }).unbind(1); }, { "a", "b" }, "a x", "x", 1, 1, 3 },
		{ "bind two over unbind one keeps the first", [](const Callable &f) { return bind(f.unbind(1), { "x", "y" }); }, { "a" }, "a x", "x", 1, 0, 2 },
		{ "bind over unbind over bind", [](const Callable &f) { return bind(bind(f, { "x", "y" }).unbind(1), { "z" }); }, { "a" }, "a x y", "x y", 2, 0, 1 },
		{ "bind one over unbind two leaves one unbound", [](const Callable &f) { return bind(f.unbind(2), { "x" }); }, { "a", "b" }, "a", "", 0, 1, 4 },
	};
	for (const ChainCase &c : cases) {
		SCOPED_TRACE(c.name);
		RecordingCustom *target = nullptr;
		// The argument count of 3 is the base from which `expected_argument_count` is worked out
		// in every row.
		const Callable f = make_target(target, 0, 3);
		const Callable chain = c.build(f);
		ASSERT_TRUE(chain.is_custom());

		Callable::CallError error;
		Variant result = "untouched";
		call_with(chain, c.arguments, error, result);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		// Must be an ASSERT, as the next line indexes the vector. A failure leaves the whole test,
		// so later rows do not run.
		ASSERT_EQ(target->calls.size(), 1u);
		EXPECT_EQ(target->calls[0], c.expected_call);

		EXPECT_EQ(joined(chain.get_bound_arguments()), c.expected_bound);
		EXPECT_EQ(chain.get_bound_arguments_count(), c.expected_bound_count);
		EXPECT_EQ(chain.get_unbound_arguments_count(), c.expected_unbound_count);
		// Starts as false so that the check below passes only if the query sets it.
		bool valid = false;
		EXPECT_EQ(chain.get_argument_count(&valid), c.expected_argument_count);
		EXPECT_TRUE(valid);

		// Identity of the wrapped target shows through the whole chain.
		EXPECT_EQ(chain.hash(), f.hash());
		EXPECT_EQ(std_string(String(chain)), "recording#0");
		EXPECT_EQ(chain.get_method(), StringName("target"));
		EXPECT_TRUE(chain.is_valid());
		// The base is the innermost callable, not the next wrapper in: for three nested wrappers
		// it is still `f`.
		EXPECT_EQ(*chain.get_comparison_base(), f);
	}
}

TEST_F(CallableBindTest, BindAppendsValuesAndPassesResultAndErrors) {
	RecordingCustom *target = nullptr;
	const Callable f = make_target(target);
	// Bound values go after the caller's: a call with 1 and 2 reaches the target as 1, 2, 7,
	// "seven".
	const Callable bound = bind(f, { 7, "seven" });

	Callable::CallError error;
	Variant result;
	call_with(bound, { 1, 2 }, error, result);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int(result), 4);
	EXPECT_EQ(target->calls.back(), "1 2 7 seven");

	// Errors of the target come back unchanged; their index refers to the merged list.
	target->forced_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
	// Zero-based in the merged list of four, so 3 is the bound "seven", which the caller with its
	// two arguments never passed.
	target->forced_error.argument = 3;
	target->forced_error.expected = Variant::INT;
	call_with(bound, { 1, 2 }, error, result);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 3);
	// `expected` is an integer with two uses: here it holds a Variant type, while for too few
	// arguments it holds a count.
	EXPECT_EQ(error.expected, int(Variant::INT));
}

// Twenty caller arguments and twenty bound ones have to arrive as one list of forty with nothing
// lost or reordered.
TEST_F(CallableBindTest, ManyArgumentsGoThroughTheMergedList) {
	RecordingCustom *target = nullptr;
	const Callable f = make_target(target);
	std::vector<Variant> values;
	std::string expected;
	for (int i = 0; i < 40; i++) {
		values.push_back(i);
		expected += (i ? " " : "") + std::to_string(i);
	}
	// Binds the second half, 20 to 39. Since bound values are appended, calling with 0 to 19
	// restores the original order and `expected` can be built by simple counting.
	const Callable bound = bind(f, std::vector<Variant>(values.begin() + 20, values.end()));
	Callable::CallError error;
	Variant result;
	call_with(bound, std::vector<Variant>(values.begin(), values.begin() + 20), error, result);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int(result), 40);
	EXPECT_EQ(target->calls.back(), expected);
}

TEST_F(CallableBindTest, UnbindWithTooFewArgumentsCallsNothing) {
	RecordingCustom *target = nullptr;
	const Callable f = make_target(target);
	const Callable unbound = f.unbind(2);

	Callable::CallError error;
	Variant result = "untouched";
	// One argument cannot cover the two that are to be dropped, so the unbind refuses the call
	// itself. The target is not reached, the result keeps its old value, and `expected` holds the
	// number of arguments to be dropped.
	call_with(unbound, { 1 }, error, result);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 2);
	EXPECT_EQ(result, Variant("untouched"));
	EXPECT_TRUE(target->calls.empty());

	const Variant one = 1;
	const Variant *arguments[] = { &one };
	// The text is worked out from the callable, the arguments of the failed call and its error
	// record, so all of them must belong to the same call.
	EXPECT_EQ(Variant::get_callable_error_text(unbound, arguments, 1, error), "Callable unbinds 2 arguments, but called with 1");

	// Exactly as many arguments as it drops: the target is called with none.
	call_with(unbound, { 1, 2 }, error, result);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// A count of one also confirms that the refused call above left no entry.
	ASSERT_EQ(target->calls.size(), 1u);
	EXPECT_EQ(target->calls[0], "");
}

TEST_F(CallableBindTest, ErrorTextRebuildsTheArgumentListOfTheCall) {
	RecordingCustom *target = nullptr;
	const Callable f = make_target(target);
	target->forced_error.error = Callable::CallError::CALL_ERROR_INVALID_ARGUMENT;
	target->forced_error.argument = 1; // The bound value.
	target->forced_error.expected = Variant::STRING;
	// Called with "a" and 1.5, the outer unbind drops 1.5 and the inner bind appends 5, so the
	// target sees "a 5".
	const Callable chain = bind(f, { 5 }).unbind(1);

	const Variant a = "a";
	// A float on purpose. Index 1 of the caller's list is this value and index 1 of the merged
	// list is the int 5, so the type named in the text tells which list was used.
	const Variant dropped = 1.5;
	const Variant *arguments[] = { &a, &dropped };
	Callable::CallError error;
	Variant result;
	chain.callp(arguments, 2, result, error);
	ASSERT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(target->calls.back(), "a 5");
	// The zero-based index 1 is printed as argument 2, and the type is that of the bound 5. The
	// method name comes from the innermost target.
	EXPECT_EQ(Variant::get_callable_error_text(chain, arguments, 2, error), "'target': Cannot convert argument 2 from int to String");
}

TEST_F(CallableBindTest, RemoteCallsAdaptArgumentsTheSameWay) {
	RecordingCustom *target = nullptr;
	const Callable f = make_target(target);
	const Variant a = "a";
	const Variant b = "b";
	const Variant *arguments[] = { &a, &b };
	Callable::CallError error;

	// ERR_BUSY is the answer of `RecordingCustom::rpc`, so getting it here means the result came
	// back through the wrapper, as the peer id went in.
	EXPECT_EQ(bind(f, { "x" }).rpcp(3, arguments, 2, error), ERR_BUSY);
	EXPECT_EQ(target->calls.back(), "rpc 3: a b x");
	EXPECT_EQ(f.unbind(1).rpcp(4, arguments, 2, error), ERR_BUSY);
	EXPECT_EQ(target->calls.back(), "rpc 4: a");

	const size_t calls_before = target->calls.size();
	// Two arguments are too few to drop three. Besides the error record, a remote call has a
	// return value, ERR_UNCONFIGURED, and the unchanged number of entries shows that the target
	// was not reached.
	EXPECT_EQ(f.unbind(3).rpcp(5, arguments, 2, error), ERR_UNCONFIGURED);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 3);
	EXPECT_EQ(target->calls.size(), calls_before);
}

TEST_F(CallableBindTest, ArgumentCountOfBindMayBeNegativeAndUnknownStaysUnknown) {
	RecordingCustom *target = nullptr;
	const Callable one_argument = make_target(target, 0, 1);
	bool valid = false;
	// One accepted argument minus two bound values is -1. The flag stays true, so a negative count
	// here is a real answer and not the mark for unknown.
	EXPECT_EQ(bind(one_argument, { 1, 2 }).get_argument_count(&valid), -1);
	EXPECT_TRUE(valid);

	RecordingCustom *unknown_target = nullptr;
	const Callable unknown = make_target(unknown_target, 1, -1);
	// Set to true first, so the check for false below proves that the query wrote to it.
	valid = true;
	// An unknown count is passed on as 0 without arithmetic: binding one value does not make it
	// -1, nor does unbinding two below make it 2.
	EXPECT_EQ(bind(unknown, { 1 }).get_argument_count(&valid), 0);
	EXPECT_FALSE(valid);
	valid = true;
	EXPECT_EQ(unknown.unbind(2).get_argument_count(&valid), 0);
	EXPECT_FALSE(valid);
}

TEST_F(CallableBindTest, EqualityOrderingAndHashIgnoreBoundValues) {
	RecordingCustom *t0 = nullptr;
	RecordingCustom *t1 = nullptr;
	// Tags 0 and 1 make `f0` less than `f1`, which the ordering checks below build on.
	const Callable f0 = make_target(t0, 0);
	const Callable f1 = make_target(t1, 1);

	const Callable a = bind(f0, { 1 });
	// One value like `a`, but of another type and content: the number of values takes part in the
	// comparison, the values do not.
	const Callable b = bind(f0, { "something else" });
	EXPECT_EQ(a, b);
	EXPECT_EQ(a.hash(), b.hash());
	EXPECT_FALSE(a < b);
	EXPECT_FALSE(b < a);

	// Then the number of bound values decides.
	const Callable two = bind(f0, { 1, 2 });
	EXPECT_NE(a, two);
	EXPECT_TRUE(a < two);
	EXPECT_FALSE(two < a);

	// The wrapped callable decides first.
	const Callable c = bind(f1, {});
	EXPECT_NE(two, c);
	EXPECT_TRUE(two < c);
	EXPECT_FALSE(c < two);

	// Two separately made wrappers are equal, so the comparison looks at target and count and not
	// at the identity of the wrapper.
	EXPECT_EQ(f0.unbind(2), f0.unbind(2));
	EXPECT_NE(f0.unbind(1), f0.unbind(2));
	EXPECT_TRUE(f0.unbind(1) < f0.unbind(2));
	// The target outranks the count: 2 against 1 would order them the other way round.
	EXPECT_TRUE(f0.unbind(2) < f1.unbind(1));
	EXPECT_FALSE(f1.unbind(1) < f0.unbind(2));

	// A bind and an unbind are never equal, nor is a wrapper equal to what it wraps.
	EXPECT_NE(bind(f0, {}), f0);
	EXPECT_NE(bind(f0, { 1 }), f0.unbind(1));
}

TEST_F(CallableBindTest, MakersOfWrappers) {
	RecordingCustom *target = nullptr;
	const Callable f = make_target(target);

	// bindv with values is bindp with the Array's elements.
	Array values;
	values.push_back(1);
	values.push_back("two");
	const Callable by_array = f.bindv(values);
	EXPECT_TRUE(by_array.is_custom());
	EXPECT_NE(dynamic_cast<CallableCustomBind *>(by_array.get_custom()), nullptr);
	EXPECT_EQ(joined(by_array.get_bound_arguments()), "1 two");

	// An empty Array gives the callable itself; a count of 0 still gives a wrapper.
	const Callable same = f.bindv(Array());
	EXPECT_EQ(same, f);
	// Equality alone would also hold for another target with the same tag; the pointer shows that
	// no new object was made.
	EXPECT_EQ(same.get_custom(), f.get_custom());
	const Callable empty_bind = f.bindp(nullptr, 0);
	EXPECT_NE(empty_bind, f);
	EXPECT_NE(dynamic_cast<CallableCustomBind *>(empty_bind.get_custom()), nullptr);

	// A bind shares the values with the vector it was made from.
	Vector<Variant> shared;
	shared.push_back(3);
	CallableCustomBind *wrapper = memnew(CallableCustomBind(f, shared));
	// Takes ownership of `wrapper`, which is used below only while this Callable lives.
	const Callable holder(wrapper);
	// The same address means that the elements were not copied when the wrapper was made.
	EXPECT_EQ(wrapper->get_binds().ptr(), shared.ptr());

	for (int count : { 0, -1 }) {
		SCOPED_TRACE(count);
		// Made inside the loop, so each count starts with an empty list of errors.
		ErrorCapture capture;
		const Callable copy = f.unbind(count);
		EXPECT_EQ(copy, f);
		EXPECT_EQ(copy.get_custom(), f.get_custom());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "Callable::unbind");
		// The report quotes the source of the failed condition, so renaming the parameter of
		// `Callable::unbind` changes this text.
		EXPECT_EQ(capture.errors[0].error, "Condition \"p_argcount <= 0\" is true. Returning: Callable(*this)");
		EXPECT_EQ(capture.errors[0].message, "Amount of unbind() arguments must be 1 or greater.");
	}
}

TEST_F(CallableBindTest, WrappersOfAStandardCallableAndOfAFreedTarget) {
	Object *object = memnew(Object);
	RecordingCustom *target = nullptr;
	Callable f = make_target(target);
	// The target keeps the id and not a pointer, so it can be asked about the object after the
	// object is freed.
	target->object = object->get_instance_id();

	const Callable chain = bind(f, { 1 }).unbind(1);
	EXPECT_TRUE(chain.is_valid());
	EXPECT_EQ(chain.get_object_id(), object->get_instance_id());
	EXPECT_EQ(chain.get_object(), object);

	// A standard callable wrapped: the method and object show through.
	const Callable standard(object, StringName("some_method"));
	const Callable wrapped = bind(standard, { 2 });
	EXPECT_EQ(wrapped.get_method(), StringName("some_method"));
	EXPECT_EQ(wrapped.get_object(), object);
	EXPECT_EQ(*wrapped.get_comparison_base(), standard);
	EXPECT_EQ(wrapped.hash(), standard.hash());

	memdelete(object);
	EXPECT_FALSE(chain.is_valid());
	Callable::CallError error;
	Variant result;
	// One argument is enough for `unbind(1)`, so a shortage of arguments cannot be the reason for
	// the error.
	call_with(chain, { 1 }, error, result);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
	// The freed object is noticed before the target's `call` runs, as that would have left an
	// entry.
	EXPECT_TRUE(target->calls.empty());
}

TEST_F(CallableBindTest, TheWrappedTargetLivesAsLongAsTheLastWrapper) {
	const int destroyed_before = RecordingCustom::destroyed;
	Callable chain;
	{
		RecordingCustom *target = nullptr;
		const Callable f = make_target(target);
		// When the block ends, `f` and the temporary unbind are gone, and the target is kept alive
		// through `chain` alone.
		chain = bind(f.unbind(1), { 1, 2 });
	}
	EXPECT_EQ(RecordingCustom::destroyed, destroyed_before);
	Callable::CallError error;
	Variant result;
	call_with(chain, { "a", "b" }, error, result);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// Releases the bind, which releases the unbind and with it the target; the count must rise by
	// exactly one.
	chain = Callable();
	EXPECT_EQ(RecordingCustom::destroyed, destroyed_before + 1);
}
