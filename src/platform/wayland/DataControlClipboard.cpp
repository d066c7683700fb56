// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wayland/DataControlClipboard.h"

#include "platform/wayland/WaylandGlobals.h"

#include "wlr-data-control-unstable-v1-client.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The data of one copy, in every type another program may ask for.
using ClipboardData = std::map<std::string, QByteArray>;

ClipboardData dataOf(const QMimeData& mime)
{
    ClipboardData data;
    for (const QString& format : mime.formats()) {
        // Qt's own types mean nothing to other programs; an image is offered as PNG below.
        if (format.startsWith(QLatin1String("application/x-qt-")))
            continue;
        data[format.toStdString()] = mime.data(format);
    }
    if (mime.hasImage() && !data.count("image/png")) {
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        if (qvariant_cast<QImage>(mime.imageData()).save(&png, "PNG"))
            data["image/png"] = png.data();
    }
    if (mime.hasText()) {
        const QByteArray text = mime.text().toUtf8();
        data["text/plain;charset=utf-8"] = text;
        data["text/plain"] = text;
        data["UTF8_STRING"] = text;
    }
    return data;
}

// Writes one answer to a reader without blocking the event loop, then closes the pipe.
class PipeWriter final : public QObject {
public:
    PipeWriter(int fd, QByteArray bytes)
        : m_fd(fd)
        , m_bytes(std::move(bytes))
        , m_notifier(fd, QSocketNotifier::Write)
    {
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { write(); });
    }
    ~PipeWriter() override { close(m_fd); }

private:
    void write()
    {
        while (m_written < m_bytes.size()) {
            const ssize_t done = ::write(m_fd, m_bytes.constData() + m_written, size_t(m_bytes.size() - m_written));
            if (done > 0) {
                m_written += done;
                continue;
            }
            if (done < 0 && (errno == EAGAIN || errno == EINTR))
                return; // the reader is slower: the notifier calls again
            break; // the reader went away
        }
        m_notifier.setEnabled(false);
        deleteLater();
    }

    int m_fd;
    QByteArray m_bytes;
    qsizetype m_written = 0;
    QSocketNotifier m_notifier;
};

class DataControlClipboard final : public QObject {
public:
    explicit DataControlClipboard(wl_display* display);
    ~DataControlClipboard() override;

    bool connect();

private:
    static const wl_registry_listener registryListener;
    static const zwlr_data_control_device_v1_listener deviceListener;
    static const zwlr_data_control_source_v1_listener sourceListener;

    void readEvents();
    void clipboardChanged();
    void dropSource();

    wl_display* m_display;
    std::unique_ptr<QSocketNotifier> m_notifier;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    zwlr_data_control_source_v1* m_source = nullptr; // the seat's selection while it is ours
    ClipboardData m_data; // what m_source offers
};

DataControlClipboard::DataControlClipboard(wl_display* display)
    : m_display(display)
{
}

DataControlClipboard::~DataControlClipboard()
{
    m_notifier.reset();
    dropSource();
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    wl_display_disconnect(m_display);
}

const wl_registry_listener DataControlClipboard::registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
        auto* self = static_cast<DataControlClipboard*>(data);
        const QLatin1String kind(interface);
        if (kind == QLatin1String(wl_seat_interface.name) && !self->m_seat) {
            self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (kind == QLatin1String(zwlr_data_control_manager_v1_interface.name)) {
            self->m_manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

const zwlr_data_control_device_v1_listener DataControlClipboard::deviceListener = {
    // data_offer: other programs' selections are never read here
    [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        zwlr_data_control_offer_v1_destroy(offer);
    },
    // selection
    [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
    // finished: the seat went away
    [](void* data, zwlr_data_control_device_v1* device) {
        auto* self = static_cast<DataControlClipboard*>(data);
        zwlr_data_control_device_v1_destroy(device);
        self->m_device = nullptr;
    },
    // primary_selection
    [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
};

const zwlr_data_control_source_v1_listener DataControlClipboard::sourceListener = {
    // send: a program pastes
    [](void* data, zwlr_data_control_source_v1*, const char* mimeType, int32_t fd) {
        auto* self = static_cast<DataControlClipboard*>(data);
        const auto found = self->m_data.find(mimeType);
        if (found == self->m_data.end()) {
            close(fd);
            return;
        }
        (new PipeWriter(fd, found->second))->setParent(self); // deletes itself once written
    },
    // cancelled: another program's selection now
    [](void* data, zwlr_data_control_source_v1*) { static_cast<DataControlClipboard*>(data)->dropSource(); },
};

bool DataControlClipboard::connect()
{
    wl_registry* registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &registryListener, this);
    const bool answered = wl_display_roundtrip(m_display) >= 0;
    wl_registry_destroy(registry);
    if (!answered || !m_seat || !m_manager)
        return false;
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
    zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
    wl_display_flush(m_display);
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            clipboardChanged();
    });
    return true;
}

void DataControlClipboard::readEvents()
{
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) {
        m_notifier->setEnabled(false); // the compositor went away
        return;
    }
    wl_display_flush(m_display);
}

// Only a copy of ours is offered: when the compositor hands the seat's selection on to X, the
// X clipboard changes hands too, and that is not ours to offer back.
void DataControlClipboard::clipboardChanged()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    if (!m_device || !clipboard->ownsClipboard() || !mime)
        return;
    ClipboardData data = dataOf(*mime);
    if (data.empty())
        return;
    dropSource();
    m_data = std::move(data);
    m_source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(m_source, &sourceListener, this);
    for (const auto& [type, bytes] : m_data)
        zwlr_data_control_source_v1_offer(m_source, type.c_str());
    zwlr_data_control_device_v1_set_selection(m_device, m_source);
    wl_display_flush(m_display);
}

void DataControlClipboard::dropSource()
{
    if (m_source)
        zwlr_data_control_source_v1_destroy(std::exchange(m_source, nullptr));
    m_data.clear();
}

} // namespace

bool waylandOffersDataControl()
{
    return waylandOffers(zwlr_data_control_manager_v1_interface.name);
}

bool shareClipboardThroughDataControl()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    auto* clipboard = new DataControlClipboard(display);
    if (!clipboard->connect()) {
        delete clipboard;
        return false;
    }
    clipboard->setParent(qApp); // lives as long as the application
    return true;
}
