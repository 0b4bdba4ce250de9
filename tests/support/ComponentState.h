#pragma once

// Components whose fields are read with state() and set with restore() (the position filter, the
// mode threshold) are set in the tests through changeState.

namespace mq {
namespace ostrel {
namespace fixture {

// change(state) edits a copy of the component's state, which the component then takes back.
template <typename Component, typename Change>
void changeState(Component& component, Change&& change) {
    auto state = component.state();
    change(state);
    component.restore(state);
}

}  // namespace fixture
}  // namespace ostrel
}  // namespace mq
