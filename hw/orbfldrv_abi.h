/* Request protocol between quillon and its kernel driver orbfldrv_mod.
 * Shared by the user side (platform/), the emulated driver (emulator/) and
 * the generated driver sources, so it stays plain C. */
#ifndef ORBFLDRV_ABI_H
#define ORBFLDRV_ABI_H

#include <stdint.h>

/* Raw request numbers: the driver does not use the kernel's encoding macros. */
#define CMD_ALLOC 0x4160     /* allocate a contiguous buffer and make it current */
#define CMD_FREE 0x4161      /* release the buffer whose kphysadd is given */
#define CMD_LOCK_KB 0x4162   /* disable IRQ 1 (keyboard) */
#define CMD_UNLOCK_KB 0x4163 /* enable IRQ 1 */

/* Limits the driver enforces. */
#define ORBFLDRV_MAX_ALLOCS 128
#define ORBFLDRV_MAX_SIZE (128 * 1024)
#define ORBFLDRV_FILL_TAG 0xafd0u /* word i of a new area holds (tag << 16) + i */

/* One allocation. Every field has the 64-bit kernel's word size, so the
 * record is 40 bytes whichever side (or bitness) compiles it. */
typedef struct tagORBFLDRV_ALLOC {
    int64_t size;        /* requested bytes (in) */
    uint64_t kvirtlen;   /* size rounded up to whole pages */
    uint64_t kmallocptr; /* kernel block start */
    uint64_t kvirtadd;   /* kernel address of the page-aligned area (out) */
    uint64_t kphysadd;   /* physical address of that area (out of ALLOC, in to FREE) */
} ORBFLDRV_ALLOC;

#ifdef __cplusplus
static_assert(sizeof(ORBFLDRV_ALLOC) == 40, "driver record layout");
#endif

#endif
