// Uses the installed headers and libraries: a frame, a parameter record, a command message, a
// tracker, and the OpenCV bridge on a cv::Mat. Exits non-zero when any result is not the
// expected one.

#include <cstdint>
#include <cstdio>

#include <opencv2/core.hpp>

#include "bridge/CvTracker.h"
#include "bridge/MatFrame.h"
#include "facade/Orvalis.h"
#include "ostrel/Ostrel.h"
#include "ostrel/OstrelParams.h"
#include "video/Frame.h"

int main() {
    using mq::ostrel::Ostrel;
    using mq::ostrel::OstrelCommand;
    using mq::ostrel::OstrelParams;
    using mq::video::Fourcc;
    using mq::video::Frame;

    int failures = 0;
    // Reports a failed expectation on stderr and carries on, so one run lists each check that
    // fails; the count then decides the exit code.
    const auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "consumer: %s\n", what);
            ++failures;
        }
    };

    const Frame frame(64, 48, Fourcc::GRAY);
    // GRAY holds one byte per pixel, so the frame needs 64 * 48 = 3072 bytes.
    check(frame.size == 64u * 48u && frame.ownsData, "frame capacity");

    OstrelParams params;
    check(params.rectWidth == 72 && params.searchWindowWidth == 256, "record defaults");
    uint8_t record[135];
    int recordSize = 0;
    check(params.encode(record, sizeof record, recordSize) && recordSize == 135, "record message");

    uint8_t command[19];
    int commandSize = 0;
    Ostrel::encodeCommand(command, commandSize, OstrelCommand::CAPTURE, 32.0f, 24.0f);
    check(commandSize == 19 && command[0] == 0x00 && command[3] == 0x01, "command message");

    mq::ostrel::Orvalis tracker;
    check(tracker.initOstrel(params), "initOstrel");
    // The bytes written by encodeCommand are fed back to the tracker, which ties both ends of the
    // message format together.
    check(tracker.decodeAndExecuteCommand(command, commandSize), "decodeAndExecuteCommand");
    check(Ostrel::getVersion() == "1.4.1" && Frame::getVersion() == "5.0.6", "versions");

    // cv::Mat takes rows first, so this image is 64 wide and 48 high.
    const cv::Mat image(48, 64, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::Mat scratch;
    Frame borrowed;
    // Equal data pointers show that the pixels were borrowed, not copied, so image has to outlive
    // borrowed.
    check(mq::video::borrowMat(image, scratch, borrowed) && borrowed.data == image.data &&
              borrowed.fourcc == Fourcc::BGR3,
          "borrowMat");
    mq::ostrel::CvTracker cvTracker;
    // The rectangle starts at x = 70, past the 64 columns, so init must refuse it and give a
    // reason.
    check(!cvTracker.init(image, cv::Rect(70, 10, 20, 20)) && !cvTracker.refusal().empty(), "CvTracker refusal");

    if (failures == 0) std::puts("consumer: ok");
    return failures == 0 ? 0 : 1;
}
