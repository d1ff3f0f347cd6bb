// The shading language's built-in function table and its companion tables (written arguments,
// constant arguments, fragment-only functions), and the shared set of global built-in names.
#include "servers/rendering/shader_language.h"

#include "servers/rendering/shader_language_builtins.inc"

const ShaderLanguage::BuiltinOutArguments ShaderLanguage::builtin_out_arguments[] = {
	{ "modf", { 1, -1 } },
	{ "umulExtended", { 2, 3 } },
	{ "imulExtended", { 2, 3 } },
	{ "uaddCarry", { 2, -1 } },
	{ "usubBorrow", { 2, -1 } },
	{ "frexp", { 1, -1 } },
	{ nullptr, { 0, -1 } },
};

const ShaderLanguage::BuiltinConstantArgument ShaderLanguage::builtin_constant_arguments[] = {
	{ "textureGather", 2, 0, 3 },
	{ nullptr, 0, 0, 0 },
};

const char *const ShaderLanguage::fragment_only_functions[] = {
	"dFdx",
	"dFdxCoarse",
	"dFdxFine",
	"dFdy",
	"dFdyCoarse",
	"dFdyFine",
	"fwidth",
	"fwidthCoarse",
	"fwidthFine",
	"textureQueryLod",
	nullptr,
};

const HashSet<StringName> &ShaderLanguage::get_global_builtin_function_names() {
	// Built on first use (the initialisation of a function-local static is thread-safe) and kept
	// for the process: parsers on several threads share it without a race.
	static const HashSet<StringName> names = [] {
		HashSet<StringName> result;
		for (const BuiltinFunctionDef *row = builtin_function_defs; row->name; row++) {
			if (row->tag == CALL_TAG_GLOBAL) {
				result.insert(StringName(row->name));
			}
		}
		return result;
	}();
	return names;
}
