/*
 * Host-side objects that a VST 3 plug-in calls back into: edits are logged, state bytes go through
 * a growable buffer, and parameter points and events fill bounded lists that refuse what no longer
 * fits. The frame stores the descriptors and timers registered with it, and nothing is called
 * until Dispatch polls them. Handlers are kept as plain pointers with no reference taken, so they
 * have to be unregistered before they are destroyed.
 */
#include "tools/hosting/Vst3HostObjects.h"

#include "host/vst3/Vst3Text.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#ifndef _WIN32
#include <poll.h>
#endif

namespace hosting::vst3host
{

namespace
{

// The steady clock never jumps when the system time is changed, so due times stay comparable
// between rounds.
int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

tresult VST3_CALL HostApplication::getName(TChar* name)
{
    if (!name) return kInvalidArgument;
    CopyToUtf16("zorvelt host", name, kStringSize);
    return kResultOk;
}

tresult VST3_CALL HostApplication::createInstance(char*, char*, void** object)
{
    // The out pointer is cleared before the refusal, so a plug-in that looks only at the pointer
    // finds null.
    if (object) *object = nullptr;
    return kResultFalse;
}

tresult VST3_CALL ComponentHandler::beginEdit(ParamID id)
{
    calls.push_back({Call::Begin, id, 0.0});
    // A balanced begin and end brings this back to its earlier value; a surplus end makes it
    // negative, which a test can read off.
    ++open;
    return kResultOk;
}

tresult VST3_CALL ComponentHandler::performEdit(ParamID id, ParamValue value)
{
    calls.push_back({Call::Perform, id, value});
    // The log gets the edit in either case; this second list fills only when forwarding is on, and
    // it is not emptied here.
    if (forwardToProcessor) toProcessor.emplace_back(id, value);
    return kResultOk;
}

tresult VST3_CALL ComponentHandler::endEdit(ParamID id)
{
    calls.push_back({Call::End, id, 0.0});
    --open;
    return kResultOk;
}

tresult VST3_CALL ComponentHandler::restartComponent(int32_t flags)
{
    // A restart concerns no single parameter, so the id is 0. A double holds any 32-bit flag value
    // exactly.
    calls.push_back({Call::Restart, 0, static_cast<double>(flags)});
    return kResultOk;
}

tresult VST3_CALL MemoryStream::read(void* buffer, int32_t numBytes, int32_t* numBytesRead)
{
    if (numBytesRead) *numBytesRead = 0;
    if (!buffer || numBytes < 0) return kInvalidArgument;
    // The inner min matters after a seek past the end, where the unsigned subtraction would wrap.
    // With 10 bytes held, a read of 4 at position 8 gives 2, and at position 15 it gives 10 - 10 =
    // 0.
    size_t n = std::min(static_cast<size_t>(numBytes), data.size() - std::min(position, data.size()));
    if (piece > 0) n = std::min(n, static_cast<size_t>(piece));
    if (n > 0) std::memcpy(buffer, data.data() + position, n);
    position += n;
    if (numBytesRead) *numBytesRead = static_cast<int32_t>(n);
    // Reading at the end is still a success with a count of 0, so callers have to look at
    // numBytesRead to notice the end.
    return kResultOk;
}

tresult VST3_CALL MemoryStream::write(void* buffer, int32_t numBytes, int32_t* numBytesWritten)
{
    if (numBytesWritten) *numBytesWritten = 0;
    if (!buffer || numBytes < 0) return kInvalidArgument;
    size_t n = static_cast<size_t>(numBytes);
    // A capped write still succeeds, so the plug-in has to loop on the returned count: 10 bytes
    // with a piece of 4 take three calls of 4, 4 and 2.
    if (piece > 0) n = std::min(n, static_cast<size_t>(piece));
    // Grows only when the write reaches beyond the end; writing in the middle overwrites and keeps
    // the tail. A gap left by a seek past the end is filled with zeros.
    if (position + n > data.size()) data.resize(position + n);
    std::memcpy(data.data() + position, buffer, n);
    position += n;
    if (numBytesWritten) *numBytesWritten = static_cast<int32_t>(n);
    return kResultOk;
}

tresult VST3_CALL MemoryStream::seek(int64_t to, int32_t mode, int64_t* result)
{
    int64_t base = 0;
    if (mode == IBStream::kSeekCur)
        base = static_cast<int64_t>(position);
    else if (mode == IBStream::kSeekEnd)
        base = static_cast<int64_t>(data.size());
    else if (mode != IBStream::kSeekSet)
        return kInvalidArgument;
    // With 10 bytes held, kSeekEnd and -4 give 6. A target beyond the end is accepted, while a
    // negative one is refused and leaves the position as it was.
    const int64_t target = base + to;
    if (target < 0) return kInvalidArgument;
    position = static_cast<size_t>(target);
    if (result) *result = target;
    return kResultOk;
}

tresult VST3_CALL MemoryStream::tell(int64_t* at)
{
    if (!at) return kInvalidArgument;
    *at = static_cast<int64_t>(position);
    return kResultOk;
}

tresult VST3_CALL ParamValueQueue::getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= count) return kInvalidArgument;
    sampleOffset = offsets[index];
    value = values[index];
    return kResultOk;
}

tresult VST3_CALL ParamValueQueue::addPoint(int32_t sampleOffset, ParamValue value, int32_t& index)
{
    // The shift below writes to slot count, so there must be a free slot before it starts.
    if (count >= kCapacity) return kResultFalse;
    // Points stay in the order of their offsets; a point at an offset already held replaces it.
    int32_t at = 0;
    while (at < count && offsets[at] < sampleOffset) ++at;
    if (at < count && offsets[at] == sampleOffset)
    {
        values[at] = value;
        index = at;
        return kResultOk;
    }
    // Source and target overlap, so the move runs from the back. With offsets 0, 10, 20 and a new
    // point at 15, at is 2: the 20 moves to slot 3 and the 15 takes slot 2.
    std::copy_backward(offsets + at, offsets + count, offsets + count + 1);
    std::copy_backward(values + at, values + count, values + count + 1);
    offsets[at] = sampleOffset;
    values[at] = value;
    ++count;
    index = at;
    return kResultOk;
}

IParamValueQueue* VST3_CALL ParameterChanges::getParameterData(int32_t index)
{
    // The limit is used, not the capacity, as queues behind it may still hold points from before a
    // Clear.
    return index >= 0 && index < used ? &queues[index] : nullptr;
}

IParamValueQueue* VST3_CALL ParameterChanges::addParameterData(const ParamID& id, int32_t& index)
{
    for (int32_t i = 0; i < used; ++i)
    {
        if (queues[i].id != id) continue;
        index = i;
        return &queues[i];
    }
    if (used >= kCapacity) return nullptr;
    ParamValueQueue& queue = queues[used];
    queue.id = id;
    // Clear resets only the number of queues in use, so a reused queue has to drop its old points
    // here.
    queue.count = 0;
    index = used++;
    return &queue;
}

bool ParameterChanges::Add(ParamID id, double value, int32_t offset)
{
    int32_t index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    if (!queue) return false;
    // Points are appended: one at an offset already taken goes a sample after the last.
    ParamValueQueue& q = queues[index];
    // Keeps values in the order they were added. After a point at 30, one at 10 or at 30 lands on
    // 31; on an empty queue the offset is taken as given.
    const int32_t at = q.count > 0 && q.offsets[q.count - 1] >= offset ? q.offsets[q.count - 1] + 1 : offset;
    int32_t point = 0;
    return q.addPoint(at, value, point) == kResultOk;
}

tresult VST3_CALL EventList::getEvent(int32_t index, Event& event)
{
    if (index < 0 || index >= getEventCount()) return kInvalidArgument;
    event = events[static_cast<size_t>(index)];
    return kResultOk;
}

tresult VST3_CALL EventList::addEvent(Event& event)
{
    // The constructor reserved this many events, so appending below the limit does not reallocate.
    if (events.size() >= static_cast<size_t>(kCapacity)) return kResultFalse;
    events.push_back(event);
    return kResultOk;
}

tresult VST3_CALL PlugFrame::queryInterface(const char* iid, void** object)
{
    if (!object) return kInvalidArgument;
    *object = nullptr;
    // The class has two interface bases at different addresses, so each answer is cast to the base
    // asked for before it becomes a plain void pointer.
    if (SameUid(iid, FUnknown::iid) || SameUid(iid, IPlugFrame::iid))
        *object = static_cast<IPlugFrame*>(this);
#ifndef _WIN32
    else if (offerRunLoop && SameUid(iid, IRunLoop::iid))
        *object = static_cast<IRunLoop*>(this);
#endif
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

tresult VST3_CALL PlugFrame::resizeView(IPlugView*, ViewRect*)
{
    ++resizeRequests;
    return kResultFalse;
}

tresult VST3_CALL PlugFrame::registerEventHandler(IEventHandler* handler, int fd)
{
    if (!handler || fd < 0) return kInvalidArgument;
    handlers.push_back({handler, fd});
    return kResultOk;
}

tresult VST3_CALL PlugFrame::unregisterEventHandler(IEventHandler* handler)
{
    // Removes every entry of this handler, whatever its descriptor; a handler that was not
    // registered gets an error.
    const auto gone = std::remove_if(handlers.begin(), handlers.end(),
                                     [&](const Handler& entry) { return entry.handler == handler; });
    if (gone == handlers.end()) return kInvalidArgument;
    handlers.erase(gone, handlers.end());
    return kResultOk;
}

tresult VST3_CALL PlugFrame::registerTimer(ITimerHandler* handler, uint64_t milliseconds)
{
    if (!handler || milliseconds == 0) return kInvalidArgument;
    // The first call is due one full interval after registration, 16 ms being 16000000 ns. An
    // interval of 0 was refused above, as it would be due in each round.
    timers.push_back({handler, milliseconds, Now() + static_cast<int64_t>(milliseconds) * 1000000});
    return kResultOk;
}

tresult VST3_CALL PlugFrame::unregisterTimer(ITimerHandler* handler)
{
    const auto gone = std::remove_if(timers.begin(), timers.end(),
                                     [&](const Timer& entry) { return entry.handler == handler; });
    if (gone == timers.end()) return kInvalidArgument;
    timers.erase(gone, timers.end());
    return kResultOk;
}

void PlugFrame::Dispatch()
{
#ifndef _WIN32
    // A handler may unregister itself or others: each round works on a copy.
    const std::vector<Handler> ready = handlers;
    for (const Handler& entry : ready)
    {
        pollfd descriptor{entry.fd, POLLIN, 0};
        // The timeout of 0 makes the poll return at once, so a quiet descriptor never holds up the
        // round.
        if (poll(&descriptor, 1, 0) <= 0 || (descriptor.revents & POLLIN) == 0) continue;
        // Looks in the live list, since a handler called earlier in this round may have removed
        // this one, and its object may be gone.
        const bool stillRegistered = std::any_of(
            handlers.begin(), handlers.end(), [&](const Handler& h) { return h.handler == entry.handler; });
        if (!stillRegistered) continue;
        ++fdCalls;
        entry.handler->onFDIsSet(entry.fd);
    }
    const int64_t now = Now();
    // Copied after the descriptor handlers ran, so timers they removed are already absent.
    const std::vector<Timer> due = timers;
    for (const Timer& entry : due)
    {
        if (entry.due > now) continue;
        auto current = std::find_if(timers.begin(), timers.end(),
                                    [&](const Timer& t) { return t.handler == entry.handler; });
        if (current == timers.end()) continue;
        // Set before the call, as onTimer may unregister and so invalidate the iterator. Counting
        // from now skips missed intervals: a 20 ms timer due at 100 and reached at 170 fires once
        // and is next due at 190.
        current->due = now + static_cast<int64_t>(current->milliseconds) * 1000000;
        ++timerCalls;
        entry.handler->onTimer();
    }
#endif
}

} // namespace hosting::vst3host
