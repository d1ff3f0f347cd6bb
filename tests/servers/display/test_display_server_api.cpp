// The script interfaces of DisplayServer, NativeMenu and AccessibilityServer as the class database
// holds them. DisplayServer is checked entry by entry against
// tests/data/servers/display_server_api.txt, a transcription of its written tables (signal, 289
// methods, 21 enumerations and 8 plain constants, 3 compatibility variants); calls by name fill the
// defaults and reach the current implementation.
#include "servers/display/accessibility_server.h"
#include "servers/display/display_server.h"
#include "servers/display/native_menu.h"

#include "core/object/class_db.h"
#include "core/variant/variant_parser.h"
#include "tests/class_db_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/servers/display/display_test_support.h"
#include "tests/servers/display/recording_display_servers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Converts to a standard string so that the test framework can compare and print it. The temporary
// UTF-8 buffer lives until the end of the statement, by which time its text has been copied.
std::string ds_api_text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// Splits on the separator and trims spaces, but not tabs, from each part. Empty parts are kept so
// that field positions hold: "a, ,b" split at "," gives "a", "" and "b". An empty line gives one
// empty part, not none, so callers test for emptiness first. The separator must not be empty, or
// the search would never advance.
std::vector<std::string> ds_api_split(const std::string &p_line, const std::string &p_separator) {
	std::vector<std::string> parts;
	size_t start = 0;
	while (true) {
		const size_t at = p_line.find(p_separator, start);
		std::string part = p_line.substr(start, at == std::string::npos ? std::string::npos : at - start);
		const size_t begin = part.find_first_not_of(' ');
		const size_t end = part.find_last_not_of(' ');
		parts.push_back(begin == std::string::npos ? std::string() : part.substr(begin, end - begin + 1));
		if (at == std::string::npos) {
			return parts;
		}
		start = at + p_separator.size();
	}
}

// What the class database must report for a type word of the tables.
PropertyInfo ds_api_expected(const std::string &p_word) {
	PropertyInfo info;
	// Enumerations and bitfields are both integers to the class database; the usage mark and the
	// class name tell them apart from plain ones.
	const auto enum_info = [](const std::string &p_class, uint32_t p_mark) {
		return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | p_mark, StringName(p_class.c_str()));
	};
	if (p_word == "int" || p_word == "int64") {
		info.type = Variant::INT;
	} else if (p_word == "float" || p_word == "double") {
		info.type = Variant::FLOAT;
	} else if (p_word == "ObjectID") {
		info = PropertyInfo(Variant::INT, String(), PROPERTY_HINT_INT_IS_OBJECTID);
	} else if (p_word == "Variant") {
		// The type is NIL here, as it would be for no value at all; the extra usage flag is what
		// says that any type is accepted.
		info = PropertyInfo(Variant::NIL, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT);
	} else if (p_word == "Texture2D" || p_word == "Image" || p_word == "Resource") {
		info = PropertyInfo(Variant::OBJECT, String(), PROPERTY_HINT_RESOURCE_TYPE, String(p_word.c_str()), PROPERTY_USAGE_DEFAULT, StringName(p_word.c_str()));
	} else if (p_word == "Object") {
		info = PropertyInfo(Variant::OBJECT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT, StringName("Object"));
	} else if (p_word.rfind("Array of ", 0) == 0) {
		// The prefix is nine characters long, so "Array of Dictionary" leaves "Dictionary" as the
		// hint string.
		info = PropertyInfo(Variant::ARRAY, String(), PROPERTY_HINT_ARRAY_TYPE, String(p_word.substr(9).c_str()));
	} else if (p_word == "Key" || p_word == "HorizontalAlignment" || p_word == "Error") {
		// These enumerations are global, so their names carry no class prefix, unlike the fallback
		// at the end of the chain.
		info = enum_info(p_word, PROPERTY_USAGE_CLASS_IS_ENUM);
	} else if (p_word == "MouseButtonMask bitfield") {
		info = enum_info("MouseButtonMask", PROPERTY_USAGE_CLASS_IS_BITFIELD);
	} else {
		// Built-in type names are tried before the enumeration fallback, and VARIANT_MAX means the
		// word is not one. What remains is taken as an enumeration of DisplayServer: "CursorShape"
		// becomes "DisplayServer.CursorShape". A misspelt word also lands there and then fails the
		// comparison with the real bind.
		const Variant::Type type = Variant::get_type_by_name(String(p_word.c_str()));
		if (type != Variant::VARIANT_MAX) {
			info.type = type;
		} else {
			info = enum_info("DisplayServer." + p_word, PROPERTY_USAGE_CLASS_IS_ENUM);
		}
	}
	return info;
}

// Compares field by field so that a failure shows which part differs. The argument's name is left
// out, because the tables give only type words.
void ds_api_expect_info(const PropertyInfo &p_actual, const std::string &p_word) {
	SCOPED_TRACE(p_word);
	const PropertyInfo expected = ds_api_expected(p_word);
	EXPECT_EQ(p_actual.type, expected.type);
	EXPECT_EQ(ds_api_text(p_actual.class_name), ds_api_text(expected.class_name));
	EXPECT_EQ(p_actual.hint, expected.hint);
	EXPECT_EQ(ds_api_text(p_actual.hint_string), ds_api_text(expected.hint_string));
	EXPECT_EQ(p_actual.usage, expected.usage);
}

// Writes the value in the engine's text form, the notation in which the tables hold default
// values.
std::string ds_api_variant_text(const Variant &p_value) {
	String text;
	VariantWriter::write_to_string(p_value, text);
	return ds_api_text(text);
}

// Checks a bind against one method line: (types), result, const flag, defaults.
void ds_api_expect_bind(MethodBind *p_bind, const std::vector<std::string> &p_fields) {
	// The fields are kind, name, parenthesized types, result, const flag and optional defaults, so
	// at least five must be present. Removing the first and last character turns "(String, int)"
	// into "String, int", which splits into two words. "()" becomes empty and is handled apart,
	// since splitting it would give one empty word.
	const std::string arguments = p_fields[2].substr(1, p_fields[2].size() - 2);
	const std::vector<std::string> words = arguments.empty() ? std::vector<std::string>() : ds_api_split(arguments, ",");
	// A failed assertion leaves only this helper; the caller's loop goes on with the next entry.
	ASSERT_EQ(p_bind->get_argument_count(), int(words.size()));
	for (size_t i = 0; i < words.size(); i++) {
		ds_api_expect_info(p_bind->get_argument_info(int(i)), words[i]);
	}
	// A "-" stands for no result, in which case there is no return information to compare.
	EXPECT_EQ(p_bind->has_return(), p_fields[3] != "-");
	if (p_fields[3] != "-") {
		ds_api_expect_info(p_bind->get_return_info(), p_fields[3]);
	}
	EXPECT_EQ(p_bind->is_const(), p_fields[4] == "const");
	EXPECT_EQ(p_bind->get_hint_flags(), uint32_t(METHOD_FLAGS_DEFAULT));
	EXPECT_FALSE(p_bind->is_vararg());
	EXPECT_EQ(p_bind->get_instance_class(), StringName("DisplayServer"));
	// A missing sixth field and an empty one both mean no defaults. The separator is a semicolon
	// between spaces because default values can contain commas, as in Color(0, 0, 0, 1).
	const std::vector<std::string> defaults = p_fields.size() > 5 && !p_fields[5].empty() ? ds_api_split(p_fields[5], " ; ") : std::vector<std::string>();
	ASSERT_EQ(p_bind->get_default_argument_count(), int(defaults.size()));
	for (size_t i = 0; i < defaults.size(); i++) {
		EXPECT_EQ(ds_api_variant_text(p_bind->get_default_arguments()[int(i)]), defaults[i]) << "default " << i;
	}
}

class DisplayServerApi : public ObjectLeakCheckTest {
protected:
	// Runs once before the first test of the suite, so the tests share one set of registrations.
	// Object comes first because the other classes derive from it. DisplayServer is registered as
	// abstract since its pure operations leave nothing to instantiate.
	static void SetUpTestSuite() {
		free_class_db_at_exit();
		ClassDB::register_class<Object>();
		ClassDB::register_abstract_class<DisplayServer>();
		ClassDB::register_class<NativeMenu>();
		ClassDB::register_abstract_class<AccessibilityServer>();
	}
};

// Works in both directions: each line of the file is looked up in the class database, then the
// database's own lists are compared with the names gathered from the file. The first pass finds
// missing or wrong entries, the second finds extra ones and a different order.
TEST_F(DisplayServerApi, EveryEntryMatchesTheTranscribedTables) {
	std::ifstream file(ZUNAR_TEST_DATA_DIR "/servers/display_server_api.txt");
	ASSERT_TRUE(file.good());
	const StringName cls("DisplayServer");
	// Compatibility variants are kept in a map of their own under the method's name, apart from
	// the current methods.
	const HashMap<StringName, LocalVector<MethodBind *>> &compat = ClassDB::classes.getptr(cls)->compatibility_methods;

	std::vector<std::string> constants_in_order;
	std::vector<std::string> methods_in_order;
	std::vector<std::string> enums_in_order;
	// Value lines belong to the latest enumeration line above them, so the order of lines in the
	// file matters.
	std::string current_enum;
	int compat_count = 0;
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		// Only tabs separate fields, so commas and spaces inside a type list or a default value
		// stay within their field.
		const std::vector<std::string> f = ds_api_split(line, "\t");
		SCOPED_TRACE(line);
		const std::string &kind = f[0];
		if (kind == "signal") {
			MethodInfo signal;
			// The signal must exist with exactly one argument; the assertion on the count protects
			// the indexing that follows.
			ASSERT_TRUE(ClassDB::get_signal(cls, f[1].c_str(), &signal));
			ASSERT_EQ(signal.arguments.size(), 1);
			EXPECT_EQ(signal.arguments[0].type, Variant::INT);
			EXPECT_EQ(signal.arguments[0].name, "orientation");
		} else if (kind == "method") {
			methods_in_order.push_back(f[1]);
			MethodBind *bind = ClassDB::get_method(cls, f[1].c_str());
			ASSERT_NE(bind, nullptr);
			ds_api_expect_bind(bind, f);
		} else if (kind == "enum") {
			current_enum = f[1];
			enums_in_order.push_back(f[1]);
			// The last argument restricts the lookup to this class, so an enumeration inherited
			// from a parent would not count.
			EXPECT_TRUE(ClassDB::has_enum(cls, f[1].c_str(), true));
			EXPECT_FALSE(ClassDB::is_enum_bitfield(cls, f[1].c_str(), true));
		} else if (kind == "value" || kind == "constant") {
			constants_in_order.push_back(f[1]);
			bool found = false;
			// The flag is checked besides the value, so that a constant which is legitimately 0 is
			// seen to exist.
			EXPECT_EQ(ClassDB::get_integer_constant(cls, f[1].c_str(), &found), std::stoll(f[2]));
			EXPECT_TRUE(found);
			// A value line must report its enumeration, while a plain constant must report an
			// empty name.
			EXPECT_EQ(ds_api_text(ClassDB::get_integer_constant_enum(cls, f[1].c_str(), true)), kind == "value" ? current_enum : std::string());
		} else if (kind == "compat") {
			compat_count++;
			const LocalVector<MethodBind *> *binds = compat.getptr(f[1].c_str());
			ASSERT_NE(binds, nullptr);
			ASSERT_EQ(binds->size(), 1u);
			ds_api_expect_bind((*binds)[0], f);
			// The variant must be a bind of its own and not the current method listed a second
			// time.
			EXPECT_NE(ClassDB::get_method(cls, f[1].c_str()), (*binds)[0]);
		} else {
			ADD_FAILURE() << "unknown entry kind";
		}
	}
	// Fixed totals catch lines lost from the data file, which the loop alone would not notice.
	// Enumeration values and plain constants share the figure of 243.
	EXPECT_EQ(methods_in_order.size(), 289u);
	EXPECT_EQ(enums_in_order.size(), 21u);
	EXPECT_EQ(constants_in_order.size(), 243u);
	EXPECT_EQ(compat_count, 3);

	List<MethodInfo> methods;
	ClassDB::get_method_list(cls, &methods, true);
	std::vector<std::string> actual_methods;
	for (const MethodInfo &info : methods) {
		actual_methods.push_back(ds_api_text(info.name));
	}
	// Comparing whole vectors checks the registration order as well as the names, so a method
	// moved in the binding code has to move in the file too.
	EXPECT_EQ(actual_methods, methods_in_order);
	List<String> constants;
	ClassDB::get_integer_constant_list(cls, &constants, true);
	std::vector<std::string> actual_constants;
	for (const String &name : constants) {
		actual_constants.push_back(ds_api_text(name));
	}
	EXPECT_EQ(actual_constants, constants_in_order);
	List<StringName> enums;
	ClassDB::get_enum_list(cls, &enums, true);
	// Only the number of enumerations is compared; their names were looked up one by one in the
	// loop.
	EXPECT_EQ(enums.size(), 21);
	// Not visible to scripts.
	for (const char *hidden : { "create_sub_window", "tts_post_utterance_event", "window_attach_instance_id", "swap_buffers", "embed_process", "mouse_set_mode_override" }) {
		EXPECT_EQ(ClassDB::get_method(cls, hidden), nullptr) << hidden;
	}
}

// A server recording the operations the calls by name reach.
class CallProbeServer : public BareDisplayServer {
public:
	// Holds entries in the order of the calls, each with the arguments as the implementation
	// received them, after defaults were filled in.
	std::vector<RecordedCall> calls;
	void window_set_title(const String &p_title, int32_t p_window) override { calls.push_back({ "window_set_title", make({ p_title, p_window }) }); }
	// Replaces the lookup in the screen table, so the unresolved screen index can be recorded
	// without any screens being set up.
	Size2i screen_get_size(int p_screen) const override {
		const_cast<CallProbeServer *>(this)->calls.push_back({ "screen_get_size", make({ p_screen }) });
		return Size2i(1, 2);
	}
	void tts_speak(const String &p_text, const String &p_voice, int p_volume, float p_pitch, float p_rate, int64_t p_id, bool p_interrupt) override {
		calls.push_back({ "tts_speak", make({ p_text, p_voice, p_volume, p_pitch, p_rate, p_id, p_interrupt }) });
	}
	void virtual_keyboard_show(const String &p_text, const Rect2 &p_rect, VirtualKeyboardType p_type, int p_max, int p_start, int p_end) override {
		calls.push_back({ "virtual_keyboard_show", make({ p_text, p_rect, int(p_type), p_max, p_start, p_end }) });
	}
	void cursor_set_custom_image(const Ref<Resource> &p_cursor, CursorShape p_shape, const Vector2 &p_hotspot) override {
		calls.push_back({ "cursor_set_custom_image", make({ p_cursor, int(p_shape), p_hotspot }) });
	}
	// Records the title and window alone: the window is the argument that the compatibility
	// variant has to supply.
	Error file_dialog_show(const String &p_title, const String &, const String &, bool, FileDialogMode, const Vector<String> &, const Callable &, int32_t p_window) override {
		calls.push_back({ "file_dialog_show", make({ p_title, p_window }) });
		return OK;
	}
	// The two ids are left out of the record; the tests look at the height, the position and the
	// last flag.
	RID accessibility_create_sub_text_edit_elements(const RID &, const RID &, float p_height, int p_position, bool p_last) override {
		calls.push_back({ "accessibility_create_sub_text_edit_elements", make({ p_height, p_position, p_last }) });
		return RID();
	}
	// Answers true for one feature only, which shows that the argument arrives intact. It is not
	// recorded.
	bool has_feature(Feature p_feature) const override { return p_feature == FEATURE_CLIPBOARD; }

	// Builds the recorded arguments and the expected ones alike, so both sides of a comparison go
	// through the same conversions.
	static Array make(std::initializer_list<Variant> p_values) {
		Array array;
		for (const Variant &value : p_values) {
			array.push_back(value);
		}
		return array;
	}
};

// Calls a method by name as a script would. The pointers refer to the elements of the initializer
// list, which live until the caller's statement ends and so outlast the call. An empty list makes
// a call with no arguments.
Variant ds_api_call(Object *p_object, const char *p_method, std::initializer_list<Variant> p_args, Callable::CallError &r_error) {
	std::vector<const Variant *> pointers;
	// The reference matters: a copy per iteration would leave pointers to variables that no longer
	// exist.
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	return p_object->callp(p_method, pointers.data(), int(pointers.size()), r_error);
}

TEST_F(DisplayServerApi, CallsByNameFillDefaultsAndReachTheImplementation) {
	CallProbeServer *ds = memnew(CallProbeServer);
	Callable::CallError error;
	ds_api_call(ds, "window_set_title", { "Title" }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	EXPECT_EQ(ds_api_call(ds, "screen_get_size", {}, error), Variant(Vector2i(1, 2)));
	ds_api_call(ds, "tts_speak", { "text", "voice" }, error);
	ds_api_call(ds, "virtual_keyboard_show", { "abc" }, error);
	// Only the null cursor is given; the shape and the hotspot come from the defaults.
	ds_api_call(ds, "cursor_set_custom_image", { Variant() }, error);
	EXPECT_EQ(ds_api_call(ds, "has_feature", { int64_t(DisplayServerEnums::FEATURE_CLIPBOARD) }, error), Variant(true));
	// Six calls were made by name, but the feature query leaves no entry, so five remain.
	ASSERT_EQ(ds->calls.size(), 5u);
	EXPECT_EQ(ds->calls[0].args, CallProbeServer::make({ "Title", 0 }));
	// The default of -1 reaches the implementation as it is; nothing on the way turns it into a
	// real screen index.
	EXPECT_EQ(ds->calls[1].args, CallProbeServer::make({ -1 }));
	// Two arguments were given and five filled in: volume 50, pitch and rate 1, id 0 and no
	// interruption.
	EXPECT_EQ(ds->calls[2].args, CallProbeServer::make({ "text", "voice", 50, 1.0f, 1.0f, int64_t(0), false }));
	EXPECT_EQ(ds->calls[3].args, CallProbeServer::make({ "abc", Rect2(), 0, -1, -1, -1 }));
	// The null Variant passed in became an empty reference and is recorded as a null object, so
	// the expected value has to be a null Object pointer and not a bare null.
	EXPECT_EQ(ds->calls[4].args, CallProbeServer::make({ Variant(static_cast<Object *>(nullptr)), 0, Vector2(0, 0) }));

	// The compatibility variants fix the argument their current method added.
	const HashMap<StringName, LocalVector<MethodBind *>> &compat = ClassDB::classes.getptr("DisplayServer")->compatibility_methods;
	// Emptied so that the indices below start again at 0.
	ds->calls.clear();
	// Named variables are needed because the bind takes an array of pointers to its arguments.
	const Variant title = "Open", text = "", hidden = false, mode = 0, filters = PackedStringArray(), callback = Callable();
	// These are the seven arguments before the window id; the variant adds the window, recorded
	// below as 0.
	const Variant *dialog_args[] = { &title, &text, &text, &hidden, &mode, &filters, &callback };
	(*compat.getptr("file_dialog_show"))[0]->call(ds, dialog_args, 7, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK);
	const Variant rid = RID(), height = 20.0, position = 3;
	const Variant *text_args[] = { &rid, &rid, &height, &position };
	MethodBind *text_compat = (*compat.getptr("accessibility_create_sub_text_edit_elements"))[0];
	// The same array is used twice with different counts. With 4 the position is the given 3; with
	// 3 the last pointer is ignored and the variant's own default of -1 takes its place. Both
	// calls end with the added false.
	text_compat->call(ds, text_args, 4, error);
	text_compat->call(ds, text_args, 3, error);
	ASSERT_EQ(ds->calls.size(), 3u);
	EXPECT_EQ(ds->calls[0].args, CallProbeServer::make({ "Open", 0 }));
	EXPECT_EQ(ds->calls[1].args, CallProbeServer::make({ 20.0f, 3, false }));
	EXPECT_EQ(ds->calls[2].args, CallProbeServer::make({ 20.0f, -1, false }));

	// The additional-output methods are the base class's own; the speech event is found only
	// under its script name; operations scripts cannot see fail as unknown methods.
	Object *output = memnew(Object);
	ds_api_call(ds, "register_additional_output", { output }, error);
	// Asked directly first and by name next, so the binding is compared with the state of the
	// object itself.
	EXPECT_TRUE(ds->has_additional_outputs());
	EXPECT_EQ(ds_api_call(ds, "has_additional_outputs", {}, error), Variant(true));
	ds_api_call(ds, "unregister_additional_output", { output }, error);
	EXPECT_FALSE(ds->has_additional_outputs());
	memdelete(output);
	// The name scripts cannot see must be refused even though the number of arguments is
	// plausible, so the failure concerns the name.
	ds_api_call(ds, "tts_post_utterance_event", { 0, 1, 0 }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	ds_api_call(ds, "create_sub_window", { 0, 0, 0 }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_INVALID_METHOD);
	// Missing arguments without defaults are refused before the operation runs.
	ds->calls.clear();
	// The voice has no default, so one argument is not enough. The empty list afterwards shows
	// that the implementation was not entered.
	ds_api_call(ds, "tts_speak", { "text" }, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS);
	EXPECT_TRUE(ds->calls.empty());
	memdelete(ds);
}

TEST_F(DisplayServerApi, NativeMenuBindings) {
	const StringName cls("NativeMenu");
	List<MethodInfo> methods;
	ClassDB::get_method_list(cls, &methods, true);
	// Counts the methods of this class alone, without those inherited from Object.
	EXPECT_EQ(methods.size(), 69);
	// Registration order: the hover callbacks before the key callback.
	std::vector<std::string> names;
	for (const MethodInfo &info : methods) {
		names.push_back(ds_api_text(info.name));
	}
	const auto hover = std::find(names.begin(), names.end(), "set_item_hover_callbacks");
	ASSERT_NE(hover, names.end());
	EXPECT_EQ(*(hover + 1), "set_item_key_callback");
	EXPECT_EQ(names.front(), "has_feature");
	EXPECT_EQ(names.back(), "clear");

	MethodBind *add_item = ClassDB::get_method(cls, "add_item");
	// Default values are indexed from the first argument that has one. With seven arguments and
	// five defaults, index 0 belongs to argument 2, so indices 3 and 4 are arguments 5 and 6.
	ASSERT_EQ(add_item->get_default_argument_count(), 5);
	EXPECT_EQ(ds_api_variant_text(add_item->get_default_arguments()[3]), "0");
	EXPECT_EQ(ds_api_variant_text(add_item->get_default_arguments()[4]), "-1");
	EXPECT_EQ(ClassDB::get_method(cls, "add_separator")->get_default_argument_count(), 1);
	EXPECT_EQ(ClassDB::get_method(cls, "add_submenu_item")->get_default_argument_count(), 2);
	EXPECT_EQ(ClassDB::get_method(cls, "add_multistate_item")->get_default_argument_count(), 5);
	const PropertyInfo feature = ClassDB::get_method(cls, "has_feature")->get_argument_info(0);
	// An enumeration of a class carries the class name as prefix, while the global Key in the next
	// check does not.
	EXPECT_EQ(feature.class_name, StringName("NativeMenu.Feature"));
	EXPECT_EQ(ClassDB::get_method(cls, "get_item_accelerator")->get_return_info().class_name, StringName("Key"));
	bool found = false;
	EXPECT_EQ(ClassDB::get_integer_constant(cls, "DOCK_MENU_ID", &found), 5);
	EXPECT_EQ(ClassDB::get_integer_constant(cls, "FEATURE_KEY_CALLBACK", &found), 4);
	EXPECT_EQ(ClassDB::get_integer_constant_enum(cls, "DOCK_MENU_ID", true), StringName("SystemMenus"));

	// A call by name with the menu and text alone reaches the implementation with the defaults.
	RecordingNativeMenu *menu = memnew(RecordingNativeMenu);
	Callable::CallError error;
	ds_api_call(menu, "add_item", { RID::from_uint64(3), "Open" }, error);
	ds_api_call(menu, "add_separator", { RID::from_uint64(3) }, error);
	// NativeMenu answers this one with its own code, so the recording menu gets no entry for it
	// and two calls remain.
	EXPECT_EQ(ds_api_call(menu, "get_system_menu_name", { int64_t(NativeMenu::HELP_MENU_ID) }, error), Variant("Help menu"));
	ASSERT_EQ(menu->calls.size(), 2u);
	// The menu and the text were given, and the five defaults follow: arguments 2 to 6. Argument 2
	// is an empty callable, 4 is null, 5 is 0 and 6 is -1.
	EXPECT_EQ(menu->calls[0].args.size(), 7);
	EXPECT_EQ(menu->calls[0].args[2], Variant(Callable()));
	EXPECT_EQ(menu->calls[0].args[4], Variant());
	EXPECT_EQ(int64_t(menu->calls[0].args[5]), 0);
	EXPECT_EQ(int64_t(menu->calls[0].args[6]), -1);
	// The separator takes only the menu, so its index is argument 1, again -1 by default.
	EXPECT_EQ(int64_t(menu->calls[1].args[1]), -1);
	memdelete(menu);
}

TEST_F(DisplayServerApi, AccessibilityServerBindings) {
	const StringName cls("AccessibilityServer");
	List<MethodInfo> methods;
	ClassDB::get_method_list(cls, &methods, true);
	EXPECT_EQ(methods.size(), 76);
	std::vector<std::string> names;
	for (const MethodInfo &info : methods) {
		names.push_back(ds_api_text(info.name));
	}
	const std::vector<std::string> opening = { "is_supported", "create_element", "create_sub_element", "create_sub_text_edit_elements", "has_element",
		"free_element", "element_set_meta", "element_get_meta", "_update_if_active", "set_window_rect", "set_window_focused", "update_set_focus", "get_window_root", "update_set_role" };
	// Compares only the first fourteen names, the part where the order is spelled out; the last
	// name is checked separately.
	EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + opening.size()), opening);
	EXPECT_EQ(names.back(), "update_set_foreground_color");
	// Window management is kept from scripts. The conditional update is hidden under its plain
	// name and bound with a leading underscore, as the list above shows.
	for (const char *hidden : { "window_create", "window_destroy", "set_window_callbacks", "window_activation_completed", "window_deactivation_completed", "update_if_active" }) {
		EXPECT_EQ(ClassDB::get_method(cls, hidden), nullptr) << hidden;
	}
	// The colour is the only argument with a default, so it has index 0 here although it is the
	// fifth argument of the call.
	EXPECT_EQ(ds_api_variant_text(ClassDB::get_method(cls, "update_set_text_decorations")->get_default_arguments()[0]), "Color(0, 0, 0, 1)");
	EXPECT_EQ(ClassDB::get_method(cls, "create_sub_text_edit_elements")->get_default_argument_count(), 2);
	EXPECT_EQ(ClassDB::get_method(cls, "create_element")->get_argument_info(1).class_name, StringName("AccessibilityServer.AccessibilityRole"));
	EXPECT_TRUE(ClassDB::get_method(cls, "element_get_meta")->is_const());
	EXPECT_FALSE(ClassDB::get_method(cls, "create_element")->is_const());

	List<String> constants;
	ClassDB::get_integer_constant_list(cls, &constants, true);
	EXPECT_EQ(constants.size(), 96);
	// One member from each of six enumerations. Values from further down an enumeration also
	// reveal a member inserted or removed before them, since that would shift the number.
	const struct {
		const char *name;
		int64_t value;
		const char *enumeration;
	} samples[] = { { "ROLE_TEXT_RUN", 47, "AccessibilityRole" }, { "ACTION_CUSTOM", 22, "AccessibilityAction" }, { "FLAG_CLIPS_CHILDREN", 9, "AccessibilityFlags" },
		{ "LIVE_ASSERTIVE", 2, "AccessibilityLiveMode" }, { "SCROLL_UNIT_PAGE", 1, "AccessibilityScrollUnit" }, { "SCROLL_HINT_RIGHT_EDGE", 5, "AccessibilityScrollHint" } };
	for (const auto &sample : samples) {
		bool found = false;
		EXPECT_EQ(ClassDB::get_integer_constant(cls, sample.name, &found), sample.value);
		EXPECT_TRUE(found);
		EXPECT_EQ(ClassDB::get_integer_constant_enum(cls, sample.name, true), StringName(sample.enumeration));
	}

	// Calls by name with the defaults, on the dummy and on a recording server.
	RecordingAccessibilityServer *server = memnew(RecordingAccessibilityServer);
	Callable::CallError error;
	// The parent and the role are given; the position, argument 2, must arrive as -1.
	ds_api_call(server, "create_sub_element", { RID::from_uint64(1), int64_t(AccessibilityServerEnums::ROLE_BUTTON) }, error);
	// Three of five arguments are given, so the position and the last flag are filled in as -1 and
	// false.
	ds_api_call(server, "create_sub_text_edit_elements", { RID::from_uint64(1), RID::from_uint64(2), 20.0 }, error);
	ds_api_call(server, "update_set_text_decorations", { RID::from_uint64(1), true, false, true }, error);
	ASSERT_EQ(server->calls.size(), 3u);
	EXPECT_EQ(int64_t(server->calls[0].args[2]), -1);
	EXPECT_EQ(int64_t(server->calls[1].args[3]), -1);
	EXPECT_EQ(server->calls[1].args[4], Variant(false));
	EXPECT_EQ(server->calls[2].args[4], Variant(Color(0, 0, 0, 1)));
	// Deleted before the dummy is created, so there is one accessibility server at a time.
	memdelete(server);
	Error created = FAILED;
	AccessibilityServer *dummy = AccessibilityServerDummy::create_func(created);
	// The same bindings work on another implementation: the call by name ends in the dummy's
	// neutral answer.
	EXPECT_EQ(ds_api_call(dummy, "is_supported", {}, error), Variant(false));
	EXPECT_EQ(ds_api_call(dummy, "create_element", { 0, int64_t(AccessibilityServerEnums::ROLE_BUTTON) }, error), Variant(RID()));
	memdelete(dummy);
}

} // namespace
