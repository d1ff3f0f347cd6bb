// The QZScript parser: the syntax tree it builds (node kinds, the data type every node carries,
// declaration, expression, statement and pattern nodes) and the parser's core machinery (the
// token cursor, the error list with its panic flag, resynchronisation, node extents, the
// multiline and completion stacks, member groups, block locals and class lookups). The parser
// owns every node it allocates: node pointers inside the tree own nothing, and the parser frees
// each node exactly once when it is reset or destroyed.
#pragma once

#include "core/object/property_info.h"
#include "core/object/ref_counted.h"
#include "core/object/script_language.h"
#include "core/string/string_name.h"
#include "core/templates/hash_map.h"
#include "core/templates/list.h"
#include "core/templates/local_vector.h"
#include "core/templates/vector.h"
#include "core/variant/variant.h"
#include "modules/qzscript/qzscript_tokenizer.h"

class QZScriptParser {
public:
	struct Node;
	struct ClassNode;
	struct ConstantNode;
	struct SignalNode;
	struct VariableNode;
	struct EnumNode;
	struct FunctionNode;
	struct IdentifierNode;
	struct LambdaNode;
	struct LiteralNode;
	struct ParameterNode;
	struct SuiteNode;
	struct TypeNode;
	struct AnnotationNode;
	struct ExpressionNode;
	struct IfNode;
	struct MatchNode;
	struct MatchBranchNode;
	struct PatternNode;

	// ---- Data types

	struct DataType {
		enum Kind : int32_t {
			BUILTIN,
			NATIVE,
			SCRIPT,
			CLASS, // A class of a script being parsed, known only by its node.
			ENUM,
			VARIANT, // Any value.
			RESOLVING, // Being resolved: meeting it again means a cyclic reference.
			UNRESOLVED,
		};
		enum TypeSource : int32_t {
			UNDETECTED,
			INFERRED, // Taken from a value; may still widen.
			DECLARED, // Written in the source, or definite by construction.
			DECLARED_INFERRED, // Inferred with ":=" and then fixed.
		};

		Vector<DataType> container_element_types;
		Kind kind = UNRESOLVED;
		TypeSource type_source = UNDETECTED;
		bool is_constant = false;
		bool is_read_only = false;
		bool is_meta_type = false;
		bool is_pseudo_type = false;
		bool is_coroutine = false;
		Variant::Type builtin_type = Variant::NIL;
		StringName native_type;
		StringName enum_type;
		Ref<Script> script_type;
		String script_path;
		ClassNode *class_type = nullptr;
		MethodInfo method_info;
		HashMap<StringName, int64_t> enum_values;

		// Equality of the analyzer (qzscript_analyzer_types.cpp): a weak type (undetected or inferred)
		// equals every type; otherwise the kinds and what names the type must match. Element types
		// are not compared.
		bool operator==(const DataType &p_other) const;
		bool operator!=(const DataType &p_other) const { return !(*this == p_other); }

		// The element type at p_index; an index report and a VARIANT type when there is none.
		DataType get_container_element_type(int p_index) const;

		// ---- Operations (qzscript_parser_datatype.cpp)
		// The text shown to users in messages: "int", "Array[String]", "Node", "Variant"...
		String to_string() const;
		// The class or type name written into property hint strings.
		String to_property_info_hint_string() const;
		// The property description of a member of this type named p_name.
		PropertyInfo to_property_info(const String &p_name) const;
		// Whether a value of type p_other may be held through this type.
		bool can_reference(const DataType &p_other) const;
		// A BUILTIN packed-array type, whose values are typed containers of one element type.
		bool is_packed_array() const;
		// The BUILTIN type of this packed array's elements (NIL when this is not a packed array).
		DataType packed_element_type() const;
		// The element type of a packed-array type, NIL for every other type.
		static Variant::Type packed_array_element_type(Variant::Type p_type);
		// The type an untyped container element has: VARIANT, inferred.
		static DataType variant_element_type();
	};

	// ---- Errors and completion

	struct ParserError {
		String message;
		int start_line = 0;
		int start_column = 0;
		int end_line = 0;
		int end_column = 0;
	};

	enum CompletionKind : int32_t {
		COMPLETION_NONE = 0,
		COMPLETION_ANNOTATION = 1,
		COMPLETION_ANNOTATION_ARGUMENTS = 2,
		COMPLETION_ASSIGN = 3,
		COMPLETION_ATTRIBUTE = 4,
		COMPLETION_ATTRIBUTE_METHOD = 5,
		COMPLETION_BUILT_IN_TYPE_CONSTANT_OR_STATIC_METHOD = 6,
		COMPLETION_CALL_ARGUMENTS = 7,
		COMPLETION_GET_NODE = 9,
		COMPLETION_IDENTIFIER = 10,
		COMPLETION_METHOD = 12, // The callee of a call that is a plain name.
		COMPLETION_RESOURCE_PATH = 17,
		COMPLETION_SUBSCRIPT = 18,
		COMPLETION_SUPER = 19,
		COMPLETION_SUPER_METHOD = 20,
		COMPLETION_TYPE_ATTRIBUTE = 21,
		COMPLETION_TYPE_NAME = 22,
		COMPLETION_TYPE_NAME_OR_VOID = 23,
	};

	struct CompletionCall {
		Node *call = nullptr;
		int argument = -1;
	};

	struct CompletionContext {
		int32_t kind = COMPLETION_NONE;
		ClassNode *current_class = nullptr;
		FunctionNode *current_function = nullptr;
		SuiteNode *current_suite = nullptr;
		int current_line = -1;
		int current_argument = -1;
		Variant::Type builtin_type = Variant::VARIANT_MAX;
		Node *node = nullptr;
		Object *base = nullptr;
		QZScriptParser *parser = nullptr;
		CompletionCall call;
	};

	// ---- Nodes

	struct Node {
		// The numbers follow the alphabetical order of the class names; the analyzer and the
		// compiler rely on them.
		enum Type : int32_t {
			NONE,
			ANNOTATION,
			ARRAY,
			ASSERT,
			ASSIGNMENT,
			AWAIT,
			BINARY_OPERATOR,
			BREAK,
			BREAKPOINT,
			CALL,
			CAST,
			CLASS,
			CONSTANT,
			CONTINUE,
			DICTIONARY,
			ENUM,
			FOR,
			FUNCTION,
			GET_NODE,
			IDENTIFIER,
			IF,
			LAMBDA,
			LITERAL,
			MATCH,
			MATCH_BRANCH,
			PARAMETER,
			PASS,
			PATTERN,
			PRELOAD,
			RETURN,
			SELF,
			SIGNAL,
			SUBSCRIPT,
			SUITE,
			TERNARY_OPERATOR,
			TYPE,
			TYPE_TEST,
			UNARY_OPERATOR,
			VARIABLE,
			WHILE,
		};

		Type type = NONE;
		int start_line = -1;
		int start_column = -1;
		int end_line = -1;
		int end_column = -1;
		Node *next = nullptr;
		List<AnnotationNode *> annotations;

		// The data type is held out of line: the parser makes many nodes and sets no type, and a
		// full data type would more than double every node.
		virtual DataType get_datatype() const { return datatype ? *datatype : DataType(); }
		virtual void set_datatype(const DataType &p_datatype) {
			if (datatype) {
				*datatype = p_datatype;
			} else {
				datatype = memnew(DataType(p_datatype));
			}
		}
		virtual bool is_expression() const { return false; }

		Node() = default;
		// A node owns its data type: copies would free it twice.
		Node(const Node &) = delete;
		Node &operator=(const Node &) = delete;
		virtual ~Node() {
			if (datatype) {
				memdelete(datatype);
			}
		}

	private:
		DataType *datatype = nullptr;
	};

	struct ExpressionNode : public Node {
		bool reduced = false;
		bool is_constant = false;
		Variant reduced_value;

		bool is_expression() const override { return true; }
	};

	struct AssignableNode : public Node {
		IdentifierNode *identifier = nullptr;
		ExpressionNode *initializer = nullptr;
		TypeNode *datatype_specifier = nullptr;
		bool infer_datatype = false;
		bool use_conversion_assign = false;
		int usages = 0;
	};

	struct AnnotationInfo {
		enum TargetKind : uint32_t {
			NONE = 0,
			SCRIPT = 1 << 0,
			CLASS = 1 << 1,
			VARIABLE = 1 << 2,
			CONSTANT = 1 << 3,
			SIGNAL = 1 << 4,
			FUNCTION = 1 << 5,
			STATEMENT = 1 << 6,
			STANDALONE = 1 << 7,
			CLASS_LEVEL = CLASS | VARIABLE | CONSTANT | SIGNAL | FUNCTION,
		};
		typedef bool (QZScriptParser::*ApplyFunction)(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);

		uint32_t target_kind = NONE;
		ApplyFunction apply = nullptr;
		MethodInfo info;
	};

	struct AnnotationNode : public Node {
		StringName name;
		Vector<ExpressionNode *> arguments;
		Vector<Variant> resolved_arguments;
		AnnotationInfo *info = nullptr;
		PropertyInfo export_info;
		bool is_resolved = false;
		bool is_applied = false;

		// Runs the handler registered under `name` once; later calls return true and do nothing.
		// A name with no registered handler is only marked applied.
		bool apply(QZScriptParser *p_this, Node *p_target, ClassNode *p_class);

		AnnotationNode() { type = ANNOTATION; }
	};

	struct ArrayNode : public ExpressionNode {
		Vector<ExpressionNode *> elements;
		ArrayNode() { type = ARRAY; }
	};

	struct AssertNode : public Node {
		ExpressionNode *condition = nullptr;
		ExpressionNode *message = nullptr;
		AssertNode() { type = ASSERT; }
	};

	struct AssignmentNode : public ExpressionNode {
		// Compound operators; the Variant operator that evaluates each is kept in `variant_op`.
		enum Operation : int32_t {
			OP_NONE,
			OP_ADDITION,
			OP_SUBTRACTION,
			OP_MULTIPLICATION,
			OP_DIVISION,
			OP_MODULO,
			OP_POWER,
			OP_BIT_SHIFT_LEFT,
			OP_BIT_SHIFT_RIGHT,
			OP_BIT_AND,
			OP_BIT_OR,
			OP_BIT_XOR,
		};

		Operation operation = OP_NONE;
		Variant::Operator variant_op = Variant::OP_MAX;
		ExpressionNode *assignee = nullptr;
		ExpressionNode *assigned_value = nullptr;
		bool use_conversion_assign = false;

		AssignmentNode() { type = ASSIGNMENT; }
	};

	struct AwaitNode : public ExpressionNode {
		ExpressionNode *to_await = nullptr;
		AwaitNode() { type = AWAIT; }
	};

	struct BinaryOpNode : public ExpressionNode {
		enum OpType : int32_t {
			OP_ADDITION,
			OP_SUBTRACTION,
			OP_MULTIPLICATION,
			OP_DIVISION,
			OP_MODULO,
			OP_POWER,
			OP_BIT_SHIFT_LEFT,
			OP_BIT_SHIFT_RIGHT,
			OP_BIT_AND,
			OP_BIT_OR,
			OP_BIT_XOR,
			OP_LOGIC_AND,
			OP_LOGIC_OR,
			OP_CONTENT_TEST,
			OP_COMP_EQUAL,
			OP_COMP_NOT_EQUAL,
			OP_COMP_LESS,
			OP_COMP_LESS_EQUAL,
			OP_COMP_GREATER,
			OP_COMP_GREATER_EQUAL,
		};

		OpType operation = OP_ADDITION;
		Variant::Operator variant_op = Variant::OP_MAX;
		ExpressionNode *left_operand = nullptr;
		ExpressionNode *right_operand = nullptr;

		BinaryOpNode() { type = BINARY_OPERATOR; }
	};

	struct BreakNode : public Node {
		BreakNode() { type = BREAK; }
	};

	struct BreakpointNode : public Node {
		BreakpointNode() { type = BREAKPOINT; }
	};

	struct CallNode : public ExpressionNode {
		ExpressionNode *callee = nullptr;
		Vector<ExpressionNode *> arguments;
		StringName function_name;
		bool is_super = false;
		bool is_static = false;

		CallNode() { type = CALL; }
	};

	struct CastNode : public ExpressionNode {
		ExpressionNode *operand = nullptr;
		TypeNode *cast_type = nullptr;
		CastNode() { type = CAST; }
	};

	struct EnumNode : public Node {
		struct Value {
			IdentifierNode *identifier = nullptr;
			ExpressionNode *custom_value = nullptr;
			EnumNode *parent_enum = nullptr;
			int index = -1;
			bool resolved = false;
			int64_t value = 0;
			int line = 0;
			int start_column = 0;
			int end_column = 0;
		};

		IdentifierNode *identifier = nullptr;
		Vector<Value> values;
		Variant dictionary;

		EnumNode() { type = ENUM; }
	};

	struct ClassNode : public Node {
		struct Member {
			enum Type : int32_t {
				UNDEFINED,
				CLASS,
				CONSTANT,
				FUNCTION,
				SIGNAL,
				VARIABLE,
				ENUM,
				ENUM_VALUE, // An unnamed enum's key.
				GROUP, // An export group, category or subgroup.
			};

			Type type = UNDEFINED;
			Node *node = nullptr;
			EnumNode::Value enum_value;

			String get_type_name() const;
			DataType get_datatype() const;
			Node *get_source_node() const;
		};

		IdentifierNode *identifier = nullptr;
		String icon_path;
		String resolved_icon_path;
		Vector<Member> members;
		HashMap<StringName, int> member_indices;
		ClassNode *outer = nullptr;
		bool extends_used = false;
		bool has_onready_variables = false;
		bool is_abstract = false;
		bool has_static_data = false;
		bool annotated_static_unload = false;
		String extends_path;
		Vector<IdentifierNode *> extends;
		DataType base_type;
		String fqcn;
		bool resolved_interface = false;
		bool resolved_body = false;

		// One per declaring class; the member is recorded under the name of its identifier.
		void add_member(ClassNode *p_class);
		void add_member(ConstantNode *p_constant);
		void add_member(EnumNode *p_enum);
		void add_member(const EnumNode::Value &p_enum_value);
		void add_member(FunctionNode *p_function);
		void add_member(SignalNode *p_signal);
		void add_member(VariableNode *p_variable);
		void add_member_group(AnnotationNode *p_annotation);
		bool has_member(const StringName &p_name) const { return member_indices.has(p_name); }
		// The name must be present (has_member).
		Member get_member(const StringName &p_name) const { return members[member_indices.get(p_name)]; }
		StringName get_global_name() const;

		ClassNode() { type = CLASS; }

	private:
		void _add_member(const StringName &p_name, const Member &p_member);
	};

	struct ConstantNode : public AssignableNode {
		ConstantNode() { type = CONSTANT; }
	};

	struct ContinueNode : public Node {
		ContinueNode() { type = CONTINUE; }
	};

	struct DictionaryNode : public ExpressionNode {
		struct Pair {
			ExpressionNode *key = nullptr;
			ExpressionNode *value = nullptr;
		};
		enum Style : int32_t {
			STYLE_LUA, // Keys written as names or strings followed by "=".
			STYLE_COLON, // Keys followed by ":".
		};

		Vector<Pair> elements;
		Style style = STYLE_COLON;

		DictionaryNode() { type = DICTIONARY; }
	};

	struct ForNode : public Node {
		IdentifierNode *variable = nullptr;
		TypeNode *datatype_specifier = nullptr;
		bool use_conversion_assign = false;
		ExpressionNode *list = nullptr;
		SuiteNode *loop = nullptr;

		ForNode() { type = FOR; }
	};

	struct FunctionNode : public Node {
		IdentifierNode *identifier = nullptr;
		Vector<ParameterNode *> parameters;
		HashMap<StringName, int> parameters_indices;
		ParameterNode *rest_parameter = nullptr;
		TypeNode *return_type = nullptr;
		SuiteNode *body = nullptr;
		bool is_abstract = false;
		bool is_static = false;
		bool is_coroutine = false;
		Variant rpc_config;
		// The values of the parameters' constant defaults (Nil for a default that is not constant).
		Vector<Variant> default_arg_values;
		MethodInfo info;
		LambdaNode *source_lambda = nullptr;
		bool resolved_signature = false;
		bool resolved_body = false;

		FunctionNode() { type = FUNCTION; }
	};

	struct GetNodeNode : public ExpressionNode {
		String full_path;
		bool use_dollar = true;
		GetNodeNode() { type = GET_NODE; }
	};

	struct IdentifierNode : public ExpressionNode {
		enum Source : int32_t {
			UNDEFINED_SOURCE,
			FUNCTION_PARAMETER,
			LOCAL_VARIABLE,
			LOCAL_CONSTANT,
			LOCAL_ITERATOR, // A for-loop iterator.
			LOCAL_BIND, // A pattern bind.
			MEMBER_VARIABLE,
			MEMBER_CONSTANT,
			MEMBER_FUNCTION,
			MEMBER_SIGNAL,
			MEMBER_CLASS,
			INHERITED_VARIABLE, // A property, method or signal of an engine class.
			STATIC_VARIABLE,
			NATIVE_CLASS,
		};

		StringName name;
		SuiteNode *suite = nullptr;
		Source source = UNDEFINED_SOURCE;
		// The declaring node: a parameter, variable or constant, the identifier of a for-loop
		// iterator or a pattern bind, or the node of a class member.
		Node *declaration = nullptr;
		bool function_is_static = false;
		FunctionNode *source_function = nullptr;
		int usages = 0;

		IdentifierNode() { type = IDENTIFIER; }
	};

	struct IfNode : public Node {
		ExpressionNode *condition = nullptr;
		SuiteNode *true_block = nullptr;
		SuiteNode *false_block = nullptr;
		IfNode() { type = IF; }
	};

	struct LambdaNode : public ExpressionNode {
		FunctionNode *function = nullptr;
		FunctionNode *parent_function = nullptr;
		LambdaNode *parent_lambda = nullptr;
		Vector<IdentifierNode *> captures;
		HashMap<StringName, int> captures_indices;
		bool use_self = false;

		LambdaNode() { type = LAMBDA; }
	};

	struct LiteralNode : public ExpressionNode {
		Variant value;
		LiteralNode() { type = LITERAL; }
	};

	struct MatchNode : public Node {
		ExpressionNode *test = nullptr;
		Vector<MatchBranchNode *> branches;
		MatchNode() { type = MATCH; }
	};

	struct MatchBranchNode : public Node {
		Vector<PatternNode *> patterns;
		SuiteNode *block = nullptr;
		bool has_wildcard = false;
		SuiteNode *guard_body = nullptr;
		MatchBranchNode() { type = MATCH_BRANCH; }
	};

	struct ParameterNode : public AssignableNode {
		ParameterNode() { type = PARAMETER; }
	};

	struct PassNode : public Node {
		PassNode() { type = PASS; }
	};

	struct PatternNode : public Node {
		enum Type : int32_t {
			PT_LITERAL,
			PT_EXPRESSION,
			PT_BIND,
			PT_ARRAY,
			PT_DICTIONARY,
			PT_REST,
			PT_WILDCARD,
		};
		struct Pair {
			ExpressionNode *key = nullptr;
			PatternNode *value_pattern = nullptr;
		};

		Type pattern_type = PT_LITERAL;
		union {
			LiteralNode *literal = nullptr;
			IdentifierNode *bind;
			ExpressionNode *expression;
		};
		Vector<PatternNode *> array;
		bool rest_used = false;
		Vector<Pair> dictionary;
		HashMap<StringName, IdentifierNode *> binds;

		PatternNode() { Node::type = PATTERN; }
	};

	struct PreloadNode : public ExpressionNode {
		ExpressionNode *path = nullptr;
		String resolved_path;
		// The loaded resource, held by reference while the tree lives.
		Ref<RefCounted> resource;
		PreloadNode() { type = PRELOAD; }
	};

	struct ReturnNode : public Node {
		ExpressionNode *return_value = nullptr;
		bool void_return = false;
		bool use_conversion_assign = false;
		ReturnNode() { type = RETURN; }
	};

	struct SelfNode : public ExpressionNode {
		ClassNode *current_class = nullptr;
		SelfNode() { type = SELF; }
	};

	struct SignalNode : public Node {
		IdentifierNode *identifier = nullptr;
		Vector<ParameterNode *> parameters;
		HashMap<StringName, int> parameters_indices;
		MethodInfo method_info;
		int usages = 0;
		SignalNode() { type = SIGNAL; }
	};

	struct SubscriptNode : public ExpressionNode {
		ExpressionNode *base = nullptr;
		union {
			ExpressionNode *index = nullptr;
			IdentifierNode *attribute;
		};
		bool is_attribute = false;
		SubscriptNode() { type = SUBSCRIPT; }
	};

	struct SuiteNode : public Node {
		struct Local {
			enum Type : int32_t {
				UNDEFINED,
				CONSTANT,
				VARIABLE,
				PARAMETER,
				FOR_VARIABLE,
				PATTERN_BIND,
			};

			Type type = UNDEFINED;
			// The declaring node: a ConstantNode, VariableNode or ParameterNode, or the
			// IdentifierNode of a for-loop iterator or a pattern bind.
			Node *source = nullptr;
			StringName name;
			FunctionNode *source_function = nullptr;
			int start_line = 0;
			int start_column = 0;
			int end_line = 0;
			int end_column = 0;

			String get_name() const;
			DataType get_datatype() const;
		};

		SuiteNode *parent_block = nullptr;
		Vector<Node *> statements;
		Local empty;
		Vector<Local> locals;
		HashMap<StringName, int> locals_indices;
		FunctionNode *parent_function = nullptr;
		IfNode *parent_if = nullptr;
		bool has_return = false;
		bool has_continue = false;
		bool is_in_loop = false;

		void add_local(const Local &p_local);
		void add_local(ParameterNode *p_parameter, FunctionNode *p_source_function);
		bool has_local(const StringName &p_name) const;
		// The local of the innermost block of the chain that has the name, or the outermost
		// block's `empty` record (kind UNDEFINED).
		const Local &get_local(const StringName &p_name) const;

		SuiteNode() { type = SUITE; }
	};

	struct TernaryOpNode : public ExpressionNode {
		ExpressionNode *condition = nullptr;
		ExpressionNode *true_expr = nullptr;
		ExpressionNode *false_expr = nullptr;
		TernaryOpNode() { type = TERNARY_OPERATOR; }
	};

	struct TypeNode : public Node {
		Vector<IdentifierNode *> type_chain;
		Vector<TypeNode *> container_types;
		TypeNode() { type = TYPE; }
	};

	struct TypeTestNode : public ExpressionNode {
		ExpressionNode *operand = nullptr;
		TypeNode *test_type = nullptr;
		DataType test_datatype;
		TypeTestNode() { type = TYPE_TEST; }
	};

	struct UnaryOpNode : public ExpressionNode {
		enum OpType : int32_t {
			UNARY_PLUS,
			UNARY_MINUS,
			UNARY_BIT_NOT,
			UNARY_NOT, // "not", "!", and the negation of "not in" and "is not".
		};

		OpType operation = UNARY_PLUS;
		Variant::Operator variant_op = Variant::OP_MAX;
		ExpressionNode *operand = nullptr;

		UnaryOpNode() { type = UNARY_OPERATOR; }
	};

	struct VariableNode : public AssignableNode {
		enum PropertyStyle : int32_t {
			PROPERTY_NONE,
			PROPERTY_INLINE,
			PROPERTY_SETGET,
		};

		PropertyStyle property_style = PROPERTY_NONE;
		union {
			FunctionNode *setter = nullptr;
			IdentifierNode *setter_pointer;
		};
		IdentifierNode *setter_parameter = nullptr;
		union {
			FunctionNode *getter = nullptr;
			IdentifierNode *getter_pointer;
		};
		bool exported = false;
		bool onready = false;
		PropertyInfo export_info;
		int assignments = 0;
		bool is_static = false;

		VariableNode() { type = VARIABLE; }
	};

	struct WhileNode : public Node {
		ExpressionNode *condition = nullptr;
		SuiteNode *loop = nullptr;
		WhileNode() { type = WHILE; }
	};

	// Finds the parser state of another script by path for `get_depended_parser_for`; filled
	// by the script cache once it is registered. Returns a null reference when it has none.
	typedef Ref<RefCounted> (*DependencyParserSource)(const String &p_path, const String &p_owner_path);
	static void set_dependency_parser_source(DependencyParserSource p_source);

	// Finds the script object of a class of a script not yet compiled (the class named
	// p_fully_qualified_name in the script at p_path) for `DataType::can_reference`; filled by the
	// script cache once it is registered. Without one every such lookup fails with
	// ERR_UNAVAILABLE.
	typedef Error (*ClassScriptSource)(const String &p_path, const String &p_fully_qualified_name, Ref<Script> &r_script);
	static void set_class_script_source(ClassScriptSource p_source);
	static ClassScriptSource get_class_script_source();

private:
	friend class QZScriptParserTestAccess;
	// The analyzer works on the tree, the error list and the current class and function.
	friend class QZScriptAnalyzer;

	bool is_tool = false;
	String script_path;
	bool for_completion = false;
	bool parse_body = true;
	bool panic_mode = false;
	bool can_break = false;
	bool can_continue = false;
	List<bool> multiline_stack;
	HashMap<String, Ref<RefCounted>> depended_parsers;

	ClassNode *head = nullptr;
	Node *node_list = nullptr;
	List<ParserError> errors;

	QZScriptTokenizer *tokenizer = nullptr;
	QZScriptTokenizer::Token previous;
	QZScriptTokenizer::Token current;

	ClassNode *current_class = nullptr;
	FunctionNode *current_function = nullptr;
	LambdaNode *current_lambda = nullptr;
	SuiteNode *current_suite = nullptr;

	CompletionContext completion_context;
	List<CompletionCall> completion_call_stack;
	bool in_lambda = false;
	bool lambda_ended = false;

	List<AnnotationNode *> annotation_stack;
	// Nodes whose end extents still grow with every token; a plain array, as it is walked on
	// every token and pushed for every node.
	LocalVector<Node *> nodes_in_progress;

	static HashMap<StringName, AnnotationInfo> valid_annotations;

	// Frees every node of the chain, newest first.
	void _free_nodes();

	// ---- Nodes and extents
	// Nodes are placed one after another in blocks the parser owns (a tree has many small nodes,
	// all freed together): freeing the tree runs each node's destructor through the chain, once,
	// and then returns the blocks.
	static constexpr size_t NODE_BLOCK_SIZE = 64 * 1024;
	static constexpr size_t NODE_ALIGNMENT = 16;
	LocalVector<uint8_t *> node_blocks;
	uint8_t *node_block_cursor = nullptr;
	size_t node_block_left = 0;
	void *allocate_node_memory(size_t p_size);
	void free_node_blocks();

	template <typename T>
	T *place_node() {
		static_assert(alignof(T) <= NODE_ALIGNMENT, "Node classes must fit the block alignment.");
		T *node = memnew_placement(allocate_node_memory(sizeof(T)), T);
		node->next = node_list;
		node_list = node;
		return node;
	}
	template <typename T>
	T *alloc_node() {
		T *node = place_node<T>();
		reset_extents(node, previous);
		nodes_in_progress.push_back(node);
		return node;
	}
	// Chained only: no extents, not tracked (filler literals of incomplete dictionary entries).
	template <typename T>
	T *alloc_bare_node() {
		return place_node<T>();
	}
	void reset_extents(Node *p_node, const QZScriptTokenizer::Token &p_token);
	void reset_extents(Node *p_node, Node *p_from);
	void update_extents(Node *p_node);
	void complete_extents(Node *p_node);

	// ---- Token cursor
	const QZScriptTokenizer::Token &advance();
	bool check(QZScriptTokenizer::Token::Type p_token_type) const;
	bool match(QZScriptTokenizer::Token::Type p_token_type);
	bool consume(QZScriptTokenizer::Token::Type p_token_type, const String &p_error_message);
	// As above; the message becomes a String only when it is reported.
	bool consume(QZScriptTokenizer::Token::Type p_token_type, const char *p_error_message);
	bool is_at_end() const;
	void end_statement(const String &p_context);
	void end_statement(const char *p_context);
	void synchronize();

	// ---- Multiline and completion stacks
	void push_multiline(bool p_state);
	void pop_multiline();
	void make_completion_context(int32_t p_kind, Node *p_node, int p_argument = -1, bool p_force = false);
	void make_completion_context(int32_t p_kind, Variant::Type p_builtin_type, bool p_force = false);
	void replace_completion_context(const Node *p_for_node, int32_t p_kind, Node *p_node, int p_argument = -1);
	void push_completion_call(Node *p_call);
	void pop_completion_call();
	void set_last_completion_call_arg(int p_argument);

	// ---- Expressions
	typedef ExpressionNode *(QZScriptParser::*ParseFunction)(ExpressionNode *p_previous_operand, bool p_can_assign);
	enum Precedence : int32_t {
		PREC_NONE,
		PREC_ASSIGNMENT,
		PREC_CAST,
		PREC_TERNARY,
		PREC_LOGIC_OR,
		PREC_LOGIC_AND,
		PREC_LOGIC_NOT,
		PREC_CONTENT_TEST,
		PREC_COMPARISON,
		PREC_BIT_OR,
		PREC_BIT_XOR,
		PREC_BIT_AND,
		PREC_BIT_SHIFT,
		PREC_ADDITION_SUBTRACTION,
		PREC_FACTOR,
		PREC_SIGN,
		PREC_BIT_NOT,
		PREC_POWER,
		PREC_TYPE_TEST,
		PREC_AWAIT,
		PREC_CALL,
		PREC_ATTRIBUTE,
		PREC_SUBSCRIPT,
		PREC_PRIMARY,
	};
	struct ParseRule {
		ParseFunction prefix = nullptr;
		ParseFunction infix = nullptr;
		Precedence precedence = PREC_NONE;
	};
	static const ParseRule *get_rule(QZScriptTokenizer::Token::Type p_token_type);

	// Operands, brackets and type specifiers nest through recursion; past this depth the parser
	// reports an error instead of going deeper, so that the trees later passes walk stay bounded.
	static constexpr int MAX_NESTING_DEPTH = 200;
	int nesting_depth = 0;
	bool nesting_error_reported = false;
	// Enters one nesting level; false (with an error at the current token) past the limit.
	bool enter_nesting();
	void leave_nesting() { nesting_depth--; }

	ExpressionNode *parse_expression(bool p_can_assign, bool p_stop_on_assign = false);
	ExpressionNode *parse_with_precedence(Precedence p_precedence, bool p_can_assign, bool p_stop_on_assign = false);
	ExpressionNode *_parse_with_precedence(Precedence p_precedence, bool p_can_assign, bool p_stop_on_assign);
	IdentifierNode *parse_identifier();
	ExpressionNode *parse_identifier(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_literal(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_self_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_unary_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_binary_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_not_in_operator(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_ternary_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_assignment_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_array_literal(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_dictionary_literal(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_call_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_get_node_path(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_preload_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_grouping_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_cast_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_await_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_attribute_access(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_subscript_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *parse_type_test_expression(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *report_removed_yield(ExpressionNode *p_previous_operand, bool p_can_assign);
	ExpressionNode *report_question_mark(ExpressionNode *p_previous_operand, bool p_can_assign);
	TypeNode *parse_type_specifier(bool p_allow_void = false);

	// ---- Statements
	// Failed statements a suite takes before it gives up.
	static constexpr int MAX_STATEMENT_ERRORS = 100;
	SuiteNode *parse_suite(const String &p_context, SuiteNode *p_suite = nullptr, bool p_for_lambda = false);
	Node *parse_statement_node();
	IfNode *parse_if(const String &p_token = "if");
	ForNode *parse_for();
	WhileNode *parse_while();
	ContinueNode *parse_continue();
	BreakNode *parse_break();
	AssertNode *parse_assert();
	ReturnNode *parse_return();
	VariableNode *parse_variable(bool p_is_static, bool p_allow_property);
	VariableNode *parse_member_variable(bool p_is_static);
	VariableNode *parse_property(VariableNode *p_variable, bool p_need_indent);
	void parse_property_getter(VariableNode *p_variable);
	void parse_property_setter(VariableNode *p_variable);
	ConstantNode *parse_constant(bool p_is_static);
	EnumNode *parse_enum_declaration(bool p_is_static);
	MatchNode *parse_match();
	MatchBranchNode *parse_match_branch();
	// One pattern; p_root is the top-level pattern that collects every bind (null at the top).
	PatternNode *parse_pattern(PatternNode *p_root);
	PatternNode *_parse_pattern(PatternNode *p_pattern, PatternNode *p_root);

	// ---- Program and classes
	void parse_program();
	ClassNode *parse_class(bool p_is_static);
	void parse_class_member_declaration(bool p_multiline);
	void parse_class_name();
	void parse_extends();
	Error _run_parse();

	// ---- Functions, signals and lambdas
	FunctionNode *parse_function(bool p_is_static);
	// Reads the parameters up to ")", an optional return type, and the ":" before the body;
	// true when the ":" is there.
	bool parse_function_signature(FunctionNode *p_function, SuiteNode *p_body, const String &p_type);
	ParameterNode *parse_parameter();
	SignalNode *parse_signal(bool p_is_static);
	ExpressionNode *parse_lambda_expression(ExpressionNode *p_previous_operand, bool p_can_assign);

	// The constructor names, from the language singleton (interned there once); the parser also
	// works before the module is initialised, with names of its own.
	static StringName constructor_name();
	static StringName static_constructor_name();

	// ---- Annotations
	AnnotationNode *parse_annotation(uint32_t p_valid_targets);
	template <typename T>
	void parse_annotated_member(T *(QZScriptParser::*p_parse)(bool), AnnotationInfo::TargetKind p_target, const String &p_member_kind, bool p_is_static = false);
	void take_standalone_annotation(AnnotationNode *p_annotation, ClassNode *p_class);
	void flush_annotations_to_head();
	void clear_unused_annotations();

	// ---- Annotation registry and handlers (qzscript_parser_annotations.cpp)
	static bool register_annotation(const MethodInfo &p_info, uint32_t p_target_kinds, AnnotationInfo::ApplyFunction p_apply, const Vector<Variant> &p_default_arguments = Vector<Variant>(), bool p_is_vararg = false);
	// Fills the registry when it is empty; one thread fills it, the others wait for it.
	static void fill_annotation_registry();
	static void release_annotation_registry();
	bool validate_annotation_arguments(AnnotationNode *p_annotation);
	bool tool_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	bool no_op_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	bool icon_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	bool static_unload_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	bool abstract_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	bool onready_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	template <PropertyHint t_hint, Variant::Type t_type>
	bool export_annotations(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	bool export_storage_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	bool export_custom_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	template <PropertyUsageFlags t_usage>
	bool export_group_annotations(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	bool rpc_annotation(AnnotationNode *p_annotation, Node *p_target, ClassNode *p_class);
	// The static and export checks of one export: everything after the variable is marked.
	bool _apply_export(AnnotationNode *p_annotation, VariableNode *p_variable, ClassNode *p_class, PropertyHint p_hint, Variant::Type p_type);

public:
	void push_error(const String &p_message, const Node *p_origin = nullptr);

	ClassNode *get_tree() const { return head; }
	bool is_tool_script() const { return is_tool; }
	const List<ParserError> &get_errors() const { return errors; }
	const CompletionContext &get_completion_context() const { return completion_context; }
	const String &get_script_path() const { return script_path; }

	// Parses source text into the class tree; with p_for_completion the first U+FFFF marks the
	// completion cursor and is removed; with p_parse_body false only the script's top is read.
	// OK when no error was recorded, ERR_PARSE_ERROR otherwise.
	Error parse(const String &p_source_code, const String &p_script_path, bool p_for_completion, bool p_parse_body = true);
	// Parses a binary token stream; a stream the reader rejects returns the reader's error and
	// changes nothing.
	Error parse_binary(const Vector<uint8_t> &p_binary, const String &p_script_path);

	// Returns the parser to its freshly constructed state, freeing the nodes of an earlier parse.
	void reset();

	// The class of this script named by a "::"-separated qualified name, or null.
	ClassNode *find_class(const String &p_qualified_class_name) const;
	bool owns_class(const ClassNode *p_class) const;
	Ref<RefCounted> get_depended_parser_for(const String &p_path);
	const HashMap<String, Ref<RefCounted>> &get_depended_parsers() const { return depended_parsers; }

	// The built-in type named p_type_name; VARIANT_MAX when it names none (Nil and Object are none).
	static Variant::Type get_builtin_type(const StringName &p_type_name);
	static void get_annotation_list(List<MethodInfo> *r_annotations);
	static bool annotation_exists(const String &p_annotation_name);
	// How often the registry has been filled since start-up (once per start-up or release).
	static int get_annotation_registry_fill_count();

	// ---- Export type checks (qzscript_parser_datatype.cpp)
	// The most specific class name an exported object property of type p_type can carry.
	static StringName _find_narrowest_native_or_global_class(const DataType &p_type);
	// The message for a variable of type p_actual under an annotation that takes p_expected.
	static String export_type_mismatch_message(const StringName &p_annotation, const Vector<Variant::Type> &p_expected, const DataType &p_actual);
	// The global class name of a script ("class_name"), empty when it has none.
	static StringName get_script_global_name(const Ref<Script> &p_script);
	// Empties the shared tables (built-in type names, the annotation registry) at module shutdown.
	static void release_static_tables();

	QZScriptParser();
	~QZScriptParser();
	// A parser owns its node chain: copying one would let two parsers free the same nodes.
	QZScriptParser(const QZScriptParser &) = delete;
	QZScriptParser &operator=(const QZScriptParser &) = delete;
};
