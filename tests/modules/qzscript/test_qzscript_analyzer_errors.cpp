// Golden error lists of the analyzer: for each rule a small script and the errors it must get
// (message, line and column of the node named by the rules), one table per area.
#include "tests/modules/qzscript/qzscript_analyzer_test_support.h"
#include "tests/modules/qzscript/qzscript_parser_access.h"

#include <gtest/gtest.h>

using namespace qzscript_test;

namespace {

// A name after extends goes through two checks. A function or variable is refused by its kind,
// while a constant passes that check and must then hold a script or class, so C = 1 gets a
// different message. Dotted bases are walked one name at a time: A.In finds a class, A.K finds a
// constant that is no class, A.Nope finds nothing, and Node.Inner stops at Node because a native
// class has no nested types to search.
TEST(QZScriptAnalyzerErrors, ClassInheritance) {
	// Each row is a script followed by the errors it must produce. An error is given as a fragment
	// of the source, which occurrence of that fragment marks the position, and the message. An
	// empty list means the script must be accepted. Fragments often carry a trailing character to
	// pick the right spot: "f:" skips the declaration "func f()" and matches the use in "extends
	// f:". Keep this in mind when editing a script, since new text may add an earlier match.
	check_error_cases({
			// The inner class's member record is typed by its inheritance, so the member name check that
			// runs on untyped members does not repeat the report.
			{ "class Vector2:\n\tpass\n", { { "Vector2", 1, R"~(Class "Vector2" hides a built-in type.)~" } } },
			{ "class Node:\n\tpass\n", { { "Node", 1, R"~(Class "Node" hides a native class.)~" } } },
			{ "class A extends Nope:\n\tpass\n", { { "Nope", 1, R"~(Could not find base class "Nope".)~" } } },
			{ "func f():\n\tpass\nclass A extends f:\n\tpass\n", { { "f:", 1, R"~(Cannot use function "f" in extends chain.)~" } } },
			{ "var v = 1\nclass A extends v:\n\tpass\n", { { "v:", 1, R"~(Cannot use variable "v" in extends chain.)~" } } },
			{ "const C = 1\nclass A extends C:\n\tpass\n", { { "C:", 1, R"~(Constant "C" is not a preloaded script or class.)~" } } },
			// The second class is resolved with the first as its base; the first then finds itself.
			{ "class A extends B:\n\tpass\nclass B extends A:\n\tpass\n", { { "class A", 1, "Cyclic inheritance." } } },
			{ "class A:\n\tclass In:\n\t\tpass\nclass B extends A.In:\n\tpass\n", {} },
			{ "class A:\n\tconst K = 1\nclass B extends A.K:\n\tpass\n", { { "K:", 1, R"~(Identifier "K" is not a preloaded script or class.)~" } } },
			{ "class A:\n\tpass\nclass B extends A.Nope:\n\tpass\n", { { "Nope", 1, R"~(Could not find nested type "Nope".)~" } } },
			{ "extends Node\nclass B extends Node.Inner:\n\tpass\n", { { "Inner", 1, R"~(Cannot get nested types for extension from non-QZScript type "Node".)~" } } },
	});
}

// Members are compared with what the class inherits, and a script without extends inherits from
// RefCounted, which is why a plain "var script" collides. A variable may not reuse the name of a
// parent's function. For enums, 1.5 is constant but not an integer, while v is not constant at
// all, so the two fail with different messages.
TEST(QZScriptAnalyzerErrors, ClassMembers) {
	// In "A = B, B" the fragment "B," marks the use of B, because the declaration is followed by a
	// brace. That use is reported twice at the same place: once for reading an element before its
	// declaration, and once because the value then has no constant result.
	check_error_cases({
			{ "var script\n", { { "var", 1, R"~(Member "script" redefined (original in native class 'RefCounted'))~" } } },
			{ "var Node\n", { { "var", 1, R"~(The member "Node" shadows a native class.)~" } } },
			{ "class A:\n\tfunc f():\n\t\tpass\nclass B extends A:\n\tvar f\n", { { "var f", 1, R"~(The member "f" already exists in parent class A.)~" } } },
			// A function may override a function.
			{ "class A:\n\tfunc f():\n\t\tpass\nclass B extends A:\n\tfunc f():\n\t\tpass\n", {} },
			{ "enum E { A = 1.5 }\n", { { "1.5", 1, "Enum values must be integers." } } },
			{ "var v = 1\nenum E { A = v }\n", { { "v }", 1, "Enum values must be constant." } } },
			{ "enum E { A = B, B }\n", { { "B,", 1, "Cannot use another enum element before it was declared." }, { "B,", 1, "Enum values must be constant." } } },
			{ "enum { A = 1.5 }\n", { { "1.5", 1, "Enum values must be integers." } } },
	});
}

// Accessor problems are placed on the property's "var", not on the accessor function or its name.
// A getter must take no arguments and a setter must take one, so g(a) and s() fail on their
// signatures before types matter. For abstract classes, B implements f but not g, and the message
// names the missing A.g(); once every inherited abstract method has a body, as in the last row, B
// needs no annotation.
TEST(QZScriptAnalyzerErrors, ClassBodies) {
	check_error_cases({
			{ "var p: int:\n\tget = g\nfunc g() -> String:\n\treturn \"\"\n", { { "var", 1, R"~(Function with return type "String" cannot be used as getter for a property of type "int".)~" } } },
			{ "var p: int:\n\tget = nope\n", { { "var", 1, R"~(Getter "nope" not found.)~" } } },
			{ "var p: int:\n\tset = nope\n", { { "var", 1, R"~(Setter "nope" not found.)~" } } },
			{ "var p: int:\n\tget = g\nfunc g(a):\n\treturn 1\n", { { "var", 1, R"~(Function "g" cannot be used as getter because of its signature.)~" } } },
			{ "var p: int:\n\tset = s\nfunc s():\n\tpass\n", { { "var", 1, R"~(Function "s" cannot be used as setter because of its signature.)~" } } },
			{ "var p: int:\n\tset = s\nfunc s(v: String):\n\tpass\n", { { "var", 1, R"~(Function with argument type "String" cannot be used as setter for a property of type "int".)~" } } },
			// A Variant property accepts both accessors, which must then agree with each other.
			{ "var p:\n\tget = g, set = s\nfunc g() -> int:\n\treturn 1\nfunc s(v: String):\n\tpass\n", { { "var", 1, R"~(Getter with type "int" cannot be used along with setter of type "String".)~" } } },
			{ "class A:\n\t@abstract func f()\n", { { "class", 1, R"~(Class "A" is not abstract but contains abstract methods. Mark the class as "@abstract" or remove "@abstract" from all methods in this class.)~" } } },
			{ "@abstract\nclass A:\n\t@abstract func f()\n\t@abstract func g()\nclass B extends A:\n\tfunc f():\n\t\tpass\n", { { "class B", 1, R"~(Class "B" must implement "A.g()" and other inherited abstract methods or be marked as "@abstract".)~" } } },
			{ "@abstract\nclass A:\n\t@abstract func f()\nclass B extends A:\n\tfunc f():\n\t\tpass\n", {} },
	});
}

// A declared return type other than void obliges every path to return a value, and a lambda stored
// in a variable is held to the same rule. Constructors may spell out "-> void" but nothing else. A
// void function may return the call of another void function, since no value is passed on, whereas
// "return 1" is an error.
TEST(QZScriptAnalyzerErrors, Functions) {
	// The constant "a" returned as int is reported twice, at the literal when its conversion fails
	// and at the return statement for the mismatch. The int 1 returned as float converts and gives
	// no error.
	check_error_cases({
			{ "func f() -> int:\n\tpass\n", { { "func", 1, "Not all code paths return a value." } } },
			{ "func _init() -> int:\n\tpass\n", { { "->", 1, "Constructor cannot have an explicit return type." } } },
			{ "func _init() -> void:\n\tpass\n", {} },
			{ "static func _static_init() -> int:\n\tpass\n", { { "->", 1, "Static constructor cannot have an explicit return type." } } },
			{ "func f(...rest: int):\n\tpass\n", { { ": int", 1, R"~(The rest parameter type must be "Array", but "int" is specified.)~" } } },
			{ "func f(...rest: Array[int]):\n\tpass\n", { { ": Array", 1, "Typed arrays are currently not supported for the rest parameter." } } },
			{ "func f(...rest: Array):\n\tpass\n", {} },
			{ "@abstract\nclass A:\n\t@abstract func f():\n\t\tpass\n", { { "pass", 1, "An abstract function cannot have a body." } } },
			{ "func f() -> void:\n\treturn 1\n", { { "return", 1, "A void function cannot return a value." } } },
			{ "func g() -> void:\n\tpass\nfunc f() -> void:\n\treturn g()\n", {} },
			{ "func f() -> int:\n\treturn \"a\"\n", { { "\"a\"", 1, R"~(Cannot return a value of type "String" as "int".)~" }, { "return", 1, R"~(Cannot return value of type "String" because the function return type is "int".)~" } } },
			{ "func f() -> float:\n\treturn 1\n", {} },
			{ "var l = func() -> int:\n\tpass\n", { { "func", 1, "Not all code paths return a value." } } },
	});
}

// The range() rows sit just outside its limits, with no argument and with four, where one to three
// are allowed. In the loops over c and o the second occurrence is wanted, because the first "c:"
// or "o:" is the parameter declaration. A loop variable's own type is checked against the element
// type, so int cannot walk an Array[String]. A dictionary pattern accepts the literal key "k" but
// not the parameter k, whose value is unknown during analysis.
TEST(QZScriptAnalyzerErrors, Statements) {
	check_error_cases({
			{ "func f():\n\tassert(true, 1)\n", { { "1)", 1, "Expected string for assert error message." } } },
			{ "func f():\n\tfor i in range():\n\t\tpass\n", { { "range", 1, R"~(Invalid call for "range()" function. Expected at least 1 argument, none given.)~" } } },
			{ "func f():\n\tfor i in range(1, 2, 3, 4):\n\t\tpass\n", { { "range", 1, R"~(Invalid call for "range()" function. Expected at most 3 arguments, 4 given.)~" } } },
			{ "func f(c: Callable):\n\tfor x in c:\n\t\tpass\n", { { "c:", 2, R"~(Unable to iterate on value of type "Callable".)~" } } },
			{ "func f(o: Object):\n\tfor x in o:\n\t\tpass\n", { { "o:", 2, R"~(Unable to iterate on object of type "Object".)~" } } },
			{ "func f(a: Array[String]):\n\tfor x: int in a:\n\t\tpass\n", { { ": int", 1, R"~(Unable to iterate on value of type "Array[String]" with variable of type "int".)~" } } },
			{ "func f(v):\n\tmatch v:\n\t\t{\"k\": 1}:\n\t\t\tpass\n", {} },
			{ "func f(v, k):\n\tmatch v:\n\t\t{k: 1}:\n\t\t\tpass\n", { { "k:", 1, "Expression in dictionary pattern key must be a constant." } } },
	});
}

// A mismatched constant yields two errors at the same position, one from converting the value and
// one from the declaration. Container literals are checked slot by slot: in Dictionary[String,
// int] the key 1 fails against String, and the value "b" fails against int, each with its own
// wording. Numbers convert in both directions, so 1.5 is accepted for an int variable.
TEST(QZScriptAnalyzerErrors, Declarations) {
	// Inference with ":=" needs a value with a known type. It fails for null in a variable and for
	// u, which was declared with "=" and so has no set type, yet a constant may be inferred from
	// null. A call to a script function is never a constant expression, even when its body just
	// returns 1, while Array([1]) is accepted as one.
	check_error_cases({
			{ "var s: String = 1\n", { { "1", 1, R"~(Cannot assign a value of type "int" as "String".)~" }, { "1", 1, R"~(Cannot assign a value of type int to variable "s" with specified type String.)~" } } },
			{ "var f: float = 1\nvar i: int = 1.5\n", {} },
			{ "var x := null\n", { { "null", 1, R"~(Cannot infer the type of "x" variable because the value is "null".)~" } } },
			{ "const X := null\n", {} },
			{ "func f():\n\tvar u = 1\n\tvar x := u\n", { { "u\n", 1, R"~(Cannot infer the type of "x" variable because the value doesn't have a set type.)~" } } },
			{ "func g():\n\treturn 1\nconst X = g()\n", { { "g()\n", 1, R"~(Assigned value for constant "X" isn't a constant expression.)~" } } },
			{ "const X = [1, 2]\nconst Y = Array([1])\n", {} },
			{ "var a: Array[int] = [1, \"x\"]\n", { { "\"x\"", 1, R"~(Cannot include a value of type "String" as "int".)~" }, { "\"x\"", 1, R"~(Cannot have an element of type "String" in an array of type "Array[int]".)~" } } },
			{ "var d: Dictionary[String, int] = {1: 2}\n", { { "1:", 1, R"~(Cannot include a value of type "int" as "String".)~" }, { "1:", 1, R"~(Cannot have a key of type "int" in a dictionary of type "Dictionary[String, int]".)~" } } },
			{ "var d: Dictionary[String, int] = {\"a\": \"b\"}\n", { { "\"b\"", 1, R"~(Cannot include a value of type "String" as "int".)~" }, { "\"b\"", 1, R"~(Cannot have a value of type "String" in a dictionary of type "Dictionary[String, int]".)~" } } },
	});
}

// Writing to an element of a constant array counts as assigning to the constant. A variable
// declared with ":=" keeps the type of its first value, so x := 5 refuses "s", while x = 5 accepts
// it.
TEST(QZScriptAnalyzerErrors, Assignments) {
	// The last two rows mark the limit for object types. A Node may be assigned to a Node2D
	// variable, because the value could be of the derived class, but an int can never be a Node.
	// That int is a parameter and not a constant, so it produces one error where the constant
	// 5-to-String style of mismatch produces two.
	check_error_cases({
			{ "const C = 1\nfunc f():\n\tC = 2\n", { { "C =", 2, "Cannot assign a new value to a constant." } } },
			{ "const A = [1]\nfunc f():\n\tA[0] = 2\n", { { "A[0]", 1, "Cannot assign a new value to a constant." } } },
			{ "func f():\n\tvar x := 5\n\tx = \"s\"\n", { { "\"s\"", 1, R"~(Cannot assign a value of type "String" as "int".)~" }, { "\"s\"", 1, R"~(Value of type "String" cannot be assigned to a variable of type "int".)~" } } },
			{ "func f():\n\tvar x = 5\n\tx = \"s\"\n", {} },
			{ "func f():\n\tvar s: String = \"\"\n\ts += 1\n", { { "s +=", 1, R"~(Invalid operands "String" and "int" for assignment operator.)~" } } },
			{ "func f(u):\n\tvar s: String = \"\"\n\ts += u\n", {} },
			{ "func f(n: Node):\n\tvar m: Node2D = n\n", {} },
			{ "func f(i: int):\n\tvar n: Node = i\n", { { "i\n", 1, R"~(Cannot assign a value of type int to variable "n" with specified type Node.)~" } } },
	});
}

// The same rule words its error differently depending on what is known. With two constants, "a" +
// 1 is evaluated and the failed evaluation is reported; with typed parameters, a + b is judged by
// the types int and String. An operand without a set type, such as c in c + b, is let through. The
// node shorthands need a class derived from Node and a non-static function, and each condition has
// a row that breaks it.
TEST(QZScriptAnalyzerErrors, Expressions) {
	// The operator's name is taken from Variant, so the expected message follows whatever name
	// Variant uses for negation. It is joined in at run time, which is why that row uses escaped
	// quotes and not a raw string.
	const String negate = Variant::get_operator_name(Variant::OP_NEGATE);
	// In the dictionary row, "a" and &"a" count as the same key although one is a String and the
	// other a StringName, so the second is reported as a duplicate. An untyped array constant is
	// not an Array[int] even when its elements are all ints.
	check_error_cases({
			{ "var x = \"a\" + 1\n", { { "\"a\"", 1, "Invalid operands to operator +, String and int." } } },
			{ "func f(a: int, b: String):\n\tvar c = a + b\n", { { "a + b", 1, R"~(Invalid operands "int" and "String" for "+" operator.)~" } } },
			{ "func f(b: String):\n\tvar c = 1\n\tvar d = c + b\n", {} },
			{ "func f(x):\n\tvar a = x == null\n\tvar b = \"%d\" % x\n", {} },
			{ "func f(s: String):\n\tvar c = -s\n", { { "-s", 1, "Invalid operand of type \"String\" for unary operator \"" + utf8(negate) + "\"." } } },
			{ "var x = 5 is String\n", { { "5", 1, R"~(Expression is of type "int" so it can't be of type "String".)~" } } },
			{ "const A = [1]\nvar x = A is Array[int]\n", { { "A is", 1, R"~(Expression is of type "Array" so it can't be of type "Array[int]".)~" } } },
			{ "var x = \"a\" as Node\n", { { "as", 1, R"~(Invalid cast. Cannot convert from "String" to "Node".)~" } } },
			{ "var x = 1.5 as int\n", {} },
			{ "var d = {\"a\": 1, &\"a\": 2}\n", { { "&\"a\"", 1, R"~(Key "a" was already used in this dictionary (at line 1).)~" } } },
			{ "var n = $Foo\n", { { "$", 1, R"~(Cannot use shorthand "get_node()" notation ("$") on a class that isn't a node.)~" } } },
			{ "extends Node\nstatic func f():\n\tvar n = %Foo\n", { { "%", 1, R"~(Cannot use shorthand "get_node()" notation ("%") in a static function.)~" } } },
			{ "extends Node\nfunc f():\n\tvar n = $Foo\n", {} },
			{ "var v = 1\nvar p = preload(v)\n", { { "v)", 1, "Preloaded path must be a constant string." } } },
	});
}

// A type name used as a value gets two errors for int, first as a type standing alone and then as
// an unknown identifier, but one for Variant. The static rows cover variables, signals and
// functions. A lambda inside a static function is bound by the same limit, and the message names
// the enclosing f(), not the lambda. A static variable's initializer has no function to name, so
// it has its own wording.
TEST(QZScriptAnalyzerErrors, Identifiers) {
	check_error_cases({
			{ "var x = int\n", { { "int", 1, "Builtin type cannot be used as a name on its own." }, { "int", 1, R"~(Identifier "int" not declared in the current scope.)~" } } },
			{ "var x = Variant\n", { { "Variant", 1, R"~(Identifier "Variant" not declared in the current scope.)~" } } },
			{ "var x = nope\n", { { "nope", 1, R"~(Identifier "nope" not declared in the current scope.)~" } } },
			{ "var m = 1\nstatic func f():\n\tvar y = m\n", { { "m\n", 1, R"~(Cannot access non-static variable "m" from the static function "f()".)~" } } },
			{ "signal s\nstatic func f():\n\tvar y = s\n", { { "s\n", 2, R"~(Cannot access signal "s" from the static function "f()".)~" } } },
			{ "func g():\n\tpass\nstatic func f():\n\tvar l = func(): return g\n", { { "g\n", 1, R"~(Cannot access non-static function "g" from the static function "f()".)~" } } },
			{ "var m = 1\nstatic var s = m\n", { { "m\n", 1, R"~(Cannot access non-static variable "m" from a static variable initializer.)~" } } },
			{ "static var s = 1\nstatic func f():\n\tvar y = s\n", {} },
	});
}

TEST(QZScriptAnalyzerErrors, Subscripts) {
	// The constant base in 5[0] is actually indexed, so the error quotes the values and sits on
	// the index. The base i in i[0] has just a type, so the error names int and covers the whole
	// subscript.
	check_error_cases({
			{ "func f(v: Vector2):\n\tvar y = v.nope\n", { { "nope", 1, R"~(Cannot find member "nope" in base "Vector2".)~" }, { "nope", 1, R"~(Cannot find member "nope" in base "Vector2".)~" } } },
			{ "func f(n: Node):\n\tvar y = n.nope\n", {} },
			{ "func f(a: Array[int]):\n\tvar y = a[\"x\"]\n", { { "\"x\"", 1, R"~(Invalid index type "String" for a base of type "Array[int]".)~" } } },
			{ "var x = 5[0]\n", { { "0]", 1, R"~(Cannot get index "0" from "5".)~" } } },
			{ "func f(i: int):\n\tvar y = i[0]\n", { { "i[0]", 1, R"~(Cannot use subscript operator on a base of type "int".)~" } } },
			{ "func f(o: Object):\n\tvar y = o[1]\n", { { "1]", 1, R"~(Only "String" or "StringName" can be used as index for type "Object", but received "int".)~" } } },
			{ "func f(d: Dictionary[int, int]):\n\tvar y = d.key\n", { { "key", 1, R"~(Cannot find member "key" in base "Dictionary[int, int]".)~" } } },
			{ "func f(d: Dictionary[String, int]):\n\tvar y = d.key\n", {} },
	});
}

// Argument counts are checked against the required and total parameters. For g(a, b = 1) that is
// one to two: g() is reported at the call, and g(1, 2, 3) at the first surplus argument, the 3.
// A.new() uses the limits of _init, or zero arguments when the class has none.
TEST(QZScriptAnalyzerErrors, Calls) {
	// A call on a class name reaches static functions, while an instance function needs an object.
	// An enum behaves as a read-only Dictionary: keys() is allowed, clear() is refused because it
	// would modify it, and an unknown name is reported both as a missing Dictionary method and as
	// a missing static function. A void function such as print() may stand as a statement but not
	// supply a value.
	check_error_cases({
			{ "var x = Object()\n", { { "Object", 1, R"~(Invalid constructor "Object()", use "Object.new()" instead.)~" } } },
			{ "var v = Vector2(1, \"a\")\n", { { "Vector2", 1, R"~(No constructor of "Vector2" matches the signature "Vector2(int, String)".)~" } } },
			{ "func f(s: String):\n\tvar v = Vector2(1, s)\n", { { "Vector2", 1, R"~(No constructor of "Vector2" matches the signature "Vector2(int, String)".)~" } } },
			{ "func f():\n\tvar x = print(1)\n", { { "print", 1, R"~(Cannot get return value of call to "print()" because it returns "void".)~" } } },
			{ "func f():\n\tprint(1)\n", {} },
			{ "func f():\n\tnope()\n", { { "nope", 1, R"~(Function "nope()" not found in base self.)~" } } },
			{ "func g(a, b = 1):\n\tpass\nfunc f():\n\tg()\n\tg(1, 2, 3)\n", { { "g()\n", 1, R"~(Too few arguments for "g()" call. Expected at least 1 but received 0.)~" }, { "3)", 1, R"~(Too many arguments for "g()" call. Expected at most 2 but received 3.)~" } } },
			{ "func g(a: int):\n\tpass\nfunc f():\n\tg(\"s\")\n", { { "\"s\"", 1, R"~(Cannot pass a value of type "String" as "int".)~" }, { "\"s\"", 1, R"~(Invalid argument for "g()" function: argument 1 should be "int" but is "String".)~" } } },
			{ "func g(a: Node2D):\n\tpass\nfunc f(n: Node):\n\tg(n)\n", {} },
			{ "func g():\n\tpass\nstatic func f():\n\tg()\n", { { "g()\n", 1, R"~(Cannot call non-static function "g()" from the static function "f()".)~" } } },
			{ "class A:\n\tfunc g():\n\t\tpass\nfunc f():\n\tA.g()\n", { { "A.g", 1, R"~(Cannot call non-static function "g()" on the class "A" directly. Make an instance instead.)~" } } },
			{ "class A:\n\tstatic func g():\n\t\tpass\nfunc f():\n\tA.g()\n", {} },
			{ "class A:\n\tpass\nfunc f():\n\tA.nope()\n", { { "A.nope", 1, R"~(Static function "nope()" not found in base "A".)~" } } },
			// The class has a member of that name that is no function: the signature lookup says so first.
			{ "var c: Callable\nfunc f():\n\tc()\n", { { "c()", 1, R"~(Member "c" is not a function.)~" }, { "c()", 1, R"~(Name "c" is a Callable. You can call it with "c.call()" instead.)~" } } },
			{ "var c: int\nfunc f():\n\tc()\n", { { "c()", 1, R"~(Member "c" is not a function.)~" }, { "c()", 1, R"~(Name "c" called as a function but is a "int".)~" } } },
			// The name is looked up as a member of the hard base first, which reports it too.
			{ "func f(v: Vector2):\n\tv.nope()\n", { { "nope", 1, R"~(Cannot find member "nope" in base "Vector2".)~" }, { "v.nope", 1, R"~(Function "nope()" not found in base Vector2.)~" } } },
			{ "func f(v):\n\tv.nope()\n", {} },
			{ "enum E { A }\nfunc f():\n\tE.nope()\n", { { "E.nope", 1, R"~(Enums only have Dictionary built-in methods. Function "nope()" does not exist for enum "E".)~" }, { "E.nope", 1, R"~(Static function "nope()" not found in base "script.qz.E".)~" } } },
			{ "enum E { A }\nfunc f():\n\tE.clear()\n", { { "E.clear", 1, R"~(Cannot call non-const Dictionary function "clear()" on enum "E".)~" } } },
			{ "enum E { A }\nfunc f():\n\tvar k = E.keys()\n", {} },
			{ "func f():\n\tvar l = func():\n\t\tsuper()\n", { { "super", 1, "Cannot use `super()` inside a lambda." }, { "super", 1, R"~(Function "<anonymous>()" not found in base RefCounted.)~" } } },
			{ "@abstract\nclass A:\n\tpass\nfunc f():\n\tvar a = A.new()\n", { { "A.new", 1, R"~(Cannot construct abstract class "A".)~" } } },
			{ "class A:\n\tpass\nfunc f():\n\tvar a = A.new(1)\n", { { "1)", 1, R"~(Too many arguments for "new()" call. Expected at most 0 but received 1.)~" } } },
			{ "class A:\n\tfunc _init(a, b = 1):\n\t\tpass\nfunc f():\n\tvar a = A.new(1)\n\tvar b = A.new(1, 2)\n", {} },
	});
}

// Annotation arguments must be known during analysis. The constant M folds to 10 and is accepted,
// while the variable v is refused even though its initializer is a literal. Arguments are numbered
// from one, so v in (0, v) is argument 2.
TEST(QZScriptAnalyzerErrors, Annotations) {
	check_error_cases({
			{ "var v = 1\n@export_range(0, v) var x: int\n", { { "v)", 1, R"~(Argument 2 of annotation "@export_range" isn't a constant expression.)~" } } },
			{ "const M = 2 * 5\n@export_range(0, M) var x: int\n", {} },
	});
}

} // namespace

namespace {

// Several rows show one mistake causing a second report. Color8(1) has one argument where at least
// three are needed, and because the call then has no constant result, the constant declaration
// fails too. With valid constant arguments, Color8, char and len are evaluated during analysis and
// may initialize constants.
TEST(QZScriptAnalyzerErrors, MoreRules) {
	// In the coroutine row, g awaits a signal, which makes it a coroutine. Using its result
	// without await is an error, but calling it as a bare statement or with await is fine. The
	// fragment runs on into the next line so that it matches the first of the three calls.
	check_error_cases({
			{ "class A extends A:\n\tpass\n", { { "class", 1, "Cyclic inheritance." } } },
			{ "func f():\n\tconst K = 1\n\tvar v: K\n", { { "K\n", 1, R"~(Local constant "K" is not a valid type.)~" } } },
			{ "var x = null.foo\n", { { "foo", 1, R"~(Cannot get property "foo" on a null object.)~" }, { "foo", 1, R"~(Cannot find member "foo" in base "null".)~" } } },
			{ "enum E { A }\nvar x = E.A.foo\n", { { "foo", 1, "Cannot get property from enum value." } } },
			{ "enum E { A }\nfunc f():\n\tE.A.keys()\n", { { "E.A.keys", 1, "Cannot call function on enum value." }, { "keys", 1, "Cannot get property from enum value." } } },
			{ "const C = Color8(1)\n", { { "Color8", 1, R"~(Too few arguments for "Color8()" call. Expected at least 3 but received 1.)~" }, { "Color8", 1, R"~(Assigned value for constant "C" isn't a constant expression.)~" } } },
			{ "const C = Color8(255, 0, 0)\nconst S = char(65)\nconst N = len(\"ab\")\n", {} },
			// An array literal is not constant while typing, and folding on demand only builds containers.
			{ "const N = len([1, 2])\n", { { "len", 1, R"~(Assigned value for constant "N" isn't a constant expression.)~" } } },
			{ "var s = char(-1)\n", { { "-1", 1, R"~(Invalid argument for "char()" function: Expected an integer between 0 and 2^32 - 1.)~" } } },
			{ "signal done\nfunc g():\n\tawait done\nfunc f():\n\tvar x = g()\n\tg()\n\tvar y = await g()\n", { { "g()\n\tg", 1, R"~(Function "g()" is a coroutine, so it must be called with "await".)~" } } },
			{ "@abstract\nclass A:\n\t@abstract func f()\nclass B extends A:\n\tfunc f():\n\t\tsuper()\n", { { "super", 1, R"~(Cannot call the parent class' abstract function "f()" because it hasn't been defined.)~" } } },
			{ "func f(x: int):\n\tvar y = x is Node\n", { { "x is", 1, R"~(Expression is of type "int" so it can't be of type "Node".)~" } } },
			// A weak operand of an impossible test only loses its static type.
			{ "func f():\n\tvar x = 1\n\tvar y = x is Node\n", {} },
	});
}

} // namespace

namespace {

TEST(QZScriptAnalyzerErrors, StatementsAndAccessors) {
	check_error_cases({
			// An inline getter takes the property's annotation as its return type.
			{ "var p: int:\n\tget:\n\t\tpass\n", { { "get", 1, "Not all code paths return a value." } } },
			{ "var p: int:\n\tget:\n\t\treturn 1\n\tset(value):\n\t\tpass\n", {} },
			{ "func g():\n\treturn 1\nfunc f(v):\n\tmatch v:\n\t\tg():\n\t\t\tpass\n", { { "g():\n", 2, R"~(Expression in match pattern must be a constant expression, an identifier, or an attribute access ("A.B").)~" } } },
			{ "enum E { A }\nfunc f(v, w):\n\tmatch v:\n\t\tE.A, w:\n\t\t\tpass\n", {} },
			{ "var p = preload(\"missing.zres\")\n", { { "\"missing", 1, R"~(Preload file "res://missing.zres" does not exist.)~" } } },
			{ "var p = preload(1)\n", { { "1)", 1, "Preloaded path must be a constant string." } } },
	});
}

// This test looks at the analyzed tree and not at messages: it checks which nodes are marked for
// conversion at run time and which values were already converted during analysis.
TEST(QZScriptAnalyzerErrors, ConversionFlags) {
	Analysis analysis = analyze_text("func f(untyped: Array) -> float:\n\tfor i: int in [1, 2]:\n\t\tpass\n\tfor j: int in untyped:\n\t\tpass\n\tvar x: int = untyped[0]\n\treturn 1\n");
	// The flags below describe a finished analysis, so an unexpected error stops the test here.
	ASSERT_EQ(analysis.errors, std::vector<std::string>());
	QZScriptParserTestAccess access(*analysis.parser);
	std::vector<const QZScriptParser::ForNode *> loops;
	const QZScriptParser::ReturnNode *returned = nullptr;
	const QZScriptParser::VariableNode *x = nullptr;
	// The list starts at the newest node and next leads to older ones, so nodes turn up in reverse
	// order of creation.
	for (QZScriptParser::Node *node = access.newest_node(); node; node = node->next) {
		if (node->type == QZScriptParser::Node::FOR) {
			// Inserting at the front restores source order: loops[0] is the loop over [1, 2] and
			// loops[1] the loop over the untyped parameter.
			loops.insert(loops.begin(), static_cast<QZScriptParser::ForNode *>(node));
		} else if (node->type == QZScriptParser::Node::RETURN) {
			// The script has a single return statement, so there is nothing to choose between; a
			// second one would make the older node win.
			returned = static_cast<QZScriptParser::ReturnNode *>(node);
		} else if (node->type == QZScriptParser::Node::VARIABLE) {
			x = static_cast<QZScriptParser::VariableNode *>(node);
		}
	}
	// Both loops must have been found before they are indexed below.
	ASSERT_EQ(loops.size(), 2u);
	// The literal becomes an int array; the elements of both lists are untyped when the loop
	// variable's type is decided, so both loops convert at run time.
	EXPECT_EQ(utf8(loops[0]->list->get_datatype().to_string()), "Array[int]");
	EXPECT_TRUE(loops[0]->use_conversion_assign);
	EXPECT_TRUE(loops[1]->use_conversion_assign);
	ASSERT_NE(x, nullptr);
	// An element of an untyped array has no known type, so assigning untyped[0] to an int variable
	// is accepted but has to be converted when the script runs.
	EXPECT_TRUE(x->use_conversion_assign);
	// A constant int returned as float is converted now, so no run-time conversion is needed.
	ASSERT_NE(returned, nullptr);
	EXPECT_FALSE(returned->use_conversion_assign);
	// The literal 1 starts as an int; the stored value must have become a FLOAT to match the
	// declared return type.
	EXPECT_EQ(returned->return_value->reduced_value.get_type(), Variant::FLOAT);
}

} // namespace
