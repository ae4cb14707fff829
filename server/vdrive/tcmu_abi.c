#include "tcmu_abi.h"

#include <string.h>
#include <sys/uio.h>
/* <sys/uio.h> defines struct iovec: keep the kernel's copy out. */
#define __LINUX_UIO_H
#include <linux/target_core_user.h>

static const struct tcmu_mailbox* mailbox(const void* map) { return (const struct tcmu_mailbox*)map; }

int tcmu_abi_mailbox_version(const void* map) { return mailbox(map)->version; }

int tcmu_abi_reports_read_length(const void* map) {
    return (mailbox(map)->flags & TCMU_MAILBOX_FLAG_CAP_READ_LEN) != 0;
}

uint32_t tcmu_abi_ring_offset(const void* map) { return mailbox(map)->cmdr_off; }
uint32_t tcmu_abi_ring_size(const void* map) { return mailbox(map)->cmdr_size; }
uint32_t tcmu_abi_head(const void* map) { return __atomic_load_n(&mailbox(map)->cmd_head, __ATOMIC_ACQUIRE); }
uint32_t tcmu_abi_tail(const void* map) { return __atomic_load_n(&mailbox(map)->cmd_tail, __ATOMIC_ACQUIRE); }

void tcmu_abi_set_tail(void* map, uint32_t tail) {
    __atomic_store_n(&((struct tcmu_mailbox*)map)->cmd_tail, tail, __ATOMIC_RELEASE);
}

static const struct tcmu_cmd_entry* entry_of(const void* entry) { return (const struct tcmu_cmd_entry*)entry; }

int tcmu_abi_entry_op(const void* entry) { return (int)tcmu_hdr_get_op(entry_of(entry)->hdr.len_op); }
uint32_t tcmu_abi_entry_length(const void* entry) { return tcmu_hdr_get_len(entry_of(entry)->hdr.len_op); }
uint64_t tcmu_abi_entry_cdb_offset(const void* entry) { return entry_of(entry)->req.cdb_off; }
uint32_t tcmu_abi_entry_piece_count(const void* entry) { return entry_of(entry)->req.iov_cnt; }
size_t tcmu_abi_entry_pieces_offset(void) { return offsetof(struct tcmu_cmd_entry, req.iov); }
size_t tcmu_abi_piece_size(void) { return sizeof(struct iovec); }

void tcmu_abi_entry_piece(const void* entry, uint32_t i, uint64_t* offset, uint64_t* length) {
    struct iovec piece;
    memcpy(&piece, (const char*)entry + tcmu_abi_entry_pieces_offset() + i * sizeof piece, sizeof piece);
    *offset = (uint64_t)(uintptr_t)piece.iov_base;
    *length = piece.iov_len;
}

void tcmu_abi_entry_answer(void* entry, uint8_t status, const uint8_t* sense, size_t sense_length, int with_length,
                           uint32_t length) {
    struct tcmu_cmd_entry* e = (struct tcmu_cmd_entry*)entry;
    e->rsp.scsi_status = status;
    memset(e->rsp.sense_buffer, 0, sizeof e->rsp.sense_buffer);
    if (sense_length > sizeof e->rsp.sense_buffer) {
        sense_length = sizeof e->rsp.sense_buffer;
    }
    memcpy(e->rsp.sense_buffer, sense, sense_length);
    if (with_length) {
        e->hdr.uflags |= TCMU_UFLAG_READ_LEN;
        e->rsp.read_len = length;
    }
}
