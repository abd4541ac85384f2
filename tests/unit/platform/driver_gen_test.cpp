// The driver generator and the driver-building switches against fake kernel
// trees: which sources and Makefiles each kind of kernel gets, which tree is
// read, what make is asked, and what is left behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_kernel.h"
#include "framework/framework.h"
#include "hw/linux_backend.h"
#include "platform/driver_build.h"
#include "platform/drvgen.h"
#include "tests/support/files.h"
#include "tests/support/platform_env.h"

namespace {

namespace fs = std::filesystem;
using driver_test::FakeKernel;

constexpr const char* kMm24 =
    "extern int remap_page_range(unsigned long from, unsigned long to,\n"
    "\t\t\t    unsigned long size, pgprot_t prot);\n";
constexpr const char* kMmRemapVma =
    "extern int remap_page_range(struct vm_area_struct *vma, unsigned long from,\n"
    "\t\t\t    unsigned long to, unsigned long size, pgprot_t prot);\n";
constexpr const char* kMmPfn =
    "int remap_pfn_range(struct vm_area_struct *, unsigned long addr,\n"
    "\t\tunsigned long pfn, unsigned long size, pgprot_t);\n";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// True when text calls name itself, not only through a wrapper (wrap_name).
bool CallsDirectly(const std::string& text, const std::string& name) {
    for (size_t at = text.find(name + "("); at != std::string::npos; at = text.find(name + "(", at + 1)) {
        const char before = at == 0 ? ' ' : text[at - 1];
        if (!std::isalnum(static_cast<unsigned char>(before)) && before != '_') return true;
    }
    return false;
}

class DriverGen : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = std::string(BUILD_DIR) + "/driver-gen-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        root_ = scratch_ / "root";
        fs::create_directories(scratch_ / "work");
        previousCwd_ = fs::current_path();
        fs::current_path(scratch_ / "work");
        generatedrv = 0;
        gendir[0] = '\0';
        support::WriteText(root_ / "usr/bin/gcc", "");
    }

    void TearDown() override {
        fs::current_path(previousCwd_);
        hw::Install(hw::MakeLinuxBackend());
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }

    FakeKernel& Boot(const std::string& release) {
        auto kernel = std::make_unique<FakeKernel>(root_, release);
        FakeKernel& ref = *kernel;
        hw::Install(std::move(kernel));
        return ref;
    }

    // A kernel tree below the fake root (path given as the system sees it).
    fs::path Tree(const std::string& systemPath, const char* mm) {
        const fs::path dir = root_ / systemPath.substr(1);
        support::WriteText(dir / "include/linux/mm.h", mm);
        return dir;
    }

    // The generated files as make saw them.
    std::string Built(const FakeKernel& kernel, const char* name) {
        const driver_test::MakeCall* build = kernel.LastBuild();
        if (build == nullptr) return "";
        auto it = build->tempFiles.find(name);
        return it == build->tempFiles.end() ? "" : it->second;
    }

    bool Switch(std::vector<std::string> words) {
        words.insert(words.begin(), "quillon");
        std::vector<std::unique_ptr<VLK_ARGV_ITEM>> items;
        ArgvList args;
        for (std::string& word : words) {
            items.push_back(std::make_unique<VLK_ARGV_ITEM>());
            items.back()->Text = word.data();
            args.push_back(items.back().get());
        }
        return BuildOrbflDrv(args);
    }

    // The private directory of the driver's files, and its build folder.
    fs::path Private() const { return root_ / "run/quillon"; }
    std::string BuildDir() const { return (Private() / "build").string(); }

    fs::path scratch_, root_, previousCwd_;
    support::CapturedOutput capture_;
};

TEST(DriverText, MmHeaderFacts) {
    struct Case {
        const char* text;
        bool pfn;
        int commas;
    } cases[] = {
        {kMm24, false, 3},
        {kMmRemapVma, false, 4},
        {kMmPfn, true, 0},
        {"static inline int remap_page_range(struct vm_area_struct *vma, unsigned long a, unsigned long b,"
         " unsigned long c, pgprot_t d)\n{\n\treturn remap_pfn_range(vma, a, b >> PAGE_SHIFT, c, d);\n}\n",
         true, 8},                            // counted up to the first ';', inside the body
        {"remap_page_range(a, b", false, 1},  // no ';' after it: counted to the end
        {"", false, 0},
    };
    for (const Case& c : cases) {
        const drvgen::MmFacts facts = drvgen::ScanMmHeader(c.text);
        EXPECT_EQ(facts.hasRemapPfnRange, c.pfn) << c.text;
        EXPECT_EQ(facts.remapPageRangeCommas, c.commas) << c.text;
    }
}

TEST(DriverText, KernelDirectoryNamesMakeCannotMisread) {
    EXPECT_TRUE(drvgen::IsPlainKernelDir("/lib/modules/6.1.0-58-amd64/build"));
    EXPECT_TRUE(drvgen::IsPlainKernelDir("/usr/src/linux-2.4.21+rh,1@x"));
    for (const char* bad : {"", "/src/$(shell rm -rf x)", "/src/a b", "/src/a;b", "/src/`x`", "/src/a\"b", "/src/a'b",
                            "/src/a#b", "/src/a\\b", "/src/a\nb", "~/linux"})
        EXPECT_FALSE(drvgen::IsPlainKernelDir(bad)) << bad;
}

// A 2.4 release: the old headers, use counts, the four-argument remap that
// the tree's mm.h declares, the 2.4 Makefile, and the running kernel's
// configuration copied into the build tree.
TEST_F(DriverGen, Linux24ReleaseGetsOldKernelSourcesAndBuild) {
    FakeKernel& kernel = Boot("2.4.21");
    const fs::path tree = Tree("/lib/modules/2.4.21/build", kMm24);
    support::WriteText(root_ / "boot/config-2.4.21", "CONFIG_SMP=y\n");

    EXPECT_EQ(CreateDriverSoueceFile(), 0);

    const std::string wrap = Built(kernel, "orbwrap.c");
    EXPECT_TRUE(Has(wrap, "#include <linux/config.h>"));
    EXPECT_TRUE(Has(wrap, "#include <linux/wrapper.h>"));
    EXPECT_TRUE(Has(wrap, "MOD_INC_USE_COUNT"));
    EXPECT_TRUE(Has(wrap, "return remap_page_range(ulArg0, ulArg1, ulArg2, pgArg0);"));
    EXPECT_FALSE(Has(wrap, "MODULE_LICENSE"));
    EXPECT_FALSE(Has(wrap, "vm_flags_set"));
    EXPECT_FALSE(Has(wrap, "-EBUSY"));

    const std::string makefile = Built(kernel, "Makefile");
    EXPECT_TRUE(Has(makefile, "ifndef KERNEL\nKERNEL := /lib/modules/$(shell uname -r)/build\nendif"));
    EXPECT_TRUE(Has(makefile, "CFLAGS = -D__KERNEL__ -DMODULE -I$(KERNEL)/include"));
    EXPECT_TRUE(Has(makefile, "include $(KERNEL)/.config"));
    EXPECT_TRUE(Has(makefile, "\tld -r -o orbfldrv_mod.o orbwrap.o orbfldrv.o\n\tmv orbfldrv_mod.o ../orbfldrv_mod"));
    EXPECT_TRUE(Has(makefile, "\tgcc $(CFLAGS) -c orbwrap.c"));
    EXPECT_FALSE(Has(makefile, "obj-m"));
    EXPECT_FALSE(Has(makefile, "-DREMAP_VMA"));
    // The default goal comes before the architecture Makefile's targets.
    EXPECT_LT(makefile.find("orbfldrv_mod.o:"), makefile.find("include $(KERNEL)/arch"));

    EXPECT_EQ(support::ReadText(tree / ".config"), "CONFIG_SMP=y\n");
    ASSERT_GE(kernel.makes.size(), 2u);
    EXPECT_EQ(kernel.makes[0].argv, (std::vector<std::string>{"make", "-C", BuildDir(), "clean"}));
    EXPECT_EQ(kernel.makes[1].argv, (std::vector<std::string>{"make", "-C", BuildDir()}));
    EXPECT_TRUE(fs::exists(Private() / "orbfldrv_mod"));
    EXPECT_FALSE(fs::exists(BuildDir()));
    EXPECT_TRUE(fs::is_empty(".")) << "nothing in the current directory";
}

// A 2.4 kernel with the five-argument remap (as Red Hat shipped it), built on
// a Red Hat machine, with the tree given on the command line.
TEST_F(DriverGen, Linux24WithAreaRemapAndKernelArgument) {
    FakeKernel& kernel = Boot("2.4.21-4.EL");
    const fs::path tree = Tree("/usr/src/linux-2.4", kMmRemapVma);
    support::WriteText(root_ / "etc/redhat-release", "Red Hat Enterprise Linux AS release 3\n");
    const std::string arg = "KERNEL=" + tree.string() + " ";

    EXPECT_EQ(CreateDriverSoueceFile(arg.c_str()), 0);

    EXPECT_TRUE(Has(Built(kernel, "orbwrap.c"),
                    "return remap_page_range((struct vm_area_struct *)pvArg0, ulArg0, ulArg1, ulArg2, pgArg0);"));
    EXPECT_TRUE(Has(Built(kernel, "Makefile"), "CFLAGS+= -DREMAP_VMA\n"));
    const std::string assignment = "KERNEL=" + tree.string();
    ASSERT_GE(kernel.makes.size(), 2u);
    EXPECT_EQ(kernel.makes[0].argv, (std::vector<std::string>{"make", "-C", BuildDir(), "clean", assignment}));
    EXPECT_EQ(kernel.makes[1].argv, (std::vector<std::string>{"make", "-C", BuildDir(), assignment}));
    EXPECT_FALSE(fs::exists(tree / ".config"));  // only the running kernel's tree gets /boot's config
}

// Later kernels read the source tree first, then the build tree; a tree
// without remap_pfn_range gets the five-argument remap.
TEST_F(DriverGen, OlderKernelPrefersSourceTree) {
    FakeKernel& kernel = Boot("3.10.0");
    Tree("/lib/modules/3.10.0/build", kMmPfn);
    const fs::path source = Tree("/lib/modules/3.10.0/source", kMmRemapVma);

    EXPECT_EQ(CreateDriverSoueceFile(), 0);
    EXPECT_TRUE(Has(Built(kernel, "orbwrap.c"), "return remap_page_range((struct vm_area_struct *)pvArg0"));
    EXPECT_FALSE(Has(Built(kernel, "orbwrap.c"), "linux/config.h"));
    EXPECT_EQ(kernel.makes.back().argv, (std::vector<std::string>{"make", "-C", BuildDir()}));

    fs::remove_all(source);
    EXPECT_EQ(CreateDriverSoueceFile(), 0);
    EXPECT_TRUE(Has(Built(kernel, "orbwrap.c"), "return remap_pfn_range("));
}

// Current kernels: kbuild with M=, unlocked_ioctl, vm_flags_set from 6.3 on,
// the single-open rule, and the licence.
TEST_F(DriverGen, CurrentKernelSourcesAndKbuildMakefile) {
    FakeKernel& kernel = Boot("6.1.0-58-amd64");
    const fs::path tree = Tree("/usr/src/linux-6.1", kMmPfn);
    const std::string arg = "KERNEL=" + tree.string() + " ";

    EXPECT_EQ(CreateDriverSoueceFile(arg.c_str()), 0);

    const std::string wrap = Built(kernel, "orbwrap.c");
    EXPECT_TRUE(Has(wrap, ".unlocked_ioctl = orbwrap_ioctl,"));
    EXPECT_TRUE(Has(wrap,
                    "#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)\n"
                    "\tvm_flags_set((struct vm_area_struct *)pvArg0, VM_LOCKED);\n#else\n"
                    "\t((struct vm_area_struct *)pvArg0)->vm_flags |= VM_LOCKED;"));
    EXPECT_TRUE(Has(wrap, "ulArg1 >> PAGE_SHIFT"));
    EXPECT_TRUE(Has(wrap, "rc = -EBUSY;"));
    EXPECT_TRUE(Has(wrap, "MODULE_LICENSE(\"Dual BSD/GPL\");"));
    EXPECT_TRUE(Has(wrap, "#define mem_map_reserve(p) SetPageReserved(p)"));

    const std::string makefile = Built(kernel, "Makefile");
    EXPECT_TRUE(Has(makefile, "EXTRA_CFLAGS := -Wall -Wstrict-prototypes -O2 -fno-strict-aliasing"));
    EXPECT_TRUE(Has(makefile, "obj-m := orbfldrv_mod.o\norbfldrv_mod-objs := orbfldrv.o orbwrap.o"));
    EXPECT_TRUE(Has(makefile,
                    "\t$(MAKE) -C $(KERNEL) M=$(CURDIR) modules\n"
                    "\trm -f orbfldrv.o_shipped\n\tmv orbfldrv.o orbfldrv.o_shipped\n"
                    "\trm -f orbfldrv_mod.o\n\tmv orbfldrv_mod.ko ../orbfldrv_mod\n"));
    EXPECT_FALSE(Has(makefile, "SUBDIRS"));

    // The core is the same for every kernel and calls nothing version-bound.
    const std::string core = Built(kernel, "orbfldrv.c");
    EXPECT_EQ(core, drvgen::CoreSourceText());
    for (const char* call : {"kmalloc", "kfree", "copy_from_user", "copy_to_user", "remap_pfn_range",
                             "remap_page_range", "register_chrdev", "vm_flags_set"})
        EXPECT_FALSE(CallsDirectly(core, call)) << call;
    EXPECT_TRUE(CallsDirectly(core, "wrap_kmalloc"));
    EXPECT_TRUE(Has(Built(kernel, "orbfldrv.h"), "#define CMD_ALLOC     0x4160"));
    EXPECT_TRUE(Has(Built(kernel, "orbwrap.h"), "#define TEV_ATTRIBUTE_FUNC\n"));

    ASSERT_EQ(kernel.makes.size(), 2u);
    EXPECT_EQ(kernel.makes[0].argv, (std::vector<std::string>{"make", "-C", BuildDir(), "clean"}));
    EXPECT_EQ(kernel.makes[1].argv, (std::vector<std::string>{"make", "-C", BuildDir(), "KERNEL=" + tree.string()}));
}

// Distribution headers: the build directory holds no include/linux; its
// Makefile names the source tree, where mm.h is read.
TEST_F(DriverGen, SplitBuildDirectoryReadsItsSourceTree) {
    FakeKernel& kernel = Boot("6.1.0-58-amd64");
    const fs::path common = Tree("/usr/src/headers-common", kMmRemapVma);
    const fs::path build = root_ / "usr/src/headers-amd64";
    support::WriteText(build / "Makefile", "include " + common.string() + "/Makefile\n");

    ASSERT_TRUE(Switch({"/makedrv", "KERNEL=" + build.string()})) << capture_.Text();
    EXPECT_TRUE(Has(Built(kernel, "orbwrap.c"), "return remap_page_range((struct vm_area_struct *)pvArg0"));
    EXPECT_EQ(kernel.makes.back().argv,
              (std::vector<std::string>{"make", "-C", BuildDir(), "KERNEL=" + build.string()}));
    EXPECT_EQ(drvgen::SourceTreeOf(build.string()), common.string());
    EXPECT_TRUE(fs::exists("orbfldrv_mod.o"));
}

TEST_F(DriverGen, RefusedTreesBuildNothing) {
    FakeKernel& kernel = Boot("6.1.0");
    // No tree for the running kernel.
    EXPECT_EQ(CreateDriverSoueceFile(), -1);
    EXPECT_EQ(capture_.Text(), "Error: Cannot locate kernel source.\n");

    // A tree whose mm.h is missing: the partial build folder stays (the next run's start removes it).
    capture_.Take();
    const fs::path bare = root_ / "usr/src/bare";
    fs::create_directories(bare / "include/linux");
    const std::string bareArg = "KERNEL=" + bare.string() + " ";
    EXPECT_EQ(CreateDriverSoueceFile(bareArg.c_str()), -1);
    EXPECT_TRUE(fs::exists(BuildDir() + "/orbwrap.h"));
    EXPECT_FALSE(fs::exists(BuildDir() + "/orbwrap.c"));

    // A name make would read into: refused before anything runs.
    const fs::path odd = Tree("/usr/src/a$(shell touch pwned)", kMmPfn);
    const std::string oddArg = "KERNEL=" + odd.string() + " ";
    EXPECT_EQ(CreateDriverSoueceFile(oddArg.c_str()), -1);
    EXPECT_TRUE(Has(capture_.Text(), "Error: Kernel directory name has characters the kernel build cannot take."));
    EXPECT_TRUE(kernel.makes.empty());
}

// "/GENDRV OUTPUT=dir/": the kit (compiled core, wrapper sources, kit
// Makefile) goes to dir, and no module is left in the current directory.
TEST_F(DriverGen, KitSwitchLeavesKitOnly) {
    Boot("6.1.0");
    Tree("/lib/modules/6.1.0/source", kMmPfn);

    ASSERT_TRUE(Switch({"/GENDRV", "OUTPUT=kit/out/"})) << capture_.Text();
    EXPECT_STREQ(gendir, "kit/out");
    EXPECT_EQ(generatedrv, 0);
    EXPECT_EQ(support::ReadText("kit/out/orbfldrv.o_shipped"), "compiled core");
    EXPECT_TRUE(Has(support::ReadText("kit/out/orbwrap.c"), "orbfldrv_fops"));
    EXPECT_TRUE(fs::exists("kit/out/orbwrap.h"));
    EXPECT_FALSE(fs::exists("kit/out/orbfldrv.c"));
    const std::string kit = support::ReadText("kit/out/Makefile");
    EXPECT_TRUE(Has(kit,
                    "\t$(MAKE) -C $(KERNEL) M=$(CURDIR) modules\n\trm -f orbfldrv_mod.o\n"
                    "\tmv orbfldrv_mod.ko orbfldrv_mod.o\n"));
    EXPECT_TRUE(Has(kit, "\trm -f *~ .*.cmd *.o *mod* *.ko\n"));
    EXPECT_FALSE(fs::exists(Private() / "orbfldrv_mod"));
    EXPECT_FALSE(fs::exists("orbfldrv_mod.o"));
    EXPECT_FALSE(fs::exists(BuildDir()));
}

TEST_F(DriverGen, Linux24KitKeepsItsCore) {
    Boot("2.4.21");
    Tree("/lib/modules/2.4.21/build", kMm24);
    support::WriteText(root_ / "boot/config-2.4.21", "CONFIG_X=y\n");

    ASSERT_TRUE(Switch({"/gendrv", "output=kit24"})) << capture_.Text();
    EXPECT_EQ(support::ReadText("kit24/orbfldrv.o"), "compiled core");
    const std::string kit = support::ReadText("kit24/Makefile");
    EXPECT_TRUE(Has(kit, "\tld -r -o orbfldrv_mod.o orbwrap.o orbfldrv.o\n"));
    EXPECT_FALSE(Has(kit, "../orbfldrv_mod"));
    EXPECT_TRUE(Has(kit, "clean:\n\trm -f orbwrap.o orbfldrv_mod.o *~\n"));
}

// The switches: which word makes a kit, what a second word means, and what
// counts as success.
TEST_F(DriverGen, SwitchWords) {
    FakeKernel& kernel = Boot("6.1.0");
    Tree("/lib/modules/6.1.0/source", kMmPfn);

    // Mixed case builds a module, as "/makedrv" does; an unknown second word too.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"/makedrv"}, {"/Gendrv"}, {"/MAKEDRV", "whatever"}}) {
        fs::remove("orbfldrv_mod.o");
        EXPECT_TRUE(Switch(words)) << words[0];
        EXPECT_TRUE(fs::exists("orbfldrv_mod.o")) << words[0];
        EXPECT_FALSE(fs::exists(Private() / "orbfldrv_mod")) << words[0];
    }

    // A kernel directory that does not exist: nothing runs.
    capture_.Take();
    const size_t makes = kernel.makes.size();
    EXPECT_FALSE(Switch({"/makedrv", "KERNEL=/nonexistent/tree"}));
    EXPECT_EQ(capture_.Text(), "\nError: Kernel source files cannot be found.\n");
    EXPECT_EQ(kernel.makes.size(), makes);
    EXPECT_TRUE(fs::exists("orbfldrv_mod.o"));  // an earlier module stays

    // A build that produces nothing: no kit, and the earlier module stays as it was.
    support::WriteText("orbfldrv_mod.o", "earlier module");
    kernel.makeSucceeds = false;
    EXPECT_FALSE(Switch({"/makedrv"}));
    EXPECT_EQ(support::ReadText("orbfldrv_mod.o"), "earlier module");
    EXPECT_FALSE(Switch({"/gendrv", "OUTPUT=kit"}));

    // An output name that looks like an option is still a directory.
    kernel.makeSucceeds = true;
    ASSERT_TRUE(Switch({"/gendrv", "OUTPUT=-p"}));
    EXPECT_EQ(support::ReadText("-p/orbfldrv.o_shipped"), "compiled core");

    // An output name that does not fit the kit directory.
    EXPECT_FALSE(Switch({"/gendrv", "OUTPUT=" + std::string(200, 'd')}));
}

// The outputs are written whole and never through a link: a link or a
// directory in their place fails the switch and stays as it was.
TEST_F(DriverGen, OutputsAreNeverWrittenThroughALink) {
    Boot("6.1.0");
    Tree("/lib/modules/6.1.0/source", kMmPfn);
    support::WriteText("victim", "root's file");
    fs::create_symlink("victim", "orbfldrv_mod.o");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Switch({"/makedrv"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "./orbfldrv_mod.o: is a symbolic link; not written through it\n");
    EXPECT_EQ(support::ReadText("victim"), "root's file");
    fs::remove("orbfldrv_mod.o");
    fs::create_directory("orbfldrv_mod.o");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Switch({"/makedrv"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "./orbfldrv_mod.o: is not a regular file; not replaced\n");

    fs::create_directories("kit");
    fs::create_symlink("../victim", "kit/Makefile");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Switch({"/gendrv", "OUTPUT=kit"}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("kit/Makefile: is a symbolic link; not written through it\n"),
              std::string::npos);
    EXPECT_EQ(support::ReadText("victim"), "root's file");
}

TEST_F(DriverGen, KitWithoutKernelTreeIsNoSuccess) {
    Boot("6.18.0");
    EXPECT_FALSE(Switch({"/gendrv"}));
    EXPECT_TRUE(Has(capture_.Text(), "Error: Cannot locate kernel source."));
    EXPECT_EQ(generatedrv, 0);
}

}  // namespace
