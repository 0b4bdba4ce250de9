// The installed remote control, linked as an application embedding the service does: a tracker
// served on a free loopback port and a client that reaches it.

#include <cstdio>
#include <string>

#include "facade/Orvalis.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteControlService.h"

int main() {
    mq::ostrel::Orvalis tracker;
    mq::remote::RemoteControlService service(tracker, mq::remote::RemoteControlConfig{});
    std::string error;
    if (!service.start(error) || service.port() == 0) {
        std::printf("remote consumer: the service did not start: %s\n", error.c_str());
        return 1;
    }
    mq::remote::RemoteClient client;
    if (!client.open({"127.0.0.1", service.port()}, error)) {
        std::printf("remote consumer: the client did not open: %s\n", error.c_str());
        return 1;
    }
    std::puts("remote consumer: ok");
    return 0;
}
