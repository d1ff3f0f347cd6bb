// Test support: checks what the class database holds for one or more classes against a
// transcription of their written interface tables (tests/data/scene/*_api.txt): methods with their
// types, marks and defaults, compatibility variants, constants and enumerations, signals and
// properties with their group entries, each in registration order.
#pragma once

#include "core/object/class_db.h"
#include "core/variant/variant_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace class_api_check {

// Reads a tab-separated table of class members and checks it against ClassDB in two passes.
// check_file is the entry point: it splits each line, acts on the kind in the first field, and
// compares types, marks and defaults at once through expect_bind and expect_info, which rely on
// expected_info to translate a type word. Class and enum lines set state that later lines use, so
// they must come before their members. The names gathered on the way are then compared, per class,
// with the registered lists in order. Mismatches become test failures that carry the table line as
// trace.
inline std::string text(const String &p_string) {
	return std::string(p_string.utf8().get_data());
}

// Cuts at each separator and trims spaces from the parts. Blank parts are kept so that field
// numbers stay fixed: "a", two tabs and "b" give three parts. An empty input gives one empty part,
// not zero, which is why callers test for empty text first.
inline std::vector<std::string> split(const std::string &p_line, const std::string &p_separator) {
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

// What the class database must report for a type word of the tables; an unknown word is an
// enumeration of the class being checked.
inline PropertyInfo expected_info(const std::string &p_word, const std::string &p_class) {
	// An enumeration travels as a plain INT; the class name and the usage mark are what tell it
	// from an ordinary number.
	const auto enum_info = [](const std::string &p_name, uint32_t p_mark) {
		return PropertyInfo(Variant::INT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | p_mark, StringName(p_name.c_str()));
	};
	const auto resource_info = [](const std::string &p_name) {
		return PropertyInfo(Variant::OBJECT, String(), PROPERTY_HINT_RESOURCE_TYPE, String(p_name.c_str()), PROPERTY_USAGE_DEFAULT, StringName(p_name.c_str()));
	};
	if (p_word == "Variant") {
		return PropertyInfo(Variant::NIL, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT);
	}
	if (p_word == "Node" || p_word == "Window" || p_word == "Viewport" || p_word == "SceneTree" || p_word == "Object") {
		return PropertyInfo(Variant::OBJECT, String(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT, StringName(p_word.c_str()));
	}
	if (p_word == "HintedNode") {
		return resource_info("Node");
	}
	for (const char *wrapper : { "Ref<", "RequiredResult<" }) {
		const std::string prefix(wrapper);
		if (p_word.rfind(prefix, 0) == 0) {
			// Removes the wrapper and its closing bracket: "Ref<Texture2D>" has 14 characters and
			// a prefix of 4, so 9 characters remain, "Texture2D".
			return resource_info(p_word.substr(prefix.size(), p_word.size() - prefix.size() - 1));
		}
	}
	if (p_word.rfind("TypedArray<", 0) == 0) {
		return PropertyInfo(Variant::ARRAY, String(), PROPERTY_HINT_ARRAY_TYPE, String(p_word.substr(11, p_word.size() - 12).c_str()));
	}
	// Error is global, so its name takes no class prefix, unlike the enumerations handled below.
	if (p_word == "Error") {
		return enum_info("Error", PROPERTY_USAGE_CLASS_IS_ENUM);
	}
	if (p_word.rfind("BitField<", 0) == 0) {
		// "BitField<" has 9 characters and the closing bracket one more, so "BitField<Flags>" in
		// class Foo gives "Foo.Flags".
		return enum_info(p_class + "." + p_word.substr(9, p_word.size() - 10), PROPERTY_USAGE_CLASS_IS_BITFIELD);
	}
	const Variant::Type type = Variant::get_type_by_name(String(p_word.c_str()));
	// VARIANT_MAX means that no built-in type has this name. A built-in type therefore wins over
	// an enumeration with the same name.
	if (type != Variant::VARIANT_MAX) {
		PropertyInfo info;
		info.type = type;
		return info;
	}
	return enum_info(p_class + "." + p_word, PROPERTY_USAGE_CLASS_IS_ENUM);
}

// Compares the parts that describe a type but not the argument's name; signal lines check that
// separately.
inline void expect_info(const PropertyInfo &p_actual, const std::string &p_word, const std::string &p_class) {
	SCOPED_TRACE(p_word);
	const PropertyInfo expected = expected_info(p_word, p_class);
	EXPECT_EQ(p_actual.type, expected.type);
	EXPECT_EQ(text(p_actual.class_name), text(expected.class_name));
	EXPECT_EQ(p_actual.hint, expected.hint);
	EXPECT_EQ(text(p_actual.hint_string), text(expected.hint_string));
	EXPECT_EQ(p_actual.usage, expected.usage);
}

// Defaults are compared as text, so the table must spell them just as VariantWriter does.
inline std::string value_text(const Variant &p_value) {
	String written;
	VariantWriter::write_to_string(p_value, written);
	return text(written);
}

// Checks a bind against one line: (types), result, marks, defaults.
inline void expect_bind(MethodBind *p_bind, const std::vector<std::string> &p_fields, const std::string &p_class) {
	// Removes the brackets, so "(int,bool)" gives two words and "()" gives none. The brackets must
	// be present even for an empty list, or the length arithmetic breaks.
	const std::string arguments = p_fields[2].substr(1, p_fields[2].size() - 2);
	const std::vector<std::string> words = arguments.empty() ? std::vector<std::string>() : split(arguments, ",");
	const bool vararg = p_fields[4].find("vararg") != std::string::npos;
	EXPECT_EQ(p_bind->is_vararg(), vararg);
	EXPECT_EQ(p_bind->is_const(), p_fields[4].find("const") != std::string::npos);
	EXPECT_EQ(p_bind->is_static(), p_fields[4].find("static") != std::string::npos);
	EXPECT_EQ(p_bind->get_hint_flags(), uint32_t(METHOD_FLAGS_DEFAULT));
	EXPECT_EQ(text(p_bind->get_instance_class()), p_class);
	if (vararg) {
		// Only the leading fixed arguments are described, by name and type.
		const MethodInfo info = ClassDB::method_info_from_bind(p_bind);
		ASSERT_EQ(info.arguments.size(), int(words.size()));
		for (size_t i = 0; i < words.size(); i++) {
			EXPECT_EQ(info.arguments[int(i)].type, expected_info(words[i], p_class).type);
		}
		// The result and default columns of a vararg line are not compared.
		return;
	}
	// A wrong count leaves this function before the loop can index past the arguments; check_file
	// then carries on with the next line.
	ASSERT_EQ(p_bind->get_argument_count(), int(words.size()));
	for (size_t i = 0; i < words.size(); i++) {
		expect_info(p_bind->get_argument_info(int(i)), words[i], p_class);
	}
	EXPECT_EQ(p_bind->has_return(), p_fields[3] != "-");
	if (p_fields[3] != "-") {
		expect_info(p_bind->get_return_info(), p_fields[3], p_class);
	}
	// The separator has spaces around the semicolon, and commas stay part of a value, so a default
	// such as "Vector2(0, 0)" remains whole. The column may be missing at the end of a line.
	const std::vector<std::string> defaults = p_fields.size() > 5 && !p_fields[5].empty() ? split(p_fields[5], " ; ") : std::vector<std::string>();
	ASSERT_EQ(p_bind->get_default_argument_count(), int(defaults.size()));
	for (size_t i = 0; i < defaults.size(); i++) {
		EXPECT_EQ(value_text(p_bind->get_default_arguments()[int(i)]), defaults[i]) << "default " << i;
	}
}

inline PropertyHint hint_by_word(const std::string &p_word) {
	static const std::map<std::string, PropertyHint> hints = {
		{ "NONE", PROPERTY_HINT_NONE },
		{ "ENUM", PROPERTY_HINT_ENUM },
		{ "FLAGS", PROPERTY_HINT_FLAGS },
		{ "RESOURCE_TYPE", PROPERTY_HINT_RESOURCE_TYPE },
		{ "MULTILINE_TEXT", PROPERTY_HINT_MULTILINE_TEXT },
	};
	const auto found = hints.find(p_word);
	// An unknown word maps to PROPERTY_HINT_MAX, so a misspelt hint in the table shows up as a
	// mismatch.
	return found == hints.end() ? PROPERTY_HINT_MAX : found->second;
}

// The entries of one class as the file lists them, in order.
struct ClassEntries {
	std::vector<std::string> methods;
	std::vector<std::string> constants;
	std::vector<std::string> signals;
	// Properties by name, group entries as "group:NAME:PREFIX" or "subgroup:NAME:PREFIX".
	std::vector<std::string> properties;
	int compat = 0;
};

// Checks every line of the file against the class database and then the registration order of
// each class's methods, constants and signals; returns the entries per class.
inline std::map<std::string, ClassEntries> check_file(const std::string &p_path) {
	std::map<std::string, ClassEntries> entries;
	std::ifstream file(p_path);
	// ASSERT can't be used in a function that returns a value. If the file can't be opened, the
	// loop reads nothing and an empty map is returned.
	EXPECT_TRUE(file.good()) << p_path;
	std::string cls;
	std::string current_enum;
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		const std::vector<std::string> f = split(line, "\t");
		SCOPED_TRACE(line);
		const std::string &kind = f[0];
		const StringName class_name(cls.c_str());
		if (kind == "class") {
			cls = f[1];
			// Creates the entry even if no members follow, so that the second pass still checks
			// that the class registers nothing.
			entries[cls];
		} else if (kind == "method") {
			entries[cls].methods.push_back(f[1]);
			MethodBind *bind = ClassDB::get_method(class_name, f[1].c_str());
			if (bind) {
				expect_bind(bind, f, cls);
			} else {
				ADD_FAILURE() << "method not bound";
			}
		} else if (kind == "compat") {
			entries[cls].compat++;
			// The class must already be registered, since the lookup result is used directly. One
			// name can hold several variants, but a table line describes exactly one.
			const HashMap<StringName, LocalVector<MethodBind *>> &compat = ClassDB::classes.getptr(class_name)->compatibility_methods;
			const LocalVector<MethodBind *> *binds = compat.getptr(f[1].c_str());
			if (binds && binds->size() == 1) {
				expect_bind((*binds)[0], f, cls);
			} else {
				ADD_FAILURE() << "one compatibility variant expected";
			}
		} else if (kind == "constant" || kind == "value") {
			entries[cls].constants.push_back(f[1]);
			bool found = false;
			EXPECT_EQ(ClassDB::get_integer_constant(class_name, f[1].c_str(), &found), std::stoll(f[2]));
			EXPECT_TRUE(found);
			// A value must belong to the enumeration of the latest enum line, while a constant
			// must belong to none.
			EXPECT_EQ(text(ClassDB::get_integer_constant_enum(class_name, f[1].c_str(), true)), kind == "value" ? current_enum : std::string());
		} else if (kind == "enum") {
			current_enum = f[1];
			EXPECT_TRUE(ClassDB::has_enum(class_name, f[1].c_str(), true));
			EXPECT_EQ(ClassDB::is_enum_bitfield(class_name, f[1].c_str(), true), f[2] == "bitfield");
		} else if (kind == "signal") {
			entries[cls].signals.push_back(f[1]);
			MethodInfo signal;
			if (!ClassDB::get_signal(class_name, f[1].c_str(), &signal)) {
				ADD_FAILURE() << "signal missing";
				// The name is already recorded, so the order check below reports the missing
				// signal too.
				continue;
			}
			const std::string arguments = f[2].substr(1, f[2].size() - 2);
			const std::vector<std::string> words = arguments.empty() ? std::vector<std::string>() : split(arguments, ",");
			EXPECT_EQ(signal.arguments.size(), int(words.size()));
			// The count check above does not stop the function, so the loop is limited to the
			// shorter list.
			for (int i = 0; i < MIN(int(signal.arguments.size()), int(words.size())); i++) {
				const std::vector<std::string> type_and_name = split(words[i], " ");
				expect_info(signal.arguments[i], type_and_name[0], cls);
				EXPECT_EQ(text(signal.arguments[i].name), type_and_name[1]);
			}
		} else if (kind == "property") {
			entries[cls].properties.push_back(f[1]);
			PropertyInfo info;
			if (!ClassDB::get_property_info(class_name, f[1].c_str(), &info, true)) {
				ADD_FAILURE() << "property missing";
				continue;
			}
			EXPECT_EQ(info.type, Variant::get_type_by_name(String(f[2].c_str())));
			EXPECT_EQ(info.hint, hint_by_word(f[3]));
			// The first and last characters are delimiters. They let the table show an empty hint
			// and protect outer spaces, which split would trim.
			EXPECT_EQ(text(info.hint_string), f[4].substr(1, f[4].size() - 2));
			EXPECT_EQ(info.usage, uint32_t(std::stoul(f[5])));
			EXPECT_EQ(text(ClassDB::get_property_setter(class_name, f[1].c_str())), f[6] == "-" ? std::string() : f[6]);
			EXPECT_EQ(text(ClassDB::get_property_getter(class_name, f[1].c_str())), f[7]);
		} else if (kind == "group" || kind == "subgroup") {
			// Groups are only recorded here; the second pass checks their position among the
			// properties.
			entries[cls].properties.push_back(kind + ":" + f[1] + ":" + f[2]);
		} else {
			ADD_FAILURE() << "unknown entry kind";
		}
	}

	for (const auto &[name, expected] : entries) {
		SCOPED_TRACE(name);
		const StringName class_name(name.c_str());
		List<MethodInfo> methods;
		ClassDB::get_method_list(class_name, &methods, true);
		std::vector<std::string> actual;
		for (const MethodInfo &info : methods) {
			actual.push_back(text(info.name));
		}
		// Whole lists are compared, so a registered method that the table lacks fails as well as a
		// missing or misplaced one.
		EXPECT_EQ(actual, expected.methods);
		List<String> constants;
		ClassDB::get_integer_constant_list(class_name, &constants, true);
		actual.clear();
		for (const String &constant : constants) {
			actual.push_back(text(constant));
		}
		EXPECT_EQ(actual, expected.constants);
		List<MethodInfo> signals;
		ClassDB::get_signal_list(class_name, &signals, true);
		actual.clear();
		for (const MethodInfo &info : signals) {
			actual.push_back(text(info.name));
		}
		EXPECT_EQ(actual, expected.signals);
		List<PropertyInfo> properties;
		ClassDB::get_property_list(class_name, &properties, true);
		actual.clear();
		for (const PropertyInfo &E : properties) {
			if (E.usage & PROPERTY_USAGE_CATEGORY) {
				continue;
			}
			if (E.usage & (PROPERTY_USAGE_GROUP | PROPERTY_USAGE_SUBGROUP)) {
				// A group entry keeps its prefix in hint_string, so a group "Visibility" without a
				// prefix becomes "group:Visibility:".
				actual.push_back(std::string(E.usage & PROPERTY_USAGE_GROUP ? "group:" : "subgroup:") + text(E.name) + ":" + text(E.hint_string));
			} else {
				actual.push_back(text(E.name));
			}
		}
		EXPECT_EQ(actual, expected.properties);
	}
	return entries;
}

} // namespace class_api_check
