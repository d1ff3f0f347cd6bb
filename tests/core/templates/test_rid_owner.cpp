// Tests of the RID owners: the handle layout, the reports of every misuse (as a table), the
// element limit, the exit-time leak report, random operations against a hash-map model, and
// eight threads reserving, initialising, looking up and freeing at once.
#include "core/templates/rid_owner.h"

#include "core/string/print_string.h"
#include "tests/core/string/unicode_error_capture.h"
#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define RID_TEST_INTENDED_LEAKS __lsan::ScopedDisabler intended_leaks
#else
#define RID_TEST_INTENDED_LEAKS (void)0
#endif

namespace rid_owner_test {

// Counts its live instances, so that the tests see which records an owner destroys.
struct CountedRecord {
	// Atomic because eight threads build and destroy records at once in the thread test.
	static inline std::atomic<int> live{ 0 };
	int value = 7;
	CountedRecord() { live++; }
	explicit CountedRecord(int p_value) :
			value(p_value) { live++; }
	// Copies must be counted as well, since the destructor lowers live for them too; with the
	// implicit copy constructor the count would drift downwards.
	CountedRecord(const CountedRecord &p_other) :
			value(p_other.value) { live++; }
	~CountedRecord() { live--; }
};


// The validator sits in the upper 32 bits of the id and the slot index in the lower 32.
uint32_t validator_of(const RID &p_rid) {
	return uint32_t(p_rid.get_id() >> 32);
}

// Keeps the index and swaps the validator, which forges a handle to the same slot. The value is
// widened to 64 bits before the shift, as shifting a 32-bit value by 32 is undefined.
RID with_validator(const RID &p_rid, uint32_t p_validator) {
	return RID::from_uint64((uint64_t(p_validator) << 32) | p_rid.get_local_index());
}

} // namespace rid_owner_test

using namespace rid_owner_test;

TEST(RIDOwnerLayout, HandleIsValidatorAndIndex) {
	RID_Owner<int> owner;
	const RID a = owner.make_rid(1);
	const RID b = owner.make_rid(2);
	EXPECT_EQ(a.get_local_index(), 0u);
	EXPECT_EQ(b.get_local_index(), 1u);
	// Ids taken modulo 2147483647 and raised by one lie between 1 and 2147483647, so a validator
	// is neither zero nor reaches the top bit.
	for (const RID &rid : { a, b }) {
		EXPECT_NE(validator_of(rid), 0u);
		EXPECT_LT(validator_of(rid), 0x80000000u); // The top bit is the "not initialised" mark.
	}
	EXPECT_NE(validator_of(a), validator_of(b));
	owner.free(a);
	owner.free(b);
}

TEST(RIDOwnerLayout, ValidatorComesFromTheProcessCounterModuloPrime) {
	// The next id is a multiple of 2^31 − 1: its validator is (0) + 1.
	const uint64_t current = rid_id_counter.load();
	// Rounds up to the next multiple: a counter at 10 gives (0 + 1) * 2147483647. The result is
	// above the current value, so storing multiple - 1 does not move the counter backwards and no
	// earlier id is issued again.
	const uint64_t multiple = (current / 2147483647ULL + 1) * 2147483647ULL;
	rid_id_counter.store(multiple - 1);
	RID_Owner<int> owner;
	const RID rid = owner.make_rid(5);
	EXPECT_EQ(validator_of(rid), 1u);
	// The following id leaves a remainder of 1, which becomes validator 2.
	const RID next = owner.make_rid(6);
	EXPECT_EQ(validator_of(next), 2u);
	owner.free(rid);
	owner.free(next);
}

TEST(RIDOwnerLayout, RecordsPerChunkFollowTheRecordSize) {
	struct Big {
		char bytes[100000];
	};
	struct Medium {
		char bytes[1000];
	};
	// A record larger than the 65536-byte chunk still gets one slot. The extra parentheses are
	// needed because the macro would otherwise split its arguments at the comma in the template
	// list.
	EXPECT_EQ((RID_Alloc<Big, true>().get_elements_in_chunk()), 1u);
	EXPECT_EQ((RID_Alloc<Medium, true>().get_elements_in_chunk()), 65536u / 1000u);
	EXPECT_EQ((RID_Alloc<uint64_t>().get_elements_in_chunk()), 65536u / 8u);
	EXPECT_EQ((RID_Alloc<uint64_t>(64).get_elements_in_chunk()), 8u);
}

namespace rid_owner_test {

enum class Op {
	GET,
	OWNS,
	FREE,
	INIT,
};

// One row of the table. The make member is a plain function pointer, so the lambdas in the rows
// cannot capture anything. The lists of errors and messages are read by the same index and need
// equal lengths.
struct MisuseCase {
	const char *name;
	// Makes the RID under test on a fresh owner that holds one initialised record at index 0
	// and one reserved record at index 1.
	RID (*make)(RID p_live, RID p_reserved);
	Op op;
	bool expected_owns;
	std::vector<std::string> expected_errors;
	std::vector<std::string> expected_messages;
};

const char *const FAILED = "Method/function failed.";
const char *const FAILED_NULLPTR = "Method/function failed. Returning: nullptr";
const char *const MEM_NULL = "Parameter \"mem\" is null.";

// Index 1000000 lies beyond the single chunk of three slots, while index 2 lies inside it but was
// never handed out. Flipping the lowest bit of a validator gives a different one for the same slot
// without touching the top bit.
const MisuseCase misuse_cases[] = {
	{ "null RID: get", [](RID, RID) { return RID(); }, Op::GET, false, {}, {} },
	{ "null RID: owns", [](RID, RID) { return RID(); }, Op::OWNS, false, {}, {} },
	{ "null RID: init", [](RID, RID) { return RID(); }, Op::INIT, false, { MEM_NULL }, { "" } },
	{ "index out of range: get", [](RID, RID) { return RID::from_uint64((uint64_t(5) << 32) | 1000000); }, Op::GET, false, {}, {} },
	{ "index out of range: free", [](RID, RID) { return RID::from_uint64((uint64_t(5) << 32) | 1000000); }, Op::FREE, false, { FAILED }, { "" } },
	{ "index out of range: init", [](RID, RID) { return RID::from_uint64((uint64_t(5) << 32) | 1000000); }, Op::INIT, false, { MEM_NULL }, { "" } },
	{ "live: get", [](RID p_live, RID) { return p_live; }, Op::GET, true, {}, {} },
	{ "live: init again", [](RID p_live, RID) { return p_live; }, Op::INIT, true, { "Initializing already initialized RID", MEM_NULL }, { "", "" } },
	{ "stale validator: get", [](RID p_live, RID) { return with_validator(p_live, validator_of(p_live) ^ 1); }, Op::GET, false, {}, {} },
	{ "stale validator: free", [](RID p_live, RID) { return with_validator(p_live, validator_of(p_live) ^ 1); }, Op::FREE, false, { FAILED }, { "" } },
	{ "reserved: get", [](RID, RID p_reserved) { return p_reserved; }, Op::GET, true, { FAILED_NULLPTR }, { "Attempting to use an uninitialized RID" } },
	{ "reserved: free", [](RID, RID p_reserved) { return p_reserved; }, Op::FREE, true, { "Method/function failed." }, { "Attempted to free an uninitialized or invalid RID" } },
	{ "reserved, other validator: init", [](RID, RID p_reserved) { return with_validator(p_reserved, validator_of(p_reserved) ^ 1); }, Op::INIT, false, { "Attempting to initialize the wrong RID", MEM_NULL }, { "", "" } },
	{ "free slot: free", [](RID p_live, RID) { return RID::from_uint64((uint64_t(validator_of(p_live)) << 32) | 2); }, Op::FREE, false, { FAILED }, { "Attempted to free an uninitialized or invalid RID" } },
};

} // namespace rid_owner_test

TEST(RIDOwnerMisuse, EachCaseReportsAsSpecified) {
	for (const MisuseCase &c : misuse_cases) {
		SCOPED_TRACE(c.name);
		RID_Owner<CountedRecord, true> owner(3 * sizeof(CountedRecord)); // Three slots per chunk.
		const RID live = owner.make_rid(CountedRecord(11));
		const RID reserved = owner.allocate_rid();
		const RID rid = c.make(live, reserved);
		// Ownership is checked before the operation runs, because a successful operation could
		// change it. A reserved RID counts as owned although it cannot be looked up yet.
		EXPECT_EQ(owner.owns(rid), c.expected_owns);

		ErrorCapture capture;
		switch (c.op) {
			case Op::GET: {
				CountedRecord *record = owner.get_or_null(rid);
				// This holds for the row that looks up the live record; the other lookups, the
				// reserved RID among them, must give null.
				if (rid == live) {
					ASSERT_NE(record, nullptr);
					EXPECT_EQ(record->value, 11);
				} else {
					EXPECT_EQ(record, nullptr);
				}
			} break;
			case Op::OWNS:
				break;
			case Op::FREE:
				owner.free(rid);
				break;
			case Op::INIT: {
				// The count is compared with its value just before the call, as the live record is
				// already included in it.
				const int before = CountedRecord::live;
				owner.initialize_rid(rid);
				EXPECT_EQ(CountedRecord::live, before); // Nothing was built.
			} break;
		}
		// Asserted before the loop, which indexes both lists up to the expected size.
		ASSERT_EQ(capture.errors.size(), c.expected_errors.size());
		for (size_t i = 0; i < c.expected_errors.size(); i++) {
			EXPECT_EQ(capture.errors[i].error, c.expected_errors[i]);
			EXPECT_EQ(capture.errors[i].message, c.expected_messages[i]);
		}
		// The owner is intact: the live record still resolves and both RIDs are still owned.
		ASSERT_NE(owner.get_or_null(live), nullptr);
		EXPECT_EQ(owner.get_or_null(live)->value, 11);
		EXPECT_TRUE(owner.owns(reserved));
		EXPECT_EQ(owner.get_rid_count(), 2u);

		// The reserved RID has to be initialised first, since the owner refuses to free one that
		// is merely reserved, as a row of the table shows.
		owner.initialize_rid(reserved);
		owner.free(live);
		owner.free(reserved);
		EXPECT_EQ(owner.get_rid_count(), 0u);
	}
	EXPECT_EQ(CountedRecord::live, 0);
}

TEST(RIDOwnerLifecycle, ReserveInitialiseFreeAndReuse) {
	RID_Owner<CountedRecord> owner;
	const RID rid = owner.allocate_rid();
	EXPECT_EQ(CountedRecord::live, 0); // Reserving builds nothing.
	// The temporary dies at the end of this statement, so the count of 1 on the next line is the
	// owner's own record.
	owner.initialize_rid(rid, CountedRecord(42));
	EXPECT_EQ(CountedRecord::live, 1);
	EXPECT_EQ(owner.get_or_null(rid)->value, 42);
	owner.free(rid);
	EXPECT_EQ(CountedRecord::live, 0);
	EXPECT_FALSE(owner.owns(rid));
	EXPECT_EQ(owner.get_or_null(rid), nullptr);

	// The slot comes back under a new validator: the old RID stays dead.
	const RID again = owner.make_rid();
	// The index is the same and the handles differ, so the difference lies in the validator; that
	// is what keeps the old RID from reaching the new record.
	EXPECT_EQ(again.get_local_index(), rid.get_local_index());
	EXPECT_NE(again, rid);
	EXPECT_EQ(owner.get_or_null(again)->value, 7);
	EXPECT_EQ(owner.get_or_null(rid), nullptr);
	ErrorCapture capture;
	owner.free(rid);
	EXPECT_EQ(capture.last_error(), "Method/function failed.");
	EXPECT_TRUE(owner.owns(again));
	owner.free(again);
}

TEST(RIDOwnerLifecycle, OwnedListHoldsReservedAndInitialisedInSlotOrder) {
	RID_Owner<int, true> owner;
	const RID a = owner.make_rid(1);
	const RID b = owner.allocate_rid();
	const RID c = owner.make_rid(3);
	owner.free(a);
	// Slot 0 is reused, so the list below reads d, b, c by slot and not in the order the RIDs were
	// made.
	const RID d = owner.make_rid(4); // Takes a's slot back.
	LocalVector<RID> owned = owner.get_owned_list();
	ASSERT_EQ(owned.size(), 3u);
	EXPECT_EQ(owned[0], d);
	EXPECT_EQ(owned[1], b); // Listed as handed out, ready to initialise.
	EXPECT_EQ(owned[2], c);
	List<RID> as_list;
	owner.get_owned_list(&as_list);
	EXPECT_EQ(as_list.size(), 3);
	// Must happen before the loop below, which frees b together with the others.
	owner.initialize_rid(b, 2);
	EXPECT_EQ(*owner.get_or_null(b), 2);
	for (const RID &rid : owned) {
		owner.free(rid);
	}
	EXPECT_EQ(owner.get_rid_count(), 0u);
}

TEST(RIDOwnerLimit, ThreadSafeOwnerStopsAtItsElementLimit) {
	// Four records per chunk and a limit of 4: (4 / 4) + 1 = 2 chunks, 8 slots.
	RID_Owner<int32_t, true> owner(16, 4);
	owner.set_description("LimitedThing");
	std::vector<RID> rids;
	for (int i = 0; i < 8; i++) {
		rids.push_back(owner.make_rid(i));
		ASSERT_TRUE(rids.back().is_valid());
	}
	ErrorCapture capture;
	// The refusal shows up twice: once when no slot can be reserved, and once more when make_rid
	// goes on to initialise the null RID it got.
	EXPECT_EQ(owner.make_rid(8), RID());
	ASSERT_EQ(capture.errors.size(), 2u);
	EXPECT_EQ(capture.errors[0].error, "Method/function failed. Returning: RID()");
	EXPECT_EQ(capture.errors[0].message, "Element limit for RID of type 'LimitedThing' reached.");
	EXPECT_EQ(capture.errors[1].error, "Parameter \"mem\" is null.");
	EXPECT_EQ(owner.get_rid_count(), 8u);

	// A freed slot is reusable at the limit.
	owner.free(rids[3]);
	rids[3] = owner.make_rid(33);
	EXPECT_EQ(*owner.get_or_null(rids[3]), 33);

	// A limit of 0 still gives (0 / 4) + 1 = 1 chunk. No description is set on this owner, so its
	// message names no type.
	RID_Owner<int32_t, true> anonymous(16, 0); // One chunk of four.
	for (int i = 0; i < 4; i++) {
		rids.push_back(anonymous.make_rid(i));
	}
	// Reserving alone stops after the first report, so the last message captured is the one about
	// the limit.
	EXPECT_EQ(anonymous.allocate_rid(), RID());
	EXPECT_EQ(capture.errors.back().message, "Element limit reached.");
	// The first 8 entries belong to owner and the rest to anonymous. A RID has to go back to the
	// owner that made it.
	for (size_t i = 0; i < 8; i++) {
		owner.free(rids[i]);
	}
	for (size_t i = 8; i < rids.size(); i++) {
		anonymous.free(rids[i]);
	}
}

TEST(RIDOwnerLimit, PlainOwnerGrowsBeyondTheLimit) {
	// Built with the same arguments as the limited owner above, which stops at 8 slots; without
	// the thread-aware variant 1000 records fit.
	RID_Owner<int32_t> owner(16, 4);
	std::vector<RID> rids;
	for (int i = 0; i < 1000; i++) {
		rids.push_back(owner.make_rid(i));
	}
	for (int i = 0; i < 1000; i++) {
		ASSERT_EQ(*owner.get_or_null(rids[i]), i);
		owner.free(rids[i]);
	}
}

TEST(RIDOwnerLeaks, DestructionReportsAndReleasesLiveRecords) {
	PrintedErrorCapture printed;
	{
		RID_Owner<CountedRecord> owner;
		owner.set_description("Gadget");
		owner.make_rid();
		owner.make_rid();
		owner.allocate_rid(); // Reserved only: counted, nothing to destroy.
		EXPECT_EQ(CountedRecord::live, 2);
	}
	EXPECT_EQ(CountedRecord::live, 0);
	ASSERT_EQ(printed.lines.size(), 1u);
	// The 3 is made up of two initialised records and one reserved slot, while two destructors
	// ran.
	EXPECT_EQ(printed.lines[0], "ERROR: 3 RID allocations of type 'Gadget' were leaked at exit.");

	{
		RID_Owner<CountedRecord, true> owner;
		owner.make_rid();
	}
	ASSERT_EQ(printed.lines.size(), 2u);
	// Without a description the report falls back to the name of the record type.
	EXPECT_EQ(printed.lines[1], "ERROR: 1 RID allocations of type 'rid_owner_test::CountedRecord' were leaked at exit.");

	{
		RID_Owner<CountedRecord> owner;
		owner.free(owner.make_rid());
	}
	EXPECT_EQ(printed.lines.size(), 2u); // Nothing left, nothing said.
}

TEST(RIDOwnerPtr, PointersAreStoredReplacedAndNotDeleted) {
	RID_PtrOwner<CountedRecord, true> owner;
	CountedRecord first(1);
	CountedRecord second(2);
	const RID rid = owner.make_rid(&first);
	EXPECT_EQ(owner.get_or_null(rid), &first);
	owner.replace(rid, &second);
	EXPECT_EQ(owner.get_or_null(rid), &second);

	ErrorCapture capture;
	// The changed validator matches no record, so the replacement is reported and the stored
	// pointer stays as it was.
	owner.replace(with_validator(rid, validator_of(rid) ^ 1), &first);
	EXPECT_EQ(capture.last_error(), "Parameter \"ptr\" is null.");
	EXPECT_EQ(owner.get_or_null(rid), &second);

	owner.free(rid);
	// Both records are locals of this test, so they are still alive after their RID has been
	// freed.
	EXPECT_EQ(CountedRecord::live, 2); // The owner never deletes what it points at.
	EXPECT_EQ(owner.get_or_null(rid), nullptr);
}

TEST(RIDOwnerModel, RandomOperationsMatchAHashMap) {
	ErrorCapture capture; // Stale and reserved handles report; the reports are not the subject.
	for (int seed = 1; seed <= 4; seed++) {
		std::mt19937_64 random(seed);
		// 64 bytes hold 8 values, and a limit of 300 gives 300 / 8 + 1 = 38 chunks, or 304 slots.
		RID_Owner<int64_t, true> owner(64, 300);
		// RID id → value (initialised) or absent value (reserved).
		std::unordered_map<uint64_t, int64_t> initialised;
		std::unordered_map<uint64_t, bool> reserved;
		// Freed RIDs stay in this list on purpose, so later picks often use handles that are no
		// longer valid.
		std::vector<RID> seen;
		for (int step = 0; step < 20000; step++) {
			const int op = int(random() % 6);
			RID pick = seen.empty() ? RID() : seen[random() % seen.size()];
			if (random() % 8 == 0) {
				pick = RID::from_uint64(random()); // Forged.
			}
			// Both states are read before the switch, because the operations change the model they
			// come from.
			const bool is_live = initialised.count(pick.get_id()) != 0;
			const bool is_reserved = reserved.count(pick.get_id()) != 0;
			switch (op) {
				case 0: {
					const RID rid = owner.make_rid(int64_t(step));
					// The model does not contain the new RID yet, so with 303 or fewer entries a
					// slot is left and the call has to succeed.
					if (initialised.size() + reserved.size() < 8 * ((300 / 8) + 1)) {
						ASSERT_TRUE(rid.is_valid());
					}
					if (rid.is_valid()) {
						initialised[rid.get_id()] = step;
						seen.push_back(rid);
					}
				} break;
				case 1: {
					const RID rid = owner.allocate_rid();
					if (rid.is_valid()) {
						reserved[rid.get_id()] = true;
						seen.push_back(rid);
					}
				} break;
				case 2: {
					owner.initialize_rid(pick, int64_t(-step));
					// The owner refuses every pick that is not reserved, so the model changes in
					// this case alone and a live record keeps its value.
					if (is_reserved) {
						reserved.erase(pick.get_id());
						initialised[pick.get_id()] = -step;
					}
				} break;
				case 3:
					owner.free(pick);
					// Erasing does nothing for stale or forged picks. A reserved pick stays in the
					// model because the owner refuses to free it.
					initialised.erase(pick.get_id());
					break;
				case 4: {
					const int64_t *value = owner.get_or_null(pick);
					ASSERT_EQ(value != nullptr, is_live);
					if (value) {
						ASSERT_EQ(*value, initialised[pick.get_id()]);
					}
				} break;
				case 5:
					ASSERT_EQ(owner.owns(pick), is_live || is_reserved);
					break;
			}
			ASSERT_EQ(owner.get_rid_count(), initialised.size() + reserved.size());
		}
		LocalVector<RID> owned = owner.get_owned_list();
		ASSERT_EQ(owned.size(), initialised.size() + reserved.size());
		for (const RID &rid : owned) {
			// Reserved RIDs are initialised first, as they could not be freed otherwise and the
			// count would not reach 0.
			if (reserved.count(rid.get_id())) {
				owner.initialize_rid(rid, 0);
			} else {
				ASSERT_EQ(initialised.count(rid.get_id()), 1u);
			}
			owner.free(rid);
		}
		ASSERT_EQ(owner.get_rid_count(), 0u);
	}
}

TEST(RIDOwnerThreads, EightThreadsReserveInitialiseLookUpAndFree) {
	// The threads make 8 * 3000 = 24000 RIDs in all, so the limit is out of reach and no
	// reservation has to fail.
	RID_Owner<CountedRecord, true> owner(256, 100000);
	constexpr int THREADS = 8;
	constexpr int ROUNDS = 3000;
	// Every RID made, published once initialised, so that other threads look it up while its
	// owner thread may free it.
	std::vector<std::atomic<uint64_t>> published(THREADS * ROUNDS);
	std::atomic<int> mismatches{ 0 };
	std::vector<std::thread> threads;
	for (int t = 0; t < THREADS; t++) {
		threads.emplace_back([&, t]() {
			std::vector<std::pair<RID, int>> mine;
			std::mt19937 random(t);
			for (int i = 0; i < ROUNDS; i++) {
				const RID rid = owner.allocate_rid();
				if (!owner.owns(rid)) {
					mismatches++;
				}
				// Gives each RID a number of its own, such as 6005 for t = 2 and i = 5. It serves
				// both as the record's value and as its place in published, so no two threads
				// store to the same entry.
				const int value = t * ROUNDS + i;
				owner.initialize_rid(rid, CountedRecord(value));
				// The release store comes after initialisation and pairs with the acquire load
				// below, so a thread that sees the RID also sees it initialised.
				published[value].store(rid.get_id(), std::memory_order_release);
				mine.push_back({ rid, value });
				// Another thread's handle may be live, freed or not made yet: it is looked up
				// without reading its record, which its thread may be freeing.
				const RID other = RID::from_uint64(published[random() % published.size()].load(std::memory_order_acquire));
				// The lookup has to come before the ownership test. Asked the other way round, the
				// owning thread could free the record in between, and a correct null would be
				// counted as a mismatch.
				if (other.is_valid() && owner.get_or_null(other) == nullptr && owner.owns(other)) {
					// Owned yet unresolved is only possible while reserved, and nothing is
					// published before it is initialised.
					mismatches++;
				}
				if (random() % 3 == 0) {
					const size_t k = random() % mine.size();
					// This record may be read, unlike the foreign one above, because no other
					// thread frees RIDs from this thread's list.
					const CountedRecord *record = owner.get_or_null(mine[k].first);
					if (!record || record->value != mine[k].second) {
						mismatches++;
					}
					owner.free(mine[k].first);
					// The last entry fills the gap, so removal takes constant time; order does not
					// matter because the next pick is random.
					mine[k] = mine.back();
					mine.pop_back();
				}
			}
			for (const std::pair<RID, int> &entry : mine) {
				const CountedRecord *record = owner.get_or_null(entry.first);
				if (!record || record->value != entry.second) {
					mismatches++;
				}
				owner.free(entry.first);
			}
		});
	}
	for (std::thread &thread : threads) {
		thread.join();
	}
	// Read after all threads have been joined, so no count can change any more.
	EXPECT_EQ(mismatches.load(), 0);
	EXPECT_EQ(owner.get_rid_count(), 0u);
	EXPECT_EQ(CountedRecord::live, 0);
	EXPECT_TRUE(owner.get_owned_list().is_empty());
}
