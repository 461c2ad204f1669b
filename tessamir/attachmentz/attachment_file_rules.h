// What a file row derives from a received file: the text preview of its beginning, and whether
// it may be handed to the system's default program at all.
#pragma once

#include <QByteArray>
#include <QString>

namespace tzm::filerules {

inline constexpr qsizetype kPreviewBytes = 32'768;
inline constexpr qsizetype kPreviewChars = 320;

// The first 32,768 bytes as UTF-8, malformed sequences (a character cut at the end included)
// replaced.
QString decodePreviewBytes(const QByteArray& bytes);
// The preview of a text file's bytes: the first 32,768 bytes as UTF-8 (malformed sequences
// replaced), cut to 320 characters and "...", trimmed. Empty for blank text.
QString textPreview(const QByteArray& bytes);

// Whether a received file may be opened with the default program: never a program or script,
// judged by the extension the system goes by (the last, in any case, trailing dots and blanks
// dropped as Windows does) and by its MIME type, since the default program of those runs them.
bool mayOpenWithDefaultProgram(const QString& originalName, const QString& mimeType);

}  // namespace tzm::filerules
