/* The frames of the structured-exception guard, shared by its assembly and its C++ handler.
 *
 * x86_64: the guard's frame has no frame pointer, so the establisher frame the system hands the
 * handler is the stack pointer after the prologue:
 *   +0x00  home space (32 bytes) for the call into the guarded body
 *   +0x20  the guard's data (the C++ seh_frame), argument of the guarded call
 *   +0x28  the landing address, where an unwind to the guard resumes
 *   +0x30  padding that keeps the stack 16-byte aligned at the call
 *
 * i386: the guard links an exception registration record into the chain at FS:[0]:
 *   +0x00  previous record          +0x04  handler
 *   +0x08  the guard's data
 * The record lies REC_FROM_EBP bytes below the guard's EBP (saved EBX, ESI, EDI come between).
 */
#ifndef VELTO_COMMON_SEH_GUARD_LAYOUT_H
#define VELTO_COMMON_SEH_GUARD_LAYOUT_H

#define X64_FRAME_DATA 0x20
#define X64_FRAME_LANDING 0x28
#define X64_FRAME_SIZE 0x38

#define REC_NEXT 0x00
#define REC_HANDLER 0x04
#define REC_DATA 0x08
#define REC_FROM_EBP 0x18

#endif /* VELTO_COMMON_SEH_GUARD_LAYOUT_H */
