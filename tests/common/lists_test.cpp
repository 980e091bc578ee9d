// String lists and text lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/string_list.hpp"
#include "common/text_list.hpp"
#include "tests/support/child.hpp"

using testing_support::run_in_child;

namespace {

// Checks the string lists, which keep zero-ended strings one after another in a buffer, and the
// linked text lists. Most string list tests compare the stored strings through contents, which
// rewinds the list's cursor and reads until BLstr gives null, so it leaves the cursor at the end.
// The strings are copied and outlive later changes to the list. Misuse ends the program and is
// therefore run in a child.
std::vector<std::string> contents(BL* list) {
    std::vector<std::string> v;
    BLrewind(list);
    while (const char* s = BLstr(list)) v.push_back(s);
    return v;
}

}  // namespace

// Capacity counts the terminating zero: "abc" fills all 4 bytes, so even one more character is
// refused with 0 and the list stays as it was.
TEST(StringList, CapacityIsExact) {
    BL* list = BLnew(4);
    EXPECT_EQ(BLadd("", list), 1);  // an empty string is accepted and not stored
    EXPECT_EQ(BLlistlen(list), 0);
    EXPECT_EQ(BLadd("abc", list), 1);
    EXPECT_EQ(BLspace(list), 0);
    EXPECT_EQ(BLadd("d", list), 0);
    EXPECT_EQ(contents(list), std::vector<std::string>{"abc"});
    BLdel(list);
}

// A string given by its bytes is stored as those bytes alone, zero-ended.
TEST(StringList, AddsAPieceOfAString) {
    const std::string text = "glossary";
    BL* list = BLnew(5);
    // "glos" and its zero take all 5 bytes. The empty piece still succeeds because it needs no
    // room, while the single character after it does not fit.
    EXPECT_EQ(BLadd_view(std::string_view(text).substr(0, 4), list), 1);
    EXPECT_EQ(BLadd_view(std::string_view(text).substr(4, 0), list), 1);
    EXPECT_EQ(BLadd_view(std::string_view(text).substr(4, 1), list), 0);  // no room left
    EXPECT_EQ(contents(list), std::vector<std::string>{"glos"});
    BLdel(list);
    // Starts with room for 2 bytes and must grow at once, since "glossary" needs 9 with its zero.
    BL* growing = BLnew_growing(2);
    EXPECT_EQ(BLadd_view(text, growing), 1);
    EXPECT_EQ(BLadd_view(std::string_view(text).substr(1, 3), growing), 1);
    EXPECT_EQ(contents(growing), (std::vector<std::string>{"glossary", "los"}));
    BLdel(growing);
}

TEST(StringList, RemoveClosesGapAndReusesTail) {
    BL* list = BLnew(64);
    for (const char* s : {"one", "two", "three"}) BLadd(s, list);
    EXPECT_EQ(BLremove("two", list), 1);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(BLremove("three", list), 1);
    EXPECT_EQ(BLremove("absent", list), 0);
    BLadd("four", list);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"one", "four"}));
    EXPECT_EQ(BLnth(list, 2), list->buffer.data() + 4);  // right after "one"
    // "one" takes 4 bytes and "four" 5, so 55 remain: the bytes of both removed strings are free
    // again.
    EXPECT_EQ(BLspace(list), 64 - 4 - 5);
    EXPECT_EQ(BLremove("one", list), 1);
    EXPECT_EQ(BLremove("four", list), 1);  // the only string: the list is empty again
    EXPECT_EQ(BLlistlen(list), 0);
    EXPECT_EQ(BLspace(list), 64);
    BLdel(list);
}

// BLstr moves the cursor on by one string, and BLmaxlen measures only from there: past "a" and
// "bbb" the longest left is "cc", so 2.
TEST(StringList, CursorFindNthAndMaxlen) {
    BL* list = BLnew(64);
    EXPECT_STREQ(BLnth(list, 1), "");  // empty list: the empty string at the start
    EXPECT_EQ(BLstr(list), nullptr);
    EXPECT_EQ(BLfind("a", list), nullptr);
    for (const char* s : {"a", "bbb", "cc", "a"}) BLadd(s, list);
    EXPECT_EQ(BLfind("a", list), BLnth(list, 1));  // the first of duplicates
    EXPECT_EQ(BLfind("A", list), nullptr);          // case-sensitive
    EXPECT_STREQ(BLnth(list, 3), "cc");
    EXPECT_EQ(BLmaxlen(list), 3);
    BLrewind(list);
    BLstr(list);
    BLstr(list);
    EXPECT_EQ(BLmaxlen(list), 2);  // from the cursor on
    BLstr(list);
    BLstr(list);
    EXPECT_EQ(BLstr(list), nullptr);
    EXPECT_EQ(BLstr(list), nullptr);  // stays at the end until rewound
    EXPECT_EQ(BLmaxlen(list), 0);
    BLrewind(list);
    EXPECT_STREQ(BLstr(list), "a");
    // A null list reads as an empty one here, whereas BLnth treats it as an internal error.
    EXPECT_EQ(BLlistlen(nullptr), 0);
    EXPECT_EQ(BLstr(nullptr), nullptr);
    BLdel(list);
}

// The number after BLnth tells the cause: 1 for a null list or a position below 1, 2 for a
// position past the last string, 3 for a changed tag. The tag is overwritten by hand to show that
// each routine checks it before use.
TEST(StringList, Errors) {
    struct Case {
        void (*body)();
        const char* err;
    } cases[] = {
        {[] { BL* l = BLnew(20); for (const char* s : {"a", "b", "c"}) BLadd(s, l); BLnth(l, 4); },
         "Internal error: BLnth 2\n"},
        {[] { BLnth(BLnew(8), 0); }, "Internal error: BLnth 1\n"},
        {[] { BLnth(nullptr, 1); }, "Internal error: BLnth 1\n"},
        {[] { BL* l = BLnew(8); l->tag = 1; BLnth(l, 1); }, "Internal error: BLnth 3\n"},
        {[] { BL* l = BLnew(8); l->tag = 1; BLadd("x", l); }, "Internal error: BLadd\n"},
        {[] { BL* l = BLnew(8); l->tag = 1; BLfind("x", l); }, "Internal error: BLfind\n"},
    };
    for (const auto& c : cases) {
        auto r = run_in_child(c.body);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 252);
    }
}

// Functions that change the list take the address of head, because the first node itself may be
// added or removed. Once the first "a" is gone, "b" leads and the search finds the second "a"
// right after it.
TEST(TextList, AppendFindRemove) {
    TextNode* head = nullptr;
    EXPECT_EQ(find_value("x", head), nullptr);
    remove_value("x", &head);  // absent: nothing happens
    for (const char* s : {"a", "b", "a", "c"}) append_new(s, &head);
    EXPECT_EQ(count_nodes(head), 4);
    EXPECT_EQ(find_value("a", head), head);
    remove_value("a", &head);  // only the first
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->value, "b");
    EXPECT_EQ(find_value("a", head), head->next);
    EXPECT_EQ(count_nodes(head), 3);
    free_nodes(head);
    // Appending a null node is an internal error; 3501 % 256 gives status 173.
    auto r = run_in_child([] {
        TextNode* h = nullptr;
        append(nullptr, &h);
    });
    EXPECT_EQ(r.err, "Internal error: append\n");
    EXPECT_EQ(r.status, 3501 % 256);
}
