/*
 * Turns a seed into the text of an operator script, one command per line. One generator feeds
 * every choice, so an added or dropped draw shifts whatever the seed gives after it. Actions that
 * need a file choice or an answer queue it ahead of the click it is meant for, and all lines go
 * into one string that is handed over at the end.
 */
#include "support/random_session.h"

#include <array>
#include <random>
#include <string>

namespace orv {

namespace {

class SessionWriter {
public:
    SessionWriter(std::uint32_t seed, const std::filesystem::path& fixtures)
        : random_(seed), dir_(fixtures.string()) {}

    std::string take() { return std::move(script_); }

    void action() {
        // Twelve equal chances: a case with two labels comes up 2 times in 12, the others once,
        // and 11 falls to the default.
        switch (pick(12)) {
        case 0: chooseFile(); break;
        case 1:
        case 2: scatterPlot(); break;
        case 3: histPlot(); break;
        case 4:
        case 5: drag(); break;
        case 6: line("click Button7"); break;
        case 7: seriesRun(); break;
        case 8: save(); break;
        case 9: line(pick(2) ? "click Button6" : "click Button9"); break;
        case 10: line("click Button11"); break;
        default: line("edit " + dir_ + "/typed" + std::to_string(pick(100))); break;
        }
    }

private:
    // Gives 0 to n - 1, both ends included; n must be at least 1.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    void line(const std::string& text) { script_ += text + '\n'; }

    std::string anyFile() {
        static constexpr std::array files = {"run001.bin", "run002.bin", "run003.bin", "b8run001.bin",
                                             "series/s002.bin", "series/t002.bin", "missing.bin",
                                             "no-such-folder/run001.bin", "series"};
        return dir_ + "/" + files[static_cast<std::size_t>(pick(static_cast<int>(files.size())))];
    }

    void answer() {
        static constexpr std::array answers = {"1", "2", "3", "4", "5", " 2", "+1", "$3", "0", "21", "-1",
                                               "x", "12a", "", "7", "20", "6"};
        if (pick(10) == 0)
            line("answer-cancel");
        else
            line(std::string("answer ") + answers[static_cast<std::size_t>(pick(static_cast<int>(answers.size())))]);
    }

    // From 100 below zero to 99 past the size: 361 gives -100 to 460.
    std::string coordinate(int size) { return std::to_string(pick(size + 200) - 100); }

    void chooseFile() {
        if (pick(6) == 0)
            line("open-cancel");
        else
            line("open " + anyFile());
        line("click Button1");
    }

    void scatterPlot() {
        answer();
        answer();
        line("click Button4");
    }

    void histPlot() {
        answer();
        line("click Button5");
    }

    void drag() {
        const char* buttons[] = {"", " right", " middle"};
        line("press " + coordinate(361) + " " + coordinate(321) + buttons[pick(3)]);
        // Drawn once, 0 to 4 moves; with 0 the release follows the press directly.
        for (int moves = pick(5); moves > 0; --moves)
            line("move " + coordinate(361) + " " + coordinate(321));
        line("release " + coordinate(361) + " " + coordinate(321));
    }

    void seriesRun() {
        if (pick(5) == 0) {
            line("open-cancel");
        } else {
            line("open " + dir_ + (pick(2) ? "/series/s001.bin" : "/series/t001.bin"));
            const int start = pick(8) - 2;
            line("answer " + std::to_string(start));
            // The end lies from one below the start to four above it: a start of 3 gives 2 to 7,
            // and 2 makes the range run backwards.
            line("answer " + std::to_string(start + pick(6) - 1));
            // Queued for the parameter prompt, which comes only when a file of
            // the range exists; an unused answer waits for the next prompt.
            answer();
        }
        line("click Button8");
    }

    void save() {
        switch (pick(4)) {
        case 0: line("save " + dir_ + "/saved.jpg"); break;
        case 1: line("save " + dir_ + "/saved"); break;
        case 2: line("save " + dir_ + "/no-such-folder/saved.jpg"); break;
        default:
            // The answer after a cancelled save, if nothing here asks for it, stays queued for a
            // later prompt.
            line("save-cancel");
            answer();
            break;
        }
        line("click Button10");
    }

    std::mt19937 random_;
    std::string dir_;
    std::string script_;
};

} // namespace

// With zero or fewer actions the loop is skipped and the script is empty.
std::string randomSession(std::uint32_t seed, int actions, const std::filesystem::path& fixtures) {
    SessionWriter writer(seed, fixtures);
    for (int i = 0; i < actions; ++i)
        writer.action();
    return writer.take();
}

} // namespace orv
