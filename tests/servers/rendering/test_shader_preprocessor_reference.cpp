// The shader preprocessor against two outside C preprocessors, cpp and mcpp (`-P`), on generated
// texts of the subset the three share: object-like and function-like macros that use each other,
// token pasting of plain words, `defined`, integer conditions, #elif/#else, #ifdef/#ifndef.
// The outputs are compared token by token, blanks ignored.
#include "tests/servers/rendering/shader_preprocessor_test_support.h"
#include "tests/temp_folder.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace shader_preprocessor_reference_test {

using shader_preprocessor_test_support::PreprocessorFixture;

// Words (letters, digits, '_') and single other characters; blanks separate.
std::vector<std::string> reference_tokens(const std::string &p_text) {
	std::vector<std::string> tokens;
	size_t i = 0;
	auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
	while (i < p_text.size()) {
		const char c = p_text[i];
		if (std::isspace(static_cast<unsigned char>(c))) {
			i++;
		} else if (word(c)) {
			size_t j = i;
			while (j < p_text.size() && word(p_text[j])) {
				j++;
			}
			tokens.push_back(p_text.substr(i, j - i));
			i = j;
		} else {
			tokens.push_back(std::string(1, c));
			i++;
		}
	}
	return tokens;
}

// The standard output of a command, or nothing with r_ok false when it did not run cleanly.
std::string run_tool(const std::string &p_command, bool &r_ok) {
	std::string out;
	FILE *pipe = popen((p_command + " 2>/dev/null").c_str(), "r");
	if (!pipe) {
		r_ok = false;
		return out;
	}
	char buffer[4096];
	size_t n;
	while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
		out.append(buffer, n);
	}
	r_ok = pclose(pipe) == 0;
	return out;
}

bool tool_present(const char *p_tool) {
	bool ok = false;
	run_tool(std::string("command -v ") + p_tool, ok);
	return ok;
}

// One random text of the shared subset.
class CaseGenerator {
	std::mt19937 rng;
	int objects = 0;
	int functions = 0;
	// Whether each function-like macro pastes an argument: such a macro is given only single
	// words, since pasting a parenthesis makes no token.
	std::vector<bool> pastes;

	int pick(int p_count) { return int(rng() % uint32_t(p_count)); }
	std::string number() { return std::to_string(pick(20)); }
	std::string object() { return "O" + std::to_string(pick(objects)); }

	// An integer expression of literals and object-like macros (whose bodies are such expressions).
	std::string arithmetic(int p_depth) {
		const int kind = p_depth > 2 ? pick(2) : pick(5);
		switch (kind) {
			case 0:
				return number();
			case 1:
				return objects > 0 ? object() : number();
			case 2:
				return "(" + arithmetic(p_depth + 1) + " + " + arithmetic(p_depth + 1) + ")";
			case 3:
				return "(" + arithmetic(p_depth + 1) + " - " + arithmetic(p_depth + 1) + ")";
			default:
				return "(" + arithmetic(p_depth + 1) + " * " + arithmetic(p_depth + 1) + ")";
		}
	}

	std::string condition() {
		static const char *const relations[] = { "==", "!=", "<", "<=", ">", ">=" };
		std::string text;
		const int terms = 1 + pick(3);
		for (int i = 0; i < terms; i++) {
			if (i > 0) {
				text += pick(2) ? " && " : " || ";
			}
			switch (pick(4)) {
				case 0:
					text += "defined(" + (pick(3) ? object() : std::string("UNSET")) + ")";
					break;
				case 1:
					text += "!defined " + (pick(3) ? object() : std::string("UNSET"));
					break;
				default:
					text += arithmetic(0) + " " + relations[pick(6)] + " " + arithmetic(0);
					break;
			}
		}
		return text;
	}

	std::string text_line() {
		std::string line;
		const int parts = 1 + pick(5);
		for (int i = 0; i < parts; i++) {
			switch (pick(6)) {
				case 0:
					line += "v" + number() + " ";
					break;
				case 1:
					line += object() + " ";
					break;
				case 2:
				case 3: {
					const int f = pick(functions);
					line += "F" + std::to_string(f) + "(" + argument(pastes[f]) + ", " + argument(pastes[f]) + ") ";
				} break;
				case 4:
					line += "; ";
					break;
				default:
					line += "= " + number() + " ";
					break;
			}
		}
		return line + "\n";
	}

	std::string argument(bool p_word) {
		switch (pick(p_word ? 3 : 4)) {
			case 0:
				return object();
			case 1:
				return "w" + number();
			case 2:
				return number();
			default:
				return "(" + number() + ", " + object() + ")";
		}
	}

public:
	explicit CaseGenerator(uint32_t p_seed) :
			rng(p_seed) {}

	std::string generate() {
		objects = 2 + pick(5);
		functions = 2 + pick(3);
		std::string text;
		// Each object-like macro uses only those defined before it: no cycles.
		for (int i = 0; i < objects; i++) {
			const int saved = objects;
			objects = i;
			text += "#define O" + std::to_string(i) + " " + arithmetic(0) + "\n";
			objects = saved;
		}
		static const char *const bodies[] = { "(a + b)", "a * O0 - b", "[a] b", "a ## _tail b", "x_ ## b + a", "F0(b, a) a" };
		pastes.clear();
		for (int i = 0; i < functions; i++) {
			// Only the later ones call F0, and only when it pastes nothing: the outside tools expand
			// an argument before it is passed on, so the pasted word would differ.
			const int body = pick(i == 0 || pastes[0] ? 5 : 6);
			pastes.push_back(body == 3 || body == 4);
			text += "#define F" + std::to_string(i) + "(a, b) " + bodies[body] + "\n";
		}
		const int blocks = 2 + pick(4);
		for (int b = 0; b < blocks; b++) {
			text += text_line();
			switch (pick(3)) {
				case 0:
					text += "#if " + condition() + "\n" + text_line();
					if (pick(2)) {
						text += "#elif " + condition() + "\n" + text_line();
					}
					if (pick(2)) {
						text += "#else\n" + text_line();
					}
					text += "#endif\n";
					break;
				case 1:
					text += std::string(pick(2) ? "#ifdef " : "#ifndef ") + (pick(2) ? object() : std::string("UNSET")) + "\n" + text_line();
					if (pick(2)) {
						text += "#if " + condition() + "\n" + text_line() + "#endif\n";
					}
					text += "#else\n" + text_line() + "#endif\n";
					break;
				default:
					break;
			}
		}
		return text;
	}
};

class ShaderPreprocessorReferenceTest : public PreprocessorFixture {};

TEST_F(ShaderPreprocessorReferenceTest, AgreesWithCppAndMcppTokenByToken) {
	std::vector<std::string> tools;
	if (tool_present("cpp")) {
		tools.push_back("cpp -P");
	}
	if (tool_present("mcpp")) {
		tools.push_back("mcpp -P");
	}
	if (tools.empty()) {
		GTEST_SKIP() << "neither cpp nor mcpp is installed";
	}
	TempFolder folder;
	ASSERT_FALSE(folder.get().empty());
	const std::string file = folder.join("case.c");
	CaseGenerator generator(20261218);
	for (int i = 0; i < 150; i++) {
		const std::string text = generator.generate();
		const auto ours = run(text);
		ASSERT_EQ(ours.err, OK) << text << ours.error;
		const std::vector<std::string> our_tokens = reference_tokens(ours.result);
		{
			std::ofstream out(file);
			out << text;
		}
		for (const std::string &tool : tools) {
			bool ok = false;
			const std::string expected = run_tool(tool + " " + file, ok);
			ASSERT_TRUE(ok) << tool << " refused:\n" << text;
			EXPECT_EQ(our_tokens, reference_tokens(expected)) << tool << " on:\n" << text << "\nours:\n" << ours.result << "\ntheirs:\n" << expected;
		}
	}
}

} // namespace shader_preprocessor_reference_test
