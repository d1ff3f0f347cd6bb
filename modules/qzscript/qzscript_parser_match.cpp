// QZScript "match" statements: branches with one or more patterns, an optional "when" guard and
// a block; patterns (literals, expressions, binds, arrays, dictionaries, rest and wildcard) with
// their binds declared as locals of the branch. Patterns nest through recursion and count as
// nesting levels.
#include "modules/qzscript/qzscript_parser.h"

using Token = QZScriptTokenizer::Token;

namespace {

// Declares each bind of p_pattern as a local of p_suite. p_pattern must be the top-level pattern:
// _parse_pattern() stores the binds of nested patterns in the root's map, so a nested pattern's
// own map stays empty and would add nothing here.
void add_binds(QZScriptParser::SuiteNode *p_suite, const QZScriptParser::PatternNode *p_pattern, QZScriptParser::FunctionNode *p_function) {
	for (const KeyValue<StringName, QZScriptParser::IdentifierNode *> &bind : p_pattern->binds) {
		QZScriptParser::SuiteNode::Local local;
		local.type = QZScriptParser::SuiteNode::Local::PATTERN_BIND;
		local.source = bind.value;
		local.name = bind.key;
		local.source_function = p_function;
		local.start_line = bind.value->start_line;
		local.start_column = bind.value->start_column;
		local.end_line = bind.value->end_line;
		local.end_column = bind.value->end_column;
		p_suite->add_local(local);
	}
}

} // namespace

// Starts with "match" already consumed. A missing test, colon or newline is reported and parsing
// goes on, but without an indent there is no block to read, so the node is returned with no
// branches.
QZScriptParser::MatchNode *QZScriptParser::parse_match() {
	MatchNode *match_node = alloc_node<MatchNode>();
	match_node->test = parse_expression(false);
	if (match_node->test == nullptr) {
		push_error("Expected expression to test after \"match\".");
	}
	consume(Token::TK_COLON, "Expected \":\" after \"match\" expression.");
	consume(Token::TK_NEWLINE, "Expected a newline after \"match\" statement.");
	if (!consume(Token::TK_INDENT, "Expected an indented block after \"match\" statement.")) {
		complete_extents(match_node);
		return match_node;
	}

	List<AnnotationNode *> pending;
	// Cleared by the first branch whose block may fall through. With no branches at all it stays
	// true, but has_wildcard is then false, so the suite is still not marked as returning.
	bool all_return = true;
	bool has_wildcard = false;
	const StringName warning_ignore("@warning_ignore");

	while (!check(Token::TK_DEDENT) && !is_at_end()) {
		if (match(Token::TK_PASS)) {
			consume(Token::TK_NEWLINE, "Expected newline after \"pass\".");
			continue;
		}
		if (match(Token::TK_ANNOTATION)) {
			AnnotationNode *annotation = parse_annotation(AnnotationInfo::STATEMENT);
			if (annotation == nullptr) {
				continue;
			}
			if (annotation->name == warning_ignore) {
				// Held until the next branch is parsed, which takes the whole list. Whatever is
				// still held when the block ends had no branch after it and is reported below.
				pending.push_back(annotation);
			} else {
				push_error(vformat("Annotation \"%s\" is not allowed in this level.", annotation->name), annotation);
			}
			continue;
		}
		MatchBranchNode *branch = parse_match_branch();
		for (AnnotationNode *annotation : pending) {
			branch->annotations.push_back(annotation);
		}
		pending.clear();
		if (branch->has_wildcard) {
			has_wildcard = true;
		}
		if (branch->block == nullptr || !branch->block->has_return) {
			all_return = false;
		}
		match_node->branches.push_back(branch);
	}

	complete_extents(match_node);
	consume(Token::TK_DEDENT, "Expected an indented block after \"match\" statement.");
	// Two returning branches for 1 and 2 are not enough: a value of 3 runs neither and continues
	// after the match. The enclosing suite therefore counts as returning only if an unguarded
	// catch-all branch exists as well.
	if (all_return && has_wildcard && current_suite) {
		current_suite->has_return = true;
	}
	for (const AnnotationNode *annotation : pending) {
		push_error(vformat("Annotation \"%s\" does not precede a valid target, so it will have no effect.", annotation->name), annotation);
	}
	return match_node;
}

QZScriptParser::MatchBranchNode *QZScriptParser::parse_match_branch() {
	MatchBranchNode *branch = alloc_node<MatchBranchNode>();
	reset_extents(branch, current);

	bool has_bind = false;
	do {
		PatternNode *pattern = parse_pattern(nullptr);
		if (pattern == nullptr) {
			// In a do-while loop this jumps to the comma test, so a failed pattern is dropped and
			// the rest of the list is still read.
			continue;
		}
		if (!pattern->binds.is_empty()) {
			has_bind = true;
		}
		// has_bind stays set from one pattern to the next, so both orders are caught: "var a, 1"
		// is reported at the 1, and "1, var a" at the bind. A lone bind passes because the list is
		// still empty when it is tested.
		if (!branch->patterns.is_empty() && has_bind) {
			push_error("Cannot use a variable bind with multiple patterns.");
		}
		if (pattern->pattern_type == PatternNode::PT_REST) {
			push_error("Rest pattern can only be used inside array and dictionary patterns.");
		} else if (pattern->pattern_type == PatternNode::PT_BIND || pattern->pattern_type == PatternNode::PT_WILDCARD) {
			// A bare bind accepts any value just as "_" does, so either one makes the branch a
			// catch-all.
			branch->has_wildcard = true;
		}
		branch->patterns.push_back(pattern);
	} while (match(Token::TK_COMMA));

	if (branch->patterns.is_empty()) {
		push_error("No pattern found for \"match\" branch.");
	}

	bool has_guard = false;
	if (match(Token::TK_WHEN)) {
		has_guard = true;
		SuiteNode *guard = alloc_node<SuiteNode>();
		branch->guard_body = guard;
		if (!branch->patterns.is_empty()) {
			// The guard is read before the block's suite exists, so it needs its own copy of the
			// binds. The first pattern is enough, because binds combined with several patterns are
			// an error.
			add_binds(guard, branch->patterns[0], current_function);
		}
		guard->parent_block = current_suite;
		SuiteNode *previous_suite = current_suite;
		current_suite = guard;
		ExpressionNode *condition = parse_expression(false);
		if (condition) {
			guard->statements.push_back(condition);
		} else {
			push_error("Expected expression for pattern guard after \"when\".");
		}
		current_suite = previous_suite;
		complete_extents(guard);
		// A guard can be false, so even "_ when x" may let a value through. Leaving the flag set
		// could make parse_match() mark the enclosing suite as returning when it does not.
		branch->has_wildcard = false;
	}

	const bool has_colon = match(Token::TK_COLON);
	if (!has_colon) {
		push_error(vformat("Expected \":\"%s after \"match\" %s.", has_guard ? "" : " or \"when\"", has_guard ? "pattern guard" : "patterns"));
	}
	if (has_colon) {
		SuiteNode *suite = alloc_node<SuiteNode>();
		if (!branch->patterns.is_empty()) {
			// The block is not a child of the guard's suite, so the binds are declared again. This
			// must happen before parse_suite() reads the body that uses them.
			add_binds(suite, branch->patterns[0], current_function);
		}
		branch->block = parse_suite("match pattern block", suite);
		complete_extents(branch);
	} else {
		SuiteNode *empty = alloc_bare_node<SuiteNode>();
		empty->parent_block = current_suite;
		empty->parent_function = current_function;
		empty->is_in_loop = current_suite ? current_suite->is_in_loop : false;
		branch->block = empty;
		complete_extents(branch);
		// Drops the rest of the line, newline included, so that parse_match() looks for the next
		// branch at the start of a line.
		while (!is_at_end()) {
			if (advance().type == Token::TK_NEWLINE) {
				break;
			}
		}
	}
	return branch;
}

// p_root is null for a branch's own pattern and the outermost pattern for nested ones.
// leave_nesting() is called only after a successful enter_nesting(), which keeps the depth
// balanced. A null result means there is no usable pattern, and callers leave it out.
QZScriptParser::PatternNode *QZScriptParser::parse_pattern(PatternNode *p_root) {
	PatternNode *pattern = alloc_node<PatternNode>();
	reset_extents(pattern, current);
	if (!enter_nesting()) {
		complete_extents(pattern);
		return nullptr;
	}
	PatternNode *result = _parse_pattern(pattern, p_root);
	leave_nesting();
	complete_extents(pattern);
	return result;
}

QZScriptParser::PatternNode *QZScriptParser::_parse_pattern(PatternNode *p_pattern, PatternNode *p_root) {
	// Nested patterns share the outermost pattern's bind map, so names are unique across the whole
	// pattern and add_binds() finds them in one place.
	PatternNode *sub_root = p_root ? p_root : p_pattern;
	switch (current.type) {
		case Token::TK_VAR: {
			advance();
			if (!consume(Token::TK_IDENTIFIER, "Expected bind name after \"var\".")) {
				return nullptr;
			}
			p_pattern->pattern_type = PatternNode::PT_BIND;
			p_pattern->bind = parse_identifier();
			if (p_pattern->bind == nullptr) {
				return nullptr;
			}
			const StringName name = p_pattern->bind->name;
			// In "[var a, var a]" the second bind finds "a" in the root's map and returns null, so
			// the array keeps one element. A top-level pattern has no root to test, as it can hold
			// no earlier bind.
			if (p_root && p_root->binds.has(name)) {
				push_error(vformat("Bind variable name \"%s\" was already used in this pattern.", name));
				return nullptr;
			}
			if (current_suite && current_suite->has_local(name)) {
				push_error(vformat("There's already a %s named \"%s\" in this scope.", current_suite->get_local(name).get_name(), name));
				return nullptr;
			}
			sub_root->binds[name] = p_pattern->bind;
			return p_pattern;
		}
		case Token::TK_BRACKET_OPEN: {
			// Switched on before the bracket is consumed, because advance() already reads the
			// token after it, which may be on a new line.
			push_multiline(true);
			advance();
			p_pattern->pattern_type = PatternNode::PT_ARRAY;
			while (!check(Token::TK_BRACKET_CLOSE) && !is_at_end()) {
				PatternNode *sub = parse_pattern(sub_root);
				if (sub) {
					// Tested before the flag is set, so a final ".." passes. In "[.., 1]" the 1 is
					// reported but still added to the array.
					if (p_pattern->rest_used) {
						push_error("The \"..\" pattern must be the last element in the pattern array.");
					} else if (sub->pattern_type == PatternNode::PT_REST) {
						p_pattern->rest_used = true;
					}
					p_pattern->array.push_back(sub);
				}
				if (!match(Token::TK_COMMA)) {
					break;
				}
			}
			consume(Token::TK_BRACKET_CLOSE, "Expected \"]\" to close the array pattern.");
			pop_multiline();
			return p_pattern;
		}
		case Token::TK_BRACE_OPEN: {
			push_multiline(true);
			advance();
			p_pattern->pattern_type = PatternNode::PT_DICTIONARY;
			do {
				// Tested at the top of each round, which allows both an empty "{}" and a comma
				// before the closing brace.
				if (check(Token::TK_BRACE_CLOSE) || is_at_end()) {
					break;
				}
				// Handled here because a rest entry has no key. It is stored as a pair with only a
				// value pattern, and "continue" moves on to the comma test.
				if (match(Token::TK_PERIOD_PERIOD)) {
					if (p_pattern->rest_used) {
						push_error("The \"..\" pattern must be the last element in the pattern dictionary.");
					} else {
						PatternNode *rest = alloc_node<PatternNode>();
						complete_extents(rest);
						rest->pattern_type = PatternNode::PT_REST;
						PatternNode::Pair pair;
						pair.value_pattern = rest;
						p_pattern->dictionary.push_back(pair);
						p_pattern->rest_used = true;
					}
					continue;
				}
				ExpressionNode *key = parse_expression(false);
				if (key == nullptr) {
					push_error("Expected expression as key for dictionary pattern.");
				}
				if (match(Token::TK_COLON)) {
					PatternNode *sub = parse_pattern(sub_root);
					if (sub == nullptr) {
						continue;
					}
					if (p_pattern->rest_used) {
						push_error("The \"..\" pattern must be the last element in the pattern dictionary.");
					} else if (sub->pattern_type == PatternNode::PT_REST) {
						push_error("The \"..\" pattern cannot be used as a value.");
					} else {
						PatternNode::Pair pair;
						pair.key = key;
						pair.value_pattern = sub;
						p_pattern->dictionary.push_back(pair);
					}
				} else {
					// A key without a colon is an entry with no value pattern.
					PatternNode::Pair pair;
					pair.key = key;
					p_pattern->dictionary.push_back(pair);
				}
			} while (match(Token::TK_COMMA));
			consume(Token::TK_BRACE_CLOSE, "Expected \"}\" to close the dictionary pattern.");
			pop_multiline();
			return p_pattern;
		}
		case Token::TK_PERIOD_PERIOD:
			advance();
			p_pattern->pattern_type = PatternNode::PT_REST;
			return p_pattern;
		case Token::TK_UNDERSCORE:
			advance();
			p_pattern->pattern_type = PatternNode::PT_WILDCARD;
			return p_pattern;
		default: {
			ExpressionNode *expression = parse_expression(false);
			if (expression == nullptr) {
				push_error("Expected expression for match pattern.");
				return nullptr;
			}
			if (expression->type == Node::LITERAL) {
				p_pattern->pattern_type = PatternNode::PT_LITERAL;
				p_pattern->literal = static_cast<LiteralNode *>(expression);
			} else {
				p_pattern->pattern_type = PatternNode::PT_EXPRESSION;
				p_pattern->expression = expression;
			}
			return p_pattern;
		}
	}
}
