// Signal: construction, identity and order, and the text form of a Signal whose emitter lives or
// is gone.
#include "core/object/object.h"
#include "core/string/string_name.h"
#include "core/variant/callable.h"
#include "core/variant/variant.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

} // namespace

// Every test ends with as many live objects as it started with.
class SignalTest : public ObjectLeakCheckTest {};

TEST_F(SignalTest, DefaultSignal) {
	Signal s;
	EXPECT_TRUE(s.get_object_id().is_null());
	EXPECT_EQ(s.get_object(), nullptr);
	EXPECT_EQ(s.get_name(), StringName());
	// The text form is the emitter, then "::[signal]", then the name. Without an emitter the first
	// part is "null", and the empty name adds nothing after the bracket.
	EXPECT_EQ(std_string(String(s)), "null::[signal]");
	EXPECT_TRUE(s == Signal());
}

TEST_F(SignalTest, NullObjectGivesTheDefaultSignal) {
	ErrorCapture capture;
	// The cast gives the null a pointer type, so the constructor that takes an object is chosen.
	// It reports one error and also drops the name "changed", leaving a signal equal to a default
	// one.
	Signal s(static_cast<const Object *>(nullptr), StringName("changed"));
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].function, "Signal::Signal");
	EXPECT_EQ(capture.errors[0].error, "Parameter \"p_object\" is null.");
	EXPECT_EQ(capture.errors[0].message, "Object argument to Signal constructor must be non-null.");
	EXPECT_TRUE(s == Signal());
	EXPECT_EQ(s.get_name(), StringName());
}

TEST_F(SignalTest, IdentityAndOrder) {
	const StringName a("alpha");
	const StringName b("beta");
	// Plain numbers serve as ids here; no emitter is created for them, as the comparisons below
	// need just an id and a name.
	Signal s1a(ObjectID(uint64_t(1)), a);
	Signal s1a_again(ObjectID(uint64_t(1)), a);
	Signal s1b(ObjectID(uint64_t(1)), b);
	Signal s2a(ObjectID(uint64_t(2)), a);

	EXPECT_TRUE(s1a == s1a_again);
	EXPECT_FALSE(s1a != s1a_again);
	EXPECT_FALSE(s1a < s1a_again);
	EXPECT_FALSE(s1a_again < s1a);
	EXPECT_TRUE(s1a != s1b);
	EXPECT_TRUE(s1a != s2a);
	EXPECT_TRUE(s1a < s2a);
	// The id decides before the name: id 1 with "beta" still comes before id 2 with "alpha".
	EXPECT_TRUE(s1b < s2a);
	EXPECT_FALSE(s2a < s1a);
	// Same object: by interned entry, one way only.
	EXPECT_NE(s1a < s1b, s1b < s1a);
	// Ids compare as unsigned values.
	Signal high(ObjectID(uint64_t(1) << 63), a);
	// 1 << 63 would be negative if read as signed, and would then sort before 2.
	EXPECT_TRUE(s2a < high);
}

TEST_F(SignalTest, LiveAndFreedEmitter) {
	Object *object = memnew(Object);
	const ObjectID id = object->get_instance_id();
	Signal s(object, StringName("changed"));
	EXPECT_EQ(s.get_object(), object);
	EXPECT_EQ(s.get_object_id(), id);
	EXPECT_EQ(std_string(String(s)), std_string(String(object->get_type_name())) + "::[signal]changed");

	memdelete(object);
	// The signal finds its emitter through the id, so after the delete the lookup gives null while
	// id and name stay readable.
	EXPECT_EQ(s.get_object(), nullptr);
	EXPECT_EQ(s.get_object_id(), id);
	EXPECT_EQ(s.get_name(), StringName("changed"));
	EXPECT_EQ(std_string(String(s)), "null::[signal]changed");
}
