// Test helpers shared by the Variant tests: the StringName table (with the operator tables) kept up
// for the whole run, builders of packed arrays, Arrays and Dictionaries from literals, the reverse
// (an Array's integers, a Variant's text), method calls by name, and the splitting of table rows.
#pragma once

#include "core/string/string_name.h"
#include "core/templates/vector.h"
#include "core/variant/array.h"
#include "core/variant/dictionary.h"
#include "core/variant/variant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Sets the StringName table up for the whole run, with the operator tables (the element order of
// arrays uses them). Registered once per program, below.
class StringNameTable : public testing::Environment {
public:
	void SetUp() override {
		StringName::setup();
		Variant::register_operator_tables();
	}
	void TearDown() override { StringName::cleanup(); }
};

namespace variant_test_support_detail {
inline const testing::Environment *const string_name_table = testing::AddGlobalTestEnvironment(new StringNameTable);
} // namespace variant_test_support_detail

inline const double NaN = std::numeric_limits<double>::quiet_NaN();

template <typename T>
Vector<T> packed(std::initializer_list<T> p_values) {
	Vector<T> result;
	for (const T &v : p_values) {
		result.push_back(v);
	}
	return result;
}

inline Array ints(std::initializer_list<int64_t> p_values) {
	Array array;
	for (int64_t v : p_values) {
		array.push_back(v);
	}
	return array;
}

inline Array array_of(std::initializer_list<Variant> p_values) {
	return Array(p_values);
}

// The elements of an Array of integers.
inline std::vector<int64_t> contents(const Array &p_array) {
	std::vector<int64_t> out;
	for (int i = 0; i < p_array.size(); i++) {
		out.push_back(int64_t(p_array[i]));
	}
	return out;
}

inline Dictionary dict(std::initializer_list<std::pair<Variant, Variant>> p_pairs) {
	Dictionary d;
	for (const std::pair<Variant, Variant> &pair : p_pairs) {
		d[pair.first] = pair.second;
	}
	return d;
}

// A Variant's text as String(p_value) gives it.
inline std::string text(const Variant &p_value) {
	return String(p_value).utf8().get_data();
}

// Calls p_method on p_base by name and expects the call to succeed.
inline Variant call_method(Variant &p_base, const char *p_method, const std::vector<Variant> &p_args = {}) {
	std::vector<const Variant *> pointers;
	for (const Variant &arg : p_args) {
		pointers.push_back(&arg);
	}
	Variant result;
	Callable::CallError error;
	p_base.callp(StringName(p_method), pointers.data(), int(pointers.size()), result, error);
	EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_method;
	return result;
}

// The fields of a table row between separators: an empty text is one empty field.
inline std::vector<std::string> split(const std::string &p_text, char p_separator) {
	std::vector<std::string> parts;
	size_t start = 0;
	while (true) {
		const size_t end = p_text.find(p_separator, start);
		parts.push_back(p_text.substr(start, end == std::string::npos ? std::string::npos : end - start));
		if (end == std::string::npos) {
			return parts;
		}
		start = end + 1;
	}
}

// The fields of a table row between separators, as std::getline reads them: an empty text has no
// fields, and a trailing separator ends with an empty one.
inline std::vector<std::string> split_fields(const std::string &p_text, char p_separator) {
	std::vector<std::string> parts;
	std::stringstream stream(p_text);
	std::string part;
	while (std::getline(stream, part, p_separator)) {
		parts.push_back(part);
	}
	if (!p_text.empty() && p_text.back() == p_separator) {
		parts.push_back("");
	}
	return parts;
}
