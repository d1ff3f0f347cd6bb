// Bound methods: ids, the argument-type table, argument descriptions and defaults, the signature
// hash, and the plain (with defaults and conversions), validated and pointer calls of every bind
// kind, including the vararg binds and their refused fast paths.

#include "core/object/class_db.h"
#include "core/object/method_bind.h"
#include "core/object/object.h"
#include "core/object/ref_counted.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Creating the test classes' objects registers the classes (and their parents' bound methods)
// with the class database, which owns those binds: free them at the end of the run.
class ClassDatabaseCleanup : public testing::Environment {
public:
	// Googletest calls this once the last test of a run has finished, so the classes registered
	// along the way, and the binds the database holds for them, stay usable by later tests.
	void TearDown() override { ClassDB::cleanup(); }
};
// Googletest takes ownership of the environment and deletes it, so this plain new needs no
// matching delete. The variable is there for its initializer, which registers the environment
// before main starts the tests.
testing::Environment *const class_database_cleanup = testing::AddGlobalTestEnvironment(new ClassDatabaseCleanup);

// The constructor and destructor keep the number of live instances, which shows both kinds of
// ownership error: a leaked reference leaves the count above zero, and one dropped too early
// brings it down too soon.
class CountedGadget : public RefCounted {
	ZCLASS(CountedGadget, RefCounted);

public:
	// Shared by all tests and not reset between them. ReferenceParametersAndResults compares it
	// with an absolute 0, so a gadget left over from an earlier test would make that one fail.
	static inline int alive = 0;
	int value = 0;
	CountedGadget() { alive++; }
	~CountedGadget() override { alive--; }
};

// A sibling of CountedGadget: also reference-counted, but not convertible to it. Passing one to
// set_gadget therefore exercises the class check and not merely the check for a missing object.
class OtherGadget : public RefCounted {
	ZCLASS(OtherGadget, RefCounted);
};

// The target of the binds. Its methods store what they receive in public fields, so a test can
// compare the value that arrived after conversion with the one it passed.
class Widget : public Object {
	ZCLASS(Widget, Object);

public:
	// What the last call received.
	String text;
	int64_t number = 0;
	// Single precision, while variants and pointer calls carry doubles. The tests use values such
	// as 0.25, 0.75 and 1.5, which both widths represent exactly, so plain equality works after
	// the narrowing.
	float ratio = 0.0f;
	bool flag = false;
	int32_t small = 0;
	// Starts at the made-up address 1 instead of null, so a field that no call has written can be
	// told from a null that arrived. Until it is set it may be compared but not dereferenced.
	Widget *peer = reinterpret_cast<Widget *>(uintptr_t(1));
	Ref<CountedGadget> gadget;
	bool gadget_was_null = false;
	Variant any;
	Error error_value = OK;
	// Has two uses: set_four and touch add one per call, while echo and sink overwrite it with the
	// number of arguments they received.
	int calls = 0;

	// The enumerators count from zero, so the integer 1 arrives as MODE_B, and toggle turns 0 into
	// 1.
	enum Mode : int {
		MODE_A,
		MODE_B,
	};
	Mode mode = MODE_A;

	void set_four(const String &p_text, int64_t p_number, float p_ratio, bool p_flag) {
		text = p_text;
		number = p_number;
		ratio = p_ratio;
		flag = p_flag;
		calls++;
	}
	// Const, with a result and two parameters of different types, which makes it useful for the
	// type table, the hash and all three call styles. For "x" and 3 it gives "x/3".
	String join(const String &p_text, int32_t p_small) const { return p_text + "/" + String::num_int64(p_small); }
	int64_t get_number() const { return number; }
	void touch() { calls++; }
	void touch_const() const {}
	void set_small(int32_t p_small) { small = p_small; }
	void set_peer(Widget *p_peer) { peer = p_peer; }
	// Storing the reference adds one to the gadget's count, so caller and widget together make 2.
	// The separate flag is needed because the field is also null before any call.
	void set_gadget(const Ref<CountedGadget> &p_gadget) {
		gadget = p_gadget;
		gadget_was_null = p_gadget.is_null();
	}
	// The local reference ends with the function, so the gadget outlives the call just as long as
	// whoever receives the returned reference holds on to one. The instantiate call has to come
	// first, as a fresh Ref has no object whose value could be set.
	Ref<CountedGadget> make_gadget(int p_value) {
		Ref<CountedGadget> made;
		made.instantiate();
		made->value = p_value;
		return made;
	}
	Widget *get_self() { return this; }
	void set_any(const Variant &p_any) { any = p_any; }
	Error fail(bool p_fail) { return p_fail ? ERR_INVALID_PARAMETER : OK; }
	Mode toggle(Mode p_mode) { return p_mode == MODE_A ? MODE_B : MODE_A; }
	void set_mode(Mode p_mode) { mode = p_mode; }
	String describe_dict(const Dictionary &p_dict) const { return String::num_int64(p_dict.size()); }

	// Static, so it keeps its sum from one test to the next; a test has to zero it before it
	// compares.
	static inline int64_t static_sum = 0;
	static int64_t add(int64_t p_a, int64_t p_b) { return p_a + p_b; }
	static void accumulate(int64_t p_a) { static_sum += p_a; }

	// Vararg: records the count and returns the first argument.
	Variant echo(const Variant **p_args, int p_count, Callable::CallError &r_error) {
		// The count is stored before anything is read from the array. With zero arguments the
		// array is not touched, so it may be null, and the result is nil.
		calls = p_count;
		r_error.error = Callable::CallError::CALL_OK;
		return p_count > 0 ? *p_args[0] : Variant();
	}
	// Leaves the error record as it got it, so the test that calls it checks the stored count and
	// not the code.
	void sink(const Variant **, int p_count, Callable::CallError &) { calls = p_count; }
	// Its Error return type is what the bind has to describe: the MethodInfo given for it names
	// just the method, yet the return description carries the class name "Error".
	Error signal_like(const Variant **, int, Callable::CallError &) { return ERR_UNAVAILABLE; }
};

// Used in two ways: as the explicit class of a bind whose method is inherited from Widget, and as
// a derived object that a Widget parameter has to accept.
class SpecialWidget : public Widget {
	ZCLASS(SpecialWidget, Widget);
};

// Owns a bind for the length of a test.
struct BindDeleter {
	// Binds are released with memdelete, the engine's own deallocation; unique_ptr would otherwise
	// use plain delete, which does not match it.
	void operator()(MethodBind *p_bind) const { memdelete(p_bind); }
};
using BindPtr = std::unique_ptr<MethodBind, BindDeleter>;

// Calls with the given values; returns the result and leaves the error in r_error.
Variant call_bind(const MethodBind *p_bind, Object *p_object, std::initializer_list<Variant> p_values, Callable::CallError &r_error) {
	// Room for eight values, without a bounds check. The longest call here passes five, so a test
	// with more than eight must enlarge this array first.
	const Variant *pointers[8] = {};
	int count = 0;
	// Takes the addresses of the list's own elements without copying. The list's storage lives
	// until the caller's full expression ends, which covers the call below.
	for (const Variant &value : p_values) {
		pointers[count++] = &value;
	}
	// Replaces the whole record, so an expected count read afterwards cannot be left over from an
	// earlier call. The code planted next is not CALL_OK, so a bind that fails to report success
	// is noticed.
	r_error = Callable::CallError();
	r_error.error = Callable::CallError::CALL_ERROR_INVALID_METHOD; // Must be overwritten.
	return p_bind->call(p_object, pointers, count, r_error);
}

class MethodBindTest : public ObjectLeakCheckTest {};

TEST_F(MethodBindTest, ConsecutiveBindsGetConsecutiveIds) {
	BindPtr first(make_method_bind(&Widget::touch));
	BindPtr second(make_method_bind(&Widget::get_number));
	// The difference is exactly one because nothing between the two statements creates another
	// bind. Creating a first object of a class there could register its methods and use up ids.
	EXPECT_EQ(second->get_method_id(), first->get_method_id() + 1);
}

TEST_F(MethodBindTest, KindsAndInstanceClass) {
	struct Case {
		// A raw pointer that owns its bind until the loop below wraps it; the table itself frees
		// nothing.
		MethodBind *bind;
		bool is_const;
		bool returns;
		bool is_static;
		int argument_count;
	};
	const Case cases[] = {
		{ make_method_bind(&Widget::set_four), false, false, false, 4 },
		{ make_method_bind(&Widget::touch_const), true, false, false, 0 },
		{ make_method_bind(&Widget::make_gadget), false, true, false, 1 },
		{ make_method_bind(&Widget::join), true, true, false, 2 },
		{ make_static_method_bind(&Widget::accumulate), false, false, true, 1 },
		{ make_static_method_bind(&Widget::add), false, true, true, 2 },
	};
	for (const Case &c : cases) {
		// Takes over the row's bind and frees it at the end of the pass. The checks below are
		// EXPECT and not ASSERT, since leaving the loop early would leave the binds of the
		// remaining rows unfreed.
		BindPtr bind(c.bind);
		EXPECT_EQ(bind->is_const(), c.is_const);
		EXPECT_EQ(bind->has_return(), c.returns);
		EXPECT_EQ(bind->is_static(), c.is_static);
		EXPECT_EQ(bind->get_argument_count(), c.argument_count);
		EXPECT_FALSE(bind->is_vararg());
		EXPECT_EQ(bind->get_hint_flags(), uint32_t(METHOD_FLAGS_DEFAULT));
		if (!c.is_static) {
			EXPECT_EQ(bind->get_instance_class(), Widget::get_class_static());
		}
	}
	// The class has to be given explicitly. A pointer to touch has the type of a Widget member
	// even when it is reached through SpecialWidget, so deduction would record Widget as the
	// instance class.
	BindPtr inherited(make_method_bind<SpecialWidget>(&Widget::touch));
	EXPECT_EQ(inherited->get_instance_class(), SpecialWidget::get_class_static());
}

TEST_F(MethodBindTest, ArgumentTypeTableHasResultFirst) {
	BindPtr bind(make_method_bind(&Widget::join));
	const Variant::Type *types = bind->get_argument_types();
	ASSERT_NE(types, nullptr);
	EXPECT_EQ(types[0], Variant::STRING);
	EXPECT_EQ(types[1], Variant::STRING);
	EXPECT_EQ(types[2], Variant::INT);
	// The getter's index is one lower than the table's: -1 reads slot 0, the result, and 1 reads
	// slot 2, the second parameter. Index 2 lies past the two parameters and answers NIL.
	EXPECT_EQ(bind->get_argument_type(-1), Variant::STRING);
	EXPECT_EQ(bind->get_argument_type(1), Variant::INT);
	EXPECT_EQ(bind->get_argument_type(2), Variant::NIL);

	BindPtr no_result(make_method_bind(&Widget::set_peer));
	// A method without a result still has a result slot, filled with NIL, so parameter 0 keeps its
	// place behind it.
	EXPECT_EQ(no_result->get_argument_type(-1), Variant::NIL);
	EXPECT_EQ(no_result->get_argument_type(0), Variant::OBJECT);
}

TEST_F(MethodBindTest, ArgumentInfoAndIndexErrors) {
	BindPtr bind(make_method_bind(&Widget::make_gadget));
	EXPECT_EQ(bind->get_argument_info(0).type, Variant::INT);
	// The description comes from the C++ return type alone, without a call: Ref<CountedGadget>
	// gives an object type whose class name is the template argument.
	const PropertyInfo result = bind->get_return_info();
	EXPECT_EQ(result.type, Variant::OBJECT);
	EXPECT_EQ(result.hint, PROPERTY_HINT_RESOURCE_TYPE);
	EXPECT_EQ(String(result.class_name), String("CountedGadget"));

	// The two indices just outside the valid range for one parameter. Although get_argument_type
	// accepts -1 for the result, this getter refuses it; the result has its own getter, used
	// above.
	for (int index : { -1, 1 }) {
		ErrorCapture capture;
		const PropertyInfo info = bind->get_argument_info(index);
		EXPECT_EQ(info.type, Variant::NIL);
		EXPECT_EQ(info.usage, 6u);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].function, "MethodBind::get_argument_info");
		// Looks for the index and its bound by name instead of comparing the full text, so the
		// rest of the wording may change without breaking the test.
		EXPECT_NE(capture.errors[0].error.find("p_argument"), std::string::npos) << capture.errors[0].error;
		EXPECT_NE(capture.errors[0].error.find("get_argument_count()"), std::string::npos) << capture.errors[0].error;
	}

	// A method without result describes its result as the default description.
	BindPtr no_result(make_method_bind(&Widget::set_mode));
	EXPECT_EQ(no_result->get_return_info().type, Variant::NIL);
	EXPECT_EQ(no_result->get_return_info().usage, 6u);
	EXPECT_EQ(no_result->get_argument_info(0).usage, 65542u);
	// An enumeration keeps its C++ type in the class name, with a dot in place of the scope
	// operator: Widget::Mode becomes "Widget.Mode".
	EXPECT_EQ(String(no_result->get_argument_info(0).class_name), String("Widget.Mode"));
}

TEST_F(MethodBindTest, DefaultArgumentsFillFromTheEnd) {
	BindPtr bind(make_method_bind(&Widget::set_four));
	// Defaults are listed in parameter order and belong to the last parameters. With four
	// parameters and two defaults the first covered index is 4 - 2 = 2, so 7 goes with p_ratio and
	// true with p_flag.
	bind->set_default_arguments(Vector<Variant>{ Variant(7), Variant(true) });
	EXPECT_EQ(bind->get_default_argument_count(), 2);
	EXPECT_FALSE(bind->has_default_argument(0));
	EXPECT_FALSE(bind->has_default_argument(1));
	EXPECT_TRUE(bind->has_default_argument(2));
	EXPECT_TRUE(bind->has_default_argument(3));
	EXPECT_FALSE(bind->has_default_argument(4));
	EXPECT_EQ(bind->get_default_argument(2), Variant(7));
	EXPECT_EQ(bind->get_default_argument(3).get_type(), Variant::BOOL);
	EXPECT_TRUE(bind->get_default_argument(3).booleanize());
	// Asking for a default that does not exist answers nil. As nil could also be a real default,
	// has_default_argument is the way to tell the two apart.
	EXPECT_EQ(bind->get_default_argument(1).get_type(), Variant::NIL);
}

TEST_F(MethodBindTest, CallsTakeMissingTrailingArgumentsFromDefaults) {
	Widget *widget = memnew(Widget);
	BindPtr bind(make_method_bind(&Widget::set_four));
	// Four parameters with two defaults need at least two values. The defaults 0.5 and true differ
	// from the ratios and flags passed explicitly below, so a default used in the wrong place
	// shows up.
	bind->set_default_arguments(Vector<Variant>{ Variant(0.5), Variant(true) });
	Callable::CallError error;

	// Four values: no default used.
	call_bind(bind.get(), widget, { "a", 1, 2.0, false }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(widget->text, String("a"));
	EXPECT_EQ(widget->ratio, 2.0f);
	EXPECT_FALSE(widget->flag);

	// Three values: the last parameter takes the last default.
	call_bind(bind.get(), widget, { "b", 2, 3.0 }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(widget->ratio, 3.0f);
	EXPECT_TRUE(widget->flag);

	// Two values: both defaults, in order.
	widget->flag = false;
	// The flag was cleared first because the previous call left it true, which would hide a
	// default that did not arrive.
	call_bind(bind.get(), widget, { "c", 3 }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(widget->number, 3);
	EXPECT_EQ(widget->ratio, 0.5f);
	EXPECT_TRUE(widget->flag);

	// Five values: the fifth is not read and the call succeeds.
	call_bind(bind.get(), widget, { "d", 4, 1.0, false, "ignored" }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(widget->text, String("d"));
	// One count for each of the four accepted calls; this is the baseline that the refused call
	// below must leave unchanged.
	EXPECT_EQ(widget->calls, 4);

	// One value leaves a parameter without value: refused, nothing called.
	call_bind(bind.get(), widget, { "e" }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	// The smallest accepted number of values, not the number of parameters: 4 parameters minus 2
	// defaults gives 2.
	EXPECT_EQ(error.expected, 2);
	EXPECT_EQ(widget->calls, 4);
	EXPECT_EQ(widget->text, String("d"));

	memdelete(widget);
}

TEST_F(MethodBindTest, ArgumentsAreConvertedNotRefused) {
	Widget *widget = memnew(Widget);
	Callable::CallError error;

	BindPtr four(make_method_bind(&Widget::set_four));
	Dictionary dict;
	dict["k"] = 1;
	// A dictionary for a String arrives as its text form; a string for an integer is parsed;
	// a string for a float too; any non-zero value is true.
	call_bind(four.get(), widget, { Variant(dict), "42", "1.5", 3 }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	// The expected text comes from the variant's own String conversion, so the test demands
	// agreement with it and does not fix the format of a dictionary.
	EXPECT_EQ(widget->text, Variant(dict).operator String());
	EXPECT_EQ(widget->number, 42);
	EXPECT_EQ(widget->ratio, 1.5f);
	EXPECT_TRUE(widget->flag);

	// Nil becomes the zero value of the parameter's type. The widget still holds 42 and true from
	// the call above, so 0 and false prove that these arguments were really written.
	call_bind(four.get(), widget, { Variant(), Variant(), Variant(), Variant() }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(widget->number, 0);
	EXPECT_FALSE(widget->flag);

	// Integers are narrowed to the parameter's width; enumerations come through the integer.
	BindPtr small(make_method_bind(&Widget::set_small));
	// The value is 2^32 + 5. Its low 32 bits are 5 and the upper part is dropped; the number is
	// not clamped to the largest 32-bit integer.
	call_bind(small.get(), widget, { int64_t(0x100000005) }, error);
	EXPECT_EQ(widget->small, 5);
	BindPtr mode(make_method_bind(&Widget::set_mode));
	call_bind(mode.get(), widget, { 1 }, error);
	EXPECT_EQ(widget->mode, Widget::MODE_B);

	// Any value passes through unchanged.
	BindPtr any(make_method_bind(&Widget::set_any));
	call_bind(any.get(), widget, { Vector3(1, 2, 3) }, error);
	EXPECT_EQ(widget->any, Variant(Vector3(1, 2, 3)));

	memdelete(widget);
}

TEST_F(MethodBindTest, ObjectParametersAreLiveAndOfTheirClass) {
	Widget *widget = memnew(Widget);
	// Held as a Widget but created as a SpecialWidget, so the first call also shows that an object
	// of a derived class is accepted.
	Widget *other = memnew(SpecialWidget);
	Object *plain = memnew(Object);
	BindPtr bind(make_method_bind(&Widget::set_peer));
	Callable::CallError error;

	call_bind(bind.get(), widget, { Variant(other) }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(widget->peer, other);

	// An object of another class arrives as null.
	call_bind(bind.get(), widget, { Variant(plain) }, error);
	EXPECT_EQ(widget->peer, nullptr);

	// A value whose object was freed arrives as null.
	const Variant stale(other);
	// The variant was made while the object lived and does not keep a plain object alive, so this
	// delete leaves it referring to nothing.
	memdelete(other);
	// The previous case left peer null. Setting it to a live object first makes the null checked
	// below the work of this call.
	widget->peer = widget;
	call_bind(bind.get(), widget, { stale }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(widget->peer, nullptr);

	memdelete(plain);
	memdelete(widget);
}

TEST_F(MethodBindTest, ReferenceParametersAndResults) {
	Widget *widget = memnew(Widget);
	Callable::CallError error;
	BindPtr set(make_method_bind(&Widget::set_gadget));

	{
		Ref<CountedGadget> gadget;
		gadget.instantiate();
		// The variant in the argument list holds a reference of its own until this statement ends,
		// so the count has to be read in a later one.
		call_bind(set.get(), widget, { Variant(gadget.ptr()) }, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		EXPECT_EQ(widget->gadget, gadget);
		EXPECT_EQ(gadget->get_reference_count(), 2); // Ours and the widget's: the call's own are gone.
	}
	// The local reference went with the block, which leaves the widget's as the last one. Dropping
	// it destroys the gadget and brings the count to 0.
	widget->gadget.unref();
	EXPECT_EQ(CountedGadget::alive, 0);

	// An object of another class arrives as a null reference.
	{
		Ref<OtherGadget> other;
		other.instantiate();
		call_bind(set.get(), widget, { Variant(other.ptr()) }, error);
		// The first call had set this flag to false, so true shows that set_gadget ran and
		// received no object.
		EXPECT_TRUE(widget->gadget_was_null);
	}

	// Nil and non-object values arrive as a null reference.
	for (const Variant &value : { Variant(), Variant(5), Variant("text") }) {
		// The previous pass leaves the flag true, so it is cleared for each value.
		widget->gadget_was_null = false;
		call_bind(set.get(), widget, { value }, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		EXPECT_TRUE(widget->gadget_was_null);
	}

	// A returned fresh reference lives on in the result after the routine dropped its own.
	BindPtr make(make_method_bind(&Widget::make_gadget));
	{
		// The result must stay in a named variant: it holds the sole reference, and a temporary
		// would destroy the gadget before the checks below. The raw pointer taken from it adds no
		// reference, hence the count of 1.
		const Variant made = call_bind(make.get(), widget, { 9 }, error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
		ASSERT_EQ(made.get_type(), Variant::OBJECT);
		CountedGadget *gadget = Object::down_cast<CountedGadget>(made.get_validated_object());
		ASSERT_NE(gadget, nullptr);
		EXPECT_EQ(gadget->value, 9);
		EXPECT_EQ(gadget->get_reference_count(), 1);
		EXPECT_EQ(CountedGadget::alive, 1);
	}
	EXPECT_EQ(CountedGadget::alive, 0);
	memdelete(widget);
}

TEST_F(MethodBindTest, ResultsBecomeVariants) {
	Widget *widget = memnew(Widget);
	Callable::CallError error;

	BindPtr join(make_method_bind(&Widget::join));
	EXPECT_EQ(call_bind(join.get(), widget, { "x", 3 }, error), Variant("x/3"));
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);

	BindPtr fail(make_method_bind(&Widget::fail));
	const Variant failed = call_bind(fail.get(), widget, { true }, error);
	// The enumeration type is not kept in the value: an Error comes back as a plain integer.
	EXPECT_EQ(failed.get_type(), Variant::INT);
	EXPECT_EQ(int64_t(failed), int64_t(ERR_INVALID_PARAMETER));

	BindPtr toggle(make_method_bind(&Widget::toggle));
	EXPECT_EQ(call_bind(toggle.get(), widget, { 0 }, error), Variant(1));

	BindPtr self(make_method_bind(&Widget::get_self));
	EXPECT_EQ(call_bind(self.get(), widget, {}, error).get_validated_object(), widget);

	// A bind without result answers nil.
	BindPtr touch(make_method_bind(&Widget::touch));
	EXPECT_EQ(call_bind(touch.get(), widget, {}, error).get_type(), Variant::NIL);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);

	memdelete(widget);
}

TEST_F(MethodBindTest, NullObjectIsReportedInTheError) {
	BindPtr member(make_method_bind(&Widget::touch));
	BindPtr with_result(make_method_bind(&Widget::get_number));
	Callable::CallError error;
	call_bind(member.get(), nullptr, {}, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
	// The bind has an integer result, yet a refused call answers nil and not 0, so a failure
	// cannot be taken for a number that was read.
	EXPECT_EQ(call_bind(with_result.get(), nullptr, {}, error).get_type(), Variant::NIL);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INSTANCE_IS_NULL);
}

TEST_F(MethodBindTest, StaticBindsNeedNoObject) {
	Callable::CallError error;
	BindPtr add(make_static_method_bind(&Widget::add));
	// The single default belongs to p_b, so one value gives 1 + 100 = 101, and a call without
	// values is refused with an expected count of 2 - 1 = 1.
	add->set_default_arguments(Vector<Variant>{ Variant(100) });
	EXPECT_EQ(call_bind(add.get(), nullptr, { 1, 2 }, error), Variant(3));
	EXPECT_EQ(call_bind(add.get(), nullptr, { 1 }, error), Variant(101));
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	call_bind(add.get(), nullptr, {}, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 1);

	Widget::static_sum = 0;
	BindPtr accumulate(make_static_method_bind(&Widget::accumulate));
	call_bind(accumulate.get(), nullptr, { 5 }, error);
	EXPECT_EQ(Widget::static_sum, 5);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
}

TEST_F(MethodBindTest, ValidatedCallsReadTypedArguments) {
	Widget *widget = memnew(Widget);
	BindPtr join(make_method_bind(&Widget::join));
	// validated_call takes no error record, so it has no way to report a bad argument through one.
	// The caller has to bring the right number of values, already of the parameter types, here a
	// string and an integer.
	const Variant a("v"), b(12);
	const Variant *args[] = { &a, &b };
	// The old content of the result does not matter: it is replaced whether the variant held a
	// string as here, an integer as for fail, or nil as for add below.
	Variant result("old");
	join->validated_call(widget, args, &result);
	EXPECT_EQ(result, Variant("v/12"));

	BindPtr fail(make_method_bind(&Widget::fail));
	const Variant yes(true);
	const Variant *fail_args[] = { &yes };
	Variant code(int64_t(0));
	fail->validated_call(widget, fail_args, &code);
	EXPECT_EQ(code, Variant(int64_t(ERR_INVALID_PARAMETER)));

	BindPtr four(make_method_bind(&Widget::set_four));
	const Variant t("w"), n(int64_t(8)), r(0.25), f(true);
	const Variant *four_args[] = { &t, &n, &r, &f };
	// set_four has no result, so there is nothing to write and the result pointer may be null.
	four->validated_call(widget, four_args, nullptr);
	EXPECT_EQ(widget->text, String("w"));
	EXPECT_EQ(widget->number, 8);
	EXPECT_EQ(widget->ratio, 0.25f);
	EXPECT_TRUE(widget->flag);

	BindPtr add(make_static_method_bind(&Widget::add));
	const Variant *add_args[] = { &n, &n };
	Variant sum;
	// A static bind takes no object, so null is passed. Both argument slots point to the same
	// variant: 8 + 8 = 16.
	add->validated_call(nullptr, add_args, &sum);
	EXPECT_EQ(sum, Variant(16));
	memdelete(widget);
}

TEST_F(MethodBindTest, PointerCallsUseRawValues) {
	Widget *widget = memnew(Widget);

	// Integers are 64-bit, floats doubles, bools one byte, strings the String itself.
	BindPtr four(make_method_bind(&Widget::set_four));
	const String text("raw");
	const int64_t number = 77;
	const double ratio = 0.75;
	const bool flag = true;
	// The array holds the address of each value, not the value itself, so the variables must
	// outlive the call. Neither the number nor the types can be checked through these untyped
	// pointers.
	const void *four_args[] = { &text, &number, &ratio, &flag };
	four->ptrcall(widget, four_args, nullptr);
	EXPECT_EQ(widget->text, String("raw"));
	EXPECT_EQ(widget->number, 77);
	EXPECT_EQ(widget->ratio, 0.75f);
	EXPECT_TRUE(widget->flag);

	BindPtr join(make_method_bind(&Widget::join));
	// 64 bits wide although p_small has 32: the pointer form has one integer width, and the
	// address of a 32-bit variable would be read past its end.
	const int64_t small = 5;
	const void *join_args[] = { &text, &small };
	String joined;
	join->ptrcall(widget, join_args, &joined);
	EXPECT_EQ(joined, String("raw/5"));

	// An Error result is stored as a 64-bit integer.
	BindPtr fail(make_method_bind(&Widget::fail));
	const void *fail_args[] = { &flag };
	// Starting from -1 sets all 64 bits. A bind that wrote just 32 of them would leave the other
	// half set, and the comparison would fail.
	int64_t code = -1;
	fail->ptrcall(widget, fail_args, &code);
	EXPECT_EQ(code, int64_t(ERR_INVALID_PARAMETER));

	// Objects travel as bare pointers; a null argument pointer means no object.
	BindPtr peer(make_method_bind(&Widget::set_peer));
	// Declared as Object and not as Widget, because the slot carries the base pointer and the bind
	// converts it to the parameter's class. The array then holds the address of this slot, one
	// level further out.
	Object *other = widget;
	const void *peer_args[] = { &other };
	peer->ptrcall(widget, peer_args, nullptr);
	EXPECT_EQ(widget->peer, widget);
	const void *null_args[] = { nullptr };
	peer->ptrcall(widget, null_args, nullptr);
	EXPECT_EQ(widget->peer, nullptr);

	BindPtr self(make_method_bind(&Widget::get_self));
	Object *returned = nullptr;
	self->ptrcall(widget, nullptr, &returned);
	EXPECT_EQ(returned, widget);

	BindPtr add(make_static_method_bind(&Widget::add));
	const void *add_args[] = { &number, &small };
	int64_t sum = 0;
	add->ptrcall(nullptr, add_args, &sum);
	EXPECT_EQ(sum, 82);
	memdelete(widget);
}

TEST_F(MethodBindTest, VarargBindsPassEverythingThrough) {
	Widget *widget = memnew(Widget);
	Callable::CallError error;

	// Argument pointers and a count say nothing about the parameters, so the MethodInfo supplies
	// their description. The one argument it declares does not limit a call: three values reach
	// echo below.
	BindPtr echo(make_vararg_method_bind(&Widget::echo, MethodInfo("echo", PropertyInfo(Variant::STRING_NAME, "method")), true));
	EXPECT_TRUE(echo->is_vararg());
	EXPECT_TRUE(echo->has_return());
	EXPECT_EQ(echo->get_argument_count(), 1);
	EXPECT_EQ(echo->get_argument_type(0), Variant::STRING_NAME);
	EXPECT_EQ(echo->get_instance_class(), Widget::get_class_static());
	// With the nil-is-a-value switch a nil result counts as any value.
	EXPECT_EQ(echo->get_return_info().type, Variant::NIL);
	EXPECT_EQ(echo->get_return_info().usage, uint32_t(PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT));
	EXPECT_EQ(echo->get_argument_info(0).name, String("method"));

	EXPECT_EQ(call_bind(echo.get(), widget, { "first", 2, 3 }, error), Variant("first"));
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(widget->calls, 3);

	BindPtr sink(make_vararg_method_bind(&Widget::sink, MethodInfo("sink"), false));
	EXPECT_FALSE(sink->has_return());
	EXPECT_EQ(sink->get_argument_count(), 0);
	EXPECT_EQ(sink->get_return_info().usage, 6u);
	call_bind(sink.get(), widget, { 1, 2 }, error);
	EXPECT_EQ(widget->calls, 2);

	BindPtr signal_like(make_vararg_method_bind(&Widget::signal_like, MethodInfo("emit"), false));
	EXPECT_EQ(signal_like->get_return_info().usage, 65542u);
	EXPECT_EQ(String(signal_like->get_return_info().class_name), String("Error"));
	EXPECT_EQ(call_bind(signal_like.get(), widget, {}, error), Variant(int64_t(ERR_UNAVAILABLE)));

	// The fast paths are refused: nothing called, nothing written.
	widget->calls = -1;
	{
		ErrorCapture capture;
		Variant result("unchanged");
		// Passing a null argument array is possible because the refusal comes before any argument
		// is read.
		echo->validated_call(widget, nullptr, &result);
		EXPECT_EQ(result, Variant("unchanged"));
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Method/function failed.");
		EXPECT_EQ(capture.errors[0].message, "Validated call can't be used with vararg methods. This is a bug.");
		// Looks for the method's name alone, which leaves the spelling of the enclosing class
		// open.
		EXPECT_NE(capture.errors[0].function.find("validated_call"), std::string::npos) << capture.errors[0].function;
	}
	{
		ErrorCapture capture;
		echo->ptrcall(widget, nullptr, nullptr);
		ASSERT_EQ(capture.errors.size(), 1u);
		EXPECT_EQ(capture.errors[0].error, "Method/function failed.");
		EXPECT_EQ(capture.errors[0].message, "ptrcall can't be used with vararg methods. This is a bug.");
		EXPECT_NE(capture.errors[0].function.find("ptrcall"), std::string::npos) << capture.errors[0].function;
	}
	// An argument count cannot be -1, so if echo had run through either path it would have
	// replaced this value.
	EXPECT_EQ(widget->calls, -1);
	memdelete(widget);
}

TEST_F(MethodBindTest, SignatureHash) {
	BindPtr plain(make_method_bind(&Widget::join));
	const uint32_t hash = plain->get_hash();

	// Same argument types, const versus non-const: different.
	BindPtr touch(make_method_bind(&Widget::touch));
	BindPtr touch_const(make_method_bind(&Widget::touch_const));
	// Neither method has arguments or a result, so constness is the one difference left to
	// separate the hashes.
	EXPECT_NE(touch->get_hash(), touch_const->get_hash());

	// Static versus member with the same signature: equal.
	BindPtr accumulate(make_static_method_bind(&Widget::accumulate));
	BindPtr set_number(make_method_bind(&Widget::set_small));
	BindPtr accumulate_copy(make_static_method_bind(&Widget::accumulate));
	// Two binds of one function have different ids but the same hash, which depends on the
	// signature and not on the bind object.
	EXPECT_EQ(accumulate->get_hash(), accumulate_copy->get_hash());
	MethodInfo member_like;
	// One integer argument and no result. The hash works on variant types, so the 64-bit parameter
	// of accumulate and the 32-bit one of set_small both match this description.
	member_like.arguments.push_back(PropertyInfo(Variant::INT, ""));
	EXPECT_EQ(accumulate->get_hash(), member_like.get_compatibility_hash());
	EXPECT_EQ(set_number->get_hash(), member_like.get_compatibility_hash());

	// Name and hint flags do not count; defaults do.
	BindPtr renamed(make_method_bind(&Widget::join));
	renamed->set_name("another_name");
	renamed->set_hint_flags(METHOD_FLAG_EDITOR);
	EXPECT_EQ(renamed->get_hash(), hash);
	renamed->set_default_arguments(Vector<Variant>{ Variant(1) });
	EXPECT_NE(renamed->get_hash(), hash);

	// The hash is the one of the bind's description.
	MethodInfo described(Variant::STRING, "", PropertyInfo(Variant::STRING, ""), PropertyInfo(Variant::INT, ""));
	// join is const, so its flag has to be added by hand; the flags that a MethodInfo starts with
	// are kept.
	described.flags |= METHOD_FLAG_CONST;
	EXPECT_EQ(hash, described.get_compatibility_hash());

	// Vararg-ness counts.
	BindPtr vararg(make_vararg_method_bind(&Widget::sink, MethodInfo("sink"), false));
	// sink and touch are both non-const, without described arguments and without a result, so the
	// vararg flag accounts for the difference.
	EXPECT_NE(vararg->get_hash(), touch->get_hash());
}

} // namespace
