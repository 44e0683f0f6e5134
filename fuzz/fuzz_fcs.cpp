// Any bytes as an FCS file picked with "Select File": header pass, loader,
// gate reset and the first scatter plot, then the histogram of parameter 1
// drawn and measured. Whatever the bytes, the outcome is a clean load or one
// of the program's error boxes. One window serves every input, as one
// operator's window serves every file picked in a session; this also keeps the
// 6.5 MB store from being allocated for each input.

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
    static std::ostringstream report;
    static orv::ScriptedPlatform platform(report);
    static orv::TForm2 form(platform, "orvalent");
    report.str({});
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
