// ShaderExpression: the evaluator of #if and #elif conditions. The general Expression grammar over a
// narrower lexical form: integers (decimal, hexadecimal, binary), true and false, names and the
// arithmetic, comparison and logic operators; no floats, strings, containers or member access.
#pragma once

#include "core/math/expression.h"

class ShaderExpression : public Expression {
	ZCLASS(ShaderExpression, Expression);

protected:
	Error _read_token(Token &r_token) override;

public:
	// As Expression::parse, and a condition must end where the parsed expression ends: whatever
	// follows it ("1 2") is reported instead of being ignored.
	Error parse(const String &p_expression, const Vector<String> &p_input_names = Vector<String>());
};
