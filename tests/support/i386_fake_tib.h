/* Test support for 32-bit Linux harnesses (run under qemu-i386-static): gives %fs a segment based on
   a block of ours, so that code written for the Windows thread information block (%fs:0x00,
   %fs:0x04, ..., %fs:0xE0C) reads and writes that block instead. */
#ifndef VELTO_TESTS_SUPPORT_I386_FAKE_TIB_H
#define VELTO_TESTS_SUPPORT_I386_FAKE_TIB_H

#include <asm/ldt.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Points %fs at block[0 .. size) through LDT entry 0; exits with status 2 when the kernel refuses. */
static void point_fs_at(void* block, size_t size)
{
    struct user_desc desc;
    memset(&desc, 0, sizeof desc);
    desc.entry_number = 0;
    desc.base_addr = (unsigned)(uintptr_t)block;
    desc.limit = (unsigned)(size - 1);
    desc.seg_32bit = 1;
    desc.useable = 1;
    if (syscall(SYS_modify_ldt, 1, &desc, sizeof desc) != 0) {
        perror("modify_ldt");
        exit(2);
    }
    unsigned short selector = (0 << 3) | 4 | 3; /* LDT entry 0, privilege level 3 */
    __asm__ volatile("movw %0, %%fs" : : "r"(selector));
}

#endif /* VELTO_TESTS_SUPPORT_I386_FAKE_TIB_H */
