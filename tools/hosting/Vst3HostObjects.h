#pragma once
// What a VST 3 host hands a plug-in, as our own host makes it: the application context, a
// component handler that records what the plug-in tells it, a memory stream for states,
// parameter changes and event lists of a fixed capacity (filling and reading them
// allocates nothing once made), and on Linux the frame with its run loop, whose Dispatch
// the host's user-interface thread calls. The plug-in may count references to these; they
// belong to their owner and live as long as it does. One thread each, as a DAW uses them.

#include "host/vst3/Vst3Interface.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hosting::vst3host
{

using namespace ::vst3;

// A host object whose references the plug-in may count but never ends.
template <typename Interface> class Owned : public Interface
{
public:
    uint32_t VST3_CALL addRef() override { return ++mRefs; }
    uint32_t VST3_CALL release() override { return mRefs > 1 ? --mRefs : 1; }
    // References the plug-in holds beyond the owner's.
    int HeldByPlugin() const { return static_cast<int>(mRefs) - 1; }

protected:
    ~Owned() = default;
    tresult Answer(const char* iid, void** object, const Uid& own)
    {
        if (!object) return kInvalidArgument;
        *object = nullptr;
        if (!SameUid(iid, FUnknown::iid) && !SameUid(iid, own)) return kNoInterface;
        *object = static_cast<Interface*>(this);
        addRef();
        return kResultOk;
    }

private:
    uint32_t mRefs = 1;
};

class HostApplication final : public Owned<IHostApplication>
{
public:
    tresult VST3_CALL queryInterface(const char* iid, void** object) override
    {
        return Answer(iid, object, IHostApplication::iid);
    }
    tresult VST3_CALL getName(TChar* name) override;
    // Messages and attribute lists are not offered.
    tresult VST3_CALL createInstance(char* cid, char* iid, void** object) override;
};

class ComponentHandler final : public Owned<IComponentHandler>
{
public:
    struct Call
    {
        enum Kind
        {
            Begin,
            Perform,
            End,
            Restart
        };
        Kind kind;
        ParamID id;
        double value; // Perform: the value; Restart: the flags
        bool operator==(const Call&) const = default;
    };

    tresult VST3_CALL queryInterface(const char* iid, void** object) override
    {
        return Answer(iid, object, IComponentHandler::iid);
    }
    tresult VST3_CALL beginEdit(ParamID id) override;
    tresult VST3_CALL performEdit(ParamID id, ParamValue value) override;
    tresult VST3_CALL endEdit(ParamID id) override;
    tresult VST3_CALL restartComponent(int32_t flags) override;

    std::vector<Call> calls;
    // Performed values, in order, that the host hands to the processor with its next process
    // call, as a DAW does with an edit (taken by the one who processes).
    std::vector<std::pair<ParamID, double>> toProcessor;
    bool forwardToProcessor = false;
    int open = 0; // edits begun and not ended
};

class MemoryStream final : public Owned<IBStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    tresult VST3_CALL queryInterface(const char* iid, void** object) override
    {
        return Answer(iid, object, IBStream::iid);
    }
    tresult VST3_CALL read(void* buffer, int32_t numBytes, int32_t* numBytesRead) override;
    tresult VST3_CALL write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) override;
    tresult VST3_CALL seek(int64_t position, int32_t mode, int64_t* result) override;
    tresult VST3_CALL tell(int64_t* position) override;

    std::vector<uint8_t> data;
    size_t position = 0;
    // At most this many bytes per read or write call (a host's small pieces); 0: any.
    int32_t piece = 0;
};

class ParamValueQueue final : public Owned<IParamValueQueue>
{
public:
    static constexpr int kCapacity = 64;
    tresult VST3_CALL queryInterface(const char* iid, void** object) override
    {
        return Answer(iid, object, IParamValueQueue::iid);
    }
    ParamID VST3_CALL getParameterId() override { return id; }
    int32_t VST3_CALL getPointCount() override { return count; }
    tresult VST3_CALL getPoint(int32_t index, int32_t& sampleOffset, ParamValue& value) override;
    tresult VST3_CALL addPoint(int32_t sampleOffset, ParamValue value, int32_t& index) override;

    ParamID id = 0;
    int32_t count = 0;
    int32_t offsets[kCapacity] = {};
    double values[kCapacity] = {};
};

class ParameterChanges final : public Owned<IParameterChanges>
{
public:
    static constexpr int kCapacity = 128;
    tresult VST3_CALL queryInterface(const char* iid, void** object) override
    {
        return Answer(iid, object, IParameterChanges::iid);
    }
    int32_t VST3_CALL getParameterCount() override { return used; }
    IParamValueQueue* VST3_CALL getParameterData(int32_t index) override;
    IParamValueQueue* VST3_CALL addParameterData(const ParamID& id, int32_t& index) override;

    // A point for the next process call (a queue per parameter, as hosts keep them), after
    // the queue's last one.
    bool Add(ParamID id, double value, int32_t offset = 0);
    void Clear() { used = 0; }
    ParamValueQueue queues[kCapacity];
    int32_t used = 0;
};

class EventList final : public Owned<IEventList>
{
public:
    static constexpr int kCapacity = 1024;
    EventList() { events.reserve(kCapacity); }
    tresult VST3_CALL queryInterface(const char* iid, void** object) override
    {
        return Answer(iid, object, IEventList::iid);
    }
    int32_t VST3_CALL getEventCount() override { return static_cast<int32_t>(events.size()); }
    tresult VST3_CALL getEvent(int32_t index, Event& event) override;
    tresult VST3_CALL addEvent(Event& event) override;

    std::vector<Event> events;
};

// The editor's frame: resize requests are recorded and refused (the view has one size);
// on Linux it is also the run loop the view registers its descriptor and timer with.
class PlugFrame final : public IPlugFrame, public IRunLoop
{
public:
    tresult VST3_CALL queryInterface(const char* iid, void** object) override;
    uint32_t VST3_CALL addRef() override { return ++mRefs; }
    uint32_t VST3_CALL release() override { return mRefs > 1 ? --mRefs : 1; }
    tresult VST3_CALL resizeView(IPlugView* view, ViewRect* newSize) override;

    tresult VST3_CALL registerEventHandler(IEventHandler* handler, int fd) override;
    tresult VST3_CALL unregisterEventHandler(IEventHandler* handler) override;
    tresult VST3_CALL registerTimer(ITimerHandler* handler, uint64_t milliseconds) override;
    tresult VST3_CALL unregisterTimer(ITimerHandler* handler) override;

    // One round of the host's event loop: every registered descriptor that is readable
    // has its handler called, then every timer whose interval has passed. Linux only;
    // elsewhere nothing is registered.
    void Dispatch();

    // Without the run loop the frame answers only as a frame (a host without one).
    bool offerRunLoop = true;
    int resizeRequests = 0;
    struct Handler
    {
        IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        ITimerHandler* handler;
        uint64_t milliseconds;
        int64_t due; // nanoseconds of the steady clock
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    int64_t fdCalls = 0;
    int64_t timerCalls = 0;

private:
    uint32_t mRefs = 1;
};

} // namespace hosting::vst3host
