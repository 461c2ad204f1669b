/*
 * Turns an asset uri into a real file path, testing the text first and then where the path leads
 * on disk. A refusal returns an empty path with its reason, a success the path with an empty
 * error.
 */
#include "splash_video/video_config.h"

#include <QDir>
#include <QFileInfo>

namespace tzm {

AssetFile resolveAssetUri(const QString& uri, const QString& assetsFolder) {
  const QString scheme = QStringLiteral("asset:///");
  const QString prefix = QStringLiteral("assets/");
  if (!uri.startsWith(scheme)) return {{}, QStringLiteral("not an asset: ") + uri};
  const QString key = uri.mid(scheme.size());
  if (!key.startsWith(prefix)) return {{}, QStringLiteral("not under assets/: ") + key};
  const QString relative = key.mid(prefix.size());
  const QStringList parts = relative.split(QLatin1Char('/'));
  for (const QString& part : parts) {
    // An empty part means a leading, doubled or trailing slash, or no name at all.
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..") ||
        part.contains(QLatin1Char('\\')) || part.contains(QLatin1Char(':'))) {
      return {{}, QStringLiteral("not a plain asset path: ") + key};
    }
  }
  const QString root = QFileInfo(assetsFolder).canonicalFilePath();
  if (root.isEmpty()) return {{}, QStringLiteral("no assets folder: ") + assetsFolder};
  const QString file = QFileInfo(root + QLatin1Char('/') + relative).canonicalFilePath();
  if (file.isEmpty()) return {{}, QStringLiteral("missing asset: ") + key};
  // Both paths are canonical, so links are already resolved. The added slash matters: without it,
  // root "/app/data" would also accept "/app/data2/x".
  if (!file.startsWith(root + QLatin1Char('/'))) {
    return {{}, QStringLiteral("asset outside the assets folder: ") + key};
  }
  if (!QFileInfo(file).isFile() || !QFileInfo(file).isReadable()) {
    return {{}, QStringLiteral("unreadable asset: ") + key};
  }
  return {file, {}};
}

}  // namespace tzm
