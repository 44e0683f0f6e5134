#pragma once

#include <optional>
#include <string>

namespace orv {

// What the window logic needs from a window system. The Qt front end
// implements it for people; the scripted platform for replayed sessions.
class Platform {
public:
    virtual ~Platform() = default;

    // Modal file dialogs. filter is "description|pattern|..."; initialName is
    // the name confirmed last. Gives the full path, or nothing when cancelled.
    virtual std::optional<std::string> openFileDialog(const std::string& filter, const std::string& initialName) = 0;
    virtual std::optional<std::string> saveFileDialog(const std::string& filter, const std::string& initialName) = 0;

    // The one-line input prompt: the edited answer on OK, defaultAnswer on Cancel.
    virtual std::string inputPrompt(const std::string& title, const std::string& prompt,
                                    const std::string& defaultAnswer) = 0;

    virtual void printerSetup() = 0;

    // The modal error box with the stop icon.
    virtual void errorBox(const std::string& title, const std::string& text) = 0;

    // Asked between the files of a long command: true once the operator has
    // asked to stop it. A window uses the moment to repaint; replayed
    // sessions are never stopped.
    virtual bool stopRequested() { return false; }
};

// A file dialog's settings, kept between uses: its filter and the name
// confirmed last, which the next opening offers again.
class FileDialog {
public:
    enum class Kind { Open, Save };

    explicit FileDialog(Kind kind) : kind_(kind) {}

    const std::string& filter() const { return filter_; }
    void setFilter(std::string filter) { filter_ = std::move(filter); }
    const std::string& fileName() const { return fileName_; }
    // A name chosen without showing the dialog (given on the command line,
    // dropped on the window): kept as if confirmed in it.
    void setConfirmedName(std::string fileName) { fileName_ = std::move(fileName); }

    // Shows the dialog; true when confirmed, fileName() then holds the path.
    bool execute(Platform& platform) {
        auto chosen = kind_ == Kind::Open ? platform.openFileDialog(filter_, fileName_)
                                          : platform.saveFileDialog(filter_, fileName_);
        if (!chosen)
            return false;
        fileName_ = std::move(*chosen);
        return true;
    }

private:
    Kind kind_;
    std::string filter_;
    std::string fileName_;
};

} // namespace orv
