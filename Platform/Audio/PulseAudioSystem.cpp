// The PulseAudio backend of the audio system. One threaded main loop and one
// context per object; every query takes the loop lock and waits for its
// operation. A sink with its monitor source is one device and a source that
// monitors no sink another; each gets an id of its own, kept by kind and
// name, so the ids stay stable while the server renumbers its objects.
#include <pulse/pulseaudio.h>

#include <cstring>
#include <map>
#include <mutex>

#include "Platform/Audio/Audio.h"

namespace lumora::platform {

namespace {

// Ids never repeat within the process, across backend objects too.
std::atomic<AudioDeviceId> g_nextDeviceId{1};

// One registry entry per device. Entries are never erased: a device missing from the last Refresh
// keeps its record with present false, and queries treat it as unknown.
struct DeviceRecord {
    std::string sinkName;   // empty for a plain source
    std::string sourceName; // the monitor of the sink, or the plain source
    std::string description;
    std::vector<std::string> ports;
    // Replaced by the server's sample rate whenever a listing fills the record.
    double rate = 44100.0;
    bool present = false;
};

struct Listing {
    std::vector<DeviceRecord> sinks;
    std::vector<DeviceRecord> sources; // plain sources only
    bool done = false;
};

class PulseAudioSystem;

// Records one source as mono float32 and hands each readable chunk to the period callback on the
// loop thread while the loop lock is held. It owns one reference to the stream, connects it in
// Start and disconnects it in Stop.
class PulseInputStream final : public AudioInputStream {
public:
    PulseInputStream(pa_threaded_mainloop* loop, pa_stream* stream, double rate,
                     AudioInputStream::PeriodCallback callback, uint32_t fragmentBytes)
        : m_loop(loop), m_stream(stream), m_rate(rate), m_callback(std::move(callback)),
          m_fragmentBytes(fragmentBytes)
    {
    }
    // Stop first clears the read callback and disconnects; the state callback is then removed
    // under the lock so the loop thread cannot signal through it after the stream reference is
    // dropped.
    ~PulseInputStream() override
    {
        Stop();
        pa_threaded_mainloop_lock(m_loop);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_unref(m_stream);
        pa_threaded_mainloop_unlock(m_loop);
    }

    // Calling Start while already connected does nothing. The fields set to (uint32_t)-1 leave
    // those sizes to the server, while fragsize asks for reads of about one period.
    int Start() override
    {
        pa_threaded_mainloop_lock(m_loop);
        if (m_connected) {
            pa_threaded_mainloop_unlock(m_loop);
            return 0;
        }
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = m_fragmentBytes;
        pa_stream_set_read_callback(m_stream, &PulseInputStream::OnRead, this);
        pa_stream_set_state_callback(m_stream, &PulseInputStream::OnState, m_loop);
        int status = 0;
        if (pa_stream_connect_record(m_stream, m_sourceName.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            status = kAudioStatusRefused;
        } else {
            // pa_threaded_mainloop_wait releases the loop lock while it sleeps, so OnState can run
            // and wake this loop on each state change until the stream is ready or has failed.
            for (;;) {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                if (state == PA_STREAM_READY)
                    break;
                if (!PA_STREAM_IS_GOOD(state)) {
                    status = kAudioStatusRefused;
                    break;
                }
                pa_threaded_mainloop_wait(m_loop);
            }
        }
        m_connected = status == 0;
        // On failure the read callback is removed so no data can reach the period callback through
        // a stream that Start reported as refused.
        if (!m_connected)
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_threaded_mainloop_unlock(m_loop);
        return status;
    }

    int Stop() override
    {
        // Callbacks run under the loop lock: once it is released here, none
        // runs again.
        pa_threaded_mainloop_lock(m_loop);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (m_connected) {
            pa_stream_disconnect(m_stream);
            m_connected = false;
        }
        pa_threaded_mainloop_unlock(m_loop);
        return 0;
    }

    double SampleRate() const override { return m_rate; }

    std::string m_sourceName;

private:
    // Receives the loop rather than the stream object because its only job is to wake the wait in
    // Start.
    static void OnState(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

    // Drains everything readable in one call. Each peeked chunk stays valid until pa_stream_drop,
    // so the period callback must copy what it keeps. The count is bytes / sizeof(float) because
    // the stream is mono float32: 4096 bytes give 1024 samples. A zero-byte peek leaves without a
    // drop.
    static void OnRead(pa_stream* stream, size_t, void* self)
    {
        auto* input = static_cast<PulseInputStream*>(self);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            if (data) // null data is a hole in the stream: nothing to hand on
                input->m_callback(static_cast<const float*>(data), bytes / sizeof(float));
            pa_stream_drop(stream);
        }
    }

    pa_threaded_mainloop* m_loop;
    pa_stream* m_stream;
    double m_rate;
    AudioInputStream::PeriodCallback m_callback;
    uint32_t m_fragmentBytes;
    bool m_connected = false; // under the loop lock
};

class PulseAudioSystem final : public AudioSystem {
public:
    explicit PulseAudioSystem(std::string virtualUID) : m_virtualUID(std::move(virtualUID)) {}

    // m_loop is null only when Connect failed before creating it. The null sink is unloaded only
    // if this object loaded it and the server still answers. The context is torn down under the
    // lock, and the loop thread is stopped only after the lock is released.
    ~PulseAudioSystem() override
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_loadedModule != PA_INVALID_INDEX && IsReady())
            Wait(pa_context_unload_module(m_context, m_loadedModule, &PulseAudioSystem::OnSuccess, this));
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    // The state callback is set before the loop thread starts, so no context state change goes
    // unsignalled. PA_CONTEXT_NOAUTOSPAWN connects only to a running server. If the virtual sink
    // cannot be loaded, Connect still succeeds; only a lost connection or an unreadable device
    // list, raised as AudioSystemError, makes it fail.
    bool Connect()
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return false;
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Lumora");
        m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Lumora", properties);
        pa_proplist_free(properties);
        if (!m_context)
            return false;
        pa_context_set_state_callback(m_context, &PulseAudioSystem::OnContextState, m_loop);
        if (pa_threaded_mainloop_start(m_loop) < 0)
            return false;
        pa_threaded_mainloop_lock(m_loop);
        bool ready = false;
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            for (;;) {
                const pa_context_state_t state = pa_context_get_state(m_context);
                if (state == PA_CONTEXT_READY) {
                    ready = true;
                    break;
                }
                if (!PA_CONTEXT_IS_GOOD(state))
                    break;
                pa_threaded_mainloop_wait(m_loop);
            }
        }
        if (ready) {
            try {
                EnsureVirtualDevice();
            } catch (const AudioSystemError&) {
                ready = false;
            }
        }
        pa_threaded_mainloop_unlock(m_loop);
        return ready;
    }

    // Lists only the devices seen by this Refresh, in id order.
    int Devices(std::vector<AudioDeviceId>* devices) override
    {
        Locked lock(this);
        Refresh();
        devices->clear();
        for (const auto& [id, record] : m_devices)
            if (record.present)
                devices->push_back(id);
        return 0;
    }

    int DeviceName(AudioDeviceId device, std::string* name) override
    {
        return WithRecord(device, [&](const DeviceRecord& r) { *name = r.description; return 0; });
    }

    // A device made from a sink answers with the sink name, and one made from a plain source
    // answers with the source name.
    int DeviceUID(AudioDeviceId device, std::string* uid) override
    {
        return WithRecord(device, [&](const DeviceRecord& r) {
            *uid = r.sinkName.empty() ? r.sourceName : r.sinkName;
            return 0;
        });
    }

    // Data source ids are 1-based positions in the port list, so 0 never names a port: three ports
    // give 1, 2 and 3.
    int DataSources(AudioDeviceId device, std::vector<uint32_t>* sources) override
    {
        return WithRecord(device, [&](const DeviceRecord& r) {
            sources->clear();
            for (uint32_t i = 0; i < r.ports.size(); ++i)
                sources->push_back(i + 1);
            return 0;
        });
    }

    int DataSourceName(AudioDeviceId device, uint32_t source, std::string* name) override
    {
        return WithRecord(device, [&](const DeviceRecord& r) {
            if (source == 0 || source > r.ports.size())
                return static_cast<int>(kAudioStatusBadDevice);
            *name = r.ports[source - 1];
            return 0;
        });
    }

    // Works on records from the last Refresh. A device made from a sink changes the sink's port; a
    // plain source changes its own port.
    int SetDataSource(AudioDeviceId device, uint32_t source) override
    {
        Locked lock(this);
        auto it = m_devices.find(device);
        if (it == m_devices.end() || !it->second.present || source == 0 || source > it->second.ports.size())
            return kAudioStatusBadDevice;
        const DeviceRecord& r = it->second;
        const std::string& port = r.ports[source - 1];
        pa_operation* op = r.sinkName.empty()
                               ? pa_context_set_source_port_by_name(m_context, r.sourceName.c_str(), port.c_str(),
                                                                    &PulseAudioSystem::OnSuccess, this)
                               : pa_context_set_sink_port_by_name(m_context, r.sinkName.c_str(), port.c_str(),
                                                                  &PulseAudioSystem::OnSuccess, this);
        return WaitSuccess(op);
    }

    int InputSampleRate(AudioDeviceId device, double* rate) override
    {
        return WithRecord(device, [&](const DeviceRecord& r) { *rate = r.rate; return 0; });
    }

    // Answers 0 with status 0 when the server names no default sink or names one that is not among
    // the present devices.
    int DefaultOutput(AudioDeviceId* device) override
    {
        Locked lock(this);
        if (!IsReady())
            return kAudioStatusNoServer;
        std::string sink;
        if (!ServerDefaultSink(&sink))
            return kAudioStatusRefused;
        *device = 0;
        Refresh();
        for (const auto& [id, record] : m_devices)
            if (record.present && !sink.empty() && record.sinkName == sink)
                *device = id;
        return 0;
    }

    int SetDefaultOutput(AudioDeviceId device) override
    {
        Locked lock(this);
        if (!IsReady())
            return kAudioStatusNoServer;
        Refresh();
        auto it = m_devices.find(device);
        if (it == m_devices.end() || !it->second.present || it->second.sinkName.empty())
            return kAudioStatusBadDevice;
        return WaitSuccess(pa_context_set_default_sink(m_context, it->second.sinkName.c_str(),
                                                       &PulseAudioSystem::OnSuccess, this));
    }

    // Alert sounds follow the default sink: the system output is a value
    // kept in the process, so saving and restoring it works as elsewhere.
    int SystemOutput(AudioDeviceId* device) override
    {
        Locked lock(this);
        if (!IsReady())
            return kAudioStatusNoServer;
        // Resolved lazily from the server's default sink. If no match is found, it stays 0 and the
        // lookup is tried again on the next call.
        if (m_systemOutput == 0) {
            std::string sink;
            if (ServerDefaultSink(&sink)) {
                Refresh();
                for (const auto& [id, record] : m_devices)
                    if (record.present && !sink.empty() && record.sinkName == sink)
                        m_systemOutput = id;
            }
        }
        *device = m_systemOutput;
        return 0;
    }

    // Changes only the value kept in the process, never the server's default; only devices made
    // from a sink are accepted.
    int SetSystemOutput(AudioDeviceId device) override
    {
        Locked lock(this);
        if (!IsReady())
            return kAudioStatusNoServer;
        Refresh();
        auto it = m_devices.find(device);
        if (it == m_devices.end() || !it->second.present || it->second.sinkName.empty())
            return kAudioStatusBadDevice;
        m_systemOutput = device;
        return 0;
    }

    // Sinks qualify through their monitor source, so any present device with a source name can be
    // opened. The stream is mono float32 at the device's rate and is not connected until Start.
    // The fragment size is frames times 4 bytes, so 1024 frames request 4096-byte reads.
    std::unique_ptr<AudioInputStream> OpenInput(AudioDeviceId device, size_t framesPerPeriod,
                                                AudioInputStream::PeriodCallback callback, int* status) override
    {
        int ignored = 0;
        int& result = status ? *status : ignored;
        Locked lock(this);
        if (!IsReady()) {
            result = kAudioStatusNoServer;
            return nullptr;
        }
        Refresh();
        auto it = m_devices.find(device);
        if (it == m_devices.end() || !it->second.present || it->second.sourceName.empty()) {
            result = kAudioStatusBadDevice;
            return nullptr;
        }
        pa_sample_spec sampleFormat;
        sampleFormat.format = PA_SAMPLE_FLOAT32LE;
        sampleFormat.channels = 1;
        sampleFormat.rate = static_cast<uint32_t>(it->second.rate);
        pa_stream* stream = pa_stream_new(m_context, "Projection capture", &sampleFormat, nullptr);
        if (!stream) {
            result = kAudioStatusBadFormat;
            return nullptr;
        }
        auto input = std::make_unique<PulseInputStream>(m_loop, stream, it->second.rate, std::move(callback),
                                                        static_cast<uint32_t>(framesPerPeriod * sizeof(float)));
        input->m_sourceName = it->second.sourceName;
        result = 0;
        return input;
    }

    // Loads the virtual sink if it is missing, so calling this can change the server's state.
    VirtualDeviceState VirtualDevice() override
    {
        Locked lock(this);
        if (!IsReady())
            return VirtualDeviceState::NotInstalled;
        return EnsureVirtualDevice();
    }

private:
    // The loop lock for the scope.
    struct Locked {
        // Takes the loop lock for the scope so callbacks on the loop thread cannot run while the
        // registry or an operation is in use.
        explicit Locked(PulseAudioSystem* s) : loop(s->m_loop) { pa_threaded_mainloop_lock(loop); }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };

    // Unlike the other queries, a lost connection raises AudioSystemError here instead of
    // returning kAudioStatusNoServer. The record comes from the last Refresh without reading the
    // server again.
    template <typename F>
    int WithRecord(AudioDeviceId device, F&& body)
    {
        Locked lock(this);
        if (!IsReady())
            throw AudioSystemError("the PulseAudio connection is gone");
        auto it = m_devices.find(device);
        if (it == m_devices.end() || !it->second.present)
            return kAudioStatusBadDevice;
        return body(it->second);
    }

    bool IsReady() const { return m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY; }

    static void OnContextState(pa_context*, void* loop)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    // m_lastSuccess is shared by all operations; this only works because each caller waits for its
    // own operation under the lock before starting another.
    static void OnSuccess(pa_context*, int success, void* self)
    {
        auto* system = static_cast<PulseAudioSystem*>(self);
        system->m_lastSuccess = success;
        pa_threaded_mainloop_signal(system->m_loop, 0);
    }

    // Waits for the operation with the loop lock held; false when it could
    // not run to its end.
    bool Wait(pa_operation* op)
    {
        if (!op)
            return false;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(m_loop);
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_unref(op);
        return done;
    }

    int WaitSuccess(pa_operation* op)
    {
        // Cleared first, so an operation that never reports success cannot reuse an earlier
        // success.
        m_lastSuccess = 0;
        if (!Wait(op))
            return IsReady() ? kAudioStatusRefused : kAudioStatusNoServer;
        return m_lastSuccess ? 0 : kAudioStatusRefused;
    }

    bool ServerDefaultSink(std::string* sink)
    {
        struct Query {
            PulseAudioSystem* self;
            std::string sink;
        } query{this, {}};
        auto onInfo = [](pa_context*, const pa_server_info* info, void* data) {
            auto* q = static_cast<Query*>(data);
            // An empty name is stored when the server reports no default sink; callers then find
            // no matching device.
            if (info && info->default_sink_name)
                q->sink = info->default_sink_name;
            pa_threaded_mainloop_signal(q->self->m_loop, 0);
        };
        if (!Wait(pa_context_get_server_info(m_context, onInfo, &query)))
            return false;
        *sink = query.sink;
        return true;
    }

    // Reads the sinks and sources and brings the registry up to date; a
    // lost connection raises.
    void Refresh()
    {
        if (!IsReady())
            throw AudioSystemError("the PulseAudio connection is gone");
        struct Query {
            PulseAudioSystem* self;
            Listing listing;
        } query{this, {}};
        // List callbacks end with eol set, and that final call wakes Wait. Each sink becomes one
        // record together with its monitor source, and port descriptions fall back to port names.
        auto onSink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* q = static_cast<Query*>(data);
            if (eol) {
                pa_threaded_mainloop_signal(q->self->m_loop, 0);
                return;
            }
            DeviceRecord r;
            r.sinkName = info->name ? info->name : "";
            r.sourceName = info->monitor_source_name ? info->monitor_source_name : "";
            r.description = info->description ? info->description : r.sinkName;
            r.rate = info->sample_spec.rate;
            for (uint32_t i = 0; i < info->n_ports; ++i)
                r.ports.push_back(info->ports[i]->description ? info->ports[i]->description : info->ports[i]->name);
            q->listing.sinks.push_back(std::move(r));
        };
        auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* q = static_cast<Query*>(data);
            if (eol) {
                pa_threaded_mainloop_signal(q->self->m_loop, 0);
                return;
            }
            // Monitor sources are skipped here because they are already part of their sink's
            // record.
            if (info->monitor_of_sink != PA_INVALID_INDEX)
                return;
            DeviceRecord r;
            r.sourceName = info->name ? info->name : "";
            r.description = info->description ? info->description : r.sourceName;
            r.rate = info->sample_spec.rate;
            for (uint32_t i = 0; i < info->n_ports; ++i)
                r.ports.push_back(info->ports[i]->description ? info->ports[i]->description : info->ports[i]->name);
            q->listing.sources.push_back(std::move(r));
        };
        // Both lists are read before the registry is touched, so a failed read raises and leaves
        // the previous registry as it was.
        if (!Wait(pa_context_get_sink_info_list(m_context, onSink, &query)) ||
            !Wait(pa_context_get_source_info_list(m_context, onSource, &query)))
            throw AudioSystemError("the PulseAudio device list cannot be read");

        // Everything is marked absent first; place marks only what this listing returned as
        // present, and devices that have gone keep their ids.
        for (auto& [id, record] : m_devices)
            record.present = false;
        // Ids are kept by kind and name, so a sink and a source with the same name get different
        // ids, and a device that disappears and comes back gets its old id.
        auto place = [this](const std::string& key, DeviceRecord record) {
            auto found = m_ids.find(key);
            AudioDeviceId id;
            if (found == m_ids.end()) {
                // The counter is shared across every backend object, so an id is never given to
                // two devices in the process.
                id = g_nextDeviceId.fetch_add(1);
                m_ids[key] = id;
            } else {
                id = found->second;
            }
            record.present = true;
            m_devices[id] = std::move(record);
        };
        for (auto& sink : query.listing.sinks) {
            const std::string key = "sink:" + sink.sinkName;
            place(key, std::move(sink));
        }
        for (auto& source : query.listing.sources) {
            const std::string key = "source:" + source.sourceName;
            place(key, std::move(source));
        }
    }

    // With the loop lock held.
    VirtualDeviceState EnsureVirtualDevice()
    {
        // Refresh may raise AudioSystemError; Connect converts that into a failed connection.
        Refresh();
        for (const auto& [id, record] : m_devices)
            if (record.present && record.sinkName == m_virtualUID)
                return VirtualDeviceState::Ready;
        // A stereo float sink at 44100 Hz whose sink name is the virtual UID, so the check above
        // finds it on later calls.
        const std::string arguments = "sink_name=" + m_virtualUID +
                                      " rate=44100 format=float32le channels=2"
                                      " sink_properties=device.description=ProjectionAudio";
        struct Query {
            PulseAudioSystem* self;
            uint32_t index;
        } query{this, PA_INVALID_INDEX};
        auto onIndex = [](pa_context*, uint32_t index, void* data) {
            auto* q = static_cast<Query*>(data);
            q->index = index;
            pa_threaded_mainloop_signal(q->self->m_loop, 0);
        };
        // The callback receives PA_INVALID_INDEX when the server refuses the load, which is
        // treated like a failed operation.
        if (!Wait(pa_context_load_module(m_context, "module-null-sink", arguments.c_str(), onIndex, &query)) ||
            query.index == PA_INVALID_INDEX)
            return VirtualDeviceState::NotLoaded;
        // Only a sink loaded here is recorded, so the destructor never unloads a sink of that name
        // that already existed.
        m_loadedModule = query.index;
        Refresh();
        // Refreshed again so the new sink gets an id and shows up as present.
        return VirtualDeviceState::Ready;
    }

    // The sink name that identifies the virtual device.
    std::string m_virtualUID;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    // Index of the null-sink module this object loaded, or PA_INVALID_INDEX when it loaded none.
    uint32_t m_loadedModule = PA_INVALID_INDEX;
    // Result of the last context operation, written by OnSuccess.
    int m_lastSuccess = 0;
    // Under the loop lock.
    std::map<AudioDeviceId, DeviceRecord> m_devices;
    // Kind-and-name keys mapped to ids; entries are never removed, which keeps ids stable.
    std::map<std::string, AudioDeviceId> m_ids;
    // 0 means the system output has not been resolved yet.
    AudioDeviceId m_systemOutput = 0;
};

} // namespace

// Any failure in Connect, including a partly built loop or context, is reported as
// kAudioStatusNoServer; dropping the object runs its destructor, which releases whatever was
// created.
std::unique_ptr<AudioSystem> OpenPulseAudioSystem(const std::string& virtualDeviceUID, int* status)
{
    int ignored = 0;
    int& result = status ? *status : ignored;
    auto system = std::make_unique<PulseAudioSystem>(virtualDeviceUID);
    if (!system->Connect()) {
        result = kAudioStatusNoServer;
        return nullptr;
    }
    result = 0;
    return system;
}

} // namespace lumora::platform
