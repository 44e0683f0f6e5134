// Any bytes as an FCS file picked with "Select File": header pass, loader,
// gate reset and the first scatter plot, then the histogram of parameter 1
// drawn and measured, then the events inside the gate saved as a file of
// their own (the TEXT copied pair by pair) and that file read back. Whatever the bytes, the outcome is a clean load or one
// of the program's error boxes. Each input finds the window as the program
// starts: a log pane carried over would grow by a few hundred lines an input
// until a long run died of it, and a store carried over would make a finding
// depend on the inputs before it, so that it could not be replayed alone.
// The one window is put back rather than made anew: a fresh 6.5 MB store
// for each input costs its page faults every time and slows the run
// many times over.

#include "app/form2.h"
#include "base/run_error.h"
#include "ui/controls.h"
#include "ui/scripted_platform.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const std::string& samplePath() {
    static const std::string path = "/tmp/orvalent-fuzz-fcs-" + std::to_string(::getpid()) + ".bin";
    return path;
}

const std::string& savedPath() {
    static const std::string path = "/tmp/orvalent-fuzz-fcs-saved-" + std::to_string(::getpid()) + ".fcs";
    return path;
}

// One window for the whole run, put back before each input to how it is when
// the program starts: the store, the log pane, the file-name box, the open
// dialog's last name, and a platform with no answers left queued by an input
// whose commands ended early. The picture and the canvas's brush colour stay:
// both plots paint the whole picture white before they draw, and set the
// colour before each fill, so nothing of an earlier input shows through (and
// a new picture for each input would cost more than the rest of the run).
class Window {
public:
    orv::TForm2& fresh() {
        report_.str({});
        platform_.emplace(report_);
        form_.store() = *startStore_;
        form_.Memo1 = orv::LogPane(orv::controlNamed("Memo1").caption);
        form_.Edit1 = orv::FileNameBox(orv::controlNamed("Edit1").caption);
        form_.OpenDialog1 = orv::FileDialog(orv::FileDialog::Kind::Open);
        form_.SaveDialog1 = orv::FileDialog(orv::FileDialog::Kind::Save);
        return form_;
    }
    orv::ScriptedPlatform& platform() { return *platform_; }

private:
    std::ostringstream report_;
    // Made anew in the same place, so the window's reference to it holds.
    std::optional<orv::ScriptedPlatform> platform_{std::in_place, report_};
    orv::TForm2 form_{*platform_, "orvalent"};
    std::unique_ptr<const orv::TSampleStore> startStore_ = std::make_unique<const orv::TSampleStore>(form_.store());
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream file(samplePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    static Window window;
    orv::TForm2& form = window.fresh();
    orv::ScriptedPlatform& platform = window.platform();
    platform.queueOpen(samplePath());
    form.click("Button1");
    platform.queueAnswer("1");
    form.click("Button5");
    try {
        orv::THistogram hist;
        orv::makeHist(hist, form.store(), 1, form.store().eventCount, form.store().channelCount);
        double mean = 0;
        double mode = 0;
        double median = 0;
        std::int32_t total = 0;
        form.calcHist(hist, form.store().channelCount, mean, mode, median, total);
    } catch (const orv::RunError&) {
    }
    // Whatever the file, a save is a clean file or an error box, and a saved
    // file reads back.
    ::unlink(savedPath().c_str());
    platform.queueSave(savedPath());
    form.click("Button13");
    if (::access(savedPath().c_str(), F_OK) == 0) {
        platform.queueOpen(savedPath());
        form.click("Button1");
    }
    return 0;
}
