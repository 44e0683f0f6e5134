// Any bytes as an FCS file picked with "Select File": header pass, loader,
// gate reset and the first scatter plot, then the histogram of parameter 1
// drawn and measured. Whatever the bytes, the outcome is a clean load or one
// of the program's error boxes. Each input gets a window of its own, as if
// the program had just started: a shared window would carry the gate and the
// store of earlier inputs into later ones, so that a finding could not be
// replayed on its own, and its log pane would grow by a few hundred lines an
// input until a long run died of it.

#include "app/form2.h"
#include "base/run_error.h"
#include "ui/scripted_platform.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const std::string& samplePath() {
    static const std::string path = "/tmp/orvalent-fuzz-fcs-" + std::to_string(::getpid()) + ".bin";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream file(samplePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::ostringstream report;
    orv::ScriptedPlatform platform(report);
    orv::TForm2 form(platform, "orvalent");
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
    return 0;
}
