// Two people in one video, tracked by one tracker set: every 25th frame prints each object's
// mode, box and guard confidence, and the end how many frames each was tracked in.
//
// usage: orvalis_two_objects VIDEO [FRAMES]
//   e.g. orvalis_two_objects /usr/share/doc/opencv-doc/examples/data/vtest.avi

#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/videoio.hpp>

#include "bridge/MatFrame.h"
#include "facade/TrackerSet.h"

namespace {

// The mode value indexes the table directly, so the names must stay in the order of the mode
// numbers. A value of 5 or more gives "?" instead of a read past the end.
const char* modeName(uint32_t mode) {
    static const char* const names[] = {"FREE", "TRACKING", "LOST", "INERTIAL", "STATIC"};
    return mode < 5 ? names[mode] : "?";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace mq::ostrel;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: orvalis_two_objects VIDEO [FRAMES]\n");
        return EXIT_FAILURE;
    }
    cv::VideoCapture video(argv[1]);
    if (!video.isOpened()) {
        std::fprintf(stderr, "orvalis_two_objects: cannot open %s\n", argv[1]);
        return EXIT_FAILURE;
    }
    // Without FRAMES the limit is -1, and any negative limit means the whole video. strtol gives 0
    // for text that is not a number, so such an argument processes no frames.
    const long frames = argc > 2 ? std::strtol(argv[2], nullptr, 10) : -1;

    TrackerSet objects;  // ring of 2 frames, 3 channels, objects spread over the thread team
    const ObjectBox boxes[] = {{643, 242, 40, 80}, {250, 221, 36, 88}};
    ObjectId ids[2];
    for (int k = 0; k < 2; ++k) {
        // The boxes are handed over before any frame is read, so only an immediate error shows
        // here; refusal() is asked once frame 0 has been processed.
        const AddResult added = objects.add(boxes[k]);
        if (!added) {
            std::fprintf(stderr, "orvalis_two_objects: box %d refused: %s\n", k + 1, added.error.c_str());
            return EXIT_FAILURE;
        }
        ids[k] = added.id;
    }

    cv::Mat image;
    cv::Mat scratch;
    mq::video::Frame frame;
    long tracked[2] = {0, 0};
    long n = 0;
    // The limit is tested before the read, so no surplus frame is fetched. With FRAMES 50, n runs
    // from 0 to 49, reports appear at 0 and 25, and n ends at 50, the total for the summary.
    for (; (frames < 0 || n < frames) && video.read(image); ++n) {
        if (!mq::video::borrowMat(image, scratch, frame) || !objects.process(frame)) {
            std::fprintf(stderr, "orvalis_two_objects: frame %ld could not be read\n", n);
            return EXIT_FAILURE;
        }
        if (n == 0) {
            for (ObjectId id : ids) {
                std::string reason;
                objects.refusal(id, reason);
                if (!reason.empty()) std::fprintf(stderr, "object %u: %s\n", id, reason.c_str());
            }
        }
        for (int k = 0; k < 2; ++k) {
            OstrelParams record;
            objects.params(ids[k], record);
            // Counted ahead of the 25-frame test below, so the totals cover the frames that print
            // nothing too.
            if (record.mode == static_cast<uint32_t>(OstrelMode::TRACKING)) ++tracked[k];
            if (n % 25 != 0) continue;
            ObjectBox box;
            GuardReport report;
            objects.guardReport(ids[k], report);
            // Without a box the line ends after the mode, and the confidence is left out as well.
            if (objects.box(ids[k], box)) {
                std::printf("frame %4ld  object %u  %-8s  box %4d %4d %3d %3d  confidence %.2f\n", n, ids[k],
                            modeName(record.mode), box.x, box.y, box.width, box.height, report.confidence);
            } else {
                std::printf("frame %4ld  object %u  %-8s\n", n, ids[k], modeName(record.mode));
            }
        }
    }
    for (int k = 0; k < 2; ++k) std::printf("object %u tracked in %ld of %ld frames\n", ids[k], tracked[k], n);
    return EXIT_SUCCESS;
}
