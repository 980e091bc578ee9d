// Text lists: singly linked nodes that own their values, for lists without a
// fixed bound (control-file values, field values).  A list is its head
// pointer; an empty list is a null head.
#pragma once

#include <memory>
#include <string>

struct TextNode {
    TextNode* next = nullptr;
    std::string value;
};

// A new node, empty and unlinked; free_nodes releases it.  Released nodes
// are reused (a few, with the room of their strings).
TextNode* new_node();
// Appends a new node holding the value.
void append_new(std::string value, TextNode** head);
// Links the node after the last one; a null node is internal error "append".
void append(TextNode* node, TextNode** head);
// The first node holding the value, or null (also for an empty list).
TextNode* find_value(const std::string& value, TextNode* head);
// Unlinks and releases the first node with the value; others stay, and an
// absent value changes nothing.
void remove_value(const std::string& value, TextNode** head);
// Releases the node and every node after it.
void free_nodes(TextNode* node);
// The number of nodes from this one to the end; 0 for null.
int count_nodes(const TextNode* node);

// A list that its holder owns: its nodes are released with it.
struct FreeNodes {
    void operator()(TextNode* node) const { free_nodes(node); }
};
using TextList = std::unique_ptr<TextNode, FreeNodes>;
