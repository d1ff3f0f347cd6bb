// Members read and written by name on other objects (`o.v`, `o.v = x`): each such instruction
// remembers the slot its first receiver's script gave. Held to the general property path: the
// remembered slot serves only that script in that member layout, never past an accessor, a freed
// object or a value of another kind.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include <gtest/gtest.h>

namespace {
using namespace qzscript_compiler_test;

class QZScriptVMMemberSites : public QZScriptCompilerTestBase {};

// One read site and one write site, run from loops and from calls with receivers of any kind.
const char *const member_sites_source = R"(extends RefCounted
class First:
	var v = 1
class Second:
	var pad := "x"
	var other := 2.5
	var v := 10
class Guarded:
	var reads := 0
	var v: int = 0:
		get:
			reads += 1
			return v + 100
		set(value):
			v = value * 2
func read(o):
	return o.v
func write(o, x):
	o.v = x
func accumulate(o, n):
	var total = 0
	for i in range(n):
		o.v = o.v + i
		total += o.v
	return total
func make(which):
	if which == 0:
		return First.new()
	if which == 1:
		return Second.new()
	return Guarded.new()
)";

// The script above compiled, and an object of it to call its functions on (released before the
// script is cleared).
struct MemberSitesScript {
	CompiledScript compiled = compile_source(member_sites_source);
	Variant object = compiled.err == OK ? instantiate(compiled.script) : Variant();
	~MemberSitesScript() { object = Variant(); }
};

TEST_F(QZScriptVMMemberSites, RepeatedAccessesAtOneSite) {
	MemberSitesScript run;
	ASSERT_EQ(run.compiled.err, OK) << run.compiled.error;
	const Variant &object = run.object;
	Variant first = call_method(object, "make", { 0 });
	// v = 1; each round adds i and sums the new values. In Python:
	// v, total = 1, 0
	// for i in range(50): v += i; total += v   ->  v 1226, total 20875
	EXPECT_EQ(call_method(object, "accumulate", { first, 50 }), Variant(20875));
	EXPECT_EQ(call_method(object, "read", { first }), Variant(1226));
	first = Variant();
}

TEST_F(QZScriptVMMemberSites, ReceiversOfOtherScriptsAtTheSameSite) {
	MemberSitesScript run;
	ASSERT_EQ(run.compiled.err, OK) << run.compiled.error;
	const Variant &object = run.object;
	Variant first = call_method(object, "make", { 0 });
	Variant second = call_method(object, "make", { 1 });
	// v is the first slot of First and the third of Second: each read and write at the shared
	// sites must land on the receiver's own member, whichever script filled the site.
	for (int round = 0; round < 3; round++) {
		EXPECT_EQ(call_method(object, "read", { first }), Variant(1 + round)) << round;
		EXPECT_EQ(call_method(object, "read", { second }), Variant(10 + round)) << round;
		call_method(object, "write", { first, 2 + round });
		call_method(object, "write", { second, 11 + round });
	}
	Variant pad, other;
	ASSERT_TRUE(second.get_validated_object()->get_script_instance()->get("pad", pad));
	ASSERT_TRUE(second.get_validated_object()->get_script_instance()->get("other", other));
	EXPECT_EQ(pad, Variant("x"));
	EXPECT_EQ(other, Variant(2.5));
	// A typed member keeps its type: an int written at a site filled for an untyped member of
	// another script is converted as the general path does.
	call_method(object, "write", { second, 4.0 });
	EXPECT_EQ(call_method(object, "read", { second }).get_type(), Variant::INT);
	EXPECT_EQ(call_method(object, "read", { second }), Variant(4));
	first = Variant();
	second = Variant();
}

TEST_F(QZScriptVMMemberSites, AccessorsRunAtEveryAccess) {
	MemberSitesScript run;
	ASSERT_EQ(run.compiled.err, OK) << run.compiled.error;
	const Variant &object = run.object;
	Variant guarded = call_method(object, "make", { 2 });
	for (int round = 1; round <= 3; round++) {
		call_method(object, "write", { guarded, round });
		EXPECT_EQ(call_method(object, "read", { guarded }), Variant(round * 2 + 100)) << round;
	}
	Variant reads;
	ASSERT_TRUE(guarded.get_validated_object()->get_script_instance()->get("reads", reads));
	EXPECT_EQ(reads, Variant(3));
	// The loop's read-modify-write goes through both accessors each round. In Python:
	// v, total = 6, 0
	// for i in range(4): v = (v + 100 + i) * 2; total += v + 100
	EXPECT_EQ(call_method(object, "accumulate", { guarded, 4 }), Variant(5812));
	guarded = Variant();
}

TEST_F(QZScriptVMMemberSites, ValuesThatAreNotScriptObjects) {
	MemberSitesScript run;
	ASSERT_EQ(run.compiled.err, OK) << run.compiled.error;
	const Variant &object = run.object;
	Variant first = call_method(object, "make", { 0 });
	EXPECT_EQ(call_method(object, "read", { first }), Variant(1));
	// After the sites were filled: a built-in value, a Dictionary and an engine object without a
	// script reach the same instructions and get what the general read gives.
	Dictionary dictionary;
	dictionary["v"] = 42;
	Ref<RefCounted> plain;
	plain.instantiate();
	for (const Variant &value : { Variant(Vector2(3, 4)), Variant(dictionary), Variant(plain) }) {
		bool valid = true;
		const Variant expected = value.get_named("v", valid);
		EXPECT_EQ(call_method(object, "read", { value }), expected) << Variant::get_type_name(value.get_type()).utf8().get_data();
	}
	EXPECT_EQ(call_method(object, "read", { dictionary }), Variant(42));
	call_method(object, "write", { dictionary, 43 });
	EXPECT_EQ(dictionary["v"], Variant(43));
	EXPECT_EQ(call_method(object, "read", { first }), Variant(1));
	first = Variant();
}

TEST_F(QZScriptVMMemberSites, FreedReceiverTakesTheGeneralPath) {
	CompiledScript reader = compile_source("extends RefCounted\nfunc read(o):\n\treturn o.v\nfunc write(o, x):\n\to.v = x\n");
	ASSERT_EQ(reader.err, OK) << reader.error;
	CompiledScript held = compile_source("extends Object\nvar v := 5\n", Ref<QZScript>(), false, "res://held.qz");
	ASSERT_EQ(held.err, OK) << held.error;
	Variant reading = instantiate(reader.script);
	Variant first = instantiate(held.script);
	Variant second = instantiate(held.script);
	EXPECT_EQ(call_method(reading, "read", { first }), Variant(5));
	call_method(reading, "write", { first, 6 });
	EXPECT_EQ(call_method(reading, "read", { first }), Variant(6));
	// An object that is not counted is gone once freed: the value that still names it reaches the
	// filled sites and must get what the general read gives (nothing is written anywhere).
	memdelete(first.get_validated_object());
	bool valid = true;
	const Variant expected = first.get_named("v", valid);
	EXPECT_FALSE(valid);
	EXPECT_EQ(call_method(reading, "read", { first }), expected);
	call_method(reading, "write", { first, 7 });
	EXPECT_EQ(call_method(reading, "read", { second }), Variant(5));
	memdelete(second.get_validated_object());
	reading = Variant();
}

TEST_F(QZScriptVMMemberSites, ReloadedLayoutsAndNewAccessors) {
	CompiledScript reader = compile_source("extends RefCounted\nfunc read(o):\n\treturn o.v\nfunc write(o, x):\n\to.v = x\n", Ref<QZScript>(), false, "res://site_reader.qz");
	ASSERT_EQ(reader.err, OK) << reader.error;
	CompiledScript target = compile_source("extends RefCounted\nvar v := 1\nvar w := 2\n", Ref<QZScript>(), false, "res://site_target.qz");
	ASSERT_EQ(target.err, OK) << target.error;
	Variant reading = instantiate(reader.script);
	Variant made = instantiate(target.script);
	for (int round = 0; round < 2; round++) {
		EXPECT_EQ(call_method(reading, "read", { made }), Variant(1));
		call_method(reading, "write", { made, 1 });
	}
	// The same script object recompiled: v moves to another slot and gains accessors. The filled
	// sites belong to the old layout and must not serve the new one.
	const char *const changed_source = R"(extends RefCounted
var w := 2
var pad := 0
var v := 1:
	get:
		return v * 10
	set(value):
		v = value + 1
)";
	CompiledScript changed = compile_source(changed_source, target.script, true, "res://site_target.qz");
	ASSERT_EQ(changed.err, OK) << changed.error;
	changed.script = Ref<QZScript>();
	EXPECT_EQ(call_method(reading, "read", { made }), Variant(10));
	call_method(reading, "write", { made, 4 });
	EXPECT_EQ(call_method(reading, "read", { made }), Variant(50));
	Variant w, pad;
	ASSERT_TRUE(made.get_validated_object()->get_script_instance()->get("w", w));
	ASSERT_TRUE(made.get_validated_object()->get_script_instance()->get("pad", pad));
	EXPECT_EQ(w, Variant(2));
	EXPECT_EQ(pad, Variant(0));
	made = Variant();
	reading = Variant();
}
} // namespace
