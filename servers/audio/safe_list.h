// SafeList: the audio server's lock-free singly linked list of values (pointers). The main thread
// inserts and erases while the mixing thread walks it; erased nodes go to a graveyard and are freed
// only by cleanup_erased, when no walk is in progress, so a walk never touches freed memory.
#pragma once

#include "core/os/memory.h"

#include <atomic>
#include <cstdint>

template <typename T>
class SafeList {
public:
	typedef void (*DeletionFunction)(T);

	struct Node {
		std::atomic<Node *> next{ nullptr };
		std::atomic<Node *> graveyard_next{ nullptr };
		DeletionFunction deletion_fn = nullptr; // Null: nothing is done with the value.
		T value;
	};

private:
	std::atomic<Node *> head{ nullptr };
	std::atomic<Node *> graveyard_head{ nullptr };
	std::atomic<uint32_t> active_iterator_count{ 0 };

public:
	// A walk: holds the iteration count raised from construction to destruction.
	class Walk {
		SafeList *list;
		Node *cursor;

	public:
		explicit Walk(SafeList *p_list) :
				list(p_list) {
			list->active_iterator_count.fetch_add(1, std::memory_order_acq_rel);
			cursor = list->head.load(std::memory_order_acquire);
		}
		~Walk() { list->active_iterator_count.fetch_sub(1, std::memory_order_acq_rel); }
		Walk(const Walk &) = delete;
		Walk &operator=(const Walk &) = delete;

		Node *node() const { return cursor; }
		bool valid() const { return cursor != nullptr; }
		T &value() { return cursor->value; }
		void advance() { cursor = cursor->next.load(std::memory_order_acquire); }
	};

	// The node is fully built before the swap makes it reachable from head.
	void insert_front(T p_value) {
		Node *node = memnew(Node);
		node->value = p_value;
		Node *expected = head.load(std::memory_order_acquire);
		do {
			node->next.store(expected, std::memory_order_relaxed);
		} while (!head.compare_exchange_weak(expected, node, std::memory_order_acq_rel, std::memory_order_acquire));
	}

	// Unlinks the node and moves it to the graveyard; nothing is freed here.
	void erase(Node *p_node, DeletionFunction p_deletion_fn = nullptr) {
		p_node->deletion_fn = p_deletion_fn;
		while (true) {
			Node *first = head.load(std::memory_order_acquire);
			Node *previous = nullptr;
			for (Node *n = first; n; n = n->next.load(std::memory_order_acquire)) {
				if (n->next.load(std::memory_order_acquire) == p_node) {
					previous = n;
					break;
				}
			}
			if (previous) {
				previous->next.exchange(p_node->next.load(std::memory_order_acquire), std::memory_order_acq_rel);
				break;
			}
			if (first != p_node) {
				break; // Not linked (any more): nothing to unlink.
			}
			Node *expected = first;
			if (head.compare_exchange_strong(expected, p_node->next.load(std::memory_order_acquire), std::memory_order_acq_rel)) {
				break;
			}
		}
		Node *grave = graveyard_head.load(std::memory_order_acquire);
		do {
			p_node->graveyard_next.store(grave, std::memory_order_relaxed);
		} while (!graveyard_head.compare_exchange_weak(grave, p_node, std::memory_order_acq_rel, std::memory_order_acquire));
	}

	// Erases the first node holding the value; false when none does.
	bool erase_value(const T &p_value, DeletionFunction p_deletion_fn = nullptr) {
		Node *found = nullptr;
		{
			Walk walk(this);
			for (; walk.valid(); walk.advance()) {
				if (walk.value() == p_value) {
					found = walk.node();
					break;
				}
			}
		}
		if (!found) {
			return false;
		}
		erase(found, p_deletion_fn);
		return true;
	}

	// Frees the graveyard when no walk is in progress; false (nothing freed) otherwise.
	bool cleanup_erased() {
		if (active_iterator_count.load(std::memory_order_acquire) != 0) {
			return false;
		}
		Node *taken = graveyard_head.load(std::memory_order_acquire);
		do {
			if (active_iterator_count.load(std::memory_order_acquire) != 0) {
				return false;
			}
		} while (!graveyard_head.compare_exchange_weak(taken, nullptr, std::memory_order_acq_rel, std::memory_order_acquire));
		while (taken) {
			Node *next = taken->graveyard_next.load(std::memory_order_relaxed);
			if (taken->deletion_fn) {
				taken->deletion_fn(taken->value);
			}
			memdelete(taken);
			taken = next;
		}
		return true;
	}

	bool is_empty() const { return head.load(std::memory_order_acquire) == nullptr; }

	SafeList() {}
	// Frees every listed and erased node; the values' deletion functions run for erased ones only.
	~SafeList() {
		cleanup_erased();
		Node *n = head.load(std::memory_order_relaxed);
		while (n) {
			Node *next = n->next.load(std::memory_order_relaxed);
			memdelete(n);
			n = next;
		}
	}
	SafeList(const SafeList &) = delete;
	SafeList &operator=(const SafeList &) = delete;
};
