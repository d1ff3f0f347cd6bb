// The script interface of RenderingServer as the class database holds it, checked entry by entry
// against tests/data/servers/rendering_server_api.txt, a transcription of the interface's written
// lists: every constant, enumeration, method (argument types as scripts see them, result, const
// flag, defaults), the property and the signals, in registration order.

#include "core/object/class_db.h"
#include "core/variant/constant_enum_name.h"
#include "core/variant/variant_parser.h"
#include "servers/rendering/rendering_server.h"

#include "tests/error_capture.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compares what ClassDB reports for RenderingServer with a tab-separated text file, and checks
// some binds, a refused second bind and the abstract class directly. The main test reads the file
// line by line: the first field picks the checks, type words become expected property descriptions
// through api_expected_info, and names are gathered in file order. After the last line the
// gathered names are compared with ClassDB's own lists, which also reveals entries the file lacks.
// The tests rely on the class being registered once by the fixture before the first of them runs.
// Engine strings pass through UTF-8 into std::string so that both sides compare as plain text.
std::string api_text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// An empty part between two separators is kept, but one after the last separator is not: "a;;b"
// gives three parts and "a;b;" gives two. An empty text gives no parts. Callers therefore have to
// check the size before they read an optional last field.
std::vector<std::string> api_split(const std::string &p_line, char p_separator) {
	std::vector<std::string> parts;
	std::stringstream stream(p_line);
	std::string part;
	while (std::getline(stream, part, p_separator)) {
		parts.push_back(part);
	}
	return parts;
}

// Strips spaces only, not tabs. A text of nothing but spaces has no first other character and
// comes back empty; without that check, substr would throw on the npos start.
std::string api_trim(const std::string &p_text) {
	const size_t begin = p_text.find_first_not_of(' ');
	const size_t end = p_text.find_last_not_of(' ');
	return begin == std::string::npos ? std::string() : p_text.substr(begin, end - begin + 1);
}

// What the class database must report for an argument or result written as a script type word.
struct ApiExpectedInfo {
	Variant::Type type = Variant::NIL;
	std::string class_name;
	PropertyHint hint = PROPERTY_HINT_NONE;
	std::string hint_string;
	uint32_t usage = PROPERTY_USAGE_DEFAULT;
};

// Translates a type word of the file into the description ClassDB should give. Special words are
// matched first, then the names of Variant types, and whatever is left is taken as an enumeration
// of RenderingServer. A mistyped word therefore ends up as an int of an unknown enumeration and
// shows as a mismatch in the comparison, not as an error here.
ApiExpectedInfo api_expected_info(const std::string &p_word) {
	ApiExpectedInfo info;
	if (p_word == "int") {
		info.type = Variant::INT;
	} else if (p_word == "float") {
		info.type = Variant::FLOAT;
	} else if (p_word == "Variant") {
		// The type stays NIL, as for no value at all; just the usage flag tells "any Variant" from
		// "nothing".
		info.usage = PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT;
	} else if (p_word == "Image") {
		info.type = Variant::OBJECT;
		info.hint = PROPERTY_HINT_RESOURCE_TYPE;
		info.hint_string = "Image";
		info.class_name = "Image";
	} else if (p_word == "RenderingDevice") {
		info.type = Variant::OBJECT;
		info.class_name = "RenderingDevice";
	} else if (p_word == "Image.Format" || p_word == "RenderingDevice.DeviceType") {
		// Enumerations of other classes are written with their class in front, so they are listed
		// here. The fallback at the end would put "RenderingServer." before them.
		info.type = Variant::INT;
		info.class_name = p_word;
		info.usage = PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM;
	} else if (p_word == "ArrayFormat flags") {
		info.type = Variant::INT;
		info.class_name = "RenderingServer.ArrayFormat";
		info.usage = PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_BITFIELD;
	} else if (p_word.rfind("Array[", 0) == 0) {
		info.type = Variant::ARRAY;
		info.hint = PROPERTY_HINT_ARRAY_TYPE;
		// Takes the element type out of the brackets: "Array[RID]" has 10 characters, so 3 are
		// taken from position 6, giving "RID". A plain "Array" has no bracket and is found by its
		// type name below.
		info.hint_string = p_word.substr(6, p_word.size() - 7);
	} else {
		const Variant::Type type = Variant::get_type_by_name(String(p_word.c_str()));
		if (type != Variant::VARIANT_MAX) {
			info.type = type;
		} else {
			// An enumeration of the class.
			info.type = Variant::INT;
			info.class_name = "RenderingServer." + p_word;
			info.usage = PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_CLASS_IS_ENUM;
		}
	}
	return info;
}

// p_object_id: the argument is an object id, an int hinted as such.
void api_expect_info(const PropertyInfo &p_actual, const std::string &p_word, bool p_object_id = false) {
	SCOPED_TRACE(p_word);
	ApiExpectedInfo expected = api_expected_info(p_word);
	if (p_object_id) {
		expected.hint = PROPERTY_HINT_INT_IS_OBJECTID;
	}
	EXPECT_EQ(p_actual.type, expected.type);
	EXPECT_EQ(api_text(p_actual.class_name), expected.class_name);
	EXPECT_EQ(p_actual.hint, expected.hint);
	EXPECT_EQ(api_text(p_actual.hint_string), expected.hint_string);
	EXPECT_EQ(p_actual.usage, expected.usage);
}

// Defaults are compared in the form VariantWriter gives them, so the data file has to spell them
// the same way.
std::string api_variant_text(const Variant &p_value) {
	String text;
	VariantWriter::write_to_string(p_value, text);
	return api_text(text);
}

class RenderingServerApi : public ObjectLeakCheckTest {
protected:
	// Registers the class once for the whole suite. The lookups in the tests below depend on it.
	static void SetUpTestSuite() {
		ClassDB::register_abstract_class<RenderingServer>();
	}
};

TEST_F(RenderingServerApi, EveryEntryMatchesTheTranscribedInterface) {
	std::ifstream file(ZUNAR_TEST_DATA_DIR "/servers/rendering_server_api.txt");
	ASSERT_TRUE(file.good());
	const StringName cls("RenderingServer");

	std::vector<std::string> constants_in_order;
	std::vector<std::string> methods_in_order;
	std::vector<std::string> signals_in_order;
	std::string current_enum;
	std::vector<std::string> enum_members;
	int methods = 0;
	int enums = 0;
	int with_defaults = 0;
	std::string line;

	// Closes the enumeration being read by comparing its gathered members, in order, with those of
	// ClassDB. It does nothing when no enumeration is open, so it can be called before each line
	// of another kind and once more after the loop.
	auto finish_enum = [&]() {
		if (current_enum.empty()) {
			return;
		}
		List<StringName> members;
		ClassDB::get_enum_constants(cls, StringName(current_enum.c_str()), &members, true);
		std::vector<std::string> actual;
		for (const StringName &member : members) {
			actual.push_back(api_text(member));
		}
		// The name is added because the trace in force is that of the line that ended the
		// enumeration, not of the enumeration itself.
		EXPECT_EQ(actual, enum_members) << current_enum;
		current_enum.clear();
		enum_members.clear();
	};

	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		const std::vector<std::string> f = api_split(line, '\t');
		const std::string &kind = f[0];
		SCOPED_TRACE(line);
		// The values of an enumeration follow its line directly; a line of another kind ends the
		// run, including the next "enum" line.
		if (kind != "value") {
			finish_enum();
		}
		if (kind == "constant") {
			constants_in_order.push_back(f[1]);
			bool found = false;
			// The number alone does not prove that the constant exists, so found is checked as
			// well.
			EXPECT_EQ(ClassDB::get_integer_constant(cls, f[1].c_str(), &found), std::stoll(f[2]));
			EXPECT_TRUE(found);
			// A constant outside any enumeration must report an empty enumeration name.
			EXPECT_EQ(ClassDB::get_integer_constant_enum(cls, f[1].c_str(), true), StringName());
		} else if (kind == "enum") {
			enums++;
			current_enum = f[1];
			EXPECT_TRUE(ClassDB::has_enum(cls, f[1].c_str(), true));
			EXPECT_EQ(ClassDB::is_enum_bitfield(cls, f[1].c_str(), true), f[2] == "bitfield");
		} else if (kind == "value") {
			// Values go into both lists: the class's constant list mixes them with the free
			// constants, while enum_members serves the check of this one enumeration.
			constants_in_order.push_back(f[1]);
			enum_members.push_back(f[1]);
			bool found = false;
			EXPECT_EQ(ClassDB::get_integer_constant(cls, f[1].c_str(), &found), std::stoll(f[2]));
			EXPECT_TRUE(found);
			EXPECT_EQ(api_text(ClassDB::get_integer_constant_enum(cls, f[1].c_str(), true)), current_enum);
		} else if (kind == "signal") {
			signals_in_order.push_back(f[1]);
			MethodInfo signal;
			ASSERT_TRUE(ClassDB::get_signal(cls, f[1].c_str(), &signal));
			EXPECT_TRUE(signal.arguments.is_empty());
		} else if (kind == "property") {
			EXPECT_EQ(api_text(ClassDB::get_property_setter(cls, f[1].c_str())), f[3]);
			EXPECT_EQ(api_text(ClassDB::get_property_getter(cls, f[1].c_str())), f[4]);
			PropertyInfo info;
			ASSERT_TRUE(ClassDB::get_property_info(cls, f[1].c_str(), &info, true));
			EXPECT_EQ(info.type, Variant::BOOL);
			EXPECT_EQ(info.usage, uint32_t(PROPERTY_USAGE_DEFAULT));
			EXPECT_EQ(info.hint, PROPERTY_HINT_NONE);
		} else if (kind == "method") {
			methods++;
			methods_in_order.push_back(f[1]);
			MethodBind *bind = ClassDB::get_method(cls, f[1].c_str());
			// A failed ASSERT leaves the whole test, so the entries after a missing method are not
			// checked. It has to stop here, since bind is used below.
			ASSERT_NE(bind, nullptr);
			// Cuts off the parentheses: "(int, float)" becomes "int, float", which splits into
			// "int" and " float", hence the trim below. "()" becomes an empty text and gives no
			// words.
			const std::string arguments = f[2].substr(1, f[2].size() - 2);
			const std::vector<std::string> words = arguments.empty() ? std::vector<std::string>() : api_split(arguments, ',');
			ASSERT_EQ(bind->get_argument_count(), int(words.size()));
			for (size_t i = 0; i < words.size(); i++) {
				// The int of instance_attach_object_instance_id is an object id.
				const bool object_id = f[1] == "instance_attach_object_instance_id" && i == 1;
				api_expect_info(bind->get_argument_info(int(i)), api_trim(words[i]), object_id);
				EXPECT_EQ(bind->get_argument_type(int(i)), api_expected_info(api_trim(words[i])).type);
			}
			// A result written as "-" means that the method returns nothing.
			EXPECT_EQ(bind->has_return(), f[3] != "-");
			if (f[3] != "-") {
				api_expect_info(bind->get_return_info(), f[3]);
			}
			EXPECT_EQ(bind->is_const(), f[4] == "const");
			EXPECT_EQ(bind->get_hint_flags(), uint32_t(METHOD_FLAGS_DEFAULT));
			EXPECT_FALSE(bind->is_static());
			EXPECT_FALSE(bind->is_vararg());
			EXPECT_EQ(bind->get_instance_class(), cls);

			// The defaults are the optional sixth field. A line ending in a tab yields just five
			// fields, because the splitter drops an empty last part. Semicolons separate the
			// defaults so that commas inside a value do not split it.
			const std::vector<std::string> defaults = f.size() > 5 && !f[5].empty() ? api_split(f[5], ';') : std::vector<std::string>();
			// Counts methods that have defaults, not the defaults themselves.
			with_defaults += defaults.empty() ? 0 : 1;
			ASSERT_EQ(bind->get_default_argument_count(), int(defaults.size()));
			for (size_t i = 0; i < defaults.size(); i++) {
				EXPECT_EQ(api_variant_text(bind->get_default_arguments()[int(i)]), api_trim(defaults[i])) << "default " << i;
			}
		} else {
			ADD_FAILURE() << "unknown entry kind";
		}
	}
	// The last enumeration has no following line to close it if the file ends with its values.
	finish_enum();

	// The counts the interface states.
	EXPECT_EQ(methods, 535);
	EXPECT_EQ(enums, 86);
	EXPECT_EQ(with_defaults, 41);

	// Registration order: constants, methods and signals are listed in the order they were filed.
	List<String> constants;
	// The loop above asked only about names found in the file. Comparing the full lists also finds
	// names that are registered but not written down, and any difference in order.
	ClassDB::get_integer_constant_list(cls, &constants, true);
	std::vector<std::string> actual_constants;
	for (const String &name : constants) {
		actual_constants.push_back(api_text(name));
	}
	EXPECT_EQ(actual_constants, constants_in_order);

	List<MethodInfo> method_list;
	ClassDB::get_method_list(cls, &method_list, true);
	std::vector<std::string> actual_methods;
	for (const MethodInfo &info : method_list) {
		actual_methods.push_back(api_text(info.name));
	}
	EXPECT_EQ(actual_methods, methods_in_order);

	List<MethodInfo> signal_list;
	ClassDB::get_signal_list(cls, &signal_list, true);
	std::vector<std::string> actual_signals;
	for (const MethodInfo &info : signal_list) {
		actual_signals.push_back(api_text(info.name));
	}
	EXPECT_EQ(actual_signals, signals_in_order);
}

TEST_F(RenderingServerApi, BindsCarryTheirTypeTablesAndDescriptions) {
	// force_sync: no arguments, a type table of the result alone.
	MethodBind *sync = ClassDB::get_method("RenderingServer", "force_sync");
	ASSERT_NE(sync, nullptr);
	EXPECT_EQ(sync->get_argument_count(), 0);
	// Entry 0 of the type table is the result; the arguments start at entry 1.
	EXPECT_EQ(sync->get_argument_types()[0], Variant::NIL);
	EXPECT_EQ(sync->get_default_argument_count(), 0);
	// The fourteen parameters of environment_set_volumetric_fog, after the result's entry.
	MethodBind *fog = ClassDB::get_method("RenderingServer", "environment_set_volumetric_fog");
	ASSERT_NE(fog, nullptr);
	const Variant::Type fog_types[15] = { Variant::NIL, Variant::RID, Variant::BOOL, Variant::FLOAT, Variant::COLOR, Variant::COLOR, Variant::FLOAT,
		Variant::FLOAT, Variant::FLOAT, Variant::FLOAT, Variant::FLOAT, Variant::BOOL, Variant::FLOAT, Variant::FLOAT, Variant::FLOAT };
	ASSERT_EQ(fog->get_argument_count(), 14);
	// Runs over 15 entries for 14 arguments, the result's NIL included, so argument i stands at
	// entry i + 1.
	for (int i = 0; i < 15; i++) {
		EXPECT_EQ(fog->get_argument_types()[i], fog_types[i]) << i;
	}
	// A result-less method describes its result as the empty description; the object id argument
	// as an int hinted as an object id.
	MethodBind *attach = ClassDB::get_method("RenderingServer", "instance_attach_object_instance_id");
	ASSERT_NE(attach, nullptr);
	EXPECT_EQ(attach->get_return_info().type, Variant::NIL);
	// The type of a Variant result is NIL too; the plain default usage, without the flag for "any
	// Variant", is what marks an absent result.
	EXPECT_EQ(attach->get_return_info().usage, uint32_t(PROPERTY_USAGE_DEFAULT));
	// Unlike the type table, get_argument_info counts from the first argument, so 0 is the RID and
	// 1 the object id.
	EXPECT_EQ(attach->get_argument_info(0).type, Variant::RID);
	EXPECT_EQ(attach->get_argument_info(1).hint, PROPERTY_HINT_INT_IS_OBJECTID);
	// The const and returns flags by kind.
	EXPECT_TRUE(ClassDB::get_method("RenderingServer", "mesh_get_custom_aabb")->is_const());
	EXPECT_TRUE(ClassDB::get_method("RenderingServer", "mesh_get_custom_aabb")->has_return());
	EXPECT_FALSE(ClassDB::get_method("RenderingServer", "mesh_create")->is_const());
	EXPECT_TRUE(ClassDB::get_method("RenderingServer", "mesh_create")->has_return());
	// The enumeration-name getter of ViewportMSAA, and where its constants are filed.
	EXPECT_EQ(constant_enum_name<RSE::ViewportMSAA>(RSE::VIEWPORT_MSAA_4X), StringName("RenderingServer.ViewportMSAA"));
	EXPECT_EQ(ClassDB::get_integer_constant_enum("RenderingServer", "VIEWPORT_MSAA_4X"), StringName("ViewportMSAA"));
}

TEST_F(RenderingServerApi, ASecondBindOfANameIsRefusedAndTheFirstKept) {
	// Fetched before the second attempt, so that the last check can compare pointers and show that
	// the entry was not replaced.
	MethodBind *first = ClassDB::get_method("RenderingServer", "force_sync");
	ErrorCapture capture;
	// A different method, sync, is offered under the taken name. The call must return null and
	// report one error, which the capture above collects.
	EXPECT_EQ(ClassDB::bind_method("force_sync", &RenderingServer::sync), nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
	EXPECT_EQ(capture.errors[0].message, "Method already bound 'RenderingServer::force_sync'.");
	EXPECT_EQ(ClassDB::get_method("RenderingServer", "force_sync"), first);
}

TEST_F(RenderingServerApi, TheClassIsAbstractAndRegisteredOnce) {
	EXPECT_TRUE(ClassDB::class_exists("RenderingServer"));
	EXPECT_EQ(ClassDB::get_parent_class("RenderingServer"), StringName("Object"));
	EXPECT_FALSE(ClassDB::can_instantiate("RenderingServer"));
	ErrorCapture capture;
	// Asking for an instance of the abstract class must yield null and exactly one reported error,
	// so the capture is set up just before the call.
	EXPECT_EQ(ClassDB::instantiate("RenderingServer"), nullptr);
	ASSERT_EQ(capture.errors.size(), 1u);
}

} // namespace
