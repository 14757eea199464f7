/*
 * Checks how a diagram script becomes a list of statements and how a refused one is reported.
 * Parsing comes first and turns the text into kinds, arguments and line numbers; running then
 * applies the parsed statements to an engine. Errors from both stages arrive as ScriptError, whose
 * text starts with the file path and line, so the tests compare whole messages.
 */
#include "diagram_script.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

using maps_run::ParseDiagramScript;
using maps_run::ScriptError;
using maps_run::Statement;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(DiagramScript, ReadsEveryStatement) {
    TempDir dir;
    WriteFile(dir / "d.diagram",
              "# a diagram\n"
              "\n"
              "load pkg/test.pck\n"
              "component csv_player source\n"
              "set source.file ${SCRIPT_DIR}/a b.csv\n"
              "set source.label\n"
              "connect source.oA sum.iA\n"
              "run for 250ms\n"
              "run for 2s\n"
              "run for 4611686018427387us\n"
              "run until sources end\n");
    const auto statements = ParseDiagramScript(dir / "d.diagram");
    using Kind = Statement::Kind;
    // The parser leaves ${SCRIPT_DIR} unexpanded and keeps the space in a value. A set without a
    // value yields an empty second argument. Durations become microsecond counts in text: 250ms
    // gives 250000.
    const std::vector<std::pair<Kind, std::vector<std::string>>> expected = {
        {Kind::Load, {"pkg/test.pck"}},
        {Kind::Component, {"csv_player", "source"}},
        {Kind::Set, {"source.file", "${SCRIPT_DIR}/a b.csv"}},
        {Kind::Set, {"source.label", ""}},
        {Kind::Connect, {"source.oA", "sum.iA"}},
        {Kind::RunFor, {"250000"}},
        {Kind::RunFor, {"2000000"}},
        {Kind::RunFor, {"4611686018427387"}},
        {Kind::RunUntilSourcesEnd, {}},
    };
    ASSERT_EQ(statements.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(statements[i].kind, expected[i].first) << i;
        EXPECT_EQ(statements[i].arguments, expected[i].second) << i;
    }
    EXPECT_EQ(statements[0].line, 3);
}

TEST(DiagramScript, RefusesMalformedStatementsWithTheirLine) {
    struct Case {
        std::string line, error;
    };
    // The duration cases start one microsecond above the longest accepted value. The later ones
    // would overflow a signed 64-bit count when scaled to microseconds, or do not fit one as
    // written.
    const Case cases[] = {
        {"frobnicate x", "unknown statement frobnicate"},
        {"load", "expected: load PACKAGE"},
        {"component csv_player", "expected: component MODEL INSTANCE"},
        {"set nodot value", "expected: set INSTANCE.PROPERTY VALUE"},
        {"connect a.oX", "expected: connect INSTANCE.OUTPUT INSTANCE.INPUT"},
        {"run for 2 minutes", "expected: run for DURATION, or run until sources end"},
        {"run for 2min", "invalid duration 2min (write 250ms, 2s, 10us)"},
        {"run until the end", "expected: run for DURATION, or run until sources end"},
        {"run for 4611686018427388us",
         "duration 4611686018427388us too long (at most 4611686018s)"},
        {"run for 9223372036854775807us",
         "duration 9223372036854775807us too long (at most 4611686018s)"},
        {"run for 9223372036854776ms",
         "duration 9223372036854776ms too long (at most 4611686018s)"},
        {"run for 9223372036854775807s",
         "duration 9223372036854775807s too long (at most 4611686018s)"},
        {"run for 99999999999999999999us",
         "duration 99999999999999999999us too long (at most 4611686018s)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto file = dir / "bad.diagram";
        WriteFile(file, "# first\n" + c.line + "\n");
        try {
            ParseDiagramScript(file);
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << c.line;
        } catch (const ScriptError& error) {
            EXPECT_EQ(error.what(), file.string() + ":2: " + c.error);
        }
    }
}

TEST(DiagramScript, AStatementTheEngineRefusesStopsTheScriptWithItsLine) {
    TempDir dir;
    const auto file = dir / "d.diagram";
    WriteFile(file, "component csv_player source\ncomponent nothing x\n");
    MAPS::Engine engine(false);
    try {
        // Both lines parse; only the engine knows that the second model does not exist.
        maps_run::RunDiagramScript(file, ParseDiagramScript(file), engine);
        FAIL();
    } catch (const ScriptError& error) {
        EXPECT_EQ(error.what(), file.string() + ":2: Unknown model: nothing");
    }
}

}  // namespace
