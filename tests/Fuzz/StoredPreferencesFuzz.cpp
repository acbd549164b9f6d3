// The JSON values kept inside the settings: clipboard settings, capture and recording preferences, editor
// defaults. The first byte picks the record, the rest is its stored JSON. Any bytes decode without a crash, and a
// decoded record, once stored and read back, reads back the same from then on.
#include "CaptureKit/CapturePreferences.h"
#include "ClipboardKit/ClipboardSettings.h"
#include "RecordingKit/RecordingPreferences.h"
#include "ZevizuZur/EditorDefaults.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

template <typename Record>
void settles(
    const Record& decoded, QByteArray (*store)(const Record&), std::optional<Record> (*read)(const QByteArray&))
{
    const std::optional<Record> once = read(store(decoded));
    if (!once)
        std::abort();
    const std::optional<Record> twice = read(store(*once));
    if (!twice || !(*twice == *once))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray json = QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    try {
        switch (data[0] % 4) {
        case 0:
            if (const auto r = ClipboardSettings::decoded(json))
                settles<ClipboardSettings>(
                    *r, [](const ClipboardSettings& s) { return s.encoded(); }, &ClipboardSettings::decoded);
            break;
        case 1:
            if (const auto r = CapturePreferences::decoded(json))
                settles<CapturePreferences>(
                    *r, [](const CapturePreferences& p) { return p.encoded(); }, &CapturePreferences::decoded);
            break;
        case 2:
            if (const auto r = RecordingPreferences::decoded(json))
                settles<RecordingPreferences>(
                    *r, [](const RecordingPreferences& p) { return p.encoded(); }, &RecordingPreferences::decoded);
            break;
        case 3:
            if (const auto r = EditorDefaults::decoded(json))
                settles<EditorDefaults>(
                    *r, [](const EditorDefaults& p) { return p.encoded(); }, &EditorDefaults::decoded);
            break;
        }
    } catch (const std::exception&) {
        // A value the stored form can't hold (a NaN) is refused when storing, as the app refuses it.
    }
    return 0;
}
