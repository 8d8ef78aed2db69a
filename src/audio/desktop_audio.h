#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

#include "audio/audio_capture_service.h"
#include "input/server_service.h"

// The desktop's audio controls as the server screen drives them: the device list and
// preselection, the "Audio streaming" and "Low-latency mode" switches, the source chooser,
// and capture that runs exactly while a phone is connected and streaming is on.
class DesktopAudio : public QObject {
  Q_OBJECT

 public:
  // `save` stores the two switches (audio on, low latency) in the desktop settings.
  DesktopAudio(bool audioOn, bool lowLatency, std::function<void(bool, bool)> save,
               quint16 streamPort = pd::kAudioPort, QObject* parent = nullptr);
  ~DesktopAudio() override;

  // The two stored switches, once the desktop settings are loaded.
  void loadSwitches(bool audioOn, bool lowLatency);
  // Lists the devices once (with a short-lived service of its own) and preselects one.
  QCoro::Task<> loadAudioSourceInfo();
  // The server's state: connected starts capture (when on), waiting or stopped ends it.
  void onServerStateChanged(ServerState state);
  QCoro::Task<> toggleAudioStreaming(bool on);
  QCoro::Task<> toggleAudioLowLatency(bool on);
  QCoro::Task<> applyAudioDevice(AudioDevice device);
  QCoro::Task<> shutdown();

  bool audioOn() const { return _audioOn; }
  bool lowLatency() const { return _lowLatency; }
  bool audioLoading() const { return _audioLoading; }
  bool hasLoopback() const { return _hasLoopback; }
  QList<AudioDevice> devices() const { return _audioDevices; }
  std::optional<AudioDevice> selectedDevice() const { return _selectedDevice; }
  AudioCaptureService* capture() const { return _capture.get(); }

 signals:
  void changed();
  void errorMessage(const QString& text);  // shown as an error snack

 private:
  void _startAudioCaptureIfNeeded();
  AudioCaptureService& _ensureCapture();

  bool _audioOn;
  bool _lowLatency;
  std::function<void(bool, bool)> _save;
  quint16 _streamPort;
  ServerState _serverState = ServerState::stopped;
  std::unique_ptr<AudioCaptureService> _capture;
  QList<AudioDevice> _audioDevices;
  std::optional<AudioDevice> _selectedDevice;
  bool _audioLoading = true;
  bool _hasLoopback = false;
};
