/*
 * Exercises stored settings against real files in temporary folders: what persists, what is
 * refused, and what happens when another program changes the file. A second UserDefaults on the
 * same path plays the other program or the next launch, so its reads show what reached the disk.
 * Synchronize takes in outside changes, and a NotificationCenter lets the tests count notices.
 * Damaged, too deep or too large lists are made as XML text or hand-built binary objects, and
 * LogCapture shows what was reported. Other tests read settings specifiers and bundle resources,
 * and check that coming to the foreground takes in outside changes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"

#include "platform/binary_plist.h"
#include "platform/bundle.h"
#include "platform/headless/headless_host.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

namespace exhibra::platform {
namespace {

namespace fs = std::filesystem;

// A folder that lives as long as the object. The tests declare it before the UserDefaults that
// write into it, so it is destroyed after them and nothing is written to a folder already removed.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and
        // not a literal.
        std::string pattern = fs::temp_directory_path() / "exhibra-settings-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal through its argument. The throwing
        // overload would end the process if it threw from a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }
    void Write(const fs::path& name, const std::string& text) const {
        fs::create_directories((path_ / name).parent_path());
        // The stream is a temporary, so the file is flushed and closed when the statement ends and
        // can be read straight away.
        std::ofstream(path_ / name) << text;
    }

  private:
    fs::path path_;
};

TEST(UserDefaults, PersistsEveryKindAndRegisteredDefaultsAnswerOnlyWhenUnset) {
    TempFolder folder;
    // The "config" folder does not exist yet, so the first write has to create it along with the
    // file.
    fs::path file = folder.Path() / "config" / "defaults.plist";
    {
        UserDefaults defaults(file, nullptr);
        defaults.RegisterDefaults({{"mode", int64_t{2}}, {"name", std::string("fallback")}});
        EXPECT_EQ(defaults.IntegerForKey("mode"), 2);
        EXPECT_EQ(defaults.StringForKey("name"), "fallback");
        EXPECT_EQ(defaults.StringForKey("absent"), std::nullopt);
        defaults.SetInteger("mode", 5);
        defaults.SetInteger("negative", -7);
        defaults.SetString("name", "chosen");
        defaults.SetString("empty", "");
        defaults.SetBool("flag", true);
    }
    // The first object is gone by now, so these answers can only come from the file. Registered
    // defaults are not expected there, which is why "mode" is registered again.
    UserDefaults again(file, nullptr);
    again.RegisterDefaults({{"mode", int64_t{2}}});
    EXPECT_EQ(again.IntegerForKey("mode"), 5);  // the user's choice wins
    EXPECT_EQ(again.IntegerForKey("negative"), -7);
    EXPECT_EQ(again.StringForKey("name"), "chosen");
    // An empty string is a stored value. It must come back as "" and not as nullopt, which stands
    // for a key that was never set.
    EXPECT_EQ(again.StringForKey("empty"), "");
    EXPECT_TRUE(again.BoolForKey("flag"));
    EXPECT_EQ(again.StringForKey("mode"), "5");
    again.RemoveObject("mode");
    // Removing the stored 5 uncovers the registered 2 again: a lookup tries the stored values
    // first and the registered ones after them.
    EXPECT_EQ(again.IntegerForKey("mode"), 2);
}

TEST(UserDefaults, NotifiesChangesMadeHereAndInTheFile) {
    TempFolder folder;
    fs::path file = folder.Path() / "defaults.plist";
    NotificationCenter center;
    int notices = 0;
    center.AddObserver(kUserDefaultsDidChangeNotification, [&](const Notification&) { ++notices; });
    UserDefaults mine(file, &center);
    // It has no notification center, so its own writes never raise the count. A second notice can
    // only come from the first object noticing the changed file.
    UserDefaults settings_app(file, nullptr);  // another writer of the same file
    mine.SetInteger("mode", 1);
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(mine.Synchronize());
    EXPECT_EQ(notices, 1);  // nothing new in the file
    // The other writer takes in the current file before it changes "mode", so it starts from the
    // same state as the first object.
    settings_app.Synchronize();
    settings_app.SetInteger("mode", 3);
    EXPECT_TRUE(mine.Synchronize());
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(mine.IntegerForKey("mode"), 3);
}

// Reads raw bytes, since the binary lists hold zero bytes and must compare exactly. A file that
// cannot be opened gives an empty string.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The dictionary around the arrays counts as a level too: XmlNested(n) makes a chain of n + 1
// values, so passing kMaxPlistDepth is already one too deep. Each array adds 15 characters, so a
// depth of 1'000'000 gives over 15 million, and the size is then the reason reported in place of
// the depth.
std::string XmlNested(size_t depth) {
    std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
    for (size_t i = 0; i < depth; ++i)
        text += "<array>";
    for (size_t i = 0; i < depth; ++i)
        text += "</array>";
    return text + "</dict></plist>";
}

// libplist parses nested values by recursion, and builds a binary list's shared values once per
// reference: a file that would exhaust the stack or memory is refused before libplist sees it,
// like any file that does not read. The defaults start without it, and it stays where it is
// until the application must write: then it goes aside under a name of its own, never thrown
// away or written over.
using testing::BinaryPlist;
using testing::Container;

// A list within the bounds whose shared arrays libplist writes once per reference: 1,500 copies
// of an array of 200 values, beside a long text that gives the file bytes for its values.
std::string SharedWithinTheBounds() {
    std::vector<uint32_t> shared(200, 5);
    std::vector<uint32_t> copies(1'500, 4);
    const uint32_t text = 700'000;
    // The marker of a text whose length follows as a four-byte integer, highest byte first. The
    // loop shifts by 24, 16, 8 and 0 for that order: 700,000 becomes 00 0A AE 60. A wrong length
    // would make the whole list unreadable for another reason than the one under test.
    std::string long_text = "\x5F\x12";
    for (int shift = 24; shift >= 0; shift -= 8)
        long_text += static_cast<char>((text >> shift) & 0xff);
    long_text += std::string(text, 'a');
    // The numbers are positions in this list. Object 0 is the dictionary, with keys 1 and 2 first
    // and then their values 3 and 6. Object 3 names object 4 1,500 times and object 4 names object
    // 5 200 times, so about 1,700 references turn into 300,000 values when written out. Inserting
    // an object in the middle means renumbering the references.
    return BinaryPlist({Container({1, 2, 3, 6}, true), "\x51k", "\x51p", Container(copies),
                        Container(shared), "\x09", long_text});
}

TEST(UserDefaults, AFileThatCannotBeReadStaysUntilAWriteThenGoesAside) {
    const std::string deep = testing::DeepBinaryPlist();  // under the size cap
    // 30 arrays, each holding the next twice: 2^30 values for libplist to build.
    std::vector<std::string> shared;
    // Object 0 names object 1 twice, and so on up to object 28, which names object 29, the empty
    // array added after the loop. The last array is therefore reached 2^29 times although the file
    // holds only 30 small objects.
    for (uint32_t i = 1; i < 30; ++i)
        shared.push_back(Container({i, i}));
    shared.push_back(Container({}));
    // The letter must not be a hex digit: in "\x51a" the compiler would take the a as part of the
    // escape.
    const std::string key_value_dict = "\x51k";  // a one-letter string
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;  // a word of the log line
    };
    // The reasons differ on purpose of the check: each row must be turned down for its own cause,
    // found as a word in the log line. The array without a dictionary is a sound list, but its top
    // value cannot hold keys.
    const Case cases[] = {
        {"no property list", "not a property list", "no property list"},
        {"empty", "", "empty"},
        {"binary, nested 100,000 deep", deep, "deeper"},
        {"XML, nested deeper than the bound", XmlNested(plist::kMaxPlistDepth), "deeper"},
        {"XML, nested a million deep", XmlNested(1'000'000), "larger"},
        {"binary, shared values", BinaryPlist(shared), "more values"},
        {"binary, holding itself", BinaryPlist({Container({0})}), "holds itself"},
        {"binary, no dictionary", BinaryPlist({Container({})}), "no dictionary"},
        {"binary, too large once written back", SharedWithinTheBounds(), "written back"},
    };
    TempFolder folder;
    const fs::path file = folder.Path() / "defaults.plist";
    std::vector<std::pair<fs::path, std::string>> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary) << c.bytes;
        // Capture starts before the object is built, because the file is read, and its refusal
        // logged, during construction.
        core::LogCapture log;
        UserDefaults defaults(file, nullptr);
        defaults.RegisterDefaults({{"mode", int64_t{1}}});
        EXPECT_EQ(defaults.ObjectForKey("k"), std::nullopt);
        EXPECT_EQ(defaults.IntegerForKey("mode"), 1);
        // The key is not there, so nothing changes and no write follows. The file must still hold
        // the same bytes, which shows that neither reading nor an empty removal moves it.
        defaults.RemoveObject("k");  // nothing to write
        EXPECT_TRUE(ReadAll(file) == c.bytes);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_NE(log.Lines()[0].find(c.why), std::string::npos) << log.Lines()[0];

        defaults.SetInteger("mode", 2);
        // The folder is shared by all cases, so the names pile up: the first file becomes
        // ".unreadable", the second ".unreadable-2" and the ninth ".unreadable-9". The number
        // comes from the files already kept, so this has to be worked out before the new entry is
        // added.
        const fs::path aside =
            file.string() + (kept.empty() ? std::string(".unreadable")
                                          : ".unreadable-" + std::to_string(kept.size() + 1));
        kept.emplace_back(aside, c.bytes);
        // A new object reads the value from disk. It must log nothing, since the count of two
        // lines below includes whatever this read reports.
        EXPECT_EQ(UserDefaults(file, nullptr).IntegerForKey("mode"), 2);
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1].find(aside.string()), std::string::npos) << lines[1];
    }
    // Checked after the last case, so that a later file moved aside over an earlier one would show
    // up here.
    for (const auto& [aside, bytes] : kept)
        EXPECT_EQ(ReadAll(aside), bytes) << aside;

    // Within the bounds, the same shapes read.
    std::ofstream(file, std::ios::binary)
        << BinaryPlist({Container({1, 2}, true), key_value_dict, "\x51v"});
    EXPECT_EQ(UserDefaults(file, nullptr).StringForKey("k"), "v");
    // A dictionary and kMaxPlistDepth - 3 arrays make a chain two values short of the bound.
    std::ofstream(file, std::ios::binary) << XmlNested(plist::kMaxPlistDepth - 3);
    {
        core::LogCapture log;
        UserDefaults defaults(file, nullptr);
        EXPECT_TRUE(log.Lines().empty());
        defaults.SetString("key", "value");
    }
    EXPECT_EQ(UserDefaults(file, nullptr).StringForKey("key"), "value");
}

// Another program may be writing the file where it stands when the application comes back to
// the front: what it finds then is left alone, with the values it held, until the file reads.
TEST(UserDefaults, AFileThatDoesNotReadAtSynchronizeStaysWhereItIsWithTheValuesHeld) {
    TempFolder folder;
    const fs::path file = folder.Path() / "defaults.plist";
    {
        UserDefaults settings_app(file, nullptr);
        settings_app.SetInteger("mode", 4);
        settings_app.SetString("override", "text");
    }
    // The saved text serves twice: cut in half it is one of the damaged files, and with one digit
    // changed it is the finished file at the end.
    const std::string whole = ReadAll(file);
    const std::string cases[] = {
        "",
        whole.substr(0, whole.size() / 2),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>mode</key><int",
        testing::DeepBinaryPlist(),
    };
    NotificationCenter center;
    int notices = 0;
    center.AddObserver(kUserDefaultsDidChangeNotification, [&](const Notification&) { ++notices; });
    UserDefaults running(file, &center);
    ASSERT_EQ(running.IntegerForKey("mode"), 4);
    for (const std::string& bytes : cases) {
        // Only the first 40 bytes go into the trace, since the deeply nested list is far too long
        // to print.
        SCOPED_TRACE(bytes.substr(0, 40));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        core::LogCapture log;
        // Synchronize returns true even though the file does not read, so its result alone does
        // not tell a caller that new values were taken in.
        EXPECT_TRUE(running.Synchronize());
        EXPECT_EQ(running.IntegerForKey("mode"), 4);
        EXPECT_EQ(running.StringForKey("override"), "text");
        EXPECT_TRUE(ReadAll(file) == bytes);
        EXPECT_FALSE(fs::exists(file.string() + ".unreadable"));
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("cannot be read"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(notices, 0);
    // Written out at last, it is taken in.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << whole.substr(0, whole.find("4")) + "6" + whole.substr(whole.find("4") + 1);
    // The edit replaced the first "4" in the saved text, which has to be the value of "mode". A
    // key or value containing a 4 and written before it would be changed in its place.
    EXPECT_TRUE(running.Synchronize());
    EXPECT_EQ(running.IntegerForKey("mode"), 6);
    EXPECT_EQ(notices, 1);
    // So is the next launch.
    EXPECT_EQ(UserDefaults(file, nullptr).IntegerForKey("mode"), 6);
}

// Another program writes the file in place (emptied, half written, a pause, the rest) as the
// application starts: the file stays where it is, the registered defaults answer meanwhile, and
// the finished file is taken in at the next Synchronize.
TEST(UserDefaults, ALaunchDuringAnInPlaceWriteTakesTheFileInOnceItReads) {
    TempFolder folder;
    const fs::path file = folder.Path() / "defaults.plist";
    // The temporary object is gone at the end of the statement, so the whole file is on disk
    // before the next line reads it.
    UserDefaults(file, nullptr).SetInteger("mode", 2);
    const std::string whole = ReadAll(file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);

    NotificationCenter center;
    int notices = 0;
    center.AddObserver(kUserDefaultsDidChangeNotification, [&](const Notification&) { ++notices; });
    core::LogCapture log;
    UserDefaults launched(file, &center);
    // The registered 0 differs from the 2 in the finished file, so each answer shows where it came
    // from.
    launched.RegisterDefaults({{"mode", int64_t{0}}});
    EXPECT_EQ(launched.IntegerForKey("mode"), 0);
    EXPECT_TRUE(ReadAll(file) == whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(fs::exists(file.string() + ".unreadable"));

    // Appending the second half makes the file byte for byte the one saved at first, as if the
    // other program had finished its write.
    std::ofstream(file, std::ios::binary | std::ios::app) << whole.substr(whole.size() / 2);
    EXPECT_TRUE(launched.Synchronize());
    EXPECT_EQ(launched.IntegerForKey("mode"), 2);
    // Only the Synchronize that took in the file counts: neither the launch nor RegisterDefaults
    // may post a notice.
    EXPECT_EQ(notices, 1);
    // Read at last, it is written like any other.
    launched.SetString("name", "chosen");
    UserDefaults again(file, nullptr);
    EXPECT_EQ(again.IntegerForKey("mode"), 2);
    EXPECT_EQ(again.StringForKey("name"), "chosen");
    EXPECT_FALSE(fs::exists(file.string() + ".unreadable"));
}

// A value too large for the file is refused when it is set (one line says so): the writes after
// it land, and a change the Settings application makes to the file is read.
TEST(UserDefaults, AValueTooLargeToWriteIsRefusedAndHoldsUpNothing) {
    // The text alone is as long as the largest file allowed, so no list that holds it can fit once
    // the key and the markup are added.
    const std::string too_large(plist::kMaxPlistBytes, 'x');
    struct Case {
        const char* what;
        std::optional<std::string> before;  // the value held when the large one comes
    };
    for (const Case& c : {Case{"a new key", std::nullopt}, Case{"a key set before", "small"}}) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path file = folder.Path() / "defaults.plist";
        UserDefaults defaults(file, nullptr);
        if (c.before)
            defaults.SetString("name", *c.before);
        {
            core::LogCapture log;
            defaults.SetString("name", too_large);
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_NE(log.Lines()[0].find("refused"), std::string::npos) << log.Lines()[0];
        }
        // Both sides are optionals: with no earlier value the key stays unset, and otherwise
        // "small" is still there. The refused value must not linger in memory, or later writes
        // would fail with it.
        EXPECT_EQ(defaults.StringForKey("name"), c.before);
        defaults.SetInteger("mode", 3);
        // The first object is still alive here, so the new "mode" must have reached the file in
        // SetInteger itself and not at destruction.
        UserDefaults settings_app(file, nullptr);
        EXPECT_EQ(settings_app.IntegerForKey("mode"), 3);
        EXPECT_EQ(settings_app.StringForKey("name"), c.before);
        settings_app.SetInteger("mode", 7);
        EXPECT_TRUE(defaults.Synchronize());
        EXPECT_EQ(defaults.IntegerForKey("mode"), 7);
    }
}

// Builds a node tree from libplist's own kinds.
plist_t Array(std::initializer_list<plist_t> items) {
    plist_t array = plist_new_array();
    for (plist_t item : items)
        plist_array_append_item(array, item);
    return array;
}

// A write gives back every value the file held, of every kind, whichever form it takes.
TEST(UserDefaults, AWriteKeepsEveryValueOfEveryKind) {
    TempFolder folder;
    const fs::path file = folder.Path() / "defaults.plist";
    // The data holds a zero byte, a byte that is not valid UTF-8 and two characters special to
    // XML. Its length is passed as sizeof, 5, because a string function would stop at the first
    // byte.
    const char data[] = {'\0', '\x01', '\xff', '<', '&'};
    // The Node owns the whole tree. The raw pointer below only borrows it and must not be freed.
    plist::Node original(plist_new_dict());
    auto* dict = static_cast<plist_t>(original.get());
    plist_dict_set_item(dict, "list",
                        Array({plist_new_string("a"), plist_new_uint(static_cast<uint64_t>(-3)),
                               Array({plist_new_bool(0)}), plist_new_date(1, 0)}));
    plist_dict_set_item(dict, "when", plist_new_date(-86'400 * 365, 250'000));
    plist_dict_set_item(dict, "bytes", plist_new_data(data, sizeof data));
    plist_dict_set_item(dict, "third", plist_new_real(1.0 / 3));
    plist_dict_set_item(dict, "mode", plist_new_uint(4));
    plist_dict_set_item(dict, "name", plist_new_string("é & <b>"));
    plist_t inner = plist_new_dict();
    plist_dict_set_item(inner, "on", plist_new_bool(1));
    plist_dict_set_item(dict, "inner", inner);
    // Thousands of numbers: the binary form is well within the size bound, XML is not.
    plist_t many = plist_new_array();
    for (uint64_t i = 0; i < 70'000; ++i)
        plist_array_append_item(many, plist_new_uint(i * 1'000));
    plist_dict_set_item(dict, "many", many);
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        char* bytes = nullptr;
        uint32_t length = 0;
        if (binary)
            plist_to_bin(dict, &bytes, &length);
        else
            plist_to_xml(dict, &bytes, &length);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(bytes, length);
        std::free(bytes);
        std::string failure;
        // As written by another program: XML over the bound does not read, binary does.
        plist::Node as_written = plist::ReadFile(file, &failure);
        if (!binary) {
            EXPECT_EQ(as_written, nullptr);
            EXPECT_NE(failure.find("larger"), std::string::npos) << failure;
            plist_dict_remove_item(dict, "many");
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                << *plist::Encode(dict, nullptr);
        }
        {
            core::LogCapture log;
            UserDefaults defaults(file, nullptr);
            // Only "flag" and "mode" are set through UserDefaults. Everything else in the file has
            // to survive the rewrite, although some of it is of kinds this class does not hand
            // out.
            EXPECT_EQ(defaults.IntegerForKey("mode"), 4);
            defaults.SetBool("flag", true);
            defaults.SetInteger("mode", 5);
            EXPECT_TRUE(log.Lines().empty());
        }
        plist::Node back = plist::ReadFile(file, &failure);
        ASSERT_NE(back, nullptr) << failure;
        // Makes the same two changes to the expected tree, so that Equal compares the complete
        // list and not just the keys that were set.
        plist_dict_set_item(dict, "flag", plist_new_bool(1));
        plist_dict_set_item(dict, "mode", plist_new_uint(5));
        EXPECT_TRUE(plist::Equal(dict, static_cast<plist_t>(back.get())));
        // Puts the tree back as it was, since the next pass encodes it again and expects "mode" to
        // be 4.
        plist_dict_remove_item(dict, "flag");
        plist_dict_set_item(dict, "mode", plist_new_uint(4));
        // A list is kept in the file but is no value this class can return, so asking for it gives
        // nothing.
        EXPECT_EQ(UserDefaults(file, nullptr).ObjectForKey("list"), std::nullopt);
    }
    // A value too large for any file the reader takes is refused: the file stays as it was,
    // and readable.
    const std::string before = ReadAll(file);
    UserDefaults defaults(file, nullptr);
    core::LogCapture log;
    defaults.SetString("huge", std::string(plist::kMaxPlistBytes, 'x'));
    EXPECT_TRUE(defaults.Synchronize());
    EXPECT_EQ(defaults.StringForKey("huge"), std::nullopt);
    EXPECT_TRUE(ReadAll(file) == before);
    EXPECT_EQ(log.Lines().size(), 1u);
}

// One depth rule for both forms: the values on the longest chain, the top one and the leaf
// counted, a dictionary's key too, never the XML wrapper.
TEST(PropertyList, BothFormsShareOneDepthRule) {
    const auto xml_chain = [](size_t arrays, const std::string& leaf) {
        std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
        for (size_t i = 0; i < arrays; ++i)
            text += "<array>";
        text += leaf;
        for (size_t i = 0; i < arrays; ++i)
            text += "</array>";
        return text + "</plist>";
    };
    // Object i - 1 names object i, which makes one chain. With three arrays and no leaf, objects 0
    // and 1 name the next one and object 2 is empty. With a leaf, the last array names the leaf,
    // which sits right behind it.
    const auto binary_chain = [](size_t arrays, const std::string& leaf) {
        std::vector<std::string> objects;
        for (uint32_t i = 1; i <= arrays; ++i)
            objects.push_back(Container(leaf.empty() && i == arrays ? std::vector<uint32_t>{}
                                                                    : std::vector<uint32_t>{i}));
        if (!leaf.empty())
            objects.push_back(leaf);
        return BinaryPlist(objects);
    };
    const size_t max = plist::kMaxPlistDepth;
    struct Case {
        const char* what;
        std::string xml;
        std::string binary;
        bool reads;
    };
    // An XML row of max - 1 arrays around "<array/>" has max arrays in all, so it pairs with
    // binary_chain(max, ""), whose last array is the empty one. In the key row, max - 2 arrays,
    // the dictionary and its key add up to exactly max.
    const Case cases[] = {
        {"arrays to the bound", xml_chain(max - 1, "<array/>"), binary_chain(max, ""), true},
        {"arrays past the bound", xml_chain(max, "<array/>"), binary_chain(max + 1, ""), false},
        {"an empty leaf at the bound", xml_chain(max - 1, "<true/>"), binary_chain(max - 1, "\x09"),
         true},
        {"an empty leaf past the bound", xml_chain(max, "<true/>"), binary_chain(max, "\x09"),
         false},
        {"a text leaf past the bound", xml_chain(max, "<string>s</string>"),
         binary_chain(max, "\x51s"), false},
        {"a key at the bound", xml_chain(max - 2, "<dict><key>k</key><true/></dict>"),
         BinaryPlist([&] {
             std::vector<std::string> objects;
             for (uint32_t i = 1; i <= max - 2; ++i)
                 objects.push_back(Container({i}));
             // The arrays take positions 0 to max - 3, so the dictionary lands at max - 2, where
             // the last array points. Its key and value follow in the next two places.
             const auto at = static_cast<uint32_t>(max - 2);
             objects.push_back(Container({at + 1, at + 2}, true));
             objects.push_back("\x51k");
             objects.push_back("\x09");
             return objects;
         }()),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty string means the list is within the bounds; otherwise the text gives the
        // reason.
        const std::string xml = plist::CheckBounds(c.xml);
        const std::string binary = plist::CheckBounds(c.binary);
        EXPECT_EQ(xml.empty(), c.reads) << xml;
        EXPECT_EQ(binary.empty(), c.reads) << binary;
        if (!c.reads) {
            EXPECT_NE(xml.find("deeper"), std::string::npos) << xml;
            EXPECT_NE(binary.find("deeper"), std::string::npos) << binary;
        }
    }
}

// The text starts right after the opening parenthesis, because an XML declaration is only allowed
// at the very start. The five entries are three ordinary ones, one whose key is a number and one
// that is no dictionary.
constexpr const char* kRootPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>PreferenceSpecifiers</key>
  <array>
    <dict>
      <key>Type</key><string>PSGroupSpecifier</string>
      <key>Title</key><string>Mode</string>
    </dict>
    <dict>
      <key>Type</key><string>PSMultiValueSpecifier</string>
      <key>Key</key><string>mode</string>
      <key>DefaultValue</key><integer>2</integer>
    </dict>
    <dict>
      <key>Type</key><string>PSTextFieldSpecifier</string>
      <key>Key</key><string>override</string>
      <key>DefaultValue</key><string>text</string>
    </dict>
    <dict>
      <key>Key</key><integer>7</integer>
    </dict>
    <string>not a dictionary</string>
  </array>
</dict>
</plist>
)";

TEST(SettingsBundle, ReadsTheSpecifiersAsWritten) {
    TempFolder folder;
    folder.Write("Settings.bundle/Root.plist", kRootPlist);
    Bundle bundle(folder.Path());
    auto path = bundle.PathForResource("Root", "plist");
    ASSERT_TRUE(path.has_value());
    auto specifiers = ReadSettingsBundle(*path);
    ASSERT_TRUE(specifiers.has_value());
    // The odd entries are kept with their fields unset instead of being dropped, so every position
    // matches the list as written.
    ASSERT_EQ(specifiers->size(), 5u);
    EXPECT_EQ((*specifiers)[0].key, std::nullopt);
    EXPECT_EQ((*specifiers)[0].title, "Mode");
    EXPECT_EQ((*specifiers)[1].key, "mode");
    EXPECT_EQ((*specifiers)[1].default_value, DefaultsValue(int64_t{2}));
    EXPECT_EQ((*specifiers)[2].key, "override");
    EXPECT_EQ((*specifiers)[2].default_value, DefaultsValue(std::string("text")));
    EXPECT_EQ((*specifiers)[3].key, std::nullopt);  // a key that is no text
    EXPECT_EQ((*specifiers)[4].type, std::nullopt);
}

TEST(SettingsBundle, MissingOrMalformedListsGiveNothingOrEmpty) {
    TempFolder folder;
    folder.Write("array.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>");
    folder.Write("nolist.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    folder.Write("broken.plist", "<plist><dict><key>x</key>");
    folder.Write("deep.plist", XmlNested(1'000'000));
    // nullopt stands for a list that is missing, does not read or has no dictionary on top. A
    // dictionary without specifiers is a proper list and gives an empty result.
    EXPECT_EQ(ReadSettingsBundle(folder.Path() / "missing.plist"), std::nullopt);
    EXPECT_EQ(ReadSettingsBundle(folder.Path() / "array.plist"), std::nullopt);
    EXPECT_EQ(ReadSettingsBundle(folder.Path() / "broken.plist"), std::nullopt);
    EXPECT_EQ(ReadSettingsBundle(folder.Path() / "deep.plist"), std::nullopt);
    auto empty = ReadSettingsBundle(folder.Path() / "nolist.plist");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
}

TEST(Bundle, FindsResourcesInsideTheBundleOnly) {
    TempFolder folder;
    folder.Write("bundle/cover.png", "x");
    // This file really exists next to the bundle, so the nullopt for "../secret" comes from the
    // limit to the bundle and not from a missing file.
    folder.Write("secret", "x");
    Bundle bundle(folder.Path() / "bundle");
    EXPECT_EQ(bundle.PathForResource("cover", "png"), folder.Path() / "bundle" / "cover.png");
    EXPECT_EQ(bundle.PathForResource("cover.png"), folder.Path() / "bundle" / "cover.png");
    EXPECT_EQ(bundle.PathForResource("cover"), std::nullopt);
    EXPECT_EQ(bundle.PathForResource("../secret"), std::nullopt);
    EXPECT_EQ(bundle.PathForResource(".."), std::nullopt);
}

TEST(DeviceOwnerAuth, IsASettingThatIsOffByDefault) {
    headless::HeadlessHost host;
    EXPECT_FALSE(host.CanEvaluateDeviceOwnerAuthentication());
    host.SetDeviceOwnerAuth(true);
    EXPECT_TRUE(host.CanEvaluateDeviceOwnerAuthentication());
}

}  // namespace
}  // namespace exhibra::platform

namespace exhibra::platform {
namespace {

TEST(UserDefaults, ReturningToTheForegroundTakesInSettingsChangedMeanwhile) {
    headless::HeadlessHost host;
    int notices = 0;
    host.Notifications().AddObserver(kUserDefaultsDidChangeNotification,
                                     [&](const Notification&) { ++notices; });
    host.Defaults().SetInteger("mode", 1);
    ASSERT_EQ(notices, 1);
    UserDefaults settings_app(host.Defaults().File(), nullptr);
    settings_app.SetInteger("mode", 4);
    // The host still answers 1 after the other program's write: it does not follow the file by
    // itself, and the change waits for the return to the foreground.
    EXPECT_EQ(host.Defaults().IntegerForKey("mode"), 1);
    host.EnterForeground();
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(host.Defaults().IntegerForKey("mode"), 4);
    // Activating looks at the file as well, but finds the values already taken in, so the notice
    // is not repeated.
    host.Activate();  // nothing new
    EXPECT_EQ(notices, 2);
}

}  // namespace
}  // namespace exhibra::platform
