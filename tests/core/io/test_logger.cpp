// Loggers: the composite's routing under the print switches, the default error report (kind
// words, detail text, location, script backtraces), the standard-stream logger, and the rotating
// log file (backups, their clean-up, long messages, colour sequences stripped).

#include "core/io/logger.h"

#include "core/object/script_backtrace.h"
#include "core/object/script_language.h"
#include "core/os/time.h"
#include "core/string/print_string.h"
#include "drivers/unix/file_access_unix.h"
#include "platform/linux/os_linux.h"

#include "tests/core/io/logger_test_support.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/script_language_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Counts destructions, to see that the composite deletes what it owns.
class CountedLogger : public Logger {
public:
	// Points at a counter in the test body, which must outlive the logger because the destructor
	// writes through it.
	int *deleted;
	explicit CountedLogger(int *p_deleted) :
			deleted(p_deleted) {}
	void logv(const char *, va_list, bool) override {}
	// The override compiles only if Logger's destructor is virtual, and that is what lets a delete
	// through a Logger pointer reach this count.
	~CountedLogger() override { (*deleted)++; }
};

// 3 and 4 are the positions, counted from one, of the format and of the first variadic argument.
// They must move along if a parameter is added in front.
void log_to(Logger &p_logger, bool p_err, const char *p_format, ...) ZN_PRINTF_LIKE(3, 4);
void log_to(Logger &p_logger, bool p_err, const char *p_format, ...) {
	va_list list;
	va_start(list, p_format);
	// The list is spent once logv has read it, so it is handed over once and then only ended.
	p_logger.logv(p_format, list, p_err);
	va_end(list);
}

} // namespace

// ---- Composite routing

TEST(CompositeLogger, ForwardsToEveryLoggerInOrderWithItsOwnArgumentCopy) {
	PrintSwitchGuard guard;
	print_line_enabled = true;
	print_error_enabled = true;
	// Declared before the composite so that it is destroyed after it: the recorders keep its
	// address.
	std::vector<LoggedMessage> journal;
	Vector<Logger *> loggers;
	// Allocated with memnew because the composite takes ownership and deletes its loggers; a
	// recorder on the stack would be destroyed twice.
	loggers.push_back(memnew(RecordingLogger(&journal, "a:")));
	loggers.push_back(memnew(RecordingLogger(&journal, "b:")));
	CompositeLogger composite(loggers);
	composite.add_logger(memnew(RecordingLogger(&journal, "c:")));
	EXPECT_EQ(composite.get_logger_count(), 3);

	// Each logger formats the arguments from the start, so all three see the same text.
	log_to(composite, false, "%s=%d %s\n", "hp", 42, "left");
	// A fatal check, since the lines below index the journal and would read past its end if a
	// message were lost.
	ASSERT_EQ(journal.size(), 3u);
	EXPECT_EQ(journal[0].text, "a:hp=42 left\n");
	EXPECT_EQ(journal[1].text, "b:hp=42 left\n");
	EXPECT_EQ(journal[2].text, "c:hp=42 left\n");
	EXPECT_FALSE(journal[2].error);
}

TEST(CompositeLogger, PrintSwitchesSilenceTheirKindOfOutput) {
	struct Case {
		bool line_enabled;
		bool error_enabled;
		bool is_error;
		bool delivered;
	};
	// All eight combinations of the three flags. An error depends only on error_enabled and other
	// output only on line_enabled: { true, false, true, false } is an error with just line
	// printing on, so it is dropped.
	const Case cases[] = {
		{ true, true, false, true },
		{ true, true, true, true },
		{ false, true, false, false },
		{ false, true, true, true },
		{ true, false, false, true },
		{ true, false, true, false },
		{ false, false, false, false },
		{ false, false, true, false },
	};
	PrintSwitchGuard guard;
	for (const Case &c : cases) {
		print_line_enabled = c.line_enabled;
		print_error_enabled = c.error_enabled;
		// A new journal and composite for each row, so the expected count is 0 or 1 and not a
		// running total.
		std::vector<LoggedMessage> journal;
		Vector<Logger *> loggers;
		loggers.push_back(memnew(RecordingLogger(&journal)));
		CompositeLogger composite(loggers);
		log_to(composite, c.is_error, "%s", "message");
		EXPECT_EQ(journal.size(), c.delivered ? 1u : 0u) << "line " << c.line_enabled << " error " << c.error_enabled << " is_error " << c.is_error;
		// The static query must agree with what the composite did under the same switches.
		EXPECT_EQ(Logger::should_log(c.is_error), c.delivered);
	}
}

TEST(CompositeLogger, ErrorReportsAreDroppedWhenErrorPrintingIsOff) {
	PrintSwitchGuard guard;
	print_line_enabled = true;
	std::vector<LoggedMessage> journal;
	Vector<Logger *> loggers;
	loggers.push_back(memnew(RecordingLogger(&journal)));
	CompositeLogger composite(loggers);

	// Line printing stays on, so a missing message can only be due to the error switch.
	print_error_enabled = false;
	composite.log_error("f", "file.cpp", 3, "cond", "", false, ERROR_TYPE_ERROR, {});
	// Takes the other way in: logf_error passes a formatted text without building a report, and
	// must obey the switch as log_error does.
	composite.logf_error("%s\n", "direct");
	EXPECT_TRUE(journal.empty());
	// Ordinary output still flows.
	log_to(composite, false, "%s", "still here");
	ASSERT_EQ(journal.size(), 1u);

	print_error_enabled = true;
	composite.logf_error("%s\n", "direct");
	ASSERT_EQ(journal.size(), 2u);
	// The same call as the one dropped above now arrives as the second entry, after the ordinary
	// line.
	EXPECT_EQ(journal[1].text, "direct\n");
	EXPECT_TRUE(journal[1].error);
}

TEST(CompositeLogger, DeletesTheLoggersItOwns) {
	// Lives outside the inner block so that it can still be read once the composite is gone.
	int deleted = 0;
	{
		Vector<Logger *> loggers;
		loggers.push_back(memnew(CountedLogger(&deleted)));
		CompositeLogger composite(loggers);
		composite.add_logger(memnew(CountedLogger(&deleted)));
		// A null logger is ignored: the count stays at two and nothing is dereferenced at
		// destruction.
		composite.add_logger(nullptr);
		EXPECT_EQ(composite.get_logger_count(), 2);
		EXPECT_EQ(deleted, 0);
	}
	// One deletion for the logger given to the constructor and one for the logger added later. The
	// vector holds plain pointers and deletes nothing itself.
	EXPECT_EQ(deleted, 2);
}

// ---- The default error report

TEST(Logger, ErrorReportNamesTheKindAndTheDetail) {
	struct Case {
		const char *code;
		const char *rationale;
		// A plain int, so that the table can also pass values outside the named error types, such
		// as 7 and -1.
		int type;
		const char *first_line;
	};
	// The first line shows the rationale when there is one and falls back to the code when it is
	// empty or null. In the third row "Health went negative." therefore replaces the condition
	// text. A type outside the known ones gets the UNKNOWN ERROR prefix.
	const Case cases[] = {
		{ "Condition \"x < 0\" is true.", "", ERROR_TYPE_ERROR, "ERROR: Condition \"x < 0\" is true.\n" },
		{ "Condition \"x < 0\" is true.", nullptr, ERROR_TYPE_ERROR, "ERROR: Condition \"x < 0\" is true.\n" },
		{ "Condition \"x < 0\" is true.", "Health went negative.", ERROR_TYPE_ERROR, "ERROR: Health went negative.\n" },
		{ "code", "Deprecated call.", ERROR_TYPE_WARNING, "WARNING: Deprecated call.\n" },
		{ "code", "", ERROR_TYPE_SCRIPT, "SCRIPT ERROR: code\n" },
		{ "code", "", ERROR_TYPE_SHADER, "SHADER ERROR: code\n" },
		{ "code", "", 7, "UNKNOWN ERROR: code\n" },
		{ "code", "", -1, "UNKNOWN ERROR: code\n" },
	};
	PrintSwitchGuard guard;
	print_error_enabled = true;
	for (const Case &c : cases) {
		std::vector<LoggedMessage> journal;
		RecordingLogger logger(&journal);
		logger.log_error("Player::hit", "scene/player.cpp", 128, c.code, c.rationale, false, c.type, {});
		// A report without backtraces is two separate messages, the kind with its detail and then
		// the location.
		ASSERT_EQ(journal.size(), 2u) << c.first_line;
		EXPECT_EQ(journal[0].text, c.first_line);
		EXPECT_EQ(journal[1].text, "   at: Player::hit (scene/player.cpp:128)\n");
		EXPECT_TRUE(journal[0].error);
		EXPECT_TRUE(journal[1].error);
	}
}

namespace {

// A language whose call stack the test sets, for taking script backtraces.
class StackLanguage : public StubScriptLanguage {
	ZCLASS(StackLanguage, StubScriptLanguage);

public:
	Vector<StackInfo> stack;
	String get_name() const override { return "StackScript"; }
	Vector<StackInfo> debug_get_current_stack_info() override { return stack; }
};

class LoggerBacktraceTest : public ObjectLeakCheckTest {};

} // namespace

TEST_F(LoggerBacktraceTest, EachBacktraceWithFramesAddsOneIndentedBlock) {
	PrintSwitchGuard guard;
	print_error_enabled = true;
	// Created outside the block below so that it outlives the backtraces taken from it.
	StackLanguage *language = memnew(StackLanguage);
	{
		// Frames are listed with the most recent call first, so attack, called from _process,
		// becomes frame 0.
		language->stack.push_back({ "res://enemy.qz", "attack", 7 });
		language->stack.push_back({ "res://main.qz", "_process", 40 });
		Ref<ScriptBacktrace> first;
		first.instantiate(language, false);
		// The first backtrace already holds its own frames: clearing the stack here does not
		// change the text expected from it further down.
		language->stack.clear();
		Ref<ScriptBacktrace> empty;
		empty.instantiate(language, false);
		language->stack.push_back({ "res://ui.qz", "on_click", 3 });
		Ref<ScriptBacktrace> second;
		second.instantiate(language, false);

		Vector<Ref<ScriptBacktrace>> backtraces;
		backtraces.push_back(first);
		// Neither a backtrace without frames nor the null reference after it may add a message or
		// stop the loop before the last one.
		backtraces.push_back(empty);
		backtraces.push_back(Ref<ScriptBacktrace>());
		backtraces.push_back(second);

		std::vector<LoggedMessage> journal;
		RecordingLogger logger(&journal);
		logger.log_error("f", "a.cpp", 1, "code", "", false, ERROR_TYPE_SCRIPT, backtraces);
		// Two messages for the report itself plus one for each of the two backtraces that have
		// frames.
		ASSERT_EQ(journal.size(), 4u);
		// The whole block arrives as a single message with several lines, so the output of another
		// logger call can't fall between its frames.
		EXPECT_EQ(journal[2].text,
				"   StackScript backtrace (most recent call first):\n"
				"       [0] attack (res://enemy.qz:7)\n"
				"       [1] _process (res://main.qz:40)\n");
		// Frame numbers start again at 0 in each block.
		EXPECT_EQ(journal[3].text,
				"   StackScript backtrace (most recent call first):\n"
				"       [0] on_click (res://ui.qz:3)\n");
	}
	// Comes after the block, when the last references to the backtraces have been released.
	memdelete(language);
}

// ---- Standard streams

TEST(StdLogger, OrdinaryOutputToStdoutErrorsToStderr) {
	PrintSwitchGuard guard;
	print_line_enabled = true;
	print_error_enabled = true;
	StdLogger logger;

	// GoogleTest allows one capture per stream at a time, so each one has to be fetched before the
	// next begins.
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	// Colour sequences reach the terminal untouched.
	log_to(logger, false, "\033[1m%s\033[0m\n", "bold");
	log_to(logger, true, "%s %d\n", "failed", 2);
	std::string out = testing::internal::GetCapturedStdout();
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(out, "\033[1mbold\033[0m\n");
	EXPECT_EQ(err, "failed 2\n");

	print_line_enabled = false;
	print_error_enabled = false;
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	log_to(logger, false, "%s\n", "quiet");
	log_to(logger, true, "%s\n", "quiet");
	out = testing::internal::GetCapturedStdout();
	err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(out, "");
	EXPECT_EQ(err, "");
}

// ---- The rotating log file

namespace {

// Returns the raw bytes, and an empty string when the file can't be opened. A test that expects an
// empty file must check separately that it exists.
std::string read_file(const std::string &p_path) {
	std::ifstream in(p_path, std::ios::binary);
	std::stringstream content;
	content << in.rdbuf();
	return content.str();
}

// Replaces existing content but creates no folders. The stream closes on return, so the text is on
// disk before a logger opens the file.
void write_file(const std::string &p_path, const std::string &p_content) {
	std::ofstream out(p_path, std::ios::binary);
	out << p_content;
}

// Lists one level only, with folders included. The set removes any dependence on the order in
// which the file system reports names.
std::set<std::string> entries_of(const std::string &p_dir) {
	std::set<std::string> names;
	for (const auto &entry : std::filesystem::directory_iterator(p_dir)) {
		names.insert(entry.path().filename().string());
	}
	return names;
}

// True for "<prefix>YYYY-MM-DDTHH.MM.SS<suffix>".
bool is_new_backup(const std::string &p_name, const std::string &p_prefix, const std::string &p_suffix) {
	// A '0' stands for any digit and the other characters for themselves. Only the form is
	// checked, so a month of 99 would pass.
	const std::string shape = "0000-00-00T00.00.00";
	// The length comes first because the later tests rely on it: with a name shorter than the
	// suffix, the subtraction would wrap around and compare would throw.
	// "zunar2020-01-03T10.00.00.log" passes with 5 + 19 + 4 = 28 characters.
	if (p_name.size() != p_prefix.size() + shape.size() + p_suffix.size() || p_name.compare(0, p_prefix.size(), p_prefix) != 0 || p_name.compare(p_name.size() - p_suffix.size(), p_suffix.size(), p_suffix) != 0) {
		return false;
	}
	for (size_t i = 0; i < shape.size(); i++) {
		const char c = p_name[p_prefix.size() + i];
		if (shape[i] == '0' ? !(c >= '0' && c <= '9') : c != shape[i]) {
			return false;
		}
	}
	return true;
}

// A fresh temporary folder, the system's file access, an OS (its clock stamps the backups) and
// the Time singleton.
class RotatedFileLoggerTest : public ObjectLeakCheckTest {
protected:
	TempFolder folder;
	std::string dir;
	OS_Linux *os = nullptr;
	Time *time = nullptr;
	// As a member it is constructed before SetUp changes the switches and destroyed after
	// TearDown.
	PrintSwitchGuard guard;

	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		ASSERT_FALSE(folder.get().empty());
		dir = folder.get();
		// Has to precede the first logger, which opens its file through FileAccess.
		register_unix_file_access();
		os = memnew(OS_Linux);
		time = memnew(Time);
		print_line_enabled = true;
		print_error_enabled = true;
		// Lets a test read the file while its logger is still open.
		Logger::flush_stdout_on_print = true;
	}
	void TearDown() override {
		// Reverse order of creation, so the clock's user goes before the OS.
		memdelete(time);
		memdelete(os);
		ObjectLeakCheckTest::TearDown();
	}

	// The engine's form of a path, for the logger; native() gives the same path to the standard
	// library helpers.
	String path(const std::string &p_name) const { return String::parse_utf8((dir + "/" + p_name).c_str()); }
	std::string native(const std::string &p_name) const { return dir + "/" + p_name; }
};

} // namespace

TEST_F(RotatedFileLoggerTest, FirstRunCreatesMissingFoldersAndTheLog) {
	const String log_path = path("nested/logs/zunar.log");
	{
		RotatedFileLogger logger(log_path, 5);
		EXPECT_TRUE(logger.is_file_open());
		EXPECT_EQ(logger.get_max_files(), 5);
		log_to(logger, false, "%s %d\n", "started", 1);
	}
	EXPECT_EQ(read_file(native("nested/logs/zunar.log")), "started 1\n");
	// With no earlier log there is nothing to back up, so the log stands alone.
	EXPECT_EQ(entries_of(native("nested/logs")), std::set<std::string>{ "zunar.log" });
}

TEST_F(RotatedFileLoggerTest, BackupOfPreviousLogAndOldestBackupsRemoved) {
	std::filesystem::create_directories(native("logs"));
	write_file(native("logs/zunar.log"), "previous run\n");
	write_file(native("logs/zunar2020-01-01T10.00.00.log"), "oldest");
	write_file(native("logs/zunar2020-01-02T10.00.00.log"), "older");
	write_file(native("logs/zunar2020-01-03T10.00.00.log"), "old");
	// Never touched: another prefix, another extension, a folder, a name that only shares the
	// prefix.
	write_file(native("logs/other2020-01-01T10.00.00.log"), "x");
	write_file(native("logs/zunar2020-01-01T10.00.00.txt"), "x");
	// Has the full shape of a backup and the oldest date, so only being a folder keeps it from
	// removal.
	std::filesystem::create_directories(native("logs/zunar2019-01-01T10.00.00.log"));
	write_file(native("logs/zunar_notes.log"), "x");

	{
		// The limit counts the log itself, which leaves room for two backups. The three old ones
		// and the new one make four, so those of 1 and 2 January go.
		RotatedFileLogger logger(path("logs/zunar.log"), 3);
		ASSERT_TRUE(logger.is_file_open());
	}

	const std::set<std::string> names = entries_of(native("logs"));
	std::vector<std::string> new_backups;
	for (const std::string &name : names) {
		// The new backup is stamped by the clock, so its name can't be known beforehand; it is
		// found by shape after ruling out the seeded years. Nine characters cover "zunar" and the
		// year.
		if (is_new_backup(name, "zunar", ".log") && name.compare(0, 9, "zunar2020") != 0 && name.compare(0, 9, "zunar2019") != 0) {
			new_backups.push_back(name);
		}
	}
	ASSERT_EQ(new_backups.size(), 1u);
	EXPECT_EQ(read_file(native("logs/" + new_backups[0])), "previous run\n");
	// Two backups (the newest old one and this run's) beside the fresh log.
	const std::set<std::string> expected = { "zunar.log", "zunar2020-01-03T10.00.00.log", new_backups[0],
		"other2020-01-01T10.00.00.log", "zunar2020-01-01T10.00.00.txt", "zunar2019-01-01T10.00.00.log", "zunar_notes.log" };
	EXPECT_EQ(names, expected);
	// The set above proves that the log exists, so an empty string here means that it was started
	// afresh.
	EXPECT_EQ(read_file(native("logs/zunar.log")), "");
}

TEST_F(RotatedFileLoggerTest, OneFileOrFewerKeepsNoBackup) {
	for (int max_files : { 1, 0, -4 }) {
		// The passes share one folder, so the log is put back each time; otherwise the second pass
		// would find the first one's output.
		write_file(native("zunar.log"), "previous run\n");
		write_file(native("zunar2020-01-01T10.00.00.log"), "old");
		{
			RotatedFileLogger logger(path("zunar.log"), max_files);
			// Zero and negative limits are raised to 1.
			EXPECT_EQ(logger.get_max_files(), 1);
			log_to(logger, false, "%s", "new run\n");
		}
		EXPECT_EQ(read_file(native("zunar.log")), "new run\n") << max_files;
		// No backup made, none removed.
		EXPECT_EQ(entries_of(dir), (std::set<std::string>{ "zunar.log", "zunar2020-01-01T10.00.00.log" })) << max_files;
	}
}

TEST_F(RotatedFileLoggerTest, PathWithoutExtensionGetsBackupWithoutDot) {
	write_file(native("zunar"), "previous");
	write_file(native("zunar2020-01-01T10.00.00"), "old 1");
	write_file(native("zunar2020-01-02T10.00.00"), "old 2");
	// Shares the prefix and also has no extension, so only the missing date tells it from a
	// backup.
	write_file(native("zunar_saved_game"), "keep");
	{
		// The constructor alone makes and removes backups; no message is needed.
		RotatedFileLogger logger(path("zunar"), 2);
	}
	std::vector<std::string> backups;
	for (const std::string &name : entries_of(dir)) {
		if (is_new_backup(name, "zunar", "")) {
			backups.push_back(name);
		}
	}
	// Only this run's backup is left: max_files 2 keeps one.
	ASSERT_EQ(backups.size(), 1u);
	// The survivor must be the new backup, not one of the seeded ones.
	EXPECT_NE(backups[0].compare(0, 9, "zunar2020"), 0);
	EXPECT_EQ(read_file(native(backups[0])), "previous");
	EXPECT_EQ(read_file(native("zunar_saved_game")), "keep");
}

TEST_F(RotatedFileLoggerTest, MessagesOfAnyLengthAreWrittenWhole) {
	// 511, 512 and 513 lie just below, at and above a power of two, where an off-by-one in a
	// buffer size would lose a character; 5000 is far beyond it.
	for (size_t length : { size_t(0), size_t(1), size_t(511), size_t(512), size_t(513), size_t(5000) }) {
		std::string message;
		for (size_t i = 0; i < length; i++) {
			// A repeating alphabet exposes a lost or doubled stretch, which a single repeated
			// letter would show only by length. Dropping 512 characters shifts the letters by 18.
			message += char('a' + i % 26);
		}
		{
			RotatedFileLogger logger(path("long.log"), 1);
			log_to(logger, false, "%s", message.c_str());
		}
		EXPECT_EQ(read_file(native("long.log")), message) << length;
	}
}

TEST_F(RotatedFileLoggerTest, ColourSequencesAreStrippedFromTheFile) {
	RotatedFileLogger logger(path("colour.log"), 1);
	// Covers sequences with one and with several parameters. The bracketed words stay because no
	// escape character comes before them.
	log_to(logger, false, "%s", "\033[1;31mred\033[0m plain \033[38;5;208morange\033[39m [not a sequence]\n");
	log_to(logger, true, "%s", "\033[91mERROR:\033[0m bad\n");
	EXPECT_EQ(read_file(native("colour.log")), "red plain orange [not a sequence]\nERROR: bad\n");
}

TEST_F(RotatedFileLoggerTest, ErrorsAreOnDiskAtOnceAndSwitchesApply) {
	// Off, so that an ordinary message is not flushed by itself and the error has to bring it to
	// disk.
	Logger::flush_stdout_on_print = false;
	RotatedFileLogger logger(path("flush.log"), 1);
	log_to(logger, false, "%s", "ordinary\n");
	log_to(logger, true, "%s", "error\n");
	// The error flushed the file, with the ordinary line before it.
	EXPECT_EQ(read_file(native("flush.log")), "ordinary\nerror\n");

	print_line_enabled = false;
	log_to(logger, false, "%s", "silenced\n");
	print_error_enabled = false;
	log_to(logger, true, "%s", "silenced\n");
	print_error_enabled = true;
	// This error flushes whatever is pending, so a silenced line that had merely been buffered
	// would turn up in the check below.
	log_to(logger, true, "%s", "last\n");
	EXPECT_EQ(read_file(native("flush.log")), "ordinary\nerror\nlast\n");
}

TEST_F(RotatedFileLoggerTest, UnwritableLogIsReportedAndLaterMessagesDropped) {
	// An ordinary file in the place of the folder makes opening fail even for a user whom
	// permissions would not stop.
	write_file(native("not_a_folder"), "x");
	const String log_path = path("not_a_folder/zunar.log");
	// Must exist before the logger, whose constructor makes the report.
	ErrorCapture capture;
	RotatedFileLogger logger(log_path, 3);
	EXPECT_FALSE(logger.is_file_open());
	bool reported = false;
	for (const CapturedError &e : capture.errors) {
		// Picks out the report by its condition text, since others may come with it. The text
		// contains the name of a variable in the logger, so renaming that variable changes it.
		if (e.error == "Condition \"file.is_null()\" is true.") {
			EXPECT_EQ(e.message, "Failed to open log file for writing: " + native("not_a_folder/zunar.log"));
			reported = true;
		}
	}
	EXPECT_TRUE(reported);
	const size_t reports = capture.errors.size();
	log_to(logger, true, "%s", "dropped\n");
	// Logging without an open file is silent: it adds no further report.
	EXPECT_EQ(capture.errors.size(), reports);
	EXPECT_EQ(read_file(native("not_a_folder")), "x");
}
