// QZScriptCompiler: turns the analysed class tree of one script file into QZScript objects (one
// per class), laying out their members and compiling every function, accessor, initializer and
// lambda through the byte-code generator.
#pragma once

#include "modules/qzscript/qzscript.h"
#include "modules/qzscript/qzscript_codegen.h"
#include "modules/qzscript/qzscript_parser.h"

#include "core/templates/hash_set.h"

class QZScriptCompiler {
	using Address = QZScriptCodeGenerator::Address;
	using P = QZScriptParser;

	// What one function's compilation shares: its class, its generator and the names in scope.
	struct CodeGen {
		QZScript *script = nullptr;
		const P::ClassNode *class_node = nullptr;
		const P::FunctionNode *function_node = nullptr;
		StringName function_name;
		QZScriptCodeGenerator *generator = nullptr;
		HashMap<StringName, Address> parameters;
		HashMap<StringName, Address> locals;
		List<HashMap<StringName, Address>> locals_stack;
		bool is_static = false;
		// Lambdas compiled for this function: owned here until the finished function takes them.
		LocalVector<QZScriptFunction *> lambdas;

		// Deletes the lambdas of a function that will not be finished.
		void discard_lambdas() {
			for (QZScriptFunction *lambda : lambdas) {
				memdelete(lambda);
			}
			lambdas.clear();
		}
		Address add_local(const StringName &p_name, const QZScriptDataType &p_type);
		Address add_local_constant(const StringName &p_name, const Variant &p_value);
		Address add_temporary(const QZScriptDataType &p_type = QZScriptDataType());
		Address add_constant(const Variant &p_value);
		void start_block();
		void end_block();
		void release(const Address &p_address) {
			if (p_address.mode == Address::TEMPORARY) {
				generator->pop_temporary();
			}
		}
		// Releases the temporaries among p_addresses, the last taken first.
		void release_all(const Vector<Address> &p_addresses) {
			for (int i = p_addresses.size() - 1; i >= 0; i--) {
				release(p_addresses[i]);
			}
		}
	};

	// A level of a subscript chain being assigned through, newest first.
	struct ChainInfo {
		bool is_named = false;
		Address base;
		Address key;
		StringName name;
	};

	P *parser = nullptr;
	HashSet<QZScript *> prepared_classes;
	HashSet<QZScript *> preparing_classes;
	QZScript *root_script = nullptr;
	int error_line = -1;
	int error_column = -1;
	StringName source_path;
	String error_message;
	const P::ExpressionNode *await_operand = nullptr;
	bool has_static_data = false;
	// Scripts of the tree whose instances must follow a new member layout (keep-state recompile).
	LocalVector<QZScript *> relaid_scripts;

	bool is_class_member_property(CodeGen &codegen, const StringName &p_name);
	static bool is_local_or_parameter(CodeGen &codegen, const StringName &p_name);
	List<Address> add_block_locals(CodeGen &codegen, const P::SuiteNode *p_block);
	static void clear_object_locals(CodeGen &codegen, const List<Address> &p_locals);
	// Writes a new value of p_type into p_target from p_elements: a (typed) array or dictionary for
	// those built-in types, the type's constructor otherwise (its default value without elements).
	static void write_construct_value(QZScriptCodeGenerator *p_generator, const Address &p_target, const QZScriptDataType &p_type, Variant::Type p_builtin, const Vector<Address> &p_elements);
	static bool can_use_validated_call(const MethodBind *p_method, const Vector<Address> &p_arguments);

	Address _parse_expression(CodeGen &codegen, Error &r_error, const P::ExpressionNode *p_expression, bool p_root = false, bool p_initializer = false);
	// When p_expression is a binary operator (not `and`, `or` or a folded constant) and p_target
	// a local that can take its result as it comes: evaluates the operands and writes the result
	// straight into the local, without a temporary and a copy. An untyped local takes the general
	// operator's result as it is (a validated operator, which writes only the payload of a slot
	// that already holds the result type, still goes through a typed temporary). A typed int or
	// float local takes an operator on operands of known types whose result is of exactly its
	// type: it holds that type already, and the operator reads both operands before it writes. At
	// the declaration (p_declaration) the local's position must be one the generator keeps typed.
	// False (nothing written) otherwise.
	bool _parse_operator_into_local(CodeGen &codegen, Error &r_error, const P::ExpressionNode *p_expression, const Address &p_target, bool p_declaration);
	Address parse_identifier(CodeGen &codegen, Error &r_error, const P::IdentifierNode *p_identifier, bool p_initializer);
	Address parse_call(CodeGen &codegen, Error &r_error, const P::CallNode *p_call, bool p_root);
	Address parse_assignment(CodeGen &codegen, Error &r_error, const P::AssignmentNode *p_assignment);
	Address compile_match_pattern(CodeGen &codegen, Error &r_error, const P::PatternNode *p_pattern, const Address &p_value, const Address &p_type, const Address &p_previous_test, bool p_is_first, bool p_is_nested);
	Error compile_match(CodeGen &codegen, const P::MatchNode *p_match);
	Error compile_block(CodeGen &codegen, const P::SuiteNode *p_block, bool p_add_locals = true, bool p_clear_locals = true);
	QZScriptFunction *compile_function_body(Error &r_error, QZScript *p_script, const P::ClassNode *p_class, const P::FunctionNode *p_function, bool p_for_ready = false, bool p_for_lambda = false);
	QZScriptFunction *compile_static_initializer(Error &r_error, QZScript *p_script, const P::ClassNode *p_class);
	Error populate_class(QZScript *p_script, const P::ClassNode *p_class, bool p_keep_state);
	Error compile_class(QZScript *p_script, const P::ClassNode *p_class, bool p_keep_state);
	void create_inner_class_scripts(QZScript *p_script, const P::ClassNode *p_class, bool p_keep_state);
	// Every function of the tree (member functions, initializers, lambdas), by script and name, for
	// the old-to-new replacement of lambda pointers.
	static void get_function_info(QZScript *p_script, HashMap<String, QZScriptFunction *> &r_functions);

public:
	// The native class value of an engine class name (registered as a language global on first use).
	static Ref<QZScriptNativeClass> native_class_of(const StringName &p_name);
	// Records the first error of the compilation; later ones are ignored.
	void record_error(const String &p_message, const P::Node *p_node);
	QZScriptDataType convert_data_type(const P::DataType &p_type, QZScript *p_owner, bool p_handle_metatype = true);

	// Gives a new script the names of a parsed class tree and makes its inner-class scripts, without
	// compiling anything (the script cache's shallow scripts).
	static void build_script_objects(QZScript *p_script, const P::ClassNode *p_class, bool p_is_root);

	// Compiles the parser's tree into p_script (the outermost class). With p_keep_state the inner
	// class scripts are reused by name and live instances keep their values across the new layout.
	Error compile(const QZScriptParser *p_parser, QZScript *p_script, bool p_keep_state = false);
	String get_error_message() const { return error_message; }
	int get_error_line() const { return error_line; }
	int get_error_column() const { return error_column; }
};
