/*
 * Reads, makes and stores the command and watch keys as text with one "role HEX" pair per line.
 * Key text from the environment or from a file ends up in parseKeys, which hands over a complete
 * result or leaves the caller's keys untouched. Generated keys take the opposite path, through
 * formatKeys into a new file that readKeyFile accepts. Functions that can fail return false with
 * the reason in `error`, each layer putting its source in front.
 */
#include "remote/RemoteKeys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "remote/Sodium.h"

namespace mq {
namespace remote {

namespace {

// With no ignore set and no end pointer, sodium_hex2bin fails at the first character that is not a
// hex digit, so separators inside a key are refused.
bool parseHexKey(const std::string& hex, Key& key) {
    ensureSodium();
    if (hex.size() != 2 * kKeyBytes) return false;
    std::size_t written = 0;
    const int result = sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &written, nullptr);
    return result == 0 && written == kKeyBytes;
}

// The extra byte holds the terminating zero that sodium_bin2hex writes.
std::string hexOf(const Key& key) {
    char text[2 * kKeyBytes + 1];
    sodium_bin2hex(text, sizeof text, key.data(), key.size());
    return text;
}

}  // namespace

bool parseKeys(const std::string& text, RemoteKeys& keys, std::string& error) {
    RemoteKeys parsed;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in an editor.
        ++number;
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string role;
        std::string hex;
        std::string extra;
        if (!(words >> role)) continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (role != "command" && role != "watch") {
            error = where + "'" + role + "' is not a key role; a line is 'command HEX' or 'watch HEX'";
            return false;
        }
        Key key{};
        // A third word fails the line too: "command HEX HEX" is refused, not cut short.
        if (!(words >> hex) || (words >> extra) || !parseHexKey(hex, key)) {
            error = where + "the " + role + " key is not 64 hex digits";
            return false;
        }
        // Refers into `parsed`, so a repeated role is caught here instead of replacing the earlier
        // key.
        std::optional<Key>& slot = role == "command" ? parsed.command : parsed.watch;
        if (slot) {
            error = where + "a second " + role + " key";
            return false;
        }
        slot = key;
        sodium_memzero(key.data(), key.size());
    }
    if (parsed.empty()) {
        error = "no key: a key file holds a line 'command HEX' or 'watch HEX' (make one with 'orvalis_remote keygen FILE')";
        return false;
    }
    keys = parsed;
    return true;
}

bool readKeyFile(const std::string& path, RemoteKeys& keys, std::string& error) {
    const std::string name = "key file '" + path + "'";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        error = "cannot read the " + name + ": " + std::strerror(errno);
        return false;
    }
    // Any group or other bit refuses the file: mode 0640 leaves 0040 and fails, 0600 leaves 0.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = "the " + name + " may be read or written by others than its owner; 'chmod 600 " + path + "' first";
        return false;
    }
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
        error = "cannot read the " + name;
        return false;
    }
    if (!parseKeys(text.str(), keys, error)) {
        error = name + ": " + error;
        return false;
    }
    return true;
}

// Key text takes precedence over a key file, and bad text is an error, with no fallback to the
// file. An empty variable counts as unset; with neither set the call succeeds and clears `keys`.
bool keysFromEnvironment(RemoteKeys& keys, std::string& error) {
    if (const char* text = std::getenv(kKeyVariable); text != nullptr && *text != '\0') {
        if (parseKeys(text, keys, error)) return true;
        error = std::string(kKeyVariable) + ": " + error;
        return false;
    }
    if (const char* path = std::getenv(kKeyFileVariable); path != nullptr && *path != '\0')
        return readKeyFile(path, keys, error);
    keys = RemoteKeys{};
    return true;
}

RemoteKeys generateKeys() {
    ensureSodium();
    RemoteKeys keys;
    // Both optionals must hold a value before data() is reached through them below.
    keys.command.emplace();
    keys.watch.emplace();
    randombytes_buf(keys.command->data(), kKeyBytes);
    randombytes_buf(keys.watch->data(), kKeyBytes);
    return keys;
}

// The heading starts with '#', so parseKeys skips it when the text is read back.
std::string formatKeys(const RemoteKeys& keys) {
    std::string text = "# orvalis remote-control keys: 'command' steers and watches, 'watch' only watches\n";
    if (keys.command) text += "command " + hexOf(*keys.command) + "\n";
    if (keys.watch) text += "watch " + hexOf(*keys.watch) + "\n";
    return text;
}

bool writeKeyFile(const std::string& path, const RemoteKeys& keys, std::string& error) {
    // O_EXCL makes an existing path fail, and the owner-only mode is what readKeyFile demands.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        error = "cannot create the key file '" + path + "': " + std::strerror(errno) +
                (errno == EEXIST ? " (an existing key file is never replaced)" : "");
        return false;
    }
    const std::string text = formatKeys(keys);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close() runs even after a failed write, and its result counts because some file systems
    // report write errors only then.
    const bool closed = ::close(fd) == 0;
    // Removing the partial file is needed for a retry, which O_EXCL would otherwise refuse.
    if (!written || !closed) {
        error = "cannot write the key file '" + path + "': " + std::strerror(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace remote
}  // namespace mq
