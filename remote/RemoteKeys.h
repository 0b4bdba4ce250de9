#pragma once

// The keys of an authenticated control port: a command key, which may steer the tracker and
// watch it, and a watch key, which may only receive its records. A key file holds one line per
// key, "command HEX" or "watch HEX" (64 hex digits each), and '#' comments.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace mq {
namespace remote {

/// Bytes of one key.
constexpr std::size_t kKeyBytes = 32;
using Key = std::array<uint8_t, kKeyBytes>;

/// What a key allows: WATCH subscribes and receives records; COMMAND also commands.
enum class KeyRole : uint8_t { WATCH = 0, COMMAND = 1 };

/// The keys a service accepts, or the one a client signs with (COMMAND when it holds both).
struct RemoteKeys {
    std::optional<Key> command;
    std::optional<Key> watch;
    bool empty() const { return !command && !watch; }
};

/// Environment variable holding the text of a key file.
constexpr const char* kKeyVariable = "ORVALIS_REMOTE_KEY";
/// Environment variable holding the path of a key file.
constexpr const char* kKeyFileVariable = "ORVALIS_REMOTE_KEY_FILE";

/// Reads the text of a key file; false with a message saying what was wrong and what is allowed.
bool parseKeys(const std::string& text, RemoteKeys& keys, std::string& error);
/// Reads a key file; refuses one that others than its owner may read or write ("chmod 600").
bool readKeyFile(const std::string& path, RemoteKeys& keys, std::string& error);
/// The keys of ORVALIS_REMOTE_KEY, else of the file ORVALIS_REMOTE_KEY_FILE names; with neither
/// set, true and no keys.
bool keysFromEnvironment(RemoteKeys& keys, std::string& error);
/// Two new random keys, command and watch.
RemoteKeys generateKeys();
/// The text of a key file holding `keys`.
std::string formatKeys(const RemoteKeys& keys);
/// Writes `keys` to a new file readable by its owner only; refuses to replace an existing file.
bool writeKeyFile(const std::string& path, const RemoteKeys& keys, std::string& error);

}  // namespace remote
}  // namespace mq
