// The benchmark programs, shrunk, compiled from their typed and untyped sources and run: each
// prints the checksum its Python twin printed (tools/qzscript_test_programs.py), with the
// validated instructions and with general instructions only.
#include "tests/modules/qzscript/qzscript_compiler_test_support.h"

#include "modules/qzscript/qzscript_byte_codegen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {
using namespace qzscript_compiler_test;

// A file that cannot be opened gives an empty string, not an error; run_program reports that for a
// source.
std::string read_program_fixture(const std::string &p_name) {
	std::ifstream file(std::string(ZUNAR_TEST_DATA_DIR) + "/qzscript/programs/" + p_name);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

// Splits each line at its first tab, so "a<tab>12" becomes the pair ("a", "12"). Lines without a
// tab are skipped, and the order of the file is kept.
std::vector<std::pair<std::string, std::string>> program_checksums() {
	std::vector<std::pair<std::string, std::string>> result;
	std::istringstream lines(read_program_fixture("checksums.txt"));
	std::string line;
	while (std::getline(lines, line)) {
		const size_t tab = line.find('\t');
		if (tab != std::string::npos) {
			result.emplace_back(line.substr(0, tab), line.substr(tab + 1));
		}
	}
	return result;
}

class QZScriptCompilerPrograms : public QZScriptCompilerTestBase {
protected:
	// Compiles and runs one program's main(); the last printed line.
	std::string run_program(const std::string &p_file, bool p_from_stream = false) {
		const std::string source = read_program_fixture(p_file);
		EXPECT_FALSE(source.empty()) << p_file;
		CompiledScript compiled = compile_source(source, Ref<QZScript>(), false, "res://program.qz", p_from_stream);
		EXPECT_EQ(compiled.err, OK) << p_file << ": " << compiled.error;
		// ASSERT_EQ needs a function that returns void, so the failure is recorded with EXPECT_EQ
		// and the function returns by hand before the script is used.
		if (compiled.err != OK) {
			return std::string();
		}
		// Must exist before the object is made, so that what main() prints lands in its lines.
		PrintCapture capture;
		Variant object = instantiate(compiled.script);
		Callable::CallError error;
		call_method(object, "main", {}, &error);
		EXPECT_EQ(error.error, Callable::CallError::CALL_OK) << p_file;
		// Lets go of the instance before the last line is picked, while the script in compiled is
		// still held.
		object = Variant();
		return capture.lines.empty() ? std::string() : capture.lines.back();
	}
};

TEST_F(QZScriptCompilerPrograms, TypedAndUntypedPrintTheReferenceChecksum) {
	const auto checksums = program_checksums();
	// Stops an unreadable or shortened list from passing with too few rounds of the loop.
	ASSERT_EQ(checksums.size(), 7u);
	for (const auto &[name, expected] : checksums) {
		EXPECT_EQ(run_program(name + ".typed.qz"), expected) << name << " typed";
		EXPECT_EQ(run_program(name + ".untyped.qz"), expected) << name << " untyped";
	}
}

TEST_F(QZScriptCompilerPrograms, TokenStreamsAgreeWithText) {
	for (const auto &[name, expected] : program_checksums()) {
		EXPECT_EQ(run_program(name + ".typed.qz", true), expected) << name << " typed, from its token stream";
		EXPECT_EQ(run_program(name + ".untyped.qz", true), expected) << name << " untyped, from its token stream";
	}
}

TEST_F(QZScriptCompilerPrograms, GeneralInstructionsAgree) {
	// The switch is static and outlasts this test, so it has to be reset below. The loop uses
	// EXPECT_EQ, which carries on after a mismatch and so still reaches the reset.
	QZScriptByteCodeGenerator::set_general_instructions_only(true);
	for (const auto &[name, expected] : program_checksums()) {
		EXPECT_EQ(run_program(name + ".typed.qz"), expected) << name << " typed, general instructions";
	}
	QZScriptByteCodeGenerator::set_general_instructions_only(false);
}
} // namespace
