// The WinMM MIDI driver against the real API (under wine in CI, which has no MIDI inputs): open
// and close with no device leave both lists empty and report nothing; the driver is the MIDI
// singleton while it lives. On other hosts the suite reports itself skipped.
#ifdef _WIN32

#include "drivers/winmidi/midi_driver_winmidi.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <mmsystem.h>

TEST(MIDIDriverWinMidiTest, OpenAndCloseWithoutDevices) {
	if (midiInGetNumDevs() != 0) {
		GTEST_SKIP() << "this machine has MIDI inputs; the empty list cannot be asserted";
	}
	ErrorCapture capture;
	MIDIDriverWinMidi driver;
	EXPECT_EQ(MIDIDriver::get_singleton(), &driver);
	EXPECT_EQ(driver.open(), OK);
	EXPECT_TRUE(driver.get_connected_inputs().is_empty());
	driver.close();
	driver.close();
	EXPECT_TRUE(driver.get_connected_inputs().is_empty());
	EXPECT_TRUE(capture.errors.empty());
}

#else

#include <gtest/gtest.h>

TEST(MIDIDriverWinMidiTest, RunsOnWindowsOnly) {
	GTEST_SKIP() << "the WinMM driver is tested in the Windows build";
}

#endif
