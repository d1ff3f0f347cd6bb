// The parser's record and core machinery: construction, reset and destruction (every node freed
// once, through the node chain), the token cursor with the error list and resynchronisation,
// node extents, the multiline and completion stacks, and the lookups the analyzer and compiler
// use on the finished tree (members, locals, classes by qualified name, built-in type names).
#include "modules/qzscript/qzscript_parser.h"

#include "core/errors/error_macros.h"
#include "core/os/memory.h"

#include <atomic>
#include <mutex>

namespace {

// The table of built-in type names: filled once, under the lock, by the first lookup after start
// or after release_static_tables; only read afterwards.
HashMap<StringName, Variant::Type> builtin_types;
// Set with release order once the table is complete and read with acquire order, so a lookup that
// sees true also sees the whole table and can skip the lock.
std::atomic<bool> builtin_types_filled{ false };
std::mutex builtin_types_lock;

// Shared by all parsers and null until set_dependency_parser_source installs a function. While it
// is null, get_depended_parser_for can only answer from a parser's own cache.
QZScriptParser::DependencyParserSource dependency_parser_source = nullptr;

} // namespace

// ---- Data types

QZScriptParser::DataType QZScriptParser::DataType::get_container_element_type(int p_index) const {
	// A bad index is reported and answered with an inferred variant type, so the caller still gets
	// a usable type. For example, index 1 on a type with one element type takes this path.
	if (p_index < 0 || p_index >= container_element_types.size()) {
		err_print_index_error(ZN_ERR_FUNCTION, __FILE__, __LINE__, p_index, container_element_types.size(), "p_index", "container_element_types.size()");
		DataType variant_type;
		variant_type.kind = VARIANT;
		variant_type.type_source = INFERRED;
		return variant_type;
	}
	return container_element_types[p_index];
}

// ---- Class members

String QZScriptParser::ClassNode::Member::get_type_name() const {
	switch (type) {
		case UNDEFINED:
			return "???";
		case CLASS:
			return "class";
		case CONSTANT:
			return "constant";
		case FUNCTION:
			return "function";
		case SIGNAL:
			return "signal";
		case VARIABLE:
			return "variable";
		case ENUM:
			return "enum";
		case ENUM_VALUE:
			return "enum value";
		case GROUP:
			return "group";
	}
	return "";
}

// An enum value is stored in the member itself and not as a node, so its type comes from its
// identifier. A missing node or identifier gives a default DataType.
QZScriptParser::DataType QZScriptParser::ClassNode::Member::get_datatype() const {
	switch (type) {
		case CLASS:
		case CONSTANT:
		case FUNCTION:
		case SIGNAL:
		case VARIABLE:
		case ENUM:
			return node ? node->get_datatype() : DataType();
		case ENUM_VALUE:
			return enum_value.identifier ? enum_value.identifier->get_datatype() : DataType();
		case UNDEFINED:
		case GROUP:
			return DataType();
	}
	ERROR_MSG("Reaching unhandled type.");
	return DataType();
}

// The result can be null for an undefined member or an enum value without an identifier. For a
// group it is the annotation that opened it.
QZScriptParser::Node *QZScriptParser::ClassNode::Member::get_source_node() const {
	switch (type) {
		case UNDEFINED:
			return nullptr;
		case ENUM_VALUE:
			return enum_value.identifier;
		case CLASS:
		case CONSTANT:
		case FUNCTION:
		case SIGNAL:
		case VARIABLE:
		case ENUM:
		case GROUP:
			return node;
	}
	ERROR_MSG("Reaching unhandled type.");
	return nullptr;
}

void QZScriptParser::ClassNode::_add_member(const StringName &p_name, const Member &p_member) {
	// The index is written first: a name declared again is found at its latest member, while
	// the earlier one keeps its place in `members`.
	member_indices[p_name] = int(members.size());
	members.push_back(p_member);
}

namespace {

template <typename T>
StringName name_of(const T *p_node) {
	// A declaration without an identifier is filed under the default StringName. It still takes
	// its place in `members`, and a later nameless one takes over the index entry.
	return p_node->identifier ? p_node->identifier->name : StringName();
}

} // namespace

// In each overload the type tag must match the node's real class: readers such as find_class check
// the tag and then static_cast the node pointer.
void QZScriptParser::ClassNode::add_member(ClassNode *p_class) {
	Member member;
	member.type = Member::CLASS;
	member.node = p_class;
	_add_member(name_of(p_class), member);
}

void QZScriptParser::ClassNode::add_member(ConstantNode *p_constant) {
	Member member;
	member.type = Member::CONSTANT;
	member.node = p_constant;
	_add_member(name_of(p_constant), member);
}

void QZScriptParser::ClassNode::add_member(EnumNode *p_enum) {
	Member member;
	member.type = Member::ENUM;
	member.node = p_enum;
	_add_member(name_of(p_enum), member);
}

// The value is copied into the member and `node` is not set, so code that handles ENUM_VALUE has
// to go through enum_value.identifier.
void QZScriptParser::ClassNode::add_member(const EnumNode::Value &p_enum_value) {
	Member member;
	member.type = Member::ENUM_VALUE;
	member.enum_value = p_enum_value;
	_add_member(p_enum_value.identifier ? p_enum_value.identifier->name : StringName(), member);
}

void QZScriptParser::ClassNode::add_member(FunctionNode *p_function) {
	Member member;
	member.type = Member::FUNCTION;
	member.node = p_function;
	_add_member(name_of(p_function), member);
}

void QZScriptParser::ClassNode::add_member(SignalNode *p_signal) {
	Member member;
	member.type = Member::SIGNAL;
	member.node = p_signal;
	_add_member(name_of(p_signal), member);
}

void QZScriptParser::ClassNode::add_member(VariableNode *p_variable) {
	Member member;
	member.type = Member::VARIABLE;
	member.node = p_variable;
	_add_member(name_of(p_variable), member);
}

// The group is stored as an ordinary member, which keeps its position relative to the variables
// around it. With three members present and the title "Speed", its name becomes "@group_3_Speed".
void QZScriptParser::ClassNode::add_member_group(AnnotationNode *p_annotation) {
	// The member count keeps the names of two groups with one title apart.
	const String name = vformat("@group_%d_%s", int(members.size()), p_annotation->export_info.name);
	Member member;
	member.type = Member::GROUP;
	member.node = p_annotation;
	_add_member(StringName(name), member);
}

// Only an outermost class that has an identifier yields a name; an inner class gives an empty one
// even though it is named.
StringName QZScriptParser::ClassNode::get_global_name() const {
	return (outer == nullptr && identifier != nullptr) ? identifier->name : StringName();
}

// ---- Block locals

String QZScriptParser::SuiteNode::Local::get_name() const {
	// This gives the kind of the local in words; the declared name is in the `name` field.
	switch (type) {
		case UNDEFINED:
			return "<undefined>";
		case CONSTANT:
			return "constant";
		case VARIABLE:
			return "variable";
		case PARAMETER:
			return "parameter";
		case FOR_VARIABLE:
			return "for loop iterator";
		case PATTERN_BIND:
			return "pattern bind";
	}
	return "";
}

QZScriptParser::DataType QZScriptParser::SuiteNode::Local::get_datatype() const {
	switch (type) {
		case CONSTANT:
		case VARIABLE:
		case PARAMETER:
		case FOR_VARIABLE:
		case PATTERN_BIND:
			return source ? source->get_datatype() : DataType();
		default:
			return DataType();
	}
}

// The index is taken before the append, so it is the new entry's position. A name added twice to
// one block is then found at its latest entry.
void QZScriptParser::SuiteNode::add_local(const Local &p_local) {
	locals_indices[p_local.name] = int(locals.size());
	locals.push_back(p_local);
}

// The extents are copied now, not looked up later, so the parameter's own extents must be final
// before it is added.
void QZScriptParser::SuiteNode::add_local(ParameterNode *p_parameter, FunctionNode *p_source_function) {
	Local local;
	local.type = Local::PARAMETER;
	local.source = p_parameter;
	local.name = p_parameter->identifier ? p_parameter->identifier->name : StringName();
	local.source_function = p_source_function;
	local.start_line = p_parameter->start_line;
	local.start_column = p_parameter->start_column;
	local.end_line = p_parameter->end_line;
	local.end_column = p_parameter->end_column;
	add_local(local);
}

// Searches this block and then each enclosing one through parent_block, so a local of an outer
// block counts as present here.
bool QZScriptParser::SuiteNode::has_local(const StringName &p_name) const {
	for (const SuiteNode *block = this; block; block = block->parent_block) {
		if (block->locals_indices.has(p_name)) {
			return true;
		}
	}
	return false;
}

// The innermost declaration wins: if both a loop body and its function body declare `i`, a lookup
// from the loop body finds the loop's. The result refers into that block's `locals`, so use it
// before another add_local there, which may move the elements.
const QZScriptParser::SuiteNode::Local &QZScriptParser::SuiteNode::get_local(const StringName &p_name) const {
	const SuiteNode *block = this;
	while (true) {
		const int *index = block->locals_indices.getptr(p_name);
		if (index) {
			return block->locals[*index];
		}
		if (block->parent_block == nullptr) {
			// The outermost block was reached without a match. Its `empty` entry is returned
			// instead of an error, so call has_local first when absence matters.
			return block->empty;
		}
		block = block->parent_block;
	}
}

// ---- Construction, reset and destruction

QZScriptParser::QZScriptParser() {
	// The first parser of a start-up fills the shared annotation registry; later ones find it.
	fill_annotation_registry();
}

QZScriptParser::~QZScriptParser() {
	_free_nodes();
}

// Destroys the tree in two passes: first every node's destructor, through the `next` chain, then
// the raw blocks the nodes lived in. Any node pointer still held elsewhere dangles afterwards.
void QZScriptParser::_free_nodes() {
	while (node_list) {
		// The link is read first, because it is part of the node about to be destroyed.
		Node *next = node_list->next;
		// The destructor is called by hand because a node has no allocation of its own to delete;
		// its memory goes back with its block.
		node_list->~Node();
		node_list = next;
	}
	head = nullptr;
	free_node_blocks();
}

// Hands out node memory from large blocks by moving a cursor. The size is rounded up to a multiple
// of NODE_ALIGNMENT, which must be a power of two for the mask to work: with an alignment of 16, a
// request for 40 bytes would take 48. This keeps the next node aligned as well.
void *QZScriptParser::allocate_node_memory(size_t p_size) {
	const size_t size = (p_size + NODE_ALIGNMENT - 1) & ~(NODE_ALIGNMENT - 1);
	// The unused tail of the current block is given up when a node does not fit; the block itself
	// stays listed in node_blocks for freeing.
	if (size > node_block_left) {
		// A node larger than a standard block gets a block of exactly its own size, which leaves
		// nothing over, so the next request opens another.
		const size_t block_size = size > NODE_BLOCK_SIZE ? size : NODE_BLOCK_SIZE;
		uint8_t *block = static_cast<uint8_t *>(Memory::alloc_static(block_size));
		FATAL_IF(block == nullptr);
		node_blocks.push_back(block);
		node_block_cursor = block;
		node_block_left = block_size;
	}
	void *memory = node_block_cursor;
	node_block_cursor += size;
	node_block_left -= size;
	return memory;
}

// Runs no destructors, so _free_nodes must have walked the node chain first. Zeroing the remaining
// size makes the next allocation open a new block instead of writing into freed memory.
void QZScriptParser::free_node_blocks() {
	for (uint8_t *block : node_blocks) {
		Memory::free_static(block);
	}
	node_blocks.clear();
	node_block_cursor = nullptr;
	node_block_left = 0;
}

void QZScriptParser::reset() {
	// Frees the old tree here and gives every other field its initial value, which is what
	// moving the state into a temporary parser and destroying that would do.
	_free_nodes();
	is_tool = false;
	script_path = String();
	for_completion = false;
	parse_body = true;
	panic_mode = false;
	can_break = false;
	can_continue = false;
	multiline_stack.clear();
	depended_parsers.clear();
	errors.clear();
	// The pointer is dropped without deleting the tokenizer. A new one must be set before advance
	// or push_multiline is called again.
	tokenizer = nullptr;
	previous = QZScriptTokenizer::Token();
	current = QZScriptTokenizer::Token();
	current_class = nullptr;
	current_function = nullptr;
	current_lambda = nullptr;
	current_suite = nullptr;
	// The completion context and call stack hold pointers to nodes that were freed above, so they
	// must not outlive the tree.
	completion_context = CompletionContext();
	completion_call_stack.clear();
	in_lambda = false;
	lambda_ended = false;
	annotation_stack.clear();
	nodes_in_progress.clear();
	nesting_depth = 0;
	nesting_error_reported = false;
}

// ---- Errors

void QZScriptParser::push_error(const String &p_message, const Node *p_origin) {
	// Panic mode is raised even when the message is dropped below, so callers that test it still
	// see that parsing failed.
	panic_mode = true;
	if (nesting_error_reported) {
		return; // The input was abandoned at the nesting limit; see enter_nesting.
	}
	ParserError error;
	error.message = p_message;
	// Without an origin the error is placed at the last consumed token. When consume fails, that
	// is the token before the unexpected one, which is still in `current`.
	if (p_origin == nullptr) {
		error.start_line = previous.start_line;
		error.start_column = previous.start_column;
		error.end_line = previous.end_line;
		error.end_column = previous.end_column;
	} else {
		error.start_line = p_origin->start_line;
		error.start_column = p_origin->start_column;
		error.end_line = p_origin->end_line;
		error.end_column = p_origin->end_column;
	}
	errors.push_back(error);
}

// ---- Extents

void QZScriptParser::reset_extents(Node *p_node, const QZScriptTokenizer::Token &p_token) {
	p_node->start_line = p_token.start_line;
	p_node->start_column = p_token.start_column;
	p_node->end_line = p_token.end_line;
	p_node->end_column = p_token.end_column;
}

// With a null source node the extents are left as they were.
void QZScriptParser::reset_extents(Node *p_node, Node *p_from) {
	if (p_from == nullptr) {
		return;
	}
	p_node->start_line = p_from->start_line;
	p_node->start_column = p_from->start_column;
	p_node->end_line = p_from->end_line;
	p_node->end_column = p_from->end_column;
}

// Moves just the end, to the last consumed token; the start set by reset_extents stays.
void QZScriptParser::update_extents(Node *p_node) {
	p_node->end_line = previous.end_line;
	p_node->end_column = previous.end_column;
}

// Takes the node off the stack of nodes whose end still follows the cursor. Nodes must be
// completed in reverse order of their start. With A, B and C open, completing B reports C, drops
// both and leaves A; completing a node that is not on the stack empties it.
void QZScriptParser::complete_extents(Node *p_node) {
	uint32_t size = nodes_in_progress.size();
	while (size > 0 && nodes_in_progress[size - 1] != p_node) {
		ERROR_MSG("Parser bug: Mismatch in extents tracking stack.");
		size--;
	}
	if (size == 0) {
		ERROR_MSG("Parser bug: Extents tracking stack is empty.");
	} else {
		size--;
	}
	nodes_in_progress.resize(size);
}

// ---- Token cursor

const QZScriptTokenizer::Token &QZScriptParser::advance() {
	// The flag describes the position right after a lambda, so it lapses as soon as another token
	// is taken.
	lambda_ended = false;
	// At the end of input nothing moves: `previous` keeps its token and the end token is returned.
	CHECK_FAIL_V_MSG(current.type == QZScriptTokenizer::Token::TK_EOF, current, "QZScript parser bug: Trying to advance past the end of stream.");
	// The current token moves into the previous one: no copy of its literal and source text.
	previous = std::move(current);
	current = tokenizer->scan();
	// Error tokens are recorded and skipped here, so the grammar code never sees one in `current`
	// after an advance. Several in a row give one error each.
	while (current.type == QZScriptTokenizer::Token::TK_ERROR) {
		// A tokenizer error sits at its own token, not at the previous one.
		panic_mode = true;
		ParserError error;
		error.message = String(current.literal);
		error.start_line = current.start_line;
		error.start_column = current.start_column;
		error.end_line = current.end_line;
		error.end_column = current.end_column;
		errors.push_back(error);
		current = tokenizer->scan();
	}
	if (previous.type != QZScriptTokenizer::Token::TK_DEDENT) {
		// A dedent belongs to the next line: nodes end at the last real token.
		const int end_line = previous.end_line;
		const int end_column = previous.end_column;
		// Every open node, enclosing ones included, grows to the token just consumed, so a node's
		// end is right whenever complete_extents removes it.
		for (Node *node : nodes_in_progress) {
			node->end_line = end_line;
			node->end_column = end_column;
		}
	}
	return previous;
}

bool QZScriptParser::check(QZScriptTokenizer::Token::Type p_token_type) const {
	// An identifier is tested more loosely than other types: whatever is_identifier_like accepts
	// passes, so the token taken after a match need not have the type TK_IDENTIFIER.
	if (p_token_type == QZScriptTokenizer::Token::TK_IDENTIFIER) {
		return current.is_identifier_like();
	}
	return current.type == p_token_type;
}

// After a match the accepted token is in `previous`; without one the cursor has not moved.
bool QZScriptParser::match(QZScriptTokenizer::Token::Type p_token_type) {
	if (!check(p_token_type)) {
		return false;
	}
	advance();
	return true;
}

// A failed consume reports the error but leaves the token in place, so the caller goes on at the
// same token and must not assume that `previous` is the expected one.
bool QZScriptParser::consume(QZScriptTokenizer::Token::Type p_token_type, const String &p_error_message) {
	if (match(p_token_type)) {
		return true;
	}
	push_error(p_error_message);
	return false;
}

// Takes plain text so that the String is built only when the error is really reported.
bool QZScriptParser::consume(QZScriptTokenizer::Token::Type p_token_type, const char *p_error_message) {
	if (match(p_token_type)) {
		return true;
	}
	push_error(String(p_error_message));
	return false;
}

void QZScriptParser::end_statement(const char *p_context) {
	// These are the cases in which the other overload finishes without an error, so no context
	// String is built for them. The two conditions must be kept in step, or a message would lose
	// its context.
	if (current.type == QZScriptTokenizer::Token::TK_SEMICOLON || current.type == QZScriptTokenizer::Token::TK_NEWLINE || is_at_end() || lambda_ended || in_lambda) {
		end_statement(String());
		return;
	}
	end_statement(String(p_context));
}

bool QZScriptParser::is_at_end() const {
	return current.type == QZScriptTokenizer::Token::TK_EOF;
}

void QZScriptParser::end_statement(const String &p_context) {
	bool found = false;
	// A run of separators ends one statement, so blank lines and repeated semicolons do not
	// produce empty statements.
	while (current.type == QZScriptTokenizer::Token::TK_SEMICOLON || current.type == QZScriptTokenizer::Token::TK_NEWLINE) {
		advance();
		found = true;
	}
	if (found || is_at_end()) {
		return;
	}
	if (lambda_ended) {
		// The lambda that just ended closed this statement too.
		lambda_ended = false;
		return;
	}
	if (in_lambda) {
		// A statement of a lambda body may end at the bracket or comma that ends the lambda.
		lambda_ended = true;
		return;
	}
	// The unexpected token is not consumed; panic mode is now set, and skipping ahead is left to
	// synchronize.
	push_error(vformat("Expected end of statement after %s, found \"%s\" instead.", p_context, current.get_name()));
}

void QZScriptParser::synchronize() {
	// Cleared before skipping, not after: if a skipped stretch holds a tokenizer error, advance
	// raises panic mode again.
	panic_mode = false;
	while (!is_at_end()) {
		// Tested before anything is skipped, so an error found just after a separator costs no
		// further tokens. In `x = ) 3`, a newline and then `var y`, skipping from `)` stops once
		// the newline is consumed, with `var` as the current token.
		if (previous.type == QZScriptTokenizer::Token::TK_NEWLINE || previous.type == QZScriptTokenizer::Token::TK_SEMICOLON) {
			return;
		}
		switch (current.type) {
			case QZScriptTokenizer::Token::TK_ANNOTATION:
			case QZScriptTokenizer::Token::TK_CLASS:
			case QZScriptTokenizer::Token::TK_CONST:
			case QZScriptTokenizer::Token::TK_FOR:
			case QZScriptTokenizer::Token::TK_FUNC:
			case QZScriptTokenizer::Token::TK_MATCH:
			case QZScriptTokenizer::Token::TK_RETURN:
			case QZScriptTokenizer::Token::TK_SIGNAL:
			case QZScriptTokenizer::Token::TK_STATIC:
			case QZScriptTokenizer::Token::TK_VAR:
			case QZScriptTokenizer::Token::TK_WHILE:
				// The keyword stays in `current` for the caller to parse. This function can
				// therefore return without consuming a token, and a loop around it must make
				// progress by itself.
				return;
			default:
				break;
		}
		advance();
	}
}

// ---- Multiline and completion stacks

void QZScriptParser::push_multiline(bool p_state) {
	multiline_stack.push_back(p_state);
	// The tokenizer's mode changes before the loop below rescans, so the replacement tokens are
	// already read under the new mode.
	tokenizer->set_multiline_mode(p_state);
	if (p_state) {
		// Line structure already taken as the current token does not count inside brackets.
		while (current.type == QZScriptTokenizer::Token::TK_NEWLINE || current.type == QZScriptTokenizer::Token::TK_INDENT || current.type == QZScriptTokenizer::Token::TK_DEDENT) {
			// Scans directly instead of calling advance, which would put the dropped token into
			// `previous` and stretch the open nodes to it.
			current = tokenizer->scan();
		}
	}
}

void QZScriptParser::pop_multiline() {
	CHECK_FAIL_MSG(multiline_stack.is_empty(), "Parser bug: trying to pop from multiline stack without available value.");
	multiline_stack.pop_back();
	// Returns to the enclosing state, or to single-line mode at the outermost level: after pushes
	// of true and false, one pop gives true again. The token already in `current` was scanned
	// under the old state, so pop before advancing past the last token that state should cover.
	tokenizer->set_multiline_mode(multiline_stack.is_empty() ? false : multiline_stack.back()->get());
}

void QZScriptParser::make_completion_context(int32_t p_kind, Node *p_node, int p_argument, bool p_force) {
	// The first context recorded is kept unless the caller forces a new one, so the order in which
	// parse functions make their requests decides which wins.
	if (!for_completion || (!p_force && completion_context.kind != COMPLETION_NONE)) {
		return;
	}
	// A context is taken when the cursor is in or at the end of the previous token, or when the
	// current token reports any relation other than outside. Otherwise this place in the text is
	// not the one being completed.
	if (previous.cursor_relation != QZScriptTokenizer::CURSOR_INSIDE && previous.cursor_relation != QZScriptTokenizer::CURSOR_AT_END && current.cursor_relation == QZScriptTokenizer::CURSOR_OUTSIDE) {
		return;
	}
	CompletionContext context;
	context.kind = p_kind;
	context.current_class = current_class;
	context.current_function = current_function;
	context.current_suite = current_suite;
	context.current_line = tokenizer ? tokenizer->get_cursor_line() : -1;
	context.current_argument = p_argument;
	context.node = p_node;
	context.parser = this;
	// The innermost open call is copied as it stands now, so its argument index must be set before
	// the context is made.
	if (!completion_call_stack.is_empty()) {
		context.call = completion_call_stack.back()->get();
	}
	completion_context = context;
}

// Follows the same rules as the overload above but records a built-in type; the node and argument
// fields keep their defaults.
void QZScriptParser::make_completion_context(int32_t p_kind, Variant::Type p_builtin_type, bool p_force) {
	if (!for_completion || (!p_force && completion_context.kind != COMPLETION_NONE)) {
		return;
	}
	if (previous.cursor_relation != QZScriptTokenizer::CURSOR_INSIDE && previous.cursor_relation != QZScriptTokenizer::CURSOR_AT_END && current.cursor_relation == QZScriptTokenizer::CURSOR_OUTSIDE) {
		return;
	}
	CompletionContext context;
	context.kind = p_kind;
	context.current_class = current_class;
	context.current_function = current_function;
	context.current_suite = current_suite;
	context.current_line = tokenizer ? tokenizer->get_cursor_line() : -1;
	context.builtin_type = p_builtin_type;
	context.parser = this;
	if (!completion_call_stack.is_empty()) {
		context.call = completion_call_stack.back()->get();
	}
	completion_context = context;
}

// Rewrites a context already recorded for p_for_node, for a caller that learns more about that
// node later. The cursor is not tested again, since the recorded context passed that test or one
// like it. The class, function and suite are taken from the parser's present state.
void QZScriptParser::replace_completion_context(const Node *p_for_node, int32_t p_kind, Node *p_node, int p_argument) {
	if (!for_completion || p_for_node == nullptr || completion_context.node != p_for_node) {
		return;
	}
	CompletionContext context;
	context.kind = p_kind;
	context.current_class = current_class;
	context.current_function = current_function;
	context.current_suite = current_suite;
	context.current_line = tokenizer ? tokenizer->get_cursor_line() : -1;
	context.current_argument = p_argument;
	context.node = p_node;
	context.parser = this;
	if (!completion_call_stack.is_empty()) {
		context.call = completion_call_stack.back()->get();
	}
	completion_context = context;
}

void QZScriptParser::push_completion_call(Node *p_call) {
	if (!for_completion) {
		return;
	}
	CompletionCall call;
	call.call = p_call;
	call.argument = 0;
	completion_call_stack.push_back(call);
}

// Must pair with push_completion_call. Both do nothing outside completion, so for_completion must
// not change between the two.
void QZScriptParser::pop_completion_call() {
	if (!for_completion) {
		return;
	}
	CHECK_FAIL_MSG(completion_call_stack.is_empty(), "Trying to pop empty completion call stack");
	completion_call_stack.pop_back();
}

// Changes the innermost open call only, so the argument position of an enclosing call survives
// while a nested call is parsed.
void QZScriptParser::set_last_completion_call_arg(int p_argument) {
	if (!for_completion) {
		return;
	}
	CHECK_FAIL_MSG(completion_call_stack.is_empty(), "Trying to set argument on empty completion call stack");
	completion_call_stack.back()->get().argument = p_argument;
}

// ---- Annotations

void QZScriptParser::clear_unused_annotations() {
	// Each error is placed at its annotation, not at the cursor, and the stack is emptied
	// afterwards so that none is reported twice or attached to a later declaration.
	for (const AnnotationNode *annotation : annotation_stack) {
		push_error(vformat("Annotation \"%s\" does not precede a valid target, so it will have no effect.", annotation->name), annotation);
	}
	annotation_stack.clear();
}

// ---- Lookups

QZScriptParser::ClassNode *QZScriptParser::find_class(const String &p_qualified_class_name) const {
	// The first part of the name decides where the walk starts. "::Inner" and "Main::Inner" (head
	// named Main) start at the head, as does a name that begins with the script path;
	// "Inner::Deep" starts at the head's member Inner.
	const String first = p_qualified_class_name.get_slice("::", 0);
	Vector<String> class_names;
	ClassNode *result = nullptr;
	if (first.is_empty() || (head && head->identifier && first == String(head->identifier->name))) {
		class_names = p_qualified_class_name.split("::");
		result = head;
	} else if (!script_path.is_empty() && p_qualified_class_name.begins_with(script_path)) {
		class_names = p_qualified_class_name.trim_prefix(script_path).split("::");
		result = head;
	} else if (head && head->has_member(StringName(first))) {
		class_names = p_qualified_class_name.split("::");
		const ClassNode::Member member = head->get_member(StringName(first));
		// A member of another kind leaves the result null, and the function then returns null.
		if (member.type == ClassNode::Member::CLASS) {
			result = static_cast<ClassNode *>(member.node);
		}
	}

	// Starts at 1 because part 0 is already resolved, to the head or to its member. A part that is
	// missing or names something other than a class makes the whole lookup fail, with no partial
	// result.
	for (int i = 1; result != nullptr && i < class_names.size(); i++) {
		const StringName part = class_names[i];
		if (!result->has_member(part)) {
			return nullptr;
		}
		const ClassNode::Member member = result->get_member(part);
		if (member.type != ClassNode::Member::CLASS) {
			return nullptr;
		}
		result = static_cast<ClassNode *>(member.node);
	}
	return result;
}

bool QZScriptParser::owns_class(const ClassNode *p_class) const {
	if (head == nullptr || p_class == nullptr) {
		return false;
	}
	// Without a qualified name on the head, names cannot tell this tree's classes from another's,
	// so only the head itself is accepted.
	if (head->fqcn.is_empty() && p_class->fqcn.get_slice("::", 0).is_empty()) {
		return p_class == head;
	}
	if (!p_class->fqcn.begins_with(head->fqcn)) {
		return false;
	}
	// The lookup result is compared by pointer: a class of the same name from another parse of the
	// same script is not owned. For the head the remaining name is empty, which find_class
	// resolves to the head.
	return find_class(p_class->fqcn.trim_prefix(head->fqcn)) == p_class;
}

void QZScriptParser::set_dependency_parser_source(DependencyParserSource p_source) {
	dependency_parser_source = p_source;
}

// Each path is requested from the source once per parser and then served from depended_parsers.
// The stored reference keeps the other parser, and so the nodes it owns, alive until this one is
// reset or destroyed.
Ref<RefCounted> QZScriptParser::get_depended_parser_for(const String &p_path) {
	const Ref<RefCounted> *known = depended_parsers.getptr(p_path);
	if (known) {
		return *known;
	}
	if (dependency_parser_source == nullptr) {
		return Ref<RefCounted>();
	}
	const Ref<RefCounted> parser = dependency_parser_source(p_path, script_path);
	// A failed request is not stored, so the next call for that path asks the source again.
	if (parser.is_valid()) {
		depended_parsers[p_path] = parser;
	}
	return parser;
}

// VARIANT_MAX means that the name is no built-in type. Type 0 and OBJECT are left out of the
// table, so their names give that answer too.
Variant::Type QZScriptParser::get_builtin_type(const StringName &p_type_name) {
	if (!builtin_types_filled.load(std::memory_order_acquire)) {
		std::lock_guard<std::mutex> guard(builtin_types_lock);
		// Checked again under the lock, because another thread may have filled the table while
		// this one waited.
		if (!builtin_types_filled.load(std::memory_order_relaxed)) {
			for (int i = 1; i < Variant::VARIANT_MAX; i++) {
				if (i == Variant::OBJECT) {
					continue;
				}
				builtin_types[StringName(Variant::get_type_name(Variant::Type(i)))] = Variant::Type(i);
			}
			// Stored last, so that no thread skips the lock while the table is still being filled.
			builtin_types_filled.store(true, std::memory_order_release);
		}
	}
	const Variant::Type *type = builtin_types.getptr(p_type_name);
	return type ? *type : Variant::VARIANT_MAX;
}

// Lookups read the filled table without the lock, so none may be running on another thread during
// this call. A later get_builtin_type fills the table again.
void QZScriptParser::release_static_tables() {
	{
		std::lock_guard<std::mutex> guard(builtin_types_lock);
		builtin_types.clear();
		builtin_types_filled.store(false, std::memory_order_release);
	}
	release_annotation_registry();
}
