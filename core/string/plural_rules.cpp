// PluralRules: parsing of the rules text, the test tree cut at top-level conditional operators,
// and its evaluation through the expression engine with constant calls only.
#include "core/string/plural_rules.h"

#include "core/errors/error_macros.h"
#include "core/math/expression.h"
#include "core/os/memory.h"
#include "core/variant/variant.h"

namespace {

// The one input name every test is parsed with.
const Vector<String> &plural_input_names() {
	static const Vector<String> names = { "n" };
	return names;
}

} // namespace

PluralRules *PluralRules::parse(const String &p_rules) {
	const int nplurals_eq = p_rules.find("=");
	CHECK_FAIL_V_MSG(nplurals_eq == -1, nullptr, "Invalid plural rules format. Missing equal sign for `nplurals`.");

	const int nplurals_semi_col = p_rules.find(";", nplurals_eq);
	CHECK_FAIL_V_MSG(nplurals_semi_col == -1, nullptr, "Invalid plural rules format. Missing semicolon for `nplurals`.");

	const String nplurals_str = p_rules.substr(nplurals_eq + 1, nplurals_semi_col - (nplurals_eq + 1)).strip_edges();
	CHECK_FAIL_V_MSG(!nplurals_str.is_valid_int(), nullptr, "Invalid plural rules format. `nplurals` should be an integer.");

	const int64_t nplurals = nplurals_str.to_int();
	CHECK_FAIL_V_MSG(nplurals < 1, nullptr, "Invalid plural rules format. `nplurals` should be at least 1.");

	const int expression_eq = p_rules.find("=", nplurals_semi_col + 1);
	CHECK_FAIL_V_MSG(expression_eq == -1, nullptr, "Invalid plural rules format. Missing equal sign for `plural`.");

	int expression_end = p_rules.rfind(";");
	if (expression_end <= expression_eq) {
		WARN_MSG("Invalid plural rules format. Missing semicolon at the end of `plural` expression. Assuming ends at the end of the string.");
		expression_end = p_rules.length();
	}

	const int expression_start = expression_eq + 1;
	CHECK_FAIL_V_MSG(expression_end <= expression_start, nullptr, "Invalid plural rules format. `plural` expression is empty.");

	const String rule_text = p_rules.substr(expression_start, expression_end - expression_start).strip_edges();
	Ref<EQNode> tests;
	tests.instantiate();
	CHECK_FAIL_V_MSG(!_build_test_tree(rule_text, tests, 0), nullptr, "Invalid plural rules format. Unmatched `?` or `:`, or conditions nested too deeply, in `plural` expression.");

	// Counts above the int range are clamped by the caller's type; nplurals beyond it is no use.
	return memnew(PluralRules(int(MIN(nplurals, int64_t(INT32_MAX))), rule_text, tests));
}

bool PluralRules::_build_test_tree(const String &p_text, const Ref<EQNode> &p_node, int p_depth) {
	if (p_depth > MAX_CONDITIONAL_DEPTH) {
		return false;
	}
	String text = p_text;
	const int len = text.length();

	// A pair of parentheses around the whole text is dropped.
	if (len >= 2 && text[0] == U'(' && text[len - 1] == U')') {
		int count = 0;
		for (int i = 1; i < len - 1 && count >= 0; i++) {
			if (text[i] == U'(') {
				count++;
			} else if (text[i] == U')') {
				count--;
			}
		}
		if (count == 0) {
			text = text.substr(1, len - 2);
		}
	}

	// The first "?" outside parentheses and the ":" that closes it: conditionals nested in the
	// true branch open further "?" that their own ":" close first.
	int q = -1;
	int c = -1;
	int depth = 0;
	int open_questions = 0;
	for (int i = 0; i < text.length(); i++) {
		const char32_t ch = text[i];
		if (ch == U'(') {
			depth++;
		} else if (ch == U')') {
			depth--;
		} else if (depth == 0 && ch == U'?') {
			if (q == -1) {
				q = i;
			}
			open_questions++;
		} else if (depth == 0 && ch == U':') {
			if (q == -1) {
				return false; // A ":" without its "?".
			}
			open_questions--;
			if (open_questions == 0) {
				c = i;
				break;
			}
		}
	}

	if (q == -1) {
		p_node->expression = text.strip_edges();
		return true;
	}
	if (c == -1) {
		return false; // A "?" without its ":".
	}
	p_node->expression = text.substr(0, q).strip_edges();
	p_node->on_true.instantiate();
	p_node->on_false.instantiate();
	return _build_test_tree(text.substr(q + 1, c - q - 1).strip_edges(), p_node->on_true, p_depth + 1) &&
			_build_test_tree(text.substr(c + 1).strip_edges(), p_node->on_false, p_depth + 1);
}

int PluralRules::_eq_test(const Array &p_inputs, const Ref<EQNode> &p_node, const Variant &p_result) {
	if (p_node.is_null()) {
		return int(p_result);
	}
	if (p_node->parsed.is_null()) {
		p_node->parsed.instantiate();
		p_node->parse_error = p_node->parsed->parse(p_node->expression, plural_input_names());
	}
	const Ref<Expression> &expr = p_node->parsed;
	// A text the engine rejects is reported for every count that reaches it (results are memoised).
	const Error err = p_node->parse_error;
	CHECK_FAIL_V_MSG(err != OK, 0, vformat("Cannot parse expression \"%s\". Error: %s", p_node->expression, expr->get_error_text()));

	// Rule texts come from catalogues: only constant calls may run.
	const Variant result = expr->execute(p_inputs, nullptr, true, true);
	CHECK_FAIL_V_MSG(expr->has_execute_failed(), 0, vformat("Cannot evaluate expression \"%s\".", p_node->expression));

	return _eq_test(p_inputs, result.booleanize() ? p_node->on_true : p_node->on_false, result);
}

int PluralRules::evaluate(int p_n) {
	if (const int *cached = cache.getptr(p_n)) {
		return *cached;
	}
	Array inputs;
	inputs.push_back(p_n);
	const int result = _eq_test(inputs, tests, 0);
	cache.insert(p_n, result);
	return result;
}

PluralRules::PluralRules(int p_nplurals, const String &p_rule_text, const Ref<EQNode> &p_tests) :
		nplurals(p_nplurals), rule_text(p_rule_text), tests(p_tests) {}

PluralRules::~PluralRules() {}
