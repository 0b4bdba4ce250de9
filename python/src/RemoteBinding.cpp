/*
 * Lets Python drive a tracker over the network: BoundClient wraps one RemoteClient, and Watch
 * iterates over the records it receives. Each network call converts its Python arguments first,
 * then releases the GIL, takes the client's `turn` lock for the socket work, and raises exceptions
 * or builds Python objects once the GIL is held again. Requests that wait for an answer end in
 * `judged`, and every record handed to Python passes through `delivered`, which also updates
 * last_fields. bindRemote registers both classes in the submodule orvalis.remote.
 */
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "Bindings.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "remote/ControlNames.h"
#include "remote/Endpoint.h"
#include "remote/RecordFields.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteKeys.h"
#include "remote/RequestOutcome.h"

namespace py = pybind11;

namespace orvalis_python {

using mq::ostrel::OstrelCommand;
using mq::ostrel::OstrelParam;
using mq::ostrel::OstrelParams;
using mq::ostrel::OstrelParamsMask;

namespace {

// Works for the command table and the parameter table alike, since it needs only entries with a
// `name`; the result completes the error text for an unknown name.
template <class Table>
std::string namesOf(const Table& table) {
    std::string out;
    for (const auto& entry : table) out += (out.empty() ? "" : ", ") + std::string(entry.name);
    return out;
}

// A Command, an integer identifier (sent unexamined, as encode_command does) or a name.
OstrelCommand commandFrom(const py::object& command) {
    // Strings are tested first because the integer conversion below would parse a text of digits.
    // This way '3' is looked up as a name and refused if the table has none.
    if (py::isinstance<py::str>(command)) {
        const std::string name = command.cast<std::string>();
        const mq::remote::CommandName* found = mq::remote::findCommand(name);
        if (found == nullptr)
            throw py::value_error("unknown command '" + name + "'; the commands are " + namesOf(mq::remote::commandNames()));
        return found->id;
    }
    // py::int_ converts as Python's int() does, so an enumeration member yields its number. A
    // number that does not fit 32 bits fails in the cast, before anything is sent.
    return static_cast<OstrelCommand>(py::int_(command).cast<int32_t>());
}

// Follows the same rules as commandFrom, with the parameter table in place of the command table.
OstrelParam paramFrom(const py::object& param) {
    if (py::isinstance<py::str>(param)) {
        const std::string name = param.cast<std::string>();
        const mq::remote::ParamName* found = mq::remote::findParam(name);
        if (found == nullptr)
            throw py::value_error("unknown parameter '" + name + "'; the parameters are " + namesOf(mq::remote::paramNames()));
        return found->id;
    }
    return static_cast<OstrelParam>(py::int_(param).cast<int32_t>());
}

std::chrono::milliseconds timeoutFrom(double seconds) {
    // Written as a negated range so that NaN is refused too: each comparison with NaN is false,
    // and the negation makes the condition true.
    if (!(seconds >= 0.0 && seconds <= 86400.0))
        throw py::value_error("timeout must be a number of seconds from 0 to 86400, not " + std::to_string(seconds));
    // Rounds to the nearest millisecond, so 0.2 becomes 200 and 0.0004 becomes 0. The upper limit
    // gives 86400000, which fits the result of lround even where long has 32 bits.
    return std::chrono::milliseconds(static_cast<long long>(std::lround(seconds * 1000.0)));
}

// The client's socket and buffers are used by one call at a time: Python threads sharing a
// Client take turns, each waiting with the GIL released.
class BoundClient {
public:
    BoundClient(const std::string& address, const py::object& keyFile, const py::object& object) {
        mq::remote::Endpoint endpoint;
        std::string error;
        // The address is parsed before keys are read or a socket is opened, so a malformed one is
        // reported first.
        if (!mq::remote::parseEndpoint(address, endpoint, error)) throw py::value_error("Client: " + error);
        mq::remote::RemoteKeys keys;
        // Without a key file the keys come from the environment. py::str lets the caller pass a
        // path object as well as a string.
        const bool keysRead = keyFile.is_none() ? mq::remote::keysFromEnvironment(keys, error)
                                                : mq::remote::readKeyFile(py::str(keyFile), keys, error);
        if (!keysRead) throw py::value_error("Client: " + error);
        uint32_t id = 0;
        if (!object.is_none()) {
            // In Python bool is a subclass of int, so without the second test object=True would
            // address object 1.
            if (!py::isinstance<py::int_>(object) || py::isinstance<py::bool_>(object))
                throw py::type_error("Client: object is an object id (an int) or None");
            const long long value = object.cast<long long>();
            // Covers the 32-bit unsigned range without 0, because 0 is what `id` keeps when no
            // object was given.
            if (value < 1 || value > 4294967295LL)
                throw py::value_error("Client: object must be an object id from 1 to 4294967295, not " +
                                      std::to_string(value));
            id = static_cast<uint32_t>(value);
        }
        serviceName = address;
        bool opened = false;
        {
            // Opening may take a while, so other Python threads run meanwhile. The `turn` lock is
            // not needed yet, as no other thread can reach the client during construction.
            py::gil_scoped_release release;
            opened = client.open(endpoint, error);
        }
        if (!opened) throw py::value_error("Client: " + error);
        // Keys and object id are in place before the constructor returns, so none of the bound
        // methods can run without them.
        client.setKeys(keys);
        client.setObject(id);
        objectId = object;
    }

    void send(const py::bytes& message) {
        // Copies the message out of the Python object, so that no Python data is touched while the
        // GIL is released.
        const std::string bytes = message;
        std::string error;
        bool sent = false;
        {
            py::gil_scoped_release release;
            // The order of these two lines matters. The GIL is given up before waiting for the
            // lock, and on leaving the block the lock is freed before the GIL is taken back. With
            // the lines swapped, one thread could hold the lock while waiting for the GIL and
            // another hold the GIL while waiting for the lock.
            std::lock_guard<std::mutex> lock(turn);
            sent = client.send(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), error);
        }
        if (!sent) throw std::runtime_error(error);
    }

    py::object command(const py::object& id, float a1, float a2, float a3, double waitSeconds) {
        // Resolved before the wait time is looked at, so an unknown name raises in both modes and
        // nothing is sent.
        const OstrelCommand command = commandFrom(id);
        // Exactly 0 selects sending without an answer. A negative or NaN wait does not match and
        // is refused by timeoutFrom, still before anything is sent.
        if (waitSeconds == 0.0) {
            // Holds the fixed length of a command message, 19 bytes; `send` then takes the lock
            // itself, so it must not be held here.
            uint8_t message[19];
            int size = 0;
            mq::ostrel::Ostrel::encodeCommand(message, size, command, a1, a2, a3);
            send(py::bytes(reinterpret_cast<const char*>(message), static_cast<std::size_t>(size)));
            return py::none();
        }
        const auto timeout = timeoutFrom(waitSeconds);
        mq::remote::RequestOutcome outcome;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(turn);
            // Sending and waiting happen under one lock, so another thread sharing the client
            // cannot take the record that answers this command.
            outcome = mq::remote::sendCommand(client, command, a1, a2, a3, timeout);
        }
        return judged(outcome);
    }

    py::object setParam(const py::object& id, float value, double waitSeconds) {
        const OstrelParam param = paramFrom(id);
        if (waitSeconds == 0.0) {
            // The same two paths as in `command`, with the 11 bytes of a parameter change.
            uint8_t message[11];
            int size = 0;
            mq::ostrel::Ostrel::encodeSetParamCommand(message, size, param, value);
            send(py::bytes(reinterpret_cast<const char*>(message), static_cast<std::size_t>(size)));
            return py::none();
        }
        const auto timeout = timeoutFrom(waitSeconds);
        mq::remote::RequestOutcome outcome;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(turn);
            // The lock stays held for the whole wait, up to `timeout`; other calls on this client
            // queue behind it.
            outcome = mq::remote::changeParam(client, param, value, timeout);
        }
        return judged(outcome);
    }

    // The record that judged a request, or the exception that says what became of it.
    py::object judged(const mq::remote::RequestOutcome& outcome) {
        using Status = mq::remote::RequestOutcome::Status;
        switch (outcome.status) {
            // Only this case goes through `delivered`, so a refusal, a timeout or a failure leaves
            // last_fields as the previous record set it.
            case Status::APPLIED: return delivered(outcome.record, outcome.present);
            case Status::REFUSED: throw py::value_error(outcome.reason);
            case Status::NO_RECORD:
                // TimeoutError is raised through the C API because pybind11 offers no exception
                // class for it; error_already_set then carries the pending Python error out
                // through the C++ frames.
                PyErr_SetString(PyExc_TimeoutError, ("sent, but " + outcome.reason).c_str());
                throw py::error_already_set();
            case Status::FAILED: break;
        }
        // Reached for FAILED, and for any status value the switch does not list.
        throw std::runtime_error(outcome.reason);
    }

    // Runs with the GIL held and outside the `turn` lock, so the GIL is what protects lastFields.
    // When threads share a client, last_fields describes the record delivered last, whichever
    // thread asked for it.
    py::object delivered(const OstrelParams& record, const OstrelParamsMask& present) {
        lastFields.clear();
        for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) {
            // The record alone cannot tell a field that was sent as 0 from one that was left out;
            // the presence mask can.
            if (mq::remote::maskFlag(present, i)) lastFields.emplace_back(mq::remote::recordFieldName(i));
        }
        return py::cast(record);
    }

    void subscribe(const py::object& fields) {
        OstrelParamsMask mask;
        const bool chosen = maskFrom(fields, mask);
        // A null mask leaves the choice of fields to the service, which differs from a mask with
        // no flag set.
        subscribeWith(chosen ? &mask : nullptr);
    }

    // Takes a plain mask rather than a Python object, so that Watch can renew its subscription
    // without converting the field list again.
    void subscribeWith(const OstrelParamsMask* mask) {
        std::string error;
        bool sent = false;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(turn);
            sent = client.subscribe(mask, error);
        }
        if (!sent) throw std::runtime_error(error);
    }

    // False for None: the service's own choice.
    static bool maskFrom(const py::object& fields, OstrelParamsMask& mask) {
        if (fields.is_none()) return false;
        if (py::isinstance<OstrelParamsMask>(fields)) {
            mask = fields.cast<OstrelParamsMask>();
            return true;
        }
        // A string can be iterated too, so 'mode' would otherwise be read as the field names 'm',
        // 'o', 'd' and 'e'.
        if (py::isinstance<py::str>(fields))
            throw py::type_error("fields is a list of field names, a ParamsMask or None, not one string");
        // Clears every flag first, so that the mask ends up with the named fields only, whatever a
        // new mask starts with. An empty list therefore counts as a choice and selects nothing.
        for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) mq::remote::maskFlag(mask, i) = false;
        for (const py::handle name : fields) {
            const std::string field = py::str(name);
            const int index = mq::remote::recordFieldIndex(field);
            // One bad name abandons the whole request, since the mask is used only after this
            // function has returned.
            if (index < 0) throw py::value_error("'" + field + "' is not a field of Params");
            mq::remote::maskFlag(mask, index) = true;
        }
        return true;
    }

    // Only tells the service to stop sending; the client stays open and can subscribe again.
    void unsubscribe() {
        std::string error;
        bool sent = false;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(turn);
            sent = client.unsubscribe(error);
        }
        if (!sent) throw std::runtime_error(error);
    }

    py::object receive(double timeoutSeconds) {
        const auto timeout = timeoutFrom(timeoutSeconds);
        OstrelParams record;
        OstrelParamsMask present;
        std::string error;
        mq::remote::ReceiveStatus status;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(turn);
            // `present` is filled together with the record, and `delivered` needs the two as a
            // pair.
            status = client.receiveRecord(record, timeout, error, &present);
        }
        // Silence is an ordinary result here and gives None, while in `command` and `setParam` a
        // missing record raises TimeoutError.
        if (status == mq::remote::ReceiveStatus::TIMEOUT) return py::none();
        if (status == mq::remote::ReceiveStatus::FAILED) throw std::runtime_error(error);
        if (status == mq::remote::ReceiveStatus::REFUSED) throw py::value_error(error);
        return delivered(record, present);
    }

    // These three are public because the class binding exposes them as read-only attributes.
    std::vector<std::string> lastFields;
    std::string serviceName;
    // Kept as the Python object that was passed in, so the attribute gives back None or the id
    // without a conversion.
    py::object objectId;

private:
    // Guards `client` alone. It also makes BoundClient impossible to copy, which is why Watch
    // refers to its client instead of holding one.
    std::mutex turn;
    mq::remote::RemoteClient client;
};

// The iterator of Client.watch: renews the subscription every second, as the service expects
// of a watcher, and ends after `count` records or `timeout` seconds without one.
class Watch {
public:
    Watch(BoundClient& client, const py::object& fields, long long count, double timeoutSeconds)
        : client(client), count(count), hasMask(BoundClient::maskFrom(fields, mask)) {
        if (count < 0) throw py::value_error("watch: count must be 0 (no end) or above, not " + std::to_string(count));
        // 0 skips the conversion and leaves the member at zero, which `next` reads as no time
        // limit.
        if (timeoutSeconds != 0.0) timeout = timeoutFrom(timeoutSeconds);
    }

    py::object next() {
        // Tested before any network work: with count=2 the third call ends the iteration without
        // renewing or waiting.
        if (count > 0 && delivered >= count) throw py::stop_iteration();
        // Taken anew for each record, so the limit measures silence within this call; time the
        // caller spends on the previous record does not count.
        const auto started = Clock::now();
        for (;;) {
            // Renewal happens only inside this loop, so a caller that works for a long time
            // between records also renews late. The time of the next renewal is counted from after
            // the send.
            if (Clock::now() >= renewAt) {
                client.subscribeWith(hasMask ? &mask : nullptr);
                renewAt = Clock::now() + std::chrono::seconds(1);
            }
            // Waits in slices of 200 ms, because renewal, Ctrl-C and the time limit are looked at
            // only between slices. With timeout=0.5 and nothing arriving, the checks come at about
            // 0.2, 0.4 and 0.6 s, and the last one ends the iteration.
            py::object record = client.receive(0.2);
            if (!record.is_none()) {
                ++delivered;
                return record;
            }
            // Python signal handlers do not run by themselves while C++ code loops. A nonzero
            // result means that a handler raised, usually KeyboardInterrupt, and that error is
            // passed on.
            if (PyErr_CheckSignals() != 0) throw py::error_already_set();
            if (timeout.count() > 0 && Clock::now() - started >= timeout) throw py::stop_iteration();
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    // A reference only: the Python client has to outlive the iterator, which the keep_alive in the
    // binding of `watch` ensures.
    BoundClient& client;
    long long count;
    long long delivered{0};
    std::chrono::milliseconds timeout{0};
    // Has to stay declared before hasMask. Members are initialised in the order of declaration,
    // and the initialiser of hasMask writes into this mask; declared later, the mask would be
    // constructed after it had been filled.
    OstrelParamsMask mask;
    bool hasMask;
    // Starts at the clock's epoch, which lies in the past, so the first call of `next` subscribes
    // at once.
    Clock::time_point renewAt{};
};

}  // namespace

void bindRemote(py::module_& m) {
    py::module_ remote = m.def_submodule(
        "remote",
        "Drives a tracker's UDP control port (orvalis_track --control, the orvalistrack element's\n"
        "control-port) and reads the parameter records it sends back.\n\n"
        "    c = orvalis.remote.Client('127.0.0.1:5700')\n"
        "    record = c.command('CAPTURE', 320, 240)   # the next record; ValueError if refused\n"
        "    record = c.receive(timeout=1.0)           # a Params, or None\n\n"
        "The sender of the last command receives a record per frame for a few seconds; a watcher\n"
        "calls subscribe() at least every few seconds to keep receiving them.");
    // `import orvalis.remote` finds it too, not only `orvalis.remote` after `import orvalis`.
    py::module_::import("sys").attr("modules")["orvalis.remote"] = remote;

    // The iterator returns itself from __iter__, so a second loop over the same Watch continues
    // with its count instead of starting again.
    py::class_<Watch>(remote, "Watch", "The iterator that Client.watch returns.")
        .def("__iter__", [](Watch& w) -> Watch& { return w; }, py::return_value_policy::reference_internal)
        .def("__next__", &Watch::next);

    py::class_<BoundClient>(remote, "Client",
                            "Client(address, key_file=None, object=None) -- a UDP socket connected to the control\n"
                            "port at address ('HOST:PORT', '[IPV6]:PORT' or 'PORT' for 127.0.0.1). With a key file\n"
                            "(or ORVALIS_REMOTE_KEY / ORVALIS_REMOTE_KEY_FILE in the environment) every datagram is\n"
                            "signed and only signed records are read. `object` names an object of a port that\n"
                            "serves a tracker set by its id; every call then addresses it, and a port that serves\n"
                            "no such object makes the call raise ValueError saying so. Raises ValueError when the\n"
                            "address is malformed or cannot be resolved, or the key file is unusable. Network\n"
                            "failures raise RuntimeError with the reason, e.g. that nothing listens at that port.\n"
                            "Threads may share a Client: its calls take turns.")
        .def(py::init<const std::string&, const py::object&, const py::object&>(), py::arg("address"),
             py::arg("key_file") = py::none(), py::arg("object") = py::none())
        .def("command", &BoundClient::command, py::arg("command"), py::arg("a1") = -1.0f, py::arg("a2") = -1.0f,
             py::arg("a3") = -1.0f, py::arg("wait") = 1.0,
             "command(command, a1=-1.0, a2=-1.0, a3=-1.0, wait=1.0) -> Params or None\n\n"
             "Sends the command message of encode_command. `command` is a Command, its name in any\n"
             "case ('capture', 'SET_LOST_MODE') or an integer identifier. Then waits up to `wait`\n"
             "seconds for the next record and returns it; a capture the record shows the tracker\n"
             "cannot start (outside the frame, no such ring slot), or a port that serves no such\n"
             "object, raises ValueError saying why. No\n"
             "record in time raises TimeoutError; wait=0 only sends, and returns None.")
        .def("set_param", &BoundClient::setParam, py::arg("param"), py::arg("value"), py::arg("wait") = 1.0,
             "set_param(param, value, wait=1.0) -> Params or None\n\n"
             "Sends the parameter-change message of encode_set_param. `param` is a Param, its name\n"
             "('RECT_WIDTH') or an integer identifier. Then waits up to `wait` seconds for a record\n"
             "that shows the value and returns it; when the records show that the tracker did not\n"
             "take it (out of range, or a ring or window size the control port does not take),\n"
             "ValueError says why. No record in time raises TimeoutError; wait=0 only sends.")
        .def("send", &BoundClient::send, py::arg("message"),
             "send(message: bytes)\n\nSends any bytes as one datagram, e.g. encode_command(...).")
        .def("subscribe", &BoundClient::subscribe, py::arg("fields") = py::none(),
             "subscribe(fields=None)\n\n"
             "Asks for a record per frame (or at the service's rate), with the fields named in the\n"
             "list `fields`, or those a ParamsMask selects, or the service's choice for None. Renews\n"
             "an existing subscription; it lapses unless renewed (5 s by default).")
        .def(
            "watch",
            [](BoundClient& self, const py::object& fields, long long count, double timeout) {
                // Nothing is sent yet; the subscription goes out when the first record is asked
                // for. keep_alive<0, 1> ties the client's lifetime to the returned iterator, so a
                // temporary Client in a for statement is not destroyed under it.
                return Watch(self, fields, count, timeout);
            },
            py::arg("fields") = py::none(), py::arg("count") = 0, py::arg("timeout") = 0.0, py::keep_alive<0, 1>(),
            "watch(fields=None, count=0, timeout=0.0) -> iterator of Params\n\n"
            "Subscribes (renewing every second) and yields the records as they arrive: `count`\n"
            "of them (0: no end), stopping when none has come for `timeout` seconds (0: never).\n"
            "Ctrl-C interrupts it.")
        .def("unsubscribe", &BoundClient::unsubscribe, "unsubscribe()\n\nStops the records to this client.")
        .def("receive", &BoundClient::receive, py::arg("timeout") = 1.0,
             "receive(timeout=1.0) -> Params or None\n\n"
             "Waits up to `timeout` seconds for the next parameter record. Fields the record did not\n"
             "carry are 0; last_fields names those it did.")
        .def_readonly("last_fields", &BoundClient::lastFields,
                      "Names of the fields the last received record carried, in record order.")
        .def_readonly("address", &BoundClient::serviceName, "The address the client was opened with.")
        .def_readonly("object", &BoundClient::objectId, "The object id the client addresses, or None.")
        .def("__repr__", [](const BoundClient& c) {
            // With object id 7 this adds ", object=7"; without an object the part is left out, so
            // the text reads like the call that made the client.
            const std::string object = c.objectId.is_none() ? "" : ", object=" + std::string(py::str(c.objectId));
            return "orvalis.remote.Client('" + c.serviceName + "'" + object + ")";
        });

    std::vector<const char*> fieldNames;
    // The names are listed by record index, the same index that maskFlag and recordFieldIndex use,
    // so FIELDS has the order in which last_fields reports them.
    for (int i = 0; i < mq::remote::kRecordFieldCount; ++i) fieldNames.push_back(mq::remote::recordFieldName(i));
    remote.attr("FIELDS") = py::cast(fieldNames);
    remote.attr("DEFAULT_PORT") = mq::remote::kDefaultControlPort;
}

}  // namespace orvalis_python
