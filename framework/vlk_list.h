// The framework's list container: a doubly linked list of pointers between two
// sentinel nodes. Callers rely on its clamping: indexing at or past the end
// yields the last element.
#pragma once

#include <cstdint>

template <typename T>
class VLKList {
public:
    struct Node {
        Node* next = nullptr;
        Node* prev = nullptr;
        T value{};
    };

    VLKList() { init(); }
    ~VLKList() { clear(); }
    VLKList(const VLKList&) = delete;
    VLKList& operator=(const VLKList&) = delete;

    // Empty state; does not free nodes the list may still hold.
    void init() {
        Head.prev = nullptr;
        Head.next = &Tail;
        Tail.prev = &Head;
        Tail.next = nullptr;
        Count = 0;
    }

    void push_back(T value) {
        Node* node = new Node;  // the list container owns its nodes
        node->value = value;
        node->prev = Tail.prev;
        node->next = &Tail;
        Tail.prev->next = node;
        Tail.prev = node;
        ++Count;
    }

    void pop_back() {
        if (empty()) return;
        unlink(Tail.prev);
    }

    void clear() {
        while (!empty()) pop_back();
    }

    bool empty() const { return Count == 0; }
    uint64_t size() const { return Count; }

    T& operator[](uint64_t index) {
        Node* node = Head.next;
        for (uint64_t i = 0; i < index && node->next != &Tail; ++i) node = node->next;
        return node->value;
    }

    Node* at(uint64_t index) {
        if (index >= Count) return &Tail;
        Node* node = Head.next;
        for (uint64_t i = 0; i < index; ++i) node = node->next;
        return node;
    }

    void remove(uint64_t index) {
        Node* node = at(index);
        if (node == &Tail) {
            if (empty()) return;
            node = Tail.prev;
        }
        unlink(node);
    }

    Node Head;
    Node Tail;
    uint64_t Count = 0;

private:
    void unlink(Node* node) {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        delete node;
        --Count;
    }
};
