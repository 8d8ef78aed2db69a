/*
 * Captures the PC's sound with an ffmpeg child process and hands that process to a stream server.
 * startCapturing binds the stream server, finds ffmpeg (cached after the first success), lists
 * devices through ffmpeg's DirectShow listing on Windows or pactl elsewhere, picks one, and
 * launches ffmpeg with arguments from the static helpers. While _isCapturing stays set, a process
 * that exits is relaunched after 1 s, and one that fails to start is retried after 3 s. The
 * coroutines hold a QPointer to the object and give up if it is destroyed across a co_await;
 * stopCapturing clears the flag, kills the process and stops the server.
 */
#include "audio/audio_capture_service.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QCoro/QCoroProcess>
#include <algorithm>

#include "core/log.h"
#include "core/process_wait.h"

namespace {

// The defaults describe a program that never started: exit code -1, empty output and started
// false.
struct ProgramResult {
  int exitCode = -1;
  QString out;
  QString err;
  bool started = false;
};

// Runs a program to completion without blocking the event loop.
QCoro::Task<ProgramResult> runProgram(QString program, QStringList args) {
  QProcess p;
  p.start(program, args);
  ProgramResult r;
  r.started = co_await pd::processStarted(p);
  // A program that never starts returns the defaults, so callers test started before exitCode.
  if (!r.started) co_return r;
  // The wait's result is not checked, so the exit code and both outputs are read after at most 15
  // s either way, without blocking the event loop.
  co_await qCoro(p).waitForFinished(15000);
  r.exitCode = p.exitCode();
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  co_return r;
}

// Argument lists are built outside the coroutines: GCC 12 miscompiles string literals in
// expressions that span a co_await.
#ifdef _WIN32
QStringList dshowListArguments() { return {"-hide_banner", "-f", "dshow", "-list_devices", "true", "-i", "dummy"}; }
QString whereProgram() { return QStringLiteral("where"); }
QStringList whereArguments() { return {"ffmpeg"}; }
QString powershellProgram() { return QStringLiteral("powershell"); }
#else
QString pactlProgram() { return QStringLiteral("pactl"); }
QStringList pactlListArguments() { return {"list", "short", "sources"}; }
#endif

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }
QString flag(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Drops later repeats, as judged by AudioDevice's equality, and keeps the first-seen order; each
// check scans the kept list.
QList<AudioDevice> firstOfEachName(const QList<AudioDevice>& devices) {
  QList<AudioDevice> kept;
  for (const AudioDevice& d : devices)
    if (!kept.contains(d)) kept.append(d);
  return kept;
}

}  // namespace

AudioCaptureService::AudioCaptureService(quint16 streamPort, QObject* parent)
    : QObject(parent), _streamServer(streamPort) {}

// The process is disconnected from this before the kill, so its finished handler cannot schedule a
// restart; the wait blocks for up to 2 s.
AudioCaptureService::~AudioCaptureService() {
  _isCapturing = false;
  if (QProcess* p = _process.data()) {
    p->disconnect(this);
    p->kill();
    p->waitForFinished(2000);
  }
}

void AudioCaptureService::_log(const QString& message) const {
  PD_LOG(lcDesktopAudio, "[PD-DESKTOP-AUDIO " + pd::logTimeOfDay() + "] " + message);
}

// ---- names and arguments ----

bool AudioCaptureService::_isWindowsLoopbackDevice(const QString& name) {
  // Matching is done on the lowercased name: any word in the list, the word stereo, or a regex hit
  // marks a loopback device. For example, "Stereo Mix (Realtek Audio)" contains "stereo mix" and
  // returns true.
  static const QStringList kWords{"vb-audio",    "vb-cable",     "cable output", "cable input", "virtual audio cable",
                                  "voicemeeter", "blackhole",    "soundflower",  "loopback",    "wave out mix",
                                  "what u hear", "wave out",     "stereo mix",   "stereomix"};
  const QString lower = name.toLower();
  for (const QString& w : kWords)
    if (lower.contains(w)) return true;
  if (lower.contains(QLatin1StringView("stereo"))) return true;
  // Matches mix, mik or mis anywhere in the lowercased name, so "Mikser" counts as well as "Mix".
  static const QRegularExpression mix(QStringLiteral("mi[xks]"));
  if (lower.contains(mix)) return true;
  return name.contains(QStringLiteral("микш")) || name.contains(QStringLiteral("ミキサ")) ||
         name.contains(QStringLiteral("믹서"));
}

bool AudioCaptureService::isLoopbackDevice(const QString& name) {
#ifdef _WIN32
  return _isWindowsLoopbackDevice(name);
#else
  // Outside Windows only sources whose name ends in .monitor count, which is the same rule
  // parsePulseSources applies.
  return name.endsWith(QLatin1StringView(".monitor"));
#endif
}

// lowLatency picks the smaller value of each buffer pair; the device name is the last input
// argument, prefixed with audio= on Windows.
QStringList AudioCaptureService::inputArguments(const QString& deviceName, bool lowLatency) {
#ifdef _WIN32
  return {"-fflags", "nobuffer", "-flags", "low_delay", "-f", "dshow", "-rtbufsize", lowLatency ? "8k" : "32k",
          "-audio_buffer_size", lowLatency ? "10" : "30", "-thread_queue_size", lowLatency ? "128" : "512",
          "-i", "audio=" + deviceName};
#else
  // The sound server resamples to 16 kHz mono; the fragment size is the capture buffer
  // (20 ms in low-latency mode, 100 ms for quality).
  return {"-fflags", "nobuffer", "-flags", "low_delay", "-f", "pulse", "-fragment_size", lowLatency ? "640" : "3200",
          "-thread_queue_size", lowLatency ? "128" : "512", "-sample_rate", "16000", "-channels", "1",
          "-i", deviceName};
#endif
}

// The output is raw signed 16-bit little-endian mono PCM at sampleRate, written to the process's
// standard output; lowLatency only shrinks -bufsize.
QStringList AudioCaptureService::outputArguments(bool lowLatency, int sampleRate) {
  return {"-acodec", "pcm_s16le", "-ar", QString::number(sampleRate), "-ac", "1", "-f", "s16le",
          "-bufsize", lowLatency ? "4k" : "8k", "-max_delay", "0", "pipe:1"};
}

// These fixed install folders are tried before any PATH search; the list is empty outside Windows,
// so the search starts at PATH there.
QStringList AudioCaptureService::ffmpegCandidates() {
#ifdef _WIN32
  return {"C:\\ffmpeg\\bin\\ffmpeg.exe", "C:\\Program Files\\ffmpeg\\bin\\ffmpeg.exe",
          "C:\\Program Files (x86)\\ffmpeg\\bin\\ffmpeg.exe"};
#else
  return {};
#endif
}

QList<AudioDevice> AudioCaptureService::parseDirectShowDevices(const QString& text) {
  // A line such as [dshow @ ...] "Stereo Mix (Realtek)" (audio) yields the name Stereo Mix
  // (Realtek); lines without a quoted name followed by (audio) are skipped.
  static const QRegularExpression re(QStringLiteral("\"([^\"]+)\"\\s*\\(audio\\)"));
  QList<AudioDevice> devices;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch()) continue;
    const QString name = m.captured(1).trimmed();
    if (name.isEmpty() || name == QLatin1StringView("dummy")) continue;
    devices.append({name, _isWindowsLoopbackDevice(name)});
  }
  return devices;
}

QList<AudioDevice> AudioCaptureService::parsePulseSources(const QString& text) {
  // pactl list short sources: index, name, module, format, state, separated by tabs.
  QList<AudioDevice> devices;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const QStringList cols = line.split(QLatin1Char('\t'));
    if (cols.size() < 2 || cols[1].trimmed().isEmpty()) continue;
    const QString name = cols[1].trimmed();
    devices.append({name, name.endsWith(QLatin1StringView(".monitor"))});
  }
  return devices;
}

// ---- discovery of the encoder and devices ----

QCoro::Task<std::optional<QString>> AudioCaptureService::_resolveFfmpegPath() {
  // The search order is the cached path, the fixed candidates, PATH, then the app data folder.
  // Only a found path is cached, so after a failure every call searches again.
  if (_ffmpegPath) co_return std::optional<QString>(_ffmpegPath);  // a copy: GCC 12 moves from members in co_return
  for (const QString& candidate : ffmpegCandidates()) {
    if (QFileInfo(candidate).isFile()) {
      _log("✓ Found FFmpeg at " + candidate);
      _ffmpegPath = candidate;
      co_return std::optional<QString>(_ffmpegPath);  // a copy: GCC 12 moves from members in co_return
    }
  }
#ifdef _WIN32
  const ProgramResult where = co_await runProgram(whereProgram(), whereArguments());
  if (where.started && where.exitCode == 0) {
    // where prints one match per line with Windows line endings; the first match is taken and its
    // trailing carriage return dropped.
    QString first = where.out.trimmed().split(QLatin1Char('\n')).value(0);
    if (first.endsWith(QLatin1Char('\r'))) first.chop(1);
    if (QFileInfo(first).isFile()) {
      _log("✓ Found FFmpeg in PATH: " + first);
      _ffmpegPath = first;
      co_return std::optional<QString>(_ffmpegPath);  // a copy: GCC 12 moves from members in co_return
    }
  }
  const QString bundledName = QStringLiteral("ffmpeg.exe");
#else
  const QString inPath = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  if (!inPath.isEmpty()) {
    _log("✓ Found FFmpeg in PATH: " + inPath);
    _ffmpegPath = inPath;
    co_return std::optional<QString>(_ffmpegPath);  // a copy: GCC 12 moves from members in co_return
  }
  const QString bundledName = QStringLiteral("ffmpeg");
#endif
  const QString bundled =
      QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(bundledName);
  if (QFileInfo(bundled).isFile()) {
    _ffmpegPath = bundled;
    _log("✓ Found bundled FFmpeg at " + bundled);
    co_return std::optional<QString>(_ffmpegPath);  // a copy: GCC 12 moves from members in co_return
  }
  _log(QStringLiteral("❌ FFmpeg not found! Please install FFmpeg or place ffmpeg.exe in:"));
  _log(QStringLiteral("   - C:\\ffmpeg\\bin\\ffmpeg.exe"));
  _log(QStringLiteral("   - Or add ffmpeg to system PATH"));
  co_return std::nullopt;
}

// (Message building stays out of the coroutines: GCC 12 miscompiles string literals in
// conditional expressions inside coroutine frames.)
QList<AudioDevice> AudioCaptureService::_logFound(const QList<AudioDevice>& devices) const {
#ifdef _WIN32
  for (const AudioDevice& d : devices) _log("Found dshow audio device: " + quoted(d.name));
  _log(devices.isEmpty() ? QStringLiteral("No audio devices found in FFmpeg output")
                         : QStringLiteral("Total found %1 audio device(s) via FFmpeg").arg(devices.size()));
#else
  for (const AudioDevice& d : devices) _log("Found pulse audio source: " + quoted(d.name));
  _log(devices.isEmpty() ? QStringLiteral("No audio devices found in the sound server's list")
                         : QStringLiteral("Total found %1 audio device(s) via the sound server").arg(devices.size()));
#endif
  return devices;
}

void AudioCaptureService::_logListingFailed(bool started, const QString& error) const {
  _log("Sound server source listing failed: " + (started ? error.trimmed() : QStringLiteral("pactl not found")));
}

// self is checked after each co_await because the object can be destroyed while suspended; an
// empty list is returned then, and on every failure.
QCoro::Task<QList<AudioDevice>> AudioCaptureService::_enumerateDevices() {
  QPointer<AudioCaptureService> self(this);
  const auto path = co_await _resolveFfmpegPath();
  if (!self || !path) co_return {};
#ifdef _WIN32
  const ProgramResult r = co_await runProgram(*path, dshowListArguments());
  if (!self) co_return {};
  // ffmpeg prints its DirectShow device list on standard error, so that is what gets parsed; the
  // exit code is not consulted here.
  _log("FFmpeg dshow output:\n" + r.err);
  co_return _logFound(parseDirectShowDevices(r.err));
#else
  const ProgramResult r = co_await runProgram(pactlProgram(), pactlListArguments());
  if (!self) co_return {};
  if (!r.started || r.exitCode != 0) {
    _logListingFailed(r.started, r.err);
    co_return {};
  }
  co_return _logFound(parsePulseSources(r.out));
#endif
}

QCoro::Task<QList<AudioDevice>> AudioCaptureService::_enumerateViaDirectRegistry() {
#ifdef _WIN32
  // The script reads one named property of each capture device key under the registry path and
  // prints one value per line.
  const QString script = QStringLiteral(
      "Get-ChildItem \"HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\" | "
      "ForEach-Object { (Get-ItemProperty \"$($_.PSPath)\\Properties\" -Name "
      "\"{a45c254e-df1c-4efd-8020-67d146a850e0},2\").\"{a45c254e-df1c-4efd-8020-67d146a850e0},2\" }");
  const ProgramResult r = co_await runProgram(powershellProgram(), QStringList{QStringLiteral("-Command"), script});
  QList<AudioDevice> devices;
  for (const QString& raw : r.out.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.size() <= 3 || line.contains(QLatin1StringView("Get-ChildItem"))) continue;
    devices.append({line, _isWindowsLoopbackDevice(line)});
    _log("Registry device: " + line);
  }
  co_return devices;
#else
  co_return {};  // the sound server's listing is complete; there is no second source
#endif
}

// The registry is consulted only when the first enumeration yields nothing. The result is sorted
// loopback first, then by name: {Microphone, Stereo Mix, CABLE Output} becomes CABLE Output,
// Stereo Mix, Microphone, because the last two are loopback.
QCoro::Task<QList<AudioDevice>> AudioCaptureService::listDevices() {
  QPointer<AudioCaptureService> self(this);
  _log(QStringLiteral("Trying FFmpeg dshow enumeration..."));
  QList<AudioDevice> devices = firstOfEachName(co_await _enumerateDevices());
  if (!self) co_return {};
  for (const AudioDevice& d : devices)
    _log("FFmpeg found device: " + quoted(d.name) + " (loopback=" + flag(d.isLoopback) + ")");
  if (devices.isEmpty()) {
    _log(QStringLiteral("Trying direct registry enumeration..."));
    devices = firstOfEachName(co_await _enumerateViaDirectRegistry());
    if (!self) co_return {};
    for (const AudioDevice& d : devices) _log("Registry found device: " + d.name);
  }
  std::sort(devices.begin(), devices.end(), [](const AudioDevice& a, const AudioDevice& b) {
    if (a.isLoopback != b.isLoopback) return a.isLoopback;
    // QString's < compares UTF-16 code units, so the order is case-sensitive and uppercase names
    // sort before lowercase ones.
    return a.name < b.name;
  });
  _log(QStringLiteral("Total found %1 audio devices:").arg(devices.size()));
  for (const AudioDevice& d : devices) _log("  - " + quoted(d.name) + " (loopback=" + flag(d.isLoopback) + ")");
  co_return devices;
}

// Picks the first loopback device in enumeration order, which is unsorted here unless the fallback
// through listDevices ran; with no loopback device it takes the first one. The fallback enumerates
// again before it tries the registry.
QCoro::Task<std::optional<AudioDevice>> AudioCaptureService::autoSelectDevice() {
  QPointer<AudioCaptureService> self(this);
  QList<AudioDevice> devices = co_await _enumerateDevices();
  if (!self) co_return std::nullopt;
  if (devices.isEmpty()) {
    _log(QStringLiteral("No devices found via FFmpeg, falling back to other methods"));
    devices = co_await listDevices();
    if (!self || devices.isEmpty()) co_return std::nullopt;
  }
  for (const AudioDevice& d : devices) {
    if (d.isLoopback) {
      _log("Auto-selected loopback device: " + quoted(d.name));
      co_return d;
    }
  }
  _log("Auto-selected first device: " + quoted(devices.first().name));
  co_return devices.first();
}

// With no preference it takes the first loopback device, else the first device. With a preference
// it takes the first device whose name contains the preferred name or lies inside it, so a
// preferred Stereo Mix matches Stereo Mix (Realtek Audio). Without a match the first device wins,
// and an empty list gives a default AudioDevice.
AudioDevice AudioCaptureService::chooseDevice(const QList<AudioDevice>& devices,
                                              const std::optional<AudioDevice>& preferred) {
  if (devices.isEmpty()) return {};
  if (!preferred) {
    const auto loopback = std::find_if(devices.begin(), devices.end(), [](const AudioDevice& d) { return d.isLoopback; });
    return loopback != devices.end() ? *loopback : devices.first();
  }
  const QString p = preferred->name;
  const auto match = std::find_if(devices.begin(), devices.end(),
                                  [&](const AudioDevice& d) { return d.name.contains(p) || p.contains(d.name); });
  return match != devices.end() ? *match : devices.first();
}

// ---- start and stop ----

QCoro::Task<> AudioCaptureService::startCapturing() {
  // Both flags are set before the first co_await, so a call made while this one is suspended or
  // capturing returns here at once.
  if (_isCapturing || _isStarting) co_return;
  QPointer<AudioCaptureService> self(this);
  _isCapturing = true;
  _isStarting = true;
  QString bindError;
  if (!_streamServer.startServer(&bindError)) {
    // Nothing to stream to: report it, and return to idle like every failed start.
    const QString message = QStringLiteral("Audio stream port %1 unavailable: %2").arg(pd::kAudioPort).arg(bindError);
    _log("❌ " + message);
    _isCapturing = false;
    _isStarting = false;
    emit startFailed(message);
    co_return;
  }
  _sampleRate = pd::audio::kSampleRate;
  _streamServer.setFormat();
  _streamServer.setLowLatency(lowLatency);
  _log(QStringLiteral("Audio mode: %1 (16 kHz mono)").arg(lowLatency ? "LOW-LATENCY" : "QUALITY"));

  const auto path = co_await _resolveFfmpegPath();
  if (!self) co_return;
  QList<AudioDevice> devices;
  if (!path) {
    _log(QStringLiteral("❌ FFmpeg not available"));
  } else {
    devices = co_await _enumerateDevices();
    if (!self) co_return;
    if (devices.isEmpty()) _log(QStringLiteral("❌ No audio devices found by FFmpeg"));
  }
  // !_isCapturing catches a stopCapturing that ran during one of the awaits. These early returns
  // clear both flags without emitting startFailed.
  if (!path || devices.isEmpty() || !_isCapturing) {
    _isCapturing = false;
    _isStarting = false;
    co_return;
  }
  const AudioDevice device = chooseDevice(devices, preferredDevice);
  // The first automatic choice is stored in preferredDevice, so later starts look for it by name
  // first.
  if (!preferredDevice) {
    preferredDevice = device;
    _log("Auto-selected device: " + quoted(device.name));
  } else {
    _log("User selected device mapping: " + quoted(preferredDevice->name) + " -> " + quoted(device.name));
  }
  _log(QStringLiteral("Using %1 device: ").arg(
#ifdef _WIN32
           "Windows"
#else
           "sound server"
#endif
           ) +
       quoted(device.name) + " (loopback=" + flag(device.isLoopback) + ")");
  _startFfmpeg(*path, inputArguments(device.name, lowLatency));
}

void AudioCaptureService::_startFfmpeg(const QString& path, const QStringList& inputArgs) {
  // This is checked again because restart timers also call this method; a stop that came in
  // between leaves the service idle.
  if (!_isCapturing) {
    _isStarting = false;
    return;
  }
  _isStarting = false;
  const QStringList args = inputArgs + outputArguments(lowLatency, _sampleRate);
  _log("FFmpeg command: " + path + " " + args.join(QLatin1Char(' ')));
  // This uses the same order as the destructor: disconnect first so the old process's exit cannot
  // trigger a restart, then kill it and wait up to 2 s.
  if (QProcess* old = _process.data()) {
    old->disconnect(this);
    old->kill();
    old->waitForFinished(2000);
    old->deleteLater();
    _process.clear();
  }
  auto* process = new QProcess(this);
  process->start(path, args);
  // waitForStarted blocks the event loop for up to 5 s. On failure a retry follows in 3 s with the
  // same path and arguments, so the device is not chosen again.
  if (!process->waitForStarted(5000)) {
    _log("FFmpeg start error: " + process->errorString());
    process->deleteLater();
    _restartLater(3000, path, inputArgs);
    return;
  }
  _process = process;
  _log(QStringLiteral("FFmpeg PID %1 started").arg(process->processId()));
  _streamServer.attachFfmpeg(process);
  connect(process, &QProcess::readyReadStandardError, this, [this, process] {
    const QString text = QString::fromLatin1(process->readAllStandardError()).trimmed();
    if (!text.isEmpty()) _log("FFMPEG: " + text);
  });
  // _process is cleared only if it still points at this process; while capturing continues, an
  // exit leads to a fresh start 1 s later with the same arguments.
  connect(process, &QProcess::finished, this, [this, process, path, inputArgs](int code) {
    _log(QStringLiteral("FFmpeg exited: code=%1").arg(code));
    if (_process == process) _process.clear();
    process->deleteLater();
    if (_isCapturing) _restartLater(1000, path, inputArgs);
  });
}

// _isCapturing is checked when scheduling and again when the timer fires; the timer is bound to
// this, so it never fires after destruction.
void AudioCaptureService::_restartLater(int ms, const QString& path, const QStringList& inputArgs) {
  if (!_isCapturing) return;
  QTimer::singleShot(ms, this, [this, path, inputArgs] {
    if (_isCapturing) _startFfmpeg(path, inputArgs);
  });
}

// _isStopping turns away a second stop while this one is suspended. _process is cleared before the
// await, so a start running meanwhile finds no old process to kill. The wait does not block the
// event loop, and the stream server is stopped even when no process was running.
QCoro::Task<> AudioCaptureService::stopCapturing() {
  if (_isStopping) co_return;
  _isStopping = true;
  _log(QStringLiteral("Stopping audio capture"));
  _isCapturing = false;
  if (QProcess* p = _process.data()) {
    _process.clear();
    p->disconnect(this);
    p->kill();
    co_await qCoro(p).waitForFinished(5000);
    p->deleteLater();
  }
  _streamServer.stop();
  _isStopping = false;
}
