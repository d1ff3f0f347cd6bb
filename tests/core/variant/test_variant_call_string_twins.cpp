// Every StringName method against its String twin over a corpus of texts and arguments: the
// name's call by name, its validated call and its pointer call each give what the String method
// gives by name for the same text. Also the twins' records against the String records.

#include "core/string/string_name.h"
#include "core/variant/array.h"
#include "core/variant/variant.h"
#include "core/variant/variant_internal.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Uses the String methods as the reference for the StringName methods, so no expected values are
// written down. The list of StringName methods drives both tests: the first compares the
// registered records of each pair, the second calls each method on the corpus texts with arguments
// picked by choices_for. The String call by name gives the expected value, and the three
// StringName forms must match it in type and value. The pointer form works on unwrapped values,
// which twin_raw_of supplies, and default_of prepares result slots of the right type.
class TwinTables : public testing::Environment {
public:
	void SetUp() override { Variant::register_builtin_tables(); }
	void TearDown() override { Variant::unregister_builtin_tables(); }
};

const testing::Environment *const twin_tables = testing::AddGlobalTestEnvironment(new TwinTables);

// The texts cover separators, paths, number formats, escapes and UTF-8 sequences of two, three and
// four bytes, so that parsing and slicing methods get input they accept as well as input they do
// not.
const char *const CORPUS[] = {
	"",
	"a",
	"abcabc",
	"Hello World",
	"  padded\t\n",
	"a,b,,c",
	"snake_case_name",
	"XMLParser2D",
	"res://dir/../file.tar.gz",
	"C:\\path\\to\\x.png",
	"1e5",
	"-0x1F",
	"0b101",
	"3.25",
	"&lt;tag&gt; &amp; &#65;",
	"a%20b%2F",
	"\\t\\n\\\"",
	"line1\n  line2\n",
	"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
	"_valid_id9",
	"192.168.0.1",
	"{0} and {x}",
	"#ff8800",
};

// A few argument values per declared type; methods are called with each combination of the
// first choices, position by position.
std::vector<Variant> choices_for(Variant::Type p_type) {
	switch (p_type) {
		case Variant::STRING:
			// The lists have different lengths on purpose of coverage only; the caller wraps the
			// shorter ones around.
			return { String("a"), String(""), String::parse_utf8("\xC3\xA9"), String(","), String("b/c") };
		case Variant::INT:
			return { 1, 0, -1, 3 };
		case Variant::BOOL:
			return { true, false };
		case Variant::PACKED_STRING_ARRAY: {
			PackedStringArray parts;
			parts.push_back("x");
			parts.push_back("y");
			return { parts, PackedStringArray() };
		}
		// A parameter declared as Nil accepts a value of any type, and an Array is what is passed
		// for it here.
		case Variant::NIL: {
			Array values;
			values.push_back("v");
			values.push_back(2);
			return { values };
		}
		// A method with a parameter type that is not listed fails the test here instead of going
		// untested.
		default:
			ADD_FAILURE() << "No argument choices for type " << int(p_type);
			return { Variant() };
	}
}

// The raw value inside a Variant of a type that the String methods take or give.
void *twin_raw_of(Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::NIL:
			// For a value of any type the raw form is the Variant itself, so nothing is unwrapped.
			return &p_value;
		case Variant::BOOL:
			return VariantInternalAccess::get_bool(&p_value);
		case Variant::INT:
			return VariantInternalAccess::get_int(&p_value);
		case Variant::FLOAT:
			return VariantInternalAccess::get_float(&p_value);
		case Variant::STRING:
			return VariantPayload<String>::ptrw(&p_value);
		case Variant::STRING_NAME:
			return VariantPayload<StringName>::ptrw(&p_value);
		case Variant::PACKED_BYTE_ARRAY:
			return VariantPayload<Vector<uint8_t>>::ptrw(&p_value);
		case Variant::PACKED_FLOAT64_ARRAY:
			return VariantPayload<Vector<double>>::ptrw(&p_value);
		case Variant::PACKED_STRING_ARRAY:
			return VariantPayload<Vector<String>>::ptrw(&p_value);
		default:
			ADD_FAILURE() << "No raw form for type " << int(p_value.get_type());
			return nullptr;
	}
}

Variant default_of(Variant::Type p_type) {
	Variant value;
	Callable::CallError error;
	// With no arguments this builds the type's default value, which gives the validated and
	// pointer forms a result slot that already holds the type they write.
	Variant::construct(p_type, value, nullptr, 0, error);
	return value;
}

std::string describe_value(const Variant &p_value) {
	return std::string(Variant::get_type_name(p_value.get_type()).utf8().get_data()) + " " + p_value.stringify().utf8().get_data();
}

} // namespace

TEST(VariantCallStringNameTwins, RecordsRepeatTheStringRecords) {
	List<StringName> names;
	Variant::get_builtin_method_list(Variant::STRING_NAME, &names);
	// The exact count and the last name pin the registration, so adding or reordering StringName
	// methods means updating this test.
	ASSERT_EQ(names.size(), 110);
	EXPECT_EQ(String(names.back()->get()), "hash");
	for (const StringName &name : names) {
		SCOPED_TRACE(String(name).utf8().get_data());
		ASSERT_TRUE(Variant::has_builtin_method(Variant::STRING, name));
		EXPECT_EQ(Variant::get_builtin_method_hash(Variant::STRING_NAME, name), Variant::get_builtin_method_hash(Variant::STRING, name));
		EXPECT_EQ(Variant::get_builtin_method_default_arguments(Variant::STRING_NAME, name), Variant::get_builtin_method_default_arguments(Variant::STRING, name));
		EXPECT_EQ(Variant::is_builtin_method_const(Variant::STRING_NAME, name), Variant::is_builtin_method_const(Variant::STRING, name));
		// Text results of the twins come back as String, so no method may declare StringName as
		// its return type.
		EXPECT_NE(Variant::get_builtin_method_return_type(Variant::STRING_NAME, name), Variant::STRING_NAME);
	}
}

TEST(VariantCallStringNameTwins, EveryTwinEqualsItsStringMethodInThreeForms) {
	ErrorCapture quiet;
	List<StringName> names;
	Variant::get_builtin_method_list(Variant::STRING_NAME, &names);
	int compared = 0;
	int failures = 0;
	for (const StringName &name : names) {
		const int argument_count = Variant::get_builtin_method_argument_count(Variant::STRING_NAME, name);
		const Variant::Type return_type = Variant::get_builtin_method_return_type(Variant::STRING_NAME, name);
		std::vector<std::vector<Variant>> choices;
		// Starting at 1 makes a method without arguments run once per text.
		size_t combinations = 1;
		for (int i = 0; i < argument_count; i++) {
			choices.push_back(choices_for(Variant::get_builtin_method_argument_type(Variant::STRING_NAME, name, i)));
			// This is the length of the longest list, not the product of the lengths. A String and
			// an int parameter give max(5, 4) = 5 runs, and run 4 pairs "b/c" with index 4 % 4 =
			// 0, the int 1.
			combinations = std::max(combinations, choices.back().size());
		}
		const Variant::ValidatedBuiltInMethod validated = Variant::get_validated_builtin_method(Variant::STRING_NAME, name);
		const Variant::PTRBuiltInMethod pointer = Variant::get_ptr_builtin_method(Variant::STRING_NAME, name);
		// Both pointers are called directly below, so a null one has to end the test here.
		ASSERT_NE(validated, nullptr);
		ASSERT_NE(pointer, nullptr);
		for (const char *text_utf8 : CORPUS) {
			const String text = String::parse_utf8(text_utf8);
			for (size_t combination = 0; combination < combinations; combination++) {
				std::vector<Variant> args;
				for (const std::vector<Variant> &options : choices) {
					args.push_back(options[combination % options.size()]);
				}
				std::vector<const Variant *> arg_pointers;
				for (const Variant &arg : args) {
					arg_pointers.push_back(&arg);
				}

				Variant string_base = text;
				Variant expected;
				Callable::CallError error;
				string_base.callp(name, arg_pointers.data(), int(arg_pointers.size()), expected, error);
				// The reference call must succeed first, or expected would not be a result worth
				// comparing against.
				ASSERT_EQ(error.error, Callable::CallError::CALL_OK);

				Variant name_base = StringName(text);
				Variant by_name;
				name_base.callp(name, arg_pointers.data(), int(arg_pointers.size()), by_name, error);
				ASSERT_EQ(error.error, Callable::CallError::CALL_OK);

				Variant by_validated = default_of(return_type);
				validated(&name_base, arg_pointers.data(), int(arg_pointers.size()), &by_validated);

				// The pointer form needs mutable access to the payloads, so it works on copies and
				// leaves args as the other forms saw them.
				std::vector<Variant> raw_args = args;
				std::vector<const void *> raw_pointers;
				for (size_t i = 0; i < raw_args.size(); i++) {
					// An argument of any type travels as the Variant itself.
					const bool any = Variant::get_builtin_method_argument_type(Variant::STRING_NAME, name, int(i)) == Variant::NIL;
					raw_pointers.push_back(any ? &raw_args[i] : twin_raw_of(raw_args[i]));
				}
				Variant by_pointer = default_of(return_type);
				// The base, the arguments and the result slot all travel without their Variant
				// wrapper, and no error object is passed.
				pointer(twin_raw_of(name_base), raw_pointers.data(), twin_raw_of(by_pointer), int(raw_pointers.size()));

				for (const Variant *result : { &by_name, &by_validated, &by_pointer }) {
					const bool same = result->get_type() == expected.get_type() && result->hash_compare(expected);
					// Mismatches past the first 20 are still counted for the check at the end,
					// only not printed.
					if (!same && failures++ < 20) {
						ADD_FAILURE() << String(name).utf8().get_data() << " on '" << text_utf8 << "' (combination " << combination
									  << "): expected " << describe_value(expected) << ", got " << describe_value(*result);
					}
				}
				// The same base Variant served all three forms, so this shows that none of them
				// changed it.
				EXPECT_EQ(name_base, Variant(StringName(text)));
				compared++;
			}
		}
	}
	EXPECT_EQ(failures, 0);
	// Each of the 110 methods runs at least once on each of the 23 texts, which makes 2530.
	// Exceeding that number proves that some methods ran with several argument combinations.
	EXPECT_GT(compared, 110 * int(std::size(CORPUS)));
}
