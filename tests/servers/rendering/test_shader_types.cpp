// Tests of the per-mode tables: every shader mode's functions, built-ins (type, access, constant
// values), entry-point flags, stage functions, render and stencil modes and the type names,
// written out in insertion order and compared line by line with the transcribed table in
// tests/data/servers/rendering/shader_types_tables.txt.
#include "servers/rendering/shader_types.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace shader_types_test {

using SL = ShaderLanguage;
namespace RSE = RenderingServerEnums;

// The character pointer belongs to a temporary UTF-8 buffer that lives until the end of the return
// statement, so the std::string has copied the bytes before it goes away. Keeping the pointer in a
// variable would leave it dangling.
std::string shader_types_text(const String &p_text) {
	return p_text.utf8().get_data();
}

// The tables of one instance in the data file's line format and order.
std::vector<std::string> describe(const ShaderTypes &p_types) {
	std::vector<std::string> lines;
	std::string types = "types";
	for (const String &name : p_types.get_types()) {
		types += " " + shader_types_text(name);
	}
	lines.push_back(types);
	// These four kinds are gathered across all modes and appended after the loop, while function
	// and built-in lines go straight into lines. The data file is grouped the same way, so pushing
	// a flag line directly would shift the lines after it.
	std::vector<std::string> flags, stages, render, stencil;
	for (int m = 0; m < RSE::SHADER_MAX; m++) {
		const RSE::ShaderMode mode = RSE::ShaderMode(m);
		const std::string mode_name = shader_types_text(p_types.get_type_name(mode));
		std::string functions = "functions " + mode_name;
		for (const KeyValue<StringName, SL::FunctionInfo> &f : p_types.get_functions(mode)) {
			functions += " " + shader_types_text(f.key);
		}
		lines.push_back(functions);
		// A second pass over the same map, so that the mode's functions line comes before its
		// first built-in line.
		for (const KeyValue<StringName, SL::FunctionInfo> &f : p_types.get_functions(mode)) {
			const std::string prefix = mode_name + " " + shader_types_text(f.key) + " ";
			for (const KeyValue<StringName, SL::BuiltInInfo> &b : f.value.built_ins) {
				std::string line = "builtin " + prefix + shader_types_text(b.key) + " " + shader_types_text(SL::get_datatype_name(b.value.type)) + (b.value.constant ? " ro" : " rw");
				for (const SL::Scalar &value : b.value.values) {
					char text[32];
					// Nine significant digits are enough to tell any two floats apart: 3.14159274f
					// is written as " 3.14159274", and a change in its last bit would show in the
					// comparison.
					std::snprintf(text, sizeof(text), " %.9g", double(value.real));
					line += text;
				}
				lines.push_back(line);
			}
			if (f.value.main_function || f.value.can_discard) {
				// The prefix already ends in a blank and " discard" brings its own, so a function
				// that can discard but is no entry point gets two blanks before the word. The data
				// file has to match that spacing.
				flags.push_back("flags " + prefix + (f.value.main_function ? "main" : "") + (f.value.can_discard ? " discard" : ""));
			}
			for (const KeyValue<StringName, SL::StageFunctionInfo> &s : f.value.stage_functions) {
				std::string line = "stage " + prefix + shader_types_text(s.key) + " " + shader_types_text(SL::get_datatype_name(s.value.return_type));
				for (const SL::StageFunctionInfo::Argument &a : s.value.arguments) {
					line += " " + shader_types_text(a.name) + ":" + shader_types_text(SL::get_datatype_name(a.type));
				}
				stages.push_back(line);
			}
		}
		for (int list = 0; list < 2; list++) {
			// Pass 0 walks the render modes and pass 1 the stencil modes; both share one line
			// format and differ in the first word and the target list.
			for (const SL::ModeInfo &info : list ? p_types.get_stencil_modes(mode) : p_types.get_modes(mode)) {
				std::string line = std::string(list ? "stencil " : "render ") + mode_name + " " + shader_types_text(info.name);
				for (const StringName &option : info.options) {
					line += " " + shader_types_text(option);
				}
				(list ? stencil : render).push_back(line);
			}
		}
	}
	for (const auto *group : { &flags, &stages, &render, &stencil }) {
		lines.insert(lines.end(), group->begin(), group->end());
	}
	return lines;
}

TEST(ShaderTypesTables, MatchTheTranscribedTable) {
	std::ifstream file(ZUNAR_TEST_DATA_DIR "/servers/rendering/shader_types_tables.txt");
	ASSERT_TRUE(file.good());
	std::vector<std::string> expected;
	for (std::string line; std::getline(file, line);) {
		if (!line.empty() && line[0] != '#') {
			expected.push_back(line);
		}
	}
	ShaderTypes types;
	EXPECT_EQ(ShaderTypes::get_singleton(), &types);
	const std::vector<std::string> actual = describe(types);
	// Has to end the test on a mismatch, since the loop below indexes both vectors with the same
	// i.
	ASSERT_EQ(actual.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		// i counts the kept lines from 0, with comments and blank lines left out, so it is not a
		// line number of the data file.
		EXPECT_EQ(actual[i], expected[i]) << "line " << i;
	}
}

TEST(ShaderTypesTables, CountsAndLookups) {
	ShaderTypes types;
	// Indexed by the mode's number, so it needs one entry for each value below SHADER_MAX.
	const int render_counts[] = { 23, 5, 4, 4, 0, 1 };
	for (int m = 0; m < RSE::SHADER_MAX; m++) {
		EXPECT_EQ(types.get_modes(RSE::ShaderMode(m)).size(), render_counts[m]);
		EXPECT_EQ(types.get_stencil_modes(RSE::ShaderMode(m)).size(), m == 0 ? 4 : 0);
	}
	const SL::BuiltInInfo &pi = types.get_functions(RSE::SHADER_SPATIAL)[StringName("constants")].built_ins[StringName("PI")];
	ASSERT_EQ(pi.values.size(), 1);
	EXPECT_EQ(pi.values[0].real, 3.14159274f);
	EXPECT_TRUE(types.get_functions(RSE::SHADER_CANVAS_ITEM)[StringName("constants")].built_ins[StringName("PI")].values.is_empty());
	// Access depends on the stage as well as the name: VERTEX is writable in the vertex function
	// and constant in the fragment function.
	EXPECT_FALSE(types.get_functions(RSE::SHADER_SPATIAL)[StringName("vertex")].built_ins[StringName("VERTEX")].constant);
	EXPECT_TRUE(types.get_functions(RSE::SHADER_SPATIAL)[StringName("fragment")].built_ins[StringName("VERTEX")].constant);
	EXPECT_FALSE(types.get_functions(RSE::SHADER_CANVAS_ITEM)[StringName("vertex")].stage_functions.has(StringName("texture_sdf")));

	// A mode outside the six is reported and reads empty tables.
	ErrorCapture errors;
	EXPECT_TRUE(types.get_functions(RSE::ShaderMode(6)).is_empty());
	EXPECT_EQ(errors.errors.size(), 1u);
}

} // namespace shader_types_test
