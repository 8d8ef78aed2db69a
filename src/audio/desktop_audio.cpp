/*
 * Ties the audio switches to the capture service. The service is created on first need, started
 * only while streaming is on and the server reports a connected phone, and stopped when the server
 * waits or stops. Switch changes are stored through the save callback and announced with
 * changed(). Coroutines hold a QPointer because the object can be destroyed while they await.
 */
#include "audio/desktop_audio.h"

#include <QPointer>

#include "core/delay.h"

DesktopAudio::DesktopAudio(bool audioOn, bool lowLatency, std::function<void(bool, bool)> save, quint16 streamPort,
                           QObject* parent)
    : QObject(parent), _audioOn(audioOn), _lowLatency(lowLatency), _save(std::move(save)), _streamPort(streamPort) {}

DesktopAudio::~DesktopAudio() = default;

// Created once and kept; its bind failures reach the UI as errorMessage.
AudioCaptureService& DesktopAudio::_ensureCapture() {
  if (!_capture) {
    _capture = std::make_unique<AudioCaptureService>(_streamPort);
    connect(_capture.get(), &AudioCaptureService::startFailed, this, &DesktopAudio::errorMessage);
  }
  return *_capture;
}

void DesktopAudio::loadSwitches(bool audioOn, bool lowLatency) {
  _audioOn = audioOn;
  _lowLatency = lowLatency;
  emit changed();
  _startAudioCaptureIfNeeded();
}

QCoro::Task<> DesktopAudio::loadAudioSourceInfo() {
  QPointer<DesktopAudio> self(this);
  _audioLoading = true;
  emit changed();
  AudioCaptureService lister(0);  // listing only; it never starts capture
  const QList<AudioDevice> devices = co_await lister.listDevices();
  std::optional<AudioDevice> preselected;
  if (!devices.isEmpty()) preselected = co_await lister.autoSelectDevice();
  // The object may have been destroyed during the awaits; nothing is touched then.
  if (!self) co_return;
  _audioDevices = devices;
  _selectedDevice = preselected;
  _hasLoopback = std::any_of(devices.begin(), devices.end(), [](const AudioDevice& d) { return d.isLoopback; });
  _audioLoading = false;
  emit changed();
}

void DesktopAudio::_startAudioCaptureIfNeeded() {
  // Both conditions are needed: audio on without a phone, or a phone with audio off, starts
  // nothing.
  if (!_audioOn || _serverState != ServerState::clientConnected) return;
  AudioCaptureService& capture = _ensureCapture();
  capture.lowLatency = _lowLatency;
  if (_selectedDevice) capture.preferredDevice = _selectedDevice;
  // Not awaited, so the start continues after this returns.
  capture.startCapturing();
}

void DesktopAudio::onServerStateChanged(ServerState state) {
  _serverState = state;
  if (state == ServerState::clientConnected) {
    _startAudioCaptureIfNeeded();
  } else if ((state == ServerState::waitingForClient || state == ServerState::stopped) && _capture) {
    _capture->stopCapturing();
  }
}

QCoro::Task<> DesktopAudio::toggleAudioStreaming(bool on) {
  _audioOn = on;
  if (_save) _save(_audioOn, _lowLatency);
  emit changed();
  if (on) {
    _startAudioCaptureIfNeeded();
  } else if (_capture) {
    co_await _capture->stopCapturing();
  }
}

QCoro::Task<> DesktopAudio::toggleAudioLowLatency(bool on) {
  QPointer<DesktopAudio> self(this);
  _lowLatency = on;
  if (_save) _save(_audioOn, _lowLatency);
  emit changed();
  // Creates the service even while audio is off, so the profile is already set for the next start.
  _ensureCapture().lowLatency = on;
  if (_audioOn && _serverState == ServerState::clientConnected) {
    co_await _capture->stopCapturing();  // the new profile takes effect at once
    if (!self) co_return;
    _startAudioCaptureIfNeeded();
  }
}

QCoro::Task<> DesktopAudio::applyAudioDevice(AudioDevice device) {
  // An empty name, or the device already selected, changes nothing.
  if (device.name.isEmpty() || (_selectedDevice && *_selectedDevice == device)) co_return;
  QPointer<DesktopAudio> self(this);
  _selectedDevice = device;
  emit changed();
  // The new device is stored for the next start when nothing is capturing for a phone now.
  if (!_capture || _serverState != ServerState::clientConnected) co_return;  // used at the next start
  co_await _capture->stopCapturing();
  // Waits 500 ms between stop and start. If the object is gone or the delay reports false, the
  // switch ends with the device stored but capture stopped.
  if (!self || !co_await pd::Delay(this, 500)) co_return;
  _capture->preferredDevice = device;
  co_await _capture->startCapturing();
  if (self && !_capture->isCapturing()) emit errorMessage(QStringLiteral("Failed to switch audio device"));
}

QCoro::Task<> DesktopAudio::shutdown() {
  if (_capture) co_await _capture->stopCapturing();
}
