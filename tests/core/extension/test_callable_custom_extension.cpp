// Custom callables a library implements through its records (both generations): calls and their
// error records, validity, the hash rule, equality and ordering, texts, argument counts, release,
// and the user-data lookup by library token. The library side is plain C functions.

#include "core/extension/callable_custom_extension.h"
#include "core/extension/qzextension.h"
#include "core/extension/qzextension_interface_functions.h"
#include "core/extension/qzextension_interface_objects.h"
#include "core/object/callable_method_pointer.h"
#include "core/object/class_db.h"
#include "core/variant/variant.h"

#include "tests/class_db_test_support.h"
#include "tests/core/extension/qzextension_interface_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Tests callables whose behaviour comes from a record of C function pointers plus a user data
// pointer. The lib_ functions play the library: they find their LibraryCallable through the user
// data, count how often they are called and answer according to its switches. make() and
// make_first() pass a record to the registered create function and return an ordinary Callable,
// which the tests then call, compare, hash and print. The user data lives on the test's stack, so
// a callable must be gone before its LibraryCallable is.
class XcTarget : public Object {
	ZCLASS(XcTarget, Object);

public:
	void poke() {}
};

// ---- The library side: one record per callable, handed over as user data.

struct LibraryCallable {
	// Counters show how often the engine called in, and the switches at the end choose the
	// answers. The id feeds the hash, equality, order and text.
	int id = 0;
	int calls = 0;
	int frees = 0;
	int hashes = 0;
	// Starts with values the engine is not expected to pass, so the zeros found after a call must
	// have been written by it.
	QZExtensionCallError incoming_error = { -1, -1, -1 };
	int64_t last_argument_count = -1;
	bool valid = true;
	bool writes_error = false;
	bool text_valid = true;
	bool count_valid = true;
};

LibraryCallable *library(void *p_userdata) {
	return static_cast<LibraryCallable *>(p_userdata);
}

void lib_call(void *p_userdata, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error) {
	LibraryCallable *callable = library(p_userdata);
	callable->calls++;
	// Saves the record before anything is written to it, so the test can see what the engine had
	// set beforehand.
	callable->incoming_error = *r_error;
	callable->last_argument_count = p_argument_count;
	if (callable->writes_error) {
		r_error->error = QZEXTENSION_CALL_ERROR_INVALID_ARGUMENT;
		r_error->argument = 1;
		r_error->expected = Variant::STRING;
		// Returns without touching the result, since a failed call has no value to give.
		return;
	}
	int64_t sum = 0;
	for (QZExtensionInt i = 0; i < p_argument_count; i++) {
		// Sums the arguments as integers: 40 and 2 give 42, and no arguments give 0.
		sum += int64_t(*static_cast<const Variant *>(p_args[i]));
	}
	*static_cast<Variant *>(r_return) = sum;
}
// The same behaviour under another address, for the identity rules.
void lib_other_call(void *p_userdata, const QZExtensionConstVariantPtr *p_args, QZExtensionInt p_argument_count, QZExtensionVariantPtr r_return, QZExtensionCallError *r_error) {
	lib_call(p_userdata, p_args, p_argument_count, r_return, r_error);
}
QZExtensionBool lib_is_valid(void *p_userdata) {
	return library(p_userdata)->valid ? 1 : 0;
}
void lib_free(void *p_userdata) {
	// Only counts. The record belongs to the test, so nothing is released here, and a second
	// release would show as a count that is too high.
	library(p_userdata)->frees++;
}
uint32_t lib_hash(void *p_userdata) {
	library(p_userdata)->hashes++;
	// The id lands in the low digits, so id 5 yields 0xC0FFEE05.
	return 0xC0FFEE00u + uint32_t(library(p_userdata)->id);
}
// Callables are equal when their ids are; ordered by id.
QZExtensionBool lib_equal(void *p_a, void *p_b) {
	return library(p_a)->id == library(p_b)->id ? 1 : 0;
}
QZExtensionBool lib_other_equal(void *p_a, void *p_b) {
	// Gives the same answers as lib_equal from another address, which shows that the functions
	// themselves are compared and not just their results.
	return lib_equal(p_a, p_b);
}
QZExtensionBool lib_less_than(void *p_a, void *p_b) {
	return library(p_a)->id < library(p_b)->id ? 1 : 0;
}
QZExtensionBool lib_greater_than(void *p_a, void *p_b) {
	// Reverses the order of lib_less_than, so a test can tell that the supplied function decides.
	return library(p_a)->id > library(p_b)->id ? 1 : 0;
}
void lib_to_string(void *p_userdata, QZExtensionBool *r_is_valid, QZExtensionStringPtr r_out) {
	*static_cast<String *>(r_out) = "callable #" + itos(library(p_userdata)->id);
	// The text is written either way and only the flag is withheld, so the caller has to go by the
	// flag and not by whether a text is there.
	if (library(p_userdata)->text_valid) {
		*r_is_valid = 1;
	}
}
QZExtensionInt lib_get_argument_count(void *p_userdata, QZExtensionBool *r_is_valid) {
	if (library(p_userdata)->count_valid) {
		*r_is_valid = 1;
	}
	// Returns 3 even when the flag was left alone, so a query that answers 0 must have discarded
	// this number.
	return 3;
}

// Only the addresses of the two tokens matter; they stand for two different libraries.
int token_a = 0;
int token_b = 0;

QZExtensionCallableCustomInfo2 second_form(LibraryCallable *p_userdata) {
	// Zeroing the record leaves the optional functions null, so each test adds just the one it is
	// about.
	QZExtensionCallableCustomInfo2 info = {};
	info.callable_userdata = p_userdata;
	info.token = &token_a;
	info.call_func = &lib_call;
	info.free_func = &lib_free;
	return info;
}

class ExtensionCallableCustom : public ObjectLeakCheckTest {
protected:
	void SetUp() override {
		// SetUp runs before each test, but the classes are registered once per process.
		static bool registered = false;
		if (!registered) {
			registered = true;
			free_class_db_at_exit();
			ClassDB::register_class<Object>();
			ClassDB::register_class<XcTarget>();
		}
		ObjectLeakCheckTest::SetUp();
		// Empties the table first, so the lookups below find what the next line registers and no
		// leftovers.
		QZExtension::clear_interface_functions();
		qzextension_register_object_interface();
	}
	void TearDown() override {
		QZExtension::clear_interface_functions();
		ObjectLeakCheckTest::TearDown();
	}

	// Builds a Callable through the interface as a library does: into uninitialised storage.
	static Callable make(QZExtensionCallableCustomInfo2 p_info) {
		auto create2 = lookup<QZExtensionInterfaceCallableCustomCreate2>("callable_custom_create2");
		alignas(Callable) unsigned char storage[sizeof(Callable)];
		// Fills the storage with non-zero bytes, so a create function that treated it as an
		// existing Callable would work on garbage instead of on harmless zeros.
		std::memset(storage, 0xA5, sizeof(storage));
		create2(storage, &p_info);
		Callable *made = reinterpret_cast<Callable *>(storage);
		// Copies the callable out and then ends the one in the raw storage by hand, as nothing
		// else would. The result is left holding its own reference, which keeps the release counts
		// exact.
		Callable result = *made;
		made->~Callable();
		return result;
	}
	// Takes the same steps through the first generation of the record and its own create function.
	static Callable make_first(QZExtensionCallableCustomInfo p_info) {
		auto create = lookup<QZExtensionInterfaceCallableCustomCreate>("callable_custom_create");
		alignas(Callable) unsigned char storage[sizeof(Callable)];
		std::memset(storage, 0xA5, sizeof(storage));
		create(storage, &p_info);
		Callable *made = reinterpret_cast<Callable *>(storage);
		Callable result = *made;
		made->~Callable();
		return result;
	}
};

TEST_F(ExtensionCallableCustom, CallsReachTheLibraryWithAPresetErrorRecord) {
	LibraryCallable data;
	{
		const Callable callable = make(second_form(&data));
		ASSERT_TRUE(callable.is_custom());
		EXPECT_TRUE(callable.is_valid());

		const Variant a(int64_t(40));
		const Variant b(int64_t(2));
		const Variant *args[] = { &a, &b };
		Variant result;
		Callable::CallError error;
		// Puts stale values in the caller's record, so the success and the zeros expected
		// afterwards cannot be leftovers.
		error.error = Callable::CallError::CALL_ERROR_METHOD_NOT_CONST;
		error.argument = 9;
		error.expected = 9;
		callable.callp(args, 2, result, error);
		EXPECT_EQ(result, Variant(int64_t(42)));
		EXPECT_EQ(data.last_argument_count, 2);
		// The library finds a record set to success, and success comes back when it writes nothing.
		EXPECT_EQ(data.incoming_error.error, QZEXTENSION_CALL_OK);
		EXPECT_EQ(data.incoming_error.argument, 0);
		EXPECT_EQ(data.incoming_error.expected, 0);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		EXPECT_EQ(error.argument, 0);
		EXPECT_EQ(error.expected, 0);

		// What the library reports is copied to the caller.
		data.writes_error = true;
		callable.callp(args, 2, result, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
		EXPECT_EQ(error.argument, 1);
		EXPECT_EQ(error.expected, int32_t(Variant::STRING));

		// A callable is never called while the library says it is invalid.
		data.valid = false;
		// A second callable over the same user data, this time with a validity function. Both
		// release that data on their own, hence the two releases expected at the end.
		QZExtensionCallableCustomInfo2 checked = second_form(&data);
		checked.is_valid_func = &lib_is_valid;
		const Callable guarded = make(checked);
		EXPECT_FALSE(guarded.is_valid());
		// Remembers the count, because an error code alone would not prove that the library was
		// left uncalled.
		const int calls_before = data.calls;
		guarded.callp(args, 2, result, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
		EXPECT_EQ(data.calls, calls_before);
		data.valid = true;
		EXPECT_TRUE(guarded.is_valid());
		// Both callables are still alive here, so nothing may have been released yet.
		EXPECT_EQ(data.frees, 0);
	}
	// Each callable's last reference releases its user data once.
	EXPECT_EQ(data.frees, 2);
}

TEST_F(ExtensionCallableCustom, WithoutACallFunctionTheCallableIsInvalid) {
	LibraryCallable data;
	QZExtensionCallableCustomInfo2 info = second_form(&data);
	info.call_func = nullptr;
	// This function would answer that the callable is valid, so the refusal must come from the
	// missing call function.
	info.is_valid_func = &lib_is_valid;
	const Callable callable = make(info);
	EXPECT_FALSE(callable.is_valid());
	// Starts as an integer, so the nil found afterwards shows that a refused call resets the
	// result.
	Variant result = int64_t(1);
	Callable::CallError error;
	callable.callp(nullptr, 0, result, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
	EXPECT_EQ(result.get_type(), Variant::NIL);
}

TEST_F(ExtensionCallableCustom, TheHashIsTheLibrarysOrDerivedOnceFromCallAndUserData) {
	LibraryCallable data;
	data.id = 5;
	QZExtensionCallableCustomInfo2 hashed = second_form(&data);
	hashed.hash_func = &lib_hash;
	const Callable with_hash = make(hashed);
	EXPECT_EQ(with_hash.hash(), 0xC0FFEE05u);
	EXPECT_EQ(with_hash.hash(), 0xC0FFEE05u);
	EXPECT_EQ(data.hashes, 1); // Asked once, at creation.

	// Two callables created separately over the same function and data must agree in their hash,
	// because they also compare equal.
	const Callable first = make(second_form(&data));
	const Callable second = make(second_form(&data));
	EXPECT_EQ(first.hash(), second.hash());
	EXPECT_EQ(first.get_custom()->hash(), CallableCustomExtension::default_hash(&lib_call, &data));
	LibraryCallable other;
	EXPECT_NE(make(second_form(&other)).get_custom()->hash(), first.get_custom()->hash());
}

// Rows from tools/callable_custom_hash_vectors.py: (call address, user data, hash).
struct HashVector {
	uint64_t call;
	uint64_t userdata;
	uint32_t hash;
};
// The rows take both addresses as zero, two ordinary 64-bit addresses, and a call address with all
// bits set, so the upper halves of the addresses matter too.
const HashVector hash_vectors[] = {
	{ 0x0000000000000000ULL, 0x0000000000000000ULL, 0xAE289B01u },
	{ 0x00005555DEADBEEFULL, 0x00007FFF12345678ULL, 0x77F9EA36u },
	{ 0xFFFFFFFFFFFFFFFFULL, 0x0000000000000001ULL, 0xA0B413C4u },
};

TEST_F(ExtensionCallableCustom, TheDerivedHashIsTheMurmurBlockStepOverFourWords) {
	for (const HashVector &row : hash_vectors) {
		// The number becomes a function pointer only so that its bits can be hashed; it is not
		// called.
		const QZExtensionCallableCustomCall call = reinterpret_cast<QZExtensionCallableCustomCall>(uintptr_t(row.call));
		EXPECT_EQ(CallableCustomExtension::default_hash(call, reinterpret_cast<void *>(uintptr_t(row.userdata))), row.hash) << std::hex << row.call;
	}
}

TEST_F(ExtensionCallableCustom, EqualityByIdentityOrByTheSharedEqualFunction) {
	LibraryCallable one;
	one.id = 1;
	LibraryCallable one_again;
	one_again.id = 1;
	LibraryCallable two;
	two.id = 2;

	// Without `equal`: the same call function and user data.
	EXPECT_EQ(make(second_form(&one)), make(second_form(&one)));
	// Both ids are 1, but the user data addresses differ, and without an equal function the ids
	// are not looked at.
	EXPECT_NE(make(second_form(&one)), make(second_form(&one_again)));
	QZExtensionCallableCustomInfo2 other_call = second_form(&one);
	// The other function merely forwards to lib_call, so the two callables behave alike and differ
	// only in the address compared.
	other_call.call_func = &lib_other_call;
	EXPECT_NE(make(second_form(&one)), make(other_call));

	// With `equal` on both sides (the same function): its answer.
	auto with_equal = [](LibraryCallable *p_data, QZExtensionCallableCustomEqual p_equal) {
		QZExtensionCallableCustomInfo2 info = second_form(p_data);
		info.equal_func = p_equal;
		return info;
	};
	EXPECT_EQ(make(with_equal(&one, &lib_equal)), make(with_equal(&one_again, &lib_equal)));
	EXPECT_NE(make(with_equal(&one, &lib_equal)), make(with_equal(&two, &lib_equal)));
	// Different `equal` functions, or only one side with one: never equal.
	EXPECT_NE(make(with_equal(&one, &lib_equal)), make(with_equal(&one_again, &lib_other_equal)));
	// The user data and call function are the same on both sides, yet one side has an equal
	// function and the other has none, so identity does not rescue the comparison.
	EXPECT_NE(make(with_equal(&one, &lib_equal)), make(second_form(&one)));
}

TEST_F(ExtensionCallableCustom, OrderingByTheSharedLessThanOrByAddresses) {
	LibraryCallable low;
	low.id = 1;
	LibraryCallable high;
	high.id = 2;
	auto with_less = [](LibraryCallable *p_data, QZExtensionCallableCustomLessThan p_less) {
		QZExtensionCallableCustomInfo2 info = second_form(p_data);
		info.less_than_func = p_less;
		return info;
	};

	// The shared function decides, whatever the addresses.
	EXPECT_TRUE(make(with_less(&low, &lib_less_than)) < make(with_less(&high, &lib_less_than)));
	EXPECT_FALSE(make(with_less(&high, &lib_less_than)) < make(with_less(&low, &lib_less_than)));
	// With the reversed function the callable with id 2 comes before the one with id 1.
	EXPECT_TRUE(make(with_less(&high, &lib_greater_than)) < make(with_less(&low, &lib_greater_than)));

	// Without: by call function address, then by user data address.
	LibraryCallable pair[2];
	EXPECT_TRUE(make(second_form(&pair[0])) < make(second_form(&pair[1])));
	EXPECT_FALSE(make(second_form(&pair[1])) < make(second_form(&pair[0])));
	// The callable meant to come first gets the higher user data address. If user data were
	// compared before the call function, the order would come out reversed.
	QZExtensionCallableCustomInfo2 first_call = second_form(&pair[1]);
	QZExtensionCallableCustomInfo2 second_call = second_form(&pair[0]);
	// The order of two functions in memory is not fixed by the source, so it is worked out at run
	// time.
	const bool call_first = reinterpret_cast<uintptr_t>(&lib_call) < reinterpret_cast<uintptr_t>(&lib_other_call);
	first_call.call_func = call_first ? &lib_call : &lib_other_call;
	second_call.call_func = call_first ? &lib_other_call : &lib_call;
	EXPECT_TRUE(make(first_call) < make(second_call));

	// Different less-than functions on a pair of comparator-carrying callables fall back likewise.
	QZExtensionCallableCustomInfo2 mixed_a = with_less(&pair[0], &lib_less_than);
	QZExtensionCallableCustomInfo2 mixed_b = with_less(&pair[1], &lib_greater_than);
	EXPECT_TRUE(make(mixed_a) < make(mixed_b));
}

TEST_F(ExtensionCallableCustom, TextsFallBackToAFixedForm) {
	LibraryCallable data;
	data.id = 8;
	QZExtensionCallableCustomInfo2 described = second_form(&data);
	described.to_string_func = &lib_to_string;
	EXPECT_EQ(std_string(String(make(described))), "callable #8");
	data.text_valid = false;
	// The library still writes its text here but does not mark it valid, so the fixed form is
	// used.
	EXPECT_EQ(std_string(String(make(described))), "<CallableCustom>");
	EXPECT_EQ(std_string(String(make(second_form(&data)))), "<CallableCustom>");
}

TEST_F(ExtensionCallableCustom, ArgumentCountsAndTheRemainingQueries) {
	LibraryCallable data;
	QZExtensionCallableCustomInfo2 counted = second_form(&data);
	counted.get_argument_count_func = &lib_get_argument_count;
	counted.object_id = 0x1234;
	const Callable callable = make(counted);
	bool valid = false;
	EXPECT_EQ(callable.get_argument_count(&valid), 3);
	EXPECT_TRUE(valid);
	data.count_valid = false;
	// Set to the opposite of the expected answer, so the query must really write the flag.
	valid = true;
	// The library returned 3 without confirming it, and an unconfirmed count is reported as 0.
	EXPECT_EQ(callable.get_argument_count(&valid), 0);
	EXPECT_FALSE(valid);

	// A first-form callable has no count function: unknown.
	QZExtensionCallableCustomInfo first = {};
	first.callable_userdata = &data;
	first.token = &token_a;
	first.call_func = &lib_call;
	first.hash_func = &lib_hash;
	first.free_func = &lib_free;
	const Callable old = make_first(first);
	EXPECT_TRUE(old.is_valid());
	valid = true;
	EXPECT_EQ(old.get_argument_count(&valid), 0);
	EXPECT_FALSE(valid);
	// The id was left at 0, so the hash is the bare base value.
	EXPECT_EQ(old.hash(), 0xC0FFEE00u);

	// The capture starts here so that the check at the end covers just the queries that follow.
	ErrorCapture capture;
	EXPECT_EQ(callable.get_object_id(), ObjectID(uint64_t(0x1234)));
	EXPECT_EQ(callable.get_custom()->get_method(), StringName());
	EXPECT_EQ(callable.get_bound_arguments_count(), 0);
	EXPECT_EQ(callable.get_unbound_arguments_count(), 0);
	// The callable wraps no other one, so it is its own base for comparison.
	EXPECT_EQ(callable.get_comparison_base(), &callable);
	Callable::CallError error;
	// Remote calls are refused through both channels: the return code, and an invalid-method error
	// in the call record.
	EXPECT_EQ(callable.get_custom()->rpc(1, nullptr, 0, error), ERR_UNCONFIGURED);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	EXPECT_TRUE(capture.errors.empty()); // No query above reports.
}

TEST_F(ExtensionCallableCustom, AMissingRecordStillLeavesALiveNullCallable) {
	auto create2 = lookup<QZExtensionInterfaceCallableCustomCreate2>("callable_custom_create2");
	alignas(Callable) unsigned char storage[sizeof(Callable)];
	std::memset(storage, 0xA5, sizeof(storage));
	ErrorCapture capture;
	create2(storage, nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_callable_custom_info\" is null.");
	Callable *made = reinterpret_cast<Callable *>(storage);
	EXPECT_TRUE(made->is_null());
	// The storage is raw, so the destructor is run by hand. That is valid only because a null
	// callable was constructed there despite the missing record.
	made->~Callable();
}

TEST_F(ExtensionCallableCustom, UserDataIsHandedBackOnlyToTheCreatingLibrary) {
	auto get_userdata = lookup<QZExtensionInterfaceCallableCustomGetUserData>("callable_custom_get_userdata");
	LibraryCallable data;
	const Callable callable = make(second_form(&data));
	EXPECT_EQ(get_userdata(&callable, &token_a), &data);
	// The callable is the right kind but was made with the other token, so its user data stays
	// hidden.
	EXPECT_EQ(get_userdata(&callable, &token_b), nullptr);

	XcTarget *target = memnew(XcTarget);
	const Callable standard(target, StringName("poke"));
	EXPECT_EQ(get_userdata(&standard, &token_a), nullptr);
	const Callable null_callable;
	// A null callable has no custom part to examine and must give null too.
	EXPECT_EQ(get_userdata(&null_callable, &token_a), nullptr);
	// Another kind of custom callable.
	const Callable method_pointer = callable_mp(target, &XcTarget::poke);
	ASSERT_TRUE(method_pointer.is_custom());
	EXPECT_EQ(get_userdata(&method_pointer, &token_a), nullptr);
	// The target is a plain Object without reference counting, so the test deletes it itself; the
	// callables above do not keep it alive.
	memdelete(target);
}

} // namespace
