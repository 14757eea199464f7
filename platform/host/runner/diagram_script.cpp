/*
 * Turns a line-based diagram script into a list of statements and replays that list on a MAPS
 * engine. Parsing reads the whole file and checks its syntax before it returns anything, so a
 * malformed line yields no list at all. Each statement carries its kind, its arguments as strings
 * and its line number, which lets a failure during the replay point at the script line just as a
 * syntax error does. The replay follows script order, and the first failure ends it with the
 * effects of earlier statements still in the engine.
 */
#include "diagram_script.h"

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>

namespace maps_run {

namespace {

// Replaced by the script's absolute folder in the values of set statements, at replay time; the
// parser keeps it as written.
const std::string kScriptDir = "${SCRIPT_DIR}";

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// The engine waits on a nanosecond clock from its current time: half its range leaves room for
// that time (about 146 years).
constexpr long long kLongestRun = std::chrono::nanoseconds::max().count() / 1000 / 2;

// "250ms", "2s", "1500us" in microseconds; -1 when malformed, -2 when longer than kLongestRun.
long long ParseDuration(const std::string& text) {
    // The order matters: "us" and "ms" also end in "s", so with "s" first, "250ms" would leave
    // "250m" and be rejected.
    static const std::pair<const char*, long long> units[] = {
        {"us", 1}, {"ms", 1000}, {"s", 1000000}};
    for (const auto& [unit, scale] : units) {
        const std::string suffix = unit;
        if (text.size() <= suffix.size() || !text.ends_with(suffix)) continue;
        const std::string number = text.substr(0, text.size() - suffix.size());
        long long value = 0;
        const char* end = number.data() + number.size();
        const auto [stop, error] = std::from_chars(number.data(), end, value);
        // Digits that overflow long long but run right up to the unit are a well-formed number, so
        // they count as too long rather than malformed.
        if (error == std::errc::result_out_of_range && stop == end) return -2;
        if (error != std::errc() || stop != end || value < 0) return -1;
        // Dividing the limit instead of multiplying the value keeps the check itself from
        // overflowing. "250ms" gives 250 * 1000 = 250000.
        return value > kLongestRun / scale ? -2 : value * scale;
    }
    return -1;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, since that would match at every
// position and never end.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

}  // namespace

std::vector<Statement> ParseDiagramScript(const std::filesystem::path& script) {
    std::ifstream in(script);
    if (!in) throw ScriptError(script.string() + ": cannot read the diagram script");
    std::vector<Statement> statements;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so reported numbers match what an editor shows.
        ++number;
        // Files with Windows line endings leave a carriage return here, which would otherwise end
        // up in the value of a set statement.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0][0] == '#') continue;
        // It always throws, so the code after a failed check can rely on the words it indexes.
        auto fail = [&](const std::string& message) {
            throw ScriptError(script.string() + ":" + std::to_string(number) + ": " + message);
        };
        const std::string& keyword = words[0];
        if (keyword == "load") {
            if (words.size() != 2) fail("expected: load PACKAGE");
            statements.push_back({Statement::Kind::Load, {words[1]}, number});
        } else if (keyword == "component") {
            if (words.size() != 3) fail("expected: component MODEL INSTANCE");
            statements.push_back({Statement::Kind::Component, {words[1], words[2]}, number});
        } else if (keyword == "set") {
            if (words.size() < 2 || words[1].find('.') == std::string::npos) {
                fail("expected: set INSTANCE.PROPERTY VALUE");
            }
            // The value is the rest of the line after one blank, kept as written.
            const std::size_t name = line.find(words[1]);
            const std::size_t after = name + words[1].size();
            const std::string value = after < line.size() ? line.substr(after + 1) : "";
            statements.push_back({Statement::Kind::Set, {words[1], value}, number});
        } else if (keyword == "connect") {
            if (words.size() != 3) fail("expected: connect INSTANCE.OUTPUT INSTANCE.INPUT");
            statements.push_back({Statement::Kind::Connect, {words[1], words[2]}, number});
        } else if (keyword == "run") {
            if (words.size() == 3 && words[1] == "for") {
                const long long duration = ParseDuration(words[2]);
                if (duration == -2) {
                    fail("duration " + words[2] + " too long (at most " +
                         std::to_string(kLongestRun / 1000000) + "s)");
                }
                if (duration < 0) fail("invalid duration " + words[2] + " (write 250ms, 2s, 10us)");
                // Stored as a count of microseconds, so "2s" becomes "2000000", which the replay
                // reads back as a number.
                statements.push_back({Statement::Kind::RunFor, {std::to_string(duration)}, number});
            } else if (words.size() == 4 && words[1] == "until" && words[2] == "sources" &&
                       words[3] == "end") {
                statements.push_back({Statement::Kind::RunUntilSourcesEnd, {}, number});
            } else {
                fail("expected: run for DURATION, or run until sources end");
            }
        } else {
            fail("unknown statement " + keyword);
        }
    }
    return statements;
}

void RunDiagramScript(const std::filesystem::path& script, const std::vector<Statement>& statements,
                      MAPS::Engine& engine) {
    // Made absolute so that relative packages and the folder marker resolve against the script's
    // location, not the current directory.
    const std::filesystem::path folder = std::filesystem::absolute(script).parent_path();
    for (const Statement& statement : statements) {
        const std::string where = script.string() + ":" + std::to_string(statement.line) + ": ";
        const auto& arguments = statement.arguments;
        try {
            switch (statement.kind) {
                case Statement::Kind::Load: {
                    std::filesystem::path package = arguments[0];
                    if (package.is_relative()) package = folder / package;
                    engine.LoadPackage(package);
                    break;
                }
                case Statement::Kind::Component:
                    engine.Create(arguments[0], arguments[1]);
                    break;
                case Statement::Kind::Set:
                    // A refusal comes back as false, not as an exception; throwing here sends it
                    // through the handler below, which adds the script position.
                    if (!engine.SetProperty(
                            arguments[0], ReplaceAll(arguments[1], kScriptDir, folder.string()))) {
                        throw std::runtime_error("the engine refused the value of " + arguments[0]);
                    }
                    break;
                case Statement::Kind::Connect:
                    engine.Connect(arguments[0], arguments[1]);
                    break;
                case Statement::Kind::RunFor:
                    engine.RunFor(std::chrono::microseconds(std::stoll(arguments[0])));
                    break;
                case Statement::Kind::RunUntilSourcesEnd:
                    engine.RunUntilSourcesEnd();
                    break;
            }
        } catch (const ScriptError&) {
            // Passed on unchanged, so that a message of this type does not get a second position
            // in front of it.
            throw;
        } catch (const std::exception& error) {
            throw ScriptError(where + error.what());
        }
    }
}

}  // namespace maps_run
