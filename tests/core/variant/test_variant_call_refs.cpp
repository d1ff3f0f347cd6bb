// Methods of NodePath, RID, Callable and Signal called by name: the values computed in the entry
// points (RID validity and id, the Callable kinds, the cached NodePath hash), slices and names of
// paths, the Callable and Signal operations and the const rule of call_const.

#include "core/object/object.h"
#include "core/string/node_path.h"
#include "core/templates/rid.h"
#include "core/variant/array.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Brackets the whole test run, because callp, call_static and the validated and pointer lookups
// below all go through the registered tables.
class RefTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

// Registered during static initialisation, before main starts the tests. GoogleTest owns and
// deletes the environment.
const testing::Environment *const ref_tables = testing::AddGlobalTestEnvironment(new RefTables);

// Calls on a local copy of the base, since callp may change it. A copied Callable or Signal still
// refers to the same Object, so a connection made in one call is visible in the next. A wrong
// error code is recorded without stopping, and the result is returned either way.
Variant call_named(const Variant &p_base, const char *p_method, const std::vector<Variant> &p_args = {}, Callable::CallError::Error p_expected = Callable::CallError::CALL_OK) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Variant base = p_base;
	Variant result;
	Callable::CallError error;
	base.callp(StringName(p_method), pointers.data(), int(pointers.size()), result, error);
	EXPECT_EQ(error.error, p_expected) << p_method;
	return result;
}

// The result of a method without arguments in its validated and pointer forms, which must agree
// with the form by name.
template <typename T, typename R>
void expect_three_forms(const Variant &p_base, const char *p_method, R p_expected) {
	// T must be the C++ type that p_base holds, because the pointer form reads the payload as a T.
	// R is the result type, and only bool and 64-bit integers fit the raw storage below.
	SCOPED_TRACE(p_method);
	const StringName name(p_method);
	EXPECT_EQ(call_named(p_base, p_method), Variant(p_expected));
	Variant base = p_base;
	// R() gives the result Variant its type before the validated call, which expects to find it
	// there.
	Variant validated = Variant(R());
	Variant::get_validated_builtin_method(p_base.get_type(), name)(&base, nullptr, 0, &validated);
	EXPECT_EQ(validated, Variant(p_expected));
	// Raw results: bool as bool, integers as 64-bit.
	using Raw = std::conditional_t<std::is_same_v<R, bool>, bool, int64_t>;
	// The result travels as an untyped pointer, so the storage must have the exact width the
	// method writes. A bool method given an int64_t would fill only part of it.
	Raw raw{};
	Variant::get_ptr_builtin_method(p_base.get_type(), name)(VariantPayload<T>::ptrw(&base), nullptr, &raw, 0);
	EXPECT_EQ(Variant(raw), Variant(p_expected));
}

// For the tests that create Objects; each of them must memdelete what it made before it ends.
class VariantCallObjectRefs : public ObjectLeakCheckTest {};

} // namespace

TEST(VariantCallNodePathMethods, SlicesKeepNamesAndSubnames) {
	// Only the resulting paths are checked in this test; errors reported along the way are
	// captured and not asserted.
	ErrorCapture quiet;
	// Indices run over names first, then subnames: in "a/b:c", a is 0, b is 1 and c is 2. The end
	// is exclusive and may be left out, and negative values count from the end. So { -1 } starts
	// at 2 and gives ":c", while { 0, -1 } stops before 2 and gives "a/b". A leading slash
	// survives only when the slice begins at 0.
	const struct {
		const char *path;
		std::vector<Variant> args;
		const char *expected;
	} cases[] = {
		{ "a/b:c", { 1 }, "b:c" },
		{ "a/b:c", { 0, 1 }, "a" },
		{ "a/b:c", { -1 }, ":c" },
		{ "a/b:c", { 0, -1 }, "a/b" },
		{ "a/b:c", { 0 }, "a/b:c" },
		{ "/a/b", { 0, 1 }, "/a" },
		{ "/a/b", { 1 }, "b" },
		{ "", { 0, 5 }, "" },
		{ "", { -3 }, "" },
	};
	for (const auto &c : cases) {
		const Variant sliced = call_named(NodePath(c.path), "slice", c.args);
		// Checked before the conversion below, which could otherwise turn a result of another type
		// into a matching path.
		ASSERT_EQ(sliced.get_type(), Variant::NODE_PATH);
		EXPECT_EQ(NodePath(sliced), NodePath(c.expected)) << c.path << " " << c.args.size();
	}
	// The names are joined into a single first subname, so two names and one subname become no
	// names and two subnames, "a/b" and "c".
	const NodePath property_path = call_named(NodePath("a/b:c"), "get_as_property_path");
	EXPECT_EQ(property_path.get_name_count(), 0);
	ASSERT_EQ(property_path.get_subname_count(), 2);
	EXPECT_EQ(property_path.get_subname(0), StringName("a/b"));
	EXPECT_EQ(property_path.get_subname(1), StringName("c"));
	// With no names there is nothing to join, and the path comes back unchanged.
	EXPECT_EQ(NodePath(call_named(NodePath(":c"), "get_as_property_path")), NodePath(":c"));
}

TEST(VariantCallNodePathMethods, NamesCountsAndHash) {
	const NodePath path("a/b:c:d");
	EXPECT_EQ(call_named(path, "get_name", { 1 }), Variant(StringName("b")));
	// 1 << 32 has zeros in its low half, so the index becomes 0 and the first name is returned
	// instead of an error.
	EXPECT_EQ(call_named(path, "get_name", { (int64_t(1) << 32) }), Variant(StringName("a"))); // Low 32 bits.
	EXPECT_EQ(call_named(path, "get_subname", { 1 }), Variant(StringName("d")));
	// Joined names use "/" and joined subnames ":", without a leading separator.
	EXPECT_EQ(call_named(path, "get_concatenated_names"), Variant(StringName("a/b")));
	EXPECT_EQ(call_named(path, "get_concatenated_subnames"), Variant(StringName("c:d")));
	expect_three_forms<NodePath>(path, "get_name_count", int64_t(2));
	expect_three_forms<NodePath>(path, "get_subname_count", int64_t(2));
	expect_three_forms<NodePath>(path, "is_absolute", false);
	expect_three_forms<NodePath>(NodePath("/a"), "is_absolute", true);
	expect_three_forms<NodePath>(NodePath(), "is_empty", true);
	expect_three_forms<NodePath>(path, "is_empty", false);
	// An empty path holds no data, yet hash and the counts answer 0 without an error.
	expect_three_forms<NodePath>(NodePath(), "hash", int64_t(0));
	expect_three_forms<NodePath>(NodePath(), "get_name_count", int64_t(0));
	// The hash is the path's own, never negative, the same before and after the joined names are
	// cached, and different for the absolute path.
	const NodePath fresh("a/b");
	const int64_t before = call_named(fresh, "hash");
	// The result is dropped; the call is made for the joined names it leaves cached. It has to
	// come after the first hash is taken.
	call_named(fresh, "get_concatenated_names");
	expect_three_forms<NodePath>(fresh, "hash", before);
	// Compared as unsigned 64-bit values to catch sign extension: a hash of 0x80000000 widened
	// through a signed int would come back as 0xFFFFFFFF80000000.
	EXPECT_EQ(uint64_t(before), uint64_t(fresh.hash()));
	EXPECT_NE(call_named(NodePath("/a/b"), "hash"), Variant(before));
	// A separately built path with the same text hashes the same, so the value depends on the
	// content and not on the instance.
	EXPECT_EQ(call_named(NodePath("a/b"), "hash"), Variant(before));
	{
		ErrorCapture capture;
		// Unlike slice, get_name does not count from the end: -1 is out of range, as is 2 for a
		// path with two names. Each call reports one error and returns an empty name.
		EXPECT_EQ(call_named(path, "get_name", { -1 }), Variant(StringName()));
		EXPECT_EQ(call_named(path, "get_name", { 2 }), Variant(StringName()));
		EXPECT_EQ(capture.errors.size(), 2u);
		// Cleared so that the next count covers only the call on the empty path. That one fails
		// for lack of data, before its index matters.
		capture.errors.clear();
		EXPECT_EQ(call_named(NodePath(), "get_subname", { 0 }), Variant(StringName()));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Parameter \"data\" is null.");
	}
}

TEST(VariantCallRIDMethods, ValidityAndIdComputedInTheEntryPoints) {
	expect_three_forms<::RID>(::RID(), "is_valid", false);
	expect_three_forms<::RID>(::RID(), "get_id", int64_t(0));
	// 42 was not handed out by any owner, so validity here means only that the id is not zero.
	expect_three_forms<::RID>(::RID::from_uint64(42), "is_valid", true);
	expect_three_forms<::RID>(::RID::from_uint64(42), "get_id", int64_t(42));
	// Ids above 2^63 come back as negative ints, bit for bit.
	expect_three_forms<::RID>(::RID::from_uint64(0x8000000000000001ull), "get_id", int64_t(0x8000000000000001ull));
}

TEST_F(VariantCallObjectRefs, CallableKindsAndOperations) {
	Object *object = memnew(Object);
	// get_instance_id takes no arguments and returns a value the test can read directly from the
	// object, which makes the results of call and callv easy to check.
	const Callable standard(object, StringName("get_instance_id"));
	const Callable null_callable;
	const Variant one = 1;
	const Variant *bound_args[] = { &one };
	// Binding even a single argument turns a standard callable into a custom one.
	const Callable custom = standard.bindp(bound_args, 1);
	// Exactly one of the three flags is true in each row: the kinds exclude each other.
	const struct {
		const char *name;
		Callable value;
		bool is_null, is_custom, is_standard;
	} kinds[] = {
		{ "null", null_callable, true, false, false },
		{ "standard", standard, false, false, true },
		{ "custom", custom, false, true, false },
	};
	for (const auto &k : kinds) {
		SCOPED_TRACE(k.name);
		expect_three_forms<Callable>(k.value, "is_null", k.is_null);
		expect_three_forms<Callable>(k.value, "is_custom", k.is_custom);
		expect_three_forms<Callable>(k.value, "is_standard", k.is_standard);
	}
	expect_three_forms<Callable>(standard, "is_valid", true);
	// The id is unsigned while script integers are signed, hence the step through uint64_t before
	// the cast to int64_t.
	expect_three_forms<Callable>(standard, "get_object_id", int64_t(uint64_t(object->get_instance_id())));
	EXPECT_EQ(call_named(standard, "get_method"), Variant(StringName("get_instance_id")));
	EXPECT_EQ(call_named(standard, "get_object").get_validated_object(), object);
	EXPECT_EQ(call_named(standard, "call"), Variant(int64_t(uint64_t(object->get_instance_id()))));
	EXPECT_EQ(call_named(standard, "callv", { Array() }), Variant(int64_t(uint64_t(object->get_instance_id()))));

	// hash: equal for equal callables, never negative.
	const Variant hash = call_named(standard, "hash");
	// Built afresh from the same object and method, so the hashes agree by content.
	EXPECT_EQ(hash, call_named(Callable(object, StringName("get_instance_id")), "hash"));
	EXPECT_GE(int64_t(hash), 0);
	EXPECT_EQ(uint64_t(int64_t(hash)), uint64_t(standard.hash()));

	// bindv([]) is a copy; unbind(1) adds an unbound argument.
	const Callable copy = call_named(standard, "bindv", { Array() });
	EXPECT_TRUE(copy.is_standard());
	EXPECT_EQ(copy, standard);
	const Callable unbound = call_named(standard, "unbind", { 1 });
	EXPECT_TRUE(unbound.is_custom());
	// Measured against the standard callable's own count, so the test states the difference and
	// not an absolute number.
	EXPECT_EQ(int64_t(call_named(unbound, "get_unbound_arguments_count")), int64_t(call_named(standard, "get_unbound_arguments_count")) + 1);
	expect_three_forms<Callable>(custom, "get_bound_arguments_count", int64_t(1));
	Array bound_values;
	bound_values.push_back(1);
	EXPECT_EQ(call_named(custom, "get_bound_arguments"), Variant(bound_values));
	{
		ErrorCapture capture;
		// An amount below 1 is reported, and the callable comes back without a wrapper, still
		// equal to the original.
		EXPECT_EQ(Callable(call_named(standard, "unbind", { 0 })), standard);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].message, "Amount of unbind() arguments must be 1 or greater.");
	}

	// call_const: bindv is not const, bind is.
	Variant base = standard;
	Variant result;
	Callable::CallError error;
	const Variant empty;
	const Variant *args[] = { &empty };
	// The argument is nil where bindv expects an Array, yet the error is about constness: that
	// rule is applied before the arguments are looked at.
	base.call_const(StringName("bindv"), args, 1, result, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_METHOD_NOT_CONST);
	base.call_const(StringName("bind"), nullptr, 0, result, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);

	// rpc sends through the object's "rpc_id" method; an object without one still reports CALL_OK.
	const Variant arg = "a";
	const Variant *rpc_args[] = { &arg };
	base.callp(StringName("rpc"), rpc_args, 1, result, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);

	// The callables outlive the object on purpose. They find their target by id, so the call below
	// reports a null instance instead of reaching freed memory.
	memdelete(object);
	// A freed target: nothing is called.
	call_named(standard, "call", {}, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
	expect_three_forms<Callable>(standard, "get_argument_count", int64_t(0));
	// A callable that never had a target gives the same error as one whose target is gone.
	call_named(null_callable, "call", {}, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
}

TEST(VariantCallCallableMethods, CreateMakesEachKind) {
	const Variant nil;
	const Variant name = StringName("length");
	// With nil as the target, create still makes a standard callable, one whose object id is 0.
	const Variant *args[] = { &nil, &name };
	Variant result;
	Callable::CallError error;
	Variant::call_static(Variant::CALLABLE, StringName("create"), args, 2, result, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	ASSERT_EQ(result.get_type(), Variant::CALLABLE);
	EXPECT_TRUE(Callable(result).is_standard());
	EXPECT_EQ(int64_t(call_named(result, "get_object_id")), 0);

	const Variant text = "abc";
	// A target that is a plain value and not an object needs a custom callable, which calls the
	// method on that value: the length of "abc" is 3.
	const Variant *value_args[] = { &text, &name };
	Variant::call_static(Variant::CALLABLE, StringName("create"), value_args, 2, result, error);
	EXPECT_TRUE(Callable(result).is_custom());
	EXPECT_EQ(Callable(result).call(), Variant(3));

	ErrorCapture capture;
	const Variant empty_name = StringName();
	const Variant *bad_args[] = { &text, &empty_name };
	// A refused name shows in the captured error and the null callable that comes back.
	Variant::call_static(Variant::CALLABLE, StringName("create"), bad_args, 2, result, error);
	EXPECT_TRUE(Callable(result).is_null());
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Method argument to Callable::create method must be a non-empty string.");
	// Other methods are not static.
	Variant::call_static(Variant::CALLABLE, StringName("call"), nullptr, 0, result, error);
	// call_static has no base to offer, so a method that needs one is reported as lacking an
	// instance.
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
}

TEST_F(VariantCallObjectRefs, SignalMethods) {
	expect_three_forms<Signal>(Signal(), "is_null", true);
	// A name alone is enough for a signal not to be null, even though its object id is empty.
	expect_three_forms<Signal>(Signal(ObjectID(), StringName("named")), "is_null", false);

	Object *emitter = memnew(Object);
	Object *receiver = memnew(Object);
	// The signal has to exist on the emitter before anything can be connected to it.
	emitter->add_user_signal(MethodInfo("fired"));
	const Signal fired(emitter, StringName("fired"));
	const Callable target(receiver, StringName("get_instance_id"));
	EXPECT_EQ(call_named(fired, "get_name"), Variant(StringName("fired")));
	EXPECT_EQ(call_named(fired, "get_object").get_validated_object(), emitter);
	expect_three_forms<Signal>(fired, "get_object_id", int64_t(uint64_t(emitter->get_instance_id())));
	expect_three_forms<Signal>(fired, "has_connections", false);

	// connect with the flags left out connects with 0.
	EXPECT_EQ(call_named(fired, "connect", { target }), Variant(int64_t(OK)));
	// This runs on another copy of the signal than connect did. It still sees the connection
	// because the emitter keeps it.
	EXPECT_EQ(call_named(fired, "is_connected", { target }), Variant(true));
	const Array connections = call_named(fired, "get_connections");
	// Must stop on failure, as the next line reads the first element.
	ASSERT_EQ(connections.size(), 1);
	EXPECT_EQ(Dictionary(connections[0])["flags"], Variant(0));
	const Variant disconnected = call_named(fired, "disconnect", { target });
	// disconnect has no return value, so the call by name leaves nil.
	EXPECT_EQ(disconnected.get_type(), Variant::NIL);
	EXPECT_EQ(call_named(fired, "is_connected", { target }), Variant(false));

	// call_const accepts emit, refuses connect and disconnect.
	Variant base = fired;
	Variant result;
	Callable::CallError error;
	const Variant target_value = target;
	const Variant *args[] = { &target_value };
	// Each gets a usable callable as its argument, so the refusal can only come from the method
	// not being const.
	for (const char *refused : { "connect", "disconnect" }) {
		base.call_const(StringName(refused), args, 1, result, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_METHOD_NOT_CONST) << refused;
	}
	base.call_const(StringName("emit"), nullptr, 0, result, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);

	// The signal keeps the emitter's id, so the calls below exercise a signal whose object no
	// longer exists.
	memdelete(emitter);
	ErrorCapture capture;
	// The failure is the method's return value. The call itself still counts as CALL_OK, which
	// call_named expects by default.
	EXPECT_EQ(call_named(fired, "connect", { target }), Variant(int64_t(ERR_UNCONFIGURED)));
	EXPECT_EQ(call_named(fired, "is_connected", { target }), Variant(false));
	EXPECT_EQ(call_named(fired, "get_connections"), Variant(Array()));
	// The result keeps the object type and holds a null object, so testing for nil would not
	// detect a dead emitter.
	EXPECT_EQ(call_named(fired, "get_object").get_type(), Variant::OBJECT);
	EXPECT_EQ(call_named(fired, "get_object").get_validated_object(), nullptr);
	// Only the presence of errors is required, not how many of the calls above report one.
	EXPECT_FALSE(capture.errors.empty());
	memdelete(receiver);
}
