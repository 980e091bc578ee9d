#include "common/text_list.hpp"

#include <utility>

#include "common/report.hpp"

void append_new(std::string value, TextNode** head) {
    TextNode* node = new TextNode;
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
            delete gone;
            return;
        }
    }
}

void free_nodes(TextNode* node) {
    while (node) {
        TextNode* next = node->next;
        delete node;
        node = next;
    }
}

int count_nodes(const TextNode* node) {
    int n = 0;
    for (; node; node = node->next) ++n;
    return n;
}
