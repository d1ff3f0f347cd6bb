// Callable and CallableCustom: kinds, construction errors, the reference counting of custom
// callables, calls on live and freed objects, equality, ordering, hashing and text.
#include "core/object/object.h"
#include "core/string/string_name.h"
#include "core/templates/hashfuncs.h"
#include "core/templates/vector.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// A custom callable with no target: answers the number of arguments it was called with, plus the
// sum of the integer ones. Counts its destructions.
class SummingCustom : public CallableCustom {
public:
	// Static, so it can still be read after the last instance is gone. Other tests destroy
	// SummingCustom objects too, so a test that checks this counter sets it to zero first.
	static inline int destroyed = 0;
	int tag = 0;

	explicit SummingCustom(int p_tag) :
			tag(p_tag) {}
	~SummingCustom() override { destroyed++; }

	// The casts are unchecked, so both operands must be SummingCustom objects.
	static bool equal(const CallableCustom *p_a, const CallableCustom *p_b) {
		return static_cast<const SummingCustom *>(p_a)->tag == static_cast<const SummingCustom *>(p_b)->tag;
	}
	// A strict ordering: equal tags answer false in both directions.
	static bool less(const CallableCustom *p_a, const CallableCustom *p_b) {
		return static_cast<const SummingCustom *>(p_a)->tag < static_cast<const SummingCustom *>(p_b)->tag;
	}

	// Built from the tag alone, so two objects that equal() accepts also hash alike.
	uint32_t hash() const override { return uint32_t(tag) * 7u; }
	String get_text() const override { return String("summing#") + String::num_int64(tag); }
	CompareEqualFunc get_equal_function() const override { return equal; }
	CompareLessFunc get_less_function() const override { return less; }
	ObjectID get_object_id() const override { return ObjectID(); }
	// With a null object id the inherited check would answer false, as CustomDefaults shows for
	// OtherCustom, and calls would then fail before reaching call().
	bool is_valid() const override { return true; }
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		int64_t sum = 0;
		for (int i = 0; i < p_argcount; i++) {
			// Other types are left out of the sum but still count as arguments.
			if (p_arguments[i]->get_type() == Variant::INT) {
				sum += int64_t(*p_arguments[i]);
			}
		}
		// The thousands hold the argument count and the remainder holds the sum, so one number
		// shows that both the length and the values arrived. This reads cleanly while the sum
		// stays between 0 and 999.
		r_return_value = sum + p_argcount * 1000;
		r_call_error.error = Callable::CallError::CALL_OK;
	}
};

// A second class of custom callable: its own equality and ordering functions, and no overrides of
// the defaults it does not need.
class OtherCustom : public CallableCustom {
public:
	// Answers true for everything, so the false result expected when comparing with a
	// SummingCustom cannot have come from this function.
	static bool equal(const CallableCustom *, const CallableCustom *) { return true; }
	static bool less(const CallableCustom *, const CallableCustom *) { return false; }

	uint32_t hash() const override { return 1; }
	String get_text() const override { return "other"; }
	CompareEqualFunc get_equal_function() const override { return equal; }
	CompareLessFunc get_less_function() const override { return less; }
	ObjectID get_object_id() const override { return ObjectID(); }
	// Reports success, yet CustomDefaults expects a null-instance error from callp(). That
	// difference shows that the failed validity check stops the call before it gets here.
	void call(const Variant **, int, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		r_return_value = Variant();
		r_call_error.error = Callable::CallError::CALL_OK;
	}
};

// An object whose dynamic calls answer the method name and the argument count, and record them.
class EchoObject : public Object {
public:
	std::vector<std::string> calls;

	// Records the method name followed by each argument as text, separated by spaces: greet called
	// with 7 is stored as "greet 7".
	Variant callp(const StringName &p_method, const Variant **p_args, int p_argcount, Callable::CallError &r_error) override {
		std::string entry = std_string(String(p_method));
		for (int i = 0; i < p_argcount; i++) {
			entry += " " + std_string(p_args[i]->stringify());
		}
		calls.push_back(entry);
		r_error.error = Callable::CallError::CALL_OK;
		// The rpc_id call answers an error code, so a test can tell that rpcp() hands this result
		// back to its caller. Other methods answer their argument count.
		if (p_method == StringName("rpc_id")) {
			return int(ERR_BUSY);
		}
		return p_argcount;
	}
};

// Checks the two detail fields as well as the error kind, because callers may pass in an error
// that still holds values from earlier use.
void expect_instance_is_null(const Callable::CallError &p_error) {
	EXPECT_EQ(p_error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
	EXPECT_EQ(p_error.argument, 0);
	EXPECT_EQ(p_error.expected, 0);
}

} // namespace

// Every test ends with as many live objects as it started with.
class CallableTest : public ObjectLeakCheckTest {};

TEST_F(CallableTest, NullCallable) {
	Callable c;
	EXPECT_TRUE(c.is_null());
	EXPECT_FALSE(c.is_custom());
	EXPECT_FALSE(c.is_standard());
	EXPECT_FALSE(c.is_valid());
	EXPECT_EQ(std_string(String(c)), "null::null");
	EXPECT_EQ(c.get_object(), nullptr);
	EXPECT_TRUE(c.get_object_id().is_null());

	// The result starts non-nil and the error fields start non-zero, so the checks below prove
	// that callp() overwrote them and did not just leave them alone.
	Variant result = 5;
	Callable::CallError error;
	error.argument = 3;
	error.expected = 4;
	c.callp(nullptr, 0, result, error);
	expect_instance_is_null(error);
	EXPECT_EQ(result.get_type(), Variant::NIL);

	Callable::CallError rpc_error;
	EXPECT_EQ(c.rpcp(1, nullptr, 0, rpc_error), ERR_UNCONFIGURED);
	expect_instance_is_null(rpc_error);

	// Starts as true so that the false below must have been written by the call.
	bool valid = true;
	EXPECT_EQ(c.get_argument_count(&valid), 0);
	EXPECT_FALSE(valid);
	EXPECT_EQ(c.get_bound_arguments_count(), 0);
	EXPECT_EQ(c.get_unbound_arguments_count(), 0);
	EXPECT_EQ(c.get_bound_arguments().size(), 0);
	EXPECT_EQ(c.get_comparison_base(), &c);

	// Created just before get_custom(), so the single captured error belongs to that call.
	ErrorCapture capture;
	EXPECT_EQ(c.get_custom(), nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Callable::get_custom");
	EXPECT_EQ(capture.errors[0].error, "Condition \"!is_custom()\" is true. Returning: nullptr");
	EXPECT_EQ(capture.errors[0].message, "Can't get custom on non-CallableCustom \"null::null\".");
}

TEST_F(CallableTest, ConstructorErrors) {
	ErrorCapture capture;
	EchoObject *object = memnew(EchoObject);

	Callable empty_method(object, StringName());
	Callable null_object(static_cast<const Object *>(nullptr), StringName("m"));
	Callable both_wrong(static_cast<const Object *>(nullptr), StringName());
	Callable id_empty_method(object->get_instance_id(), StringName());
	for (const Callable *c : { &empty_method, &null_object, &both_wrong, &id_empty_method }) {
		EXPECT_TRUE(c->is_null());
	}
	// One error for each construction, in order, so an index here matches the position of the
	// callable above.
	ASSERT_EQ(capture.errors.size(), 4u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed.");
	EXPECT_EQ(capture.errors[0].message, "Method argument to Callable constructor must be a non-empty string.");
	EXPECT_EQ(capture.errors[0].function, "Callable::Callable");
	EXPECT_EQ(capture.errors[1].message, "Object argument to Callable constructor must be non-null.");
	// With both arguments wrong, only the method is reported, which fixes the order of the checks:
	// method name first, then object.
	EXPECT_EQ(capture.errors[2].message, "Method argument to Callable constructor must be a non-empty string.");
	EXPECT_EQ(capture.errors[3].message, "Method argument to Callable constructor must be a non-empty string.");

	// Any object id is accepted.
	Callable any_id(ObjectID(uint64_t(12345)), StringName("m"));
	EXPECT_TRUE(any_id.is_standard());
	EXPECT_EQ(uint64_t(any_id.get_object_id()), 12345u);

	// A standard callable does not own its object, so the test frees it here. Otherwise the
	// fixture's live object count would not match at the end.
	memdelete(object);
}

TEST_F(CallableTest, CustomReferenceCounting) {
	SummingCustom::destroyed = 0;
	// The raw pointer is kept to read the count directly. It may be used only while some Callable
	// still holds a reference.
	SummingCustom *custom = memnew(SummingCustom(1));
	{
		Callable first(custom);
		EXPECT_TRUE(first.is_custom());
		EXPECT_EQ(custom->get_reference_count(), 1u);
		EXPECT_EQ(first.get_custom(), custom);

		ErrorCapture capture;
		// Wrapping the same raw pointer again is refused. The result is null and holds no
		// reference, so the count stays at one; sharing goes through copying a Callable.
		Callable second(custom);
		EXPECT_TRUE(second.is_null());
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Method/function failed.");
		EXPECT_EQ(capture.errors[0].message, "Callable custom is already referenced.");
		EXPECT_EQ(custom->get_reference_count(), 1u);

		{
			Callable copy = first;
			EXPECT_EQ(custom->get_reference_count(), 2u);
			Callable assigned;
			assigned = copy;
			EXPECT_EQ(custom->get_reference_count(), 3u);
			// Self-assignment and assignment between sharers leave the count alone.
			Callable &self = assigned;
			assigned = self;
			assigned = first;
			EXPECT_EQ(custom->get_reference_count(), 3u);
			// Assigning a standard callable over a custom one drops its reference.
			assigned = Callable(ObjectID(uint64_t(9)), StringName("m"));
			// From three to two: `first` and `copy` still hold the object.
			EXPECT_EQ(custom->get_reference_count(), 2u);
			EXPECT_TRUE(assigned.is_standard());
		}
		// Only `copy` gives up a reference at the end of the block, since `assigned` had already
		// let go of its own.
		EXPECT_EQ(custom->get_reference_count(), 1u);
		EXPECT_EQ(SummingCustom::destroyed, 0);

		// The first Callable keeps working.
		const Variant a = 2;
		const Variant b = 3;
		const Variant *args[] = { &a, &b };
		Variant result;
		Callable::CallError error;
		first.callp(args, 2, result, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		// Two arguments and a sum of 2 + 3 give 2 * 1000 + 5 = 2005.
		EXPECT_EQ(result, Variant(2005));
	}
	// `first` was the last holder, so leaving the block destroyed the object. `custom` now
	// dangles, and only the static counter is read from here on.
	EXPECT_EQ(SummingCustom::destroyed, 1);

	// Replacing the last holder by another custom destroys the old one once.
	SummingCustom::destroyed = 0;
	Callable holder(memnew(SummingCustom(2)));
	// Once the temporary is gone, `holder` is the sole owner of the object with tag 3. The one
	// destruction counted is that of tag 2.
	holder = Callable(memnew(SummingCustom(3)));
	EXPECT_EQ(SummingCustom::destroyed, 1);
	// Assigning a null callable releases the custom object just as a replacement does.
	holder = Callable();
	EXPECT_EQ(SummingCustom::destroyed, 2);
	EXPECT_TRUE(holder.is_null());
}

TEST_F(CallableTest, CustomDefaults) {
	Callable other(memnew(OtherCustom));
	ErrorCapture capture;
	EXPECT_EQ(other.get_method(), StringName());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "CallableCustom::get_method");
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: StringName()");
	EXPECT_EQ(capture.errors[0].message, "Can't get method on CallableCustom \"other\".");

	// The default validity asks ObjectDB about the target, and there is none.
	EXPECT_FALSE(other.is_valid());
	Variant result = 1;
	Callable::CallError error;
	other.callp(nullptr, 0, result, error);
	expect_instance_is_null(error);
	EXPECT_EQ(result.get_type(), Variant::NIL);

	Callable::CallError rpc_error;
	// The stale 7 must come back as 0, so the default rpc path resets this field as well as
	// setting the error.
	rpc_error.argument = 7;
	EXPECT_EQ(other.rpcp(1, nullptr, 0, rpc_error), ERR_UNCONFIGURED);
	EXPECT_EQ(rpc_error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	EXPECT_EQ(rpc_error.argument, 0);

	bool valid = true;
	EXPECT_EQ(other.get_argument_count(&valid), 0);
	EXPECT_FALSE(valid);
	EXPECT_EQ(other.get_bound_arguments_count(), 0);
	Vector<Variant> bound;
	// Seeded with an element, so the empty result shows that the output vector is cleared and not
	// merely left without additions.
	bound.push_back(1);
	other.collect_bound_arguments(bound);
	EXPECT_TRUE(bound.is_empty());
	EXPECT_EQ(other.get_comparison_base(), &other);
	EXPECT_EQ(std_string(String(other)), "other");
	EXPECT_EQ(other.hash(), 1u);
}

TEST_F(CallableTest, CallvAndCall) {
	Callable summing(memnew(SummingCustom(0)));
	Array args = { 1, 2, "x", 4 };
	// The integers add up to 1 + 2 + 4 = 7, while "x" counts only as one of the four arguments: 4
	// * 1000 + 7 = 4007.
	EXPECT_EQ(summing.callv(args), Variant(4007));
	EXPECT_EQ(summing.call(), Variant(0));
	// Longer argument lists than fit on the stack.
	Array many;
	for (int i = 0; i < 40; i++) {
		many.push_back(1);
	}
	// Forty ones give 40 * 1000 + 40. A lost argument would change both parts of the number.
	EXPECT_EQ(summing.callv(many), Variant(40040));
}

TEST_F(CallableTest, StandardCallableOnLiveAndFreedObject) {
	EchoObject *object = memnew(EchoObject);
	// Saved now because the object cannot be asked for its id once it has been deleted.
	const ObjectID id = object->get_instance_id();
	Callable c(object, StringName("greet"));
	EXPECT_TRUE(c.is_standard());
	EXPECT_EQ(c.get_object(), object);
	EXPECT_EQ(c.get_object_id(), id);
	EXPECT_EQ(c.get_method(), StringName("greet"));
	EXPECT_EQ(std_string(String(c)), std_string(String(object->get_type_name())) + "::greet");

	const Variant a = 7;
	const Variant *args[] = { &a };
	Variant result;
	Callable::CallError error;
	c.callp(args, 1, result, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// The answer is the number of arguments, not the 7 that was passed.
	EXPECT_EQ(result, Variant(1));

	Callable::CallError rpc_error;
	rpc_error.argument = 3;
	// The call reaches the object as rpc_id with the peer id and the method name placed before the
	// original arguments, and its integer answer comes back as the error code.
	EXPECT_EQ(c.rpcp(4, args, 1, rpc_error), ERR_BUSY);
	EXPECT_EQ(rpc_error.error, Callable::CallError::CALL_OK);
	// On success the detail fields are left as they were: EchoObject sets only the error kind, and
	// rpcp() does not reset the rest.
	EXPECT_EQ(rpc_error.argument, 3);
	// The record lives inside the object, so it has to be checked before the memdelete below.
	ASSERT_EQ(object->calls.size(), 2u);
	EXPECT_EQ(object->calls[0], "greet 7");
	EXPECT_EQ(object->calls[1], "rpc_id 4 greet 7");

	memdelete(object);

	// The callable keeps its id and method name after the object dies. The id no longer leads to
	// an object, so validity, get_object() and the text change while get_object_id() does not.
	EXPECT_FALSE(c.is_valid());
	EXPECT_EQ(c.get_object(), nullptr);
	EXPECT_EQ(c.get_object_id(), id);
	EXPECT_EQ(std_string(String(c)), "null::greet");
	result = 1;
	c.callp(args, 1, result, error);
	expect_instance_is_null(error);
	EXPECT_EQ(result.get_type(), Variant::NIL);
	// rpc_error still carries the 3 set earlier, so the check that follows also shows that this
	// failure path clears it.
	EXPECT_EQ(c.rpcp(1, args, 1, rpc_error), ERR_UNCONFIGURED);
	expect_instance_is_null(rpc_error);
}

TEST_F(CallableTest, EqualityAndOrdering) {
	const StringName m("m");
	const StringName n("n");
	Callable s1(ObjectID(uint64_t(1)), m);
	Callable s1_again(ObjectID(uint64_t(1)), m);
	Callable s1n(ObjectID(uint64_t(1)), n);
	Callable s2(ObjectID(uint64_t(2)), m);
	Callable c1(memnew(SummingCustom(1)));
	// A separate object with the same tag, so equality with c1 cannot come from sharing one
	// pointer.
	Callable c1_twin(memnew(SummingCustom(1)));
	Callable c2(memnew(SummingCustom(2)));
	Callable other(memnew(OtherCustom));

	EXPECT_TRUE(s1 == s1_again);
	EXPECT_FALSE(s1 != s1_again);
	EXPECT_FALSE(s1 == s1n);
	EXPECT_FALSE(s1 == s2);
	EXPECT_TRUE(c1 == c1_twin); // Decided by the class's equality function.
	EXPECT_FALSE(c1 == c2);
	EXPECT_FALSE(c1 == other); // Different equality functions.
	EXPECT_FALSE(s1 == c1);
	EXPECT_FALSE(Callable() == c1);

	// Every standard (or null) callable orders before every custom one.
	EXPECT_TRUE(s2 < c1);
	EXPECT_FALSE(c1 < s2);
	EXPECT_TRUE(Callable() < c1);
	// The method names are the same, so the object ids decide: 1 before 2.
	EXPECT_TRUE(s1 < s2);
	EXPECT_FALSE(s2 < s1);
	EXPECT_FALSE(s1 < s1_again);
	// Same object: by interned name entry, consistently in one direction.
	EXPECT_NE(s1 < s1n, s1n < s1);
	EXPECT_TRUE(c1 < c2);
	// An object never orders before itself, as a strict ordering requires.
	EXPECT_FALSE(c1 < c1);
	// Different classes order by their ordering functions, one way only.
	EXPECT_NE(c1 < other, other < c1);
}

TEST_F(CallableTest, Hash) {
	const StringName m("m");
	// The two halves differ, 5 above and 3 below, so the expected value depends on both being
	// mixed in and on their order.
	const uint64_t id = 0x0000000500000003ull;
	Callable s(ObjectID(id), m);
	// The method name's hash is the seed. The low half of the id goes in first, then the high
	// half, and a final mix finishes the value.
	uint32_t expected = hash_murmur3_one_32(3u, m.hash());
	expected = hash_murmur3_one_32(5u, expected);
	EXPECT_EQ(s.hash(), hash_fmix32(expected));

	// A null callable follows the same steps with a zero id and the hash of the empty name as the
	// seed.
	uint32_t null_expected = hash_murmur3_one_32(0u, StringName::get_empty_hash());
	null_expected = hash_murmur3_one_32(0u, null_expected);
	EXPECT_EQ(Callable().hash(), hash_fmix32(null_expected));

	Callable custom(memnew(SummingCustom(6)));
	// A custom callable's own hash is passed through without further mixing: 6 * 7 = 42.
	EXPECT_EQ(custom.hash(), 42u);
}

namespace {

// Orders integers; answers its verdict as a bool.
class IntLessCustom : public CallableCustom {
public:
	static bool equal(const CallableCustom *, const CallableCustom *) { return true; }
	// Compares callables with each other, not the integers; the integer ordering is done in
	// call().
	static bool less(const CallableCustom *, const CallableCustom *) { return false; }

	uint32_t hash() const override { return 2; }
	String get_text() const override { return "int_less"; }
	CompareEqualFunc get_equal_function() const override { return equal; }
	CompareLessFunc get_less_function() const override { return less; }
	ObjectID get_object_id() const override { return ObjectID(); }
	bool is_valid() const override { return true; }
	void call(const Variant **p_arguments, int p_argcount, Variant &r_return_value, Callable::CallError &r_call_error) const override {
		r_call_error.error = Callable::CallError::CALL_OK;
		// The count is tested first, so the short circuit keeps missing arguments from being read.
		// Any other count answers false while still reporting success.
		r_return_value = p_argcount == 2 && int64_t(*p_arguments[0]) < int64_t(*p_arguments[1]);
	}
};

} // namespace

TEST_F(CallableTest, ComparatorAnswersTheCallsVerdict) {
	const Callable less(memnew(IntLessCustom));
	const CallableComparator comparator{ less };
	ErrorCapture capture;
	EXPECT_TRUE(comparator(Variant(1), Variant(2)));
	EXPECT_FALSE(comparator(Variant(2), Variant(1)));
	// Equal values must answer false, since sorting relies on a strict ordering.
	EXPECT_FALSE(comparator(Variant(2), Variant(2)));
	EXPECT_TRUE(capture.errors.empty());

	// A failing call is reported on every comparison and answers false.
	const Callable broken;
	const CallableComparator failing{ broken };
	// Named variables, because their addresses are needed again to build the expected message.
	const Variant l = 1;
	const Variant r = 2;
	EXPECT_FALSE(failing(l, r));
	EXPECT_FALSE(failing(r, l));
	ASSERT_EQ(capture.errors.size(), 2u);
	const Variant *args[] = { &l, &r };
	Callable::CallError expected_error;
	expected_error.error = Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL;
	EXPECT_EQ(capture.errors[0].function, "CallableComparator::operator()");
	EXPECT_EQ(capture.errors[0].error, "Condition \"err.error != Callable::CallError::CALL_OK\" is true. Returning: false");
	// The expected text is produced by the same Variant helper from the same callable, arguments
	// and error kind, so the test does not depend on the helper's exact wording.
	EXPECT_EQ(capture.errors[0].message, "Error calling compare method: " + std_string(Variant::get_callable_error_text(broken, args, 2, expected_error)));
}

TEST_F(CallableTest, CustomCopiesAcrossThreadsKeepOneCount) {
	SummingCustom::destroyed = 0;
	SummingCustom *custom = memnew(SummingCustom(4));
	{
		// The threads capture this by reference and only copy from it. It outlives them because
		// they are joined before the block ends.
		const Callable shared(custom);
		std::vector<std::thread> threads;
		for (int t = 0; t < 4; t++) {
			threads.emplace_back([&shared] {
				for (int i = 0; i < 2000; i++) {
					// Each pass takes two references, through `copy` and `other`, and gives both
					// back. With four threads the count moves between 1 and at most 9, and
					// `shared` keeps it from reaching zero.
					Callable copy = shared;
					Callable other;
					other = copy;
					other = Callable();
				}
			});
		}
		// Joining comes before the checks because the count is still moving while a thread runs,
		// and destroying a std::thread that is still joinable ends the program.
		for (std::thread &t : threads) {
			t.join();
		}
		// A lost increment or decrement would show up here as a wrong count, or below as an early
		// destruction.
		EXPECT_EQ(custom->get_reference_count(), 1u);
		EXPECT_EQ(SummingCustom::destroyed, 0);
	}
	EXPECT_EQ(SummingCustom::destroyed, 1);
}
