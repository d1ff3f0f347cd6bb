// The OS layer's life-cycle members that start-up and shutdown use: the main loop it owns, the
// command line it keeps for scripts, and the flags the command line sets.

#include "core/os/main_loop.h"
#include "platform/linux/os_linux.h"

#include <gtest/gtest.h>

namespace {

class LifecycleCountingLoop : public MainLoop {
public:
	static int destroyed;
	~LifecycleCountingLoop() override { destroyed++; }
};
int LifecycleCountingLoop::destroyed = 0;

} // namespace

TEST(OSLinuxLifecycle, DeleteMainLoopFreesAndForgetsIt) {
	OS_Linux os;
	os.delete_main_loop(); // nothing stored: nothing happens
	EXPECT_EQ(os.get_main_loop(), nullptr);
	LifecycleCountingLoop::destroyed = 0;
	os.set_main_loop(memnew(LifecycleCountingLoop));
	ASSERT_NE(os.get_main_loop(), nullptr);
	os.delete_main_loop();
	EXPECT_EQ(LifecycleCountingLoop::destroyed, 1);
	EXPECT_EQ(os.get_main_loop(), nullptr);
	os.delete_main_loop();
	EXPECT_EQ(LifecycleCountingLoop::destroyed, 1);
}

TEST(OSLinuxLifecycle, CommandLineAndStartupFlags) {
	OS_Linux os;
	EXPECT_TRUE(os.get_cmdline_platform_args().is_empty());
	List<String> args, user;
	args.push_back("scene.zscn");
	user.push_back("--level");
	os.set_cmdline("/opt/game/demo", args, user);
	EXPECT_EQ(os.get_cmdline_args().size(), 1);
	EXPECT_EQ(os.get_cmdline_user_args().size(), 1);
	os.clear_cmdline();
	EXPECT_TRUE(os.get_cmdline_args().is_empty());
	EXPECT_TRUE(os.get_cmdline_user_args().is_empty());

	EXPECT_FALSE(os.is_disable_crash_handler());
	os.disable_crash_handler();
	EXPECT_TRUE(os.is_disable_crash_handler());
	EXPECT_FALSE(os.is_debug_output());
	EXPECT_FALSE(os.is_use_benchmark_set());
	EXPECT_EQ(os.get_current_rendering_driver_source(), 0);
	EXPECT_FALSE(os.is_current_rendering_method_from_project());
}
