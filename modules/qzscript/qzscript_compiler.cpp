// The QZScript compiler's class-level work: the error record, type conversion, the member layout
// of each class, the inner class scripts, functions, the static initializer, statements and
// match. Expressions, calls and assignments are in qzscript_compiler_expressions.cpp.
#include "modules/qzscript/qzscript_compiler.h"

#include "modules/qzscript/qzscript_byte_codegen.h"
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_language.h"

#include "core/object/class_db.h"

void QZScriptCompiler::record_error(const String &p_message, const P::Node *p_node) {
	if (!error_message.is_empty()) {
		return;
	}
	error_message = p_message;
	error_line = p_node ? p_node->start_line : 0;
	error_column = p_node ? p_node->start_column : 0;
}

// Gives the script-side wrapper of an engine class, or a null reference when the name is empty,
// the language singleton is gone or ClassDB does not know the class. Callers have to test the
// result; populate_class turns a null one into an error.
Ref<QZScriptNativeClass> QZScriptCompiler::native_class_of(const StringName &p_name) {
	QZScriptLanguage *language = QZScriptLanguage::get_singleton();
	if (!language || p_name == StringName()) {
		return Ref<QZScriptNativeClass>();
	}
	// The globals table maps a name to its index in global_array. The entry under this name may
	// hold something other than a native class wrapper, so the cast decides, and a failed cast
	// falls through to ClassDB.
	if (const int *index = language->globals.getptr(p_name)) {
		Ref<QZScriptNativeClass> native = Object::down_cast<QZScriptNativeClass>(language->global_array[*index].get_validated_object());
		if (native.is_valid()) {
			return native;
		}
	}
	if (!ClassDB::class_exists(p_name)) {
		return Ref<QZScriptNativeClass>();
	}
	// The language registers every engine class as a global at start-up; a class registered later
	// joins on first use.
	Ref<QZScriptNativeClass> native = Ref<QZScriptNativeClass>(memnew(QZScriptNativeClass(p_name)));
	language->add_global(p_name, native);
	return native;
}

// ---- Types

QZScriptDataType QZScriptCompiler::convert_data_type(const P::DataType &p_type, QZScript *p_owner, bool p_handle_metatype) {
	QZScriptDataType result;
	const bool is_set = p_type.kind != P::DataType::RESOLVING && p_type.kind != P::DataType::UNRESOLVED;
	// A type that is unresolved, whose source ranks below DECLARED, or that is a coroutine yields
	// the default-constructed type. Typed instructions are thus chosen on types the script is
	// bound to, not on a guess that a later assignment could break.
	if (!is_set || p_type.type_source < P::DataType::DECLARED || p_type.is_coroutine) {
		return result;
	}
	switch (p_type.kind) {
		case P::DataType::BUILTIN:
			result.kind = QZScriptDataType::BUILTIN;
			result.builtin_type = p_type.builtin_type;
			break;
		case P::DataType::NATIVE:
			result.kind = QZScriptDataType::NATIVE;
			result.builtin_type = Variant::OBJECT;
			// A meta type stands for the class itself used as a value, not for an instance of it.
			// With p_handle_metatype the value is described as a plain Object. Without it the
			// class name is kept, which is what populate_class needs for a base: a base of Node
			// must stay Node and not become Object.
			result.native_type = (p_handle_metatype && p_type.is_meta_type) ? StringName("Object") : p_type.native_type;
			break;
		case P::DataType::SCRIPT:
			if (p_handle_metatype && p_type.is_meta_type) {
				result.kind = QZScriptDataType::NATIVE;
				result.builtin_type = Variant::OBJECT;
				result.native_type = p_type.script_type.is_valid() ? StringName(p_type.script_type->get_class()) : StringName("Script");
			} else {
				result.kind = QZScriptDataType::SCRIPT;
				result.builtin_type = p_type.builtin_type;
				result.native_type = p_type.native_type;
				result.script_type_ref = p_type.script_type;
				result.script_type = result.script_type_ref.ptr();
			}
			break;
		case P::DataType::CLASS: {
			if (p_handle_metatype && p_type.is_meta_type) {
				result.kind = QZScriptDataType::NATIVE;
				result.builtin_type = Variant::OBJECT;
				result.native_type = QZScript::get_class_static();
				break;
			}
			result.kind = QZScriptDataType::QZSCRIPT;
			result.builtin_type = p_type.builtin_type;
			result.native_type = p_type.native_type;
			if (!p_type.class_type) {
				record_error(vformat(R"(Could not find class "%s" in "%s".)", String(), p_type.script_path), nullptr);
				return QZScriptDataType();
			}
			// A class of the file being compiled is searched in the tree under root_script, one of
			// another file in the script the cache returns. Both searches use the fully qualified
			// name, so inner classes are found at any depth. The inner scripts must therefore
			// exist before the first conversion, which is why compile() creates them first.
			const bool is_local = parser && parser->owns_class(p_type.class_type);
			Ref<QZScript> other_file;
			if (!is_local) {
				// A class of another file: its script, compiled or not, comes from the script cache.
				Error err = OK;
				// Passing the owner's source path records the other file as a dependency of this
				// one. The script may still be uncompiled here; finish_compiling() at the end of
				// compile() completes it. Asking for the full script at this point would make two
				// files that name each other wait on each other's compilation.
				other_file = QZScriptCache::get_shallow_script(p_type.script_path, err, p_owner ? p_owner->source_path : String());
				if (err != OK || other_file.is_null()) {
					record_error(vformat(R"(Could not find script "%s": %s)", p_type.script_path, error_name(err == OK ? ERR_FILE_NOT_FOUND : err)), nullptr);
					return QZScriptDataType();
				}
			}
			QZScript *found = is_local ? (root_script ? root_script->find_class(p_type.class_type->fqcn) : nullptr) : other_file->find_class(p_type.class_type->fqcn);
			if (!found) {
				record_error(vformat(R"(Could not find class "%s" in "%s".)", p_type.class_type->fqcn, p_type.script_path), nullptr);
				return QZScriptDataType();
			}
			// A class of this file is not owned, so that no script owns itself or its enclosing one.
			result.script_type = found;
			if (!is_local) {
				result.script_type_ref = Ref<Script>(found);
			}
		} break;
		case P::DataType::ENUM:
			result.kind = QZScriptDataType::BUILTIN;
			// A value of an enum has the enum's underlying built-in type, while the enum itself is
			// a dictionary of its keys. This agrees with populate_class, which stores the enum's
			// dictionary as the constant of that name.
			result.builtin_type = (p_handle_metatype && p_type.is_meta_type) ? Variant::DICTIONARY : p_type.builtin_type;
			break;
		default:
			return QZScriptDataType();
	}
	// Element types are converted recursively, so nested containers work too. For a dictionary,
	// index 0 is the key type and index 1 the value type. Metatype handling is off here, so an
	// element class keeps its own name.
	for (int i = 0; i < p_type.container_element_types.size(); i++) {
		result.set_container_element_type(i, convert_data_type(p_type.get_container_element_type(i), p_owner, false));
	}
	return result;
}

// ---- Code generation context

QZScriptCompiler::Address QZScriptCompiler::CodeGen::add_local(const StringName &p_name, const QZScriptDataType &p_type) {
	// The slot comes from the generator and the name goes into the current locals map, where it
	// replaces an outer local of the same name. The outer address is not lost: start_block() saved
	// a copy of the map and end_block() brings it back.
	const uint32_t index = generator->add_local(p_name, p_type);
	Address address(Address::LOCAL_VARIABLE, index, p_type);
	locals.insert(p_name, address);
	return address;
}

// A local constant takes no stack slot. Its name is bound to an entry in the function's constant
// table, so later uses of the name read the constant directly. The address carries no type.
QZScriptCompiler::Address QZScriptCompiler::CodeGen::add_local_constant(const StringName &p_name, const Variant &p_value) {
	const uint32_t index = generator->add_local_constant(p_name, p_value);
	Address address(Address::CONSTANT, index);
	locals.insert(p_name, address);
	return address;
}

// Temporaries are given back in the reverse order of their creation. Code that takes several must
// release or pop the newest first, as the match code does, or a slot still in use would be handed
// out again.
QZScriptCompiler::Address QZScriptCompiler::CodeGen::add_temporary(const QZScriptDataType &p_type) {
	return Address(Address::TEMPORARY, generator->add_temporary(p_type), p_type);
}

// Derives the address type from the value, so that a constant can take part in typed instructions:
// int64_t(0) gives a built-in INT. An object takes its engine class, or its attached script when
// it has one. A null or already freed object is typed NIL, since there is no class left to ask.
QZScriptCompiler::Address QZScriptCompiler::CodeGen::add_constant(const Variant &p_value) {
	QZScriptDataType type;
	type.kind = QZScriptDataType::BUILTIN;
	type.builtin_type = p_value.get_type();
	if (p_value.get_type() == Variant::OBJECT) {
		Object *object = p_value.get_validated_object();
		if (!object) {
			type.builtin_type = Variant::NIL;
		} else {
			type.kind = QZScriptDataType::NATIVE;
			type.native_type = object->get_type_name();
			if (Script *attached = object->get_script_instance() ? object->get_script_instance()->get_script().ptr() : nullptr) {
				type.script_type = attached;
				type.kind = Object::down_cast<QZScript>(attached) ? QZScriptDataType::QZSCRIPT : QZScriptDataType::SCRIPT;
			}
		}
	}
	return Address(Address::CONSTANT, generator->add_constant(p_value), type);
}

// Saves a copy of the whole name map, so that end_block() can drop the names declared inside the
// block and restore the ones they hid. The calls must pair up. Error paths leave blocks open,
// which does no harm because the function's CodeGen and generator are given up with them.
void QZScriptCompiler::CodeGen::start_block() {
	locals_stack.push_back(locals);
	generator->start_block();
}

void QZScriptCompiler::CodeGen::end_block() {
	locals = locals_stack.back()->get();
	locals_stack.pop_back();
	generator->end_block();
}

bool QZScriptCompiler::is_local_or_parameter(CodeGen &codegen, const StringName &p_name) {
	return codegen.parameters.has(p_name) || codegen.locals.has(p_name);
}

// Tells whether a bare name means a property of the engine object behind the script. A local or
// parameter of that name hides the property, and a static function has no instance to read it
// from.
bool QZScriptCompiler::is_class_member_property(CodeGen &codegen, const StringName &p_name) {
	if (codegen.is_static || is_local_or_parameter(codegen, p_name)) {
		return false;
	}
	StringName native;
	// The walk runs to the end of the base chain and keeps the last native class it meets, so the
	// script nearest the engine class decides. populate_class must have set the native class
	// before this is asked, otherwise the check below fails.
	for (const QZScript *script = codegen.script; script; script = script->base.ptr()) {
		if (script->native.is_valid()) {
			native = script->native->get_name();
		}
	}
	CHECK_FAIL_V_MSG(native == StringName(), false, "Parameter \"nc\" is null.");
	return ClassDB::has_property(native, p_name);
}

// Reserves slots for a block's variables before its statements are compiled; the VARIABLE case of
// compile_block then looks the name up instead of adding it. Parameters and loop variables are
// left out because they have an address already, and a second slot would hide the one that holds
// the value.
List<QZScriptCompiler::Address> QZScriptCompiler::add_block_locals(CodeGen &codegen, const P::SuiteNode *p_block) {
	List<Address> addresses;
	for (int i = 0; i < p_block->locals.size(); i++) {
		const P::SuiteNode::Local &local = p_block->locals[i];
		if (local.type == P::SuiteNode::Local::PARAMETER || local.type == P::SuiteNode::Local::FOR_VARIABLE) {
			continue;
		}
		addresses.push_back(codegen.add_local(local.name, convert_data_type(local.get_datatype(), codegen.script)));
	}
	return addresses;
}

// Gives up references held in a finished block's slots. Without this an object could stay alive
// until its slot is reused or the function returns. Locals whose type cannot hold an object are
// skipped to save instructions.
void QZScriptCompiler::clear_object_locals(CodeGen &codegen, const List<Address> &p_locals) {
	for (const Address &local : p_locals) {
		if (local.type.can_contain_object()) {
			codegen.generator->clear_address(local);
		}
	}
}

// Writes the construction of a built-in value; with no elements it is the empty or zero value of
// the type. The typed container form is used when the target type is that very container and names
// element types: a target of Array[int] gets a typed array, an untyped target a plain one. A
// dictionary may name just one of its types, so a missing one is taken as variant.
void QZScriptCompiler::write_construct_value(QZScriptCodeGenerator *p_generator, const Address &p_target, const QZScriptDataType &p_type, Variant::Type p_builtin, const Vector<Address> &p_elements) {
	const bool typed = p_type.kind == QZScriptDataType::BUILTIN && p_type.builtin_type == p_builtin && p_type.has_container_element_types();
	if (p_builtin == Variant::ARRAY) {
		if (typed) {
			p_generator->write_construct_typed_array(p_target, p_type.get_container_element_type(0), p_elements);
		} else {
			p_generator->write_construct_array(p_target, p_elements);
		}
	} else if (p_builtin == Variant::DICTIONARY) {
		if (typed) {
			p_generator->write_construct_typed_dictionary(p_target, p_type.get_container_element_type_or_variant(0), p_type.get_container_element_type_or_variant(1), p_elements);
		} else {
			p_generator->write_construct_dictionary(p_target, p_elements);
		}
	} else {
		p_generator->write_construct(p_target, p_builtin, p_elements);
	}
}

// Decides from the static types whether an engine method may be called without run-time checks and
// conversions of its arguments. In doubt the answer is false, which costs speed but keeps the call
// correct. Omitted default arguments, vararg methods and untyped arguments are refused, and so is
// an int given for a float parameter, since nothing would convert it.
bool QZScriptCompiler::can_use_validated_call(const MethodBind *p_method, const Vector<Address> &p_arguments) {
	if (!p_method || p_method->is_vararg() || p_method->get_argument_count() != p_arguments.size()) {
		return false;
	}
	MethodInfo info;
	if (!ClassDB::get_method_info(p_method->get_instance_class(), p_method->get_name(), &info)) {
		return false;
	}
	int i = 0;
	for (const PropertyInfo &argument : info.arguments) {
		if (i >= p_arguments.size()) {
			return false;
		}
		const QZScriptDataType &type = p_arguments[i++].type;
		if (type.kind == QZScriptDataType::VARIANT || argument.type == Variant::NIL) {
			return false;
		}
		if (argument.type == Variant::OBJECT) {
			// This also refuses a null constant passed for an object parameter, because
			// add_constant types null as a built-in NIL.
			if (type.kind == QZScriptDataType::BUILTIN) {
				return false;
			}
			StringName class_name = type.native_type;
			if (class_name == StringName() && type.script_type) {
				class_name = type.script_type->get_instance_base_type();
			}
			// The argument's class has to be the parameter's class or derive from it. A script
			// type without a native name is first replaced by the engine class its instances are
			// built on, as ClassDB knows engine classes only by name.
			if (class_name != argument.class_name && !ClassDB::is_parent_class(class_name, argument.class_name)) {
				return false;
			}
		} else if (type.kind != QZScriptDataType::BUILTIN || type.builtin_type != argument.type) {
			return false;
		}
	}
	return true;
}

// ---- Statements

Error QZScriptCompiler::compile_block(CodeGen &codegen, const P::SuiteNode *p_block, bool p_add_locals, bool p_clear_locals) {
	// Compiles the statements in order inside a scope of their own. Loops and match branches pass
	// false for p_add_locals because they have added the block's locals to an enclosing scope and
	// clear them there. A function body passes false for p_clear_locals, since its locals end with
	// the call.
	QZScriptCodeGenerator *gen = codegen.generator;
	gen->clear_temporaries();
	codegen.start_block();
	List<Address> block_locals;
	if (p_add_locals) {
		block_locals = add_block_locals(codegen, p_block);
	}
	for (int i = 0; i < p_block->statements.size(); i++) {
		const P::Node *statement = p_block->statements[i];
		// Ties the instructions that follow to their source line, so it has to come before the
		// statement's code. Statements that produce no code of their own still get the marker.
		gen->write_newline(statement->start_line);
		switch (statement->type) {
			case P::Node::ASSERT:
			case P::Node::BREAKPOINT:
			case P::Node::PASS:
				break;
			case P::Node::BREAK:
				gen->write_break();
				break;
			case P::Node::CONTINUE:
				gen->write_continue();
				break;
			case P::Node::CONSTANT: {
				const P::ConstantNode *constant = static_cast<const P::ConstantNode *>(statement);
				// The value must have been folded before compilation: no code runs for a local
				// constant, and reduced_value is bound to the name as it stands.
				if (!constant->initializer || !constant->initializer->is_constant) {
					record_error("Local constant must have a constant value as initializer.", constant->initializer ? static_cast<const P::Node *>(constant->initializer) : constant);
					return ERR_PARSE_ERROR;
				}
				codegen.add_local_constant(constant->identifier->name, constant->initializer->reduced_value);
			} break;
			case P::Node::VARIABLE: {
				const P::VariableNode *variable = static_cast<const P::VariableNode *>(statement);
				// The slot was reserved by add_block_locals, here or in the caller that opened the
				// loop or branch. A missing name means the block's list of locals and its
				// statements disagree.
				const Address *found = codegen.locals.getptr(variable->identifier->name);
				if (!found) {
					record_error("Compiler bug (please report): unexpected node in parse tree while parsing statement.", statement);
					return ERR_INVALID_DATA;
				}
				const Address local = *found;
				if (variable->initializer) {
					Error err = OK;
					// A plain operator can write its result straight into the variable, as in var
					// x = a + b, which saves a temporary and a copy. That is not possible when the
					// assignment must convert, because the result would land in the slot
					// unconverted. A true return means the case was handled, and err still has to
					// be tested.
					if (!variable->use_conversion_assign && _parse_operator_into_local(codegen, err, variable->initializer, local, true)) {
						if (err) {
							return err;
						}
						break;
					}
					Address value = _parse_expression(codegen, err, variable->initializer);
					if (err) {
						return err;
					}
					if (variable->use_conversion_assign) {
						gen->write_assign_with_conversion(local, value);
					} else {
						gen->write_assign(local, value);
					}
					// Without an initializer the slot may need resetting. A built-in type needs
					// its zero value, a reused slot holds another variable's leftovers, and in a
					// loop the previous pass left its value behind: a var x set to 5 in the first
					// pass must start empty in the second.
					codegen.release(value);
				} else if (local.type.kind == QZScriptDataType::BUILTIN || gen->is_local_dirty(local) || p_block->is_in_loop) {
					gen->clear_address(local);
				}
			} break;
			case P::Node::IF: {
				const P::IfNode *if_node = static_cast<const P::IfNode *>(statement);
				Error err = OK;
				Address condition = _parse_expression(codegen, err, if_node->condition);
				if (err) {
					return err;
				}
				gen->write_if(condition);
				// The condition has been consumed by the jump, so its temporary is returned before
				// the blocks are compiled and can be used again in them.
				codegen.release(condition);
				err = compile_block(codegen, if_node->true_block, true, true);
				if (err) {
					return err;
				}
				if (if_node->false_block) {
					gen->write_else();
					err = compile_block(codegen, if_node->false_block, true, true);
					if (err) {
						return err;
					}
				}
				gen->write_endif();
			} break;
			case P::Node::WHILE: {
				const P::WhileNode *while_node = static_cast<const P::WhileNode *>(statement);
				// This outer scope holds the loop's locals, so that they can be cleared once
				// behind the loop. The clearing code follows write_endwhile() and is reached both
				// when the condition fails and after a break.
				codegen.start_block();
				gen->start_while_condition();
				Error err = OK;
				Address condition = _parse_expression(codegen, err, while_node->condition);
				if (err) {
					return err;
				}
				gen->write_while(condition);
				codegen.release(condition);
				// Added after the condition was compiled, so that a name in the condition cannot
				// resolve to a variable declared inside the loop body.
				const List<Address> loop_locals = add_block_locals(codegen, while_node->loop);
				err = compile_block(codegen, while_node->loop, false, true);
				if (err) {
					return err;
				}
				gen->write_endwhile();
				clear_object_locals(codegen, loop_locals);
				codegen.end_block();
			} break;
			case P::Node::FOR: {
				const P::ForNode *for_node = static_cast<const P::ForNode *>(statement);
				codegen.start_block();
				// The loop variable lives in the scope around the body, and add_block_locals skips
				// it later. A second slot under the same name would leave the body reading a
				// variable the iteration does not write.
				const Address iterator = codegen.add_local(for_node->variable->name, convert_data_type(for_node->variable->get_datatype(), codegen.script));
				const P::CallNode *range_call = nullptr;
				// A direct call to range is recognised by its callee's name and compiled as a
				// counting loop over its arguments, so that no list of numbers is built. Any other
				// expression is evaluated as a container.
				if (for_node->list && for_node->list->type == P::Node::CALL) {
					const P::CallNode *call = static_cast<const P::CallNode *>(for_node->list);
					if (call->callee && call->callee->type == P::Node::IDENTIFIER && static_cast<const P::IdentifierNode *>(call->callee)->name == StringName("range")) {
						range_call = call;
					}
				}
				const bool is_range = range_call != nullptr;
				gen->start_for(iterator.type, convert_data_type(for_node->list->get_datatype(), codegen.script), is_range);
				Error err = OK;
				if (!is_range) {
					Address list = _parse_expression(codegen, err, for_node->list);
					if (err) {
						return err;
					}
					gen->write_for_container_assignment(list);
					codegen.release(list);
				} else {
					const int count = range_call->arguments.size();
					// The arguments map to start, end and step: range(5) becomes 0, 5, 1; range(2,
					// 8) becomes 2, 8, 1; range(10, 0, -2) is used as written. Other counts have
					// no meaning here and end the compilation.
					if (count < 1 || count > 3) {
						record_error("Analyzer bug: Wrong \"range()\" argument count.", range_call);
						return ERR_BUG;
					}
					Vector<Address> arguments;
					for (int a = 0; a < count; a++) {
						arguments.push_back(_parse_expression(codegen, err, range_call->arguments[a]));
						if (err) {
							return err;
						}
					}
					const Address zero = codegen.add_constant(int64_t(0));
					const Address one = codegen.add_constant(int64_t(1));
					if (count == 1) {
						gen->write_for_range_assignment(zero, arguments[0], one);
					} else if (count == 2) {
						gen->write_for_range_assignment(arguments[0], arguments[1], one);
					} else {
						gen->write_for_range_assignment(arguments[0], arguments[1], arguments[2]);
					}
					codegen.release_all(arguments);
				}
				gen->write_for_iteration(iterator, for_node->use_conversion_assign, is_range);
				// Added once the container or range arguments are compiled, for the same reason as
				// in a while loop: those expressions belong to the outside of the body. The slots
				// are cleared behind the end of the loop, where a break arrives too.
				const List<Address> loop_locals = add_block_locals(codegen, for_node->loop);
				err = compile_block(codegen, for_node->loop, false, true);
				if (err) {
					return err;
				}
				gen->write_endfor(is_range);
				clear_object_locals(codegen, loop_locals);
				codegen.end_block();
			} break;
			case P::Node::MATCH: {
				Error err = compile_match(codegen, static_cast<const P::MatchNode *>(statement));
				if (err) {
					return err;
				}
			} break;
			case P::Node::RETURN: {
				const P::ReturnNode *return_node = static_cast<const P::ReturnNode *>(statement);
				Address value;
				if (return_node->return_value) {
					Error err = OK;
					value = _parse_expression(codegen, err, return_node->return_value);
					if (err) {
						return err;
					}
				}
				// A void function returns null, but a written expression has already been compiled
				// above, so a call used as the return value still runs for its effects.
				if (return_node->void_return) {
					gen->write_return(codegen.add_constant(Variant()), false);
				} else {
					gen->write_return(value, return_node->use_conversion_assign);
				}
				codegen.release(value);
			} break;
			default: {
				if (!statement->is_expression()) {
					record_error("Compiler bug (please report): unexpected node in parse tree while parsing statement.", statement);
					return ERR_INVALID_DATA;
				}
				Error err = OK;
				Address value = _parse_expression(codegen, err, static_cast<const P::ExpressionNode *>(statement), true);
				if (err) {
					return err;
				}
				codegen.release(value);
			} break;
		}
		// No temporary outlives its statement. A value needed across statements has to sit in a
		// local, as the match value and its type code do.
		gen->clear_temporaries();
	}
	if (p_add_locals && p_clear_locals) {
		clear_object_locals(codegen, block_locals);
	}
	codegen.end_block();
	return OK;
}

// ---- Match

Error QZScriptCompiler::compile_match(CodeGen &codegen, const P::MatchNode *p_match) {
	// The tested expression is evaluated once into a local, and its type code is computed once
	// beside it, because the patterns compare both repeatedly. The branches form a nested chain:
	// each after the first sits in the else of the one before. Three branches thus give if, else
	// if, else if, and three closing endifs at the end.
	QZScriptCodeGenerator *gen = codegen.generator;
	codegen.start_block();
	// The "@" keeps the two helper locals apart from names a script can declare. A match inside a
	// branch adds its own pair, and the scope handling restores the outer pair afterwards.
	const Address value = codegen.add_local("@match_value", convert_data_type(p_match->test->get_datatype(), codegen.script));
	Error err = OK;
	Address test = _parse_expression(codegen, err, p_match->test);
	if (err) {
		return err;
	}
	gen->write_assign(value, test);
	codegen.release(test);
	const Address type = codegen.add_local("@match_type", QZScriptDataType::builtin(Variant::INT));
	Vector<Address> typeof_arguments;
	typeof_arguments.push_back(value);
	gen->write_call_utility(type, "typeof", typeof_arguments);

	for (int b = 0; b < p_match->branches.size(); b++) {
		const P::MatchBranchNode *branch = p_match->branches[b];
		if (b > 0) {
			gen->write_else();
		}
		codegen.start_block();
		// Must come before the patterns, since a binding pattern looks up its variable among the
		// locals and writes to it while the pattern is tested. The branch block is then compiled
		// without adding them again, so that it reads the same slots.
		const List<Address> branch_locals = add_block_locals(codegen, branch->block);
		gen->write_newline(branch->start_line);
		// Collects the outcome of the branch: the patterns are or-ed into it and the guard is
		// and-ed to it. It is then the condition of the branch's if.
		const Address branch_test = codegen.add_temporary();
		for (int p = 0; p < branch->patterns.size(); p++) {
			compile_match_pattern(codegen, err, branch->patterns[p], value, type, branch_test, p == 0, false);
			if (err) {
				return err;
			}
		}
		// The guard is evaluated only when a pattern has matched, because it is the right side of
		// a short-circuit and. It can therefore use the pattern's bound variables, and a false
		// guard passes control on to the next branch.
		if (branch->guard_body && !branch->guard_body->statements.is_empty() && branch->guard_body->statements[0]->is_expression()) {
			gen->write_and_left_operand(branch_test);
			Address guard = _parse_expression(codegen, err, static_cast<const P::ExpressionNode *>(branch->guard_body->statements[0]));
			if (err) {
				return err;
			}
			gen->write_and_right_operand(guard);
			gen->write_end_and(branch_test);
			codegen.release(guard);
		}
		gen->write_if(branch_test);
		codegen.release(branch_test);
		err = compile_block(codegen, branch->block, false, true);
		if (err) {
			return err;
		}
		clear_object_locals(codegen, branch_locals);
		codegen.end_block();
	}
	for (int b = 0; b < p_match->branches.size(); b++) {
		gen->write_endif();
	}
	codegen.end_block();
	return OK;
}

// Writes the test of one pattern and joins it to p_previous_test, which is also the address
// returned on success. The first pattern of a branch assigns it, further alternatives are or-ed
// in, and a nested pattern is and-ed in. For the branch "1, 2" the test becomes value == 1 and
// then test or value == 2.
QZScriptCompiler::Address QZScriptCompiler::compile_match_pattern(CodeGen &codegen, Error &r_error, const P::PatternNode *p_pattern, const Address &p_value, const Address &p_type, const Address &p_previous_test, bool p_is_first, bool p_is_nested) {
	QZScriptCodeGenerator *gen = codegen.generator;
	const QZScriptDataType bool_type = QZScriptDataType::builtin(Variant::BOOL);
	// open() and close() enclose the pattern's code because the operand calls write the jumps of a
	// short-circuit. Once the outcome is settled, the code between them is skipped at run time.
	// Both must take the same case, or the jumps would not pair.
	auto open = [&]() {
		if (p_is_nested) {
			gen->write_and_left_operand(p_previous_test);
		} else if (!p_is_first) {
			gen->write_or_left_operand(p_previous_test);
		}
	};
	auto close = [&](const Address &p_result) {
		if (p_is_nested) {
			gen->write_and_right_operand(p_result);
			gen->write_end_and(p_previous_test);
		} else if (p_is_first) {
			gen->write_assign(p_previous_test, p_result);
		} else {
			gen->write_or_right_operand(p_result);
			gen->write_end_or(p_previous_test);
		}
	};
	auto type_code = [&](Variant::Type p_code) { return codegen.add_constant(int64_t(p_code)); };

	switch (p_pattern->pattern_type) {
		case P::PatternNode::PT_LITERAL: {
			open();
			const Variant &literal_value = p_pattern->literal->value;
			const Address result = codegen.add_temporary(bool_type);
			// The type codes are compared first and the values only when these agree, since
			// comparing unrelated types can be a run-time error. It also makes matching strict:
			// the literal 1 does not match 1.0. String and StringName count as the same type here,
			// so either kind of text matches the other.
			gen->write_binary_operator(result, Variant::OP_EQUAL, p_type, type_code(literal_value.get_type()));
			if (literal_value.get_type() == Variant::STRING || literal_value.get_type() == Variant::STRING_NAME) {
				const Address other = codegen.add_temporary(bool_type);
				gen->write_binary_operator(other, Variant::OP_EQUAL, p_type, type_code(literal_value.get_type() == Variant::STRING ? Variant::STRING_NAME : Variant::STRING));
				gen->write_binary_operator(result, Variant::OP_OR, result, other);
				gen->pop_temporary();
			}
			gen->write_and_left_operand(result);
			const Address literal = _parse_expression(codegen, r_error, p_pattern->literal);
			if (r_error) {
				return Address();
			}
			const Address equal = codegen.add_temporary(bool_type);
			gen->write_binary_operator(equal, Variant::OP_EQUAL, p_value, literal);
			gen->write_and_right_operand(equal);
			gen->write_end_and(result);
			gen->pop_temporary(); // equal
			codegen.release(literal);
			close(result);
			gen->pop_temporary(); // result
			return p_previous_test;
		}
		// The type of this expression is known only at run time, so its type code is fetched with
		// typeof and compared like that of a literal. The pairs String with StringName and
		// StringName with String are accepted as well; each is worked out in a and b and or-ed
		// into the result.
		case P::PatternNode::PT_EXPRESSION: {
			open();
			const Address result = codegen.add_temporary(bool_type);
			const Address equality = codegen.add_temporary(bool_type);
			const Address a = codegen.add_temporary(bool_type);
			const Address b = codegen.add_temporary(bool_type);
			const Address expression_type = codegen.add_temporary(QZScriptDataType::builtin(Variant::INT));
			const Address expression = _parse_expression(codegen, r_error, p_pattern->expression);
			if (r_error) {
				return Address();
			}
			Vector<Address> arguments;
			arguments.push_back(expression);
			gen->write_call_utility(expression_type, "typeof", arguments);
			gen->write_binary_operator(result, Variant::OP_EQUAL, p_type, expression_type);
			gen->write_binary_operator(a, Variant::OP_EQUAL, p_type, type_code(Variant::STRING));
			gen->write_binary_operator(b, Variant::OP_EQUAL, expression_type, type_code(Variant::STRING_NAME));
			gen->write_binary_operator(a, Variant::OP_AND, a, b);
			gen->write_binary_operator(result, Variant::OP_OR, result, a);
			gen->write_binary_operator(a, Variant::OP_EQUAL, p_type, type_code(Variant::STRING_NAME));
			gen->write_binary_operator(b, Variant::OP_EQUAL, expression_type, type_code(Variant::STRING));
			gen->write_binary_operator(a, Variant::OP_AND, a, b);
			gen->write_binary_operator(result, Variant::OP_OR, result, a);
			gen->write_and_left_operand(result);
			gen->write_binary_operator(equality, Variant::OP_EQUAL, p_value, expression);
			gen->write_and_right_operand(equality);
			gen->write_end_and(result);
			// The expression was taken last and goes back first, then the helpers in reverse
			// order. The result stays until close() has joined it to the branch's test.
			codegen.release(expression);
			gen->pop_temporary(); // expression type
			gen->pop_temporary(); // b
			gen->pop_temporary(); // a
			gen->pop_temporary(); // equality
			close(result);
			gen->pop_temporary(); // result
			return p_previous_test;
		}
		case P::PatternNode::PT_BIND:
		case P::PatternNode::PT_WILDCARD: {
			open();
			if (p_pattern->pattern_type == P::PatternNode::PT_BIND) {
				const Address *bind = codegen.locals.getptr(p_pattern->bind->name);
				if (!bind) {
					record_error("Compiler bug (please report): Reaching the end of pattern compilation without matching a pattern.", p_pattern);
					r_error = ERR_COMPILATION_FAILED;
					return p_previous_test;
				}
				// The value is stored while the pattern is tested, before the guard and the block
				// that read it. In a nested pattern this store sits on the right side of an and,
				// so it is skipped when an earlier part has failed.
				gen->write_assign(*bind, p_value);
			}
			// With no earlier test to join, the result is set to true outright. Otherwise a true
			// constant goes through close(), so that the operand opened above is finished.
			if (p_is_first && !p_is_nested) {
				gen->write_assign_true(p_previous_test);
			} else {
				close(codegen.add_constant(true));
			}
			return p_previous_test;
		}
		// The rest marker has no test of its own. It is accounted for in the length test of the
		// surrounding array or dictionary, whose loop stops when it reaches it.
		case P::PatternNode::PT_REST:
			return p_previous_test;
		case P::PatternNode::PT_ARRAY:
		case P::PatternNode::PT_DICTIONARY: {
			const bool is_array = p_pattern->pattern_type == P::PatternNode::PT_ARRAY;
			open();
			const Address result = codegen.add_temporary(bool_type);
			gen->write_binary_operator(result, Variant::OP_EQUAL, p_type, type_code(is_array ? Variant::ARRAY : Variant::DICTIONARY));
			gen->write_and_left_operand(result);
			// The rest marker is an entry of the pattern but not an element to match. A pattern of
			// two elements and a rest has three entries, giving size 2 and the test length >= 2;
			// without the rest the length must be exactly 2. The length is read only after the
			// type test, because len fails on values that have none.
			int size = is_array ? p_pattern->array.size() : p_pattern->dictionary.size();
			if (p_pattern->rest_used) {
				size--;
			}
			const Address length = codegen.add_temporary(QZScriptDataType::builtin(Variant::INT));
			Vector<Address> len_arguments;
			len_arguments.push_back(p_value);
			gen->write_call_qzscript_utility(length, "len", len_arguments);
			const Address length_test = codegen.add_temporary(bool_type);
			gen->write_binary_operator(length_test, p_pattern->rest_used ? Variant::OP_GREATER_EQUAL : Variant::OP_EQUAL, length, codegen.add_constant(int64_t(size)));
			gen->write_and_right_operand(length_test);
			gen->write_end_and(result);
			gen->pop_temporary(); // length test
			gen->pop_temporary(); // length
			// These two slots are shared by the elements of this container and overwritten for
			// each one. A container nested inside takes its own pair, so the outer result and
			// element are still intact when it is done.
			const Address element = codegen.add_temporary();
			const Address element_type = codegen.add_temporary(QZScriptDataType::builtin(Variant::INT));
			// The element's type code, then its pattern, and-ed into the result.
			auto match_element = [&](const P::PatternNode *p_sub) {
				Vector<Address> arguments;
				arguments.push_back(element);
				gen->write_call_utility(element_type, "typeof", arguments);
				compile_match_pattern(codegen, r_error, p_sub, element, element_type, result, false, true);
			};
			if (is_array) {
				for (int i = 0; i < p_pattern->array.size() && !r_error; i++) {
					const P::PatternNode *sub = p_pattern->array[i];
					if (sub->pattern_type == P::PatternNode::PT_REST) {
						break;
					}
					// Guards the read itself: once an element has failed, the remaining ones are
					// neither fetched nor tested. The element's own pattern is and-ed into the
					// same result inside this guard.
					gen->write_and_left_operand(result);
					gen->write_get(element, codegen.add_constant(int64_t(i)), p_value);
					match_element(sub);
					gen->write_and_right_operand(result);
					gen->write_end_and(result);
				}
			} else {
				for (int i = 0; i < p_pattern->dictionary.size() && !r_error; i++) {
					const P::PatternNode::Pair &pair = p_pattern->dictionary[i];
					if (pair.value_pattern && pair.value_pattern->pattern_type == P::PatternNode::PT_REST) {
						break;
					}
					gen->write_and_left_operand(result);
					const Address key = _parse_expression(codegen, r_error, pair.key);
					if (r_error) {
						return Address();
					}
					// The key is looked up before its value is read, so a missing key makes the
					// match fail instead of raising an error. A pair without a value pattern asks
					// just for the presence of the key.
					Vector<Address> has_arguments;
					has_arguments.push_back(key);
					gen->write_call(result, p_value, "has", has_arguments);
					if (pair.value_pattern) {
						gen->write_and_left_operand(result);
						gen->write_get(element, key, p_value);
						match_element(pair.value_pattern);
						gen->write_and_right_operand(result);
						gen->write_end_and(result);
					}
					gen->write_and_right_operand(result);
					gen->write_end_and(result);
					codegen.release(key);
				}
			}
			// The loops also stop on an error, so it has to be tested again here before the
			// temporaries are popped and the result is joined.
			if (r_error) {
				return Address();
			}
			gen->pop_temporary(); // element type
			gen->pop_temporary(); // element
			close(result);
			gen->pop_temporary(); // result
			return p_previous_test;
		}
	}
	record_error("Compiler bug (please report): Reaching the end of pattern compilation without matching a pattern.", p_pattern);
	r_error = ERR_COMPILATION_FAILED;
	return p_previous_test;
}

// ---- Functions

QZScriptFunction *QZScriptCompiler::compile_function_body(Error &r_error, QZScript *p_script, const P::ClassNode *p_class, const P::FunctionNode *p_function, bool p_for_ready, bool p_for_lambda) {
	// Compiles a written function, a lambda, or, with a null p_function, the member initialisers
	// as @implicit_new or @implicit_ready. A finished member function goes to the script and a
	// lambda to the caller. The generator belongs to this method and is deleted on success and on
	// failure alike.
	r_error = OK;
	QZScriptByteCodeGenerator *gen = memnew(QZScriptByteCodeGenerator);
	StringName name;
	if (p_function && p_function->identifier) {
		name = p_function->identifier->name;
	} else if (p_function) {
		name = "<anonymous lambda>";
	} else {
		name = p_for_ready ? "@implicit_ready" : "@implicit_new";
	}
	const bool is_static = p_function && p_function->is_static;
	const bool is_abstract = p_function && p_function->is_abstract;
	const QZScriptDataType return_type = p_function ? convert_data_type(p_function->get_datatype(), p_script) : QZScriptDataType();
	const Variant rpc_config = p_function ? p_function->rpc_config : Variant();

	MethodInfo method_info;
	method_info.name = name;
	method_info.flags = METHOD_FLAG_NORMAL;
	if (is_abstract) {
		method_info.flags |= METHOD_FLAG_VIRTUAL_REQUIRED;
	}
	if (is_static) {
		method_info.flags |= METHOD_FLAG_STATIC;
	}

	CodeGen codegen;
	codegen.script = p_script;
	codegen.class_node = p_class;
	codegen.function_node = p_function;
	codegen.function_name = name;
	codegen.generator = gen;
	codegen.is_static = is_static;
	gen->write_start(p_script, name, is_static, rpc_config, return_type);

	// Shared exit for errors. It discards the lambdas compiled so far for this function and
	// deletes the generator, so neither may be used after it, and the generator's own message has
	// to be read before the call.
	auto fail = [&](Error p_error) -> QZScriptFunction * {
		r_error = p_error;
		codegen.discard_lambdas();
		memdelete(gen);
		return nullptr;
	};

	int optional_parameters = 0;
	int rest_slot = -1;
	if (p_function) {
		for (int i = 0; i < p_function->parameters.size(); i++) {
			const P::ParameterNode *parameter = p_function->parameters[i];
			const QZScriptDataType type = convert_data_type(parameter->get_datatype(), p_script);
			const bool has_default = parameter->initializer != nullptr;
			const uint32_t position = gen->add_parameter(parameter->identifier->name, has_default, type);
			codegen.parameters.insert(parameter->identifier->name, Address(Address::FUNCTION_PARAMETER, position, type));
			method_info.arguments.push_back(parameter->get_datatype().to_property_info(parameter->identifier->name));
			if (has_default) {
				optional_parameters++;
			}
		}
		// The rest parameter is not counted among the positional ones. It is a local whose slot
		// number is stored in the finished function as the place for the surplus arguments; -1
		// means that the function has none.
		if (p_function->rest_parameter) {
			const P::ParameterNode *rest = p_function->rest_parameter;
			const Address address = codegen.add_local(rest->identifier->name, convert_data_type(rest->get_datatype(), p_script));
			method_info.flags |= METHOD_FLAG_VARARG;
			rest_slot = int(address.address);
		}
		for (const Variant &value : p_function->info.default_arguments) {
			method_info.default_arguments.push_back(value);
		}
	}

	if (!p_for_lambda && !p_function) {
		// Member initialisers: typed members first get their type's empty value, then the written
		// initialisers run in member order.
		for (int i = 0; i < p_class->members.size(); i++) {
			// The ready pass skips this step: @implicit_new has given the members their empty
			// values already, and doing it again would wipe what was assigned since. Static
			// variables are set up by compile_static_initializer instead.
			if (p_for_ready || p_class->members[i].type != P::ClassNode::Member::VARIABLE) {
				continue;
			}
			const P::VariableNode *field = static_cast<const P::VariableNode *>(p_class->members[i].node);
			if (field->is_static) {
				continue;
			}
			// The index and type come from the layout populate_class made, so a class must be
			// populated before its functions are compiled.
			const QZScript::MemberInfo &member = p_script->member_indices[field->identifier->name];
			const QZScriptDataType &type = member.data_type;
			if (type.kind != QZScriptDataType::BUILTIN) {
				continue;
			}
			gen->write_newline(field->start_line);
			write_construct_value(gen, Address(Address::MEMBER, member.index, type), type, type.builtin_type, Vector<Address>());
		}
		for (int i = 0; i < p_class->members.size(); i++) {
			if (p_class->members[i].type != P::ClassNode::Member::VARIABLE) {
				continue;
			}
			const P::VariableNode *field = static_cast<const P::VariableNode *>(p_class->members[i].node);
			// The onready flag splits the initialisers between the two implicit functions, so each
			// runs in exactly one of them. Member order is kept within each.
			if (field->is_static || !field->initializer || field->onready != p_for_ready) {
				continue;
			}
			const QZScript::MemberInfo &member = p_script->member_indices[field->identifier->name];
			const Address target(Address::MEMBER, member.index, member.data_type);
			gen->write_newline(field->initializer->start_line);
			Error err = OK;
			Address value = _parse_expression(codegen, err, field->initializer, false, true);
			if (err) {
				return fail(err);
			}
			if (field->use_conversion_assign) {
				gen->write_assign_with_conversion(target, value);
			} else {
				gen->write_assign(target, value);
			}
			codegen.release(value);
		}
	}

	// Optional parameters are the last ones, so the loop starts at the parameter count minus their
	// number: for (a, b = 1, c = 2) that is 3 - 2 = 1, the index of b. The code is written in
	// parameter order between the start and end calls, which lets a call enter it at the first
	// argument it left out.
	if (p_function && optional_parameters > 0) {
		gen->start_default_arguments();
		for (int i = p_function->parameters.size() - optional_parameters; i < p_function->parameters.size(); i++) {
			const P::ParameterNode *parameter = p_function->parameters[i];
			Error err = OK;
			Address value = _parse_expression(codegen, err, parameter->initializer, false, true);
			if (err) {
				return fail(err);
			}
			gen->write_assign_default_parameter(codegen.parameters[parameter->identifier->name], value, parameter->use_conversion_assign);
			codegen.release(value);
		}
		gen->end_default_arguments();
	}

	if (p_function) {
		if (p_function->body) {
			Error err = compile_block(codegen, p_function->body, true, false);
			if (err) {
				return fail(err);
			}
		}
		gen->set_initial_line(p_function->start_line);
	} else {
		gen->set_initial_line(0);
	}

	// A null result means the generator refused the function. Its error text is then copied into
	// the record before fail() deletes the generator.
	QZScriptFunction *function = gen->write_end();
	if (!function) {
		// The refused function took its lambdas along; the generator deletes it with them.
		codegen.lambdas.clear();
		record_error(gen->get_error().is_empty() ? String("Function could not be finished.") : gen->get_error(), p_function);
		return fail(ERR_COMPILATION_FAILED);
	}
	if (p_function) {
		function->return_type = return_type;
		method_info.return_val = p_function->get_datatype().to_property_info(String());
		if (rest_slot >= 0) {
			function->rest_argument_slot = rest_slot;
		}
	}
	function->method_info = method_info;
	memdelete(gen);

	if (p_for_lambda) {
		return function;
	}
	// The implicit functions are kept in slots of the script, not in its function table, so a
	// script cannot reach them there by name. A function still in the slot is deleted before it is
	// replaced.
	if (!p_function) {
		QZScriptFunction *&slot = p_for_ready ? p_script->implicit_ready : p_script->implicit_initializer;
		if (slot) {
			memdelete(slot);
		}
		function->script = p_script;
		slot = function;
		return function;
	}
	// The script's function table owns the function from here on. For _init, the initializer field
	// is a second pointer to the same function and must not be freed on its own.
	p_script->add_member_function(function);
	if (name == StringName("_init")) {
		p_script->initializer = function;
	}
	return function;
}

// Builds the function that sets a class's static variables. Built-in typed ones first get their
// empty value, then the initialisers run in member order, so an initialiser that reads a later
// variable finds a value of the right type. The caller stores the result; on error it is null and
// r_error is set.
QZScriptFunction *QZScriptCompiler::compile_static_initializer(Error &r_error, QZScript *p_script, const P::ClassNode *p_class) {
	r_error = OK;
	QZScriptByteCodeGenerator *gen = memnew(QZScriptByteCodeGenerator);
	CodeGen codegen;
	codegen.script = p_script;
	codegen.class_node = p_class;
	codegen.function_name = "@static_initializer";
	codegen.generator = gen;
	codegen.is_static = true;
	gen->write_start(p_script, codegen.function_name, true, Variant(), QZScriptDataType::builtin(Variant::NIL));
	const Address class_address(Address::CLASS);

	for (int i = 0; i < p_class->members.size(); i++) {
		if (p_class->members[i].type != P::ClassNode::Member::VARIABLE) {
			continue;
		}
		const P::VariableNode *field = static_cast<const P::VariableNode *>(p_class->members[i].node);
		if (!field->is_static) {
			continue;
		}
		const QZScript::MemberInfo &member = p_script->static_variable_indices[field->identifier->name];
		const QZScriptDataType &type = member.data_type;
		if (type.kind != QZScriptDataType::BUILTIN) {
			continue;
		}
		gen->write_newline(field->start_line);
		const Address temporary = codegen.add_temporary(type);
		write_construct_value(gen, temporary, type, type.builtin_type, Vector<Address>());
		// Static variables live in the script and not in an instance or a stack slot, so a value
		// is built in a temporary and then stored by index through the class address.
		gen->write_set_static_variable(temporary, class_address, member.index);
		gen->pop_temporary();
	}
	for (int i = 0; i < p_class->members.size(); i++) {
		if (p_class->members[i].type != P::ClassNode::Member::VARIABLE) {
			continue;
		}
		const P::VariableNode *field = static_cast<const P::VariableNode *>(p_class->members[i].node);
		if (!field->is_static || !field->initializer) {
			continue;
		}
		gen->write_newline(field->initializer->start_line);
		Address value = _parse_expression(codegen, r_error, field->initializer, false, true);
		if (r_error) {
			codegen.discard_lambdas();
			memdelete(gen);
			return nullptr;
		}
		const QZScript::MemberInfo &member = p_script->static_variable_indices[field->identifier->name];
		// The temporary has the variable's own type, so a needed conversion happens before the
		// store. It was taken after the value and is therefore popped before the value is
		// released.
		const Address temporary = codegen.add_temporary(member.data_type);
		if (field->use_conversion_assign) {
			gen->write_assign_with_conversion(temporary, value);
		} else {
			gen->write_assign(temporary, value);
		}
		gen->write_set_static_variable(temporary, class_address, member.index);
		gen->pop_temporary();
		codegen.release(value);
	}
	// The script's own _static_init runs last and finds the variables set. The lookup works
	// because compile_class compiles the functions of the class before it asks for this
	// initializer.
	if (p_script->member_functions.has(StringName("_static_init"))) {
		gen->write_newline(p_class->start_line);
		gen->write_call(Address(), class_address, "_static_init", Vector<Address>());
	}
	gen->set_initial_line(p_class->start_line);
	QZScriptFunction *function = gen->write_end();
	if (!function) {
		record_error(gen->get_error(), p_class);
		r_error = ERR_COMPILATION_FAILED;
	}
	memdelete(gen);
	if (function) {
		function->script = p_script;
	}
	return function;
}

// ---- Classes

Error QZScriptCompiler::populate_class(QZScript *p_script, const P::ClassNode *p_class, bool p_keep_state) {
	// Lays out a class before any code is compiled. A class can be reached several times, as a
	// base and as an inner class, and is done once. One that is met again while still in progress
	// is a cycle: with A extending B and B extending A, populating A leads to B and back to A,
	// which is reported here.
	if (prepared_classes.has(p_script)) {
		return OK;
	}
	const String class_name = p_class->identifier ? String(p_class->identifier->name) : p_class->fqcn;
	if (preparing_classes.has(p_script)) {
		record_error(vformat(R"(Cyclic class reference for "%s".)", class_name), p_class);
		return ERR_PARSE_ERROR;
	}
	preparing_classes.insert(p_script);

	// Empty the script of its previous content; values are released only once the tables are empty.
	p_script->clearing = true;
	// Suspended calls are cancelled while the functions they are suspended in still exist.
	p_script->cancel_pending_states("Script was recompiled.", false);
	p_script->native = Ref<QZScriptNativeClass>();
	p_script->base = Ref<QZScript>();
	p_script->members.clear();
	{
		HashMap<StringName, Variant> old_constants = p_script->constants;
		p_script->constants.clear();
		old_constants.clear();
	}
	{
		LocalVector<QZScriptFunction *> old_functions;
		for (const KeyValue<StringName, QZScriptFunction *> &entry : p_script->member_functions) {
			old_functions.push_back(entry.value);
		}
		// These functions are not in the function table and have to be collected separately, or
		// they would be lost when the fields are set to null.
		for (QZScriptFunction **special : { &p_script->implicit_initializer, &p_script->implicit_ready, &p_script->static_initializer }) {
			if (*special) {
				old_functions.push_back(*special);
			}
			*special = nullptr;
		}
		p_script->member_functions.clear();
		// Just forgotten, not collected: this function was already taken from the function table,
		// and listing it twice would free it twice.
		p_script->initializer = nullptr;
		// Lambda pointers into the old functions are retargeted (or dropped) once the new ones exist.
		for (QZScriptFunction *function : old_functions) {
			// The old functions are parked rather than deleted, because lambdas created earlier
			// may still point to them. compiler_replace_in_tree frees them at the end of
			// compile().
			p_script->retired_functions.push_back(function);
		}
	}
	p_script->static_variables.clear();
	p_script->member_indices.clear();
	qzscript_member_layouts_changed();
	p_script->static_variable_indices.clear();
	p_script->signals.clear();
	p_script->rpc_config = Dictionary();
	p_script->lambda_info.clear();
	p_script->clearing = false;
	{
		MutexLock lock(p_script->instances_lock);
		// Scripts with live instances are noted, since their members may get new indices below.
		// compile() updates those instances after the compilation, whether it succeeded or not.
		if (!p_script->instances.is_empty()) {
			relaid_scripts.push_back(p_script);
		}
	}
	(void)p_keep_state;

	p_script->tool = parser->is_tool_script();
	p_script->abstract = p_class->is_abstract;

	if (p_script->local_name != StringName() && ClassDB::class_exists(p_script->local_name) && ClassDB::is_class_exposed(p_script->local_name)) {
		record_error(vformat(R"(The class "%s" shadows a native class)", p_script->local_name), p_class);
		return ERR_ALREADY_EXISTS;
	}

	const QZScriptDataType base_type = convert_data_type(p_class->base_type, p_script, false);
	if (base_type.native_type == StringName()) {
		record_error(vformat(R"(Parser bug (please report): Empty native type in base class "%s")", p_script->source_path), p_class);
		return ERR_BUG;
	}
	// The native class is set for a script base as well, so each script in a chain knows the
	// engine class it is built on without walking its bases.
	p_script->native = native_class_of(base_type.native_type);
	if (p_script->native.is_null()) {
		record_error("Compiler bug (please report): script native type is null.", nullptr);
		return ERR_BUG;
	}

	switch (base_type.kind) {
		case QZScriptDataType::NATIVE:
			break;
		case QZScriptDataType::QZSCRIPT: {
			QZScript *base = Object::down_cast<QZScript>(base_type.script_type);
			if (!base) {
				record_error("Compiler bug (please report): base script type is null.", nullptr);
				return ERR_BUG;
			}
			// The base has to be complete first because its member table is copied below. A base
			// in this file is populated by recursion, and nothing is repeated when the class list
			// reaches it later.
			if (root_script->has_class(base)) {
				Error err = populate_class(base, p_class->base_type.class_type, p_keep_state);
				if (err) {
					return err;
				}
			} else if (!base->valid) {
				// A base of another file not compiled yet: its layout is prepared from the cache's
				// parse of that file; the cache compiles it in full once this script is done.
				Error err = OK;
				const String base_path = base->get_script_path();
				const Ref<QZScript> shallow = QZScriptCache::get_shallow_script(base_path, err, p_script->source_path);
				if (err != OK || shallow.is_null()) {
					record_error(vformat(R"(Could not parse base class "%s" from "%s": %s)", base->fully_qualified_name, base_path, error_name(err == OK ? ERR_FILE_NOT_FOUND : err)), nullptr);
					return err == OK ? ERR_FILE_NOT_FOUND : err;
				}
				QZScript *found = shallow->find_class(base->fully_qualified_name);
				if (!found) {
					record_error(vformat(R"(Could not find class "%s" in "%s".)", base->fully_qualified_name, base_path), nullptr);
					return ERR_COMPILATION_FAILED;
				}
				base = found;
				err = populate_class(base, p_class->base_type.class_type, p_keep_state);
				if (err) {
					record_error(vformat(R"(Could not populate class members of base class "%s" in "%s".)", base->fully_qualified_name, base_path), nullptr);
					return err;
				}
			}
			p_script->base = Ref<QZScript>(base);
			// Starting from the base's table keeps inherited indices unchanged, so code compiled
			// for the base works on instances of this class. With three members in the base, the
			// first new member here gets index 3.
			p_script->member_indices = base->member_indices;
		} break;
		default:
			record_error("Parser bug (please report): invalid inheritance.", nullptr);
			return ERR_BUG;
	}
	if (p_script->base.is_valid()) {
		// A dictionary is shared when assigned, so a copy is needed: the entries added for this
		// class would otherwise show up in its base.
		p_script->rpc_config = p_script->base->rpc_config.duplicate();
	}

	for (int i = 0; i < p_class->members.size(); i++) {
		const P::ClassNode::Member &member = p_class->members[i];
		switch (member.type) {
			case P::ClassNode::Member::CONSTANT: {
				const P::ConstantNode *constant = static_cast<const P::ConstantNode *>(member.node);
				p_script->constants.insert(constant->identifier->name, constant->initializer ? constant->initializer->reduced_value : Variant());
			} break;
			case P::ClassNode::Member::FUNCTION: {
				const P::FunctionNode *function = static_cast<const P::FunctionNode *>(member.node);
				if (function->rpc_config.get_type() != Variant::NIL) {
					p_script->rpc_config[function->identifier->name] = function->rpc_config;
				}
			} break;
			case P::ClassNode::Member::SIGNAL: {
				const P::SignalNode *signal = static_cast<const P::SignalNode *>(member.node);
				p_script->signals.insert(signal->identifier->name, signal->method_info);
			} break;
			case P::ClassNode::Member::VARIABLE: {
				const P::VariableNode *variable = static_cast<const P::VariableNode *>(member.node);
				const StringName name = variable->identifier->name;
				QZScript::MemberInfo info;
				// An accessor written inline is a function of its own, known for a property x as
				// @x_setter or @x_getter. The other style names an existing function, whose name
				// is taken over as it is.
				if (variable->property_style == P::VariableNode::PROPERTY_INLINE) {
					if (variable->setter) {
						info.setter = "@" + String(name) + "_setter";
					}
					if (variable->getter) {
						info.getter = "@" + String(name) + "_getter";
					}
				} else if (variable->property_style == P::VariableNode::PROPERTY_SETGET) {
					if (variable->setter_pointer) {
						info.setter = variable->setter_pointer->name;
					}
					if (variable->getter_pointer) {
						info.getter = variable->getter_pointer->name;
					}
				}
				const P::DataType parser_type = variable->get_datatype();
				info.data_type = convert_data_type(parser_type, p_script);
				info.property_info = parser_type.to_property_info(name);
				if (!variable->exported && parser_type.kind == P::DataType::ENUM && !parser_type.is_meta_type) {
					// The enum's keys in value order, for editors of the property.
					LocalVector<Pair<int64_t, StringName>> keys;
					// The table is sorted by value before the text is built. Keys IDLE = 0 and
					// RUN_FAST = 2 give "Idle:0,Run Fast:2", where each entry carries its number,
					// so gaps between the values are allowed.
					for (const KeyValue<StringName, int64_t> &entry : parser_type.enum_values) {
						keys.push_back(Pair<int64_t, StringName>(entry.value, entry.key));
					}
					struct ByValue {
						bool operator()(const Pair<int64_t, StringName> &a, const Pair<int64_t, StringName> &b) const { return a.first < b.first; }
					};
					keys.sort_custom<ByValue>();
					String hint;
					for (const Pair<int64_t, StringName> &key : keys) {
						if (!hint.is_empty()) {
							hint += ",";
						}
						hint += String(key.second).capitalize().xml_escape() + ":" + String::num_int64(key.first).xml_escape();
					}
					info.property_info.hint = PROPERTY_HINT_ENUM;
					info.property_info.hint_string = hint;
				}
				// The export settings replace the hint and usage worked out from the type. For an
				// untyped variable they also supply the type and class, as the declaration says
				// nothing about them.
				if (variable->exported) {
					if (info.data_type.kind == QZScriptDataType::VARIANT) {
						info.property_info.type = variable->export_info.type;
						info.property_info.class_name = variable->export_info.class_name;
					}
					info.property_info.hint = variable->export_info.hint;
					info.property_info.hint_string = variable->export_info.hint_string;
					info.property_info.usage = variable->export_info.usage;
				}
				// Set after the export settings, because these overwrite the usage flags as a
				// whole and would drop it.
				info.property_info.usage |= PROPERTY_USAGE_SCRIPT_VARIABLE;
				if (variable->is_static) {
					// The index is the table size before the insertion, so indices run without
					// gaps. Static variables count from 0 in each class, since their table is not
					// copied from the base; instance members continue after the inherited ones.
					info.index = p_script->static_variable_indices.size();
					p_script->static_variable_indices.insert(name, info);
				} else {
					info.index = p_script->member_indices.size();
					p_script->member_indices.insert(name, info);
					p_script->members.insert(name);
				}
			} break;
			case P::ClassNode::Member::ENUM: {
				const P::EnumNode *enum_node = static_cast<const P::EnumNode *>(member.node);
				p_script->constants.insert(enum_node->identifier->name, enum_node->dictionary);
			} break;
			case P::ClassNode::Member::ENUM_VALUE:
				p_script->constants.insert(member.enum_value.identifier->name, member.enum_value.value);
				break;
			case P::ClassNode::Member::GROUP: {
				const P::AnnotationNode *group = static_cast<const P::AnnotationNode *>(member.node);
				// The number of members so far is part of the key, so two groups with the same
				// title do not collide: one titled Stats at the very start becomes @group_0_Stats.
				// A group takes an index like a variable, which keeps it in its place in the
				// member order.
				const StringName name = vformat("@group_%d_%s", p_script->members.size(), group->export_info.name);
				QZScript::MemberInfo info;
				info.index = p_script->member_indices.size();
				info.property_info.name = group->export_info.name;
				info.property_info.hint_string = group->export_info.hint_string;
				info.property_info.usage = group->export_info.usage;
				p_script->member_indices.insert(name, info);
				p_script->members.insert(name);
			} break;
			default:
				break;
		}
	}
	// One storage place for each static index handed out above. The member count covers inherited
	// members and groups too, since they occupy indices in the same table.
	p_script->static_variables.resize(p_script->static_variable_indices.size());
	p_script->member_count = p_script->member_indices.size();

	// The class counts as done before its inner classes are visited. An inner class that extends
	// its outer one then finds it prepared; marked later, it would be reported as a cycle.
	prepared_classes.insert(p_script);
	preparing_classes.erase(p_script);

	for (int i = 0; i < p_class->members.size(); i++) {
		if (p_class->members[i].type != P::ClassNode::Member::CLASS) {
			continue;
		}
		const P::ClassNode *inner_class = static_cast<const P::ClassNode *>(p_class->members[i].node);
		const StringName name = inner_class->identifier->name;
		Ref<QZScript> *inner = p_script->subclasses.getptr(name);
		CHECK_CONTINUE(!inner);
		// An inner class can be in progress already when it extends the class around it and was
		// reached first, for example as the base of another class. It is skipped here and finished
		// by the call that started it.
		if (!preparing_classes.has(inner->ptr())) {
			Error err = populate_class(inner->ptr(), inner_class, p_keep_state);
			if (err) {
				return err;
			}
		}
		p_script->constants.insert(name, *inner);
	}
	return OK;
}

namespace {
// The script object of an inner class: the one that outlived an earlier compilation of the same
// file under that qualified name (its instances and the scripts naming it keep working with the
// new code), else a new one.
Ref<QZScript> take_orphan_or_new_script(const String &p_qualified_name) {
	if (QZScriptLanguage *language = QZScriptLanguage::get_singleton()) {
		Ref<QZScript> orphan = language->get_orphan_subclass(p_qualified_name);
		if (orphan.is_valid()) {
			return orphan;
		}
	}
	Ref<QZScript> script;
	script.instantiate();
	return script;
}
} // namespace

// Gives the script its names and builds the tree of inner scripts, without members or code. The
// whole tree must exist before populate_class runs, because types refer to classes by qualified
// name and are looked up in it. Just the outermost class can have a global name.
void QZScriptCompiler::create_inner_class_scripts(QZScript *p_script, const P::ClassNode *p_class, bool p_keep_state) {
	p_script->fully_qualified_name = p_class->fqcn;
	p_script->local_name = p_class->identifier ? p_class->identifier->name : StringName();
	p_script->global_name = (!p_class->outer && p_class->identifier) ? p_class->identifier->name : StringName();
	p_script->icon_path = p_class->icon_path.simplify_path();
	// A copy of the table, which keeps the old inner scripts alive while the new table is filled
	// and allows the comparison at the end.
	const HashMap<StringName, Ref<QZScript>> old_subclasses = p_script->subclasses;
	p_script->subclasses.clear();
	for (int i = 0; i < p_class->members.size(); i++) {
		if (p_class->members[i].type != P::ClassNode::Member::CLASS) {
			continue;
		}
		const P::ClassNode *inner_class = static_cast<const P::ClassNode *>(p_class->members[i].node);
		const StringName name = inner_class->identifier->name;
		Ref<QZScript> inner;
		// With p_keep_state the script object of the same name is used again, so references to it
		// stay valid. Otherwise, or when the name is new, an orphan of that qualified name or a
		// fresh object takes its place.
		if (const Ref<QZScript> *kept = p_keep_state ? old_subclasses.getptr(name) : nullptr) {
			inner = *kept;
		} else {
			inner = take_orphan_or_new_script(inner_class->fqcn);
		}
		inner->_owner = p_script;
		inner->source_path = p_script->source_path;
		p_script->subclasses.insert(name, inner);
		create_inner_class_scripts(inner.ptr(), inner_class, p_keep_state);
	}
	// An inner class this compilation replaced may outlive this script: it must not point back.
	for (const KeyValue<StringName, Ref<QZScript>> &entry : old_subclasses) {
		const Ref<QZScript> *now = p_script->subclasses.getptr(entry.key);
		if ((!now || *now != entry.value) && entry.value->_owner == p_script) {
			entry.value->_owner = nullptr;
		}
	}
}

// Compiles the functions and inline accessors, then the implicit functions, the static initializer
// and at last the inner classes. It relies on the finished layout of the whole tree, so
// populate_class must have succeeded. The first error ends it and the script is not marked valid.
Error QZScriptCompiler::compile_class(QZScript *p_script, const P::ClassNode *p_class, bool p_keep_state) {
	for (int i = 0; i < p_class->members.size(); i++) {
		const P::ClassNode::Member &member = p_class->members[i];
		Error err = OK;
		if (member.type == P::ClassNode::Member::FUNCTION) {
			compile_function_body(err, p_script, p_class, static_cast<const P::FunctionNode *>(member.node));
		} else if (member.type == P::ClassNode::Member::VARIABLE) {
			const P::VariableNode *variable = static_cast<const P::VariableNode *>(member.node);
			if (variable->property_style == P::VariableNode::PROPERTY_INLINE) {
				if (variable->setter) {
					compile_function_body(err, p_script, p_class, variable->setter);
				}
				if (!err && variable->getter) {
					compile_function_body(err, p_script, p_class, variable->getter);
				}
			}
		}
		if (err) {
			return err;
		}
	}
	Error err = OK;
	// Made even when no member has an initialiser, so a compiled class has this function whatever
	// its members are.
	compile_function_body(err, p_script, p_class, nullptr, false);
	if (err) {
		return err;
	}
	if (p_class->has_onready_variables) {
		compile_function_body(err, p_script, p_class, nullptr, true);
		if (err) {
			return err;
		}
	}
	if (p_class->has_static_data) {
		QZScriptFunction *initializer = compile_static_initializer(err, p_script, p_class);
		p_script->static_initializer = initializer;
		if (err) {
			return err;
		}
		// Set by any class of the tree, so static data in an inner class is enough for compile()
		// to keep the whole script alive.
		has_static_data = true;
	}
	for (int i = 0; i < p_class->members.size(); i++) {
		if (p_class->members[i].type != P::ClassNode::Member::CLASS) {
			continue;
		}
		const P::ClassNode *inner_class = static_cast<const P::ClassNode *>(p_class->members[i].node);
		Ref<QZScript> *inner = p_script->subclasses.getptr(inner_class->identifier->name);
		CHECK_CONTINUE(!inner);
		err = compile_class(inner->ptr(), inner_class, p_keep_state);
		if (err) {
			return err;
		}
	}
	// Done after the inner classes are compiled. The script becomes valid only behind this point,
	// when its own code and that of its inner classes exist.
	p_script->reset_static_variables();
	p_script->valid = true;
	qzscript_member_layouts_changed();
	return OK;
}

// Lists each function of the tree under a path that stays the same across compilations: qualified
// class name, "|", function name, then "/" and an index for each level of lambda. A path ending in
// "|run/0/1" is the second lambda inside the first lambda of run. compile() uses the paths to pair
// old functions with new ones.
void QZScriptCompiler::get_function_info(QZScript *p_script, HashMap<String, QZScriptFunction *> &r_functions) {
	const String prefix = p_script->fully_qualified_name + "|";
	// The lambda receives itself as its last argument because it has no name to call itself by;
	// this is how it descends into lambdas within lambdas.
	auto add_lambdas = [&](QZScriptFunction *p_function, const String &p_path, auto &self) -> void {
		for (uint32_t i = 0; i < p_function->lambdas.size(); i++) {
			const String path = p_path + "/" + itos(i);
			r_functions.insert(path, p_function->lambdas[i]);
			self(p_function->lambdas[i], path, self);
		}
	};
	for (const KeyValue<StringName, QZScriptFunction *> &entry : p_script->member_functions) {
		const String path = prefix + String(entry.key);
		r_functions.insert(path, entry.value);
		add_lambdas(entry.value, path, add_lambdas);
	}
	for (QZScriptFunction *special : { p_script->implicit_initializer, p_script->implicit_ready, p_script->static_initializer }) {
		if (special) {
			const String path = prefix + String(special->name);
			r_functions.insert(path, special);
			add_lambdas(special, path, add_lambdas);
		}
	}
	for (const KeyValue<StringName, Ref<QZScript>> &entry : p_script->subclasses) {
		get_function_info(entry.value.ptr(), r_functions);
	}
}

namespace {
// Retargets the lambda pointers of every script of the tree, then frees the functions the
// compilation replaced.
void compiler_replace_in_tree(QZScript *p_script, const HashMap<QZScriptFunction *, QZScriptFunction *> &p_replacements) {
	// Pointers are moved to the new functions before the old ones are deleted. In the replacement
	// map the old pointers serve as keys and are not followed.
	p_script->replace_function_pointers(p_replacements);
	for (QZScriptFunction *function : p_script->retired_functions) {
		memdelete(function);
	}
	p_script->retired_functions.clear();
	for (const KeyValue<StringName, Ref<QZScript>> &entry : p_script->subclasses) {
		compiler_replace_in_tree(entry.value.ptr(), p_replacements);
	}
}
} // namespace

// Runs the stages in a fixed order: inner scripts, layouts, code, instance layouts, lambda
// pointers and finally the scripts this one depends on. Layouts are made for the whole tree before
// any code, since functions store member indices. On failure the error is returned and the record
// holds the message of the first cause.
Error QZScriptCompiler::compile(const QZScriptParser *p_parser, QZScript *p_script, bool p_keep_state) {
	error_line = -1;
	error_column = -1;
	error_message = String();
	parser = const_cast<QZScriptParser *>(p_parser);
	root_script = p_script;
	const P::ClassNode *root = parser->get_tree();
	source_path = p_script->source_path;
	CHECK_NULL_V(root, ERR_INVALID_DATA);

	// Functions of the previous compilation, by their place in the tree, while they still exist.
	HashMap<String, QZScriptFunction *> old_functions;
	get_function_info(p_script, old_functions);

	create_inner_class_scripts(p_script, root, p_keep_state);
	p_script->_owner = nullptr;

	Error err = populate_class(p_script, root, p_keep_state);
	if (!err) {
		err = compile_class(p_script, root, p_keep_state);
	}
	// Live instances follow the new layout whether or not the compilation succeeded: their arrays
	// must never be shorter than the operands of whatever code runs on them next.
	for (QZScript *script : relaid_scripts) {
		script->update_instance_layouts();
	}
	if (err) {
		// The replaced functions are freed after a failure too. The map is empty because there is
		// no complete new tree to pair them with.
		compiler_replace_in_tree(p_script, HashMap<QZScriptFunction *, QZScriptFunction *>());
		return err;
	}

	// Lambda pointers follow the function at the same place in the new tree; those whose function
	// is gone become null.
	HashMap<String, QZScriptFunction *> new_functions;
	get_function_info(p_script, new_functions);
	HashMap<QZScriptFunction *, QZScriptFunction *> replacements;
	for (const KeyValue<String, QZScriptFunction *> &entry : old_functions) {
		QZScriptFunction *const *replacement = new_functions.getptr(entry.key);
		replacements.insert(entry.value, replacement ? *replacement : nullptr);
	}
	compiler_replace_in_tree(p_script, replacements);

	if (has_static_data && !root->annotated_static_unload) {
		QZScriptCache::add_static_script(Ref<QZScript>(p_script));
	}
	// The scripts this one asked for while it compiled are completed now.
	err = QZScriptCache::finish_compiling(p_script->source_path);
	// A dependency that fails makes this call fail as well, although the classes of this script
	// are compiled and marked valid by now.
	if (err) {
		record_error("Failed to compile depended scripts.", nullptr);
		return err;
	}
	return OK;
}

// Makes the script objects and names of a parsed file without compiling it. That is enough for
// another file to find a class here by its qualified name and refer to it, and it lets files that
// use each other be loaded. A later compile() fills in the members and code.
void QZScriptCompiler::build_script_objects(QZScript *p_script, const P::ClassNode *p_class, bool p_is_root) {
	CHECK_NULL(p_script);
	CHECK_NULL(p_class);
	// Nothing is compiled yet: the script cannot make instances or run code until it is.
	p_script->valid = false;
	p_script->fully_qualified_name = p_class->fqcn;
	p_script->local_name = p_class->identifier ? p_class->identifier->name : StringName();
	p_script->global_name = (p_is_root && p_class->identifier) ? p_class->identifier->name : StringName();
	p_script->icon_path = p_class->icon_path.simplify_path();
	p_script->subclasses.clear();
	for (int i = 0; i < p_class->members.size(); i++) {
		if (p_class->members[i].type != P::ClassNode::Member::CLASS) {
			continue;
		}
		const P::ClassNode *inner_class = static_cast<const P::ClassNode *>(p_class->members[i].node);
		Ref<QZScript> inner = take_orphan_or_new_script(inner_class->fqcn);
		// A plain pointer back to the enclosing script. The enclosing script holds the inner one
		// by reference, and a second reference in the other direction would keep both alive
		// forever.
		inner->_owner = p_script;
		inner->source_path = p_script->source_path;
		p_script->subclasses.insert(inner_class->identifier->name, inner);
		build_script_objects(inner.ptr(), inner_class, false);
	}
}
