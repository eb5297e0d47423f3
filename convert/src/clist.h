// CListCh: the doubly linked list of pointers that keeps the library's handle registry.
//
// An empty list's sentinel points to itself, so adding and removing never meet a null
// neighbour. New entries go to the head.
#pragma once

#include <cstdint>
#include <new>

namespace wek::develop {

template <typename T>
class CListCh {
 public:
  struct Node {
    Node* next;
    Node* prev;
    T* data;
  };

  CListCh() = default;
  ~CListCh() { RemoveAll(); }
  CListCh(const CListCh&) = delete;
  CListCh& operator=(const CListCh&) = delete;

  // Adds at the head; false when the node cannot be allocated.
  bool AddHead(T* data) {
    Node* n = new (std::nothrow) Node{sentinel_.next, &sentinel_, data};
    if (!n) return false;
    sentinel_.next->prev = n;
    sentinel_.next = n;
    ++count_;
    return true;
  }

  Node* Find(const T* data) const {
    for (Node* n = sentinel_.next; n != &sentinel_; n = n->next)
      if (n->data == data) return n;
    return nullptr;
  }

  // The first entry whose data satisfies `pred`, or null.
  template <typename Pred>
  T* FindIf(Pred pred) const {
    for (Node* n = sentinel_.next; n != &sentinel_; n = n->next)
      if (pred(n->data)) return n->data;
    return nullptr;
  }

  bool Contains(const Node* node) const {
    for (const Node* n = sentinel_.next; n != &sentinel_; n = n->next)
      if (n == node) return true;
    return false;
  }

  // Unlinks and releases a node of this list; false for a node that is not in it.
  bool Remove(Node* node) {
    if (!node || !Contains(node)) return false;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    delete node;
    --count_;
    return true;
  }

  void RemoveAll() {
    Node* n = sentinel_.next;
    while (n != &sentinel_) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    sentinel_.next = sentinel_.prev = &sentinel_;
    count_ = 0;
  }

  Node* First() const { return sentinel_.next == &sentinel_ ? nullptr : sentinel_.next; }
  std::uint32_t Count() const { return count_; }

 private:
  mutable Node sentinel_{&sentinel_, &sentinel_, nullptr};
  std::uint32_t count_ = 0;
};

}  // namespace wek::develop
