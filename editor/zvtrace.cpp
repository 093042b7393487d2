/*
 * Collects "label - value" lines in a memory buffer and, on a fatal error, offers to write them to
 * a file or open a support search. Each put overload turns its value into bytes and ends in
 * append. reportError records the error before it shows the box, so a dump includes it. saveToFile
 * closes the buffer after a successful open, and that closed state is what ends the recording.
 */
#include "zvtrace.h"

#include "zvdialogs.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QUrlQuery>

#include <cstdio>
#include <memory>

ZvTrace* gZvTrace_p = nullptr;

namespace {
#ifdef ZV_MAKER_HOST
// A build can replace the default host by defining ZV_MAKER_HOST as a string literal.
constexpr const char* kSupportHost = ZV_MAKER_HOST;
#else
constexpr const char* kSupportHost = "www.zarvolabs.com";
#endif
} // namespace

ZvTrace::ZvTrace() : buffer(new QBuffer)
{
    buffer->open(QIODevice::ReadWrite);
}

ZvTrace::~ZvTrace()
{
    delete buffer;
}

void ZvTrace::append(const char* label, const QByteArray& value)
{
    QByteArray line(label);
    line += " - ";
    line += value;
    line += '\n';
    buffer->write(line);
}

void ZvTrace::put(const char* label, const QVariant& value)
{
    // A QVariant type with no byte-array conversion leaves the value empty, but the line is still
    // written.
    append(label, value.toByteArray());
}

void ZvTrace::put(const char* label, const char* text)
{
    append(label, QByteArray(text));
}

void ZvTrace::put(const char* label, void* pointer)
{
    append(label, QString::asprintf("%p", pointer).toLatin1());
}

QByteArray ZvTrace::contents() const
{
    // QBuffer keeps its bytes after close, so the isOpen test is what makes a saved trace read as
    // empty.
    return buffer->isOpen() ? buffer->data() : QByteArray();
}

void ZvTrace::saveToFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "Could not open %s for writing: %s\n", path.toLocal8Bit().constData(),
                     file.errorString().toLocal8Bit().constData());
        return;
    }
    // Appending leaves the position at the end, where readAll would return nothing.
    buffer->seek(0);
    file.write(buffer->readAll());
    buffer->close();
    file.close();
}

QUrl ZvTrace::knowledgeBaseUrl(const QString& query)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QString::fromLatin1(kSupportHost));
    url.setPath(QStringLiteral("/support/kb/index.php"));
    QUrlQuery items;
    items.addQueryItem(QStringLiteral("View"), QStringLiteral("search"));
    items.addQueryItem(QStringLiteral("s"), QStringLiteral("1"));
    // Fully encoded, so that "&", "=", "+" and "#" in the text stay text.
    items.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(query)));
    items.addQueryItem(QStringLiteral("sb"), QStringLiteral("Go"));
    url.setQuery(items);
    return url;
}

void ZvTrace::reportError(int code, const QString& mainText, const QString& detail)
{
    const QString codeLine = QStringLiteral("Error Code: %1").arg(code);
    // "No memory" with code 5 gives "No memory - Error Code: 5"; an empty main text leaves just
    // "Error Code: 5". The same string serves as the box text, the trace entry and the search
    // query.
    const QString text = mainText.isEmpty() ? codeLine : mainText + QStringLiteral(" - ") + codeLine;
    std::unique_ptr<QMessageBox> box(ZvDialogs::makeBox(text, QMessageBox::NoButton));
    box->setWindowIcon(QIcon(QString::fromLatin1(kZvAppIcon)));
    put("Error", text);

    box->setInformativeText(detail + QStringLiteral("<p>") +
                            QObject::tr("The plug-in has encounterred an error, and it will terminate. \n<p>Please "
                                        "contact our techincal support with the dumped trace file, or \nSearch "
                                        "Zarvo Knowledge Base for possible solution."));
    QPushButton* dumpButton = box->addButton(QObject::tr("Dump Trace"), QMessageBox::ActionRole);
    QPushButton* searchButton = box->addButton(QObject::tr("Search Knowledge Base"), QMessageBox::ActionRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(dumpButton);

    // The buttons belong to the box, so the pointers compared below are valid while it lives.
    // Cancel matches neither branch and nothing more happens.
    QAbstractButton* clicked = ZvDialogs::instance().exec(*box);
    if (clicked == dumpButton) {
        const QString suggested = QDir::homePath() + QDir::separator() + QStringLiteral("Desktop") +
                                  QDir::separator() + QStringLiteral("zvtrace.txt");
        // An empty path fails to open in saveToFile, which then leaves the trace open.
        saveToFile(ZvDialogs::instance().getSaveFileName(nullptr, QObject::tr("Save File"), suggested, QString()));
    } else if (clicked == searchButton) {
        ZvDialogs::instance().openUrl(knowledgeBaseUrl(text));
    }
}
