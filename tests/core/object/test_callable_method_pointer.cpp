// Method-pointer callables: identity (equality, hash, order) from the bytes of what they call,
// calls with argument conversion, validity once the object is gone, and use as signal targets.

#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/templates/hashfuncs.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Exercises callables built from raw member and free function pointers instead of registered
// method names. PointerTarget supplies member functions and a signal, and the static functions
// serve as targets that have no object. The tests build callables with callable_mp or
// static_function_callable, then compare, hash, call or connect them, and delete a target to see
// what becomes of its callables. The fixture prepares the Variant tables before each test, and
// each test deletes the objects it creates.
class PointerTarget : public Object {
	ZCLASS(PointerTarget, Object);

public:
	int total = 0;
	void add(int p_value) { total += p_value; }
	int twice(int p_value) { return p_value * 2; }
	void bump() { total++; }

protected:
	// Registers the signal alone. The member functions stay unbound, so a callable that reaches
	// them must go through the pointer and not through a look-up by name.
	static void _bind_methods() {
		ClassDB::add_signal(get_class_static(), MethodInfo("changed", PropertyInfo(Variant::INT, "value")));
	}
};

int static_calls = 0;
void static_bump() {
	static_calls++;
}
int static_negate(int p_value) {
	return -p_value;
}

class MethodPointerTest : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		Variant::register_builtin_tables();
		static_calls = 0;
	}
};

TEST_F(MethodPointerTest, IdentityDecidesEqualityAndHash) {
	PointerTarget *a = memnew(PointerTarget);
	PointerTarget *b = memnew(PointerTarget);

	const Callable a_add = callable_mp(a, &PointerTarget::add);
	// Built separately from a_add, so a match has to come from the recorded object and method and
	// not from both handles sharing one custom callable.
	const Callable a_add_again = callable_mp(a, &PointerTarget::add);
	const Callable a_bump = callable_mp(a, &PointerTarget::bump);
	const Callable b_add = callable_mp(b, &PointerTarget::add);
	const Callable st = static_function_callable(&static_bump);
	const Callable st_again = static_function_callable(&static_bump);
	const Callable st_other = static_function_callable(&static_negate);

	struct Case {
		const char *name;
		// The table holds references, so the callables above must outlive it.
		const Callable &left;
		const Callable &right;
		bool equal;
	};
	const Case cases[] = {
		{ "same method, same object, made twice", a_add, a_add_again, true },
		{ "same method, other object", a_add, b_add, false },
		{ "other method, same object", a_add, a_bump, false },
		{ "same static function, made twice", st, st_again, true },
		{ "other static function", st, st_other, false },
		{ "member against static", a_add, st, false },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.left == c.right, c.equal) << c.name;
		EXPECT_EQ(c.left != c.right, !c.equal) << c.name;
		if (c.equal) {
			EXPECT_EQ(c.left.hash(), c.right.hash()) << c.name;
			// Equal callables must not order before each other in either direction, or sorted
			// containers would treat them as two keys.
			EXPECT_FALSE(c.left < c.right) << c.name;
			EXPECT_FALSE(c.right < c.left) << c.name;
		} else {
			// Exactly one orders first.
			EXPECT_NE(c.left < c.right, c.right < c.left) << c.name;
		}
	}
	// A shorter record (static: one function pointer) orders before a member record.
	EXPECT_TRUE(st < a_add);
	EXPECT_FALSE(a_add < st);

	memdelete(a);
	memdelete(b);
}

TEST_F(MethodPointerTest, HashIsTheMurmurStepOverEveryWordWithoutFinalisation) {
	// The static record is exactly the function pointer.
	void (*function)() = &static_bump;
	// The pointer is viewed as 32-bit words: an 8-byte pointer gives two, so the loop below runs
	// once. Copying the bytes avoids reading the pointer through an unrelated type.
	uint32_t words[sizeof(function) / 4];
	std::memcpy(words, &function, sizeof(function));
	// The first word is mixed into the fixed seed and each later word into the previous result.
	// Changing the seed, the word order or the number of steps changes the hash.
	uint32_t expected = hash_murmur3_one_32(words[0], 0x07F07C65);
	for (size_t i = 1; i < sizeof(words) / 4; i++) {
		expected = hash_murmur3_one_32(words[i], expected);
	}
	const Callable st = static_function_callable(&static_bump);
	EXPECT_EQ(st.hash(), expected);
	const CallableCustomMethodPointerBase *base = static_cast<const CallableCustomMethodPointerBase *>(st.get_custom());
	EXPECT_EQ(base->get_identity_word_count(), uint32_t(sizeof(function) / 4));

	// Member record: object address, object id and the member pointer, in whole words.
	PointerTarget *a = memnew(PointerTarget);
	const Callable member = callable_mp(a, &PointerTarget::add);
	const CallableCustomMethodPointerBase *member_base = static_cast<const CallableCustomMethodPointerBase *>(member.get_custom());
	// Uses sizeof because the size of a member pointer depends on the platform's ABI. With 8-byte
	// object pointers and a 16-byte member pointer the record has (8 + 8 + 16) / 4 = 8 words.
	EXPECT_EQ(member_base->get_identity_word_count(), uint32_t((sizeof(void *) + 8 + sizeof(&PointerTarget::add)) / 4));
	memdelete(a);
}

TEST_F(MethodPointerTest, CallsConvertArgumentsAndReturnResults) {
	PointerTarget *a = memnew(PointerTarget);
	const Callable add = callable_mp(a, &PointerTarget::add);
	const Callable twice = callable_mp(a, &PointerTarget::twice);
	const Callable negate = static_function_callable(&static_negate);

	const Variant five = 5;
	// Holds two entries so that the calls with too many arguments still point at real values.
	const Variant *args[] = { &five, &five };
	Variant ret;
	Callable::CallError ce;

	add.callp(args, 1, ret, ce);
	EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(a->total, 5);

	twice.callp(args, 1, ret, ce);
	EXPECT_EQ(ce.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int(ret), 10);

	negate.callp(args, 1, ret, ce);
	EXPECT_EQ(int(ret), -5);

	struct Case {
		const char *name;
		const Callable &callable;
		int argcount;
		Callable::CallError::Error error;
		// The number of parameters the target takes, not the number passed; both kinds of miscount
		// report 1 here.
		int expected;
	};
	const Case cases[] = {
		{ "too many to a member", add, 2, Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS, 1 },
		{ "too few to a member", add, 0, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS, 1 },
		{ "too many to a static", negate, 2, Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS, 1 },
	};
	for (const Case &c : cases) {
		Callable::CallError error;
		c.callable.callp(args, c.argcount, ret, error);
		EXPECT_EQ(error.error, c.error) << c.name;
		EXPECT_EQ(error.expected, c.expected) << c.name;
	}
	// Still 5 from the first call, so the refused calls never ran the method.
	EXPECT_EQ(a->total, 5);

	bool valid = false;
	EXPECT_EQ(add.get_argument_count(&valid), 1);
	EXPECT_TRUE(valid);
	EXPECT_EQ(add.get_object(), a);
	EXPECT_TRUE(add.is_valid());
	EXPECT_TRUE(negate.is_valid());
	// A static target has no object, yet it counts as valid; a null object alone therefore does
	// not mean the callable is dead.
	EXPECT_EQ(negate.get_object(), nullptr);

	memdelete(a);
	// The callable outlives its target. It must notice the deletion and report a null instance
	// instead of running the method on freed memory.
	EXPECT_FALSE(add.is_valid());
	Callable::CallError error;
	add.callp(args, 1, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
}

TEST_F(MethodPointerTest, MethodPointersServeAsSignalTargets) {
	PointerTarget *emitter = memnew(PointerTarget);
	PointerTarget *target = memnew(PointerTarget);
	ASSERT_EQ(emitter->connect("changed", callable_mp(target, &PointerTarget::add)), OK);
	ASSERT_EQ(emitter->connect("changed", static_function_callable(&static_negate)), OK);
	// A separately made wrapper of the same method is the same connection.
	EXPECT_TRUE(emitter->is_connected("changed", callable_mp(target, &PointerTarget::add)));
	{
		ErrorCapture capture;
		EXPECT_EQ(emitter->connect("changed", callable_mp(target, &PointerTarget::add)), ERR_INVALID_PARAMETER);
		EXPECT_EQ(capture.errors.size(), 1u);
	}
	EXPECT_EQ(emitter->emit_signal("changed", 4), OK);
	// The refused second connect added nothing: one connection gives 4, where two would have given
	// 8.
	EXPECT_EQ(target->total, 4);

	// The target's death removes its connection; the static one stays.
	memdelete(target);
	EXPECT_TRUE(emitter->has_connections("changed"));
	EXPECT_EQ(emitter->emit_signal("changed", 4), OK);
	// Disconnects with a newly made callable, which works because connections are matched by
	// identity.
	emitter->disconnect("changed", static_function_callable(&static_negate));
	EXPECT_FALSE(emitter->has_connections("changed"));
	memdelete(emitter);
}

} // namespace
