// The "Set Alias" card: a name for the own member of a chat space, or a display name for another
// member. For now a plain form: the "Alias" field (1 to 128 characters once trimmed), "Save",
// and a close control unless the card cannot be closed. It answers once: a new member record
// with the uuid given, the alias typed and a fresh avatar colour, or none for the close control.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "tessamir_core/view_models/somebody_state_ui.h"

class QLineEdit;
class QPushButton;
class QToolButton;

namespace tzm {

class AliasSetupCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxAliasLength = 128;
  using Result = std::function<void(const std::optional<SomebodyStateUI>&)>;

  AliasSetupCard(QString uuid, SomebodyStateUI member, Result onResult, int maxWidth,
                 bool showAliasOptions, QStringList existingAliases, bool cannotClose,
                 QWidget* parent = nullptr);

  QLineEdit* aliasField() const { return _field; }
  QPushButton* saveButton() const { return _save; }
  // None when the card cannot be closed.
  QToolButton* closeButton() const { return _close; }
  const QStringList& existingAliases() const { return _existingAliases; }
  bool showAliasOptions() const { return _showAliasOptions; }

  bool aliasValid() const;

 private:
  void answer(const std::optional<SomebodyStateUI>& result);

  QString _uuid;
  Result _onResult;
  bool _showAliasOptions;
  QStringList _existingAliases;
  QLineEdit* _field;
  QPushButton* _save;
  QToolButton* _close = nullptr;
  bool _answered = false;
};

}  // namespace tzm
