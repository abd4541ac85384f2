/* Exercises the generated driver orbfldrv_mod inside the test guest.
 * Prints one "PASS name" or "FAIL name: detail" line per check.
 *
 *   drvtest semantics NODE   request, mapping and open rules
 *   drvtest hold NODE N      N allocations of 128 KiB left to the module
 *   drvtest dmafree          free pages of the DMA zone
 */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "hw/orbfldrv_abi.h"

#define PAGE 4096L

static int failures;

static void check(int ok, const char* name, const char* fmt, ...) {
    if (ok) {
        printf("PASS %s\n", name);
    } else {
        va_list ap;
        printf("FAIL %s: ", name);
        va_start(ap, fmt);
        vprintf(fmt, ap);
        va_end(ap);
        printf("\n");
        failures++;
    }
    fflush(stdout);
}

/* ioctl result: 0, or the negated errno. */
static int request(int fd, unsigned long cmd, void* arg) { return ioctl(fd, cmd, arg) == 0 ? 0 : -errno; }

static int alloc(int fd, long size, ORBFLDRV_ALLOC* rec) {
    memset(rec, 0, sizeof(*rec));
    rec->size = size;
    return request(fd, CMD_ALLOC, rec);
}

static int release(int fd, uint64_t phys) {
    ORBFLDRV_ALLOC rec;
    memset(&rec, 0, sizeof(rec));
    rec.kphysadd = phys;
    return request(fd, CMD_FREE, &rec);
}

static long dma_free_pages(void) {
    FILE* f = fopen("/proc/zoneinfo", "r");
    char line[256];
    int in_dma = 0;
    long pages = -1;
    if (f == NULL) return -1;
    while (fgets(line, sizeof(line), f) != NULL) {
        if (strncmp(line, "Node", 4) == 0)
            in_dma = strstr(line, "zone      DMA\n") != NULL;
        else if (in_dma && sscanf(line, " pages free %ld", &pages) == 1)
            break;
    }
    fclose(f);
    return pages;
}

/* Interrupts of line 1 (the keyboard) so far, over all CPUs; -1 without it. */
static long irq1_count(void) {
    FILE* f = fopen("/proc/interrupts", "r");
    char line[1024];
    long total = -1;
    if (f == NULL) return -1;
    while (fgets(line, sizeof(line), f) != NULL) {
        char* p = line;
        while (*p == ' ') p++;
        if (strncmp(p, "1:", 2) != 0) continue;
        p += 2;
        total = 0;
        for (;;) {
            char* end;
            long n = strtol(p, &end, 10);
            if (end == p) break;
            total += n;
            p = end;
        }
        break;
    }
    fclose(f);
    return total;
}

/* The keyboard controller puts a byte in its output buffer as if the
 * keyboard had sent it (command D2h), which raises interrupt line 1. */
static void keyboard_byte(void) {
    outb(0xD2, 0x64);
    usleep(1000);
    outb(0x00, 0x60);
    usleep(100000);
}

/* One page for size 1, filled with (0xafd0 << 16) + i, read through a mapping. */
static void check_fill(int fd) {
    ORBFLDRV_ALLOC rec;
    int rc = alloc(fd, 1, &rec);
    check(rc == 0 && rec.kphysadd != 0 && rec.kphysadd % PAGE == 0, "alloc_size1_page_aligned", "rc %d phys %#llx", rc,
          (unsigned long long)rec.kphysadd);
    check(rc == 0 && rec.kphysadd != 0 && rec.kphysadd + PAGE <= 0x1000000, "alloc_below_dma_limit", "rc %d phys %#llx",
          rc, (unsigned long long)rec.kphysadd);
    uint32_t* words = mmap(NULL, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (words == MAP_FAILED) {
        check(0, "alloc_fill_pattern", "mmap errno %d", errno);
    } else {
        int bad = -1;
        for (int i = 0; i < PAGE / 4 && bad < 0; i++)
            if (words[i] != (ORBFLDRV_FILL_TAG << 16) + (uint32_t)i) bad = i;
        check(bad < 0, "alloc_fill_pattern", "word %d is %#x", bad, bad < 0 ? 0 : words[bad]);
        munmap(words, PAGE);
    }
    /* A free that kept the memory would run the DMA zone (16 MiB) dry long
     * before 1000 rounds of 16 KiB blocks; one that kept the entry would
     * hit the 128-entry limit. */
    int rounds = 0, freed = release(fd, rec.kphysadd) == 0;
    while (freed && rounds < 1000 && alloc(fd, 1, &rec) == 0) {
        freed = release(fd, rec.kphysadd) == 0;
        rounds++;
    }
    check(freed && rounds == 1000, "free_size1", "%d of 1000 allocate-and-free rounds", rounds);
}

static void check_sizes(int fd) {
    static const struct {
        long size;
        int expect;
        const char* name;
    } cases[] = {
        {131072, 0, "alloc_131072_ok"},
        {131073, -EINVAL, "alloc_131073_refused"},
        {-1, -EINVAL, "alloc_negative_refused"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        ORBFLDRV_ALLOC rec;
        int rc = alloc(fd, cases[i].size, &rec);
        check(rc == cases[i].expect, cases[i].name, "rc %d", rc);
        if (rc == 0) release(fd, rec.kphysadd);
    }
    check(request(fd, CMD_ALLOC, NULL) == -EINVAL, "alloc_null_refused", "");
    check(request(fd, CMD_ALLOC, (void*)8) == -EFAULT, "alloc_bad_pointer_efault", "");
    check(request(fd, CMD_FREE, (void*)8) == -EFAULT, "free_bad_pointer_efault", "");
}

/* 128 entries at most; a free makes room again. */
static void check_table_limit(int fd) {
    static ORBFLDRV_ALLOC recs[128];
    ORBFLDRV_ALLOC extra;
    int ok = 0, rc;
    for (int i = 0; i < 128; i++) ok += alloc(fd, 1, &recs[i]) == 0;
    check(ok == 128, "alloc_128_entries", "%d succeeded", ok);
    rc = alloc(fd, 1, &extra);
    check(rc == -EINVAL, "alloc_129th_refused", "rc %d", rc);
    /* The freed block is what the kernel hands out next (its free lists
     * are last in, first out): the memory came back, not only the entry. */
    uint64_t freed = recs[5].kphysadd;
    rc = release(fd, freed);
    ORBFLDRV_ALLOC again;
    int rc2 = alloc(fd, 1, &again);
    check(rc == 0 && rc2 == 0 && again.kphysadd == freed, "free_one_of_128",
          "free %d, next allocation at %#llx, freed %#llx", rc, (unsigned long long)again.kphysadd,
          (unsigned long long)freed);
    check(rc2 == 0, "alloc_after_free", "rc %d", rc2);
    if (rc2 == 0) recs[5] = again;
    for (int i = 0; i < 128; i++) release(fd, recs[i].kphysadd);
}

/* Freeing the first of three moves the third into its slot: all stay freeable. */
static void check_dense_table(int fd) {
    ORBFLDRV_ALLOC r[3];
    long before = dma_free_pages();
    for (int i = 0; i < 3; i++) alloc(fd, 65536, &r[i]);
    long during = dma_free_pages();
    release(fd, r[0].kphysadd);
    release(fd, r[2].kphysadd);
    release(fd, r[1].kphysadd);
    long after = dma_free_pages();
    check(during <= before - 3 * 16 && after >= before - 4, "free_first_of_three_keeps_all",
          "DMA free pages %ld, %ld with three, %ld after", before, during, after);
    /* a count left behind would show as fewer than 128 new entries */
    static ORBFLDRV_ALLOC recs[128];
    int ok = 0;
    for (int i = 0; i < 128; i++) ok += alloc(fd, 1, &recs[i]) == 0;
    check(ok == 128, "table_empty_after_frees", "%d of 128", ok);
    for (int i = 0; i < 128; i++) release(fd, recs[i].kphysadd);
}

/* More 128 KiB blocks than the DMA zone holds: the kernel's refusal comes
 * back as -ENOMEM and leaves the table as it was. */
static void check_dma_exhaustion(int fd) {
    static ORBFLDRV_ALLOC recs[128];
    long before = dma_free_pages();
    int made = 0, rc = 0;
    while (made < 128 && (rc = alloc(fd, 131072, &recs[made])) == 0) made++;
    check(rc == -ENOMEM && made > 0, "alloc_without_memory_enomem", "rc %d after %d blocks", rc, made);
    /* the refused request left no current allocation behind */
    void* p = mmap(NULL, PAGE, PROT_READ, MAP_SHARED, fd, 0);
    int mapped = p != MAP_FAILED;
    if (mapped) munmap(p, PAGE);
    for (int i = 0; i < made; i++) release(fd, recs[i].kphysadd);
    long after = dma_free_pages();
    /* nor an entry: the table takes 128 again */
    static ORBFLDRV_ALLOC small[128];
    int ok = 0;
    for (int i = 0; i < 128; i++) ok += alloc(fd, 1, &small[i]) == 0;
    for (int i = 0; i < 128; i++) release(fd, small[i].kphysadd);
    check(!mapped && ok == 128 && after >= before - 8, "alloc_without_memory_keeps_table",
          "mapping %s, %d of 128 entries, DMA free pages %ld before, %ld after", mapped ? "granted" : "refused", ok,
          before, after);
}

static void check_free_unknown(int fd) {
    ORBFLDRV_ALLOC rec;
    int rc = release(fd, 0x12345000);
    check(rc == -EINVAL, "free_empty_table_refused", "rc %d", rc);
    alloc(fd, 65536, &rec);
    rc = release(fd, 0x12345000);
    check(rc == -EINVAL, "free_unknown_refused", "rc %d", rc);
    /* the real entry is still there: freeing it returns its page */
    long before = dma_free_pages();
    release(fd, rec.kphysadd);
    check(dma_free_pages() > before, "free_unknown_changes_nothing", "");
}

static void check_mappings(int fd) {
    ORBFLDRV_ALLOC rec;
    void* p;
    alloc(fd, 100, &rec);
    p = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    check(p != MAP_FAILED, "mmap_4096_after_100", "errno %d", errno);
    if (p != MAP_FAILED) munmap(p, 4096);
    p = mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    check(p == MAP_FAILED && errno == ENXIO, "mmap_8192_refused", "errno %d", errno);
    p = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    check(p == MAP_FAILED && errno == EINVAL, "mmap_private_writable_refused", "errno %d", errno);
    release(fd, rec.kphysadd);
    p = mmap(NULL, 4096, PROT_READ, MAP_SHARED, fd, 0);
    check(p == MAP_FAILED && errno == ENXIO, "mmap_without_allocation_refused", "errno %d", errno);
}

static void check_open_rule(const char* node) {
    int second = open(node, O_RDWR);
    check(second < 0 && errno == EBUSY, "second_open_busy", "fd %d errno %d", second, errno);
    if (second >= 0) close(second);
}

/* Locked, a keyboard byte raises no interrupt; unlocked, the held one is
 * delivered. */
static void check_keyboard_lock(int fd) {
    long start = irq1_count(), locked, unlocked;
    int rc_lock = request(fd, CMD_LOCK_KB, NULL);
    keyboard_byte();
    locked = irq1_count();
    int rc_unlock = request(fd, CMD_UNLOCK_KB, NULL);
    usleep(100000);
    unlocked = irq1_count();
    check(start >= 0 && rc_lock == 0 && rc_unlock == 0 && locked == start && unlocked > locked, "keyboard_lock_unlock",
          "lock %d unlock %d; line 1 interrupts %ld, %ld locked, %ld unlocked", rc_lock, rc_unlock, start, locked,
          unlocked);
}

static int semantics(const char* node) {
    int fd = open(node, O_RDWR);
    if (fd < 0) {
        check(0, "open_node", "%s: %s", node, strerror(errno));
        return 1;
    }
    check_fill(fd);
    check_sizes(fd);
    check_table_limit(fd);
    check_dense_table(fd);
    check_dma_exhaustion(fd);
    check_free_unknown(fd);
    check_mappings(fd);
    check_open_rule(node);
    check(request(fd, 0x4164, NULL) == -ENOTTY, "unknown_request_refused", "");
    check_keyboard_lock(fd);
    close(fd);
    int again = open(node, O_RDWR);
    check(again >= 0, "reopen_after_close", "errno %d", errno);
    if (again >= 0) close(again);
    return failures != 0;
}

static int hold(const char* node, int count) {
    int fd = open(node, O_RDWR), made = 0;
    ORBFLDRV_ALLOC rec;
    if (fd < 0) return 1;
    for (int i = 0; i < count; i++) made += alloc(fd, 131072, &rec) == 0;
    close(fd);
    printf("%d\n", made);
    return 0;
}

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "semantics") == 0) {
        if (iopl(3) != 0) perror("iopl");
        return semantics(argv[2]);
    }
    if (argc >= 4 && strcmp(argv[1], "hold") == 0) return hold(argv[2], atoi(argv[3]));
    if (argc >= 2 && strcmp(argv[1], "dmafree") == 0) {
        printf("%ld\n", dma_free_pages());
        return 0;
    }
    fprintf(stderr, "usage: drvtest semantics NODE | hold NODE N | dmafree\n");
    return 2;
}
