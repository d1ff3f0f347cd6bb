// The forwarding of every operation: the routing table against tests/data/servers/rendering/
// default_server_routes.txt (a transcription of the written forwarding lists), and each forwarded
// operation called from a worker thread with neutral arguments, watched for what its shape says:
// whether the caller waits, whether a command is left queued, whether a change is counted.
#include "tests/servers/rendering/default_server/default_server_test_environment.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

namespace {

ZN_DEFAULT_SERVER_FIXTURES(RenderingServerForwarding)

// A neutral value of each parameter type; an output list is one owned by the calling thread.
template <typename T>
T forwarding_arg() {
	if constexpr (std::is_pointer_v<T>) {
		thread_local std::remove_pointer_t<T> list;
		list.clear();
		return &list;
	} else {
		return T{};
	}
}

// Calls the operation; a RID it returns is handed back so that the test can free it.
template <typename M, typename... P>
RID forwarding_invoke(RenderingServer *p_server, M p_method) {
	using R = decltype((p_server->*p_method)(forwarding_arg<std::remove_cvref_t<P>>()...));
	if constexpr (std::is_same_v<R, RID>) {
		return (p_server->*p_method)(forwarding_arg<std::remove_cvref_t<P>>()...);
	} else {
		(p_server->*p_method)(forwarding_arg<std::remove_cvref_t<P>>()...);
		return RID();
	}
}
template <typename R, typename... P>
RID forwarding_call(RenderingServer *p_server, R (RenderingServer::*p_method)(P...)) {
	return forwarding_invoke<decltype(p_method), P...>(p_server, p_method);
}
template <typename R, typename... P>
RID forwarding_call(RenderingServer *p_server, R (RenderingServer::*p_method)(P...) const) {
	return forwarding_invoke<decltype(p_method), P...>(p_server, p_method);
}

struct ForwardingCase {
	const char *operation;
	std::string shape;
	RID (*call)(RenderingServer *);
};

#define ZN_RSD_OPERATION(m_manager, m_shape, m_target, m_initialize, m_result, m_member, m_constness, m_params) \
	{ #m_member, #m_shape, [](RenderingServer *p_server) { \
		 return forwarding_call(p_server, static_cast<m_result (RenderingServer::*)(ZN_RS_UNPACK m_params) ZN_RS_QUALIFIER(m_constness)>(&RenderingServer::m_member)); \
	 } },
const ForwardingCase forwarding_cases[] = {
#include "servers/rendering/rendering_server_default_operations.inc"
};

struct ForwardingObservation {
	bool waited = false;
	bool left_queued = false;
	bool counted = false;
};

// Calls the operation on a worker thread while the main thread (the server thread) stays out of
// the queue until the worker either returns or waits for its command.
ForwardingObservation forwarding_observe(RenderingServerDefault *p_server, const ForwardingCase &p_case) {
	ForwardingObservation seen;
	p_server->force_sync();
	RendererComponents::change_count.store(0);
	std::atomic<bool> returned{ false };
	RID made;
	std::thread worker([&]() {
		made = p_case.call(p_server);
		returned.store(true);
	});
	uint64_t issued = 0;
	uint64_t done = 0;
	uint32_t waiters = 0;
	while (!returned.load()) {
		p_server->get_command_queue().get_sync_state(issued, done, waiters);
		if (waiters > 0) {
			seen.waited = true;
			// The count is taken before the command is run for the waiting caller.
			seen.counted = RendererComponents::change_count.load() > 0;
			p_server->force_sync();
		}
		std::this_thread::yield();
	}
	worker.join();
	if (!seen.waited) {
		seen.left_queued = p_server->get_command_queue().has_pending();
		seen.counted = RendererComponents::change_count.load() > 0;
	}
	p_server->force_sync();
	p_server->free_rid(made);
	return seen;
}

std::vector<std::vector<std::string>> forwarding_table() {
	std::vector<std::vector<std::string>> rows;
	std::ifstream file(ZUNAR_TEST_DATA_DIR "/servers/rendering/default_server_routes.txt");
	std::string line;
	while (std::getline(file, line)) {
		if (line.empty() || line[0] == '#') {
			continue;
		}
		std::stringstream fields(line);
		std::vector<std::string> row(3);
		fields >> row[0] >> row[1] >> row[2];
		rows.push_back(row);
	}
	return rows;
}

} // namespace

TEST(RenderingServerForwardingTable, EveryOperationHasTheWrittenManagerAndShape) {
	const std::vector<std::vector<std::string>> rows = forwarding_table();
	int count = 0;
	const RenderingServerDefault::OperationRoute *routes = RenderingServerDefault::get_operation_routes(count);
	ASSERT_EQ(size_t(count), rows.size());
	for (int i = 0; i < count; i++) {
		EXPECT_EQ(routes[i].operation, rows[i][0]) << i;
		EXPECT_EQ(routes[i].manager, rows[i][1]) << routes[i].operation;
		EXPECT_EQ(routes[i].shape, rows[i][2]) << routes[i].operation;
	}
}

TEST(RenderingServerForwardingTable, TheCullingManagersHaveEveryRoutineTheirRowsName) {
	int count = 0;
	const RenderingServerDefault::OperationRoute *routes = RenderingServerDefault::get_operation_routes(count);
	std::map<std::string, int> missing;
	for (int i = 0; i < count; i++) {
		if (!routes[i].reaches_manager) {
			missing[routes[i].manager]++;
		}
	}
	// The viewport manager and the storages do not keep every setting yet (their forwarders
	// report that the renderer lacks them); the culling managers and the server keep all of theirs.
	for (const char *manager : { "canvas_cull", "camera_attributes", "mesh_storage", "material_storage", "server" }) {
		EXPECT_EQ(missing[manager], 0) << manager;
	}
}

TEST_F(RenderingServerForwardingMainThread, EachShapeWaitsQueuesAndCountsAsWritten) {
	ErrorCapture capture; // Neutral arguments name no objects: the managers report them.
	start();
	int count = 0;
	const RenderingServerDefault::OperationRoute *routes = RenderingServerDefault::get_operation_routes(count);
	ASSERT_EQ(size_t(count), std::size(forwarding_cases));
	int checked = 0;
	for (int i = 0; i < count; i++) {
		const ForwardingCase &entry = forwarding_cases[i];
		const std::string shape = entry.shape;
		if (shape == "SERVER" || shape == "X" || !routes[i].reaches_manager) {
			continue;
		}
		const ForwardingObservation seen = forwarding_observe(server, entry);
		const bool waits = shape == "R" || shape == "RC" || shape == "W" || shape == "WC";
		const bool counts = shape == "Q" || shape == "RC" || shape == "WC";
		// The dummy renderer builds nothing off the server thread, so CA queues like C.
		const bool queues = shape == "Q" || shape == "C" || shape == "CA";
		EXPECT_EQ(seen.waited, waits) << entry.operation;
		EXPECT_EQ(seen.counted, counts) << entry.operation;
		if (!waits) {
			EXPECT_EQ(seen.left_queued, queues) << entry.operation;
		}
		checked++;
	}
	EXPECT_GT(checked, 250);
	stop();
}
