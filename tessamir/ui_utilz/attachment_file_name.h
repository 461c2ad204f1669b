// Saving a received attachment into a folder the person chose. The attachment's name comes from
// a peer, so it is made a plain file name first and the copy is checked to land in the folder;
// a copy never replaces a file that is there.
#pragma once

#include <QString>
#include <optional>

namespace tzm {

class AttachmentFileName {
 public:
  static constexpr int kMaxBytes = 255;
  static inline const QString kFallback = QStringLiteral("attachment");

  // `originalName` as one file name any platform takes: / \ : * ? " < > | and control
  // characters become "_", leading and trailing dots and blanks go, a Windows device name (CON,
  // NUL, COM1, ...) gets a leading "_", nothing left gives "attachment", and a name longer than
  // `maxBytes` of UTF-8 is shortened before its extension.
  static QString plainName(const QString& originalName, int maxBytes = kMaxBytes);

  // Why `folder` cannot take a saved file, in words for the person (it is not a full path, does
  // not exist, is not a folder, or cannot be written to); none when it can.
  static std::optional<QString> folderProblem(const QString& folder);
  // The same for a file to be written at `dest`: a full path in a folder without a problem.
  static std::optional<QString> fileProblem(const QString& dest);

  // Copies `source` into `folder` under the plain name, or the next free "name (n).ext" when that
  // is taken (also when taken while copying); the path written. Throws std::runtime_error when
  // the folder has a `folderProblem`, or the copy fails or would land outside the folder (a partial
  // copy is removed).
  static QString copyInto(const QString& source, const QString& folder,
                          const QString& originalName);

  // Copies `source` to `dest`, failing when `dest` exists. Throws std::runtime_error.
  static void copyNew(const QString& source, const QString& dest);
};

}  // namespace tzm
