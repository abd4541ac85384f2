// Text and facts behind the generated kernel driver: the driver's source
// texts, its Makefiles and what they depend on in the kernel tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drvgen {

// 2.4 kernels have their own build; everything else uses the 2.6-style kbuild.
enum class KernelFamily { Linux24, Linux26 };

KernelFamily FamilyOfRelease(std::string_view release);

// What the wrapper's remapping call depends on, read from include/linux/mm.h.
struct MmFacts {
    bool hasRemapPfnRange = false;  // any line names remap_pfn_range
    int remapPageRangeCommas = 0;   // commas from the first remap_page_range to the next ';'
};

MmFacts ScanMmHeader(std::string_view text);
// Reads kernelDir/include/linux/mm.h; nothing when it cannot be opened.
std::optional<MmFacts> ReadMmFacts(const std::string& kernelDir);

// The directory holding the kernel's sources (include/linux) for a kernel
// directory. A separate build directory (as distributions ship their kernel
// headers) names its source tree in a "source" link or in the
// "include <dir>/Makefile" line of its Makefile; otherwise it is dir itself.
std::string SourceTreeOf(const std::string& dir);

// True when a kernel directory can be handed to make as "KERNEL=dir" without
// make or its recipe shell reading anything into it.
bool IsPlainKernelDir(std::string_view dir);

std::string WrapHeaderText();
std::string WrapSourceText(KernelFamily family, const MmFacts& mm);
std::string CoreHeaderText();
std::string CoreSourceText();
// redhatRelease: the machine that generates the file has /etc/redhat-release.
std::string BuildMakefileText(KernelFamily family, bool redhatRelease);
std::string KitMakefileText(KernelFamily family, bool redhatRelease);

}  // namespace drvgen
