/* Reads what the test firmware shows in physical memory, through mappings of
 * /dev/mem (read() of reserved ranges fails on this kernel), and raises SMIs
 * of its own to see what the firmware refuses.
 *
 *   fwprobe smilog           one line per SMI command the firmware saw:
 *                            "smi CMD count N ebx X ecx X eax X apic N
 *                            refused N", then "hole X" (the buffer 7Fh
 *                            answers, 0 if none), "area X state N records N"
 *                            (the flash data area; at boot 0 erased,
 *                            1 applied, 2 damaged) and "cpus ap N unclaimed N"
 *   fwprobe peek ADDR LEN    LEN bytes at physical ADDR, in hexadecimal
 *   fwprobe dump ADDR LEN F  LEN bytes at physical ADDR into the file F
 *   fwprobe call50 ADDR [ECX]
 *                            builds a 50h parameter block at physical ADDR
 *                            and raises SMI 50h with EBX = ADDR and ECX (ADDR
 *                            unless given) on port B2h: "eax X structures N"
 *   fwprobe port PORT [VALUE] reads the byte at I/O port PORT ("%02x"), or
 *                            writes VALUE there
 *   fwprobe tablediff A B [FIELD...]
 *                            compares the SMBIOS tables of two files that
 *                            dmidecode --dump-bin wrote, every byte except
 *                            the FIELDs: HANDLE:OFFSET:LEN (formatted bytes)
 *                            HANDLE:OFFSET:s (the string that the byte at
 *                            OFFSET names) or HANDLE:N:n (string N), handle
 *                            and offset in hex, N decimal; prints
 *                            each difference, exit status 1 if any
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/mman.h>
#include <unistd.h>

#define PAGE 4096UL

struct log_entry {
    uint32_t count, last_ebx, last_ecx, last_eax_out, last_apic, refused;
};

#define LOG_HEADER 48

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
    uint8_t* data = phys_copy(log, LOG_HEADER + 256 * sizeof(struct log_entry));
    if (data == NULL || memcmp(data, "SMILOG02", 8) != 0) {
        fprintf(stderr, "fwprobe: no SMI log at %#x\n", log);
        free(data);
        return 1;
    }
    uint32_t head[10];
    memcpy(head, data + 8, sizeof(head));
    for (unsigned cmd = 0; cmd < 256; cmd++) {
        struct log_entry e;
        memcpy(&e, data + LOG_HEADER + cmd * sizeof(e), sizeof(e));
        if (e.count)
            printf("smi %02x count %u ebx %08x ecx %08x eax %08x apic %u refused %u\n", cmd, e.count, e.last_ebx,
                   e.last_ecx, e.last_eax_out, e.last_apic, e.refused);
    }
    printf("hole %08x\n", head[1]);
    printf("area %08x state %u records %u\n", head[2], head[3], head[4]);
    printf("cpus ap %u unclaimed %u\n", head[5], head[6]);
    free(data);
    return 0;
}

/* A writable mapping of one physical page, or NULL. */
static uint8_t* phys_map_rw(unsigned long addr, int* fd) {
    *fd = open("/dev/mem", O_RDWR | O_SYNC);
    if (*fd < 0) return NULL;
    void* map = mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, (off_t)(addr & ~(PAGE - 1)));
    if (map == MAP_FAILED) {
        close(*fd);
        return NULL;
    }
    return (uint8_t*)map + (addr & (PAGE - 1));
}

/* SMI 50h with its parameter block at ADDR (in one page), the way the
 * firmware's callers lay it out, and the registers given. */
static int call50(unsigned long addr, uint32_t ecx) {
    int fd;
    if ((addr & (PAGE - 1)) + 0x2c > PAGE || iopl(3) != 0) {
        fprintf(stderr, "fwprobe: bad address or no iopl\n");
        return 1;
    }
    uint8_t* b = phys_map_rw(addr, &fd);
    if (b == NULL) {
        fprintf(stderr, "fwprobe: cannot map %#lx\n", addr);
        return 1;
    }
    memset(b, 0, 0x2c);
    const uint16_t fn = 0x50;
    const uint32_t out[5] = {0x18, 0x1c, 0x20, 0x24, 0x28};
    memcpy(b, &fn, 2);
    for (int i = 0; i < 5; i++) {
        uint32_t a = (uint32_t)addr + out[i];
        memcpy(b + 2 + 4 * i, &a, 4);
    }
    uint32_t eax = 0x50, ebx = (uint32_t)addr;
    /* The pause ends QEMU's translated block, so the SMI is taken before the
     * registers are read. */
    __asm__ volatile("outb %%al, %%dx\n\tpause" : "+a"(eax), "+b"(ebx), "+c"(ecx) : "d"((uint16_t)0xb2) : "memory");
    uint16_t count;
    memcpy(&count, b + 0x1c, 2);
    printf("eax %08x structures %u\n", eax, count);
    munmap(b - (addr & (PAGE - 1)), PAGE);
    close(fd);
    return 0;
}

static int dump(unsigned long addr, unsigned long len, const char* path) {
    uint8_t* data = phys_copy(addr, len);
    FILE* f = data ? fopen(path, "wb") : NULL;
    int ok = f != NULL && fwrite(data, 1, len, f) == len;
    if (f != NULL && fclose(f) != 0) ok = 0;
    free(data);
    if (!ok) fprintf(stderr, "fwprobe: cannot dump %#lx+%#lx into %s\n", addr, len, path);
    return ok ? 0 : 1;
}

/* --- tablediff --- */

struct table {
    uint8_t* data;
    long len;
};

static int load_table(const char* path, struct table* t) {
    FILE* f = fopen(path, "rb");
    static uint8_t buf[1 << 20];
    long n = f ? (long)fread(buf, 1, sizeof(buf), f) : 0;
    if (f) fclose(f);
    if (n < 0x20) return 0;
    uint32_t len = 0, at = 0x20;
    if (memcmp(buf, "_SM3_", 5) == 0)
        memcpy(&len, buf + 0x0c, 4);
    else if (memcmp(buf, "_SM_", 4) == 0) {
        uint16_t l;
        memcpy(&l, buf + 0x16, 2);
        len = l;
    } else
        return 0;
    if (at + len > (uint32_t)n) return 0;
    t->data = malloc(len);
    if (t->data == NULL) return 0;
    memcpy(t->data, buf + at, len);
    t->len = len;
    return 1;
}

/* Size of the structure at pos, 0 if it is cut. */
static long struct_size(const struct table* t, long pos) {
    if (pos + 4 > t->len || t->data[pos + 1] < 4 || pos + t->data[pos + 1] + 2 > t->len) return 0;
    long q = pos + t->data[pos + 1];
    while (q + 1 < t->len && (t->data[q] || t->data[q + 1])) q++;
    return q + 1 < t->len ? q + 2 - pos : 0;
}

static const char* string_n(const struct table* t, long pos, unsigned n, long end) {
    const char* s = (const char*)t->data + pos + t->data[pos + 1];
    if (n == 0 || !*s) return NULL;
    while (--n) {
        s += strlen(s) + 1;
        if ((const uint8_t*)s >= t->data + end || !*s) return NULL;
    }
    return s;
}

struct field {
    unsigned handle, offset, len; /* len 0: the string named at offset */
    unsigned string;              /* or this string number */
};

static int excluded_byte(const struct field* f, int nf, unsigned handle, unsigned off) {
    for (int i = 0; i < nf; i++)
        if (f[i].handle == handle && (f[i].len ? off >= f[i].offset && off < f[i].offset + f[i].len : 0)) return 1;
    return 0;
}

static int excluded_string(const struct field* f, int nf, unsigned handle, unsigned n, const uint8_t* formatted,
                           unsigned flen) {
    for (int i = 0; i < nf; i++)
        if (f[i].handle == handle && f[i].len == 0 &&
            (f[i].string ? f[i].string == n : f[i].offset < flen && formatted[f[i].offset] == n))
            return 1;
    return 0;
}

static int tablediff(const char* a, const char* b, int nf, char** specs) {
    struct table ta, tb;
    struct field f[64];
    if (nf > 64 || !load_table(a, &ta) || !load_table(b, &tb)) {
        fprintf(stderr, "fwprobe: cannot read the tables\n");
        return 2;
    }
    for (int i = 0; i < nf; i++) {
        char kind[8] = "";
        if (sscanf(specs[i], "%x:%x:%7s", &f[i].handle, &f[i].offset, kind) != 3) return 2;
        f[i].string = 0;
        if (strcmp(kind, "n") == 0) {
            f[i].string = f[i].offset; /* read as hex; string numbers here stay below 10 */
            f[i].len = 0;
        } else
            f[i].len = strcmp(kind, "s") == 0 ? 0 : (unsigned)strtoul(kind, NULL, 10);
        if (f[i].len == 0 && strcmp(kind, "s") != 0 && strcmp(kind, "n") != 0) return 2;
    }
    int diffs = 0, ended = 0;
    long pa = 0, pb = 0;
    while (pa < ta.len && pb < tb.len) {
        long sa = struct_size(&ta, pa), sb = struct_size(&tb, pb);
        if (!sa || !sb) break;
        const uint8_t *x = ta.data + pa, *y = tb.data + pb;
        unsigned handle = x[2] | x[3] << 8;
        if (x[0] != y[0] || x[1] != y[1] || memcmp(x + 2, y + 2, 2) != 0) {
            printf("structure at %ld: type %u handle %04x length %u, then type %u handle %04x length %u\n", pa, x[0],
                   handle, x[1], y[0], y[2] | y[3] << 8, y[1]);
            return 1;
        }
        for (unsigned off = 0; off < x[1]; off++)
            if (x[off] != y[off] && !excluded_byte(f, nf, handle, off)) {
                printf("handle %04x offset %02x: %02x, then %02x\n", handle, off, x[off], y[off]);
                diffs++;
            }
        for (unsigned n = 1;; n++) {
            const char* s1 = string_n(&ta, pa, n, pa + sa);
            const char* s2 = string_n(&tb, pb, n, pb + sb);
            if (!s1 && !s2) break;
            if (excluded_string(f, nf, handle, n, x, x[1]) && s1 && s2) continue;
            if (!s1 || !s2 || strcmp(s1, s2) != 0) {
                printf("handle %04x string %u: \"%s\", then \"%s\"\n", handle, n, s1 ? s1 : "(none)",
                       s2 ? s2 : "(none)");
                diffs++;
            }
            if (!s1 || !s2) break;
        }
        pa += sa;
        pb += sb;
        if (x[0] == 127) {
            ended = 1;
            break;
        }
    }
    if (!ended) {
        long ra = pa < ta.len ? struct_size(&ta, pa) : 0, rb = pb < tb.len ? struct_size(&tb, pb) : 0;
        if ((ra != 0) != (rb != 0)) {
            printf("one table has structures the other has not, from %ld / %ld\n", pa, pb);
            diffs++;
        }
    }
    printf("%d differences outside the fields written\n", diffs);
    return diffs ? 1 : 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "dump") == 0)
        return dump(strtoul(argv[2], NULL, 0), strtoul(argv[3], NULL, 0), argv[4]);
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "call50") == 0) {
        unsigned long addr = strtoul(argv[2], NULL, 0);
        return call50(addr, argc == 4 ? (uint32_t)strtoul(argv[3], NULL, 0) : (uint32_t)addr);
    }
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "port") == 0) {
        unsigned long port = strtoul(argv[2], NULL, 0);
        if (port > 0xffff || iopl(3) != 0) return 1;
        if (argc == 4)
            outb((unsigned char)strtoul(argv[3], NULL, 0), (unsigned short)port);
        else
            printf("%02x\n", inb((unsigned short)port));
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "tablediff") == 0) return tablediff(argv[2], argv[3], argc - 4, argv + 4);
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
    fprintf(stderr,
            "usage: fwprobe smilog | peek ADDR LEN | dump ADDR LEN FILE | call50 ADDR [ECX] | port PORT [VALUE] | "
            "tablediff A B [FIELD...]\n");
    return 2;
}
