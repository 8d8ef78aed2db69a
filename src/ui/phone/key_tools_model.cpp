/*
 * Turns presses from the phone's keyboard, full keyboard and volume/media panels into key and
 * media packets on the session's connection. A nested adapter is the one output the virtual
 * keyboard, the system keyboard and the volume helper all send through; it forwards each call to
 * the session's connection and drops it while there is no session. The model only forwards QML
 * calls to those helpers and emits changed after anything that may move the keyboard's modifier
 * flags.
 */
#include "ui/phone/key_tools_model.h"

#include "phone/phone_platform.h"

#include "ui/phone/client_settings_state.h"

class KeyToolsModel::Output final : public KeyOutput {
 public:
  explicit Output(KeyToolsModel& model) : _model(model) {}
  // The connection is looked up on every call, so a session set or cleared later takes effect
  // without rebuilding the helpers.
  void sendKey(const QString& key, const QStringList& modifiers) override {
    if (auto* c = connection()) c->sendKey(key, modifiers);
  }
  void sendShiftDown() override {
    if (auto* c = connection()) c->sendKeyDown();
  }
  void sendShiftUp() override {
    if (auto* c = connection()) c->sendKeyUp();
  }

 private:
  // _session is a QPointer, so a destroyed session reads as null here and sends are dropped.
  ConnectionService* connection() const { return _model._session ? &_model._session->connection() : nullptr; }
  KeyToolsModel& _model;
};

// _output is made first because each helper is built around a reference to it.
KeyToolsModel::KeyToolsModel(QObject* parent) : QObject(parent), _output(std::make_unique<Output>(*this)) {
  // One haptic callback is shared by the three helpers.
  const auto haptic = [](const char* kind) { PhonePlatform::instance().haptic(kind); };
  _keyboard = std::make_unique<VirtualKeyboard>(*_output, haptic);
  _system = std::make_unique<SystemKeyboard>(*_output, haptic);
  _volume = std::make_unique<VolumeActions>(*_output, haptic);
}

KeyToolsModel::~KeyToolsModel() = default;

void KeyToolsModel::setSession(ClientSettingsScreenState* session) {
  if (_session == session) return;
  _session = session;
  emit changed();
}

void KeyToolsModel::tap(const QString& keyName) {
  _keyboard->tap(keyName);
  emit changed();
}

void KeyToolsModel::toggleMod(const QString& name) {
  _keyboard->toggleMod(name);
  emit changed();
}

// Each opening of the full keyboard starts with every flag clear.
void KeyToolsModel::resetKeyboard() {
  // Replacing the object clears shift, ctrl, alt, win, fn and the armed list at once; changed then
  // refreshes every flag binding.
  _keyboard = std::make_unique<VirtualKeyboard>(*_output);
  emit changed();
}

void KeyToolsModel::textChanged(const QString& text) { _system->onTextChanged(text); }

QString KeyToolsModel::special(const QString& name, const QString& fieldText) {
  // When the helper gives no new text, the field keeps what it had.
  return _system->sendSpecial(name, fieldText).value_or(fieldText);
}

void KeyToolsModel::clearField() { _system->clear(); }
