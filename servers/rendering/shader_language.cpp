// ShaderLanguage: construction, the reset between compiles (which frees the node pool), the error
// record that keeps the first error of a compile, and the texts of the language's vocabulary.
#include "servers/rendering/shader_language.h"

#include "core/string/translation_server.h"
#include "core/variant/variant.h"

namespace {

// Resets the compiler's state, records errors and names types and operators. Message helpers
// translate a pattern, fill in its values and pass the result to _set_error, which keeps only the
// first message until clear runs. Since clear also frees the nodes, pointers into the tree must
// not be used after it. The constructor and destructor both go through clear, so a new object and
// a reset one start from the same values.
String tr_format(const char *p_format) {
	// Translation gets the unfilled pattern, so the lookup text stays the same whatever names are
	// inserted; callers apply vformat afterwards.
	return TranslationServer::translate_text(String(p_format));
}

} // namespace

ShaderLanguage::ShaderLanguage() {
	clear();
}

ShaderLanguage::~ShaderLanguage() {
	clear();
}

void ShaderLanguage::clear() {
	char_index = 0;
	current_line = 1;
	include_positions.clear();
	// The list must hold at least one entry, because _set_error writes to its last one.
	include_positions.push_back(FilePosition());
	handled_include_markers.clear();

	current_uniform_group = String();
	shader_type_name = StringName();
	current_function = StringName();
	last_identifier = StringName();
	last_identifier_kind = IDENTIFIER_MAX;
	in_global_constant = false;
	current_call_tag = CALL_TAG_GLOBAL;
	nesting_depth = 0;
	overload_count.clear();
	calls_info.clear();

	error_set = false;
	error_text = String();
	error_line = 0;

	// The tree's pointers are non-owning: the pool list is the one owner of every node.
	while (nodes) {
		// The link is read before the node is deleted, as it lies inside that node.
		Node *next = nodes->next;
		memdelete(nodes);
		nodes = next;
	}
	shader = nullptr;
}

void ShaderLanguage::_set_error(const String &p_message) {
	// Later errors are often consequences of the first, so the first message and its line stay.
	if (error_set) {
		return;
	}
	error_set = true;
	error_text = p_message;
	error_line = current_line;
	include_positions.write[include_positions.size() - 1].line = current_line;
}

void ShaderLanguage::_set_expected_error(const String &p_what) {
	_set_error(vformat(tr_format("Expected a '%s'."), p_what));
}

void ShaderLanguage::_set_expected_either_error(const String &p_first, const String &p_second) {
	_set_error(vformat(tr_format("Expected a '%s' or '%s'."), p_first, p_second));
}

void ShaderLanguage::_set_expected_after_error(const String &p_what, const String &p_after) {
	_set_error(vformat(tr_format("Expected a '%s' after '%s'."), p_what, p_after));
}

void ShaderLanguage::_set_redefinition_error(const String &p_name) {
	_set_error(vformat(tr_format("Redefinition of '%s'."), p_name));
}

bool ShaderLanguage::_enter_nesting() {
	// A refused call leaves nesting_depth unchanged, so only a successful call has a level to give
	// back. The limit bounds how deep the nesting can go.
	if (nesting_depth >= MAX_NESTING_DEPTH) {
		_set_error(vformat(tr_format("Expressions and blocks are nested too deeply (more than %d levels)."), MAX_NESTING_DEPTH));
		return false;
	}
	nesting_depth++;
	return true;
}

void ShaderLanguage::_set_parser_bug_error() {
	_set_error("Parser bug.");
}

bool ShaderLanguage::_check_datatype_match(DataType p_type_a, const String &p_name_a, int p_array_size_a, DataType p_type_b, const String &p_name_b, int p_array_size_b) {
	// When either side is a struct, the names decide instead of the type values, since all structs
	// share TYPE_STRUCT. Array sizes must be equal in every case.
	const bool struct_compare = p_type_a == TYPE_STRUCT || p_type_b == TYPE_STRUCT;
	const bool types_match = struct_compare ? p_name_a == p_name_b : p_type_a == p_type_b;
	if (types_match && p_array_size_a == p_array_size_b) {
		return true;
	}
	auto side_text = [](DataType p_type, const String &p_name, int p_array_size) {
		String text = p_type == TYPE_STRUCT ? p_name : get_datatype_name(p_type);
		if (p_array_size > 0) {
			text += "[" + itos(p_array_size) + "]";
		}
		return text;
	};
	// Side A is the target and side B the source, hence the swapped order. Assigning a vec3 array
	// of 2 to a float reads "Invalid assignment of 'vec3[2]' to 'float'."
	_set_error(vformat(tr_format("Invalid assignment of '%s' to '%s'."), side_text(p_type_b, p_name_b, p_array_size_b), side_text(p_type_a, p_name_a, p_array_size_a)));
	return false;
}

String ShaderLanguage::get_datatype_name(DataType p_type) {
	// Indexed by enum value, so the order must follow DataType. TYPE_MAX has an entry too, which
	// is why the bound check below lets it through.
	static const char *const names[TYPE_MAX + 1] = {
		"void", "bool", "bvec2", "bvec3", "bvec4", "int", "ivec2", "ivec3", "ivec4", "uint", "uvec2",
		"uvec3", "uvec4", "float", "vec2", "vec3", "vec4", "mat2", "mat3", "mat4", "sampler2D",
		"isampler2D", "usampler2D", "sampler2DArray", "isampler2DArray", "usampler2DArray", "sampler3D",
		"isampler3D", "usampler3D", "samplerCube", "samplerCubeArray", "samplerExternalOES", "struct",
		"invalid"
	};
	if (int(p_type) < 0 || int(p_type) > TYPE_MAX) {
		return String();
	}
	return names[p_type];
}

String ShaderLanguage::qualifier_text(ArgumentQualifier p_qualifier) {
	switch (p_qualifier) {
		case ARGUMENT_QUALIFIER_IN:
			return "in";
		case ARGUMENT_QUALIFIER_OUT:
			return "out";
		case ARGUMENT_QUALIFIER_INOUT:
			return "inout";
	}
	return String();
}

String ShaderLanguage::get_operator_text(Operator p_op) {
	// Indexed by enum value. Repeated texts such as "-" and "++" belong to different operators and
	// must keep their places; OP_STRUCT and anything above it give an empty string.
	static const char *const texts[OP_STRUCT] = {
		"==", "!=", "<", "<=", ">", ">=", "&&", "||", "!", "-", "+", "-", "*", "/", "%", "<<", ">>",
		"=", "+=", "-=", "*=", "/=", "%=", "<<=", ">>=", "&=", "|=", "^=", "&", "|", "^", "~", "++",
		"--", "?", ":", "++", "--", "()", "construct"
	};
	if (int(p_op) < 0 || int(p_op) >= OP_STRUCT) {
		return String();
	}
	return texts[p_op];
}
