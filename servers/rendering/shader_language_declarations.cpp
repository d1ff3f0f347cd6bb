// ShaderLanguage top-level declarations: uniforms with their hints and places, global constants,
// function signatures with overloads, and the array forms (size clauses, array literals, typed
// array initializers) that these and the statement parser share.
#include "servers/rendering/shader_language.h"
#include "servers/rendering/shader_language_internal.h"

#include "core/errors/error_macros.h"
#include "core/os/os.h"
#include "core/string/translation_server.h"

namespace {

using shader_language_internal::tr_text;
using shader_language_internal::is_precision_token;

using SL = ShaderLanguage;
using Hint = ShaderLanguage::ShaderNode::Uniform::Hint;
using Uniform = ShaderLanguage::ShaderNode::Uniform;

using shader_language_internal::precision_of;

// _parse_uniform_declaration uses this to refuse matrices as instance uniforms.
bool is_matrix_type(SL::DataType p_type) {
	return p_type == SL::TYPE_MAT2 || p_type == SL::TYPE_MAT3 || p_type == SL::TYPE_MAT4;
}

// The range 113..143 holds 31 values, the same number as the rows of hint_token_rows. A token
// added or removed between the two ends shifts the last value and stops the build here. The table
// must then change too, because a token without a row is reported as an invalid hint.
static_assert(SL::TK_HINT_DEFAULT_WHITE_TEXTURE == 113 && SL::TK_REPEAT_DISABLE == 143, "uniform hint tokens are 113..143");

// What one hint token does to a uniform: a hint value, a filter, a repeat, or its own handling.
struct HintTokenRow {
	// Search key for find_hint_row. Rows are matched by equality, so their order carries no
	// meaning.
	SL::TokenKind token;
	// With -1 the switch in _parse_uniform_hints may still choose a hint, as it does for
	// source_color, whose effect depends on the uniform's type.
	int hint; // Hint, or -1
	int filter; // TextureFilter, or -1
	int repeat; // TextureRepeat, or -1
	// When set, a uniform that is not a sampler is refused after the token's own checks. It is
	// false for source_color, color_conversion_disabled, hint_range and hint_enum because their
	// switch cases test the type themselves, and false for instance_index, which has no type test.
	bool sampler_only;
	// When false, the hint is refused on a uniform with a size. The renderer texture hints have it
	// false, and the slot accounting in _parse_uniform_declaration relies on that: such a uniform
	// has taken exactly one binding.
	bool array_allowed;
};

// In the three middle columns -1 means that the token leaves that setting alone. A row with -1 in
// all three, such as hint_range, gets its effect from its case in _parse_uniform_hints.
const HintTokenRow hint_token_rows[] = {
	{ SL::TK_HINT_DEFAULT_WHITE_TEXTURE, Uniform::HINT_DEFAULT_WHITE, -1, -1, true, false },
	{ SL::TK_HINT_DEFAULT_BLACK_TEXTURE, Uniform::HINT_DEFAULT_BLACK, -1, -1, true, false },
	{ SL::TK_HINT_DEFAULT_TRANSPARENT_TEXTURE, Uniform::HINT_DEFAULT_TRANSPARENT, -1, -1, true, false },
	{ SL::TK_HINT_NORMAL_TEXTURE, Uniform::HINT_NORMAL, -1, -1, true, false },
	{ SL::TK_HINT_ROUGHNESS_NORMAL_TEXTURE, Uniform::HINT_ROUGHNESS_NORMAL, -1, -1, true, false },
	{ SL::TK_HINT_ROUGHNESS_R, Uniform::HINT_ROUGHNESS_R, -1, -1, true, false },
	{ SL::TK_HINT_ROUGHNESS_G, Uniform::HINT_ROUGHNESS_G, -1, -1, true, false },
	{ SL::TK_HINT_ROUGHNESS_B, Uniform::HINT_ROUGHNESS_B, -1, -1, true, false },
	{ SL::TK_HINT_ROUGHNESS_A, Uniform::HINT_ROUGHNESS_A, -1, -1, true, false },
	{ SL::TK_HINT_ROUGHNESS_GRAY, Uniform::HINT_ROUGHNESS_GRAY, -1, -1, true, false },
	{ SL::TK_HINT_ANISOTROPY_TEXTURE, Uniform::HINT_ANISOTROPY, -1, -1, true, false },
	{ SL::TK_HINT_SOURCE_COLOR, -1, -1, -1, false, true },
	{ SL::TK_HINT_COLOR_CONVERSION_DISABLED, -1, -1, -1, false, true },
	{ SL::TK_HINT_RANGE, -1, -1, -1, false, false },
	{ SL::TK_HINT_ENUM, -1, -1, -1, false, false },
	{ SL::TK_HINT_INSTANCE_INDEX, -1, -1, -1, false, false },
	{ SL::TK_HINT_SCREEN_TEXTURE, Uniform::HINT_SCREEN_TEXTURE, -1, -1, true, false },
	{ SL::TK_HINT_NORMAL_ROUGHNESS_TEXTURE, Uniform::HINT_NORMAL_ROUGHNESS_TEXTURE, -1, -1, true, false },
	{ SL::TK_HINT_DEPTH_TEXTURE, Uniform::HINT_DEPTH_TEXTURE, -1, -1, true, false },
	{ SL::TK_HINT_BLIT_SOURCE0, Uniform::HINT_BLIT_SOURCE0, -1, -1, true, false },
	{ SL::TK_HINT_BLIT_SOURCE1, Uniform::HINT_BLIT_SOURCE1, -1, -1, true, false },
	{ SL::TK_HINT_BLIT_SOURCE2, Uniform::HINT_BLIT_SOURCE2, -1, -1, true, false },
	{ SL::TK_HINT_BLIT_SOURCE3, Uniform::HINT_BLIT_SOURCE3, -1, -1, true, false },
	{ SL::TK_FILTER_NEAREST, -1, SL::FILTER_NEAREST, -1, true, true },
	{ SL::TK_FILTER_LINEAR, -1, SL::FILTER_LINEAR, -1, true, true },
	{ SL::TK_FILTER_NEAREST_MIPMAP, -1, SL::FILTER_NEAREST_MIPMAP, -1, true, true },
	{ SL::TK_FILTER_LINEAR_MIPMAP, -1, SL::FILTER_LINEAR_MIPMAP, -1, true, true },
	{ SL::TK_FILTER_NEAREST_MIPMAP_ANISOTROPIC, -1, SL::FILTER_NEAREST_MIPMAP_ANISOTROPIC, -1, true, true },
	{ SL::TK_FILTER_LINEAR_MIPMAP_ANISOTROPIC, -1, SL::FILTER_LINEAR_MIPMAP_ANISOTROPIC, -1, true, true },
	{ SL::TK_REPEAT_ENABLE, -1, -1, SL::REPEAT_ENABLE, true, true },
	{ SL::TK_REPEAT_DISABLE, -1, -1, SL::REPEAT_DISABLE, true, true },
};

// Linear search that returns a pointer into the constant table, so the caller has nothing to free.
// A token that is no hint gives nullptr, which _parse_uniform_hints turns into its error.
const HintTokenRow *find_hint_row(SL::TokenKind p_token) {
	for (const HintTokenRow &row : hint_token_rows) {
		if (row.token == p_token) {
			return &row;
		}
	}
	return nullptr;
}

} // namespace

// Parses one expression and then reduces it, so callers can test the result for a constant: 2 * 3
// can arrive as a single value. The returned node may differ from the parsed one. A failed parse
// gives nullptr with no extra message from here, and the reduction is not run on it.
ShaderLanguage::Node *ShaderLanguage::_parse_folded_expression(BlockNode *p_block, const FunctionInfo &p_function_info) {
	Node *expression = _parse_expression(p_block, p_function_info);
	if (!expression) {
		return nullptr;
	}
	return _reduce_expression(p_block, expression);
}

// Reads one scalar number for hint_range and widens it to float, so the int 10 becomes 10.0. Large
// integers round: 16777217 becomes 16777216. Failure returns false without setting a message,
// because the caller knows which argument was wrong.
bool ShaderLanguage::_read_numeric_constant(const FunctionInfo &p_function_info, float &r_value) {
	Node *expression = _parse_folded_expression(nullptr, p_function_info);
	if (!expression) {
		return false;
	}
	Vector<Scalar> values;
	// A name can survive folding as a variable node. Its values are then fetched by name with no
	// block, so the search starts from the global scope. A name that yields no constant values
	// leaves the vector empty and is refused just below.
	if (expression->type == Node::NODE_TYPE_VARIABLE) {
		_find_identifier(nullptr, false, p_function_info, static_cast<VariableNode *>(expression)->name, nullptr, nullptr, nullptr, nullptr, nullptr, &values);
	} else {
		values = expression->get_values();
	}
	if (values.is_empty()) {
		return false;
	}
	// The union member read must match the datatype, since the same bits mean different things as
	// sint, uint and real. Types other than these three scalars, such as bool or a vector, are
	// refused even though they have values.
	switch (expression->get_datatype()) {
		case TYPE_INT:
			r_value = float(values[0].sint);
			return true;
		case TYPE_UINT:
			r_value = float(values[0].uint);
			return true;
		case TYPE_FLOAT:
			r_value = values[0].real;
			return true;
		default:
			return false;
	}
}

// Parses the rest of a size clause after the caller has consumed '['. On success the closing ']'
// is consumed as well, and the result is either a size of at least 1 in r_array_size or, for an
// empty clause, r_unknown_size set to true with r_array_size left as it was. The result pointers
// may be null when the caller has no use for them.
Error ShaderLanguage::_parse_array_size_clause(BlockNode *p_block, const FunctionInfo &p_function_info, bool p_forbid_unknown_size, Node **r_size_expression, int *r_array_size, bool *r_unknown_size) {
	// The results are also inputs. A declaration passes the same variable for the clause before
	// the name and the one after it, so float[3] a[3] is refused here. Callers must therefore
	// start with 0 and false, not with uninitialized values.
	if ((r_array_size && *r_array_size > 0) || (r_unknown_size && *r_unknown_size)) {
		_set_error(tr_text("Array size is already defined."));
		return ERR_PARSE_ERROR;
	}
	// One token of lookahead tells the empty clause from a sized one. If the token is not ']' it
	// belongs to the size expression and the scanner goes back to it.
	const ScanPosition position = _save_scan_position();
	if (_scan_token().kind == TK_BRACKET_CLOSE) {
		if (p_forbid_unknown_size) {
			_set_error(tr_text("Unknown array size is forbidden in that context."));
			return ERR_PARSE_ERROR;
		}
		if (r_unknown_size) {
			*r_unknown_size = true;
		}
		return OK;
	}
	_restore_scan_position(position);

	Node *expression = _parse_folded_expression(p_block, p_function_info);
	if (!expression) {
		_set_error(tr_text("Expected a positive integer constant."));
		return ERR_PARSE_ERROR;
	}
	// Zero stands for no usable size. An expression without constant values or with another type,
	// such as 2.0, leaves it at 0 and falls into the same error as a written 0 or a negative size.
	int64_t size = 0;
	const Vector<Scalar> values = _collect_constant_values(p_block, p_function_info, expression);
	const DataType type = expression->get_datatype();
	if (!values.is_empty() && (type == TYPE_INT || type == TYPE_UINT)) {
		// Read as a signed word: a uint of 2^31 or more reads negative and is refused.
		size = values[0].sint;
	}
	if (r_size_expression) {
		*r_size_expression = expression;
	}
	if (size < 1) {
		_set_error(tr_text("Expected a positive integer constant."));
		return ERR_PARSE_ERROR;
	}
	if (_scan_token().kind != TK_BRACKET_CLOSE) {
		_set_expected_error("]");
		return ERR_PARSE_ERROR;
	}
	// The narrowing loses nothing, because size was read from a signed 32-bit word and has passed
	// the lower limit of 1.
	if (r_array_size) {
		*r_array_size = int(size);
	}
	return OK;
}

// Classifies a token that is already scanned, without moving the scanner or setting an error. That
// lets _parse_typed_array_initializer use a false result to rewind and try a plain expression,
// while other callers report it. On false the results are left untouched.
bool ShaderLanguage::_read_array_type(const ShaderToken &p_token, DataType &r_type, StringName &r_struct_name) const {
	if (p_token.kind == TK_IDENTIFIER && shader->structs.has(p_token.text)) {
		r_type = TYPE_STRUCT;
		r_struct_name = p_token.text;
		return true;
	}
	// The test depends on the order of the token enum: a token placed between TK_TYPE_VOID and
	// TK_TYPE_MAT4 is accepted as an array type. The struct name is cleared because later
	// comparisons test it together with the type.
	if (p_token.kind >= TK_TYPE_VOID && p_token.kind <= TK_TYPE_MAT4) {
		r_type = get_token_datatype(p_token.kind);
		r_struct_name = StringName();
		return true;
	}
	return false;
}

// Applies to the value of a global constant that is still a function call after folding. A value
// of another kind passes here without a check.
bool ShaderLanguage::_check_constant_call_arguments(Node *p_value) {
	if (p_value->type != Node::NODE_TYPE_OPERATOR || static_cast<OperatorNode *>(p_value)->op != OP_CALL) {
		return true;
	}
	const OperatorNode *call = static_cast<OperatorNode *>(p_value);
	// Entry 0 of the argument list is skipped, and the message counts from zero after it. A
	// non-constant expression at index 1 is reported as argument 0.
	for (int i = 1; i < call->arguments.size(); i++) {
		if (!_is_constant_expression(call->arguments[i])) {
			_set_error(vformat(tr_text("Expected constant expression for argument %d of function call after '='."), i - 1));
			return false;
		}
	}
	return true;
}

// Builds the type text for conversion errors. TYPE_FLOAT with size 3 and default precision gives
// "float[3]". Any other precision is written in front, and a struct appears under its own name.
String ShaderLanguage::_array_type_text(DataPrecision p_precision, DataType p_type, const StringName &p_struct_name, int p_size) {
	String text;
	if (p_precision != PRECISION_DEFAULT) {
		text = get_precision_name(p_precision) + " ";
	}
	text += p_type == TYPE_STRUCT ? String(p_struct_name) : get_datatype_name(p_type);
	return text + "[" + itos(p_size) + "]";
}

// Reads the element type of a constructor such as float[3](...). r_token enters as the first token
// and leaves as the type token, so the '[' is still unread for _finish_array_constructor_type.
bool ShaderLanguage::_read_array_constructor_type(ShaderToken &r_token, bool p_check_precision, DataPrecision &r_precision, DataType &r_type, StringName &r_struct_name) {
	r_precision = PRECISION_DEFAULT;
	if (is_precision_token(r_token.kind)) {
		r_precision = precision_of(r_token.kind);
		r_token = _scan_token();
		// After a precision modifier the type test is stricter, and void is refused here with its
		// own message before the general type test runs.
		if (!is_token_datatype(r_token.kind) || r_token.kind == TK_TYPE_VOID) {
			_set_error(tr_text("Expected data type after precision modifier."));
			return false;
		}
	}
	if (!_read_array_type(r_token, r_type, r_struct_name)) {
		_set_error(tr_text("Invalid data type for the array."));
		return false;
	}
	// _check_precision_allowed returns true when it refuses, hence the negation. Global constants
	// pass p_check_precision as false because _parse_global_declaration has already checked the
	// declared precision, and the written one must equal it in _finish_array_constructor_type.
	return !(p_check_precision && _check_precision_allowed(r_type, r_precision));
}

// Second half of reading a typed constructor: takes the size clause and compares the written type
// with the declared one. On success r_token holds the token after ']', which the callers expect to
// be '('.
bool ShaderLanguage::_finish_array_constructor_type(BlockNode *p_block, const FunctionInfo &p_function_info, DataPrecision p_written_precision, DataType p_written_type, const StringName &p_written_struct, DataPrecision p_precision, DataType p_type, const StringName &p_struct_name, int p_array_size, ShaderToken &r_token) {
	if (_scan_token().kind != TK_BRACKET_OPEN) {
		_set_expected_error("[");
		return false;
	}
	// Fresh locals are needed because _parse_array_size_clause treats a size already present as a
	// second definition. Passing p_array_size on directly would make it refuse the clause.
	int written_size = 0;
	bool unknown_size = false;
	if (_parse_array_size_clause(p_block, p_function_info, false, nullptr, &written_size, &unknown_size) != OK) {
		return false;
	}
	if (unknown_size) {
		written_size = p_array_size; // an empty size takes the known one
	}
	// The match is exact in precision, type, struct and size, with no implicit conversion. For a
	// declared float[3], writing float[2](...) gives "Cannot convert from 'float[2]' to
	// 'float[3]'", while float[](...) passes this test because the empty size was filled in above.
	if (p_written_precision != p_precision || p_written_type != p_type || p_written_struct != p_struct_name || written_size != p_array_size) {
		_set_error(vformat(tr_text("Cannot convert from '%s' to '%s'."), _array_type_text(p_written_precision, p_written_type, p_written_struct, written_size), _array_type_text(p_precision, p_type, p_struct_name, p_array_size)));
		return false;
	}
	r_token = _scan_token();
	return true;
}

// Parses an array initializer whose element type is already known, as a brace list or a typed
// constructor. r_array_size works both ways: it brings in the declared size, and with
// p_unknown_size it takes the number of elements found. The elements go to r_elements, and the
// caller builds the node that holds them.
bool ShaderLanguage::_parse_declared_array_value(BlockNode *p_block, const FunctionInfo &p_function_info, bool p_check_precision, bool p_refuse_calls, DataPrecision p_precision, DataType p_type, const StringName &p_struct_name, bool p_unknown_size, int &r_array_size, Vector<Node *> &r_elements) {
	ShaderToken token = _scan_token();
	const bool brace = token.kind == TK_CURLY_BRACKET_OPEN;
	if (!brace) {
		// A typed constructor; with an empty declared size only the brace list can tell the size.
		if (p_unknown_size) {
			_set_expected_error("{");
			return false;
		}
		// The two steps must run in this order, since the first leaves the scanner before '[' and
		// the second continues from there. The second also replaces token with the one after ']',
		// which is the one tested for '(' below.
		DataPrecision written_precision = PRECISION_DEFAULT;
		DataType written_type = TYPE_VOID;
		StringName written_struct;
		if (!_read_array_constructor_type(token, p_check_precision, written_precision, written_type, written_struct) ||
				!_finish_array_constructor_type(p_block, p_function_info, written_precision, written_type, written_struct, p_precision, p_type, p_struct_name, r_array_size, token)) {
			return false;
		}
		if (token.kind != TK_PARENTHESIS_OPEN) {
			_set_expected_error("(");
			return false;
		}
	}
	// The element parser takes type and struct name by reference, so it gets copies. As
	// p_first_sets_type is false they keep the declared type, and each element is compared with
	// it.
	DataType element_type = p_type;
	StringName element_struct = p_struct_name;
	if (!_parse_array_elements(p_block, p_function_info, brace, false, element_type, element_struct, false, p_refuse_calls, r_elements)) {
		return false;
	}
	// For const float a[] = { 1.0, 2.0, 3.0 } the size becomes 3. For a[2] with the same list the
	// declaration fails with 2 expected and 3 found.
	if (p_unknown_size) {
		r_array_size = r_elements.size();
	} else if (r_elements.size() != r_array_size) {
		_set_error(vformat(tr_text("Array size mismatch. Expected %d elements (found %d)."), r_array_size, r_elements.size()));
		return false;
	}
	return true;
}

// Reads a comma-separated list up to its closing bracket. The opening bracket must already be
// consumed, and p_brace says which kind it was. Elements are appended to r_elements in source
// order. On failure the elements read before the error stay in the vector, so callers discard the
// result when this returns false.
bool ShaderLanguage::_parse_array_elements(BlockNode *p_block, const FunctionInfo &p_function_info, bool p_brace, bool p_first_sets_type, DataType &r_type, StringName &r_struct_name, bool p_compare_element_size, bool p_refuse_calls, Vector<Node *> &r_elements) {
	while (true) {
		Node *element = _parse_folded_expression(p_block, p_function_info);
		if (!element) {
			return false;
		}
		// The test looks at the folded node, so it refuses an element whose top node is still a
		// function call after reduction.
		if (p_refuse_calls && element->type == Node::NODE_TYPE_OPERATOR && static_cast<OperatorNode *>(element)->op == OP_CALL) {
			_set_error(tr_text(p_block ? "Expected a constant expression." : "Expected constant expression."));
			return false;
		}
		// For a list without a declared type the first element decides: { 1, 2 } becomes an int
		// array and the second element is compared with int. The result references are written
		// here, so the caller learns the type from them. Testing for an empty r_elements works
		// because an element is stored only after its check.
		if (p_first_sets_type && r_elements.is_empty()) {
			r_type = element->get_datatype();
			r_struct_name = element->get_datatype_name();
		} else if (!_check_datatype_match(r_type, r_struct_name, 0, element->get_datatype(), element->get_datatype_name(), p_compare_element_size ? element->get_array_size() : 0)) {
			return false;
		}
		// An element is stored once a valid separator or closer follows it. The closer must be the
		// partner of the opener, so a list opened with '{' and ended with ')' is refused.
		const ShaderToken token = _scan_token();
		if (token.kind == TK_COMMA) {
			r_elements.push_back(element);
			continue;
		}
		if (token.kind == (p_brace ? TK_CURLY_BRACKET_CLOSE : TK_PARENTHESIS_CLOSE)) {
			r_elements.push_back(element);
			return true;
		}
		_set_expected_either_error(p_brace ? "}" : ")", ",");
		return false;
	}
}

// Parses an array value where no target type is given, so the type comes from the text. A typed
// constructor names it, and a brace list takes it from its first element.
ShaderLanguage::Node *ShaderLanguage::_parse_array_literal(BlockNode *p_block, const FunctionInfo &p_function_info) {
	ShaderToken token = _scan_token();
	const bool brace = token.kind == TK_CURLY_BRACKET_OPEN;
	DataType type = TYPE_VOID;
	StringName struct_name;
	int size = 0;
	bool unknown_size = false;
	if (!brace) {
		if (!_read_array_type(token, type, struct_name)) {
			_set_error(tr_text("Invalid data type for the array."));
			return nullptr;
		}
		if (_scan_token().kind != TK_BRACKET_OPEN) {
			_set_expected_error("[");
			return nullptr;
		}
		// An empty clause is allowed here: float[](1.0, 2.0) sets unknown_size, and the element
		// count is then taken as it comes.
		if (_parse_array_size_clause(p_block, p_function_info, false, nullptr, &size, &unknown_size) != OK) {
			return nullptr;
		}
		token = _scan_token();
	}
	ArrayConstructNode *array = new_node<ArrayConstructNode>();
	if (!brace && token.kind != TK_PARENTHESIS_OPEN) {
		_set_error(tr_text("Expected array initialization."));
		return nullptr;
	}
	// The second brace argument is p_first_sets_type. A typed constructor passes false, so its
	// first element is checked against the written type like the later ones.
	if (!_parse_array_elements(p_block, p_function_info, brace, brace, type, struct_name, false, false, array->initializer)) {
		return nullptr;
	}
	// The count is compared only when a size was written. float[3](1.0, 2.0) fails with 3 expected
	// and 2 found, while a brace list has no size to compare with.
	if (!brace && !unknown_size && size != array->initializer.size()) {
		_set_error(vformat(tr_text("Array size mismatch. Expected %d elements (found %d)."), size, array->initializer.size()));
		return nullptr;
	}
	array->datatype = type;
	array->struct_name = struct_name;
	return array;
}

// Parses the value for an array whose type and size are both known. Three forms are accepted: a
// brace list, a typed constructor, or another expression of the same array type. The first two
// return a new ArrayConstructNode, the third returns the expression's own node, so callers can't
// assume one node type.
ShaderLanguage::Node *ShaderLanguage::_parse_typed_array_initializer(BlockNode *p_block, const FunctionInfo &p_function_info, DataType p_type, const StringName &p_struct_name, int p_array_size) {
	// Saved before the first token, because that token may turn out to be the start of an ordinary
	// expression, which has to be parsed from its beginning.
	const ScanPosition position = _save_scan_position();
	ShaderToken token = _scan_token();
	const bool brace = token.kind == TK_CURLY_BRACKET_OPEN;
	if (!brace) {
		DataType written_type = TYPE_VOID;
		StringName written_struct;
		if (!_read_array_type(token, written_type, written_struct)) {
			// Not a constructor: any value of exactly the array type (another array, a call).
			_restore_scan_position(position);
			Node *value = _parse_folded_expression(p_block, p_function_info);
			if (!value) {
				_set_error(tr_text("Invalid data type for the array."));
				return nullptr;
			}
			// The size takes part in the comparison, so a float[2] value does not fit a float[3]
			// target.
			if (!_check_datatype_match(p_type, p_struct_name, p_array_size, value->get_datatype(), value->get_datatype_name(), value->get_array_size())) {
				return nullptr;
			}
			return value;
		}
		// Both precisions are passed as default, so the precision part of the comparison has no
		// effect here and type, struct and size decide.
		if (!_finish_array_constructor_type(p_block, p_function_info, PRECISION_DEFAULT, written_type, written_struct, PRECISION_DEFAULT, p_type, p_struct_name, p_array_size, token)) {
			return nullptr;
		}
	}
	ArrayConstructNode *array = new_node<ArrayConstructNode>();
	array->datatype = p_type;
	array->struct_name = p_struct_name;
	if (!brace && token.kind != TK_PARENTHESIS_OPEN) {
		_set_error(tr_text("Expected array initialization."));
		return nullptr;
	}
	DataType element_type = p_type;
	StringName element_struct = p_struct_name;
	// The true argument makes each element's own array size count against 0, so an element that is
	// itself an array does not match the element type.
	if (!_parse_array_elements(p_block, p_function_info, brace, false, element_type, element_struct, true, false, array->initializer)) {
		return nullptr;
	}
	// The size is fixed by the target, so a short or long list is an error and not padded or cut.
	// This also covers the brace form, which has no written size of its own.
	if (array->initializer.size() != p_array_size) {
		_set_error(vformat(tr_text("Array size mismatch. Expected %d elements (found %d)."), p_array_size, array->initializer.size()));
		return nullptr;
	}
	return array;
}

// ---- Uniforms.

Error ShaderLanguage::_parse_uniform_hints(ShaderNode::Uniform &r_uniform, const FunctionInfo &p_constants, int &r_custom_instance_index, bool &r_renderer_texture, ShaderToken &r_token) {
	// Several hints below compare this name with the shader types that support them. An empty name
	// skips those comparisons, so the hint is accepted while the shader type is not known.
	const String type_name = shader_type_name;
	const bool is_sampler = is_sampler_type(r_uniform.type);
	// The alias writes each scanned token back to the caller. On entry the ':' has been consumed,
	// and on success r_token holds the first token after the hint list, which
	// _parse_uniform_declaration then tests for '=' or ';'.
	ShaderToken &token = r_token;
	do {
		token = _scan_token();
		const HintTokenRow *row = find_hint_row(token.kind);
		if (!row) {
			_set_error(tr_text("Expected valid type hint after ':'."));
			return ERR_PARSE_ERROR;
		}
		// This relies on array_size being final, so the size clause after the name has to be
		// parsed before the hints.
		if (r_uniform.array_size > 0 && !row->array_allowed) {
			_set_error(tr_text("This hint is not supported for uniform arrays."));
			return ERR_PARSE_ERROR;
		}
		// Starts with the table's hint, and the cases below may replace it. If it stays -1,
		// set_once leaves the uniform's hint as it was.
		int new_hint = row->hint;
		switch (token.kind) {
			case TK_HINT_SOURCE_COLOR:
				// On a vector source_color occupies the single hint setting. On a sampler it is a
				// separate flag, so it can be combined with a texture hint, as in source_color,
				// hint_default_white. The flag does not pass through set_once and needs its own
				// duplicate test.
				if (r_uniform.type == TYPE_VEC3 || r_uniform.type == TYPE_VEC4) {
					new_hint = Uniform::HINT_SOURCE_COLOR;
				} else if (is_sampler) {
					if (r_uniform.use_color) {
						_set_error(vformat(tr_text("Duplicated hint: '%s'."), "source_color"));
						return ERR_PARSE_ERROR;
					}
					r_uniform.use_color = true;
				} else {
					_set_error(vformat(tr_text("Source color hint is for '%s', '%s' or sampler types only."), "vec3", "vec4"));
					return ERR_PARSE_ERROR;
				}
				break;
			case TK_HINT_COLOR_CONVERSION_DISABLED:
				if (r_uniform.type != TYPE_VEC3 && r_uniform.type != TYPE_VEC4) {
					_set_error(vformat(tr_text("Source color conversion disabled hint is for '%s', '%s'."), "vec3", "vec4"));
					return ERR_PARSE_ERROR;
				}
				// The order in the text matters: color_conversion_disabled must come after
				// source_color. Writing it twice also ends here, because after the first time the
				// hint is no longer HINT_SOURCE_COLOR.
				if (r_uniform.hint != Uniform::HINT_SOURCE_COLOR) {
					_set_error(vformat(tr_text("Hint '%s' should be preceded by '%s'."), "color_conversion_disabled", "source_color"));
					return ERR_PARSE_ERROR;
				}
				// Clearing the hint lets set_once accept the replacement. With HINT_SOURCE_COLOR
				// still in place it would report a redefinition.
				r_uniform.hint = Uniform::HINT_NONE;
				new_hint = Uniform::HINT_COLOR_CONVERSION_DISABLED;
				break;
			case TK_HINT_RANGE: {
				if (r_uniform.type != TYPE_FLOAT && r_uniform.type != TYPE_INT) {
					_set_error(vformat(tr_text("Range hint is for '%s' and '%s' only."), "float", "int"));
					return ERR_PARSE_ERROR;
				}
				if (_scan_token().kind != TK_PARENTHESIS_OPEN) {
					_set_expected_after_error("(", "hint_range");
					return ERR_PARSE_ERROR;
				}
				if (!_read_numeric_constant(p_constants, r_uniform.hint_range[0])) {
					_set_error(tr_text("Expected a valid numeric expression."));
					return ERR_PARSE_ERROR;
				}
				if (_scan_token().kind != TK_COMMA) {
					_set_expected_error(",");
					return ERR_PARSE_ERROR;
				}
				if (!_read_numeric_constant(p_constants, r_uniform.hint_range[1])) {
					_set_error(tr_text("Expected a valid numeric expression after ','."));
					return ERR_PARSE_ERROR;
				}
				// The step is optional. hint_range(0, 10) on an int stores 0, 10 and a step of 1,
				// and on a float the step is 0.001. In both branches token ends up as the one that
				// must be ')'.
				token = _scan_token();
				if (token.kind == TK_COMMA) {
					if (!_read_numeric_constant(p_constants, r_uniform.hint_range[2])) {
						_set_error(tr_text("Expected a valid numeric expression after ','."));
						return ERR_PARSE_ERROR;
					}
					token = _scan_token();
				} else {
					r_uniform.hint_range[2] = r_uniform.type == TYPE_INT ? 1.0f : 0.001f;
				}
				if (token.kind != TK_PARENTHESIS_CLOSE) {
					_set_expected_error(")");
					return ERR_PARSE_ERROR;
				}
				new_hint = Uniform::HINT_RANGE;
			} break;
			case TK_HINT_ENUM: {
				if (r_uniform.type != TYPE_INT) {
					_set_error(vformat(tr_text("Enum hint is for '%s' only."), "int"));
					return ERR_PARSE_ERROR;
				}
				if (_scan_token().kind != TK_PARENTHESIS_OPEN) {
					_set_expected_after_error("(", "hint_enum");
					return ERR_PARSE_ERROR;
				}
				// The loop wants a string first and tests for ')' only after it, so an empty list
				// and a comma directly before ')' are both refused. Names are kept in written
				// order.
				while (true) {
					token = _scan_token();
					if (token.kind != TK_STRING_CONSTANT) {
						_set_error(tr_text("Expected a string constant."));
						return ERR_PARSE_ERROR;
					}
					r_uniform.hint_enum_names.push_back(String(token.text));
					token = _scan_token();
					if (token.kind == TK_PARENTHESIS_CLOSE) {
						break;
					}
					if (token.kind != TK_COMMA) {
						_set_error(tr_text("Expected ',' or ')' after string constant."));
						return ERR_PARSE_ERROR;
					}
				}
				new_hint = Uniform::HINT_ENUM;
			} break;
			case TK_HINT_INSTANCE_INDEX: {
				// -1 means that no index has been given yet. The index is kept outside the uniform
				// because _parse_uniform_declaration chooses between it and an automatic one. This
				// hint leaves new_hint at -1, so it can stand beside another hint.
				if (r_custom_instance_index != -1) {
					_set_error(vformat(tr_text("Can only specify '%s' once."), "instance_index"));
					return ERR_PARSE_ERROR;
				}
				if (_scan_token().kind != TK_PARENTHESIS_OPEN) {
					_set_expected_after_error("(", "instance_index");
					return ERR_PARSE_ERROR;
				}
				token = _scan_token();
				// The minus sign arrives as its own token before the number, so it is caught here
				// to give a clearer message than the missing integer below.
				if (token.kind == TK_OP_SUB) {
					_set_error(tr_text("The instance index can't be negative."));
					return ERR_PARSE_ERROR;
				}
				if (token.kind != TK_INT_CONSTANT && token.kind != TK_UINT_CONSTANT) {
					_set_error(tr_text("Expected an integer constant."));
					return ERR_PARSE_ERROR;
				}
				// The range is tested before the conversion to int, so an oversized literal is
				// refused and not truncated into a valid index.
				if (token.value > MAX_INSTANCE_UNIFORM_INDICES - 1) {
					_set_error(vformat(tr_text("Allowed instance uniform indices must be within [0..%d] range."), MAX_INSTANCE_UNIFORM_INDICES - 1));
					return ERR_PARSE_ERROR;
				}
				r_custom_instance_index = int(token.value);
				if (_scan_token().kind != TK_PARENTHESIS_CLOSE) {
					_set_expected_error(")");
					return ERR_PARSE_ERROR;
				}
			} break;
			case TK_HINT_SCREEN_TEXTURE:
				if (!type_name.is_empty() && type_name != "spatial" && type_name != "canvas_item") {
					_set_error(vformat(tr_text("'hint_screen_texture' is not supported in '%s' shaders."), type_name));
					return ERR_PARSE_ERROR;
				}
				break;
			case TK_HINT_NORMAL_ROUGHNESS_TEXTURE:
				// A missing OS singleton counts as a renderer other than Forward+, so the hint is
				// refused in that case too.
				if (!OS::get_singleton() || OS::get_singleton()->get_current_rendering_method() != "forward_plus") {
					_set_error(tr_text("'hint_normal_roughness_texture' is only available when using the Forward+ renderer."));
					return ERR_PARSE_ERROR;
				}
				if (!type_name.is_empty() && type_name != "spatial") {
					_set_error(vformat(tr_text("'hint_normal_roughness_texture' is not supported in '%s' shaders."), type_name));
					return ERR_PARSE_ERROR;
				}
				break;
			case TK_HINT_DEPTH_TEXTURE:
				if (!type_name.is_empty() && type_name != "spatial") {
					_set_error(vformat(tr_text("'hint_depth_texture' is not supported in '%s' shaders."), type_name));
					return ERR_PARSE_ERROR;
				}
				break;
			case TK_HINT_BLIT_SOURCE0:
			case TK_HINT_BLIT_SOURCE1:
			case TK_HINT_BLIT_SOURCE2:
			case TK_HINT_BLIT_SOURCE3:
				if (!type_name.is_empty() && type_name != "texture_blit") {
					_set_error(vformat(tr_text("'hint_blit_source' is not supported in '%s' shaders."), type_name));
					return ERR_PARSE_ERROR;
				}
				break;
			default:
				break;
		}
		// Runs after the switch, so a shader type or renderer error is reported before the sampler
		// error when both apply.
		if (row->sampler_only && !is_sampler) {
			_set_error(tr_text("This hint is only for sampler types."));
			return ERR_PARSE_ERROR;
		}
		// Textures the renderer supplies itself give back the texture slot the uniform took.
		if (new_hint == Uniform::HINT_SCREEN_TEXTURE || new_hint == Uniform::HINT_NORMAL_ROUGHNESS_TEXTURE || new_hint == Uniform::HINT_DEPTH_TEXTURE || (new_hint >= Uniform::HINT_BLIT_SOURCE0 && new_hint <= Uniform::HINT_BLIT_SOURCE3)) {
			r_renderer_texture = true;
		}
		// One setting of each kind: the same one twice is a duplicate, another one a redefinition.
		auto set_once = [&](int &r_current, int p_unset, int p_new, String (*p_text)(int), const char *p_duplicated, const char *p_redefined) {
			// -1 means that this token says nothing about the setting, so one call for each of
			// hint, filter and repeat can run for any token. The unset value is a parameter
			// because each setting has its own default.
			if (p_new == -1) {
				return true;
			}
			// filter_nearest, filter_nearest is reported as a duplicate, while filter_nearest,
			// filter_linear is a redefinition that names both modes.
			if (r_current != p_unset) {
				if (r_current == p_new) {
					_set_error(vformat(tr_text(p_duplicated), p_text(p_new)));
				} else {
					_set_error(vformat(tr_text(p_redefined), p_text(p_new), p_text(r_current)));
				}
				return false;
			}
			r_current = p_new;
			return true;
		};
		// set_once works on int references so that one lambda serves three enum types. The copies
		// are written back after all three calls succeed, so a refused token leaves these fields
		// unchanged.
		int hint = r_uniform.hint;
		int filter = r_uniform.filter;
		int repeat = r_uniform.repeat;
		if (!set_once(hint, Uniform::HINT_NONE, new_hint, [](int p_value) { return get_uniform_hint_name(Hint(p_value)); }, "Duplicated hint: '%s'.", "Redefinition of hint: '%s'. The hint has already been set to '%s'.") ||
				!set_once(filter, FILTER_DEFAULT, row->filter, [](int p_value) { return get_texture_filter_name(TextureFilter(p_value)); }, "Duplicated filter mode: '%s'.", "Redefinition of filter mode: '%s'. The filter mode has already been set to '%s'.") ||
				!set_once(repeat, REPEAT_DEFAULT, row->repeat, [](int p_value) { return get_texture_repeat_name(TextureRepeat(p_value)); }, "Duplicated repeat mode: '%s'.", "Redefinition of repeat mode: '%s'. The repeat mode has already been set to '%s'.")) {
			return ERR_PARSE_ERROR;
		}
		r_uniform.hint = Hint(hint);
		r_uniform.filter = TextureFilter(filter);
		r_uniform.repeat = TextureRepeat(repeat);
		token = _scan_token();
	} while (token.kind == TK_COMMA);
	return OK;
}

// Parses one uniform from the token after p_first to its ';'. The order is fixed: qualifier, type
// and name, size, places in the counters, hints, instance index, default value, and then the entry
// in shader->uniforms. r_counters carries the numbering from one uniform to the next, so the
// caller must pass the same object throughout a shader.
Error ShaderLanguage::_parse_uniform_declaration(TokenKind p_first, const FunctionInfo &p_constants, UniformCounters &r_counters) {
	const String type_name = shader_type_name;
	Uniform::Scope scope = Uniform::SCOPE_LOCAL;
	if (p_first == TK_GLOBAL) {
		if (_scan_token().kind != TK_UNIFORM) {
			_set_expected_after_error("uniform", "global");
			return ERR_PARSE_ERROR;
		}
		scope = Uniform::SCOPE_GLOBAL;
	} else if (p_first == TK_INSTANCE) {
		if (!type_name.is_empty() && type_name != "spatial" && type_name != "canvas_item") {
			_set_error(vformat(tr_text("Uniform instances are not yet implemented for '%s' shaders."), type_name));
			return ERR_PARSE_ERROR;
		}
		if (_scan_token().kind != TK_UNIFORM) {
			_set_expected_after_error("uniform", "instance");
			return ERR_PARSE_ERROR;
		}
		scope = Uniform::SCOPE_INSTANCE;
	}

	Uniform uniform;
	uniform.scope = scope;
	uniform.group = current_uniform_group;
	ShaderToken token = _scan_token();
	if (token.kind == TK_INTERPOLATION_FLAT || token.kind == TK_INTERPOLATION_SMOOTH) {
		_set_error(tr_text("Interpolation qualifiers are not supported for uniforms."));
		return ERR_PARSE_ERROR;
	}
	StringName name;
	// Fills in precision, type, name and a size written before the name. That size is then passed
	// on to the clause after the name, which is how a size in both places is detected.
	if (_parse_global_variable_head(token, true, INTERPOLATION_DEFAULT, p_constants, uniform.precision, uniform.type, uniform.array_size, name) != OK) {
		return ERR_PARSE_ERROR;
	}

	token = _scan_token();
	if (token.kind == TK_BRACKET_OPEN) {
		// The true argument forbids an empty clause, because a uniform array has no initializer
		// that could supply the size.
		if (_parse_array_size_clause(nullptr, p_constants, true, nullptr, &uniform.array_size, nullptr) != OK) {
			return ERR_PARSE_ERROR;
		}
		token = _scan_token();
	}

	// Places: textures count texture slots and bindings, others plain slots; both take a property
	// place except instance uniforms, which live per instance.
	if (is_sampler_type(uniform.type)) {
		if (scope == Uniform::SCOPE_INSTANCE) {
			_set_error(vformat(tr_text("The '%s' qualifier is not supported for sampler types."), "SCOPE_INSTANCE"));
			return ERR_PARSE_ERROR;
		}
		// The order of a sampler and the texture_order of other types are set to -1, so a uniform
		// has a place in one of the two sequences. prop_order is shared, so it reflects the
		// declaration order across both.
		uniform.order = -1;
		uniform.prop_order = r_counters.property_order++;
		uniform.texture_order = r_counters.texture_uniforms++;
		// 64-bit sum: array sizes up to 2^31 - 1 must not wrap the binding count.
		uniform.texture_binding = int(MIN(r_counters.texture_bindings, int64_t(INT32_MAX)));
		// An array takes one texture_order but one binding for each element. If the first texture
		// uniform has size 4 it gets order 0 and binding 0, and the next one gets order 1 and
		// binding 4. A plain sampler has array_size 0 and counts as 1.
		r_counters.texture_bindings += MAX(uniform.array_size, 1);
	} else {
		if (scope == Uniform::SCOPE_INSTANCE && is_matrix_type(uniform.type)) {
			_set_error(vformat(tr_text("The '%s' qualifier is not supported for matrix types."), "SCOPE_INSTANCE"));
			return ERR_PARSE_ERROR;
		}
		uniform.texture_order = -1;
		if (scope != Uniform::SCOPE_INSTANCE) {
			uniform.order = r_counters.uniforms++;
			uniform.prop_order = r_counters.property_order++;
		}
	}
	// Global and instance uniforms can't be arrays, so the default value and hint code further
	// down meets sized uniforms only in the local scope.
	if (uniform.array_size > 0 && scope != Uniform::SCOPE_LOCAL) {
		_set_error(vformat(tr_text("The '%s' qualifier is not supported for uniform arrays."), scope == Uniform::SCOPE_GLOBAL ? "SCOPE_GLOBAL" : "SCOPE_INSTANCE"));
		return ERR_PARSE_ERROR;
	}

	int custom_instance_index = -1;
	if (token.kind == TK_COLON) {
		bool renderer_texture = false;
		if (_parse_uniform_hints(uniform, p_constants, custom_instance_index, renderer_texture, token) != OK) {
			return ERR_PARSE_ERROR;
		}
		// Subtracting one binding is exact, because the hint table refuses these hints on arrays.
		// The uniform keeps the numbers it was given, and the next texture uniform receives the
		// same ones.
		if (renderer_texture) {
			// A texture the renderer supplies: the slot goes back to the next texture uniform.
			r_counters.texture_uniforms--;
			r_counters.texture_bindings--;
		}
	}

	// An index from the instance_index hint wins over an automatic one and does not advance the
	// counter. After an explicit 0, the first automatic uniform also gets 0, and the loop below
	// reports the clash.
	if (scope == Uniform::SCOPE_INSTANCE) {
		if (custom_instance_index >= 0) {
			uniform.instance_index = custom_instance_index;
		} else {
			uniform.instance_index = r_counters.instance_indices++;
			// Tested after the increment, so the last automatic index accepted is
			// MAX_INSTANCE_UNIFORM_INDICES - 1, the same upper limit as for explicit indices.
			if (r_counters.instance_indices > MAX_INSTANCE_UNIFORM_INDICES) {
				_set_error(vformat(tr_text("Too many '%s' uniforms in shader, maximum supported is %d."), "instance", MAX_INSTANCE_UNIFORM_INDICES));
				return ERR_PARSE_ERROR;
			}
		}
		// Two instance uniforms of one shader never share an index.
		for (const KeyValue<StringName, Uniform> &other : shader->uniforms) {
			if (other.value.scope == Uniform::SCOPE_INSTANCE && other.value.instance_index == uniform.instance_index) {
				_set_error(vformat(tr_text("Instance uniforms '%s' and '%s' cannot share the instance index %d."), String(other.key), String(name), uniform.instance_index));
				return ERR_PARSE_ERROR;
			}
		}
	}

	if (token.kind == TK_OP_ASSIGN) {
		if (uniform.array_size > 0) {
			_set_error(tr_text("Setting default values to uniform arrays is not supported."));
			return ERR_PARSE_ERROR;
		}
		Node *value = _parse_folded_expression(nullptr, p_constants);
		if (!value) {
			return ERR_PARSE_ERROR;
		}
		// Folding must have reduced the value to a constant node, as the cast below depends on it.
		// An expression that is still an operator or a variable is refused.
		if (value->type != Node::NODE_TYPE_CONSTANT) {
			_set_error(tr_text("Expected constant expression after '='."));
			return ERR_PARSE_ERROR;
		}
		ConstantNode *constant = static_cast<ConstantNode *>(value);
		// convert_constant writes through a raw pointer, so the vector must have its size
		// beforehand. It gets one entry for each value of the constant.
		uniform.default_value.resize(constant->values.size());
		if (!convert_constant(constant, uniform.type, uniform.default_value.ptrw())) {
			_set_error(vformat(tr_text("Can't convert constant to '%s'."), get_datatype_name(uniform.type)));
			return ERR_PARSE_ERROR;
		}
		token = _scan_token();
	}

	// The uniform is stored after its index and default value are complete, so the index loop
	// above does not compare it with itself.
	shader->uniforms.insert(name, uniform);
	if (token.kind != TK_SEMICOLON) {
		_set_expected_error(";");
		return ERR_PARSE_ERROR;
	}
	return OK;
}

// ---- Constants and functions.

Error ShaderLanguage::_parse_global_declaration(const ShaderToken &p_first, const FunctionInfo &p_constants) {
	// Constants and functions begin alike, with precision, type, optional size and name, so they
	// share this path until the token after the name. A '(' leads to _parse_function_declaration
	// and anything else to _parse_constant_list.
	ShaderToken token = p_first;
	bool is_constant = false;
	if (token.kind == TK_CONST) {
		is_constant = true;
		token = _scan_token();
	}
	DataPrecision precision = PRECISION_DEFAULT;
	if (is_precision_token(token.kind)) {
		precision = precision_of(token.kind);
		token = _scan_token();
	}
	DataType type = TYPE_VOID;
	StringName struct_name;
	if (token.kind == TK_IDENTIFIER && shader->structs.has(token.text)) {
		type = TYPE_STRUCT;
		struct_name = token.text;
	} else if (is_token_datatype(token.kind)) {
		type = get_token_datatype(token.kind);
	} else {
		_set_error(tr_text("Expected constant, function, uniform or varying."));
		return ERR_PARSE_ERROR;
	}
	if (is_sampler_type(type)) {
		_set_error(tr_text(is_constant ? "Invalid constant type (samplers are not allowed)." : "Invalid function type (samplers are not allowed)."));
		return ERR_PARSE_ERROR;
	}
	// _check_precision_allowed returns true when the precision does not suit the type.
	if (_check_precision_allowed(type, precision)) {
		return ERR_PARSE_ERROR;
	}

	int array_size = 0;
	bool unknown_size = false;
	bool size_before_name = false;
	// The size clause is optional at this point, so the token after the type is tried and given
	// back if it is not '['.
	const ScanPosition after_type = _save_scan_position();
	if (_scan_token().kind == TK_BRACKET_OPEN) {
		// A constant may leave the size empty, because its initializer can supply it. A function's
		// return type can't, so the empty form is allowed only after const.
		if (_parse_array_size_clause(nullptr, p_constants, !is_constant, nullptr, &array_size, &unknown_size) != OK) {
			return ERR_PARSE_ERROR;
		}
		size_before_name = true;
	} else {
		_restore_scan_position(after_type);
	}

	const StringName name = _read_cursor_identifier();
	if (name == StringName()) {
		_set_error(tr_text(is_constant ? "Expected an identifier or '[' after type." : "Expected a function name after type."));
		return ERR_PARSE_ERROR;
	}
	token = _scan_token();
	const bool is_function = token.kind == TK_PARENTHESIS_OPEN;
	IdentifierType kind = IDENTIFIER_MAX;
	// A name that already belongs to a function passes this test, because it may be a further
	// overload. _parse_function_declaration later compares the argument types and refuses a true
	// repetition.
	if (shader->structs.has(name) || (_find_identifier(nullptr, false, p_constants, name, nullptr, &kind) && kind != IDENTIFIER_FUNCTION) || has_builtin(*stage_functions_map, name, is_function)) {
		_set_redefinition_error(String(name));
		return ERR_PARSE_ERROR;
	}

	if (is_function) {
		if (is_constant) {
			_set_error(vformat(tr_text("'%s' qualifier cannot be used with a function return type."), "const"));
			return ERR_PARSE_ERROR;
		}
		return _parse_function_declaration(name, type, struct_name, precision, array_size, p_constants);
	}
	// void can only be a return type, so without '(' this was meant as a function and the message
	// asks for the parenthesis.
	if (type == TYPE_VOID) {
		_set_error(tr_text("Expected '(' after function identifier."));
		return ERR_PARSE_ERROR;
	}
	if (unknown_size) {
		array_size = -1; // fixed by the first constant's initializer
	}
	return _parse_constant_list(name, type, struct_name, precision, array_size, size_before_name, is_constant, token, p_constants);
}

// Parses one or more constants after a shared type, as in const float a = 1.0, b = 2.0. On entry
// the first name is read and r_token holds the token after it. Each pass handles one constant, and
// p_name, r_token and carried_size are set up for the next pass at the end.
Error ShaderLanguage::_parse_constant_list(StringName p_name, DataType p_type, const StringName &p_struct_name, DataPrecision p_precision, int p_array_size, bool p_size_before_name, bool p_is_const, ShaderToken &r_token, const FunctionInfo &p_constants) {
	// p_array_size -1 stands for an empty size clause written before the first name.
	int carried_size = p_array_size;
	while (true) {
		ShaderNode::Constant constant;
		constant.name = p_name;
		constant.type = p_type;
		constant.struct_name = p_struct_name;
		constant.precision = p_precision;
		// Translates the -1 marker into a flag and a size of 0. The size clause parser expects
		// these starting values and refuses a second clause if either already shows one.
		bool unknown_size = carried_size == -1;
		constant.array_size = MAX(carried_size, 0);
		// Set before the size clause and the initializer are parsed, and cleared when the ';' ends
		// the list. It is set again for each name in the list.
		in_global_constant = true;

		if (r_token.kind == TK_BRACKET_OPEN) {
			if (_parse_array_size_clause(nullptr, p_constants, false, nullptr, &constant.array_size, &unknown_size) != OK) {
				return ERR_PARSE_ERROR;
			}
			r_token = _scan_token();
		}
		const bool is_array = constant.array_size > 0 || unknown_size;
		if (r_token.kind != TK_OP_ASSIGN) {
			_set_error(tr_text(is_array ? "Expected array initialization." : "Expected initialization of constant."));
			return ERR_PARSE_ERROR;
		}
		// Tested after '=' has been seen, so float a = 1.0; gets the hint about the missing const
		// instead of a general syntax error.
		if (!p_is_const) {
			_set_error(vformat(tr_text("Global non-constant variables are not supported. Expected '%s' keyword before constant definition."), "const"));
			return ERR_PARSE_ERROR;
		}

		if (is_array) {
			Vector<Node *> elements;
			// The false argument skips the precision check, already made for the declared type,
			// and the true one refuses elements that are function calls. With an empty size,
			// constant.array_size is filled in here, so the node built below must come after this
			// call.
			if (!_parse_declared_array_value(nullptr, p_constants, false, true, p_precision, p_type, p_struct_name, unknown_size, constant.array_size, elements)) {
				return ERR_PARSE_ERROR;
			}
			// The elements are wrapped in a constant node with one declaration entry, because a
			// constant has a single initializer node. Type, struct and size are repeated on that
			// node so that it describes the array by itself.
			ConstantNode *initializer = new_node<ConstantNode>();
			initializer->datatype = p_type;
			initializer->struct_name = p_struct_name;
			initializer->array_size = constant.array_size;
			VariableDeclarationNode::Declaration declaration;
			declaration.name = p_name;
			declaration.size = constant.array_size;
			declaration.initializer = elements;
			initializer->array_declarations.push_back(declaration);
			constant.initializer = initializer;
		} else {
			Node *value = _parse_folded_expression(nullptr, p_constants);
			if (!value) {
				return ERR_PARSE_ERROR;
			}
			if (!_check_constant_call_arguments(value)) {
				return ERR_PARSE_ERROR;
			}
			constant.initializer = value;
			// The declared size is passed as 0, so an array value does not match a constant
			// declared without a size.
			if (!_check_datatype_match(p_type, p_struct_name, 0, value->get_datatype(), value->get_datatype_name(), value->get_array_size())) {
				return ERR_PARSE_ERROR;
			}
		}

		r_token = _scan_token();
		// The map serves lookup by name and the vector keeps the declaration order. Storing
		// happens before the next name is read, so b in const float a = 1.0, b = a; can find a,
		// and a repeated name in the same list is caught below.
		shader->constants.insert(p_name, constant);
		shader->vconstants.push_back(constant);

		if (r_token.kind == TK_SEMICOLON) {
			in_global_constant = false;
			return OK;
		}
		if (r_token.kind != TK_COMMA) {
			_set_expected_either_error(",", ";");
			return ERR_PARSE_ERROR;
		}
		r_token = _scan_token();
		if (r_token.kind != TK_IDENTIFIER) {
			_set_error(tr_text("Expected an identifier after type."));
			return ERR_PARSE_ERROR;
		}
		if (_find_identifier(nullptr, false, p_constants, r_token.text) || has_builtin(*stage_functions_map, r_token.text)) {
			_set_redefinition_error(String(r_token.text));
			return ERR_PARSE_ERROR;
		}
		p_name = r_token.text;
		r_token = _scan_token();
		// A size written before the name belongs to the shared type, one after the name to that
		// constant alone. In const float[] a = { 1.0, 2.0 }, b = { 3.0, 4.0 }; the first list
		// turns -1 into 2 and b must also have 2 elements. In const float a[2] = { 1.0, 2.0 }, b =
		// 3.0; b is a plain float.
		carried_size = p_size_before_name ? constant.array_size : 0;
	}
}

Error ShaderLanguage::_parse_function_declaration(const StringName &p_name, DataType p_type, const StringName &p_struct_name, DataPrecision p_precision, int p_array_size, const FunctionInfo &p_constants) {
	// The body sees the stage's built-ins plus those of every function and the global scope.
	FunctionInfo function_info;
	// The information is copied, since entries are added below and the shared map must stay as it
	// is. A name that is no stage function starts from an empty one.
	if (const FunctionInfo *stage = stage_functions_map->getptr(p_name)) {
		function_info = *stage;
	}
	for (const char *scope : { "global", "constants" }) {
		if (const FunctionInfo *extra = stage_functions_map->getptr(StringName(scope))) {
			for (const KeyValue<StringName, BuiltInInfo> &built_in : extra->built_ins) {
				function_info.built_ins.insert(built_in.key, built_in.value);
			}
		}
	}
	// Stage functions are recorded as not callable, so a second definition of one ends here. A
	// callable function of the same name goes on to the overload comparison, which needs the
	// arguments first.
	if (const ShaderNode::Function *existing = shader->functions.getptr(p_name)) {
		if (!existing->callable) {
			_set_redefinition_error(String(p_name));
			return ERR_PARSE_ERROR;
		}
	}
	const bool is_stage_function = stage_functions_map->has(p_name);

	FunctionNode *function = new_node<FunctionNode>();
	function->name = p_name;
	// name may get a suffix further down when this is an overload, while written_name stays as in
	// the source. Comparisons between overloads must use written_name.
	function->written_name = p_name;
	function->return_type = p_type;
	function->return_struct_name = p_struct_name;
	function->return_precision = p_precision;
	function->return_array_size = p_array_size;
	function->can_discard = is_stage_function ? (*stage_functions_map)[p_name].can_discard : discard_allowed;
	BlockNode *body = new_node<BlockNode>();
	body->parent_function = function;
	function->body = body;
	// Counts the declarations after the first one: three functions of the same name leave 2 here,
	// and a name without overloads has 0.
	if (int *count = overload_count.getptr(p_name)) {
		(*count)++;
	} else {
		overload_count.insert(p_name, 0);
	}

	// Arguments.
	const ScanPosition before_arguments = _save_scan_position();
	// An empty list is recognized by its ')' at once. Otherwise the token is given back, because
	// the loop expects to read the first argument from its start.
	ShaderToken token = _scan_token();
	if (token.kind != TK_PARENTHESIS_CLOSE) {
		_restore_scan_position(before_arguments);
		while (true) {
			FunctionNode::Argument argument;
			token = _scan_token();
			if (token.kind == TK_CONST) {
				argument.is_const = true;
				token = _scan_token();
			}
			// The order of modifiers is fixed as const, direction, precision, type. const may be
			// combined with in, but not with out or inout, since those have to write to the
			// parameter.
			if (token.kind == TK_ARG_IN || token.kind == TK_ARG_OUT || token.kind == TK_ARG_INOUT) {
				argument.qualifier = token.kind == TK_ARG_IN ? ARGUMENT_QUALIFIER_IN : (token.kind == TK_ARG_OUT ? ARGUMENT_QUALIFIER_OUT : ARGUMENT_QUALIFIER_INOUT);
				if (argument.is_const && argument.qualifier != ARGUMENT_QUALIFIER_IN) {
					_set_error(vformat(tr_text("The '%s' qualifier cannot be used within a function parameter declared with '%s'."), qualifier_text(argument.qualifier), "const"));
					return ERR_PARSE_ERROR;
				}
				token = _scan_token();
			}
			if (is_precision_token(token.kind)) {
				argument.precision = precision_of(token.kind);
				token = _scan_token();
			}
			if (token.kind == TK_IDENTIFIER && shader->structs.has(token.text)) {
				argument.type = TYPE_STRUCT;
				argument.struct_name = token.text;
			} else if (is_token_datatype(token.kind)) {
				argument.type = get_token_datatype(token.kind);
			} else {
				_set_error(tr_text("Expected a valid data type for argument."));
				return ERR_PARSE_ERROR;
			}
			if (argument.qualifier != ARGUMENT_QUALIFIER_IN && is_sampler_type(argument.type)) {
				_set_error(tr_text("Opaque types cannot be output parameters."));
				return ERR_PARSE_ERROR;
			}
			if (argument.type == TYPE_VOID) {
				_set_error(tr_text("Void type not allowed as argument."));
				return ERR_PARSE_ERROR;
			}
			if (_check_precision_allowed(argument.type, argument.precision)) {
				return ERR_PARSE_ERROR;
			}
			token = _scan_token();
			// A size may stand before or after the argument name. Both places pass
			// argument.array_size, so writing it twice is refused by the size parser, and neither
			// accepts an empty clause.
			if (token.kind == TK_BRACKET_OPEN) {
				if (_parse_array_size_clause(nullptr, p_constants, true, nullptr, &argument.array_size, nullptr) != OK) {
					return ERR_PARSE_ERROR;
				}
				token = _scan_token();
			}
			if (token.kind != TK_IDENTIFIER) {
				_set_error(tr_text("Expected an identifier for argument name."));
				return ERR_PARSE_ERROR;
			}
			argument.name = token.text;
			IdentifierType kind = IDENTIFIER_MAX;
			// An argument may share its name with a function found by the lookup, but not with
			// another kind of identifier or a built-in.
			if ((_find_identifier(body, false, function_info, argument.name, nullptr, &kind) && kind != IDENTIFIER_FUNCTION) || has_builtin(*stage_functions_map, argument.name)) {
				_set_redefinition_error(String(argument.name));
				return ERR_PARSE_ERROR;
			}
			token = _scan_token();
			if (token.kind == TK_BRACKET_OPEN) {
				if (_parse_array_size_clause(nullptr, p_constants, true, nullptr, &argument.array_size, nullptr) != OK) {
					return ERR_PARSE_ERROR;
				}
				token = _scan_token();
			}
			function->arguments.push_back(argument);
			if (token.kind == TK_PARENTHESIS_CLOSE) {
				break;
			}
			if (token.kind != TK_COMMA) {
				_set_expected_either_error(",", ")");
				return ERR_PARSE_ERROR;
			}
			// A trailing comma before ')' is accepted.
			const ScanPosition after_comma = _save_scan_position();
			if (_scan_token().kind == TK_PARENTHESIS_CLOSE) {
				break;
			}
			_restore_scan_position(after_comma);
		}
	}

	// Overloads: same written name, callable; one with the same argument types is a redefinition.
	int overloads = 0;
	for (const ShaderNode::Function &other : shader->vfunctions) {
		// Stage functions are left out and the written name is compared, because the stored name
		// of an overload carries a suffix.
		if (!other.callable || other.written_name != p_name) {
			continue;
		}
		overloads++;
		const Vector<FunctionNode::Argument> &other_arguments = other.function->arguments;
		if (other_arguments.size() != function->arguments.size()) {
			continue;
		}
		bool same = true;
		for (int i = 0; i < other_arguments.size() && same; i++) {
			const FunctionNode::Argument &a = other_arguments[i];
			const FunctionNode::Argument &b = function->arguments[i];
			// Type, array size and struct name decide. Return type, qualifiers and precision do
			// not, so f(in float x) and f(out float x) count as the same function and the second
			// is refused.
			same = a.type == b.type && a.array_size == b.array_size && (a.type != TYPE_STRUCT || a.struct_name == b.struct_name);
		}
		if (same) {
			_set_redefinition_error(String(p_name));
			return ERR_PARSE_ERROR;
		}
	}
	ShaderNode::Function record;
	record.name = p_name;
	record.written_name = p_name;
	// The first function keeps its plain name, and later ones get a number so that they have their
	// own keys in the map. With one earlier overload of f the name is f@2, with two it is f@3. The
	// node and the record must carry the same name.
	if (overloads > 0) {
		record.name = StringName(vformat("%s@%s", String(p_name), itos(overloads + 1)));
		function->name = record.name;
	}
	record.function = function;
	// Besides marking that a stage function can't be called, this value is what the redefinition
	// test near the start of this method reads.
	record.callable = !is_stage_function;
	// Registered before the body is parsed, so the function can already be found by name there.
	// The map and the vector hold copies of the record, but both point to the same function node,
	// so the body filled in later is reached through either. calls_info uses the same suffixed
	// key.
	shader->functions.insert(record.name, record);
	shader->vfunctions.push_back(record);
	CallInfo call_info;
	call_info.name = record.name;
	calls_info.insert(record.name, call_info);

	if (is_stage_function) {
		if (!function->arguments.is_empty()) {
			_set_error(vformat(tr_text("Function '%s' expects no arguments."), String(p_name)));
			return ERR_PARSE_ERROR;
		}
		if (p_type != TYPE_VOID) {
			_set_error(vformat(tr_text("Function '%s' must be of '%s' return type."), String(p_name), "void"));
			return ERR_PARSE_ERROR;
		}
	}

	// A body is required, so a declaration that ends with ';' is refused.
	if (_scan_token().kind != TK_CURLY_BRACKET_OPEN) {
		_set_error(tr_text("Expected a '{' to begin function."));
		return ERR_PARSE_ERROR;
	}
	// Holds the suffixed name while the body is parsed, which tells overloads apart, and matches
	// the key in calls_info. It is reset once the body has been accepted.
	current_function = record.name;
	const Error result = _parse_statement_block(body, function_info, false, false, false);
	if (result != OK) {
		return result;
	}
	// Run after the block is complete, since it inspects the parsed statements. Here OK means that
	// a return was found. A void function needs none and skips the test.
	if (p_type != TYPE_VOID && _last_flow_statement_in_block(body, FLOW_OP_RETURN) != OK) {
		_set_error(vformat(tr_text("Expected at least one '%s' statement in a non-void function."), "return"));
		return ERR_PARSE_ERROR;
	}
	current_function = StringName();
	return OK;
}
