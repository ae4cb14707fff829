/* The layout of the kernel's user-backed target ring (mailbox, command
 * entries, answers), read and written through the kernel's own header in a C
 * translation unit: the header's inline helpers are C, not C++. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TCMU_ABI_PAD = 0, TCMU_ABI_CMD = 1 };

int tcmu_abi_mailbox_version(const void* map);
int tcmu_abi_reports_read_length(const void* map);
uint32_t tcmu_abi_ring_offset(const void* map);
uint32_t tcmu_abi_ring_size(const void* map);
uint32_t tcmu_abi_head(const void* map);  /* acquire */
uint32_t tcmu_abi_tail(const void* map);
void tcmu_abi_set_tail(void* map, uint32_t tail); /* release */

int tcmu_abi_entry_op(const void* entry);
uint32_t tcmu_abi_entry_length(const void* entry);
uint64_t tcmu_abi_entry_cdb_offset(const void* entry);
uint32_t tcmu_abi_entry_piece_count(const void* entry);
size_t tcmu_abi_entry_pieces_offset(void); /* where the iovecs begin in an entry */
size_t tcmu_abi_piece_size(void);
/* Piece i of the data area: offset into the map and length. */
void tcmu_abi_entry_piece(const void* entry, uint32_t i, uint64_t* offset, uint64_t* length);
/* Writes the answer over the request: status, sense, and the data length
 * when with_length is set. */
void tcmu_abi_entry_answer(void* entry, uint8_t status, const uint8_t* sense, size_t sense_length, int with_length,
                           uint32_t length);

#ifdef __cplusplus
}
#endif
