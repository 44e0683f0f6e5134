#pragma once

#include "base/atomic_file.h"
#include "sample/fcs_standard.h"
#include "sample/gated_fcs.h"
#include "sample/reading_options.h"
#include "sample/sample_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv {

// Save Events up to its dialog: the loaded file read again by its name as
// Select File read it (the simple reading's header pass, and the standard
// reading when it turns to it), every event of it tested against the
// store's gate on the channels the gated histogram uses, and the new file's
// HEADER and TEXT made. Every refusal comes from here, before a dialog
// opens; save() then writes the file under the one atomic-save rule.
//
// Neither the log nor the store's events change: the channels the test
// needs go to buffers of its own.
class GatedEvents {
public:
    // Raises "Events of this file cannot be saved: <message>" for any error
    // of the second reading and for a file that cannot be made, and "No
    // event lies inside the gate" when none passes.
    GatedEvents(TSampleStore& store, const std::string& fileName, const ReadingOptions& options);
    ~GatedEvents();
    GatedEvents(const GatedEvents&) = delete;
    GatedEvents& operator=(const GatedEvents&) = delete;

    std::int64_t passing() const { return passing_; }
    std::int64_t total() const { return total_; }

    // Writes the file whole or not at all: "Cannot create file "<path>".
    // <reason>" or "Stream write error", an existing file left as it was.
    void save(const std::string& path, FileSystemCalls& calls = systemFileCalls());

    // Which events pass, a run at a time (save_events.cpp).
    class Selection;

private:
    std::unique_ptr<StandardFcsFile> file_;
    std::unique_ptr<Selection> selection_;
    std::optional<GatedFile> saved_;
    std::vector<bool> passes_;
    std::int64_t passing_ = 0;
    std::int64_t total_ = 0;
};

} // namespace orv
