// The JPEG thumbnail of an outgoing picture, made on a thread of the cipher pool. A plain
// function: it touches no state of the background worker; its parameters and its answer are
// string-keyed maps copied across.
//
// Parameters: "bytes", "maxDim", "maxSize", "quality", "minQuality".
// Answer: {"ok": false}, or {"ok": true, "width", "height" (the upright picture's size),
// "thumbBytes" and, when the encoding met "maxSize", "thumbQuality"}.
//
// Search: the longer side starts at min(picture, maxDim) and shrinks by 0.85 (never below 160)
// for at most six sizes; each size is encoded at quality, quality - 10, ... down to minQuality,
// and the first encoding within maxSize wins. When none does, the last one is the answer.
#pragma once

#include <QVariantMap>

namespace tzm {

namespace thumbnail_job {
inline constexpr char bytes[] = "bytes";
inline constexpr char maxDim[] = "maxDim";
inline constexpr char maxSize[] = "maxSize";
inline constexpr char quality[] = "quality";
inline constexpr char minQuality[] = "minQuality";

inline constexpr char ok[] = "ok";
inline constexpr char width[] = "width";
inline constexpr char height[] = "height";
inline constexpr char thumbBytes[] = "thumbBytes";
inline constexpr char thumbQuality[] = "thumbQuality";

inline constexpr int defaultMaxDim = 512;
inline constexpr int defaultMaxSize = 131072;
inline constexpr int defaultQuality = 85;
inline constexpr int defaultMinQuality = 65;
inline constexpr int smallestSide = 160;
inline constexpr int maxPasses = 6;

// The parameter map of the system's thumbnails for these bytes.
QVariantMap defaultParams(const QByteArray& input);
}  // namespace thumbnail_job

// Never throws; a picture that does not decode, or is refused before decoding, answers
// {"ok": false} and logs why under "[ATTACH-PROC]".
QVariantMap procBgAttachmentsThumbnailWorker(const QVariantMap& params) noexcept;

}  // namespace tzm
