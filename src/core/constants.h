#pragma once

#include <QtGlobal>
#include <cstdint>

// Ports, time limits and protocol words shared by both ends of every channel.
namespace pd {

inline constexpr std::uint16_t kControlPort = 52001;    // TCP handshake
inline constexpr std::uint16_t kInputPort = 52002;      // UDP input packets
inline constexpr std::uint16_t kAudioPort = 52003;      // TCP audio stream
inline constexpr std::uint16_t kDiscoveryPort = 52004;  // UDP discovery
inline constexpr std::uint16_t kFilePort = 52005;       // TCP file operations
inline constexpr std::uint16_t kCommandPort = 52006;    // TCP commands

namespace proto {
inline constexpr char kHello[] = "PD_HELLO:1";
inline constexpr char kHelloPrefix[] = "PD_HELLO:";
inline constexpr char kOkPrefix[] = "PD_OK:";
inline constexpr char kBye[] = "PD_BYE";
inline constexpr char kDiscover[] = "PD_DISCOVER";
inline constexpr char kServerPrefix[] = "PD_SERVER:";
inline constexpr char kProtocolVersion[] = "1";
}  // namespace proto

namespace audio {
inline constexpr int kSampleRate = 16000;
inline constexpr int kChannels = 1;
inline constexpr qsizetype kWriteBlock = 8192;      // bytes per write to one phone
inline constexpr qsizetype kMaxQueue = 262144;      // a phone further behind is dropped
inline constexpr qsizetype kMaxRequestHead = 8192;  // a request head that never ends is cut off
}  // namespace audio

namespace limits {
inline constexpr int kServerStartPauseMs = 400;   // before the first bind attempt
inline constexpr int kServerStopPauseMs = 300;    // at the end of every stop
inline constexpr int kPortRetryStepMs = 500;      // attempt N waits N x 500 ms
inline constexpr int kPortRetries = 5;
inline constexpr int kUdpBatch = 128;             // datagrams delivered per read event
inline constexpr int kUsageNotifyMs = 500;        // traffic counter notification throttle
inline constexpr int kMoveFlushMs = 16;
inline constexpr int kMomentumTickMs = 16;
inline constexpr int kScrollThrottleMs = 16;
inline constexpr int kZoomThrottleMs = 32;
}  // namespace limits

}  // namespace pd
