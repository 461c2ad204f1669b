/*
 * Builds the map form of a prepared item, listing its fields by hand so that key names and order
 * are fixed here and do not follow the struct.
 */
#include "tessamir_core/proc/attachments/prepared_attachment_models.h"

namespace tzm {

namespace {

template <class T>
QVariant orNull(const std::optional<T>& value) {
  // An absent value becomes an invalid QVariant, so its key stays in the map instead of vanishing.
  return value ? QVariant::fromValue(*value) : QVariant();
}

}  // namespace

OrderedVariantMap PreparedAttachmentItem::toMap() const {
  return {
      {"sourcePath", sourcePath},
      {"originalName", originalName},
      {"outputName", outputName},
      {"displayTitle", displayTitle},
      {"fileCuid", fileCuid},
      {"thumbCuid", orNull(thumbCuid)},
      {"mimeType", mimeType},
      {"sizeBytes", sizeBytes},
      {"width", orNull(width)},
      {"height", orNull(height)},
      {"thumbSizeBytes", orNull(thumbSizeBytes)},
      {"encryptedSizeBytes", encryptedSizeBytes},
  };
}

}  // namespace tzm
