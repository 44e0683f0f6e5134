#pragma once

#include "gating/gate.h"
#include "gating/histogram.h"
#include "sample/reading_options.h"
#include "sample/sample_store.h"
#include "ui/canvas.h"
#include "ui/controls.h"
#include "ui/log_pane.h"
#include "ui/platform.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

enum class MouseButton { Left, Right, Middle };
using ShiftState = unsigned;

// The main window's logic: it owns the sample store and the models of its
// controls, and runs the command behind every button and mouse event. It
// talks to the window system only through Platform, so the same code serves
// the Qt program and replayed sessions.
class TForm2 {
public:
    // programPath names the program file; the error box takes its title from
    // it. densityRatio is the screen's device pixels to a 96-dpi pixel when the
    // window is created: the picture is made that much larger.
    TForm2(Platform& platform, std::string programPath, double densityRatio = 1.0);
    TForm2(const TForm2&) = delete;
    TForm2& operator=(const TForm2&) = delete;

    // Events as the window system delivers them. Each runs its handler through
    // the command wrapper: an error ends the command and shows the error box.
    // click() gives false for a name that is no visible button.
    bool click(std::string_view buttonName);
    void mouseDown(MouseButton button, ShiftState shift, std::int32_t x, std::int32_t y);
    void mouseMove(ShiftState shift, std::int32_t x, std::int32_t y);
    void mouseUp(MouseButton button, ShiftState shift, std::int32_t x, std::int32_t y);
    // A file given on the command line or dropped on the window: what
    // "Select File" does once its dialog is confirmed with that full path.
    void openFile(std::string path);

    // How Select File and the series run read files from now on (the
    // command line's choice).
    void setReadingOptions(const ReadingOptions& options) { reading_ = options; }
    const ReadingOptions& readingOptions() const { return reading_; }

    bool isVisible(std::string_view controlName) const;
    // Exit or the close button ended the program.
    bool closed() const { return closed_; }
    void close() { closed_ = true; }

    // The handlers, under their window names.
    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button7Click();
    void Button8Click();
    void Button10Click();
    void Button11Click();
    void Button13Click();
    void set1(MouseButton button, ShiftState shift, std::int32_t x, std::int32_t y);
    void set4(ShiftState shift, std::int32_t x, std::int32_t y);
    void set5(MouseButton button, ShiftState shift, std::int32_t x, std::int32_t y);

    void readFcs3();
    void calcHist(const THistogram& hist, std::int32_t channels, double& mean, double& mode, double& median,
                  std::int32_t& total);

    TSampleStore& store() { return *store_; }
    const TSampleStore& store() const { return *store_; }

    LogPane Memo1{controlNamed("Memo1").caption};
    FileNameBox Edit1{controlNamed("Edit1").caption};
    PictureArea Image1;
    FileDialog OpenDialog1{FileDialog::Kind::Open};
    FileDialog SaveDialog1{FileDialog::Kind::Save};

private:
    // Frees the store's pages, see makeStore().
    struct StoreRelease {
        void operator()(TSampleStore* store) const noexcept;
    };
    using StorePtr = std::unique_ptr<TSampleStore, StoreRelease>;
    static StorePtr makeStore();

    template <class Handler> void dispatch(Handler&& handler);
    std::int32_t askNumber(const std::string& title, const std::string& prompt);
    void loadChosenFile();

    Platform& platform_;
    std::string errorTitle_;
    StorePtr store_;
    Canvas canvas_;
    GateDrag drag_;
    std::map<std::string, bool, std::less<>> hidden_;
    ReadingOptions reading_;
    // The file the last Select File loaded, by the name it was read by;
    // nothing before one or after one that failed.
    std::optional<std::string> loadedFile_;
    bool closed_ = false;
};

} // namespace orv
