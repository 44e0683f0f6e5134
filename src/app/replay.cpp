/*
 * Replays a text script against a TForm2 that needs no display. runReplay cuts the script into
 * lines and gives each to ReplaySession::runLine, which passes the ones that are neither blank nor
 * comments to runAction; that either queues a dialog or prompt answer on the ScriptedPlatform or
 * drives the form directly. An answer has to be queued before the click that asks for it, because
 * the click runs its handler before the next line is read. A ScriptError from the helpers climbs
 * to runReplay, which returns 2 without reaching writeOutputs.
 */
#include "app/replay.h"

#include "app/form2.h"
#include "base/run_error.h"
#include "base/version.h"
#include "image/picture_file.h"
#include "ui/scripted_platform.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace orv {

namespace {

// Splits at runs of spaces and tabs, so " 10\t20 " gives "10" and "20" and never an empty word.
// The words are views into text, which must outlive them.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        const std::size_t begin = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t')
            ++i;
        // Trailing blanks bring begin to the end of the text; without this test they would add an
        // empty word.
        if (i > begin)
            words.push_back(text.substr(begin, i - begin));
    }
    return words;
}

// from_chars takes a leading minus but no plus sign. The whole word has to be used up: "12x" stops
// at the x and 99999999999 does not fit 32 bits, so both are refused.
std::int32_t coordinate(std::string_view word) {
    std::int32_t value = 0;
    const char* last = word.data() + word.size();
    const auto [end, error] = std::from_chars(word.data(), last, value);
    if (error != std::errc() || end != last)
        throw ScriptError("not a whole number: " + std::string(word));
    return value;
}

struct MouseArgs {
    std::int32_t x;
    std::int32_t y;
    MouseButton button;
};

// The word count is checked before words[0] and words[1] are read, so an empty argument also ends
// in the "expected" message. With takesButton false a third word is refused, which is why "move 5
// 6 left" fails.
MouseArgs mouseArgs(std::string_view argument, bool takesButton) {
    const auto words = splitWords(argument);
    if (words.size() < 2 || words.size() > (takesButton ? 3U : 2U))
        throw ScriptError(takesButton ? "expected X Y [left|right|middle]" : "expected X Y");
    MouseArgs args{coordinate(words[0]), coordinate(words[1]), MouseButton::Left};
    if (words.size() == 3) {
        if (words[2] == "right")
            args.button = MouseButton::Right;
        else if (words[2] == "middle")
            args.button = MouseButton::Middle;
        else if (words[2] != "left")
            throw ScriptError("unknown mouse button: " + std::string(words[2]));
    }
    return args;
}

// An empty line counts as blank too, since the search then finds nothing.
bool isBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Only the first space ends the action word, and what follows is kept as it stands: "open my
// run.fcs" gives "open" and "my run.fcs". A tab does not split, and a leading space makes the word
// empty; both end as an unknown line.
void runAction(std::string_view line, TForm2& form, ScriptedPlatform& platform) {
    const auto blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    const bool hasArgument = blank != std::string_view::npos;
    const std::string argument(hasArgument ? line.substr(blank + 1) : std::string_view());

    // A trailing space already counts as an argument, so "close " is refused.
    auto noArgument = [&] {
        if (hasArgument)
            throw ScriptError("'" + std::string(word) + "' takes no argument");
    };
    // "open " has a space but nothing behind it, hence the second test.
    auto needArgument = [&] {
        if (!hasArgument || argument.empty())
            throw ScriptError("'" + std::string(word) + "' needs an argument");
    };

    if (word == "open") {
        needArgument();
        // This only queues the path; the form does nothing until a later click opens the dialog.
        platform.queueOpen(argument);
    } else if (word == "open-cancel") {
        noArgument();
        platform.queueOpen(std::nullopt);
    } else if (word == "save") {
        needArgument();
        platform.queueSave(argument);
    } else if (word == "save-cancel") {
        noArgument();
        platform.queueSave(std::nullopt);
    } else if (word == "answer") {
        // No argument check here: "answer" alone queues an empty text, which differs from the
        // nullopt that answer-cancel queues.
        platform.queueAnswer(argument);
    } else if (word == "answer-cancel") {
        noArgument();
        platform.queueAnswer(std::nullopt);
    } else if (word == "click") {
        needArgument();
        if (!form.click(argument))
        {
            // The click has already been refused; the lookup only picks the message. A name that
            // belongs to a control other than a push button is reported as no such button.
            const ControlSpec* control = findControl(argument);
            throw ScriptError(control && control->kind == ControlKind::PushButton ? "button is hidden: " + argument
                                                                                  : "no such button: " + argument);
        }
    } else if (word == "press") {
        const MouseArgs args = mouseArgs(argument, true);
        // The shift state is 0 for all three mouse actions, as a script line has no way to give
        // one.
        form.mouseDown(args.button, 0, args.x, args.y);
    } else if (word == "move") {
        const MouseArgs args = mouseArgs(argument, false);
        form.mouseMove(0, args.x, args.y);
    } else if (word == "release") {
        const MouseArgs args = mouseArgs(argument, true);
        form.mouseUp(args.button, 0, args.x, args.y);
    } else if (word == "edit") {
        // "edit" alone passes an empty text.
        form.Edit1.setTypedText(argument);
    } else if (word == "close") {
        noArgument();
        form.close();
    } else {
        throw ScriptError("unknown line: " + std::string(line));
    }
}

// The log comes first, and a failure there returns before the picture is tried. Gives false after
// putting the reason on err.
bool writeOutputs(const TForm2& form, const ReplayOptions& options, std::ostream& err) {
    if (!options.logPath.empty()) {
        // Binary mode keeps the line ends exactly as the log pane gives them.
        std::ofstream log(options.logPath, std::ios::binary | std::ios::trunc);
        log << form.Memo1.text();
        // Closing before the test matters: buffered text may reach the disk only now, and a failed
        // flush shows in the stream state.
        log.close();
        if (!log) {
            err << "cannot write the log file " << options.logPath << '\n';
            return false;
        }
    }
    if (!options.picturePath.empty()) {
        // A session that drew no picture is no failure; no picture file is written then.
        if (const Picture* picture = form.Image1.existingPicture()) {
            try {
                savePicture(*picture, options.picturePath);
            } catch (const RunError& error) {
                err << error.message() << '\n';
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool ReplaySession::runLine(std::string_view line) {
    // Scripts with CR LF line ends leave a CR here, which would otherwise become part of a path or
    // button name.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // The blank test comes first because front() must not be called on an empty line. A # counts
    // only in the first column; " # note" goes on to runAction and is refused.
    if (!isBlankLine(line) && line.front() != '#')
        runAction(line, form_, platform_);
    // Asked after every line, since a click on Exit can close the window as well as the close
    // action.
    return !form_.closed();
}

// The first pass lets --help or --version win wherever it stands, even beside a wrong option or as
// the value after --log. If both are given, the earlier one counts.
ReplayCommandLine parseReplayCommandLine(int argc, const char* const* argv) {
    ReplayCommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "--version") {
            line.action = arg == "--help" ? ReplayCommandLine::Action::Help : ReplayCommandLine::Action::Version;
            return line;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The next word is taken as the value whatever it looks like, and a repeated option keeps
        // its last value. As the last word, --log has no value, falls through to the final branch
        // and fails.
        if ((arg == "--log" || arg == "--picture") && i + 1 < argc) {
            (arg == "--log" ? line.options.logPath : line.options.picturePath) = argv[++i];
        } else if (arg == "--no-compensation") {
            line.options.reading.compensate = false;
        } else if (line.scriptPath.empty() && !arg.empty() && arg.front() != '-') {
            // Only the first plain word becomes the script path; a second one, an empty word or an
            // unknown option fails.
            line.scriptPath = arg;
        } else {
            line.action = ReplayCommandLine::Action::Fail;
            return line;
        }
    }
    if (line.scriptPath.empty())
        line.action = ReplayCommandLine::Action::Fail;
    return line;
}

std::string replayUsage() {
    return "usage: orvalent-replay SCRIPT [--log FILE] [--picture FILE] [--no-compensation]\n";
}

std::string replayHelp() {
    return replayUsage() +
           "\n"
           "Runs an operator's session of the orvalent window without a display: the\n"
           "window's own logic carries out SCRIPT, one action a line, and each dialog,\n"
           "prompt and error box the operator would have met is reported as one line\n"
           "on standard output (OPEN, SAVE, PROMPT, ERROR or PRINTER-SETUP, then its\n"
           "texts, separated by tabs).\n"
           "\n"
           "  --log FILE          write the log pane's lines to FILE at the end\n"
           "  --picture FILE      write the picture to FILE at the end, when there is one:\n"
           "                      PNG for a name ending in .png (in any letter case), the\n"
           "                      bitmap for any other name; FILE is replaced only once\n"
           "                      complete, as Save Image replaces it\n"
           "  --no-compensation   read multicolour files with their raw values, not\n"
           "                      corrected by the spillover matrix the file carries\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Script lines:\n"
           "  open PATH           answer the next open-file dialog with PATH\n"
           "  open-cancel         cancel the next open-file dialog\n"
           "  save PATH           answer the next save dialog with PATH\n"
           "  save-cancel         cancel the next save dialog\n"
           "  answer TEXT         answer the next prompt with TEXT\n"
           "  answer-cancel       cancel the next prompt\n"
           "  click ButtonN       press the button of that name\n"
           "  press X Y [BUTTON]  press a mouse button (left, right or middle; left when\n"
           "                      not given) at X, Y on the picture\n"
           "  move X Y            move the mouse to X, Y\n"
           "  release X Y [BUTTON]\n"
           "                      release the mouse button at X, Y\n"
           "  edit TEXT           type TEXT into the file-name box\n"
           "  close               close the window; later lines are not run\n"
           "Blank lines and lines starting with # are skipped.\n"
           "\n"
           "Example, the scatter plot of a file saved as PNG, with the script plot.script\n"
           "holding the two lines \"open run001.fcs\" and \"click Button1\":\n"
           "  orvalent-replay plot.script --log plot.log --picture plot.png\n"
           "Save Events is driven as any save: \"save gated.fcs\", then \"click Button13\"\n"
           "writes the events inside the gate of the file Select File loaded.\n"
           "\n"
           "Exit status: 0 when the script ran to its end, 1 when the log or the picture\n"
           "could not be written, 2 for a usage error or a script error (its reason and\n"
           "line number on standard error, and no file written).\n";
}

std::string replayVersion() { return std::string("orvalent-replay ") + ORVALENT_VERSION + "\n"; }

// Only ScriptError is turned into a status here; other exceptions pass to the caller.
int runReplay(const std::string& script, std::ostream& out, std::ostream& err, const ReplayOptions& options) {
    ReplaySession session(out, options.reading);

    std::size_t lineNumber = 0;
    std::size_t position = 0;
    while (position < script.size()) {
        auto newline = script.find('\n', position);
        // A last line without a newline still runs. For "a\nb" the lines end at 1 and 3, position
        // becomes 2 and then 4, and the loop stops; a final newline adds no extra line.
        if (newline == std::string::npos)
            newline = script.size();
        std::string_view line(script.data() + position, newline - position);
        position = newline + 1;
        // Blank and comment lines are counted too, so the number matches the one an editor shows.
        ++lineNumber;
        try {
            // Closing the window is a normal end: the remaining lines are skipped, but the log and
            // picture are still written.
            if (!session.runLine(line))
                break;
        } catch (const ScriptError& error) {
            // Flushed first so that the report comes before the reason when both streams go to the
            // same terminal.
            out.flush();
            err << "line " << lineNumber << ": " << error.what() << '\n';
            return 2;
        }
    }
    out.flush();
    return writeOutputs(session.form(), options, err) ? 0 : 1;
}

} // namespace orv
