/*
 * Turns the argument vector into a CommandLine and produces the texts printed for help, version
 * and refusals. Parsing and the usage text each set up a fresh parser through the same describe
 * step, so the options listed are the options accepted. The parsed result carries an action, and
 * main acts on that before it creates the application object. A file name passes through the
 * parser as Latin-1 text and leaves as bytes again, to be made absolute in a separate step.
 */
#include "qt/command_line.h"

#include "base/version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <filesystem>

namespace orv {

namespace {

// The static local is built on first call and then shared, so the option registered in describe
// and the one queried after parsing have the same names.
const QCommandLineOption& helpOption() {
    static const QCommandLineOption option(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("Show this help and exit."));
    return option;
}

const QCommandLineOption& noCompensationOption() {
    static const QCommandLineOption option(
        QStringLiteral("no-compensation"),
        QStringLiteral("Show multicolour files with their raw values: do not correct them by the spillover "
                       "matrix the file carries."));
    return option;
}

const QCommandLineOption& versionOption() {
    static const QCommandLineOption option(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                           QStringLiteral("Show the version and exit."));
    return option;
}

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Density scatter plots, histograms and gated statistics of flow-cytometry list-mode (FCS) "
                       "files.\nSave Events writes the events inside the gate as a new FCS file: the source's own "
                       "event bytes and keyword text, with only the event count, the offsets and the origin set "
                       "anew and the gate recorded."));
    parser.addOption(helpOption());
    parser.addOption(versionOption());
    parser.addOption(noCompensationOption());
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("An FCS file to open at start, as Select File does."),
                                 QStringLiteral("[FILE]"));
}

} // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    // Each byte one character: a file name comes back exactly as given,
    // whatever its encoding. The options themselves are plain ASCII.
    QStringList arguments{QStringLiteral("orvalent")};
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLatin1(argv[i]);

    QCommandLineParser parser;
    describe(parser);
    CommandLine line;
    // parse() reports failure through its return value, whereas process() would print and exit by
    // itself. An unknown option is refused here even beside --help.
    if (!parser.parse(arguments)) {
        line.action = CommandLine::Action::Fail;
        line.error = parser.errorText();
        return line;
    }
    // Help wins over version, and both come before the FILE checks: "--help a b" shows the help
    // rather than failing.
    if (parser.isSet(helpOption())) {
        line.action = CommandLine::Action::Help;
        return line;
    }
    if (parser.isSet(versionOption())) {
        line.action = CommandLine::Action::Version;
        return line;
    }
    line.reading.compensate = !parser.isSet(noCompensationOption());
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        line.action = CommandLine::Action::Fail;
        line.error = QStringLiteral("Only one FILE can be opened.");
        return line;
    }
    if (!files.isEmpty()) {
        // An empty name must be refused, since an empty line.file means that no file was given.
        if (files.first().isEmpty()) {
            line.action = CommandLine::Action::Fail;
            line.error = QStringLiteral("The FILE name is empty.");
            return line;
        }
        // Reverses fromLatin1 above: byte 0xE9 became U+00E9 and becomes 0xE9 again.
        line.file = files.first().toLatin1().toStdString();
    }
    return line;
}

QString usageText() {
    QCommandLineParser parser;
    describe(parser);
    // Without an application object the parser cannot name the program.
    QString text = parser.helpText();
    // Replaces the first line up to its line break, which stays.
    text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: orvalent [options] [FILE]"));
    return text;
}

QString helpText() {
    return usageText() + QStringLiteral("\n"
                                        "Example, a file opened as the window starts:\n"
                                        "  orvalent data/run001.fcs\n"
                                        "\n"
                                        "Exit status: 0 when the window was closed, and after --help or --version;\n"
                                        "2 for an unknown option or more than one FILE.\n");
}

QString versionText() { return QStringLiteral("orvalent " ORVALENT_VERSION "\n"); }

// The tidying is purely textual and follows no symbolic links: in /data, "../a/./b.fcs" gives
// "/a/b.fcs".
std::string absoluteFileName(const std::string& name) {
    return std::filesystem::absolute(std::filesystem::path(name)).lexically_normal().string();
}

} // namespace orv
