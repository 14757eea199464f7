// The engine driving the test package: listing, properties, readers, outputs, life cycle.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "expect_throw.h"
#include "maps_engine.h"
#include "test_support.h"

namespace {

using MAPS::ReportRecord;
using testing_support::ExpectThrowWithText;
using testing_support::TempDir;
using testing_support::WriteFile;

class TestPackage : public ::testing::Test {
  protected:
    TestPackage() : models(engine.LoadPackage(TEST_PACKAGE)) {}

    // The reports about `instance` from the `from`-th on, as "level:text".
    std::vector<std::string> Lines(const std::string& instance, std::size_t from = 0) const {
        // The position counts this instance's reports only, not the whole store. A test takes
        // Count before an action and passes it here to see just what the action added.
        std::vector<std::string> lines;
        for (const ReportRecord& report : engine.Reports()) {
            if (report.instance == instance) {
                lines.push_back(std::to_string(report.level) + ":" + report.text);
            }
        }
        // The clamp keeps the erase inside the vector: a start beyond the last report gives an
        // empty list.
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(from, lines.size())));
        return lines;
    }
    std::size_t Count(const std::string& instance) const { return Lines(instance).size(); }

    // Must stay declared before models: members are initialised in declaration order, and the
    // constructor fills models by calling this engine.
    MAPS::Engine engine{false};
    std::vector<std::string> models;
};

// Runs the call and returns the int it throws, or 0 when it returns normally. Exceptions of other
// types pass through and fail the test.
int HostErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (int code) {
        return code;
    }
    return 0;
}

// --- Listing

TEST_F(TestPackage, ListsTheGroupInRegistrationOrderAfterTheEnginesOwnModels) {
    // LoadPackage returns only the names the package added, while Models also lists the two
    // players that the engine has before loading, and lists them first.
    const std::vector<std::string> expected = {"probe_props", "reactive_sum", "triggered_join",
                                               "writer",      "lifecycle",    "image_probe",
                                               "sequence"};
    EXPECT_EQ(models, expected);
    std::vector<std::string> all = {"csv_player", "png_player"};
    all.insert(all.end(), expected.begin(), expected.end());
    EXPECT_EQ(engine.Models(), all);
}

TEST(PackageLoading, ASecondRecordUnderOneClassNameIsRefusedWithTheSdkMessage) {
    // Capturing has to begin before the package is loaded, since the message is printed to
    // standard output during loading.
    testing::internal::CaptureStdout();
    MAPS::Engine engine(false);
    const auto models = engine.LoadPackage(TEST_PACKAGE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Module LIFECYCLE already referenced in the category MAPSComponent\n");
    EXPECT_EQ(models.back(), "sequence");
    // The refused record leaves the first one in place, so the name is listed once and the package
    // stays usable.
    EXPECT_EQ(std::count(models.begin(), models.end(), "lifecycle"), 1);
}

TEST(PackageLoading, LoadFailuresNameTheFileAndTheReason) {
    MAPS::Engine engine(false);
    const std::string missing = "/nonexistent/none.pck";
    try {
        engine.LoadPackage(missing);
        FAIL();
    } catch (const std::runtime_error& error) {
        // Only the prefix with the path is compared; the reason that follows is left open and is
        // printed if the check fails.
        EXPECT_TRUE(std::string(error.what()).starts_with("Cannot load package " + missing + ": "))
            << error.what();
    }
    // A shared library that is not a package: the engine library itself.
    const std::string host = MAPS_HOST_LIBRARY;
    try {
        engine.LoadPackage(host);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), host + " is not a package: MAPSPckInit not found");
    }
}

TEST_F(TestPackage, CreationRefusesUnknownModelsAndUsedNames) {
    // Takes the name p, so that the second case below meets a used name. The third case has a dot,
    // the character that separates an instance from its properties and ports in names such as
    // p.iValue.readerType.
    engine.Create("probe_props", "p");
    struct Case {
        std::string model, instance, text;
    };
    const Case cases[] = {
        {"nothing", "x", "Unknown model: nothing"},
        {"probe_props", "p", "Instance name already used: p"},
        {"probe_props", "a.b", "Invalid instance name: a.b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + " " + c.instance);
        ExpectThrowWithText<std::invalid_argument>([&] { engine.Create(c.model, c.instance); },
                                                   c.text);
    }
}

// --- Properties

TEST_F(TestPackage, PropertyDefaultsReadAsIntegersAndTexts) {
    MAPSComponent& p = engine.Create("probe_props", "p");
    struct Case {
        std::string name;
        MAPSInt64 integer;  // -99: not readable as an integer
        std::string text;
    };
    // An enumeration reads as its selected index through the integer call and as the text of that
    // value through the string call: antennas gives 2 and "1,2", open_choice gives 0 and "a".
    const Case cases[] = {
        {"count", 3, "3"},       {"label", -99, "abc"},   {"mode", 1, "Console"},
        {"antennas", 2, "1,2"},  {"input_file", -99, ""}, {"live", 0, "0"},
        {"open_choice", 0, "a"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.ReadStringProperty(c.name), c.text) << c.name;
        if (c.integer != -99) {
            EXPECT_EQ(p.ReadIntegerProperty(c.name), c.integer) << c.name;
        }
    }
}

TEST_F(TestPackage, ReadsThatTheComponentCannotMakeRaiseTheHostError) {
    MAPSComponent& p = engine.Create("probe_props", "p");
    // A failed read does two things: it throws the int -5 to the calling component and leaves a
    // level 2 report that names what was asked for.
    EXPECT_EQ(HostErrorOf([&] { p.ReadIntegerProperty("label"); }), -5);
    EXPECT_EQ(HostErrorOf([&] { p.ReadStringProperty("nope"); }), -5);
    EXPECT_EQ(HostErrorOf([&] { p.InputByName("iNothing"); }), -5);
    EXPECT_EQ(HostErrorOf([&] { p.OutputByName("oNothing"); }), -5);
    const std::vector<std::string> expected = {
        "2:Property label is not an integer.", "2:Unknown property name: nope",
        "2:Unknown input name: iNothing", "2:Unknown output name: oNothing"};
    // Starts at 1 to skip the Dynamic report that creating the component produced.
    EXPECT_EQ(Lines("p", 1), expected);
}

TEST_F(TestPackage, EnumerationsAreSetByValueTextOrByIndex) {
    engine.Create("probe_props", "p");
    // The value text "1" is the first value, not index 1.
    EXPECT_TRUE(engine.SetProperty("p.antennas", "1"));
    // The integer read returns the index, which shows that the text "1" was matched against the
    // value texts and selected entry 0.
    EXPECT_EQ(engine.Component("p").ReadIntegerProperty("antennas"), 0);
    // An integer argument selects by index instead: index 1 is the second entry, whose text is
    // "2".
    EXPECT_TRUE(engine.SetProperty("p.antennas", MAPSInt64{1}));
    EXPECT_EQ(engine.PropertyText("p.antennas"), "2");

    // Fixed values: an unknown text is refused and the selection stays.
    EXPECT_FALSE(engine.SetProperty("p.mode", "Verbose"));
    EXPECT_EQ(engine.PropertyText("p.mode"), "Console");
    // Index 2 is past the end of mode, so the call is refused in the same way as an unknown text.
    EXPECT_FALSE(engine.SetProperty("p.mode", MAPSInt64{2}));
    // Open values: an unknown text is added and selected.
    EXPECT_TRUE(engine.SetProperty("p.open_choice", "c"));
    // The added text goes to the end of the list: "a" was index 0 and the new "c" gets index 2.
    EXPECT_EQ(engine.Component("p").ReadIntegerProperty("open_choice"), 2);

    // The two refusals are searched for rather than compared as a whole list, because the accepted
    // changes add Dynamic reports between them.
    const auto lines = Lines("p");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2:Verbose is not a value of mode."),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "2:2 is not an index of mode."), lines.end());
}

TEST_F(TestPackage, MalformedAndReadOnlyValuesAreRefused) {
    engine.Create("probe_props", "p");
    // Taken after creation, so the comparison below covers the three refusals alone and also shows
    // that none of them ran Dynamic.
    const std::size_t before = Count("p");
    // The whole text must be an integer: "3x" is refused instead of being read as 3.
    EXPECT_FALSE(engine.SetProperty("p.count", "3x"));
    EXPECT_FALSE(engine.SetProperty("p.fixed", "open"));
    EXPECT_FALSE(engine.SetProperty("p.label", MAPSInt64{4}));
    EXPECT_EQ(engine.PropertyText("p.count"), "3");
    EXPECT_EQ(engine.PropertyText("p.fixed"), "locked");
    const std::vector<std::string> expected = {"2:3x is not an integer value for count.",
                                               "2:fixed. This property is read-only.",
                                               "2:label is a string property."};
    EXPECT_EQ(Lines("p", before), expected);
    // An unknown property name throws, whereas a value that is refused for a known property
    // returns false.
    EXPECT_THROW(engine.SetProperty("p.nothing", "1"), std::invalid_argument);
}

TEST_F(TestPackage, DynamicRunsAfterCreationAndAfterEveryChangeTaken) {
    engine.Create("probe_props", "p");
    EXPECT_TRUE(engine.SetProperty("p.count", "7"));
    EXPECT_FALSE(engine.SetProperty("p.count", "seven"));
    // Creation gives the first line and the accepted 7 the second. The refused text adds its error
    // but no third Dynamic line.
    const std::vector<std::string> expected = {"0:Dynamic count=3", "0:Dynamic count=7",
                                               "2:seven is not an integer value for count."};
    EXPECT_EQ(Lines("p"), expected);
}

TEST_F(TestPackage, PackagePropertiesAreRefusedAfterStartAndKeepTheirValue) {
    engine.Create("probe_props", "p");
    engine.StartStepping();
    const std::size_t before = Count("p");
    // A start locks both the component's own property and the reader type that the engine keeps
    // for its input.
    EXPECT_FALSE(engine.SetProperty("p.count", "9"));
    EXPECT_FALSE(engine.SetProperty("p.iValue.readerType", "SamplingReader"));
    EXPECT_EQ(engine.Component("p").ReadIntegerProperty("count"), 3);
    // A property declared changeable after start is taken, and runs Dynamic.
    EXPECT_TRUE(engine.SetProperty("p.live", "5"));
    // The last line still says count=3, so the refused 9 has not reached the component.
    const std::vector<std::string> expected = {
        "2:count. This property can't be modified after start.",
        "2:iValue.readerType. This property can't be modified after start.", "0:Dynamic count=3"};
    EXPECT_EQ(Lines("p", before), expected);
    engine.StopStepping();
    // The lock ends with the run: the same change is taken once stepping has stopped.
    EXPECT_TRUE(engine.SetProperty("p.count", "9"));
}

TEST_F(TestPackage, PathSubtypeFailuresAreReportedAndTheValueKept) {
    engine.Create("probe_props", "p");
    TempDir dir;
    const std::string file = (dir / "map.xml").string();
    WriteFile(file, "<x/>");
    const std::string folder = dir.path().string();
    const std::string missing = (dir / "missing").string();
    struct Case {
        std::string property, value, report;  // report empty: none
    };
    // A path of the wrong kind is treated like a missing one: a folder given to input_file and a
    // file given to folder are both reported. An empty input_file is accepted without a report.
    const Case cases[] = {
        {"input_file", missing, missing + " does not exist or is not readable."},
        {"input_file", folder, folder + " does not exist or is not readable."},
        {"input_file", file, ""},
        {"input_file", "", ""},
        {"folder", missing, missing + " is not a directory."},
        {"folder", file, file + " is not a directory."},
        {"folder", folder, ""},
    };
    for (const Case& c : cases) {
        const std::size_t before = Count("p");
        // A bad path is a warning in effect, not a refusal. The call returns true, the text is
        // stored, and Dynamic runs after the error has been reported.
        EXPECT_TRUE(engine.SetProperty("p." + c.property, c.value)) << c.value;
        EXPECT_EQ(engine.PropertyText("p." + c.property), c.value);
        std::vector<std::string> expected;
        if (!c.report.empty()) expected.push_back("2:" + c.report);
        expected.push_back("0:Dynamic count=3");
        EXPECT_EQ(Lines("p", before), expected) << c.property << " " << c.value;
    }
}

TEST_F(TestPackage, TheEngineAddsItsOwnPropertiesFromTheRecord) {
    engine.Create("probe_props", "p");
    engine.Create("reactive_sum", "sum");
    // Properties of an input or output are addressed through its name, as in p.iValue.subsampling.
    // Values are read as text, so numbers and booleans are compared as strings. The inputs of sum
    // show that the reader type can differ from one input to the next.
    const std::pair<std::string, std::string> cases[] = {
        {"p.threaded", "true"},
        {"p.priority", "64"},
        {"p.autoStart", "true"},
        {"p.componentModelVersion", "2.5"},
        {"p.primaryThreadID", "-1"},
        {"p.iValue.subsampling", "1"},
        {"p.iValue.readerType", "FifoReader"},
        {"p.oValue.subsampling", "1"},
        {"p.oValue.fifosize", "16"},
        {"p.oValue.periodic", "false"},
        {"sum.iB.readerType", "LastOrNextReader"},
        {"sum.iC.readerType", "SamplingReader"},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(engine.PropertyText(name), text) << name;
}

TEST_F(TestPackage, FreeReportsOfThePackageReachTheEngineTaggedWithTheCallingComponent) {
    engine.Create("probe_props", "p");
    engine.StartStepping();
    const auto reports = engine.Reports();
    // Found by its text because the record carries more than Lines shows: the instance it was
    // tagged with and the external flag.
    const auto note = std::find_if(reports.begin(), reports.end(),
                                   [](const ReportRecord& r) { return r.text == "external note"; });
    // Fatal on purpose, since the checks below dereference the iterator.
    ASSERT_NE(note, reports.end());
    EXPECT_EQ(note->instance, "p");
    EXPECT_EQ(note->level, 1);
    EXPECT_TRUE(note->external);
    EXPECT_EQ(Lines("p"),
              (std::vector<std::string>{"0:Dynamic count=3", "0:Birth count=3 label=abc",
                                        "1:external note"}));
}

// --- Reports

TEST(ReportStore, KeepsOnlyTheNewestReports) {
    struct Case {
        std::size_t kept, made;
    };
    // Covers a small store that overflows, a store that keeps nothing, and the default capacity
    // exceeded by 7.
    const Case cases[] = {
        {3, 5}, {0, 4}, {MAPS::Engine::kKeptReports, MAPS::Engine::kKeptReports + 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kept) + " kept of " + std::to_string(c.made));
        MAPS::Engine engine(false, c.kept);
        for (std::size_t i = 0; i < c.made; ++i) {
            // The report goes through the static interface, not through the local variable, so it
            // also shows that the interface leads to the engine built in this pass.
            MAPS::Engine::Interface()->ReportExternal("report " + std::to_string(i), 0, 0);
        }
        const auto texts = engine.ReportTexts();
        ASSERT_EQ(texts.size(), c.kept);
        // front and back must not be called on an empty vector.
        if (c.kept == 0) continue;
        // The oldest reports are dropped. With 3 kept of 5 made, numbers 0 and 1 are gone, the
        // front is "report 2" and the back is "report 4".
        EXPECT_EQ(texts.front(), "report " + std::to_string(c.made - c.kept));
        EXPECT_EQ(texts.back(), "report " + std::to_string(c.made - 1));
    }
}

TEST_F(TestPackage, CountsTheErrorsReportedDuringRunsOnly) {
    engine.Create("probe_props", "p");
    engine.Create("lifecycle", "l");
    // Makes each start of l fail in Birth, which gives exactly one error per run to count.
    ASSERT_TRUE(engine.SetProperty("l.birth", "throw"));
    EXPECT_FALSE(engine.SetProperty("p.count", "x"));  // before a run
    EXPECT_EQ(engine.RunErrorCount(), 0u);
    // The refused "x" above was reported outside a run, so the count goes from 0 to 1 here, not to
    // 2.
    engine.RunFor(std::chrono::milliseconds(1));
    EXPECT_EQ(engine.RunErrorCount(), 1u);
    // Stepping runs count too, and ClearReports leaves the count.
    engine.StartStepping();
    engine.StopStepping();
    engine.ClearReports();
    EXPECT_EQ(engine.RunErrorCount(), 2u);
}

// --- Readers

TEST_F(TestPackage, ReactiveReaderTakesEachInputByItsReaderType) {
    engine.Create("reactive_sum", "sum");
    engine.Watch("sum.oSum");
    engine.StartStepping();
    // iB and iC get their samples before iA, because the first reaction reads all three inputs and
    // an input without a sample raises an error.
    engine.Push("sum.iB", 1000, {20});
    engine.Push("sum.iC", 1000, {30});
    engine.Push("sum.iA", 2000, {10});
    // Step returns true when the component reacted and false when nothing was waiting for it.
    EXPECT_TRUE(engine.Step("sum"));
    // FIFO: each element in turn.
    engine.Push("sum.iA", 3000, {1});
    engine.Push("sum.iA", 4000, {2});
    EXPECT_TRUE(engine.Step("sum"));
    EXPECT_TRUE(engine.Step("sum"));
    // Last-or-next: only the newest; the FIFO input gives its last element again.
    engine.Push("sum.iB", 5000, {5});
    engine.Push("sum.iB", 6000, {6});
    // Two elements wait on iB but one reaction uses them up: 5 is skipped and 6 is taken, so the
    // next Step finds nothing. iA has nothing new and repeats 2.
    EXPECT_TRUE(engine.Step("sum"));
    EXPECT_FALSE(engine.Step("sum"));
    // A sampled input does not make the reader react; the next reaction sees its newest value.
    engine.Push("sum.iC", 7000, {7});
    EXPECT_FALSE(engine.Step("sum"));
    engine.Push("sum.iA", 8000, {3});
    EXPECT_TRUE(engine.Step("sum"));

    const std::vector<std::string> expected = {
        "0:t=2000 a=10", "0:b=20 c=30",  "0:t=3000 a=1", "0:b=20 c=30",  "0:t=4000 a=2",
        "0:b=20 c=30",   "0:t=6000 a=2", "0:b=6 c=30",   "0:t=8000 a=3", "0:b=6 c=7"};
    EXPECT_EQ(Lines("sum"), expected);
    const auto sums = engine.Published("sum.oSum");
    ASSERT_EQ(sums.size(), 5u);
    // The sums follow from the reports: 10+20+30, 1+20+30, 2+20+30, 2+6+30 and 3+6+7.
    const double values[] = {60, 51, 52, 38, 16};
    // Each output carries the time of the element that caused the reaction. The fourth has 6000
    // from iB, although the value of iA dates from 4000.
    const MAPSTimestamp times[] = {2000, 3000, 4000, 6000, 8000};
    for (std::size_t i = 0; i < sums.size(); ++i) {
        EXPECT_EQ(sums[i].doubles, std::vector<double>{values[i]}) << i;
        EXPECT_EQ(sums[i].timestamp, times[i]) << i;
    }
}

TEST_F(TestPackage, AnInputThatNeverReceivedASampleRaisesTheHostErrorAndTheReaderGoesOn) {
    engine.Create("reactive_sum", "sum");
    engine.Watch("sum.oSum");
    engine.StartStepping();
    engine.Push("sum.iA", 10, {1});
    // The reaction counts as done even though reading iB failed halfway through it, and the
    // component keeps running.
    EXPECT_TRUE(engine.Step("sum"));
    EXPECT_TRUE(engine.IsRunning("sum"));
    engine.Push("sum.iB", 20, {2});
    engine.Push("sum.iC", 20, {3});
    // The new element on iB sets off this reaction. iA repeats its last value 1, and the time is
    // now 20.
    EXPECT_TRUE(engine.Step("sum"));
    const std::vector<std::string> expected = {
        "0:t=10 a=1", "2:No sample has reached input sum.iB.", "0:t=20 a=1", "0:b=2 c=3"};
    EXPECT_EQ(Lines("sum"), expected);
    // The first reaction was cut off before it published, so only the second one left an output.
    EXPECT_EQ(engine.Published("sum.oSum").size(), 1u);
}

TEST_F(TestPackage, AnExceptionFromTheDataCallbackIsReportedAndTheComponentGoesOn) {
    engine.Create("reactive_sum", "sum");
    engine.StartStepping();
    engine.Push("sum.iB", 0, {2});
    engine.Push("sum.iC", 0, {3});
    // A negative value makes the data callback throw, while the element after it is ordinary.
    engine.Push("sum.iA", 10, {-1});
    engine.Push("sum.iA", 20, {1});
    // The failed reaction is counted too: its element is used up and is not offered again.
    EXPECT_EQ(engine.StepUntilIdle("sum"), 2);
    const std::vector<std::string> expected = {"0:t=10 a=-1", "2:Data callback failed: negative a",
                                               "0:t=20 a=1", "0:b=2 c=3"};
    EXPECT_EQ(Lines("sum"), expected);
}

TEST_F(TestPackage, TriggeredReaderSamplesItsOtherInputsAtEachTrigger) {
    engine.Create("triggered_join", "join");
    engine.StartStepping();
    engine.Push("join.iX", 100, {1});
    engine.Push("join.iY", 100, {7});
    engine.PushBytes("join.iText", 150, "first");
    EXPECT_TRUE(engine.Step("join"));
    engine.Push("join.iX", 200, {2});
    engine.PushBytes("join.iText", 250, "second");
    engine.PushBytes("join.iText", 260, "third");
    // Both texts are waiting, and one trigger is taken per step. This step takes "second" with x=2
    // and leaves "third" for the next one.
    EXPECT_TRUE(engine.Step("join"));
    // Pushed before "third" is taken, so that trigger sees x=3 although 300 is later than its own
    // time of 260. Sampling takes the newest value at the moment of the reaction and does not
    // compare timestamps.
    engine.Push("join.iX", 300, {3});
    EXPECT_TRUE(engine.Step("join"));
    EXPECT_FALSE(engine.Step("join"));
    // Only the trigger makes the reader react.
    engine.Push("join.iX", 400, {4});
    EXPECT_FALSE(engine.Step("join"));
    const std::vector<std::string> expected = {"0:t=150 first x=1 y=7", "0:t=250 second x=2 y=7",
                                               "0:t=260 third x=3 y=7"};
    EXPECT_EQ(Lines("join"), expected);
}

// --- Outputs

class Writer : public TestPackage {
  protected:
    // A writer in `mode` whose oCount feeds reactive_sum's FIFO input iA.
    void Build(const std::string& mode) {
        engine.Create("writer", "w");
        // The mode has to be set before the start, because package properties are refused once the
        // run has begun.
        ASSERT_TRUE(engine.SetProperty("w.mode", mode));
        engine.Create("reactive_sum", "sum");
        engine.Connect("w.oCount", "sum.iA");
        engine.Watch("w.oCount");
        engine.StartStepping();
        // The element is left waiting: the writer does its work only when a test calls Step on it.
        engine.Push("w.iGo", 500, {1});
    }
};

TEST_F(Writer, PublishesWhatTheGuardWrote) {
    Build("count");
    EXPECT_TRUE(engine.Step("w"));
    const auto published = engine.Published("w.oCount");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].doubles, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(published[0].timestamp, 500);
    EXPECT_TRUE(engine.Step("sum"));
    // Only the first report is checked. sum takes the first of the three values as a, and its
    // other inputs have no sample in this fixture.
    EXPECT_EQ(Lines("sum")[0], "0:t=500 a=1");
}

TEST_F(Writer, AllocatesOnceAndRefusesASecondAllocationWithItsText) {
    Build("alloc_twice");
    EXPECT_TRUE(engine.Step("w"));
    const std::vector<std::string> expected = {
        "2:Output buffer already initialized. Can't initialize an output buffer twice."};
    EXPECT_EQ(Lines("w"), expected);
    // The next run allocates again.
    engine.StopStepping();
    engine.SetProperty("w.mode", "count");
    engine.StartStepping();
    // Still the one report from the first run, so the rule of a single allocation starts afresh
    // with each run.
    EXPECT_EQ(Lines("w").size(), 1u);
}

TEST_F(Writer, RefusesAVectorSizeAboveTheBufferAndTheGuardStillPublishes) {
    Build("oversize");
    // Differs from the 500 of the pushed element, so the check below can tell the engine's clock
    // from the input's time.
    engine.SetTime(777);
    EXPECT_TRUE(engine.Step("w"));
    const std::vector<std::string> expected = {
        "2:Vector size 4 is above the buffer size 3 of output w.oCount."};
    EXPECT_EQ(Lines("w"), expected);
    const auto published = engine.Published("w.oCount");
    // The refused size does not cancel the element: leaving the guard's scope publishes it anyway.
    ASSERT_EQ(published.size(), 1u);
    // The element as writing began: the entry's vector size, stamped with the engine time.
    EXPECT_EQ(published[0].vectorSize, 0);
    EXPECT_EQ(published[0].timestamp, 777);
}

TEST_F(Writer, RefusesAGuardOfAnotherElementTypeBeforeWriting) {
    Build("wrong_type");
    EXPECT_TRUE(engine.Step("w"));
    const std::vector<std::string> expected = {"2:Element type mismatch on w.oCount."};
    EXPECT_EQ(Lines("w"), expected);
    // Unlike a refused vector size, a wrong type is caught before an element is opened, so there
    // is nothing to publish.
    EXPECT_TRUE(engine.Published("w.oCount").empty());
}

TEST_F(Writer, TheGuardPublishesWhenItsScopeIsLeftByAnException) {
    Build("throw_in_guard");
    EXPECT_TRUE(engine.Step("w"));
    const std::vector<std::string> expected = {"2:Data callback failed: thrown while writing"};
    EXPECT_EQ(Lines("w"), expected);
    const auto published = engine.Published("w.oCount");
    ASSERT_EQ(published.size(), 1u);
    // The value written before the exception is in the published element, because the guard
    // publishes while the stack unwinds.
    EXPECT_EQ(published[0].doubles, std::vector<double>{99});
}

TEST(OutputFifo, AFifoReaderKeepsTheNewestElementsOfTheOutputsFifoAndReportsTheLoss) {
    // Twenty elements written at once into an output of `fifo` buffers.
    for (const int fifo : {16, 4}) {
        MAPS::Engine engine(false);
        engine.LoadPackage(TEST_PACKAGE);
        engine.Create("writer", "w");
        ASSERT_TRUE(engine.SetProperty("w.mode", "burst"));
        // 16 is the default, so the first pass leaves the property alone and tests the default
        // itself.
        if (fifo != 16) {
            ASSERT_TRUE(engine.SetProperty("w.oCount.fifosize", std::to_string(fifo)));
        }
        engine.Create("reactive_sum", "sum");
        engine.Connect("w.oCount", "sum.iA");
        engine.Watch("w.oCount");
        engine.StartStepping();
        engine.Push("w.iGo", 500, {1});
        EXPECT_TRUE(engine.Step("w"));
        // The watch sees the full burst; the loss concerns only the reader of the connected input.
        EXPECT_EQ(engine.Published("w.oCount").size(), 20u);
        // sum has not run during the burst, so it can react only to the elements that are still in
        // the FIFO.
        EXPECT_EQ(engine.StepUntilIdle("sum"), fifo);
        std::vector<std::string> taken;
        int losses = 0;
        // The reports also hold errors about the inputs that were never fed, so only the lines of
        // interest are picked out.
        for (const std::string& text : engine.ReportTexts("sum")) {
            if (text.starts_with("t=")) taken.push_back(text);
            if (text == "Input iA lost elements: its reader fell a whole FIFO behind.") ++losses;
        }
        ASSERT_EQ(taken.size(), static_cast<std::size_t>(fifo));
        // The number of lost elements is also the number of the first one left. With 4 buffers, 0
        // to 15 are gone and the reader takes 16 to 19, stamped 516 to 519.
        const int first = 20 - fifo;
        for (int i = 0; i < fifo; ++i) {
            EXPECT_EQ(taken[i],
                      "t=" + std::to_string(500 + first + i) + " a=" + std::to_string(first + i))
                << fifo;
        }
        // The loss is reported once, not once per lost element.
        EXPECT_EQ(losses, 1) << fifo;
        // Writing 20 elements reuses the buffers and allocates no more than the FIFO size.
        EXPECT_EQ(engine.BufferCount("w.oCount"), static_cast<std::size_t>(fifo));
        // The run's end counts them.
        engine.StopStepping();
        // The closing report gives the exact loss: 4 of 20 with 16 buffers, 16 of 20 with 4.
        EXPECT_EQ(engine.ReportTexts("sum").back(),
                  "Input iA lost " + std::to_string(20 - fifo) +
                      " of 20 elements in this run: raise w.oCount.fifosize (" +
                      std::to_string(fifo) + "), or read it with a NeverSkippingReader.");
    }
}

TEST_F(TestPackage, InputSubsamplingKeepsOneElementInSoMany) {
    engine.Create("reactive_sum", "sum");
    // Counting begins with the first element, so a value of 2 keeps elements 1, 3 and 5 of the
    // five pushed below and gives three reactions.
    ASSERT_TRUE(engine.SetProperty("sum.iA.subsampling", "2"));
    engine.StartStepping();
    engine.Push("sum.iB", 0, {0.0});
    engine.Push("sum.iC", 0, {0.0});
    for (int i = 1; i <= 5; ++i) engine.Push("sum.iA", i, {static_cast<double>(i)});
    EXPECT_EQ(engine.StepUntilIdle("sum"), 3);
    std::vector<std::string> taken;
    for (const std::string& text : engine.ReportTexts("sum")) {
        if (text.starts_with("t=")) taken.push_back(text);
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"t=1 a=1", "t=3 a=3", "t=5 a=5"}));
}

TEST_F(TestPackage, APublishedElementIsSharedByEveryReader) {
    engine.Create("writer", "w");
    engine.Create("probe_props", "p1");
    engine.Create("probe_props", "p2");
    engine.Connect("w.oCount", "p1.iValue");
    engine.Connect("w.oCount", "p2.iValue");
    engine.StartStepping();
    engine.Push("w.iGo", 1, {4});
    EXPECT_TRUE(engine.Step("w"));
    EXPECT_TRUE(engine.Step("p1"));
    EXPECT_TRUE(engine.Step("p2"));
    const auto first = Lines("p1"), second = Lines("p2");
    // Guards the size minus 2 below, which would wrap around on a shorter list because the size is
    // unsigned.
    ASSERT_GE(first.size(), 2u);
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(first[first.size() - 2], "0:value 4");
    EXPECT_TRUE(first.back().starts_with("0:element at 0x")) << first.back();
    // The last report holds the address of the element each reader received. Equal addresses mean
    // one shared element and not a copy per reader.
    EXPECT_EQ(first.back(), second.back());
}

TEST_F(Writer, PublishesImagesInTheEnginesOwnBuffers) {
    // Build is not used here, since it watches oCount and connects it to sum, while this mode
    // writes to oImage.
    engine.Create("writer", "w");
    ASSERT_TRUE(engine.SetProperty("w.mode", "image"));
    engine.Watch("w.oImage");
    engine.StartStepping();
    engine.Push("w.iGo", 9, {10});
    EXPECT_TRUE(engine.Step("w"));
    const auto published = engine.Published("w.oImage");
    ASSERT_EQ(published.size(), 1u);
    const cv::Mat& image = published[0].image;
    ASSERT_EQ(image.type(), CV_8UC3);
    ASSERT_EQ(image.size(), cv::Size(4, 2));
    // OpenCV takes a size as width and height but a pixel as row and column. The end of row 0 and
    // the start of row 1 are compared because a wrong row length would show there.
    EXPECT_EQ(image.at<cv::Vec3b>(0, 3), cv::Vec3b(10, 10, 10));
    EXPECT_EQ(image.at<cv::Vec3b>(1, 0), cv::Vec3b(11, 11, 11));
    EXPECT_EQ(published[0].timestamp, 9);
}

TEST_F(Writer, SizesPlanarImageBuffersForEveryPlaneWhenTheHeaderLeavesTheSizeOut) {
    engine.Create("writer", "w");
    ASSERT_TRUE(engine.SetProperty("w.mode", "planar_image"));
    engine.Watch("w.oImage");
    engine.StartStepping();
    engine.Push("w.iGo", 9, {10});
    EXPECT_TRUE(engine.Step("w"));
    const auto published = engine.Published("w.oImage");
    ASSERT_EQ(published.size(), 1u);
    // The planes one under the other: three planes of two rows.
    const cv::Mat& image = published[0].image;
    ASSERT_EQ(image.type(), CV_8UC1);
    ASSERT_EQ(image.size(), cv::Size(4, 6));
    for (int row = 0; row < 6; ++row) {
        // The planes start at 10, 20 and 30, and the second row of each is one higher, so the six
        // rows read 10, 11, 20, 21, 30 and 31. A plane out of place would change the sequence.
        const int expected = 10 + 10 * (row / 2) + row % 2;
        EXPECT_EQ(image.at<unsigned char>(row, 0), expected) << row;
        EXPECT_EQ(image.at<unsigned char>(row, 3), expected) << row;
    }
}

TEST_F(Writer, RefusesAnImageHeaderWhoseRowsNoImageSizeCounts) {
    engine.Create("writer", "w");
    ASSERT_TRUE(engine.SetProperty("w.mode", "huge_image"));
    engine.StartStepping();
    // The refusal comes at the start, before any element is pushed, and it ends the component.
    EXPECT_FALSE(engine.IsRunning("w"));
    const std::vector<std::string> expected = {
        "2:The image header for w.oImage describes more pixels than an image size of 2147483647 "
        "bytes holds."};
    EXPECT_EQ(Lines("w"), expected);
}

TEST_F(TestPackage, TheHarnessFeedsImagesWithPaddedRows) {
    engine.Create("image_probe", "camera");
    engine.StartStepping();
    // Two rows of three pixels with three channels give 9 bytes of data per row. The probe reports
    // a step of 16, so the rows it receives are padded.
    cv::Mat image(2, 3, CV_8UC3, cv::Scalar(1, 2, 3));
    // The last pixel differs from the rest: it is reached correctly only if the step is used to
    // find row 1.
    image.at<cv::Vec3b>(1, 2) = cv::Vec3b(30, 20, 10);
    engine.PushImage("camera.iImage", 42, image);
    EXPECT_TRUE(engine.Step("camera"));
    EXPECT_EQ(engine.ReportTexts("camera"),
              std::vector<std::string>{"t=42 3x2 channels 3 step 16 BGR last pixel 30,20,10"});
}

TEST_F(TestPackage, TheHarnessFeedsEmptyVectorsAndTexts) {
    engine.Create("sequence", "values");
    engine.Create("triggered_join", "join");
    engine.StartStepping();
    // An empty vector is still an element: it causes a reaction, which the sequence component
    // counts as taken and empty.
    engine.Push("values.iValue", 1, {});
    engine.Push("join.iX", 1, {2});
    engine.Push("join.iY", 1, {3});
    engine.PushBytes("join.iText", 2, "");
    // A default string_view has a null data pointer, unlike the empty literal above; both must
    // arrive as empty text.
    engine.PushBytes("join.iText", 3, std::string_view());
    EXPECT_TRUE(engine.Step("values"));
    EXPECT_EQ(engine.StepUntilIdle("join"), 2);
    engine.StopStepping();
    EXPECT_EQ(Lines("values"), std::vector<std::string>{"0:taken 1, empty 1, out of order 0"});
    // The two spaces after the time enclose the empty text, and both empty texts worked as
    // triggers.
    EXPECT_EQ(Lines("join"), (std::vector<std::string>{"0:t=2  x=2 y=3", "0:t=3  x=2 y=3"}));
}

TEST_F(TestPackage, TheHarnessRefusesConnectedInputsAndOtherTypes) {
    engine.Create("writer", "w");
    engine.Create("reactive_sum", "sum");
    engine.Create("triggered_join", "join");
    engine.Connect("w.oCount", "sum.iA");
    // An input fed by a connection cannot be fed by hand as well. The next line fails for another
    // reason: iB is free but does not hold bytes.
    EXPECT_THROW(engine.Push("sum.iA", 0, {1}), std::invalid_argument);
    EXPECT_THROW(engine.PushBytes("sum.iB", 0, "text"), std::invalid_argument);
    struct Case {
        std::string output, input, text;
    };
    // The second case relies on the connection made above. The others fail on the element type or
    // on a name that does not exist.
    const Case cases[] = {
        {"w.oCount", "join.iText",
         "Cannot connect w.oCount to join.iText: their element types differ."},
        {"w.oCount", "sum.iA", "sum.iA is already connected."},
        {"w.oNothing", "sum.iB", "Unknown output: w.oNothing"},
        {"w.oCount", "sum.iNothing", "Unknown input: sum.iNothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + " " + c.input);
        ExpectThrowWithText<std::invalid_argument>([&] { engine.Connect(c.output, c.input); },
                                                   c.text);
    }
}

// --- Life cycle

TEST_F(TestPackage, StopSelfInBirthSkipsTheRestOfBirthAndDeathStillRuns) {
    engine.Create("lifecycle", "l");
    ASSERT_TRUE(engine.SetProperty("l.birth", "stop"));
    engine.StartStepping();
    EXPECT_FALSE(engine.IsRunning("l"));
    // Stepping a component that has already stopped does no harm and returns false.
    EXPECT_FALSE(engine.Step("l"));
    // Death reports that there was no reader, which shows that Birth was left at the stop request.
    const std::vector<std::string> expected = {"0:Birth", "0:Death without a reader"};
    EXPECT_EQ(Lines("l"), expected);
}

TEST_F(TestPackage, DeathRunsAfterAFailedBirth) {
    struct Case {
        std::string how, report;
    };
    // An ordinary exception is reported with the prefix "Birth failed:". A host error has been
    // reported where it arose, so no second line is added for it.
    const Case cases[] = {
        {"throw", "2:Birth failed: Birth failed on purpose"},
        {"host_error", "2:Unknown property name: missing"},
    };
    for (const Case& c : cases) {
        const std::string name = "l_" + c.how;
        engine.Create("lifecycle", name);
        ASSERT_TRUE(engine.SetProperty(name + ".birth", c.how));
    }
    // Both components start in the same run, so this also shows that one failed Birth does not
    // keep the other component from being started.
    engine.StartStepping();
    for (const Case& c : cases) {
        const std::string name = "l_" + c.how;
        EXPECT_FALSE(engine.IsRunning(name));
        const std::vector<std::string> expected = {"0:Birth", c.report, "0:Death without a reader"};
        EXPECT_EQ(Lines(name), expected) << c.how;
    }
}

TEST_F(TestPackage, StopSelfInTheDataCallbackEndsTheRun) {
    engine.Create("lifecycle", "l");
    engine.StartStepping();
    engine.Push("l.iIn", 1, {-1});
    engine.Push("l.iIn", 2, {5});
    // The value -1 is handled and reported, yet Step returns false because the component stopped
    // itself during the reaction. The 5 behind it is never delivered.
    EXPECT_FALSE(engine.Step("l"));
    EXPECT_FALSE(engine.IsRunning("l"));
    const std::vector<std::string> expected = {"0:Birth", "0:value -1",
                                               "0:Death after a Birth that ran"};
    EXPECT_EQ(Lines("l"), expected);
}

// Component threads, which the engine names "maps <instance>".
std::size_t ThreadCount() {
    std::size_t count = 0;
    // On Linux this directory has one entry per thread of the process, and the comm file in it
    // holds the thread's name.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        // If a thread ends between the listing and this read, the name stays empty and the thread
        // is not counted.
        std::getline(comm, name);
        if (name.starts_with("maps ")) ++count;
    }
    return count;
}

// The kernel lists a joined thread for a moment after pthread_join returns: give it that moment.
// A thread that was never joined keeps the count up and fails the test.
std::size_t ThreadCountOnceJoinedThreadsAreGone(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t count = ThreadCount();
    // Returns as soon as the count fits. After five seconds it gives up and returns the last
    // count, so a failing test shows how many threads were left.
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        count = ThreadCount();
    }
    return count;
}

TEST_F(TestPackage, StopWakesAWaitingReaderAndLeavesNoThreadBehind) {
    TempDir dir;
    // The header names the output, oIn, that is connected below. The single row sends 5 at time 0,
    // after which the player has nothing more to send.
    WriteFile(dir / "in.csv", "timestamp,oIn\n0,5\n");
    engine.Create("csv_player", "source");
    ASSERT_TRUE(engine.SetProperty("source.file", (dir / "in.csv").string()));
    engine.Create("lifecycle", "l");
    engine.Connect("source.oIn", "l.iIn");
    // Ends once the player has stopped and l waits for more.
    engine.RunUntilSourcesEnd();
    EXPECT_FALSE(engine.Running());
    EXPECT_EQ(ThreadCountOnceJoinedThreadsAreGone(0), 0u);
    // The value 5 is handled before the stop, and Death still runs on a component whose reader was
    // waiting for input.
    const std::vector<std::string> expected = {"0:Birth", "0:value 5",
                                               "0:Death after a Birth that ran"};
    EXPECT_EQ(Lines("l"), expected);
}

TEST_F(TestPackage, ATimedRunStopsEveryComponent) {
    engine.Create("lifecycle", "l");
    engine.Create("reactive_sum", "sum");
    // Neither component is ever fed, so both are waiting when the time is up and have to be woken
    // to stop.
    engine.RunFor(std::chrono::milliseconds(5));
    EXPECT_EQ(ThreadCountOnceJoinedThreadsAreGone(0), 0u);
    const std::vector<std::string> expected = {"0:Birth", "0:Death after a Birth that ran"};
    EXPECT_EQ(Lines("l"), expected);
    // A second run starts again from Birth.
    engine.RunFor(std::chrono::milliseconds(1));
    // Birth and Death from each of the two runs make four reports.
    EXPECT_EQ(Lines("l").size(), 4u);
}

TEST_F(TestPackage, RunUntilSourcesEndNeedsAPlayer) {
    engine.Create("lifecycle", "l");
    try {
        // Without a player nothing would mark the end of the run, so the call throws at once
        // instead of waiting.
        engine.RunUntilSourcesEnd();
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "The diagram has no player to wait for.");
    }
}

}  // namespace
