// The speech driver choice with test-only drivers: the first driver that starts is kept, one that
// fails to start is deleted and the next tried, none leaves the slot empty, and deleting empties it.
#include "servers/text_to_speech/tts_driver.h"

#include "core/os/memory.h"
#include "tests/object_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs create_tts_driver and delete_tts_driver on fake drivers that write each init and each
// deletion to this shared log. The order of the entries shows which drivers were tried, which was
// dropped and when. As the log is global, it is emptied before each row and after each test.
std::vector<std::string> tts_test_log;

class ScriptedTTSDriver : public TTSDriver {
	ZCLASS(ScriptedTTSDriver, TTSDriver);

public:
	std::string name;
	bool works = false;

	bool is_speaking() const override { return false; }
	bool is_paused() const override { return false; }
	Array get_voices() const override { return Array(); }
	void speak(const String &, const String &, int, float, float, int64_t, bool) override {}
	void pause() override {}
	void resume() override {}
	void stop() override {}
	void process_events() override {}
	bool init() override {
		tts_test_log.push_back("init " + name);
		return works;
	}
	// The name is still readable here, because members are destroyed after the destructor body.
	~ScriptedTTSDriver() override { tts_test_log.push_back("delete " + name); }
};

TTSDriver *scripted_driver(const char *p_name, bool p_works) {
	ScriptedTTSDriver *driver = memnew(ScriptedTTSDriver);
	// Both fields are set before the driver is handed over, so init already sees them.
	driver->name = p_name;
	driver->works = p_works;
	return driver;
}

// A factory takes no arguments, so each pairing of name and outcome needs its own function.
TTSDriver *modern_working() { return scripted_driver("modern", true); }
TTSDriver *modern_failing() { return scripted_driver("modern", false); }
TTSDriver *older_working() { return scripted_driver("older", true); }
TTSDriver *older_failing() { return scripted_driver("older", false); }

class TTSDriverChoiceTest : public ObjectLeakCheckTest {
protected:
	void TearDown() override {
		tts_test_log.clear();
		ObjectLeakCheckTest::TearDown();
	}
};

using TTSLog = std::vector<std::string>;

} // namespace

TEST_F(TTSDriverChoiceTest, FirstWorkingDriverIsKept) {
	const struct {
		TTSDriverFactory first, second;
		const char *kept;
		TTSLog log;
	} rows[] = {
		{ modern_working, older_working, "modern", { "init modern" } },
		{ modern_failing, older_working, "older", { "init modern", "delete modern", "init older" } },
		{ modern_failing, older_failing, nullptr, { "init modern", "delete modern", "init older", "delete older" } },
	};
	for (const auto &row : rows) {
		tts_test_log.clear();
		const TTSDriverFactory factories[] = { row.first, row.second };
		// A non-null marker that is never dereferenced: the null expected in the last row can then
		// only come from create_tts_driver writing to the slot.
		TTSDriver *slot = reinterpret_cast<TTSDriver *>(uintptr_t(1));
		EXPECT_EQ(create_tts_driver(&slot, factories, 2), &slot);
		EXPECT_EQ(tts_test_log, row.log);
		if (row.kept) {
			ASSERT_NE(slot, nullptr);
			// The cast holds because the factories in the table build nothing but
			// ScriptedTTSDriver.
			EXPECT_EQ(static_cast<ScriptedTTSDriver *>(slot)->name, row.kept);
			EXPECT_TRUE(slot->is_class("TTSDriver"));
		} else {
			EXPECT_EQ(slot, nullptr);
		}
		// Also runs for the row that kept no driver, where the slot is already null.
		delete_tts_driver(&slot);
		EXPECT_EQ(slot, nullptr);
		if (row.kept) {
			EXPECT_EQ(tts_test_log.back(), std::string("delete ") + row.kept);
		}
	}
	TTSDriver *empty = nullptr;
	delete_tts_driver(&empty);
	EXPECT_EQ(empty, nullptr);
}
