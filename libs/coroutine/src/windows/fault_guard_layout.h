/* The frame of the coroutines' structured-exception guard, shared by its assembly and its C++ handler.
 *
 * x86_64: the establisher frame the system hands the handler is the stack pointer after the prologue:
 *   +0x00  home space (32 bytes) for the call into the body
 *   +0x20  the guard's data (the C++ guard_frame)
 *   +0x28  the landing address, where an unwind to the guard resumes
 *   +0x30  padding that keeps the stack 16-byte aligned at the call
 *
 * i386: an exception registration record linked at FS:[0], FRAME_REC_FROM_EBP bytes below the
 * guard's EBP (saved EBX, ESI, EDI come between):
 *   +0x00  previous record    +0x04  handler    +0x08  the guard's data
 */
#ifndef VELTO_COROUTINE_FAULT_GUARD_LAYOUT_H
#define VELTO_COROUTINE_FAULT_GUARD_LAYOUT_H

#define FRAME_DATA 0x20
#define FRAME_LANDING 0x28
#define FRAME_SIZE 0x38

#define FRAME_REC_DATA 0x08
#define FRAME_REC_FROM_EBP 0x18

#endif /* VELTO_COROUTINE_FAULT_GUARD_LAYOUT_H */
