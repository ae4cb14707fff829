#include "kernel_side.h"

#include <string.h>
#include <sys/uio.h>
/* <sys/uio.h> defines struct iovec: keep the kernel's copy out. */
#define __LINUX_UIO_H
#include <linux/target_core_user.h>

static struct tcmu_mailbox* mailbox(void* map) { return (struct tcmu_mailbox*)map; }
static const struct tcmu_mailbox* mailbox_of(const void* map) { return (const struct tcmu_mailbox*)map; }

size_t kernel_ring_init(void* map, uint32_t ring_size) {
    struct tcmu_mailbox* mb = mailbox(map);
    memset(mb, 0, sizeof *mb);
    mb->version = 2;
    mb->flags = TCMU_MAILBOX_FLAG_CAP_READ_LEN;
    mb->cmdr_off = sizeof *mb;
    mb->cmdr_size = ring_size;
    return sizeof *mb + ring_size;
}

/* An entry's size, as the kernel counts it: the header and the iovecs (no
 * less than a whole entry, which the answer overlays), then the CDB. */
static size_t entry_size(uint32_t count, size_t cdb_length, size_t* base) {
    *base = offsetof(struct tcmu_cmd_entry, req.iov) + count * sizeof(struct iovec);
    if (*base < sizeof(struct tcmu_cmd_entry)) {
        *base = sizeof(struct tcmu_cmd_entry);
    }
    return *base + ((cdb_length + TCMU_OP_ALIGN_SIZE - 1) & ~(TCMU_OP_ALIGN_SIZE - 1));
}

uint32_t kernel_ring_queue(void* map, const uint8_t* cdb, size_t cdb_length, const struct kernel_piece* pieces,
                           uint32_t count) {
    struct tcmu_mailbox* mb = mailbox(map);
    uint8_t* ring = (uint8_t*)map + mb->cmdr_off;
    size_t base = 0;
    const size_t size = entry_size(count, cdb_length, &base);
    uint32_t head = mb->cmd_head;
    if (mb->cmdr_size - head < size) {
        struct tcmu_cmd_entry_hdr pad;
        memset(&pad, 0, sizeof pad);
        pad.len_op = (mb->cmdr_size - head) | TCMU_OP_PAD;
        memcpy(ring + head, &pad, sizeof pad);
        head = 0;
    }
    struct tcmu_cmd_entry entry;
    memset(ring + head, 0, size);
    memset(&entry, 0, sizeof entry);
    entry.hdr.len_op = (uint32_t)size | TCMU_OP_CMD;
    entry.req.iov_cnt = count;
    entry.req.cdb_off = mb->cmdr_off + head + base;
    memcpy(ring + head, &entry, offsetof(struct tcmu_cmd_entry, req.iov));
    for (uint32_t i = 0; i < count; ++i) {
        struct iovec piece;
        piece.iov_base = (void*)(uintptr_t)pieces[i].offset;
        piece.iov_len = pieces[i].length;
        memcpy(ring + head + offsetof(struct tcmu_cmd_entry, req.iov) + i * sizeof piece, &piece, sizeof piece);
    }
    memcpy((uint8_t*)map + entry.req.cdb_off, cdb, cdb_length);
    __atomic_store_n(&mb->cmd_head, (uint32_t)((head + size) % mb->cmdr_size), __ATOMIC_RELEASE);
    return mb->cmdr_off + head;
}

void kernel_ring_set_cdb_offset(void* map, uint32_t entry, uint64_t cdb_offset) {
    memcpy((uint8_t*)map + entry + offsetof(struct tcmu_cmd_entry, req.cdb_off), &cdb_offset, sizeof cdb_offset);
}

void kernel_ring_answer(const void* map, uint32_t entry, struct kernel_answer* answer) {
    struct tcmu_cmd_entry e;
    memcpy(&e, (const uint8_t*)map + entry, sizeof e);
    answer->status = e.rsp.scsi_status;
    memcpy(answer->sense, e.rsp.sense_buffer, sizeof answer->sense);
    answer->has_length = (e.hdr.uflags & TCMU_UFLAG_READ_LEN) != 0;
    answer->length = e.rsp.read_len;
}

uint32_t kernel_ring_head(const void* map) { return mailbox_of(map)->cmd_head; }
uint32_t kernel_ring_tail(const void* map) { return mailbox_of(map)->cmd_tail; }
