// The pass-through request of the operating system's SCSI port interface.
//
// On Windows the DDK declaration is used. Elsewhere the record is declared
// here with the published fields and native pointer width, so on a 64-bit
// build it is larger than the 44 bytes of the 32-bit layout.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#include <ntddscsi.h>
#else
struct SCSI_PASS_THROUGH_DIRECT {
    USHORT Length;
    UCHAR ScsiStatus;
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR SenseInfoLength;
    UCHAR DataIn;
    ULONG DataTransferLength;
    ULONG TimeOutValue;
    void* DataBuffer;
    ULONG SenseInfoOffset;
    UCHAR Cdb[16];
};

// What the port driver carries: the longest transfer and the pages one
// request may span.
struct IO_SCSI_CAPABILITIES {
    ULONG Length;
    ULONG MaximumTransferLength;
    ULONG MaximumPhysicalPages;
    ULONG SupportedAsynchronousEvents;
    ULONG AlignmentMask;
    UCHAR TaggedQueuing;  // BOOLEAN: one byte
    UCHAR AdapterScansDown;
    UCHAR AdapterUsesPio;
};

constexpr DWORD IOCTL_SCSI_GET_CAPABILITIES = 0x41010;
constexpr DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x4D014;
constexpr UCHAR SCSI_IOCTL_DATA_OUT = 0;
constexpr UCHAR SCSI_IOCTL_DATA_IN = 1;
constexpr UCHAR SCSI_IOCTL_DATA_UNSPECIFIED = 2;
#endif
