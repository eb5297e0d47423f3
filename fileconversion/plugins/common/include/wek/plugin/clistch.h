// CListCh: a doubly linked list of pointers that it does not own.
//
// The list carries option lists across the plug-in boundary and the image library's own lists,
// so its layout is fixed: a node is (next, previous, data), and the head starts like a node
// (next = first node, previous and data always null) followed by the last node pointer (the
// head itself when the list is empty) and a 32-bit count. Because the head starts like a node,
// the first node's previous pointer is the head and linking before the first or after the
// last node needs no special case.
//
// A position is a (node, list) pair; a null node means "no position". Nodes are allocated and
// freed by the code that adds and removes them, so a list is only changed by the module that
// owns it; other modules may read it through the same inline code.
#pragma once

#include <cstdint>
#include <type_traits>

template <typename T>
class CListCh {
  static_assert(std::is_pointer_v<T>, "CListCh holds pointers it does not own");

 public:
  struct Node {
    Node* next;
    Node* previous;
    T data;
  };

  struct Position {
    Node* node = nullptr;
    const CListCh* list = nullptr;
    explicit operator bool() const { return node != nullptr; }
  };

  CListCh() { reset_empty(); }
  ~CListCh() { RemoveAll(); }
  // The last pointer may point at the head itself, so a list cannot be copied or moved.
  CListCh(const CListCh&) = delete;
  CListCh& operator=(const CListCh&) = delete;

  // Adds `data` at the front; returns the new count.
  std::int32_t AddHead(T data) {
    Node* node = new Node{head_.next, &head_, data};
    if (head_.next != nullptr) {
      head_.next->previous = node;
    } else {
      last_ = node;
    }
    head_.next = node;
    return ++count_;
  }

  // Adds `data` at the end; returns the position of the new node.
  Position AddTail(T data) {
    Node* node = new Node{nullptr, last_, data};
    last_->next = node;
    last_ = node;
    ++count_;
    return Position{node, this};
  }

  std::int32_t GetCount() const { return count_; }

  Position GetHeadPosition() const { return Position{head_.next, this}; }

  // A position is valid when it names this list and its node is one of this list's nodes.
  // The node is compared by identity before anything is read through it, so a position whose
  // node was removed (or belongs to another list) is refused without touching freed memory.
  bool IsValidPosition(const Position& position) const {
    if (position.node == nullptr || position.list != this) return false;
    for (const Node* n = head_.next; n != nullptr; n = n->next) {
      if (n == position.node) return true;
    }
    return false;
  }

  Position FindIndex(std::int32_t index) const {
    if (index < 0 || index >= count_) return Position{};
    Node* n = head_.next;
    for (std::int32_t i = 0; i < index; ++i) n = n->next;
    return Position{n, this};
  }

  T GetAt(const Position& position) const {
    return IsValidPosition(position) ? position.node->data : nullptr;
  }

  T GetAtIndex(std::int32_t index) const {
    const Position p = FindIndex(index);
    return p.node != nullptr ? p.node->data : nullptr;
  }

  // Unlinks and frees the node of a valid position and returns its data; otherwise returns
  // null. The position is cleared either way (its node no longer exists after a removal).
  T RemoveAt(Position& position) {
    if (!IsValidPosition(position)) {
      position = Position{};
      return nullptr;
    }
    Node* node = position.node;
    position = Position{};
    T data = node->data;
    node->previous->next = node->next;
    if (node->next != nullptr) {
      node->next->previous = node->previous;
    }
    if (last_ == node) {
      last_ = node->previous;
    }
    delete node;
    if (--count_ == 0) reset_empty();
    return data;
  }

  // Removes the first node holding `data`; returns the data, or null when none holds it.
  T RemoveItem(T data) {
    for (Node* n = head_.next; n != nullptr; n = n->next) {
      if (n->data == data) {
        Position p{n, this};
        return RemoveAt(p);
      }
    }
    return nullptr;
  }

  // Frees every node (never the data).
  void RemoveAll() {
    Node* n = head_.next;
    while (n != nullptr) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    reset_empty();
  }

 private:
  void reset_empty() {
    head_.next = nullptr;
    head_.previous = nullptr;
    head_.data = nullptr;
    last_ = &head_;
    count_ = 0;
  }

  Node head_;
  Node* last_;
  std::int32_t count_;
};
