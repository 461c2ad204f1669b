// The splash's fixed playback settings and the source it plays.
#pragma once

#include <QString>

namespace tzm {

// How the picture fills the view. `fill` stretches it over the whole area, aspect ratio not kept.
enum class VideoScaleMode { fill };

struct VideoConfig {
  bool autoPlay = true;
  bool loop = true;  // the single file repeats
  VideoScaleMode scaleMode = VideoScaleMode::fill;
  int volume = 80;  // of 100
  bool audio = false;

  static VideoConfig splash() { return {}; }
};

// An application asset by its path, "assets/vid/splash.mp4". The player opens it as "asset:///"
// followed by the path, which names a file inside the package's assets folder only.
struct AssetSource {
  QString path;

  QString uri() const { return QStringLiteral("asset:///") + path; }
};

// The file an "asset:///" uri names inside `assetsFolder` (PackageInfo::assetsFolder, which holds
// what "assets/" holds), or none with the reason: another scheme, an absolute or climbing path,
// or a file that is missing or lies outside the folder once links are followed.
struct AssetFile {
  QString path;
  QString error;
};
AssetFile resolveAssetUri(const QString& uri, const QString& assetsFolder);

}  // namespace tzm
