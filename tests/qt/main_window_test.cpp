// The window program as the operator meets it: the real window and the real
// Qt dialogs, offscreen. Each dialog is answered by a scripted step that runs
// once the dialog is up, inside its own event loop. The suite runs at the
// screen densities 1, 1.25 and 2 (QT_SCALE_FACTOR); positions the operator points
// at are window pixels, and the picture has `ratio` pixels to each of them.

#include "app/form2.h"
#include "support/fcs_writer.h"
#include "ui/controls.h"
#include "qt/command_line.h"
#include "qt/log_view.h"
#include "qt/main_window.h"
#include "qt/picture_view.h"
#include "qt/qt_platform.h"
#include "qt/qt_text.h"

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace orv;

namespace {

// Runs the program's window and the free functions around it under Qt Test. A window test builds a
// Session, queues one step for each dialog it expects, then acts on a widget; because dialogs run
// nested event loops, the click returns only once they have closed and the code behind it has
// ended. The checks that follow compare the form's own state (Memo1, Image1, the gate store) with
// the widgets and with grabbed pixels. Table tests take their rows from the slot of the same name
// ending in _data. A new Session for each row keeps window state apart, while the icon theme,
// clipboard and cursor belong to the whole process.
const QColor kSkyBlue(166, 202, 240);

// Answers the window's dialogs in the order they come. A dialog with no step
// left is rejected and its title kept, so an unexpected box fails the test
// instead of waiting for an operator.
class DialogScript {
public:
    using Step = std::function<void(QDialog&)>;

    // The platform keeps a callback that holds this object's address, so the script must stay in
    // place and outlive the last dialog the platform may open.
    explicit DialogScript(QtPlatform& platform) {
        platform.setModalRunner([this](QDialog& dialog) { return run(dialog); });
    }

    // Steps are taken first in, first out. A step may capture the test's locals by reference as
    // long as the action that opens its dialog ends before those locals do.
    void expect(Step step) { steps_.push_back(std::move(step)); }
    // Tells that as many dialogs came up as were expected. It does not notice extra ones, so tests
    // pair it with an empty unexpected() list to pin the exact number.
    bool done() const { return steps_.empty(); }
    const QStringList& unexpected() const { return unexpected_; }

private:
    // Stands in for the platform's own way of running a dialog, and its result goes back to the
    // platform as the operator's answer. With an empty script the dialog is never shown.
    int run(QDialog& dialog) {
        if (steps_.empty()) {
            unexpected_ << dialog.windowTitle();
            return QDialog::Rejected;
        }
        // A zero timer fires only once exec() below is turning the event loop, so the step meets a
        // dialog that is already up. With the dialog as context object, the timer is dropped
        // should the dialog be destroyed first. The step is moved into the lambda because its
        // place in the queue is gone by the time it runs.
        QTimer::singleShot(0, &dialog, [&dialog, step = std::move(steps_.front())] {
            step(dialog);
            // A step whose checks failed must not leave the dialog waiting.
            if (dialog.isVisible())
                dialog.reject();
        });
        // Taken off before exec(), so a further dialog opened while this one is still running
        // finds its own step at the front and not this one again.
        steps_.pop_front();
        return dialog.exec();
    }

    std::deque<Step> steps_;
    QStringList unexpected_;
};

// Types a name into Qt's file dialog and presses Enter, as an operator would.
void enterFileName(QDialog& dialog, const std::string& name) {
    // Works on Qt's own file dialog only, which is why Session turns the native ones off; the line
    // edit is found by the object name Qt gives it. A failed check returns from this helper and
    // leaves the dialog open, and DialogScript then rejects it.
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    QVERIFY(files);
    auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->setText(pathToQt(name));
    QTest::keyClick(edit, Qt::Key_Return);
}

// The real window with its own platform, shown offscreen. The error box
// title follows the program file's name; a test binary is named otherwise.
struct Session {
    // The order of these members matters. The script hooks itself into the platform, and the
    // window uses both. They are destroyed in reverse, so the window is gone before the script
    // that answers its dialogs, and the script before the platform that calls it.
    QtPlatform platform;
    DialogScript script{platform};
    MainWindow window{platform, "orvalent"};

    Session() {
        // Qt's own file dialogs, whose widgets a test can fill in.
        platform.setNativeFileDialogs(false);
        // The window has to be shown before a test starts: isVisible() is false for children of a
        // hidden window, and the checks on visibility and focus depend on it.
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the window was never exposed");
    }

    // Device pixels to a window pixel.
    qreal ratio() const { return window.devicePixelRatio(); }

    // Looks a widget up by object name at any depth, so controls inside the scroll area are found
    // too. The result is null when no widget has the name or when it is of another class than
    // Widget.
    template <class Widget = QWidget> Widget* control(std::string_view name) {
        return window.findChild<Widget*>(latin1ToQt(name));
    }

    // Returns after the button's handler has ended, including the dialogs it opened, so the
    // results can be checked on the next line without waiting.
    void click(std::string_view button) { QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton); }

    // The area as the screen shows it, one image pixel per device pixel.
    QImage shownPicture() {
        // Image equality in Qt also compares the pixel format, so the grab is brought to one fixed
        // format before it is held against pictureImage(). Setting the ratio to 1 changes no
        // pixel, it only removes the scale note that the grab carries.
        QImage shown = control("Image1")->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shown.setDevicePixelRatio(1);
        return shown;
    }
};

// Returns the full path of a file inside dir, so dir must outlive the use of the path. The base
// name counts as well: escapeStopsSeriesRun expects the names of the series to be built from its
// first three letters, as in sam001.bin.
std::string writeSample(const test::TempDir& dir) {
    test::FcsFile file;
    file.events = test::sampleEvents(2000, 5, 1024);
    // A tab and a Latin-1 letter in a keyword reach the log pane as they are.
    file.keywords = {{"$COMMENT", "a\tb\xE9"}};
    const std::string path = dir.file("sample.bin");
    test::writeFcs(path, file);
    return path;
}

// The picture pixel a window position on the picture area lies in.
QPoint picturePoint(QPoint at, qreal ratio) {
    // Rounds down rather than towards zero, so positions left of or above the area stay apart from
    // those inside it. At ratio 1.25 a position of -30 gives -37.5 and lands in pixel -38, where a
    // plain cast would say -37.
    return {static_cast<int>(std::floor(at.x() * ratio)), static_cast<int>(std::floor(at.y() * ratio))};
}

// Opens path through the Select File button and checks that a picture came of it. No step is
// queued for an error box, so a failed read shows up in unexpected().
void loadSample(Session& session, const std::string& path) {
    session.script.expect([&](QDialog& dialog) { enterFileName(dialog, path); });
    session.click("Button1");
    QVERIFY(session.script.done());
    QVERIFY(session.script.unexpected().isEmpty());
    QVERIFY(session.window.form().Image1.existingPicture());
}

// Select File again, checking that the dialog offers path, and cancelled.
void cancelSelectFileOffering(Session& session, const std::string& path) {
    // The caller checks unexpected() itself, since this helper only makes sure that its own dialog
    // appeared.
    session.script.expect([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        QVERIFY(files);
        // value(0) yields an empty string when nothing is selected, so a dialog that offers no
        // name fails the comparison instead of reading past the list.
        QCOMPARE(files->selectedFiles().value(0), pathToQt(path));
        dialog.reject();
    });
    session.click("Button1");
    QVERIFY(session.script.done());
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void windowFollowsControlTable();
    void smallWindowScrolls();
    void nameFilters_data();
    void nameFilters();
    void screenText_data();
    void screenText();
    void pictureColours();
    void selectFileLoadsAndShows();
    void missingFileReachesErrorBox();
    void dragOnPictureSetsGate_data();
    void dragOnPictureSetsGate();
    void inputPrompt_data();
    void inputPrompt();
    void saveImageKeepsNameAndReplaces();
    void printerSetupOpens();
    void exitEndsProgram_data();
    void exitEndsProgram();
    void commandLine_data();
    void commandLine();
    void programAnswersItsCommandLine_data();
    void programAnswersItsCommandLine();
    void fileGivenAtStartIsOpened();
    void fileGivenAtStartIsDrawnBeforeTheWindowShows();
    void droppedFileIsOpened_data();
    void droppedFileIsOpened();
    void logPaneIsReadOnly();
    void logPaneShowsUtf8AsWritten();
    void windowHasTheProgramsIcon();
    void escapeStopsSeriesRun();
    void picturePixels_data();
    void picturePixels();
    void repaintsOnlyWhenThePictureChanges();
};

// Takes the expected places and captions from kControls, the table the window is checked against,
// and holds the real widgets to it one by one. What the table does not say, such as fonts and
// scroll bar rules, is spelled out here for each kind of control.
void MainWindowTest::windowFollowsControlTable() {
    Session session;
    QCOMPARE(session.window.windowTitle(), QStringLiteral("Orvalent 10"));
    // The offscreen platform frames its windows thinly; the outer size counts the frame.
    QCOMPARE(session.window.frameGeometry(), QRect(0, 0, 680, 592));

    // The grab has one pixel per device pixel, so the sample point has to be multiplied by the
    // ratio: at density 2 the position 250,300 is read at 500,600.
    const QImage window = session.window.grab().toImage();
    // Between the button columns and the picture no control covers the client.
    QCOMPARE(QColor(window.pixel(QPoint(250, 300) * session.ratio())), kSkyBlue);

    // These two exist from the start and have their places checked like the others, they are
    // merely not visible yet.
    const QStringList hiddenAtStart{QStringLiteral("Button2"), QStringLiteral("Button12")};
    for (const ControlSpec& control : kControls) {
        const QString name = latin1ToQt(control.name);
        QWidget* widget = session.control(control.name);
        QVERIFY2(widget, qPrintable(name));
        const QRect place(control.left, control.top, control.width, control.height);
        // mapTo() adds up the offsets of the parents in between, so the place is compared in
        // window coordinates even though the controls sit inside a scroll area.
        QCOMPARE(QRect(widget->mapTo(&session.window, QPoint(0, 0)), widget->size()), place);
        QCOMPARE(widget->isVisible(), !hiddenAtStart.contains(name));

        switch (control.kind) {
        case ControlKind::PushButton: {
            auto* button = qobject_cast<QPushButton*>(widget);
            QVERIFY2(button, qPrintable(name));
            QCOMPARE(button->text(), latin1ToQt(control.caption));
            // pixelSize() is -1 for a font given in points, so this also proves that the size was
            // set in pixels and does not follow the screen's dots per inch.
            QCOMPARE(button->font().pixelSize(), 11);
            break;
        }
        case ControlKind::FileNameBox: {
            auto* box = qobject_cast<QLineEdit*>(widget);
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Edit1"));
            QCOMPARE(box->font().pixelSize(), 11);
            break;
        }
        case ControlKind::LogPane: {
            auto* log = qobject_cast<QPlainTextEdit*>(widget);
            QVERIFY(log);
            // The trailing newline leaves one empty block below the last line. Later tests
            // therefore expect one block more than the form has log lines.
            QCOMPARE(log->toPlainText(), QStringLiteral("Memo1\n"));
            QCOMPARE(log->lineWrapMode(), QPlainTextEdit::NoWrap);
            QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(log->font().pixelSize(), 16);
            // font() only repeats what was asked for, while QFontInfo describes the font that was
            // really found on this machine.
            QVERIFY(QFontInfo(log->font()).fixedPitch());
            QVERIFY(log->isReadOnly());
            break;
        }
        case ControlKind::PictureArea: {
            // No picture yet: the area shows the window's background.
            const QImage shown = session.shownPicture();
            // QSize times a factor rounds each side to the nearest whole pixel, which settles the
            // size at density 1.25.
            QCOMPARE(shown.size(), QSize(control.width, control.height) * session.ratio());
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (QColor(shown.pixel(x, y)) != kSkyBlue)
                        QFAIL(qPrintable(QStringLiteral("picture area pixel %1,%2").arg(x).arg(y)));
            break;
        }
        }
    }
}

void MainWindowTest::smallWindowScrolls() {
    Session session;
    // The log pane has scroll bars of its own, but it derives from QAbstractScrollArea and not
    // from QScrollArea, so this search cannot return it by mistake.
    auto* scroll = session.window.findChild<QScrollArea*>();
    QVERIFY(scroll);
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());

    // Smaller than the client in both directions, so both bars are needed. The new layout may
    // arrive with later events, hence the waiting check on the first bar.
    session.window.resize(400, 300);
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(scroll->horizontalScrollBar()->isVisible());
    // The controls keep their places on the scrolled client.
    QCOMPARE(session.control("Memo1")->pos(), QPoint(16, 456));
}

void MainWindowTest::nameFilters_data() {
    // The source format is a row of description and pattern pairs parted by bars, with semicolons
    // between patterns. Each full pair becomes one Qt entry: the description unchanged, then the
    // patterns in brackets with spaces between them.
    QTest::addColumn<QByteArray>("filter");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("none: every file") << QByteArray() << QStringList();
    // The brackets in the description are plain text, so the pattern is added once more. Qt takes
    // the patterns from the brackets at the end of an entry.
    QTest::newRow("description naming its pattern")
        << QByteArray("FCS (*.bin)|*.bin") << QStringList{QStringLiteral("FCS (*.bin) (*.bin)")};
    QTest::newRow("two pairs, several patterns")
        << QByteArray("Pictures|*.bmp;*.jpg|Text|*.txt")
        << QStringList{QStringLiteral("Pictures (*.bmp *.jpg)"), QStringLiteral("Text (*.txt)")};
    // A description with no pattern after it is not a full pair and gives no entry.
    QTest::newRow("description without pattern") << QByteArray("Lone") << QStringList();
}

void MainWindowTest::nameFilters() {
    QFETCH(QByteArray, filter);
    QFETCH(QStringList, entries);
    QCOMPARE(qtNameFilters(filter.toStdString()), entries);
}

void MainWindowTest::screenText_data() {
    // The rules behind the rows: a control byte below 0x20 shows as the Unicode control picture at
    // U+2400 plus its value, so a tab, 0x09, becomes U+2409. Delete becomes U+2421, and the
    // controls from 0x80 to 0x9F become U+FFFD. Other bytes are read as UTF-8 if the whole line is
    // well formed, otherwise as Latin-1.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain line") << QByteArray("Channel Size is      1024")
                                << QStringLiteral("Channel Size is      1024");
    QTest::newRow("empty line") << QByteArray() << QString();
    // The length is given because the constructor would otherwise stop at the NUL and the row
    // would lose its last two bytes.
    QTest::newRow("tab and NUL") << QByteArray("a\tb\0c", 5) << QStringLiteral("a\u2409b\u2400c");
    QTest::newRow("carriage return, escape") << QByteArray("\r\x1B") << QStringLiteral("\u240D\u241B");
    QTest::newRow("delete") << QByteArray("\x7F") << QStringLiteral("\u2421");
    QTest::newRow("C1 control") << QByteArray("\x85") << QStringLiteral("\uFFFD");
    QTest::newRow("Latin-1 letters") << QByteArray("caf\xE9 \xA0\xFF") << QStringLiteral("caf\u00E9 \u00A0\u00FF");
    // A line that is well-formed UTF-8 shows as UTF-8, its controls as above.
    QTest::newRow("UTF-8 stain name") << QByteArray("Alexa Fluor\xE2\x84\xA2 488")
                                      << QStringLiteral("Alexa Fluor\u2122 488");
    QTest::newRow("UTF-8 with a tab") << QByteArray("CD4\t\xC2\xB5m") << QStringLiteral("CD4\u2409\u00B5m");
    QTest::newRow("UTF-8 C1 control") << QByteArray("\xC2\x85") << QStringLiteral("\uFFFD");
    // This character takes two 16-bit units in a QString, so the expected text is built from its
    // 32-bit value.
    QTest::newRow("UTF-8 beyond 16 bits") << QByteArray("\xF0\x9F\x94\xAC") << QString::fromUcs4(U"\U0001F52C", 1);
    // One byte that is not UTF-8 makes the whole line one byte a character.
    QTest::newRow("UTF-8 and a Latin-1 letter") << QByteArray("\xE2\x84\xA2 caf\xE9")
                                                << QStringLiteral("\u00E2\uFFFD\u00A2 caf\u00E9");
    // 0xC3 opens a two-byte sequence whose second byte is not there, so the line is not UTF-8 and
    // the byte shows as the Latin-1 letter.
    QTest::newRow("cut short") << QByteArray("ab\xC3") << QStringLiteral("ab\u00C3");
    // These two bytes would spell a slash in a longer form than needed. UTF-8 forbids that, so
    // they show as two separate characters.
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << QStringLiteral("\u00C0\u00AF");
    // The three bytes would decode to U+D83D, half of a surrogate pair, which UTF-8 does not allow
    // on its own.
    QTest::newRow("surrogate half") << QByteArray("\xED\xA0\xBD") << QStringLiteral("\u00ED\u00A0\u00BD");
    // After 0xF4 the second byte may be at most 0x8F. With 0x90 the line falls back to one byte a
    // character, and 0x90 itself is then a control shown as U+FFFD.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xF4\x90\xA0\xA0") << QStringLiteral("\u00F4\uFFFD\u00A0\u00A0");
}

void MainWindowTest::screenText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // The orv:: prefix is needed because the plain name would find this test slot first. The view
    // is made with an explicit size so that a NUL inside the bytes does not end the line early.
    QCOMPARE(orv::screenText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))), shown);
}

void MainWindowTest::pictureColours() {
    // A picture value holds red in its lowest byte, then green, then blue, the reverse of Qt's own
    // order. So 0x123456 means red 0x56, green 0x34 and blue 0x12, a value in which two swapped
    // channels cannot go unnoticed.
    Picture picture(4, 1);
    picture.setPixel(0, 0, kRed);
    picture.setPixel(1, 0, 0x00FF00);
    picture.setPixel(2, 0, 0xFF0000);
    picture.setPixel(3, 0, 0x123456);
    const QImage image = pictureImage(picture);
    QCOMPARE(image.size(), QSize(4, 1));
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
    QCOMPARE(QColor(image.pixel(1, 0)), QColor(0, 255, 0));
    QCOMPARE(QColor(image.pixel(2, 0)), QColor(0, 0, 255));
    QCOMPARE(QColor(image.pixel(3, 0)), QColor(0x56, 0x34, 0x12));
}

void MainWindowTest::selectFileLoadsAndShows() {
    test::TempDir dir;
    const std::string path = writeSample(dir);
    Session session;

    session.script.expect([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        QVERIFY(files);
        QCOMPARE(files->acceptMode(), QFileDialog::AcceptOpen);
        // AnyFile lets a name through that does not exist. With ExistingFile the dialog would stop
        // such a name itself, and the program's own error box, tested in
        // missingFileReachesErrorBox, would not be reached.
        QCOMPARE(files->fileMode(), QFileDialog::AnyFile);
        QVERIFY(files->testOption(QFileDialog::DontConfirmOverwrite));
        // With a default suffix Qt would add an extension to a name typed without one, and the
        // program would open another file than the one named.
        QVERIFY(files->defaultSuffix().isEmpty());
        enterFileName(dialog, path);
    });
    session.click("Button1");
    QVERIFY(session.script.done());
    QVERIFY(session.script.unexpected().isEmpty());
    QCOMPARE(session.control<QLineEdit>("Edit1")->text(), pathToQt(path));

    // Every line the form logged is on screen, in order, as the pane shows bytes.
    const auto& lines = session.window.form().Memo1.lines();
    // Makes sure there is something to compare: the loop below would also pass on an empty log.
    QVERIFY(lines.size() > 10);
    auto* log = session.control<QPlainTextEdit>("Memo1");
    QCOMPARE(log->blockCount(), static_cast<int>(lines.size()) + 1);
    for (std::size_t i = 0; i < lines.size(); ++i)
        QCOMPARE(log->document()->findBlockByNumber(static_cast<int>(i)).text(), orv::screenText(lines[i]));
    QVERIFY(log->toPlainText().contains(QStringLiteral("<P2> is <a\u2409b\u00E9>")));
    QVERIFY(log->toPlainText().contains(QStringLiteral("Data Byte Size is         2")));
    // The newest line is in view.
    const QRect newest = log->cursorRect(QTextCursor(log->document()->findBlockByNumber(static_cast<int>(lines.size()) - 1)));
    QVERIFY(log->viewport()->rect().contains(newest));

    const Picture* picture = session.window.form().Image1.existingPicture();
    QVERIFY(picture);
    const QImage shown = session.shownPicture();
    QCOMPARE(shown, pictureImage(*picture));
    // Equality alone would also hold for a blank white picture on both sides. Counting the pixels
    // that are not white shows that something was plotted.
    int marked = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            marked += shown.pixel(x, y) != qRgb(255, 255, 255);
    QVERIFY(marked > 100);

    // The next opening offers the name confirmed last; cancelling it keeps the picture.
    cancelSelectFileOffering(session, path);
    // Cancelling replaces the shown name, although the dialog still remembers the file and the
    // picture stays.
    QCOMPARE(session.control<QLineEdit>("Edit1")->text(), QStringLiteral("<No File Selected>"));
    QCOMPARE(session.shownPicture(), shown);
    QVERIFY(session.script.unexpected().isEmpty());
}

void MainWindowTest::missingFileReachesErrorBox() {
    test::TempDir dir;
    // Only a path is made here and nothing is written to it.
    const std::string missing = dir.file("missing.bin");
    Session session;

    // The open dialog takes a name that does not exist; reading it fails.
    session.script.expect([&](QDialog& dialog) { enterFileName(dialog, missing); });
    // Queued second, because the error box can only come after the open dialog has been confirmed.
    // Were the box to stay away, this step would remain in the script and done() would be false.
    session.script.expect([](QDialog& dialog) {
        auto* box = qobject_cast<QMessageBox*>(&dialog);
        QVERIFY(box);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->windowTitle(), QStringLiteral("orvalent"));
        QCOMPARE(box->text(), QStringLiteral("File not found."));
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        box->button(QMessageBox::Ok)->click();
    });
    session.click("Button1");
    QVERIFY(session.script.done());
    QVERIFY(session.script.unexpected().isEmpty());
    // The name stays in the box after the failed read, unlike after a cancelled dialog, and no
    // picture is created.
    QCOMPARE(session.control<QLineEdit>("Edit1")->text(), pathToQt(missing));
    QVERIFY(session.window.isVisible());
    QVERIFY(!session.window.form().Image1.existingPicture());
}

void MainWindowTest::dragOnPictureSetsGate_data() {
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::newRow("inside the picture") << QPoint(40, 50) << QPoint(200, 250);
    // Qt keeps sending to the area while the button is held; positions
    // beyond its edges arrive as they are.
    QTest::newRow("released outside") << QPoint(300, 20) << QPoint(-30, 400);
}

// Drags from press to release and checks three moments: the outline while the button is held, the
// gate stored at the release, and the plot without the outline afterwards.
void MainWindowTest::dragOnPictureSetsGate() {
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    test::TempDir dir;
    const std::string path = writeSample(dir);
    Session session;
    loadSample(session, path);
    const TForm2& form = session.window.form();
    // A copy from before the drag, used both to prove that the outline changed the picture and
    // that the release restored it.
    const QImage plotted = session.shownPicture();
    QWidget* area = session.control("Image1");

    QTest::mousePress(area, Qt::LeftButton, {}, press);
    QTest::mouseMove(area, release);
    // The dragged outline is drawn and shown.
    QCOMPARE(session.shownPicture(), pictureImage(*form.Image1.existingPicture()));
    QVERIFY(session.shownPicture() != plotted);
    QTest::mouseRelease(area, Qt::LeftButton, {}, release);

    // Rows count down from the bottom edge, columns across: 1024 channels
    // over the picture's rows and columns (321 and 361 at density 1), and
    // a position is the picture pixel it lies in.
    const double width = form.Image1.width();
    const double height = form.Image1.height();
    // At density 1.25 these are 451.25 and 401.25, rounded to 451 columns and 401 rows; at density
    // 2 they are 722 and 642.
    QCOMPARE(form.Image1.width(), qRound(361 * session.ratio()));
    QCOMPARE(form.Image1.height(), qRound(321 * session.ratio()));
    // Truncates towards zero, so a position below the picture gives a small negative row. At
    // density 1 a release at y 400 is (321 - 400) / 321 * 1024, about -252.01, which becomes -252.
    const auto row = [&](int y) { return static_cast<int>(std::trunc((height - y) / height * 1024.0)); };
    const auto column = [&](int x) { return static_cast<int>(std::trunc(x / width * 1024.0)); };
    const QPoint pressed = picturePoint(press, session.ratio());
    const QPoint released = picturePoint(release, session.ratio());
    // The X pair holds rows and the Y pair columns. At density 1 a drag from 40,50 to 200,250
    // stores X1 226 from the release, X2 864 from the press, Y1 113 from the press and Y2 567 from
    // the release. The ends are neither sorted nor cut to the range: the second row of the table
    // stores X1 -252, X2 960, Y1 850 and Y2 -85.
    QCOMPARE(form.store().gateX1, row(released.y()));
    QCOMPARE(form.store().gateX2, row(pressed.y()));
    QCOMPARE(form.store().gateY1, column(pressed.x()));
    QCOMPARE(form.store().gateY2, column(released.x()));
    QVERIFY(session.control<QPlainTextEdit>("Memo1")->toPlainText().contains(QStringLiteral("Mouse Coordinates are")));
    // The release takes the outline away again.
    QCOMPARE(session.shownPicture(), plotted);
    QVERIFY(session.script.unexpected().isEmpty());
}

void MainWindowTest::inputPrompt_data() {
    QTest::addColumn<QByteArray>("defaultAnswer");
    QTest::addColumn<QString>("typed");
    // Names the way the operator leaves the prompt. Two ways confirm and return what was typed,
    // the other three return the default whatever the field holds.
    QTest::addColumn<QString>("closeBy");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("Enter is OK") << QByteArray() << QStringLiteral("12") << "Enter" << QByteArray("12");
    QTest::newRow("OK button") << QByteArray("1") << QStringLiteral("7") << "OK" << QByteArray("7");
    QTest::newRow("Escape keeps the default") << QByteArray("5") << QStringLiteral("99") << "Escape"
                                              << QByteArray("5");
    QTest::newRow("Cancel keeps the default") << QByteArray("d") << QStringLiteral("x") << "Cancel"
                                              << QByteArray("d");
    QTest::newRow("closing keeps the default") << QByteArray() << QStringLiteral("3") << "close" << QByteArray();
    // A Latin-1 byte in the default becomes one character in the field, and each typed character
    // becomes one byte again. UTF-8 on the way back would give two bytes for each accented letter.
    QTest::newRow("one byte a character both ways")
        << QByteArray("caf\xE9") << QStringLiteral("caf\u00E9 \u00FC") << "Enter" << QByteArray("caf\xE9 \xFC");
    // The field cuts the 300 typed characters to its maximum length, so confirming returns the
    // first 255.
    QTest::newRow("at most 255 characters") << QByteArray() << QString(300, QLatin1Char('7')) << "Enter"
                                            << QByteArray(255, '7');
}

void MainWindowTest::inputPrompt() {
    QFETCH(QByteArray, defaultAnswer);
    QFETCH(QString, typed);
    QFETCH(QString, closeBy);
    QFETCH(QByteArray, answer);
    Session session;

    // Queued before the call, because inputPrompt() does not return until the dialog is closed. No
    // button is involved; the prompt passes through the same modal runner as the window's dialogs.
    session.script.expect([&](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Parameter 1"));
        auto* label = dialog.findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("1 to        20"));
        QVERIFY(label->wordWrap());
        // Centred on the screen, not on the window in its corner.
        const QPoint offset = dialog.frameGeometry().center() - dialog.screen()->geometry().center();
        // One pixel of difference is allowed because the centre of a rectangle with an even side
        // falls between two pixels and is rounded.
        QVERIFY2(offset.manhattanLength() <= 1, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));

        auto* field = dialog.findChild<QLineEdit*>();
        QVERIFY(field);
        QCOMPARE(field->maxLength(), 255);
        QCOMPARE(field->text(), QString::fromLatin1(defaultAnswer));
        // The text is changed in the cancelling rows too, so that returning the default cannot be
        // confused with returning an untouched field.
        field->setText(typed);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        if (closeBy == QLatin1String("Enter"))
            QTest::keyClick(field, Qt::Key_Return);
        else if (closeBy == QLatin1String("Escape"))
            QTest::keyClick(field, Qt::Key_Escape);
        else if (closeBy == QLatin1String("OK"))
            buttons->button(QDialogButtonBox::Ok)->click();
        else if (closeBy == QLatin1String("Cancel"))
            buttons->button(QDialogButtonBox::Cancel)->click();
        else
            dialog.close();
        // The prompt must have closed by itself. DialogScript would otherwise reject it after the
        // step, and the default would come back just as if Escape or Cancel had worked.
        QVERIFY(!dialog.isVisible());
    });
    const std::string given =
        session.platform.inputPrompt("Select Parameter 1", "1 to        20", defaultAnswer.toStdString());
    QVERIFY(session.script.done());
    QCOMPARE(QByteArray::fromStdString(given), answer);
}

void MainWindowTest::saveImageKeepsNameAndReplaces() {
    test::TempDir dir;
    const std::string path = writeSample(dir);
    const std::string target = dir.file("picture");
    // The target exists already and has no extension, so one save tests both that no question is
    // asked before replacing and that no extension is added.
    test::writeBytes(target, "an older file");
    Session session;
    loadSample(session, path);

    session.script.expect([&](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        QVERIFY(files);
        QCOMPARE(files->acceptMode(), QFileDialog::AcceptSave);
        // With this option set Qt's dialog does not ask before replacing, and such a question
        // would otherwise come up inside the dialog and hold up the step.
        QVERIFY(files->testOption(QFileDialog::DontConfirmOverwrite));
        QVERIFY(files->defaultSuffix().isEmpty());
        // The list shows the description alone; the pattern filters.
        auto* types = files->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QCOMPARE(types->currentText(), QStringLiteral("JPEG (*.jpg)"));
        QCOMPARE(types->count(), 2);
        QCOMPARE(types->itemText(1), QStringLiteral("PNG (*.png)"));
        enterFileName(dialog, target);
    });
    session.click("Button10");
    QVERIFY(session.script.done());
    QVERIFY(session.script.unexpected().isEmpty());

    const QFileInfo saved(pathToQt(target));
    // 463,578 bytes at density 1: a 54-byte head and four bytes a pixel.
    const Picture& picture = *session.window.form().Image1.existingPicture();
    // The exact size also shows that the 13 bytes of the older file were replaced and not added
    // to. The picture grows with the density, so its own width and height are used: 451 by 401
    // pixels at 1.25 give 723,458 bytes.
    QCOMPARE(saved.size(), qint64(54) + qint64(4) * picture.width() * picture.height());
    // The JPEG entry was selected in the type list, yet neither the name nor the content follows
    // it: the file keeps the typed name and begins with the mark of a Windows bitmap.
    QVERIFY(!QFileInfo::exists(pathToQt(target + ".jpg")));
    std::ifstream in(target, std::ios::binary);
    std::string signature(2, '\0');
    in.read(signature.data(), 2);
    QCOMPARE(QByteArray::fromStdString(signature), QByteArray("BM"));
}

void MainWindowTest::printerSetupOpens() {
    // On a machine without printers, too, the set-up dialog opens and closes.
    Session session;
    session.script.expect([](QDialog& dialog) {
        // The cast proves which dialog came up, since any dialog would use up the step.
        QVERIFY(qobject_cast<QPageSetupDialog*>(&dialog));
        dialog.reject();
    });
    session.click("Button11");
    QVERIFY(session.script.done());
    QVERIFY(session.script.unexpected().isEmpty());
    QVERIFY(session.window.isVisible());
}

void MainWindowTest::exitEndsProgram_data() {
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Exit button") << true;
    QTest::newRow("close button") << false;
}

// Both ways out must end in the same state: the widget hidden and the form itself marked as
// closed. The two are separate, so each is checked.
void MainWindowTest::exitEndsProgram() {
    QFETCH(bool, byButton);
    Session session;
    if (byButton)
        session.click("Button3");
    else
        session.window.close();
    QVERIFY(!session.window.isVisible());
    QVERIFY(session.window.form().closed());
    QVERIFY(session.script.unexpected().isEmpty());
}

void MainWindowTest::commandLine_data() {
    QTest::addColumn<QByteArrayList>("arguments");
    // Kept as an int because the enum is not registered with Qt's meta-type system, which a test
    // column needs.
    QTest::addColumn<int>("action");
    QTest::addColumn<QByteArray>("file");
    using Action = CommandLine::Action;
    // Leaving out the last argument means that no file name is expected. That holds for the help,
    // version and failing rows as well, even where a file was given.
    const auto row = [](const char* name, QByteArrayList arguments, Action action, QByteArray file = {}) {
        QTest::newRow(name) << arguments << static_cast<int>(action) << file;
    };
    row("nothing", {}, Action::Run);
    row("a file", {"a.fcs"}, Action::Run, "a.fcs");
    // The two dashes end the options, so what follows is a file name even if it starts with a
    // dash.
    row("a file named like an option", {"--", "-a.fcs"}, Action::Run, "-a.fcs");
    // File names are bytes here. These are not valid UTF-8, and a detour through QString as UTF-8
    // would not return them unchanged.
    row("a name in any encoding", {"caf\xE9\xFF.fcs"}, Action::Run, "caf\xE9\xFF.fcs");
    row("help", {"--help"}, Action::Help);
    row("help, short", {"-h"}, Action::Help);
    row("version", {"--version"}, Action::Version);
    row("version, short", {"-v"}, Action::Version);
    row("version beside a file", {"a.fcs", "--version"}, Action::Version);
    row("unknown option", {"--bogus"}, Action::Fail);
    row("unknown short option", {"-x"}, Action::Fail);
    // An option that Qt itself would understand is refused like an unknown one.
    row("toolkit option", {"-platform", "offscreen"}, Action::Fail);
    row("two files", {"a.fcs", "b.fcs"}, Action::Fail);
    // An empty argument differs from none at all: without arguments the program runs, with an
    // empty name it fails.
    row("empty name", {""}, Action::Fail);
    row("raw values", {"--no-compensation"}, Action::Run);
    row("raw values of a file", {"--no-compensation", "a.fcs"}, Action::Run, "a.fcs");
    row("raw values after the file", {"a.fcs", "--no-compensation"}, Action::Run, "a.fcs");
}

void MainWindowTest::commandLine() {
    QFETCH(QByteArrayList, arguments);
    QFETCH(int, action);
    QFETCH(QByteArray, file);
    // The first entry is the program's name, as in main(). The other pointers lead into the byte
    // arrays of arguments, which must stay unchanged until the parser has returned.
    std::vector<const char*> argv{"orvalent"};
    for (const QByteArray& argument : arguments)
        argv.push_back(argument.constData());
    const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(static_cast<int>(line.action), action);
    QCOMPARE(QByteArray::fromStdString(line.file), file);
    // Holds in both directions: a failure comes with a text, and any other action leaves the text
    // empty.
    QCOMPARE(line.error.isEmpty(), line.action != CommandLine::Action::Fail);
    QCOMPARE(line.reading.compensate, !arguments.contains("--no-compensation"));

    // A name is made absolute as a file dialog would give it.
    const std::string here = QDir::currentPath().toStdString();
    // These three checks do not depend on the row. Dots are resolved in the text of the path, so
    // the directory d need not exist, and a path that is already absolute stays as it is.
    QCOMPARE(QByteArray::fromStdString(absoluteFileName("a.fcs")), QByteArray::fromStdString(here + "/a.fcs"));
    QCOMPARE(QByteArray::fromStdString(absoluteFileName("./d/../a.fcs")), QByteArray::fromStdString(here + "/a.fcs"));
    QCOMPARE(QByteArray::fromStdString(absoluteFileName("/data/a.fcs")), QByteArray("/data/a.fcs"));
}

void MainWindowTest::programAnswersItsCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // A text that ends in a newline must match the whole output; one without is compared with the
    // beginning only, so the help text can grow without touching this table.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("orvalent 10.0\n")
                             << QString();
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0 << QStringLiteral("Usage: orvalent")
                          << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")} << 2 << QString()
                                    << QStringLiteral("Usage: orvalent");
    QTest::newRow("two files") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 2 << QString()
                               << QStringLiteral("Usage: orvalent");
}

// The program itself, without a display: what it prints, where, and how it ends.
void MainWindowTest::programAnswersItsCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QProcess program;
    // The display settings are removed because the program has to answer before it starts the
    // graphical part. QT_QPA_PLATFORM goes as well: inherited from an offscreen test run, it would
    // let a window program start without a display and hide a wrong order.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ORVALENT_PROGRAM), arguments);
    // Gives up after 30 seconds, so a program that opened its window instead of answering cannot
    // hang the suite.
    QVERIFY(program.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), status);
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());
    if (output.endsWith(QLatin1Char('\n')))
        QCOMPARE(out, output);
    else
        QVERIFY2(out.startsWith(output), qPrintable(out));
    QVERIFY2(errors.isEmpty() ? err.isEmpty() : err.contains(errors), qPrintable(err));
}

// "orvalent FILE": the window opens the file as a confirmed Select File.
void MainWindowTest::fileGivenAtStartIsOpened() {
    test::TempDir dir;
    const std::string path = writeSample(dir);
    Session session;
    // Only asks for the file to be opened and may return before that has happened, hence the
    // waiting check below. No dialog step is queued, because the file has to open without one.
    session.window.openFileSoon(path);
    QTRY_VERIFY(session.window.form().Image1.existingPicture());
    QCOMPARE(session.control<QLineEdit>("Edit1")->text(), pathToQt(path));
    QCOMPARE(session.shownPicture(), pictureImage(*session.window.form().Image1.existingPicture()));

    // The next Select File offers the name, as after a confirmed dialog.
    cancelSelectFileOffering(session, path);
    QVERIFY(session.script.unexpected().isEmpty());
}

// "orvalent FILE" as the program starts it: the file is read and its first
// picture drawn before the window shows, so the first paint has it; a file
// that cannot be read shows its error box only once the window is up.
void MainWindowTest::fileGivenAtStartIsDrawnBeforeTheWindowShows() {
    test::TempDir dir;
    const std::string path = writeSample(dir);
    {
        QtPlatform platform;
        MainWindow window(platform, "orvalent");
        platform.holdErrorBoxes();
        window.openFileNow(path);
        // More lines than the pane shows, all before it is on screen.
        for (int i = 0; i < 100; ++i)
            window.form().Memo1.appendLine("line " + std::to_string(i));
        QVERIFY(window.form().Image1.existingPicture());
        QVERIFY(!window.isVisible());
        window.show();
        platform.releaseErrorBoxes();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QImage shown = window.findChild<QWidget*>(QStringLiteral("Image1"))->grab().toImage().convertToFormat(
            QImage::Format_RGB32);
        shown.setDevicePixelRatio(1);
        QCOMPARE(shown, pictureImage(*window.form().Image1.existingPicture()));
        // The caret is after the last line and the newest lines are in view.
        auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
        QVERIFY(log);
        QCOMPARE(log->textCursor().position(), log->document()->characterCount() - 1);
        QVERIFY(log->verticalScrollBar()->maximum() > 0);
        QCOMPARE(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    }
    {
        QtPlatform platform;
        MainWindow window(platform, "orvalent");
        std::vector<bool> visibleAtBox;
        platform.setModalRunner([&](QDialog& dialog) {
            visibleAtBox.push_back(window.isVisible());
            dialog.reject();
            return 0;
        });
        platform.holdErrorBoxes();
        window.openFileNow(dir.file("missing.fcs"));
        QVERIFY(visibleAtBox.empty());
        window.show();
        platform.releaseErrorBoxes();
        QCOMPARE(visibleAtBox, std::vector<bool>{true});
    }
}

void MainWindowTest::droppedFileIsOpened_data() {
    // The line edit and the text pane have drop handling of their own in Qt, which would insert
    // the path as text. Each has to be shown to pass the file on instead.
    QTest::addColumn<QString>("onto");
    QTest::newRow("picture") << QStringLiteral("Image1");
    QTest::newRow("file-name box") << QStringLiteral("Edit1");
    QTest::newRow("log pane") << QStringLiteral("Memo1");
}

void MainWindowTest::droppedFileIsOpened() {
    QFETCH(QString, onto);
    test::TempDir dir;
    const std::string path = writeSample(dir);
    Session session;
    QWidget* target = session.window.findChild<QWidget*>(onto);
    QVERIFY(target);
    // In the target's own coordinates, because the events are sent straight to that widget and no
    // real drag takes place.
    const QPoint at = target->rect().center();

    // Nothing to open: the drop is refused.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.fcs"))});
    QDragEnterEvent refused(at, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refused);
    QVERIFY(!refused.isAccepted());

    // The first local file of the drop is opened.
    QMimeData files;
    // The link comes first and has to be passed over, and the last file does not exist. Opening
    // that one instead would bring up an error box, which no step answers, and so fail the test.
    files.setUrls({QUrl(QStringLiteral("https://example.org/a.fcs")), QUrl::fromLocalFile(pathToQt(path)),
                   QUrl::fromLocalFile(pathToQt(dir.file("other.fcs")))});
    // The enter event has to come first, since Qt delivers a drop to the widget that accepted the
    // drag.
    QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_VERIFY(session.window.form().Image1.existingPicture());
    QCOMPARE(session.control<QLineEdit>("Edit1")->text(), pathToQt(path));
    // The dialog takes over the dropped name, so the next Select File starts from it.
    QCOMPARE(session.window.form().OpenDialog1.fileName(), path);
    QVERIFY(session.script.unexpected().isEmpty());
}

void MainWindowTest::logPaneIsReadOnly() {
    Session session;
    auto* log = session.control<QPlainTextEdit>("Memo1");
    // A widget has the keyboard focus only in an active window, and the Tab check at the end needs
    // to see the focus move away.
    session.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&session.window));
    log->setFocus();
    QTRY_VERIFY(log->hasFocus());

    // Letters, Return and both deleting keys are tried, since an editable pane would take each of
    // them by a different route.
    QTest::keyClicks(log, QStringLiteral("typed"));
    QTest::keyClick(log, Qt::Key_Return);
    QTest::keyClick(log, Qt::Key_Backspace);
    QTest::keyClick(log, Qt::Key_Delete);
    QCOMPARE(log->toPlainText(), QStringLiteral("Memo1\n"));

    // Selected and copied as shown.
    QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Memo1\n"));

    // Tab moves on to the next control instead of going into the text.
    QTest::keyClick(log, Qt::Key_Tab);
    QVERIFY(!log->hasFocus());
    QCOMPARE(log->toPlainText(), QStringLiteral("Memo1\n"));
}

// A keyword in UTF-8 shows as written; the log itself keeps the bytes.
void MainWindowTest::logPaneShowsUtf8AsWritten() {
    Session session;
    auto* log = session.control<QPlainTextEdit>("Memo1");
    // One line is valid UTF-8 and the next is not. The choice is made line by line, so the second
    // does not turn the first into single characters.
    const std::string lines[] = {"Parameter 3 is FL1-A (Alexa Fluor\xE2\x84\xA2 488)", "Comment: caf\xE9"};
    for (const std::string& line : lines)
        session.window.form().Memo1.appendLine(line);
    QCOMPARE(log->toPlainText(), QStringLiteral("Memo1\nParameter 3 is FL1-A (Alexa Fluor\u2122 488)\n"
                                                "Comment: caf\u00E9\n"));
    // Decoding happens on the way to the screen only. The form's text still holds the bytes it was
    // given, three for the trademark sign and one for the accented letter.
    QCOMPARE(QByteArray::fromStdString(session.window.form().Memo1.text()),
             QByteArray("Memo1\nParameter 3 is FL1-A (Alexa Fluor\xE2\x84\xA2 488)\nComment: caf\xE9\n"));
}

// The window carries the program's own icon: the copy built in, or the
// installed theme's icon of the program's name, which comes first.
void MainWindowTest::windowHasTheProgramsIcon() {
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    const QImage builtIn(QStringLiteral(":/org/orvalent/icons/orvalent-32.png"));
    QVERIFY(!builtIn.isNull());
    const auto shown = [&builtIn](const QIcon& icon) {
        return icon.pixmap(QSize(32, 32), 1.0).toImage().convertToFormat(builtIn.format());
    };
    {
        // No theme holds it: the built-in copy.
        QIcon::setThemeSearchPaths({});
        Session session;
        // Set once the window has shown.
        QTRY_VERIFY(!session.window.windowIcon().isNull());
        QCOMPARE(shown(session.window.windowIcon()), builtIn);
    }
    {
        // An installed theme icon of the program's name is taken instead.
        test::TempDir dir;
        const QString apps = pathToQt(dir.file("icons/hicolor/32x32/apps"));
        QVERIFY(QDir().mkpath(apps));
        {
            QFile index(pathToQt(dir.file("icons/hicolor/index.theme")));
            QVERIFY(index.open(QIODevice::WriteOnly));
            index.write("[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n"
                        "[32x32/apps]\nSize=32\nContext=Applications\nType=Fixed\n");
        }
        QImage red(32, 32, QImage::Format_ARGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(apps + QStringLiteral("/" ORVALENT_DESKTOP_ID ".png")));
        QIcon::setThemeSearchPaths({pathToQt(dir.file("icons"))});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        Session session;
        // Until the window's own icon is set it shows the one the program
        // was given before.
        QTRY_COMPARE(session.window.windowIcon().name(), QStringLiteral(ORVALENT_DESKTOP_ID));
        const QIcon icon = session.window.windowIcon();
        QCOMPARE(QColor(icon.pixmap(QSize(32, 32), 1.0).toImage().pixel(5, 5)), QColor(Qt::red));
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

// A series run over a wide range of missing files: the window is busy, a
// click made meanwhile is dropped, and Escape stops the run after the file
// at hand with its closing lines.
void MainWindowTest::escapeStopsSeriesRun() {
    test::TempDir dir;
    const std::string path = writeSample(dir); // no other file of its series exists
    Session session;
    // Makes a step that types text into a prompt and confirms it. The text is captured by value
    // because the step runs after this call has returned.
    const auto answer = [](const QString& text) {
        return [text](QDialog& dialog) {
            // Waiting for the operator, the window shows the usual pointer.
            QVERIFY(!QGuiApplication::overrideCursor());
            auto* field = dialog.findChild<QLineEdit*>();
            QVERIFY(field);
            field->setText(text);
            QTest::keyClick(field, Qt::Key_Return);
        };
    };
    // Set from the timer in the middle of the run and checked after it. It stays false if the
    // timer never fires, so the test also fails when the run handles no events.
    bool busyDuringRun = false;
    // Three dialogs come in turn: the file, then two numbers. The range is far larger than a test
    // could wait for, so the run ends in time only if Escape works.
    session.script.expect([&](QDialog& dialog) { enterFileName(dialog, path); });
    session.script.expect(answer(QStringLiteral("1")));
    session.script.expect([&](QDialog& dialog) {
        answer(QStringLiteral("1000000"))(dialog);
        // Once the run is under way: a click that would open a dialog, then Escape.
        QTimer::singleShot(200, &session.window, [&] {
            // Runs inside the event handling of the series run, while the click on Button8 is
            // still waiting to return. The cursor is read first, as Escape ends the busy state. A
            // Select File dialog opened by the click would find no step and be listed as
            // unexpected.
            const QCursor* cursor = QGuiApplication::overrideCursor();
            busyDuringRun = cursor && cursor->shape() == Qt::WaitCursor;
            session.click("Button1");
            QTest::keyClick(&session.window, Qt::Key_Escape);
        });
    });
    session.click("Button8");
    QVERIFY(session.script.done());
    QVERIFY2(session.script.unexpected().isEmpty(), qPrintable(session.script.unexpected().join(QLatin1Char(','))));
    QVERIFY(busyDuringRun);
    QVERIFY(!QGuiApplication::overrideCursor());

    const auto& lines = session.window.form().Memo1.lines();
    // The closing lines are read from the end: an empty line last, the stop message before it, and
    // before that the report on the last file tried.
    QVERIFY(lines.size() >= 5);
    QCOMPARE(QByteArray::fromStdString(lines.back()), QByteArray());
    const std::string stopped = lines[lines.size() - 2];
    const std::string prefix = "Series run stopped at ";
    QVERIFY2(stopped.rfind(prefix, 0) == 0, stopped.c_str());
    const int last = std::stoi(stopped.substr(prefix.size()));
    // A number below the end of the range proves that the run was cut short and did not simply
    // finish.
    QVERIFY(last >= 1 && last < 1000000);
    std::string number = std::to_string(last);
    // Pads to three digits as the file names do: 7 becomes 007 and 42 becomes 042, while 1234
    // stays as it is. The size is compared first because the subtraction is unsigned and would
    // wrap round for longer numbers.
    number.insert(0, number.size() < 3 ? 3 - number.size() : 0, '0');
    QCOMPARE(QByteArray::fromStdString(lines[lines.size() - 3]),
             QByteArray::fromStdString("File not found <" + dir.file("sam" + number + ".bin") + "> operation skipped"));
    QCOMPARE(session.control<QPlainTextEdit>("Memo1")->blockCount(), static_cast<int>(lines.size()) + 1);

    // The window takes input again.
    loadSample(session, path);
}

void MainWindowTest::picturePixels_data() {
    QTest::addColumn<qreal>("position");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("pixel");
    QTest::newRow("whole, density 1") << qreal(17) << qreal(1) << 17;
    // The fraction counts at higher densities: 10.5 times 2 is exactly 21, while 10.25 times 2 is
    // 20.5 and rounds down to 20.
    QTest::newRow("half way, density 2") << qreal(10.5) << qreal(2) << 21;
    QTest::newRow("quarter, density 2") << qreal(10.25) << qreal(2) << 20;
    QTest::newRow("density 1.25") << qreal(3.9) << qreal(1.25) << 4;
    // -0.5 rounds down to -1, outside the picture. Cutting off the fraction would give 0 and
    // report a hit on the first column.
    QTest::newRow("just left of the area") << qreal(-0.25) << qreal(2) << -1;
    // The product does not fit an int, and converting it directly would be undefined in C++, so it
    // has to be held at the largest or smallest int.
    QTest::newRow("far right") << qreal(3e9) << qreal(1) << std::numeric_limits<int>::max();
    QTest::newRow("far left") << qreal(-3e9) << qreal(1) << std::numeric_limits<int>::min();
}

void MainWindowTest::picturePixels() {
    QFETCH(qreal, position);
    QFETCH(qreal, ratio);
    QFETCH(int, pixel);
    QCOMPARE(picturePixel(position, ratio), pixel);
}

void MainWindowTest::repaintsOnlyWhenThePictureChanges() {
    test::TempDir dir;
    const std::string path = writeSample(dir);
    Session session;
    loadSample(session, path);
    QWidget* area = session.control("Image1");

    // Counts paint events and returns false, so the area still receives them and is painted as
    // usual.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    // The picture has to be on screen and the waiting events worked off before counting begins, or
    // a late repaint from loading would be charged to the mouse moves. Grabbing the area paints it
    // too, so shownPicture() is not used while the filter is in place.
    QTRY_VERIFY(session.shownPicture() == pictureImage(*session.window.form().Image1.existingPicture()));
    QCoreApplication::processEvents();
    area->installEventFilter(&counter);

    // Moving over the picture without a button changes nothing.
    for (int x = 10; x < 200; x += 10)
        QTest::mouseMove(area, QPoint(x, 40));
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0);

    // Dragging draws the outline, and the area is painted again.
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(area, QPoint(120, 90));
    // Asks for at least one repaint and no exact number, since Qt may merge several update
    // requests into one paint event.
    QTRY_VERIFY(counter.paints > 0);
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(120, 90));
    area->removeEventFilter(&counter);
}

// Supplies main(), which creates the application object that widgets need and then runs the slots.
// The moc file is included after it because the class with Q_OBJECT is defined in this source and
// not in a header.
QTEST_MAIN(MainWindowTest)

#include "main_window_test.moc"
