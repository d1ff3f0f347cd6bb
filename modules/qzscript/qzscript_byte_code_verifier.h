// Checks and prints finished byte code. The verifier proves what the interpreter takes on trust
// (operand kinds and indices, jump targets, counts, the final end instruction); the generator
// runs it on every function in debug builds and the tests run it on everything they assemble.
#pragma once

#include "core/string/ustring.h"
#include "core/templates/vector.h"

class QZScriptFunction;

class QZScriptByteCodeVerifier {
public:
	// True when the code is well formed; otherwise the problems found, one text each.
	static bool verify(const QZScriptFunction *p_function, Vector<String> *r_problems = nullptr);
	// One line per instruction: position, name and operands ("stack(3)", "const(0)", "member(1)",
	// "self", "class", "nil", "type(INT)", "name(foo)", "jump(12)", table indices as "#n"...).
	static String disassemble(const QZScriptFunction *p_function);
};
