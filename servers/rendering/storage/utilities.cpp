// Change notification between storage records and their users: the pass bookkeeping of the
// trackers and the notifications of the records.
#include "servers/rendering/storage/utilities.h"

#include "core/errors/error_macros.h"
#include "core/templates/local_vector.h"

void Dependency::notify_changed(DependencyChangedNotification p_notification) {
	for (const KeyValue<DependencyTracker *, uint32_t> &E : trackers) {
		if (E.key->changed_callback) {
			E.key->changed_callback(p_notification, E.key);
		}
	}
}

void Dependency::notify_deleted(const RID &p_rid) {
	// The links stay in place while the callbacks run; they go afterwards, all at once.
	for (const KeyValue<DependencyTracker *, uint32_t> &E : trackers) {
		if (E.key->deleted_callback) {
			E.key->deleted_callback(p_rid, E.key);
		}
	}
	for (const KeyValue<DependencyTracker *, uint32_t> &E : trackers) {
		E.key->dependencies.erase(this);
	}
	trackers.clear();
}

Dependency::~Dependency() {
	// A record destroyed without notify_deleted would leave its address in the trackers' sets,
	// where the next pass would read it: unlink them quietly.
	for (const KeyValue<DependencyTracker *, uint32_t> &E : trackers) {
		E.key->dependencies.erase(this);
	}
}

void DependencyTracker::update_end() {
	// Two phases, so that neither container changes while it is walked.
	LocalVector<Dependency *> stale;
	for (Dependency *dependency : dependencies) {
		const uint32_t *F = dependency->trackers.getptr(this);
		CHECK_CONTINUE(!F);
		if (*F != version) {
			stale.push_back(dependency);
		}
	}
	for (Dependency *dependency : stale) {
		dependency->trackers.erase(this);
		dependencies.erase(dependency);
	}
}

void DependencyTracker::clear() {
	for (Dependency *dependency : dependencies) {
		dependency->trackers.erase(this);
	}
	dependencies.clear();
}
