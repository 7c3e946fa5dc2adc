/*
 * Exercises the server configuration store against its file under the common application data
 * folder. The constructor creates the folder chain and writes the defaults only when no file is
 * there. LoadConfiguration and ReplaceConfiguration take a text only if it parses whole and stays
 * within the line, rule and length bounds. SaveConfiguration writes through a temporary file
 * beside the target. The configuration is read and changed through configuration() only while the
 * object returned by lock() is held, as the helpers and the concurrency test do.
 */
#include "service/records/server_configuration_store.h"

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/system_root.h"
#include "service/records/call_state_info.h"
#include "tests/support/temp_root.h"

namespace {

namespace fs = std::filesystem;

// Fixture whose helpers build configuration texts, read and write the file directly, and read the
// store's line names under its lock.
class ServerConfigurationStoreTest : public testsupport::SystemRootTest {
 protected:
  // The path the store is expected to use, compared with getConfigFileName in the first test.
  static fs::path ConfigFile() {
    return platform::CommonAppDataPath() / "Zentavrix" / "Quorvanta" / "ServerConfiguration.xml";
  }

  static std::string ReadFile(const fs::path& path) {
    // Binary mode, so the text can be compared byte for byte with toXML output.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  static void WriteFile(const fs::path& path, const std::string& text) {
    // Creates the folder chain first, because a test may write the file before any store has been
    // constructed.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // A configuration text with the given lines.
  static std::string ConfigurationWithLines(std::initializer_list<const char*> names,
                                            const char* port = "2000") {
    // Builds the text through CServerConfiguration itself, so it has whatever layout toXML writes;
    // with no names the line collection is empty.
    CServerConfiguration configuration;
    configuration.SocketBindingPort.set(port);
    for (const char* name : names) {
      configuration.registerAddress(name);
    }
    return configuration.toXML();
  }

  static std::vector<std::string> LineNames(CServerConfigurationStore& store) {
    // The lock is held for the whole walk, so TAPIAddresses cannot change between size() and at().
    auto lock = store.lock();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < store.configuration().TAPIAddresses.size(); ++i) {
      names.push_back(store.configuration().TAPIAddresses.at(i).AddressName.get());
    }
    return names;
  }

  // Folder entries next to the configuration file (leftover temporary files).
  static std::vector<std::string> FolderEntries() {
    std::vector<std::string> entries;
    // Lists only the configuration folder, which is where a save's temporary files end up.
    for (const auto& entry : fs::directory_iterator(ConfigFile().parent_path())) {
      entries.push_back(entry.path().filename().string());
    }
    return entries;
  }
};

TEST_F(ServerConfigurationStoreTest, FirstStartCreatesTheFolderChainAndWritesTheDefaults) {
  // The grandparent folder must be absent, so the test shows that the constructor creates more
  // than one level.
  ASSERT_FALSE(fs::exists(ConfigFile().parent_path().parent_path()));
  CServerConfigurationStore store;

  EXPECT_EQ(store.getConfigFileName(), ConfigFile());
  ASSERT_TRUE(fs::is_regular_file(ConfigFile()));
  std::string text = ReadFile(ConfigFile());
  // The file written at first start equals a default-constructed configuration's text; the next
  // checks show the default port and an empty line collection.
  EXPECT_EQ(text, CServerConfiguration().toXML());
  EXPECT_NE(text.find("<Member Name=\"SocketBindingPort\">2000</Member>"), std::string::npos) << text;
  EXPECT_NE(text.find("<Collection Name=\"TAPIAddresses\""), std::string::npos) << text;
  EXPECT_EQ(text.find("CAddressSettings"), std::string::npos) << text;
}

TEST_F(ServerConfigurationStoreTest, StartKeepsAnExistingFileAndLoadReadsIt) {
  std::string existing = ConfigurationWithLines({"Line A"}, "2100");
  WriteFile(ConfigFile(), existing);

  CServerConfigurationStore store;
  EXPECT_EQ(ReadFile(ConfigFile()), existing);
  // Construction only ensures the file exists; the stored port 2100 is taken only by
  // LoadConfiguration.
  EXPECT_EQ(store.getSocketBindingPort(), "2000");  // not read at start

  ASSERT_TRUE(store.LoadConfiguration());
  EXPECT_EQ(store.getSocketBindingPort(), "2100");
  EXPECT_EQ(LineNames(store), std::vector<std::string>{"Line A"});
}

TEST_F(ServerConfigurationStoreTest, EmptyMemberInTheFileKeepsTheDefault) {
  // An empty port string writes the member with no content, and loading it leaves the default 2000
  // in place.
  std::string text = ConfigurationWithLines({}, "");
  ASSERT_NE(text.find("<Member Name=\"SocketBindingPort\"></Member>"), std::string::npos) << text;
  WriteFile(ConfigFile(), text);

  CServerConfigurationStore store;
  ASSERT_TRUE(store.LoadConfiguration());
  EXPECT_EQ(store.getSocketBindingPort(), "2000");
}

TEST_F(ServerConfigurationStoreTest, LoadingTwiceDoesNotDuplicateLines) {
  WriteFile(ConfigFile(), ConfigurationWithLines({"Line A", "Line B"}));
  CServerConfigurationStore store;
  // A second load of the same file must replace the line list rather than append to it, leaving
  // two names, not four.
  ASSERT_TRUE(store.LoadConfiguration());
  ASSERT_TRUE(store.LoadConfiguration());
  EXPECT_EQ(LineNames(store), (std::vector<std::string>{"Line A", "Line B"}));
}

TEST_F(ServerConfigurationStoreTest, UnreadableFilesKeepTheCurrentValues) {
  WriteFile(ConfigFile(), ConfigurationWithLines({"Kept"}, "2200"));
  CServerConfigurationStore store;
  ASSERT_TRUE(store.LoadConfiguration());

  // Three texts that must each be refused: an empty one, one whose root element is never closed,
  // and a full text whose first 18 characters, "<SerializableClass", are replaced by another tag
  // name.
  for (const std::string& bad :
       {std::string(), std::string("<SerializableClass Type=\"CServerConfiguration\">"),
        ConfigurationWithLines({"Other"}).replace(0, 18, "<Elsewhere")}) {
    WriteFile(ConfigFile(), bad);
    EXPECT_FALSE(store.LoadConfiguration()) << bad;
    // A refused load leaves both the port and the lines from the last good load.
    EXPECT_EQ(store.getSocketBindingPort(), "2200");
    EXPECT_EQ(LineNames(store), std::vector<std::string>{"Kept"});
  }
  // A missing file also fails the load without clearing what is held.
  fs::remove(ConfigFile());
  EXPECT_FALSE(store.LoadConfiguration());
  EXPECT_EQ(LineNames(store), std::vector<std::string>{"Kept"});
}

TEST_F(ServerConfigurationStoreTest, ReceivedConfigurationReplacesTheLineListAndIsSaved) {
  CServerConfigurationStore store;
  {
    // Five lines are added directly under the lock and saved, to show that a received text
    // replaces them rather than merging with them.
    auto lock = store.lock();
    for (const char* name : {"1", "2", "3", "4", "5"}) {
      store.configuration().registerAddress(name);
    }
  }
  ASSERT_TRUE(store.SaveConfiguration());

  ASSERT_TRUE(store.ReplaceConfiguration(ConfigurationWithLines({"x", "y"}, "2300")));

  EXPECT_EQ(LineNames(store), (std::vector<std::string>{"x", "y"}));
  // ReplaceConfiguration also saves, so the file now matches the store's own text.
  EXPECT_EQ(ReadFile(ConfigFile()), store.toXML());
  EXPECT_EQ(store.getSocketBindingPort(), "2300");

  // A well-formed text of another record type is refused and changes nothing.
  EXPECT_FALSE(store.ReplaceConfiguration(CCallStateInfo().toXML()));
  EXPECT_EQ(LineNames(store), (std::vector<std::string>{"x", "y"}));
}

// A configuration with `lines` lines, the first with `rules` empty rules:
// the shortest text a client can send to make the service create records.
std::string ConfigurationOfSize(std::size_t lines, std::size_t rules) {
  std::string text =
      "<SerializableClass Type=\"CServerConfiguration\"><Member Name=\"SocketBindingPort\">9999</Member>"
      "<Collection Name=\"TAPIAddresses\"><Class><Member Name=\"AddressName\">evil</Member>"
      "<Class Name=\"TranslationRuleSet\"><Collection Name=\"TranslationRules\">";
  for (std::size_t i = 0; i < rules; ++i) text += "<Class/>";
  text += "</Collection></Class></Class>";
  // Starts at 1 because the named line written above is the first.
  for (std::size_t i = 1; i < lines; ++i) text += "<Class/>";
  return text + "</Collection></SerializableClass>";
}

long PeakResidentKiB() {
  // On Linux ru_maxrss is the peak resident size in KiB and is never lowered, so a difference
  // shows how far a step raised the peak.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(ServerConfigurationStoreTest, ConfigurationBeyondItsBoundsIsRefusedWholeWhileReading) {
  CServerConfigurationStore store;
  ASSERT_TRUE(store.ReplaceConfiguration(ConfigurationWithLines({"x", "y"}, "2300")));
  const std::string saved = ReadFile(ConfigFile());

  // 128,000 rules fit in a message of 1 MiB.
  const std::string flood = ConfigurationOfSize(1, 128000);
  // The flood stays within one message, so refusing it depends on the rule count, not on the text
  // length.
  ASSERT_LE(flood.size(), 1024u * 1024);
  const long before = PeakResidentKiB();
  EXPECT_FALSE(store.ReplaceConfiguration(flood));
#if !defined(__SANITIZE_THREAD__)  // its shadow memory alone grows the peak beyond the bound
  // The refusal must not build all 128,000 rules first: the peak may grow by less than 64 MiB (64
  // * 1024 KiB).
  EXPECT_LT(PeakResidentKiB() - before, 64 * 1024) << "KiB more at the peak while refusing";
#else
  (void)before;
#endif

  // One past each count bound: kMaxRules + 1 rules on one line, then kMaxLines + 1 lines with no
  // rules.
  for (const auto& [lines, rules] :
       {std::pair<std::size_t, std::size_t>{1, CTranslationRuleSet::kMaxRules + 1},
        {CServerConfiguration::kMaxLines + 1, 0}}) {
    EXPECT_FALSE(store.ReplaceConfiguration(ConfigurationOfSize(lines, rules))) << lines << " " << rules;
  }
  EXPECT_EQ(LineNames(store), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(store.getSocketBindingPort(), "2300");
  // Refused replacements do not save, so the file is still the one saved at the start of the test.
  EXPECT_EQ(ReadFile(ConfigFile()), saved);

  // A stored file beyond the bounds is not loaded either, nor one within
  // the counts but longer than a message, which no client could be sent.
  WriteFile(ConfigFile(), flood);
  EXPECT_FALSE(store.LoadConfiguration());
  EXPECT_EQ(LineNames(store), (std::vector<std::string>{"x", "y"}));
  {
    // Two lines of 300 empty rules each stay below the rule bound but write a text longer than a
    // message.
    CServerConfiguration tooLong;
    for (const char* name : {"a", "b"}) {
      CAddressSettings& line = tooLong.registerAddress(name);
      for (int i = 0; i < 300; ++i) line.TranslationRuleSet.TranslationRules.newElement();
    }
    const std::string text = tooLong.toXML();
    ASSERT_GT(text.size(), kMaxMessageBytes);
    // Short as read, but written whole each empty line takes its full size.
    const std::string compact = ConfigurationOfSize(CServerConfiguration::kMaxLines, 0);
    ASSERT_LE(compact.size(), kMaxMessageBytes);
    // Each text is refused both from the file and as a received message, and neither attempt
    // changes the lines.
    for (const std::string& beyond : {text, compact}) {
      WriteFile(ConfigFile(), beyond);
      EXPECT_FALSE(store.LoadConfiguration());
      EXPECT_FALSE(store.ReplaceConfiguration(beyond));
      EXPECT_EQ(LineNames(store), (std::vector<std::string>{"x", "y"}));
    }
  }

  // Within the bounds everything is taken (the most that is taken is in
  // TheCountBoundsFollowFromTheLengthOfAMessage).
  const std::size_t rules = CTranslationRuleSet::kMaxRules / 2;
  ASSERT_TRUE(store.ReplaceConfiguration(ConfigurationOfSize(1, rules)));
  auto lock = store.lock();
  EXPECT_EQ(store.configuration().getAddressQuiet("evil")->TranslationRuleSet.TranslationRules.size(), rules);
  const std::size_t lines = CServerConfiguration::kMaxLines / 2;
  ASSERT_TRUE(store.ReplaceConfiguration(ConfigurationOfSize(lines, 1)));
  EXPECT_EQ(store.configuration().TAPIAddresses.size(), lines);
  EXPECT_EQ(store.getSocketBindingPort(), "9999");
}

// The configuration is bounded by the length of its text (one message); the
// counts of lines and rules follow from it, so none refuses a configuration
// that fits a message: the smallest line and the smallest rule toXML writes
// take at least the bytes the counts were derived from.
TEST_F(ServerConfigurationStoreTest, TheCountBoundsFollowFromTheLengthOfAMessage) {
  CServerConfiguration configuration;
  // Sizes of the text when empty, with one line, and with one rule; their differences are the
  // bytes that one line and one rule add.
  const std::size_t empty = configuration.toXML().size();
  CAddressSettings* line = configuration.TAPIAddresses.newElement();
  // Everything as short as it can be written: "true" is shorter than "false".
  for (xmls::xBool* flag : {&line->AddressCurrentlyInstalled, &line->LineOpen, &line->LineActive,
                            &line->LineOwner, &line->LineMonitor, &line->TranslationRuleSet.DialTranslatePlusChar}) {
    flag->set(true);
  }
  const std::size_t withLine = configuration.toXML().size();
  const auto addShortestRule = [line] {
    CTranslationRule* rule = line->TranslationRuleSet.TranslationRules.newElement();
    for (xmls::xBool* flag :
         {&rule->AffectCallerID, &rule->AffectCalledID, &rule->AffectConnectedID, &rule->Incoming, &rule->Outgoing,
          &rule->Dialling, &rule->Connected, &rule->AffectMakeCallNumber, &rule->External, &rule->Internal,
          &rule->FixedLength, &rule->ConditionCallerID_Inverse, &rule->ConditionCalledID_Inverse,
          &rule->ConditionConnectedID_Inverse, &rule->StartRemoveMode, &rule->StartAddStringOnlyIfCharRemoved,
          &rule->EndRemoveMode, &rule->EndAddStringOnlyIfCharRemoved, &rule->StopAfterThisRule}) {
      flag->set(true);
    }
  };
  addShortestRule();
  const std::size_t withRule = configuration.toXML().size();
  // The measured smallest line and rule are at least the byte sizes the bounds assume.
  EXPECT_GE(withLine - empty, CServerConfiguration::kMinLineBytes);
  EXPECT_GE(withRule - withLine, CTranslationRuleSet::kMinRuleBytes);
  // kMaxLines lines of the smallest size already reach a message's length, so a text refused by
  // the line count would also be too long; the next check says the same for rules.
  EXPECT_GE(CServerConfiguration::kMaxLines * (withLine - empty) + empty, kMaxMessageBytes);
  EXPECT_GE(CTranslationRuleSet::kMaxRules * (withRule - withLine) + withLine, kMaxMessageBytes);

  // As many rules as fit one message are taken.
  const std::size_t perRule = withRule - withLine;
  // Adds rules while withRule plus n times perRule stays within kMaxMessageBytes, assuming each
  // further rule adds perRule bytes; for example, 1000 spare bytes at 50 per rule add 20 more.
  for (std::size_t n = (kMaxMessageBytes - withRule) / perRule; n > 0; --n) addShortestRule();
  // Checks that assumption: the full text still fits one message.
  ASSERT_TRUE(CServerConfiguration::FitsOneMessage(configuration.toXML().size()));
  CServerConfigurationStore store;
  ASSERT_TRUE(store.ReplaceConfiguration(configuration.toXML()));
  // The whole text is taken and written back unchanged.
  EXPECT_EQ(store.toXML(), configuration.toXML());
}

TEST_F(ServerConfigurationStoreTest, LinesNoLongerInstalledAreSavedAsSuch) {
  CServerConfigurationStore store;
  {
    auto lock = store.lock();
    store.configuration().registerAddress("gone").AddressCurrentlyInstalled.set(true);
    store.configuration().registerAddress("here").AddressCurrentlyInstalled.set(true);
    // InitAddressList is called with both lines marked installed. Only "here" is registered again
    // and marked afterwards, and the count stays 2, so registering an existing name adds no line.
    store.InitAddressList();
    store.configuration().registerAddress("here").AddressCurrentlyInstalled.set(true);
    EXPECT_EQ(store.configuration().TAPIAddresses.size(), 2u);
  }
  ASSERT_TRUE(store.SaveConfiguration());

  CServerConfiguration saved;
  ASSERT_TRUE(saved.fromXML(ReadFile(ConfigFile())));
  // Only the line registered again after InitAddressList is saved as installed.
  EXPECT_FALSE(saved.getAddress("gone")->AddressCurrentlyInstalled.get());
  EXPECT_TRUE(saved.getAddress("here")->AddressCurrentlyInstalled.get());
}

// A save that dies half way (here: killed by the file size limit while
// writing, as a crash or a full disk would stop it) leaves the old file.
TEST_F(ServerConfigurationStoreTest, SaveInterruptedBeforeTheRenameLeavesThePreviousFile) {
  CServerConfigurationStore store;
  {
    auto lock = store.lock();
    store.configuration().registerAddress("Line A");
  }
  ASSERT_TRUE(store.SaveConfiguration());
  std::string previous = ReadFile(ConfigFile());
  {
    auto lock = store.lock();
    for (int i = 0; i < 200; ++i) {
      // The 200 extra lines make the next save larger than the previous file, whose size becomes
      // the limit below.
      store.configuration().registerAddress("Line " + std::to_string(i));
    }
  }
  // The soft and hard limits are both set to the previous file's size, so the larger save is
  // stopped part way.
  rlimit limit{static_cast<rlim_t>(previous.size()), static_cast<rlim_t>(previous.size())};

  // Runs the death statement in a freshly executed copy of the test binary instead of a plain fork
  // of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setrlimit(RLIMIT_FSIZE, &limit);
        store.SaveConfiguration();
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGXFSZ), "");
  // The child died before its rename, so the file still holds the previous text.
  EXPECT_EQ(ReadFile(ConfigFile()), previous);
  // The killed save left its partial temporary file beside the old one.
  for (const std::string& entry : FolderEntries()) {
    // Removes the dead child's temporary file, so the later folder check sees only the
    // configuration file.
    if (entry != "ServerConfiguration.xml") {
      EXPECT_TRUE(entry.starts_with("ServerConfiguration.xml.")) << entry;
      fs::remove(ConfigFile().parent_path() / entry);
    }
  }

  // The same in this process with the signal ignored: the write fails, the
  // save reports it and cleans up after itself.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Only the soft limit is lowered and the hard limit is kept, so the later setrlimit can raise it
  // back.
  rlimit soft{static_cast<rlim_t>(previous.size()), saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &soft), 0);
  bool result = store.SaveConfiguration();
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(result);
  EXPECT_EQ(ReadFile(ConfigFile()), previous);
  // The failed save removed its temporary file.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"ServerConfiguration.xml"});

  ASSERT_TRUE(store.SaveConfiguration());
  EXPECT_EQ(ReadFile(ConfigFile()), store.toXML());
}

TEST_F(ServerConfigurationStoreTest, ConcurrentUseKeepsTheLineListConsistent) {
  CServerConfigurationStore store;
  std::vector<std::thread> threads;
  // Four threads each register 50 distinct names, 200 in all, while also setting the default name,
  // saving and writing the text.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 50; ++i) {
        {
          auto lock = store.lock();
          store.configuration().registerAddress("Line " + std::to_string(t) + "-" + std::to_string(i));
        }
        store.setDefaultAddressName("Line " + std::to_string(t));
        if (i % 10 == 0) {
          store.SaveConfiguration();
          store.toXML();
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Every name is kept exactly once, and a save followed by a reload gives the same count.
  EXPECT_EQ(LineNames(store).size(), 200u);
  ASSERT_TRUE(store.SaveConfiguration());
  ASSERT_TRUE(store.LoadConfiguration());
  EXPECT_EQ(LineNames(store).size(), 200u);
}

}  // namespace
