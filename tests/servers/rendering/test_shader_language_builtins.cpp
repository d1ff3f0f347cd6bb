// Tests of the shading language's built-in function table: row count and group boundaries,
// telling rows, the companion tables, and the shared name set used from several threads.
#include "servers/rendering/shader_language.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace shader_language_builtins_test {

using SL = ShaderLanguage;

// Renders one table row as a signature, such as "float mod(float, float)", so that a whole row can
// be checked as one string. The arguments end at the first TYPE_VOID, so row 664, which has none,
// gives "int length()". The index is not checked: it must stay below the closing row, whose name
// is null and can't be appended to a string.
std::string row_text(int p_row) {
	const SL::BuiltinFunctionDef &def = SL::builtin_function_defs[p_row];
	std::string text = std::string(SL::get_datatype_name(def.return_type).utf8().get_data()) + " " + def.name + "(";
	// The bound is tested before the array is read, so a row with five used slots would still end
	// the loop.
	for (int i = 0; i < 5 && def.argument_types[i] != SL::TYPE_VOID; i++) {
		text += std::string(i ? ", " : "") + SL::get_datatype_name(def.argument_types[i]).utf8().get_data();
	}
	return text + ")";
}

// Walks the table the way a reader has to, up to the row with a null name, and pins its totals.
TEST(ShaderLanguageBuiltins, TableShape) {
	int rows = 0;
	std::set<std::string> names;
	int high_end = 0;
	for (const SL::BuiltinFunctionDef *def = SL::builtin_function_defs; def->name; def++) {
		names.insert(def->name);
		high_end += def->high_end ? 1 : 0;
		// The last slot is void in each row, so a built-in takes at most four arguments and the
		// list always has an end mark.
		EXPECT_EQ(def->argument_types[4], SL::TYPE_VOID) << def->name;
		rows++;
	}
	EXPECT_EQ(rows, 751);
	// Each overload is a row of its own, so 751 rows share 127 names.
	EXPECT_EQ(names.size(), 127u);
	EXPECT_EQ(high_end, 134);
	// Row indices run from 0 to 750; index 751 is the closing row that stops the loop above.
	EXPECT_EQ(SL::builtin_function_defs[751].name, nullptr);
}

TEST(ShaderLanguageBuiltins, GroupBoundariesAndTellingRows) {
	// Rows are addressed by position, many of them in pairs around a change of group, such as 55
	// and 56 or 61 and 62. A row added to or taken from the table shifts the later indices, so
	// these numbers and the totals above have to move with it.
	const std::pair<int, const char *> rows[] = {
		{ 0, "bvec2 bvec2(bool)" },
		{ 55, "uvec4 uvec4(uvec2, uvec2)" },
		{ 56, "mat2 mat2(vec2, vec2)" },
		{ 61, "mat4 mat4(float)" },
		{ 62, "int int(bool)" },
		{ 77, "bool bool(float)" },
		{ 78, "ivec2 ivec2(bvec2)" },
		{ 125, "bvec4 bvec4(vec4)" },
		{ 126, "mat2 mat2(mat3)" },
		{ 131, "mat4 mat4(mat3)" },
		{ 132, "float radians(float)" },
		{ 164, "float atan(float, float)" },
		{ 260, "float mod(float, float)" },
		{ 266, "vec4 mod(vec4, float)" },
		{ 271, "float min(float, float)" },
		{ 291, "uvec4 min(uvec4, uint)" },
		{ 313, "float clamp(float, float, float)" },
		{ 333, "uvec4 clamp(uvec4, uint, uint)" },
		{ 350, "vec4 step(float, vec4)" },
		{ 394, "vec3 cross(vec3, vec3)" },
		{ 429, "bvec3 lessThan(uvec3, uvec3)" },
		{ 431, "bvec2 lessThan(uvec2, uvec2)" },
		{ 482, "bvec4 notEqual(bvec4, bvec4)" },
		{ 491, "bvec4 not(bvec4)" },
		{ 502, "ivec3 textureSize(samplerCubeArray, int)" },
		{ 526, "vec4 texture(samplerExternalOES, vec2, float)" },
		{ 607, "vec4 textureGather(samplerCube, vec3, int)" },
		{ 627, "int textureQueryLevels(samplerCube)" },
		{ 663, "vec4 fwidthFine(vec4)" },
		{ 664, "int length()" },
		{ 678, "vec4 unpackSnorm4x8(uint)" },
		{ 727, "void umulExtended(uint, uint, uint, uint)" },
		{ 743, "float ldexp(float, int)" },
		{ 750, "vec4 frexp(vec4, ivec4)" },
	};
	for (const auto &[index, text] : rows) {
		EXPECT_EQ(row_text(index), text) << index;
	}
	EXPECT_EQ(SL::builtin_function_defs[664].tag, SL::CALL_TAG_ARRAY);
	EXPECT_EQ(SL::builtin_function_defs[382].tag, SL::CALL_TAG_GLOBAL);
	// Rows 593 and 594 are neighbours on the two sides of a change in the high_end flag.
	EXPECT_TRUE(SL::builtin_function_defs[594].high_end);
	EXPECT_FALSE(SL::builtin_function_defs[593].high_end);
	EXPECT_STREQ(SL::builtin_function_defs[0].argument_names[0], "");
	EXPECT_STREQ(SL::builtin_function_defs[192].argument_names[1], "y");
}

TEST(ShaderLanguageBuiltins, CompanionTables) {
	std::vector<std::string> out_names;
	for (const SL::BuiltinOutArguments *row = SL::builtin_out_arguments; row->name; row++) {
		out_names.push_back(row->name);
	}
	EXPECT_EQ(out_names, (std::vector<std::string>{ "modf", "umulExtended", "imulExtended", "uaddCarry", "usubBorrow", "frexp" }));
	// Argument positions count from 0. Row 1 is umulExtended, which takes four uints, so position
	// 3 is its last parameter.
	EXPECT_EQ(SL::builtin_out_arguments[1].arguments[1], 3);
	EXPECT_STREQ(SL::builtin_constant_arguments[0].name, "textureGather");
	// Position 2 of textureGather is the int that follows the sampler and the coordinates, as row
	// 607 shows; its largest accepted value is 3.
	EXPECT_EQ(SL::builtin_constant_arguments[0].argument, 2);
	EXPECT_EQ(SL::builtin_constant_arguments[0].max, 3);
	EXPECT_EQ(SL::builtin_constant_arguments[1].name, nullptr);
	int fragment_only = 0;
	// This list holds bare names, so its end is a null pointer and not a row with a null name.
	for (const char *const *name = SL::fragment_only_functions; *name; name++) {
		fragment_only++;
	}
	EXPECT_EQ(fragment_only, 10);
}

// The last argument of has_builtin decides whether the global functions count: "sin" is found only
// with true, while "COLOR", a built-in of a stage in the map, is found with false as well.
TEST(ShaderLanguageBuiltins, SharedNamesAcrossThreads) {
	SL::FunctionInfo stage;
	SL::BuiltInInfo color;
	color.type = SL::TYPE_VEC3;
	stage.built_ins.insert("COLOR", color);
	HashMap<StringName, SL::FunctionInfo> functions;
	functions.insert("fragment", stage);
	EXPECT_FALSE(SL::has_builtin(functions, "sin", false));
	EXPECT_TRUE(SL::has_builtin(functions, "sin", true));
	EXPECT_TRUE(SL::has_builtin(functions, "COLOR", false));
	EXPECT_TRUE(SL::get_global_builtin_function_names().has("length"));

	// Parsers made, used and destroyed on several threads at once share the name set.
	std::vector<std::thread> threads;
	// One slot for each thread, sized before the first thread starts, so the storage never moves
	// and no lock is needed. A slot still at -1 means its thread did not finish.
	std::vector<int> results(8, -1);
	for (int t = 0; t < 8; t++) {
		// The index is captured by value because the loop changes it while threads run; the vector
		// is captured by reference and outlives them through the joins below.
		threads.emplace_back([t, &results]() {
			int ok = 0;
			for (int i = 0; i < 20; i++) {
				// A new parser in each round makes construction and destruction overlap between
				// the threads, not just compilation.
				SL parser;
				SL::ShaderCompileInfo info;
				info.shader_types.insert("spatial");
				ok += parser.compile("shader_type spatial; struct S { vec3 a; }; varying float v;", info) == OK ? 1 : 0;
				ok += SL::get_global_builtin_function_names().has("texture") ? 1 : 0;
			}
			results[t] = ok;
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	for (int result : results) {
		// 20 rounds with two checks each give 40; a lower number means a compile or a lookup
		// failed.
		EXPECT_EQ(result, 40);
	}
}

} // namespace shader_language_builtins_test
