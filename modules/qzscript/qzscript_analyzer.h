// The QZScript static analyzer: resolves the class tree a parser built (inheritance, member
// types, bodies), gives every expression a static type, folds constant expressions and checks
// stores, calls, returns and annotations. Every problem becomes an error of the parser.
#pragma once

#include "core/object/ref_counted.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "modules/qzscript/qzscript_cache.h"
#include "modules/qzscript/qzscript_parser.h"

class QZScriptAnalyzer {
public:
	using DataType = QZScriptParser::DataType;

	// ---- Terms of the type rules
	// Set: neither being resolved nor unresolved.
	static bool is_set(const DataType &p_type) { return p_type.kind != DataType::RESOLVING && p_type.kind != DataType::UNRESOLVED; }
	static bool has_no_type(const DataType &p_type) { return p_type.type_source == DataType::UNDETECTED; }
	static bool is_variant(const DataType &p_type) { return p_type.kind == DataType::VARIANT || p_type.kind == DataType::RESOLVING || p_type.kind == DataType::UNRESOLVED; }
	// Hard: written in the source or fixed by inference; weak types are handled leniently.
	static bool is_hard(const DataType &p_type) { return p_type.type_source > DataType::INFERRED; }
	static bool has_element_type(const DataType &p_type, int p_index) { return p_type.container_element_types.size() > p_index; }
	// Any value, with no type source: what an expression gets when nothing more is known.
	static DataType make_variant_type() {
		DataType type;
		type.kind = DataType::VARIANT;
		return type;
	}
	static DataType make_builtin_type(Variant::Type p_type, DataType::TypeSource p_source) {
		DataType type;
		type.kind = DataType::BUILTIN;
		type.builtin_type = p_type;
		type.type_source = p_source;
		return type;
	}
	// Equality of two data types; a weak type equals every type; element types are not compared.
	static bool types_equal(const DataType &p_a, const DataType &p_b);

private:
	QZScriptParser *parser = nullptr;
	QZScriptParser::EnumNode *current_enum = nullptr;
	QZScriptParser::LambdaNode *current_lambda = nullptr;
	List<QZScriptParser::LambdaNode *> pending_lambdas;
	// Which parser reference owns a class of another script; a null value records a search that
	// found nothing. Only grows.
	HashMap<QZScriptParser::ClassNode *, Ref<QZScriptParserRef>> external_parser_cache;
	bool static_context = false;

	using Node = QZScriptParser::Node;
	using ClassNode = QZScriptParser::ClassNode;
	using ExpressionNode = QZScriptParser::ExpressionNode;
	using IdentifierNode = QZScriptParser::IdentifierNode;
	using FunctionNode = QZScriptParser::FunctionNode;
	using SuiteNode = QZScriptParser::SuiteNode;
	using TypeNode = QZScriptParser::TypeNode;

	// Reports a problem of the script at the node. Filler nodes of an incomplete tree carry no
	// source position; an error there is placed where the parser stopped.
	void push_error(const String &p_message, const Node *p_node);

	// ---- Class stages (qzscript_analyzer.cpp)

	Error resolve_class_inheritance(ClassNode *p_class, bool p_recursive);
	void resolve_class_interface_tree(ClassNode *p_class, bool p_recursive);
	void resolve_class_body_tree(ClassNode *p_class, bool p_recursive);
	Error resolve_class_inheritance_chain(ClassNode *p_class, const Node *p_source = nullptr);
	void resolve_class_interface(ClassNode *p_class, const Node *p_source = nullptr);
	void resolve_class_body(ClassNode *p_class, const Node *p_source = nullptr);
	void resolve_class_member(ClassNode *p_class, int p_index, const Node *p_source = nullptr);
	void resolve_class_member(ClassNode *p_class, const StringName &p_name, const Node *p_source = nullptr);
	// The written value of an enum key, once reduced: an integer constant, or an error at it (the
	// key keeps the value it had).
	void take_enum_key_value(QZScriptParser::EnumNode::Value &r_value);
	Error check_class_member_name_conflict(const ClassNode *p_class, const StringName &p_name, const Node *p_node);
	Error check_native_member_name_conflict(const StringName &p_name, const Node *p_node, const StringName &p_native);
	// The owner of a class of another script; null for a class of this parser (reported when
	// another script's class has no known owner).
	Ref<QZScriptParserRef> ensure_cached_external_parser_for_class(ClassNode *p_class, ClassNode *p_from, const char *p_context, const Node *p_source);
	static Ref<QZScriptParserRef> find_cached_external_parser_for_class(ClassNode *p_class, const Ref<QZScriptParserRef> &p_dependant);
	static Ref<QZScriptParserRef> find_cached_external_parser_for_class(ClassNode *p_class, QZScriptParser *p_dependant);
	// The cache's parse state of another script this parser depends on, or null.
	Ref<QZScriptParserRef> get_depended_parser(const String &p_path);
	// The class stages of a class of another script run in that script's analyzer.
	enum ExternalStage {
		EXTERNAL_INHERITANCE,
		EXTERNAL_INTERFACE,
		EXTERNAL_BODY,
		EXTERNAL_MEMBER,
	};
	// Runs the stage on the owner of a class of another script and reports at p_source when the
	// owner cannot be parsed or reported errors. r_own is true (and nothing runs) for a class of
	// this parser.
	Error delegate_class_stage(ClassNode *p_class, ExternalStage p_stage, int p_member_index, const Node *p_source, const char *p_context, bool &r_own);
	// The class type of a script of this language named by a constant (its parse state raised to
	// inheritance), or the meta type of a script of another language; false when it cannot be parsed.
	bool type_of_constant_script(const Ref<Script> &p_script, DataType &r_type);
	// The beginning all class stages share: the source defaults to the class when it is this
	// parser's; a class of another script has the stage run by its owner. False when the stage has
	// run already or the class belongs to another script.
	bool begin_class_stage(ClassNode *p_class, const Node *&r_source, bool p_done, ExternalStage p_stage, const char *p_context);
	void get_class_node_current_scope_classes(ClassNode *p_class, List<ClassNode *> *p_list, const Node *p_source);

	// ---- Functions and statements (qzscript_analyzer_statements.cpp)
	void resolve_function_signature(FunctionNode *p_function, const Node *p_source = nullptr, bool p_is_lambda = false);
	void resolve_function_body(FunctionNode *p_function, bool p_is_lambda = false);
	void resolve_pending_lambda_bodies();
	void resolve_node(Node *p_node, bool p_is_root = true);
	void resolve_suite(SuiteNode *p_suite, bool p_is_root = true);
	void decide_suite_type(Node *p_suite, Node *p_statement);
	void resolve_for(QZScriptParser::ForNode *p_for);
	void resolve_match_branch(QZScriptParser::MatchBranchNode *p_branch, ExpressionNode *p_test);
	void resolve_match_pattern(QZScriptParser::PatternNode *p_pattern, ExpressionNode *p_test);
	void resolve_return(QZScriptParser::ReturnNode *p_return);
	void resolve_assignable(QZScriptParser::AssignableNode *p_assignable, const char *p_kind);
	void resolve_annotation(QZScriptParser::AnnotationNode *p_annotation);
	void resolve_and_apply_annotations(Node *p_target, ClassNode *p_class, bool p_skip_warning_ignore = false);

	// ---- Types (qzscript_analyzer_types.cpp)
	DataType resolve_type_specifier(TypeNode *p_type);
	DataType make_global_class_meta_type(const StringName &p_class_name, const Node *p_source);
	DataType type_from_variant(const Variant &p_value, const Node *p_source);
	DataType type_from_script(const Ref<Script> &p_script, const Node *p_source, bool p_is_meta);
	Ref<Script> get_depended_shallow_script(const String &p_path, Error &r_error);

	// ---- Constant folding (qzscript_analyzer_folding.cpp)
	Variant make_array_reduced_value(QZScriptParser::ArrayNode *p_array, bool &r_is_reduced);
	Variant make_dictionary_reduced_value(QZScriptParser::DictionaryNode *p_dictionary, bool &r_is_reduced);
	Variant make_binary_op_reduced_value(QZScriptParser::BinaryOpNode *p_op, bool &r_is_reduced);
	Variant make_call_reduced_value(QZScriptParser::CallNode *p_call, bool &r_is_reduced);
	Variant make_cast_reduced_value(QZScriptParser::CastNode *p_cast, bool &r_is_reduced);
	Variant make_subscript_reduced_value(QZScriptParser::SubscriptNode *p_subscript, bool &r_is_reduced);
	Variant make_ternary_reduced_value(QZScriptParser::TernaryOpNode *p_ternary, bool &r_is_reduced);
	Variant make_type_test_reduced_value(QZScriptParser::TypeTestNode *p_type_test, bool &r_is_reduced);
	Array make_array_from_element_datatype(const DataType &p_element, const Node *p_source = nullptr);
	Dictionary make_dictionary_from_element_datatype(const DataType &p_key, const DataType &p_value, const Node *p_source = nullptr);

	// ---- Expressions (qzscript_analyzer_expressions.cpp)
	void reduce_literal_node(QZScriptParser::LiteralNode *p_literal);
	void reduce_binary_op(QZScriptParser::BinaryOpNode *p_op);
	void reduce_unary_op(QZScriptParser::UnaryOpNode *p_op);
	void reduce_ternary_op(QZScriptParser::TernaryOpNode *p_op, bool p_is_root);
	void reduce_type_test_node(QZScriptParser::TypeTestNode *p_test);
	void reduce_cast_node(QZScriptParser::CastNode *p_cast);
	void reduce_dictionary_node(QZScriptParser::DictionaryNode *p_dictionary);
	void reduce_preload_node(QZScriptParser::PreloadNode *p_preload);
	void reduce_get_node_shorthand(QZScriptParser::GetNodeNode *p_get_node);
	void reduce_array_node(QZScriptParser::ArrayNode *p_array);
	void reduce_await_node(QZScriptParser::AwaitNode *p_await);
	void reduce_lambda_node(QZScriptParser::LambdaNode *p_lambda);
	void reduce_self_node(QZScriptParser::SelfNode *p_self);
	void mark_lambda_use_self();
	void reduce_assignment_node(QZScriptParser::AssignmentNode *p_assignment);
	void update_array_literal_element_type(QZScriptParser::ArrayNode *p_array, const DataType &p_element);
	void update_dictionary_literal_element_type(QZScriptParser::DictionaryNode *p_dictionary, const DataType &p_key, const DataType &p_value);
	void update_const_expression_builtin_type(ExpressionNode *p_expression, const DataType &p_target, const char *p_usage, bool p_is_cast = false);
	void downgrade_node_type_source(Node *p_node);
	void reduce_identifier_node(IdentifierNode *p_identifier, bool p_can_be_builtin = false);
	void reduce_identifier_from_base(IdentifierNode *p_identifier, const DataType *p_base = nullptr);
	void reduce_identifier_from_base_set_class(IdentifierNode *p_identifier, const DataType &p_class_type);
	void reduce_subscript_node(QZScriptParser::SubscriptNode *p_subscript, bool p_can_be_pseudo_type = false);

	// ---- Calls (qzscript_analyzer_calls.cpp)
	void reduce_call_node(QZScriptParser::CallNode *p_call, bool p_is_await = false, bool p_is_root = false);
	bool get_function_signature(const Node *p_source, bool p_is_constructor, DataType p_base_type, const StringName &p_function, DataType &r_return_type, List<DataType> &r_par_types, int &r_default_arg_count, BitField<MethodFlags> &r_method_flags);
	bool function_signature_from_info(const MethodInfo &p_info, DataType &r_return_type, List<DataType> &r_par_types, int &r_default_arg_count, BitField<MethodFlags> &r_method_flags);
	void validate_call_arg(const List<DataType> &p_par_types, int p_default_args_count, bool p_is_vararg, const QZScriptParser::CallNode *p_call);
	void validate_call_arg(const MethodInfo &p_method, const QZScriptParser::CallNode *p_call);
	void handle_folded_call_error(QZScriptParser::CallNode *p_call, const String &p_name, bool p_is_constructor, const Variant &p_result, const Callable::CallError &p_error);

public:
	// ---- Stage entry points (called by the script cache)
	Error resolve_inheritance();
	Error resolve_interface();
	Error resolve_body();
	// Analyses the whole tree: every class's inheritance, then every interface, then every body.
	Error analyze();

	// ---- Queries shared with the compiler and other scripts' analyzers
	static bool class_exists(const StringName &p_class);
	void reduce_expression(ExpressionNode *p_node, bool p_is_root = false);
	DataType type_from_metatype(const DataType &p_meta_type) const;
	static DataType type_from_property(const PropertyInfo &p_property, bool p_is_arg = false, bool p_is_readonly = false);
	static DataType type_from_property_hint_string(const String &p_hint_string);
	Variant make_expression_reduced_value(ExpressionNode *p_expression, bool &r_is_reduced);
	bool check_type_compatibility(const DataType &p_target, const DataType &p_source, bool p_allow_implicit_conversion = false, const Node *p_source_node = nullptr);
	DataType get_operation_type(Variant::Operator p_operation, const DataType &p_a, const DataType &p_b, bool &r_valid, const Node *p_source);
	DataType get_operation_type(Variant::Operator p_operation, const DataType &p_a, bool &r_valid, const Node *p_source);

	// ---- Type makers
	static DataType make_enum_type(const StringName &p_enum_name, const String &p_base_name, bool p_meta);
	static DataType make_class_enum_type(const StringName &p_enum_name, ClassNode *p_class, const String &p_script_path, bool p_meta);
	static DataType make_builtin_enum_type(const StringName &p_enum_name, Variant::Type p_type, bool p_meta);
	static DataType make_global_enum_type(const StringName &p_enum_name, const StringName &p_base, bool p_meta);
	static DataType make_native_enum_type(const StringName &p_enum_name, const StringName &p_native_class, bool p_meta);
	static DataType make_script_meta_type(const Ref<Script> &p_script);
	static DataType make_native_meta_type(const StringName &p_class_name);
	static DataType make_builtin_meta_type(Variant::Type p_type);
	static DataType make_callable_type(const MethodInfo &p_info);
	static DataType make_signal_type(const MethodInfo &p_info);
	// The description of an engine utility function (arguments "arg1"..., no default values).
	static MethodInfo info_from_utility_func(const StringName &p_function);

	QZScriptParser *get_parser() const { return parser; }

	explicit QZScriptAnalyzer(QZScriptParser *p_parser);
	QZScriptAnalyzer(const QZScriptAnalyzer &) = delete;
	QZScriptAnalyzer &operator=(const QZScriptAnalyzer &) = delete;
};
