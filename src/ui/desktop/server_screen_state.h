#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "audio/desktop_audio.h"
#include "desktop/firewall_service.h"
#include "desktop/server_settings.h"
#include "desktop/update_service.h"
#include "input/event_dispatch.h"
#include "input/phone_admission.h"
#include "input/server_service.h"

// What the server screen needs from the system. The defaults are the real services; tests
// replace single entries to record calls or to stand in for netsh, schtasks and the web.
struct ServerScreenServices {
  std::function<QCoro::Task<FirewallResult>()> ensureFirewallRules;
  std::function<QCoro::Task<bool>()> addFirewallRulesElevated;
  std::function<bool()> openFirewallSettings;
  std::function<QCoro::Task<ServerSettings>()> loadSettings;
  std::function<QCoro::Task<>(ServerSettings)> saveSettings;
  std::function<QCoro::Task<bool>()> autoStartEnabled;
  std::function<QCoro::Task<>(bool)> setAutoStart;
  std::function<void()> applyCursor;
  std::function<void()> restoreCursor;
  std::function<void(std::function<bool()> running)> startDiscovery;
  std::function<void()> stopDiscovery;
  std::function<void(QString)> openUrl;
  std::function<void(QString)> copyText;
  std::function<bool()> openSoundSettings;
  std::function<void()> quitProcess;  // ends the process (the tray's quitApp)
  std::function<std::unique_ptr<FileServerLink>()> fileServerFactory;
  std::unique_ptr<UpdateService> updates;
  QSettings* store = nullptr;  // desktop preferences (phone admission); null: the real store
  ServerService::Ports ports;
  quint16 audioPort = pd::kAudioPort;
  int selfConnectDelayMs = 300;
  bool listAudioDevices = true;

  static ServerScreenServices system();
};

// The desktop's server screen: owns the input server, the discovery responder, the update
// service and the audio controls, runs the start-up sequence and exposes what the window
// shows. Dialogs and snack bars are requested through signals; the window answers a
// dialog's buttons with dialogAction().
class ServerScreenState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool setupNeeded READ setupNeeded NOTIFY changed)
  Q_PROPERTY(QString setupText READ setupText NOTIFY changed)
  Q_PROPERTY(QString stateName READ stateName NOTIFY changed)
  Q_PROPERTY(QString statusTitle READ statusTitle NOTIFY changed)
  Q_PROPERTY(QString statusSubtitle READ statusSubtitle NOTIFY changed)
  Q_PROPERTY(QColor statusColor READ statusColor NOTIFY changed)
  Q_PROPERTY(QString address READ address NOTIFY changed)
  Q_PROPERTY(bool showCopy READ showCopy NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(bool canRestart READ canRestart NOTIFY changed)
  Q_PROPERTY(bool phoneConnected READ phoneConnected NOTIFY changed)
  Q_PROPERTY(QString received READ received NOTIFY usageChanged)
  Q_PROPERTY(QString sent READ sent NOTIFY usageChanged)
  // Audio card.
  Q_PROPERTY(bool audioOn READ audioOn NOTIFY changed)
  Q_PROPERTY(bool audioLoading READ audioLoading NOTIFY changed)
  Q_PROPERTY(QStringList audioDevices READ audioDevices NOTIFY changed)
  Q_PROPERTY(QVariantList audioDeviceLoopback READ audioDeviceLoopback NOTIFY changed)
  Q_PROPERTY(int selectedDevice READ selectedDevice NOTIFY changed)
  Q_PROPERTY(bool showNoLoopbackBanner READ showNoLoopbackBanner NOTIFY changed)
  Q_PROPERTY(QString noLoopbackText READ noLoopbackText CONSTANT)
  Q_PROPERTY(bool lowLatency READ lowLatency NOTIFY changed)
  // Options card.
  Q_PROPERTY(bool settingsLoaded READ settingsLoaded NOTIFY changed)
  Q_PROPERTY(bool usePDCursor READ usePDCursor NOTIFY changed)
  Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY changed)
  Q_PROPERTY(bool confirmNewPhones READ confirmNewPhones NOTIFY changed)
  Q_PROPERTY(QStringList trustedPhones READ trustedPhones NOTIFY changed)
  Q_PROPERTY(QString waitingPhone READ waitingPhone NOTIFY changed)
  // About card.
  Q_PROPERTY(QString versionText READ versionText CONSTANT)
  Q_PROPERTY(bool checkingUpdate READ checkingUpdate NOTIFY changed)
  Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
  Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY changed)  // -1: total unknown
  Q_PROPERTY(QString downloadText READ downloadText NOTIFY changed)
  Q_PROPERTY(QString offeredVersion READ offeredVersion NOTIFY changed)  // empty: none offered

 public:
  explicit ServerScreenState(ServerScreenServices services, QObject* parent = nullptr);
  ~ServerScreenState() override;

  bool loading() const { return _loading; }
  bool setupNeeded() const { return _firewall && !_firewall->allSatisfied(); }
  QString setupText() const;
  QString stateName() const { return _server.stateName(); }
  QString statusTitle() const;
  QString statusSubtitle() const;
  QColor statusColor() const;
  QString address() const;
  bool showCopy() const { return address() != QStringLiteral("—"); }
  bool running() const;
  bool canRestart() const { return running(); }
  bool phoneConnected() const { return _server.state() == ServerState::clientConnected; }
  QString received() const;
  QString sent() const;
  bool audioOn() const { return _audio->audioOn(); }
  bool audioLoading() const { return _audio->audioLoading(); }
  QStringList audioDevices() const;
  QVariantList audioDeviceLoopback() const;
  int selectedDevice() const;
  bool showNoLoopbackBanner() const { return !_audio->devices().isEmpty() && !_audio->hasLoopback(); }
  static QString noLoopbackText();
  bool lowLatency() const { return _settings && _settings->audioLowLatency; }
  bool settingsLoaded() const { return _settings.has_value(); }
  bool usePDCursor() const { return _settings && _settings->usePDCursor; }
  bool startAtLogin() const { return _settings && _settings->startAtLogin; }
  bool confirmNewPhones() const { return _admission->confirmNewPhones(); }
  QStringList trustedPhones() const { return _admission->trusted(); }
  QString waitingPhone() const { return _admission->pending().value(0); }
  static QString versionText();
  bool checkingUpdate() const { return _checkingUpdate; }
  bool downloading() const { return _downloading; }
  double downloadProgress() const { return _downloadProgress.value_or(-1.0); }
  QString downloadText() const;
  QString offeredVersion() const;

  ServerService& server() { return _server; }
  PhoneAdmission& admission() { return *_admission; }
  const std::optional<FirewallResult>& firewall() const { return _firewall; }
  std::optional<ServerSettings> settings() const { return _settings; }

  // The start-up sequence (run once the first frame is up); the returned task ends with it.
  QCoro::Task<> startUp();

  Q_INVOKABLE void start();
  Q_INVOKABLE void stop();
  Q_INVOKABLE void restart();
  Q_INVOKABLE void copyIP();
  Q_INVOKABLE void quitApp();  // asks first
  Q_INVOKABLE void setAudioOn(bool on);
  Q_INVOKABLE void setLowLatency(bool on);
  Q_INVOKABLE void chooseDevice(int index);
  Q_INVOKABLE void openSoundSettings();
  Q_INVOKABLE void setUsePDCursor(bool on);
  Q_INVOKABLE void setStartAtLogin(bool on);
  Q_INVOKABLE void setConfirmNewPhones(bool on);
  Q_INVOKABLE void removeTrustedPhone(const QString& address);
  Q_INVOKABLE void checkForUpdates(bool announce = true);
  Q_INVOKABLE void startUpdateDownload();
  Q_INVOKABLE void cancelDownload();
  Q_INVOKABLE void showAboutDialog();
  Q_INVOKABLE void showHelpDialog();
  Q_INVOKABLE void showSetupInstructions();
  Q_INVOKABLE void openDownloadPage();
  Q_INVOKABLE QString productPageUrl() const;
  // A button of a shown dialog was pressed (the window closes the dialog itself).
  Q_INVOKABLE void dialogAction(const QString& dialogId, const QString& action);

  // Parts of the flows, reachable for tests.
  QCoro::Task<> _checkForUpdates(bool announceUpToDate);
  QCoro::Task<> _startUpdateDownload();
  QCoro::Task<> _restart();
  QCoro::Task<> _syncStartAtLogin();
  QCoro::Task<> _setStartAtLogin(bool on);
  QCoro::Task<> _setUsePDCursor(bool on);
  void _onServerError(const QString& message);

 signals:
  void changed();
  void usageChanged();
  // A dialog to show: id, title, icon, color, message, actions [{key, label, style}], and
  // optionally logo (bool) and link (text of a link button whose key is "link").
  void dialogRequested(const QVariantMap& dialog);
  void dialogClosed(const QString& dialogId);  // closed by the program (e.g. after an action ran)
  void snackRequested(const QString& message, bool isError);
  // A phone waits for the user's answer: the window comes to the front.
  void attentionNeeded();

 private:
  struct Action {
    QString key;
    QString label;
    QString style;  // "text", "filled", "danger"
    std::function<void()> run;
  };
  void _showDialog(const QString& id, const QString& title, const QString& icon, const QColor& color,
                   const QString& message, QList<Action> actions, QVariantMap extra = {});
  void _showSnack(const QString& message, bool isError = false);
  void _onServerChanged();
  void _updateCursor();
  void _showFirewallHelp();
  void _showFirewallInstructions();
  QCoro::Task<> _fixFirewall();
  QCoro::Task<> _saveSettings();
  void _selfConnect();
  void _showUpdateAvailable(const UpdateInfo& info);
  void _install(const QString& path);
  void _showCheckOutcome(bool upToDate);
  void _showDownloadFailed();
  void _showInstallReady(const QString& version, const QString& path);
  void _showInstallFailed();
  void _confirmQuit();
  void _askAboutPhone(const QString& address);

  ServerScreenServices _services;
  ServerService _server;
  std::unique_ptr<PhoneAdmission> _admission;
  std::unique_ptr<EventDispatch> _dispatch;
  std::unique_ptr<DesktopAudio> _audio;
  std::optional<FirewallResult> _firewall;
  bool _loading = true;
  std::optional<ServerSettings> _settings;
  bool _firewallHelpShown = false;
  std::optional<UpdateCheckResult> _updateResult;
  bool _checkingUpdate = false;
  bool _downloading = false;
  std::optional<double> _downloadProgress;
  bool _autoCheckDone = false;
  std::map<QString, QList<Action>> _dialogs;
  bool _disposed = false;
};
