// The download engine's record beside a partial file and its settings file, as found on
// disk after a crash, a full disk or another program's meddling: a record is trusted only
// when its ranges lie inside the length, ascending and apart, and what is written reads
// back the same; settings never leave their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/control_record.h"
#include "core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto record = qwdl::ParseControlRecord(text)) {
        int64_t last = 0;
        for (const auto& r : record->missing) {
            if (r.from < last || r.to <= r.from || r.to > record->length) std::abort();
            last = r.to;
        }
        const auto again = qwdl::ParseControlRecord(qwdl::FormatControlRecord(*record));
        if (!again || !(*again == *record)) std::abort();
    }
    const qwdl::JobOptions o = qwdl::ApplySettings(text, {});
    if (o.connections < 1 || o.connections > 16 || o.stallMs < 1000 || o.stallMs > 600000 || o.maxAttempts < 1 ||
        o.maxAttempts > 100)
        std::abort();
    return 0;
}
