// Expression: a small expression language parsed once and evaluated as often as wanted, each time
// with new input values and an optional base object. Literals, input names, members and methods
// of the base, constructors of the value types, global utility functions, array and dictionary
// literals, indexing, member access, calls and the value operators; all real work is done by the
// value type's own services. The token reader is virtual, so a subclass can give the same
// grammar another lexical form.
#pragma once

#include "core/object/ref_counted.h"
#include "core/templates/vector.h"
#include "core/variant/array.h"
#include "core/variant/variant.h"

class Expression : public RefCounted {
	ZCLASS(Expression, RefCounted);

public:
	// Nesting bound of parsing and evaluation: parenthesised and bracketed sub-expressions, and the
	// depth of the finished tree (long operator chains and prefix runs nest too).
	static constexpr int MAX_NESTING = 512;

	enum TokenType {
		TOKEN_CURLY_BRACKET_OPEN,
		TOKEN_CURLY_BRACKET_CLOSE,
		TOKEN_BRACKET_OPEN,
		TOKEN_BRACKET_CLOSE,
		TOKEN_PARENTHESIS_OPEN,
		TOKEN_PARENTHESIS_CLOSE,
		TOKEN_IDENTIFIER,
		TOKEN_BUILTIN_FUNC,
		TOKEN_SELF,
		TOKEN_CONSTANT,
		TOKEN_BASIC_TYPE,
		TOKEN_COLON,
		TOKEN_COMMA,
		TOKEN_PERIOD,
		TOKEN_OP_IN,
		TOKEN_OP_EQUAL,
		TOKEN_OP_NOT_EQUAL,
		TOKEN_OP_LESS,
		TOKEN_OP_LESS_EQUAL,
		TOKEN_OP_GREATER,
		TOKEN_OP_GREATER_EQUAL,
		TOKEN_OP_AND,
		TOKEN_OP_OR,
		TOKEN_OP_NOT,
		TOKEN_OP_ADD,
		TOKEN_OP_SUB,
		TOKEN_OP_MUL,
		TOKEN_OP_DIV,
		TOKEN_OP_MOD,
		TOKEN_OP_POW,
		TOKEN_OP_SHIFT_LEFT,
		TOKEN_OP_SHIFT_RIGHT,
		TOKEN_OP_BIT_AND,
		TOKEN_OP_BIT_OR,
		TOKEN_OP_BIT_XOR,
		TOKEN_OP_BIT_INVERT,
		TOKEN_OP_INPUT,
		TOKEN_EOF,
		TOKEN_ERROR,
		TOKEN_MAX
	};

	// Display names of the token kinds, by code.
	static const char *token_name[TOKEN_MAX];

	struct Token {
		TokenType type = TOKEN_EOF;
		Variant value;
	};

	// Base of the tree nodes. Every node is also on its owner's node list (next), which owns it;
	// the tree's own pointers only refer to nodes.
	struct ENode {
		enum Kind : int32_t {
			TYPE_INPUT,
			TYPE_CONSTANT,
			TYPE_SELF,
			TYPE_OPERATOR,
			TYPE_INDEX,
			TYPE_NAMED_INDEX,
			TYPE_ARRAY,
			TYPE_DICTIONARY,
			TYPE_CONSTRUCTOR,
			TYPE_BUILTIN_FUNC,
			TYPE_CALL
		};

		ENode *next = nullptr;
		Kind kind = TYPE_INPUT;

		virtual ~ENode() {}
	};

	struct InputNode : public ENode {
		int32_t index = 0;
	};
	struct ConstantNode : public ENode {
		Variant value;
	};
	struct SelfNode : public ENode {};
	struct OperatorNode : public ENode {
		Variant::Operator op = Variant::OP_ADD;
		ENode *operands[2] = { nullptr, nullptr }; // The second is null for a unary operator.
	};
	struct IndexNode : public ENode {
		ENode *base = nullptr;
		ENode *index = nullptr;
	};
	struct NamedIndexNode : public ENode {
		ENode *base = nullptr;
		StringName name;
	};
	struct ArrayNode : public ENode {
		Vector<ENode *> elements;
	};
	struct DictionaryNode : public ENode {
		Vector<ENode *> entries; // key, value, key, value …
	};
	struct ConstructorNode : public ENode {
		Variant::Type data_type = Variant::NIL;
		Vector<ENode *> arguments;
	};
	struct BuiltinFuncNode : public ENode {
		StringName func;
		Vector<ENode *> arguments;
	};
	struct CallNode : public ENode {
		ENode *base = nullptr;
		StringName method;
		Vector<ENode *> arguments;
	};

	// One element of the parser's working list: an operator or an operand node.
	struct ExpressionNode {
		bool is_operator = false;
		Variant::Operator op = Variant::OP_ADD;
		ENode *node = nullptr;
	};

protected:
	// Visible to subclasses that replace the token reader.
	String source_text;
	int32_t position = 0;
	String error_text;
	bool error_set = true;

	// Records the first error of a parse; later ones are ignored.
	void _set_error(const String &p_error);
	// Reads the token at position and moves past it; a lexical error is recorded, the token
	// becomes TOKEN_ERROR and ERR_PARSE_ERROR is returned.
	virtual Error _read_token(Token &r_token);

	static void _bind_methods();

private:
	ENode *root = nullptr;
	ENode *node_list = nullptr; // Newest first.
	Vector<String> input_names;
	bool execution_failed = false;
	// Nested _parse_expression calls of the running parse.
	int parse_depth = 0;

	template <typename T>
	T *alloc_node(ENode::Kind p_kind) {
		T *node = memnew(T);
		node->kind = p_kind;
		node->next = node_list;
		node_list = node;
		return node;
	}
	void _free_nodes();

	ENode *_parse_expression();
	ENode *_parse_operand_chain();
	// Reads an argument list after its "(" into r_arguments; false after a recorded error.
	bool _parse_arguments(Vector<ENode *> &r_arguments);
	// The depth of the tree under p_root, without recursion.
	static int _tree_depth(ENode *p_root);

	bool _evaluate_node(const Array &p_inputs, Object *p_base, ENode *p_node, Variant &r_result, bool p_const_calls_only, String &r_error_str, int p_depth) const;

public:
	Error parse(const String &p_expression, const Vector<String> &p_input_names = Vector<String>());
	Variant execute(const Array &p_inputs = Array(), Object *p_base = nullptr, bool p_show_error = true, bool p_const_calls_only = false);
	bool has_execute_failed() const { return execution_failed; }
	String get_error_text() const { return error_text; }

	Expression() = default;
	~Expression() override;
};
