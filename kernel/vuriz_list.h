// Circular doubly linked lists with a separate head node.
//
// A node is embedded in the structure it links (a task_struct's run_list);
// the structure is found again from the node by subtracting the node's
// offset. An empty list is a head whose next and prev point to itself.
#pragma once

struct list_head {
    list_head* next;  // following node; the head after the last node
    list_head* prev;  // preceding node; the head before the first node
};

// Links new_entry between two adjacent nodes, in the order below.
// Requires: prev->next == next and next->prev == prev.
inline void __list_add(list_head* new_entry, list_head* prev, list_head* next)
{
    next->prev = new_entry;
    new_entry->next = next;
    new_entry->prev = prev;
    prev->next = new_entry;
}

// Joins two nodes, dropping whatever lay between them.
// Requires: both are nodes of the same list. The dropped node is not touched.
inline void __list_del(list_head* prev, list_head* next)
{
    next->prev = prev;
    prev->next = next;
}

// Inserts new_entry at the tail of the list headed by head.
// Requires: new_entry is on no list.
inline void list_add_tail(list_head* new_entry, list_head* head) { __list_add(new_entry, head->prev, head); }

// Unlinks entry from its list; entry's own next and prev keep their values.
// Requires: entry is on a list.
inline void list_del(list_head* entry) { __list_del(entry->prev, entry->next); }
