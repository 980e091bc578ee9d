#include "common/text_list.hpp"

#include <cstdlib>
#include <utility>

#include "common/report.hpp"

namespace {

// Released nodes kept for reuse with the room of their strings, so that a
// reader handing out a list per field stops allocating once it has run for
// a while.  Bounded: at most KEPT_NODES nodes, none whose string holds
// more than KEPT_CAPACITY bytes.  The programs are single-threaded.
constexpr int KEPT_NODES = 64;
constexpr std::size_t KEPT_CAPACITY = 256;

struct SpareNodes {
    TextNode* head = nullptr;
    int count = 0;
    bool registered = false;  // to be released at exit
};
constinit SpareNodes spare;

// At exit: the nodes kept are released, and none is kept from then on (a
// list freed by a later clean-up goes straight back).
void release_spare() {
    TextNode* node = spare.head;
    spare.head = nullptr;
    spare.count = KEPT_NODES;
    while (node) {
        TextNode* next = node->next;
        delete node;
        node = next;
    }
}

void release_node(TextNode* node) {
    if (spare.count < KEPT_NODES && node->value.capacity() <= KEPT_CAPACITY) {
        if (!spare.registered) [[unlikely]] {
            spare.registered = true;
            std::atexit(release_spare);
        }
        node->value.clear();
        node->next = spare.head;
        spare.head = node;
        ++spare.count;
        return;
    }
    delete node;
}

}  // namespace

TextNode* new_node() {
    TextNode* node = spare.head;
    if (!node) return new TextNode;
    spare.head = node->next;
    --spare.count;
    node->next = nullptr;
    return node;
}

void append_new(std::string value, TextNode** head) {
    TextNode* node = new_node();
    node->value = std::move(value);
    append(node, head);
}

void append(TextNode* node, TextNode** head) {
    if (!node) {
        ERreport(ER_INTERNAL, 3501, "append");
        return;
    }
    TextNode** link = head;
    while (*link) link = &(*link)->next;
    *link = node;
}

TextNode* find_value(const std::string& value, TextNode* head) {
    for (TextNode* n = head; n; n = n->next)
        if (n->value == value) return n;
    return nullptr;
}

void remove_value(const std::string& value, TextNode** head) {
    for (TextNode** link = head; *link; link = &(*link)->next) {
        if ((*link)->value == value) {
            TextNode* gone = *link;
            *link = gone->next;
            release_node(gone);
            return;
        }
    }
}

void free_nodes(TextNode* node) {
    while (node) {
        TextNode* next = node->next;
        release_node(node);
        node = next;
    }
}

int count_nodes(const TextNode* node) {
    int n = 0;
    for (; node; node = node->next) ++n;
    return n;
}
