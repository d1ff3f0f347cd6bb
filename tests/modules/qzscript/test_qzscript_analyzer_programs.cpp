// The benchmark programs of the script VM analyse without errors. In the typed versions every
// declaration written with a type is hard (so the compiler can choose typed instructions); in the
// untyped versions variables and parameters stay weak.
#include "tests/modules/qzscript/qzscript_analyzer_test_support.h"
#include "tests/modules/qzscript/qzscript_parser_access.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace qzscript_test;
using P = QZScriptParser;

namespace {

const char *const analyzer_program_names[] = { "binary_trees", "fib", "lambdas", "loop_int", "method_calls", "nbody", "nbody_vector3", "word_freq" };

std::string read_program(const std::string &p_file) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/qzscript/analyzer/programs/" + p_file, std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	EXPECT_FALSE(text.str().empty()) << p_file;
	return text.str();
}

// Every declaration of the tree: member and local variables, constants, parameters, and for-loop
// variables (by their identifier), with whether a type was written for it.
struct AnalyzerDeclaration {
	std::string name;
	int line = 0;
	bool annotated = false;
	P::DataType type;
	bool is_loop_variable = false;
};

std::vector<AnalyzerDeclaration> declarations_of(QZScriptParser &p_parser) {
	std::vector<AnalyzerDeclaration> result;
	QZScriptParserTestAccess access(p_parser);
	for (P::Node *node = access.newest_node(); node; node = node->next) {
		if (node->type == P::Node::VARIABLE || node->type == P::Node::CONSTANT || node->type == P::Node::PARAMETER) {
			const P::AssignableNode *assignable = static_cast<const P::AssignableNode *>(node);
			if (assignable->identifier == nullptr) {
				continue;
			}
			result.push_back({ utf8(String(assignable->identifier->name)), node->start_line, assignable->datatype_specifier != nullptr || assignable->infer_datatype, node->get_datatype() });
		} else if (node->type == P::Node::FOR) {
			const P::ForNode *for_node = static_cast<const P::ForNode *>(node);
			if (for_node->variable) {
				result.push_back({ utf8(String(for_node->variable->name)), node->start_line, for_node->datatype_specifier != nullptr, for_node->variable->get_datatype(), true });
			}
		}
	}
	return result;
}

TEST(QZScriptAnalyzerPrograms, TypedProgramsAreCleanAndHard) {
	for (const char *name : analyzer_program_names) {
		Analysis analysis = analyze_text(read_program(std::string(name) + ".typed.qz"), "res://program.qz");
		EXPECT_EQ(analysis.err, OK) << name;
		EXPECT_EQ(analysis.errors, std::vector<std::string>()) << name;
		const std::vector<AnalyzerDeclaration> declarations = declarations_of(*analysis.parser);
		EXPECT_FALSE(declarations.empty()) << name;
		for (const AnalyzerDeclaration &declaration : declarations) {
			if (declaration.annotated) {
				EXPECT_TRUE(QZScriptAnalyzer::is_hard(declaration.type) && !QZScriptAnalyzer::is_variant(declaration.type)) << name << ": " << declaration.name << " at line " << declaration.line << " is " << describe_type(declaration.type);
			}
		}
	}
}

TEST(QZScriptAnalyzerPrograms, UntypedProgramsAreCleanAndWeak) {
	for (const char *name : analyzer_program_names) {
		Analysis analysis = analyze_text(read_program(std::string(name) + ".untyped.qz"), "res://program.qz");
		EXPECT_EQ(analysis.err, OK) << name;
		EXPECT_EQ(analysis.errors, std::vector<std::string>()) << name;
		for (const AnalyzerDeclaration &declaration : declarations_of(*analysis.parser)) {
			if (declaration.type.kind == P::DataType::UNRESOLVED) {
				ADD_FAILURE() << name << ": " << declaration.name << " was never typed";
				continue;
			}
			// Constants are hard by definition and loop variables take the type of what they iterate
			// (range() gives ints, a method's declared result its element type); variables and
			// parameters stay weak.
			if (!declaration.type.is_constant && !declaration.is_loop_variable) {
				EXPECT_FALSE(QZScriptAnalyzer::is_hard(declaration.type)) << name << ": " << declaration.name << " at line " << declaration.line << " is " << describe_type(declaration.type);
			}
		}
	}
}

TEST(QZScriptAnalyzerPrograms, EmptyProgramIsClean) {
	const Analysis analysis = analyze_text(read_program("empty.qz"));
	EXPECT_EQ(analysis.err, OK);
	EXPECT_EQ(analysis.errors, std::vector<std::string>());
}

} // namespace
