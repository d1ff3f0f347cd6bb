// ShaderTypes: the shader type names of the six shader modes, their function, built-in, stage
// function and mode tables, and the instance pointer. The tables never change after construction.
#include "servers/rendering/shader_types.h"

#include "core/errors/error_macros.h"

#include <cstdint>

namespace {

using SL = ShaderLanguage;

#include "servers/rendering/shader_types_tables.inc"

// The functions of each mode, in insertion order; the first two only hold shared identifiers.
const char *const shader_mode_functions[RenderingServerEnums::SHADER_MAX][5] = {
	{ "global", "constants", "vertex", "fragment", "light" },
	{ "global", "constants", "vertex", "fragment", "light" },
	{ "global", "constants", "start", "process", nullptr },
	{ "global", "constants", "sky", nullptr, nullptr },
	{ "global", "constants", "fog", nullptr, nullptr },
	{ "global", "constants", "blit", nullptr, nullptr },
};

// Entry points that allow discard: the fragment and light functions of spatial and canvas_item.
bool shader_function_can_discard(int p_mode, const StringName &p_function) {
	// The comparison relies on spatial and canvas_item being the two lowest modes; a change to the
	// order of the enum must be matched here.
	return p_mode <= RenderingServerEnums::SHADER_CANVAS_ITEM && (p_function == StringName("fragment") || p_function == StringName("light"));
}

// mode indexes mode_tables directly, and stencil picks between that mode's two lists, modes and
// stencil_modes. The constructor copies the rows in order, so row order is the order callers see.
struct ShaderModeRow {
	uint8_t mode;
	bool stencil;
	const char *name;
	const char *options; // space-separated, empty for a plain mode
};

// A name may recur with other options in another mode, as "blend" does for 0, 1 and 5. Mode 4 has
// no row, so both its lists stay empty after construction.
const ShaderModeRow shader_mode_rows[] = {
	{ 0, false, "blend", "mix add sub mul premul_alpha" },
	{ 0, false, "depth_draw", "opaque always never" },
	{ 0, false, "depth_prepass_alpha", "" },
	{ 0, false, "depth_test", "default disabled inverted" },
	{ 0, false, "sss_mode_skin", "" },
	{ 0, false, "cull", "back front disabled" },
	{ 0, false, "unshaded", "" },
	{ 0, false, "wireframe", "" },
	{ 0, false, "diffuse", "lambert lambert_wrap burley toon" },
	{ 0, false, "specular", "schlick_ggx toon disabled" },
	{ 0, false, "skip_vertex_transform", "" },
	{ 0, false, "world_vertex_coords", "" },
	{ 0, false, "ensure_correct_normals", "" },
	{ 0, false, "shadows_disabled", "" },
	{ 0, false, "ambient_light_disabled", "" },
	{ 0, false, "shadow_to_opacity", "" },
	{ 0, false, "vertex_lighting", "" },
	{ 0, false, "particle_trails", "" },
	{ 0, false, "alpha_to_coverage", "" },
	{ 0, false, "alpha_to_coverage_and_one", "" },
	{ 0, false, "debug_shadow_splits", "" },
	{ 0, false, "fog_disabled", "" },
	{ 0, false, "specular_occlusion_disabled", "" },
	{ 0, true, "read", "" },
	{ 0, true, "write", "" },
	{ 0, true, "write_depth_fail", "" },
	{ 0, true, "compare", "always less equal less_or_equal greater not_equal greater_or_equal" },
	{ 1, false, "skip_vertex_transform", "" },
	{ 1, false, "blend", "mix add sub mul premul_alpha disabled" },
	{ 1, false, "unshaded", "" },
	{ 1, false, "light_only", "" },
	{ 1, false, "world_vertex_coords", "" },
	{ 2, false, "collision_use_scale", "" },
	{ 2, false, "disable_force", "" },
	{ 2, false, "disable_velocity", "" },
	{ 2, false, "keep_data", "" },
	{ 3, false, "use_half_res_pass", "" },
	{ 3, false, "use_quarter_res_pass", "" },
	{ 3, false, "disable_fog", "" },
	{ 3, false, "use_debanding", "" },
	{ 5, false, "blend", "mix add sub mul disabled" },
};

SL::StageFunctionInfo stage_function(SL::DataType p_return, std::initializer_list<std::pair<const char *, SL::DataType>> p_arguments) {
	SL::StageFunctionInfo info;
	info.return_type = p_return;
	for (const auto &argument : p_arguments) {
		SL::StageFunctionInfo::Argument a;
		a.name = argument.first;
		a.type = argument.second;
		info.arguments.push_back(a);
	}
	return info;
}

// values stays empty unless p_has_value is set, so a built-in without a value can be told from one
// whose value is 0.
SL::BuiltInInfo built_in(SL::DataType p_type, bool p_constant, float p_value = 0.0f, bool p_has_value = false) {
	SL::BuiltInInfo info;
	info.type = p_type;
	info.constant = p_constant;
	if (p_has_value) {
		SL::Scalar scalar;
		scalar.real = p_value;
		info.values.push_back(scalar);
	}
	return info;
}

// Math constants as 32-bit floats; only the spatial mode gives them values.
constexpr float SHADER_PI = 3.14159265358979323846f;
constexpr float SHADER_TAU = 6.28318530717958647692f;
constexpr float SHADER_E = 2.71828182845904523536f;

} // namespace

ShaderTypes *ShaderTypes::singleton = nullptr;

ShaderTypes::ShaderTypes() {
	singleton = this;
	for (int mode = 0; mode < RenderingServerEnums::SHADER_MAX; mode++) {
		ModeTables &tables = mode_tables[mode];
		for (const char *function : shader_mode_functions[mode]) {
			// Null entries pad the shorter rows to five names and must not become functions.
			if (function) {
				tables.functions.insert(function, SL::FunctionInfo());
			}
		}
		// Every mode but spatial gets TIME and the three constants here, marked constant and
		// without values. Spatial constants are handled in the row loop below, where they can
		// carry a value.
		if (mode != RenderingServerEnums::SHADER_SPATIAL) {
			tables.functions[StringName("global")].built_ins.insert("TIME", built_in(SL::TYPE_FLOAT, true));
			HashMap<StringName, SL::BuiltInInfo> &constants = tables.functions[StringName("constants")].built_ins;
			for (const char *name : { "PI", "TAU", "E" }) {
				constants.insert(name, built_in(SL::TYPE_FLOAT, true));
			}
		}
	}

	for (const ShaderBuiltInRow &row : shader_built_in_rows) {
		SL::BuiltInInfo info = built_in(row.type, row.read_only);
		// A "TAU" row ends up with SHADER_TAU as the one entry in values. A name other than the
		// three falls through to SHADER_E, but the last argument is then false, so that number is
		// not stored.
		if (row.mode == RenderingServerEnums::SHADER_SPATIAL && String(row.function) == "constants") {
			const String name = row.name;
			const float value = name == "PI" ? SHADER_PI : (name == "TAU" ? SHADER_TAU : SHADER_E);
			info = built_in(row.type, row.read_only, value, name == "PI" || name == "TAU" || name == "E");
		}
		// operator[] creates a function entry if the row names one that is missing from
		// shader_mode_functions, so a misspelled name would add a function rather than fail.
		mode_tables[row.mode].functions[StringName(row.function)].built_ins.insert(row.name, info);
	}

	// Runs after the rows so that a function added there is flagged too. "global" and "constants"
	// keep their defaults because they are not entry points.
	for (int mode = 0; mode < RenderingServerEnums::SHADER_MAX; mode++) {
		for (KeyValue<StringName, SL::FunctionInfo> &function : mode_tables[mode].functions) {
			const String name = function.key;
			if (name != "global" && name != "constants") {
				function.value.main_function = true;
				function.value.can_discard = shader_function_can_discard(mode, function.key);
			}
		}
	}

	// Stage functions, each entered in both functions that offer it.
	for (const char *function : { "fragment", "light" }) {
		HashMap<StringName, SL::StageFunctionInfo> &stage = mode_tables[RenderingServerEnums::SHADER_CANVAS_ITEM].functions[StringName(function)].stage_functions;
		stage.insert("texture_sdf", stage_function(SL::TYPE_FLOAT, { { "sdf_pos", SL::TYPE_VEC2 } }));
		stage.insert("sdf_to_screen_uv", stage_function(SL::TYPE_VEC2, { { "sdf_pos", SL::TYPE_VEC2 } }));
		stage.insert("texture_sdf_normal", stage_function(SL::TYPE_VEC2, { { "sdf_pos", SL::TYPE_VEC2 } }));
		stage.insert("screen_uv_to_sdf", stage_function(SL::TYPE_VEC2, { { "uv", SL::TYPE_VEC2 } }));
	}
	for (const char *function : { "start", "process" }) {
		mode_tables[RenderingServerEnums::SHADER_PARTICLES].functions[StringName(function)].stage_functions.insert("emit_subparticle",
				stage_function(SL::TYPE_BOOL, { { "xform", SL::TYPE_MAT4 }, { "velocity", SL::TYPE_VEC3 }, { "color", SL::TYPE_VEC4 }, { "custom", SL::TYPE_VEC4 }, { "flags", SL::TYPE_UINT } }));
	}

	for (const ShaderModeRow &row : shader_mode_rows) {
		SL::ModeInfo info;
		info.name = row.name;
		// Splitting with false drops empty pieces, so a row with no options yields an empty list,
		// while "opaque always never" yields three entries.
		for (const String &option : String(row.options).split(" ", false)) {
			info.options.push_back(option);
		}
		(row.stencil ? mode_tables[row.mode].stencil_modes : mode_tables[row.mode].modes).push_back(info);
	}

	// The position of a name must equal its ShaderMode value, because get_type_name finds the name
	// by counting through shader_types_list.
	static const char *const names[RenderingServerEnums::SHADER_MAX] = { "spatial", "canvas_item", "particles", "sky", "fog", "texture_blit" };
	for (const char *name : names) {
		shader_types_list.push_back(name);
	}
	for (const String &name : shader_types_list) {
		shader_types.insert(name);
	}
}

// Clears the pointer only if it still names this instance, so destroying an older object doesn't
// drop a newer one that the constructor has put in its place.
ShaderTypes::~ShaderTypes() {
	if (singleton == this) {
		singleton = nullptr;
	}
}

// Counts through the list until the position equals the mode: 2 gives the third name, "particles".
// A negative or too large mode matches no position and gives an empty string.
String ShaderTypes::get_type_name(RenderingServerEnums::ShaderMode p_mode) const {
	int index = 0;
	for (const String &name : shader_types_list) {
		if (index++ == int(p_mode)) {
			return name;
		}
	}
	return String();
}

namespace {
// Out-of-range modes read these empty tables.
const HashMap<StringName, ShaderLanguage::FunctionInfo> no_functions;
// The getters return references, so the fallback has to outlive the call, which objects at
// namespace scope do.
const Vector<ShaderLanguage::ModeInfo> no_modes;
} // namespace

// The reference points into mode_tables itself. A later set_mode_tables for the same mode changes
// what it shows, so pointers to single entries must not be kept across that call.
const HashMap<StringName, ShaderLanguage::FunctionInfo> &ShaderTypes::get_functions(RenderingServerEnums::ShaderMode p_mode) const {
	CHECK_INDEX_V(int(p_mode), int(RenderingServerEnums::SHADER_MAX), no_functions);
	return mode_tables[p_mode].functions;
}

const Vector<ShaderLanguage::ModeInfo> &ShaderTypes::get_modes(RenderingServerEnums::ShaderMode p_mode) const {
	CHECK_INDEX_V(int(p_mode), int(RenderingServerEnums::SHADER_MAX), no_modes);
	return mode_tables[p_mode].modes;
}

// After construction only mode 0 has entries here, taken from the rows with stencil set: read,
// write, write_depth_fail and compare.
const Vector<ShaderLanguage::ModeInfo> &ShaderTypes::get_stencil_modes(RenderingServerEnums::ShaderMode p_mode) const {
	CHECK_INDEX_V(int(p_mode), int(RenderingServerEnums::SHADER_MAX), no_modes);
	return mode_tables[p_mode].stencil_modes;
}

// Replaces all three tables of one mode together; nothing is merged with what the constructor
// built. main_function and can_discard are taken from p_functions as they are, so the caller must
// have set them.
void ShaderTypes::set_mode_tables(RenderingServerEnums::ShaderMode p_mode, const HashMap<StringName, ShaderLanguage::FunctionInfo> &p_functions,
		const Vector<ShaderLanguage::ModeInfo> &p_modes, const Vector<ShaderLanguage::ModeInfo> &p_stencil_modes) {
	CHECK_INDEX(int(p_mode), int(RenderingServerEnums::SHADER_MAX));
	mode_tables[p_mode].functions = p_functions;
	mode_tables[p_mode].modes = p_modes;
	mode_tables[p_mode].stencil_modes = p_stencil_modes;
}
