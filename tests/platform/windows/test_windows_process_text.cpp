// The Windows layer's process text rules, checked on every host: argument quoting against the
// quoting of Python's subprocess.list2cmdline (the Microsoft C runtime rules that
// CommandLineToArgvW undoes), the wrapping the command interpreter's special characters need, and
// the line-wise hand-over and decoding of a child's output.
#include "platform/windows/process_command_line.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct QuotingCase {
	const char *argument;
	const char *expected;
};

const QuotingCase windows_quoting_cases[] = {
#include "tests/platform/windows/quoting_cases.inc"
};

struct WindowsSplitterLog {
	std::vector<std::string> handovers;
	static void sink(const uint8_t *p_bytes, size_t p_count, void *p_userdata) {
		((WindowsSplitterLog *)p_userdata)->handovers.emplace_back((const char *)p_bytes, p_count);
	}
};

void push_text(PipeLineSplitter &p_splitter, const std::string &p_text, WindowsSplitterLog &p_log) {
	p_splitter.push((const uint8_t *)p_text.data(), p_text.size(), WindowsSplitterLog::sink, &p_log);
}

} // namespace

TEST(WindowsProcessQuoting, MatchesTheRuntimeQuotingRules) {
	for (const QuotingCase &c : windows_quoting_cases) {
		EXPECT_EQ(quote_process_argument(String::parse_utf8(c.argument)), String::parse_utf8(c.expected)) << c.argument;
	}
}

TEST(WindowsProcessQuoting, SpecialCharactersAreWrapped) {
	// Each of the command interpreter's special characters makes the argument quoted.
	for (const char *special : { "!", "&", "'", "(", ")", "+", ",", ";", "=", "[", "]", "^", "`", "{", "}", "~" }) {
		const String argument = String("a") + special + "b";
		EXPECT_EQ(quote_process_argument(argument), "\"" + argument + "\"") << special;
	}
	// With a backslash before the closing quote and a quote inside.
	EXPECT_EQ(quote_process_argument("a&b\\"), "\"a&b\\\\\"");
	EXPECT_EQ(quote_process_argument("x=\"y\""), "\"x=\\\"y\\\"\"");
}

TEST(WindowsProcessQuoting, CommandLineJoinsQuotedArguments) {
	List<String> arguments;
	arguments.push_back("hello world");
	arguments.push_back("");
	arguments.push_back("a\"b");
	EXPECT_EQ(build_process_command_line("C:\\Games\\run.exe", arguments), "C:\\Games\\run.exe \"hello world\" \"\" a\\\"b");
	EXPECT_EQ(build_process_command_line("C:\\Program Files\\run.exe", List<String>()), "\"C:\\Program Files\\run.exe\"");
}

TEST(WindowsPipeLines, WholeLinesAreHandedOnTogether) {
	PipeLineSplitter splitter;
	WindowsSplitterLog log;
	push_text(splitter, "a\nb", log);
	ASSERT_EQ(log.handovers, std::vector<std::string>({ "a\n" }));
	push_text(splitter, "c", log); // no line feed: waits
	EXPECT_EQ(log.handovers.size(), 1u);
	EXPECT_EQ(splitter.pending_size(), 2u);
	push_text(splitter, "d\ne\nf", log);
	ASSERT_EQ(log.handovers.size(), 2u);
	EXPECT_EQ(log.handovers[1], "bcd\ne\n");
	splitter.finish(WindowsSplitterLog::sink, &log);
	ASSERT_EQ(log.handovers.size(), 3u);
	EXPECT_EQ(log.handovers[2], "f");
	splitter.finish(WindowsSplitterLog::sink, &log); // nothing waits any more
	EXPECT_EQ(log.handovers.size(), 3u);
	push_text(splitter, "", log);
	EXPECT_EQ(log.handovers.size(), 3u);
}

namespace {

int windows_test_latin1_decoder(const uint8_t *p_bytes, int p_count, std::vector<char16_t> &r_text) {
	r_text.assign(p_bytes, p_bytes + p_count);
	return p_count;
}

int windows_test_failing_decoder(const uint8_t *, int, std::vector<char16_t> &) {
	return 0;
}

} // namespace

TEST(WindowsPipeLines, DecodingPrefersTheCodePageAndFallsBackToUtf8) {
	const uint8_t bytes[] = { 0xc3, 0xa9, '\n' };
	// The code page's answer wins when it gives text (here: each byte one character).
	EXPECT_EQ(decode_pipe_text(bytes, 3, windows_test_latin1_decoder), String::parse_utf8("\xc3\x83\xc2\xa9\n"));
	// Without it, UTF-8.
	EXPECT_EQ(decode_pipe_text(bytes, 3, windows_test_failing_decoder), String::parse_utf8("\xc3\xa9\n"));
	EXPECT_EQ(decode_pipe_text(bytes, 3, nullptr), String::parse_utf8("\xc3\xa9\n"));
	EXPECT_EQ(decode_pipe_text(bytes, 0, nullptr), String());
	// Invalid UTF-8 decodes without failing.
	ErrorCapture capture;
	const uint8_t invalid[] = { 'o', 'k', 0xff, 0xfe, '\n' };
	const String text = decode_pipe_text(invalid, 5, nullptr);
	EXPECT_TRUE(text.begins_with("ok"));
}
