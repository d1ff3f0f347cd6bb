// Built-in method table and dispatch: calls by name with defaults and argument-count rules, the
// validated and pointer forms against the Variant form, signature hashes, descriptions, type
// constants and enumerations, and callables bound to a built-in method.

#include "core/object/property_info.h"
#include "core/templates/hash_map.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"
#include "core/variant/variant_call.h"
#include "core/variant/variant_callable.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Registers the built-in method tables before the first test of a run and drops them after the
// last, so tests can look up methods without setting anything up. Records that a test adds are
// still there for the tests that follow it.
class BuiltinTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

// The variable exists so that the call runs during static initialization, before the tests start.
// GoogleTest owns the environment from then on and deletes it, so nothing here may do so.
const testing::Environment *const builtin_tables = testing::AddGlobalTestEnvironment(new BuiltinTables);

// Calls a method by name the way script code would and hands back the error. The arguments are
// taken by value and the pointers refer to that copy, so they stay valid until the call returns.
// The result is not cleared beforehand, which lets tests see whether a failed call touched it.
Callable::CallError call_with_error(Variant &p_base, const char *p_method, std::vector<Variant> p_args, Variant &r_ret) {
	std::vector<const Variant *> ptrs;
	for (const Variant &arg : p_args) {
		ptrs.push_back(&arg);
	}
	Callable::CallError error;
	p_base.callp(StringName(p_method), ptrs.data(), int(ptrs.size()), r_ret, error);
	return error;
}

Array make_array(std::initializer_list<Variant> p_values) {
	Array array;
	for (const Variant &value : p_values) {
		array.push_back(value);
	}
	return array;
}

} // namespace

// The String and Array lookups at the end guard against a search that answers false to everything.
TEST(VariantBuiltinRegistry, TypesWithoutMethodsFindNothing) {
	EXPECT_FALSE(Variant::has_builtin_method(Variant::INT, StringName("length")));
	EXPECT_FALSE(Variant::has_builtin_method(Variant::BOOL, StringName("size")));
	EXPECT_EQ(Variant::get_builtin_method_count(Variant::NIL), 0);
	EXPECT_TRUE(Variant::has_builtin_method(Variant::STRING, StringName("length")));
	EXPECT_TRUE(Variant::has_builtin_method(Variant::ARRAY, StringName("slice")));
}

// The codes 39 and -1 lie on either side of the valid range. The range check has to come before
// the table is read, and it gives one report per call beside the answer false.
TEST(VariantBuiltinRegistry, BadTypeCodeIsAnIndexError) {
	ErrorCapture capture;
	EXPECT_FALSE(Variant::has_builtin_method(Variant::Type(39), StringName("length")));
	EXPECT_FALSE(Variant::has_builtin_method(Variant::Type(-1), StringName("length")));
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_NE(capture.errors[0].error.find("p_type"), std::string::npos);
}

TEST(VariantBuiltinRegistry, DuplicateRegistrationKeepsTheFirst) {
	const int before = Variant::get_builtin_method_count(Variant::RID);
	const VariantBuiltInMethodInfo *first = get_builtin_method_record(Variant::RID, StringName("is_valid"));
	ASSERT_NE(first, nullptr);
	// The function pointer is copied out, so the last check can tell whether the record was
	// replaced. The second record is a default one and would not carry this function.
	const auto first_call = first->call;
	VariantBuiltInMethodInfo other;
	ErrorCapture capture;
	register_builtin_method_record(Variant::RID, StringName("is_valid"), other);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_NE(capture.errors[0].error.find("has(p_name)"), std::string::npos);
	EXPECT_EQ(Variant::get_builtin_method_count(Variant::RID), before);
	EXPECT_EQ(get_builtin_method_record(Variant::RID, StringName("is_valid"))->call, first_call);
}

// A compatibility record hangs on a current method of the same name. Without one it is refused
// with one report, and the list of hashes stays empty.
TEST(VariantBuiltinRegistry, OlderSignatureNeedsItsCurrentMethod) {
	ErrorCapture capture;
	register_builtin_compat_method_record(Variant::RID, StringName("never_registered"), VariantBuiltInMethodInfo());
	EXPECT_EQ(capture.errors.size(), 1u);
	EXPECT_TRUE(Variant::get_builtin_method_compatibility_hashes(Variant::RID, StringName("never_registered")).is_empty());
}

TEST(VariantBuiltinRegistry, PointerCallBySignatureHash) {
	const StringName name("get_id");
	const uint32_t current = Variant::get_builtin_method_hash(Variant::RID, name);
	// The current hash leads to the same function as the lookup without a hash.
	EXPECT_EQ(Variant::get_ptr_builtin_method_with_compatibility(Variant::RID, name, current), Variant::get_ptr_builtin_method(Variant::RID, name));

	// An older signature: same name, different return type and function.
	VariantBuiltInMethodInfo older = *get_builtin_method_record(Variant::RID, name);
	// The return type is part of the signature hash, so this copy gets a hash of its own. The
	// empty function gives it an address that differs from that of the current method.
	older.return_type = Variant::FLOAT;
	older.ptrcall = [](void *, const void **, void *, int) {};
	register_builtin_compat_method_record(Variant::RID, name, older);
	EXPECT_EQ(Variant::get_ptr_builtin_method_with_compatibility(Variant::RID, name, older.get_hash()), older.ptrcall);
	// This value equals neither known hash unless one of them is 1: x ^ y ^ 1 equals x only if y
	// is 1. A known name with an unknown hash must give null and not the current function.
	EXPECT_EQ(Variant::get_ptr_builtin_method_with_compatibility(Variant::RID, name, current ^ older.get_hash() ^ 1u), nullptr);

	// A name the type does not have gives no function and no report.
	ErrorCapture capture;
	EXPECT_EQ(Variant::get_ptr_builtin_method_with_compatibility(Variant::RID, StringName("no_such_method"), current), nullptr);
	EXPECT_EQ(Variant::get_ptr_builtin_method_with_compatibility(Variant::PACKED_BYTE_ARRAY, StringName("no_such_method"), 0u), nullptr);
	EXPECT_TRUE(capture.errors.empty());
}

// The values are fixed on purpose. If one changes, pointer lookups with the old hash stop finding
// the method until a compatibility record is registered for it.
TEST(VariantBuiltinRegistry, SignatureHashesMatchTheReference) {
	// Expected values from tools/builtin_method_hash.py.
	EXPECT_EQ(Variant::get_builtin_method_hash(Variant::STRING, StringName("length")), 0xBD229528u);
	EXPECT_EQ(Variant::get_builtin_method_hash(Variant::VECTOR3, StringName("dot")), 0x3E76DFCFu);
	EXPECT_EQ(Variant::get_builtin_method_hash(Variant::ARRAY, StringName("slice")), 0x531273E3u);
	EXPECT_EQ(Variant::get_builtin_method_hash(Variant::ARRAY, StringName("push_back")), 0xC5A6A41Fu);
}

TEST(VariantBuiltinRegistry, MethodDescription) {
	const MethodInfo info = Variant::get_builtin_method_info(Variant::ARRAY, StringName("slice"));
	EXPECT_EQ(info.name, "slice");
	EXPECT_EQ(info.flags, uint32_t(METHOD_FLAG_NORMAL | METHOD_FLAG_CONST));
	EXPECT_EQ(info.return_val.type, Variant::ARRAY);
	ASSERT_EQ(info.arguments.size(), 4);
	// Parameter names are numbered from 1, while the list is indexed from 0.
	EXPECT_EQ(info.arguments[0].name, "arg1");
	EXPECT_EQ(info.arguments[3].type, Variant::BOOL);
	ASSERT_EQ(info.default_arguments.size(), 3);
	// Defaults belong to the last parameters: with 4 parameters and 3 defaults, default 0 is for
	// parameter 1, the end of the slice. The largest 32-bit value there stands for "up to the end
	// of the array".
	EXPECT_EQ(int64_t(info.default_arguments[0]), 2147483647);

	const MethodInfo push = Variant::get_builtin_method_info(Variant::ARRAY, StringName("push_back"));
	// The const flag is absent because the method changes the array. call_const() refuses such a
	// method.
	EXPECT_EQ(push.flags, uint32_t(METHOD_FLAG_NORMAL));
	// The flag marks a parameter that takes any Variant, as opposed to one that wants NIL.
	EXPECT_TRUE(push.arguments[0].usage & PROPERTY_USAGE_NIL_IS_VARIANT);

	ErrorCapture capture;
	// An unknown method also gives 0, just like a method without parameters; the report is what
	// tells them apart.
	EXPECT_EQ(Variant::get_builtin_method_argument_count(Variant::ARRAY, StringName("nope")), 0);
	EXPECT_EQ(capture.last_error(), "Parameter \"method\" is null.");
}

TEST(VariantBuiltinRegistry, MethodListFollowsRegistrationOrder) {
	List<MethodInfo> methods;
	Variant(Array()).get_method_list(&methods);
	// Equal sizes are required first, because the loop below walks the two lists in step and reads
	// the names by index.
	ASSERT_EQ(methods.size(), Variant::get_builtin_method_count(Variant::ARRAY));
	EXPECT_EQ(methods.front()->get().name, "size");
	List<StringName> names;
	Variant::get_builtin_method_list(Variant::ARRAY, &names);
	int i = 0;
	for (const MethodInfo &method : methods) {
		EXPECT_EQ(method.name, String(names.get(i++)));
	}
}

TEST(VariantBuiltinCall, DefaultsAndArgumentCount) {
	Variant array = make_array({ 1, 2, 3, 1 });
	Variant ret;
	// rfind: one argument with a default of -1.
	Callable::CallError error = call_with_error(array, "rfind", {}, ret);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	// The expected number counts the defaulted parameter too: it is 2, although the next call
	// shows that one argument is enough.
	EXPECT_EQ(error.expected, 2);
	EXPECT_EQ(ret.get_type(), Variant::NIL);

	error = call_with_error(array, "rfind", { 1 }, ret);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// The default start of -1 means the last element, so the search of { 1, 2, 3, 1 } finds the 1
	// at index 3 at once.
	EXPECT_EQ(int64_t(ret), 3);

	// Starting at index 2 and going down, the search passes 3 and 2 and finds the 1 at index 0.
	// The surplus third argument is dropped without an error.
	error = call_with_error(array, "rfind", { 1, 2, "ignored" }, ret);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int64_t(ret), 0);

	// Only the start is given; the defaults carry the slice to the end of the array in steps of
	// one.
	error = call_with_error(array, "slice", { 1 }, ret);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(Array(ret), make_array({ 2, 3, 1 }));

	error = call_with_error(array, "size", { 7, 8 }, ret);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(int64_t(ret), 4);

	// Arguments are converted, never refused for their type.
	Variant text = "hello";
	// 1.9 is cut to 1 and the text "2" is read as 2, so the call is substr(1, 2). Rounding 1.9 up
	// to 2 would give "ll" instead.
	error = call_with_error(text, "substr", { 1.9, "2" }, ret);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(String(ret), "el");
}

TEST(VariantBuiltinCall, ErrorsOfTheDispatchers) {
	Variant value = Vector2(1, 2);
	// A value the call would not produce by itself. It is still there afterwards, so an unknown
	// method leaves the result alone.
	Variant ret = 5;
	Callable::CallError error = call_with_error(value, "no_such_method", {}, ret);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	EXPECT_EQ(int64_t(ret), 5);

	Variant array = Array();
	const Variant arg = 1;
	const Variant *args[1] = { &arg };
	// The refusal comes before the method runs, so the array is still empty afterwards.
	array.call_const(StringName("push_back"), args, 1, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_METHOD_NOT_CONST);
	EXPECT_EQ(Array(array).size(), 0);
	array.call_const(StringName("size"), nullptr, 0, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);

	// The method exists but needs a base, and a static call has none. That is a different error
	// from an unknown method.
	Variant::call_static(Variant::ARRAY, StringName("size"), nullptr, 0, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);

	// A type code from outside is checked before any table is read.
	ErrorCapture capture;
	Variant::call_static(Variant::Type(1000), StringName("size"), nullptr, 0, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	EXPECT_EQ(capture.errors.size(), 1u);
	Variant::call_static(Variant::Type(-7), StringName("size"), nullptr, 0, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);

	Variant null_object = static_cast<Object *>(nullptr);
	// The missing instance is found before the name is looked up, so the name does not matter
	// here.
	null_object.callp(StringName("anything"), nullptr, 0, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
}

// A method without result clears the result after the call: the result may be the base itself
// or one of the arguments.
TEST(VariantBuiltinCall, ResultMayBeTheBaseOrAnArgument) {
	Array shared;
	// The Variant shares its body with the local array, which keeps the new element visible after
	// the Variant has become NIL.
	Variant base = shared;
	Variant arg = 42;
	const Variant *args[1] = { &arg };
	Callable::CallError error;
	base.callp(StringName("push_back"), args, 1, base, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(base.get_type(), Variant::NIL);
	ASSERT_EQ(shared.size(), 1);
	EXPECT_EQ(int64_t(shared[0]), 42);

	// A new base is needed, since the previous call turned the first one into NIL.
	Variant base2 = shared;
	// The argument is also the result. Clearing it before the call would append NIL instead of 42.
	base2.callp(StringName("push_back"), args, 1, arg, error);
	EXPECT_EQ(arg.get_type(), Variant::NIL);
	ASSERT_EQ(shared.size(), 2);
	EXPECT_EQ(int64_t(shared[1]), 42);

	// With a result, the result replaces the base after the call.
	Variant text = "abc";
	text.callp(StringName("length"), nullptr, 0, text, error);
	EXPECT_EQ(int64_t(text), 3);

	Variant old_value = "kept until now";
	Variant array = shared;
	// A successful call without a result sets the caller's variable to NIL, so an old value cannot
	// be taken for the answer. A call that finds no method leaves it alone.
	call_with_error(array, "append", { 1 }, old_value);
	EXPECT_EQ(old_value.get_type(), Variant::NIL);
}

// Every form of a method gives the same answer.
TEST(VariantBuiltinCall, ThreeFormsAgree) {
	struct Case {
		Variant base;
		const char *method;
		std::vector<Variant> args;
	};
	// The rows give full argument lists, so one row serves both forms: slice has its three
	// optional arguments written out instead of relying on defaults.
	const std::vector<Case> cases = {
		{ "hello", "length", {} },
		{ Vector3(3, 0, 4), "normalized", {} },
		{ Vector3(1, 2, 3), "dot", { Vector3(4, 5, 6) } },
		{ make_array({ 1, 2, 3, 4, 5 }), "slice", { 1, 4, 2, false } },
		{ Color(1, 1, 1), "get_luminance", {} },
		{ ::AABB(Vector3(), Vector3(2, 2, 1)), "get_longest_axis_size", {} },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.method);
		const Variant::Type type = c.base.get_type();
		const StringName name(c.method);
		// The call by name takes a base it could change, and the table is const, so it works on a
		// copy. The same copy can serve both calls because the methods in the table do not modify
		// their base.
		Variant base = c.base;
		Variant by_name;
		ASSERT_EQ(call_with_error(base, c.method, c.args, by_name).error, Callable::CallError::CALL_OK);

		std::vector<const Variant *> ptrs;
		for (const Variant &arg : c.args) {
			ptrs.push_back(&arg);
		}
		Variant validated;
		// This form has no error output, so the number and types of the arguments must be right
		// before it is called.
		Variant::get_validated_builtin_method(type, name)(&base, ptrs.data(), int(ptrs.size()), &validated);
		EXPECT_TRUE(validated.hash_compare(by_name));
		// The type in the result has to match the one in the method table, since callers of the
		// validated form rely on it without checking.
		EXPECT_EQ(validated.get_type(), Variant::get_builtin_method_return_type(type, name));
	}

	// Pointer forms work on raw values.
	const String text = "hello";
	// Pointer calls write the result in its wide form, an int64_t here and a double for the dot
	// product below. A narrower variable would be overrun.
	int64_t length = 0;
	Variant::get_ptr_builtin_method(Variant::STRING, StringName("length"))(const_cast<String *>(&text), nullptr, &length, 0);
	EXPECT_EQ(length, 5);
	const Vector3 a(1, 2, 3), b(4, 5, 6);
	const void *args[1] = { &b };
	double dot = 0;
	Variant::get_ptr_builtin_method(Variant::VECTOR3, StringName("dot"))(const_cast<Vector3 *>(&a), args, &dot, 1);
	// 1 * 4 + 2 * 5 + 3 * 6 = 32, which floating point holds exactly, so the comparison needs no
	// tolerance.
	EXPECT_EQ(dot, 32.0);
}

TEST(VariantBuiltinCall, ComputedResults) {
	Variant ret;
	Variant white = Color(1, 1, 1);
	call_with_error(white, "get_luminance", {}, ret);
	// Exact equality asks that the weights of the three channels add up to 1.0 with no rounding
	// error left.
	EXPECT_EQ(double(ret), 1.0);
	Variant black = Color(0, 0, 0);
	call_with_error(black, "get_luminance", {}, ret);
	EXPECT_EQ(double(ret), 0.0);

	// A box of 1 by 1 by 0 has no volume, since that needs extent along three axes, but it still
	// has a surface.
	Variant flat = ::AABB(Vector3(), Vector3(1, 1, 0));
	call_with_error(flat, "has_volume", {}, ret);
	EXPECT_FALSE(bool(ret));
	call_with_error(flat, "has_surface", {}, ret);
	EXPECT_TRUE(bool(ret));

	// Comparisons with NaN are false. The NaN therefore comes through as the shortest size
	// although 1 and 2 are smaller candidates, and the box counts as having no volume.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	Variant with_nan = ::AABB(Vector3(), Vector3(nan, 1, 2));
	call_with_error(with_nan, "get_shortest_axis_size", {}, ret);
	EXPECT_TRUE(std::isnan(double(ret)));
	call_with_error(with_nan, "has_volume", {}, ret);
	EXPECT_FALSE(bool(ret));

	Variant rid = ::RID();
	call_with_error(rid, "is_valid", {}, ret);
	EXPECT_FALSE(bool(ret));

	// An empty callable is null and neither custom nor standard, so the last two questions are not
	// opposites of each other.
	Variant callable = Callable();
	call_with_error(callable, "is_null", {}, ret);
	EXPECT_TRUE(bool(ret));
	call_with_error(callable, "is_custom", {}, ret);
	EXPECT_FALSE(bool(ret));
	call_with_error(callable, "is_standard", {}, ret);
	EXPECT_FALSE(bool(ret));

	// The empty path has the fixed hash 0.
	Variant path = NodePath();
	call_with_error(path, "hash", {}, ret);
	EXPECT_EQ(int64_t(ret), 0);

	// The determinant of a diagonal matrix is the product of the diagonal: 2 * 3 * 4 = 24.
	Variant basis = ::Basis(2, 0, 0, 0, 3, 0, 0, 0, 4);
	call_with_error(basis, "determinant", {}, ret);
	EXPECT_EQ(double(ret), 24.0);
}

TEST(VariantBuiltinCall, PackedClearLeavesSharingArraysIntact) {
	PackedInt32Array numbers;
	numbers.push_back(1);
	numbers.push_back(2);
	Variant value = numbers;
	// Reading the array out and wrapping it again gives a second holder, but both still share one
	// copy-on-write buffer. Clearing has to detach from that buffer instead of emptying it in
	// place.
	Variant other = PackedInt32Array(value);
	Variant ret;
	EXPECT_EQ(call_with_error(value, "clear", {}, ret).error, Callable::CallError::CALL_OK);
	EXPECT_EQ(PackedInt32Array(value).size(), 0);
	EXPECT_EQ(PackedInt32Array(other).size(), 2);
}

TEST(VariantBuiltinCall, ParallelCallsByName) {
	std::vector<std::thread> threads;
	// Threads count their failures here and one check after the join reports them. The counter is
	// atomic because several threads may raise it at once.
	std::atomic<int> failures{ 0 };
	for (int t = 0; t < 8; t++) {
		threads.emplace_back([&failures, t]() {
			// "thread" and one digit make 7 characters, which the length check relies on. With
			// more than ten threads some texts would be longer.
			Variant text = String("thread") + itos(t);
			for (int i = 0; i < 2000; i++) {
				Variant ret;
				Callable::CallError error;
				text.callp(StringName("length"), nullptr, 0, ret, error);
				if (error.error != Callable::CallError::CALL_OK || int64_t(ret) != 7) {
					failures++;
				}
				// Every other step a second method of the same type, half the threads only.
				if (t % 2 == 0 && i % 2 == 0) {
					// Even threads switch between two methods while odd ones repeat a single one.
					// A lookup that remembered its last find for others to use would give some
					// thread the wrong function.
					text.callp(StringName("to_upper"), nullptr, 0, ret, error);
					if (error.error != Callable::CallError::CALL_OK || ret != Variant(String("THREAD") + itos(t))) {
						failures++;
					}
				}
			}
		});
	}
	// The threads write to a local counter by reference, so they must end before it is read and
	// before it goes out of scope.
	for (std::thread &thread : threads) {
		thread.join();
	}
	EXPECT_EQ(failures.load(), 0);
}

// Calls by name that change method, type or both from one call to the next, with names made
// afresh each time and names no type has: each finds its own method or none.
TEST(VariantBuiltinCall, AlternatingCallsByNameFindTheirOwnMethods) {
	Variant text = String("kalo");
	Array one;
	one.push_back(1);
	Variant list = one;
	Variant words = PackedStringArray();
	struct Case {
		Variant *base;
		const char *method;
		Variant expected; // Nil: no such method.
	};
	// The order of the rows matters. Neighbours change the type under one name, the name under one
	// type, or both, and "length" comes again right after a failed lookup. A result remembered
	// from the previous call would be wrong in most steps.
	const Case cases[] = {
		{ &text, "length", 4 },
		{ &text, "to_upper", String("KALO") },
		{ &list, "size", 1 },
		{ &text, "size", Variant() },
		{ &words, "size", 0 },
		{ &text, "length", 4 },
		{ &list, "length", Variant() },
		{ &text, "no_such_method", Variant() },
		{ &text, "length", 4 },
	};
	// Repeating the table joins its last row to its first: both ask for the length of the text, so
	// the same lookup also happens twice in a row.
	for (int round = 0; round < 3; round++) {
		for (const Case &c : cases) {
			SCOPED_TRACE(c.method);
			Variant ret;
			const Callable::CallError error = call_with_error(*c.base, c.method, {}, ret);
			// NIL marks a row that expects no method, so a method that itself returns nothing
			// cannot be put in this table.
			if (c.expected.get_type() == Variant::NIL) {
				EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
			} else {
				EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
				EXPECT_EQ(ret, c.expected);
			}
		}
	}
}

// ---- Constants and enumerations.

TEST(VariantBuiltinConstants, ValuesAndEnumerations) {
	// In 2D the y axis points down, so UP is negative; in 3D it points up.
	EXPECT_EQ(Vector2(Variant::get_constant_value(Variant::VECTOR2, StringName("UP"))), Vector2(0, -1));
	EXPECT_EQ(Vector2(Variant::get_constant_value(Variant::VECTOR2, StringName("DOWN"))), Vector2(0, 1));
	EXPECT_EQ(Vector3(Variant::get_constant_value(Variant::VECTOR3, StringName("UP"))), Vector3(0, 1, 0));
	// Models face towards BACK, so their left is the RIGHT of the world and their front is its
	// BACK.
	EXPECT_EQ(Variant::get_constant_value(Variant::VECTOR3, StringName("MODEL_LEFT")), Variant::get_constant_value(Variant::VECTOR3, StringName("RIGHT")));
	EXPECT_EQ(Variant::get_constant_value(Variant::VECTOR3, StringName("MODEL_FRONT")), Variant::get_constant_value(Variant::VECTOR3, StringName("BACK")));
	EXPECT_EQ(Vector4i(Variant::get_constant_value(Variant::VECTOR4I, StringName("MIN"))), Vector4i(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN));
	EXPECT_NE(Variant::get_constant_value(Variant::PROJECTION, StringName("ZERO")), Variant::get_constant_value(Variant::PROJECTION, StringName("IDENTITY")));

	// Starts as true, so the check below shows that the call wrote to it.
	bool found = true;
	// AXIS_X belongs to an enumeration and is not a plain constant. This lookup does not find it
	// and answers with the integer -1, while the lookup through "Axis" gives 0.
	const Variant axis = Variant::get_constant_value(Variant::VECTOR3, StringName("AXIS_X"), &found);
	EXPECT_FALSE(found);
	EXPECT_EQ(axis.get_type(), Variant::INT);
	EXPECT_EQ(int64_t(axis), -1);
	EXPECT_EQ(Variant::get_enum_value(Variant::VECTOR3, StringName("Axis"), StringName("AXIS_X"), &found), 0);
	EXPECT_TRUE(found);
	EXPECT_EQ(Variant::get_enum_value(Variant::PROJECTION, StringName("Planes"), StringName("PLANE_BOTTOM")), 5);
	// The reverse search leads from a member to the name of its enumeration.
	EXPECT_EQ(Variant::get_enum_for_enumeration(Variant::VECTOR4, StringName("AXIS_W")), StringName("Axis"));
	EXPECT_TRUE(Variant::has_enum(Variant::VECTOR2I, StringName("Axis")));
	List<StringName> members;
	Variant::get_enumerations_for_enum(Variant::VECTOR3, StringName("Axis"), &members);
	ASSERT_EQ(members.size(), 3);
	EXPECT_EQ(members.back()->get(), StringName("AXIS_Z"));

	List<StringName> colors;
	Variant::get_constants_for_type(Variant::COLOR, &colors);
	// The first and last names are checked beside the count, so a list in a different order fails
	// too.
	ASSERT_EQ(colors.size(), 146);
	EXPECT_EQ(colors.front()->get(), StringName("ALICE_BLUE"));
	EXPECT_EQ(colors.back()->get(), StringName("YELLOW_GREEN"));

	EXPECT_FALSE(Variant::has_constant(Variant::STRING, StringName("ZERO")));
	EXPECT_FALSE(Variant::has_constant(Variant::INT, StringName("ONE")));

	ErrorCapture capture;
	// A bad type code gives a value that converts to 0 and one report. An unknown name of a valid
	// type is told by the found flag instead.
	EXPECT_EQ(int64_t(Variant::get_constant_value(Variant::Type(39), StringName("ZERO"))), 0);
	EXPECT_EQ(capture.errors.size(), 1u);
}

// ---- Callables bound to a built-in method.

TEST(VariantCallableBuiltin, CallsTheMethodOfItsValue) {
	const Callable length = Callable::create("abc", StringName("length"));
	EXPECT_EQ(String(length), "String::length");
	EXPECT_TRUE(length.is_valid());
	bool valid = false;
	// The flag is needed because 0 is also the answer for an unknown method, as the next test
	// shows.
	EXPECT_EQ(length.get_argument_count(&valid), 0);
	EXPECT_TRUE(valid);
	EXPECT_EQ(int64_t(length.call()), 3);
	// The callable holds a value and no object, so there is no object id to give.
	EXPECT_TRUE(length.get_object_id().is_null());

	Array shared;
	// The callable shares the body of the array it was made from, so the append shows in the local
	// variable.
	const Callable append = Callable::create(shared, StringName("append"));
	Callable::CallError error;
	Variant ret;
	const Variant arg = 9;
	const Variant *args[1] = { &arg };
	append.callp(args, 1, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	ASSERT_EQ(shared.size(), 1);
	EXPECT_EQ(int64_t(shared[0]), 9);
}

TEST(VariantCallableBuiltin, UnknownMethod) {
	ErrorCapture capture;
	// Creation reports the unknown method but still gives a callable. That one is not valid and
	// answers each call with an error, so the caller has to ask is_valid().
	const Callable missing = Callable::create(Vector2(1, 2), StringName("no_such"));
	EXPECT_EQ(capture.last_error(), "Parameter \"method\" is null.");
	EXPECT_FALSE(missing.is_valid());
	Variant ret;
	Callable::CallError error;
	// The custom part is called directly, so the error comes from there and not from the wrapper.
	missing.get_custom()->call(nullptr, 0, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	bool valid = true;
	EXPECT_EQ(missing.get_argument_count(&valid), 0);
	EXPECT_FALSE(valid);
}

TEST(VariantCallableBuiltin, EqualityComparesValueAndMethod) {
	EXPECT_EQ(Callable::create("abc", StringName("length")), Callable::create("abc", StringName("length")));
	EXPECT_NE(Callable::create("abc", StringName("length")), Callable::create("abc", StringName("to_upper")));
	EXPECT_NE(Callable::create("abc", StringName("length")), Callable::create("abd", StringName("length")));

	// Two different callables whose hashes collide stay different: "Ac" and "BB" share their
	// string hash (h * 33 + c: 65 * 33 + 99 = 66 * 33 + 66).
	const Callable a = Callable::create("Ac", StringName("length"));
	const Callable b = Callable::create("BB", StringName("length"));
	// Checks the premise of this part: without the collision, the two comparisons below would
	// prove nothing about equal hashes.
	EXPECT_EQ(a.hash(), b.hash());
	EXPECT_NE(a, b);
	// Exactly one of the two comparisons may be true. An order based on the hash alone would give
	// false for both and make the callables look equivalent.
	EXPECT_NE(a < b, b < a);
}

TEST(VariantCallableBuiltin, ReadingAMethodNameGivesACallable) {
	bool valid = false;
	// The value has no member of this name, so the lookup goes on to the methods and binds one to
	// a copy of the vector. Calling it gives the length of (3, 4), which is 5.
	const Variant method = Variant(Vector2(3, 4)).get_named(StringName("length"), valid);
	EXPECT_TRUE(valid);
	ASSERT_EQ(method.get_type(), Variant::CALLABLE);
	EXPECT_EQ(double(Callable(method).call()), 5.0);

	Dictionary dict;
	// On a dictionary a name means a key, so this looks for the entry "keys" and finds none. Its
	// methods cannot be read in this way.
	const Variant keys = Variant(dict).get_named(StringName("keys"), valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(keys.get_type(), Variant::NIL);
}

TEST(VariantBuiltinCall, RpcIdChecksItsFixedArgument) {
	Variant callable = Callable();
	Variant ret;
	// The callable is empty, yet the error is about the arguments: they are checked before the
	// target is used.
	Callable::CallError error = call_with_error(callable, "rpc_id", {}, ret);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	// For a method with variable arguments, the expected number is that of the fixed ones, here 1.
	EXPECT_EQ(error.expected, 1);
	// The fixed argument is checked for its type and not converted, unlike the arguments of the
	// ordinary methods above. For this error the expected field holds a type code, and the
	// argument index counts from 0.
	error = call_with_error(callable, "rpc_id", { "peer" }, ret);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 0);
	EXPECT_EQ(error.expected, int(Variant::INT));
	EXPECT_EQ(Variant::get_builtin_method_argument_type(Variant::CALLABLE, StringName("rpc_id"), 0), Variant::INT);
	EXPECT_TRUE(Variant::is_builtin_method_vararg(Variant::CALLABLE, StringName("rpc_id")));
}

TEST(VariantBuiltinCall, StaticMethodsRunWithoutBase) {
	const Variant text = "abc";
	const Variant name = StringName("length");
	const Variant *args[2] = { &text, &name };
	Variant ret;
	Callable::CallError error;
	// A static method needs no base. The two arguments are the value and the method name, and the
	// result is a callable that is then called to prove that it is bound.
	Variant::call_static(Variant::CALLABLE, StringName("create"), args, 2, ret, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	ASSERT_EQ(ret.get_type(), Variant::CALLABLE);
	EXPECT_EQ(int64_t(Callable(ret).call()), 3);
}

TEST(VariantBuiltinCall, ContainerAndPathMethods) {
	Dictionary dict;
	Variant dv = dict;
	Variant ret;
	EXPECT_EQ(call_with_error(dv, "set", { "k", 1 }, ret).error, Callable::CallError::CALL_OK);
	EXPECT_TRUE(bool(ret));
	// A missing key gives NIL without an error. With a second argument that value comes back
	// instead, and the size of 1 below shows that it was not stored.
	call_with_error(dv, "get", { "missing" }, ret);
	EXPECT_EQ(ret.get_type(), Variant::NIL);
	call_with_error(dv, "get", { "missing", 7 }, ret);
	EXPECT_EQ(int64_t(ret), 7);
	call_with_error(dv, "size", {}, ret);
	EXPECT_EQ(int64_t(ret), 1);

	// The path has two names, "a" and "b", and one subname, "c", at index 0.
	Variant path = NodePath("a/b:c");
	call_with_error(path, "get_name_count", {}, ret);
	EXPECT_EQ(int64_t(ret), 2);
	call_with_error(path, "get_subname", { 0 }, ret);
	EXPECT_EQ(StringName(ret), StringName("c"));
}

// The per-type maps grow past their first 16 slots keeping every name and the listing order.
TEST(VariantBuiltinRegistry, MapGrowthKeepsEveryName) {
	// The 100 added names stay in the table of this type for the rest of the run, so a later test
	// should not count on its method count.
	const Variant::Type scratch = Variant::PACKED_VECTOR4_ARRAY;
	// A call by name before the table grows and after: the second finds the method where the
	// grown table keeps it.
	Variant points = PackedVector4Array();
	Variant ret;
	ASSERT_EQ(call_with_error(points, "size", {}, ret).error, Callable::CallError::CALL_OK);
	EXPECT_EQ(ret, Variant(0));
	const int before = Variant::get_builtin_method_count(scratch);
	// A copy, so it does not depend on where the record is kept while the table grows.
	const VariantBuiltInMethodInfo model = *get_builtin_method_record(scratch, StringName("size"));
	for (int i = 0; i < 100; i++) {
		register_builtin_method_record(scratch, StringName("grown_" + itos(i)), model);
	}
	EXPECT_EQ(Variant::get_builtin_method_count(scratch), before + 100);
	for (int i = 0; i < 100; i++) {
		EXPECT_TRUE(Variant::has_builtin_method(scratch, StringName("grown_" + itos(i))));
	}
	List<StringName> names;
	Variant::get_builtin_method_list(scratch, &names);
	// The old names fill the indices from 0 up to the count before, so the first new name follows
	// right after them.
	EXPECT_EQ(names.get(before), StringName("grown_0"));
	EXPECT_EQ(names.back()->get(), StringName("grown_99"));
	EXPECT_TRUE(Variant::has_builtin_method(scratch, StringName("size")));
	// Cleared so that the 0 from the first call cannot pass for the result of this one.
	ret = Variant();
	ASSERT_EQ(call_with_error(points, "size", {}, ret).error, Callable::CallError::CALL_OK);
	EXPECT_EQ(ret, Variant(0));
	// The added records are copies of the one for "size", so calling any of these names returns
	// the size of the empty array.
	ASSERT_EQ(call_with_error(points, "grown_7", {}, ret).error, Callable::CallError::CALL_OK);
	EXPECT_EQ(ret, Variant(0));
}
