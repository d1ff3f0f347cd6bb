// The language's own utility functions against Python's range, ord, chr and len and numpy's float32
// division (tests/data/qzscript/utility_cases.txt, written by tools/gen_qzscript_utility_cases.py),
// their failures as specified, instances turned into dictionaries and back (with values that do not
// fit their members' types), the type test, the stack functions and a keep-state reload of a
// script with live instances.
#include "tests/modules/qzscript/qzscript_runtime_test_support.h"

#include "modules/qzscript/qzscript_utility_functions.h"

#include "core/string/node_path.h"
#include "tests/error_capture.h"

#include <cstring>
#include <sstream>

namespace {

using QZScriptUtilityFiles = qzscript_runtime_test::RuntimeFilesTest;
using CallError = Callable::CallError;

// Runs one registered utility by name the way the tests need it: the arguments are passed as an
// array of pointers into p_args, the result comes back through the first parameter and the outcome
// through r_error. The name has to be in the utility table already. A failed call still returns a
// value, which FailuresAsSpecified reads as the message.
Variant call_utility(const char *p_name, const std::vector<Variant> &p_args, CallError &r_error) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Variant result;
	// Starting from a default error keeps the failure of an earlier call out of this one, and
	// leaves defaults in any field the utility does not write. The tests reuse a single CallError
	// over many calls and rely on this.
	r_error = CallError();
	QZScriptUtilityFunctions::get_function(p_name)(&result, pointers.data(), int(pointers.size()), r_error);
	return result;
}

// Splits on a single character and keeps empty fields, including the last one: "len||0" gives
// "len", "" and "0". An empty text gives no fields at all, not one empty field.
std::vector<std::string> split_fields(const std::string &p_text, char p_separator) {
	std::vector<std::string> fields;
	std::stringstream stream(p_text);
	std::string field;
	while (std::getline(stream, field, p_separator)) {
		fields.push_back(field);
	}
	// std::getline reports no field after a trailing separator, so "range|3,3|" would come out as
	// two fields. The empty third one is added here, because a line with an empty expected value
	// must still count three.
	if (!p_text.empty() && p_text.back() == p_separator) {
		fields.push_back(std::string());
	}
	return fields;
}

// Turns pairs of hex digits into bytes and decodes them as UTF-8, so "c3a9" becomes one character,
// not two. An empty text gives an empty string, and a lone last digit is left out by the loop
// bound.
String from_hex(const std::string &p_hex) {
	std::string bytes;
	for (size_t i = 0; i + 1 < p_hex.size(); i += 2) {
		bytes.push_back(char(std::stoi(p_hex.substr(i, 2), nullptr, 16)));
	}
	return String::parse_utf8(bytes.c_str(), int(bytes.size()));
}

// Each line of the case file reads kind|input|expected. The kind picks the utility and how the
// other two fields are parsed: comma-separated numbers, hex-coded text or hex float bits.
TEST_F(QZScriptUtilityFiles, AgainstPythonReferences) {
	std::ifstream cases(std::string(ZUNAR_TEST_DATA_DIR) + "/qzscript/utility_cases.txt");
	ASSERT_TRUE(cases.good());
	std::string line;
	int checked = 0;
	while (std::getline(cases, line)) {
		const std::vector<std::string> fields = split_fields(line, '|');
		// Stops the test at a malformed line, since the branches below index fields 1 and 2
		// without checking.
		ASSERT_EQ(fields.size(), 3u) << line;
		CallError error;
		if (fields[0] == "range") {
			std::vector<Variant> args;
			for (const std::string &arg : split_fields(fields[1], ',')) {
				args.push_back(int64_t(std::stoll(arg)));
			}
			Array expected;
			// An empty expected field stands for an empty array, so no element reaches std::stoll,
			// which throws on empty text.
			for (const std::string &element : fields[2].empty() ? std::vector<std::string>() : split_fields(fields[2], ',')) {
				expected.push_back(int64_t(std::stoll(element)));
			}
			const Array got = call_utility("range", args, error);
			EXPECT_EQ(error.error, CallError::CALL_OK) << line;
			EXPECT_EQ(got, expected) << line;
			// The element types are checked on their own, so that the result must hold integers
			// whatever the array comparison accepts as equal.
			for (int i = 0; i < got.size(); i++) {
				EXPECT_EQ(got[i].get_type(), Variant::INT) << line;
			}
		} else if (fields[0] == "ord") {
			EXPECT_EQ(int64_t(call_utility("ord", { from_hex(fields[1]) }, error)), std::stoll(fields[2])) << line;
		} else if (fields[0] == "char") {
			EXPECT_EQ(String(call_utility("char", { int64_t(std::stoll(fields[1])) }, error)), from_hex(fields[2])) << line;
		} else if (fields[0] == "len") {
			EXPECT_EQ(int64_t(call_utility("len", { from_hex(fields[1]) }, error)), std::stoll(fields[2])) << line;
			// The same text as a StringName must give the same length. This second call resets
			// error, so the shared check after the branches sees only this call's outcome.
			EXPECT_EQ(int64_t(call_utility("len", { StringName(from_hex(fields[1])) }, error)), std::stoll(fields[2])) << line;
		} else if (fields[0] == "color8") {
			std::vector<Variant> args;
			for (const std::string &arg : split_fields(fields[1], ',')) {
				args.push_back(int64_t(std::stoll(arg)));
			}
			const Color color = call_utility("Color8", args, error);
			// Four words are expected, one for each of r, g, b and a, even where the input names
			// fewer components.
			const std::vector<std::string> bits = split_fields(fields[2], ',');
			const float components[4] = { color.r, color.g, color.b, color.a };
			for (int i = 0; i < 4; i++) {
				uint32_t got = 0;
				// Copies the float's bits into an integer, so the comparison is exact: 1.0 has to
				// be 3f800000, and a result off by the last bit fails. memcpy does this without
				// reading a float through an integer pointer.
				memcpy(&got, &components[i], sizeof(got));
				EXPECT_EQ(got, uint32_t(std::stoul(bits[i], nullptr, 16))) << line << " component " << i;
			}
		} else {
			ADD_FAILURE() << "unknown case " << line;
		}
		EXPECT_EQ(error.error, CallError::CALL_OK) << line;
		checked++;
	}
	// A case file that opens but holds no lines would otherwise pass without having tested
	// anything.
	EXPECT_GT(checked, 0);
}

// Each row gives a call, the message it returns as its result, and the three error fields. For a
// wrong argument, argument is its index from zero: the zero step in range(1, 2, 0) is argument 2.
TEST_F(QZScriptUtilityFiles, FailuresAsSpecified) {
	struct Case {
		const char *function;
		std::vector<Variant> args;
		const char *message;
		CallError::Error error;
		int argument;
		int expected;
	};
	// The argument index of a fresh CallError. The "Range too big." rows expect it, as that
	// failure blames no single argument and leaves the field at its default.
	const int untouched = CallError().argument;
	// The range rows sit where narrow arithmetic goes wrong. 4294967296 is 2^32 and becomes 0 when
	// cut to 32 bits; 2147483648 is one more than a 32-bit signed int can hold; INT64_MIN to
	// INT64_MAX counts 2^64 - 1 elements, which wraps to -1 in signed 64-bit arithmetic.
	const std::vector<Case> cases = {
		{ "range", { 1, 2, 0 }, "Step argument is zero!", CallError::CALL_ERROR_INVALID_ARGUMENT, 2, Variant::INT },
		{ "range", { 0, int64_t(4294967296LL) }, "Range too big.", CallError::CALL_ERROR_INVALID_METHOD, untouched, CallError().expected },
		// The exact count exceeds an array's limit although the difference of the ends overflows.
		{ "range", { INT64_MIN, INT64_MAX }, "Range too big.", CallError::CALL_ERROR_INVALID_METHOD, untouched, CallError().expected },
		{ "range", { INT64_MAX, INT64_MIN, -1 }, "Range too big.", CallError::CALL_ERROR_INVALID_METHOD, untouched, CallError().expected },
		{ "range", { int64_t(2147483648LL) }, "Range too big.", CallError::CALL_ERROR_INVALID_METHOD, untouched, CallError().expected },
		{ "len", { 5 }, "Value of type 'int' can't provide a length.", CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::NIL },
		{ "ord", { "" }, "Expected a string of length 1 (a character).", CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::STRING },
		{ "ord", { "ab" }, "Expected a string of length 1 (a character).", CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::STRING },
		{ "char", { -1 }, "Expected an integer between 0 and 2^32 - 1.", CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::INT },
		{ "inst_to_dict", { Variant(memnew(RefCounted)) }, "Not a script with an instance.", CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::OBJECT },
		{ "dict_to_inst", { Dictionary() }, "Invalid instance dictionary format (missing @path).", CallError::CALL_ERROR_INVALID_ARGUMENT, 0, Variant::DICTIONARY },
		{ "is_instance_of", { 5, "text" }, "Invalid type argument for is_instance_of(), should be a TYPE_* constant, a class or a script.", CallError::CALL_ERROR_INVALID_ARGUMENT, 1, Variant::NIL },
	};
	for (const Case &c : cases) {
		CallError error;
		const Variant result = call_utility(c.function, c.args, error);
		EXPECT_EQ(String(result), c.message) << c.function;
		EXPECT_EQ(error.error, c.error) << c.function << " " << c.message;
		EXPECT_EQ(error.argument, c.argument) << c.function << " " << c.message;
		EXPECT_EQ(error.expected, c.expected) << c.function << " " << c.message;
	}
	// Counts outside a function's declared arguments are refused before anything is read.
	CallError error;
	call_utility("range", {}, error);
	EXPECT_EQ(error.error, CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	call_utility("ord", { "a", "b" }, error);
	EXPECT_EQ(error.error, CallError::CALL_ERROR_TOO_MANY_ARGUMENTS);
	// For a wrong number of arguments, expected holds a count and not a Variant type: the most
	// allowed when there are too many (1 for ord), the fewest when there are too few (3 for Color8
	// below).
	EXPECT_EQ(error.expected, 1);
	call_utility("Color8", { 1, 2 }, error);
	EXPECT_EQ(error.error, CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_EQ(error.expected, 3);
}

TEST_F(QZScriptUtilityFiles, TableInRegistrationOrder) {
	List<StringName> names;
	QZScriptUtilityFunctions::get_function_names(&names);
	const char *expected[] = { "convert", "type_exists", "char", "ord", "range", "load", "inst_to_dict", "dict_to_inst", "Color8", "print_debug", "print_stack", "get_stack", "len", "is_instance_of" };
	// Must stop the test on a mismatch, because the loop below walks the 14 expected names with an
	// unchecked index.
	ASSERT_EQ(names.size(), 14);
	int i = 0;
	for (const StringName &name : names) {
		EXPECT_EQ(name, StringName(expected[i++]));
	}
	// A second registration of a name keeps the first entry.
	ErrorCapture capture;
	// Registers the whole set again on top of the filled table. The names stay at 14 and the
	// refusals are reported as errors, which the capture above has to be in place to collect.
	QZScriptUtilityFunctions::register_functions();
	names.clear();
	QZScriptUtilityFunctions::get_function_names(&names);
	EXPECT_EQ(names.size(), 14);
	EXPECT_FALSE(capture.errors.empty());
}

TEST_F(QZScriptUtilityFiles, TypeTests) {
	CallError error;
	EXPECT_TRUE(bool(call_utility("is_instance_of", { 5, int(Variant::INT) }, error)));
	// 1000 is no Variant type, yet as an integer it is accepted as a type argument: the answer is
	// false, without an error.
	EXPECT_FALSE(bool(call_utility("is_instance_of", { 5, 1000 }, error)));
	EXPECT_EQ(error.error, CallError::CALL_OK);
	const String path = res_file("typed.qz", "extends RefCounted\n");
	Ref<QZScript> script = load_script(path);
	// A null value is an instance of nothing, which is likewise a plain false and not a failure.
	EXPECT_FALSE(bool(call_utility("is_instance_of", { Variant(), script }, error)));
	EXPECT_EQ(error.error, CallError::CALL_OK);
	Variant object = script->_new(nullptr, 0, error);
	EXPECT_TRUE(bool(call_utility("is_instance_of", { object, script }, error)));
	Ref<QZScriptNativeClass> ref_counted = QZScriptLanguage::get_singleton()->get_any_global_constant("RefCounted");
	EXPECT_TRUE(bool(call_utility("is_instance_of", { object, ref_counted }, error)));
	// A freed object as the type is refused at argument 1.
	Object *gone = memnew(Object);
	// The Variant has to be made while the object is alive; after memdelete it still refers to the
	// object that is gone, which is the case under test.
	Variant freed = gone;
	memdelete(gone);
	call_utility("is_instance_of", { object, freed }, error);
	EXPECT_EQ(error.error, CallError::CALL_ERROR_INVALID_ARGUMENT);
	EXPECT_EQ(error.argument, 1);
	object = Variant();
}

TEST_F(QZScriptUtilityFiles, InstanceDictionaryRoundTrip) {
	const String path = res_file("saved.qz", "extends RefCounted\n"
											 "var hp: int = 10\n"
											 "var title := \"hero\"\n"
											 "var bag: Array[int] = []\n"
											 "var anything = null\n"
											 "func _init(required_argument):\n\tpass\n"
											 "class Pocket:\n\textends RefCounted\n\tvar coins: int = 1\n");
	Ref<QZScript> script = load_script(path);
	ASSERT_TRUE(script->is_valid());
	CallError error;
	// The argument count of -1 makes the instance although _init requires an argument and none is
	// given.
	Variant saved_object = script->_new(nullptr, -1, error);
	Object *saved = saved_object.get_validated_object();
	ASSERT_NE(saved, nullptr);
	saved->set("hp", 42);
	saved->set("title", "knight");
	Array bag;
	// Typed before it is filled, to match the member's declared Array[int].
	// SavedValuesThatDoNotFitTheirMembers shows an untyped array holding a string being turned
	// down by such a member.
	bag.set_typed(Variant::INT, StringName(), Variant());
	bag.push_back(3);
	saved->set("bag", bag);
	saved->set("anything", Vector2(1, 2));
	const Dictionary dictionary = call_utility("inst_to_dict", { saved_object }, error);
	ASSERT_EQ(error.error, CallError::CALL_OK);
	ASSERT_GE(dictionary.size(), 2);
	EXPECT_EQ(String(dictionary.keys()[0]), "@subpath");
	EXPECT_EQ(String(dictionary.keys()[1]), "@path");
	EXPECT_EQ(String(dictionary["@path"]), path);
	EXPECT_EQ(int(dictionary["hp"]), 42);
	// Back again: a class whose _init needs an argument is still made, without calling it.
	Variant restored = call_utility("dict_to_inst", { dictionary }, error);
	ASSERT_EQ(error.error, CallError::CALL_OK);
	Object *object = restored.get_validated_object();
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(int(object->get("hp")), 42);
	EXPECT_EQ(String(object->get("title")), "knight");
	EXPECT_EQ(Array(object->get("bag")), bag);
	EXPECT_EQ(Vector2(object->get("anything")), Vector2(1, 2));
	restored = Variant();

	// An inner class: the sub-path names it.
	Ref<QZScript> pocket = script->subclasses["Pocket"];
	Variant pocket_object = pocket->_new(nullptr, 0, error);
	const Dictionary pocket_dictionary = call_utility("inst_to_dict", { pocket_object }, error);
	EXPECT_EQ(NodePath(pocket_dictionary["@subpath"]), NodePath(String("Pocket")));
	Variant pocket_back = call_utility("dict_to_inst", { pocket_dictionary }, error);
	ASSERT_NE(pocket_back.get_validated_object(), nullptr);
	EXPECT_EQ(Ref<QZScript>(pocket_back.get_validated_object()->get_script()), pocket);
	// Works on a copy, so that changing the sub-path leaves the dictionary of the valid case as it
	// was.
	Dictionary wrong_inner = pocket_dictionary.duplicate();
	wrong_inner["@subpath"] = NodePath(String("Nowhere"));
	call_utility("dict_to_inst", { wrong_inner }, error);
	EXPECT_EQ(error.argument, 0);
	EXPECT_EQ(error.error, CallError::CALL_ERROR_INVALID_ARGUMENT);
	// Still Pocket alone: looking up the unknown "Nowhere" must not add an entry, as a map's
	// inserting index operator would.
	EXPECT_EQ(script->subclasses.size(), 1u);
	pocket_back = Variant();
	pocket_object = Variant();
	saved_object = Variant();
}

TEST_F(QZScriptUtilityFiles, SavedValuesThatDoNotFitTheirMembers) {
	const String path = res_file("typed_save.qz", "extends RefCounted\n"
												  "var hp: int = 10\n"
												  "var speed: float = 1.5\n"
												  "var ids: Array[int] = []\n"
												  "func total() -> int:\n\treturn hp + ids.size()\n");
	Ref<QZScript> script = load_script(path);
	// Built by hand with "@path" but no "@subpath", which is enough to make an instance of the
	// file's outer class.
	Dictionary dictionary;
	dictionary["@path"] = path;
	dictionary["hp"] = Vector2(1, 2);
	dictionary["speed"] = 3; // An int converts to the float member.
	Array untyped;
	untyped.push_back("x");
	dictionary["ids"] = untyped;
	dictionary["no_such_member"] = 1;
	ErrorCapture capture;
	CallError error;
	Variant restored = call_utility("dict_to_inst", { dictionary }, error);
	ASSERT_EQ(error.error, CallError::CALL_OK);
	Object *object = restored.get_validated_object();
	ASSERT_NE(object, nullptr);
	// The values that do not fit are reported and skipped: the members keep their defaults, and the
	// typed code reading them runs on values of the right type.
	EXPECT_EQ(object->get("hp").get_type(), Variant::INT);
	EXPECT_EQ(int(object->get("hp")), 10);
	EXPECT_EQ(object->get("speed").get_type(), Variant::FLOAT);
	EXPECT_EQ(double(object->get("speed")), 3.0);
	EXPECT_EQ(Array(object->get("ids")).size(), 0);
	// hp at its default 10 plus an empty ids array: 10 + 0.
	EXPECT_EQ(int(qzscript_compiler_test::call_method(restored, "total")), 10);
	int skipped = 0;
	for (const CapturedError &report : capture.errors) {
		skipped += (report.message + report.error).find("does not fit its type and was skipped") != std::string::npos;
	}
	// hp and ids are the two. speed converts from 3 to 3.0, and no_such_member does not produce
	// this report.
	EXPECT_EQ(skipped, 2);
	restored = Variant();
}

TEST_F(QZScriptUtilityFiles, StackFunctionsOutsideAndInsideScripts) {
	CallError error;
	const Array empty = call_utility("get_stack", {}, error);
	EXPECT_EQ(empty.size(), 0);
	// Even with no script running the array is typed to hold dictionaries, so it is empty but not
	// untyped.
	EXPECT_EQ(empty.get_typed_builtin(), int(Variant::DICTIONARY));
	testing::internal::CaptureStdout();
	call_utility("print_debug", { "a", 1 }, error);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "a1\n");

	// Switched on before the scripts run so that their calls are recorded, and off again before
	// the assertions, since a failing ASSERT leaves the test at once and would keep the shared
	// language tracking.
	QZScriptLanguage::get_singleton()->track_call_stacks = true;
	const String path = res_file("stack.qz", "static func inner() -> Array:\n\treturn get_stack()\n"
											 "static func outer() -> Array:\n\treturn inner()\n");
	Ref<QZScript> script = load_script(path);
	const Array stack = script->callp("outer", nullptr, 0, error);
	QZScriptLanguage::get_singleton()->track_call_stacks = false;
	ASSERT_EQ(stack.size(), 2);
	const Dictionary top = stack[0];
	EXPECT_EQ(String(top["function"]), "inner");
	EXPECT_EQ(String(top["source"]), path);
	EXPECT_EQ(int(top["line"]), 2);
	EXPECT_EQ(String(Dictionary(stack[1])["function"]), "outer");
}

TEST_F(QZScriptUtilityFiles, KeepStateReloadWithLiveInstances) {
	const String path = res_file("live.qz", "extends RefCounted\nvar kept: int = 1\nvar dropped := \"x\"\nfunc value() -> int:\n\treturn kept\n");
	Ref<QZScript> script = load_script(path);
	CallError error;
	Variant first = script->_new(nullptr, 0, error);
	Variant second = script->_new(nullptr, 0, error);
	// Two different values, so that mixing up the instances or falling back to the default of 1
	// would show after the reload.
	first.get_validated_object()->set("kept", 5);
	second.get_validated_object()->set("kept", 6);
	// The file changes under the running instances: a new member before the kept one, one dropped,
	// and a new method.
	res_file("live.qz", "extends RefCounted\nvar added: float = 2.5\nvar kept: int = 1\nfunc value() -> int:\n\treturn kept * 10\nfunc extra() -> float:\n\treturn added\n");
	// Ignoring the cache makes the loader read the changed text, yet the same script object must
	// come back, as both instances belong to it.
	Ref<QZScript> reloaded = load_script(path, ResourceLoader::CACHE_MODE_IGNORE);
	EXPECT_EQ(reloaded, script);
	ASSERT_TRUE(script->is_valid());
	// 50 is the kept 5 times the new factor of 10, so it proves both that the new code runs and
	// that the value survived. The member is now declared second instead of first, so values have
	// to follow their names, not their positions.
	EXPECT_EQ(int(qzscript_compiler_test::call_method(first, "value")), 50);
	EXPECT_EQ(int(qzscript_compiler_test::call_method(second, "value")), 60);
	// A member the instances did not have starts at its type's default.
	EXPECT_EQ(double(qzscript_compiler_test::call_method(first, "extra")), 0.0);
	// A member the new text no longer declares reads as null; its old value "x" is gone.
	EXPECT_EQ(first.get_validated_object()->get("dropped"), Variant());
	first = Variant();
	second = Variant();
}

} // namespace
