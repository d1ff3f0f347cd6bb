// RBSet: an ordered set on a red-black tree whose nodes are also threaded in key order, so
// stepping to the next or previous key is one link. The tree machinery here (`RBTree`) is shared
// with RBMap. Every tree uses one static sentinel in place of null links and a dummy root above
// its real root, which removes the special cases of an empty tree and of a change of root.
#pragma once

#include "core/os/memory.h"
#include "core/templates/comparators.h"
#include "core/typedefs.h"

#include <initializer_list>
#include <new>
#include <utility>

// The links every tree node starts with. Links to "no node" point at the shared sentinel; the
// in-order links are null at the two ends.
struct RBTreeLinks {
	static constexpr int RED = 0;
	static constexpr int BLACK = 1;

	int color = RED;
	RBTreeLinks *right = nullptr;
	RBTreeLinks *left = nullptr;
	RBTreeLinks *parent = nullptr;
	// The nodes holding the next larger and the next smaller key.
	RBTreeLinks *in_order_next = nullptr;
	RBTreeLinks *in_order_prev = nullptr;
};

// The sentinel shared by every tree: black, its tree links pointing at itself. Nothing ever
// writes to it (colour changes aimed at it are skipped), so trees on different threads do not
// interfere through it.
inline RBTreeLinks rb_tree_sentinel = { RBTreeLinks::BLACK, &rb_tree_sentinel, &rb_tree_sentinel, &rb_tree_sentinel, nullptr, nullptr };

// The red-black tree under RBSet and RBMap. Element derives from RBTreeLinks and gives its key
// with `_key()`; C is a strict less-than over keys; A allocates and frees single blocks.
template <typename Element, typename Key, typename C, typename A>
class RBTree {
protected:
	static constexpr int RED = RBTreeLinks::RED;
	static constexpr int BLACK = RBTreeLinks::BLACK;

	struct TreeData {
		// The dummy root: the real root hangs from its left link. Null until the first insertion.
		RBTreeLinks *_root = nullptr;
		RBTreeLinks *_nil = &rb_tree_sentinel;
		int size_cache = 0;
	};
	TreeData _data;

	ZN_INLINE static Element *_element(RBTreeLinks *p_links) { return static_cast<Element *>(p_links); }
	ZN_INLINE static const Element *_element(const RBTreeLinks *p_links) { return static_cast<const Element *>(p_links); }

	// Refuses to colour the sentinel red; the sentinel itself is never written.
	void _set_color(RBTreeLinks *p_node, int p_color) {
		CHECK_FAIL(p_node == _data._nil && p_color == RED);
		if (p_node == _data._nil) {
			return;
		}
		p_node->color = p_color;
	}

	void _rotate_left(RBTreeLinks *p_node) {
		RBTreeLinks *r = p_node->right;
		p_node->right = r->left;
		if (r->left != _data._nil) {
			r->left->parent = p_node;
		}
		r->parent = p_node->parent;
		if (p_node == p_node->parent->left) {
			p_node->parent->left = r;
		} else {
			p_node->parent->right = r;
		}
		r->left = p_node;
		p_node->parent = r;
	}

	void _rotate_right(RBTreeLinks *p_node) {
		RBTreeLinks *l = p_node->left;
		p_node->left = l->right;
		if (l->right != _data._nil) {
			l->right->parent = p_node;
		}
		l->parent = p_node->parent;
		if (p_node == p_node->parent->right) {
			p_node->parent->right = l;
		} else {
			p_node->parent->left = l;
		}
		l->right = p_node;
		p_node->parent = l;
	}

	// In-order neighbours by walking the tree (used only to thread a new node).
	RBTreeLinks *_successor(RBTreeLinks *p_node) const {
		RBTreeLinks *node = p_node;
		if (node->right != _data._nil) {
			node = node->right;
			while (node->left != _data._nil) {
				node = node->left;
			}
			return node;
		}
		while (node == node->parent->right) {
			node = node->parent;
		}
		return node->parent == _data._root ? nullptr : node->parent;
	}

	RBTreeLinks *_predecessor(RBTreeLinks *p_node) const {
		RBTreeLinks *node = p_node;
		if (node->left != _data._nil) {
			node = node->left;
			while (node->right != _data._nil) {
				node = node->right;
			}
			return node;
		}
		while (node == node->parent->left) {
			node = node->parent;
		}
		// Climbing past the real root reaches the dummy root: there is no smaller key.
		return node == _data._root ? nullptr : node->parent;
	}

	Element *_find(const Key &p_key) const {
		if (!_data._root) {
			return nullptr;
		}
		const C less;
		RBTreeLinks *node = _data._root->left;
		while (node != _data._nil) {
			if (less(p_key, _element(node)->_key())) {
				node = node->left;
			} else if (less(_element(node)->_key(), p_key)) {
				node = node->right;
			} else {
				return _element(node);
			}
		}
		return nullptr;
	}

	// The smallest key not less than p_key, or null.
	Element *_lower_bound(const Key &p_key) const {
		if (!_data._root) {
			return nullptr;
		}
		const C less;
		RBTreeLinks *node = _data._root->left;
		RBTreeLinks *best = nullptr;
		while (node != _data._nil) {
			if (less(_element(node)->_key(), p_key)) {
				node = node->right;
			} else {
				best = node;
				node = node->left;
			}
		}
		return best ? _element(best) : nullptr;
	}

	bool _create_root() {
		void *mem = A::alloc(sizeof(RBTreeLinks));
		CHECK_NULL_V_MSG(mem, false, "Out of memory for a tree.");
		_data._root = memnew_placement(mem, RBTreeLinks);
		_data._root->color = BLACK;
		_data._root->left = _data._nil;
		_data._root->right = _data._nil;
		_data._root->parent = _data._nil;
		return true;
	}

	void _insert_fix_rb(RBTreeLinks *p_new_node) {
		RBTreeLinks *node = p_new_node;
		RBTreeLinks *nparent = node->parent;
		while (nparent->color == RED) {
			RBTreeLinks *ngrand_parent = nparent->parent;
			if (nparent == ngrand_parent->left) {
				RBTreeLinks *uncle = ngrand_parent->right;
				if (uncle->color == RED) {
					_set_color(nparent, BLACK);
					_set_color(uncle, BLACK);
					_set_color(ngrand_parent, RED);
					node = ngrand_parent;
					nparent = node->parent;
				} else {
					if (node == nparent->right) {
						_rotate_left(nparent);
						node = nparent;
						nparent = node->parent;
					}
					_set_color(nparent, BLACK);
					_set_color(ngrand_parent, RED);
					_rotate_right(ngrand_parent);
				}
			} else {
				RBTreeLinks *uncle = ngrand_parent->left;
				if (uncle->color == RED) {
					_set_color(nparent, BLACK);
					_set_color(uncle, BLACK);
					_set_color(ngrand_parent, RED);
					node = ngrand_parent;
					nparent = node->parent;
				} else {
					if (node == nparent->left) {
						_rotate_right(nparent);
						node = nparent;
						nparent = node->parent;
					}
					_set_color(nparent, BLACK);
					_set_color(ngrand_parent, RED);
					_rotate_left(ngrand_parent);
				}
			}
		}
		_set_color(_data._root->left, BLACK);
	}

	// The element with an equal key (r_inserted false), or a new element built from p_args and
	// linked in (r_inserted true). Null (reported, tree unchanged) when memory ran out.
	template <typename... Args>
	Element *_insert(const Key &p_key, bool &r_inserted, Args &&...p_args) {
		r_inserted = false;
		if (!_data._root && !_create_root()) {
			return nullptr;
		}
		const C less;
		RBTreeLinks *new_parent = _data._root;
		RBTreeLinks *node = _data._root->left;
		while (node != _data._nil) {
			new_parent = node;
			if (less(p_key, _element(node)->_key())) {
				node = node->left;
			} else if (less(_element(node)->_key(), p_key)) {
				node = node->right;
			} else {
				return _element(node);
			}
		}

		CHECK_FAIL_V_MSG(_data.size_cache == INT32_MAX, nullptr, "Tree is full: its node count would overflow.");
		void *mem = A::alloc(sizeof(Element));
		CHECK_NULL_V_MSG(mem, nullptr, "Out of memory for a tree node.");
		Element *new_element = memnew_placement(mem, Element(std::forward<Args>(p_args)...));
		RBTreeLinks *new_node = new_element;
		new_node->color = RED;
		new_node->right = _data._nil;
		new_node->left = _data._nil;
		new_node->parent = new_parent;
		if (new_parent == _data._root || less(p_key, _element(new_parent)->_key())) {
			new_parent->left = new_node;
		} else {
			new_parent->right = new_node;
		}

		new_node->in_order_next = _successor(new_node);
		new_node->in_order_prev = _predecessor(new_node);
		if (new_node->in_order_next) {
			new_node->in_order_next->in_order_prev = new_node;
		}
		if (new_node->in_order_prev) {
			new_node->in_order_prev->in_order_next = new_node;
		}
		_data.size_cache++;
		_insert_fix_rb(new_node);
		r_inserted = true;
		return new_element;
	}

	// Restores the black heights after a black node left the tree; p_sibling is the sibling of
	// the emptied position (the sentinel, which stands for the current node here).
	void _erase_fix_rb(RBTreeLinks *p_sibling) {
		RBTreeLinks *root = _data._root->left;
		RBTreeLinks *node = _data._nil;
		RBTreeLinks *sibling = p_sibling;
		RBTreeLinks *parent = sibling->parent;

		while (node != root) {
			if (sibling->color == RED) {
				_set_color(sibling, BLACK);
				_set_color(parent, RED);
				if (sibling == parent->right) {
					sibling = sibling->left;
					_rotate_left(parent);
				} else {
					sibling = sibling->right;
					_rotate_right(parent);
				}
			}
			if (sibling->left->color == BLACK && sibling->right->color == BLACK) {
				_set_color(sibling, RED);
				if (parent->color == RED) {
					_set_color(parent, BLACK);
					break;
				}
				node = parent;
				parent = node->parent;
				sibling = (node == parent->left) ? parent->right : parent->left;
			} else {
				if (sibling == parent->right) {
					if (sibling->right->color == BLACK) {
						_set_color(sibling->left, BLACK);
						_set_color(sibling, RED);
						_rotate_right(sibling);
						sibling = sibling->parent;
					}
					_set_color(sibling, parent->color);
					_set_color(parent, BLACK);
					_set_color(sibling->right, BLACK);
					_rotate_left(parent);
					break;
				} else {
					if (sibling->left->color == BLACK) {
						_set_color(sibling->right, BLACK);
						_set_color(sibling, RED);
						_rotate_left(sibling);
						sibling = sibling->parent;
					}
					_set_color(sibling, parent->color);
					_set_color(parent, BLACK);
					_set_color(sibling->left, BLACK);
					_rotate_right(parent);
					break;
				}
			}
		}
		CHECK_FAIL(_data._nil->color != BLACK);
	}

	// Unlinks and frees a node. A node with two children is replaced by its in-order successor
	// node (relinked, not copied), so handles to other nodes stay valid.
	void _erase(Element *p_element) {
		RBTreeLinks *p_node = p_element;
		RBTreeLinks *rp = (p_node->left == _data._nil || p_node->right == _data._nil) ? p_node : p_node->in_order_next;
		RBTreeLinks *node = (rp->left == _data._nil) ? rp->right : rp->left;

		RBTreeLinks *sibling;
		if (rp == rp->parent->left) {
			rp->parent->left = node;
			sibling = rp->parent->right;
		} else {
			rp->parent->right = node;
			sibling = rp->parent->left;
		}

		if (node->color == RED) {
			node->parent = rp->parent;
			_set_color(node, BLACK);
		} else if (rp->color == BLACK && rp->parent != _data._root) {
			_erase_fix_rb(sibling);
		}

		if (rp != p_node) {
			CHECK_FAIL(rp == _data._nil);
			rp->left = p_node->left;
			rp->right = p_node->right;
			rp->parent = p_node->parent;
			rp->color = p_node->color;
			if (p_node->left != _data._nil) {
				p_node->left->parent = rp;
			}
			if (p_node->right != _data._nil) {
				p_node->right->parent = rp;
			}
			if (p_node == p_node->parent->left) {
				p_node->parent->left = rp;
			} else {
				p_node->parent->right = rp;
			}
		}

		if (p_node->in_order_next) {
			p_node->in_order_next->in_order_prev = p_node->in_order_prev;
		}
		if (p_node->in_order_prev) {
			p_node->in_order_prev->in_order_next = p_node->in_order_next;
		}

		p_element->~Element();
		A::free(p_element);
		_data.size_cache--;
		CHECK_FAIL(_data._nil->color == RED);
	}

	void _cleanup_tree(RBTreeLinks *p_node) {
		if (p_node == _data._nil) {
			return;
		}
		_cleanup_tree(p_node->left);
		_cleanup_tree(p_node->right);
		Element *element = _element(p_node);
		element->~Element();
		A::free(element);
	}

	void _clear() {
		if (!_data._root) {
			return;
		}
		_cleanup_tree(_data._root->left);
		_data._root->left = _data._nil;
		_data.size_cache = 0;
		_data._root->~RBTreeLinks();
		A::free(_data._root);
		_data._root = nullptr;
	}

	Element *_front() const {
		if (!_data._root) {
			return nullptr;
		}
		RBTreeLinks *node = _data._root->left;
		if (node == _data._nil) {
			return nullptr;
		}
		while (node->left != _data._nil) {
			node = node->left;
		}
		return _element(node);
	}

	Element *_back() const {
		if (!_data._root) {
			return nullptr;
		}
		RBTreeLinks *node = _data._root->left;
		if (node == _data._nil) {
			return nullptr;
		}
		while (node->right != _data._nil) {
			node = node->right;
		}
		return _element(node);
	}

	void _take(RBTree &p_other) {
		_data = p_other._data;
		p_other._data = TreeData();
	}

	RBTree() = default;
	RBTree(const RBTree &) = delete;
	RBTree &operator=(const RBTree &) = delete;
	~RBTree() {
		_clear();
	}

public:
	ZN_INLINE int size() const { return _data.size_cache; }
	ZN_INLINE bool is_empty() const { return _data.size_cache == 0; }

	// The number of black nodes on every path from the root down to the sentinel, the sentinel
	// counted (1 for an empty tree), or -1 when the red-black invariants or the key order do not
	// hold. For checks of the tree's shape.
	int calculate_black_height() const {
		if (!_data._root) {
			return 1;
		}
		return _check_subtree(_data._root->left);
	}

	// The number of nodes on the longest path from the root down.
	int calculate_height() const {
		return _data._root ? _height(_data._root->left) : 0;
	}

private:
	int _check_subtree(const RBTreeLinks *p_node) const {
		if (p_node == _data._nil) {
			return 1;
		}
		if (p_node->color == RED && (p_node->left->color == RED || p_node->right->color == RED)) {
			return -1;
		}
		const C less;
		if (p_node->left != _data._nil && !less(_element(p_node->left)->_key(), _element(p_node)->_key())) {
			return -1;
		}
		if (p_node->right != _data._nil && !less(_element(p_node)->_key(), _element(p_node->right)->_key())) {
			return -1;
		}
		const int left_height = _check_subtree(p_node->left);
		const int right_height = _check_subtree(p_node->right);
		if (left_height < 0 || left_height != right_height) {
			return -1;
		}
		return left_height + (p_node->color == BLACK ? 1 : 0);
	}

	int _height(const RBTreeLinks *p_node) const {
		if (p_node == _data._nil) {
			return 0;
		}
		return 1 + MAX(_height(p_node->left), _height(p_node->right));
	}
};

template <typename T, typename C, typename A>
class RBSet;

// A node of an RBSet: the tree links, then the value.
template <typename T>
class RBSetElement : public RBTreeLinks {
	template <typename, typename, typename, typename>
	friend class RBTree;
	template <typename, typename, typename>
	friend class RBSet;

	T value;

	template <typename... Args>
	explicit RBSetElement(Args &&...p_args) :
			value(std::forward<Args>(p_args)...) {}

	ZN_INLINE const T &_key() const { return value; }

public:
	ZN_INLINE const T &get() const { return value; }
	// The elements holding the next larger and next smaller value, or null at the ends.
	ZN_INLINE RBSetElement *next() const { return static_cast<RBSetElement *>(in_order_next); }
	ZN_INLINE RBSetElement *prev() const { return static_cast<RBSetElement *>(in_order_prev); }
};

template <typename T, typename C = Comparator<T>, typename A = DefaultAllocator>
class RBSet : public RBTree<RBSetElement<T>, T, C, A> {
	typedef RBTree<RBSetElement<T>, T, C, A> Tree;

public:
	typedef RBSetElement<T> Element;

	// ---- Iteration in ascending order.

	struct Iterator {
		const Element *element = nullptr;

		ZN_INLINE const T &operator*() const { return element->get(); }
		ZN_INLINE const T *operator->() const { return &element->get(); }
		ZN_INLINE Iterator &operator++() {
			element = element->next();
			return *this;
		}
		ZN_INLINE Iterator &operator--() {
			element = element->prev();
			return *this;
		}
		ZN_INLINE bool operator==(const Iterator &p_other) const { return element == p_other.element; }
		ZN_INLINE bool operator!=(const Iterator &p_other) const { return element != p_other.element; }
	};
	typedef Iterator ConstIterator;

	ZN_INLINE Iterator begin() const { return Iterator{ front() }; }
	ZN_INLINE Iterator end() const { return Iterator{ nullptr }; }

	// ---- Access.

	// The smallest and the largest value's element, or null when empty.
	ZN_INLINE Element *front() const { return Tree::_front(); }
	ZN_INLINE Element *back() const { return Tree::_back(); }

	Element *find(const T &p_value) const { return Tree::_find(p_value); }
	bool has(const T &p_value) const { return Tree::_find(p_value) != nullptr; }
	// The element of the smallest value not less than p_value, or null.
	Element *lower_bound(const T &p_value) const { return Tree::_lower_bound(p_value); }

	// ---- Changes.

	// The element of the value, new or already present; null (reported) when memory ran out.
	Element *insert(const T &p_value) {
		bool inserted = false;
		return Tree::_insert(p_value, inserted, p_value);
	}

	void erase(Element *p_element) {
		CHECK_NULL(p_element);
		Tree::_erase(p_element);
	}

	bool erase(const T &p_value) {
		Element *element = Tree::_find(p_value);
		if (!element) {
			return false;
		}
		Tree::_erase(element);
		return true;
	}

	void clear() { Tree::_clear(); }

	// ---- Construction and copies.

	RBSet() = default;

	RBSet(std::initializer_list<T> p_init) {
		for (const T &value : p_init) {
			insert(value);
		}
	}

	RBSet(const RBSet &p_other) {
		for (const T &value : p_other) {
			insert(value);
		}
	}

	RBSet &operator=(const RBSet &p_other) {
		if (this != &p_other) {
			clear();
			for (const T &value : p_other) {
				insert(value);
			}
		}
		return *this;
	}

	RBSet(RBSet &&p_other) {
		Tree::_take(p_other);
	}

	RBSet &operator=(RBSet &&p_other) {
		if (this != &p_other) {
			clear();
			Tree::_take(p_other);
		}
		return *this;
	}
};
