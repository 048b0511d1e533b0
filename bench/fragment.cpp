// SPDX-License-Identifier: MIT
// Another program's use of memory, held while a measurement runs: leaves
// the machine's free memory cut into single pages, as a long-running
// machine's is, so that nothing larger than a page is free without the
// kernel first moving pages about (compaction).
//   tagtree_bench_fragment [MB]
// Takes free runs of 2 MiB one at a time (as transparent huge pages, where
// the system gives them on request) and gives every other 4 KiB page of
// each back at once: the kernel then splits the run, and its free pages
// are single ones, which the next huge page cannot use. It goes on until
// no more than a few runs of 2 MiB are left free (/proc/buddyinfo), MB
// megabytes are taken, or all free memory but a reserve is, so the free
// memory never drops by more than half of what it takes. Prints
// "ready HELD_MB FREE_HUGE_PAGES" once done (the free runs of 2 MiB and
// more left, in 2 MiB pages) and holds its pages until its standard input
// ends or it is killed. Its score makes it the kernel's first choice should
// memory run out.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t page = 4096;
constexpr std::size_t block = std::size_t{2} << 20;

// A field of /proc/meminfo in bytes.
unsigned long long meminfo_bytes(const char *field)
{
    std::FILE *info = std::fopen("/proc/meminfo", "r");
    if (!info)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, info))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kb = std::strtoull(line + length + 1, nullptr, 10);
    std::fclose(info);
    return kb * 1024;
}

// Free runs of at least 2 MiB (order 9 and up), counted in 2 MiB pages.
unsigned long long free_huge_pages()
{
    std::FILE *info = std::fopen("/proc/buddyinfo", "r");
    if (!info)
        return 0;
    unsigned long long pages = 0;
    char line[512];
    while (std::fgets(line, sizeof line, info)) {
        const char *zone = std::strstr(line, "zone");
        if (!zone)
            continue;
        char *at = const_cast<char *>(zone) + 4;
        while (*at == ' ')
            ++at;
        while (*at && *at != ' ')
            ++at;  // the zone's name
        for (int order = 0;; ++order) {
            char *end = nullptr;
            unsigned long long count = std::strtoull(at, &end, 10);
            if (end == at)
                break;
            if (order >= 9)
                pages += count << (order - 9);
            at = end;
        }
    }
    std::fclose(info);
    return pages;
}

}  // namespace

int main(int argc, char **argv)
{
    if (std::FILE *score = std::fopen("/proc/self/oom_score_adj", "w")) {
        std::fputs("1000", score);
        std::fclose(score);
    }
    // The reserve stays above the kernel's watermarks (a few times
    // vm.min_free_kbytes), which no huge page is taken from anyway.
    const unsigned long long reserve = 512ULL << 20;
    unsigned long long wanted = 0;
    if (argc > 1) {
        wanted = std::strtoull(argv[1], nullptr, 10) << 20;
    } else {
        const unsigned long long free = meminfo_bytes("MemFree");
        wanted = free > reserve ? free - reserve : 0;
    }
    wanted -= wanted % block;
    char *memory = nullptr;
    if (wanted) {
        wanted += block;
        void *mapped = mmap(nullptr, wanted, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        // Aligned to 2 MiB, so that each block can be one huge page.
        const auto aligned =
            (reinterpret_cast<std::uintptr_t>(mapped) + block - 1) & ~std::uintptr_t{block - 1};
        memory = reinterpret_cast<char *>(aligned);
        wanted -= block;
        madvise(memory, wanted, MADV_HUGEPAGE);
    }
    // Below this many free huge pages the kernel would make more by moving
    // pages (compaction), which is what the measurement is to meet.
    constexpr unsigned long long left_free = 8;
    unsigned long long taken = 0;
    while (taken < wanted) {
        if (taken % (64 * block) == 0 && free_huge_pages() <= left_free)
            break;
        for (std::size_t p = 0; p < block; p += page)
            memory[taken + p] = 1;
        for (std::size_t p = page; p < block; p += 2 * page)
            madvise(memory + taken + p, page, MADV_DONTNEED);
        taken += block;
    }
    std::printf("ready %llu %llu\n", taken / 2 >> 20, free_huge_pages());
    std::fflush(stdout);
    char ignored[64];
    while (read(0, ignored, sizeof ignored) > 0) {
    }
    return 0;
}
