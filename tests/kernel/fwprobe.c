/* Reads what the test firmware shows in physical memory, through mappings of
 * /dev/mem (read() of reserved ranges fails on this kernel).
 *
 *   fwprobe smilog           one line per SMI command the firmware saw:
 *                            "smi CMD count N ebx X eax X apic N", then
 *                            "hole X" (the buffer 7Fh answers, 0 if none)
 *   fwprobe peek ADDR LEN    LEN bytes at physical ADDR, in hexadecimal
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define PAGE 4096UL

struct log_entry {
    uint32_t count, last_ebx, last_eax_out, last_apic;
};

/* A read-only copy of a physical range; NULL on failure. */
static uint8_t* phys_copy(unsigned long addr, unsigned long len) {
    int fd = open("/dev/mem", O_RDONLY | O_SYNC);
    if (fd < 0) return NULL;
    unsigned long base = addr & ~(PAGE - 1), span = addr - base + len;
    void* map = mmap(NULL, span, PROT_READ, MAP_SHARED, fd, (off_t)base);
    close(fd);
    if (map == MAP_FAILED) return NULL;
    uint8_t* copy = malloc(len);
    if (copy != NULL) memcpy(copy, (uint8_t*)map + (addr - base), len);
    munmap(map, span);
    return copy;
}

static int smilog(void) {
    uint8_t* seg = phys_copy(0xF0000, 0x10000);
    if (seg == NULL) {
        fprintf(stderr, "fwprobe: cannot map the F segment\n");
        return 1;
    }
    uint32_t log = 0;
    for (unsigned i = 0; i + 12 <= 0x10000; i += 1)
        if (memcmp(seg + i, "$SMILOG$", 8) == 0) {
            memcpy(&log, seg + i + 8, 4);
            break;
        }
    free(seg);
    if (log == 0) {
        fprintf(stderr, "fwprobe: no SMI log anchor\n");
        return 1;
    }
    uint8_t* data = phys_copy(log, 16 + 256 * sizeof(struct log_entry));
    if (data == NULL || memcmp(data, "SMILOG01", 8) != 0) {
        fprintf(stderr, "fwprobe: no SMI log at %#x\n", log);
        free(data);
        return 1;
    }
    uint32_t hole;
    memcpy(&hole, data + 12, 4);
    for (unsigned cmd = 0; cmd < 256; cmd++) {
        struct log_entry e;
        memcpy(&e, data + 16 + cmd * sizeof(e), sizeof(e));
        if (e.count)
            printf("smi %02x count %u ebx %08x eax %08x apic %u\n", cmd, e.count, e.last_ebx, e.last_eax_out,
                   e.last_apic);
    }
    printf("hole %08x\n", hole);
    free(data);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "smilog") == 0) return smilog();
    if (argc == 4 && strcmp(argv[1], "peek") == 0) {
        unsigned long addr = strtoul(argv[2], NULL, 0), len = strtoul(argv[3], NULL, 0);
        uint8_t* data = phys_copy(addr, len);
        if (data == NULL) {
            fprintf(stderr, "fwprobe: cannot map %#lx+%#lx\n", addr, len);
            return 1;
        }
        for (unsigned long i = 0; i < len; i++) printf("%02x%s", data[i], i + 1 == len || i % 16 == 15 ? "\n" : " ");
        free(data);
        return 0;
    }
    fprintf(stderr, "usage: fwprobe smilog | peek ADDR LEN\n");
    return 2;
}
