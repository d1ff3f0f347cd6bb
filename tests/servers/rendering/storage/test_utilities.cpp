// Tests of the change notification between storage records and their users: update passes,
// notification order, deletion and clearing.
#include "servers/rendering/storage/utilities.h"

#include "tests/error_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dependency_test {

// What the callbacks saw, in order: "changed <kind> <tracker>" or "deleted <rid> <tracker>".
std::vector<std::string> events;

// The kind is recorded as its number, so the expected strings depend on the enum values: "changed
// 1 A" is a material change seen by tracker A.
void on_changed(Dependency::DependencyChangedNotification p_kind, DependencyTracker *p_tracker) {
	events.push_back("changed " + std::to_string(p_kind) + " " + static_cast<const char *>(p_tracker->userdata));
}

void on_deleted(const RID &p_rid, DependencyTracker *p_tracker) {
	events.push_back("deleted " + std::to_string(p_rid.get_id()) + " " + static_cast<const char *>(p_tracker->userdata));
}

// userdata is not const, hence the cast, but the callbacks only read the name. The pointer is
// stored without a copy, so the name must outlive the tracker; the tests pass string literals.
void install(DependencyTracker &p_tracker, const char *p_name) {
	p_tracker.userdata = const_cast<char *>(p_name);
	p_tracker.changed_callback = on_changed;
	p_tracker.deleted_callback = on_deleted;
}

} // namespace dependency_test

using namespace dependency_test;

TEST(RenderingDependency, ChangeKindsHaveTheirValues) {
	EXPECT_EQ(Dependency::DEPENDENCY_CHANGED_AABB, 0u);
	EXPECT_EQ(Dependency::DEPENDENCY_CHANGED_MULTIMESH_VISIBLE_INSTANCES, 4u);
	EXPECT_EQ(Dependency::DEPENDENCY_CHANGED_SKELETON_BONES, 9u);
	EXPECT_EQ(Dependency::DEPENDENCY_CHANGED_CULL_MASK, 13u);
}

TEST(RenderingDependency, PassesKeepOnlyDeclaredLinks) {
	// The event list is shared by the tests of this file, so a test that compares it has to empty
	// it first.
	events.clear();
	Dependency mesh;
	Dependency material;
	DependencyTracker tracker;
	install(tracker, "A");
	tracker.update_begin();
	tracker.update_dependency(&mesh);
	tracker.update_dependency(&mesh); // Twice: one link.
	tracker.update_dependency(&material);
	tracker.update_end();
	EXPECT_EQ(tracker.get_dependency_count(), 2u);
	EXPECT_EQ(mesh.get_tracker_count(), 1u);

	// The second pass leaves out the mesh. update_end drops links not declared since update_begin,
	// and drops them on both sides: the tracker forgets the mesh and the mesh forgets the tracker.
	tracker.update_begin();
	tracker.update_dependency(&material);
	tracker.update_end();
	EXPECT_FALSE(tracker.depends_on(&mesh));
	EXPECT_FALSE(mesh.has_tracker(&tracker));
	mesh.notify_changed(Dependency::DEPENDENCY_CHANGED_AABB);
	material.notify_changed(Dependency::DEPENDENCY_CHANGED_MATERIAL);
	// Both records sent a notification, but only the one still linked arrives.
	EXPECT_EQ(events, (std::vector<std::string>{ "changed 1 A" }));

	tracker.update_begin(); // A pass that declares nothing drops everything.
	tracker.update_end();
	EXPECT_EQ(tracker.get_dependency_count(), 0u);
	EXPECT_EQ(material.get_tracker_count(), 0u);
}

TEST(RenderingDependency, TrackersAreNotifiedInFirstLinkOrder) {
	events.clear();
	Dependency mesh;
	DependencyTracker a, b;
	install(a, "A");
	install(b, "B");
	// Repeated passes must refresh the existing links. If they removed and re-added them, the
	// order could shift from pass to pass.
	for (int pass = 0; pass < 3; pass++) {
		for (DependencyTracker *tracker : { &a, &b }) {
			tracker->update_begin();
			tracker->update_dependency(&mesh);
			tracker->update_end();
		}
	}
	b.update_begin();
	b.update_dependency(&mesh);
	b.update_end();
	// If re-declaring moved a tracker to the end, this pass would put A behind B and the events
	// below would come out reversed.
	a.update_begin(); // A re-declares later than B: it keeps its first place.
	a.update_dependency(&mesh);
	a.update_end();
	mesh.notify_changed(Dependency::DEPENDENCY_CHANGED_MESH);
	EXPECT_EQ(events, (std::vector<std::string>{ "changed 2 A", "changed 2 B" }));
}

TEST(RenderingDependency, DeletionCallsEveryTrackerOnceThenUnlinks) {
	events.clear();
	Dependency none;
	none.notify_deleted(RID::from_uint64(5)); // No trackers: nothing.
	EXPECT_TRUE(events.empty());

	Dependency mesh;
	// silent never goes through install, so it has no callbacks. Deletion has to pass over the
	// missing callback without an event and still unlink the tracker.
	DependencyTracker a, b, silent;
	install(a, "A");
	install(b, "B");
	for (DependencyTracker *tracker : { &a, &b, &silent }) {
		tracker->update_begin();
		tracker->update_dependency(&mesh);
		tracker->update_end();
	}
	mesh.notify_deleted(RID::from_uint64(77));
	EXPECT_EQ(events, (std::vector<std::string>{ "deleted 77 A", "deleted 77 B" }));
	EXPECT_EQ(mesh.get_tracker_count(), 0u);
	// Unlinking is checked from the trackers' side too, since a link left there would point to a
	// record that is about to go away.
	for (DependencyTracker *tracker : { &a, &b, &silent }) {
		EXPECT_FALSE(tracker->depends_on(&mesh));
	}
}

TEST(RenderingDependency, ClearAndDestructionUnlinkBothSides) {
	Dependency mesh;
	{
		DependencyTracker tracker;
		tracker.update_begin();
		tracker.update_dependency(&mesh);
		tracker.update_end();
		// clear drops the links at once, outside any update pass.
		tracker.clear();
		EXPECT_EQ(mesh.get_tracker_count(), 0u);
		tracker.update_begin();
		tracker.update_end(); // Nothing to drop.
		// Links the tracker again so that its destructor has something to undo when the block
		// ends.
		tracker.update_begin();
		tracker.update_dependency(&mesh);
		tracker.update_end();
	}
	EXPECT_EQ(mesh.get_tracker_count(), 0u); // The tracker's destructor unlinked it.

	// The reverse case: here the tracker outlives the record it depends on.
	DependencyTracker tracker;
	{
		Dependency temporary;
		tracker.update_begin();
		tracker.update_dependency(&temporary);
		tracker.update_end();
	}
	// A record destroyed without notify_deleted leaves no dangling address behind.
	EXPECT_EQ(tracker.get_dependency_count(), 0u);
	// An empty pass goes through the links that remain in order to drop them. It would touch the
	// destroyed record if its destructor had not removed itself from the tracker.
	tracker.update_begin();
	tracker.update_end();
}
