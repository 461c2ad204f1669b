#include "tessamir_core/utilz/secret_wipe.h"

#include <sodium.h>

namespace tzm {

bool wipeIfSole(QByteArray& bytes) {
  if (bytes.isEmpty() || !bytes.isDetached()) return false;
  sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
  return true;
}

bool wipeIfSole(QString& text) {
  if (text.isEmpty() || !text.isDetached()) return false;
  sodium_memzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
  return true;
}

bool wipeTextIfSole(OrderedVariantMap& map, const QString& key) {
  QVariant* value = map.findIfSole(key);
  if (!value || value->metaType() != QMetaType::fromType<QString>()) return false;
  // A text kept inside the variant is this variant's own; one kept outside may be shared by
  // copies of the variant, and is left alone.
  const auto* inside = reinterpret_cast<const char*>(value);
  const auto* data = static_cast<const char*>(value->constData());
  if (data < inside || data >= inside + sizeof(QVariant)) return false;
  return wipeIfSole(*static_cast<QString*>(value->data()));
}

}  // namespace tzm
