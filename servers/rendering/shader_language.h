// ShaderLanguage: the front end of the shading language. It turns shader text into one checked tree
// of nodes owned by the parser, valid until its next compile or clear. This header holds the
// vocabulary (types, operators, node classes, stage records), the tokenizer and the error record.
#pragma once

#include "core/errors/error_list.h"
#include "core/string/string_name.h"
#include "core/string/ustring.h"
#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/list.h"
#include "core/templates/pair.h"
#include "core/templates/rb_map.h"
#include "core/templates/vector.h"

#include <cstdint>

class Variant;
struct PropertyInfo;

class ShaderLanguage {
public:
	enum DataType {
		TYPE_VOID,
		TYPE_BOOL,
		TYPE_BVEC2,
		TYPE_BVEC3,
		TYPE_BVEC4,
		TYPE_INT,
		TYPE_IVEC2,
		TYPE_IVEC3,
		TYPE_IVEC4,
		TYPE_UINT,
		TYPE_UVEC2,
		TYPE_UVEC3,
		TYPE_UVEC4,
		TYPE_FLOAT,
		TYPE_VEC2,
		TYPE_VEC3,
		TYPE_VEC4,
		TYPE_MAT2,
		TYPE_MAT3,
		TYPE_MAT4,
		TYPE_SAMPLER2D,
		TYPE_ISAMPLER2D,
		TYPE_USAMPLER2D,
		TYPE_SAMPLER2DARRAY,
		TYPE_ISAMPLER2DARRAY,
		TYPE_USAMPLER2DARRAY,
		TYPE_SAMPLER3D,
		TYPE_ISAMPLER3D,
		TYPE_USAMPLER3D,
		TYPE_SAMPLERCUBE,
		TYPE_SAMPLERCUBEARRAY,
		TYPE_SAMPLEREXT,
		TYPE_STRUCT,
		TYPE_MAX
	};

	enum DataPrecision {
		PRECISION_LOWP,
		PRECISION_MEDIUMP,
		PRECISION_HIGHP,
		PRECISION_DEFAULT,
	};

	enum DataInterpolation {
		INTERPOLATION_FLAT,
		INTERPOLATION_SMOOTH,
		INTERPOLATION_DEFAULT,
	};

	enum Operator {
		OP_EQUAL,
		OP_NOT_EQUAL,
		OP_LESS,
		OP_LESS_EQUAL,
		OP_GREATER,
		OP_GREATER_EQUAL,
		OP_AND,
		OP_OR,
		OP_NOT,
		OP_NEGATE,
		OP_ADD,
		OP_SUB,
		OP_MUL,
		OP_DIV,
		OP_MOD,
		OP_SHIFT_LEFT,
		OP_SHIFT_RIGHT,
		OP_ASSIGN,
		OP_ASSIGN_ADD,
		OP_ASSIGN_SUB,
		OP_ASSIGN_MUL,
		OP_ASSIGN_DIV,
		OP_ASSIGN_MOD,
		OP_ASSIGN_SHIFT_LEFT,
		OP_ASSIGN_SHIFT_RIGHT,
		OP_ASSIGN_BIT_AND,
		OP_ASSIGN_BIT_OR,
		OP_ASSIGN_BIT_XOR,
		OP_BIT_AND,
		OP_BIT_OR,
		OP_BIT_XOR,
		OP_BIT_INVERT,
		OP_INCREMENT,
		OP_DECREMENT,
		OP_SELECT_IF,
		OP_SELECT_ELSE, // only while an expression is being parsed
		OP_POST_INCREMENT,
		OP_POST_DECREMENT,
		OP_CALL,
		OP_CONSTRUCT,
		OP_STRUCT,
		OP_INDEX,
		OP_EMPTY,
		OP_MAX
	};

	enum FlowOperation {
		FLOW_OP_IF,
		FLOW_OP_RETURN,
		FLOW_OP_FOR,
		FLOW_OP_WHILE,
		FLOW_OP_DO,
		FLOW_OP_BREAK,
		FLOW_OP_SWITCH,
		FLOW_OP_CASE,
		FLOW_OP_DEFAULT,
		FLOW_OP_CONTINUE,
		FLOW_OP_DISCARD
	};

	enum ArgumentQualifier {
		ARGUMENT_QUALIFIER_IN,
		ARGUMENT_QUALIFIER_OUT,
		ARGUMENT_QUALIFIER_INOUT,
	};

	// Whether a call names a free function (or constructor) or a method called on an array value.
	enum CallTag {
		CALL_TAG_GLOBAL,
		CALL_TAG_ARRAY,
	};

	enum TextureFilter {
		FILTER_NEAREST,
		FILTER_LINEAR,
		FILTER_NEAREST_MIPMAP,
		FILTER_LINEAR_MIPMAP,
		FILTER_NEAREST_MIPMAP_ANISOTROPIC,
		FILTER_LINEAR_MIPMAP_ANISOTROPIC,
		FILTER_DEFAULT,
	};

	enum TextureRepeat {
		REPEAT_DISABLE,
		REPEAT_ENABLE,
		REPEAT_DEFAULT,
	};

	enum IdentifierType {
		IDENTIFIER_FUNCTION,
		IDENTIFIER_UNIFORM,
		IDENTIFIER_VARYING,
		IDENTIFIER_FUNCTION_ARGUMENT,
		IDENTIFIER_LOCAL_VAR,
		IDENTIFIER_BUILTIN_VAR,
		IDENTIFIER_CONSTANT,
		IDENTIFIER_MAX,
	};

	// Token kinds of the tokenizer. The values are fixed: data-type tokens are 8..39 (their data type
	// is the value minus 8), sampler tokens 28..39, uniform-hint tokens 113..143. The enumerators
	// carry a TK_ prefix because many kind names are also data types, operators or filters.
	enum TokenKind : int32_t {
		TK_EMPTY,
		TK_IDENTIFIER,
		TK_TRUE,
		TK_FALSE,
		TK_FLOAT_CONSTANT,
		TK_INT_CONSTANT,
		TK_UINT_CONSTANT,
		TK_STRING_CONSTANT,
		TK_TYPE_VOID,
		TK_TYPE_BOOL,
		TK_TYPE_BVEC2,
		TK_TYPE_BVEC3,
		TK_TYPE_BVEC4,
		TK_TYPE_INT,
		TK_TYPE_IVEC2,
		TK_TYPE_IVEC3,
		TK_TYPE_IVEC4,
		TK_TYPE_UINT,
		TK_TYPE_UVEC2,
		TK_TYPE_UVEC3,
		TK_TYPE_UVEC4,
		TK_TYPE_FLOAT,
		TK_TYPE_VEC2,
		TK_TYPE_VEC3,
		TK_TYPE_VEC4,
		TK_TYPE_MAT2,
		TK_TYPE_MAT3,
		TK_TYPE_MAT4,
		TK_TYPE_SAMPLER2D,
		TK_TYPE_ISAMPLER2D,
		TK_TYPE_USAMPLER2D,
		TK_TYPE_SAMPLER2DARRAY,
		TK_TYPE_ISAMPLER2DARRAY,
		TK_TYPE_USAMPLER2DARRAY,
		TK_TYPE_SAMPLER3D,
		TK_TYPE_ISAMPLER3D,
		TK_TYPE_USAMPLER3D,
		TK_TYPE_SAMPLERCUBE,
		TK_TYPE_SAMPLERCUBEARRAY,
		TK_TYPE_SAMPLEREXT,
		TK_INTERPOLATION_FLAT,
		TK_INTERPOLATION_SMOOTH,
		TK_CONST,
		TK_STRUCT,
		TK_PRECISION_LOW,
		TK_PRECISION_MID,
		TK_PRECISION_HIGH,
		TK_OP_EQUAL,
		TK_OP_NOT_EQUAL,
		TK_OP_LESS,
		TK_OP_LESS_EQUAL,
		TK_OP_GREATER,
		TK_OP_GREATER_EQUAL,
		TK_OP_AND,
		TK_OP_OR,
		TK_OP_NOT,
		TK_OP_ADD,
		TK_OP_SUB,
		TK_OP_MUL,
		TK_OP_DIV,
		TK_OP_MOD,
		TK_OP_SHIFT_LEFT,
		TK_OP_SHIFT_RIGHT,
		TK_OP_ASSIGN,
		TK_OP_ASSIGN_ADD,
		TK_OP_ASSIGN_SUB,
		TK_OP_ASSIGN_MUL,
		TK_OP_ASSIGN_DIV,
		TK_OP_ASSIGN_MOD,
		TK_OP_ASSIGN_SHIFT_LEFT,
		TK_OP_ASSIGN_SHIFT_RIGHT,
		TK_OP_ASSIGN_BIT_AND,
		TK_OP_ASSIGN_BIT_OR,
		TK_OP_ASSIGN_BIT_XOR,
		TK_OP_BIT_AND,
		TK_OP_BIT_OR,
		TK_OP_BIT_XOR,
		TK_OP_BIT_INVERT,
		TK_OP_INCREMENT,
		TK_OP_DECREMENT,
		TK_CF_IF,
		TK_CF_ELSE,
		TK_CF_FOR,
		TK_CF_WHILE,
		TK_CF_DO,
		TK_CF_SWITCH,
		TK_CF_CASE,
		TK_CF_DEFAULT,
		TK_CF_BREAK,
		TK_CF_CONTINUE,
		TK_CF_RETURN,
		TK_CF_DISCARD,
		TK_BRACKET_OPEN,
		TK_BRACKET_CLOSE,
		TK_CURLY_BRACKET_OPEN,
		TK_CURLY_BRACKET_CLOSE,
		TK_PARENTHESIS_OPEN,
		TK_PARENTHESIS_CLOSE,
		TK_QUESTION,
		TK_COMMA,
		TK_COLON,
		TK_SEMICOLON,
		TK_PERIOD,
		TK_UNIFORM,
		TK_UNIFORM_GROUP,
		TK_INSTANCE,
		TK_GLOBAL,
		TK_VARYING,
		TK_ARG_IN,
		TK_ARG_OUT,
		TK_ARG_INOUT,
		TK_RENDER_MODE,
		TK_STENCIL_MODE,
		TK_HINT_DEFAULT_WHITE_TEXTURE,
		TK_HINT_DEFAULT_BLACK_TEXTURE,
		TK_HINT_DEFAULT_TRANSPARENT_TEXTURE,
		TK_HINT_NORMAL_TEXTURE,
		TK_HINT_ROUGHNESS_NORMAL_TEXTURE,
		TK_HINT_ROUGHNESS_R,
		TK_HINT_ROUGHNESS_G,
		TK_HINT_ROUGHNESS_B,
		TK_HINT_ROUGHNESS_A,
		TK_HINT_ROUGHNESS_GRAY,
		TK_HINT_ANISOTROPY_TEXTURE,
		TK_HINT_SOURCE_COLOR,
		TK_HINT_COLOR_CONVERSION_DISABLED,
		TK_HINT_RANGE,
		TK_HINT_ENUM,
		TK_HINT_INSTANCE_INDEX,
		TK_HINT_SCREEN_TEXTURE,
		TK_HINT_NORMAL_ROUGHNESS_TEXTURE,
		TK_HINT_DEPTH_TEXTURE,
		TK_HINT_BLIT_SOURCE0,
		TK_HINT_BLIT_SOURCE1,
		TK_HINT_BLIT_SOURCE2,
		TK_HINT_BLIT_SOURCE3,
		TK_FILTER_NEAREST,
		TK_FILTER_LINEAR,
		TK_FILTER_NEAREST_MIPMAP,
		TK_FILTER_LINEAR_MIPMAP,
		TK_FILTER_NEAREST_MIPMAP_ANISOTROPIC,
		TK_FILTER_LINEAR_MIPMAP_ANISOTROPIC,
		TK_REPEAT_ENABLE,
		TK_REPEAT_DISABLE,
		TK_SHADER_TYPE,
		TK_CURSOR,
		TK_ERROR,
		TK_EOF,
		TK_MAX
	};

	// One 32-bit word of a constant value; a value is one Scalar per component, matrices column by
	// column, and an empty vector means that no constant value is known.
	union Scalar {
		uint32_t uint = 0;
		int32_t sint;
		float real;
		bool boolean;
	};

	struct ShaderToken {
		TokenKind kind = TK_EMPTY;
		StringName text; // identifier, string contents or error message; empty otherwise
		double value = 0.0; // number tokens only
		uint16_t line = 0; // low 16 bits of the line the token was made on

		bool operator==(const ShaderToken &p_other) const {
			return kind == p_other.kind && text == p_other.text && value == p_other.value && line == p_other.line;
		}
	};

	struct ScanPosition {
		int32_t char_index = 0;
		int32_t line = 0;
	};

	struct FilePosition {
		String file; // empty for the shader's own text
		int line = 0;
	};

	// Bits of KeywordEntry::flags: where the parser accepts a keyword.
	enum KeywordFlag : uint32_t {
		KEYWORD_IN_FUNCTION_BODY = 1 << 0, // a statement or expression inside a function body
		KEYWORD_IN_ARGUMENT = 1 << 1, // an argument qualifier
		KEYWORD_IN_SAMPLER_DATATYPE = 1 << 2,
		KEYWORD_IN_CONSTANT = 1 << 3,
		KEYWORD_IN_CONSTANT_VALUE = 1 << 4,
		KEYWORD_IN_GLOBAL_SPACE = 1 << 5, // at the top level of a shader
		KEYWORD_IN_DATATYPE = 1 << 6,
		KEYWORD_IN_ANY_DATATYPE = 1 << 7,
		KEYWORD_IN_FLOAT_DATATYPE = 1 << 8,
		KEYWORD_IN_PRECISION = 1 << 9,
		KEYWORD_IN_INTERPOLATION = 1 << 10,
		KEYWORD_IN_UNIFORM = 1 << 11,
		KEYWORD_IN_CONST_KEYWORD = 1 << 12,
		KEYWORD_IN_UNIFORM_SCOPE = 1 << 13,
		KEYWORD_IN_SHADER_TYPE = 1 << 14,
	};

	// One reserved word: its text, its token, where it is accepted and where it is refused. The
	// exclusion lists end at a null entry.
	struct KeywordEntry {
		TokenKind token;
		const char *text;
		uint32_t flags;
		const char *const *excluded_shader_types;
		const char *const *excluded_functions;
	};

	class ShaderNode;
	struct CallInfo;

	// The tree a compile builds (the shader compiler reads it; these shapes are stable):
	// - ShaderNode: the shader's records; each FunctionNode's `body` is a BlockNode whose
	//   `parent_function` is that function. Nested blocks chain through `parent_block`.
	// - BlockNode::statements hold expression nodes (an OperatorNode OP_EMPTY for an empty
	//   statement), VariableDeclarationNodes, nested BlockNodes and ControlFlowNodes:
	//     if       expressions {condition}      blocks {then, else (when written)}
	//     for      expressions {}               blocks {init, condition, expression, body}; the
	//              condition and expression blocks hold one statement per comma-separated part
	//     while/do expressions {condition}      blocks {body}
	//     switch   expressions {value}          blocks {switch block of case/default statements}
	//     case     expressions {label: a ConstantNode or a constant's VariableNode}  blocks {case block}
	//     default  expressions {}               blocks {default block}
	//     return   expressions {value, when written}; break, continue, discard: none
	// - OperatorNode: OP_CALL and OP_CONSTRUCT and OP_STRUCT have the callee as argument 0 (a
	//   VariableNode: for a call `name` is the chosen overload's unique name, `written_name` the
	//   source name; for constructors the type's or struct's name), the call's arguments after it.
	//   OP_SELECT_IF has (condition, if true, if false); OP_INDEX (value, index); assignments
	//   (target, value); prefix and postfix operators their one operand.
	// - A named array is an ArrayNode: with `index_expression` for a[i], `call_expression` for an
	//   array method (a.length(), an OP_CALL), `assign_expression` for a = {...}; otherwise whole.
	//   A member or swizzle is a MemberNode over its `owner`, with the same three for array members.
	// - Array values are ArrayConstructNodes (`initializer` the elements); a global constant array
	//   is a ConstantNode whose `array_declarations` hold one declaration with the elements.
	// - Folded values: ConstantNode `values`, and OperatorNode `values` when every operand was known.
	struct Node {
		enum Type {
			NODE_TYPE_SHADER,
			NODE_TYPE_FUNCTION,
			NODE_TYPE_BLOCK,
			NODE_TYPE_VARIABLE,
			NODE_TYPE_VARIABLE_DECLARATION,
			NODE_TYPE_CONSTANT,
			NODE_TYPE_OPERATOR,
			NODE_TYPE_CONTROL_FLOW,
			NODE_TYPE_MEMBER,
			NODE_TYPE_ARRAY,
			NODE_TYPE_ARRAY_CONSTRUCT,
			NODE_TYPE_STRUCT,
		};

		Node *next = nullptr; // the parser's allocation list
		Type type;

		virtual DataType get_datatype() const { return TYPE_VOID; }
		virtual String get_datatype_name() const { return String(); }
		virtual int get_array_size() const { return 0; }
		virtual bool is_indexed() const { return false; }
		virtual Vector<Scalar> get_values() const { return Vector<Scalar>(); }

		explicit Node(Type p_type) :
				type(p_type) {}
		virtual ~Node() {}
	};

	struct BlockNode;
	struct StructNode;

	struct VariableDeclarationNode : public Node {
		struct Declaration {
			StringName name;
			uint32_t size = 0; // array size; 0 for a plain variable
			Node *size_expression = nullptr;
			Vector<Node *> initializer;
			bool single_expression = false;
		};

		DataPrecision precision = PRECISION_DEFAULT;
		DataType datatype = TYPE_VOID;
		String struct_name;
		bool is_const = false;
		Vector<Declaration> declarations;

		DataType get_datatype() const override { return datatype; }

		VariableDeclarationNode() :
				Node(NODE_TYPE_VARIABLE_DECLARATION) {}
	};

	struct OperatorNode : public Node {
		DataType return_cache = TYPE_VOID;
		DataPrecision return_precision_cache = PRECISION_DEFAULT;
		int return_array_size = 0;
		Operator op = OP_EQUAL;
		StringName struct_name;
		Vector<Node *> arguments;
		Vector<Scalar> values; // the folded value; empty when not folded

		DataType get_datatype() const override { return return_cache; }
		String get_datatype_name() const override { return String(struct_name); }
		int get_array_size() const override { return return_array_size; }
		bool is_indexed() const override { return op == OP_INDEX; }
		Vector<Scalar> get_values() const override { return values; }

		OperatorNode() :
				Node(NODE_TYPE_OPERATOR) {}
	};

	struct VariableNode : public Node {
		DataType datatype_cache = TYPE_VOID;
		StringName name;
		StringName written_name; // for a callee: the name as written; `name` is the chosen overload
		StringName struct_name;
		bool is_const = false;
		bool is_local = false; // a function argument or local variable

		DataType get_datatype() const override { return datatype_cache; }
		String get_datatype_name() const override { return String(struct_name); }

		VariableNode() :
				Node(NODE_TYPE_VARIABLE) {}
	};

	struct ArrayNode : public Node {
		DataType datatype_cache = TYPE_VOID;
		StringName struct_name;
		StringName name;
		Node *index_expression = nullptr;
		Node *call_expression = nullptr;
		Node *assign_expression = nullptr;
		bool is_const = false;
		int array_size = 0;
		bool is_local = false;

		DataType get_datatype() const override { return call_expression ? call_expression->get_datatype() : datatype_cache; }
		String get_datatype_name() const override { return call_expression ? call_expression->get_datatype_name() : String(struct_name); }
		int get_array_size() const override { return (index_expression || call_expression) ? 0 : array_size; }
		bool is_indexed() const override { return index_expression != nullptr; }

		ArrayNode() :
				Node(NODE_TYPE_ARRAY) {}
	};

	struct ArrayConstructNode : public Node {
		DataType datatype = TYPE_VOID;
		String struct_name;
		Vector<Node *> initializer;

		DataType get_datatype() const override { return datatype; }
		String get_datatype_name() const override { return struct_name; }
		int get_array_size() const override { return initializer.size(); }

		ArrayConstructNode() :
				Node(NODE_TYPE_ARRAY_CONSTRUCT) {}
	};

	struct ConstantNode : public Node {
		DataType datatype = TYPE_VOID;
		String struct_name;
		int array_size = 0;
		Vector<Scalar> values;
		Vector<VariableDeclarationNode::Declaration> array_declarations;

		DataType get_datatype() const override { return datatype; }
		String get_datatype_name() const override { return struct_name; }
		int get_array_size() const override { return array_size; }
		Vector<Scalar> get_values() const override { return values; }

		ConstantNode() :
				Node(NODE_TYPE_CONSTANT) {}
	};

	struct FunctionNode;

	struct BlockNode : public Node {
		enum BlockType {
			BLOCK_TYPE_STANDARD,
			BLOCK_TYPE_FOR_INIT,
			BLOCK_TYPE_FOR_CONDITION,
			BLOCK_TYPE_FOR_EXPRESSION,
			BLOCK_TYPE_SWITCH,
			BLOCK_TYPE_CASE,
			BLOCK_TYPE_DEFAULT,
		};

		struct Variable {
			DataType type = TYPE_VOID;
			StringName struct_name;
			DataPrecision precision = PRECISION_DEFAULT;
			int line = 0; // declaration line
			int array_size = 0;
			bool is_const = false;
			Vector<Scalar> values; // the value of a const local, or empty
		};

		FunctionNode *parent_function = nullptr;
		BlockNode *parent_block = nullptr;
		BlockType block_type = BLOCK_TYPE_STANDARD;
		CallTag block_tag = CALL_TAG_GLOBAL;
		HashMap<StringName, Variable> variables;
		List<Node *> statements;
		bool single_statement = false;
		bool use_comma_between_statements = false;
		bool fold_constant_operators = true;
		DataType expected_type = TYPE_VOID; // switch blocks: the type of the switch expression
		HashSet<int> case_values; // switch blocks: the labels already used

		BlockNode() :
				Node(NODE_TYPE_BLOCK) {}
	};

	struct ControlFlowNode : public Node {
		FlowOperation flow_op = FLOW_OP_IF;
		Vector<Node *> expressions;
		Vector<BlockNode *> blocks;

		ControlFlowNode() :
				Node(NODE_TYPE_CONTROL_FLOW) {}
	};

	struct MemberNode : public Node {
		DataType basetype = TYPE_VOID;
		bool basetype_const = false;
		StringName base_struct_name;
		DataPrecision precision = PRECISION_DEFAULT;
		DataType datatype = TYPE_VOID;
		int array_size = 0;
		StringName struct_name;
		StringName name;
		Node *owner = nullptr;
		Node *index_expression = nullptr;
		Node *assign_expression = nullptr;
		Node *call_expression = nullptr;
		bool has_swizzling_duplicates = false;

		DataType get_datatype() const override { return call_expression ? call_expression->get_datatype() : datatype; }
		String get_datatype_name() const override { return call_expression ? call_expression->get_datatype_name() : String(struct_name); }
		int get_array_size() const override { return (index_expression || call_expression) ? 0 : array_size; }
		bool is_indexed() const override { return index_expression != nullptr || call_expression != nullptr; }

		MemberNode() :
				Node(NODE_TYPE_MEMBER) {}
	};

	struct StructNode : public Node {
		List<MemberNode *> members; // one per member: its type, struct name, precision, name, size

		StructNode() :
				Node(NODE_TYPE_STRUCT) {}
	};

	struct FunctionNode : public Node {
		struct Argument {
			ArgumentQualifier qualifier = ARGUMENT_QUALIFIER_IN;
			StringName name;
			DataType type = TYPE_VOID;
			StringName struct_name;
			DataPrecision precision = PRECISION_DEFAULT;
			// The sampler state bound to a sampler parameter by its callers: one sampler uniform's
			// filter, repeat and screen hint, or one built-in sampler of the stage. The generator
			// picks the parameter's sampler from it.
			bool tex_uniform_set = false;
			TextureFilter tex_uniform_filter = FILTER_DEFAULT;
			TextureRepeat tex_uniform_repeat = REPEAT_DEFAULT;
			bool tex_builtin_set = false;
			StringName tex_builtin;
			int tex_uniform_hint = 0; // a ShaderNode::Uniform::Hint: a screen hint or HINT_NONE
			bool is_const = false;
			int array_size = 0;
			// Per function this parameter is handed to as a sampler, the parameter positions that
			// receive it, in call order.
			HashMap<StringName, HashSet<int>> tex_forwards;
		};

		StringName name; // unique: the source name, or name@N for the later overloads
		StringName written_name;
		DataType return_type = TYPE_VOID;
		StringName return_struct_name;
		DataPrecision return_precision = PRECISION_DEFAULT;
		int return_array_size = 0;
		Vector<Argument> arguments;
		BlockNode *body = nullptr;
		bool can_discard = false;

		DataType get_datatype() const override { return return_type; }
		String get_datatype_name() const override { return String(return_struct_name); }
		int get_array_size() const override { return return_array_size; }

		FunctionNode() :
				Node(NODE_TYPE_FUNCTION) {}
	};

	class ShaderNode : public Node {
	public:
		struct Constant {
			StringName name;
			DataType type = TYPE_VOID;
			StringName struct_name;
			DataPrecision precision = PRECISION_DEFAULT;
			Node *initializer = nullptr; // its get_values() is the constant's value
			int array_size = 0;
		};

		struct Function {
			StringName name;
			StringName written_name;
			FunctionNode *function = nullptr;
			HashSet<StringName> uses_function;
			bool callable = false;
		};

		struct Struct {
			StringName name;
			StructNode *shader_struct = nullptr;
		};

		struct Varying {
			enum Stage {
				STAGE_UNASSIGNED,
				STAGE_ASSIGNED_IN_VERTEX,
				STAGE_ASSIGNED_IN_FRAGMENT,
			};

			Stage stage = STAGE_UNASSIGNED;
			DataType type = TYPE_VOID;
			DataInterpolation interpolation = INTERPOLATION_FLAT;
			DataPrecision precision = PRECISION_DEFAULT;
			int array_size = 0;
			ScanPosition declaration_position;
		};

		struct Uniform {
			enum Hint {
				HINT_NONE,
				HINT_RANGE,
				HINT_ENUM,
				HINT_SOURCE_COLOR,
				HINT_COLOR_CONVERSION_DISABLED,
				HINT_NORMAL,
				HINT_ROUGHNESS_NORMAL,
				HINT_ROUGHNESS_R,
				HINT_ROUGHNESS_G,
				HINT_ROUGHNESS_B,
				HINT_ROUGHNESS_A,
				HINT_ROUGHNESS_GRAY,
				HINT_DEFAULT_BLACK,
				HINT_DEFAULT_WHITE,
				HINT_DEFAULT_TRANSPARENT,
				HINT_ANISOTROPY,
				HINT_SCREEN_TEXTURE,
				HINT_BLIT_SOURCE0,
				HINT_BLIT_SOURCE1,
				HINT_BLIT_SOURCE2,
				HINT_BLIT_SOURCE3,
				HINT_NORMAL_ROUGHNESS_TEXTURE,
				HINT_DEPTH_TEXTURE,
				HINT_MAX
			};

			enum Scope {
				SCOPE_LOCAL,
				SCOPE_INSTANCE,
				SCOPE_GLOBAL,
			};

			int order = 0;
			int prop_order = 0;
			int texture_order = 0;
			int texture_binding = 0;
			DataType type = TYPE_VOID;
			DataPrecision precision = PRECISION_DEFAULT;
			int array_size = 0;
			Vector<Scalar> default_value;
			Scope scope = SCOPE_LOCAL;
			Hint hint = HINT_NONE;
			bool use_color = false;
			TextureFilter filter = FILTER_DEFAULT;
			TextureRepeat repeat = REPEAT_DEFAULT;
			float hint_range[3] = { 0.0f, 1.0f, 0.001f }; // minimum, maximum, step
			Vector<String> hint_enum_names;
			int instance_index = 0;
			String group; // subgroups joined with "/"
		};

		HashMap<StringName, Constant> constants;
		HashMap<StringName, Varying> varyings;
		HashMap<StringName, Uniform> uniforms;
		HashMap<StringName, Struct> structs;
		HashMap<StringName, Function> functions;
		Vector<StringName> render_modes;
		Vector<StringName> stencil_modes;
		int stencil_reference = -1;
		// Declaration order of functions, constants and structs.
		Vector<Function> vfunctions;
		Vector<Constant> vconstants;
		Vector<Struct> vstructs;

		ShaderNode() :
				Node(NODE_TYPE_SHADER) {}
	};

	// What a shader stage offers: built-in variables, stage functions, whether it may discard.
	struct BuiltInInfo {
		DataType type = TYPE_VOID;
		bool constant = false; // may not be assigned
		Vector<Scalar> values;
	};

	struct StageFunctionInfo {
		struct Argument {
			StringName name;
			DataType type = TYPE_VOID;
		};
		Vector<Argument> arguments;
		DataType return_type = TYPE_VOID;
		String related_function; // carried for the shader-type tables; not read here
	};

	struct FunctionInfo {
		HashMap<StringName, BuiltInInfo> built_ins;
		HashMap<StringName, StageFunctionInfo> stage_functions;
		bool can_discard = false;
		bool main_function = false; // a processor function of the stage
	};

	// The restricted items one function uses directly (fragment-only built-ins, stage functions,
	// discard, varyings) in source order, and the shader's own functions it calls, one entry per
	// call. The parser keeps one per function in `calls_info`; `callees` point into that map.
	struct CallInfo {
		struct Item {
			enum Kind {
				ITEM_KIND_NAME, // a fragment-only built-in, a stage function, or discard
				ITEM_KIND_VARYING,
			};
			Kind kind = ITEM_KIND_NAME;
			ScanPosition position;
		};

		StringName name;
		List<Pair<StringName, Item>> restricted_uses;
		List<CallInfo *> callees;
	};

	// A render or stencil mode: a plain name, or a name with options written as name_option.
	struct ModeInfo {
		StringName name;
		Vector<StringName> options;
	};

	// Names of the processor functions between which varyings flow.
	struct VaryingFunctionNames {
		StringName fragment = "fragment";
		StringName vertex = "vertex";
		StringName light = "light";
	};

	typedef DataType (*GlobalShaderUniformGetTypeFunc)(const StringName &p_name);

	// What the caller hands to one compile: the shader mode's tables and the include flag.
	struct ShaderCompileInfo {
		HashMap<StringName, FunctionInfo> functions;
		Vector<ModeInfo> render_modes;
		Vector<ModeInfo> stencil_modes;
		VaryingFunctionNames varying_function_names;
		HashSet<String> shader_types;
		GlobalShaderUniformGetTypeFunc global_shader_uniform_type_func = nullptr;
		bool is_include = false;
		uint32_t base_varying_index = 0;
	};

	// One built-in function or constructor overload; the arguments end at the first TYPE_VOID.
	struct BuiltinFunctionDef {
		const char *name;
		DataType return_type;
		DataType argument_types[5];
		const char *argument_names[5];
		CallTag tag;
		bool high_end;
	};

	// The arguments a built-in writes (they must be assignable); -1 ends a row's list.
	struct BuiltinOutArguments {
		const char *name;
		int arguments[2];
	};

	// An argument that must be an integer constant within [min..max].
	struct BuiltinConstantArgument {
		const char *name;
		int argument;
		int min;
		int max;
	};

	static const int BUILTIN_FUNCTION_COUNT = 751;
	static const int TOKEN_KIND_COUNT = TK_MAX;
	static const int KEYWORD_COUNT = 95;

	// The built-in function table and its companions, each ended by a row with a null name.
	static const BuiltinFunctionDef builtin_function_defs[BUILTIN_FUNCTION_COUNT + 1];
	static const BuiltinOutArguments builtin_out_arguments[];
	static const BuiltinConstantArgument builtin_constant_arguments[];
	static const char *const fragment_only_functions[];
	// The names of every free (not array-method) built-in function, built once and shared by all
	// parsers; safe to call from any thread.
	static const HashSet<StringName> &get_global_builtin_function_names();

	// Display names of the token kinds, in kind order.
	static const char *const token_display_names[TK_MAX];
	// The reserved words, ended by a record with a null text.
	static const KeywordEntry keyword_table[KEYWORD_COUNT + 1];

	// ---- Texts of the vocabulary.
	static String get_token_text(const ShaderToken &p_token);
	static String get_datatype_name(DataType p_type);
	static String get_precision_name(DataPrecision p_precision);
	static String get_texture_filter_name(TextureFilter p_filter);
	static String get_texture_repeat_name(TextureRepeat p_repeat);
	static String get_uniform_hint_name(ShaderNode::Uniform::Hint p_hint);
	static int get_datatype_size(DataType p_type);
	static DataType scalar_type_of(DataType p_type);
	static String qualifier_text(ArgumentQualifier p_qualifier);
	static String get_operator_text(Operator p_op);
	static int get_cardinality(DataType p_type);
	static void get_keyword_list(List<String> *r_keywords);

	// ---- Constant values and uniform metadata, for the material storages.
	// The only implicit conversion: an int or uint scalar constant to float, uint or int.
	static bool convert_constant(ConstantNode *p_constant, DataType p_to_type, Scalar *r_out = nullptr);
	static Variant constant_value_to_variant(const Vector<Scalar> &p_value, DataType p_type, int p_array_size, ShaderNode::Uniform::Hint p_hint = ShaderNode::Uniform::HINT_NONE);
	static Variant get_default_datatype_value(DataType p_type, int p_array_size, ShaderNode::Uniform::Hint p_hint);
	static PropertyInfo uniform_to_property_info(const ShaderNode::Uniform &p_uniform);
	static bool is_token_datatype(TokenKind p_kind) { return p_kind >= TK_TYPE_VOID && p_kind <= TK_TYPE_SAMPLEREXT; }
	static DataType get_token_datatype(TokenKind p_kind) { return DataType(p_kind - TK_TYPE_VOID); }
	static bool is_sampler_type(DataType p_type) { return p_type >= TYPE_SAMPLER2D && p_type <= TYPE_SAMPLEREXT; }

	// The index of the first character of p_code that is neither white space nor in a comment.
	static int _skip_to_first_identifier(const String &p_code);
	// The name after a leading shader_type keyword; empty when there is none.
	static String get_shader_type(const String &p_code);

	// ---- Node pool: every node is made here and owned by the parser until its next clear.
	template <class T>
	T *new_node() {
		T *node = memnew(T);
		node->next = nodes;
		nodes = node;
		return node;
	}

	// ---- Tokenizer.
	ShaderToken _scan_token();
	ShaderToken _peek_token();
	ShaderToken _emit_token(TokenKind p_kind, const StringName &p_text = StringName());
	ScanPosition _save_scan_position() const { return ScanPosition{ char_index, current_line }; }
	void _restore_scan_position(const ScanPosition &p_position) {
		char_index = p_position.char_index;
		current_line = p_position.line;
	}
	// Installs shader text for scanning (compile does this after clear).
	void set_source_text(const String &p_text) { source_text = p_text; }

	// ---- Error record: the first error of a compile wins.
	void _set_error(const String &p_message);
	void _set_expected_error(const String &p_what);
	void _set_expected_either_error(const String &p_first, const String &p_second);
	void _set_expected_after_error(const String &p_what, const String &p_after);
	void _set_redefinition_error(const String &p_name);
	void _set_parser_bug_error();
	bool _check_datatype_match(DataType p_type_a, const String &p_name_a, int p_array_size_a, DataType p_type_b, const String &p_name_b, int p_array_size_b);

	String get_error_text() const { return error_text; }
	int get_error_line() const { return error_line; }
	bool has_error() const { return error_set; }
	Vector<FilePosition> get_include_positions() const { return include_positions; }
	// Forgets the recorded error; the tree and the scan position stay.
	void clear_error() {
		error_set = false;
		error_text = String();
		error_line = 0;
	}

	ShaderNode *get_shader() const { return shader; }
	// Parses p_code into a fresh checked tree (get_shader); OK or ERR_PARSE_ERROR with the error
	// record set.
	Error compile(const String &p_code, const ShaderCompileInfo &p_info);

	// ---- Operator typing: accepts or refuses the operand types and gives the result type.
	bool _validate_operator(BlockNode *p_block, const FunctionInfo &p_function_info, OperatorNode *p_op, DataType *r_ret_type = nullptr, int *r_ret_size = nullptr, StringName *r_ret_struct_name = nullptr);

	// ---- Constant evaluation and folding.
	bool _eval_operator(BlockNode *p_block, const FunctionInfo &p_function_info, OperatorNode *p_op);
	Vector<Scalar> _collect_constant_values(BlockNode *p_block, const FunctionInfo &p_function_info, Node *p_node);
	static bool _is_constant_expression(Node *p_node);
	static Vector<Scalar> _eval_unary_vector(const Vector<Scalar> &p_value, DataType p_type, Operator p_op);
	Vector<Scalar> _eval_binary_vector(const Vector<Scalar> &p_a, DataType p_type_a, const Vector<Scalar> &p_b, DataType p_type_b, DataType p_result_type, Operator p_op, bool &r_valid);
	bool _eval_binary_scalar(Scalar p_a, Scalar p_b, Operator p_op, DataType p_result_type, DataType p_operand_type, Scalar &r_result);
	static Vector<Scalar> _eval_vector_matrix_product(const Vector<Scalar> &p_a, DataType p_type_a, const Vector<Scalar> &p_b, DataType p_type_b);
	static Vector<Scalar> _eval_matrix_product(const Vector<Scalar> &p_a, const Vector<Scalar> &p_b, DataType p_type);
	// Replaces constructors of constants and negated constants by constant nodes.
	Node *_reduce_expression(BlockNode *p_block, Node *p_node);

	// ---- Top level.
	Error _parse_top_level(const HashMap<StringName, FunctionInfo> &p_functions, const Vector<ModeInfo> &p_render_modes, const Vector<ModeInfo> &p_stencil_modes, const HashSet<String> &p_shader_types);
	Error _parse_mode_list(bool p_stencil, const Vector<ModeInfo> &p_modes, HashMap<String, String> &r_defined_groups);
	Error _parse_array_size_clause(BlockNode *p_block, const FunctionInfo &p_function_info, bool p_forbid_unknown_size, Node **r_size_expression, int *r_array_size, bool *r_unknown_size);
	// Reads one token and gives its text when it is an identifier (empty otherwise); an identifier
	// split by the editor's cursor mark is read whole.
	StringName _read_cursor_identifier();
	bool _check_precision_allowed(DataType p_type, DataPrecision p_precision);
	static String _shader_type_list_text(const HashSet<String> &p_shader_types);
	// Whether p_name is a built-in variable of some stage (or, when asked, a global built-in function).
	static bool has_builtin(const HashMap<StringName, FunctionInfo> &p_functions, const StringName &p_name, bool p_check_global_functions = false);
	// Resets the parser between compiles and frees every node of the previous tree.
	void clear();

	// ---- Identifier lookup. Built-ins, stage functions, the block chain with the enclosing
	// function's arguments, then varyings, uniforms, constants and callable user functions. Each
	// output is written only when asked for and found (see the table in the lookup source).
	bool _find_identifier(const BlockNode *p_block, bool p_allow_reassign, const FunctionInfo &p_function_info, const StringName &p_identifier, DataType *r_data_type = nullptr, IdentifierType *r_type = nullptr, bool *r_is_const = nullptr, int *r_array_size = nullptr, StringName *r_struct_name = nullptr, Vector<Scalar> *r_constant_values = nullptr);
	// OK when a statement of p_op stands somewhere in the block or its nested blocks.
	static Error _last_flow_statement_in_block(const BlockNode *p_block, FlowOperation p_op);

	// ---- Declarations at the top level.
	// Parses an expression and reduces constructors of constants; null after an error.
	Node *_parse_folded_expression(BlockNode *p_block, const FunctionInfo &p_function_info);
	bool _read_numeric_constant(const FunctionInfo &p_function_info, float &r_value);
	// float[3](a, b, c), float[](a, b), S[2](s, t) or {a, b}: an array value inside an expression.
	Node *_parse_array_literal(BlockNode *p_block, const FunctionInfo &p_function_info);
	// The value assigned to an array of a known type: a constructor or any expression of exactly
	// that array type.
	Node *_parse_typed_array_initializer(BlockNode *p_block, const FunctionInfo &p_function_info, DataType p_type, const StringName &p_struct_name, int p_array_size);

	// ---- Expressions. An operand list is read first, then reduced by precedence.
	struct Expression {
		bool is_operator = false;
		Operator op = OP_EQUAL;
		Node *node = nullptr;
	};
	// Handed to the nested parses of a select operator's middle and last parts.
	struct NestedExpressionInfo {
		Vector<Expression> *operands = nullptr;
		TokenKind stop_token = TK_COLON;
		bool is_last_part = false;
	};
	Node *_parse_expression(BlockNode *p_block, const FunctionInfo &p_function_info, NestedExpressionInfo *p_nested = nullptr);
	bool _parse_call_arguments(BlockNode *p_block, const FunctionInfo &p_function_info, OperatorNode *p_call);
	// Resolves a call against the stage functions, the built-in table and the shader's functions;
	// converts scalar constant arguments where a signature needs it.
	bool _validate_function_call(BlockNode *p_block, const FunctionInfo &p_function_info, OperatorNode *p_func, DataType *r_ret_type, StringName *r_ret_struct_name, bool *r_is_user_function = nullptr);
	// Whether p_node may be written; on false r_message holds the reason.
	bool _check_assignment_target(Node *p_node, const FunctionInfo &p_function_info, String *r_message = nullptr);
	// Whether the function being parsed may write p_varying; records the first writing stage.
	bool _check_varying_assignment(ShaderNode::Varying &p_varying, String *r_message = nullptr);
	bool _validate_restricted_usage(const StringName &p_called_name, const CallInfo *p_caller_info, bool p_builtin_hint);
	bool _propagate_function_call_sampler_uniform_settings(const StringName &p_function_name, int p_argument, TextureFilter p_filter, TextureRepeat p_repeat, ShaderNode::Uniform::Hint p_hint);
	bool _propagate_function_call_sampler_builtin_reference(const StringName &p_function_name, int p_argument, const StringName &p_builtin);

	// ---- Statements of a function body.
	Error _parse_statement_block(BlockNode *p_block, const FunctionInfo &p_function_info, bool p_just_one, bool p_can_break, bool p_can_continue);

	// Parse depth (nested expressions, blocks and calls) beyond which text is refused, so that a
	// deeply nested shader is an error instead of a stack overflow.
	static const int MAX_NESTING_DEPTH = 256;
	static const int MAX_INSTANCE_UNIFORM_INDICES = 16;

	ShaderLanguage();
	~ShaderLanguage();

	ShaderLanguage(const ShaderLanguage &) = delete;
	ShaderLanguage &operator=(const ShaderLanguage &) = delete;

private:
	// Counters of one top-level parse that give uniforms their places.
	struct UniformCounters {
		int texture_uniforms = 0;
		int64_t texture_bindings = 0;
		int uniforms = 0;
		int property_order = 0;
		int instance_indices = 0;
	};

	char32_t _char_at(int p_offset) const;
	// What a sampler parameter gets bound to: one built-in sampler, or a uniform's settings.
	struct SamplerBinding {
		bool builtin = false;
		StringName builtin_name;
		TextureFilter filter = FILTER_DEFAULT;
		TextureRepeat repeat = REPEAT_DEFAULT;
		int hint = 0; // a screen hint, or HINT_NONE
	};
	bool _propagate_sampler_binding(const StringName &p_function_name, int p_argument, const SamplerBinding &p_binding);
	Error _parse_uniform_declaration(TokenKind p_first, const FunctionInfo &p_constants, UniformCounters &r_counters);
	Error _parse_uniform_hints(ShaderNode::Uniform &r_uniform, const FunctionInfo &p_constants, int &r_custom_instance_index, bool &r_renderer_texture, ShaderToken &r_token);
	Error _parse_global_declaration(const ShaderToken &p_first, const FunctionInfo &p_constants);
	Error _parse_function_declaration(const StringName &p_name, DataType p_type, const StringName &p_struct_name, DataPrecision p_precision, int p_array_size, const FunctionInfo &p_constants);
	Error _parse_constant_list(StringName p_name, DataType p_type, const StringName &p_struct_name, DataPrecision p_precision, int p_array_size, bool p_size_before_name, bool p_is_const, ShaderToken &r_token, const FunctionInfo &p_constants);
	// The value after '=' of a declared array (a constant or a local): a brace list, or a typed
	// constructor matching the declaration; an empty declared size takes the element count.
	bool _parse_declared_array_value(BlockNode *p_block, const FunctionInfo &p_function_info, bool p_check_precision, bool p_refuse_calls, DataPrecision p_precision, DataType p_type, const StringName &p_struct_name, bool p_unknown_size, int &r_array_size, Vector<Node *> &r_elements);
	// Reads an element list after '(' or '{' into r_elements; checks each element's type.
	bool _parse_array_elements(BlockNode *p_block, const FunctionInfo &p_function_info, bool p_brace, bool p_first_sets_type, DataType &r_type, StringName &r_struct_name, bool p_compare_element_size, bool p_refuse_calls, Vector<Node *> &r_elements);
	// The element type a token names in an array constructor: a struct or void..mat4.
	bool _read_array_type(const ShaderToken &p_token, DataType &r_type, StringName &r_struct_name) const;
	// "[precision] type" of an array constructor, starting at r_token.
	bool _read_array_constructor_type(ShaderToken &r_token, bool p_check_precision, DataPrecision &r_precision, DataType &r_type, StringName &r_struct_name);
	// "[size]" after a constructor's type, the written type checked against the known one; leaves
	// the token after it in r_token.
	bool _finish_array_constructor_type(BlockNode *p_block, const FunctionInfo &p_function_info, DataPrecision p_written_precision, DataType p_written_type, const StringName &p_written_struct, DataPrecision p_precision, DataType p_type, const StringName &p_struct_name, int p_array_size, ShaderToken &r_token);
	// A constant's value that is a call needs constant arguments.
	bool _check_constant_call_arguments(Node *p_value);
	// [precision ]type[size], as conversion messages write an array type.
	static String _array_type_text(DataPrecision p_precision, DataType p_type, const StringName &p_struct_name, int p_size);
	Node *_parse_operand(BlockNode *p_block, const FunctionInfo &p_function_info, bool &r_starts_const);
	Node *_parse_identifier_operand(BlockNode *p_block, const FunctionInfo &p_function_info, bool &r_starts_const);
	Node *_parse_call_operand(BlockNode *p_block, const FunctionInfo &p_function_info, const StringName &p_name);
	Node *_parse_constructor(BlockNode *p_block, const FunctionInfo &p_function_info, DataType p_type);
	Node *_parse_struct_constructor(BlockNode *p_block, const FunctionInfo &p_function_info, const StringName &p_struct_name);
	bool _check_user_call_arguments(BlockNode *p_block, const FunctionInfo &p_function_info, OperatorNode *p_call, bool p_is_user_function);
	Node *_parse_postfix(BlockNode *p_block, const FunctionInfo &p_function_info, Node *p_operand, bool p_starts_const);
	Node *_parse_member_access(BlockNode *p_block, const FunctionInfo &p_function_info, Node *p_operand, bool p_starts_const, bool &r_done);
	Node *_parse_array_method(BlockNode *p_block, const FunctionInfo &p_function_info);
	bool _parse_array_suffix(BlockNode *p_block, const FunctionInfo &p_function_info, Node *p_array, bool p_constant, DataType p_type, const StringName &p_struct_name, int p_size, Node *&r_index, Node *&r_call, Node *&r_assign);
	Node *_parse_index(BlockNode *p_block, const FunctionInfo &p_function_info, int64_t p_bound, bool p_unsigned);
	Node *_reduce_operand_list(BlockNode *p_block, const FunctionInfo &p_function_info, Vector<Expression> &r_operands, NestedExpressionInfo *p_nested);
	String _node_type_text(const Node *p_node) const;
	CallInfo *_call_info_of(const StringName &p_function);
	Error _parse_control_flow(const ShaderToken &p_token, BlockNode *p_block, const FunctionInfo &p_function_info, bool p_can_break, bool p_can_continue, bool &r_return_now);
	Error _parse_local_declaration(const ShaderToken &p_first, BlockNode *p_block, const FunctionInfo &p_function_info);
	Error _parse_switch(BlockNode *p_block, const FunctionInfo &p_function_info);
	Error _parse_case_label(const ShaderToken &p_token, BlockNode *p_block, const FunctionInfo &p_function_info, bool &r_return_now);
	static FunctionNode *_enclosing_function(const BlockNode *p_block);
	bool _enter_nesting();
	void _leave_nesting() { nesting_depth--; }
	Error _parse_struct_declaration();
	Error _parse_uniform_group();
	Error _parse_mode_declaration(bool p_stencil, const Vector<ModeInfo> &p_modes, HashMap<String, String> &r_defined_groups);
	Error _parse_varying_declaration(const FunctionInfo &p_constants);
	// "[precision] type [size] name" of a varying or a uniform, from r_token on; the name must be
	// new at the top level. Leaves the position just after the name.
	Error _parse_global_variable_head(ShaderToken &r_token, bool p_uniform, DataInterpolation p_interpolation, const FunctionInfo &p_constants, DataPrecision &r_precision, DataType &r_type, int &r_array_size, StringName &r_name);
	Error _check_varyings();
	ShaderToken _scan_number();
	ShaderToken _scan_string();
	bool _scan_include_marker(ShaderToken *r_error);

	// Tokenizer state.
	String source_text;
	int32_t char_index = 0;
	int32_t current_line = 1;
	Vector<FilePosition> include_positions;
	HashSet<String> handled_include_markers;

	// Error record.
	bool error_set = false;
	String error_text;
	int error_line = 0;

	Node *nodes = nullptr;
	ShaderNode *shader = nullptr;

	// Compile inputs and parse-wide state.
	bool is_include_text = false;
	uint32_t base_varying_index = 0;
	VaryingFunctionNames varying_function_names;
	GlobalShaderUniformGetTypeFunc global_shader_uniform_get_type_func = nullptr;
	const HashMap<StringName, FunctionInfo> *stage_functions_map = nullptr;
	StringName shader_type_name;
	bool discard_allowed = false;
	bool fragment_builtins_allowed = false;
	String current_uniform_group;

	// Function bodies and declarations being parsed.
	HashMap<StringName, int> overload_count; // per written name: definitions beyond the first
	RBMap<StringName, CallInfo> calls_info; // per function (unique name): restricted items, callees
	StringName current_function; // unique name of the function whose body is parsed
	bool in_global_constant = false; // a constant's initializer is parsed
	StringName last_identifier;
	IdentifierType last_identifier_kind = IDENTIFIER_MAX;
	CallTag current_call_tag = CALL_TAG_GLOBAL; // CALL_TAG_ARRAY while an array method is parsed
	int nesting_depth = 0;
};
