// Option claiming of the command modules: which words each module takes,
// the items it builds from them, and the handle words.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/json_report.h"
#include "commands/type_module.h"
#include "framework/output.h"
#include "platform/platform.h"

namespace {

// A command line whose words live in writable buffers, as argv does.
class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> words) : words_(std::move(words)) {
        words_.insert(words_.begin(), "quillon");
        for (std::string& w : words_) {
            items_.push_back(std::make_unique<VLK_ARGV_ITEM>());
            items_.back()->Text = w.data();
            list_.push_back(items_.back().get());
        }
    }
    ArgvList& List() { return list_; }
    bool Consumed(size_t i) const { return items_[i]->Consumed; }
    std::string Word(size_t i) const { return items_[i]->Text; }

private:
    std::vector<std::string> words_;
    std::vector<std::unique_ptr<VLK_ARGV_ITEM>> items_;
    ArgvList list_;
};

InputList* const kAllLists[] = {&InputList0,   &InputList1,   &InputList2,      &InputList3,
                                &InputList4,   &InputListOEM, &InputList22,     &InputList39,
                                &InputListAll, &InputListDMS, &InputListUPDATE, &InputListHidden};

// The modules that parse words, in queue order (the DMI edit module claims
// nothing and needs the firmware at registration, so it is left out).
class ModuleQueue {
public:
    ModuleQueue() {
        WriteOutInit();
        for (RegisterFn reg :
             {RegisterHiddenQueueItem, RegisterUPDATEQueueItem, RegisterALLQueueItem, RegisterDMSQueueItem,
              RegisterType0QueueItem, RegisterType1QueueItem, RegisterType2QueueItem, RegisterType3QueueItem,
              RegisterType4QueueItem, RegisterTypeOEMQueueItem, RegisterType22QueueItem, RegisterType39QueueItem}) {
            EXPECT_EQ(reg(queue_), 0u);
        }
    }
    ~ModuleQueue() {
        for (InputList* list : kAllLists) ReleaseInputItems(*list);
        ResetJsonOutput();
    }
    // Parses in queue order; returns the first nonzero code, as the framework stops there.
    uint32_t Parse(ArgvList& args) {
        for (uint64_t i = 0; i < queue_.size(); ++i) {
            VLK_QUEUE_ITEM* m = queue_[i];
            if (uint32_t code = m->ParsingCommand(args, m); code != 0) return code;
        }
        return 0;
    }
    // Module record by its tag.
    VLK_QUEUE_ITEM* Module(uint16_t tag) {
        for (uint64_t i = 0; i < queue_.size(); ++i)
            if (queue_[i]->ModuleTag == tag) return queue_[i];
        return nullptr;
    }

private:
    QueueList queue_;
};

std::string Text(const char* p) { return p == nullptr ? "<null>" : p; }

// One item as text: option, value, handle word, handle form.
std::string Describe(const VLK_INPUT_ITEM& item) {
    std::string s = Text(item.Option);
    if (item.HasValue) s += " =" + Text(item.Value);
    if (item.ExtraText != nullptr) s += " [" + Text(item.ExtraText) + "]";
    if (item.WithHandle) s += " H";
    return s;
}

std::string DescribeList(InputList& list) {
    std::string s;
    for (uint64_t i = 0; i < list.size(); ++i) s += (s.empty() ? "" : ", ") + Describe(*list[i]);
    return s;
}

struct ClaimCase {
    std::vector<std::string> words;
    InputList* list;        // the list that receives the items
    std::string items;      // expected items of that list
    std::string unclaimed;  // words left unclaimed, space-separated
    std::string printed;    // what parsing printed
};

void PrintTo(const ClaimCase& c, std::ostream* os) {
    for (const std::string& w : c.words) *os << w << ' ';
}

class OptionClaiming : public testing::TestWithParam<ClaimCase> {};

TEST_P(OptionClaiming, ItemsAndClaims) {
    const ClaimCase& c = GetParam();
    CommandLine line(c.words);
    ModuleQueue modules;
    testing::internal::CaptureStdout();
    EXPECT_EQ(modules.Parse(line.List()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    EXPECT_EQ(DescribeList(*c.list), c.items);
    std::string unclaimed;
    for (size_t i = 1; i < c.words.size() + 1; ++i)
        if (!line.Consumed(i)) unclaimed.append(unclaimed.empty() ? "" : " ").append(line.Word(i));
    EXPECT_EQ(unclaimed, c.unclaimed);
}

const char* const kNoHandle = "Error(%s):Please enter device handle number.\n";

std::string NoHandle(const std::string& option) {
    char buf[128];
    std::snprintf(buf, sizeof buf, kNoHandle, option.c_str());
    return buf;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OptionClaiming,
    testing::Values(
        // Reads, writes, case, order.
        ClaimCase{{"/iv"}, &InputList0, "/IV", "", ""}, ClaimCase{{"/IV", "1.02"}, &InputList0, "/IV =1.02", "", ""},
        ClaimCase{{"/ID", "/IV"}, &InputList0, "/ID, /IV", "", ""},
        ClaimCase{{"/IV", "a", "/IV", "b"}, &InputList0, "/IV =a, /IV =b", "", ""},
        // "-" is not the option leader of these words, and a value never begins with it.
        ClaimCase{{"-IV"}, &InputList0, "", "-IV", ""}, ClaimCase{{"/SM", "-x"}, &InputList1, "/SM", "-X", ""},
        ClaimCase{{"/SM", "NewMaker", "/SP"}, &InputList1, "/SM =NewMaker, /SP", "", ""},
        ClaimCase{{"/u", "anything"}, &InputList1, "/U =anything", "", ""},
        ClaimCase{{"/SU", "auto"}, &InputList1, "/SU =auto", "", ""},
        ClaimCase{{"/psn", "S1"}, &InputList4, "/PSN =S1", "", ""},
        ClaimCase{{"/SM", "a", "b"}, &InputList1, "/SM =a", "b", ""},
        // Plain and handle forms of the baseboard and chassis.
        ClaimCase{{"/BM"}, &InputList2, "/BM", "", ""}, ClaimCase{{"/bmh", "2"}, &InputList2, "/BMH [2] H", "", ""},
        ClaimCase{{"/BMH", "0002", "Board"}, &InputList2, "/BMH =Board [0002] H", "", ""},
        ClaimCase{{"/CSKH", "3", "SKU", "/CT", "17"}, &InputList3, "/CSKH =SKU [3] H, /CT =17", "", ""},
        ClaimCase{{"/BMH"}, &InputList2, "", "/BMH", NoHandle("/BMH")},
        ClaimCase{{"/BMH", "/BM"}, &InputList2, "/BM", "/BMH", NoHandle("/BMH")},
        ClaimCase{{"/CMH", "2g", "x"}, &InputList3, "", "/CMH 2g x", "Error device handle number format.\n"},
        // Battery and power supply: always a handle.
        ClaimCase{{"/pbl"}, &InputList22, "", "/PBL", NoHandle("/PBL")},
        ClaimCase{{"/PBL", "1a", "Bay"}, &InputList22, "/PBL =Bay [1a]", "", ""},
        ClaimCase{{"/PU", "10002"}, &InputList39, "/PU [10002]", "", ""},
        // The handle rows themselves have no option word.
        ClaimCase{{"/PH"}, &InputList39, "", "/PH", ""}, ClaimCase{{"/BH", "2"}, &InputList2, "", "/BH 2", ""},
        // OEM strings: number and string, or nothing.
        ClaimCase{{"/OS"}, &InputListOEM, "/OS", "", ""},
        ClaimCase{{"/OS", "2", "Text"}, &InputListOEM, "/OS =2 [Text]", "", ""},
        ClaimCase{{"/O", "1", "x"}, &InputListOEM, "/O =1 [x]", "", ""},
        ClaimCase{{"/SCO", "2"}, &InputListOEM, "", "2", ""},
        ClaimCase{{"/OS", "2", "/SM"}, &InputListOEM, "", "2", ""},
        // A word with a "/" after its first character is a path: a file name
        // where a command takes one, its case kept, but never a field's value;
        // one leading "/" alone still makes an option.
        ClaimCase{{"/ALL", "/tmp/All.txt"}, &InputListAll, "/ALL =/tmp/All.txt", "", ""},
        ClaimCase{{"/DMS", "/srv/Line.dms"}, &InputListDMS, "/DMS =/srv/Line.dms", "", ""},
        ClaimCase{{"/srv/Line.dms"}, &InputListUPDATE, "", "", ""},
        ClaimCase{{"/SM", "/a/B"}, &InputList1, "/SM", "/a/B", ""},
        ClaimCase{{"/BMH", "2", "/a/B"}, &InputList2, "/BMH [2] H", "/a/B", ""},
        ClaimCase{{"/OS", "2", "/a/B"}, &InputListOEM, "", "2 /a/B", ""},
        ClaimCase{{"/ALL", "/all.txt"}, &InputListAll, "/ALL", "/ALL.TXT", ""},
        // "/JSON" is claimed wherever it stands and counts for no command's words.
        ClaimCase{{"/ALL", "/json", "list.json"}, &InputListAll, "/ALL =list.json", "", ""},
        ClaimCase{{"/JSON", "/CHECK", "/srv/line.dms"}, &InputListUPDATE, "", "", ""},
        ClaimCase{{"/JSON", "line.dms"}, &InputListUPDATE, "", "", ""},
        ClaimCase{{"line.dms", "/json"}, &InputListUPDATE, "", "", ""}));

TEST(HiddenOptions, PortAndSignature) {
    // A port that is not a hexadecimal number is refused (code 1) and the port kept:
    // taken as 0 it would send SMI requests to the DMA controller.
    struct Case {
        const char* word;
        uint32_t code;
        uint16_t port;
    } cases[] = {{"/SMI:B2", 0, 0xB2},
                 {"/smi:b0", 0, 0xB0},
                 {"/SMI:B2X", 1, 0x1234},
                 {"/SMI:", 1, 0x1234},
                 {"/SMI:123B2", 0, 0x23B2}};
    for (const Case& c : cases) {
        CommandLine line({c.word, "/sgn:abcdef", "/xyz"});
        ModuleQueue modules;
        gSmiPort = 0x1234;
        EXPECT_EQ(modules.Parse(line.List()), c.code) << c.word;
        EXPECT_EQ(gSmiPort, c.port) << c.word;
        if (c.code != 0) continue;
        EXPECT_TRUE(line.Consumed(1) && line.Consumed(2)) << c.word;
        EXPECT_STREQ(cSrhOWL, "$ABC");
        // Every option word is upper case from here on, claimed or not.
        EXPECT_EQ(line.Word(3), "/XYZ");
        EXPECT_FALSE(line.Consumed(3));
    }
}

TEST(HandleConverter, LastFourDigitsCount) {
    struct Case {
        std::string word;
        uint16_t handle;
        std::string upper;
    } cases[] = {{"2", 0x0002, "2"},         {"02", 0x0002, "02"},           {"0002", 0x0002, "0002"},
                 {"00002", 0x0002, "00002"}, {"10002", 0x0002, "10002"},     {"ab", 0x00AB, "AB"},
                 {"fFfF", 0xFFFF, "FFFF"},   {"1234567", 0x4567, "1234567"}, {"", 0x0000, ""}};
    for (Case& c : cases) {
        psHandle = 0x5555;
        HandleConverter(c.word.data());
        EXPECT_EQ(psHandle, c.handle) << c.word;
        EXPECT_EQ(c.word, c.upper);
    }
    psHandle = 0x5555;
    HandleConverter(nullptr);
    EXPECT_EQ(psHandle, 0);
}

TEST(ModuleRecords, RegistrationValues) {
    ModuleQueue modules;
    struct Expect {
        uint16_t tag;
        uint32_t id;
    } expected[] = {{20000, 3},  {20002, 7},  {20003, 2},  {20004, 0},  {21000, 4},  {21001, 14},
                    {21002, 15}, {21003, 17}, {21004, 16}, {21005, 12}, {21006, 10}, {21007, 11}};
    for (const Expect& e : expected) {
        VLK_QUEUE_ITEM* m = modules.Module(e.tag);
        ASSERT_NE(m, nullptr) << e.tag;
        EXPECT_EQ(m->ModuleId, e.id) << e.tag;
        EXPECT_FALSE(m->Enabled);
        EXPECT_FALSE(m->StopParsing);
        EXPECT_NE(m->ParsingCommand, nullptr);
        EXPECT_NE(m->ExecutionAction, nullptr);
        EXPECT_NE(m->HelpCommand, nullptr);
        EXPECT_EQ(m->ErrorAction, nullptr);
    }
}

TEST(ModuleRecords, EnabledOnlyByItsOwnOptions) {
    CommandLine line({"/SM", "/BMH", "2"});
    ModuleQueue modules;
    EXPECT_EQ(modules.Parse(line.List()), 0u);
    EXPECT_TRUE(modules.Module(21001)->Enabled);   // Type1
    EXPECT_TRUE(modules.Module(21002)->Enabled);   // Type2
    EXPECT_FALSE(modules.Module(21000)->Enabled);  // Type0
    EXPECT_FALSE(modules.Module(21006)->Enabled);  // Type22
}

}  // namespace
