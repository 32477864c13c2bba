// The generator refuses a faulty data file at build time. These tests run it on small catalogs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TestPaths.h"

namespace veltrane {
namespace {

// Outcome of one generator run. The status keeps -1 when no pipe could be opened or the process
// did not exit normally, so neither an expected 0 nor an expected 1 can match by accident.
struct GeneratorRun {
    int status = -1;
    std::string output;
};

// GoogleTest makes a new fixture object for each test, so directory_ belongs to one test alone.
// Repeated generate calls within a test share the same "out" folder, which is what lets a second
// run be compared with the first.
class GeneratorTests : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart, and the test name
        // separates the tests within one process, as in "vt-l10n-4711-RefusesFaultyCatalogs".
        directory_ = std::filesystem::temp_directory_path() /
                     ("vt-l10n-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // Runs the generator on a catalog holding these entries (JSON objects, comma-separated).
    GeneratorRun generate(std::string_view entries) {
        const auto catalog = directory_ / "catalog.json";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file. The generator, started below, therefore reads the complete catalog.
        std::ofstream(catalog) << "{\"entries\": [" << entries << "]}";
        const std::string generator = test::fixturePath("../../tools/generate_l10n.py");
        // A pipe opened for reading carries standard output only, so 2>&1 is needed to get
        // messages from the error stream into run.output as well.
        const std::string command = "python3 '" + generator + "' '" + catalog.string() + "' '" +
                                    (directory_ / "out").string() + "' 2>&1";
        GeneratorRun run;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return run;
        }
        char buffer[512];
        // A read takes at most 511 characters, so a longer line arrives in pieces and is joined
        // again by the appending. Reading to the end lets the generator finish writing before
        // pclose waits for it.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            run.output += buffer;
        }
        const int status = ::pclose(pipe);
        // pclose returns a wait status, not the exit code itself, so the code has to be extracted
        // before a test can compare it with 0 or 1. A process ended by a signal has no exit code
        // and gives -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // A file that cannot be opened reads as an empty string. A search for expected text then fails
    // its check, while a search for text that should be absent succeeds.
    std::string read(const std::string& name) const {
        std::ifstream file(directory_ / "out" / name);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    std::filesystem::path directory_;
};

// The raw literal passes the backslashes on to JSON unchanged. The entries cover static, formatted
// and plural texts. A key joins the namespace parts and the member, each namespace part starting
// in lower case: "MarketData.Budget" and "rateLimit" give "marketData.budget.rateLimit".
// "common.nA" for member "na" departs from this only in letter case and carries legacyKey; "%lld"
// is its own key and carries formatKey.
constexpr std::string_view kGood =
    R"({"namespace": "Common", "member": "buy", "key": "common.buy", "kind": "static", "english": "Buy 5%%"},
       {"namespace": "Common", "member": "na", "key": "common.nA", "kind": "static", "english": "N/A", "legacyKey": true},
       {"namespace": "Common", "member": "auto", "key": "common.auto", "kind": "static", "english": "Auto"},
       {"namespace": "MarketData.Budget", "member": "rateLimit", "key": "marketData.budget.rateLimit", "kind": "static", "english": "Limited…"},
       {"namespace": "Orders", "member": "at", "key": "orders.at", "kind": "formatted", "args": ["value", "value", "value"], "english": "%3$@ for %2$@ at %1$@"},
       {"namespace": "Orders", "member": "summary", "key": "orders.summary", "kind": "formatted", "args": ["count", "value"], "english": "Top %d · Block %@"},
       {"namespace": "Orders", "member": "trades", "key": "orders.trades", "kind": "plural", "args": ["count"], "english": "Plural format key: \" · %#@count@\"", "forms": {"one": "%d trade", "other": "%d trades"}},
       {"namespace": "Orders", "member": "line", "key": "orders.line", "kind": "formatted", "args": ["value"], "english": "Line %1$@", "accessor": false},
       {"namespace": "Common", "member": "integer", "key": "%lld", "kind": "formatted", "args": ["count"], "english": "%lld", "accessor": false, "formatKey": true})";

TEST_F(GeneratorTests, WritesTheAccessorsOfAGoodCatalog) {
    const GeneratorRun run = generate(kGood);
    // Nothing below makes sense without the generated files, so a failed run stops the test here
    // and shows what the generator printed.
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string common = read("l10n/Common.h");
    const std::string marketData = read("l10n/MarketData.h");
    const std::string orders = read("l10n/Orders.h");
    // "auto" is a C++ keyword, so the accessor needs the trailing underscore to compile.
    EXPECT_NE(common.find("const std::string& auto_();"), std::string::npos);
    // A dotted namespace goes into the header of its first part, as a nested namespace.
    EXPECT_NE(marketData.find("namespace MarketData::Budget {"), std::string::npos);
    // With several arguments each name carries its position, as in count1 and value2; the single
    // argument of trades below is plain "count".
    EXPECT_NE(orders.find("std::string summary(std::int64_t count1, const TextArgument& value2);"), std::string::npos);
    EXPECT_NE(orders.find("std::string trades(std::int64_t count);"), std::string::npos);
    // Each namespace is its own header; the whole catalog's header includes them all and the lookup.
    EXPECT_EQ(common.find("summary("), std::string::npos);
    const std::string all = read("L10n.h");
    for (const char* include : {"\"VeltraneCore/text/L10nLookup.h\"", "\"VeltraneCore/text/l10n/Common.h\"", "\"VeltraneCore/text/l10n/MarketData.h\"",
                                "\"VeltraneCore/text/l10n/Orders.h\""}) {
        EXPECT_NE(all.find(include), std::string::npos) << include;
    }
    EXPECT_NE(read("L10nLookup.h").find("const TextEntry* findEntry(std::string_view key);"), std::string::npos);
    // An entry without an accessor is only listed; its key still finds it.
    EXPECT_EQ(orders.find(" line("), std::string::npos);
    const std::string code = read("L10n.cpp");
    EXPECT_NE(code.find("//   orders.line \"Line %1$@\""), std::string::npos);
    EXPECT_NE(code.find("TextEntry{\"orders.line\""), std::string::npos);
    EXPECT_NE(code.find("TextEntry{\"%lld\""), std::string::npos);
    EXPECT_EQ(code.find(" line("), std::string::npos);
}

// A changed text rewrites only its own namespace's header, so only the files that use it recompile; a
// namespace that leaves the catalog takes its header with it.
TEST_F(GeneratorTests, RewritesOnlyTheHeadersOfChangedNamespaces) {
    ASSERT_EQ(generate(kGood).status, 0);
    const auto out = directory_ / "out";
    // Both times must be taken before the second run, which writes into the same folder.
    const auto commonTime = std::filesystem::last_write_time(out / "l10n" / "Common.h");
    const auto lookupTime = std::filesystem::last_write_time(out / "L10nLookup.h");
    // The Orders summary reworded and the MarketData namespace gone; Common as it was.
    std::string changed(kGood);
    // The 6 is the length of "Top %d", so exactly that text is replaced.
    changed.replace(changed.find("Top %d"), 6, "Best %d");
    const std::size_t budget = changed.find("{\"namespace\": \"MarketData.Budget\"");
    // The erased stretch runs up to the first Orders entry and so includes the comma after the
    // Budget entry, which keeps the list valid JSON.
    changed.erase(budget, changed.find("{\"namespace\": \"Orders\"") - budget);
    ASSERT_EQ(generate(changed).status, 0);
    EXPECT_NE(read("l10n/Orders.h").find("Best %d"), std::string::npos);
    // Comparing contents would not notice a file rewritten with the same bytes, but its write time
    // would move, and build tools go by that time.
    EXPECT_EQ(std::filesystem::last_write_time(out / "l10n" / "Common.h"), commonTime);
    EXPECT_EQ(std::filesystem::last_write_time(out / "L10nLookup.h"), lookupTime);
    EXPECT_FALSE(std::filesystem::exists(out / "l10n" / "MarketData.h"));
    EXPECT_EQ(read("L10n.h").find("MarketData"), std::string::npos);
}

TEST_F(GeneratorTests, RefusesFaultyCatalogs) {
    struct Case {
        std::string_view entries;
        std::string_view message;
    };
    // Only the last entry of a case is faulty. The first case needs a good entry ahead of it,
    // because a duplicate exists only once the key has been seen.
    const std::vector<Case> cases{
        {R"({"namespace": "Common", "member": "buy", "key": "common.buy", "kind": "static", "english": "Buy"},
            {"namespace": "Common", "member": "buy", "key": "common.buy", "kind": "static", "english": "BUY"})",
         "duplicate key 'common.buy'"},
        {R"({"namespace": "Common", "member": "buy", "key": "common.buy2", "kind": "static", "english": "Buy"})",
         "key breaks the key rule"},
        {R"({"namespace": "MarketData.Budget", "member": "rateLimit", "key": "marketData.rateLimit", "kind": "static", "english": "x"})",
         "key breaks the key rule"},
        {R"({"namespace": "Common", "member": "na", "key": "common.nA", "kind": "static", "english": "N/A"})",
         "key breaks the key rule"},
        {R"({"namespace": "Common", "member": "na", "key": "common.other", "kind": "static", "english": "N/A", "legacyKey": true})",
         "key breaks the key rule"},
        {R"({"namespace": "Common", "member": "integer", "key": "common.integer", "kind": "formatted", "args": ["count"], "english": "%lld", "formatKey": true})",
         "a format key is its English text"},
        {R"({"namespace": "Common", "member": "integer", "key": "%lld", "kind": "formatted", "args": ["count"], "english": "%lld"})",
         "key breaks the key rule"},
        {R"({"namespace": "common", "member": "buy", "key": "common.buy", "kind": "static", "english": "Buy"})",
         "not upper camel case"},
        {R"({"namespace": "Common", "member": "Buy", "key": "common.Buy", "kind": "static", "english": "Buy"})",
         "not lower camel case"},
        {R"({"namespace": "Common", "member": "buy", "key": "common.buy", "kind": "static", "english": "Buy %@"})",
         "placeholder other than %%"},
        {R"({"namespace": "Common", "member": "buy", "key": "common.buy", "kind": "static", "english": "Buy 5%"})",
         "lone '%'"},
        {R"({"namespace": "A", "member": "copy", "key": "a.copy", "kind": "formatted", "args": ["value", "value"], "english": "Copy %1$@"})",
         "never uses argument(s) 2"},
        {R"({"namespace": "A", "member": "copy", "key": "a.copy", "kind": "formatted", "args": ["value"], "english": "Copy %1$@ %2$@"})",
         "refers to argument 2 of 1"},
        {R"({"namespace": "A", "member": "copy", "key": "a.copy", "kind": "formatted", "args": ["value"], "english": "Copy %d"})",
         "argument 1 is a value but meets %d"},
        {R"({"namespace": "A", "member": "copy", "key": "a.copy", "kind": "formatted", "args": ["count", "value"], "english": "%@ and %d"})",
         "argument 1 is a count but meets %@"},
        {R"({"namespace": "A", "member": "copy", "key": "a.copy", "kind": "formatted", "args": ["value", "value"], "english": "%1$@ %1$@"})",
         "uses argument 1 twice"},
        {R"({"namespace": "A", "member": "copy", "key": "a.copy", "kind": "formatted", "args": ["value", "value"], "english": "%@ %2$@"})",
         "mixes sequential and positional"},
        {R"({"namespace": "A", "member": "n", "key": "a.n", "kind": "plural", "args": ["count"], "english": "%#@count@", "forms": {"other": "%d"}})",
         "Plural format key"},
        {R"({"namespace": "A", "member": "n", "key": "a.n", "kind": "plural", "args": ["count"], "english": "Plural format key: \"%#@count@\"", "forms": {"one": "%d"}})",
         "at least 'other'"},
        {R"({"namespace": "A", "member": "n", "key": "a.n", "kind": "plural", "args": ["count"], "english": "Plural format key: \"%#@count@\"", "forms": {"other": "%@ things"}})",
         "may hold only one %d"},
        {R"({"namespace": "A", "member": "n", "key": "a.n", "kind": "formatted", "args": ["colour"], "english": "%@"})",
         "args must be a list"},
        {R"({"namespace": "A", "member": "n", "key": "a.n", "kind": "static", "english": "x", "englsh": "y"})",
         "unknown field"},
        {R"({"namespace": "A", "member": "n", "key": "a.n", "kind": "static", "english": "x", "accessor": "no"})",
         "accessor must be true or false"},
    };
    // One run over all of them (starting the interpreter is the slow part): every faulty entry is
    // reported on its own line, "entry N (key): ...", and nothing is written.
    std::string entries;
    std::vector<std::string> expected;
    std::size_t number = 0;
    for (const Case& c : cases) {
        entries += (entries.empty() ? "" : ",") + std::string(c.entries);
        // The fault is reported for the last entry of the case.
        for (std::size_t at = c.entries.find("\"namespace\""); at != std::string_view::npos;
             at = c.entries.find("\"namespace\"", at + 1)) {
            ++number;
        }
        // The first "(" later serves as the separator between the entry number and the message, as
        // in "entry 2 (duplicate key 'common.buy'".
        expected.push_back("entry " + std::to_string(number) + " (");
        expected.back() += std::string(c.message);
    }
    const GeneratorRun run = generate(entries);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < run.output.size(); start = end + 1) {
        end = run.output.find('\n', start);
        // A last line without a line feed ends at the end of the output; start then passes the
        // size and the loop stops.
        end = end == std::string::npos ? run.output.size() : end;
        lines.push_back(run.output.substr(start, end - start));
    }
    // Equal counts mean one line for each faulty entry and none for the good one, even where a
    // later case uses a key again.
    EXPECT_EQ(lines.size(), cases.size()) << run.output;
    for (const std::string& e : expected) {
        const std::string prefix = e.substr(0, e.find('('));
        // A message may contain a parenthesis itself, as "argument(s) 2" does, so the split is
        // made at the first one only.
        const std::string message = e.substr(e.find('(') + 1);
        bool found = false;
        for (const std::string& line : lines) {
            // Number and message must stand on the same line. The word before the number and the "
            // (" after it keep entry 2 from matching entry 12 or 24.
            found = found || (line.find(prefix + "(") != std::string::npos && line.find(message) != std::string::npos);
        }
        EXPECT_TRUE(found) << prefix << message << "\n" << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(directory_ / "out" / "L10n.h"));
}

} // namespace
} // namespace veltrane
