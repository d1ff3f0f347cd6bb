// The Linux process layer: programs run from an argument vector (never a shell), output collected
// in whole lines, exit codes and signals, the tracked children and kill, pipes to a child, the
// standard-stream kinds and reads, the freedesktop trash, and system fonts through fontconfig.

#include "platform/linux/os_linux.h"

#include "core/io/file_access.h"
#include "core/os/mutex.h"
#include "core/variant/dictionary.h"
#include "drivers/unix/file_access_unix_pipe.h"
#include "tests/error_capture.h"
#include "tests/object_test_support.h"
#include "tests/temp_folder.h"
#include "tests/test_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

List<String> args(std::initializer_list<const char *> p_texts) {
	List<String> list;
	for (const char *text : p_texts) {
		list.push_back(String::parse_utf8(text));
	}
	return list;
}

// The output of a shell command run by the C library (an outside reference).
std::string shell_output(const std::string &p_command) {
	std::string output;
	FILE *pipe = popen(p_command.c_str(), "r");
	if (!pipe) {
		return output;
	}
	char buffer[4096];
	size_t got;
	while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
		output.append(buffer, got);
	}
	pclose(pipe);
	return output;
}

void wait_until_ended(OS &p_os, OS::ProcessID p_pid) {
	for (int i = 0; i < 5000 && p_os.is_process_running(p_pid); i++) {
		usleep(1000);
	}
}

class OSLinuxProcessTest : public ObjectLeakCheckTest {
protected:
	OS_Linux *os = nullptr;
	void SetUp() override {
		ObjectLeakCheckTest::SetUp();
		os = new OS_Linux;
	}
	void TearDown() override {
		delete os;
		ObjectLeakCheckTest::TearDown();
	}
};

TEST_F(OSLinuxProcessTest, ArgumentsReachTheProgramUnparsed) {
	String output;
	int code = -1;
	// Blanks, quotes, substitutions and separators are plain text to the program.
	ASSERT_EQ(os->execute("printf", args({ "[%s]", "a b", "$(echo x)", "\"q\"", ";", "" }), &output, &code), OK);
	EXPECT_EQ(code, 0);
	EXPECT_EQ(std_string(output), "[a b][$(echo x)][\"q\"][;][]");
}

TEST_F(OSLinuxProcessTest, ChildrenGetOnlyTheStandardStreams) {
	// A descriptor of the engine without close-on-exec is still not handed to a child.
	const int engine_fd = open("/dev/null", O_RDONLY);
	ASSERT_GT(engine_fd, 2);
	const std::string probe = "if [ -e /proc/self/fd/" + std::to_string(engine_fd) + " ]; then echo open; else echo closed; fi; [ -e /proc/self/fd/1 ] && echo out";
	String output;
	ASSERT_EQ(os->execute("/bin/sh", args({ "-c", probe.c_str() }), &output), OK);
	EXPECT_EQ(std_string(output), "closed\nout\n");
	close(engine_fd);
}

TEST_F(OSLinuxProcessTest, ExitCodesAndSignals) {
	int code = -1;
	ASSERT_EQ(os->execute("/bin/sh", args({ "-c", "exit 42" }), nullptr, &code), OK);
	EXPECT_EQ(code, 42);
	ASSERT_EQ(os->execute("/bin/sh", args({ "-c", "kill -TERM $$" }), nullptr, &code), OK);
	EXPECT_EQ(code, 128 + 15);

	ErrorCapture errors;
	EXPECT_EQ(os->execute("/nonexistent/zunar-program", args({ "a b" }), nullptr, &code), ERR_CANT_FORK);
	ASSERT_EQ(errors.errors.size(), 1u);
	EXPECT_EQ(errors.errors[0].error, "Condition \"spawn_error != 0\" is true. Returning: ERR_CANT_FORK");
	EXPECT_EQ(errors.errors[0].message, "Could not create child process: /nonexistent/zunar-program \"a b\"");
	EXPECT_EQ(os->execute("no-such-zunar-program-in-path", List<String>()), ERR_CANT_FORK);
}

TEST_F(OSLinuxProcessTest, OutputArrivesInWholeLinesWhileTheChildRuns) {
	String output;
	Mutex output_mutex;
	std::atomic<bool> done{ false };
	std::string seen_while_running;
	std::thread watcher([&]() {
		while (!done.load()) {
			{
				MutexLock lock(output_mutex);
				if (!output.is_empty()) {
					seen_while_running = std_string(output);
					return;
				}
			}
			usleep(500);
		}
	});
	// The second part has no line end: it joins the output only when the pipe closes.
	ASSERT_EQ(os->execute("/bin/sh", args({ "-c", "printf 'a\\nb'; sleep 0.2; printf 'c'" }), &output, nullptr, false, &output_mutex), OK);
	done = true;
	watcher.join();
	EXPECT_EQ(seen_while_running, "a\n");
	EXPECT_EQ(std_string(output), "a\nbc");

	// Standard error joins only when asked for; multi-byte text is decoded as UTF-8.
	String only_out;
	os->execute("/bin/sh", args({ "-c", "echo 'h\xC3\xA9' ; echo err >&2" }), &only_out);
	EXPECT_EQ(std_string(only_out), "h\xC3\xA9\n");
}

TEST_F(OSLinuxProcessTest, TrackedChildrenAndKill) {
	OS::ProcessID pid = 0;
	ASSERT_EQ(os->create_process("sleep", args({ "5" }), &pid), OK);
	ASSERT_GT(pid, 0);
	EXPECT_TRUE(os->is_process_running(pid));
	EXPECT_EQ(os->get_process_exit_code(pid), -1);
	EXPECT_EQ(os->kill(pid), OK);
	EXPECT_FALSE(os->is_process_running(pid));
	EXPECT_EQ(os->get_process_exit_code(pid), -1);
	// Reaped by kill: no zombie is left with that id.
	EXPECT_EQ(::kill(pid_t(pid), 0), -1);

	OS::ProcessID ended = 0;
	ASSERT_EQ(os->create_process("/bin/sh", args({ "-c", "exit 9" }), &ended), OK);
	wait_until_ended(*os, ended);
	EXPECT_EQ(os->get_process_exit_code(ended), 9);
	EXPECT_EQ(os->get_process_exit_code(ended), 9); // kept until killed
	EXPECT_EQ(os->kill(ended), OK);
	EXPECT_EQ(os->get_process_exit_code(ended), -1);

	EXPECT_TRUE(os->is_process_running(os->get_process_id()));
	EXPECT_EQ(os->get_process_exit_code(os->get_process_id()), -1);

	// Ids that would signal process groups, or everything the user owns, are refused.
	ErrorCapture errors;
	EXPECT_EQ(os->kill(0), FAILED);
	EXPECT_EQ(os->kill(-1), FAILED);
	EXPECT_EQ(errors.errors.size(), 2u);
}

TEST_F(OSLinuxProcessTest, OpenWithProgramAndCreateInstance) {
	TempFolder folder;
	const std::string marker = folder.get() + "/touched";
	ASSERT_EQ(os->open_with_program("touch", args({ marker.c_str() })), OK);
	for (int i = 0; i < 5000 && access(marker.c_str(), F_OK) != 0; i++) {
		usleep(1000);
	}
	EXPECT_EQ(access(marker.c_str(), F_OK), 0);

	// The running executable started again: the test program, listing the tests of a filter
	// that matches nothing, ends at once.
	OS::ProcessID pid = 0;
	ASSERT_EQ(os->create_instance(args({ "--gtest_list_tests", "--gtest_filter=NoSuchTest.None" }), &pid), OK);
	wait_until_ended(*os, pid);
	EXPECT_EQ(os->get_process_exit_code(pid), 0);
}

TEST_F(OSLinuxProcessTest, PipesToAChild) {
	Dictionary pipes = os->execute_with_pipe("cat", List<String>());
	ASSERT_EQ(pipes.size(), 3);
	Ref<FileAccessUnixPipe> stdio = pipes["stdio"];
	Ref<FileAccessUnixPipe> errors_pipe = pipes["stderr"];
	ASSERT_TRUE(stdio.is_valid());
	const OS::ProcessID pid = int64_t(pipes["pid"]);
	EXPECT_TRUE(os->is_process_running(pid));

	EXPECT_TRUE(stdio->store_buffer(reinterpret_cast<const uint8_t *>("ping\n"), 5));
	uint8_t buffer[16] = {};
	EXPECT_EQ(stdio->get_buffer(buffer, 5), 5u);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 5), "ping\n");
	EXPECT_EQ(stdio->get_error(), OK);
	EXPECT_EQ(stdio->get_length(), 0u);
	EXPECT_EQ(stdio->get_position(), 0u);
	EXPECT_FALSE(stdio->eof_reached());
	EXPECT_EQ(stdio->resize(3), ERR_UNAVAILABLE);

	{
		ErrorCapture errors;
		EXPECT_FALSE(errors_pipe->store_buffer(buffer, 1)); // no write end
		ASSERT_EQ(errors.errors.size(), 1u);
		EXPECT_EQ(errors.errors[0].error, "Condition \"fd[1] < 0\" is true. Returning: false");
		EXPECT_EQ(errors.errors[0].message, "Pipe must be opened before use.");
	}

	// Closing the child's input ends cat; its exit code is then known.
	stdio->close();
	wait_until_ended(*os, pid);
	EXPECT_EQ(os->get_process_exit_code(pid), 0);
}

TEST_F(OSLinuxProcessTest, NonBlockingPipesAndAGoneReader) {
	Dictionary pipes = os->execute_with_pipe("/bin/sh", args({ "-c", "exit 0" }), false);
	Ref<FileAccessUnixPipe> stdio = pipes["stdio"];
	ASSERT_TRUE(stdio.is_valid());
	const OS::ProcessID pid = int64_t(pipes["pid"]);
	wait_until_ended(*os, pid);
	// The reader has gone: the write fails instead of ending this program with SIGPIPE.
	std::vector<uint8_t> block(1 << 16, 'x');
	EXPECT_FALSE(stdio->store_buffer(block.data(), block.size()));
	EXPECT_EQ(stdio->get_error(), ERR_FILE_CANT_WRITE);

	Dictionary waiting = os->execute_with_pipe("sleep", args({ "5" }), false);
	Ref<FileAccessUnixPipe> quiet = waiting["stdio"];
	uint8_t byte = 0;
	EXPECT_EQ(quiet->get_length(), 0u);
	EXPECT_EQ(quiet->get_buffer(&byte, 1), 0u); // nothing waiting: returns at once
	EXPECT_EQ(quiet->get_error(), ERR_FILE_CANT_READ);
	EXPECT_EQ(os->kill(int64_t(waiting["pid"])), OK);
}

TEST_F(OSLinuxProcessTest, StandardStreamKinds) {
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	EXPECT_EQ(OS_Unix::get_std_handle_type(fds[0]), OS::STD_HANDLE_PIPE);
	close(fds[0]);
	close(fds[1]);
	EXPECT_EQ(OS_Unix::get_std_handle_type(fds[0]), OS::STD_HANDLE_INVALID);

	TempFolder folder;
	const int file = open((folder.get() + "/f").c_str(), O_CREAT | O_RDWR, 0600);
	ASSERT_GE(file, 0);
	EXPECT_EQ(OS_Unix::get_std_handle_type(file), OS::STD_HANDLE_FILE);
	close(file);
	const int null_device = open("/dev/null", O_RDONLY);
	EXPECT_EQ(OS_Unix::get_std_handle_type(null_device), OS::STD_HANDLE_FILE);
	close(null_device);

	// A pseudo-terminal is a console.
	const int master = posix_openpt(O_RDWR | O_NOCTTY);
	if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
		const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
		ASSERT_GE(terminal, 0);
		EXPECT_EQ(OS_Unix::get_std_handle_type(terminal), OS::STD_HANDLE_CONSOLE);
		close(terminal);
	}
	if (master >= 0) {
		close(master);
	}
}

TEST_F(OSLinuxProcessTest, ReadingStandardInput) {
	// Standard input is replaced by a pipe for the test and put back afterwards.
	const int saved = dup(STDIN_FILENO);
	ASSERT_GE(saved, 0);
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	dup2(fds[0], STDIN_FILENO);
	close(fds[0]);
	const std::string text = "line1\r\nline2\n\n";
	ASSERT_EQ(write(fds[1], text.data(), text.size()), ssize_t(text.size()));
	EXPECT_EQ(os->get_stdin_type(), OS::STD_HANDLE_PIPE);
	EXPECT_EQ(std_string(os->read_string_from_stdin(4)), "line"); // one read of at most 4 bytes
	EXPECT_EQ(std_string(os->read_string_from_stdin()), "1\nline2");
	ASSERT_EQ(write(fds[1], "\x01\x02", 2), 2);
	const Vector<uint8_t> bytes = os->read_buffer_from_stdin(16);
	ASSERT_EQ(bytes.size(), 2);
	EXPECT_EQ(bytes[1], 2);
	close(fds[1]);
	EXPECT_TRUE(os->read_buffer_from_stdin().is_empty()); // end of input
	{
		ErrorCapture errors;
		EXPECT_TRUE(os->read_buffer_from_stdin(0).is_empty());
		EXPECT_EQ(errors.errors.size(), 1u);
	}
	dup2(saved, STDIN_FILENO);
	close(saved);
}

TEST_F(OSLinuxProcessTest, MovingToTheTrash) {
	TempFolder folder;
	const std::string data_home = folder.get() + "/data";
	const char *previous = getenv("XDG_DATA_HOME");
	const std::string saved = previous ? previous : "";
	setenv("XDG_DATA_HOME", data_home.c_str(), 1);

	const std::string item = folder.get() + "/a file%.txt";
	std::ofstream(item) << "content";
	ASSERT_EQ(os->move_to_trash(String::parse_utf8(item.c_str())), OK);
	EXPECT_NE(access(item.c_str(), F_OK), 0);
	std::ifstream moved(data_home + "/Trash/files/a file%.txt");
	std::string content;
	moved >> content;
	EXPECT_EQ(content, "content");
	std::ifstream info(data_home + "/Trash/info/a file%.txt.trashinfo");
	std::stringstream record;
	record << info.rdbuf();
	const std::string expected_start = "[Trash Info]\nPath=" + folder.get() + "/a%20file%25.txt\nDeletionDate=";
	EXPECT_EQ(record.str().substr(0, expected_start.size()), expected_start);
	EXPECT_EQ(record.str().size(), expected_start.size() + 20); // YYYY-MM-DDThh:mm:ss and a line end

	// A second item of the same name gets a name of its own.
	std::ofstream(item) << "second";
	ASSERT_EQ(os->move_to_trash(String::parse_utf8(item.c_str())), OK);
	EXPECT_EQ(access((data_home + "/Trash/files/a file%.txt.2").c_str(), F_OK), 0);
	EXPECT_EQ(access((data_home + "/Trash/info/a file%.txt.2.trashinfo").c_str(), F_OK), 0);

	ErrorCapture errors;
	EXPECT_EQ(os->move_to_trash("relative/path"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(os->move_to_trash(String::parse_utf8((folder.get() + "/missing").c_str())), ERR_FILE_NOT_FOUND);
	EXPECT_EQ(os->move_to_trash("/"), ERR_INVALID_PARAMETER);
	EXPECT_EQ(errors.errors.size(), 3u);

	if (previous) {
		setenv("XDG_DATA_HOME", saved.c_str(), 1);
	} else {
		unsetenv("XDG_DATA_HOME");
	}
}

TEST_F(OSLinuxProcessTest, SystemFontsAgreeWithFontconfigsTools) {
	const std::string listed = shell_output("fc-list : family 2>/dev/null");
	if (listed.empty()) {
		GTEST_SKIP() << "No fonts installed (fc-list is empty).";
	}
	// Every family fc-list names (the first of a font's names) is among ours.
	const Vector<String> families = os->get_system_fonts();
	std::istringstream lines(listed);
	std::string line;
	while (std::getline(lines, line)) {
		const std::string first = line.substr(0, line.find(','));
		EXPECT_TRUE(families.has(String::parse_utf8(first.c_str()))) << first;
	}
	const std::string family = std_string(families[0]);
	const std::string expected_file = shell_output("fc-match -f '%{file}' '" + family + ":weight=80:width=100:slant=0'");
	EXPECT_EQ(std_string(os->get_system_font_path(String::parse_utf8(family.c_str()))), expected_file);
	EXPECT_EQ(std_string(os->get_system_font_path("No Such Family Zunar")), "");
	EXPECT_FALSE(os->get_system_font_path("sans-serif").is_empty());

	const Vector<String> for_text = os->get_system_font_path_for_text(String::parse_utf8(family.c_str()), "Hello");
	ASSERT_FALSE(for_text.is_empty());
	EXPECT_TRUE(os->get_system_font_path_for_text(String::parse_utf8(family.c_str()), "   ").is_empty());
}

} // namespace
