// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pipewire/AppSoundCapture.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int rate = 48000;

std::string property(const spa_dict* props, const char* key)
{
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

long number(const std::string& text)
{
    return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
}

// Which of our two input channels a playback port feeds: left, right or both.
enum class Side { left, right, both };

Side sideOf(const std::string& channel)
{
    if (channel == "FL" || channel == "SL" || channel == "RL" || channel == "FLC" || channel == "SIL")
        return Side::left;
    if (channel == "FR" || channel == "SR" || channel == "RR" || channel == "FRC" || channel == "SIR")
        return Side::right;
    return Side::both; // mono, centre, bass and unnamed channels
}

class PipeWireAppCapture final : public AppSoundCapture {
public:
    PipeWireAppCapture() = default;
    ~PipeWireAppCapture() override;

    bool connect();
    SoundQueue& queue() override { return m_queue; }

private:
    struct Node {
        bool playback = false; // an application's audio output stream
        uint32_t client = SPA_ID_INVALID;
    };
    // The registry tells little of a client: its process comes with its info, once bound.
    struct Client {
        PipeWireAppCapture* owner = nullptr;
        pw_proxy* proxy = nullptr;
        spa_hook listener {};
        std::optional<long> pid; // known once the info came; -1 when it names none
    };
    struct Port {
        uint32_t node = SPA_ID_INVALID;
        bool output = false;
        bool monitor = false;
        std::string channel;
    };

    static void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props);
    static void onGlobalRemove(void* data, uint32_t id);
    static void onCoreError(void* data, uint32_t id, int seq, int res, const char* message);
    static void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error);
    static void onProcess(void* data);
    static void onClientInfo(void* data, const pw_client_info* info);

    void addClient(uint32_t id);
    // Whether the node plays this process's sound; none while its client's process is not known yet.
    [[nodiscard]] std::optional<bool> ours(const Node& node) const;
    // Makes the links that every other program's playback port should have into our stream.
    void relink();
    void link(uint32_t outputNode, uint32_t outputPort, uint32_t inputPort);
    void unlinkPort(uint32_t port);

    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
    pw_registry* m_registry = nullptr;
    pw_stream* m_stream = nullptr;
    spa_hook m_coreListener {};
    spa_hook m_registryListener {};
    spa_hook m_streamListener {};
    pw_core_events m_coreEvents {};
    pw_registry_events m_registryEvents {};
    pw_stream_events m_streamEvents {};

    // All below is touched with the thread loop's lock held (its own callbacks hold it).
    pw_stream_state m_state = PW_STREAM_STATE_UNCONNECTED;
    uint32_t m_ownNode = SPA_ID_INVALID;
    std::map<uint32_t, Node> m_nodes;
    pw_client_events m_clientEvents {};
    std::map<uint32_t, std::unique_ptr<Client>> m_clients;
    std::map<uint32_t, Port> m_ports;
    std::map<std::pair<uint32_t, uint32_t>, pw_proxy*> m_links; // (output port, our input port)

    SoundQueue m_queue;
};

PipeWireAppCapture::~PipeWireAppCapture()
{
    if (m_loop)
        pw_thread_loop_stop(m_loop);
    for (const auto& [ports, proxy] : m_links)
        pw_proxy_destroy(proxy);
    for (const auto& [id, client] : m_clients)
        pw_proxy_destroy(client->proxy);
    if (m_stream)
        pw_stream_destroy(m_stream);
    if (m_registry)
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(m_registry));
    if (m_core)
        pw_core_disconnect(m_core);
    if (m_context)
        pw_context_destroy(m_context);
    if (m_loop)
        pw_thread_loop_destroy(m_loop);
}

bool PipeWireAppCapture::connect()
{
    static const bool initialised = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)initialised;
    m_loop = pw_thread_loop_new("quillmere-sound", nullptr);
    if (!m_loop)
        return false;
    m_context = pw_context_new(pw_thread_loop_get_loop(m_loop), nullptr, 0);
    if (!m_context || pw_thread_loop_start(m_loop) < 0)
        return false;
    pw_thread_loop_lock(m_loop);
    const auto unlocked = [this](bool result) {
        pw_thread_loop_unlock(m_loop);
        return result;
    };
    m_core = pw_context_connect(m_context, nullptr, 0);
    if (!m_core)
        return unlocked(false);
    m_coreEvents.version = PW_VERSION_CORE_EVENTS;
    m_coreEvents.error = onCoreError;
    pw_core_add_listener(m_core, &m_coreListener, &m_coreEvents, this);
    m_registry = pw_core_get_registry(m_core, PW_VERSION_REGISTRY, 0);
    m_registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
    m_registryEvents.global = onGlobal;
    m_registryEvents.global_remove = onGlobalRemove;
    m_clientEvents.version = PW_VERSION_CLIENT_EVENTS;
    m_clientEvents.info = onClientInfo;
    pw_registry_add_listener(m_registry, &m_registryListener, &m_registryEvents, this);

    // Not linked by the session manager (we make its links), and run even with none.
    m_stream = pw_stream_new(m_core, "Quillmere computer sound",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Production",
            PW_KEY_NODE_NAME, "quillmere-computer-sound", PW_KEY_NODE_AUTOCONNECT, "false", PW_KEY_NODE_ALWAYS_PROCESS,
            "true", PW_KEY_NODE_WANT_DRIVER, "true", nullptr));
    if (!m_stream)
        return unlocked(false);
    m_streamEvents.version = PW_VERSION_STREAM_EVENTS;
    m_streamEvents.state_changed = onStateChanged;
    m_streamEvents.process = onProcess;
    pw_stream_add_listener(m_stream, &m_streamListener, &m_streamEvents, this);
    spa_audio_info_raw format {};
    format.format = SPA_AUDIO_FORMAT_F32;
    format.rate = rate;
    format.channels = SoundQueue::channels;
    format.position[0] = SPA_AUDIO_CHANNEL_FL;
    format.position[1] = SPA_AUDIO_CHANNEL_FR;
    uint8_t buffer[1024];
    spa_pod_builder builder {};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_pod* params[] = { spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format) };
    if (pw_stream_connect(m_stream, PW_DIRECTION_INPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1)
        < 0)
        return unlocked(false);
    while (
        m_state != PW_STREAM_STATE_PAUSED && m_state != PW_STREAM_STATE_STREAMING && m_state != PW_STREAM_STATE_ERROR) {
        if (pw_thread_loop_timed_wait(m_loop, 3) != 0)
            return unlocked(false);
    }
    if (m_state == PW_STREAM_STATE_ERROR)
        return unlocked(false);
    m_ownNode = pw_stream_get_node_id(m_stream);
    relink();
    return unlocked(true);
}

void PipeWireAppCapture::onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto& self = *static_cast<PipeWireAppCapture*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        self.m_nodes[id] = Node {
            .playback = property(props, PW_KEY_MEDIA_CLASS) == "Stream/Output/Audio",
            .client = uint32_t(number(property(props, PW_KEY_CLIENT_ID))),
        };
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        self.m_ports[id] = Port {
            .node = uint32_t(number(property(props, PW_KEY_NODE_ID))),
            .output = property(props, PW_KEY_PORT_DIRECTION) == "out",
            .monitor = property(props, PW_KEY_PORT_MONITOR) == "true",
            .channel = property(props, PW_KEY_AUDIO_CHANNEL),
        };
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        self.addClient(id);
        return;
    } else {
        return;
    }
    self.relink();
}

void PipeWireAppCapture::onGlobalRemove(void* data, uint32_t id)
{
    auto& self = *static_cast<PipeWireAppCapture*>(data);
    self.m_nodes.erase(id);
    if (const auto client = self.m_clients.find(id); client != self.m_clients.end()) {
        pw_proxy_destroy(client->second->proxy);
        self.m_clients.erase(client);
    }
    if (self.m_ports.erase(id) > 0)
        self.unlinkPort(id);
}

void PipeWireAppCapture::onCoreError(void* data, uint32_t id, int, int res, const char*)
{
    // The server went away (a link refused for a port that just left is no reason to stop).
    if (id == PW_ID_CORE && res == -EPIPE)
        static_cast<PipeWireAppCapture*>(data)->m_queue.end();
}

void PipeWireAppCapture::onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char*)
{
    auto& self = *static_cast<PipeWireAppCapture*>(data);
    const bool wasConnected = self.m_state == PW_STREAM_STATE_PAUSED || self.m_state == PW_STREAM_STATE_STREAMING;
    self.m_state = state;
    if (state == PW_STREAM_STATE_ERROR || (wasConnected && state == PW_STREAM_STATE_UNCONNECTED))
        self.m_queue.end();
    pw_thread_loop_signal(self.m_loop, false);
}

// On PipeWire's data thread.
void PipeWireAppCapture::onProcess(void* data)
{
    auto& self = *static_cast<PipeWireAppCapture*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(self.m_stream);
    if (!buffer)
        return;
    const spa_data& block = buffer->buffer->datas[0];
    if (block.data && block.chunk) {
        const uint32_t offset = std::min(block.chunk->offset, block.maxsize);
        const uint32_t size = std::min(block.chunk->size, block.maxsize - offset);
        const auto* samples = reinterpret_cast<const float*>(static_cast<const uint8_t*>(block.data) + offset);
        self.m_queue.push(samples, size / (sizeof(float) * SoundQueue::channels), SoundQueue::nowMicroseconds());
    }
    pw_stream_queue_buffer(self.m_stream, buffer);
}

void PipeWireAppCapture::addClient(uint32_t id)
{
    auto client = std::make_unique<Client>();
    client->owner = this;
    client->proxy
        = static_cast<pw_proxy*>(pw_registry_bind(m_registry, id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
    if (!client->proxy)
        return;
    pw_client_add_listener(
        reinterpret_cast<pw_client*>(client->proxy), &client->listener, &m_clientEvents, client.get());
    m_clients[id] = std::move(client);
}

// A pulse client of pipewire-pulse is a client of its own, with the pulse program's process.
void PipeWireAppCapture::onClientInfo(void* data, const pw_client_info* info)
{
    auto& client = *static_cast<Client*>(data);
    if (!info || !(info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS))
        return;
    client.pid = number(property(info->props, PW_KEY_APP_PROCESS_ID));
    client.owner->relink();
}

std::optional<bool> PipeWireAppCapture::ours(const Node& node) const
{
    const auto client = m_clients.find(node.client);
    if (client == m_clients.end() || !client->second->pid)
        return std::nullopt;
    return *client->second->pid == long(getpid());
}

void PipeWireAppCapture::relink()
{
    if (m_ownNode == SPA_ID_INVALID)
        return;
    uint32_t left = SPA_ID_INVALID;
    uint32_t right = SPA_ID_INVALID;
    for (const auto& [id, port] : m_ports) {
        if (port.node == m_ownNode && !port.output)
            (port.channel == "FR" ? right : left) = id;
    }
    if (left == SPA_ID_INVALID || right == SPA_ID_INVALID)
        return;
    for (const auto& [id, port] : m_ports) {
        const auto node = m_nodes.find(port.node);
        if (!port.output || port.monitor || node == m_nodes.end() || !node->second.playback
            || ours(node->second).value_or(true))
            continue;
        const Side side = sideOf(port.channel);
        if (side != Side::right)
            link(port.node, id, left);
        if (side != Side::left)
            link(port.node, id, right);
    }
}

void PipeWireAppCapture::link(uint32_t outputNode, uint32_t outputPort, uint32_t inputPort)
{
    const std::pair<uint32_t, uint32_t> key(outputPort, inputPort);
    if (m_links.contains(key))
        return;
    const std::string values[] = { std::to_string(outputNode), std::to_string(outputPort), std::to_string(m_ownNode),
        std::to_string(inputPort) };
    const spa_dict_item items[] = {
        { PW_KEY_LINK_OUTPUT_NODE, values[0].c_str() },
        { PW_KEY_LINK_OUTPUT_PORT, values[1].c_str() },
        { PW_KEY_LINK_INPUT_NODE, values[2].c_str() },
        { PW_KEY_LINK_INPUT_PORT, values[3].c_str() },
        { PW_KEY_OBJECT_LINGER, "false" },
    };
    const spa_dict props = SPA_DICT_INIT_ARRAY(items);
    auto* proxy = static_cast<pw_proxy*>(
        pw_core_create_object(m_core, "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK, &props, 0));
    if (proxy)
        m_links[key] = proxy;
}

void PipeWireAppCapture::unlinkPort(uint32_t port)
{
    for (auto link = m_links.begin(); link != m_links.end();) {
        if (link->first.first == port || link->first.second == port) {
            pw_proxy_destroy(link->second);
            link = m_links.erase(link);
        } else {
            ++link;
        }
    }
}

} // namespace

std::unique_ptr<AppSoundCapture> AppSoundCapture::open()
{
    auto capture = std::make_unique<PipeWireAppCapture>();
    if (!capture->connect())
        return nullptr;
    return capture;
}
