// The two names a picture gets when it is attached: a display title that shows when it was
// taken ("Mar 3, 2025 2:05 PM") and the name it is exported under ("TZM_20250303_140509.jpg").
// The time is the picture's EXIF date, else the file's modification time, else now.
#pragma once

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace tzm {

struct ResolvedAttachmentNames {
  QString displayTitle;
  QString exportName;

  // "ResolvedAttachmentNames(displayTitle: <title>, exportName: <name>)"
  QString toString() const;
  bool operator==(const ResolvedAttachmentNames&) const = default;
};

// Never fails. A name that is no picture keeps its file name as both names; a name without an
// extension counts as a jpg picture.
QCoro::Task<ResolvedAttachmentNames> resolveAttachmentNames(QString filePath, QString fileName,
                                                            QByteArray bytes);

// The EXIF date of a JPEG (DateTimeOriginal, else DateTimeDigitized, else IFD0's DateTime) as a
// local date-time; none when there is none or it does not parse.
[[nodiscard]] std::optional<QDateTime> tryExtractExifDate(const QByteArray& bytes);

// Keeps a title's extension in step with a HEIC/HEIF picture converted to another format:
// ("IMG_1.HEIC", "IMG_1.jpg") gives "IMG_1.jpg".
QString adjustDisplayTitleForHeicConversion(const QString& displayTitle,
                                            const QString& convertedFileName);

namespace naming {
// "Mar 3, 2025 2:05 PM", in US English whatever the system's locale.
QString displayTitleFor(const QDateTime& time);
// "TZM_20250303_140509." + extension
QString exportNameFor(const QDateTime& time, const QString& extension);
}  // namespace naming

}  // namespace tzm
