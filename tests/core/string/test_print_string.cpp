// Printing: the rich-text to ANSI table, the normal path through the OS and the handlers, the
// C-stream fallback before start-up, re-entry on one thread, the enable switches and the handler list.

#include "core/io/logger.h"
#include "core/os/os.h"
#include "core/string/print_string.h"
#include "core/string/ustring.h"
#include "tests/core/string/string_test_support.h"
#include "platform/linux/os_linux.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Formats a printf-style message into a std::string of any length.
std::string format_message(const char *p_format, va_list p_list) {
	va_list copy;
	va_copy(copy, p_list);
	const int len = vsnprintf(nullptr, 0, p_format, copy);
	va_end(copy);
	std::string text(len > 0 ? size_t(len) : 0, '\0');
	if (len > 0) {
		vsnprintf(text.data(), text.size() + 1, p_format, p_list);
	}
	return text;
}

// Stands in for the platform OS: records what reaches its logger as ordinary and as error output.
// The recording composite takes everything the OS hands it, so the tests see what the print
// functions send, before any logger applies the print switches.
class RecordingOS : public OS_Linux {
	class Recorder : public CompositeLogger {
		RecordingOS *owner;

	public:
		explicit Recorder(RecordingOS *p_owner) :
				CompositeLogger(Vector<Logger *>()), owner(p_owner) {}
		void logv(const char *p_format, va_list p_list, bool p_err) override {
			if (p_err) {
				owner->printed_err += format_message(p_format, p_list);
				return;
			}
			owner->printed += format_message(p_format, p_list);
			// Runs inside print(), as a logger would; lets a test print from within printing.
			if (owner->on_print) {
				owner->on_print();
			}
		}
	};

public:
	std::string printed;
	std::string printed_err;
	std::function<void()> on_print;

	RecordingOS() { set_logger(memnew(Recorder(this))); }
};

struct HandlerCall {
	std::string text;
	bool error = false;
	bool rich = false;
};

// A print handler that records every call; registered for its lifetime.
class PrintCapture {
	PrintHandlerRecord record;

	static void handler(void *p_userdata, const String &p_string, bool p_error, bool p_rich) {
		PrintCapture *self = static_cast<PrintCapture *>(p_userdata);
		self->calls.push_back({ to_std(p_string), p_error, p_rich });
		if (self->on_call) {
			self->on_call();
		}
	}

public:
	std::vector<HandlerCall> calls;
	std::function<void()> on_call;

	PrintCapture() {
		record.callback = handler;
		record.userdata = this;
		add_print_handler(&record);
	}
	~PrintCapture() {
		remove_print_handler(&record);
	}
	void register_again() { add_print_handler(&record); }
	void unregister() { remove_print_handler(&record); }
	PrintCapture(const PrintCapture &) = delete;
	PrintCapture &operator=(const PrintCapture &) = delete;
};

// Keeps the global switches as each test found them.
class PrintTest : public testing::Test {
	bool was_ready = false;
	bool was_stdout = true;
	bool was_error = true;
	bool was_verbose = false;

protected:
	void SetUp() override {
		was_ready = printing_ready.load();
		was_stdout = print_line_enabled.load();
		was_error = print_error_enabled.load();
		was_verbose = verbose_printing_enabled.load();
	}
	void TearDown() override {
		printing_ready = was_ready;
		print_line_enabled = was_stdout;
		print_error_enabled = was_error;
		verbose_printing_enabled = was_verbose;
	}
};

const std::string REENTRY = "While attempting to print an error, another error was printed:\n";

} // namespace

// ---- Rich text to ANSI

struct RichCase {
	const char *input;
	const char *expected; // Without the reset that always ends the output.
};

TEST(RichTextToAnsi, TagTable) {
	static const RichCase cases[] = {
		{ "[b]Bold[/b] text ", "\x1b[1mBold\x1b[22m text " },
		{ "[i]x[/i]", "\x1b[3mx\x1b[23m" },
		{ "[u]x[/u]", "\x1b[4mx\x1b[24m" },
		{ "[s]x[/s]", "\x1b[9mx\x1b[29m" },
		{ "[code]x[/code]", "\x1b[2mx\x1b[22m" },
		{ "[indent]x[/indent]", "    x" },
		{ "[center]x[/center]", "\n\t\t\tx" },
		{ "[right]x[/right]", "\n\t\t\t\t\t\tx" },
		{ "[url]x[/url]", "x" },
		{ "[color=red]Hi[/color]", "\x1b[91mHi\x1b[39m" },
		{ "[bgcolor=red]Hi[/bgcolor]", "\x1b[101mHi\x1b[49m" },
		{ "[fgcolor=red]Hi[/fgcolor]", "\x1b[91;101mHi\x1b[39;49m" },
		// Plain text, empty text, text without tags.
		{ "", "" },
		{ "plain", "plain" },
		// Tags that are not in the table stay as text.
		{ "a [x] b", "a [x] b" },
		{ "[url=x]link[/url]", "[url=x]link" },
		{ "[B]x", "[B]x" },
		{ "[]x", "[]x" },
		{ "[color]x", "[color]x" },
		{ "[ b]x", "[ b]x" },
		// Unterminated "[" keeps the rest of the text.
		{ "no closing [bracket", "no closing [bracket" },
		{ "[b]x[", "\x1b[1mx[" },
		{ "[", "[" },
		// A stray "[" before a real tag: the unknown "tag" is printed and the real one still works.
		{ "[[b]x", "[\x1b[1mx" },
		{ "[x [b]y[/b]", "[x \x1b[1my\x1b[22m" },
		// A "]" without a "[" is text.
		{ "a]b", "a]b" },
		// Tags at both ends and back to back.
		{ "[b][i][/i][/b]", "\x1b[1m\x1b[3m\x1b[23m\x1b[22m" },
		// Non-ASCII text passes through.
		{ "[b]\xc3\xa9t\xc3\xa9[/b]", "\x1b[1m\xc3\xa9t\xc3\xa9\x1b[22m" },
	};
	for (const RichCase &c : cases) {
		SCOPED_TRACE(c.input);
		const String out = rich_text_to_ansi(String::parse_utf8(c.input));
		EXPECT_EQ(to_std(out), std::string(c.expected) + "\x1b[0m");
	}
}

struct ColorCase {
	const char *name;
	const char *foreground;
	const char *background;
	const char *both;
};

TEST(RichTextToAnsi, NamedColorsInAllThreeSlots) {
	static const ColorCase cases[] = {
		{ "black", "\x1b[30m", "\x1b[40m", "\x1b[30;40m" },
		{ "red", "\x1b[91m", "\x1b[101m", "\x1b[91;101m" },
		{ "green", "\x1b[92m", "\x1b[102m", "\x1b[92;102m" },
		{ "lime", "\x1b[92m", "\x1b[102m", "\x1b[92;102m" },
		{ "yellow", "\x1b[93m", "\x1b[103m", "\x1b[93;103m" },
		{ "blue", "\x1b[94m", "\x1b[104m", "\x1b[94;104m" },
		{ "magenta", "\x1b[95m", "\x1b[105m", "\x1b[95;105m" },
		{ "pink", "\x1b[38;5;218m", "\x1b[48;5;218m", "\x1b[38;5;218;48;5;218m" },
		{ "purple", "\x1b[38;5;98m", "\x1b[48;5;98m", "\x1b[38;5;98;48;5;98m" },
		{ "cyan", "\x1b[96m", "\x1b[106m", "\x1b[96;106m" },
		{ "white", "\x1b[97m", "\x1b[107m", "\x1b[97;107m" },
		{ "orange", "\x1b[38;5;208m", "\x1b[48;5;208m", "\x1b[38;5;208;48;5;208m" },
		{ "gray", "\x1b[90m", "\x1b[100m", "\x1b[90;100m" },
	};
	for (const ColorCase &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string name = c.name;
		EXPECT_EQ(to_std(rich_text_to_ansi(String(("[color=" + name + "]").c_str()))), std::string(c.foreground) + "\x1b[0m");
		EXPECT_EQ(to_std(rich_text_to_ansi(String(("[bgcolor=" + name + "]").c_str()))), std::string(c.background) + "\x1b[0m");
		EXPECT_EQ(to_std(rich_text_to_ansi(String(("[fgcolor=" + name + "]").c_str()))), std::string(c.both) + "\x1b[0m");
	}
}

TEST(RichTextToAnsi, TrueColorFromHtmlCodes) {
	static const RichCase cases[] = {
		{ "[color=#00ff00]", "\x1b[38;2;0;255;0m" },
		{ "[color=00ff00]", "\x1b[38;2;0;255;0m" },
		{ "[color=#FF8000]", "\x1b[38;2;255;128;0m" },
		// One digit per channel doubles it; the alpha digit(s) are ignored.
		{ "[color=#f80]", "\x1b[38;2;255;136;0m" },
		{ "[color=#f80c]", "\x1b[38;2;255;136;0m" },
		{ "[color=#102030ff]", "\x1b[38;2;16;32;48m" },
		{ "[bgcolor=#010203]", "\x1b[48;2;1;2;3m" },
		{ "[fgcolor=#0a0b0c]", "\x1b[38;2;10;11;12;48;2;10;11;12m" },
		// Not a colour code: opaque black.
		{ "[color=#12345]", "\x1b[38;2;0;0;0m" },
		{ "[color=#ggg]", "\x1b[38;2;0;0;0m" },
		{ "[color=]", "\x1b[38;2;0;0;0m" },
		{ "[color=#]", "\x1b[38;2;0;0;0m" },
		// The names are compared exactly, in lower case.
		{ "[color=Red]", "\x1b[38;2;0;0;0m" },
		{ "[bgcolor=RED]", "\x1b[48;2;0;0;0m" },
	};
	for (const RichCase &c : cases) {
		SCOPED_TRACE(c.input);
		EXPECT_EQ(to_std(rich_text_to_ansi(String(c.input))), std::string(c.expected) + "\x1b[0m");
	}
}

// ---- Normal path: OS output, then the handlers

TEST_F(PrintTest, NormalPathReachesOsAndHandlers) {
	RecordingOS os;
	printing_ready = true;
	PrintCapture capture;

	print_line("line");
	print_error("oops");
	print_rich_to_ansi("[b]rich[/b]");
	print_raw("raw");

	EXPECT_EQ(os.printed, "line\n\x1b[1mrich\x1b[22m\x1b[0m\nraw");
	EXPECT_EQ(os.printed_err, "oops\n");

	// The raw print reaches no handler; the rich one hands over the unconverted text.
	ASSERT_EQ(capture.calls.size(), 3u);
	EXPECT_EQ(capture.calls[0].text, "line");
	EXPECT_FALSE(capture.calls[0].error);
	EXPECT_FALSE(capture.calls[0].rich);
	EXPECT_EQ(capture.calls[1].text, "oops");
	EXPECT_TRUE(capture.calls[1].error);
	EXPECT_FALSE(capture.calls[1].rich);
	EXPECT_EQ(capture.calls[2].text, "[b]rich[/b]");
	EXPECT_FALSE(capture.calls[2].error);
	EXPECT_TRUE(capture.calls[2].rich);
}

TEST_F(PrintTest, NormalPathWritesUtf8) {
	RecordingOS os;
	printing_ready = true;
	String text = String::parse_utf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x99\x82");
	print_line(text);
	EXPECT_EQ(os.printed, "gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x99\x82\n");
}

TEST_F(PrintTest, TextWithPercentSignsIsPrintedVerbatim) {
	RecordingOS os;
	printing_ready = true;
	print_line("100% %s %d");
	print_raw("%n");
	EXPECT_EQ(os.printed, "100% %s %d\n%n");
}

TEST_F(PrintTest, ReadyWithoutOsWritesToTheStreamsAndStillCallsHandlers) {
	ASSERT_EQ(OS::get_singleton(), nullptr);
	printing_ready = true;
	PrintCapture capture;

	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	print_line("a");
	print_error("b");
	print_raw("c");
	const std::string out = testing::internal::GetCapturedStdout();
	const std::string err = testing::internal::GetCapturedStderr();

	EXPECT_EQ(out, "a\nc");
	EXPECT_EQ(err, "b\n");
	ASSERT_EQ(capture.calls.size(), 2u);
	EXPECT_EQ(capture.calls[0].text, "a");
	EXPECT_EQ(capture.calls[1].text, "b");
}

// ---- Fallback before start-up (printing_ready false)

TEST_F(PrintTest, BeforeStartupEverythingGoesToStandardOutput) {
	RecordingOS os;
	printing_ready = true;
	PrintCapture capture;
	printing_ready = false;

	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	print_line("line");
	print_error("oops");
	print_rich_to_ansi("[i]rich[/i]");
	print_raw("raw");
	const std::string out = testing::internal::GetCapturedStdout();
	const std::string err = testing::internal::GetCapturedStderr();

	// print_error also goes to standard output here, and print_raw gains a line break.
	EXPECT_EQ(out, "line\noops\n\x1b[3mrich\x1b[23m\x1b[0m\nraw\n");
	EXPECT_EQ(err, "");
	EXPECT_EQ(os.printed, "");
	EXPECT_EQ(os.printed_err, "");
	EXPECT_TRUE(capture.calls.empty());
}

TEST_F(PrintTest, StdStreamWriter) {
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	print_to_std_stream("one", false, false);
	print_to_std_stream("two", false, true);
	print_to_std_stream("three", true, false);
	print_to_std_stream("four", true, true);
	const std::string out = testing::internal::GetCapturedStdout();
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(out, "one\n" + REENTRY + "two\n");
	EXPECT_EQ(err, "three\n" + REENTRY + "four\n");
}

// ---- Re-entry on one thread

struct ReentryCase {
	const char *name;
	std::function<void()> inner;
	std::string expected_out;
	std::string expected_err;
};

TEST_F(PrintTest, PrintFromInsideAHandlerTakesTheReentryPath) {
	const std::vector<ReentryCase> cases = {
		{ "print_line", [] { print_line("inner"); }, REENTRY + "inner\n", "" },
		{ "print_error", [] { print_error("inner"); }, "", REENTRY + "inner\n" },
		{ "print_rich_to_ansi", [] { print_rich_to_ansi("[u]inner[/u]"); }, REENTRY + "\x1b[4minner\x1b[24m\x1b[0m\n", "" },
		{ "print_raw", [] { print_raw("inner"); }, "", REENTRY + "inner\n" },
	};
	for (const ReentryCase &c : cases) {
		SCOPED_TRACE(c.name);
		RecordingOS os;
		printing_ready = true;
		PrintCapture capture;
		bool inside = false;
		capture.on_call = [&] {
			if (!inside) {
				inside = true;
				c.inner();
			}
		};

		testing::internal::CaptureStdout();
		testing::internal::CaptureStderr();
		print_line("outer");
		const std::string out = testing::internal::GetCapturedStdout();
		const std::string err = testing::internal::GetCapturedStderr();

		EXPECT_EQ(out, c.expected_out);
		EXPECT_EQ(err, c.expected_err);
		// Only the outer print reached the OS and the handler.
		EXPECT_EQ(os.printed, "outer\n");
		EXPECT_EQ(os.printed_err, "");
		ASSERT_EQ(capture.calls.size(), 1u);
		EXPECT_EQ(capture.calls[0].text, "outer");
	}
}

TEST_F(PrintTest, PrintFromInsideTheOsOutputTakesTheReentryPath) {
	RecordingOS os;
	printing_ready = true;
	PrintCapture capture;
	int depth = 0;
	os.on_print = [&] {
		if (depth++ == 0) {
			print_error("from logger");
		}
	};

	testing::internal::CaptureStderr();
	print_line("outer");
	const std::string err = testing::internal::GetCapturedStderr();

	EXPECT_EQ(err, REENTRY + "from logger\n");
	EXPECT_EQ(os.printed_err, "");
	ASSERT_EQ(capture.calls.size(), 1u);
	EXPECT_EQ(capture.calls[0].text, "outer");

	// The guard is cleared afterwards: the next print takes the normal path again.
	depth = 1;
	print_error("after");
	EXPECT_EQ(os.printed_err, "after\n");
	EXPECT_EQ(capture.calls.size(), 2u);
}

TEST_F(PrintTest, GuardIsPerThread) {
	RecordingOS os;
	printing_ready = true;
	PrintCapture capture;
	int depth = 0;
	// While the main thread is inside its print, another thread prints: that is not re-entry, so
	// it reaches the OS and the handler normally.
	os.on_print = [&] {
		if (depth++ == 0) {
			std::thread other([] { print_line("other thread"); });
			other.join();
		}
	};

	testing::internal::CaptureStdout();
	print_line("main thread");
	const std::string out = testing::internal::GetCapturedStdout();

	EXPECT_EQ(out, "");
	EXPECT_EQ(os.printed, "main thread\nother thread\n");
	ASSERT_EQ(capture.calls.size(), 2u);
	EXPECT_EQ(capture.calls[0].text, "other thread");
	EXPECT_EQ(capture.calls[1].text, "main thread");
}

// ---- Enable switches and verbose output

TEST_F(PrintTest, StdoutSwitchSilencesLineAndRichButNotRawOrError) {
	RecordingOS os;
	printing_ready = true;
	PrintCapture capture;
	print_line_enabled = false;

	print_line("line");
	print_rich_to_ansi("rich");
	print_line(1, "a");
	print_raw("raw");
	print_error("err");

	EXPECT_EQ(os.printed, "raw");
	EXPECT_EQ(os.printed_err, "err\n");
	ASSERT_EQ(capture.calls.size(), 1u);
	EXPECT_EQ(capture.calls[0].text, "err");

	// Also before start-up: nothing at all reaches the streams.
	printing_ready = false;
	testing::internal::CaptureStdout();
	print_line("line");
	print_rich_to_ansi("rich");
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PrintTest, ErrorSwitchSilencesPrintError) {
	RecordingOS os;
	printing_ready = true;
	PrintCapture capture;
	print_error_enabled = false;

	print_error("err");
	print_line("line");

	EXPECT_EQ(os.printed_err, "");
	EXPECT_EQ(os.printed, "line\n");
	ASSERT_EQ(capture.calls.size(), 1u);
	EXPECT_FALSE(capture.calls[0].error);
}

TEST_F(PrintTest, VerbosePrintsOnlyWhenEnabledAndSkipsTheArgumentOtherwise) {
	RecordingOS os;
	printing_ready = true;
	int evaluated = 0;
	auto make_text = [&] {
		evaluated++;
		return String("verbose");
	};

	verbose_printing_enabled = false;
	print_verbose(make_text());
	EXPECT_EQ(evaluated, 0);
	EXPECT_EQ(os.printed, "");

	verbose_printing_enabled = true;
	print_verbose(make_text());
	EXPECT_EQ(evaluated, 1);
	EXPECT_EQ(os.printed, "verbose\n");
}

// ---- Multi-argument print_line

TEST_F(PrintTest, MultiArgumentPrintLineJoinsWithOneBlank) {
	RecordingOS os;
	printing_ready = true;
	PrintCapture capture;

	print_line(1, "a");
	print_line(String("x"), true, -5, 7u, false);
	print_line(int64_t(-9223372036854775807LL - 1), uint64_t(18446744073709551615ULL));
	print_line("", "");

	EXPECT_EQ(os.printed, "1 a\nx true -5 7 false\n-9223372036854775808 18446744073709551615\n \n");
	ASSERT_EQ(capture.calls.size(), 4u);
	EXPECT_EQ(capture.calls[0].text, "1 a");
}

// ---- Handler list

TEST_F(PrintTest, HandlersRunNewestFirstAndStopAfterRemoval) {
	RecordingOS os;
	printing_ready = true;
	std::vector<std::string> order;
	auto first = std::make_unique<PrintCapture>();
	PrintCapture second;
	first->on_call = [&] { order.push_back("first"); };
	second.on_call = [&] { order.push_back("second"); };

	print_line("x");
	EXPECT_EQ(order, (std::vector<std::string>{ "second", "first" }));

	first.reset();
	order.clear();
	print_line("y");
	EXPECT_EQ(order, (std::vector<std::string>{ "second" }));
}

namespace {
int count_calls = 0;
void counting_handler(void *, const String &, bool, bool) {
	count_calls++;
}
} // namespace

TEST_F(PrintTest, AddingTwiceKeepsOneEntryAtTheHead) {
	RecordingOS os;
	printing_ready = true;
	std::vector<std::string> order;
	PrintCapture first;
	PrintCapture second;
	first.on_call = [&] { order.push_back("first"); };
	second.on_call = [&] { order.push_back("second"); };

	// Already linked: moved to the head, not linked a second time (which would loop the list).
	first.register_again();
	first.register_again();
	print_line("x");
	EXPECT_EQ(order, (std::vector<std::string>{ "first", "second" }));

	// One removal is enough to take it out.
	first.unregister();
	order.clear();
	print_line("y");
	EXPECT_EQ(order, (std::vector<std::string>{ "second" }));
	first.register_again();
}

TEST_F(PrintTest, RemovingAnAbsentHandlerReports) {
	RecordingOS os;
	ErrorCapture errors;
	PrintHandlerRecord absent;
	absent.callback = counting_handler;

	testing::internal::CaptureStderr();
	remove_print_handler(&absent);
	remove_print_handler(nullptr);
	testing::internal::GetCapturedStderr();

	ASSERT_EQ(errors.errors.size(), 2u);
	for (const CapturedError &e : errors.errors) {
		EXPECT_EQ(e.error, "Parameter \"l\" is null.");
		EXPECT_EQ(e.function, "remove_print_handler");
		EXPECT_EQ(e.message, "");
	}
}

TEST_F(PrintTest, AddingANullHandlerReportsAndChangesNothing) {
	RecordingOS os;
	ErrorCapture errors;
	PrintHandlerRecord no_callback;

	testing::internal::CaptureStderr();
	add_print_handler(nullptr);
	add_print_handler(&no_callback);
	testing::internal::GetCapturedStderr();

	ASSERT_EQ(errors.errors.size(), 2u);
	EXPECT_EQ(errors.errors[0].error, "Parameter \"p_handler\" is null.");
	EXPECT_EQ(errors.errors[0].function, "add_print_handler");
	EXPECT_EQ(errors.errors[1].error, "Parameter \"p_handler->callback\" is null.");

	// Nothing was linked: printing still works and removing it reports it absent.
	print_line("x");
	EXPECT_EQ(os.printed, "x\n");
	testing::internal::CaptureStderr();
	remove_print_handler(&no_callback);
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(errors.errors.size(), 3u);
}

namespace {
// Unregisters itself and registers another record from inside its own call.
struct SelfRemoving {
	PrintHandlerRecord record;
	PrintHandlerRecord *to_add = nullptr;
	int calls = 0;
};
void self_removing_handler(void *p_userdata, const String &, bool, bool) {
	SelfRemoving *self = static_cast<SelfRemoving *>(p_userdata);
	self->calls++;
	remove_print_handler(&self->record);
	add_print_handler(self->to_add);
}
} // namespace

TEST_F(PrintTest, HandlerMayChangeTheListFromInsideTheWalk) {
	RecordingOS os;
	printing_ready = true;
	PrintCapture older;
	PrintHandlerRecord added;
	added.callback = counting_handler;
	SelfRemoving self;
	self.record.callback = self_removing_handler;
	self.record.userdata = &self;
	self.to_add = &added;
	add_print_handler(&self.record);
	count_calls = 0;

	// The lock is recursive, so the handler can change the list on its own thread; the walk
	// still goes on to the older handler. The record added at the head is not reached this time.
	print_line("x");
	EXPECT_EQ(self.calls, 1);
	EXPECT_EQ(older.calls.size(), 1u);
	EXPECT_EQ(count_calls, 0);

	print_line("y");
	EXPECT_EQ(self.calls, 1);
	EXPECT_EQ(older.calls.size(), 2u);
	EXPECT_EQ(count_calls, 1);
	remove_print_handler(&added);
}

namespace {
// An OS whose output may be written from several threads at once.
class CountingOS : public OS_Linux {
	class Counter : public CompositeLogger {
		CountingOS *owner;

	public:
		explicit Counter(CountingOS *p_owner) :
				CompositeLogger(Vector<Logger *>()), owner(p_owner) {}
		void logv(const char *p_format, va_list p_list, bool p_err) override {
			(void)p_err;
			const std::string text = format_message(p_format, p_list);
			std::lock_guard<std::mutex> lock(owner->mutex);
			if (text == "x\n") {
				owner->lines++;
			}
		}
	};

	std::mutex mutex;

public:
	int lines = 0;

	CountingOS() { set_logger(memnew(Counter(this))); }
};
} // namespace

TEST_F(PrintTest, PrintingFromManyThreads) {
	CountingOS os;
	printing_ready = true;
	std::atomic<int> calls(0);
	PrintCapture capture;
	capture.on_call = [&] { calls++; };

	std::vector<std::thread> threads;
	for (int t = 0; t < 4; t++) {
		threads.emplace_back([] {
			for (int i = 0; i < 200; i++) {
				print_line("x");
			}
		});
	}
	for (std::thread &t : threads) {
		t.join();
	}
	EXPECT_EQ(os.lines, 800);
	EXPECT_EQ(calls.load(), 800);
	EXPECT_EQ(capture.calls.size(), 800u);
}
