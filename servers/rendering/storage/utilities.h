// Change notification between renderer storage records and their users: a record embeds a
// `Dependency`, a user embeds a `DependencyTracker` and re-declares what it uses in update passes.
// Links not re-declared in a pass are dropped when it closes; the record tells its linked
// trackers of changes and of its deletion through callbacks their owners installed.
#pragma once

#include "core/templates/hash_map.h"
#include "core/templates/hash_set.h"
#include "core/templates/rid.h"

#include <cstdint>

class DependencyTracker;

class Dependency {
public:
	enum DependencyChangedNotification : uint32_t {
		DEPENDENCY_CHANGED_AABB,
		DEPENDENCY_CHANGED_MATERIAL,
		DEPENDENCY_CHANGED_MESH,
		DEPENDENCY_CHANGED_MULTIMESH,
		DEPENDENCY_CHANGED_MULTIMESH_VISIBLE_INSTANCES,
		DEPENDENCY_CHANGED_PARTICLES,
		DEPENDENCY_CHANGED_PARTICLES_INSTANCES,
		DEPENDENCY_CHANGED_DECAL,
		DEPENDENCY_CHANGED_SKELETON_DATA,
		DEPENDENCY_CHANGED_SKELETON_BONES,
		DEPENDENCY_CHANGED_LIGHT,
		DEPENDENCY_CHANGED_LIGHT_SOFT_SHADOW_AND_PROJECTOR,
		DEPENDENCY_CHANGED_REFLECTION_PROBE,
		DEPENDENCY_CHANGED_CULL_MASK,
	};

	// Tells every linked tracker, in the order they were first linked, that the record changed.
	void notify_changed(DependencyChangedNotification p_notification);
	// Tells every linked tracker that the record is being freed, then unlinks them all. Storages
	// call it before destroying a record that embeds a Dependency.
	void notify_deleted(const RID &p_rid);

	bool has_tracker(const DependencyTracker *p_tracker) const { return trackers.has(const_cast<DependencyTracker *>(p_tracker)); }
	uint32_t get_tracker_count() const { return trackers.size(); }

	~Dependency();

private:
	friend class DependencyTracker;
	// Each linked tracker with the version of the pass that last declared the link; kept in
	// first-link order.
	HashMap<DependencyTracker *, uint32_t> trackers;
};

using DependencyChange = Dependency::DependencyChangedNotification;

class DependencyTracker {
public:
	// The user that owns the tracker; read only by its callbacks.
	void *userdata = nullptr;
	typedef void (*ChangedCallback)(Dependency::DependencyChangedNotification, DependencyTracker *);
	typedef void (*DeletedCallback)(const RID &, DependencyTracker *);

	ChangedCallback changed_callback = nullptr;
	DeletedCallback deleted_callback = nullptr;

	// Opens an update pass.
	void update_begin() { version++; }
	// Declares, within the open pass, that the tracker uses the record owning p_dependency.
	void update_dependency(Dependency *p_dependency) {
		dependencies.insert(p_dependency);
		p_dependency->trackers[this] = version;
	}
	// Closes the pass: links not declared in it are dropped.
	void update_end();
	// Drops every link.
	void clear();

	bool depends_on(const Dependency *p_dependency) const { return dependencies.has(const_cast<Dependency *>(p_dependency)); }
	uint32_t get_dependency_count() const { return dependencies.size(); }
	uint32_t get_version() const { return version; }

	DependencyTracker() = default;
	DependencyTracker(const DependencyTracker &) = delete;
	DependencyTracker &operator=(const DependencyTracker &) = delete;
	~DependencyTracker() { clear(); }

private:
	friend class Dependency;
	// Pass number; wraps, since stamps are only compared for equality.
	uint32_t version = 0;
	HashSet<Dependency *> dependencies;
};
