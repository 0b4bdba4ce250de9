// orvalis_remote: drives a tracker's control port (orvalis_track --control, the orvalistrack
// element's control-port) from the command line and prints the parameter records it sends back.

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel/OstrelParams.h"
#include "remote/ControlNames.h"
#include "remote/Endpoint.h"
#include "remote/RecordFields.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteKeys.h"
#include "remote/RequestOutcome.h"

namespace {

using mq::ostrel::OstrelParams;
using mq::ostrel::OstrelParamsMask;
using mq::remote::ReceiveStatus;
using mq::remote::RemoteClient;
using Clock = std::chrono::steady_clock;

// These match the exit status text at the end of usage(), where 0 means done; a change to either
// has to be made in both, since scripts tell a silent port (1) from a mistyped call (2) and a
// refusal (3) by them.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRefused = 3;
// A watcher renews well within the service's subscription lifetime (5 s by default).
constexpr auto kRenewEvery = std::chrono::seconds(1);
// The longest single receive of watch(). Between slices the loop looks at the stop flag, the
// renewal time and the timeout, so each of them is noticed about 200 ms late at worst.
constexpr auto kReceiveSlice = std::chrono::milliseconds(200);
constexpr auto kSilenceHint = std::chrono::seconds(3);
// A keyed port drops unsigned datagrams, and a plain one signed datagrams, without a word.
const char* const kSilenceReasons = " (is the tracker processing frames? does the port need a key, --key-file?)";
// The fields watch() asks for when --fields is absent. usage() spells out the same ten names by
// hand, so both lists must change together.
const char* const kWatchFields[] = {"frameCounter", "mode",  "rectX", "rectY",       "rectWidth",        "rectHeight",
                                    "velX",         "velY", "correlation", "processingTimeMks"};

// A signal handler may do little more than write a volatile sig_atomic_t, so requestStop sets this
// flag and the loop in watch() does the actual stopping.
volatile std::sig_atomic_t stopRequested = 0;
extern "C" void requestStop(int) { stopRequested = 1; }

// Builds the help text from the same tables the parser looks names up in, so a command, parameter
// or record field added there shows up here without an edit. The options and the watch defaults
// are typed by hand.
std::string usage() {
    std::ostringstream out;
    out << "usage: orvalis_remote [--to HOST:PORT] [--key-file FILE] [--object ID] [--wait SECONDS] COMMAND [ARGUMENTS]\n"
           "       orvalis_remote [--to HOST:PORT] [--key-file FILE] [--object ID] [--wait SECONDS] set PARAMETER VALUE\n"
           "       orvalis_remote [--to HOST:PORT] [--key-file FILE] [--object ID] watch [--count N] [--fields LIST] [--timeout SECONDS]\n"
           "       orvalis_remote [--to HOST:PORT] [--key-file FILE] [--object ID] [--wait SECONDS] status\n"
           "       orvalis_remote keygen FILE\n"
           "       orvalis_remote keygen --watch-only FROM FILE\n\n"
           "Sends a command or a parameter change to a tracker's control port over UDP and prints the\n"
           "parameter record that comes back, or watches the records as they arrive, one line each.\n"
           "A parameter change is checked against the records that follow it, a capture against the\n"
           "frame and rectangle of the record: what the tracker did not take is reported, with why.\n"
           "keygen writes a new key file (command and watch keys, readable by its owner only), or\n"
           "with --watch-only the watch key of FROM alone, for those who may only watch.\n\n"
           "Options:\n"
           "  --to HOST:PORT     the control port: HOST:PORT, [IPV6]:PORT or PORT (default 127.0.0.1:"
        << mq::remote::kDefaultControlPort
        << ")\n"
           "  --key-file FILE    sign with the key in FILE (default: $"
        << mq::remote::kKeyVariable << " holding the keys, or $" << mq::remote::kKeyFileVariable
        << " naming\n"
           "                     the file; with neither, no signature)\n"
           "  --object ID        the object of a port that serves several (a tracker set): its id, 1 or above\n"
           "                     (default: none, for a port that serves one tracker, or the object a port\n"
           "                     serving several leaves to clients naming none)\n"
           "  --wait SECONDS     wait this long for a record after sending (default 1; 0 does not wait)\n"
           "  --count N          watch: stop after N records\n"
           "  --fields LIST      watch: comma-separated record fields to ask for, or 'all'\n"
           "                     (default frameCounter,mode,rectX,rectY,rectWidth,rectHeight,velX,velY,\n"
           "                     correlation,processingTimeMks)\n"
           "  --timeout SECONDS  watch: give up when no record arrives for this long (default: never)\n"
           "  --help             this text\n\n"
           "Commands (names in any case, '-' for '_'; arguments are numbers):\n";
    for (const auto& c : mq::remote::commandNames()) {
        // "X Y: what it does" reads as a synopsis and a description.
        const std::string text = c.arguments;
        // With "X Y: move there" the colon is at 3, so "X Y" joins the command name and the
        // description starts at 5, past the colon and the space. Text without ": " is all
        // description.
        const std::size_t colon = text.find(": ");
        if (colon == std::string::npos) {
            out << "  " << c.name << "\n      " << text << '\n';
        } else {
            out << "  " << c.name << ' ' << text.substr(0, colon) << "\n      " << text.substr(colon + 2) << '\n';
        }
    }
    out << "\nParameters of 'set':\n";
    for (const auto& p : mq::remote::paramNames()) {
        const std::string name = p.name;
        // Pads names to a column of 26: a name of 10 characters gets 16 spaces. One of 26 or more
        // gets a single space, which also keeps the unsigned subtraction from wrapping round.
        out << "  " << name << std::string(name.size() < 26 ? 26 - name.size() : 1, ' ') << p.values << '\n';
    }
    out << "\nRecord fields of --fields:\n ";
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) out << ' ' << mq::remote::recordFieldName(i);
    out << "\n\nExit status: 0 done, 1 no record came back or the network failed, 2 bad usage,\n"
           "3 the tracker did not take the change or the capture, or the port serves no such object\n"
           "(the reason is printed).\n";
    return out.str();
}

// The three reporters write to stderr and return the exit status, so callers can write "return
// refuse(...)" and stdout carries nothing but records and help. This one is for bad usage, hence
// the pointer to --help.
int refuse(const std::string& message) {
    std::cerr << "orvalis_remote: " << message << "\nrun 'orvalis_remote --help' for the commands and options\n";
    return kExitUsage;
}

int fail(const std::string& message) {
    std::cerr << "orvalis_remote: " << message << '\n';
    return kExitFailure;
}

int refused(const std::string& reason) {
    std::cerr << "orvalis_remote: refused: " << reason << '\n';
    return kExitRefused;
}

// Accepts the text only when strtod consumed all of it, so "12px" fails at the 'p'. The finite
// test turns away "nan", "inf" and overflowing input such as "1e999". `value` may have been
// written even when the result is false, so callers must test the result first.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// Turns a --fields list into a mask. On an unknown name the mask is left half filled, which does
// no harm because watch() then exits without using it.
bool parseFields(const std::string& list, OstrelParamsMask& mask, std::string& error) {
    if (list == "all") {
        mask = OstrelParamsMask{};
        return true;
    }
    // Clears the defaults that watch() put in, so that the list replaces them: "rectX,rectY" asks
    // for exactly two fields rather than adding two.
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) mq::remote::maskFlag(mask, i) = false;
    std::istringstream in(list);
    std::string name;
    bool any = false;
    while (std::getline(in, name, ',')) {
        const int index = mq::remote::recordFieldIndex(name);
        if (index < 0) {
            error = "--fields: '" + name + "' is not a record field (see --help for the 34 names, or use 'all')";
            return false;
        }
        mq::remote::maskFlag(mask, index) = true;
        any = true;
    }
    // An empty list yields no name at all, so the loop body never runs and `any` is still false;
    // without this check the mask would ask for nothing.
    if (!any) error = "--fields: the list is empty; give field names separated by commas, or 'all'";
    return any;
}

// Joins the fields present as name=value pairs in record field order, e.g. "mode=1 rectX=320",
// whatever order --fields gave. Fields the mask marks absent are skipped, since their values in
// the record mean nothing.
std::string formatRecord(const OstrelParams& record, const OstrelParamsMask& present) {
    std::string line;
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) {
        if (!mq::remote::maskFlag(present, i)) continue;
        if (!line.empty()) line += ' ';
        line += mq::remote::recordFieldName(i);
        line += '=';
        line += mq::remote::formatRecordField(record, i);
    }
    return line;
}

// What main() gathers before anything is sent. An object of 0 stands for "none named", which is
// why --object starts at 1; words[0] is the command and the rest are its arguments, still
// unparsed.
struct Options {
    mq::remote::Endpoint service{"127.0.0.1", mq::remote::kDefaultControlPort};
    double waitSeconds{1.0};
    std::string keyFile;
    uint32_t object{0};
    std::vector<std::string> words;
};

// Drops fractions of a millisecond: 0.25 s gives 250 ms, 0.0005 s gives 0 ms. The limit of 3600 s
// that main() puts on --wait keeps the cast far inside its range.
std::chrono::milliseconds waitOf(const Options& options) {
    return std::chrono::milliseconds(static_cast<long long>(options.waitSeconds * 1000.0));
}

// Prints the record that judged a change, or says why there was none or what was refused; then
// tells the service to send no more: this program is about to go.
int report(RemoteClient& client, const mq::remote::RequestOutcome& outcome) {
    using Status = mq::remote::RequestOutcome::Status;
    // A failed unsubscribe must not change the verdict already reached, so its message goes to a
    // string of its own and is dropped.
    std::string ignored;
    client.unsubscribe(ignored);
    switch (outcome.status) {
        case Status::APPLIED: std::cout << formatRecord(outcome.record, outcome.present) << '\n'; return 0;
        case Status::REFUSED:
            // A refusal may rest on a record that contradicts the request or may come from the
            // service without one; the record is printed when there is one, so the user sees the
            // state that was kept.
            if (outcome.hasRecord) std::cout << formatRecord(outcome.record, outcome.present) << '\n';
            return refused(outcome.reason);
        case Status::NO_RECORD: return fail("sent, but " + outcome.reason + kSilenceReasons);
        case Status::FAILED: break;
    }
    return fail(outcome.reason);
}

// Maps each receive status to its exit status. The hint about silence is added for a timeout
// alone, because the other two already carry a specific reason.
int printNextRecord(RemoteClient& client, const Options& options) {
    if (options.waitSeconds == 0.0) return 0;
    OstrelParams record;
    OstrelParamsMask present;
    std::string error;
    const auto timeout = waitOf(options);
    const ReceiveStatus got = client.receiveRecord(record, timeout, error, &present);
    if (got == ReceiveStatus::TIMEOUT) return fail("sent, but " + error + kSilenceReasons);
    if (got == ReceiveStatus::FAILED) return fail(error);
    if (got == ReceiveStatus::REFUSED) return refused(error);
    std::cout << formatRecord(record, present) << '\n';
    return 0;
}

// Prints the next record, which the service sends to the sender of the last command, then tells
// the service to send no more: this program is about to go.
int awaitReply(RemoteClient& client, const Options& options) {
    // The record has to be fetched before unsubscribing, as that call asks the service to stop
    // sending.
    const int result = printNextRecord(client, options);
    std::string ignored;
    client.unsubscribe(ignored);
    return result;
}

// Checks the name, the argument count and each number before anything is sent, so bad usage never
// reaches the tracker. With a wait of 0 the exit status 0 means only that the datagram was sent,
// as no record is read to judge it.
int sendCommand(RemoteClient& client, const Options& options) {
    const std::string& name = options.words[0];
    const mq::remote::CommandName* command = mq::remote::findCommand(name);
    if (command == nullptr) return refuse("unknown command '" + name + "'; the commands are listed by --help");
    const int given = static_cast<int>(options.words.size()) - 1;
    if (given < command->minArguments || given > command->maxArguments) {
        // Gives "2" when both limits are 2, and "2 or 3" for limits of 2 and 3.
        std::string expected = command->minArguments == command->maxArguments
                                   ? std::to_string(command->minArguments)
                                   : std::to_string(command->minArguments) + " or " + std::to_string(command->maxArguments);
        return refuse(std::string(command->name) + " takes " + expected + " argument" +
                      (command->maxArguments == 1 ? "" : "s") + " (" + command->arguments + "), not " +
                      std::to_string(given));
    }
    // The client call takes three arguments whatever the command, so those not given go out as -1.
    // The count check above keeps `given` within the command's maximum, which must not exceed the
    // size of this array.
    float args[3] = {-1.0f, -1.0f, -1.0f};
    for (int i = 0; i < given; ++i) {
        double value = 0.0;
        if (!parseNumber(options.words[static_cast<std::size_t>(i) + 1], value))
            return refuse(std::string(command->name) + ": '" + options.words[static_cast<std::size_t>(i) + 1] +
                          "' is not a number");
        args[i] = static_cast<float>(value);
    }
    if (options.waitSeconds == 0.0) {
        std::string error;
        return client.sendCommand(command->id, args[0], args[1], args[2], error) ? 0 : fail(error);
    }
    // The qualified name picks the function that sends and then judges the reply, not the one
    // being defined here.
    return report(client, mq::remote::sendCommand(client, command->id, args[0], args[1], args[2], waitOf(options)));
}

// Follows the same path as sendCommand above: look up, parse, then either send and leave or have
// changeParam compare the following records with the value.
int sendParam(RemoteClient& client, const Options& options) {
    if (options.words.size() != 3) return refuse("set takes a parameter name and a value, e.g. 'set RECT_WIDTH 64'");
    const mq::remote::ParamName* param = mq::remote::findParam(options.words[1]);
    if (param == nullptr) return refuse("unknown parameter '" + options.words[1] + "'; the parameters are listed by --help");
    double value = 0.0;
    if (!parseNumber(options.words[2], value))
        return refuse(std::string("set ") + param->name + ": '" + options.words[2] + "' is not a number (" +
                      param->values + ")");
    if (options.waitSeconds == 0.0) {
        std::string error;
        return client.sendParam(param->id, static_cast<float>(value), error) ? 0 : fail(error);
    }
    return report(client, mq::remote::changeParam(client, param->id, static_cast<float>(value), waitOf(options)));
}

// Changes nothing on the tracker: it subscribes without a field mask and prints the first record
// that arrives.
int status(RemoteClient& client, const Options& options) {
    if (options.words.size() != 1) return refuse("status takes no arguments");
    std::string error;
    if (!client.subscribe(nullptr, error)) return fail(error);
    Options waiting = options;
    // Printing a record is the whole purpose of status, so a wait of 0, which would make
    // printNextRecord return at once, is raised to 1 s in a copy of the options.
    if (waiting.waitSeconds == 0.0) waiting.waitSeconds = 1.0;
    return awaitReply(client, waiting);
}

// Parses its own options from the words, then loops: renew the subscription when due, receive for
// one slice, print or check the silence. Leaving by count or signal unsubscribes and returns 0.
int watch(RemoteClient& client, const Options& options) {
    long long count = 0;
    double timeoutSeconds = 0.0;
    OstrelParamsMask mask;
    std::string error;
    for (int f = 0; f < mq::remote::kRecordFieldCount; ++f) mq::remote::maskFlag(mask, f) = false;
    // The index is used unchecked, so each name in kWatchFields has to be one that
    // recordFieldIndex knows.
    for (const char* field : kWatchFields) mq::remote::maskFlag(mask, mq::remote::recordFieldIndex(field)) = true;
    for (std::size_t i = 1; i < options.words.size(); ++i) {
        const std::string& word = options.words[i];
        // Each option takes a value, so an option standing last is rejected here too, which keeps
        // the ++i below within the words.
        if (i + 1 >= options.words.size() || (word != "--count" && word != "--fields" && word != "--timeout"))
            return refuse("watch: unexpected '" + word + "'; watch takes --count N, --fields LIST and --timeout SECONDS");
        const std::string& value = options.words[++i];
        double number = 0.0;
        if (word == "--fields") {
            if (!parseFields(value, mask, error)) return refuse(error);
        } else if (!parseNumber(value, number) || number <= 0.0 || (word == "--count" && number != std::floor(number))) {
            return refuse(word + ": '" + value + "' is not " +
                          (word == "--count" ? "a whole number above 0" : "a number of seconds above 0"));
        } else if (word == "--count") {
            count = static_cast<long long>(number);
        } else {
            timeoutSeconds = number;
        }
    }

    // Installed only once the options are accepted. From here Ctrl-C sets the flag instead of
    // ending the process, so the loop can finish and the unsubscribe after it is reached.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    long long printed = 0;
    // Due immediately, so the first pass subscribes before it receives. lastRecord also starts
    // now, which lets --timeout cover a port that never answers at all.
    Clock::time_point renewAt = Clock::now();
    Clock::time_point lastRecord = Clock::now();
    bool hinted = false;
    while (!stopRequested && (count == 0 || printed < count)) {
        const Clock::time_point now = Clock::now();
        if (now >= renewAt) {
            if (!client.subscribe(&mask, error)) return fail(error);
            renewAt = now + kRenewEvery;
        }
        OstrelParams record;
        OstrelParamsMask present;
        const ReceiveStatus got = client.receiveRecord(record, kReceiveSlice, error, &present);
        if (got == ReceiveStatus::RECORD) {
            // std::endl flushes each line, so a program reading through a pipe sees a record when
            // it arrives and not when a buffer fills.
            std::cout << formatRecord(record, present) << std::endl;
            ++printed;
            lastRecord = Clock::now();
            continue;
        }
        if (got == ReceiveStatus::FAILED) return fail(error);
        if (got == ReceiveStatus::REFUSED) {
            client.unsubscribe(error);
            return refused(error);
        }
        const double silent = std::chrono::duration<double>(Clock::now() - lastRecord).count();
        if (timeoutSeconds > 0.0 && silent >= timeoutSeconds)
            return fail("no record from " + options.service.host + ":" + std::to_string(options.service.port) +
                        " for " + std::to_string(static_cast<int>(timeoutSeconds)) + " s");
        // Shown once, and only if nothing has arrived since the start; a stream that pauses later
        // stays quiet. With a --timeout below 3 s the return above comes first.
        if (!hinted && printed == 0 && Clock::now() - lastRecord >= kSilenceHint) {
            std::cerr << "orvalis_remote: no records yet from " << options.service.host << ':' << options.service.port
                      << "; still waiting (is a tracker serving that port and processing frames? does the port "
                         "need a key, --key-file?)\n";
            hinted = true;
        }
    }
    client.unsubscribe(error);
    return 0;
}

// Works on files alone and needs no port. Both forms end in writeKeyFile, so neither replaces an
// existing file.
int keygen(const std::vector<std::string>& words) {
    mq::remote::RemoteKeys keys;
    std::string error;
    std::string path;
    // The "--" test keeps "keygen --watch-only" with its file names forgotten from creating a key
    // file called "--watch-only".
    if (words.size() == 2 && words[1].compare(0, 2, "--") != 0) {
        keys = mq::remote::generateKeys();
        path = words[1];
    } else if (words.size() == 4 && words[1] == "--watch-only") {
        if (!mq::remote::readKeyFile(words[2], keys, error)) return fail(error);
        if (!keys.watch) return fail("the key file '" + words[2] + "' holds no watch key");
        // Dropping the command key before writing is what makes the new file fit to hand to
        // someone who may only watch.
        keys.command.reset();
        path = words[3];
    } else {
        return refuse("keygen takes a file to write, or --watch-only FROM FILE");
    }
    if (!mq::remote::writeKeyFile(path, keys, error)) return fail(error);
    std::cerr << "orvalis_remote: wrote " << (keys.command ? "a command and a watch key" : "a watch key") << " to "
              << path << '\n';
    return 0;
}

}  // namespace

// Sorts the arguments into options and words, then handles keygen, checks for stray options, reads
// the keys, opens the client and passes control to the function for the verb, whose result is the
// exit status.
int main(int argc, char** argv) {
    // --to, --key-file, --object and --wait may stand anywhere; the rest, in order, is the command and its arguments.
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes effect as soon as it is met, so anything after it goes unchecked, and "set --help"
        // prints the help as well.
        if (arg == "--help" || arg == "-h") {
            std::cout << usage();
            return 0;
        }
        if (arg == "--key-file") {
            if (i + 1 >= argc) return refuse(arg + " needs a file name");
            options.keyFile = argv[++i];
            // An empty keyFile means "not given" further down, so an empty name, say from an unset
            // shell variable, would quietly fall back to the environment.
            if (options.keyFile.empty()) return refuse("--key-file: the file name is empty");
            continue;
        }
        if (arg == "--object") {
            if (i + 1 >= argc) return refuse(arg + " needs an object id");
            const std::string value = argv[++i];
            double id = 0.0;
            // 4294967295 is the largest uint32_t and a double holds it exactly, so an id that
            // passes these tests survives the cast unchanged; 1.5 and 0 are refused.
            if (!parseNumber(value, id) || id < 1.0 || id > 4294967295.0 || id != std::floor(id))
                return refuse("--object: '" + value + "' is not an object id (a whole number from 1 to 4294967295)");
            options.object = static_cast<uint32_t>(id);
            continue;
        }
        if (arg == "--to" || arg == "--wait") {
            if (i + 1 >= argc) return refuse(arg + " needs a value");
            const std::string value = argv[++i];
            std::string error;
            if (arg == "--to") {
                if (!mq::remote::parseEndpoint(value, options.service, error)) return refuse("--to: " + error);
            } else if (!parseNumber(value, options.waitSeconds) || options.waitSeconds < 0.0 ||
                       options.waitSeconds > 3600.0) {
                return refuse("--wait: '" + value + "' is not a number of seconds from 0 to 3600");
            }
            continue;
        }
        options.words.push_back(arg);
    }
    if (options.words.empty()) return refuse("no command given");
    const std::string& verb = options.words[0];
    // Comes before the keys are read, so that a first key file can be made even when the
    // environment names one that does not exist yet.
    if (verb == "keygen") return keygen(options.words);
    // The loop above keeps whatever it doesn't recognise as a word, so mistyped options surface
    // here. Only a double dash counts, which lets negative arguments such as "-5" through.
    for (const std::string& word : options.words) {
        const bool watchOption = word == "--count" || word == "--fields" || word == "--timeout";
        if (word.size() > 2 && word.compare(0, 2, "--") == 0 && !(verb == "watch" && watchOption) &&
            !(verb == "keygen" && word == "--watch-only"))
            return refuse("unknown option '" + word + "'" + (watchOption ? " (it belongs to watch)" : ""));
    }

    mq::remote::RemoteKeys keys;
    std::string error;
    // A file given on the command line wins, and the environment is then not consulted. With
    // neither, the result is true with no keys, and the client is left unsigned.
    const bool keysRead = options.keyFile.empty() ? mq::remote::keysFromEnvironment(keys, error)
                                                  : mq::remote::readKeyFile(options.keyFile, keys, error);
    if (!keysRead) return fail(error);
    RemoteClient client;
    if (!client.open(options.service, error)) return fail(error);
    client.setKeys(keys);
    client.setObject(options.object);
    if (verb == "set") return sendParam(client, options);
    if (verb == "watch") return watch(client, options);
    if (verb == "status") return status(client, options);
    // Any other verb is treated as a tracker command and looked up there, so an unknown one is
    // reported by sendCommand.
    return sendCommand(client, options);
}
