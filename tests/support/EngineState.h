#pragma once

// The engine state the tests and micro-benchmarks read and write, by component: the fixture
// hands out the component and the test goes through the component's own methods (the ring's
// plane and release, the queues' pending and push, the models' images views, the filter's and
// the threshold's state). Each accessor takes a LumoCore, or a const one for reading only, and
// gives access of the same constness.

#include "engine/LumoCore.h"
#include "tests/support/ComponentState.h"

namespace mq {
namespace ostrel {
namespace fixture {

// LumoCore's one friend: the tests' door to the engine's private state.
struct EngineState {
    // The record the cycle works on, and the one it publishes at the end of every frame.
    template <typename Core>
    static auto& record(Core& core) {
        return core.params;
    }
    template <typename Core>
    static auto& published(Core& core) {
        return core.publishedParams;
    }

    // The ring of recent frames and the requests waiting for the next frame.
    template <typename Core>
    static auto& frameRing(Core& core) { return core.frameRing; }
    template <typename Core>
    static auto& requests(Core& core) {
        return core.requests;
    }

    // The components of one frame's tracking.
    template <typename Core>
    static auto& windowTables(Core& core) {
        return core.tables;
    }
    template <typename Core>
    static auto& patternModel(Core& core) {
        return core.patternModel;
    }
    template <typename Core>
    static auto& surface(Core& core) {
        return core.surface;
    }
    template <typename Core>
    static auto& positionFilter(Core& core) { return core.positionFilter; }
    template <typename Core>
    static auto& modeThreshold(Core& core) {
        return core.modeThreshold;
    }
    template <typename Core>
    static auto& maskModel(Core& core) {
        return core.maskModel;
    }
    template <typename Core>
    static auto& rectangle(Core& core) {
        return core.rectangle;
    }

    // The processing cycle's time budget in milliseconds, and the format of the latest frame.
    template <typename Core>
    static auto& timeBudgetMs(Core& core) { return core.timeBudgetMs; }
    template <typename Core>
    static auto& frameFourcc(Core& core) {
        return core.frameFourcc;
    }
};

}  // namespace fixture
}  // namespace ostrel
}  // namespace mq
