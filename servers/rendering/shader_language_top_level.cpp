// ShaderLanguage top level: the compile entry, the shader_type line, render and stencil mode
// lists, structs, uniform groups, varyings and the final varying checks. Every check records one
// message (the first of a compile wins) and stops the parse with ERR_PARSE_ERROR.
#include "servers/rendering/shader_language.h"
#include "servers/rendering/shader_language_internal.h"

#include "core/string/translation_server.h"
#include "core/variant/variant.h"
#include "servers/rendering/renderer_compositor.h"
#include "servers/rendering/shader_types.h"
#include "servers/rendering/storage/utilities.h"

namespace {

using shader_language_internal::tr_text;
using shader_language_internal::is_precision_token;
using shader_language_internal::precision_of;

// The range test depends on the enum keeping bool and bvec2 to bvec4 side by side, the order in
// which the type table lists them.
bool is_boolean_type(ShaderLanguage::DataType p_type) {
	return p_type >= ShaderLanguage::TYPE_BOOL && p_type <= ShaderLanguage::TYPE_BVEC4;
}

// One range covers int, ivec, uint and uvec, because the unsigned types directly follow the signed
// ones in the enum.
bool is_integer_type(ShaderLanguage::DataType p_type) {
	return p_type >= ShaderLanguage::TYPE_INT && p_type <= ShaderLanguage::TYPE_UVEC4;
}

// Varying slots the renderer offers; 31 when no renderer exists.
int64_t maximum_varyings() {
	// Both lookups can give null, and either one leads to the fallback of 31.
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	RendererUtilities *utilities = compositor ? compositor->get_utilities() : nullptr;
	return utilities ? int64_t(utilities->get_maximum_shader_varyings()) : 31;
}

} // namespace

// Copies the settings of p_info into members, creates the root node and runs the top-level parse
// over the text. clear() has to come first, because the fields filled below it must survive. The
// result is held in a local so that the cleanup after the parse also happens when the parse fails.
Error ShaderLanguage::compile(const String &p_code, const ShaderCompileInfo &p_info) {
	clear();
	source_text = p_code;
	is_include_text = p_info.is_include;
	global_shader_uniform_get_type_func = p_info.global_shader_uniform_type_func;
	varying_function_names = p_info.varying_function_names;
	base_varying_index = p_info.base_varying_index;
	// The root must exist before parsing starts, since the declaration parsers write their modes,
	// structs and varyings straight into it.
	shader = new_node<ShaderNode>();
	const Error result = _parse_top_level(p_info.functions, p_info.render_modes, p_info.stencil_modes, p_info.shader_types);
	// _parse_top_level points this at the caller's function map. It is reset here so that no
	// pointer into p_info outlives the call.
	stage_functions_map = nullptr;
	return result;
}

// Quotes each type and joins them with commas for the error messages: a set holding sky and fog
// gives 'sky', 'fog'. An empty set gives an empty text.
String ShaderLanguage::_shader_type_list_text(const HashSet<String> &p_shader_types) {
	String text;
	for (const String &type : p_shader_types) {
		if (!text.is_empty()) {
			text += ", ";
		}
		text += "'" + type + "'";
	}
	return text;
}

// The result is inverted with respect to the name: true means the modifier was refused and an
// error was recorded, so callers stop on true. A declaration without a modifier arrives as
// PRECISION_DEFAULT and passes whatever its type is.
bool ShaderLanguage::_check_precision_allowed(DataType p_type, DataPrecision p_precision) {
	if (p_precision == PRECISION_DEFAULT) {
		return false;
	}
	if (is_boolean_type(p_type)) {
		_set_error(tr_text("The precision modifier cannot be used on boolean types."));
		return true;
	}
	if (p_type == TYPE_STRUCT) {
		_set_error(tr_text("The precision modifier cannot be used on structs."));
		return true;
	}
	return false;
}

// Searches the built-ins of every entry in p_functions, so a name that is built in for just one
// stage is still reported. The global function names are consulted only when
// p_check_global_functions is set.
bool ShaderLanguage::has_builtin(const HashMap<StringName, FunctionInfo> &p_functions, const StringName &p_name, bool p_check_global_functions) {
	if (p_check_global_functions && get_global_builtin_function_names().has(p_name)) {
		return true;
	}
	for (const KeyValue<StringName, FunctionInfo> &function : p_functions) {
		if (!function.value.built_ins.is_empty() && function.value.built_ins.has(p_name)) {
			return true;
		}
	}
	return false;
}

// Handles a single mode name; _parse_mode_declaration loops over the commas. r_defined_groups maps
// a mode with options to the full name that set it, which is how a second, different option of the
// same mode is caught.
Error ShaderLanguage::_parse_mode_list(bool p_stencil, const Vector<ModeInfo> &p_modes, HashMap<String, String> &r_defined_groups) {
	const StringName name = _read_cursor_identifier();
	if (name == StringName()) {
		_set_error(tr_text(p_stencil ? "Expected an identifier for stencil mode." : "Expected an identifier for render mode."));
		return ERR_PARSE_ERROR;
	}
	Vector<StringName> &declared = p_stencil ? shader->stencil_modes : shader->render_modes;
	// This test precedes the group test, so writing the very same mode twice is reported as a
	// duplicate and not as a redefinition.
	if (declared.has(name)) {
		_set_error(vformat(tr_text(p_stencil ? "Duplicated stencil mode: '%s'." : "Duplicated render mode: '%s'."), name));
		return ERR_PARSE_ERROR;
	}

	// An include does not know its shader type: it accepts the modes of every type.
	Vector<const Vector<ModeInfo> *> lists;
	// Without a ShaderTypes singleton an include falls back to the list the caller passed.
	if (is_include_text && ShaderTypes::get_singleton()) {
		for (int mode = 0; mode < RenderingServerEnums::SHADER_MAX; mode++) {
			const RenderingServerEnums::ShaderMode shader_mode = RenderingServerEnums::ShaderMode(mode);
			lists.push_back(p_stencil ? &ShaderTypes::get_singleton()->get_stencil_modes(shader_mode) : &ShaderTypes::get_singleton()->get_modes(shader_mode));
		}
	} else {
		lists.push_back(&p_modes);
	}

	const String written = name;
	bool found = false;
	for (const Vector<ModeInfo> *list : lists) {
		for (const ModeInfo &mode : *list) {
			const String mode_name = mode.name;
			// The whole name must match: a plain mode exactly, a mode with options as name_option.
			if (mode.options.is_empty()) {
				if (written == mode_name) {
					found = true;
					break;
				}
				continue;
			}
			// Example: for a mode blend with options mix and add, blend_add has the prefix blend_
			// and the rest, from index 6, is add, which is an option. For blend_other the rest is
			// not an option, so the search goes on with the next mode.
			if (!written.begins_with(mode_name + "_") || !mode.options.has(StringName(written.substr(mode_name.length() + 1)))) {
				continue;
			}
			// A mode with options can be set once: after blend_mix, blend_add finds blend already
			// in the map and fails with both names in the message.
			if (r_defined_groups.has(mode_name)) {
				_set_error(vformat(tr_text(p_stencil ? "Redefinition of stencil mode: '%s'. The '%s' mode has already been set to '%s'." : "Redefinition of render mode: '%s'. The '%s' mode has already been set to '%s'."), written, mode_name, r_defined_groups[mode_name]));
				return ERR_PARSE_ERROR;
			}
			r_defined_groups.insert(mode_name, written);
			found = true;
			break;
		}
		// The search must end at the first list that accepts the name. For an include, several
		// shader types can offer the same mode, and a later list would find the group entry just
		// inserted and report a false redefinition.
		if (found) {
			break;
		}
	}
	if (!found) {
		_set_error(vformat(tr_text(p_stencil ? "Invalid stencil mode: '%s'." : "Invalid render mode: '%s'."), written));
		return ERR_PARSE_ERROR;
	}
	// The name is recorded only once it has been accepted, so the list holds no invalid modes.
	declared.push_back(name);
	return OK;
}

// Runs after the keyword has been consumed and reads up to and including the semicolon. The body
// runs before the comma test, so an empty list or a trailing comma fails in _parse_mode_list for
// want of an identifier.
Error ShaderLanguage::_parse_mode_declaration(bool p_stencil, const Vector<ModeInfo> &p_modes, HashMap<String, String> &r_defined_groups) {
	// render_mode a, b, ...; or stencil_mode a, 5, ...; (a stencil list may hold one reference value).
	ShaderToken token;
	do {
		// A token has to be read to tell a reference number from a mode name. Names are read from
		// the cursor by _read_cursor_identifier, so the scanner must go back to this position
		// before _parse_mode_list runs.
		const ScanPosition position = _save_scan_position();
		token = _scan_token();
		if (p_stencil && (token.kind == TK_INT_CONSTANT || token.kind == TK_UINT_CONSTANT)) {
			const String text = String::num_int64(shader_language_internal::literal_as_int64(token.value));
			// -1 stands for no reference value yet. It cannot clash with a real one, because
			// accepted values lie between 0 and 255.
			if (shader->stencil_reference != -1) {
				_set_error(vformat(tr_text("Duplicated stencil mode reference value: '%s'."), text));
				return ERR_PARSE_ERROR;
			}
			if (token.value < 0) {
				_set_error(vformat(tr_text("Stencil mode reference value cannot be negative: '%s'."), text));
				return ERR_PARSE_ERROR;
			}
			// 255 is still accepted, 256 is the first value refused.
			if (token.value > 255) {
				_set_error(vformat(tr_text("Stencil mode reference value cannot be greater than 255: '%s'."), text));
				return ERR_PARSE_ERROR;
			}
			shader->stencil_reference = int(token.value);
		} else {
			_restore_scan_position(position);
			if (_parse_mode_list(p_stencil, p_modes, r_defined_groups) != OK) {
				return ERR_PARSE_ERROR;
			}
		}
		token = _scan_token();
	} while (token.kind == TK_COMMA);
	if (token.kind != TK_SEMICOLON) {
		_set_error(vformat(tr_text("Unexpected token: '%s'."), get_token_text(token)));
		return ERR_PARSE_ERROR;
	}
	return OK;
}

// Starts after the struct keyword and ends after the closing semicolon. The struct is registered
// as the very last step, so a failed parse leaves no half-built entry, and a member of the
// struct's own type is not found in shader->structs while the body is being read.
Error ShaderLanguage::_parse_struct_declaration() {
	// Array sizes inside structs are parsed with this empty set, whereas varyings pass the real
	// built-in constants of the shader type.
	static const FunctionInfo no_constants;
	ShaderToken token = _scan_token();
	if (token.kind != TK_IDENTIFIER) {
		_set_error(tr_text("Expected a struct identifier."));
		return ERR_PARSE_ERROR;
	}
	const StringName struct_name = token.text;
	if (shader->structs.has(struct_name) || shader->constants.has(struct_name)) {
		_set_redefinition_error(String(struct_name));
		return ERR_PARSE_ERROR;
	}
	if (_scan_token().kind != TK_CURLY_BRACKET_OPEN) {
		_set_expected_error("{");
		return ERR_PARSE_ERROR;
	}
	StructNode *struct_node = new_node<StructNode>();
	HashSet<StringName> member_names;
	int member_count = 0;

	while (true) {
		token = _scan_token();
		if (token.kind == TK_CURLY_BRACKET_CLOSE) {
			break;
		}
		// Only a definition inside the body is refused here. A member whose type is a struct
		// declared earlier is accepted by the lookup below.
		if (token.kind == TK_STRUCT) {
			_set_error(tr_text("Nested structs are not allowed."));
			return ERR_PARSE_ERROR;
		}
		DataPrecision precision = PRECISION_DEFAULT;
		if (is_precision_token(token.kind)) {
			precision = precision_of(token.kind);
			token = _scan_token();
		}
		DataType type = TYPE_VOID;
		StringName member_struct_name;
		if (token.kind == TK_IDENTIFIER && shader->structs.has(token.text)) {
			type = TYPE_STRUCT;
			member_struct_name = token.text;
		} else if (is_token_datatype(token.kind)) {
			type = get_token_datatype(token.kind);
		} else {
			_set_error(tr_text("Expected data type."));
			return ERR_PARSE_ERROR;
		}
		if (_check_precision_allowed(type, precision)) {
			return ERR_PARSE_ERROR;
		}
		// TYPE_STRUCT passes this test; void and the sampler types do not.
		if (type == TYPE_VOID || is_sampler_type(type)) {
			_set_error(vformat(tr_text("A '%s' data type is not allowed here."), get_datatype_name(type)));
			return ERR_PARSE_ERROR;
		}

		// A size before the names applies to every name of this list.
		int list_size = 0;
		token = _scan_token();
		if (token.kind == TK_BRACKET_OPEN) {
			if (_parse_array_size_clause(nullptr, no_constants, true, nullptr, &list_size, nullptr) != OK) {
				return ERR_PARSE_ERROR;
			}
			token = _scan_token();
		} else if (token.kind != TK_IDENTIFIER) {
			_set_error(tr_text("Expected an identifier or '['."));
			return ERR_PARSE_ERROR;
		}
		// Reads the comma-separated names that share one type. With float a, b[3]; member a keeps
		// array size 0 and b gets 3, while float[2] a, b; gives both names the size 2 from
		// list_size.
		while (true) {
			if (token.kind != TK_IDENTIFIER) {
				_set_error(tr_text("Expected an identifier."));
				return ERR_PARSE_ERROR;
			}
			if (member_names.has(token.text)) {
				_set_redefinition_error(String(token.text));
				return ERR_PARSE_ERROR;
			}
			member_names.insert(token.text);
			MemberNode *member = new_node<MemberNode>();
			member->precision = precision;
			member->datatype = type;
			member->struct_name = member_struct_name;
			member->name = token.text;
			// Starts from the size of the whole list; a bracket after the name hands this same
			// field to the size parser.
			member->array_size = list_size;

			token = _scan_token();
			if (token.kind == TK_BRACKET_OPEN) {
				if (_parse_array_size_clause(nullptr, no_constants, true, nullptr, &member->array_size, nullptr) != OK) {
					return ERR_PARSE_ERROR;
				}
				token = _scan_token();
			}
			if (token.kind != TK_COMMA && token.kind != TK_SEMICOLON) {
				_set_expected_either_error(",", ";");
				return ERR_PARSE_ERROR;
			}
			// The member joins the struct only after its separator has been checked, so members
			// keep their source order and broken ones stay out.
			struct_node->members.push_back(member);
			member_count++;
			if (token.kind == TK_SEMICOLON) {
				break;
			}
			token = _scan_token();
		}
	}
	// Reached with a count of 0 when the closing bracket directly follows the opening one.
	if (member_count == 0) {
		_set_error(tr_text("Empty structs are not allowed."));
		return ERR_PARSE_ERROR;
	}
	if (_scan_token().kind != TK_SEMICOLON) {
		_set_expected_error(";");
		return ERR_PARSE_ERROR;
	}
	ShaderNode::Struct record;
	record.name = struct_name;
	record.shader_struct = struct_node;
	// The same record goes into the map for lookup by name and into vstructs, which keeps the
	// order of declaration.
	shader->structs.insert(struct_name, record);
	shader->vstructs.push_back(record);
	return OK;
}

// Opens or closes the group kept in current_uniform_group, which stays in force until the next
// such line. Names joined by periods become a path: a.b.c; is stored as a/b/c. A semicolon
// straight after the keyword closes the group.
Error ShaderLanguage::_parse_uniform_group() {
	ShaderToken token = _scan_token();
	if (token.kind == TK_IDENTIFIER) {
		String group = token.text;
		token = _scan_token();
		while (token.kind == TK_PERIOD) {
			token = _scan_token();
			if (token.kind != TK_IDENTIFIER) {
				_set_error(tr_text("Expected an uniform subgroup identifier."));
				return ERR_PARSE_ERROR;
			}
			group += "/" + String(token.text);
			token = _scan_token();
		}
		if (token.kind != TK_SEMICOLON) {
			_set_expected_either_error(";", ".");
			return ERR_PARSE_ERROR;
		}
		// Assigned only after the semicolon was seen, so a malformed line does not change the
		// current group.
		current_uniform_group = group;
		return OK;
	}
	if (token.kind == TK_SEMICOLON) {
		// Closing needs an open group, so a second closing line in a row is an error too.
		if (current_uniform_group.is_empty()) {
			_set_error(tr_text("Group needs to be opened before."));
			return ERR_PARSE_ERROR;
		}
		current_uniform_group = String();
		return OK;
	}
	// The message mentions the semicolon only while a group is open, because only then would it
	// have been accepted.
	_set_error(tr_text(current_uniform_group.is_empty() ? "Expected an uniform group identifier." : "Expected an uniform group identifier or `;`."));
	return ERR_PARSE_ERROR;
}

// Parses the optional precision, the type, an optional array size and the name, with p_uniform
// choosing between the uniform and the varying rules. On entry r_token is the first token after
// the qualifiers; on success it is the name, and the caller scans on from there. r_precision and
// r_array_size are written only when the source states them, so the caller must initialise both.
Error ShaderLanguage::_parse_global_variable_head(ShaderToken &r_token, bool p_uniform, DataInterpolation p_interpolation, const FunctionInfo &p_constants, DataPrecision &r_precision, DataType &r_type, int &r_array_size, StringName &r_name) {
	ShaderToken &token = r_token;
	if (is_precision_token(token.kind)) {
		r_precision = precision_of(token.kind);
		token = _scan_token();
	}
	// Struct names arrive as plain identifiers. Testing them before the data type check gives a
	// message about structs instead of the general one about a missing type.
	if (token.kind == TK_IDENTIFIER && shader->structs.has(token.text)) {
		_set_error(vformat(tr_text(p_uniform ? "The '%s' data type is not supported for uniforms." : "The '%s' data type is not allowed here."), "struct"));
		return ERR_PARSE_ERROR;
	}
	if (!is_token_datatype(token.kind)) {
		_set_error(tr_text("Expected data type."));
		return ERR_PARSE_ERROR;
	}
	r_type = get_token_datatype(token.kind);
	if (_check_precision_allowed(r_type, r_precision)) {
		return ERR_PARSE_ERROR;
	}
	if (r_type == TYPE_VOID) {
		_set_error(vformat(tr_text("The '%s' data type is not allowed here."), "void"));
		return ERR_PARSE_ERROR;
	}
	if (!p_uniform) {
		if (p_interpolation != INTERPOLATION_DEFAULT && is_boolean_type(r_type)) {
			_set_error(vformat(tr_text("Interpolation modifier '%s' cannot be used with boolean types."), p_interpolation == INTERPOLATION_FLAT ? "flat" : "smooth"));
			return ERR_PARSE_ERROR;
		}
		// Relies on the enum order: the samplers come after TYPE_MAT4, so they are refused here,
		// while scalars, vectors and matrices pass. Booleans pass as well, provided no
		// interpolation was written.
		if (r_type > TYPE_MAT4) {
			_set_error(tr_text("Invalid data type for varying."));
			return ERR_PARSE_ERROR;
		}
	}

	// A size may stand before the name.
	token = _scan_token();
	if (token.kind == TK_BRACKET_OPEN) {
		if (_parse_array_size_clause(nullptr, p_constants, true, nullptr, &r_array_size, nullptr) != OK) {
			return ERR_PARSE_ERROR;
		}
		token = _scan_token();
		if (token.kind != TK_IDENTIFIER) {
			_set_error(tr_text("Expected an identifier."));
			return ERR_PARSE_ERROR;
		}
	} else if (token.kind != TK_IDENTIFIER) {
		_set_error(tr_text("Expected an identifier or '['."));
		return ERR_PARSE_ERROR;
	}
	r_name = token.text;
	// The name must be free among the known identifiers and must not be a built-in of any stage.
	// stage_functions_map is dereferenced without a test, so this method may run only after
	// _parse_top_level has set it.
	if (_find_identifier(nullptr, false, p_constants, r_name) || has_builtin(*stage_functions_map, r_name)) {
		_set_redefinition_error(String(r_name));
		return ERR_PARSE_ERROR;
	}
	return OK;
}

// Runs after the varying keyword. It stores the varying under its name and leaves two checks to
// _check_varyings: the flat rule, which depends on the stage recorded for the varying, and the
// slot total, which needs the complete list.
Error ShaderLanguage::_parse_varying_declaration(const FunctionInfo &p_constants) {
	const String type_name = shader_type_name;
	if (type_name == "particles" || type_name == "sky" || type_name == "fog") {
		_set_error(vformat(tr_text("Varyings cannot be used in '%s' shaders."), type_name));
		return ERR_PARSE_ERROR;
	}
	ShaderNode::Varying varying;
	varying.interpolation = INTERPOLATION_DEFAULT;
	ShaderToken token = _scan_token();
	if (token.kind == TK_INTERPOLATION_FLAT || token.kind == TK_INTERPOLATION_SMOOTH) {
		varying.interpolation = token.kind == TK_INTERPOLATION_FLAT ? INTERPOLATION_FLAT : INTERPOLATION_SMOOTH;
		token = _scan_token();
	}
	StringName name;
	if (_parse_global_variable_head(token, false, varying.interpolation, p_constants, varying.precision, varying.type, varying.array_size, name) != OK) {
		return ERR_PARSE_ERROR;
	}
	// Must be read before the second size clause, which writes to the same field. It only selects
	// the error text: after float[2] a just a semicolon is offered, after float a also an opening
	// bracket.
	const bool size_before_name = varying.array_size > 0;
	// Taken right behind the name. _check_varyings returns the scanner to this place, so that an
	// error found at the end of the source is recorded at the declaration.
	varying.declaration_position = _save_scan_position();

	token = _scan_token();
	if (token.kind == TK_BRACKET_OPEN) {
		if (_parse_array_size_clause(nullptr, p_constants, true, nullptr, &varying.array_size, nullptr) != OK) {
			return ERR_PARSE_ERROR;
		}
		if (_scan_token().kind != TK_SEMICOLON) {
			_set_expected_error(";");
			return ERR_PARSE_ERROR;
		}
	} else if (token.kind != TK_SEMICOLON) {
		if (size_before_name) {
			_set_expected_error(";");
		} else {
			_set_expected_either_error(";", "[");
		}
		return ERR_PARSE_ERROR;
	}
	shader->varyings.insert(name, varying);
	return OK;
}

// Walks the varyings once the source is complete, checking the flat rule and adding up slots. The
// count starts at base_varying_index, so slots below that index are treated as taken.
Error ShaderLanguage::_check_varyings() {
	const int64_t limit = maximum_varyings();
	// Sums in 64 bits: sizes up to 2^31 - 1 must not wrap past the limit.
	int64_t count = base_varying_index;
	for (const KeyValue<StringName, ShaderNode::Varying> &entry : shader->varyings) {
		const ShaderNode::Varying &varying = entry.value;
		// Integer values cannot be interpolated between vertices, hence the flat requirement.
		// Varyings assigned in the fragment stage are exempt from it but still use up slots below.
		if (varying.stage != ShaderNode::Varying::STAGE_ASSIGNED_IN_FRAGMENT && is_integer_type(varying.type) && varying.interpolation != INTERPOLATION_FLAT) {
			_restore_scan_position(varying.declaration_position);
			_set_error(vformat(tr_text("Varying with integer data type must be declared with `%s` interpolation qualifier."), "flat"));
			return ERR_PARSE_ERROR;
		}
		// A scalar or vector takes one slot, a matrix one per column.
		int64_t slots = 1;
		if (varying.type == TYPE_MAT2) {
			slots = 2;
		} else if (varying.type == TYPE_MAT3) {
			slots = 3;
		} else if (varying.type == TYPE_MAT4) {
			slots = 4;
		}
		// An array size of 0 means no array and counts as one element. A mat4 array of 7 needs 7 *
		// 4 = 28 slots.
		const int64_t size = int64_t(MAX(varying.array_size, 1)) * slots;
		// Filling the limit exactly is allowed. With a limit of 31 and 28 slots used, a vec3 array
		// of 3 reaches 31 and passes, while one of 4 would reach 32 and fails.
		if (count + size > limit) {
			_restore_scan_position(varying.declaration_position);
			_set_error(vformat(tr_text("Too many varyings used in shader (%d used, maximum supported is %d)."), count + size, limit));
			return ERR_PARSE_ERROR;
		}
		count += size;
	}
	return OK;
}

// First requires the shader_type line, except in includes, then sets up the state shared by the
// declaration parsers and dispatches on the first token of each declaration until the end of the
// text. The varying checks come last.
Error ShaderLanguage::_parse_top_level(const HashMap<StringName, FunctionInfo> &p_functions, const Vector<ModeInfo> &p_render_modes, const Vector<ModeInfo> &p_stencil_modes, const HashSet<String> &p_shader_types) {
	if (!is_include_text) {
		const String types = _shader_type_list_text(p_shader_types);
		if (_scan_token().kind != TK_SHADER_TYPE) {
			_set_error(vformat(tr_text("Expected '%s' at the beginning of shader. Valid types are: %s."), "shader_type", types));
			return ERR_PARSE_ERROR;
		}
		shader_type_name = _read_cursor_identifier();
		if (shader_type_name == StringName()) {
			_set_error(vformat(tr_text("Expected an identifier after '%s', indicating the type of shader. Valid types are: %s."), "shader_type", types));
			return ERR_PARSE_ERROR;
		}
		if (!p_shader_types.has(shader_type_name)) {
			_set_error(vformat(tr_text("Invalid shader type. Valid types are: %s"), types));
			return ERR_PARSE_ERROR;
		}
		// The token after the name may stand lines further down. Going back here before recording
		// the error places it directly behind the shader type.
		const ScanPosition after_name = _save_scan_position();
		if (_scan_token().kind != TK_SEMICOLON) {
			_restore_scan_position(after_name);
			_set_expected_after_error(";", "shader_type " + String(shader_type_name));
			return ERR_PARSE_ERROR;
		}
	}

	ShaderToken token = _scan_token();
	// Must be set before the loop, because the name check of varyings dereferences it.
	stage_functions_map = &p_functions;
	const String type_name = shader_type_name;
	// An include has no shader_type line, so an empty type name gets the permissive setting. A sky
	// shader may use the fragment built-ins but not discard; particles and fog get neither.
	discard_allowed = type_name.is_empty() || type_name == "canvas_item" || type_name == "spatial";
	fragment_builtins_allowed = discard_allowed || type_name == "sky";
	// The has() test is needed because a missing entry cannot be created in a const map. Without a
	// constants entry an empty set is used.
	const FunctionInfo constants = p_functions.has("constants") ? p_functions["constants"] : FunctionInfo();
	// These maps and the uniform counters live outside the loop, so that conflicts between
	// separate render_mode lines are found and the counting runs over the whole shader.
	HashMap<String, String> defined_render_mode_groups;
	HashMap<String, String> defined_stencil_mode_groups;
	UniformCounters uniform_counters;

	while (token.kind != TK_EOF) {
		Error result = OK;
		switch (token.kind) {
			case TK_STRUCT:
				result = _parse_struct_declaration();
				break;
			case TK_UNIFORM_GROUP:
				result = _parse_uniform_group();
				break;
			case TK_RENDER_MODE:
				result = _parse_mode_declaration(false, p_render_modes, defined_render_mode_groups);
				break;
			case TK_STENCIL_MODE:
				result = _parse_mode_declaration(true, p_stencil_modes, defined_stencil_mode_groups);
				break;
			// In a normal shader this is a second shader_type line; in an include even the first
			// one ends up here.
			case TK_SHADER_TYPE:
				_set_error(tr_text("Shader type is already defined."));
				result = ERR_PARSE_ERROR;
				break;
			case TK_VARYING:
				result = _parse_varying_declaration(constants);
				break;
			case TK_GLOBAL:
			case TK_INSTANCE:
			case TK_UNIFORM:
				result = _parse_uniform_declaration(token.kind, constants, uniform_counters);
				break;
			default:
				// The token already read is passed along, since it is the first part of the
				// declaration.
				result = _parse_global_declaration(token, constants);
				break;
		}
		if (result != OK) {
			return result;
		}
		// Each parser has to consume its declaration completely, because the token read here is
		// taken as the start of the next one.
		token = _scan_token();
	}
	// Reached only when every declaration parsed without an error.
	return _check_varyings();
}
