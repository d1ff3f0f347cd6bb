// The QZScript compiler's expressions: every expression node becomes generator calls and the
// address where its value will be at run time; calls pick the cheapest instruction the analysed
// types allow, and assignments write values back through chains of subscripts.
#include "modules/qzscript/qzscript_compiler.h"

#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_language.h"
#include "modules/qzscript/qzscript_utility_functions.h"

#include "core/config/engine.h"
#include "core/io/resource_loader.h"
#include "core/object/script_language.h"
#include "core/object/class_db.h"
#include "core/string/node_path.h"

namespace {
// Tells a class used as a value (the name `Enemy` itself) from an instance of it.
// _parse_expression() uses this to keep such names out of the constant shortcut, so they are
// resolved to a script object by name lookup.
bool is_meta_qzscript_class(const QZScriptParser::DataType &p_type) {
	return p_type.is_meta_type && p_type.kind == QZScriptParser::DataType::CLASS;
}

// True when a copy of a value of this type still refers to the same data, so a change through the
// copy needs no write-back. Objects, Array and Dictionary are shared, while Vector2 or int are
// not. An untyped value gives false because it is only known at run time, so callers that care
// must also test for VARIANT and emit a run-time check.
bool compiler_type_is_shared(const QZScriptDataType &p_type) {
	return p_type.kind != QZScriptDataType::VARIANT && (p_type.kind != QZScriptDataType::BUILTIN || Variant::is_type_shared(p_type.builtin_type));
}
} // namespace

// A true return means the expression was taken over, not that it succeeded: a failing operand also
// returns true with r_error set, so the caller must not compile the expression a second time. Each
// false return comes before the first operand is evaluated, so the caller can then start from
// scratch.
bool QZScriptCompiler::_parse_operator_into_local(CodeGen &codegen, Error &r_error, const P::ExpressionNode *p_expression, const Address &p_target, bool p_declaration) {
	if (p_target.mode != Address::LOCAL_VARIABLE || p_expression->is_constant || p_expression->type != P::Node::BINARY_OPERATOR) {
		return false;
	}
	const P::BinaryOpNode *binary = static_cast<const P::BinaryOpNode *>(p_expression);
	// `and` and `or` need their operands placed between special generator calls, which
	// _parse_expression() does.
	if (binary->operation == P::BinaryOpNode::OP_LOGIC_AND || binary->operation == P::BinaryOpNode::OP_LOGIC_OR) {
		return false;
	}
	const QZScriptDataType &type = p_target.type;
	const bool typed = type.kind != QZScriptDataType::VARIANT;
	// A typed local takes only an int or float result of its own type from operands of known types.
	auto gives_local_type = [&](const QZScriptDataType &p_left, const QZScriptDataType &p_right) {
		return p_left.kind == QZScriptDataType::BUILTIN && p_right.kind == QZScriptDataType::BUILTIN &&
				Variant::get_operator_return_type(binary->variant_op, p_left.builtin_type, p_right.builtin_type) == type.builtin_type;
	};
	// This first test uses the analysed operand types, because it has to decide before any code is
	// written. For a float local, `a * b` with two floats passes, while `a < b` gives a bool and
	// is refused. Typed containers and objects are refused too.
	if (typed && (type.kind != QZScriptDataType::BUILTIN || (type.builtin_type != Variant::INT && type.builtin_type != Variant::FLOAT) || type.has_container_element_types() ||
						 !gives_local_type(convert_data_type(binary->left_operand->get_datatype(), codegen.script), convert_data_type(binary->right_operand->get_datatype(), codegen.script)))) {
		return false;
	}
	const Address left = _parse_expression(codegen, r_error, binary->left_operand);
	if (r_error) {
		return true;
	}
	const Address right = _parse_expression(codegen, r_error, binary->right_operand);
	if (r_error) {
		return true;
	}
	QZScriptCodeGenerator *gen = codegen.generator;
	// An untyped local takes the general operator's result in place. Operands of known types take a
	// validated operator, which writes only the payload of a result slot that already holds the
	// result type: a typed local of that type (kept typed when it is declared here) takes it in
	// place; anything else goes through a temporary of the expression's type, then a copy.
	const bool in_place = typed ? gives_local_type(left.type, right.type) && (!p_declaration || gen->keep_local_typed(p_target))
								: !(left.type.kind == QZScriptDataType::BUILTIN && right.type.kind == QZScriptDataType::BUILTIN);
	// For a typed local the operator's result type was checked again on the addresses actually
	// produced, since an operand may come back with another type than the analysed one.
	// keep_local_typed() is asked only once that check has passed, and only at a declaration.
	if (in_place) {
		gen->write_binary_operator(p_target, binary->variant_op, left, right);
	} else {
		// This temporary is taken after both operands, so it has to be released before them.
		const Address result = codegen.add_temporary(convert_data_type(binary->get_datatype(), codegen.script));
		gen->write_binary_operator(result, binary->variant_op, left, right);
		gen->write_assign(p_target, result);
		codegen.release(result);
	}
	codegen.release(right);
	codegen.release(left);
	return true;
}

// The returned address is where the value will be at run time. If it is a temporary it now belongs
// to the caller, who must release it. Temporaries are popped newest first, so the cases below take
// the result before evaluating operands: the operands can then be released while the result stays.
// When r_error is set on return, the address carries no value.
QZScriptCompiler::Address QZScriptCompiler::_parse_expression(CodeGen &codegen, Error &r_error, const P::ExpressionNode *p_expression, bool p_root, bool p_initializer) {
	QZScriptCodeGenerator *gen = codegen.generator;
	auto fail = [&](const String &p_message, const P::Node *p_node) {
		record_error(p_message, p_node);
		r_error = ERR_COMPILATION_FAILED;
		return Address();
	};
	// A folded expression ends here whatever its node type: `2 * 3` arrives with 6 in
	// reduced_value and emits no operator at all.
	if (p_expression->is_constant && !is_meta_qzscript_class(p_expression->get_datatype())) {
		return codegen.add_constant(p_expression->reduced_value);
	}
	// The node's own type, converted only where an instruction needs it (it costs a copy of the
	// parser's type).
	auto node_type = [&]() { return convert_data_type(p_expression->get_datatype(), codegen.script); };

	switch (p_expression->type) {
		case P::Node::LITERAL:
			return codegen.add_constant(static_cast<const P::LiteralNode *>(p_expression)->value);
		case P::Node::PRELOAD:
			return codegen.add_constant(static_cast<const P::PreloadNode *>(p_expression)->resource);
		case P::Node::SELF:
			// Only a function declared static is refused here. Code compiled without a function
			// node, such as an initializer, passes this test.
			if (codegen.function_node && codegen.function_node->is_static) {
				return fail("'self' not present in static function.", p_expression);
			}
			return Address(Address::SELF);
		case P::Node::IDENTIFIER:
			// p_initializer is handed on for a bare identifier only. The operands of a larger
			// expression are compiled without it, so it has no effect inside them.
			return parse_identifier(codegen, r_error, static_cast<const P::IdentifierNode *>(p_expression), p_initializer);
		case P::Node::ARRAY: {
			const P::ArrayNode *array = static_cast<const P::ArrayNode *>(p_expression);
			const QZScriptDataType own_type = node_type();
			// Taken before the elements, so that release_all() can pop all of their temporaries
			// and leave the array on top for the caller.
			const Address result = codegen.add_temporary(own_type);
			Vector<Address> values;
			for (int i = 0; i < array->elements.size(); i++) {
				values.push_back(_parse_expression(codegen, r_error, array->elements[i]));
				if (r_error) {
					return Address();
				}
			}
			write_construct_value(gen, result, own_type, Variant::ARRAY, values);
			codegen.release_all(values);
			return result;
		}
		case P::Node::DICTIONARY: {
			const P::DictionaryNode *dictionary = static_cast<const P::DictionaryNode *>(p_expression);
			const QZScriptDataType own_type = node_type();
			const Address result = codegen.add_temporary(own_type);
			// Keys and values lie alternately in one list, so `{a = 1, b = 2}` gives four
			// addresses: a, 1, b, 2. write_construct_value() relies on this pairing.
			Vector<Address> values;
			for (int i = 0; i < dictionary->elements.size(); i++) {
				const P::DictionaryNode::Pair &pair = dictionary->elements[i];
				// In the Lua style a bare key is a name, not a variable: `{a = 1}` uses the
				// StringName `a` even if a variable `a` is in scope. Other keys, and all keys in
				// the other style, are evaluated as expressions.
				if (dictionary->style == P::DictionaryNode::STYLE_LUA && pair.key->type == P::Node::IDENTIFIER) {
					values.push_back(codegen.add_constant(StringName(static_cast<const P::IdentifierNode *>(pair.key)->name)));
				} else {
					values.push_back(_parse_expression(codegen, r_error, pair.key));
					if (r_error) {
						return Address();
					}
				}
				values.push_back(_parse_expression(codegen, r_error, pair.value));
				if (r_error) {
					return Address();
				}
			}
			write_construct_value(gen, result, own_type, Variant::DICTIONARY, values);
			codegen.release_all(values);
			return result;
		}
		case P::Node::SUBSCRIPT: {
			const P::SubscriptNode *subscript = static_cast<const P::SubscriptNode *>(p_expression);
			// `self.x` on a member of this script can use the member's slot directly, without a
			// lookup by name. That holds only if there is no getter, or if this is the getter
			// itself. Otherwise the named read below is used, which lets the getter take part.
			if (subscript->is_attribute && subscript->base->type == P::Node::SELF && !codegen.is_static) {
				if (const QZScript::MemberInfo *member = codegen.script->member_indices.getptr(subscript->attribute->name)) {
					if (member->getter.is_empty() || member->getter == codegen.function_name) {
						return Address(Address::MEMBER, member->index, member->data_type);
					}
				}
			}
			const Address result = codegen.add_temporary(node_type());
			const Address base = _parse_expression(codegen, r_error, subscript->base);
			if (r_error) {
				return Address();
			}
			if (subscript->is_attribute) {
				gen->write_get_named(result, subscript->attribute->name, base);
			} else if (subscript->index->is_constant && subscript->index->reduced_value.get_type() == Variant::STRING_NAME) {
				gen->write_get_named(result, subscript->index->reduced_value, base);
			} else {
				const Address key = _parse_expression(codegen, r_error, subscript->index);
				if (r_error) {
					return Address();
				}
				gen->write_get(result, key, base);
				codegen.release(key);
			}
			codegen.release(base);
			return result;
		}
		case P::Node::UNARY_OPERATOR: {
			const P::UnaryOpNode *unary = static_cast<const P::UnaryOpNode *>(p_expression);
			const Address result = codegen.add_temporary(node_type());
			const Address operand = _parse_expression(codegen, r_error, unary->operand);
			if (r_error) {
				return Address();
			}
			gen->write_unary_operator(result, unary->variant_op, operand);
			codegen.release(operand);
			return result;
		}
		case P::Node::BINARY_OPERATOR: {
			const P::BinaryOpNode *binary = static_cast<const P::BinaryOpNode *>(p_expression);
			const Address result = codegen.add_temporary(node_type());
			if (binary->operation == P::BinaryOpNode::OP_LOGIC_AND || binary->operation == P::BinaryOpNode::OP_LOGIC_OR) {
				const bool is_and = binary->operation == P::BinaryOpNode::OP_LOGIC_AND;
				// The left operand's instruction has to be written before the right operand is
				// compiled, because the code for the right operand must lie behind it to be
				// skipped when the left value already decides the outcome.
				const Address left = _parse_expression(codegen, r_error, binary->left_operand);
				is_and ? gen->write_and_left_operand(left) : gen->write_or_left_operand(left);
				const Address right = _parse_expression(codegen, r_error, binary->right_operand);
				is_and ? gen->write_and_right_operand(right) : gen->write_or_right_operand(right);
				is_and ? gen->write_end_and(result) : gen->write_end_or(result);
				codegen.release(right);
				codegen.release(left);
				return result;
			}
			const Address left = _parse_expression(codegen, r_error, binary->left_operand);
			const Address right = _parse_expression(codegen, r_error, binary->right_operand);
			gen->write_binary_operator(result, binary->variant_op, left, right);
			codegen.release(right);
			codegen.release(left);
			return result;
		}
		case P::Node::TERNARY_OPERATOR: {
			const P::TernaryOpNode *ternary = static_cast<const P::TernaryOpNode *>(p_expression);
			const Address result = codegen.add_temporary(node_type());
			// Both branches store into this one result, and only one of them runs. The order of
			// the generator calls is fixed: start, condition, true value, false value, end. Each
			// operand is released right after its use, so the next one can take the same temporary
			// slot.
			gen->write_start_ternary(result);
			const Address condition = _parse_expression(codegen, r_error, ternary->condition);
			if (r_error) {
				return Address();
			}
			gen->write_ternary_condition(condition);
			codegen.release(condition);
			const Address true_value = _parse_expression(codegen, r_error, ternary->true_expr);
			if (r_error) {
				return Address();
			}
			gen->write_ternary_true_expr(true_value);
			codegen.release(true_value);
			const Address false_value = _parse_expression(codegen, r_error, ternary->false_expr);
			if (r_error) {
				return Address();
			}
			gen->write_ternary_false_expr(false_value);
			codegen.release(false_value);
			gen->write_end_ternary();
			return result;
		}
		case P::Node::CAST: {
			const P::CastNode *cast = static_cast<const P::CastNode *>(p_expression);
			const QZScriptDataType target = convert_data_type(cast->get_datatype(), codegen.script, false);
			// A cast to an untyped target changes nothing, so the operand's own address is
			// returned and no temporary is taken.
			if (target.kind == QZScriptDataType::VARIANT) {
				return _parse_expression(codegen, r_error, cast->operand);
			}
			const Address result = codegen.add_temporary(target);
			const Address operand = _parse_expression(codegen, r_error, cast->operand);
			if (r_error) {
				return Address();
			}
			gen->write_cast(result, operand, target);
			codegen.release(operand);
			return result;
		}
		case P::Node::TYPE_TEST: {
			const P::TypeTestNode *test = static_cast<const P::TypeTestNode *>(p_expression);
			const Address result = codegen.add_temporary(node_type());
			const Address operand = _parse_expression(codegen, r_error, test->operand);
			if (r_error) {
				return Address();
			}
			const QZScriptDataType tested = convert_data_type(test->test_datatype, codegen.script, false);
			// Any value passes a test against an untyped target. The operand has still been
			// evaluated above, so a call inside it keeps its side effects.
			if (tested.kind == QZScriptDataType::VARIANT) {
				gen->write_assign_true(result);
			} else {
				gen->write_type_test(result, operand, tested);
			}
			codegen.release(operand);
			return result;
		}
		case P::Node::AWAIT: {
			const P::AwaitNode *await = static_cast<const P::AwaitNode *>(p_expression);
			const Address result = codegen.add_temporary(node_type());
			// parse_call() compares its node with await_operand to choose the asynchronous call.
			// In `await f(g())` only f matches, and g is called normally. The earlier value is put
			// back before the error check, so an await nested in the operand of another one does
			// not disturb it.
			const P::ExpressionNode *previous = await_operand;
			await_operand = await->to_await;
			const Address operand = _parse_expression(codegen, r_error, await->to_await);
			await_operand = previous;
			if (r_error) {
				return Address();
			}
			gen->write_await(result, operand);
			codegen.release(operand);
			return result;
		}
		case P::Node::LAMBDA: {
			const P::LambdaNode *lambda = static_cast<const P::LambdaNode *>(p_expression);
			const Address result = codegen.add_temporary(node_type());
			Vector<Address> captures;
			for (int i = 0; i < lambda->captures.size(); i++) {
				// Captures are evaluated in the enclosing function, at the point where the lambda
				// is created. Their order is that of lambda->captures, and the body relies on the
				// same order.
				captures.push_back(_parse_expression(codegen, r_error, lambda->captures[i]));
				if (r_error) {
					return Address();
				}
			}
			// The body is compiled as a function of its own, with a separate set of names and
			// temporaries, on behalf of the same script and class.
			QZScriptFunction *function = compile_function_body(r_error, codegen.script, codegen.class_node, lambda->function, false, true);
			if (r_error) {
				return Address();
			}
			QZScript::LambdaInfo info;
			info.capture_count = lambda->captures.size();
			info.use_self = lambda->use_self;
			codegen.script->lambda_info.insert(function, info);
			gen->write_lambda(result, function, captures, lambda->use_self);
			// From here on the enclosing function's CodeGen owns the lambda, and discard_lambdas()
			// deletes it if that function is given up. There is no early return between the
			// successful compilation and this line, so the pointer is not lost.
			codegen.lambdas.push_back(function);
			codegen.release_all(captures);
			return result;
		}
		case P::Node::GET_NODE: {
			const P::GetNodeNode *get_node = static_cast<const P::GetNodeNode *>(p_expression);
			MethodBind *method = ClassDB::get_method("Node", "get_node");
			if (!method) {
				// Never build a call around a missing method.
				return fail(R"("$" needs the engine's "Node.get_node" method, which is not registered.)", p_expression);
			}
			Vector<Address> arguments;
			// The path is a constant and takes no temporary, which is why the result may be taken
			// after it and why nothing is released here.
			arguments.push_back(codegen.add_constant(NodePath(get_node->full_path)));
			const Address result = codegen.add_temporary(node_type());
			gen->write_call_method_bind_validated(result, Address(Address::SELF), method, arguments);
			return result;
		}
		case P::Node::CALL:
			// p_root matters to calls only: a call used as a statement needs no place for its
			// result.
			return parse_call(codegen, r_error, static_cast<const P::CallNode *>(p_expression), p_root);
		case P::Node::ASSIGNMENT:
			// An assignment produces no value, so the address returned for it is empty even on
			// success.
			return parse_assignment(codegen, r_error, static_cast<const P::AssignmentNode *>(p_expression));
		default:
			return fail("Compiler bug (please report): Unexpected node in parse tree while parsing expression.", p_expression);
	}
}

// The source recorded by the analyser selects where the name is looked up. Locals, parameters,
// plain members and constants come back as their own address. Reads that need an instruction, such
// as getters, engine properties and static variables, come back as a temporary holding a copy.
QZScriptCompiler::Address QZScriptCompiler::parse_identifier(CodeGen &codegen, Error &r_error, const P::IdentifierNode *p_identifier, bool p_initializer) {
	QZScriptCodeGenerator *gen = codegen.generator;
	const StringName &name = p_identifier->name;
	auto identifier_type = [&]() { return convert_data_type(p_identifier->get_datatype(), codegen.script); };
	auto not_found = [&]() {
		record_error("Identifier not found: " + String(name), p_identifier);
		r_error = ERR_COMPILATION_FAILED;
		return Address();
	};
	switch (p_identifier->source) {
		case P::IdentifierNode::FUNCTION_PARAMETER:
		case P::IdentifierNode::LOCAL_VARIABLE:
		case P::IdentifierNode::LOCAL_CONSTANT:
		case P::IdentifierNode::LOCAL_ITERATOR:
		case P::IdentifierNode::LOCAL_BIND: {
			if (const Address *parameter = codegen.parameters.getptr(name)) {
				return *parameter;
			}
			// With p_initializer set, locals are left out: a bare name finds a parameter or ends
			// in the error below, even if a local of that name is in scope.
			if (!p_initializer) {
				if (const Address *local = codegen.locals.getptr(name)) {
					return *local;
				}
			}
			return not_found();
		}
		case P::IdentifierNode::MEMBER_VARIABLE:
		case P::IdentifierNode::MEMBER_FUNCTION:
		case P::IdentifierNode::MEMBER_SIGNAL:
		case P::IdentifierNode::INHERITED_VARIABLE: {
			// Engine properties are tested before the script's own members and are read by name
			// into a temporary. A change to that copy does not reach the object until
			// write_set_member() stores it, as parse_assignment() does.
			if (is_class_member_property(codegen, name)) {
				const Address result = codegen.add_temporary(identifier_type());
				gen->write_get_member(result, name);
				return result;
			}
			if (!codegen.is_static) {
				if (const QZScript::MemberInfo *member = codegen.script->member_indices.getptr(name)) {
					// Inside the getter itself the slot is read directly. Calling the getter there
					// would make it call itself without end.
					if (!member->getter.is_empty() && member->getter != codegen.function_name) {
						const Address result = codegen.add_temporary(member->data_type);
						gen->write_call_self(result, member->getter, Vector<Address>());
						return result;
					}
					return Address(Address::MEMBER, member->index, member->data_type);
				}
			}
			// Walks up the class nodes for a function or signal used as a value, such as `pressed`
			// or a method passed as a callback. The walk ends at the first base that is not a
			// script class. A static function is read from the class, because there may be no
			// instance to read it from.
			for (const P::ClassNode *current = codegen.class_node; current;) {
				if (current->has_member(name)) {
					const P::ClassNode::Member member = current->get_member(name);
					if (member.type == P::ClassNode::Member::FUNCTION || member.type == P::ClassNode::Member::SIGNAL) {
						const bool is_static_function = member.type == P::ClassNode::Member::FUNCTION && static_cast<const P::FunctionNode *>(member.node)->is_static;
						const Address result = codegen.add_temporary(identifier_type());
						gen->write_get_named(result, name, Address(is_static_function ? Address::CLASS : Address::SELF));
						return result;
					}
				}
				current = current->base_type.kind == P::DataType::CLASS ? current->base_type.class_type : nullptr;
			}
			StringName native;
			// The loop runs to the end of the base chain, so the engine class kept is the one held
			// by the script furthest up.
			for (const QZScript *script = codegen.script; script; script = script->base.ptr()) {
				if (script->native.is_valid()) {
					native = script->native->get_name();
				}
			}
			// The name `free` is accepted without asking ClassDB. Engine signals and methods are
			// read from the object by name, like the script's own.
			if (name == StringName("free") || ClassDB::has_signal(native, name) || ClassDB::has_method(native, name)) {
				const Address result = codegen.add_temporary(identifier_type());
				gen->write_get_named(result, name, Address(Address::SELF));
				return result;
			}
			return not_found();
		}
		case P::IdentifierNode::MEMBER_CONSTANT:
		case P::IdentifierNode::MEMBER_CLASS: {
			// Each class is searched with all of its bases before its outer class is tried. A
			// constant `MAX` inherited by an inner class therefore hides a `MAX` of the class
			// around it. At each level script constants win over the engine class's integer
			// constants.
			for (QZScript *outer = codegen.script; outer; outer = outer->_owner) {
				StringName native;
				for (QZScript *script = outer; script; script = script->base.ptr()) {
					if (const Variant *constant = script->constants.getptr(name)) {
						return codegen.add_constant(*constant);
					}
					if (script->native.is_valid()) {
						native = script->native->get_name();
					}
				}
				bool found = false;
				// Zero is a valid constant value, so only the found flag tells whether the engine
				// class has this name.
				const int64_t value = native == StringName() ? 0 : ClassDB::get_integer_constant(native, name, &found);
				if (found) {
					return codegen.add_constant(value);
				}
			}
			return not_found();
		}
		case P::IdentifierNode::STATIC_VARIABLE: {
			// The index counts within the script that declares the variable, so the instruction
			// gets that script as a constant and not the class being compiled. The value is read
			// into a temporary, and parse_assignment() has to store it back with write_static()
			// after changing it.
			for (QZScript *script = codegen.script; script; script = script->base.ptr()) {
				const QZScript::MemberInfo *member = script->static_variable_indices.getptr(name);
				if (!member) {
					continue;
				}
				if (!member->getter.is_empty() && member->getter != codegen.function_name) {
					const Address result = codegen.add_temporary(member->data_type);
					gen->write_call(result, Address(Address::CLASS), member->getter, Vector<Address>());
					return result;
				}
				const Address result = codegen.add_temporary(member->data_type);
				gen->write_get_static_variable(result, codegen.add_constant(Ref<QZScript>(script)), member->index);
				return result;
			}
			return not_found();
		}
		default: {
			QZScriptLanguage *language = QZScriptLanguage::get_singleton();
			if (language) {
				// A named global is looked up by name each time the code runs. An entry of
				// global_array is instead copied into the function's constants now, so a later
				// change of that entry would not be seen.
				if (language->named_globals.has(name)) {
					const Address result = codegen.add_temporary(identifier_type());
					gen->write_load_named_global(result, name);
					return result;
				}
				if (const int *index = language->globals.getptr(name)) {
					return codegen.add_constant(language->global_array[*index]);
				}
				if (Ref<QZScriptNativeClass> native = native_class_of(name); native.is_valid()) {
					return codegen.add_constant(native);
				}
			}
			// The outermost class of this file can be named by its own global name. It is matched
			// before ScriptServer is asked, so the script being compiled is used directly instead
			// of being fetched by its path.
			if (root_script && root_script->global_name == name) {
				return codegen.add_constant(Ref<QZScript>(root_script));
			}
			if (ScriptServer::is_global_class(name)) {
				// Another file's global class: a script of this language comes compiled from the
				// cache (a script still compiling up the stack is handed out as it is).
				const String path = ScriptServer::get_global_class_path(name);
				if (ResourceLoader::get_resource_type(path) == "QZScript") {
					Error err = OK;
					const Ref<QZScript> script = QZScriptCache::get_full_script(path, err);
					if (err != OK || script.is_null()) {
						record_error("Can't load global class " + String(name), p_identifier);
						r_error = ERR_COMPILATION_FAILED;
						return Address();
					}
					return codegen.add_constant(script);
				}
				const Ref<Resource> resource = ResourceLoader::load(path, "", ResourceLoader::CACHE_MODE_REUSE);
				if (resource.is_null()) {
					record_error("Can't load global class " + String(name) + ", cyclic reference?", p_identifier);
					r_error = ERR_COMPILATION_FAILED;
					return Address();
				}
				return codegen.add_constant(resource);
			}
			return not_found();
		}
	}
}

// Temporaries are taken in the order result, arguments, base, and released in reverse. The
// arguments are therefore evaluated before the object the method is called on: in `a().b(c())`, c
// runs first and a second.
QZScriptCompiler::Address QZScriptCompiler::parse_call(CodeGen &codegen, Error &r_error, const P::CallNode *p_call, bool p_root) {
	QZScriptCodeGenerator *gen = codegen.generator;
	// As a statement the call gets an empty result address, which tells the generator to drop the
	// return value.
	const Address result = p_root ? Address() : codegen.add_temporary(convert_data_type(p_call->get_datatype(), codegen.script));
	Vector<Address> arguments;
	for (int i = 0; i < p_call->arguments.size(); i++) {
		arguments.push_back(_parse_expression(codegen, r_error, p_call->arguments[i]));
		if (r_error) {
			return Address();
		}
	}
	// Only the call that is itself the operand of `await` matches. Its arguments were compiled
	// above with the same await_operand, but they are other nodes.
	const bool is_awaited = p_call == await_operand;
	const StringName &name = p_call->function_name;
	auto native_call = [&](const Address &p_base, MethodBind *p_method) {
		if (can_use_validated_call(p_method, arguments)) {
			gen->write_call_method_bind_validated(result, p_base, p_method, arguments);
		} else {
			gen->write_call_method_bind(result, p_base, p_method, arguments);
		}
	};

	if (p_call->is_super) {
		gen->write_super_call(result, name, arguments);
	} else if (p_call->callee && p_call->callee->type == P::Node::IDENTIFIER) {
		const Variant::Type builtin = P::get_builtin_type(name);
		StringName native;
		// Finds the engine class at the end of the base chain, as parse_identifier() does.
		for (const QZScript *script = codegen.script; script; script = script->base.ptr()) {
			if (script->native.is_valid()) {
				native = script->native->get_name();
			}
		}
		// The order of these tests decides what a bare name means: a built-in type first, so
		// `Vector2(1, 2)` is a construction, then the utility functions, then engine methods, and
		// last the script's own functions. NIL and OBJECT are excluded because they are not
		// constructed this way.
		if (builtin != Variant::VARIANT_MAX && builtin != Variant::NIL && builtin != Variant::OBJECT) {
			gen->write_construct(result, builtin, arguments);
		} else if (Variant::has_utility_function(name)) {
			gen->write_call_utility(result, name, arguments);
		} else if (QZScriptUtilityFunctions::function_exists(name)) {
			gen->write_call_qzscript_utility(result, name, arguments);
		} else if (native != StringName() && ClassDB::has_method(native, name)) {
			native_call(Address(Address::SELF), ClassDB::get_method(native, name));
		} else if (!p_call->is_static && !codegen.is_static && !(codegen.function_node && codegen.function_node->is_static) && name != StringName("new")) {
			is_awaited ? gen->write_call_self_async(result, name, arguments) : gen->write_call_self(result, name, arguments);
		} else {
			// Reached for static functions, for calls made from static code and for a bare
			// `new()`. All of these are addressed to the class, since none of them has an instance
			// to work on.
			is_awaited ? gen->write_call_async(result, Address(Address::CLASS), name, arguments) : gen->write_call(result, Address(Address::CLASS), name, arguments);
		}
	} else if (p_call->callee && p_call->callee->type == P::Node::SUBSCRIPT && static_cast<const P::SubscriptNode *>(p_call->callee)->is_attribute) {
		const P::SubscriptNode *subscript = static_cast<const P::SubscriptNode *>(p_call->callee);
		const P::IdentifierNode *base_identifier = subscript->base->type == P::Node::IDENTIFIER ? static_cast<const P::IdentifierNode *>(subscript->base) : nullptr;
		const Variant::Type builtin = base_identifier ? P::get_builtin_type(base_identifier->name) : Variant::VARIANT_MAX;
		// The base is a type name and not a value, as in `Vector2.from_angle(x)`, so there is no
		// base expression to evaluate.
		if (builtin != Variant::VARIANT_MAX && builtin != Variant::NIL && builtin != Variant::OBJECT) {
			gen->write_call_builtin_type_static(result, builtin, name, arguments);
		} else if (base_identifier && base_identifier->source == P::IdentifierNode::NATIVE_CLASS && name != StringName("new") && !(Engine::get_singleton() && Engine::get_singleton()->has_singleton(base_identifier->name))) {
			// Reached only for a plain engine class name. The name of an engine singleton stands
			// for an object and is called through the general path below, and so is `new`.
			MethodBind *method = ClassDB::get_method(base_identifier->name, name);
			if (!method) {
				// Never build a call around a missing method.
				record_error(vformat("Static function \"%s()\" not found in the engine class \"%s\".", String(name), String(base_identifier->name)), p_call);
				r_error = ERR_COMPILATION_FAILED;
				return Address();
			}
			if (can_use_validated_call(method, arguments)) {
				gen->write_call_native_static_validated(result, method, arguments);
			} else {
				gen->write_call_native_static(result, base_identifier->name, name, arguments);
			}
		} else {
			const Address base = _parse_expression(codegen, r_error, subscript->base);
			if (r_error) {
				return Address();
			}
			// An awaited call is written as an asynchronous one whatever the type of its base, so
			// this test has to come before the choice by type.
			if (is_awaited) {
				gen->write_call_async(result, base, name, arguments);
			} else if (base.type.kind == QZScriptDataType::VARIANT || base.mode == Address::SELF) {
				gen->write_call(result, base, name, arguments);
			} else if (base.type.kind == QZScriptDataType::BUILTIN) {
				gen->write_call_builtin_type(result, base, base.type.builtin_type, name, arguments);
			} else {
				StringName class_name = base.type.native_type;
				// An object typed by a script has no native_type of its own here, so its engine
				// class is taken from the script.
				if (class_name == StringName() && base.type.script_type) {
					class_name = base.type.script_type->get_instance_base_type();
				}
				MethodBind *method = (class_name != StringName() && ClassDB::class_exists(class_name) && ClassDB::is_class_exposed(class_name) && ClassDB::has_method(class_name, name)) ? ClassDB::get_method(class_name, name) : nullptr;
				// A script may override a method of its engine base, so only plain engine objects take
				// the direct native call.
				if (method && base.type.kind == QZScriptDataType::NATIVE) {
					native_call(base, method);
				} else {
					gen->write_call(result, base, name, arguments);
				}
			}
			codegen.release(base);
		}
	} else if (p_call->callee && p_call->callee->type == P::Node::SUBSCRIPT) {
		// `handlers[0]()` ends here: only a name or an attribute can be called directly, whatever
		// the element holds.
		record_error("Cannot call something that isn't a function.", p_call->callee);
		r_error = ERR_COMPILATION_FAILED;
		return Address();
	} else {
		record_error("Compiler bug (please report): incorrect callee type in call node.", p_call->callee ? static_cast<const P::Node *>(p_call->callee) : p_call);
		r_error = ERR_COMPILATION_FAILED;
		return Address();
	}
	codegen.release_all(arguments);
	return result;
}

// Two forms are handled. A plain name is stored directly, through its setter, or as an engine
// property. For a subscript such as `a.b.c = v`, the values on the way are read into temporaries,
// the innermost one is changed, and the changed copies are stored back level by level up to the
// root.
QZScriptCompiler::Address QZScriptCompiler::parse_assignment(CodeGen &codegen, Error &r_error, const P::AssignmentNode *p_assignment) {
	QZScriptCodeGenerator *gen = codegen.generator;
	const bool compound = p_assignment->operation != P::AssignmentNode::OP_NONE;
	const QZScriptDataType assignment_type = convert_data_type(p_assignment->get_datatype(), codegen.script);
	// The analyser decides whether the value must be converted to the target's type while being
	// stored.
	auto store = [&](const Address &p_target, const Address &p_value) {
		if (p_assignment->use_conversion_assign) {
			gen->write_assign_with_conversion(p_target, p_value);
		} else {
			gen->write_assign(p_target, p_value);
		}
	};

	// Facts about the root identifier of the assignee.
	struct RootFacts {
		// These stay false for a local or parameter, whose address is the variable itself.
		// native_property excludes the other flags, because establish() returns as soon as it is
		// set.
		bool native_property = false;
		bool is_member = false;
		bool is_static = false;
		bool has_setter = false;
		bool in_setter = false;
		StringName setter;
		Address member;
		Address class_address;
		int static_index = 0;
		QZScriptDataType static_type;
	};
	// A local is recognised before the members, so one that hides a member of the same name is
	// treated as a local. In static code the instance members are passed over and only static
	// variables are searched.
	auto establish = [&](const StringName &p_name, RootFacts &r_facts) {
		if (is_class_member_property(codegen, p_name)) {
			r_facts.native_property = true;
			return;
		}
		if (is_local_or_parameter(codegen, p_name)) {
			return;
		}
		if (const QZScript::MemberInfo *member = codegen.script->member_indices.getptr(p_name); member && !codegen.is_static) {
			r_facts.is_member = true;
			r_facts.member = Address(Address::MEMBER, member->index, member->data_type);
			r_facts.setter = member->setter;
		} else {
			for (QZScript *script = codegen.script; script; script = script->base.ptr()) {
				if (const QZScript::MemberInfo *variable = script->static_variable_indices.getptr(p_name)) {
					r_facts.is_member = true;
					r_facts.is_static = true;
					r_facts.setter = variable->setter;
					// The script found in the base chain is kept with the index, since the index
					// is only valid for the script that declares the variable.
					r_facts.class_address = codegen.add_constant(Ref<QZScript>(script));
					r_facts.static_index = variable->index;
					r_facts.static_type = variable->data_type;
					break;
				}
			}
		}
		r_facts.has_setter = !r_facts.setter.is_empty();
		// True while compiling the setter itself. There the assignment goes to the variable
		// directly, because another setter call would never end.
		r_facts.in_setter = r_facts.has_setter && r_facts.setter == codegen.function_name;
	};
	auto write_static = [&](const RootFacts &p_facts, const Address &p_value, bool p_use_store) {
		// The value passes through a temporary of the variable's own type, so that a converting
		// store has a typed target to convert into. p_use_store is false for write-backs, whose
		// value was read from the variable itself.
		const Address temporary = codegen.add_temporary(p_facts.static_type);
		p_use_store ? store(temporary, p_value) : gen->write_assign(temporary, p_value);
		gen->write_set_static_variable(temporary, p_facts.class_address, p_facts.static_index);
		gen->pop_temporary();
	};

	if (p_assignment->assignee->type == P::Node::IDENTIFIER) {
		const P::IdentifierNode *identifier = static_cast<const P::IdentifierNode *>(p_assignment->assignee);
		RootFacts facts;
		establish(identifier->name, facts);
		if (facts.native_property) {
			const Address value = _parse_expression(codegen, r_error, p_assignment->assigned_value);
			if (r_error) {
				return Address();
			}
			Address stored = value;
			if (compound) {
				// The order matters for releasing: value, stored, current. The current value is on
				// top and is popped as soon as the operator has used it. The property is read
				// after the right-hand side has run, so in `x += f()` a change f makes to x is
				// included.
				stored = codegen.add_temporary(assignment_type);
				const Address current = codegen.add_temporary(convert_data_type(identifier->get_datatype(), codegen.script));
				gen->write_get_member(current, identifier->name);
				gen->write_binary_operator(stored, p_assignment->variant_op, current, value);
				gen->pop_temporary();
			}
			gen->write_set_member(stored, identifier->name);
			codegen.release(stored);
			if (compound) {
				codegen.release(value);
			}
			return Address();
		}
		Address target;
		if (facts.is_member && !facts.is_static) {
			target = facts.member;
		} else if (!facts.is_member) {
			target = _parse_expression(codegen, r_error, identifier);
			if (r_error) {
				return Address();
			}
		}
		// Tried before the right-hand side is compiled, since a refusal leaves nothing written.
		// Members are excluded because only local variables are accepted as targets there. A
		// failed operand also arrives in this branch, with r_error set for the caller.
		if (!compound && !facts.is_member && !p_assignment->use_conversion_assign && _parse_operator_into_local(codegen, r_error, p_assignment->assigned_value, target, false)) {
			codegen.release(target);
			return Address();
		}
		const Address value = _parse_expression(codegen, r_error, p_assignment->assigned_value);
		if (r_error) {
			return Address();
		}
		// A typed int or float local or plain member (no setter, no getter) updated with a typed
		// operand of its own type by an operator that keeps that type (`s += i`), or an untyped
		// one (which takes any result as it is), takes the result in place: no temporary, no copy
		// back.
		auto is_plain_number = [](const QZScriptDataType &p_type) {
			return p_type.kind == QZScriptDataType::BUILTIN && (p_type.builtin_type == Variant::INT || p_type.builtin_type == Variant::FLOAT);
		};
		// Likewise a typed String local or plain member that a String is added to (`text += part`):
		// it always holds a String, which the operator then extends.
		auto is_typed_string = [](const QZScriptDataType &p_type) {
			return p_type.kind == QZScriptDataType::BUILTIN && p_type.builtin_type == Variant::STRING && !p_type.has_container_element_types();
		};
		// Parameters are not covered unless their address is a local variable's. For a member the
		// getter matters as well as the setter, because a compound assignment also reads the old
		// value and must read it through the getter.
		bool plain_target = !facts.is_member && target.mode == Address::LOCAL_VARIABLE;
		if (facts.is_member && !facts.is_static && !facts.has_setter && target.mode == Address::MEMBER) {
			const QZScript::MemberInfo *member = codegen.script->member_indices.getptr(identifier->name);
			plain_target = member && member->getter.is_empty();
		}
		if (compound && plain_target && !p_assignment->use_conversion_assign &&
				((is_plain_number(target.type) && is_plain_number(value.type) && assignment_type == target.type) || target.type.kind == QZScriptDataType::VARIANT ||
						(p_assignment->variant_op == Variant::OP_ADD && is_typed_string(target.type) && is_typed_string(value.type)))) {
			// The target is both the left operand and the destination. With `s` at 5 and `i` at 2,
			// `s += i` reads both and then writes 7 into the slot of `s`.
			gen->write_binary_operator(target, p_assignment->variant_op, target, value);
			codegen.release(value);
			codegen.release(target);
			return Address();
		}
		Address stored = value;
		if (compound) {
			stored = codegen.add_temporary(assignment_type);
			// The name is compiled as an ordinary read, so a getter is called and a static
			// variable is fetched. This happens after the right-hand side was evaluated.
			const Address current = _parse_expression(codegen, r_error, identifier);
			if (r_error) {
				return Address();
			}
			gen->write_binary_operator(stored, p_assignment->variant_op, current, value);
			codegen.release(current);
		}
		// Without a setter, or inside it, the variable is written directly. Otherwise the setter
		// gets the finished value as its only argument and its return value is dropped. A static
		// setter is called on the class.
		if (!facts.has_setter || facts.in_setter) {
			if (facts.is_static) {
				write_static(facts, stored, true);
			} else {
				store(target, stored);
			}
		} else {
			Vector<Address> arguments;
			arguments.push_back(stored);
			gen->write_call(Address(), Address(facts.is_static ? Address::CLASS : Address::SELF), facts.setter, arguments);
		}
		// In a plain assignment stored and value are the same address, so value is released
		// separately only for a compound one. A second pop would take a temporary that belongs to
		// someone else.
		codegen.release(stored);
		if (compound) {
			codegen.release(value);
		}
		codegen.release(target);
		return Address();
	}

	if (p_assignment->assignee->type != P::Node::SUBSCRIPT) {
		record_error("Compiler bug (please report): Expected the assignee to be an identifier here.", p_assignment->assignee);
		r_error = ERR_COMPILATION_FAILED;
		return Address();
	}

	const P::SubscriptNode *assignee = static_cast<const P::SubscriptNode *>(p_assignment->assignee);
	LocalVector<const P::SubscriptNode *> levels; // innermost first after the reversal below
	const P::ExpressionNode *root = assignee->base;
	// For `a.b[i].c = v` the assignee is `.c`, levels becomes `a.b[i]`, `a.b`, and root ends at
	// `a`. The loop below runs backwards through levels, so it reads `a.b` first and `a.b[i]` from
	// that.
	while (root->type == P::Node::SUBSCRIPT) {
		levels.push_back(static_cast<const P::SubscriptNode *>(root));
		root = static_cast<const P::SubscriptNode *>(root)->base;
	}
	RootFacts facts;
	StringName root_name;
	if (root->type == P::Node::IDENTIFIER) {
		root_name = static_cast<const P::IdentifierNode *>(root)->name;
		establish(root_name, facts);
	}
	// For a local or a plain member this is the variable's own slot, and changes to it take effect
	// at once. For a getter, a static variable or an engine property it is a temporary copy that
	// has to be stored back at the end.
	const Address base_address = _parse_expression(codegen, r_error, root);
	if (r_error) {
		return Address();
	}
	const bool base_typed_shared = compiler_type_is_shared(base_address.type);
	Address current_base = base_address;
	// A member with a setter is changed in a copy, so the member keeps its old value until the
	// setter receives the new one. Types known to be shared need no copy, because their content is
	// changed in place and the setter is not called.
	if (!base_typed_shared && base_address.mode == Address::MEMBER && facts.has_setter && !facts.in_setter) {
		current_base = codegen.add_temporary(base_address.type);
		gen->write_assign(current_base, base_address);
	}
	List<ChainInfo> chain;
	for (int i = int(levels.size()) - 1; i >= 0; i--) {
		const P::SubscriptNode *level = levels[i];
		const Address value = codegen.add_temporary(convert_data_type(level->get_datatype(), codegen.script));
		ChainInfo info;
		info.is_named = level->is_attribute;
		info.base = current_base;
		if (level->is_attribute) {
			info.name = level->attribute->name;
			gen->write_get_named(value, info.name, current_base);
		} else {
			// The key is kept in the chain until the write-back, so the index expression runs once
			// although it is used for both reading and storing.
			info.key = _parse_expression(codegen, r_error, level->index);
			if (r_error) {
				return Address();
			}
			gen->write_get(value, info.key, current_base);
		}
		// Added at the front because the write-back has to go from the innermost level outwards.
		chain.push_front(info);
		current_base = value;
	}
	// The assigned value is evaluated before the last key but after the keys of the outer levels.
	// In `a[i()][j()] = v()` the order is i, v, j.
	Address value = _parse_expression(codegen, r_error, p_assignment->assigned_value);
	if (r_error) {
		return Address();
	}
	Address key;
	if (!assignee->is_attribute) {
		key = _parse_expression(codegen, r_error, assignee->index);
		if (r_error) {
			return Address();
		}
	}
	auto set_level = [&](const Address &p_base, bool p_named, const StringName &p_name, const Address &p_key, const Address &p_value) {
		if (p_named) {
			gen->write_set_named(p_base, p_name, p_value);
		} else {
			gen->write_set(p_base, p_key, p_value);
		}
	};
	Address stored = value;
	if (compound) {
		stored = codegen.add_temporary(assignment_type);
		const Address current = codegen.add_temporary(convert_data_type(assignee->get_datatype(), codegen.script));
		if (assignee->is_attribute) {
			// The old element is read with the same base and key as the store below, so the key is
			// not evaluated twice.
			gen->write_get_named(current, assignee->attribute->name, current_base);
		} else {
			gen->write_get(current, key, current_base);
		}
		gen->write_binary_operator(stored, p_assignment->variant_op, current, value);
		gen->pop_temporary();
	}
	if (p_assignment->use_conversion_assign && !compound) {
		// The analyzer asked for a conversion to the element's type: the store converts first.
		const Address converted = codegen.add_temporary(convert_data_type(assignee->get_datatype(), codegen.script));
		gen->write_assign_with_conversion(converted, value);
		set_level(current_base, assignee->is_attribute, assignee->is_attribute ? assignee->attribute->name : StringName(), key, converted);
		gen->pop_temporary();
	} else {
		set_level(current_base, assignee->is_attribute, assignee->is_attribute ? assignee->attribute->name : StringName(), key, stored);
	}
	if (compound) {
		codegen.release(stored);
	}
	codegen.release(key);
	codegen.release(value);

	// Storing into a copy does not change its source. In `node.position.x = 3` the x is set in a
	// temporary Vector2, and this loop then stores that Vector2 into `node.position`.
	Address write_back = current_base;
	for (const ChainInfo &info : chain) {
		// Whether an untyped value is shared is only known at run time, so the store is written
		// behind a jump that passes over it for a shared value. A typed value is settled now: it
		// is stored without a test, or not at all if its type is shared.
		if (write_back.type.kind == QZScriptDataType::VARIANT) {
			gen->write_jump_if_shared(write_back);
			set_level(info.base, info.is_named, info.name, info.key, write_back);
			gen->write_end_jump_if_shared();
		} else if (!compiler_type_is_shared(write_back.type)) {
			set_level(info.base, info.is_named, info.name, info.key, write_back);
		}
		// The key was taken after the value of its level, so it is released first. The base that
		// follows belongs to the next level and is released on the next pass, or after the loop.
		codegen.release(info.key);
		codegen.release(write_back);
		write_back = info.base;
	}

	// By now write_back is the root. A root that is a local needs no store, since its own slot was
	// changed. A root of a shared type needs none either, because its content was changed in
	// place.
	if (!compiler_type_is_shared(write_back.type)) {
		const bool untyped = write_back.type.kind == QZScriptDataType::VARIANT;
		if (facts.native_property) {
			if (untyped) {
				gen->write_jump_if_shared(write_back);
			}
			// With `position.x = 3` on an engine property, the whole changed Vector2 is assigned
			// to `position`.
			gen->write_set_member(write_back, root_name);
			if (untyped) {
				gen->write_end_jump_if_shared();
			}
		} else if (facts.is_member) {
			if (untyped) {
				gen->write_jump_if_shared(write_back);
			}
			if (facts.has_setter && !facts.in_setter) {
				Vector<Address> arguments;
				// The setter receives the complete changed value and not just the element: after
				// `pos.x = 3` it gets the full vector with the new x.
				arguments.push_back(write_back);
				gen->write_call(Address(), Address(facts.is_static ? Address::CLASS : Address::SELF), facts.setter, arguments);
			} else if (facts.is_static) {
				write_static(facts, write_back, false);
			} else if (write_back.mode != Address::MEMBER) {
				// Needed when the root was read through a getter into a temporary. If the root is
				// the member's own slot, the change is already there and no instruction is
				// written.
				gen->write_assign(facts.member, write_back);
			}
			if (untyped) {
				gen->write_end_jump_if_shared();
			}
		}
	}
	// This is the root's address, or the copy made for a setter. It was taken before the chain, so
	// it is the last one to be released.
	codegen.release(write_back);
	return Address();
}
