// SPDX-License-Identifier: GPL-3.0-or-later
// "Another application" that is a native Wayland client: a maximized window of one colour
// that logs the mouse buttons it receives, one line each, "press <button> <x> <y>" (window
// coordinates), after a line "ready" once the window is shown. When a file "<log file>.color"
// appears holding another "#rrggbb", it paints itself in that colour and logs "painted #rrggbb".
//
//     wayland-test-client <log file> <#rrggbb>

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

class LoggingWindow : public QWidget {
public:
    LoggingWindow(const QString& logFile, QColor color)
        : m_log(logFile)
        , m_color(color)
    {
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            qFatal("cannot write %s", qPrintable(logFile));
    }

    void log(const QString& line)
    {
        m_log.write(line.toUtf8() + '\n');
        m_log.flush();
    }

    void followColorFile()
    {
        QFile file(m_log.fileName() + QStringLiteral(".color"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QColor color(QString::fromLatin1(file.readAll().trimmed()));
        if (!color.isValid() || color == m_color)
            return;
        m_color = color;
        repaint();
        log(QStringLiteral("painted ") + color.name());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

    void mousePressEvent(QMouseEvent* event) override
    {
        const QPoint at = event->position().toPoint();
        log(QStringLiteral("press %1 %2 %3").arg(int(event->button())).arg(at.x()).arg(at.y()));
    }

private:
    QFile m_log;
    QColor m_color;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    if (argc < 3)
        qFatal("usage: wayland-test-client <log file> <#rrggbb>");
    LoggingWindow window(QString::fromLocal8Bit(argv[1]), QColor(QString::fromLatin1(argv[2])));
    window.setWindowTitle(QStringLiteral("wayland-test-client"));
    window.showMaximized();
    // Ready once the compositor has shown it at its maximized size.
    auto* ready = new QTimer(&window);
    ready->setInterval(50);
    QObject::connect(ready, &QTimer::timeout, &window, [&window, ready] {
        if (!window.isVisible() || !window.windowHandle()->isExposed() || window.width() < 400)
            return;
        ready->stop();
        window.log(QStringLiteral("ready %1 %2").arg(window.width()).arg(window.height()));
    });
    ready->start();
    QTimer colorFile;
    QObject::connect(&colorFile, &QTimer::timeout, &window, [&window] { window.followColorFile(); });
    colorFile.start(50);
    return app.exec();
}
