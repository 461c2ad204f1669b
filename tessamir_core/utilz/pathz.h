// Paths inside folders the program writes to.
#pragma once

#include <QString>

namespace tzm {

class Pathz {
 public:
  // A path in `folder` for a file called `fileName` that does not exist yet: the name itself,
  // else "base (n).ext" for the first free n from 1 to 999, else "base (<ms since epoch>).ext"
  // unchecked. The name usually comes from a peer, so only its last path component is used
  // ("../../x.jpg" and "C:\\x.jpg" are "x.jpg") and the result always lies inside the folder.
  // A dangling symbolic link counts as an existing file.
  // Throws std::invalid_argument when nothing of the name is left as a file name ("", "..",
  // "a/"), and std::filesystem::filesystem_error "Cannot check existence of file" when the
  // file system cannot tell whether a file exists.
  static QString uniqueDestPath(const QString& folder, const QString& fileName);

  // The last path component of a name, which must be an ordinary file name; see above.
  static QString plainFileName(const QString& name);
};

}  // namespace tzm
