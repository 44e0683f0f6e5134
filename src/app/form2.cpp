#include "app/form2.h"

#include "app/save_events.h"

#include "base/error_box.h"
#include "base/run_error.h"
#include "base/zeroed_pages.h"
#include "image/picture_file.h"
#include "plot/plots.h"
#include "sample/fcs_reader.h"
#include "text/format.h"
#include "text/parse_int.h"

#include <cstdint>
#include <new>

namespace orv {

namespace {

// The gate's outline is drawn on the picture through the canvas.
class CanvasOutline final : public GateOutline {
public:
    explicit CanvasOutline(Canvas& canvas) : canvas_(canvas) {}
    int width() const override { return canvas_.width(); }
    int height() const override { return canvas_.height(); }
    void drawFocusRect(const TRect& box) override { canvas_.drawFocusRect(box.left, box.top, box.right, box.bottom); }

private:
    Canvas& canvas_;
};

// A file name in one log line: control bytes as "?".
std::string shownFileName(std::string name) {
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127)
            c = '?';
    }
    return name;
}

} // namespace

// The store is some 6.7 MB, nearly all of it the event matrix and the density
// grid, which must read zero at creation. Writing those zeros would fault in
// every 4 KB page of it at start-up, most of the time a short session takes.
// Fresh anonymous pages read zero without being written, so the store is
// built on them and its arrays are left as they are; a window that never
// loads a file touches two of its pages. The pages a session does use come as
// huge pages where the system allows, a few faults instead of one per 4 KB.
TForm2::StorePtr TForm2::makeStore() {
    // Default-initialisation: the members with an initialiser get it, the
    // arrays keep the zeros of the fresh pages.
    return StorePtr(new (mapZeroedPages(sizeof(TSampleStore))) TSampleStore);
}

void TForm2::StoreRelease::operator()(TSampleStore* store) const noexcept {
    store->~TSampleStore();
    unmapZeroedPages(store, sizeof(TSampleStore));
}

TForm2::TForm2(Platform& platform, std::string programPath, double densityRatio)
    : Image1(scaledPixels(controlNamed("Image1").width, densityRatio),
             scaledPixels(controlNamed("Image1").height, densityRatio)),
      platform_(platform), errorTitle_(errorBoxTitle(programPath)), store_(makeStore()), canvas_(Image1) {
    FormCreate();
}

// The one place where a raised error ends a command: the operator sees the
// message in the error box and the window goes on with the next event.
template <class Handler> void TForm2::dispatch(Handler&& handler) {
    try {
        handler();
    } catch (const RunError& error) {
        platform_.errorBox(errorTitle_, errorBoxText(error.message()));
    } catch (const std::bad_alloc&) {
        platform_.errorBox(errorTitle_, errorBoxText(outOfMemory().message()));
    }
}

bool TForm2::click(std::string_view buttonName) {
    const ControlSpec* control = findControl(buttonName);
    if (!control || control->kind != ControlKind::PushButton || !isVisible(buttonName))
        return false;
    using Handler = void (TForm2::*)();
    static const std::map<std::string_view, Handler> handlers = {
        {"Button1", &TForm2::Button1Click},  {"Button2", &TForm2::Button2Click},
        {"Button3", &TForm2::Button3Click},  {"Button4", &TForm2::Button4Click},
        {"Button5", &TForm2::Button5Click},  {"Button7", &TForm2::Button7Click},
        {"Button8", &TForm2::Button8Click},  {"Button10", &TForm2::Button10Click},
        {"Button11", &TForm2::Button11Click}, {"Button13", &TForm2::Button13Click},
    };
    // "Set Gate", "Print" and the hidden Button12 have no command.
    if (auto found = handlers.find(buttonName); found != handlers.end())
        dispatch([this, handler = found->second] { (this->*handler)(); });
    return true;
}

void TForm2::mouseDown(MouseButton button, ShiftState shift, std::int32_t x, std::int32_t y) {
    dispatch([&] { set1(button, shift, x, y); });
}

void TForm2::mouseMove(ShiftState shift, std::int32_t x, std::int32_t y) {
    dispatch([&] { set4(shift, x, y); });
}

void TForm2::mouseUp(MouseButton button, ShiftState shift, std::int32_t x, std::int32_t y) {
    dispatch([&] { set5(button, shift, x, y); });
}

void TForm2::openFile(std::string path) {
    dispatch([&] {
        OpenDialog1.setConfirmedName(std::move(path));
        loadChosenFile();
    });
}

bool TForm2::isVisible(std::string_view controlName) const {
    if (!findControl(controlName))
        return false;
    const auto found = hidden_.find(controlName);
    return found == hidden_.end() || !found->second;
}

void TForm2::FormCreate() {
    hidden_["Button12"] = true;
    resetGate(*store_);
    hidden_["Button2"] = true;
}

std::int32_t TForm2::askNumber(const std::string& title, const std::string& prompt) {
    return parseInt(platform_.inputPrompt(title, prompt, ""));
}

void TForm2::Button1Click() {
    if (!OpenDialog1.execute(platform_)) {
        Edit1.setText("<No File Selected>");
        store_->fileSelected = false;
        return;
    }
    loadChosenFile();
}

// "Select File" once its dialog is confirmed: the chosen name is read, the gate
// reset, and forward against side scatter plotted (parameters 1 and 2 unless
// the file keeps them elsewhere).
void TForm2::loadChosenFile() {
    Edit1.setText(OpenDialog1.fileName());
    store_->fileSelected = true;
    loadedFile_.reset();
    readFcs3();
    loadedFile_ = Edit1.text();
    resetGate(*store_);
    plot(*store_, canvas_, store_->forwardScatter, store_->sideScatter);
}

void TForm2::Button2Click() { readFcs3(); }

void TForm2::Button3Click() { close(); }

void TForm2::Button4Click() {
    const std::string range = "1 to " + fmtInt(store_->parameterCount);
    const std::int32_t p1 = askNumber("Select Parameter 1", range);
    Memo1.appendLine("Parameter 1 is " + fmtInt(p1));
    // The second prompt's title is spelt as the operators have always seen it.
    const std::int32_t p2 = askNumber("Select Paramter 2", range);
    Memo1.appendLine("Parameter 2 is " + fmtInt(p2));
    Memo1.appendLine("");
    plot(*store_, canvas_, p1, p2);
}

void TForm2::Button5Click() {
    const std::int32_t p = askNumber("Select Parameter 1", "1 to " + fmtInt(store_->parameterCount));
    Memo1.appendLine("Parameter 1 is " + fmtInt(p));
    plotHist(*store_, canvas_, p);
}

void TForm2::Button7Click() { resetGate(*store_); }

void TForm2::Button10Click() {
    // The JPEG entry stays first, as it was; a name ending in ".png" is saved
    // as PNG whichever entry is chosen, any other name as the bitmap.
    SaveDialog1.setFilter("JPEG (*.jpg)|*.jpg|PNG (*.png)|*.png");
    if (!SaveDialog1.execute(platform_)) {
        // Only a notice: whatever the operator answers, nothing is saved.
        platform_.inputPrompt("Image Not Saved", "Please select a file", "");
        return;
    }
    if (const Picture* picture = Image1.existingPicture())
        savePicture(*picture, SaveDialog1.fileName());
}

void TForm2::Button11Click() { platform_.printerSetup(); }

void TForm2::Button13Click() {
    if (!loadedFile_)
        raiseNoFileLoaded();
    GatedEvents events(*store_, *loadedFile_, reading_);
    SaveDialog1.setFilter("FCS (*.fcs)|*.fcs");
    if (!SaveDialog1.execute(platform_))
        return;
    const std::string& name = SaveDialog1.fileName();
    events.save(name);
    Memo1.appendLine("Saved " + std::to_string(events.passing()) + " of " + std::to_string(events.total()) +
                     " events inside the gate to " + shownFileName(name));
}

void TForm2::set1(MouseButton, ShiftState, std::int32_t x, std::int32_t y) { gatePress(*store_, drag_, x, y); }

void TForm2::set4(ShiftState, std::int32_t x, std::int32_t y) {
    CanvasOutline outline(canvas_);
    gateMove(*store_, drag_, outline, x, y);
}

void TForm2::set5(MouseButton, ShiftState, std::int32_t x, std::int32_t y) {
    CanvasOutline outline(canvas_);
    gateRelease(*store_, drag_, outline, Memo1, x, y);
}

void TForm2::readFcs3() { orv::readFcs3(*store_, Edit1.text(), Memo1, reading_); }

void TForm2::calcHist(const THistogram& hist, std::int32_t channels, double& mean, double& mode, double& median,
                      std::int32_t& total) {
    const HistStats stats = histStats(hist, channels, store_->modeNotList);
    mean = stats.mean;
    mode = stats.mode;
    median = stats.median;
    total = stats.total;
}

} // namespace orv
