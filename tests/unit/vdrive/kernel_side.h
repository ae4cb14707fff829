/* The kernel's side of the command ring, played by the tests: a mailbox over
 * a block of memory, command entries queued at the head (with a padding
 * entry where one does not fit before the ring's end), and the answers read
 * back. Written in C through the kernel's own header, as the server's side. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kernel_piece {
    uint64_t offset; /* from the start of the mapping */
    uint64_t length;
};

struct kernel_answer {
    uint8_t status;
    uint8_t sense[18];
    int has_length; /* the server set the read-length flag */
    uint32_t length;
};

/* The mailbox (version 2, answers with their length), an empty ring of
 * ring_size bytes right after it; returns where the ring ends (the data
 * area may begin there). */
size_t kernel_ring_init(void* map, uint32_t ring_size);
/* Queues one command; returns the entry's offset in the mapping. The ring
 * must have room (the tests keep it so). */
uint32_t kernel_ring_queue(void* map, const uint8_t* cdb, size_t cdb_length, const struct kernel_piece* pieces,
                           uint32_t count);
/* Points the entry's CDB somewhere else (a damaged entry). */
void kernel_ring_set_cdb_offset(void* map, uint32_t entry, uint64_t cdb_offset);
void kernel_ring_answer(const void* map, uint32_t entry, struct kernel_answer* answer);
uint32_t kernel_ring_head(const void* map);
uint32_t kernel_ring_tail(const void* map);

#ifdef __cplusplus
}
#endif
