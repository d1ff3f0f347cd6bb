// PluralRules: a gettext plural-rules text ("nplurals=2; plural=(n != 1);") turned into a tree of
// conditional tests whose conditions and values the expression engine evaluates for a count n; each
// node is parsed once and the last 64 counts are remembered. A catalogue owns one and asks it which plural form to show.
#pragma once

#include "core/object/object.h"
#include "core/math/expression.h"
#include "core/object/ref_counted.h"
#include "core/string/ustring.h"
#include "core/templates/lru.h"

class PluralRules : public Object {
	ZCLASS(PluralRules, Object);

public:
	// Bound on nested conditional operators (and so on the tree's depth): the rules of real
	// languages need a handful; rule texts come from catalogues and must not exhaust the stack.
	static constexpr int MAX_CONDITIONAL_DEPTH = 64;

	// One node of the test tree: a test with both branches, or a leaf whose expression is the value.
	// The node's text is parsed once, on its first evaluation, and the parse is kept with its result.
	struct EQNode : public RefCounted {
		String expression;
		Ref<EQNode> on_true;
		Ref<EQNode> on_false;
		Ref<Expression> parsed;
		Error parse_error = OK;
	};

private:
	LRUCache<int, int> cache{ 64 };
	int nplurals = 1;
	String rule_text;
	Ref<EQNode> tests;

	// Fills p_node from p_text; false when a "?" or ":" has no partner or the nesting is too deep.
	static bool _build_test_tree(const String &p_text, const Ref<EQNode> &p_node, int p_depth);
	int _eq_test(const Array &p_inputs, const Ref<EQNode> &p_node, const Variant &p_result);

	PluralRules(int p_nplurals, const String &p_rule_text, const Ref<EQNode> &p_tests);

public:
	// A new object for the rules text, or null after printing why it is malformed.
	static PluralRules *parse(const String &p_rules);

	// The index of the plural form for the count p_n (not checked against the form count).
	int evaluate(int p_n);

	int get_nplurals() const { return nplurals; }
	String get_rule_text() const { return rule_text; }

	~PluralRules() override;
};
