// The terminal logger: ordinary output and errors on their own streams, coloured error reports
// when standard output is a terminal (a pseudo-terminal here), the plain layout otherwise.

#include "drivers/unix/terminal_logger.h"

#include "core/object/script_backtrace.h"
#include "core/string/print_string.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The whole contents of a temporary stream.
std::string contents(FILE *p_file) {
	// A stream that was just written needs a flush or a reposition before it may be read.
	fflush(p_file);
	std::string text;
	rewind(p_file);
	char buffer[4096];
	size_t got;
	// A short count is still appended and zero ends the loop, so texts longer than the buffer
	// arrive whole: 5001 bytes come as 4096 and then 905.
	while ((got = fread(buffer, 1, sizeof(buffer), p_file)) > 0) {
		text.append(buffer, got);
	}
	return text;
}

// A pseudo-terminal whose far end stays open, so its near end counts as a terminal.
class PseudoTerminal {
	int master = -1;
	// Stays null when any setup step fails, so a test must assert stream() before using it.
	FILE *slave = nullptr;

public:
	PseudoTerminal() {
		// O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
		// process.
		master = posix_openpt(O_RDWR | O_NOCTTY);
		// The near end can be opened only after grantpt and unlockpt have succeeded. On an early
		// return the destructor still closes the far end.
		if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
			return;
		}
		const char *name = ptsname(master);
		slave = name ? fopen(name, "w") : nullptr;
	}
	~PseudoTerminal() {
		if (slave) {
			fclose(slave);
		}
		if (master >= 0) {
			close(master);
		}
	}
	FILE *stream() const { return slave; }
};

// Turns the two print switches on for a test and back as they were.
class PrintSwitches {
	// Member initializers run before the constructor body, so these hold the values from before
	// the switches are turned on.
	bool line = print_line_enabled.load();
	bool error = print_error_enabled.load();

public:
	PrintSwitches() {
		print_line_enabled = true;
		print_error_enabled = true;
	}
	~PrintSwitches() {
		print_line_enabled = line;
		print_error_enabled = error;
	}
};

} // namespace

class TerminalLoggerTest : public ObjectLeakCheckTest {
protected:
	// As a fixture member it is destroyed after TearDown, so a switch that a test leaves off is
	// restored even when an assertion ends that test early.
	PrintSwitches switches;
	// A temporary file is not a terminal, so a logger given this stream as standard output picks
	// the plain layout.
	FILE *out = tmpfile();
	FILE *err = tmpfile();

	void TearDown() override {
		fclose(out);
		fclose(err);
		ObjectLeakCheckTest::TearDown();
	}

	// Being static, it has no hidden this argument, so the format is argument 3 and its values
	// start at 4, as the attribute says.
	static void log(Logger &p_logger, bool p_err, const char *p_format, ...) ZN_PRINTF_LIKE(3, 4) {
		va_list list;
		va_start(list, p_format);
		p_logger.logv(p_format, list, p_err);
		va_end(list);
	}
};

TEST_F(TerminalLoggerTest, MessagesGoToTheirStreamsWhenSwitchedOn) {
	TerminalLogger logger(out, err);
	log(logger, false, "line %d\n", 1);
	log(logger, true, "problem %s\n", "two");
	// Each switch silences its own stream only: with this one off, the next error message still
	// appears.
	print_line_enabled = false;
	log(logger, false, "silenced\n");
	log(logger, true, "still shown\n");
	print_line_enabled = true;
	print_error_enabled = false;
	log(logger, true, "silenced error\n");
	log(logger, false, "line 3\n");
	EXPECT_EQ(contents(out), "line 1\nline 3\n");
	EXPECT_EQ(contents(err), "problem two\nstill shown\n");
}

TEST_F(TerminalLoggerTest, LongMessagesArePrintedWhole) {
	TerminalLogger logger(out, err);
	// The '|' behind the 5000 characters would be missing if the message were cut to a fixed
	// buffer.
	const std::string text(5000, 'x');
	log(logger, false, "%s|", text.c_str());
	EXPECT_EQ(contents(out), text + "|");
}

TEST_F(TerminalLoggerTest, ReportsArePlainWhenStandardOutputIsNotATerminal) {
	TerminalLogger logger(out, err);
	logger.log_error("load", "core/io/thing.cpp", 42, "Condition \"x\" is true.", "Cannot load.", false, ERROR_TYPE_WARNING);
	// An empty rationale puts the condition text in its place, and without a type argument the
	// report is labelled ERROR.
	logger.log_error("load", "core/io/thing.cpp", 43, "Condition \"y\" is true.", "");
	EXPECT_EQ(contents(err),
			"WARNING: Cannot load.\n"
			"   at: load (core/io/thing.cpp:42)\n"
			"ERROR: Condition \"y\" is true.\n"
			"   at: load (core/io/thing.cpp:43)\n");
	EXPECT_EQ(contents(out), "");
}

TEST_F(TerminalLoggerTest, ReportsAreColouredOnATerminal) {
	PseudoTerminal terminal;
	ASSERT_NE(terminal.stream(), nullptr);
	// Only standard output is a terminal here; the error stream is a regular file, so the escape
	// codes can be read back from it.
	TerminalLogger logger(terminal.stream(), err);
	// The location line is indented so that its colon sits under the label's: "WARNING:" has 8
	// characters, hence 5 spaces before "at:". Rows with a non-empty rationale print it instead of
	// the condition and leave out the function name.
	struct Case {
		int type;
		const char *rationale;
		const char *expected;
	} cases[] = {
		{ ERROR_TYPE_WARNING, nullptr,
				"\x1b[1;93mWARNING:\x1b[0;33m Condition \"c\" is true.\n"
				"\x1b[0;90m     at: func (a/b.cpp:7)\n\x1b[0m" },
		{ ERROR_TYPE_ERROR, "Bad size.",
				"\x1b[1;91mERROR:\x1b[0;31m Bad size.\n"
				"\x1b[0;90m   at: (a/b.cpp:7)\n\x1b[0m" },
		{ ERROR_TYPE_ERROR, "",
				"\x1b[1;91mERROR:\x1b[0;31m Condition \"c\" is true.\n"
				"\x1b[0;90m   at: func (a/b.cpp:7)\n\x1b[0m" },
		{ ERROR_TYPE_SCRIPT, "Bad call.",
				"\x1b[1;95mSCRIPT ERROR:\x1b[0;35m Bad call.\n"
				"\x1b[0;90m          at: (a/b.cpp:7)\n\x1b[0m" },
		{ ERROR_TYPE_SHADER, nullptr,
				"\x1b[1;96mSHADER ERROR:\x1b[0;36m Condition \"c\" is true.\n"
				"\x1b[0;90m          at: func (a/b.cpp:7)\n\x1b[0m" },
		{ 17, nullptr,
				"\x1b[1;91mUNKNOWN ERROR:\x1b[0;31m Condition \"c\" is true.\n"
				"\x1b[0;90m           at: func (a/b.cpp:7)\n\x1b[0m" },
	};
	for (const Case &c : cases) {
		// The error file is shared by all rows. Without truncating and rewinding, the previous
		// report would still be there when the next one is compared.
		ASSERT_EQ(ftruncate(fileno(err), 0), 0);
		rewind(err);
		Vector<Ref<ScriptBacktrace>> backtraces;
		backtraces.push_back(Ref<ScriptBacktrace>(memnew(ScriptBacktrace))); // Empty: prints nothing.
		logger.log_error("func", "a/b.cpp", 7, "Condition \"c\" is true.", c.rationale, false, c.type, backtraces);
		EXPECT_EQ(contents(err), c.expected) << c.type;
	}
}

TEST_F(TerminalLoggerTest, ReportsAreSilentWhenErrorPrintingIsOff) {
	PseudoTerminal terminal;
	ASSERT_NE(terminal.stream(), nullptr);
	TerminalLogger coloured(terminal.stream(), err);
	TerminalLogger plain(out, err);
	// Switched off after both loggers exist, so the switch has to be read at the time of each
	// report. Both write to the same error file, so one check covers both layouts.
	print_error_enabled = false;
	coloured.log_error("f", "x.cpp", 1, "code", "why");
	plain.log_error("f", "x.cpp", 1, "code", "why");
	EXPECT_EQ(contents(err), "");
}
