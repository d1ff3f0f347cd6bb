// ShaderLanguage checks run while the tree is built: call validation against the stage functions,
// the built-in table and the shader's own overloads; writability of assignment targets and the
// stage that may write a varying; sampler bindings through calls; restricted items reachable from
// the vertex processor function.
#include "servers/rendering/shader_language.h"
#include "servers/rendering/shader_language_internal.h"

#include "core/errors/error_macros.h"
#include "core/string/translation_server.h"
#include "servers/rendering/renderer_compositor.h"

namespace {

using shader_language_internal::tr_text;

using SL = ShaderLanguage;

// The built-in table's rows per name, in table order, built once and shared by every parser.
const HashMap<StringName, Vector<int>> &builtin_rows_by_name() {
	// Holds indices into builtin_function_defs, not copies of the rows, so a caller can go from a
	// name straight to its overloads. The static is filled by the lambda on the first call only,
	// and C++ makes that initialisation safe when several threads arrive together.
	static const HashMap<StringName, Vector<int>> rows = [] {
		HashMap<StringName, Vector<int>> result;
		// The table ends at the row whose name is null, so that row has to stay last.
		for (int i = 0; SL::builtin_function_defs[i].name; i++) {
			const StringName name(SL::builtin_function_defs[i].name, true);
			if (!result.has(name)) {
				result.insert(name, Vector<int>());
			}
			// Indices are appended in ascending order. The call check tries overloads in this
			// order, so moving a row in the table can change which overload accepts a converted
			// constant.
			result[name].push_back(i);
		}
		return result;
	}();
	return rows;
}

// The names of a companion table's rows (written arguments, constant arguments), interned once.
template <class Row>
Vector<StringName> intern_row_names(const Row *p_rows) {
	// Entry i of the result is the name of row i of the table. Callers use one index for both, so
	// no row may be skipped or reordered here.
	Vector<StringName> result;
	for (const Row *row = p_rows; row->name; row++) {
		result.push_back(StringName(row->name, true));
	}
	return result;
}

const Vector<StringName> &out_argument_names() {
	static const Vector<StringName> names = intern_row_names(SL::builtin_out_arguments);
	return names;
}

const Vector<StringName> &constant_argument_names() {
	static const Vector<StringName> names = intern_row_names(SL::builtin_constant_arguments);
	return names;
}

bool uses_low_end_renderer() {
	RendererCompositor *compositor = RendererCompositor::get_singleton();
	// With no compositor the answer is false, so high-end built-ins are then accepted.
	return compositor && compositor->is_opengl();
}

String type_text(SL::DataType p_type, const StringName &p_struct_name, int p_array_size) {
	String text = p_type == SL::TYPE_STRUCT ? String(p_struct_name) : SL::get_datatype_name(p_type);
	// A size of 0 means the value is not an array and adds no suffix; a size of 4 appends "[4]".
	if (p_array_size > 0) {
		text += "[" + itos(p_array_size) + "]";
	}
	return text;
}

SL::ShaderNode::Uniform::Hint screen_hint_of(SL::ShaderNode::Uniform::Hint p_hint) {
	using Uniform = SL::ShaderNode::Uniform;
	// Only these three hints survive; the others collapse to HINT_NONE. Two textures whose hints
	// differ in some other way therefore still count as the same binding when sampler parameters
	// are compared.
	if (p_hint == Uniform::HINT_SCREEN_TEXTURE || p_hint == Uniform::HINT_NORMAL_ROUGHNESS_TEXTURE || p_hint == Uniform::HINT_DEPTH_TEXTURE) {
		return p_hint;
	}
	return Uniform::HINT_NONE;
}

// One rejected overload of a user function: its parameter list, the first argument that did not
// fit, counted from 1, and the expected and received types as text. They are collected so that the
// message can be worded once the number of failed candidates is known.
struct OverloadErrorInfo {
	String argument_list;
	int argument_index = 0;
	String expected;
	String received;
};

} // namespace

ShaderLanguage::FunctionNode *ShaderLanguage::_enclosing_function(const BlockNode *p_block) {
	// Walks outwards from the innermost block and returns the function of the first block that has
	// one. The result is null for a null block or when no block on the way out belongs to a
	// function.
	for (const BlockNode *block = p_block; block; block = block->parent_block) {
		if (block->parent_function) {
			return block->parent_function;
		}
	}
	return nullptr;
}

// Resolves a call in a fixed order: stage functions, then the built-in table under
// current_call_tag, then the shader's own functions by written name. The first group that knows
// the name usually decides, even if it refuses the arguments. On success scalar constants may have
// been replaced in p_func by converted ones. The optional result pointers are written only on some
// paths, so callers should initialise them.
bool ShaderLanguage::_validate_function_call(BlockNode *p_block, const FunctionInfo &p_function_info, OperatorNode *p_func, DataType *r_ret_type, StringName *r_ret_struct_name, bool *r_is_user_function) {
	CHECK_FAIL_V(p_func->op != OP_CALL && p_func->op != OP_CONSTRUCT, false);
	CHECK_FAIL_V(p_func->arguments.is_empty() || p_func->arguments[0]->type != Node::NODE_TYPE_VARIABLE, false);

	const VariableNode *callee = static_cast<VariableNode *>(p_func->arguments[0]);
	const StringName name = callee->name;
	const StringName written_name = callee->written_name;
	// Slot 0 of the operator's arguments holds the callee, so call argument i is found at
	// arguments[i + 1], while types, struct_names and sizes are indexed by i directly.
	const int argcount = p_func->arguments.size() - 1;
	Vector<DataType> types;
	Vector<StringName> struct_names;
	Vector<int> sizes;
	for (int i = 1; i <= argcount; i++) {
		const Node *argument = p_func->arguments[i];
		types.push_back(argument->get_datatype());
		struct_names.push_back(StringName(argument->get_datatype_name()));
		sizes.push_back(argument->get_array_size());
	}

	// Stage functions: exact types, no conversion.
	if (stage_functions_map) {
		// The first stage that has a function of this name settles the call. A wrong count or type
		// is an error at once and does not fall through to a built-in or user function of the same
		// name.
		for (const KeyValue<StringName, FunctionInfo> &stage : *stage_functions_map) {
			const StageFunctionInfo *stage_function = stage.value.stage_functions.getptr(name);
			if (!stage_function) {
				continue;
			}
			if (argcount != stage_function->arguments.size()) {
				_set_error(vformat(tr_text("Invalid number of arguments when calling stage function '%s', which expects %d argument(s)."), String(name), stage_function->arguments.size()));
				return false;
			}
			for (int i = 0; i < argcount; i++) {
				if (types[i] != stage_function->arguments[i].type) {
					_set_error(vformat(tr_text("Invalid argument type when calling stage function '%s', type expected is '%s'."), String(name), get_datatype_name(stage_function->arguments[i].type)));
					return false;
				}
			}
			if (r_ret_type) {
				*r_ret_type = stage_function->return_type;
			}
			if (r_ret_struct_name) {
				*r_ret_struct_name = StringName();
			}
			return true;
		}
	}

	// Built-ins and constructors.
	auto convert_arguments = [&](const DataType *p_parameter_types) {
		// Runs only after a whole signature has been accepted, so rejected candidates leave the
		// call unchanged. Only scalar constants whose type differs from the parameter are touched:
		// an int constant given to a float parameter is replaced by a new float constant node,
		// while vectors and variables stay as they are.
		for (int i = 0; i < argcount; i++) {
			Node *argument = p_func->arguments[i + 1];
			if (scalar_type_of(types[i]) != types[i] || types[i] == p_parameter_types[i] || argument->type != Node::NODE_TYPE_CONSTANT) {
				continue;
			}
			ConstantNode *converted = new_node<ConstantNode>();
			converted->datatype = p_parameter_types[i];
			converted->values.resize(1);
			convert_constant(static_cast<ConstantNode *>(argument), p_parameter_types[i], converted->values.ptrw());
			p_func->arguments.write[i + 1] = converted;
		}
	};
	// Calls with five or more arguments skip the table and go straight to the shader's own
	// functions.
	if (argcount <= 4) {
		const Vector<int> *rows = builtin_rows_by_name().getptr(name);
		int start = 0;
		if (rows) {
			// Looks for a row whose leading parameter types equal the arguments exactly, and
			// starts the real search there. Without this, an earlier row that accepts a constant
			// through conversion could win over a later row that fits as written. If no row is
			// exact, the search starts at the first one.
			for (int k = 0; k < rows->size(); k++) {
				const BuiltinFunctionDef &row = builtin_function_defs[(*rows)[k]];
				if (row.tag != current_call_tag) {
					continue;
				}
				bool exact = true;
				for (int i = 0; i < argcount && exact; i++) {
					exact = row.argument_types[i] == types[i];
				}
				if (exact) {
					start = k;
					break;
				}
			}
		}
		bool builtin_exists = false;
		int unsupported_row = -1;
		for (int k = start; rows && k < rows->size(); k++) {
			const int row_index = (*rows)[k];
			const BuiltinFunctionDef &row = builtin_function_defs[row_index];
			if (row.tag != current_call_tag) {
				continue;
			}
			// Set as soon as a row has the right name and tag, whether or not it fits. Once set, a
			// call that matches no row ends in an error below and never reaches a user function of
			// that name.
			builtin_exists = true;
			bool accepted = true;
			for (int i = 0; i < argcount && accepted; i++) {
				const Node *argument = p_func->arguments[i + 1];
				// The type alone does not show that a value is a whole array, so an unindexed
				// array is rejected before types are compared. Indexed elements and arrays with a
				// call expression go on to the checks below.
				if (argument->type == Node::NODE_TYPE_ARRAY && !static_cast<const ArrayNode *>(argument)->call_expression && !argument->is_indexed()) {
					accepted = false;
				} else if (scalar_type_of(types[i]) == types[i] && argument->type == Node::NODE_TYPE_CONSTANT && convert_constant(const_cast<ConstantNode *>(static_cast<const ConstantNode *>(argument)), row.argument_types[i])) {
					accepted = true;
				} else {
					accepted = types[i] == row.argument_types[i];
				}
			}
			if (!accepted) {
				continue;
			}
			// The row is remembered, but the search goes on, because a later row may suit the
			// low-end renderer. The platform error is raised only if none does.
			if (row.high_end && uses_low_end_renderer()) {
				unsupported_row = row_index;
				continue;
			}
			// Parameter lists shorter than four end in TYPE_VOID. For a two-argument call, a row
			// with three parameters has a real type at index 2 and is skipped here.
			if (argcount < 4 && row.argument_types[argcount] != TYPE_VOID) {
				continue; // the row takes more arguments
			}

			// Arguments that must be integer constants within a range.
			for (int c = 0; c < constant_argument_names().size(); c++) {
				// Index c is valid for both the interned names and the table, as the names were
				// collected in row order.
				const BuiltinConstantArgument *constant_row = &builtin_constant_arguments[c];
				if (name != constant_argument_names()[c]) {
					continue;
				}
				// An optional argument that was left out needs no check: textureGather's row names
				// argument 2, so a call with two arguments passes.
				if (constant_row->argument >= argcount) {
					break;
				}
				Node *argument = p_func->arguments[constant_row->argument + 1];
				Vector<Scalar> values;
				// A named constant has to be looked up to get its value, while other expressions
				// report their own. An empty list means the value is not known as a constant and
				// is refused. For textureGather the values 0 to 3 pass and 4 fails.
				if (argument->type == Node::NODE_TYPE_VARIABLE) {
					_find_identifier(p_block, false, p_function_info, static_cast<VariableNode *>(argument)->name, nullptr, nullptr, nullptr, nullptr, nullptr, &values);
				} else {
					values = argument->get_values();
				}
				if (types[constant_row->argument] != TYPE_INT || values.is_empty() || values[0].sint < constant_row->min || values[0].sint > constant_row->max) {
					_set_error(vformat(tr_text("Expected integer constant within [%d..%d] range."), constant_row->min, constant_row->max));
					return false;
				}
			}

			// Arguments the function writes: local variables, arrays or members.
			for (int o = 0; o < out_argument_names().size(); o++) {
				const BuiltinOutArguments *out_row = &builtin_out_arguments[o];
				if (name != out_argument_names()[o]) {
					continue;
				}
				// A row lists up to two written arguments, counted from 0, and -1 ends the list.
				// For modf only slot 1 is examined; for umulExtended slots 2 and 3 are.
				for (int slot = 0; slot < 2; slot++) {
					const int index = out_row->arguments[slot];
					if (index == -1) {
						break;
					}
					if (index >= argcount) {
						continue;
					}
					Node *argument = p_func->arguments[index + 1];
					// The function stores a result here, so the argument must be something that
					// can be written; an expression such as a + b is refused.
					if (argument->type != Node::NODE_TYPE_VARIABLE && argument->type != Node::NODE_TYPE_MEMBER && argument->type != Node::NODE_TYPE_ARRAY) {
						_set_error(vformat(tr_text("Argument %d of function '%s' is not a variable, array, or member."), index + 1, String(name)));
						return false;
					}
					// Each node kind records constness in its own place. Uniforms count as
					// constant, varyings are refused with a message of their own, and built-ins
					// follow their constant flag.
					bool is_const = false;
					if (argument->type == Node::NODE_TYPE_ARRAY) {
						is_const = static_cast<ArrayNode *>(argument)->is_const;
					} else if (argument->type == Node::NODE_TYPE_MEMBER) {
						is_const = static_cast<MemberNode *>(argument)->basetype_const;
					} else {
						const VariableNode *variable = static_cast<VariableNode *>(argument);
						if (variable->is_const || shader->uniforms.has(variable->name)) {
							is_const = true;
						} else if (shader->varyings.has(variable->name)) {
							_set_error(vformat(tr_text("Varyings cannot be passed for the '%s' parameter."), "out"));
							return false;
						} else if (const BuiltInInfo *built_in = p_function_info.built_ins.getptr(variable->name)) {
							is_const = built_in->constant;
						}
					}
					if (is_const) {
						_set_error(vformat(tr_text("A constant value cannot be passed for the '%s' parameter."), "out"));
						return false;
					}
					StringName root_name;
					const Node *root = argument;
					// Follows a member chain to the value it belongs to, so for a.b.c the name
					// looked up below is that of a. A chain that starts at anything but a variable
					// or an array, such as an operator node, has no storage to write to and is
					// refused.
					while (root->type == Node::NODE_TYPE_MEMBER) {
						root = static_cast<const MemberNode *>(root)->owner;
					}
					if (root->type == Node::NODE_TYPE_VARIABLE) {
						root_name = static_cast<const VariableNode *>(root)->name;
					} else if (root->type == Node::NODE_TYPE_ARRAY) {
						root_name = static_cast<const ArrayNode *>(root)->name;
					} else {
						_set_error(vformat(tr_text("Argument %d of function '%s' is not a variable, array, or member."), index + 1, String(name)));
						return false;
					}
					bool found = false;
					// The root must be a variable of this block or an enclosing one, a built-in of
					// the current function, or a parameter of an enclosing function. Names found
					// in none of these are refused.
					for (const BlockNode *block = p_block; block && !found; block = block->parent_block) {
						found = block->variables.has(root_name) || p_function_info.built_ins.has(root_name);
						if (!found && block->parent_function) {
							for (const FunctionNode::Argument &parameter : block->parent_function->arguments) {
								if (parameter.name == root_name) {
									found = true;
									break;
								}
							}
						}
					}
					if (!found) {
						_set_error(vformat(tr_text("Argument %d of function '%s' can only take a local variable, array, or member."), index + 1, String(name)));
						return false;
					}
				}
			}

			// Done last, after the constant and written-argument checks, since those look at the
			// nodes as they were written.
			convert_arguments(row.argument_types);
			if (r_ret_type) {
				*r_ret_type = row.return_type;
			}
			return true;
		}
		// Takes precedence over the general argument error, because the call did match a row and
		// only the renderer rules it out.
		if (unsupported_row != -1) {
			String list;
			for (int i = 0; i < argcount; i++) {
				list += (i > 0 ? ", " : "") + get_datatype_name(builtin_function_defs[unsupported_row].argument_types[i]);
			}
			_set_error(vformat(tr_text("Built-in function \"%s(%s)\" is only supported on high-end platforms."), String(name), list));
			return false;
		}
		if (builtin_exists) {
			String list;
			for (int i = 0; i < argcount; i++) {
				list += (i > 0 ? "," : "") + type_text(types[i], struct_names[i], sizes[i]);
			}
			_set_error(vformat(tr_text("Invalid arguments for the built-in function: \"%s(%s)\"."), String(name), list));
			return false;
		}
	}

	// The shader's own functions.
	const BlockNode *outermost = nullptr;
	// Does not stop at the first hit: the last block found is the outermost one that belongs to a
	// function, which gives the function the call stands in.
	for (const BlockNode *block = p_block; block; block = block->parent_block) {
		if (block->parent_function) {
			outermost = block;
		}
	}
	if (outermost && outermost->parent_function->name == name) {
		_set_error(tr_text("Recursion is not allowed."));
		return false;
	}
	// With an overload count above zero, constants are no longer converted and each argument must
	// match exactly. Otherwise a single int constant could fit both an int and a float version,
	// and the order of declaration would decide.
	const int *overloads = overload_count.getptr(written_name);
	const bool overloaded = overloads && *overloads > 0;
	Vector<OverloadErrorInfo> overload_errors;
	bool candidate_exists = false;
	int last_differing_count = 0;
	String argument_list;
	for (const ShaderNode::Function &candidate : shader->vfunctions) {
		if (candidate.written_name != written_name) {
			continue;
		}
		// Stops at once with an error, before any argument is compared.
		if (!candidate.callable) {
			_set_error(vformat(tr_text("Function '%s' can't be called from source code."), String(name)));
			return false;
		}
		candidate_exists = true;
		const FunctionNode *function = candidate.function;
		argument_list = String();
		for (int i = 0; i < function->arguments.size(); i++) {
			const FunctionNode::Argument &parameter = function->arguments[i];
			argument_list += (i > 0 ? ", " : "") + type_text(parameter.type, parameter.struct_name, parameter.array_size);
		}
		// A candidate with another number of parameters adds no entry to overload_errors; only its
		// count is kept for the messages at the end.
		if (function->arguments.size() != argcount) {
			last_differing_count = function->arguments.size();
			continue;
		}
		bool all_accepted = true;
		Vector<DataType> parameter_types;
		for (int i = 0; i < argcount; i++) {
			const FunctionNode::Argument &parameter = function->arguments[i];
			parameter_types.push_back(parameter.type);
			Node *argument = p_func->arguments[i + 1];
			// Conversion is open to scalar constants that are not arrays, and only for names
			// without overloads. Otherwise the type, the array size and, for structs, the struct
			// name must all be equal.
			const bool converts = !overloaded && scalar_type_of(types[i]) == types[i] && argument->type == Node::NODE_TYPE_CONSTANT && sizes[i] == 0 && convert_constant(static_cast<ConstantNode *>(argument), parameter.type);
			const bool matches = types[i] == parameter.type && (parameter.type != TYPE_STRUCT || struct_names[i] == parameter.struct_name) && sizes[i] == parameter.array_size;
			if (!converts && !matches) {
				OverloadErrorInfo error;
				error.argument_list = argument_list;
				error.argument_index = i + 1;
				error.expected = type_text(parameter.type, parameter.struct_name, parameter.array_size);
				error.received = type_text(types[i], struct_names[i], sizes[i]);
				overload_errors.push_back(error);
				all_accepted = false;
				// Only the first unsuitable argument is recorded, so each candidate contributes at
				// most one entry.
				break;
			}
		}
		if (!all_accepted) {
			continue;
		}
		convert_arguments(parameter_types.ptr());
		if (r_ret_type) {
			*r_ret_type = function->return_type;
		}
		// Written only for struct results; for other return types the caller's value stays as it
		// was.
		if (r_ret_struct_name && function->return_type == TYPE_STRUCT) {
			*r_ret_struct_name = function->return_struct_name;
		}
		// Never set to false here, so the caller has to initialise it.
		if (r_is_user_function) {
			*r_is_user_function = true;
		}
		return true;
	}
	// A single failed candidate gets a one-line message; several are listed under a common
	// heading, one per line.
	if (overload_errors.size() == 1) {
		const OverloadErrorInfo &error = overload_errors[0];
		_set_error(vformat("No matching function for \"%s(%s)\" call: argument %d should be %s but is %s.", String(written_name), error.argument_list, error.argument_index, error.expected, error.received));
	} else if (overload_errors.size() > 1) {
		String message = vformat(tr_text("No matching function for \"%s\" call:"), String(written_name));
		for (const OverloadErrorInfo &error : overload_errors) {
			message += "\n\t" + vformat(tr_text("candidate function \"%s(%s)\" not viable, argument %d should be %s but is %s."), String(written_name), error.argument_list, error.argument_index, error.expected, error.received);
		}
		_set_error(message);
	}
	if (candidate_exists) {
		if (argcount < last_differing_count) {
			_set_error(vformat(tr_text("Too few arguments for \"%s(%s)\" call. Expected at least %d but received %d."), String(written_name), argument_list, last_differing_count, argcount));
		} else if (argcount > last_differing_count) {
			_set_error(vformat(tr_text("Too many arguments for \"%s(%s)\" call. Expected at most %d but received %d."), String(written_name), argument_list, last_differing_count, argcount));
		}
	}
	// If no function has this written name, this point is reached without an error having been set
	// in the user-function part.
	return false;
}

bool ShaderLanguage::_check_assignment_target(Node *p_node, const FunctionInfo &p_function_info, String *r_message) {
	auto refuse = [&](const String &p_message) {
		if (r_message) {
			*r_message = p_message;
		}
		return false;
	};
	// Peels the expression down to the variable or array that would be written, looping instead of
	// recursing. For v.xy[0] the index leads to the member and the member to v. Each continue
	// inside the switch restarts this loop with the new node.
	Node *node = p_node;
	while (node) {
		switch (node->type) {
			case Node::NODE_TYPE_OPERATOR: {
				OperatorNode *op = static_cast<OperatorNode *>(node);
				if (op->op == OP_INDEX && !op->arguments.is_empty()) {
					node = op->arguments[0];
					continue;
				}
				// The range test relies on the assignment operators being contiguous in the
				// enumeration, from OP_ASSIGN to OP_ASSIGN_BIT_XOR. For these the walk goes on
				// with the second operand.
				if (op->op >= OP_ASSIGN && op->op <= OP_ASSIGN_BIT_XOR && op->arguments.size() > 1) {
					node = op->arguments[1];
					continue;
				}
				if (op->op == OP_CALL) {
					return refuse(tr_text("Assignment to function."));
				}
				return refuse("Assignment to constant expression.");
			}
			case Node::NODE_TYPE_MEMBER: {
				MemberNode *member = static_cast<MemberNode *>(node);
				// A target such as v.xx would write one component twice. The test is made at every
				// member on the way down.
				if (member->has_swizzling_duplicates) {
					return refuse(tr_text("Swizzling assignment contains duplicates."));
				}
				node = member->owner;
				continue;
			}
			case Node::NODE_TYPE_VARIABLE: {
				VariableNode *variable = static_cast<VariableNode *>(node);
				if (shader->uniforms.has(variable->name)) {
					return refuse(tr_text("Assignment to uniform."));
				}
				if (shader->constants.has(variable->name) || variable->is_const) {
					return refuse(tr_text("Constants cannot be modified."));
				}
				if (ShaderNode::Varying *varying = shader->varyings.getptr(variable->name)) {
					// This is more than a query: the first accepted assignment also fixes the
					// varying's stage.
					return _check_varying_assignment(*varying, r_message);
				}
				// Built-ins that are not constant fall through and are accepted like local
				// variables.
				if (const BuiltInInfo *built_in = p_function_info.built_ins.getptr(variable->name)) {
					if (built_in->constant) {
						return refuse("Assignment to constant expression.");
					}
				}
				return true;
			}
			case Node::NODE_TYPE_ARRAY: {
				ArrayNode *array = static_cast<ArrayNode *>(node);
				if (shader->constants.has(array->name) || array->is_const) {
					return refuse(tr_text("Constants cannot be modified."));
				}
				return true;
			}
			default:
				return refuse("Assignment to constant expression.");
		}
	}
	return refuse("Assignment to constant expression.");
}

bool ShaderLanguage::_check_varying_assignment(ShaderNode::Varying &p_varying, String *r_message) {
	auto refuse = [&](const String &p_message) {
		if (r_message) {
			*r_message = p_message;
		}
		return false;
	};
	const StringName &vertex = varying_function_names.vertex;
	const StringName &fragment = varying_function_names.fragment;
	// Assignments are allowed only while one of these two functions is being parsed, so a helper
	// function cannot write a varying even if only one stage calls it.
	const bool in_vertex = current_function == vertex;
	const bool in_fragment = current_function == fragment;
	if (!in_vertex && !in_fragment) {
		return refuse(vformat(tr_text("Varying may not be assigned in the '%s' function."), String(current_function)));
	}
	switch (p_varying.stage) {
		// The first assignment met decides the stage, and the later cases hold the shader to it.
		// If the vertex function writes first, more writes there pass and one in the fragment
		// function is refused; the reverse holds as well.
		case ShaderNode::Varying::STAGE_UNASSIGNED:
			if (in_fragment) {
				p_varying.stage = ShaderNode::Varying::STAGE_ASSIGNED_IN_FRAGMENT;
				return true;
			}
			// Depends on the order of the type enumeration: types placed before TYPE_INT cannot be
			// handed from the vertex stage, so only the fragment function may assign them.
			if (p_varying.type < TYPE_INT) {
				return refuse(vformat(tr_text("Varying with '%s' data type may only be assigned in the '%s' function."), get_datatype_name(p_varying.type), "fragment"));
			}
			p_varying.stage = ShaderNode::Varying::STAGE_ASSIGNED_IN_VERTEX;
			return true;
		case ShaderNode::Varying::STAGE_ASSIGNED_IN_VERTEX:
			if (in_fragment) {
				return refuse(vformat(tr_text("Varyings which assigned in '%s' function may not be reassigned in '%s' or '%s'."), "vertex", "fragment", "light"));
			}
			return true;
		case ShaderNode::Varying::STAGE_ASSIGNED_IN_FRAGMENT:
			if (in_vertex) {
				return refuse(vformat(tr_text("Varyings which assigned in '%s' function may not be reassigned in '%s' or '%s'."), "fragment", "vertex", "light"));
			}
			return true;
	}
	return true;
}

bool ShaderLanguage::_propagate_function_call_sampler_uniform_settings(const StringName &p_function_name, int p_argument, TextureFilter p_filter, TextureRepeat p_repeat, ShaderNode::Uniform::Hint p_hint) {
	SamplerBinding binding;
	binding.filter = p_filter;
	binding.repeat = p_repeat;
	// The hint is reduced before it is stored or compared, so that hints of no concern to screen
	// textures cannot cause a conflict.
	binding.hint = screen_hint_of(p_hint);
	return _propagate_sampler_binding(p_function_name, p_argument, binding);
}

bool ShaderLanguage::_propagate_function_call_sampler_builtin_reference(const StringName &p_function_name, int p_argument, const StringName &p_builtin) {
	SamplerBinding binding;
	// Filter, repeat and hint keep their defaults, as the propagation reads them only for uniform
	// bindings.
	binding.builtin = true;
	binding.builtin_name = p_builtin;
	return _propagate_sampler_binding(p_function_name, p_argument, binding);
}

// Records a binding on a sampler parameter and on each parameter it is forwarded to. It returns
// false at the first conflict, and parameters bound earlier in the same walk keep their new
// binding.
bool ShaderLanguage::_propagate_sampler_binding(const StringName &p_function_name, int p_argument, const SamplerBinding &p_binding) {
	// Depth first in the order the parameters were handed on, with an explicit stack: a chain of
	// functions passing a sampler on is as long as the shader makes it. A parameter already bound
	// the same way stops the walk there, so each parameter is visited once per binding.
	Vector<Pair<StringName, int>> pending;
	pending.push_back(Pair<StringName, int>(p_function_name, p_argument));
	while (!pending.is_empty()) {
		const Pair<StringName, int> target = pending[pending.size() - 1];
		pending.resize(pending.size() - 1);
		ShaderNode::Function *record = shader->functions.getptr(target.first);
		if (!record) {
			FAIL_V_MSG(false, "Method/function failed.");
		}
		FunctionNode *function = record->function;
		CHECK_INDEX_V(target.second, function->arguments.size(), false);
		FunctionNode::Argument &argument = function->arguments.write[target.second];
		// A parameter is tied either to uniforms or to a built-in for the whole shader. Whichever
		// kind comes first excludes the other, whatever function makes the later call.
		if (p_binding.builtin ? argument.tex_uniform_set : argument.tex_builtin_set) {
			_set_error(vformat(tr_text("Sampler argument %d of function '%s' called more than once using both built-ins and uniform textures, this is not supported (use either one or the other)."), target.second, String(target.first)));
			return false;
		}
		if (p_binding.builtin && argument.tex_builtin_set) {
			if (argument.tex_builtin == p_binding.builtin_name) {
				continue;
			}
			_set_error(vformat(tr_text("Sampler argument %d of function '%s' called more than once using different built-ins. Only calling with the same built-in is supported."), target.second, String(target.first)));
			return false;
		}
		if (!p_binding.builtin && argument.tex_uniform_set) {
			// All three settings must agree: two textures that differ only in repeat mode cannot
			// be passed to the same parameter.
			if (argument.tex_uniform_filter == p_binding.filter && argument.tex_uniform_repeat == p_binding.repeat && argument.tex_uniform_hint == p_binding.hint) {
				continue;
			}
			_set_error(vformat(tr_text("Sampler argument %d of function '%s' called more than once using textures that differ in either filter, repeat, or texture hint setting."), target.second, String(target.first)));
			return false;
		}
		// Stored before the forwards are followed, so a path leading back to this parameter finds
		// it bound and ends.
		if (p_binding.builtin) {
			argument.tex_builtin_set = true;
			argument.tex_builtin = p_binding.builtin_name;
		} else {
			argument.tex_uniform_set = true;
			argument.tex_uniform_filter = p_binding.filter;
			argument.tex_uniform_repeat = p_binding.repeat;
			argument.tex_uniform_hint = p_binding.hint;
		}
		// Pushed last to first, so that they are taken in insertion order.
		Vector<Pair<StringName, int>> forwards;
		// Maps each function that receives this parameter to the argument positions it is passed
		// at; one call may pass the same sampler at several positions.
		for (const KeyValue<StringName, HashSet<int>> &forward : argument.tex_forwards) {
			for (int position : forward.value) {
				forwards.push_back(Pair<StringName, int>(forward.key, position));
			}
		}
		for (int i = forwards.size() - 1; i >= 0; i--) {
			pending.push_back(forwards[i]);
		}
	}
	return true;
}

bool ShaderLanguage::_validate_restricted_usage(const StringName &p_called_name, const CallInfo *p_caller_info, bool p_builtin_hint) {
	CHECK_NULL_V(p_caller_info, false);
	// Every function reachable from the call is examined once, in call order (depth first); each
	// examined function is refused at its first restricted item that the vertex stage cannot have.
	static const StringName vertex("vertex", true);
	// When the caller is the vertex function itself, only the function just called is followed.
	// Any other caller has all its callees followed.
	const bool in_vertex = p_caller_info->name == vertex;
	HashSet<const CallInfo *> visited;
	// Stands in for a recursive call: the function under examination and the next of its callees
	// to enter.
	struct Frame {
		const CallInfo *info;
		const List<CallInfo *>::Element *next_callee;
	};
	auto check_items = [&](const CallInfo *p_info) -> bool {
		for (const Pair<StringName, CallInfo::Item> &use : p_info->restricted_uses) {
			if (use.second.kind == CallInfo::Item::ITEM_KIND_VARYING) {
				// A varying is harmless only once it is known to be assigned in the vertex
				// function. One that is still unassigned, or assigned in the fragment function, is
				// refused.
				const ShaderNode::Varying *varying = shader->varyings.getptr(use.first);
				if (varying && varying->stage == ShaderNode::Varying::STAGE_ASSIGNED_IN_VERTEX) {
					continue;
				}
			}
			// Moves the scan position back to the recorded use before the error is set, so that
			// the error refers to that place and not to the call being parsed.
			_restore_scan_position(use.second.position);
			if (p_info == p_caller_info && in_vertex) {
				_set_error(vformat(tr_text("'%s' cannot be used within the '%s' processor function."), String(use.first), "vertex"));
			} else {
				_set_error(vformat(tr_text("'%s' cannot be used here, because '%s' is called by the '%s' processor function (which is not allowed)."), String(use.first), String(p_info->name), "vertex"));
			}
			return false;
		}
		return true;
	};

	// With p_builtin_hint set no callees are walked, and only the caller's own items are checked.
	if (!p_builtin_hint) {
		Vector<Frame> stack;
		for (const CallInfo *callee : p_caller_info->callees) {
			if (in_vertex && callee->name != p_called_name) {
				continue;
			}
			if (visited.has(callee)) {
				continue;
			}
			visited.insert(callee);
			// A function without callees starts with a null element, so the loop goes directly to
			// its own items.
			stack.push_back(Frame{ callee, callee->callees.front() });
			while (!stack.is_empty()) {
				Frame &top = stack.write[stack.size() - 1];
				if (top.next_callee) {
					const CallInfo *next = top.next_callee->get();
					// Advanced before the push below, because growing the stack may move its
					// storage and leave top dangling.
					top.next_callee = top.next_callee->next();
					if (!visited.has(next)) {
						visited.insert(next);
						stack.push_back(Frame{ next, next->callees.front() });
					}
					continue;
				}
				// All callees examined: the function's own items.
				const CallInfo *done = top.info;
				// The info pointer was copied out first, since top refers to the entry removed
				// here.
				stack.resize(stack.size() - 1);
				// A function's items are checked after those of its callees: if a calls b and both
				// use restricted items, the one in b is reported.
				if (!check_items(done)) {
					return false;
				}
			}
		}
	}
	// The caller's own items come last, so a problem in a called function is reported first.
	return check_items(p_caller_info);
}
