// The analyzer's calls: what a call names (a built-in constructor, a built-in function of the
// language or of the engine, a method of some base type), the signature found for it, the check
// of its arguments and the folding of calls whose value is known while analysing.
#include "modules/qzscript/qzscript_analyzer.h"

#include "core/config/engine.h"
#include "core/errors/error_macros.h"
#include "core/object/class_db.h"
#include "core/object/script_language.h"
#include "modules/qzscript/qzscript_utility_functions.h"

namespace {

using DataType = QZScriptParser::DataType;
using P = QZScriptParser;

// NIL stands both for "returns nothing" and for "returns any value"; the usage flag tells them
// apart. A NIL return with PROPERTY_USAGE_NIL_IS_VARIANT is a Variant result, one without it is
// void.
bool returns_void(const PropertyInfo &p_return) {
	return p_return.type == Variant::NIL && !(p_return.usage & PROPERTY_USAGE_NIL_IS_VARIANT);
}

} // namespace

MethodInfo QZScriptAnalyzer::info_from_utility_func(const StringName &p_function) {
	CHECK_FAIL_V(!Variant::has_utility_function(p_function), MethodInfo());
	MethodInfo info{ String(p_function) };
	// The description starts out as void, in the sense returns_void() tests, and stays so unless
	// the function is known to return a value.
	info.return_val = PropertyInfo(Variant::NIL, "");
	if (Variant::has_utility_function_return_value(p_function)) {
		info.return_val.type = Variant::get_utility_function_return_type(p_function);
		// A function that has a return value of type NIL returns any Variant. Without the flag,
		// callers would take it for void and reject every use of its value.
		if (info.return_val.type == Variant::NIL) {
			info.return_val.usage |= PROPERTY_USAGE_NIL_IS_VARIANT;
		}
	}
	// No parameters are listed for a vararg function. With zero parameters and the vararg flag,
	// validate_call_arg() finds neither too few nor too many arguments, so any count passes there.
	if (Variant::is_utility_function_vararg(p_function)) {
		info.flags |= METHOD_FLAG_VARARG;
	} else {
		for (int i = 0; i < Variant::get_utility_function_argument_count(p_function); i++) {
			info.arguments.push_back(PropertyInfo(Variant::get_utility_function_argument_type(p_function, i), "arg" + itos(i + 1)));
		}
	}
	return info;
}

// ---- Signatures

bool QZScriptAnalyzer::function_signature_from_info(const MethodInfo &p_info, DataType &r_return_type, List<DataType> &r_par_types, int &r_default_arg_count, BitField<MethodFlags> &r_method_flags) {
	// Converts an engine method description into the form the argument check works on. Parameter
	// types are appended, not replaced, so the caller must hand in an empty list. The result is
	// true in all cases, which lets get_function_signature() return this call directly.
	r_return_type = type_from_property(p_info.return_val);
	r_default_arg_count = p_info.default_arguments.size();
	r_method_flags = BitField<MethodFlags>(p_info.flags);
	for (const PropertyInfo &argument : p_info.arguments) {
		r_par_types.push_back(type_from_property(argument, true));
	}
	return true;
}

// Looks for the function in a fixed order: built-in type, script classes up the inheritance chain,
// Script objects, the script object's own class, and last the native class. The first hit wins.
// False means that no signature is available; some causes are reported here, while a plain miss is
// left for reduce_call_node() to report. The base type is taken by value because the enum case
// rewrites it.
bool QZScriptAnalyzer::get_function_signature(const Node *p_source, bool p_is_constructor, DataType p_base_type, const StringName &p_function, DataType &r_return_type, List<DataType> &r_par_types, int &r_default_arg_count, BitField<MethodFlags> &r_method_flags) {
	r_method_flags = BitField<MethodFlags>(METHOD_FLAGS_DEFAULT);
	r_default_arg_count = 0;
	StringName function_name = p_function;
	bool was_enum = false;
	// An enum named as a type is searched as a value of its underlying built-in type, while a
	// single enum value has no methods. Only the local copy changes kind, so reduce_call_node()
	// still sees ENUM and can choose its messages by it.
	if (p_base_type.kind == DataType::ENUM) {
		if (!p_base_type.is_meta_type) {
			push_error("Cannot call function on enum value.", p_source);
			return false;
		}
		p_base_type.kind = DataType::BUILTIN;
		p_base_type.is_meta_type = false;
		was_enum = true;
	}
	if (p_base_type.kind == DataType::BUILTIN) {
		// The method list is read from a value, not from a type, so a default-constructed one is
		// made just to be asked.
		Variant base;
		Callable::CallError error;
		Variant::construct(p_base_type.builtin_type, base, nullptr, 0, error);
		CHECK_FAIL_V_MSG(error.error != Callable::CallError::CALL_OK, false, "Could not construct base Variant type.");
		List<MethodInfo> methods;
		base.get_method_list(&methods);
		for (const MethodInfo &method : methods) {
			if (method.name != String(p_function)) {
				continue;
			}
			function_signature_from_info(method, r_return_type, r_par_types, r_default_arg_count, r_method_flags);
			// An enum is constant, so a method that is neither const nor static is refused. The
			// signature is still returned as found, so the arguments are checked as well and no
			// "not found" error follows.
			if (was_enum && !(method.flags & (METHOD_FLAG_STATIC | METHOD_FLAG_CONST))) {
				push_error(vformat(R"~(Cannot call non-const Dictionary function "%s()" on enum "%s".)~", p_function, p_base_type.enum_type), p_source);
			}
			return true;
		}
		// Built-in types have no script or native base, so the search ends here.
		return false;
	}
	const StringName native = p_base_type.native_type;
	if (native != StringName()) {
		if (!class_exists(native)) {
			push_error(vformat("Native class %s used in script doesn't exist or isn't exposed.", native), p_source);
			return false;
		}
		// A class with an abstract native base cannot be instantiated whatever its own constructor
		// looks like, so this is decided before any lookup. The three messages differ only in how
		// the class is named to the user.
		if (p_is_constructor && ClassDB::is_abstract(native)) {
			if (p_base_type.kind == DataType::CLASS && p_base_type.class_type) {
				push_error(vformat(R"~(Class "%s" cannot be constructed as it is based on abstract native class "%s".)~", p_base_type.class_type->fqcn.get_file(), native), p_source);
			} else if (p_base_type.kind == DataType::SCRIPT) {
				push_error(vformat(R"~(Script "%s" cannot be constructed as it is based on abstract native class "%s".)~", p_base_type.script_path.get_file(), native), p_source);
			} else {
				push_error(vformat(R"~(Native class "%s" cannot be constructed as it is abstract.)~", native), p_source);
			}
			return false;
		}
	}
	// Scripts call "new", but the class declares its constructor under another name, so the lookup
	// switches to that one. The static flag is set because the call is made on the class and needs
	// no instance.
	if (p_is_constructor) {
		function_name = QZScriptParser::constructor_name();
		r_method_flags.set_flag(METHOD_FLAG_STATIC);
	}
	FunctionNode *found = nullptr;
	int steps = 0;
	// Walks from the class towards its bases and stops at the first one that has the name, so an
	// override hides the inherited function. The step limit ends the walk even if the chain of
	// bases forms a loop.
	for (ClassNode *look = p_base_type.class_type; look && found == nullptr && ++steps < 100000;) {
		if (look->has_member(function_name)) {
			const ClassNode::Member member = look->get_member(function_name);
			// A variable, constant or other member with this name also hides functions further up,
			// so the search ends with an error instead of going on to the base.
			if (member.type != ClassNode::Member::FUNCTION) {
				push_error(vformat(R"~(Member "%s" is not a function.)~", function_name), p_source);
				return false;
			}
			// The member must be resolved before its parameter types, return type and coroutine
			// state are read below; until then they need not be set.
			resolve_class_member(look, function_name, p_source);
			found = static_cast<FunctionNode *>(member.node);
		}
		// The link to the base class can be followed only once the inheritance of this class has
		// been resolved.
		resolve_class_inheritance_chain(look, p_source);
		look = look->base_type.kind == DataType::CLASS ? look->base_type.class_type : nullptr;
	}
	if (found) {
		// Passed on so that reduce_call_node() can refuse a super call to a function without a
		// body.
		if (found->is_abstract) {
			r_method_flags.set_flag(METHOD_FLAG_VIRTUAL_REQUIRED);
		}
		if (p_is_constructor || found->is_static) {
			r_method_flags.set_flag(METHOD_FLAG_STATIC);
		}
		// Every parameter adds a type, and those with an initializer are also counted as optional.
		// For f(a, b = 1, c = 2) this gives three types and a default count of 2, so one argument
		// is enough.
		for (const P::ParameterNode *parameter : found->parameters) {
			r_par_types.push_back(parameter->get_datatype());
			if (parameter->initializer) {
				r_default_arg_count++;
			}
		}
		if (found->rest_parameter) {
			r_method_flags.set_flag(METHOD_FLAG_VARARG);
		}
		// A constructor yields an instance of the class it was called on, even when the
		// constructor itself was inherited. The meta and coroutine marks are set after the
		// assignment because it overwrites the whole type.
		r_return_type = p_is_constructor ? p_base_type : found->get_datatype();
		r_return_type.is_meta_type = false;
		r_return_type.is_coroutine = found->is_coroutine;
		return true;
	}
	// Covers bases known only as a Script object. An info with id 0 and an empty name means this
	// script gave no description, and the search moves to its base script.
	for (Ref<Script> script = p_base_type.script_type; script.is_valid() && script->has_method(function_name); script = script->get_base_script()) {
		const MethodInfo info = script->get_method_info(function_name);
		if (!(info.id == 0 && info.name.is_empty())) {
			return function_signature_from_info(info, r_return_type, r_par_types, r_default_arg_count, r_method_flags);
		}
	}
	// A script used as a value is itself an object, so the methods of its own engine class can be
	// called on it. Constructors are left out because "new" must create an instance of the
	// scripted class.
	if (p_base_type.is_meta_type && (p_base_type.kind == DataType::SCRIPT || p_base_type.kind == DataType::CLASS) && !p_is_constructor) {
		const StringName class_name = p_base_type.kind == DataType::SCRIPT ? (p_base_type.script_type.is_valid() ? p_base_type.script_type->get_type_name() : StringName()) : StringName("QZScript");
		MethodInfo info;
		if (class_name != StringName() && ClassDB::get_method_info(class_name, function_name, &info)) {
			return function_signature_from_info(info, r_return_type, r_par_types, r_default_arg_count, r_method_flags);
		}
	}
	// No constructor was declared anywhere in the chain, so the class is built without arguments.
	// The parameter list stays empty, and any argument passed is reported as one too many.
	if (p_is_constructor) {
		r_return_type = p_base_type;
		r_return_type.type_source = DataType::DECLARED;
		r_return_type.is_meta_type = false;
		return true;
	}
	MethodInfo info;
	if (native == StringName() || !ClassDB::get_method_info(native, function_name, &info)) {
		return false;
	}
	function_signature_from_info(info, r_return_type, r_par_types, r_default_arg_count, r_method_flags);
	// A singleton is reached through its class name although its methods are not static. The flag
	// keeps reduce_call_node() from asking for an instance.
	if (Engine::get_singleton() && Engine::get_singleton()->has_singleton(native)) {
		r_method_flags.set_flag(METHOD_FLAG_STATIC);
	}
	return true;
}

// Adapter for engine and utility functions: turns the description into parameter types and leaves
// the checking to the overload below.
void QZScriptAnalyzer::validate_call_arg(const MethodInfo &p_method, const P::CallNode *p_call) {
	List<DataType> parameters;
	for (const PropertyInfo &argument : p_method.arguments) {
		parameters.push_back(type_from_property(argument, true));
	}
	validate_call_arg(parameters, p_method.default_arguments.size(), (p_method.flags & METHOD_FLAG_VARARG) != 0, p_call);
}

// Checks the count first, then each argument that has a matching parameter. With 3 parameters and
// 2 defaults, 1 to 3 arguments are accepted; a vararg function has no upper limit, and its extra
// arguments are not type-checked.
void QZScriptAnalyzer::validate_call_arg(const List<DataType> &p_par_types, int p_default_args_count, bool p_is_vararg, const P::CallNode *p_call) {
	const int argument_count = p_call->arguments.size();
	const int parameter_count = p_par_types.size();
	if (argument_count < parameter_count - p_default_args_count) {
		push_error(vformat(R"~(Too few arguments for "%s()" call. Expected at least %d but received %d.)~", p_call->function_name, parameter_count - p_default_args_count, argument_count), p_call);
	}
	if (!p_is_vararg && argument_count > parameter_count) {
		// The error is placed on the first surplus argument. Its index equals the parameter count
		// and exists because there are more arguments than parameters.
		push_error(vformat(R"~(Too many arguments for "%s()" call. Expected at most %d but received %d.)~", p_call->function_name, parameter_count, argument_count), p_call->arguments[parameter_count]);
	}
	int i = 0;
	for (const DataType &parameter : p_par_types) {
		if (i >= argument_count) {
			break;
		}
		ExpressionNode *argument = p_call->arguments[i];
		// A gap left by an incomplete tree is skipped, but the index still advances so that later
		// arguments stay paired with their own parameters.
		if (argument == nullptr) {
			i++;
			continue;
		}
		// Constants are adapted to the parameter type first, and the argument's type is read only
		// afterwards, since the adaptation may change it.
		if (is_hard(parameter) && argument->is_constant) {
			update_const_expression_builtin_type(argument, parameter, "pass");
		}
		const DataType argument_type = argument->get_datatype();
		// Rejected only when both types are certain and neither fits the other. The reverse test
		// lets a base class value through where a derived class is expected, because it may hold
		// the right object when the script runs. Implicit conversion counts only in the direction
		// from argument to parameter.
		if (!is_variant(argument_type) && is_hard(argument_type) && is_hard(parameter) && !check_type_compatibility(parameter, argument_type, true) && !check_type_compatibility(argument_type, parameter, false)) {
			push_error(vformat(R"~(Invalid argument for "%s()" function: argument %d should be "%s" but is "%s".)~", p_call->function_name, i + 1, parameter.to_string(), argument_type.to_string()), argument);
		}
		i++;
	}
}

// ---- Calls

void QZScriptAnalyzer::handle_folded_call_error(P::CallNode *p_call, const String &p_name, bool p_is_constructor, const Variant &p_result, const Callable::CallError &p_error) {
	const auto signature_text = [&]() {
		String text = p_name + "(";
		for (int i = 0; i < p_call->arguments.size(); i++) {
			text += (i ? ", " : "") + (p_call->arguments[i] ? p_call->arguments[i]->get_datatype().to_string() : String());
		}
		return text + ")";
	};
	const auto argument_type_text = [&](int p_index) {
		return p_index >= 0 && p_index < p_call->arguments.size() && p_call->arguments[p_index] ? p_call->arguments[p_index]->get_datatype().to_string() : String();
	};
	// Falls back to the call itself when the reported index lies outside the arguments, so the
	// error still has a position.
	const auto argument_node = [&](int p_index) -> const Node * {
		return p_index >= 0 && p_index < p_call->arguments.size() ? p_call->arguments[p_index] : p_call;
	};
	switch (p_error.error) {
		case Callable::CallError::CALL_OK:
			p_call->is_constant = true;
			p_call->reduced_value = p_result;
			break;
		case Callable::CallError::CALL_ERROR_INVALID_METHOD:
			if (p_is_constructor) {
				push_error(vformat(R"~(No constructor of "%s" matches the signature "%s".)~", p_name, signature_text()), p_call->callee);
			} else {
				push_error(vformat(R"~(Invalid call for function "%s".)~", p_name), p_call);
			}
			break;
		case Callable::CallError::CALL_ERROR_INVALID_ARGUMENT:
			// A utility function may explain a bad argument with a text left in its result. A
			// non-empty string found there is used as the message instead of the generic one about
			// expected types.
			if (!p_is_constructor && p_result.get_type() == Variant::STRING && !String(p_result).is_empty()) {
				push_error(vformat(R"~(Invalid argument for "%s()" function: %s)~", p_name, p_result), argument_node(p_error.argument));
			} else {
				// The index in the call error counts from 0 and the message from 1, so index 0
				// reads as "argument 1".
				push_error(vformat(R"~(Invalid argument for "%s()" %s: argument %d should be "%s" but is "%s".)~", p_name, p_is_constructor ? "constructor" : "function", p_error.argument + 1, Variant::get_type_name(Variant::Type(p_error.expected)), argument_type_text(p_error.argument)), argument_node(p_error.argument));
			}
			break;
		case Callable::CallError::CALL_ERROR_TOO_MANY_ARGUMENTS:
			if (p_is_constructor) {
				push_error(vformat(R"~(Too many arguments for "%s()" constructor. Received %d but expected %d.)~", p_name, p_call->arguments.size(), p_error.expected), p_call);
			} else {
				push_error(vformat(R"~(Too many arguments for "%s()" call. Expected at most %d but received %d.)~", p_name, p_error.expected, p_call->arguments.size()), p_call);
			}
			break;
		case Callable::CallError::CALL_ERROR_TOO_FEW_ARGUMENTS:
			if (p_is_constructor) {
				push_error(vformat(R"~(Too few arguments for "%s()" constructor. Received %d but expected %d.)~", p_name, p_call->arguments.size(), p_error.expected), p_call);
			} else {
				push_error(vformat(R"~(Too few arguments for "%s()" call. Expected at least %d but received %d.)~", p_name, p_error.expected, p_call->arguments.size()), p_call);
			}
			break;
		// Other error codes leave the call unfolded and report nothing.
		default:
			break;
	}
}

// Arguments are reduced first, because every later step needs their types and constant values.
// Bare names are then tried as built-in constructors and as utility functions, both of which
// finish here. Everything else is a method call: its base type is worked out,
// get_function_signature() supplies the signature, and the arguments and the way of calling are
// checked against it. Each path sets a type on the node, even after an error, so that enclosing
// expressions can go on.
void QZScriptAnalyzer::reduce_call_node(P::CallNode *p_call, bool p_is_await, bool p_is_root) {
	bool all_constant = true;
	HashMap<int, P::ArrayNode *> array_arguments;
	HashMap<int, P::DictionaryNode *> dictionary_arguments;
	for (int i = 0; i < p_call->arguments.size(); i++) {
		ExpressionNode *argument = p_call->arguments[i];
		if (argument == nullptr) {
			// A missing argument rules out folding. The code that collects argument values relies
			// on this, as it dereferences every argument without a null check.
			all_constant = false;
			continue;
		}
		reduce_expression(argument);
		// Array and dictionary literals are remembered by position, so that they can take over the
		// element types of their parameter once the signature is known.
		if (argument->type == Node::ARRAY) {
			array_arguments.insert(i, static_cast<P::ArrayNode *>(argument));
		} else if (argument->type == Node::DICTIONARY) {
			dictionary_arguments.insert(i, static_cast<P::DictionaryNode *>(argument));
		}
		all_constant = all_constant && argument->is_constant;
	}
	const StringName name = p_call->function_name;
	const auto argument_values = [&](Vector<const Variant *> &r_values) {
		for (ExpressionNode *argument : p_call->arguments) {
			// These pointers refer to values stored inside the argument nodes; nothing is copied.
			r_values.push_back(&argument->reduced_value);
		}
	};
	// A call standing as its own statement discards its result, so only other uses are checked
	// against void. Awaited calls are exempt here too.
	const bool value_used = !p_is_root && !p_is_await;

	// Only a bare name can mean a constructor or a utility function. With a base or super in
	// front, the same name is looked up as a method.
	if (!p_call->is_super && p_call->callee && p_call->callee->type == Node::IDENTIFIER) {
		if (name == StringName("Object")) {
			push_error(R"~(Invalid constructor "Object()", use "Object.new()" instead.)~", p_call);
			p_call->set_datatype(DataType());
			return;
		}
		const Variant::Type builtin_type = QZScriptParser::get_builtin_type(name);
		if (builtin_type < Variant::VARIANT_MAX) {
			DataType call_type;
			call_type.type_source = DataType::DECLARED;
			call_type.kind = DataType::BUILTIN;
			call_type.builtin_type = builtin_type;
			// Values of shared types are held by reference. Folding such a call would give each
			// evaluation the same container instead of a new one, so these constructors are only
			// checked.
			if (all_constant && !Variant::is_type_shared(builtin_type)) {
				Vector<const Variant *> values;
				argument_values(values);
				Variant result;
				Callable::CallError error;
				Variant::construct(builtin_type, result, values.ptrw(), values.size(), error);
				handle_folded_call_error(p_call, Variant::get_type_name(builtin_type), true, result, error);
				p_call->set_datatype(call_type);
				return;
			}
			// With one argument of uncertain type the matching constructor cannot be chosen yet,
			// and with one of the same type the call is a plain copy. Both are accepted without
			// searching the constructors.
			if (p_call->arguments.size() == 1 && p_call->arguments[0]) {
				const DataType argument = p_call->arguments[0]->get_datatype();
				if (!is_hard(argument) || is_variant(argument) || (argument.kind == DataType::BUILTIN && argument.builtin_type == builtin_type)) {
					p_call->set_datatype(call_type);
					return;
				}
			}
			List<MethodInfo> constructors;
			Variant::get_constructor_list(builtin_type, &constructors);
			bool matched = false;
			for (const MethodInfo &constructor : constructors) {
				const int count = p_call->arguments.size();
				// Skips constructors that cannot take this number of arguments. One with 3
				// parameters and no defaults is considered only for exactly 3.
				if (count < constructor.arguments.size() - constructor.default_arguments.size() || count > constructor.arguments.size()) {
					continue;
				}
				bool fits = true;
				for (int i = 0; i < count && fits; i++) {
					fits = p_call->arguments[i] && check_type_compatibility(type_from_property(constructor.arguments[i], true), p_call->arguments[i]->get_datatype(), true);
				}
				if (!fits) {
					continue;
				}
				// Constants are converted only after the whole constructor has matched; a
				// candidate that fails on a later argument must not leave earlier ones changed.
				for (int i = 0; i < count; i++) {
					if (p_call->arguments[i]->is_constant) {
						update_const_expression_builtin_type(p_call->arguments[i], type_from_property(constructor.arguments[i], true), "pass");
					}
				}
				call_type = type_from_property(constructor.return_val);
				matched = true;
				break;
			}
			if (!matched) {
				String signature = Variant::get_type_name(builtin_type) + "(";
				for (int i = 0; i < p_call->arguments.size(); i++) {
					signature += (i ? ", " : "") + (p_call->arguments[i] ? p_call->arguments[i]->get_datatype().to_string() : String());
				}
				signature += ")";
				push_error(vformat(R"~(No constructor of "%s" matches the signature "%s".)~", Variant::get_type_name(builtin_type), signature), p_call);
			}
			p_call->set_datatype(call_type);
			return;
		}
		const bool language_function = QZScriptUtilityFunctions::function_exists(name);
		// The language's own functions take precedence over engine functions of the same name.
		if (language_function || Variant::has_utility_function(name)) {
			const MethodInfo info = language_function ? QZScriptUtilityFunctions::get_function_info(name) : info_from_utility_func(name);
			if (value_used && returns_void(info.return_val)) {
				push_error(vformat(R"~(Cannot get return value of call to "%s()" because it returns "void".)~", name), p_call);
			}
			// A folded function really runs during analysis, so it must have no effects and give
			// the same result each time. The language marks its own functions for this; of the
			// engine's, only the math category qualifies.
			const bool foldable = language_function ? QZScriptUtilityFunctions::is_function_constant(name) : Variant::get_utility_function_category(name) == Variant::UTILITY_CATEGORY_MATH;
			if (all_constant && foldable) {
				Vector<const Variant *> values;
				argument_values(values);
				Variant result;
				Callable::CallError error;
				if (language_function) {
					QZScriptUtilityFunctions::get_function(name)(&result, values.ptrw(), values.size(), error);
				} else {
					Variant::call_utility_function(name, &result, values.ptrw(), values.size(), error);
				}
				// A folded call needs no separate argument check, since the call error already
				// tells what was wrong with the arguments.
				handle_folded_call_error(p_call, name, false, result, error);
			} else {
				validate_call_arg(info, p_call);
			}
			p_call->set_datatype(type_from_property(info.return_val));
			return;
		}
	}

	DataType call_type = QZScriptAnalyzer::make_variant_type();
	DataType base_type;
	bool is_self = false;
	if (p_call->is_super) {
		// A super call is looked up from the parent class on, which skips an override in the
		// current class. It still acts on the current instance and therefore counts as a call on
		// self.
		if (parser->current_class) {
			base_type = parser->current_class->base_type;
		}
		base_type.is_meta_type = false;
		is_self = true;
		if (p_call->callee == nullptr && current_lambda) {
			push_error("Cannot use `super()` inside a lambda.", p_call);
		}
	} else if (p_call->callee && p_call->callee->type == Node::IDENTIFIER) {
		if (parser->current_class) {
			base_type = parser->current_class->get_datatype();
		}
		// The class is treated as an instance here. Whether one is really available is decided
		// later through static_context.
		base_type.is_meta_type = false;
		is_self = true;
	} else if (p_call->callee && p_call->callee->type == Node::SUBSCRIPT && static_cast<P::SubscriptNode *>(p_call->callee)->is_attribute && static_cast<P::SubscriptNode *>(p_call->callee)->base && static_cast<P::SubscriptNode *>(p_call->callee)->attribute) {
		P::SubscriptNode *access = static_cast<P::SubscriptNode *>(p_call->callee);
		// A built-in type name before the dot, as in Vector2.from_angle(), names a type and not a
		// value, so it is not reduced as an expression.
		const Variant::Type named = access->base->type == Node::IDENTIFIER ? QZScriptParser::get_builtin_type(static_cast<IdentifierNode *>(access->base)->name) : Variant::VARIANT_MAX;
		if (named < Variant::VARIANT_MAX) {
			base_type = make_builtin_meta_type(named);
		} else {
			reduce_expression(access->base);
			base_type = access->base->get_datatype();
		}
		is_self = access->base->type == Node::SELF;
	} else {
		// A callee of any other shape cannot be analysed as a named method, so the result may be
		// anything.
		p_call->set_datatype(call_type);
		return;
	}

	// "new" on an instance is an ordinary method name; it constructs only on a class. A bare new()
	// is the exception, because its base type has already been turned into an instance type above.
	const bool is_constructor = name == StringName("new") && (base_type.is_meta_type || (p_call->callee && p_call->callee->type == Node::IDENTIFIER));
	if (is_constructor) {
		if (Engine::get_singleton() && base_type.native_type != StringName() && Engine::get_singleton()->has_singleton(base_type.native_type)) {
			push_error(vformat(R"~(Cannot construct native class "%s" because it is an engine singleton.)~", base_type.native_type), p_call);
			p_call->set_datatype(call_type);
			return;
		}
		// Unlike the singleton case, this goes on after the error, so the constructor's arguments
		// are checked too.
		if ((base_type.kind == DataType::CLASS && base_type.class_type && base_type.class_type->is_abstract) || (base_type.kind == DataType::SCRIPT && base_type.script_type.is_valid() && base_type.script_type->is_abstract())) {
			push_error(vformat(R"~(Cannot construct abstract class "%s".)~", base_type.to_string()), p_call);
		}
	}

	DataType return_type;
	List<DataType> parameters;
	int default_count = 0;
	BitField<MethodFlags> flags;
	if (get_function_signature(p_call, is_constructor, base_type, name, return_type, parameters, default_count, flags)) {
		p_call->is_static = flags.has_flag(METHOD_FLAG_STATIC);
		if (p_call->is_super && flags.has_flag(METHOD_FLAG_VIRTUAL)) {
			push_error(vformat(R"~(Cannot call the parent class' virtual function "%s()" because it hasn't been defined.)~", name), p_call);
		} else if (p_call->is_super && flags.has_flag(METHOD_FLAG_VIRTUAL_REQUIRED)) {
			push_error(vformat(R"~(Cannot call the parent class' abstract function "%s()" because it hasn't been defined.)~", name), p_call);
		}
		// Literals take on the element types of their parameter before the arguments are
		// validated. For a parameter of type Array[int], the literal [1, 2] is then compared as a
		// typed array and not as an untyped one.
		int index = 0;
		for (const DataType &parameter : parameters) {
			if (P::ArrayNode *const *array = array_arguments.getptr(index)) {
				if (is_hard(parameter) && has_element_type(parameter, 0)) {
					update_array_literal_element_type(*array, parameter.container_element_types[0]);
				}
			}
			if (P::DictionaryNode *const *dictionary = dictionary_arguments.getptr(index)) {
				if (is_hard(parameter) && has_element_type(parameter, 0)) {
					update_dictionary_literal_element_type(*dictionary, parameter.container_element_types[0], has_element_type(parameter, 1) ? parameter.container_element_types[1] : DataType::variant_element_type());
				}
			}
			index++;
		}
		validate_call_arg(parameters, default_count, flags.has_flag(METHOD_FLAG_VARARG), p_call);
		// Enum methods such as keys() are not static but are called on the enum's name. Dropping
		// the meta mark keeps the "make an instance" error below from firing.
		if (base_type.kind == DataType::ENUM) {
			base_type.is_meta_type = false;
		}
		if (!p_call->is_static) {
			if (is_self && static_context) {
				FunctionNode *function = parser->current_function;
				// Inside a lambda the current function is the lambda's own, so the walk goes
				// outwards to the named function around it. Ending at null means the call stands
				// in the initializer of a static variable.
				while (function && function->source_lambda) {
					function = function->source_lambda->parent_function;
				}
				if (function) {
					push_error(vformat(R"~(Cannot call non-static function "%s()" from the static function "%s()".)~", name, function->identifier ? String(function->identifier->name) : String()), p_call);
				} else {
					push_error(vformat(R"~(Cannot call non-static function "%s()" from a static variable initializer.)~", name), p_call);
				}
			} else if (is_self) {
				// An unqualified call to an instance method needs self, so a surrounding lambda
				// has to be marked as using it.
				mark_lambda_use_self();
			} else if (base_type.is_meta_type) {
				// The mark is cleared before the message is built, so the text names the class
				// itself rather than its meta type.
				base_type.is_meta_type = false;
				push_error(vformat(R"~(Cannot call non-static function "%s()" on the class "%s" directly. Make an instance instead.)~", name, base_type.to_string()), p_call);
			}
		}
		// Uncertain return types are exempt, because the function may still give back a value when
		// it runs.
		if (value_used && is_hard(return_type) && return_type.kind == DataType::BUILTIN && return_type.builtin_type == Variant::NIL) {
			push_error(vformat(R"~(Cannot get return value of call to "%s()" because it returns "void".)~", name), p_call);
		}
		call_type = return_type;
	} else {
		bool skip_missing = false;
		if (base_type.kind == DataType::ENUM && base_type.is_meta_type) {
			// Script enums are backed by a Dictionary and have its methods, while native enums are
			// not and have none; the message tells which case applies.
			if (base_type.builtin_type == Variant::DICTIONARY) {
				push_error(vformat(R"~(Enums only have Dictionary built-in methods. Function "%s()" does not exist for enum "%s".)~", name, base_type.enum_type), p_call->callee);
			} else {
				push_error(vformat(R"~(The native enum "%s" does not behave like Dictionary and does not have methods of its own.)~", base_type.enum_type), p_call->callee);
			}
		} else if (!p_call->is_super && p_call->callee) {
			IdentifierNode *name_node = nullptr;
			if (p_call->callee->type == Node::IDENTIFIER) {
				name_node = static_cast<IdentifierNode *>(p_call->callee);
			} else if (p_call->callee->type == Node::SUBSCRIPT) {
				name_node = static_cast<P::SubscriptNode *>(p_call->callee)->attribute;
			}
			if (name_node) {
				// The name may belong to a variable or another member instead of a function.
				// Resolving it allows a better message: for a Callable variable cb, the call cb()
				// is answered with the advice to write cb.call().
				reduce_identifier_from_base(name_node, &base_type);
				const DataType name_type = name_node->get_datatype();
				if (is_set(name_type) && !is_variant(name_type)) {
					if (name_type.builtin_type == Variant::CALLABLE) {
						push_error(vformat(R"~(Name "%s" is a Callable. You can call it with "%s.call()" instead.)~", name, name), p_call->callee);
					} else {
						push_error(vformat(R"~(Name "%s" called as a function but is a "%s".)~", name, name_type.to_string()), p_call->callee);
					}
					skip_missing = true;
				}
			}
		}
		// Reported only where the base is known well enough to be sure that the function is
		// missing. On a base of uncertain type nothing is said, and the call keeps the Variant
		// type.
		if (!skip_missing) {
			if (is_self) {
				push_error(vformat(R"~(Function "%s()" not found in base %s.)~", name, p_call->is_super ? base_type.to_string() : String("self")), p_call->is_super ? static_cast<const Node *>(p_call) : static_cast<const Node *>(p_call->callee));
			} else if (is_hard(base_type) && base_type.kind == DataType::BUILTIN) {
				push_error(vformat(R"~(Function "%s()" not found in base %s.)~", name, base_type.to_string()), p_call->callee);
			} else if (!p_call->is_super && is_hard(base_type) && base_type.is_meta_type) {
				push_error(vformat(R"~(Static function "%s()" not found in base "%s".)~", name, base_type.to_string()), p_call);
			}
		}
	}
	// A coroutine may be started without "await" only as a statement of its own, where no result
	// is expected from it.
	if (call_type.is_coroutine && !p_is_await && !p_is_root) {
		push_error(vformat(R"~(Function "%s()" is a coroutine, so it must be called with "await".)~", name), p_call);
	}
	p_call->set_datatype(call_type);
}
