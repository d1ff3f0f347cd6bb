// The frame profile of the default rendering server, over a dummy renderer whose utilities answer
// with scripted timestamps: the areas (milliseconds from the frame's first timestamp, the GPU time
// truncated to whole microseconds), a frame without timestamps, timestamps with capture off (the
// viewports' measured times only), the once-a-second GPU profile print, and the rendering figures.
#include "core/string/print_string.h"
#include "servers/rendering/dummy/rasterizer_dummy.h"
#include "servers/rendering/dummy/storage/texture_storage.h"
#include "servers/rendering/dummy/storage/utilities.h"
#include "servers/rendering/renderer_viewport.h"

#include "tests/servers/rendering/default_server/default_server_test_environment.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

ZN_DEFAULT_SERVER_FIXTURES(RenderingServerProfile)

struct ProfileStamp {
	String name;
	uint64_t cpu = 0;
	uint64_t gpu = 0;
};

// What the scripted utilities answer with; written by the test between frames.
std::vector<ProfileStamp> profile_stamps;
uint64_t profile_frame = 0;

class ProfileUtilities : public RendererDummy::Utilities {
public:
	uint32_t get_captured_timestamps_count() const override { return uint32_t(profile_stamps.size()); }
	uint64_t get_captured_timestamps_frame() const override { return profile_frame; }
	uint64_t get_captured_timestamp_gpu_time(uint32_t p_index) const override { return profile_stamps[p_index].gpu; }
	uint64_t get_captured_timestamp_cpu_time(uint32_t p_index) const override { return profile_stamps[p_index].cpu; }
	String get_captured_timestamp_name(uint32_t p_index) const override { return profile_stamps[p_index].name; }
	uint64_t get_rendering_info(RenderingServerEnums::RenderingInfo p_info) override { return 100 + uint64_t(p_info); }
};

// Render targets that exist only as names, so that viewports are drawn (and time themselves).
class ProfileTextures : public RendererDummy::TextureStorage {
	uint64_t next_target = 1;

public:
	RID render_target_create() override { return RID::from_uint64(next_target++); }
};

class ProfileRasterizer : public RasterizerDummy {
	ProfileUtilities profile_utilities;
	ProfileTextures profile_textures;

public:
	static RendererCompositor *create() { return memnew(ProfileRasterizer); }
	RendererUtilities *get_utilities() override { return &profile_utilities; }
	RendererTextureStorage *get_texture_storage() override { return &profile_textures; }
};

class ProfilePrinted {
	PrintHandlerRecord record;
	std::mutex lock;
	bool was_ready;

	static void handler(void *p_userdata, const String &p_string, bool, bool) {
		ProfilePrinted *self = static_cast<ProfilePrinted *>(p_userdata);
		std::lock_guard<std::mutex> guard(self->lock);
		self->lines.push_back(p_string.utf8().get_data());
	}

	std::vector<std::string> lines;

public:
	std::vector<std::string> take() {
		std::lock_guard<std::mutex> guard(lock);
		std::vector<std::string> taken = lines;
		lines.clear();
		return taken;
	}
	ProfilePrinted() {
		was_ready = printing_ready.exchange(true);
		record.callback = handler;
		record.userdata = this;
		add_print_handler(&record);
	}
	~ProfilePrinted() {
		remove_print_handler(&record);
		printing_ready = was_ready;
	}
};

void profile_start(DefaultServerFixture &f) {
	profile_stamps.clear();
	profile_frame = 0;
	RendererCompositor::set_create_function(&ProfileRasterizer::create);
	f.start();
}

void profile_areas_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	profile_start(f);
	server->set_timestamp_capture_enabled(true);
	profile_stamps = { { "Prepare Render Frame", 1000, 5000000 }, { "A", 3500, 7500999 }, { "B", 3501, 7501000 } };
	profile_frame = 41;
	f.run_frames(1);
	Vector<RenderingServerTypes::FrameProfileArea> areas = server->get_frame_profile_areas();
	ASSERT_EQ(areas.size(), 3);
	EXPECT_EQ(areas[0].name, "Prepare Render Frame");
	EXPECT_EQ(areas[1].name, "A");
	EXPECT_DOUBLE_EQ(areas[0].gpu_msec, 0.0);
	EXPECT_DOUBLE_EQ(areas[1].gpu_msec, 2.5); // 2500999 ns: whole microseconds first.
	EXPECT_DOUBLE_EQ(areas[1].cpu_msec, 2.5);
	EXPECT_DOUBLE_EQ(areas[2].gpu_msec, 2.501);
	EXPECT_DOUBLE_EQ(areas[2].cpu_msec, 2.501);
	EXPECT_EQ(server->get_frame_profile_frame(), 41u);

	// A frame without timestamps keeps the areas; the frame number is read again.
	profile_stamps.clear();
	profile_frame = 42;
	f.run_frames(1);
	EXPECT_EQ(server->get_frame_profile_areas().size(), 3);
	EXPECT_EQ(server->get_frame_profile_frame(), 42u);
	EXPECT_GE(server->get_frame_setup_time_cpu(), 0.0);

	// The frame totals come from the viewports (nothing drawn here), other figures from the
	// utilities.
	EXPECT_EQ(server->get_rendering_info(RenderingServerEnums::RENDERING_INFO_TOTAL_OBJECTS_IN_FRAME), 0u);
	EXPECT_EQ(server->get_rendering_info(RenderingServerEnums::RENDERING_INFO_TEXTURE_MEM_USED), 103u);
	EXPECT_EQ(server->get_rendering_info(RenderingServerEnums::RENDERING_INFO_VIDEO_MEM_USED), 105u);
	f.stop();
}

void profile_capture_off_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	profile_start(f);
	server->set_timestamp_capture_enabled(true);
	profile_stamps = { { "Prepare Render Frame", 0, 0 } };
	f.run_frames(1);
	EXPECT_EQ(server->get_frame_profile_areas().size(), 1);

	const RID viewport = server->viewport_create();
	server->viewport_set_size(viewport, 64, 64, 1);
	server->viewport_attach_to_screen(viewport, Rect2(0, 0, 64, 64), 0);
	server->viewport_set_active(viewport, true);
	server->viewport_set_measure_render_time(viewport, true);
	server->set_timestamp_capture_enabled(false);
	const String id = itos(int64_t(viewport.get_id()));
	profile_stamps = { { "Prepare Render Frame", 100, 0 }, { "vp_begin_" + id, 1000, 2000000 }, { "vp_end_" + id, 4000, 6000000 } };
	f.run_frames(1);
	// Capture off: no areas, but the viewport has its times.
	EXPECT_TRUE(server->get_frame_profile_areas().is_empty());
	EXPECT_DOUBLE_EQ(server->viewport_get_measured_render_time_cpu(viewport), 3.0);
	server->free_rid(viewport);
	f.stop();
}

void profile_print_test(DefaultServerFixture &f) {
	RenderingServerDefault *server = f.server;
	profile_start(f);
	server->set_print_gpu_profile(true);
	// A takes 0.5 ms, B 0.005 ms (under the printed floor), "<end" opens no area of its own.
	profile_stamps = { { "Prepare Render Frame", 0, 0 }, { "A", 0, 1000000 }, { "B", 0, 1500000 }, { "<end", 0, 1505000 }, { "last", 0, 1750000 } };
	ProfilePrinted printed;
	const auto begin = std::chrono::steady_clock::now();
	std::vector<std::string> lines;
	int frames = 0;
	while (lines.empty() && std::chrono::steady_clock::now() - begin < std::chrono::seconds(3)) {
		f.run_frames(1);
		frames++;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		lines = printed.take();
	}
	const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
	// Not before a full second of frames.
	EXPECT_GT(elapsed, 1.0);
	EXPECT_GT(frames, 10);
	EXPECT_EQ(lines, (std::vector<std::string>{ "GPU PROFILE (total 1.75ms): ", "\t-Prepare Render Frame: 1.0ms", "\t-A: 0.5ms" }));
	// The window starts again: the next print is another second away.
	f.run_frames(2);
	EXPECT_TRUE(printed.take().empty());
	f.stop();
}

} // namespace

TEST_F(RenderingServerProfileMainThread, AreasAreMillisecondsFromTheFirstTimestamp) { profile_areas_test(*this); }
TEST_F(RenderingServerProfileRenderThread, AreasAreMillisecondsFromTheFirstTimestamp) { profile_areas_test(*this); }
TEST_F(RenderingServerProfileMainThread, CaptureOffStillTimesTheViewports) { profile_capture_off_test(*this); }
TEST_F(RenderingServerProfileRenderThread, CaptureOffStillTimesTheViewports) { profile_capture_off_test(*this); }
TEST_F(RenderingServerProfileMainThread, TheGpuProfileIsPrintedOnceASecond) { profile_print_test(*this); }
