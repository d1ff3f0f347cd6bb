// The IP singleton: real lookups of "localhost" and literals only, other names through a test
// resolver with a table; the 256-slot queue, the cache by type and name, the slot checks, and a
// slot erased and reused while the worker still resolves its old name.
#include "core/io/ip.h"

#include "core/os/semaphore.h"
#include "core/variant/dictionary.h"
#include "drivers/unix/ip_unix.h"

#include "tests/core/io/net_test_support.h"
#include "tests/error_capture.h"

#include <atomic>

namespace {

// Answers from a table; "slow" waits for the test's signal first. Counts system lookups.
class TableIP : public IP {
	ZCLASS(TableIP, IP);

public:
	mutable std::atomic<int> lookups{ 0 };
	Semaphore release_slow;
	std::atomic<bool> slow_started{ false };

	void lookup_hostname(List<IPAddress> &r_addresses, const String &p_hostname, Type p_type) const override {
		lookups++;
		if (p_hostname == "slow") {
			const_cast<TableIP *>(this)->slow_started = true;
			release_slow.wait();
			r_addresses.push_back(IPAddress("10.0.0.9"));
			return;
		}
		if (p_hostname == "game.test") {
			if (p_type != TYPE_IPV6) {
				r_addresses.push_back(IPAddress("192.0.2.1"));
			}
			if (p_type != TYPE_IPV4) {
				r_addresses.push_back(IPAddress("2001:db8::1"));
			}
		}
	}
	void get_local_interfaces(HashMap<String, Interface_Info> *r_interfaces) const override {
		Interface_Info first;
		first.name = "one";
		first.addresses.push_back(IPAddress("192.0.2.7"));
		first.addresses.push_back(IPAddress("192.0.2.8"));
		r_interfaces->insert("one", first);
	}
	~TableIP() override {
		release_slow.post(); // Never leave the worker waiting.
	}
};

class IPTest : public NetTest {};

IP::ResolverStatus wait_done(IP &p_ip, int p_id) {
	poll_until([&]() { return p_ip.get_resolve_item_status(p_id) != IP::RESOLVER_STATUS_WAITING; });
	return p_ip.get_resolve_item_status(p_id);
}

} // namespace

TEST_F(IPTest, SystemLookupOfLocalhostAndLiterals) {
	IP *ip = IP::create();
	ASSERT_NE(ip, nullptr);
	EXPECT_EQ(IP::get_singleton(), ip);
	{
		ErrorCapture capture;
		EXPECT_EQ(IP::create(), nullptr);
		EXPECT_EQ(said(capture.errors.back()), "IP singleton already exists.");
	}
	const String local = String(ip->resolve_hostname("localhost", IP::TYPE_IPV4));
	EXPECT_EQ(local, String("127.0.0.1"));
	EXPECT_EQ(String(ip->resolve_hostname("127.0.0.1")), String("127.0.0.1"));
	EXPECT_TRUE(ip->resolve_hostname("::1", IP::TYPE_IPV6) == IPAddress("::1"));
	// A literal of the other family gives nothing.
	EXPECT_TRUE(ip->resolve_hostname_addresses("::1", IP::TYPE_IPV4).is_empty());
	const int id = ip->resolve_hostname_queue_item("localhost", IP::TYPE_IPV4);
	EXPECT_EQ(wait_done(*ip, id), IP::RESOLVER_STATUS_DONE);
	EXPECT_EQ(String(ip->get_resolve_item_address(id)), String("127.0.0.1"));
	ip->erase_resolve_item(id);
	// The interface list includes the loopback address.
	List<IPAddress> addresses;
	ip->get_local_addresses(&addresses);
	EXPECT_TRUE(addresses.find(IPAddress("127.0.0.1")) != nullptr);
	memdelete(ip);
	EXPECT_EQ(IP::get_singleton(), nullptr);
}

TEST_F(IPTest, CacheIsByTypeAndName) {
	TableIP *ip = memnew(TableIP);
	EXPECT_EQ(ip->resolve_hostname_addresses("game.test", IP::TYPE_ANY).size(), 2);
	EXPECT_EQ(String(ip->resolve_hostname("game.test", IP::TYPE_IPV4)), String("192.0.2.1"));
	EXPECT_EQ(ip->lookups.load(), 2);
	ip->resolve_hostname("game.test", IP::TYPE_IPV4);
	ip->resolve_hostname("game.test", IP::TYPE_ANY);
	EXPECT_EQ(ip->lookups.load(), 2); // Both from the cache.
	// A cached name is done at once when queued.
	const int id = ip->resolve_hostname_queue_item("game.test", IP::TYPE_IPV4);
	EXPECT_EQ(ip->get_resolve_item_status(id), IP::RESOLVER_STATUS_DONE);
	ip->erase_resolve_item(id);
	// Clearing the name drops both entries.
	ip->clear_cache("game.test");
	ip->resolve_hostname("game.test", IP::TYPE_IPV4);
	ip->resolve_hostname("game.test", IP::TYPE_ANY);
	EXPECT_EQ(ip->lookups.load(), 4);
	ip->clear_cache();
	ip->resolve_hostname("game.test", IP::TYPE_ANY);
	EXPECT_EQ(ip->lookups.load(), 5);
	// A name without addresses is an error, not cached, and looked up again.
	EXPECT_FALSE(ip->resolve_hostname("nothing.test").is_valid());
	const int bad = ip->resolve_hostname_queue_item("nothing.test");
	EXPECT_EQ(wait_done(*ip, bad), IP::RESOLVER_STATUS_ERROR);
	EXPECT_EQ(ip->lookups.load(), 7);
	{
		ErrorCapture capture;
		EXPECT_FALSE(ip->get_resolve_item_address(bad).is_valid());
		EXPECT_EQ(said(capture.errors.back()), "Resolve of 'nothing.test' didn't complete yet.");
	}
	ip->erase_resolve_item(bad);
	memdelete(ip);
}

TEST_F(IPTest, QueueHas256SlotsAndChecksIds) {
	TableIP *ip = memnew(TableIP);
	// Cached first, so every queued item is done at once and the worker has nothing to do.
	ip->resolve_hostname("game.test");
	for (int i = 0; i < IP::RESOLVER_MAX_QUERIES; i++) {
		ASSERT_EQ(ip->resolve_hostname_queue_item("game.test"), i);
	}
	{
		ErrorCapture capture;
		EXPECT_EQ(ip->resolve_hostname_queue_item("game.test"), IP::RESOLVER_INVALID_ID);
		EXPECT_EQ(said(capture.errors.back()), "Out of resolver queries");
	}
	ip->erase_resolve_item(7);
	EXPECT_EQ(ip->resolve_hostname_queue_item("game.test"), 7);
	{
		ErrorCapture capture;
		EXPECT_EQ(ip->get_resolve_item_status(-1), IP::RESOLVER_STATUS_NONE);
		EXPECT_EQ(ip->get_resolve_item_status(256), IP::RESOLVER_STATUS_NONE);
		EXPECT_EQ(said(capture.errors.back()), "Too many concurrent DNS resolver queries (256, but should be 256 at most). Try performing less network requests at once.");
		for (int i = 0; i < IP::RESOLVER_MAX_QUERIES; i++) {
			ip->erase_resolve_item(i);
		}
		EXPECT_EQ(ip->get_resolve_item_status(3), IP::RESOLVER_STATUS_NONE);
		EXPECT_EQ(said(capture.errors.back()), "Condition status == IP::RESOLVER_STATUS_NONE");
	}
	memdelete(ip);
}

TEST_F(IPTest, AReusedSlotNeverGetsTheOldResult) {
	TableIP *ip = memnew(TableIP);
	const int first = ip->resolve_hostname_queue_item("slow");
	ASSERT_TRUE(poll_until([&]() { return ip->slow_started.load(); }));
	// Erased and taken again for another name while the worker still resolves "slow".
	ip->erase_resolve_item(first);
	ip->resolve_hostname("game.test", IP::TYPE_IPV4); // Cached: the new item is done at once.
	const int second = ip->resolve_hostname_queue_item("game.test", IP::TYPE_IPV4);
	ASSERT_EQ(second, first);
	ip->release_slow.post();
	usleep(3000);
	EXPECT_EQ(ip->get_resolve_item_status(second), IP::RESOLVER_STATUS_DONE);
	EXPECT_EQ(String(ip->get_resolve_item_address(second)), String("192.0.2.1"));
	ip->erase_resolve_item(second);
	memdelete(ip);
}

TEST_F(IPTest, ReusedWaitingSlotGetsItsOwnResult) {
	TableIP *ip = memnew(TableIP);
	const int first = ip->resolve_hostname_queue_item("slow");
	ASSERT_TRUE(poll_until([&]() { return ip->slow_started.load(); }));
	ip->erase_resolve_item(first);
	// Not cached: the slot waits again, now for a name of its own.
	const int second = ip->resolve_hostname_queue_item("game.test", IP::TYPE_IPV6);
	ASSERT_EQ(second, first);
	ip->release_slow.post();
	EXPECT_EQ(wait_done(*ip, second), IP::RESOLVER_STATUS_DONE);
	EXPECT_TRUE(ip->get_resolve_item_address(second) == IPAddress("2001:db8::1"));
	ip->erase_resolve_item(second);
	memdelete(ip);
}

TEST_F(IPTest, LocalInterfacesComeOutReversed) {
	TableIP *ip = memnew(TableIP);
	List<IPAddress> addresses;
	ip->get_local_addresses(&addresses);
	ASSERT_EQ(addresses.size(), 2);
	EXPECT_EQ(String(addresses.front()->get()), String("192.0.2.8"));
	Callable::CallError ce;
	const Array interfaces = ip->callp("get_local_interfaces", nullptr, 0, ce);
	ASSERT_EQ(interfaces.size(), 1);
	const Dictionary one = interfaces[0];
	EXPECT_EQ(String(one["name"]), String("one"));
	EXPECT_EQ(Array(one["addresses"])[0], Variant("192.0.2.8"));
	memdelete(ip);
}
