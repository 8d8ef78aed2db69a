/*
 * Implements the audio subcommand's three verbs. status sends a bare HTTP GET to the audio port
 * and prints the body of the reply. play and record connect as a phone through a ConnectionService
 * and feed a SoundService that writes either to the speaker or to a WAV file. play runs until a
 * termination signal or a connection error. record waits for the stream to start, records for the
 * given time, then stops the sound, disconnects and closes the file before exiting.
 */
#include "cli/cli_audio.h"
#include "cli/cli_support.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include "audio/audio_sink_output.h"
#include "audio/sound_service.h"
#include "audio/wav_file_output.h"
#include "core/delay.h"
#include "core/termination.h"
#include "input/connection_service.h"

namespace pd::cli {
namespace {

const char kAudioHelp[] =
    "Usage: palmdeck-cli audio ADDRESS status\n"
    "       palmdeck-cli audio ADDRESS record FILE.wav [--seconds N]\n"
    "       palmdeck-cli audio ADDRESS play\n"
    "\n"
    "status  prints the PC's audio stream status document (clients, chunks, bytes, encoder)\n"
    "record  connects as a phone (the PC streams only while a phone is connected and its audio\n"
    "        streaming is on) and records N seconds (default 5) of the PC's sound to a WAV file\n"
    "play    connects as a phone and plays the PC's sound on this computer until Ctrl-C\n"
    "\n"
    "Exit status: 0 done, 1 usage error, 2 unreachable, 3 handshake refused, 6 no audio stream.\n";


int status(const QString& address, quint16 port) {
  QTcpSocket s;
  s.connectToHost(address, port);
  if (!s.waitForConnected(3000)) {
    err() << "palmdeck-cli: Cannot reach " << address << ":" << port << " — " << s.errorString() << '\n';
    return kUnreachable;
  }
  s.write("GET /status HTTP/1.1\r\nHost: " + address.toLatin1() + "\r\n\r\n");
  QByteArray reply;
  while (s.waitForReadyRead(3000)) reply += s.readAll();
  reply += s.readAll();
  // Everything after the first blank line is printed as the body, and the headers are dropped.
  const qsizetype body = reply.indexOf("\r\n\r\n");
  if (body < 0) {
    err() << "palmdeck-cli: no status reply\n";
    return kOperationFailed;
  }
  out() << reply.mid(body + 4) << '\n';
  return kOk;
}

int play(const QString& address, const Endpoints& endpoints) {
  ConnectionService connection(endpoints.ports);
  AudioSinkOutput speaker;
  SoundService sound(speaker, pd::Clock::system(), endpoints.audioPort);
  // Here the connection drives the sound service through its hooks, with sound enabled; record
  // starts its sound service by hand instead.
  connection.setSoundHooks(&sound);
  connection.setSoundEnabledSource([] { return true; });
  int code = kOk;
  // On a termination signal, the connection is left before the loop exits with the current code.
  pd::onTerminationSignal([&] {
    [&]() -> QCoro::Task<> {
      co_await connection.disconnect();
      QCoreApplication::exit(code);
    }();
  });
  QObject::connect(&connection, &ConnectionService::changed, [&] {
    if (connection.state() != ConnectionState::error) return;
    // A drop after the session was up is recognised by its message and gives 4; any other error is
    // mapped by reportConnectFailure.
    if (connection.errorMessage() == QLatin1StringView("Server disconnected")) {
      err() << "palmdeck-cli: connection lost: Server disconnected\n";
      code = kConnectionLost;
    } else {
      code = reportConnectFailure(connection);
    }
    QCoreApplication::exit(code);
  });
  connection.connect(address);
  QCoreApplication::exec();
  return code;
}

int record(const QString& address, const QString& file, double seconds, const Endpoints& endpoints) {
  ConnectionService connection(endpoints.ports);
  connection.setSoundEnabledSource([] { return false; });  // this session records instead
  WavFileOutput wav(file);
  SoundService sound(wav, pd::Clock::system(), endpoints.audioPort);
  int code = kOk;
  auto session = [&]() -> QCoro::Task<> {
    if (!co_await connection.connect(address)) {
      code = reportConnectFailure(connection);
      QCoreApplication::exit(code);
      co_return;
    }
    // Started by hand because no hooks are set on this connection.
    sound.onConnected(address);
    // The PC starts its stream when it admits the phone, so the first attempt may be
    // refused and retried 2 s later: the recording time counts from the stream's start.
    for (int waited = 0; !sound.isPlaying() && waited < 12000; waited += 100)
      if (!co_await pd::Delay(&connection, 100)) co_return;
    // If the stream never started within the 12 s polled above, there is no recording delay; the
    // file stays empty and the exit status is 6.
    if (sound.isPlaying()) co_await pd::Delay(&connection, static_cast<int>(seconds * 1000));
    // Sound is stopped first and the WAV is closed last, so close writes the header with the final
    // data size.
    co_await sound.onDisconnected();
    co_await connection.disconnect();
    wav.close();
    if (wav.samplesWritten() == 0) {
      err() << "palmdeck-cli: no audio arrived (is audio streaming on in the desktop app?)\n";
      code = kOperationFailed;
    } else {
      err() << "palmdeck-cli: recorded " << wav.samplesWritten() << " samples to " << file << '\n';
    }
    QCoreApplication::exit(code);
  };
  // The coroutine runs up to its first await before exec starts; the event loop then carries it
  // through to its exit call.
  session();
  QCoreApplication::exec();
  return code;
}

}  // namespace

int runAudio(const QStringList& args, const Endpoints& endpoints) {
  if (asksForHelp(args)) {
    out() << kAudioHelp;
    return kOk;
  }
  auto usage = [](const QString& message) { return usageError(message, kAudioHelp); };
  if (args.size() < 2) return usage(QStringLiteral("audio needs an address and a verb"));
  // Each verb demands an exact argument count; record takes either 3 words, or 5 with "--seconds
  // N" as the fourth and fifth.
  if (args[1] == QLatin1StringView("status") && args.size() == 2) return status(args[0], endpoints.audioPort);
  if (args[1] == QLatin1StringView("play") && args.size() == 2) return play(args[0], endpoints);
  if (args[1] == QLatin1StringView("record") && (args.size() == 3 || args.size() == 5)) {
    double seconds = 5;
    if (args.size() == 5) {
      bool ok = false;
      seconds = args[4].toDouble(&ok);
      // Zero or negative seconds are refused, and so is any fourth word other than --seconds.
      if (args[3] != QLatin1StringView("--seconds") || !ok || seconds <= 0) return usage(QStringLiteral("record takes --seconds N"));
    }
    return record(args[0], args[2], seconds, endpoints);
  }
  return usage("unknown audio verb or arguments: " + args.mid(1).join(QLatin1Char(' ')));
}

}  // namespace pd::cli
