// The DUMP module: registration, usage lines, parsing and execution.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/json_report.h"
#include "dump/dump.h"
#include "dump/dump_json.h"
#include "framework/framework.h"
#include "framework/output.h"
#include "smbios/smbios.h"
#include "tests/support/dump_helpers.h"

namespace {

using namespace support;

// A command line as the framework holds it: writable words in an ArgvList.
class CommandLine {
public:
    // Builds in three passes because each level points into the one before: an item's Text aims at
    // a buffer in storage_, and list holds addresses of elements of items_. Filling list while
    // items_ was still growing would leave it with dangling addresses after a reallocation. The +
    // 1 copies the terminating zero along with the word.
    explicit CommandLine(const std::vector<const char*>& words) {
        for (const char* w : words) storage_.emplace_back(w, w + std::char_traits<char>::length(w) + 1);
        for (auto& w : storage_) items_.push_back(VLK_ARGV_ITEM{w.data(), false});
        for (auto& item : items_) list.push_back(&item);
    }
    // Members are destroyed in reverse order, so items_ goes before list; emptying list first
    // means it never holds pointers to dead items.
    ~CommandLine() { list.clear(); }
    std::string Word(size_t i) const { return items_[i].Text; }
    // Index 0 is the program name, so the first option is word 1.
    bool Consumed(size_t i) const { return items_[i].Consumed; }

    ArgvList list;

private:
    std::vector<std::vector<char>> storage_;
    std::vector<VLK_ARGV_ITEM> items_;
};

class DumpModule : public testing::Test {
protected:
    void SetUp() override {
        WriteOutInit();
        // Stubs that return at once, so a report long enough to page does not wait for a key. The
        // former pair is kept for TearDown to put back.
        previousIo_ = SetPagePauseIo({[] { return 0; }, [](bool) {}});
        ASSERT_EQ(RegisterDUMPQueueItem(queue_), 0u);
        item_ = queue_[0];
    }
    void TearDown() override {
        // Parse an empty command line so that no request outlives the test.
        CommandLine none({"quillon"});
        // item_ came out of queue_, so this parse has to run before the queue is cleared.
        item_->ParsingCommand(none.list, item_);
        queue_.clear();
        SetPagePauseIo(previousIo_);
        // DumpExecution points these globals into its own vectors, which die with the fixture;
        // resetting them keeps a later test from reading freed memory.
        pHeader = nullptr;
        pArray = nullptr;
        wLength = 0;
    }

    uint32_t Parse(CommandLine& line) {
        // Tests may parse several lines with one module, so the flag is lowered first; otherwise
        // an earlier accepted line could pass for the result of this one.
        item_->Enabled = false;
        return item_->ParsingCommand(line.list, item_);
    }

    QueueList queue_;
    VLK_QUEUE_ITEM* item_ = nullptr;
    PagePauseIo previousIo_{};
};

TEST_F(DumpModule, RegistersDisabledWithItsIdentity) {
    EXPECT_EQ(item_->ModuleId, 0u);
    EXPECT_EQ(item_->ModuleTag, 20005);
    EXPECT_FALSE(item_->Enabled);
    EXPECT_FALSE(item_->StopParsing);
    EXPECT_NE(item_->ParsingCommand, nullptr);
    EXPECT_NE(item_->ExecutionAction, nullptr);
    EXPECT_NE(item_->HelpCommand, nullptr);
    EXPECT_EQ(item_->ErrorAction, nullptr);
}

TEST_F(DumpModule, HelpPrintsTwoCommandLinesOnlyInTheCommandsSection) {
    testing::internal::CaptureStdout();
    item_->HelpCommand(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    item_->HelpCommand(true);
    std::string out = testing::internal::GetCapturedStdout();
    // The whole text is compared, so column padding and the \r\n line ends count as well as the
    // wording.
    EXPECT_EQ(out,
              "|   /DUMPALL  [FileName]  Output all SMBIOS data to screen/file.            |\r\n"
              "|      /DUMP  # [#] [#]...  Read Type # data.                               |\r\n");
}

// The return code and the Enabled flag are separate results. "/DUMP 4 /SM" gives code 1 with the
// module already enabled, while "/IV" gives 0 and leaves it disabled because nothing there asks
// for a dump.
struct ParseCase {
    std::vector<const char*> words;
    uint32_t result;
    bool enabled;
    std::vector<bool> consumed;  // from word 1 on
};

TEST_F(DumpModule, ParsesDumpRequests) {
    const ParseCase cases[] = {
        {{"q", "/DUMP"}, 1, false, {false}},
        {{"q", "/dump", "0", "17", "4"}, 0, true, {true, true, true, true}},
        {{"q", "/DUMP", "4", "/SM"}, 1, true, {true, true, false}},
        {{"q", "/DUMPALL"}, 0, true, {true}},
        {{"q", "/dumpall", "Out.TXT"}, 0, true, {true, true}},
        {{"q", "/DUMPALL", "/SM"}, 0, true, {true, false}},
        {{"q", "/SM", "/DUMPALL"}, 1, false, {false, false}},
        {{"q", "/SMI:B2", "/DUMPALL", "f.txt"}, 0, true, {false, true, true}},
        {{"q", "/SMI:B2", "/DUMP", "4"}, 0, true, {false, true, true}},
        {{"q", "/IV"}, 0, false, {false}},
    };
    for (const ParseCase& c : cases) {
        // Parsing marks and upper-cases the words in place, so each case needs a fresh line.
        CommandLine line(c.words);
        std::string shown;
        for (const char* w : c.words) shown += std::string(w) + " ";
        EXPECT_EQ(Parse(line), c.result) << shown;
        EXPECT_EQ(item_->Enabled, c.enabled) << shown;
        // consumed[0] belongs to word 1, hence the i + 1.
        for (size_t i = 0; i < c.consumed.size(); ++i)
            EXPECT_EQ(line.Consumed(i + 1), c.consumed[i]) << shown << "word " << i + 1;
    }
}

TEST_F(DumpModule, FileNameKeepsItsCaseAndOptionsAreUpperCased) {
    CommandLine line({"q", "/dumpall", "Out.TXT"});
    ASSERT_EQ(Parse(line), 0u);
    // Word reads the same buffer the parser wrote to, which is how the change of case becomes
    // visible.
    EXPECT_EQ(line.Word(1), "/DUMPALL");
    EXPECT_EQ(line.Word(2), "Out.TXT");
}

class DumpExecution : public DumpModule {
protected:
    void SetUp() override {
        DumpModule::SetUp();
        // Types 0, 4 and 127 are present and type 5 is left out on purpose of the missing-type
        // test below. In the type 0 body, 1, 2 and 3 are string numbers: 1 selects "Vendor", 2
        // "1.0" and 3 the date.
        table_ = Table({Structure(0, 0x0100, {1, 2, 0, 0xF0, 3, 0x0F}, {"Vendor", "1.0", "01/01/2020"}),
                        Structure(4, 0x0400, Bytes(0x1E, 0)), EndOfTable(0x7F00)});
        // A 31-byte (0x1F) SMBIOS 2.8 entry point. The table length is a little-endian word whose
        // high byte is fixed at 0, so table_ must stay below 256 bytes; the count of 3 must match
        // the structures built above.
        entryPoint_ = {'_',
                       'S',
                       'M',
                       '_',
                       0,
                       0x1F,
                       2,
                       8,
                       0x40,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       0,
                       '_',
                       'D',
                       'M',
                       'I',
                       '_',
                       0,
                       uint8_t(table_.size()),
                       0,
                       0,
                       0,
                       0x0F,
                       0,
                       3,
                       0,
                       0x28};
        // The globals borrow the vectors' memory, so neither vector may be resized once these are
        // set.
        pHeader = entryPoint_.data();
        pArray = table_.data();
        wLength = uint32_t(table_.size());
    }

    // Parsing happens before the capture starts, so the returned text is the output of the
    // execution alone. The code comes back through result, which callers preset to a value other
    // than the one they expect.
    std::string Run(CommandLine& line, uint32_t& result) {
        EXPECT_EQ(Parse(line), 0u);
        testing::internal::CaptureStdout();
        result = item_->ExecutionAction(queue_);
        return testing::internal::GetCapturedStdout();
    }

    Bytes table_;
    Bytes entryPoint_;
};

// File names are relative: a word beginning with "/" is an option, not a value.
class WorkInBuildDir {
public:
    // getcwd with a null buffer allocates the string, so this object owns it and frees it. It is
    // read in the initializer, before chdir changes the answer.
    WorkInBuildDir() : previous_(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(BUILD_DIR), 0); }
    ~WorkInBuildDir() {
        EXPECT_EQ(chdir(previous_), 0);
        std::free(previous_);
    }

private:
    char* previous_;
};

TEST_F(DumpExecution, DumpAllIntoAFileWritesTheWholeReport) {
    WorkInBuildDir inBuildDir;
    std::string path = "dump_command_test_Out.txt";
    // Removes a leftover from an earlier run, so the content read below must have been written by
    // this one.
    std::remove(path.c_str());
    CommandLine line({"q", "/DUMPALL", path.c_str()});
    uint32_t result = 1;
    std::string out = Run(line, result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(out, "Creating \"" + path + "\" file......\nDone\n");
    // Binary mode keeps the \r\n pairs untouched for the byte-for-byte comparison.
    std::ifstream file(path, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(written, dump::RenderDump(entryPoint_, table_, {}));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(written.rfind("[SMBIOS Header]\r\n", 0), 0u);
    std::remove(path.c_str());
}

// With /JSON the document goes out structure by structure; its text is that
// of the document built whole.
TEST_F(DumpExecution, JsonDocumentStreamedIsTheWholeDocument) {
    struct Case {
        std::vector<const char*> words;
        Bytes types;
    } cases[] = {
        {{"q", "/DUMPALL"}, {}},
        {{"q", "/DUMP", "4", "200", "0", "4"}, {4, 200, 0, 4}},
    };
    for (const Case& c : cases) {
        ResetJsonOutput();
        EnableJsonOutput();
        nlohmann::ordered_json expected = JsonDocument();
        const nlohmann::ordered_json part = dump::RenderDumpJson(entryPoint_, table_, c.types);
        for (const auto& [name, value] : part.items()) expected[name] = value;
        CommandLine line(c.words);
        ASSERT_EQ(Parse(line), 0u);
        testing::internal::CaptureStdout();
        EXPECT_EQ(item_->ExecutionAction(queue_), 0u);
        EXPECT_EQ(WriteJsonDocument(), 0u);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  expected.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n")
            << c.words[1];
        ResetJsonOutput();
    }
}

TEST_F(DumpExecution, DumpAllIntoAMissingDirectoryFailsAfterBothLines) {
    WorkInBuildDir inBuildDir;
    std::string path = "no-such-dir/out.txt";
    CommandLine line({"q", "/DUMPALL", path.c_str()});
    uint32_t result = 0;
    std::string out = Run(line, result);
    EXPECT_EQ(result, uint32_t(ERR_OPEN_FILE_WRITE));
    // The text is the same as for a successful run; only the returned code reports the failure.
    EXPECT_EQ(out, "Creating \"" + path + "\" file......\nDone\n");
}

TEST_F(DumpExecution, DumpTypesToTheScreenInTheGivenOrder) {
    CommandLine line({"q", "/DUMP", "4", "5", "0"});
    uint32_t result = 1;
    std::string out = Run(line, result);
    EXPECT_EQ(result, 0u);
    size_t type4 = out.find("[Type 004] -- Processor Information");
    size_t type5 = out.find(
        "[Type 005] -- Memory controller Information\r\n"
        "The type doesn't exist in SMBIOS");
    size_t type0 = out.find("[Type 000] -- BIOS Information");
    // npos is the largest size_t, so the chain type4 < type5 < type0 < npos proves both the order
    // and that all three headings were found.
    EXPECT_LT(type4, type5);
    EXPECT_LT(type5, type0);
    EXPECT_NE(type0, std::string::npos);
    EXPECT_EQ(out.find("[SMBIOS Header]"), std::string::npos);
    // Long reports page: the pager's prompt replaces the 23rd line end.
    EXPECT_NE(out.find("-- More --"), std::string::npos);
}

TEST_F(DumpExecution, DumpAllToTheScreenStartsWithTheEntryPoint) {
    CommandLine line({"q", "/DUMPALL"});
    uint32_t result = 1;
    std::string out = Run(line, result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(out.rfind("[SMBIOS Header]\r\n", 0), 0u);
    EXPECT_NE(out.find("[Type 127] -- End-of-Table"), std::string::npos);
}

// A dump and nothing else, after at most the hidden options: such a run sets
// up nothing for the firmware. Anything else keeps the full set-up.
TEST(DumpOnlyCommandLine, OnlyDumpOptionsAndTheirWords) {
    // The answer does not follow the parse code: "/DUMPALL /SM" parses with 0 in the dump module
    // yet is not dump-only, while a bare "/DUMP" is refused there and still counts. Hidden options
    // alone, such as "/SMI:B2", do not qualify without a dump option.
    struct Case {
        std::vector<const char*> words;
        bool dumpOnly;
    } cases[] = {
        {{"quillon", "/DUMPALL"}, true},
        {{"quillon", "/dumpall", "Report.txt"}, true},
        {{"quillon", "/DUMP", "1", "4"}, true},
        {{"quillon", "/SMI:B2", "/SGN:ABC", "/DUMP", "17"}, true},
        {{"quillon", "/DUMP"}, true},  // refused by the parse, still nothing for the firmware
        {{"quillon", "/JSON", "/DUMPALL"}, true},
        {{"quillon", "/DUMPALL", "/tmp/all.txt"}, true},
        {{"quillon", "/JSON", "/SM"}, false},
        {{"quillon"}, false},
        {{"quillon", "/SM"}, false},
        {{"quillon", "/DUMPALL", "/SM"}, false},
        {{"quillon", "/SM", "/DUMPALL"}, false},
        {{"quillon", "/DUMP", "4", "/SM"}, false},
        {{"quillon", "/ALL"}, false},
        {{"quillon", "Config.dms"}, false},
        {{"quillon", "Config.dms", "/DUMPALL"}, false},
        {{"quillon", "/SMI:B2"}, false},
        {{"quillon", "-DUMPALL"}, false},
    };
    for (const Case& c : cases) {
        CommandLine line(c.words);
        std::string text;
        for (const char* w : c.words) text += std::string(w) + " ";
        // The line has not been parsed, so its words are still in the case they were typed in, and
        // "/dumpall" must be recognized as it stands.
        EXPECT_EQ(IsDumpOnlyCommandLine(line.list), c.dumpOnly) << text;
    }
}

}  // namespace
