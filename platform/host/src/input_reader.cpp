/*
 * Collects the elements for one data callback and delivers them. The constructor checks that the
 * inputs belong to the component; Read then waits for work in a threaded run, or merely tests for
 * it when stepping, takes the elements under EngineState::data and calls Deliver with the lock
 * released. What keeps those elements valid during the callback is the hold each input has on the
 * element it gave last, which ends only when a later take replaces it.
 */
#include <string>
#include <utility>
#include <vector>

#include "engine_state.h"
#include "maps_sdk.h"

namespace MAPS::detail {

bool ReaderState::HasWork() const {
    // With a trigger, news on the other inputs does not count. Without one, sampling inputs are
    // ignored, so a reader with nothing but sampling inputs has no work at all.
    if (trigger != nullptr) return trigger->HasNew();
    for (const InputState* input : inputs) {
        if (input->readerType != SamplingReader && input->HasNew()) return true;
    }
    return false;
}

namespace {

// The reader keeps the element it gave last for each input, so that a writer never reuses it.
void Give(InputState& input, ElementState* element) {
    // An input accounts for one hold on its taken element however often it is given, so a repeat
    // must not touch the count.
    if (input.taken == element) return;
    if (input.taken != nullptr) --input.taken->holds;
    input.taken = element;
    if (element != nullptr) ++element->holds;
}

// The element `input` gives by its own reader type; `isNew` when it had not been taken before.
ElementState* TakeByType(InputState& input, bool& isNew) {
    isNew = false;
    // The default is to repeat the previous element. A FIFO input with A and B queued gives A,
    // then B, then B again with isNew false; before any arrival the result is null.
    ElementState* element = input.taken;
    if (input.fifo) {
        if (!input.queue.empty()) {
            element = input.Dequeue();
            isNew = true;
        }
    } else if (input.readerType == SamplingReader) {
        isNew = input.fresh;
        element = input.latest;
    } else if (input.fresh) {
        element = input.latest;
        isNew = true;
    }
    if (!input.fifo) input.fresh = false;
    Give(input, element);
    return element;
}

// The newest element, for the inputs of a triggered reader other than its trigger.
ElementState* TakeNewest(InputState& input) {
    // A FIFO input still advances by one queued element per call, oldest first, and repeats the
    // last one when its queue is empty.
    if (input.fifo) {
        bool isNew = false;
        return TakeByType(input, isNew);
    }
    input.fresh = false;
    Give(input, input.latest);
    return input.latest;
}

}  // namespace

}  // namespace MAPS::detail

namespace MAPS {

using detail::ElementState;
using detail::InputState;
using detail::InstanceState;

InputReader::InputReader(MAPSComponent* component, MAPSInput* trigger,
                         std::vector<MAPSInput*> inputs, std::vector<MAPSInt64> types) {
    InstanceState& instance = detail::StateOf(*component);
    auto state = std::make_unique<detail::ReaderState>(detail::ReaderState{instance, nullptr, {}});
    auto own = [&](MAPSInput* input) -> InputState& {
        if (input == nullptr) instance.RaiseError("An input reader was given a null input.");
        InputState& inputState = detail::StateOf(*input);
        if (&inputState.owner != &instance) {
            instance.RaiseError("Input " + input->Name() + " does not belong to " + instance.name +
                                ".");
        }
        return inputState;
    };
    if (inputs.empty()) instance.RaiseError("An input reader needs at least one input.");
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        InputState& input = own(inputs[i]);
        // types runs parallel to inputs and must have at least as many entries.
        if (input.type != types[i]) {
            instance.RaiseError("Element type mismatch on " + input.api.Name() + ".");
        }
        state->inputs.push_back(&input);
    }
    // The trigger is not added to inputs: when the caller did not list it there too, it paces the
    // reader but its element is not delivered.
    if (trigger != nullptr) state->trigger = &own(trigger);
    state_ = std::move(state);
}

InputReader::~InputReader() = default;

const MAPSInput& InputReader::InputAt(std::size_t index) const {
    return state_->inputs[index]->api;
}

void InputReader::Read() {
    InstanceState& instance = state_->instance;
    detail::EngineState& engine = instance.engine;
    const std::size_t count = state_->inputs.size();
    std::vector<const MAPSIOElt*> given(count, nullptr);
    MAPSTimestamp timestamp = 0;
    {
        std::unique_lock lock(engine.data);
        // Stepping must not block, so a read without work marks the step idle and returns without
        // calling Deliver.
        if (engine.mode != detail::RunMode::Threaded) {
            if (instance.stopRequested) throw int(StopException);
            if (!state_->HasWork()) {
                instance.stepIdle = true;
                return;
            }
        } else if (!instance.stopRequested && !state_->HasWork()) {
            // Announce the wait once: the engine may be waiting for the diagram to become quiet.
            instance.waitingReader = state_.get();
            engine.changed.notify_all();
            // The condition variable is shared by the whole engine, so the predicate filters out
            // wake-ups meant for others.
            engine.changed.wait(lock, [&] { return instance.stopRequested || state_->HasWork(); });
            instance.waitingReader = nullptr;
        }
        // Checked again after the wait: a stop wins over elements that are ready.
        if (instance.stopRequested) throw int(StopException);

        if (state_->trigger != nullptr) {
            bool isNew = false;
            // Not null: HasWork was true and the lock has been held since, so the trigger has a
            // new element.
            ElementState* trigger = detail::TakeByType(*state_->trigger, isNew);
            timestamp = trigger->io.Timestamp();
            for (std::size_t i = 0; i < count; ++i) {
                InputState* input = state_->inputs[i];
                // The trigger was already taken above; taking it again would pop a second element
                // from a FIFO queue.
                ElementState* element =
                    input == state_->trigger ? trigger : detail::TakeNewest(*input);
                given[i] = element != nullptr ? &element->io : nullptr;
            }
        } else {
            bool first = true;
            for (std::size_t i = 0; i < count; ++i) {
                bool isNew = false;
                InputState& input = *state_->inputs[i];
                ElementState* element = detail::TakeByType(input, isNew);
                given[i] = element != nullptr ? &element->io : nullptr;
                // Sampled inputs do not make the reader react, nor date the step.
                if (input.readerType == SamplingReader) continue;
                // The step is dated by the newest of the new elements: new ones at 100 and 120
                // beside a repeated one at 130 give 120. The flag lets the first new element set
                // the date whatever its value.
                if (isNew && (first || element->io.Timestamp() > timestamp)) {
                    timestamp = element->io.Timestamp();
                    first = false;
                }
            }
        }
        // Taking elements may have freed buffers that a writer is waiting for.
        engine.changed.notify_all();
    }

    try {
        Deliver(timestamp, given.data());
    } catch (int code) {
        // A stop has to reach the caller. Other exceptions end only this callback; its elements
        // are already consumed and are not delivered again.
        if (code == StopException) throw;
        // A host error was reported when it was raised.
        if (code != ErrorException) {
            instance.Report("Data callback failed: int exception " + std::to_string(code), 2);
        }
    } catch (const std::exception& error) {
        instance.Report(std::string("Data callback failed: ") + error.what(), 2);
    } catch (...) {
        instance.Report("Data callback failed: unknown exception", 2);
    }
}

}  // namespace MAPS
